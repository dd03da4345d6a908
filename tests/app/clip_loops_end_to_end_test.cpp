// Clipping, Unclip, Delete Loops and Panel Loops end to end on an app
// without a window: a script clips the sphere, sculpts, takes the clip back,
// finds no clip once one is undone, then takes loops out of a cylinder,
// makes panels and undoes both back to the cylinder.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "core/prim.h"
#include "tests/test_files.h"

TEST(ClipLoopsEndToEnd, ScriptClipsUnclipsDeletesLoopsAndMakesPanels)
{
    testfiles::TempDir dir("daskolin_clip_loops_e2e_");
    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    const std::string cylinder = std::to_string(prim::cylinder(0.6f, 2, 48, 16).faces.size());
    const std::string script =
        "clip line 0 0.6 1 0.6\n"
        "dab 0 0 1\n"
        "clip unclip\n"
        "clip line 0 0.4 1 0.4\n"
        "undo\n"
        "clip unclip\n"
        "add cylinder\n"
        "edgeloop delete 15 4\n"
        "edgeloop panels loops 2\n"
        "undo 2\n"
        "expect polygons = " + cylinder + "\n";
    const ScriptResult r = app.runScriptText(script, dir.dir.string());
    EXPECT_EQ(r.errors, 1) << r.log;
    auto has = [&](const std::string& text) { return r.log.find(text) != std::string::npos; };
    EXPECT_TRUE(has("1 ok: ") && has(" points clipped")) << r.log;
    EXPECT_TRUE(has("3 ok: ") && has(" points taken back")) << r.log;
    EXPECT_TRUE(has("6 error: there is no clip to take back")) << r.log;
    EXPECT_TRUE(has(" loops taken out")) << r.log;
    EXPECT_TRUE(has("panels made: ")) << r.log;
    EXPECT_TRUE(has("undo x2")) << r.log;
    EXPECT_EQ(app.scene.activeTool()->mesh().faces.size(), prim::cylinder(0.6f, 2, 48, 16).faces.size());
}
