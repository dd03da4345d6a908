// Tool > Deformation and Initialize: the axis, Keep Form and Repeat Uses
// Mask toggles, one command per deformer row (a button for the rows without
// an amount, a slider that acts once when let go for the others), Mirror
// Subtool, the two repeats, the visibility steps, the quick meshes with
// their cell counts and the primitives added by name; and the frame step
// that applies a let-go deformer slider.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"
#include "ops/prim_extra.h"
#include "ops/prim_name.h"

namespace
{
// One quick mesh button: its label and icon, and the words that complete its help sentence in
// quickHelp.
struct QuickRow
{
    const char* label;
    const char* icon;
    const char* words;
};
// The order is part of the logic: quickMesh goes by the row number, with 0 for the box, 1 for the
// ball and 2 to 4 for the cylinders along X, Y and Z. Moving a row here without changing quickMesh
// would put a label on the wrong shape.
const QuickRow kQuick[] = {
    {"QCube", "cube", "a box"},
    {"QSphere", "sphere", "a ball"},
    {"QCyl X", "cylinder", "a cylinder along X"},
    {"QCyl Y", "cylinder", "a cylinder along Y"},
    {"QCyl Z", "cylinder", "a cylinder along Z"},
};

// One primitive button. `key` is the name given to primByName, and it also appears in the help and
// status texts, so it has to be both a name that function accepts and a readable word.
struct PrimRow
{
    const char* label;
    const char* icon;
    const char* key;
};
const PrimRow kPrims[] = {
    {"Sphere3D", "sphere", "sphere"},     {"Cube3D", "cube", "cube"},         {"Cylinder3D", "cylinder", "cylinder"},
    {"Cone3D", "cone", "cone"},           {"Ring3D", "torus", "torus"},       {"Plane3D", "plane", "plane"},
    {"Circle3D", "ring", "circle"},       {"Arrow3D", "next", "arrow"},       {"Spiral3D", "rope", "spiral"},
    {"Helix3D", "rope", "helix"},         {"Gear3D", "customize", "gear"},    {"Terrain3D", "flat", "terrain"},
    {"SweepProfile3D", "tube", "sweep"},
};

const char* const kResLabels[3] = {"Quick Mesh X Res", "Quick Mesh Y Res", "Quick Mesh Z Res"};

// One visibility button. When `grow` is 0 or 1 the row goes through visGrow and `step` may be
// null; when it is -1, `step` is called and must be set. `tail` follows the count directly, so it
// begins with a space.
struct VisRow
{
    const char* label;
    const char* icon;
    int (Scene::*step)();
    int grow;  // for visGrow: 0 grow, 1 shrink; -1 another step
    const char* tail;
    const char* help;
};

const char kAxisHelp[] = "The Deformation sliders and buttons act along (or round) this axis. Several can be on";

// The axes of a button or Mirror Subtool: the toggles, x alone when none is on.
std::array<uint8_t, 3> buttonAxes(const App& app)
{
    // Works on a copy, so falling back to x doesn't switch the Deform X toggle on. {0, 0, 0} gives
    // {1, 0, 0}, while {0, 1, 1} is returned unchanged. Let-go sliders don't use this fallback:
    // deformTick passes the toggles as they are.
    std::array<uint8_t, 3> axes = app.deformAxes;
    if (!axes[0] && !axes[1] && !axes[2]) axes[0] = 1;
    return axes;
}

// Runs a deformer that has no amount to choose. `row` is the index in deformList and serves as the
// operation's kind, the same numbering that repeatDeform uses to find the label. Amount and
// keepForm are fixed here, so the Deform Keep Form toggle has no effect on these buttons.
void deformButton(App& app, int row)
{
    DeformOp op;
    op.kind = row;
    op.amount = 100;
    op.axes = buttonAxes(app);
    op.keepForm = 1;
    // refusalOf takes the work as a lambda and gives back text: empty means it was done, anything
    // else is the reason shown to the user. The second argument of deform is the mask switch,
    // which is on here and is the user's choice in repeatDeform.
    const std::string refused =
        app.scene.refusalOf([&] { return app.scene.deform(op, true); }, "There is no subtool");
    app.setStatus(refused.empty() ? std::string(deformList()[size_t(row)].label) + " done (one undo step)"
                                  : refused);
    app.updateScale();
}

void mirrorSubtool(App& app)
{
    // Checked up front because mirrorFlip is called without looking at a result, so a missing
    // subtool or level has to be reported here.
    if (!app.scene.activeTool() || !app.scene.activeTool()->hasLevel()) {
        app.setStatus("There is no subtool");
        return app.updateScale();
    }
    const std::array<uint8_t, 3> axes = buttonAxes(app);
    // The chosen axes are flipped one after another; with X and Z on, the subtool is mirrored
    // twice, once along each.
    for (int axis = 0; axis < 3; ++axis)
        if (axes[size_t(axis)]) app.scene.mirrorFlip(axis);
    app.setStatus("The subtool is turned into its mirror image (along X when no axis is on)");
    app.updateScale();
}

void repeatDeform(App& app, bool others)
{
    // Held as a copy, so the repeat keeps its settings even if lastDeform is written while the
    // deformation runs.
    const DeformOp last = app.scene.lastDeform;
    // A negative kind means nothing has been deformed yet. The upper check protects the lookup of
    // the label below, so both must come before it.
    if (last.kind < 0 || size_t(last.kind) >= deformList().size()) {
        app.setStatus("No deformation has been made yet");
        return;
    }
    const std::string label = deformList()[size_t(last.kind)].label;
    // The two repeats report differently: the one on other subtools gives a count, which may be 0,
    // while the one on the active subtool can be refused with a reason. Both pass Repeat Uses Mask
    // on in place of a fixed true.
    if (others) {
        const int n = app.scene.deformOthers(last, app.repeatUsesMask);
        app.setStatus("Repeated " + label + " on " + std::to_string(n) + " other visible subtool(s)");
    } else {
        const std::string refused =
            app.scene.refusalOf([&] { return app.scene.deform(last, app.repeatUsesMask); }, "There is no subtool");
        app.setStatus(refused.empty() ? "Repeated " + label + " on this subtool" : refused);
    }
    app.updateScale();
}

void visibilityStep(App& app, const VisRow& row)
{
    // `grow` is tested first because rows that use visGrow hold a null `step`. 0 becomes
    // visGrow(false), which grows, and 1 becomes visGrow(true), which shrinks. A returned 0 means
    // nothing changed and gets its own message.
    const int n = row.grow >= 0 ? app.scene.visGrow(row.grow != 0) : (app.scene.*row.step)();
    app.setStatus(n != 0 ? std::to_string(n) + row.tail : std::string("That changes nothing here"));
    app.updateScale();
}

// Builds the chosen shape from the three cell counts and puts it in place of the active subtool's
// mesh. The view is framed at the end whether or not there was a subtool to replace.
void quickMesh(App& app, int row)
{
    const int nx = app.quickRes[0], ny = app.quickRes[1], nz = app.quickRes[2];
    // Rows from 2 up are cylinders, and row - 2 is the axis: row 4 gives axis 2, Z. The row must
    // match the order of kQuick.
    Mesh mesh = row == 0 ? prim::qCube(nx, ny, nz) : row == 1 ? prim::qSphere(nx, ny, nz) : prim::qCyl(row - 2, nx, ny, nz);
    // The name and the face count are taken before std::move hands the mesh over, as its contents
    // can't be relied on afterwards.
    const std::string name = mesh.name;
    const size_t n = mesh.faces.size();
    app.setStatus(app.scene.replaceMesh(std::move(mesh), "Quick Mesh")
                      ? "The subtool is now a " + name + " of " + std::to_string(n) +
                            " polygons (undo brings the old one back)"
                      : std::string("There is no subtool"));
    app.updateScale();
    app.frameView();
}

void addPrimitive(App& app, const char* key)
{
    Mesh mesh;
    // A key that primByName doesn't know ends here with the scene, the view and the status
    // unchanged.
    if (!primByName(key, mesh)) return;
    // Counted before the mesh is moved into the scene, for the status text at the end.
    const size_t n = mesh.faces.size();
    app.scene.add(std::move(mesh));
    app.updateScale();
    app.frameView();
    app.setStatus(std::string("Added a ") + key + " as a new subtool (" + std::to_string(n) + " polygons)");
}

// Help texts composed from the tables once and kept.
const std::vector<std::string>& quickHelp()
{
    // A function-local static is filled on the first call only, by the lambda that runs in place.
    // The strings never change after that, so the c_str pointers passed on by buildGroup3A stay
    // valid. The entries follow kQuick, and the row number indexes both.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (const QuickRow& r : kQuick)
            t.push_back(std::string("Replaces the subtool with ") + r.words +
                        " cut into as many polygons along X, Y and Z as the three sliders say");
        return t;
    }();
    return texts;
}

const std::vector<std::string>& primHelp()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (const PrimRow& r : kPrims) t.push_back(std::string("Adds a ") + r.key + " as a new subtool");
        return t;
    }();
    return texts;
}
}  // namespace

// Fills the section with the deformation, visibility, quick mesh and primitive controls. Buttons
// act when pressed, but the deformer sliders only record a value and a pending row; deformTick
// carries that out later.
void App::buildGroup3A()
{
    section.clear();
    const char* const axisLabels[3] = {"Deform X", "Deform Y", "Deform Z"};
    const char* const axisIcons[3] = {"mirror:X", "mirror:Y", "mirror:Z"};
    for (size_t axis = 0; axis < 3; ++axis) {
        // `axis` is captured by value, so each toggle keeps its own index after the loop has moved
        // on.
        Command& c = add(
            "Tool", axisLabels[axis], "", 0, [this, axis] { deformAxes[axis] = !deformAxes[axis]; },
            [this, axis] { return deformAxes[axis] != 0; });
        describe(c, axisIcons[axis], kAxisHelp, true);
    }
    describe(add("Tool", "Deform Keep Form", "", 0, [this] { deformKeepForm = !deformKeepForm; },
                 [this] { return deformKeepForm; }),
             "check", "The Polish sliders keep the model's volume. Off: they smooth harder and the model shrinks a little",
             true);

    // The row number ties several things together: it is captured by each control, indexes
    // deformValues and becomes the kind of the operation. deformValues must therefore have an
    // entry for every slider row.
    const std::vector<DeformRow>& rows = deformList();
    for (size_t row = 0; row < rows.size(); ++row) {
        const DeformRow& r = rows[row];
        // Rows without an amount become buttons that act on the press. The `continue` keeps them
        // from also getting a slider.
        if (r.noSlider) {
            describe(add("Tool", r.label, "", 0, [this, row] { deformButton(*this, int(row)); }, nullptr), "apply",
                     r.help, true);
            continue;
        }
        Command& c = addSlider(
            "Tool", r.label, [this, row] { return deformValues[row]; },
            [this, row](float v) {
                // Returning early leaves both the value and the pending row alone, so a NaN can't
                // start a deformation.
                if (!std::isfinite(v)) return;
                deformValues[row] = v;
                // A drag may come through here many times; each call replaces the value, and only
                // the last one is used when the button is let go. Deforming here instead would
                // apply the change again at every step of the drag.
                deformPending = int(row);
            },
            r.min, r.max, "%.0f", false, false);
        c.icon = "slider";
        c.help = std::string(r.help) + ". Drag and let go: it acts once and springs back";
        c.keepOpen = false;
    }

    describe(add("Tool", "Mirror Subtool", "", 0, [this] { mirrorSubtool(*this); }, nullptr), "mirror",
             "Turns the subtool into its mirror image along the chosen axes", true);
    describe(add("Tool", "Repeat To Active", "", 0, [this] { repeatDeform(*this, false); }, nullptr), "redo",
             "Does the last deformation again on the subtool in hand", true);
    describe(add("Tool", "Repeat To Other", "", 0, [this] { repeatDeform(*this, true); }, nullptr), "redo",
             "Does the last deformation again on every other visible subtool", true);
    describe(add("Tool", "Repeat Uses Mask", "", 0, [this] { repeatUsesMask = !repeatUsesMask; },
                 [this] { return repeatUsesMask; }),
             "showmask", "Repeat To Active and Repeat To Other leave masked points alone. Off: the mask is not looked at",
             true);

    // Static because the buttons keep a reference to their row. A plain local table would be gone
    // by the time a button is pressed.
    static const VisRow vis[] = {
        {"Show Unmasked", "eye", &Scene::showUnmasked, -1, " polygons shown again",
         "Hidden polygons whose points are not masked show again"},
        {"Grow Visible", "sizeup", nullptr, 0, " more polygons show",
         "One more ring of hidden polygons round what shows is shown"},
        {"Shrink Visible", "sizedown", nullptr, 1, " polygons hidden", "The outer ring of what shows is hidden"},
        {"Grow All", "showall", &Scene::visGrowAll, -1, " polygons shown again",
         "Everything joined to what shows is shown: the whole piece, but not other loose pieces"},
        {"Outer Ring", "ring", &Scene::visOuterRing, -1, " polygons hidden",
         "Only the outer ring of what shows stays; the rest is hidden"},
    };
    for (const VisRow& v : vis)
        describe(add("Visibility", v.label, "", 0, [this, &v] { visibilityStep(*this, v); }, nullptr), v.icon, v.help,
                 true);

    // The counts are shared by all the quick mesh buttons and read only when one is pressed, so
    // moving a slider doesn't change a mesh already made.
    for (size_t axis = 0; axis < 3; ++axis) {
        Command& c = addSlider(
            "Tool", kResLabels[axis], [this, axis] { return float(quickRes[axis]); },
            [this, axis](float v) {
                // fmax and fmin pass over a NaN and return the other number, so without this check
                // NaN would quietly set the count to 1. For finite input, 4.6 becomes 5.1 and is
                // stored as 5, and 500 is held at 128.
                if (!std::isfinite(v)) return;
                // Limited as a float first: no value converts out of the int range.
                quickRes[axis] = int(std::fmin(std::fmax(v + 0.5f, 1.0f), 128.0f));
            },
            1, 128, "%.0f", true, true);
        c.icon = "divide";
        c.help = "How many polygons a quick mesh has along this axis";
        c.keepOpen = false;
    }
    for (size_t row = 0; row < std::size(kQuick); ++row)
        describe(add("Tool", kQuick[row].label, "", 0, [this, row] { quickMesh(*this, int(row)); }, nullptr),
                 kQuick[row].icon, quickHelp()[row].c_str(), true);
    for (size_t row = 0; row < std::size(kPrims); ++row)
        describe(add("Tool", kPrims[row].label, "", 0, [this, row] { addPrimitive(*this, kPrims[row].key); }, nullptr),
                 kPrims[row].icon, primHelp()[row].c_str(), true);
}

// Second half of the deformer sliders, meant to be called regularly, once per frame: it waits for
// the mouse button to come up, then applies the recorded value once and sets the slider back to 0.
// A negative deformPending means there is nothing to do.
void App::deformTick()
{
    if (deformPending < 0) return;
    // Still dragged while the button is down.
    if (ImGui::GetCurrentContext() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    const size_t row = size_t(deformPending);
    // Cleared before the work, so each way out below leaves nothing pending and the same value
    // can't be applied again on the next call.
    deformPending = -1;
    if (row >= deformValues.size()) return;
    const float value = deformValues[row];
    // The value is saved before the slot is reset: the slider springs back to 0 even when the
    // deformation is refused. A slider let go at 0 stops at the next line, so no deformation is
    // made and the status stays.
    deformValues[row] = 0;
    if (value == 0) return;
    DeformOp op;
    op.kind = int32_t(row);
    op.amount = value;
    // The toggles go in unchanged, even when all are off, unlike for the buttons. Keep Form also
    // comes from the user's switch here.
    op.axes = deformAxes;
    op.keepForm = deformKeepForm;
    char shown[64];
    // The sign is kept and the fraction rounded for display only: -12.4 is shown as " -12" while
    // op.amount holds the exact value. snprintf cuts the text at the size of the buffer, so it
    // can't run past the end.
    std::snprintf(shown, sizeof shown, " %.0f", double(value));
    const std::string refused =
        scene.refusalOf([&] { return scene.deform(op, true); }, "There is no subtool to deform");
    setStatus(refused.empty()
                  ? deformList()[row].label + std::string(shown) + " done (one undo step). Masked points stay"
                  : refused);
    updateScale();
}
