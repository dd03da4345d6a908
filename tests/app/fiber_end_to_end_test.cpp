// Fibers end to end: a script through the runner turns the preview on over
// the start-up sphere, accepts the strands as a subtool and undoes it; then,
// with the preview on, a stroke through the viewport input and the next
// drawn frame put the strands on the moved surface, and moving the camera
// grows nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app.h"
#include "tests/render/gl_context.h"
#include "tests/sculpt/stroke_fixtures.h"

TEST(FiberEndToEnd, ScriptPreviewAcceptUndo)
{
    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    const ScriptResult r = app.runScriptText("menu Tool \"Fibers Preview\"\n"
                                             "expect status \"fibers on\"\n"
                                             "menu Tool \"Fibers Accept\"\n"
                                             "expect subtools = 2\n"
                                             "undo\n"
                                             "expect subtools = 1\n",
                                             "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, 6) << r.log;
    ASSERT_EQ(app.scene.tools.size(), 1u);
    EXPECT_FALSE(app.scene.tools[0]->fibers.preview);
    EXPECT_FALSE(app.openError) << app.errorText;
}

using FiberDrawEndToEnd = GlTest;

TEST_F(FiberDrawEndToEnd, StrokeThenFrameRegrowsOnTheMovedSurface)
{
    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    app.scene.reset(strokefix::flatGrid(40, 2));
    app.brush = strokefix::brushOf(kBrushStandard, 0.3f, 0.5f);
    app.viewRect = {0, 0, 800, 600};
    app.setView(0, 0);
    app.frameView();
    SubTool& t = *app.scene.tools[0];
    t.fibers.settings.max = 2;
    app.fire(*app.item("tool.fibers_preview"));
    ASSERT_TRUE(t.fibers.preview) << app.errorText;
    auto draw = [&] { renderer->draw(app.scene, app.camera, 0, 0, 64, 64, 64, app.drawSettings()); };
    draw();
    EXPECT_FALSE(t.fibers.fullRefresh);  // uploaded
    const std::vector<vec3> before = t.fibers.points;

    // A stroke across the middle of the view.
    auto at = [&](float fx, bool down, bool pressed) {
        App::PointerInput in;
        in.x = fx * 800;
        in.y = 0.5f * 600;
        in.down[0] = down;
        in.pressed[0] = pressed;
        app.viewportInput(in);
    };
    at(0.3f, true, true);
    for (int i = 1; i <= 10; ++i) at(0.3f + 0.4f * float(i) / 10, true, false);
    at(0.7f, false, false);
    ASSERT_NE(t.mesh().positions, strokefix::flatGrid(40, 2).positions);
    EXPECT_EQ(t.fibers.points, before);  // nothing grows until the frame

    draw();
    EXPECT_FALSE(t.fibers.fullRefresh);
    EXPECT_EQ(t.fibers.meshStamp, t.changeCount);
    EXPECT_NE(t.fibers.points, before);
    // The same strands as a growth on the moved level.
    SubTool fresh;
    fresh.setMesh(t.mesh());
    fresh.fibers.preview = true;
    fresh.fibers.settings = t.fibers.settings;
    ASSERT_TRUE(fresh.fiberSync());
    ASSERT_EQ(fresh.fibers.points.size(), t.fibers.points.size());
    EXPECT_EQ(std::memcmp(fresh.fibers.points.data(), t.fibers.points.data(), t.fibers.points.size() * sizeof(vec3)),
              0);

    // The camera turning grows nothing.
    const vec3* data = t.fibers.points.data();
    app.setView(40, 25);
    app.frameView();
    draw();
    EXPECT_EQ(t.fibers.points.data(), data);
    EXPECT_FALSE(t.fibers.fullRefresh);
}
