// The words that add, pick, name, copy, delete, merge, show, hide and place
// whole subtools.
#include <gtest/gtest.h>

#include <string>

#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_meshes.h"

namespace
{
// Runs script lines against a scene holding one cube and compares each whole reply, then reads the
// Scene itself to confirm what the line did or left alone. A line goes through the shared
// ScriptEnv, which points at the fixture's scene, so selection, subtool list and undo stack carry
// over from one line to the next within a test. The order of lines therefore matters: many
// expected numbers come from the steps before them. GoogleTest builds a new fixture for each test,
// so nothing carries over between tests.
struct SubtoolWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(testmesh::cube());  // 0..1 on every axis
        scene.tools[0]->name = "Body";
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Takes the middle of the bounding box, not the mean of the points. The index counts from 0,
    // while the script's replies count subtools from 1.
    vec3 centre(size_t i) const
    {
        vec3 lo, hi;
        scene.tools[i]->mesh().bounds(lo, hi);
        return (lo + hi) * 0.5f;
    }
    // Gives the full width of the bounding box per axis, so a shape that reaches 2 to each side of
    // its centre measures 4.
    vec3 extent(size_t i) const
    {
        vec3 lo, hi;
        scene.tools[i]->mesh().bounds(lo, hi);
        return hi - lo;
    }
};

struct Case
{
    const char* line;
    const char* reply;
};
}  // namespace

TEST_F(SubtoolWords, AddPlacesANamedShape)
{
    // One number is a size, three are a place and four are both, so two or five numbers get the
    // usage reply. The 3e38 in the last line still fits a float, whose limit is about 3.4e38, so
    // it parses and is refused by the range check instead.
    const Case refused[] = {
        {"add", "FAIL: usage: add shape [size] [x y z]"},
        {"add cube 1 2", "FAIL: usage: add shape [size] [x y z]"},
        {"add cube 1 2 3 4 5", "FAIL: usage: add shape [size] [x y z]"},
        {"add box", "FAIL: unknown shape 'box'"},
        {"add sphere 0", "FAIL: size must be above 0"},
        {"add sphere -1 0 0 0", "FAIL: size must be above 0"},
        {"add sphere 1 0 0 x", "FAIL: 'x' is not a number"},
        {"add sphere 1e30 3e38 0 0", "FAIL: that size or place is too large: a point would leave the number range"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    // A refused line must add neither a subtool nor an undo step.
    EXPECT_EQ(scene.tools.size(), 1u);
    EXPECT_TRUE(scene.undoStack.empty());

    // The size is a half width: size 2 centred on x = 1 spans -1 to 3, an extent of 4. The reply's
    // subtool 2 is index 1 in scene.active.
    EXPECT_EQ(line("add CUBE 2 1 0 0"), "added cube as subtool 2 (3456 polygons)");
    EXPECT_EQ(scene.active, 1);
    EXPECT_NEAR(centre(1).x, 1.0f, 1e-5f);
    EXPECT_NEAR(extent(1).x, 4.0f, 1e-5f);
    // Three numbers are read as the place and the size stays at 1, hence a centre y of 2 and an
    // extent of 2. Underscores don't count when the shape is looked up, but the reply repeats
    // them.
    EXPECT_EQ(line("add c_u_b_e 1 2 3"), "added c_u_b_e as subtool 3 (3456 polygons)");
    EXPECT_NEAR(centre(2).y, 2.0f, 1e-5f);
    EXPECT_NEAR(extent(2).y, 2.0f, 1e-5f);
    EXPECT_EQ(line("add ring 0.5"), "added ring as subtool 4 (2048 polygons)");
    EXPECT_EQ(scene.tools[3]->name, "Torus");
    // One step for each of the three accepted adds. ASSERT stops the test here because back() on
    // an empty stack is undefined.
    ASSERT_EQ(scene.undoStack.size(), 3u);
    EXPECT_EQ(scene.undoStack.back()->label, "Append");
    // The generated shapes by name, as the interface's Initialize commands add them.
    EXPECT_EQ(line("add terrain"), "added terrain as subtool 5 (9216 polygons)");
    EXPECT_EQ(scene.tools[4]->name, "Terrain");
    EXPECT_EQ(line("add Sweep_Profile"), "added sweep_profile as subtool 6 (576 polygons)");
    EXPECT_EQ(scene.tools[5]->name, "Sweep Profile");
    // Only the underscore spelling is matched; a hyphen makes the name unknown.
    EXPECT_EQ(line("add sweep-profile"), "FAIL: unknown shape 'sweep-profile'");
    EXPECT_EQ(line("new gear force"), "new project");
    ASSERT_EQ(scene.tools.size(), 1u);
    EXPECT_EQ(scene.tools[0]->name, "Gear");
    EXPECT_EQ(scene.tools[0]->mesh().faceCount(), 256u);
    // Called directly on the scene, past the script. The new project holds just the gear, so the
    // helix lands at index 1 although the call returns 2.
    EXPECT_EQ(scene.insertPrim("helix", true), 2);
    EXPECT_EQ(scene.tools[1]->name, "Helix");
}

TEST_F(SubtoolWords, SelectByNumberAndName)
{
    line("add cube");
    line("add sphere");
    // A name made of digits shows which reading wins: "select 7" is taken as a number and fails,
    // so this subtool is reached by its position, 2.
    scene.tools[1]->name = "7";
    // Whole numbers, negative ones too, are checked against the list size. 1.5 is not whole and
    // falls through to the name search, which ignores case, while the reply prints the stored
    // name.
    const Case cases[] = {
        {"select", "FAIL: usage: select number|name"},
        {"select 0", "FAIL: there is no subtool 0 (there are 3)"},
        {"select 4", "FAIL: there is no subtool 4 (there are 3)"},
        {"select -2", "FAIL: there is no subtool -2 (there are 3)"},
        {"select 1.5", "FAIL: no subtool is named '1.5'"},
        {"select BODY", "selected 1 \"Body\""},
        {"select 2", "selected 2 \"7\""},
        {"select sphere", "selected 3 \"Sphere\""},
        {"select 7", "FAIL: there is no subtool 7 (there are 3)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    // The last line that worked picked number 3, index 2; the failed "select 7" after it left the
    // selection alone.
    EXPECT_EQ(scene.active, 2);
    EXPECT_EQ(scene.undoStack.size(), 2u);  // the two adds only
}

TEST_F(SubtoolWords, ListChangesAndTheirUndoSteps)
{
    // Cleared so that the check after "hide" can tell whether that line marks the project as
    // changed.
    scene.modified = 0;
    const Case cases[] = {
        {"delete", "FAIL: can't delete the last subtool"},
        {"merge_down", "FAIL: there is no subtool below the active one"},
        {"rename", "FAIL: usage: rename \"name\""},
        {"show 1", "FAIL: usage: show|hide"},
        {"hide x", "FAIL: usage: show|hide"},
        {"duplicate now", "FAIL: usage: duplicate"},
        {"hide", "hidden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    // Visibility is neither a project change nor an undo step.
    EXPECT_FALSE(scene.tools[0]->visible);
    EXPECT_FALSE(scene.modified);
    EXPECT_EQ(line("show"), "shown");
    EXPECT_TRUE(scene.tools[0]->visible);
    EXPECT_TRUE(scene.undoStack.empty());

    // The quotes keep the blank inside one argument. A rename marks the project as modified but
    // adds no undo step.
    EXPECT_EQ(line("rename \"Left Arm\""), "renamed to Left Arm");
    EXPECT_EQ(scene.tools[0]->name, "Left Arm");
    EXPECT_TRUE(scene.modified);
    EXPECT_TRUE(scene.undoStack.empty());

    EXPECT_EQ(line("duplicate"), "duplicated, active is now 2");
    EXPECT_EQ(scene.tools[1]->name, "Left Arm copy");
    EXPECT_EQ(scene.undoStack.back()->label, "Duplicate");
    // The copy became active and is last in the list, so nothing lies below it. Selecting 1 puts
    // the copy below the active subtool and the merge can run.
    EXPECT_EQ(line("merge_down"), "FAIL: there is no subtool below the active one");
    line("select 1");
    EXPECT_EQ(line("merge_down"), "merged. Run morvmesh to fuse the pieces into one skin");
    ASSERT_EQ(scene.tools.size(), 1u);
    // Both cubes keep their 6 faces, since merging joins the lists without fusing the surfaces.
    EXPECT_EQ(scene.tools[0]->mesh().faceCount(), 12u);
    EXPECT_EQ(scene.undoStack.back()->label, "Merge Down");
    line("duplicate");
    EXPECT_EQ(line("delete"), "deleted, 1 subtool(s) left");
    EXPECT_EQ(scene.undoStack.back()->label, "Delete Subtool");
    // Duplicate, Merge Down, Duplicate and Delete Subtool; the rename, show, hide and refused
    // lines added none.
    EXPECT_EQ(scene.undoStack.size(), 4u);
}

TEST_F(SubtoolWords, MoveScaleAndRotate)
{
    // The word count is checked first, then the values. "inf" is stopped as a number, while 3e38
    // parses and is stopped by the range check on the moved points.
    const Case refused[] = {
        {"move 1 2", "FAIL: usage: move dx dy dz"},
        {"move 1 2 inf", "FAIL: 'inf' is not a number"},
        {"move 3e38 0 0", "FAIL: that transform is too large: a point would leave the number range. Nothing changed"},
        {"scale", "FAIL: usage: scale s | scale sx sy sz [origin]"},
        {"scale 1 2", "FAIL: usage: scale s | scale sx sy sz [origin]"},
        {"scale origin", "FAIL: usage: scale s | scale sx sy sz [origin]"},
        {"scale 1 -1 1", "FAIL: scale values must be above 0 (use mirror to flip a shape)"},
        {"scale 0 origin", "FAIL: scale values must be above 0 (use mirror to flip a shape)"},
        {"scale 3e38", "FAIL: that transform is too large: a point would leave the number range. Nothing changed"},
        {"rotate y", "FAIL: usage: rotate x|y|z degrees [origin]"},
        {"rotate y 90 1", "FAIL: usage: rotate x|y|z degrees [origin]"},
        {"rotate w 90", "FAIL: expected x, y or z, got 'w'"},
        {"rotate 90 y", "FAIL: expected x, y or z, got '90'"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    EXPECT_TRUE(scene.undoStack.empty());
    // Compared exactly, because an untouched cube has its centre at 0.5 without rounding.
    EXPECT_EQ(centre(0).x, 0.5f);

    // Scaling about the centre turns 0..1 into -0.5..1.5.
    EXPECT_EQ(line("scale 2"), "scaled");  // about the centre
    EXPECT_NEAR(centre(0).x, 0.5f, 1e-6f);
    EXPECT_NEAR(extent(0).x, 2.0f, 1e-6f);
    EXPECT_EQ(scene.undoStack.back()->label, "Scale");
    // Scaling about the origin moves the centre too: z goes from -0.5..1.5 to -0.25..0.75.
    EXPECT_EQ(line("scale 1 1 0.5 ORIGIN"), "scaled");
    EXPECT_NEAR(centre(0).z, 0.25f, 1e-6f);
    EXPECT_NEAR(extent(0).z, 1.0f, 1e-6f);
    EXPECT_EQ(line("move 0 0 -0.25"), "moved");
    EXPECT_NEAR(centre(0).z, 0.0f, 1e-6f);
    EXPECT_EQ(scene.undoStack.back()->label, "Move");

    // Centre (0.5, 0.5, 0), extent (2, 2, 1): a quarter turn about y keeps
    // the centre; about the origin it carries the centre to (0, 0.5, -0.5).
    EXPECT_EQ(line("rotate y 90"), "rotated");
    EXPECT_NEAR(centre(0).x, 0.5f, 1e-5f);
    EXPECT_NEAR(extent(0).x, 1.0f, 1e-5f);
    EXPECT_NEAR(extent(0).z, 2.0f, 1e-5f);
    EXPECT_EQ(line("rotate Y 90 origin"), "rotated");
    EXPECT_NEAR(centre(0).x, 0.0f, 1e-5f);
    EXPECT_NEAR(centre(0).z, -0.5f, 1e-5f);
    EXPECT_EQ(scene.undoStack.back()->label, "Rotate");
    EXPECT_EQ(scene.undoStack.size(), 5u);
}

TEST_F(SubtoolWords, EveryLevelMovesAndNothingBecomesInfinite)
{
    // Gives the subtool a second level and adds the first of the two undo steps counted at the
    // end.
    scene.divide(false);
    ASSERT_EQ(scene.tools[0]->levels.size(), 2u);
    EXPECT_EQ(line("move 1 0 0"), "moved");
    // Each level started at x = 0, so a move applied to just one of them would leave the other's
    // low edge there.
    for (const Mesh& level : scene.tools[0]->levels) {
        vec3 lo, hi;
        level.bounds(lo, hi);
        EXPECT_NEAR(lo.x, 1.0f, 1e-5f);
    }
    // The coarse level is large enough that this scale would overflow it,
    // though the check sees every level.
    scene.tools[0]->levels[0].positions[0] = vec3(1e37f, 0, 0);
    // 1e37 times 100 is 1e39, above the float limit of about 3.4e38.
    EXPECT_EQ(line("scale 100 origin"),
              "FAIL: that transform is too large: a point would leave the number range. Nothing changed");
    EXPECT_EQ(scene.tools[0]->levels[0].positions[0].x, 1e37f);
    EXPECT_EQ(scene.undoStack.size(), 2u);
}

TEST_F(SubtoolWords, WithoutAnActiveSubtool)
{
    // The list has one entry, so index 5 points past its end and counts as no active subtool.
    scene.active = 5;
    // The lines carry complete arguments, so a usage reply can't come before the subtool check.
    for (const char* l : {"rename x", "duplicate", "show", "hide", "move 1 2 3", "scale 2", "rotate y 9 origin"})
        EXPECT_EQ(line(l), "FAIL: there is no active subtool") << l;
}
