// The Brush commands after the brush family: size, strength, hardness,
// spacing, direction, symmetry and pen response of the brush in hand,
// LiveMorv, the Planar cut depth, and the tools armed like a brush (stamp
// shapes, curve tools, insert parts with the user's own insert brush, groom
// brushes) with their settings.
//
// Every setter ignores a value that is not finite and clamps in floating
// point, before any conversion to a whole number.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "features/groom.h"

// Registers the commands that change the brush in hand, arm the stamp, curve, insert and groom
// tools, and set the scene's insert and groom options. Where a command shows a value or a state,
// it reads the live field through a function, so changes made elsewhere show up. Curves and
// inserts are armed through helpers that end the held tool first and then set their own field. The
// own-mesh tools need a part in scene.insertParts and refuse without one. section is shared state:
// it is set ahead of each run of commands and cleared at the end of the groom builder.
const char* const kCurveKinds[kCurveLabelCount] = {"", "strap", "rope", "chain", "tube", "own"};
// The position in the list is the value of insertTool. Here -1 means no tool, so the list starts
// with a real part, while curveTool uses 0 for none and kCurveKinds starts with an empty entry.
const char* const kInsertParts[kInsertLabelCount] = {"stud", "spike", "ring", "buckle", "plate", "tassel", "own"};

namespace
{
// Must stay the position of "own" in kCurveKinds, as kOwnInsert must in kInsertParts: both are
// used to arm the tool and to choose its texts and icon.
constexpr int kOwnCurve = 5;
constexpr int kOwnInsert = 6;

// fmax and fmin return the other argument when one is NaN, so NaN comes out as lo. Setters that
// should keep the old value have to test isfinite before they call this.
float clampTo(float v, float lo, float hi)
{
    return std::fmin(std::fmax(v, lo), hi);
}

std::string capitalised(std::string text)
{
    // toupper is undefined for a negative char, hence the cast. An empty text has no first
    // character to change.
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// A refusal in the error box and on the status line.
void refuse(App& app, const std::string& text)
{
    app.errorText = text;
    app.openError = true;
    app.setStatus(text);
}

// Refuses an Own Mesh tool while the user's insert brush has no part.
bool ownInsertMissing(App& app)
{
    // Asked when the command runs, not when it is built, because parts can be made at any time in
    // between. True means the refusal has been shown and the caller must stop.
    if (!app.scene.insertParts.empty()) return false;
    refuse(app,
           "There is no insert brush of your own yet. Brush > Create Insert Brush makes one from the subtool in hand.");
    return true;
}

// Holds a curve tool or insert part: every other tool ends as a brush
// command ends them, but the brush kind in hand stays.
void armCurve(App& app, int curve)
{
    // Has to come first: setTool ends the other tools, curve tools included, so a curve set before
    // it would be lost. The first -1 leaves brush.kind alone.
    app.setTool(-1, -1, 0, 0);
    app.curveTool = curve;
}

// Same order as armCurve, for the same reason. Going through setTool also means that a curve tool
// and an insert part are not held together.
void armInsert(App& app, int part)
{
    app.setTool(-1, -1, 0, 0);
    app.insertTool = part;
}
}  // namespace

void App::buildBrushSettings()
{
    section = "Settings";
    // Size belongs to the App and not to the brush settings, so it stays the same when another
    // brush kind is picked or the options are reset.
    Command& size = addSlider(
        "Brush", "Draw Size", [this] { return drawSize; },
        [this](float v) {
            if (std::isfinite(v)) drawSize = v;
        },
        0.005f, 1, "%.3f", true, false);
    size.icon = "sizeup";
    size.help = "How big the brush is, as a part of the model's size. Keys [ and ]";

    Command& intensity = brushSlider(*this, "Brush", "Intensity", &BrushSettings::intensity, 100, 1, 100, "%.0f");
    intensity.icon = "intensityup";
    intensity.help = "How strongly the brush acts. Keys - and =";

    // Has a setter of its own, unlike Intensity and Spacing, because the falloff curve must be
    // rebuilt from each new hardness. A shown 95 is stored as 0.95.
    Command& hardness = addSlider(
        "Brush", "Hardness", [this] { return brush.hardness * 100; },
        [this](float v) {
            if (!std::isfinite(v)) return;
            brush.hardness = v / 100;
            curveFromHardness();
        },
        0, 95, "%.0f", false, false);
    hardness.icon = "focal";
    hardness.help =
        "0 = a soft edge, 95 = full strength almost to the rim. A quick way to set the falloff curve (Brush > Curve)";

    // The 100 is the factor between stored and shown value, so the limits of 3 and 60 percent
    // stand for 0.03 and 0.6.
    Command& spacing = brushSlider(*this, "Brush", "Spacing", &BrushSettings::spacing, 100, 3, 60, "%.0f%%");
    spacing.icon = "dots";
    spacing.help = "The gap between the brush's dabs, as a part of its size";

    // This command and Subtract set the same flag and test it in opposite ways, so one of the two
    // is lit and running either one twice changes nothing.
    Command& addCmd = add(
        "Brush", "Add (the brush adds morv)", nullptr, 0,
        [this] {
            subtract = false;
            setStatus("The brush adds morv. Hold Alt to take away");
        },
        [this] { return !subtract; });
    addCmd.icon = "add";
    addCmd.help = "Brushes build up. Hold Alt while you drag for the reverse";
    Command& sub = add(
        "Brush", "Subtract (the brush takes morv away)", nullptr, 0,
        [this] {
            subtract = true;
            setStatus("The brush takes morv away. Hold Alt to add");
        },
        [this] { return subtract; });
    sub.icon = "subtract";
    sub.shortLabel = "Sub";
    sub.help = "Brushes dig in. Hold Alt while you drag for the reverse";

    struct Step
    {
        const char* label;
        const char* keyText;
        int chord;
        bool size;  // the draw size by a factor of 1.15, else the intensity by 0.05
        bool up;
        const char* icon;
        const char* shortLabel;
    };
    static const Step steps[] = {
        {"Draw Size: Bigger", "]", ImGuiKey_RightBracket, true, true, "sizeup", "Bigger"},
        {"Draw Size: Smaller", "[", ImGuiKey_LeftBracket, true, false, "sizedown", "Smaller"},
        {"Intensity: Stronger", "=", ImGuiKey_Equal, false, true, "intensityup", "Stronger"},
        {"Intensity: Weaker", "-", ImGuiKey_Minus, false, false, "intensitydown", "Weaker"},
    };
    for (const Step& row : steps) {
        // row is a reference in the loop, but capturing it by value copies the whole Step, so the
        // command carries its own data.
        Command& c = add(
            "Brush", row.label, row.keyText, row.chord,
            [this, row] {
                // Size moves by a factor, so one step up and one down cancel out: 0.1 goes to
                // 0.115 and back. The keys reach 2, twice the slider's end. Intensity moves by a
                // fixed amount and stops at 0.01, not 0: from 0.03, one step weaker gives 0.01.
                if (row.size)
                    drawSize = clampTo(row.up ? drawSize * 1.15f : drawSize / 1.15f, 0.005f, 2);
                else
                    brush.intensity = clampTo(brush.intensity + (row.up ? 0.05f : -0.05f), 0.01f, 1);
            },
            nullptr);
        c.icon = row.icon;
        c.shortLabel = row.shortLabel;
    }

    Command& symX = add(
        "Brush", "Symmetry X", "X", ImGuiKey_X,
        [this] {
            brush.symX = brush.symX ? 0 : 1;
            setStatus(brush.symX ? "Symmetry X on" : "Symmetry X off");
        },
        [this] { return brush.symX != 0; });
    symX.icon = "symmetry:X";
    symX.shortLabel = "Sym X";

    // Switches of the brush in hand that flip without a status.
    struct Flip
    {
        const char* label;
        // A pointer to a member, so one loop serves all the switches and looks the field up in the
        // brush as it is at that moment.
        uint8_t BrushSettings::*field;
        const char* icon;
        const char* shortLabel;
        const char* help;
    };
    static const Flip flips[] = {
        {"Symmetry Y", &BrushSettings::symY, "symmetry:Y", "Sym Y", ""},
        {"Symmetry Z", &BrushSettings::symZ, "symmetry:Z", "Sym Z", ""},
        {"Backface Masking", &BrushSettings::backface, "backface", "Backface",
         "The brush leaves alone what faces away from it, so thin parts keep their far side"},
        {"Pen Pressure: Intensity", &BrushSettings::penIntensity, "pressure", "Press Int", ""},
        {"Pen Pressure: Size", &BrushSettings::penSize, "pressure", "Press Size", ""},
    };
    for (const Flip& row : flips) {
        // Any value other than 0 counts as on and flips to 0, so the field ends up as exactly 0 or
        // 1.
        Command& c = add(
            "Brush", row.label, nullptr, 0, [this, row] { brush.*row.field = brush.*row.field ? 0 : 1; },
            [this, row] { return brush.*row.field != 0; });
        c.icon = row.icon;
        c.shortLabel = row.shortLabel;
        c.help = row.help;
    }

    section = "LiveMorv";
    Command& live = add(
        "Brush", "LiveMorv (add polygons under the brush)", "Ctrl+L", ImGuiMod_Ctrl | ImGuiKey_L,
        [this] {
            // Turning off is handled before the subtool is looked at, so it works even when the
            // subtool in hand has levels.
            if (brush.liveMorv) {
                brush.liveMorv = 0;
                setStatus("LiveMorv off");
                return;
            }
            const SubTool* t = scene.activeTool();
            // One level is allowed. With no subtool in hand there is nothing to refuse, and the
            // switch goes on.
            if (t && t->levels.size() > 1) {
                setStatus("LiveMorv works on a subtool without subdivision levels: use Delete Lower Levels and "
                          "Delete Higher Levels first");
                return;
            }
            brush.liveMorv = 1;
            setStatus("LiveMorv on: strokes and stamps add polygons where they need them");
        },
        [this] { return brush.liveMorv != 0; });
    live.icon = "livemorv";
    live.help = "Adds polygons under the brush as you sculpt, so detail stays sharp on a low-polygon model";

    Command& detail = addSlider(
        "Brush", "LiveMorv Detail", [this] { return brush.liveDetail * 100; },
        [this](float v) {
            if (!std::isfinite(v)) return;
            // liveDetail is the value in use, and one of two stored values is kept equal to it.
            // With the shared setting on, a slider at 40 stores 0.4 in liveDetail and
            // liveMorvDetail and leaves liveMorvDetailOwn as it was.
            brush.liveDetail = v / 100;
            (brush.livemorvuseglobal ? liveMorvDetail : liveMorvDetailOwn) = brush.liveDetail;
        },
        1, 100, "%.0f", false, false);
    detail.icon = "livemorv";
    detail.shortLabel = "Detail";
    detail.help = "How small the new polygons get, compared with the brush";

    section = "Planar";
    Command& depth =
        brushSlider(*this, "Brush", "Planar Cut Depth", &BrushSettings::planarDepth, 100, 0, 100, "%.0f%%");
    depth.icon = "deeper";
    depth.shortLabel = "Cut Depth";
    depth.help = "How far below the surface the Planar brush's flat cut lies. 0 only flattens bumps";
    // The sign of the step picks label, icon and direction, so both commands share one action. The
    // clamp stops them at 0 and 1: from 0.95, one step deeper gives 1.
    for (const float by : {0.1f, -0.1f}) {
        Command& c = add(
            "Brush", by > 0 ? "Planar Cut Depth: Deeper" : "Planar Cut Depth: Shallower", nullptr, 0,
            [this, by] {
                brush.planarDepth = clampTo(brush.planarDepth + by, 0, 1);
                // int cuts off the fraction, so 0.5 is added to round: a depth stored a hair under
                // 0.3 still reads 30.
                setStatus("Planar cut depth " + std::to_string(int(brush.planarDepth * 100 + 0.5f)) + "%");
            },
            nullptr);
        c.icon = by > 0 ? "deeper" : "shallower";
        c.shortLabel = by > 0 ? "Deeper" : "Shallower";
    }

    section = "Stamps";
    for (int s = 0; s < kStampNameCount; ++s) {
        const std::string name = kStampNames[s];
        // name and s are captured by value, because the command outlives this turn of the loop.
        Command& c = add(
            "Brush", ("Stamp: " + name).c_str(), nullptr, 0,
            [this, s, name] {
                // The second argument is the stamp, which the active test reads back as stampTool.
                // The -1 before it keeps the brush kind for later.
                setTool(-1, s, 0, 0);
                setStatus("Stamp " + name +
                          ": click the model to press it in (Alt raises it). Draw Size sets its size. Pick a brush "
                          "to sculpt again");
            },
            [this, s] { return stampTool == s; });
        c.icon = "thumb:alpha:" + name;
        c.shortLabel = name;
        c.help = "Click the model to press this shape in. Alt raises it";
    }

    section = "Curves";
    // Starts at 1, since a curveTool of 0 means that no curve is held.
    for (int k = 1; k < kCurveLabelCount; ++k) {
        const std::string label = kCurveLabels[k];
        const bool own = k == kOwnCurve;
        Command& c = add(
            "Brush", ("Curve: " + label).c_str(), nullptr, 0,
            [this, k, own, label] {
                // Tested before arming, so a refusal leaves the tool in hand as it was.
                if (own && ownInsertMissing(*this)) return;
                armCurve(*this, k);
                // The kind's name is dropped into the sentence, as in "to lay a strap on it". The
                // own mesh needs wording of its own.
                const std::string what =
                    own ? "the part of your insert brush in a row" : std::string("a ") + kCurveKinds[k];
                setStatus("Curve " + label + ": drag along the model to lay " + what +
                          " on it. Draw Size sets how big. Pick a brush to sculpt again");
            },
            [this, k] { return curveTool == k; });
        // The names in kCurveKinds double as icon names, so changing one changes which icon is
        // looked up.
        c.icon = own ? "vazedezar" : kCurveKinds[k];
        c.shortLabel = label;
        c.help = own ? "Drag along the model to lay the part of your insert brush along the drag, copy after copy, "
                       "each bent to follow it, as a new subtool. With an insert set brush and TriParts, the first "
                       "part starts the row and the last ends it"
                     : "Drag along the model to lay one on its surface, as a new subtool";
    }

    section = "Inserts";
    // Starts at 0, a real part here; no insert held is -1.
    for (int k = 0; k < kInsertLabelCount; ++k) {
        const std::string label = kInsertLabels[k];
        const bool own = k == kOwnInsert;
        Command& c = add(
            "Brush", ("Insert: " + label).c_str(), nullptr, 0,
            [this, k, own, label] {
                if (own && ownInsertMissing(*this)) return;
                armInsert(*this, k);
                setStatus("Insert " + label +
                          ": click the model to set one down. Draw Size sets how big. Pick a brush to sculpt again");
            },
            [this, k] { return insertTool == k; });
        c.icon = own ? "vazedezar" : kInsertParts[k];
        c.shortLabel = label;
        c.help = own ? "Click the model to set down the part of your own insert brush (Brush > Create Insert Brush), "
                       "as a new subtool"
                     : "Click the model to set one down, as a new subtool";
    }
    // Both commands share one action, and set tells insertCreate whether to take every subtool
    // that shows or the one in hand.
    for (const bool set : {false, true}) {
        Command& c = add(
            "Brush", set ? "Create Insert Set Brush" : "Create Insert Brush", nullptr, 0,
            [this, set] {
                const std::string answer = scene.insertCreate(set);
                // insertCreate answers with a text either way, and failure is told by how it
                // begins. The 7 below is the length of "error: ", so "error: nothing shows" is
                // reported as "Nothing shows."
                if (answer.rfind("error: ", 0) == 0) {
                    refuse(*this, capitalised(answer.substr(7)) + ".");
                    return;
                }
                setStatus(capitalised(answer));
                // Armed without asking ownInsertMissing, as the part has just been made.
                armInsert(*this, kOwnInsert);
            },
            nullptr);
        c.icon = "vazedezar";
        c.help = set ? "Every subtool that shows becomes a part of your own insert brush: MultiMesh Select picks "
                       "which one a click sets down"
                     : "The subtool in hand becomes the part of your own insert brush: then click a model to set "
                       "copies down, each a new subtool. Its up is the subtool's up (+y) and its lowest point is its "
                       "foot";
    }

    // Shown from 1, stored from 0. The slider's end is fixed at 64 whatever the brush holds, so
    // the setter has to limit the choice itself.
    Command& pick = addSlider(
        "Brush", "MultiMesh Select", [this] { return float(scene.insertPart + 1); },
        [this](float v) {
            const size_t n = scene.insertParts.size();
            // Besides having nothing to pick, n - 1 would wrap round to a huge number when n is 0.
            if (n == 0 || !std::isfinite(v)) return;
            // Limited while still a float, then converted. With 3 parts, a slider at 64 gives 63,
            // which is cut to 2, the third part.
            scene.insertPart = int32_t(clampTo(std::round(v) - 1, 0, float(n - 1)));
            const Scene::InsertPart& part = scene.insertParts[size_t(scene.insertPart)];
            setStatus("Insert part " + std::to_string(scene.insertPart + 1) + " of " + std::to_string(n) + ": " +
                      part.name);
        },
        1, 64, "%.0f", false, true);
    pick.icon = "slider";
    pick.help = "Which part of your insert set brush a click sets down";
    pick.noteText = [this]() -> std::string {
        const auto& parts = scene.insertParts;
        if (parts.empty()) return "";
        // The stored choice may not fit the present parts, so it is brought into range for reading
        // and left unchanged. With 3 parts, a stored 5 shows the third and a negative one the
        // first.
        const size_t i = scene.insertPart < 0 ? 0 : std::min(size_t(scene.insertPart), parts.size() - 1);
        return parts[i].name + " (" + std::to_string(parts.size()) + " in the brush)";
    };

    // The insert settings: percentages, switches and the two values of rows.
    struct Percent
    {
        const char* label;
        float Scene::*field;
        float top;  // stored upper limit; 0: none
        float max;  // slider's end
        const char* help;
    };
    static const Percent percents[] = {
        {"Insert Variations", &Scene::insertVariations, 0, 100,
         "How much each part you set down differs from the last in size and in turn"},
        {"Insert Projection Strength", &Scene::insertProjection, 0, 100,
         "How much the foot of the part bends to follow the surface it is set on"},
    };
    struct Switch
    {
        const char* label;
        uint8_t Scene::*field;
        const char* help;
    };
    static const Switch switches[] = {
        {"Insert TriParts", &Scene::insertTriParts,
         "Curve: Own Mesh with an insert set brush of three or more parts: the first part starts the row, the last "
         "ends it, the ones between repeat"},
        {"Insert Weld Points", &Scene::insertWeld,
         "Curve: Own Mesh: points of neighbouring copies that meet become one point, so the row is one piece"},
        {"Insert Stretch", &Scene::insertStretch,
         "Curve: Own Mesh: the copies are stretched a little so the row fills the curve from end to end. Off: every "
         "copy keeps its length and the row may stop short"},
    };
    // The setter and getter capture row by value. They must, because the Insert Overlap row below
    // is a temporary that is gone once this call returns.
    auto percent = [this](const Percent& row) {
        Command& c = addSlider(
            "Brush", row.label, [this, row] { return scene.*row.field * 100; },
            [this, row](float v) {
                if (!std::isfinite(v)) return;
                // A top of 0 skips the clamp, so such a row has no limit of its own here. With a
                // top of 0.9, a value of 95 is stored as 0.9.
                scene.*row.field = row.top > 0 ? clampTo(v / 100, 0, row.top) : v / 100;
            },
            0, row.max, "%.0f", false, false);
        c.icon = "slider";
        c.help = row.help;
    };
    for (const Percent& row : percents) percent(row);
    for (const Switch& row : switches) {
        Command& c = add(
            "Brush", row.label, nullptr, 0, [this, row] { scene.*row.field = scene.*row.field ? 0 : 1; },
            [this, row] { return scene.*row.field != 0; });
        c.icon = "check";
        c.help = row.help;
    }
    // Added apart from the table so that it comes after the switches. Its stored top of 0.9 and
    // slider end of 90 are the same limit in two units and must change together.
    percent({"Insert Overlap", &Scene::insertOverlap, 0.9f, 90,
             "Curve: Own Mesh: how far each copy runs into the one before it"});
    Command& res = addSlider(
        "Brush", "Insert Curve Res", [this] { return float(scene.insertCurveRes); },
        [this](float v) {
            // Rounded and limited before the conversion, because turning a float that does not fit
            // into an int32_t is undefined. 40 is stored as 32, and 0.4 as 1.
            if (std::isfinite(v)) scene.insertCurveRes = int32_t(clampTo(std::round(v), 1, 32));
        },
        1, 32, "%.0f", false, true);
    res.icon = "slider";
    res.help = "Curve: Own Mesh: how finely a copy follows the bends of the curve";
    Command& bend = addSlider(
        "Brush", "Insert Max Bend Angle", [this] { return scene.insertMaxBend; },
        [this](float v) {
            // Stored in degrees just as shown, without the factor of 100 that the percentages use.
            if (std::isfinite(v)) scene.insertMaxBend = clampTo(v, 0, 180);
        },
        0, 180, "%.0f", false, false);
    bend.icon = "slider";
    bend.help = "Curve: Own Mesh: where the curve turns more than this over one copy, that copy stays straight "
                "instead of bending";
}

void App::buildGroomCommands()
{
    section = "Groom";
    // Position g must describe the same brush as groomLabel(g) and holdGroom(g). The count of 9
    // appears here and in the loop, so a tenth brush needs both changed.
    static const char* const helps[9] = {
        "Drag across the strands of a Fibers subtool to comb them the way the brush goes",
        "Strands under the brush grow longer. With Alt they grow shorter",
        "Strands gather toward the middle of the brush, more at their tips. With Alt they spread",
        "Strands straighten and stand up from their roots. With Alt they droop",
        "Strands wind round the middle of the brush. With Alt, the other way",
        "Strands are pushed outward from the middle of the brush. With Alt they are drawn in",
        "Strands are ruffled at random",
        "Paints the strands with the picked color, more toward their tips",
        "Paints the strands with the picked color, more toward their roots",
    };
    for (int g = 0; g < 9; ++g) {
        const std::string label = groomLabel(g);
        Command& c = add(
            "Brush", ("Groom: " + label).c_str(), nullptr, 0, [this, g] { holdGroom(g); },
            [this, g] { return groomTool == g; });
        c.icon = "groom";
        c.shortLabel = label;
        c.help = helps[g];
    }

    struct Setting
    {
        const char* label;
        // Points into GroomSettings, reached through scene.groom, so these values belong to the
        // scene and not to the brush.
        float GroomSettings::*field;
        const char* help;
    };
    static const Setting gs[] = {
        {"Groom Preserve Length", &GroomSettings::preserve,
         "How much a combed strand keeps its length: at 100 it only bends, at 0 it stretches with the brush"},
        {"Groom Forward Propagation", &GroomSettings::forward,
         "How much of the brush's pull is passed on from where it touches a strand to the tip"},
        {"Groom Inverse Propagation", &GroomSettings::inverse,
         "How much of the brush's pull is passed back from where it touches a strand toward the root"},
        {"Groom Stiffness", &GroomSettings::stiffness, "How much a strand resists bending under a groom brush"},
        {"Groom Springness", &GroomSettings::springness,
         "How much a strand springs back toward the shape it was accepted with"},
        {"Groom Front Collision Tolerance", &GroomSettings::tolerance,
         "How far groomed strands stay off the other subtools that show (0: they may pass into them)"},
        {"Groom Front Collision Variations", &GroomSettings::variations,
         "How much that distance differs from strand to strand"},
    };
    for (const Setting& row : gs) {
        Command& c = addSlider(
            "Brush", row.label, [this, row] { return scene.groom.*row.field * 100; },
            [this, row](float v) {
                // Shown as 0 to 100, stored as 0 to 1: 25 becomes 0.25 and 130 becomes 1. A value
                // that is not finite leaves the old one in place.
                if (std::isfinite(v)) scene.groom.*row.field = clampTo(v / 100, 0, 1);
            },
            0, 100, "%.0f", false, false);
        c.icon = "slider";
        c.help = row.help;
    }
    // Commands added after this builder would otherwise be filed under Groom.
    section.clear();
}
