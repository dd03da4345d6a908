// Brush noise: the after-effect that raises the brush's noise pattern, read
// at each point's stroke-start position, along the dab normal.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sculpt/stroke.h"
#include "tests/sculpt/stroke_fixtures.h"

using namespace strokefix;

namespace {

NoiseSet fineNoise(float strength)
{
    NoiseSet s;
    s.scale = 0.05f;
    s.strength = strength;
    return s;
}

// Positions after `dabs` dabs at the origin of a fresh 40 x 40 grid.
std::vector<vec3> dabbed(BrushSettings b, int dabs, const std::vector<float>* mask = nullptr)
{
    Grid g(40, 2);
    if (mask)
        g.mesh().mask = *mask;
    Stroke s;
    EXPECT_TRUE(s.beginAt(g.scene, b, vec3(0, 0, 0), 1));
    for (int i = 1; i < dabs; ++i)
    {
        s.normal = vec3(0, 0, 1);
        s.dab(vec3(0, 0, 0), vec3(), 1);
        s.finishStep();
    }
    s.end();
    return g.mesh().positions;
}

BrushSettings standard(bool noiseOn, float strength)
{
    BrushSettings b = brushOf(kBrushStandard, 1, 0.5f);
    b.brushNoiseOn = noiseOn ? 1 : 0;
    b.brushNoise = fineNoise(strength);
    return b;
}

}  // namespace

TEST(BrushNoise, RaisesThePatternAtTheStartPositionsWithoutDrift)
{
    const std::vector<vec3> start = flatGrid(40, 2).positions;
    const std::vector<vec3> plain1 = dabbed(standard(false, 0), 1);
    const std::vector<vec3> noisy1 = dabbed(standard(true, 0.05f), 1);
    const std::vector<vec3> plain2 = dabbed(standard(false, 0), 2);
    const std::vector<vec3> noisy2 = dabbed(standard(true, 0.05f), 2);
    const NoiseSet n = fineNoise(0.05f);
    // The noise move over the brush's own move is the same multiple of the
    // noise value at every point: it scales with the point's weight.
    float ratio = 0;
    int moved = 0;
    for (size_t i = 0; i < start.size(); ++i)
    {
        const float own = plain1[i].z - start[i].z;
        const float extra = noisy1[i].z - plain1[i].z;
        EXPECT_EQ(noisy1[i].x, start[i].x);
        EXPECT_EQ(noisy1[i].y, start[i].y);
        if (own == 0)
        {
            EXPECT_EQ(extra, 0.0f) << "a point of weight 0 gets no noise";
            continue;
        }
        const float v = noiseAt(n, start[i]);
        if (std::fabs(v) < 0.05f)
            continue;
        const float r = extra / (own * v);
        if (moved++ == 0)
            ratio = r;
        ASSERT_NEAR(r, ratio, 1e-3f * std::fabs(ratio)) << i;
        // A second dab over the same points adds the same noise again: the
        // pattern is read where the points started, not where they went
        // (the second dab's weights differ a little with the raised surface;
        // a pattern read at the moved points would be uncorrelated).
        ASSERT_NEAR(noisy2[i].z - plain2[i].z, 2 * extra, 0.1f * std::fabs(extra) + 1e-6f) << i;
    }
    EXPECT_GT(moved, 50);
    EXPECT_GT(std::fabs(ratio), 0.0f);
}

TEST(BrushNoise, AStrokeReadsItsOwnPatternAfterAnotherStroke)
{
    // The values kept between strokes belong to the stroke that read them:
    // a stroke with another pattern over the same points in between leaves
    // the next stroke as it was.
    BrushSettings b = standard(true, 0.05f);
    BrushSettings other = b;
    other.brushNoise.scale = 0.03f;
    const std::vector<vec3> first = dabbed(b, 3);
    EXPECT_NE(dabbed(other, 3), first);
    EXPECT_EQ(dabbed(b, 3), first);
}

TEST(BrushNoise, StrengthZeroAndMaskedPointsGetNone)
{
    EXPECT_EQ(dabbed(standard(true, 0), 2), dabbed(standard(false, 0), 2));

    const size_t count = flatGrid(40, 2).positions.size();
    std::vector<float> mask(count, 0.0f);
    for (size_t i = 0; i < count; i += 2)
        mask[i] = 1;
    const std::vector<vec3> start = flatGrid(40, 2).positions;
    const std::vector<vec3> noisy = dabbed(standard(true, 0.5f), 1, &mask);
    const std::vector<vec3> plain = dabbed(standard(false, 0), 1, &mask);
    int changed = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (mask[i] == 1)
        {
            ASSERT_EQ(noisy[i], start[i]) << i;
        }
        changed += noisy[i] != plain[i];
    }
    EXPECT_GT(changed, 0);
}

TEST(BrushNoise, TheExtraEffectFlag)
{
    struct Case
    {
        const char* name;
        int kind;
        bool noiseOn;
        float gravity;
        bool noiseShows;
    };
    const Case cases[] = {
        {"Standard with noise", kBrushStandard, true, 0, true},
        {"Standard without noise", kBrushStandard, false, 0, false},
        {"Standard, noise and gravity", kBrushStandard, true, 0.5f, true},
        {"Inflate with noise", kBrushInflate, true, 0, true},
        {"Smooth never", kBrushSmooth, true, 0, false},
        {"Mask never", kBrushMask, true, 0, false},
        {"Paint never", kBrushPaint, true, 0, false},
        {"Morph never", kBrushMorph, true, 0, false},
    };
    for (const Case& c : cases)
    {
        BrushSettings with = brushOf(c.kind, 1, 0.5f);
        with.gravitystrength = c.gravity;
        with.brushNoiseOn = c.noiseOn ? 1 : 0;
        with.brushNoise = fineNoise(0.5f);
        BrushSettings without = with;
        without.brushNoiseOn = 0;
        const bool differs = dabbed(with, 1) != dabbed(without, 1);
        EXPECT_EQ(differs, c.noiseShows) << c.name;
    }
}

TEST(BrushNoise, AStrokeOverManyPointsIsTheSameOnOneAndEightThreads)
{
    // Over 8000 points under the brush, so the dabs run on the team; the
    // dabs overlap, so later ones read the noise of points met before. The
    // strong noise folds hundreds of points a step, so the fold tests and
    // the mending run on the team too, and the tree is refitted after them.
    struct Result
    {
        std::vector<vec3> positions, normals, boxes;
        std::vector<uint32_t> pack;
        std::vector<int32_t> slots;
        size_t mostFolded = 0;
    };
    auto stroke = [](int threads) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        Grid g(240, 2);
        BrushSettings b = standard(true, 0.05f);
        b.radius = 1;
        Stroke s;
        Result r;
        EXPECT_TRUE(s.beginAt(g.scene, b, vec3(-0.5f, 0, 0), 1));
        for (int i = 1; i <= 6; ++i)
        {
            s.normal = vec3(0, 0, 1);
            s.dab(vec3(-0.5f + 0.2f * float(i), 0, 0), vec3(0.2f, 0, 0), 1);
            s.finishStep();
            r.mostFolded = std::max(r.mostFolded, s.folded.size());
        }
        EXPECT_GT(s.step->points.size(), 8000u);
        s.end();
        omp_set_num_threads(saved);
        const Mesh& m = g.mesh();
        r.positions = m.positions;
        r.normals = m.normals;
        for (const BVHNode& n : m.bvhNodes)
        {
            r.boxes.push_back(n.lo);
            r.boxes.push_back(n.hi);
        }
        r.pack.assign(m.bvhPack.words.begin(), m.bvhPack.words.end());
        r.slots = g.scene.undoStack.back()->points;
        // The refits leave the tree a whole refit gives.
        Mesh whole = m;
        whole.refitBVH();
        for (size_t n = 0; n < m.bvhNodes.size(); ++n)
        {
            EXPECT_EQ(m.bvhNodes[n].lo, whole.bvhNodes[n].lo) << n;
            EXPECT_EQ(m.bvhNodes[n].hi, whole.bvhNodes[n].hi) << n;
        }
        EXPECT_TRUE(m.bvhPack.words == whole.bvhPack.words);
        // The mending's moves leave the normals a whole recompute gives.
        whole.computeNormals();
        EXPECT_TRUE(m.normals == whole.normals);
        return r;
    };
    const Result one = stroke(1), eight = stroke(8);
    EXPECT_GT(one.mostFolded, 200u);
    EXPECT_EQ(one.positions, eight.positions);
    EXPECT_EQ(one.normals, eight.normals);
    EXPECT_EQ(one.boxes, eight.boxes);
    EXPECT_EQ(one.pack, eight.pack);
    EXPECT_EQ(one.slots, eight.slots);
    EXPECT_NE(one.positions, flatGrid(240, 2).positions);
}
