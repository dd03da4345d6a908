// The viewport tools end to end on an app without a window: menu lines arm
// a curve tool, a stamp and Scale Last Stroke, the pointer works them
// through the viewport input, and expect and undo lines check the result.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/view_drive.h"
#include "tests/test_files.h"

using viewdrive::line;

TEST(ViewportToolsEndToEnd, StrapStampAndScaleLastStroke)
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
    };

    // A strap round the sphere, closed where it began.
    run("menu Brush \"Curve: Strap\"\n");
    std::vector<vec2> round;
    for (int i = 0; i <= 48; ++i) {
        const float a = 2 * float(M_PI) * float(i % 48) / 48;
        round.push_back(vec2(400 + 110 * std::cos(a), 300 + 110 * std::sin(a)));
    }
    v.drag(round);
    EXPECT_EQ(app.status(), "Added a strap in a closed loop as subtool 2");
    run("expect subtools = 2\nexpect undo = 1\nundo\nexpect subtools = 1\n");

    // A ring stamped with a click (X symmetry off: one step).
    run("menu Brush \"Stamp: Ring\"\n");
    app.brush.symX = 0;
    v.click(vec2(420, 280));
    EXPECT_EQ(app.status().rfind("Stamped Ring (", 0), 0u) << app.status();
    run("expect subtools = 1\nexpect undo = 1\nundo\nexpect undo = 0\n");

    // A stroke, then Scale Last Stroke and a drag 160 interface pixels to
    // the right: the same undo count, the stroke twice as large.
    run("menu Brush \"Standard\"\n");
    v.drag(line(vec2(360, 300), vec2(440, 300), 20));
    run("expect undo = 1\nmenu Stroke \"Scale Last Stroke\"\n");
    ASSERT_EQ(app.lastTool, 2);
    const StrokeRec before = *app.scene.lastStroke;
    const float ui = app.uiScale;
    v.drag(line(vec2(400, 300), vec2(400 + 160 * ui, 300), 8));
    run("expect undo = 1\n");
    const StrokeRec& after = *app.scene.lastStroke;
    ASSERT_EQ(after.points.size(), before.points.size());
    for (size_t i = 1; i < after.points.size(); ++i)
        EXPECT_NEAR(length(after.points[i] - after.points[0]), 2 * length(before.points[i] - before.points[0]), 1e-5f);
    EXPECT_EQ(app.lastTool, 0);
    run("undo\nexpect undo = 0\n");
}
