// The cloth run's start: its refusals in order, the constraints it builds,
// the held points, the subtools it bumps into, the floor and its undo step.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scene/scene.h"
#include "tests/features/dyn_fixtures.h"
#include "tests/test_meshes.h"

using dynfix::mesh;

namespace
{
// An empty or shorter answer compares unequal rather than failing, so whatever lacks the
// seven-character prefix counts as accepted.
bool refused(const std::string& s) { return s.compare(0, 7, "error: ") == 0; }

// The lone quad with corners 0..3 made a subtool of two levels.
void twoLevels(Scene& s, int current)
{
    // The coarse level has 4 points and the fine one 9, so the point count in an answer or a
    // result tells which level was read.
    Mesh fine = testmesh::grid(2);
    s.activeTool()->levels = {testmesh::grid(1), fine};
    // Has to follow the new level list, since the lists kept per level must match it before the
    // scene is used.
    s.activeTool()->fixLevelLists();
    s.activeTool()->level = current;
}
}  // namespace

// A case may break two rules at once; the expected answer then shows which check runs first. The
// history and the points are compared as well, so a refusal that had already begun its work would
// fail here.
TEST(DynamicsStart, RefusalsComeInOrderAndChangeNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(Scene&)> setUp;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"no subtool", [](Scene& s) { s.active = 7; }, "error: no subtool"},
        // No faces is told before the point count.
        {"points only",
         [](Scene& s) {
             // Five points over a cap of two would also be refused for their number, so this
             // answer proves that the face check comes first.
             Mesh m;
             for (int i = 0; i < 5; ++i) m.addVertex(vec3(float(i), 0, 0));
             s.activeTool()->setMesh(std::move(m));
             s.dyn.maxPoints = 2;
         },
         "error: the subtool has no polygons"},
        // The count is told before the level.
        {"too many points on a lower level",
         [](Scene& s) {
             // Level 0 of two is a fault too, but 4 points against a cap of 3 is the one reported.
             twoLevels(s, 0);
             s.dyn.maxPoints = 3;
         },
         "error: the subtool has 4 points, more than Max Simulation Points (3): raise it, or simulate a lighter model"},
        {"lower level", [](Scene& s) { twoLevels(s, 0); }, "error: Dynamics works on the finest subdivision level"},
        {"everything masked",
         [](Scene& s) {
             Mesh& m = s.activeTool()->mesh();
             // With On Masked off a mask above 0.5 holds a point, so 1 everywhere leaves none
             // free.
             m.mask.assign(m.positions.size(), 1.0f);
         },
         "error: every point is masked, so nothing can move"},
        {"on masked with nothing masked", [](Scene& s) { s.dyn.onMasked = true; },
         "error: On Masked is on and nothing is masked: mask the part that should move"},
        {"on masked without a mask array",
         [](Scene& s) {
             // An absent mask reads as 0 everywhere, which with On Masked leaves nothing to move,
             // the same as a mask of zeros.
             s.dyn.onMasked = true;
             s.activeTool()->mesh().mask.clear();
         },
         "error: On Masked is on and nothing is masked: mask the part that should move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        dynfix::fill(s, {testmesh::grid(1)});
        // The snapshot and its undo leave the undo list empty and one entry to redo. A step
        // recorded by mistake would show in both counts.
        s.snapshotTool("Earlier");
        s.undo();  // one redo step that a recorded step would drop
        c.setUp(s);
        // The case with active at 7 has no active subtool, so the pointer is tested here and again
        // before the points are compared.
        const std::vector<vec3> before = s.activeTool() ? s.activeTool()->mesh().positions : std::vector<vec3>{};
        EXPECT_EQ(s.dynStart(), c.answer);
        EXPECT_TRUE(s.undoStack.empty());
        EXPECT_EQ(s.redoStack.size(), 1u);
        EXPECT_EQ(s.dynReady, 0);
        if (s.activeTool()) {
            EXPECT_EQ(s.activeTool()->mesh().positions, before);
        }
    }
}

TEST(DynamicsStart, PointCapCountsEqualAsAccepted)
{
    Scene s;
    dynfix::fill(s, {testmesh::grid(2)});  // 9 points
    s.dyn.maxPoints = 9;
    EXPECT_FALSE(refused(s.dynStart()));
    // The scene is already prepared by the start above; a new start checks the cap again instead
    // of relying on that.
    s.dyn.maxPoints = 8;
    EXPECT_EQ(s.dynStart(), "error: the subtool has 9 points, more than Max Simulation Points (8): raise it, or "
                            "simulate a lighter model");
}

TEST(DynamicsStart, OneLevelAndTheFinestLevelAreSimulated)
{
    Scene s;
    dynfix::fill(s, {testmesh::grid(1)});
    EXPECT_FALSE(refused(s.dynStart()));
    // Swaps a 9-point level in under a run prepared for 4 points. The velocity count below shows
    // that the arrays follow the new mesh.
    twoLevels(s, 1);
    EXPECT_FALSE(refused(s.dynStart()));
    EXPECT_EQ(s.dynVelocity.size(), 9u);
}

// The order within the arrays is part of what is checked. Edges come face by face in corner order,
// each kept in the direction it is first met. A bending pair joins the corners that follow the
// shared side in each face's own winding: side 1-4 leads to 3 in face 0 1 4 3 and to 2 in face 1 2
// 5 4, giving 3-2.
TEST(DynamicsStart, ConstraintsEdgesFirstThenDiagonalsThenBendingPairs)
{
    struct Con
    {
        int a, b;
        float stiffness;
    };
    struct Case
    {
        const char* name;
        Mesh mesh;
        // How many leading entries of the expected list are edges; the diagonals and bending pairs
        // after them stay out of the mean edge length.
        size_t edges;
        std::vector<Con> expected;
    };
    const std::vector<Case> cases = {
        // Two triangles on a square: the corners across the shared side pair up.
        {"triangles",
         mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, -1}, {0, 2, 3, -1}}),
         5,
         {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}, {2, 3, 1}, {3, 0, 1}, {1, 3, 0.25f}}},
        // Two quads in a row: each has two diagonals, the shared side one bending pair.
        {"quads",
         mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, {{0, 1, 4, 3}, {1, 2, 5, 4}}),
         7,
         {{0, 1, 1},
          {1, 4, 1},
          {4, 3, 1},
          {3, 0, 1},
          {1, 2, 1},
          {2, 5, 1},
          {5, 4, 1},
          {0, 4, 0.6f},
          {3, 1, 0.6f},
          {1, 5, 0.6f},
          {4, 2, 0.6f},
          {3, 2, 0.25f}}},
        // A quad and a triangle.
        {"mixed",
         mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 4, 3}, {1, 2, 4, -1}}),
         6,
         {{0, 1, 1}, {1, 4, 1}, {4, 3, 1}, {3, 0, 1}, {1, 2, 1}, {2, 4, 1}, {0, 4, 0.6f}, {3, 1, 0.6f}, {3, 2, 0.25f}}},
        // A closed tetrahedron: every bending pair is already an edge.
        {"tetrahedron",
         mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1, -1}, {0, 1, 3, -1}, {0, 3, 2, -1}, {1, 2, 3, -1}}),
         6,
         {{0, 2, 1}, {2, 1, 1}, {1, 0, 1}, {1, 3, 1}, {3, 0, 1}, {3, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // Rest lengths are worked out from this separate copy, so they don't depend on what the
        // start does to the scene's mesh.
        const Mesh m = c.mesh;
        dynfix::fill(s, {c.mesh});
        ASSERT_FALSE(refused(s.dynStart()));
        EXPECT_EQ(s.dynEdgeCount, c.edges);
        // The sizes are asserted, not just expected, because the loop below indexes all four
        // arrays by the expected count.
        ASSERT_EQ(s.dynConA.size(), c.expected.size());
        ASSERT_EQ(s.dynConB.size(), c.expected.size());
        ASSERT_EQ(s.dynRest.size(), c.expected.size());
        ASSERT_EQ(s.dynStiffness.size(), c.expected.size());
        double sum = 0;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(s.dynConA[k], c.expected[k].a) << k;
            EXPECT_EQ(s.dynConB[k], c.expected[k].b) << k;
            EXPECT_FLOAT_EQ(s.dynStiffness[k], c.expected[k].stiffness) << k;
            const float rest = length(m.positions[size_t(c.expected[k].b)] - m.positions[size_t(c.expected[k].a)]);
            EXPECT_FLOAT_EQ(s.dynRest[k], rest) << k;
            if (k < c.edges) sum += rest;
        }
        // For the two triangles this is (4 + 1.4142) / 5, about 1.083: the diagonal side 2-0 is an
        // edge and counts, the bending pair 1-3 doesn't.
        EXPECT_FLOAT_EQ(s.dynEdgeLength, float(sum / double(c.edges)));
    }
}

TEST(DynamicsStart, QuadGridHasEachPairOnce)
{
    const int n = 6;
    Scene s;
    dynfix::fill(s, {testmesh::grid(n)});
    ASSERT_FALSE(refused(s.dynStart()));
    std::set<std::pair<int, int>> seen;
    for (size_t k = 0; k < s.dynConA.size(); ++k) {
        const int a = s.dynConA[k], b = s.dynConB[k];
        EXPECT_NE(a, b);
        // Sorting the two ends makes a-b and b-a the same key, so a pair repeated in reverse is
        // caught too.
        EXPECT_TRUE(seen.insert({std::min(a, b), std::max(a, b)}).second) << a << " " << b;
    }
    // Sides: 2 n (n + 1); two diagonals a quad; one bending pair per inner side.
    const size_t sides = size_t(2 * n * (n + 1)), quads = size_t(n * n), inner = size_t(2 * n * (n - 1));
    EXPECT_EQ(s.dynEdgeCount, sides);
    // For n = 6 that is 84 sides, 72 diagonals and 60 bending pairs, 216 in all.
    EXPECT_EQ(s.dynConA.size(), sides + 2 * quads + inner);
    EXPECT_FLOAT_EQ(s.dynEdgeLength, 1.0f);
}

TEST(DynamicsStart, HeldPointsFollowTheMaskAndOnMasked)
{
    Scene s;
    dynfix::fill(s, {testmesh::grid(1)});
    // The values straddle the limit: 0.5 still moves and 0.51 is held. On Masked swaps the two
    // groups exactly, so 0.5 is then held.
    s.activeTool()->mesh().mask = {0, 0.5f, 0.51f, 1};
    EXPECT_EQ(s.dynStart(),
              "Dynamics is ready: 2 of 4 points move, 0 other subtool(s) to bump into, floor at height -5");
    EXPECT_EQ(s.dynPinned, (std::vector<uint8_t>{0, 0, 1, 1}));
    s.dyn.onMasked = true;
    ASSERT_FALSE(refused(s.dynStart()));
    EXPECT_EQ(s.dynPinned, (std::vector<uint8_t>{1, 1, 0, 0}));
    // A level without a mask array is unmasked everywhere.
    s.dyn.onMasked = false;
    s.activeTool()->mesh().mask.clear();
    ASSERT_FALSE(refused(s.dynStart()));
    EXPECT_EQ(s.dynPinned, (std::vector<uint8_t>(4, 0)));
}

TEST(DynamicsStart, OtherSubtoolsAndTheFloor)
{
    // The cloth (y 2..3 after the quad is stood up), a hidden subtool, one
    // without faces and two that show.
    auto standing = [] {
        Mesh m = mesh({{0, 2, 0}, {1, 2, 0}, {1, 3, 0}, {0, 3, 0}}, {{0, 1, 2, 3}});
        return m;
    };
    // The tree and normals are dropped last, so the boxes arrive without them and the checks at
    // the end show that they are there once the start returns.
    auto box = [](float lowY) {
        Mesh m = testmesh::cube();
        for (vec3& p : m.positions) p.y += lowY;
        m.topologyChanged();
        m.dropBVH();
        m.normals.clear();
        return m;
    };
    Mesh pointsOnly;
    // At -50 this point would pull the floor far down if a subtool without faces were counted; the
    // hidden box at -20 does the same for hidden ones.
    pointsOnly.addVertex(vec3(0, -50, 0));
    struct Case
    {
        const char* name;
        std::function<void(Scene&)> settings;
        std::vector<int32_t> others;
        float floor;
    };
    // The cloth's bottom is 2, its height 1 and its edges 1. With others the floor is min(2 - 1,
    // -1.5) = -1.5; with the boxes raised by 10 it is 1; with collide off it is 2 - 1 - 4 = -3.
    const std::vector<Case> cases = {
        // The lower of the cloth's bottom less an edge and the others' bottoms.
        {"others", [](Scene&) {}, {3, 4}, -1.5f},
        {"others above the cloth",
         [](Scene& s) {
             for (int i : {3, 4})
                 for (vec3& p : s.tools[size_t(i)]->mesh().positions) p.y += 10;
         },
         {3, 4}, 1.0f},
        // One model height and four edges below the cloth.
        {"collide off", [](Scene& s) { s.dyn.collide = false; }, {}, -3.0f},
        {"floor by hand",
         [](Scene& s) {
             s.dyn.floorAtHeight = true;
             s.dyn.floorHeight = 0.25f;
         },
         {3, 4}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // The list order fixes the indices: cloth 0, hidden box 1, bare point 2 and the two shown
        // boxes 3 and 4.
        dynfix::fill(s, {standing(), box(-20), pointsOnly, box(-1.5f), box(0.5f)});
        s.tools[1]->visible = false;
        c.settings(s);
        const std::string answer = s.dynStart();
        ASSERT_FALSE(refused(answer)) << answer;
        EXPECT_EQ(s.dynOthers, c.others);
        EXPECT_FLOAT_EQ(s.dynFloor, c.floor);
        for (int32_t i : s.dynOthers) {
            const Mesh& m = s.tools[size_t(i)]->mesh();
            EXPECT_TRUE(m.hasBVH());
            EXPECT_EQ(m.normals.size(), m.positions.size());
        }
    }
}

TEST(DynamicsStart, RecordsOneDynamicsStepAndStartsFromScratch)
{
    Scene s;
    dynfix::fill(s, {testmesh::grid(2)});
    s.snapshotTool("Earlier");
    s.undo();
    // Leftovers as from an earlier run. The velocities already have the right length, so resizing
    // alone would keep the ones; they must be overwritten.
    s.dynSteps = 12;
    s.dynRestScale = 2;
    s.dynTopSpeed = 3;
    s.dynVelocity.assign(9, vec3(1, 1, 1));
    ASSERT_FALSE(refused(s.dynStart()));
    // Asserted because the next line reads the last entry, which an empty list doesn't have.
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Dynamics");
    EXPECT_TRUE(s.redoStack.empty());
    EXPECT_EQ(s.dynReady, 1);
    EXPECT_EQ(s.dynTool, 0);
    EXPECT_EQ(s.dynSteps, 0);
    EXPECT_EQ(s.dynRestScale, 1.0f);
    EXPECT_EQ(s.dynTopSpeed, 0.0f);
    EXPECT_EQ(s.dynVelocity, std::vector<vec3>(9, vec3(0, 0, 0)));
    EXPECT_EQ(s.dynClearance, std::vector<float>(9, 0.0f));
    // A second start over a prepared one rebuilds the same constraints.
    const std::vector<int32_t> a = s.dynConA;
    ASSERT_FALSE(refused(s.dynStart()));
    EXPECT_EQ(s.dynConA, a);
    // Constraints are replaced, not appended, but each accepted start records an undo step of its
    // own.
    EXPECT_EQ(s.undoStack.size(), 2u);
}
