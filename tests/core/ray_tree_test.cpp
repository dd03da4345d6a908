// The ray tree must answer every ray exactly as the walk over the BVH does
// (parameter, face, ties, hidden faces), also after refits, patching with
// leaf splits and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <omp.h>

#include "core/bvh_pack.h"
#include "core/closest_near.h"
#include "core/normals_refit.h"
#include "core/ray_kernel.h"
#include "core/ray_within.h"
#include "tests/core/bvh_check.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/test_meshes.h"

namespace {

// Every live lane of every node holds what it names: child lanes, the faces
// of its chunk, or the leaf's box; every leaf's lanes name its pack reference.
void expectLanesSound(const Mesh& m)
{
    const RayTree& t = m.rayTree;
    ASSERT_FALSE(t.nodes.empty());
    auto inside = [](const RayNode& x, int i, vec3 lo, vec3 hi) {
        return x.lox[i] <= lo.x && x.loy[i] <= lo.y && x.loz[i] <= lo.z && x.hix[i] >= hi.x && x.hiy[i] >= hi.y &&
               x.hiz[i] >= hi.z;
    };
    for (size_t n = 0; n < t.nodes.size(); ++n)
    {
        const RayNode& x = t.nodes[n];
        for (int i = 0; i < kRayLanes; ++i)
        {
            if (!(x.live & (1u << i)))
                continue;
            if (x.kind[i] == kRayNodeLane)
            {
                const RayNode& c = t.nodes[size_t(x.ref[i])];
                ASSERT_EQ(c.parent, kRayLanes * int(n) + i);
                for (int j = 0; j < kRayLanes; ++j)
                {
                    if (c.live & (1u << j))
                    {
                        EXPECT_TRUE(inside(x, i, vec3(c.lox[j], c.loy[j], c.loz[j]), vec3(c.hix[j], c.hiy[j], c.hiz[j])));
                    }
                }
                continue;
            }
        }
    }
    for (size_t k = 0; k + 1 < t.laneStart.size(); ++k)
        for (int j = t.laneStart[k]; j < t.laneStart[k + 1]; ++j)
        {
            const int s = t.lanes[size_t(j)];
            const RayNode& x = t.nodes[size_t(s / kRayLanes)];
            const int i = s % kRayLanes;
            if (!(x.live & (1u << i)))
                continue;
            if (x.kind[i] == kRayPackLane)
            {
                ASSERT_EQ(x.ref[i], bvhpack::refOf(m.bvhPack, int(k)));
                EXPECT_TRUE(inside(x, i, m.bvhNodes[k].lo, m.bvhNodes[k].hi));
                continue;
            }
            // A chunk: the leaf's block, its box, and the faces' corners as
            // the mesh has them now.
            ASSERT_EQ(x.ref[i], t.laneChunk[size_t(j)]);
            const RayChunk& c = t.chunks[size_t(x.ref[i])];
            ASSERT_EQ(c.ref, bvhpack::refOf(m.bvhPack, int(k)));
            ASSERT_LT(c.ref, 0);
            const uint32_t* b = m.bvhPack.words.data() + ~c.ref;
            ASSERT_EQ(int(b[0]), int(k));
            ASSERT_EQ(c.leaf, int(k));
            EXPECT_EQ(bvhpack::blockLo(b), m.bvhNodes[k].lo);
            EXPECT_EQ(bvhpack::blockHi(b), m.bvhNodes[k].hi);
            EXPECT_EQ(vec3(c.lo[0], c.lo[1], c.lo[2]), m.bvhNodes[k].lo);
            EXPECT_EQ(vec3(c.hi[0], c.hi[1], c.hi[2]), m.bvhNodes[k].hi);
            const uint32_t f0 = uint32_t(x.kind[i]) * kChunkFaces;
            ASSERT_EQ(c.first, f0);
            for (uint32_t l = 0; l < kChunkFaces; ++l)
            {
                const uint32_t f = f0 + l;
                if (f >= bvhpack::faceCount(b))
                {
                    EXPECT_EQ(c.face[l], -1);
                    EXPECT_EQ(c.use & (0x11u << l), 0u);
                    continue;
                }
                const int fi = bvhpack::faceId(m, b, f);
                ASSERT_EQ(c.face[l], fi) << "leaf " << k << " face " << f;
                const Face& fc = m.faces[size_t(fi)];
                EXPECT_EQ(c.use & (0x11u << l), fc[3] < 0 ? 1u << l : 0x11u << l);
                for (int q = 0; q < Mesh::cornerCount(fc); ++q)
                    EXPECT_EQ(raykernel::chunkCorner(c, int(l), q), m.positions[size_t(fc[size_t(q)])])
                        << "leaf " << k << " face " << f << " corner " << q;
                vec3 lo, hi;
                bvhcheck::exactFaceBox(m, fi, lo, hi);
                EXPECT_TRUE(inside(x, i, lo, hi)) << "leaf " << k << " face " << f;
            }
        }
}

// Two refits of one mesh left the same boxes, pack and ray tree, byte for
// byte.
void expectSameBoxesPackAndTree(const Mesh& m, const Mesh& want)
{
    ASSERT_EQ(m.bvhNodes.size(), want.bvhNodes.size());
    for (size_t k = 0; k < m.bvhNodes.size(); ++k)
    {
        ASSERT_EQ(m.bvhNodes[k].lo, want.bvhNodes[k].lo) << k;
        ASSERT_EQ(m.bvhNodes[k].hi, want.bvhNodes[k].hi) << k;
    }
    ASSERT_TRUE(m.bvhPack.words == want.bvhPack.words);
    ASSERT_EQ(m.bvhPack.pairs.size(), want.bvhPack.pairs.size());
    for (size_t x = 0; x < m.bvhPack.pairs.size(); ++x)
        ASSERT_EQ(std::memcmp(&m.bvhPack.pairs[x], &want.bvhPack.pairs[x], sizeof(BVHPair)), 0) << x;
    ASSERT_EQ(m.rayTree.nodes.size(), want.rayTree.nodes.size());
    for (size_t x = 0; x < m.rayTree.nodes.size(); ++x)
        ASSERT_EQ(std::memcmp(&m.rayTree.nodes[x], &want.rayTree.nodes[x], sizeof(RayNode)), 0) << x;
    ASSERT_EQ(m.rayTree.chunks.size(), want.rayTree.chunks.size());
    for (size_t x = 0; x < m.rayTree.chunks.size(); ++x)
        ASSERT_EQ(std::memcmp(&m.rayTree.chunks[x], &want.rayTree.chunks[x], sizeof(RayChunk)), 0) << x;
}

// closestPointNear of q gives the plain answer (face, point, normal) from
// any hint: the answer itself, a neighbour in the face list, one picked by
// salt, none, and indices past the faces.
void expectSameFromHints(const Mesh& m, vec3 q, int face, vec3 point, vec3 normal, uint32_t salt)
{
    const int F = int(m.faceCount());
    for (const int near : {face, face + 1, F > 0 ? int(salt % uint32_t(F)) : 0, -1, F, F / 2, -7})
    {
        vec3 n(9, 9, 9);
        int f = -2;
        const vec3 at = closestPointNear(m, q, near, &n, &f);
        ASSERT_EQ(f, face) << "hint " << near;
        ASSERT_EQ(at, point) << "hint " << near;
        if (face >= 0)
        {
            ASSERT_EQ(n, normal) << "hint " << near;
        }
    }
}

// Rays and closest points of m answered by its ray tree, by the pack and by
// bvhNodes alone.
void expectSameRays(const Mesh& m, uint32_t seed, int count)
{
    ASSERT_TRUE(m.rayCurrent());
    Mesh packed = m;
    packed.rayTree = RayTree();
    ASSERT_FALSE(packed.rayCurrent());
    ASSERT_TRUE(packed.packCurrent());
    Mesh raw = m;
    raw.bvhPack = BVHPack();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.6f, 1.6f);
    auto point = [&] { return vec3(u(rng), u(rng), u(rng)); };
    const vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int hits = 0;
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(i);
        // From outside and from inside, at random or along an axis.
        const vec3 o = point() * (i % 2 ? 1.5f : 0.5f);
        const vec3 d = i % 4 == 3 ? axes[size_t(rng() % 6)] : normalize(point());
        const Ray ray{o, d};
        const MeshHit a = m.raycast(ray), b = packed.raycast(ray), c = raw.raycast(ray);
        ASSERT_EQ(a.hit, c.hit);
        ASSERT_EQ(a.t, c.t);
        ASSERT_EQ(a.face, c.face);
        ASSERT_EQ(b.face, c.face);
        EXPECT_EQ(a.point, c.point);
        EXPECT_EQ(a.normal, c.normal);
        hits += a.hit;

        // Closest points from near the surface, inside it and far off.
        const vec3 q = i % 3 == 0 ? point() * 3.0f : i % 3 == 1 ? normalize(point()) * (0.85f + 0.1f * float(i % 4)) : point();
        vec3 na, nb, nc;
        int fa = -2, fb = -2, fc = -2;
        const vec3 pa = m.closestPoint(q, &na, &fa), pb = packed.closestPoint(q, &nb, &fb), pc = raw.closestPoint(q, &nc, &fc);
        ASSERT_EQ(fa, fc) << q.x << " " << q.y << " " << q.z;
        ASSERT_EQ(fb, fc);
        ASSERT_EQ(pa, pc);
        ASSERT_EQ(pb, pc);
        EXPECT_EQ(na, nc);
        expectSameFromHints(m, q, fc, pc, nc, uint32_t(i) * 2654435761u);
    }
    EXPECT_GT(hits, count / 4);
}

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

TEST(RayTree, BuiltMeshesAnswerAsTheWalk)
{
    Mesh m = testmesh::bumpySphere(24);  // 3456 quads
    expectLanesSound(m);
    expectSameRays(m, 1, 4000);
    // Every triangle test the processor has: eight and one at a time.
    for (int lanes : {8, 1})
    {
        raytree::castLanes = lanes;
        expectSameRays(m, 1, 2000);
    }
    raytree::castLanes = 8;

    // Hidden faces: hiding changes no derived data.
    std::mt19937 rng(2);
    for (int i = 0; i < 600; ++i)
        m.groups[rng() % m.faceCount()] |= kHiddenBit;
    expectSameRays(m, 3, 3000);

    // A triangle mesh whose leaves hold triangles only.
    Mesh tri;
    for (const vec3& p : m.positions)
        tri.addVertex(p);
    for (const Face& f : m.faces)
    {
        tri.addFace(f[0], f[1], f[2], -1, 0);
        tri.addFace(f[0], f[2], f[3], -1, 0);
    }
    tri.topologyChanged();
    expectSameRays(tri, 4, 2000);

    // Small and far from the origin, and large: lane margins at both scales.
    for (const float scale : {1e-3f, 1e4f})
    {
        Mesh moved = m;
        for (vec3& p : moved.positions)
            p = p * scale + vec3(300.0f, -20.0f, 0.5f);
        moved.topologyChanged();
        expectLanesSound(moved);
        Mesh raw = moved;
        raw.bvhPack = BVHPack();
        std::mt19937 r(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (const vec3 o : {vec3(300.0f, -20.0f, 0.5f), vec3(300.0f, -20.0f, 0.5f) + vec3(2, 1, 1) * scale})
            for (int i = 0; i < 500; ++i)
            {
                const Ray ray{o, normalize(vec3(u(r), u(r), u(r)))};
                const MeshHit a = moved.raycast(ray), c = raw.raycast(ray);
                ASSERT_EQ(a.hit, c.hit);
                ASSERT_EQ(a.t, c.t);
                ASSERT_EQ(a.face, c.face);
                const vec3 q = ray.origin + ray.dir * (0.5f * scale);
                ASSERT_EQ(moved.closestPoint(q), raw.closestPoint(q));
            }
    }

    // Faces that share no points: leaf blocks of 32 and 24 point copies, past
    // what the register path of the lane tests holds and at its limit.
    for (const Mesh* from : {&m, &tri})
    {
        Mesh soup;
        for (const Face& f : from->faces)
        {
            int c[4] = {-1, -1, -1, -1};
            for (int k = 0; k < Mesh::cornerCount(f); ++k)
                c[k] = soup.addVertex(from->positions[size_t(f[size_t(k)])]);
            soup.addFace(c[0], c[1], c[2], c[3], 0);
        }
        soup.topologyChanged();
        expectSameRays(soup, 5, 2000);
    }
}

TEST(RayTree, AxisRaysOntoGridsKeepTheWalksTies)
{
    // Rays along the axes through grid lines and corners meet several faces
    // at equal parameters, and run along the planes of leaf boxes.
    for (int n : {16, 40})
    {
        Mesh g = testmesh::grid(n);
        g.topologyChanged();
        ASSERT_TRUE(g.rayCurrent());
        Mesh raw = g;
        raw.bvhPack = BVHPack();
        for (int j = 0; j <= 2 * n; ++j)
            for (int i = 0; i <= 2 * n; ++i)
            {
                const vec3 at(0.5f * float(i), 0.5f * float(j), 0);
                for (const Ray& ray : {Ray{at + vec3(0, 0, 2), {0, 0, -1}}, Ray{at - vec3(0, 0, 3), {0, 0, 1}},
                                       Ray{at + vec3(-1, -1, 2), normalize(vec3(1, 1, -2))}})
                {
                    const MeshHit a = g.raycast(ray), b = raw.raycast(ray);
                    ASSERT_EQ(a.face, b.face) << n << " " << i << " " << j;
                    ASSERT_EQ(a.t, b.t);
                }
            }
        // Points over the grid's corners and edge midpoints, and in its
        // plane: the nearest point is shared by faces of several leaves.
        for (int j = -1; j <= 2 * n + 1; ++j)
            for (int i = -1; i <= 2 * n + 1; ++i)
                for (float h : {0.0f, 0.25f, -1.0f})
                {
                    const vec3 p(0.5f * float(i), 0.5f * float(j), h);
                    int fa = -2, fb = -2;
                    const vec3 qa = g.closestPoint(p, nullptr, &fa), qb = raw.closestPoint(p, nullptr, &fb);
                    ASSERT_EQ(fa, fb) << n << " " << i << " " << j << " " << h;
                    ASSERT_EQ(qa, qb);
                    // Hints from the neighbouring faces that share the point.
                    for (const int near : {fb - 1, fb + 1, fb - n, fb + n})
                    {
                        int fc = -2;
                        ASSERT_EQ(closestPointNear(g, p, near, nullptr, &fc), qb) << near;
                        ASSERT_EQ(fc, fb) << near;
                    }
                }
        // Rays in the grid's plane along its lines meet nothing.
        for (int i = 0; i <= n; ++i)
            EXPECT_EQ(g.raycast({{float(i), -1, 0}, {0, 1, 0}}).face, raw.raycast({{float(i), -1, 0}, {0, 1, 0}}).face);
    }
}

TEST(RayTree, FollowsRefitsPatchingSplitsAndCopies)
{
    Mesh m = testmesh::bumpySphere(10);
    std::mt19937 rng(9);
    // Moved points: a local refit, then a whole one.
    std::vector<int> moved;
    for (int i = 0; i < 80; ++i)
        moved.push_back(int(rng() % m.vertexCount()));
    for (int v : moved)
        m.positions[size_t(v)] *= 1.3f;
    m.refitAround(moved);
    ASSERT_TRUE(m.rayCurrent());
    expectLanesSound(m);
    expectSameRays(m, 5, 1500);
    for (vec3& p : m.positions)
        p = p * 0.8f + vec3(0, 0.2f, 0);
    m.refitBVH();
    expectLanesSound(m);
    expectSameRays(m, 6, 1500);

    // Patching: leaves take new faces, overflow and split; the pack is
    // remade whole once its dead space passes half.
    const size_t nodes = m.bvhNodes.size();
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
        ASSERT_TRUE(m.rayCurrent()) << step;
        if (step % 20 == 19)
        {
            expectLanesSound(m);
            expectSameRays(m, 7 + uint32_t(step), 500);
        }
    }
    ASSERT_GT(m.bvhNodes.size(), nodes);
    for (int v = 0; v < 30; ++v)
        m.positions[size_t(rng() % m.vertexCount())] *= 0.9f;
    m.refitBVH();
    expectSameRays(m, 30, 1000);

    // Quads turned to their other split: the chunks gather the new order.
    std::vector<int> turned;
    for (size_t f = 1; f < m.faceCount(); f += 3)
    {
        Face& c = m.faces[f];
        if (c[3] < 0)
            continue;
        c = {c[1], c[2], c[3], c[0]};
        turned.push_back(int(f));
    }
    ASSERT_FALSE(turned.empty());
    m.cornersTurned(turned);
    ASSERT_TRUE(m.rayCurrent());
    expectLanesSound(m);
    expectSameRays(m, 32, 1000);

    // A split outside patching, and a copy.
    m.splitLeaf(m.faceLeaf[5]);
    ASSERT_TRUE(m.rayCurrent());
    expectLanesSound(m);
    const Mesh c = m;
    expectSameRays(c, 31, 1000);

    // Faces changed without an update: the tree is no longer used.
    Mesh s = m;
    s.faces.push_back({0, 1, 2, -1});
    EXPECT_FALSE(s.rayCurrent());
    s.dropBVH();
    EXPECT_TRUE(s.rayTree.nodes.empty());
}

TEST(RayTree, LargeLocalRefitEqualsAWholeOne)
{
    // Enough moved points for the local refit to gather leaves and fit
    // their boxes and lanes on several threads: every box, the pack and the
    // ray tree must equal a whole refit's, on one thread and on eight, also
    // with leaves split after the build (no lanes of their own) among the
    // moved ones.
    const int saved = omp_get_max_threads();
    for (int threads : {1, 8})
        for (bool split : {false, true})
        {
            SCOPED_TRACE(testing::Message() << threads << " threads, split " << split);
            omp_set_num_threads(threads);
            Mesh m = testmesh::bumpySphere(100);
            std::vector<int> moved;
            for (int v = 0; v < int(m.vertexCount()); ++v)
                if (m.positions[size_t(v)].y > 0.55f)
                    moved.push_back(v);
            ASSERT_GT(moved.size(), 9000u);
            if (split)
                for (size_t i = 0; i < moved.size(); i += 997)
                {
                    const IdxSpan fs = m.facesOf(moved[i]);
                    m.splitLeaf(m.faceLeaf[size_t(fs[0])]);
                }
            ASSERT_TRUE(m.rayCurrent());
            for (int v : moved)
                m.positions[size_t(v)] = m.positions[size_t(v)] * 1.05f + vec3(0, 0.01f, 0);
            Mesh whole = m;
            m.refitAround(moved);
            whole.refitBVH();
            ASSERT_TRUE(m.rayCurrent());
            expectSameBoxesPackAndTree(m, whole);
            expectLanesSound(m);
            expectSameRays(m, 40, 1000);
        }
    omp_set_num_threads(saved);
}

TEST(RayTree, WholeRefitEqualsTheStepwiseOneOnOneAndEightThreads)
{
    // The whole refit fits the ray tree's lanes in its walk over the BVH;
    // the stepwise one fits the BVH first, then every lane, then the boxes
    // above; normalsAndRefitAll runs it beside the normals. Boxes, pack, ray
    // tree and normals must be the same bytes, on one thread and on eight,
    // over awkward meshes, a moved sphere large enough for the
    // refit's tasks, and one whose split leaves lend their lanes upwards.
    std::vector<fixture::Case> cases = fixture::awkward();
    cases.push_back({"bumpy sphere", testmesh::bumpySphere(130), true});
    Mesh split = testmesh::bumpySphere(60);
    for (size_t f = 0; f < split.faceCount(); f += 211)
        split.splitLeaf(split.faceLeaf[f]);
    cases.push_back({"split leaves", split, true});
    auto stepwise = [](Mesh& m) {
        if (m.bvhNodes[0].left >= 0)
        {
            m.refitNode(m.bvhNodes[0].left, 1);
            m.refitNode(m.bvhNodes[0].right, 1);
        }
        m.refitLeaf(0);
        raytree::refitAll(m);
    };
    const int saved = omp_get_max_threads();
    for (const fixture::Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh base = c.mesh;
        if (!base.rayCurrent())
            base.topologyChanged();
        ASSERT_TRUE(base.rayCurrent());
        const vec3 mid = (base.bvhNodes[0].lo + base.bvhNodes[0].hi) * 0.5f;
        for (size_t i = 0; i < base.positions.size(); ++i)
        {
            const vec3 d = base.positions[i] - mid;
            base.positions[i] = mid + d * (1.1f + 0.2f * std::sin(float(i % 37))) + vec3(0.01f, 0, -0.02f);
        }
        Mesh want = base;
        stepwise(want);
        want.computeNormals();
        for (int threads : {1, 8})
        {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            omp_set_num_threads(threads);
            Mesh m = base, both = base;
            m.refitBVH();
            meshrefit::normalsAndRefitAll(both);
            omp_set_num_threads(saved);
            ASSERT_TRUE(m.rayCurrent());
            expectSameBoxesPackAndTree(m, want);
            // Normals and refit on one team: the same tree and normals.
            ASSERT_TRUE(both.rayCurrent());
            expectSameBoxesPackAndTree(both, want);
            ASSERT_EQ(both.normals.size(), want.normals.size());
            EXPECT_EQ(std::memcmp(both.normals.data(), want.normals.data(), sizeof(vec3) * want.normals.size()), 0);
        }
    }
}

TEST(RayTree, UpwardPassesAlikeOnOneAndManyThreads)
{
    // A tree large enough for both upward passes to share its subtrees out:
    // after a local refit of a brush-sized cap, and after a whole refit, the
    // nodes must be the same, byte for byte, on one thread and on eight, and
    // the local refit's those of a whole one.
    const Mesh base = testmesh::bumpySphere(190);
    std::vector<int> cap;
    for (int v = 0; v < int(base.vertexCount()); ++v)
        if (length(base.positions[size_t(v)] - vec3(0.6f, 0.6f, 0.5f)) < 0.2f)
            cap.push_back(v);
    ASSERT_GT(cap.size(), 2000u);
    const int saved = omp_get_max_threads();
    auto refitsOn = [&](int threads) {
        omp_set_num_threads(threads);
        Mesh m = base;
        for (int v : cap)
            m.positions[size_t(v)] *= 1.02f;
        m.refitAround(cap);
        std::vector<RayNode> local = m.rayTree.nodes;
        m.refitBVH();
        EXPECT_EQ(std::memcmp(local.data(), m.rayTree.nodes.data(), sizeof(RayNode) * local.size()), 0);
        for (vec3& p : m.positions)
            p = p * 0.97f + vec3(0.01f, 0, 0);
        m.refitBVH();
        omp_set_num_threads(saved);
        EXPECT_TRUE(m.rayCurrent());
        return std::make_pair(local, m.rayTree.nodes);
    };
    const auto one = refitsOn(1), many = refitsOn(8);
    ASSERT_EQ(one.first.size(), base.rayTree.nodes.size());
    ASSERT_EQ(many.first.size(), one.first.size());
    ASSERT_EQ(many.second.size(), one.second.size());
    EXPECT_NE(std::memcmp(one.first.data(), base.rayTree.nodes.data(), sizeof(RayNode) * one.first.size()), 0);
    for (size_t x = 0; x < one.first.size(); ++x)
    {
        ASSERT_EQ(std::memcmp(&one.first[x], &many.first[x], sizeof(RayNode)), 0) << x;
        ASSERT_EQ(std::memcmp(&one.second[x], &many.second[x], sizeof(RayNode)), 0) << x;
    }
}

// A cast bounded at a limit answers as the full cast below it: the same
// parameter for every hit nearer than the limit, the limit otherwise; with
// the ray tree, with the pack alone and with hidden faces.
TEST(RayTree, BoundedCastsAnswerAsTheFullCastBelowTheLimit)
{
    Mesh m = testmesh::bumpySphere(24);
    for (size_t f = 0; f < m.groups.size(); f += 5)
        m.groups[f] |= kHiddenBit;
    Mesh packed = m;
    packed.rayTree = RayTree();
    ASSERT_TRUE(m.rayCurrent());
    ASSERT_FALSE(packed.rayCurrent());
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-1.3f, 1.3f);
    int near = 0, far = 0;
    for (int i = 0; i < 3000; ++i)
    {
        SCOPED_TRACE(i);
        const vec3 o(u(rng), u(rng), u(rng));
        const Ray ray{o, normalize(vec3(u(rng), u(rng), u(rng)))};
        const float limits[] = {0.05f, 0.4f, 1.5f, 4.0f};
        const MeshHit h = m.raycast(ray);
        for (float lim : limits)
        {
            const float want = h.hit && h.t < lim ? h.t : lim;
            ASSERT_EQ(rayHitWithin(m, ray, lim), want) << lim;
            ASSERT_EQ(rayHitWithin(packed, ray, lim), want) << lim;
            (want < lim ? near : far) += 1;
        }
    }
    EXPECT_GT(near, 1000);
    EXPECT_GT(far, 1000);
    // A ray that cannot be followed, and limits of nothing or past any hit.
    EXPECT_EQ(rayHitWithin(m, Ray{vec3(NAN, 0, 0), vec3(1, 0, 0)}, 2.0f), 2.0f);
    EXPECT_EQ(rayHitWithin(m, Ray{vec3(0, 0, 0), vec3(0, 0, 0)}, 2.0f), 2.0f);
    EXPECT_EQ(rayHitWithin(m, Ray{vec3(0, 0, 0), vec3(1, 0, 0)}, 0.0f), 0.0f);
    EXPECT_EQ(rayHitWithin(m, Ray{vec3(0, 0, 0), vec3(1, 0, 0)}, INFINITY), m.raycast(Ray{vec3(0, 0, 0), vec3(1, 0, 0)}).t);
}

// A hint face whose points moved since the last refit: its own distance may
// lie below anything the tree holds, or far above it; the answer stays the
// plain query's over the tree as it is.
TEST(RayTree, ClosestFromHintsMovedSinceTheRefitAnswersAsThePlainQuery)
{
    Mesh m = testmesh::bumpySphere(24);
    ASSERT_TRUE(m.rayCurrent());
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> u(-1.3f, 1.3f);
    for (int i = 0; i < 600; ++i)
    {
        SCOPED_TRACE(i);
        const vec3 q(u(rng), u(rng), u(rng));
        const int near = int(rng() % m.faceCount());
        vec3& corner = m.positions[size_t(m.faces[size_t(near)][size_t(i % 4)])];
        const vec3 kept = corner;
        corner = i % 3 == 0 ? q : i % 3 == 1 ? q * 1.001f : kept * 40.0f;
        int want = -2, got = -2;
        vec3 nw, ng;
        const vec3 pw = m.closestPoint(q, &nw, &want);
        ASSERT_EQ(closestPointNear(m, q, near, &ng, &got), pw);
        ASSERT_EQ(got, want);
        ASSERT_EQ(ng, nw);
        corner = kept;
    }
}

TEST(RayTree, AwkwardMeshesAnswerAsTheWalkOnOneAndEightThreads)
{
    // Rays and closest points cast side by side, from trees built on one
    // thread and on eight: every answer must be the walk over bvhNodes',
    // ties included, on meshes of few faces, open sheets, soups, touching
    // boxes, and one large enough for the parallel builds.
    std::vector<fixture::Case> cases = fixture::awkward();
    cases.push_back({"messy room", fixture::built(fixture::messyRoom()), false});  // one triangle twice: ties
    cases.push_back({"grid", testmesh::grid(16), false});
    cases.push_back({"octahedron", testmesh::octahedron(), true});
    cases.push_back({"bumpy sphere", testmesh::bumpySphere(130), true});  // 101400 quads
    const int saved = omp_get_max_threads();
    for (const fixture::Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh raw = c.mesh;
        raw.topologyChanged();
        raw.bvhPack = BVHPack();
        const vec3 lo = raw.bvhNodes[0].lo, hi = raw.bvhNodes[0].hi, mid = (lo + hi) * 0.5f;
        const float r = length(hi - lo);
        // Rays from around the box towards points in it, and along the axes
        // through its grid of halves and quarters (ties on shared edges).
        std::vector<Ray> rays;
        std::vector<vec3> points;
        std::mt19937 rng(23);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < 3000; ++i)
        {
            const vec3 in = mid + vec3(u(rng) * (hi.x - lo.x), u(rng) * (hi.y - lo.y), u(rng) * (hi.z - lo.z)) * 0.5f;
            const vec3 o = mid + normalize(vec3(u(rng), u(rng), u(rng))) * r * (i % 3 ? 1.5f : 0.2f);
            rays.push_back({o, normalize(in - o)});
            points.push_back(i % 2 ? in : o);
        }
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j)
                for (int a = 0; a < 3; ++a)
                {
                    const vec3 e = hi - lo;
                    vec3 o = lo + vec3(e.x * 0.25f * float(i), e.y * 0.25f * float(j), e.z * 0.25f * float((i + j) % 5));
                    vec3 d(0, 0, 0);
                    o[a] = lo[a] - r;
                    d[a] = 1;
                    rays.push_back({o, d});
                }
        const long R = long(rays.size()), P = long(points.size());
        std::vector<MeshHit> want(static_cast<size_t>(R));
        std::vector<int> wantFace(static_cast<size_t>(P));
        std::vector<vec3> wantPoint(static_cast<size_t>(P));
        for (long i = 0; i < R; ++i)
            want[size_t(i)] = raw.raycast(rays[size_t(i)]);
        for (long i = 0; i < P; ++i)
            wantPoint[size_t(i)] = raw.closestPoint(points[size_t(i)], nullptr, &wantFace[size_t(i)]);
        for (int threads : {1, 8})
        {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            omp_set_num_threads(threads);
            Mesh m = c.mesh;
            m.topologyChanged();
            ASSERT_TRUE(m.rayCurrent());
            std::vector<MeshHit> got(static_cast<size_t>(R));
            std::vector<int> gotFace(static_cast<size_t>(P));
            std::vector<vec3> gotPoint(static_cast<size_t>(P));
#pragma omp parallel for schedule(dynamic, 64)
            for (long i = 0; i < R; ++i)
                got[size_t(i)] = m.raycast(rays[size_t(i)]);
#pragma omp parallel for schedule(dynamic, 64)
            for (long i = 0; i < P; ++i)
                gotPoint[size_t(i)] = m.closestPoint(points[size_t(i)], nullptr, &gotFace[size_t(i)]);
            omp_set_num_threads(saved);
            int hits = 0;
            for (long i = 0; i < R; ++i)
            {
                const MeshHit& a = got[size_t(i)];
                const MeshHit& b = want[size_t(i)];
                ASSERT_EQ(a.hit, b.hit) << "ray " << i;
                ASSERT_EQ(a.face, b.face) << "ray " << i;
                ASSERT_EQ(a.t, b.t) << "ray " << i;
                ASSERT_EQ(a.point, b.point) << "ray " << i;
                ASSERT_EQ(a.normal, b.normal) << "ray " << i;
                hits += a.hit;
            }
            EXPECT_GT(hits, int(R) / 10);
            for (long i = 0; i < P; ++i)
            {
                ASSERT_EQ(gotFace[size_t(i)], wantFace[size_t(i)]) << "point " << i;
                ASSERT_EQ(gotPoint[size_t(i)], wantPoint[size_t(i)]) << "point " << i;
            }
            // Each point from the answer of the one before: a hint nearby.
            for (long i = 1; i < P; ++i)
            {
                int f = -2;
                ASSERT_EQ(closestPointNear(m, points[size_t(i)], wantFace[size_t(i - 1)], nullptr, &f),
                          wantPoint[size_t(i)])
                    << "point " << i;
                ASSERT_EQ(f, wantFace[size_t(i)]) << "point " << i;
            }
        }
    }
}

TEST(RayTree, PackAndTreeBuildAlikeOnOneAndManyThreads)
{
    // Large enough for the pack's, the lanes' and the tree's parallel paths:
    // the words, pairs and nodes must not depend on the thread count, over a
    // tree of one build and one whose split leaves put nodes out of pre-order.
    Mesh built = testmesh::bumpySphere(190);  // 216600 quads
    built.buildBVH();
    ASSERT_GT(built.bvhNodes.size(), 50000u);
    Mesh split = built;
    for (size_t k = 0; k < split.bvhNodes.size(); k += 5)
        if (split.bvhNodes[k].left < 0 && split.bvhNodes[k].count > 2)
            split.splitLeaf(int(k), false);
    ASSERT_FALSE(split.leafExtra.empty());
    for (const Mesh* tree : {&built, &split})
    {
        const Mesh& m = *tree;
        const int saved = omp_get_max_threads();
        auto packOn = [&](int threads) {
            omp_set_num_threads(threads);
            Mesh c = m;
            c.bvhPack = BVHPack();
            raytree::clear(c.rayTree);
            c.packBVH();
            omp_set_num_threads(saved);
            return c;
        };
        const Mesh one = packOn(1), many = packOn(std::max(saved, 8));
        ASSERT_TRUE(one.rayCurrent());
        ASSERT_TRUE(many.rayCurrent());
        ASSERT_TRUE(one.bvhPack.words == many.bvhPack.words);
        ASSERT_EQ(one.bvhPack.pairs.size(), many.bvhPack.pairs.size());
        ASSERT_EQ(std::memcmp(one.bvhPack.pairs.data(), many.bvhPack.pairs.data(),
                              sizeof(BVHPair) * one.bvhPack.pairs.size()),
                  0);
        EXPECT_EQ(one.bvhPack.slot, many.bvhPack.slot);
        EXPECT_EQ(one.bvhPack.rootRef, many.bvhPack.rootRef);
        EXPECT_EQ(one.bvhPack.points, many.bvhPack.points);
        EXPECT_EQ(one.rayTree.laneStart, many.rayTree.laneStart);
        EXPECT_EQ(one.rayTree.lanes, many.rayTree.lanes);
        ASSERT_EQ(one.rayTree.nodes.size(), many.rayTree.nodes.size());
        ASSERT_GT(one.rayTree.nodes.size(), 1000u);
        for (size_t x = 0; x < one.rayTree.nodes.size(); ++x)
            ASSERT_EQ(std::memcmp(&one.rayTree.nodes[x], &many.rayTree.nodes[x], sizeof(RayNode)), 0) << x;
        EXPECT_EQ(one.rayTree.laneChunk, many.rayTree.laneChunk);
        ASSERT_EQ(one.rayTree.chunks.size(), many.rayTree.chunks.size());
        for (size_t x = 0; x < one.rayTree.chunks.size(); ++x)
            ASSERT_EQ(std::memcmp(&one.rayTree.chunks[x], &many.rayTree.chunks[x], sizeof(RayChunk)), 0) << x;
        expectLanesSound(many);
        expectSameRays(many, 41, 500);
    }
}

TEST(RayTree, NodesAreNearlyFull)
{
    // The tree's memory is mostly its nodes: the primitives of a full build
    // must fill them, not leave a third of the lanes dead.
    Mesh m = testmesh::bumpySphere(190);
    m.buildBVH();
    m.packBVH();
    ASSERT_TRUE(m.rayCurrent());
    const RayTree& t = m.rayTree;
    size_t live = 0;
    for (const RayNode& x : t.nodes)
        for (int i = 0; i < kRayLanes; ++i)
            live += x.kind[i] != kRayDeadLane;
    const double fill = double(live) / double(kRayLanes * t.nodes.size());
    EXPECT_GT(fill, 0.85) << t.nodes.size() << " nodes for " << t.lanes.size() << " primitives";
}

TEST(RayTree, LeafBoxDecidesAsTheWalkAlongItsPlane)
{
    // Two triangles share an edge on the plane y = 0; a ray along x in that
    // plane meets the edge, at the same parameter in both. The walk clips
    // the ray against the leaf boxes: the box whose top is y = 0 gets an
    // empty interval and is not entered, although it is walked first (its
    // faces lie higher in z). The answer must be the other leaf's face.
    Mesh m;
    auto tri = [&m](vec3 a, vec3 b, vec3 c) {
        const int i = m.addVertex(a);
        m.addVertex(b);
        m.addVertex(c);
        m.addFace(i, i + 1, i + 2, -1, 0);
    };
    // Low leaf (y >= 0, low z): the edge triangle and small triangles beside it.
    tri({5, 0, 1}, {5, 0, 3}, {5, 1, -2});
    for (int i = 0; i < 7; ++i)
        tri({6 + float(i), 1, -3}, {6.5f + float(i), 1, -3}, {6 + float(i), 1.5f, -3});
    // High leaf (y <= 0, high z).
    tri({5, 0, 3}, {5, 0, 1}, {5, -1, 6});
    for (int i = 0; i < 7; ++i)
        tri({6 + float(i), -1, 8}, {6.5f + float(i), -1, 8}, {6 + float(i), -1.5f, 8});
    m.topologyChanged();
    ASSERT_EQ(m.bvhNodes.size(), 3u);
    const int high = m.faceLeaf[8];
    ASSERT_NE(high, m.faceLeaf[0]);
    ASSERT_EQ(m.bvhNodes[size_t(high)].hi.y, 0.0f);
    ASSERT_EQ(m.bvhNodes[0].right, high);  // walked first
    ASSERT_TRUE(m.rayCurrent());
    Mesh raw = m;
    raw.bvhPack = BVHPack();
    const Ray ray{{0, 0, 2}, {1, 0, 0}};
    const MeshHit a = m.raycast(ray), b = raw.raycast(ray);
    ASSERT_TRUE(b.hit);
    EXPECT_EQ(b.face, 0);
    EXPECT_EQ(a.face, b.face);
    EXPECT_EQ(a.t, b.t);
}
