// The Transform commands on an app without a window: the registration
// table, each switch and sentence, the framing cameras, Snapshot, posable
// symmetry from the brush's axes, and X Y Z Components applied only on
// Enter in interface frames the test drives.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/catalogue.h"
#include "core/prim.h"
#include "tests/app/app_fixture.h"
#include "tests/test_ui.h"

namespace
{
// Gives a sphere moved by shift. The points are written straight into the mesh, so topologyChanged
// is called afterwards, before anyone uses the mesh.
Mesh ball(float r = 1, vec3 shift = vec3())
{
    Mesh m = prim::sphere(r, 8);
    for (vec3& p : m.positions) p = p + shift;
    m.topologyChanged();
    return m;
}

// Starts each test from a scene whose only subtool is a ball of radius 1 round the origin, which
// is why the tests can reach for tools[0] directly. The commands are built before cmd, lit or fire
// look them up by id.
struct TransformApp : apptest::Windowless
{
    TransformApp()
    {
        app.buildCommands();
        app.scene.reset(ball());
        app.uiScale = 1;
    }
};
}  // namespace

// Holds the registration to one table, in which the order of the rows matters as much as their
// contents: row k must sit at command index first + k. A command added, removed or moved among the
// Transform commands therefore needs the same change in the table.
TEST(TransformCommands, Registration)
{
    TransformApp a;
    struct Row
    {
        const char* id;
        const char* label;
        int kind;
        bool toggle;
        const char* icon;
        const char* help;
    };
    // Indexed in the order free, X, Y, Z, the same order as the four rot rows below and the
    // orbitAxis values 0 to 3.
    const char* const rotHelp[4] = {
        "Turning the view is free: it can tip over the top and lean",
        "Dragging across turns the model round its X axis; dragging up and down tips it toward you",
        "Dragging across turns the model round its upright Y axis; dragging up and down tips it toward you",
        "Dragging across turns the model round its Z axis; dragging up and down tips it toward you"};
    const char* const axisHelp = "With Axes XYZ off, brushes may move points along this axis";
    const Row rows[] = {
        {"transform.snapshot", "Snapshot", kButton, false, "duplicate",
         "Leaves a copy of the subtool as it is now, as a new subtool, while you go on working on the original"},
        {"transform.edit", "Edit", kButton, true, "draw",
         "On: dragging on the model sculpts. Off: the model can only be looked at"},
        {"transform.move_edit", "Move Edit", kButton, false, "move", "Brings the model to the middle of the view"},
        {"transform.scale_edit", "Scale Edit", kButton, false, "scale",
         "Brings the model to the middle of the view and fits it to the view"},
        {"transform.rotate_edit", "Rotate Edit", kButton, false, "rotate",
         "Brings the model to the middle of the view, fits it, and stands it upright again"},
        {"transform.rot_xyz", "Rot XYZ", kButton, true, "rotate", rotHelp[0]},
        {"transform.rot_x", "Rot X", kButton, true, "rotate", rotHelp[1]},
        {"transform.rot_y", "Rot Y", kButton, true, "rotate", rotHelp[2]},
        {"transform.rot_z", "Rot Z", kButton, true, "rotate", rotHelp[3]},
        {"transform.set_pivot", "Set Pivot", kButton, false, "focal",
         "Puts the centre for symmetry and the deformers at the middle of what shows (hide part of the model first "
         "to choose)"},
        {"transform.clear_pivot", "Clear Pivot", kButton, false, "delete", "Takes the pivot away"},
        {"transform.local_symmetry", "Local Symmetry", kButton, true, "symmetry:L",
         "Symmetry works round the middle of the subtool in hand instead of the middle of the world"},
        {"transform.pose_symmetry_amount", "Pose Symmetry Amount", kSlider, false, "focal",
         "Use Posable Symmetry: how far apart (in parts of a polygon) a point and its mirror image may be and still "
         "be paired"},
        {"transform.local_transform", "Local Transform", kButton, true, "rotate",
         "The view turns round the place you last sculpted instead of the middle of the view"},
        {"transform.quick_3d_edit", "Quick 3D Edit", kButton, true, "flat",
         "Shows the polygons flat, without smoothing, so every one can be seen"},
        {"transform.point_display", "Point Display", kButton, true, "showgroups",
         "Colours the model by how big its polygons are on the screen: red big, green middling, blue small"},
        {"transform.dots", "Dots", kButton, true, "polyframe",
         "Shows the wireframe while the view is being turned, moved or zoomed"},
        {"transform.dynamic", "Dynamic", kButton, true, "eye",
         "Only the subtool in hand is drawn while the view is being turned, moved or zoomed"},
        {"transform.point_select", "Point Select", kButton, true, "check",
         "Hiding and showing with a box or lasso takes every polygon with a point inside (off: only polygons wholly "
         "inside)"},
        {"transform.m", ">M<", kButton, true, "symmetry:M", "Symmetry makes mirror images across the chosen axes"},
        {"transform.r_radial", "(R) Radial", kButton, true, "symmetry:R",
         "Symmetry repeats the stroke round each chosen axis, Radial Count times (with >M< on, each copy is mirrored "
         "too)"},
        {"transform.radial_count", "Radial Count", kSlider, false, "symmetry:R",
         "How many times a stroke is repeated round the axis with (R) Radial"},
        {"transform.use_posable_symmetry", "Use Posable Symmetry", kButton, true, "symmetry:P",
         "Pairs every point with its mirror image while the model is symmetrical; after posing, strokes still copy "
         "to the partner points"},
        {"transform.delete_posable_symmetry", "Delete Posable Symmetry", kButton, false, "delete",
         "Forgets the point pairs"},
        {"transform.axes_xyz", "Axes XYZ", kButton, true, "move",
         "Brushes may move points in every direction (off: only along the axes switched on below)"},
        {"transform.axis_x", "Axis X", kButton, true, "move", axisHelp},
        {"transform.axis_y", "Axis Y", kButton, true, "move", axisHelp},
        {"transform.axis_z", "Axis Z", kButton, true, "move", axisHelp},
        {"transform.x_y_z_components", "X Y Z Components", kWidget, false, "move",
         "Where the subtool's middle is (or, with the gizmo on Scale, how big it is), along X, Y and Z: type new "
         "numbers and press Enter"},
    };
    // The index of the first row is the base for all the others; with transform.snapshot at n,
    // transform.edit must be at n + 1 and transform.move_edit at n + 2.
    const int first = a.app.commandIndex.at("transform.snapshot");
    // Right after the layer commands, the last of which is MDD Speed.
    EXPECT_EQ(first, a.app.commandIndex.at("tool.mdd_speed") + 1);
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& r = rows[k];
        SCOPED_TRACE(r.id);
        const Command& c = a.cmd(r.id);
        EXPECT_EQ(a.app.commandIndex.at(r.id), first + int(k));
        EXPECT_EQ(c.label, r.label);
        EXPECT_EQ(c.menu, "Transform");
        EXPECT_EQ(c.kind, r.kind);
        // A command counts as a toggle when its checked member is filled in, so plain buttons,
        // sliders and the widget must leave it empty.
        EXPECT_EQ(bool(c.checked), r.toggle);
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.help, r.help);
        EXPECT_EQ(c.keepOpen, r.kind == kButton);  // every button and toggle, no slider or widget
        EXPECT_EQ(c.keyText, "");
        EXPECT_EQ(c.chord, 0);
        EXPECT_FALSE(c.placeholder);
    }
    // The limits are in the slider's own units, not the stored ones: Pose Symmetry Amount runs
    // from 5 to 200 percent, while the app keeps it as a fraction. Only Radial Count takes whole
    // numbers.
    struct Range
    {
        const char* id;
        float min, max;
        bool whole;
    };
    for (const Range& r : {Range{"transform.pose_symmetry_amount", 5, 200, false},
                           Range{"transform.radial_count", 2, 64, true}}) {
        const Command& c = a.cmd(r.id);
        EXPECT_EQ(c.min, r.min) << r.id;
        EXPECT_EQ(c.max, r.max) << r.id;
        EXPECT_EQ(c.format, "%.0f") << r.id;
        EXPECT_FALSE(c.logScale) << r.id;
        EXPECT_EQ(c.whole, r.whole) << r.id;
    }
    // No Transform row of these commands is greyed (rows named "~" belong to
    // no command yet).
    int placed = 0;
    for (const App::PalRow& row : a.app.palRows.at("Transform")) {
        // Rows with a negative index have no command behind them, and using that index on the
        // command list would read outside it.
        if (row.command < 0) continue;
        const Command& c = a.app.commands[size_t(row.command)];
        // rfind with position 0 can match only at the start, so this is a test for the prefix
        // "transform.". It comes first, so back() is never called on an empty id.
        if (c.id.rfind("transform.", 0) != 0 || c.id.back() == '~') continue;
        EXPECT_FALSE(c.placeholder) << c.id;
        ++placed;
    }
    // Compares the palette with the table by count, so a Transform command that is registered but
    // left out of the palette makes the numbers differ.
    EXPECT_EQ(placed, int(std::size(rows)));
}

// Every switch is read in two ways, from the app's own field and from the lit state of its button,
// and both must turn over together. The second half covers the commands that aren't simple
// switches: the four turning modes, where one is lit at a time, and the two sliders.
TEST(TransformCommands, SwitchesAndSentences)
{
    // A marker put in the status before each command. Finding it still there afterwards proves the
    // command wrote no sentence of its own.
    const std::string none = "(as it was)";
    struct Case
    {
        const char* id;
        std::function<bool(App&)> value;  // the switch the command flips
        std::string statusOn, statusOff;  // status after switching on, off
    };
    const Case cases[] = {
        {"transform.edit", [](App& a) { return a.editMode; }, "Edit on: dragging on the model sculpts",
         "Edit off: dragging on the model only turns the view"},
        {"transform.local_symmetry", [](App& a) { return bool(a.brush.localSym); }, none, none},
        {"transform.local_transform", [](App& a) { return a.localOrbit; }, none, none},
        {"transform.quick_3d_edit", [](App& a) { return bool(a.view.flat); }, none, none},
        {"transform.point_display", [](App& a) { return bool(a.view.polySize); },
         "Polygon size shown: red for big polygons, green for middling, blue for small ones (on the screen)",
         "Polygon size no longer shown"},
        {"transform.dots", [](App& a) { return a.prefDots; }, none, none},
        {"transform.dynamic", [](App& a) { return a.prefDynamic; }, none, none},
        {"transform.point_select", [](App& a) { return bool(a.scene.pointSelect); }, none, none},
        {"transform.m", [](App& a) { return bool(a.brush.mirror); }, none, none},
        {"transform.r_radial", [](App& a) { return bool(a.brush.radial); }, none, none},
        {"transform.axes_xyz", [](App& a) { return bool(a.brush.axesAll); }, none, none},
        {"transform.axis_x", [](App& a) { return bool(a.brush.axisX); }, none, none},
        {"transform.axis_y", [](App& a) { return bool(a.brush.axisY); }, none, none},
        {"transform.axis_z", [](App& a) { return bool(a.brush.axisZ); }, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A fresh app for each case, so a switch flipped by one case can't change the starting
        // state of the next.
        TransformApp a;
        const size_t steps = a.app.scene.undoStack.size();
        // Two presses cover both directions whatever the default is: Edit starts on, so its first
        // press expects the "off" sentence and its second the "on" sentence.
        for (int k = 0; k < 2; ++k) {
            const bool was = c.value(a.app);
            EXPECT_EQ(a.lit(c.id), was);
            a.app.setStatus(none);
            a.fire(c.id);
            EXPECT_EQ(c.value(a.app), !was);
            EXPECT_EQ(a.lit(c.id), !was);
            EXPECT_EQ(a.app.status(), was ? c.statusOff : c.statusOn);
        }
        // Flipping a switch is not an edit of the scene, so two presses must leave the undo stack
        // at the length it had.
        EXPECT_EQ(a.app.scene.undoStack.size(), steps);
    }

    // Defaults at start: Edit, >M<, Axes XYZ and the axes on, Rot Y lit.
    TransformApp a;
    EXPECT_TRUE(a.app.editMode);
    EXPECT_TRUE(a.app.brush.mirror && a.app.brush.axesAll && a.app.brush.axisX && a.app.brush.axisY &&
                a.app.brush.axisZ);
    const char* const rot[4] = {"transform.rot_xyz", "transform.rot_x", "transform.rot_y", "transform.rot_z"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.lit(rot[i]), i == 2) << rot[i];
    // Pressing one mode puts out the other three and says nothing. The loop starts from Rot Y, so
    // each press moves to a mode that wasn't lit.
    for (int pressed = 0; pressed < 4; ++pressed) {
        a.app.setStatus(none);
        a.fire(rot[pressed]);
        EXPECT_EQ(a.app.orbitAxis, pressed);
        EXPECT_EQ(a.app.status(), none);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a.lit(rot[i]), i == pressed) << rot[pressed] << " " << rot[i];
    }

    // The sliders: Radial Count rounds and clamps, Pose Symmetry Amount in percent.
    struct Slide
    {
        float typed;
        int stored;
    };
    // The order matters for the last entry: NaN must leave the value alone, and 6 is what 6.4
    // stored just before it. The others show rounding and clamping: 1.2 rounds to 1 and is raised
    // to 2, 70 is cut to 64, and 7.5 goes up to 8.
    for (const Slide& s : {Slide{1.2f, 2}, Slide{70, 64}, Slide{7.5f, 8}, Slide{6.4f, 6}, Slide{NAN, 6}}) {
        a.cmd("transform.radial_count").set(s.typed);
        EXPECT_EQ(a.app.brush.radialCount, s.stored) << s.typed;
        EXPECT_EQ(a.cmd("transform.radial_count").get(), float(s.stored));
    }
    // The slider shows percent while the app stores a fraction, so 120 is kept as 1.2 and read
    // back as 120.
    Command& amount = a.cmd("transform.pose_symmetry_amount");
    EXPECT_FLOAT_EQ(amount.get(), 50);
    amount.set(120);
    EXPECT_FLOAT_EQ(a.app.poseSymmetryAmount, 1.2f);
    EXPECT_FLOAT_EQ(amount.get(), 120);
}

// The three framing commands build on one another: Move Edit changes only the camera's target,
// Scale Edit also sets the distance, and Rotate Edit also levels pitch and roll. The camera
// therefore starts with odd values everywhere, so that anything changed or kept by a command can
// be told apart.
TEST(TransformCommands, FramingPivotAndPosable)
{
    TransformApp a;
    a.app.scene.reset(ball(2, vec3(1, 0.5f, 0)));
    Camera& c = a.app.camera;
    c.fov = 0.8f;
    c.yaw = 0.3f;
    c.pitch = 0.4f;
    c.roll = 0.2f;
    c.distance = 3;
    a.fire("transform.move_edit");
    EXPECT_LT(length(c.target - vec3(1, 0.5f, 0)), 1e-5f);
    EXPECT_FLOAT_EQ(c.distance, 3);
    EXPECT_FLOAT_EQ(c.pitch, 0.4f);
    // A ball of radius 2 just touches the edges of the view at 2 / sin(fov / 2); with fov 0.8 that
    // is 2 / sin(0.4), about 5.14. The factor 1.45 leaves room round it, giving about 7.45.
    const float fit = 2 / std::sin(0.4f) * 1.45f;
    a.fire("transform.scale_edit");
    EXPECT_NEAR(c.distance, fit, 1e-4f);
    // Pins the worked number itself, so that changing the formula above along with the app's own
    // doesn't go unnoticed.
    EXPECT_NEAR(fit, 7.45f, 0.01f);
    EXPECT_FLOAT_EQ(c.pitch, 0.4f);
    a.fire("transform.rotate_edit");
    EXPECT_NEAR(c.distance, fit, 1e-4f);
    EXPECT_EQ(c.pitch, 0);
    EXPECT_EQ(c.roll, 0);
    // Yaw is kept: standing the model upright does not turn it back to the front.
    EXPECT_FLOAT_EQ(c.yaw, 0.3f);

    // Pivot.
    a.fire("transform.set_pivot");
    EXPECT_EQ(a.app.status(), "Pivot set at the middle of what shows: symmetry and the deformers work round it");
    EXPECT_TRUE(a.app.scene.pivotSet);
    EXPECT_LT(length(a.app.scene.pivot - vec3(1, 0.5f, 0)), 1e-5f);
    // Sets the hidden bit in every polygon's group and leaves the group number in the other bits
    // as it was.
    for (int& g : a.app.scene.tools[0]->mesh().groups) g |= kHiddenBit;
    // A value far from the ball's middle at (1, 0.5, 0), so a pivot set again by mistake would
    // show. With nothing visible the command must only report, and leave the pivot where it was.
    a.app.scene.pivot = vec3(7, 7, 7);
    a.fire("transform.set_pivot");
    EXPECT_EQ(a.app.status(), "Nothing shows");
    EXPECT_EQ(a.app.scene.pivot.x, 7);
    a.fire("transform.clear_pivot");
    EXPECT_EQ(a.app.status(), "No pivot: symmetry and the deformers use the middle again");
    EXPECT_FALSE(a.app.scene.pivotSet);

    // Posable symmetry across the first symmetry axis switched on.
    TransformApp p;
    const int P = int(p.app.scene.tools[0]->mesh().positions.size());
    // With X off and both Y and Z on, Y is the first axis switched on, so the pairs must be made
    // across axis 1.
    p.app.brush.symX = 0;
    p.app.brush.symY = p.app.brush.symZ = 1;
    EXPECT_FALSE(p.lit("transform.use_posable_symmetry"));
    p.fire("transform.use_posable_symmetry");
    EXPECT_EQ(p.app.status(), std::to_string(P) +
                                  " points are paired across the mirror: pose the model and strokes still copy to the "
                                  "other side");
    EXPECT_EQ(p.app.scene.tools[0]->posableAxis, 1);
    EXPECT_TRUE(p.lit("transform.use_posable_symmetry"));
    // Too few pairs: the old pairs and flag stay.
    for (vec3& q : p.app.scene.tools[0]->mesh().positions)
        if (q.y > 0.05f) q = vec3(q.x * 1.3f, q.y * 0.6f, q.z);
    // Pressing the lit button doesn't switch it off; it tries to pair the points again. Only a
    // successful try may replace the pairs, because a posed model could not get the old ones back.
    // Delete Posable Symmetry is what puts the light out.
    p.fire("transform.use_posable_symmetry");
    EXPECT_EQ(p.app.status(),
              "Fewer than half the points found a partner: turn this on while the model is still symmetrical");
    EXPECT_TRUE(p.lit("transform.use_posable_symmetry"));
    // The list holds one entry for each point of the mesh, so its full length shows that the
    // failed try has not cut it down.
    EXPECT_EQ(p.app.scene.tools[0]->posablePairs.size(), size_t(P));
    p.fire("transform.delete_posable_symmetry");
    EXPECT_EQ(p.app.status(), "The point pairs are forgotten");
    EXPECT_FALSE(p.lit("transform.use_posable_symmetry"));
    EXPECT_TRUE(p.app.scene.tools[0]->posablePairs.empty());
}

// The copy goes in after the original, and active stays 0, so the next strokes still land on the
// original. The whole command is a single undo step under the label "Duplicate", and one undo
// removes the copy.
TEST(TransformCommands, SnapshotKeepsTheOriginalInHand)
{
    TransformApp a;
    a.app.scene.tools[0]->name = "Body";
    const size_t steps = a.app.scene.undoStack.size();
    a.fire("transform.snapshot");
    ASSERT_EQ(a.app.scene.tools.size(), 2u);
    EXPECT_EQ(a.app.scene.active, 0);
    EXPECT_EQ(a.app.scene.tools[0]->name, "Body");
    EXPECT_EQ(a.app.scene.tools[1]->name, "Body snapshot");
    EXPECT_EQ(a.app.scene.tools[1]->mesh().positions, a.app.scene.tools[0]->mesh().positions);
    EXPECT_EQ(a.app.status(), "A copy of Body stays where it is as a new subtool; you go on with the original");
    ASSERT_EQ(a.app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "Duplicate");
    ASSERT_TRUE(a.app.scene.undo());
    EXPECT_EQ(a.app.scene.tools.size(), 1u);
    EXPECT_EQ(a.app.scene.tools[0]->name, "Body");

    // Without a subtool: nothing, not even a sentence.
    a.app.scene.active = 3;
    a.app.setStatus("(as it was)");
    a.fire("transform.snapshot");
    EXPECT_EQ(a.app.scene.tools.size(), 1u);
    EXPECT_EQ(a.app.status(), "(as it was)");
}

// Drives the widget with real clicks and key events, one interface frame at a time. The undo stack
// is the measure throughout: typing adds no step, an accepted Enter adds exactly one, and a
// refused value adds none.
TEST(TransformCommands, ComponentsApplyOnlyOnEnter)
{
    TransformApp a;
    testui::WidgetFrames f;
    Command& xyz = a.cmd("transform.x_y_z_components");
    const auto body = [&] { xyz.draw(400); };
    // Taken before any typing, as the baseline for what must stay unchanged: the other axes, and
    // the size after a move.
    const vec3 centre = a.app.scene.toolCenter(), size = a.app.scene.toolSize();
    const size_t steps = a.app.scene.undoStack.size();
    // Replaces the number in the first field, X, of the named row without pressing Enter. Dear
    // ImGui takes in queued events when a frame begins, so frames are run between the presses, the
    // releases and the text.
    auto typeInFirst = [&](const char* text, const char* rect) {
        // The widget records its rectangles as it draws, so one frame must run before the lookup;
        // at() throws if the row was not drawn.
        f.frame(body);
        const App::ItemRect r = a.app.itemRects.at(rect);
        // Ten pixels in from the left edge, at half height, lands in the X field. Ctrl+A then
        // selects the old number so the typed text replaces it instead of being added to it.
        f.click(body, r.x0 + 10, (r.y0 + r.y1) / 2);
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        f.frame(body);
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        f.frame(body);
        io.AddInputCharactersUTF8(text);
        f.frame(body);
        f.frame(body);
    };
    // The release gets a frame of its own, so that the next call is seen as a new press and not as
    // a key still held down.
    auto enter = [&] {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiKey_Enter, true);
        f.frame(body);
        io.AddKeyEvent(ImGuiKey_Enter, false);
        f.frame(body);
    };

    typeInFirst("2.5", "/#position");
    EXPECT_EQ(a.app.scene.undoStack.size(), steps);  // typed, not yet handed over
    EXPECT_LT(length(a.app.scene.toolCenter() - centre), 1e-6f);
    enter();
    EXPECT_NEAR(a.app.scene.toolCenter().x, 2.5f, 1e-4f);
    EXPECT_NEAR(a.app.scene.toolCenter().y, centre.y, 1e-4f);
    ASSERT_EQ(a.app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "Position and Size");

    // The Size row with the gizmo on Scale; a size part of 0 changes nothing.
    a.app.gizmoMode = 3;
    // A size of 0 would flatten the model beyond recovery by later scaling, so Enter must leave
    // both the size and the undo stack alone.
    typeInFirst("0", "/#size");
    enter();
    EXPECT_EQ(a.app.scene.undoStack.size(), steps + 1);
    EXPECT_LT(length(a.app.scene.toolSize() - size), 1e-5f);
    typeInFirst("4", "/#size");
    enter();
    EXPECT_NEAR(a.app.scene.toolSize().x, 4, 1e-4f);
    EXPECT_NEAR(a.app.scene.toolSize().y, size.y, 1e-4f);
    EXPECT_EQ(a.app.scene.undoStack.size(), steps + 2);

    // Without a subtool nothing is drawn.
    a.app.scene.active = 2;
    // Earlier frames left a "/#size" rectangle here. Without clearing it, the count below would be
    // 1 even if the widget drew nothing.
    a.app.itemRects.clear();
    f.frame(body);
    EXPECT_EQ(a.app.itemRects.count("/#size"), 0u);
}
