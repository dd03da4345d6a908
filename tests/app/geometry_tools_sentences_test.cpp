// The across-subtool, geometry, solid and edge-loop buttons fired by id on
// small fixtures: each against its operation run on a twin scene with the
// arguments it should pass, with the sentence for either result.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "core/sysmem.h"
#include "tests/app/geometry_tools_app.h"
#include "tests/test_meshes.h"

using geotools::built;
using geotools::Fixture;
using geotools::ToolsApp;

namespace
{
// The content expectCase gives both scenes before a case's own fixture runs, so a case with the
// fixture nothing works on this sphere.
void sphere(Scene& s)
{
    s.reset(built(prim::sphere(1, 6)));
}

// Two triangles for each quad of a 2 x 1 strip.
void triangles(Scene& s)
{
    Mesh m;
    for (vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0), vec3(0, 1, 0), vec3(1, 1, 0), vec3(2, 1, 0)})
        m.addVertex(p);
    // A fourth index of -1 makes a triangle. The first two triangles share the edge 0-4 and the
    // last two the edge 1-5, and with every z at 0 each pair lies flat.
    m.addFace(0, 4, 3, -1, 0);
    m.addFace(0, 1, 4, -1, 0);
    m.addFace(1, 2, 5, -1, 0);
    m.addFace(1, 5, 4, -1, 0);
    s.reset(built(m));
}

// Two quads side by side that do not share their points.
void apart(Scene& s)
{
    Mesh m;
    // Points 1 and 4 are both at (1, 0, 0) and points 2 and 7 both at (1, 1, 0), which gives Weld
    // Points something to join.
    for (vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0), vec3(1, 0, 0), vec3(2, 0, 0),
                   vec3(2, 1, 0), vec3(1, 1, 0)})
        m.addVertex(p);
    m.addFace(0, 1, 2, 3, 1);
    m.addFace(4, 5, 6, 7, 1);
    s.reset(built(m));
}

// The sphere with its upper half a second polygroup.
void twoGroups(Scene& s)
{
    Mesh m = prim::sphere(1, 6);
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const Face& q = m.faces[f];
        // The heights of two opposite corners are added to stand for the middle of the polygon:
        // 0.5 and -0.25 give 0.25, so group 2. A sum of exactly 0 gives group 1.
        m.groups[f] = m.positions[size_t(q[0])].y + m.positions[size_t(q[2])].y > 0 ? 2 : 1;
    }
    s.reset(built(m));
}

// A grid whose last column of quads is ten times as long as the others.
void stretched(Scene& s)
{
    Mesh m = testmesh::grid(4);
    // Moving the end of the last column to 13 makes it 13 - 3 = 10 wide when it starts at x = 3.
    for (vec3& p : m.positions)
        if (p.x > 3.5f) p.x = 13;
    s.reset(built(m));
}

// The sphere with one point no polygon uses.
void stray(Scene& s)
{
    Mesh m = prim::sphere(1, 6);
    m.addVertex(vec3(5, 5, 5));
    s.reset(built(m));
}

// The sphere with its upper half masked.
void halfMasked(Scene& s)
{
    Mesh m = prim::sphere(1, 6);
    m.mask.assign(m.positions.size(), 0.0f);
    // A hard mask, with nothing between 0 and 1. The limit of 0.1 leaves points at y = 0 unmasked.
    for (size_t i = 0; i < m.positions.size(); ++i) m.mask[i] = m.positions[i].y > 0.1f ? 1.0f : 0.0f;
    s.reset(built(m));
}

// The sphere with its upper half hidden.
void halfHidden(Scene& s)
{
    twoGroups(s);
    Mesh& m = s.activeTool()->mesh();
    // The bit is added to the group number, which stays in place under it. Once it is set the
    // value no longer equals 2.
    for (size_t f = 0; f < m.faces.size(); ++f)
        if (m.groups[f] == 2) m.groups[f] |= kHiddenBit;
}

// A second subtool right below the active one.
Fixture withBelow(Mesh below)
{
    // The mesh is captured by value because the fixture runs after withBelow has returned, and
    // twice: on the App's scene and on the twin. Setting active to 0 keeps the first subtool the
    // one worked on.
    return [below](Scene& s) {
        s.addAtEnd(built(below));
        s.active = 0;
    };
}

// One button: two fixtures, the scene operation it should run and what it should say. A result of
// 0 from op calls for refusal; any other number goes into sentence.
struct Case
{
    const char* id;
    Fixture some, none;  // content for which the operation does something, and nothing
    std::function<int(Scene&)> op;
    std::function<std::string(int)> sentence;
    std::string refusal;
};

// Keeps only the pointer, so text must outlive the returned function, as a string literal does.
// With " loops taken out" the number 3 gives "3 loops taken out".
std::function<std::string(int)> after(const char* text)
{
    return [text](int n) { return std::to_string(n) + text; };
}

void hideAll(Scene& s)
{
    for (auto& t : s.tools) t->visible = false;
}

// Unlike hideAll, this leaves the subtool itself visible and hides each of its polygons.
void hideFaces(Scene& s)
{
    for (int& g : s.activeTool()->mesh().groups) g |= kHiddenBit;
}

// An index with no subtool behind it, for the refusals that need an empty selection.
void noTool(Scene& s)
{
    s.active = 7;
}

void twoLevels(Scene& s)
{
    s.divide(true);
}

// Runs the operation on a twin scene and the button on the App, both from the same content, then
// compares the sentence, the number of subtools and the active one's polygon count. The arguments
// in op therefore have to be the App's starting settings: if a default changes, its case has to
// follow.
void expectCase(const Case& c, const Fixture& fixture, bool some)
{
    SCOPED_TRACE(std::string(c.id) + (some ? " (does something)" : " (does nothing)"));
    ToolsApp t;
    Scene twin;
    sphere(t.app.scene);
    sphere(twin);
    fixture(t.app.scene);
    fixture(twin);
    const int n = c.op(twin);
    // Checks the fixture before the button is fired: with the wrong result here, the sentence
    // below would prove nothing. ASSERT leaves only this call, so the next case still runs.
    ASSERT_EQ(n != 0, some);
    // Counted after the fixture, so steps the fixture adds do not matter.
    const size_t steps = t.app.scene.undoStack.size();
    t.fire(c.id);
    EXPECT_EQ(t.status(), some ? c.sentence(n) : c.refusal);
    ASSERT_EQ(t.app.scene.tools.size(), twin.tools.size());
    if (const SubTool* a = t.app.scene.activeTool()) {
        EXPECT_EQ(a->mesh().faces.size(), twin.activeTool()->mesh().faces.size());
    }
    // A refusal must not leave an undo step that undoes nothing.
    if (!some) { EXPECT_EQ(t.app.scene.undoStack.size(), steps); }
}

void expectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        expectCase(c, c.some, true);
        expectCase(c, c.none, false);
    }
}

void nothing(Scene&) {}
}  // namespace

TEST(GeometryToolSentences, AcrossSubtools)
{
    expectCases({
        {"subtool.remesh_all", nothing, hideAll, [](Scene& s) { return s.remeshAll(128, 0.2f, true); },
         [](int n) {
             return "The visible subtools are skinned as one mesh of " + std::to_string(n) +
                    " polygons, a new subtool at the end of the list";
         },
         "Nothing shows to remesh"},
        {"subtool.project_all", withBelow(prim::sphere(1.05f, 6)), nothing,
         [](Scene& s) { return s.projectAll(0.2f, 0, 0.1f, 0, false, false, false); },
         after(" points of this subtool are brought onto the other visible subtools (masked points stay)"),
         "No other visible subtool is within reach"},
    });
}

TEST(GeometryToolSentences, AcrossSubtoolsSayWhenMemoryRunsOut)
{
    // Remesh All's grid needs more than is free.
    ToolsApp remesh;
    setFreeMemoryOverride(1000);
    remesh.fire("subtool.remesh_all");
    // Put back before the checks, so the override reaches neither them nor later tests.
    setFreeMemoryOverride(-1);
    const std::string said = remesh.status();
    // rfind with position 0 looks only at the start of the sentence. The figures in its middle are
    // left open; the 1000 bytes free show up as 0.0 GB.
    EXPECT_EQ(said.rfind("Remesh All failed: resolution ", 0), 0u) << said;
    EXPECT_NE(said.find(" GB of memory; this computer has 0.0 GB free"), std::string::npos) << said;
    EXPECT_EQ(remesh.app.scene.tools.size(), 1u);

    // Project All cannot have the room it works in.
    ToolsApp project;
    Scene& s = project.app.scene;
    s.reset(built(prim::sphere(1, 48)));
    withBelow(prim::sphere(1.05f, 6))(s);
    // Copied before the limit is set, since the copy needs memory itself.
    const std::vector<vec3> points = s.activeTool()->mesh().positions;
    const size_t steps = s.undoStack.size();
    setAllocationLimit(8192);
    project.fire("subtool.project_all");
    // Lifts the limit before the checks below, which need memory for their strings.
    setAllocationLimit(0);
    EXPECT_EQ(project.status(), "Project All failed: not enough memory");
    // Compared exactly: a failed run may not leave some points moved.
    EXPECT_EQ(s.activeTool()->mesh().positions, points);
    EXPECT_EQ(s.undoStack.size(), steps);
}

TEST(GeometryToolSentences, LevelsAndTopology)
{
    // Optimize Points Order gets its refusal by running once in the fixture, so the second run
    // finds the points in order and returns 0. Reconstruct Subdiv's result is only made or not
    // made, so its sentence ignores n.
    expectCases({
        {"geometry.reconstruct_subdiv", nothing, [](Scene& s) { s.reset(built(prim::sphere(1, 3))); },
         [](Scene& s) { return int(s.reconstructSubdiv()); },
         [](int) { return std::string("A lower level is made: the level you had is now one higher"); },
         "This mesh was not made by dividing a lower one (it must be all four-sided and regular)"},
        {"geometry.optimize_points_order", stray, [](Scene& s) { s.topoOptimizeOrder(); },
         [](Scene& s) { return s.topoOptimizeOrder(); },
         after(" points renumbered in the order the polygons use them"), "The points are in order already"},
        {"geometry.merge_tris", triangles, nothing, [](Scene& s) { return s.topoMergeTris(); },
         after(" pairs of triangles became four-sided polygons"), "No two triangles lie flat enough together"},
        {"geometry.weld_points", apart, nothing, [](Scene& s) { return s.topoWeld(0.00001f); },
         after(" points that lay on top of others are joined to them"), "No two points lie in the same place"},
        {"geometry.unweld_group_border", twoGroups, nothing, [](Scene& s) { return s.topoUnweldGroups(); },
         [](int n) {
             return "The polygroups are separate surfaces now (" + std::to_string(n) +
                    " points added along their borders)";
         },
         "There is only one polygroup"},
        {"geometry.delete_by_symmetry", nothing, [](Scene& s) { s.reset(built(testmesh::cube())); },
         [](Scene& s) { return s.topoDeleteSide(0); }, after(" polygons on the far side of the mirror plane deleted"),
         "Nothing lies on the far side"},
        {"geometry.equalize_surface_area", stretched, twoLevels, [](Scene& s) { return s.topoEqualize(); },
         after(" points added where the polygons were stretched"),
         "No polygon is stretched (or the subtool has subdivision levels)"},
        {"geometry.fix_mesh", stray, nothing, [](Scene& s) { return s.fixMesh(); },
         [](int n) { return "Fix Mesh mended " + std::to_string(n) + " faults (one undo step)"; },
         "There is nothing to mend"},
    });
}

TEST(GeometryToolSentences, SolidBuilders)
{
    // A default MorvPolishSet stands for the App's starting polish settings, so the two have to
    // stay equal.
    expectCases({
        {"geometry.morv_polish", nothing, noTool, [](Scene& s) { return int(s.morvPolish(MorvPolishSet{})); },
         [](int) { return std::string("Morv Polish done: flat parts evened out, edges kept (one undo step)"); },
         "There is no subtool"},
        {"geometry.create_shell", nothing, noTool, [](Scene& s) { return s.morvShell(0.08f, 128); },
         [](int n) { return "The subtool is hollow now, with a wall inside (" + std::to_string(n) + " polygons)"; },
         "The wall would be thicker than the model: lower Shell Thickness"},
    });
    // Without a subtool to rebuild, whatever the solid's state.
    ToolsApp t;
    t.app.scene.active = 7;
    t.fire("geometry.silhouette_box");
    EXPECT_EQ(t.status(), "There is nothing to rebuild");
}

TEST(GeometryToolSentences, EdgeLoops)
{
    // Edge Loop needs some polygons hidden to have a border to follow, while Panel Loops refuses
    // when all are. In the Groups Loops sentence the 1 is the count passed to groupsLoops; n is
    // the number of polygons.
    expectCases({
        {"geometry.edgeloop_masked_border", halfMasked, nothing, [](Scene& s) { return s.edgeloopMaskedBorder(); },
         [](int n) {
             return "The polygons are cut along the edge of the mask (" + std::to_string(n) +
                    " new points) and the masked side is a polygroup of its own";
         },
         "Mask part of the model first: the cut follows the edge of the mask"},
        {"geometry.edge_loop", halfHidden, nothing, [](Scene& s) { return s.edgeLoopBorder(false, 0); },
         [](int n) { return "A ring of " + std::to_string(n) + " polygons runs along the border of what shows"; },
         "Hide part of the model first: the ring goes along the border of what shows"},
        {"geometry.groups_loops", twoGroups, nothing, [](Scene& s) { return s.groupsLoops(1, 0, true); },
         [](int n) {
             return "1 loop(s) on each side of every polygroup border (" + std::to_string(n) + " polygons)";
         },
         "There is only one polygroup"},
        {"geometry.panel_loops", twoGroups, hideFaces,
         [](Scene& s) { return s.panelLoops(PanelSet{}); },
         [](int n) { return "Every polygroup that shows is a panel now (" + std::to_string(n) + " polygons on their faces)"; },
         "Nothing shows to make panels of"},
        {"geometry.delete_loops", [](Scene& s) { s.reset(built(prim::cube(1, 4))); },
         [](Scene& s) { s.reset(built(testmesh::cube())); },
         [](Scene& s) { return s.deleteLoops(15, 4, false, false, false); }, after(" loops taken out"),
         "No loop is flat enough to take out (raise Loops Angle or Loops Aspect Ratio)"},
    });
}
