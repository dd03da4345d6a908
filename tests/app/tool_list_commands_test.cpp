// The crease, bevel, Quick Grid, polygroup and subtool-list commands on an
// app without a window: their registrations, their sentences for both
// results, the settings their sliders keep and the undo steps they cause.
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/prim.h"
#include "tests/app/app_fixture.h"
#include "tests/scene/loop_fixtures.h"
#include "tests/test_meshes.h"

namespace
{
// Each test builds its own instance, or one per table row, and so starts from a fresh app with its
// commands registered, one cube in the scene and an empty undo stack. Commands are then driven by
// id, and a check reads back the status sentence, the setting or scene state, and the number of
// undo steps.
struct Tools : apptest::Windowless
{
    Tools()
    {
        app.buildCommands();
        // Several commands choose between two behaviours by this field, so it starts released; a
        // test that wants the Shift variant sets it before firing.
        app.heldShift = 0;
        app.scene.reset(testmesh::cube());
        // Emptied after the reset, so steps() counts from zero whatever the reset itself put on
        // the stack.
        app.scene.undoStack.clear();
    }
    // Fires the command and answers the status sentence it wrote.
    std::string fire(const std::string& id)
    {
        // A marker text: if the command writes no sentence, "(none)" comes back, and that is how a
        // test can tell silence from a stale message.
        app.setStatus("(none)");
        // The qualified name is needed because this method hides the one in the base; without it
        // the call would recurse without end.
        Windowless::fire(id);
        return app.status();
    }
    // Dereferences without a check, so a subtool must be active. Tests that set scene.active to -1
    // reach the subtool through scene.tools or a reference taken earlier.
    SubTool& tool() { return *app.scene.activeTool(); }
    size_t steps() const { return app.scene.undoStack.size(); }
};

// The expected values for one command. Buttons carry 0, 1, false in min, max and whole as filler,
// because those three are compared for sliders only.
struct Registration
{
    const char* id;
    const char* category;
    int kind;
    // True when the command has a checked callback, that is, when it can be shown as lit.
    bool toggle;
    const char* icon;
    bool keepOpen;
    float min, max;
    bool whole;
    const char* help;
};
}  // namespace

TEST(ToolListCommands, RegistrationsInOrder)
{
    // The order of the rows is part of what is tested. They form three runs: 35 polygroup and
    // subtool rows, 12 crease and bevel rows starting at geometry.crease, and 5 rows starting at
    // geometry.quick_grid. A new command has to be entered at the same place in its run as in its
    // builder.
    const Registration rows[] = {
        {"polygroups.merge_similar_groups", "Polygroups", kButton, false, "merge", true, 0, 1, false,
         "Polygroups that have the same number of polygons become one group"},
        {"polygroups.merge_stray_groups", "Polygroups", kButton, false, "merge", true, 0, 1, false,
         "Groups much smaller than the rest join the group next to them"},
        {"polygroups.group_coverage", "Polygroups", kSlider, false, "groupvisible", false, 2, 100, false,
         "Group Visible: at 100 what shows becomes one group; lower makes several groups (at 25, four)"},
        {"polygroups.group_cluster", "Polygroups", kSlider, false, "groupvisible", false, 0, 100, false,
         "Group Visible with several groups: at 100 each group is one patch; lower scatters them"},
        {"polygroups.group_front", "Polygroups", kButton, false, "eye", true, 0, 1, false,
         "The polygons that face you in this view become a new polygroup"},
        {"polygroups.front_additive", "Polygroups", kButton, true, "add", true, 0, 1, false,
         "Group Front adds to the group it made last time, from another view"},
        {"polygroups.front_angle", "Polygroups", kSlider, false, "focal", false, 1, 90, false,
         "Group Front: how far a polygon may be turned away from you and still count, in degrees"},
        {"polygroups.group_masked_clear_mask", "Polygroups", kButton, false, "groupmasked", true, 0, 1, false,
         "The masked part becomes a new polygroup and the mask is cleared in one go"},
        {"polygroups.groups_from_morvpaint", "Polygroups", kButton, false, "showpaint", true, 0, 1, false,
         "Makes a polygroup for each painted color"},
        {"polygroups.paint_tolerance", "Polygroups", kSlider, false, "showpaint", false, 0, 100, false,
         "Groups From MorvPaint: higher tells nearby colors apart and makes more groups"},
        {"polygroups.groups_from_masking", "Polygroups", kButton, false, "showmask", true, 0, 1, false,
         "Makes a polygroup for each strength of mask: masked, not masked, and steps between"},
        {"polygroups.mask_tolerance", "Polygroups", kSlider, false, "showmask", false, 0, 100, false,
         "Groups From Masking: higher makes more steps between masked and not masked"},
        {"subtool.visibility_set_1", "Subtool", kButton, true, "eye", true, 0, 1, false,
         "Click: show the subtools this set remembers. Shift+click: remember which subtools show now"},
        {"subtool.visibility_set_2", "Subtool", kButton, true, "eye", true, 0, 1, false,
         "Click: show the subtools this set remembers. Shift+click: remember which subtools show now"},
        {"subtool.visibility_set_3", "Subtool", kButton, true, "eye", true, 0, 1, false,
         "Click: show the subtools this set remembers. Shift+click: remember which subtools show now"},
        {"subtool.visibility_set_4", "Subtool", kButton, true, "eye", true, 0, 1, false,
         "Click: show the subtools this set remembers. Shift+click: remember which subtools show now"},
        {"subtool.subtool_list_icons", "Subtool", kButton, true, "list", true, 0, 1, false,
         "Taller rows in the subtool list, easier to hit with a pen"},
        {"subtool.list_all", "Subtool", kButton, true, "list", true, 0, 1, false,
         "The subtool list shows every subtool at once, however many there are. Off: twelve rows and a scroll bar"},
        {"subtool.rename", "Subtool", kButton, false, "generic", false, 0, 1, false,
         "Gives the subtool in hand another name"},
        {"subtool.auto_reorder", "Subtool", kButton, false, "down", true, 0, 1, false,
         "Puts the subtools in order of size: most polygons first"},
        {"subtool.all_low", "Subtool", kButton, false, "lower", true, 0, 1, false,
         "Every subtool goes to its lowest subdivision level"},
        {"subtool.all_high", "Subtool", kButton, false, "higher", true, 0, 1, false,
         "Every subtool goes to its highest subdivision level"},
        {"subtool.append_shape", "Subtool", kSlider, false, "sphere", false, 0, 12, true,
         "Which shape Append and Insert add: 0 sphere, 1 cube, 2 cylinder, 3 cone, 4 ring, 5 plane, 6 circle, 7 arrow, 8 spiral, 9 helix, 10 gear, 11 terrain, 12 sweep profile"},
        {"subtool.append", "Subtool", kButton, false, "add", true, 0, 1, false,
         "Adds the shape chosen with Append Shape as a new subtool at the end of the list"},
        {"subtool.insert", "Subtool", kButton, false, "add", true, 0, 1, false,
         "Adds the shape chosen with Append Shape as a new subtool right below the one in hand"},
        {"subtool.delete_other", "Subtool", kButton, false, "delete", false, 0, 1, false,
         "Deletes every subtool but the one in hand (undo brings them back)"},
        {"subtool.delete_all", "Subtool", kButton, false, "delete", false, 0, 1, false,
         "Deletes every subtool and leaves a plain sphere (undo brings them back)"},
        {"subtool.split_hidden", "Subtool", kButton, false, "split", true, 0, 1, false,
         "What is hidden and what shows become two subtools"},
        {"subtool.split_to_similar_parts", "Subtool", kButton, false, "split", true, 0, 1, false,
         "Loose pieces become subtools; pieces with the same number of points go into the same one"},
        {"subtool.split_to_parts", "Subtool", kButton, false, "split", true, 0, 1, false,
         "Every loose piece of the subtool becomes a subtool of its own"},
        {"subtool.split_unmasked_points", "Subtool", kButton, false, "split", true, 0, 1, false,
         "The part that is not masked becomes a subtool of its own"},
        {"subtool.split_masked_points", "Subtool", kButton, false, "split", true, 0, 1, false,
         "The masked part becomes a subtool of its own"},
        {"subtool.merge_similar", "Subtool", kButton, false, "merge", true, 0, 1, false,
         "Subtools with the same number of polygons (copies of one another) become one subtool"},
        {"subtool.merge_visible", "Subtool", kButton, false, "merge", true, 0, 1, false,
         "Makes one new subtool of all the visible ones. The ones it came from stay"},
        {"subtool.merge_weld", "Subtool", kButton, true, "merge", true, 0, 1, false,
         "Merge Visible joins points that lie in the same place, so parts that touch edge to edge become one surface"},
        {"geometry.crease", "Geometry", kButton, false, "crease", true, 0, 1, false,
         "Tags the edges along the border of what shows, so Divide keeps them sharp. A tag on one side of an edge makes it half sharp. Shift+click tags every edge of the shown polygons"},
        {"geometry.crease_all", "Geometry", kButton, false, "crease", true, 0, 1, false,
         "Creases every edge where the surface turns by Crease Tolerance or more"},
        {"geometry.crease_tolerance", "Geometry", kSlider, false, "focal", false, 0, 180, false,
         "Crease All: how many degrees the surface must turn at an edge for it to be creased"},
        {"geometry.crease_level", "Geometry", kSlider, false, "divide", false, 1, 15, true,
         "For how many divides creases stay sharp: above that, the levels round the creased edges off a little"},
        {"geometry.uncrease", "Geometry", kButton, false, "uncrease", true, 0, 1, false,
         "Takes the crease tags off the shown polygons"},
        {"geometry.uncrease_all", "Geometry", kButton, false, "uncrease", true, 0, 1, false,
         "Takes every crease tag off this subtool"},
        {"geometry.crease_pg", "Geometry", kButton, false, "showgroups", true, 0, 1, false,
         "Creases the borders between polygroups"},
        {"geometry.uncrease_pg", "Geometry", kButton, false, "uncrease", true, 0, 1, false,
         "Takes the creases off the borders between polygroups; creases inside a polygroup stay"},
        {"geometry.bevel_creases", "Geometry", kButton, false, "bevel", true, 0, 1, false,
         "Cuts every creased edge off with a strip of polygons: flat with Bevel Resolution 1, rounded above that"},
        {"geometry.bevel_constant_width", "Geometry", kButton, true, "check", true, 0, 1, false,
         "On: the bevel is the same width everywhere. Off: it is a part of the length of each polygon it cuts into"},
        {"geometry.bevel_resolution", "Geometry", kSlider, false, "divide", false, 1, 12, true,
         "How many polygons go across the bevel: 1 is a flat cut, more make it round"},
        {"geometry.bevel_width", "Geometry", kSlider, false, "sizeup", false, 1, 100, false,
         "How wide the bevel is"},
        {"geometry.quick_grid", "Geometry", kSlider, false, "livesub", false, 0, 4, true,
         "Live Subdivision first lays a grid on every polygon (each step more lines), then does its flat and smooth divisions. With Coverage below 100 the grid lines hug the polygons' edges, so they stay crisp"},
        {"geometry.dozod_coverage", "Geometry", kSlider, false, "focal", false, 0, 100, false,
         "Quick Grid: 100 spaces the grid lines evenly; lower moves the lines next to each edge closer to it, for sharper edges and flatter sides"},
        {"geometry.dozod_constant", "Geometry", kButton, true, "check", true, 0, 1, false,
         "Quick Grid: the first line is the same distance from every edge, whatever the size of the polygon, so bevels keep one width"},
        {"geometry.dozod_bevel", "Geometry", kSlider, false, "bevel", false, 0, 100, false,
         "Quick Grid: cuts each edge off flat, between the first grid lines on either side"},
        {"geometry.dozod_chamfer", "Geometry", kSlider, false, "bevel", false, 0, 100, false,
         "Quick Grid: cuts each corner off flat"},
    };
    Tools t;
    const std::vector<Command>& all = t.app.commands;
    // Other groups may be registered before this one, so the start is searched for instead of
    // being taken as index 0.
    size_t first = 0;
    while (first < all.size() && all[first].id != rows[0].id) ++first;
    ASSERT_LT(first, all.size());
    // This is only a lower bound, since the runs have other commands between them; the loop checks
    // the real index for each row again.
    ASSERT_LE(first + std::size(rows), all.size());
    // The subtool-list rows, then (after the across-subtool and geometry
    // commands) the crease rows, then (after the edge-loop commands) the
    // Quick Grid rows, each run without a gap.
    size_t at = first;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Registration& r = rows[i];
        // These two ids open the second and third run, so the offset between table and command
        // list has to be found anew there.
        if (std::string(r.id) == "geometry.crease" || std::string(r.id) == "geometry.quick_grid") {
            size_t next = at;
            while (next < all.size() && all[next].id != r.id) ++next;
            ASSERT_LT(next, all.size());
            // Chosen so that at + i lands on the command just found. With geometry.crease as row
            // 35, found at index 60 say, at becomes 25, and row 36 is then expected at index 61.
            at = next - i;
        }
        ASSERT_LT(at + i, all.size());
        const Command& c = all[at + i];
        // Fatal on purpose: once one id is out of place, the rows after it would be compared with
        // the wrong commands and bury the first difference.
        ASSERT_EQ(c.id, r.id) << i;
        EXPECT_EQ(c.homeMenu, r.category) << r.id;
        EXPECT_EQ(c.kind, r.kind) << r.id;
        EXPECT_EQ(bool(c.checked), r.toggle) << r.id;
        // An action belongs to buttons and only to them; a slider must come without one.
        EXPECT_TRUE(bool(c.action) == (r.kind == kButton)) << r.id;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.keepOpen, r.keepOpen) << r.id;
        EXPECT_EQ(c.help, r.help) << r.id;
        EXPECT_FALSE(c.placeholder) << r.id;
        // Range, rounding, number format and scale mean something for sliders only, so a button's
        // values are not looked at.
        if (r.kind == kSlider) {
            EXPECT_EQ(c.min, r.min) << r.id;
            EXPECT_EQ(c.max, r.max) << r.id;
            EXPECT_EQ(c.whole, r.whole) << r.id;
            EXPECT_EQ(c.format, "%.0f") << r.id;
            EXPECT_FALSE(c.logScale) << r.id;
        }
    }

    // As registered: no section (each builder empties it first), key or
    // short label.
    App b;
    // A made-up section name that would stick to the new commands if the builder did not empty it;
    // the check for an empty section below would then fail. It is set again before each builder,
    // because the one before has emptied it.
    b.section = "Left over";
    b.buildGroup3B();
    // The seventeen across-subtool commands that end it are checked with
    // the geometry commands.
    b.commands.resize(b.commands.size() - 17);
    b.section = "Left over";
    b.buildGroup3D();
    b.section = "Left over";
    b.buildGroup3F();
    // Fatal, because the loop indexes rows with the length of the command list. The builders are
    // called in the order of the three runs, so 35 + 12 + 5 commands line up with the table
    // without any search.
    ASSERT_EQ(b.commands.size(), std::size(rows));
    for (size_t i = 0; i < b.commands.size(); ++i) {
        const Command& c = b.commands[i];
        EXPECT_EQ(c.id, rows[i].id);
        EXPECT_EQ(c.section, "") << c.id;
        EXPECT_TRUE(c.keyText.empty() && c.chord == 0 && c.shortLabel.empty()) << c.id;
    }
}

namespace
{
// The cube with face 5 hidden and, when given, every side of `tagged` faces
// creased.
Mesh hiddenCube(int taggedFaces)
{
    // Two polygroups of three faces each, which gives the polygroup commands a border to work on.
    Mesh m = looptest::groupedCube({1, 1, 1, 2, 2, 2});
    m.creases.assign(6, 0);
    // One value per face with one bit per side: 15 is binary 1111, all four sides of a quad. Three
    // tagged faces therefore make the 12 tags that the Uncrease All case expects.
    for (int f = 0; f < taggedFaces; ++f) m.creases[size_t(f)] = 15;
    // The hidden flag shares the integer with the group number. Setting it with an or keeps the
    // group, and masking with kGroupMask takes it off again.
    m.groups[5] |= kHiddenBit;
    return m;
}
}  // namespace

TEST(ToolListCommands, CreaseCommandsWordBothResults)
{
    struct Case
    {
        const char* what;
        int tagged;   // faces of the hidden cube tagged on every side
        bool shown;   // face 5 shown again
        bool shift;
        const char* id;
        const char* status;
    };
    // The sentences count polygon sides, not shared edges. The cube's 12 edges are 24 sides for
    // Crease All, and five shown faces have 5 x 4 = 20. The border around the hidden face gives
    // only 4, because just the shown side of each edge is tagged; the polygroup border is tagged
    // from both sides, so its 16 tags are 8 edges.
    const Case cases[] = {
        {"border of what shows", 0, false, false, "geometry.crease",
         "4 polygon edges creased along the border of what shows (on the shown side)"},
        {"nothing hidden", 0, true, false, "geometry.crease",
         "Hide part of the model first: Crease tags the edges along the border of what shows (Shift+click: every "
         "shown edge)"},
        {"Shift: every side of the shown faces", 0, false, true, "geometry.crease",
         "20 polygon edges creased: every edge of the shown polygons"},
        {"Shift with the shown faces tagged", 5, false, true, "geometry.crease", "Every shown edge is creased already"},
        {"Crease All", 0, true, false, "geometry.crease_all",
         "24 polygon edges that turn by 30 degrees or more are creased"},
        {"Crease PG", 0, true, false, "geometry.crease_pg", "16 polygon edges creased along the polygroup borders"},
        {"Crease PG once more", 6, true, false, "geometry.crease_pg",
         "There is only one polygroup, or its borders are creased already"},
        {"Uncrease: the shown faces", 6, false, false, "geometry.uncrease",
         "20 crease tags taken off the shown polygons"},
        {"Uncrease without tags", 0, false, false, "geometry.uncrease",
         "No shown polygon has a crease"},
        {"Uncrease All", 3, true, false, "geometry.uncrease_all", "All 12 crease tags taken off"},
        {"Uncrease All without tags", 0, true, false, "geometry.uncrease_all", "There are no creases"},
        {"Uncrease PG", 6, true, false, "geometry.uncrease_pg", "16 crease tags taken off the polygroup borders"},
        {"Uncrease PG without tags", 0, true, false, "geometry.uncrease_pg", "No polygroup border is creased"},
        {"Bevel without creases", 0, true, false, "geometry.bevel_creases",
         "Crease some edges first: Bevel cuts creased edges off"},
    };
    for (const Case& c : cases) {
        Tools t;
        Mesh m = hiddenCube(c.tagged);
        // Keeps the group number and drops the hidden flag, so the polygroup cases see the same
        // two groups with nothing hidden.
        if (c.shown) m.groups[5] &= kGroupMask;
        t.app.scene.reset(m);
        t.app.scene.undoStack.clear();
        // The fraction is there to show how the sentence prints it: rounding would give 31
        // degrees, while the Crease All case expects 30.
        t.app.creaseTolerance = 30.7f;
        t.app.heldShift = c.shift ? 1 : 0;
        // Taken before firing, so that the expected number of undo steps follows from what really
        // happened to the tags and needs no column in the table.
        const int before = t.app.scene.creaseCount();
        EXPECT_EQ(t.fire(c.id), c.status) << c.what;
        const bool changed = t.app.scene.creaseCount() != before;
        // The rule for the whole group: a command that changes tags records exactly one step, and
        // one that only explains why it did nothing records none.
        EXPECT_EQ(t.steps(), changed ? 1u : 0u) << c.what;
    }

    // Crease All reports the tolerance cut toward zero and finds nothing
    // above the cube's right angles.
    Tools t;
    t.app.creaseTolerance = 120;
    EXPECT_EQ(t.fire("geometry.crease_all"), "No edge turns that sharply: lower Crease Tolerance");
    EXPECT_EQ(t.steps(), 0u);
}

TEST(ToolListCommands, BevelHandsOnItsSettings)
{
    // The command's result is the operation's with width / 100 and the
    // resolution the slider keeps.
    auto creased = [] {
        Mesh m = testmesh::cube();
        m.creases.assign(6, 15);
        return m;
    };
    Tools t;
    t.app.scene.reset(creased());
    t.set("geometry.bevel_width", 35);
    // The slider takes whole steps and rounds to the nearest, so 2.6 is kept as 3. That is the
    // resolution the direct call below has to use.
    t.set("geometry.bevel_resolution", 2.6f);
    EXPECT_EQ(t.get("geometry.bevel_resolution"), 3);
    // The switch starts off, so a single press turns it on; the direct call passes true to match.
    t.app.fire(t.cmd("geometry.bevel_constant_width"));
    EXPECT_TRUE(t.lit("geometry.bevel_constant_width"));
    // A second scene without an app serves as the reference: the operation is called on it
    // directly with the values the command should pass, 35 / 100 = 0.35, 3 and true.
    Scene direct;
    direct.reset(creased());
    const int n = direct.bevelCreases(0.35f, 3, true);
    // Without this guard, two bevels that both did nothing would leave equal cubes, and the
    // comparison of positions would prove nothing.
    ASSERT_GT(n, 0);
    t.app.scene.undoStack.clear();
    EXPECT_EQ(t.fire("geometry.bevel_creases"),
              "Creased edges bevelled: " + std::to_string(n) + " new polygons (one undo step)");
    // Compared exactly, without a tolerance, because the same input and the same arguments must
    // give the same floats.
    EXPECT_EQ(t.tool().mesh().positions, direct.activeTool()->mesh().positions);
    EXPECT_EQ(t.steps(), 1u);
}

TEST(ToolListCommands, CreaseLevelAndBevelSliders)
{
    Tools t;
    // Typed values are rounded to whole numbers and held to 1 to 15: 2.5 goes up to 3, 2.4 down to
    // 2, and 20 stops at 15. NAN has to end at 1, since it must not reach the integer setting.
    const std::pair<float, int> levels[] = {{0, 1}, {-4, 1}, {20, 15}, {2.5f, 3}, {2.4f, 2}, {NAN, 1}};
    for (const auto& [typed, kept] : levels) {
        t.app.scene.modified = 0;
        // None of the expected levels is 7, so every row fails unless the slider really writes its
        // value, even where the level would have been right already.
        t.tool().creaseLevel = 7;
        t.set("geometry.crease_level", typed);
        EXPECT_EQ(t.tool().creaseLevel, kept) << typed;
        EXPECT_EQ(t.get("geometry.crease_level"), float(kept)) << typed;
        EXPECT_EQ(t.app.scene.modified, 1) << "saved with the project";
    }
    // The crease level marks the project as changed but is not undoable: six changes leave the
    // undo stack empty.
    EXPECT_EQ(t.steps(), 0u);
    // Unlike the level, the tolerance belongs to the app and keeps its fraction; only the sentence
    // of Crease All cuts it.
    t.set("geometry.crease_tolerance", 30.7f);
    EXPECT_EQ(t.app.creaseTolerance, 30.7f);

    // Without a subtool: 15 shown, changes ignored.
    t.app.scene.active = -1;
    EXPECT_EQ(t.get("geometry.crease_level"), 15);
    t.set("geometry.crease_level", 4);
    // The 1 is what the NAN row of the loop left behind. It shows that the 4 typed without an
    // active subtool went nowhere.
    EXPECT_EQ(t.app.scene.tools[0]->creaseLevel, 1);
    // With no subtool in hand the command must not fail; it answers with the sentence it also
    // gives when nothing is hidden.
    EXPECT_EQ(t.fire("geometry.crease"),
              "Hide part of the model first: Crease tags the edges along the border of what shows (Shift+click: every "
              "shown edge)");
}

TEST(ToolListCommands, QuickGridKeepsItsSettingsOnTheSubtool)
{
    Tools t;
    // Taken while the subtool is active. The reference stays good after active becomes -1 further
    // down, because the subtool is not removed from the list.
    SubTool& s = t.tool();
    // A new subtool's defaults.
    EXPECT_EQ(t.get("geometry.quick_grid"), 0);
    EXPECT_EQ(t.get("geometry.dozod_coverage"), 100);
    EXPECT_EQ(t.get("geometry.dozod_bevel"), 0);
    EXPECT_EQ(t.get("geometry.dozod_chamfer"), 0);
    EXPECT_TRUE(t.lit("geometry.dozod_constant"));

    struct Case
    {
        const char* id;
        float typed;
        float shown;
    };
    // Quick Grid rounds and is held to 0 to 4, so 2.6 shows 3 and 9 shows 4; the others are held
    // to 0 to 100. The order matters: the coverage row with 40 comes last of its kind, and its
    // stored value is checked after the loop.
    const Case cases[] = {
        {"geometry.quick_grid", 2.6f, 3}, {"geometry.quick_grid", 9, 4},       {"geometry.quick_grid", -3, 0},
        {"geometry.dozod_coverage", 150, 100}, {"geometry.dozod_coverage", -20, 0}, {"geometry.dozod_coverage", 40, 40},
        {"geometry.dozod_bevel", 30, 30},  {"geometry.dozod_chamfer", 250, 100},
    };
    // Live Subdivision off: stored, counted as a change, no sentence, no step.
    for (const Case& c : cases) {
        t.app.setStatus("(none)");
        t.app.scene.modified = 0;
        const int changes = s.changeCount;
        // Lowered before each change, so that the change itself has to raise all three. The row
        // that types 150 shows that this also holds when the value stays the same: coverage is 100
        // by default and is still 100 after clamping.
        s.refreshAll = s.pointsMoved = s.attrsChanged = 0;
        t.set(c.id, c.typed);
        // Near and not equal, because the value shown is a stored fraction multiplied by 100
        // again.
        EXPECT_NEAR(t.get(c.id), c.shown, 1e-4f) << c.id << " " << c.typed;
        EXPECT_EQ(t.app.status(), "(none)") << c.id;
        EXPECT_EQ(s.changeCount, changes + 1) << c.id;
        EXPECT_TRUE(s.refreshAll && s.pointsMoved && s.attrsChanged) << c.id;
        EXPECT_EQ(t.app.scene.modified, 1) << c.id;
    }
    // The subtool keeps coverage as a fraction: the last value typed, 40, is stored as 0.4.
    EXPECT_NEAR(s.live.dozodCoverage, 0.4f, 1e-6f);
    EXPECT_EQ(t.steps(), 0u);

    // On: each change reports the level and the finest preview's polygons.
    s.live.on = 1;
    t.set("geometry.quick_grid", 1);
    // Fatal, because the lines below call back() on the list, which is undefined when it is empty.
    ASSERT_FALSE(s.live.preview.empty());
    EXPECT_EQ(t.app.status(),
              "Quick Grid 1: showing " + std::to_string(s.live.preview.back().faces.size()) + " polygons");
    EXPECT_GT(s.live.preview.back().faces.size(), s.mesh().faces.size());
    t.app.fire(t.cmd("geometry.dozod_constant"));
    EXPECT_FALSE(t.lit("geometry.dozod_constant"));
    // rfind with start 0 can match only at the very beginning, so this tests the prefix. The
    // polygon count after it is left open.
    EXPECT_EQ(t.app.status().rfind("Quick Grid 1: showing ", 0), 0u);
    EXPECT_EQ(t.steps(), 0u);

    // Without a subtool: the defaults shown, changes ignored.
    t.app.scene.active = -1;
    EXPECT_EQ(t.get("geometry.quick_grid"), 0);
    EXPECT_EQ(t.get("geometry.dozod_coverage"), 100);
    EXPECT_FALSE(t.lit("geometry.dozod_constant"));
    t.set("geometry.quick_grid", 4);
    // Still the 1 set while the subtool was in hand; the 4 typed without one was dropped.
    EXPECT_EQ(s.live.dozod, 1);
}

namespace
{
// Loose copies of `piece`, side by side along x.
Mesh loose(const std::vector<Mesh>& pieces)
{
    Mesh m;
    float x = 0;
    for (const Mesh& p : pieces) {
        // Taken before this piece's points are added: it is the index its first point gets in the
        // joined mesh, and so the amount each of its corners moves up by.
        const int base = int(m.positions.size());
        for (const vec3& v : p.positions) m.positions.push_back(v + vec3(x, 0, 0));
        for (Face f : p.faces) {
            // A negative entry stands for a corner the face does not have. Adding the base to it
            // could turn it into a valid index, so only real corners are shifted.
            for (int k = 0; k < 4; ++k)
                if (f[size_t(k)] >= 0) f[size_t(k)] += base;
            m.faces.push_back(f);
        }
        // Keeps the pieces apart. They share no points, so each one counts as a loose piece.
        x += 4;
    }
    // Sized to the joined face list, with every polygon in group 0 and shown, before the remaining
    // per-point and per-face data is filled in.
    m.groups.assign(m.faces.size(), 0);
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

// The faces of `m` whose normal is `n`.
std::vector<int> facing(const Mesh& m, vec3 n)
{
    std::vector<int> out;
    for (size_t f = 0; f < m.faces.size(); ++f)
        if (dot(m.faceNormal(int(f)), n) > 0.99f) out.push_back(int(f));
    return out;
}
}  // namespace

TEST(ToolListCommands, SplitMergeDeleteAndOrderSentences)
{
    struct Case
    {
        const char* id;
        std::vector<Mesh> tools;         // the list; the first is active
        // A plain function pointer, which is why the lambdas below capture nothing; one with
        // captures would not convert.
        void (*prepare)(Mesh&);          // on the active one; may be null
        const char* status;
        size_t count;                    // subtools after
    };
    auto hideFive = [](Mesh& m) { m.groups[5] |= kHiddenBit; };
    // With every polygon hidden there is no shown part to split from, so Split Hidden is expected
    // to refuse just as it does when nothing is hidden.
    auto hideAll = [](Mesh& m) {
        for (int& g : m.groups) g |= kHiddenBit;
    };
    auto maskHalf = [](Mesh& m) {
        for (size_t v = 0; v < m.positions.size(); ++v) m.mask[v] = m.positions[v].x > 0.5f ? 1.0f : 0.0f;
    };
    // The ball differs from the cube in points and in polygons, and has more polygons. The split
    // and merge cases need the first, the order cases the second.
    const Mesh cube = testmesh::cube(), ball = prim::sphere(1, 4);
    // The counts follow from cubes being alike and the ball being different. Cube, ball, cube as
    // loose pieces split into 2 subtools by similar parts, and as three subtools they merge into
    // 2. Merge Visible adds one to the two it was given, so 3 remain.
    const Case cases[] = {
        {"subtool.split_hidden", {cube}, hideFive, "The hidden part is a subtool of its own now", 2},
        {"subtool.split_hidden", {cube}, nullptr, "Nothing is hidden", 1},
        {"subtool.split_hidden", {cube}, hideAll, "Nothing is hidden", 1},
        {"subtool.split_to_parts", {loose({cube, cube, ball, cube})}, nullptr,
         "Split into 4 subtools, one for every loose piece", 4},
        {"subtool.split_to_parts", {cube}, nullptr, "The subtool is one piece", 1},
        {"subtool.split_to_similar_parts", {loose({cube, ball, cube})}, nullptr,
         "Split into 2 subtools: loose pieces with the same number of points stay together", 2},
        {"subtool.split_to_similar_parts", {loose({cube, cube})}, nullptr,
         "All loose pieces have the same number of points (or there is only one)", 1},
        {"subtool.split_masked_points", {testmesh::grid(4)}, maskHalf, "The masked part is a subtool of its own now", 2},
        {"subtool.split_unmasked_points", {testmesh::grid(4)}, maskHalf,
         "The unmasked part is a subtool of its own now", 2},
        {"subtool.split_masked_points", {cube}, nullptr, "Mask a part first", 1},
        {"subtool.split_unmasked_points", {cube}, nullptr, "Mask a part first", 1},
        {"subtool.merge_similar", {cube, ball, cube}, nullptr,
         "1 subtool(s) merged into others with the same number of polygons", 2},
        {"subtool.merge_similar", {cube, ball}, nullptr, "No two subtools have the same number of polygons", 2},
        {"subtool.merge_visible", {cube, ball}, nullptr,
         "2 visible subtools are merged into a new subtool at the end of the list (the ones it came from stay)", 3},
        {"subtool.merge_visible", {cube}, nullptr, "Show at least two subtools", 1},
        {"subtool.delete_other", {cube, ball, cube}, nullptr, "2 other subtool(s) deleted. Undo brings them back", 1},
        {"subtool.delete_other", {cube}, nullptr, "There is only this subtool", 1},
        {"subtool.auto_reorder", {cube, ball}, nullptr, "The subtools are in order of size, most polygons first", 2},
        {"subtool.auto_reorder", {ball, cube}, nullptr, "The subtools are in order of size already", 2},
    };
    for (const Case& c : cases) {
        Tools t;
        Scene& s = t.app.scene;
        s.reset(c.tools[0]);
        for (size_t i = 1; i < c.tools.size(); ++i) s.addAtEnd(c.tools[i]);
        // Adding a subtool can move the active one, so the first is put back in hand.
        s.active = 0;
        Mesh& m = s.tools[0]->mesh();
        // Must come before prepare, because maskHalf writes mask[v] for each point and needs the
        // array to have its full size.
        m.ensureAttributes();
        if (c.prepare) c.prepare(m);
        // Adding subtools records undo steps of its own, and these must not be counted for the
        // command.
        s.undoStack.clear();
        EXPECT_EQ(t.fire(c.id), c.status) << c.id;
        EXPECT_EQ(s.tools.size(), c.count) << c.id;
        // Auto Reorder is the one command here that can change the scene and keep the count. Its
        // success sentence has a comma after "order of size", while the refusal goes on with
        // "already", so the search tells the two apart.
        const bool changed = c.count != c.tools.size() || std::string(c.status).find("order of size,") != std::string::npos;
        EXPECT_EQ(t.steps(), changed ? 1u : 0u) << c.id << ": " << c.status;
    }
}

TEST(ToolListCommands, LevelsAndDeleteAllAlwaysWriteTheirSentence)
{
    Tools t;
    // The second round starts from the state the first one left, so the sentences must also come
    // when there is nothing to change.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(t.fire("subtool.all_low"), "Every subtool is at its lowest subdivision level");
        EXPECT_EQ(t.fire("subtool.all_high"), "Every subtool is at its highest subdivision level");
    }
    EXPECT_EQ(t.steps(), 0u);

    // Delete All leaves one plain sphere and frames the view on it.
    t.app.scene.addAtEnd(testmesh::cube());
    t.app.scene.undoStack.clear();
    // Moved far off first, so that the check for a target near the origin can pass only if the
    // command framed the new sphere.
    t.app.camera.target = vec3(40, 40, 40);
    EXPECT_EQ(t.fire("subtool.delete_all"),
              "Every subtool is deleted; a plain sphere is left to start from. Undo brings them back");
    ASSERT_EQ(t.app.scene.tools.size(), 1u);
    EXPECT_EQ(t.app.scene.tools[0]->name, "Sphere");
    EXPECT_LT(length(t.app.camera.target), 1e-3f);
    EXPECT_EQ(t.steps(), 1u);
    // Even with one sphere it records and says so.
    EXPECT_EQ(t.fire("subtool.delete_all"),
              "Every subtool is deleted; a plain sphere is left to start from. Undo brings them back");
    // Replacing a lone sphere by another one still counts as a deletion: the command does not look
    // for the case where nothing would change.
    EXPECT_EQ(t.steps(), 2u);
}

TEST(ToolListCommands, AppendShapeAppendAndInsert)
{
    Tools t;
    // Positions in the list of shapes. 5.4 rounds to 5, plane; 12.6 and -3 are held to the ends,
    // 12 and 0. The row with 4 is last on purpose, because the Append below uses the shape it
    // leaves chosen.
    const std::pair<float, const char*> shapes[] = {
        {12.6f, "sweep"}, {5.4f, "plane"}, {-3, "sphere"}, {7, "arrow"}, {4, "torus"}};
    for (const auto& [typed, name] : shapes) {
        t.app.setStatus("");
        t.set("subtool.append_shape", typed);
        EXPECT_EQ(t.app.status(), std::string("Append and Insert add a ") + name) << typed;
    }
    EXPECT_EQ(t.app.appendShape, 4);
    EXPECT_EQ(t.get("subtool.append_shape"), 4);

    Scene& s = t.app.scene;
    s.addAtEnd(testmesh::cube());
    s.active = 0;
    t.app.scene.undoStack.clear();
    EXPECT_EQ(t.fire("subtool.append"), "A torus is added at the end of the list");
    ASSERT_EQ(s.tools.size(), 3u);
    // The new subtool is taken in hand: with two in the list before, it is number 2 at the end.
    EXPECT_EQ(s.active, 2);
    t.set("subtool.append_shape", 1);
    s.active = 0;
    EXPECT_EQ(t.fire("subtool.insert"), "A cube is added below the subtool that was in hand");
    ASSERT_EQ(s.tools.size(), 4u);
    // Insert places the shape right after the active subtool: from 0 it goes to 1, pushes the rest
    // down and becomes the active one.
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.tools[1]->name, "Cube");
    // One step each for Append and Insert. Choosing a shape between them records nothing.
    EXPECT_EQ(t.steps(), 2u);
}

TEST(ToolListCommands, VisibilitySetsStoreAndApplyByPosition)
{
    Tools t;
    Scene& s = t.app.scene;
    s.addAtEnd(testmesh::cube());
    s.addAtEnd(testmesh::cube());
    auto shown = [&s] {
        std::vector<bool> v;
        for (const auto& tool : s.tools) v.push_back(tool->visible);
        return v;
    };
    // Writes by position, so v must not be longer than the list of subtools.
    auto show = [&s](std::vector<bool> v) {
        for (size_t i = 0; i < v.size(); ++i) s.tools[i]->visible = v[i];
    };
    s.modified = 0;
    show({true, false, true});
    EXPECT_FALSE(t.lit("subtool.visibility_set_2"));
    // An empty set: a plain click stores.
    EXPECT_EQ(t.fire("subtool.visibility_set_2"), "Visibility Set 2 remembers which subtools show now");
    EXPECT_TRUE(t.lit("subtool.visibility_set_2"));
    EXPECT_FALSE(t.lit("subtool.visibility_set_1"));
    // The exact opposite of what was stored, so each position has to be flipped back by the next
    // click.
    show({false, true, false});
    EXPECT_EQ(t.fire("subtool.visibility_set_2"), "Visibility Set 2 shown. Shift+click stores it again");
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, true}));
    // Shift stores again.
    show({false, false, true});
    t.app.heldShift = 1;
    EXPECT_EQ(t.fire("subtool.visibility_set_2"), "Visibility Set 2 remembers which subtools show now");
    t.app.heldShift = 0;
    // Applied to a longer list: the others keep theirs.
    s.addAtEnd(testmesh::cube());
    s.addAtEnd(testmesh::cube());
    show({true, true, false, true, false});
    // The set holds hidden, hidden, shown. These go to the first three of five subtools; the
    // fourth and fifth keep shown and hidden as they were.
    t.fire("subtool.visibility_set_2");
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, true, false}));
    // To a shorter one: position by position.
    s.tools.resize(2);
    // The active index may point past the two subtools that are left, so it is set to one that
    // exists.
    s.active = 0;
    show({true, true});
    t.fire("subtool.visibility_set_2");
    // Only the first two stored values are used, and both are hidden. The set is applied as it
    // stands, even though no subtool shows afterwards.
    EXPECT_EQ(shown(), (std::vector<bool>{false, false}));
    EXPECT_EQ(t.steps(), 4u) << "only the four Append steps";
    EXPECT_EQ(s.modified, 1);  // from the appends; the sets do not clear it
}

TEST(ToolListCommands, RenameRenamesTheSubtoolItWasOpenedFor)
{
    Tools t;
    Scene& s = t.app.scene;
    s.tools[0]->name = "Body";
    s.addAtEnd(testmesh::cube());
    s.tools[1]->name = "Other";
    s.active = 0;
    t.app.fire(t.cmd("subtool.rename"));
    ASSERT_TRUE(t.app.openAsk);
    EXPECT_EQ(t.app.askTitle, "Rename the subtool");
    EXPECT_EQ(std::string(t.app.askBuffer.data()), "Body");
    // Copied, so that it can be called several times here with different answers, as if the prompt
    // had been closed each time.
    auto done = t.app.askDone;
    t.app.setStatus("kept");
    // An empty answer is dropped: no rename and no sentence.
    done("");
    EXPECT_EQ(s.tools[0]->name, "Body");
    EXPECT_EQ(t.app.status(), "kept");
    // Another subtool in hand by then: nothing changes.
    s.active = 1;
    done("Head");
    EXPECT_EQ(s.tools[0]->name, "Body");
    EXPECT_EQ(s.tools[1]->name, "Other");
    EXPECT_EQ(t.app.status(), "kept");
    s.active = 0;
    // With the first subtool in hand again the same callback works, so the refusal before did not
    // use it up.
    done("Head");
    EXPECT_EQ(s.tools[0]->name, "Head");
    EXPECT_EQ(t.app.status(), "The subtool is now called Head");
    // A rename is not undoable; the single step comes from adding the second subtool.
    EXPECT_EQ(t.steps(), 1u) << "only the Append step";

    // Without a subtool in hand: no prompt.
    t.app.openAsk = false;
    s.active = -1;
    t.app.fire(t.cmd("subtool.rename"));
    EXPECT_FALSE(t.app.openAsk);
}

TEST(ToolListCommands, ListSwitches)
{
    Tools t;
    // Each id is paired with a pointer to the member it should flip, so a switch wired to the
    // wrong setting fails.
    const std::pair<const char*, bool App::*> switches[] = {
        {"subtool.subtool_list_icons", &App::listIcons},
        {"subtool.list_all", &App::listAll},
        {"subtool.merge_weld", &App::mergeWeld},
        {"polygroups.front_additive", &App::frontAdditive},
        {"geometry.bevel_constant_width", &App::bevelConstant},
    };
    for (const auto& [id, member] : switches) {
        // Read and not assumed, so the test holds whatever the default of the setting is.
        const bool was = t.app.*member;
        EXPECT_EQ(t.lit(id), was) << id;
        EXPECT_EQ(t.fire(id), "(none)") << id << ": no sentence";
        EXPECT_EQ(t.app.*member, !was) << id;
        EXPECT_EQ(t.lit(id), !was) << id;
    }
    EXPECT_EQ(t.steps(), 0u);
}

TEST(ToolListCommands, PolygroupCommands)
{
    // Group Front: the direction from yaw and pitch; Front Additive extends
    // the last group from another view.
    {
        Tools t;
        const Mesh& m = t.tool().mesh();
        // at(0) throws when no face points that way, which ends the test with an error and avoids
        // reading from an empty list.
        const int front = facing(m, vec3(0, 0, 1)).at(0), side = facing(m, vec3(1, 0, 0)).at(0),
                  top = facing(m, vec3(0, 1, 0)).at(0);
        // Yaw 0 and pitch 0 look at the +z side. A quarter turn of yaw brings the +x side round
        // and a quarter turn of pitch the +y side. In each view the other sides are turned away by
        // 90 degrees or more, so one polygon counts.
        t.app.camera.yaw = 0;
        t.app.camera.pitch = 0;
        t.app.view.groups = 0;
        EXPECT_EQ(t.fire("polygroups.group_front"), "The 1 polygons that face you are a polygroup");
        EXPECT_EQ(t.app.view.groups, 1);
        // The number of the group just made. The later presses must put their polygons into this
        // very group and not make new ones.
        const int made = t.app.scene.groupAt(front);
        t.app.fire(t.cmd("polygroups.front_additive"));
        t.app.camera.yaw = float(M_PI / 2);
        EXPECT_EQ(t.fire("polygroups.group_front"), "The 1 polygons that face you are a polygroup");
        EXPECT_EQ(t.app.scene.groupAt(side), made);
        t.app.camera.yaw = 0;
        t.app.camera.pitch = float(M_PI / 2);
        EXPECT_EQ(t.fire("polygroups.group_front"), "The 1 polygons that face you are a polygroup");
        EXPECT_EQ(t.app.scene.groupAt(top), made);
        // The same view as before: the top already belongs to the group, so nothing is left to add
        // and no fourth step is recorded.
        EXPECT_EQ(t.fire("polygroups.group_front"), "No polygon faces you within that angle");
        EXPECT_EQ(t.steps(), 3u);
    }
    // The other grouping buttons on a 4 x 4 grid, colours switched on
    // whatever the result.
    struct Case
    {
        const char* id;
        void (*prepare)(Mesh&);
        bool changes;
        const char* status;  // the prefix, when it changes
    };
    // A status with a leading space belongs to a sentence that starts with a number, and the
    // number is left out. Sentences ending in a number of groups stop right before it. Refusals
    // are given in full.
    const Case cases[] = {
        {"polygroups.merge_stray_groups", nullptr, false, "There are no stray groups"},
        {"polygroups.merge_stray_groups", [](Mesh& m) { m.groups[5] = 7; }, true,
         " polygons of small stray groups joined the groups next to them"},
        {"polygroups.merge_similar_groups", nullptr, false, "No two groups have the same number of polygons"},
        {"polygroups.merge_similar_groups",
         [](Mesh& m) {
             m.groups[0] = 3;
             m.groups[15] = 4;
         },
         true, " polygons changed group: groups with the same number of polygons are one group now"},
        {"polygroups.groups_from_morvpaint",
         [](Mesh& m) {
             for (size_t v = 0; v < m.positions.size(); ++v)
                 if (m.positions[v].x < 1.5f) m.colors[v] = vec3(1, 0, 0);
         },
         true, "Polygroups made from the painted colors: "},
        {"polygroups.groups_from_masking",
         [](Mesh& m) {
             for (size_t v = 0; v < m.positions.size(); ++v) m.mask[v] = m.positions[v].x < 1.5f ? 1.0f : 0.0f;
         },
         true, "Polygroups made from the mask: "},
        {"polygroups.group_masked_clear_mask",
         [](Mesh& m) { m.mask[0] = 1; },  // a corner, no whole face
         false, "Nothing is fully masked"},
    };
    for (const Case& c : cases) {
        Tools t;
        Mesh g = testmesh::grid(4);
        // Gives groups, mask and the rest their full size before prepare writes into them by
        // index.
        g.ensureAttributes();
        // White all over, so that only the points painted by prepare differ in color.
        g.colors.assign(g.positions.size(), vec3(1, 1, 1));
        if (c.prepare) c.prepare(g);
        g.topologyChanged();
        t.app.scene.reset(g);
        t.app.scene.undoStack.clear();
        // Switched off first, so the check after firing shows that the command turned the group
        // colors on, also when it refused.
        t.app.view.groups = 0;
        const Mesh& m = t.app.scene.tools[0]->mesh();
        // A copy and not a reference, since m follows the live mesh. Each command in the table
        // must leave the mask alone, and that includes Group Masked Clear Mask when it finds no
        // fully masked polygon.
        const std::vector<float> mask = m.mask;
        const std::string said = t.fire(c.id);
        EXPECT_EQ(t.app.view.groups, 1) << c.id;
        EXPECT_EQ(t.steps(), c.changes ? 1u : 0u) << c.id;
        EXPECT_EQ(m.mask, mask) << c.id;
        if (!c.changes) {
            EXPECT_EQ(said, c.status) << c.id;
            continue;
        }
        // With the number first, the text from its first space on is compared, so "1 polygons of
        // ..." and "2 polygons of ..." both pass. Otherwise the number of groups is read from the
        // scene after the command and added to the prefix.
        const bool countFirst = c.status[0] == ' ';
        const std::string groups = std::to_string(t.app.scene.groupCount()) + " groups";
        if (countFirst)
            EXPECT_EQ(said.substr(said.find(' ')), c.status) << c.id;
        else
            EXPECT_EQ(said, c.status + groups) << c.id;
    }

    // Merge Stray Groups with its fixed factor.
    {
        Mesh g = testmesh::grid(4);
        g.ensureAttributes();
        g.groups[5] = 7;
        g.topologyChanged();
        Tools t;
        t.app.scene.reset(g);
        Scene direct;
        direct.reset(g);
        // The same operation called directly with 0.25, the factor the command has to use; both
        // the number and the resulting groups must agree.
        const int n = direct.groupsMergeStray(0.25f);
        EXPECT_EQ(t.fire("polygroups.merge_stray_groups"),
                  std::to_string(n) + " polygons of small stray groups joined the groups next to them");
        EXPECT_EQ(t.tool().mesh().groups, direct.activeTool()->mesh().groups);
    }

    // Group Masked Clear Mask: two steps, undone in turn.
    {
        Mesh g = testmesh::grid(4);
        g.ensureAttributes();
        // Four polygons have all their corners at x below 1.5. Those next to them are masked on
        // one side only and do not count, hence the 4 in the sentence.
        for (size_t v = 0; v < g.positions.size(); ++v) g.mask[v] = g.positions[v].x < 1.5f ? 1.0f : 0.0f;
        g.topologyChanged();
        Tools t;
        t.app.scene.reset(g);
        t.app.scene.undoStack.clear();
        EXPECT_EQ(t.fire("polygroups.group_masked_clear_mask"),
                  "The masked part (4 polygons) is a new polygroup, and the mask is cleared");
        EXPECT_EQ(t.steps(), 2u);
        EXPECT_EQ(t.app.scene.groupCount(), 2);
        for (float v : t.tool().mesh().mask) EXPECT_EQ(v, 0.0f);
        // The mask was cleared last, so the first undo brings back the mask alone and the new
        // group stays. Only the second one takes the group away.
        ASSERT_TRUE(t.app.scene.undo());
        EXPECT_EQ(t.tool().mesh().mask, g.mask);
        EXPECT_EQ(t.app.scene.groupCount(), 2);
        ASSERT_TRUE(t.app.scene.undo());
        EXPECT_EQ(t.app.scene.groupCount(), 1);
    }

    // The sliders show fractions x 100 and Front Angle in degrees.
    Tools t;
    // Coverage appears twice to test both ends of its range: 100 is kept as 1 and 2 as 0.02. Front
    // Angle is the exception and is stored as shown, 45 for 45.
    const std::tuple<const char*, float, float App::*, float> sliders[] = {
        {"polygroups.group_coverage", 100, &App::groupCoverage, 1},
        {"polygroups.group_coverage", 2, &App::groupCoverage, 0.02f},
        {"polygroups.group_cluster", 35, &App::groupCluster, 0.35f},
        {"polygroups.paint_tolerance", 60, &App::paintTolerance, 0.6f},
        {"polygroups.mask_tolerance", 10, &App::maskTolerance, 0.1f},
        {"polygroups.front_angle", 45, &App::frontAngle, 45},
    };
    for (const auto& [id, shown, member, kept] : sliders) {
        t.set(id, shown);
        EXPECT_NEAR(t.app.*member, kept, 1e-6f) << id;
        // A wider tolerance than for the stored value, because multiplying by 100 also multiplies
        // the rounding error.
        EXPECT_NEAR(t.get(id), shown, 1e-4f) << id;
    }
}
