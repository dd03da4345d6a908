#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "ops/live_refine.h"
#include "ops/mesh_faults.h"
#include "ops/ops.h"
#include "tests/core/bvh_check.h"
#include "tests/ops/mesh_checks.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/test_meshes.h"

namespace {

Mesh make(const std::vector<vec3>& pts, const std::vector<Face>& faces)
{
    Mesh m;
    for (vec3 p : pts)
        m.addVertex(p);
    for (const Face& f : faces)
        m.addFace(f[0], f[1], f[2], f[3], 7);
    m.topologyChanged();
    return m;
}

// Triangle with sides 1 (0-1), sqrt(0.5) and sqrt(0.5).
Mesh tri() { return make({{0, 0, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}}, {{0, 1, 2, -1}}); }

// A fine 21 x 21 grid over the unit square plus a separate triangle with one
// side of length 1 lying across it.
Mesh crowded()
{
    Mesh m = testmesh::grid(20);
    for (vec3& p : m.positions)
        p = p * 0.05f;
    const int a = m.addVertex(vec3(0, 0.5f, 0.01f));
    m.addVertex(vec3(1, 0.5f, 0.01f));
    m.addVertex(vec3(0.5f, 0.6f, 0.01f));
    m.addFace(a, a + 1, a + 2, -1, 0);
    m.topologyChanged();
    return m;
}

// A 4 x 4 grid of jittered points in the XY plane, each square cut along a
// diagonal picked by the seed.
uint64_t mixBits(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
Mesh jitteredGrid(uint64_t seed)
{
    const int n = 4;
    uint64_t s = seed;
    auto jitter = [&s] { return (float((mixBits(++s) >> 40) & 0xFFFFFF) / 16777216.0f - 0.5f) * 0.7f; };
    Mesh m;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
        {
            const bool inner = x > 0 && x < n && y > 0 && y < n;
            const float dx = inner ? jitter() : 0, dy = inner ? jitter() : 0;
            m.addVertex(vec3(float(x) + dx, float(y) + dy, 0));
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            const bool other = mixBits(++s) & 1;
            m.addFace(a, b, other ? c : d, -1, 0);
            m.addFace(other ? a : b, c, d, -1, 0);
        }
    m.topologyChanged();
    return m;
}

// Sides between two triangles of a flat mesh whose opposite angles add up to
// more than half a turn, with the two triangles making a convex quad.
int turnableSides(const Mesh& m)
{
    auto cot = [](vec3 u, vec3 v, vec3 c) {
        const vec3 a = u - c, b = v - c;
        return dot(a, b) / length(cross(a, b));
    };
    auto side = [](vec3 a, vec3 b, vec3 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    std::map<std::pair<int, int>, std::vector<int>> across;
    for (const Face& q : m.faces)
        for (int k = 0; k < 3; ++k)
        {
            const int a = q[size_t(k)], b = q[size_t((k + 1) % 3)];
            across[{std::min(a, b), std::max(a, b)}].push_back(q[size_t((k + 2) % 3)]);
        }
    int turnable = 0;
    for (const auto& [e, opposite] : across)
    {
        if (opposite.size() != 2)
            continue;
        const vec3 u = m.positions[size_t(e.first)], v = m.positions[size_t(e.second)];
        const vec3 c = m.positions[size_t(opposite[0])], d = m.positions[size_t(opposite[1])];
        if (cot(u, v, c) + cot(u, v, d) < -0.01f && side(c, d, u) * side(c, d, v) < 0)
            ++turnable;
    }
    return turnable;
}

std::vector<int> sorted(IdxSpan s)
{
    std::vector<int> v(s.begin, s.end);
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(LiveRefine, SegmentDistance)
{
    EXPECT_FLOAT_EQ(ops::segDist2({0.5f, 2, 0}, {0, 0, 0}, {1, 0, 0}), 4);
    EXPECT_FLOAT_EQ(ops::segDist2({-3, 4, 0}, {0, 0, 0}, {1, 0, 0}), 25);  // clamped to a
    EXPECT_FLOAT_EQ(ops::segDist2({3, 0, 0}, {0, 0, 0}, {1, 0, 0}), 4);   // clamped to b
    EXPECT_FLOAT_EQ(ops::segDist2({1, 1, 1}, {0, 0, 0}, {0, 0, 0}), 3);   // a point
}

// Each case refines a fresh fixture once and counts what it added.
TEST(LiveRefine, CasesOnSmallFixtures)
{
    struct Case
    {
        const char* name;
        std::function<Mesh()> build;
        vec3 centre;
        float radius, detail;
        int budget;
        bool after;
        int points, faces;  // added
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto masked = [](float a, float b) {
        return [a, b] {
            Mesh m = tri();
            m.mask[0] = a;
            m.mask[1] = b;
            return m;
        };
    };
    const std::vector<Case> cases = {
        {"exact length stays", tri, {0.5f, 0.1f, 0}, 2, 1.0f, 100, false, 0, 0},
        {"slightly longer splits in its one face", tri, {0.5f, 0.1f, 0}, 2, 0.999f, 100, false, 1, 1},
        {"both ends masked", masked(0.999f, 1), {0.5f, 0.1f, 0}, 2, 0.9f, 100, false, 0, 0},
        {"one end at 0.998", masked(0.998f, 1), {0.5f, 0.1f, 0}, 2, 0.9f, 100, false, 1, 1},
        {"outside the sphere", tri, {0.5f, -2, 0}, 1, 0.9f, 100, false, 0, 0},
        {"inner edge splits both faces",
         [] { return make({{0, 0, 0}, {1, 0, 0}, {0.5f, 0.4f, 0}, {0.5f, -0.4f, 0}}, {{0, 1, 2, -1}, {1, 0, 3, -1}}); },
         {0.5f, 0, 0}, 0.2f, 0.9f, 100, false, 1, 2},
        {"lone quad: cut, then one split",
         [] { return make({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}); }, {1, -0.5f, 0}, 0.6f,
         1.5f, 100, false, 1, 2},
        {"three faces on one edge",
         [] {
             return make({{0, 0, 0}, {2, 0, 0}, {1, 0.3f, 0}, {1, -0.3f, 0}, {1, 0, 0.3f}},
                         {{0, 1, 2, -1}, {1, 0, 3, -1}, {0, 1, 4, -1}});
         },
         {1, 0, 0}, 0.5f, 1.5f, 100, false, 0, 0},
        {"after a dab: twice the detail", tri, {0.5f, 0.1f, 0}, 2, 0.6f, 100, true, 0, 0},
        {"after a dab: longer than twice", tri, {0.5f, 0.1f, 0}, 2, 0.49f, 100, true, 1, 1},
        {"crowded spot left alone", crowded, {0.5f, 0.5f, 0}, 0.5f, 0.45f, 100, false, 0, 0},
        {"crowded spot still refined after a dab", crowded, {0.5f, 0.5f, 0}, 0.5f, 0.45f, 100, true, 1, 1},
        {"budget 0", tri, {0.5f, 0.1f, 0}, 2, 0.1f, 0, false, 0, 0},
        {"budget 1", tri, {0.5f, 0.1f, 0}, 2, 0.1f, 1, false, 1, 1},
        {"detail 0", tri, {0.5f, 0.1f, 0}, 2, 0, 100, false, 0, 0},
        {"no faces", [] { return Mesh(); }, {0, 0, 0}, 2, 0.1f, 100, false, 0, 0},
        {"non-finite centre", tri, {nan, 0, 0}, 2, 0.1f, 100, false, 0, 0},
        {"non-finite radius", tri, {0.5f, 0.1f, 0}, inf, 0.1f, 100, false, 0, 0},
        {"non-finite detail", tri, {0.5f, 0.1f, 0}, 2, nan, 100, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh m = c.build();
        const Mesh before = m;
        const int got = ops::liveRefine(m, c.centre, c.radius, c.detail, nullptr, c.budget, c.after);
        EXPECT_EQ(got, c.points);
        EXPECT_EQ(m.vertexCount(), before.vertexCount() + size_t(c.points));
        EXPECT_EQ(m.faceCount(), before.faceCount() + size_t(c.faces));
        if (got == 0)
        {
            EXPECT_EQ(m.faces, before.faces);
            EXPECT_EQ(m.positions, before.positions);
        }
        for (size_t f = before.faceCount(); f < m.faceCount(); ++f)
            EXPECT_LT(m.faces[f][3], 0);  // new faces are triangles
        if (!m.faces.empty())
        {
            EXPECT_LE(meshcheck::maxSideUse(m), c.name == std::string("three faces on one edge") ? 3 : 2);
            bvhcheck::expectTreeSound(m);
        }
    }
}

TEST(LiveRefine, NewPointsMidpointsAndCurves)
{
    // Flat: exactly the midpoint, averaged colour and mask, the face's word.
    Mesh m = tri();
    m.colors[0] = vec3(1, 0, 0);
    m.colors[1] = vec3(0, 0, 1);
    m.mask[0] = 0.2f;
    m.mask[1] = 0.6f;
    m.light.assign(3, 0.5f);
    m.light[1] = 1;
    ASSERT_EQ(ops::liveRefine(m, {0.5f, 0.1f, 0}, 2, 0.9f, nullptr, 10, false), 1);
    EXPECT_EQ(m.positions[3], vec3(0.5f, 0, 0));
    EXPECT_EQ(m.colors[3], vec3(0.5f, 0, 0.5f));
    EXPECT_FLOAT_EQ(m.mask[3], 0.4f);
    EXPECT_FLOAT_EQ(m.light[3], 0.75f);
    EXPECT_EQ(m.groups, (std::vector<int>{7, 7}));
    EXPECT_EQ(m.normals.size(), 4u);

    // Curved: ends with radial normals on the unit sphere bulge outwards by
    // the normals' curve; normals 40 degrees apart give the plain midpoint.
    struct Curve
    {
        float angle;  // degrees between the ends
        bool bulges;
    };
    for (Curve cv : {Curve{20, true}, Curve{35, true}, Curve{40, false}})
    {
        SCOPED_TRACE(cv.angle);
        const float t = cv.angle * 3.14159265f / 180;
        const vec3 a(0, 0, 1), b(std::sin(t), 0, std::cos(t));
        const vec3 c = normalize(vec3(std::sin(t / 2), 0.05f, std::cos(t / 2)));
        Mesh s = make({a, b, c}, {{0, 1, 2, -1}});
        s.normals = {a, b, c};
        ASSERT_EQ(ops::liveRefine(s, a, 2, 0.9f * length(b - a), nullptr, 1, false), 1);
        const vec3 got = s.positions[3];
        const float k = 1 - dot(a, b);
        const vec3 want = cv.bulges ? (a + b) * (0.5f + k / 8) : (a + b) * 0.5f;
        EXPECT_NEAR(length(got - want), 0, 1e-6f);
        if (cv.bulges)
        {
            EXPECT_NEAR(length(got), 1, 5e-3f);
            EXPECT_GT(length(got), std::cos(t / 2) + 1e-3f);
            EXPECT_LE(length(got - (a + b) * 0.5f), 0.08f * length(b - a) + 1e-6f);
        }
    }
}

TEST(LiveRefine, TwoLongSidesOfOneTriangleWaitForTheNextPass)
{
    // Sides 5 (B-C), 4 (A-B), 3 (A-C), all longer than the detail.
    Mesh m = make({{0, 0, 0}, {4, 0, 0}, {0, 3, 0}}, {{0, 1, 2, -1}});
    ops::LiveLog log;
    ASSERT_EQ(ops::liveRefine(m, {1, 1, 0}, 10, 2.9f, &log, 100, false), 3);
    ASSERT_EQ(log.parents.size(), 3u);
    EXPECT_EQ(log.parents[0], std::make_pair(1, 2));  // the longest first
    EXPECT_EQ(log.parents[1], std::make_pair(0, 1));  // then the others, in pass two
    EXPECT_EQ(std::minmax(log.parents[2].first, log.parents[2].second), std::minmax(0, 2));
    EXPECT_EQ(m.faceCount(), 4u);
    EXPECT_EQ(meshcheck::maxSideUse(m), 2);
    for (int v = 3; v < 6; ++v)  // all at the midpoints of the old sides
    {
        const vec3 p = m.positions[size_t(v)];
        EXPECT_TRUE(p == vec3(2, 1.5f, 0) || p == vec3(2, 0, 0) || p == vec3(0, 1.5f, 0)) << v;
    }
}

TEST(LiveRefine, CreasesAndUVsDropped)
{
    Mesh m = make({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    m.creases.assign(1, 0x5);
    m.uvs.assign(1, FaceUV());
    ASSERT_GT(ops::liveRefine(m, {1, 0.5f, 0}, 3, 0.5f, nullptr, 100, false), 0);
    EXPECT_TRUE(m.creases.empty());
    EXPECT_TRUE(m.uvs.empty());
}

TEST(LiveRefine, LogRecordsFirstContentsOnce)
{
    Mesh m = testmesh::grid(2);  // 4 unit quads
    m.topologyChanged();
    const std::vector<Face> start = m.faces;
    m.groups[0] = 3 | kHiddenBit;
    ops::LiveLog log;
    log.oldFaceCount = int32_t(m.faceCount());
    int added = ops::liveRefine(m, {0.5f, 0.5f, 0}, 0.6f, 0.8f, &log, 1000, false);
    added += ops::liveRefine(m, {0.5f, 0.5f, 0}, 0.6f, 0.4f, &log, 1000, true);
    ASSERT_GT(added, 0);
    EXPECT_EQ(log.parents.size(), size_t(added));
    ASSERT_EQ(log.replaced.size(), log.replacedCorners.size());
    ASSERT_EQ(log.replaced.size(), log.replacedGroups.size());
    std::vector<int32_t> seen = log.replaced;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // each once
    for (size_t j = 0; j < log.replaced.size(); ++j)
    {
        const int f = log.replaced[j];
        ASSERT_LT(f, log.oldFaceCount);  // new faces never recorded
        EXPECT_EQ(log.replacedCorners[j], start[size_t(f)]);
        EXPECT_EQ(log.replacedGroups[j], f == 0 ? (3 | kHiddenBit) : 0);
    }
    EXPECT_EQ(log.recorded.size(), size_t(log.oldFaceCount));
    // New faces carry the word of the face they were cut from.
    EXPECT_EQ(std::count(m.groups.begin(), m.groups.end(), 3 | kHiddenBit) > 1, true);
    // The touched list names every face that differs from the start.
    for (size_t f = 0; f < m.faceCount(); ++f)
        if (f >= start.size() || m.faces[f] != start[f])
        {
            EXPECT_NE(std::find(log.touched.begin(), log.touched.end(), int32_t(f)), log.touched.end()) << f;
        }
    // Parents are edges of the mesh before the split (ends below the new point).
    for (size_t k = 0; k < log.parents.size(); ++k)
    {
        EXPECT_LT(log.parents[k].first, int(9 + k));
        EXPECT_LT(log.parents[k].second, int(9 + k));
    }

    // Without an open step nothing is recorded in the lists of old faces.
    Mesh g = testmesh::grid(2);
    g.topologyChanged();
    ops::LiveLog idle;
    ASSERT_GT(ops::liveRefine(g, {0.5f, 0.5f, 0}, 0.6f, 0.8f, &idle, 1000, false), 0);
    EXPECT_TRUE(idle.replaced.empty());
    EXPECT_FALSE(idle.parents.empty());
    idle.reset();
    EXPECT_EQ(idle.oldFaceCount, -1);
    EXPECT_TRUE(idle.parents.empty() && idle.touched.empty());
}

// After many refinements the patched adjacency and BVH answer as a fresh
// derivation of the same faces does.
TEST(LiveRefine, PatchedMeshAnswersAsAFreshOne)
{
    Mesh m = testmesh::bumpySphere(10);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    for (size_t v = 0; v < m.vertexCount(); v += 5)
        m.mask[v] = 1;
    int total = 0;
    for (int call = 0; call < 40; ++call)
    {
        vec3 dir = normalize(vec3(u(rng), u(rng), u(rng)));
        vec3 c = m.closestPoint(dir * 2);
        total += ops::liveRefine(m, c, 0.25f, 0.06f + 0.04f * std::fabs(u(rng)), nullptr, 200 + call * 10, call % 3 == 2);
    }
    ASSERT_GT(total, 1000);
    EXPECT_LE(meshcheck::maxSideUse(m), 2);
    bvhcheck::expectTreeSound(m);

    Mesh fresh = m;
    fresh.dropDerived();
    fresh.topologyChanged();
    for (size_t v = 0; v < m.vertexCount(); ++v)
    {
        ASSERT_EQ(sorted(m.facesOf(int(v))), sorted(fresh.facesOf(int(v)))) << v;
        ASSERT_EQ(sorted(m.neighbours(int(v))), sorted(fresh.neighbours(int(v)))) << v;
        ASSERT_NEAR(length(m.normals[v] - fresh.normals[v]), 0, 1e-5f) << v;
    }
    for (int k = 0; k < 300; ++k)
    {
        vec3 o = normalize(vec3(u(rng), u(rng), u(rng))) * 3;
        Ray ray{o, normalize(vec3(u(rng), u(rng), u(rng)) * 0.3f - o)};
        MeshHit a = m.raycast(ray), b = fresh.raycast(ray);
        ASSERT_EQ(a.hit, b.hit);
        if (a.hit)
        {
            EXPECT_FLOAT_EQ(a.t, b.t);
        }
        std::vector<int> pa, pb, fa, fb;
        const vec3 c = o * 0.33f;
        m.verticesInSphere(c, 0.3f, pa);
        fresh.verticesInSphere(c, 0.3f, pb);
        std::sort(pa.begin(), pa.end());
        std::sort(pb.begin(), pb.end());
        ASSERT_EQ(pa, pb);
        m.facesNear(c, 0.3f, fa);
        fresh.facesNear(c, 0.3f, fb);
        std::sort(fa.begin(), fa.end());
        std::sort(fb.begin(), fb.end());
        ASSERT_EQ(fa, fb);
    }
}

// Each new face of a flip takes a side its partner still holds (u-d, v-cc);
// that side's record must name both faces after the flip, or the next pass
// reads a face that is not there and leaves the side unturned.
TEST(LiveRefine, FlipsTurnTheSidesTheirNewFacesTake)
{
    Mesh m = jitteredGrid(4000);
    ASSERT_GT(turnableSides(m), 0);
    EXPECT_GT(ops::liveRefine(m, vec3(2, 2, 0), 1.5f, 0.8f, nullptr, 1000, false), 0);
    EXPECT_EQ(turnableSides(m), 0);
    EXPECT_LE(meshcheck::maxSideUse(m), 2);
    bvhcheck::expectTreeSound(m);
}

// A third face on one side of the spot at the sphere's +Z pole.
void addFinAtPole(Mesh& m)
{
    std::vector<int> near;
    m.verticesInSphere(m.closestPoint(vec3(0, 0, 2)), 0.05f, near);
    ASSERT_FALSE(near.empty());
    const int a = near[0];
    const Face q = m.faces[size_t(m.facesOf(a)[0])];
    const int n = q[3] < 0 ? 3 : 4;
    int k = 0;
    while (q[size_t(k)] != a)
        ++k;
    const int b = q[size_t((k + 1) % n)];
    const int c = m.addVertex((m.positions[size_t(a)] + m.positions[size_t(b)]) * 0.51f);
    m.addFace(a, b, c, -1, 0);
    m.topologyChanged();
}

// Two spots on one sphere at 1, 3 and 8 threads: a full budget (splits,
// flips and owner marks large enough to run on the team), then a spot left
// short of its budget after a dab, then the first spot again, now crowded.
// The quad sphere's splits cut quads that later splits of the same pass
// take up; the triangle sphere cuts none; with a fin of three faces on one
// side of the spot the passes run one by one.
TEST(LiveRefine, ThreadCountDoesNotChangeTheResult)
{
    // The larger sphere grows its arrays on a team, the pack in parts.
    struct Case
    {
        const char* name;
        int size;
        float detail;   // of the second refinement
        float crowded;  // a detail at which the first spot is crowded by then
        bool triangles, fin;
    };
    const Case cases[] = {
        {"quads", 80, 0.01f, 0.025f, false, false},
        {"quads, larger", 130, 0.005f, 0.02f, false, false},
        {"triangles", 80, 0.01f, 0.03f, true, false},
        {"quads with a fin", 80, 0.01f, 0.025f, false, true},
    };
    for (const Case& c : cases)
    {
        const int size = c.size;
        SCOPED_TRACE(c.name);
        const auto sphere = [&] {
            Mesh m = testmesh::bumpySphere(size);
            if (c.triangles)
                ops::triangulate(m);
            m.topologyChanged();
            if (c.fin)
                addFinAtPole(m);
            return m;
        };
        const int threads[3] = {1, 3, 8};
        Mesh result[3];
        ops::LiveLog logs[3];
        int added[3][3] = {};
        const int saved = omp_get_max_threads();
        for (int k = 0; k < 3; ++k)
        {
            omp_set_num_threads(threads[k]);
            Mesh m = sphere();
            ops::LiveLog& log = logs[k];
            log.oldFaceCount = int32_t(m.faceCount());
            added[k][0] = ops::liveRefine(m, m.closestPoint(vec3(0, 0, 2)), 0.9f, 0.004f, &log, 20000, false);
            added[k][1] = ops::liveRefine(m, m.closestPoint(vec3(2, 0, 0)), 0.3f, c.detail, &log, 60000, true);
            // The first spot, counted on the team, is crowded by now.
            added[k][2] = ops::liveRefine(m, m.closestPoint(vec3(0, 0, 2)), 0.9f, c.crowded, &log, 1000, false);
            result[k] = std::move(m);
        }
        omp_set_num_threads(saved);
        EXPECT_EQ(added[0][0], 20000);
        EXPECT_GT(added[0][1], 0);
        EXPECT_LT(added[0][1], 60000);
        EXPECT_EQ(added[0][2], 0);
        EXPECT_LE(meshcheck::maxSideUse(result[0]), c.fin ? 3 : 2);
        for (int k = 1; k < 3; ++k)
        {
            SCOPED_TRACE(threads[k]);
            EXPECT_EQ(added[0][0], added[k][0]);
            EXPECT_EQ(added[0][1], added[k][1]);
            EXPECT_EQ(added[k][2], 0);
            EXPECT_EQ(result[0].faces, result[k].faces);
            EXPECT_EQ(result[0].groups, result[k].groups);
            EXPECT_EQ(result[0].positions, result[k].positions);
            EXPECT_EQ(result[0].normals, result[k].normals);
            EXPECT_EQ(logs[0].parents, logs[k].parents);
            EXPECT_EQ(logs[0].replaced, logs[k].replaced);
            EXPECT_EQ(logs[0].replacedCorners, logs[k].replacedCorners);
            EXPECT_EQ(logs[0].touched, logs[k].touched);
            // The patched adjacency: slots, and every point's faces and neighbours.
            EXPECT_EQ(result[0].overflowSlot, result[k].overflowSlot);
            for (int v = 0; v < int(result[0].vertexCount()); ++v)
            {
                const IdxSpan f0 = result[0].facesOf(v), f1 = result[k].facesOf(v);
                const IdxSpan n0 = result[0].neighbours(v), n1 = result[k].neighbours(v);
                ASSERT_TRUE(std::equal(f0.begin, f0.end, f1.begin, f1.end)) << v;
                ASSERT_TRUE(std::equal(n0.begin, n0.end, n1.begin, n1.end)) << v;
            }
            // The tree with its split leaves, and its query copy, owner marks included.
            EXPECT_EQ(result[0].nodeParent, result[k].nodeParent);
            EXPECT_EQ(result[0].faceLeaf, result[k].faceLeaf);
            EXPECT_TRUE(std::equal(result[0].bvhPack.words.begin(), result[0].bvhPack.words.end(),
                                   result[k].bvhPack.words.begin(), result[k].bvhPack.words.end()));
        }
        EXPECT_GT(result[0].bvhNodes.size(), sphere().bvhNodes.size());
        EXPECT_TRUE(result[0].packCurrent());
        bvhcheck::expectTreeSound(result[2]);
    }
}

// The awkward fixtures and a fin of three triangles on one side, each
// refined at six spots with and without afterDab: the same mesh and log on
// one thread and on eight, and no fault the input did not have. Beside a
// side of three faces, which is never split, the other sides of its faces
// keep halving into slivers; only there may faces without area appear.
TEST(LiveRefine, AwkwardMeshesAtAnyThreadCount)
{
    std::vector<fixture::Case> cases = fixture::awkward();
    cases.push_back({"fin", fixture::fin(), false});
    const int saved = omp_get_max_threads();
    size_t refined = 0;
    for (const fixture::Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh result[2];
        ops::LiveLog logs[2];
        int added = 0;
        for (int k = 0; k < 2; ++k)
        {
            omp_set_num_threads(k == 0 ? 1 : 8);
            Mesh m = c.mesh;
            m.topologyChanged();
            vec3 lo, hi;
            m.bounds(lo, hi);
            const float d = length(hi - lo);
            logs[k].oldFaceCount = int32_t(m.faceCount());
            for (int s = 0; s < 6; ++s)
            {
                const vec3 at = m.positions[size_t(s * 7919) % m.positions.size()];
                const int n = ops::liveRefine(m, at, d * 0.3f, d / float(12 + 6 * s), &logs[k], 1500, s % 2 == 1);
                if (k == 0)
                    added += n;
            }
            result[k] = std::move(m);
        }
        omp_set_num_threads(saved);
        EXPECT_EQ(result[0].faces, result[1].faces);
        EXPECT_EQ(result[0].positions, result[1].positions);
        EXPECT_EQ(result[0].normals, result[1].normals);
        EXPECT_EQ(logs[0].parents, logs[1].parents);
        EXPECT_EQ(logs[0].replaced, logs[1].replaced);
        EXPECT_EQ(logs[0].touched, logs[1].touched);
        Mesh input = c.mesh;
        input.topologyChanged();
        const ops::MeshFaults in = ops::meshFaults(input), out = ops::meshFaults(result[0]);
        EXPECT_EQ(out.badEdges, in.badEdges) << out.text();
        EXPECT_EQ(out.pinchedPoints, in.pinchedPoints) << out.text();
        EXPECT_EQ(out.repeatedFaces, in.repeatedFaces) << out.text();
        EXPECT_EQ(out.brokenFaces, in.brokenFaces) << out.text();
        EXPECT_EQ(out.badPoints, in.badPoints) << out.text();
        EXPECT_EQ(out.pieces, in.pieces) << out.text();
        if (in.badEdges == 0)
        {
            EXPECT_EQ(out.zeroArea, in.zeroArea) << out.text();
        }
        EXPECT_LE(meshcheck::maxSideUse(result[0]), std::max(2, meshcheck::maxSideUse(input)));
        bvhcheck::expectTreeSound(result[1]);
        refined += added > 0;
    }
    // The spots are not all crowded already.
    EXPECT_GT(refined * 2, cases.size());
}
