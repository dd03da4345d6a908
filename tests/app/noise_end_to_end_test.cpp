// Surface noise end to end on an app without a window: a script clicks
// Surface Noise and Apply Noise To Mesh through the menus, checks each and
// steps back; the same steps fired by id give the same model after each,
// and at the end the model is the bumpy fixture again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/prim.h"

namespace
{
// A sphere with bumps of its own, so that the noise lies on shaped ground.
Mesh bumpy()
{
    Mesh m = prim::sphere(1.0f, 12);
    for (vec3& p : m.positions) p = p * (1 + 0.08f * std::sin(5 * p.x) * std::cos(4 * p.y + p.z));
    return m;
}

struct Headless
{
    App app;
    explicit Headless(const Mesh& fixture)
    {
        app.runMode = true;
        app.fillHooks();
        app.buildCommands();
        app.scene.reset(fixture);
        app.noiseEdit.scale = 0.2f;
        app.noiseEdit.strength = 0.05f;
    }
    void fire(const std::string& id)
    {
        Command* c = app.item(id);
        ASSERT_NE(c, nullptr) << id;
        app.activate(*c);
        app.fireQueued();
    }
    const std::vector<vec3>& positions() { return app.scene.activeTool()->mesh().positions; }
};

struct Step
{
    const char* line;
    std::function<void(Headless&)> byId;
};

float maxDiff(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    float d = a.size() == b.size() ? 0 : INFINITY;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::fmax(d, length(a[i] - b[i]));
    return d;
}
}  // namespace

TEST(NoiseEndToEnd, MenuClicksAndIdsAgree)
{
    const Mesh fixture = bumpy();
    const std::vector<Step> steps = {
        // A run ends by putting its counts on the status line: a click and
        // its status check go in one run.
        {"menu Tool \"Surface Noise\"\nexpect status \"Noise is showing on this subtool\"",
         [](Headless& h) { h.fire("tool.surface_noise"); }},
        {"expect noise = 1", nullptr},
        {"expect undo = 1", nullptr},
        {"menu Tool \"Apply Noise To Mesh\"\nexpect status \"The noise is now part of the model\"",
         [](Headless& h) { h.fire("tool.apply_noise_to_mesh"); }},
        {"expect noise = 0", nullptr},
        {"expect undo = 2", nullptr},
        {"undo", [](Headless& h) { h.fire("edit.undo"); }},
        {"expect noise = 1", nullptr},
        {"undo", [](Headless& h) { h.fire("edit.undo"); }},
        {"expect noise = 0", nullptr},
        {"expect undo = 0", nullptr},
    };
    Headless script(fixture), ui(fixture);
    for (const Step& step : steps) {
        const ScriptResult r = script.app.runScriptText(step.line, "");
        const int lines = 1 + int(std::count(step.line, step.line + std::strlen(step.line), '\n'));
        EXPECT_EQ(r.errors, 0) << step.line << "\n" << r.log;
        EXPECT_EQ(r.commands, lines) << r.log;
        EXPECT_EQ(r.log.rfind("1 ok: ", 0), 0u) << r.log;
        if (step.byId) step.byId(ui);
        EXPECT_EQ(script.positions(), ui.positions()) << step.line;
        EXPECT_EQ(script.app.scene.noiseShowing(), ui.app.scene.noiseShowing()) << step.line;
        EXPECT_EQ(script.app.scene.undoStack.size(), ui.app.scene.undoStack.size()) << step.line;
        if (std::string(step.line).rfind("menu Tool \"Apply", 0) == 0) {
            EXPECT_GT(maxDiff(script.positions(), fixture.positions), 0.005f);
        }
    }
    EXPECT_LT(maxDiff(script.positions(), fixture.positions), 1e-6f);
    EXPECT_LT(maxDiff(ui.positions(), fixture.positions), 1e-6f);

    // The whole script in one run: every line ok.
    std::string text;
    for (const Step& step : steps) text += std::string(step.line) + "\n";
    Headless whole(fixture);
    const ScriptResult r = whole.app.runScriptText(text, "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, int(steps.size()) + 2);
    EXPECT_LT(maxDiff(whole.positions(), fixture.positions), 1e-6f);
}
