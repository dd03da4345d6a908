#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/mesh.h"
#include "tests/test_meshes.h"

namespace {

std::vector<int> list(IdxSpan s) { return std::vector<int>(s.begin, s.end); }

void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(MeshRecord, Defaults)
{
    Mesh m;
    EXPECT_EQ(m.name, "Mesh");
    EXPECT_EQ(m.xf, mat4());
    EXPECT_EQ(m.stamp, 0);
    EXPECT_EQ(m.patchedFaces, 0u);
    vec3 lo, hi;
    m.bounds(lo, hi);
    EXPECT_EQ(lo, vec3(-1, -1, -1));
    EXPECT_EQ(hi, vec3(1, 1, 1));
}

// Past the size where the box is found on several threads, it still holds
// the extremes wherever they lie, at any thread count.
TEST(MeshRecord, BoundsOfALargeCloudAtAnyThreadCount)
{
    Mesh m;
    const int n = 200000;
    m.positions.resize(n);
    for (int i = 0; i < n; ++i)
        m.positions[i] = vec3(std::sin(i * 0.37f), std::cos(i * 0.11f), float(i % 97) * 0.01f);
    m.positions[7] = vec3(-5, 0, 0);
    m.positions[n / 2] = vec3(0, 9, 0);
    m.positions[n - 1] = vec3(0, 0, -3);
    const int before = omp_get_max_threads();
    for (int threads : {1, 3, 8})
    {
        omp_set_num_threads(threads);
        vec3 lo, hi;
        m.bounds(lo, hi);
        EXPECT_EQ(lo.x, -5.0f) << threads;
        EXPECT_EQ(lo.z, -3.0f) << threads;
        EXPECT_EQ(hi.y, 9.0f) << threads;
        EXPECT_FLOAT_EQ(hi.z, 0.96f) << threads;
    }
    omp_set_num_threads(before);

    // Called inside another team, its own region runs on one thread (the
    // cloud moved off the origin, so a share left unfilled would show).
    for (vec3& p : m.positions)
        p += vec3(10, 20, 30);
    vec3 lo, hi, nestedLo[2], nestedHi[2];
    m.bounds(lo, hi);
    EXPECT_EQ(lo.x, 5.0f);
#pragma omp parallel num_threads(2)
    m.bounds(nestedLo[omp_get_thread_num()], nestedHi[omp_get_thread_num()]);
    for (int t = 0; t < 2; ++t)
    {
        EXPECT_EQ(nestedLo[t], lo) << t;
        EXPECT_EQ(nestedHi[t], hi) << t;
    }
}

TEST(MeshRecord, BoundsPassOverNaNCoordinates)
{
    // Short clouds (the tail past whole groups of four) and long ones (split
    // over threads); a coordinate with no number at all stays NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int n : {3, 6, 300001})
    {
        Mesh m;
        m.positions.assign(size_t(n), vec3(0.5f, 0.5f, nan));
        m.positions[0] = vec3(nan, 1, nan);
        m.positions[size_t(n) / 2] = vec3(3, nan, nan);
        m.positions[size_t(n) - 1] = vec3(-1, 0, nan);
        vec3 lo, hi;
        m.bounds(lo, hi);
        EXPECT_EQ(lo.x, -1.0f) << n;
        EXPECT_EQ(hi.x, 3.0f) << n;
        EXPECT_EQ(lo.y, 0.0f) << n;
        EXPECT_EQ(hi.y, 1.0f) << n;
        EXPECT_TRUE(std::isnan(lo.z) && std::isnan(hi.z)) << n;
    }
}

TEST(MeshRecord, EnsureAttributesTrimsAndPads)
{
    Mesh m;
    for (int i = 0; i < 3; ++i)
        m.addVertex(vec3(float(i), 0, 0));
    m.colors.assign(5, vec3(0.5f, 0.5f, 0.5f));
    m.addFace(0, 1, 2, -1, 7);
    m.addFace(0, 2, 1, -1, 3);
    m.groups.pop_back();  // stale: one word short
    m.uvs.resize(1);
    m.creases.resize(2, 1);
    m.ensureAttributes();
    EXPECT_EQ(m.colors.size(), 3u);
    EXPECT_EQ(m.colors[2], vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m.mask, std::vector<float>(3, 0.0f));
    EXPECT_EQ(m.groups, (std::vector<int>{7, 0}));
    EXPECT_TRUE(m.uvs.empty());
    EXPECT_EQ(m.creases.size(), 2u);  // matching count kept
    EXPECT_TRUE(m.normals.empty());
    EXPECT_TRUE(m.light.empty());

    m.uvs.resize(2);
    m.addVertex({9, 9, 9});
    m.ensureAttributes();
    EXPECT_EQ(m.uvs.size(), 2u);
    EXPECT_EQ(m.colors[3], vec3(1, 1, 1));
}

TEST(MeshRecord, AddFaceAppendsGroupWhateverTheGroupSize)
{
    Mesh m;
    m.groups = {1, 2, 3};
    m.addFace(0, 1, 2, -1, 7);
    EXPECT_EQ(m.faces.back(), (Face{0, 1, 2, -1}));
    EXPECT_EQ(m.groups.back(), 7);
    EXPECT_EQ(m.groups.size(), 4u);
}

TEST(MeshRecord, TrianglesSplitQuadsAlongDiagonal02)
{
    Mesh m;
    for (int i = 0; i < 5; ++i)
        m.addVertex(vec3(float(i), float(i * i), 0));
    m.addFace(0, 1, 2, 3, 0);
    m.addFace(1, 4, 2, -1, kHiddenBit);
    std::vector<uint32_t> tris;
    m.triangles(tris);
    EXPECT_EQ(m.triCount(), 3u);
    EXPECT_EQ(tris, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 1, 4, 2}));
    EXPECT_TRUE(m.anyHidden());
    EXPECT_EQ(m.hiddenCount(), 1u);
}

TEST(MeshRecord, AnyHiddenFindsOneHiddenFaceAnywhere)
{
    // Small and large lists (the large one split over runs and threads), the
    // hidden face first, inside a run, last, on either side of the runs read
    // before the team, or none; other group bits set.
    for (size_t n : {size_t(1), size_t(5000), size_t(300001)})
        for (long at : {-1L, 0L, long(n / 2), long(n) - 1, 65535L, 65536L})
        {
            if (at >= long(n))
                continue;
            Mesh m;
            m.groups.assign(n, kGroupMask);
            if (at >= 0)
                m.groups[size_t(at)] |= kHiddenBit;
            EXPECT_EQ(m.anyHidden(), at >= 0) << n << " " << at;
        }
    EXPECT_FALSE(Mesh().anyHidden());
}

TEST(MeshRecord, FaceNormalAndCentre)
{
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    m.addVertex({1, 1, 0});
    m.addFace(0, 1, 2, -1, 0);
    m.addFace(0, 0, 0, -1, 0);     // degenerate
    m.addFace(0, 1, 3, 2, 0);      // quad: cross of diagonals
    EXPECT_EQ(m.faceNormal(0), vec3(0, 0, 1));
    EXPECT_EQ(m.faceNormal(1), vec3(0, 0, 1));
    expectNear(m.faceNormal(2), {0, 0, 1});
    expectNear(m.faceCenter(2), {0.5f, 0.5f, 0});
}

TEST(MeshRecord, CopyCarriesDerivedDataAndMoveEmptiesSource)
{
    Mesh m = testmesh::grid(3);
    m.topologyChanged();
    Mesh copy = m;
    EXPECT_EQ(list(copy.facesOf(5)), list(m.facesOf(5)));
    EXPECT_EQ(copy.normals, m.normals);
    Mesh moved = std::move(m);
    EXPECT_TRUE(m.positions.empty());
    EXPECT_TRUE(m.faces.empty());
    EXPECT_EQ(list(moved.neighbours(5)), list(copy.neighbours(5)));
}

TEST(MeshRecord, DropDerivedAnswersAsNeverBuilt)
{
    Mesh m = testmesh::grid(2);
    m.topologyChanged();
    ASSERT_FALSE(m.facesOf(4).empty());
    m.dropDerived();
    for (int v = 0; v < 9; ++v)
        EXPECT_TRUE(m.facesOf(v).empty());
    EXPECT_FALSE(m.hasBVH());
    EXPECT_EQ(m.positions.size(), 9u);
}

TEST(Adjacency, TwoTrianglesSharingAnEdge)
{
    Mesh m;
    for (int i = 0; i < 5; ++i)
        m.addVertex(vec3(float(i), 0, 0));
    m.addFace(0, 1, 2, -1, 0);
    m.addFace(2, 1, 3, -1, 0);
    EXPECT_TRUE(m.facesOf(1).empty());  // before a build
    EXPECT_TRUE(m.neighbours(1).empty());
    m.buildAdjacency();
    EXPECT_EQ(list(m.facesOf(1)), (std::vector<int>{0, 1}));
    EXPECT_EQ(list(m.neighbours(1)), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(list(m.neighbours(0)), (std::vector<int>{1, 2}));
    EXPECT_TRUE(m.facesOf(4).empty());  // unused point
    EXPECT_TRUE(m.neighbours(4).empty());
    EXPECT_TRUE(m.facesOf(-1).empty());
    EXPECT_TRUE(m.facesOf(5).empty());
}

TEST(Adjacency, QuadOppositeCornerIsNotANeighbour)
{
    Mesh m = testmesh::grid(1);
    m.buildAdjacency();
    EXPECT_EQ(list(m.neighbours(0)), (std::vector<int>{1, 2}));  // grid corners 0,1,3,2
    EXPECT_EQ(list(m.facesOf(3)), (std::vector<int>{0}));
}

// Tables built the plain way: each point's faces in face order (a face
// naming the point twice listed twice), its neighbours sorted and unique.
void expectPlainTables(const Mesh& m)
{
    const size_t V = m.positions.size();
    std::vector<std::vector<int>> fs(V), ns(V);
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& fc = m.faces[f];
        const int n = Mesh::cornerCount(fc);
        for (int k = 0; k < n; ++k)
            fs[size_t(fc[size_t(k)])].push_back(int(f));
    }
    for (size_t v = 0; v < V; ++v)
    {
        for (int f : fs[v])
        {
            const Face& fc = m.faces[size_t(f)];
            const int n = Mesh::cornerCount(fc);
            int k = 0;
            while (fc[size_t(k)] != int(v))
                ++k;
            ns[v].push_back(fc[size_t((k + n - 1) % n)]);
            ns[v].push_back(fc[size_t((k + 1) % n)]);
        }
        std::sort(ns[v].begin(), ns[v].end());
        ns[v].erase(std::unique(ns[v].begin(), ns[v].end()), ns[v].end());
        ASSERT_EQ(list(m.facesOf(int(v))), fs[v]) << "point " << v;
        ASSERT_EQ(list(m.neighbours(int(v))), ns[v]) << "point " << v;
    }
}

TEST(Adjacency, SameTablesWhateverTheThreadCount)
{
    // A scrambled grid (runs filled out of order), a 200,000-corner polygon
    // fanned from one point, and faces that all share one centre point (some
    // degenerate, some naming the centre twice).
    Mesh grid = testmesh::grid(150);
    for (size_t i = 0; i < grid.faces.size(); i += 7)
        std::swap(grid.faces[i], grid.faces[grid.faces.size() - 1 - i]);
    Mesh fan;
    const int kCorners = 200000;
    for (int i = 0; i < kCorners; ++i)
    {
        const float a = 6.2831853f * float(i) / float(kCorners);
        fan.addVertex(vec3(std::cos(a), std::sin(a), 0));
    }
    for (int i = 2; i < kCorners; ++i)
        fan.addFace(0, i - 1, i, -1, 0);
    Mesh hub;
    hub.addVertex(vec3(0, 0, 0));
    for (int i = 0; i < 3000; ++i)
        hub.addVertex(vec3(float(i % 61), float(i / 61), 1));
    uint32_t seed = 5;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int(1 + (seed >> 8) % 3000);
    };
    for (int i = 0; i < 120000; ++i)
    {
        const int a = next(), b = next();
        if (i % 11 == 0)
            hub.addFace(a, 0, b, 0, 0);  // the centre twice
        else if (i % 5 == 0)
            hub.addFace(0, a, b, next(), 0);
        else
            hub.addFace(0, a, i % 7 == 0 ? a : b, -1, 0);
    }
    const int saved = omp_get_max_threads();
    for (Mesh* m : {&grid, &fan, &hub})
    {
        omp_set_num_threads(1);
        m->buildAdjacency();
        const Mesh serial = *m;
        expectPlainTables(serial);
        for (int threads : {2, 8})
        {
            omp_set_num_threads(threads);
            m->buildAdjacency();
            EXPECT_EQ(m->vertFaceStart, serial.vertFaceStart) << threads;
            EXPECT_EQ(m->vertFaces, serial.vertFaces) << threads;
            EXPECT_EQ(m->vertNbrStart, serial.vertNbrStart) << threads;
            EXPECT_EQ(m->vertNbrs, serial.vertNbrs) << threads;
        }
    }
    omp_set_num_threads(saved);
}

TEST(Normals, FlatGridFacesPlusZ)
{
    Mesh m = testmesh::grid(4);
    m.topologyChanged();
    for (vec3 n : m.normals)
        expectNear(n, {0, 0, 1});
}

TEST(Normals, CubeCornerIsTheDiagonal)
{
    Mesh m = testmesh::cube();
    m.topologyChanged();
    float s = 1.0f / std::sqrt(3.0f);
    expectNear(m.normals[7], {s, s, s});
    expectNear(m.normals[0], {-s, -s, -s});
    // The serial path (no adjacency) gives the same normals.
    Mesh raw = testmesh::cube();
    raw.computeNormals();
    for (size_t v = 0; v < 8; ++v)
        expectNear(raw.normals[v], m.normals[v], 1e-6f);
}

TEST(Normals, QuadCornerContributions)
{
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({2, 0, 0});
    m.addVertex({2, 1, 0.5f});
    m.addVertex({0, 1, 0});
    const Face& f = {0, 1, 2, 3};
    const std::vector<vec3>& p = m.positions;
    expectNear(cornerNormal(p, f, 1), triCorner(p[1], p[2], p[0]));
    expectNear(cornerNormal(p, f, 0), triCorner(p[0], p[2], p[3]) + triCorner(p[0], p[1], p[2]));
    expectNear(cornerNormal(p, f, 3), triCorner(p[3], p[0], p[2]));
    // Right angle at a: the unit normal times pi/2.
    expectNear(triCorner({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0, kPi / 2});
}

TEST(Normals, DegenerateFacesNeverGiveNaN)
{
    Mesh m;
    m.addVertex({1, 1, 1});
    m.addVertex({1, 1, 1});
    m.addVertex({1, 1, 1});
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({2, 0, 0});
    m.addVertex({1e-30f, 0, 0});
    m.addVertex({0, 1e-30f, 0});
    m.addFace(0, 1, 2, -1, 0);   // three equal corners
    m.addFace(3, 4, 5, -1, 0);   // collinear
    m.addFace(3, 6, 7, -1, 0);   // vanishing area
    m.addFace(3, 4, 4, 5, 0);    // collapsed quad
    m.computeNormals();
    for (vec3 n : m.normals)
        ASSERT_TRUE(isFinite(n));
    m.topologyChanged();
    for (vec3 n : m.normals)
    {
        ASSERT_TRUE(isFinite(n));
        EXPECT_NEAR(length(n), 1.0f, 1e-5f);
    }
    EXPECT_EQ(m.normals[0], vec3(0, 0, 1));
    std::vector<int> folded;
    m.computeNormals({0, 1, 2, 3, 4, 5, 6, 7}, folded);
    for (vec3 n : m.normals)
        ASSERT_TRUE(isFinite(n));
}

TEST(Normals, ListFormsMatchWholeMeshAndFallBack)
{
    Mesh m = testmesh::grid(3);
    for (size_t i = 0; i < m.positions.size(); ++i)
        m.positions[i].z = 0.1f * float((i * 7) % 5);
    m.computeNormals({1, 2});  // never built: recomputes everything
    EXPECT_EQ(m.normals.size(), m.positions.size());
    m.topologyChanged();
    std::vector<vec3> whole = m.normals;
    m.positions[5].z += 0.7f;
    Mesh twice = m;
    m.computeNormals({5, 4, 6, 1, 9});
    twice.computeNormals({5, 5, 4, 6, 1, 9, 9});
    for (int v : {5, 4, 6, 1, 9})
        EXPECT_EQ(m.normals[size_t(v)], twice.normals[size_t(v)]);
    EXPECT_EQ(m.normals[0], whole[0]);  // not listed: untouched
    EXPECT_NE(m.normals[5], whole[5]);
}

TEST(Normals, FoldListingFlagsFoldedVertex)
{
    // Triangle (0,1,2) and a second one folded back onto it at vertex 0.
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    m.addVertex({0.2f, 1, 0.1f});
    m.addFace(0, 1, 2, -1, 0);
    m.addFace(0, 3, 1, -1, 0);  // lies almost on the first, wound against it
    m.topologyChanged();
    std::vector<int> folded;
    m.computeNormals({0, 1}, folded);
    EXPECT_EQ(folded, (std::vector<int>{0, 1}));

    Mesh flat = testmesh::grid(3);
    flat.topologyChanged();
    flat.computeNormals({5, 6, 9, 10}, folded);
    EXPECT_TRUE(folded.empty());

    // A 90 degree crease between two faces at a vertex: each makes 45 degrees
    // with the sum, so nothing is folded; at 150 degrees apart each makes 75.
    for (auto [angle, expectFolded] : {std::pair<float, bool>{kPi / 2, false}, {kPi * 5 / 6, true}})
    {
        Mesh k;
        k.addVertex({0, 0, 0});
        k.addVertex({0, 1, 0});
        k.addVertex({1, 0, 0});
        k.addVertex({-std::cos(angle), 0, std::sin(angle)});
        k.addFace(0, 2, 1, -1, 0);  // normal -z
        k.addFace(0, 1, 3, -1, 0);
        k.topologyChanged();
        k.computeNormals({0}, folded);
        EXPECT_EQ(!folded.empty(), expectFolded) << angle;
    }
}

}  // namespace

namespace {

TEST(Normals, CornerAngleMatchesLibraryAtan2)
{
    // Random triangles, including obtuse and near-degenerate ones.
    uint32_t s = 12345;
    auto rnd = [&s] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1 << 24) * 2 - 1;
    };
    for (int i = 0; i < 20000; ++i)
    {
        vec3 a(rnd(), rnd(), rnd()), b(rnd(), rnd(), rnd()), c(rnd(), rnd(), rnd());
        if (i % 3 == 0)
            c = a + (b - a) * 0.5f + vec3(0, 0, 1e-4f * rnd());
        vec3 e1 = b - a, e2 = c - a, n = cross(e1, e2);
        float len = length(n);
        if (len < 1e-20f)
            continue;
        float want = std::atan2(len, dot(e1, e2));
        float got = length(triCorner(a, b, c));
        ASSERT_NEAR(got, want, 2e-6f * std::max(1.0f, want)) << i;
    }
}

}  // namespace

TEST(Normals, BatchedCornersEqualOneAtATime)
{
    // Every normal is the face-order sum of cornerNormal, bit for bit, on
    // bumpy meshes with triangles, slivers, collapsed and huge faces: a small
    // one, one of many blocks of points, the same with a few of its faces
    // swapped to far places (as across the seams of grids) and with its
    // faces in shuffled order (a block's faces then lie far apart), whole
    // and listed, at 1 and 8 threads.
    enum Order { kKept, kFewFar, kShuffled };
    auto bumpy = [](int n, Order order) {
        Mesh m = testmesh::bumpySphere(n);
        uint32_t seed = 3;
        auto unit = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24);
        };
        for (vec3& p : m.positions)
            p += vec3(unit(), unit(), unit()) * 0.01f;
        for (size_t f = 0; f < m.faces.size(); f += 5)
            m.faces[f][3] = -1;
        m.positions[m.faces[7][1]] = m.positions[m.faces[7][0]];                 // collapsed edge
        m.positions[m.faces[9][2]] = m.positions[m.faces[9][0]] * 1.0000001f;    // sliver
        m.positions[m.faces[11][0]] = vec3(3e19f, -2e19f, 1e19f);                 // huge
        if (order == kShuffled)
            for (size_t f = m.faces.size() - 1; f > 0; --f)
                std::swap(m.faces[f], m.faces[(f * 2654435761u) % (f + 1)]);
        if (order == kFewFar)
            for (size_t f = 0; f < m.faces.size() / 2; f += 97)
                std::swap(m.faces[f], m.faces[m.faces.size() - 1 - f]);
        m.groups.assign(m.faces.size(), 0);
        return m;
    };
    struct Row
    {
        const char* what;
        Mesh mesh;
    };
    const std::vector<Row> rows = {
        {"small", bumpy(12, kKept)},
        {"many blocks", bumpy(120, kKept)},
        {"a few faces far away", bumpy(120, kFewFar)},
        {"shuffled faces", bumpy(120, kShuffled)}};
    const int saved = omp_get_max_threads();
    for (const Row& r : rows)
        for (int threads : {1, 8})
        {
            SCOPED_TRACE(std::string(r.what) + " on " + std::to_string(threads) + " threads");
            omp_set_num_threads(threads);
            Mesh m = r.mesh;
            m.topologyChanged();
            std::vector<int> all(m.vertexCount());
            for (size_t v = 0; v < all.size(); ++v)
                all[v] = int(v);
            std::vector<int> folded;
            Mesh listed = m;
            listed.computeNormals(all, folded);
            for (size_t v = 0; v < m.vertexCount(); ++v)
            {
                vec3 s;
                IdxSpan fs = m.facesOf(int(v));
                for (const int* q = fs.begin; q != fs.end; ++q)
                {
                    const Face& f = m.faces[size_t(*q)];
                    int k = 0;
                    while (f[size_t(k)] != int(v))
                        ++k;
                    s += cornerNormal(m.positions, f, k);
                }
                const vec3 want = normalize(s);
                ASSERT_EQ(std::memcmp(&m.normals[v], &want, sizeof want), 0) << v;
                ASSERT_EQ(std::memcmp(&listed.normals[v], &want, sizeof want), 0) << v;
            }
        }
    omp_set_num_threads(saved);
}
