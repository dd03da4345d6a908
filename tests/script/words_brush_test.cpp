// The words that set the script's brush: colour, kind, size, the number
// settings, stroke kind, alpha and texture, invert, backface, symmetry and
// fill; and its behaviour along a stroke: lazy, imbed, automask, falloff and
// the alpha changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sculpt/png_write.h"
#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_files.h"

namespace
{
// Each test sends script lines through one ScriptEnv and checks the reply together with the field
// it should have changed. Settings last for the whole test, so the tables are sequences and not
// sets of separate cases: a row's expected value may come from a row above it. Words differ in
// what a bad line leaves behind. Colour and falloff keep the old value, while symmetry, lazy,
// automask and some alpha changes store the parts read before the failure, and the tests pin this
// down word by word.
struct BrushWords : ::testing::Test
{
    Scene scene;  // the default sphere
    ScriptEnv env;
    void SetUp() override { env.scene = &scene; }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
};

// Builds the reply that the list sub-words give. An empty result so far marks the first name,
// which gets no separator; no names give an empty string.
std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}
}  // namespace

TEST_F(BrushWords, NumberSettingsClampAndStoreTheirParts)
{
    BrushSettings& b = env.brush;
    // The field is a pointer, so the loop reads the live value after each line. Pressure needs
    // this too, as it sits in the environment and not in BrushSettings.
    struct Case
    {
        const char* line;
        const char* reply;
        float* field;
        float stored;
    };
    // Apart from pressure, the settings are typed in per cent and stored as fractions: spacing 1
    // is raised to its floor of 3 and stored as 0.03. Pressure is stored as typed, and only its
    // reply is rounded, so 0.456 answers 0.46. The nan row matters because common number parsers
    // accept that word, and a NaN would slip through a clamp made of comparisons.
    const Case cases[] = {
        {"intensity 150", "intensity 100", &b.intensity, 1},
        {"Intensity 25", "intensity 25", &b.intensity, 0.25f},
        {"spacing 1", "spacing 3", &b.spacing, 0.03f},
        {"hardness 99", "hardness 95", &b.hardness, 0.95f},
        {"pressure 0.456", "pressure 0.46", &env.pressure, 0.456f},
        {"pressure -2", "pressure 0.00", &env.pressure, 0},
        {"depth 30", "planar cut depth 30", &b.planarDepth, 0.3f},
        {"focal -150", "focal shift -100", &b.focal, -1},
        // Failures leave the field as the line before set it.
        {"focal", "FAIL: usage: focal -100 to 100", &b.focal, -1},
        {"hardness x", "FAIL: 'x' is not a number", &b.hardness, 0.95f},
        {"spacing 5 6", "FAIL: usage: spacing 3-60", &b.spacing, 0.03f},
        {"intensity nan", "FAIL: 'nan' is not a number", &b.intensity, 0.25f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        EXPECT_FLOAT_EQ(*c.field, c.stored) << c.line;
    }
}

TEST_F(BrushWords, ColorByNumbersAndByHex)
{
    const char* usage = "FAIL: usage: color r g b | color #rrggbb";
    struct Case
    {
        const char* line;
        const char* reply;
        vec3 stored;
    };
    // Channels are clamped to 0..255 and stored divided by 255: in #ff8000 the hex 80 is 128,
    // stored as 128/255. The row #-12345 has the right length, so a length check alone would let
    // its minus sign through to the hex parser.
    const Case cases[] = {
        {"color #ff8000", "color 255 128 0", vec3(1, 128.0f / 255, 0)},
        {"colour 300 -5 128", "color 255 0 128", vec3(1, 0, 128.0f / 255)},
        {"COLOR #0A0b0C", "color 10 11 12", vec3(10.0f / 255, 11.0f / 255, 12.0f / 255)},
        // Every failure keeps the colour before it.
        {"color #ff80", usage, vec3(10.0f / 255, 11.0f / 255, 12.0f / 255)},
        {"color ff8000", usage, vec3(10.0f / 255, 11.0f / 255, 12.0f / 255)},
        {"color #ff80zz", usage, vec3(10.0f / 255, 11.0f / 255, 12.0f / 255)},
        {"color #-12345", usage, vec3(10.0f / 255, 11.0f / 255, 12.0f / 255)},
        {"color 1 2", usage, vec3(10.0f / 255, 11.0f / 255, 12.0f / 255)},
        {"color", usage, vec3(10.0f / 255, 11.0f / 255, 12.0f / 255)},
        {"color a b c", "FAIL: 'c' is not a number", vec3(10.0f / 255, 11.0f / 255, 12.0f / 255)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(env.brush.color[k], c.stored[k]) << c.line;
    }
}

TEST_F(BrushWords, SizeKindAndStrokeType)
{
    // A radius of zero or less is refused, where spacing or intensity would be clamped.
    EXPECT_EQ(line("size 0"), "FAIL: radius must be above 0");
    EXPECT_EQ(line("size -1"), "FAIL: radius must be above 0");
    EXPECT_EQ(line("size"), "FAIL: usage: size radius");
    // The three failed lines left the radius the brush started with.
    EXPECT_FLOAT_EQ(env.brush.radius, 0.25f);
    EXPECT_EQ(line("size 0.0001"), "brush radius 0.0001");
    EXPECT_FLOAT_EQ(env.brush.radius, 0.0001f);
    // The reply carries five significant digits, so a large radius is answered in exponent form.
    EXPECT_EQ(line("size 12345678"), "brush radius 1.2346e+07");

    // Names match whatever their case, and with or without hyphens, underscores and spaces.
    for (const char* name : {"morvbuildup", "Morv-Buildup", "morv_buildup", "MORV BUILDUP"}) {
        // Set back each time, so that a match from the spelling before cannot pass for this one.
        env.brush.kind = 0;
        // The quotes keep a name with a space together as one word.
        EXPECT_EQ(line(std::string("brush \"") + name + "\""), std::string("brush ") + brushName(2)) << name;
        EXPECT_EQ(env.brush.kind, 2) << name;
    }
    EXPECT_EQ(line("brush snake_hook"), std::string("brush ") + brushName(kBrushSnakeHook));
    EXPECT_EQ(line("brush project"), std::string("brush ") + brushName(kBrushProject));
    EXPECT_EQ(line("brush Foo-Bar"), "FAIL: unknown brush 'Foo-Bar'");
    EXPECT_EQ(line("brush"), "FAIL: usage: brush name");
    // Neither the unknown name nor the missing one changed the kind.
    EXPECT_EQ(env.brush.kind, kBrushProject);

    // The expected reply is put together from strokeName and strokeHelp, so rewording the help
    // text does not break this test.
    EXPECT_EQ(line("stroke_type colorspray"),
              std::string("stroke type ") + strokeName(5) + ": " + strokeHelp(5));
    EXPECT_EQ(env.brush.strokeKind, kStrokeColorSpray);
    EXPECT_EQ(line("stroketype Drag-Out"), std::string("stroke type ") + strokeName(2) + ": " + strokeHelp(2));
    EXPECT_EQ(env.brush.strokeKind, kStrokeDragOut);
    EXPECT_EQ(line("stroke_type zigzag"),
              "FAIL: unknown stroke type 'zigzag'. Use freehand, dots, dragout, dragalong or spray");
    EXPECT_EQ(env.brush.strokeKind, kStrokeDragOut);
}

TEST_F(BrushWords, AlphaAndTexturePictures)
{
    BrushSettings& b = env.brush;
    const std::vector<std::string>& alphas = builtinAlphaNames();
    const std::vector<std::string>& textures = builtinTextureNames();
    // These are ASSERTs because the first name of each list is used below, and indexing an empty
    // vector is undefined.
    ASSERT_FALSE(alphas.empty());
    ASSERT_FALSE(textures.empty());
    EXPECT_EQ(line("alpha list"), joined(alphas));
    EXPECT_EQ(line("texture LIST"), joined(textures));

    const BrushImagePtr first = builtinAlpha(alphas[0], 256);
    EXPECT_EQ(line("alpha \"" + alphas[0] + "\""), "alpha " + first->name + " (256 x 256)");
    // This compares pointers, so the word must hand out the same image as the call above, not an
    // equal copy.
    EXPECT_EQ(b.alphaSource, first);
    EXPECT_TRUE(b.alpha);
    const BrushImagePtr tex = builtinTexture(textures[0], 256);
    EXPECT_EQ(line("texture \"" + textures[0] + "\""), "texture " + tex->name + " (256 x 256)");
    EXPECT_EQ(b.texture, tex);

    // A missing name keeps the pictures and lists the built-in ones.
    EXPECT_EQ(line("alpha nothing_here.png"), "FAIL: there is no alpha called 'nothing_here.png' and no such picture "
                                              "file. Built in: " + joined(alphas));
    EXPECT_EQ(line("texture \"\""), "FAIL: there is no texture called '' and no such picture file. Built in: " +
                                       joined(textures));
    EXPECT_EQ(b.alphaSource, first);
    EXPECT_EQ(b.texture, tex);
    EXPECT_EQ(line("alpha"), "FAIL: usage: alpha none|name|\"picture.png\"   |   alpha turn degrees");
    EXPECT_EQ(line("texture a b"), "FAIL: usage: texture none|name|\"picture.png\"");

    // A picture file, relative to the script's folder.
    testfiles::TempDir dir;
    // 8 by 4 pixels with four bytes each, all at full value.
    std::vector<uint8_t> rgba(8 * 4 * 4, 255);
    ASSERT_TRUE(render::writePng(dir / "dots.png", 8, 4, rgba));
    // Relative picture names are looked up from here. The reply then names the picture without its
    // extension.
    env.baseDir = dir.dir.string();
    EXPECT_EQ(line("alpha dots.png"), "alpha dots (8 x 4)");
    EXPECT_EQ(b.alphaSource->width, 8);
    // A control-folder script may not leave its folder.
    ASSERT_TRUE(render::writePng(dir / "../daskolin_i33_outside.png", 8, 4, rgba));
    // Turned on after the picture outside the folder was written, so the refusal is about the path
    // and not about a missing file.
    env.confinePaths = true;
    const std::string refused = line("alpha ../daskolin_i33_outside.png");
    EXPECT_EQ(refused.rfind("FAIL: the path ../daskolin_i33_outside.png leaves the script's folder", 0), 0u) << refused;
    // The picture lies beside the temporary folder, not in it, so it is removed by hand.
    std::filesystem::remove(dir / "../daskolin_i33_outside.png");
    EXPECT_EQ(b.alphaSource->width, 8);

    EXPECT_EQ(line("alpha turn 90"), "alpha and texture turned 90 degrees");
    // Typed in degrees and stored in radians: 90 becomes pi/2.
    EXPECT_FLOAT_EQ(b.alphaTurn, 1.5707964f);
    // Alpha and texture share one angle, so turning the texture replaces the 90 set through alpha.
    EXPECT_EQ(line("texture Turn -45"), "alpha and texture turned -45 degrees");
    EXPECT_FLOAT_EQ(b.alphaTurn, -0.7853982f);
    EXPECT_EQ(line("alpha turn x"), "FAIL: 'x' is not a number");

    EXPECT_EQ(line("texture none"), "no texture: the Paint brush lays down the colour");
    EXPECT_FALSE(b.texture);
    // The word off does the same as none. The working alpha and its source must both go, or a
    // later change could rebuild the alpha from the source.
    EXPECT_EQ(line("alpha OFF"), "no alpha: the round brush");
    EXPECT_FALSE(b.alpha);
    EXPECT_FALSE(b.alphaSource);
}

TEST_F(BrushWords, SwitchesAndSymmetry)
{
    BrushSettings& b = env.brush;
    EXPECT_EQ(line("invert on"), "invert on");
    EXPECT_TRUE(b.reverse);
    EXPECT_EQ(line("invert maybe"), "FAIL: expected on or off, got 'maybe'");
    EXPECT_TRUE(b.reverse);
    EXPECT_EQ(line("backface off"), "backface masking off");
    EXPECT_FALSE(b.backface);
    EXPECT_EQ(line("backface"), "FAIL: usage: backface on|off");

    // A row holds the whole symmetry state expected after its line, so a field changed by accident
    // shows up as well.
    struct Case
    {
        const char* line;
        const char* reply;
        uint8_t x, y, z, mirror, radial;
        int count;
        uint8_t local;
    };
    const char* odd = "FAIL: usage: symmetry x [mirror on|off] [radial n|off] [local on|off]";
    // The pairs after the axes are stored as they are read, and the axes last. So "symmetry y
    // mirror off radial 65" turns mirror off but leaves the axis on x. Turning radial off clears
    // the flag and keeps the count, which is why 6 stays in the rows below it. The count is cut,
    // not rounded: 64.9 gives 64, where rounding would give 65 and be refused.
    const Case cases[] = {
        {"symmetry xz", "symmetry xz", 1, 0, 1, 1, 0, 8, 0},
        {"symmetry ZYX", "symmetry zyx", 1, 1, 1, 1, 0, 8, 0},
        {"symmetry y radial 6 local on", "symmetry y, radial 6, local", 0, 1, 0, 1, 1, 6, 1},
        {"symmetry none mirror off local off", "symmetry off, radial 6, no mirror", 0, 0, 0, 0, 1, 6, 0},
        {"symmetry x radial off mirror on", "symmetry x", 1, 0, 0, 1, 0, 6, 0},
        {"symmetry x radial 64.9", "symmetry x, radial 64", 1, 0, 0, 1, 1, 64, 0},
        // Failures: pairs read before the failing step are already stored.
        {"symmetry y radial 1", "FAIL: radial count must be 2 to 64", 1, 0, 0, 1, 1, 64, 0},
        {"symmetry y radial 1e30", "FAIL: radial count must be 2 to 64", 1, 0, 0, 1, 1, 64, 0},
        {"symmetry y mirror off radial 65", "FAIL: radial count must be 2 to 64", 1, 0, 0, 0, 1, 64, 0},
        {"symmetry y mirror", odd, 1, 0, 0, 0, 1, 64, 0},
        {"symmetry y mirror on local", odd, 1, 0, 0, 1, 1, 64, 0},
        {"symmetry q local on", "FAIL: expected off or a mix of x, y, z", 1, 0, 0, 1, 1, 64, 1},
        {"symmetry z spin 3", "FAIL: expected mirror, radial or local, got 'spin'", 1, 0, 0, 1, 1, 64, 1},
        {"symmetry", "FAIL: usage: symmetry off|x|y|z|xy|xz|yz|xyz [mirror on|off] [radial n|off] [local on|off]", 1,
         0, 0, 1, 1, 64, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        // The fields are cast to int because gtest would print a uint8_t as a character.
        EXPECT_EQ(int(b.symX), c.x) << c.line;
        EXPECT_EQ(int(b.symY), c.y) << c.line;
        EXPECT_EQ(int(b.symZ), c.z) << c.line;
        EXPECT_EQ(int(b.mirror), c.mirror) << c.line;
        EXPECT_EQ(int(b.radial), c.radial) << c.line;
        EXPECT_EQ(b.radialCount, c.count) << c.line;
        EXPECT_EQ(int(b.localSym), c.local) << c.line;
    }
}

TEST_F(BrushWords, FillNeedsTheSubtoolAndTheSceneOperation)
{
    RenderSettings view;
    view.paint = 0;
    env.view = &view;
    // Taken before the fill, so the refusal branch can show that no undo step was added.
    const size_t steps = scene.undoStack.size();
    const std::string reply = line("fill");
    // The scene's fill answers for itself; while it refuses, nothing changes.
    if (reply.rfind("FAIL: ", 0) == 0) {
        EXPECT_EQ(scene.undoStack.size(), steps);
        EXPECT_EQ(view.paint, 0);
    } else {
        // A fill that succeeds also switches the view to show paint, which was turned off above.
        EXPECT_EQ(reply, "filled");
        EXPECT_EQ(view.paint, 1);
    }
    // No subtool has this index, so the word must refuse before it uses one.
    scene.active = 4;
    EXPECT_EQ(line("fill"), "FAIL: there is no active subtool");
}

TEST_F(BrushWords, LazyImbedAndAutomask)
{
    BrushSettings& b = env.brush;
    // Known values, so the first reply shows that a bare "on" keeps all three numbers.
    b.lazyRadius = 2;
    b.lazySmooth = 0.4f;
    b.lazyStep = 0.1f;
    EXPECT_EQ(line("lazy on"), "Lazy Mouse on: string 2 brush radii, smooth 40, step 10");
    // The string is capped at 10; smooth and step are not given and stay as they were.
    EXPECT_EQ(line("lazy on 20"), "Lazy Mouse on: string 10 brush radii, smooth 40, step 10");
    EXPECT_EQ(line("lazy on 0.5 150 -3"), "Lazy Mouse on: string 0.5 brush radii, smooth 100, step 0");
    EXPECT_EQ(line("lazy off 3"), "Lazy Mouse off");
    // The reply to off leaves out the string, but the 3 is stored all the same.
    EXPECT_FLOAT_EQ(b.lazyRadius, 3);
    // The switch is stored before the numbers are read.
    EXPECT_EQ(line("lazy on 1 x"), "FAIL: 'x' is not a number");
    EXPECT_TRUE(b.lazyMouse);
    // Each number is stored as it is read, so the 1 stays although the next word fails.
    EXPECT_FLOAT_EQ(b.lazyRadius, 1);
    EXPECT_EQ(line("lazy"), "FAIL: usage: lazy on|off [string 0-10] [smooth 0-100] [step 0-100]");

    // Clamped to -100..100, then stored as a fraction, so -150 ends as -1.
    EXPECT_EQ(line("imbed -150"), "imbed -100");
    EXPECT_FLOAT_EQ(b.imbed, -1);
    EXPECT_EQ(line("imbed 1 2"), "FAIL: usage: imbed -100 to 100");

    const std::string automaskUsage = "FAIL: usage: automask cavity on|off [intensity -100 to 100] | topological "
                                      "on|off [range 0-100] | backface 0-100";
    EXPECT_EQ(line("automask cavity"), automaskUsage);
    EXPECT_EQ(line("automask cavity on -50"), "cavity auto masking on, intensity -50");
    EXPECT_TRUE(b.cavityMask);
    EXPECT_FLOAT_EQ(b.cavityIntensity, -0.5f);
    // The intensity is part of the reply only while the mask is on.
    EXPECT_EQ(line("automask CAVITY off"), "cavity auto masking off");
    EXPECT_EQ(line("automask topological on 130"), "topological auto masking on, range 100");
    EXPECT_FLOAT_EQ(b.topoRange, 1);
    EXPECT_EQ(line("automask topological off x"), "FAIL: 'x' is not a number");
    EXPECT_FALSE(b.topological);  // the switch went first
    // Unlike the other two masks, backface takes a strength and no switch.
    EXPECT_EQ(line("automask backface 40"), "backface masking strength 40");
    EXPECT_FLOAT_EQ(b.backfaceIntensity, 0.4f);
    EXPECT_EQ(line("automask holes on"), "FAIL: expected cavity, topological or backface");
}

TEST_F(BrushWords, FalloffCurves)
{
    const std::string usage = "FAIL: usage: falloff v0 v1 ... (strength 0-100 from the middle to the rim, two or "
                              "more) | falloff flat | falloff hardness";
    EXPECT_EQ(line("falloff 100 50 0"), "falloff curve with 3 points");
    EXPECT_EQ(env.brush.falloff, (std::vector<float>{1, 0.5f, 0}));
    // One value has no rim to run to, so it gets the usage text, the same as none at all.
    EXPECT_EQ(line("falloff 50"), usage);
    EXPECT_EQ(line("falloff"), usage);
    EXPECT_EQ(line("falloff 10 x 20"), "FAIL: 'x' is not a number");
    // The 10 was read before the bad word, yet the old curve stands: the new one is stored once
    // all its values are good.
    EXPECT_EQ(env.brush.falloff, (std::vector<float>{1, 0.5f, 0}));
    EXPECT_EQ(line("falloff FLAT"), "flat falloff: full strength to the rim");
    // Flat is stored as an ordinary curve of two full values, not as a mode of its own.
    EXPECT_EQ(env.brush.falloff, (std::vector<float>{1, 1}));
    EXPECT_EQ(line("falloff 200 -5 25 75"), "falloff curve with 4 points");
    EXPECT_EQ(env.brush.falloff, (std::vector<float>{1, 0, 0.25f, 0.75f}));
    EXPECT_EQ(line("falloff hardness"), "falloff follows Hardness");
    // An empty curve is what makes the falloff follow Hardness.
    EXPECT_TRUE(env.brush.falloff.empty());
}

TEST_F(BrushWords, AlphaModifications)
{
    BrushSettings& b = env.brush;
    AlphaMods& m = b.alphaMods;
    const std::string usage =
        "FAIL: usage: alpha_modify flip_h|flip_v|inverse|max|aa|surface|blur n|noise n|nradius n|intensity n|"
        "contrast n|mid n|rf n|seamless n|tiles h v|adjust v0..v5|reset";
    // The flips and inverse are toggles. The reply says whether any change is in force, so the
    // second flip answers none.
    EXPECT_EQ(line("alpha_modify flip_h"), "alpha changes: set");
    EXPECT_TRUE(m.flipH);
    EXPECT_EQ(line("alpha_modify FlipH"), "alpha changes: none");
    EXPECT_FALSE(m.flipH);

    struct Case
    {
        const char* line;
        float* field;
        float stored;
    };
    // The rows pile up and nothing is reset between them. That is why seamless, clamped from -5 to
    // 0, still answers set: blur and the others remain. Limits differ by field: intensity goes up
    // to 4, the noise radius has a floor of 0.25, and mid stops at 0.98.
    const Case numbers[] = {
        {"alpha_modify blur 150", &m.blur, 1},          {"alpha_modify noise 30", &m.noise, 0.3f},
        {"alpha_modify rf 40", &m.radialFade, 0.4f},    {"alpha_modify seamless -5", &m.seamless, 0},
        {"alpha_modify intensity 500", &m.intensity, 4}, {"alpha_modify contrast -150", &m.contrast, -1},
        {"alpha_modify n_radius 0.1", &m.noiseRadius, 0.25f}, {"alpha_modify mid 99", &m.midValue, 0.98f},
    };
    for (const Case& c : numbers) {
        EXPECT_EQ(line(c.line), "alpha changes: set") << c.line;
        EXPECT_FLOAT_EQ(*c.field, c.stored) << c.line;
    }
    // A sub-word without its value fails with the usage text.
    EXPECT_EQ(line("alpha_modify blur"), usage);
    EXPECT_EQ(line("alpha_modify"), usage);
    EXPECT_EQ(line("alpha_modify wobble 3"),
              "FAIL: expected flip_h, flip_v, inverse, blur, noise, intensity, contrast, tiles or reset");

    EXPECT_EQ(line("alpha_modify tiles 20 0"), "alpha changes: set");
    // Both counts are whole numbers kept in 1..16: 20 drops to 16 and 0 rises to 1.
    EXPECT_EQ(m.tilesH, 16);
    EXPECT_EQ(m.tilesV, 1);
    // As with other counts, the cap must come before the conversion to int, which cannot hold
    // 1e30.
    EXPECT_EQ(line("alpha_modify tiles 3 1e30"), "alpha changes: set");
    EXPECT_EQ(m.tilesV, 16);
    EXPECT_EQ(line("alpha_modify tiles 2"), "FAIL: usage: alpha_modify tiles h v");
    EXPECT_EQ(line("alpha_modify tiles 5 x"), "FAIL: 'x' is not a number");
    EXPECT_EQ(m.tilesH, 5);  // H Tiles went first

    EXPECT_EQ(line("alpha_modify adjust 0 20 40 60 80 120"), "alpha changes: set");
    EXPECT_EQ(m.curve, (std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}));
    // The count of numbers is checked before anything is touched, so five numbers keep the curve;
    // a bad sixth word, tried below, does not.
    EXPECT_EQ(line("alpha_modify adjust 1 2 3 4 5"), "FAIL: alpha_modify adjust needs six numbers 0-100, or default");
    EXPECT_EQ(m.curve.size(), 6u);
    EXPECT_EQ(line("alpha_modify adjust 1 2 3 4 5 x"), "FAIL: 'x' is not a number");
    EXPECT_TRUE(m.curve.empty());  // emptied before the numbers are read
    // Sets a curve again, so that default has one to clear.
    EXPECT_EQ(line("alpha_modify adjust 0 20 40 60 80 100"), "alpha changes: set");
    // Still set, since blur, tiles and the other changes stay in force without the curve.
    EXPECT_EQ(line("alpha_modify adjust default"), "alpha changes: set");
    EXPECT_TRUE(m.curve.empty());

    // Needed before the last part as well, where inverse has to be the one change in force.
    EXPECT_EQ(line("alpha_modify reset"), "alpha changes: none");
    EXPECT_EQ(m.tilesH, 1);

    // With an alpha, the working alpha follows the changes and the source
    // stays as picked.
    ASSERT_EQ(line("alpha \"" + builtinAlphaNames()[0] + "\"").rfind("alpha ", 0), 0u);
    const BrushImagePtr source = b.alphaSource;
    EXPECT_EQ(line("alpha_modify inverse"), "alpha changes: set");
    EXPECT_EQ(b.alphaSource, source);
    // An ASSERT, because a missing alpha would also differ from the source and pass the next
    // check.
    ASSERT_TRUE(b.alpha);
    EXPECT_NE(b.alpha, source);
    EXPECT_EQ(line("alpha_modify inverse"), "alpha changes: none");
    // With no changes left, the working alpha is the source image itself again and not a copy.
    EXPECT_EQ(b.alpha, source);
}
