/*
 * Tests the camera navigation functions, which change a Camera in place: orbit, pan, zoom, wheel,
 * distance limits and the orbit pivot. The cases start from the same plain camera, apply one or
 * more steps and compare the result with worked numbers or with something that must stay put, such
 * as the eye or the target. Two further groups cover the grid unit and framing distance, which
 * need no camera, and the pointer averaging, whose ring and count belong to the caller.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "render/view_nav.h"

namespace
{
// The target is the origin, so length(c.target) measures drift directly. Yaw and pitch are
// non-zero so that the view lines up with no world axis, where a mixed-up axis could go unnoticed.
Camera plainCamera()
{
    Camera c;
    c.target = vec3(0, 0, 0);
    c.yaw = 0.3f;
    c.pitch = 0.2f;
    c.distance = 4;
    c.fov = 0.6f;
    return c;
}

bool finite(const Camera& c)
{
    return isFinite(c.target) && std::isfinite(c.yaw) && std::isfinite(c.pitch) && std::isfinite(c.roll) &&
           std::isfinite(c.distance);
}
}  // namespace

TEST(ViewNav, GridUnitIsTheLargestPowerOfTenNotAboveTheRadius)
{
    // The bound is inclusive: 10 gives 10 while 9.99 drops to 1. Zero and infinity have no such
    // power, so 1 is expected for both.
    const float cases[][2] = {{0.37f, 0.1f}, {0.5f, 0.1f}, {1, 1},     {25, 10},  {10, 10},
                              {9.99f, 1},    {100, 100},   {1e-5f, 1e-5f}, {0.001f, 0.001f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(nav::gridUnit(c[0]), c[1]) << c[0];
    EXPECT_EQ(nav::gridUnit(0), 1);
    EXPECT_EQ(nav::gridUnit(std::numeric_limits<float>::infinity()), 1);
}

TEST(ViewNav, FramingDistance)
{
    EXPECT_NEAR(nav::frameDistance(1, 0.8f), 3.7236f, 1e-3f);
    // The distance grows in step with the radius, so twice the radius gives twice the distance.
    EXPECT_NEAR(nav::frameDistance(2, 0.8f), 2 * 3.7236f, 2e-3f);
}

TEST(ViewNav, OrbitAboutTheUprightAxisStopsShortOfStraightDown)
{
    Camera c = plainCamera();
    nav::orbit(c, nav::kOrbitY, 10, 0);
    // A pixel turns the view by 0.008 radians, so 10 pixels take 0.08 off the yaw.
    EXPECT_NEAR(c.yaw, 0.3f - 0.08f, 1e-6f);
    EXPECT_FLOAT_EQ(c.pitch, 0.2f);
    nav::orbit(c, nav::kOrbitY, 0, 100000);  // dragging down looks from above
    // The limit of 1.56 is just under half pi, about 1.5708, where the view direction would be
    // parallel to the upright axis.
    EXPECT_FLOAT_EQ(c.pitch, 1.56f);
    nav::orbit(c, nav::kOrbitY, 0, -100000);
    EXPECT_FLOAT_EQ(c.pitch, -1.56f);

    // With a roll, Rot Y turns about world Y and the camera's right vector.
    Camera rolled = plainCamera();
    rolled.roll = 0.2f;
    const float eyeY = rolled.eye().y;
    nav::orbit(rolled, nav::kOrbitY, 40, 0);
    EXPECT_NEAR(rolled.eye().y, eyeY, 1e-4f);  // a turn about Y keeps the height
    EXPECT_NEAR(length(rolled.eye() - rolled.target), 4, 1e-4f);
    // 40 pixels would take 0.32 off the yaw if the turn changed yaw alone; with a roll it must not
    // come out that way.
    EXPECT_NE(rolled.yaw, 0.3f - 0.32f);
}

TEST(ViewNav, OrbitTurnsKeepTargetAndDistance)
{
    for (int axis : {0, 1, 3, 7}) {
        Camera c = plainCamera();
        nav::orbit(c, axis, 25, -13);
        EXPECT_TRUE(finite(c)) << axis;
        EXPECT_NEAR(length(c.target), 0, 1e-6f) << axis;
        EXPECT_NEAR(c.distance, 4, 1e-5f) << axis;
    }
}

TEST(ViewNav, PanKeepsThePointUnderThePointer)
{
    for (bool ortho : {false, true}) {
        Camera c = plainCamera();
        c.ortho = ortho;
        const float W = 800, H = 600;
        // The target's point sits at the centre; after a pan of (dx, dy) it is
        // under the centre moved by (dx, dy).
        nav::pan(c, 30, -20, H);
        float px = 0, py = 0;
        ASSERT_TRUE(c.project(vec3(0, 0, 0), W, H, px, py));
        EXPECT_NEAR(px, W / 2 + 30, 0.05f) << ortho;
        EXPECT_NEAR(py, H / 2 - 20, 0.05f) << ortho;
    }
}

TEST(ViewNav, ZoomWheelAndLimits)
{
    Camera c = plainCamera();
    nav::zoom(c, 10);
    // Zooming multiplies by 1.01 per unit, so 10 units take 4 to about 4.42. A wheel step
    // multiplies by 0.88.
    EXPECT_NEAR(c.distance, 4 * std::pow(1.01f, 10.0f), 1e-4f);
    c.distance = 4;
    nav::wheel(c, 2);
    EXPECT_NEAR(c.distance, 4 * 0.88f * 0.88f, 1e-5f);

    c.distance = 0.001f;
    nav::clampDistance(c, 1);
    EXPECT_FLOAT_EQ(c.distance, 0.02f);
    c.distance = 5000;
    nav::clampDistance(c, 2);
    // The upper limit follows the radius: 200 * 2 = 400.
    EXPECT_FLOAT_EQ(c.distance, 400);
}

TEST(ViewNav, EveryStepStaysFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float amounts[] = {1e30f, -1e30f, inf, -inf, nan, 1e6f, -1e6f};
    // The steps run on one camera without a reset, so an infinity or NaN let through by one of
    // them would spread into the next and show up at the end.
    for (float a : amounts) {
        Camera c = plainCamera();
        nav::wheel(c, a);
        nav::clampDistance(c, 1);
        nav::zoom(c, a);
        nav::clampDistance(c, 1);
        nav::orbit(c, nav::kOrbitFree, a, a);
        nav::orbit(c, nav::kOrbitY, a, 3);
        nav::pan(c, a, a, 600);
        nav::pan(c, 5, 5, 0);  // a view of no height
        nav::pan(c, 5, 5, nan);
        nav::clampDistance(c, 1);
        EXPECT_TRUE(finite(c)) << a;
        EXPECT_GE(c.distance, 0.02f) << a;
        EXPECT_LE(c.distance, 200) << a;
    }
    Camera c = plainCamera();
    c.distance = nan;
    nav::clampDistance(c, 1);
    // NaN fails ordinary comparisons, so it needs an explicit answer: the near limit.
    EXPECT_FLOAT_EQ(c.distance, 0.02f);
}

TEST(ViewNav, OrbitPivotMovesToTheDepthOfAPointInFront)
{
    Camera c = plainCamera();
    const vec3 eye = c.eye();
    // The point is off to the side on purpose. Its depth along the view, 2.5, becomes the
    // distance, and the sideways 0.3 must not count.
    const vec3 p = eye + c.forward() * 2.5f + c.right() * 0.3f;
    nav::orbitPivot(c, p);
    EXPECT_NEAR(c.distance, 2.5f, 1e-4f);
    EXPECT_NEAR(length(c.eye() - eye), 0, 1e-4f);  // the picture stays

    const Camera before = c;
    nav::orbitPivot(c, c.eye() - c.forward());  // behind the eye
    EXPECT_EQ(c.distance, before.distance);
    // The distance is now 2.5, so the point lies 0.1 in front, under the limit of 0.05 * 2.5 =
    // 0.125, and the pivot is refused.
    nav::orbitPivot(c, c.eye() + c.forward() * 0.04f * c.distance);  // nearer than a twentieth
    EXPECT_EQ(c.distance, before.distance);
}

TEST(ViewNav, MouseAverageRing)
{
    std::array<vec2, 16> ring{};
    int count = 0;
    // Average 5 over the points 0, 10, 20, ...: the first frames average
    // 1, 2, 3, 4 positions, then the last five.
    const float expect5[] = {0, 5, 10, 15, 20, 30, 40};
    for (int i = 0; i < 7; ++i) {
        const vec2 m = nav::averagePoint(ring, count, 5, vec2(10.0f * float(i), 1));
        EXPECT_FLOAT_EQ(m.x, expect5[i]) << i;
        EXPECT_FLOAT_EQ(m.y, 1) << i;
    }
    EXPECT_EQ(count, 7);

    // Above 16 averages 16.
    ring = {};
    count = 0;
    vec2 m;
    for (int i = 0; i < 20; ++i) m = nav::averagePoint(ring, count, 40, vec2(float(i), 0));
    // The ring has 16 places, so a request for 40 averages the last 16 points, 4 to 19, which
    // gives 11.5.
    EXPECT_FLOAT_EQ(m.x, (4 + 19) / 2.0f);

    // 0 and 1 use the pointer and write nothing.
    count = 0;
    for (int a : {0, 1}) {
        m = nav::averagePoint(ring, count, a, vec2(7, 8));
        EXPECT_EQ(m, vec2(7, 8));
        EXPECT_EQ(count, 0);
    }
}
