// The brush commands end to end on an app without a window: commands fired
// by id as the interface fires them, the state read back through the script
// runner, and a pointer stroke on the default sphere that follows them.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/app/app_fixture.h"

namespace
{
// An app without a window, its script environment filled as the run mode
// fills it, looking at the default sphere head on through an 800 x 600 view.
struct Headless : apptest::Windowless
{
    Headless()
    {
        app.env.brush.radius = 0.15f;
        app.runMode = true;
        app.buildCommands();
        app.brush.symX = 0;  // a brush without symmetry, so that the click turns it on
        app.viewRect = {0, 0, 800, 600};
        app.setView(0, 0);
        app.frameView();
    }
};

const char* const kClicks[] = {"brush.subtract", "brush.symmetry_x", "brush.flat_curve", "brush.accurate_curve"};

// What the clicks and the Intensity slider set.
void expectSet(const App& app)
{
    EXPECT_TRUE(app.subtract);
    EXPECT_EQ(app.brush.symX, 1);
    EXPECT_EQ(app.brush.falloff, std::vector<float>(6, 1.0f));
    EXPECT_TRUE(app.falloffCustom);
    EXPECT_EQ(app.brush.accuratecurve, 1);
    EXPECT_FLOAT_EQ(app.brush.intensity, 0.8f);
}
}  // namespace

TEST(BrushEndToEnd, CommandsByIdThenAStrokeFollowsThem)
{
    // The interface queues a click and fires it in the frame; the hotkeys
    // and the search fire at once. Both give the same state.
    Headless queued, direct;
    for (const char* id : kClicks) queued.app.activate(queued.cmd(id));
    queued.app.fireQueued();
    queued.cmd("brush.intensity").set(80);
    for (const char* id : kClicks) direct.app.fire(direct.cmd(id));
    direct.cmd("brush.intensity").set(80);
    expectSet(queued.app);
    expectSet(direct.app);
    EXPECT_EQ(queued.app.status(), direct.app.status());
    for (const char* id : kClicks) EXPECT_TRUE(queued.cmd(id).checked()) << id;
    EXPECT_FALSE(queued.cmd("brush.add").checked());

    // The script runner reads the state back. (The script's menu word, which
    // would click these by name, comes with the window hooks.)
    App& app = direct.app;
    const ScriptResult r = app.runScriptText("expect status \"full strength right up to its rim\"\n", "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.log.rfind("1 ok: ", 0), 0u) << r.log;

    // A pointer stroke right of the middle, through the viewport input.
    const std::vector<vec3> before = app.scene.tools[0]->mesh().positions;
    const size_t steps = app.scene.undoStack.size();
    auto at = [&](float fx, float fy, bool down, bool pressed) {
        App::PointerInput in;
        in.x = fx * app.viewRect[2];
        in.y = fy * app.viewRect[3];
        in.down[0] = down;
        in.pressed[0] = pressed;
        app.viewportInput(in);
    };
    at(0.6f, 0.5f, true, true);
    ASSERT_EQ(app.dragMode, 1);
    for (int i = 1; i <= 8; ++i) at(0.6f + 0.005f * float(i), 0.5f, true, false);
    at(0.64f, 0.5f, false, false);
    EXPECT_EQ(app.dragMode, 0);
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);  // one undo step

    // Both mirror sides dug in: points moved toward the middle on +x and -x,
    // none pushed out.
    const std::vector<vec3>& after = app.scene.tools[0]->mesh().positions;
    ASSERT_EQ(after.size(), before.size());
    float deepest[2] = {0, 0};
    float outward = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const float in = length(before[i]) - length(after[i]);
        if (std::fabs(before[i].x) < 0.05f) continue;
        float& side = deepest[before[i].x > 0 ? 0 : 1];
        side = std::fmax(side, in);
        outward = std::fmax(outward, -in);
    }
    EXPECT_GT(deepest[0], 0.005f);
    EXPECT_GT(deepest[1], 0.005f);
    EXPECT_NEAR(deepest[0], deepest[1], 0.25f * deepest[0]);
    EXPECT_LT(outward, 1e-4f);

    // The one undo step takes the whole stroke back.
    ASSERT_TRUE(app.scene.undo());
    const std::vector<vec3>& undone = app.scene.tools[0]->mesh().positions;
    for (size_t i = 0; i < undone.size(); ++i) ASSERT_NEAR(length(undone[i] - before[i]), 0, 1e-6f) << i;
}
