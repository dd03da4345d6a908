// Shapes built from the names users type.
#include <gtest/gtest.h>

#include <string>

#include "core/prim.h"
#include "ops/prim_extra.h"
#include "ops/prim_name.h"

// Runs each name against a mesh that already holds a point and a name, so both outcomes show: a
// known name replaces the contents, an unknown one returns false and leaves them alone.
TEST(PrimByName, LooseNamesBuildTheirShape)
{
    struct Case
    {
        const char* name;
        const char* built;  // the mesh's name, "" for an unknown name
        size_t faces;
    };
    // Case, spaces and underscores are ignored, hyphens are not, and the whole name must match:
    // cub and cubes both fail. A name of nothing but ignored characters is unknown.
    const Case cases[] = {
        {"cube", "Cube", 6 * 24 * 24},
        {"CUBE", "Cube", 6 * 24 * 24},
        {"c u b e", "Cube", 6 * 24 * 24},
        {"c_u_b_e", "Cube", 6 * 24 * 24},
        {"Sphere", "Sphere", 6 * 48 * 48},
        {"cylinder", "Cylinder", prim::cylinder(0.6f, 2, 48, 16).faceCount()},
        {"Cone", "Cone", prim::cone(0.8f, 2, 48, 16).faceCount()},
        {"torus", "Torus", 64 * 32},
        {"RING", "Torus", 64 * 32},
        {"plane", "Plane", 32 * 32},
        {"Gear", "Gear", 256},
        {"terrain", "Terrain", 96 * 96},
        {"Circle", "Circle", 48 + 7 * 48},
        {"helix", "Helix", 2560 + 32},
        {"SPIRAL", "Spiral", 1920 + 32},
        {"arrow", "Arrow", 128 + 64},
        {"sweep", "Sweep Profile", 480 + 96},
        {"Sweep Profile", "Sweep Profile", 480 + 96},
        {"sweep_profile", "Sweep Profile", 480 + 96},
        {"sweep-profile", "", 0},
        {"gears", "", 0},
        {"heli x", "Helix", 2560 + 32},
        {"cubes", "", 0},
        {"cu-be", "", 0},
        {"", "", 0},
        {" _ ", "", 0},
        {"cub", "", 0},
        {"box", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        m.addVertex(vec3(7, 8, 9));
        m.name = "Kept";
        const bool known = primByName(c.name, m);
        EXPECT_EQ(known, c.built[0] != 0);
        if (!known) {
            EXPECT_EQ(m.name, "Kept");
            // This is an ASSERT because the next line reads point 0.
            ASSERT_EQ(m.positions.size(), 1u);
            EXPECT_EQ(m.positions[0].x, 7.0f);
            continue;
        }
        EXPECT_EQ(m.name, c.built);
        EXPECT_EQ(m.faceCount(), c.faces);
        // The sizes are checked before the loop below indexes these arrays by point.
        ASSERT_EQ(m.colors.size(), m.positions.size());
        ASSERT_EQ(m.mask.size(), m.positions.size());
        ASSERT_EQ(m.groups.size(), m.faces.size());
        for (size_t i = 0; i < m.positions.size(); ++i) {
            ASSERT_EQ(m.mask[i], 0.0f);
            ASSERT_EQ(m.colors[i].x, 1.0f);
        }
        for (int g : m.groups)
            ASSERT_EQ(g, 0);
    }
}

TEST(PrimByName, FixedSizes)
{
    Mesh cube, torus;
    ASSERT_TRUE(primByName("cube", cube));
    vec3 lo, hi;
    cube.bounds(lo, hi);
    // The cube reaches 1 from the origin along each axis, so its sides are 2 long.
    EXPECT_NEAR(lo.x, -1.0f, 1e-6f);
    EXPECT_NEAR(hi.y, 1.0f, 1e-6f);
    ASSERT_TRUE(primByName("torus", torus));
    torus.bounds(lo, hi);
    // The ring lies flat around the y axis: a centre line of radius 1 plus a tube of radius 0.35
    // reaches 1.35 along x, and the tube alone 0.35 along y.
    EXPECT_NEAR(hi.x, 1.35f, 1e-4f);
    EXPECT_NEAR(hi.y, 0.35f, 1e-4f);
}
