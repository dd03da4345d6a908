/*
 * Checks the vector and matrix helpers of core/math.h against small cases worked out by hand.
 * Matrices and SymXf are tested by what they do to points and directions, so composition order and
 * row layout show up as wrong coordinates. The other cases pin what degenerate input gives: zero
 * axes, singular matrices, signed zeros and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/math.h"

namespace {

// The tolerance is absolute and applies to each component, so large coordinates would need a wider
// eps.
void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Mat4, ProductAppliesRightFactorFirst)
{
    mat4 a = mat4::translate({1, 0, 0});
    mat4 b = mat4::rotate({0, 0, 1}, kPi / 2);
    // b turns (1,0,0) to (0,1,0), then a shifts it to (1,1,0); the swapped product shifts to
    // (2,0,0) first and turns that to (0,2,0).
    expectNear((a * b).transformPoint({1, 0, 0}), {1, 1, 0});
    expectNear((b * a).transformPoint({1, 0, 0}), {0, 2, 0});
}

TEST(Mat4, RotateNormalisesAxisAndFallsBackToZ)
{
    mat4 unit = mat4::rotate({0, 0, 1}, 0.7f);
    mat4 longAxis = mat4::rotate({0, 0, 5}, 0.7f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(unit.m[i], longAxis.m[i]);
    expectNear(mat4::rotate({0, 0, 0}, kPi / 2).transformPoint({1, 0, 0}), {0, 1, 0});
    // Non-unit oblique axis: a third of a turn about (1, 1, 1) cycles the axes.
    expectNear(mat4::rotate({2, 2, 2}, 2 * kPi / 3).transformPoint({1, 0, 0}), {0, 1, 0});
}

TEST(Mat4, Inverse)
{
    mat4 inv = mat4::translate({1, 2, 3}).inverse();
    expectNear(inv.transformPoint({0, 0, 0}), {-1, -2, -3});
    EXPECT_EQ(inv.m[0], 1.0f);

    mat4 singular;
    // Four zeros in a row of entries make the determinant zero, and the inverse must then be the
    // identity.
    singular.m[4] = singular.m[5] = singular.m[6] = singular.m[7] = 0;
    EXPECT_EQ(singular.inverse(), mat4());

    mat4 r = mat4::rotate({1, 2, 3}, 0.9f) * mat4::translate({4, -1, 2});
    mat4 id = r * r.inverse();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(id.m[i], mat4().m[i], 1e-5f);
}

TEST(SymXf, MapsPointsAndDirections)
{
    SymXf id;
    expectNear(id.pt({3, -2, 7}), {3, -2, 7});
    expectNear(id.dir({1, 2, 3}), {1, 2, 3});
    EXPECT_EQ(id.sign, 1.0f);
    EXPECT_EQ(id.index, 0);

    SymXf mx;
    mx.m[0] = -1;
    mx.center = {2, 0, 0};
    // The mirror acts on the offset from center: x = 2 - (3 - 2) = 1. Directions ignore center.
    expectNear(mx.pt({3, 1, 1}), {1, 1, 1});
    expectNear(mx.dir({1, 0, 0}), {-1, 0, 0});

    // Rows, not columns: m = [[0,1,0],[0,0,1],[1,0,0]].
    SymXf rot;
    float m[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    std::copy(m, m + 9, rot.m);
    // Row 0 picks y, giving (2,3,1); reading m by columns would give (3,1,2).
    expectNear(rot.dir({1, 2, 3}), {2, 3, 1});
    expectNear(rot.dirInverse(rot.dir({1, 2, 3})), {1, 2, 3});
}

TEST(Vec3, MinAndMaxAnswerAsTheLibrarysFminAndFmax)
{
    // A NaN on either side gives the other value; of two equal values (the
    // zeros) the second.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {-0.0f, 0.0f, 1.5f, -2.0f, nan, inf, -inf, 1e-40f};
    // Comparing bits tells -0 from +0, while any two NaNs count as equal.
    auto same = [](float x, float y) { return std::memcmp(&x, &y, 4) == 0 || (x != x && y != y); };
    for (float x : values)
        for (float y : values)
        {
            // volatile forces run-time loads, so the compiler can't fold the results from
            // constants.
            volatile float a = x, b = y;
            const float lo = std::fmin(a, b), hi = std::fmax(a, b);
            const vec3 l = vmin(vec3(a, 0, 0), vec3(b, 0, 0)), h = vmax(vec3(0, a, 0), vec3(0, b, 0));
            // fmin and fmax may return either zero, so for two zeros the second argument is
            // expected instead.
            const bool zeros = x == 0 && y == 0;
            EXPECT_TRUE(same(l.x, zeros ? y : lo)) << x << " " << y;
            EXPECT_TRUE(same(h.y, zeros ? y : hi)) << x << " " << y;
        }
}

TEST(Vec3, NormalizeFallsBackToZ)
{
    expectNear(normalize({0, 0, 0}), {0, 0, 1});
    // The squared length, 1e-42, is below the normal float range, so tiny nonzero vectors fall
    // back too.
    expectNear(normalize({1e-21f, 0, 0}), {0, 0, 1});
    expectNear(normalize({3, 0, 4}), {0.6f, 0, 0.8f});
    // EXPECT_NEAR fails on NaN, so a NaN leaking through would be caught.
    expectNear(normalize({NAN, 0, 0}), {0, 0, 1});
}

}  // namespace
