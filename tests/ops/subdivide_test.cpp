#include <gtest/gtest.h>

#include <cmath>

#include "ops/subdivide.h"
#include "tests/test_meshes.h"

namespace {

void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

Mesh oneQuad()
{
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({2, 0, 0});
    m.addVertex({2, 2, 0});
    m.addVertex({0, 2, 1});
    m.addFace(0, 1, 2, 3, 5);
    return m;
}

Mesh oneTriangle()
{
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({3, 0, 0});
    m.addVertex({0, 3, 0});
    m.addFace(0, 1, 2, -1, 0);
    return m;
}

// Edge point of side k of face f in the result.
int edgePoint(const ops::SubTopo& t, const Mesh& m, int f, int k)
{
    return int(m.positions.size() + m.faces.size()) + t.cornerEdge[size_t(t.faceStart[size_t(f)] + k)];
}

TEST(Subdivide, OneQuadNumberingAndSmoothRules)
{
    Mesh m = oneQuad();
    m.colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    m.mask = {0, 1, 0.5f, 0.5f};
    m.name = "Quad";
    m.xf.m[12] = 3;
    ops::SubTopo t;
    ops::buildEdges(m, t);
    ASSERT_EQ(t.edges.size(), 4u);
    EXPECT_EQ(t.faceStart, (std::vector<int>{0, 4}));
    EXPECT_EQ(t.cornerEdge, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(t.edges[1], (std::pair<int, int>(1, 2)));
    EXPECT_EQ(t.edgeFaces[1], (std::pair<int, int>(0, -1)));

    Mesh s = ops::subdivide(m, true, false);
    ASSERT_EQ(s.positions.size(), 9u);
    ASSERT_EQ(s.faces.size(), 4u);
    EXPECT_EQ(s.name, "Quad");
    EXPECT_EQ(s.xf, m.xf);
    // Child k: (corner k, edge point of side k, face point, edge point of side k-1).
    EXPECT_EQ(s.faces[0], (Face{0, 5, 4, 8}));
    EXPECT_EQ(s.faces[1], (Face{1, 6, 4, 5}));
    EXPECT_EQ(s.faces[3], (Face{3, 8, 4, 7}));
    for (int g : s.groups)
        EXPECT_EQ(g, 5);
    const auto& p = m.positions;
    expectNear(s.positions[4], (p[0] + p[1] + p[2] + p[3]) / 4.0f);
    for (int k = 0; k < 4; ++k)
    {
        vec3 a = p[size_t(k)], b = p[size_t((k + 1) % 4)], prev = p[size_t((k + 3) % 4)];
        expectNear(s.positions[size_t(5 + k)], (a + b) * 0.5f);
        expectNear(s.positions[size_t(k)], a * 0.75f + (b + prev) * 0.125f);
    }
    // Colours and mask: own, mean of the face's corners, mean of the ends.
    expectNear(s.colors[0], {1, 0, 0});
    expectNear(s.colors[4], vec3(2, 2, 2) / 4.0f);
    expectNear(s.colors[5], {0.5f, 0.5f, 0});
    EXPECT_FLOAT_EQ(s.mask[4], 0.5f);
    EXPECT_FLOAT_EQ(s.mask[5], 0.5f);
    EXPECT_FLOAT_EQ(s.mask[6], 0.75f);
    EXPECT_TRUE(s.creases.empty());
    // The result is fully synced.
    EXPECT_TRUE(s.adjacencyCurrent());
    EXPECT_EQ(s.normals.size(), 9u);
}

TEST(Subdivide, OneTriangleChildren)
{
    Mesh m = oneTriangle();
    ops::SubTopo t;
    ops::buildEdges(m, t);
    EXPECT_EQ(t.edges.size(), 3u);
    Mesh s = ops::subdivide(m, false, false);
    ASSERT_EQ(s.positions.size(), 7u);
    ASSERT_EQ(s.faces.size(), 3u);
    EXPECT_EQ(s.faces[0], (Face{0, edgePoint(t, m, 0, 0), 3, edgePoint(t, m, 0, 2)}));
    EXPECT_EQ(s.faces[1], (Face{1, edgePoint(t, m, 0, 1), 3, edgePoint(t, m, 0, 0)}));
    for (const Face& f : s.faces)
        EXPECT_GE(f[3], 0);
    expectNear(s.positions[3], {1, 1, 0});
    expectNear(s.positions[size_t(edgePoint(t, m, 0, 1))], {1.5f, 1.5f, 0});
}

TEST(Subdivide, CubeSmoothAndCage)
{
    Mesh cube = testmesh::cube();
    ops::SubTopo t;
    ops::buildEdges(cube, t);
    ASSERT_EQ(t.edges.size(), 12u);
    for (auto ef : t.edgeFaces)
        EXPECT_GE(ef.second, 0);

    Mesh s = ops::subdivide(cube, true, false);
    ASSERT_EQ(s.positions.size(), 26u);
    ASSERT_EQ(s.faces.size(), 24u);
    // Corner 0 (origin): three faces, three neighbours, (Q/3 + 2R/3) / 3.
    vec3 q, r;
    for (int f = 0; f < 6; ++f)
        if (cube.faces[size_t(f)][0] == 0 || cube.faces[size_t(f)][1] == 0 || cube.faces[size_t(f)][2] == 0 ||
            cube.faces[size_t(f)][3] == 0)
            q += cube.faceCenter(f);
    for (int u : {1, 2, 4})
        r += (cube.positions[0] + cube.positions[size_t(u)]) * 0.5f;
    expectNear(s.positions[0], (q / 3.0f + r * (2.0f / 3.0f)) / 3.0f);

    ops::CageSharp cs = ops::cageSharp(cube, t);
    for (float e : cs.edgeSharp)
        EXPECT_EQ(e, 1.0f);
    for (uint8_t c : cs.corner)
        EXPECT_EQ(c, 1);
    Mesh c = ops::subdivide(cube, true, true);
    for (int i = 0; i < 8; ++i)
        expectNear(c.positions[size_t(i)], cube.positions[size_t(i)]);
    for (size_t e = 0; e < t.edges.size(); ++e)
    {
        auto [a, b] = t.edges[e];
        expectNear(c.positions[14 + e], (cube.positions[size_t(a)] + cube.positions[size_t(b)]) * 0.5f);
    }
}

TEST(Subdivide, CubeCountsOverThreeDivides)
{
    Mesh m = testmesh::cube();
    const size_t points[] = {26, 98, 386}, faces[] = {24, 96, 384};
    for (int i = 0; i < 3; ++i)
    {
        m = ops::subdivide(m, true, false);
        EXPECT_EQ(m.positions.size(), points[i]);
        EXPECT_EQ(m.faces.size(), faces[i]);
        EXPECT_EQ(m.colors.size(), points[i]);
        EXPECT_EQ(m.groups.size(), faces[i]);
    }
    EXPECT_EQ(ops::subdividedFaceCount(m), 4u * 384u);
}

TEST(Subdivide, CreaseSharpness)
{
    // 2 x 2 grid; face 0's side 1 (points 1 -> 4) is shared with face 1.
    Mesh plain = testmesh::grid(2);
    for (vec3& p : plain.positions)
        p.z = 0.3f * p.x * p.y;
    ops::SubTopo t;
    ops::buildEdges(plain, t);
    const int e = t.cornerEdge[1];
    ASSERT_GE(t.edgeFaces[size_t(e)].second, 0);
    const size_t ep = plain.positions.size() + plain.faces.size() + size_t(e);
    const vec3 mid = (plain.positions[1] + plain.positions[4]) * 0.5f;
    Mesh smooth = ops::subdivide(plain, true, false);

    Mesh half = plain;
    half.creases.assign(4, 0);
    half.creases[0] = 1 << 1;
    Mesh h = ops::subdivide(half, true, false);
    expectNear(h.positions[ep], (smooth.positions[ep] + mid) * 0.5f);

    Mesh both = half;
    both.creases[1] = 1 << 3;  // face 1's side 3 runs 4 -> 1
    Mesh b = ops::subdivide(both, true, false);
    expectNear(b.positions[ep], mid);

    // All four edges at the centre point fully creased: it stays put.
    Mesh cross = plain;
    cross.creases = {1 << 1 | 1 << 2, 1 << 2 | 1 << 3, 1 << 0 | 1 << 1, 1 << 0 | 1 << 3};
    Mesh x = ops::subdivide(cross, true, false);
    expectNear(x.positions[4], plain.positions[4]);

    // Every byte zero: no sharpness and no crease array.
    Mesh zero = plain;
    zero.creases.assign(4, 0);
    Mesh z = ops::subdivide(zero, true, false);
    EXPECT_TRUE(z.creases.empty());
    for (size_t i = 0; i < z.positions.size(); ++i)
        expectNear(z.positions[i], smooth.positions[i]);
}

TEST(Subdivide, TwoCreasedEdgesFollowTheCurveRule)
{
    // A crease line along y = 1 through the centre point 4 (neighbours 3 and 5).
    Mesh m = testmesh::grid(2);
    for (vec3& p : m.positions)
        p.z = 0.2f * p.x * p.x - 0.1f * p.y;
    m.creases = {1 << 2, 1 << 2, 1 << 0, 1 << 0};
    Mesh s = ops::subdivide(m, true, false);
    expectNear(s.positions[4], m.positions[4] * 0.75f + (m.positions[3] + m.positions[5]) * 0.125f);
}

TEST(Subdivide, FlatStepKeepsShapeAndPassesCreases)
{
    Mesh m = oneQuad();
    m.creases = {uint8_t(1 << 0 | 1 << 3)};
    Mesh s = ops::subdivide(m, false, false);
    for (int i = 0; i < 4; ++i)
        expectNear(s.positions[size_t(i)], m.positions[size_t(i)]);
    expectNear(s.positions[5], (m.positions[0] + m.positions[1]) * 0.5f);
    ASSERT_EQ(s.creases.size(), 4u);
    // Child k: bit 0 = parent's bit k, bit 3 = parent's bit k-1.
    EXPECT_EQ(s.creases[0], 1 | 8);
    EXPECT_EQ(s.creases[1], 8);
    EXPECT_EQ(s.creases[2], 0);
    EXPECT_EQ(s.creases[3], 1);
}

TEST(Subdivide, AttributesCarriedOrReset)
{
    Mesh m = testmesh::grid(2);
    m.colors.assign(5, vec3(0.2f, 0.3f, 0.4f));  // incomplete
    m.mask.assign(9, 0.5f);
    m.mask.pop_back();                          // incomplete
    m.groups = {3, 4 | kHiddenBit};             // shorter than the face list
    m.uvs.assign(4, FaceUV{});
    m.light.assign(9, 0.5f);
    Mesh s = ops::subdivide(m, true, false);
    for (vec3 c : s.colors)
        EXPECT_EQ(c, vec3(1, 1, 1));
    for (float k : s.mask)
        EXPECT_EQ(k, 0.0f);
    const std::vector<int> words = {3, 3, 3, 3, 4 | kHiddenBit, 4 | kHiddenBit, 4 | kHiddenBit, 4 | kHiddenBit};
    EXPECT_EQ(std::vector<int>(s.groups.begin(), s.groups.begin() + 8), words);
    for (size_t f = 8; f < 16; ++f)
        EXPECT_EQ(s.groups[f], 0);
    EXPECT_TRUE(s.uvs.empty());
    EXPECT_TRUE(s.light.empty());
}

TEST(Subdivide, DegenerateInputs)
{
    // No faces: the same points.
    Mesh pts;
    pts.addVertex({1, 2, 3});
    pts.addVertex({4, 5, 6});
    Mesh s = ops::subdivide(pts, true, false);
    ASSERT_EQ(s.positions.size(), 2u);
    EXPECT_TRUE(s.faces.empty());
    EXPECT_EQ(s.positions[1], vec3(4, 5, 6));

    // A point outside every face keeps its position.
    Mesh m = oneQuad();
    m.addVertex({9, 9, 9});
    Mesh q = ops::subdivide(m, true, false);
    EXPECT_EQ(q.positions[4], vec3(9, 9, 9));
    EXPECT_EQ(q.positions.size(), 10u);

    // A face that repeats a point does not crash and yields valid indices.
    Mesh d = oneQuad();
    d.addFace(0, 1, 1, 2, 0);
    Mesh r = ops::subdivide(d, true, true);
    for (const Face& f : r.faces)
        for (int c : f)
            EXPECT_TRUE(c >= 0 && size_t(c) < r.positions.size());
}

TEST(Subdivide, PositionsOnlyMatchesTheMesh)
{
    Mesh m = testmesh::grid(3);
    for (vec3& p : m.positions)
        p.z = 0.1f * p.x * p.y;
    m.creases.assign(9, 0);
    m.creases[4] = 3;
    std::vector<vec3> p = ops::subdividePositions(m);
    Mesh s = ops::subdivide(m, true, false);
    EXPECT_EQ(p, s.positions);
}

TEST(Subdivide, SameResultWithOrWithoutTheInputsAdjacency)
{
    Mesh m = testmesh::grid(3);
    m.addFace(3, 2, 7, -1, 0);  // a triangle hanging off the border
    for (vec3& p : m.positions)
        p.z = 0.05f * p.x * p.x;
    m.topologyChanged();
    Mesh bare = m;
    bare.dropDerived();
    for (bool cage : {false, true})
    {
        Mesh a = ops::subdivide(m, true, cage), b = ops::subdivide(bare, true, cage);
        EXPECT_EQ(a.positions, b.positions);
        EXPECT_EQ(a.faces, b.faces);
    }
}

TEST(Subdivide, CageFoldsBetweenTwentyFiveAndFiftyFiveDegrees)
{
    // A strip of four quads bent by 40 degrees at each of its three inner
    // edges: an inner edge is sharp only when an edge across from it bends by
    // at most half as much (the outer ones face the strip's flat ends).
    Mesh m;
    vec3 p(0, 0, 0), dir(1, 0, 0);
    const float turn = 40.0f / 57.295776f;
    for (int i = 0; i <= 4; ++i)
    {
        m.addVertex(p);
        m.addVertex(p + vec3(0, 1, 0));
        float a = std::atan2(dir.z, dir.x) + turn;
        dir = vec3(std::cos(a), 0, std::sin(a));
        p += dir;
    }
    for (int i = 0; i < 4; ++i)
        m.addFace(2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1, 0);
    ops::SubTopo t;
    ops::buildEdges(m, t);
    ops::CageSharp cs = ops::cageSharp(m, t);
    auto sharpAt = [&](int i) {
        // Inner edge between points 2i and 2i+1, side 1 of face i - 1.
        return cs.edgeSharp[size_t(t.cornerEdge[size_t(t.faceStart[size_t(i - 1)] + 1)])];
    };
    EXPECT_EQ(sharpAt(1), 1.0f);
    EXPECT_EQ(sharpAt(2), 0.0f);
    EXPECT_EQ(sharpAt(3), 1.0f);
}

TEST(Subdivide, CageKeepsFlatGridInPlace)
{
    // A flat grid: border edges are hard, its four outer corners are corners.
    Mesh m = testmesh::grid(3);
    ops::SubTopo t;
    ops::buildEdges(m, t);
    ops::CageSharp cs = ops::cageSharp(m, t);
    for (float e : cs.edgeSharp)
        EXPECT_EQ(e, 0.0f);
    std::vector<int> corners;
    for (size_t i = 0; i < cs.corner.size(); ++i)
        if (cs.corner[i])
            corners.push_back(int(i));
    EXPECT_EQ(corners, (std::vector<int>{0, 3, 12, 15}));
    Mesh c = ops::subdivide(m, true, true);
    for (size_t i = 0; i < m.positions.size(); ++i)
        expectNear(c.positions[i], m.positions[i]);
    // The face point moves by the mean lift: on a flat grid everything stays flat.
    for (const vec3& p : c.positions)
        EXPECT_NEAR(p.z, 0.0f, 1e-6f);
}

}  // namespace

TEST(Subdivide, NewLevelAdjacencyEqualsAFullBuild)
{
    // Open and closed meshes, triangles among quads, creases, a point used by
    // no face; then meshes the edge table cannot describe (a face naming a
    // point twice, an edge of three faces), which take the general build.
    Mesh open = testmesh::grid(5);
    const int below = open.addVertex({0.5f, -1, 0});
    open.addFace(1, 0, below, -1, 0);  // a triangle hanging off the border
    open.addVertex({9, 9, 9});
    open.creases.assign(open.faces.size(), 0);
    open.creases[7] = 5;
    Mesh closed = testmesh::cube();
    closed.creases.assign(6, 0);
    closed.creases[2] = 15;
    Mesh sphere = testmesh::bumpySphere(6);
    Mesh mixed = testmesh::cube();
    mixed.faces[1] = {4, 5, 7, -1};
    mixed.addFace(4, 7, 6, -1, 0);
    Mesh repeats = testmesh::grid(2);
    repeats.addFace(0, 1, 1, 4, 0);
    Mesh fin = testmesh::grid(2);
    const int up = fin.addVertex({0.5f, 0, 1}), down = fin.addVertex({0.5f, -1, 0});
    fin.addFace(1, 0, up, -1, 0);  // two more faces on the grid's border edge (0, 1)
    fin.addFace(1, 0, down, -1, 0);
    struct Case
    {
        const char* what;
        const Mesh* mesh;
        bool direct;
    };
    const Case cases[] = {{"open", &open, true},         {"closed", &closed, true}, {"sphere", &sphere, true},
                          {"mixed", &mixed, true},       {"repeats", &repeats, false},
                          {"three faces on an edge", &fin, false}};
    for (const Case& c : cases)
    {
        for (bool smooth : {true, false})
        {
            ops::SubTopo t;
            Mesh out = ops::subdivideUnsynced(*c.mesh, smooth, false, &t);
            out.ensureAttributes();
            Mesh want = out;
            want.buildAdjacency();
            EXPECT_EQ(ops::subdividedAdjacency(*c.mesh, t, out), c.direct) << c.what;
            if (!c.direct)
                continue;
            EXPECT_EQ(out.vertFaceStart, want.vertFaceStart) << c.what;
            EXPECT_EQ(out.vertFaces, want.vertFaces) << c.what;
            EXPECT_EQ(out.vertNbrStart, want.vertNbrStart) << c.what;
            EXPECT_EQ(out.vertNbrs, want.vertNbrs) << c.what;
            EXPECT_EQ(out.overflowSlot, want.overflowSlot) << c.what;
        }
        // The whole divide gives what a full rebuild gives, either way.
        Mesh d = ops::subdivide(*c.mesh, true, false);
        Mesh again = d;
        again.topologyChanged();
        EXPECT_EQ(d.vertFaces, again.vertFaces) << c.what;
        EXPECT_EQ(d.vertNbrs, again.vertNbrs) << c.what;
        EXPECT_EQ(d.normals, again.normals) << c.what;
    }
}
