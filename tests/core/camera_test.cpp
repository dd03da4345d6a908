/*
 * Pins down an orbit camera: a target, a distance and three angles give an eye and a frame of
 * forward, right and up vectors, and projection, pixel rays and clip distances follow from these.
 * The tests start from the same camera, change a few fields and compare with values worked out by
 * hand. Projection and rays are also checked as inverses of one another.
 */
#include <gtest/gtest.h>

#include "core/camera.h"

namespace {

void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

Camera makeCamera()
{
    Camera c;
    c.target = {0, 0, 0};
    c.distance = 5;
    c.fov = 0.8f;
    return c;
}

TEST(Camera, FrameAtZeroAngles)
{
    Camera c = makeCamera();
    expectNear(c.eye(), {0, 0, 5});
    expectNear(c.forward(), {0, 0, -1});
    expectNear(c.right(), {1, 0, 0});
    expectNear(c.up(), {0, 1, 0});
}

TEST(Camera, FrameLookingStraightDownAndRolled)
{
    Camera c = makeCamera();
    c.yaw = 0.4f;
    // With a vertical view, forward is parallel to the y axis and a cross product of the two would
    // vanish, so right has to follow from the yaw alone.
    c.pitch = kPi / 2;
    expectNear(c.right(), {std::cos(0.4f), 0, -std::sin(0.4f)});

    Camera r = makeCamera();
    vec3 r0 = r.right(), u0 = r.up();
    r.roll = kPi / 2;
    expectNear(r.up(), -r0);
    expectNear(r.right(), u0);
}

TEST(Camera, ProjectAndRayThroughCentre)
{
    for (bool ortho : {false, true})
    {
        Camera c = makeCamera();
        c.yaw = 0.3f;
        c.pitch = -0.2f;
        c.target = {1, 2, 3};
        c.ortho = ortho;
        float px = -1, py = -1;
        ASSERT_TRUE(c.project(c.target, 800, 600, px, py));
        EXPECT_NEAR(px, 400, 1e-2f);
        EXPECT_NEAR(py, 300, 1e-2f);
        Ray ray = c.ray(400, 300, 800, 600);
        expectNear(ray.dir, c.forward(), 1e-4f);
    }
}

TEST(Camera, RayOriginLiesOnNearPlaneAndPixelAxesPointRightAndDown)
{
    Camera c = makeCamera();
    Ray centre = c.ray(400, 300, 800, 600);
    EXPECT_NEAR(dot(centre.origin - c.eye(), c.forward()), c.nearPlane(), 1e-4f);
    // Pixel y grows downwards: row 100 lies above the centre row 300, hence the positive part
    // along up.
    Ray r = c.ray(700, 100, 800, 600);
    EXPECT_GT(dot(r.dir, c.right()), 0);
    EXPECT_GT(dot(r.dir, c.up()), 0);
    // The ray through a pixel hits what projects to it.
    vec3 p = r.origin + r.dir * 3.0f;
    float px, py;
    ASSERT_TRUE(c.project(p, 800, 600, px, py));
    EXPECT_NEAR(px, 700, 0.05f);
    EXPECT_NEAR(py, 100, 0.05f);
}

TEST(Camera, PointBehindEye)
{
    Camera c = makeCamera();
    float px = -7, py = -9;
    EXPECT_FALSE(c.project({0, 0, 10}, 800, 600, px, py));
    // A refused point leaves the output pixel as it was.
    EXPECT_EQ(px, -7);
    EXPECT_EQ(py, -9);
    c.ortho = true;
    EXPECT_TRUE(c.project({0, 0, 10}, 800, 600, px, py));
}

TEST(Camera, NearAndFarFromDistance)
{
    struct Case { float distance, nearPlane, farPlane; };
    // These values fit near = distance / 100, but at least 0.0001, and far = 50 * distance + 10.
    for (Case k : {Case{0.001f, 0.0001f, 10.05f}, Case{100, 1, 5010}, Case{5, 0.05f, 260}})
    {
        Camera c = makeCamera();
        c.distance = k.distance;
        EXPECT_FLOAT_EQ(c.nearPlane(), k.nearPlane);
        EXPECT_FLOAT_EQ(c.farPlane(), k.farPlane);
    }
}

TEST(Camera, TurnAboutYAddsYaw)
{
    Camera c = makeCamera();
    c.yaw = 3.0f;
    c.pitch = 0.3f;
    c.turn({0, 1, 0}, 0.5f);
    // 3.0 + 0.5 passes pi, so the yaw comes back wrapped to about -2.78.
    EXPECT_NEAR(c.yaw, 3.5f - 2 * kPi, 1e-5f);
    EXPECT_NEAR(c.pitch, 0.3f, 1e-5f);
    EXPECT_EQ(c.roll, 0.0f);
}

TEST(Camera, TurnAboutRightNeverPassesThePole)
{
    Camera c = makeCamera();
    for (int i = 0; i < 20; ++i)
    {
        c.turn(c.right(), 1.3f);
        EXPECT_LE(std::fabs(c.pitch), kPi / 2 + 1e-6f);
        EXPECT_NEAR(length(c.up()), 1.0f, 1e-5f);
    }
}

}  // namespace
