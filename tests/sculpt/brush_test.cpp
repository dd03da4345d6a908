/*
 * Pins down the brush tables and the settings struct that strokes are built from. The name and
 * help lookups are read by kind number, inside and outside their ranges. A default-built
 * BrushSettings is then compared with literal values and with the rows of the parameter table, so
 * a changed default or a narrowed range shows up here. The last tests cover copying and moving,
 * where pictures are shared by pointer while curves are owned by each copy.
 */
#include <gtest/gtest.h>

#include <string>

#include "sculpt/brush.h"
#include "sculpt/brush_params.h"

namespace
{

TEST(BrushKinds, NamesAndHelpTexts)
{
    EXPECT_STREQ(brushName(0), "Standard");
    EXPECT_STREQ(brushName(13), "Move");
    EXPECT_STREQ(brushName(21), "Elastic");
    EXPECT_STREQ(brushName(23), "Project");
    EXPECT_STREQ(brushHelp(12), "Relaxes bumps. Hold Shift with any brush to smooth.");
    EXPECT_STREQ(strokeName(0), "Freehand");
    EXPECT_STREQ(strokeName(7), "Grid");
    EXPECT_STREQ(strokeHelp(1), "A dab wherever the cursor is: fast strokes leave dots");
    for (int k = 0; k < kBrushKindCount; ++k)
    {
        std::string help = brushHelp(k);
        // Stops the test on an empty text, because calling back() on an empty string is undefined.
        ASSERT_FALSE(help.empty()) << k;
        EXPECT_EQ(help.back(), '.') << k;
    }
    for (int k = 0; k < kStrokeKindCount; ++k)
    {
        std::string help = strokeHelp(k);
        ASSERT_FALSE(help.empty()) << k;
        // Stroke hints follow the opposite rule to the brush help above: they end without a full
        // stop.
        EXPECT_NE(help.back(), '.') << k;
    }
    // Outside the ranges: "?" and empty texts, never null.
    for (int k : {24, -1, 1 << 30})
        EXPECT_STREQ(brushName(k), "?");
    for (int k : {8, -1})
        EXPECT_STREQ(strokeName(k), "?");
    ASSERT_NE(brushHelp(24), nullptr);
    EXPECT_STREQ(brushHelp(24), "");
    ASSERT_NE(strokeHelp(-1), nullptr);
    EXPECT_STREQ(strokeHelp(-1), "");
}

TEST(BrushSettings, Defaults)
{
    BrushSettings b;
    EXPECT_EQ(b.kind, 0);
    EXPECT_FLOAT_EQ(b.radius, 0.25f);
    EXPECT_FLOAT_EQ(b.intensity, 0.5f);
    EXPECT_FLOAT_EQ(b.spacing, 0.12f);
    EXPECT_EQ(b.symX, 1);
    EXPECT_EQ(b.symY, 0);
    EXPECT_EQ(b.mirror, 1);
    EXPECT_EQ(b.radialCount, 8);
    EXPECT_EQ(b.penIntensity, 1);
    EXPECT_EQ(b.color, vec3(0.8f, 0.25f, 0.2f));
    EXPECT_FLOAT_EQ(b.liveDetail, 0.7f);
    EXPECT_FALSE(b.alpha || b.texture || b.alphaSource);
    EXPECT_FALSE(b.alphaMods.any());
    EXPECT_FLOAT_EQ(b.lazySmooth, 0.3f);
    EXPECT_FLOAT_EQ(b.cavityIntensity, 0.5f);
    EXPECT_TRUE(b.falloff.empty());
    EXPECT_FLOAT_EQ(b.sprayScale, 0.62f);
    EXPECT_EQ(b.mRepeat, 8);
    EXPECT_EQ(b.sRepeat, 4);
    EXPECT_EQ(b.snapToTrack, 1);
    EXPECT_EQ(b.gravityDir, vec3(0, -1, 0));
    EXPECT_EQ(b.elasticityautooff, 1000);
    EXPECT_FLOAT_EQ(b.innerdepth, -1.0f);
    EXPECT_FLOAT_EQ(b.trailintensity, 0.7f);
    EXPECT_FLOAT_EQ(b.livemorvundivideratio, 0.3f);
    EXPECT_EQ(b.wrapmode, 1);
    EXPECT_EQ(b.secondColor, vec3(1, 1, 1));
    EXPECT_EQ(b.alphaMid, 0.0f);
    EXPECT_EQ(b.brushNoiseOn, 0);
    EXPECT_EQ(b.brushNoise.mode, 1);
    EXPECT_FLOAT_EQ(b.brushNoise.scale, 0.15f);
    EXPECT_FLOAT_EQ(b.brushNoise.strength, 0.02f);
    EXPECT_EQ(b.brushNoise.col0, vec3(0.1f, 0.1f, 0.1f));
    EXPECT_EQ(b.brushNoise.col1, vec3(0.95f, 0.95f, 0.95f));
    EXPECT_EQ(b.brushNoise.scl, vec3(1, 1, 1));
    EXPECT_TRUE(b.brushNoise.curve.empty());
    // Every parameter member starts inside its row's range; curves empty.
    for (const BrushParam& p : brushParams())
    {
        // A curve row reaches its member through curveField, a pointer to a vector, so it has no
        // single number to hold against a range.
        if (p.kind == kParamCurve)
        {
            EXPECT_TRUE((b.*p.curveField).empty()) << p.key;
            continue;
        }
        // The row's limits are multiplied by its scale before the comparison, because the value
        // read back is in the units of the member.
        float v = brushParamGet(b, p);
        EXPECT_GE(v, p.min * p.scale) << p.key;
        EXPECT_LE(v, p.max * p.scale) << p.key;
    }
}

TEST(BrushSettings, CopySharesPicturesAndCopiesCurves)
{
    BrushSettings a;
    auto pic = std::make_shared<BrushImage>();
    pic->name = "pic";
    a.alpha = pic;
    a.alphaSource = pic;
    a.falloff = {1, 0.5f, 0};
    a.brushNoise.curve = {0, 1};
    a.alphaMods.curve = {0, 1};

    BrushSettings b;
    b = a;
    EXPECT_EQ(b.alpha.get(), pic.get());
    // Five owners: the local pic, then alpha and alphaSource in both a and b.
    EXPECT_EQ(pic.use_count(), 5);
    // Changes to b must not reach a: the reset drops only b's pointer, and the write to falloff
    // lands in b's own vector.
    b.alpha.reset();
    b.falloff[0] = 0.25f;
    EXPECT_EQ(a.alpha.get(), pic.get());
    EXPECT_EQ(a.alpha->name, "pic");
    EXPECT_FLOAT_EQ(a.falloff[0], 1.0f);

    BrushSettings c;
    c = std::move(a);
    EXPECT_EQ(c.alpha.get(), pic.get());
    EXPECT_EQ(c.falloff.size(), 3u);
    EXPECT_EQ(c.brushNoise.curve.size(), 2u);
    // After the move both picture pointers and all three curves of a are empty, so it no longer
    // keeps the picture alive.
    EXPECT_FALSE(a.alpha);
    EXPECT_FALSE(a.alphaSource);
    EXPECT_TRUE(a.falloff.empty());
    EXPECT_TRUE(a.brushNoise.curve.empty());
    EXPECT_TRUE(a.alphaMods.curve.empty());
}

TEST(BrushSettings, RadialCountIsStoredUnchanged)
{
    BrushSettings b;
    // 200 is far above the default of 8; neither the assignment nor the copy may clamp it.
    b.radialCount = 200;
    BrushSettings c = b;
    EXPECT_EQ(c.radialCount, 200);
}

}  // namespace
