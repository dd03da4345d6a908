// The Geometry commands on an app without a window: registration, actions
// fired by id against the scene operations they call, lit tests, note texts,
// status and error-box texts.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "core/prim.h"
#include "core/sysmem.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"
#include "tests/test_meshes.h"

namespace
{
// Base of the Geometry and Modify tests: a windowless app with its full catalogue and one cube of
// 6 quads on a single level. The polygon counts expected below follow from that cube, each divide
// making four of every quad: 6, 24, 96, 384.
struct Geo : apptest::Windowless
{
    testfiles::TempDir dir{"daskolin_geo_"};
    Geo()
    {
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
        app.scene.reset(testmesh::cube());
    }
    // The override is set through a free function and not on the app, so it would outlast the test
    // that set it. Taking it back here covers a test that returns early from a failed ASSERT.
    ~Geo() { setFreeMemoryOverride(-1); }
    // Calls the command's note function directly, so it is only for commands that have one;
    // RegistrationTable checks three that do.
    std::string note(const std::string& id) { return cmd(id).noteText(); }
    // The first subtool, whatever scene.active says. Tests that point active at an index without a
    // subtool, or add a second subtool, can still inspect the original one.
    SubTool& tool() { return *app.scene.tools[0]; }
    // Three levels, the current one given (from 0).
    void threeLevels(int current)
    {
        // Each divide adds a level and moves up to it, so a fresh cube stands on level 2 after two
        // of them, and the loop then walks down. current must lie between 0 and 2: above that
        // nothing is lowered, and below 0 the loop condition would stay true.
        app.scene.divide(true);
        app.scene.divide(true);
        while (tool().level > current) app.scene.lower();
    }
    void expectError(const std::string& text)
    {
        // A refusal has to raise the box and put the same words in the box and on the status line.
        EXPECT_TRUE(app.openError);
        EXPECT_EQ(app.errorText, text);
        EXPECT_EQ(app.status(), text);
        // Lowered again so that a later check sees only a new error and not this one.
        app.openError = false;
    }
};

// One expected row of the catalogue, compared field by field with the registered command.
struct Reg
{
    const char* id;
    const char* section;
    const char* key;
    // Key and modifiers joined with |, as ImGui takes them; 0 stands for a command without a
    // shortcut.
    int chord;
    int kind;
    const char* icon;
    const char* shortLabel;
    bool keepOpen;
    // Whether the command has a lit test at all, not whether it is lit at the moment.
    bool toggle;
};

constexpr int C = ImGuiMod_Ctrl, S = ImGuiMod_Shift;

// The order counts: rows are matched with the commands by index, and the same run of ids is
// expected again inside the full catalogue. A new command needs its row at the place where it is
// registered.
const Reg kLevels[] = {
    {"geometry.subdivision_level", "Subdivision", "", 0, kSlider, "divide", "Level", false, false},
    {"geometry.divide", "Subdivision", "Ctrl+D", C | ImGuiKey_D, kButton, "divide", "", false, false},
    {"geometry.smooth_when_dividing", "Subdivision", "", 0, kButton, "smoothall", "Smooth", true, true},
    {"geometry.higher_subdivision_level", "Subdivision", "D", ImGuiKey_D, kButton, "higher", "Higher", false, false},
    {"geometry.lower_subdivision_level", "Subdivision", "Shift+D", S | ImGuiKey_D, kButton, "lower", "Lower", false,
     false},
    {"geometry.delete_lower_levels", "Subdivision", "", 0, kButton, "dellower", "Del Lower", false, false},
    {"geometry.delete_higher_levels", "Subdivision", "", 0, kButton, "delhigher", "Del Higher", false, false},
    {"geometry.live_subdivision", "Live Subdivision", "Shift+L", S | ImGuiKey_L, kButton, "livesub", "Live Sub", false,
     true},
    {"geometry.live_smooth_levels", "Live Subdivision", "", 0, kSlider, "livesub", "Smooth", false, false},
    {"geometry.live_flat_levels", "Live Subdivision", "", 0, kSlider, "livesub", "Flat", false, false},
    {"geometry.apply_live_subdivision", "Live Subdivision", "", 0, kButton, "apply", "Apply", false, false},
    {"geometry.vazedezar", "VazedEzar", "", 0, kButton, "vazedezar", "", false, true},
    {"geometry.vazedezar_tile", "VazedEzar", "", 0, kWidget, "vazedezar", "Tile", false, false},
    {"geometry.vazedezar_height", "VazedEzar", "", 0, kSlider, "vazedezar", "Height", false, false},
    {"geometry.apply_vazedezar", "VazedEzar", "", 0, kButton, "apply", "Apply", false, false},
};

// The expected range and number format of a slider, kept apart from Reg because buttons have
// neither.
struct SliderReg
{
    const char* id;
    float min, max;
    const char* format;
    bool whole;
};

// The level slider is registered with the range 1 to 1. Its upper end while the app runs comes
// from maxFn, which the slider test below follows as levels are added.
const SliderReg kLevelSliders[] = {
    {"geometry.subdivision_level", 1, 1, "%.0f", true},
    {"geometry.live_smooth_levels", 0, 4, "%.0f", true},
    {"geometry.live_flat_levels", 0, 3, "%.0f", true},
    {"geometry.vazedezar_height", 0.2f, 3, "%.2f", false},
};

// A command of an app whose registry is not finished yet.
const Command& registered(const App& app, const std::string& id)
{
    // Looks through the list itself, so it works on an app that ran a single builder. The
    // reference points into app.commands and holds only until that list grows.
    for (const Command& c : app.commands)
        if (c.id == id) return c;
    ADD_FAILURE() << id;
    // Static so that the returned reference stays valid. An unknown id then shows as a failure
    // naming the id, followed by failed comparisons, and the test can run on.
    static const Command none;
    return none;
}

// The place of a command in the catalogue, found by subtracting the start of the list from the
// pointer item() gives; -1 for an unknown id. The order checks compare these places.
int indexOf(App& app, const std::string& id)
{
    const Command* c = app.item(id);
    return c ? int(c - app.commands.data()) : -1;
}
}  // namespace

// Checks the rows on an app that ran only this builder, then the place of the block and of Mesh
// From Brush among their neighbours.
TEST(GeometryCommands, RegistrationTable)
{
    // As registered, before the filing gives short labels and sections of its own.
    App a;
    a.buildGeometryCommands();
    // Stops the test on a difference, because the loop below uses the table's index on the command
    // list.
    ASSERT_EQ(a.commands.size(), std::size(kLevels));
    for (size_t i = 0; i < std::size(kLevels); ++i) {
        const Reg& r = kLevels[i];
        const Command& c = a.commands[i];
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.section, r.section) << r.id;
        EXPECT_EQ(c.keyText, r.key) << r.id;
        EXPECT_EQ(c.chord, r.chord) << r.id;
        EXPECT_EQ(c.kind, r.kind) << r.id;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.shortLabel, r.shortLabel) << r.id;
        EXPECT_EQ(c.keepOpen, r.keepOpen) << r.id;
        // Turns the lit test into a bool without calling it, so no scene state is needed here.
        EXPECT_EQ(bool(c.checked), r.toggle) << r.id;
    }
    for (const SliderReg& r : kLevelSliders) {
        const Command& c = registered(a, r.id);
        EXPECT_EQ(c.min, r.min) << r.id;
        EXPECT_EQ(c.max, r.max) << r.id;
        EXPECT_EQ(c.format, r.format) << r.id;
        EXPECT_EQ(c.whole, r.whole) << r.id;
        EXPECT_FALSE(c.logScale) << r.id;
    }
    EXPECT_EQ(registered(a, "geometry.divide").help, "Every quad becomes four. Undo takes the level away again");
    EXPECT_EQ(registered(a, "geometry.live_flat_levels").help,
              "Flat divisions first keep corners tighter before the smooth ones round them");
    EXPECT_EQ(registered(a, "geometry.higher_subdivision_level").help, "");
    for (const char* id : {"geometry.divide", "geometry.live_subdivision", "geometry.vazedezar"})
        EXPECT_TRUE(registered(a, id).noteText) << id;
    EXPECT_FALSE(registered(a, "geometry.apply_vazedezar").noteText);

    // Fourth in the catalogue, right after the Subtool commands; Mesh From
    // Brush among the insert commands, before the groom ones.
    Geo g;
    const int first = indexOf(g.app, "geometry.subdivision_level");
    // rfind with position 0 can match only at the very start, so a result of 0 means the id begins
    // with these words. The status and note checks below use the same prefix test.
    EXPECT_EQ(g.app.commands[size_t(first) - 1].id.rfind("subtool.", 0), 0u);
    for (size_t i = 0; i < std::size(kLevels); ++i) EXPECT_EQ(g.app.commands[size_t(first) + i].id, kLevels[i].id);
    App b;
    b.section = "Brushes";
    // The builders run in this order on an otherwise empty app, which makes the neighbours of Mesh
    // From Brush the end of one group and the start of the next.
    b.buildBrushCommands();
    b.buildBrushSettings();
    b.buildMeshFromBrush();
    b.buildGroomCommands();
    size_t i = 0;
    while (i < b.commands.size() && b.commands[i].id != "geometry.mesh_from_brush") ++i;
    // Also covers a missing command: the search then ends at size(), and the entry after it must
    // not be read.
    ASSERT_LT(i + 1, b.commands.size());
    const Command& brush = b.commands[i];
    EXPECT_EQ(b.commands[i - 1].section, "Inserts");
    EXPECT_EQ(brush.section, "Inserts");
    EXPECT_EQ(b.commands[i + 1].section, "Groom");
    EXPECT_EQ(brush.icon, "vazedezar");
    EXPECT_EQ(brush.help,
              "The part of your insert brush as a subtool of its own, to change and make a brush from again");
    // The full catalogue has to keep the same neighbour after Mesh From Brush as the short list
    // built above.
    EXPECT_EQ(g.app.commands[size_t(indexOf(g.app, "geometry.mesh_from_brush")) + 1].id, b.commands[i + 1].id);
}

// The slider counts levels from 1 while the subtool counts from 0, so slider value 3 is level 2.
TEST(GeometryCommands, LevelSliderWalksToTheLevelAndFollowsTheSubtool)
{
    Geo g;
    Command& slider = g.cmd("geometry.subdivision_level");
    EXPECT_EQ(slider.maxFn(), 1);
    g.threeLevels(0);
    EXPECT_EQ(slider.maxFn(), 3);
    EXPECT_EQ(slider.get(), 1);
    struct Case
    {
        float value;
        int level;  // from 0
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases run in order on one app, each starting from the level the last one left. Values
    // round to the nearest level and are held to the range: 2.4 gives 2 and so level 1, 2.6 gives
    // 3 and so level 2, and 1e30 ends at the top. Infinity is not taken as a very large number: it
    // leaves level 0, where -1e20 had put it.
    const Case cases[] = {{3, 2}, {1, 0}, {2.4f, 1}, {2.6f, 2}, {1e30f, 2}, {-1e20f, 0},
                          {nan, 0}, {std::numeric_limits<float>::infinity(), 0}};
    for (const Case& c : cases) {
        slider.set(c.value);
        EXPECT_EQ(g.tool().level, c.level) << c.value;
        EXPECT_EQ(slider.get(), float(c.level + 1)) << c.value;
    }
    // No active subtool: the slider shows 1 and its range ends at 1.
    g.app.scene.active = 7;
    EXPECT_EQ(slider.get(), 1);
    EXPECT_EQ(slider.maxFn(), 1);
    // Nothing is compared afterwards; the call just has to return without a subtool to change.
    slider.set(2);
}

TEST(GeometryCommands, DivideNoteAndRefusal)
{
    Geo g;
    // The note gives the count after the divide, not the present one: 6 quads become 24, and once
    // those are there the next divide makes 96.
    EXPECT_EQ(g.note("geometry.divide"), "Next divide: 24 polygons");
    g.fire("geometry.divide");
    EXPECT_FALSE(g.app.openError);
    EXPECT_EQ(g.tool().levels.size(), 2u);
    // Each level remembers whether it was made by a smooth divide; 1 is the smooth setting a new
    // app starts with.
    EXPECT_EQ(g.tool().levelSmooth.back(), 1);
    EXPECT_EQ(g.note("geometry.divide"), "Next divide: 96 polygons");

    // Below the top: the note says so and Divide reports the check's reason.
    g.fire("geometry.lower_subdivision_level");
    EXPECT_EQ(g.note("geometry.divide"), "Go to the top level to divide");
    g.fire("geometry.divide");
    g.expectError("Go to the highest level before dividing.");
    EXPECT_EQ(g.tool().levels.size(), 2u);

    // Deleting the higher level makes this level the top: the note follows.
    g.fire("geometry.delete_higher_levels");
    EXPECT_EQ(g.note("geometry.divide"), "Next divide: 24 polygons");

    // Not enough free memory.
    Geo m;
    // Far too little memory even for 24 polygons, so the refusal can be tested on the small cube.
    // Its count shows as 0.0 million in the message.
    setFreeMemoryOverride(1000);
    // Only the start is compared. The note puts its own words before the reason, while the error
    // box below begins with the reason, capitalised and ended with a full stop.
    EXPECT_EQ(m.note("geometry.divide").rfind("Cannot divide: dividing would make 0.0 million polygons, which needs "
                                              "about 0.0 GB of memory",
                                              0),
              0u);
    m.fire("geometry.divide");
    EXPECT_TRUE(m.app.openError);
    EXPECT_EQ(m.app.errorText.rfind("Dividing would make 0.0 million polygons", 0), 0u);
    EXPECT_EQ(m.app.errorText.back(), '.');
    EXPECT_EQ(m.tool().levels.size(), 1u);
    // Taken back before the next app, whose divide to a million polygons would otherwise be
    // refused as well.
    setFreeMemoryOverride(-1);

    // The note is kept while nothing it depends on changed; millions.
    Geo big;
    // 500 by 500 quads are 250000, and four times that is exactly one million, where the note
    // changes from plain digits to millions.
    big.app.scene.reset(testmesh::grid(500));
    EXPECT_EQ(big.note("geometry.divide"), "Next divide: 1.0 million polygons");
    // Planted in the stored note: were the text worked out again on the next call, the count would
    // replace it.
    big.app.divideNote.text = "kept";
    EXPECT_EQ(big.note("geometry.divide"), "kept");
    // A change of the active subtool must drop the stored text; with none at index 3 the note is
    // empty.
    big.app.scene.active = 3;
    EXPECT_EQ(big.note("geometry.divide"), "");
}

TEST(GeometryCommands, SmoothWhenDividingAndSteppingAtTheEnds)
{
    Geo g;
    EXPECT_TRUE(g.lit("geometry.smooth_when_dividing"));
    g.fire("geometry.smooth_when_dividing");
    EXPECT_FALSE(g.lit("geometry.smooth_when_dividing"));
    EXPECT_EQ(g.app.status(), "Divide keeps the shape faceted");
    g.fire("geometry.divide");
    // The toggle was off at the divide, so the new level is recorded as faceted.
    EXPECT_EQ(g.tool().levelSmooth.back(), 0);
    g.fire("geometry.smooth_when_dividing");
    EXPECT_EQ(g.app.status(), "Divide rounds the shape");

    // Divide has left the subtool on its new top level, so there is nowhere higher to go.
    g.fire("geometry.higher_subdivision_level");
    EXPECT_EQ(g.app.status(), "Already at the highest level");
    g.fire("geometry.lower_subdivision_level");
    EXPECT_EQ(g.tool().level, 0);
    g.fire("geometry.lower_subdivision_level");
    EXPECT_EQ(g.app.status(), "Already at the lowest level");
    g.fire("geometry.higher_subdivision_level");
    EXPECT_EQ(g.tool().level, 1);
    // Run from the upper of two levels, it removes the cube underneath and leaves the 24 polygons
    // as the only level.
    g.fire("geometry.delete_lower_levels");
    EXPECT_EQ(g.tool().levels.size(), 1u);
    EXPECT_EQ(g.tool().mesh().faces.size(), 24u);
}

// Follows the settings from the sliders to the app's stored values and on to the subtool's
// preview. The preview is later turned into real levels.
TEST(GeometryCommands, LiveSubdivisionToggleSlidersAndApply)
{
    Geo g;
    // Changed while off: only stored, used when switched on.
    g.set("geometry.live_smooth_levels", 1);
    EXPECT_FALSE(g.tool().live.on);
    EXPECT_EQ(g.app.liveSmoothLevels, 1);
    EXPECT_EQ(g.note("geometry.live_subdivision"), "");

    g.fire("geometry.live_subdivision");
    EXPECT_TRUE(g.lit("geometry.live_subdivision"));
    // One smooth level over the cube shows 6 x 4 = 24 polygons, while sculpting still works on the
    // 6.
    EXPECT_EQ(g.app.status(), "Live Subdivision: 0 flat and 1 smooth, showing 24 polygons (you sculpt the 6 underneath)");
    EXPECT_EQ(g.note("geometry.live_subdivision"), "Showing 24 polygons (sculpting 6)");

    // Re-applied from the sliders, the answer on the status line unchanged.
    g.set("geometry.live_smooth_levels", 2.6f);
    EXPECT_EQ(g.app.liveSmoothLevels, 3);
    EXPECT_EQ(g.tool().live.smooth, 3);
    EXPECT_EQ(g.app.status(), "Live Subdivision: 0 flat and 3 smooth, showing 384 polygons (you sculpt the 6 underneath)");
    // Held to the slider's upper end of 3. The NaN that follows must leave that 3 in place.
    g.set("geometry.live_flat_levels", 1e30f);
    EXPECT_EQ(g.app.liveFlatLevels, 3);
    EXPECT_EQ(g.tool().live.flat, 3);
    g.set("geometry.live_flat_levels", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(g.app.liveFlatLevels, 3);
    // Back to no flat levels, so the three smooth ones alone give 384 again and Apply below has
    // three levels to add.
    g.set("geometry.live_flat_levels", 0);
    EXPECT_EQ(g.note("geometry.live_subdivision"), "Showing 384 polygons (sculpting 6)");

    g.fire("geometry.apply_live_subdivision");
    EXPECT_FALSE(g.app.openError);
    // The three previewed levels become real ones on top of the cube, and the preview switches
    // itself off.
    EXPECT_EQ(g.tool().levels.size(), 4u);
    EXPECT_FALSE(g.lit("geometry.live_subdivision"));

    // Applying with the preview off, and switching it on below the top.
    g.fire("geometry.apply_live_subdivision");
    g.expectError("Cannot apply Live Subdivision: Live Subdivision is off.");
    // Apply left the subtool on its top level; one step down is enough for the refusal.
    g.fire("geometry.lower_subdivision_level");
    g.fire("geometry.live_subdivision");
    g.expectError("Live Subdivision works on the highest level: go up, or use Delete Higher Levels first.");
    EXPECT_FALSE(g.tool().live.on);

    // Without an active subtool nothing happens.
    g.app.scene.active = 4;
    // A text of the test's own, so that any status written by the two commands would show.
    g.app.setStatus("before");
    g.fire("geometry.live_subdivision");
    g.fire("geometry.vazedezar");
    EXPECT_EQ(g.app.status(), "before");
    EXPECT_FALSE(g.lit("geometry.live_subdivision"));
    EXPECT_FALSE(g.lit("geometry.vazedezar"));
}

// The tile and height live in the app; switching on hands them to the subtool as micro.kind and
// micro.size, and changes made while it is on go through at once.
TEST(GeometryCommands, VazedEzarToggleTileHeightAndApply)
{
    Geo g;
    // Tile and height changed while off are only stored.
    chooseVazedTile(g.app, 1);
    g.set("geometry.vazedezar_height", 2);
    EXPECT_FALSE(g.tool().micro.on);
    EXPECT_EQ(g.app.vazedTile, 1);
    EXPECT_EQ(g.app.vazedHeight, 2);
    EXPECT_EQ(g.note("geometry.vazedezar"), "");

    g.fire("geometry.vazedezar");
    ASSERT_TRUE(g.lit("geometry.vazedezar"));
    // Read from the subtool instead of written out, as the number depends on the tile's own mesh.
    // The status prints it in full, the note through countText.
    const size_t shown = g.tool().micro.mesh.faces.size();
    EXPECT_EQ(g.app.status(), "VazedEzar: scales on each of 6 polygons, showing " + std::to_string(shown) + " polygons");
    EXPECT_EQ(g.tool().micro.kind, 1);
    EXPECT_EQ(g.tool().micro.size, 2);
    EXPECT_EQ(g.note("geometry.vazedezar"), "Showing " + countText(shown) + " polygons (masked polygons stay plain)");

    // No second switching on is needed: a new tile rebuilds the surface and writes a new status
    // line.
    chooseVazedTile(g.app, 0);
    EXPECT_EQ(g.tool().micro.kind, 0);
    EXPECT_EQ(g.app.status().rfind("VazedEzar: studs on each of 6 polygons", 0), 0u);
    g.set("geometry.vazedezar_height", 9);  // stored; the scene holds the tile to 3
    EXPECT_EQ(g.app.vazedHeight, 9);
    EXPECT_EQ(g.tool().micro.size, 3);
    g.set("geometry.vazedezar_height", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(g.app.vazedHeight, 9);

    // Live Subdivision's note counts the tiles until its preview is built.
    g.tool().live.on = 1;
    g.tool().live.preview.clear();
    EXPECT_EQ(g.note("geometry.live_subdivision"), "Showing " + countText(g.tool().micro.mesh.faces.size()) +
                                                       " polygons (sculpting 6)");
    // Put back so that the apply below meets VazedEzar alone.
    g.tool().live.on = 0;

    g.fire("geometry.apply_vazedezar");
    EXPECT_FALSE(g.app.openError);
    EXPECT_FALSE(g.lit("geometry.vazedezar"));
    EXPECT_EQ(g.app.status(), "VazedEzar applied: " + std::to_string(g.tool().mesh().faces.size()) + " polygons");
    g.fire("geometry.apply_vazedezar");
    g.expectError("Cannot apply VazedEzar: VazedEzar is off.");
}

// First without an insert brush, which must add nothing, then with one made from the cube.
TEST(GeometryCommands, MeshFromBrushGivesThePartBack)
{
    Geo g;
    const size_t tools = g.app.scene.tools.size();
    g.fire("geometry.mesh_from_brush");
    g.expectError("There is no insert brush of your own yet (Brush > Create Insert Brush).");
    EXPECT_EQ(g.app.scene.tools.size(), tools);

    g.fire("brush.create_insert_brush");
    g.fire("geometry.mesh_from_brush");
    ASSERT_EQ(g.app.scene.tools.size(), tools + 1);
    // The command makes the new subtool the active one, while g.tool() remains the cube the brush
    // was made from. The status is expected to carry the cube's name.
    const Mesh& part = g.app.scene.activeTool()->mesh();
    EXPECT_EQ(g.app.status(), "the brush's part \"" + g.tool().name + "\" is subtool 2 (" +
                                  std::to_string(part.faces.size()) + " polygons)");
    vec3 lo, hi;
    part.bounds(lo, hi);
    // The part comes back in the brush's own measure: standing on y = 0, with its longest side 1.
    EXPECT_NEAR(lo.y, 0.0f, 1e-6f);
    EXPECT_NEAR(std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}), 1.0f, 1e-6f);
}

namespace
{
// In registration order, like kLevels; the distances checked at the end of the registration test
// count along these rows.
const Reg kModify[] = {
    {"geometry.durivozi_polygons", "DuriVozi", "", 0, kSlider, "durivozi", "Polygons", false, false},
    {"geometry.durivozi_follow_bends", "DuriVozi", "", 0, kSlider, "durivozi", "Bends", false, false},
    {"geometry.durivozi_symmetry_x", "DuriVozi", "", 0, kButton, "symmetry:X", "Sym X", true, true},
    {"geometry.durivozi_quads_only", "DuriVozi", "", 0, kButton, "divide", "Quads", true, true},
    {"geometry.durivozi", "DuriVozi", "Alt+R", ImGuiMod_Alt | ImGuiKey_R, kButton, "durivozi", "", false, false},
    {"geometry.morvmesh_resolution", "MorvMesh", "", 0, kSlider, "morvmesh", "Resolution", false, false},
    {"geometry.morvmesh", "MorvMesh", "Ctrl+R", C | ImGuiKey_R, kButton, "morvmesh", "", false, false},
    {"geometry.decimate_keep", "Decimate", "", 0, kSlider, "decimate", "Keep", false, false},
    {"geometry.decimate", "Decimate", "", 0, kButton, "decimate", "", false, false},
    {"geometry.close_holes", "Modify", "", 0, kButton, "holes", "", false, false},
    {"geometry.flip_normals", "Modify", "", 0, kButton, "flip", "", false, false},
    {"geometry.mirror_and_weld_x", "Modify", "", 0, kButton, "mirror:X", "Mirror X", false, false},
    {"geometry.mirror_and_weld_y", "Modify", "", 0, kButton, "mirror:Y", "Mirror Y", false, false},
    {"geometry.mirror_and_weld_z", "Modify", "", 0, kButton, "mirror:Z", "Mirror Z", false, false},
    {"geometry.deform_amount", "Modify", "", 0, kSlider, "inflateall", "Amount", false, false},
    {"geometry.smooth_whole_subtool", "Modify", "", 0, kButton, "smoothall", "Smooth", false, false},
    {"geometry.inflate_whole_subtool", "Modify", "", 0, kButton, "inflateall", "Inflate", false, false},
    {"geometry.deflate_whole_subtool", "Modify", "", 0, kButton, "deflateall", "Deflate", false, false},
};

// The DuriVozi polygon slider is left out because it runs on a logarithmic scale, which the loop
// over this table rules out; its values are checked separately.
const SliderReg kModifySliders[] = {
    {"geometry.durivozi_follow_bends", 0, 1, "%.2f", false},
    {"geometry.morvmesh_resolution", 16, 400, "%.0f", true},
    {"geometry.decimate_keep", 1, 90, "%.0f%%", false},
    {"geometry.deform_amount", 0.02f, 1, "%.2f", false},
};

// The positions of the active level, to compare a command with its operation.
std::vector<vec3> positionsOf(Scene& s)
{
    // Returns a copy, so the result does not change with the scene afterwards.
    return s.activeTool()->mesh().positions;
}
}  // namespace

TEST(ModifyCommands, RegistrationTable)
{
    App a;
    a.buildModifyCommands();
    ASSERT_EQ(a.commands.size(), std::size(kModify));
    for (size_t i = 0; i < std::size(kModify); ++i) {
        const Reg& r = kModify[i];
        const Command& c = a.commands[i];
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.section, r.section) << r.id;
        EXPECT_EQ(c.keyText, r.key) << r.id;
        EXPECT_EQ(c.chord, r.chord) << r.id;
        EXPECT_EQ(c.kind, r.kind) << r.id;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.shortLabel, r.shortLabel) << r.id;
        EXPECT_EQ(c.keepOpen, r.keepOpen) << r.id;
        EXPECT_EQ(bool(c.checked), r.toggle) << r.id;
    }
    for (const SliderReg& r : kModifySliders) {
        const Command& c = registered(a, r.id);
        EXPECT_EQ(c.min, r.min) << r.id;
        EXPECT_EQ(c.max, r.max) << r.id;
        EXPECT_EQ(c.format, r.format) << r.id;
        EXPECT_EQ(c.whole, r.whole) << r.id;
        EXPECT_FALSE(c.logScale) << r.id;
    }
    EXPECT_EQ(registered(a, "geometry.morvmesh").help,
              "Rebuilds the surface as even polygons and fuses overlapping pieces (Group, Polish and Project below "
              "change how)");
    EXPECT_EQ(registered(a, "geometry.deform_amount").help, "How much Smooth, Inflate and Deflate Whole Subtool do");
    const Command& polygons = registered(a, "geometry.durivozi_polygons");
    EXPECT_EQ(polygons.min, 200);
    EXPECT_EQ(polygons.max, 100000);
    EXPECT_EQ(polygons.format, "%.0f");
    EXPECT_TRUE(polygons.logScale);
    EXPECT_TRUE(polygons.whole);
    EXPECT_EQ(registered(a, "geometry.durivozi").help,
              "New quads that follow the shape: rows run round limbs and along creases. For animation, games and "
              "clean subdivision");

    // Right after the level and preview commands in the catalogue.
    Geo g;
    EXPECT_EQ(indexOf(g.app, "geometry.durivozi_polygons"), indexOf(g.app, "geometry.apply_vazedezar") + 1);
    // The distances follow from the table: row 5 is the resolution slider and row 17 the last one,
    // 12 further on. A command registered in between would shift them, so the MorvMesh options
    // have to be registered elsewhere.
    EXPECT_EQ(indexOf(g.app, "geometry.morvmesh_resolution"), indexOf(g.app, "geometry.durivozi_polygons") + 5);
    EXPECT_EQ(indexOf(g.app, "geometry.deflate_whole_subtool"), indexOf(g.app, "geometry.morvmesh_resolution") + 12);
}

TEST(ModifyCommands, MorvMeshPaths)
{
    // All options off: the plain rebuild, its own status untouched.
    Geo g;
    g.app.scene.reset(prim::sphere(1, 8));
    g.set("geometry.morvmesh_resolution", 23.6f);
    EXPECT_EQ(g.app.morvMeshResolution, 24);
    g.set("geometry.morvmesh_resolution", 1e30f);
    EXPECT_EQ(g.app.morvMeshResolution, 400);
    g.set("geometry.morvmesh_resolution", 24);
    // A second scene with the same sphere, rebuilt by calling the operation directly. The command
    // must end with the same status and face count.
    Scene twin;
    twin.reset(prim::sphere(1, 8));
    twin.remesh(24);
    g.fire("geometry.morvmesh");
    EXPECT_FALSE(g.app.openError);
    EXPECT_EQ(g.app.status(), twin.status);
    EXPECT_EQ(g.tool().mesh().faces.size(), twin.activeTool()->mesh().faces.size());

    // With Group, Polish or Project on: the rebuild with options, one step;
    // nothing closed to rebuild says so on the status line, without an error box.
    for (const char* option : {"geometry.morvmesh_group", "geometry.morvmesh_polish", "geometry.morvmesh_project"}) {
        // A new app for each option, so that exactly one of the three is switched on at a time.
        testfiles::TempDir dir{"daskolin_geo_"};
        App app;
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
        app.fire(*app.item(option));
        app.morvMeshResolution = 24;
        app.scene.reset(prim::sphere(1, 8));
        // Cleared after the reset so that the one entry expected below can only come from the
        // rebuild.
        app.scene.undoStack.clear();
        app.fire(*app.item("geometry.morvmesh"));
        EXPECT_FALSE(app.openError) << option;
        const size_t faces = app.scene.activeTool()->mesh().faces.size();
        EXPECT_EQ(app.status(), "MorvMesh: " + std::to_string(faces) + " polygons") << option;
        ASSERT_EQ(app.scene.undoStack.size(), 1u) << option;
        EXPECT_EQ(app.scene.undoStack.back()->label, "MorvMesh") << option;

        app.scene.reset(prim::plane(1, 4));
        app.scene.undoStack.clear();
        const size_t open = app.scene.activeTool()->mesh().faces.size();
        app.fire(*app.item("geometry.morvmesh"));
        EXPECT_FALSE(app.openError) << option;
        // An empty undo stack means that nothing was rebuilt; only then must the status say so and
        // the open plane keep its faces. If a rebuild did happen, just the absence of an error box
        // is checked.
        if (app.scene.undoStack.empty()) {
            EXPECT_EQ(app.status(), "MorvMesh found no closed volume") << option;
            EXPECT_EQ(app.scene.activeTool()->mesh().faces.size(), open) << option;
        }
    }
}

TEST(ModifyCommands, DecimateAndTheWholeSubtoolChanges)
{
    // Each command against its operation with the values it should hand on.
    struct Case
    {
        const char* id;
        std::function<void(Scene&, float radius)> op;
    };
    // The numbers are the settings a new app starts with: a quarter of the polygons kept and an
    // amount of 0.25. A changed default has to be changed here as well. The last two pass a
    // distance that grows with the model's radius.
    const Case cases[] = {
        {"geometry.decimate", [](Scene& s, float) { s.decimate(0.25f); }},
        {"geometry.flip_normals", [](Scene& s, float) { s.flipNormals(); }},
        {"geometry.mirror_and_weld_x", [](Scene& s, float) { s.mirrorWeld(0); }},
        {"geometry.mirror_and_weld_y", [](Scene& s, float) { s.mirrorWeld(1); }},
        {"geometry.mirror_and_weld_z", [](Scene& s, float) { s.mirrorWeld(2); }},
        {"geometry.smooth_whole_subtool", [](Scene& s, float) { s.smoothAll(0.25f, 1); }},
        {"geometry.inflate_whole_subtool", [](Scene& s, float r) { s.inflateAll(0.25f * r * 0.05f); }},
        {"geometry.deflate_whole_subtool", [](Scene& s, float r) { s.inflateAll(-0.25f * r * 0.05f); }},
    };
    for (const Case& c : cases) {
        Geo g;
        Mesh m = prim::sphere(10, 8);
        // Shifts only the half with positive x, so that mirroring has something to change and a
        // command using the wrong axis gives other positions.
        for (vec3& p : m.positions) p = p + vec3(3, 1, 0) * (p.x > 0 ? 1.0f : 0.0f);  // not mirror-symmetric
        m.topologyChanged();
        g.app.scene.reset(m);
        // Measures the model just loaded; the radius must be read after this and before the
        // command runs, as both sides need the same value.
        g.app.updateScale();
        const float radius = g.app.modelRadius;
        Scene twin;
        twin.reset(m);
        c.op(twin, radius);
        g.fire(c.id);
        EXPECT_EQ(g.app.status(), twin.status) << c.id;
        EXPECT_EQ(g.tool().mesh().triCount(), twin.activeTool()->mesh().triCount()) << c.id;
        // Compared exactly, without a tolerance: the operation above has to work out its distance
        // in the same floating-point steps as the command.
        EXPECT_EQ(positionsOf(g.app.scene), positionsOf(twin)) << c.id;
        EXPECT_EQ(g.app.scene.undoStack.size(), 1u) << c.id;
    }

    // Inflate by a quarter of the model's radius over 20: 0.125 at radius 10.
    Geo g;
    Mesh ball = prim::sphere(10, 8);
    g.app.scene.reset(ball);
    g.app.updateScale();
    EXPECT_NEAR(g.app.modelRadius, 10, 0.5f);
    // The measured radius is only near 10; setting it makes the step exactly 0.25 x 10 x 0.05 =
    // 0.125. It is set again before each further command so that every step has that length.
    g.app.modelRadius = 10;
    g.fire("geometry.inflate_whole_subtool");
    EXPECT_NEAR(length(g.tool().mesh().positions[0]) - length(ball.positions[0]), 0.125f, 1e-4f);
    g.app.modelRadius = 10;
    g.fire("geometry.deflate_whole_subtool");
    g.app.modelRadius = 10;
    g.fire("geometry.deflate_whole_subtool");
    // One step out and two steps in leave the point 0.125 inside the original ball.
    EXPECT_NEAR(length(g.tool().mesh().positions[0]) - length(ball.positions[0]), -0.125f, 1e-4f);

    // Keep is shown and stored as a percentage; an open grid gets its hole closed.
    g.set("geometry.decimate_keep", 40);
    EXPECT_EQ(g.get("geometry.decimate_keep"), 40);
    g.set("geometry.decimate_keep", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(g.app.decimateKeep, 40);
    // The ball is closed, so the command only reports that. The grid's outer edge is a single loop
    // and counts as one hole.
    g.fire("geometry.close_holes");
    EXPECT_EQ(g.app.status(), "No holes found");
    g.app.scene.reset(testmesh::grid(3));
    g.fire("geometry.close_holes");
    EXPECT_EQ(g.app.status(), "Closed 1 hole(s)");
}

TEST(ModifyCommands, DuriVoziSettingsRunAndFailure)
{
    Geo g;
    // The polygon slider stores whole numbers inside its range.
    struct Stored
    {
        float value;
        int polygons;
    };
    // Rounds to the nearest whole number, a half going up (1234.5 gives 1235), then holds the
    // result to 200 and 100000. The last case leaves 200, which the NaN below must not change.
    for (const Stored& c : {Stored{1234.4f, 1234}, Stored{1234.5f, 1235}, Stored{1e30f, 100000}, Stored{-5, 200}}) {
        g.set("geometry.durivozi_polygons", c.value);
        EXPECT_EQ(g.app.duriVozi.polygons, c.polygons) << c.value;
    }
    g.set("geometry.durivozi_polygons", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(g.app.duriVozi.polygons, 200);
    g.set("geometry.durivozi_follow_bends", 0.8f);
    EXPECT_FLOAT_EQ(g.app.duriVozi.bends, 0.8f);
    // A new app starts with symmetry off and quads only on, so firing each toggle once turns both
    // round.
    EXPECT_FALSE(g.lit("geometry.durivozi_symmetry_x"));
    EXPECT_TRUE(g.lit("geometry.durivozi_quads_only"));
    g.app.setStatus("before");
    g.fire("geometry.durivozi_symmetry_x");
    g.fire("geometry.durivozi_quads_only");
    EXPECT_TRUE(g.app.duriVozi.symmetry);
    EXPECT_FALSE(g.app.duriVozi.quadsOnly);
    EXPECT_EQ(g.app.status(), "before");  // no status text
    // Switched on again for the run below.
    g.fire("geometry.durivozi_quads_only");

    g.app.scene.reset(prim::sphere(1, 12));
    g.fire("geometry.durivozi");
    EXPECT_FALSE(g.app.openError) << g.app.errorText;
    const std::string status = g.app.status();
    const size_t faces = g.tool().mesh().faces.size();
    // The face count is known from the mesh, but the share of quads and the time taken are not, so
    // only the words around them are compared.
    EXPECT_EQ(status.rfind("DuriVozi: " + std::to_string(faces) + " polygons (", 0), 0u) << status;
    EXPECT_NE(status.find(" quads) in "), std::string::npos) << status;
    EXPECT_EQ(status.substr(status.size() - 2), " s") << status;

    // A surface without area: the remesher's message in the error box.
    Mesh flat = testmesh::grid(2);
    // With all corners on one point the grid keeps its 4 faces but has no area to lay new quads
    // on.
    for (vec3& p : flat.positions) p = vec3();
    flat.topologyChanged();
    g.app.scene.reset(flat);
    g.fire("geometry.durivozi");
    g.expectError("DuriVozi could not run: The surface has no area.");
    // After the failure the subtool still has its old mesh.
    EXPECT_EQ(g.tool().mesh().faces.size(), 4u);
}
