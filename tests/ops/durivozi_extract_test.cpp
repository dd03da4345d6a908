// DuriVozi extraction on hand-made rung data and hand-made corner graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ops/durivozi.h"

namespace
{
constexpr float kS = 1.0f;
constexpr float kPi = 3.14159265358979f;

// A flat rung in z = 0: points at their lattice origins, normal +z, field
// direction +x, unit areas, the given neighbour pairs.
flow::Level flatRung(const std::vector<vec3>& origins, const std::vector<std::pair<int, int>>& links)
{
    flow::Level lv;
    const size_t N = origins.size();
    lv.positions = origins;
    lv.posField = origins;
    lv.normals.assign(N, vec3(0, 0, 1));
    lv.orient.assign(N, vec3(1, 0, 0));
    lv.areas.assign(N, 1.0f);
    std::vector<std::vector<int>> adj(N);
    for (const auto& l : links)
    {
        adj[size_t(l.first)].push_back(l.second);
        adj[size_t(l.second)].push_back(l.first);
    }
    lv.adjStart.assign(N + 1, 0);
    for (size_t i = 0; i < N; ++i)
    {
        lv.adjStart[i + 1] = lv.adjStart[i] + int(adj[i].size());
        lv.adjList.insert(lv.adjList.end(), adj[i].begin(), adj[i].end());
    }
    return lv;
}

// A dense flat patch: points every `h` over [0, w] x [0, w], each with the
// lattice corner nearest it as its origin, linked to its right and upper
// neighbours.
flow::Level latticePatch(float w, float h)
{
    std::vector<vec3> pts;
    std::vector<std::pair<int, int>> links;
    const int n = int(std::lround(w / h)) + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            pts.push_back(vec3(float(x) * h, float(y) * h, 0));
            const int i = y * n + x;
            if (x + 1 < n)
                links.emplace_back(i, i + 1);
            if (y + 1 < n)
                links.emplace_back(i, i + n);
        }
    flow::Level lv = flatRung(pts, links);
    for (size_t i = 0; i < pts.size(); ++i)
        lv.posField[i] = vec3(std::round(pts[i].x / kS) * kS, std::round(pts[i].y / kS) * kS, 0);
    return lv;
}

// A hand-made graph: corners at `pos` in z = 0, normal +z, the given edges.
flow::CornerGraph graph(const std::vector<vec3>& pos, const std::vector<std::pair<int, int>>& edges)
{
    flow::CornerGraph g;
    g.positions = pos;
    g.normals.assign(pos.size(), vec3(0, 0, 1));
    g.weights.assign(pos.size(), 1.0f);
    g.nbrs.assign(pos.size(), {});
    for (const auto& e : edges)
    {
        g.nbrs[size_t(e.first)].push_back(e.second);
        g.nbrs[size_t(e.second)].push_back(e.first);
    }
    return g;
}

int degree(const flow::CornerGraph& g, int c) { return int(g.nbrs[size_t(c)].size()); }

TEST(DuriVoziExtract, NeighboursJoinOnlyWhenTheirOriginsLieCloserThanAThirdOfAStep)
{
    // Two neighbours whose lattices pick the same corner: joined below
    // 0.3 s, kept apart (and no edge) from 0.3 s on.
    struct Case
    {
        float gap;
        size_t corners;
    } cases[] = {{0.0f, 1}, {0.29f, 1}, {0.3f, 2}, {0.45f, 2}};
    for (const Case& c : cases)
    {
        const flow::Level lv = flatRung({vec3(0, 0, 0), vec3(c.gap * kS, 0, 0)}, {{0, 1}});
        flow::CornerGraph g;
        flow::ExtractCounts n;
        flow::cornerGraph(lv, kS, g, n);
        EXPECT_EQ(g.positions.size(), c.corners) << c.gap;
        for (const auto& list : g.nbrs)
            EXPECT_TRUE(list.empty()) << c.gap;
    }
}

TEST(DuriVoziExtract, SpreadCornerSplitsIntoGroupsAndCountsOnce)
{
    // Seven points a quarter step apart, chained into one cluster spanning
    // 1.5 s: the ends lie 0.75 s from the mean, so it splits around seeds at
    // 0, 0.5, 1 and 1.5 s.
    std::vector<vec3> pts;
    std::vector<std::pair<int, int>> links;
    for (int i = 0; i < 7; ++i)
    {
        pts.push_back(vec3(0.25f * float(i) * kS, 0, 0));
        if (i > 0)
            links.emplace_back(i - 1, i);
    }
    const flow::Level lv = flatRung(pts, links);
    flow::CornerGraph g;
    flow::ExtractCounts n;
    flow::cornerGraph(lv, kS, g, n);
    EXPECT_EQ(n.spread, 1);
    ASSERT_EQ(g.positions.size(), 4u);
    EXPECT_EQ(g.cornerOf, (std::vector<int>{0, 0, 1, 1, 2, 2, 3}));
    EXPECT_NEAR(g.positions[0].x, 0.125f * kS, 1e-5f);
    EXPECT_NEAR(g.positions[3].x, 1.5f * kS, 1e-5f);

    // Five points spanning a step stay one corner.
    pts.resize(5);
    links.resize(4);
    flow::ExtractCounts n5;
    flow::cornerGraph(flatRung(pts, links), kS, g, n5);
    EXPECT_EQ(n5.spread, 0);
    EXPECT_EQ(g.positions.size(), 1u);
}

TEST(DuriVoziExtract, LatticePatchGivesItsQuads)
{
    // A 4 x 4 step patch sampled every quarter step: 5 x 5 corners, 16
    // quads; the outer border is a walk of 16 corners, which cannot close.
    const flow::Level lv = latticePatch(4 * kS, 0.25f * kS);
    Mesh R;
    flow::ExtractCounts n;
    ASSERT_TRUE(flow::extract(lv, kS, R, n));
    EXPECT_EQ(R.faces.size(), 16u);
    for (const Face& f : R.faces)
        EXPECT_GE(f[3], 0);
    EXPECT_EQ(R.positions.size(), 25u);
    EXPECT_EQ(R.normals.size(), 25u);
    EXPECT_EQ(n.spread, 0);
    EXPECT_GE(n.notClosed, 1);
    for (const vec3& p : R.positions)
    {
        EXPECT_NEAR(p.x, std::round(p.x), 1e-4f);
        EXPECT_NEAR(p.y, std::round(p.y), 1e-4f);
    }
}

TEST(DuriVoziExtract, FewerThanEightFacesFail)
{
    // 2 x 4 steps: 8 quads pass; 1 x 7 steps: 7 quads fail.
    struct Case
    {
        int nx, ny;
        bool ok;
    } cases[] = {{2, 4, true}, {1, 7, false}};
    for (const Case& c : cases)
    {
        std::vector<vec3> pts;
        std::vector<std::pair<int, int>> links;
        const int px = c.nx * 4 + 1, py = c.ny * 4 + 1;
        for (int y = 0; y < py; ++y)
            for (int x = 0; x < px; ++x)
            {
                pts.push_back(vec3(0.25f * float(x), 0.25f * float(y), 0));
                const int i = y * px + x;
                if (x + 1 < px)
                    links.emplace_back(i, i + 1);
                if (y + 1 < py)
                    links.emplace_back(i, i + px);
            }
        flow::Level lv = flatRung(pts, links);
        for (size_t i = 0; i < pts.size(); ++i)
            lv.posField[i] = vec3(std::round(pts[i].x), std::round(pts[i].y), 0);
        Mesh R;
        flow::ExtractCounts n;
        EXPECT_EQ(flow::extract(lv, kS, R, n), c.ok) << c.nx << "x" << c.ny;
        EXPECT_EQ(R.faces.size(), size_t(c.nx * c.ny));
    }
}

// Corner 0 with spokes at the given angles and lengths; every spoke sits in
// a small triangle of its own (so it never hangs and has three neighbours,
// far apart in angle).
flow::CornerGraph star(const std::vector<float>& angles, const std::vector<float>& lengths)
{
    std::vector<vec3> pos{vec3(0, 0, 0)};
    std::vector<std::pair<int, int>> edges;
    for (size_t k = 0; k < angles.size(); ++k)
    {
        const float a = angles[k];
        const vec3 p(lengths[k] * std::cos(a), lengths[k] * std::sin(a), 0);
        const int sp = int(pos.size());
        pos.push_back(p);
        pos.push_back(p + vec3(std::cos(a + 1), std::sin(a + 1), 0) * 0.3f);
        pos.push_back(p + vec3(std::cos(a - 1), std::sin(a - 1), 0) * 0.3f);
        edges.insert(edges.end(), {{0, sp}, {sp, sp + 1}, {sp + 1, sp + 2}, {sp + 2, sp}});
    }
    return graph(pos, edges);
}

// The spokes (by their place in the list given to star) corner 0 keeps.
std::vector<int> spokesKept(const flow::CornerGraph& g)
{
    std::vector<int> kept;
    for (int c : g.nbrs[0])
        kept.push_back((c - 1) / 3);
    std::sort(kept.begin(), kept.end());
    return kept;
}

TEST(DuriVoziExtract, PruningDropsTheLongerOfTwoCloseEdges)
{
    // Spokes 0 and 1 lie 0.3 rad apart (two more far round): the longer
    // goes; on a tie the later one in angular order.
    struct Case
    {
        float len0, len1;
        std::vector<int> kept;
    } cases[] = {{1.0f, 1.2f, {0, 2, 3}}, {1.2f, 1.0f, {1, 2, 3}}, {1.0f, 1.0f, {0, 2, 3}}};
    for (const Case& c : cases)
    {
        flow::CornerGraph g = star({0.0f, 0.3f, 2.5f, -2.5f}, {c.len0, c.len1, 1.0f, 1.0f});
        flow::ExtractCounts n;
        flow::pruneGraph(g, n);
        EXPECT_EQ(spokesKept(g), c.kept) << c.len0 << " " << c.len1;
        EXPECT_EQ(n.hanging, 0);
    }

    // Spokes 0.46 rad apart all stay.
    flow::CornerGraph wide = star({0.0f, 0.46f, 2.5f, -2.5f}, {1.0f, 1.2f, 1.0f, 1.0f});
    flow::ExtractCounts nw;
    flow::pruneGraph(wide, nw);
    EXPECT_EQ(spokesKept(wide), (std::vector<int>{0, 1, 2, 3}));

    // A corner with exactly two neighbours keeps both, however close.
    flow::CornerGraph two = graph({vec3(0, 0, 0), vec3(1, 0, 0), vec3(std::cos(0.1f), std::sin(0.1f), 0)},
                                  {{0, 1}, {0, 2}, {1, 2}});
    flow::ExtractCounts n2;
    flow::pruneGraph(two, n2);
    EXPECT_EQ(degree(two, 0), 2);
    EXPECT_EQ(n2.hanging, 0);
}

TEST(DuriVoziExtract, PruningStopsAfterTwoPasses)
{
    // Nine spokes 0.1 rad apart: the first pass takes the long odd ones,
    // the second the long ones among the rest (2 and 6), which leaves 0, 4
    // and 8 still 0.4 rad apart: a third pass would take two more.
    flow::CornerGraph g = star({0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 2.5f, -2.5f},
                               {0.5f, 1.0f, 0.9f, 1.0f, 0.55f, 1.0f, 0.9f, 1.0f, 0.6f, 1.0f, 1.0f});
    flow::ExtractCounts n;
    flow::pruneGraph(g, n);
    EXPECT_EQ(spokesKept(g), (std::vector<int>{0, 4, 8, 9, 10}));
}

TEST(DuriVoziExtract, HangingChainsAreEatenBack)
{
    // A triangle 0-1-2 with a chain 2-3-4-5 hanging off it and an isolated
    // edge 6-7: the chain goes edge by edge up to corner 2, the edge entirely.
    flow::CornerGraph g = graph({vec3(0, 0, 0), vec3(1, 0, 0), vec3(0.5f, 1, 0), vec3(0.5f, 2, 0), vec3(0.5f, 3, 0),
                                 vec3(0.5f, 4, 0), vec3(5, 0, 0), vec3(6, 0, 0)},
                                {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 5}, {6, 7}});
    flow::ExtractCounts n;
    flow::pruneGraph(g, n);
    EXPECT_EQ(n.hanging, 4);
    EXPECT_EQ(degree(g, 2), 2);
    for (int c = 3; c < 8; ++c)
        EXPECT_EQ(degree(g, c), 0) << c;
}

// A lone ring of m corners on a circle of the given radius.
flow::CornerGraph ring(int m, float radius)
{
    std::vector<vec3> pos;
    std::vector<std::pair<int, int>> edges;
    for (int k = 0; k < m; ++k)
    {
        const float a = 2 * kPi * float(k) / float(m);
        pos.push_back(vec3(radius * std::cos(a), radius * std::sin(a), 0));
        edges.emplace_back(k, (k + 1) % m);
    }
    return graph(pos, edges);
}

TEST(DuriVoziExtract, WalksCloseUpToTwelveCornersWithinReach)
{
    // A lone loop is walked once on each side: two walks. Up to 12 corners
    // they close; with 13 neither can. A closed walk with a side, or (from
    // five corners) two corners, more than 2.5 s apart is dropped.
    const std::vector<std::pair<int, int>> quad{{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    auto box = [&](float w) { return graph({vec3(0, 0, 0), vec3(w, 0, 0), vec3(w, 1, 0), vec3(0, 1, 0)}, quad); };
    struct Case
    {
        const char* what;
        flow::CornerGraph g;
        size_t faces;
        int walks, notClosed, tooFar;
    } cases[] = {
        {"unit square", box(1.0f), 2, 2, 0, 0},
        {"side of 2.4 s", box(2.4f), 2, 2, 0, 0},
        {"side of 2.6 s", box(2.6f), 0, 2, 0, 2},
        {"triangle", ring(3, 0.6f), 2, 2, 0, 0},
        {"12 corners, 2 s across", ring(12, 1.0f), 12, 2, 0, 0},  // each fanned into 6 quads
        {"12 corners, 2.6 s across", ring(12, 1.3f), 0, 2, 0, 2},
        // Each side fails after 12 steps; its last edge starts a walk of its
        // own, which fails on the marks.
        {"13 corners", ring(13, 0.3f), 0, 4, 4, 0},
    };
    for (Case& c : cases)
    {
        flow::ExtractCounts pn;
        flow::pruneGraph(c.g, pn);
        Mesh R;
        R.positions = c.g.positions;
        R.normals = c.g.normals;
        flow::ExtractCounts n;
        flow::walkFaces(c.g, kS, R, n);
        EXPECT_EQ(n.walks, c.walks) << c.what;
        EXPECT_EQ(n.notClosed, c.notClosed) << c.what;
        EXPECT_EQ(n.tooFar, c.tooFar) << c.what;
        EXPECT_EQ(R.faces.size(), c.faces) << c.what;
        EXPECT_EQ(R.normals.size(), R.positions.size()) << c.what;
    }
}

}  // namespace
