// Masks and the morph target end to end on an app without a window: short
// scripts click the commands through the script's menu word and check each
// step, a pointer stroke goes through the viewport input between storing the
// target and morphing back to it, and the same steps fired by id as the
// interface fires them give the same results.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/app/app_fixture.h"
#include "tests/test_meshes.h"

namespace
{
Mesh fixture()
{
    Mesh m = testmesh::bumpySphere(12);
    m.ensureAttributes();
    return m;
}

// An app with its hooks filled as the run mode fills them, looking head on
// at the bumpy sphere through an 800 x 600 view.
struct Headless : apptest::Windowless
{
    Headless()
    {
        app.runMode = true;
        app.fillHooks();
        app.buildCommands();
        app.scene.reset(fixture());
        app.scene.undoStack.clear();
        app.viewRect = {0, 0, 800, 600};
        app.setView(0, 0);
        app.frameView();
    }
    Mesh& mesh() { return app.scene.tools[0]->mesh(); }
    // A left drag across the middle of the view.
    void stroke()
    {
        auto at = [&](float fx, bool down, bool pressed) {
            App::PointerInput in;
            in.x = fx * app.viewRect[2];
            in.y = 0.5f * app.viewRect[3];
            in.down[0] = down;
            in.pressed[0] = pressed;
            app.viewportInput(in);
        };
        at(0.45f, true, true);
        ASSERT_EQ(app.dragMode, 1);
        for (int i = 1; i <= 10; ++i) at(0.45f + 0.01f * float(i), true, false);
        at(0.55f, false, false);
        ASSERT_EQ(app.dragMode, 0);
    }
};

struct Step
{
    const char* script;  // null: a pointer step, taken the same way by both apps
    std::function<void(Headless&)> byId;
};
}  // namespace

TEST(MaskEndToEnd, MenuClicksStrokeAndUndoAgreeWithCommandsById)
{
    const std::string points = std::to_string(fixture().positions.size());
    const std::string allMasked = "menu Tool \"Mask All\"\nexpect masked = " + points + "\nexpect undo = 1\n";
    const std::vector<Step> steps = {
        {allMasked.c_str(), [](Headless& h) { h.fire("mask.mask_all"); }},
        {"menu Tool \"Invert Mask\"\nexpect masked = 0\nexpect undo = 2\n",
         [](Headless& h) { h.fire("mask.invert_mask"); }},
        {"menu Tool \"Mask By Cavity\"\nexpect masked > 0\nexpect status \"Masked the grooves: \"\n"
         "expect undo = 3\n",
         [](Headless& h) { h.fire("mask.mask_by_cavity"); }},
        {"undo\nexpect masked = 0\nexpect undo = 2\n", [](Headless& h) { h.fire("edit.undo"); }},
        {"menu Tool \"Store Morph Target\"\nexpect morph = 1\n"
         "expect status \"Stored this shape as the morph target\"\nexpect undo = 2\n",
         [](Headless& h) { h.fire("tool.store_morph_target"); }},
        {nullptr, [](Headless& h) { h.stroke(); }},
        {"expect undo = 3\nmenu Tool \"Morph\"\nexpect status \"Moved 100% of the way to the morph target\"\n"
         "expect undo = 4\n",
         [](Headless& h) { h.fire("tool.morph"); }},
        {"undo 4\nexpect undo = 0\nexpect masked = 0\nexpect morph = 1\n",
         [](Headless& h) {
             for (int k = 0; k < 4; ++k) h.fire("edit.undo");
         }},
    };

    Headless script, ui;
    std::vector<vec3> afterStore, afterStroke;
    for (size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        if (step.script) {
            const ScriptResult r = script.app.runScriptText(step.script, "");
            EXPECT_EQ(r.errors, 0) << step.script << "\n" << r.log;
            // Every line answered ok.
            int lines = 0;
            for (const char* c = step.script; *c; ++c) lines += *c == '\n';
            EXPECT_EQ(r.commands, lines) << r.log;
            for (int n = 1; n <= lines; ++n)
                EXPECT_NE(r.log.find(std::to_string(n) + " ok: "), std::string::npos) << n << "\n" << r.log;
        } else {
            step.byId(script);
        }
        step.byId(ui);
        EXPECT_EQ(script.mesh().mask, ui.mesh().mask) << k;
        EXPECT_EQ(script.mesh().positions, ui.mesh().positions) << k;
        EXPECT_EQ(script.app.scene.undoStack.size(), ui.app.scene.undoStack.size()) << k;
        if (k == 2) {
            EXPECT_EQ(script.app.view.mask, 1);
            EXPECT_EQ(ui.app.view.mask, 1);
        }
        if (k == 4) afterStore = script.mesh().positions;
        if (k == 5) afterStroke = script.mesh().positions;
        if (k == 6) {
            // Morph at 100 with nothing masked puts the stored shape back.
            ASSERT_EQ(script.mesh().positions.size(), afterStore.size());
            for (size_t i = 0; i < afterStore.size(); ++i)
                ASSERT_NEAR(length(script.mesh().positions[i] - afterStore[i]), 0, 1e-5f) << i;
        }
    }
    // The stroke moved the model.
    float most = 0;
    for (size_t i = 0; i < afterStore.size(); ++i) most = std::max(most, length(afterStroke[i] - afterStore[i]));
    EXPECT_GT(most, 1e-3f);

    // Stepped all the way back: the fixture's positions and mask.
    const Mesh start = fixture();
    for (Headless* h : {&script, &ui}) {
        ASSERT_EQ(h->mesh().positions.size(), start.positions.size());
        for (size_t i = 0; i < start.positions.size(); ++i)
            ASSERT_NEAR(length(h->mesh().positions[i] - start.positions[i]), 0, 1e-6f) << i;
        EXPECT_EQ(h->mesh().mask, start.mask);
    }
}
