// Delete Loops and Align Loops on the active subtool: rings of an open tube,
// partial loops, angle and mask limits, polygroup borders, lined-up points,
// refusals without a step, and one undo step each.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"
#include "tests/scene/loop_fixtures.h"

namespace
{
using looptest::built;

constexpr int kAround = 16;
constexpr int kAlong = 10;

// An open tube of square quads: 16 around, 10 along, ring j at y = j.
Mesh tube(int groupRowFrom = -1)
{
    Mesh m;
    // Neighbours on a ring are 2 r sin(pi / 16) apart, so this radius makes that distance 1. The
    // quads are then 1 x 1, and a row's aspect ratio is simply its height.
    const float r = 1.0f / (2 * std::sin(3.14159265f / kAround));
    for (int j = 0; j <= kAlong; ++j)
        for (int i = 0; i < kAround; ++i)
        {
            const float a = 2 * 3.14159265f * float(i) / kAround;
            m.addVertex(vec3(r * std::cos(a), float(j), r * std::sin(a)));
        }
    for (int j = 0; j < kAlong; ++j)
        for (int i = 0; i < kAround; ++i)
        {
            const int a = j * kAround + i, b = j * kAround + (i + 1) % kAround;
            // tube(5) puts rows 0 to 4 in group 1 and rows 5 to 9 in group 2, so the groups meet
            // on ring 5; the default of -1 leaves one group.
            m.addFace(a, a + kAround, b + kAround, b, groupRowFrom >= 0 && j >= groupRowFrom ? 2 : 1);
        }
    return built(m);
}

// 2 x 2 quads, the column x = 2 moved out to x = `far` and lifted so the
// surface turns by `degrees` across the middle line x = 1.
Mesh folded(float degrees, float far)
{
    Mesh m = testmesh::grid(2);
    // The lift is the horizontal run times the tangent: folded(20, 3) has a run of 2 and lifts the
    // column by about 0.73. The other two columns stay flat, so the turn falls on x = 1.
    for (vec3& p : m.positions)
        if (p.x > 1.5f)
            p = vec3(far, p.y, (far - 1) * std::tan(degrees * 3.14159265f / 180));
    return built(m);
}

std::set<int> ringHeights(const Mesh& m)
{
    std::set<int> ys;
    for (const vec3& p : m.positions)
        ys.insert(int(std::lround(p.y)));
    return ys;
}

struct LoopDelete : ::testing::Test
{
    Scene s;
    const Mesh& mesh() { return s.activeTool()->mesh(); }
};
}  // namespace

TEST_F(LoopDelete, TubeRingsGoUntilTheAspectStops)
{
    Mesh t = tube();
    t.creases.assign(t.faces.size(), 1);
    t.uvs.resize(t.faces.size());
    for (size_t p = 0; p < t.positions.size(); ++p)
    {
        // Both values follow from the height, so each surviving point can be checked against its
        // own position; a mix-up while renumbering would show.
        t.colors[p] = vec3(t.positions[p].y / kAlong, 0, 0);
        t.mask[p] = t.positions[p].y / 100;
    }
    s.reset(t);
    const size_t steps = s.undoStack.size();
    // Across a ring the surface runs straight on, a turn of 0 degrees, while the lines along the
    // tube turn by 360 / 16 = 22.5, over the limit of 15. That leaves the nine inner rings to go,
    // until the rows reach the aspect limit of 4.
    const int n = s.deleteLoops(15, 4, false, false, false);
    ASSERT_GT(n, 0);
    ASSERT_EQ(s.undoStack.size(), steps + 1);
    EXPECT_EQ(s.undoStack.back()->label, "Delete Loops");
    const Mesh& m = mesh();
    const std::set<int> ys = ringHeights(m);
    EXPECT_EQ(int(ys.size()), kAlong + 1 - n) << "each loop taken is one ring";
    EXPECT_EQ(m.positions.size(), ys.size() * kAround) << "merged points are gone";
    EXPECT_EQ(m.faces.size(), (ys.size() - 1) * kAround);
    EXPECT_TRUE(ys.count(0) && ys.count(kAlong)) << "the rims stay";
    // Rows stay within the aspect ratio, and no ring left could go.
    const float chord = 1;
    std::vector<int> y(ys.begin(), ys.end());
    for (size_t k = 1; k < y.size(); ++k)
        EXPECT_LE(float(y[k] - y[k - 1]) / chord, 4.0f + 1e-3f);
    // Taking ring k would leave one row as high as y[k + 1] - y[k - 1]. Rings at 0, 1 and 3 would
    // give 3, within the limit, and fail here; the tolerance lets a height of exactly 4 stand.
    for (size_t k = 1; k + 1 < y.size(); ++k)
        EXPECT_GT(float(y[k + 1] - y[k - 1]) / chord, 4.0f - 1e-3f) << "ring " << y[k] << " could still go";
    EXPECT_TRUE(m.creases.empty());
    EXPECT_TRUE(m.uvs.empty());
    EXPECT_EQ(s.activeTool()->levels.size(), 1u);
    for (size_t p = 0; p < m.positions.size(); ++p)
    {
        EXPECT_FLOAT_EQ(m.colors[p].x, m.positions[p].y / kAlong);
        EXPECT_FLOAT_EQ(m.mask[p], m.positions[p].y / 100);
    }
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(mesh().faces.size(), size_t(kAround * kAlong));
}

TEST_F(LoopDelete, PartialLinesAlongTheTube)
{
    // The lines along bend 22.5 degrees across: only a larger angle and
    // `partial` take them.
    struct Case
    {
        float angle;
        bool partial;
        bool around;  // fewer than 16 points round a rim
    };
    for (const Case c : {Case{30, false, false}, Case{15, true, false}, Case{30, true, true}})
    {
        s.reset(tube());
        ASSERT_GT(s.deleteLoops(c.angle, 4, c.partial, false, false), 0);
        // Rings can go in each case, so a count above 0 says nothing about the lines along the
        // tube; the number of points left on the rim at y = 0 does.
        int rim = 0;
        for (const vec3& p : mesh().positions)
            rim += std::lround(p.y) == 0;
        EXPECT_EQ(rim < kAround, c.around) << c.angle << " " << c.partial;
    }
}

TEST_F(LoopDelete, SphereAngleLimitsAndRefusals)
{
    s.reset(built(prim::sphere(1, 8)));
    const size_t faces = mesh().faces.size();
    const int low = s.deleteLoops(1, 20, false, false, false);
    EXPECT_EQ(low, 0) << "every loop of the sphere turns by more than a degree";
    EXPECT_TRUE(s.undoStack.empty());
    const int mid = s.deleteLoops(15, 20, false, false, false);
    const size_t midFaces = mesh().faces.size();
    // Puts the full sphere back, so both angle limits are tried on the same mesh and their counts
    // can be compared.
    s.undo();
    const int high = s.deleteLoops(60, 20, false, false, false);
    EXPECT_GT(mid, 0);
    EXPECT_GT(high, mid);
    EXPECT_LT(midFaces, faces);
    EXPECT_LT(mesh().faces.size(), midFaces);
    s.undo();

    const size_t steps = s.undoStack.size();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(s.deleteLoops(nan, 20, false, false, false), 0) << "a NaN angle accepts nothing";
    EXPECT_EQ(s.deleteLoops(60, nan, false, false, false), 0);
    EXPECT_EQ(s.deleteLoops(60, std::numeric_limits<float>::infinity(), false, false, true), 0);
    s.divide(true);
    const size_t levelSteps = s.undoStack.size();
    // Removing points from one level would break its match with the other, so deleting needs a
    // single level. Aligning, which moves points and keeps the faces, does not.
    EXPECT_EQ(s.deleteLoops(60, 20, false, false, false), 0) << "two levels";
    EXPECT_EQ(s.undoStack.size(), levelSteps);
    EXPECT_EQ(s.activeTool()->levels.size(), 2u);
    EXPECT_GE(levelSteps, steps);
}

TEST_F(LoopDelete, MaskLimitsTheAngle)
{
    struct Case
    {
        const char* what;
        float mask;
        float angle;
        int count;
    };
    // The limit is angle x (1 - mask): 15 x 0.5 = 7.5 is below the fold's 10 degrees, 25 x 0.5 =
    // 12.5 is above it, and 90 x 0.001 = 0.09 is far below.
    const std::vector<Case> cases = {
        {"unmasked, 10 of 15 degrees", 0, 15, 1},
        {"half masked: at most 7.5 degrees", 0.5f, 15, 0},
        {"half masked: at most 12.5 degrees", 0.5f, 25, 1},
        {"masked at 0.999 never goes", 0.999f, 90, 0},
    };
    for (const Case& c : cases)
    {
        Mesh m = folded(10, 2);
        m.mask[4] = c.mask;  // (1, 1) on the middle line
        s.reset(m);
        EXPECT_EQ(s.deleteLoops(c.angle, 20, true, false, true), c.count) << c.what;
        // reset() starts each case with an empty stack, so the step count equals the loop count, 0
        // or 1. The other line, y = 1, is straight across already and adds nothing.
        EXPECT_EQ(s.undoStack.size(), size_t(c.count)) << c.what;
    }
}

TEST_F(LoopDelete, GroupsKeepTheirBordersAndHiddenDoesNotCount)
{
    int counts[2] = {};
    for (int hidden = 0; hidden < 2; ++hidden)
    {
        // The row hidden below, row 4, lies just under the border. If the hidden bit counted as
        // part of the group, ring 4 would look like a border as well and one loop fewer would go.
        Mesh t = tube(5);
        if (hidden)
            for (int i = 0; i < kAround; ++i)
                t.groups[size_t(4 * kAround + i)] |= kHiddenBit;
        s.reset(t);
        // A row can reach a height of 10 at most here, under the aspect limit of 20, so ring 5
        // stays because of the groups and not the aspect.
        counts[hidden] = s.deleteLoops(15, 20, false, true, false);
        EXPECT_GT(counts[hidden], 0);
        EXPECT_TRUE(ringHeights(mesh()).count(5)) << "the ring between the groups stays";
    }
    EXPECT_EQ(counts[0], counts[1]);
}

TEST_F(LoopDelete, AlignLinesPointsUpAtTheOldFraction)
{
    // Sides of length 1 and about 2.13 put the old fraction near 0.32. With equal sides, placing
    // the point at the plain midpoint would pass as well.
    const Mesh before = folded(20, 3);
    s.reset(before);
    ASSERT_EQ(s.deleteLoops(30, 20, true, false, true), 1);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Align Loops");
    const Mesh& m = mesh();
    EXPECT_EQ(m.faces, before.faces);
    for (int row = 0; row < 3; ++row)
    {
        const int l = row * 3, p = l + 1, r = l + 2;
        const vec3 L = m.positions[size_t(l)], R = m.positions[size_t(r)], P = m.positions[size_t(p)];
        const float oldT = length(before.positions[size_t(p)] - L) /
                           (length(before.positions[size_t(p)] - L) + length(R - before.positions[size_t(p)]));
        EXPECT_NEAR(length(cross(P - L, R - L)), 0, 1e-5f) << "on the rung segment";
        EXPECT_NEAR(length(P - L) / length(R - L), oldT, 1e-5f) << "at the old fraction";
    }
    // Lined up already: nothing to do, no step.
    EXPECT_EQ(s.deleteLoops(30, 20, true, false, true), 0);
    EXPECT_EQ(s.undoStack.size(), 1u);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(mesh().positions, before.positions);
    // Align works on a subtool with levels.
    s.reset(folded(20, 3));
    s.divide(true);
    s.activeTool()->level = 0;
    EXPECT_EQ(s.deleteLoops(30, 20, true, false, true), 1);
}
