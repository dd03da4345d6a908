// Loops along polygroup borders, the ring along the border of what shows and
// the crease bevel on the active subtool: counts, placement, polygroups,
// closed results, refusals without a step, and undo.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "tests/scene/loop_fixtures.h"

namespace
{
using looptest::built;
using looptest::sixGroupCube;

// grid(4) with the faces at y >= 2 hidden (group 1 shown, 1 hidden).
Mesh halfHiddenGrid()
{
    Mesh m = testmesh::grid(4);
    m.groups.assign(16, 1);
    for (int f = 8; f < 16; ++f)
        m.groups[size_t(f)] |= kHiddenBit;
    return built(m);
}

struct EdgeLoops : ::testing::Test
{
    Scene s;
    const Mesh& mesh() { return s.activeTool()->mesh(); }
    // Runs op and checks it changed nothing and recorded no step.
    template <class Op>
    void expectRefused(const char* what, Op op)
    {
        const size_t steps = s.undoStack.size();
        const std::vector<vec3> before = mesh().positions;
        const size_t faces = mesh().faces.size();
        EXPECT_EQ(op(), 0) << what;
        EXPECT_EQ(s.undoStack.size(), steps) << what;
        EXPECT_EQ(mesh().faces.size(), faces) << what;
        EXPECT_EQ(mesh().positions.size(), before.size()) << what;
    }
};
}  // namespace

TEST_F(EdgeLoops, GroupsLoopsOnASixGroupCube)
{
    struct Case
    {
        const char* what;
        int loops;
        bool triangles;
        int count;
    };
    const std::vector<Case> cases = {
        {"one loop, triangle corners", 1, true, 24 + 8 * 6},
        {"one loop, quad corners", 1, false, 24 + 8 * 3},
        {"0 loops counts as 1", 0, true, 24 + 8 * 6},
        {"20 loops counts as 8", 20, true, 12 * 16 + 8 * 48},
    };
    for (const Case& c : cases)
    {
        s.reset(sixGroupCube());
        EXPECT_EQ(s.groupsLoops(c.loops, 0, c.triangles), c.count) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, "Groups Loops");
        EXPECT_TRUE(mesh().boundaryLoops().empty()) << c.what << ": the cube stays closed";
        EXPECT_TRUE(mesh().hasBVH());
        EXPECT_EQ(s.activeTool()->levels.size(), 1u);
        // The old corners stay where they were: the middle of each chain.
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ(length(mesh().positions[size_t(p)] - testmesh::cube().positions[size_t(p)]), 0.0f);
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(mesh().faces.size(), 6u) << c.what;
        EXPECT_EQ(mesh().groups, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }
}

TEST_F(EdgeLoops, GroupsLoopsPlacementPolishAndRefusals)
{
    // Two groups split at x = 2 on grid(4): the outer loop on each side lies
    // 0.35 of the unit side from the border, the inner one between.
    Mesh g = testmesh::grid(4);
    g.groups.assign(16, 1);
    for (int f = 0; f < 16; ++f)
        if (f % 4 >= 2)
            g.groups[size_t(f)] = 2;
    s.reset(built(g));
    EXPECT_EQ(s.groupsLoops(1, -1, true), 8);
    int outer = 0, middle = 0;
    for (size_t p = 25; p < mesh().positions.size(); ++p)
    {
        const float x = std::fabs(mesh().positions[p].x - 2);
        outer += std::fabs(x - 0.35f) < 1e-5f;
        middle += x == 0.0f;
    }
    EXPECT_EQ(outer, 10) << "one point on each side of the 5 border points";
    EXPECT_EQ(middle, 5) << "the middle chain points lie on the border itself";

    // A jogging border: polish rounds to passes of 8 x polish.
    Mesh jog = g;
    jog.groups[5] = 2;  // face (1, 1) joins the right side
    std::vector<std::vector<vec3>> results;
    for (float polish : {-1.0f, 0.06f, 0.07f, 1.0f, 5.0f})
    {
        s.reset(built(jog));
        ASSERT_GT(s.groupsLoops(1, polish, true), 0) << polish;
        results.push_back(std::vector<vec3>(mesh().positions.begin(), mesh().positions.begin() + 25));
    }
    EXPECT_EQ(results[0], results[1]) << "0.06 rounds to no pass";
    EXPECT_NE(results[0], results[2]) << "0.07 is one pass";
    EXPECT_NE(results[2], results[3]);
    EXPECT_EQ(results[3], results[4]) << "1 or more is 8 passes";

    s.reset(built(testmesh::grid(3)));
    expectRefused("one polygroup", [&] { return s.groupsLoops(1, 0, true); });
    s.reset(sixGroupCube());
    expectRefused("a polish that is not a number", [&] { return s.groupsLoops(1, std::nanf(""), true); });
    s.divide(true);
    expectRefused("subdivision levels", [&] { return s.groupsLoops(1, 0, true); });
}

TEST_F(EdgeLoops, BorderRingSitsOnTheShownSideAndDisplaces)
{
    struct Case
    {
        const char* what;
        bool crisp;
        float inner;  // distance of the ring's inner edge from the border
    };
    for (const Case& c : std::vector<Case>{{"plain: 0.5 capped at 0.45", false, 0.45f}, {"crisp", true, 0.15f}})
    {
        s.reset(halfHiddenGrid());
        EXPECT_EQ(s.edgeLoopBorder(c.crisp, 0), 4) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, "Edge Loop");
        ASSERT_EQ(mesh().positions.size(), 30u);
        for (size_t p = 25; p < 30; ++p)
            EXPECT_NEAR(mesh().positions[p].y, 2 - c.inner, 1e-5f) << c.what;
        for (size_t f = 16; f < 20; ++f)
        {
            EXPECT_EQ(mesh().groups[f], 2) << c.what << ": the ring is one fresh polygroup";
            EXPECT_EQ(mesh().faceNormal(int(f)).z > 0.99f, true) << c.what;
        }
        EXPECT_TRUE(mesh().isHidden(12));
    }

    // Displace 0.5 pushes what shows by 0.05 x 0.5 x the box diagonal along
    // the normals; the rim, shared with hidden faces, stays.
    s.reset(halfHiddenGrid());
    const float diag = std::sqrt(32.0f);
    EXPECT_EQ(s.edgeLoopBorder(false, 0.5f), 4);
    for (size_t p = 0; p < mesh().positions.size(); ++p)
    {
        const vec3 q = mesh().positions[p];
        const bool shownOnly = p >= 25 || q.y < 1.5f;
        EXPECT_NEAR(q.z, shownOnly ? 0.025f * diag : 0.0f, 1e-5f) << p;
    }
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(mesh().positions.size(), 25u);

    s.reset(built(testmesh::grid(4)));
    expectRefused("nothing hidden", [&] { return s.edgeLoopBorder(false, 0); });
    s.reset(halfHiddenGrid());
    expectRefused("a displace that is not a number", [&] { return s.edgeLoopBorder(false, std::nanf("")); });
    expectRefused("a push past the float range", [&] { return s.edgeLoopBorder(false, 1e28f); });
    s.activeTool()->mesh().groups.pop_back();
    expectRefused("no polygroup word per face", [&] { return s.edgeLoopBorder(false, 0); });
}

TEST_F(EdgeLoops, BevelCutsCreasedEdgesFlatOrRound)
{
    struct Case
    {
        const char* what;
        int resolution;
        int count;
        std::vector<int> stripGroups;  // of the first creased edge's strips
    };
    const std::vector<Case> cases = {
        {"flat, one strip in a fresh group", 1, 12 + 8, {7}},
        {"two strips, one in each face's group", 2, 24 + 8 * 6, {1, 5}},
        {"three strips, the middle one fresh", 3, 36 + 8 * 9, {1, 7, 5}},
        {"past 12 counts as 12", 40, 12 * 12 + 8 * 36, {}},
    };
    for (const Case& c : cases)
    {
        s.reset(sixGroupCube());
        ASSERT_EQ(s.creaseEdges(2, 30), 24);
        EXPECT_EQ(s.bevelCreases(0.2f, c.resolution, false), c.count) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, "Bevel");
        EXPECT_EQ(s.creaseCount(), 0) << c.what << ": the tags are used up";
        EXPECT_TRUE(mesh().boundaryLoops().empty()) << c.what;
        for (size_t i = 0; i < c.stripGroups.size(); ++i)
            EXPECT_EQ(mesh().groups[6 + i], c.stripGroups[i]) << c.what << " strip " << i;
        if (c.resolution == 2)
        {
            // The shared middle point: a quarter of each sector point plus
            // half the old one.
            const Face& a = mesh().faces[6];
            const vec3 want = mesh().positions[size_t(a[1])] * 0.25f +
                              testmesh::cube().positions[0] * 0.5f +
                              mesh().positions[size_t(mesh().faces[7][2])] * 0.25f;
            EXPECT_NEAR(length(mesh().positions[size_t(a[2])] - want), 0.0f, 1e-5f);
        }
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(mesh().faces.size(), 6u);
        EXPECT_EQ(s.creaseCount(), 24) << c.what << ": undo brings the tags back";
        EXPECT_EQ(mesh().groups, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }

    // Constant width: diag x 0.1 x width, divided by the sine term (1 on a
    // cube), so every new point lies 0.1 x sqrt(3) x 0.5 from its cube face.
    s.reset(sixGroupCube());
    s.creaseEdges(2, 30);
    ASSERT_GT(s.bevelCreases(0.5f, 1, true), 0);
    const float w = 0.1f * std::sqrt(3.0f) * 0.5f;
    for (size_t p = 8; p < mesh().positions.size(); ++p)
    {
        const vec3 q = mesh().positions[p];
        int inside = 0;
        for (float v : {q.x, q.y, q.z})
            inside += std::fabs(v - 0.5f) < 0.5f - 1e-4f;
        EXPECT_EQ(inside, 2) << p;
        for (float v : {q.x, q.y, q.z})
            if (std::fabs(v - 0.5f) < 0.5f - 1e-4f)
            {
                EXPECT_NEAR(0.5f - std::fabs(v - 0.5f), w, 1e-5f) << p;
            }
    }

    s.reset(sixGroupCube());
    expectRefused("no tags", [&] { return s.bevelCreases(0.2f, 1, false); });
    s.creaseEdges(2, 30);
    expectRefused("a width that is not a number", [&] { return s.bevelCreases(std::nanf(""), 1, false); });
    s.activeTool()->mesh().creases.pop_back();
    expectRefused("a stale crease array", [&] { return s.bevelCreases(0.2f, 1, false); });
}
