// Smooth All, Inflate All, Fill Color and Extract on the active subtool's
// current level: masks hold points back, one undo step each.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// A sphere of 6 * 4^2 quads with a colour per point, undo stack empty.
struct LevelScene : ::testing::Test
{
    Scene s;
    void SetUp() override
    {
        Mesh m = prim::sphere(1, 4);
        // The loop below runs over colors, so the array must be sized first; over an empty one it
        // would set nothing.
        m.ensureAttributes();
        // The cycles of 7 and 11 repeat together only every 77 points, so a colour read from the
        // wrong index shows up. Point 8 gets (0.1, 0.5, 0.6).
        for (size_t i = 0; i < m.colors.size(); ++i)
            m.colors[i] = vec3(0.1f * float(i % 7), 0.5f, 1.0f - 0.05f * float(i % 11));
        s.reset(std::move(m));
        s.undoStack.clear();
        // A marker: an operator that says nothing on success leaves it in place.
        s.status = "before";
    }
    Mesh& mesh() { return s.activeTool()->mesh(); }
};

bool near3(vec3 a, vec3 b, float tol = 1e-5f)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

TEST_F(LevelScene, SmoothAllRelaxesAtLeastOnceAndHoldsMaskedPoints)
{
    Mesh once = mesh();
    // The expected result: one pass on a copy taken before the mask is set. smoothAll(0.5f, 0)
    // asks for no passes and must still match it.
    ops::relax(once, 1, 0.5f, true);
    mesh().mask[3] = 1;
    const Mesh start = mesh();
    once.positions[3] = start.positions[3];
    s.smoothAll(0.5f, 0);
    for (size_t i = 0; i < start.positions.size(); ++i)
        if (i != 3)
        {
            EXPECT_TRUE(near3(mesh().positions[i], once.positions[i])) << i;
        }
    EXPECT_EQ(mesh().positions[3], start.positions[3]);
    EXPECT_TRUE(s.activeTool()->pointsMoved);
    EXPECT_EQ(s.status, "before");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Smooth All");

    // Strength 0 moves nothing, and still records its step.
    const std::vector<vec3> now = mesh().positions;
    s.smoothAll(0, 3);
    EXPECT_EQ(mesh().positions, now);
    EXPECT_EQ(s.undoStack.size(), 2u);
}

TEST_F(LevelScene, InflateAllMovesAlongTheNormalsByTheUnmaskedShare)
{
    // A point moves by the distance times (1 - mask): mask 1 gives 0, mask 0.5 gives half of 0.1,
    // and the rest go the full 0.1.
    mesh().mask[0] = 1;
    mesh().mask[1] = 0.5f;
    const Mesh start = mesh();
    s.inflateAll(-0.1f);
    EXPECT_EQ(mesh().positions[0], start.positions[0]);
    EXPECT_NEAR(length(mesh().positions[1] - start.positions[1]), 0.05f, 1e-4f);
    for (size_t i = 2; i < start.positions.size(); ++i)
    {
        // A length has no sign, so this checks only how far; the next check tells that a negative
        // distance goes inwards.
        EXPECT_NEAR(length(mesh().positions[i] - start.positions[i]), 0.1f, 1e-4f) << i;
        EXPECT_LT(length(mesh().positions[i]), length(start.positions[i])) << i;  // shrinks
    }
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Inflate All");
}

TEST_F(LevelScene, FillColorBlendsByTheMask)
{
    const vec3 fill(1, 0, 0);
    for (float& k : mesh().mask)
        k = 0.25f;
    const std::vector<vec3> old = mesh().colors;
    // Cleared so that the check below sees a flag that fillColor itself has set.
    s.activeTool()->attrsChanged = 0;
    s.fillColor(fill);
    // The mask is the share of the old colour that stays: point 8 goes from (0.1, 0.5, 0.6) to
    // (0.775, 0.125, 0.15).
    for (size_t i = 0; i < old.size(); ++i)
        EXPECT_TRUE(near3(mesh().colors[i], fill * 0.75f + old[i] * 0.25f)) << i;
    EXPECT_TRUE(s.activeTool()->attrsChanged);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Fill Color");

    // All masked: nothing changes, the step is still there.
    for (float& k : mesh().mask)
        k = 1;
    const std::vector<vec3> now = mesh().colors;
    s.fillColor(vec3(0, 1, 0));
    EXPECT_EQ(mesh().colors, now);
    EXPECT_EQ(s.undoStack.size(), 2u);

    // A level without colours takes white ones first, and undo gives white back.
    mesh().colors.clear();
    // The masks are still 1 from the step above and would hold back the whole fill.
    std::fill(mesh().mask.begin(), mesh().mask.end(), 0.0f);
    s.fillColor(vec3(0, 0, 1));
    EXPECT_EQ(mesh().colors[5], vec3(0, 0, 1));
    // White has to be in place before the step is recorded; a step holding the empty array would
    // leave nothing at index 5.
    s.undo();
    EXPECT_EQ(mesh().colors[5], vec3(1, 1, 1));
}

TEST_F(LevelScene, EveryPointEditUndoesExactly)
{
    const std::vector<std::function<void(Scene&)>> edits = {
        [](Scene& sc) { sc.smoothAll(1, 5); },
        [](Scene& sc) { sc.inflateAll(0.3f); },
        [](Scene& sc) { sc.fillColor(vec3(0.2f, 0.3f, 0.4f)); },
    };
    for (size_t k = 0; k < edits.size(); ++k)
    {
        // Set before the copy, so the half-masked point is part of what undo must give back.
        mesh().mask[2] = 0.5f;
        const Mesh before = mesh();
        edits[k](s);
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(mesh().positions, before.positions) << k;
        EXPECT_EQ(mesh().colors, before.colors) << k;
        EXPECT_EQ(mesh().mask, before.mask) << k;
    }
}

TEST_F(LevelScene, ExtractAddsOneShellBelowOrSaysToMaskFirst)
{
    s.extract(0.1f);
    EXPECT_EQ(s.status, "Paint a mask first (hold Ctrl and drag), then extract");
    EXPECT_EQ(s.tools.size(), 1u);
    EXPECT_TRUE(s.undoStack.empty());

    // A second subtool below, so "below the active one" is a real place.
    s.add(testmesh::cube());
    // The sphere must be active, whichever subtool add chose, and the step of adding the cube must
    // not count below.
    s.active = 0;
    s.undoStack.clear();
    for (size_t i = 0; i < mesh().positions.size(); ++i)
        mesh().mask[i] = mesh().positions[i].y > 0.3f ? 1.0f : 0.0f;
    const Mesh source = mesh();
    // Renamed after the copy: the new subtool is named after the level's mesh, so "Head" must not
    // appear in its name.
    s.activeTool()->name = "Head";
    s.extract(0.1f);
    EXPECT_EQ(s.status, "Extracted a new subtool from the mask");
    ASSERT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.tools[1]->name, source.name + "_Extract");
    EXPECT_GT(s.tools[1]->mesh().faces.size(), 0u);
    EXPECT_TRUE(s.tools[1]->mesh().boundaryLoops().empty());
    EXPECT_EQ(s.tools[0]->mesh().positions, source.positions);
    EXPECT_EQ(s.tools[0]->mesh().mask, source.mask);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Append");
    s.undo();
    EXPECT_EQ(s.tools.size(), 2u);
    EXPECT_EQ(s.tools[0]->name, "Head");
}

}  // namespace
