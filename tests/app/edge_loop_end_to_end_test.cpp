// Creases and edge loops end to end on an app without a window: a script
// tags a cube's edges, bevels them, cuts along a mask border, adds loops
// round the polygroups and undoes it all back to the tagged cube.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "tests/test_files.h"

TEST(EdgeLoopEndToEnd, ScriptTagsBevelsCutsLoopsAndUndoes)
{
    testfiles::TempDir dir("daskolin_edge_loops_e2e_");
    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    const std::string script =
        "add cube\n"
        "crease angle 30\n"
        "expect creases > 0\n"
        "crease bevel 10 2\n"
        "expect creases = 0\n"
        "mask_box -10 -10 -10 0 10 10\n"
        "edgeloop masked\n"
        "edgeloop groups 2\n"
        "undo 4\n"
        "expect creases > 0\n"
        "crease level 0\n";
    const ScriptResult r = app.runScriptText(script, dir.dir.string());
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_NE(r.log.find("creases hold for 1 divides"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("cut along the edge of the mask: "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("undo x4"), std::string::npos) << r.log;
    EXPECT_EQ(app.scene.activeTool()->creaseLevel, 1);
    EXPECT_EQ(app.scene.activeTool()->levels.size(), 1u);
}
