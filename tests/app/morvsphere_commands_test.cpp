// The ball-figure commands on an app without a window: their rows, the
// bound sliders with and without a figure, the rebuild rule, the display
// colour, the click radius preference, and a figure built end to end by a
// script, the command and a drag in the view.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/app/morvsphere_app.h"

namespace
{
using morvtest::Commands;
}  // namespace

// Checks the table against the built commands in two ways: each row's fields, and its place in the
// command list. A command put in, taken out or moved among these therefore needs the same change
// in the table.
TEST(MorvSphereCommands, RowsInRegistrationOrder)
{
    Commands a;
    // min, max, format and whole are compared for slider rows alone; the button rows fill them
    // with 0, 1, "%.2f" and false to keep the table regular.
    struct Row
    {
        const char* id;
        int kind;
        const char* icon;
        float min, max;
        const char* format;
        bool whole;
    };
    const Row rows[] = {
        {"tool.morvsphere", kButton, "sphere", 0, 1, "%.2f", false},
        {"tool.morvsphere_figure", kButton, "sphere", 0, 1, "%.2f", false},
        {"tool.morvsphere_unified_preview", kButton, "toggle", 0, 1, "%.2f", false},
        {"tool.morvsphere_adaptive_preview", kButton, "toggle", 0, 1, "%.2f", false},
        {"tool.morvsphere_unified_resolution", kSlider, "slider", 16, 400, "%.0f", true},
        {"tool.morvsphere_unified_smooth", kSlider, "slider", 0, 40, "%.0f", true},
        {"tool.morvsphere_adaptive_density", kSlider, "slider", 0.2f, 200, "%.1f", false},
        {"tool.morvsphere_display_density", kSlider, "slider", 6, 32, "%.0f", true},
        {"tool.morvsphere_display_color", kButton, "showpaint", 0, 1, "%.2f", false},
        {"tool.morvsphere_make_unified_skin", kButton, "accept", 0, 1, "%.2f", false},
        {"tool.morvsphere_editsketch", kButton, "toggle", 0, 1, "%.2f", false},
        {"tool.morvsphere_showsketch", kButton, "eye", 0, 1, "%.2f", false},
        {"tool.morvsphere_sketch_min_dist", kSlider, "slider", 5, 200, "%.0f", false},
        {"tool.morvsphere_sketch_optimize", kButton, "check", 0, 1, "%.2f", false},
        {"tool.morvsphere_sketch_bind", kButton, "merge", 0, 1, "%.2f", false},
        {"tool.morvsphere_softbind", kSlider, "slider", 0, 100, "%.0f", false},
        {"tool.morvsphere_reset_binding", kButton, "delete", 0, 1, "%.2f", false},
        {"tool.morvsphere_edit_topology", kButton, "toggle", 0, 1, "%.2f", false},
        {"tool.morvsphere_select_topo", kButton, "list", 0, 1, "%.2f", false},
        {"tool.morvsphere_delete_topo", kButton, "delete", 0, 1, "%.2f", false},
        {"tool.morvsphere_presubdiv", kSlider, "slider", 0, 4, "%.0f", true},
        {"tool.morvsphere_toposmooth", kSlider, "slider", 0, 100, "%.0f", false},
        {"tool.morvsphere_max_strip_length", kSlider, "slider", 3, 6, "%.0f", true},
        {"tool.morvsphere_skin_thickness", kSlider, "slider", 0, 20, "%.1f", false},
        {"tool.morvsphere_projection", kButton, "check", 0, 1, "%.2f", false},
        {"tool.morvsphere_pmulti", kButton, "check", 0, 1, "%.2f", false},
        {"tool.morvsphere_projection_strength", kSlider, "slider", 0, 100, "%.0f", false},
        {"tool.morvsphere_projectrange", kSlider, "slider", 0, 100, "%.0f", false},
        {"tool.morvsphere_select_mesh", kButton, "list", 0, 1, "%.2f", false},
        {"tool.morvsphere_bind_mesh", kButton, "check", 0, 1, "%.2f", false},
        {"tool.morvsphere_delete_mesh", kButton, "delete", 0, 1, "%.2f", false},
        {"tool.morvsphere_make_adaptive_skin", kButton, "accept", 0, 1, "%.2f", false},
        {"preferences.morvsphere_min_draw_radius", kSlider, "slider", 0.5f, 20, "%.1f", false},
    };
    // The order check is pointer arithmetic from this address: row 4 has to sit at first + 4. It
    // relies on the commands lying side by side in one array, so a stray command in the middle
    // fails the rows after it.
    const Command* first = &a.cmd(rows[0].id);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const Command& c = a.cmd(r.id);
        EXPECT_EQ(&c, first + i) << r.id;  // one after the other
        EXPECT_EQ(c.kind, r.kind) << r.id;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_FALSE(c.help.empty()) << r.id;
        // Neither the shown key text nor the chord may be set, so giving one of these commands a
        // default key fails here.
        EXPECT_EQ(c.keyText, "") << r.id;
        EXPECT_EQ(c.chord, 0) << r.id;
        if (r.kind == kSlider) {
            EXPECT_FLOAT_EQ(c.min, r.min) << r.id;
            EXPECT_FLOAT_EQ(c.max, r.max) << r.id;
            EXPECT_EQ(c.format, r.format) << r.id;
            EXPECT_EQ(c.whole, r.whole) << r.id;
            EXPECT_FALSE(c.logScale) << r.id;
        }
        EXPECT_FALSE(c.placeholder) << r.id;
    }
    EXPECT_TRUE(a.cmd("tool.morvsphere").keepOpen);
    EXPECT_TRUE(a.cmd("tool.morvsphere_figure").keepOpen);
    // rfind with position 0 can match at index 0 alone, so this is a starts-with test: the rest of
    // the help text may change freely.
    EXPECT_EQ(a.cmd("tool.morvsphere_figure").help.rfind("A standing figure of 21 balls to pose and change, then skin. "
                                                         "Drag on a ball to grow",
                                                         0),
              0u);
    EXPECT_EQ(a.cmd("tool.morvsphere").help.rfind("A new subtool that is a figure built from balls, starting with one. "
                                                  "Drag on a ball",
                                                  0),
              0u);
}

// Runs one table twice, first on the start-up subtool, where moving a slider must change nothing,
// then on a new figure, where the value is stored and the change count tells whether the mesh was
// rebuilt.
TEST(MorvSphereCommands, BoundSlidersAndTheRebuildRule)
{
    Commands a;
    struct Slider
    {
        const char* id;
        float shown;  // without a figure
        // A pointer to member, so one loop can read a different field of the figure for each
        // slider.
        int32_t MorvSub::*field;
        float set;
        int32_t stored;
        bool rebuilds;  // with the balls showing
    };
    // The fields are whole numbers, so values are rounded: 200.4 is stored as 200 and 12.5 as 13.
    // The adaptive density is kept in thousandths, 2.55 becoming 2550, and its second row tries
    // the low end, 0.2 becoming 200.
    const Slider sliders[] = {
        {"tool.morvsphere_unified_resolution", 128, &MorvSub::unifiedResolution, 200.4f, 200, false},
        {"tool.morvsphere_unified_smooth", 6, &MorvSub::unifiedSmooth, 12.5f, 13, false},
        {"tool.morvsphere_adaptive_density", 3, &MorvSub::adaptivePolygons, 2.55f, 2550, false},
        {"tool.morvsphere_adaptive_density", 3, &MorvSub::adaptivePolygons, 0.2f, 200, false},
        {"tool.morvsphere_display_density", 14, &MorvSub::displayDensity, 20, 20, true},
    };
    // Without a figure: the defaults show and moving changes nothing.
    const int32_t plain = a.app.scene.activeTool()->changeCount;
    for (const Slider& s : sliders) {
        Command& c = a.cmd(s.id);
        EXPECT_FLOAT_EQ(c.get(), s.shown) << s.id;
        c.set(s.set);
        // A subtool that is no figure still carries a ballFigure record, so it is compared with a
        // freshly made MorvSub to show that the slider did not write into it.
        EXPECT_EQ(a.app.scene.activeTool()->ballFigure.*s.field, MorvSub().*s.field) << s.id;
    }
    EXPECT_EQ(a.app.scene.activeTool()->changeCount, plain);

    // The new figure becomes the active subtool, so the same sliders now have a record to write
    // to.
    a.app.scene.morvNew();
    for (const Slider& s : sliders) {
        Command& c = a.cmd(s.id);
        MorvSub* f = a.figure();
        ASSERT_NE(f, nullptr);
        const int32_t changes = a.app.scene.activeTool()->changeCount;
        c.set(s.set);
        EXPECT_EQ(f->*s.field, s.stored) << s.id;
        // The density rows are recognised by their default of 3, which no other row shares: 2550
        // is divided by 1000 and must read 2.55. A new slider that also shows 3 would be divided
        // too.
        EXPECT_NEAR(c.get(), float(s.stored) / (s.shown == 3 ? 1000.0f : 1.0f), 1e-4f) << s.id;
        // One rebuild adds exactly one to the count. While the balls show, the display density
        // alters what is seen; the skin settings do not, so they must leave the count as it was.
        EXPECT_EQ(a.app.scene.activeTool()->changeCount, changes + (s.rebuilds ? 1 : 0)) << s.id;
    }
    // With a preview asked for, a skin setting rebuilds too.
    a.figure()->skinPreview = 1;
    // Taken after skinPreview is written straight into the record, so the one step expected below
    // belongs to the slider.
    const int32_t changes = a.app.scene.activeTool()->changeCount;
    a.cmd("tool.morvsphere_unified_smooth").set(7);
    EXPECT_EQ(a.app.scene.activeTool()->changeCount, changes + 1);
}

// Covers a command that copies a brush setting into the figure, and a preference whose effect is
// measured by clicking on a ball of known size.
TEST(MorvSphereCommands, DisplayColourAndTheClickRadius)
{
    Commands a;
    a.app.fire(a.cmd("tool.morvsphere_display_color"));
    EXPECT_TRUE(a.app.openError);
    EXPECT_EQ(a.app.errorText, "This subtool is not a MorvSphere figure.");
    EXPECT_EQ(a.app.status(), "This subtool is not a MorvSphere figure.");

    // Lowered by hand, so that the check after the next fire can report that fire alone.
    a.app.openError = false;
    a.app.scene.morvNew();
    a.app.brush.color = vec3(0.1f, 0.5f, 0.9f);
    a.app.fire(a.cmd("tool.morvsphere_display_color"));
    EXPECT_FALSE(a.app.openError);
    EXPECT_EQ(a.figure()->ballColor, vec3(0.1f, 0.5f, 0.9f));
    EXPECT_EQ(a.app.status(), "The balls take the colour you paint with");

    // Min Draw Radius 0.5 on a figure whose box has a diagonal of 2: a click
    // makes a ball of radius 0.01.
    Command& radius = a.cmd("preferences.morvsphere_min_draw_radius");
    EXPECT_FLOAT_EQ(radius.get(), 3);
    radius.set(0.5f);
    // The slider shows a percentage and the app keeps the fraction: 0.5 is stored as 0.005, and
    // the 3 shown at the start stands for 0.03.
    EXPECT_FLOAT_EQ(a.app.minDrawRadius, 0.005f);
    // A ball of radius r has a box of side 2r and a diagonal of 2r times the root of 3, so
    // 1/sqrt(3) gives a diagonal of 2. The click radius is then 0.005 * 2 = 0.01.
    a.figure()->balls = {MorvBall{vec3(0, 0, 0), 1 / std::sqrt(3.0f), -1}};
    // The top of the slider's range: a finer ball mesh keeps the measured box close to that of the
    // true ball.
    a.figure()->displayDensity = 32;
    // The balls were written straight into the record, so the mesh has to be rebuilt before its
    // bounds mean anything.
    a.app.scene.morvRebuild(a.app.scene.activeTool());
    vec3 lo, hi;
    a.app.scene.activeTool()->mesh().bounds(lo, hi);
    // An assert, because the radius expected at the end rests on this diagonal.
    ASSERT_NEAR(length(hi - lo), 2, 1e-3f);
    // The figure has just changed size, so the scale and the framing are brought up to date before
    // a point is turned into a pixel.
    a.app.updateScale();
    a.app.frameView();
    a.app.brush.symX = 0;  // no snap onto the mirror plane
    // The point lies inside the ball, whose radius is about 0.577. It serves to pick a pixel, and
    // the click lands on the ball's surface.
    a.click(a.pixel(vec3(0, 0, 0.5f)));
    ASSERT_EQ(a.figure()->balls.size(), 2u);
    EXPECT_NEAR(a.figure()->balls[1].radius, 0.01f, 1e-5f);
}

// Script ball numbers start at 1 and the vector at 0, so "radius 5" is read back from balls[4].
// The second half works on a new one-ball figure beside the first.
TEST(MorvSphereEndToEnd, ScriptCommandAndDrag)
{
    Commands a;
    // The figure's 21 balls become 22 with the add, 23 with the insert and 22 again with the
    // delete. "undo 2" takes back the delete and the insert, which leaves 22 once more and the
    // radius change as the latest step.
    const ScriptResult r = a.app.runScriptText(
        "morvsphere figure\n"
        "morvsphere add 6 0.5 1 0.2 0.05\n"
        "morvsphere move 3 0 1 0\n"
        "morvsphere turn 14 0 0 1 45\n"
        "morvsphere radius 5 0.1\n"
        "morvsphere insert 2\n"
        "morvsphere delete 8\n"
        "expect balls = 22\n"
        "undo 2\n"
        "morvsphere info\n",
        "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_NE(r.log.find("ball 22 grows from ball 6"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("3 ball(s) turned 45 degrees about ball 14"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("a MorvSphere figure of 22 balls; ball 5 is selected"), std::string::npos) << r.log;
    ASSERT_NE(a.figure(), nullptr);
    EXPECT_FLOAT_EQ(a.figure()->balls[4].radius, 0.1f);
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "MorvSphere: Size");

    // The command as the interface fires it, then an add drag, undone.
    const size_t tools = a.app.scene.tools.size();
    a.app.fire(a.cmd("tool.morvsphere"));
    ASSERT_EQ(a.app.scene.tools.size(), tools + 1);
    EXPECT_EQ(a.app.status(), "Subtool " + std::to_string(a.app.scene.active + 1) +
                                  " is a MorvSphere figure with one ball: drag on a ball to grow another from it");
    ASSERT_NE(a.figure(), nullptr);
    EXPECT_EQ(a.app.scene.activeTool()->name, "MorvSpheres");
    // A copy, not a reference: the drag adds to the vector, which may move its elements while the
    // root is still needed.
    const MorvBall root = a.figure()->balls[0];
    // Starts at the front of the ball and moves half a radius sideways, so the press is sure to be
    // on a ball, which is what makes the drag grow one.
    a.drag(viewdrive::line(a.pixel(root.center + vec3(0, 0, root.radius)),
                           a.pixel(root.center + vec3(0.5f * root.radius, 0, root.radius)), 4));
    EXPECT_EQ(a.figure()->balls.size(), 2u);
    EXPECT_EQ(a.app.status(), "A new ball: drag on it to grow the next");
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "MorvSphere: Add");
    // A single undo has to bring back one ball, so the whole drag must have been recorded as one
    // step.
    const ScriptResult u = a.app.runScriptText("undo\nexpect balls = 1\n", "");
    EXPECT_EQ(u.errors, 0) << u.log;
}
