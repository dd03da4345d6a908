/*
 * Runs live strokes, which split faces under the brush as they sculpt, over small flat grids and
 * checks the mesh, the stroke's own records and the undo stack. A test normally builds a grid
 * scene, takes settings from liveBrush, lets drag open the stroke and move it, then closes it and
 * compares. Closing, by end(), by a new beginAt or by destruction, is what puts the step on the
 * undo stack, so checks of the stroke's inner state come before it and checks of the stack after
 * it. Results are mostly compared exactly, because undo, thread count and reserved room must not
 * change a single value.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <string>

#include "sculpt/stroke.h"
#include "tests/ops/mesh_checks.h"
#include "tests/sculpt/stroke_fixtures.h"

using strokefix::brushOf;
using strokefix::flatGrid;

namespace {

// A coarse grid (spacing 0.5) that a brush of radius 1 refines everywhere.
struct Coarse
{
    Scene scene;
    // With the defaults this is 9 x 9 = 81 points. Tests that pass n = 60 get 61 x 61 points at a
    // spacing of about 0.067.
    explicit Coarse(int n = 8, float half = 2) { scene.reset(flatGrid(n, half)); }
    Mesh& mesh() { return scene.tools[0]->mesh(); }
};

BrushSettings liveBrush(int kind = kBrushStandard)
{
    BrushSettings b = brushOf(kind, 1, 0.5f);
    b.liveMorv = 1;
    return b;
}

// A short stroke across the grid.
void drag(Stroke& s, Scene& scene, const BrushSettings& b)
{
    // ASSERT_TRUE needs a void function, and a failure here leaves only drag; the calling test
    // carries on.
    ASSERT_TRUE(s.beginAt(scene, b, vec3(-0.5f, 0, 0), 1));
    // x runs from -0.3 to 0.7 while y alternates between 0.05 and 0, so a brush of radius 1 stays
    // inside the grid. The stroke is left open for the caller to inspect and close.
    for (int i = 1; i <= 6; ++i)
        s.moveTo(vec3(-0.5f + 0.2f * float(i), 0.05f * float(i % 2), 0), 1);
}

}  // namespace

TEST(StrokeLive, WhenAStrokeRefines)
{
    struct Case
    {
        const char* name;
        int kind;
        bool on;
        bool twoLevels;
        bool live;
        const char* label;
    };
    // Refinement needs the switch on, a single level and a suitable kind. Each "false" row breaks
    // just one of these, and its step must keep the plain label.
    const Case cases[] = {
        {"Standard, on", kBrushStandard, true, false, true, "LiveMorv Standard"},
        {"Inflate, on", kBrushInflate, true, false, true, "LiveMorv Inflate"},
        {"off", kBrushStandard, false, false, false, "Standard"},
        {"two levels", kBrushStandard, true, true, false, "Standard"},
        {"Move", kBrushMove, true, false, false, "Move"},
        {"Mask", kBrushMask, true, false, false, "Mask"},
        {"Paint", kBrushPaint, true, false, false, "Paint"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Coarse f;
        if (c.twoLevels)
            f.scene.tools[0]->levels.push_back(f.mesh());
        const size_t V = f.mesh().vertexCount();
        BrushSettings b = liveBrush(c.kind);
        b.liveMorv = c.on;
        Stroke s;
        drag(s, f.scene, b);
        // Read while the stroke is still open, before end() closes it.
        EXPECT_EQ(bool(s.live), c.live);
        s.end();
        // Comparing two bools tests both directions: a live stroke must add points and any other
        // must add none.
        EXPECT_EQ(f.mesh().vertexCount() > V, c.live);
        // One step in every case, so a single undo takes back the refinement together with the
        // dabs.
        ASSERT_EQ(f.scene.undoStack.size(), 1u);
        EXPECT_EQ(f.scene.undoStack[0]->label, c.label);
        EXPECT_EQ(bool(f.scene.undoStack[0]->isLive), c.live);
        EXPECT_EQ(f.scene.lastStrokeUndo, f.scene.topSerial());
    }
}

TEST(StrokeLive, EdgeLengthAndBudget)
{
    Coarse f(9, 2);  // 100 points
    Stroke s;
    BrushSettings b = liveBrush();
    ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    // This value and the 400000 below both fit 30000 plus two per starting point under a ceiling
    // of 400000: 30000 + 200 = 30200, while 30000 + 371522 would pass the ceiling.
    EXPECT_EQ(s.liveBudget, 30200);
    struct Detail
    {
        float detail, factor;
    };
    // The factor falls linearly from 0.45 at detail 0 to 0.06 at detail 1, and detail outside that
    // range is clamped. Detail 0.5 gives (0.45 + 0.06) / 2 = 0.255, so radius 2 gives an edge of
    // 0.51.
    for (Detail d : {Detail{0, 0.45f}, Detail{1, 0.06f}, Detail{2, 0.06f}, Detail{-1, 0.45f}, Detail{0.5f, 0.255f}})
    {
        s.brush.liveDetail = d.detail;
        EXPECT_NEAR(s.liveEdge(2), 2 * d.factor, 1e-6f) << d.detail;
    }
    // Detail 1, adaptive: one call may add 13 (1.35 / 0.06)^2 + 64 points.
    EXPECT_EQ(s.liveRoom(1.35f, 0.06f), uint64_t(13 * (1.35 / 0.06) * (1.35 / 0.06) + 64));
    s.end();

    Coarse big(430, 2);  // 185,761 points
    Stroke t;
    ASSERT_TRUE(t.beginAt(big.scene, b, vec3(0, 0, 0), 1));
    EXPECT_EQ(t.liveBudget, 400000);
    t.end();

    // A used-up budget refines no more; the dabs go on.
    Coarse u;
    Stroke w;
    ASSERT_TRUE(w.beginAt(u.scene, b, vec3(-0.5f, 0, 0), 1));
    w.liveAdded = w.liveBudget;
    // Taken after beginAt, whose first dab may already have refined and moved points, so the
    // checks below see the effect of moveTo alone.
    const size_t V = u.mesh().vertexCount();
    const std::vector<vec3> before = u.mesh().positions;
    w.moveTo(vec3(0.5f, 0, 0), 1);
    EXPECT_EQ(u.mesh().vertexCount(), V);
    EXPECT_NE(u.mesh().positions, before);
    w.end();

    // Without adaptive size the edge follows the mesh: a small brush on this
    // grid (diagonal 5.66) refines toward 0.05 x 5.66 x 0.177 = 0.05, not
    // toward 0.177 x its radius of 0.1.
    size_t added[2];
    for (int adaptive = 0; adaptive < 2; ++adaptive)
    {
        Coarse a;
        BrushSettings small = liveBrush();
        small.livemorvadaptivesize = uint8_t(adaptive);
        small.radius = 0.1f;
        Stroke x;
        ASSERT_TRUE(x.beginAt(a.scene, small, vec3(0.1f, 0.1f, 0), 1));
        // 81 is the point count of the default grid before the stroke.
        added[adaptive] = a.mesh().vertexCount() - 81;
        x.end();
    }
    // Without this check, the next one would pass on any growth at all if the fixed size added
    // nothing.
    EXPECT_GT(added[0], 0u);
    // The adaptive edge is 0.177 x 0.1 = 0.0177 against 0.05. Points per area grow with the square
    // of the ratio, about 2.8 squared = 8, so a factor of 4 leaves slack.
    EXPECT_GT(added[1], 4 * added[0]);
}

TEST(StrokeLive, NewPointsGetSlotsFromTheirParents)
{
    Coarse f;
    Stroke s;
    ASSERT_TRUE(s.beginAt(f.scene, liveBrush(), vec3(-1, 0, 0), 1));
    Mesh& m = f.mesh();
    // beginAt has already refined once, so both counts mark where the second refinement starts.
    // Parent pairs are logged in the order points are added: pair parents0 + i belongs to vertex
    // V0 + i.
    const size_t V0 = m.vertexCount(), parents0 = s.liveLog.parents.size();
    const std::vector<int32_t> slots = s.slotOf;
    const std::vector<vec3> starts = s.step->positions;
    const std::vector<vec3> now = m.positions;
    // Finer than the first dab's refinement, so sides of recorded points
    // split as well as untouched ones.
    s.brush.liveDetail = 0.9f;
    // Called directly instead of through moveTo, so that no dab moves points between the copies
    // above and the checks below.
    s.liveRefineStep(vec3(0.2f, 0, 0), 1, false);
    ASSERT_GT(m.vertexCount(), V0);
    ASSERT_EQ(s.slotOf.size(), m.vertexCount());
    int slotted = 0, bare = 0;
    for (size_t k = parents0; k < s.liveLog.parents.size(); ++k)
    {
        const int v = int(V0 + (k - parents0));
        const int a = s.liveLog.parents[k].first, b = s.liveLog.parents[k].second;
        // A parent that existed before this refinement is looked up in the saved slots; one added
        // during it has an entry only in the current table.
        auto slotAt = [&](int p) { return size_t(p) < slots.size() ? slots[size_t(p)] : s.slotOf[size_t(p)]; };
        const int sa = slotAt(a), sb = slotAt(b);
        // A new point stays unrecorded only if neither parent has a slot. One recorded parent is
        // enough to give it one.
        if (sa < 0 && sb < 0)
        {
            EXPECT_EQ(s.slotOf[size_t(v)], -1) << v;
            ++bare;
            continue;
        }
        ++slotted;
        const int sv = s.slotOf[size_t(v)];
        ASSERT_GE(sv, 0) << v;
        EXPECT_EQ(s.step->points[size_t(sv)], v);
        // A recorded parent started where its slot says. An unrecorded one has not been moved by
        // the stroke, so its present position is also its start.
        auto startOf = [&](int p, int sl) {
            if (sl >= 0)
                return s.step->positions[size_t(sl)];
            return size_t(p) < now.size() ? now[size_t(p)] : m.positions[size_t(p)];
        };
        // The start is the midpoint of the parents' starts, not of their sculpted positions. If
        // one parent started at x = 0 and was since lifted, and the other rests at x = 1, the new
        // start is x = 0.5 with no lift.
        EXPECT_NEAR(length(s.step->positions[size_t(sv)] - (startOf(a, sa) + startOf(b, sb)) * 0.5f), 0, 1e-6f);
        EXPECT_EQ(s.step->colors[size_t(sv)], m.colors[size_t(v)]);
        EXPECT_EQ(s.step->mask[size_t(sv)], m.mask[size_t(v)]);
        EXPECT_NEAR(length(s.slotNormals[size_t(sv)]), 1, 1e-5f);
    }
    // Both kinds must occur, or the loop would have left one branch untested.
    EXPECT_GT(slotted, 0);
    EXPECT_GT(bare, 0);
    EXPECT_EQ(s.step->points.size(), s.slotNormals.size());
    EXPECT_TRUE(s.liveLog.touched.empty());  // handed to the renderer
    s.end();
}

TEST(StrokeLive, UndoAndRedoAreExact)
{
    Coarse f;
    Mesh& m = f.mesh();
    // Colors and mask vary from point to point, so a value restored to the wrong point shows up.
    for (size_t v = 0; v < m.vertexCount(); ++v)
    {
        m.colors[v] = vec3(float(v % 3) / 2, 0.5f, float(v % 5) / 4);
        m.mask[v] = v % 7 == 0 ? 0.5f : 0;
    }
    m.groups.assign(m.faceCount(), 4);
    SubTool& t = *f.scene.tools[0];
    t.morphTarget = m.positions;
    t.morphLevel = 0;
    // Copies, since m refers to the mesh that the stroke, undo and redo change in place.
    const Mesh before = m;
    const std::vector<vec3> target = t.morphTarget;
    Stroke s;
    drag(s, f.scene, liveBrush());
    // Checked before end(): the morph target has to grow along with the mesh during the stroke.
    EXPECT_EQ(t.morphTarget.size(), m.vertexCount());  // Morph keeps working
    s.end();
    ASSERT_GT(m.vertexCount(), before.vertexCount());
    ASSERT_EQ(f.scene.undoStack.size(), 1u);
    const Mesh after = m;
    const std::vector<vec3> afterTarget = t.morphTarget;
    EXPECT_EQ(t.morphTarget.size(), m.vertexCount());

    // The comparisons have no tolerance, so undo must restore the old values and the old order of
    // points and faces exactly.
    ASSERT_TRUE(f.scene.undo());
    EXPECT_EQ(m.vertexCount(), before.vertexCount());
    EXPECT_EQ(m.faces, before.faces);
    EXPECT_EQ(m.groups, before.groups);
    EXPECT_EQ(m.positions, before.positions);
    EXPECT_EQ(m.colors, before.colors);
    EXPECT_EQ(m.mask, before.mask);
    EXPECT_EQ(t.morphTarget, target);

    ASSERT_TRUE(f.scene.redo());
    EXPECT_EQ(m.faces, after.faces);
    EXPECT_EQ(m.groups, after.groups);
    EXPECT_EQ(m.positions, after.positions);
    EXPECT_EQ(m.colors, after.colors);
    EXPECT_EQ(m.mask, after.mask);
    EXPECT_EQ(t.morphTarget, afterTarget);
}

TEST(StrokeLive, RestartAndDestructionPushTheStep)
{
    Coarse f;
    const size_t V = f.mesh().vertexCount();
    {
        Stroke s;
        ASSERT_TRUE(s.beginAt(f.scene, liveBrush(), vec3(-1, 0, 0), 1));
        // Beginning again on an open stroke first closes it and pushes its step. The second stroke
        // is closed by its destructor at the end of the block.
        ASSERT_TRUE(s.beginAt(f.scene, liveBrush(kBrushInflate), vec3(1, 0, 0), 1));
        ASSERT_EQ(f.scene.undoStack.size(), 1u);
    }
    ASSERT_EQ(f.scene.undoStack.size(), 2u);
    EXPECT_EQ(f.scene.undoStack[1]->label, "LiveMorv Inflate");
    ASSERT_TRUE(f.scene.undo());
    ASSERT_TRUE(f.scene.undo());
    EXPECT_EQ(f.mesh().vertexCount(), V);
    EXPECT_EQ(f.mesh().faces, flatGrid(8, 2).faces);
}

TEST(StrokeLive, CombinedTidiesAsASecondStep)
{
    BrushSettings plain = liveBrush();
    plain.livemorvundivideratio = 1;
    BrushSettings combined = plain;
    combined.livemorvcombined = 1;

    // The same stroke without the tidy step, as the state that undoing the tidy must return to.
    Coarse ref;
    {
        Stroke s;
        drag(s, ref.scene, plain);
    }
    Coarse f;
    {
        Stroke s;
        drag(s, f.scene, combined);
    }
    ASSERT_EQ(f.scene.undoStack.size(), 2u);
    EXPECT_EQ(f.scene.undoStack[0]->label, "LiveMorv Standard");
    EXPECT_EQ(f.scene.undoStack[1]->label, "LiveMorv Tidy");
    // The last stroke still refers to the sculpting step, although the tidy step lies on top of
    // it.
    EXPECT_EQ(f.scene.lastStrokeUndo, f.scene.undoStack[0]->serial);
    EXPECT_LT(f.mesh().vertexCount(), ref.mesh().vertexCount());
    EXPECT_LE(meshcheck::maxSideUse(f.mesh()), 2);
    ASSERT_TRUE(f.scene.undo());  // the tidy alone
    EXPECT_EQ(f.mesh().positions, ref.mesh().positions);
    EXPECT_EQ(f.mesh().faces, ref.mesh().faces);
}

TEST(StrokeLive, ThreadCountDoesNotChangeTheResult)
{
    Mesh result[2];
    const int threads[2] = {1, 8};
    // The thread count outlives the test, so it is put back below. An ASSERT placed directly in
    // the loop could return before that.
    const int saved = omp_get_max_threads();
    for (int k = 0; k < 2; ++k)
    {
        omp_set_num_threads(threads[k]);
        Coarse f(60, 2);
        BrushSettings b = liveBrush();
        b.radius = 0.4f;
        // The edge becomes 0.06 x 0.4 = 0.024, well under the grid spacing of 0.067, so this
        // denser grid is still refined.
        b.liveDetail = 1;
        Stroke s;
        drag(s, f.scene, b);
        s.end();
        result[k] = f.mesh();
    }
    omp_set_num_threads(saved);
    EXPECT_GT(result[0].vertexCount(), size_t(61 * 61));
    EXPECT_EQ(result[0].faces, result[1].faces);
    EXPECT_EQ(result[0].positions, result[1].positions);
    EXPECT_EQ(result[0].normals, result[1].normals);
}

TEST(StrokeLive, RoomAheadOfTheStroke)
{
    // Room goes to a refining brush only, once; the stroke then neither moves
    // the arrays nor gives another result.
    struct Case
    {
        const char* name;
        int kind;
        bool on, twoLevels, room;
    };
    const Case cases[] = {
        {"Standard, on", kBrushStandard, true, false, true}, {"off", kBrushStandard, false, false, false},
        {"two levels", kBrushStandard, true, true, false},   {"Move", kBrushMove, true, false, false},
        {"Elastic", kBrushElastic, true, false, false},      {"Mask", kBrushMask, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Coarse f(60, 2);
        if (c.twoLevels)
            f.scene.tools[0]->levels.push_back(f.mesh());
        BrushSettings b = liveBrush(c.kind);
        b.liveMorv = c.on;
        const size_t cap = f.mesh().positions.capacity();
        EXPECT_EQ(liveMorvRoom(f.scene, b), c.room);
        EXPECT_EQ(f.mesh().positions.capacity() > cap, c.room);
        // False in every row: either the brush does not refine, or the first call has already made
        // the room.
        EXPECT_FALSE(liveMorvRoom(f.scene, b));
    }

    Mesh result[2];
    for (int k = 0; k < 2; ++k)
    {
        Coarse f(60, 2);
        BrushSettings b = liveBrush();
        b.radius = 0.4f;
        b.liveDetail = 1;
        if (k == 1)
        {
            ASSERT_TRUE(liveMorvRoom(f.scene, b));
        }
        // Taken after the room is made. Unchanged addresses after the stroke show that the arrays
        // were never reallocated.
        const vec3* positions = f.mesh().positions.data();
        const Face* faces = f.mesh().faces.data();
        Stroke s;
        drag(s, f.scene, b);
        s.end();
        if (k == 1)
        {
            EXPECT_EQ(f.mesh().positions.data(), positions);
            EXPECT_EQ(f.mesh().faces.data(), faces);
        }
        result[k] = f.mesh();
    }
    EXPECT_GT(result[0].vertexCount(), size_t(61 * 61));
    EXPECT_EQ(result[0].faces, result[1].faces);
    EXPECT_EQ(result[0].positions, result[1].positions);
    EXPECT_EQ(result[0].normals, result[1].normals);
}

TEST(StrokeLive, RoomWaitsForCurrentAdjacencyAndBVH)
{
    Coarse f;
    // With the derived data gone no room is made. The stroke below leaves it current again, so the
    // same call then succeeds.
    f.mesh().dropDerived();
    EXPECT_FALSE(liveMorvRoom(f.scene, liveBrush()));
    Stroke s;
    drag(s, f.scene, liveBrush());
    s.end();
    EXPECT_TRUE(liveMorvRoom(f.scene, liveBrush()));
}
