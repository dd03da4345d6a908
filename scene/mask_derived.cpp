// Masks computed from the model: cavity, smoothness, colour, peaks and
// valleys, features, ambient occlusion, and the mask adjustment; with the
// two cavity measures they rest on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/profile_curve.h"
#include "core/ray_within.h"
#include "scene/mask_common.h"
#include "scene/masks.h"
#include "scene/scene.h"

using namespace masks;

// Computes mask values per point from shape, colour, borders or groups. Scene methods fetch the
// active level, push an undo step while the old mask is still in place, then fill a value array
// that finishMask or putMask takes over; maskAdjust instead writes the mask itself and remembers
// its starting point in the scene. The cavity measure below feeds three of them: the height of the
// neighbours' average over the point along its normal, divided by the mean edge length, so
// positive in hollows and independent of scale. Neighbours 4 across and 3 up give 3 / 5 = 0.6.
float cavityAt(const Mesh& mesh, int i)
{
    IdxSpan nb = mesh.neighbours(i);
    if (nb.empty())
        return 0;
    vec3 p = mesh.positions[size_t(i)];
    vec3 c;
    float edge = 0;
    for (size_t k = 0; k < nb.size(); ++k)
    {
        vec3 q = mesh.positions[size_t(nb[k])];
        c += q;
        edge += length(q - p);
    }
    float inv = 1.0f / float(nb.size());
    edge *= inv;
    // All neighbours sit on the point itself, so there is no length to divide by.
    if (edge < 1e-12f)
        return 0;
    vec3 n = size_t(i) < mesh.normals.size() ? mesh.normals[size_t(i)] : vec3();
    return dot(c * inv - p, n) / edge;
}

// Like cavityAt, but over two rings. A point reached through several neighbours is added once per
// path, so it weighs more; only point i itself is skipped.
float cavityWide(const Mesh& mesh, int i)
{
    IdxSpan nb = mesh.neighbours(i);
    if (nb.empty())
        return 0;
    vec3 p = mesh.positions[size_t(i)];
    vec3 c;
    float edge = 0;
    size_t count = 0;
    for (size_t k = 0; k < nb.size(); ++k)
    {
        int a = nb[k];
        vec3 q = mesh.positions[size_t(a)];
        c += q;
        edge += length(q - p);
        ++count;
        IdxSpan nb2 = mesh.neighbours(a);
        for (size_t j = 0; j < nb2.size(); ++j)
        {
            if (nb2[j] == i)
                continue;
            vec3 q2 = mesh.positions[size_t(nb2[j])];
            c += q2;
            edge += length(q2 - p);
            ++count;
        }
    }
    if (count == 0 || edge < 1e-12f)
        return 0;
    float inv = 1.0f / float(count);
    vec3 n = size_t(i) < mesh.normals.size() ? mesh.normals[size_t(i)] : vec3();
    return dot(c * inv - p, n) / (edge * inv);
}

namespace {

// The callers test their input with this before openStep, so a NaN or infinite value returns 0
// without leaving an undo step. An empty list passes.
bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

// The active level ready for a computed mask: attributes sized, adjacency
// and normals current. Null without an active subtool.
SubTool* derivedTool(Scene& s)
{
    SubTool* t = levelTool(s, true);
    // levelTool provides attributes and adjacency only; cavityAt and the occlusion rays need one
    // normal per point as well.
    if (t && t->mesh().normals.size() != t->mesh().vertexCount())
        t->mesh().computeNormals();
    return t;
}

// cavityAt of every point.
std::vector<float> cavities(const Mesh& m)
{
    const int64_t n = int64_t(m.vertexCount());
    std::vector<float> k(static_cast<size_t>(n));
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
        k[size_t(i)] = cavityAt(m, int(i));
    return k;
}

// The k-th smallest (from 0) of values that are all 0 or above (NaN counts
// as the largest): a parallel count of the top bits narrows the search to
// one bucket, which a selection then finishes.
float kthSmallest(const std::vector<float>& v, size_t k)
{
    constexpr int kShift = 20;  // 4096 buckets over the bits of a positive float
    constexpr size_t kBuckets = size_t(1) << (32 - kShift);
    // For floats of 0 or above, the order of the bit patterns is the order of the values, so the
    // top bits make a monotonic bucket number: 1.0 is 0x3f800000 and lands in bucket 1016, 1.125
    // in 1017. Clearing the sign bit keeps the number below 2048.
    auto bucketOf = [](float x) {
        uint32_t b;
        std::memcpy(&b, &x, 4);
        return size_t((b & 0x7fffffffu) >> kShift);
    };
    const int64_t n = int64_t(v.size());
    std::vector<int64_t> count(kBuckets, 0);
#pragma omp parallel if (n > kParallelMin)
    {
        // Each thread counts into its own table and adds it to the shared one under the critical
        // section, so no counter is contended inside the loop.
        std::vector<int64_t> mine(kBuckets, 0);
#pragma omp for schedule(static) nowait
        for (int64_t i = 0; i < n; ++i)
            ++mine[bucketOf(v[size_t(i)])];
#pragma omp critical(kthCount)
        for (size_t b = 0; b < kBuckets; ++b)
            count[b] += mine[b];
    }
    size_t bucket = 0;
    int64_t before = 0;
    // Stops at the bucket that holds rank k, with `before` values in lower buckets. Counts 3, 0, 5
    // and k = 4 stop at the third bucket with before = 3, leaving rank 1 inside it. Needs k <
    // v.size(), or the walk would run off the table.
    while (before + count[bucket] <= int64_t(k))
        before += count[bucket++];
    std::vector<uint32_t> in;
    in.reserve(size_t(count[bucket]));
    for (float x : v)
        if (bucketOf(x) == bucket)
        {
            uint32_t b;
            std::memcpy(&b, &x, 4);
            // Kept as integers so that nth_element has a strict order even with NaN among the
            // values.
            in.push_back(b & 0x7fffffffu);
        }
    std::nth_element(in.begin(), in.begin() + std::ptrdiff_t(k - size_t(before)), in.end());
    float out;
    std::memcpy(&out, &in[k - size_t(before)], 4);
    return out;
}

}  // namespace

int Scene::maskByCavity(float strength, int blur, const std::vector<float>& profile)
{
    if (!std::isfinite(strength) || !allFinite(profile))
        return 0;
    SubTool* t = derivedTool(*this);
    if (!t)
        return 0;
    openStep(*this, "Mask By Cavity");
    const Mesh& m = t->mesh();
    const int64_t n = int64_t(m.vertexCount());
    const bool curve = profile.size() >= 2;
    std::vector<float> values(static_cast<size_t>(n));
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        // Hollows are positive and peaks clamp to 0; a negative strength turns that round. At
        // strength 1 a cavity of 0.05 gives 0.45, and 1/9 or more gives a full mask.
        float v = clamp01(cavityAt(m, int(i)) * strength * 9.0f);
        values[size_t(i)] = curve ? curveAt(profile, v, true) : v;
    }
    return finishMask(*this, *t, values, std::min(std::max(blur, 0), 20));
}

int Scene::maskBySmoothness(float range, float falloff)
{
    if (!std::isfinite(range) || !std::isfinite(falloff))
        return 0;
    SubTool* t = derivedTool(*this);
    if (!t)
        return 0;
    openStep(*this, "Mask By Smoothness");
    const Mesh& m = t->mesh();
    // Computed for the whole level first, because each point below also reads the cavities of its
    // neighbours.
    const std::vector<float> k = cavities(m);
    // Runs from 0.004 to 0.124, so the division by d below never meets zero.
    const float d = clamp01(range) * 0.12f + 0.004f;
    const int64_t n = int64_t(k.size());
    std::vector<float> values(static_cast<size_t>(n));
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        const float ki = k[size_t(i)];
        IdxSpan nb = m.neighbours(int(i));
        // Without neighbours the point is compared with itself and the difference term drops out.
        float e = ki;
        if (!nb.empty())
        {
            float sum = 0;
            for (size_t j = 0; j < nb.size(); ++j)
                sum += k[size_t(nb[j])];
            e = sum / float(nb.size());
        }
        // Deviation from the neighbours' mean counts in full, the point's own cavity only a
        // quarter. With d = 0.064, ki = 0.064 and e = 0.048, the sum is 0.016 + 0.016 and h = 0.5.
        float h = clamp01(1.0f - (0.25f * std::fabs(ki) + std::fabs(ki - e)) / d);
        // Steepens the ramp around 0.5, which stays fixed: falloff 1 has slope 13, so 0.52 becomes
        // 0.76 and 0.54 reaches 1. Zero or a negative falloff leaves h as it is.
        if (falloff > 0)
            h = clamp01((12.0f * falloff + 1.0f) * (h - 0.5f) + 0.5f);
        values[size_t(i)] = h;
    }
    return finishMask(*this, *t, values, 1);
}

// Kind 0 is intensity, 1 is hue and anything else saturation. No neighbours are read, so adjacency
// is not asked for.
int Scene::maskByColor(int kind)
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    openStep(*this, kind == 0 ? "Mask By Intensity" : kind == 1 ? "Mask By Hue" : "Mask By Saturation");
    const Mesh& m = t->mesh();
    const int64_t n = int64_t(m.vertexCount());
    std::vector<float> values(static_cast<size_t>(n));
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        const vec3 c = m.colors[size_t(i)];
        const float r = c.x, g = c.y, b = c.z;
        const float mx = std::max(r, std::max(g, b));
        const float mn = std::min(r, std::min(g, b));
        const float ch = mx - mn;
        float v;
        if (kind == 0)
        {
            v = 0.299f * r + 0.587f * g + 0.114f * b;
        }
        else if (kind == 1)
        {
            float h = 0;
            // Greys have no hue and stay at 0, which also avoids dividing by a vanishing ch.
            if (ch > 1e-6f)
            {
                // Adding 6 before fmod keeps hues between magenta and red positive: (1, 0, 0.5)
                // gives -0.5 + 6 = 5.5, so v is about 0.917. Pure red gives 6, which wraps to 0.
                if (r == mx)
                    h = std::fmod((g - b) / ch + 6.0f, 6.0f);
                else if (g == mx)
                    h = (b - r) / ch + 2.0f;
                else
                    h = (r - g) / ch + 4.0f;
            }
            v = h / 6.0f;
        }
        else
        {
            v = mx > 1e-6f ? ch / mx : 0.0f;
        }
        values[size_t(i)] = v;
    }
    return putMask(*this, *t, values);
}

int Scene::maskPeaksValleys(float range, float coverage)
{
    if (!std::isfinite(range) || !std::isfinite(coverage))
        return 0;
    SubTool* t = derivedTool(*this);
    if (!t)
        return 0;
    openStep(*this, "Mask Peaks And Valleys");
    const Mesh& m = t->mesh();
    const size_t n = m.vertexCount();
    if (n == 0)
        return 0;  // nothing to select from; the step stands
    std::vector<float> s = cavities(m);
    const int64_t ni = int64_t(n);
#pragma omp parallel for schedule(static) if (ni > kParallelMin)
    // Dropping the sign ranks peaks and valleys together, and meets kthSmallest's demand for
    // values of 0 or above.
    for (int64_t i = 0; i < ni; ++i)
        s[size_t(i)] = std::fabs(s[size_t(i)]);
    const float c = std::min(std::max(coverage, 0.01f), 0.95f);
    // Rank of the smallest value still selected: 1001 points at coverage 0.25 give k = 750, so
    // without ties 251 points pass. The outer min keeps the rank valid whatever float rounding
    // does on large levels.
    const size_t k = std::min(size_t((1.0f - c) * float(n - 1)), n - 1);
    // On a flat level the selected value is 0 and every point would pass; the floor leaves such a
    // level unmasked.
    const float threshold = std::max(kthSmallest(s, k), 1e-5f);
#pragma omp parallel for schedule(static) if (ni > kParallelMin)
    for (int64_t i = 0; i < ni; ++i)
        s[size_t(i)] = s[size_t(i)] >= threshold ? 1.0f : 0.0f;
    // Adding 0.5 rounds to the nearest whole number: range 0.3 gives 2.9, hence 2 passes. The
    // limit is 12.
    const int passes = int(std::min(std::max(range * 8.0f + 0.5f, 0.0f), 12.0f));
    return finishMask(*this, *t, s, passes);
}

int Scene::maskByFeatures(bool borders, bool groups)
{
    SubTool* t = levelTool(*this, true);
    if (!t)
        return 0;
    openStep(*this, "Mask By Features");
    const Mesh& m = t->mesh();
    const int64_t n = int64_t(m.vertexCount());
    std::vector<float> values(static_cast<size_t>(n), 0.0f);
    if (borders)
        for (const std::vector<int>& loop : m.boundaryLoops())
            for (int v : loop)
                if (v >= 0 && v < n)
                    values[size_t(v)] = 1;
    if (groups && m.groups.size() == m.faceCount())
    {
#pragma omp parallel for schedule(static) if (n > kParallelMin)
        for (int64_t i = 0; i < n; ++i)
        {
            IdxSpan fs = m.facesOf(int(i));
            // Comparing successive faces is enough: if the list holds two different ids, some
            // adjacent pair differs. The hidden bit is cleared so that hiding part of a group does
            // not create a border.
            for (size_t k = 1; k < fs.size(); ++k)
                if ((m.groups[size_t(fs[k])] & ~kHiddenBit) != (m.groups[size_t(fs[k - 1])] & ~kHiddenBit))
                {
                    values[size_t(i)] = 1;
                    break;
                }
        }
    }
    return putMask(*this, *t, values);
}

int Scene::maskAdjust(int blur, const std::vector<float>& profile)
{
    if (!allFinite(profile))
        return 0;
    SubTool* t = levelTool(*this, true);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    // True while the mask is still exactly what the last call left on this tool and level.
    // Blurring then restarts from the saved base: blur 5 followed by blur 2 gives 2 passes, not 7.
    // Any other edit of the mask makes it the new base.
    const bool again = maskAdjustTool == t && maskAdjustLevel == t->level &&
                       maskAdjustBase.size() == m.vertexCount() && m.mask == maskAdjustLast;
    if (!again)
    {
        maskAdjustBase = m.mask;
        maskAdjustTool = t;
        maskAdjustLevel = t->level;
    }
    openStep(*this, "Mask Adjust");
    std::vector<float> work = maskAdjustBase, tmp;
    for (int k = 0; k < std::min(blur, 40); ++k)
    {
        masks::blurPass(m, work, tmp);
        work.swap(tmp);
    }
    const bool curve = profile.size() >= 2;
    const int64_t n = int64_t(work.size());
#pragma omp parallel for schedule(static) if (n > kParallelMin)
    for (int64_t i = 0; i < n; ++i)
    {
        float v = work[size_t(i)];
        if (curve)
            v = curveAt(profile, v, true);
        work[size_t(i)] = clamp01(v);
    }
    m.mask = work;
    // Keeps the exact result for the comparison at the next call; work is not needed any more, so
    // a swap saves a copy.
    maskAdjustLast.swap(work);
    noteMaskChanged(*t);
    return maskedCount(m.mask);
}

int Scene::maskByAO(float intensity, float scan, float aperture)
{
    if (!std::isfinite(intensity) || !std::isfinite(scan) || !std::isfinite(aperture))
        return 0;
    SubTool* t = derivedTool(*this);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    // Built here, before the parallel loop, so the threads only read the mesh.
    if (!m.hasBVH() && m.faceCount())
        m.buildBVH();
    openStep(*this, "Mask Ambient Occlusion");
    static const float dirs[8][2] = {{1, 0},  {0.707f, 0.707f},   {0, 1},  {-0.707f, 0.707f},
                                     {-1, 0}, {-0.707f, -0.707f}, {0, -1}, {0.707f, -0.707f}};
    vec3 lo, hi;
    m.bounds(lo, hi);
    const float D = length(hi - lo);
    const float R = D * 0.5f * std::min(std::max(scan, 0.01f), 1.0f);
    // Cone half-angle in radians, at most 1.3. The floor 0.065 equals 0.05 * 1.3, so the angle
    // does not jump at the cutoff.
    const float A = aperture < 0.05f ? 0.065f : std::min(aperture, 1.0f) * 1.3f;
    const float gain = std::min(std::max(intensity, 0.0f), 4.0f);
    float ca[2], sa[2];
    for (int e = 0; e < 2; ++e)
    {
        const float a = e == 0 ? 0.6f * A : A;
        ca[e] = std::cos(a);
        sa[e] = std::sin(a);
    }
    const int64_t n = int64_t(m.vertexCount());
    std::vector<float> values(static_cast<size_t>(n), 0.0f);
    const Mesh& cm = m;
#pragma omp parallel for schedule(dynamic, 2048) if (n > 2048)
    for (int64_t i = 0; i < n; ++i)
    {
        const vec3 nrm = cm.normals[size_t(i)];
        // Crossing with an axis nearly parallel to the normal would give a vector close to zero,
        // so y replaces x when the normal leans strongly along x.
        vec3 t1 = std::fabs(nrm.x) < 0.9f ? cross(nrm, vec3(1, 0, 0)) : cross(nrm, vec3(0, 1, 0));
        t1 = normalize(t1);
        const vec3 t2 = cross(nrm, t1);
        // Lifted slightly off the surface so that the rays do not hit the faces around their own
        // point.
        const vec3 o = cm.positions[size_t(i)] + nrm * (R * 0.004f);
        float sum = 0;
        for (int j = 0; j < 8; ++j)
        {
            // Even directions use the narrow cone (0.6 A) and odd ones the full angle, so eight
            // rays sample two rings.
            const int e = j & 1;
            const vec3 side = t1 * dirs[j][0] + t2 * dirs[j][1];
            const vec3 dir = normalize(nrm * ca[e] + side * sa[e]);
            // Only hits nearer than R weigh: the cast leaves the rest out.
            const float t = rayHitWithin(cm, Ray{o, dir}, R);
            if (t < R)
                sum += 1.0f - t / R;
        }
        // 0.125 averages the eight rays, and 2.5 makes an average of 0.4 a full mask at gain 1.
        // Four hits at R / 2 sum to 2, giving 0.25 * 2.5 = 0.625.
        values[size_t(i)] = clamp01(sum * 0.125f * 2.5f * gain);
    }
    return putMask(*this, *t, values);
}
