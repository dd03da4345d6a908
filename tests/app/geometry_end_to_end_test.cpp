// A geometry session end to end: a script through the app's runner, every
// line ok, and the same steps fired by id as the interface does, giving the
// same levels and polygons after every step.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"

namespace
{
struct Session : apptest::Windowless
{
    testfiles::TempDir dir{"daskolin_geo_e2e_"};
    Session()
    {
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
    }
    // Levels, current level and its polygons.
    std::vector<size_t> shape()
    {
        const SubTool& t = *app.scene.activeTool();
        return {t.levels.size(), size_t(t.level), t.mesh().faces.size()};
    }
};

struct Step
{
    const char* line;
    std::function<void(Session&)> byId;  // the same step as the interface takes it
};
}  // namespace

TEST(GeometryEndToEnd, ScriptAndCommandsAgree)
{
    const std::vector<Step> steps = {
        {"divide 2",
         [](Session& s) {
             s.fire("geometry.divide");
             s.fire("geometry.divide");
         }},
        {"level 1", [](Session& s) { s.set("geometry.subdivision_level", 1); }},
        {"level 3", [](Session& s) { s.set("geometry.subdivision_level", 3); }},
        {"live_subdivision on smooth 1",
         [](Session& s) {
             s.set("geometry.live_smooth_levels", 1);
             s.fire("geometry.live_subdivision");
         }},
        {"expect shown > 800000", [](Session&) {}},
        {"live_subdivision apply", [](Session& s) { s.fire("geometry.apply_live_subdivision"); }},
        {"expect levels = 4", [](Session&) {}},
        {"level 1", [](Session& s) { s.set("geometry.subdivision_level", 1); }},
        {"vazedezar on scales size 2",
         [](Session& s) {
             chooseVazedTile(s.app, 1);
             s.set("geometry.vazedezar_height", 2);
             s.fire("geometry.vazedezar");
         }},
        {"vazedezar off", [](Session& s) { s.fire("geometry.vazedezar"); }},
        {"durivozi 2000",
         [](Session& s) {
             s.set("geometry.durivozi_polygons", 2000);
             s.fire("geometry.durivozi");
         }},
        {"expect levels = 1", [](Session&) {}},
        {"mask_sphere 0 1 0 0.5", [](Session& s) { s.app.scene.maskRegion(true, vec3(0, 1, 0), vec3(), 0.5f, 1); }},
        {"mask_invert", [](Session& s) { s.app.scene.maskInvert(); }},
        {"decimate 50",
         [](Session& s) {
             s.set("geometry.decimate_keep", 50);
             s.fire("geometry.decimate");
         }},
        {"undo 3",
         [](Session& s) {
             for (int k = 0; k < 3; ++k) s.fire("edit.undo");
         }},
    };
    Session script, ui;
    for (const Step& step : steps) {
        const ScriptResult r = script.app.runScriptText(step.line, "");
        EXPECT_EQ(r.errors, 0) << step.line << "\n" << r.log;
        EXPECT_EQ(r.log.rfind("1 ok: ", 0), 0u) << r.log;
        step.byId(ui);
        EXPECT_EQ(script.shape(), ui.shape()) << step.line;
        EXPECT_EQ(script.app.scene.undoStack.size(), ui.app.scene.undoStack.size()) << step.line;
        EXPECT_EQ(script.app.scene.activeTool()->mesh().mask, ui.app.scene.activeTool()->mesh().mask) << step.line;
    }
    // Undo took back the decimation and the two mask steps: the DuriVozi result.
    EXPECT_EQ(script.shape()[0], 1u);
    EXPECT_NEAR(double(script.shape()[2]), 2000, 600);
    EXPECT_EQ(script.app.scene.undoStack.back()->label, "DuriVozi");

    // The whole script in one run: every line ok, the same result.
    std::string text;
    for (const Step& step : steps) text += std::string(step.line) + "\n";
    Session whole;
    const ScriptResult r = whole.app.runScriptText(text, "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, int(steps.size()));
    EXPECT_EQ(whole.shape(), script.shape());
}
