// The Geometry commands of subdivision levels and the two previews: the
// level slider, Divide and its note, stepping and deleting levels, Live
// Subdivision with its levels, VazedEzar with its tile and height, and the
// two Applys; and Mesh From Brush among the insert commands.
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "ops/vazedezar.h"

namespace
{
// A slider value as a whole number inside lo..hi: held to the range as a
// float first, so that no value converts out of the int range.
int roundedIn(float v, int lo, int hi)
{
    // The half is added before the cut to int, which rounds to nearest for values of 0 and above:
    // 2.4 gives 2, 2.5 gives 3. With the range 1..3, 7.2 is first held to 3 and stays 3. The
    // callers pass a lo of 0 or 1; a negative range would round wrongly, since the cut goes
    // towards zero.
    return int(std::fmin(std::fmax(v, float(lo)), float(hi)) + 0.5f);
}

// Polygons the active subtool shows while live subdivision is on: the last
// preview level once built, else the tiles, else the current level.
size_t liveShown(const SubTool& t)
{
    // The order decides which count wins: a built preview hides the tiles, and the tiles hide the
    // plain level. t.mesh() comes last and needs a level, which the note calling this has tested
    // for.
    if (!t.live.preview.empty()) return t.live.preview.back().faces.size();
    if (t.micro.on && !t.micro.mesh.faces.empty()) return t.micro.mesh.faces.size();
    return t.mesh().faces.size();
}

// Draws the tile list and passes a pick on to chooseVazedTile. The pick is only remembered while
// the list is open and acted on after EndCombo and EndDisabled, so a rebuild never runs between an
// ImGui begin and its end.
void vazedTileBox(App& app, float w)
{
    const int current = app.vazedTile;
    ImGui::BeginDisabled(app.customizing);
    ImGui::SetNextItemWidth(w - 44 * app.uiScale);
    // -1 stands for nothing picked in this draw; tile kinds count from 0, so 0 is a real choice.
    int chosen = -1;
    if (ImGui::BeginCombo("Tile", micro::tileName(current))) {
        // The list is a window of its own: the box keeps the place it was
        // noted at while closed.
        for (int k = 0; k < micro::kTileKinds; ++k) {
            if (ImGui::Selectable(micro::tileName(k), k == current)) chosen = k;
            // Puts the keyboard focus on the tile in use when the list opens, instead of on the
            // first row.
            if (k == current) ImGui::SetItemDefaultFocus();
        }
        // ImGui wants EndCombo only after a BeginCombo that returned true, so it belongs in this
        // branch.
        ImGui::EndCombo();
    } else {
        app.noteItem(app.widgetPrefix + "/#tile");
    }
    ImGui::EndDisabled();
    if (chosen >= 0) chooseVazedTile(app, chosen);
}
}  // namespace

// Stores the tile whether or not a preview is showing, so a choice made with VazedEzar off is used
// when it is next switched on. A preview that is already on is asked for again with the new tile,
// and the answer goes to the status.
void chooseVazedTile(App& app, int kind)
{
    app.vazedTile = kind;
    const SubTool* t = app.scene.activeTool();
    if (t && t->hasLevel() && t->micro.on)
        app.setStatus(app.scene.vazedEzar(true, app.vazedTile, app.vazedHeight));
}

// Words the line under Divide and keeps it in app.divideNote. The stored text is returned while
// the subtool, level, level count and polygon count are all unchanged, so divideCheck runs again
// only after one of them differs. A change that affects the answer but none of these four needs a
// new part in the key.
std::string divideNoteText(App& app)
{
    const SubTool* t = app.scene.activeTool();
    if (!t || !t->hasLevel()) return "";
    App::DivideNote& note = app.divideNote;
    const size_t faces = t->mesh().faces.size();
    // The level count is part of the key: deleting higher levels makes the
    // current level the top without changing the other three.
    if (note.tool == t && note.level == t->level && note.levels == t->levels.size() && note.faces == faces)
        return note.text;
    note.tool = t;
    note.level = t->level;
    note.levels = t->levels.size();
    note.faces = faces;
    // snprintf ends the text inside the buffer, so a long refusal is cut short and does not
    // overrun it.
    char buf[200];
    uint64_t n = 0;
    // Levels count from 0, so level 2 of 3 is the top because 2 + 1 == 3. divideCheck is asked
    // only there, and n is used only when the refusal is empty. Up to 999999 the count is printed
    // in full; 1572864 is printed as 1.6 million.
    const std::string refusal = size_t(t->level) + 1 == t->levels.size() ? app.scene.divideCheck(&n) : "";
    if (size_t(t->level) + 1 != t->levels.size())
        std::snprintf(buf, sizeof buf, "Go to the top level to divide");
    else if (!refusal.empty())
        std::snprintf(buf, sizeof buf, "Cannot divide: %s", refusal.c_str());
    else if (n > 999999)
        std::snprintf(buf, sizeof buf, "Next divide: %.1f million polygons", double(n) / 1000000.0);
    else
        std::snprintf(buf, sizeof buf, "Next divide: %zu polygons", size_t(n));
    note.text = buf;
    return note.text;
}

// Registers the level, live preview and tile commands in groups, setting section ahead of each
// group. The lambdas hold this and look up the active subtool each time they run, because the user
// may have switched subtools since the commands were built. A nullptr in the last place of add
// means the command has no on/off state to show.
void App::buildGeometryCommands()
{
    section = "Subdivision";
    // The slider counts levels from 1 while t->level counts from 0, so the getter adds 1 and the
    // setter compares t->level + 1 with its target. Without a level it shows 1.
    Command& level = addSlider(
        "Geometry", "Subdivision Level",
        [this] {
            const SubTool* t = scene.activeTool();
            return t && t->hasLevel() ? float(t->level + 1) : 1.0f;
        },
        [this](float v) {
            SubTool* t = scene.activeTool();
            // A NaN or infinite value is dropped here and leaves the level alone, so roundedIn
            // only sees real numbers.
            if (!t || !t->hasLevel() || !std::isfinite(v)) return;
            const int target = roundedIn(v, 1, int(t->levels.size()));
            // Each step sets its own status; a step that cannot be made ends the walk.
            while (t->level + 1 < target && scene.higher()) {}
            // At most one of the two loops runs. From level index 0 with a target of 3, higher()
            // is called twice, ending at index 2; the second test is then false at once.
            while (t->level + 1 > target && scene.lower()) {}
            updateScale();
        },
        1, 1, "%.0f", false, true);
    level.icon = "divide";
    level.shortLabel = "Level";
    level.help = "Which subdivision level you see and sculpt";
    // The fixed maximum given above is 1; this function supplies the number of levels at the time
    // it is asked, so the range follows dividing and deleting.
    level.maxFn = [this] {
        const SubTool* t = scene.activeTool();
        return t && !t->levels.empty() ? float(t->levels.size()) : 1.0f;
    };

    Command& divide = add("Geometry", "Divide (add a subdivision level)", "Ctrl+D", ImGuiMod_Ctrl | ImGuiKey_D,
                          [this] {
                              // The same check that feeds the note is made again at the click,
                              // with nullptr because only the refusal matters here and not the
                              // polygon count.
                              const std::string refusal = scene.divideCheck(nullptr);
                              if (!refusal.empty()) {
                                  showError(*this, firstCapital(refusal) + ".");
                                  return;
                              }
                              // Reached only when the check gave no refusal. The switch below is
                              // read at this moment, so changing it affects the next divide and
                              // not levels already made.
                              scene.divide(smoothWhenDividing);
                          },
                          nullptr);
    divide.icon = "divide";
    divide.help = "Every quad becomes four. Undo takes the level away again";
    divide.noteText = [this] { return divideNoteText(*this); };

    Command& smooth = add("Geometry", "Smooth When Dividing", nullptr, 0,
                          [this] {
                              smoothWhenDividing = !smoothWhenDividing;
                              // The switch has been flipped by now, so the sentence describes the
                              // new state.
                              setStatus(smoothWhenDividing ? "Divide rounds the shape"
                                                           : "Divide keeps the shape faceted");
                          },
                          [this] { return smoothWhenDividing; });
    smooth.icon = "smoothall";
    smooth.shortLabel = "Smooth";
    smooth.help = "Off: Divide adds polygons without rounding the shape";
    smooth.keepOpen = true;

    // Higher and Lower make one step each and speak only when the scene refuses it. The level
    // slider uses the same two calls to walk several steps.
    Command& higher = add("Geometry", "Higher Subdivision Level", "D", ImGuiKey_D,
                          [this] {
                              if (!scene.higher()) setStatus("Already at the highest level");
                          },
                          nullptr);
    higher.icon = "higher";
    higher.shortLabel = "Higher";
    Command& lower = add("Geometry", "Lower Subdivision Level", "Shift+D", ImGuiMod_Shift | ImGuiKey_D,
                         [this] {
                             if (!scene.lower()) setStatus("Already at the lowest level");
                         },
                         nullptr);
    lower.icon = "lower";
    lower.shortLabel = "Lower";
    Command& delLower = add("Geometry", "Delete Lower Levels", nullptr, 0, [this] { scene.deleteLower(); }, nullptr);
    delLower.icon = "dellower";
    delLower.shortLabel = "Del Lower";
    Command& delHigher =
        add("Geometry", "Delete Higher Levels", nullptr, 0, [this] { scene.deleteHigher(); }, nullptr);
    delHigher.icon = "delhigher";
    delHigher.shortLabel = "Del Higher";

    section = "Live Subdivision";
    Command& live = add(
        "Geometry", "Live Subdivision (smooth preview while you sculpt)", "Shift+L", ImGuiMod_Shift | ImGuiKey_L,
        [this] {
            const SubTool* t = scene.activeTool();
            if (!t || !t->hasLevel()) return;
            // Asks for the opposite of the present state, which makes one command both switch the
            // preview on and off. Both level counts are passed either way.
            showAnswer(*this, scene.liveSubdivision(!t->live.on, liveSmoothLevels, liveFlatLevels));
        },
        [this] {
            const SubTool* t = scene.activeTool();
            return t && t->live.on;
        });
    live.icon = "livesub";
    live.shortLabel = "Live Sub";
    live.help = "Shows the model subdivided, kept up to date as you sculpt the polygons underneath. Apply makes it "
                "real levels";
    // Gives no text unless the preview is on. The first number is what is drawn, taken from
    // liveShown; the second is the current level's own polygons, the ones being sculpted.
    live.noteText = [this]() -> std::string {
        const SubTool* t = scene.activeTool();
        if (!t || !t->hasLevel() || !t->live.on) return "";
        return "Showing " + countText(liveShown(*t)) + " polygons (sculpting " + countText(t->mesh().faces.size()) +
               ")";
    };

    // The live levels sliders store the value and re-apply a preview that is on.
    const auto liveLevels = [this](int App::*field, int lo, int hi) {
        // field, lo and hi are captured by value because the returned setter outlives this call.
        // The pointer to member lets one body serve both sliders.
        return [this, field, lo, hi](float v) {
            if (!std::isfinite(v)) return;
            // With the range 0..4, 2.6 is stored as 3. The value is kept even when no preview is
            // on, ready for the next time it is switched on.
            this->*field = roundedIn(v, lo, hi);
            // The preview is asked for with true and not with a toggle, so moving a slider never
            // switches it off.
            const SubTool* t = scene.activeTool();
            if (t && t->hasLevel() && t->live.on)
                setStatus(scene.liveSubdivision(true, liveSmoothLevels, liveFlatLevels));
        };
    };
    // The range stands twice, once for the setter's clamp and once for the slider itself; the two
    // must be changed together, or the slider offers values that the setter pulls back.
    Command& liveSmooth = addSlider(
        "Geometry", "Live Smooth Levels", [this] { return float(liveSmoothLevels); },
        liveLevels(&App::liveSmoothLevels, 0, 4), 0, 4, "%.0f", false, true);
    liveSmooth.icon = "livesub";
    liveSmooth.shortLabel = "Smooth";
    Command& liveFlat = addSlider(
        "Geometry", "Live Flat Levels", [this] { return float(liveFlatLevels); },
        liveLevels(&App::liveFlatLevels, 0, 3), 0, 3, "%.0f", false, true);
    liveFlat.icon = "livesub";
    liveFlat.shortLabel = "Flat";
    liveFlat.help = "Flat divisions first keep corners tighter before the smooth ones round them";

    Command& applyLive = add("Geometry", "Apply Live Subdivision (make it real levels)", nullptr, 0,
                             [this] {
                                 std::string message;
                                 // The scene writes its reason into message; it is used only when
                                 // the call returns false. Success adds no sentence here.
                                 if (!scene.applyLiveSubdivision(message))
                                     showError(*this,
                                               "Cannot apply Live Subdivision: " + firstCapital(message) + ".");
                             },
                             nullptr);
    applyLive.icon = "apply";
    applyLive.shortLabel = "Apply";

    section = "VazedEzar";
    Command& vazed = add(
        "Geometry", "VazedEzar (a tile on every polygon)", nullptr, 0,
        [this] {
            const SubTool* t = scene.activeTool();
            if (!t || !t->hasLevel()) return;
            // A toggle like Live Subdivision's: the opposite of micro.on is requested, with the
            // tile and height last chosen.
            showAnswer(*this, scene.vazedEzar(!t->micro.on, vazedTile, vazedHeight));
        },
        [this] {
            const SubTool* t = scene.activeTool();
            return t && t->micro.on;
        });
    vazed.icon = "vazedezar";
    vazed.help = "Puts a small shape on every polygon (studs, scales, chain mail, weave, plates), kept up to date as "
                 "you sculpt. Apply makes them real";
    vazed.noteText = [this]() -> std::string {
        const SubTool* t = scene.activeTool();
        // The polygon count belongs to the tile mesh and not to the level underneath, so the note
        // stays empty while the tiles are off.
        if (!t || !t->hasLevel() || !t->micro.on) return "";
        return "Showing " + countText(t->micro.mesh.faces.size()) + " polygons (masked polygons stay plain)";
    };

    // A widget draws itself, so this command has no action or state function; the choice is
    // handled inside vazedTileBox.
    Command& tile = addWidget("Geometry", "VazedEzar Tile", [this](float w) { vazedTileBox(*this, w); });
    tile.icon = "vazedezar";
    tile.shortLabel = "Tile";

    Command& height = addSlider(
        "Geometry", "VazedEzar Height", [this] { return vazedHeight; },
        [this](float v) {
            if (!std::isfinite(v)) return;
            // The height is kept as a fraction, without the rounding the level sliders use. As
            // with the tile, it is stored first and a preview that is on is then asked for again.
            vazedHeight = v;
            const SubTool* t = scene.activeTool();
            if (t && t->hasLevel() && t->micro.on) setStatus(scene.vazedEzar(true, vazedTile, vazedHeight));
        },
        0.2f, 3, "%.2f", false, false);
    height.icon = "vazedezar";
    height.shortLabel = "Height";

    Command& applyVazed = add("Geometry", "Apply VazedEzar (make the tiles real polygons)", nullptr, 0,
                              [this] {
                                  std::string message;
                                  // Works like Apply for Live Subdivision: false means refused,
                                  // and message then holds the reason, which becomes a full
                                  // sentence in the error.
                                  if (!scene.applyVazedEzar(message))
                                      showError(*this, "Cannot apply VazedEzar: " + firstCapital(message) + ".");
                              },
                              nullptr);
    applyVazed.icon = "apply";
    applyVazed.shortLabel = "Apply";
}

void App::buildMeshFromBrush()
{
    Command& c = add("Geometry", "Mesh From Brush", nullptr, 0,
                     [this] {
                         // The answer is shown whether or not a subtool was made, and updateScale
                         // follows in both cases.
                         showAnswer(*this, scene.insertMeshFromBrush());
                         updateScale();
                     },
                     nullptr);
    c.icon = "vazedezar";
    c.help = "The part of your insert brush as a subtool of its own, to change and make a brush from again";
}
