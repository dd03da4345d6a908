// The Tool > Layers commands: the list of the active subtool's sculpt
// layers, the selected layer's intensity (applied when the button is let
// go), and the buttons that select, move, make, rename, copy, delete, split,
// merge, invert and bake layers.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"
#include "features/layers.h"

namespace
{
// The selected layer of the active subtool, -1 without one; the operations
// refuse an index that is no layer.
int32_t selectedIndex(const App& app)
{
    const SubTool* t = app.scene.activeTool();
    return t ? t->selectedLayer : -1;
}

// The selected layer itself, or null.
const SculptLayer* selectedLayer(const App& app)
{
    const SubTool* t = app.scene.activeTool();
    // Both ends are tested because selectedLayer may be -1 or past the end. The pointer goes into
    // t->layers, so it must not be kept across a call that adds or removes layers.
    if (!t || t->selectedLayer < 0 || size_t(t->selectedLayer) >= t->layers.size()) return nullptr;
    return &t->layers[size_t(t->selectedLayer)];
}

// The answer to a refusal that may come from a full stack: layer n exists
// and would have been copied or split.
bool stackFull(const App& app, int32_t n, int more)
{
    const SubTool* t = app.scene.activeTool();
    // more is how many layers the refused step would have added: 1 for a copy, the number of kinds
    // less 1 for a split.
    return t && n >= 0 && size_t(n) < t->layers.size() && !layer::roomFor(*t, more);
}

// One row per layer, newest on top: the eye box, REC and the selectable name.
void layersList(App& app, float w)
{
    SubTool* t = app.scene.activeTool();
    if (!t) return;
    if (t->layers.empty()) {
        ImGui::TextDisabled("No layers. New Layer makes one and records into it.");
        return;
    }
    const std::string prefix = app.widgetPrefix;
    // The newest layer is last in the list, so counting down puts it on top. The index is signed
    // so that it can reach -1 and end the loop.
    for (int i = int(t->layers.size()) - 1; i >= 0; --i) {
        // The start index was taken before the rows' clicks called into the scene, so each pass
        // checks that the layer is still there.
        if (size_t(i) >= t->layers.size()) continue;
        // Rows are numbered from 1 in messages and item names, while the scene's calls take i,
        // counted from 0.
        const std::string N = std::to_string(i + 1);
        // The items have the same labels in each row; the pushed index keeps their ImGui ids
        // apart, and the PopID at the end of the pass must match it.
        ImGui::PushID(i);
        // The checkbox works on a copy, so that the layer itself is changed through
        // layerSetVisible and not behind the scene's back.
        bool shown = t->layers[size_t(i)].shown;
        if (ImGui::Checkbox("##eye", &shown)) {
            app.scene.layerSetVisible(i, shown);
            app.setStatus("Layer " + N + (shown ? " shown" : " hidden"));
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show or hide this layer");
        app.noteItem(prefix + "/#eye:" + N);

        ImGui::SameLine();
        // Read once, so that the push and the pop of the red colour always agree.
        const int32_t r = t->recordingLayer;
        if (r == i) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.75f, 0.2f, 0.15f, 1));
        const bool rec = ImGui::Button("REC");
        if (r == i) ImGui::PopStyleColor();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(r == i ? "Recording: what you sculpt, paint or mask goes into this layer. Click to stop"
                                     : "Record into this layer");
        app.noteItem(prefix + "/#rec:" + N);
        // The click is handled after the tooltip and noteItem, which refer to the item just drawn.
        if (rec) {
            app.scene.layerRecord(i);
            // layerRecord works as a switch, so the sentence is chosen from recordingLayer as it
            // stands after the call.
            app.setStatus(t->recordingLayer == i
                              ? "Recording into layer " + N + ": what you sculpt, paint or mask goes into it"
                              : "Recording stopped: layer " + N + " shows at its intensity");
        }

        ImGui::SameLine();
        // The text is drawn apart from the item, so that no name acts as an id.
        if (ImGui::Selectable("##row", t->selectedLayer == i, 0, ImVec2(w - 110 * app.uiScale, 0)))
            t->selectedLayer = i;
        app.noteItem(prefix + "/#layer:" + N);
        const std::string text = layerRowText(t->layers[size_t(i)]);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The rectangle is that of the last item, so it has to be read before another one is
        // drawn.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        // Cuts a long name off at the row's edge. The true keeps the window's own clipping in
        // force too, so a row scrolled half out of view does not draw outside the list.
        dl->PushClipRect(a, b, true);
        dl->AddText(a, ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
        dl->PopClipRect();
        ImGui::PopID();
    }
}

// Shows the dragged value while one is pending, because the layer keeps its old intensity until
// the button is let go and the slider would otherwise spring back. Without a selected layer it
// shows 1.
float intensityShown(const App& app)
{
    const SculptLayer* L = selectedLayer(app);
    if (!L) return 1;
    return app.layerPend ? app.layerIntensity : L->intensity;
}

void selectUp(App& app)
{
    SubTool* t = app.scene.activeTool();
    // Up means a higher index. With two layers, -1 becomes 0, so the step also selects the bottom
    // layer when none was selected; at index 1, 2 < 2 is false and the selection stays. The signed
    // 64-bit compare keeps -1 from turning into a huge unsigned number.
    if (t && int64_t(t->selectedLayer) + 1 < int64_t(t->layers.size())) ++t->selectedLayer;
}

void selectDown(App& app)
{
    SubTool* t = app.scene.activeTool();
    // Stops at index 0 and leaves -1 alone, so stepping down never clears a selection.
    if (t && t->selectedLayer > 0) --t->selectedLayer;
}

void moveUp(App& app)
{
    // +1 moves towards the end of the list, which the rows show as up; moveDown passes -1.
    if (!app.scene.layerMove(selectedIndex(app), 1)) app.setStatus("The layer is at the top already");
}

void moveDown(App& app)
{
    if (!app.scene.layerMove(selectedIndex(app), -1)) app.setStatus("The layer is at the bottom already");
}

void newLayer(App& app)
{
    // An index of 0 or more means the layer was made. On a refusal, the presence of a subtool
    // tells a full stack from having nothing to add to.
    if (app.scene.layerNew("") >= 0)
        app.setStatus("New layer, recording: what you sculpt, paint or mask now goes into it");
    else
        app.setStatus(app.scene.activeTool() ? layer::kFullText : "There is no subtool");
}

// The answer arrives in a callback that may run after the selection has changed, so it looks up
// the subtool and the index again and does not hold on to L. The layer renamed is the one selected
// at that time.
void renameLayer(App& app)
{
    const SculptLayer* L = selectedLayer(app);
    if (!L) return app.setStatus("Select a layer first");
    app.askText("Rename layer", L->name, [&app](const std::string& text) {
        if (!app.scene.activeTool()) return;
        if (app.scene.layerRename(selectedIndex(app), text)) app.setStatus("The layer is called " + text + " now");
    });
}

void duplicateLayer(App& app)
{
    const int32_t n = selectedIndex(app);
    // The refusal is explained only afterwards: stackFull says whether the layer exists but has no
    // room beside it, and any other refusal is taken as nothing selected.
    if (app.scene.layerDuplicate(n) >= 0) return app.updateScale();
    app.setStatus(stackFull(app, n, 1) ? layer::kFullText : "Select a layer first");
}

void deleteLayer(App& app)
{
    if (app.scene.layerDelete(selectedIndex(app))) return app.updateScale();
    app.setStatus("Select a layer first");
}

void splitLayer(App& app)
{
    const int32_t n = selectedIndex(app);
    const int32_t made = app.scene.layerSplit(n);
    // 0 means no split; any other number is how many layers the one has become.
    if (made != 0)
        return app.setStatus("The layer is " + std::to_string(made) +
                             " layers now: one each for shape, MorvPaint and mask");
    const SculptLayer* L = selectedLayer(app);
    // A split needs one place fewer than there are kinds, since one part replaces the original:
    // shape and mask need 1 more, all three kinds need 2. With fewer than two kinds there was
    // nothing to split, so a full stack is not blamed.
    const int kinds = L ? layer::kindCount(*L) : 0;
    app.setStatus(kinds >= 2 && stackFull(app, n, kinds - 1) ? layer::kFullText
                                                             : "The layer holds only one kind of change (or none)");
}

void mergeDown(App& app)
{
    // Like delete and invert, this reports only a refusal; on success it refreshes through
    // updateScale and leaves the status as the scene set it.
    if (app.scene.layerMergeDown(selectedIndex(app))) return app.updateScale();
    app.setStatus("Select a layer first");
}

void invertLayer(App& app)
{
    if (app.scene.layerInvert(selectedIndex(app))) return app.updateScale();
    app.setStatus("Select a layer first");
}

void importMDD(App& app)
{
    // The filter text has null characters inside it, dividing the label from the pattern. It has
    // to travel as a plain pointer, as a std::string made from it would end after the label.
    app.askPath(false, "Import MDD", "MDD point cache\0*.mdd\0", "mdd", [&app](const std::string& path) {
        std::string message;
        // Returns the number of frames read; 0 means failure, and message then carries the reason.
        const int32_t n = app.scene.layerImportMDD(path, message);
        app.setStatus(n != 0 ? std::to_string(n) + " frames on a new MDD layer. MDD Speed plays them"
                             : "Import MDD: " + message);
        if (n != 0) app.updateScale();
    });
}

void bakeAll(App& app)
{
    const int32_t n = app.scene.layerBakeAll();
    app.setStatus(n != 0 ? std::to_string(n) + " layers are part of the model now, at their intensity"
                         : "There are no layers");
    app.updateScale();
}
}  // namespace

// Builds the name, the intensity and a mark for MDD layers: a layer called Nose at 0.5 reads "Nose
// (0.50)". Only the number goes through the fixed buffer, so the length of a name cannot overflow
// it.
std::string layerRowText(const SculptLayer& L)
{
    char value[64];
    std::snprintf(value, sizeof value, "  (%.2f)", double(L.intensity));
    return cutName(L.name + value + (L.mddFrameCount != 0 ? "  MDD" : ""), 159);
}

// The intensity slider only stores its value; this hands it to the scene once the left button is
// up, so a drag is set one time. Without an ImGui context the button counts as up.
void App::layerPendTick()
{
    if (!layerPend) return;
    if (ImGui::GetCurrentContext() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    // Cleared before the index is tested, so a value dragged with no layer selected is dropped and
    // cannot land on a layer selected later.
    layerPend = false;
    const int32_t n = selectedIndex(*this);
    if (n < 0) return;
    scene.layerSetIntensity(n, layerIntensity);
    updateScale();
}

// Plays the MDD layers by moving each one on by the time since the last frame. It does nothing at
// speed 0.
void App::layerTick()
{
    SubTool* t = scene.activeTool();
    // Written as a negated test so that a NaN speed stops here too.
    if (!t || !(mddSpeed > 0) || t->layers.empty()) return;
    const float frameTime = ImGui::GetCurrentContext() ? ImGui::GetIO().DeltaTime : 0.0f;
    // Held to 0..0.1 seconds so that a stall does not skip far ahead: after 2 seconds at speed 24
    // the layers move 2.4 frames and not 48. A time that is not finite counts as 0.
    const float dt = std::isfinite(frameTime) ? std::min(std::max(frameTime, 0.0f), 0.1f) : 0.0f;
    for (size_t i = 0; i < t->layers.size(); ++i) {
        const SculptLayer& L = t->layers[i];
        // Hidden layers keep their place and go on from there when shown again. At speed 24 and a
        // sixtieth of a second, a layer moves on by 0.4 of a frame, so its time is a fraction and
        // not a frame number.
        if (L.mddFrameCount > 0 && L.shown)
            scene.layerMDDFrame(int32_t(i), layer::mddTime(L) + mddSpeed * dt);
    }
}

// Registers the layer list, the intensity slider, the buttons from one table, and the two MDD
// commands. The work is done by the functions above; only the intensity and the speed are stored
// here, for layerPendTick and layerTick to use.
void App::buildGroup4A()
{
    section.clear();
    Command& list = addWidget("Tool", "Layers List", [this](float w) { layersList(*this, w); });
    describe(list, "list",
             "The subtool's layers, newest on top: the box shows or hides one, REC records into it, a click "
             "selects it",
             false);

    Command& intensity = addSlider(
        "Tool", "Layer Intensity", [this] { return intensityShown(*this); },
        [this](float v) {
            if (!std::isfinite(v)) return;
            // Stored without touching the layer; intensityShown shows it meanwhile, and
            // layerPendTick applies it.
            layerIntensity = v;
            layerPend = true;
        },
        -2, 2, "%.2f", false, false);
    describe(intensity, "intensityup",
             "How strongly the selected layer shows: 1 as it was made, more to make it stronger, below 0 the other "
             "way round. Let go to set it (one undo step)",
             false);

    // One button: its words and the function behind it. The actions are plain functions taking the
    // App, so the table can be static and needs no captures.
    struct Row
    {
        const char* label;
        const char* icon;
        bool keepOpen;
        const char* help;
        void (*action)(App&);
    };
    static const Row rows[] = {
        {"Select Layer Up", "up", false, "Selects the layer above", selectUp},
        {"Select Layer Down", "down", false, "Selects the layer below", selectDown},
        {"Move Layer Up", "raise", true, "Moves the selected layer one up the list", moveUp},
        {"Move Layer Down", "lower", true, "Moves the selected layer one down the list", moveDown},
        {"New Layer", "add", true,
         "Makes a new layer and records into it: shape, MorvPaint and mask changes go into the layer", newLayer},
        {"Rename Layer", "text", true, "Gives the selected layer a new name", renameLayer},
        {"Duplicate Layer", "duplicate", true, "Copies the selected layer (the model then shows it twice)",
         duplicateLayer},
        {"Delete Layer", "delete", true, "Deletes the selected layer and takes its change off the model",
         deleteLayer},
        {"Split Layer", "split", true,
         "A layer holding a change of shape and MorvPaint and mask becomes one layer for each", splitLayer},
        {"Merge Layer Down", "merge", true,
         "Merges the selected layer into the one below it; the bottom layer goes into the model itself", mergeDown},
        {"Invert Layer", "invert", true,
         "Turns the selected layer's change the other way round: raised becomes sunk, painted becomes unpainted",
         invertLayer},
        {"Bake All Layers", "apply", true,
         "Makes every shown layer part of the model at its intensity and removes the layers", bakeAll},
    };
    for (const Row& row : rows) {
        // The function pointer is copied into the lambda, since row ends with the loop pass while
        // the command lives on.
        Command& c = add("Tool", row.label, nullptr, 0, [this, action = row.action] { action(*this); }, nullptr);
        describe(c, row.icon, row.help, row.keepOpen);
    }

    Command& import = add("Tool", "Import MDD", nullptr, 0, [this] { importMDD(*this); }, nullptr);
    describe(import, "open", "Reads an MDD point cache (one shape per frame) onto a new layer, to play with MDD Speed",
             false);
    Command& speed = addSlider(
        "Tool", "MDD Speed", [this] { return mddSpeed; },
        [this](float v) {
            // A value that is not finite is ignored and the old speed stays; layerTick picks up a
            // new speed on its next run.
            if (std::isfinite(v)) mddSpeed = v;
        },
        0, 60, "%.0f", false, false);
    describe(speed, "play", "How many frames a second the MDD layers play (0: still)", false);
}
