#include <gtest/gtest.h>

#include <cmath>

#include "core/prim.h"
#include "ops/volume.h"

TEST(SignedVolume, ClosedShapesAndTheirWinding)
{
    Mesh cube = prim::cube(1, 3);  // side 2
    EXPECT_NEAR(ops::signedVolume(cube), 8.0f, 1e-5f);
    for (Face& f : cube.faces) std::swap(f[1], f[3]);
    EXPECT_NEAR(ops::signedVolume(cube), -8.0f, 1e-5f);
    EXPECT_EQ(ops::signedVolume(Mesh()), 0.0f);

    // Large enough to run in parallel; the same sum within rounding.
    const Mesh sphere = prim::sphere(1, 110);
    const float v = ops::signedVolume(sphere);
    EXPECT_NEAR(v, 4.0 / 3.0 * M_PI, 2e-3);
    EXPECT_NEAR(v, ops::signedVolume(sphere), 1e-6f);

    // Faces naming points that do not exist are left out.
    Mesh bad = prim::cube(1, 1);
    bad.faces.push_back({0, 1, 99, -1});
    EXPECT_NEAR(ops::signedVolume(bad), 8.0f, 1e-5f);
}
