// The gizmo word on a half-masked fixture.
#include <gtest/gtest.h>

#include <string>

#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_meshes.h"

namespace
{
// The scene, its undo stack and the mask carry over from one line to the next within a test, so
// the tests undo a move before they measure the following one.
struct GizmoWord : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(testmesh::grid(2));  // 9 points, x and y from 0 to 2
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Goes to the first tool and not the active one, so it still works when a test sets
    // scene.active out of range.
    Mesh& mesh() { return scene.tools[0]->mesh(); }
    // Masks the points with x below 1 fully; the x = 1 column gets `edge`.
    void maskLeft(float edge)
    {
        Mesh& m = mesh();
        // Clearing the whole mask first lets a test call this twice: the second call with 0.5
        // leaves no old 1 in the middle column. The x = 2 column gets its 0 only from here.
        m.mask.assign(m.positions.size(), 0.0f);
        for (size_t i = 0; i < m.positions.size(); ++i)
            if (m.positions[i].x < 0.5f)
                m.mask[i] = 1;
            else if (m.positions[i].x < 1.5f)
                m.mask[i] = edge;
    }
    // Points that rose by 1 in z, and by part of it.
    void risen(int& whole, int& part)
    {
        // Reads absolute z, not a difference, so the counts are right only while the grid lies
        // flat at z = 0 before the move; any earlier lift has to be undone first.
        whole = part = 0;
        for (const vec3& p : mesh().positions)
            if (p.z > 0.9999f)
                ++whole;
            else if (p.z > 0.0001f)
                ++part;
    }
};

struct Case
{
    const char* line;
    const char* reply;
};
}  // namespace

TEST_F(GizmoWord, RefusalsChangeNothing)
{
    // The table keeps bare pointers into this string, so it must be declared before the table and
    // outlive it.
    const std::string usage =
        "FAIL: usage: gizmo move dx dy dz | gizmo rotate x|y|z degrees | gizmo scale s | gizmo scale sx sy sz   "
        "[masked|whole] [pivot x y z]";
    // The limits sit in the last rows: 3e38 and 1e38 still fit a float, so those replies come from
    // the check on the transform and not from number parsing. A move of 1e-9 counts as no move and
    // must leave no undo step.
    const Case cases[] = {
        {"gizmo", usage.c_str()},
        {"gizmo move 0 1", usage.c_str()},
        {"gizmo move 0 1 0 2", usage.c_str()},
        {"gizmo rotate y", usage.c_str()},
        {"gizmo scale 1 2", usage.c_str()},
        {"gizmo rotate y 90 pivot 0 0", "FAIL: pivot needs x y z"},
        {"gizmo rotate 90 y", "FAIL: expected x, y or z, got '90'"},
        {"gizmo scale 0", "FAIL: scale values must be above 0"},
        {"gizmo scale 1 -1 1 whole", "FAIL: scale values must be above 0"},
        {"gizmo Spin 10", "FAIL: expected move, rotate, scale or info, got 'Spin'"},
        {"gizmo move 0 1 x", "FAIL: 'x' is not a number"},
        {"gizmo scale 2 masked",
         "FAIL: nothing is masked, so there is no masked part to move. Mask it first, or leave out the word masked"},
        {"gizmo move 3e38 0 0", "FAIL: that transform is too large: a point would leave the number range. Nothing changed"},
        {"gizmo scale 1e38 pivot 0 0 0", "FAIL: that transform is too large: a point would leave the number range. Nothing changed"},
        {"gizmo move 0 0 1e-9", "FAIL: no points moved"},
    };
    const std::vector<vec3> before = mesh().positions;
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        EXPECT_EQ(mesh().positions, before) << c.line;
        EXPECT_TRUE(scene.undoStack.empty()) << c.line;
        EXPECT_FALSE(scene.gizmoActive) << c.line;
    }
    // The scene holds one subtool, so index 3 points at none. The line itself is well formed,
    // which leaves the missing subtool as the only reason to refuse.
    scene.active = 3;
    EXPECT_EQ(line("gizmo move 0 1 0"), "FAIL: there is no active subtool");
}

TEST_F(GizmoWord, TargetsOfAHalfMaskedGrid)
{
    EXPECT_EQ(line("gizmo info"), "the gizmo would move the whole subtool, around 1 1 0");
    // With an empty mask, info still answers and falls back to the centre of the whole grid, while
    // a real transform with the same word is refused.
    EXPECT_EQ(line("gizmo info masked"), "the gizmo would move the masked part, around 1 1 0");
    maskLeft(1);  // columns x = 0 and x = 1 masked, x = 2 free
    EXPECT_EQ(line("gizmo info"), "the gizmo would move the part that is not masked, around 2 1 0");
    EXPECT_EQ(line("gizmo INFO masked"), "the gizmo would move the masked part, around 0.5 1 0");
    // The word whole wins over masked, and info reports the found centre even when a pivot is
    // given.
    EXPECT_EQ(line("gizmo info masked whole pivot 5 5 5"), "the gizmo would move the whole subtool, around 1 1 0");

    int whole = 0, part = 0;
    EXPECT_EQ(line("gizmo move 0 0 1"), "Move: 3 points of the part that is not masked, around 2 1 0");
    risen(whole, part);
    EXPECT_EQ(whole, 3);
    EXPECT_EQ(scene.undoStack.back()->label, "Gizmo Move");
    // Puts the grid back to z = 0 for the next count. The mask stays, as the next line still finds
    // 6 masked points.
    ASSERT_EQ(line("undo"), "undo x1");

    EXPECT_EQ(line("gizmo move 0 0 1 masked"), "Move: 6 points of the masked part, around 0.5 1 0");
    risen(whole, part);
    EXPECT_EQ(whole, 6);
    line("undo");
    EXPECT_EQ(line("gizmo move 0 0 1 masked whole"), "Move: 9 points of the whole subtool, around 1 1 0");
    risen(whole, part);
    EXPECT_EQ(whole, 9);
    line("undo");

    // A soft edge moves part of the way.
    maskLeft(0.5f);
    // The three free points rise by 1, the three at 0.5 rise by half, and the fully masked column
    // stays, which makes 6. The pivot stays at x = 2, so half-masked points do not pull on it; a
    // weighted mean would give about 1.67.
    EXPECT_EQ(line("gizmo move 0 0 1"), "Move: 6 points of the part that is not masked, around 2 1 0");
    risen(whole, part);
    EXPECT_EQ(whole, 3);
    EXPECT_EQ(part, 3);
    EXPECT_EQ(scene.undoStack.size(), 1u);
}

TEST_F(GizmoWord, GivenAndFoundPivots)
{
    // The point at the origin lies on the axis and stays, hence 8 of 9. A turn of +90 sends (x, y)
    // to (-y, x), so the lowest x becomes -2; a turn the other way would leave it at 0.
    EXPECT_EQ(line("gizmo rotate z 90 pivot 0 0 0"), "Rotate: 8 points of the whole subtool, around 0 0 0");
    vec3 lo, hi;
    mesh().bounds(lo, hi);
    EXPECT_NEAR(lo.x, -2.0f, 1e-5f);
    EXPECT_NEAR(hi.y, 2.0f, 1e-5f);
    EXPECT_EQ(scene.undoStack.back()->label, "Gizmo Rotate");
    line("undo");

    // With no pivot given, the centre 1 1 0 is used and the middle point stays. The edges go to 1
    // + 2 * (0 - 1) = -1 and 1 + 2 * (2 - 1) = 3.
    EXPECT_EQ(line("gizmo scale 2"), "Scale: 8 points of the whole subtool, around 1 1 0");
    mesh().bounds(lo, hi);
    EXPECT_NEAR(lo.x, -1.0f, 1e-5f);
    EXPECT_NEAR(hi.x, 3.0f, 1e-5f);
    EXPECT_EQ(scene.undoStack.back()->label, "Gizmo Scale");
    line("undo");

    maskLeft(1);
    // Only the x = 2 column is free. Its y values 0, 1, 2 become 0, 3, 6 around y = 0, so one
    // point stays and 2 are counted.
    EXPECT_EQ(line("gizmo scale 1 3 1 pivot 2 0 0"), "Scale: 2 points of the part that is not masked, around 2 0 0");
    mesh().bounds(lo, hi);
    EXPECT_NEAR(hi.y, 6.0f, 1e-5f);
    EXPECT_EQ(scene.undoStack.size(), 1u);
}
