#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/crease_split.h"
#include "tests/test_meshes.h"

namespace {

// Every invariant of a successful build.
void expectConsistent(const Mesh& m, const CreaseSplit& s)
{
    const size_t S = s.splitVerts.size();
    ASSERT_EQ(s.extraStart.size(), S + 1);
    ASSERT_EQ(s.cornerStart.size(), S + 1);
    EXPECT_EQ(size_t(s.extraStart[S]), s.extraVert.size());
    EXPECT_EQ(s.extraVert.size(), s.extraNormal.size());
    EXPECT_EQ(size_t(s.cornerStart[S]), s.corners.size());
    EXPECT_TRUE(std::is_sorted(s.splitVerts.begin(), s.splitVerts.end()));
    std::set<std::pair<int, int>> seen;
    for (size_t k = 0; k < S; ++k)
    {
        EXPECT_GE(s.extraStart[k + 1] - s.extraStart[k], 2);
        for (int c = s.cornerStart[k]; c < s.cornerStart[k + 1]; ++c)
        {
            const CreaseSplit::Corner& r = s.corners[size_t(c)];
            EXPECT_GE(r.extra, s.extraStart[k]);
            EXPECT_LT(r.extra, s.extraStart[k + 1]);
            EXPECT_EQ(m.faces[size_t(r.face)][size_t(r.corner)], s.splitVerts[k]);
            EXPECT_TRUE(seen.insert({r.face, r.corner}).second);
        }
    }
    EXPECT_TRUE(std::is_sorted(s.sorted.begin(), s.sorted.end(), cornerLess));
    EXPECT_EQ(s.sorted.size(), s.corners.size());
}

bool isEmpty(const CreaseSplit& s)
{
    return s.splitVerts.empty() && s.extraStart.empty() && s.cornerStart.empty() && s.corners.empty() &&
           s.sorted.empty() && s.extraVert.empty() && s.extraNormal.empty() && s.extraLight.empty() &&
           s.creaseVerts.empty();
}

// Index of point (i, j) of testmesh::grid(n).
int gp(int n, int i, int j) { return j * (n + 1) + i; }

}  // namespace

TEST(CreaseSplit, FullyCreasedCubeSplitsEveryCornerWithFaceNormals)
{
    for (bool adjacency : {true, false})
    {
        Mesh m = testmesh::cube();
        m.creases.assign(m.faces.size(), 0xF);
        if (adjacency)
            m.buildAdjacency();
        else
            m.dropDerived();
        CreaseSplit s;
        s.build(m, 2000000);
        expectConsistent(m, s);
        EXPECT_EQ(s.splitVerts.size(), 8u);
        EXPECT_EQ(s.extraVert.size(), 24u);
        EXPECT_EQ(s.corners.size(), 24u);  // every face corner redirected
        EXPECT_EQ(s.creaseVerts.size(), 8u);
        for (const CreaseSplit::Corner& r : s.corners)
        {
            vec3 n = s.extraNormal[size_t(r.extra)];
            vec3 fn = m.faceNormal(r.face);
            EXPECT_NEAR(n.x, fn.x, 1e-5f);
            EXPECT_NEAR(n.y, fn.y, 1e-5f);
            EXPECT_NEAR(n.z, fn.z, 1e-5f);
        }
        EXPECT_TRUE(s.extraLight.empty());  // the cube has no light
    }
}

TEST(CreaseSplit, CreaseLineEndingInsideKeepsItsEndJoined)
{
    // A 4 x 4 grid; sides (0,2)-(1,2) and (1,2)-(2,2) flagged on the faces
    // below them only: the flag creases the side for both faces.
    const int n = 4;
    Mesh m = testmesh::grid(n);
    m.creases.assign(m.faces.size(), 0);
    m.creases[size_t(1 * n + 0)] = 1u << 2;  // face (0,1): side 2 runs (1,2) -> (0,2)
    m.creases[size_t(1 * n + 1)] = 1u << 2;  // face (1,1): side 2 runs (2,2) -> (1,2)
    m.buildAdjacency();
    m.light.assign(m.positions.size(), 0.0f);
    for (size_t i = 0; i < m.light.size(); ++i)
        m.light[i] = float(i);
    CreaseSplit s;
    s.build(m, 2000000);
    expectConsistent(m, s);
    EXPECT_EQ(s.creaseVerts, (std::vector<int32_t>{gp(n, 0, 2), gp(n, 1, 2), gp(n, 2, 2)}));
    // The border point and the inner point split in two; the end does not.
    EXPECT_EQ(s.splitVerts, (std::vector<int32_t>{gp(n, 0, 2), gp(n, 1, 2)}));
    EXPECT_EQ(s.extraStart, (std::vector<int32_t>{0, 2, 4}));
    for (vec3 nrm : s.extraNormal)
        EXPECT_NEAR(nrm.z, 1.0f, 1e-6f);  // flat: every wedge keeps the plane's normal

    // Light of the lower wedge of (1,2): the mean over its two faces of their
    // points off the crease, (0,1), (1,1) and (1,1), (2,1).
    ASSERT_EQ(s.extraLight.size(), 4u);
    int lower = -1;
    for (int c = s.cornerStart[1]; c < s.cornerStart[2]; ++c)
        if (s.corners[size_t(c)].face == 1 * n + 1)
            lower = s.corners[size_t(c)].extra;
    ASSERT_GE(lower, 0);
    float expect = (m.light[size_t(gp(n, 0, 1))] + 2 * m.light[size_t(gp(n, 1, 1))] + m.light[size_t(gp(n, 2, 1))]) / 4;
    EXPECT_FLOAT_EQ(s.extraLight[size_t(lower)], expect);
}

TEST(CreaseSplit, RefusalsLeaveEverythingEmpty)
{
    struct Case
    {
        const char* what;
        Mesh mesh;
        uint64_t limit;
    };
    std::vector<Case> cases;
    {
        // Only the open border of a 2 x 2 grid is flagged.
        Mesh m = testmesh::grid(2);
        m.creases = {1u | 8u, 1u | 2u, 4u | 8u, 2u | 4u};
        cases.push_back({"open border only", m, 2000000});
    }
    {
        Mesh m;
        for (int i = 0; i < 4; ++i)
            m.addVertex(vec3(float(i & 1), float(i >> 1), 0));
        m.addFace(0, 1, 3, -1, 0);
        m.addFace(0, 3, 2, -1, 0);
        m.creases = {8, 8};  // bit 3 means nothing on a triangle
        cases.push_back({"bit 3 on triangles", m, 2000000});
    }
    {
        Mesh m = testmesh::cube();
        m.creases.assign(5, 0xF);
        cases.push_back({"crease list of the wrong length", m, 2000000});
    }
    {
        Mesh m = testmesh::cube();
        m.creases.assign(6, 0xF);
        cases.push_back({"more creased sides than the limit", m, 23});
    }
    {
        Mesh m = testmesh::cube();
        m.creases.assign(6, 0);
        cases.push_back({"no creased side", m, 2000000});
    }
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.mesh.buildAdjacency();
        CreaseSplit s;
        s.build(c.mesh, c.limit);
        EXPECT_TRUE(isEmpty(s));
    }
    // A limit that the creased sides pass but the extra vertices exceed.
    Mesh m = testmesh::cube();
    m.creases.assign(6, 0);
    m.creases[0] = 0xF;
    m.creases[1] = 0xF;
    m.creases[2] = 0xF;  // 12 flagged sides; the three faces meet at corner 0 only
    m.buildAdjacency();
    CreaseSplit probe;
    probe.build(m, 2000000);
    ASSERT_FALSE(probe.extraVert.empty());
    ASSERT_GT(probe.extraVert.size(), 12u);
    CreaseSplit s;
    s.build(m, probe.extraVert.size() - 1);
    EXPECT_TRUE(isEmpty(s));
    s.build(m, probe.extraVert.size());
    EXPECT_FALSE(isEmpty(s));
}

TEST(CreaseSplit, MovedPointsUpdateOnlyListedNormals)
{
    Mesh m = testmesh::cube();
    m.creases.assign(6, 0xF);
    m.buildAdjacency();
    CreaseSplit s;
    s.build(m, 2000000);
    std::vector<vec3> before = s.extraNormal;
    // Tilt point 7's face corners by moving it; recompute only split point 0.
    m.positions[7] = m.positions[7] + vec3(0.3f, 0.3f, 0.3f);
    std::vector<int> which = {0};
    s.normals(m, &which);
    for (int k = 1; k < 8; ++k)
        for (int e = s.extraStart[size_t(k)]; e < s.extraStart[size_t(k) + 1]; ++e)
            EXPECT_EQ(s.extraNormal[size_t(e)], before[size_t(e)]);
    s.normals(m, nullptr);
    bool changed = false;
    for (int e = s.extraStart[7]; e < s.extraStart[8]; ++e)
        changed = changed || s.extraNormal[size_t(e)] != before[size_t(e)];
    EXPECT_TRUE(changed);
    for (const vec3& nrm : s.extraNormal)
        EXPECT_NEAR(length(nrm), 1.0f, 1e-5f);
}

TEST(CreaseSplit, LightOfWedgesOnCreasePointsOnly)
{
    // Every point of the cube lies on a crease: the direct pass finds
    // nothing and every extra vertex takes its own point's light.
    Mesh m = testmesh::cube();
    m.creases.assign(6, 0xF);
    m.light = {0, 1, 2, 3, 4, 5, 6, 7};
    m.buildAdjacency();
    CreaseSplit s;
    s.build(m, 2000000);
    ASSERT_EQ(s.extraLight.size(), 24u);
    for (size_t e = 0; e < 24; ++e)
        EXPECT_EQ(s.extraLight[e], m.light[size_t(s.extraVert[e])]);
}
