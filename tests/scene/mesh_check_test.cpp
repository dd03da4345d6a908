// Check Mesh and Fix Mesh on small faulty levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ops/mesh_faults.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/solid_fixtures.h"
#include "tests/test_meshes.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<int> counts(const MeshCheck& c)
{
    return {c.edgesOver2, c.openEdges, c.pointTwice, c.doubledPolys, c.unusedPoints, c.badPoints};
}

Mesh quad()
{
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(1, 0, 0));
    m.addVertex(vec3(1, 1, 0));
    m.addVertex(vec3(0, 1, 0));
    m.addFace(0, 1, 2, 3, 0);
    return m;
}

Mesh withFace(Mesh m, Face f)
{
    m.addFace(f[0], f[1], f[2], f[3], 0);
    return m;
}


// A closed cube, ten points no face uses and two triangles on a point with
// a NaN coordinate (and three points of their own).
Mesh cubeWithStrays()
{
    Mesh m = testmesh::cube();
    for (int i = 0; i < 10; ++i)
        m.addVertex(vec3(float(i), 5, 5));
    m.addVertex(vec3(kNaN, 0, 0));  // 18
    m.addVertex(vec3(3, 3, 3));
    m.addVertex(vec3(4, 3, 3));
    m.addVertex(vec3(4, 4, 3));
    m.addFace(18, 19, 20, -1, 0);
    m.addFace(18, 20, 21, -1, 0);
    return m;
}

// Check Mesh's counts as defined, in plain maps and sets: every side of
// every polygon whose corners all lie within the points (a triangle's fourth
// corner -1) is an edge use, a self side included; corner sets are the four
// indices sorted; a point is bad when x + y + z in float is not finite.
std::vector<int> definedCounts(const Mesh& m)
{
    const int V = int(m.positions.size());
    Mesh within;
    within.positions = m.positions;
    for (const Face& c : m.faces)
    {
        bool in = c[3] == -1 || (c[3] >= 0 && c[3] < V);
        for (int k = 0; k < 3; ++k)
            in = in && c[size_t(k)] >= 0 && c[size_t(k)] < V;
        if (in)
            within.faces.push_back(c);
    }
    int over = 0, open = 0, twice = 0, doubled = 0, unused = 0, bad = 0;
    for (const auto& e : meshcheck::sideUse(within))
    {
        over += e.second > 2;
        open += e.second == 1;
    }
    std::set<Face> sets;
    std::vector<uint8_t> used(size_t(V), 0);
    for (const Face& c : within.faces)
    {
        const int n = Mesh::cornerCount(c);
        bool repeat = false;
        for (int a = 0; a < n; ++a)
        {
            used[size_t(c[size_t(a)])] = 1;
            for (int b = a + 1; b < n; ++b)
                repeat = repeat || c[size_t(a)] == c[size_t(b)];
        }
        twice += repeat;
        Face sorted = c;
        std::sort(sorted.begin(), sorted.end());
        doubled += !sets.insert(sorted).second;
    }
    for (int v = 0; v < V; ++v)
    {
        const vec3 p = m.positions[size_t(v)];
        unused += !used[size_t(v)];
        bad += !std::isfinite(p.x + p.y + p.z);
    }
    return {over, open, twice, doubled, unused, bad};
}

}  // namespace

TEST(MeshCheck, CountsAndMends)
{
    struct Case
    {
        const char* what;
        Mesh mesh;
        std::vector<int> check;  // edgesOver2, openEdges, pointTwice, doubledPolys, unusedPoints, badPoints
        int fixed;               // Fix Mesh's result
        size_t facesAfter, pointsAfter;
        int openAfter;
    };
    const Case cases[] = {
        {"a closed cube", testmesh::cube(), {0, 0, 0, 0, 0, 0}, 0, 6, 8, 0},
        {"a single quad", quad(), {0, 4, 0, 0, 0, 0}, 0, 1, 4, 4},
        {"a doubled quad", withFace(quad(), {3, 2, 1, 0}), {0, 0, 0, 1, 0, 0}, 1, 1, 4, 4},
        {"three triangles on one edge", fixture::fin(), {1, 6, 0, 0, 0, 0}, 2, 2, 4, 4},
        {"a quad with a point twice", withFace(testmesh::cube(), {1, 2, 2, 3}), {2, 2, 1, 0, 0, 0}, 1, 6, 8, 0},
        {"unused and bad points", cubeWithStrays(), {0, 4, 0, 0, 10, 1}, 16, 6, 8, 0},
        {"a corner past the points", withFace(testmesh::cube(), {0, 1, 99, 2}), {0, 0, 0, 0, 0, 0}, 1, 6, 8, 0},
        {"a negative corner", withFace(testmesh::cube(), {0, 1, -5, 2}), {0, 0, 0, 0, 0, 0}, 1, 6, 8, 0},
        {"a fourth corner below -1", withFace(testmesh::cube(), {0, 1, 2, -2}), {0, 0, 0, 0, 0, 0}, 1, 6, 8, 0},
        {"only faulty polygons", withFace(Mesh(), {0, 0, 1, -1}), {0, 1, 1, 0, 0, 0}, 0, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        Scene s;
        Mesh m = c.mesh;
        // Points for the all-faulty case, then a hidden first face. (Derived
        // data is not built: some levels hold corners past their points.)
        while (m.positions.size() < 2)
            m.addVertex(vec3(float(m.positions.size()), 0, 0));
        m.ensureAttributes();
        m.groups[0] |= kHiddenBit;
        s.reset(m);
        s.modified = 0;
        EXPECT_EQ(counts(s.checkMesh()), c.check) << c.what;

        EXPECT_EQ(s.fixMesh(), c.fixed) << c.what;
        const Mesh& after = s.activeTool()->mesh();
        if (c.fixed == 0)
        {
            EXPECT_TRUE(s.undoStack.empty()) << c.what;
            EXPECT_EQ(s.modified, 0) << c.what;
            EXPECT_EQ(after.faces.size(), m.faces.size()) << c.what;
            continue;
        }
        EXPECT_EQ(after.faces.size(), c.facesAfter) << c.what;
        EXPECT_EQ(after.positions.size(), c.pointsAfter) << c.what;
        EXPECT_TRUE(after.isHidden(0)) << c.what;
        MeshCheck again = s.checkMesh();
        EXPECT_EQ(again.openEdges, c.openAfter) << c.what;
        again.openEdges = 0;
        EXPECT_EQ(counts(again), std::vector<int>(6, 0)) << c.what;
        EXPECT_EQ(s.fixMesh(), 0) << c.what;
        ASSERT_EQ(s.undoStack.size(), 1u) << c.what;
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(s.status, "Undo: Fix Mesh");
        EXPECT_EQ(counts(s.checkMesh()), c.check) << c.what;
    }
}

TEST(MeshCheck, FixKeepsTheFirstPolygonsOfAnEdgeAndTheirData)
{
    // Four triangles on the edge 0-1; the second repeats the first's corner
    // set (dropped as doubled, yet seen), so the third and fourth compete for
    // the one place left: the third wins.
    Mesh m = fixture::fin();
    m.addVertex(vec3(0.5f, 0, -1));
    m.addFace(1, 2, 0, -1, 0);
    std::swap(m.faces[1], m.faces[3]);
    m.addFace(0, 1, 5, -1, 0);
    m.ensureAttributes();
    for (size_t i = 0; i < m.positions.size(); ++i)
        m.colors[i] = vec3(float(i) / 10, 0, 0);
    m.mask[4] = 0.5f;
    for (size_t f = 0; f < m.groups.size(); ++f)
        m.groups[f] = int(f) + 10;
    m.topologyChanged();
    Scene s;
    s.reset(m);
    s.activeTool()->name = "Fin";
    EXPECT_EQ(s.checkMesh().edgesOver2, 1);
    // Faces: 0 (0,1,2), 1 (1,2,0) doubled, 2 (0,1,4), 3 (1,0,3) refused, 4 (0,1,5) refused.
    EXPECT_EQ(s.fixMesh(), 3 + 2);
    const Mesh& got = s.activeTool()->mesh();
    EXPECT_EQ(s.activeTool()->name, "Fin");
    ASSERT_EQ(got.faces.size(), 2u);
    EXPECT_EQ(got.faces[0], (Face{0, 1, 2, -1}));
    EXPECT_EQ(got.faces[1], (Face{0, 1, 3, -1}));
    EXPECT_EQ(got.groups, (std::vector<int>{10, 12}));
    EXPECT_EQ(got.colors[3], vec3(0.4f, 0, 0));
    EXPECT_EQ(got.mask[3], 0.5f);
}

TEST(MeshCheck, WithoutAnActiveSubtool)
{
    Scene s;
    s.active = -1;
    EXPECT_EQ(counts(s.checkMesh()), std::vector<int>(6, 0));
    EXPECT_EQ(s.fixMesh(), 0);
}

TEST(MeshCheck, LargeLevelOnSeveralThreads)
{
    // Six open grids of 80 x 80 quads (39366 points), ten quads repeated
    // with their corners reversed (a third use of their inner sides, a
    // second of the 6 sides on a grid's rim) and one point no face uses.
    Mesh m = testmesh::bumpySphere(80);
    for (int k = 0; k < 10; ++k)
    {
        const Face f = m.faces[size_t(k) * 3000];
        m.addFace(f[3], f[2], f[1], f[0], 0);
    }
    m.addVertex(vec3(9, 9, 9));
    m.ensureAttributes();
    Scene s;
    s.reset(m);
    EXPECT_EQ(counts(s.checkMesh()), (std::vector<int>{34, 6 * 4 * 80 - 6, 0, 10, 1, 0}));
    EXPECT_EQ(s.fixMesh(), 11);
    EXPECT_EQ(counts(s.checkMesh()), (std::vector<int>{0, 6 * 4 * 80, 0, 0, 0, 0}));
    EXPECT_EQ(s.activeTool()->mesh().faces.size(), 6u * 80 * 80);
    EXPECT_EQ(s.splitParts(false), 6);
}

// Check Mesh (its sentence and `expect badedges` read these counts) and the
// remeshers' soundness check count every fixture as they always have: the
// first by its definition, the second as its counts stood.
TEST(MeshCheck, EveryCallersCountsOnTheFixtures)
{
    struct Row
    {
        std::string what;
        Mesh mesh;
        ops::MeshFaults faults;  // bad edges, open edges, pinched points, zero-area, repeated, broken, bad points, pieces
    };
    std::vector<Row> rows;
    auto add = [&](std::string what, Mesh m, ops::MeshFaults f) {
        rows.push_back({std::move(what), std::move(m), f});
    };
    const ops::MeshFaults awkward[] = {
        {0, 0, 0, 0, 0, 0, 0, 1},  // cube of 12 triangles
        {0, 0, 0, 0, 0, 0, 0, 2},  // box of six quads and its shifted copy
        {0, 0, 0, 0, 0, 0, 0, 2},  // 24-cube and a shifted unit cube
        {4, 0, 0, 0, 1, 0, 0, 4},  // boxes sharing a face
        {1, 0, 0, 0, 0, 0, 0, 2},  // boxes touching along an edge
        {0, 0, 0, 0, 0, 0, 0, 1},  // thin sliver
        {0, 0, 0, 0, 0, 0, 0, 1},  // 48-sphere
        {0, 32, 0, 0, 0, 0, 0, 1},  // sphere with a hole
        {0, 2304, 0, 0, 0, 0, 0, 768},  // triangle soup
        {0, 0, 0, 0, 0, 0, 0, 1},  // noisy dense sphere
        {0, 3, 0, 0, 0, 0, 0, 1},  // lone triangle
        {0, 0, 0, 0, 0, 0, 0, 5},  // ball with four thin legs (each leg a closed piece)
        {0, 12, 3, 0, 0, 0, 0, 4},  // ball with fins on its points
        {0, 32, 0, 0, 0, 0, 0, 2},  // two sheets back to back
        {0, 32, 0, 0, 0, 0, 0, 1},  // polygon cut into a fan
        {0, 0, 0, 0, 0, 0, 0, 1},  // spike of 8 degrees
    };
    std::vector<fixture::Case> cases = fixture::awkward();
    ASSERT_EQ(cases.size(), std::size(awkward));
    for (size_t i = 0; i < cases.size(); ++i)
        add(cases[i].name, std::move(cases[i].mesh), awkward[i]);
    add("box of 3 x 3 grids", solidmesh::box(vec3(-1, -1, -1), vec3(1, 1, 1), 3), {0, 0, 0, 0, 0, 0, 0, 1});
    add("rippled ball", solidmesh::ball(vec3(0, 0, 0), 1, 6, 0.1f), {0, 0, 0, 0, 0, 0, 0, 1});
    add("overlapping boxes",
        solidmesh::joined(solidmesh::box(vec3(0, 0, 0), vec3(2, 2, 2)), solidmesh::box(vec3(1, 1, 1), vec3(3, 3, 3))),
        {0, 0, 0, 0, 0, 0, 0, 2});
    add("open quad", solidmesh::openQuad(), {0, 4, 0, 0, 0, 0, 0, 1});
    add("grid", testmesh::grid(3), {0, 12, 0, 0, 0, 0, 0, 1});
    add("octahedron", testmesh::octahedron(), {0, 0, 0, 0, 0, 0, 0, 1});
    add("single quad", quad(), {0, 4, 0, 0, 0, 0, 0, 1});
    add("doubled quad", withFace(quad(), {3, 2, 1, 0}), {0, 0, 0, 0, 1, 0, 0, 1});
    add("three triangles on one edge", fixture::fin(), {1, 6, 0, 0, 0, 0, 0, 3});
    add("two triangles running one way", withFace(withFace(quad(), {0, 1, 2, -1}), {0, 1, 3, -1}),
        {3, 3, 0, 0, 0, 0, 0, 3});
    add("quad with a point twice", withFace(testmesh::cube(), {1, 2, 2, 3}), {0, 0, 0, 0, 0, 1, 0, 1});
    add("triangle with a point twice", withFace(testmesh::cube(), {4, 4, 5, -1}), {0, 0, 0, 0, 0, 1, 0, 1});
    add("the same quad with a point twice, twice", withFace(withFace(testmesh::cube(), {1, 2, 2, 3}), {2, 3, 1, 2}),
        {0, 0, 0, 0, 0, 2, 0, 1});
    add("unused and bad points", cubeWithStrays(), {0, 4, 0, 2, 0, 0, 1, 2});
    Mesh overflow = testmesh::cube();
    overflow.positions[7] = vec3(3e38f, 3e38f, 0);
    add("a point whose sum overflows", overflow, {0, 0, 0, 3, 0, 0, 0, 1});
    add("a corner past the points", withFace(testmesh::cube(), {0, 1, 99, 2}), {0, 0, 0, 0, 0, 1, 0, 1});
    add("a negative corner", withFace(testmesh::cube(), {0, 1, -5, 2}), {0, 0, 0, 0, 0, 1, 0, 1});
    // A fourth corner below -1 names no point: the face is broken, not a
    // triangle on the cube's corners.
    add("a fourth corner below -1", withFace(testmesh::cube(), {0, 1, 2, -2}), {0, 0, 0, 0, 0, 1, 0, 1});
    add("only faulty polygons", withFace(withFace(Mesh(), {0, 0, 1, -1}), {0, 1, 1, 0}), {0, 0, 0, 0, 0, 2, 0, 0});
    Mesh corner = solidmesh::joined(testmesh::cube(), testmesh::cube());
    for (size_t v = 8; v < corner.positions.size(); ++v)
        corner.positions[v] += vec3(1, 1, 1);
    for (Face& f : corner.faces)
        for (int& c : f)
            c = c == 8 ? 7 : c;
    add("cubes sharing a corner", corner, {0, 0, 1, 0, 0, 0, 0, 2});
    // Past the sizes the counts run in parallel.
    Mesh large = testmesh::bumpySphere(80);
    for (int k = 0; k < 10; ++k)
    {
        const Face f = large.faces[size_t(k) * 3000];
        large.addFace(f[3], f[2], f[1], f[0], 0);
    }
    large.addFace(5, 6, 6, 7, 0);
    large.addVertex(vec3(9, 9, 9));
    add("large level with reversed repeats", large, {34, 1914, 0, 0, 10, 1, 0, 21});
    const Mesh soup = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.what == "triangle soup"; })->mesh;
    add("voxel remesh of the soup", ops::voxelRemesh(soup, 24, true), {0, 0, 0, 0, 0, 0, 0, 1});
    add("decimated ball", ops::decimate(solidmesh::ball(vec3(0, 0, 0), 1, 8), 0.3f), {0, 0, 0, 0, 0, 0, 0, 1});

    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        Mesh m = r.mesh;
        while (m.positions.size() < 2)
            m.addVertex(vec3(float(m.positions.size()), 0, 0));
        m.ensureAttributes();
        Scene s;
        s.reset(m);
        EXPECT_EQ(counts(s.checkMesh()), definedCounts(m));
        EXPECT_EQ(ops::meshFaults(m).text(), r.faults.text());
    }
}
