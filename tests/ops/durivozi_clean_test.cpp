#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "ops/durivozi.h"
#include "tests/test_meshes.h"

namespace {

// A closed cube [0, n]^3 of unit quads facing out, points shared.
Mesh gridCube(int n)
{
    Mesh m;
    std::map<std::array<int, 3>, int> ids;
    auto id = [&](int i, int j, int k) {
        auto [it, fresh] = ids.emplace(std::array<int, 3>{i, j, k}, 0);
        if (fresh)
            it->second = m.addVertex({float(i), float(j), float(k)});
        return it->second;
    };
    for (int d = 0; d < 3; ++d)
        for (int side = 0; side < 2; ++side)
        {
            int u = (d + 1) % 3, v = (d + 2) % 3;
            if (side == 0)
                std::swap(u, v);
            for (int b = 0; b < n; ++b)
                for (int a = 0; a < n; ++a)
                {
                    int c[4][3];
                    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                    for (int k = 0; k < 4; ++k)
                    {
                        c[k][d] = side ? n : 0;
                        c[k][u] = a + du[k];
                        c[k][v] = b + dv[k];
                    }
                    m.addFace(id(c[0][0], c[0][1], c[0][2]), id(c[1][0], c[1][1], c[1][2]),
                              id(c[2][0], c[2][1], c[2][2]), id(c[3][0], c[3][1], c[3][2]), 0);
                }
        }
    return m;
}


// A pentagonal prism with a fan at the bottom; the top is closed by a fan
// too when `closed`, else left as a five-point hole.
Mesh pentaPrism(bool closed)
{
    Mesh m;
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 5; ++i)
        {
            const float a = 6.2831853f * float(i) / 5;
            m.addVertex({std::cos(a), std::sin(a), float(z)});
        }
    const int bottom = m.addVertex({0, 0, 0});
    for (int i = 0; i < 5; ++i)
    {
        const int i1 = (i + 1) % 5;
        m.addFace(i, i1, i1 + 5, i + 5, 0);
        m.addFace(bottom, i1, i, -1, 0);
    }
    if (closed)
    {
        const int top = m.addVertex({0, 0, 1});
        for (int i = 0; i < 5; ++i)
            m.addFace(top, i + 5, (i + 1) % 5 + 5, -1, 0);
    }
    return m;
}

Mesh withBVH(Mesh m)
{
    m.topologyChanged();
    return m;
}

// Face index whose centre is nearest c.
int faceAt(const Mesh& m, vec3 c)
{
    int best = -1;
    float bd = 1e30f;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const float d = length(m.faceCenter(int(f)) - c);
        if (d < bd)
        {
            bd = d;
            best = int(f);
        }
    }
    return best;
}

Mesh without(Mesh m, std::vector<int> faces)
{
    std::sort(faces.rbegin(), faces.rend());
    for (int f : faces)
    {
        m.faces.erase(m.faces.begin() + f);
        m.groups.erase(m.groups.begin() + f);
    }
    return m;
}

// Every side is met exactly once the other way: closed, and every face
// (fills included) faces the same way as its neighbours.
bool orientedClosed(const Mesh& m)
{
    std::map<std::pair<int, int>, int> sides;
    for (const Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
            ++sides[{f[size_t(k)], f[size_t((k + 1) % n)]}];
    }
    for (auto& [e, c] : sides)
    {
        auto back = sides.find({e.second, e.first});
        if (c != 1 || back == sides.end() || back->second != 1)
            return false;
    }
    return !m.faces.empty();
}

TEST(DuriVoziClean, FaceAreaAndPokeQuads)
{
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({3, 0, 0});
    m.addVertex({3, 4, 0});
    m.addVertex({0, 4, 0});
    m.addFace(0, 1, 2, -1, 0);
    m.addFace(0, 1, 2, 3, 0);
    m.addFace(0, 0, 1, -1, 0);  // repeated corner: no area
    m.addFace(0, 1, 9, -1, 0);  // a corner that does not exist
    EXPECT_DOUBLE_EQ(flow::faceArea(m, 0), 6);
    EXPECT_DOUBLE_EQ(flow::faceArea(m, 1), 12);
    EXPECT_DOUBLE_EQ(flow::faceArea(m, 2), 0);
    EXPECT_DOUBLE_EQ(flow::faceArea(m, 3), 0);
    EXPECT_DOUBLE_EQ(flow::faceArea(m, 4), 0);
    EXPECT_DOUBLE_EQ(flow::faceArea(m, -1), 0);

    struct Case
    {
        int k, centre;
        std::vector<Face> faces;
        size_t points;
    } cases[] = {
        {5, -1, {{5, 0, 1, 2}, {5, 2, 3, 4}, {5, 4, 0, -1}}, 6},
        {6, -1, {{6, 0, 1, 2}, {6, 2, 3, 4}, {6, 4, 5, 0}}, 7},
        {4, 0, {{0, 0, 1, 2}, {0, 2, 3, 0}}, 4},  // centre given: no new point
        {3, -1, {{3, 0, 1, 2}, {3, 2, 0, -1}}, 4},
        {2, -1, {}, 2},  // too short: nothing
    };
    for (const Case& c : cases)
    {
        Mesh p;
        std::vector<int> loop;
        for (int i = 0; i < c.k; ++i)
        {
            const float a = 6.2831853f * float(i) / float(c.k);
            loop.push_back(p.addVertex({std::cos(a), std::sin(a), 0}));
        }
        flow::pokeQuads(p, loop, c.centre);
        EXPECT_EQ(p.faces, c.faces) << c.k;
        EXPECT_EQ(p.positions.size(), c.points) << c.k;
        EXPECT_EQ(p.groups, std::vector<int>(c.faces.size(), 0));
        if (c.centre < 0 && c.points > size_t(c.k))
        {
            EXPECT_NEAR(length(p.positions.back()), 0.0f, 1e-6f);
        }
    }
    Mesh p;
    p.addVertex({0, 0, 0});
    flow::pokeQuads(p, {0, 1, 2, 3, 4}, -1);  // names points that do not exist
    EXPECT_TRUE(p.faces.empty());
    EXPECT_EQ(p.positions.size(), 1u);
}

TEST(DuriVoziClean, FillLeavesSurface)
{
    const Mesh src = withBVH(testmesh::grid(4));
    Mesh m = testmesh::grid(4);
    const size_t first = m.faces.size();
    EXPECT_FALSE(flow::fillLeavesSurface(m, src, 0, 1));
    const int a = m.addVertex({1, 1, 0.3f}), b = m.addVertex({2, 1, 0.3f}), c = m.addVertex({2, 2, 0.3f});
    m.addFace(a, b, c, -1, 0);  // 0.3 above the source
    EXPECT_TRUE(flow::fillLeavesSurface(m, src, first, 0.5f));    // limit 0.175
    EXPECT_FALSE(flow::fillLeavesSurface(m, src, first, 1.0f));   // limit 0.35
    EXPECT_FALSE(flow::fillLeavesSurface(m, src, first + 1, 0.1f));  // nothing from there on
}

TEST(DuriVoziClean, CloseAllCases)
{
    const Mesh cube = gridCube(2);
    const Mesh cup = without(gridCube(1), {faceAt(gridCube(1), {0.5f, 0.5f, 1})});
    Mesh finned = testmesh::cube();
    const int x = finned.addVertex({0.5f, -1, 0});
    finned.addFace(0, 1, x, -1, 0);  // a third face on the cube's edge 0-1
    Mesh repeated = testmesh::cube();
    {
        const int a = repeated.addVertex({5, 5, 5}), b = repeated.addVertex({6, 5, 5}),
                  c = repeated.addVertex({6, 6, 5});
        repeated.addFace(a, a, b, c, 0);
    }
    Mesh noBVH = withBVH(cube);
    noBVH.dropDerived();
    Mesh loose;
    loose.addVertex({0, 0, 0});

    struct Case
    {
        const char* name;
        Mesh mesh;
        Mesh source;
        float s;
        int fills;
        size_t faces, points;
        bool closed;
        int lastCorners;  // corners of the last face, 0 for no check
    } cases[] = {
        {"closed mesh", cube, cube, 1, 0, 24, 26, true, 0},
        {"square hole", without(cube, {faceAt(cube, {1.5f, 0.5f, 2})}), cube, 1, 1, 24, 26, true, 4},
        {"triangular hole", without(testmesh::octahedron(), {3}), testmesh::octahedron(), 1, 1, 8, 6, true, 3},
        {"five-point hole", pentaPrism(false), pentaPrism(true), 1, 1, 13, 12, true, 3},
        {"fill across a notch leaves the surface", cup, cup, 1, 0, 5, 8, false, 0},
        {"the same notch with a coarser step", cup, cup, 2, 1, 6, 8, true, 4},
        {"self-touching border",
         without(cube, {faceAt(cube, {0.5f, 0.5f, 2}), faceAt(cube, {1.5f, 1.5f, 2})}), cube, 1, 2, 24, 26, true,
         4},
        {"repeated-corner face", repeated, testmesh::cube(), 1, 0, 6, 8, true, 0},
        {"fin on an edge of three faces", finned, testmesh::cube(), 10, 1, 7, 9, true, 4},
        {"source without a BVH", without(cube, {faceAt(cube, {1.5f, 0.5f, 2})}), noBVH, 1, 1, 24, 26, true, 4},
        {"source without faces", without(cube, {faceAt(cube, {1.5f, 0.5f, 2})}), Mesh(), 1, 1, 24, 26, true, 4},
        {"points without faces", loose, cube, 1, 0, 0, 0, false, 0},
        {"nothing", Mesh(), cube, 1, 0, 0, 0, false, 0},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Mesh src = c.source.hasBVH() || c.source.faces.empty() || std::string(c.name) == "source without a BVH"
                             ? c.source
                             : withBVH(c.source);
        Mesh m = c.mesh;
        EXPECT_EQ(flow::closeAll(m, src, c.s), c.fills);
        EXPECT_EQ(m.faces.size(), c.faces);
        EXPECT_EQ(m.positions.size(), c.points);
        EXPECT_EQ(m.groups.size(), m.faces.size());
        EXPECT_EQ(m.normals.size(), m.positions.size());
        EXPECT_EQ(orientedClosed(m), c.closed);
        if (c.closed)
        {
            EXPECT_TRUE(m.boundaryLoops().empty());
        }
        if (c.lastCorners)
        {
            EXPECT_EQ(Mesh::cornerCount(m.faces.back()), c.lastCorners);
        }
        for (int g : m.groups)
            EXPECT_EQ(g, 0);
    }
}

TEST(DuriVoziClean, CloseAllKeepsPointsInOrderOfFirstUse)
{
    // A closed mesh only has its points renumbered by first use; the fill
    // of a five-point hole puts its centre on the source.
    Mesh m = testmesh::cube();
    std::swap(m.positions[0], m.positions[7]);
    for (Face& f : m.faces)
        for (int& c : f)
            c = c == 0 ? 7 : c == 7 ? 0 : c;
    const Mesh src = withBVH(m);
    EXPECT_EQ(flow::closeAll(m, src, 1), 0);
    EXPECT_EQ(m.faces[0], (Face{0, 1, 2, 3}));
    EXPECT_EQ(m.positions[0], vec3(0, 0, 0));  // face 0's first corner, formerly point 7
    EXPECT_EQ(m.positions[1], vec3(0, 1, 0));  // its second, point 2
    Mesh p = pentaPrism(false);
    flow::closeAll(p, withBVH(pentaPrism(true)), 1);
    EXPECT_NEAR(length(p.positions.back() - vec3(0, 0, 1)), 0.0f, 1e-5f);
}

TEST(DuriVoziClean, DropStrays)
{
    const Mesh src = withBVH(testmesh::cube());
    Mesh m = testmesh::cube();
    const int a = m.addVertex({0, 0, 10}), b = m.addVertex({1, 0, 10}), c = m.addVertex({1, 1, 10}),
              d = m.addVertex({0, 1, 10});
    m.addFace(a, b, c, d, 7);
    m.groups[2] = 5;
    const Mesh before = m;
    EXPECT_EQ(flow::dropStrays(m, src, 1, false), 1);  // counted only
    EXPECT_EQ(m.faces, before.faces);
    EXPECT_EQ(m.positions, before.positions);
    EXPECT_EQ(flow::dropStrays(m, src, 1, true), 1);
    EXPECT_EQ(m.faces.size(), 6u);
    EXPECT_EQ(m.positions.size(), 8u);
    EXPECT_EQ(m.groups[2], 5);  // kept faces keep their words
    EXPECT_EQ(m.normals.size(), 8u);
    const Mesh kept = m;
    EXPECT_EQ(flow::dropStrays(m, src, 1, true), 0);  // nothing to drop: unchanged
    EXPECT_EQ(m.positions, kept.positions);
    EXPECT_EQ(m.faces, kept.faces);

    // A face 0.3 s off counts only beyond it; a broken face counts as a stray.
    Mesh near = testmesh::cube();
    for (int i : {4, 5, 6, 7})
        near.positions[size_t(i)].z = 1.25f;  // the top face 0.25 above
    EXPECT_EQ(flow::dropStrays(near, src, 1, false), 0);
    EXPECT_EQ(flow::dropStrays(near, src, 0.5f, false), 1);
    near.faces.push_back({0, 1, 42, -1});
    EXPECT_EQ(flow::dropStrays(near, src, 1, true), 1);
    EXPECT_EQ(near.faces.size(), 6u);

    Mesh empty;
    EXPECT_EQ(flow::dropStrays(empty, src, 1, true), 0);
    Mesh lone = testmesh::cube();
    EXPECT_EQ(flow::dropStrays(lone, Mesh(), 1, true), 0);  // a source without faces is never left
}

TEST(DuriVoziClean, ProjectToSourcePrefersTheFacingSide)
{
    // A slab 0.1 thick; the point lies nearer its bottom.
    Mesh slab = testmesh::cube();
    for (vec3& p : slab.positions)
        p.z *= 0.1f;
    slab.topologyChanged();
    const vec3 p(0.5f, 0.5f, 0.04f);
    struct Case
    {
        vec3 normal;
        bool withNormals, flag;
        float s, z;
    } cases[] = {
        {{0, 0, 1}, true, true, 1, 0.1f},      // the facing top wins within 0.5 s
        {{0, 0, 1}, true, true, 0.01f, 0},     // too far beyond the nearest
        {{0, 0, -1}, true, true, 1, 0},        // the nearest already faces
        {{0, 0, 1}, true, false, 1, 0},        // flag clear: the nearest
        {{0, 0, 1}, false, true, 1, 0},        // no normals: the nearest
        {{0, 0, 0.5f}, true, true, 1, 0},      // normal too short to trust
    };
    for (const Case& c : cases)
    {
        Mesh m;
        m.addVertex(p);
        if (c.withNormals)
            m.normals = {c.normal};
        flow::projectToSource(m, slab, c.s, c.flag);
        EXPECT_NEAR(m.positions[0].z, c.z, 1e-6f) << c.normal.z << " " << c.s;
        EXPECT_NEAR(m.positions[0].x, 0.5f, 1e-6f);
    }
    // A source without faces moves nothing; a source without a BVH is used
    // through a copy.
    Mesh m;
    m.addVertex(p);
    flow::projectToSource(m, Mesh(), 1, false);
    EXPECT_EQ(m.positions[0], p);
    Mesh bare = slab;
    bare.dropDerived();
    flow::projectToSource(m, bare, 1, false);
    EXPECT_NEAR(m.positions[0].z, 0, 1e-6f);
    Mesh none;
    flow::projectToSource(none, slab, 1, true);
    EXPECT_TRUE(none.positions.empty());
}

// A plane source far larger than the meshes laid on it.
Mesh bigPlane()
{
    Mesh m;
    m.addVertex({-100, -100, 0});
    m.addVertex({100, -100, 0});
    m.addVertex({100, 100, 0});
    m.addVertex({-100, 100, 0});
    m.addFace(0, 1, 2, 3, 0);
    m.topologyChanged();
    return m;
}

// 6 x 6 cells of 1 x 2, with a long triangle from the points (6, 6) and
// (6, 8) out to (30, 7). `alongY`: every cell's first side runs along y.
Mesh spikeGrid(bool alongY)
{
    Mesh m;
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 6; ++i)
            m.addVertex({float(i), 2.0f * float(j), 0});
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
        {
            const int a = j * 7 + i;
            if (alongY)
                m.addFace(a + 1, a + 8, a + 7, a, 0);
            else
                m.addFace(a, a + 1, a + 8, a + 7, 0);
        }
    const int far = m.addVertex({30, 7, 0});
    m.addFace(27, far, 34, -1, 0);
    return m;
}

TEST(DuriVoziClean, RelaxProjectAndItsStretchGuard)
{
    const Mesh plane = bigPlane();
    // A point moved within the plane goes 0.6 of the way to its neighbours'
    // mean; corners (two neighbours) stay.
    {
        Mesh m = testmesh::grid(4);
        m.positions[12] = {2.5f, 2.2f, 0};
        flow::relaxProject(m, plane, 1, 1);
        EXPECT_NEAR(m.positions[12].x, 2.2f, 1e-4f);
        EXPECT_NEAR(m.positions[12].y, 2.08f, 1e-4f);
        EXPECT_NEAR(m.positions[12].z, 0.0f, 1e-6f);
        EXPECT_NEAR(m.positions[0].x, 0.0f, 1e-4f);
        EXPECT_NEAR(m.positions[0].y, 0.0f, 1e-4f);
        EXPECT_EQ(m.normals.size(), m.positions.size());
        EXPECT_FALSE(m.hasBVH());  // a face BVH would be stale after the moves
    }
    // The far point pulls (6, 6) and (6, 8) about 3.45 out: their unit
    // edges pass 3 times the typical first side (1) and they go back...
    {
        Mesh m = spikeGrid(false);
        flow::relaxProject(m, plane, 1, 1);
        EXPECT_EQ(m.positions[27], vec3(6, 6, 0));
        EXPECT_EQ(m.positions[34], vec3(6, 8, 0));
        EXPECT_NEAR(length(m.positions[49] - vec3(30, 7, 0)), 0.0f, 1e-4f);  // two neighbours: not relaxed
    }
    // ...but with every first side 2 long the limit is 6: only the edge to
    // the far point passes it, and it was that long before.
    {
        Mesh m = spikeGrid(true);
        flow::relaxProject(m, plane, 1, 1);
        EXPECT_NEAR(m.positions[27].x, 9.45f, 1e-3f);
        EXPECT_NEAR(m.positions[27].y, 6.15f, 1e-3f);
    }
    // Empty and point-only meshes pass unharmed.
    Mesh empty;
    flow::relaxProject(empty, plane, 1, 2);
    EXPECT_TRUE(empty.positions.empty());
    Mesh loose;
    loose.addVertex({1, 2, 3});
    flow::relaxProject(loose, plane, 1, 2);
    EXPECT_NEAR(loose.positions[0].z, 0.0f, 1e-6f);
}

TEST(DuriVoziClean, DegenerateMeshesStayWhole)
{
    // Faces of no area on points in one place, against a source of no area.
    Mesh flat = testmesh::grid(3);
    for (vec3& p : flat.positions)
        p = vec3(1, 1, 1);
    Mesh dot = withBVH(flat);
    auto sound = [](const Mesh& m) {
        for (const vec3& p : m.positions)
            if (!isFinite(p))
                return false;
        for (const Face& f : m.faces)
            for (int k = 0; k < Mesh::cornerCount(f); ++k)
                if (f[size_t(k)] < 0 || size_t(f[size_t(k)]) >= m.positions.size())
                    return false;
        return true;
    };
    Mesh a = flat;
    EXPECT_EQ(flow::dropStrays(a, dot, 1, true), 0);
    flow::projectToSource(a, dot, 1, true);
    flow::relaxProject(a, dot, 1, 2);
    EXPECT_TRUE(sound(a));
    EXPECT_EQ(a.faces.size(), 9u);
    Mesh b = flat;
    flow::closeAll(b, dot, 1);
    EXPECT_TRUE(sound(b));
    // A face naming a point that does not exist: relaxProject leaves the
    // mesh alone, closeAll drops the face.
    Mesh c = testmesh::grid(2);
    c.faces.push_back({0, 1, 77, -1});
    c.groups.push_back(0);
    const Mesh before = c;
    flow::relaxProject(c, bigPlane(), 1, 1);
    EXPECT_EQ(c.positions, before.positions);
    EXPECT_EQ(c.faces, before.faces);
    flow::closeAll(c, bigPlane(), 10);
    EXPECT_TRUE(sound(c));
    EXPECT_EQ(c.faces.size(), 4u + 4u);  // the grid and the fan over its border
}

// Many threads query one source at once: each answer is the one a single
// thread gets, point by point.
TEST(DuriVoziClean, ProjectionsFromManyThreadsAgree)
{
    const Mesh src = testmesh::bumpySphere(40);
    Mesh m = testmesh::bumpySphere(36);
    for (size_t i = 0; i < m.positions.size(); ++i)
        m.positions[i] *= 1.0f + 0.05f * std::sin(float(i));
    const int saved = omp_get_max_threads();
    std::vector<Mesh> out;
    for (int threads : {1, 8, 8})
    {
        omp_set_num_threads(threads);
        Mesh c = m;
        flow::projectToSource(c, src, 0.1f, true);
        out.push_back(c);
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(out[0].positions, out[1].positions);
    EXPECT_EQ(out[0].positions, out[2].positions);
    Mesh plain = m;
    flow::projectToSource(plain, src, 0.1f, false);
    for (size_t i = 0; i < m.positions.size(); i += 97)
        EXPECT_EQ(plain.positions[i], src.closestPoint(m.positions[i]));
}

// After faces go the mesh names none of them: it answers as never built, and
// once rebuilt its adjacency, rays and sphere queries match a fresh build of
// the kept faces. Meshes: closed and open, quads and triangles; kept sets:
// scattered, a leading run, all but the last face, one face.
TEST(DuriVoziClean, KeepFacesLeavesNoListNamingGoneFaces)
{
    Mesh mixed = testmesh::grid(5);
    for (int j = 0; j < 5; ++j)
        mixed.addFace(j * 6, j * 6 + 7, j * 6 + 6, -1, 2);
    mixed.topologyChanged();
    Mesh cube = gridCube(3);
    cube.topologyChanged();
    Mesh octa = testmesh::octahedron();
    octa.topologyChanged();
    const std::vector<std::pair<const char*, Mesh>> meshes = {
        {"bumpy sphere", testmesh::bumpySphere(8)}, {"open grid with triangles", mixed}, {"cube", cube}, {"octahedron", octa}};
    const std::vector<std::pair<const char*, std::function<bool(size_t, size_t)>>> kept = {
        {"scattered", [](size_t f, size_t) { return f % 3 != 0 && (f < 40 || f > 90); }},
        {"leading half", [](size_t f, size_t F) { return f < F / 2; }},
        {"all but the last", [](size_t f, size_t F) { return f + 1 < F; }},
        {"one", [](size_t f, size_t F) { return f == F / 3; }},
    };
    for (const auto& [meshName, source] : meshes)
        for (const auto& [keptName, rule] : kept)
        {
            SCOPED_TRACE(std::string(meshName) + ", " + keptName);
            Mesh m = source;
            ASSERT_TRUE(m.hasBVH() && m.adjacencyCurrent());
            std::vector<uint8_t> keep(m.faces.size());
            for (size_t f = 0; f < keep.size(); ++f)
                keep[f] = rule(f, keep.size());
            Mesh fresh;
            fresh.positions = m.positions;
            for (size_t f = 0; f < keep.size(); ++f)
                if (keep[f])
                    fresh.addFace(m.faces[f][0], m.faces[f][1], m.faces[f][2], m.faces[f][3], m.groups[f]);
            fresh.topologyChanged();

            flow::keepFaces(m, keep);
            ASSERT_EQ(m.faces, fresh.faces);
            ASSERT_EQ(m.groups, fresh.groups);
            EXPECT_FALSE(m.hasBVH());
            EXPECT_FALSE(m.adjacencyCurrent());
            const int V = int(m.positions.size());
            for (int v = 0; v < V; ++v)
                EXPECT_TRUE(m.facesOf(v).empty() && m.neighbours(v).empty());
            vec3 lo, hi;
            fresh.bounds(lo, hi);
            const vec3 mid = (lo + hi) * 0.5f;
            const float reach = 2 * length(hi - lo) + 1;
            EXPECT_FALSE(m.raycast({mid + vec3(reach, 0.1f, 0.2f), vec3(-1, 0, 0)}).hit);
            // Region normals with no adjacency come from the faces that remain.
            std::vector<int> some{0, 5, V / 2, V - 1};
            m.computeNormals(some);
            for (int v : some)
                EXPECT_LT(length(m.normals[size_t(v)] - fresh.normals[size_t(v)]), 1e-5f) << v;

            m.topologyChanged();
            for (int v = 0; v < V; ++v)
            {
                const IdxSpan a = m.facesOf(v), b = fresh.facesOf(v);
                EXPECT_EQ(std::vector<int>(a.begin, a.end), std::vector<int>(b.begin, b.end)) << v;
                const IdxSpan c = m.neighbours(v), d = fresh.neighbours(v);
                EXPECT_EQ(std::vector<int>(c.begin, c.end), std::vector<int>(d.begin, d.end)) << v;
            }
            EXPECT_EQ(m.boundaryLoops(), fresh.boundaryLoops());
            for (int i = 0; i < 64; ++i)
            {
                const float a = 0.37f * float(i), b = 0.21f * float(i);
                const vec3 dir(std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b));
                const Ray ray{mid + dir * reach, dir * -1.0f};
                const MeshHit h = m.raycast(ray), g = fresh.raycast(ray);
                EXPECT_EQ(h.hit, g.hit) << i;
                EXPECT_EQ(h.face, g.face) << i;
                EXPECT_LT(h.face, int(m.faces.size()));
                const vec3 c = mid + dir * (0.25f * length(hi - lo));
                std::vector<int> in, want;
                m.verticesInSphere(c, 0.2f * length(hi - lo), in);
                fresh.verticesInSphere(c, 0.2f * length(hi - lo), want);
                std::sort(in.begin(), in.end());
                std::sort(want.begin(), want.end());
                EXPECT_EQ(in, want) << i;
                int cf = -1, wf = -1;
                m.closestPoint(c, nullptr, &cf);
                fresh.closestPoint(c, nullptr, &wf);
                EXPECT_EQ(cf, wf) << i;
            }
        }
}

}  // namespace
