/*
 * Checks that screenView packs a Camera into a ScreenView that agrees with the camera's own
 * matrices, axes and projection, and that toPicture maps world points to picture fractions rather
 * than pixels. The camera tests start from cameraOf, which fixes target, distance and field of
 * view so that only the angles and projection kind vary. The outline tests need no camera: they
 * probe PictureOutline in the same fractional coordinates, first on a small hand-checked shape,
 * then by comparing its banded lookup with a full edge walk.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/screen_view.h"

namespace {

void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

Camera cameraOf(float yaw, float pitch, float roll, bool ortho)
{
    Camera c;
    c.target = {0.5f, -1, 2};
    c.yaw = yaw;
    c.pitch = pitch;
    c.roll = roll;
    c.distance = 6;
    c.fov = 0.9f;
    c.ortho = ortho;
    return c;
}

TEST(ScreenView, MatchesTheRendererAndTheCameraProjection)
{
    const float W = 1000, H = 640;
    const vec3 points[] = {{0, 0, 0}, {1, 0.5f, 2.5f}, {-0.7f, -1.3f, 1.9f}, {0.5f, -1, 2}};
    for (bool ortho : {false, true})
        for (float roll : {0.0f, 0.6f, -2.1f})
        {
            const Camera c = cameraOf(0.7f, -0.35f, roll, ortho);
            const ScreenView v = screenView(c, W / H);
            const mat4 renderer = c.proj(W / H) * c.view();
            for (int i = 0; i < 16; ++i)
                EXPECT_FLOAT_EQ(v.viewProj.m[i], renderer.m[i]) << i;
            expectNear(v.eye, c.eye());
            expectNear(v.forward, c.forward());
            expectNear(v.up, c.up());
            expectNear(v.right, c.right());
            EXPECT_EQ(v.ortho, ortho);
            // Half of the 0.9 field of view is 0.45. Scaled by the distance 6 it gives an
            // orthographic half height of about 2.9, so both projections show the same extent at
            // the target.
            EXPECT_FLOAT_EQ(v.tanHalfFov, std::tan(0.45f));
            EXPECT_FLOAT_EQ(v.orthoHalfHeight, 6 * std::tan(0.45f));
            for (vec3 p : points)
            {
                float px, py, u = -1, w = -1;
                ASSERT_TRUE(c.project(p, W, H, px, py));
                ASSERT_TRUE(toPicture(v, p, u, w));
                // The camera answers in pixels, so the fractions are scaled by W and H first; 1e-2
                // is a hundredth of a pixel.
                EXPECT_NEAR(u * W, px, 1e-2f);
                EXPECT_NEAR(w * H, py, 1e-2f);
            }
            // The target lands in the middle whatever the angles.
            float u, w;
            ASSERT_TRUE(toPicture(v, c.target, u, w));
            EXPECT_NEAR(u, 0.5f, 1e-5f);
            EXPECT_NEAR(w, 0.5f, 1e-5f);
        }
}

TEST(ScreenView, RightWithRollAndLookingStraightDown)
{
    const float yaw = 0.4f;
    ScreenView flat = screenView(cameraOf(yaw, 0.2f, 0, false), 1.5f);
    expectNear(flat.right, {std::cos(yaw), 0, -std::sin(yaw)});
    // At this pitch forward is parallel to the vertical axis, where a cross product of the two
    // would vanish; right must still follow from yaw alone.
    ScreenView down = screenView(cameraOf(yaw, kPi / 2, 0, false), 1.5f);
    expectNear(down.right, {std::cos(yaw), 0, -std::sin(yaw)});
    // A quarter roll turns the picture's right onto the unrolled up.
    ScreenView rolled = screenView(cameraOf(yaw, 0.2f, kPi / 2, false), 1.5f);
    expectNear(rolled.right, flat.up);
    EXPECT_NEAR(dot(rolled.right, rolled.up), 0, 1e-5f);
}

TEST(ScreenView, BehindTheEyeAndOrthographic)
{
    Camera c = cameraOf(0, 0, 0, false);  // eye at target + (0, 0, 6)
    const vec3 behind = c.eye() + vec3(0, 0, 1);
    float u = 7, w = 7;
    EXPECT_FALSE(toPicture(screenView(c, 1), behind, u, w));
    // A rejected point must leave the output as it was, here the 7 set above.
    EXPECT_EQ(u, 7);
    // Orthographic: w is 1 everywhere, so a point behind the eye maps too.
    c.ortho = true;
    EXPECT_TRUE(toPicture(screenView(c, 1), behind, u, w));
    EXPECT_NEAR(u, 0.5f, 1e-5f);

    // Distance 0: the eye is the target and the half height 0.
    c.distance = 0;
    ScreenView z = screenView(c, 1);
    expectNear(z.eye, c.target);
    EXPECT_EQ(z.orthoHalfHeight, 0);
}

TEST(ScreenView, OutlineEvenOddRule)
{
    // A square with a notch: the notch is outside.
    const std::vector<vec2> pts = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.6f, 0.9f},
                                   {0.5f, 0.4f}, {0.4f, 0.9f}, {0.1f, 0.9f}};
    const PictureOutline o(pts);
    EXPECT_TRUE(o.inside(0.2f, 0.5f));
    EXPECT_TRUE(o.inside(0.5f, 0.2f));
    // At y = 0.7 the notch spans x from 0.44 to 0.56. Going right from 0.5 crosses edges at 0.56
    // and 0.9, an even count, hence outside.
    EXPECT_FALSE(o.inside(0.5f, 0.7f));
    EXPECT_FALSE(o.inside(0.95f, 0.5f));
    EXPECT_FALSE(o.inside(std::nanf(""), 0.5f));
    EXPECT_TRUE(outlineUsable(pts));
    EXPECT_FALSE(outlineUsable({{0, 0}, {1, 1}}));
    EXPECT_FALSE(outlineUsable({{0, 0}, {1, 1}, {INFINITY, 0}}));
}

TEST(ScreenView, LongOutlinesAnswerAsWalkingEveryEdge)
{
    // A wobbly star of 300 points, with runs of equal y and a spike.
    std::vector<vec2> pts;
    for (int k = 0; k < 300; ++k)
    {
        const float a = 2 * kPi * float(k) / 300;
        const float r = 0.3f + 0.12f * std::sin(7 * a) + (k == 40 ? 0.3f : 0.0f);
        pts.push_back({0.5f + r * std::cos(a), k % 50 < 3 ? 0.4f : 0.5f + r * std::sin(a)});
    }
    const PictureOutline fast(pts);
    // Without bands both copies would take the same path and the comparison would prove nothing.
    ASSERT_GT(fast.bands, 0);
    PictureOutline slow = fast;
    slow.bands = 0;
    int inside = 0;
    for (int j = 0; j <= 400; ++j)
        for (int i = 0; i <= 400; ++i)
        {
            // Every seventh row sits exactly on y = 0.4, the value shared by the flattened
            // vertices, where edge ends and horizontal edges are easiest to miscount.
            const float x = float(i) / 400, y = j % 7 == 0 ? 0.4f : float(j) / 400;
            ASSERT_EQ(fast.inside(x, y), slow.inside(x, y)) << x << " " << y;
            inside += fast.inside(x, y);
        }
    // Guards against agreement by answering false everywhere; the grid has 401 * 401 = 160801
    // samples.
    EXPECT_GT(inside, 10000);
}

}  // namespace
