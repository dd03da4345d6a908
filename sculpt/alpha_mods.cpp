/*
 * Turns a brush's source alpha into the picture it paints with. setBrushAlpha keeps the source and
 * passes it to modifyAlpha, which tiles, flips and blurs a copy, adjusts its tones sample by
 * sample and hands it to alphaFinish for the remaining steps. The steps run in a fixed order, each
 * working on the result of the one before, so moving one changes the picture. The source's samples
 * are not written to, and without active settings the source itself is returned.
 */
#include "sculpt/alpha_mods.h"

#include <algorithm>
#include <cmath>

#include "sculpt/brush.h"
#include "sculpt/brush_params.h"
#include "sculpt/procedural.h"

namespace
{

inline float clamp01(float z)
{
    // A NaN passes through, since both comparisons are false and keep their first argument.
    return std::min(std::max(z, 0.0f), 1.0f);
}

// Box mean over [k - e, k + e] clipped to [0, n), along rows (stride 1,
// `lines` lines of `n` samples `lineStep` apart) or columns (stride `step`).
void boxPass(std::vector<float>& g, int n, int lines, size_t step, size_t lineStep, int e)
{
    // The line is copied first because the results overwrite the samples in place, while later
    // windows still need the old values.
    std::vector<float> line(static_cast<size_t>(n));
    for (int l = 0; l < lines; ++l)
    {
        float* p = g.data() + size_t(l) * lineStep;
        for (int k = 0; k < n; ++k)
            line[size_t(k)] = p[size_t(k) * step];
        // Running window sum in double: the same means as summing each
        // window, at a cost independent of the radius.
        double sum = 0;
        int lo = 0, hi = -1;  // window [lo, hi]
        for (int k = 0; k < n; ++k)
        {
            // Both ends of the window only move up, so a sample is added once and taken off at
            // most once. With n = 5 and e = 1, k = 0 covers samples 0 to 1 and k = 2 covers 1 to
            // 3.
            int wantLo = std::max(k - e, 0), wantHi = std::min(k + e, n - 1);
            while (hi < wantHi)
                sum += line[size_t(++hi)];
            while (lo < wantLo)
                sum -= line[size_t(lo++)];
            // Dividing by the clipped window's own length keeps the edges from darkening.
            p[size_t(k) * step] = float(sum / double(hi - lo + 1));
        }
    }
}

// Blur radius in pixels; 0 for no blur (also for settings that are not
// finite, which never reach an integer conversion).
int blurRadius(int w, int h, float blur)
{
    if (!(blur >= 0))
        return 0;
    // The longer side sets the radius, and 0.5 makes the conversion round. At 256 x 128 with blur
    // 0.5 this is 7.68 + 0.5, giving 8. A picture 8 across stays unblurred even at full blur: 0.48
    // + 0.5 gives 0.
    float e = float(std::max(w, h)) * std::min(blur, 1.0f) * 0.06f + 0.5f;
    return int(e);
}

}  // namespace

bool AlphaMods::any() const
{
    // Tests each setting against its neutral value. A new setting that changes the picture must be
    // added here, or modifyAlpha returns the source untouched when it is the only one in use.
    // midValue and alphaSurface are absent because they affect just alphaMid.
    return flipH || flipV || inverse || blur > 0 || noise > 0 || intensity != 1 || contrast != 0 || tilesH > 1 ||
           tilesV > 1 || radialFade > 0 || seamless > 0 || maximize || antiAlias || curve.size() >= 2;
}

BrushImagePtr modifyAlpha(const BrushImagePtr& source, const AlphaMods& mods)
{
    if (!source || !mods.any())
        return source;
    const int w = source->width, h = source->height;
    const size_t n = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
    auto img = std::make_shared<BrushImage>();
    img->name = source->name;
    img->width = w;
    img->height = h;
    img->color = source->color;
    img->grey.resize(n);
    // When the samples do not match the size, the result is a black picture of that size, as
    // resize filled it with zeros; reading on would run past the source's end.
    if (n == 0 || source->grey.size() != n)
        return img;

    // Tiles and flips: one nearest-sample pass.
    const int tH = std::max(mods.tilesH, 1), tV = std::max(mods.tilesV, 1);
    const float* src = source->grey.data();
    std::vector<float>& g = img->grey;
    for (int i = 0; i < h; ++i)
    {
        // With h = 4 and two tiles, rows 0 to 3 read source rows 0, 2, 0, 2. The product is taken
        // in 64 bits so that it cannot overflow. The flip comes after the wrap, so it mirrors
        // within each tile.
        int sr = int((int64_t(i) * tV) % h);
        if (mods.flipV)
            sr = h - 1 - sr;
        for (int j = 0; j < w; ++j)
        {
            int sc = int((int64_t(j) * tH) % w);
            if (mods.flipH)
                sc = w - 1 - sc;
            g[size_t(i) * w + j] = src[size_t(sr) * w + sc];
        }
    }

    // Blur: two rounds of a horizontal then a vertical box mean.
    int e = blurRadius(w, h, mods.blur);
    if (e > 0)
        for (int round = 0; round < 2; ++round)
        {
            // The first call runs along the h rows, the second down the w columns, so length and
            // line count swap along with the two steps.
            boxPass(g, w, h, 1, size_t(w), e);
            boxPass(g, h, w, size_t(w), 1, e);
        }

    // Per sample: noise, contrast, intensity, inverse.
    const float cell = 2 * std::fmax(mods.noiseRadius, 0.25f);  // a NaN radius counts as 0.25
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
        {
            float& q = g[size_t(i) * w + j];
            float p = q;
            if (mods.noise > 0)
            {
                // Pixels in one cell share a hash and so get the same noise; a radius of 3 makes
                // cells 6 pixels across. The unsigned products may wrap, which is well defined and
                // repeats the same pattern on each run.
                uint32_t cx = uint32_t(float(j) / cell), cy = uint32_t(float(i) / cell);
                float nv = (pic::hashUnit(cx * 374761393u + cy * 668265263u) * 0.5f + 0.5f) * mods.noise;
                if (p > 0.02f)
                    p = p * (1 - nv);
            }
            // Contrast pivots on mid grey: at 1 the slope is 4, so 0.6 becomes 0.9 while 0.5
            // stays.
            if (mods.contrast != 0)
                p = (p - 0.5f) * (mods.contrast * 3 + 1) + 0.5f;
            p = p * mods.intensity;
            float c = std::min(std::max(p, 0.0f), 1.0f);
            // The clamp above lets a NaN through, so it is caught here, before the inverse;
            // inverted, it becomes 1.
            if (p != p)
                c = 0;  // NaN
            q = mods.inverse ? 1 - c : c;
        }

    alphaFinish(*img, mods);
    return img;
}

void alphaFinish(BrushImage& img, const AlphaMods& mods)
{
    const int w = img.width, h = img.height;
    if (w < 2 || h < 2 || img.grey.size() != size_t(w) * size_t(h))
        return;
    std::vector<float>& g = img.grey;
    auto at = [w](int i, int j) { return size_t(i) * size_t(w) + size_t(j); };

    if (mods.seamless > 0)
    {
        const float band = std::max(0.0001f, std::min(mods.seamless, 1.0f) * 0.5f);
        // Blending reads from a copy, because the samples it mixes in lie elsewhere in the picture
        // and may already be rewritten.
        const std::vector<float> c = g;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
            {
                float dy = float(std::min(i, h - 1 - i)) / float(h);
                float dx = float(std::min(j, w - 1 - j)) / float(w);
                // t is 1 on the border and falls to 0 at the band's inner edge. With seamless 0.4
                // the band is 0.2, so a sample 0.05 from the nearest edge gets weight 0.75.
                float t = 1 - std::min(dx, dy) / band;
                float weight = t < 0 ? 0.0f : std::min(t, 1.0f);
                // The weights add up to 1, which keeps the mix in the range of its samples.
                // Shifting by half the size brings the middle of the picture to its borders.
                float m = 0.5f * c[at((h / 2 + i) % h, (w / 2 + j) % w)] +
                          0.25f * (c[at(i, w - 1 - j)] + c[at(h - 1 - i, j)]);
                g[at(i, j)] = m * weight + c[at(i, j)] * (1 - weight);
            }
    }

    if (mods.antiAlias)
    {
        const std::vector<float> c = g;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
            {
                float sum = 0;
                int count = 0;
                for (int y = std::max(i - 1, 0); y <= std::min(i + 1, h - 1); ++y)
                    for (int x = std::max(j - 1, 0); x <= std::min(j + 1, w - 1); ++x)
                    {
                        sum += c[at(y, x)];
                        ++count;
                    }
                g[at(i, j)] = sum / float(count);
            }
    }

    if (mods.curve.size() >= 2)
        for (float& p : g)
            p = clamp01(curveAt(mods.curve, p, true));

    if (mods.maximize)
    {
        // The limits start crossed so that the first samples set them; this relies on grey lying
        // in 0..1.
        float lo = 1, hi = 0;
        for (float p : g)
        {
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
        // A flat picture is left alone, as its range would be a division by almost zero. Otherwise
        // a range of 0.2 to 0.6 is stretched so that 0.3 becomes 0.25.
        if (hi - lo > 0.00001f)
            for (float& p : g)
                p = (p - lo) / (hi - lo);
    }

    if (mods.radialFade > 0)
    {
        const float f = std::max(std::min(mods.radialFade, 1.0f), 0.001f);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
            {
                float py = (float(i) + 0.5f) / float(h) * 2 - 1;
                float px = (float(j) + 0.5f) / float(w) * 2 - 1;
                // k is the distance inward from the unit circle, in fade widths. With f = 0.5,
                // radius 0.75 gives k = 0.5 and a factor of 0.5; beyond radius 1, as in the
                // corners, the factor is 0.
                float k = (1 - std::sqrt(px * px + py * py)) / f;
                float s = 0;
                if (k >= 0)
                {
                    float kk = std::min(k, 1.0f);
                    s = kk * kk * (3 - 2 * kk);
                }
                g[at(i, j)] *= s;
            }
    }
}

float alphaMean(const BrushImage& img)
{
    if (img.grey.empty())
        return 0.0f;
    double sum = 0;
    for (float p : img.grey)
        sum += p;
    return float(sum / double(img.grey.size()));
}

void setBrushAlpha(BrushSettings& settings, const BrushImagePtr& source)
{
    settings.alphaSource = source;
    // Works from the given source, so settings do not pile up on an earlier result. alphaMods must
    // be filled in before this call.
    settings.alpha = modifyAlpha(source, settings.alphaMods);
    // Without an alpha the middle is 0. Otherwise it is the picture's mean or the chosen midValue,
    // held to at most 0.98; fmax also replaces a NaN by the lower limit.
    if (!settings.alpha)
        settings.alphaMid = 0;
    else if (settings.alphaMods.alphaSurface)
        settings.alphaMid = std::fmin(std::fmax(alphaMean(*settings.alpha), 0.02f), 0.98f);
    else
        settings.alphaMid = std::fmin(std::fmax(settings.alphaMods.midValue, 0.0f), 0.98f);
}
