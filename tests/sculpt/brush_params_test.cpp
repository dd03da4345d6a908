/*
 * Checks the brush parameter table and the curve sampling of sculpt/brush_params.h. Text goes
 * through paramKey's loose matching to a table row, and brushParamSet and brushParamGet then use
 * that row to write or read one field of a BrushSettings in display units. The table is shared and
 * compared by address, while the tests that write settings make their own BrushSettings, so they
 * need no order. The CurveAt tests call curveAt directly with literal samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "sculpt/brush_params.h"

namespace
{

// Fetches a row for tests that need one to exist: key must match a row, because the result is
// dereferenced.
const BrushParam& rowOf(const char* key)
{
    const BrushParam* p = brushParam(key);
    EXPECT_NE(p, nullptr) << key;
    return *p;
}

TEST(BrushParams, TableShape)
{
    const std::vector<BrushParam>& t = brushParams();
    ASSERT_EQ(t.size(), 80u);
    // Two calls must give the same table, or the pointer comparisons between rows below would mean
    // nothing.
    EXPECT_EQ(&t, &brushParams());
    EXPECT_STREQ(t[0].key, "buildup");
    EXPECT_STREQ(t[34].label, "Tilt Brush");
    EXPECT_STREQ(t[79].key, "colorgradient");
    EXPECT_STREQ(t[73].group, "Tablet");
    std::set<std::string> keys;
    for (const BrushParam& p : t)
    {
        keys.insert(p.key);
        for (const char* c = p.key; *c; ++c)
            EXPECT_TRUE(*c >= 'a' && *c <= 'z') << p.key;
        EXPECT_NE(std::string(p.help), "") << p.key;
        // Each non-null member pointer adds 1, so a sum of 1 means the row is tied to exactly one
        // field. The four checks after it read as "if the kind is X, the X pointer is set", which
        // makes that one field the kind's own.
        int set =
            (p.floatField != nullptr) + (p.boolField != nullptr) + (p.intField != nullptr) + (p.curveField != nullptr);
        EXPECT_EQ(set, 1) << p.key;
        EXPECT_TRUE(p.kind != kParamFloat || p.floatField) << p.key;
        EXPECT_TRUE(p.kind != kParamBool || p.boolField) << p.key;
        EXPECT_TRUE(p.kind != kParamInt || p.intField) << p.key;
        EXPECT_TRUE(p.kind != kParamCurve || p.curveField) << p.key;
        EXPECT_TRUE(p.scale == 1 || p.scale == 100) << p.key;
        // Every key finds its own row.
        EXPECT_EQ(brushParam(p.key), &p) << p.key;
    }
    // The set drops duplicates, so 80 entries for 80 rows proves the keys unique.
    EXPECT_EQ(keys.size(), 80u);
}

TEST(BrushParams, LooseKeyMatching)
{
    EXPECT_EQ(paramKey("GRAVITY-STRENGTH"), "gravitystrength");
    EXPECT_EQ(paramKey("Soft Dot!1"), "softdot!1");
    const BrushParam* g = brushParam("gravitystrength");
    ASSERT_NE(g, nullptr);
    for (const char* text : {"Gravity Strength", "gravity_strength", "GRAVITY-STRENGTH"})
        EXPECT_EQ(brushParam(text), g) << text;
    // Matching ignores case, spaces, underscores and dashes, but other punctuation stays in the
    // key, so the trailing mark prevents a match.
    EXPECT_EQ(brushParam("gravitystrength!"), nullptr);
    EXPECT_EQ(brushParam(""), nullptr);
    // A label finds its row too: "Tilt Brush" is the label, "tilt" the key.
    EXPECT_STREQ(rowOf("Tilt Brush").key, "tilt");
    EXPECT_STREQ(rowOf("directional mask curve").key, "directionalcurve");
    EXPECT_STREQ(rowOf("MorvPaint Mode").key, "morvpaintmode");
}

TEST(BrushParams, SetClampsAndConverts)
{
    struct Case
    {
        const char* key;
        float in;
        float shown;  // value read back in display units
    };
    // Finite input out of range is clamped and still accepted. Whole-number rows round to nearest,
    // so 2.5 trails gives 3 and 3.49 gives 3, and 3e9, too large for a 32-bit int, must still end
    // at the upper limit. The on/off row buildup turns on only above 0.5.
    const Case cases[] = {
        {"trails", 2.5f, 3},        {"trails", -4, 1},
        {"trails", 99, 50},         {"trails", -2.5f, 1},
        {"trails", 1e30f, 50},      {"trails", -1e30f, 1},
        {"wrapmode", 3.49f, 3},     {"elasticityautooff", 3e9f, 20000},
        {"spinangle", 400, 360},    {"twistrate", 50, 50},
        {"twistrate", -250, -100},  {"innerdepth", 0.5f, 0},
        {"samplesradius", 0, 0.1f}, {"buildup", 0.5f, 0},
        {"buildup", 0.51f, 1},      {"depthmask", 7, 1},
    };
    for (const Case& c : cases)
    {
        BrushSettings b;
        const BrushParam& p = rowOf(c.key);
        EXPECT_TRUE(brushParamSet(b, p, c.in)) << c.key << " " << c.in;
        EXPECT_FLOAT_EQ(brushParamGet(b, p), c.shown) << c.key << " " << c.in;
    }
    // The loop reads back display units; here the stored fields are checked. With a scale of 100,
    // 50 is stored as 0.5.
    BrushSettings b;
    brushParamSet(b, rowOf("twistrate"), 50);
    EXPECT_FLOAT_EQ(b.twistrate, 0.5f);
    brushParamSet(b, rowOf("trails"), 2.5f);
    EXPECT_EQ(b.trails, 3);
}

TEST(BrushParams, NonFiniteValuesAreRefused)
{
    // Unlike a huge finite value such as 1e30, which is clamped, these are refused and leave the
    // field as it was.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const char* key : {"trails", "twistrate", "buildup", "elasticityautooff"})
        for (float x : bad)
        {
            BrushSettings b;
            const BrushParam& p = rowOf(key);
            float before = brushParamGet(b, p);
            EXPECT_FALSE(brushParamSet(b, p, x)) << key;
            EXPECT_EQ(brushParamGet(b, p), before) << key;
        }
}

// A curve has no single number to show, so get gives 0 and set returns false, leaving the samples
// untouched.
TEST(BrushParams, CurveRowsReadZeroAndIgnoreSets)
{
    BrushSettings b;
    b.depthcurve = {0.2f, 0.8f};
    const BrushParam& p = rowOf("depthcurve");
    EXPECT_EQ(p.kind, kParamCurve);
    EXPECT_EQ(p.min, 0.0f);
    EXPECT_EQ(p.max, 1.0f);
    EXPECT_EQ(brushParamGet(b, p), 0.0f);
    EXPECT_FALSE(brushParamSet(b, p, 0.5f));
    EXPECT_EQ(b.depthcurve, (std::vector<float>{0.2f, 0.8f}));
}

TEST(CurveAt, LinearAndAccurate)
{
    // With fewer than two samples the curve acts as the identity on a position limited to [0, 1]:
    // the lone 0.7 is ignored, and 5 gives 1.
    EXPECT_FLOAT_EQ(curveAt({}, 0.3f, false), 0.3f);
    EXPECT_FLOAT_EQ(curveAt({0.7f}, 0.3f, true), 0.3f);
    EXPECT_FLOAT_EQ(curveAt({}, 5.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(curveAt({0, 1}, 0.25f, false), 0.25f);
    // Samples are evenly spaced: 0.75 over two segments is position 1.5, halfway between 0.5 and
    // 1.
    EXPECT_FLOAT_EQ(curveAt({0, 0.5f, 1}, 0.75f, false), 0.75f);
    // Linear is not limited: samples outside [0, 1] pass through.
    EXPECT_FLOAT_EQ(curveAt({0, 3}, 0.5f, false), 1.5f);
    // Catmull-Rom with repeated end samples: 0.5 (0.25 + 0.25 - 0.0625).
    EXPECT_FLOAT_EQ(curveAt({0, 0.5f, 1}, 0.25f, true), 0.21875f);
    EXPECT_FLOAT_EQ(curveAt({1, 0}, 0.5f, true), 0.5f);
}

TEST(CurveAt, OutsideTheRangeGivesTheEndSamples)
{
    const std::vector<float> c = {0.2f, 0.9f, 0.4f, 0.6f};
    for (bool accurate : {false, true})
    {
        EXPECT_FLOAT_EQ(curveAt(c, -2, accurate), 0.2f);
        EXPECT_FLOAT_EQ(curveAt(c, 7, accurate), 0.6f);
        EXPECT_FLOAT_EQ(curveAt(c, 1, accurate), 0.6f);
        // A position that is not a number reads the first sample.
        EXPECT_FLOAT_EQ(curveAt(c, std::nanf(""), accurate), 0.2f);
    }
}

TEST(CurveAt, AccurateStaysWithinUnitRange)
{
    // Unlimited, these segments would reach 1.06875 and -0.06875 at their middle.
    EXPECT_EQ(curveAt({0, 0.9f, 1, 0}, 0.5f, true), 1.0f);
    EXPECT_EQ(curveAt({1, 0.1f, 0, 1}, 0.5f, true), 0.0f);
    // Steep jumps beside flat runs make the cubic overshoot both ways; 1001 positions over 7
    // segments test each about 143 times.
    const std::vector<float> steep = {0, 0, 1, 1, 0, 0.05f, 1, 0.95f};
    for (int k = 0; k <= 1000; ++k)
    {
        float v = curveAt(steep, k / 1000.0f, true);
        ASSERT_GE(v, 0.0f) << k;
        ASSERT_LE(v, 1.0f) << k;
    }
}

}  // namespace
