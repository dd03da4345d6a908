#include <gtest/gtest.h>

#include <cmath>

#include "sculpt/alpha_mods.h"
#include "sculpt/brush.h"
#include "sculpt/procedural.h"

namespace
{

// A w x h picture whose samples are f(row, column).
template <typename F>
BrushImagePtr picture(int w, int h, F f)
{
    auto img = std::make_shared<BrushImage>();
    img->name = "test";
    img->width = w;
    img->height = h;
    img->grey.resize(size_t(w) * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            img->grey[size_t(i) * w + j] = f(i, j);
    return img;
}

BrushImagePtr ramp(int w, int h)
{
    return picture(w, h, [w, h](int i, int j) { return float(i * w + j) / float(w * h); });
}

float at(const BrushImagePtr& p, int i, int j)
{
    return p->grey[size_t(i) * p->width + j];
}

TEST(AlphaMods, NeutralSharesTheSource)
{
    AlphaMods m;
    EXPECT_FALSE(m.any());
    m.noiseRadius = 5;
    m.midValue = 0.5f;
    m.alphaSurface = 1;
    m.curve = {0.5f};
    m.blur = -1;
    m.tilesH = 0;
    EXPECT_FALSE(m.any());
    BrushImagePtr src = ramp(8, 8);
    EXPECT_EQ(modifyAlpha(src, m), src);
    EXPECT_FALSE(modifyAlpha(nullptr, AlphaMods{}));

    BrushSettings b;
    setBrushAlpha(b, src);
    EXPECT_EQ(b.alpha, src);
    EXPECT_EQ(b.alphaSource, src);
    EXPECT_EQ(b.alphaMid, 0.0f);
    setBrushAlpha(b, nullptr);
    EXPECT_FALSE(b.alpha);
    EXPECT_FALSE(b.alphaSource);
    EXPECT_EQ(b.alphaMid, 0.0f);
}

TEST(AlphaMods, TilesAndFlips)
{
    BrushImagePtr src = ramp(256, 4);
    AlphaMods m;
    m.tilesH = 2;
    BrushImagePtr t = modifyAlpha(src, m);
    for (int j = 0; j < 256; ++j)
        ASSERT_EQ(at(t, 1, j), at(src, 1, (2 * j) % 256)) << j;
    EXPECT_EQ(at(t, 2, 0), at(t, 2, 128));

    m = AlphaMods{};
    m.flipH = 1;
    BrushImagePtr f = modifyAlpha(src, m);
    for (int j = 0; j < 256; ++j)
        ASSERT_EQ(at(f, 3, j), at(src, 3, 255 - j));
    m.flipH = 0;
    m.flipV = 1;
    BrushImagePtr v = modifyAlpha(src, m);
    EXPECT_EQ(at(v, 0, 7), at(src, 3, 7));
    // The source is never changed.
    EXPECT_EQ(at(src, 0, 1), 1.0f / 1024);
    EXPECT_EQ(f->name, "test");
}

TEST(AlphaMods, PerSampleSteps)
{
    BrushImagePtr src = picture(4, 1, [](int, int j) { return 0.25f * j; });
    AlphaMods m;
    m.inverse = 1;
    BrushImagePtr inv = modifyAlpha(src, m);
    for (int j = 0; j < 4; ++j)
        EXPECT_FLOAT_EQ(at(inv, 0, j), 1 - 0.25f * j);

    m.intensity = 1.3f / 0.75f;  // the last sample becomes 1.3: stores 0
    BrushImagePtr bright = modifyAlpha(src, m);
    EXPECT_EQ(at(bright, 0, 3), 0.0f);

    m = AlphaMods{};
    m.inverse = 1;
    m.contrast = 1;  // 0 becomes -1.5: stores 1
    EXPECT_EQ(at(modifyAlpha(src, m), 0, 0), 1.0f);

    m = AlphaMods{};
    m.contrast = 0.2f;
    EXPECT_FLOAT_EQ(at(modifyAlpha(src, m), 0, 1), 0.1f);
}

TEST(AlphaMods, BlurRadius)
{
    // One white sample; two rounds of a radius-15 box reach 30 samples out.
    BrushImagePtr src = picture(256, 256, [](int i, int j) { return i == 128 && j == 128 ? 1.0f : 0.0f; });
    AlphaMods m;
    m.blur = 1;
    BrushImagePtr b = modifyAlpha(src, m);
    EXPECT_GT(at(b, 128, 128 + 30), 0.0f);
    EXPECT_EQ(at(b, 128, 128 + 31), 0.0f);
    EXPECT_GT(at(b, 128 - 30, 128), 0.0f);
    EXPECT_EQ(at(b, 128 - 31, 128), 0.0f);
    // Each round keeps the sum away from the borders: 1 / 31^2 per sample in the middle after one round
    // grows into a tent; the centre after two rounds is (31 / 31^2)^2.
    EXPECT_NEAR(at(b, 128, 128), 1.0f / (31.0f * 31.0f), 1e-7f);
    // A blur that is not a number changes nothing.
    m.blur = std::nanf("");
    m.intensity = 0.5f;
    EXPECT_EQ(at(modifyAlpha(src, m), 128, 128), 0.5f);
}

TEST(AlphaMods, NoiseCells)
{
    BrushImagePtr src = picture(8, 8, [](int i, int j) { return (i + j) % 3 == 0 ? 0.0f : 0.8f; });
    AlphaMods m;
    m.noise = 1;
    m.noiseRadius = 0.1f;  // raised to 0.25: cells of half a pixel
    BrushImagePtr n = modifyAlpha(src, m);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
        {
            if (at(src, i, j) == 0)
            {
                EXPECT_EQ(at(n, i, j), 0.0f);
                continue;
            }
            uint32_t cx = uint32_t(2 * j), cy = uint32_t(2 * i);
            float nv = pic::hashUnit(cx * 374761393u + cy * 668265263u) * 0.5f + 0.5f;
            EXPECT_FLOAT_EQ(at(n, i, j), 0.8f * (1 - nv)) << i << " " << j;
        }
}

TEST(AlphaMods, FinishingSteps)
{
    // Constant pictures stay constant under maximize.
    AlphaMods m;
    m.maximize = 1;
    BrushImagePtr flat = modifyAlpha(picture(6, 6, [](int, int) { return 0.5f; }), m);
    for (float g : flat->grey)
        EXPECT_EQ(g, 0.5f);
    BrushImagePtr stretched = modifyAlpha(picture(4, 4, [](int i, int) { return 0.2f + 0.1f * i; }), m);
    EXPECT_FLOAT_EQ(at(stretched, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(at(stretched, 3, 2), 1.0f);

    // A 1-pixel-wide alpha runs the per-sample steps only.
    BrushImagePtr thin = picture(1, 4, [](int i, int) { return 0.2f + 0.1f * i; });
    m.inverse = 1;
    m.radialFade = 1;
    m.antiAlias = 1;
    BrushImagePtr t = modifyAlpha(thin, m);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(at(t, i, 0), 1 - (0.2f + 0.1f * i));

    // Radial fade: corners 0, half the radius times smooth(0.5) = 0.5.
    m = AlphaMods{};
    m.radialFade = 1;
    BrushImagePtr r = modifyAlpha(picture(6, 5, [](int, int) { return 1.0f; }), m);
    EXPECT_EQ(at(r, 0, 0), 0.0f);
    EXPECT_EQ(at(r, 4, 5), 0.0f);
    EXPECT_FLOAT_EQ(at(r, 2, 4), 0.5f);  // px = 0.5, py = 0

    // Anti-alias: a corner takes the mean of 4, a border sample of 6.
    m = AlphaMods{};
    m.antiAlias = 1;
    BrushImagePtr src = ramp(4, 4);
    BrushImagePtr a = modifyAlpha(src, m);
    EXPECT_FLOAT_EQ(at(a, 0, 0), (at(src, 0, 0) + at(src, 0, 1) + at(src, 1, 0) + at(src, 1, 1)) / 4);
    float border = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            border += at(src, i, j);
    EXPECT_FLOAT_EQ(at(a, 0, 1), border / 6);

    // Seamless: at the border the picture is its half-shifted and mirrored blend.
    m = AlphaMods{};
    m.seamless = 1;
    BrushImagePtr s = modifyAlpha(src, m);
    EXPECT_FLOAT_EQ(at(s, 0, 1), 0.5f * at(src, 2, 3) + 0.25f * (at(src, 0, 2) + at(src, 3, 1)));

    // Adjust curve, read smoothly: the curve 1, 0 turns 0 into 1 and keeps 0.5.
    m = AlphaMods{};
    m.curve = {1, 0};
    BrushImagePtr c = modifyAlpha(picture(2, 2, [](int i, int j) { return 0.5f * (i + j > 0); }), m);
    EXPECT_FLOAT_EQ(at(c, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(at(c, 1, 1), 0.5f);
}

TEST(AlphaMods, MidValue)
{
    BrushSettings b;
    b.alphaMods.alphaSurface = 1;
    setBrushAlpha(b, picture(4, 4, [](int, int) { return 0.0f; }));
    EXPECT_FLOAT_EQ(b.alphaMid, 0.02f);
    setBrushAlpha(b, picture(4, 4, [](int, int) { return 1.0f; }));
    EXPECT_FLOAT_EQ(b.alphaMid, 0.98f);
    // The mean is taken after the modifications.
    b.alphaMods.inverse = 1;
    setBrushAlpha(b, picture(4, 4, [](int, int) { return 0.25f; }));
    EXPECT_FLOAT_EQ(b.alphaMid, 0.75f);
    EXPECT_FLOAT_EQ(alphaMean(*b.alpha), 0.75f);
    EXPECT_EQ(alphaMean(BrushImage()), 0.0f);

    b.alphaMods = AlphaMods{};
    b.alphaMods.midValue = 1.5f;
    setBrushAlpha(b, builtinAlpha("Soft Dot", 64));
    EXPECT_FLOAT_EQ(b.alphaMid, 0.98f);
    b.alphaMods.midValue = -1;
    setBrushAlpha(b, b.alphaSource);
    EXPECT_EQ(b.alphaMid, 0.0f);
}

}  // namespace
