// The registrations of the across-subtool, geometry, solid and edge-loop
// commands in their builders' order, and how their sliders and toggles
// store the App's settings.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/geometry_tools_app.h"

using geotools::ToolsApp;

namespace
{
// What a row of kRows registers, which decides the fields RegistrationsInOrder compares for it.
// Buttons and toggles must have an action, sliders a get and a set along with the row's range and
// format, and a widget a draw function. These names exist only in this test: they are turned into
// kButton, kSlider and kWidget before the comparison, and a toggle has no kind of its own there.
enum Kind
{
    B,  // button
    // Told from B by checked alone: both are expected as a kButton with an action, but a toggle
    // must have checked and a plain button must not.
    T,  // toggle: a button with a lit state
    S,  // slider
    W,  // widget
};

// One expected registration. The command is found by its id, but the place of the row in kRows
// matters too: RegistrationsInOrder compares neighbouring rows with neighbouring places in
// App::commands. A new command's row goes where its builder registers it, and the run limits in
// that test, which are plain row numbers, have to move with it.
struct Row
{
    // Only the first letter is read: S asks for the id prefix subtool, M for mask, and any other
    // letter for geometry. A new category needs a branch of its own in the test, and one that
    // starts with S or M would be taken for one of these two.
    const char* category;
    const char* label;
    // Finds the command and names the row in failure messages. The part before the dot has to
    // agree with category.
    const char* id;
    Kind kind;
    const char* icon;
    // In this table true for the buttons and toggles and false for the sliders and the widget, but
    // compared for every row.
    bool keepOpen;
    // In the units the slider shows, not those the App stores: Remesh Polish runs from 0 to 100
    // here, while a shown 35 is stored as 0.35. Compared only for sliders, so the zeros in the
    // other rows are filler and say nothing about those commands.
    float min, max;
    // A printf pattern for the shown number. %.0f prints no decimals, so a value like 6.5 needs
    // the %.1f that Loops Aspect Ratio has. Compared for sliders only.
    const char* format;
    // Two separate traits: the two resolution sliders are logarithmic and whole, the size sliders
    // are logarithmic with fractions, and counts such as Panel Loop Count are whole but not
    // logarithmic. Whole values are rounded when they are stored, which SlidersStoreTheirSettings
    // shows with 4.6 becoming 5.
    bool logScale, whole;
    // Compared word for word, so a change to a help text in a builder has to be made here as well.
    const char* help;
};

// Remesh All to Extract TBorder end buildGroup3B; Cage to Fix Mesh are
// buildGroup3C; Edgeloop Masked Border to Loops Groups buildGroup3E.
const Row kRows[] = {
    {"Subtool", "Remesh All", "subtool.remesh_all", B, "morvmesh", true, 0, 0, "", false, false,
     "Skins all the visible subtools as one even mesh, added as a new subtool"},
    {"Subtool", "Remesh Resolution", "subtool.remesh_resolution", S, "divide", false, 16, 512, "%.0f", true, true,
     "Remesh All: how many polygons across the new mesh has"},
    {"Subtool", "Remesh Polish", "subtool.remesh_polish", S, "smoothall", false, 0, 100, "%.0f", false, false,
     "Remesh All: how much the new mesh is evened out"},
    {"Subtool", "Remesh Polygroups", "subtool.remesh_polygroups", T, "showgroups", true, 0, 0, "", false, false,
     "Remesh All gives each part of the new mesh the polygroup of the subtool it came from"},
    {"Subtool", "Project All", "subtool.project_all", B, "morvmesh", true, 0, 0, "", false, false,
     "Brings this subtool's surface onto the other visible subtools: the detail of an old mesh onto a new, cleaner one"},
    {"Subtool", "Project Distance", "subtool.project_distance", S, "sizeup", false, 1, 100, "%.0f", false, false,
     "Project All: how far a point may travel (100 = half the subtool's size)"},
    {"Subtool", "Project Mean", "subtool.project_mean", S, "flat", false, 0, 100, "%.0f", false, false,
     "Project All: at 100 no point travels further than the average distance; 0 sets no such limit"},
    {"Subtool", "Project Blur", "subtool.project_blur", S, "maskblur", false, 0, 100, "%.0f", false, false,
     "Project All: evens out how far neighbouring points travel"},
    {"Subtool", "Projection Shell", "subtool.projection_shell", S, "deeper", false, -20, 20, "%.0f", false, false,
     "Project All: looks for the other surface starting this far outside (above 0) or inside the subtool's own surface"},
    {"Subtool", "Project Farthest", "subtool.project_farthest", T, "sizeup", true, 0, 0, "", false, false,
     "Project All goes to the farthest surface within reach. Off: the nearest"},
    {"Subtool", "Project Outer", "subtool.project_outer", T, "up", true, 0, 0, "", false, false,
     "Project All only moves points outward"},
    {"Subtool", "Project Inner", "subtool.project_inner", T, "down", true, 0, 0, "", false, false,
     "Project All only moves points inward"},
    {"Mask", "Extract Smooth", "mask.extract_smooth", S, "smoothall", false, 0, 100, "%.0f", false, false,
     "Extract: how much the new piece is evened out"},
    {"Mask", "Accept Extract", "mask.accept_extract", B, "check", true, 0, 0, "", false, false,
     "Keeps the extracted piece. Until then, extracting again with other settings replaces it"},
    {"Mask", "Extract Double", "mask.extract_double", T, "mirror", true, 0, 0, "", false, false,
     "The piece is as thick inward as outward"},
    {"Mask", "Extract TCorner", "mask.extract_tcorner", T, "split", true, 0, 0, "", false, false,
     "Triangles are allowed at the corners of the piece"},
    {"Mask", "Extract TBorder", "mask.extract_tborder", T, "showgroups", true, 0, 0, "", false, false,
     "The rim of the piece is a polygroup of its own"},
    {"Geometry", "Cage", "geometry.cage", T, "cube", true, 0, 0, "", false, false,
     "A smooth Divide leaves the points of the level below exactly where they were and puts the new points on a smooth surface through them, so the model does not shrink inside its old shape. Sharp folds, like a box's edges, stay sharp"},
    {"Geometry", "Freeze Subdivision Levels", "geometry.freeze_subdivision_levels", T, "check", true, 0, 0, "", false, false,
     "Puts the finest level aside and leaves only the lowest, so its polygons can be rebuilt; pressing again divides as often as before and brings the detail back"},
    {"Geometry", "Reconstruct Subdiv", "geometry.reconstruct_subdiv", B, "lower", true, 0, 0, "", false, false,
     "Works out the level below the lowest one, when the mesh has the regular pattern a Divide leaves"},
    {"Geometry", "Morv Polish", "geometry.morv_polish", B, "smoothall", true, 0, 0, "", false, false,
     "Evens out the flat parts and keeps (or sharpens) the edges: the planes of a hard surface come out clean"},
    {"Geometry", "Polish Max Angle", "geometry.polish_max_angle", S, "focal", false, 1, 90, "%.0f", false, false,
     "Morv Polish: a turn of the surface sharper than this many degrees counts as an edge"},
    {"Geometry", "Polish Sharp", "geometry.polish_sharp", S, "intensityup", false, 0, 100, "%.0f", false, false,
     "Morv Polish: how much the edges are sharpened"},
    {"Geometry", "Polish Soft", "geometry.polish_soft", S, "smoothall", false, 0, 100, "%.0f", false, false,
     "Morv Polish: how much the surfaces between the edges are evened out"},
    {"Geometry", "Polish RSharp", "geometry.polish_rsharp", S, "sizeup", false, 1, 8, "%.0f", false, true,
     "Morv Polish: how wide a stretch of edge the sharpening looks at"},
    {"Geometry", "Polish RSoft", "geometry.polish_rsoft", S, "sizeup", false, 1, 8, "%.0f", false, true,
     "Morv Polish: how far the evening-out of the surfaces reaches"},
    {"Geometry", "Polish Edge", "geometry.polish_edge", S, "inflateall", false, -100, 100, "%.0f", false, false,
     "Morv Polish: above 0 the edges are puffed out, below 0 drawn in"},
    {"Geometry", "Polish Surface", "geometry.polish_surface", S, "inflateall", false, -100, 100, "%.0f", false, false,
     "Morv Polish: above 0 the surfaces between the edges are puffed out, below 0 drawn in"},
    {"Geometry", "MorvMesh Group", "geometry.morvmesh_group", T, "showgroups", true, 0, 0, "", false, false,
     "MorvMesh rebuilds every polygroup as a piece of its own (they stay one subtool)"},
    {"Geometry", "MorvMesh Polish", "geometry.morvmesh_polish", T, "smoothall", true, 0, 0, "", false, false,
     "MorvMesh runs Morv Polish on the new mesh, with the settings above"},
    {"Geometry", "MorvMesh Project", "geometry.morvmesh_project", T, "morvmesh", true, 0, 0, "", false, false,
     "MorvMesh brings the detail of the old mesh back onto the new one"},
    {"Geometry", "MorvMesh Blur", "geometry.morvmesh_blur", S, "maskblur", false, 0, 100, "%.0f", false, false,
     "MorvMesh Project: how much the detail brought back is evened out"},
    {"Geometry", "MorvMesh Add", "geometry.morvmesh_add", B, "add", true, 0, 0, "", false, false,
     "Joins this subtool and the one below it in the list into one solid. The polygons are cut where the two meet, so sharp edges stay sharp (Preferences > Boolean > Boolean Cuts Polygons; off: rebuilt as even polygons at the MorvMesh resolution, edges rounded)"},
    {"Geometry", "MorvMesh Sub", "geometry.morvmesh_sub", B, "subtract", true, 0, 0, "", false, false,
     "Cuts the subtool below this one out of it. The polygons are cut where the two meet, so sharp edges stay sharp (Preferences > Boolean > Boolean Cuts Polygons; off: rebuilt as even polygons at the MorvMesh resolution, edges rounded)"},
    {"Geometry", "MorvMesh And", "geometry.morvmesh_and", B, "merge", true, 0, 0, "", false, false,
     "Keeps only what this subtool and the one below it share. The polygons are cut where the two meet, so sharp edges stay sharp (Preferences > Boolean > Boolean Cuts Polygons; off: rebuilt as even polygons at the MorvMesh resolution, edges rounded)"},
    {"Geometry", "Create Shell", "geometry.create_shell", B, "sphere", true, 0, 0, "", false, false,
     "Makes the subtool hollow, with a wall as thick as Shell Thickness says: for printing"},
    {"Geometry", "Shell Thickness", "geometry.shell_thickness", S, "deeper", false, 1, 40, "%.0f", false, false,
     "Create Shell: the wall's thickness, as a part of the model's size"},
    {"Geometry", "Silhouette Box", "geometry.silhouette_box", B, "cube", true, 0, 0, "", false, false,
     "Rebuilds the subtool as the solid that has its three outlines, seen from the front, the side and the top: a quick blocky base from three views"},
    {"Geometry", "Silhouette Res", "geometry.silhouette_res", S, "divide", false, 16, 256, "%.0f", true, true,
     "Silhouette Box: how many polygons across"},
    {"Geometry", "Silhouette Polish", "geometry.silhouette_polish", S, "smoothall", false, 0, 100, "%.0f", false, false,
     "Silhouette Box: how round the edges are (0 keeps them sharp)"},
    {"Geometry", "Optimize Points Order", "geometry.optimize_points_order", B, "list", true, 0, 0, "", false, false,
     "Renumbers the points in the order the polygons use them and drops points nobody uses: the mesh draws and saves a little faster"},
    {"Geometry", "Merge Tris", "geometry.merge_tris", B, "merge", true, 0, 0, "", false, false,
     "Two triangles that share an edge and lie nearly flat together become one four-sided polygon"},
    {"Geometry", "Weld Points", "geometry.weld_points", B, "merge", true, 0, 0, "", false, false,
     "Points that lie in the same place become one point"},
    {"Geometry", "Unweld Group Border", "geometry.unweld_group_border", B, "split", true, 0, 0, "", false, false,
     "Gives every polygroup points of its own along its border, so the groups come apart as separate surfaces"},
    {"Geometry", "Delete By Symmetry", "geometry.delete_by_symmetry", B, "delete", true, 0, 0, "", false, false,
     "Deletes everything on the far side of the mirror plane (X, or the symmetry axis that is on)"},
    {"Geometry", "Equalize Surface Area", "geometry.equalize_surface_area", B, "divide", true, 0, 0, "", false, false,
     "Cuts stretched polygons up until none has an edge much longer than the usual one. For subtools without subdivision levels"},
    {"Geometry", "X Position", "geometry.x_position", S, "move", false, -10, 10, "%.3f", false, false,
     "Where the middle of the subtool is along this axis. Drag and let go to move it there"},
    {"Geometry", "Y Position", "geometry.y_position", S, "move", false, -10, 10, "%.3f", false, false,
     "Where the middle of the subtool is along this axis. Drag and let go to move it there"},
    {"Geometry", "Z Position", "geometry.z_position", S, "move", false, -10, 10, "%.3f", false, false,
     "Where the middle of the subtool is along this axis. Drag and let go to move it there"},
    {"Geometry", "XYZ Size", "geometry.xyz_size", S, "scale", false, 0.01f, 20, "%.3f", true, false,
     "The subtool's longest side. Drag and let go to make the whole subtool that big"},
    {"Geometry", "X Size", "geometry.x_size", S, "scale", false, 0.01f, 20, "%.3f", true, false,
     "The subtool's size along this axis. Drag and let go to stretch it to that"},
    {"Geometry", "Y Size", "geometry.y_size", S, "scale", false, 0.01f, 20, "%.3f", true, false,
     "The subtool's size along this axis. Drag and let go to stretch it to that"},
    {"Geometry", "Z Size", "geometry.z_size", S, "scale", false, 0.01f, 20, "%.3f", true, false,
     "The subtool's size along this axis. Drag and let go to stretch it to that"},
    {"Geometry", "Check Mesh", "geometry.check_mesh", B, "check", true, 0, 0, "", false, false,
     "Looks for faults other programs trip over: edges with more than two polygons, polygons with a point twice, doubled polygons, unused points"},
    {"Geometry", "Fix Mesh", "geometry.fix_mesh", B, "apply", true, 0, 0, "", false, false,
     "Mends what Check Mesh finds"},
    {"Geometry", "Edgeloop Masked Border", "geometry.edgeloop_masked_border", B, "split", true, 0, 0, "", false, false,
     "Cuts the polygons along the edge of the mask, so it becomes a line of edges, and makes the masked side a polygroup"},
    {"Geometry", "Edge Loop", "geometry.edge_loop", B, "divide", true, 0, 0, "", false, false,
     "Adds a ring of polygons along the border of what shows, on the shown side. With Edge Loop Displace the shown part is pushed out too, so the ring becomes a wall"},
    {"Geometry", "Edge Loop Crisp", "geometry.edge_loop_crisp", T, "check", true, 0, 0, "", false, false,
     "Edge Loop puts its ring close to the rim, so the edge stays crisp when the model is divided"},
    {"Geometry", "Edge Loop Displace", "geometry.edge_loop_displace", S, "inflateall", false, -100, 100, "%.0f", false, false,
     "Edge Loop: how far the shown part is pushed out (below 0: pushed in)"},
    {"Geometry", "Groups Loops", "geometry.groups_loops", B, "showgroups", true, 0, 0, "", false, false,
     "Adds loops of polygons on both sides of every polygroup border (on a subtool without subdivision levels)"},
    {"Geometry", "Groups Loops Count", "geometry.groups_loops_count", S, "divide", false, 1, 8, "%.0f", false, true,
     "Groups Loops: how many loops go on each side of a polygroup border"},
    {"Geometry", "Groups Loops Polish", "geometry.groups_loops_polish", S, "smoothall", false, 0, 100, "%.0f", false, false,
     "Groups Loops: how much the polygroup borders are evened out along their length first"},
    {"Geometry", "Groups Loops Triangles", "geometry.groups_loops_triangles", T, "check", true, 0, 0, "", false, false,
     "Groups Loops may fill the corners where three or more polygroups meet with triangles; off: with four-sided polygons where it can"},
    {"Geometry", "Panel Loops", "geometry.panel_loops", B, "cube", true, 0, 0, "", false, false,
     "Turns every polygroup that shows into a panel with thickness, with a bevelled strip round its edge"},
    {"Geometry", "Panel Loop Count", "geometry.panel_loop_count", S, "divide", false, 1, 12, "%.0f", false, true,
     "Panel Loops: how many loops of polygons run round the strip between a panel's front and back"},
    {"Geometry", "Panel Double", "geometry.panel_double", T, "check", true, 0, 0, "", false, false,
     "Panels get a back as well as a front, so each is a closed piece. Off: they stay one surface, bevelled where they meet"},
    {"Geometry", "Panel Append", "geometry.panel_append", T, "add", true, 0, 0, "", false, false,
     "Keeps the model as it is and adds the panels on top of it"},
    {"Geometry", "Panel Inner", "geometry.panel_inner", T, "deeper", true, 0, 0, "", false, false,
     "The panels go inside the surface instead of outside"},
    {"Geometry", "Panel Thickness", "geometry.panel_thickness", S, "deeper", false, 0, 100, "%.0f", false, false,
     "How thick each panel is; it also sets the gap between panels"},
    {"Geometry", "Panel Polish", "geometry.panel_polish", S, "smoothall", false, 0, 100, "%.0f", false, false,
     "How much the panels' edges are evened out"},
    {"Geometry", "Panel Ignore Groups", "geometry.panel_ignore_groups", T, "showgroups", true, 0, 0, "", false, false,
     "All that shows becomes one panel, whatever its polygroups"},
    {"Geometry", "Regroup Panels", "geometry.regroup_panels", T, "showgroups", true, 0, 0, "", false, false,
     "Each new panel gets a polygroup of its own"},
    {"Geometry", "Regroup Loops", "geometry.regroup_loops", T, "showgroups", true, 0, 0, "", false, false,
     "All the strips round the panels share one new polygroup"},
    {"Geometry", "Panel Bevel", "geometry.panel_bevel", S, "bevel", false, 0, 100, "%.0f", false, false,
     "How wide the bevel on the strip round each panel is"},
    {"Geometry", "Panel Elevation", "geometry.panel_elevation", S, "inflateall", false, -100, 100, "%.0f", false, false,
     "How far above the surface the panels sit (below 0: sunk into it)"},
    {"Geometry", "Panel Bevel Profile", "geometry.panel_bevel_profile", W, "freehand", false, 0, 0, "", false, false,
     "The shape of the strip round each panel, from the surface (left) to its outer edge (right)"},
    {"Geometry", "Delete Loops", "geometry.delete_loops", B, "delete", true, 0, 0, "", false, false,
     "Takes out loops of edges the shape does not need: where the surface hardly turns across a loop, the two rows beside it become one. Masked parts stay"},
    {"Geometry", "Loops Angle", "geometry.loops_angle", S, "focal", false, 1, 90, "%.0f", false, false,
     "Delete Loops: how much the surface may turn across a loop (in degrees) for it to go. Low keeps the shape closest"},
    {"Geometry", "Loops Aspect Ratio", "geometry.loops_aspect_ratio", S, "scale", false, 1, 20, "%.1f", false, false,
     "Delete Loops: a loop stays if taking it out would leave polygons longer than this many times their width"},
    {"Geometry", "Align Loops", "geometry.align_loops", B, "smoothall", true, 0, 0, "", false, false,
     "Lines up the loops Delete Loops would take out, without taking anything out: the shape is as if they were gone, the polygons stay"},
    {"Geometry", "Loops Partial", "geometry.loops_partial", T, "check", true, 0, 0, "", false, false,
     "Delete Loops also looks at loops that end at an open border instead of going all the way round"},
    {"Geometry", "Loops Groups", "geometry.loops_groups", T, "showgroups", true, 0, 0, "", false, false,
     "Delete Loops keeps the loops that run along polygroup borders"},
};

// Gets a command's place in App::commands by subtracting addresses, so c has to be the element
// itself and not a copy: for a command outside the array the difference has no meaning. A place
// holds only as long as the list is not changed.
size_t indexOf(App& app, const Command& c)
{
    return size_t(&c - app.commands.data());
}
}  // namespace

// Walks kRows once, looks each command up by id and compares what was registered, noting its place
// on the way; the order is checked afterwards from those places. Because the lookup goes by id, a
// command in the wrong place fails only the order checks, and a wrong field is reported for its
// own row.
TEST(GeometryToolCommands, RegistrationsInOrder)
{
    ToolsApp t;
    // Runs parallel to kRows: at[i] is the place of the command in kRows[i]. This holds after the
    // loop because a command that is not found ends the test at once. Skipping it instead would
    // shift all later places by one.
    std::vector<size_t> at;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.id);
        Command* c = t.app.item(r.id);
        // ASSERT and not EXPECT, since the lines below follow the pointer. A placeholder under the
        // right id counts as not registered.
        ASSERT_TRUE(c && !c->placeholder);
        EXPECT_EQ(c->label, r.label);
        // Takes what stands before the first dot, so mask.extract_smooth gives mask, which is what
        // the M of Mask asks for.
        EXPECT_EQ(c->id.substr(0, c->id.find('.')), r.category[0] == 'S' ? "subtool" : r.category[0] == 'M' ? "mask" : "geometry");
        EXPECT_EQ(c->icon, r.icon);
        EXPECT_EQ(c->help, r.help);
        EXPECT_EQ(c->keepOpen, r.keepOpen);
        // Neither keyText nor chord may be set for any row, so giving one of these commands a
        // default here means changing this expectation too.
        EXPECT_TRUE(c->keyText.empty());
        EXPECT_EQ(c->chord, 0);
        // Four kinds fall onto three: S gives kSlider, W gives kWidget, and B and T both give
        // kButton.
        const int kind = r.kind == S ? kSlider : r.kind == W ? kWidget : kButton;
        EXPECT_EQ(c->kind, kind);
        // Works in both directions: a toggle without checked fails, and so does a plain button,
        // slider or widget that has it.
        EXPECT_EQ(bool(c->checked), r.kind == T);
        if (r.kind == B || r.kind == T) { EXPECT_TRUE(c->action); }
        if (r.kind == W) { EXPECT_TRUE(c->draw); }
        // The fields below count for sliders alone; other rows hold filler in them. The limits are
        // compared with EXPECT_FLOAT_EQ, which allows a few steps of float rounding, so a limit
        // like 0.01f need not match to the last bit.
        if (r.kind == S) {
            EXPECT_TRUE(c->get && c->set);
            EXPECT_FLOAT_EQ(c->min, r.min);
            EXPECT_FLOAT_EQ(c->max, r.max);
            EXPECT_EQ(c->format, r.format);
            EXPECT_EQ(c->logScale, r.logScale);
            EXPECT_EQ(c->whole, r.whole);
        }
        // Reached even when an EXPECT above has failed, which keeps at in step with kRows.
        at.push_back(indexOf(t.app, *c));
    }
    // Each builder's commands follow one another without a gap.
    const size_t groups[] = {0, 17, 55, 82};
    // groups holds the first row of each run and, last, the number of rows. With 0, 17, 55 and 82
    // the runs are rows 0 to 16, 17 to 54 and 55 to 81. i starts one past the first row of a run,
    // because that row has no neighbour before it in the same run. A new row moves each limit
    // after it; with 82 left as it is, a row added at the end would go unchecked here.
    for (size_t g = 0; g < 3; ++g)
        for (size_t i = groups[g] + 1; i < groups[g + 1]; ++i) EXPECT_EQ(at[i], at[i - 1] + 1) << kRows[i].id;
    // Between runs only the order is required, not closeness: other commands may stand between
    // Extract TBorder (row 16) and Cage (row 17).
    EXPECT_LT(at[16], at[17]);
    // The same for Fix Mesh (row 54) and Edgeloop Masked Border (row 55).
    EXPECT_LT(at[54], at[55]);
}

// Takes each case through three steps on one App: set a shown value, check the member behind it
// and the value read back, then set NaN and check that the member has not moved. The table covers
// three conversions: shown percentages divided by 100, whole sliders rounded, and a value beyond
// the range held at its limit.
TEST(GeometryToolCommands, SlidersStoreTheirSettings)
{
    ToolsApp t;
    App& a = t.app;
    // Shown value set, the member that stores it, what it stores and what
    // the slider then shows.
    struct Case
    {
        const char* id;
        float shown;
        // A function lets one table reach members of different type and depth: panelSet.loops is
        // cast to float, polishSet.sharp sits in a nested struct, and others belong to the App
        // directly.
        std::function<float(App&)> stored;
        // The two differ where the slider scales: a shown 35 is stored as 0.35 and read back as
        // 35. Where it rounds or clamps, both differ from what was set: 3.4 gives 3 and 3, and 1e9
        // gives 512 and 512.
        float expectStored, expectShown;
    };
    // The range of a slider does not tell the unit of its member. Remesh Polish and Polish Sharp
    // store hundredths (45 becomes 0.45), while Groups Loops Polish and Panel Thickness, also 0 to
    // 100, keep the shown number (50 stays 50). Code that reads these members has to know which it
    // has. Whole sliders go to the nearest number: 100.6 becomes 101 and 3.4 becomes 3.
    const Case cases[] = {
        {"subtool.remesh_resolution", 16, [](App& x) { return x.remeshResolution; }, 16, 16},
        {"subtool.remesh_resolution", 512, [](App& x) { return x.remeshResolution; }, 512, 512},
        {"subtool.remesh_resolution", 1e9f, [](App& x) { return x.remeshResolution; }, 512, 512},
        {"subtool.remesh_polish", 35, [](App& x) { return x.remeshPolish; }, 0.35f, 35},
        {"subtool.project_distance", 1, [](App& x) { return x.projectDistance; }, 0.01f, 1},
        {"subtool.project_mean", 40, [](App& x) { return x.projectMean; }, 0.4f, 40},
        {"subtool.project_blur", 70, [](App& x) { return x.projectBlur; }, 0.7f, 70},
        {"subtool.projection_shell", -20, [](App& x) { return x.projectShell; }, -0.2f, -20},
        {"mask.extract_smooth", 25, [](App& x) { return x.extractSmooth; }, 0.25f, 25},
        {"geometry.polish_max_angle", 40, [](App& x) { return x.polishSet.maxAngle; }, 40, 40},
        {"geometry.polish_sharp", 45, [](App& x) { return x.polishSet.sharp; }, 0.45f, 45},
        {"geometry.polish_soft", 10, [](App& x) { return x.polishSet.soft; }, 0.1f, 10},
        {"geometry.polish_rsharp", 3.4f, [](App& x) { return x.polishSet.rsharp; }, 3, 3},
        {"geometry.polish_rsoft", 5, [](App& x) { return x.polishSet.rsoft; }, 5, 5},
        {"geometry.polish_edge", -50, [](App& x) { return x.polishSet.edge; }, -0.5f, -50},
        {"geometry.polish_surface", 20, [](App& x) { return x.polishSet.surface; }, 0.2f, 20},
        {"geometry.morvmesh_blur", 20, [](App& x) { return x.morvMeshBlur; }, 0.2f, 20},
        {"geometry.shell_thickness", 12, [](App& x) { return x.shellThickness; }, 0.12f, 12},
        {"geometry.silhouette_res", 100.6f, [](App& x) { return x.silhouetteRes; }, 101, 101},
        {"geometry.silhouette_polish", 60, [](App& x) { return x.silhouettePolish; }, 0.6f, 60},
        {"geometry.edge_loop_displace", -30, [](App& x) { return x.edgeLoopDisplace; }, -30, -30},
        {"geometry.groups_loops_count", 3, [](App& x) { return x.groupsLoopsCount; }, 3, 3},
        {"geometry.groups_loops_polish", 50, [](App& x) { return x.groupsLoopsPolish; }, 50, 50},
        {"geometry.panel_loop_count", 4.6f, [](App& x) { return float(x.panelSet.loops); }, 5, 5},
        {"geometry.panel_thickness", 35, [](App& x) { return x.panelSet.thickness; }, 35, 35},
        {"geometry.panel_polish", 15, [](App& x) { return x.panelSet.polish; }, 15, 15},
        {"geometry.panel_bevel", 60, [](App& x) { return x.panelSet.bevel; }, 60, 60},
        {"geometry.panel_elevation", -40, [](App& x) { return x.panelSet.elevation; }, -40, -40},
        {"geometry.loops_angle", 30, [](App& x) { return x.loopsAngle; }, 30, 30},
        {"geometry.loops_aspect_ratio", 6.5f, [](App& x) { return x.loopsAspect; }, 6.5f, 6.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The first three rows use the same slider: 16 and 512 are its limits and are stored as
        // they are, while 1e9 has to end at 512.
        t.set(c.id, c.shown);
        EXPECT_NEAR(c.stored(a), c.expectStored, 1e-6f);
        // Read back, the value may be off by 1e-4, a hundred times what the stored one is allowed.
        // That fits the factor of 100 between them: the rounding error in 0.35 grows by as much
        // when it is turned back into 35.
        EXPECT_NEAR(t.get(c.id), c.expectShown, 1e-4f);
        // A value that is not finite changes nothing.
        t.set(c.id, std::nanf(""));
        // The value set at the start of this case must still be there. A NaN that had been stored
        // would fail as well, since no comparison with NaN holds and EXPECT_NEAR needs one that
        // does.
        EXPECT_NEAR(c.stored(a), c.expectStored, 1e-6f);
    }
}

// Presses each toggle once and checks flag and lit state before and after, so the two have to
// agree both times. All rows share one App, so a press may not disturb a flag further down the
// table: Project Inner must still be off after Project Outer has been pressed. Cage comes last and
// apart, with its flag in the scene and a check of the status line.
TEST(GeometryToolCommands, TogglesFlipTheirFlags)
{
    ToolsApp t;
    App& a = t.app;
    struct Case
    {
        const char* id;
        // Points into the App inside t, which lives until the test ends, so the pointers stay good
        // through the loop.
        bool* flag;
        // The value a new App starts with. Three rows start on: Remesh Polygroups, Groups Loops
        // Triangles and Panel Double. Changing a default in the App means changing its row here.
        bool start;
    };
    const Case cases[] = {
        {"subtool.remesh_polygroups", &a.remeshGroups, true},
        {"subtool.project_farthest", &a.projectFarthest, false},
        {"subtool.project_outer", &a.projectOuter, false},
        {"subtool.project_inner", &a.projectInner, false},
        {"mask.extract_double", &a.extractDouble, false},
        {"mask.extract_tcorner", &a.extractTCorner, false},
        {"mask.extract_tborder", &a.extractTBorder, false},
        {"geometry.morvmesh_group", &a.morvMeshGroup, false},
        {"geometry.morvmesh_polish", &a.morvMeshPolish, false},
        {"geometry.morvmesh_project", &a.morvMeshProject, false},
        {"geometry.edge_loop_crisp", &a.edgeLoopCrisp, false},
        {"geometry.groups_loops_triangles", &a.groupsLoopsTriangles, true},
        {"geometry.panel_double", &a.panelSet.doubleSided, true},
        {"geometry.panel_append", &a.panelSet.append, false},
        {"geometry.panel_inner", &a.panelSet.inner, false},
        {"geometry.panel_ignore_groups", &a.panelSet.ignoreGroups, false},
        {"geometry.regroup_panels", &a.panelSet.regroup, false},
        {"geometry.regroup_loops", &a.panelSet.regroupLoops, false},
        {"geometry.loops_partial", &a.loopsPartial, false},
        {"geometry.loops_groups", &a.loopsGroups, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Tells a wrong default from a press that does not work. A press flips whatever is there,
        // so from the wrong start the checks after it would fail too, even with a toggle that does
        // its job.
        EXPECT_EQ(*c.flag, c.start);
        EXPECT_EQ(t.lit(c.id), c.start);
        t.fire(c.id);
        EXPECT_EQ(*c.flag, !c.start);
        EXPECT_EQ(t.lit(c.id), !c.start);
    }
    // Copied after the loop, because the presses above may have left a sentence of their own and
    // only a change made by Cage should count.
    const std::string before = t.status();
    t.fire("geometry.cage");
    EXPECT_TRUE(a.scene.cage);
    EXPECT_TRUE(t.lit("geometry.cage"));
    // Turning Cage on says nothing: the status line keeps what stood there before.
    EXPECT_EQ(t.status(), before);
}
