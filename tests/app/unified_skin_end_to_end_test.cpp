// Make Unified Skin reached through an app without a window: a script fuses
// two overlapping spheres into one subtool, skins it, checks and undoes.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/test_files.h"

TEST(UnifiedSkinEndToEnd, SkinWordAddsOneClosedSubtoolAndUndoes)
{
    testfiles::TempDir dir{"daskolin_skin_e2e_"};
    App app;
    app.configDir = dir / "config";
    app.controlDir = dir / "control";
    app.buildCommands();

    const ScriptResult r = app.runScriptText("add sphere 1 0.6 0 0\n"
                                             "select 1\n"
                                             "merge_down\n"
                                             "skin 64 4 2\n"
                                             "expect subtools = 2\n"
                                             "expect holes = 0\n"
                                             "undo\n"
                                             "expect subtools = 1\n",
                                             "");
    EXPECT_EQ(r.commands, 8) << r.log;
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_TRUE(std::regex_search(r.log, std::regex("a skin of [1-9][0-9]* polygons is subtool 2"))) << r.log;
    EXPECT_EQ(app.scene.tools.size(), 1u);
}
