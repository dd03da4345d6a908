// The texture-map raster and growth: the rule's edge cases as one table, the
// bytes of drawing every triangle in order on random overlapping maps, and
// the growth's rings, means and thread-count independence.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "features/texmap_raster.h"

namespace
{

// One polygon (a triangle, or a quad with d) with its own points and UVs.
Mesh oneFace(vec2 a, vec2 b, vec2 c)
{
    // forwardRaster takes pixel positions from the UVs alone, so the points can simply stand in a
    // row on the x axis.
    Mesh m;
    for (int i = 0; i < 3; ++i)
        m.addVertex({float(i), 0, 0});
    // A fourth corner of -1 marks a triangle. Its fourth UV entry is filler, which the fan in
    // forwardRaster does not reach.
    m.addFace(0, 1, 2, -1, 0);
    m.uvs.push_back(FaceUV{a, b, c, vec2{0, 0}});
    return m;
}

// Drawing every triangle in index order, later over earlier, pixel by pixel.
void forwardRaster(const Mesh& m, int W, int H, const texmap::CornerColor* color, std::vector<uint8_t>& px,
                   std::vector<uint8_t>& mask)
{
    // This is the plain answer rasterPolygons has to match. Order matters: where polygons share a
    // pixel the later one has the last word, and within a quad triangle 0, 2, 3 draws over 0, 1, 2
    // on their shared diagonal.
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        if (m.isHidden(int(f)))
            continue;
        const bool quad = m.faces[f][3] >= 0;
        for (int fan = 0; fan < (quad ? 2 : 1); ++fan)
        {
            // These are corner numbers within the face, not point numbers. They index the UVs and
            // are also what the colour rule is asked for.
            const int k[3] = {0, fan == 0 ? 1 : 2, fan == 0 ? 2 : 3};
            float X[3], Y[3];
            for (int i = 0; i < 3; ++i)
            {
                // Taking off the half puts pixel centres on whole numbers: with W = 16, u =
                // 0.34375 gives 5.5 - 0.5 = 5, the centre of column 5.
                X[i] = m.uvs[f][size_t(k[i])].x * float(W) - 0.5f;
                Y[i] = m.uvs[f][size_t(k[i])].y * float(H) - 0.5f;
            }
            const double x0 = std::floor(std::min({X[0], X[1], X[2]})), x1 = std::ceil(std::max({X[0], X[1], X[2]}));
            const double y0 = std::floor(std::min({Y[0], Y[1], Y[2]})), y1 = std::ceil(std::max({Y[0], Y[1], Y[2]}));
            // The size test comes before the bounds are turned into int, since a corner at
            // infinity or at 1e30 has no int value to loop to.
            if (x1 - x0 > 4.0 * W || y1 - y0 > 4.0 * H)
                continue;
            // d is twice the signed area in pixels. Both windings draw, because the weights are
            // divided by the same signed d; a nearly flat triangle is skipped, as that division
            // would blow up.
            const float d = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
            if (std::fabs(d) <= 1e-12f)
                continue;
            for (int y = int(y0); y <= int(y1); ++y)
                for (int x = int(x0); x <= int(x1); ++x)
                {
                    // Each weight is a part of the area over d, and wA is what remains to 1. At
                    // corner B the first product equals d, so wB is 1 and wC is 0.
                    const float wB = ((Y[2] - Y[0]) * (float(x) - X[0]) - (X[2] - X[0]) * (float(y) - Y[0])) / d;
                    const float wC = ((X[1] - X[0]) * (float(y) - Y[0]) - (Y[1] - Y[0]) * (float(x) - X[0])) / d;
                    const float wA = 1 - wB - wC;
                    // The negated form makes a weight that is not a number fail. With only corner
                    // b at NaN in x, min and max keep the first corner's 0, the box stays finite
                    // and d passes the flatness test as NaN, so this line is what rejects the
                    // pixels.
                    if (!(wA >= -0.02f && wB >= -0.02f && wC >= -0.02f))
                        continue;
                    // C++ remainders keep the sign, hence the second step: for x = -1 and W = 16,
                    // -1 % 16 is -1, plus 16 is 15, the last column.
                    const int c = ((x % W) + W) % W, r = ((y % H) + H) % H;
                    // Coverage is set before the colour rule is looked at, so a null rule still
                    // yields a full mask and leaves px alone.
                    mask[size_t(r) * size_t(W) + size_t(c)] = 1;
                    if (!color)
                        continue;
                    const vec3 cA = (*color)(f, k[0]), cB = (*color)(f, k[1]), cC = (*color)(f, k[2]);
                    // The clamped weights are not scaled back to a sum of 1. In the fringe,
                    // -0.0101, 0.505 and 0.505 become 0, 0.505 and 0.505, so bytes there come out
                    // slightly brighter than a true blend.
                    const float a = std::clamp(wA, 0.0f, 1.0f), b = std::clamp(wB, 0.0f, 1.0f),
                                cc = std::clamp(wC, 0.0f, 1.0f);
                    uint8_t* p = px.data() + (size_t(r) * size_t(W) + size_t(c)) * 3;
                    p[0] = texmap::channelByte(cA.x * a + cB.x * b + cC.x * cc);
                    p[1] = texmap::channelByte(cA.y * a + cB.y * b + cC.y * cc);
                    p[2] = texmap::channelByte(cA.z * a + cB.z * b + cC.z * cc);
                }
        }
    }
}

// One pass after another, each reading the coverage before it.
void plainPad(int W, int H, std::vector<uint8_t>& px, std::vector<uint8_t>& mask, int passes)
{
    for (int pass = 0; pass < passes; ++pass)
    {
        // Coverage goes to one copy and colours are read from another, so a pixel filled in this
        // pass cannot feed its neighbours. That limits the growth to one ring a pass and makes the
        // scan order irrelevant.
        std::vector<uint8_t> next = mask;
        const std::vector<uint8_t> before = px;
        bool any = false;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
            {
                if (mask[size_t(r * W + c)])
                    continue;
                unsigned s[3] = {0, 0, 0}, n = 0;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                    {
                        const int rr = r + dr, cc = c + dc;
                        // Neighbours beyond the border are left out rather than wrapped, unlike
                        // the raster, which wraps pixels round the picture.
                        if ((dr == 0 && dc == 0) || rr < 0 || rr >= H || cc < 0 || cc >= W || !mask[size_t(rr * W + cc)])
                            continue;
                        for (int k = 0; k < 3; ++k)
                            s[k] += before[size_t(rr * W + cc) * 3 + size_t(k)];
                        ++n;
                    }
                if (!n)
                    continue;
                // Whole-number division cuts the fraction off: one black and one white neighbour
                // give 255 / 2 = 127.
                for (int k = 0; k < 3; ++k)
                    px[size_t(r * W + c) * 3 + size_t(k)] = uint8_t(s[k] / n);
                next[size_t(r * W + c)] = 1;
                any = true;
            }
        mask = next;
        // A pass that filled nothing leaves the mask as it was, so further passes would do nothing
        // either. This happens when the mask is empty or already full.
        if (!any)
            break;
    }
}

size_t coveredCount(const std::vector<uint8_t>& mask)
{
    size_t n = 0;
    for (uint8_t v : mask)
        n += v != 0;
    return n;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Corners are given as pixel positions, whole numbers being pixel centres. The covered and open
// lists hold {column, row} pairs that must be 1 or 0 in the mask.
struct EdgeCase
{
    const char* name;
    vec2 a, b, c;  // pixel space of a 16 x 16 picture
    size_t count;  // covered pixels; SIZE_MAX: some
    std::vector<std::array<int, 2>> covered, open;
};

}  // namespace

// Each case is checked by count, by hand-picked pixels and by the whole mask against
// forwardRaster. The hand-picked values do not depend on forwardRaster, so a mistake made alike in
// both rasters can still show.
TEST(TexMapRaster, EdgeCasesOfTheRule)
{
    const int W = 16, H = 16;
    const size_t some = SIZE_MAX;
    const EdgeCase cases[] = {
        // x from 13.9 to 18.7: columns 14, 15 and, wrapped, 0 to 2.
        {"crosses u = 1", {13.9f, 1.1f}, {18.7f, 1.1f}, {13.9f, 7.5f}, some, {{14, 2}, {15, 2}, {0, 2}, {1, 2}},
         {{8, 2}, {4, 2}}},
        {"one point", {5, 5}, {5, 5}, {5, 5}, 0, {}, {}},
        {"a line", {1, 1}, {5, 5}, {9, 9}, 0, {}, {}},
        // Box exactly 4 W across: drawn, wrapping round the picture.
        {"box of 4 W", {0, 0}, {64, 0}, {0, 8}, some, {{0, 0}, {15, 0}, {0, 3}}, {}},
        {"box of 4 W + 1", {0, 0}, {65, 0}, {0, 8}, 0, {}, {}},
        // u from 0 to 4: the box runs from -1 to 4 W.
        {"u from 0 to 4", {-0.5f, 0}, {63.5f, 0}, {-0.5f, 8}, 0, {}, {}},
        {"box of 4 H + 1", {0, 0}, {8, 0}, {0, 65}, 0, {}, {}},
        // (5, 5) lies outside by a weight of -0.0101, (5, 6) by -0.11.
        {"the fringe", {0, 0}, {9.9f, 0}, {0, 9.9f}, some, {{5, 5}, {0, 0}, {9, 0}}, {{5, 6}, {6, 5}}},
        {"a corner not a number", {0, 0}, {kNaN, 0}, {0, 8}, 0, {}, {}},
        {"a corner at infinity", {0, 0}, {kInf, 0}, {0, 8}, 0, {}, {}},
        {"far past any pixel", {0, 0}, {1e30f, 0}, {0, 8}, 0, {}, {}},
        {"far away and small", {3e9f, 3e9f}, {3e9f + 512, 3e9f}, {3e9f, 3e9f + 512}, 0, {}, {}},
    };
    for (const EdgeCase& e : cases)
    {
        // This undoes the mapping in forwardRaster, so a corner written as 5 comes back as (5.5 /
        // 16) * 16 - 0.5 = 5.
        auto uv = [&](vec2 p) { return vec2{(p.x + 0.5f) / float(W), (p.y + 0.5f) / float(H)}; };
        const Mesh m = oneFace(uv(e.a), uv(e.b), uv(e.c));
        std::vector<uint8_t> px(W * H * 3, 255), mask(W * H, 0);
        texmap::rasterPolygons(m, W, H, nullptr, px, mask);
        if (e.count == some)
            EXPECT_GT(coveredCount(mask), 0u) << e.name;
        else
            EXPECT_EQ(coveredCount(mask), e.count) << e.name;
        for (auto p : e.covered)
            EXPECT_EQ(mask[size_t(p[1] * W + p[0])], 1) << e.name << " " << p[0] << "," << p[1];
        for (auto p : e.open)
            EXPECT_EQ(mask[size_t(p[1] * W + p[0])], 0) << e.name << " " << p[0] << "," << p[1];
        EXPECT_EQ(px, std::vector<uint8_t>(W * H * 3, 255)) << e.name << ": no colour rule, no colour";
        std::vector<uint8_t> mask2(W * H, 0), px2(W * H * 3, 255);
        forwardRaster(m, W, H, nullptr, px2, mask2);
        EXPECT_EQ(mask, mask2) << e.name;
    }
}

// Both polygons have the same UVs over the whole picture. If the hidden one were drawn it would
// come later and turn the picture black, which the last loop looks for.
TEST(TexMapRaster, HiddenPolygonsAreNotDrawnAndColoursInterpolate)
{
    const int W = 8, H = 8;
    Mesh m;
    for (int i = 0; i < 4; ++i)
        m.addVertex({float(i), 0, 0});
    m.addFace(0, 1, 2, 3, 0);
    m.addFace(0, 1, 2, 3, 7 | kHiddenBit);
    m.uvs = {FaceUV{vec2{0, 0}, vec2{1, 0}, vec2{1, 1}, vec2{0, 1}}, FaceUV{vec2{0, 0}, vec2{1, 0}, vec2{1, 1}, vec2{0, 1}}};
    // Red at corner 0 to blue at corner 2 of the first polygon, black on the hidden one.
    const texmap::CornerColor rule = [](size_t f, int k) {
        if (f == 1)
            return vec3(0, 0, 0);
        return k == 0 ? vec3(1, 0, 0) : (k == 2 ? vec3(0, 0, 1) : vec3(0, 1, 0));
    };
    std::vector<uint8_t> px(W * H * 3, 255), mask(W * H, 0);
    texmap::rasterPolygons(m, W, H, &rule, px, mask);
    EXPECT_EQ(coveredCount(mask), size_t(W * H));
    // Pixel (0, 0) has its centre 0.5 of 8 pixels along the diagonal, so red weighs 0.9375, about
    // 239, and blue 0.0625, about 16. Pixel (7, 7) mirrors this.
    EXPECT_GT(px[0], 200) << "pixel (0, 0) next to the red corner";
    EXPECT_LT(px[2], 40);
    const uint8_t* top = px.data() + (size_t(H - 1) * W + (W - 1)) * 3;
    EXPECT_LT(top[0], 40) << "pixel (7, 7) next to the blue corner";
    EXPECT_GT(top[2], 200);
    for (size_t i = 0; i < px.size(); i += 3)
        EXPECT_FALSE(px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0) << "the hidden polygon drew at " << i / 3;
}

// Random polygons go through both rasters from identical starting buffers, and colours and
// coverage must agree byte for byte, including which polygon wins an overlap.
TEST(TexMapRaster, BytesOfDrawingEveryTriangleInOrder)
{
    struct Map
    {
        const char* name;
        int W, H;
        size_t polygons;
        float lo, hi;  // UV range of the corners
        float big;     // share of polygons spanning most of the range
        bool copies;   // polygons repeating earlier ones
    };
    const Map maps[] = {
        {"small tiles", 64, 64, 300, 0, 1, 0, false},
        {"overlapping and wrapping", 61, 47, 200, -0.4f, 1.4f, 0.3f, true},
        {"every polygon covers the picture", 40, 40, 100, 0, 1, 1, true},
        {"tall and narrow", 7, 90, 80, -1, 2, 0.5f, false},
    };
    for (const Map& mp : maps)
    {
        // The generator restarts from the same seed for each map, so one map's polygons do not
        // depend on the maps before it.
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> U(mp.lo, mp.hi), unit(0, 1);
        Mesh m;
        for (size_t i = 0; i < mp.polygons; ++i)
        {
            const int p = int(m.positions.size());
            for (int k = 0; k < 4; ++k)
                m.addVertex({unit(rng), unit(rng), unit(rng)});
            const bool quad = i % 3 != 0;
            m.addFace(p, p + 1, p + 2, quad ? p + 3 : -1, int(i % 5 == 4 ? kHiddenBit : 0));
            FaceUV r;
            // Copies chain: polygon 8 repeats 4, 12 repeats 8, and so on, so these share one set
            // of UVs but have their own colours. The order of drawing then decides the bytes.
            if (mp.copies && i > 4 && i % 4 == 0)
                r = m.uvs[i - 4];
            else if (unit(rng) < mp.big)
                r = FaceUV{vec2{mp.lo, mp.lo}, vec2{mp.hi, mp.lo}, vec2{mp.hi, mp.hi}, vec2{mp.lo, mp.hi}};
            else
            {
                // The four corners are scattered independently around o, so quads may fold over
                // themselves and triangles come in both windings.
                const vec2 o{U(rng), U(rng)};
                const float s = 0.02f + 0.2f * unit(rng);
                for (int k = 0; k < 4; ++k)
                    r[size_t(k)] = vec2{o.x + s * (unit(rng) - 0.3f), o.y + s * (unit(rng) - 0.3f)};
            }
            m.uvs.push_back(r);
        }
        std::vector<vec3> colors(m.positions.size());
        // Red runs from -0.1 to 1.1, which sends channelByte values on both sides of 0..1.
        for (vec3& c : colors)
            c = vec3(unit(rng) * 1.2f - 0.1f, unit(rng), unit(rng));
        const texmap::CornerColor rule = [&](size_t f, int k) {
            return colors[size_t(m.faces[f][size_t(k)])];
        };
        const size_t N = size_t(mp.W) * size_t(mp.H);
        std::vector<uint8_t> px(N * 3), mask(N, 0);
        // The buffers start out non-blank: pixels that are not drawn must keep their bytes, and
        // pixels already marked must stay marked and still take colour.
        for (size_t i = 0; i < N; ++i)
        {
            px[i * 3] = uint8_t(i);
            mask[i] = i % 37 == 0;  // covered before the raster
        }
        std::vector<uint8_t> px2 = px, mask2 = mask;
        texmap::rasterPolygons(m, mp.W, mp.H, &rule, px, mask);
        forwardRaster(m, mp.W, mp.H, &rule, px2, mask2);
        EXPECT_EQ(px, px2) << mp.name;
        EXPECT_EQ(mask, mask2) << mp.name;
        // For N = 4096 the marks set beforehand number 111, which is 4096 / 37 + 1. A higher count
        // proves that the raster covered something new, so two idle rasters could not pass.
        EXPECT_GT(coveredCount(mask), N / 37 + 1) << mp.name;
    }
}

// Growth is checked against plainPad for all bytes and against hand-worked values for one pixel
// and the covered count.
TEST(TexMapGrowth, RingsMeansAndEarlyStop)
{
    struct Seed
    {
        int x, y;
        uint8_t r, g, b;
    };
    struct Case
    {
        const char* name;
        int W, H, passes;
        std::vector<Seed> seeds;
        // A pixel to read after the growth and what it holds.
        int x, y;
        int coverage;
        std::array<int, 3> rgb;
        size_t covered;
    };
    // Diagonal neighbours count, so one seed grows into a square: six passes give 2 * 6 + 1 = 13
    // pixels a side, or 7 in a corner, where two sides are cut off.
    const Case cases[] = {
        {"nothing covered", 9, 9, 6, {}, 4, 4, 0, {{7, 7, 7}}, 0},
        {"one pixel, six rings", 32, 32, 6, {{16, 16, 10, 20, 30}}, 22, 10, 1, {{10, 20, 30}}, 13 * 13},
        {"seven rings away stays", 32, 32, 6, {{16, 16, 10, 20, 30}}, 23, 16, 0, {{7, 7, 7}}, 13 * 13},
        {"cut by the corner", 32, 32, 6, {{0, 0, 10, 20, 30}}, 6, 6, 1, {{10, 20, 30}}, 7 * 7},
        {"mean of black and white", 5, 1, 1, {{1, 0, 0, 0, 0}, {3, 0, 255, 255, 255}}, 2, 0, 1, {{127, 127, 127}}, 5},
    };
    for (const Case& c : cases)
    {
        // The fill of 7 is what a pixel out of reach must still hold at the end.
        std::vector<uint8_t> px(size_t(c.W * c.H) * 3, 7), mask(size_t(c.W * c.H), 0);
        for (const Seed& s : c.seeds)
        {
            uint8_t* p = px.data() + size_t(s.y * c.W + s.x) * 3;
            p[0] = s.r;
            p[1] = s.g;
            p[2] = s.b;
            mask[size_t(s.y * c.W + s.x)] = 1;
        }
        std::vector<uint8_t> px2 = px, mask2 = mask;
        texmap::padOut(c.W, c.H, px, mask, c.passes);
        plainPad(c.W, c.H, px2, mask2, c.passes);
        EXPECT_EQ(px, px2) << c.name;
        EXPECT_EQ(mask, mask2) << c.name;
        EXPECT_EQ(coveredCount(mask), c.covered) << c.name;
        const size_t i = size_t(c.y * c.W + c.x);
        EXPECT_EQ(mask[i], c.coverage) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(px[i * 3 + size_t(k)], c.rgb[size_t(k)]) << c.name;
    }
}

// plainPad runs on a single thread and gives the expected bytes once; padOut must then reproduce
// them at each thread count.
TEST(TexMapGrowth, SameBytesOnOneThreadAndOnMany)
{
    // The second height is odd, so its rows cannot be shared out evenly among 3 or 8 threads.
    for (int H : {256, 257})
    {
        const int W = 40;
        std::mt19937 rng{unsigned(H)};
        std::vector<uint8_t> px(size_t(W * H) * 3), mask(size_t(W * H), 0);
        for (size_t i = 0; i < mask.size(); ++i)
        {
            mask[i] = rng() % 60 == 0;
            // Uncovered pixels get random colours too, so a mean that wrongly took one in would
            // show as a different byte.
            for (int k = 0; k < 3; ++k)
                px[i * 3 + size_t(k)] = uint8_t(rng());
        }
        std::vector<uint8_t> want = px, wantMask = mask;
        plainPad(W, H, want, wantMask, 16);
        // The OpenMP thread count outlives this test, so it is put back below. The checks in
        // between are EXPECT, not ASSERT, so a mismatch does not skip that.
        const int saved = omp_get_max_threads();
        for (int threads : {1, 3, 8})
        {
            omp_set_num_threads(threads);
            std::vector<uint8_t> got = px, gotMask = mask;
            texmap::padOut(W, H, got, gotMask, 16);
            EXPECT_EQ(got, want) << H << " rows, " << threads << " threads";
            EXPECT_EQ(gotMask, wantMask) << H << " rows, " << threads << " threads";
        }
        omp_set_num_threads(saved);
    }
}
