// Hair shading of strands meshes: the defaults, the plain ramp of an
// uncovered strand, the cover of strands above, the tip, the fallbacks of
// the outward direction, and the size of the density grid.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "features/groom.h"
#include "tests/features/groom_fixture.h"

namespace
{
// The expected light of an uncovered ring at fraction x of the strand, 0 at the root and 1 at the
// last ring: a smooth step from 0.45 to 1, with 0.725 halfway. There is no clamp, so x has to stay
// within 0 to 1.
float ramp(float x) { return 0.55f * x * x * (3 - 2 * x) + 0.45f; }

struct Shaded
{
    std::vector<vec3> dirs;
    std::vector<float> light;
};

// Passes in a direction list of the wrong size filled with junk and an empty light list, so the
// results hold only if groomShading sizes and overwrites both.
Shaded shade(const SubTool& t)
{
    Shaded s;
    s.dirs.assign(3, vec3(9, 9, 9));  // whatever they held before
    groomShading(t.mesh(), t.groom, s.dirs, s.light);
    return s;
}

// Defaults are straight up and full light for all V points. Sizes are checked first, which also
// keeps the loop within both lists.
bool allDefaults(const Shaded& s, size_t V)
{
    if (s.dirs.size() != V || s.light.size() != V) return false;
    for (size_t i = 0; i < V; ++i)
        if (s.dirs[i] != vec3(0, 1, 0) || s.light[i] != 1.0f) return false;
    return true;
}
}  // namespace

TEST(GroomShading, DefaultsWhenTheLayoutDoesNotFit)
{
    struct Case
    {
        const char* what;
        void (*spoil)(SubTool&);
    };
    // The fixture has 3 strands of 16 points. Point 4 is in ring 1 of strand 0, point 40 in ring 2
    // of strand 2. 3e38 is still a finite float, so the last case is spoiled by size, not by a
    // NaN. One bad strand must send the whole mesh to the defaults.
    const Case cases[] = {
        {"a point more", [](SubTool& t) { t.mesh().positions.push_back(vec3()); }},
        {"no strands", [](SubTool& t) { t.groom.strands = 0; }},
        {"65 rings", [](SubTool& t) { t.groom.rings = 65; }},
        {"a ring centre not finite",
         [](SubTool& t) { t.mesh().positions[4].x = std::numeric_limits<float>::quiet_NaN(); }},
        {"a centre out of float range",
         [](SubTool& t) { t.mesh().positions[40] = vec3(3e38f, 0, 0); t.mesh().positions[0] = vec3(-3e38f, 0, 0); }},
    };
    for (const Case& c : cases) {
        SubTool t = groomtest::strandsTool(groomtest::row(3, 0.1f));
        c.spoil(t);
        EXPECT_TRUE(allDefaults(shade(t), t.mesh().positions.size())) << c.what;
    }
}

TEST(GroomShading, UncoveredStrandIsThePlainRampAndTheTipFollowsItsLastRing)
{
    // Combed flat along x after it was accepted standing up: its outward
    // samples rise into empty cells.
    SubTool t = groomtest::strandsTool({vec3(0.2f, 0, 0)}, groomtest::Layout{5, 3, 1, 0.1f, 0.01f, vec3(1, 0, 0)});
    // The accepted spine goes up from the root while the mesh lies along x, so outward is +y and
    // the samples leave the strand's own cells. Sampling along the strand would let it cover
    // itself.
    for (int j = 0; j < 5; ++j) t.groom.rest[size_t(j)] = vec3(0.2f, 0.1f * float(j), 0);
    const Shaded s = shade(t);
    ASSERT_EQ(s.light.size(), 16u);
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 3; ++k) {
            // Light follows the ring's place in the strand: ring 1 gives ramp(0.25), about 0.536.
            // The direction is the tangent of the combed strand, +x, not the outward +y.
            EXPECT_NEAR(s.light[size_t(j * 3 + k)], ramp(float(j) / 4), 1e-6f) << j;
            EXPECT_NEAR(length(s.dirs[size_t(j * 3 + k)] - vec3(1, 0, 0)), 0, 1e-5f) << j;
        }
    EXPECT_NEAR(s.light[0], 0.45f, 1e-6f);
    EXPECT_NEAR(s.light[12], 1.0f, 1e-6f);
    EXPECT_EQ(s.light[15], s.light[12]);
    EXPECT_EQ(s.dirs[15], s.dirs[12]);
}

TEST(GroomShading, StrandsAboveDarkenTheOnesBelow)
{
    // A bundle of strands standing close together: the rings above cover
    // the ones below.
    std::vector<vec3> roots;
    // All 20 roots lie within 0.019 along z, a fifth of one 0.1 segment, so the strands share
    // cells and shade one another.
    for (int i = 0; i < 20; ++i) roots.push_back(vec3(0, 0.05f, 0.001f * float(i)));
    SubTool t = groomtest::strandsTool(roots, groomtest::Layout{5, 2, 0, 0.1f});
    const Shaded s = shade(t);
    // Every strand's root ring has 19 others in the cells above it.
    EXPECT_LT(s.light[0], 0.45f * 0.95f);
    EXPECT_GE(s.light[0], 0.45f * 0.4f - 1e-6f);  // full cover takes off at most 60 %
    for (float f : s.light) {
        EXPECT_GT(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
}

TEST(GroomShading, OutwardFallsBackToUpWhenTheFirstRingsCoincide)
{
    SubTool t = groomtest::strandsTool({vec3()}, groomtest::Layout{4, 2, 0, 0.1f, 0.01f, vec3(1, 0, 0)});
    // Moves ring 1 onto the root ring, so the first segment has no direction; with the accepted
    // spine cleared as well, only the fallback to up remains. Point 6, in the last ring, still has
    // a tangent along x.
    for (int k = 0; k < 2; ++k) t.mesh().positions[size_t(2 + k)] = t.mesh().positions[size_t(k)];
    t.groom.rest.clear();
    const Shaded s = shade(t);
    EXPECT_EQ(s.dirs[0], vec3(0, 1, 0));  // the root ring's own tangent is zero too
    EXPECT_NEAR(length(s.dirs[6] - vec3(1, 0, 0)), 0, 1e-5f);
}

TEST(GroomShading, GridStaysWithin98CellsAnAxis)
{
    struct Case
    {
        const char* what;
        vec3 lo, hi;
        float meanLength;
        int nx, ny, nz;
    };
    // The longest side is cut into 96 cells, and the counts are the whole cells that fit plus 2.
    // In the flat case the cell is 9.6 / 96 = 0.1, so x has 96 + 2 = 98 and y has 48 + 2 = 50. A
    // large mean length makes the cells bigger: a side of 1 then needs 3, not 98.
    const Case cases[] = {
        {"cube, short strands", vec3(), vec3(96, 96, 96), 1e-3f, 98, 98, 98},
        {"huge and tiny strands", vec3(-4.8e5f, 0, 0), vec3(4.8e5f, 1, 1), 1e-9f, 98, 2, 2},
        {"flat: z counts as 1e-9", vec3(), vec3(9.6f, 4.8f, 0), 0, 98, 50, 2},
        {"long strands set the cell", vec3(), vec3(1, 1, 0), 3, 3, 3, 2},
        {"a single point", vec3(1, 2, 3), vec3(1, 2, 3), 0, 2, 2, 2},
    };
    for (const Case& c : cases) {
        const groom::ShadeGrid g = groom::shadeGrid(c.lo, c.hi, c.meanLength);
        EXPECT_EQ(g.nx, c.nx) << c.what;
        EXPECT_EQ(g.ny, c.ny) << c.what;
        EXPECT_EQ(g.nz, c.nz) << c.what;
        EXPECT_LE(std::max({g.nx, g.ny, g.nz}), 98) << c.what;
        // The extra 1 keeps the point clearly before the grid even when the cell is so small that
        // subtracting it alone would be lost to rounding.
        EXPECT_EQ(g.at(c.lo - vec3(1, 1, 1) * (2 * g.cell + 1)), -1) << c.what;  // before the grid
        EXPECT_EQ(g.at(c.lo), 0) << c.what;
    }
}

TEST(GroomShading, SameAtAnyThreadCount)
{
    std::vector<vec3> roots;
    for (int i = 0; i < 5000; ++i) roots.push_back(vec3(float(i % 70) * 0.01f, 0, float(i / 70) * 0.01f));
    SubTool t = groomtest::strandsTool(roots, groomtest::Layout{4, 2, 0, 0.05f, 0.002f, vec3(0.3f, 1, 0)});
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const Shaded one = shade(t);
    omp_set_num_threads(8);
    const Shaded eight = shade(t);
    omp_set_num_threads(before);
    // Exact equality is wanted: a density summed in an order that followed the threads could
    // differ in the last bits and would fail here.
    EXPECT_EQ(std::memcmp(one.light.data(), eight.light.data(), one.light.size() * sizeof(float)), 0);
    EXPECT_EQ(one.dirs, eight.dirs);
}
