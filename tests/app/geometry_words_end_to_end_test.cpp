// The geometry and subtool words end to end through the script runner of
// an app without a window, with menu lines clicking the geometry commands,
// checked and undone by the script; and the position slider against the
// word.
#include <string>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "tests/app/geometry_tools_app.h"

using geotools::built;
using geotools::ToolsApp;

namespace
{
// The expect lines inside a script reach the test only through r.errors, so one count stands for
// the whole script and the log tells which line failed.
void runOk(App& app, const std::string& text, const std::string& dir)
{
    const ScriptResult r = app.runScriptText(text, dir);
    EXPECT_EQ(r.errors, 0) << r.log;
}
}  // namespace

TEST(GeometryWordsEndToEnd, ScriptRunsTheWordsAndTheMenus)
{
    ToolsApp t;
    t.app.runMode = true;
    t.app.fillHooks();
    const std::string dir = t.dir.dir.string();
    // The undo counts follow from the steps kept: append makes 1, the boolean 2, its undo goes
    // back to 1, the second boolean makes 2 again, the check adds none and the position makes 3.
    // An added or removed line before them shifts these numbers.
    runOk(t.app,
          "subtool append cube\n"
          "expect subtools = 2\n"
          "select 1\n"
          "geometry boolean add cells\n"
          "expect subtools = 1\n"
          "undo\n"
          "expect subtools = 2\n"
          "geometry boolean add cells\n"
          "expect subtools = 1\n"
          "geometry check\n"
          "geometry position 1 0 0\n"
          "expect undo = 3\n"
          "undo\n"
          "expect undo = 2\n"
          "geometry position 1 0 0\n"
          "subtool remesh_all 64\n"
          "expect subtools = 2\n"
          "select 2\n"
          "mask_sphere 0 1 0 0.5\n"
          "subtool extract 0.02\n"
          "expect subtools = 3\n"
          "subtool accept\n"
          "expect subtools = 3\n"
          "menu Tool \"Fix Mesh\"\n"
          "expect status \"There is nothing to mend\"\n"
          "menu Tool \"Delete Loops\"\n"
          "expect status \"loop\"\n"
          "undo\n"
          "expect subtools = 3\n",
          dir);
}

// Two separate apps start from the same state, so a difference between the meshes can come only
// from the route taken.
TEST(GeometryWordsEndToEnd, PositionSliderMatchesTheWord)
{
    ToolsApp bySlider, byWord;
    bySlider.set("geometry.x_position", 1);
    bySlider.app.boxTick();
    runOk(byWord.app, "geometry position 1 0 0\nexpect undo = 1\n", byWord.dir.dir.string());
    const Mesh& a = bySlider.app.scene.activeTool()->mesh();
    const Mesh& b = byWord.app.scene.activeTool()->mesh();
    // Fatal on a mismatch, because the loop indexes b by the size of a.
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (size_t i = 0; i < a.positions.size(); ++i) {
        EXPECT_NEAR(a.positions[i].x, b.positions[i].x, 1e-5f);
        EXPECT_NEAR(a.positions[i].y, b.positions[i].y, 1e-5f);
    }
    // The word's script already expects undo = 1, so equal sizes mean the slider also left exactly
    // one step.
    EXPECT_EQ(bySlider.app.scene.undoStack.size(), byWord.app.scene.undoStack.size());
    EXPECT_EQ(bySlider.app.scene.undoStack.back()->label, "Position and Size");
}
