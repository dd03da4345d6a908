// The Curve Mode commands: registration, the switches and sliders they
// bind, Frame Mesh and the no-curves statuses, and the newest curve stroke
// laid again by Curve Size, Smooth Curve and a Curve Falloff drag: in
// place, never over an unrelated edit, and at the undo cap.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "tests/app/app_fixture.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace
{
// What the registration test expects of one command. The test reads min, max and format only for
// sliders, so the other rows leave them at their defaults.
struct Row
{
    const char* id;
    const char* label;
    int kind;  // kButton (toggles too), kSlider, kWidget
    const char* icon;
    // Compared with whether the command has a checked function at all, not with what that function
    // returns. A plain action such as Delete Curves has none.
    bool toggle;
    float min = 0, max = 0;
    const char* format = "";
};

// The order counts: the registration test pairs row i with app.commands[i], so a command added in
// the middle of the group needs its row at the same place. That test also reads the Frame Mesh
// help by its index, 11.
const Row kCurveRows[] = {
    {"stroke.curve_mode", "Curve Mode", kButton, "rope", true},
    {"stroke.as_line", "As Line", kButton, "strap", true},
    {"stroke.curve_step", "Curve Step", kSlider, "dots", false, 0.05f, 4, "%.2f"},
    {"stroke.bend", "Bend", kButton, "freehand", true},
    {"stroke.snap_to_surface", "Snap To Surface", kButton, "morvmesh", true},
    {"stroke.lock_start", "Lock Start", kButton, "prev", true},
    {"stroke.lock_end", "Lock End", kButton, "next", true},
    {"stroke.delete_curves", "Delete Curves", kButton, "delete", false},
    {"stroke.snapshot_curve", "Snapshot Curve", kButton, "check", false},
    {"stroke.smooth_curve", "Smooth Curve", kButton, "smoothall", false},
    {"stroke.curve_smoothness", "Curve Smoothness", kSlider, "smoothall", false, 0, 100, "%.0f"},
    {"stroke.frame_mesh", "Frame Mesh", kButton, "frame", false},
    {"stroke.frame_border", "Frame Border", kButton, "holes", true},
    {"stroke.frame_polygroups", "Frame Polygroups", kButton, "showgroups", true},
    {"stroke.curve_intensity", "Curve Intensity", kButton, "intensityup", true},
    {"stroke.curve_size", "Curve Size", kButton, "sizeup", true},
    {"stroke.curve_falloff", "Curve Falloff", kWidget, "freehand", false},
    {"stroke.curve_edit_radius", "Curve Edit Radius", kSlider, "sizeup", false, 0.5f, 20, "%.1f"},
    {"stroke.curve_edit_focal_shift", "Curve Edit Focal Shift", kSlider, "focal", false, -100, 100, "%.0f"},
    {"stroke.curve_snap_distance", "Curve Snap Distance", kSlider, "focal", false, 2, 100, "%.0f"},
    {"stroke.curve_projection_range", "Curve Projection Range", kSlider, "morvmesh", false, 0, 100, "%.0f"},
};

// A 4 x 4 quad patch over [-1, 1]^2 without the face at column 1, row 1:
// two open borders, the outer one and the hole.
Mesh holedPatch()
{
    // Five by five vertices half a unit apart, numbered row by row from the corner at (-1, -1).
    const int n = 4;
    Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.addVertex(vec3(-1 + 2 * float(i) / n, -1 + 2 * float(j) / n, 0));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Leaving out the face at (1, 1) opens a gap from -0.5 to 0 in both x and y. Its four
            // corners stay in use by the faces around it, so no vertex is left loose.
            if (i == 1 && j == 1) continue;
            const int a = j * (n + 1) + i;
            // With five vertices to a row, face (2, 1) has a = 7 and the corners 7, 8, 13, 12:
            // counterclockwise seen from +z, beginning at the corner with the lowest x and y.
            m.addFace(a, a + 1, a + n + 2, a + n + 1, 0);
        }
    m.topologyChanged();
    return m;
}

// Shared by drawCurve and laidOnce. The tests compare whole position arrays for exact equality, so
// the curve under test and the reference must come from the same points.
const std::vector<vec3> kDrawn{vec3(-1.2f, -0.3f, 0), vec3(0, 0.2f, 0), vec3(1.2f, -0.1f, 0)};

// The whole catalogue on a flat 4 by 4 patch, with a brush sized for it.
struct Curves : apptest::Windowless
{
    Curves()
    {
        app.buildCommands();
        // Must stay the same grid as the one in laidOnce, or no comparison between the two can
        // hold.
        app.scene.reset(strokefix::flatGrid(40, 2));
        app.brush = strokefix::brushOf(kBrushStandard, 0.3f, 0.5f);
    }
    // Refers to the live mesh, so a test that wants to compare before and after copies the
    // positions first.
    Mesh& mesh() { return app.scene.tools[0]->mesh(); }
    // A curve drawn as the viewport draws one: laid with the brush in hand.
    void drawCurve()
    {
        const int before = int(app.scene.curves.size());
        // curveAdd returns the number of curves after the call. A failed ASSERT leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(app.scene.curveAdd(kDrawn, app.brush, true), before + 1);
    }
};

// The patch with the curve laid once with these settings and that falloff.
std::vector<vec3> laidOnce(const BrushSettings& brush, bool size, const std::array<float, 6>& falloff)
{
    // A fresh grid each time gives the result of exactly one stroke. A re-laid stroke matches it
    // only if the earlier stroke was taken back first. The settings are stored before curveAdd
    // because that call already brushes the mesh.
    strokefix::Grid g(40, 2);
    g.scene.curveSize = size ? 1 : 0;
    g.scene.curveFalloff = falloff;
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(g.scene.curveAdd(kDrawn, brush, true), 1);
    return g.mesh().positions;
}

// A straight fall in steps of 0.2. Tests that never touch the scene's falloff pass this to
// laidOnce, so it has to equal the values a scene starts with.
const std::array<float, 6> kFalloff{{1, 0.8f, 0.6f, 0.4f, 0.2f, 0}};
}  // namespace

TEST(CurveCommands, RegistrationInOrderWithIconsAndKeepOpen)
{
    // Only this one group is built, not the whole catalogue, so the count and the indices below
    // belong to it alone.
    App app;
    // A leftover section name that must not reach the commands: each of them is expected to have
    // an empty section.
    app.section = "stale";
    app.buildGroup2Curve();
    app.finishCommands();
    // Has to stop the test on a mismatch, because the loop indexes kCurveRows with the command's
    // index and would run past its end if there were more commands than rows.
    ASSERT_EQ(app.commands.size(), std::size(kCurveRows));
    for (size_t i = 0; i < app.commands.size(); ++i) {
        const Command& c = app.commands[i];
        const Row& r = kCurveRows[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.label, r.label);
        EXPECT_EQ(c.menu, "Stroke");
        EXPECT_EQ(c.section, "");
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.keyText, "");
        EXPECT_EQ(c.chord, 0);
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.keepOpen, r.kind == kButton);
        EXPECT_FALSE(c.help.empty());
        EXPECT_EQ(c.shortLabel, r.kind == kWidget ? "Falloff" : "");
        EXPECT_EQ(bool(c.checked), r.toggle);
        if (r.kind == kSlider) {
            EXPECT_FLOAT_EQ(c.min, r.min);
            EXPECT_FLOAT_EQ(c.max, r.max);
            EXPECT_EQ(c.format, r.format);
            EXPECT_FALSE(c.whole);
            EXPECT_FALSE(c.logScale);
        }
        if (r.kind == kWidget) {
            EXPECT_TRUE(bool(c.draw));
        }
    }
    EXPECT_EQ(app.commands[11].help, "Lays curves along the open edges of the model and the lines between polygroups "
                                     "(as the two switches say). Click a curve to brush along it");
}

TEST(CurveCommands, SwitchesAndSlidersBindTheirSettings)
{
    Curves c;
    App& app = c.app;
    Scene& s = app.scene;
    // Start values, as the switches show them.
    const std::pair<const char*, bool> start[] = {
        {"stroke.curve_mode", false},     {"stroke.as_line", false},         {"stroke.bend", true},
        {"stroke.snap_to_surface", true}, {"stroke.lock_start", false},      {"stroke.lock_end", false},
        {"stroke.frame_border", true},    {"stroke.frame_polygroups", false}, {"stroke.curve_intensity", true},
        {"stroke.curve_size", false}};
    for (const auto& [id, on] : start) EXPECT_EQ(c.lit(id), on) << id;
    EXPECT_FALSE(app.frameCreasedEdges);

    // A marker text: the seven switches fired below must leave the status line alone, unlike Curve
    // Mode further down, which writes to it both ways.
    app.setStatus("unchanged");
    // Each is fired once, so it ends opposite to its start value: Bend starts on and is stored as
    // 0, As Line starts off and is stored as 1. Curve Size is not in the list because firing it
    // can also lay a stroke again; it has its own test.
    for (const char* id : {"stroke.as_line", "stroke.bend", "stroke.snap_to_surface", "stroke.lock_start",
                           "stroke.lock_end", "stroke.frame_border", "stroke.frame_polygroups"}) {
        const bool before = c.lit(id);
        c.fire(id);
        EXPECT_NE(c.lit(id), before) << id;
    }
    EXPECT_EQ(app.status(), "unchanged");
    EXPECT_EQ(s.curveAsLine, 1);
    EXPECT_EQ(s.curveBend, 0);
    EXPECT_EQ(s.curveSnapOn, 0);
    EXPECT_EQ(s.curveLockStart, 1);
    EXPECT_EQ(s.curveLockEnd, 1);
    EXPECT_FALSE(app.frameBorder);
    EXPECT_TRUE(app.frameGroups);

    c.fire("stroke.curve_mode");
    EXPECT_TRUE(app.curveMode);
    EXPECT_EQ(app.status(), "Curve Mode: drag on the model to draw a curve; the brush is laid along it. Drag a point "
                            "of the curve to change it. A click beside it takes the curves away");
    c.fire("stroke.curve_mode");
    EXPECT_FALSE(app.curveMode);
    EXPECT_EQ(app.status(), "Curve Mode off");

    // Sliders: fractions shown times 100, the others as they are; no clamps.
    struct Case
    {
        const char* id;
        float set;
        // Points into the App or Scene held by c, so it shows the setting as it stands after the
        // slider's set().
        float* stored;
        float expect;
    };
    // Curve Smoothness set to 35 is stored as 0.35 and reads back as 35. Curve Projection Range is
    // given 250, beyond its slider maximum of 100, and must still arrive as 2.5.
    const Case cases[] = {
        {"stroke.curve_step", 1.25f, &s.curveStep, 1.25f},
        {"stroke.curve_smoothness", 35, &s.curveSmoothness, 0.35f},
        {"stroke.curve_edit_radius", 7.5f, &s.curveEditRadius, 7.5f},
        {"stroke.curve_edit_focal_shift", -50, &s.curveEditFocal, -0.5f},
        {"stroke.curve_snap_distance", 40, &app.curveSnapDistance, 40},
        {"stroke.curve_projection_range", 250, &s.curveRange, 2.5f},
    };
    for (const Case& k : cases) {
        c.cmd(k.id).set(k.set);
        EXPECT_FLOAT_EQ(*k.stored, k.expect) << k.id;
        EXPECT_FLOAT_EQ(c.cmd(k.id).get(), k.set) << k.id;
    }
}

TEST(CurveCommands, StatusesWithoutCurvesAndDeleteAndSnapshot)
{
    Curves c;
    const std::vector<vec3> before = c.mesh().positions;
    for (const char* id : {"stroke.delete_curves", "stroke.snapshot_curve", "stroke.smooth_curve"}) {
        // Cleared each time round, so the message of the command before cannot pass for this
        // one's.
        c.app.setStatus("");
        c.fire(id);
        EXPECT_EQ(c.app.status(), "There are no curves") << id;
    }
    EXPECT_TRUE(c.app.scene.undoStack.empty());
    EXPECT_EQ(c.mesh().positions, before);

    c.drawCurve();
    c.drawCurve();
    c.drawCurve();
    c.fire("stroke.snapshot_curve");
    EXPECT_EQ(c.app.status(), "The stroke stays as it is. Move the curve and it is brushed again in the new place");
    // Snapshot clears the mark on all three curves, not only on the newest.
    for (const StrokeCurve& k : c.app.scene.curves) EXPECT_FALSE(k.applied);
    // Copied after the snapshot, so the comparison at the end concerns Delete Curves alone.
    const std::vector<vec3> laid = c.mesh().positions;
    c.fire("stroke.delete_curves");
    EXPECT_EQ(c.app.status(), "3 curve(s) taken away. What was brushed along them stays");
    EXPECT_TRUE(c.app.scene.curves.empty());
    EXPECT_EQ(c.mesh().positions, laid);
}

TEST(CurveCommands, FrameMeshCountsAndStatuses)
{
    // A closed mesh: nothing to frame, Curve Mode stays off.
    {
        App app;
        app.buildCommands();
        app.fire(*app.item("stroke.frame_mesh"));
        EXPECT_EQ(app.status(), "Nothing to frame: the model has no open edges (turn Frame Polygroups on for the lines "
                                "between polygroups)");
        EXPECT_FALSE(app.curveMode);
        // The mesh is the same as before; only the switch differs, and with it the reason given in
        // the status.
        app.fire(*app.item("stroke.frame_polygroups"));
        app.fire(*app.item("stroke.frame_mesh"));
        EXPECT_EQ(app.status(), "Nothing to frame: the model has no open edges and one polygroup");
        EXPECT_FALSE(app.curveMode);
        EXPECT_TRUE(app.scene.curves.empty());
    }
    // Two holes: the outer border and the missing face.
    struct Case
    {
        bool border, groups;
        int expect;
        const char* status;
    };
    const Case cases[] = {
        {true, false, 2, "2 curve(s) laid along the model's open edges. Click one to brush along it"},
        {true, true, 3, "3 curve(s) laid along the model's open edges and polygroup lines. Click one to brush along it"},
        {false, true, 1, "1 curve(s) laid along the model's polygroup lines. Click one to brush along it"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.status);
        App app;
        app.buildCommands();
        // The first corners of the faces lie at y = -1, -0.5, 0 and 0.5, so the test y > 0.4 picks
        // just the four faces of the top row. Their lower edge at y = 0.5 is clear of the hole,
        // which ends at y = 0, and so makes a single line: 2 borders + 1 line = 3 curves.
        Mesh m = holedPatch();
        // The top row is group 2: one line between it and the rest.
        for (size_t f = 0; f < m.faceCount(); ++f)
            if (m.positions[size_t(m.faces[f][0])].y > 0.4f) m.groups[f] = 2;
        app.scene.reset(m);
        // Set directly and not by firing the switches, so a case does not depend on their start
        // values.
        app.frameBorder = k.border;
        app.frameGroups = k.groups;
        const size_t steps = app.scene.undoStack.size();
        app.fire(*app.item("stroke.frame_mesh"));
        EXPECT_EQ(app.scene.curves.size(), size_t(k.expect));
        EXPECT_EQ(app.status(), k.status);
        EXPECT_TRUE(app.curveMode);
        EXPECT_EQ(app.scene.undoStack.size(), steps);  // the curves are laid, nothing brushed
    }
    // Creased edges come in only through the App's switch.
    {
        App app;
        app.buildCommands();
        Mesh m = strokefix::flatGrid(4, 1);
        // One mask per face with one bit per side. The list must have its full length before a
        // single entry is set.
        m.creases.assign(m.faceCount(), 0);
        m.creases[5] = 0xF;  // every side of one inner face
        app.scene.reset(m);
        // With the border off and polygroup lines off from the start, a crease is the only thing
        // left to frame. The first press finds none; the second lays the four sides of the face as
        // one curve.
        app.frameBorder = false;
        app.fire(*app.item("stroke.frame_mesh"));
        EXPECT_TRUE(app.scene.curves.empty());
        app.frameCreasedEdges = true;
        app.fire(*app.item("stroke.frame_mesh"));
        EXPECT_EQ(app.scene.curves.size(), 1u);
    }
}

TEST(CurveCommands, CurveSizeRelaysTheNewestCurveStrokeInPlace)
{
    // With the stack full, its size cannot tell a replaced step from an added one. In that run the
    // serial and the mesh comparison have to show it.
    for (bool atCap : {false, true}) {
        SCOPED_TRACE(atCap ? "at the undo cap" : "below the cap");
        Curves c;
        Scene& s = c.app.scene;
        if (atCap) strokefix::fillToCap(s);
        c.drawCurve();
        const size_t steps = s.undoStack.size();
        // Identifies the step itself, which a stack size cannot do: it changes when the stroke is
        // laid again even though the number of steps stays the same.
        const uint64_t curveStep = s.topSerial();

        c.fire("stroke.curve_size");
        EXPECT_TRUE(c.lit("stroke.curve_size"));
        EXPECT_EQ(s.undoStack.size(), steps);  // replaced, not added
        EXPECT_NE(s.topSerial(), curveStep);
        // Exact equality shows that the first stroke was taken back before the second was laid;
        // one on top of the other would give different positions.
        EXPECT_EQ(c.mesh().positions, laidOnce(c.app.brush, true, kFalloff));
        // Despite its name the field holds the serial of the step the curve was laid in, not a
        // number of steps. It has to follow each new laying, or the next one would not recognise
        // its own stroke.
        EXPECT_EQ(uint64_t(s.curves[0].undoCount), s.topSerial());

        // Subtract is laid in reverse.
        c.app.subtract = true;
        // The second press turns Curve Size off again, hence false in the reference, while
        // Subtract shows up there as reverse = 1.
        c.fire("stroke.curve_size");
        BrushSettings reversed = c.app.brush;
        reversed.reverse = 1;
        EXPECT_EQ(c.mesh().positions, laidOnce(reversed, false, kFalloff));
        c.app.subtract = false;

        // After an unrelated edit only the setting changes.
        s.snapshotTool("Unrelated");
        // The new step on top is not the curve's own, so the stroke below it may not be replaced.
        // The third press still turns the switch on.
        const std::vector<vec3> before = c.mesh().positions;
        const uint64_t unrelated = s.topSerial();
        c.fire("stroke.curve_size");
        EXPECT_TRUE(c.lit("stroke.curve_size"));
        EXPECT_EQ(s.topSerial(), unrelated);
        EXPECT_EQ(c.mesh().positions, before);
    }
}

TEST(CurveCommands, AnUndoThenAnotherEditIsNotTakenForTheCurveStroke)
{
    // The stack has as many steps as right after the curve, but the newest
    // one is another edit: it must stay.
    Curves c;
    // On the stack: Before and the curve make two steps, undo leaves one, Other makes two again. A
    // comparison of sizes would take Other for the curve stroke; a comparison of serials does not.
    Scene& s = c.app.scene;
    s.snapshotTool("Before");
    c.drawCurve();
    ASSERT_TRUE(s.undo());
    s.snapshotTool("Other");
    // Taken after the undo, so these are the positions without the curve's stroke, and both
    // commands below must leave them so.
    const std::vector<vec3> before = c.mesh().positions;
    const size_t steps = s.undoStack.size();
    c.fire("stroke.curve_size");
    EXPECT_EQ(s.undoStack.size(), steps);
    EXPECT_EQ(s.undoStack.back()->label, "Other");
    EXPECT_EQ(c.mesh().positions, before);
    c.fire("stroke.smooth_curve");
    EXPECT_EQ(s.undoStack.back()->label, "Other");
    EXPECT_EQ(c.mesh().positions, before);
}

TEST(CurveCommands, SmoothCurveEvensThenRelays)
{
    Curves c;
    Scene& s = c.app.scene;
    c.drawCurve();
    // A copy, because Smooth Curve changes the curve's points where they are.
    const std::vector<vec3> points = s.curves[0].points;
    const size_t steps = s.undoStack.size();
    c.fire("stroke.smooth_curve");
    EXPECT_EQ(c.app.status(), "Curves evened out. Press again for more");
    EXPECT_NE(s.curves[0].points, points);
    EXPECT_EQ(s.undoStack.size(), steps);
    // The stroke follows the evened curve.
    strokefix::Grid g(40, 2);
    // The reference gets the points after evening and lays them once. If the command had brushed
    // first and evened afterwards, or kept the old stroke underneath, the meshes would differ.
    g.scene.curves.push_back(StrokeCurve{s.curves[0].points, 0, 0});
    ASSERT_TRUE(g.scene.curveApply(0, c.app.brush));
    EXPECT_EQ(c.mesh().positions, g.mesh().positions);
}

namespace
{
// Interface frames without a back end, the pointer and left button set by
// the test, drawing the Curve Falloff widget at (X, Y), W wide, scale 1.
constexpr float X = 10, Y = 20, W = 300, H = 96;

struct FalloffDrag
{
    // Created before anything else in the struct, as members are initialised in the order they are
    // declared. The constructor body can then rely on a current context.
    ImGuiContext* context = ImGui::CreateContext();
    Curves c;
    FalloffDrag()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60;
        // Without this the library may spread a move and a button change queued together over
        // several frames, and the frame counts in the test would no longer hold.
        io.ConfigInputTrickleEventQueue = false;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which a back end would normally see to and
        // which must be ready before the first NewFrame. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // At scale 1 the box is H = 96 high with an inset of 6, which is what yFor reckons with.
        c.app.uiScale = 1;
        c.app.widgetPrefix = "Stroke";
    }
    ~FalloffDrag() { ImGui::DestroyContext(context); }
    void frame(float x, float y, bool down)
    {
        ImGuiIO& io = ImGui::GetIO();
        // Input has to be queued before NewFrame, which is where the library takes it in.
        io.AddMousePosEvent(x, y);
        io.AddMouseButtonEvent(0, down);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("falloff", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // Begin has already read the padding by now, so it can be popped before the widget is
        // drawn.
        ImGui::PopStyleVar();
        ImGui::SetCursorScreenPos(ImVec2(X, Y));
        c.cmd("stroke.curve_falloff").draw(W);
        ImGui::End();
        // EndFrame without Render is enough, since nothing shows the draw lists.
        ImGui::EndFrame();
    }
    // The pointer height that sets a handle to v (the pointer is read in
    // whole pixels).
    static float yFor(float v) { return Y + 6 + (1 - v) * (H - 12); }
    static float xFor(int k) { return X + W * float(k) / 5; }
};
}  // namespace

TEST(CurveCommands, FalloffDragRelaysOnceWhenItEnds)
{
    for (bool atCap : {false, true}) {
        SCOPED_TRACE(atCap ? "at the undo cap" : "below the cap");
        FalloffDrag d;
        Scene& s = d.c.app.scene;
        if (atCap) strokefix::fillToCap(s);
        d.c.drawCurve();
        const std::vector<vec3> first = d.c.mesh().positions;
        const size_t steps = s.undoStack.size();
        const uint64_t laid = s.topSerial();

        // Hover, press and drag the middle handle down: the stroke waits.
        d.frame(FalloffDrag::xFor(2), FalloffDrag::yFor(0.75f), false);
        // Hovering is worked out from the windows of the frame before, so the first frame only
        // brings the window into being. From the second on the pointer is over the widget and a
        // press can take hold.
        d.frame(FalloffDrag::xFor(2), FalloffDrag::yFor(0.75f), false);
        d.frame(FalloffDrag::xFor(2), FalloffDrag::yFor(0.75f), true);
        // The three heights are whole pixels: 0.75 gives 20 + 6 + 0.25 * 84 = 47, 0.5 gives 68 and
        // 0.25 gives 89.
        d.frame(FalloffDrag::xFor(2), FalloffDrag::yFor(0.5f), true);
        d.frame(FalloffDrag::xFor(2), FalloffDrag::yFor(0.25f), true);
        EXPECT_NEAR(s.curveFalloff[2], 0.25f, 1e-6f);
        EXPECT_TRUE(d.c.app.curveFalloffDrag);
        // The handle has moved already, but neither the undo stack nor the mesh may change while
        // the button is down. Otherwise each frame of a drag would brush the whole curve again.
        EXPECT_EQ(s.topSerial(), laid);
        EXPECT_EQ(d.c.mesh().positions, first);

        // Let go: laid again once, in place of the first.
        d.frame(FalloffDrag::xFor(2), FalloffDrag::yFor(0.25f), false);
        EXPECT_FALSE(d.c.app.curveFalloffDrag);
        const uint64_t relaid = s.topSerial();
        EXPECT_NE(relaid, laid);
        EXPECT_EQ(s.undoStack.size(), steps);
        // Curve Size is false because it starts off and is not touched here. The falloff is read
        // from the scene, as the drag has changed it away from kFalloff.
        EXPECT_EQ(d.c.mesh().positions, laidOnce(d.c.app.brush, false, s.curveFalloff));
        // Two more frames with the button up, the second with the pointer off the widget. The
        // laying belongs to the end of the drag, not to the button being up, so the serial must
        // stand still.
        d.frame(FalloffDrag::xFor(2), FalloffDrag::yFor(0.25f), false);
        d.frame(X - 5, Y - 5, false);
        EXPECT_EQ(s.topSerial(), relaid);
    }
}
