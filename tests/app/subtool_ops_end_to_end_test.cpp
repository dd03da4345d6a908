// Extracting a preview, Remesh All and Project All end to end on an app
// without a window: the Extract command clicked through the script's menu
// word, Remesh All and Project All fired by id as their commands bind them,
// each step checked by expect lines and taken back by undo.
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/app/app_fixture.h"

namespace
{
struct Headless : apptest::Windowless
{
    Headless()
    {
        app.runMode = true;
        app.fillHooks();
        app.buildCommands();
        app.scene.undoStack.clear();
        app.viewRect = {0, 0, 800, 600};
        app.setView(0, 0);
        app.frameView();
    }
    // Runs the lines, each of which must answer ok.
    void script(const std::string& text)
    {
        const ScriptResult r = app.runScriptText(text, "");
        EXPECT_EQ(r.errors, 0) << text << "\n" << r.log;
        int lines = 0;
        for (char c : text) lines += c == '\n';
        EXPECT_EQ(r.commands, lines) << r.log;
        for (int n = 1; n <= lines; ++n)
            EXPECT_NE(r.log.find(std::to_string(n) + " ok: "), std::string::npos) << n << "\n" << r.log;
    }
};
}  // namespace

TEST(SubtoolOpsEndToEnd, ExtractRemeshAllAndProjectAllWithUndo)
{
    Headless h;
    App& app = h.app;
    h.script(
        "mask_sphere 0 0 1 0.6\n"
        "menu Mask \"Extract New Subtool from Mask\"\n"
        "expect subtools = 2\n"
        "expect status \"Extracted a piece of\"\n"
        "menu Mask \"Extract New Subtool from Mask\"\n"
        "expect subtools = 2\n"
        "expect status \"Extracted a piece of\"\n"
        "undo\n"
        "expect subtools = 1\n"
        "undo\n"
        "expect subtools = 2\n");
    ASSERT_EQ(app.scene.tools.size(), 2u);
    EXPECT_EQ(app.scene.tools[1]->name, "Extract preview");
    EXPECT_EQ(app.scene.active, 0);

    h.fire("mask.clear_mask");
    const size_t steps = app.scene.undoStack.size();
    h.fire("subtool.remesh_all");
    h.script(
        "expect subtools = 3\n"
        "expect status \"are skinned as one mesh of\"\n"
        "expect undo = " + std::to_string(steps + 1) + "\n"
        "undo\n"
        "expect subtools = 2\n");

    // The sphere's cap under the preview moves onto the nearer of the
    // shell's two sides.
    const auto before = app.scene.tools[0]->mesh().positions;
    h.fire("subtool.project_all");
    h.script(
        "expect status \"points of this subtool are brought onto\"\n"
        "expect undo = " + std::to_string(steps + 1) + "\n");
    EXPECT_NE(app.scene.tools[0]->mesh().positions, before);
    h.script("undo\nexpect undo = " + std::to_string(steps) + "\n");
    EXPECT_EQ(app.scene.tools[0]->mesh().positions, before);

    // Nothing else shows: nothing is recorded.
    app.scene.tools[1]->visible = false;
    h.fire("subtool.project_all");
    h.script(
        "expect status \"No other visible subtool is within reach\"\n"
        "expect undo = " + std::to_string(steps) + "\n");
}
