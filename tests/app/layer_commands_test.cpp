// The Tool > Layers commands on an app without a window: the registration
// table, each status sentence, the layer list and the Layer Intensity slider
// drawn in interface frames whose pointer and button the test sets.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/catalogue.h"
#include "tests/app/app_fixture.h"
#include "tests/features/layer_fixture.h"
#include "tests/test_ui.h"

using layertest::sculpt;

namespace
{
// Every test builds its own LayerApp, so layers, selection, status and undo steps start afresh.
// Commands are fired by id or drawn in interface frames, and the tests then read the results from
// app.scene, app.status() and app.itemRects.
struct LayerApp : apptest::Windowless
{
    LayerApp()
    {
        app.buildCommands();
        app.scene.reset(layertest::bumpy());
        // At scale 1 the pixel numbers in the tests below, such as the 110 beside the list rows
        // and the 4-pixel slider inset, hold as they are written.
        app.uiScale = 1;
    }
    // Reads the first subtool by its place and not through scene.active, so it still works in the
    // cases that point scene.active at a place without a subtool.
    SubTool& tool() { return *app.scene.tools[0]; }
    // Tests compare this count before and after a command: one more means the command can be
    // undone as one step, the same count means it left no undo step.
    size_t steps() const { return app.scene.undoStack.size(); }
    // Layers "A" below "B", "B" selected, none recording.
    void two() { layertest::twoLayers(app.scene, tool()); }
};

// A click in the middle of an item's box.
void clickOn(testui::WidgetFrames& f, const std::function<void()>& body, const App::ItemRect& r)
{
    // The box comes from app.itemRects, which drawing fills, so the body must have been drawn in a
    // frame before this is called. The middle is worked out before the click begins, from the box
    // as it was last drawn.
    f.click(body, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
}

bool colourIn(const App::ItemRect& r, ImU32 colour)
{
    return testui::WidgetFrames::colourIn(r.x0, r.y0, r.x1, r.y1, colour);
}
}  // namespace

// Compares the layer commands with a table written out by hand, then checks the slider ranges and
// the rows of the Tool palette. Changing a label, icon, help text or position in the program needs
// the same change here.
TEST(LayerCommands, Registration)
{
    LayerApp a;
    struct Row
    {
        const char* id;
        const char* label;
        int kind;
        const char* icon;
        bool keepOpen;
        const char* help;
    };
    // The order of the rows is tested too: row k must sit k places after the first one in the
    // command list. New Layer, for example, is row 6 and must have index first + 6.
    const Row rows[] = {
        {"tool.layers_list", "Layers List", kWidget, "list", false,
         "The subtool's layers, newest on top: the box shows or hides one, REC records into it, a click selects it"},
        {"tool.layer_intensity", "Layer Intensity", kSlider, "intensityup", false,
         "How strongly the selected layer shows: 1 as it was made, more to make it stronger, below 0 the other way "
         "round. Let go to set it (one undo step)"},
        {"tool.select_layer_up", "Select Layer Up", kButton, "up", false, "Selects the layer above"},
        {"tool.select_layer_down", "Select Layer Down", kButton, "down", false, "Selects the layer below"},
        {"tool.move_layer_up", "Move Layer Up", kButton, "raise", true, "Moves the selected layer one up the list"},
        {"tool.move_layer_down", "Move Layer Down", kButton, "lower", true,
         "Moves the selected layer one down the list"},
        {"tool.new_layer", "New Layer", kButton, "add", true,
         "Makes a new layer and records into it: shape, MorvPaint and mask changes go into the layer"},
        {"tool.rename_layer", "Rename Layer", kButton, "text", true, "Gives the selected layer a new name"},
        {"tool.duplicate_layer", "Duplicate Layer", kButton, "duplicate", true,
         "Copies the selected layer (the model then shows it twice)"},
        {"tool.delete_layer", "Delete Layer", kButton, "delete", true,
         "Deletes the selected layer and takes its change off the model"},
        {"tool.split_layer", "Split Layer", kButton, "split", true,
         "A layer holding a change of shape and MorvPaint and mask becomes one layer for each"},
        {"tool.merge_layer_down", "Merge Layer Down", kButton, "merge", true,
         "Merges the selected layer into the one below it; the bottom layer goes into the model itself"},
        {"tool.invert_layer", "Invert Layer", kButton, "invert", true,
         "Turns the selected layer's change the other way round: raised becomes sunk, painted becomes unpainted"},
        {"tool.bake_all_layers", "Bake All Layers", kButton, "apply", true,
         "Makes every shown layer part of the model at its intensity and removes the layers"},
        {"tool.import_mdd", "Import MDD", kButton, "open", false,
         "Reads an MDD point cache (one shape per frame) onto a new layer, to play with MDD Speed"},
        {"tool.mdd_speed", "MDD Speed", kSlider, "play", false,
         "How many frames a second the MDD layers play (0: still)"},
    };
    // The starting index is looked up instead of written as a number, so commands registered ahead
    // of the layer commands can come and go without breaking this test. at() throws if the id is
    // missing.
    const int first = a.app.commandIndex.at("tool.layers_list");
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& r = rows[k];
        SCOPED_TRACE(r.id);
        const Command& c = a.cmd(r.id);
        EXPECT_EQ(a.app.commandIndex.at(r.id), first + int(k));  // registration order
        EXPECT_EQ(c.label, r.label);
        EXPECT_EQ(c.menu, "Tool");
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.keepOpen, r.keepOpen);
        EXPECT_EQ(c.help, r.help);
        // None of these commands comes with a key of its own: both the key text and the key chord
        // must be empty.
        EXPECT_EQ(c.keyText, "");
        EXPECT_EQ(c.chord, 0);
        EXPECT_FALSE(c.placeholder);
    }
    const Command& slider = a.cmd("tool.layer_intensity");
    // The range -2 to 2 is also built into xOf in the intensity drag test, which turns values into
    // pointer positions. A new range has to be changed in both places.
    EXPECT_EQ(slider.min, -2);
    EXPECT_EQ(slider.max, 2);
    EXPECT_EQ(slider.format, "%.2f");
    EXPECT_FALSE(slider.logScale);
    EXPECT_FALSE(slider.whole);

    const Command& speed = a.cmd("tool.mdd_speed");
    EXPECT_EQ(speed.min, 0);
    EXPECT_EQ(speed.max, 60);
    EXPECT_EQ(speed.format, "%.0f");
    EXPECT_FALSE(speed.logScale);
    EXPECT_FALSE(speed.whole);

    // Tool > Layers: no row is greyed.
    int shown = 0;
    for (const App::PalRow& row : a.app.palRows.at("Tool")) {
        // The Tool palette holds rows of other groups as well, and those are passed over.
        // row.command is an index into app.commands.
        if (row.group != "Layers") continue;
        const Command& c = a.app.commands[size_t(row.command)];
        ++shown;
        EXPECT_FALSE(c.placeholder) << c.id;
    }
    // The count keeps the loop from passing on an empty or renamed group, where no row would be
    // checked. A command added to the group changes this number as well as the table above.
    EXPECT_EQ(shown, 16);
}

// Runs one command per case and compares the sentence it leaves, the undo steps it adds and, where
// a check is given, the state of the layers. Refusals are cases with 0 steps, so a command that
// declines must leave the undo stack as it was.
TEST(LayerCommands, StatusSentences)
{
    // Marker text put into the status before the command runs. A case expecting it says that the
    // command works without a sentence of its own.
    const std::string none = "(as it was)";
    struct Case
    {
        const char* what;
        // May be empty (nullptr in the table), which leaves the single subtool without layers. The
        // same goes for check below.
        std::function<void(LayerApp&)> setup;
        const char* id;
        std::string status;
        int steps;  // undo steps added
        std::function<void(LayerApp&)> check;
    };
    const Case cases[] = {
        {"move up at the top", [](LayerApp& a) { a.two(); }, "tool.move_layer_up", "The layer is at the top already",
         0, nullptr},
        {"move down at the bottom",
         [](LayerApp& a) {
             a.two();
             // two() leaves B at index 1 selected. Index 0 is the bottom of the stack, so A has
             // nowhere lower to go.
             a.tool().selectedLayer = 0;
         },
         "tool.move_layer_down", "The layer is at the bottom already", 0, nullptr},
        {"move down", [](LayerApp& a) { a.two(); }, "tool.move_layer_down", none, 1,
         [](LayerApp& a) { EXPECT_EQ(a.tool().layers[0].name, "B"); }},
        {"move without a subtool", [](LayerApp& a) { a.app.scene.active = 4; }, "tool.move_layer_up",
         "The layer is at the top already", 0, nullptr},
        {"new layer", nullptr, "tool.new_layer",
         "New layer, recording: what you sculpt, paint or mask now goes into it", 1,
         [](LayerApp& a) { EXPECT_EQ(a.tool().recordingLayer, 0); }},
        {"new layer without a subtool", [](LayerApp& a) { a.app.scene.active = 4; }, "tool.new_layer",
         "There is no subtool", 0, nullptr},
        {"new layer on a full stack", [](LayerApp& a) { a.tool().layers.resize(999); }, "tool.new_layer",
         "A subtool holds 999 layers at most", 0, nullptr},
        {"rename without a selection", nullptr, "tool.rename_layer", "Select a layer first", 0,
         [](LayerApp& a) { EXPECT_FALSE(a.app.openAsk); }},
        {"duplicate", [](LayerApp& a) { a.two(); }, "tool.duplicate_layer", none, 1,
         [](LayerApp& a) { EXPECT_EQ(a.tool().layers[2].name, "B copy"); }},
        {"duplicate without a selection", nullptr, "tool.duplicate_layer", "Select a layer first", 0, nullptr},
        {"duplicate on a full stack",
         [](LayerApp& a) {
             a.two();
             // resize keeps A and B and adds empty layers after them, so B stays selected at index
             // 1. The refusal is then about the limit of 999 and not about a missing selection.
             a.tool().layers.resize(999);
         },
         "tool.duplicate_layer", "A subtool holds 999 layers at most", 0, nullptr},
        {"delete", [](LayerApp& a) { a.two(); }, "tool.delete_layer", none, 1,
         [](LayerApp& a) { EXPECT_EQ(a.tool().layers.size(), 1u); }},
        {"delete without a selection", nullptr, "tool.delete_layer", "Select a layer first", 0, nullptr},
        {"split into three", [](LayerApp& a) { a.two(); }, "tool.split_layer",
         "The layer is 3 layers now: one each for shape, MorvPaint and mask", 1, nullptr},
        {"split of one kind",
         [](LayerApp& a) {
             a.app.scene.layerNew("A");
             // Only the shape is changed here, so there is nothing to split. The layers made by
             // two() hold shape, MorvPaint and mask, which is why B splits into three.
             sculpt(a.tool(), 0, layertest::kShape);
         },
         "tool.split_layer", "The layer holds only one kind of change (or none)", 0, nullptr},
        {"split without a subtool", [](LayerApp& a) { a.app.scene.active = 4; }, "tool.split_layer",
         "The layer holds only one kind of change (or none)", 0, nullptr},
        {"split on a full stack",
         [](LayerApp& a) {
             a.two();
             // Splitting B puts three layers in the place of one, two more than before: 998 + 2 =
             // 1000, over the limit of 999. The stack is not full yet, so this tests that the
             // refusal counts the layers to come.
             a.tool().layers.resize(998);
             a.tool().selectedLayer = 1;
         },
         "tool.split_layer", "A subtool holds 999 layers at most", 0, nullptr},
        {"merge down", [](LayerApp& a) { a.two(); }, "tool.merge_layer_down", none, 1,
         [](LayerApp& a) { EXPECT_EQ(a.tool().layers.size(), 1u); }},
        {"merge without a selection", nullptr, "tool.merge_layer_down", "Select a layer first", 0, nullptr},
        {"invert", [](LayerApp& a) { a.two(); }, "tool.invert_layer", none, 1, nullptr},
        {"invert without a selection", nullptr, "tool.invert_layer", "Select a layer first", 0, nullptr},
        {"bake all", [](LayerApp& a) { a.two(); }, "tool.bake_all_layers",
         "2 layers are part of the model now, at their intensity", 1, nullptr},
        {"bake all without layers", nullptr, "tool.bake_all_layers", "There are no layers", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new app for each case, so a full stack or an active index without a subtool does not
        // reach the next case.
        LayerApp a;
        if (c.setup) c.setup(a);
        // Set after the setup, because making layers may write a status of its own, which could be
        // taken for the command's. The undo steps are counted after the setup for the same reason.
        a.app.setStatus("(as it was)");
        const size_t before = a.steps();
        a.fire(c.id);
        EXPECT_EQ(a.app.status(), c.status);
        EXPECT_EQ(a.steps(), before + size_t(c.steps));
        if (c.check) c.check(a);
    }
}

// With three layers at indices 0 to 2, going up from 1 stops at 2 and going down from 0 stays at
// 0, without wrapping round. Selecting is not an undo step.
TEST(LayerCommands, SelectionButtonsStopAtEitherEnd)
{
    LayerApp a;
    a.two();
    a.app.scene.layerNew("C");
    // Starts from the middle whatever layerNew selected, so the first step up has room to move and
    // the second meets the end.
    a.tool().selectedLayer = 1;
    const size_t steps = a.steps();
    a.fire("tool.select_layer_up");
    EXPECT_EQ(a.tool().selectedLayer, 2);
    a.fire("tool.select_layer_up");
    EXPECT_EQ(a.tool().selectedLayer, 2);
    a.tool().selectedLayer = 0;
    a.fire("tool.select_layer_down");
    EXPECT_EQ(a.tool().selectedLayer, 0);
    EXPECT_EQ(a.steps(), steps);
}

TEST(LayerCommands, RenameAsksWithTheNameAsHint)
{
    LayerApp a;
    a.two();
    // The command only opens the question; the renaming happens in askDone. The test plays the
    // dialog's part by clearing openAsk and calling askDone with the answer.
    a.fire("tool.rename_layer");
    ASSERT_TRUE(a.app.openAsk);
    EXPECT_EQ(a.app.askTitle, "Rename layer");
    EXPECT_EQ(a.app.askHint, "B");
    a.app.openAsk = false;
    // Taken as a copy, so the function being run stays whole even if the call changes app.askDone.
    const auto done = a.app.askDone;
    done("Detail");
    EXPECT_EQ(a.tool().layers[1].name, "Detail");
    EXPECT_EQ(a.app.status(), "The layer is called Detail now");
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "Rename Layer");

    // The selection is read again when the answer comes.
    a.fire("tool.rename_layer");
    a.tool().selectedLayer = -1;
    a.app.setStatus("(as it was)");
    // With the selection gone the answer is dropped silently: no sentence, and layer 1 keeps the
    // name it had when the question was opened.
    a.app.askDone("Other");
    EXPECT_EQ(a.app.status(), "(as it was)");
    EXPECT_EQ(a.tool().layers[1].name, "Detail");
}

// Needs no app, since the text depends on the layer alone: name, intensity with two decimals, then
// the MDD mark when the layer has frames.
TEST(LayerCommands, RowText)
{
    SculptLayer L;
    L.name = "Cache";
    L.intensity = 0.5f;
    EXPECT_EQ(layerRowText(L), "Cache  (0.50)");
    L.mddFrameCount = 12;
    EXPECT_EQ(layerRowText(L), "Cache  (0.50)  MDD");
    L.name = std::string(200, 'x');
    // The row text is cut at 159 characters. A name of 200 takes all of them, so the intensity and
    // the MDD mark drop off the end although both are still set.
    EXPECT_EQ(layerRowText(L), std::string(159, 'x'));
}

TEST(LayerCommands, ListRowsNewestFirstWithEyeRecAndSelection)
{
    LayerApp a;
    testui::WidgetFrames f;
    Command& list = a.cmd("tool.layers_list");
    // Draws the list 400 pixels wide, the w from which the row width below is worked out.
    const auto body = [&] { list.draw(400); };

    // Without layers: the hint and no rows.
    f.frame(body);
    // The numbers in these item names count from 1 at the bottom of the stack, while the scene's
    // indices count from 0: "/#eye:1" belongs to layers[0] and "/#rec:2" to layers[1].
    EXPECT_EQ(a.app.itemRects.count("/#eye:1"), 0u);

    a.two();
    a.app.scene.layerRecord(1);  // B records
    f.frame(body);
    // Both boxes are copied, so later frames cannot change them. y grows downwards, so the newer
    // row 2 must end before row 1 begins.
    const App::ItemRect row1 = a.app.itemRects.at("/#layer:1"), row2 = a.app.itemRects.at("/#layer:2");
    EXPECT_LT(row2.y1, row1.y0);  // the newest on top
    // w - 110 wide (a selectable's box takes in the item spacing).
    EXPECT_GE(row1.x1 - row1.x0, 400 - 110 - 0.5f);
    EXPECT_LE(row1.x1 - row1.x0, 400 - 110 + ImGui::GetStyle().ItemSpacing.x + 0.5f);
    // The fill that marks the recording layer. It is looked for in both REC boxes, so the test
    // also fails if the mark shows on a layer that is not recording.
    const ImU32 red = ImGui::ColorConvertFloat4ToU32(ImVec4(0.75f, 0.2f, 0.15f, 1));
    EXPECT_TRUE(colourIn(a.app.itemRects.at("/#rec:2"), red));
    EXPECT_FALSE(colourIn(a.app.itemRects.at("/#rec:1"), red));

    // The eye box of the oldest layer hides it.
    size_t steps = a.steps();
    clickOn(f, body, a.app.itemRects.at("/#eye:1"));
    EXPECT_FALSE(a.tool().layers[0].shown);
    // The sentence gives the layer's number in the list, not its name "A".
    EXPECT_EQ(a.app.status(), "Layer 1 hidden");
    EXPECT_EQ(a.steps(), steps + 1);
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "Hide Layer");

    // REC on the recording layer stops it; on another starts it there.
    clickOn(f, body, a.app.itemRects.at("/#rec:2"));
    EXPECT_EQ(a.tool().recordingLayer, -1);
    EXPECT_EQ(a.app.status(), "Recording stopped: layer 2 shows at its intensity");
    clickOn(f, body, a.app.itemRects.at("/#rec:1"));
    EXPECT_EQ(a.tool().recordingLayer, 0);
    EXPECT_EQ(a.tool().selectedLayer, 0);
    // Layer 1 was hidden by the eye click above, so this shows that starting to record brings a
    // hidden layer back, as well as selecting it.
    EXPECT_TRUE(a.tool().layers[0].shown);
    EXPECT_EQ(a.app.status(), "Recording into layer 1: what you sculpt, paint or mask goes into it");

    // A click on a row selects it, with no step and no sentence.
    a.app.setStatus("(as it was)");
    // Counted anew, because the clicks on the eye and REC boxes came after the earlier count.
    steps = a.steps();
    clickOn(f, body, a.app.itemRects.at("/#layer:2"));
    EXPECT_EQ(a.tool().selectedLayer, 1);
    EXPECT_EQ(a.steps(), steps);
    EXPECT_EQ(a.app.status(), "(as it was)");
}

// Moving the slider puts the value into app.layerPend instead of the layer. The slider shows that
// waiting value, and layerPendTick hands it to the layer as one undo step once the button is up.
TEST(LayerCommands, IntensityDragMakesOneStepAtTheRelease)
{
    LayerApp a;
    a.two();  // B selected, at 0.5
    testui::WidgetFrames f;
    Command& slider = a.cmd("tool.layer_intensity");
    const auto body = [&] {
        a.app.sliderItem(slider, ImVec2(300, 24), "Tool/Layer Intensity", -1, -1, "");
        // Run after the slider in the same frame, so the tick sees the value and button state of
        // that frame and the release can be applied at once.
        a.app.layerPendTick();
    };
    f.frame(body);
    const App::ItemRect r = a.app.itemRects.at("Tool/Layer Intensity");
    const float y = (r.y0 + r.y1) / 2;
    // Where on the slider a value lies (4-pixel inset at either end).
    const auto xOf = [&](float v) { return r.x0 + 4 + (r.x1 - r.x0 - 8) * (v + 2) / 4; };
    const size_t steps = a.steps();
    // A copy of the points, to show that the model does not move while the drag is still going on.
    const std::vector<vec3> mesh = a.tool().mesh().positions;
    // The pointer arrives with the button up, so the next frame counts as a press on the slider.
    // For 1.5 it stands at (1.5 + 2) / 4 = 0.875 of the inner width, about 259.5 pixels from the
    // left edge of a 300-pixel slider.
    f.frame(body, xOf(1.5f), y, false);
    f.frame(body, xOf(1.5f), y, true);
    f.frame(body, xOf(1.5f), y, true);
    // The inner width of 292 pixels covers a range of 4, so one pixel is about 0.014. The
    // tolerance of 0.02 allows for the pointer being rounded to a whole pixel.
    EXPECT_NEAR(slider.get(), 1.5f, 0.02f);  // the dragged value shows
    EXPECT_EQ(a.tool().layers[1].intensity, 0.5f);  // the layer keeps its own
    f.frame(body, xOf(1.2f), y, true);
    // Kept so that the layer can be compared exactly after the release: it must get the very value
    // the slider showed, not one near it.
    const float dragged = slider.get();
    EXPECT_NEAR(dragged, 1.2f, 0.02f);
    EXPECT_EQ(a.steps(), steps);
    EXPECT_EQ(a.tool().mesh().positions, mesh);

    f.frame(body, xOf(1.2f), y, false);
    ASSERT_EQ(a.steps(), steps + 1);
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "Layer Intensity");
    EXPECT_EQ(a.tool().layers[1].intensity, dragged);
    EXPECT_FALSE(a.app.layerPend);
    // One more frame with the button up: the waiting value is used up, so the tick must not make a
    // second step.
    f.frame(body, xOf(1.2f), y, false);
    EXPECT_EQ(a.steps(), steps + 1);

    // A value typed in waits for the next tick; one that is not finite is
    // ignored; without a selected layer the waiting value is dropped.
    slider.set(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(a.app.layerPend);
    slider.set(-0.25f);
    a.app.layerPendTick();
    EXPECT_EQ(a.tool().layers[1].intensity, -0.25f);
    slider.set(2);
    a.tool().selectedLayer = -1;
    // Without a selected layer the slider shows 1, not the 2 that is still waiting.
    EXPECT_EQ(slider.get(), 1);
    a.app.layerPendTick();
    EXPECT_FALSE(a.app.layerPend);
    // Two steps in all: the drag and the typed -0.25. The value that was not finite and the
    // dropped 2 add none.
    EXPECT_EQ(a.steps(), steps + 2);
}
