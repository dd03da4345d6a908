/*
 * Checks that the preview meshes a SubTool derives from its base mesh follow every kind of edit.
 * Data runs from the base through microSync, which lays tiles on the polygons, to liveSync, which
 * divides the tiled mesh if tiles are on and the base if not. Both return true when they updated a
 * preview and false when there was nothing to do. They leave notes for the upload: refreshAll asks
 * for a full one, while changedPoints and hasChanges describe a partial one. The tests set
 * refreshAll to 0 to play the part of a finished upload, so that the next sync shows which path it
 * took.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <omp.h>

#include "ops/subdivide.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// Takes the mesh by value and refreshes its topology before handing it over, since the test meshes
// may come without it and the syncs start from the subtool's mesh.
SubTool toolOf(Mesh m)
{
    m.topologyChanged();
    SubTool t;
    t.setMesh(std::move(m));
    return t;
}

// Counts the coordinates at 0 or 1: a point inside a cube face has one, on an edge two, at a
// corner three. So (0, 0.25, 1) is on an edge and (0, 0.25, 0.5) is not. This holds just for flat
// divisions of the unit cube, because smoothing pulls the points off these planes.
bool onCubeEdge(vec3 p)
{
    int onFace = 0;
    for (float c : {p.x, p.y, p.z})
        onFace += std::fabs(c) < 1e-6f || std::fabs(c - 1) < 1e-6f;
    return onFace >= 2;
}

void expectSamePoints(const Mesh& a, const Mesh& b, float eps)
{
    // The size check protects the indexing below. A failed ASSERT leaves this helper only; the
    // calling test goes on.
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (size_t i = 0; i < a.positions.size(); ++i)
    {
        ASSERT_NEAR(a.positions[i].x, b.positions[i].x, eps) << i;
        ASSERT_NEAR(a.positions[i].y, b.positions[i].y, eps) << i;
        ASSERT_NEAR(a.positions[i].z, b.positions[i].z, eps) << i;
    }
}

// Moves base point i and renews the base's normals, as a dab does.
void nudge(SubTool& t, int i, vec3 d)
{
    // Writes the position directly and names the moved point to no one, so the following sync has
    // to find it by itself.
    t.mesh().positions[size_t(i)] += d;
    t.mesh().computeNormals();
}

}  // namespace

TEST(PreviewSync, LiveAndTileCases)
{
    struct Case
    {
        const char* name;
        std::function<void(SubTool&)> run;  // on a subtool holding the unit cube
    };
    const Case cases[] = {
        {"smooth 2 on a cube: 24 then 96 faces, the cube's edges flagged",
         [](SubTool& t) {
             t.live.on = 1;
             t.live.smooth = 2;
             EXPECT_TRUE(t.liveSync());
             ASSERT_EQ(t.live.preview.size(), 2u);
             EXPECT_EQ(t.live.preview[0].faces.size(), 24u);
             EXPECT_EQ(t.live.preview[1].faces.size(), 96u);
             ASSERT_EQ(t.live.edgeFlags.size(), 96u);
             // On the last level each cube face is 4 x 4 quads: 4 at corners with two flagged
             // sides, 8 along edges with one, and 4 inside with none. Over six faces that makes
             // 24, 48 and 24 quads.
             int bits[3] = {0, 0, 0}, total = 0;
             for (uint8_t b : t.live.edgeFlags)
             {
                 const int n = __builtin_popcount(b);
                 // Stops before a larger count could index past the three entries of bits.
                 ASSERT_LE(n, 2);
                 ++bits[n];
                 total += n;
             }
             EXPECT_EQ(total, 12 * 4 * 2);  // 4 sides along each cube edge, seen from both faces
             EXPECT_EQ(bits[2], 24);
             EXPECT_EQ(bits[1], 48);
             EXPECT_FALSE(t.live.preview[1].hasBVH());
             // A second sync without an edit in between reports no work.
             EXPECT_FALSE(t.liveSync());
         }},
        {"flat divisions keep the flagged sides on the cube's edges",
         [](SubTool& t) {
             t.live.on = 1;
             // The smooth count has to be set to 0 here, as live settings start with smooth
             // divisions, which would move points off the cube's edges.
             t.live.smooth = 0;
             t.live.flat = 2;
             EXPECT_TRUE(t.liveSync());
             const Mesh& m = t.live.preview.back();
             for (size_t f = 0; f < m.faces.size(); ++f)
                 for (int k = 0; k < 4; ++k)
                 {
                     // Bit k belongs to the side from corner k to corner k + 1. With four quads
                     // along each cube edge, no side inside a face joins two edge points, so
                     // testing both ends is enough.
                     const bool edge = onCubeEdge(m.positions[size_t(m.faces[f][size_t(k)])]) &&
                                       onCubeEdge(m.positions[size_t(m.faces[f][size_t((k + 1) % 4)])]);
                     EXPECT_EQ(((t.live.edgeFlags[f] >> k) & 1) != 0, edge) << f << " " << k;
                 }
         }},
        {"flat 1 and smooth 1: the flat division comes first",
         [](SubTool& t) {
             t.live.on = 1;
             t.live.smooth = 1;
             t.live.flat = 1;
             EXPECT_TRUE(t.liveSync());
             ASSERT_EQ(t.live.preview.size(), 2u);
             // Builds the expected levels by hand, flat and then smooth. The opposite order would
             // give other positions, so this fixes the order and not just the face counts.
             const Mesh flat = ops::subdivide(t.mesh(), false, false);
             expectSamePoints(t.live.preview[0], flat, 1e-6f);
             expectSamePoints(t.live.preview[1], ops::subdivide(flat, true, false), 1e-6f);
         }},
        {"a moved point is carried without a rebuild",
         [](SubTool& t) {
             t.live.on = 1;
             t.live.smooth = 2;
             t.liveSync();
             t.live.refreshAll = 0;  // uploaded
             nudge(t, 3, vec3(0.1f, 0.2f, -0.1f));
             EXPECT_TRUE(t.liveSync());
             // Still 0: the sync updated the existing levels and listed the points instead of
             // asking for a full upload.
             EXPECT_EQ(t.live.refreshAll, 0);
             EXPECT_EQ(t.live.hasChanges, 1);
             EXPECT_FALSE(t.live.changedPoints.empty());
             SubTool fresh = t;
             // clear drops the built preview; the comparison needs it to keep the settings, so
             // that the sync below builds the same two levels from nothing.
             fresh.live.clear();
             fresh.liveSync();
             expectSamePoints(t.live.preview[1], fresh.live.preview[1], 1e-5f);
             EXPECT_FALSE(t.liveSync());
         }},
        {"smooth 2 to 3 rebuilds with three levels",
         [](SubTool& t) {
             t.live.on = 1;
             t.live.smooth = 2;
             t.liveSync();
             t.live.refreshAll = 0;
             t.live.smooth = 3;
             EXPECT_TRUE(t.liveSync());
             EXPECT_EQ(t.live.preview.size(), 3u);
             EXPECT_EQ(t.live.refreshAll, 1);
         }},
        {"hiding a face (face words only) rebuilds",
         [](SubTool& t) {
             t.live.on = 1;
             t.liveSync();
             t.live.refreshAll = 0;
             // Changes a face word but no position and no corner index, so comparing points would
             // not reveal it; facesChanged announces the edit.
             t.mesh().groups[2] |= kHiddenBit;
             t.facesChanged();
             EXPECT_TRUE(t.liveSync());
             EXPECT_EQ(t.live.refreshAll, 1);
             // The children of face f start at 4f and its grandchildren at 16f, so face 2 owns 32
             // to 47 after the two default divisions. The hidden bit has to pass through both.
             EXPECT_NE(t.live.preview.back().groups[32] & kHiddenBit, 0);  // a grandchild of face 2
         }},
        {"no divisions: no preview",
         [](SubTool& t) {
             t.live.on = 1;
             t.live.smooth = 0;
             t.live.flat = 0;
             // The grid has to be off as well, since a grid alone already makes a preview.
             t.live.dozod = 0;
             EXPECT_FALSE(t.liveSync());
             EXPECT_TRUE(t.live.preview.empty());
         }},
        {"turned off: the preview and copies go",
         [](SubTool& t) {
             t.live.on = 1;
             t.liveSync();
             t.live.on = 0;
             EXPECT_FALSE(t.liveSync());
             EXPECT_TRUE(t.live.preview.empty());
             EXPECT_TRUE(t.live.basePositions.empty());
             // -1 stands for nothing built.
             EXPECT_EQ(t.live.builtSmooth, -1);
         }},
        {"with VazedEzar on, the preview divides the tiled mesh",
         [](SubTool& t) {
             t.micro.on = 1;
             t.micro.kind = 0;
             t.live.on = 1;
             t.live.smooth = 1;
             // liveSync alone is called here, so it has to bring the tiles up to date before
             // dividing them.
             EXPECT_TRUE(t.liveSync());
             ASSERT_EQ(t.micro.mesh.faces.size(), 6u * 97u);
             EXPECT_EQ(t.live.preview[0].faces.size(), ops::subdividedFaceCount(t.micro.mesh));
             // shown() is the tiled mesh that feeds the divisions, not their result.
             EXPECT_EQ(&t.shown(), &t.micro.mesh);
         }},
        {"masking a face makes it plain: the tiles are rebuilt without it",
         [](SubTool& t) {
             t.micro.on = 1;
             t.micro.kind = 4;
             EXPECT_TRUE(t.microSync());
             EXPECT_EQ(t.micro.mesh.faces.size(), 6u * 10u);
             const Face f = t.mesh().faces[0];
             // The first corner touches three faces and gives each a mean mask of 0.25. Masking
             // the second raises the two faces along that side to 0.5, which makes them plain:
             // each then shows 1 polygon instead of 10, so 60 - 2 x 9 = 42 remain.
             t.mesh().mask[size_t(f[0])] = 1;
             EXPECT_TRUE(t.microSync());  // mean 0.25: the tile stays, its mask follows
             EXPECT_EQ(t.micro.mesh.faces.size(), 6u * 10u);
             t.mesh().mask[size_t(f[1])] = 1;
             EXPECT_TRUE(t.microSync());  // mean 0.5 on face 0 and on the face sharing that side
             EXPECT_EQ(t.micro.mesh.faces.size(), 6u * 10u - 2u * 9u);
             EXPECT_EQ(t.micro.basePlain, micro::plainFaces(t.mesh()));
             EXPECT_EQ(t.micro.basePlain[0], 1);
             // One byte of side flags per polygon of the tiled mesh, so the array has to shrink
             // along with it.
             EXPECT_EQ(t.micro.edgeFlags.size(), t.micro.mesh.faces.size());
             EXPECT_EQ(t.micro.edgeFlags[5], 15);
             EXPECT_EQ(t.micro.edgeFlags[6], 0);
         }},
        {"a new tile size rebuilds",
         [](SubTool& t) {
             t.micro.on = 1;
             t.microSync();
             t.micro.refreshAll = 0;
             // A copy, since the sync writes its result into the same mesh.
             const Mesh before = t.micro.mesh;
             t.micro.size = 1.5f;
             EXPECT_TRUE(t.microSync());
             EXPECT_EQ(t.micro.refreshAll, 1);
             EXPECT_EQ(t.micro.builtSize, 1.5f);
             EXPECT_NE(t.micro.mesh.positions, before.positions);
             EXPECT_FALSE(t.microSync());
         }},
        {"VazedEzar off drops the tiles",
         [](SubTool& t) {
             t.micro.on = 1;
             t.microSync();
             t.micro.on = 0;
             EXPECT_FALSE(t.microSync());
             EXPECT_TRUE(t.micro.mesh.faces.empty());
             EXPECT_EQ(t.micro.builtKind, -1);
             EXPECT_EQ(&t.shown(), &t.mesh());
         }},
        {"with a grid, a moved point rebuilds in full",
         [](SubTool& t) {
             t.live.on = 1;
             t.live.smooth = 0;
             t.live.dozod = 1;
             EXPECT_TRUE(t.liveSync());
             ASSERT_EQ(t.live.preview.size(), 1u);
             // The grid at 1 splits each of the 6 polygons into 3 x 3. It is the only preview
             // level here, as there are no divisions.
             EXPECT_EQ(t.live.preview[0].faces.size(), 54u);
             // 9 sets bits 0 and 3: the first cell lies in a corner of its polygon, with two sides
             // on the polygon's border.
             EXPECT_EQ(t.live.edgeFlags[0], 9);
             t.live.refreshAll = 0;
             // The same kind of edit that is carried along without a grid; here refreshAll has to
             // come back as 1.
             nudge(t, 0, vec3(0, 0, -0.2f));
             EXPECT_TRUE(t.liveSync());
             EXPECT_EQ(t.live.refreshAll, 1);
             t.live.refreshAll = 0;
             t.live.dozodBevel = 0.5f;  // a setting: rebuilt as well
             EXPECT_TRUE(t.liveSync());
             EXPECT_EQ(t.live.refreshAll, 1);
             EXPECT_FALSE(t.liveSync());
         }},
        {"a base without faces: no preview, the tiles stay as they were",
         [](SubTool& t) {
             t.micro.on = 1;
             t.live.on = 1;
             t.liveSync();
             t.mesh().faces.clear();
             // Cleared together with the faces, because there is one group word per face.
             t.mesh().groups.clear();
             EXPECT_FALSE(t.microSync());
             EXPECT_FALSE(t.micro.mesh.faces.empty());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new subtool for each case, so that settings and built previews do not leak from one to
        // the next.
        SubTool t = toolOf(testmesh::cube());
        c.run(t);
    }
}

TEST(PreviewSync, PendingListFallsBackToAFullUpload)
{
    SubTool t = toolOf(testmesh::grid(60));
    t.live.on = 1;
    t.live.smooth = 1;
    t.liveSync();
    t.live.refreshAll = 0;
    // One division of the 60 x 60 grid gives 121 x 121 = 14641 points, which is above the 12288
    // checked below.
    const size_t P = t.live.preview.back().positions.size();

    // The point in row 30, column 30 of 61 x 61, far from the border. Only a small patch of the
    // divided mesh depends on it, so the list stays short.
    nudge(t, 61 * 30 + 30, vec3(0, 0, 0.3f));
    EXPECT_TRUE(t.liveSync());
    EXPECT_FALSE(t.live.changedPoints.empty());
    EXPECT_LT(t.live.changedPoints.size(), 200u);
    EXPECT_EQ(t.live.refreshAll, 0);

    // Moves every base point, so the whole preview changes; listing that many points is given up,
    // the list is emptied and a full upload is requested.
    for (vec3& p : t.mesh().positions)
        p.z += 0.01f;
    t.mesh().computeNormals();
    EXPECT_TRUE(t.liveSync());
    EXPECT_GT(P, 3 * 4096u);
    EXPECT_EQ(t.live.refreshAll, 1);
    EXPECT_TRUE(t.live.changedPoints.empty());

    // refreshAll was deliberately left at 1 after the check above, so this edit falls into the
    // time before the upload.
    nudge(t, 5, vec3(0, 0, 0.1f));  // nothing is appended while a full upload is due
    EXPECT_TRUE(t.liveSync());
    EXPECT_TRUE(t.live.changedPoints.empty());

    // The tiles report their base corners and tile points.
    SubTool z = toolOf(testmesh::grid(4));
    z.micro.on = 1;
    z.micro.kind = 4;
    z.microSync();
    z.micro.refreshAll = 0;
    // Moving point 0 tilts face 0 and so changes the normals at all four of its corners. Tiles on
    // the faces touching those corners follow: 0, 1, 4 and 5, with four faces to a row.
    nudge(z, 0, vec3(0, 0, 0.5f));  // a corner point: the faces around the corners 0, 1, 5 and 6 of its face
    EXPECT_TRUE(z.microSync());
    // Sorted and stripped of repeats, so that neither the order of the list nor duplicates in it
    // matter.
    std::vector<int32_t> got = z.micro.changedPoints;
    std::sort(got.begin(), got.end());
    got.erase(std::unique(got.begin(), got.end()), got.end());
    std::vector<int32_t> want;
    for (int f : {0, 1, 4, 5})
    {
        // Base points keep their indices in the tiled mesh; the tile's own points fill the range
        // from vertStart[f] up to, but not including, vertStart[f + 1].
        for (int k = 0; k < 4; ++k)
            want.push_back(z.mesh().faces[size_t(f)][size_t(k)]);
        for (int i = z.micro.layout.vertStart[size_t(f)]; i < z.micro.layout.vertStart[size_t(f) + 1]; ++i)
            want.push_back(i);
    }
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(z.micro.hasChanges, 1);
}

TEST(PreviewSync, IncrementalUpdateEqualsAFullRebuild)
{
    SubTool t = toolOf(testmesh::bumpySphere(10));
    t.mesh().creases.clear();
    t.live.on = 1;
    t.live.flat = 1;
    t.live.smooth = 2;
    t.liveSync();
    t.live.refreshAll = 0;
    Mesh& m = t.mesh();
    for (int i = 40; i < 120; i += 3)
    {
        // The offsets vary with i, so neighbouring points move by different amounts and a wrongly
        // weighted update shows up. Colours and masks are edited too, since they are carried to
        // the preview along with the positions.
        m.positions[size_t(i)] += vec3(0.01f * float(i % 7), -0.02f, 0.015f * float(i % 5));
        m.colors[size_t(i)] = vec3(0.2f, 0.5f, float(i % 3) / 3);
        m.mask[size_t(i)] = 0.25f;
    }
    // Normals are renewed once after all edits and before the sync, as the preview's normals are
    // compared below.
    m.computeNormals();
    EXPECT_TRUE(t.liveSync());
    // Makes sure the incremental path was taken; after a rebuild the comparison would prove
    // nothing.
    EXPECT_EQ(t.live.refreshAll, 0);

    SubTool fresh = toolOf(m);
    // Takes over the settings, then clears the built state, so that this subtool divides the
    // edited mesh from scratch.
    fresh.live = t.live;
    fresh.live.clear();
    EXPECT_TRUE(fresh.liveSync());
    const Mesh& a = t.live.preview.back();
    const Mesh& b = fresh.live.preview.back();
    expectSamePoints(a, b, 1e-5f);
    for (size_t i = 0; i < a.positions.size(); ++i)
    {
        ASSERT_NEAR(length(a.normals[i] - b.normals[i]), 0, 1e-4f) << i;
        ASSERT_NEAR(length(a.colors[i] - b.colors[i]), 0, 1e-5f) << i;
        ASSERT_NEAR(a.mask[i], b.mask[i], 1e-5f) << i;
    }
    EXPECT_EQ(t.live.edgeFlags, fresh.live.edgeFlags);
}

TEST(PreviewSync, FaceEditsAndFaceUndoRebuild)
{
    Scene s;
    Mesh grid = testmesh::grid(6);
    grid.topologyChanged();
    s.reset(grid);
    SubTool& t = *s.tools[0];
    // Masks the four corners of face 0, so hideMasked has a polygon to hide. With a mean of 1 the
    // face is also plain, which makes it the first polygon of the tiled mesh.
    for (int k = 0; k < 4; ++k)
        t.mesh().mask[size_t(t.mesh().faces[0][size_t(k)])] = 1;
    t.micro.on = 1;
    t.live.on = 1;
    t.live.smooth = 1;
    t.liveSync();
    t.live.refreshAll = t.micro.refreshAll = 0;

    ASSERT_GT(s.hideMasked(true), 0);  // a face-word step
    // One call updates both stages: the hidden bit reaches the tiles, and the divisions are
    // rebuilt from them.
    EXPECT_TRUE(t.liveSync());
    EXPECT_NE(t.micro.mesh.groups[0] & kHiddenBit, 0);
    EXPECT_EQ(t.micro.refreshAll, 1);
    EXPECT_EQ(t.live.refreshAll, 1);
    t.live.refreshAll = t.micro.refreshAll = 0;
    EXPECT_FALSE(t.liveSync());

    // Undo restores face words without moving a point, and has to be noticed just like the edit
    // itself.
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(t.liveSync());
    EXPECT_EQ(t.micro.refreshAll, 1);
    EXPECT_EQ(t.live.refreshAll, 1);
    EXPECT_EQ(t.micro.mesh.groups[0] & kHiddenBit, 0);
}

// Tiles kept up to date over a few edits (moves, colours, a mask that keeps
// every face tiled, then one that makes faces plain) match tiles built
// afresh, and the same on one thread and on eight.
TEST(PreviewSync, TilesAfterEditsEqualAFreshBuild)
{
    auto edited = [](int threads) {
        // The thread count outlives this function, so it is saved here and restored before
        // returning, or later tests would run with it.
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        SubTool t = toolOf(testmesh::bumpySphere(24));
        t.micro.on = 1;
        t.micro.kind = 1;
        EXPECT_TRUE(t.microSync());
        Mesh& m = t.mesh();
        std::vector<int> points;
        for (int i = 100; i < 1400; i += 2)
            points.push_back(i);
        // The edits build on one another. A mask of 0.3 keeps every face mean below the 0.5 that
        // makes a face plain; the last edit raises every third listed point to 1, which takes some
        // faces over it.
        const std::function<void(int)> edits[] = {
            [&](int i) { m.positions[size_t(i)] *= 1.02f; },
            [&](int i) { m.colors[size_t(i)] = vec3(0.1f, float(i % 5) / 5, 0.7f); },
            [&](int i) { m.mask[size_t(i)] = 0.3f; },
            [&](int i) { m.mask[size_t(i)] = i % 6 == 0 ? 1.0f : 0.3f; },
        };
        std::vector<size_t> shown;
        for (const auto& edit : edits)
        {
            for (int i : points)
                edit(i);
            m.computeNormals();
            // Syncs after each edit, so that errors of the partial updates would add up and reach
            // the final comparison.
            EXPECT_TRUE(t.microSync());
            shown.push_back(t.micro.mesh.faces.size());
        }
        EXPECT_GT(shown[2], shown[3]);  // the last mask made faces plain
        omp_set_num_threads(saved);
        return t;
    };
    const SubTool one = edited(1), eight = edited(8);
    micro::Layout layout;
    const Mesh fresh = micro::build(one.mesh(), 1, one.micro.size, layout);
    for (const Mesh* m : {&one.micro.mesh, &eight.micro.mesh})
    {
        // Exact equality, without a tolerance: updated tiles must hold the very values a new build
        // computes, whatever the number of threads.
        EXPECT_EQ(m->faces, fresh.faces);
        EXPECT_EQ(m->positions, fresh.positions);
        EXPECT_EQ(m->normals, fresh.normals);
        EXPECT_EQ(m->colors, fresh.colors);
        EXPECT_EQ(m->mask, fresh.mask);
    }
    EXPECT_EQ(one.micro.basePlain, micro::plainFaces(one.mesh()));
}
