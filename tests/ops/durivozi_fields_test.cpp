#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <omp.h>

#include "ops/durivozi.h"
#include "tests/test_meshes.h"

namespace {

using flow::Level;

// An open cylinder of radius r about the z axis: `around` x `along` quads.
Mesh cylinder(int around, int along, float r, float height)
{
    Mesh m;
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i < around; ++i)
        {
            const float a = 6.2831853f * float(i) / float(around);
            m.addVertex({r * std::cos(a), r * std::sin(a), height * float(j) / float(along)});
        }
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i)
        {
            const int i1 = (i + 1) % around;
            m.addFace(j * around + i, j * around + i1, (j + 1) * around + i1, (j + 1) * around + i, 0);
        }
    m.topologyChanged();
    return m;
}

std::vector<Level> ladderOf(const Mesh& m, float h, bool symmetry)
{
    std::vector<Level> ladder{flow::rungFromMesh(m)};
    flow::buildLadder(ladder, h, symmetry);
    return ladder;
}

// |cos| of the angle between two 4-fold directions, up to quarter turns.
float agreement(vec3 q0, vec3 n0, vec3 q1, vec3 n1)
{
    const flow::DirMatch m = flow::matchDir(q0, n0, q1, n1);
    return std::fabs(dot(m.a, m.b));
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

TEST(DuriVoziFields, RandomStreamAndFallbackTangent)
{
    flow::Random r;
    uint32_t x = 12345;
    for (int i = 0; i < 5; ++i)
    {
        x = 1664525u * x + 1013904223u;
        const float d = r.next();
        EXPECT_EQ(d, float(x >> 8) / 16777216.0f - 0.5f);
        EXPECT_GE(d, -0.5f);
        EXPECT_LT(d, 0.5f);
    }
    EXPECT_EQ(flow::fallbackTangent({0, 0, 1}), vec3(0, 1, 0));   // (0,0,1) x (1,0,0)
    EXPECT_EQ(flow::fallbackTangent({1, 0, 0}), vec3(0, 0, 1));   // (1,0,0) x (0,1,0)
    EXPECT_EQ(flow::fallbackTangent({0, 0, 0}), vec3(0, 0, 1));   // too short
}

TEST(DuriVoziFields, DirectionMatchTies)
{
    const vec3 z(0, 0, 1);
    struct Case
    {
        vec3 b;
        int ai, bj;  // 0: the vector itself, 1: n x it
        float sign;
    } cases[] = {
        {{1, 0, 0}, 0, 0, 1},
        {{-1, 0, 0}, 0, 0, -1},
        {{0, 1, 0}, 0, 1, -1},                      // n x b = (-1, 0, 0)
        {normalize(vec3(1, 1, 0)), 0, 0, 1},       // all four within 1e-6: the first
        {normalize(vec3(1, 1.000001f, 0)), 0, 0, 1},  // better by less than 1e-6
        {normalize(vec3(1, 1.01f, 0)), 0, 1, -1},  // a . (n x b) wins clearly, before (n x a) . b
    };
    const vec3 a(1, 0, 0);
    for (const Case& c : cases)
    {
        const flow::DirMatch m = flow::matchDir(a, z, c.b, z);
        EXPECT_EQ(m.a, c.ai ? cross(z, a) : a) << c.b.x << " " << c.b.y;
        EXPECT_EQ(m.b, c.bj ? cross(z, c.b) : c.b) << c.b.x << " " << c.b.y;
        EXPECT_EQ(m.sign, c.sign);
    }
    // Not numbers: the first pair, negative sign, nothing undefined.
    const flow::DirMatch m = flow::matchDir(vec3(std::nanf(""), 0, 0), z, a, z);
    EXPECT_EQ(m.b, a);
}

TEST(DuriVoziFields, CompatPosCornersAndOffsets)
{
    const vec3 n(0, 0, 1), q(1, 0, 0);
    vec3 a, b;
    std::array<int, 2> i, j;

    // One lattice: all corner pairs meet; the first pair (0, 0) wins.
    float cost = flow::compatPos({0.2f, 0.3f, 0}, n, q, {0, 0, 0}, {0.7f, 0.3f, 0}, n, q, {0, 0, 0}, 1, a, b, &i, &j);
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(a, vec3(0, 0, 0));
    EXPECT_EQ(b, vec3(0, 0, 0));
    EXPECT_EQ(i, (std::array<int, 2>{0, 0}));
    EXPECT_EQ(j, (std::array<int, 2>{0, 0}));

    // Far from the origin, with negative offsets along t = n x q = +y.
    cost = flow::compatPos({3.2f, -1.7f, 0}, n, q, {0, 0, 0}, {3.4f, -1.6f, 0}, n, q, {0, 0, 0}, 1, a, b, &i, &j);
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(a, vec3(3, -2, 0));
    EXPECT_EQ(i, (std::array<int, 2>{3, -2}));
    EXPECT_EQ(j, (std::array<int, 2>{3, -2}));

    // Lattices half a step apart: the best cost is 0.25, first at (0, 0).
    cost = flow::compatPos({0.2f, 0.3f, 0}, n, q, {0, 0, 0}, {0.7f, 0.3f, 0}, n, q, {0.5f, 0, 0}, 1, a, b, &i, &j);
    EXPECT_FLOAT_EQ(cost, 0.25f);
    EXPECT_EQ(a, vec3(0, 0, 0));
    EXPECT_EQ(b, vec3(-0.5f, 0, 0));
    EXPECT_EQ(i, (std::array<int, 2>{0, 0}));
    EXPECT_EQ(j, (std::array<int, 2>{-1, 0}));

    // A second lattice turned a quarter: offsets count along its own axes.
    cost = flow::compatPos({0.2f, 0.3f, 0}, n, q, {0, 0, 0}, {0.7f, 0.3f, 0}, n, {0, 1, 0}, {0, 0, 0}, 1, a, b, &i, &j);
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(j, (std::array<int, 2>{0, 0}));
    const vec3 p1(2.6f, 0.5f, 0);
    cost = flow::compatPos({2.4f, 0.5f, 0}, n, q, {0, 0, 0}, p1, n, {0, 1, 0}, {0, 0, 0}, 1, a, b, &i, &j);
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(a, vec3(2, 0, 0));
    EXPECT_EQ(i, (std::array<int, 2>{2, 0}));
    EXPECT_EQ(j, (std::array<int, 2>{0, -2}));  // along (0,1,0): 0; along (-1,0,0): -2

    // Two tangent planes at right angles meet on their common line.
    cost = flow::compatPos({0.5f, 0.5f, 0}, n, q, {0, 0, 0}, {0, 0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 1, a,
                           b);
    EXPECT_EQ(cost, 0);

    // Every cost at or above 1e30: the pair (0, 0) and the cost 1e30.
    const float nan = std::nanf("");
    cost = flow::compatPos({0, 0, 0}, n, q, {nan, 0, 0}, {1, 0, 0}, n, q, {0, 0, 0}, 1, a, b, &i, &j);
    EXPECT_EQ(cost, 1e30f);
    // No lattice step: the origins themselves.
    cost = flow::compatPos({0, 0, 0}, n, q, {1, 0, 0}, {1, 0, 0}, n, q, {0, 2, 0}, 0, a, b, &i, &j);
    EXPECT_EQ(a, vec3(1, 0, 0));
    EXPECT_EQ(b, vec3(0, 2, 0));
    EXPECT_EQ(cost, 5);
}

// One sweep of a colour follows the rules point by point: neighbours in
// list order, then the bend target, then the mirrored twin. The colour's
// eleven points have 0 to 5 neighbours and fill whole and part groups of
// both lane widths (four: 4 + 4 + 3; eight: 8 + 3).
TEST(DuriVoziFields, SweepFollowsTheRulesPointByPoint)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    Level lv;
    // Points 0..K-1 (one colour) reach into K..K+7 (the other), named here
    // 0..7.
    const std::vector<std::vector<int>> nb = {{},     {0},          {1, 2}, {3, 0, 4},    {5, 6, 0, 7, 1}, {7, 2},
                                              {1, 3, 5, 7, 4}, {6}, {2, 4, 0, 5}, {}, {7, 6, 3}};
    const int K = int(nb.size()), N = K + 8;
    for (int i = 0; i < N; ++i)
    {
        lv.positions.push_back({u(rng), u(rng), 0.2f * u(rng)});
        lv.normals.push_back(normalize(vec3(0.3f * u(rng), 0.3f * u(rng), 1)));
        lv.areas.push_back(1);
    }
    std::vector<std::vector<int>> all(N);
    for (int i = 0; i < K; ++i)
        for (int o : nb[size_t(i)])
        {
            all[size_t(i)].push_back(K + o);
            all[size_t(K + o)].push_back(i);
        }
    lv.adjStart.push_back(0);
    for (auto& l : all)
    {
        lv.adjList.insert(lv.adjList.end(), l.begin(), l.end());
        lv.adjStart.push_back(int(lv.adjList.size()));
    }
    lv.twin.assign(N, -1);
    lv.twin[1] = K + 3;
    lv.twin[3] = 3;  // its own
    lv.twin[4] = K + 6;
    lv.twin[8] = K + 1;
    flow::colorLevel(lv);
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(lv.color[size_t(i)], i < K ? 0 : 1);
    for (int i = 0; i < N; ++i)
    {
        const vec3 n = lv.normals[size_t(i)];
        lv.orient.push_back(normalize(vec3(u(rng), u(rng), u(rng)) - n * 0));
        lv.orient.back() = normalize(lv.orient.back() - n * dot(n, lv.orient.back()));
        lv.posField.push_back(lv.positions[size_t(i)] + vec3(0.1f * u(rng), 0.1f * u(rng), 0));
        lv.bendDir.push_back(flow::fallbackTangent(n));
        lv.bendWeight.push_back(i % 3 == 0 ? 0.0f : 0.7f);
    }
    auto flip = [](vec3 v) { return vec3(-v.x, v.y, v.z); };
    auto settle = [](vec3 r, vec3 n, vec3 keep) {
        r = r - n * dot(n, r);
        return length(r) > 1e-20f ? normalize(r) : keep;
    };

    // Directions.
    std::vector<vec3> expect(static_cast<size_t>(K));
    for (int i = 0; i < K; ++i)
    {
        vec3 q = lv.orient[size_t(i)];
        const vec3 n = lv.normals[size_t(i)];
        float sum = 0;
        for (int j : all[size_t(i)])
        {
            const flow::DirMatch m = flow::matchDir(q, n, lv.orient[size_t(j)], lv.normals[size_t(j)]);
            q = settle(m.a * sum + m.b * m.sign, n, q);
            sum += 1;
        }
        if (lv.bendWeight[size_t(i)] > 0)
        {
            const float w = lv.bendWeight[size_t(i)];
            const flow::DirMatch m = flow::matchDir(q, n, lv.bendDir[size_t(i)], n);
            q = settle(m.a * sum + m.b * (m.sign * w), n, q);
            sum += w;
        }
        if (const int t = lv.twin[size_t(i)]; t >= 0)
        {
            const flow::DirMatch m = flow::matchDir(q, n, flip(lv.orient[size_t(t)]), flip(lv.normals[size_t(t)]));
            q = settle(m.a * sum + m.b * (2 * m.sign), n, q);
        }
        expect[size_t(i)] = q;
    }
    const std::vector<vec3> others(lv.orient.begin() + K, lv.orient.end());
    flow::smoothOrient(lv, 0, true);
    for (int i = 0; i < K; ++i)
    {
        EXPECT_NEAR(lv.orient[size_t(i)].x, expect[size_t(i)].x, 2e-6f) << i;
        EXPECT_NEAR(lv.orient[size_t(i)].y, expect[size_t(i)].y, 2e-6f) << i;
        EXPECT_NEAR(lv.orient[size_t(i)].z, expect[size_t(i)].z, 2e-6f) << i;
    }
    EXPECT_EQ(std::vector<vec3>(lv.orient.begin() + K, lv.orient.end()), others);  // the other colour untouched

    // Lattice origins.
    const float s = 0.3f;
    for (int i = 0; i < K; ++i)
    {
        const vec3 p = lv.positions[size_t(i)], n = lv.normals[size_t(i)], q = lv.orient[size_t(i)];
        vec3 o = lv.posField[size_t(i)], a, b;
        float w = 0;
        for (int j : all[size_t(i)])
        {
            flow::compatPos(p, n, q, o, lv.positions[size_t(j)], lv.normals[size_t(j)], lv.orient[size_t(j)],
                            lv.posField[size_t(j)], s, a, b);
            o = (a * w + b) / (w + 1);
            w += 1;
            o = o - n * dot(o - p, n);
        }
        if (const int t = lv.twin[size_t(i)]; t >= 0)
        {
            flow::compatPos(p, n, q, o, flip(lv.positions[size_t(t)]), flip(lv.normals[size_t(t)]),
                            flip(lv.orient[size_t(t)]), flip(lv.posField[size_t(t)]), s, a, b);
            o = (a * w + b * 2) / (w + 2);
            o = o - n * dot(o - p, n);
        }
        const vec3 d = p - o, t = cross(n, q);
        o = o + q * (std::round(dot(q, d) / s) * s) + t * (std::round(dot(t, d) / s) * s);
        expect[size_t(i)] = o;
    }
    flow::smoothPos(lv, 0, s, true);
    for (int i = 0; i < K; ++i)
        EXPECT_NEAR(length(lv.posField[size_t(i)] - expect[size_t(i)]), 0.0f, 1e-5f) << i;
}

// A hub with far more neighbours than any other point of its colour is
// swept on its own; its directions and origin follow the rules in the very
// order of operations of every other point, bit for bit, with its bend
// target and twin.
TEST(DuriVoziFields, CrowdedPointSweptAloneFollowsTheRulesExactly)
{
    // A few draws, so that the hub meets every pair of the match and both
    // signs along its neighbours.
    for (const unsigned seed : {5u, 6u, 7u, 8u})
    {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1, 1);
        // Point 0 the hub, 1..89 around it with a few of them in pairs, 90..99 a
        // chain of their own, some of which share the hub's colour.
        const int N = 100;
        Level lv;
        std::vector<std::vector<int>> all(N);
        for (int i = 91; i < N; ++i)
        {
            all[size_t(i)].push_back(i - 1);
            all[size_t(i) - 1].push_back(i);
        }
        for (int i = 1; i < 90; ++i)
        {
            all[0].push_back(i);
            all[size_t(i)].push_back(0);
            if (i % 10 == 0)
            {
                all[size_t(i)].push_back(i - 1);
                all[size_t(i) - 1].push_back(i);
            }
        }
        lv.adjStart.push_back(0);
        for (int i = 0; i < N; ++i)
        {
            lv.positions.push_back(i == 0 ? vec3(0.1f, 0, 0) : vec3(u(rng), u(rng), 0.1f * u(rng)));
            lv.normals.push_back(normalize(vec3(0.3f * u(rng), 0.3f * u(rng), 1)));
            const vec3 n = lv.normals.back();
            lv.orient.push_back(flow::fallbackTangent(normalize(n + vec3(u(rng), u(rng), 0))));
            lv.orient.back() = normalize(lv.orient.back() - n * dot(n, lv.orient.back()));
            lv.posField.push_back(lv.positions.back() + vec3(0.2f * u(rng), 0.2f * u(rng), 0));
            lv.bendDir.push_back(flow::fallbackTangent(n));
            lv.bendWeight.push_back(0.7f);
            lv.adjList.insert(lv.adjList.end(), all[size_t(i)].begin(), all[size_t(i)].end());
            lv.adjStart.push_back(int(lv.adjList.size()));
        }
        lv.twin.assign(N, -1);
        lv.twin[0] = 7;
        flow::colorLevel(lv);
        ASSERT_EQ(lv.color[0], 0);
        ASSERT_GE(lv.colorStart[1], 5);
        auto flip = [](vec3 v) { return vec3(-v.x, v.y, v.z); };
        auto tangentOr = [](vec3 q, vec3 n, vec3 keep) {
            const vec3 r = q - n * dot(n, q);
            const float len = length(r);
            return len > 1e-20f ? r * (1.0f / len) : keep;
        };
        const vec3 p = lv.positions[0], n = lv.normals[0];

        vec3 q = lv.orient[0];
        float sum = 0;
        for (int j : all[0])
        {
            const flow::DirMatch m = flow::matchDir(q, n, lv.orient[size_t(j)], lv.normals[size_t(j)]);
            q = tangentOr(m.a * sum + m.b * m.sign, n, q);
            sum += 1;
        }
        flow::DirMatch m = flow::matchDir(q, n, lv.bendDir[0], n);
        q = tangentOr(m.a * sum + m.b * (m.sign * 0.7f), n, q);
        sum += 0.7f;
        m = flow::matchDir(q, n, flip(lv.orient[7]), flip(lv.normals[7]));
        q = tangentOr(m.a * sum + m.b * (2.0f * m.sign), n, q);
        flow::smoothOrient(lv, 0, true);
        EXPECT_EQ(lv.orient[0].x, q.x);
        EXPECT_EQ(lv.orient[0].y, q.y);
        EXPECT_EQ(lv.orient[0].z, q.z);

        const float s = 0.3f, is = 1.0f / s;
        vec3 o = lv.posField[0], a, b;
        float w = 0;
        for (int j : all[0])
        {
            flow::compatPos(p, n, q, o, lv.positions[size_t(j)], lv.normals[size_t(j)], lv.orient[size_t(j)],
                            lv.posField[size_t(j)], s, a, b);
            o = (a * w + b) * (1.0f / (w + 1));
            w += 1;
            o = o - n * dot(o - p, n);
        }
        flow::compatPos(p, n, q, o, flip(lv.positions[7]), flip(lv.normals[7]), flip(lv.orient[7]),
                        flip(lv.posField[7]), s, a, b);
        o = (a * w + b * 2.0f) * (1.0f / (w + 2));
        o = o - n * dot(o - p, n);
        const vec3 d = p - o, t = cross(n, q);
        o = o + q * (std::round(dot(q, d) * is) * s) + t * (std::round(dot(t, d) * is) * s);
        flow::smoothPos(lv, 0, s, true);
        EXPECT_EQ(lv.posField[0].x, o.x);
        EXPECT_EQ(lv.posField[0].y, o.y);
        EXPECT_EQ(lv.posField[0].z, o.z);
    }
}

TEST(DuriVoziFields, LonelyPointSnapsAndSelfTwinTurnsSymmetric)
{
    // One point without neighbours: its origin snaps to the nearest corner.
    std::vector<Level> one(1);
    one[0].positions = {{0.3f, 0.7f, 0}};
    one[0].normals = {{0, 0, 1}};
    one[0].areas = {1};
    one[0].adjStart = {0, 0};
    flow::buildLadder(one, 0.0625f, false);
    one[0].orient = {{1, 0, 0}};
    one[0].posField = {{0, 0, 0}};
    flow::smoothPos(one[0], 0, 0.25f, false);
    EXPECT_NEAR(one[0].posField[0].x, 0.25f, 1e-6f);
    EXPECT_NEAR(one[0].posField[0].y, 0.75f, 1e-6f);
    // The whole schedule: the origin lies on a corner within half a step.
    flow::solveFields(one, 0.25f, false);
    const vec3 d = one[0].positions[0] - one[0].posField[0];
    EXPECT_LE(std::fabs(dot(d, one[0].orient[0])), 0.125f + 1e-6f);
    EXPECT_LE(std::fabs(dot(d, cross(one[0].normals[0], one[0].orient[0]))), 0.125f + 1e-6f);

    // Two points on the plane x = 0, each its own twin: the directions turn
    // mirror-symmetric (along or across the plane).
    std::vector<Level> two(1);
    two[0].positions = {{0, 0, 0}, {0, 1, 0}};
    two[0].normals = {{0, 0, 1}, {0, 0, 1}};
    two[0].areas = {1, 1};
    two[0].adjStart = {0, 1, 2};
    two[0].adjList = {1, 0};
    flow::buildLadder(two, 0.25f, true);
    ASSERT_EQ(two[0].twin, (std::vector<int>{0, 1}));
    EXPECT_EQ(two[0].colorCount(), 2);
    two[0].orient.assign(2, normalize(vec3(1, 0.4f, 0)));
    for (int sweep = 0; sweep < 60; ++sweep)
        for (int c = 0; c < 2; ++c)
            flow::smoothOrient(two[0], c, true);
    for (const vec3& q : two[0].orient)
        EXPECT_GT(std::max(std::fabs(q.x), std::fabs(q.y)), 0.9999f);
    // Without the symmetry flag nothing pulls them.
    two[0].orient.assign(2, normalize(vec3(1, 0.4f, 0)));
    for (int c = 0; c < 2; ++c)
        flow::smoothOrient(two[0], c, false);
    EXPECT_NEAR(two[0].orient[0].y, normalize(vec3(1, 0.4f, 0)).y, 1e-6f);
}

TEST(DuriVoziFields, FlatGridSettles)
{
    // A flat grid: the directions agree across every edge and the lattices
    // of neighbours meet.
    const Mesh m = testmesh::grid(48);
    const float h = 1, s = 4;
    std::vector<Level> ladder = ladderOf(m, h, false);
    ASSERT_GT(ladder.size(), 3u);
    flow::bendLadder(ladder, 0.5f);
    for (size_t r = 1; r < ladder.size(); ++r)
        EXPECT_EQ(ladder[r].bendWeight.size(), ladder[r].size());
    for (float w : ladder[0].bendWeight)
        EXPECT_EQ(w, 0);  // no curvature, no pull
    flow::solveFields(ladder, s, false);
    const Level& lv = ladder[0];
    float worstDir = 1, worstCost = 0;
    for (size_t i = 0; i < lv.size(); ++i)
    {
        EXPECT_NEAR(length(lv.orient[i]), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(lv.orient[i], lv.normals[i]), 0.0f, 1e-5f);
        for (int k = lv.adjStart[i]; k < lv.adjStart[i + 1]; ++k)
        {
            const size_t j = size_t(lv.adjList[size_t(k)]);
            worstDir = std::min(worstDir, agreement(lv.orient[i], lv.normals[i], lv.orient[j], lv.normals[j]));
            vec3 a, b;
            const float cost = flow::compatPos(lv.positions[i], lv.normals[i], lv.orient[i], lv.posField[i],
                                               lv.positions[j], lv.normals[j], lv.orient[j], lv.posField[j], s, a, b);
            worstCost = std::max(worstCost, std::sqrt(cost));
        }
    }
    EXPECT_GT(worstDir, 0.9999f);
    EXPECT_LT(worstCost, 1e-3f * s);
}

TEST(DuriVoziFields, CylinderBendsFollowItsAxis)
{
    const Mesh m = cylinder(64, 48, 1, 4.8f);
    std::vector<Level> ladder = ladderOf(m, 0.1f, false);
    flow::bendLadder(ladder, 0.5f);
    const Level& lv = ladder[0];
    ASSERT_EQ(lv.bendDir.size(), lv.size());
    int checked = 0;
    for (size_t i = 0; i < lv.size(); ++i)
    {
        const float z = lv.positions[i].z;
        if (z < 0.6f || z > 4.2f)
            continue;  // the smoothing reaches the open ends
        const float along = std::fabs(lv.bendDir[i].z);
        const vec3 round = normalize(vec3(-lv.positions[i].y, lv.positions[i].x, 0));
        EXPECT_GT(std::max(along, std::fabs(dot(lv.bendDir[i], round))), 0.999f);
        EXPECT_GT(lv.bendWeight[i], 0.5f * 0.9f * 4);  // nearly fully anisotropic, 4 neighbours
        ++checked;
    }
    EXPECT_GT(checked, 2000);
    // Carried up: still along the axis (or around it) with a positive weight.
    for (size_t r = 1; r < ladder.size(); ++r)
        for (size_t i = 0; i < ladder[r].size(); ++i)
        {
            const vec3 p = ladder[r].positions[i];
            if (p.z < 1.2f || p.z > 3.6f || ladder[r].size() < 200)
                continue;
            const vec3 round = normalize(vec3(-p.y, p.x, 0));
            EXPECT_GT(std::max(std::fabs(ladder[r].bendDir[i].z), std::fabs(dot(ladder[r].bendDir[i], round))),
                      0.99f);
        }
    // The solved directions line up with the axis too.
    flow::solveFields(ladder, 0.4f, false);
    for (size_t i = 0; i < lv.size(); ++i)
    {
        const vec3 p = lv.positions[i];
        if (p.z < 0.6f || p.z > 4.2f)
            continue;
        const vec3 round = normalize(vec3(-p.y, p.x, 0));
        EXPECT_GT(std::max(std::fabs(lv.orient[i].z), std::fabs(dot(lv.orient[i], round))), 0.99f);
    }
}

TEST(DuriVoziFields, NoBendArraysAtBendsZero)
{
    const Mesh m = cylinder(32, 20, 1, 2);
    std::vector<Level> ladder = ladderOf(m, 0.1f, false);
    flow::bendLadder(ladder, 0.5f);
    flow::bendLadder(ladder, 0);
    for (const Level& lv : ladder)
    {
        EXPECT_TRUE(lv.bendDir.empty());
        EXPECT_TRUE(lv.bendWeight.empty());
    }
    flow::solveFields(ladder, 0.4f, false);
    for (const Level& lv : ladder)
    {
        EXPECT_EQ(lv.orient.size(), lv.size());
        EXPECT_EQ(lv.posField.size(), lv.size());
    }
}

// The whole solve on a bumpy sphere, with symmetry and bends.
std::vector<Level> solved(const Mesh& m, bool symmetry, bool pipe = false)
{
    std::vector<Level> ladder = ladderOf(m, 0.02f, symmetry);
    flow::bendLadder(ladder, 0.5f);
    flow::solveFields(ladder, 0.08f, symmetry, pipe);
    return ladder;
}

TEST(DuriVoziFields, SameFieldsOnAnyThreadCountAndEveryRun)
{
    const Mesh m = testmesh::bumpySphere(80);  // 38k points: the finest rung runs in parallel
    const int saved = omp_get_max_threads();
    for (bool symmetry : {false, true})
    {
        omp_set_num_threads(1);
        const std::vector<Level> one = solved(m, symmetry);
        omp_set_num_threads(8);
        const std::vector<Level> eight = solved(m, symmetry);
        // The second run on one thread: a busy machine stalls every colour's
        // barrier of a team, and the stream is reseeded either way.
        omp_set_num_threads(1);
        const std::vector<Level> again = solved(m, symmetry);
        // All directions first, then all origins, from one stream: what the
        // solve gives when it sweeps a coarse rung's origins beside a finer
        // rung's directions.
        omp_set_num_threads(8);
        const std::vector<Level> twoPass = [&] {
            std::vector<Level> ladder = ladderOf(m, 0.02f, symmetry);
            flow::bendLadder(ladder, 0.5f);
            flow::Random rng;
            flow::solveOrient(ladder, symmetry, rng);
            flow::solvePos(ladder, 0.08f, symmetry, rng);
            return ladder;
        }();
        // Every rung on one thread with the origins a rung behind on a
        // second, as a small part's remesh solves them.
        omp_set_num_threads(1);
        const std::vector<Level> piped = solved(m, symmetry, true);
        ASSERT_EQ(one.size(), eight.size());
        ASSERT_EQ(one.size(), again.size());
        ASSERT_EQ(one.size(), twoPass.size());
        ASSERT_EQ(one.size(), piped.size());
        ASSERT_GT(one.size(), 8u);  // coarse rungs too small for a team
        for (size_t r = 0; r < one.size(); ++r)
            for (const std::vector<Level>* other : {&eight, &again, &twoPass, &piped})
            {
                const Level &a = one[r], &b = (*other)[r];
                EXPECT_TRUE(sameBits(a.positions, b.positions)) << r;
                EXPECT_TRUE(sameBits(a.normals, b.normals)) << r;
                EXPECT_TRUE(sameBits(a.adjList, b.adjList)) << r;
                EXPECT_TRUE(sameBits(a.parent, b.parent)) << r;
                EXPECT_TRUE(sameBits(a.twin, b.twin)) << r;
                EXPECT_TRUE(sameBits(a.byColor, b.byColor)) << r;
                EXPECT_TRUE(sameBits(a.bendDir, b.bendDir)) << r;
                EXPECT_TRUE(sameBits(a.bendWeight, b.bendWeight)) << r;
                EXPECT_TRUE(sameBits(a.orient, b.orient)) << r;
                EXPECT_TRUE(sameBits(a.posField, b.posField)) << r;
            }
        if (symmetry)
        {
            size_t twins = 0;
            for (int t : one[0].twin)
                twins += t >= 0;
            EXPECT_GT(twins, one[0].size() / 4);
        }
    }

    // A crowded rung (a hub with thousands of neighbours, as a stalled
    // ladder's coarse rungs have) swept colour by colour on 1 and 8 threads.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<std::vector<int>> nb(4000);
    for (int i = 1; i < 4000; ++i)
    {
        const int j = i % 3 == 0 ? 0 : i - 1;  // the hub, else a chain
        nb[size_t(i)].push_back(j);
        nb[size_t(j)].push_back(i);
    }
    Level star;
    star.adjStart.push_back(0);
    for (size_t i = 0; i < nb.size(); ++i)
    {
        star.positions.push_back({u(rng), u(rng), 0.1f * u(rng)});
        star.normals.push_back(normalize(vec3(0.2f * u(rng), 0.2f * u(rng), 1)));
        star.orient.push_back(flow::fallbackTangent(star.normals.back()));
        star.posField.push_back(star.positions.back());
        star.adjList.insert(star.adjList.end(), nb[i].begin(), nb[i].end());
        star.adjStart.push_back(int(star.adjList.size()));
    }
    flow::colorLevel(star);
    ASSERT_GT(star.colorStart[1], 512);  // the first colour is swept by a team
    auto sweepStar = [&](int threads) {
        omp_set_num_threads(threads);
        Level lv = star;
        for (int it = 0; it < 4; ++it)
            for (int c = 0; c < lv.colorCount(); ++c)
                flow::smoothOrient(lv, c, false);
        for (int it = 0; it < 4; ++it)
            for (int c = 0; c < lv.colorCount(); ++c)
                flow::smoothPos(lv, c, 0.05f, false);
        return lv;
    };
    const Level starOne = sweepStar(1), starEight = sweepStar(8);
    EXPECT_TRUE(sameBits(starOne.orient, starEight.orient));
    EXPECT_TRUE(sameBits(starOne.posField, starEight.posField));
    EXPECT_FALSE(sameBits(starOne.orient, star.orient));
    omp_set_num_threads(saved);
}

TEST(DuriVoziFields, EmptyAndDegenerateInput)
{
    // No rungs, an empty rung, points without edges, all points in one place.
    std::vector<Level> none;
    flow::bendLadder(none, 0.5f);
    flow::solveFields(none, 1, true);
    EXPECT_TRUE(none.empty());

    std::vector<Level> empty(1);
    flow::buildLadder(empty, 1, true);
    flow::bendLadder(empty, 0.5f);
    flow::solveFields(empty, 1, true);
    EXPECT_TRUE(empty[0].orient.empty());

    auto finite = [](const std::vector<Level>& ladder) {
        for (const Level& lv : ladder)
        {
            for (const vec3& q : lv.orient)
                if (!isFinite(q))
                    return false;
            for (const vec3& o : lv.posField)
                if (!isFinite(o))
                    return false;
            for (const vec3& d : lv.bendDir)
                if (!isFinite(d))
                    return false;
        }
        return true;
    };
    Mesh loose;
    for (int i = 0; i < 100; ++i)
        loose.addVertex({float(i) * 0.1f, 0, 0});
    loose.topologyChanged();
    std::vector<Level> a = ladderOf(loose, 0.1f, true);
    flow::bendLadder(a, 0.5f);
    flow::solveFields(a, 0.4f, true);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_TRUE(finite(a));

    Mesh flat = testmesh::grid(12);
    for (vec3& p : flat.positions)
        p = vec3(0.5f, 0.5f, 0);
    flat.topologyChanged();
    std::vector<Level> b = ladderOf(flat, 0.1f, true);
    flow::bendLadder(b, 0.5f);
    flow::solveFields(b, 0.4f, true);
    EXPECT_GT(b.size(), 1u);
    EXPECT_TRUE(finite(b));

    // A step that is no step leaves the origins at the points.
    std::vector<Level> c = ladderOf(testmesh::grid(4), 0.25f, false);
    flow::solveFields(c, 0, false);
    EXPECT_EQ(c[0].posField, c[0].positions);
    flow::solveFields(c, std::nanf(""), false);
    EXPECT_EQ(c[0].posField, c[0].positions);
    // Sweeps on a colour that does not exist change nothing.
    const std::vector<vec3> before = c[0].orient;
    flow::smoothOrient(c[0], 99, false);
    flow::smoothPos(c[0], -1, 1, false);
    EXPECT_EQ(c[0].orient, before);
}

}  // namespace
