// Masks computed from the model, the cavity measures and the mask adjustment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/prim.h"
#include "scene/masks.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// n x n grid with bumps z = 0.3 sin(x) sin(y) (crests and hollows), built.
Mesh bumpyGrid(int n)
{
    Mesh m = testmesh::grid(n);
    for (vec3& p : m.positions)
        p.z = 0.3f * std::sin(p.x * 1.3f) * std::sin(p.y * 1.3f);
    m.topologyChanged();
    return m;
}

Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

std::vector<float>& maskOf(Scene& s) { return s.activeTool()->mesh().mask; }

int maskedPoints(const Scene& s)
{
    int n = 0;
    for (float v : s.activeTool()->mesh().mask)
        n += v > 0.001f;
    return n;
}

TEST(CavityMeasures, HollowsCoincidentPointsAndTheWideRing)
{
    // A flat grid: 0 everywhere, hollow positive, crest negative.
    Mesh g = built(testmesh::grid(4));
    EXPECT_EQ(cavityAt(g, 12), 0.0f);
    g.positions[12].z = -0.5f;  // a dent, normals kept at +z
    EXPECT_GT(cavityAt(g, 12), 0);
    g.positions[12].z = 0.5f;
    EXPECT_LT(cavityAt(g, 12), 0);
    // Neighbours on the point itself: 0, not a division by zero.
    Mesh same = built(testmesh::grid(1));
    for (vec3& p : same.positions)
        p = vec3(1, 1, 1);
    EXPECT_EQ(cavityAt(same, 0), 0.0f);
    EXPECT_EQ(cavityWide(same, 0), 0.0f);

    // Wide ring of the centre of a 4 x 4 grid with the diagonal point 6
    // raised by 1: 16 points, point 6 reached twice (through 7 and 11).
    Mesh w = built(testmesh::grid(4));
    w.positions[6].z = 1;
    const float sum = 12 + 6 * std::sqrt(2.0f) + 2 * std::sqrt(3.0f);
    EXPECT_NEAR(cavityWide(w, 12), 2 / sum, 1e-6f);
    // A point without neighbours.
    Mesh lone;
    lone.addVertex(vec3());
    lone.topologyChanged();
    EXPECT_EQ(cavityAt(lone, 0), 0.0f);
    EXPECT_EQ(cavityWide(lone, 0), 0.0f);
}

TEST(DerivedMasks, ColourTable)
{
    struct Case
    {
        vec3 colour;
        float intensity, hue, saturation;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0.299f, 0, 1},
        {{0, 1, 0}, 0.587f, 1.0f / 3, 1},
        {{0, 0, 1}, 0.114f, 2.0f / 3, 1},
        {{1, 0, 1}, 0.413f, 5.0f / 6, 1},
        {{1, 0.5f, 0.5f}, 0.6495f, 0, 0.5f},
        {{0.5f, 0.5f, 0.5f}, 0.5f, 0, 0},
        {{1, 1, 1}, 1, 0, 0},
        {{0, 0, 0}, 0, 0, 0},
    };
    Scene s;
    Mesh m = built(testmesh::grid(3));  // 16 points
    for (size_t i = 0; i < std::size(cases); ++i)
        m.colors[i] = cases[i].colour;
    s.reset(m);
    const char* labels[] = {"Mask By Intensity", "Mask By Hue", "Mask By Saturation"};
    for (int kind = 0; kind < 3; ++kind)
    {
        s.maskByColor(kind);
        EXPECT_EQ(s.undoStack.back()->label, labels[kind]);
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            const float want = kind == 0 ? cases[i].intensity : kind == 1 ? cases[i].hue : cases[i].saturation;
            EXPECT_NEAR(maskOf(s)[i], want, 1e-5f) << "kind " << kind << " case " << i;
        }
    }
    EXPECT_EQ(s.undoStack.size(), 3u);
}

TEST(DerivedMasks, CavityFlatCrestsBlurAndProfile)
{
    Scene s;
    s.reset(built(testmesh::grid(6)));
    EXPECT_EQ(s.maskByCavity(1, 0), 0);
    EXPECT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Mask By Cavity");

    s.reset(bumpyGrid(12));
    const Mesh& m = s.activeTool()->mesh();
    // (x, y) = (1, 1) is near a crest of the bumps, (1, 4) near a hollow.
    const size_t crest = 1 * 13 + 1, hollow = 4 * 13 + 1;
    ASSERT_LT(cavityAt(m, int(crest)), 0);
    ASSERT_GT(cavityAt(m, int(hollow)), 0);
    s.maskByCavity(1, 0);
    EXPECT_GT(maskOf(s)[hollow], 0);
    EXPECT_EQ(maskOf(s)[crest], 0);
    s.maskByCavity(-1, 0);
    EXPECT_GT(maskOf(s)[crest], 0);
    EXPECT_EQ(maskOf(s)[hollow], 0);

    // Blur is limited to 0..20; a one-value profile is ignored, six zeros
    // make every value 0.
    s.maskByCavity(1, 25);
    const std::vector<float> at25 = maskOf(s);
    s.maskByCavity(1, 20);
    EXPECT_EQ(maskOf(s), at25);
    s.maskByCavity(1, 19);
    EXPECT_NE(maskOf(s), at25);
    s.maskByCavity(1, -4);
    const std::vector<float> plain = maskOf(s);
    s.maskByCavity(1, 0, {0.3f});
    EXPECT_EQ(maskOf(s), plain);
    EXPECT_EQ(s.maskByCavity(1, 0, {0, 0, 0, 0, 0, 0}), 0);

    // Non-finite arguments refuse before the step.
    const size_t steps = s.undoStack.size();
    EXPECT_EQ(s.maskByCavity(NAN, 0), 0);
    EXPECT_EQ(s.maskByCavity(1, 0, {0, NAN}), 0);
    EXPECT_EQ(s.maskBySmoothness(INFINITY, 0), 0);
    EXPECT_EQ(s.maskPeaksValleys(0.2f, NAN), 0);
    EXPECT_EQ(s.maskByAO(1, NAN, 0.6f), 0);
    EXPECT_EQ(s.maskAdjust(1, {INFINITY, 0}), 0);
    EXPECT_EQ(s.undoStack.size(), steps);
}

TEST(DerivedMasks, SmoothnessMarksFlatGroundNotDetail)
{
    Scene s;
    Mesh g = testmesh::grid(10);
    g.positions[5 * 11 + 5].z = 0.8f;  // one spike in the middle
    s.reset(built(g));
    s.maskBySmoothness(0.3f, 0);
    EXPECT_GT(maskOf(s)[0], 0.9f);       // the flat corner
    EXPECT_LT(maskOf(s)[5 * 11 + 5], 0.5f);  // the spike
    EXPECT_EQ(s.undoStack.back()->label, "Mask By Smoothness");
}

TEST(DerivedMasks, PeaksAndValleys)
{
    Scene s;
    s.reset(bumpyGrid(20));
    const int n = int(s.activeTool()->mesh().vertexCount());
    // Coverage limited to 0.01..0.95, no blur at range 0.
    s.maskPeaksValleys(0, 0.3f);
    EXPECT_NEAR(maskedPoints(s), 0.3 * n, 0.03 * n);
    // Exactly the points at or above the k-th smallest |cavity|.
    {
        const Mesh& m = s.activeTool()->mesh();
        std::vector<float> a;
        for (int i = 0; i < n; ++i)
            a.push_back(std::fabs(cavityAt(m, i)));
        std::vector<float> sorted = a;
        std::sort(sorted.begin(), sorted.end());
        const float t = sorted[size_t(0.7f * float(n - 1))];
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(maskOf(s)[size_t(i)], a[size_t(i)] >= t ? 1.0f : 0.0f) << i;
    }
    s.maskPeaksValleys(0, 0);
    const std::vector<float> low = maskOf(s);
    s.maskPeaksValleys(0, 0.01f);
    EXPECT_EQ(maskOf(s), low);
    s.maskPeaksValleys(0, 1);
    const std::vector<float> high = maskOf(s);
    s.maskPeaksValleys(0, 0.95f);
    EXPECT_EQ(maskOf(s), high);
    // Blur passes: integer part of range x 8 + 0.5, limited to 12.
    s.maskPeaksValleys(1, 0.2f);
    const std::vector<float> eight = maskOf(s);
    s.maskPeaksValleys(1.06f, 0.2f);  // 8.98: still 8
    EXPECT_EQ(maskOf(s), eight);
    s.maskPeaksValleys(1.07f, 0.2f);  // 9.06: 9
    EXPECT_NE(maskOf(s), eight);
    s.maskPeaksValleys(2, 0.2f);
    const std::vector<float> twelve = maskOf(s);
    s.maskPeaksValleys(40, 0.2f);
    EXPECT_EQ(maskOf(s), twelve);

    // A flat level masks nothing; a level without points records its step.
    s.reset(built(testmesh::grid(5)));
    EXPECT_EQ(s.maskPeaksValleys(0.2f, 0.15f), 0);
    EXPECT_EQ(s.undoStack.size(), 1u);
    s.reset(Mesh());
    EXPECT_EQ(s.maskPeaksValleys(0.2f, 0.15f), 0);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Mask Peaks And Valleys");
}

TEST(DerivedMasks, Features)
{
    Scene s;
    // A closed mesh with one polygroup: nothing.
    s.reset(prim::cube(1, 3));
    EXPECT_EQ(s.maskByFeatures(true, true), 0);
    EXPECT_EQ(s.undoStack.back()->label, "Mask By Features");

    // An open 4 x 4 grid: exactly the 16 border points.
    Mesh g = built(testmesh::grid(4));
    for (size_t f = 0; f < g.faceCount(); ++f)
        g.groups[f] = (f % 4) < 2 ? 1 : (2 | kHiddenBit);  // left two columns, right two (hidden)
    s.reset(g);
    EXPECT_EQ(s.maskByFeatures(true, false), 16);
    for (int i = 0; i < 25; ++i)
    {
        const int x = i % 5, y = i / 5;
        const bool border = x == 0 || y == 0 || x == 4 || y == 4;
        EXPECT_EQ(maskOf(s)[size_t(i)], border ? 1.0f : 0.0f) << i;
    }
    // Groups only: the column x = 2 between the groups (the hidden bit aside).
    EXPECT_EQ(s.maskByFeatures(false, true), 5);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(maskOf(s)[size_t(i)], i % 5 == 2 ? 1.0f : 0.0f) << i;
    // Blend 0: the mask stays, the step is still recorded.
    s.maskBlend = 0;
    const size_t steps = s.undoStack.size();
    EXPECT_EQ(s.maskByFeatures(true, false), 5);
    EXPECT_EQ(s.undoStack.size(), steps + 1);
}

TEST(DerivedMasks, AdjustStartsFromTheMaskBeforeTheLastAdjustment)
{
    Scene s;
    s.reset(built(testmesh::grid(8)));
    std::vector<float>& mask = maskOf(s);
    mask[40] = 1;
    const std::vector<float> painted = mask;
    EXPECT_GT(s.maskAdjust(2, {}), 1);
    const std::vector<float> once = mask;
    s.maskAdjust(2, {});
    EXPECT_EQ(mask, once);  // not a blur of 4
    EXPECT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.undoStack.back()->label, "Mask Adjust");

    // Painting between presses: the next press starts from the painted mask.
    mask[0] = 1;
    s.maskAdjust(0, {});
    EXPECT_EQ(mask[0], 1.0f);
    EXPECT_EQ(mask[40], once[40]);

    // Undo restores a mask that differs from the last result: a new base.
    s.maskAdjust(1, {1, 1});
    s.undo();
    s.maskAdjust(0, {0, 0});
    for (float v : mask)
        EXPECT_EQ(v, 0.0f);

    // Blur 100 acts as 40.
    mask = painted;
    s.maskAdjust(100, {});
    const std::vector<float> hundred = mask;
    mask = painted;
    s.maskAdjust(40, {});
    EXPECT_EQ(mask, hundred);
    mask = painted;
    s.maskAdjust(39, {});
    EXPECT_NE(mask, hundred);

    // Strength and blend do not apply.
    s.maskStrength = 0;
    s.maskBlend = 0;
    mask = painted;
    EXPECT_EQ(s.maskAdjust(0, {}), 1);
    EXPECT_EQ(mask, painted);

    // The base is forgotten with its subtool.
    EXPECT_NE(s.maskAdjustTool, nullptr);
    s.reset(built(testmesh::grid(2)));
    EXPECT_EQ(s.maskAdjustTool, nullptr);
}

TEST(DerivedMasks, AmbientOcclusion)
{
    Scene s;
    s.reset(prim::sphere(1, 10));
    for (float intensity : {1.0f, 4.0f})
        for (float aperture : {0.0f, 0.6f, 1.0f})
            EXPECT_EQ(s.maskByAO(intensity, 1, aperture), 0);
    EXPECT_EQ(s.undoStack.back()->label, "Mask Ambient Occlusion");

    // A small box standing on a large one: points of the large top near it
    // are shut in.
    Mesh big = prim::cube(1, 8), small = prim::cube(0.25f, 2);
    Mesh both = big;
    const int base = int(both.vertexCount());
    for (vec3 p : small.positions)
        both.addVertex(p + vec3(0, 1.25f, 0));
    for (const Face& f : small.faces)
        both.addFace(f[0] + base, f[1] + base, f[2] + base, f[3] < 0 ? -1 : f[3] + base, 0);
    both.topologyChanged();
    s.reset(both);
    const Mesh& m = s.activeTool()->mesh();
    EXPECT_GT(s.maskByAO(1, 0.3f, 0.6f), 0);
    float nearBox = 0, far = 0;
    for (size_t i = 0; i < size_t(base); ++i)
    {
        const vec3 p = m.positions[i];
        if (std::fabs(p.y - 1) > 1e-4f)
            continue;
        const float d = std::max(std::fabs(p.x), std::fabs(p.z));
        if (d > 0.3f && d < 0.6f)
            nearBox = std::max(nearBox, maskOf(s)[i]);
        if (d > 0.99f)
            far = std::max(far, maskOf(s)[i]);
    }
    EXPECT_GT(nearBox, 0.05f);
    EXPECT_EQ(far, 0.0f);
    s.maskByAO(4, 1, 1);
    for (float v : maskOf(s))
        EXPECT_LE(v, 1.0f);
    EXPECT_EQ(s.maskByAO(0, 0.3f, 0.6f), 0);
}

}  // namespace
