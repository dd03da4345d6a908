// The stamp shapes' distance values and height profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ops/stamp_shape.h"

namespace {

TEST(StampShape, HeightsAtTheirMarks)
{
    struct Case
    {
        const char* name;
        float x, y;
        float height;
    };
    // Each row is a shape, a point and the height there. For example, the disc falls in a straight
    // line from 1 at radius 0.8 to 0 at radius 0.9, so 0.85 gives 0.5. Names are case-sensitive:
    // "Ring" counts as unknown and gives 0 where "ring" peaks.
    const std::vector<Case> cases = {
        {"disc", 0, 0, 1},      {"disc", 0.8f, 0, 1},    {"disc", 0, 0.85f, 0.5f}, {"disc", 0.9f, 0, 0},
        {"disc", 0.5f, 0.9f, 0}, {"rivet", 0, 0, 1},     {"rivet", 1, 0, 0},       {"rivet", 0.8f, 0.8f, 0},
        {"rivet", 0.6f, 0, 0.8f}, {"ring", 0.78f, 0, 1}, {"ring", 0, -0.78f, 1},   {"ring", 0.64f, 0, 0},
        {"ring", 0.3f, 0, 0},    {"ring", 0.92f, 0, 0},  {"ring", 0, 1.2f, 0},     {"cross", 0, 0, 1},
        {"cross", 0.5f, 0.5f, 0}, {"cross", 0.6f, 0, 1}, {"cross", 0, -0.6f, 1},   {"square", 0.8f, 0, 1},
        {"square", 0, 0, 0},     {"square", 0.5f, 0.8f, 1}, {"diamond", 0.4f, 0.4f, 1}, {"diamond", 0, 0, 0},
        {"Ring", 0.78f, 0, 0},   {"", 0, 0, 0},          {"star", 0.1f, 0.1f, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(stampHeight(c.name, c.x, c.y), c.height, 1e-5f) << c.name << " " << c.x << " " << c.y;
}

TEST(StampShape, DistanceValuesAndProfiles)
{
    // The rivet's distance is the plain radius: 0.3 and 0.4 give 0.5.
    EXPECT_FLOAT_EQ(StampShape("rivet").d(0.3f, 0.4f), 0.5f);
    EXPECT_NEAR(StampShape("disc").d(0.6f, 0), -2, 1e-5f);  // negative inside
    EXPECT_NEAR(StampShape("ring").d(0.5f, 0), 2, 1e-5f);
    EXPECT_NEAR(StampShape("diamond").d(0.5f, -0.5f), 0.2f / 0.13f, 1e-5f);
    // The square is an outline at 0.8, so this point is 0.6 inside it, which is five units of
    // 0.12.
    EXPECT_NEAR(StampShape("square").d(0, 0.2f), 5, 1e-5f);
    EXPECT_NEAR(StampShape("cross").d(1.0f, 0), 0.15f / 0.13f, 1e-5f);  // past the arm's end
    EXPECT_NEAR(StampShape("cross").d(0.3f, 0.26f), 2, 1e-5f);
    // An unknown name lies far outside everywhere, and its height is 0 even for a negative
    // distance.
    EXPECT_EQ(StampShape("nothing").d(0, 0), 9);
    EXPECT_EQ(StampShape("nothing").h(-5), 0);
    // The arm starts at radius 0.04 on the positive x axis.
    EXPECT_NEAR(StampShape("spiral").d(0.04f, 0), 0, 1e-5f);
    // With pitch 0.3 the next turn crosses at 0.34, so 0.19 is midway, 0.15 from both.
    EXPECT_NEAR(StampShape("spiral").d(0.19f, 0), 0.15f / 0.09f, 1e-4f);

    // Spiral and swirl differ in pitch only.
    EXPECT_FLOAT_EQ(StampShape("spiral").pitch, 0.3f);
    EXPECT_FLOAT_EQ(StampShape("swirl").pitch, 0.42f);
    StampShape wide("spiral");
    // The pitch set after construction must take effect in d().
    wide.pitch = 0.42f;
    // Steps of 0.125 and 0.25 are exact in binary, so both loops reach 1 itself.
    for (float x = -1; x <= 1; x += 0.125f)
        for (float y = -1; y <= 1; y += 0.25f)
            EXPECT_EQ(wide.d(x, y), StampShape("swirl").d(x, y)) << x << " " << y;

    // Profiles, including what only the filter asks for: heights above 1
    // below d = 0, and a finite rivet below -1.
    EXPECT_FLOAT_EQ(StampShape("ring").h(-0.5f), 1.5f);
    EXPECT_FLOAT_EQ(StampShape("disc").h(-3), 1);
    EXPECT_FLOAT_EQ(StampShape("disc").h(0.25f), 0.75f);
    EXPECT_FLOAT_EQ(StampShape("rivet").h(-0.6f), 0.8f);
    for (float d : {-1.0f, -1.5f, -40.0f, 1.0f, 3.0f})
    {
        // At or beyond 1 either way, the root of 1 - d * d would be zero or not a number; the
        // height must be exactly 0.
        const float h = StampShape("rivet").h(d);
        EXPECT_TRUE(std::isfinite(h)) << d;
        EXPECT_EQ(h, 0) << d;
    }
}

}  // namespace
