// brush_set over the brush parameter table, the gravity direction, and the
// stroke modifiers: stroke_modifier, backtrack and lazy_relative.
#include <gtest/gtest.h>

#include <string>

#include "script/script.h"
#include "sculpt/brush_params.h"
#include "tests/script/line_reply.h"

namespace
{
// Each test sends script lines through one ScriptEnv, compares the whole reply, then reads
// env.brush to see what was stored. gtest builds a new fixture for each test, so settings carry
// from line to line inside a test but not between tests. The order of the lines is therefore part
// of the checks: a read-back or a refused line is judged against what the lines before it left.
// SetUp must run first, because it points the environment at the fixture's scene.
struct BrushSetWords : ::testing::Test
{
    // Declared before env, which points at it, so that the scene is destroyed after the
    // environment.
    Scene scene;
    ScriptEnv env;
    void SetUp() override { env.scene = &scene; }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
};
}  // namespace

TEST_F(BrushSetWords, ListNamesEveryRowInTableOrder)
{
    const std::string list = line("brush_set LIST");
    // The expected text is built from the same table the word reads, so a new row needs no change
    // here. The gravity direction takes three numbers and is added by hand after the loop.
    std::string want = "brush options:";
    for (const BrushParam& row : brushParams())
        want += std::string("\n  ") + row.key + "  (" + row.group + " > " + row.label + ")";
    want += "\n  gravitydirection x y z";
    EXPECT_EQ(list, want);
    // rfind with position 0 can match only at the start, so this is a prefix test. It pins the
    // first row as literal text, which the loop above would not do.
    EXPECT_EQ(list.rfind("brush options:\n  buildup  (Samples > Buildup)\n", 0), 0u);
    const std::string usage = "FAIL: usage: brush_set option value   (brush_set list shows every option; a curve "
                              "takes six numbers 0-100, or default)";
    EXPECT_EQ(line("brush_set"), usage);
    EXPECT_EQ(line("brush_set gravity_strength 1 2"), usage);
    EXPECT_EQ(line("brush_set wobble 3"), "FAIL: there is no brush option called wobble (brush_set list shows them)");
}

TEST_F(BrushSetWords, NumbersSwitchesAndRanges)
{
    BrushSettings& b = env.brush;
    struct Case
    {
        const char* line;
        const char* reply;
    };
    // The rows run in order: the bare Gravity-Strength expects the 50 stored just before it. The
    // range has a little slack at both ends: 100.00005 is taken as 100 and -0.00005 as 0, while
    // 100.001 and -0.001 are refused.
    const Case cases[] = {
        // Floats are typed and answered in display units (here per cent).
        {"brush_set gravity_strength 50", "Gravity Strength 50"},
        {"brush_set Gravity-Strength", "Gravity Strength is 50"},
        {"brush_set gravity_strength 100.00005", "Gravity Strength 100"},
        {"brush_set gravity_strength -0.00005", "Gravity Strength 0"},
        {"brush_set gravity_strength -0.001", "FAIL: Gravity Strength must be 0 to 100"},
        {"brush_set gravity_strength 100.001", "FAIL: Gravity Strength must be 0 to 100"},
        {"brush_set gravitystrength x", "FAIL: 'x' is not a number"},
        {"brush_set \"Inner Depth\" -0.5", "Inner Depth -0.5"},
        // Ints are rounded to the nearest.
        {"brush_set wrap_mode 2", "Wrap Mode 2"},
        {"brush_set wrapmode 2.6", "Wrap Mode 3"},
        {"brush_set wrap_mode 9", "FAIL: Wrap Mode must be 1 to 8"},
        {"brush_set wrap_mode 1e30", "FAIL: Wrap Mode must be 1 to 8"},
        // Switches are read back from the field.
        {"brush_set depth_mask on", "Depth Mask on"},
        {"brush_set depthmask", "Depth Mask is 1"},
        {"brush_set depth_mask 0", "Depth Mask off"},
        {"brush_set depth_mask maybe", "FAIL: expected on or off, got 'maybe'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    // The last accepted line typed -0.00005, so an exact 0 here shows that the value was pulled to
    // the limit before it was stored. The refused lines after it changed nothing.
    EXPECT_FLOAT_EQ(b.gravitystrength, 0);
    // Stored as typed, with no division by 100.
    EXPECT_FLOAT_EQ(b.innerdepth, -0.5f);
    // 2.6 rounded to 3; the refused 9 and 1e30 left it there.
    EXPECT_EQ(b.wrapmode, 3);
    EXPECT_EQ(b.depthmask, 0);
}

TEST_F(BrushSetWords, CurveRowsAndGravityDirection)
{
    BrushSettings& b = env.brush;
    EXPECT_EQ(line("brush_set depth_curve"), "Depth Curve: default");
    EXPECT_EQ(line("brush_set depth_curve 10 20"), "FAIL: Depth Curve takes six numbers, 0 to 100, or default");
    // A curve value out of range is clamped, not refused as a number row's is: 150 becomes 100 and
    // is stored as 1.
    EXPECT_EQ(line("brush_set depth_curve 0 20 40 60 80 150"), "Depth Curve set");
    EXPECT_EQ(b.depthcurve, (std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}));
    EXPECT_EQ(line("brush_set \"Depth Curve\""), "Depth Curve: 0 20 40 60 80 100");
    // Five good numbers come before the bad one, so all six must be read before the stored curve
    // is touched.
    EXPECT_EQ(line("brush_set depth_curve 1 2 3 4 5 x"), "FAIL: 'x' is not a number");
    EXPECT_EQ(b.depthcurve.size(), 6u);  // a bad number keeps the curve
    EXPECT_EQ(line("brush_set depth_curve DEFAULT"), "Depth Curve back to how it came");
    EXPECT_TRUE(b.depthcurve.empty());
    EXPECT_EQ(line("brush_set depth_curve"), "Depth Curve: default");

    EXPECT_EQ(line("brush_set gravity_direction 0 0 0"), "FAIL: the direction cannot be 0 0 0");
    EXPECT_EQ(line("brush_set gravity_direction 1 2"), "FAIL: brush_set gravity_direction x y z");
    EXPECT_EQ(line("brush_set gravity_direction 1 2 3 4"), "FAIL: brush_set gravity_direction x y z");
    EXPECT_EQ(line("brush_set gravity_direction 0 -2 0"), "gravity direction set");
    // The direction is stored at unit length: (0, -2, 0) has length 2, so y becomes -1.
    EXPECT_FLOAT_EQ(b.gravityDir.y, -1);
    EXPECT_FLOAT_EQ(b.gravityDir.x, 0);
    // Far too long to square: still its direction.
    EXPECT_EQ(line("brush_set GravityDirection 3e38 -3e38 0"), "gravity direction set");
    // 3e38 fits in a float but its square does not. A plain float length would be infinite and
    // turn the parts into 0; the right answer is 1/sqrt(2) for each, with its sign.
    EXPECT_NEAR(b.gravityDir.x, 0.7071068f, 1e-6f);
    EXPECT_NEAR(b.gravityDir.y, -0.7071068f, 1e-6f);
    // A length this small counts as zero, though x is not exactly 0.
    EXPECT_EQ(line("brush_set gravity_direction 1e-7 0 0"), "FAIL: the direction cannot be 0 0 0");
}

TEST_F(BrushSetWords, StrokeModifiers)
{
    BrushSettings& b = env.brush;
    EXPECT_EQ(line("stroke_modifier repeat 0 100"), "stroke modifier repeat set");
    // Both counts are clamped to 1..64: 0 rises to 1 and 100 drops to 64.
    EXPECT_EQ(b.mRepeat, 1);
    EXPECT_EQ(b.sRepeat, 64);
    // The clamp has to come before the conversion to int, since 1e30 does not fit in one. The
    // second count is left out and still reads 64.
    EXPECT_EQ(line("stroke_modifier Repeat 1e30"), "stroke modifier repeat set");
    EXPECT_EQ(b.mRepeat, 64);
    EXPECT_EQ(b.sRepeat, 64);
    EXPECT_EQ(line("stroke_modifier repeat 5 x"), "FAIL: 'x' is not a number");
    // The 5 was good but is not stored, because the bad second number fails the whole line.
    EXPECT_EQ(b.mRepeat, 64);
    EXPECT_EQ(line("stroke_modifier flow 5"), "stroke modifier flow set");
    // Flow has a floor of 10 per cent, so 5 gives 0.1 and not 0.05.
    EXPECT_FLOAT_EQ(b.sprayFlow, 0.1f);
    EXPECT_EQ(line("stroke_modifier placement 400"), "stroke modifier placement set");
    // Placement may pass 100 per cent but stops at 300, stored as 3.
    EXPECT_FLOAT_EQ(b.sprayPlacement, 3);
    EXPECT_EQ(line("stroke_modifier scale 99"), "stroke modifier scale set");
    EXPECT_FLOAT_EQ(b.sprayScale, 0.95f);
    EXPECT_EQ(line("stroke_modifier color 40"), "stroke modifier color set");
    EXPECT_FLOAT_EQ(b.sprayColor, 0.4f);
    // Words after the switch are ignored here, whereas roll reads its next word as a distance.
    EXPECT_EQ(line("stroke_modifier directional on whatever"), "stroke modifier directional set");
    EXPECT_TRUE(b.directional);
    EXPECT_EQ(line("stroke_modifier SQUARE off"), "stroke modifier square set");
    EXPECT_FALSE(b.square);
    EXPECT_EQ(line("stroke_modifier center off"), "stroke modifier center set");
    EXPECT_FALSE(b.center);
    EXPECT_EQ(line("stroke_modifier roll on 50"), "stroke modifier roll set");
    EXPECT_TRUE(b.roll);
    // The distance is no percentage: 50 is capped at 20 and stored as 20.
    EXPECT_FLOAT_EQ(b.rollDistance, 20);
    EXPECT_EQ(line("stroke_modifier roll off x"), "FAIL: 'x' is not a number");
    // The distance is read before the switch is stored, so the bad number leaves roll on.
    EXPECT_TRUE(b.roll);
    EXPECT_EQ(line("stroke_modifier roll off"), "stroke modifier roll set");
    EXPECT_FALSE(b.roll);
    EXPECT_FLOAT_EQ(b.rollDistance, 20);
    EXPECT_EQ(line("stroke_modifier spin on"),
              "FAIL: expected directional, square, center, roll, placement, scale, color, flow or repeat");
    EXPECT_EQ(line("stroke_modifier placement"),
              "FAIL: usage: stroke_modifier directional|square|center|roll on|off [roll distance] | "
              "placement|scale|color|flow n | repeat m [s]");
}

TEST_F(BrushSetWords, BacktrackAndLazyRelative)
{
    BrushSettings& b = env.brush;
    b.snapToTrack = 0;
    // The short reply does not mention snap, yet the switch is stored.
    EXPECT_EQ(line("backtrack off snap on"), "Backtrack off");
    EXPECT_TRUE(b.snapToTrack);
    // The curvature may follow the switch as a bare number, without its own word.
    EXPECT_EQ(line("backtrack LINE snap off 40"),
              "Backtrack line: the stroke's points lay the track, and the brush runs along it (snap off, curvature 40)");
    EXPECT_EQ(b.trackMode, 2);
    EXPECT_FLOAT_EQ(b.trackCurvature, 0.4f);
    // With the mode alone, snap and curvature keep what the line before stored.
    EXPECT_EQ(line("backtrack path"),
              "Backtrack path: the stroke's points lay the track, and the brush runs along it (snap off, curvature 40)");
    EXPECT_EQ(b.trackMode, 4);
    // The word snap may be left out as well, and 150 is clamped to 100.
    EXPECT_EQ(line("backtrack plane on 150"),
              "Backtrack plane: the stroke's points lay the track, and the brush runs along it (snap on, curvature 100)");
    EXPECT_EQ(line("backtrack line snap on curvature 20"),
              "Backtrack line: the stroke's points lay the track, and the brush runs along it (snap on, curvature 20)");
    EXPECT_EQ(line("backtrack plane off 50"),
              "Backtrack plane: the stroke's points lay the track, and the brush runs along it (snap off, curvature 50)");
    const char* usage = "FAIL: usage: backtrack off|plane|line|spline|path [snap on|off] [curvature 0-100]";
    EXPECT_EQ(line("backtrack spline snap"), usage);
    EXPECT_EQ(line("backtrack spline on 5 6"), usage);
    EXPECT_EQ(line("backtrack spline maybe"), "FAIL: expected on or off, got 'maybe'");
    EXPECT_EQ(b.trackMode, 1);  // nothing stored
    EXPECT_EQ(line("backtrack curve"), "FAIL: expected off, plane, line, spline or path");
    EXPECT_EQ(line("backtrack"), "FAIL: usage: backtrack off|plane|line|spline|path [snap on|off] [curvature 0-100]");

    EXPECT_EQ(line("lazy_relative"), "FAIL: usage: lazy_relative on|off");
    EXPECT_EQ(line("lazy_relative off"), "Lazy Step counts in hundredths of a model unit");
    EXPECT_FALSE(b.lazyRelative);
    EXPECT_EQ(line("LazyRelative on"), "Lazy Step counts in brush sizes");
    EXPECT_TRUE(b.lazyRelative);
}
