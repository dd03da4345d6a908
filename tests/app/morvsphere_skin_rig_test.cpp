// The ball-figure previews, skins, sketch and rig commands on an app without
// a window, sketch drags in the view, and a figure posing the start-up
// sphere end to end from a script.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/app/morvsphere_app.h"

namespace
{
using morvtest::Commands;

// Shared by the commands that refuse with the short text. Making a skin answers with a longer one,
// which is spelled out where it is checked.
const char* const kNotFigure = "This subtool is not a MorvSphere figure.";
}  // namespace

// Each command here must refuse or do nothing on the plain start-up sphere, and must leave the
// scene with that one subtool.
TEST(MorvSphereSkinCommands, WithoutAFigure)
{
    Commands a;
    for (const char* id : {"tool.morvsphere_unified_preview", "tool.morvsphere_adaptive_preview",
                           "tool.morvsphere_editsketch", "tool.morvsphere_showsketch",
                           "tool.morvsphere_sketch_optimize"}) {
        // Reset on each pass, so every command has to raise the error itself and cannot pass on
        // the flag left by the one before.
        a.app.openError = false;
        EXPECT_FALSE(a.lit(id)) << id;
        a.app.fire(a.cmd(id));
        EXPECT_TRUE(a.app.openError) << id;
        EXPECT_EQ(a.app.errorText, kNotFigure) << id;
        EXPECT_EQ(a.app.status(), kNotFigure) << id;
    }
    struct Shown
    {
        const char* id;
        float value;
    };
    // 10 lies inside both sliders' ranges and differs from both defaults, so an unchanged reading
    // means the value was ignored, not held to a limit.
    for (const Shown& s : {Shown{"tool.morvsphere_sketch_min_dist", 50}, Shown{"tool.morvsphere_softbind", 100}}) {
        EXPECT_FLOAT_EQ(a.cmd(s.id).get(), s.value) << s.id;
        a.cmd(s.id).set(10);
        EXPECT_FLOAT_EQ(a.cmd(s.id).get(), s.value) << s.id;
    }
    a.app.fire(a.cmd("tool.morvsphere_make_unified_skin"));
    EXPECT_EQ(a.app.errorText, "This subtool is not a MorvSphere figure (Tool > MorvSphere makes one).");
    EXPECT_EQ(a.app.scene.tools.size(), 1u);
}

// Follows one figure through its modes. skinPreview is 0 for the balls, 1 for the unified skin and
// 2 for the adaptive one, and the name of the subtool's mesh tells which was really built.
TEST(MorvSphereSkinCommands, PreviewsAndEditModesExcludeEachOther)
{
    Commands a;
    a.app.fire(a.cmd("tool.morvsphere"));
    // This reference points into the active subtool and is used to the end of the test, which adds
    // and removes no subtool after this line.
    MorvSub& f = *a.figure();
    // In thousandths: 200 is 0.2 on the density slider, its lowest setting, so the adaptive
    // preview is built coarse.
    f.adaptivePolygons = 200;
    a.app.fire(a.cmd("tool.morvsphere_unified_preview"));
    EXPECT_EQ(f.skinPreview, 1);
    EXPECT_TRUE(a.lit("tool.morvsphere_unified_preview"));
    EXPECT_EQ(a.app.scene.activeTool()->mesh().name, "Unified Skin");
    a.app.fire(a.cmd("tool.morvsphere_adaptive_preview"));  // straight to the other
    EXPECT_EQ(f.skinPreview, 2);
    EXPECT_FALSE(a.lit("tool.morvsphere_unified_preview"));
    EXPECT_TRUE(a.lit("tool.morvsphere_adaptive_preview"));
    a.app.fire(a.cmd("tool.morvsphere_adaptive_preview"));
    EXPECT_EQ(f.skinPreview, 0);
    EXPECT_EQ(a.app.scene.activeTool()->mesh().name, "MorvSpheres");

    // The fields are written directly to set up a mixture of modes. A single press of Edit Sketch
    // then has to clear the preview and the topology mode and bring the hidden sketch back.
    f.skinPreview = 1;
    f.topoEdit = true;
    f.sketchShow = false;
    a.app.fire(a.cmd("tool.morvsphere_editsketch"));
    EXPECT_TRUE(f.sketchEdit);
    EXPECT_TRUE(a.lit("tool.morvsphere_editsketch"));
    EXPECT_EQ(f.skinPreview, 0);
    EXPECT_FALSE(f.topoEdit);
    EXPECT_TRUE(f.sketchShow);
    EXPECT_EQ(a.app.status().rfind("Morv Sketch: drag over the figure", 0), 0u);
    a.app.fire(a.cmd("tool.morvsphere_editsketch"));
    EXPECT_FALSE(f.sketchEdit);
    EXPECT_EQ(a.app.status(), "Morv Sketch is off: dragging works on the figure's own balls again");

    // A marker text: if it is still there after both presses, these two switches report nothing in
    // the status line.
    a.app.setStatus("kept");
    a.app.fire(a.cmd("tool.morvsphere_sketch_optimize"));
    EXPECT_TRUE(f.sketchOptimize);
    a.app.fire(a.cmd("tool.morvsphere_showsketch"));
    EXPECT_FALSE(f.sketchShow);
    EXPECT_EQ(a.app.status(), "kept");

    struct Set
    {
        const char* id;
        float value;
        float MorvSub::*field;
        float stored;
    };
    // Both sliders store hundredths, so 5 becomes 0.05 and 40 becomes 0.4. Values outside the
    // range are held to its ends: 1 counts as 5 and is stored as 0.05, 300 counts as 100 and is
    // stored as 1.
    for (const Set& s : {Set{"tool.morvsphere_sketch_min_dist", 5, &MorvSub::sketchMinDist, 0.05f},
                         Set{"tool.morvsphere_sketch_min_dist", 200, &MorvSub::sketchMinDist, 2},
                         Set{"tool.morvsphere_sketch_min_dist", 1, &MorvSub::sketchMinDist, 0.05f},
                         Set{"tool.morvsphere_softbind", 40, &MorvSub::sketchSoft, 0.4f},
                         Set{"tool.morvsphere_softbind", 300, &MorvSub::sketchSoft, 1}}) {
        a.cmd(s.id).set(s.value);
        EXPECT_FLOAT_EQ(f.*s.field, s.stored) << s.id << " " << s.value;
    }

    // With no sketch, binding is an error, while resetting a binding that does not exist just says
    // so in the status line.
    a.app.fire(a.cmd("tool.morvsphere_sketch_bind"));
    EXPECT_EQ(a.app.errorText, "Nothing is sketched yet.");
    a.app.fire(a.cmd("tool.morvsphere_reset_binding"));
    EXPECT_EQ(a.app.status(), "The sketch is not bound");
}

// The scene holds the start-up sphere at index 0 and the figure at index 1, so the first skin
// makes three subtools. Status texts count from 1, so index 2 is called subtool 3.
TEST(MorvSphereSkinCommands, MakeSkins)
{
    Commands a;
    a.app.fire(a.cmd("tool.morvsphere"));
    a.app.fire(a.cmd("tool.morvsphere_make_unified_skin"));
    ASSERT_EQ(a.app.scene.tools.size(), 3u);
    EXPECT_EQ(a.app.status().rfind("The Unified Skin is subtool 3 (", 0), 0u) << a.app.status();
    // Puts the figure in hand, which both figure() and the next command need.
    a.app.scene.active = 1;
    a.figure()->adaptivePolygons = 200;
    a.app.fire(a.cmd("tool.morvsphere_make_adaptive_skin"));
    ASSERT_EQ(a.app.scene.tools.size(), 4u);
    // The new skin goes in directly after its figure and not at the end of the list: it is at
    // index 2 although there are now four subtools.
    EXPECT_EQ(a.app.scene.tools[2]->name, "Adaptive Skin");
    EXPECT_EQ(a.app.status().rfind("The Adaptive Skin is subtool 3 (", 0), 0u) << a.app.status();
}

// Takes the posed mesh through being chosen, bound, let go and dropped, and checks the button's
// note and light along the way. The choice is kept in the scene's rigMesh.
TEST(MorvSphereSkinCommands, RigSelectBindDeleteAndTheNote)
{
    Commands a;
    a.app.fire(a.cmd("tool.morvsphere_figure"));
    Command& select = a.cmd("tool.morvsphere_select_mesh");
    // The note is a callable that may be unset, so it is checked before the first call. It is
    // asked again after each change, as its text follows the scene.
    ASSERT_TRUE(select.noteText);
    EXPECT_EQ(select.noteText(), "");
    EXPECT_FALSE(a.lit("tool.morvsphere_select_mesh"));

    // The sphere is the only subtool besides the figure, so hiding it leaves nothing to choose.
    // The refused press must also leave rigMesh null.
    a.app.scene.tools[0]->visible = false;
    a.app.fire(select);
    EXPECT_TRUE(a.app.openError);
    EXPECT_EQ(a.app.errorText, "There is no other subtool that shows to pose.");
    EXPECT_EQ(a.app.scene.rigMesh, nullptr);
    a.app.scene.tools[0]->visible = true;

    a.app.openError = false;
    a.app.fire(select);
    EXPECT_FALSE(a.app.openError);
    EXPECT_EQ(select.noteText(), "Sphere");
    EXPECT_TRUE(a.lit("tool.morvsphere_select_mesh"));
    EXPECT_EQ(a.app.status().rfind("The figure will pose subtool 1, \"Sphere\"", 0), 0u) << a.app.status();

    a.app.fire(a.cmd("tool.morvsphere_bind_mesh"));
    EXPECT_TRUE(a.lit("tool.morvsphere_bind_mesh"));
    a.app.fire(a.cmd("tool.morvsphere_bind_mesh"));  // the same button lets go
    EXPECT_FALSE(a.lit("tool.morvsphere_bind_mesh"));
    EXPECT_EQ(a.app.status(), "The mesh is unbound and stays in its pose");

    a.app.scene.active = 0;  // lit only with the posing figure in hand
    EXPECT_FALSE(a.lit("tool.morvsphere_select_mesh"));
    // Back to the figure before the delete, so that the light going out afterwards is due to the
    // delete and not to the wrong subtool being in hand.
    a.app.scene.active = 1;
    a.app.fire(a.cmd("tool.morvsphere_delete_mesh"));
    EXPECT_EQ(select.noteText(), "");
    EXPECT_FALSE(a.lit("tool.morvsphere_select_mesh"));
}

// Works through real presses and drags, and uses the lengths of the undo and redo stacks to tell
// which of them count as a change.
TEST(MorvSphereSketchDrag, DrawsErasesPansAndMisses)
{
    Commands a;
    a.app.scene.morvNew();
    SubTool& fig = *a.app.scene.activeFigure();
    // The ball reaches from z = 0.9 to 1.5, so it pokes out of the sphere of radius 1 and is the
    // first thing met at the middle of the view.
    fig.ballFigure.balls = {MorvBall{vec3(0, 0, 1.2f), 0.3f, -1}};  // in front of the sphere
    fig.ballFigure.sketchEdit = true;
    a.app.scene.morvRebuild(&fig);
    // Emptied after the setup, so that a length of 1 below means the stroke and nothing else.
    a.app.scene.undoStack.clear();
    a.app.brush.symX = 0;
    MorvSub& f = fig.ballFigure;

    // Over the ball, then on to the start-up sphere beside it.
    a.drag(viewdrive::line(a.pixel(vec3(0, 0, 1.5f)), a.pixel(vec3(0.8f, 0, 0.6f)), 12));
    ASSERT_GE(f.sketchBalls.size(), 2u);
    EXPECT_EQ(a.app.scene.undoStack.size(), 1u);
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "Morv Sketch: Stroke");
    EXPECT_EQ(a.app.status().rfind("A stroke of ", 0), 0u) << a.app.status();
    // The two extremes tell the surfaces apart. The sphere ends at z = 1, so a z above 1.4 must
    // come from the ball; the ball ends at x = 0.3, so an x above 0.5 must come from the sphere.
    float far = 0, front = 0;
    for (const MorvBall& b : f.sketchBalls) {
        far = std::max(far, b.center.x);
        front = std::max(front, b.center.z);
    }
    EXPECT_GT(front, 1.4f);  // landed on the figure's ball
    EXPECT_GT(far, 0.5f);    // and on the other subtool

    // A press beside everything: no step, the redo history kept, the view turns.
    ASSERT_TRUE(a.app.scene.undo());
    ASSERT_EQ(a.app.scene.redoStack.size(), 1u);
    a.press(vec2(5, 5));
    EXPECT_EQ(a.app.dragMode, 2);
    a.release(vec2(5, 5));
    EXPECT_TRUE(a.app.scene.undoStack.empty());
    EXPECT_EQ(a.app.scene.redoStack.size(), 1u);
    ASSERT_TRUE(a.app.scene.redo());

    // Alt over the stroke rubs out; Alt beside it pans.
    const size_t count = f.sketchBalls.size();
    // Copied by value, since the press below removes balls and the release still needs the
    // position.
    const vec3 first = f.sketchBalls[0].center;
    a.press(a.pixel(first), true);
    a.release(a.pixel(first));
    // Only fewer is asked for, not one fewer, as the rubber may reach several neighbouring balls
    // at once.
    EXPECT_LT(f.sketchBalls.size(), count);
    EXPECT_EQ(a.app.scene.undoStack.back()->label, "Morv Sketch: Erase");
    EXPECT_EQ(a.app.status(), "Sketched balls rubbed out");
    a.press(vec2(5, 5), true);
    EXPECT_EQ(a.app.dragMode, 3);
    a.release(vec2(5, 5));
}

// The sketch, preview and skin commands follow the turn in the script, so the checks also show
// that they leave the sphere's pose alone.
TEST(MorvSphereEndToEnd, FigurePosesTheSphereFromAScript)
{
    Commands a;
    // The undo and redo take the turn back and do it again with the mesh bound. The preview adds
    // no subtool and the skin adds one, hence three: sphere, figure and skin.
    const ScriptResult r = a.app.runScriptText(
        "morvsphere figure\n"
        "morvsphere rig select next\n"
        "morvsphere rig bind\n"
        "morvsphere turn 14 0 0 1 40\n"
        "undo\n"
        "redo\n"
        "morvsphere sketch stroke 0.05 0 1 0.5 0.2 1.2 0.5\n"
        "morvsphere sketch bind\n"
        "morvsphere preview unified\n"
        "morvsphere skin adaptive\n"
        "expect subtools = 3\n",
        "");
    EXPECT_EQ(r.errors, 0) << r.log;
    Scene& s = a.app.scene;
    ASSERT_EQ(s.rigBound, 1);
    ASSERT_EQ(s.indexOfTool(s.rigMesh), 0);
    // The posed points equal a re-pose from the balls as they are now.
    const std::vector<vec3> posed = s.rigMesh->mesh().positions;
    s.tools[0]->mesh().positions = s.rigRest;
    s.morvRigApply();
    ASSERT_EQ(posed.size(), s.rigRest.size());
    // Compared exactly, without a tolerance: the same balls and rest points must give the same
    // numbers, so a pose that had drifted through undo and redo would show.
    for (size_t i = 0; i < posed.size(); ++i) ASSERT_EQ(posed[i], s.rigMesh->mesh().positions[i]) << i;
    // Guards the comparison above, which would also hold if the figure had not moved the mesh at
    // all.
    bool moved = false;
    for (size_t i = 0; i < posed.size() && !moved; ++i) moved = length(posed[i] - s.rigRest[i]) > 1e-3f;
    EXPECT_TRUE(moved);  // the turn, redone, still shows
    EXPECT_EQ(s.tools[2]->name, "Adaptive Skin");
}
