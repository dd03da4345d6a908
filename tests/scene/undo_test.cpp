/*
 * Checks the scene's undo history: how steps are built, pushed, counted in bytes, trimmed and
 * dropped, and how undo and redo apply each kind of step. A typical test fills a scene with a
 * small grid, records the old state in a step, edits the mesh directly, pushes the step and then
 * walks it back and forth. A step works by exchange: undo puts the held state into the scene and
 * keeps the replaced state, so the same data serves redo. The old values must therefore be
 * captured before the edit, and the step pushed after it. Besides the data, the tests look at
 * object identity, refresh flags, change counters and serials, which tell the rest of the scene
 * what became stale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// The mesh comes by value, so the caller's object keeps its own name. The name is set because
// several tests tell subtools apart by it after a reorder or an undo.
Mesh ready(Mesh m, const char* name = "Grid")
{
    m.name = name;
    m.topologyChanged();
    return m;
}

// A scene with one grid subtool of n x n quads, colours and mask filled.
void gridScene(Scene& s, int n)
{
    // A grid of n has (n + 1) * (n + 1) points in rows: n = 2 gives 9 points and 4 faces, n = 8
    // gives 81 points. The fixed indices and array sizes in the tests rest on this.
    Mesh m = ready(testmesh::grid(n));
    for (size_t i = 0; i < m.vertexCount(); ++i)
    {
        // Red differs from point to point (point 40 gets 0.4) and the mask cycles through 0, 0.5
        // and 1, so a value restored to the wrong index shows up in a comparison.
        m.colors[i] = vec3(float(i) / 100.0f, 0.5f, 0.25f);
        m.mask[i] = float(i % 3) / 2.0f;
    }
    s.reset(m);
}

UndoPtr emptyStep(const char* label)
{
    // The step holds no data beyond its label. Ownership passes to the stack on a push, so callers
    // that need the step later reach it through the scene.
    auto st = std::make_unique<UndoStep>();
    st->label = label;
    return st;
}

// --- the stack ---

TEST(UndoStack, SixtyStepLimitAndSerials)
{
    Scene s;
    std::vector<uint64_t> serials;
    for (int i = 0; i < 60; ++i)
    {
        s.pushSparse(emptyStep("Step"));
        serials.push_back(s.topSerial());
    }
    ASSERT_EQ(s.undoStack.size(), 60u);
    uint64_t top = s.topSerial();
    s.pushSparse(emptyStep("Step"));
    // At the cap the size stays the same while the top step changes.
    EXPECT_EQ(s.undoStack.size(), 60u);
    EXPECT_NE(s.topSerial(), top);
    // The 61st push drops the oldest step, so the second one pushed is now at the front.
    EXPECT_EQ(s.undoStack.front()->serial, serials[1]);
    for (size_t i = 1; i < s.undoStack.size(); ++i)
        EXPECT_GT(s.undoStack[i]->serial, s.undoStack[i - 1]->serial);

    // Serials are never handed out again, not even after a reset.
    uint64_t last = s.topSerial();
    // The reset must not restart the counter: a serial remembered from before it could otherwise
    // match a new, unrelated step.
    s.reset(testmesh::cube());
    s.pushSparse(emptyStep("Step"));
    EXPECT_GT(s.topSerial(), last);
}

TEST(UndoStack, ByteLimit)
{
    // 32 bytes are counted per held point.
    auto stepOfBytes = [](uint64_t bytes) {
        auto st = emptyStep("Big");
        // Only the index array is sized, since it alone drives the count per point. 960 MiB
        // counted is 31,457,280 points, which take just 120 MiB of real memory at 4 bytes each.
        st->points.resize(size_t(bytes / 32));
        return st;
    };
    Scene s;
    s.pushSparse(stepOfBytes(960ull << 20));
    s.pushSparse(stepOfBytes(960ull << 20));
    // Two steps above the limit together: the older goes though there are few.
    ASSERT_EQ(s.undoStack.size(), 1u);

    s.undoStack.clear();
    // One point more than the limit allows. The exact comparison below needs the limit to be a
    // multiple of 32, because the helper divides by 32 and drops the remainder.
    s.pushSparse(stepOfBytes(Scene::kUndoMaxBytes + 32));
    ASSERT_EQ(s.undoStack.size(), 1u);  // the newest step always stays
    EXPECT_EQ(s.undoStack[0]->bytes(), Scene::kUndoMaxBytes + 32);
    // The small step adds nothing, but the total is still over the limit, so the big one, now the
    // older, is the one to go.
    s.pushSparse(emptyStep("Small"));
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Small");
}

TEST(UndoStack, ByteEstimate)
{
    // Whole subtool with levels of 8 points / 6 faces and 26 points / 24 faces.
    SubTool t;
    t.setMesh(testmesh::cube());
    Mesh finer;
    // Only positions and faces are sized, yet the full cost per point and per face is expected:
    // the estimate goes by the counts and not by the arrays that are filled.
    finer.positions.resize(26);
    finer.faces.resize(24);
    t.levels.push_back(finer);
    UndoStep whole;
    whole.toolCopy = std::make_unique<SubTool>(t);
    // Both levels are summed: 8 + 26 = 34 points at 56 bytes make 1904, and 6 + 24 = 30 faces at
    // 40 bytes make 1200, together 3104.
    EXPECT_EQ(whole.bytes(), 56u * 34u + 40u * 30u);
    EXPECT_EQ(whole.bytes(), 3104u);

    // 3 points, 10 face words, 2 replaced faces, 1 parked point, 2 parked
    // faces: 96 + 40 + 48 + 32 + 40. Colours, labels and noise do not count.
    UndoStep mixed;
    mixed.points.resize(3);
    mixed.positions.resize(3);
    mixed.colors.resize(3);
    mixed.faceWords.resize(10);
    mixed.replacedFaces.resize(2);
    mixed.addedPositions.resize(1);
    mixed.addedFaces.resize(2);
    mixed.label = "A long label that is not counted";
    mixed.noise.offsets.resize(100);
    EXPECT_EQ(mixed.bytes(), 256u);

    // Level meshes and every subtool of a list step count.
    UndoStep list;
    list.toolList.push_back(std::make_unique<SubTool>(t));
    list.toolList.push_back(std::make_unique<SubTool>(t));
    list.levelMeshes.push_back(finer);
    // Two copies make 6208, and the loose level mesh adds 1456 for its points and 960 for its
    // faces, 8624 in all.
    EXPECT_EQ(list.bytes(), 2u * 3104u + 56u * 26u + 40u * 24u);
    EXPECT_EQ(UndoStep().bytes(), 0u);
}

TEST(UndoStack, PushEmptiesRedoAndSetsModified)
{
    Scene s;
    s.pushSparse(emptyStep("One"));
    s.undo();
    ASSERT_EQ(s.redoStack.size(), 1u);
    // Cleared so that the flag seen below can only come from the next push. Even a step that holds
    // nothing counts as a new edit and makes the redo branch invalid.
    s.modified = 0;
    s.pushSparse(emptyStep("Nothing held"));
    EXPECT_TRUE(s.redoStack.empty());
    EXPECT_EQ(s.modified, 1);
}

TEST(UndoStack, Makers)
{
    Scene s;
    gridScene(s, 1);  // 4 points
    Mesh five = ready(testmesh::grid(1));
    // A fifth point that no face uses: a step over all points must go by the point count and not
    // by what the faces reach.
    five.addVertex(vec3(5, 5, 5));
    five.topologyChanged();
    s.reset(five);
    // This only builds the step, with the values as they are now. The stack stays empty until the
    // caller pushes it, which leaves room to edit in between.
    UndoPtr all = s.sparseAll("Fill");
    EXPECT_EQ(all->points, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(all->positions, s.tools[0]->mesh().positions);
    EXPECT_EQ(all->colors.size(), 5u);
    EXPECT_EQ(all->tool, 0);
    EXPECT_TRUE(s.undoStack.empty());

    s.add(ready(testmesh::cube()));
    s.add(ready(testmesh::cube()));
    s.active = 1;
    s.snapshotList("List");
    const UndoStep& list = *s.undoStack.back();
    // A list step belongs to no single subtool, hence -1, and it remembers the active index
    // separately.
    EXPECT_EQ(list.tool, -1);
    EXPECT_EQ(list.isList, 1);
    EXPECT_EQ(list.listActive, 1);
    ASSERT_EQ(list.toolList.size(), 3u);
    // The step must own copies. If it shared the scene's objects, later edits would change the
    // saved state too.
    EXPECT_NE(list.toolList[0].get(), s.tools[0].get());

    s.snapshotTool("Whole");
    EXPECT_EQ(s.undoStack.back()->tool, 1);
    EXPECT_NE(s.undoStack.back()->toolCopy, nullptr);

    // No subtool: no step, no change at all.
    s.tools.clear();
    // Modified is cleared and a redo step planted so that an accidental push would be noticed: it
    // would set the one and empty the other.
    s.modified = 0;
    s.redoStack.push_back(emptyStep("Keep"));
    size_t before = s.undoStack.size();
    s.snapshotTool("Nothing");
    EXPECT_EQ(s.undoStack.size(), before);
    EXPECT_EQ(s.redoStack.size(), 1u);
    EXPECT_EQ(s.modified, 0);
}

// A refinement log as the stroke engine keeps it.
struct FakeLog
{
    // The three arrays run in parallel: entry i gives the index of a rewritten face, its old
    // corners and its old group word. Live steps are pushed with this log at their side, and its
    // fields are read by name.
    std::vector<int32_t> replaced;
    std::vector<Face> replacedCorners;
    std::vector<int32_t> replacedGroups;
};

TEST(UndoStack, PushLiveCompactsAndDrops)
{
    Scene s;
    gridScene(s, 3);  // 16 points, 9 faces
    FakeLog log;

    UndoPtr st = s.liveStep("Draw");
    EXPECT_EQ(st->isLive, 1);
    EXPECT_EQ(st->pointCount, 16u);
    EXPECT_EQ(st->faceCount, 9u);
    // Pretends that the stroke began with 10 points. Point 12 then counts as added during the
    // stroke and has no old state to restore, so the push must filter it out.
    st->pointCount = 10;
    st->points = {3, 12, 7};
    st->positions = {vec3(3, 0, 0), vec3(12, 0, 0), vec3(7, 0, 0)};
    st->colors = {vec3(3, 3, 3), vec3(12, 12, 12), vec3(7, 7, 7)};
    st->mask = {0.3f, 0.12f, 0.7f};
    s.pushLive(std::move(st), log);
    ASSERT_EQ(s.undoStack.size(), 1u);
    const UndoStep& kept = *s.undoStack.back();
    // The arrays are compacted together and keep their order: point 7 moves from slot 2 to slot 1
    // in the points, positions, colours and mask alike. If one array lagged behind, undo would
    // give point 7 the values of point 12.
    EXPECT_EQ(kept.points, (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(kept.positions, (std::vector<vec3>{vec3(3, 0, 0), vec3(7, 0, 0)}));
    EXPECT_EQ(kept.colors, (std::vector<vec3>{vec3(3, 3, 3), vec3(7, 7, 7)}));
    EXPECT_EQ(kept.mask, (std::vector<float>{0.3f, 0.7f}));

    // Points added, no old point touched: pushed with empty sparse arrays.
    st = s.liveStep("Draw");
    // The step recorded 16 points at its start and the mesh now has 17. That growth alone is
    // enough for the step to be kept.
    s.tools[0]->mesh().addVertex(vec3(9, 9, 9));
    s.pushLive(std::move(st), log);
    ASSERT_EQ(s.undoStack.size(), 2u);
    EXPECT_TRUE(s.undoStack.back()->points.empty());

    // Nothing changed: dropped; redo stack and modified untouched.
    s.redoStack.push_back(emptyStep("Keep"));
    s.modified = 0;
    // The counts match the mesh, no point is listed and the log is empty, so there is nothing to
    // undo.
    st = s.liveStep("Draw");
    s.pushLive(std::move(st), log);
    EXPECT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.redoStack.size(), 1u);
    EXPECT_EQ(s.modified, 0);

    // A step for a subtool that is gone is dropped.
    st = s.liveStep("Draw");
    // The scene has one subtool, so index 5 is out of range. The listed point would otherwise be
    // reason enough to keep the step.
    st->tool = 5;
    st->points = {1};
    s.pushLive(std::move(st), log);
    EXPECT_EQ(s.undoStack.size(), 2u);
}

// --- undo and redo of each form ---

TEST(UndoRedo, EmptyStacks)
{
    Scene s;
    gridScene(s, 2);
    s.status = "Before";
    s.modified = 0;
    // Sets up a groom highlight by hand. Undo has to end it before it finds out that the stack is
    // empty.
    s.groomTool = s.tools[0].get();
    s.groomSaved.assign(2, vec3());
    EXPECT_FALSE(s.undo());
    EXPECT_EQ(s.groomTool, nullptr);  // the highlight ends anyway
    EXPECT_TRUE(s.groomSaved.empty());
    EXPECT_FALSE(s.redo());
    EXPECT_EQ(s.status, "Before");
    EXPECT_EQ(s.modified, 0);
}

TEST(UndoRedo, SparsePointsRestoreExactArraysAndNeighbourNormals)
{
    Scene s;
    gridScene(s, 8);  // 81 points
    SubTool& t = *s.tools[0];
    Mesh& m = t.mesh();
    const Mesh before = m;

    // A stroke that lifts points 40 and 41 and repaints them.
    auto st = std::make_unique<UndoStep>();
    st->tool = 0;
    st->level = 0;
    st->label = "Draw";
    for (int p : {40, 41})
    {
        // Each old value is stored before the lines below overwrite it. The four arrays share one
        // index, so they must grow together.
        st->points.push_back(p);
        st->positions.push_back(m.positions[size_t(p)]);
        st->colors.push_back(m.colors[size_t(p)]);
        st->mask.push_back(m.mask[size_t(p)]);
        m.positions[size_t(p)].z = 2.0f;
        m.colors[size_t(p)] = vec3(1, 0, 0);
        m.mask[size_t(p)] = 1.0f;
    }
    m.computeNormals();
    const Mesh after = m;
    s.pushSparse(std::move(st));

    // Mark every normal stale: undo must refresh the restored points and
    // their neighbours, and leave the rest alone.
    const vec3 stale(7, 7, 7);
    for (vec3& n : m.normals)
        n = stale;
    // Clears the flags so that what is checked after the undo was set by the undo itself.
    t.pointsMoved = t.attrsChanged = t.refreshAll = 0;
    int cc = t.changeCount;

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Draw");
    EXPECT_EQ(m.positions, before.positions);
    EXPECT_EQ(m.colors, before.colors);
    EXPECT_EQ(m.mask, before.mask);
    // The two points, their edge neighbours and the far corners of the
    // quads split through them (30 and 51 shade from 40 and 41).
    std::vector<int> ring = {40, 41, 31, 32, 49, 50, 39, 42, 30, 51};
    for (int p : ring)
    {
        EXPECT_NE(m.normals[size_t(p)], stale) << p;
        EXPECT_NEAR(m.normals[size_t(p)].z, 1.0f, 1e-5f) << p;
    }
    // Point 33 is the close case: it shares a quad with 41 but lies across the split from 32 to
    // 42, so no triangle joins the two and its normal must stay stale.
    for (int far : {0, 29, 33, 52, 80})
        EXPECT_EQ(m.normals[size_t(far)], stale) << far;
    EXPECT_EQ(t.pointsMoved, 1);
    EXPECT_EQ(t.attrsChanged, 1);
    // The counts did not change, so moved points and changed attributes are reported without
    // asking for a full refresh.
    EXPECT_EQ(t.refreshAll, 0);
    EXPECT_GT(t.changeCount, cc);

    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.status, "Redo: Draw");
    EXPECT_EQ(m.positions, after.positions);
    EXPECT_EQ(m.colors, after.colors);
    EXPECT_EQ(m.mask, after.mask);
    EXPECT_EQ(s.undoStack.size(), 1u);
    EXPECT_TRUE(s.redoStack.empty());
}

TEST(UndoRedo, SparseStepWithEmptyColoursAndMask)
{
    Scene s;
    gridScene(s, 2);
    Mesh& m = s.tools[0]->mesh();
    const std::vector<vec3> colors = m.colors;
    const std::vector<float> mask = m.mask;
    const vec3 old = m.positions[4];

    auto st = std::make_unique<UndoStep>();
    st->label = "Move";
    st->points = {4, 99};  // 99 lies beyond the point count and is skipped
    st->positions = {old, vec3(1, 1, 1)};
    m.positions[4] = vec3(0, 0, 3);
    s.pushSparse(std::move(st));

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(m.positions[4], old);
    EXPECT_EQ(m.colors, colors);
    EXPECT_EQ(m.mask, mask);
    // Empty arrays mean that colours and mask were not part of the edit. They stay empty after the
    // exchange, so redo leaves both alone as well.
    EXPECT_TRUE(s.redoStack.back()->colors.empty());
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(m.positions[4], vec3(0, 0, 3));
}

TEST(UndoRedo, NoiseStepExchangesTheLayer)
{
    Scene s;
    gridScene(s, 2);
    SubTool& t = *s.tools[0];
    UndoPtr st = s.sparseAll("Surface Noise");
    st->isNoise = 1;
    // The layer is copied before it is switched on below, so the step holds the state without
    // noise.
    st->noise = t.noise;
    t.noise.on = true;
    t.noise.level = 0;
    t.noise.offsets.assign(9, vec3(0, 0, 0.1f));
    for (vec3& p : t.mesh().positions)
        p.z += 0.1f;
    s.pushSparse(std::move(st));

    s.undo();
    EXPECT_FALSE(t.noise.on);
    EXPECT_TRUE(t.noise.offsets.empty());
    // Exact equality works because the old positions are put back; subtracting the offsets again
    // could leave rounding errors.
    EXPECT_EQ(t.mesh().positions[0].z, 0.0f);
    s.redo();
    EXPECT_TRUE(t.noise.on);
    EXPECT_EQ(t.noise.offsets.size(), 9u);
    EXPECT_EQ(t.mesh().positions[0].z, 0.1f);
}

TEST(UndoRedo, WholeSubtoolKeepsIdentity)
{
    Scene s;
    gridScene(s, 3);
    s.add(ready(testmesh::cube(), "Other"));
    s.active = 0;
    // The raw pointer is kept to show that undo exchanges the contents within the same object.
    // Pointers to the subtool held elsewhere stay valid across such a step.
    SubTool* p = s.tools[0].get();
    const std::vector<vec3> before = p->mesh().positions;

    s.snapshotTool("Transform");
    for (vec3& v : p->mesh().positions)
        v.x += 1;
    p->name = "Moved";
    p->morphTarget.assign(3, vec3());
    const std::vector<vec3> after = p->mesh().positions;
    // Another subtool is made active so that the undo has to switch back to the one it changes.
    s.active = 1;
    int cc = p->changeCount;

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Transform");
    EXPECT_EQ(s.tools[0].get(), p);
    EXPECT_EQ(p->name, "Grid");
    EXPECT_EQ(p->mesh().positions, before);
    EXPECT_TRUE(p->morphTarget.empty());
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(p->refreshAll, 1);
    EXPECT_EQ(p->changeCount, cc + 1);  // the copy's counter, carried along, plus one

    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.status, "Redo: Transform");
    EXPECT_EQ(s.tools[0].get(), p);
    EXPECT_EQ(p->name, "Moved");
    EXPECT_EQ(p->mesh().positions, after);
}

TEST(UndoRedo, SubtoolListMarksEverySubtool)
{
    Scene s;
    gridScene(s, 2);
    s.add(ready(testmesh::cube(), "Two"));
    for (auto& t : s.tools)
        t->refreshAll = 0;
    s.snapshotList("Reorder");
    // Moves \"Two\", the active subtool, in front of \"Grid\". The move pushes a step of its own,
    // which is taken off next so that undo reaches the explicit snapshot.
    s.moveTool(-1);
    s.undoStack.pop_back();  // keep only the explicit step
    std::vector<int> counts;
    for (auto& t : s.tools)
        counts.push_back(t->changeCount);

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.tools[0]->name, "Grid");
    EXPECT_EQ(s.active, 1);
    for (auto& t : s.tools)
        EXPECT_EQ(t->refreshAll, 1);
    // The restored copies carry the counters they had, plus one.
    EXPECT_GT(s.tools[0]->changeCount, 1);
}

TEST(UndoRedo, ListUndoEndsStatesOfSwappedOutSubtools)
{
    Scene s;
    gridScene(s, 2);
    s.add(ready(testmesh::cube(), "Two"));
    // The gizmo points at the subtool that the undo is about to take out. Unless it is cleared, it
    // would refer to an object that is no longer in the list.
    s.gizmoTool = s.tools[1].get();
    s.gizmoActive = 1;
    ASSERT_TRUE(s.undo());  // "Append": the listed objects go to the step
    EXPECT_EQ(s.tools.size(), 1u);
    EXPECT_EQ(s.gizmoTool, nullptr);
    EXPECT_EQ(s.gizmoActive, 0);
}

// Append's step holds no copy of the list: undo takes the new subtool out
// and redo puts the same object back, the others untouched.
TEST(UndoRedo, AppendStepHoldsOnlyTheNewSubtool)
{
    Scene s;
    gridScene(s, 2);
    s.add(ready(testmesh::cube(), "Two"));
    s.active = 0;
    SubTool* first = s.tools[0].get();
    SubTool* second = s.tools[1].get();
    // The new subtool goes in right after the active one: with index 0 active it lands at 1 and
    // pushes \"Two\" to 2.
    s.add(ready(testmesh::grid(1), "Mid"));
    ASSERT_EQ(s.tools.size(), 3u);
    SubTool* mid = s.tools[1].get();
    const UndoStep& step = *s.undoStack.back();
    EXPECT_EQ(step.isList, 1);
    // While the subtool is in the scene the step owns nothing and costs no bytes. Undo moves the
    // object into the step, and redo hands it back and empties the list again.
    EXPECT_TRUE(step.toolList.empty());
    EXPECT_EQ(step.bytes(), 0u);

    ASSERT_TRUE(s.undo());
    ASSERT_EQ(s.tools.size(), 2u);
    EXPECT_EQ(s.tools[0].get(), first);
    EXPECT_EQ(s.tools[1].get(), second);
    EXPECT_EQ(s.active, 0);
    ASSERT_EQ(s.redoStack.back()->toolList.size(), 1u);
    EXPECT_EQ(s.redoStack.back()->toolList[0].get(), mid);

    ASSERT_TRUE(s.redo());
    ASSERT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.tools[0].get(), first);
    EXPECT_EQ(s.tools[1].get(), mid);
    EXPECT_EQ(s.tools[2].get(), second);
    EXPECT_EQ(s.tools[1]->name, "Mid");
    EXPECT_EQ(s.active, 1);
    EXPECT_TRUE(s.undoStack.back()->toolList.empty());

    // Under a later whole-list step (copies come back) and after a move to
    // the end, undo still takes out just the added subtool.
    s.moveTool(1);
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.undo());
    ASSERT_EQ(s.tools.size(), 2u);
    // Names are compared from here on, since undoing the move replaced the objects with copies and
    // the earlier pointers no longer identify them.
    EXPECT_EQ(s.tools[0]->name, "Grid");
    EXPECT_EQ(s.tools[1]->name, "Two");
    s.active = 0;
    // Index 0 is active, yet the subtool goes to index 2, the end. Redo must return it there and
    // not to the place after the active one.
    EXPECT_EQ(s.addAtEnd(ready(testmesh::grid(1), "End")), 2);
    ASSERT_TRUE(s.undo());
    ASSERT_EQ(s.tools.size(), 2u);
    EXPECT_EQ(s.tools[1]->name, "Two");
    ASSERT_TRUE(s.redo());
    ASSERT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.tools[2]->name, "End");
    EXPECT_EQ(s.active, 2);
}

TEST(UndoRedo, FaceWords)
{
    Scene s;
    gridScene(s, 2);
    SubTool& t = *s.tools[0];
    // Both markers are given values other than -1 so that the reset by undo can be seen. Changed
    // face words make the meshes built from them stale.
    t.live.builtSmooth = 2;
    t.micro.builtKind = 1;
    UndoPtr st = s.faceStep("Hide");
    EXPECT_EQ(st->isFaces, 1);
    const std::vector<int> before = t.mesh().groups;
    // The hidden flag is a bit inside the group word, so one exchange of the words restores both
    // visibility and group.
    t.mesh().groups[1] |= kHiddenBit;
    t.mesh().groups[2] = 5;
    const std::vector<int> after = t.mesh().groups;
    s.pushSparse(std::move(st));

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Hide");
    EXPECT_EQ(t.mesh().groups, before);
    EXPECT_EQ(t.live.builtSmooth, -1);
    EXPECT_EQ(t.micro.builtKind, -1);
    ASSERT_EQ(t.faceVersions.size(), 1u);
    EXPECT_EQ(t.faceVersions[0], t.faceSerial);
    uint32_t serial = t.faceSerial;

    ASSERT_TRUE(s.redo());
    EXPECT_EQ(t.mesh().groups, after);
    EXPECT_EQ(t.faceSerial, serial + 1);

    // A count mismatch exchanges nothing but still stamps the level.
    t.mesh().groups.push_back(0);
    // The mesh now has 5 faces against the 4 words in the step. Undo still succeeds and uses up
    // the step, but the words keep their size of 5.
    t.mesh().faces.push_back({0, 1, 2, -1});
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(t.mesh().groups.size(), 5u);
    EXPECT_EQ(t.faceSerial, serial + 2);
}

TEST(UndoRedo, DynamicTopology)
{
    Scene s;
    gridScene(s, 10);  // 121 points, 100 faces
    SubTool& t = *s.tools[0];
    Mesh& m = t.mesh();
    const Mesh before = m;

    UndoPtr st = s.liveStep("Draw");
    FakeLog log;
    // Rewrite faces 3 and 7 in place, add 100 points and 300 faces, move point 5.
    for (int f : {3, 7})
    {
        // The log takes the corners and group before the face is rewritten; this is the only place
        // the old quad survives. Corner -1 marks the new face as a triangle.
        log.replaced.push_back(f);
        log.replacedCorners.push_back(m.faces[size_t(f)]);
        log.replacedGroups.push_back(m.groups[size_t(f)]);
        m.faces[size_t(f)] = {m.faces[size_t(f)][0], m.faces[size_t(f)][1], m.faces[size_t(f)][2], -1};
        m.groups[size_t(f)] = 9;
    }
    for (int i = 0; i < 100; ++i)
    {
        m.positions.push_back(vec3(float(i), 20, 0));
        m.colors.push_back(vec3(0, 1, 0));
        m.mask.push_back(0.5f);
    }
    for (int i = 0; i < 300; ++i)
    {
        // The first new point is 121 and i % 98 is at most 97, so the corners run up to 121 + 97 +
        // 2 = 220, the last of the 221 points.
        int a = 121 + (i % 98);
        m.faces.push_back({a, a + 1, a + 2, -1});
        m.groups.push_back(2);
    }
    st->points = {5};
    // Point 5 existed before the stroke, so its old state goes into the sparse arrays, saved
    // before it is lifted below. The added points need none, as undo cuts them off.
    st->positions = {m.positions[5]};
    st->colors = {m.colors[5]};
    st->mask = {m.mask[5]};
    m.positions[5].z = 1;
    m.topologyChanged();
    const Mesh refined = m;
    s.pushLive(std::move(st), log);
    ASSERT_EQ(s.undoStack.size(), 1u);

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Draw");
    EXPECT_EQ(m.positions, before.positions);
    EXPECT_EQ(m.colors, before.colors);
    EXPECT_EQ(m.mask, before.mask);
    EXPECT_EQ(m.faces, before.faces);
    EXPECT_EQ(m.groups, before.groups);
    EXPECT_EQ(m.normals.size(), 121u);
    const UndoStep& parked = *s.redoStack.back();
    // The counts change sides with the data: after undo the step holds the refined sizes, 121 +
    // 100 points and 100 + 300 faces, and the cut-off tail is parked in it for redo.
    EXPECT_EQ(parked.pointCount, 221u);
    EXPECT_EQ(parked.faceCount, 400u);
    EXPECT_EQ(parked.addedPositions.size(), 100u);
    EXPECT_EQ(parked.addedFaces.size(), 300u);
    EXPECT_EQ(parked.addedWords.size(), 300u);
    EXPECT_EQ(t.refreshAll, 1);

    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.status, "Redo: Draw");
    EXPECT_EQ(m.positions, refined.positions);
    EXPECT_EQ(m.colors, refined.colors);
    EXPECT_EQ(m.mask, refined.mask);
    EXPECT_EQ(m.faces, refined.faces);
    EXPECT_EQ(m.groups, refined.groups);
    const UndoStep& back = *s.undoStack.back();
    // Redo moves the tail back into the mesh, so the step is left with the old counts and no
    // parked copy.
    EXPECT_TRUE(back.addedPositions.empty());
    EXPECT_TRUE(back.addedFaces.empty());
    EXPECT_EQ(back.pointCount, 121u);
    EXPECT_EQ(back.faceCount, 100u);
}

TEST(UndoRedo, DynamicTopologyKeepsBakedLight)
{
    Scene s;
    gridScene(s, 2);
    Mesh& m = s.tools[0]->mesh();
    // Light is an extra array with one value per point. It must be cut and regrown with the
    // points, and the value 0.75 of the added point has to survive while it is parked.
    m.light.assign(9, 0.25f);
    UndoPtr st = s.liveStep("Stamp");
    m.positions.push_back(vec3(5, 5, 0));
    m.colors.push_back(vec3(1, 1, 1));
    m.mask.push_back(0);
    m.light.push_back(0.75f);
    s.pushLive(std::move(st), FakeLog{});
    s.undo();
    EXPECT_EQ(m.light.size(), 9u);
    s.redo();
    ASSERT_EQ(m.light.size(), 10u);
    EXPECT_EQ(m.light[9], 0.75f);
}

TEST(UndoRedo, MovedLevels)
{
    struct Case
    {
        const char* label;
        // 1 when the levels that come and go lie below those that stay, 0 when they lie on top.
        uint8_t below;
        int32_t current;  // current level after the edit
        int32_t other;    // current level before it
    };
    // "Divide" added level 2 on top and made it current; "Delete Lower"
    // removed levels 0 and 1 below the old current level 2.
    const Case cases[] = {{"Divide", 0, 2, 1}, {"Delete Lower", 1, 0, 2}};
    for (const Case& c : cases)
    {
        Scene s;
        gridScene(s, 1);
        SubTool& t = *s.tools[0];
        // The three levels have 4, 9 and 25 points, so a level can be recognised by its point
        // count after the indices shift.
        t.levels.push_back(ready(testmesh::grid(2)));
        t.levels.push_back(ready(testmesh::grid(4)));
        t.fixLevelLists();
        t.levelSmooth = {1, 0, 1};
        // Gives level 1 sync data of its own, 9 entries for its 9 points, to show that the lists
        // kept per level travel with their level.
        t.levelSync[1].positions.assign(9, vec3(1, 1, 1));

        auto st = std::make_unique<UndoStep>();
        st->label = c.label;
        st->isLevels = 1;
        st->levelsBelow = c.below;
        st->otherLevel = c.other;
        if (c.below)
        {
            // The edit took levels 0 and 1 out; they sit in the step.
            st->firstLevel = 2;
            for (int k = 0; k < 2; ++k)
            {
                // The mesh is moved, which leaves an empty entry behind until the erase below.
                // Detail and flag must be taken here too, while k still names the same level in
                // all three lists.
                st->levelMeshes.push_back(std::move(t.levels[size_t(k)]));
                st->levelDetail.push_back(t.levelSync[size_t(k)]);
                st->levelFlags.push_back(t.levelSmooth[size_t(k)]);
            }
            t.levels.erase(t.levels.begin(), t.levels.begin() + 2);
            t.fixLevelLists();
            // The level left over was level 2, so it now sits at index 0 with its own flag, 1, and
            // without sync data.
            t.levelSync[0] = SubTool::LevelSync();
            t.levelSmooth = {1};
        }
        else
        {
            st->firstLevel = 2;  // level 2 is the new one, still in the subtool
        }
        // Set before the push, as after a real edit. Undo exchanges it with the level in the step:
        // for \"Delete Lower\" 0 becomes 2, and redo brings back 0.
        t.level = c.current;
        s.pushSparse(std::move(st));

        ASSERT_TRUE(s.undo()) << c.label;
        EXPECT_EQ(s.status, std::string("Undo: ") + c.label);
        if (c.below)
        {
            ASSERT_EQ(t.levels.size(), 3u);
            EXPECT_EQ(t.level, 2);
            EXPECT_EQ(t.levels[0].vertexCount(), 4u);
            EXPECT_EQ(t.levelSmooth, (std::vector<uint8_t>{1, 0, 1}));
            EXPECT_EQ(t.levelSync[1].positions.size(), 9u);
        }
        else
        {
            ASSERT_EQ(t.levels.size(), 2u);
            EXPECT_EQ(t.level, 1);
            // Undoing \"Divide\" moves level 2 into the step, the opposite direction to \"Delete
            // Lower\", where undo empties the step into the subtool.
            EXPECT_EQ(s.redoStack.back()->levelMeshes.size(), 1u);
        }
        EXPECT_EQ(t.levelSync.size(), t.levels.size());
        EXPECT_EQ(t.refreshAll, 1);

        ASSERT_TRUE(s.redo()) << c.label;
        if (c.below)
        {
            ASSERT_EQ(t.levels.size(), 1u);
            EXPECT_EQ(t.level, 0);
            EXPECT_EQ(t.levels[0].vertexCount(), 25u);
        }
        else
        {
            ASSERT_EQ(t.levels.size(), 3u);
            EXPECT_EQ(t.level, 2);
            EXPECT_TRUE(s.undoStack.back()->levelMeshes.empty());
        }
    }
}

TEST(UndoRedo, StepsThatNoLongerFitChangeNothingButMove)
{
    Scene s;
    gridScene(s, 2);
    const std::vector<vec3> pos = s.tools[0]->mesh().positions;
    auto st = emptyStep("Old");
    // There is only subtool 0, so this step has no target, although its point index would be valid
    // there.
    st->tool = 4;
    st->points = {0};
    st->positions = {vec3(9, 9, 9)};
    s.pushSparse(std::move(st));
    auto lv = emptyStep("Levels");
    lv->isLevels = 1;
    lv->firstLevel = 1;  // the subtool has only one level
    s.pushSparse(std::move(lv));
    s.modified = 0;

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Levels");
    EXPECT_EQ(s.tools[0]->levels.size(), 1u);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Old");
    EXPECT_EQ(s.tools[0]->mesh().positions, pos);
    EXPECT_EQ(s.redoStack.size(), 2u);
    // The steps still move from one stack to the other and count as a modification, even though
    // neither touched the mesh.
    EXPECT_EQ(s.modified, 1);
}

TEST(UndoRedo, RigFollowsOrUnbinds)
{
    static int calls = 0;
    // The hook is static and shared by all scenes, so it is cleared at the end of the test. The
    // counter is static too, because a lambda without captures can reach nothing else in the
    // function.
    Scene::rigApplyHook = [](Scene&) { ++calls; };
    Scene s;
    gridScene(s, 2);
    s.add(ready(testmesh::cube(), "Figure"));
    SubTool* fig = s.tools[1].get();
    fig->ballFigure.isFigure = true;
    fig->ballFigure.balls.resize(2);
    s.rigFigure = fig;
    s.rigMesh = s.tools[0].get();
    s.rigBound = 1;
    // The rig keeps its own copy of the balls from the moment of binding. Later links are compared
    // with this copy.
    s.rigBalls = fig->ballFigure.balls;
    s.rigRest = s.tools[0]->mesh().positions;

    s.active = 0;
    s.snapshotTool("Smooth");
    ASSERT_TRUE(s.undo());
    // The undo restored the bound mesh while the links were unchanged, so the rig is applied
    // again, once, and stays bound.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.rigBound, 1);

    fig->ballFigure.balls[1].parent = 0;  // the links changed
    ASSERT_TRUE(s.redo());
    // The rig no longer matches the figure, so it is released without another call of the hook,
    // and the notice takes the place of the usual redo status.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.rigBound, 0);
    EXPECT_EQ(s.status, "The mesh is unbound: the figure's links changed");
    EXPECT_EQ(s.rigFigure, nullptr);
    Scene::rigApplyHook = nullptr;
}

TEST(UndoRedo, LastStrokeComparesSerials)
{
    Scene s;
    for (int i = 0; i < 60; ++i)
        s.pushSparse(emptyStep("Step"));
    // The stack is already full here. The next push drops one step and adds one, so the size stays
    // 60 and only the serial shows that the last stroke is no longer on top.
    s.lastStrokeUndo = s.topSerial();
    size_t size = s.undoStack.size();
    s.pushSparse(emptyStep("Other"));
    EXPECT_EQ(s.undoStack.size(), size);  // a size check would be fooled
    EXPECT_NE(s.topSerial(), s.lastStrokeUndo);
}

}  // namespace
