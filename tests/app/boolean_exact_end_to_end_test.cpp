// The exact boolean reached through an app without a window: a script lays
// out two overlapping subtools, the boolean runs on the app's scene as the
// solid-building commands call it, and the script checks and undoes it.
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/test_files.h"

TEST(ExactBooleanEndToEnd, ScriptSetsUpChecksAndUndoes)
{
    testfiles::TempDir dir{"daskolin_bool_e2e_"};
    App app;
    app.configDir = dir / "config";
    app.controlDir = dir / "control";
    app.buildCommands();

    ScriptResult r = app.runScriptText("add sphere 1 0.5 0.2 0\nselect 1\nexpect subtools = 2\n", "");
    ASSERT_EQ(r.errors, 0) << r.log;
    std::string message;
    const int polygons = app.scene.exactBoolean(0, message);
    ASSERT_GT(polygons, 0) << message;
    EXPECT_EQ(app.scene.undoStack.back()->label, "Boolean Add");

    r = app.runScriptText("expect subtools = 1\nexpect holes = 0\nexpect polygons = " + std::to_string(polygons) +
                              "\nundo\nexpect subtools = 2\n",
                          "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, 5);
}
