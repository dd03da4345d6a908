// The Brush commands after the brush family, the falloff, auto-masking and
// Lazy Mouse commands, and one command per brush option: registration, the
// step commands and setters with their clamps, tool arming and refusals.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "tests/app/app_fixture.h"

namespace
{
// Fed to the setters below, where a value that is not finite has to leave the stored setting as it
// was.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The registration in catalogue order without the menu-table filing, so that
// every command keeps the section it was registered in.
struct Registered
{
    // Builds its own App instead of using Catalogue, because filing may give a command another
    // menu and the tables describe what the builders themselves registered.
    App app;
    Registered()
    {
        // The section is state on the app that the builders work with, so it is set before the
        // first of them runs. The calls below then follow catalogue order, which checkRows
        // verifies through the position of each command in app.commands.
        app.section = "Brushes";
        app.buildBrushCommands();
        app.buildBrushSettings();
        // Runs between the settings and the groom builder so that Mesh From Brush lands next to
        // the insert commands; the registration test expects it in the section "Inserts".
        app.buildMeshFromBrush();
        app.buildGroomCommands();
        app.section = "stale";  // the group-2 builders empty it themselves
        app.buildGroup2Commands();
        // Made stale a second time so that the options builder is tested on its own: without this
        // line, an empty section left by the builder before it would hide a missing reset.
        app.section = "stale";
        app.buildGroup2Options();
        app.finishCommands();
    }
};

// The whole catalogue, filed.
struct Catalogue : apptest::Windowless
{
    // Runs the complete build, so ids, menus and keys are the final ones. The tests drive it
    // through the helpers of the base: fire, set, get, lit and cmd.
    Catalogue() { app.buildCommands(); }
};

// What a command is expected to look like right after registration. It has to stay an aggregate
// with the members in this order, since the helpers and tables below fill it by position and leave
// the rest at the defaults.
struct Row
{
    std::string id;
    std::string section;
    // The menu a command is registered for. checkRows compares it with menu before filing, and the
    // filing test compares it with homeMenu afterwards.
    std::string home;
    int kind;  // kButton, kSlider, kWidget
    std::string key = "";
    // An ImGui key, combined with modifier bits where needed, as in ImGuiMod_Ctrl | ImGuiKey_L; 0
    // means that no key is registered.
    int chord = 0;
    bool keepOpen = false;
    // The range in shown units, which can differ from the stored ones: a percentage slider has 0
    // to 100 here while the brush keeps 0 to 1. This and the format, whole and log members are
    // compared for sliders only.
    float min = 0, max = 1;
    std::string format = "%.2f";
    bool whole = false;
    bool log = false;
};

// Fills the first six members of Row; keepOpen stays false, so a toggle that keeps its menu open
// has to set it on the returned row.
Row button(const std::string& id, const char* section, const char* key = "", int chord = 0)
{
    return {id, section, "Brush", kButton, key, chord};
}

Row slider(const std::string& id, const char* section, float min, float max, const char* format, bool whole = false,
           bool log = false)
{
    // Only the first four members are given by position; the rest are set by name, because the
    // key, chord and keepOpen members lie between them and the range.
    Row r{id, section, "Brush", kSlider};
    r.min = min;
    r.max = max;
    r.format = format;
    r.whole = whole;
    r.log = log;
    return r;
}

// The commands of the Brush category after the brush family, in order.
std::vector<Row> brushRows()
{
    // The order of the rows is part of the expectation: checkRows wants each command at a higher
    // index than the row before it. A new command therefore goes in at the place where its builder
    // registers it.
    std::vector<Row> rows = {
        slider("brush.draw_size", "Settings", 0.005f, 1, "%.3f", false, true),
        slider("brush.intensity", "Settings", 1, 100, "%.0f"),
        slider("brush.hardness", "Settings", 0, 95, "%.0f"),
        slider("brush.spacing", "Settings", 3, 60, "%.0f%%"),
        button("brush.add", "Settings"),
        button("brush.subtract", "Settings"),
        button("brush.draw_size_bigger", "Settings", "]", ImGuiKey_RightBracket),
        button("brush.draw_size_smaller", "Settings", "[", ImGuiKey_LeftBracket),
        button("brush.intensity_stronger", "Settings", "=", ImGuiKey_Equal),
        button("brush.intensity_weaker", "Settings", "-", ImGuiKey_Minus),
        button("brush.symmetry_x", "Settings", "X", ImGuiKey_X),
        button("brush.symmetry_y", "Settings"),
        button("brush.symmetry_z", "Settings"),
        button("brush.backface_masking", "Settings"),
        button("brush.pen_pressure_intensity", "Settings"),
        button("brush.pen_pressure_size", "Settings"),
        button("brush.livemorv", "LiveMorv", "Ctrl+L", ImGuiMod_Ctrl | ImGuiKey_L),
        slider("brush.livemorv_detail", "LiveMorv", 1, 100, "%.0f"),
        slider("brush.planar_cut_depth", "Planar", 0, 100, "%.0f%%"),
        button("brush.planar_cut_depth_deeper", "Planar"),
        button("brush.planar_cut_depth_shallower", "Planar"),
    };
    // The position in this list is also the number the command puts into stampTool, counted from
    // 0: ring gives 2, disc 3 and cross 7, as the arming test expects.
    for (const char* s : {"spiral", "swirl", "ring", "disc", "rivet", "diamond", "square", "cross"})
        rows.push_back(button("brush.stamp_" + std::string(s), "Stamps"));
    // Curve tools count from 1, because 0 in curveTool means none: strap is 1, tube 4 and own_mesh
    // 5.
    for (const char* c : {"strap", "rope", "chain", "tube", "own_mesh"})
        rows.push_back(button("brush.curve_" + std::string(c), "Curves"));
    // Insert tools count from 0 with -1 for none: stud is 0, tassel 5 and own_mesh 6.
    for (const char* p : {"stud", "spike", "ring", "buckle", "plate", "tassel", "own_mesh"})
        rows.push_back(button("brush.insert_" + std::string(p), "Inserts"));
    const std::vector<Row> inserts = {
        button("brush.create_insert_brush", "Inserts"),
        button("brush.create_insert_set_brush", "Inserts"),
        slider("brush.multimesh_select", "Inserts", 1, 64, "%.0f", true),
        slider("brush.insert_variations", "Inserts", 0, 100, "%.0f"),
        slider("brush.insert_projection_strength", "Inserts", 0, 100, "%.0f"),
        button("brush.insert_triparts", "Inserts"),
        button("brush.insert_weld_points", "Inserts"),
        button("brush.insert_stretch", "Inserts"),
        slider("brush.insert_overlap", "Inserts", 0, 90, "%.0f"),
        slider("brush.insert_curve_res", "Inserts", 1, 32, "%.0f", true),
        slider("brush.insert_max_bend_angle", "Inserts", 0, 180, "%.0f"),
    };
    rows.insert(rows.end(), inserts.begin(), inserts.end());
    // Groom tools count from 0 as well, so clump, the third, is 2 in groomTool.
    for (const char* g : {"comb", "lengthen", "clump", "spike", "twist", "blow", "turbulence", "colorize",
                          "root_colorize"})
        rows.push_back(button("brush.groom_" + std::string(g), "Groom"));
    for (const char* g : {"preserve_length", "forward_propagation", "inverse_propagation", "stiffness", "springness",
                          "front_collision_tolerance", "front_collision_variations"})
        rows.push_back(slider("brush.groom_" + std::string(g), "Groom", 0, 100, "%.0f"));
    return rows;
}

// The twelve falloff, auto-masking and Lazy Mouse commands, in order.
std::vector<Row> falloffRows()
{
    // The section is empty in all of these rows, because the group-2 builder clears it before it
    // registers them.
    Row curve{"brush.falloff_curve", "", "Brush", kWidget};
    Row flat = button("brush.flat_curve", "");
    flat.keepOpen = true;
    Row cavity = button("brush.cavity_mask", "");
    cavity.keepOpen = true;
    Row topo = button("brush.topological", "");
    topo.keepOpen = true;
    Row lazy{"stroke.lazy_mouse", "", "Stroke", kButton};
    lazy.keepOpen = true;
    // The slider helper files everything under Brush, so the home menu is replaced here for the
    // Lazy Mouse sliders.
    auto strokeSlider = [](const char* id, float min, float max, const char* format) {
        Row r = slider(id, "", min, max, format);
        r.home = "Stroke";
        return r;
    };
    return {curve,
            flat,
            slider("brush.imbed", "", -100, 100, "%.0f"),
            cavity,
            slider("brush.cavity_mask_intensity", "", -100, 100, "%.0f"),
            slider("brush.backface_mask_intensity", "", 0, 100, "%.0f"),
            topo,
            slider("brush.topological_range", "", 0, 100, "%.0f"),
            lazy,
            strokeSlider("stroke.lazy_radius", 0, 6, "%.2f"),
            strokeSlider("stroke.lazy_smooth", 0, 100, "%.0f"),
            strokeSlider("stroke.lazy_step", 0, 100, "%.0f")};
}

// One command per brush option, in table order: t toggle, s slider (shown
// range and format), w whole-number slider, c curve widget; then the two
// picture widgets.
std::vector<Row> optionRows()
{
    // A compact form of Row for the long table. The range and format are given for the kinds 's'
    // and 'w' only; toggles and curve widgets leave them at their defaults, and the loop below
    // ignores them there.
    struct Opt
    {
        const char* id;
        char kind;
        float min = 0, max = 0;
        const char* format = "";
    };
    static const Opt opts[] = {
        {"brush.buildup", 't'},
        {"brush.accurate_samples", 't'},
        {"brush.constant_samples", 't'},
        {"brush.on_surface", 't'},
        {"brush.samples_radius", 's', 0.1f, 2, "%.2f"},
        {"brush.sample_normal", 's', 0, 1, "%.2f"},
        {"brush.sample_position", 's', 0, 1, "%.2f"},
        {"brush.preserve_edge", 's', 0, 100, "%.0f"},
        {"brush.stabilize_orientation", 's', 0, 100, "%.0f"},
        {"brush.stabilize_direction", 's', 0, 100, "%.0f"},
        {"brush.ortho", 's', 0, 100, "%.0f"},
        {"brush.depth_mask", 't'},
        {"brush.inner_depth", 's', -1, 0, "%.2f"},
        {"brush.outer_depth", 's', 0, 1, "%.2f"},
        {"brush.depth_curve", 'c'},
        {"brush.gravity_strength", 's', 0, 100, "%.0f"},
        {"brush.elasticity_strength", 's', 0, 100, "%.0f"},
        {"brush.elasticity_auto_adjust", 's', 0, 100, "%.0f"},
        {"brush.elasticity_auto_off", 'w', 0, 20000, "%.0f"},
        {"brush.twist_rate", 's', -100, 100, "%.0f"},
        {"brush.centrifugal", 's', -100, 100, "%.0f"},
        {"brush.twist_radius", 's', 10, 100, "%.0f"},
        {"brush.spin_center", 's', 0, 100, "%.0f"},
        {"brush.spin_angle", 's', 0, 360, "%.0f"},
        {"brush.spin_rate", 's', -10, 10, "%.2f"},
        {"brush.accurate_curve", 't'},
        {"brush.wrap_mode", 'w', 1, 8, "%.0f"},
        {"brush.curve_by_pen", 't'},
        {"brush.zero_curve", 'c'},
        {"brush.pen_curve", 'c'},
        {"brush.brush_modifier", 's', -100, 100, "%.0f"},
        {"brush.strength_multiplier", 's', 0.1f, 4, "%.2f"},
        {"brush.tail_smooth", 's', 0, 100, "%.0f"},
        {"brush.speed_pressure", 's', 0, 100, "%.0f"},
        {"brush.tilt_brush", 's', -90, 90, "%.0f"},
        {"brush.constant_tilt", 't'},
        {"brush.trails", 'w', 1, 50, "%.0f"},
        {"brush.trail_intensity", 's', 0, 100, "%.0f"},
        {"brush.trail_v_aperture", 's', 10, 100, "%.0f"},
        {"brush.trail_h_aperture", 's', 10, 100, "%.0f"},
        {"brush.trail_g_position", 's', -200, 200, "%.0f"},
        {"brush.trail_l_position", 's', 10, 400, "%.0f"},
        {"brush.trail_g_orientation", 's', -180, 180, "%.0f"},
        {"brush.trail_l_orientation", 's', -180, 180, "%.0f"},
        {"brush.directional_mask", 't'},
        {"brush.directional_by_pressure", 's', 0, 100, "%.0f"},
        {"brush.directional_mask_curve", 'c'},
        {"brush.cavity_mask_curve", 'c'},
        {"brush.backface_mask_curve", 'c'},
        {"brush.color_mask", 't'},
        {"brush.color_mask_intensity", 's', 0, 100, "%.0f"},
        {"brush.color_mask_curve", 'c'},
        {"brush.topological_smooth", 's', 0, 3, "%.2f"},
        {"brush.tablet_use_global", 't'},
        {"brush.pressure_size_curve", 'c'},
        {"brush.pressure_intensity_curve", 'c'},
        {"brush.pressure_color_curve", 'c'},
        {"brush.pressure_modifier_curve", 'c'},
        {"brush.pressure_imbed_curve", 'c'},
        {"brush.alpha_tile", 'w', 1, 16, "%.0f"},
        {"brush.align_to_path", 's', 0, 100, "%.0f"},
        {"brush.vertical_aperture", 's', 0, 100, "%.0f"},
        {"brush.horizontal_aperture", 's', 0, 100, "%.0f"},
        {"brush.morvpaint_mode", 'w', 0, 4, "%.0f"},
        {"brush.smooth_alt_size", 's', 0.1f, 5, "%.2f"},
        {"brush.min_connected_points", 'w', 1, 12, "%.0f"},
        {"brush.polish_strength", 's', 0, 100, "%.0f"},
        {"brush.weighted_smooth_mode", 'w', 0, 9, "%.0f"},
        {"brush.weight_strength", 's', 0, 100, "%.0f"},
        {"brush.livemorv_use_global", 't'},
        {"brush.livemorv_adaptive_size", 't'},
        {"brush.livemorv_combined", 't'},
        {"brush.livemorv_undivide_ratio", 's', 0, 100, "%.0f"},
        {"preferences.use_tablet", 't'},
        {"preferences.size_sensitivity", 's', 0.1f, 4, "%.2f"},
        {"preferences.intensity_sensitivity", 's', 0.1f, 4, "%.2f"},
        {"preferences.color_sensitivity", 's', 0.1f, 4, "%.2f"},
        {"preferences.lazy_pressure", 's', 0, 100, "%.0f"},
        {"preferences.tablet_imbed", 's', 0, 100, "%.0f"},
        {"preferences.color_gradient", 's', 0, 100, "%.0f"},
    };
    std::vector<Row> rows;
    // Expands each entry into a full Row. The entry for brush.trails, kind 'w' with 1 to 50,
    // becomes a whole-number slider of the Brush menu; preferences.use_tablet, kind 't', becomes a
    // button of the Preferences menu that keeps its menu open.
    for (const Opt& o : opts) {
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test: the part of the id before the dot decides the home menu.
        Row r{o.id, "", std::string(o.id).rfind("preferences.", 0) == 0 ? "Preferences" : "Brush",
              o.kind == 't' ? kButton : o.kind == 'c' ? kWidget : kSlider};
        r.keepOpen = o.kind == 't';
        // For the other kinds the Row defaults stay in place, and checkRows does not look at them.
        if (r.kind == kSlider) {
            r.min = o.min;
            r.max = o.max;
            r.format = o.format;
            r.whole = o.kind == 'w';
        }
        rows.push_back(r);
    }
    // These two are pictures drawn by the command itself, so they are widgets without a range and
    // come after the whole option table.
    rows.push_back({"brush.brush_placement", "", "Brush", kWidget});
    rows.push_back({"brush.gravity_direction", "", "Brush", kWidget});
    return rows;
}

// Checks one table against the registered commands. It has to return void, because ASSERT_NE
// leaves the function with a plain return; a missing command thus skips the rest of this table,
// while the calling test goes on with the next one.
void checkRows(App& app, const std::vector<Row>& rows)
{
    // Starts below the first valid index so that a command at index 0 passes. It starts anew with
    // each call, so the order between two tables is not covered here; the test checks the seams
    // itself.
    int last = -1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        Command* c = app.item(r.id);
        ASSERT_NE(c, nullptr);
        // The item found is an element of app.commands, so the pointer difference is its
        // registration index. This holds only while no command is added, since growing the vector
        // would move the elements.
        const int index = int(c - app.commands.data());
        // Greater, not greater by one: commands that are missing from the tables, such as
        // geometry.mesh_from_brush, may stand between two rows.
        EXPECT_GT(index, last) << "registration order";
        last = index;
        EXPECT_EQ(c->section, r.section);
        EXPECT_EQ(c->menu, r.home);
        EXPECT_EQ(c->kind, r.kind);
        EXPECT_EQ(c->keyText, r.key);
        EXPECT_EQ(c->chord, r.chord);
        EXPECT_EQ(c->keepOpen, r.keepOpen);
        if (r.kind == kSlider) {
            EXPECT_FLOAT_EQ(c->min, r.min);
            EXPECT_FLOAT_EQ(c->max, r.max);
            EXPECT_EQ(c->format, r.format);
            EXPECT_EQ(c->whole, r.whole);
            EXPECT_EQ(c->logScale, r.log);
            EXPECT_TRUE(c->get && c->set);
        }
        // Together with the next line this ties the callbacks to the kind: a widget has only draw,
        // a button only action, and a slider neither of them, as it works through get and set.
        EXPECT_EQ(bool(c->draw), r.kind == kWidget);
        EXPECT_EQ(bool(c->action), r.kind == kButton);
    }
}
}  // namespace

// Checks the registration in three steps: each table for itself, then the seams between the groups
// by pointer distance, then the total count, which catches a command that was added without a row.
TEST(BrushCommands, RegistrationMatchesTheTables)
{
    Registered reg;
    App& app = reg.app;
    checkRows(app, brushRows());
    checkRows(app, falloffRows());
    checkRows(app, optionRows());

    // The Brush settings follow the brush family at once; the group-2
    // builders register the falloff commands first, then the mask-by and
    // morph-target rows, the options right after.
    EXPECT_EQ(app.item("brush.draw_size") - app.item("brush.project_brush"), 1);
    // A distance of 1 means that the two commands are direct neighbours, so nothing can slip in
    // between the last falloff row and the first mask-by row unnoticed.
    EXPECT_EQ(app.item("mask.grow_mask") - app.item("stroke.lazy_step"), 1);
    EXPECT_EQ(app.item("brush.buildup") - app.item("tool.morph_amount"), 1);
    EXPECT_EQ(app.section, "");
    // Mesh From Brush of Geometry sits among the insert commands; the ten
    // alpha modifications come first in the group-2 builder.
    const size_t maskByAndMorphRows = 14 + 5;
    // The sum in numbers: 24 for the brush family, 68 Brush rows, 1 for Mesh From Brush, 10 alpha
    // modifications, 12 falloff rows, 19 mask-by and morph-target rows and 82 option rows make
    // 216. A command added to one of these builders has to be entered in its table or in these
    // constants.
    EXPECT_EQ(app.commands.size(), 24 + brushRows().size() + 1 + 10 + falloffRows().size() + maskByAndMorphRows +
                                       optionRows().size());
    // alpha.contrast is the last of the ten alpha modifications, so the falloff commands start
    // right after it.
    EXPECT_EQ(app.item("brush.falloff_curve") - app.item("alpha.contrast"), 1);
    EXPECT_EQ(app.item("geometry.mesh_from_brush")->section, "Inserts");

    // A few fields the tables leave out.
    EXPECT_EQ(app.item("brush.subtract")->shortLabel, "Sub");
    // Icons carry a prefix where the picture is looked up by kind, as in symmetry: and
    // thumb:alpha:, and are plain names otherwise.
    EXPECT_EQ(app.item("brush.symmetry_x")->icon, "symmetry:X");
    EXPECT_EQ(app.item("brush.stamp_ring")->icon, "thumb:alpha:Ring");
    EXPECT_EQ(app.item("brush.curve_own_mesh")->icon, "vazedezar");
    EXPECT_EQ(app.item("brush.insert_buckle")->icon, "buckle");
    EXPECT_EQ(app.item("brush.groom_root_colorize")->shortLabel, "Root Colorize");
    EXPECT_EQ(app.item("brush.falloff_curve")->icon, "freehand");
    EXPECT_EQ(app.item("brush.depth_curve")->icon, "freehand");  // a widget, not a slider
    EXPECT_EQ(app.item("brush.buildup")->icon, "toggle");
    EXPECT_EQ(app.item("brush.preserve_edge")->icon, "slider");
    EXPECT_EQ(app.item("brush.preserve_edge")->shortLabel, "Samples");
    EXPECT_EQ(app.item("brush.pressure_size_curve")->shortLabel, "Tablet Pressure");
    EXPECT_EQ(app.item("brush.gravity_direction")->shortLabel, "Depth");
    EXPECT_EQ(app.item("brush.brush_placement")->icon, "deeper");
}

// Works on the filed catalogue: each row has to be a real command, keep the home menu it was
// registered with and have a place in the menu table.
TEST(BrushCommands, EveryOneIsFiledByItsRowWithItsPlainId)
{
    Catalogue cat;
    std::vector<Row> rows = brushRows();
    // The tables are simply joined, since order plays no part in this test.
    for (const auto& more : {falloffRows(), optionRows()}) rows.insert(rows.end(), more.begin(), more.end());
    for (const Row& r : rows) {
        const Command& c = cat.cmd(r.id);
        EXPECT_FALSE(c.placeholder) << r.id;
        // homeMenu is compared, not menu, because filing may show a command in another menu than
        // the one it was registered for.
        EXPECT_EQ(c.homeMenu, r.home) << r.id;
        // A null row means that the menu table has no place for the command.
        const App::PalRow* row = cat.app.rowOf(c);
        ASSERT_NE(row, nullptr) << r.id;
        EXPECT_NE(c.menu, "Help") << r.id << " fell back to Help > More";
    }
    // No registered command needed an index suffix to be unique.
    for (size_t i = 0; i < cat.app.commands.size(); ++i) {
        const Command& c = cat.app.commands[i];
        // Placeholders stand in the same vector but are not registered commands, so their ids are
        // left out of the check.
        if (c.placeholder) continue;
        const std::string suffix = "_" + std::to_string(i);
        // The command at index 57 fails if its id ends in "_57". The size comparison comes first
        // because the subtraction is unsigned: with a shorter id it would wrap around and compare
        // would throw.
        EXPECT_FALSE(c.id.size() > suffix.size() && c.id.compare(c.id.size() - suffix.size(), suffix.size(), suffix) == 0)
            << c.id;
    }
    // The plain keys given after all builders.
    EXPECT_EQ(cat.cmd("brush.draw_size").keyText, "S");
    // The table for the bare builders expects no key for Draw Size and Intensity; S and U are
    // there only after the complete build.
    EXPECT_EQ(cat.cmd("brush.intensity").chord, ImGuiKey_U);
}

// Covers the two ways to change a number: step commands, tested from chosen start values up to
// their limits, and slider setters, tested with values inside, outside and beyond what an integer
// can hold.
TEST(BrushCommands, StepCommandsAndSettersClamp)
{
    Catalogue c;
    App& app = c.app;
    struct Step
    {
        const char* id;
        float from, to;
    };
    // One step multiplies or divides by 1.15: 0.5 becomes 0.575 and 1.15 becomes 1. From 1.9 the
    // result 2.185 is cut to 2, and 0.005 is already the smallest size. The steps thus reach 2,
    // although the slider is registered up to 1.
    const Step sizes[] = {{"brush.draw_size_bigger", 1.9f, 2},      {"brush.draw_size_bigger", 0.5f, 0.575f},
                          {"brush.draw_size_smaller", 0.005f, 0.005f}, {"brush.draw_size_smaller", 1.15f, 1}};
    for (const Step& s : sizes) {
        app.drawSize = s.from;
        // A marker text: if it is still there after the command, the command has said nothing.
        app.setStatus("before");
        c.fire(s.id);
        EXPECT_NEAR(app.drawSize, s.to, 1e-6f) << s.id << " from " << s.from;
        EXPECT_EQ(app.status(), "before");  // no status
    }
    // Intensity moves by 0.05 and stays between 0.01 and 1: 0.5 becomes 0.55, 0.98 stops at 1 and
    // 0.03 stops at 0.01, so the weaker command cannot bring it down to 0.
    const Step strengths[] = {{"brush.intensity_weaker", 0.03f, 0.01f},
                              {"brush.intensity_stronger", 0.98f, 1},
                              {"brush.intensity_stronger", 0.5f, 0.55f}};
    for (const Step& s : strengths) {
        app.brush.intensity = s.from;
        c.fire(s.id);
        EXPECT_NEAR(app.brush.intensity, s.to, 1e-6f) << s.id << " from " << s.from;
    }
    struct Depth
    {
        const char* id;
        float from, to;
        const char* status;
    };
    // The depth moves by 0.1 within 0 to 1, and the status gives the result after the clamp as a
    // percentage: 0.95 ends at 1 and reads 100%, 0.3 becomes 0.4 and reads 40%.
    const Depth depths[] = {{"brush.planar_cut_depth_deeper", 0.95f, 1, "Planar cut depth 100%"},
                            {"brush.planar_cut_depth_shallower", 0.05f, 0, "Planar cut depth 0%"},
                            {"brush.planar_cut_depth_deeper", 0.3f, 0.4f, "Planar cut depth 40%"}};
    for (const Depth& d : depths) {
        app.brush.planarDepth = d.from;
        c.fire(d.id);
        EXPECT_NEAR(app.brush.planarDepth, d.to, 1e-6f) << d.id;
        EXPECT_EQ(app.status(), d.status);
    }

    // Setters: shown value in, stored value out; a value that is not finite
    // changes nothing; clamps and rounding in floating point.
    struct Set
    {
        const char* id;
        float value;
        float stored;  // read back through the getter
    };
    // The entries run in order on one app, so a rejected value expects what the entry before it
    // left behind. For insert_curve_res, 0.4 rounds to 0 and is raised to 1, 7.5 rounds to 8, and
    // 1e30 gives 32, which needs the clamp before any conversion to int, as converting such a
    // float is undefined. Negative infinity then leaves 32 instead of falling to the minimum.
    const Set sets[] = {
        {"brush.intensity", 40, 40},
        {"brush.intensity", kNaN, 40},
        {"brush.draw_size", 0.25f, 0.25f},
        {"brush.draw_size", kInf, 0.25f},
        {"brush.spacing", 20, 20},
        {"brush.planar_cut_depth", 70, 70},
        {"brush.insert_curve_res", 0.4f, 1},
        {"brush.insert_curve_res", 7.5f, 8},
        {"brush.insert_curve_res", 1e30f, 32},
        {"brush.insert_curve_res", -kInf, 32},
        {"brush.insert_overlap", 95, 90},
        {"brush.insert_max_bend_angle", 200, 180},
        {"brush.insert_variations", 30, 30},
        {"brush.groom_stiffness", 150, 100},
        {"brush.groom_stiffness", -5, 0},
        {"brush.groom_stiffness", kNaN, 0},
        {"brush.elasticity_auto_off", 12.6f, 13},
        {"brush.elasticity_auto_off", 30000, 20000},
        {"brush.elasticity_auto_off", 1e30f, 20000},
        {"brush.elasticity_auto_off", kNaN, 20000},
        {"brush.preserve_edge", 50, 50},
        {"brush.imbed", -30, -30},
        {"stroke.lazy_radius", 2.5f, 2.5f},
        {"brush.livemorv_detail", 35, 35},
    };
    for (const Set& s : sets) {
        c.set(s.id, s.value);
        EXPECT_NEAR(c.get(s.id), s.stored, 1e-4f) << s.id << " set to " << s.value;
    }
    // The loop read back shown values; these lines look at the stored fields. Overlap was cut from
    // 95 to 90 and is kept as 0.9, and Imbed -30 is kept as -0.3, while the Lazy Radius is stored
    // just as shown.
    EXPECT_NEAR(app.scene.insertOverlap, 0.9f, 1e-6f);
    EXPECT_NEAR(app.scene.groom.stiffness, 0, 1e-6f);
    EXPECT_NEAR(app.brush.preserveedge, 0.5f, 1e-6f);  // the percentage stored as a fraction
    EXPECT_NEAR(app.brush.imbed, -0.3f, 1e-6f);
    EXPECT_NEAR(app.brush.lazyRadius, 2.5f, 1e-6f);
}

// Goes through the switches on one app, each part building on the state before it. The LiveMorv
// parts depend on this most: the detail checks at the end need the shared and the own detail that
// the earlier steps have set.
TEST(BrushCommands, SwitchesAddSubtractAndLiveMorv)
{
    Catalogue c;
    App& app = c.app;
    // Exactly one of Add and Subtract is lit.
    EXPECT_TRUE(c.lit("brush.add"));
    EXPECT_FALSE(c.lit("brush.subtract"));
    c.fire("brush.subtract");
    EXPECT_TRUE(app.subtract);
    EXPECT_EQ(app.status(), "The brush takes morv away. Hold Alt to add");
    EXPECT_FALSE(c.lit("brush.add"));
    EXPECT_TRUE(c.lit("brush.subtract"));
    // A second press must not flip back: Add and Subtract choose a state and do not toggle it.
    c.fire("brush.subtract");
    EXPECT_TRUE(c.lit("brush.subtract"));
    c.fire("brush.add");
    EXPECT_EQ(app.status(), "The brush adds morv. Hold Alt to take away");
    EXPECT_TRUE(c.lit("brush.add"));
    EXPECT_FALSE(c.lit("brush.subtract"));

    // Symmetry X reports its new state; the other switches flip silently.
    app.brush.symX = 0;
    // Set by hand so that the first press has to turn symmetry on, whatever a new brush starts
    // with.
    c.fire("brush.symmetry_x");
    EXPECT_EQ(app.brush.symX, 1);
    EXPECT_TRUE(c.lit("brush.symmetry_x"));
    EXPECT_EQ(app.status(), "Symmetry X on");
    c.fire("brush.symmetry_x");
    EXPECT_EQ(app.status(), "Symmetry X off");
    struct Flip
    {
        const char* id;
        // A pointer to member, so that one loop can read the matching field of the brush for each
        // command.
        uint8_t BrushSettings::*field;
    };
    const Flip flips[] = {{"brush.symmetry_y", &BrushSettings::symY},
                          {"brush.symmetry_z", &BrushSettings::symZ},
                          {"brush.backface_masking", &BrushSettings::backface},
                          {"brush.pen_pressure_intensity", &BrushSettings::penIntensity},
                          {"brush.pen_pressure_size", &BrushSettings::penSize}};
    for (const Flip& f : flips) {
        // Remembered before the press, so the test asks only for a change and does not depend on
        // the default of each switch.
        const uint8_t before = app.brush.*f.field;
        app.setStatus("before");
        c.fire(f.id);
        EXPECT_NE(app.brush.*f.field, before) << f.id;
        EXPECT_EQ(c.lit(f.id), app.brush.*f.field != 0) << f.id;
        EXPECT_EQ(app.status(), "before") << f.id;
    }

    // LiveMorv: refused on a subtool with levels, on without one.
    app.scene.divide(false);
    // Dividing once gives the subtool a second level, which is the case LiveMorv refuses. ASSERT
    // stops here if the setup failed, as the refusal below would then mean nothing.
    ASSERT_EQ(app.scene.activeTool()->levels.size(), 2u);
    c.fire("brush.livemorv");
    EXPECT_FALSE(app.brush.liveMorv);
    EXPECT_FALSE(c.lit("brush.livemorv"));
    EXPECT_EQ(app.status(), "LiveMorv works on a subtool without subdivision levels: use Delete Lower Levels and "
                            "Delete Higher Levels first");
    // Leaves a single level, so the same command is accepted now.
    app.scene.deleteLower();
    ASSERT_EQ(app.scene.activeTool()->levels.size(), 1u);
    c.fire("brush.livemorv");
    EXPECT_TRUE(c.lit("brush.livemorv"));
    EXPECT_EQ(app.status(), "LiveMorv on: strokes and stamps add polygons where they need them");
    c.fire("brush.livemorv");
    EXPECT_FALSE(app.brush.liveMorv);
    EXPECT_EQ(app.status(), "LiveMorv off");
    // The index points past the subtools in the scene. With no subtool there are no levels to
    // object to, so the switch goes on.
    app.scene.active = 3;  // no active subtool
    c.fire("brush.livemorv");
    EXPECT_TRUE(app.brush.liveMorv);

    // LiveMorv Detail remembers into the shared or the brush's own detail,
    // and LiveMorv Use Global brings back the matching one.
    ASSERT_TRUE(app.brush.livemorvuseglobal);
    // With Use Global on, 40 goes into the shared detail as 0.4, and the brush's own one keeps its
    // starting value of 0.7.
    c.set("brush.livemorv_detail", 40);
    EXPECT_NEAR(app.liveMorvDetail, 0.4f, 1e-6f);
    EXPECT_NEAR(app.liveMorvDetailOwn, 0.7f, 1e-6f);
    // Turning Use Global off loads the own detail, so the brush goes from 0.4 to 0.7.
    c.fire("brush.livemorv_use_global");
    EXPECT_FALSE(app.brush.livemorvuseglobal);
    EXPECT_NEAR(app.brush.liveDetail, 0.7f, 1e-6f);
    // Now the slider writes the own detail, 0.2, and the shared 0.4 stays. The two presses below
    // bring back 0.4 and then 0.2, which shows that neither value was lost in the switching.
    c.set("brush.livemorv_detail", 20);
    EXPECT_NEAR(app.liveMorvDetailOwn, 0.2f, 1e-6f);
    EXPECT_NEAR(app.liveMorvDetail, 0.4f, 1e-6f);
    c.fire("brush.livemorv_use_global");
    EXPECT_NEAR(app.brush.liveDetail, 0.4f, 1e-6f);
    c.fire("brush.livemorv_use_global");
    EXPECT_NEAR(app.brush.liveDetail, 0.2f, 1e-6f);
    // No other toggle row changes the detail.
    c.fire("brush.livemorv_combined");
    EXPECT_NEAR(app.brush.liveDetail, 0.2f, 1e-6f);
}

// Arming a stamp, curve, insert or groom tool is separate from the brush kind: the kind stays Move
// throughout, only the tool numbers change, and arming one tool has to put away the others. The
// second half covers Own Mesh, which needs a part in the insert brush.
TEST(BrushCommands, ArmingToolsKeepsTheBrushKind)
{
    Catalogue c;
    App& app = c.app;
    c.fire("brush.move_brush");
    ASSERT_EQ(app.brush.kind, kBrushMove);
    ASSERT_TRUE(c.lit("brush.move_brush"));

    struct Arm
    {
        const char* id;
        // The value for no tool differs: it is -1 for stamp, insert and groom but 0 for curve,
        // whose tools count from 1.
        int stamp, curve, insert, groom;
        const char* status;  // start of the status
    };
    // Each entry also proves that the tool before it was put away: after Stamp Ring, Curve Strap
    // expects stampTool to be -1 again. Longer texts are given by their start only.
    const Arm arms[] = {
        {"brush.stamp_ring", 2, 0, -1, -1,
         "Stamp Ring: click the model to press it in (Alt raises it). Draw Size sets its size. Pick a brush to "
         "sculpt again"},
        {"brush.curve_strap", -1, 1, -1, -1,
         "Curve Strap: drag along the model to lay a strap on it. Draw Size sets how big. Pick a brush to sculpt "
         "again"},
        {"brush.curve_tube", -1, 4, -1, -1, "Curve Tube: drag along the model to lay a tube on it."},
        {"brush.insert_stud", -1, 0, 0, -1,
         "Insert Stud: click the model to set one down. Draw Size sets how big. Pick a brush to sculpt again"},
        {"brush.insert_tassel", -1, 0, 5, -1, "Insert Tassel: "},
        {"brush.groom_clump", -1, 0, -1, 2, "Groom Clump: for the strands of a Fibers subtool"},
        {"brush.stamp_cross", 7, 0, -1, -1, "Stamp Cross: "},
    };
    for (const Arm& a : arms) {
        SCOPED_TRACE(a.id);
        // The mask tool and the gizmo are switched on before each press, since the check that
        // arming resets both to 0 would otherwise pass without any reset.
        app.maskTool = 1;
        app.gizmoMode = 2;
        c.fire(a.id);
        EXPECT_EQ(app.brush.kind, kBrushMove);
        EXPECT_EQ(app.stampTool, a.stamp);
        EXPECT_EQ(app.curveTool, a.curve);
        EXPECT_EQ(app.insertTool, a.insert);
        EXPECT_EQ(app.groomTool, a.groom);
        EXPECT_EQ(app.maskTool, 0);
        EXPECT_EQ(app.gizmoMode, 0);
        // A result of 0 from rfind with start position 0 means that the status begins with the
        // expected text; the whole status is printed on failure.
        EXPECT_EQ(app.status().rfind(a.status, 0), 0u) << app.status();
        EXPECT_TRUE(c.lit(a.id));
        // A groom brush leaves the brush button lit; the others do not.
        EXPECT_EQ(c.lit("brush.move_brush"), a.groom >= 0);
    }
    // Stamp Cross was armed last, so stampTool is 7: the light of a stamp button follows its own
    // number and not merely that some stamp is armed.
    EXPECT_FALSE(c.lit("brush.stamp_ring"));
    c.fire("brush.move_brush");
    EXPECT_TRUE(c.lit("brush.move_brush"));
    EXPECT_EQ(app.stampTool, -1);

    // Own Mesh without an insert brush: the error box, no tool change.
    const char* missing =
        "There is no insert brush of your own yet. Brush > Create Insert Brush makes one from the subtool in hand.";
    // Arms Disc, number 3, so that the refusals below have a tool to preserve.
    c.fire("brush.stamp_disc");
    for (const char* id : {"brush.curve_own_mesh", "brush.insert_own_mesh"}) {
        // Closed again for each command, so that each has to open the error box by itself.
        app.openError = false;
        c.fire(id);
        EXPECT_TRUE(app.openError) << id;
        EXPECT_EQ(app.errorText, missing);
        EXPECT_EQ(app.status(), missing);
        EXPECT_EQ(app.stampTool, 3);
        EXPECT_FALSE(c.lit(id));
    }
    // A refused brush is shown as a refusal and keeps the tools; a made one
    // arms Insert: Own Mesh.
    app.scene.activeTool()->ballFigure.isFigure = true;
    app.openError = false;
    c.fire("brush.create_insert_brush");
    EXPECT_TRUE(app.openError);
    EXPECT_EQ(app.errorText, "A MorvSphere figure cannot be an insert part: make its skin first.");
    EXPECT_EQ(app.stampTool, 3);
    EXPECT_EQ(app.insertTool, -1);
    app.scene.activeTool()->ballFigure.isFigure = false;
    app.openError = false;
    c.fire("brush.create_insert_brush");
    EXPECT_FALSE(app.openError);
    EXPECT_EQ(app.status().rfind("The insert brush holds \"", 0), 0u) << app.status();
    // 6 is own_mesh in the list of inserts, so the new part can be set down at once and the Disc
    // stamp is put away.
    EXPECT_EQ(app.insertTool, 6);
    EXPECT_EQ(app.stampTool, -1);
    ASSERT_EQ(app.scene.insertParts.size(), 1u);
    // Emptied so that the next part starts from exactly one known part.
    app.scene.insertParts.clear();

    // With parts, Own Mesh arms.
    app.scene.insertParts.push_back({"Bolt", Mesh()});
    app.openError = false;
    c.fire("brush.insert_own_mesh");
    EXPECT_FALSE(app.openError);
    EXPECT_EQ(app.insertTool, 6);
    EXPECT_EQ(app.stampTool, -1);
    EXPECT_TRUE(c.lit("brush.insert_own_mesh"));
    // The same part serves both tools: the curve tool becomes 5 and the insert tool goes back to
    // -1.
    c.fire("brush.curve_own_mesh");
    EXPECT_EQ(app.curveTool, 5);
    EXPECT_EQ(app.insertTool, -1);
    EXPECT_EQ(app.status(), "Curve Own Mesh: drag along the model to lay the part of your insert brush in a row on "
                            "it. Draw Size sets how big. Pick a brush to sculpt again");
}

// The slider shows parts counted from 1, while insertPart is an index from 0. The test follows
// that shift together with the limit set by the number of parts, then flips the insert switches.
TEST(BrushCommands, MultiMeshSelectAndInsertSwitches)
{
    Catalogue c;
    App& app = c.app;
    // The reference stays valid through the test because no command is added to the catalogue
    // after this.
    Command& pick = c.cmd("brush.multimesh_select");
    // Without parts nothing happens and nothing is said.
    app.setStatus("before");
    pick.set(3);
    EXPECT_EQ(app.scene.insertPart, 0);
    EXPECT_EQ(app.status(), "before");
    EXPECT_EQ(pick.noteText(), "");

    for (const char* name : {"Bolt", "Nut", "Washer"}) app.scene.insertParts.push_back({name, Mesh()});
    EXPECT_EQ(pick.noteText(), "Bolt (3 in the brush)");
    // The slider goes up to 64, but the number of parts is the real limit: with three parts, 64
    // becomes 3, stored as index 2.
    pick.set(64);
    EXPECT_EQ(app.scene.insertPart, 2);
    EXPECT_EQ(pick.get(), 3);
    EXPECT_EQ(app.status(), "Insert part 3 of 3: Washer");
    EXPECT_EQ(pick.noteText(), "Washer (3 in the brush)");
    // Rounded first, then shifted: 1.6 becomes 2, which is index 1.
    pick.set(1.6f);
    EXPECT_EQ(app.scene.insertPart, 1);
    EXPECT_EQ(app.status(), "Insert part 2 of 3: Nut");
    // Not a number keeps the part in hand, while the huge negative but finite value after it is
    // clamped to the first part.
    pick.set(kNaN);
    EXPECT_EQ(app.scene.insertPart, 1);
    pick.set(-1e30f);
    EXPECT_EQ(app.scene.insertPart, 0);
    app.scene.insertPart = -4;  // below 0 reads as the first part
    EXPECT_EQ(pick.noteText(), "Bolt (3 in the brush)");

    struct Switch
    {
        const char* id;
        uint8_t Scene::*field;
    };
    // The start value is read and the opposite expected, so the loop holds for switches that begin
    // on as well as off.
    for (const Switch& s : {Switch{"brush.insert_triparts", &Scene::insertTriParts},
                            Switch{"brush.insert_weld_points", &Scene::insertWeld},
                            Switch{"brush.insert_stretch", &Scene::insertStretch}}) {
        const uint8_t before = app.scene.*s.field;
        c.fire(s.id);
        EXPECT_NE(app.scene.*s.field, before) << s.id;
        EXPECT_EQ(c.lit(s.id), app.scene.*s.field != 0) << s.id;
    }
}

// First the three toggles with both of their texts, then the flat curve. That one is lit by two
// things together, the custom flag and samples that are all close to 1, and the Hardness slider
// undoes both.
TEST(BrushCommands, FalloffTogglesAndFlatCurve)
{
    Catalogue c;
    App& app = c.app;
    struct Toggle
    {
        const char* id;
        uint8_t BrushSettings::*field;
        const char* on;
        const char* off;
    };
    const Toggle toggles[] = {
        {"brush.cavity_mask", &BrushSettings::cavityMask,
         "Cavity masking on: the brush leaves grooves alone (below 0: ridges)", "Cavity masking off"},
        {"brush.topological", &BrushSettings::topological,
         "Topological masking on: the brush only moves what is joined to the spot under it along the surface",
         "Topological masking off"},
        {"stroke.lazy_mouse", &BrushSettings::lazyMouse,
         "Lazy Mouse on: the brush is pulled behind the cursor on a string, for steady lines", "Lazy Mouse off"},
    };
    for (const Toggle& t : toggles) {
        // The texts are checked in the order on, off, so the switch has to be off at the start.
        ASSERT_FALSE(app.brush.*t.field) << t.id;
        c.fire(t.id);
        EXPECT_TRUE(app.brush.*t.field);
        EXPECT_TRUE(c.lit(t.id));
        EXPECT_EQ(app.status(), t.on);
        c.fire(t.id);
        EXPECT_FALSE(c.lit(t.id));
        EXPECT_EQ(app.status(), t.off);
    }

    // Flat Curve: unlit on a new brush, lit after it, and the Hardness slider
    // takes the drawn curve back.
    EXPECT_FALSE(c.lit("brush.flat_curve"));
    c.fire("brush.flat_curve");
    EXPECT_TRUE(c.lit("brush.flat_curve"));
    // Six samples of full strength, the rim included, where a curve made from hardness ends at 0.
    EXPECT_EQ(app.brush.falloff, std::vector<float>(6, 1.0f));
    EXPECT_TRUE(app.falloffCustom);
    EXPECT_EQ(app.status(), "Flat falloff: the brush is at full strength right up to its rim");
    // The button compares with a small tolerance: one sample at 0.99 already counts as a shaped
    // curve, while 0.999 still passes as flat.
    app.brush.falloff[4] = 0.99f;
    EXPECT_FALSE(c.lit("brush.flat_curve"));
    app.brush.falloff[4] = 0.999f;
    EXPECT_TRUE(c.lit("brush.flat_curve"));
    app.falloffCustom = false;  // six samples alone do not light it
    EXPECT_FALSE(c.lit("brush.flat_curve"));
    // Restored because the slider below has to be seen clearing the flag.
    app.falloffCustom = true;

    // 50 is stored as 0.5. The drawn samples are dropped and the handles are computed anew, so
    // falloff is empty while falloffPoints holds the curve.
    c.set("brush.hardness", 50);
    EXPECT_FLOAT_EQ(app.brush.hardness, 0.5f);
    EXPECT_TRUE(app.brush.falloff.empty());
    EXPECT_FALSE(app.falloffCustom);
    EXPECT_FALSE(c.lit("brush.flat_curve"));
    // The handles sit at 0, 0.2, 0.4, 0.6, 0.8 and 1 of the radius. Up to the hardness of 0.5 they
    // are 1; beyond it t runs from 0 to 1 and the value is (1 - t²)². At 0.6, t is 0.2 and gives
    // 0.9216; at 0.8, t is 0.6 and gives 0.4096.
    const float half[6] = {1, 1, 1, 0.9216f, 0.4096f, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(app.falloffPoints[size_t(i)], half[i], 1e-5f) << i;
    // A hardness that is not finite is no hardness: nothing changes.
    c.fire("brush.flat_curve");
    // Had the value gone through, the flat curve would have been dropped, so the lit button shows
    // that the setter stopped before it touched the falloff.
    c.set("brush.hardness", kNaN);
    EXPECT_FLOAT_EQ(app.brush.hardness, 0.5f);
    EXPECT_TRUE(c.lit("brush.flat_curve"));
}

// Calls curveFromHardness directly, without a catalogue, so that hardness values outside the
// slider range can be put into the brush.
TEST(BrushCommands, CurveFromHardness)
{
    struct Case
    {
        float hardness;
        float handles[6];
    };
    // With hardness 0 the fall starts at the centre, so t equals the position: 0.4 gives (1 -
    // 0.16)², which is 0.7056. From 0.9 upwards the handle at 0.8 still lies in the hard part and
    // only the rim handle is 0.
    const Case cases[] = {
        {0, {1, 0.9216f, 0.7056f, 0.4096f, 0.1296f, 0}},
        {0.5f, {1, 1, 1, 0.9216f, 0.4096f, 0}},
        {-0.3f, {1, 0.9216f, 0.7056f, 0.4096f, 0.1296f, 0}},  // below 0 counts as 0
        {0.97f, {1, 1, 1, 1, 1, 0}},                          // computed with 0.95
        {0.9f, {1, 1, 1, 1, 1, 0}},
    };
    App app;
    for (const Case& k : cases) {
        app.brush.hardness = k.hardness;
        // A drawn curve of two samples and the custom flag are put in place before each case, so
        // that both have to be cleared by the call.
        app.brush.falloff = {0.5f, 0.5f};
        app.falloffCustom = true;
        app.curveFromHardness();
        EXPECT_TRUE(app.brush.falloff.empty());
        EXPECT_FALSE(app.falloffCustom);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(app.falloffPoints[size_t(i)], k.handles[i], 1e-5f) << k.hardness << " handle " << i;
    }
    // 0.97 and 0.95 give the same handles.
    app.brush.hardness = 0.95f;
    app.curveFromHardness();
    // A copy, not a reference, since the next call overwrites the handles it is compared with.
    const auto at95 = app.falloffPoints;
    app.brush.hardness = 0.97f;
    app.curveFromHardness();
    EXPECT_EQ(app.falloffPoints, at95);
}
