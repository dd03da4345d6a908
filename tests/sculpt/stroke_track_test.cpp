// Stroke tracks (the track modes of a Freehand stroke) and the Ring and
// Grid drag patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

using strokefix::brushOf;
using strokefix::scratchScene;
using strokefix::flatGrid;
using strokefix::nearestPoint;

constexpr int kPlane = 1, kLine = 2, kSpline = 3, kPath = 4;


// A flat 80 x 80 grid over [-2, 2]^2 (spacing 0.05) in the scratch scene.
Mesh& flatScene()
{
    scratchScene().reset(flatGrid(80, 2));
    return scratchScene().tools[0]->mesh();
}

BrushSettings trackBrush(int mode, float radius = 0.2f, float intensity = 0.5f)
{
    BrushSettings b = brushOf(kBrushStandard, radius, intensity);
    b.trackMode = mode;
    return b;
}

// Drags the pointer along y = 0 from x = a to x = b in steps of 0.05.
void dragAlongX(Stroke& s, float a, float b)
{
    const int n = int(std::lround(std::fabs(b - a) / 0.05f));
    for (int i = 1; i <= n; ++i)
        s.moveTo(vec3(a + (b - a) * float(i) / float(n), 0, 0), 1);
}

float heightAt(const Mesh& m, vec3 p) { return m.positions[size_t(nearestPoint(m, p))].z; }

// Distance in the grid's plane (the start dab lifts the surface a little).
float flatDistance(vec3 a, vec3 b) { return length(vec3(a.x - b.x, a.y - b.y, 0)); }

}  // namespace

TEST(StrokeTrack, LaidOutThenRunFromTheFarEndWhenTurningBack)
{
    Mesh& m = flatScene();
    Stroke s;
    ASSERT_TRUE(s.beginAt(scratchScene(), trackBrush(kLine), vec3(-1, 0, 0), 1));
    const std::vector<vec3> started = m.positions;  // the start dab

    // Laying brushes nothing.
    dragAlongX(s, -1, 0);
    EXPECT_EQ(s.trackDone, 0);
    EXPECT_EQ(s.trackInput.size(), 21u);
    EXPECT_NEAR(s.trackReach, 1, 1e-5f);
    EXPECT_EQ(s.track.size(), s.trackInput.size());
    EXPECT_EQ(m.positions, started);

    // Back by 0.4 radius: still laying.
    s.moveTo(vec3(-0.08f, 0, 0), 1);
    EXPECT_EQ(s.trackDone, 0);
    EXPECT_EQ(m.positions, started);

    // Back by 0.6 radius: built from the far end, run up to the pointer.
    s.moveTo(vec3(-0.12f, 0, 0), 1);
    ASSERT_EQ(s.trackDone, 1);
    // Samples every 0.2 x 0.12 from x = 0 back to -1, plus the start point.
    ASSERT_EQ(s.track.size(), 43u);
    EXPECT_NEAR(flatDistance(s.track.front(), vec3(0, 0, 0)), 0, 1e-5f);
    EXPECT_NEAR(flatDistance(s.track.back(), vec3(-1, 0, 0)), 0, 1e-3f);  // on the start dab
    EXPECT_NEAR(flatDistance(s.track[1], vec3(-0.024f, 0, 0)), 0, 1e-5f);
    EXPECT_EQ(s.trackIndex, 6);  // sample 5 lies at the pointer
    EXPECT_NEAR(length(s.cursor - s.track[5]), 0, 1e-6f);
    EXPECT_GT(heightAt(m, vec3(0, 0, 0)), 1e-3f);
    EXPECT_EQ(heightAt(m, vec3(-0.5f, 0, 0)), 0.0f);

    // On to the start: the rest of the track.
    dragAlongX(s, -0.15f, -1);
    EXPECT_EQ(size_t(s.trackIndex), s.track.size());
    EXPECT_GT(heightAt(m, vec3(-0.5f, 0, 0)), 1e-3f);
    s.end();
    ASSERT_EQ(scratchScene().undoStack.size(), 1u);
    ASSERT_TRUE(scratchScene().undo());
    EXPECT_EQ(heightAt(m, vec3(-0.5f, 0, 0)), 0.0f);
    EXPECT_EQ(heightAt(m, vec3(-1, 0, 0)), 0.0f);
}

TEST(StrokeTrack, LettingGoRunsTheWholeTrackAndAShortOneNothing)
{
    {
        Mesh& m = flatScene();
        Stroke s;
        ASSERT_TRUE(s.beginAt(scratchScene(), trackBrush(kLine), vec3(-1, 0, 0), 1));
        dragAlongX(s, -1, 0);
        EXPECT_EQ(heightAt(m, vec3(-0.5f, 0, 0)), 0.0f);
        s.end();
        EXPECT_EQ(s.trackDone, 1);
        EXPECT_EQ(size_t(s.trackIndex), s.track.size());
        for (float x : {-0.75f, -0.5f, -0.25f, 0.0f})
            EXPECT_GT(heightAt(m, vec3(x, 0, 0)), 1e-3f) << x;
        EXPECT_EQ(scratchScene().undoStack.size(), 1u);
    }
    {
        // Never farther than 0.1 radius from the start: only the start point.
        Mesh& m = flatScene();
        Stroke s;
        ASSERT_TRUE(s.beginAt(scratchScene(), trackBrush(kLine), vec3(-1, 0, 0), 1));
        const std::vector<vec3> started = m.positions;
        s.moveTo(vec3(-1 + 0.005f, 0, 0), 1);
        s.moveTo(vec3(-1 + 0.01f, 0.002f, 0), 1);
        EXPECT_EQ(s.trackInput.size(), 1u);
        s.end();
        EXPECT_EQ(s.trackDone, 0);
        EXPECT_EQ(m.positions, started);
    }
}

TEST(StrokeTrack, SnapToTrackOffFollowsThePointersSideOffset)
{
    for (bool snap : {true, false})
    {
        SCOPED_TRACE(snap);
        Mesh& m = flatScene();
        BrushSettings b = trackBrush(kLine, 0.1f);
        b.snapToTrack = snap;
        Stroke s;
        ASSERT_TRUE(s.beginAt(scratchScene(), b, vec3(-1, 0, 0), 1));
        dragAlongX(s, -1, 0);
        s.moveTo(vec3(-0.3f, 0.3f, 0), 1);  // back and 0.3 to the side
        ASSERT_EQ(s.trackDone, 1);
        const float onTrack = heightAt(m, vec3(-0.15f, 0, 0)), aside = heightAt(m, vec3(-0.15f, 0.3f, 0));
        if (snap)
        {
            EXPECT_GT(onTrack, 1e-3f);
            EXPECT_EQ(aside, 0.0f);
        }
        else
        {
            EXPECT_EQ(onTrack, 0.0f);
            EXPECT_GT(aside, 1e-3f);
        }
        s.end();
    }
}

TEST(StrokeTrack, TrackPathEvensTheDraggedLineByCurvature)
{
    Mesh& m = flatScene();
    (void)m;
    // A zig-zag of 0.1 to either side from (-1, 0) to (0, 0.1).
    std::vector<vec3> zigzag{vec3(-1, 0, 0)};
    for (int i = 1; i <= 10; ++i)
        zigzag.push_back(vec3(-1 + 0.1f * float(i), i % 2 ? 0.1f : -0.1f, 0));
    zigzag.back().y = 0.1f;
    auto build = [&](int mode, float curvature) {
        BrushSettings b = trackBrush(mode, 0.2f, 0);  // the start dab leaves the grid flat
        b.trackCurvature = curvature;
        Stroke s;
        EXPECT_TRUE(s.beginAt(scratchScene(), b, vec3(-1, 0, 0), 1));
        s.trackInput = zigzag;
        s.buildTrack();
        std::vector<vec3> t = s.track;
        s.end();
        scratchScene().undo();
        return t;
    };
    // The largest distance of a track from the chord between its ends.
    auto wiggle = [](const std::vector<vec3>& t) {
        const vec3 a = t.front(), e = t.back() - a;
        float w = 0;
        for (const vec3& p : t)
        {
            const vec3 q = p - a;
            w = std::max(w, std::fabs(q.x * e.y - q.y * e.x) / std::sqrt(e.x * e.x + e.y * e.y));
        }
        return w;
    };
    // Curvature 0: the dragged line itself, from the far end back.
    const std::vector<vec3> raw = build(kPath, 0);
    EXPECT_NEAR(flatDistance(raw.front(), zigzag.back()), 0, 1e-5f);
    EXPECT_NEAR(flatDistance(raw.back(), zigzag.front()), 0, 1e-5f);
    for (const vec3& p : raw)
    {
        float d = 1e9f;
        for (size_t i = 0; i + 1 < zigzag.size(); ++i)
        {
            const vec3 a = zigzag[i], e = zigzag[i + 1] - a;
            const float t = std::min(std::max(dot(p - a, e) / length2(e), 0.0f), 1.0f);
            d = std::min(d, flatDistance(p, a + e * t));
        }
        EXPECT_LT(d, 1e-4f);
    }
    // Curvature 1: twelve evening passes, a much shorter and flatter line.
    const std::vector<vec3> even = build(kPath, 1);
    EXPECT_LT(even.size(), raw.size() * 7 / 10);
    EXPECT_GT(wiggle(raw), 0.09f);
    EXPECT_LT(wiggle(even), 0.5f * wiggle(raw));
    // Other modes ignore the curvature: the straight line between the ends.
    const std::vector<vec3> line0 = build(kLine, 0), line1 = build(kLine, 1);
    EXPECT_EQ(line0, line1);
    EXPECT_EQ(line0.size(), 43u);  // 1.005 long in steps of 0.024, and the end
    EXPECT_LT(wiggle(line0), 1e-5f);
}

TEST(StrokeTrack, TrackPlaneAndSplineBringTheSurfaceToThePlaneBetweenTheEnds)
{
    // A slope z = 0.3 x with a bump halfway between the ends.
    auto slope = [] {
        Mesh g = flatGrid(80, 2);
        for (vec3& p : g.positions)
            p.z = 0.3f * p.x + 0.15f * std::exp(-((p.x + 0.5f) * (p.x + 0.5f) + p.y * p.y) / 0.02f);
        g.computeNormals();
        g.buildBVH();
        return g;
    };
    auto run = [&](int mode, float curvature) {
        scratchScene().reset(slope());
        BrushSettings b = trackBrush(mode);
        b.trackCurvature = curvature;
        Stroke s;
        EXPECT_TRUE(s.beginAt(scratchScene(), b, vec3(-1, 0, -0.3f), 1));
        for (int i = 1; i <= 20; ++i)
        {
            const float x = -1 + 0.05f * float(i);
            s.moveTo(vec3(x, 0, 0.3f * x), 1);
        }
        s.end();  // let go at the far end
        EXPECT_EQ(scratchScene().undoStack.size(), 1u);
        return scratchScene().tools[0]->mesh().positions;
    };
    const std::vector<vec3> plane = run(kPlane, 0.5f);
    float top = 0, below = 0;
    for (const vec3& p : plane)
    {
        const float h = p.z - 0.3f * p.x;
        below = std::min(below, h);
        if (std::fabs(p.y) < 0.06f && p.x > -0.85f && p.x < -0.15f)
            top = std::max(top, h);
    }
    EXPECT_LT(top, 0.01f);     // the bump (0.15 high) is flattened under the track
    EXPECT_GT(below, -1e-4f);  // nothing is pressed past the plane
    // Track Spline at curvature 0: zero end tangents, the same flat chamfer.
    const std::vector<vec3> spline = run(kSpline, 0);
    float diff = 0;
    for (size_t i = 0; i < plane.size(); ++i)
        diff = std::max(diff, length(plane[i] - spline[i]));
    EXPECT_LT(diff, 1e-4f);
}

// --- Ring and Grid ---

namespace {

// Lays a pattern stroke of small Standard dabs and checks that exactly the
// expected dab centres were brushed: the point nearest each is raised, and
// every point farther than a radius from all of them is untouched.
void expectPattern(const BrushSettings& b, vec3 drag, const std::vector<vec3>& centres)
{
    const Mesh& m = scratchScene().tools[0]->mesh();
    for (const vec3& c : centres)
        EXPECT_GT(heightAt(m, c), 1e-3f) << c.x << " " << c.y;
    for (size_t i = 0; i < m.vertexCount(); ++i)
    {
        const vec3 p = m.positions[i];
        float d = 1e9f;
        for (const vec3& c : centres)
            d = std::min(d, length(vec3(p.x, p.y, 0) - c));
        if (d > b.radius)
        {
            ASSERT_EQ(p.z, 0.0f) << p.x << " " << p.y << " drag " << drag.x << " " << drag.y;
        }
    }
}

}  // namespace

TEST(DragPattern, RingOfEightDabsFortyFiveDegreesApart)
{
    flatScene();
    BrushSettings b = brushOf(kBrushStandard, 0.1f, 0.5f);
    b.strokeKind = kStrokeRing;
    b.mRepeat = 8;
    Stroke s;
    ASSERT_TRUE(s.beginAt(scratchScene(), b, vec3(0, 0, 0), 1));
    const vec3 d(0.8f, 0.3f, 0);
    s.moveTo(d, 1);
    vec3 t1, t2;
    s.frame(s.originNormal, t1, t2);
    const float R = length(d), a0 = std::atan2(dot(t1, d), dot(t2, d));
    std::vector<vec3> centres;
    for (int i = 0; i < 8; ++i)
    {
        const float a = a0 + float(i) * kPi / 4;
        centres.push_back((t1 * std::sin(a) + t2 * std::cos(a)) * R);
    }
    EXPECT_NEAR(length(centres[0] - d), 0, 1e-5f);  // the first under the pointer
    expectPattern(b, d, centres);
    s.end();
    EXPECT_EQ(scratchScene().undoStack.size(), 1u);
}

TEST(DragPattern, GridsBySquareCenterAndRepeats)
{
    struct Case
    {
        const char* name;
        int m, rows;
        uint8_t square, center;
    };
    for (const Case& c : {Case{"8 x 4 square centred", 8, 4, 1, 1}, Case{"8 x 4 from the start", 8, 4, 0, 0},
                          Case{"M Repeat 1", 1, 4, 1, 1}, Case{"one row", 5, 1, 0, 1}})
    {
        SCOPED_TRACE(c.name);
        flatScene();
        BrushSettings b = brushOf(kBrushStandard, 0.05f, 0.5f);
        b.strokeKind = kStrokeGrid;
        b.mRepeat = c.m;
        b.sRepeat = c.rows;
        b.square = c.square;
        b.center = c.center;
        Stroke s;
        ASSERT_TRUE(s.beginAt(scratchScene(), b, vec3(0, 0, 0), 1));
        vec3 t1, t2;
        s.frame(s.originNormal, t1, t2);
        const vec3 d = t1 * 0.3f + t2 * 0.6f;
        s.moveTo(d, 1);
        // Spans along t1 (a) and t2 (b) about the centre C.
        float a = 0.3f, bb = 0.6f;
        if (c.square)
            a = bb = 0.6f;
        vec3 C;
        if (!c.center)
        {
            C = (t1 * a + t2 * bb) * 0.5f;
            a *= 0.5f;
            bb *= 0.5f;
        }
        std::vector<vec3> centres;
        const int rows = std::max(c.rows, 1);
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < c.m; ++i)
            {
                const float v = c.m < 2 ? 0 : (2 * float(i) / float(c.m - 1) - 1) * a;
                const float w = rows < 2 ? 0 : (2 * float(r) / float(rows - 1) - 1) * bb;
                centres.push_back(C + t1 * v + t2 * w);
            }
        expectPattern(b, d, centres);
        s.end();
    }
}

TEST(DragPattern, EveryUpdateRestoresAndLaysTheWholePattern)
{
    BrushSettings b = brushOf(kBrushStandard, 0.08f, 0.5f);
    b.strokeKind = kStrokeGrid;
    b.square = 0;
    std::vector<vec3> result[2];
    for (int k = 0; k < 2; ++k)
    {
        flatScene();
        Stroke s;
        ASSERT_TRUE(s.beginAt(scratchScene(), b, vec3(0.1f, 0, 0), 1));
        if (k == 0)
        {
            s.moveTo(vec3(0.9f, 0.5f, 0), 1);
            s.moveTo(vec3(0.5f, -0.7f, 0), 1);
        }
        s.moveTo(vec3(0.6f, 0.4f, 0), 1);
        s.end();
        EXPECT_EQ(scratchScene().undoStack.size(), 1u);
        result[k] = scratchScene().tools[0]->mesh().positions;
    }
    float diff = 0;
    for (size_t i = 0; i < result[0].size(); ++i)
        diff = std::max(diff, length(result[0][i] - result[1][i]));
    EXPECT_LT(diff, 1e-6f);
}
