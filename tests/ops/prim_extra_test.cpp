// The extra shape builders: counts, clamps, winding, the mapped boxes, the
// terrain's heights, the disc's facing and the empty meshes of degenerate
// requests; every result finished (attributes in step, normals, BVH).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ops/prim_extra.h"
#include "ops/volume.h"
#include "tests/ops/mesh_checks.h"

namespace
{
// Adds one for each face with a negative fourth corner, the mark of a triangle; the table test
// counts the remaining faces as quads.
size_t triangleCount(const Mesh& m)
{
    size_t n = 0;
    for (const Face& f : m.faces) n += f[3] < 0;
    return n;
}

// Attributes one per element, group 0, white and unmasked, normals and a
// BVH over a mesh with faces.
void expectFinished(const Mesh& m)
{
    // An ASSERT leaves only this helper, not the test that called it, so the caller's later checks
    // still run.
    ASSERT_EQ(m.colors.size(), m.positions.size());
    ASSERT_EQ(m.mask.size(), m.positions.size());
    ASSERT_EQ(m.normals.size(), m.positions.size());
    ASSERT_EQ(m.groups.size(), m.faces.size());
    for (int g : m.groups) ASSERT_EQ(g, 0);
    for (float k : m.mask) ASSERT_EQ(k, 0.0f);
    for (const vec3& c : m.colors) ASSERT_EQ(c, vec3(1, 1, 1));
    if (!m.faces.empty()) { EXPECT_TRUE(m.hasBVH()); }
}

// Every side of a closed shape lies between exactly two faces.
bool closed(const Mesh& m)
{
    // A mesh without faces has no sides and passes. A count of 1 is an open rim, 3 or more a side
    // where several sheets meet.
    for (const auto& side : meshcheck::sideUse(m))
        if (side.second != 2) return false;
    return true;
}
}  // namespace

TEST(PrimExtra, CountsNamesClosureAndWinding)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<Mesh()> build;
        const char* name;
        // A box of a x b x c cells has (a+1)(b+1)(c+1) lattice points less the (a-1)(b-1)(c-1)
        // inner ones: 3 4 5 gives 120 - 24 = 96 points and 2 * 47 = 94 quads.
        size_t points, triangles, quads;
        // Also false for the empty meshes: closed() would pass with no sides to look at, but their
        // volume of 0 would fail.
        bool isClosed;  // closed and wound outward
    };
    // The counts show the limits. Box divisions are held to 1..256, so 0 300 5 becomes 1 256 5. A
    // gear has 16 quads per tooth, so 3 teeth are built as 4 and 500 as 200. Two lathe segments
    // become 3, giving 3 rim points and 2 poles. The helix has 2560 / 16 = 160 steps over 4 turns,
    // 40 a turn, so 0.024 turns is 0.96 of a step, too short for a tube.
    const Case cases[] = {
        {"qCube 1", [] { return prim::qCube(1, 1, 1); }, "QCube", 8, 0, 6, true},
        {"qCube 3 4 5", [] { return prim::qCube(3, 4, 5); }, "QCube", 4 * 5 * 6 - 2 * 3 * 4, 0, 2 * (12 + 20 + 15), true},
        {"qCube clamped", [] { return prim::qCube(0, 300, 5); }, "QCube", 2 * 257 * 6, 0, 2 * (256 + 256 * 5 + 5), true},
        {"qSphere", [] { return prim::qSphere(8, 8, 8); }, "QSphere", 386, 0, 384, true},
        {"qCyl", [] { return prim::qCyl(2, 16, 4, 4); }, "QCyl", 17 * 5 * 5 - 15 * 3 * 3, 0, 2 * (64 + 16 + 64), true},
        {"gear", [] { return prim::gear(1, 16, 0.4f); }, "Gear", 256, 0, 256, true},
        {"gear 3 teeth", [] { return prim::gear(1, 3, 0.4f); }, "Gear", 64, 0, 64, true},
        {"gear 500 teeth", [] { return prim::gear(1, 500, 0.4f); }, "Gear", 3200, 0, 3200, true},
        {"terrain", [] { return prim::terrain(2, 96, 0.5f); }, "Terrain", 97 * 97, 0, 96 * 96, false},
        {"circle", [] { return prim::circle(1, 48, 8); }, "Circle", 385, 48, 336, false},
        {"vase", [] { return prim::sweepProfile({}, 48); }, "Sweep Profile", 530, 96, 480, true},
        {"vase of one point", [] { return prim::sweepProfile({{0.5f, 0}}, 48); }, "Sweep Profile", 530, 96, 480, true},
        {"lathe of 2 segments", [] { return prim::sweepProfile({{0, -1}, {1, 0}, {0, 1}}, 2); }, "Sweep Profile", 5, 6,
         0, true},
        {"arrow", [] { return prim::arrow(2, 0.4f); }, "Arrow", 162, 64, 128, true},
        {"helix", [] { return prim::helix(0.7f, 2, 4, 0.1f); }, "Helix", 2578, 32, 2560, true},
        {"spiral", [] { return prim::spiral(1, 3, 0.12f); }, "Spiral", 1938, 32, 1920, true},
        // Degenerate requests: empty meshes that keep the name.
        {"helix too short", [] { return prim::helix(0.7f, 2, 0.024f, 0.1f); }, "Helix", 0, 0, 0, false},
        {"helix of NaN turns", [nan] { return prim::helix(0.7f, 2, nan, 0.1f); }, "Helix", 0, 0, 0, false},
        {"helix of 1e30 turns", [] { return prim::helix(0.7f, 2, 1e30f, 0.1f); }, "Helix", 0, 0, 0, false},
        {"spiral of infinite turns", [] { return prim::spiral(1, INFINITY, 0.1f); }, "Spiral", 0, 0, 0, false},
        {"spiral backwards", [] { return prim::spiral(1, -3, 0.1f); }, "Spiral", 0, 0, 0, false},
        {"circle of -1 rings", [] { return prim::circle(1, 48, -1); }, "Circle", 0, 0, 0, false},
        {"circle of 0 rings", [] { return prim::circle(1, 48, 0); }, "Circle", 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mesh m = c.build();
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.positions.size(), c.points);
        EXPECT_EQ(triangleCount(m), c.triangles);
        EXPECT_EQ(m.faces.size() - triangleCount(m), c.quads);
        expectFinished(m);
        if (c.isClosed) {
            EXPECT_TRUE(closed(m));
            // Relies on the closure checked above, as the sum is a volume only for a closed
            // surface; one wound inward throughout would come out negative.
            EXPECT_GT(ops::signedVolume(m), 0.0f);
        }
    }
}

TEST(PrimExtra, QuadBoxPointsAndMappings)
{
    // The single-cell box: its corners, each once, faces facing out.
    const Mesh box = prim::qCube(1, 1, 1);
    for (const vec3& p : box.positions)
        EXPECT_TRUE(std::fabs(p.x) == 1 && std::fabs(p.y) == 1 && std::fabs(p.z) == 1);
    // A side's centre is 1 from the origin along its outward normal, so the dot product is 1, and
    // -1 for a side wound inward.
    for (size_t f = 0; f < box.faces.size(); ++f) EXPECT_GT(dot(box.faceNormal(int(f)), box.faceCenter(int(f))), 0.9f);
    // Surface points only, each once: Euler's V - E + F = 2.
    const Mesh big = prim::qCube(0, 300, 5);
    // The casts keep the difference signed: 3084 points less 6164 sides is below zero before the
    // 3082 faces bring it to 2.
    EXPECT_EQ(int64_t(big.positions.size()) - int64_t(meshcheck::sideUse(big).size()) + int64_t(big.faces.size()), 2);

    // The ball: box corners at distance 1, side centres where they were.
    const Mesh ball = prim::qSphere(4, 6, 8);
    int centres = 0;
    for (const vec3& p : ball.positions) {
        const int ones = (std::fabs(p.x) == 1) + (std::fabs(p.y) == 1) + (std::fabs(p.z) == 1);
        // A side's centre has one coordinate at 1 or -1 and two at exactly 0. The divisions 4, 6
        // and 8 are even, so each side has a grid point there.
        if (ones == 1 && (p.x == 0) + (p.y == 0) + (p.z == 0) == 2) ++centres;
        EXPECT_LE(length(p), 1.0f + 1e-5f);
    }
    EXPECT_EQ(centres, 6);
    const Mesh cube = prim::qCube(4, 6, 8);
    // Both meshes have the same divisions, so index i is the same grid point in each; equal sizes
    // keep the lookup in range.
    ASSERT_EQ(cube.positions.size(), ball.positions.size());
    for (size_t i = 0; i < cube.positions.size(); ++i) {
        const vec3 p = cube.positions[i];
        if (std::fabs(p.x) == 1 && std::fabs(p.y) == 1 && std::fabs(p.z) == 1) {
            EXPECT_NEAR(length(ball.positions[i]), 1.0f, 1e-6f);
        }
    }

    // The cylinder along y: (x, z) in the unit disc, y as in the box.
    const Mesh cyl = prim::qCyl(1, 6, 5, 6);
    const Mesh src = prim::qCube(6, 5, 6);
    ASSERT_EQ(cyl.positions.size(), src.positions.size());
    for (size_t i = 0; i < cyl.positions.size(); ++i) {
        const vec3 p = cyl.positions[i];
        EXPECT_LE(p.x * p.x + p.z * p.z, 1.0f + 1e-5f);
        EXPECT_EQ(p.y, src.positions[i].y);
    }
}

TEST(PrimExtra, TerrainDiscArrowAndHelixShapes)
{
    const float size = 2, height = 0.5f;
    const Mesh land = prim::terrain(size, 96, height);
    float highest = 0;
    for (const vec3& p : land.positions) {
        ASSERT_GE(p.y, 0.0f);
        ASSERT_LE(p.y, height);
        highest = std::fmax(highest, p.y);
        // The larger of |x| and |z| reaches 1 on the square's border, where the ground must come
        // down to exactly 0.
        if (std::fmax(std::fabs(p.x), std::fabs(p.z)) >= size / 2 - 1e-6f) { ASSERT_EQ(p.y, 0.0f); }
    }
    // Flat ground at 0 would pass every check in the loop; this one demands a hill.
    EXPECT_GT(highest, 0.05f);
    for (size_t f = 0; f < land.faces.size(); f += 97) EXPECT_GT(land.faceNormal(int(f)).y, 0.0f);

    const Mesh disc = prim::circle(1, 48, 8);
    for (size_t f = 0; f < disc.faces.size(); ++f) ASSERT_GT(disc.faceNormal(int(f)).y, 0.99f) << f;
    for (const vec3& p : disc.positions) ASSERT_EQ(p.y, 0.0f);

    const Mesh arrow = prim::arrow(2, 0.4f);
    vec3 lo, hi;
    arrow.bounds(lo, hi);
    EXPECT_NEAR(lo.y, -1, 1e-6f);
    EXPECT_NEAR(hi.y, 1, 1e-6f);
    EXPECT_EQ(arrow.positions.back(), vec3(0, 1, 0));
    // The margin in the loop keeps out the head's ring at y = 0.4, whose radius of 0.4 would hide
    // the shaft's 0.16.
    float shaft = 0;  // below the head's ring at 0.2 x length
    for (const vec3& p : arrow.positions)
        if (p.y < 0.4f - 1e-4f) shaft = std::fmax(shaft, std::sqrt(p.x * p.x + p.z * p.z));
    EXPECT_NEAR(shaft, 0.16f, 1e-5f);
    EXPECT_NEAR(hi.x, 0.4f, 1e-5f);

    // The helix tube: every ring point at the tube radius from the path.
    const Mesh h = prim::helix(0.7f, 2, 4, 0.1f);
    // The last two points are the cap centres, not ring points. Adding 2 to i instead of
    // subtracting it from the size avoids unsigned wraparound on an empty mesh.
    for (size_t i = 0; i + 2 < h.positions.size(); ++i) {
        const vec3 p = h.positions[i];
        const float toAxis = std::sqrt(p.x * p.x + p.z * p.z);
        ASSERT_GE(toAxis, 0.6f - 1e-3f);
        ASSERT_LE(toAxis, 0.8f + 1e-3f);
    }
    EXPECT_NEAR(h.positions[h.positions.size() - 2].y, -1, 1e-5f);  // the start cap's centre
}
