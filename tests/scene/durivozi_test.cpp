// DuriVozi on the active subtool: one undo step on success, none on failure.
#include <gtest/gtest.h>

#include <string>

#include "core/prim.h"
#include "ops/durivozi.h"
#include "scene/scene.h"

namespace
{

// Runs duriVozi through the scene on a subdivided sphere and checks both ways it can end. Success
// swaps the whole stack of levels for a single mesh behind one undo step, and undoing it brings
// back the levels and the current one. Failure may write only the error text: levels, status,
// report and undo stack are compared with values taken before the call.
struct SceneDuriVozi : ::testing::Test
{
    Scene s;
    void SetUp() override { s.reset(prim::sphere(1.0f, 8)); }
    SubTool& tool() { return *s.tools[0]; }
    flow::Settings settings()
    {
        flow::Settings st;
        st.polygons = 300;
        return st;
    }
};

TEST_F(SceneDuriVozi, InstallsOneLevelAsOneStepThatUndoesToAllLevels)
{
    s.divide(true);
    s.divide(true);
    ASSERT_TRUE(s.lower());  // level 2 of 3
    tool().name = "Torso";
    // Set apart from the subtool's name so that the later check proves the new mesh is named after
    // the subtool, not after the mesh it replaces.
    tool().mesh().name = "whatever";
    const size_t steps = s.undoStack.size();
    // Level index 1 is current after the step down, so undo has to land on this face count, not on
    // the finest level's.
    const size_t level1 = tool().levels[1].faces.size();

    flow::Report r;
    std::string err;
    ASSERT_TRUE(s.duriVozi(settings(), &r, err)) << err;
    ASSERT_EQ(tool().levels.size(), 1u);
    EXPECT_EQ(tool().level, 0);
    EXPECT_EQ(tool().mesh().name, "Torso");
    EXPECT_EQ(tool().mesh().faces.size(), r.polygons);
    EXPECT_EQ(s.status, "DuriVozi: " + std::to_string(r.polygons) + " polygons");
    ASSERT_EQ(s.undoStack.size(), steps + 1);
    EXPECT_EQ(s.undoStack.back()->label, "DuriVozi");

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(tool().levels.size(), 3u);
    EXPECT_EQ(tool().level, 1);
    EXPECT_EQ(tool().mesh().faces.size(), level1);
}

TEST_F(SceneDuriVozi, FailureLeavesNoStepAndChangesNothing)
{
    s.divide(false);  // one step to find again
    const size_t steps = s.undoStack.size();
    // The stack size alone would miss one step being swapped for another, so the top step's serial
    // is compared too.
    const uint64_t top = s.topSerial();
    s.status = "before";
    const Mesh before = tool().mesh();

    struct Case
    {
        const char* what;
        int polygons;
        bool noFaces;
        const char* message;
    } cases[] = {
        {"too many", 30000000, false, "that many polygons would be more than 20 million: ask for fewer"},
        {"no faces", 300, true, "the subtool has no polygons"},
    };
    for (const Case& c : cases)
    {
        if (c.noFaces)
            tool().mesh().faces.clear();
        flow::Settings st = settings();
        st.polygons = c.polygons;
        flow::Report r;
        // A marker: it survives only if a failed call leaves the caller's report alone.
        r.text = "kept";
        std::string err;
        EXPECT_FALSE(s.duriVozi(st, &r, err)) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
        EXPECT_EQ(r.text, "kept") << c.what;
        EXPECT_EQ(s.undoStack.size(), steps) << c.what;
        EXPECT_EQ(s.topSerial(), top) << c.what;
        EXPECT_EQ(s.status, "before") << c.what;
        EXPECT_EQ(tool().levels.size(), 2u) << c.what;
    }
    // The "no faces" case emptied the mesh directly, outside the undo stack, so it is put back by
    // hand before undo is tested.
    tool().mesh() = before;

    // The next undo undoes the division.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(tool().levels.size(), 1u);

    // No active subtool.
    s.active = 5;
    std::string err;
    EXPECT_FALSE(s.duriVozi(settings(), nullptr, err));
    EXPECT_EQ(err, "there is no active subtool");
}

}  // namespace
