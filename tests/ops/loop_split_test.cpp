// Opposite sides, the thread-count independent helpers and the
// loop-splitting engine on small grids and cubes: sectors, slides, strips,
// their polygroups and the corner fills.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/parallel_count.h"
#include "ops/loop_split.h"
#include "tests/test_meshes.h"

namespace
{
// A grid of n x n unit quads in group 1, built; point (i, j) is j (n + 1) + i.
Mesh builtGrid(int n)
{
    Mesh m = testmesh::grid(n);
    m.groups.assign(m.faces.size(), 1);
    m.topologyChanged();
    return m;
}

int pointAt(int n, int i, int j) { return j * (n + 1) + i; }

// Splits along face f's side k for the listed (f, k) pairs.
SplitOpts sidesOpts(std::vector<std::pair<int, int>> sides, float offset, int strips)
{
    SplitOpts o;
    o.edgeTest = [sides](int f, int k, int) {
        for (const auto& s : sides)
            if (s.first == f && s.second == k)
                return true;
        return false;
    };
    o.offset = [offset](int) { return offset; };
    o.strips = strips;
    return o;
}

// Sides of grid(4) along x = 2 from y = j0 to y = j1 (face (1, j) side 1).
std::vector<std::pair<int, int>> columnSides(int j0, int j1)
{
    std::vector<std::pair<int, int>> s;
    for (int j = j0; j < j1; ++j)
        s.push_back({j * 4 + 1, 1});
    return s;
}

int openSides(const Mesh& m)
{
    int open = 0;
    for (size_t f = 0; f < m.faces.size(); ++f)
        for (int k = 0; k < Mesh::cornerCount(m.faces[f]); ++k)
            open += otherFace(otherSide(m, int(f), k)) < 0;
    return open;
}
}  // namespace

TEST(OtherSide, MatchesOnlyTheOppositeDirection)
{
    struct Case
    {
        bool sameWay;  // the second quad runs along the shared side the same way
        int face, corner, other, side;
    };
    for (const Case& c : std::vector<Case>{
             {false, 0, 1, 1, 3}, {false, 1, 3, 0, 1}, {false, 0, 0, -1, 0}, {false, 1, 1, -1, 0},
             {true, 0, 1, -1, 0}, {true, 1, 0, -1, 0}})
    {
        Mesh m;
        for (vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0), vec3(2, 0, 0), vec3(2, 1, 0)})
            m.addVertex(p);
        m.addFace(0, 1, 2, 3, 0);  // side 1 runs 1 -> 2
        if (c.sameWay)
            m.addFace(1, 2, 5, 4, 0);  // side 0 runs 1 -> 2 too
        else
            m.addFace(1, 4, 5, 2, 0);  // side 3 runs 2 -> 1
        m.topologyChanged();
        const int64_t r = otherSide(m, c.face, c.corner);
        EXPECT_EQ(otherFace(r), c.other) << c.face << "/" << c.corner;
        if (c.other >= 0)
            EXPECT_EQ(otherCorner(r), c.side);
        else
            EXPECT_EQ(r, -1);
    }
}

TEST(ParallelHelpers, SumBeforeAndPickInOrderMatchTheSerialPassAtAnyThreadCount)
{
    for (int64_t n : {int64_t(0), int64_t(1000), int64_t(65535), int64_t(70000), int64_t(5000000)})
    {
        const auto f = [](int64_t i) { return int((i * 7919) % 5 == 0) + int(i % 3 == 1); };
        std::vector<int> serial(static_cast<size_t>(n));
        int total = 0;
        for (int64_t i = 0; i < n; ++i)
        {
            serial[size_t(i)] = total;
            total += f(i);
        }
        std::vector<int> want;
        for (int64_t i = 0; i < n; ++i)
            if (f(i) == 2)
                want.push_back(int(i));
        for (int threads : {1, 8})
        {
            omp_set_num_threads(threads);
            std::vector<int> out;
            EXPECT_EQ(sumBefore(n, f, out), total) << n;
            EXPECT_EQ(out, serial) << n << " at " << threads;
            EXPECT_EQ(pickInOrder(n, [&](int i) { return f(i) == 2; }), want) << n << " at " << threads;
        }
        omp_set_num_threads(omp_get_num_procs());
    }
    std::vector<int> order;
    forEach(5, false, [&](int64_t i) { order.push_back(int(i)); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    std::vector<int> hits(100000, 0);
    forEach(100000, true, [&](int64_t i) { hits[size_t(i)] += 1; });
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 100000);
}

TEST(SplitAlong, StraightCutMakesTwoSectorsPerPointAndSlidesBothWays)
{
    const Mesh g = builtGrid(4);
    int count = 0;
    const Mesh r = splitAlong(g, sidesOpts(columnSides(0, 4), 0.2f, 1), &count);
    // Four split sides, one quad each; five cut points with two sectors
    // each, every one slid 0.2 of the unit side away from the line.
    EXPECT_EQ(count, 4);
    ASSERT_EQ(r.faces.size(), 20u);
    ASSERT_EQ(r.positions.size(), 25u + 10u);
    for (size_t p = 25; p < 35; ++p)
    {
        EXPECT_NEAR(std::fabs(r.positions[p].x - 2), 0.2f, 1e-5f) << p;
        EXPECT_NEAR(r.positions[p].y, std::round(r.positions[p].y), 1e-6f);
    }
    for (size_t f = 16; f < 20; ++f)
        EXPECT_GE(r.faces[f][3], 0) << "strip " << f << " is a quad";
    // No corner fill: every new face is a strip and the result is one sheet.
    // The rim points split in two: one more open side at each end.
    EXPECT_EQ(openSides(r), openSides(g) + 2);
    EXPECT_TRUE(r.bvhNodes.empty());
    EXPECT_TRUE(r.creases.empty());
}

TEST(SplitAlong, CutEndsTaperAndDegenerateStripsAreDropped)
{
    const Mesh g = builtGrid(4);
    // A cut from the rim to the middle: at (2, 2) all faces form one sector.
    int count = 0;
    const Mesh r = splitAlong(g, sidesOpts(columnSides(0, 2), 0.2f, 1), &count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(r.faces.size(), 18u);
    EXPECT_GE(r.faces[16][3], 0);
    EXPECT_EQ(r.faces[17][3], -1) << "the strip at the cut's end is a triangle";
    const int end = pointAt(4, 2, 2);
    EXPECT_EQ(r.faces[17][0] == end || r.faces[17][1] == end || r.faces[17][2] == end, true);
    EXPECT_EQ(r.positions.size(), 25u + 4u);

    // A lone inner side: both ends have one sector, its strip collapses and
    // is not counted.
    count = 0;
    const Mesh lone = splitAlong(g, sidesOpts({{5, 1}}, 0.2f, 1), &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lone.faces.size(), 16u);

    // Nothing picked, or only open sides: an empty mesh, the counter kept.
    count = 7;
    EXPECT_TRUE(splitAlong(g, sidesOpts({}, 0.2f, 1), &count).faces.empty());
    EXPECT_TRUE(splitAlong(g, sidesOpts({{0, 0}, {3, 1}}, 0.2f, 1), &count).faces.empty());
    EXPECT_EQ(count, 7);
}

TEST(SplitAlong, SlideWidthsAndTheirCaps)
{
    const Mesh g = builtGrid(4);
    struct Case
    {
        const char* what;
        float offset;
        bool constant;
        float moved;
    };
    const std::vector<Case> cases = {
        {"relative width times the shortest side", 0.35f, false, 0.35f},
        {"constant width at right angles to both cut sides: k = 1", 0.3f, true, 0.3f},
        {"constant width past the cap", 2.0f, true, 0.45f},
        {"relative width past the cap", 0.9f, false, 0.45f},
    };
    for (const Case& c : cases)
    {
        SplitOpts o = sidesOpts(columnSides(0, 4), c.offset, 1);
        o.constant = c.constant;
        int count = 0;
        const Mesh r = splitAlong(g, o, &count);
        ASSERT_EQ(r.positions.size(), 35u) << c.what;
        for (size_t p = 25; p < 35; ++p)
            EXPECT_NEAR(std::fabs(r.positions[p].x - 2), c.moved, 1e-5f) << c.what;
    }
    // At 30 degrees to both cut sides the constant move doubles (k = 0.5):
    // a fan of 12 triangles round the origin cut along two sides 60 degrees
    // apart, the sector between them slid along its middle.
    Mesh fan;
    fan.addVertex(vec3(0, 0, 0));
    for (int i = 0; i < 12; ++i)
        fan.addVertex(vec3(std::cos(float(i) * 0.5235988f), std::sin(float(i) * 0.5235988f), 0) * 10.0f);
    for (int i = 0; i < 12; ++i)
        fan.addFace(0, 1 + i, 1 + (i + 1) % 12, -1, 1);
    fan.topologyChanged();
    // Sides 0 -> 1 of triangle 11 (from the centre to point 1) and of
    // triangle 1 (to point 3) bound a sector of triangles 0 and 1.
    SplitOpts o;
    o.edgeTest = [](int f, int k, int) { return k == 2 && (f == 0 || f == 2); };
    o.offset = [](int) { return 0.5f; };
    o.constant = true;
    int count = 0;
    const Mesh r = splitAlong(fan, o, &count);
    ASSERT_GT(r.positions.size(), 13u);
    bool found = false;
    for (size_t p = 13; p < r.positions.size(); ++p)
        if (std::fabs(length(r.positions[p]) - 1.0f) < 1e-4f)
            found = true;
    EXPECT_TRUE(found) << "the point between the cuts 60 degrees apart moves twice the offset";
}

TEST(SplitAlong, StripPointsGroupsAndMissingWords)
{
    Mesh g = builtGrid(4);
    for (size_t f = 0; f < g.faces.size(); ++f)
        g.groups[f] = (f % 4) < 2 ? 3 : 5;
    struct Case
    {
        const char* what;
        int strips;
        bool words;
        std::vector<int> groups;  // of the strips of the first split side
    };
    const std::vector<Case> cases = {
        {"one strip takes the fresh id", 1, true, {6}},
        {"two strips take their faces' groups", 2, true, {3, 5}},
        {"three strips: the middle one fresh", 3, true, {3, 6, 5}},
        {"four strips: none fresh", 4, true, {3, 3, 5, 5}},
        {"missing words: every old face 1, strips 1, fresh 2", 3, false, {1, 2, 1}},
    };
    for (const Case& c : cases)
    {
        Mesh m = g;
        if (!c.words)
            m.groups.clear();
        SplitOpts o = sidesOpts(columnSides(0, 4), 0.3f, c.strips);
        int count = 0;
        const Mesh r = splitAlong(m, o, &count);
        ASSERT_EQ(count, 4 * c.strips) << c.what;
        for (size_t i = 0; i < c.groups.size(); ++i)
            EXPECT_EQ(r.groups[16 + i], c.groups[i]) << c.what << " strip " << i;
        if (!c.words)
            EXPECT_EQ(r.groups[0], 1) << c.what;
        else
            EXPECT_EQ(r.groups[0], 3);
    }
    // Even strip counts without rounding put the middle strip point on the
    // old point exactly; rounded chains follow the quadratic curve.
    SplitOpts even = sidesOpts(columnSides(0, 4), 0.3f, 2);
    int count = 0;
    const Mesh r = splitAlong(g, even, &count);
    const Face& s = r.faces[16];
    const vec3 mid = r.positions[size_t(s[2])];
    EXPECT_EQ(mid.x, 2.0f);
    even.round = true;
    const Mesh rr = splitAlong(g, even, &count);
    const vec3 a = rr.positions[size_t(rr.faces[16][1])], b = rr.positions[size_t(rr.faces[17][2])];
    const vec3 p = g.positions[size_t(pointAt(4, 2, int(std::round(a.y))))];
    const vec3 q = rr.positions[size_t(rr.faces[16][2])];
    const vec3 want = a * 0.25f + p * 0.5f + b * 0.25f;
    EXPECT_NEAR(length(q - want), 0.0f, 1e-5f);
}

TEST(SplitAlong, ThreeGroupCornersAreFilledAndClosedMeshesStayClosed)
{
    Mesh cube = testmesh::cube();
    for (size_t f = 0; f < cube.faces.size(); ++f)
        cube.groups[f] = int(f) + 1;
    cube.topologyChanged();
    struct Case
    {
        const char* what;
        bool triCorners;
        int perCorner;
        bool quads;
    };
    for (const Case& c : std::vector<Case>{{"even ring as quads", false, 3, true}, {"triangle fan", true, 6, false}})
    {
        SplitOpts o;
        o.edgeTest = [&cube](int f, int, int g) { return g >= 0 && cube.groups[size_t(f)] != cube.groups[size_t(g)]; };
        o.offset = [](int) { return 0.35f; };
        o.strips = 2;
        o.triCorners = c.triCorners;
        int count = 0;
        const Mesh r = splitAlong(cube, o, &count);
        // 12 edges x 2 strips, and a six-point ring at each of 8 corners.
        EXPECT_EQ(count, 24 + 8 * c.perCorner) << c.what;
        EXPECT_EQ(openSides(r), 0) << c.what;
        const size_t first = 6 + 24;
        for (size_t f = first; f < r.faces.size(); ++f)
        {
            EXPECT_EQ(r.faces[f][3] >= 0, c.quads) << c.what;
            EXPECT_EQ(r.groups[f], 7) << c.what << ": corner fills take the fresh id";
        }
    }
}

TEST(SplitAlong, OutputDoesNotDependOnTheThreadCount)
{
    Mesh m = testmesh::bumpySphere(24);
    m.groups.assign(m.faces.size(), 0);
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const vec3 c = m.faceCenter(int(f));
        m.groups[f] = (c.x > 0.1f ? 1 : 0) + (c.y > -0.2f ? 2 : 0) + (c.z > 0.3f ? 4 : 0);
    }
    SplitOpts o;
    o.edgeTest = [&m](int f, int, int g) { return g >= 0 && m.groups[size_t(f)] != m.groups[size_t(g)]; };
    o.offset = [](int) { return 0.35f; };
    o.strips = 3;
    o.round = true;
    o.triCorners = false;
    std::vector<Mesh> runs;
    std::vector<int> counts;
    for (int threads : {1, 8})
    {
        omp_set_num_threads(threads);
        int count = 0;
        runs.push_back(splitAlong(m, o, &count));
        counts.push_back(count);
    }
    omp_set_num_threads(omp_get_num_procs());
    ASSERT_GT(counts[0], 0);
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(runs[0].faces, runs[1].faces);
    EXPECT_EQ(runs[0].groups, runs[1].groups);
    ASSERT_EQ(runs[0].positions.size(), runs[1].positions.size());
    for (size_t p = 0; p < runs[0].positions.size(); ++p)
        ASSERT_EQ(length(runs[0].positions[p] - runs[1].positions[p]), 0.0f) << p;
}

TEST(EmitPoly, FansLargerPolygonsIntoQuadsAndOneTriangle)
{
    struct Case
    {
        int n;
        std::vector<Face> faces;
    };
    const std::vector<Case> cases = {
        {2, {}},
        {3, {{0, 1, 2, -1}}},
        {4, {{0, 1, 2, 3}}},
        {5, {{0, 1, 2, 3}, {0, 3, 4, -1}}},
        {6, {{0, 1, 2, 3}, {0, 3, 4, 5}}},
        {7, {{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6, -1}}},
    };
    for (const Case& c : cases)
    {
        Mesh m;
        std::vector<int> p;
        for (int i = 0; i < c.n; ++i)
            p.push_back(i);
        emitPoly(m, p, 9 | kHiddenBit);
        EXPECT_EQ(m.faces, c.faces) << c.n;
        EXPECT_EQ(m.groups, std::vector<int>(c.faces.size(), 9 | kHiddenBit)) << c.n;
    }
}
