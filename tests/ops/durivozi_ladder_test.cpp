#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "ops/durivozi.h"
#include "tests/test_meshes.h"

namespace {

using flow::Level;

// A rung from explicit points and undirected edges, areas 1, normals +z.
Level graph(const std::vector<vec3>& pts, const std::vector<std::pair<int, int>>& edges)
{
    Level lv;
    lv.positions = pts;
    lv.normals.assign(pts.size(), vec3(0, 0, 1));
    lv.areas.assign(pts.size(), 1.0f);
    std::vector<std::vector<int>> nb(pts.size());
    for (auto [a, b] : edges)
    {
        nb[size_t(a)].push_back(b);
        nb[size_t(b)].push_back(a);
    }
    lv.adjStart.push_back(0);
    for (auto& l : nb)
    {
        lv.adjList.insert(lv.adjList.end(), l.begin(), l.end());
        lv.adjStart.push_back(int(lv.adjList.size()));
    }
    return lv;
}

std::vector<int> nbrs(const Level& lv, size_t i)
{
    return std::vector<int>(lv.adjList.begin() + lv.adjStart[i], lv.adjList.begin() + lv.adjStart[i + 1]);
}

// No two neighbours or twins share a colour; byColor lists every point once,
// ascending within its colour.
void expectColoring(const Level& lv)
{
    const size_t N = lv.size();
    ASSERT_EQ(lv.color.size(), N);
    ASSERT_EQ(lv.byColor.size(), N);
    ASSERT_GE(lv.colorStart.size(), 1u);
    EXPECT_EQ(lv.colorStart.front(), 0);
    EXPECT_EQ(size_t(lv.colorStart.back()), N);
    for (size_t i = 0; i < N; ++i)
    {
        for (int j : nbrs(lv, i))
        {
            if (size_t(j) != i)
            {
                ASSERT_NE(lv.color[i], lv.color[size_t(j)]) << "neighbours " << i << " " << j;
            }
        }
        if (lv.twin.size() == N && lv.twin[i] >= 0 && size_t(lv.twin[i]) != i)
        {
            ASSERT_NE(lv.color[i], lv.color[size_t(lv.twin[i])]) << "twins " << i;
        }
    }
    for (int c = 0; c < lv.colorCount(); ++c)
        for (int k = lv.colorStart[size_t(c)]; k < lv.colorStart[size_t(c) + 1]; ++k)
        {
            EXPECT_EQ(lv.color[size_t(lv.byColor[size_t(k)])], c);
            if (k > lv.colorStart[size_t(c)])
            {
                EXPECT_LT(lv.byColor[size_t(k) - 1], lv.byColor[size_t(k)]);
            }
        }
}

// Coarse adjacency: ascending, unique, never the point, and symmetric.
void expectCoarseAdjacency(const Level& lv)
{
    ASSERT_EQ(lv.adjStart.size(), lv.size() + 1);
    for (size_t i = 0; i < lv.size(); ++i)
    {
        const std::vector<int> l = nbrs(lv, i);
        for (size_t k = 0; k < l.size(); ++k)
        {
            ASSERT_NE(size_t(l[k]), i);
            if (k > 0)
            {
                ASSERT_LT(l[k - 1], l[k]);
            }
            const std::vector<int> back = nbrs(lv, size_t(l[k]));
            ASSERT_TRUE(std::binary_search(back.begin(), back.end(), int(i)));
        }
    }
}

Mesh jitteredSphere(int n, unsigned seed)
{
    Mesh m = testmesh::bumpySphere(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.02f, 0.02f);
    for (vec3& p : m.positions)
        p += vec3(d(rng), d(rng), d(rng));
    m.topologyChanged();
    return m;
}

TEST(DuriVoziLadder, RungZeroFromTheWorkingCopy)
{
    Mesh m = testmesh::grid(3);
    m.positions[10].z = 0.5f;
    m.topologyChanged();
    const Level lv = flow::rungFromMesh(m);
    ASSERT_EQ(lv.size(), 16u);
    EXPECT_EQ(lv.normals, m.normals);
    double sum = 0, total = 0;
    for (float a : lv.areas)
        sum += a;
    for (size_t f = 0; f < m.faces.size(); ++f)
        total += flow::faceArea(m, int(f));
    EXPECT_NEAR(sum, total, 1e-5);
    EXPECT_FLOAT_EQ(lv.areas[0], 0.25f);  // a corner: a quarter of its quad
    for (size_t i = 0; i < lv.size(); ++i)
    {
        IdxSpan s = m.neighbours(int(i));
        EXPECT_EQ(nbrs(lv, i), std::vector<int>(s.begin, s.end));
    }

    // Degenerate working copies: nothing, points alone, a repeated corner.
    const Level none = flow::rungFromMesh(Mesh());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.adjStart, std::vector<int>{0});
    Mesh loose;
    loose.addVertex({0, 0, 0});
    loose.addVertex({1, 0, 0});
    const Level l2 = flow::rungFromMesh(loose);
    EXPECT_EQ(l2.adjStart, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(l2.normals[0], vec3(0, 0, 1));
    EXPECT_EQ(l2.areas, (std::vector<float>{0, 0}));
    Mesh rep = testmesh::grid(1);
    rep.faces[0] = {0, 0, 1, 2};
    rep.topologyChanged();
    const Level l3 = flow::rungFromMesh(rep);
    EXPECT_EQ(l3.size(), 4u);
    for (float a : l3.areas)
        EXPECT_TRUE(std::isfinite(a));
}

TEST(DuriVoziLadder, CoarsenTieOrderAndMerge)
{
    // A path with equal scores merges in the order the candidates were made:
    // (0, 1), then (2, 3); never (1, 2).
    {
        Level f = graph({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 1}, {1, 2}, {2, 3}});
        Level c;
        flow::coarsen(f, c);
        EXPECT_EQ(f.parent, (std::vector<int>{0, 0, 1, 1}));
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c.adjStart, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(c.adjList, (std::vector<int>{1, 0}));
    }
    // Point 0 lists 2 before 1: its first candidate is (0, 2).
    {
        Level f = graph({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
        f.adjStart = {0, 2, 3, 4};
        f.adjList = {2, 1, 0, 0};
        Level c;
        flow::coarsen(f, c);
        EXPECT_EQ(f.parent, (std::vector<int>{0, 1, 0}));
    }
    // A higher score wins over an earlier candidate: 1 and 2 face alike,
    // 0 is tilted.
    {
        Level f = graph({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}});
        f.normals[0] = normalize(vec3(1, 0, 1));
        Level c;
        flow::coarsen(f, c);
        EXPECT_EQ(f.parent, (std::vector<int>{1, 0, 0}));
    }
    // Merged area, position and normal: weighted by area.
    {
        Level f = graph({{0, 0, 0}, {4, 0, 0}}, {{0, 1}});
        f.areas = {1, 3};
        f.normals = {vec3(0, 0, 1), vec3(1, 0, 0)};
        Level c;
        flow::coarsen(f, c);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_FLOAT_EQ(c.areas[0], 4);
        EXPECT_FLOAT_EQ(c.positions[0].x, 3);
        const vec3 n = normalize(vec3(3, 0, 1));
        EXPECT_NEAR(c.normals[0].x, n.x, 1e-6f);
        EXPECT_NEAR(c.normals[0].z, n.z, 1e-6f);
        EXPECT_EQ(c.adjStart, (std::vector<int>{0, 0}));
    }
    // Opposite normals cancel: the merged normal is (0, 0, 1).
    {
        Level f = graph({{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
        f.normals = {vec3(1, 0, 0), vec3(-1, 0, 0)};
        Level c;
        flow::coarsen(f, c);
        EXPECT_EQ(c.normals[0], vec3(0, 0, 1));
    }
    // Points of no area keep their place rather than falling to the origin.
    {
        Level f = graph({{5, 5, 5}, {7, 5, 5}, {9, 9, 9}}, {{0, 1}});
        f.areas = {0, 0, 0};
        Level c;
        flow::coarsen(f, c);
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c.positions[0], vec3(6, 5, 5));
        EXPECT_EQ(c.positions[1], vec3(9, 9, 9));
        EXPECT_EQ(c.normals[0], vec3(0, 0, 1));
    }
    // Nothing in, nothing out.
    {
        Level f, c;
        c.positions.push_back({1, 1, 1});
        flow::coarsen(f, c);
        EXPECT_EQ(c.size(), 0u);
        EXPECT_TRUE(f.parent.empty());
    }
}

TEST(DuriVoziLadder, LadderRules)
{
    // 64 points or fewer: rung 0 alone, with twins and colours.
    {
        std::vector<vec3> pts;
        std::vector<std::pair<int, int>> edges;
        for (int i = 0; i < 64; ++i)
        {
            pts.push_back({float(i % 8) - 3.5f, float(i / 8), 0});
            if (i % 8)
                edges.push_back({i - 1, i});
        }
        std::vector<Level> ladder{graph(pts, edges)};
        flow::buildLadder(ladder, 0.25f, true);
        ASSERT_EQ(ladder.size(), 1u);
        ASSERT_EQ(ladder[0].twin.size(), 64u);
        EXPECT_EQ(ladder[0].twin[0], 7);  // (-3.5, 0) mirrors onto (3.5, 0)
        EXPECT_EQ(ladder[0].twin[7], 0);
        expectColoring(ladder[0]);
    }
    // No edges: no coarsening gains, so rung 0 alone and no parents left.
    {
        std::vector<vec3> pts;
        for (int i = 0; i < 100; ++i)
            pts.push_back({float(i), 0, 0});
        std::vector<Level> ladder{graph(pts, {})};
        flow::buildLadder(ladder, 1, false);
        ASSERT_EQ(ladder.size(), 1u);
        EXPECT_TRUE(ladder[0].parent.empty());
        EXPECT_TRUE(ladder[0].twin.empty());
        EXPECT_EQ(ladder[0].colorStart, (std::vector<int>{0, 100}));  // one colour
    }
    // A star merges one pair per rung: the ladder stops at 30 rungs.
    {
        std::vector<vec3> pts(200, vec3(0, 0, 0));
        std::vector<std::pair<int, int>> edges;
        for (int i = 1; i < 200; ++i)
        {
            pts[size_t(i)] = {std::cos(float(i)), std::sin(float(i)), 0};
            edges.push_back({0, i});
        }
        std::vector<Level> ladder{graph(pts, edges)};
        flow::buildLadder(ladder, 1, false);
        ASSERT_EQ(ladder.size(), 30u);
        for (size_t r = 1; r < ladder.size(); ++r)
        {
            EXPECT_EQ(ladder[r].size(), 200u - r);
            EXPECT_EQ(ladder[r - 1].parent.size(), ladder[r - 1].size());
            expectCoarseAdjacency(ladder[r]);
        }
        for (const Level& lv : ladder)
            expectColoring(lv);
    }
    // A mesh ladder ends at 64 points or fewer; every parent is a coarse
    // point, every coarse point has one or two children, areas add up.
    {
        const Mesh m = jitteredSphere(12, 3);
        std::vector<Level> ladder{flow::rungFromMesh(m)};
        flow::buildLadder(ladder, 0.05f, true);
        ASSERT_GT(ladder.size(), 3u);
        EXPECT_LE(ladder.back().size(), 64u);
        EXPECT_GT(ladder[ladder.size() - 2].size(), 64u);
        for (size_t r = 0; r + 1 < ladder.size(); ++r)
        {
            const Level &f = ladder[r], &c = ladder[r + 1];
            std::vector<int> kids(c.size(), 0);
            std::vector<double> area(c.size(), 0);
            for (size_t j = 0; j < f.size(); ++j)
            {
                ASSERT_GE(f.parent[j], 0);
                ASSERT_LT(size_t(f.parent[j]), c.size());
                ++kids[size_t(f.parent[j])];
                area[size_t(f.parent[j])] += f.areas[j];
            }
            for (size_t k = 0; k < c.size(); ++k)
            {
                EXPECT_TRUE(kids[k] == 1 || kids[k] == 2);
                EXPECT_NEAR(area[k], c.areas[k], 1e-5);
                EXPECT_NEAR(length(c.normals[k]), 1.0f, 1e-5f);
            }
            expectCoarseAdjacency(c);
        }
        for (const Level& lv : ladder)
        {
            EXPECT_EQ(lv.twin.size(), lv.size());
            expectColoring(lv);
        }
    }
    // An empty rung stays one empty rung.
    {
        std::vector<Level> ladder(1);
        flow::buildLadder(ladder, 1, true);
        ASSERT_EQ(ladder.size(), 1u);
        EXPECT_EQ(ladder[0].colorStart, std::vector<int>{0});
        EXPECT_TRUE(ladder[0].byColor.empty());
    }
}

TEST(DuriVoziLadder, MirrorTwins)
{
    // On the plane: its own twin. Off it: the nearest mirror image within
    // the radius, not necessarily mutual, and possibly chosen twice.
    Level lv = graph({{0, 0.3f, 0}, {1, 0, 0}, {-1.05f, 0, 0}, {-0.98f, 0, 0}, {3, 0, 0}}, {});
    flow::mirrorTwins(lv, 0.1f);
    EXPECT_EQ(lv.twin, (std::vector<int>{0, 3, 1, 1, -1}));

    // Ties: the first found wins; in one cell that is the lower index.
    for (int flip = 0; flip < 2; ++flip)
    {
        std::vector<vec3> pts = {{1.25f, 0.25f, 0.25f}, {-1.125f, 0.25f, 0.25f}, {-1.375f, 0.25f, 0.25f}};
        if (flip)
            std::swap(pts[1], pts[2]);
        Level t = graph(pts, {});
        flow::mirrorTwins(t, 0.5f);
        EXPECT_EQ(t.twin[0], 1);
    }

    // Strictly within the radius.
    Level edge = graph({{0.5f, 0, 0}, {-0.25f, 0, 0}}, {});
    flow::mirrorTwins(edge, 0.25f);
    EXPECT_EQ(edge.twin, (std::vector<int>{-1, -1}));

    // Far from the origin relative to the radius (cell coordinates whose
    // key products pass 64 bits): still found, no undefined arithmetic.
    Level far = graph({{1e12f, 3e11f, -2e12f}, {-1e12f, 3e11f, -2e12f}, {5e37f, 0, 0}, {-5e37f, 0, 0}}, {});
    flow::mirrorTwins(far, 1e-3f);
    EXPECT_EQ(far.twin, (std::vector<int>{1, 0, 3, 2}));

    // Points that are not numbers find nothing and are found by nothing.
    const float nan = std::nanf("");
    Level odd = graph({{nan, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, nan, 1}}, {});
    flow::mirrorTwins(odd, 0.5f);
    EXPECT_EQ(odd.twin, (std::vector<int>{-1, 2, 1, -1}));

    // Nothing, and a radius that is not above 0.
    Level none;
    flow::mirrorTwins(none, 1);
    EXPECT_TRUE(none.twin.empty());
    Level zero = graph({{0, 0, 0}}, {});
    flow::mirrorTwins(zero, 0);
    EXPECT_EQ(zero.twin, std::vector<int>{-1});
}

// A radius far beyond the spacing (the coarse rungs of a slow ladder) puts
// most points in one cell: the twins are still the nearest mirror images,
// the lower index first among equally near ones.
TEST(DuriVoziLadder, MirrorTwinsWithCrowdedCells)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<vec3> pts;
    for (int i = 0; i < 3000; ++i)
        pts.push_back({u(rng), u(rng), u(rng)});
    pts[7] = {0.0005f, 0.5f, 0.5f};
    pts[8] = {0.0015f, 0.5f, 0.5f};  // its image is nearest to 7...
    pts[100] = pts[7];                // ...and just as near to 100 and 2500
    pts[2500] = pts[7];
    const float radius = 5;
    Level lv = graph(pts, {});
    flow::mirrorTwins(lv, radius);
    for (size_t i = 0; i < pts.size(); ++i)
    {
        const vec3 m(-pts[i].x, pts[i].y, pts[i].z);
        float best = radius * radius;
        int want = -1;
        for (size_t k = 0; k < pts.size(); ++k)
            if (length2(pts[k] - m) < best)
            {
                best = length2(pts[k] - m);
                want = int(k);
            }
        ASSERT_EQ(lv.twin[i], want) << i;
    }
    size_t seven = 0;
    for (int t : lv.twin)
    {
        EXPECT_NE(t, 100);
        EXPECT_NE(t, 2500);
        seven += t == 7;
    }
    EXPECT_EQ(lv.twin[8], 7);
    EXPECT_GT(seven, 0u);
}

TEST(DuriVoziLadder, ColoursKeepNeighboursAndTwinsApart)
{
    // Greedy order: a path alternates 0, 1; a self twin adds no constraint;
    // twins 0 and 2 of the path get different colours.
    {
        Level lv = graph({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}});
        flow::colorLevel(lv);
        EXPECT_EQ(lv.color, (std::vector<int>{0, 1, 0}));
        lv.twin = {2, 1, -1};
        flow::colorLevel(lv);
        EXPECT_EQ(lv.color, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(lv.colorStart, (std::vector<int>{0, 1, 2, 3}));
        expectColoring(lv);
    }
    // Points without edges, each its own twin: one colour.
    {
        Level lv = graph({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, {});
        lv.twin = {0, 1, 2};
        flow::colorLevel(lv);
        EXPECT_EQ(lv.color, (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(lv.byColor, (std::vector<int>{0, 1, 2}));
    }
    // Random graphs with random (non-mutual) twins, and bumpy meshes.
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round)
    {
        const int n = 300 + 200 * round;
        std::uniform_int_distribution<int> pick(0, n - 1);
        std::vector<vec3> pts(static_cast<size_t>(n));
        std::set<std::pair<int, int>> seen;
        std::vector<std::pair<int, int>> edges;
        for (int e = 0; e < n * (round + 1); ++e)
        {
            int a = pick(rng), b = pick(rng);
            if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second)
                continue;
            edges.push_back({a, b});
        }
        Level lv = graph(pts, edges);
        lv.twin.resize(size_t(n));
        for (int& t : lv.twin)
            t = pick(rng) % 3 == 0 ? -1 : pick(rng);
        flow::colorLevel(lv);
        expectColoring(lv);
    }
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        std::vector<Level> ladder{flow::rungFromMesh(jitteredSphere(10 + int(seed) * 3, seed))};
        flow::buildLadder(ladder, 0.04f, seed != 2);
        for (const Level& lv : ladder)
            expectColoring(lv);
    }
}

}  // namespace
