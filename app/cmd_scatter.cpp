// The scatter commands: switching the display, the operation buttons, the
// part picker, the size modes, the placement sliders and flips, tiles and
// randomness, alignment, To Mesh and Replace.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "features/scatter.h"

namespace
{

// One button that does nothing but pass a word to the scene; label is the command's name and word
// is the text handed over.
struct OpButton
{
    const char* label;
    const char* word;
    const char* icon;
    const char* help;
};

// The words go to scene.scatterOp unchanged, so a word altered here must be altered there too.
// Labels and help can change without touching the operation.
const OpButton kOps[] = {
    {"Scatter Hide Others", "hide_others", "hide", "Only the selected part shows"},
    {"Scatter Previous", "prev", "list", "Selects the part before"},
    {"Scatter Next", "next", "list", "Selects the next part"},
    {"Scatter Copy", "copy", "duplicate", "Copies the selected part's settings"},
    {"Scatter Paste", "paste", "duplicate", "Pastes the copied settings onto the selected part"},
    {"Scatter Edit Placement", "edit_placement", "hide",
     "Hides the parts while you work on the polygons they stand on; click again and they follow the changed "
     "polygons"},
    {"Scatter Restore Colour", "restore_color", "showpaint", "The parts get their own colour back"},
    {"Scatter Mesh Colour", "mesh_color", "showpaint", "Each part takes the colour of the polygon it stands on"},
    {"Scatter Delete One", "delete", "delete", "Deletes the selected part from this subtool"},
    {"Scatter Delete All", "delete_all", "delete", "Deletes everything scattered on this subtool"},
};

// Carries no value of its own: an entry's place in its table is the number written to the part.
struct Labelled
{
    const char* label;
    const char* help;
};

// The place in this list is the value of ScatterItem::mode: 0 proportional, 1 fit, 2 fill.
// Reordering the rows would change what an existing part's mode is called.
const Labelled kModes[] = {
    {"Scatter Proportional", "Every part the same size, whatever the size of the polygon it stands on"},
    {"Scatter Fit", "Each part as large as fits its polygon, not distorted"},
    {"Scatter Fill", "Each part stretched to fill its polygon"},
};

// The pointer to member names which float of ScatterItem a row controls, so one loop can build all
// these sliders and a new one needs only a new row.
struct FloatSlider
{
    const char* label;
    float ScatterItem::*field;
    float min, max;
    const char* format;
    const char* help;
};

const FloatSlider kFloats[] = {
    {"Scatter Size", &ScatterItem::size, 0.05f, 5, "%.2f", "How large the parts are (1 = as the size mode says)"},
    {"Scatter Width", &ScatterItem::width, 0.05f, 5, "%.2f", "The parts' width, 1 = as made"},
    {"Scatter Length", &ScatterItem::length, 0.05f, 5, "%.2f", "The parts' length, 1 = as made"},
    {"Scatter Height", &ScatterItem::height, 0.05f, 5, "%.2f", "The parts' height, 1 = as made"},
    {"Scatter Variation", &ScatterItem::variation, 0, 1, "%.2f",
     "How much each part's size and turn differ from the next, at random"},
    {"Scatter Random Distribution", &ScatterItem::random, 0, 400, "%.0f",
     "Above 0 the parts are strewn at random: about this number divided by 25 to a polygon"},
};

// The same idea for whole-number fields. The limits are still floats because addSlider works in
// floats; the setter rounds before it stores.
struct IntSlider
{
    const char* label;
    int32_t ScatterItem::*field;
    float min, max;
    const char* help;
};

const IntSlider kInts[] = {
    {"Scatter H Tile", &ScatterItem::tileH, 1, 16, "How many parts side by side on each polygon"},
    {"Scatter V Tile", &ScatterItem::tileV, 1, 16, "How many rows of parts on each polygon"},
    {"Scatter Pattern", &ScatterItem::pattern, 0, 3,
     "How the tiles are laid on a polygon: 0 a grid, 1 rows shifted like bricks, 2 every other one, 3 round the "
     "border only"},
    {"Scatter Random Seed", &ScatterItem::seed, 1, 999, "Another number gives another random layout and variation"},
};

// The place in this list is the value of ScatterItem::align, 0 to 6, so new entries belong at the
// end, with the loop's count of 7 raised to match.
const Labelled kAligns[] = {
    {"Scatter Align to Normal",
     "Parts stand along the smooth surface direction; they face along the polygon's first edge"},
    {"Scatter Align to Short Edge", "Parts face along the shortest edge of their polygon"},
    {"Scatter Align to Long Edge", "Parts face along the longest edge of their polygon"},
    {"Scatter Align to Near Edge", "Parts face along the edge after the longest one"},
    {"Scatter Align to Point Order", "Parts face along the polygon's first edge"},
    {"Scatter Align to Random Edge", "Each part faces along an edge picked at random"},
    {"Scatter No Alignment", "Parts stand straight up from the flat of their polygon, facing along its first edge"},
};

// Scatter Replace's shapes, in turn.
const char* const kShapes[] = {"cone", "sphere", "cube", "cylinder", "torus", "gear", "arrow"};

// The labels for one axis; the row's index also picks the component, 0 to 2, of both the offset
// and the rotation vectors.
struct Axis
{
    const char* offsetLabel;
    const char* rotationLabel;
    const char* offsetHelp;
    const char* rotationHelp;
};

const Axis kAxes[] = {
    {"Scatter XOffset", "Scatter XRotation", "Shifts the part across its polygon (1 = to the polygon's edge)",
     "Tips the part over, in degrees"},
    {"Scatter YOffset", "Scatter YRotation", "Shifts the part across its polygon (1 = to the polygon's edge)",
     "Tips the part over, in degrees"},
    {"Scatter Z Offset", "Scatter Z Rotation",
     "How the part sits on the surface: 1 stands on it, 0 is sunk in by its height, above 1 floats",
     "Turns the part round where it stands, in degrees"},
};

// Adds a Tool command with no key. Without a checked function it is a plain push button; with one
// it can show as lit.
Command& button(App& app, const char* label, const char* icon, const char* help, std::function<void()> action,
                std::function<bool()> checked = nullptr)
{
    Command& c = app.add("Tool", label, "", 0, std::move(action), std::move(checked));
    c.icon = icon;
    c.help = help;
    return c;
}

}  // namespace

// Builds every scatter control on two small helpers. Setters go through edit, which changes the
// selected part and then has the display rebuilt; lit answers the checked tests. Both are copied
// into the commands, because these locals end with this function while the commands live on, and
// each copy refers to the App's own scene.
void App::addScatterCommands()
{
    Scene& s = scene;
    // A change to the selected part: written, then the display rebuilds.
    auto edit = [&s](auto change) {
        // With no part selected the change is dropped and nothing is rebuilt. The change comes
        // before scatterChanged so that the rebuild sees the new values.
        if (ScatterItem* it = s.scatterItem()) {
            change(*it);
            s.scatterChanged();
        }
    };
    auto lit = [&s](auto test) {
        const ScatterItem* it = s.scatterItem();
        // With no part selected nothing is lit, and the test is not run on a null pointer.
        return it && test(*it);
    };

    Command& on = button(
        *this, "Scatter On", "vazedezar",
        "Shows or hides what is scattered on this subtool. The first time it sets a cone on every polygon that is "
        "not masked: pick another part with Scatter Replace",
        [this] {
            SubTool* t = scene.activeTool();
            if (!t) return;
            // With nothing scattered yet, a press adds the cone and stops there; going on to the
            // flip below would switch the display a second time. Later presses only show or hide
            // and keep the parts.
            if (t->scatterItems.empty()) {
                reportLine(scene.scatterAdd("cone", -1, false));
                return;
            }
            // The flip comes first, so both the rebuild and the message below go by the new state.
            t->scatterShown = !t->scatterShown;
            scene.scatterChanged();
            setStatus(t->scatterShown ? "The scattered parts show" : "The scattered parts are hidden");
        },
        [this] {
            const SubTool* t = scene.activeTool();
            // The shown flag can be set while the list is empty, so both are needed for the button
            // to light.
            return t && t->scatterShown && !t->scatterItems.empty();
        });
    on.noteText = [this]() -> std::string {
        const SubTool* t = scene.activeTool();
        if (!t || t->scatterItems.empty() || !t->scatterShown) return "";
        // Checked before the counts, so that over the limit the note gives the reason instead of
        // numbers.
        if (t->scatterOverLimit) return "Too many polygons to show";
        return std::to_string(t->scatterShownTotal) + " parts, " + std::to_string(t->scatterMesh.faces.size()) +
               " polygons";
    };

    for (const OpButton& b : kOps) {
        // Each action keeps its own copy of the word, ready to pass on at the time of the click.
        const std::string word = b.word;
        button(*this, b.label, b.icon, b.help, [this, word] {
            if (scene.activeTool()) reportLine(scene.scatterOp(word));
        });
    }

    // Counts from 1 for the user while scatterItem counts from 0, so the getter adds 1 and the
    // setter takes it off. With no subtool it reads 1.
    Command& index = addSlider(
        "Tool", "Scatter Index",
        [this] {
            const SubTool* t = scene.activeTool();
            return t ? float(t->scatterItem + 1) : 1.0f;
        },
        [this](float v) {
            SubTool* t = scene.activeTool();
            if (!t || t->scatterItems.empty() || !std::isfinite(v)) return;
            // The slider runs to a fixed 16 however many parts there are, so the clamp does the
            // limiting: with 3 parts, 16 becomes 15 and then 2, the last part. The empty list is
            // turned away above, since the upper bound would be -1.
            t->scatterItem = std::clamp(int(std::lround(v)) - 1, 0, int(t->scatterItems.size()) - 1);
            // Choosing another part changes none of its settings, so a rebuild is asked for only
            // while scatterSolo is set.
            if (t->scatterSolo) scene.scatterChanged();
        },
        1, 16, "%.0f", false, true);
    index.icon = "list";
    index.help = "Which scattered part the controls below change";

    // The three buttons write different numbers to one field, so choosing one unlights the others.
    for (int mode = 0; mode < 3; ++mode)
        button(
            *this, kModes[mode].label, "scale", kModes[mode].help,
            [edit, mode] { edit([mode](ScatterItem& it) { it.mode = mode; }); },
            [lit, mode] { return lit([mode](const ScatterItem& it) { return it.mode == mode; }); });
    // Flips a switch separate from the size mode, so it can be on together with any of the three
    // above.
    button(
        *this, "Scatter Constant", "scale",
        "The parts are all the same height, whatever the size of their polygons",
        [edit] { edit([](ScatterItem& it) { it.constant = !it.constant; }); },
        [lit] { return lit([](const ScatterItem& it) { return it.constant; }); });

    for (const FloatSlider& f : kFloats) {
        const auto field = f.field;
        Command& c = addSlider(
            "Tool", f.label,
            [this, field] {
                const ScatterItem* it = scene.scatterItem();
                return it ? it->*field : 0.0f;
            },
            [edit, field](float v) {
                // Values that are not finite never reach the part. The inner lambda may capture by
                // reference because edit runs it before returning.
                if (std::isfinite(v)) edit([&](ScatterItem& it) { it.*field = v; });
            },
            f.min, f.max, f.format, false, false);
        c.icon = "slider";
        c.help = f.help;
    }

    // Makes six sliders, an offset and a rotation for each axis. For axis 2 with rotation true
    // that is "Scatter Z Rotation", which writes rotation[2] in whole degrees from -180 to 180;
    // its offset partner runs from -3 to 3 with two decimals.
    for (int axis = 0; axis < 3; ++axis) {
        const Axis& a = kAxes[axis];
        for (bool rotation : {false, true}) {
            // Both members are vec3, so one pointer type serves for either and the getter and
            // setter below need no branch.
            vec3 ScatterItem::*field = rotation ? &ScatterItem::rotation : &ScatterItem::offset;
            Command& c = addSlider(
                "Tool", rotation ? a.rotationLabel : a.offsetLabel,
                [this, field, axis] {
                    const ScatterItem* it = scene.scatterItem();
                    return it ? (it->*field)[axis] : 0.0f;
                },
                [edit, field, axis](float v) {
                    if (std::isfinite(v)) edit([&](ScatterItem& it) { (it.*field)[axis] = v; });
                },
                rotation ? -180.0f : -3.0f, rotation ? 180.0f : 3.0f, rotation ? "%.0f" : "%.2f", false, rotation);
            c.icon = rotation ? "rotate" : "move";
            c.help = rotation ? a.rotationHelp : a.offsetHelp;
        }
    }

    // The pointer itself tells the two flips apart: comparing it with flipH picks the texts, and
    // the action and the test then work through it.
    for (bool ScatterItem::*flip : {&ScatterItem::flipH, &ScatterItem::flipV}) {
        const bool h = flip == &ScatterItem::flipH;
        button(
            *this, h ? "Scatter Flip H" : "Scatter Flip V", "symmetry",
            h ? "Mirrors the parts side to side" : "Mirrors the parts front to back",
            [edit, flip] { edit([flip](ScatterItem& it) { it.*flip = !(it.*flip); }); },
            [lit, flip] { return lit([flip](const ScatterItem& it) { return it.*flip; }); });
    }

    for (const IntSlider& n : kInts) {
        const auto field = n.field;
        Command& c = addSlider(
            "Tool", n.label,
            [this, field] {
                const ScatterItem* it = scene.scatterItem();
                return it ? float(it->*field) : 0.0f;
            },
            [edit, field](float v) {
                // Rounds to the nearest whole number, so 2.6 is stored as 3.
                if (std::isfinite(v)) edit([&](ScatterItem& it) { it.*field = int32_t(std::lround(v)); });
            },
            n.min, n.max, "%.0f", false, true);
        c.icon = "slider";
        c.help = n.help;
    }

    // Alignment works like the size modes: one field, seven numbers, at most one button lit.
    for (int align = 0; align < 7; ++align)
        button(
            *this, kAligns[align].label, "rotate", kAligns[align].help,
            [edit, align] { edit([align](ScatterItem& it) { it.align = align; }); },
            [lit, align] { return lit([align](const ScatterItem& it) { return it.align == align; }); });

    // The argument false converts only the selected part; the button below passes true to convert
    // them all.
    button(*this, "Scatter One to Mesh", "morvmesh",
           "Turns the selected part's copies into real polygons of this subtool (one undo step)", [this] {
               if (scene.activeTool()) reportLine(scene.scatterMakeMesh(false));
           });
    button(*this, "Scatter All to Mesh", "morvmesh",
           "Turns everything scattered on this subtool into real polygons (one undo step)", [this] {
               if (scene.activeTool()) reportLine(scene.scatterMakeMesh(true));
           });
    button(*this, "Scatter Replace", "duplicate",
           "Swaps the selected part for the next shape in turn (cone, sphere, cube, cylinder, torus, gear, arrow), "
           "keeping its settings. A script can also scatter a copy of another subtool",
           [this] {
               if (!scene.activeTool()) return;
               // The turn moves on before the shape is taken: from 0, cone, the press gives
               // sphere, and from 6, arrow, it wraps to cone. The counter belongs to the App and
               // not to the part, so it carries on from the last shape placed here, whichever part
               // is selected. std::size lets a shape added to the list join the round by itself.
               scatterReplaceTurn = (scatterReplaceTurn + 1) % int(std::size(kShapes));
               reportLine(scene.scatterAdd(kShapes[scatterReplaceTurn], -1, true));
           });
}
