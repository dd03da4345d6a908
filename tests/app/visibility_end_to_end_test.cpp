// Visibility, polygroups and the clip brushes end to end on an app without
// a window: menu lines pick the commands, the pointer draws through the
// viewport input, script words do the same, and expect and undo lines check.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/view_drive.h"
#include "tests/test_files.h"

TEST(VisibilityEndToEnd, GroupsShowOnlyScriptWordsAndClip)
{
    testfiles::TempDir dir;
    viewdrive::View v;
    App& app = v.app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    auto run = [&](const std::string& text) {
        const ScriptResult r = app.runScriptText(text, dir.dir.string());
        EXPECT_EQ(r.errors, 0) << r.log;
        return r.log;
    };
    run("new cube force\nmenu Tool \"Groups by Normals\"\nexpect groups = 6\nmenu Tool \"Show Only: Box\"\n"
        "expect status \"Show Only: drag a rectangle\"\n");
    ASSERT_EQ(app.showTool, 2);
    app.frameView();
    const Mesh& m = app.scene.activeTool()->mesh();
    const size_t all = m.faces.size();

    // A box over the left half of the cube keeps what it covers.
    const vec2 lo(2, 2), hi(v.pixel(vec3(0.02f, 0, 0)).x, 598);
    v.drag(viewdrive::line(lo, hi, 6));
    EXPECT_EQ(app.status().rfind("Only that part shows: ", 0), 0u) << app.status();
    const uint64_t hidden = m.hiddenCount();
    EXPECT_GT(hidden, 0u);
    EXPECT_LT(hidden, all);
    run("expect hidden = " + std::to_string(hidden) + "\nundo\nexpect hidden = 0\n");

    // The script's box hides, the group under the middle is isolated.
    run("visibility box 0 0 0.5 1 hide\n");
    EXPECT_GT(m.hiddenCount(), 0u);
    run("undo\nexpect hidden = 0\npolygroups isolate at 0.5 0.5\nexpect hidden = " + std::to_string(all - all / 6) +
        "\nundo\nexpect hidden = 0\n");

    // Clip Rect pressed onto a box in the middle, then Unclip.
    const std::vector<vec3> start = m.positions;
    run("menu Brush \"Clip Rect\"\n");
    ASSERT_EQ(app.clipTool, 2);
    const vec2 c = v.pixel(vec3(0, 0, 0));
    v.drag(viewdrive::line(c - vec2(40, 30), c + vec2(40, 30), 4));
    EXPECT_NE(app.status().find(" points clipped onto the box"), std::string::npos) << app.status();
    const std::vector<vec3>& now = app.scene.activeTool()->mesh().positions;
    EXPECT_NE(now, start);
    run("expect status \"points clipped onto the box\"\nmenu Brush \"Unclip\"\nexpect status \"points taken back\"\n");
    const std::vector<vec3>& back = app.scene.activeTool()->mesh().positions;
    ASSERT_EQ(back.size(), start.size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_LT(length(back[i] - start[i]), 1e-4f) << i;
}
