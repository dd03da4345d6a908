#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <omp.h>

#include "tests/core/bvh_check.h"
#include "tests/test_meshes.h"

namespace {

std::vector<int> list(IdxSpan s) { return std::vector<int>(s.begin, s.end); }

// Appends a small triangle with three new points around c; returns its index.
int addTriangle(Mesh& m, vec3 c, float s = 0.01f)
{
    int a = m.addVertex(c);
    m.addVertex(c + vec3(s, 0, 0));
    m.addVertex(c + vec3(0, s, 0));
    m.addFace(a, a + 1, a + 2, -1, 0);
    return int(m.faceCount()) - 1;
}

}  // namespace

TEST(Patch, SplitOfOneTriangle)
{
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(1, 0, 0));
    m.addVertex(vec3(0, 1, 0));
    m.addFace(0, 1, 2, -1, 0);
    m.topologyChanged();
    m.faces[0] = {0, 1, 3, -1};
    m.addVertex(vec3(0.5f, 0.5f, 0));
    m.addFace(3, 1, 2, -1, 0);
    m.patchTopology({0, 1});
    EXPECT_EQ(list(m.facesOf(3)), (std::vector<int>{0, 1}));
    EXPECT_EQ(list(m.neighbours(3)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list(m.facesOf(2)), (std::vector<int>{1}));
    for (int v = 0; v < 4; ++v)
        EXPECT_GE(m.overflowSlot[size_t(v)], 0) << v;
    EXPECT_EQ(m.patchedFaces, 1u);
    EXPECT_EQ(m.normals.size(), 4u);
    EXPECT_EQ(m.normals[3], vec3(0, 0, 1));
    EXPECT_EQ(m.visitStamp.size(), 4u);
    bvhcheck::expectTreeSound(m);
}

TEST(Patch, EmptyListAndFallbacks)
{
    Mesh m = testmesh::grid(3);
    m.topologyChanged();
    m.light.assign(m.vertexCount(), 0.5f);
    m.addVertex(vec3(9, 9, 9));
    std::vector<BVHNode> nodes = m.bvhNodes;
    m.patchTopology({});
    EXPECT_EQ(m.colors.size(), m.vertexCount());  // attribute sizes follow
    EXPECT_EQ(m.overflowSlot.size(), m.vertexCount() - 1);  // nothing else
    EXPECT_EQ(m.light.size(), m.vertexCount() - 1);
    EXPECT_EQ(m.bvhNodes.size(), nodes.size());

    // Fewer points than the last build: the full update.
    Mesh g = testmesh::grid(3);
    g.topologyChanged();
    g.faces.pop_back();
    g.positions.pop_back();
    g.patchTopology({0});
    EXPECT_EQ(g.overflowSlot.size(), g.vertexCount());
    EXPECT_TRUE(g.overflowFaces.empty());
    EXPECT_EQ(g.faceLeaf.size(), g.faceCount());
    bvhcheck::expectTreeSound(g);

    // Never built: the full update.
    Mesh n = testmesh::grid(2);
    n.patchTopology({0});
    EXPECT_TRUE(n.adjacencyCurrent());
    EXPECT_TRUE(n.hasBVH());
}

TEST(Patch, NewAttributesAndQueriesAfterPatching)
{
    Mesh m = testmesh::bumpySphere(4);  // 96 quads
    m.light.assign(m.vertexCount(), 0.25f);
    const size_t V = m.vertexCount();
    int f = addTriangle(m, vec3(0, 0, 3));  // far outside
    m.patchTopology({f});
    EXPECT_EQ(m.light.size(), V + 3);
    EXPECT_EQ(m.light[V], 1.0f);
    EXPECT_EQ(m.light[0], 0.25f);
    EXPECT_EQ(m.colors[V], vec3(1, 1, 1));
    // The new face went to the leaf the descent picks, whose box grew.
    int leaf = m.faceLeaf[size_t(f)];
    const BVHNode& n = m.bvhNodes[size_t(leaf)];
    ASSERT_GE(n.extra, 0);
    EXPECT_EQ(m.leafExtra[size_t(n.extra)], std::vector<int>{f});
    EXPECT_GE(n.hi.z, 3.0f);
    EXPECT_GE(m.bvhNodes[0].hi.z, 3.0f);
    bvhcheck::expectTreeSound(m);
    // The patched tree answers queries.
    EXPECT_EQ(m.raycast({{0.002f, 0.002f, 5}, {0, 0, -1}}).face, f);
    int got = -1;
    m.closestPoint(vec3(0, 0, 2.9f), nullptr, &got);
    EXPECT_EQ(got, f);
    std::vector<int> pts;
    m.verticesInSphere(vec3(0, 0, 3), 0.05f, pts);
    std::sort(pts.begin(), pts.end());
    EXPECT_EQ(pts, (std::vector<int>{int(V), int(V) + 1, int(V) + 2}));
}

TEST(Patch, LeafSplitsAtTheNinetySeventhExtraFace)
{
    Mesh m = testmesh::bumpySphere(4);
    const size_t nodes = m.bvhNodes.size();
    std::vector<int> added;
    for (int i = 0; i < 96; ++i)
        added.push_back(addTriangle(m, vec3(0.001f * float(i), 0, 2)));
    m.patchTopology(added);
    const int leaf = m.faceLeaf[size_t(added[0])];
    for (int f : added)
        ASSERT_EQ(m.faceLeaf[size_t(f)], leaf);
    EXPECT_EQ(m.bvhNodes.size(), nodes);  // 96 extra faces: no split
    EXPECT_EQ(m.patchedFaces, 96u);

    const BVHNode old = m.bvhNodes[size_t(leaf)];
    std::vector<int> held(m.leafFaces.begin() + old.first, m.leafFaces.begin() + old.first + old.count);
    held.insert(held.end(), added.begin(), added.end());
    int f97 = addTriangle(m, vec3(0, 0.001f, 2));
    held.push_back(f97);
    m.patchTopology({f97});
    ASSERT_GT(m.bvhNodes.size(), nodes);
    const BVHNode& n = m.bvhNodes[size_t(leaf)];
    EXPECT_GE(n.left, int(nodes));
    EXPECT_GE(n.right, int(nodes));
    EXPECT_EQ(n.extra, -1);
    EXPECT_EQ(n.count, 0);
    EXPECT_TRUE(m.leafExtra[size_t(old.extra)].empty());
    EXPECT_EQ(m.nodeParent.size(), m.bvhNodes.size());
    for (int f : held)
    {
        int l = m.faceLeaf[size_t(f)];
        EXPECT_GE(l, int(nodes));
        EXPECT_LT(m.leafExtra[size_t(m.bvhNodes[size_t(l)].extra)].size(), 97u);
    }
    bvhcheck::expectTreeSound(m);
}

TEST(Patch, CompactThresholds)
{
    // V = 12: two overflow slots are kept, three rebuild.
    struct Case
    {
        int gridW, gridH;  // quads
        int slots;
        size_t patched;
        bool rebuild;
    };
    const Case cases[] = {
        {5, 1, 2, 0, false}, {5, 1, 3, 0, true},  // V = 12
        {6, 5, 7, 5, false}, {6, 5, 7, 6, true},  // V = 42, F = 30
        {6, 5, 8, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.slots << " slots, " << c.patched << " patched");
        Mesh m;
        for (int j = 0; j <= c.gridH; ++j)
            for (int i = 0; i <= c.gridW; ++i)
                m.addVertex(vec3(float(i), float(j), 0));
        for (int j = 0; j < c.gridH; ++j)
            for (int i = 0; i < c.gridW; ++i)
            {
                int a = j * (c.gridW + 1) + i;
                m.addFace(a, a + 1, a + c.gridW + 2, a + c.gridW + 1, 0);
            }
        m.topologyChanged();
        for (int s = 0; s < c.slots; ++s)
        {
            m.overflowFaces.push_back(list(m.facesOf(s)));
            m.overflowSlot[size_t(s)] = s;
            m.overflowNbrs.push_back({});
        }
        m.patchedFaces = c.patched;
        m.compactTopology();
        EXPECT_EQ(m.overflowFaces.empty(), c.rebuild);
        EXPECT_EQ(m.patchedFaces == 0, c.rebuild || c.patched == 0);
    }

    Mesh grown = testmesh::grid(2);
    grown.topologyChanged();
    grown.addVertex(vec3(5, 5, 5));
    grown.compactTopology();
    EXPECT_EQ(grown.overflowSlot.size(), grown.vertexCount());
}

TEST(Patch, DeepPatchedTreeAnswersQueries)
{
    // Batches of 97 copies of one far triangle: each batch lands in one leaf
    // of the copies before it and splits it, growing that corner of the tree
    // far deeper than any full build.
    Mesh m = testmesh::bumpySphere(4);
    int f = -1;
    for (int batch = 0; batch < 40; ++batch)
    {
        std::vector<int> added;
        for (int i = 0; i < 97; ++i)
            added.push_back(f = addTriangle(m, vec3(0, 0, 3)));
        m.patchTopology(added);
    }
    int depth = 0;
    for (int k = m.faceLeaf[size_t(f)]; k > 0; k = m.nodeParent[size_t(k)])
        ++depth;
    EXPECT_GT(depth, 130);
    bvhcheck::expectTreeSound(m);

    vec3 p = m.positions[size_t(m.faces[size_t(f)][0])] + vec3(0, 0, 0.5f);
    int got = -1;
    vec3 q = m.closestPoint(p, nullptr, &got);
    EXPECT_NEAR(q.z, 3.0f, 1e-6f);
    EXPECT_GE(got, 96);
    MeshHit h = m.raycast({p, {0, 0, -1}});
    EXPECT_TRUE(h.hit);
    EXPECT_NEAR(h.t, 0.5f, 1e-5f);
}

TEST(Patch, BigLeafSplitsOnAnyThreadCountAsOneSplitAfterAnother)
{
    // Thousands of small triangles in one spot join one leaf in one call: its
    // subtree is built on several threads with a packed tree, and must be the
    // tree the one-by-one split of an unpacked tree makes, with the same
    // point lists.
    Mesh base = testmesh::bumpySphere(14);
    std::vector<int> added;
    for (int i = 0; i < 6000; ++i)
        added.push_back(addTriangle(base, vec3(0.0001f * float(i % 80), 0.00013f * float(i / 80), 2), 0.0002f));
    Mesh serial = base;
    serial.bvhPack = BVHPack();
    serial.rayTree = RayTree();
    serial.patchTopology(added);
    ASSERT_FALSE(serial.packCurrent());
    const int saved = omp_get_max_threads();
    for (int threads : {1, 8})
    {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        Mesh m = base;
        m.patchTopology(added);
        ASSERT_TRUE(m.packCurrent());
        ASSERT_EQ(m.bvhNodes.size(), serial.bvhNodes.size());
        ASSERT_GT(m.bvhNodes.size(), base.bvhNodes.size() + 1000);
        for (size_t k = 0; k < m.bvhNodes.size(); ++k)
        {
            const BVHNode &a = m.bvhNodes[k], &b = serial.bvhNodes[k];
            ASSERT_EQ(a.lo, b.lo) << k;
            ASSERT_EQ(a.hi, b.hi) << k;
            ASSERT_EQ(std::vector<int>({a.left, a.right, a.first, a.count, a.extra}),
                      std::vector<int>({b.left, b.right, b.first, b.count, b.extra}))
                << k;
        }
        EXPECT_EQ(m.nodeParent, serial.nodeParent);
        EXPECT_EQ(m.leafExtra, serial.leafExtra);
        EXPECT_EQ(m.faceLeaf, serial.faceLeaf);
        EXPECT_EQ(m.overflowSlot, serial.overflowSlot);
        EXPECT_EQ(m.overflowFaces, serial.overflowFaces);
        EXPECT_EQ(m.overflowNbrs, serial.overflowNbrs);
        EXPECT_EQ(m.normals, serial.normals);
        bvhcheck::expectTreeSound(m);
    }
    omp_set_num_threads(saved);
    // The new points take their lists' slots in the order the list first
    // names them, after the slots before.
    const int firstNew = int(base.vertexCount()) - 3 * int(added.size());
    int slot = int(base.overflowFaces.size());
    for (int v = firstNew; v < int(base.vertexCount()); ++v)
    {
        ASSERT_EQ(serial.overflowSlot[size_t(v)], slot++) << v;
        EXPECT_EQ(list(serial.facesOf(v)), std::vector<int>{added[size_t((v - firstNew) / 3)]});
    }
}

TEST(Patch, NewFacesJoinTheirLeavesInListOrderOnAnyThreadCount)
{
    // New triangles all over a sphere, listed out of order among old faces
    // and one named twice: each leaf's extra list takes its new faces in
    // list order, leaves without one get theirs in the order the list first
    // names them, and the whole tree is the same at 1 and 8 threads.
    Mesh base = testmesh::bumpySphere(14);
    const int oldFaces = int(base.faceCount());
    std::vector<int> added;
    for (int i = 0; i < 3000; ++i)
    {
        const float a = 2.399963f * float(i), z = 1.0f - 2.0f * (float(i) + 0.5f) / 3000.0f;
        const float r = std::sqrt(1.0f - z * z);
        added.push_back(addTriangle(base, 1.01f * vec3(r * std::cos(a), r * std::sin(a), z), 0.002f));
    }
    std::reverse(added.begin() + 1000, added.begin() + 2000);
    for (int i = 0; i < 600; ++i)
        added.insert(added.begin() + 5 * i, (i * 37) % oldFaces);
    added.push_back(added[700]);

    // The leaf of each new face as the tree stands before the patch.
    std::vector<std::vector<int>> expect(base.bvhNodes.size());
    std::vector<int> firstAt(base.bvhNodes.size(), -1);
    std::vector<uint8_t> seen(base.faceCount(), 0);
    for (size_t i = 0; i < added.size(); ++i)
    {
        const int f = added[i];
        if (f < oldFaces || seen[size_t(f)])
            continue;
        seen[size_t(f)] = 1;
        const Face& q = base.faces[size_t(f)];
        const vec3 c = (base.positions[size_t(q[0])] + base.positions[size_t(q[1])] + base.positions[size_t(q[2])]) / 3.0f;
        const int leaf = base.leafFor(c);
        if (firstAt[size_t(leaf)] < 0)
            firstAt[size_t(leaf)] = int(i);
        expect[size_t(leaf)].push_back(f);
    }

    const int saved = omp_get_max_threads();
    std::vector<Mesh> got;
    for (int threads : {1, 8})
    {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        Mesh m = base;
        m.patchTopology(added);
        EXPECT_EQ(m.patchedFaces, base.patchedFaces + 3000);
        std::vector<std::pair<int, int>> fresh;  // first list place, extra list
        int kept = 0;
        for (size_t k = 0; k < expect.size(); ++k)
        {
            const BVHNode& n = m.bvhNodes[k];
            if (expect[k].empty() || n.left >= 0)
                continue;  // no new face, or split
            ++kept;
            std::vector<int> want;
            if (base.bvhNodes[k].extra >= 0)
                want = base.leafExtra[size_t(base.bvhNodes[k].extra)];
            else
                fresh.push_back({firstAt[k], n.extra});
            want.insert(want.end(), expect[k].begin(), expect[k].end());
            ASSERT_GE(n.extra, 0) << k;
            EXPECT_EQ(m.leafExtra[size_t(n.extra)], want) << k;
        }
        EXPECT_GT(kept, 100);
        std::sort(fresh.begin(), fresh.end());
        for (size_t j = 1; j < fresh.size(); ++j)
            EXPECT_LT(fresh[j - 1].second, fresh[j].second) << j;
        bvhcheck::expectTreeSound(m);
        got.push_back(std::move(m));
    }
    omp_set_num_threads(saved);
    const Mesh &a = got[0], &b = got[1];
    ASSERT_EQ(a.bvhNodes.size(), b.bvhNodes.size());
    for (size_t k = 0; k < a.bvhNodes.size(); ++k)
        ASSERT_EQ(std::vector<int>({a.bvhNodes[k].left, a.bvhNodes[k].right, a.bvhNodes[k].count, a.bvhNodes[k].extra}),
                  std::vector<int>({b.bvhNodes[k].left, b.bvhNodes[k].right, b.bvhNodes[k].count, b.bvhNodes[k].extra}))
            << k;
    EXPECT_EQ(a.leafExtra, b.leafExtra);
    EXPECT_EQ(a.faceLeaf, b.faceLeaf);
    EXPECT_EQ(a.bvhPack.words, b.bvhPack.words);
}
