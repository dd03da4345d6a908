// Drawn topology through the app without a window: clicks in Edit Topology
// mode, the topology and projection commands with their holds, rounding and
// refresh, and a script that draws a quad on the start-up sphere and makes
// it a subtool.
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/prim.h"
#include "tests/app/morvsphere_app.h"

namespace
{
using morvtest::Commands;

// The app with a figure in hand over the start-up sphere, Edit Topology on
// and X symmetry off; the view still frames the sphere.
struct TopologyView : Commands
{
    TopologyView()
    {
        // Must come first: figure() returns null until a figure is the active subtool.
        app.scene.morvNew();
        figure()->topoEdit = true;
        app.brush.symX = 0;
        // Drops the setup's own steps, so tests can count undo steps from zero.
        app.scene.undoStack.clear();
    }
    // Scales p onto the sphere of radius 1, so callers can give a rough direction such as (0.2,
    // 0.1, 1). It must not be zero and should face the viewer, or the click would meet the near
    // side elsewhere.
    vec2 onSphere(vec3 p) { return pixel(normalize(p)); }
};
}  // namespace

// The drag mode tells who took a press: 2 means it turns the view and 3 that it pans, so on the
// surface or on a point neither may appear.
TEST(MorvTopologyView, ClicksAddConnectDeselectAndDelete)
{
    TopologyView v;
    MorvSub* f = v.figure();
    // Worked out once and used again for later clicks, which is sound while the view stands still.
    // The presses that turn or pan it therefore come last.
    const vec2 a = v.onSphere(vec3(0.2f, 0.1f, 1)), b = v.onSphere(vec3(-0.2f, 0.15f, 1));
    const vec2 empty(5, 5);

    v.press(a);  // on the surface: a new point
    EXPECT_NE(v.app.dragMode, 2);
    v.release(a);
    ASSERT_EQ(f->topoPoints.size(), 1u);
    EXPECT_NEAR(length(f->topoPoints[0]), 1.0f, 0.01f);
    // Texts count points from 1 and the record from 0: point 1 here is topoSelected 0.
    EXPECT_EQ(v.app.status(), "Topology: 1 point(s), 0 edge(s), 0 polygon(s); point 1 is selected");
    EXPECT_EQ(v.app.scene.undoStack.back()->label, "Topology: Point");

    v.click(b);
    // The first point was still selected, so the second click both adds a point and joins it to
    // that one.
    EXPECT_EQ(f->topoEdges, (std::vector<std::array<int32_t, 2>>{{0, 1}}));
    v.click(a);  // on a point: connects (the edge is there already) and selects it
    EXPECT_EQ(v.app.scene.undoStack.back()->label, "Topology: Connect");
    EXPECT_EQ(f->topoPoints.size(), 2u);
    EXPECT_EQ(f->topoEdges.size(), 1u);
    EXPECT_EQ(f->topoSelected, 0);

    // Taken after the three clicks. The delete adds one step, and the last check of the test finds
    // the same length, so dropping the selection, turning and panning are not undo steps.
    const size_t steps = v.app.scene.undoStack.size();
    v.press(b, true);  // Alt on a point deletes it
    EXPECT_NE(v.app.dragMode, 3);
    v.release(b);
    EXPECT_EQ(f->topoPoints.size(), 1u);
    EXPECT_EQ(v.app.status(), "The point is deleted; 1 left");
    EXPECT_EQ(v.app.scene.undoStack.size(), steps + 1);

    v.press(empty);  // nothing there: the strip ends and the view turns
    EXPECT_EQ(f->topoSelected, -1);
    EXPECT_EQ(v.app.status(), "No point is selected: the next click starts a new strip");
    EXPECT_EQ(v.app.dragMode, 2);
    v.release(empty);
    // A marker text that a second press on empty space must leave alone, unlike the first, which
    // had a selection to drop.
    v.app.setStatus("kept");
    v.press(empty);  // with nothing selected it only turns the view
    EXPECT_EQ(v.app.dragMode, 2);
    EXPECT_EQ(v.app.status(), "kept");
    v.release(empty);

    v.press(empty, true);  // Alt on empty space pans
    EXPECT_EQ(v.app.dragMode, 3);
    v.release(empty);
    EXPECT_EQ(v.app.scene.undoStack.size(), steps + 1);
}

// The click is at x = 0.3, clear of the mirror plane, so its mirror image is a second point. Both
// have to go into a single undo step.
TEST(MorvTopologyView, MirroredClickAddsBothSides)
{
    TopologyView v;
    v.app.brush.symX = 1;
    v.click(v.onSphere(vec3(0.3f, 0, 1)));
    const MorvSub* f = v.figure();
    ASSERT_EQ(f->topoPoints.size(), 2u);
    EXPECT_FLOAT_EQ(f->topoPoints[1].x, -f->topoPoints[0].x);
    EXPECT_EQ(v.app.scene.undoStack.size(), 1u);
}

// Three answers are expected without a figure: the mode button and the delete raise an error, the
// sliders keep their defaults, and the two projection switches do nothing at all.
TEST(MorvTopologyCommands, WithoutAFigure)
{
    Commands a;
    a.app.fire(a.cmd("tool.morvsphere_edit_topology"));
    EXPECT_TRUE(a.app.openError);
    const std::string text = "This subtool is not a MorvSphere figure. Tool > MorvSphere makes one: with it in hand, "
                             "Edit Topology draws new polygons over the other subtools.";
    EXPECT_EQ(a.app.errorText, text);
    EXPECT_EQ(a.app.status(), text);
    struct Shown
    {
        const char* id;
        float value;
    };
    const Shown shown[] = {{"tool.morvsphere_presubdiv", 1},         {"tool.morvsphere_toposmooth", 20},
                           {"tool.morvsphere_max_strip_length", 4},  {"tool.morvsphere_skin_thickness", 0},
                           {"tool.morvsphere_projection_strength", 100}, {"tool.morvsphere_projectrange", 20}};
    for (const Shown& s : shown) {
        EXPECT_FLOAT_EQ(a.cmd(s.id).get(), s.value) << s.id;
        // 3 is within all six ranges and equals none of the defaults, so a reading that stays put
        // means the value was ignored.
        a.cmd(s.id).set(3);
        EXPECT_FLOAT_EQ(a.cmd(s.id).get(), s.value) << s.id;
    }
    a.app.openError = false;
    a.app.setStatus("kept");
    for (const char* id : {"tool.morvsphere_projection", "tool.morvsphere_pmulti"}) {
        EXPECT_FALSE(a.lit(id)) << id;
        a.app.fire(a.cmd(id));
        EXPECT_FALSE(a.app.openError) << id;
    }
    EXPECT_EQ(a.app.status(), "kept");
    a.app.fire(a.cmd("tool.morvsphere_delete_topo"));
    EXPECT_EQ(a.app.errorText, "This subtool is not a MorvSphere figure (Tool > MorvSphere makes one).");
}

TEST(MorvTopologyCommands, SlidersHoldAndRound)
{
    Commands a;
    a.app.fire(a.cmd("tool.morvsphere"));
    MorvSub& f = *a.figure();
    // The stored fields are partly int32_t and partly float. Wrapping the read in a function
    // returning float lets one loop compare both kinds.
    struct Case
    {
        const char* id;
        float value;
        float stored;
        std::function<float()> field;
    };
    // The inner lambda holds the figure by reference and the member pointer by value, so field()
    // reads the value as it is after the slider moved, not as it was when the table was built.
    auto i = [&f](int32_t MorvSub::*m) { return [&f, m] { return float(f.*m); }; };
    auto r = [&f](float MorvSub::*m) { return [&f, m] { return f.*m; }; };
    // Whole settings round halves up and are then held to their range: 2.5 gives 3, 9 gives 4. The
    // others are stored in hundredths, 35 as 0.35. Thickness has a wider hold than its slider,
    // which ends at 20: 80 is accepted as far as 0.5.
    const Case cases[] = {
        {"tool.morvsphere_presubdiv", 2.5f, 3, i(&MorvSub::topoPresubdiv)},
        {"tool.morvsphere_presubdiv", 9, 4, i(&MorvSub::topoPresubdiv)},
        {"tool.morvsphere_presubdiv", -1, 0, i(&MorvSub::topoPresubdiv)},
        {"tool.morvsphere_max_strip_length", 4.5f, 5, i(&MorvSub::topoMaxStrip)},
        {"tool.morvsphere_max_strip_length", 2, 3, i(&MorvSub::topoMaxStrip)},
        {"tool.morvsphere_toposmooth", 35, 0.35f, r(&MorvSub::topoSmooth)},
        {"tool.morvsphere_toposmooth", 150, 1, r(&MorvSub::topoSmooth)},
        {"tool.morvsphere_skin_thickness", 20, 0.2f, r(&MorvSub::topoThickness)},
        {"tool.morvsphere_skin_thickness", 80, 0.5f, r(&MorvSub::topoThickness)},
        {"tool.morvsphere_projection_strength", 50, 0.5f, r(&MorvSub::topoStrength)},
        {"tool.morvsphere_projectrange", -10, 0, r(&MorvSub::topoRange)},
    };
    for (const Case& c : cases) {
        a.cmd(c.id).set(c.value);
        EXPECT_FLOAT_EQ(c.field(), c.stored) << c.id << " " << c.value;
    }
    // Both switches start out on, so the first press turns them off.
    EXPECT_TRUE(a.lit("tool.morvsphere_projection"));
    a.app.fire(a.cmd("tool.morvsphere_projection"));
    EXPECT_FALSE(f.topoProject);
    EXPECT_FALSE(a.lit("tool.morvsphere_projection"));
    a.app.fire(a.cmd("tool.morvsphere_pmulti"));
    EXPECT_FALSE(f.topoMulti);
    EXPECT_FALSE(a.lit("tool.morvsphere_pmulti"));
}

TEST(MorvTopologyCommands, EditSelectDeleteAndTheAdaptiveRefresh)
{
    Commands a;
    a.app.fire(a.cmd("tool.morvsphere"));
    MorvSub& f = *a.figure();
    // Written directly, so that the one press below has both a preview and the sketch mode to
    // clear.
    f.skinPreview = 1;
    f.sketchEdit = true;
    a.app.fire(a.cmd("tool.morvsphere_edit_topology"));
    EXPECT_TRUE(f.topoEdit);
    EXPECT_TRUE(a.lit("tool.morvsphere_edit_topology"));
    EXPECT_EQ(f.skinPreview, 0);
    EXPECT_FALSE(f.sketchEdit);
    EXPECT_EQ(a.app.status().rfind("Edit Topology: click the other subtools to set points", 0), 0u);
    a.app.fire(a.cmd("tool.morvsphere_edit_topology"));
    EXPECT_FALSE(f.topoEdit);
    EXPECT_EQ(a.app.status(), "Edit Topology is off");

    // Swaps in another mesh, whose points the command must take over one for one into the
    // topology.
    a.app.scene.tools[0]->setMesh(prim::sphere(1, 8));
    a.app.fire(a.cmd("tool.morvsphere_select_topo"));  // the sphere's polygons
    EXPECT_EQ(a.app.status().rfind("The polygons of \"", 0), 0u) << a.app.status();
    EXPECT_EQ(f.topoPoints.size(), a.app.scene.tools[0]->mesh().positions.size());

    // Settings remake the figure only while the adaptive preview shows.
    const size_t shownFaces = a.app.scene.activeTool()->mesh().faces.size();
    a.cmd("tool.morvsphere_presubdiv").set(0);
    EXPECT_EQ(a.app.scene.activeTool()->mesh().faces.size(), shownFaces);
    // Writing the field does not remake the mesh, so the rebuild is asked for by hand. With
    // topology drawn, the adaptive preview shows that in place of the balls' skin, as the mesh
    // name proves.
    f.skinPreview = 2;
    a.app.scene.morvRebuild(a.app.scene.activeTool());
    ASSERT_EQ(a.app.scene.activeTool()->mesh().name, "Topology");
    // Counted at presubdiv 0, set above, so going to 1 must give more faces, and without another
    // call to rebuild.
    const size_t base = a.app.scene.activeTool()->mesh().faces.size();
    a.cmd("tool.morvsphere_presubdiv").set(1);
    EXPECT_GT(a.app.scene.activeTool()->mesh().faces.size(), base);

    a.app.fire(a.cmd("tool.morvsphere_delete_topo"));
    EXPECT_EQ(a.app.status(), "The topology is deleted");
    EXPECT_TRUE(f.topoPoints.empty());
    // Deleting the topology also leaves the preview, whose subject is gone.
    EXPECT_EQ(f.skinPreview, 0);
    a.app.fire(a.cmd("tool.morvsphere_delete_topo"));
    EXPECT_EQ(a.app.errorText, "There is no topology to delete.");
}

TEST(MorvTopologyEndToEnd, AQuadOnTheSphereFromAScript)
{
    Commands a;
    a.app.env.brush.symX = 0;
    // Each add joins the point before it, so four adds give three edges. The click on point 1
    // draws the fourth and closes the loop, which makes the polygon.
    const ScriptResult r = a.app.runScriptText(
        "morvsphere new\n"
        "morvsphere topo edit on\n"
        "morvsphere topo add 0.3 0.3 1\n"
        "morvsphere topo add 0.6 0.3 0.8\n"
        "morvsphere topo add 0.6 0.6 0.6\n"
        "morvsphere topo add 0.3 0.6 0.8\n"
        "morvsphere topo click 1\n"
        "morvsphere topo info\n"
        "expect topofaces = 1\n"
        "morvsphere topo presubdiv 2\n"
        "morvsphere project range 0.5\n"
        "morvsphere preview adaptive\n"
        "morvsphere topo make\n",
        "");
    EXPECT_EQ(r.errors, 0) << r.log;
    // The info line runs before presubdiv is set to 2, so it still reports the default of 1.
    EXPECT_NE(r.log.find("topology: 4 point(s), 4 edge(s), 1 polygon(s); presubdiv 1"), std::string::npos) << r.log;
    Scene& s = a.app.scene;
    ASSERT_EQ(s.tools.size(), 3u);
    const Mesh& made = s.tools[2]->mesh();
    EXPECT_EQ(s.tools[2]->name, "Topology");
    // Each step splits a quad into four, so two steps give 1 * 4 * 4 = 16 faces.
    EXPECT_EQ(made.faces.size(), 16u);  // one quad, two steps
    for (const vec3& p : made.positions) ASSERT_NEAR(length(p), 1.0f, 0.01f);  // on the sphere

    // The expect runs before the undo, and a single undo must take the made subtool away again,
    // leaving the sphere and the figure.
    const ScriptResult back = a.app.runScriptText("expect subtools = 3\nundo\n", "");
    EXPECT_EQ(back.errors, 0) << back.log;
    EXPECT_EQ(s.tools.size(), 2u);
}
