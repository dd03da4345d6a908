#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <omp.h>

#include "core/prim.h"
#include "ops/ops.h"
#include "tests/ops/mesh_checks.h"
#include "tests/test_meshes.h"

namespace {

Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

using meshcheck::closedAndWound;

// --- mirror ---

TEST(Mirror, SphereWeldsAlongThePlane)
{
    Mesh s = prim::sphere(1, 8);
    for (size_t v = 0; v < s.positions.size(); ++v)
    {
        s.colors[v] = vec3(s.positions[v].x > 0 ? 1.0f : 0.0f, 0.5f, 0);
        s.mask[v] = s.positions[v].x > 0.5f ? 1.0f : 0.0f;
    }
    for (int& w : s.groups)
        w = 3 | kHiddenBit;
    std::set<int> kept;
    for (const Face& f : s.faces)
        if (s.positions[size_t(f[0])].x >= 0 && s.positions[size_t(f[1])].x >= 0 && s.positions[size_t(f[2])].x >= 0 &&
            s.positions[size_t(f[3])].x >= 0)
            for (int k = 0; k < 4; ++k)
                kept.insert(f[size_t(k)]);
    size_t onPlane = 0;
    for (int v : kept)
        onPlane += s.positions[size_t(v)].x == 0 ? 1 : 0;
    Mesh m = s;
    ops::mirror(m, 0);
    EXPECT_EQ(m.positions.size(), 2 * kept.size() - onPlane);
    EXPECT_TRUE(m.boundaryLoops().empty());
    EXPECT_TRUE(closedAndWound(m));
    EXPECT_NEAR(ops::signedVolume(m), ops::signedVolume(s), 1e-4f);
    for (int w : m.groups)
        EXPECT_EQ(w, 0);
    for (size_t v = 0; v < m.positions.size(); ++v)
    {
        // Each point has its mirror image with the same paint.
        const vec3 p = m.positions[v];
        EXPECT_GE(p.x, -1.0f);
        const auto twin = std::find(m.positions.begin(), m.positions.end(), vec3(-p.x, p.y, p.z));
        ASSERT_NE(twin, m.positions.end());
        EXPECT_EQ(m.colors[size_t(twin - m.positions.begin())], m.colors[v]);
        EXPECT_EQ(m.mask[size_t(twin - m.positions.begin())], m.mask[v]);
    }
    EXPECT_EQ(m.name, s.name);
}

TEST(Mirror, TolerancesSnapKeepAndDrop)
{
    Mesh m;
    m.addVertex({0.000005f, 0, 0});   // 0: snapped to the plane
    m.addVertex({1, 0, 0});           // 1
    m.addVertex({1, 1, 0});           // 2
    m.addVertex({-0.000005f, 1, 0});  // 3: snapped to the plane
    m.addVertex({0.00002f, 2, 0});    // 4: kept off the plane
    m.addVertex({1, 2, 0});           // 5
    m.addVertex({-0.00002f, 3, 0});   // 6: below the tolerance, its face goes
    m.addVertex({1, 3, 0});           // 7
    m.addFace(0, 1, 2, 3, 0);
    m.addFace(3, 2, 5, 4, 0);
    m.addFace(4, 5, 7, 6, 0);
    m = built(m);
    ops::mirror(m, 0);
    ASSERT_EQ(m.faces.size(), 4u);
    int zeros = 0, near = 0;
    for (const vec3& p : m.positions)
    {
        zeros += p.x == 0 ? 1 : 0;
        near += std::fabs(p.x) == 0.00002f ? 1 : 0;
        EXPECT_NE(p.y, 3.0f);
    }
    EXPECT_EQ(zeros, 2);
    EXPECT_EQ(near, 2);
    EXPECT_EQ(m.positions.size(), 10u);
    // The image winds the other way: its normal is the first face's mirrored.
    EXPECT_NEAR(m.faceNormal(0).z, m.faceNormal(1).z, 1e-6f);
    EXPECT_LT(ops::signedVolume(m), 1e-6f);
}

TEST(Mirror, LeavesAMeshWhollyBelowThePlaneAlone)
{
    Mesh m = prim::sphere(0.5f, 4);
    for (vec3& p : m.positions)
        p.y -= 2;
    m = built(m);
    const Mesh before = m;
    ops::mirror(m, 1);
    EXPECT_EQ(m.positions, before.positions);
    EXPECT_EQ(m.faces, before.faces);
    EXPECT_EQ(m.groups, before.groups);
    ops::mirror(m, 7);  // not an axis
    EXPECT_EQ(m.faces, before.faces);
}

// A face lying in the plane is its own image: it is kept once, not doubled
// into two coincident faces facing apart.
TEST(Mirror, KeepsAFaceInThePlaneOnce)
{
    Mesh box = built(testmesh::cube());
    ops::mirror(box, 0);
    EXPECT_EQ(box.faces.size(), 11u);
    std::set<std::vector<int>> seen;
    for (const Face& f : box.faces)
    {
        std::vector<int> c(f.begin(), f.begin() + Mesh::cornerCount(f));
        std::sort(c.begin(), c.end());
        EXPECT_TRUE(seen.insert(c).second);
    }
    EXPECT_LE(meshcheck::maxSideUse(box), 3);
}

// --- extract ---

TEST(Extract, SingleQuadMakesAClosedSlab)
{
    Mesh q = testmesh::grid(1);
    q.name = "Patch";
    q = built(q);
    q.mask.assign(4, 0.5f);  // exactly one half counts as masked
    q.colors.assign(4, vec3(1, 0, 0));
    q.groups[0] = 9;
    const Mesh s = ops::extractFromMask(q, 0.1f);
    EXPECT_EQ(s.name, "Patch_Extract");
    ASSERT_EQ(s.positions.size(), 8u);
    ASSERT_EQ(s.faces.size(), 6u);
    EXPECT_TRUE(closedAndWound(s));
    EXPECT_NEAR(ops::signedVolume(s), 0.1f, 1e-5f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(s.positions[size_t(k)].z, 0.1f, 1e-6f);
        EXPECT_EQ(s.positions[size_t(k + 4)].z, 0.0f);
    }
    for (size_t v = 0; v < 8; ++v)
    {
        EXPECT_EQ(s.colors[v], vec3(1, 1, 1));
        EXPECT_EQ(s.mask[v], 0.0f);
    }
    for (int w : s.groups)
        EXPECT_EQ(w, 0);

    // Inward: the shell still winds outward.
    const Mesh in = ops::extractFromMask(q, -0.1f);
    EXPECT_NEAR(ops::signedVolume(in), 0.1f, 1e-5f);
    EXPECT_TRUE(closedAndWound(in));
}

TEST(Extract, TakesOnlyFullyMaskedFaces)
{
    Mesh g = built(testmesh::grid(3));
    for (size_t v = 0; v < g.positions.size(); ++v)
        g.mask[v] = g.positions[v].x <= 1 ? 1.0f : 0.0f;  // the left column of three quads
    g.mask[12] = 0.49f;                                    // its top-left corner is not quite masked
    g.mask[14] = 1;                                        // a masked point whose faces are not all masked
    const Mesh s = ops::extractFromMask(g, 0.2f);
    // Two quads out, two in, six walls round the 1 x 2 strip.
    EXPECT_EQ(s.faces.size(), 2u + 2 + 6);
    EXPECT_EQ(s.positions.size(), 12u);
    EXPECT_TRUE(closedAndWound(s));

    // Two patches apart: one mesh of two shells.
    Mesh two = built(testmesh::grid(5));
    for (size_t v = 0; v < two.positions.size(); ++v)
        two.mask[v] = (two.positions[v].x <= 1 || two.positions[v].x >= 4) ? 1.0f : 0.0f;
    const Mesh both = ops::extractFromMask(two, 0.1f);
    EXPECT_TRUE(closedAndWound(both));
    // Per shell: five quads out, five in, twelve walls.
    EXPECT_EQ(both.faces.size(), 2u * (5 + 5 + 12));

    // The borders found from the source's adjacency and from the region's
    // own are the same, also where two patches touch at one corner.
    Mesh odd = built(testmesh::grid(5));
    for (size_t v = 0; v < odd.positions.size(); ++v)
    {
        const vec3 p = odd.positions[v];
        odd.mask[v] = (p.x <= 2 && p.y <= 2) || (p.x >= 2 && p.x <= 4 && p.y >= 2 && p.y <= 3) || p.y >= 5 ? 1.0f : 0.0f;
    }
    Mesh raw;
    raw.positions = odd.positions;
    raw.normals = odd.normals;
    raw.faces = odd.faces;
    raw.mask = odd.mask;
    ASSERT_TRUE(odd.adjacencyCurrent());
    ASSERT_FALSE(raw.adjacencyCurrent());
    const Mesh a = ops::extractFromMask(odd, 0.1f), b = ops::extractFromMask(raw, 0.1f);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_GT(a.faces.size(), 2u * 7);
}

// The origin of each shell point and face, the same from either border
// search: twins on their source point, outer copies along its normal, faces
// on the source face's points, walls on a taken face holding their side.
TEST(Extract, OriginNamesTheSourceOfEveryPointAndFace)
{
    Mesh odd = built(testmesh::grid(5));
    for (size_t v = 0; v < odd.positions.size(); ++v)
    {
        const vec3 p = odd.positions[v];
        odd.mask[v] = (p.x <= 2 && p.y <= 2) || (p.x <= 1 && p.y <= 4) ? 1.0f : 0.0f;  // an L of six quads
    }
    Mesh raw;
    raw.positions = odd.positions;
    raw.normals = odd.normals;
    raw.faces = odd.faces;
    raw.mask = odd.mask;
    ops::ExtractOrigin a, b;
    const Mesh s = ops::extractFromMask(odd, 0.25f, &a);
    EXPECT_EQ(ops::extractFromMask(raw, 0.25f, &b).faces, s.faces);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.faces, b.faces);
    ASSERT_EQ(a.points.size(), s.positions.size());
    ASSERT_EQ(a.faces.size(), s.faces.size());
    const size_t n = s.positions.size() / 2;
    for (size_t v = 0; v < s.positions.size(); ++v)
    {
        const int from = a.points[v];
        ASSERT_GE(from, 0);
        const vec3 want = odd.positions[size_t(from)] + (v < n ? odd.normals[size_t(from)] * 0.25f : vec3(0, 0, 0));
        EXPECT_LT(length(s.positions[v] - want), 1e-6f) << v;
    }
    int walls = 0;
    for (size_t f = 0; f < s.faces.size(); ++f)
    {
        const int from = a.faces[f];
        ASSERT_GE(from, 0) << f;
        const Face& src = odd.faces[size_t(from)];
        const Face& c = s.faces[f];
        std::set<int> sources;
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            sources.insert(a.points[size_t(c[size_t(k)])]);
        const std::set<int> named(src.begin(), src.begin() + Mesh::cornerCount(src));
        if (sources.size() == 2)
            ++walls;
        for (int p : sources)
            EXPECT_TRUE(named.count(p)) << f;
        EXPECT_TRUE(sources.size() == 2 || sources == named) << f;
    }
    EXPECT_EQ(size_t(walls), s.faces.size() - 2 * (4 + 2));

    // Nothing masked: both lists come back empty.
    odd.mask.assign(odd.positions.size(), 0.0f);
    EXPECT_TRUE(ops::extractFromMask(odd, 0.25f, &a).faces.empty());
    EXPECT_TRUE(a.points.empty() && a.faces.empty());
}

TEST(Extract, ClosedMeshGivesNestedShells)
{
    Mesh s = prim::sphere(1, 6);
    s.mask.assign(s.positions.size(), 1.0f);
    const Mesh shell = ops::extractFromMask(s, 0.1f);
    EXPECT_EQ(shell.faces.size(), 2 * s.faces.size());
    EXPECT_EQ(shell.positions.size(), 2 * s.positions.size());
    EXPECT_TRUE(closedAndWound(shell));
    EXPECT_GT(ops::signedVolume(shell), 0.0f);

    // Without its normals it makes its own.
    Mesh bare = s;
    bare.normals.clear();
    const Mesh again = ops::extractFromMask(bare, 0.1f);
    EXPECT_EQ(again.positions, shell.positions);
}

TEST(Extract, NoUsableMaskGivesAnEmptyNamedMesh)
{
    Mesh g = built(testmesh::grid(2));
    g.name = "Ball";
    g.mask.clear();
    Mesh e = ops::extractFromMask(g, 0.1f);
    EXPECT_TRUE(e.positions.empty());
    EXPECT_EQ(e.name, "Ball_Extract");
    g.mask.assign(9, 0.2f);
    e = ops::extractFromMask(g, 0.1f);
    EXPECT_TRUE(e.faces.empty());
    EXPECT_EQ(e.name, "Ball_Extract");
    EXPECT_TRUE(ops::extractFromMask(Mesh(), 0.1f).faces.empty());
}

// --- baked light ---

const vec3 kLight(-0.45f, 0.8f, 0.55f);

TEST(BakeLight, FlatSheetAloneIsLitEverywhere)
{
    Mesh g = built(testmesh::grid(6));
    ops::bakeLight(g, {}, vec3(0, 0, 1), 24);
    ASSERT_EQ(g.light.size(), g.positions.size());
    for (float l : g.light)
        EXPECT_NEAR(l, 1.0f, 1e-5f);
    // Fewer than one sample counts as one; no value is lost.
    for (int samples : {0, -5, 1})
    {
        ops::bakeLight(g, {&g, nullptr}, vec3(0, 0, 0), samples);
        for (float l : g.light)
            EXPECT_NEAR(l, 1.0f, 1e-5f);
    }
}

TEST(BakeLight, ConvexSphereAloneIsUnshadowed)
{
    Mesh s = prim::sphere(1, 12);
    ops::bakeLight(s, {&s}, kLight, 24);
    for (float l : s.light)
    {
        EXPECT_GE(l, 0.999f);
        EXPECT_LE(l, 1.35f);
    }
}

TEST(BakeLight, ShadowAndOcclusionDarken)
{
    Mesh floor = built(testmesh::grid(10));
    for (vec3& p : floor.positions)
        p = p - vec3(5, 5, 0);
    floor = built(floor);
    // A roof over the middle, between the floor and the light.
    Mesh roof = prim::plane(4, 4);
    for (vec3& p : roof.positions)
        p = vec3(p.x, p.z, 0.6f);
    ops::flip(roof);
    roof = built(roof);
    ops::bakeLight(floor, {&floor, &roof}, vec3(0, 0, 1), 24);
    const float centre = floor.light[size_t(5 * 11 + 5)];
    EXPECT_LT(centre, 0.3f * 1.35f);
    const float corner = floor.light[0];
    EXPECT_GT(corner, 0.9f);
    for (float l : floor.light)
    {
        EXPECT_GE(l, 0.0f);
        EXPECT_LE(l, 1.35f);
    }

    // A crease along the shadow's edge keeps the dark from bleeding out:
    // points beside the crease take nothing from the points on it.
    Mesh creased = floor;
    creased.creases.assign(creased.faces.size(), 0);
    for (size_t f = 0; f < creased.faces.size(); ++f)
        if (creased.faceCenter(int(f)).x > 2 && creased.faceCenter(int(f)).x < 3)
            creased.creases[f] = 1 << 3;  // side from corner 3 to corner 0: the column x = 2
    ops::bakeLight(creased, {&creased, &roof}, vec3(0, 0, 1), 24);
    const size_t beside = size_t(5 * 11 + 8);  // x = 3, right of the crease column at x = 2
    EXPECT_GT(creased.light[beside], floor.light[beside]);
}

// A bumpy ball over a bent sheet, under a roof: rays meet boxes and
// triangles edge-on, in shadow and in cavities. Side-by-side tests and any
// thread count give the very values of the plain one-at-a-time tests.
TEST(BakeLight, SideBySideAndThreadedBakesEqualThePlainOne)
{
    Mesh ball = prim::sphere(1, 24);
    for (vec3& p : ball.positions)
        p = p * (1 + 0.15f * std::sin(7 * p.x) * std::sin(5 * p.y + 1) * std::sin(6 * p.z + 2));
    ball = built(ball);
    Mesh floor = built(testmesh::grid(24));
    for (vec3& p : floor.positions)
        p = vec3(p.x / 8 - 1.5f, p.y / 8 - 1.5f, -1.2f + 0.3f * std::sin(p.x) * std::cos(p.y));
    floor = built(floor);
    Mesh roof = prim::plane(2, 2);
    for (vec3& p : roof.positions)
        p = vec3(p.x, p.z, 1.6f);
    roof = built(roof);
    auto bake = [&](int lanes, int threads) {
        const int lanesWas = ops::bakeLightLanes, threadsWas = omp_get_max_threads();
        ops::bakeLightLanes = lanes;
        omp_set_num_threads(threads);
        Mesh a = ball, b = floor;
        ops::bakeLight(a, {&ball, &floor, &roof}, kLight, 24);
        ops::bakeLight(b, {&floor, &ball}, vec3(0.2f, -0.1f, 1), 24);
        ops::bakeLightLanes = lanesWas;
        omp_set_num_threads(threadsWas);
        a.light.insert(a.light.end(), b.light.begin(), b.light.end());
        return a.light;
    };
    const std::vector<float> plain = bake(1, 1);
    ASSERT_EQ(plain.size(), ball.positions.size() + floor.positions.size());
    EXPECT_LT(*std::min_element(plain.begin(), plain.end()), 0.6f);
    for (const auto& [lanes, threads] : {std::pair{4, 1}, std::pair{4, 8}, std::pair{1, 8}})
    {
        SCOPED_TRACE(testing::Message() << lanes << " lanes, " << threads << " threads");
        const std::vector<float> l = bake(lanes, threads);
        ASSERT_EQ(l.size(), plain.size());
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_EQ(l[i], plain[i]) << "point " << i;
    }
}

TEST(BakeLight, EmptyMeshHasNoLight)
{
    Mesh e;
    e.light = {1, 2, 3};
    ops::bakeLight(e, {&e}, kLight, 24);
    EXPECT_TRUE(e.light.empty());
}

}  // namespace
