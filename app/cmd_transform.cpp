// The Transform commands: Snapshot, the Edit switch, the framing buttons,
// the ways a drag turns the view, the pivot, the symmetry switches of the
// brush in hand with posable symmetry, the axes brushes may move points
// along, the editing display switches and the typed position or size.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// Works on the original and leaves the copy behind: after duplicate() the active index is put
// back, so strokes that follow land on the subtool the user already had in hand.
void snapshot(App& app)
{
    SubTool* t = app.scene.activeTool();
    if (!t) return;
    // The name and the index are taken out before duplicate(), and t is not used after it, so
    // nothing here depends on the pointer still being good once a subtool has been added.
    const std::string name = t->name;
    const int32_t original = app.scene.active;
    app.scene.duplicate();
    // A changed active index is the sign that a copy was made. If it is unchanged there is nothing
    // to rename, and the function ends without a status.
    if (app.scene.active == original) return;
    if (SubTool* copy = app.scene.activeTool()) copy->name = name + " snapshot";
    app.scene.active = original;
    app.setStatus("A copy of " + name + " stays where it is as a new subtool; you go on with the original");
    app.updateScale();
}

void toggleEdit(App& app)
{
    // The text is chosen before the flag is flipped, so editMode still holds the old state here:
    // true means Edit is about to go off. Swapping the two statements would turn the messages
    // round.
    app.setStatus(app.editMode ? "Edit off: dragging on the model only turns the view"
                               : "Edit on: dragging on the model sculpts");
    app.editMode = !app.editMode;
}

// Move, Scale and Rotate Edit: the target, then (fit) the distance, then
// (upright) no pitch and no roll.
void frameModel(App& app, bool fit, bool upright)
{
    // Comes first because the centre and the radius are read from app just below, and the framing
    // should use them as they stand after this call.
    app.updateScale();
    Camera& c = app.camera;
    c.target = app.modelCentre;
    if (fit) {
        // A ball of radius r just touches a view cone of angle fov at the distance r / sin(fov /
        // 2), and 1.45 adds room round it. With a radius of 1 and a fov of 60 degrees (1.0472
        // radians) the sine is 0.5, so the distance is 1 / 0.5 * 1.45 = 2.9. A sine of zero or
        // less keeps the old distance instead of dividing by it.
        const float s = std::sin(0.5f * c.fov);
        if (s > 0) c.distance = app.modelRadius / s * 1.45f;
    }
    // Yaw is left alone, so the model stands upright but is still seen from the side the user had
    // turned to.
    if (upright) c.pitch = c.roll = 0;
}

void setPivot(App& app)
{
    app.setStatus(app.scene.setPivot()
                      ? "Pivot set at the middle of what shows: symmetry and the deformers work round it"
                      : "Nothing shows");
}

void clearPivot(App& app)
{
    // Clears the flag and nothing else.
    app.scene.pivotSet = 0;
    app.setStatus("No pivot: symmetry and the deformers use the middle again");
}

void usePosable(App& app)
{
    const BrushSettings& b = app.brush;
    // The first axis that is on wins, in the order X, Y, Z, and with none on it is X. With symY
    // and symZ both on the result is 1, so the pairing is made across one axis even when the brush
    // mirrors over several.
    const int axis = b.symX ? 0 : b.symY ? 1 : b.symZ ? 2 : 0;
    // Zero stands for failure and any other number is shown as the count of paired points.
    // Pressing the button while pairing is on runs this again; it does not switch it off, which is
    // the work of deletePosable.
    const int32_t n = app.scene.posableSymmetry(axis, app.poseSymmetryAmount);
    app.setStatus(n != 0 ? std::to_string(n) +
                               " points are paired across the mirror: pose the model and strokes still copy to the "
                               "other side"
                         : "Fewer than half the points found a partner: turn this on while the model is still "
                           "symmetrical");
}

void deletePosable(App& app)
{
    app.scene.posableSymmetryOff();
    app.setStatus("The point pairs are forgotten");
}

void pointDisplay(App& app)
{
    // Picked before the flip, as in toggleEdit, so a set polySize means the display is about to go
    // off.
    app.setStatus(app.view.polySize ? "Polygon size no longer shown"
                                    : "Polygon size shown: red for big polygons, green for middling, blue for small "
                                      "ones (on the screen)");
    app.view.polySize = !app.view.polySize;
}

void components(App& app, float w)
{
    if (!app.scene.activeTool()) return;
    // Mode 3 is the gizmo's Scale. It turns the same three boxes from position to size, and
    // typeComponents tests the same number, so the two must change together.
    const bool size = app.gizmoMode == 3;
    const vec3 now = size ? app.scene.toolSize() : app.scene.toolCenter();
    // A scratch copy, filled again from the scene on each call. Edits reach the scene through
    // typeComponents once Enter is pressed, so half-typed numbers do not move the model.
    float v[3] = {now.x, now.y, now.z};
    // ImGui draws the label to the right of the boxes, so 70 scaled pixels are kept free for it.
    ImGui::SetNextItemWidth(w - 70 * app.uiScale);
    if (ImGui::InputFloat3(size ? "Size" : "Position", v, "%.3f", ImGuiInputTextFlags_EnterReturnsTrue))
        typeComponents(app, vec3(v[0], v[1], v[2]));
    app.noteItem(app.widgetPrefix + (size ? "/#size" : "/#position"));
}

// A toggle that flips a flag; no status.
template <class T>
Command& flag(App& app, const char* label, const char* icon, const char* help, T& field)
{
    // Both lambdas hold a reference to the field itself, so it must live as long as the command
    // does; pass a member of App, not a local. T lets bool and uint8_t switches share this code,
    // and !field stores 0 or 1 in either.
    Command& c = app.add(
        "Transform", label, nullptr, 0, [&field] { field = !field; }, [&field] { return bool(field); });
    describe(c, icon, help, true);
    return c;
}
}  // namespace

void typeComponents(App& app, vec3 typed)
{
    // Infinity and NaN are turned away here, before they can reach the subtool's box.
    if (!app.scene.activeTool() || !isFinite(typed)) return;
    if (app.gizmoMode == 3) {
        // The present centre is passed along, so the subtool grows or shrinks about its middle.
        // Each side must be above zero: with a centre of (0, 1, 0), typing (4, 2, 2) sets that
        // size round the same centre, while (4, 0, 2) changes nothing.
        if (typed.x > 0 && typed.y > 0 && typed.z > 0) app.scene.setToolBox(app.scene.toolCenter(), typed);
    } else {
        // The reverse case: the middle moves and the size is handed back as it was. Negative
        // numbers and zero are good positions, so there is no sign test.
        app.scene.setToolBox(typed, app.scene.toolSize());
    }
    app.updateScale();
}

// The commands made here keep this and references to members, so the App must stay at one address
// for as long as they exist.
void App::buildGroup4B()
{
    // section belongs to App and keeps its value between the build functions, so a heading set by
    // another one could still be standing here.
    section.clear();
    struct Button
    {
        const char* label;
        const char* icon;
        const char* help;
        void (*action)(App&);
    };
    // The function pointer is copied into the lambda, so a Button may be a temporary, as in the
    // calls below. There is no checked callback in it; commands that light up are added on their
    // own.
    auto button = [this](const Button& b) {
        Command& c = add("Transform", b.label, nullptr, 0, [this, f = b.action] { f(*this); }, nullptr);
        describe(c, b.icon, b.help, true);
    };

    button({"Snapshot", "duplicate",
            "Leaves a copy of the subtool as it is now, as a new subtool, while you go on working on the original",
            snapshot});
    Command& edit = add("Transform", "Edit", nullptr, 0, [this] { toggleEdit(*this); }, [this] { return editMode; });
    describe(edit, "draw", "On: dragging on the model sculpts. Off: the model can only be looked at", true);
    // These lambdas capture nothing, which is what lets them turn into plain function pointers.
    // The App comes in as the argument instead.
    static const Button framing[] = {
        {"Move Edit", "move", "Brings the model to the middle of the view",
         [](App& a) { frameModel(a, false, false); }},
        {"Scale Edit", "scale", "Brings the model to the middle of the view and fits it to the view",
         [](App& a) { frameModel(a, true, false); }},
        {"Rotate Edit", "rotate", "Brings the model to the middle of the view, fits it, and stands it upright again",
         [](App& a) { frameModel(a, true, true); }},
    };
    for (const Button& b : framing) button(b);

    // The row number is the value stored in orbitAxis: 0 is free turning, 1 to 3 are X, Y and Z.
    // Reordering the rows would change what each button sets.
    static const char* const rot[4][2] = {
        {"Rot XYZ", "Turning the view is free: it can tip over the top and lean"},
        {"Rot X", "Dragging across turns the model round its X axis; dragging up and down tips it toward you"},
        {"Rot Y", "Dragging across turns the model round its upright Y axis; dragging up and down tips it toward you"},
        {"Rot Z", "Dragging across turns the model round its Z axis; dragging up and down tips it toward you"},
    };
    // i is captured by value, so each command keeps its own number. As all four compare it with
    // the one orbitAxis, choosing one puts out the light of the one before.
    for (int i = 0; i < 4; ++i) {
        Command& c = add("Transform", rot[i][0], nullptr, 0, [this, i] { orbitAxis = i; },
                         [this, i] { return orbitAxis == i; });
        describe(c, "rotate", rot[i][1], true);
    }

    button({"Set Pivot", "focal",
            "Puts the centre for symmetry and the deformers at the middle of what shows (hide part of the model "
            "first to choose)",
            setPivot});
    button({"Clear Pivot", "delete", "Takes the pivot away", clearPivot});
    flag(*this, "Local Symmetry", "symmetry:L",
         "Symmetry works round the middle of the subtool in hand instead of the middle of the world", brush.localSym);
    // Shown in hundredths but stored as a factor: 50 on the slider is kept as 0.5 and 200 as 2.0.
    // usePosable reads it when the points are paired, so moving the slider does not change pairs
    // already made.
    Command& amount = addSlider(
        "Transform", "Pose Symmetry Amount", [this] { return poseSymmetryAmount * 100; },
        [this](float v) {
            if (std::isfinite(v)) poseSymmetryAmount = v / 100;
        },
        5, 200, "%.0f", false, false);
    describe(amount, "focal",
             "Use Posable Symmetry: how far apart (in parts of a polygon) a point and its mirror image may be and "
             "still be paired",
             false);
    flag(*this, "Local Transform", "rotate",
         "The view turns round the place you last sculpted instead of the middle of the view", localOrbit);
    // Flips the same view.flat as Flat Shading in the View commands, so the two buttons light and
    // go out together.
    flag(*this, "Quick 3D Edit", "flat", "Shows the polygons flat, without smoothing, so every one can be seen",
         view.flat);
    Command& points = add("Transform", "Point Display", nullptr, 0, [this] { pointDisplay(*this); },
                          [this] { return bool(view.polySize); });
    describe(points, "showgroups",
             "Colours the model by how big its polygons are on the screen: red big, green middling, blue small",
             true);
    flag(*this, "Dots", "polyframe", "Shows the wireframe while the view is being turned, moved or zoomed",
         prefDots);
    flag(*this, "Dynamic", "eye", "Only the subtool in hand is drawn while the view is being turned, moved or zoomed",
         prefDynamic);
    flag(*this, "Point Select", "check",
         "Hiding and showing with a box or lasso takes every polygon with a point inside (off: only polygons "
         "wholly inside)",
         scene.pointSelect);
    flag(*this, ">M<", "symmetry:M", "Symmetry makes mirror images across the chosen axes", brush.mirror);
    flag(*this, "(R) Radial", "symmetry:R",
         "Symmetry repeats the stroke round each chosen axis, Radial Count times (with >M< on, each copy is "
         "mirrored too)",
         brush.radial);
    Command& radial = addSlider(
        "Transform", "Radial Count", [this] { return float(brush.radialCount); },
        [this](float v) {
            if (!std::isfinite(v)) return;
            // Rounds to the nearest whole number and limits it while it is still a float, because
            // converting a float too big for an int is undefined. 2.5 becomes 3, 1 becomes 2 and
            // 1000 becomes 64. NaN would pass through clamp, hence the test before it.
            brush.radialCount = int(std::clamp(std::floor(v + 0.5f), 2.0f, 64.0f));
        },
        2, 64, "%.0f", false, true);
    describe(radial, "symmetry:R", "How many times a stroke is repeated round the axis with (R) Radial", false);
    // The light follows the scene's own posableOn and not the press, so a failed pairing is not
    // shown as on merely because the button was used.
    Command& posable = add("Transform", "Use Posable Symmetry", nullptr, 0, [this] { usePosable(*this); },
                           [this] { return scene.posableOn; });
    describe(posable, "symmetry:P",
             "Pairs every point with its mirror image while the model is symmetrical; after posing, strokes still "
             "copy to the partner points",
             true);
    button({"Delete Posable Symmetry", "delete", "Forgets the point pairs", deletePosable});
    flag(*this, "Axes XYZ", "move",
         "Brushes may move points in every direction (off: only along the axes switched on below)", brush.axesAll);
    // Pointers to members, so that brush.*axes[i] names the real field in brush. flag keeps a
    // reference to that field and not to this array, which is gone when the function returns.
    uint8_t BrushSettings::*const axes[3] = {&BrushSettings::axisX, &BrushSettings::axisY, &BrushSettings::axisZ};
    static const char* const axisLabels[3] = {"Axis X", "Axis Y", "Axis Z"};
    for (int i = 0; i < 3; ++i)
        flag(*this, axisLabels[i], "move", "With Axes XYZ off, brushes may move points along this axis",
             brush.*axes[i]);
    Command& xyz = addWidget("Transform", "X Y Z Components", [this](float w) { components(*this, w); });
    describe(xyz, "move",
             "Where the subtool's middle is (or, with the gizmo on Scale, how big it is), along X, Y and Z: type new "
             "numbers and press Enter",
             false);
}
