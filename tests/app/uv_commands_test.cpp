// The UV map commands on an app without a window: their registration, the
// setters' clamps and rounding, the size toggles, Morph UV's rule, refusals
// through the error box with no undo step, and a script on the start-up
// sphere that maps, flips, lays out flat and back and steps back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "script/script.h"
#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace
{

// The folder sits in a base of its own because bases are built in order and before members:
// Headless passes dir's path to the ArrayApp constructor, so the folder must exist by then. As a
// member of Headless it would be built too late. On the way down the app goes first and the folder
// after it.
struct Folder
{
    testfiles::TempDir dir{"daskolin_uvapp_"};
};

// A windowless app on a small sphere.
struct Headless : Folder, arraytest::ArrayApp
{
    Headless() : arraytest::ArrayApp(dir.dir.string()) {}
    // Dereferences the active subtool without a check, so it is only for tests whose app still has
    // one.
    SubTool& tool() { return *app.scene.activeTool(); }
};

// One expected registration. The fields min, max and whole are compared for sliders alone; the
// zeros in button and toggle rows are fillers.
struct Reg
{
    const char* id;
    char kind;  // 'b' button, 't' toggle, 's' slider
    const char* icon;
    float min, max;
    bool whole;
    const char* help;
};

// The order of the rows is part of the test: Registration compares row i with the command i places
// after the first one, and picks two labels by row number. A command added in the middle needs its
// row at the same place here, and the numbers 6 and 24 there adjusted.
const Reg kUvCommands[] = {
    {"tool.uv_create_auvtiles", 'b', "uvmap", 0, 0, false,
     "Every polygon gets a square tile of its own on the picture, bigger polygons bigger tiles (AUVRatio says how "
     "much). No stretching, but neighbours are not next to each other: for baking and for painting on the model, "
     "not for painting on the flat picture"},
    {"tool.uv_create_guvtiles", 'b', "uvmap", 0, 0, false,
     "Every polygon gets a square tile of its own, all the same size"},
    {"tool.uv_create_puvtiles", 'b', "uvmap", 0, 0, false,
     "Every polygon gets a tile in its own proportions, packed tightly: the least stretching and the best use of "
     "the picture"},
    {"tool.uv_create_uvtile", 'b', "uvmap", 0, 0, false,
     "Every polygon covers the whole picture: a pattern repeated on each polygon"},
    {"tool.uv_create_uvc", 'b', "uvmap", 0, 0, false,
     "The picture is wrapped round the model like a label round a tin (the seam at the back)"},
    {"tool.uv_create_uvp", 'b', "uvmap", 0, 0, false, "The picture is thrown onto the model from the front"},
    {"tool.uv_create_uvs", 'b', "uvmap", 0, 0, false,
     "The picture is wrapped round the model like a map round a globe"},
    {"tool.uv_create_uvb", 'b', "uvmap", 0, 0, false,
     "The picture is thrown onto the model from six sides, the same picture on each"},
    {"tool.uv_create_uvbt", 'b', "uvmap", 0, 0, false,
     "The picture is thrown on from six sides, and each side has a part of the picture of its own"},
    {"tool.uv_create_fiberuv", 'b', "uvmap", 0, 0, false,
     "For the strands of a Fibers subtool: every strand has the whole picture, root at the bottom and tip at the "
     "top, so one painted strand colours them all"},
    {"tool.delete_uv", 'b', "delete", 0, 0, false, "Takes the UV map of this subtool away"},
    {"tool.morph_uv", 't', "uvmap", 0, 0, false,
     "Shows the subtool laid out flat as its UV map, every polygon where the map puts it. Click again to bring its "
     "shape back (do that before sculpting on)"},
    {"tool.uv_map_size", 's', "slider", 256, 8192, true,
     "How many pixels wide and high the texture picture of this map is meant to be (the gap round a tile is "
     "measured in these pixels)"},
    {"tool.uv_map_size_512", 't', "uvmap", 0, 0, false, "Sets the UV map size to 512 pixels"},
    {"tool.uv_map_size_1024", 't', "uvmap", 0, 0, false, "Sets the UV map size to 1024 pixels"},
    {"tool.uv_map_size_2048", 't', "uvmap", 0, 0, false, "Sets the UV map size to 2048 pixels"},
    {"tool.uv_map_size_4096", 't', "uvmap", 0, 0, false, "Sets the UV map size to 4096 pixels"},
    {"tool.uv_map_border", 's', "slider", 0, 64, false,
     "The gap left round every tile, in pixels of the map size, so colours do not bleed from one tile into the "
     "next. For the next map made"},
    {"tool.uv_auvratio", 's', "slider", 0, 100, false,
     "AUVTiles: at 100 a tile is as much bigger as its polygon is, at 0 all tiles are the same size"},
    {"tool.uv_hrepeat", 's', "slider", 1, 64, true, "How many times the picture repeats across the next map made"},
    {"tool.uv_vrepeat", 's', "slider", 1, 64, true, "How many times the picture repeats up the next map made"},
    {"tool.uv_adju", 's', "slider", -100, 100, false,
     "How far ApplyAdj moves the map across, in hundredths of the picture"},
    {"tool.uv_adjv", 's', "slider", -100, 100, false, "How far ApplyAdj moves the map up, in hundredths of the picture"},
    {"tool.uv_applyadj", 'b', "apply", 0, 0, false, "Moves the map by AdjU and AdjV"},
    {"tool.uv_switch_u_v", 'b', "uvmap", 0, 0, false,
     "Across and up change places in the map (the picture is turned on its side and mirrored)"},
    {"tool.uv_cycle_uv", 'b', "uvmap", 0, 0, false,
     "Turns every polygon's corners one on in the map: the picture on each tile turns a quarter"},
    {"tool.uv_flip_u", 'b', "uvmap", 0, 0, false, "Flips the map left to right"},
    {"tool.uv_flip_v", 'b', "uvmap", 0, 0, false, "Flips the map top to bottom"},
};

}  // namespace

TEST(UvCommands, Registration)
{
    App b;
    // A section name set before the build must not leak into these commands: every row below
    // expects an empty section.
    b.section = "Left over";
    b.buildGroup4C();
    size_t at = 0;
    // The block is found by its first id, so commands registered before it do not matter. If the
    // id is absent, at ends at the size of the list and the assert below stops the test before
    // anything is read past the end.
    while (at < b.commands.size() && b.commands[at].id != kUvCommands[0].id)
        ++at;
    ASSERT_LE(at + std::size(kUvCommands), b.commands.size());
    for (size_t i = 0; i < std::size(kUvCommands); ++i)
    {
        const Reg& r = kUvCommands[i];
        const Command& c = b.commands[at + i];
        // Asserts instead of expecting, because one missing or extra command shifts all later rows
        // and would bury the cause under follow-on failures.
        ASSERT_EQ(c.id, r.id) << i;
        EXPECT_EQ(c.menu, "Tool") << r.id;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.help, r.help) << r.id;
        EXPECT_EQ(c.kind, r.kind == 's' ? kSlider : kButton) << r.id;
        // A toggle is registered as a button too; what sets it apart is that checked is filled in.
        // A 'b' row therefore also proves that checked is empty.
        EXPECT_EQ(bool(c.checked), r.kind == 't') << r.id;
        EXPECT_EQ(c.section, "") << r.id;
        EXPECT_EQ(c.keyText, "") << r.id;
        EXPECT_EQ(c.chord, 0) << r.id;
        EXPECT_EQ(c.shortLabel, "") << r.id;
        EXPECT_FALSE(c.keepOpen) << r.id;
        if (r.kind != 's')
            continue;
        EXPECT_EQ(c.min, r.min) << r.id;
        EXPECT_EQ(c.max, r.max) << r.id;
        EXPECT_EQ(c.format, "%.0f") << r.id;
        EXPECT_EQ(c.whole, r.whole) << r.id;
        EXPECT_FALSE(c.logScale) << r.id;
    }
    // Rows 6 and 24, counted from 0, are uv_create_uvs and uv_switch_u_v.
    EXPECT_EQ(b.commands[at + 6].label, "UV Create Uvs");
    EXPECT_EQ(b.commands[at + 24].label, "UV Switch U<>V");
}

TEST(UvCommands, SettersClampAndRound)
{
    // Stored and shown are kept apart because some sliders work in hundredths: AUVRatio typed as
    // 40 is held as 0.4 and read back as 40, and AdjU typed as -150 stops at -100 and is held as
    // -1.
    struct Row
    {
        const char* id;
        float typed;
        float stored;  // the Scene field
        float shown;   // the getter afterwards
    };
    // Map sizes land on multiples of 256: 700 becomes 3 x 256 = 768 and 1000 becomes 4 x 256 =
    // 1024, while 0 and 9000 stop at the limits. Repeats become whole numbers with 2.5 going up to
    // 3, and 1e30, far beyond what an integer holds, must still end at 64. The border keeps its
    // fraction.
    const Row rows[] = {
        {"tool.uv_map_size", 1000, 1024, 1024}, {"tool.uv_map_size", 0, 256, 256},
        {"tool.uv_map_size", 700, 768, 768},    {"tool.uv_map_size", 9000, 8192, 8192},
        {"tool.uv_map_border", -3, 0, 0},       {"tool.uv_map_border", 80, 64, 64},
        {"tool.uv_map_border", 2.5f, 2.5f, 2.5f}, {"tool.uv_auvratio", 250, 1, 100},
        {"tool.uv_auvratio", -5, 0, 0},         {"tool.uv_auvratio", 40, 0.4f, 40},
        {"tool.uv_hrepeat", 2.5f, 3, 3},        {"tool.uv_hrepeat", 0.4f, 1, 1},
        {"tool.uv_hrepeat", 100, 64, 64},       {"tool.uv_vrepeat", -7, 1, 1},
        {"tool.uv_vrepeat", 1e30f, 64, 64},     {"tool.uv_adju", -150, -1, -100},
        {"tool.uv_adju", 25, 0.25f, 25},        {"tool.uv_adjv", 150, 1, 100},
    };
    for (const Row& r : rows)
    {
        // A new app for every row, so no value left by an earlier row can make a later one pass.
        Headless h;
        Scene& s = h.app.scene;
        h.cmd(r.id).set(r.typed);
        const std::string id = r.id;
        // Picks the field behind the id. The last branch takes every id not named above it, so a
        // row for a new slider needs a branch here or it is compared with uvAdjV.
        const float stored = id == "tool.uv_map_size"      ? float(s.uvMapSize)
                             : id == "tool.uv_map_border"  ? s.uvMapBorder
                             : id == "tool.uv_auvratio"    ? s.uvAuvRatio
                             : id == "tool.uv_hrepeat"     ? float(s.uvHRepeat)
                             : id == "tool.uv_vrepeat"     ? float(s.uvVRepeat)
                             : id == "tool.uv_adju"        ? s.uvAdjU
                                                           : s.uvAdjV;
        EXPECT_FLOAT_EQ(stored, r.stored) << r.id << " " << r.typed;
        EXPECT_FLOAT_EQ(h.cmd(r.id).get(), r.shown) << r.id << " " << r.typed;
        // Changing a setting is not an edit of the model and leaves nothing to undo.
        EXPECT_TRUE(s.undoStack.empty()) << r.id;
    }
    // Numbers that are none leave the setting alone.
    Headless h;
    // NaN compares false with both limits, so a plain clamp can let it through. The values of a
    // fresh app, 1 and 0, must survive.
    h.cmd("tool.uv_hrepeat").set(NAN);
    h.cmd("tool.uv_adju").set(NAN);
    EXPECT_EQ(h.app.scene.uvHRepeat, 1);
    EXPECT_EQ(h.app.scene.uvAdjU, 0.0f);
}

TEST(UvCommands, SizeToggles)
{
    Headless h;
    // A fresh app starts at 2048, so that toggle is lit before any click.
    EXPECT_TRUE(h.lit("tool.uv_map_size_2048"));
    h.fire("tool.uv_map_size_512");
    EXPECT_EQ(h.app.scene.uvMapSize, 512);
    EXPECT_EQ(h.app.status(), "UV map size 512");
    EXPECT_TRUE(h.lit("tool.uv_map_size_512"));
    EXPECT_FALSE(h.lit("tool.uv_map_size_2048"));
    // The toggles follow the size itself and not the last click: 1000 typed on the slider rounds
    // to 1024 and lights that toggle.
    h.cmd("tool.uv_map_size").set(1000);
    EXPECT_TRUE(h.lit("tool.uv_map_size_1024"));
    EXPECT_FALSE(h.lit("tool.uv_map_size_512"));
}

TEST(UvCommands, MorphUvFollowsTheActiveSubtool)
{
    Headless h;
    Scene& s = h.app.scene;
    // The copy is made before the map, so the second subtool has none. The first stays active.
    s.tools.push_back(std::make_unique<SubTool>(*s.tools[0]));
    h.fire("tool.uv_create_guvtiles");
    EXPECT_FALSE(h.lit("tool.morph_uv"));
    h.fire("tool.morph_uv");
    EXPECT_TRUE(h.lit("tool.morph_uv"));
    EXPECT_EQ(s.uvMorphTool, s.tools[0].get());
    EXPECT_EQ(h.app.status(), "The subtool is laid out flat as its UV map: Morph UV again brings its shape back");

    // Another subtool: the toggle reads off and a click lays that one out
    // (it has no map: the first comes back and the refusal shows).
    s.active = 1;
    EXPECT_FALSE(h.lit("tool.morph_uv"));
    h.fire("tool.morph_uv");
    // The first subtool's shape is brought back even though laying out the second is then refused;
    // nothing may stay saved.
    EXPECT_EQ(s.uvMorphSaved, nullptr);
    EXPECT_TRUE(h.app.openError);
    EXPECT_EQ(h.app.errorText, "The subtool has no UV map (Tool > UV Map > Create makes one).");
    // uvHas answers for the active subtool, hence false here and true once the first is active
    // again.
    EXPECT_TRUE(s.uvHas() == false);
    s.active = 0;
    EXPECT_TRUE(s.uvHas());

    // On the flat one a click brings it back.
    h.app.openError = false;
    // The refused click already restored the first subtool, so it takes two clicks: one lays it
    // out again, the next brings it back.
    h.fire("tool.morph_uv");
    h.fire("tool.morph_uv");
    EXPECT_FALSE(h.lit("tool.morph_uv"));
    EXPECT_EQ(h.app.status(), "The subtool is back in its own shape");
    // The single step is the map's creation. None of the Morph UV clicks adds one.
    EXPECT_EQ(s.undoStack.size(), 1u);
}

TEST(UvCommands, RefusalsOpenTheErrorBoxAndTakeNoStep)
{
    struct Row
    {
        const char* id;
        bool emptyLevel;
        const char* error;
    };
    const Row rows[] = {
        {"tool.uv_create_fiberuv", false, "This subtool is not strands (Tool > Fibers > Accept makes them)."},
        {"tool.delete_uv", false, "The subtool has no UV map."},
        {"tool.uv_flip_u", false, "The subtool has no UV map (Tool > UV Map > Create makes one)."},
        {"tool.uv_applyadj", false, "The subtool has no UV map (Tool > UV Map > Create makes one)."},
    };
    for (const Row& r : rows)
    {
        Headless h;
        h.fire(r.id);
        EXPECT_TRUE(h.app.openError) << r.id;
        EXPECT_EQ(h.app.errorText, r.error) << r.id;
        EXPECT_TRUE(h.app.scene.undoStack.empty()) << r.id;
    }
    // Every create button on a subtool without polygons.
    for (const Reg& r : kUvCommands)
    {
        // rfind searching from position 0 can only match at the start, which makes it a prefix
        // test.
        if (std::string(r.id).rfind("tool.uv_create_", 0) != 0)
            continue;
        Headless h;
        h.tool().mesh() = Mesh();
        h.fire(r.id);
        // This holds for uv_create_fiberuv as well: on the sphere it is refused for not being
        // strands, but on an empty mesh the missing polygons are reported instead.
        EXPECT_EQ(h.app.errorText, "The subtool has no polygons.") << r.id;
        EXPECT_TRUE(h.app.scene.undoStack.empty()) << r.id;
        EXPECT_TRUE(h.tool().mesh().uvs.empty()) << r.id;
    }
}

TEST(UvCommandsEndToEnd, MapFlipMorphAndUndoOnTheStartUpSphere)
{
    testfiles::TempDir dir("daskolin_uv_e2e_");
    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    SubTool& t = *app.scene.activeTool();
    const size_t F = t.mesh().faces.size();
    ASSERT_GT(F, 0u);
    // A copy, not a reference, since the script moves the positions themselves when it lays the
    // subtool out.
    const std::vector<vec3> model = t.mesh().positions;
    // While the subtool lies flat uvpolygons reads 0, though the map is not lost: it counts again
    // after the second Morph UV. The two undos take back Flip U and the creation, as morphing
    // leaves no step between them.
    const ScriptResult r = app.runScriptText(
        "menu Tool \"UV Create PUVTiles\"\n"
        "expect uvpolygons > 0\n"
        "menu Tool \"UV Flip U\"\n"
        "menu Tool \"Morph UV\"\n"
        "expect uvpolygons = 0\n"
        "menu Tool \"Morph UV\"\n"
        "expect uvpolygons > 0\n"
        "expect uvcoverage > 10\n"
        "expect uvcoverage <= 100\n"
        "undo 2\n"
        "expect uvpolygons = 0\n",
        dir.dir.string());
    EXPECT_EQ(r.errors, 0) << r.log;
    // The script has eleven lines, and each counts as one ok. Adding or removing a line changes
    // this number.
    EXPECT_NE(r.log.find("11 ok: "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("0 error(s)"), std::string::npos) << r.log;
    // An exact comparison: after laying out, bringing back and undoing, the positions must be the
    // very same values, not merely close ones.
    EXPECT_EQ(t.mesh().positions, model);
    EXPECT_FALSE(app.scene.uvHas());
    // One redo brings back only the creation, without the flip, and the map then has one entry for
    // each face.
    ASSERT_TRUE(app.scene.redo());
    EXPECT_EQ(t.mesh().uvs.size(), F);
}
