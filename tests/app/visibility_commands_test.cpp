// The Visibility, polygroup and clip commands: their registrations, the
// sentence each writes on small fixtures, and the finish of the show-only,
// clip and mask drags checked against the scene operation they reach.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/shape_drags.h"
#include "core/prim.h"
#include "core/screen_view.h"
#include "scene/rebuild.h"
#include "tests/app/app_fixture.h"
#include "tests/app/view_drive.h"

namespace
{
// Two cubes side by side, apart: polygroup 0 and polygroup 5.
Mesh twoPieces()
{
    // One segment per side gives each cube 6 polygons, so the pair has 12. The shift of 3 in x
    // keeps the cubes apart, and so Auto Groups finds two pieces.
    Mesh a = prim::cube(1, 1), b = prim::cube(1, 1);
    for (vec3& p : b.positions) p.x += 3;
    appendMesh(a, b);
    a.ensureAttributes();
    // The second cube's polygons were appended after the first's, so the halves of the group list
    // are the two cubes: with 12 entries, 0 to 5 get group 0 and 6 to 11 get group 5. Tests that
    // read the front and back of the mask rely on this order too.
    for (size_t f = 0; f < a.groups.size(); ++f) a.groups[f] = f < a.groups.size() / 2 ? 0 : 5;
    a.topologyChanged();
    return a;
}

// A 10 x 10 grid (100 faces); its points with x < 0 masked.
Mesh halfMaskedGrid()
{
    Mesh m = prim::plane(2, 10);
    m.ensureAttributes();
    // The grid has 11 columns of points 0.2 apart. The five at x = -1 to -0.2 are masked; the
    // limit of -0.01 keeps the middle column free even if rounding puts it a hair below 0. So 4
    // columns of polygons (40) are masked at all corners, 5 columns (50) have no masked corner,
    // and the 10 between are mixed.
    for (size_t i = 0; i < m.positions.size(); ++i) m.mask[i] = m.positions[i].x < -0.01f ? 1.0f : 0.0f;
    return m;
}

// The grid with its first 10 faces hidden.
Mesh tenHidden()
{
    Mesh m = prim::plane(2, 10);
    m.ensureAttributes();
    // Being hidden is one bit inside the polygon's group word. It is set with an or, so the group
    // number in the same word survives and can show again.
    for (size_t f = 0; f < 10; ++f) m.groups[f] |= kHiddenBit;
    return m;
}

// An app with its whole command catalogue built, so that a test can find and fire commands by id.
struct Cat : apptest::Windowless
{
    Cat() { app.buildCommands(); }
};

std::vector<int> groupWords(const Scene& s)
{
    // The words are copied with their hidden bits, so comparing two of these lists checks group
    // numbers and visibility together, polygon by polygon.
    const Mesh& m = s.activeTool()->mesh();
    return std::vector<int>(m.groups.begin(), m.groups.end());
}
}  // namespace

// Builds the two groups of commands on their own and compares them, place by place, with a table.
// Moving, adding or renaming a command means changing the table in the same order.
TEST(VisibilityCommands, RegistrationsInOrder)
{
    // What one command must look like once registered. The chord is the key combination as ImGui
    // bits, and 0 means no shortcut, which goes with an empty key text.
    struct Row
    {
        const char* id;
        const char* key;
        int chord;
        int kind;     // 0 button, 1 switch, 2 slider
        const char* icon;
        const char* shortLabel;
        bool keepOpen;
        const char* help;
        const char* section;
    };
    // The one section heading in the table. Three neighbouring rows carry it and the row after
    // them has an empty section again, so the builder has to clear the heading once those three
    // are registered.
    const char* under = "The Group Under the Cursor";
    const Row rows[] = {
        {"visibility.show_only_box", "", 0, 1, "hidebox", "Show Box", false,
         "Drag a rectangle over the part to keep. Without this tool: hold Ctrl+Shift and drag", ""},
        {"visibility.show_only_lasso", "", 0, 1, "hidelasso", "Show Lasso", false, "Drag an outline round the part to keep", ""},
        {"visibility.ctrl_shift_draws_a_lasso", "", 0, 1, "lasso", "Lasso Key", true,
         "Off: holding Ctrl+Shift and dragging draws a box", ""},
        {"visibility.show_all", "Ctrl+Shift+H", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_H, 0, "showall", "", false,
         "Also: Ctrl+Shift+click on the background", ""},
        {"visibility.invert_visibility", "", 0, 0, "visinvert", "Invert", false, "Also: Ctrl+Shift+drag a box over nothing", ""},
        {"visibility.hide_masked", "", 0, 0, "hidemasked", "Hide Masked", false, "", ""},
        {"visibility.hide_unmasked", "", 0, 0, "hidemasked", "Hide Unm.", false, "", ""},
        {"visibility.delete_hidden", "", 0, 0, "delete", "Del Hidden", false,
         "The hidden polygons go for good. Subdivision levels are dropped", ""},
        {"polygroups.show_polygroups", "Shift+P", ImGuiMod_Shift | ImGuiKey_P, 1, "showgroups", "Groups", false,
         "Tints every polygon with the color of its group", ""},
        {"polygroups.auto_groups", "", 0, 0, "groupsauto", "Auto", false, "", ""},
        {"polygroups.normals_angle", "", 0, 2, "groupsnormals", "Angle", false,
         "Groups by Normals: neighbours that face within this many degrees of each other share a group", ""},
        {"polygroups.groups_by_normals", "", 0, 0, "groupsnormals", "Normals", false, "", ""},
        {"polygroups.group_masked", "Ctrl+W", ImGuiMod_Ctrl | ImGuiKey_W, 0, "groupmasked", "Masked", false, "", ""},
        {"polygroups.group_visible", "", 0, 0, "groupvisible", "Visible", false, "", ""},
        {"polygroups.isolate_group", "", 0, 0, "isolate", "Isolate", false,
         "Only the polygroup the cursor was last on shows. Also: Ctrl+Shift+click it. Again: it hides and the rest "
         "shows",
         under},
        {"polygroups.mask_group", "", 0, 0, "maskgroup", "Mask", false, "", under},
        {"polygroups.mask_all_but_group", "", 0, 0, "maskgroup", "Mask Rest", false, "", under},
        {"polygroups.brush_stays_in_one_group", "", 0, 1, "isolate", "Stay", true,
         "A stroke only moves the polygroup it starts on, as if the rest were masked", ""},
        {"polygroups.split_groups_into_subtools", "", 0, 0, "splitgroups", "Split", false, "", ""},
        {"brush.clip_curve", "", 0, 1, "clipcurve", "", false,
         "Drag a line: what lies on the shaded side is pressed flat onto it, as you see it. Alt: the other side", ""},
        {"brush.clip_rect", "", 0, 1, "cliprect", "", false,
         "Drag a box: what lies outside it is pressed onto its sides. Alt: what lies inside", ""},
        {"brush.clip_circle", "", 0, 1, "clipcircle", "", false,
         "Drag from the middle out: what lies outside the circle is pressed onto it. Alt: what lies inside", ""},
        {"brush.clip_brush_radius", "", 0, 1, "sizeup", "", true,
         "Clip Curve presses only what lies within the brush's radius of the line", ""},
        {"brush.clip_polygroup", "", 0, 1, "showgroups", "", true,
         "Every clip puts the polygons it pressed flat in a polygroup of their own", ""},
        {"brush.unclip", "", 0, 0, "undo", "", true,
         "Takes back the last clip, but keeps what you sculpted since: the details follow the surface back to its old "
         "shape",
         ""},
        {"stroke.frame_creased_edges", "", 0, 1, "crease", "", true,
         "Frame Mesh also lays curves along the creased edges of what shows", ""},
        {"preferences.boolean_cuts_polygons", "", 0, 1, "subtract", "", true,
         "On: MorvMesh Add, Sub and And cut the polygons where the two solids meet, so sharp edges stay sharp (for "
         "hard-surface parts). Off: the solid is rebuilt from cells, even polygons with rounded edges",
         ""},
        {"preferences.boolean_keeps_other_solid", "", 0, 1, "eye", "", true,
         "MorvMesh Add, Sub and And hide the subtool below instead of using it up, so it can be used again", ""},
        {"polygroups.group_as_morvmesh_sub", "", 0, 1, "subtract", "", true,
         "The polygons that show become a polygroup MorvMesh cuts out of the rest of the subtool (press again with "
         "only that group showing to make it a plain group again)",
         ""},
    };
    App b;
    // A stale heading stands in for what an earlier builder may leave behind. The first row
    // expects an empty section, so the builder must set its own before it registers anything. The
    // same trap is laid again before the second builder.
    b.section = "left over";
    b.buildVisCommands();
    b.section = "left over";
    b.buildGroup3G();
    // This stops the test on a mismatch, because the loop below indexes the commands by row and
    // would run past the end of a shorter list.
    ASSERT_EQ(b.commands.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const Command& c = b.commands[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.keyText, r.key);
        EXPECT_EQ(c.chord, r.chord);
        // Buttons and switches share one command kind. What tells a switch apart is that it has a
        // checked function, so kinds 0 and 1 both expect kButton here and differ in the next
        // check.
        EXPECT_EQ(c.kind, r.kind == 2 ? kSlider : kButton);
        EXPECT_EQ(bool(c.checked), r.kind == 1);
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.shortLabel, r.shortLabel);
        EXPECT_EQ(c.keepOpen, r.keepOpen);
        EXPECT_EQ(c.help, r.help);
        EXPECT_EQ(c.section, r.section);
    }
    // The angle slider is the eleventh row of the table, index 10. A row put in before it shifts
    // this index.
    const Command& angle = b.commands[10];
    EXPECT_EQ(angle.min, 5);
    EXPECT_EQ(angle.max, 120);
    EXPECT_EQ(angle.format, "%.0f");
    EXPECT_FALSE(angle.logScale || angle.whole);

    // In the whole catalogue none of them is a placeholder.
    Cat a;
    // Here the commands come from the full build rather than the two builders alone, so this also
    // proves that each id can be found there.
    for (const Row& r : rows) EXPECT_FALSE(a.cmd(r.id).placeholder) << r.id;
}

// Fires one command per row on a fresh app with a small mesh and compares the sentence it writes.
// The meshes are small enough to count the polygons in the sentences by hand.
TEST(VisibilityCommands, SentencesOnSmallFixtures)
{
    struct Case
    {
        // The name is printed with a failure. The mesh maker is a plain function pointer, so a
        // lambda used for it cannot capture anything.
        const char* name;
        Mesh (*mesh)();
        // Runs after the mesh is in the scene and just before the command, to set hover, coverage
        // or view state. It may be null.
        std::function<void(App&)> before;
        const char* id;
        // Left empty when the sentence holds a number known just after the run; then the check
        // function compares it instead.
        std::string status;
        std::function<void(App&)> check;
    };
    // The counts follow from the fixtures. On the half masked grid, Hide Masked takes the 40 fully
    // masked polygons and leaves 60, while Hide Unmasked takes the 50 free of mask and leaves the
    // other 50, mixed ones included. With ten hidden, inverting shows those 10 of 100. Grouping
    // the two cubes by normals gives 2 x 6 = 12 groups: sides that face the same way but do not
    // touch stay separate.
    const Case cases[] = {
        {"show all, hidden", tenHidden, nullptr, "visibility.show_all", "Everything shows again", nullptr},
        {"show all, shown", halfMaskedGrid, nullptr, "visibility.show_all", "Everything was showing already", nullptr},
        {"invert, hidden", tenHidden, nullptr, "visibility.invert_visibility",
         "What showed is hidden, what was hidden shows: 10 of 100 polygons show", nullptr},
        {"invert, shown", halfMaskedGrid, nullptr, "visibility.invert_visibility",
         "Everything is showing, so there is nothing to turn round",
         [](App& a) { EXPECT_TRUE(a.scene.undoStack.empty()); }},
        {"hide masked", halfMaskedGrid, nullptr, "visibility.hide_masked",
         "The masked part is hidden: 60 of 100 polygons show", nullptr},
        {"hide masked, none", tenHidden, nullptr, "visibility.hide_masked", "No polygon is fully masked", nullptr},
        {"hide unmasked", halfMaskedGrid, nullptr, "visibility.hide_unmasked",
         "Only the masked part shows: 50 of 100 polygons show", nullptr},
        {"hide unmasked, none", [] { Mesh m = halfMaskedGrid(); std::fill(m.mask.begin(), m.mask.end(), 1.0f); return m; },
         nullptr, "visibility.hide_unmasked", "No polygon is free of mask", nullptr},
        {"delete hidden", tenHidden, nullptr, "visibility.delete_hidden",
         "10 hidden polygons deleted (Undo brings them back). Close Holes closes the cut",
         [](App& a) { EXPECT_EQ(a.scene.activeTool()->mesh().faces.size(), 90u); }},
        {"delete hidden, none", halfMaskedGrid, nullptr, "visibility.delete_hidden", "Nothing is hidden", nullptr},
        {"auto groups", twoPieces, nullptr, "polygroups.auto_groups", "2 polygroup(s): one for each separate piece",
         [](App& a) { EXPECT_EQ(a.view.groups, 1); }},
        {"by normals", twoPieces, nullptr, "polygroups.groups_by_normals",
         "12 polygroup(s) by the way the polygons face", [](App& a) { EXPECT_EQ(a.view.groups, 1); }},
        {"group masked", halfMaskedGrid, nullptr, "polygroups.group_masked",
         "The masked part (40 polygons) is a new polygroup", [](App& a) { EXPECT_EQ(a.view.groups, 1); }},
        {"group masked, none", tenHidden, nullptr, "polygroups.group_masked",
         "Nothing is masked. Mask a part first (Ctrl+drag), then group it",
         [](App& a) { EXPECT_EQ(a.view.groups, 0); }},
        {"group visible, whole", tenHidden, nullptr, "polygroups.group_visible",
         "What shows (90 polygons) is a new polygroup", [](App& a) { EXPECT_EQ(a.scene.groupCount(), 2); }},
        {"group visible, coverage 99.5%", tenHidden, [](App& a) { a.groupCoverage = 0.995f; },
         "polygroups.group_visible", "What shows (90 polygons) is a new polygroup", nullptr},
        {"group visible, coverage below", twoPieces, [](App& a) { a.groupCoverage = 0.3f; }, "polygroups.group_visible",
         "", [](App& a) {
             // The number of groups depends on how the coverage splits the cubes, so it is read
             // back from the scene. The check below makes sure that there really was a split. At
             // 99.5% coverage, the row above, the whole visible part becomes a single group
             // instead.
             EXPECT_EQ(a.status(), "What shows is split into polygroups by Group Coverage: " +
                                       std::to_string(a.scene.groupCount()) + " groups now");
             EXPECT_GT(a.scene.groupCount(), 1);
         }},
        {"isolate before any hover", twoPieces, nullptr, "polygroups.isolate_group",
         "Polygroup 0: 6 of 12 polygons show", [](App& a) { EXPECT_EQ(a.hoverGroup, 0); }},
        {"isolate hovered", twoPieces, [](App& a) { a.hoverGroup = 5; }, "polygroups.isolate_group",
         "Polygroup 5: 6 of 12 polygons show", nullptr},
        {"isolate, one group", halfMaskedGrid, nullptr, "polygroups.isolate_group", "Point at a polygroup first", nullptr},
        {"mask group", twoPieces, [](App& a) { a.hoverGroup = 5; a.view.mask = 0; }, "polygroups.mask_group",
         "Polygroup 5 is masked", [](App& a) {
             // The row switched the mask display off beforehand, so 1 here shows that the command
             // turned it on. The row with group 77, which the mesh does not have, expects it to
             // stay off.
             EXPECT_EQ(a.view.mask, 1);
             const Mesh& m = a.scene.activeTool()->mesh();
             // The first point belongs to the cube of group 0 and the last to the cube of group 5,
             // so the two ends of the mask tell whether the right cube was masked.
             EXPECT_EQ(m.mask.front(), 0);
             EXPECT_EQ(m.mask.back(), 1);
         }},
        {"mask all but group", twoPieces, [](App& a) { a.hoverGroup = 5; }, "polygroups.mask_all_but_group",
         "Everything but polygroup 5 is masked: brushes work on it alone", [](App& a) {
             // The reverse of Mask Group: with group 5 hovered, the first cube is masked and the
             // second stays free.
             const Mesh& m = a.scene.activeTool()->mesh();
             EXPECT_EQ(m.mask.front(), 1);
             EXPECT_EQ(m.mask.back(), 0);
         }},
        {"mask group, none", twoPieces, [](App& a) { a.hoverGroup = 77; a.view.mask = 0; }, "polygroups.mask_group",
         "Point at a polygroup first", [](App& a) { EXPECT_EQ(a.view.mask, 0); }},
        {"split", twoPieces, nullptr, "polygroups.split_groups_into_subtools",
         "Split into 2 subtools, one for each polygroup", [](App& a) { EXPECT_EQ(a.scene.tools.size(), 2u); }},
        {"split, one group", halfMaskedGrid, nullptr, "polygroups.split_groups_into_subtools",
         "The subtool has one polygroup, so there is nothing to split", nullptr},
        {"unclip, none", halfMaskedGrid, nullptr, "brush.unclip", "There is no clip to take back", nullptr},
        {"morvmesh sub", twoPieces, nullptr, "polygroups.group_as_morvmesh_sub",
         "What shows is a cutting polygroup now: MorvMesh cuts it out of the rest", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each row, so that hover, coverage, mask display and undo steps of one row
        // cannot leak into the next.
        Cat a;
        a.app.scene.reset(c.mesh());
        // Polygroup colors start switched off, so a row that expects them on proves that its
        // command did it. This has to come before the row's own setup, which may change the view.
        a.app.view.groups = 0;
        if (c.before) c.before(a.app);
        a.fire(c.id);
        if (!c.status.empty()) {
            EXPECT_EQ(a.app.status(), c.status);
        }
        if (c.check) c.check(a.app);
    }
}

// Fires tools and switches in turn on one app, so each step starts from what the step before left
// in hand.
TEST(VisibilityCommands, TogglesAndTools)
{
    Cat a;
    App& app = a.app;
    // Show-only pressed twice, and switched from lasso to box.
    a.fire("visibility.show_only_box");
    // 0 is no show-only tool, 1 the lasso and 2 the box. Firing the tool already in hand puts it
    // down, as the second press below shows.
    EXPECT_EQ(app.showTool, 2);
    EXPECT_EQ(app.status().rfind("Show Only: drag a rectangle;", 0), 0u);
    a.fire("visibility.show_only_box");
    EXPECT_EQ(app.showTool, 0);
    EXPECT_EQ(app.status(), "Show Only off");
    // A mask tool is put in hand first, because picking a show-only tool must put it down: both
    // would otherwise claim the same drag.
    app.maskTool = 1;
    a.fire("visibility.show_only_lasso");
    EXPECT_EQ(app.showTool, 1);
    EXPECT_EQ(app.maskTool, 0);
    a.fire("visibility.show_only_box");
    EXPECT_EQ(app.showTool, 2);
    // The two switches behave like one choice. Both read the same tool number, so going from lasso
    // to box clears the lasso's check mark without a second press.
    EXPECT_TRUE(app.item("visibility.show_only_box")->checked());
    EXPECT_FALSE(app.item("visibility.show_only_lasso")->checked());

    // Clip tools: switching, "Back to the brush", a show-only tool put down.
    a.fire("brush.clip_curve");
    // Clip tools count 1 for the line, 2 for the box and 3 for the circle, with 0 for none. Taking
    // one up also puts the show-only tool down.
    EXPECT_EQ(app.clipTool, 1);
    EXPECT_EQ(app.showTool, 0);
    a.fire("brush.clip_rect");
    EXPECT_EQ(app.clipTool, 2);
    EXPECT_EQ(app.status(), "Clip Rect: Drag a box: what lies outside it is pressed onto its sides. Alt: what lies inside");
    a.fire("brush.clip_rect");
    EXPECT_EQ(app.clipTool, 0);
    EXPECT_EQ(app.status(), "Back to the brush");

    // Switches and their sentences.
    struct Flip
    {
        const char* id;
        // Reads the setting itself rather than the command's check mark, so the loop can compare
        // the two and catch a switch wired to the wrong setting.
        std::function<bool()> state;
        const char* on;   // sentence when switched on; null for none
        const char* off;
    };
    const Flip flips[] = {
        {"visibility.ctrl_shift_draws_a_lasso", [&] { return app.ctrlShiftLasso; }, "Ctrl+Shift+drag draws a lasso",
         "Ctrl+Shift+drag draws a box"},
        {"polygroups.show_polygroups", [&] { return app.view.groups != 0; }, "Every polygroup has its own color",
         "Polygroup colors off"},
        {"polygroups.brush_stays_in_one_group", [&] { return app.brush.oneGroup != 0; },
         "A stroke stays in the polygroup it starts on", "Strokes cross polygroups"},
        {"preferences.boolean_cuts_polygons", [&] { return app.scene.boolCutPolygons != 0; },
         "MorvMesh Add, Sub and And cut the polygons: sharp edges stay sharp",
         "MorvMesh Add, Sub and And rebuild the solid from cells: even polygons, rounded edges"},
        {"brush.clip_brush_radius", [&] { return app.clipBrushRadius; }, nullptr, nullptr},
        {"brush.clip_polygroup", [&] { return app.clipPolygroup; }, nullptr, nullptr},
        {"stroke.frame_creased_edges", [&] { return app.frameCreasedEdges; }, nullptr, nullptr},
        {"preferences.boolean_keeps_other_solid", [&] { return app.scene.boolKeepSolid != 0; }, nullptr, nullptr},
    };
    EXPECT_FALSE(app.ctrlShiftLasso);
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.id);
        // Two presses test both directions whichever way the setting starts, and leave it as it
        // was found.
        for (int i = 0; i < 2; ++i) {
            const bool was = f.state();
            // A marker sentence. A switch without sentences of its own must leave it standing, so
            // a silent switch that begins to write a status is noticed as well.
            app.setStatus("before");
            a.fire(f.id);
            EXPECT_EQ(f.state(), !was);
            EXPECT_EQ(app.item(f.id)->checked(), !was);
            // The state before the press picks the sentence: a switch that was off must now give
            // its "on" text, one that was on its "off" text. Rows with null expect the marker.
            EXPECT_EQ(app.status(), f.on ? (was ? f.off : f.on) : "before");
        }
    }
    a.cmd("polygroups.normals_angle").set(45);
    EXPECT_EQ(app.normalsAngle, 45);
}

// --- the screen-shape finishes ---

TEST(ShapeDrags, OutlinesClicksAndClipArguments)
{
    // Left, top, width and height. The corner is away from 0, 0 so that a conversion that forgets
    // to subtract it gives wrong fractions below.
    const shapes::Rect rect{100, 50, 800, 600};
    // A view needs a positive width and height. The NaN row matters because comparisons with NaN
    // are false, so a test written as "width <= 0" would let it through.
    EXPECT_FALSE(shapes::usable({0, 0, 0, 600}));
    EXPECT_FALSE(shapes::usable({0, 0, 800, -1}));
    EXPECT_FALSE(shapes::usable({0, 0, NAN, 600}));
    EXPECT_TRUE(shapes::usable(rect));

    struct ClickCase
    {
        std::vector<vec2> points;
        bool click;
    };
    // Width and height between the first and last point are judged apart, and both must stay under
    // 4 pixels: 3.9 by 3.9 is a click though its diagonal is about 5.5. The path between does not
    // count, which is why the fifth row is a click although it wandered 10 pixels off. The sixth
    // ends in the same place with one point more, and that is enough to make it a drawn shape.
    const ClickCase clicks[] = {
        {{vec2(10, 10), vec2(10, 10)}, true},
        {{vec2(10, 10), vec2(13, 20)}, false},  // 3 wide, 10 tall
        {{vec2(10, 10), vec2(13.9f, 13.9f)}, true},
        {{vec2(10, 10), vec2(14, 10)}, false},
        {{vec2(10, 10), vec2(20, 10), vec2(20, 20), vec2(10, 20), vec2(11, 11)}, true},
        {{vec2(10, 10), vec2(20, 10), vec2(20, 20), vec2(10, 20), vec2(11, 11), vec2(11, 11)}, false},
    };
    for (const ClickCase& c : clicks) EXPECT_EQ(shapes::isClick(c.points), c.click) << c.points.size();

    // Points become fractions of the view: (500 - 100) / 800 and (350 - 50) / 600 are both 0.5.
    // The box spans the first and last point; the middle one would land at -0.125 and leaves no
    // trace.
    const std::vector<vec2> box = shapes::outline({vec2(100, 50), vec2(0, 0), vec2(500, 350)}, rect, false);
    ASSERT_EQ(box.size(), 4u);
    EXPECT_EQ(box[0], vec2(0, 0));
    EXPECT_EQ(box[1], vec2(0.5f, 0));
    EXPECT_EQ(box[2], vec2(0.5f, 0.5f));
    EXPECT_EQ(box[3], vec2(0, 0.5f));
    // As a lasso the same three points are all kept, since there each one is a corner of the
    // outline.
    EXPECT_EQ(shapes::outline({vec2(100, 50), vec2(0, 0), vec2(500, 350)}, rect, true).size(), 3u);

    // The circle's radius is the drag's length in view heights.
    const shapes::Clip circle = shapes::clipOf(vec2(0, 0), vec2(0, 540), {0, 0, 1920, 1080}, 3);
    // 540 pixels in a view 1080 high is 0.5. Heights are the unit because fractions of width and
    // height differ in scale and would make the circle an ellipse.
    EXPECT_FLOAT_EQ(circle.radius, 0.5f);
    // The shape handed to the scene is the tool number less one: circle tool 3 gives 2 here, and
    // line tool 1 gives 0 below.
    EXPECT_EQ(circle.shape, 2);
    EXPECT_FLOAT_EQ(circle.aspect, 1920.0f / 1080);
    const shapes::Clip line = shapes::clipOf(vec2(100, 50), vec2(900, 650), rect, 1);
    EXPECT_EQ(line.shape, 0);
    EXPECT_EQ(line.a, vec2(0, 0));
    EXPECT_EQ(line.b, vec2(1, 1));
    // The size as a share of the height seen at that distance: 1 / (2 x 2 x tan(fov / 2)) with a
    // tangent of 0.25 is 1.
    EXPECT_FLOAT_EQ(shapes::viewHeights(1, 2, 2 * std::atan(0.25f)), 1.0f);

    // A lasso drawn 1 pixel a frame still gains fixed points.
    std::vector<vec2> lasso(2, vec2(0, 0));
    // The distance is measured from the last fixed point, not from the previous frame, or steps of
    // 1 pixel would never add up to the 4 needed. The end is fixed at x = 4 and x = 8, and the
    // moving end stops at 10.
    for (int x = 1; x <= 10; ++x) shapes::follow(lasso, vec2(float(x), 0), true);
    EXPECT_EQ(lasso, (std::vector<vec2>{vec2(0, 0), vec2(4, 0), vec2(8, 0), vec2(10, 0)}));
    std::vector<vec2> drag(2, vec2(0, 0));
    // Without the lasso the record stays at two points and just the end moves, which is all that a
    // box, line or circle needs.
    for (int x = 1; x <= 10; ++x) shapes::follow(drag, vec2(float(x), 0), false);
    EXPECT_EQ(drag, (std::vector<vec2>{vec2(0, 0), vec2(10, 0)}));
}

namespace
{
// The framed sphere in an 800 x 600 view with a twin scene to run the
// expected operation on.
struct Shapes : ::testing::Test
{
    // Must be declared before the reference below, which is bound to the app inside it; members
    // are built in the order they are written.
    viewdrive::View v;
    App& app = v.app;
    // Gets the same mesh as the app and the scene operation called directly. If both end up equal,
    // the pointer path passed on the right shape and flags.
    Scene twin;
    void SetUp() override { app.buildCommands(); }
    // The aspect must match the view the drags are made in, or the twin would project the model
    // differently from the app.
    ScreenView sv() const { return screenView(app.camera, 800.0f / 600.0f); }
    // One frame with the modifiers given.
    void frame(vec2 p, bool down, bool pressed, bool ctrl = false, bool shift = false, bool alt = false)
    {
        // Starts from a fresh record each frame, so a button or key not named in the call counts
        // as up.
        App::PointerInput in;
        in.x = p.x;
        in.y = p.y;
        in.down[0] = down;
        in.pressed[0] = pressed;
        in.ctrl = ctrl;
        in.shift = shift;
        in.alt = alt;
        app.viewportInput(in);
    }
    // A drag from a to b with Alt held at the press and at the release as given.
    void drag(vec2 a, vec2 b, bool altPress, bool altRelease, bool ctrlShift = false)
    {
        // Four frames: press, halfway, end, and a release on the same spot as the end. "Pressed"
        // is set on the first alone. The Alt value of the release reaches the app in the last
        // frame, which lets a test change its mind in mid drag.
        frame(a, true, true, ctrlShift, ctrlShift, altPress);
        frame((a + b) * 0.5f, true, false, ctrlShift, ctrlShift, altPress);
        frame(b, true, false, ctrlShift, ctrlShift, altPress);
        frame(b, false, false, ctrlShift, ctrlShift, altRelease);
    }
    // The outline as the app would make it from two corners, in fractions of the view.
    std::vector<vec2> box(vec2 a, vec2 b) const { return shapes::outline({a, b}, app.viewRect, false); }
};
}  // namespace

// Draws a show-only box with the pointer and runs the same box on the twin. The rows pin down two
// rules: the corner the drag starts from does not matter, and Alt counts at the release, not at
// the press.
TEST_F(Shapes, ShowOnlyBoxReachesHideScreen)
{
    struct Case
    {
        const char* name;
        vec2 a, b;
        bool altPress, altRelease;
        const char* start;
    };
    // The last two rows change Alt between press and release. Each expects the sentence that fits
    // the release: Alt down then hides the inside, Alt up keeps it.
    const Case cases[] = {
        {"keep", vec2(300, 200), vec2(400, 400), false, false, "Only that part shows: "},
        {"reversed", vec2(400, 400), vec2(300, 200), false, false, "Only that part shows: "},
        {"alt after the press", vec2(300, 200), vec2(400, 400), false, true, "Hidden: "},
        {"alt let go before the release", vec2(300, 200), vec2(400, 400), true, false, "Only that part shows: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.scene.reset(prim::sphere(1, 48));
        twin.reset(prim::sphere(1, 48));
        app.showTool = 2;
        drag(c.a, c.b, c.altPress, c.altRelease);
        // The twin gets the unreversed corners in each row, so the reversed drag has to come out
        // as the same box. The last argument hides the inside instead of keeping it, and follows
        // Alt at the release.
        const int r = twin.hideScreen(sv(), box(vec2(300, 200), vec2(400, 400)), c.altRelease);
        // If the box changed nothing, the comparison below would pass even with a drag that did
        // nothing.
        ASSERT_GT(r, 0);
        EXPECT_EQ(groupWords(app.scene), groupWords(twin));
        EXPECT_EQ(app.status().rfind(c.start, 0), 0u) << app.status();
        EXPECT_FALSE(app.showDrag);
        EXPECT_TRUE(app.shapePoints.empty());
        EXPECT_EQ(app.showTool, 2);  // stays in hand
        EXPECT_EQ(app.scene.undoStack.size(), 1u);
    }
}

// One long sequence on one scene, where each step needs the visibility the step before left. Keep
// the order when adding to it.
TEST_F(Shapes, ShowOnlyOverNothingClicksAndDroppedGestures)
{
    app.showTool = 2;
    // A box over nothing with nothing hidden, then with a part hidden.
    drag(vec2(5, 5), vec2(40, 40), false, false);
    EXPECT_EQ(app.status(), "Nothing of the active subtool was inside that shape");
    EXPECT_TRUE(app.scene.undoStack.empty());
    // Alt at the release hides the boxed part, which gives the next empty box something to invert.
    drag(vec2(300, 100), vec2(500, 300), false, true);  // hide a part
    const uint64_t hidden = app.scene.activeTool()->mesh().hiddenCount();
    ASSERT_GT(hidden, 0u);
    drag(vec2(5, 5), vec2(40, 40), false, false);
    EXPECT_EQ(app.status().rfind("Nothing was inside, so what showed is hidden and what was hidden shows: ", 0), 0u);
    const Mesh& m = app.scene.activeTool()->mesh();
    // Inverting swaps the two sets, so the hidden count becomes the total less the former count.
    EXPECT_EQ(m.hiddenCount(), m.faces.size() - hidden);

    // Clicks: the background shows all; again it was showing already.
    drag(vec2(5, 5), vec2(5, 5), false, false);
    EXPECT_EQ(app.status(), "Everything shows again");
    const size_t steps = app.scene.undoStack.size();
    // One pixel of movement is still a click. The step count was taken just before, since showing
    // everything twice must not add an undo step.
    drag(vec2(5, 5), vec2(6, 6), false, false);
    EXPECT_EQ(app.status(), "Everything was showing already");
    EXPECT_EQ(app.scene.undoStack.size(), steps);
    // A click on a model of one polygroup.
    drag(vec2(400, 300), vec2(401, 300), false, false);
    EXPECT_EQ(app.status().rfind("That polygroup is all there is.", 0), 0u) << app.status();
    // With two groups the click isolates, and again hides the group clicked.
    app.scene.groupFront(app.camera.forward(), 60, false);
    drag(vec2(400, 300), vec2(400, 300), false, false);
    EXPECT_EQ(app.status().rfind("Polygroup ", 0), 0u) << app.status();
    const uint64_t afterIsolate = app.scene.activeTool()->mesh().hiddenCount();
    drag(vec2(400, 300), vec2(400, 300), false, false);
    // The second click swaps what shows and what hides, so the count changes as long as the two
    // groups differ in size; two equal halves would give the same number.
    EXPECT_NE(app.scene.activeTool()->mesh().hiddenCount(), afterIsolate);

    // Dropped: a view without width or height, or a record of one point;
    // nothing changes and the world scale is not recomputed.
    const std::vector<int> before = groupWords(app.scene);
    for (const shapes::Rect rect : {shapes::Rect{0, 0, 0, 600}, shapes::Rect{0, 0, 800, 0}}) {
        for (bool clip : {false, true}) {
            app.viewRect = rect;
            app.setStatus("before");
            // A marker value. A finish that goes through with its work sets the radius anew, so
            // 123 still standing shows that it turned back early.
            app.modelRadius = 123;
            app.shapePoints = {vec2(300, 200), vec2(500, 400)};
            // The finishes are called directly, because the view is made unusable here and the
            // drag should reach them already recorded.
            if (clip) app.clipFinish(false);
            else app.visFinish(false);
            EXPECT_EQ(app.status(), "before");
            EXPECT_EQ(app.modelRadius, 123);
            // Even a dropped gesture must empty the record, or its points would be left for the
            // next one.
            EXPECT_TRUE(app.shapePoints.empty());
        }
    }
    // With the view usable again, the single point is the sole reason left to drop this gesture.
    app.viewRect = {0, 0, 800, 600};
    app.shapePoints = {vec2(300, 200)};
    app.modelRadius = 123;
    app.visFinish(false);
    EXPECT_EQ(app.modelRadius, 123);
    EXPECT_EQ(groupWords(app.scene), before);
}

// Draws each clip with the pointer and compares the moved points with the twin's. Clip shapes go
// through clipOf on both sides, so its numbers are checked in the test of outlines above and the
// passing on of its results is checked here.
TEST_F(Shapes, ClipDragReachesClipScreen)
{
    struct Case
    {
        const char* name;
        int tool;
        vec2 a, b;
        // Alt at the release clips the other side; band limits the line to the brush's radius.
        bool altRelease, band;
        const char* word;
    };
    // The last row is as short as a clip may be: 3 pixels do clip, though a show-only drag of that
    // length would count as a click.
    const Case cases[] = {
        {"rect", 2, vec2(330, 230), vec2(470, 370), false, false, "box"},
        {"rect, alt after the press", 2, vec2(330, 230), vec2(470, 370), true, false, "box"},
        {"line, band off", 1, vec2(300, 300), vec2(500, 260), false, false, "line"},
        {"line, band on", 1, vec2(300, 300), vec2(500, 260), false, true, "line"},
        {"circle", 3, vec2(400, 300), vec2(480, 300), false, false, "circle"},
        {"3 pixels across", 1, vec2(400, 300), vec2(403, 300), false, false, "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.scene.reset(prim::sphere(1, 48));
        twin.reset(prim::sphere(1, 48));
        app.clipTool = c.tool;
        app.clipBrushRadius = c.band;
        drag(c.a, c.b, false, c.altRelease);
        const shapes::Clip s = shapes::clipOf(c.a, c.b, app.viewRect, c.tool);
        // The brush radius as a share of the view height at the camera's distance, written out
        // here so that the app's own helper is checked against it. 0 means no limit.
        const float band = c.band ? app.brush.radius / (2 * app.camera.distance * std::tan(app.camera.fov / 2)) : 0;
        if (c.band) {
            EXPECT_GT(band, 0);
        }
        const int n = twin.clipScreen(sv(), s.aspect, s.shape, s.a, s.b, s.radius, c.altRelease, band, false);
        // Exact equality is right here: both scenes start from the same sphere and run the same
        // operation with the same numbers, so no rounding can differ.
        EXPECT_EQ(app.scene.activeTool()->mesh().positions, twin.activeTool()->mesh().positions);
        // A clip may find nothing on its side, and then the sentence is a different one. The
        // twin's count decides which to expect.
        if (n != 0)
            EXPECT_EQ(app.status(), std::to_string(n) + " points clipped onto the " + c.word +
                                        ". Unclip takes them back later");
        else
            EXPECT_EQ(app.status(), "Nothing lay on the side that is clipped");
        EXPECT_FALSE(app.clipDrag);
        EXPECT_EQ(app.clipTool, c.tool);
    }
    // A 2 by 2 pixel drag only tells how to use the tool; a clip
    // recomputes the world scale.
    drag(vec2(400, 300), vec2(402, 302), false, false);
    EXPECT_EQ(app.status(), "Drag to draw the clip shape");
    for (const bool small : {true, false}) {
        app.modelRadius = 123;
        app.clipDrag = true;
        app.shapePoints = {vec2(400, 300), small ? vec2(402, 302) : vec2(403, 300)};
        app.clipFinish(false);
        // The short drag must leave the marker radius alone and the 3 pixel one must replace it.
        // Either way the drag flag has to be cleared, which the next check covers.
        EXPECT_EQ(app.modelRadius == 123, small);
        EXPECT_FALSE(app.clipDrag);
    }
}

// Follows mask drags from press to status line, then checks which tool a press goes to when
// several could take it.
TEST_F(Shapes, MaskDragsAndPressRouting)
{
    // Box Mask: a click and a thin box are too small.
    app.maskTool = 2;
    drag(vec2(300, 300), vec2(300, 300), false, false);
    EXPECT_EQ(app.status(), "Drag a bigger shape to mask");
    // 200 pixels wide but 2 tall: both sides have to be big enough, not just the longer one.
    drag(vec2(300, 300), vec2(500, 302), false, false);
    EXPECT_EQ(app.status(), "Drag a bigger shape to mask");

    // Lasso Mask: 3 points refuse, 4 mask what the twin masks.
    app.maskTool = 1;
    // The box above left the very sentence expected below, so it is wiped first; otherwise a lasso
    // that says nothing would pass.
    app.setStatus("");
    // The press lays down two points and the move of 100 pixels adds one, which makes 3. The
    // release on the same spot adds none.
    frame(vec2(300, 300), true, true);
    frame(vec2(300, 400), true, false);
    frame(vec2(300, 400), false, false);
    EXPECT_EQ(app.status(), "Drag a bigger shape to mask");
    for (bool through : {false, true}) {
        SCOPED_TRACE(through);
        app.scene.reset(prim::sphere(1, 48));
        twin.reset(prim::sphere(1, 48));
        app.maskThrough = through;
        // Switched off so that the check at the end of the loop shows that masking turns the
        // display on.
        app.view.mask = 0;
        const std::vector<vec2> pts = {vec2(200, 100), vec2(600, 100), vec2(600, 500), vec2(200, 500)};
        frame(pts[0], true, true);
        for (size_t i = 1; i < pts.size(); ++i) frame(pts[i], true, false);
        // The fixed points and the moving end on the last of them.
        ASSERT_EQ(app.shapePoints.size(), 5u);
        // Copied before the release, which ends the drag; the twin needs the outline as it was
        // drawn.
        const std::vector<vec2> drawn = app.shapePoints;
        frame(pts.back(), false, false);
        // The 1 is the mask value to write.
        const int n = twin.maskScreen(sv(), shapes::outline(drawn, app.viewRect, true), 1, through);
        ASSERT_GT(n, 0);
        EXPECT_EQ(app.status(), "Masked " + std::to_string(n) + " points");
        EXPECT_EQ(app.scene.activeTool()->mesh().mask, twin.activeTool()->mesh().mask);
        EXPECT_EQ(app.view.mask, 1);
    }
    // Alt at the release unmasks.
    app.maskTool = 2;
    // The last pass of the loop left a mask on this part of the sphere, so there is something to
    // take away.
    drag(vec2(200, 100), vec2(600, 500), false, true);
    EXPECT_EQ(app.status().rfind("Unmasked ", 0), 0u) << app.status();

    // A Ctrl+Shift press draws a show-only shape whatever is in hand.
    struct Route
    {
        // The state a Ctrl+Shift press meets: which mask or clip tool is in hand, and whether edit
        // mode is on.
        const char* name;
        int mask, clip;
        bool edit;
    };
    const Route routes[] = {{"mask tool", 1, 0, true}, {"clip brush", 0, 2, true}, {"edit off", 0, 0, false}};
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        app.maskTool = r.mask;
        app.clipTool = r.clip;
        app.editMode = r.edit;
        frame(vec2(300, 200), true, true, true, true);
        EXPECT_TRUE(app.showDrag);
        EXPECT_FALSE(app.showLasso);  // Ctrl+Shift draws a box at first
        EXPECT_FALSE(app.clipDrag);
        // The release comes without the keys. The drag must end all the same, so letting go of
        // Ctrl and Shift first cannot leave it hanging.
        frame(vec2(300, 200), false, false);
        EXPECT_FALSE(app.showDrag);
    }
    // A plain press with a clip brush draws a clip shape.
    app.editMode = true;
    app.maskTool = 0;
    app.clipTool = 1;
    frame(vec2(300, 200), true, true);
    EXPECT_TRUE(app.clipDrag);
    // Without Ctrl+Shift the press belongs to the clip brush alone; a show-only drag begun by the
    // same press would give one release two finishes.
    EXPECT_FALSE(app.showDrag);
    frame(vec2(300, 200), false, false);
    EXPECT_FALSE(app.clipDrag);
}
