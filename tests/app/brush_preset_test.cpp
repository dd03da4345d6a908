// Brush preset text: the writer's lines, every parameter read back, and the
// reader's rules for headers, clamps, names, curves and bad numbers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/prim.h"
#include "sculpt/brush_params.h"

namespace
{
// A windowless app with the built-in alphas and textures listed.
struct PresetApp
{
    App app;
    // The tests index libAlphas and libTextures directly, so both lists must be filled before a
    // test body runs.
    PresetApp() { app.loadLibrary(); }
    // Runs the reader and checks its two results against each other: accepted text must leave the
    // error empty, refused text must give this exact message. Returning the verdict lets a caller
    // decide whether acceptance itself was right.
    bool apply(const std::string& text)
    {
        std::string error;
        const bool ok = app.applyBrushPreset(text, error);
        EXPECT_EQ(error, ok ? "" : "this is not an Daskolin brush");
        return ok;
    }
};

// Most numbers here are percentages of the stored value: intensity 0.5 is written as 50 and
// spacing 0.12 as 12. Size is the exception and is written unscaled. The last test also feeds this
// text to the reader, so it has to stay valid input as well as expected output.
const char kDefaultText[] =
    "daskolin-brush 1\n"
    "brush Standard\n"
    "size 0.15\n"
    "intensity 50\n"
    "hardness 0\n"
    "focal 0\n"
    "spacing 12\n"
    "stroke Freehand\n"
    "alpha none\n"
    "texture none\n"
    "livemorv off\n"
    "detail 70\n"
    "backface on\n";

// Looks up a table row by key. EXPECT is used because gtest's ASSERT needs a function returning
// void; the failure is recorded and the test goes on with a blank row instead of dereferencing
// null.
const BrushParam& param(const char* key)
{
    const BrushParam* row = brushParam(key);
    EXPECT_NE(row, nullptr) << key;
    // Static, so the returned reference outlives the call.
    static const BrushParam none;
    return row ? *row : none;
}
}  // namespace

TEST(BrushPreset, WriterLinesForTheDefaultAndAChangedBrush)
{
    PresetApp p;
    EXPECT_EQ(p.app.brushPresetText(), kDefaultText);

    App& a = p.app;
    a.setTool(kBrushSnakeHook, -1, 0, 0);
    a.drawSize = 0.333333f;
    a.brush.intensity = 0.125f;
    a.brush.hardness = 0.5f;
    a.brush.focal = -0.25f;
    // A tiny value makes the writer use exponent form: 2.5e-07 times 100 is 2.5e-05. It also lies
    // below the reader's lower limit, which the end of this test relies on.
    a.brush.spacing = 2.5e-07f;
    a.brush.strokeKind = kStrokeDragOut;
    setBrushAlpha(a.brush, a.libAlphas[1].image);
    a.brush.texture = a.libTextures[2].image;
    a.brush.liveMorv = 1;
    a.brush.liveDetail = 0.3f;
    a.brush.backface = 0;
    a.brushCredit = "Ada Maker  https://example.org/ada";
    // brushParamSet takes the number as it stands in the text, not as stored: 50 here means a
    // field value of 0.5. Trails is a plain count, so its 7 is not scaled.
    brushParamSet(a.brush, param("preserveedge"), 50);
    brushParamSet(a.brush, param("buildup"), 0);
    brushParamSet(a.brush, param("trails"), 7);
    // Curve points are set directly on the field, so they are fractions; the writer multiplies
    // them by 100, giving 0 20 40 60 80 100.
    a.brush.depthcurve = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1};
    const std::string text = a.brushPresetText();
    // The option lines do not follow the order of the calls above: buildup comes before
    // preserveedge although it was set after it. Credit stands between the fixed lines and the
    // options.
    EXPECT_EQ(text, "daskolin-brush 1\n"
                    "brush Snake Hook\n"
                    "size 0.333333\n"
                    "intensity 12.5\n"
                    "hardness 50\n"
                    "focal -25\n"
                    "spacing 2.5e-05\n"
                    "stroke Drag Out\n"
                    "alpha " + a.libAlphas[1].name + "\n"
                    "texture " + a.libTextures[2].name + "\n"
                    "livemorv on\n"
                    "detail 30\n"
                    "backface off\n"
                    "credit Ada Maker  https://example.org/ada\n"
                    "option buildup 0\n"
                    "option preserveedge 50\n"
                    "option depthcurve 0 20 40 60 80 100\n"
                    "option trails 7\n");

    // A fresh app takes the same brush back.
    PresetApp q;
    ASSERT_TRUE(q.apply(text));
    EXPECT_EQ(q.app.brush.kind, kBrushSnakeHook);
    EXPECT_FLOAT_EQ(q.app.drawSize, 0.333333f);
    EXPECT_EQ(q.app.brush.alpha->name, a.libAlphas[1].name);
    EXPECT_EQ(q.app.brush.texture, a.libTextures[2].image);
    EXPECT_EQ(q.app.brushCredit, a.brushCredit);
    // Spacing is the one line that does not survive: 2.5e-05 is under the minimum of 3, so it
    // reads as 0.03 and is written as 3. The expected text is spliced from everything before
    // "spacing", the new line, and everything from "stroke" on.
    EXPECT_EQ(q.app.brushPresetText(), text.substr(0, text.find("spacing")) + "spacing 3\n" +
                                           text.substr(text.find("stroke")));
}

TEST(BrushPreset, EveryParameterOffItsDefaultReadsBackEqual)
{
    const std::vector<BrushParam>& rows = brushParams();
    // Pins the size of the table, so adding or removing a parameter has to be acknowledged here.
    ASSERT_EQ(rows.size(), 80u);
    const BrushSettings d;
    PresetApp p;
    for (const BrushParam& row : rows) {
        if (row.kind == kParamCurve) {
            // The row holds a pointer to member that picks the curve in the settings. Six points
            // within 0 to 1 are needed, since other lengths are not kept and values outside are
            // clamped.
            p.app.brush.*row.curveField = {0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.05f};
            continue;
        }
        const float now = brushParamGet(d, row);
        // Picks a value that differs from the default yet stays in range, so clamping cannot blur
        // the comparison. A switch flips, an integer moves by one, and a float moves a quarter of
        // its range, downwards if upwards would pass the maximum. Limits are in stored units and
        // the value in text units, hence the scale: with range 0 to 1, scale 100 and default 80,
        // 105 is too high, so 55 is used.
        float v = 0;
        if (row.kind == kParamBool) v = now > 0.5f ? 0 : 1;
        else if (row.kind == kParamInt) v = now + 1 <= row.max ? now + 1 : now - 1;
        else v = now + 0.25f * (row.max - row.min) * row.scale <= row.max * row.scale
                     ? now + 0.25f * (row.max - row.min) * row.scale
                     : now - 0.25f * (row.max - row.min) * row.scale;
        ASSERT_TRUE(brushParamSet(p.app.brush, row, v)) << row.key;
        // Without a real change, the round trip below would pass even if the parameter were
        // missing from the text.
        ASSERT_NE(brushParamGet(p.app.brush, row), now) << row.key;
    }
    const std::string text = p.app.brushPresetText();

    PresetApp q;
    ASSERT_TRUE(q.apply(text));
    for (const BrushParam& row : rows) {
        if (row.kind == kParamCurve)
            EXPECT_EQ(q.app.brush.*row.curveField, p.app.brush.*row.curveField) << row.key;
        else
            EXPECT_FLOAT_EQ(brushParamGet(q.app.brush, row), brushParamGet(p.app.brush, row)) << row.key;
    }
    // Writing again from the reread brush also catches differences the float comparison above
    // would tolerate.
    EXPECT_EQ(q.app.brushPresetText(), text);
}

TEST(BrushPreset, ReaderEdgeCases)
{
    const std::string head = "daskolin-brush 1\n";
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
        // Left null in the refused cases, where the loop compares the whole text instead.
        std::function<void(App&)> check;
    };
    const std::string alpha = builtinAlphaNames()[1];
    const Case cases[] = {
        {"clamped to the ranges", head + "hardness 100\nspacing 1\nintensity 0\ndetail 0\nsize 9\nfocal -300\n", true,
         [](App& a) {
             // The limits in text units are 95 for hardness, 3 for spacing and 1 for intensity and
             // detail, so 100 becomes 0.95 and 1 becomes 0.03.
             EXPECT_FLOAT_EQ(a.brush.hardness, 0.95f);
             EXPECT_FLOAT_EQ(a.brush.spacing, 0.03f);
             EXPECT_FLOAT_EQ(a.brush.intensity, 0.01f);
             EXPECT_FLOAT_EQ(a.brush.liveDetail, 0.01f);
             EXPECT_FLOAT_EQ(a.drawSize, 2);
             EXPECT_FLOAT_EQ(a.brush.focal, -1);
         }},
        {"a word for a number reads as 0", head + "size big\nhardness x\n", true,
         [](App& a) {
             // The word reads as 0 and is then clamped like a number: size lands on its minimum of
             // 0.005, while 0 is allowed for hardness.
             EXPECT_FLOAT_EQ(a.drawSize, 0.005f);
             EXPECT_FLOAT_EQ(a.brush.hardness, 0);
         }},
        {"numbers that are not finite are ignored",
         head + "size nan\nintensity inf\nhardness -inf\nspacing 1e999\nfocal NAN\ndetail nan\n"
                "option preserveedge nan\noption depthcurve 0 20 nan 60 80 100\n",
         true,
         [](App& a) {
             // These are the loop's starting values, so an ignored line leaves the setting alone.
             // 1e999 counts as infinite because it overflows.
             EXPECT_FLOAT_EQ(a.drawSize, 0.4f);
             EXPECT_FLOAT_EQ(a.brush.intensity, 0.6f);
             EXPECT_FLOAT_EQ(a.brush.hardness, 0.2f);
             EXPECT_FLOAT_EQ(a.brush.spacing, 0.3f);
             EXPECT_FLOAT_EQ(a.brush.focal, 0.1f);
             EXPECT_FLOAT_EQ(a.brush.liveDetail, 0.4f);
             EXPECT_FLOAT_EQ(a.brush.preserveedge, 0.7f);
             // One bad point discards the whole curve.
             EXPECT_TRUE(a.brush.depthcurve.empty());
         }},
        {"brush names in any case", head + "BRUSH snake hook\n", true,
         [](App& a) { EXPECT_EQ(a.brush.kind, kBrushSnakeHook); }},
        {"brush name as written", head + "brush Snake Hook\nstroke drag along\n", true,
         [](App& a) {
             EXPECT_EQ(a.brush.kind, kBrushSnakeHook);
             EXPECT_EQ(a.brush.strokeKind, kStrokeDragAlong);
         }},
        {"an unknown brush still resets the options and the credit", head + "brush Nothing\nstroke nothing\n", true,
         [](App& a) {
             // The kind and stroke stay as the loop set them, but the options and credit are
             // cleared. The case with nan has no brush line and keeps preserveedge at 0.7, so it
             // is the brush line that resets options, even with an unknown name.
             EXPECT_EQ(a.brush.kind, kBrushMove);
             EXPECT_EQ(a.brushCredit, "");
             EXPECT_FLOAT_EQ(a.brush.preserveedge, 0);
             EXPECT_TRUE(a.brush.zerocurve.empty());
             EXPECT_EQ(a.brush.strokeKind, kStrokeDots);
         }},
        {"an alpha the Library lacks", head + "alpha Not There\n", true,
         [](App& a) { EXPECT_FALSE(a.brush.alpha); }},
        {"alpha none", head + "alpha none\n", true, [](App& a) { EXPECT_FALSE(a.brush.alpha); }},
        {"alpha and texture by name in any case", head + "alpha " + lowerOf(alpha) + "\ntexture NONE\n", true,
         [alpha](App& a) {
             ASSERT_TRUE(a.brush.alpha);
             EXPECT_EQ(a.brush.alphaSource->name, alpha);
             EXPECT_FALSE(a.brush.texture);
         }},
        {"curves of five and seven points stay empty, six are clamped",
         head + "option depthcurve 0 20 40 60 80\noption zerocurve 0 1 2 3 4 5 6\noption pencurve -50 20 40 60 80 250\n",
         true,
         [](App& a) {
             EXPECT_TRUE(a.brush.depthcurve.empty());
             // The loop starts zerocurve with six points, so a curve of the wrong length clears
             // the old one rather than leaving it.
             EXPECT_TRUE(a.brush.zerocurve.empty());
             EXPECT_EQ(a.brush.pencurve, (std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}));
         }},
        {"options by key or label, unknown words ignored",
         head + "option Preserve-Edge 40\noption nothing 3\noption trails\noption trails 500\n", true,
         [](App& a) {
             EXPECT_FLOAT_EQ(a.brush.preserveedge, 0.4f);
             // Clamped to the maximum of 50, without a percentage.
             EXPECT_EQ(a.brush.trails, 50);
         }},
        {"blank lines and comments before the header", "\n# a brush\n   \n#x\r\n" + head + "hardness 10\n", true,
         [](App& a) { EXPECT_FLOAT_EQ(a.brush.hardness, 0.1f); }},
        {"header in capitals, its version not read", "DASKOLIN-BRUSH 7\nhardness 10", true,
         [](App& a) { EXPECT_FLOAT_EQ(a.brush.hardness, 0.1f); }},
        {"Windows line ends", "daskolin-brush 1\r\nbrush Snake Hook\r\nhardness 10\r\ncredit A  B \r\n", true,
         [](App& a) {
             EXPECT_EQ(a.brush.kind, kBrushSnakeHook);
             EXPECT_FLOAT_EQ(a.brush.hardness, 0.1f);
             EXPECT_EQ(a.brushCredit, "A  B");
         }},
        {"a credit keeps case and inner spaces, loses trailing ones", head + "credit Jo  de  LA Rue   \n", true,
         [](App& a) { EXPECT_EQ(a.brushCredit, "Jo  de  LA Rue"); }},
        {"a first real line starting with a space", " daskolin-brush 1\nhardness 10\n", false, nullptr},
        {"the key spelt with a blank", "daskolin brush 1\nhardness 10\n", false, nullptr},
        {"a header after another line", "hardness 10\ndaskolin-brush 1\n", false, nullptr},
        {"empty text", "", false, nullptr},
        {"only comments", "# daskolin-brush 1\n\n", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetApp p;
        App& a = p.app;
        // Starting values differ from the defaults and from what the cases expect after a change,
        // so a check can tell ignored, clamped and reset apart.
        a.setTool(kBrushMove, -1, 0, 0);
        a.drawSize = 0.4f;
        a.brush.intensity = 0.6f;
        a.brush.hardness = 0.2f;
        a.brush.spacing = 0.3f;
        a.brush.focal = 0.1f;
        a.brush.liveDetail = 0.4f;
        a.brush.strokeKind = kStrokeDots;
        a.brushCredit = "Before";
        a.brush.preserveedge = 0.7f;
        a.brush.zerocurve = {0, 0, 0, 1, 1, 1};
        setBrushAlpha(a.brush, a.libAlphas[0].image);
        // A refused text must change nothing the writer can show, even when valid lines follow or
        // precede the bad header.
        const std::string before = a.brushPresetText();
        EXPECT_EQ(p.apply(c.text), c.accepted);
        if (c.check) c.check(a);
        if (!c.accepted) {
            EXPECT_EQ(a.brushPresetText(), before);
        }
    }
}

TEST(BrushPreset, LiveMorvStaysOffOnASubtoolWithLevels)
{
    PresetApp p;
    App& a = p.app;
    const std::string text = "daskolin-brush 1\nlivemorv ON\n";
    EXPECT_TRUE(p.apply(text));
    EXPECT_EQ(a.brush.liveMorv, 1);  // no subtool

    a.scene.reset(prim::sphere(1.0f, 4));
    // Cleared first, so the 1 below has to come from the text.
    a.brush.liveMorv = 0;
    EXPECT_TRUE(p.apply(text));
    EXPECT_EQ(a.brush.liveMorv, 1);  // one level

    a.scene.divide(false);
    ASSERT_EQ(a.scene.activeTool()->levels.size(), 2u);
    // Set beforehand, so the 0 below shows that the reader switches it off rather than merely
    // declining to switch it on.
    a.brush.liveMorv = 1;
    EXPECT_TRUE(p.apply(text));
    EXPECT_EQ(a.brush.liveMorv, 0);
}

TEST(BrushPreset, OptionsAtTheirDefaultAreNotWrittenAndComeBackThroughTheBrushLine)
{
    PresetApp p;
    App& a = p.app;
    brushParamSet(a.brush, param("preserveedge"), 50);
    // The writer compares values with the defaults; having been set once does not make an option
    // appear.
    brushParamSet(a.brush, param("preserveedge"), 0);  // back at its default
    EXPECT_EQ(a.brushPresetText().find("option"), std::string::npos);

    // A percentage, a curve and a count are moved off their defaults. The text applied next has no
    // option lines, so its brush line must bring them back.
    a.brush.preserveedge = 0.9f;
    a.brush.cavitycurve = {1, 1, 1, 0, 0, 0};
    a.brush.trails = 9;
    ASSERT_TRUE(p.apply(kDefaultText));
    EXPECT_FLOAT_EQ(a.brush.preserveedge, 0);
    EXPECT_TRUE(a.brush.cavitycurve.empty());
    EXPECT_EQ(a.brush.trails, 1);
}
