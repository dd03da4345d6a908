#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "sculpt/stroke_replay.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

using strokefix::brushOf;
using strokefix::fillToCap;

// A grid scene that can also draw a stroke as a script lays it (recorded as
// the last stroke).
struct Grid : strokefix::Grid
{
    void draw(const StrokeRec& r)
    {
        Stroke s;
        ASSERT_TRUE(s.beginAt(scene, r.settings, r.points[0], 1));
        for (size_t i = 1; i < r.points.size(); ++i)
            s.moveTo(r.points[i], 1);
        s.end();
    }
};

StrokeRec line(int kind, vec3 from, vec3 to, int points = 8, float radius = 0.4f)
{
    StrokeRec r;
    r.settings = brushOf(kind, radius, 0.5f);
    for (int i = 0; i < points; ++i)
    {
        const float t = points > 1 ? float(i) / float(points - 1) : 0.0f;
        r.points.push_back(from + (to - from) * t);
        r.pressures.push_back(1);
    }
    return r;
}

// The mesh a fresh grid gets from laying each record in turn.
std::vector<vec3> laidOnFreshGrid(const std::vector<StrokeRec>& recs)
{
    Grid g;
    for (const StrokeRec& r : recs)
        EXPECT_TRUE(Stroke::lay(g.scene, r));
    return g.mesh().positions;
}

bool near3(vec3 a, vec3 b, float eps = 1e-5f) { return length(a - b) <= eps; }

}  // namespace

TEST(Replay, LaysTheRecordWithItsOwnSettingsAndLeavesTheLastStroke)
{
    Grid g;
    g.scene.recordStrokes = 1;
    StrokeRec r = line(kBrushInflate, vec3(-1, 0, 0), vec3(1, 0.3f, 0));
    r.pressures = {1, 0.5f};  // shorter than the points: the rest count as 1
    ASSERT_TRUE(g.scene.replay(r));
    ASSERT_EQ(g.scene.undoStack.size(), 1u);
    EXPECT_EQ(g.scene.undoStack[0]->label, "Inflate");
    EXPECT_FALSE(g.scene.lastStroke);
    EXPECT_EQ(g.scene.lastStrokeUndo, 0u);
    EXPECT_TRUE(g.scene.recordedStrokes.empty());

    // The same points laid by hand with the record's settings and pressures.
    Grid h;
    Stroke s;
    s.noRecord = 1;
    ASSERT_TRUE(s.beginAt(h.scene, r.settings, r.points[0], 1));
    for (size_t i = 1; i < r.points.size(); ++i)
        s.moveTo(r.points[i], i == 1 ? 0.5f : 1.0f);
    s.end();
    EXPECT_EQ(g.mesh().positions, h.mesh().positions);
}

TEST(Replay, EdgeCases)
{
    // One point: begun and ended at once, the first dab only.
    {
        Grid g, h;
        StrokeRec one = line(kBrushStandard, vec3(0.3f, 0.2f, 0), vec3(), 1);
        one.pressures.clear();  // counts as 1
        ASSERT_TRUE(Stroke::lay(g.scene, one));
        EXPECT_EQ(g.scene.undoStack.size(), 1u);
        Stroke s;
        ASSERT_TRUE(s.beginAt(h.scene, one.settings, one.points[0], 1));
        s.end();
        EXPECT_EQ(g.mesh().positions, h.mesh().positions);
    }
    // Nothing to lay: no points, a start that is not finite, no subtool.
    {
        Grid g;
        const std::vector<vec3> before = g.mesh().positions;
        StrokeRec none;
        EXPECT_FALSE(g.scene.replay(none));
        StrokeRec nan = line(kBrushStandard, vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0), vec3(), 3);
        EXPECT_FALSE(g.scene.replay(nan));
        g.scene.active = 3;
        EXPECT_FALSE(g.scene.replay(line(kBrushStandard, vec3(), vec3(1, 0, 0))));
        g.scene.active = 0;
        g.scene.tools[0]->level = 5;  // no such level
        EXPECT_FALSE(g.scene.replay(line(kBrushStandard, vec3(), vec3(1, 0, 0))));
        g.scene.tools[0]->level = 0;
        EXPECT_TRUE(g.scene.undoStack.empty());
        EXPECT_EQ(g.mesh().positions, before);
    }
}

TEST(Replay, TwiceKeepsTheDrawnStrokeAsTheLast)
{
    Grid g;
    g.draw(line(kBrushStandard, vec3(-1, 0, 0), vec3(1, 0, 0)));
    const auto drawn = g.scene.lastStroke;
    ASSERT_TRUE(drawn);
    const uint64_t drawnSerial = g.scene.lastStrokeUndo;
    ASSERT_NE(drawnSerial, 0u);
    EXPECT_TRUE(g.scene.replay(*drawn));
    EXPECT_TRUE(g.scene.replay(*drawn));
    EXPECT_EQ(g.scene.undoStack.size(), 3u);
    EXPECT_EQ(g.scene.lastStroke, drawn);
    EXPECT_EQ(g.scene.lastStrokeUndo, drawnSerial);
    // The drawn stroke is no longer on top: a transform keeps it.
    EXPECT_TRUE(g.scene.transformLast(strokeMoved(*drawn, vec3(0, 0.5f, 0))));
    EXPECT_EQ(g.scene.undoStack.size(), 4u);
}

TEST(Replay, ReplayAllOffsetsAndCounts)
{
    const StrokeRec a = line(kBrushStandard, vec3(-1, -0.5f, 0), vec3(1, -0.5f, 0));
    const StrokeRec b = line(kBrushInflate, vec3(-1, 0.5f, 0), vec3(1, 0.8f, 0));
    Grid g;
    EXPECT_EQ(g.scene.replayAll(vec3(1, 0, 0)), 0);  // nothing recorded
    g.scene.recordedStrokes = {std::make_shared<StrokeRec>(a), nullptr, std::make_shared<StrokeRec>(b)};
    EXPECT_EQ(g.scene.replayAll(vec3()), 2);
    EXPECT_EQ(g.scene.undoStack.size(), 2u);
    EXPECT_EQ(g.mesh().positions, laidOnFreshGrid({a, b}));
    EXPECT_EQ(g.scene.recordedStrokes.size(), 3u);  // the list is left as it was

    Grid h;
    h.scene.recordedStrokes = {std::make_shared<StrokeRec>(a), std::make_shared<StrokeRec>(b)};
    const vec3 off(0.2f, 0.3f, 0);
    EXPECT_EQ(h.scene.replayAll(off), 2);
    EXPECT_EQ(h.mesh().positions, laidOnFreshGrid({strokeMoved(a, off), strokeMoved(b, off)}));
}

TEST(Replay, RecordUpOrientsTheFirstDab)
{
    // An alpha that is white on its left half only: turning the frame turns
    // the first dab's footprint.
    auto half = std::make_shared<BrushImage>();
    half->name = "half";
    half->width = half->height = 16;
    half->grey.assign(256, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            half->grey[size_t(y * 16 + x)] = 1;
    StrokeRec r = line(kBrushStandard, vec3(0, 0, 0), vec3(), 1, 0.8f);
    r.settings.alpha = half;
    Grid g, h;
    ASSERT_TRUE(Stroke::lay(g.scene, r));
    r.up = vec3(1, 0, 0);
    ASSERT_TRUE(Stroke::lay(h.scene, r));
    EXPECT_NE(g.mesh().positions, h.mesh().positions);
    // Up (1, 0, 0) is up (0, 1, 0) turned by -90 degrees about z: the point
    // at (x, y) of the first footprint is found at (y, -x) in the second.
    const Mesh& a = g.mesh();
    const Mesh& b = h.mesh();
    for (size_t i = 0; i < a.positions.size(); ++i)
    {
        const vec3 p = a.positions[i];
        if (p.z == 0)
            continue;
        bool found = false;
        for (size_t k = 0; k < b.positions.size() && !found; ++k)
            found = std::fabs(b.positions[k].x - p.y) < 1e-4f && std::fabs(b.positions[k].y + p.x) < 1e-4f &&
                    std::fabs(b.positions[k].z - p.z) < 1e-4f;
        EXPECT_TRUE(found) << i;
    }
}

TEST(TransformLast, ReplacesTheStrokeWhileItIsOnTop)
{
    const StrokeRec orig = line(kBrushStandard, vec3(-1, 0, 0), vec3(1, 0, 0));
    Grid g;
    g.draw(orig);
    const StrokeRec drawn = *g.scene.lastStroke;
    const uint64_t first = g.scene.topSerial();
    ASSERT_EQ(g.scene.lastStrokeUndo, first);
    // Repeated calls with transforms of one copy keep replacing one stroke.
    for (float dy : {0.2f, 0.4f, 0.6f})
    {
        const StrokeRec moved = strokeMoved(drawn, vec3(0, dy, 0));
        EXPECT_TRUE(g.scene.transformLast(moved));
        EXPECT_EQ(g.scene.undoStack.size(), 1u) << dy;
        EXPECT_NE(g.scene.topSerial(), first);
        EXPECT_EQ(g.scene.lastStrokeUndo, g.scene.topSerial());
        EXPECT_EQ(g.scene.lastStroke->points, moved.points);
        EXPECT_EQ(g.mesh().positions, laidOnFreshGrid({moved})) << dy;
    }
    // The last stroke itself as the argument.
    EXPECT_TRUE(g.scene.transformLast(*g.scene.lastStroke));
    EXPECT_EQ(g.scene.undoStack.size(), 1u);
}

TEST(TransformLast, KeepsTheStrokeOnceAnotherStepCoversIt)
{
    // As far from the cap as at it: at the cap the stack's size stays put
    // while its top changes.
    for (bool atCap : {false, true})
    {
        Grid g;
        if (atCap)
            fillToCap(g.scene);
        g.draw(line(kBrushStandard, vec3(-1, 0, 0), vec3(1, 0, 0)));
        const StrokeRec drawn = *g.scene.lastStroke;
        const size_t size = g.scene.undoStack.size();
        // Replacing right after the stroke works at the cap too.
        EXPECT_TRUE(g.scene.transformLast(strokeMoved(drawn, vec3(0, 0.3f, 0))));
        EXPECT_EQ(g.scene.undoStack.size(), size) << atCap;
        EXPECT_EQ(g.labelled("Standard"), 1u) << atCap;

        g.scene.snapshotTool("Unrelated");
        const uint64_t unrelated = g.scene.topSerial();
        EXPECT_TRUE(g.scene.transformLast(strokeMoved(drawn, vec3(0, 0.6f, 0))));
        EXPECT_EQ(g.labelled("Standard"), 2u) << atCap;
        EXPECT_EQ(g.labelled("Unrelated"), 1u) << atCap;
        ASSERT_GE(g.scene.undoStack.size(), 2u);
        EXPECT_EQ(g.scene.undoStack[g.scene.undoStack.size() - 2]->serial, unrelated) << atCap;
        // The second transformed stroke is on top again and gets replaced.
        EXPECT_TRUE(g.scene.transformLast(strokeMoved(drawn, vec3(0, 0.9f, 0))));
        EXPECT_EQ(g.labelled("Standard"), 2u) << atCap;
        EXPECT_EQ(g.scene.undoStack[g.scene.undoStack.size() - 2]->serial, unrelated) << atCap;
    }
}

TEST(TransformLast, ALayThatPushesNothingLeavesNothingToReplace)
{
    Grid g;
    g.draw(line(kBrushStandard, vec3(-1, 0, 0), vec3(1, 0, 0)));
    // A Snake Hook record of one point changes nothing.
    EXPECT_TRUE(g.scene.transformLast(line(kBrushSnakeHook, vec3(), vec3(), 1)));
    EXPECT_TRUE(g.scene.undoStack.empty());
    EXPECT_EQ(g.scene.lastStrokeUndo, 0u);
    EXPECT_EQ(g.scene.lastStroke->settings.kind, kBrushSnakeHook);
}

TEST(StrokeTransforms, MoveScaleAndTurn)
{
    StrokeRec r;
    r.settings.radius = 0.25f;
    r.points = {vec3(1, 1, 0), vec3(2, 1, 0), vec3(1, 3, 0)};
    r.pressures = {1, 0.5f, 0.25f};
    r.up = vec3(0, 1, 0);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    auto same = [](const StrokeRec& a, const StrokeRec& b) {
        return a.points == b.points && a.pressures == b.pressures && a.up == b.up &&
               a.settings.radius == b.settings.radius;
    };

    const StrokeRec m = strokeMoved(r, vec3(0.5f, 0, -1));
    EXPECT_EQ(m.points[2], vec3(1.5f, 3, -1));
    EXPECT_EQ(m.pressures, r.pressures);
    EXPECT_EQ(m.up, r.up);
    EXPECT_TRUE(same(strokeMoved(r, vec3(nan, 0, 0)), r));
    EXPECT_TRUE(same(strokeMoved(r, vec3(0, inf, 0)), r));

    // Scale: limited to [0.05, 20] about the first point, radius with it.
    struct ScaleCase
    {
        float factor, applied;
    };
    for (ScaleCase c : {ScaleCase{2, 2}, ScaleCase{0.01f, 0.05f}, ScaleCase{50, 20}, ScaleCase{0.5f, 0.5f}})
    {
        const StrokeRec s = strokeScaled(r, c.factor);
        EXPECT_EQ(s.points[0], r.points[0]) << c.factor;
        EXPECT_TRUE(near3(s.points[1], vec3(1 + c.applied, 1, 0))) << c.factor;
        EXPECT_TRUE(near3(s.points[2], vec3(1, 1 + 2 * c.applied, 0))) << c.factor;
        EXPECT_FLOAT_EQ(s.settings.radius, 0.25f * c.applied) << c.factor;
        EXPECT_EQ(s.pressures, r.pressures);
        EXPECT_EQ(s.up, r.up);
    }
    EXPECT_FLOAT_EQ(strokeScaled(r, 2).settings.radius, 0.5f);
    EXPECT_TRUE(same(strokeScaled(r, nan), r));
    EXPECT_TRUE(same(strokeScaled(r, inf), r));
    EXPECT_TRUE(strokeScaled(StrokeRec(), 2).points.empty());

    // Turn: right-handed about the axis through the first point; up turns.
    const StrokeRec t = strokeTurned(r, vec3(0, 0, 2), kPi / 2);
    EXPECT_EQ(t.points[0], r.points[0]);
    EXPECT_TRUE(near3(t.points[1], vec3(1, 2, 0)));  // +x turns to +y
    EXPECT_TRUE(near3(t.points[2], vec3(-1, 1, 0)));  // +y turns to -x
    EXPECT_TRUE(near3(t.up, vec3(-1, 0, 0)));
    EXPECT_EQ(t.settings.radius, r.settings.radius);
    EXPECT_EQ(t.pressures, r.pressures);
    const StrokeRec full = strokeTurned(r, vec3(1, 2, 3), 2 * kPi);
    for (size_t i = 0; i < r.points.size(); ++i)
        EXPECT_TRUE(near3(full.points[i], r.points[i])) << i;
    EXPECT_TRUE(near3(full.up, r.up));
    // A huge axis is still a direction.
    EXPECT_TRUE(near3(strokeTurned(r, vec3(0, 0, 1e30f), kPi / 2).points[1], vec3(1, 2, 0)));
    for (vec3 axis : {vec3(), vec3(1e-7f, 0, 0), vec3(nan, 0, 1), vec3(0, inf, 0)})
        EXPECT_TRUE(same(strokeTurned(r, axis, 1), r)) << axis.x << " " << axis.y;
    EXPECT_TRUE(same(strokeTurned(r, vec3(0, 0, 1), nan), r));
    EXPECT_TRUE(same(strokeTurned(r, vec3(0, 0, 1), inf), r));
}

TEST(Replay, MorphStrokeAimsThroughTheTargetSurface)
{
    // The target is the grid tilted (z = 0.5 x), so its normal leans toward
    // -x: a point above the flat surface reaches it along that normal, half
    // its height to +x of the point straight below.
    auto run = [](vec3 end) {
        Grid g;
        SubTool& t = *g.scene.tools[0];
        t.morphLevel = t.level;
        t.morphTarget = t.mesh().positions;
        for (vec3& q : t.morphTarget)
            q.z = 0.5f * q.x;
        StrokeRec r;
        r.settings = brushOf(kBrushMorph, 0.4f, 1);
        r.settings.backface = 0;
        r.points = {vec3(-0.6f, 0, 0), end};
        EXPECT_TRUE(Stroke::lay(g.scene, r));
        return g.mesh().positions;
    };
    const std::vector<vec3> above = run(vec3(0.2f, 0, 0.4f));
    const std::vector<vec3> along = run(vec3(0.4f, 0, 0));  // where the target normal lands
    const std::vector<vec3> below = run(vec3(0.2f, 0, 0));  // the nearest surface point
    float toAlong = 0, toBelow = 0;
    for (size_t i = 0; i < above.size(); ++i)
    {
        toAlong = std::max(toAlong, length(above[i] - along[i]));
        toBelow = std::max(toBelow, length(above[i] - below[i]));
    }
    EXPECT_LT(toAlong, 1e-4f);
    EXPECT_GT(toBelow, 1e-2f);
}
