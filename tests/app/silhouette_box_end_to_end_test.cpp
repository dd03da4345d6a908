// Silhouette Box through an app without a window: a script adds a cube, the
// app's scene is rebuilt as the command does, and the script checks the
// result and undoes it.
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/test_files.h"

TEST(SilhouetteBoxEndToEnd, CubeRebuiltCheckedAndUndone)
{
    testfiles::TempDir dir{"daskolin_silhouette_e2e_"};
    App app;
    app.configDir = dir / "config";
    app.controlDir = dir / "control";
    app.buildCommands();

    ScriptResult r = app.runScriptText("add cube\n", "");
    ASSERT_EQ(r.errors, 0) << r.log;
    const size_t cube = app.scene.activeTool()->mesh().faces.size();
    ASSERT_GT(app.scene.silhouetteBox(64, 0.3f), 0);
    r = app.runScriptText("expect levels = 1\nexpect holes = 0\nexpect groups = 1\nundo\nexpect polygons = " +
                              std::to_string(cube) + "\n",
                          "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(app.scene.activeTool()->mesh().faces.size(), cube);
}
