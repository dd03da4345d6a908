// Surface noise on the active subtool: show, change, take off, bake, undo.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/prim.h"
#include "scene/noise.h"
#include "scene/scene.h"

namespace {

// Checks the noise operations of a Scene against values worked out afresh from a surface
// remembered before any noise was laid. The fixture builds a coloured sphere and keeps copies of
// its points, normals and colours; the tests then show, change, bake or undo noise and compare the
// mesh with those copies. Since the expected points start from the copies and not from the last
// state, noise left over from an earlier step shows up as a mismatch. The copies fit the undivided
// sphere only, so a test that divides has to compare with points it saved itself.
struct SurfaceNoise : ::testing::Test
{
    Scene scene;
    std::vector<vec3> p0, n0, c0;

    void SetUp() override
    {
        Mesh m = prim::sphere(1.0f, 6);
        m.ensureAttributes();
        // The colours repeat with periods 5 and 7, so a colour put back on the wrong point or
        // replaced by one flat colour would be noticed.
        for (size_t i = 0; i < m.colors.size(); ++i)
            m.colors[i] = vec3(0.2f + 0.1f * float(i % 5), 0.5f, 0.8f - 0.05f * float(i % 7));
        scene.reset(std::move(m));
        Mesh& l = mesh();
        // Must come before the copy into n0, which is the direction the tests expect points to be
        // raised along.
        l.computeNormals();
        p0 = l.positions;
        n0 = l.normals;
        c0 = l.colors;
    }
    // Looks up the active level at each call, so after a divide it gives the new level and not the
    // one SetUp filled.
    Mesh& mesh() { return scene.activeTool()->mesh(); }
    NoiseLayer& layer() { return scene.activeTool()->noise; }

    // Positions are p0 raised along n0 by the noise of `s` (mask 0).
    void expectRaised(const NoiseSet& s, float maskScale = 1)
    {
        const Mesh& m = mesh();
        for (size_t i = 0; i < p0.size(); ++i)
        {
            // The noise is sampled at the starting point, not at the raised one. With strength
            // 0.05 and a noise value of 0.5 the point moves 0.025 along its normal.
            const vec3 want = p0[i] + n0[i] * (s.strength * noiseAt(s, p0[i]) * maskScale);
            ASSERT_NEAR(length(m.positions[i] - want), 0, 1e-6f) << i;
        }
    }
    void expectAtStart()
    {
        const Mesh& m = mesh();
        for (size_t i = 0; i < p0.size(); ++i)
            ASSERT_NEAR(length(m.positions[i] - p0[i]), 0, 1e-6f) << i;
        // Colours have to match exactly, while points get a small tolerance because adding and
        // then removing an offset can round.
        EXPECT_EQ(m.colors, c0);
    }
};

// Fields not set here keep their defaults, and the tests count on the default colour blend being
// 0.
NoiseSet bumps(float scale, float strength)
{
    NoiseSet s;
    s.scale = scale;
    s.strength = strength;
    return s;
}

TEST_F(SurfaceNoise, ShowChangeAndDeleteEachOneStep)
{
    // The two differ in scale and in sign of strength, so a leftover of one cannot pass for the
    // other.
    const NoiseSet a = bumps(0.3f, 0.05f), b = bumps(0.1f, -0.08f);
    ASSERT_TRUE(scene.noiseSet(a, true, 0));
    EXPECT_TRUE(scene.noiseShowing());
    EXPECT_EQ(scene.undoStack.back()->label, "Surface Noise");
    expectRaised(a);
    EXPECT_EQ(layer().level, 0);
    EXPECT_TRUE(layer().baseColors.empty());  // blend 0: colours stay
    EXPECT_EQ(mesh().colors, c0);

    // Changing the settings replaces the noise: the old never adds to the new.
    ASSERT_TRUE(scene.noiseSet(b, true, 0));
    EXPECT_EQ(scene.undoStack.size(), 2u);
    EXPECT_EQ(scene.undoStack.back()->label, "Surface Noise");
    expectRaised(b);

    // Delete Noise puts the points back and is undone into showing again.
    ASSERT_TRUE(scene.noiseSet(b, false, 0));
    EXPECT_EQ(scene.undoStack.back()->label, "Surface Noise Off");
    EXPECT_FALSE(scene.noiseShowing());
    expectAtStart();
    ASSERT_TRUE(scene.undo());
    EXPECT_TRUE(scene.noiseShowing());
    expectRaised(b);
    ASSERT_TRUE(scene.redo());
    expectAtStart();

    // Off while nothing shows: no step, the layer just keeps the settings.
    const size_t steps = scene.undoStack.size();
    const NoiseSet c = bumps(0.7f, 0.01f);
    // False means that the surface did not change, not that the settings were refused: the new
    // scale is kept below.
    EXPECT_FALSE(scene.noiseSet(c, false, 0));
    EXPECT_EQ(scene.undoStack.size(), steps);
    EXPECT_EQ(layer().set.scale, 0.7f);
    EXPECT_EQ(layer().level, -1);
    EXPECT_TRUE(layer().offsets.empty());
}

TEST_F(SurfaceNoise, UndoAndRedoExchangePointsAndLayer)
{
    const NoiseSet a = bumps(0.25f, 0.04f);
    ASSERT_TRUE(scene.noiseSet(a, true, 0));
    const std::vector<vec3> shown = mesh().positions;
    ASSERT_TRUE(scene.undo());
    EXPECT_FALSE(scene.noiseShowing());
    EXPECT_FALSE(layer().on);
    EXPECT_EQ(layer().level, -1);
    // Compared exactly, without the tolerance of expectAtStart: undo has to bring back the very
    // same points.
    EXPECT_EQ(mesh().positions, p0);
    ASSERT_TRUE(scene.redo());
    EXPECT_TRUE(scene.noiseShowing());
    EXPECT_EQ(layer().offsets.size(), p0.size());
    EXPECT_EQ(mesh().positions, shown);
    // The redone noise still comes off cleanly.
    ASSERT_TRUE(scene.noiseSet(a, false, 0));
    expectAtStart();
}

TEST_F(SurfaceNoise, ApplyWhileShowingAndWhileNot)
{
    // Not showing: the given settings are laid and baked in one step.
    const NoiseSet a = bumps(0.3f, 0.05f), b = bumps(0.12f, 0.09f);
    ASSERT_TRUE(scene.noiseApply(a, 0));
    EXPECT_EQ(scene.undoStack.size(), 1u);
    EXPECT_EQ(scene.undoStack.back()->label, "Apply Noise To Mesh");
    EXPECT_FALSE(scene.noiseShowing());
    EXPECT_TRUE(layer().offsets.empty());
    expectRaised(a);
    ASSERT_TRUE(scene.undo());
    expectAtStart();

    // Showing: what shows is baked, the settings passed are ignored.
    ASSERT_TRUE(scene.noiseSet(a, true, 0));
    // Passing b, which differs from what shows, makes expectRaised(a) fail if the passed settings
    // were used.
    ASSERT_TRUE(scene.noiseApply(b, 0));
    expectRaised(a);
    EXPECT_FALSE(scene.noiseShowing());
    EXPECT_TRUE(layer().offsets.empty());
    // The level stays recorded after a bake, so a level of 0 or more does not by itself mean that
    // noise is showing.
    EXPECT_EQ(layer().level, 0);
    // Baked noise no longer comes off.
    EXPECT_FALSE(scene.noiseSet(a, false, 0));
    expectRaised(a);
    // Undo of the bake brings the showing noise back.
    ASSERT_TRUE(scene.undo());
    // The offsets have to return with the points, or the noise could not be taken off in the next
    // step.
    EXPECT_TRUE(scene.noiseShowing());
    ASSERT_TRUE(scene.noiseSet(a, false, 0));
    expectAtStart();
}

TEST_F(SurfaceNoise, StaleAfterADivide)
{
    const NoiseSet a = bumps(0.3f, 0.05f);
    ASSERT_TRUE(scene.noiseSet(a, true, 0));
    scene.divide(true);
    ASSERT_EQ(scene.activeTool()->level, 1);
    EXPECT_FALSE(scene.noiseShowing());
    // A copy, because p0 belongs to level 0 and has a different point count.
    const std::vector<vec3> upper = mesh().positions;
    // Nothing is subtracted from the new level; off resets the layer.
    EXPECT_FALSE(scene.noiseSet(a, false, 0));
    EXPECT_EQ(mesh().positions, upper);
    EXPECT_FALSE(layer().on);
    // Fresh noise goes on the current level.
    ASSERT_TRUE(scene.noiseSet(a, true, 0));
    EXPECT_EQ(layer().level, 1);
    EXPECT_EQ(layer().offsets.size(), upper.size());
    EXPECT_TRUE(scene.noiseShowing());
}

TEST_F(SurfaceNoise, MaskedPointsGetNoneAndHalfMaskedHalf)
{
    Mesh& m = mesh();
    for (size_t i = 0; i < m.mask.size(); ++i)
        m.mask[i] = i % 3 == 0 ? 1.0f : i % 3 == 1 ? 0.5f : 0.0f;
    NoiseSet a = bumps(0.3f, 0.05f);
    a.colorblend = 1;
    a.col1 = {0, 1, 0};
    ASSERT_TRUE(scene.noiseSet(a, true, 0));
    for (size_t i = 0; i < p0.size(); ++i)
    {
        // The weight is 1 minus the mask, and it scales both the raise and the colour change.
        const float w = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 0.5f : 1.0f;
        const float v = noiseAt(a, p0[i]);
        EXPECT_NEAR(length(m.positions[i] - (p0[i] + n0[i] * (a.strength * v * w))), 0, 1e-6f);
        // A positive blend pulls towards col1 where the noise is low. For v = -0.5 the share is 1
        // - 0.25 = 0.75, and a half-masked point takes 0.375 of the way.
        const vec3 want = c0[i] + (a.col1 - c0[i]) * ((1 - (0.5f * v + 0.5f)) * w);
        EXPECT_NEAR(length(m.colors[i] - want), 0, 1e-6f);
    }
}

TEST_F(SurfaceNoise, ColourBlendCases)
{
    struct Case
    {
        float blend;
        bool towardsFirst;  // col0 (peaks) or col1 (hollows)
        float amount;       // of t (col0) or 1 - t (col1)
    };
    // The sign of the blend picks the colour and its size the amount, held at 1: 2.5 acts like 1
    // and -4 like -1.
    const Case cases[] = {{0.5f, false, 0.5f}, {2.5f, false, 1}, {-0.5f, true, 0.5f}, {-4, true, 1}, {-1, true, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blend);
        NoiseSet a = bumps(0.3f, 0.05f);
        a.colorblend = c.blend;
        a.col0 = {1, 0, 0};
        a.col1 = {0, 0, 1};
        ASSERT_TRUE(scene.noiseSet(a, true, 0));
        // All cases share one scene, so this also shows that the previous round left the starting
        // colours behind.
        ASSERT_EQ(layer().baseColors, c0);
        const Mesh& m = mesh();
        for (size_t i = 0; i < p0.size(); ++i)
        {
            // Maps noise from -1..1 to 0..1. A noise of 0.6 gives t = 0.8: blend -0.5 then goes
            // 0.4 of the way to col0, blend 0.5 only 0.1 to col1.
            const float t = 0.5f * noiseAt(a, p0[i]) + 0.5f;
            const vec3 want = c.towardsFirst ? c0[i] + (a.col0 - c0[i]) * (t * c.amount)
                                             : c0[i] + (a.col1 - c0[i]) * ((1 - t) * c.amount);
            ASSERT_NEAR(length(m.colors[i] - want), 0, 1e-6f) << i;
        }
        // Taking it off restores the colours exactly.
        ASSERT_TRUE(scene.noiseSet(a, false, 0));
        expectAtStart();
    }
}

TEST_F(SurfaceNoise, ModeZeroOnlyColours)
{
    NoiseSet a = bumps(0.3f, 0.05f);
    a.mode = 0;
    a.colorblend = -1;
    ASSERT_TRUE(scene.noiseSet(a, true, 0));
    // Noise counts as showing even when no point moves, so the colour change can still be taken
    // off.
    EXPECT_TRUE(scene.noiseShowing());
    EXPECT_EQ(mesh().positions, p0);
    EXPECT_NE(mesh().colors, c0);
    for (const vec3& o : layer().offsets)
        ASSERT_EQ(o, vec3());
    ASSERT_TRUE(scene.noiseSet(a, false, 0));
    expectAtStart();
}

TEST_F(SurfaceNoise, SmoothingPasses)
{
    // Reference bump directions after k passes of neighbour averaging.
    auto smoothed = [&](int k) {
        const Mesh& m = mesh();
        // Each pass reads d and writes e, so a point never sees a neighbour already averaged in
        // the same pass. With k = 0 the plain normals come back.
        std::vector<vec3> d = n0, e(d.size());
        for (int pass = 0; pass < k; ++pass)
        {
            for (size_t i = 0; i < d.size(); ++i)
            {
                vec3 s = d[i];
                IdxSpan nb = m.neighbours(int(i));
                for (size_t j = 0; j < nb.size(); ++j)
                    s += d[size_t(nb[j])];
                // Directions that cancel out leave a sum with no usable length; the point then
                // keeps its former direction instead of dividing by almost zero.
                e[i] = length2(s) > 1e-12f ? s / length(s) : d[i];
            }
            d.swap(e);
        }
        return d;
    };
    // The counts equal the smoothing held to 0..1, times 8 and rounded: 0.06 gives 0.48 and no
    // pass, 0.07 gives 0.56 and one.
    const struct
    {
        float smoothing;
        int passes;
    } cases[] = {{-1, 0}, {0.06f, 0}, {0.07f, 1}, {0.5f, 4}, {1, 8}, {3, 8}};
    const NoiseSet a = bumps(0.3f, 0.05f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.smoothing);
        // A fresh copy for each case keeps the scene's own mesh unchanged for the reference in
        // smoothed.
        Mesh m = mesh();
        NoiseLayer l;
        noiseFill(m, l, a, c.smoothing);
        const std::vector<vec3> d = smoothed(c.passes);
        for (size_t i = 0; i < p0.size(); ++i)
            ASSERT_NEAR(length(l.offsets[i] - d[i] * (a.strength * noiseAt(a, p0[i]))), 0, 1e-6f) << i;
    }
    // Different pass counts give different directions on this mesh.
    EXPECT_GT(length(smoothed(1)[5] - n0[5]), 1e-4f);
}

TEST_F(SurfaceNoise, RefusalsChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NoiseSet bad = bumps(0.3f, 0.05f);
    bad.strength = nan;
    NoiseSet badCurve = bumps(0.3f, 0.05f);
    badCurve.curve = {0, nan};
    EXPECT_FALSE(scene.noiseSet(bad, true, 0));
    // Settings that are not finite are refused even when switching off, since that call would
    // otherwise store them in the layer.
    EXPECT_FALSE(scene.noiseSet(badCurve, false, 0));
    EXPECT_FALSE(scene.noiseApply(bad, 0));
    EXPECT_FALSE(scene.noiseSet(bumps(0.3f, 0.05f), true, nan));
    EXPECT_FALSE(scene.noiseApply(bumps(0.3f, 0.05f), std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(scene.undoStack.empty());
    // A refused call must not leave its 0.3 scale in the layer either.
    EXPECT_EQ(layer().set.scale, NoiseSet().scale);
    expectAtStart();

    // Without an active subtool every operation refuses.
    scene.active = 5;
    EXPECT_FALSE(scene.noiseShowing());
    EXPECT_FALSE(scene.noiseSet(bumps(0.3f, 0.05f), true, 0));
    EXPECT_FALSE(scene.noiseApply(bumps(0.3f, 0.05f), 0));
    EXPECT_TRUE(scene.undoStack.empty());
}

}  // namespace
