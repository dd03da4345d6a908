#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/prim.h"
#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "sculpt/stroke_curves.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

using strokefix::brushOf;
using strokefix::fillToCap;
using strokefix::Grid;

bool near3(vec3 a, vec3 b, float eps = 1e-5f) { return length(a - b) <= eps; }

// A straight curve of n points from (0, 0, 0) to (1, 0, 0).
StrokeCurve straight(int n)
{
    StrokeCurve c;
    for (int k = 0; k < n; ++k)
        c.points.push_back(vec3(float(k) / float(n - 1), 0, 0));
    return c;
}

}  // namespace

TEST(StrokeCurves, AddResamplesSmoothsAndSnaps)
{
    Grid g;
    const BrushSettings b = brushOf(kBrushStandard, 0.25f);  // step 0.125
    // Two drawn points a unit apart, above the surface: 9 points every
    // 0.125, the last drawn point last, snapped onto the surface.
    EXPECT_EQ(g.scene.curveAdd({vec3(0, 0, 0.3f), vec3(1, 0, 0.3f)}, b, false), 1);
    ASSERT_EQ(g.scene.curves.size(), 1u);
    const StrokeCurve& c = g.scene.curves[0];
    ASSERT_EQ(c.points.size(), 9u);
    for (size_t k = 0; k < 9; ++k)
        EXPECT_TRUE(near3(c.points[k], vec3(0.125f * float(k), 0, 0))) << k;
    EXPECT_FALSE(c.applied);
    EXPECT_EQ(c.undoCount, 0);
    EXPECT_TRUE(g.scene.undoStack.empty());

    // Too short, too few points, no subtool: no curve.
    EXPECT_EQ(g.scene.curveAdd({vec3(0, 0, 0), vec3(0.03f, 0, 0)}, b, true), 0);
    EXPECT_EQ(g.scene.curveAdd({vec3(0, 0, 0)}, b, true), 0);
    g.scene.active = 4;
    EXPECT_EQ(g.scene.curveAdd({vec3(0, 0, 0), vec3(1, 0, 0)}, b, true), 0);
    g.scene.active = 0;
    EXPECT_EQ(g.scene.curves.size(), 1u);

    // The end: the last drawn point is appended beyond 0.3 step, else it
    // takes the last placed point's place.
    g.scene.curveSmoothness = 0;
    g.scene.curvesDelete();
    EXPECT_EQ(g.scene.curveAdd({vec3(0, 0, 0), vec3(0.2f, 0, 0)}, b, false), 1);
    EXPECT_EQ(g.scene.curves[0].points.size(), 3u);
    EXPECT_TRUE(near3(g.scene.curves[0].points[2], vec3(0.2f, 0, 0)));
    EXPECT_EQ(g.scene.curveAdd({vec3(0, 0, 0), vec3(0.26f, 0, 0)}, b, false), 2);
    ASSERT_EQ(g.scene.curves[1].points.size(), 3u);
    EXPECT_TRUE(near3(g.scene.curves[1].points[1], vec3(0.125f, 0, 0)));
    EXPECT_TRUE(near3(g.scene.curves[1].points[2], vec3(0.26f, 0, 0)));
    // The length walked carries over the drawn segments; tiny ones are skipped.
    EXPECT_EQ(g.scene.curveAdd({vec3(0, 0, 0), vec3(0.1f, 0, 0), vec3(0.1f, 0, 0), vec3(0.1f, 0.2f, 0)}, b, false), 3);
    ASSERT_EQ(g.scene.curves[2].points.size(), 4u);
    EXPECT_TRUE(near3(g.scene.curves[2].points[1], vec3(0.1f, 0.025f, 0)));
    EXPECT_TRUE(near3(g.scene.curves[2].points[2], vec3(0.1f, 0.15f, 0)));

    // A segment whose length overflows is skipped, not walked for ever.
    const size_t before = g.scene.curves.size();
    g.scene.curveAdd({vec3(-3e38f, 0, 0), vec3(3e38f, 0, 0), vec3(3e38f, 0.5f, 0)}, b, false);
    ASSERT_EQ(g.scene.curves.size(), before + 1);
    EXPECT_EQ(g.scene.curves.back().points.size(), 1u + 4);  // the start, then every 0.125 of the last segment

    // Snapping: off, or out of range, leaves the points where they were drawn.
    g.scene.curveSnapOn = 0;
    g.scene.curveAdd({vec3(0, 0, 0.3f), vec3(1, 0, 0.3f)}, b, false);
    EXPECT_EQ(g.scene.curves.back().points[4].z, 0.3f);
    g.scene.curveSnapOn = 1;
    g.scene.curveRange = 0.05f;  // 0.05 x half the diagonal of the 4 x 4 grid: 0.14
    g.scene.curveAdd({vec3(0, 0, 0.3f), vec3(1, 0, 0.1f)}, b, false);
    EXPECT_EQ(g.scene.curves.back().points[0].z, 0.3f);
    EXPECT_EQ(g.scene.curves.back().points.back().z, 0.0f);
}

TEST(StrokeCurves, SmoothingPassesOnAdd)
{
    // Drawn (0, 0), (0.1, 0), (0.1, 0.1) resamples to three points with the
    // middle one at (0.1, 0.025); each pass halves its offset from the mean
    // of the ends, (0.05, 0.05).
    struct Case
    {
        float smoothness;
        int passes;
    };
    for (Case c : {Case{0.2f, 2}, Case{1, 10}, Case{5, 10}, Case{0.26f, 3}, Case{0.04f, 0}, Case{-1, 0}})
    {
        Grid g;
        g.scene.curveSnapOn = 0;
        g.scene.curveSmoothness = c.smoothness;
        ASSERT_EQ(g.scene.curveAdd({vec3(0, 0, 0), vec3(0.1f, 0, 0), vec3(0.1f, 0.1f, 0)},
                                   brushOf(kBrushStandard, 0.25f), false),
                  1);
        ASSERT_EQ(g.scene.curves[0].points.size(), 3u);
        const float k = std::ldexp(1.0f, -c.passes);
        const vec3 want = vec3(0.05f, 0.05f, 0) + vec3(0.05f, -0.025f, 0) * k;
        EXPECT_TRUE(near3(g.scene.curves[0].points[1], want, 1e-6f)) << c.smoothness;
        EXPECT_EQ(g.scene.curves[0].points[0], vec3(0, 0, 0));
        EXPECT_EQ(g.scene.curves[0].points[2], vec3(0.1f, 0.1f, 0));
    }
    // A pass reads the point it has just replaced: one pass over the drawn
    // corners of a step, resampled onto themselves.
    Grid g;
    g.scene.curveSnapOn = 0;
    g.scene.curveSmoothness = 0.1f;
    g.scene.curveAdd({vec3(0, 0, 0), vec3(0.125f, 0, 0), vec3(0.125f, 0.125f, 0), vec3(0.25f, 0.125f, 0)},
                     brushOf(kBrushStandard, 0.25f), false);
    ASSERT_EQ(g.scene.curves[0].points.size(), 4u);
    EXPECT_TRUE(near3(g.scene.curves[0].points[1], vec3(0.09375f, 0.03125f, 0), 1e-6f));
    EXPECT_TRUE(near3(g.scene.curves[0].points[2], vec3(0.1484375f, 0.1015625f, 0), 1e-6f));
}

TEST(StrokeCurves, ApplyReplacesItsStrokeWhileOnTop)
{
    const BrushSettings b = brushOf(kBrushStandard, 0.3f, 0.5f);
    const std::vector<vec3> drawn{vec3(-1, 0, 0), vec3(1, 0.2f, 0)};
    Grid once;
    ASSERT_EQ(once.scene.curveAdd(drawn, b, true), 1);
    ASSERT_EQ(once.scene.undoStack.size(), 1u);
    EXPECT_TRUE(once.scene.curves[0].applied);
    EXPECT_EQ(uint64_t(once.scene.curves[0].undoCount), once.scene.topSerial());
    EXPECT_NE(once.mesh().positions, Grid().mesh().positions);

    for (bool atCap : {false, true})
    {
        SCOPED_TRACE(atCap ? "at the cap" : "below the cap");
        // Twice in a row: one stroke, as if applied once.
        Grid g;
        if (atCap)
            fillToCap(g.scene);
        const size_t size0 = g.scene.undoStack.size();
        g.scene.curveAdd(drawn, b, true);
        const size_t size1 = g.scene.undoStack.size();
        EXPECT_TRUE(g.scene.curveApply(0, b));
        EXPECT_EQ(g.scene.undoStack.size(), size1);
        EXPECT_EQ(g.labelled("Standard"), 1u);
        EXPECT_EQ(g.mesh().positions, once.mesh().positions);
        EXPECT_EQ(size1, atCap ? size0 : size0 + 1);

        // With another step between, the earlier stroke stays.
        g.scene.snapshotTool("Unrelated");
        const uint64_t unrelated = g.scene.topSerial();
        EXPECT_TRUE(g.scene.curveApply(0, b));
        EXPECT_EQ(g.labelled("Standard"), 2u);
        EXPECT_EQ(g.labelled("Unrelated"), 1u);
        EXPECT_EQ(g.scene.undoStack[g.scene.undoStack.size() - 2]->serial, unrelated);

        // After a snapshot the next application keeps the one before.
        g.scene.curvesSnapshot();
        EXPECT_FALSE(g.scene.curves[0].applied);
        EXPECT_EQ(g.scene.curves[0].undoCount, 0);
        EXPECT_TRUE(g.scene.curveApply(0, b));
        EXPECT_EQ(g.labelled("Standard"), 3u);
    }

    Grid g;
    g.scene.curves.push_back(straight(9));
    g.scene.curves.push_back(StrokeCurve{{vec3()}, 0, 0});
    EXPECT_FALSE(g.scene.curveApply(2, b));
    EXPECT_FALSE(g.scene.curveApply(-1, b));
    EXPECT_FALSE(g.scene.curveApply(1, b));  // one point
    // Not laid (no subtool): not applied, nothing to replace.
    g.scene.active = 7;
    EXPECT_FALSE(g.scene.curveApply(0, b));
    EXPECT_FALSE(g.scene.curves[0].applied);
    EXPECT_TRUE(g.scene.undoStack.empty());
}

TEST(StrokeCurves, FalloffActsAsPenPressure)
{
    // Curve Falloff runs from 1 at the start to 0 at the end: with Curve
    // Intensity on the far end is barely raised, with it off both ends are.
    auto raised = [](uint8_t intensity, vec3 at) {
        Grid g;
        g.scene.curveIntensity = intensity;
        g.scene.curveAdd({vec3(-1.5f, 0, 0), vec3(1.5f, 0, 0)}, brushOf(kBrushStandard, 0.3f, 0.5f), true);
        return g.mesh().positions[size_t(strokefix::nearestPoint(g.mesh(), at))].z;
    };
    const vec3 start(-1.2f, 0, 0), end(1.2f, 0, 0);
    EXPECT_GT(raised(1, start), 4 * raised(1, end));
    EXPECT_NEAR(raised(0, start), raised(0, end), 0.1f * raised(0, start));
}

TEST(StrokeCurves, MoveByBendAndLocks)
{
    // A straight curve of 9 points along x; point j moved by d; snapping off
    // so the raw factors show. f(t, x) is each point's share of d.
    struct Case
    {
        const char* name;
        uint8_t bend, lockStart, lockEnd;
        int grabbed;
        float focal;
        std::function<float(float t, float x)> share;
    };
    const float R = 0.3f;  // Curve Edit Radius 3 x unit radius 0.1
    auto bendWeight = [R](float x, float x0, float power) {
        const float dl = std::fabs(x - x0) / R;
        return dl >= 1 ? 0.0f : std::pow(1 - dl * dl, power);
    };
    const Case cases[] = {
        {"no bend, no locks", 0, 0, 0, 4, 0, [](float, float) { return 1.0f; }},
        {"no bend, both locks", 0, 1, 1, 4, 0, [](float t, float) { return std::sin(kPi * t); }},
        {"no bend, start", 0, 1, 0, 4, 0, [](float t, float) { return t; }},
        {"no bend, end", 0, 0, 1, 4, 0, [](float t, float) { return 1 - t; }},
        {"no bend, both, first grabbed", 0, 1, 1, 0, 0, [](float t, float) { return 1 - t; }},
        {"no bend, both, last grabbed", 0, 1, 1, 8, 0, [](float t, float) { return t; }},
        {"bend, no locks", 1, 0, 0, 4, 0, [&](float, float x) { return bendWeight(x, 0.5f, 1); }},
        {"bend, start", 1, 1, 0, 2, 0,
         [&](float t, float x) { return std::min(4 * t, 1.0f) * bendWeight(x, 0.25f, 1); }},
        {"bend, end", 1, 0, 1, 7, 0,
         [&](float t, float x) { return std::min(4 * (1 - t), 1.0f) * bendWeight(x, 0.875f, 1); }},
        {"bend, both", 1, 1, 1, 4, 0,
         [&](float t, float x) { return std::sin(kPi * t) * bendWeight(x, 0.5f, 1); }},
        {"bend, focal 1", 1, 0, 0, 4, 1, [&](float, float x) { return bendWeight(x, 0.5f, std::exp(1.5f)); }},
        {"bend, focal -3", 1, 0, 0, 4, -3, [&](float, float x) { return bendWeight(x, 0.5f, std::exp(-1.5f)); }},
    };
    const vec3 d(0, 0.2f, 0.1f);
    for (const Case& c : cases)
    {
        Grid g;
        g.scene.curveSnapOn = 0;
        g.scene.curveBend = c.bend;
        g.scene.curveLockStart = c.lockStart;
        g.scene.curveLockEnd = c.lockEnd;
        g.scene.curveEditFocal = c.focal;
        g.scene.curves.push_back(straight(9));
        g.scene.curveMove(0, c.grabbed, d, 0.1f);
        for (int k = 0; k < 9; ++k)
        {
            const float t = float(k) / 8;
            const vec3 want = vec3(t, 0, 0) + d * c.share(t, t);
            EXPECT_TRUE(near3(g.scene.curves[0].points[size_t(k)], want, 1e-6f)) << c.name << " point " << k;
        }
    }

    // Only the moved points are snapped; bad indices and offsets do nothing.
    Grid g;
    StrokeCurve c = straight(9);
    for (vec3& p : c.points)
        p.z = 0.2f;
    g.scene.curves.push_back(c);
    g.scene.curveMove(0, 0, vec3(0.05f, 0, 0), 0.1f);  // bend on: reaches 0.3 from x = 0
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(g.scene.curves[0].points[size_t(k)].z, float(k) / 8 < 0.3f ? 0.0f : 0.2f) << k;
    const std::vector<vec3> kept = g.scene.curves[0].points;
    g.scene.curveMove(0, 9, d, 0.1f);
    g.scene.curveMove(1, 0, d, 0.1f);
    g.scene.curveMove(0, 4, vec3(std::nanf(""), 0, 0), 0.1f);
    EXPECT_EQ(g.scene.curves[0].points, kept);
}

TEST(StrokeCurves, SmoothAndDelete)
{
    Grid g;
    g.scene.curveSnapOn = 0;
    StrokeCurve zig;
    zig.points = {vec3(0, 0, 0), vec3(1, 1, 0), vec3(2, 0, 0), vec3(3, 1, 0)};
    g.scene.curves = {zig, zig};
    // Every inner point from the positions before the pass.
    g.scene.curveSmooth(1);
    EXPECT_EQ(g.scene.curves[0].points, zig.points);
    const std::vector<vec3> want{vec3(0, 0, 0), vec3(1, 0.5f, 0), vec3(2, 0.5f, 0), vec3(3, 1, 0)};
    EXPECT_EQ(g.scene.curves[1].points, want);
    g.scene.curveSmooth(-1);
    EXPECT_NE(g.scene.curves[0].points, zig.points);
    g.scene.curveSmooth(5);  // no such curve

    // Two points: only snapped.
    g.scene.curveSnapOn = 1;
    g.scene.curves = {StrokeCurve{{vec3(0.5f, 0.5f, 0.4f), vec3(1, 0.5f, -0.3f)}, 1, 7}};
    g.scene.curveSmooth(0);
    EXPECT_EQ(g.scene.curves[0].points[0], vec3(0.5f, 0.5f, 0));
    EXPECT_EQ(g.scene.curves[0].points[1], vec3(1, 0.5f, 0));

    g.scene.curvesDelete();
    EXPECT_TRUE(g.scene.curves.empty());
}

namespace {

// The cube with its six sides as groups 1..6, by face normal.
Mesh sixSidedCube(int n)
{
    Mesh m = prim::cube(1, n);
    for (size_t f = 0; f < m.faceCount(); ++f)
    {
        const vec3 nrm = m.faceNormal(int(f));
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(nrm[a]) > std::fabs(nrm[axis]))
                axis = a;
        m.groups[f] = 1 + 2 * axis + (nrm[axis] > 0);
    }
    return m;
}

// Every curve runs from corner to corner of the cube along one of its
// edges, with n + 1 points; the twelve edges are each met once.
void expectCubeEdges(const std::vector<StrokeCurve>& curves, int n)
{
    ASSERT_EQ(curves.size(), 12u);
    std::vector<std::pair<vec3, vec3>> seen;
    for (const StrokeCurve& c : curves)
    {
        ASSERT_EQ(c.points.size(), size_t(n) + 1);
        vec3 a = c.points.front(), b = c.points.back();
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(std::fabs(a[k]), 1.0f);
            EXPECT_EQ(std::fabs(b[k]), 1.0f);
        }
        int differ = 0;
        for (int k = 0; k < 3; ++k)
            differ += a[k] != b[k];
        EXPECT_EQ(differ, 1);
        if (b.x < a.x || b.y < a.y || b.z < a.z)
            std::swap(a, b);
        for (const auto& e : seen)
            EXPECT_FALSE(e.first == a && e.second == b);
        seen.emplace_back(a, b);
    }
}

}  // namespace

TEST(StrokeCurves, FrameBordersGroupsAndCreases)
{
    // Closed sphere: no border.
    {
        Scene s;
        EXPECT_EQ(s.curveFrame(true, false, false), 0);
        EXPECT_TRUE(s.curves.empty());
    }
    // One hole of 16 points: one closed curve of 17.
    {
        Grid g(4, 1);
        EXPECT_EQ(g.scene.curveFrame(true, true, true), 1);  // one group, no creases
        ASSERT_EQ(g.scene.curves.size(), 1u);
        EXPECT_EQ(g.scene.curves[0].points.size(), 17u);
        EXPECT_EQ(g.scene.curves[0].points.front(), g.scene.curves[0].points.back());
        EXPECT_FALSE(g.scene.curves[0].applied);
    }
    // Six sides as six groups: twelve curves, corner to corner. A hidden
    // side still counts by its group.
    {
        Scene s;
        s.reset(sixSidedCube(3));
        EXPECT_EQ(s.curveFrame(true, true, false), 12);
        expectCubeEdges(s.curves, 3);
        Mesh& m = s.tools[0]->mesh();
        for (size_t f = 0; f < m.faceCount(); ++f)
            if (m.faceNormal(int(f)).x > 0.5f)
                m.groups[f] |= kHiddenBit;
        s.curvesDelete();
        EXPECT_EQ(s.curveFrame(false, true, false), 12);
        // A group array of the wrong length gives no group curves.
        m.groups.pop_back();
        EXPECT_EQ(s.curveFrame(false, true, true), 0);
    }
    // Creased cube sides (both faces of each edge creased) in one group:
    // twelve curves again, each edge collected once.
    {
        Scene s;
        Mesh m = sixSidedCube(3);
        const std::vector<int> sides = m.groups;
        m.creases.assign(m.faceCount(), 0);
        m.buildAdjacency();
        for (size_t f = 0; f < m.faceCount(); ++f)
        {
            const Face& fc = m.faces[f];
            for (int k = 0; k < 4; ++k)
            {
                const int a = fc[size_t(k)], b = fc[size_t((k + 1) % 4)];
                IdxSpan around = m.facesOf(a);
                for (const int* g = around.begin; g != around.end; ++g)
                {
                    const Face& o = m.faces[size_t(*g)];
                    const bool hasB = o[0] == b || o[1] == b || o[2] == b || o[3] == b;
                    if (size_t(*g) != f && hasB && sides[size_t(*g)] != sides[f])
                        m.creases[f] |= uint8_t(1 << k);
                }
            }
            m.groups[f] = 0;
        }
        s.reset(m);
        EXPECT_EQ(s.curveFrame(false, true, true), 12);
        expectCubeEdges(s.curves, 3);
        s.curvesDelete();
        EXPECT_EQ(s.curveFrame(false, true, false), 0);  // creases not asked for
        // Hidden faces' creases do not count: hide the +x side, and its four
        // edges are still creased on the neighbouring sides.
        Mesh& t = s.tools[0]->mesh();
        for (size_t f = 0; f < t.faceCount(); ++f)
            if (sides[f] == 2)
                t.groups[f] |= kHiddenBit;
        EXPECT_EQ(s.curveFrame(false, false, true), 12);
        // Creases only on the hidden side's faces: none left.
        s.curvesDelete();
        for (size_t f = 0; f < t.faceCount(); ++f)
            if (sides[f] != 2)
                t.creases[f] = 0;
        EXPECT_EQ(s.curveFrame(false, false, true), 0);
    }
    // An island of another group: one closed loop, its start repeated.
    {
        Grid g(4, 1);
        Mesh& m = g.mesh();
        for (int f : {5, 6, 9, 10})
            m.groups[size_t(f)] = 2;
        EXPECT_EQ(g.scene.curveFrame(false, true, false), 1);
        ASSERT_EQ(g.scene.curves.size(), 1u);
        EXPECT_EQ(g.scene.curves[0].points.size(), 9u);
        EXPECT_EQ(g.scene.curves[0].points.front(), g.scene.curves[0].points.back());
        for (vec3 p : g.scene.curves[0].points)
            EXPECT_NEAR(std::max(std::fabs(p.x), std::fabs(p.y)), 0.5f, 1e-6f);
    }
    // No subtool: nothing.
    {
        Grid g;
        g.scene.active = 2;
        EXPECT_EQ(g.scene.curveFrame(true, true, true), 0);
    }
}
