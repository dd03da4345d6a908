// The fibers commands: the preview switch with its strand and polygon note,
// Accept, the sliders and curve widgets bound to the active subtool's fiber
// settings, the root and tip colours from the brush, the fast-preview and
// visibility switches, and the curve export and settings file prompts.
// Every settings change only raises the settings revision: the strands
// regrow once per frame at most, when the renderer draws them.
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/curve_box.h"
#include "features/fibers.h"

namespace
{

const char* const kCategory = "Tool";
// Pairs of a label and a pattern, each ended by a zero byte; the literal's own closing zero then
// marks the end of the list. Anything that treats this as an ordinary string sees only the label,
// so pass it on as a pointer and do not turn it into a std::string.
const char kObjFilter[] = "OBJ curves\0*.obj\0";
const char kSettingsFilter[] = "Fibers settings\0*.txt\0";

// A row of the slider table. `min` and `max` are in the units the slider shows, and `scale` is the
// shown number divided by the stored one.
struct Bound
{
    const char* label;
    float FiberSettings::*field;
    float min, max, scale;
    const char* format;
    const char* help;
};

// The first row has a scale of 1, so its setting is kept in thousands of strands just as shown;
// the others are kept as shares, with 100 on the slider stored as 1.
const Bound kBound[] = {
    {"Fibers Max Fibers", &FiberSettings::max, 0.1f, 500, 1, "%.1f", "How many strands, in thousands"},
    {"Fibers DeV", &FiberSettings::dev, 0, 100, 100, "%.0f", "Thins the strands here and there, in patches"},
    {"Fibers By Mask", &FiberSettings::by_mask, 0, 100, 100, "%.0f",
     "At 100 strands grow only where the model is masked (when it has a mask); at 0 the mask is ignored"},
    {"Fibers By Area", &FiberSettings::by_area, 0, 100, 100, "%.0f",
     "At 100 the strands are spread evenly over the surface; at 0 every polygon gets the same number, so small "
     "polygons are denser"},
    {"Fibers Imbed", &FiberSettings::imbed, 0, 100, 100, "%.0f", "How far the roots are sunk under the surface"},
    {"Fibers Length", &FiberSettings::length, 0, 100, 100, "%.1f",
     "How long the strands are, as a share of the model's size"},
    {"Fibers LeV", &FiberSettings::lev, 0, 100, 100, "%.0f", "How much shorter some strands are than others"},
    {"Fibers Gravity", &FiberSettings::gravity, -100, 100, 100, "%.0f",
     "How much the strands bend down toward their tips (below 0: up)"},
    {"Fibers Horizontal", &FiberSettings::horizontal, 0, 100, 100, "%.0f",
     "How much the strands lean off to the side, each its own way"},
    {"Fibers Vertical Tangent", &FiberSettings::vertical, -100, 100, 100, "%.0f",
     "How much the strands lie down along the surface, combed downward (below 0: upward)"},
    {"Fibers Clumps", &FiberSettings::clumps, 0, 100, 100, "%.0f",
     "How much near strands gather toward each other at their tips"},
};

// A row for a whole-number setting. The lower limit is 1 for both and is written in the code that
// builds the sliders; `fallback` is only what the slider shows while there is no active subtool.
struct Count
{
    const char* label;
    int FiberSettings::*field;
    int max, fallback;
    const char* help;
};

const Count kCounts[] = {
    {"Fibers Profile", &FiberSettings::profile, fibers::kMaxSides, 3,
     "How many sides a strand has: 1 is a flat ribbon, 3 or more a tube"},
    {"Fibers Segments", &FiberSettings::segments, fibers::kMaxSegments, 4,
     "How many pieces along a strand: more bends more smoothly and has more polygons"},
};

struct Colour
{
    const char* label;
    vec3 FiberSettings::*field;
    const char* status;
    const char* help;
};

const Colour kColours[] = {
    {"Fibers Base Color", &FiberSettings::base, "The strands' roots take the colour you paint with",
     "The strands' roots take the colour in the colour picker"},
    {"Fibers Tip Color", &FiberSettings::tip, "The strands' tips take the colour you paint with",
     "The strands' tips take the colour in the colour picker"},
};

struct Profile
{
    const char* label;
    std::array<float, 6> FiberSettings::*field;
    const char* left;
    const char* right;
    const char* help;
};

// The curve widgets keep pointers to these rows, so the table has to last as long as the commands
// do.
const Profile prs[] = {
    {"Fibers Length Profile", &FiberSettings::length_profile, "shortest", "longest",
     "How long the strands are, from the shortest ones (left) to the longest (right).\nDrag a handle up or down."},
    {"Fibers Width Profile", &FiberSettings::width_profile, "root", "tip",
     "How wide a strand is from its root (left) to its tip (right).\nDrag a handle up or down."},
};

struct Switch
{
    const char* label;
    bool FiberSettings::*field;
    const char* help;
};

const Switch kSwitches[] = {
    {"Fibers Fast Preview", &FiberSettings::fast,
     "Shows a tenth of the strands while you work, for speed. Accept always makes all of them"},
    {"Fibers Preview Visibility", &FiberSettings::visible,
     "Hides the strands for a moment without turning the preview off"},
};

// A row for a command that asks for a path. `op` is the Scene method that gets the chosen path and
// returns the sentence to report, which lets saving, exporting and loading share one piece of
// code.
struct FilePrompt
{
    const char* label;
    const char* icon;
    bool save;
    const char* title;
    const char* filter;
    const char* ext;
    std::string (Scene::*op)(const std::string&);
    const char* help;
};

const FilePrompt kPrompts[] = {
    {"Fibers Export Curves", "export", true, "Export the strands as curves", kObjFilter, "obj", &Scene::fiberExport,
     "Writes every strand as a line in an OBJ file, for other programs' hair tools"},
    {"Fibers Save", "save", true, "Save the fibers settings", kSettingsFilter, "txt", &Scene::fiberSave,
     "Saves these fibers settings as a small file"},
    {"Fibers Open", "open", false, "Open fibers settings", kSettingsFilter, "txt", &Scene::fiberOpen,
     "Loads fibers settings saved earlier"},
};

// Leaves out the shortcut, and by default the check mark too: a command without `checked` is a
// plain action, one with it is a switch.
Command& button(App& app, const char* label, const char* icon, const char* help, std::function<void()> action,
                std::function<bool()> checked = nullptr)
{
    Command& c = app.add(kCategory, label, "", 0, std::move(action), std::move(checked));
    describe(c, icon, help, false);
    return c;
}

}  // namespace

void App::addFiberCommands()
{
    // Looks up the active subtool anew at each call. The pointer is for use within that call only:
    // the user may pick or delete another subtool between two uses, so no command stores it. It is
    // null when there is no active subtool, and each caller tests for that.
    auto fib = [this]() -> FiberSub* {
        SubTool* t = scene.activeTool();
        return t ? &t->fibers : nullptr;
    };
    // Holds its own copy of `fib`, and the commands below hold copies of this, so none of them
    // depends on the locals of this function once it has returned.
    auto settings = [fib]() -> FiberSettings* {
        FiberSub* f = fib();
        return f ? &f->settings : nullptr;
    };

    Command& preview = button(
        *this, "Fibers Preview", "vazedezar",
        "Shows strands growing from this subtool (from its masked part, when it has a mask). They follow the model, "
        "the mask and the settings below until you Accept",
        [this, fib] {
            // Asks the scene for the opposite of the present state and does not write the flag
            // here, so the switch shows what the scene made of the request.
            if (FiberSub* f = fib()) reportStatus(scene.fiberPreview(!f->preview));
        },
        [fib] {
            const FiberSub* f = fib();
            return f && f->preview;
        });
    // The note is worked out anew each time it is asked for. The limit is tested before the counts
    // are read, so a preview that is too large gives the warning instead of numbers.
    preview.noteText = [fib]() -> std::string {
        const FiberSub* f = fib();
        if (!f || !f->preview) return "";
        if (f->overLimit) return "Too many polygons to show";
        return std::to_string(f->strandCount) + " strands, " + std::to_string(f->mesh.faces.size()) + " polygons";
    };

    button(*this, "Fibers Accept", "accept",
           "Makes the strands a subtool of their own, of real polygons, coloured from root to tip. One undo step",
           [this] {
               reportStatus(scene.fiberAccept());
               frameView();
           });

    // The field and scale are copied out of the row, so these lambdas, unlike the profile and file
    // ones below, do not refer back to the table.
    for (const Bound& b : kBound) {
        const auto field = b.field;
        const float scale = b.scale;
        Command& c = addSlider(
            kCategory, b.label,
            [settings, field, scale] {
                const FiberSettings* s = settings();
                return s ? s->*field * scale : 0.0f;
            },
            [this, settings, field, scale](float v) {
                FiberSettings* s = settings();
                // Without a subtool, or with a NaN or infinity, nothing is written and the
                // revision stays as it was, so no regrowth is set off.
                if (!s || !std::isfinite(v)) return;
                // Back from shown to stored units: -50 for Fibers Gravity becomes -0.5, while 2.5
                // for Fibers Max Fibers stays 2.5.
                s->*field = v / scale;
                // Follows every write to the settings. Without it the preview would go on showing
                // strands grown from the old values.
                scene.fiberChanged();
            },
            b.min, b.max, b.format, false, false);
        c.help = b.help;
    }

    for (const Count& n : kCounts) {
        const auto field = n.field;
        const int max = n.max, fallback = n.fallback;
        Command& c = addSlider(
            kCategory, n.label,
            [settings, field, fallback] {
                const FiberSettings* s = settings();
                return float(s ? s->*field : fallback);
            },
            [this, settings, field, max](float v) {
                FiberSettings* s = settings();
                if (!s || !std::isfinite(v)) return;
                const float r = std::round(v);  // halves away from zero
                // The upper limit is compared as a float, before the conversion, so a huge number
                // cannot overflow the int. Rounding comes first: 2.5 becomes 3, while 0.4 becomes
                // 0 and is then raised to 1, as is anything negative.
                s->*field = r > float(max) ? max : (r <= 0 ? 1 : int(r));
                scene.fiberChanged();
            },
            1, float(max), "%.0f", false, true);
        c.help = n.help;
    }

    for (const Colour& k : kColours) {
        const auto field = k.field;
        const char* status = k.status;
        button(*this, k.label, "showpaint", k.help, [this, settings, field, status] {
            FiberSettings* s = settings();
            if (!s) return;
            // Takes the colour as it is at the press. Painting with another colour later does not
            // change the strands until the button is pressed again.
            s->*field = brush.color;
            scene.fiberChanged();
            setStatus(status);
        });
    }

    for (const Profile& r : prs) {
        const Profile* row = &r;
        Command& c = addWidget(kCategory, r.label, [this, settings, row](float w) {
            FiberSettings* s = settings();
            if (!s) return;
            // The editor works directly on the stored profile and its result says whether to
            // regrow. Raising the revision each time the widget is drawn would make the strands
            // regrow every frame.
            if (knotCurveEditor(*this, row->label, s->*(row->field), w, row->left, row->right, row->help))
                scene.fiberChanged();
        });
        c.icon = "freehand";
        c.help = r.help;
    }

    for (const Switch& k : kSwitches) {
        const auto field = k.field;
        button(
            *this, k.label, "toggle", k.help,
            [this, settings, field] {
                FiberSettings* s = settings();
                if (!s) return;
                // Both switches count as settings changes: fast preview changes how many strands
                // are made, and visibility whether they show, so the revision is raised for either
                // one.
                s->*field = !(s->*field);
                scene.fiberChanged();
            },
            [settings, field] {
                const FiberSettings* s = settings();
                return s && s->*field;
            });
    }

    for (const FilePrompt& k : kPrompts) {
        // The pointer is carried into the inner callback, which gets the path once one has been
        // chosen. It refers to the table and not to the loop variable, so it is still good by
        // then.
        const FilePrompt* row = &k;
        button(*this, k.label, k.icon, k.help, [this, row] {
            askPath(row->save, row->title, row->filter, row->ext,
                    [this, row](const std::string& path) { reportStatus((scene.*(row->op))(path)); });
        });
    }
}
