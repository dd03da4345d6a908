// The geometry commands' special cases: freezing with its refusals, the
// three Check Mesh forms, Delete By Symmetry's axis, the boolean sentences,
// the two-level refusals of the loop tools, the profile widget, Accept
// Extract, and the resolutions the settings pass on.
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/catalogue.h"
#include "core/prim.h"
#include "tests/app/geometry_tools_app.h"
#include "tests/test_meshes.h"

using geotools::built;
using geotools::ToolsApp;

// One session carries through this whole test, and each part needs the state the part before left
// behind: one level, then three, then frozen, then refused, then brought back. Moving or dropping
// a part changes what the same command does in the next, since firing it toggles between putting
// the levels aside and bringing them back.
TEST(GeometryToolCases, FreezeTogglesAndReportsRefusals)
{
    ToolsApp t;
    Scene& s = t.app.scene;
    t.fire("geometry.freeze_subdivision_levels");
    EXPECT_EQ(t.status(), "This subtool has only one level");
    EXPECT_FALSE(t.lit("geometry.freeze_subdivision_levels"));

    // Two divisions on top of the starting level give three levels, the count expected again once
    // the levels are back.
    s.divide(true);
    s.divide(true);
    t.fire("geometry.freeze_subdivision_levels");
    EXPECT_EQ(t.status(), "The finest level is put aside. Change the lowest level (MorvMesh, DuriVozi...), then press "
                          "again to get the levels and the detail back");
    EXPECT_TRUE(t.lit("geometry.freeze_subdivision_levels"));
    // While frozen the subtool has a single level, as in the refusal at the start, yet the next
    // press must try to bring the levels back instead of answering that there is only one.
    EXPECT_EQ(s.activeTool()->levels.size(), 1u);

    // A division the limits refuse: still frozen, and the reason is told.
    s.divideMaxPolygons = 10;
    // Counted after the freeze, so the comparison covers the failed attempt alone: a refusal must
    // leave no undo step.
    const size_t steps = s.undoStack.size();
    t.fire("geometry.freeze_subdivision_levels");
    EXPECT_EQ(t.status().rfind("The levels could not be brought back: ", 0), 0u) << t.status();
    // The reason's wording is left open; a status longer than the prefix is enough to show that
    // one was given.
    EXPECT_GT(t.status().size(), std::string("The levels could not be brought back: ").size());
    EXPECT_TRUE(t.lit("geometry.freeze_subdivision_levels"));
    EXPECT_EQ(s.undoStack.size(), steps);

    // With the limit raised the same press succeeds, which also shows that the refusal did not
    // lose the levels put aside.
    s.divideMaxPolygons = 64000000;
    t.fire("geometry.freeze_subdivision_levels");
    EXPECT_EQ(t.status(), "The levels are back, and the detail of the finest one is brought onto them");
    EXPECT_EQ(s.activeTool()->levels.size(), 3u);

    // Without an active subtool nothing happens.
    s.active = 5;
    // The status holds the last sentence until something replaces it, so a marker text is needed
    // to tell silence from a repeated message.
    s.status = "kept";
    t.fire("geometry.freeze_subdivision_levels");
    EXPECT_EQ(t.status(), "kept");
}

// Each mesh gets its own app and is compared with the full sentence. The check only reports, so
// the undo stack must keep its size even when a problem is found.
TEST(GeometryToolCases, CheckMeshForms)
{
    struct Case
    {
        const char* name;
        Mesh mesh;
        std::string sentence;
    };
    Mesh plane = testmesh::grid(2);
    Mesh strayPoint = testmesh::cube();
    // No polygon uses this point, so exactly one of the five counts becomes 1 while the other four
    // stay 0.
    strayPoint.addVertex(vec3(3, 3, 3));
    const Case cases[] = {
        {"open plane", plane, "Check Mesh: nothing wrong (8 open edges: the mesh is not closed)"},
        {"closed cube", testmesh::cube(), "Check Mesh: nothing wrong"},
        {"cube with a stray point", strayPoint,
         "Check Mesh: 0 edges with more than two polygons, 0 polygons with a point twice, 0 doubled polygons, 1 "
         "unused points, 0 bad points. Fix Mesh mends them"},
    };
    for (const Case& c : cases) {
        ToolsApp t;
        t.app.scene.reset(built(c.mesh));
        const size_t steps = t.app.scene.undoStack.size();
        t.fire("geometry.check_mesh");
        EXPECT_EQ(t.status(), c.sentence) << c.name;
        EXPECT_EQ(t.app.scene.undoStack.size(), steps) << c.name;
    }
}

// The cases fix which axis wins when several are on: y before z, z before x, and x when none is
// on. For example x and z together give axis 2, y and z together give axis 1.
TEST(GeometryToolCases, DeleteBySymmetryTakesItsAxisFromTheBrush)
{
    struct Case
    {
        bool x, y, z;
        int axis;
    };
    const Case cases[] = {{true, false, true, 2}, {false, true, true, 1}, {true, false, false, 0},
                          {false, false, false, 0}, {true, true, false, 1}};
    for (const Case& c : cases) {
        ToolsApp t;
        // A box offset so that only the chosen axis has a far side.
        Mesh m = prim::cube(1, 2);
        // For axis 2, z moves by -0.5 and still straddles the mirror plane, while x and y move by
        // +2. A command that picked x or y would find nothing to delete there and report another
        // count.
        for (vec3& p : m.positions) p[c.axis] -= 0.5f;
        for (int a = 0; a < 3; ++a)
            if (a != c.axis)
                for (vec3& p : m.positions) p[a] += 2;
        t.app.scene.reset(built(m));
        Scene twin;
        twin.reset(built(m));
        const int n = twin.topoDeleteSide(c.axis);
        // A count of zero would match a wrong axis as well, so the case means something only when
        // polygons were really deleted.
        ASSERT_GT(n, 0);
        t.app.brush.symX = c.x;
        t.app.brush.symY = c.y;
        t.app.brush.symZ = c.z;
        t.fire("geometry.delete_by_symmetry");
        EXPECT_EQ(t.status(), std::to_string(n) + " polygons on the far side of the mirror plane deleted") << c.axis;
    }
}

namespace
{
// Two overlapping boxes, the active one on top of the list, the other one
// right below it.
void overlappingBoxes(Scene& s, bool openTop)
{
    Mesh top = prim::cube(1, 2);
    // Groups run parallel to faces, one entry per polygon, so both lose their last entry together.
    if (openTop) top.faces.pop_back(), top.groups.pop_back();
    s.reset(built(top));
    Mesh below = prim::cube(1, 2);
    // The shift differs on each axis and is smaller than the box, so the solids overlap without
    // any of their walls sharing a plane.
    for (vec3& p : below.positions) p += vec3(0.8f, 0.3f, 0.2f);
    s.addAtEnd(built(below));
    // The booleans work on the active subtool and the one right below it, so the first must be
    // active whatever adding the second one selected.
    s.active = 0;
}
}  // namespace

TEST(GeometryToolCases, BooleanSentences)
{
    const std::string usedUp = ". The subtool below is used up; undo brings both back";
    // The same number picks the label and the command id and is handed to the twin's booleans: 0
    // adds, 1 subtracts, 2 intersects.
    for (int op = 0; op < 3; ++op) {
        const char* const labels[] = {"MorvMesh Add", "MorvMesh Sub", "MorvMesh And"};
        const std::string id = std::string("geometry.") + (op == 0 ? "morvmesh_add" : op == 1 ? "morvmesh_sub" : "morvmesh_and");
        const std::string label = labels[op];
        SCOPED_TRACE(label);
        {
            // Exact.
            ToolsApp t;
            overlappingBoxes(t.app.scene, false);
            Scene twin;
            overlappingBoxes(twin, false);
            std::string why;
            // The twin runs the operation directly and supplies the polygon count, so the test
            // pins the sentence without a fixed number that would change with the algorithm.
            const int n = twin.exactBoolean(op, why);
            ASSERT_GT(n, 0) << why;
            t.fire(id);
            EXPECT_EQ(t.status(),
                      label + ": cut exactly, sharp edges kept, one solid of " + std::to_string(n) + " polygons" + usedUp);
            EXPECT_EQ(t.app.scene.tools.size(), 1u);
            t.app.scene.undo();
            EXPECT_EQ(t.app.scene.tools.size(), 2u);
        }
        {
            // The exact cut refuses an open top: cells, with the reason.
            ToolsApp t;
            overlappingBoxes(t.app.scene, true);
            Scene twin;
            overlappingBoxes(twin, true);
            std::string why;
            ASSERT_EQ(twin.exactBoolean(op, why), 0);
            ASSERT_FALSE(why.empty());
            // The refused exact cut must have left the twin as it was, because the cells are now
            // built from the same scene. This app keeps its own resolution setting, so 128 has to
            // equal that default.
            const int n = twin.morvBoolean(op, 128);
            if (n > 0) {
                t.fire(id);
                EXPECT_EQ(t.status(), label + ": rebuilt from cells, one solid of " + std::to_string(n) + " polygons (" +
                                          why + ", so it was rebuilt from cells)" + usedUp);
            }
        }
        {
            // Cells only, no note; with the other solid kept it is hidden.
            ToolsApp t;
            overlappingBoxes(t.app.scene, false);
            // A limit of zero polygons rules out the exact cut from the start, which is why the
            // sentence carries no reason in brackets. The twin needs no such limit, as it calls
            // the cell version itself.
            t.app.scene.boolCutPolygons = 0;
            t.app.scene.boolKeepSolid = 1;
            t.app.morvMeshResolution = 40;
            Scene twin;
            overlappingBoxes(twin, false);
            twin.boolKeepSolid = 1;
            const int n = twin.morvBoolean(op, 40);
            ASSERT_GT(n, 0);
            t.fire(id);
            EXPECT_EQ(t.status(), label + ": rebuilt from cells, one solid of " + std::to_string(n) +
                                      " polygons. The subtool below is hidden; undo brings both back");
            // Asserted, not merely expected, because the next line reads the second entry.
            ASSERT_EQ(t.app.scene.tools.size(), 2u);
            EXPECT_FALSE(t.app.scene.tools[1]->visible);
        }
        {
            // Nothing below.
            ToolsApp t;
            t.fire(id);
            EXPECT_EQ(t.status(), "Put the other solid right below this subtool in the list first (and make sure they "
                                  "overlap for Sub and And)");
            EXPECT_EQ(t.app.scene.tools.size(), 1u);
        }
    }
}

TEST(GeometryToolCases, LoopToolsRefuseTwoLevels)
{
    ToolsApp t;
    Scene& s = t.app.scene;
    s.reset(built(prim::cube(1, 4)));
    s.divide(true);
    // Taken after the division, so both refusals are measured against the two-level state and must
    // change neither the undo stack nor the polygons.
    const size_t steps = s.undoStack.size();
    const size_t faces = s.activeTool()->mesh().faces.size();
    t.fire("geometry.groups_loops");
    EXPECT_EQ(t.status(), "Groups Loops works on a subtool without subdivision levels: delete the lower or higher "
                          "levels first");
    t.fire("geometry.delete_loops");
    EXPECT_EQ(t.status(), "Delete Loops works on a subtool without subdivision levels: delete the lower or higher "
                          "levels first");
    EXPECT_EQ(s.undoStack.size(), steps);
    EXPECT_EQ(s.activeTool()->mesh().faces.size(), faces);
    // Align Loops still runs the operation.
    Scene twin;
    twin.reset(built(prim::cube(1, 4)));
    twin.divide(true);
    // These arguments stand for the loop settings the app starts with, as none is set here. If
    // those defaults change, this call must follow or the counts may differ. Either outcome is
    // accepted below, loops lined up or none needing it.
    const int n = twin.deleteLoops(15, 4, false, false, true);
    t.fire("geometry.align_loops");
    EXPECT_EQ(t.status(), n ? std::to_string(n) + " loops lined up as if they had been taken out"
                            : std::string("No loop needs lining up"));
}

TEST(GeometryToolCases, LoopSettingsArePassedOn)
{
    ToolsApp t;
    Scene& s = t.app.scene;
    Mesh m = prim::sphere(1, 6);
    // Each polygon is grouped by the side of x = 0 its first corner lies on, which gives the one
    // thing Groups Loops needs: a border between two polygroups.
    for (size_t f = 0; f < m.faces.size(); ++f) m.groups[f] = m.positions[size_t(m.faces[f][0])].x > 0 ? 2 : 1;
    s.reset(built(m));
    Scene twin;
    twin.reset(built(m));
    t.set("geometry.groups_loops_count", 3);
    t.set("geometry.groups_loops_polish", 50);
    // This switch must be fired before Groups Loops; the twin's last argument, false, matches the
    // state it leaves. The polish of 50 is a percentage and reaches the twin as 0.5.
    t.fire("geometry.groups_loops_triangles");
    const int n = twin.groupsLoops(3, 0.5f, false);
    ASSERT_GT(n, 0);
    t.fire("geometry.groups_loops");
    EXPECT_EQ(t.status(), "3 loop(s) on each side of every polygroup border (" + std::to_string(n) + " polygons)");
    EXPECT_EQ(s.activeTool()->mesh().faces.size(), twin.activeTool()->mesh().faces.size());
}

TEST(GeometryToolCases, PanelProfileWidget)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes its layout file, so the test leaves
    // nothing behind and does not depend on earlier runs.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which must exist before NewFrame when no
    // renderer backend does it. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    {
        // The inner block destroys the app before the ImGui context goes away.
        ToolsApp t;
        ImGui::NewFrame();
        ImGui::Begin("panel");
        t.cmd("geometry.panel_bevel_profile").draw(240);
        ImGui::End();
        // EndFrame closes the frame without producing draw data, since only the recorded rectangle
        // and the samples are checked.
        ImGui::EndFrame();
        const auto it = t.app.itemRects.find(t.app.widgetPrefix + "/#curve:panelprofile");
        ASSERT_NE(it, t.app.itemRects.end());
        EXPECT_NEAR(it->second.x1 - it->second.x0, 240, 1);
        // Drawn without an edit, the samples stay as they are.
        EXPECT_EQ(t.app.panelSet.profile, (std::vector<float>{0.5f, 0.25f, 0.0f}));
    }
    ImGui::DestroyContext(context);
}

TEST(GeometryToolCases, AcceptExtractAndResolutions)
{
    ToolsApp t;
    Scene& s = t.app.scene;
    Mesh& m = s.activeTool()->mesh();
    m.mask.assign(m.positions.size(), 0.0f);
    // Masks the cap of the sphere above y = 0.3, giving the extraction an area to work from.
    for (size_t i = 0; i < m.positions.size(); ++i) m.mask[i] = m.positions[i].y > 0.3f ? 1.0f : 0.0f;
    // The preview has to exist before Accept Extract. The first press uses it up, so the second
    // finds none and asks for an extraction.
    ASSERT_GT(s.extractPreview(0.05f, 0.1f, false, false, false), 0);
    t.fire("mask.accept_extract");
    EXPECT_EQ(t.status(), "The extracted piece is kept as a subtool");
    t.fire("mask.accept_extract");
    EXPECT_EQ(t.status(), "Extract a piece first");

    // Remesh Resolution at either end of its slider.
    for (float r : {16.0f, 512.0f}) {
        // A new app for each resolution, because the remesh adds a subtool that the next round
        // would otherwise skin as well.
        ToolsApp u;
        Scene twin;
        twin.reset(built(prim::sphere(1, 6)));
        u.set("subtool.remesh_resolution", r);
        // The slider's float reaches the remesh as a whole number, 16 or 512; the other two
        // arguments must match the app's untouched settings for the counts to agree.
        const int n = twin.remeshAll(int(r), 0.2f, true);
        ASSERT_GT(n, 0);
        u.fire("subtool.remesh_all");
        EXPECT_EQ(u.status(), "The visible subtools are skinned as one mesh of " + std::to_string(n) +
                                  " polygons, a new subtool at the end of the list")
            << r;
    }
}
