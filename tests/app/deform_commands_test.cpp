// Tool > Deformation and Initialize on an app without a window: the 62
// registrations against their table, a deformer slider applied once when
// let go, the buttons, Mirror Subtool and the repeats, the visibility steps,
// the quick meshes and the primitives.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/prim.h"
#include "core/sysmem.h"
#include "scene/deformers.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"
#include "tests/test_ui.h"

namespace
{
// A box longer along x than along y and z, so that twists, mirrors and the
// axes a deformer acts along all show.
Mesh lopsidedBox()
{
    Mesh m = prim::cube(1, 4);
    // The right side reads the old p throughout, because the new vec3 is complete before it is
    // assigned. A point at (1, 1, 1) goes to (2.5, 1.25, 0.5): stretched and shifted along x,
    // sheared in y by x, and flattened in z.
    for (vec3& p : m.positions) p = vec3(2 * p.x + 0.5f, p.y + 0.25f * p.x, 0.5f * p.z);
    m.topologyChanged();
    return m;
}

// Each test starts from one lopsided subtool and an empty undo stack. Settings go to folders under
// a temporary directory, so a run does not touch the user's own. Results are then compared with
// twin(), which makes the same deformation on a separate Scene, so the tests need no stored
// coordinates.
struct DeformApp : ::testing::Test, apptest::Windowless
{
    testfiles::TempDir tmp{"daskolin_deformapp_"};

    void SetUp() override
    {
        app.configDir = tmp / "config";
        app.controlDir = tmp / "control";
        app.buildCommands();
        app.scene.reset(lopsidedBox());
        // Cleared after the reset so that steps() counts from 0 and only what the test itself does
        // shows up.
        app.scene.undoStack.clear();
    }
    size_t steps() const { return app.scene.undoStack.size(); }
    // Returns a reference to the live points, so a test that compares before and after has to copy
    // them into a vector first. It goes through activeTool() and must not be called after
    // noSubtool().
    const std::vector<vec3>& points() { return app.scene.activeTool()->mesh().positions; }
    // The points the same deformation gives on a scene of its own.
    std::vector<vec3> twin(int kind, float amount, std::array<uint8_t, 3> axes, bool keepForm = true,
                           bool hold = true, const std::vector<float>* mask = nullptr)
    {
        // A separate scene leaves the app's undo stack, status and last deformation alone. The
        // points are later compared for exact equality, so mesh, amount, axes and flags here must
        // match the app's call in full.
        Scene s;
        s.reset(lopsidedBox());
        // The mask must have one value per point of lopsidedBox(). With null the mesh keeps the
        // mask it came with.
        if (mask) s.activeTool()->mesh().mask = *mask;
        DeformOp op;
        op.kind = kind;
        op.amount = amount;
        op.axes = axes;
        op.keepForm = keepForm;
        EXPECT_TRUE(s.deform(op, hold));
        return s.activeTool()->mesh().positions;
    }
    void noSubtool()
    {
        // The list and the index change together: an index left at 0 would point into an empty
        // list.
        app.scene.tools.clear();
        app.scene.active = -1;
    }
};

// Looked up by name, so the tests do not depend on where twist stands in the deformer table.
const int kTwist = deformKind("twist");

// One interface frame with the left button held or not, the deform tick in it.
void tickWithButton(App& app, bool down)
{
    // ImGui queues the event and NewFrame() takes it in, so the event has to come first for the
    // tick to see this frame's button state. Needs a live ImGui context.
    ImGui::GetIO().AddMouseButtonEvent(0, down);
    ImGui::NewFrame();
    app.deformTick();
    ImGui::EndFrame();
}

}  // namespace

// Builds the expected list once, in registration order, and holds it against two apps: a bare one
// that ran only buildGroup3A(), for the raw fields, and the fixture's full catalogue, for the
// position and the slider ranges.
TEST_F(DeformApp, TheRegistrationsInOrder)
{
    const std::string axisHelp =
        "The Deformation sliders and buttons act along (or round) this axis. Several can be on";
    struct Row
    {
        const char* id;
        int kind;
        const char* icon;
        bool keepOpen;
        std::string help;
    };
    std::vector<Row> rows = {
        {"tool.deform_x", kButton, "mirror:X", true, axisHelp},
        {"tool.deform_y", kButton, "mirror:Y", true, axisHelp},
        {"tool.deform_z", kButton, "mirror:Z", true, axisHelp},
        {"tool.deform_keep_form", kButton, "check", true,
         "The Polish sliders keep the model's volume. Off: they smooth harder and the model shrinks a little"},
    };
    // Matched to deformList() by position: entry r names the command of row r. A deformer added or
    // moved in the table needs the same change here.
    const char* const deformIds[] = {
        "tool.unify",          "tool.polish",         "tool.polish_by_features", "tool.polish_by_groups",
        "tool.polish_crisp_edges", "tool.relax",      "tool.smart_resym",        "tool.resym",
        "tool.offset",         "tool.rotate",         "tool.size",               "tool.bend",
        "tool.smooth_bend",    "tool.skew",           "tool.smooth_skew",        "tool.radial_flatten",
        "tool.flatten",        "tool.spherical_flatten", "tool.twist",           "tool.taper",
        "tool.squeeze",        "tool.deform_noise",   "tool.deform_smooth",      "tool.inflate",
        "tool.inflate_balloon", "tool.spherize",      "tool.deform_gravity",     "tool.perspective"};
    // Stops the test here, because the loop below indexes deformIds with the table's row number
    // and a longer table would read past the end.
    ASSERT_EQ(std::size(deformIds), deformList().size());
    for (size_t r = 0; r < deformList().size(); ++r) {
        const DeformRow& d = deformList()[r];
        // A row without a slider becomes a button that keeps the menu open and shows its help
        // unchanged. The other rows become sliders, whose help gains the sentence about letting
        // go.
        if (d.noSlider)
            rows.push_back({deformIds[r], kButton, "apply", true, d.help});
        else
            rows.push_back({deformIds[r], kSlider, "slider", false,
                            std::string(d.help) + ". Drag and let go: it acts once and springs back"});
    }
    const std::vector<Row> tail = {
        {"tool.mirror_subtool", kButton, "mirror", true, "Turns the subtool into its mirror image along the chosen axes"},
        {"tool.repeat_to_active", kButton, "redo", true, "Does the last deformation again on the subtool in hand"},
        {"tool.repeat_to_other", kButton, "redo", true, "Does the last deformation again on every other visible subtool"},
        {"tool.repeat_uses_mask", kButton, "showmask", true,
         "Repeat To Active and Repeat To Other leave masked points alone. Off: the mask is not looked at"},
        {"visibility.show_unmasked", kButton, "eye", true, "Hidden polygons whose points are not masked show again"},
        {"visibility.grow_visible", kButton, "sizeup", true, "One more ring of hidden polygons round what shows is shown"},
        {"visibility.shrink_visible", kButton, "sizedown", true, "The outer ring of what shows is hidden"},
        {"visibility.grow_all", kButton, "showall", true,
         "Everything joined to what shows is shown: the whole piece, but not other loose pieces"},
        {"visibility.outer_ring", kButton, "ring", true, "Only the outer ring of what shows stays; the rest is hidden"},
        {"tool.quick_mesh_x_res", kSlider, "divide", false, "How many polygons a quick mesh has along this axis"},
        {"tool.quick_mesh_y_res", kSlider, "divide", false, "How many polygons a quick mesh has along this axis"},
        {"tool.quick_mesh_z_res", kSlider, "divide", false, "How many polygons a quick mesh has along this axis"},
    };
    rows.insert(rows.end(), tail.begin(), tail.end());
    const char* const quick[][3] = {{"tool.qcube", "cube", "a box"},
                                    {"tool.qsphere", "sphere", "a ball"},
                                    {"tool.qcyl_x", "cylinder", "a cylinder along X"},
                                    {"tool.qcyl_y", "cylinder", "a cylinder along Y"},
                                    {"tool.qcyl_z", "cylinder", "a cylinder along Z"}};
    for (const auto& q : quick)
        rows.push_back({q[0], kButton, q[1], true,
                        std::string("Replaces the subtool with ") + q[2] +
                            " cut into as many polygons along X, Y and Z as the three sliders say"});
    const char* const prims[][3] = {
        {"tool.sphere3d", "sphere", "sphere"},      {"tool.cube3d", "cube", "cube"},
        {"tool.cylinder3d", "cylinder", "cylinder"}, {"tool.cone3d", "cone", "cone"},
        {"tool.ring3d", "torus", "torus"},          {"tool.plane3d", "plane", "plane"},
        {"tool.circle3d", "ring", "circle"},        {"tool.arrow3d", "next", "arrow"},
        {"tool.spiral3d", "rope", "spiral"},        {"tool.helix3d", "rope", "helix"},
        {"tool.gear3d", "customize", "gear"},       {"tool.terrain3d", "flat", "terrain"},
        {"tool.sweepprofile3d", "tube", "sweep"}};
    for (const auto& p : prims)
        rows.push_back({p[0], kButton, p[1], true, std::string("Adds a ") + p[2] + " as a new subtool"});
    // 4 toggles, 28 deformers, 12 mirror, repeat, visibility and cell count commands, 5 quick
    // meshes and 13 primitives: 4 + 28 + 12 + 5 + 13 = 62.
    ASSERT_EQ(rows.size(), 62u);

    // As registered (before the filing gives them sections and short
    // labels): no section, key or short label.
    App b;
    // A section is set beforehand so that the empty one expected below means something: the group
    // must not pass on whatever section was current.
    b.section = "Layers";
    b.buildGroup3A();
    ASSERT_EQ(b.commands.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Command& c = b.commands[i];
        const Row& r = rows[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.keepOpen, r.keepOpen);
        EXPECT_EQ(c.help, r.help);
        EXPECT_EQ(c.chord, 0);
        EXPECT_EQ(c.keyText, "");
        EXPECT_EQ(c.shortLabel, "");
        EXPECT_EQ(c.section, "");
        // Five commands are toggles: the three axes and Keep Form, which are the first four rows,
        // and Repeat Uses Mask.
        const bool toggle = i < 4 || r.id == std::string("tool.repeat_uses_mask");
        // Converting to bool asks whether a callback is there at all, not whether the toggle is
        // on.
        EXPECT_EQ(bool(c.checked), toggle);
        EXPECT_EQ(bool(c.action), r.kind == kButton);
    }
    // In the catalogue: right after the morph-target commands, every one
    // built (none greyed).
    size_t at = 0;
    while (at < app.commands.size() && app.commands[at].id != "tool.deform_x") ++at;
    // Also catches a search that found nothing: at would then equal the size, and the lookups
    // below would run off the end.
    ASSERT_LT(at + rows.size(), app.commands.size());
    EXPECT_EQ(app.commands[at - 1].id, "tool.project_morph");
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(app.commands[at + i].id, rows[i].id);
        EXPECT_FALSE(app.commands[at + i].placeholder) << rows[i].id;
    }
    // The slider ranges come from the deformer table; the cell counts are
    // logarithmic whole numbers.
    for (size_t r = 0; r < deformList().size(); ++r) {
        // The four toggles come first, so table row r sits at at + 4 + r: row 0, Unify, is the
        // fifth command of the group.
        const Command& c = app.commands[at + 4 + r];
        if (c.kind != kSlider) continue;
        EXPECT_EQ(c.min, deformList()[r].min) << c.id;
        EXPECT_EQ(c.max, deformList()[r].max) << c.id;
        EXPECT_EQ(c.format, "%.0f");
        EXPECT_FALSE(c.logScale || c.whole) << c.id;
    }
    const Command& res = cmd("tool.quick_mesh_y_res");
    EXPECT_EQ(res.min, 1.0f);
    EXPECT_EQ(res.max, 128.0f);
    EXPECT_TRUE(res.logScale && res.whole);
    // A plain number as a cross-check, since the loop above only compares the commands with the
    // table they are built from.
    EXPECT_EQ(cmd("tool.rotate").min, -180.0f);
}

TEST_F(DeformApp, SliderActsOnceWhenLetGoAndSpringsBack)
{
    // A typed value (no frame, so the button is up) is applied by the next tick.
    set("tool.twist", 35);
    // Setting the slider only stores the value and notes which deformer is waiting. The mesh
    // changes in deformTick().
    EXPECT_EQ(app.deformPending, kTwist);
    app.deformTick();
    EXPECT_EQ(app.scene.status, "Twist 35 done (one undo step). Masked points stay");
    EXPECT_EQ(cmd("tool.twist").get(), 0.0f);
    EXPECT_EQ(app.deformPending, -1);
    ASSERT_EQ(steps(), 1u);
    // The y axis is on from the start, so an untouched app twists round y.
    EXPECT_EQ(points(), twin(kTwist, 35, {{0, 1, 0}}));
    // The first tick cleared the waiting deformer, so another one must not apply the value again.
    app.deformTick();
    EXPECT_EQ(steps(), 1u);
    ASSERT_TRUE(app.scene.undo());
    EXPECT_EQ(points(), lopsidedBox().positions);

    // The value is applied as it stands and reported rounded.
    struct Case
    {
        float value;
        const char* status;
    };
    // 34.6 is reported as 35 and -0.4 as -0, with the sign kept as %.0f would print it, but the
    // points must match a twist by the unrounded value.
    const Case cases[] = {{34.6f, "Twist 35 done (one undo step). Masked points stay"},
                          {-0.4f, "Twist -0 done (one undo step). Masked points stay"}};
    for (const Case& c : cases) {
        app.scene.reset(lopsidedBox());
        set("tool.twist", c.value);
        app.deformTick();
        EXPECT_EQ(app.scene.status, c.status);
        EXPECT_EQ(points(), twin(kTwist, c.value, {{0, 1, 0}})) << c.value;
        EXPECT_EQ(app.scene.lastDeform.amount, c.value);
    }

    // Away and back to exactly 0: nothing applied, no status written.
    app.scene.reset(lopsidedBox());
    app.scene.undoStack.clear();
    // A marker text: if the tick wrote any status, it would be gone.
    app.setStatus("before");
    set("tool.twist", 20);
    set("tool.twist", 0);
    // The slider is still waiting here but stands at 0, so the tick drops it without making an
    // undo step.
    app.deformTick();
    EXPECT_EQ(app.scene.status, "before");
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(app.deformPending, -1);

    // A value that is not a number is not stored.
    set("tool.taper", std::numeric_limits<float>::quiet_NaN());
    set("tool.taper", INFINITY);
    // Both the stored value and the waiting mark must stay untouched. A NaN that got through would
    // spread into the points.
    EXPECT_EQ(app.deformPending, -1);
    EXPECT_EQ(cmd("tool.taper").get(), 0.0f);
}

TEST_F(DeformApp, NothingWhileHeldAndTheLastSliderMovedWins)
{
    // tickWithButton() runs ImGui frames, which need a context. It has to outlive all the calls
    // below.
    testui::Context ui;
    const int taper = deformKind("taper");
    set("tool.twist", 30);
    tickWithButton(app, true);
    set("tool.taper", 10);
    // Several frames with the value unchanged and the button still down: a slider at rest under
    // the mouse must not count as let go.
    for (int frame = 0; frame < 5; ++frame) tickWithButton(app, true);
    set("tool.taper", 20);
    tickWithButton(app, true);
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(points(), lopsidedBox().positions);
    // There is room for one waiting deformer only, so moving Taper took the place of Twist.
    EXPECT_EQ(app.deformPending, taper);

    tickWithButton(app, false);
    ASSERT_EQ(steps(), 1u);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Taper");
    EXPECT_EQ(points(), twin(taper, 20, {{0, 1, 0}}));
    EXPECT_EQ(cmd("tool.taper").get(), 0.0f);
    // The first slider's value stays until it is moved and let go again.
    EXPECT_EQ(cmd("tool.twist").get(), 30.0f);
    // Twist still stands at 30 but is no longer waiting, so further frames with the button up
    // leave it alone.
    tickWithButton(app, false);
    EXPECT_EQ(steps(), 1u);
}

TEST_F(DeformApp, FailuresSpringBackAndSayWhy)
{
    noSubtool();
    set("tool.twist", 40);
    app.deformTick();
    EXPECT_EQ(app.scene.status, "There is no subtool to deform");
    EXPECT_EQ(cmd("tool.twist").get(), 0.0f);
    EXPECT_EQ(app.deformPending, -1);
    for (const char* id : {"tool.unify", "tool.mirror_subtool", "tool.repeat_to_active"}) {
        // Gives the repeat something to repeat, so that the lack of a subtool is what remains to
        // be reported.
        if (std::string(id) == "tool.repeat_to_active") app.scene.lastDeform.kind = kTwist;
        // The three commands expect the same text, so it is overwritten each time. Otherwise the
        // message of the command before would let a silent one pass.
        app.setStatus("before");
        fire(id);
        EXPECT_EQ(app.scene.status, "There is no subtool") << id;
    }
    EXPECT_TRUE(app.scene.tools.empty());
}

TEST_F(DeformApp, RunningOutOfMemoryIsSaidAsSuch)
{
    // A model whose undo copy is more than may be allocated.
    Mesh big = prim::sphere(1, 48);
    big.topologyChanged();
    app.scene.reset(big);
    app.scene.undoStack.clear();
    // Written in by hand so that Repeat To Active has a twist to repeat without a real one having
    // been made, which would add an undo step.
    DeformOp last;
    last.kind = kTwist;
    last.amount = 40;
    last.axes = {{0, 1, 0}};
    app.scene.lastDeform = last;
    struct Case
    {
        const char* what;
        std::function<void()> run;
        const char* status;
    };
    const Case cases[] = {
        {"slider", [&] { set("tool.twist", 40); app.deformTick(); }, "Twist failed: not enough memory"},
        {"button", [&] { fire("tool.unify"); }, "Unify failed: not enough memory"},
        {"repeat", [&] { fire("tool.repeat_to_active"); }, "Twist failed: not enough memory"},
    };
    for (const Case& c : cases) {
        // Copied while memory is still unlimited. Under the limit this copy could fail itself.
        const std::vector<vec3> before = points();
        setAllocationLimit(8192);
        c.run();
        // Lifted before the checks, since those build strings and may allocate. The limit covers
        // the command alone.
        setAllocationLimit(0);
        EXPECT_EQ(app.scene.status, c.status) << c.what;
        EXPECT_EQ(points(), before) << c.what;
        // A failed deformation must leave no undo step behind, or undo would appear to do nothing.
        EXPECT_EQ(steps(), 0u) << c.what;
    }
}

TEST_F(DeformApp, AxesOfSlidersButtonsAndMirror)
{
    for (const char* id : {"tool.deform_y"}) fire(id);  // y was on: now none is
    EXPECT_EQ(app.deformAxes, (std::array<uint8_t, 3>{{0, 0, 0}}));
    EXPECT_FALSE(cmd("tool.deform_y").checked());

    // A slider passes no axis (the deformer works along y) ...
    set("tool.offset", 50);
    app.deformTick();
    EXPECT_EQ(app.scene.lastDeform.axes, (std::array<uint8_t, 3>{{0, 0, 0}}));
    // The recorded axes are all off, yet the points equal a twin made along y: the fallback is the
    // deformer's own and is not written back into lastDeform.
    EXPECT_EQ(points(), twin(deformKind("offset"), 50, {{0, 1, 0}}));
    // ... a button and Mirror Subtool act along x.
    app.scene.reset(lopsidedBox());
    fire("tool.resym");
    EXPECT_EQ(app.scene.status, "ReSym done (one undo step)");
    EXPECT_EQ(app.scene.lastDeform.axes, (std::array<uint8_t, 3>{{1, 0, 0}}));
    // The button has no value of its own to pass. Its result matches an amount of 100.
    EXPECT_EQ(points(), twin(deformKind("resym"), 100, {{1, 0, 0}}));
    app.scene.reset(lopsidedBox());
    app.scene.undoStack.clear();
    fire("tool.mirror_subtool");
    EXPECT_EQ(app.scene.status, "The subtool is turned into its mirror image (along X when no axis is on)");
    ASSERT_EQ(steps(), 1u);
    const std::vector<vec3> start = lopsidedBox().positions;
    // The mirror plane is x = 0, not the middle of the box: a point at x 2.5 goes to -2.5. Points
    // keep their order, so they can be compared index by index.
    for (size_t i = 0; i < start.size(); ++i) ASSERT_EQ(points()[i], vec3(-start[i].x, start[i].y, start[i].z));

    // x and z on: two "Mirror" steps, x first (one undo leaves the x mirror).
    app.scene.reset(lopsidedBox());
    app.scene.undoStack.clear();
    // y was switched off at the top of the test and is still off, so these two leave exactly x and
    // z on.
    fire("tool.deform_x");
    fire("tool.deform_z");
    fire("tool.mirror_subtool");
    ASSERT_EQ(steps(), 2u);
    EXPECT_EQ(app.scene.undoStack[0]->label, "Mirror");
    EXPECT_EQ(app.scene.undoStack[1]->label, "Mirror");
    for (size_t i = 0; i < start.size(); ++i) ASSERT_EQ(points()[i], vec3(-start[i].x, start[i].y, -start[i].z));
    // Takes back the z step only. Had z been mirrored first, the x step would be the one undone
    // and the check below would fail.
    ASSERT_TRUE(app.scene.undo());
    for (size_t i = 0; i < start.size(); ++i) ASSERT_EQ(points()[i], vec3(-start[i].x, start[i].y, start[i].z));

    // Keep Form: the sliders pass the toggle, the buttons always pass it on.
    fire("tool.deform_keep_form");
    set("tool.polish", 40);
    app.deformTick();
    EXPECT_EQ(app.scene.lastDeform.keepForm, 0);
    fire("tool.unify");
    EXPECT_EQ(app.scene.lastDeform.keepForm, 1);
    EXPECT_EQ(app.scene.status, "Unify done (one undo step)");
}

TEST_F(DeformApp, RepeatsAndTheirMask)
{
    for (const char* id : {"tool.repeat_to_active", "tool.repeat_to_other"}) {
        fire(id);
        EXPECT_EQ(app.scene.status, "No deformation has been made yet") << id;
    }
    EXPECT_EQ(steps(), 0u);

    // Mask the points with x above 1: the slider holds them, Repeat To
    // Active with Repeat Uses Mask off moves them too.
    std::vector<float> mask(points().size(), 0.0f);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = points()[i].x > 1 ? 1.0f : 0.0f;
    app.scene.activeTool()->mesh().mask = mask;
    set("tool.twist", 50);
    app.deformTick();
    // The twin gets the same mask and holds it, so this also shows that the slider respects masked
    // points.
    EXPECT_EQ(points(), twin(kTwist, 50, {{0, 1, 0}}, true, true, &mask));
    fire("tool.repeat_uses_mask");
    EXPECT_FALSE(cmd("tool.repeat_uses_mask").checked());
    // A copy, because points() refers to the array the repeat is about to change.
    const std::vector<vec3> before = points();
    fire("tool.repeat_to_active");
    EXPECT_EQ(app.scene.status, "Repeated Twist on this subtool");
    EXPECT_EQ(steps(), 2u);
    size_t movedMasked = 0;
    // Each masked point that moved adds 1. A twist may leave some points where they are, so the
    // test asks for more than none, not for all.
    for (size_t i = 0; i < mask.size(); ++i) movedMasked += mask[i] > 0 && !(points()[i] == before[i]);
    EXPECT_GT(movedMasked, 0u);

    // Repeat To Other: the one other visible subtool.
    app.scene.add(lopsidedBox());
    // Puts the first subtool in hand again, which makes the one just added the "other" that the
    // repeat should reach.
    app.scene.active = 0;
    fire("tool.repeat_to_other");
    EXPECT_EQ(app.scene.status, "Repeated Twist on 1 other visible subtool(s)");
    EXPECT_EQ(app.scene.active, 0);
}

TEST_F(DeformApp, VisibilitySteps)
{
    // Everything shows: growing changes nothing.
    fire("visibility.grow_visible");
    EXPECT_EQ(app.scene.status, "That changes nothing here");
    EXPECT_EQ(steps(), 0u);
    // Half hidden: each step reports how many polygons changed.
    Mesh& m = app.scene.activeTool()->mesh();
    // Writes into the existing mask by point index, so it must already hold one value per point.
    for (size_t i = 0; i < m.positions.size(); ++i) m.mask[i] = m.positions[i].x > 0.5f ? 1.0f : 0.0f;
    // The steps below need both hidden and visible polygons to work on, so the test stops if
    // nothing was hidden.
    ASSERT_GT(app.scene.hideMasked(true), 0);
    struct Case
    {
        const char* id;
        const char* tail;
        bool shows;
    };
    // The steps run on each other's result, so the order counts: Grow All comes last because on a
    // box in one piece it leaves nothing hidden for the others to show.
    const Case cases[] = {{"visibility.grow_visible", " more polygons show", true},
                          {"visibility.shrink_visible", " polygons hidden", false},
                          {"visibility.grow_all", " polygons shown again", true}};
    for (const Case& c : cases) {
        // Signed, so that a step going the wrong way gives a negative difference and fails,
        // instead of wrapping to a huge count.
        const int64_t before = int64_t(app.scene.activeTool()->mesh().hiddenCount());
        fire(c.id);
        const int64_t after = int64_t(app.scene.activeTool()->mesh().hiddenCount());
        const int64_t changed = c.shows ? before - after : after - before;
        ASSERT_GT(changed, 0) << c.id;
        EXPECT_EQ(app.scene.status, std::to_string(changed) + c.tail) << c.id;
    }
    noSubtool();
    fire("visibility.outer_ring");
    EXPECT_EQ(app.scene.status, "That changes nothing here");
}

TEST_F(DeformApp, QuickMeshesAndTheirCellCounts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float typed;
        int stored;
    };
    // Values are rounded and kept within 1 to 128: 7.5 gives 8, 0 gives 1. The values of 1e30 lie
    // far outside the range of int. NaN leaves the stored count alone, so its 64 is left over from
    // 64.4 and that case must stay last.
    const Case cases[] = {{0, 1}, {500, 128}, {7.5f, 8}, {-3, 1}, {1e30f, 128}, {-1e30f, 1}, {64.4f, 64}, {nan, 64}};
    for (const Case& c : cases) {
        set("tool.quick_mesh_x_res", c.typed);
        EXPECT_EQ(app.quickRes[0], c.stored) << c.typed;
    }
    set("tool.quick_mesh_x_res", 8);
    EXPECT_EQ(cmd("tool.quick_mesh_x_res").get(), 8.0f);

    // The defaults give a box of 8 x 8 cells a side, one step that gives the
    // old levels back; the subtool keeps its name.
    app.scene.activeTool()->name = "Head";
    // Adds a subdivision level, so the test can see the quick mesh drop the levels and undo bring
    // them back.
    app.scene.divide(true);
    app.scene.undoStack.clear();
    const size_t levels = app.scene.activeTool()->levels.size();
    const std::vector<vec3> top = points();
    fire("tool.qcube");
    // Six sides of 8 x 8 cells make 384 polygons.
    EXPECT_EQ(app.scene.status, "The subtool is now a QCube of 384 polygons (undo brings the old one back)");
    ASSERT_EQ(steps(), 1u);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Quick Mesh");
    EXPECT_EQ(app.scene.activeTool()->name, "Head");
    EXPECT_EQ(app.scene.activeTool()->levels.size(), 1u);
    ASSERT_TRUE(app.scene.undo());
    EXPECT_EQ(app.scene.activeTool()->levels.size(), levels);
    EXPECT_EQ(points(), top);

    set("tool.quick_mesh_y_res", 3);
    set("tool.quick_mesh_z_res", 2);
    fire("tool.qcyl_y");
    // With 8, 3 and 2 cells along x, y and z this is 2 * (24 + 6 + 16) = 92, the count for a box
    // with those cells.
    EXPECT_EQ(app.scene.status, "The subtool is now a QCyl of " + std::to_string(2 * (8 * 3 + 3 * 2 + 2 * 8)) +
                                    " polygons (undo brings the old one back)");
    EXPECT_EQ(app.scene.activeTool()->name, "Head");
    fire("tool.qsphere");
    // The shape's name goes on the mesh, while the subtool keeps the name the user gave it.
    EXPECT_EQ(app.scene.activeTool()->mesh().name, "QSphere");

    noSubtool();
    fire("tool.qcube");
    EXPECT_EQ(app.scene.status, "There is no subtool");
}

TEST_F(DeformApp, PrimitivesAddedByName)
{
    app.scene.add(lopsidedBox());
    // With the first of two subtools in hand, the new one must land at index 1, right after it.
    // Were it put at the end, it would be at 2.
    app.scene.active = 0;
    app.scene.undoStack.clear();
    fire("tool.ring3d");
    // The status uses the shape's name in lower case, the subtool gets it with a capital, and the
    // command id says ring where both say torus.
    EXPECT_EQ(app.scene.status, "Added a torus as a new subtool (2048 polygons)");
    ASSERT_EQ(app.scene.tools.size(), 3u);
    EXPECT_EQ(app.scene.active, 1);
    EXPECT_EQ(app.scene.activeTool()->name, "Torus");
    ASSERT_EQ(steps(), 1u);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Append");
    fire("tool.circle3d");
    EXPECT_EQ(app.scene.activeTool()->name, "Circle");

    // An empty list: the shape comes first and is made active.
    noSubtool();
    // There is no active subtool to insert after here, so index 0 has to come from the command
    // itself and not from the old index of -1 being used as a position.
    fire("tool.gear3d");
    EXPECT_EQ(app.scene.status, "Added a gear as a new subtool (256 polygons)");
    ASSERT_EQ(app.scene.tools.size(), 1u);
    EXPECT_EQ(app.scene.active, 0);
    EXPECT_EQ(app.scene.activeTool()->name, "Gear");
}
