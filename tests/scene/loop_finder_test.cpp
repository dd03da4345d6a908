// Point compaction and the edge-loop finder: renumbering, what is kept and
// emptied, the loops of closed grids, patches, poles, triangles, border ends
// and dead faces, each loop once, and the same results on any thread count.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "scene/loop_finder.h"
#include "tests/test_meshes.h"

namespace
{
// Runs f with the given number of OpenMP threads.
template <class F>
void withThreads(int n, F f)
{
    // The setting outlives this call, so the old value is kept and put back for the tests that
    // follow.
    const int before = omp_get_max_threads();
    omp_set_num_threads(n);
    f();
    omp_set_num_threads(before);
}

// `dead` has one entry per face, nonzero for a face to ignore; an empty list, as passed for the
// cube below, leaves all faces alive.
std::vector<LoopFinder::Loop> loopsOf(const Mesh& m, const std::vector<uint8_t>& dead, bool partial)
{
    LoopFinder lf;
    lf.find(int(m.positions.size()), m.faces, dead, partial);
    return lf.loops;
}

// Every undirected edge of the loops, checking none is listed twice.
void expectEachEdgeOnce(const std::vector<LoopFinder::Loop>& loops)
{
    std::set<std::pair<int, int>> seen;
    for (const auto& l : loops)
    {
        const size_t m = l.points.size();
        // An open loop of m points has m - 1 edges; a closed one has m, the last joining the end
        // to the start, which the modulo below handles.
        const size_t edges = l.closed ? m : m - 1;
        for (size_t j = 0; j < edges; ++j)
        {
            const int a = l.points[j], b = l.points[(j + 1) % m];
            // The smaller index goes first, so an edge walked in either direction gives the same
            // key.
            EXPECT_TRUE(seen.insert({std::min(a, b), std::max(a, b)}).second) << a << "-" << b;
        }
    }
}
}  // namespace

TEST(DropUnused, RenumbersKeepsOrderAndEmptiesDerivedData)
{
    Mesh m;
    for (int i = 0; i < 5; ++i)
        m.addVertex(vec3(float(i), 0, 0));
    // Points 0, 2 and 4 are used and become 0, 1 and 2; points 1 and 3 go. The degenerate second
    // face is renumbered and kept, since dropUnused() removes points, not faces.
    m.addFace(0, 2, 4, -1, 7);
    m.addFace(4, 4, 0, -1, 3 | kHiddenBit);  // repeated corner, zero area, hidden
    m.colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}};
    m.mask = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    m.creases = {1, 2};
    m.normals.assign(5, vec3(0, 0, 1));
    m.light.assign(5, 1);
    m.uvs.resize(2);
    m.name = "Kept";
    m.xf.m[12] = 3;
    m.buildAdjacency();
    dropUnused(m);
    ASSERT_EQ(m.positions.size(), 3u);
    EXPECT_EQ(m.positions[1].x, 2);
    EXPECT_EQ(m.positions[2].x, 4);
    EXPECT_EQ(m.faces[0], (Face{0, 1, 2, -1}));
    EXPECT_EQ(m.faces[1], (Face{2, 2, 0, -1}));
    EXPECT_EQ(m.groups, (std::vector<int>{7, 3 | kHiddenBit}));
    EXPECT_EQ(m.creases, (std::vector<uint8_t>{1, 2}));
    // Entry 1 is the old point 2, which was blue: attributes move with their points.
    EXPECT_EQ(m.colors[1], vec3(0, 0, 1));
    EXPECT_EQ(m.mask[2], 0.5f);
    EXPECT_TRUE(m.normals.empty() && m.light.empty() && m.uvs.empty());
    EXPECT_TRUE(m.vertFaceStart.empty() && m.overflowSlot.empty() && m.bvhNodes.empty());
    EXPECT_EQ(m.name, "Kept");
    EXPECT_EQ(m.xf.m[12], 3);
}

TEST(DropUnused, AllUsedMissingAttributesAndNoFaces)
{
    Mesh m = testmesh::grid(2);
    m.topologyChanged();
    m.colors.clear();
    m.mask.clear();
    const std::vector<vec3> pos = m.positions;
    const std::vector<Face> faces = m.faces;
    dropUnused(m);
    EXPECT_EQ(m.positions, pos);
    EXPECT_EQ(m.faces, faces);
    // Missing attributes come back filled with white and an unmasked 0, one for each point.
    EXPECT_EQ(m.colors, std::vector<vec3>(pos.size(), vec3(1, 1, 1)));
    EXPECT_EQ(m.mask, std::vector<float>(pos.size(), 0.0f));
    // Derived data is dropped even though no point went, so a caller has to rebuild it before
    // using adjacency or the BVH.
    EXPECT_TRUE(m.normals.empty() && !m.hasBVH() && !m.adjacencyCurrent());

    Mesh bare;
    bare.addVertex(vec3(1, 2, 3));
    bare.addVertex(vec3(4, 5, 6));
    bare.name = "Bare";
    bare.xf.m[13] = 2;
    dropUnused(bare);
    // Without faces no point is used, so both go, while the name and the transform stay.
    EXPECT_TRUE(bare.positions.empty() && bare.faces.empty());
    EXPECT_EQ(bare.name, "Bare");
    EXPECT_EQ(bare.xf.m[13], 2);
}

TEST(DropUnused, SameResultOnOneAndEightThreads)
{
    // 300 x 300 grid, about 90k points; every third row of faces dropped.
    Mesh base = testmesh::grid(300);
    std::vector<Face> kept;
    // Keeps face rows 0, 3, 6 and so on, 100 of 300. Each uses the point rows on its two sides, so
    // 200 of the 301 point rows stay, about 60k points, with gaps all through the old numbering.
    for (size_t f = 0; f < base.faces.size(); ++f)
        if ((f / 300) % 3 == 0)
            kept.push_back(base.faces[f]);
    base.faces = kept;
    base.ensureAttributes();
    for (size_t p = 0; p < base.positions.size(); ++p)
        base.mask[p] = float(p % 7) / 7;
    ASSERT_GT(base.positions.size(), 65536u);
    Mesh one = base, eight = base;
    withThreads(1, [&] { dropUnused(one); });
    withThreads(8, [&] { dropUnused(eight); });
    EXPECT_LT(one.positions.size(), base.positions.size());
    EXPECT_EQ(one.positions, eight.positions);
    EXPECT_EQ(one.faces, eight.faces);
    EXPECT_EQ(one.mask, eight.mask);
}

TEST(LoopFinder, ClosedLoopsOfATorusEachOnce)
{
    const Mesh t = prim::torus(2, 0.5f, 8, 6);
    const auto loops = loopsOf(t, std::vector<uint8_t>(t.faces.size(), 0), false);
    // Six loops of 8 points run one way and eight of 6 points the other. That is 6 x 8 + 8 x 6 =
    // 96 edges, as many as 48 quads have when each edge is shared by two.
    ASSERT_EQ(loops.size(), 14u);
    int eights = 0, sixes = 0;
    for (const auto& l : loops)
    {
        EXPECT_TRUE(l.closed);
        eights += l.points.size() == 8;
        sixes += l.points.size() == 6;
    }
    EXPECT_EQ(eights, 6);
    EXPECT_EQ(sixes, 8);
    expectEachEdgeOnce(loops);
}

TEST(LoopFinder, PatchesPolesTrianglesBorderEndsAndDeadFaces)
{
    struct Case
    {
        const char* what;
        Mesh mesh;
        std::vector<int> deadFaces;
        bool partial;
        size_t loops;
    };
    Mesh tri = testmesh::grid(4);
    // The quad from (1, 1) to (2, 2) as two triangles.
    const Face q = tri.faces[5];
    // Both ends of the new diagonal get a fifth face and stop being regular. Whichever diagonal it
    // is, that ends the lines x = 1, x = 2, y = 1 and y = 2, and leaves x = 3 and y = 3.
    tri.faces[5] = {q[0], q[1], q[2], -1};
    tri.addFace(q[0], q[2], q[3], -1, 0);
    std::vector<Case> cases;
    cases.push_back({"4x4 patch without partial", testmesh::grid(4), {}, false, 0});
    cases.push_back({"4x4 patch with partial: 3 + 3 lines", testmesh::grid(4), {}, true, 6});
    // Three directions with 3 inner lines each give 9 closed loops; the lines on the cube's own
    // edges end at corners, where three faces meet.
    cases.push_back({"cube of 4x4 grids: the lines on its edges meet poles", prim::cube(1, 4), {}, true, 9});
    cases.push_back({"a triangle stops four lines", tri, {}, true, 2});
    // Face (1, 0) gone: points (1, 0), (2, 0) keep one face, (1, 1), (2, 1)
    // three; the lines x = 1, x = 2 and y = 1 end there.
    cases.push_back({"border ends that are not regular", testmesh::grid(4), {1}, true, 3});
    cases.push_back({"a 2x1 strip has no loop of 3 points", testmesh::grid(1), {}, true, 0});
    for (Case& c : cases)
    {
        std::vector<uint8_t> dead(c.mesh.faces.size(), 0);
        for (const int f : c.deadFaces)
            dead[size_t(f)] = 1;
        const auto loops = loopsOf(c.mesh, dead, c.partial);
        EXPECT_EQ(loops.size(), c.loops) << c.what;
        expectEachEdgeOnce(loops);
        for (const auto& l : loops)
        {
            EXPECT_GE(l.points.size(), 3u) << c.what;
            EXPECT_TRUE(l.closed || c.partial) << c.what;
        }
    }
    // The poles of the cube lie on no loop.
    const Mesh cube = prim::cube(1, 4);
    for (const auto& l : loopsOf(cube, {}, true))
        for (const int p : l.points)
            EXPECT_NE(cube.facesOf(p).size(), 3u) << "pole on a loop";
}

TEST(LoopFinder, DeadFacesLeaveAPointWithoutLinks)
{
    const Mesh g = testmesh::grid(4);
    std::vector<uint8_t> dead(g.faces.size(), 0);
    // Point (2, 2) = 12 sits in faces 5, 6, 9 and 10.
    for (const int f : {5, 6, 9, 10})
        dead[size_t(f)] = 1;
    LoopFinder lf;
    lf.find(int(g.positions.size()), g.faces, dead, true);
    EXPECT_EQ(lf.valence[12], 0);
    // runStart[p] and runStart[p + 1] bound the entries of point p, so an equal pair means it has
    // none.
    EXPECT_EQ(lf.runStart[13] - lf.runStart[12], 0);
    EXPECT_FALSE(lf.regular[12]);
    // Every line meets the hole, where points have fewer faces.
    EXPECT_TRUE(lf.loops.empty());
    // The object is reused: a second call starts from empty lists.
    lf.find(int(g.positions.size()), g.faces, std::vector<uint8_t>(g.faces.size(), 0), true);
    EXPECT_EQ(lf.loops.size(), 6u);
}

TEST(LoopFinder, SameListsOnOneAndEightThreads)
{
    Mesh s = prim::sphere(1, 120);
    const std::vector<uint8_t> dead(s.faces.size(), 0);
    std::vector<LoopFinder::Loop> one, eight;
    withThreads(1, [&] { one = loopsOf(s, dead, false); });
    withThreads(8, [&] { eight = loopsOf(s, dead, false); });
    ASSERT_EQ(one.size(), eight.size());
    // As with the cube, there are three directions, here with 119 inner lines each, which makes
    // 357 loops.
    EXPECT_EQ(one.size(), size_t(3 * 119));
    // The loops must agree in order too, not just as a set, or results built on them could change
    // with the thread count.
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i].points, eight[i].points) << i;
    expectEachEdgeOnce(one);
}
