// The pick, colour and Library commands: the six pickers that open at the
// pointer, Focal Shift and Alpha Turn, taking the alpha or texture off the
// brush, the picture imports, the colour commands, the Library strip and the
// quick menu; and one item per stroke kind, Library alpha and texture and
// view material.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

// Indexed by stroke kind, in the same order as strokeName and strokeHelp, since buildPickCommands
// uses one index for all three. A new kind needs its icon added here too: the size comes from
// kStrokeKindCount, so a slot left out would be a null pointer.
const char* const kStrokeIcon[kStrokeKindCount] = {"freehand", "dots",       "dragrect", "dragdot",
                                                   "spray",    "colorspray", "ringdabs", "griddabs"};

// A kind outside the table gives "freehand", so callers can pass brush.strokeKind without checking
// it first and always get a name they can put in a std::string.
const char* strokeIcon(int kind)
{
    return kind >= 0 && kind < kStrokeKindCount ? kStrokeIcon[kind] : "freehand";
}

namespace
{
// Windows file filter form: a label, a zero, its patterns, a zero. The literal's own closing zero
// follows the last written one, and that double zero ends the list, so the written one must stay.
const char kPictureTypes[] = "Pictures (*.png;*.jpg;*.jpeg;*.bmp;*.tga)\0*.png;*.jpg;*.jpeg;*.bmp;*.tga\0";
const char* const kOffCursor = "Put the cursor on the model, then press the key";

// A picker command: its display name, short label, help and value text.
Command& addPicker(App& app, const char* menu, const char* label, const char* key, int chord, const char* kind,
                   const char* name, const char* icon, const char* help, std::function<std::string()> value)
{
    // The lambda keeps its own std::string copy of kind, so the command does not depend on how
    // long the caller's text lives. The App is held by reference and has to outlive its commands.
    const std::string word = kind;
    Command& c = app.add(menu, label, key, chord, [&app, word] { app.openPicker(word); }, nullptr);
    c.kind = kPicker;
    c.name = name;
    c.shortLabel = name;
    c.icon = icon;
    if (help) c.help = help;
    c.valueText = std::move(value);
    return c;
}

// A null shortLabel or help leaves that field as add() set it, while the icon is overwritten in
// every case. Callers pass null where the default text will do.
void decorate(Command& c, const char* icon, const char* shortLabel, const char* help)
{
    c.icon = icon;
    if (shortLabel) c.shortLabel = shortLabel;
    if (help) c.help = help;
}

// Imports the chosen picture; a failure goes to the error box and the status.
void importPicture(App& app, bool texture)
{
    app.askPath(false, texture ? "Import Texture Picture" : "Import Alpha Picture", kPictureTypes, "png",
                [&app, texture](const std::string& path) {
                    // importImage reports success and failure through the same string; only a
                    // leading "error:" tells them apart.
                    const std::string answer = app.importImage(path, texture);
                    // The prefix is cut before the text is shown: 7 characters when a space
                    // follows the colon, otherwise 6. Both "error: bad file" and "error:bad file"
                    // come out as "bad file".
                    if (answer.rfind("error:", 0) == 0)
                        showError(app, answer.substr(answer.rfind("error: ", 0) == 0 ? 7 : 6));
                    else
                        app.setStatus(answer);
                });
}
}  // namespace

std::string colorHex(vec3 c)
{
    // Rounds to the nearest of 256 steps: 0.5 gives 127.5 + 0.5 = 128, written 80, so (1, 0.5, 0)
    // becomes #FF8000. Values above 1 stop at 255. Negative values and NaN both fail v > 0 and
    // give 0, so each channel stays two digits wide.
    auto byte = [](float v) { return v > 0 ? int(std::min(v, 1.0f) * 255.0f + 0.5f) : 0; };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(c.x), byte(c.y), byte(c.z));
    return buf;
}

// The first match wins: a stamp in hand shows its own picture, then a curve, insert, mask or gizmo
// tool shows the plain "brush" icon, and only with none of those does the brush's thumbnail show.
// A stamp index beyond the name table falls through to the later tests.
std::string pickBrushIcon(const App& app)
{
    if (app.stampTool >= 0 && app.stampTool < kStampNameCount)
        return std::string("thumb:alpha:") + kStampNames[app.stampTool];
    if (app.curveTool != 0 || app.insertTool >= 0 || app.maskTool != 0 || app.gizmoMode != 0) return "brush";
    return std::string("thumb:brush:") + brushName(app.brush.kind);
}

// Takes the colour of the face corner nearest the hover point, with no blending between corners.
// The returned text is for the status line in both cases; brush.color is written only once every
// check has passed, so a refusal leaves the brush as it was.
std::string colorFromModel(App& app)
{
    const SubTool* t = app.scene.activeTool();
    // The level must name an existing entry in levels before mesh() is called.
    if (!t || !app.hoverHit || t->level < 0 || size_t(t->level) >= t->levels.size()) return kOffCursor;
    const Mesh& m = t->mesh();
    const int f = app.hover.face;
    // A face's corner numbers index positions and colors alike, so a mesh without exactly one
    // colour per position is refused here.
    if (f < 0 || size_t(f) >= m.faces.size() || m.colors.size() != m.positions.size()) return kOffCursor;
    const Face& face = m.faces[size_t(f)];
    // A fourth corner of -1 marks a triangle, and that slot must not be used as an index.
    const int corners = face[3] == -1 ? 3 : 4;
    for (int k = 0; k < corners; ++k)
        if (face[k] < 0 || size_t(face[k]) >= m.positions.size()) return kOffCursor;
    int best = face[0];
    // Squared distances order the corners just as real ones would, without the square roots. The
    // comparison below is strict, so on a tie the earlier corner is kept.
    float bestD = length2(m.positions[size_t(best)] - app.hover.point);
    for (int k = 1; k < corners; ++k) {
        const float d = length2(m.positions[size_t(face[k])] - app.hover.point);
        if (d < bestD) {
            bestD = d;
            best = face[k];
        }
    }
    app.brush.color = m.colors[size_t(best)];
    return "Took the color under the cursor";
}

// Registers the commands in menu order. The member section is set before each group and cleared
// where the following commands should not belong to it, including at the end, so its order
// relative to the add calls matters. The Library loops make one command per picture in libAlphas
// and libTextures at the time of the call, so both lists must be filled before this runs.
void App::buildPickCommands()
{
    section = "Settings";
    decorate(brushSlider(*this, "Brush", "Focal Shift", &BrushSettings::focal, 100, -100, 100, "%.0f"), "focal",
             nullptr, "Below 0 the brush is at full strength further out from its middle; above 0 it gathers toward "
                      "the middle");

    section = "Picker";
    Command& brushPick = addPicker(
        *this, "Brush", "Pick Brush (at the cursor)", "B", ImGuiKey_B, "brush", "Brush", "brush",
        "Every brush, stamp, curve and insert, at the cursor. Then type a brush's two letters: B, M, B is Morv "
        "Buildup. Also F2",
        [this] { return toolName(); });
    brushPick.chord2 = ImGuiKey_F2;
    // The icon is worked out anew on each call, so it can follow the tool in hand; the fixed
    // "brush" passed above does not change.
    brushPick.iconFn = [this] { return pickBrushIcon(*this); };

    section.clear();
    addPicker(*this, "Stroke", "Pick Stroke (at the cursor)", "F3", ImGuiKey_F3, "stroke", "Stroke", "freehand",
              "How the brush lays its dabs down", [this] { return std::string(strokeName(brush.strokeKind)); })
        .iconFn = [this] { return std::string(strokeIcon(brush.strokeKind)); };
    section = "Types";
    // Each command captures its own i by value. The same number is stored by the action and
    // compared by the checked test, so at most one stroke item is lit at a time.
    for (int i = 0; i < kStrokeKindCount; ++i) {
        Command& c = add(
            "Stroke", strokeName(i), "", 0,
            [this, i] {
                brush.strokeKind = i;
                setStatus(std::string(strokeName(i)) + ": " + strokeHelp(i));
            },
            [this, i] { return brush.strokeKind == i; });
        decorate(c, kStrokeIcon[i], nullptr, strokeHelp(i));
    }

    section.clear();
    addPicker(*this, "Alpha", "Pick Alpha (at the cursor)", "F4", ImGuiKey_F4, "alpha", "Alpha", "none",
              "A picture that shapes every dab of the brush: scales, pores, stitches, your own pictures",
              [this] { return brush.alpha ? brush.alpha->name : std::string("Off"); })
        .iconFn = [this] {
        // The null test must come first, because the last line reads the alpha's name. While any
        // alphaMods are set, the key is "#now" in place of the Library picture's name.
        if (!brush.alpha) return std::string("none");
        if (brush.alphaMods.any()) return std::string("thumb:alpha:#now");
        return "thumb:alpha:" + brush.alpha->name;
    };
    decorate(add(
                 "Alpha", "No Alpha", "", 0,
                 [this] {
                     setBrushAlpha(brush, nullptr);
                     setStatus("No alpha: the round brush");
                 },
                 [this] { return !brush.alpha; }),
             "none", "Off", nullptr);
    // The slider works in degrees and the brush stores radians: 90 is stored as pi / 2 and read
    // back as 90. A value that is not finite is dropped, leaving the old turn.
    Command& turn = addSlider(
        "Alpha", "Alpha Turn", [this] { return brush.alphaTurn * 180 / kPi; },
        [this](float v) {
            if (std::isfinite(v)) brush.alphaTurn = kPi * v / 180;
        },
        -180, 180, "%.0f", false, false);
    decorate(turn, "rotate", "Turn", "Turns the alpha and the texture");
    decorate(add("Alpha", "Import Alpha Picture...", "", 0, [this] { importPicture(*this, false); }, nullptr),
             "import", "Import", "Copies a picture into the Library's Alphas: white acts at full strength, black not at all");
    for (const LibImage& pic : libAlphas) {
        Command& c = addLibraryItem(false, pic.name);
        // Wraps the action addLibraryItem made: the old one is copied into act before c.action is
        // replaced, then runs first, so the message below is the last status set. The name is
        // copied because pic only refers to a list entry.
        c.action = [this, name = pic.name, act = c.action] {
            act();
            setStatus("Alpha " + name + ": it shapes every dab. Drag Out and Drag Along (Stroke) place one at a time");
        };
    }

    section.clear();
    addPicker(*this, "Texture", "Pick Texture (at the cursor)", "F5", ImGuiKey_F5, "texture", "Texture", "none",
              "A picture the Paint brush lays down instead of the flat color",
              [this] { return brush.texture ? brush.texture->name : std::string("Off"); })
        .iconFn = [this] { return brush.texture ? "thumb:texture:" + brush.texture->name : std::string("none"); };
    decorate(add(
                 "Texture", "No Texture", "", 0,
                 [this] {
                     brush.texture.reset();
                     setStatus("No texture: the Paint brush lays down the color");
                 },
                 [this] { return !brush.texture; }),
             "none", "Off", nullptr);
    decorate(add("Texture", "Import Texture Picture...", "", 0, [this] { importPicture(*this, true); }, nullptr),
             "import", "Import", nullptr);
    for (const LibImage& pic : libTextures) {
        Command& c = addLibraryItem(true, pic.name);
        c.action = [this, name = pic.name, act = c.action] {
            act();
            setStatus("Texture " + name + ": the Paint brush lays it down");
        };
    }

    section.clear();
    // The clamp keeps a view.material outside 0 to 5 from reading past the name table. The
    // Materials items compare the raw value, so a material of 9 would show the last name here with
    // no item lit.
    addPicker(*this, "Material", "Pick Material (at the cursor)", "F6", ImGuiKey_F6, "material", "Material",
              "material", "How the morv looks in the view",
              [this] { return std::string(kMaterialNames[std::clamp(view.material, 0, 5)]); })
        .iconFn = [this] { return std::string("thumb:material:") + kMaterialNames[std::clamp(view.material, 0, 5)]; };
    section = "Materials";
    // The six materials here must agree with the upper bound of 5 in the two clamps above.
    for (int i = 0; i < 6; ++i) {
        Command& c = add(
            "Material", kMaterialNames[i], "", 0, [this, i] { view.material = i; },
            [this, i] { return view.material == i; });
        c.icon = std::string("thumb:material:") + kMaterialNames[i];
        c.shortLabel = kMaterialNames[i];
    }

    section.clear();
    addPicker(*this, "Color", "Pick Color (at the cursor)", "C", ImGuiKey_C, "color", "Color", "showpaint",
              "The color picker at the cursor", [this] { return colorHex(brush.color); });
    decorate(add("Color", "Swap Colors", "V", ImGuiKey_V, [this] { std::swap(brush.color, secondColor); }, nullptr),
             "swap", "Swap", "Swaps the main color with the second one");
    Command& take = add("Color", "Color from the Model (under the cursor)", "Shift+C", ImGuiMod_Shift | ImGuiKey_C,
                        [this] { setStatus(colorFromModel(*this)); }, nullptr);
    decorate(take, "showpaint", "Take", nullptr);
    // The display name drops the "(under the cursor)" that the menu label carries.
    take.name = "Color from Model";

    decorate(add("File", "Library (projects, brushes, alphas, textures, materials)", ",", ImGuiKey_Comma,
                 [this] { libraryOpen = !libraryOpen; }, [this] { return libraryOpen; }),
             "library", nullptr, "Browse and open what you have saved, and save the project or the brush into it");
    decorate(add(
                 "Help", "Quick Menu (at the cursor)", "Space", ImGuiKey_Space,
                 [this] {
                     // Each press starts the menu afresh: it takes the pointer's place at that
                     // moment, zeroes the frame count, empties the search text by ending it at its
                     // first character, and goes back to the first pick.
                     quickOpen = true;
                     quickPos = pointerNow();
                     quickFrames = 0;
                     quickQuery[0] = 0;
                     quickPick = 0;
                 },
                 nullptr),
             "handle", "Quick",
             "Draw Size, Intensity and Focal Shift at the cursor, the pickers, and a box to find any tool by name");
    section.clear();
}

std::array<float, 2> App::pointerNow() const
{
    // The context test comes first because the other ImGui calls need a context. Without one, or
    // while ImGui has no valid mouse position, the answer is fakePointer.
    if (ImGui::GetCurrentContext() && ImGui::IsMousePosValid()) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        return {m.x, m.y};
    }
    return fakePointer;
}
