/*
 * Checks the state of a whole scene and the operations on its subtool list. Most cases build a
 * short list of small named grids, run one operation, and compare the names in order, the active
 * index and the undo stack, often undoing the step afterwards to see the list return. Because the
 * setup itself records steps, the history is cleared before the operation under test. Other cases
 * point tool states at chosen subtools, to see which of them end when a subtool goes away.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/prim.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// Takes the mesh by value, so a caller's own mesh stays as it was; MergeDown still compares
// against its source faces after adding it.
Mesh named(Mesh m, const char* name)
{
    m.name = name;
    m.topologyChanged();
    return m;
}

// A scene whose subtools are small grids named A, B, C, ...
void fill(Scene& s, int count)
{
    s.reset(named(testmesh::grid(1), "A"));
    for (int i = 1; i < count; ++i)
    {
        std::string n(1, char('A' + i));
        // add() inserts directly below the active subtool, so the last one is made active to keep
        // the letters in order.
        s.active = i - 1;
        s.add(named(testmesh::grid(1 + i), n.c_str()));
    }
    // The add() calls above recorded steps and set the flag. Clearing both lets a test expect
    // exactly one step from its own operation.
    s.undoStack.clear();
    s.modified = 0;
}

// Each name is followed by a space, the last one too, so expected strings end in a space, as in "A
// B ".
std::string names(const Scene& s)
{
    std::string out;
    for (const auto& t : s.tools)
        out += t->name + " ";
    return out;
}

TEST(Scene, NewScene)
{
    Scene s;
    ASSERT_EQ(s.tools.size(), 1u);
    EXPECT_EQ(s.tools[0]->name, "Sphere");
    ASSERT_EQ(s.tools[0]->levels.size(), 1u);
    EXPECT_EQ(s.tools[0]->levels[0].faceCount(), 13824u);
    // Two more points than faces, as on a closed sphere of quads: each quad brings two edges of
    // its own, and points - edges + faces = 2.
    EXPECT_EQ(s.tools[0]->levels[0].vertexCount(), 13826u);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.status, "Ready");
    EXPECT_EQ(s.modified, 0);
    // The starting sphere is not an edit: it leaves nothing to undo and the scene unmodified.
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_TRUE(s.redoStack.empty());
    EXPECT_EQ(s.extractPreviewIndex, -1);
    EXPECT_EQ(s.totalFaces(), 13824);
    EXPECT_EQ(s.boolCutPolygons, 1);
    EXPECT_EQ(s.uvMapSize, 2048);
    EXPECT_EQ(s.insertMaxBend, 90.0f);
    EXPECT_EQ(s.insertCurveRes, 4);
    EXPECT_EQ(s.dynTool, -1);
    EXPECT_FLOAT_EQ(s.dynEdgeLength, 0.01f);
    EXPECT_EQ(s.curveBend, 1);
    EXPECT_EQ(s.curveSnapOn, 1);
    EXPECT_EQ(s.curveIntensity, 1);
    EXPECT_FLOAT_EQ(s.curveFalloff[1], 0.8f);
    EXPECT_EQ(s.maskAdjustLevel, -1);
    EXPECT_EQ(s.clipTool, -1);
    EXPECT_EQ(s.lastStroke, nullptr);
}

// Settings, the status text and recorded strokes outlive a reset. The history, curves, project
// path and states tied to a subtool do not.
TEST(Scene, ResetKeepsSettingsAndEndsToolStates)
{
    Scene s;
    fill(s, 3);
    s.status = "Something";
    s.recordStrokes = 1;
    // Only the number of recorded strokes is compared later, so an empty entry is enough.
    s.recordedStrokes.push_back(nullptr);
    s.curves.resize(2);
    s.maskStrength = 0.25f;
    s.pivotSet = 1;
    s.projectPath = "/tmp/x.dskvo";
    s.lastStrokeUndo = 7;
    s.snapshotList("Reorder");
    s.redoStack.push_back(std::make_unique<UndoStep>());

    // The states below hold plain pointers to subtools that the reset drops, so a pointer left set
    // would dangle. For the same reason t must not be dereferenced after the reset.
    SubTool* t = s.tools[1].get();
    s.gizmoTool = t;
    s.gizmoActive = 1;
    s.gizmoSaved.assign(3, vec3());
    s.maskAdjustTool = t;
    s.maskAdjustLevel = 0;
    s.rigFigure = s.tools[0].get();
    s.rigMesh = t;
    s.rigBound = 1;
    s.rigRest.assign(4, vec3());
    s.groomTool = t;
    s.groomSaved.assign(4, vec3());
    s.uvMorphTool = t;
    s.uvMorphSaved = std::make_unique<SubTool>(*t);

    s.reset(named(testmesh::cube(), "Box"));
    ASSERT_EQ(s.tools.size(), 1u);
    EXPECT_EQ(s.tools[0]->name, "Box");
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.modified, 0);
    EXPECT_TRUE(s.projectPath.empty());
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_TRUE(s.redoStack.empty());
    EXPECT_TRUE(s.curves.empty());
    EXPECT_EQ(s.lastStrokeUndo, 0u);
    EXPECT_EQ(s.status, "Something");
    EXPECT_EQ(s.recordStrokes, 1);
    EXPECT_EQ(s.recordedStrokes.size(), 1u);
    EXPECT_EQ(s.maskStrength, 0.25f);
    EXPECT_EQ(s.pivotSet, 1);

    EXPECT_EQ(s.gizmoTool, nullptr);
    EXPECT_EQ(s.gizmoActive, 0);
    EXPECT_TRUE(s.gizmoSaved.empty());
    EXPECT_EQ(s.maskAdjustTool, nullptr);
    // Back to -1, not 0, because 0 is a real level.
    EXPECT_EQ(s.maskAdjustLevel, -1);
    EXPECT_EQ(s.rigFigure, nullptr);
    EXPECT_EQ(s.rigMesh, nullptr);
    EXPECT_EQ(s.rigBound, 0);
    EXPECT_TRUE(s.rigRest.empty());
    EXPECT_EQ(s.groomTool, nullptr);
    EXPECT_TRUE(s.groomSaved.empty());
    EXPECT_EQ(s.uvMorphTool, nullptr);
    EXPECT_EQ(s.uvMorphSaved, nullptr);
}

TEST(Scene, TotalFacesCountsHiddenSubtoolsAndTriangles)
{
    Scene s;
    s.reset(named(testmesh::grid(2), "A"));  // 4 quads
    Mesh tri;
    tri.addVertex(vec3(0, 0, 0));
    tri.addVertex(vec3(1, 0, 0));
    tri.addVertex(vec3(0, 1, 0));
    tri.addFace(0, 1, 2, -1, 0);
    s.add(named(tri, "T"));
    s.tools[1]->visible = false;
    // Four quads plus one triangle; the triangle counts as a whole face and being hidden doesn't
    // exclude it.
    EXPECT_EQ(s.totalFaces(), 5);
}

// --- subtool list ---

TEST(SubtoolList, AddInsertsBelowActive)
{
    Scene s;
    fill(s, 3);
    // fill() leaves the last subtool active. Starting from the first one shows an insertion in the
    // middle, not just at the end.
    s.active = 0;
    EXPECT_EQ(s.add(named(testmesh::cube(), "N")), 1);
    EXPECT_EQ(names(s), "A N B C ");
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.modified, 1);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Append");

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(names(s), "A B C ");
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.status, "Undo: Append");

    // An empty name is kept as it is, with no default put in its place.
    Mesh unnamed = testmesh::cube();
    unnamed.name.clear();
    s.add(unnamed);
    EXPECT_EQ(s.tools[size_t(s.active)]->name, "");
}

TEST(SubtoolList, Remove)
{
    struct Case
    {
        int active;
        const char* left;
        int activeAfter;
    };
    // Removing the last subtool moves the active index back from 3 to 2. Otherwise the index stays
    // and now names the subtool that moved up: after B is removed, index 1 is C.
    const Case cases[] = {{3, "A B C ", 2}, {1, "A C D ", 1}, {0, "B C D ", 0}};
    for (const Case& c : cases)
    {
        Scene s;
        fill(s, 4);
        s.active = c.active;
        s.remove();
        EXPECT_EQ(names(s), c.left);
        EXPECT_EQ(s.active, c.activeAfter);
        ASSERT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.undoStack[0]->label, "Delete Subtool");
        s.undo();
        EXPECT_EQ(names(s), "A B C D ");
        EXPECT_EQ(s.active, c.active);
    }

    // The last remaining subtool can't be removed; the refusal sets the status but records no step
    // and leaves the flag alone.
    Scene one;
    one.modified = 0;
    one.remove();
    EXPECT_EQ(one.status, "Can't delete the last subtool");
    EXPECT_EQ(one.tools.size(), 1u);
    EXPECT_TRUE(one.undoStack.empty());
    EXPECT_EQ(one.modified, 0);
}

TEST(SubtoolList, RemoveEndsStatesOfTheRemovedSubtoolOnly)
{
    Scene s;
    fill(s, 3);
    SubTool* gone = s.tools[1].get();
    // The list holds its subtools through pointers, so this address stays valid when the entries
    // shift.
    SubTool* kept = s.tools[2].get();
    s.gizmoTool = gone;
    s.gizmoActive = 1;
    s.maskAdjustTool = kept;
    s.maskAdjustLevel = 0;
    s.groomTool = gone;
    s.groomLit.assign(2, 1);
    // The rig ties two subtools together. Only its mesh is removed, yet the whole binding must
    // end, including the pointer to the figure that stays.
    s.rigFigure = s.tools[0].get();
    s.rigMesh = gone;
    s.rigBound = 1;
    s.uvMorphTool = kept;
    s.uvMorphSaved = std::make_unique<SubTool>(*kept);
    s.active = 1;
    s.remove();
    EXPECT_EQ(s.gizmoTool, nullptr);
    EXPECT_EQ(s.gizmoActive, 0);
    EXPECT_EQ(s.groomTool, nullptr);
    EXPECT_TRUE(s.groomLit.empty());
    EXPECT_EQ(s.rigBound, 0);
    EXPECT_EQ(s.rigFigure, nullptr);
    EXPECT_EQ(s.maskAdjustTool, kept);
    EXPECT_EQ(s.maskAdjustLevel, 0);
    EXPECT_EQ(s.uvMorphTool, kept);
    EXPECT_NE(s.uvMorphSaved, nullptr);
}

TEST(SubtoolList, MoveTool)
{
    Scene s;
    fill(s, 2);
    s.active = 0;
    // The wanted index is returned even when it lies outside the list. Moving up from 0 gives -1,
    // with no change and no step.
    EXPECT_EQ(s.moveTool(-1), -1);
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_EQ(names(s), "A B ");

    EXPECT_EQ(s.moveTool(1), 1);
    EXPECT_EQ(names(s), "B A ");
    EXPECT_EQ(s.active, 1);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Reorder");

    // A now stands at 1 in a list of two, so the answer is 2 and the stack still holds only the
    // earlier step.
    EXPECT_EQ(s.moveTool(1), 2);
    EXPECT_EQ(s.undoStack.size(), 1u);
}

TEST(SubtoolList, MergeDown)
{
    Scene s;
    // Active: a 10 x 10 point grid (81 quads) with a second level.
    s.reset(named(testmesh::grid(9), "Top"));
    // The second level is a copy with the same 100 points. It is there to show that the merged
    // subtool keeps a single level and that undo brings both back.
    s.tools[0]->levels.push_back(s.tools[0]->levels[0]);
    s.tools[0]->fixLevelLists();
    s.tools[0]->level = 1;

    // Below: 25 points, 8 quads and 16 triangles with assorted face words.
    Mesh low = testmesh::grid(4);
    // The first 8 quads stay whole and the other 8 are split along the diagonal from corner 0 to
    // corner 2, which gives 8 + 16 = 24 faces.
    std::vector<Face> faces;
    for (size_t f = 0; f < low.faces.size(); ++f)
    {
        const Face& q = low.faces[f];
        if (f < 8)
            faces.push_back(q);
        else
        {
            faces.push_back({q[0], q[1], q[2], -1});
            faces.push_back({q[0], q[2], q[3], -1});
        }
    }
    low.faces = faces;
    // The face list grew from 16 to 24, so the words are laid out again, one per face.
    low.groups.assign(faces.size(), 0);
    low.groups[0] = 3;
    low.groups[1] = 3 | kHiddenBit;
    low.groups[2] = kGroupMask | kHiddenBit;  // the id wraps inside bits 0..29
    low.groups[10] = 7;
    low.colors.assign(25, vec3(0.5f, 0.25f, 0));
    s.add(named(low, "Low"));
    s.active = 0;
    s.undoStack.clear();

    s.mergeDown();
    ASSERT_EQ(s.tools.size(), 1u);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.status, "Merged. Run MorvMesh to fuse the pieces into one skin.");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Merge Down");

    const SubTool& t = *s.tools[0];
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.name, "Top");
    const Mesh& m = t.levels[0];
    ASSERT_EQ(m.vertexCount(), 125u);
    ASSERT_EQ(m.faceCount(), 81u + 24u);
    EXPECT_EQ(m.colors[100], vec3(0.5f, 0.25f, 0));
    // Corners from below shift by the 100 points above them. Face 81 is the first lower face and
    // 81 + 8 the first triangle, whose -1 is not shifted.
    EXPECT_EQ(m.faces[81][0], low.faces[0][0] + 100);
    EXPECT_EQ(m.faces[81][3], low.faces[0][3] + 100);
    EXPECT_EQ(m.faces[81 + 8][3], -1);  // triangles stay triangles
    EXPECT_EQ(m.faces[81 + 8][2], low.faces[8][2] + 100);
    EXPECT_EQ(m.groups[0], 0);
    // Ids from below come out one higher, so the lower group 0 becomes 1 and stays apart from the
    // upper group 0. The hidden bit is carried separately: 3 becomes 4 with or without it, and the
    // largest id wraps to 0 without spilling into that bit.
    EXPECT_EQ(m.groups[81], 4);
    EXPECT_EQ(m.groups[82], 4 | kHiddenBit);
    EXPECT_EQ(m.groups[83], kHiddenBit);
    EXPECT_EQ(m.groups[91], 8);
    EXPECT_EQ(m.groups[84], 1);

    s.undo();
    EXPECT_EQ(names(s), "Top Low ");
    EXPECT_EQ(s.tools[0]->levels.size(), 2u);

    // The lower subtool has nothing beneath it, so only the status changes.
    s.active = 1;
    s.undoStack.clear();
    s.mergeDown();
    EXPECT_EQ(s.status, "Nothing below to merge into");
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_EQ(s.tools.size(), 2u);
}

TEST(SubtoolList, Duplicate)
{
    Scene s;
    fill(s, 2);
    s.tools[0]->name = "Head";
    s.active = 0;
    // Cleared on the source, so flags found set on the duplicate must come from duplicate() and
    // not from the copied values.
    s.tools[0]->refreshAll = 0;
    s.tools[0]->live.refreshAll = 0;
    s.tools[0]->micro.refreshAll = 0;
    int cc = s.tools[0]->changeCount;
    s.duplicate();
    EXPECT_EQ(names(s), "Head Head copy B ");
    EXPECT_EQ(s.active, 1);
    const SubTool& c = *s.tools[1];
    EXPECT_EQ(c.changeCount, cc + 1);
    // A sum of 3 stands for all three flags at 1, so the new subtool is refreshed in full.
    EXPECT_EQ(c.refreshAll + c.pointsMoved + c.attrsChanged, 3);
    EXPECT_EQ(c.live.refreshAll, 1);
    EXPECT_EQ(c.micro.refreshAll, 1);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Duplicate");
    s.undo();
    EXPECT_EQ(names(s), "Head B ");
    EXPECT_EQ(s.active, 0);

    // An active index past the list names nothing to copy, so no subtool is added and no step
    // recorded.
    s.active = 9;
    s.undoStack.clear();
    s.duplicate();
    EXPECT_EQ(s.tools.size(), 2u);
    EXPECT_TRUE(s.undoStack.empty());
}

}  // namespace
