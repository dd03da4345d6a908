/*
 * Drives sculpt strokes over flat grids and checks where the pointer path lays dabs and how points
 * follow the grab brushes. A stroke starts with begin, which takes a view ray, or beginAt, which
 * takes a point; update or moveTo carries it on, and end closes it. Between steps the cases read
 * the stroke's public state, such as laid, dabAt, cursor and stepEpoch, and the mesh in the grid's
 * scene. Many expected values are worked out by hand from the brush radius, so a changed spacing
 * or clamp shows up as a wrong count or position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

using strokefix::brushOf;
using strokefix::flatGrid;
using strokefix::Grid;


// A dab counter: Pinch with an X mirror keeps every laid copy; intensity 0
// keeps the grid flat so the path's geometry stays exact.
BrushSettings countingBrush(float radius)
{
    BrushSettings b = brushOf(kBrushPinch, radius, 0);
    b.mirror = 1;
    b.symX = 1;
    return b;
}

// A dab goes in together with its X mirror copy, so halving the entries is right just for brushes
// made by countingBrush.
size_t dabsLaid(const Stroke& s) { return s.laid.size() / 2; }

// Starts above the grid and points straight down, so the hit on a flat grid has exactly the given
// x and y.
Ray down(float x, float y) { return {vec3(x, y, 5), vec3(0, 0, -1)}; }

// The strict comparison keeps the lowest index among equally near points, as highestPoint does
// among equally high ones, so the two results can be compared. An empty mesh gives 0, which is no
// valid index there.
int nearestPoint(const Mesh& m, vec3 p)
{
    int best = 0;
    for (size_t i = 0; i < m.positions.size(); ++i)
        if (length2(m.positions[i] - p) < length2(m.positions[size_t(best)] - p))
            best = int(i);
    return best;
}

int highestPoint(const Mesh& m)
{
    int best = 0;
    for (size_t i = 0; i < m.positions.size(); ++i)
        if (m.positions[i].z > m.positions[size_t(best)].z)
            best = int(i);
    return best;
}

}  // namespace

TEST(StrokePath, SpacingCarriesTheRestAndCapsOneStep)
{
    Grid g;
    Stroke s;
    // The default spacing is 0.12 radii, here 0.0024. The moves are multiples of it that stay
    // clear of whole numbers, so rounding cannot add or drop a dab.
    const float r = 0.02f, sigma = 0.12f * r;
    ASSERT_TRUE(s.begin(g.scene, countingBrush(r), down(0.5f, 0), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    const size_t first = dabsLaid(s);  // the start dab
    EXPECT_EQ(first, 1u);

    // Less than the spacing: no dab, dabAt stays; the way carries over.
    s.update(down(0.5f + 0.6f * sigma, 0), 1);
    EXPECT_EQ(dabsLaid(s), first);
    EXPECT_EQ(s.dabAt, vec3(0.5f, 0, 0));
    // The way is measured from the last dab: 1.2 spacings give one dab at 1.0 and leave 0.2.
    // Measured from the last pointer position it would be 0.6 twice, and nothing would be laid.
    s.update(down(0.5f + 1.2f * sigma, 0), 1);
    EXPECT_EQ(dabsLaid(s), first + 1);
    EXPECT_NEAR(s.dabAt.x, 0.5f + sigma, 1e-6f);

    // 250 spacings in one step: 200 dabs; the next step lays the rest.
    s.update(down(0.5f + 251.5f * sigma, 0), 1);
    // From dabAt at 1 spacing to the pointer at 251.5 there are 250 whole spacings. The cap lets
    // 200 through, so dabAt and pathLength stop at 201.
    EXPECT_EQ(dabsLaid(s), first + 201);
    EXPECT_NEAR(s.dabAt.x, 0.5f + 201 * sigma, 1e-5f);
    EXPECT_NEAR(s.pathLength, 201 * sigma, 1e-5f);
    // The pointer has not moved, yet the spacings still open between 201 and 251.5 are laid now:
    // 201 + 50 = 251.
    s.update(down(0.5f + 251.5f * sigma, 0), 1);
    EXPECT_EQ(dabsLaid(s), first + 251);
    s.end();
}

TEST(StrokePath, ShortMoveChangesNoPoint)
{
    Grid g;
    Stroke s;
    BrushSettings b = brushOf(kBrushStandard);
    b.spacing = 1;
    ASSERT_TRUE(s.beginAt(g.scene, b, vec3(0, 0, 0), 1));
    const std::vector<vec3> afterStart = g.mesh().positions;
    s.moveTo(vec3(0.3f, 0, 0), 1);
    EXPECT_EQ(g.mesh().positions, afterStart);
    // Now past one spacing from the start dab. Without this move the check above would also pass
    // for a brush that does nothing at all.
    s.moveTo(vec3(1.3f, 0, 0), 1);
    EXPECT_NE(g.mesh().positions, afterStart);
}

TEST(StrokePath, MissedRayRecordsAndChangesNothing)
{
    struct Case
    {
        int kind, strokeKind;
        Ray miss;
    };
    // Move and Snake Hook meet the ray with a drag plane, so a ray beside the grid could still
    // count for them. Their rows need a ray parallel to that plane or pointing away from it.
    const Case cases[] = {
        {kBrushStandard, kStrokeFreehand, {vec3(0, 0, 5), vec3(0, 0, 1)}},  // away from the grid
        {kBrushStandard, kStrokeFreehand, {vec3(9, 0, 5), vec3(0, 0, -1)}},  // beside it
        {kBrushMove, kStrokeFreehand, {vec3(0, 0, 5), vec3(1, 0, 0)}},  // parallel to the drag plane
        {kBrushSnakeHook, kStrokeFreehand, {vec3(0, 0, 5), vec3(0, 0, 1)}},  // drag plane behind the eye
        {kBrushStandard, kStrokeDragOut, {vec3(0, 0, 5), vec3(0, 0, 1)}},
        {kBrushNudge, kStrokeFreehand, {vec3(9, 0, 5), vec3(0, 0, -1)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind * 10 + c.strokeKind);
        Grid g;
        Stroke s;
        BrushSettings b = brushOf(c.kind, 0.5f);
        b.strokeKind = c.strokeKind;
        ASSERT_TRUE(s.begin(g.scene, b, down(0.2f, 0.1f), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
        // A good step first, so the state compared below is that of a stroke under way and not the
        // one begin left.
        s.update(down(0.6f, 0.1f), 1);
        const std::vector<vec3> before = g.mesh().positions;
        const size_t recorded = s.rec.points.size();
        const vec3 dabAt = s.dabAt, cursor = s.cursor;
        s.update(c.miss, 1);
        EXPECT_EQ(s.rec.points.size(), recorded);
        EXPECT_EQ(g.mesh().positions, before);
        EXPECT_EQ(s.dabAt, dabAt);
        EXPECT_EQ(s.cursor, cursor);
        s.end();
    }
}

TEST(StrokePath, PointsThatAreNotFiniteAreIgnored)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (int kind : {kBrushStandard, kBrushMove, kBrushSnakeHook, kBrushNudge})
    {
        SCOPED_TRACE(kind);
        Grid g;
        Stroke s;
        ASSERT_TRUE(s.beginAt(g.scene, brushOf(kind, 0.5f), vec3(0, 0, 0), 1));
        s.moveTo(vec3(0.3f, 0, 0), 1);
        const std::vector<vec3> before = g.mesh().positions;
        const size_t recorded = s.rec.points.size();
        // Comparisons with NaN are false, so a plain distance check need not stop it, and once in
        // dabAt or cursor it would spread to later dabs. The ray below brings the NaN in through
        // its direction instead.
        s.moveTo(vec3(nan, 0, 0), 1);
        s.moveTo(vec3(0, inf, 0), 1);
        s.update({vec3(0, 0, 5), vec3(nan, 0, -1)}, 1);
        EXPECT_EQ(s.rec.points.size(), recorded);
        EXPECT_EQ(g.mesh().positions, before);
        s.end();
    }
}

TEST(StrokePath, DotsLayOneDabPerStepAtMost)
{
    Grid g;
    Stroke s;
    BrushSettings b = countingBrush(0.2f);
    b.strokeKind = kStrokeDots;
    ASSERT_TRUE(s.begin(g.scene, b, down(0.5f, 0), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    // The move is 0.0054 against a threshold of 0.006 for the radius of 0.2.
    s.update(down(0.5f + 0.03f * 0.2f * 0.9f, 0), 1);  // within 3 % of the radius
    EXPECT_EQ(dabsLaid(s), 1u);
    EXPECT_EQ(s.dabAt, vec3(0.5f, 0, 0));
    s.update(down(1.5f, 0), 1);  // five radii: still one dab, at the pointer
    EXPECT_EQ(dabsLaid(s), 2u);
    EXPECT_NEAR(s.dabAt.x, 1.5f, 1e-6f);
    EXPECT_EQ(s.pathLength, 0.0f);
    s.end();
}

TEST(StrokePath, SprayPlacementSpacingAndFlowClamps)
{
    // Dabs scatter within Spray Placement radii of the path; spacing is
    // max(0.25 r, spacing) / flow with the flow held to 0.1..8.
    struct Case
    {
        float flow, move;
        size_t dabs;
    };
    const float r = 0.1f;
    // At flow 1 the spacing is 0.25 r, as the default of 0.12 r is smaller. Flow 0 is raised to
    // 0.1, which gives 2.5 r: 2.4 r lays nothing, 2.6 r one dab. Flow 50 is lowered to 8, which
    // gives 0.03125 r, and 3.3 / 0.03125 = 105.6 makes 105 dabs.
    const Case cases[] = {
        {1, 0.24f * r, 0}, {1, 0.26f * r, 1},  {0, 2.4f * r, 0},  {0, 2.6f * r, 1},
        {0.1f, 2.6f * r, 1}, {50, 3.3f * r, 105}, {8, 3.3f * r, 105},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flow);
        Grid g;
        Stroke s;
        BrushSettings b = countingBrush(r);
        b.strokeKind = kStrokeSpray;
        b.sprayFlow = c.flow;
        b.sprayPlacement = 0.5f;
        ASSERT_TRUE(s.begin(g.scene, b, down(0.5f, 0), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
        s.update(down(0.5f + c.move, 0), 1);
        ASSERT_EQ(dabsLaid(s), 1 + c.dabs);
        bool scattered = false;
        // Skips the start dab and its copy at 0 and 1, then takes one of each mirrored pair. The
        // path runs along y = 0 and an X mirror leaves y alone, so |y| is the sideways scatter.
        for (size_t i = 2; i < s.laid.size(); i += 2)
        {
            EXPECT_LE(std::fabs(s.laid[i].pos.y), 0.5f * r + 1e-6f);
            scattered = scattered || std::fabs(s.laid[i].pos.y) > 1e-4f;
        }
        EXPECT_EQ(scattered, c.dabs > 0);
        EXPECT_EQ(s.dabRadius, 0.0f);
        EXPECT_EQ(s.dabStrength, 1.0f);
        EXPECT_FALSE(s.dabColorOn);
        s.end();
    }
}

TEST(StrokePath, SprayResultsRepeatAndFlowOutsideTheRangeActsAsItsBound)
{
    // Each call builds its own grid and stroke, so exactly equal colours need the random draws to
    // start alike in every stroke. Draws that carried on from the previous stroke would break the
    // comparison.
    auto run = [](float flow, int strokeKind) {
        Grid g(60, 2);
        Stroke s;
        BrushSettings b = brushOf(kBrushPaint, 0.3f);
        b.strokeKind = strokeKind;
        b.sprayFlow = flow;
        b.sprayColor = 1;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return the colours.
        EXPECT_TRUE(s.beginAt(g.scene, b, vec3(-1, 0, 0), 1));
        for (int i = 1; i <= 6; ++i)
            s.moveTo(vec3(-1 + 0.3f * float(i), 0.05f * float(i), 0), 1);
        s.end();
        return g.mesh().colors;
    };
    EXPECT_EQ(run(0, kStrokeColorSpray), run(0.1f, kStrokeColorSpray));
    EXPECT_EQ(run(20, kStrokeColorSpray), run(8, kStrokeColorSpray));
}

TEST(StrokePath, LazyPullRule)
{
    struct Case
    {
        vec3 a, b;
        float radius, smooth;
        bool moved;
        vec3 out;
    };
    // The pull aims one radius short of b on the line from a: from 0 to 3 with radius 1 that is 2.
    // Smooth 0 goes there at once, smooth 1 goes 0.15 * 2 = 0.3. Smooth is held to 0..1, so -1
    // acts as 0 and 5 as 1. In the last row the points coincide, so there is no direction to pull
    // along and a has to stay put.
    const Case cases[] = {
        {vec3(0, 0, 0), vec3(0.5f, 0, 0), 1, 0, false, vec3(0, 0, 0)},  // within the radius
        {vec3(0, 0, 0), vec3(1, 0, 0), 1, 0, false, vec3(0, 0, 0)},  // on it
        {vec3(0, 0, 0), vec3(3, 0, 0), 1, 0, true, vec3(2, 0, 0)},
        {vec3(0, 0, 0), vec3(3, 0, 0), 1, -1, true, vec3(2, 0, 0)},
        {vec3(0, 0, 0), vec3(3, 0, 0), 1, 1, true, vec3(0.3f, 0, 0)},  // 15 % of the way
        {vec3(0, 0, 0), vec3(3, 0, 0), 1, 5, true, vec3(0.3f, 0, 0)},
        {vec3(0, 0, 0), vec3(0, 2, 0), 0, 0, true, vec3(0, 2, 0)},
        {vec3(1, 1, 1), vec3(1, 1, 1), 0, 0, false, vec3(1, 1, 1)},
    };
    for (const Case& c : cases)
    {
        // lazyPull moves its first argument in place, so it gets a copy.
        vec3 a = c.a;
        EXPECT_EQ(lazyPull(a, c.b, c.radius, c.smooth), c.moved);
        EXPECT_NEAR(length(a - c.out), 0, 1e-6f);
    }
}

TEST(StrokePath, LazyMouseTrailsTheLazyRadius)
{
    Grid g(40, 4);
    Stroke s;
    BrushSettings b = countingBrush(0.5f);
    b.lazyMouse = 1;
    // Counted in brush radii, so it is 0.5 here: a pointer at 0.9 is 0.4 from the start and pulls
    // nothing.
    b.lazyRadius = 1;
    b.lazySmooth = 0;
    ASSERT_TRUE(s.begin(g.scene, b, down(0.5f, 0), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    s.update(down(0.9f, 0), 1);  // within the lazy radius: nothing
    EXPECT_EQ(dabsLaid(s), 1u);
    EXPECT_EQ(s.cursor, vec3(0.5f, 0, 0));
    s.update(down(2.5f, 0), 1);
    EXPECT_NEAR(s.cursor.x, 2.0f, 1e-5f);  // one radius behind the pointer
    // Dabs follow the pulled cursor and not the pointer, so the last one lies less than one
    // spacing, 0.12 * 0.5 = 0.06, behind it.
    EXPECT_LE(s.dabAt.x, 2.0f + 1e-5f);
    EXPECT_GT(s.dabAt.x, 2.0f - 0.12f * 0.5f);
    s.end();

    // Lazy Smooth 1: 15 % of the remaining way per update.
    Stroke t;
    b.lazySmooth = 1;
    ASSERT_TRUE(t.begin(g.scene, b, down(0.5f, 0), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    t.update(down(2.5f, 0), 1);
    EXPECT_NEAR(t.cursor.x, 0.5f + 0.15f * 1.5f, 1e-5f);
    // The pointer rests, yet the cursor goes on. It stands at 0.725 with 1.275 left to 2.0, and 15
    // % of that takes it to 0.91625.
    t.update(down(2.5f, 0), 1);
    EXPECT_NEAR(t.cursor.x, 0.725f + 0.15f * (2.0f - 0.725f), 1e-5f);
    t.end();

    // No effect on Drag Along.
    Stroke d;
    b.strokeKind = kStrokeDragAlong;
    ASSERT_TRUE(d.begin(g.scene, b, down(0.5f, 0), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    d.update(down(0.9f, 0), 1);
    EXPECT_NEAR(d.cursor.x, 0.9f, 1e-6f);
    d.end();
}

TEST(StrokePath, SpeedPressureByPointerSpeed)
{
    struct Case
    {
        float speed, move, factor;  // move in radii
    };
    // A slow move of 0.1 radii gives 1.15 and a fast one of 2 radii gives 0.3. The setting blends
    // between 1 and that factor: 1 + 0.5 * (0.3 - 1) = 0.65. A setting of 3 acts as 1, and 0 turns
    // the effect off.
    const Case cases[] = {
        {1, 0.1f, 1.15f}, {1, 2, 0.3f}, {0.5f, 2, 0.65f}, {3, 0.1f, 1.15f}, {0, 2, 1},
    };
    for (const Case& c : cases)
    {
        Grid g(40, 4);
        Stroke s;
        BrushSettings b = countingBrush(0.5f);
        b.speedpressure = c.speed;
        ASSERT_TRUE(s.begin(g.scene, b, down(0.5f, 0), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
        s.update(down(0.5f + c.move * 0.5f, 0), 1);
        EXPECT_NEAR(s.speedFactor, c.factor, 1e-5f);
        s.end();
    }
}

TEST(StrokePath, DirectionalLaysNothingWhileComingBack)
{
    Grid g(40, 4);
    Stroke s;
    BrushSettings b = countingBrush(0.5f);
    b.directional = 1;
    // In brush radii, so a step is 0.1. The 1.05 out to 1.55 hold ten steps, which with the start
    // dab makes 11; the odd 0.05 keeps the count clear of rounding.
    b.spacing = 0.2f;
    ASSERT_TRUE(s.begin(g.scene, b, down(0.5f, 0), vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    s.update(down(1.55f, 0), 1);
    const size_t out = dabsLaid(s);
    EXPECT_EQ(out, 11u);
    s.update(down(1.0f, 0), 1);  // back toward the start
    EXPECT_EQ(dabsLaid(s), out);
    // dabAt goes back with the pointer although nothing is laid. The next outward move therefore
    // counts from 1.0: 0.75 holds seven steps, the last at 1.7. From the old 1.5 there would be
    // two.
    EXPECT_NEAR(s.dabAt.x, 1.0f, 1e-6f);
    s.update(down(1.75f, 0), 1);  // outward again: from where it turned
    EXPECT_NEAR(s.dabAt.x, 1.7f, 1e-5f);
    EXPECT_EQ(dabsLaid(s), out + 7);
    s.end();
}

TEST(StrokePath, NudgeSubSteps)
{
    // Each sub-step is one dab and one finishing step; a long way is laid
    // in at most 400 longer sub-steps.
    struct Case
    {
        float radius, from, to;
        uint32_t steps;
    };
    // The counts fit sub-steps of 0.2 radii. The first way is 1.01 / 0.02 = 50.5, rounded up to
    // 51. The second would need 5 / 0.01 = 500, so the cap makes it 400 sub-steps of 0.0125.
    const Case cases[] = {{0.1f, -0.5f, 0.51f, 51}, {0.05f, -2.5f, 2.5f, 400}};
    for (const Case& c : cases)
    {
        Grid g(240, 3);
        Stroke s;
        ASSERT_TRUE(s.begin(g.scene, brushOf(kBrushNudge, c.radius), down(c.from, 0.01f), vec3(0, 0, -1), 1,
                            vec3(0, 1, 0)));
        // Read after begin, so the difference below leaves out whatever the start dab added.
        const uint32_t epoch = s.stepEpoch;
        s.update(down(c.to, 0.01f), 1);
        EXPECT_EQ(s.stepEpoch - epoch, c.steps);
        EXPECT_NEAR(s.dabAt.x, c.to, 1e-4f);
        s.end();
        EXPECT_EQ(g.scene.undoStack.size(), 1u);
    }
}

TEST(StrokePath, DragAlongLeavesOneDabAtTheLastPosition)
{
    // Moved along a path, or started where the path ends. The steps are
    // longer than the radius, so each finds its surface point unchanged.
    auto run = [](bool along) {
        Grid g(60, 2);
        Stroke s;
        BrushSettings b = brushOf(kBrushStandard, 0.25f);
        b.strokeKind = kStrokeDragAlong;
        // The path ends at x = -1 + 5 * 0.3 = 0.5 and y = 5 * 0.04 = 0.2, where the other run
        // starts. A step is about 0.303 long against a radius of 0.25.
        EXPECT_TRUE(s.beginAt(g.scene, b, along ? vec3(-1, 0, 0) : vec3(0.5f, 0.2f, 0), 1));
        if (along)
            for (int i = 1; i <= 5; ++i)
                s.moveTo(vec3(-1 + 0.3f * float(i), 0.04f * float(i), 0), 1);
        s.end();
        return g.mesh().positions;
    };
    const std::vector<vec3> a = run(true), b = run(false);
    ASSERT_EQ(a.size(), b.size());
    // The match over the whole mesh shows that each move took the previous dab away in full; a
    // remnant anywhere along the path would fail here.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(length(a[i] - b[i]), 0, 1e-5f) << i;
}

TEST(StrokePath, PointAboveTheSurfaceAndCreaseHeight)
{
    Grid g(60, 2);
    Stroke s;
    BrushSettings b = countingBrush(0.3f);
    b.mirror = 0;
    b.kind = kBrushStandard;
    ASSERT_TRUE(s.beginAt(g.scene, b, vec3(0, 0, 1), 1));
    EXPECT_NEAR(length(s.dabAt - vec3(0, 0, 0)), 0, 1e-6f);
    s.moveTo(vec3(0.5f, 0, 0.7f), 1);
    EXPECT_NEAR(s.dabAt.z, 0, 1e-6f);
    EXPECT_GT(s.dabAt.x, 0.4f);
    s.end();

    // Past the grid's edge: Standard dabs at the nearest surface point;
    // Crease keeps the input's own position across the surface and takes the
    // surface's height along the start normal.
    for (int kind : {kBrushStandard, kBrushCrease})
    {
        Stroke c;
        // The grid ends at x = 2 and the next input lies 0.5 beyond it. Standard comes back to 2.0
        // and Crease keeps 2.5, while both take z = 0 instead of the input's 0.5.
        ASSERT_TRUE(c.beginAt(g.scene, brushOf(kind, 0.3f, 0), vec3(1.8f, 0, 0), 1));
        c.moveTo(vec3(2.5f, 0.1f, 0.5f), 1);
        EXPECT_NEAR(length(c.cursor - vec3(kind == kBrushCrease ? 2.5f : 2.0f, 0.1f, 0)), 0, 1e-5f);
        c.end();
    }
}

TEST(GrabBrushes, MoveFollowsThePointerByIntensity)
{
    struct Case
    {
        float intensity, share;
    };
    // The share is twice the intensity, held to 1: 0.25 gives 0.5, while 0.5 and 1 both give 1.
    for (const Case& c : {Case{0.5f, 1}, Case{1, 1}, Case{0.25f, 0.5f}})
    {
        Grid g;
        Stroke s;
        const int centre = nearestPoint(g.mesh(), vec3(0, 0, 0));
        const std::vector<vec3> start = g.mesh().positions;
        ASSERT_TRUE(s.beginAt(g.scene, brushOf(kBrushMove, 0.8f, c.intensity), vec3(0, 0, 0), 1));
        const vec3 D(0.9f, 0.4f, 0.3f);
        s.moveTo(D * 0.5f, 1);
        s.moveTo(D, 1);  // 0.9 radii past half the way: sub-steps
        EXPECT_NEAR(length(g.mesh().positions[size_t(centre)] - D * c.share), 0, 1e-6f);
        EXPECT_FALSE(s.elasticOn);
        // Points are expected at their start position plus a share of the pointer's whole offset,
        // so a zero offset restores them. Errors piling up from step to step would show here.
        s.moveTo(vec3(0, 0, 0), 1);  // back: every point back where it was
        for (size_t i = 0; i < start.size(); ++i)
            ASSERT_NEAR(length(g.mesh().positions[i] - start[i]), 0, 1e-6f) << i;
        // Away again, so that the stroke ends with a change for undo to take back.
        s.moveTo(D, 1);
        s.end();
        ASSERT_EQ(g.scene.undoStack.size(), 1u);
        EXPECT_EQ(g.scene.undoStack[0]->label, "Move");
        ASSERT_TRUE(g.scene.undo());
        EXPECT_EQ(g.mesh().positions, start);
    }
}

TEST(GrabBrushes, MoveWithMirrorCopies)
{
    Grid g;
    Stroke s;
    BrushSettings b = brushOf(kBrushMove, 0.6f);
    b.mirror = 1;
    b.symX = 1;
    const Mesh& m = g.mesh();
    const int right = nearestPoint(m, vec3(0.5f, 0, 0)), left = nearestPoint(m, vec3(-0.5f, 0, 0));
    const int middle = nearestPoint(m, vec3(0, 0, 0));
    // A copy, because m refers to the live mesh and changes with the stroke.
    const vec3 mid0 = m.positions[size_t(middle)];
    ASSERT_TRUE(s.beginAt(g.scene, b, vec3(0.5f, 0, 0), 1));
    s.moveTo(vec3(0.7f, 0.1f, 0), 1);
    EXPECT_NEAR(length(m.positions[size_t(right)] - vec3(0.7f, 0.1f, 0)), 0, 1e-6f);
    EXPECT_NEAR(length(m.positions[size_t(left)] - vec3(-0.7f, 0.1f, 0)), 0, 1e-6f);
    // Under both copies: the x motions cancel.
    EXPECT_NEAR(m.positions[size_t(middle)].x, mid0.x, 1e-6f);
    // The point is about 0.5 from both copies, inside the radius of 0.6. The mirror flips the x
    // motion but not the y motion, so the y parts do not cancel.
    EXPECT_GT(m.positions[size_t(middle)].y, mid0.y);
    s.end();
}

TEST(GrabBrushes, MoveWithAltFollowsTheStartNormal)
{
    Grid g;
    Stroke s;
    BrushSettings b = brushOf(kBrushMove, 0.8f);
    b.reverse = 1;
    const int centre = nearestPoint(g.mesh(), vec3(0, 0, 0));
    // Seen from the side along -y: the normal (+z) is up the screen.
    ASSERT_TRUE(s.begin(g.scene, b, {vec3(0, 0, 5), vec3(0, 0, -1)}, vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    // begin looked straight down the normal, where the normal has no direction on the screen. A
    // drag plane facing y contains +z, so a move can now go along the normal. It is set after
    // begin, on the running stroke.
    s.dragNormal = vec3(0, 1, 0);
    s.moveTo(vec3(0.4f, 0, 0), 1);  // sideways
    EXPECT_NEAR(length(g.mesh().positions[size_t(centre)]), 0, 1e-6f);
    s.moveTo(vec3(0, 0, 0.3f), 1);  // along the normal's picture
    EXPECT_NEAR(length(g.mesh().positions[size_t(centre)] - vec3(0, 0, 0.3f)), 0, 1e-6f);
    s.end();
}

TEST(GrabBrushes, ElasticityAndItsAutoOffThreshold)
{
    Grid g(100, 2);
    BrushSettings b = brushOf(kBrushMove, 1, 1);
    b.elasticitystrength = 0.5f;
    Stroke probe;
    ASSERT_TRUE(probe.beginAt(g.scene, b, vec3(0, 0, 0), 1));
    const size_t grabbed = probe.grabbed.size();
    ASSERT_GT(grabbed, 1000u);
    probe.end();
    g.scene.undo();
    // The threshold counts thousands of grabbed points. With 2350 points, 2 turns elasticity off
    // and 3 leaves it on; 0 and negative values never turn it off. The check for more than 1000
    // points above keeps below at 1 or more, as 0 would mean no threshold.
    const int below = int(grabbed / 1000), above = below + 1;
    struct Case
    {
        int autoOff;
        bool elastic;
    };
    for (const Case& c : {Case{below, false}, Case{above, true}, Case{0, true}, Case{-3, true}})
    {
        SCOPED_TRACE(c.autoOff);
        Stroke s;
        b.elasticityautooff = c.autoOff;
        ASSERT_TRUE(s.beginAt(g.scene, b, vec3(0, 0, 0), 1));
        s.moveTo(vec3(0.2f, 0, 0.1f), 1);
        EXPECT_EQ(bool(s.elasticOn), c.elastic);
        s.end();
        // Puts the grid back, so the next case grabs the same points and the computed thresholds
        // still fit.
        g.scene.undo();
    }

    // Elastic with strength 0 works with 0.6; the passes spread the pull and
    // the peak stays the pointer's move.
    Stroke e;
    BrushSettings eb = brushOf(kBrushElastic, 1, 1);
    eb.elasticityautooff = 0;
    const int centre = nearestPoint(g.mesh(), vec3(0, 0, 0)), side = nearestPoint(g.mesh(), vec3(0.5f, 0, 0));
    ASSERT_TRUE(e.beginAt(g.scene, eb, vec3(0, 0, 0), 1));
    EXPECT_EQ(e.brush.elasticitystrength, 0.6f);
    e.moveTo(vec3(0, 0, 0.2f), 1);
    EXPECT_TRUE(e.elasticOn);
    const float peak = g.mesh().positions[size_t(centre)].z;
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, 0.2f * 4 + 1e-5f);
    // Read before end and undo, for comparison with a plain Move of the same radius and distance.
    // A point halfway out shows the spreading, which the peak alone would not.
    const float sideLift = g.mesh().positions[size_t(side)].z;
    e.end();
    g.scene.undo();
    Stroke plain;
    ASSERT_TRUE(plain.beginAt(g.scene, brushOf(kBrushMove, 1, 1), vec3(0, 0, 0), 1));
    plain.moveTo(vec3(0, 0, 0.2f), 1);
    EXPECT_NE(g.mesh().positions[size_t(side)].z, sideLift);
    plain.end();
}

TEST(GrabBrushes, SnakeHookSubSteps)
{
    struct Case
    {
        float to;
        uint32_t dabs;
    };
    // The counts fit sub-steps of a quarter radius, 0.03125: 1.25 makes 40, and 0.05 makes 1.6,
    // rounded up to 2.
    for (const Case& c : {Case{1.25f, 40}, Case{0.05f, 2}})  // 10 radii; 0.4 radii
    {
        Grid g(80, 2);
        Stroke s;
        ASSERT_TRUE(s.beginAt(g.scene, brushOf(kBrushSnakeHook, 0.125f), vec3(-0.5f, 0, 0), 1));
        const uint32_t epoch = s.stepEpoch;
        s.moveTo(vec3(-0.5f + c.to, 0, 0), 1);
        EXPECT_EQ(s.stepEpoch - epoch, c.dabs);
        EXPECT_NEAR(length(s.cursor - vec3(-0.5f + c.to, 0, 0)), 0, 1e-5f);
        s.end();
    }
    // A far scripted point: bounded sub-steps, the last dab at the point.
    Grid g(20, 2);
    Stroke s;
    ASSERT_TRUE(s.beginAt(g.scene, brushOf(kBrushSnakeHook, 0.001f), vec3(0, 0, 0), 1));
    const uint32_t epoch = s.stepEpoch;
    // At a quarter radius per sub-step this way would take 4e9 of them. With at most 400, they
    // average 2500 or more in length.
    s.moveTo(vec3(1e6f, 0, 0), 1);
    EXPECT_LE(s.stepEpoch - epoch, 400u);
    // Floats near 1e6 are 0.0625 apart, so the sub-steps may add up to a small error.
    EXPECT_NEAR(s.dabAt.x, 1e6f, 1.0f);
    s.end();
}

TEST(DragOut, SizeAndCentreBySwitches)
{
    // Start at (-1, 0); T1 = +x, T2 = +y for a +z normal with up +y.
    struct Case
    {
        bool square, center;
        vec3 to;
        vec3 centre;
        float radius, turn;
    };
    // Without center the drag spans the shape: 2 along x puts the middle at (0, 0) with radius 1,
    // and a square of side 2 reaches toward +y, hence (0, 1). With center the radius is the whole
    // drag length, 2 or 1.5. The turn is measured from T2, so a drag along +x gives kPi / 2 and
    // one along +y gives 0.
    const Case cases[] = {
        {false, false, vec3(1, 0, 0), vec3(0, 0, 0), 1, 0},  // corner form: aspect 0.1
        {false, true, vec3(1, 0, 0), vec3(-1, 0, 0), 2, 0},  // grows round the start
        {true, false, vec3(1, 0, 0), vec3(0, 1, 0), 1, 0},  // square corner
        {true, true, vec3(1, 0, 0), vec3(-1, 0, 0), 2, kPi / 2},  // turns with the drag
        {true, true, vec3(-1, 1.5f, 0), vec3(-1, 0, 0), 1.5f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.square << c.center << c.to.x);
        Grid g(80, 4);
        Stroke s;
        BrushSettings b = brushOf(kBrushStandard, 1);
        b.strokeKind = kStrokeDragOut;
        b.square = c.square;
        b.center = c.center;
        ASSERT_TRUE(s.beginAt(g.scene, b, vec3(-1, 0, 0), 1));
        const std::vector<vec3> afterStart = g.mesh().positions;
        s.moveTo(vec3(-1 + 0.025f, 0, 0), 1);  // under 3 % of the radius: nothing
        EXPECT_EQ(g.mesh().positions, afterStart);
        s.moveTo(vec3(-0.3f, 0.6f, 0), 1);  // replaced by the next drag
        s.moveTo(c.to, 1);
        EXPECT_NEAR(s.dabRadius, c.radius, 1e-5f);
        EXPECT_NEAR(s.dabTurn, c.turn, 1e-5f);
        // The aspect is back at 1 after the dab, also in the first row, whose dab is laid with
        // 0.1.
        EXPECT_EQ(s.dabAspect, 1.0f);
        const Mesh& m = g.mesh();
        EXPECT_EQ(highestPoint(m), nearestPoint(m, c.centre));
        for (size_t i = 0; i < m.positions.size(); ++i)
        {
            // Measured in the grid plane, since the height of a raised point would otherwise add
            // to its distance from the centre. Beyond a 5 % margin the height must be exactly
            // zero, which also catches remnants of the earlier drag there.
            const vec3 flat(m.positions[i].x, m.positions[i].y, 0);
            if (length(flat - c.centre) > c.radius * 1.05f)
            {
                ASSERT_EQ(m.positions[i].z, 0.0f) << i;
            }
        }
        s.end();
        ASSERT_EQ(g.scene.undoStack.size(), 1u);
    }
}
