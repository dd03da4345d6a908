/*
 * Checks the mesh queries (closest point, points in a sphere, faces near a point, ray casts)
 * against plain loops over the faces or points. Bumpy supplies the mesh and a seeded stream of
 * random points for these comparisons, and faceTris gives the loops their triangles. Small grids
 * and hand-placed triangles then cover what random input rarely meets: ties, unusable rays, a
 * wrapped stamp and meshes without a usable tree. A mesh whose tree was never built gives empty
 * answers, which is why the grids call topologyChanged before they are queried.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "tests/test_meshes.h"

namespace {

// Triangles of face f in query order.
int faceTris(const Mesh& m, int f, vec3 (&t)[2][3])
{
    const Face& fc = m.faces[size_t(f)];
    const vec3* p = m.positions.data();
    t[0][0] = p[fc[0]];
    t[0][1] = p[fc[1]];
    t[0][2] = p[fc[2]];
    if (fc[3] < 0)
        return 1;
    // A quad is split along its A-C diagonal. If its corners are not in one plane, the B-D
    // diagonal would give another surface, and the loops would disagree with the queries.
    t[1][0] = p[fc[0]];
    t[1][1] = p[fc[2]];
    t[1][2] = p[fc[3]];
    return 2;
}

// Returns the squared distance to the nearest face that passes the filter, or the largest float if
// none does. The default minDot of -2 turns the filter off, since the dot product of two unit
// vectors is never below -1.
float bruteClosest(const Mesh& m, vec3 p, float minDot = -2, vec3 dir = vec3())
{
    float best = std::numeric_limits<float>::max();
    for (size_t f = 0; f < m.faceCount(); ++f)
    {
        if (minDot > -2 && minDot > dot(m.faceNormal(int(f)), dir))
            continue;
        vec3 t[2][3];
        for (int k = 0, n = faceTris(m, int(f), t); k < n; ++k)
            best = std::min(best, length2(closestOnTriangle(p, t[k][0], t[k][1], t[k][2]) - p));
    }
    return best;
}

// Returns the smallest ray parameter over the visible faces, or 1e30, which is also what a missed
// raycast reports in t.
float bruteRay(const Mesh& m, const Ray& r)
{
    float best = 1e30f;
    for (size_t f = 0; f < m.faceCount(); ++f)
    {
        if (m.isHidden(int(f)))
            continue;
        vec3 t[2][3];
        for (int k = 0, n = faceTris(m, int(f), t); k < n; ++k)
        {
            float s;
            // The order of the two conditions matters: s may be unset when rayTriangle returns
            // false.
            if (rayTriangle(r, t[k][0], t[k][1], t[k][2], s) && s < best)
                best = s;
        }
    }
    return best;
}

// Each test makes its own instance, so the seed gives it the same queries whichever tests ran
// before.
struct Bumpy
{
    Mesh mesh = testmesh::bumpySphere(14);  // 1176 quads
    std::mt19937 rng{5};
    vec3 point(float spread)
    {
        std::uniform_real_distribution<float> u(-spread, spread);
        return vec3(u(rng), u(rng), u(rng));
    }
};

const int kQueries = 3000;

}  // namespace

TEST(Query, ClosestPointMatchesBruteForce)
{
    Bumpy b;
    for (int i = 0; i < kQueries; ++i)
    {
        vec3 p = b.point(1.6f);
        vec3 n(7, 7, 7);
        // No valid answer has this face or the normal (7, 7, 7), so an output left unwritten is
        // noticed.
        int face = -2;
        vec3 q = b.mesh.closestPoint(p, &n, &face);
        ASSERT_GE(face, 0);
        float want = bruteClosest(b.mesh, p);
        // Distances are compared, not points, because several points of the mesh may be equally
        // near.
        ASSERT_NEAR(length2(q - p), want, 1e-6f) << i;
        EXPECT_EQ(n, b.mesh.faceNormal(face));
    }
}

TEST(Query, ClosestPointFacingMatchesBruteForce)
{
    Bumpy b;
    for (int i = 0; i < kQueries; ++i)
    {
        vec3 p = b.point(1.6f);
        vec3 dir = normalize(b.point(1));
        // Every third query asks for normals within 60 degrees of dir, the others for the half
        // space around it.
        float minDot = i % 3 == 0 ? 0.5f : 0.0f;
        vec3 n;
        vec3 q = b.mesh.closestPointFacing(p, dir, minDot, &n);
        float want = bruteClosest(b.mesh, p, minDot, dir);
        ASSERT_NEAR(length2(q - p), want, 1e-6f) << i;
        EXPECT_GE(dot(n, dir), minDot);
    }
    // A minimum no normal reaches gives the plain closest point, normal included.
    vec3 p(0.3f, 1.4f, 0.2f), n1, n2;
    // Unit normals reach a dot product of 1 at most, so a minimum of 2 rules out every face.
    EXPECT_EQ(b.mesh.closestPointFacing(p, vec3(0, 1, 0), 2.0f, &n1), b.mesh.closestPoint(p, &n2));
    EXPECT_EQ(n1, n2);
}

TEST(Query, VerticesInSphereMatchesBruteForce)
{
    Bumpy b;
    // Reused by all queries, so a call that failed to clear old results would be caught.
    std::vector<int> got;
    for (int i = 0; i < kQueries; ++i)
    {
        vec3 c = b.point(1.2f);
        float r = 0.05f + 0.4f * float(i % 7) / 7.0f;
        b.mesh.verticesInSphere(c, r, got);
        std::vector<int> want;
        for (size_t v = 0; v < b.mesh.vertexCount(); ++v)
            if (length2(b.mesh.positions[v] - c) <= r * r)
                want.push_back(int(v));
        // The query may return points in any order, while the loop below builds its list in
        // ascending order.
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << i;
    }
}

TEST(Query, FacesNearMatchesBruteForce)
{
    Bumpy b;
    std::vector<int> got;
    for (int i = 0; i < kQueries; ++i)
    {
        vec3 c = b.point(1.2f);
        // The radius runs through 0, 0.075, 0.15, 0.225 and 0.3. At 0 only boxes that contain the
        // centre count.
        float r = 0.3f * float(i % 5) / 4.0f;
        b.mesh.facesNear(c, r, got);
        std::vector<int> want;
        for (size_t f = 0; f < b.mesh.faceCount(); ++f)
        {
            vec3 lo, hi;
            b.mesh.faceBounds(int(f), lo, hi);
            // Clamping the centre to the box gives the box's nearest point, which is the centre
            // itself when it lies inside. The query is thus judged by face boxes, not by the faces
            // in them.
            vec3 q = vmin(hi, vmax(lo, c));
            if (length2(q - c) <= r * r)
                want.push_back(int(f));
        }
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << i;
    }
}

TEST(Query, RaycastMatchesBruteForce)
{
    Bumpy b;
    for (size_t f = 0; f < b.mesh.faceCount(); f += 5)
        b.mesh.groups[f] |= kHiddenBit;
    for (int i = 0; i < kQueries; ++i)
    {
        Ray r{b.point(2.5f), normalize(b.point(1))};
        MeshHit h = b.mesh.raycast(r);
        float want = bruteRay(b.mesh, r);
        ASSERT_EQ(h.hit, want < 1e30f) << i;
        if (!h.hit)
            continue;
        // Exact equality is intended: going through the tree may skip triangles but must not
        // change the parameter found.
        ASSERT_EQ(h.t, want) << i;
        EXPECT_FALSE(b.mesh.isHidden(h.face));
        vec3 pt = r.dir * h.t + r.origin;
        EXPECT_EQ(h.point, pt);
        EXPECT_NEAR(length(h.normal), 1.0f, 1e-5f);
    }
}

TEST(Query, RaycastCases)
{
    Mesh g = testmesh::grid(4);  // z = 0, normals +z
    g.topologyChanged();
    struct Case
    {
        const char* label;
        Ray ray;
        bool hit;
        float t;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The parameter counts in lengths of the given direction: from z = 3 with direction (0, 0, -2)
    // the plane is met at 1.5. The slanted ray goes from (0.5, 0.5, 2) to (1.5, 1.5, 0) at t = 1.
    // A hit at t = 0 does not count, nor does a ray running in the plane, and directions or
    // origins that are not finite miss.
    const Case cases[] = {
        {"front, axis parallel", {{1.5f, 2.5f, 3}, {0, 0, -1}}, true, 3},
        {"back face", {{1.5f, 2.5f, -2}, {0, 0, 1}}, true, 2},
        {"unnormalised direction", {{1.5f, 2.5f, 3}, {0, 0, -2}}, true, 1.5f},
        {"slanted", {{0.5f, 0.5f, 2}, {1, 1, -2}}, true, 1},
        {"away from the mesh", {{1.5f, 2.5f, 3}, {0, 0, 1}}, false, 1e30f},
        {"origin on the surface", {{1.5f, 2.5f, 0}, {0, 0, -1}}, false, 1e30f},
        {"grazing", {{-1, 1.5f, 0}, {1, 0, 0}}, false, 1e30f},
        {"zero direction", {{1.5f, 2.5f, 3}, {0, 0, 0}}, false, 1e30f},
        {"nan direction", {{1.5f, 2.5f, 3}, {nan, 0, -1}}, false, 1e30f},
        {"infinite direction", {{1.5f, 2.5f, 3}, {0, 0, -inf}}, false, 1e30f},
        {"nan origin", {{nan, 2.5f, 3}, {0, 0, -1}}, false, 1e30f},
        {"infinite origin", {{1.5f, 2.5f, inf}, {0, 0, -1}}, false, 1e30f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        MeshHit h = g.raycast(c.ray);
        EXPECT_EQ(h.hit, c.hit);
        EXPECT_FLOAT_EQ(h.t, c.t);
        if (!c.hit)
        {
            EXPECT_EQ(h.face, -1);
            EXPECT_EQ(h.point, vec3());
            EXPECT_EQ(h.normal, vec3());
        }
        else
        {
            // The normal is not turned towards the ray: the case from behind expects +z as well.
            EXPECT_EQ(h.normal, vec3(0, 0, 1));
        }
    }
}

TEST(Query, RaycastHiddenFacesAndStaleArrays)
{
    Mesh g = testmesh::grid(4);
    g.topologyChanged();
    Ray down{{1.5f, 2.5f, 3}, {0, 0, -1}};
    int f = g.raycast(down).face;
    ASSERT_GE(f, 0);
    g.groups[size_t(f)] |= kHiddenBit;
    // The grid is a single sheet, so there is nothing behind the hidden face to hit.
    EXPECT_FALSE(g.raycast(down).hit);
    // A polygroup array of the wrong length turns the hidden test off.
    g.groups.pop_back();
    EXPECT_EQ(g.raycast(down).face, f);
    g.groups.clear();
    EXPECT_EQ(g.raycast(down).face, f);
    // Without one normal per point the hit reports the face normal.
    for (vec3& n : g.normals)
        n = vec3(1, 0, 0);
    // The point normals now differ from the true face normal, +z, so the result shows which of the
    // two was used.
    EXPECT_EQ(g.raycast(down).normal, vec3(1, 0, 0));
    g.normals.pop_back();
    EXPECT_EQ(g.raycast(down).normal, vec3(0, 0, 1));
}

TEST(Query, RaycastTieGoesToTheRightFirstWalk)
{
    // Face 0 sits off the ray but nearer its origin, faces 1..7 are one
    // triangle repeated, face 8 lies beyond. Leaves: {0, 1, 2, 3} and
    // {4 .. 8}; the ray enters the left leaf's box first, yet the walk's
    // order (right subtree first) decides equal hits: face 4.
    Mesh m;
    // Gives every triangle its own three points, so repeated triangles stay separate faces.
    auto tri = [&m](vec3 a, vec3 b, vec3 c) {
        int i = m.addVertex(a);
        m.addVertex(b);
        m.addVertex(c);
        m.addFace(i, i + 1, i + 2, -1, 0);
    };
    tri({-3, -3, -1}, {-2.5f, -3, -1}, {-3, -2.5f, -1});
    for (int i = 0; i < 7; ++i)
        tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    tri({5, 5, 3}, {5.5f, 5, 3}, {5, 5.5f, 3});
    m.topologyChanged();
    ASSERT_EQ(m.bvhNodes.size(), 3u);
    ASSERT_EQ(m.bvhNodes[1].count, 4);
    MeshHit h = m.raycast({{0.2f, 0.2f, -5}, {0, 0, 1}});
    // Faces 1 to 7 are all met at t = 5, from z = -5 to z = 0. Face 4 is the first of them in the
    // right leaf; a walk that took the nearer box first would report face 1.
    EXPECT_EQ(h.face, 4);
    EXPECT_EQ(h.t, 5.0f);
}

TEST(Query, SphereAndNearEdgeCases)
{
    Mesh g = testmesh::grid(4);
    g.topologyChanged();
    std::vector<int> out{99};
    g.verticesInSphere(vec3(2, 2, 0), 0, out);
    // Rows hold five points, so (2, 2) has index 2 * 5 + 2 = 12. Its neighbours at distance 1 are
    // 7, 11, 13 and 17.
    EXPECT_EQ(out, std::vector<int>{12});
    g.verticesInSphere(vec3(2, 2, 0), 1, out);  // points exactly on the sphere count
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<int>{7, 11, 12, 13, 17}));
    g.facesNear(vec3(2, 2, 0), 0, out);  // boxes touching the centre, borders included
    std::sort(out.begin(), out.end());
    // With four faces to a row, the point (2, 2) is a corner of faces 5 and 6 below it and 9 and
    // 10 above.
    EXPECT_EQ(out, (std::vector<int>{5, 6, 9, 10}));

    // Stamp wrap: the call after the largest stamp clears and uses 1.
    g.stamp = 2147483646;
    g.verticesInSphere(vec3(2, 2, 0), 1, out);
    EXPECT_EQ(g.stamp, 1);
    EXPECT_EQ(out.size(), 5u);
    // A second call after the wrap must count on from 1 and still find all five points; marks
    // surviving from earlier calls could hide some.
    g.verticesInSphere(vec3(2, 2, 0), 1, out);
    EXPECT_EQ(g.stamp, 2);
    EXPECT_EQ(out.size(), 5u);
}

TEST(Query, EmptyAnswersWithoutBvhOrFaces)
{
    Mesh never = testmesh::grid(3);  // faces, never built
    Mesh noFaces;
    noFaces.addVertex(vec3(1, 2, 3));
    noFaces.topologyChanged();
    Mesh facesDropped = testmesh::grid(3);
    facesDropped.topologyChanged();
    facesDropped.faces.clear();  // a tree left stale by a caller must not be followed out of range
    for (const Mesh* m : {&never, &noFaces, &facesDropped})
    {
        MeshHit h = m->raycast({{1, 1, 5}, {0, 0, -1}});
        EXPECT_FALSE(h.hit);
        EXPECT_EQ(h.t, 1e30f);
        EXPECT_EQ(h.face, -1);
        vec3 p(0.5f, 0.5f, 2), n(9, 9, 9);
        int face = 42;
        EXPECT_EQ(m->closestPoint(p, &n, &face), p);
        // Without an answer the query point comes back and the normal is left as it was, whereas
        // the list queries below do empty their output.
        EXPECT_EQ(n, vec3(9, 9, 9));
        EXPECT_EQ(m->closestPointFacing(p, vec3(0, 0, 1), 0, &n), p);
        EXPECT_EQ(n, vec3(9, 9, 9));
        std::vector<int> out{1, 2};
        m->verticesInSphere(p, 10, out);
        // In noFaces the point (1, 2, 3) lies well within the radius, yet it is not reported
        // because no face uses it.
        EXPECT_TRUE(out.empty());
        out = {1};
        m->facesNear(p, 10, out);
        EXPECT_TRUE(out.empty());
    }
}

TEST(Query, TriangleHelpers)
{
    const vec3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    struct Case
    {
        vec3 p, want;
    };
    // One case for each region around the triangle: the three corners, the three edges and the
    // inside. The point (2, 2, 0) lies beyond the slanted edge and lands on its middle, (1, 1, 0).
    const Case cases[] = {
        {{-1, -1, 3}, a},          {{3, -1, 0}, b},           {{-1, 3, 0}, c},
        {{1, -2, 0}, {1, 0, 0}},   {{-2, 1, 0}, {0, 1, 0}},   {{2, 2, 0}, {1, 1, 0}},
        {{0.5f, 0.5f, -4}, {0.5f, 0.5f, 0}},
    };
    for (const Case& k : cases)
    {
        vec3 q = closestOnTriangle(k.p, a, b, c);
        EXPECT_NEAR(length(q - k.want), 0.0f, 1e-6f);
    }
    float t = -5;
    EXPECT_FALSE(rayTriangle({{0.5f, 0.5f, 1}, {1, 0, 0}}, a, b, c, t));
    EXPECT_EQ(t, -5.0f);  // grazing: t not written
    EXPECT_TRUE(rayTriangle({{0.5f, 0.5f, 1}, {0, 0, -1}}, a, b, c, t));
    EXPECT_FLOAT_EQ(t, 1.0f);
}
