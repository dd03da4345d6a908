// The scatter commands on an app without a window: their registration,
// Scatter On's two paths and its note, the index and whole-number sliders,
// Replace's turn through the shapes, and a script of scatter lines that the
// commands fired by id follow with the same display, then To Mesh and undo.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace
{

// A base of its own, because bases are built in the order they are listed and before any member.
// The folder therefore exists when ArrayApp's constructor receives its path, and it is destroyed
// only after ArrayApp. As a plain member of ScatterApp it would be built too late.
struct Folder
{
    testfiles::TempDir dir{"daskolin_scatterapp_"};
};

struct ScatterApp : Folder, arraytest::ArrayApp
{
    ScatterApp() : arraytest::ArrayApp(dir.dir.string()) {}
};

// What one command must look like once registered. The range, format and whole fields are compared
// for sliders only; button and toggle rows just carry filler values there.
struct Reg
{
    const char* id;
    char kind;  // 'b' button, 't' toggle, 's' slider
    const char* icon;
    float min, max;
    const char* format;
    // Says how the slider is registered. It does not promise that the setter rounds: the rotation
    // sliders are whole here, yet a value of 33.3 set through the command is kept.
    bool whole;
    const char* help;
};

const char kOffsetHelp[] = "Shifts the part across its polygon (1 = to the polygon's edge)";
const char kTipHelp[] = "Tips the part over, in degrees";

// The rows stand in registration order, because the Registration test walks this table and the
// command list side by side. A command added, removed or moved among the scatter commands needs
// the same change here.
const Reg kScatterCommands[] = {
    {"tool.scatter_on", 't', "vazedezar", 0, 1, "%.2f", false,
     "Shows or hides what is scattered on this subtool. The first time it sets a cone on every polygon that is not "
     "masked: pick another part with Scatter Replace"},
    {"tool.scatter_hide_others", 'b', "hide", 0, 1, "%.2f", false, "Only the selected part shows"},
    {"tool.scatter_previous", 'b', "list", 0, 1, "%.2f", false, "Selects the part before"},
    {"tool.scatter_next", 'b', "list", 0, 1, "%.2f", false, "Selects the next part"},
    {"tool.scatter_copy", 'b', "duplicate", 0, 1, "%.2f", false, "Copies the selected part's settings"},
    {"tool.scatter_paste", 'b', "duplicate", 0, 1, "%.2f", false, "Pastes the copied settings onto the selected part"},
    {"tool.scatter_edit_placement", 'b', "hide", 0, 1, "%.2f", false,
     "Hides the parts while you work on the polygons they stand on; click again and they follow the changed "
     "polygons"},
    {"tool.scatter_restore_colour", 'b', "showpaint", 0, 1, "%.2f", false, "The parts get their own colour back"},
    {"tool.scatter_mesh_colour", 'b', "showpaint", 0, 1, "%.2f", false,
     "Each part takes the colour of the polygon it stands on"},
    {"tool.scatter_delete_one", 'b', "delete", 0, 1, "%.2f", false, "Deletes the selected part from this subtool"},
    {"tool.scatter_delete_all", 'b', "delete", 0, 1, "%.2f", false, "Deletes everything scattered on this subtool"},
    {"tool.scatter_index", 's', "list", 1, 16, "%.0f", true, "Which scattered part the controls below change"},
    {"tool.scatter_proportional", 't', "scale", 0, 1, "%.2f", false,
     "Every part the same size, whatever the size of the polygon it stands on"},
    {"tool.scatter_fit", 't', "scale", 0, 1, "%.2f", false, "Each part as large as fits its polygon, not distorted"},
    {"tool.scatter_fill", 't', "scale", 0, 1, "%.2f", false, "Each part stretched to fill its polygon"},
    {"tool.scatter_constant", 't', "scale", 0, 1, "%.2f", false,
     "The parts are all the same height, whatever the size of their polygons"},
    {"tool.scatter_size", 's', "slider", 0.05f, 5, "%.2f", false,
     "How large the parts are (1 = as the size mode says)"},
    {"tool.scatter_width", 's', "slider", 0.05f, 5, "%.2f", false, "The parts' width, 1 = as made"},
    {"tool.scatter_length", 's', "slider", 0.05f, 5, "%.2f", false, "The parts' length, 1 = as made"},
    {"tool.scatter_height", 's', "slider", 0.05f, 5, "%.2f", false, "The parts' height, 1 = as made"},
    {"tool.scatter_variation", 's', "slider", 0, 1, "%.2f", false,
     "How much each part's size and turn differ from the next, at random"},
    {"tool.scatter_random_distribution", 's', "slider", 0, 400, "%.0f", false,
     "Above 0 the parts are strewn at random: about this number divided by 25 to a polygon"},
    {"tool.scatter_xoffset", 's', "move", -3, 3, "%.2f", false, kOffsetHelp},
    {"tool.scatter_xrotation", 's', "rotate", -180, 180, "%.0f", true, kTipHelp},
    {"tool.scatter_yoffset", 's', "move", -3, 3, "%.2f", false, kOffsetHelp},
    {"tool.scatter_yrotation", 's', "rotate", -180, 180, "%.0f", true, kTipHelp},
    {"tool.scatter_z_offset", 's', "move", -3, 3, "%.2f", false,
     "How the part sits on the surface: 1 stands on it, 0 is sunk in by its height, above 1 floats"},
    {"tool.scatter_z_rotation", 's', "rotate", -180, 180, "%.0f", true,
     "Turns the part round where it stands, in degrees"},
    {"tool.scatter_flip_h", 't', "symmetry", 0, 1, "%.2f", false, "Mirrors the parts side to side"},
    {"tool.scatter_flip_v", 't', "symmetry", 0, 1, "%.2f", false, "Mirrors the parts front to back"},
    {"tool.scatter_h_tile", 's', "slider", 1, 16, "%.0f", true, "How many parts side by side on each polygon"},
    {"tool.scatter_v_tile", 's', "slider", 1, 16, "%.0f", true, "How many rows of parts on each polygon"},
    {"tool.scatter_pattern", 's', "slider", 0, 3, "%.0f", true,
     "How the tiles are laid on a polygon: 0 a grid, 1 rows shifted like bricks, 2 every other one, 3 round the "
     "border only"},
    {"tool.scatter_random_seed", 's', "slider", 1, 999, "%.0f", true,
     "Another number gives another random layout and variation"},
    {"tool.scatter_align_to_normal", 't', "rotate", 0, 1, "%.2f", false,
     "Parts stand along the smooth surface direction; they face along the polygon's first edge"},
    {"tool.scatter_align_to_short_edge", 't', "rotate", 0, 1, "%.2f", false,
     "Parts face along the shortest edge of their polygon"},
    {"tool.scatter_align_to_long_edge", 't', "rotate", 0, 1, "%.2f", false,
     "Parts face along the longest edge of their polygon"},
    {"tool.scatter_align_to_near_edge", 't', "rotate", 0, 1, "%.2f", false,
     "Parts face along the edge after the longest one"},
    {"tool.scatter_align_to_point_order", 't', "rotate", 0, 1, "%.2f", false,
     "Parts face along the polygon's first edge"},
    {"tool.scatter_align_to_random_edge", 't', "rotate", 0, 1, "%.2f", false,
     "Each part faces along an edge picked at random"},
    {"tool.scatter_no_alignment", 't', "rotate", 0, 1, "%.2f", false,
     "Parts stand straight up from the flat of their polygon, facing along its first edge"},
    {"tool.scatter_one_to_mesh", 'b', "morvmesh", 0, 1, "%.2f", false,
     "Turns the selected part's copies into real polygons of this subtool (one undo step)"},
    {"tool.scatter_all_to_mesh", 'b', "morvmesh", 0, 1, "%.2f", false,
     "Turns everything scattered on this subtool into real polygons (one undo step)"},
    {"tool.scatter_replace", 'b', "duplicate", 0, 1, "%.2f", false,
     "Swaps the selected part for the next shape in turn (cone, sphere, cube, cylinder, torus, gear, arrow), "
     "keeping its settings. A script can also scatter a copy of another subtool"},
};

}  // namespace

// Finds the first scatter command, then compares the run of commands from there with the table row
// by row. It also pins the neighbours: a dynamics command comes just before the block and
// tool.array just after it.
TEST(ScatterCommands, Registration)
{
    App b;
    // A section name set beforehand must not leak into the scatter commands, which are all
    // expected to have an empty one.
    b.section = "Left over";
    b.buildGroup4C();
    size_t at = 0;
    while (at < b.commands.size() && b.commands[at].id != "tool.scatter_on") ++at;
    // If the id is not found, at equals the number of commands, and this ends the test before the
    // rows are indexed.
    ASSERT_LE(at + std::size(kScatterCommands), b.commands.size());
    EXPECT_EQ(b.commands[at - 1].id.rfind("dynamics.", 0), 0u);
    EXPECT_EQ(b.commands[at + std::size(kScatterCommands)].id, "tool.array");
    for (size_t i = 0; i < std::size(kScatterCommands); ++i) {
        const Reg& r = kScatterCommands[i];
        const Command& c = b.commands[at + i];
        // Stops at the first id that differs, since after one missing or extra command each later
        // row would be compared with the wrong command.
        ASSERT_EQ(c.id, r.id) << i;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.help, r.help) << r.id;
        EXPECT_EQ(c.kind, r.kind == 's' ? kSlider : kButton) << r.id;
        // There is no separate kind for a toggle: it is a button that has a checked callback, and
        // a plain button has none.
        EXPECT_EQ(bool(c.checked), r.kind == 't') << r.id;
        EXPECT_EQ(c.section, "") << r.id;
        EXPECT_EQ(c.keyText, "") << r.id;
        EXPECT_EQ(c.chord, 0) << r.id;
        EXPECT_FALSE(c.keepOpen) << r.id;
        if (r.kind != 's') continue;
        EXPECT_EQ(c.min, r.min) << r.id;
        EXPECT_EQ(c.max, r.max) << r.id;
        EXPECT_EQ(c.format, r.format) << r.id;
        EXPECT_EQ(c.whole, r.whole) << r.id;
        EXPECT_FALSE(c.logScale) << r.id;
    }
}

// Follows one button through its states: no parts, parts showing, parts hidden, too much to show,
// and no active subtool. The light, the note and the status line must agree with the scene at each
// point.
TEST(ScatterCommands, ScatterOnPathsAndNote)
{
    ScatterApp s;
    SubTool& t = s.tool();
    // With one cone to a polygon, the same number serves below as the polygon count and as the
    // part count.
    const size_t F = t.mesh().faces.size();
    EXPECT_FALSE(s.lit("tool.scatter_on"));
    EXPECT_EQ(s.cmd("tool.scatter_on").noteText(), "");

    // No parts: a cone on every polygon, the add's line as the status.
    s.fire("tool.scatter_on");
    // Asserted rather than expected, because the next line reads the first item.
    ASSERT_EQ(t.scatterItems.size(), 1u);
    EXPECT_EQ(t.scatterItems[0].name, "cone");
    EXPECT_EQ(s.app.status(), "Scatter 1: cone on " + std::to_string(F) + " polygon(s), " + std::to_string(F) +
                                  " parts showing");
    EXPECT_TRUE(s.lit("tool.scatter_on"));
    EXPECT_EQ(s.cmd("tool.scatter_on").noteText(),
              std::to_string(F) + " parts, " + std::to_string(t.scatterMesh.faces.size()) + " polygons");

    // With parts: the switch flips.
    s.fire("tool.scatter_on");
    EXPECT_EQ(t.scatterShown, 0);
    EXPECT_EQ(s.app.status(), "The scattered parts are hidden");
    EXPECT_FALSE(s.lit("tool.scatter_on"));
    EXPECT_EQ(s.cmd("tool.scatter_on").noteText(), "");
    s.fire("tool.scatter_on");
    EXPECT_EQ(s.app.status(), "The scattered parts show");
    // Hiding and showing flips a switch only; pressing again with a part present must not add a
    // second cone.
    EXPECT_EQ(t.scatterItems.size(), 1u);

    // 16 by 16 tiles put 256 parts on each polygon, and the part itself becomes a sphere, so the
    // total goes over what may be displayed.
    t.scatterItems[0].tileH = t.scatterItems[0].tileV = 16;
    s.app.scene.scatterItem()->part = prim::sphere(1, 20);
    // The fields above were written directly and not through a command, so the change has to be
    // announced before scatterSync builds the display that the note reports on.
    s.app.scene.scatterChanged();
    t.scatterSync();
    EXPECT_EQ(s.cmd("tool.scatter_on").noteText(), "Too many polygons to show");

    // An error line opens the error box.
    s.fire("tool.scatter_paste");
    EXPECT_TRUE(s.app.openError);
    EXPECT_EQ(s.app.errorText, "No settings have been copied.");

    // Without an active subtool nothing happens.
    s.app.scene.active = -1;
    s.app.openError = false;
    // With no subtool the getters still answer: the index slider gives 1, its lowest value, while
    // the size slider gives 0, which is below its own minimum of 0.05.
    EXPECT_EQ(s.get("tool.scatter_index"), 1.0f);
    s.fire("tool.scatter_on");
    EXPECT_FALSE(s.lit("tool.scatter_on"));
    EXPECT_EQ(s.cmd("tool.scatter_on").noteText(), "");
    EXPECT_EQ(s.get("tool.scatter_size"), 0.0f);
}

TEST(ScatterCommands, IndexClampsAndSlidersRound)
{
    ScatterApp s;
    SubTool& t = s.tool();
    s.set("tool.scatter_index", 3);  // no parts: nothing changes
    EXPECT_EQ(t.scatterItem, 0);
    // Three parts, so the index slider has 1 to 3 to choose from and the stored selection runs
    // from 0 to 2.
    for (const char* name : {"cone", "cube", "torus"}) s.app.scene.scatterAdd(name, -1, false);
    struct Case
    {
        float v;
        int selected;
    };
    // The slider counts from 1 and the selection from 0. 2.4 rounds to 2 and selects item 1, 2.5
    // rounds to 3 and selects item 2, and -4 and 99 are held to the first and last part.
    for (const Case& c : {Case{-4, 0}, Case{0, 0}, Case{2.4f, 1}, Case{2.5f, 2}, Case{99, 2}}) {
        s.set("tool.scatter_index", c.v);
        EXPECT_EQ(t.scatterItem, c.selected) << c.v;
        EXPECT_EQ(s.get("tool.scatter_index"), float(c.selected + 1)) << c.v;
    }

    // Whole-number settings round (2.5 to 3); the others keep the value.
    s.set("tool.scatter_h_tile", 2.5f);
    s.set("tool.scatter_v_tile", 3.4f);
    s.set("tool.scatter_pattern", 1.6f);
    s.set("tool.scatter_random_seed", 41.5f);
    s.set("tool.scatter_size", 1.234f);
    // This slider shows no decimals but is not registered as whole, so 12.5 must survive.
    s.set("tool.scatter_random_distribution", 12.5f);
    s.set("tool.scatter_z_rotation", 33.3f);
    // The last index case, 99, left the third part selected, so the settings above landed on item
    // 2.
    const ScatterItem& it = t.scatterItems[2];
    EXPECT_EQ(it.tileH, 3);
    EXPECT_EQ(it.tileV, 3);
    EXPECT_EQ(it.pattern, 2);
    EXPECT_EQ(it.seed, 42);
    EXPECT_EQ(it.size, 1.234f);
    EXPECT_EQ(it.random, 12.5f);
    EXPECT_EQ(it.rotation.z, 33.3f);
    EXPECT_EQ(t.scatterBuiltCount, 0);  // marked for a rebuild

    // Toggles that pick one value light alone.
    s.fire("tool.scatter_fill");
    s.fire("tool.scatter_align_to_long_edge");
    // The size modes share one number, and so do the alignments, which is why choosing one puts
    // out the others. Fill and the long edge both happen to be 2 in their own lists.
    EXPECT_EQ(it.mode, 2);
    EXPECT_EQ(it.align, 2);
    EXPECT_TRUE(s.lit("tool.scatter_fill"));
    EXPECT_FALSE(s.lit("tool.scatter_fit"));
    EXPECT_TRUE(s.lit("tool.scatter_align_to_long_edge"));
    EXPECT_FALSE(s.lit("tool.scatter_align_to_normal"));
    // The flips are separate from those choices: each has its own flag, so this one lights without
    // touching mode or align.
    s.fire("tool.scatter_flip_v");
    EXPECT_TRUE(it.flipV);
    EXPECT_TRUE(s.lit("tool.scatter_flip_v"));
}

// The turn is a counter kept by the app, not read from the part being replaced. The refused press
// uses up the sphere, so although the part is a cone, the first replacement that works is a cube.
TEST(ScatterCommands, ReplaceTurnsThroughTheShapes)
{
    ScatterApp s;
    s.fire("tool.scatter_replace");  // nothing to replace: refused, the turn still taken
    EXPECT_EQ(s.app.errorText, "There is no scattered part to replace.");
    s.fire("tool.scatter_on");
    const char* const turn[] = {"cube", "cylinder", "torus", "gear", "arrow", "cone", "sphere", "cube"};
    for (const char* name : turn) {
        // The refused press left the error box open. Without this reset the old error text would
        // be read in place of the new status.
        s.app.openError = false;
        s.fire("tool.scatter_replace");
        // Takes whichever message the press produced; either way it must name the shape whose turn
        // it was.
        const std::string said = s.app.openError ? s.app.errorText : s.app.status();
        EXPECT_NE(said.find(std::string(name)), std::string::npos) << name << ": " << said;
    }
    EXPECT_EQ(s.tool().scatterItems.size(), 1u);
    EXPECT_EQ(s.tool().scatterItems[0].name, "cube");
    // Nine presses were made, counting the refused one. The counter wraps after seven shapes, so
    // it ends at 9 - 7 = 2.
    EXPECT_EQ(s.app.scatterReplaceTurn, 2);
}

// Takes two apps through the same steps, one by script lines and one by command ids, and compares
// them after each step, so a difference is reported at the line that caused it. The collected
// lines then run as one script on a third app, where undo is checked as well.
TEST(ScatterEndToEnd, ScriptLinesAndCommandIdsAgree)
{
    struct Step
    {
        const char* line;
        // May be empty, for a line that has no command to match it; the second app is then left as
        // it is.
        std::function<void(ScatterApp&)> byId;
    };
    const std::vector<Step> steps = {
        {"scatter add cone", [](ScatterApp& s) { s.fire("tool.scatter_on"); }},
        {"scatter tile 2 2",
         [](ScatterApp& s) {
             // One script line sets both tile counts, while the palette has a slider for each, so
             // two calls are needed here.
             s.set("tool.scatter_h_tile", 2);
             s.set("tool.scatter_v_tile", 2);
         }},
        {"scatter pattern 1", [](ScatterApp& s) { s.set("tool.scatter_pattern", 1); }},
        {"scatter random 30", [](ScatterApp& s) { s.set("tool.scatter_random_distribution", 30); }},
        {"scatter seed 7", [](ScatterApp& s) { s.set("tool.scatter_random_seed", 7); }},
        // The palette adds only the first part; a second comes from a script.
        {"scatter add sphere", [](ScatterApp& s) { s.app.scene.scatterAdd("sphere", -1, false); }},
        {"scatter select prev", [](ScatterApp& s) { s.fire("tool.scatter_previous"); }},
        {"scatter info", nullptr},
        {"scatter to_mesh one", [](ScatterApp& s) { s.fire("tool.scatter_one_to_mesh"); }},
    };
    ScatterApp script, ids;
    script.app.runMode = true;
    const size_t F = script.tool().mesh().faces.size();
    std::string text;
    for (const Step& step : steps) {
        const ScriptResult r = script.app.runScriptText(step.line, script.dir.dir.string());
        EXPECT_EQ(r.errors, 0) << step.line << "\n" << r.log;
        // Each line runs as a script of its own, so its reply is numbered 1 at every step.
        EXPECT_EQ(r.log.rfind("1 ok: ", 0), 0u) << r.log;
        if (step.byId) step.byId(ids);
        EXPECT_FALSE(ids.app.openError) << step.line << ": " << ids.app.errorText;
        SubTool &a = script.tool(), &b = ids.tool();
        // Both displays are brought up to date first; otherwise the comparison could read a mesh
        // built before this step's settings.
        a.scatterSync();
        b.scatterSync();
        EXPECT_EQ(a.scatterItems.size(), b.scatterItems.size()) << step.line;
        EXPECT_EQ(a.scatterItem, b.scatterItem) << step.line;
        // Compared exactly, without a tolerance. The random layout must therefore come out the
        // same on both sides, which ties it to the settings and the seed.
        EXPECT_EQ(a.scatterMesh.positions, b.scatterMesh.positions) << step.line;
        EXPECT_EQ(a.mesh().positions, b.mesh().positions) << step.line;
        text += std::string(step.line) + "\n";
    }
    // The cone, strewn, became polygons; the sphere is left standing on the
    // old polygons.
    EXPECT_GT(script.tool().mesh().faces.size(), F);
    // The script stepped back to the cone before To Mesh, so only the cone was converted and taken
    // off the list.
    ASSERT_EQ(script.tool().scatterItems.size(), 1u);
    EXPECT_EQ(script.tool().scatterItems[0].name, "sphere");

    // The whole script in one run, then undo back to the two parts.
    text += "expect polygons > " + std::to_string(F) + "\nundo\nexpect polygons = " + std::to_string(F) + "\n";
    ScatterApp whole;
    whole.app.runMode = true;
    const ScriptResult r = whole.app.runScriptText(text, whole.dir.dir.string());
    EXPECT_EQ(r.errors, 0) << r.log;
    // Nine steps plus the three lines added above, so 12 commands are counted; the expect and undo
    // lines count too.
    EXPECT_EQ(r.commands, int(steps.size()) + 3) << r.log;
    // This is the reply to the info line, which runs before To Mesh while the cone and the sphere
    // are both still there.
    EXPECT_NE(r.log.find("ok: scatter on, 2 part kind(s), "), std::string::npos) << r.log;
    // Undo must bring back the converted part as well as the old polygons, so the list holds two
    // parts again.
    EXPECT_EQ(whole.tool().scatterItems.size(), 2u);
    // The same holds for the app driven by ids: a single undo takes back the whole conversion, the
    // polygons and the part together.
    ids.fire("edit.undo");
    EXPECT_EQ(ids.tool().mesh().faces.size(), F);
    EXPECT_EQ(ids.tool().scatterItems.size(), 2u);
}
