// The command catalogue: registration order, the brush family, the Edit
// and View commands, fired by id as the interface and keys fire them.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "tests/app/app_fixture.h"

namespace
{
// An app with the whole catalogue registered and filed.
struct CatalogueApp : apptest::Windowless
{
    // Registration happens once the base has set up its app, so a test body can look up commands
    // by id straight away.
    CatalogueApp() { app.buildCommands(); }
};

// The size test comes first because the subtraction is unsigned: a tail longer than the string
// would wrap to a huge position and make compare throw.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

TEST(Catalogue, RegistrationOrderCategoriesAndSections)
{
    CatalogueApp a;
    // Holds the home menus in registration order with neighbours merged. A menu appears again when
    // another came between, which is why Layout and Help are listed twice in a row as a pair.
    std::vector<std::string> homes;
    for (const Command& c : a.app.commands) {
        if (c.placeholder) break;  // placeholders follow every registered command
        if (homes.empty() || homes.back() != c.homeMenu) homes.push_back(c.homeMenu);
    }
    // The base groups (File, Edit, Subtool, Geometry, Mask, Brush with Mesh From
    // Brush of Geometry among its inserts, Color, View, Layout,
    // Claude, Help, then Layout and Help once more), the visibility and
    // polygroup commands, the pick, colour and Library commands (Brush,
    // Stroke, Alpha, Texture, Material, Color, File, Help), then the group-2 builders: the first alpha commands, the falloff commands (Brush, then
    // Stroke), the mask-by and morph-target rows (Mask, Tool), the brush
    // options (Brush, the Tablet rows under Preferences, the two picture
    // widgets), the Noise Editor (Tool, then the brush's noise), the other
    // alpha commands, the later mask-by and morph-target rows, the
    // deformation, visibility-step and Initialize commands (Tool, Visibility,
    // Tool), the polygroup and subtool-list commands, the extract settings
    // (Mask), the geometry, crease, Quick Grid and edge-loop commands, the
    // clip, Frame Creased Edges, boolean and cutting-group commands (Brush,
    // Stroke, Preferences, Polygroups), the layer commands, the Transform commands, the ball-figure commands (Tool,
    // Preferences)
    // and the feature builder's UV, fibers (Tool), dynamics and array commands
    // after them (Dynamics, Tool), its gizmo and unit preferences (Preferences),
    // the brush file commands (Brush), the stroke and curve commands (Stroke).
    EXPECT_EQ(homes, (std::vector<std::string>{"File", "Edit", "Subtool", "Geometry", "Mask", "Brush", "Geometry", "Brush",
                                               "Color", "View", "Layout", "Claude", "Help", "Layout", "Help", "Visibility",
                                               "Polygroups",
                                               "Brush", "Stroke", "Alpha", "Texture", "Material", "Color", "File", "Help",
                                               "Alpha",
                                               "Brush", "Stroke", "Mask", "Tool", "Brush", "Preferences", "Brush", "Tool",
                                               "Brush", "Alpha", "Mask", "Tool", "Visibility", "Tool", "Polygroups", "Subtool",
                                               "Mask", "Geometry", "Brush", "Stroke", "Preferences", "Polygroups", "Tool",
                                               "Transform", "Tool", "Preferences", "Tool", "Dynamics", "Tool", "Preferences", "Brush", "Stroke"}));
    // Fixed positions pin the order inside the runs that the menu list above merges. Many sit on a
    // border, such as 78 for the last mask command and 79 for the first brush. Inserting a command
    // shifts every later index, so the numbers after it need the same offset.
    EXPECT_EQ(a.app.commands[0].id, "file.new_project");
    EXPECT_EQ(a.app.commands[11].id, "edit.undo");
    EXPECT_EQ(a.app.commands[18].id, "subtool.subtool_list");
    EXPECT_EQ(a.app.commands[36].id, "geometry.subdivision_level");
    EXPECT_EQ(a.app.commands[69].id, "mask.clear_mask");
    EXPECT_EQ(a.app.commands[78].id, "mask.extract_new_subtool_from_mask");
    EXPECT_EQ(a.app.commands[79].id, "brush.standard_brush");
    // The 24 brushes fill 79 to 102, so this is the first command after the family.
    EXPECT_EQ(a.app.commands[103].id, "brush.draw_size");
    EXPECT_EQ(a.app.commands[171].id, "brush.groom_front_collision_variations");
    EXPECT_EQ(a.app.commands[172].id, "color.color_picker");
    EXPECT_EQ(a.app.commands[177].id, "view.frame_model");
    EXPECT_EQ(a.app.commands[194].id, "view.ghost");
    EXPECT_EQ(a.app.commands[195].id, "layout.customize");
    EXPECT_EQ(a.app.commands[269].id, "help.about_daskolin");
    EXPECT_EQ(a.app.commands[347].id, "alpha.flip_h");
    EXPECT_EQ(a.app.commands[356].id, "alpha.contrast");
    EXPECT_EQ(a.app.commands[357].id, "brush.falloff_curve");
    EXPECT_EQ(a.app.commands[369].id, "mask.grow_mask");
    EXPECT_EQ(a.app.commands[382].id, "mask.mask_by_saturation");
    EXPECT_EQ(a.app.commands[383].id, "tool.store_morph_target");
    EXPECT_EQ(a.app.commands[387].id, "tool.morph_amount");
    EXPECT_EQ(a.app.commands[469].id, "brush.gravity_direction");
    EXPECT_EQ(a.app.commands[470].id, "tool.surface_noise");
    EXPECT_EQ(a.app.commands[498].id, "brush.delete_brush_noise");
    EXPECT_EQ(a.app.commands[499].id, "alpha.export_alpha");
    EXPECT_EQ(a.app.commands[520].id, "alpha.alpha_depth_factor");
    EXPECT_EQ(a.app.commands[521].id, "mask.mask_by_features");
    EXPECT_EQ(a.app.commands[534].id, "mask.mask_blend");
    EXPECT_EQ(a.app.commands[536].id, "tool.project_morph");
    EXPECT_EQ(a.app.commands[537].id, "tool.deform_x");
    EXPECT_EQ(a.app.commands[598].id, "tool.sweepprofile3d");
    EXPECT_EQ(a.app.commands[743].id, "tool.layers_list");
    EXPECT_EQ(a.app.commands[756].id, "tool.bake_all_layers");
    EXPECT_EQ(a.app.commands[757].id, "tool.import_mdd");
    EXPECT_EQ(a.app.commands[758].id, "tool.mdd_speed");
    EXPECT_EQ(a.app.commands[759].id, "transform.snapshot");
    EXPECT_EQ(a.app.commands[787].id, "transform.x_y_z_components");
    EXPECT_EQ(a.app.commands[788].id, "tool.contact_1");
    EXPECT_EQ(a.app.commands[796].id, "tool.skin_density");
    EXPECT_EQ(a.app.commands[902].id, "dynamics.simulation_iterations");
    EXPECT_EQ(a.app.commands[925].id, "dynamics.run_simulation");
    EXPECT_EQ(a.app.commands[926].id, "tool.scatter_on");
    EXPECT_EQ(a.app.commands[969].id, "tool.scatter_replace");
    EXPECT_EQ(a.app.commands[970].id, "tool.array");
    EXPECT_EQ(a.app.commands[1003].id, "tool.array_make_mesh");
    EXPECT_EQ(a.app.commands[1004].id, "tool.make_unified_skin");
    EXPECT_EQ(a.app.commands[1008].id, "tool.radialrgn");
    EXPECT_EQ(a.app.commands[1033].id, "stroke.current_stroke");
    EXPECT_EQ(a.app.commands[1066].id, "stroke.load_strokes");
    EXPECT_EQ(a.app.commands[1067].id, "stroke.curve_mode");
    EXPECT_EQ(a.app.commands[1087].id, "stroke.curve_projection_range");
    EXPECT_EQ(a.app.commands[878].id, "tool.fibers_preview");
    EXPECT_EQ(a.app.commands[901].id, "tool.fibers_open");
    // The real commands end at 1087, and from here to the end there must be placeholders alone.
    // This also guards the early break in the loop above, which would otherwise hide a command
    // registered after a placeholder.
    EXPECT_TRUE(a.app.commands[1088].placeholder);
    for (size_t i = 1088; i < a.app.commands.size(); ++i) EXPECT_TRUE(a.app.commands[i].placeholder) << i;

    // Sections as registered (before the filing moves them): each builder
    // sets its own after the section the assembly gives it.
    App b;
    // The section is state on the app that new commands pick up. It is set before each builder
    // here, in place of the full assembly, so a section left over from one builder does not leak
    // into the next.
    b.section = "";
    b.buildEditCommands();
    b.section = "Brushes";
    b.buildBrushCommands();
    b.section = "";
    b.buildViewCommands();
    // Pairs give the first and last index of each run of equal sections. Edit takes 0 to 6 and
    // switches to Mode at its third command, the 24 brushes take 7 to 30, and View takes 31 to 48:
    // four without a section, six views and eight display switches.
    const std::vector<std::pair<int, const char*>> sections = {
        {0, ""}, {1, ""}, {2, "Mode"}, {6, "Mode"}, {7, "Brushes"}, {30, "Brushes"},
        {31, ""}, {34, ""}, {35, "Views"}, {40, "Views"}, {41, "Display"}, {48, "Display"}};
    for (const auto& [i, s] : sections) EXPECT_EQ(b.commands[size_t(i)].section, s) << i;
}

// Checks the 24 brush commands against a table whose row number is also the brush kind, then fires
// each one with other tools in hand to see that it takes over completely.
TEST(Catalogue, BrushFamily)
{
    struct Row
    {
        const char* id;
        const char* name;
        const char* key;
        // Zero means no key; such rows also have an empty key text.
        int chord;
        const char* code;
    };
    // The order matters: the row index is passed to brushHelp, looked up in kBrushCode and
    // compared with brush.kind, so a row moved here fails even if its own texts are right.
    const Row rows[24] = {
        {"brush.standard_brush", "Standard", "1", ImGuiKey_1, "ST"},
        {"brush.morv_brush", "Morv", "2", ImGuiKey_2, "MR"},
        {"brush.morv_buildup_brush", "Morv Buildup", "3", ImGuiKey_3, "MB"},
        {"brush.inflate_brush", "Inflate", "4", ImGuiKey_4, "IN"},
        {"brush.blob_brush", "Blob", "", 0, "BL"},
        {"brush.crease_brush", "Crease", "5", ImGuiKey_5, "CR"},
        {"brush.pinch_brush", "Pinch", "", 0, "PI"},
        {"brush.flatten_brush", "Flatten", "6", ImGuiKey_6, "FL"},
        {"brush.polish_brush", "Polish", "", 0, "PO"},
        {"brush.trim_brush", "Trim", "7", ImGuiKey_7, "TR"},
        {"brush.layer_brush", "Layer", "", 0, "LA"},
        {"brush.magnify_brush", "Magnify", "", 0, "MG"},
        {"brush.smooth_brush", "Smooth", "", 0, "SM"},
        {"brush.move_brush", "Move", "8", ImGuiKey_8, "MV"},
        {"brush.snake_hook_brush", "Snake Hook", "9", ImGuiKey_9, "SH"},
        {"brush.nudge_brush", "Nudge", "", 0, "NU"},
        {"brush.mask_brush", "Mask", "", 0, "MK"},
        {"brush.paint_brush", "Paint", "0", ImGuiKey_0, "PA"},
        {"brush.planar_brush", "Planar", "", 0, "PL"},
        {"brush.chisel_brush", "Chisel", "", 0, "CH"},
        {"brush.morph_brush", "Morph", "", 0, "MO"},
        {"brush.elastic_brush", "Elastic", "", 0, "EL"},
        {"brush.displace_brush", "Displace", "", 0, "DI"},
        {"brush.project_brush", "Project", "", 0, "PJ"},
    };
    CatalogueApp a;
    for (int i = 0; i < 24; ++i) {
        const Row& r = rows[i];
        const Command& c = a.cmd(r.id);
        EXPECT_EQ(c.label, std::string(r.name) + " Brush") << r.id;
        EXPECT_EQ(c.name, r.name);
        EXPECT_EQ(c.shortLabel, r.name);
        EXPECT_EQ(c.keyText, r.key);
        EXPECT_EQ(c.chord, r.chord) << r.id;
        // The current and built-in chords must agree, since no key has been reassigned in a fresh
        // app.
        EXPECT_EQ(c.defaultChord, r.chord);
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(c.icon, std::string("thumb:brush:") + r.name);
        EXPECT_EQ(c.help, brushHelp(i));
        EXPECT_EQ(c.homeMenu, "Brush");
        EXPECT_EQ(kBrushCode[i], std::string(r.code));

        // Puts a mask tool, a Gizmo mode and a groom tool in hand so that the zeros and the -1
        // checked below are the work of the command. Groom uses -1 for none because 0 is already a
        // tool.
        a.app.setTool(-1, -1, 1, 2);  // lasso mask and a Gizmo mode held
        a.app.groomTool = 3;
        a.fire(r.id);
        EXPECT_EQ(a.app.brush.kind, i);
        EXPECT_EQ(a.app.maskTool, 0);
        EXPECT_EQ(a.app.gizmoMode, 0);
        EXPECT_EQ(a.app.groomTool, -1);
        EXPECT_EQ(a.app.scene.status, std::string(r.name) + ": " + brushHelp(i));
        EXPECT_TRUE(a.lit(r.id));
        // Looks at the next brush to show that one light does not bring another with it. The
        // modulo takes the last row, 23, back to row 0.
        EXPECT_FALSE(a.lit(rows[(i + 1) % 24].id));
    }
}

// Being the current brush is not enough to be lit: a held stamp, mask, Gizmo, curve or insert tool
// puts the light out, while groom, show-only and clip leave it on.
TEST(Catalogue, BrushLitRuleWithEachHeldTool)
{
    struct Case
    {
        const char* held;
        // A plain function pointer suffices because the lambdas capture nothing; each changes one
        // field on the app it is given.
        void (*hold)(App&);
        bool lit;
    };
    const Case cases[] = {
        {"nothing", [](App&) {}, true},
        {"stamp", [](App& a) { a.stampTool = 2; }, false},
        {"lasso mask", [](App& a) { a.maskTool = 1; }, false},
        {"box mask", [](App& a) { a.maskTool = 2; }, false},
        {"gizmo", [](App& a) { a.gizmoMode = 3; }, false},
        {"curve", [](App& a) { a.curveTool = 1; }, false},
        {"insert", [](App& a) { a.insertTool = 0; }, false},
        {"groom", [](App& a) { a.groomTool = 0; }, true},
        {"show-only", [](App& a) { a.showTool = 1; }, true},
        {"clip", [](App& a) { a.clipTool = 1; }, true},
    };
    // One app serves all the cases, so firing the brush must also drop what the previous case
    // held. If a stamp or curve stayed in hand, the groom case and those after it would find the
    // light out.
    CatalogueApp a;
    for (const Case& c : cases) {
        a.fire("brush.standard_brush");
        c.hold(a.app);
        EXPECT_EQ(a.lit("brush.standard_brush"), c.lit) << c.held;
    }
}

TEST(Catalogue, EditSentencesAndKeys)
{
    CatalogueApp a;
    const Command& undo = a.cmd("edit.undo");
    EXPECT_EQ(undo.keyText, "Ctrl+Z");
    // The chord is a key number with modifier bits added. Redo differs from undo by 0x2000, the
    // Shift bit, and Ctrl+Y is one lower than Ctrl+Z because Y comes just before Z.
    EXPECT_EQ(undo.chord, 0x123B);
    EXPECT_EQ(undo.icon, "undo");
    const Command& redo = a.cmd("edit.redo");
    EXPECT_EQ(redo.keyText, "Ctrl+Shift+Z");
    EXPECT_EQ(redo.chord, 0x323B);
    EXPECT_EQ(redo.chord2, 0x123A);  // Ctrl+Y
    EXPECT_EQ(redo.help, "Also Ctrl+Y");

    a.fire("edit.undo");
    // With empty stacks the commands still report, rather than staying silent or failing.
    EXPECT_EQ(a.app.scene.status, "Nothing to undo");
    a.fire("edit.redo");
    EXPECT_EQ(a.app.scene.status, "Nothing to redo");

    // The sentence is built from the current brush when the command fires, as the second firing
    // with Snake Hook shows.
    a.fire("edit.draw");
    EXPECT_EQ(a.app.scene.status, "Draw: drag on the model to sculpt with Standard");
    a.fire("brush.snake_hook_brush");
    a.fire("edit.draw");
    EXPECT_EQ(a.app.scene.status, "Draw: drag on the model to sculpt with Snake Hook");
    // Row 14 of the brush table is Snake Hook.
    EXPECT_EQ(a.app.brush.kind, 14);  // Draw keeps the brush in hand

    // Two possible endings of the same sentence; the tool's word is put in front. They differ in
    // the part the Gizmo acts on, so both must be changed together when the shared wording
    // changes.
    const std::string unmasked =
        ": drag a colored handle (X, Y or Z) or the white middle. It acts on the whole subtool, or the part that "
        "is not masked. Press Q to draw again";
    const std::string masked =
        ": drag a colored handle (X, Y or Z) or the white middle. It acts on the masked part. Press Q to draw again";
    struct Gizmo
    {
        const char* id;
        const char* key;
        int mode;
        const char* word;
    };
    // The modes do not follow the order of the keys: Scale is 3 and Rotate is 2.
    const Gizmo gz[] = {{"edit.move", "W", 1, "Move"}, {"edit.scale", "E", 3, "Scale"}, {"edit.rotate", "R", 2, "Rotate"}};
    for (const Gizmo& g : gz) {
        EXPECT_EQ(a.cmd(g.id).keyText, g.key);
        // A marker value. The command has to put it back to -1, so a handle or key held from
        // before is not carried into the new mode.
        a.app.gizmoKey = 7;
        a.fire(g.id);
        EXPECT_EQ(a.app.gizmoMode, g.mode);
        EXPECT_EQ(a.app.gizmoKey, -1);
        EXPECT_EQ(a.app.scene.status, g.word + unmasked);
        EXPECT_TRUE(a.lit(g.id));
        // Draw and the current brush both go dark while a Gizmo mode is held, although the brush
        // itself is still remembered.
        EXPECT_FALSE(a.lit("edit.draw"));
        EXPECT_FALSE(a.lit("brush.snake_hook_brush"));
    }
    // W twice stays Move: the command selects, it does not toggle.
    a.fire("edit.move");
    a.fire("edit.move");
    EXPECT_EQ(a.app.gizmoMode, 1);
    EXPECT_TRUE(a.lit("edit.move"));

    // The masked flag changes the Gizmo sentence.
    const Command& flag = a.cmd("edit.gizmo_acts_on_the_masked_part");
    EXPECT_EQ(flag.shortLabel, "Masked");
    EXPECT_EQ(flag.icon, "gizmomasked");
    EXPECT_EQ(flag.keyText, "");
    EXPECT_FALSE(a.lit(flag.id));
    // The marker is planted again because toggling the flag must reset gizmoKey too, not just
    // choosing a mode.
    a.app.gizmoKey = 7;
    a.fire(flag.id);
    EXPECT_EQ(a.app.scene.status, "The Gizmo moves the masked part");
    EXPECT_EQ(a.app.gizmoKey, -1);
    EXPECT_TRUE(a.lit(flag.id));
    // The flag changes the text at the next firing, so the Gizmo command is fired again to see it.
    a.fire("edit.move");
    EXPECT_EQ(a.app.scene.status, "Move" + masked);
    // This command does toggle, unlike Move: a second firing brings back the unmasked ending.
    a.fire(flag.id);
    EXPECT_EQ(a.app.scene.status, "The Gizmo moves the part that is not masked (the mask protects, as with brushes)");
    a.fire("edit.scale");
    EXPECT_EQ(a.app.scene.status, "Scale" + unmasked);

    // Q returns to sculpting and drops the lasso; Draw is lit while the
    // lasso is held, as its test reads only the Gizmo mode.
    a.fire("edit.draw");
    a.app.maskTool = 1;
    EXPECT_TRUE(a.lit("edit.draw"));
    EXPECT_EQ(a.cmd("edit.draw").keyText, "Q");
    // The Gizmo mode is already 0 here, so Draw must drop the lasso even when its own light says
    // it is on.
    a.fire("edit.draw");
    EXPECT_EQ(a.app.maskTool, 0);
    EXPECT_EQ(a.app.gizmoMode, 0);
}

// Firing undo or redo in mid-stroke has to close the stroke first, which pushes its step on the
// undo stack. Otherwise the history would be changed under a stroke that is still moving vertices.
TEST(Catalogue, UndoAndRedoDuringAStrokeEndItFirst)
{
    CatalogueApp a;
    App& app = a.app;
    // A copy, not a reference, because the stroke changes the mesh in place and the test compares
    // against the original later.
    const std::vector<vec3> before = app.scene.tools[0]->mesh().positions;
    // Works on a copy of the settings, leaving the app's own brush as it was.
    BrushSettings b = app.brush;
    b.radius = 0.3f;
    b.intensity = 1;
    // ASSERT, because without a running stroke the rest of the test would prove nothing.
    ASSERT_TRUE(app.stroke.beginAt(app.scene, b, vec3(0, 0, 1), 1));
    // Eight moves of 0.05 carry the stroke from x = 0 to x = 0.4.
    for (int i = 1; i <= 8; ++i) app.stroke.moveTo(vec3(0.05f * float(i), 0, 1), 1);
    app.dragMode = 1;  // the drag goes on while Ctrl+Z is pressed
    // Counted while the stroke is still open, so its own step is not included yet.
    const size_t steps = app.scene.undoStack.size();

    // Ending the stroke raises the undo stack to steps + 1; the undo then takes that step off and
    // puts it on the redo stack. Hence the undo count is unchanged and redo holds one.
    a.fire("edit.undo");
    EXPECT_FALSE(app.stroke.active);
    EXPECT_EQ(app.scene.undoStack.size(), steps);  // the stroke's step went on and came off
    EXPECT_EQ(app.scene.redoStack.size(), 1u);
    // rfind from position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(app.scene.status.rfind("Undo: ", 0), 0u);
    // Exact equality is wanted: undo must give back the same positions, not merely close ones.
    EXPECT_EQ(app.scene.tools[0]->mesh().positions, before);
    // The rest of the drag and its release change nothing.
    app.stroke.moveTo(vec3(0.6f, 0, 1), 1);
    // Ending a stroke that is already closed must not push a second step.
    app.stroke.end();
    EXPECT_EQ(app.scene.tools[0]->mesh().positions, before);
    EXPECT_EQ(app.scene.undoStack.size(), steps);

    // Redo in the middle of a new stroke: the new stroke's step is kept.
    ASSERT_TRUE(app.stroke.beginAt(app.scene, b, vec3(0, 0, 1), 1));
    for (int i = 1; i <= 8; ++i) app.stroke.moveTo(vec3(0, 0.05f * float(i), 1), 1);
    // One undone step is waiting when this stroke begins. Ending the stroke records a new step,
    // which empties the redo stack, so redo finds nothing and the count ends at steps + 1 instead
    // of losing or replacing the new work.
    a.fire("edit.redo");
    EXPECT_FALSE(app.stroke.active);
    EXPECT_EQ(app.scene.status, "Nothing to redo");  // the new step cleared the redo stack
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);
}

// A view command turns the camera and clears its roll, but leaves target, distance and status
// alone, so the user keeps the place and zoom being worked on.
TEST(Catalogue, ViewsKeepTargetAndDistance)
{
    struct View
    {
        const char* id;
        const char* key;
        int chord;
        // Angles in radians. Top and Bottom use 1.5607, slightly short of the quarter turn at
        // 1.5708, so the camera does not look exactly along the vertical.
        float yaw, pitch;
        const char* icon;
    };
    const View views[] = {
        {"view.front", "Numpad 1", ImGuiKey_Keypad1, 0, 0, "viewcube:F"},
        {"view.back", "Ctrl+Numpad 1", ImGuiMod_Ctrl | ImGuiKey_Keypad1, 3.1415927f, 0, "viewcube:B"},
        {"view.right", "Numpad 3", ImGuiKey_Keypad3, 1.5707964f, 0, "viewcube:R"},
        {"view.left", "Ctrl+Numpad 3", ImGuiMod_Ctrl | ImGuiKey_Keypad3, -1.5707964f, 0, "viewcube:L"},
        {"view.top", "Numpad 7", ImGuiKey_Keypad7, 0, 1.5607f, "viewcube:T"},
        {"view.bottom", "Ctrl+Numpad 7", ImGuiMod_Ctrl | ImGuiKey_Keypad7, 0, -1.5607f, "viewcube:U"},
    };
    CatalogueApp a;
    // A target away from the origin and an uncommon distance, so a view that framed the model
    // instead of just turning would be noticed.
    a.app.camera.target = vec3(1, 2, 3);
    a.app.camera.distance = 7;
    for (const View& v : views) {
        // Tilted again before each view; otherwise the first command would clear the roll and the
        // later ones would pass without doing so.
        a.app.camera.roll = 0.4f;
        // A marker that must still be there afterwards: views do not write a status.
        a.app.setStatus("before");
        a.fire(v.id);
        const Command& c = a.cmd(v.id);
        EXPECT_EQ(c.keyText, v.key);
        EXPECT_EQ(c.chord, v.chord) << v.id;
        EXPECT_EQ(c.icon, v.icon);
        // No checked function means the command has no lit state to show.
        EXPECT_FALSE(c.checked);
        EXPECT_FLOAT_EQ(a.app.camera.yaw, v.yaw) << v.id;
        EXPECT_FLOAT_EQ(a.app.camera.pitch, v.pitch) << v.id;
        EXPECT_EQ(a.app.camera.roll, 0);
        EXPECT_EQ(a.app.camera.target, vec3(1, 2, 3));
        EXPECT_EQ(a.app.camera.distance, 7);
        EXPECT_EQ(a.app.scene.status, "before");
    }
    // Front, then Back: half a turn about the target at the same distance.
    a.fire("view.front");
    const vec3 front = a.app.camera.eye();
    a.fire("view.back");
    const vec3 back = a.app.camera.eye();
    EXPECT_NEAR(length(front - vec3(1, 2, 3)), 7, 1e-4f);
    EXPECT_NEAR(length(back - vec3(1, 2, 3)), 7, 1e-4f);
    // The midpoint of the two eyes falls on the target when they lie on opposite sides at equal
    // distance. The two checks before it are needed too, because eyes sitting at the target itself
    // would also pass this one.
    EXPECT_NEAR(length((front + back) * 0.5f - vec3(1, 2, 3)), 0, 1e-4f);

    // Frame Model aims at the model again.
    const Command& frame = a.cmd("view.frame_model");
    EXPECT_EQ(frame.keyText, "F");
    EXPECT_EQ(frame.chord, ImGuiKey_F);
    EXPECT_EQ(frame.shortLabel, "Frame");
    a.fire("view.frame_model");
    // After the views kept (1, 2, 3), this shows that framing is the command that does move the
    // target.
    EXPECT_NEAR(length(a.app.camera.target - a.app.modelCentre), 0, 1e-5f);
}

// Fires each display switch twice, checking light and status after both presses. The second press
// puts the setting back, so the next row and the checks after the loop start from the defaults.
TEST(Catalogue, DisplaySwitches)
{
    struct Switch
    {
        const char* id;
        const char* key;
        int chord;
        const char* shortLabel;
        // Perspective, the floor grid and the mask display are on in a fresh app, so for them the
        // first press switches off.
        bool litAtStart;
        const char* on;   // status after the first press; null: unchanged
        const char* off;  // after the second
    };
    const Switch switches[] = {
        {"view.perspective", "P", ImGuiKey_P, "Persp", true, nullptr, nullptr},
        {"view.polyframe", "Shift+F", ImGuiMod_Shift | ImGuiKey_F, "Polyframe", false, nullptr, nullptr},
        {"view.floor_grid", "Shift+G", ImGuiMod_Shift | ImGuiKey_G, "Floor", true, nullptr, nullptr},
        {"view.flat_shading", "", 0, "Flat", false, nullptr, nullptr},
        {"view.show_mask", "", 0, "Mask", true, nullptr, nullptr},
        {"view.solo", "", 0, "", false, "Solo: only the active subtool is drawn",
         "Solo off: every visible subtool is drawn"},
        {"view.transparency", "", 0, "Transp", false, "Transparency: the other subtools are see-through",
         "Transparency off"},
        {"view.ghost", "", 0, "", false, nullptr, nullptr},
    };
    CatalogueApp a;
    for (const Switch& s : switches) {
        const Command& c = a.cmd(s.id);
        EXPECT_EQ(c.keyText, s.key) << s.id;
        EXPECT_EQ(c.chord, s.chord) << s.id;
        EXPECT_EQ(c.homeMenu, "View");
        // ASSERT, since the checks below ask for the light, which needs this function.
        ASSERT_TRUE(c.checked) << s.id;
        // Transform's "!" short name replaces Polyframe's own label.
        EXPECT_EQ(c.shortLabel, std::string(s.id) == "view.polyframe" ? "PolyF" : s.shortLabel) << s.id;
        EXPECT_EQ(a.lit(s.id), s.litAtStart) << s.id;
        // Stands in for a null status in the table: a switch that says nothing must leave this
        // word in place. After the second press it still holds for those rows, as neither press
        // wrote.
        a.app.setStatus("before");
        a.fire(s.id);
        EXPECT_EQ(a.lit(s.id), !s.litAtStart) << s.id;
        EXPECT_EQ(a.app.scene.status, s.on ? s.on : "before") << s.id;
        a.fire(s.id);
        EXPECT_EQ(a.lit(s.id), s.litAtStart) << s.id;
        EXPECT_EQ(a.app.scene.status, s.off ? s.off : "before") << s.id;
    }
    // The switches are the display settings the frame draws with.
    a.fire("view.ghost");
    EXPECT_EQ(a.app.view.ghost, 1);
    a.fire("view.perspective");
    // The command and the field have opposite senses: Perspective starts lit, so one press turns
    // it off and makes the camera orthographic.
    EXPECT_TRUE(a.app.camera.ortho);
    EXPECT_EQ(a.cmd("view.transparency").help,
              "The subtools you are not working on are see-through, so the active one shows behind and inside them");
}

TEST(Catalogue, CheckDisplayAndWindowCommands)
{
    CatalogueApp a;
    const Command& check = a.cmd("view.check_display");
    EXPECT_EQ(check.label, "Check Display (viewport matches the model)");
    EXPECT_EQ(check.shortLabel, "Check");
    EXPECT_EQ(check.icon, "check");
    // Firing it draws; the window hooks' tests fire it on a window.

    struct Case
    {
        const char* report;
        const char* status;
        bool error;
    };
    // A good report is cut after its first full stop, dropping the traffic figures. A report
    // beginning with "error:" loses that prefix but keeps the rest whole, and goes to the error
    // text as well as the status. The short rows cover the edges: no full stop keeps the whole
    // line, and a bare prefix still counts as an error with empty text.
    const Case cases[] = {
        {"the viewport matches the model: 0 of 4800 pixel values differ by more than 8 (largest difference 0). "
         "Bringing the graphics card up to date sent 0.0 KB (nothing); sending everything from scratch sent 12.5 KB",
         "the viewport matches the model: 0 of 4800 pixel values differ by more than 8 (largest difference 0).", false},
        {"no full stop here", "no full stop here", false},
        {"error: the viewport does not match the model: 9 of 4800 pixel values differ by more than 8 (largest "
         "difference 40). Bringing the graphics card up to date sent 1.5 KB (one mesh)",
         "the viewport does not match the model: 9 of 4800 pixel values differ by more than 8 (largest difference "
         "40). Bringing the graphics card up to date sent 1.5 KB (one mesh)",
         true},
        {"error:", "", true},
    };
    for (const Case& c : cases) {
        // The app is shared by the rows, so the error state is cleared to let each row show its
        // own effect.
        a.app.openError = false;
        a.app.errorText.clear();
        showDisplayCheck(a.app, c.report);
        EXPECT_EQ(a.app.scene.status, c.status) << c.report;
        EXPECT_EQ(a.app.openError, c.error) << c.report;
        EXPECT_EQ(a.app.errorText, c.error ? c.status : "") << c.report;
    }

    // Without a window they change nothing.
    for (const char* id : {"view.minimize_window", "view.maximize_restore_window"}) {
        const Command& c = a.cmd(id);
        // The id is compared through std::string so that the characters are compared, not the two
        // pointers.
        EXPECT_TRUE(endsWith(c.icon, id == std::string("view.minimize_window") ? "minimize" : "maximize"));
        // There is no window behind this app, so firing must simply return without touching one.
        a.fire(id);
    }
    EXPECT_EQ(a.cmd("view.maximize_restore_window").shortLabel, "Maximize");
    EXPECT_EQ(a.cmd("view.minimize_window").shortLabel, "Minimize");
}

// Running a command refreshes the model's scale even when the command has no action. It uses a
// bare app and one test command, so nothing else can have set the radius.
TEST(Catalogue, RunningACommandWithoutActionRefreshesTheScale)
{
    App app;
    // The null action is the point of the test: run has to skip it instead of calling it.
    app.add("Test", "Nothing", nullptr, 0, nullptr, nullptr);
    app.finishCommands();
    // A wrong value on purpose; the 1 expected below can then come from the run alone.
    app.modelRadius = 42;
    app.run(app.commands[0]);
    EXPECT_FLOAT_EQ(app.modelRadius, 1);  // the default sphere
}

// Reads the settings of a bare app before a command is registered or fired, so these are the
// values a user meets first. A changed default has to be changed here as well.
TEST(Catalogue, StartValuesOfTheCommandSettings)
{
    App app;
    EXPECT_EQ(app.liveSmoothLevels, 2);
    EXPECT_EQ(app.liveFlatLevels, 0);
    EXPECT_EQ(app.duriVozi.polygons, 4000);
    EXPECT_FLOAT_EQ(app.duriVozi.bends, 0.5f);
    EXPECT_FALSE(app.duriVozi.symmetry);
    EXPECT_TRUE(app.duriVozi.quadsOnly);
    EXPECT_EQ(app.duriVozi.smooth, 3);
    EXPECT_EQ(app.morvMeshResolution, 128);
    EXPECT_FLOAT_EQ(app.decimateKeep, 25);
    EXPECT_FLOAT_EQ(app.extractThickness, 0.04f);
    EXPECT_FLOAT_EQ(app.deformAmount, 0.25f);
    EXPECT_TRUE(app.smoothWhenDividing);
    EXPECT_FLOAT_EQ(app.normalsAngle, 30);
    EXPECT_TRUE(app.alignMaskLineToAxis);
    EXPECT_FLOAT_EQ(app.gizmoSnapDistance, 13);
    EXPECT_EQ(app.rotationSteps, 10);
    EXPECT_FLOAT_EQ(app.poseSymmetryAmount, 0.5f);
    EXPECT_EQ(app.panelSet.loops, 2);
    EXPECT_FLOAT_EQ(app.polishSet.sharp, 0.3f);
    EXPECT_FLOAT_EQ(app.silhouetteRes, 64);
    EXPECT_TRUE(app.remeshGroups);
    EXPECT_FLOAT_EQ(app.noiseStrength, 0.02f);
    EXPECT_EQ(app.newAlphaWidth, 256);
    EXPECT_FLOAT_EQ(app.liveMorvDetail, 0.7f);
    EXPECT_FLOAT_EQ(app.curveSnapDistance, 20);
    EXPECT_EQ(app.mainColor, vec3(1, 1, 1));
    EXPECT_FALSE(app.gizmoMasked);
}

// Three brush sliders get a plain letter key, recorded both as current and as built-in, and a
// fourth with a similar name gets none.
TEST(Catalogue, DefaultPlainKeysOfTheThreeBrushSliders)
{
    // Stand-ins for the sliders whose builders come later: the assembly
    // walks every registered command.
    App app;
    float v = 0;
    auto get = [&] { return v; };
    auto set = [&](float x) { v = x; };
    // Added before buildCommands, as the assembly hands out keys while walking what is already
    // registered.
    app.addSlider("Brush", "Draw Size", get, set, 0, 1, "%.2f", false, false);
    app.addSlider("Brush", "Intensity", get, set, 0, 1, "%.2f", false, false);
    app.addSlider("Brush", "Focal Shift", get, set, -100, 100, "%.0f", false, false);
    // Its id starts with the id of Draw Size, so this row shows that keys are matched on the whole
    // id and not on its beginning.
    app.addSlider("Brush", "Draw Size Jitter", get, set, 0, 1, "%.2f", false, false);
    app.buildCommands();
    struct Case
    {
        const char* id;
        const char* key;
        int chord;
    };
    // These chords carry no modifier bits, unlike the Ctrl chords of undo and redo. The letters
    // follow the alphabet: O is 0x230, S is four higher and U six higher.
    const Case cases[] = {{"brush.draw_size", "S", 0x234},
                          {"brush.intensity", "U", 0x236},
                          {"brush.focal_shift", "O", 0x230},
                          {"brush.draw_size_jitter", "", 0}};
    for (const Case& c : cases) {
        const Command* cmd = app.item(c.id);
        // ASSERT, because the next lines dereference the pointer.
        ASSERT_NE(cmd, nullptr) << c.id;
        EXPECT_EQ(cmd->keyText, c.key) << c.id;
        EXPECT_EQ(cmd->chord, c.chord) << c.id;
        EXPECT_EQ(cmd->defaultKeyText, c.key) << c.id;  // kept as the built-in keys
        // The built-in chord has to be stored along with the current one, or there would be
        // nothing to compare with or return to after a key is reassigned.
        EXPECT_EQ(cmd->defaultChord, c.chord) << c.id;
    }
    EXPECT_EQ(app.item("brush.draw_size")->menu, "Draw");  // filed by its menu-table row
}
