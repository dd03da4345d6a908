/*
 * Builds the cube, sphere, cylinder, cone, torus and plane through prim and compares the meshes
 * with expected counts, names, normals and positions. A table of factories drives the broad
 * checks, while small shapes pin down the exact order of points and faces, since a mesh can have
 * the right shape and still be numbered differently. The last tests give prim::weldGrid coinciding
 * points and check which points merge, how faces are renumbered and which of them vanish. Every
 * mesh is made inside its own test, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/prim.h"
#include "tests/core/mesh_checks.h"

namespace {

struct Counts
{
    size_t points, tris, quads;
};

Counts countOf(const Mesh& m)
{
    Counts c{m.vertexCount(), 0, 0};
    // A negative fourth index marks a triangle; anything else there makes the face a quad.
    for (const Face& f : m.faces)
        (f[3] < 0 ? c.tris : c.quads)++;
    return c;
}

using meshcheck::signedVolume6;

struct PrimCase
{
    const char* label;
    // A factory rather than a mesh, so that nothing is built during static initialisation and a
    // failure shows up under the case's label.
    std::function<Mesh()> make;
    const char* name;
    Counts counts;
};

// The counts follow from the layouts. A cube or sphere of n divisions has 6n² quads and 6n² + 2
// points: n = 2 gives 24 and 26. A cylinder or cone has two centre or tip points, a fan of
// triangles at each end and bands of quads between its rings: 5 columns and 14 rings give 2 + 5 *
// 14 points, 2 * 5 triangles and 5 * 13 quads. A torus has as many points as quads because both
// directions close.
const PrimCase kPrims[] = {
    {"cube default", [] { return prim::cube(1, 24); }, "Cube", {3458, 0, 3456}},
    {"cube small", [] { return prim::cube(0.5f, 2); }, "Cube", {26, 0, 24}},
    {"sphere default", [] { return prim::sphere(1, 48); }, "Sphere", {13826, 0, 13824}},
    {"sphere small", [] { return prim::sphere(2, 3); }, "Sphere", {56, 0, 54}},
    {"cylinder default", [] { return prim::cylinder(0.6f, 2, 48, 16); }, "Cylinder", {1106, 96, 1056}},
    {"cylinder small", [] { return prim::cylinder(1, 2, 4, 2); }, "Cylinder", {22, 8, 16}},
    {"cylinder 11 rings", [] { return prim::cylinder(1, 2, 5, 11); }, "Cylinder", {2 + 5 * 14, 10, 5 * 13}},
    {"cone default", [] { return prim::cone(0.8f, 2, 48, 16); }, "Cone", {914, 96, 864}},
    {"cone small", [] { return prim::cone(1, 2, 4, 2); }, "Cone", {14, 8, 8}},
    {"torus default", [] { return prim::torus(1, 0.35f, 64, 32); }, "Torus", {2048, 0, 2048}},
    {"torus small", [] { return prim::torus(2, 0.5f, 3, 3); }, "Torus", {9, 0, 9}},
    {"plane default", [] { return prim::plane(2, 32); }, "Plane", {1089, 0, 1024}},
    {"plane small", [] { return prim::plane(1, 1); }, "Plane", {4, 0, 1}},
};

}  // namespace

TEST(Prim, CountsNamesAndOrientation)
{
    for (const PrimCase& pc : kPrims)
    {
        SCOPED_TRACE(pc.label);
        Mesh m = pc.make();
        EXPECT_EQ(m.name, pc.name);
        Counts c = countOf(m);
        EXPECT_EQ(c.points, pc.counts.points);
        EXPECT_EQ(c.tris, pc.counts.tris);
        EXPECT_EQ(c.quads, pc.counts.quads);
        // Finished: attributes sized, adjacency and normals built, no uvs, group 0.
        EXPECT_EQ(m.colors.size(), m.vertexCount());
        EXPECT_EQ(m.normals.size(), m.vertexCount());
        EXPECT_TRUE(m.adjacencyCurrent());
        EXPECT_TRUE(m.uvs.empty());
        for (int g : m.groups)
            EXPECT_EQ(g, 0);
        // The sign of the enclosed volume shows the winding of a closed solid. A plane encloses
        // nothing, so its faces are tested one by one for pointing up.
        if (std::string(pc.name) != "Plane")
        {
            EXPECT_GT(signedVolume6(m), 0.0);
        }
        else
        {
            for (size_t f = 0; f < m.faceCount(); ++f)
                EXPECT_GT(m.faceNormal(int(f)).y, 0.99f);
        }
    }
}

TEST(Prim, FaceNormalsPointOutOfTheSolid)
{
    // Every face normal points away from the solid's core: the centre for the
    // cube and sphere, the y axis on the sides of the cylinder and cone, the
    // tube's centre circle on the torus.
    struct Case
    {
        const char* label;
        Mesh mesh;
        // Maps a face centre to the point its normal must lead away from. For a convex solid one
        // inner point serves all faces: the cone's base at y = -1 with normal -y gives 0.5 from y
        // = -0.5. The torus is not convex, so its core point moves along the circle of radius 1
        // with the face.
        std::function<vec3(vec3)> core;
    };
    Case cases[] = {
        {"cube", prim::cube(1, 4), [](vec3) { return vec3(0, 0, 0); }},
        {"sphere", prim::sphere(1, 6), [](vec3) { return vec3(0, 0, 0); }},
        {"cylinder", prim::cylinder(1, 2, 8, 4), [](vec3) { return vec3(0, 0, 0); }},
        {"cone", prim::cone(1, 2, 8, 4), [](vec3) { return vec3(0, -0.5f, 0); }},
        {"torus", prim::torus(1, 0.35f, 16, 8),
         [](vec3 p) { return normalize(vec3(p.x, 0, p.z)); }},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        for (size_t f = 0; f < c.mesh.faceCount(); ++f)
        {
            vec3 ctr = c.mesh.faceCenter(int(f));
            EXPECT_GT(dot(c.mesh.faceNormal(int(f)), ctr - c.core(ctr)), 0.0f) << "face " << f;
        }
    }
}

TEST(Prim, CubeOfOneDivisionInOrder)
{
    Mesh m = prim::cube(1, 1);
    const vec3 pts[8] = {{1, -1, -1}, {1, 1, -1}, {1, -1, 1}, {1, 1, 1},
                         {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1}};
    // The faces come in the order +x, -x, +y, -y, +z, -z, wound to point outwards. Face 0 goes
    // (1,-1,-1), (1,1,-1), (1,1,1): edges along +y and then +z, whose cross product is +x.
    const Face faces[6] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {6, 7, 3, 1}, {4, 0, 2, 5}, {5, 2, 3, 7}, {4, 6, 1, 0}};
    ASSERT_EQ(m.vertexCount(), 8u);
    ASSERT_EQ(m.faceCount(), 6u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m.positions[size_t(i)], pts[i]) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.faces[size_t(i)], faces[i]) << i;
}

TEST(Prim, ShapesLieWhereTheyShould)
{
    Mesh c = prim::cube(1, 24);
    for (vec3 p : c.positions)
    {
        // On the surface of this cube the largest coordinate magnitude is 1, whichever side the
        // point is on.
        float mx = std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z)));
        EXPECT_NEAR(mx, 1.0f, 1e-6f);
    }
    Mesh s = prim::sphere(1, 48);
    for (vec3 p : s.positions)
        EXPECT_NEAR(length(p), 1.0f, 2e-6f);
    // The first point is the cube corner (1, -1, -1) scaled to length 1, and 1 / sqrt(3) is about
    // 0.57735.
    EXPECT_NEAR(s.positions[0].x, 0.57735f, 1e-5f);
    EXPECT_NEAR(s.positions[0].y, -0.57735f, 1e-5f);
    EXPECT_NEAR(s.positions[0].z, -0.57735f, 1e-5f);

    Mesh cyl = prim::cylinder(1, 2, 4, 2);
    // Two rings make up the bottom cap here, at radius 0.5 and 1, after the centre at index 0.
    EXPECT_EQ(cyl.positions[1], vec3(0.5f, -1, 0));
    EXPECT_EQ(cyl.positions[0], vec3(0, -1, 0));
    EXPECT_EQ(cyl.positions.back(), vec3(0, 1, 0));
    Mesh cone = prim::cone(1, 2, 4, 2);
    EXPECT_EQ(cone.positions.back(), vec3(0, 1, 0));
    EXPECT_NEAR(cone.positions[9].x, 0.5f, 1e-6f);  // third ring (0.5, 0)
    EXPECT_EQ(cone.positions[9].y, 0.0f);

    EXPECT_EQ(prim::torus(1, 0.35f, 64, 32).positions[0], vec3(1.35f, 0, 0));
    Mesh pl = prim::plane(2, 32);
    EXPECT_EQ(pl.positions[0], vec3(-1, 0, -1));
    EXPECT_EQ(pl.positions.back(), vec3(1, 0, 1));
}

TEST(Prim, CylinderCapRings)
{
    // 16 rings: c = 4, so 4 bottom rings, 16 side rings and 3 top rings.
    Mesh m = prim::cylinder(1, 2, 6, 16);
    EXPECT_EQ(m.vertexCount(), size_t(2 + 6 * 23));
    int bottom = 0, top = 0;
    for (vec3 p : m.positions)
    {
        bottom += p.y == -1.0f ? 1 : 0;
        top += p.y == 1.0f ? 1 : 0;
    }
    // The bottom edge ring is one of the four bottom rings, while the top edge ring is the last of
    // the 16 side rings. Both ends thus have 25 points, at a height that must be exactly -1 or 1.
    EXPECT_EQ(bottom, 1 + 6 * 4);
    EXPECT_EQ(top, 1 + 6 * 4);  // the top edge ring and three inside it
}

TEST(Prim, DegenerateArgumentsGiveEmptyMeshes)
{
    EXPECT_EQ(prim::cube(1, 0).vertexCount(), 0u);
    EXPECT_EQ(prim::sphere(1, -3).faceCount(), 0u);
    EXPECT_EQ(prim::plane(1, -1).vertexCount(), 0u);
    EXPECT_EQ(prim::torus(1, 0.3f, 0, 8).vertexCount(), 0u);
    EXPECT_EQ(prim::torus(1, 0.3f, 8, 0).vertexCount(), 0u);
    EXPECT_EQ(prim::cylinder(1, 2, 0, 4).vertexCount(), 0u);
    EXPECT_EQ(prim::cylinder(0, 2, 8, 4).vertexCount(), 0u);
    EXPECT_EQ(prim::cone(0, 2, 8, 4).faceCount(), 0u);
    // An empty result still carries its name.
    EXPECT_EQ(prim::cone(0, 2, 8, 4).name, "Cone");
}

TEST(Prim, WeldGridCollapsesFaces)
{
    // All keys (0, 0, 0): one point, every face gone.
    Mesh tiny = prim::cube(0.00001f, 2);
    EXPECT_EQ(tiny.vertexCount(), 1u);
    EXPECT_EQ(tiny.faceCount(), 0u);

    struct Case
    {
        Face in;
        Face out;  // {-2, ...} = dropped
    };
    // Points 0 and 1 coincide, as do 2 and 3.
    const std::vector<vec3> pts = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // The expected indices are those after merging. In {4, 2, 3, 5} the points become 2, 1, 1, 3,
    // and dropping the repeat leaves (2, 1, 3). In {0, 2, 1, 4} they become 0, 1, 0, 2: opposite
    // corners meet, so neither half keeps three different points.
    const Case cases[] = {
        {{0, 2, 4, -1}, {0, 1, 2, -1}},  // triangle kept
        {{0, 1, 2, -1}, {-2, 0, 0, 0}},  // triangle with a repeat dropped
        {{0, 2, 5, 1}, {0, 1, 3, -1}},   // D == A: triangle (A, B, C)
        {{0, 1, 2, 4}, {0, 1, 2, -1}},   // A == B: triangle (A, C, D)
        {{4, 2, 3, 5}, {2, 1, 3, -1}},   // B == C: triangle (A, B, D)
        {{0, 2, 1, 4}, {-2, 0, 0, 0}},   // A == C: dropped
        {{0, 2, 5, 4}, {0, 1, 3, 2}},    // quad kept
    };
    for (const Case& c : cases)
    {
        Mesh m = prim::weldGrid(pts, {c.in});
        EXPECT_EQ(m.name, "Mesh");
        // Six points with two coinciding pairs leave four, even when the face is dropped or does
        // not use them all.
        EXPECT_EQ(m.vertexCount(), 4u);
        if (c.out[0] == -2)
        {
            EXPECT_EQ(m.faceCount(), 0u);
            continue;
        }
        ASSERT_EQ(m.faceCount(), 1u);
        // Indices follow first appearance: 0 -> 0, 2 -> 1, 4 -> 2, 5 -> 3.
        EXPECT_EQ(m.faces[0], c.out);
    }
}

TEST(Prim, WeldKeysFarFromTheOrigin)
{
    // 200000 units out, points 0.001 apart: 32-bit keys would overflow and
    // merge them; they must stay apart, and exact repeats must still merge.
    const float far = 200000.0f;
    const std::vector<vec3> pts = {{far, 0, 0}, {far, 0.5f, 0}, {far, 0.5f, 0.5f}, {far, 0.5f, 0.5f}};
    // Points 2 and 3 are equal, so the second face ends up with the same indices as the first;
    // faces that become duplicates are both kept.
    Mesh m = prim::weldGrid(pts, {{0, 1, 2, -1}, {0, 1, 3, -1}});
    EXPECT_EQ(m.vertexCount(), 3u);
    ASSERT_EQ(m.faceCount(), 2u);
    EXPECT_EQ(m.faces[1], (Face{0, 1, 2, -1}));
}
