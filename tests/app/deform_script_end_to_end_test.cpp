// The deform and quick_mesh words and the Initialize commands end to end: a
// script through the runner deforms, repeats, mirrors, makes a quick mesh,
// clicks Gear3D and QSphere in the menus, checks each and steps back; the
// Twist slider let go gives the word's points.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "core/prim.h"

namespace
{
// Drives the deform words, quick mesh and menu commands on an App that starts as one 864-polygon
// sphere with no undo steps. The first test sends a single script through runScriptText, so every
// line depends on the state left by the lines before it. The second test starts two equal Apps,
// twists one by the script word and the other by its slider, and compares the resulting points.
struct Headless
{
    App app;
    Headless()
    {
        app.runMode = true;
        app.fillHooks();
        app.buildCommands();
        app.scene.reset(prim::sphere(1.0f, 12));
        // Emptied after the reset, so the undo counts in the script start from 0 whatever the
        // reset recorded.
        app.scene.undoStack.clear();
    }
    const Mesh& mesh() { return app.scene.activeTool()->mesh(); }
};
}  // namespace

TEST(DeformScriptEndToEnd, WordsAndMenusThenUndo)
{
    // Six sides of 12 x 12 polygons make 864, the count the script expects once quick_mesh is
    // undone.
    const std::string sphere = std::to_string(6 * 12 * 12);
    // The undo count runs 1, 2, 1, 2, 3 up to quick_mesh, then 4 with the gear and 5 with the
    // QSphere. The three undos at the end leave two steps, the twist and the mirror, which keep
    // the polygon count.
    const std::string script = "deform twist 40 y\n"
                               "expect undo = 1\n"
                               "deform repeat\n"
                               "expect undo = 2\n"
                               "undo\n"
                               "expect undo = 1\n"
                               "deform mirror x\n"
                               "expect undo = 2\n"
                               "quick_mesh cylz 16 4 4\n"
                               "expect polygons = 288\n"
                               "expect subtools = 1\n"
                               "expect undo = 3\n"
                               "menu Tool Gear3D\n"
                               "expect status \"Added a gear as a new subtool (256 polygons)\"\n"
                               "expect subtools = 2\n"
                               "expect polygons = 256\n"
                               "menu Tool QSphere\n"
                               "expect status \"The subtool is now a QSphere of 384 polygons (undo brings the old one "
                               "back)\"\n"
                               "expect polygons = 384\n"
                               "expect undo = 5\n"
                               "undo\n"
                               "expect polygons = 256\n"
                               "undo\n"
                               "expect subtools = 1\n"
                               "expect polygons = 288\n"
                               "undo\n"
                               "expect polygons = " +
                               sphere + "\n";
    Headless h;
    const ScriptResult r = h.app.runScriptText(script, "");
    EXPECT_EQ(r.errors, 0) << r.log;
    // Expect lines count as commands too, so adding or removing any script line changes this
    // number.
    EXPECT_EQ(r.commands, 27) << r.log;
    EXPECT_EQ(h.mesh().faces.size(), size_t(6 * 12 * 12));
    EXPECT_EQ(h.app.scene.tools.size(), 1u);
}

TEST(DeformScriptEndToEnd, TwistSliderLetGoGivesTheWordsPoints)
{
    Headless word, slider;
    const ScriptResult r = word.app.runScriptText("deform twist 40 y\n", "");
    ASSERT_EQ(r.errors, 0) << r.log;
    Command* twist = slider.app.item("tool.twist");
    ASSERT_NE(twist, nullptr);
    // Sets the value only; the status and the undo step are checked after deformTick.
    twist->set(40);
    slider.app.deformTick();  // no interface frame: the button is up
    EXPECT_EQ(slider.app.scene.status, "Twist 40 done (one undo step). Masked points stay");
    // Compared without a tolerance, so both ways must do the same arithmetic about the same axis.
    EXPECT_EQ(slider.mesh().positions, word.mesh().positions);
    // Without this the test would also pass if neither way moved a point.
    EXPECT_NE(slider.mesh().positions, prim::sphere(1.0f, 12).positions);
    ASSERT_EQ(slider.app.scene.undoStack.size(), 1u);
    EXPECT_EQ(slider.app.scene.undoStack.back()->label, "Twist");
}
