// The query copy of the BVH (bvhPack) must give exactly the answers of the
// walk over bvhNodes, also after patching, leaf splits, refits and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <omp.h>

#include "core/bvh_pack.h"
#include "tests/core/bvh_check.h"
#include "tests/test_meshes.h"

namespace {

// Every query of m, answered from its pack and from bvhNodes alone.
void expectSameAnswers(const Mesh& m, uint32_t seed, int count)
{
    ASSERT_TRUE(m.packCurrent());
    Mesh raw = m;
    raw.bvhPack = BVHPack();
    ASSERT_FALSE(raw.packCurrent());
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.6f, 1.6f);
    auto point = [&] { return vec3(u(rng), u(rng), u(rng)); };
    std::vector<int> a, b;
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(i);
        const Ray ray{point() * 1.5f, normalize(point())};
        const MeshHit h = m.raycast(ray), g = raw.raycast(ray);
        ASSERT_EQ(h.hit, g.hit);
        ASSERT_EQ(h.t, g.t);
        ASSERT_EQ(h.face, g.face);
        EXPECT_EQ(h.point, g.point);
        EXPECT_EQ(h.normal, g.normal);

        const vec3 p = point();
        vec3 n1, n2;
        int f1 = -2, f2 = -2;
        ASSERT_EQ(m.closestPoint(p, &n1, &f1), raw.closestPoint(p, &n2, &f2));
        ASSERT_EQ(f1, f2);
        EXPECT_EQ(n1, n2);
        const vec3 dir = normalize(point());
        const float minDot = i % 3 == 0 ? 0.5f : 0.0f;
        ASSERT_EQ(m.closestPointFacing(p, dir, minDot, &n1), raw.closestPointFacing(p, dir, minDot, &n2));
        EXPECT_EQ(n1, n2);

        const float r = 0.05f + 0.5f * float(i % 5) / 5.0f;
        m.verticesInSphere(p * 0.8f, r, a);
        raw.verticesInSphere(p * 0.8f, r, b);
        ASSERT_EQ(a, b);  // same points in the same order
        m.facesNear(p * 0.8f, r, a);
        raw.facesNear(p * 0.8f, r, b);
        ASSERT_EQ(a, b);
    }
}

// Splits quad or triangle f at its centre into a fan of triangles, as dynamic
// topology does, and returns the rewritten and the new faces.
std::vector<int> splitAtCentre(Mesh& m, int f)
{
    const Face old = m.faces[size_t(f)];
    const int n = Mesh::cornerCount(old);
    const int c = m.addVertex(m.faceCenter(f) * 1.01f);
    std::vector<int> out{f};
    m.faces[size_t(f)] = {old[0], old[1], c, -1};
    for (int k = 1; k < n; ++k)
    {
        m.addFace(old[size_t(k)], old[size_t((k + 1) % n)], c, -1, 0);
        out.push_back(int(m.faceCount()) - 1);
    }
    return out;
}

}  // namespace

TEST(BvhPack, BuiltMeshesAnswerAsTheTreeWalk)
{
    expectSameAnswers(testmesh::bumpySphere(14), 3, 1500);

    // Axis-parallel rays onto a grid meet edges and corners shared by
    // several faces at equal parameters: the tie order must hold.
    Mesh g = testmesh::grid(16);
    g.topologyChanged();
    Mesh raw = g;
    raw.bvhPack = BVHPack();
    for (int j = 0; j <= 32; ++j)
        for (int i = 0; i <= 32; ++i)
        {
            const Ray ray{{0.5f * float(i), 0.5f * float(j), 2}, {0, 0, -1}};
            ASSERT_EQ(g.raycast(ray).face, raw.raycast(ray).face) << i << " " << j;
            std::vector<int> a, b;
            g.verticesInSphere(ray.origin - vec3(0, 0, 2), 1.0f, a);
            raw.verticesInSphere(ray.origin - vec3(0, 0, 2), 1.0f, b);
            ASSERT_EQ(a, b);
        }
}

TEST(BvhPack, FacesNearTestsEveryFaceOfABlockWithANaNCorner)
{
    // Leaf boxes skip a NaN corner but the face test does not: a block
    // wholly inside the sphere still tests its faces then.
    Mesh m = testmesh::bumpySphere(14);
    const int v = m.faces[0][0];
    m.positions[size_t(v)].x = std::nanf("");
    m.topologyChanged();
    Mesh raw = m;
    raw.bvhPack = BVHPack();
    std::vector<int> a, b;
    for (float r : {0.3f, 1.0f, 4.0f})
    {
        m.facesNear(m.positions[size_t(m.faces[0][1])], r, a);
        raw.facesNear(raw.positions[size_t(raw.faces[0][1])], r, b);
        EXPECT_EQ(a, b) << r;
    }
    m.facesNear(vec3(0, 0, 0), 4.0f, a);
    EXPECT_EQ(std::count(a.begin(), a.end(), 0), 0);
}

TEST(BvhPack, FollowsPatchingSplitsRefitsAndCopies)
{
    Mesh m = testmesh::bumpySphere(10);  // 600 quads, 127 nodes
    const size_t nodes = m.bvhNodes.size();
    std::mt19937 rng(9);
    // Refine one region over and over so its leaves overflow and split.
    for (int step = 0; step < 60; ++step)
    {
        std::vector<int> list;
        for (int i = 0; i < 6; ++i)
        {
            const int f = step % 4 == 3 ? int(rng() % m.faceCount()) : int(rng() % 40);
            for (int g : splitAtCentre(m, f))
                list.push_back(g);
        }
        m.patchTopology(list);
        ASSERT_TRUE(m.packCurrent()) << step;
        EXPECT_LE(m.bvhPack.garbage, m.bvhPack.words.size() / 2);
    }
    ASSERT_GT(m.bvhNodes.size(), nodes);  // leaves were split
    bvhcheck::expectTreeSound(m);
    expectSameAnswers(m, 4, 800);

    // Moved points: refits renew the point copies and the pair boxes.
    std::vector<int> moved;
    for (int i = 0; i < 200; ++i)
        moved.push_back(int(rng() % m.vertexCount()));
    for (int v : moved)
        m.positions[size_t(v)] *= 1.2f;
    m.refitAround(moved);
    bvhcheck::expectTreeSound(m);
    expectSameAnswers(m, 5, 400);
    for (vec3& p : m.positions)
        p = p * 0.7f + vec3(0.1f, 0, 0);
    m.refitBVH();
    expectSameAnswers(m, 6, 400);

    // A copy carries its own pack.
    Mesh c = m;
    EXPECT_TRUE(c.packCurrent());
    m.dropBVH();
    EXPECT_FALSE(m.packCurrent());
    EXPECT_EQ(m.bvhPack.words.capacity(), 0u);
    expectSameAnswers(c, 7, 200);
}

TEST(BvhPack, ManyFacesInOneLeafSplitAndPackAsAFullPack)
{
    // Hundreds of new faces land in a few leaves in one call: those leaves
    // overflow and split, and their blocks (corners, point copies, owner
    // marks) are what a full pack of the same tree writes.
    Mesh m = testmesh::bumpySphere(14);
    const size_t nodes = m.bvhNodes.size();
    for (int round = 0; round < 2; ++round)
    {
        // Faces split again and again around two faces.
        std::vector<int> list, work{round * 101, round * 101 + 1};
        for (size_t i = 0; i < work.size() && list.size() < 800; ++i)
            for (int g : splitAtCentre(m, work[i]))
            {
                list.push_back(g);
                work.push_back(g);
            }
        m.patchTopology(list);
        ASSERT_TRUE(m.packCurrent());
    }
    ASSERT_GT(m.bvhNodes.size(), nodes);
    bvhcheck::expectTreeSound(m);
    Mesh fresh = m;
    fresh.packBVH();
    auto block = [](const Mesh& x, size_t k) {
        const uint32_t* b = x.bvhPack.words.data() + ~bvhpack::refOf(x.bvhPack, int(k));
        return std::vector<uint32_t>(b, b + bvhpack::blockWords(b));
    };
    for (size_t k = 0; k < m.bvhNodes.size(); ++k)
        if (m.bvhNodes[k].left < 0)
        {
            ASSERT_EQ(block(m, k), block(fresh, k)) << "leaf " << k;
        }
    expectSameAnswers(m, 14, 600);
}

TEST(BvhPack, WideBlocksOfManyPoints)
{
    // 96 separate triangles patched into one leaf: its block holds over 254
    // points and records corners in two bytes.
    Mesh m = testmesh::bumpySphere(4);
    std::vector<int> added;
    for (int i = 0; i < 96; ++i)
    {
        const vec3 c(0.02f * float(i % 10), 0.02f * float(i / 10), 1.4f);
        const int a = m.addVertex(c);
        m.addVertex(c + vec3(0.015f, 0, 0));
        m.addVertex(c + vec3(0, 0.015f, 0.01f));
        m.addFace(a, a + 1, a + 2, -1, 0);
        added.push_back(int(m.faceCount()) - 1);
    }
    m.patchTopology(added);
    ASSERT_TRUE(m.packCurrent());
    const int leaf = m.faceLeaf[size_t(added[0])];
    const int ref = m.bvhPack.slot[size_t(leaf)] < 0
                        ? m.bvhPack.rootRef
                        : m.bvhPack.pairs[size_t(m.bvhPack.slot[size_t(leaf)] >> 1)].ref[m.bvhPack.slot[size_t(leaf)] & 1];
    ASSERT_LT(ref, 0);
    EXPECT_GT(m.bvhPack.words[size_t(~ref) + 1] >> 16, 254u);
    expectSameAnswers(m, 10, 300);
    for (int i = 0; i < 50; ++i)
    {
        const Ray down{{0.02f * float(i % 10) + 0.004f, 0.02f * float(i / 10) + 0.004f, 3}, {0, 0, -1}};
        EXPECT_EQ(m.raycast(down).face, added[size_t(i)]);
    }
}

TEST(BvhPack, StaleTreesFallBackToTheTreeWalk)
{
    Mesh m = testmesh::bumpySphere(4);
    ASSERT_TRUE(m.packCurrent());
    m.splitLeaf(m.faceLeaf[0]);  // outside patching: the pack follows
    EXPECT_TRUE(m.packCurrent());
    bvhcheck::expectTreeSound(m);
    expectSameAnswers(m, 8, 200);
    m.faces.push_back({0, 1, 2, -1});  // faces changed without an update
    EXPECT_FALSE(m.packCurrent());
    m.positions.resize(3);
    m.faces.clear();
    EXPECT_FALSE(m.packCurrent());
}

TEST(BvhPack, TurnedCornerListsAreLaidOutAgain)
{
    // Quads whose corner lists are turned by one place (the other split):
    // their blocks are rewritten in place, as a fresh pack would lay them.
    auto turn = [](Mesh& m, int step, int phase) {
        std::vector<int> list;
        for (size_t f = size_t(phase); f < m.faceCount(); f += size_t(step))
        {
            Face& c = m.faces[f];
            if (c[3] < 0)
                continue;
            c = {c[1], c[2], c[3], c[0]};
            list.push_back(int(f));
        }
        m.cornersTurned(list);
        return list;
    };
    Mesh m = testmesh::bumpySphere(14);
    const size_t words = m.bvhPack.words.size();
    ASSERT_FALSE(turn(m, 3, 1).empty());
    ASSERT_TRUE(m.packCurrent());
    EXPECT_EQ(m.bvhPack.words.size(), words);  // nothing appended
    Mesh fresh = m;
    fresh.packBVH();
    EXPECT_EQ(m.bvhPack.words, fresh.bvhPack.words);
    expectSameAnswers(m, 11, 800);

    // Points moved before the refit keep their old copies until it runs.
    std::vector<int> moved;
    for (int v = 0; v < int(m.vertexCount()); v += 7)
    {
        m.positions[size_t(v)] *= 1.05f;
        moved.push_back(v);
    }
    turn(m, 5, 2);
    m.refitAround(moved);
    fresh = m;
    fresh.packBVH();
    EXPECT_EQ(m.bvhPack.words, fresh.bvhPack.words);
    expectSameAnswers(m, 12, 400);

    // After patching (extra lists, dead blocks) as well.
    for (int i = 0; i < 12; ++i)
        m.patchTopology(splitAtCentre(m, i * 17));
    turn(m, 2, 0);
    ASSERT_TRUE(m.packCurrent());
    expectSameAnswers(m, 13, 400);
}

TEST(BvhPack, LargeGathersListTheWalkOrderAtAnyThreadCount)
{
    // 6 * 130^2 faces: gathers of tens of thousands of points walk the top
    // subtrees on several threads and must still list the tree walk's order.
    Mesh m = testmesh::bumpySphere(130);
    Mesh raw = m;
    raw.bvhPack = BVHPack();
    ASSERT_FALSE(raw.packCurrent());
    const int saved = omp_get_max_threads();
    struct Gather
    {
        vec3 c;
        float r;
    };
    std::vector<int> a, b;
    for (Gather g : {Gather{vec3(0, 0, 1), 0.7f}, Gather{vec3(0.6f, 0.5f, 0.4f), 0.8f}, Gather{vec3(), 3.0f},
                     Gather{vec3(0, 0, 1.2f), 0.05f}})
    {
        raw.verticesInSphere(g.c, g.r, b);
        if (g.r > 0.1f)
        {
            EXPECT_GT(b.size(), 8000u) << g.r;
        }
        for (int threads : {1, 8})
        {
            omp_set_num_threads(threads);
            m.verticesInSphere(g.c, g.r, a);
            ASSERT_EQ(a, b) << "radius " << g.r << " threads " << threads;
        }
    }
    omp_set_num_threads(saved);
}

TEST(BvhPack, LargePatchesMarkOwnersAsAFullPackAtAnyThreadCount)
{
    // Thousands of faces split in one call: owners of tens of thousands of
    // points are found on several threads and must be the full pack's.
    const Mesh base = testmesh::bumpySphere(40);
    const int saved = omp_get_max_threads();
    std::vector<uint32_t> first;
    for (int threads : {1, 8})
    {
        omp_set_num_threads(threads);
        Mesh m = base;
        std::vector<int> list;
        for (int f = 0; f < int(base.faceCount()); f += 2)
            for (int g : splitAtCentre(m, f))
                list.push_back(g);
        m.patchTopology(list);
        ASSERT_TRUE(m.packCurrent());
        Mesh fresh = m;
        fresh.packBVH();
        for (size_t k = 0; k < m.bvhNodes.size(); ++k)
            if (m.bvhNodes[k].left < 0)
            {
                const uint32_t* b = m.bvhPack.words.data() + ~bvhpack::refOf(m.bvhPack, int(k));
                const uint32_t* c = fresh.bvhPack.words.data() + ~bvhpack::refOf(fresh.bvhPack, int(k));
                ASSERT_EQ(std::vector<uint32_t>(b, b + bvhpack::blockWords(b)),
                          std::vector<uint32_t>(c, c + bvhpack::blockWords(c)))
                    << "leaf " << k << " threads " << threads;
            }
        const std::vector<uint32_t> words(m.bvhPack.words.begin(), m.bvhPack.words.end());
        if (threads == 1)
            first = words;
        else
            EXPECT_EQ(words, first);
    }
    omp_set_num_threads(saved);
}
