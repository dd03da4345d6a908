/*
 * Tests of the face BVH: the node counts and layout a full build gives, the sorts it is made with,
 * and the refits that follow moved points. Small trees are checked against numbers worked out by
 * hand, larger ones by expectTreeSound or by exact comparison with a second tree made another way,
 * such as on one thread, in fresh storage or by a whole refit. Tests that change the OpenMP thread
 * count or the allocation limit put it back themselves, since both outlast the call that sets
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>

#include <omp.h>

#include "core/bvh_build.h"
#include "core/parallel_sort.h"
#include "core/sysmem.h"
#include "tests/core/bvh_check.h"
#include "tests/test_meshes.h"

namespace {

// F separate triangles in a row along x, so the Morton order is the index order.
Mesh triangleRow(int F)
{
    Mesh m;
    for (int i = 0; i < F; ++i)
    {
        // Each triangle gets three points of its own, so triangle i has points 3i to 3i + 2 and
        // moving one point changes the box of one face only.
        int a = m.addVertex(vec3(float(i), 0, 0));
        m.addVertex(vec3(float(i) + 0.5f, 0, 0));
        m.addVertex(vec3(float(i), 0.5f, 0));
        m.addFace(a, a + 1, a + 2, -1, 0);
    }
    // The tree is made here; the tests read bvhNodes straight from the returned mesh. With F = 0
    // it stays empty.
    m.topologyChanged();
    return m;
}

}  // namespace

// Up to 8 faces make one leaf; more are halved, the odd face going right. So 17 gives 1 +
// nodesFor(8) + nodesFor(9) = 1 + 1 + 3 = 5, while 18 gives 1 + 3 + 3 = 7.
TEST(BvhBuild, NodesForTable)
{
    struct Case
    {
        int faces, nodes;
    };
    const Case cases[] = {{1, 1}, {8, 1}, {9, 3}, {16, 3}, {17, 5}, {18, 7}, {100, 31}, {1000, 255}, {40000, 16383}};
    Mesh m;
    BvhBuild b(m);
    for (const Case& c : cases)
        EXPECT_EQ(b.nodesFor(c.faces), c.nodes) << c.faces;
    // Counts of 8 or less are answered without an entry in the table; 9 has one.
    for (const auto& kv : b.counts)
        EXPECT_GT(kv.first, 8);
    EXPECT_EQ(b.counts.at(9), 3);
}

// Trees small enough to write out node by node: none, a single leaf that is also the root, one
// split, and a split whose right half splits again.
TEST(BvhBuild, SmallLayouts)
{
    Mesh empty = triangleRow(0);
    EXPECT_TRUE(empty.bvhNodes.empty());
    EXPECT_TRUE(empty.nodeParent.empty());
    EXPECT_TRUE(empty.faceLeaf.empty());

    for (int F = 1; F <= 8; ++F)
    {
        Mesh m = triangleRow(F);
        ASSERT_EQ(m.bvhNodes.size(), 1u);
        EXPECT_EQ(m.bvhNodes[0].left, -1);
        EXPECT_EQ(m.bvhNodes[0].first, 0);
        EXPECT_EQ(m.bvhNodes[0].count, F);
        EXPECT_EQ(m.nodeParent, std::vector<int>{-1});
        EXPECT_EQ(m.faceLeaf, std::vector<int>(size_t(F), 0));
    }

    // 9 / 2 = 4 faces go left and the other 5 right, so the right leaf begins at place 4 of
    // leafFaces.
    Mesh m9 = triangleRow(9);
    ASSERT_EQ(m9.bvhNodes.size(), 3u);
    EXPECT_EQ(m9.bvhNodes[0].left, 1);
    EXPECT_EQ(m9.bvhNodes[0].right, 2);
    EXPECT_EQ(m9.bvhNodes[1].count, 4);
    EXPECT_EQ(m9.bvhNodes[2].first, 4);
    EXPECT_EQ(m9.bvhNodes[2].count, 5);
    EXPECT_EQ(m9.nodeParent, (std::vector<int>{-1, 0, 0}));

    // 17 splits into 8 and 9. The 8 stay a leaf, node 1; the 9 split again into 4 and 5, nodes 3
    // and 4, which begin at places 8 and 12. Nodes are numbered parent first, then the whole left
    // side, then the right.
    Mesh m17 = triangleRow(17);
    ASSERT_EQ(m17.bvhNodes.size(), 5u);
    const BVHNode* n = m17.bvhNodes.data();
    EXPECT_EQ(n[0].left, 1);
    EXPECT_EQ(n[0].right, 2);
    EXPECT_EQ(n[1].count, 8);
    EXPECT_EQ(n[2].left, 3);
    EXPECT_EQ(n[2].right, 4);
    EXPECT_EQ(n[3].first, 8);
    EXPECT_EQ(n[3].count, 4);
    EXPECT_EQ(n[4].first, 12);
    EXPECT_EQ(n[4].count, 5);
    EXPECT_EQ(m17.nodeParent, (std::vector<int>{-1, 0, 0, 2, 2}));
    std::vector<int> order(17);
    std::iota(order.begin(), order.end(), 0);
    EXPECT_EQ(m17.leafFaces, order);
    bvhcheck::expectTreeSound(m17);
}

TEST(BvhBuild, InvariantsOnABumpyMesh)
{
    Mesh m = testmesh::bumpySphere(12);  // 864 quads
    const int F = int(m.faceCount());
    BvhBuild b(m);
    EXPECT_EQ(int(m.bvhNodes.size()), b.nodesFor(F));
    EXPECT_EQ(m.nodeParent.size(), m.bvhNodes.size());
    // Sorted, leafFaces must read 0 to F - 1: each face sits in the leaves exactly once.
    std::vector<int> sorted = m.leafFaces;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < F; ++i)
        ASSERT_EQ(sorted[size_t(i)], i);
    EXPECT_TRUE(m.leafExtra.empty());
    EXPECT_EQ(m.patchedFaces, 0u);
    EXPECT_EQ(m.visitStamp, std::vector<int32_t>(m.vertexCount(), 0));
    // Pre-order with count halving; leaves of 4 to 8 faces.
    std::vector<int> under(m.bvhNodes.size(), 0);
    // under[k] is the number of faces node k must cover. Children come after their parent in the
    // array, so one forward pass has filled in each count before it is read.
    under[0] = F;
    for (size_t k = 0; k < m.bvhNodes.size(); ++k)
    {
        const BVHNode& n = m.bvhNodes[k];
        EXPECT_EQ(n.extra, -1);
        if (n.left < 0)
        {
            EXPECT_EQ(n.count, under[k]);
            EXPECT_GE(n.count, 4);
            EXPECT_LE(n.count, 8);
            continue;
        }
        // The left child follows its parent directly and the right one follows the whole left
        // subtree. With 27 faces at node k, 13 go left and take 3 nodes, so the right child, with
        // 14, is node k + 4.
        int c = under[k];
        EXPECT_EQ(n.left, int(k) + 1);
        EXPECT_EQ(n.right, int(k) + 1 + b.nodesFor(c / 2));
        EXPECT_EQ(n.first, 0);
        EXPECT_EQ(n.count, 0);
        under[size_t(n.left)] = c / 2;
        under[size_t(n.right)] = c - c / 2;
    }
    bvhcheck::expectTreeSound(m);
}

// Thirty triangles in the same place, each with its own points: position cannot tell them apart,
// so only the face index can settle their order. Without that rule the leaves could differ from
// run to run.
TEST(BvhBuild, CoincidentCentroidsKeepIndexOrder)
{
    Mesh m;
    for (int i = 0; i < 30; ++i)
    {
        int a = m.addVertex(vec3(0, 0, 0));
        m.addVertex(vec3(1, 0, 0));
        m.addVertex(vec3(0, 1, 0));
        m.addFace(a, a + 1, a + 2, -1, 0);
    }
    m.topologyChanged();
    std::vector<int> order(30);
    std::iota(order.begin(), order.end(), 0);
    EXPECT_EQ(m.leafFaces, order);
}

TEST(BvhBuild, ParallelSortMatchesSequentialSort)
{
    for (size_t n : {size_t(1000), size_t(200000), size_t(300001)})
    {
        // Seeding with the size makes a failure repeat with the same keys.
        std::mt19937_64 rng(n);
        std::vector<uint64_t> keys(n);
        for (uint64_t& k : keys)
            k = rng() % (n / 3);  // many repeats
        std::vector<uint64_t> expect = keys;
        std::sort(expect.begin(), expect.end());
        parallelSort(keys.begin(), keys.end());
        EXPECT_EQ(keys, expect) << n;
    }
}

TEST(BvhBuild, SortKeysMatchesTheOrdinarySort)
{
    // Sizes on both sides of the ordinary sort's limit; keys spread evenly,
    // all in one bucket but a few, all alike, and many repeats.
    struct Case
    {
        const char* name;
        size_t n;
        std::function<uint64_t(std::mt19937_64&, size_t)> key;
    };
    // Where the index is or-ed in, the shift leaves it room: 300001 is below 2^19 and 200000 below
    // 2^18, so no two keys are equal. In "one far away" the other keys stay below 5000 * 2^18,
    // about 1.3e9, against a largest key of 2^64 - 1, which crowds them into a tiny part of the
    // range.
    const std::vector<Case> cases = {
        {"few", 1000, [](std::mt19937_64& r, size_t) { return r(); }},
        {"spread", 300001, [](std::mt19937_64& r, size_t) { return r(); }},
        {"face index below", 300001, [](std::mt19937_64& r, size_t i) { return (r() % 1000) << 19 | i; }},
        {"one far away", 200000,
         [](std::mt19937_64& r, size_t i) { return i == 77 ? ~uint64_t(0) : (r() % 5000) << 18 | i; }},
        {"alike", 100000, [](std::mt19937_64&, size_t) { return uint64_t(42); }},
        {"repeats", 250000, [](std::mt19937_64& r, size_t) { return r() % 300; }},
    };
    for (const Case& c : cases)
    {
        std::mt19937_64 rng(c.n);
        std::vector<uint64_t, NoInitAllocator<uint64_t>> keys(c.n);
        for (size_t i = 0; i < c.n; ++i)
            keys[i] = c.key(rng, i);
        std::vector<uint64_t> expect(keys.begin(), keys.end());
        std::sort(expect.begin(), expect.end());
        for (int threads : {1, 8})
        {
            const int saved = omp_get_max_threads();
            omp_set_num_threads(threads);
            // A fresh copy for each thread count, or the second round would be given keys already
            // in order.
            auto sorted = keys;
            sortKeys(sorted);
            omp_set_num_threads(saved);
            EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), expect.begin(), expect.end()))
                << c.name << " at " << threads << " threads";
        }
    }
}

TEST(BvhBuild, OutOfMemoryLeavesNoStaleTree)
{
    Mesh m = testmesh::grid(300);
    m.buildBVH();
    ASSERT_FALSE(m.bvhNodes.empty());
    // Other faces, and the build runs out of memory on its first large array.
    for (Face& f : m.faces)
        std::swap(f[1], f[3]);
    // Turning the quads over kept their points and so their boxes: an old tree left behind would
    // still pass a check of its boxes. That is why the arrays must be empty and the pack and ray
    // data not current after the failure.
    setAllocationLimit(100000);
    EXPECT_THROW(m.buildBVH(), std::bad_alloc);
    // Zero lifts the limit, which the rebuild below needs.
    setAllocationLimit(0);
    EXPECT_TRUE(m.bvhNodes.empty());
    EXPECT_TRUE(m.faceLeaf.empty());
    EXPECT_FALSE(m.packCurrent());
    EXPECT_FALSE(m.rayCurrent());
    m.buildBVH();
    bvhcheck::expectTreeSound(m);
}

TEST(BvhBuild, ParallelBuildEqualsSequentialBuild)
{
    Mesh m = testmesh::grid(460);  // 211600 quads: above the parallel sort threshold
    for (vec3& p : m.positions)
        p.z = 0.3f * std::sin(p.x * 0.37f) * std::cos(p.y * 0.21f);
    m.buildBVH();
    int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    Mesh one = m;
    one.buildBVH();
    omp_set_num_threads(threads);
    EXPECT_EQ(m.leafFaces, one.leafFaces);
    EXPECT_EQ(m.faceLeaf, one.faceLeaf);
    EXPECT_EQ(m.nodeParent, one.nodeParent);
    ASSERT_EQ(m.bvhNodes.size(), one.bvhNodes.size());
    // Boxes are compared bit for bit in effect, with no tolerance: minimum and maximum do not
    // depend on the order in which threads join them.
    for (size_t k = 0; k < m.bvhNodes.size(); ++k)
    {
        const BVHNode &a = m.bvhNodes[k], &b = one.bvhNodes[k];
        ASSERT_TRUE(a.lo == b.lo && a.hi == b.hi && a.left == b.left && a.right == b.right && a.first == b.first &&
                    a.count == b.count && a.extra == b.extra)
            << k;
    }
}

TEST(BvhBuild, RebuildInKeptStorageEqualsAFreshBuild)
{
    // A full build writes over the arrays it keeps: whatever patching, moves
    // or other faces left in them, it equals a build from nothing.
    Mesh base = testmesh::grid(120);
    for (vec3& p : base.positions)
        p.z = 0.3f * std::sin(p.x * 0.37f) * std::cos(p.y * 0.21f);
    base.topologyChanged();
    auto split = [](Mesh& m) {
        for (size_t k = 0; k < m.bvhNodes.size(); k += 7)
            if (m.bvhNodes[k].left < 0 && m.bvhNodes[k].count > 2)
                m.splitLeaf(int(k), false);
    };
    // Points move with no refit, so the boxes in the kept tree are out of date when buildBVH
    // starts.
    auto move = [](Mesh& m) {
        for (size_t i = 0; i < m.positions.size(); i += 3)
            m.positions[i] = m.positions[i] * 1.7f + vec3(0.1f, 0, 0);
    };
    auto turn = [](Mesh& m) {
        for (size_t f = 0; f < m.faces.size(); f += 2)
            std::swap(m.faces[f][0], m.faces[f][2]);
        m.topologyChanged();
    };
    auto patch = [](Mesh& m) {
        // Copies of some faces beside them, taken into the leaves' extra lists.
        std::vector<int> added;
        for (int f = 0; f < 400; f += 9)
        {
            // A copy, not a reference: addFace grows m.faces and may move its storage.
            const Face g = m.faces[size_t(f)];
            int c[4];
            for (int i = 0; i < 4; ++i)
                c[i] = m.addVertex(m.positions[size_t(g[size_t(i)])] + vec3(0, 0, 0.01f));
            // The size before addFace is the index the new face will get; patchTopology wants
            // these indices. The loop adds 45 faces, copies of 0, 9, ... 396.
            added.push_back(int(m.faces.size()));
            m.addFace(c[0], c[1], c[2], c[3], 0);
        }
        m.patchTopology(added);
        ASSERT_FALSE(m.leafExtra.empty());
    };
    auto halve = [](Mesh& m) {
        m.faces.resize(m.faces.size() / 2);
        // groups holds one entry a face and has to shrink along with faces before the topology is
        // taken up again.
        m.groups.resize(m.faces.size());
        m.topologyChanged();
    };
    struct Step
    {
        const char* name;
        std::vector<std::function<void(Mesh&)>> edits;
    };
    const std::vector<Step> steps = {
        {"split leaves", {split}},
        {"faces added by patching", {patch}},
        {"split leaves, faces added, points moved", {split, patch, move}},
        {"faces turned after a split", {split, turn}},
        {"half the faces after a split", {split, halve}},
    };
    for (int threads : {1, 8})
        for (const Step& st : steps)
        {
            const int saved = omp_get_max_threads();
            omp_set_num_threads(threads);
            Mesh kept = base;
            for (const auto& e : st.edits)
                e(kept);
            kept.buildBVH();
            // The same points and faces, but dropBVH frees the tree's arrays first, so this build
            // has nothing old to lean on.
            Mesh fresh = kept;
            fresh.dropBVH();
            fresh.buildBVH();
            // Put back before the checks, since a failing ASSERT leaves the test at once.
            omp_set_num_threads(saved);
            SCOPED_TRACE(std::string(st.name) + " at " + std::to_string(threads) + " threads");
            EXPECT_EQ(kept.leafFaces, fresh.leafFaces);
            EXPECT_EQ(kept.faceLeaf, fresh.faceLeaf);
            EXPECT_EQ(kept.nodeParent, fresh.nodeParent);
            EXPECT_TRUE(kept.leafExtra.empty());
            ASSERT_EQ(kept.bvhNodes.size(), fresh.bvhNodes.size());
            for (size_t k = 0; k < kept.bvhNodes.size(); ++k)
            {
                const BVHNode &a = kept.bvhNodes[k], &b = fresh.bvhNodes[k];
                ASSERT_TRUE(a.lo == b.lo && a.hi == b.hi && a.left == b.left && a.right == b.right &&
                            a.first == b.first && a.count == b.count && a.extra == b.extra)
                    << k;
            }
            EXPECT_TRUE(kept.bvhPack.words == fresh.bvhPack.words);
            EXPECT_EQ(kept.bvhPack.slot, fresh.bvhPack.slot);
            bvhcheck::expectTreeSound(kept);
        }
}

// The leaves of the 17 triangles are node 1 (x from 0 to 7.5), node 3 (8 to 11.5) and node 4 (12
// to 16.5). A point outside all boxes still gets a leaf, and a tree of one leaf answers 0 wherever
// the point is.
TEST(BvhBuild, LeafForDescendsGreedily)
{
    Mesh m = triangleRow(17);
    EXPECT_EQ(m.leafFor(vec3(-5, 0, 0)), 1);
    EXPECT_EQ(m.leafFor(vec3(100, 0, 0)), 4);
    EXPECT_EQ(m.leafFor(vec3(9.2f, 0.1f, 0)), 3);
    EXPECT_EQ(triangleRow(3).leafFor(vec3(50, 50, 50)), 0);
}

// A refit does not make a tree where there is none. With an empty list it does not look for moved
// points either: the root keeps its box though point 0 now lies outside it.
TEST(BvhRefit, NoBvhAndEmptyListsChangeNothing)
{
    Mesh m = testmesh::grid(2);
    m.refitBVH();
    m.refitAround({0, 1});
    EXPECT_TRUE(m.bvhNodes.empty());

    Mesh b = testmesh::bumpySphere(4);
    std::vector<BVHNode> before = b.bvhNodes;
    b.positions[0] = vec3(9, 9, 9);
    b.refitAround({});
    EXPECT_EQ(b.bvhNodes[0].hi, before[0].hi);
}

TEST(BvhRefit, SingleLeafAndWholeTree)
{
    Mesh m = triangleRow(5);
    // Point 4 is the second point of triangle 1. It sets the new lowest y and highest z, while the
    // highest x, 4.5, still comes from triangle 4.
    m.positions[4] = vec3(3, -7, 2);
    m.refitBVH();
    EXPECT_EQ(m.bvhNodes[0].lo, vec3(0, -7, 0));
    EXPECT_EQ(m.bvhNodes[0].hi, vec3(4.5f, 0.5f, 2));

    Mesh s = testmesh::bumpySphere(10);
    for (vec3& p : s.positions)
        p = p * 1.5f + vec3(0.1f, 0, 0);
    s.refitBVH();
    bvhcheck::expectTreeSound(s);
}

TEST(BvhRefit, AroundMovedPointGrowsRoot)
{
    Mesh m = testmesh::bumpySphere(8);
    int v = 17;
    m.positions[size_t(v)] = m.positions[size_t(v)] * 3.0f;
    // The point is listed twice on purpose: repeats must do no harm.
    m.refitAround({v, v});
    bvhcheck::expectTreeSound(m);
    EXPECT_GE(m.bvhNodes[0].hi.x, m.positions[size_t(v)].x);
    EXPECT_GE(m.bvhNodes[0].hi.y, m.positions[size_t(v)].y);
    EXPECT_GE(m.bvhNodes[0].hi.z, m.positions[size_t(v)].z);
}

TEST(BvhRefit, LeafWalkStopsAtUnchangedAncestor)
{
    Mesh m = testmesh::grid(8);  // 64 quads, 15 nodes
    m.topologyChanged();
    // Mark the root so a refit that reaches it shows.
    m.bvhNodes[0].lo = vec3(-100, -100, -100);
    int v = 10;  // interior point: moving it a little keeps its leaves' boxes
    m.positions[size_t(v)].x += 0.1f;
    m.refitAround({v});
    // The false corner is still there, so the walk ended below the root.
    EXPECT_EQ(m.bvhNodes[0].lo, vec3(-100, -100, -100));
    // Out of the plane: every box above grows, up to the root.
    m.positions[size_t(v)].z = 1;
    m.refitAround({v});
    // Reaching the root rebuilds its box from its children, which wipes out the false corner.
    EXPECT_EQ(m.bvhNodes[0].lo, vec3(0, 0, 0));
    EXPECT_EQ(m.bvhNodes[0].hi.z, 1.0f);
}

TEST(BvhRefit, WholeRefitFallbacks)
{
    // 64 quads: 8 leaves of 8 under 15 nodes; the leaf path takes at most 3 leaves.
    struct Case
    {
        const char* label;
        std::vector<int> points;
        bool addFace;  // faces added without a patch: faceLeaf is short
        bool whole;
    };
    // Points are numbered 9 to a row, so 0, 4 and 8 lie on the bottom edge and 40 = 4 * 9 + 4 is
    // the centre, where four quads meet.
    const Case cases[] = {
        {"one leaf", {0}, false, false},
        {"three leaves", {0, 4, 8}, false, false},
        {"four leaves", {0, 4, 8, 40}, false, true},
        {"stale faceLeaf", {0}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Mesh m = testmesh::grid(8);
        m.topologyChanged();
        // Which leaves the listed points touch.
        std::vector<int> leaves;
        for (int v : c.points)
            for (const int* f = m.facesOf(v).begin; f != m.facesOf(v).end; ++f)
                leaves.push_back(m.faceLeaf[size_t(*f)]);
        std::sort(leaves.begin(), leaves.end());
        leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
        // The stale case touches few leaves as well, yet expects a whole refit for another reason,
        // so the leaf count says nothing there.
        if (!c.addFace)
        {
            EXPECT_EQ(leaves.size() > 3, c.whole) << leaves.size();
        }
        // Move a point that is not listed: only a whole refit sees it.
        const int hidden = 80 - 9 + 7;  // top right corner region
        m.positions[size_t(hidden)].z = 5;
        // Pushed straight onto faces, past patchTopology: 65 faces, but faceLeaf still has 64
        // entries.
        if (c.addFace)
            m.faces.push_back({0, 1, 10, -1});
        m.refitAround(c.points);
        EXPECT_EQ(m.bvhNodes[0].hi.z == 5.0f, c.whole);
    }
}

TEST(BvhRefit, DropFreesEverything)
{
    Mesh m = testmesh::bumpySphere(4);
    std::vector<int> out;
    m.verticesInSphere(m.positions[0], 0.2f, out);
    int32_t s = m.stamp;
    m.dropBVH();
    EXPECT_FALSE(m.hasBVH());
    // Capacity, not size: clearing the arrays would empty them but keep their memory.
    EXPECT_EQ(m.bvhNodes.capacity(), 0u);
    EXPECT_EQ(m.leafFaces.capacity(), 0u);
    EXPECT_EQ(m.faceLeaf.capacity(), 0u);
    EXPECT_EQ(m.nodeParent.capacity(), 0u);
    EXPECT_EQ(m.leafExtra.capacity(), 0u);
    EXPECT_EQ(m.patchedFaces, 0u);
    // The visit marks belong to the points, not the tree, so the stamp and its array outlive the
    // drop.
    EXPECT_EQ(m.stamp, s);
    EXPECT_EQ(m.visitStamp.size(), m.vertexCount());
}

// A local refit gives the boxes of a full refit, for many points (the whole
// team, runs of small levels on one thread) and for a few, at 1 and 8
// threads alike and when called by one thread of a caller's team (the few
// points' gather once shared its loop out over that team and missed leaves).
TEST(BvhRefit, AroundPointsEqualsFullRefitAtAnyThreadCount)
{
    Mesh base = testmesh::grid(300);
    base.topologyChanged();
    struct Case
    {
        const char* name;
        float radius;
        size_t atLeast;
    };
    for (const Case& c : {Case{"many points", 55, 8193}, Case{"a few points", 6, 40}})
    {
        SCOPED_TRACE(c.name);
        Mesh moved = base;
        std::vector<int> list;
        for (size_t v = 0; v < moved.vertexCount(); ++v)
            if (length(moved.positions[v] - vec3(90, 90, 0)) < c.radius)
            {
                list.push_back(int(v));
                moved.positions[v].z = 3 * std::sin(moved.positions[v].x * 0.31f);
            }
        // Guards the size of each case, so that a change to the grid cannot quietly turn "many
        // points" into a few.
        ASSERT_GE(list.size(), c.atLeast);
        // The yardstick: the same moved points with every box refitted. Both trees start from the
        // same old boxes, so a leaf missed by refitAround shows as a difference.
        Mesh full = moved;
        full.refitBVH();
        const int saved = omp_get_max_threads();
        // A positive value is a thread count; a negative one is the size of a calling team. For -4
        // only thread 3 calls refitAround, and the others go straight to the end of the region.
        for (int how : {1, 8, -4})
        {
            SCOPED_TRACE(how > 0 ? "threads " + std::to_string(how) : "the last thread of a team of 4");
            Mesh m = moved;
            if (how > 0)
            {
                omp_set_num_threads(how);
                m.refitAround(list);
            }
            else
            {
#pragma omp parallel num_threads(-how)
                if (omp_get_thread_num() == -how - 1)
                    m.refitAround(list);
            }
            omp_set_num_threads(saved);
            ASSERT_EQ(m.bvhNodes.size(), full.bvhNodes.size());
            for (size_t k = 0; k < m.bvhNodes.size(); ++k)
                ASSERT_TRUE(m.bvhNodes[k].lo == full.bvhNodes[k].lo && m.bvhNodes[k].hi == full.bvhNodes[k].hi)
                    << "node " << k;
        }
    }
}
