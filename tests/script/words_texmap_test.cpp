// The texmap, paint_from and uv words: their lines and replies, the order of
// the argument and subtool checks, refusals of the scene operations as
// failures, the colours of fills, the switches that work without a map, the
// UV settings and the picture of the layout.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sculpt/picture_file.h"
#include "script/script.h"
#include "tests/features/texmap_fixtures.h"
#include "tests/script/line_reply.h"
#include "tests/test_files.h"

namespace
{
// Sends texmap, paint_from and uv lines through a ScriptEnv to a scene of two quads, then checks
// the reply and the state behind it: the map's pixels and switches, the mesh's colours and UVs, or
// the scene's UV settings. For many refusals the expected text is fetched by calling the scene
// operation directly, so the tests tie the script's reply to the operation's own wording. Lines in
// a test act on the same scene, so a map or UV layout made or deleted by one line decides how the
// following ones answer.
struct TexWords : ::testing::Test
{
    textest::TexScene ts{textest::twoQuads(false)};
    ScriptEnv env;
    void SetUp() override { env.scene = &ts.s; }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Success means the reply doesn't begin with FAIL. Searching backwards from position 0 can
    // match only at the start, so the word later in a reply doesn't count.
    bool ok(const std::string& text) { return line(text).rfind("FAIL", 0) == std::string::npos; }
};

// The reply is a std::string, not a plain pointer, because some expected texts are put together
// while the test runs.
struct Case
{
    const char* line;
    std::string reply;
};

// The reply for a bare "texmap", an unknown sub word or too many words. A known sub word with
// wrong arguments mostly gets its own shorter usage line.
const std::string kTexUsage =
    "FAIL: usage: texmap new blank|morvpaint|mask|uvmap|uvcheck|vertexorder|polyorder | fill color [r g b] | fill "
    "material | fill gradient [r g b  r g b] | fixseam | on|off | transparent on|off | smooth on|off | to_paint | "
    "export \"map.png\" | import \"picture.png\" | delete | info";
const std::string kUvUsage =
    "FAIL: usage: uv create auv|guv|puv|tile|cylinder|planar|sphere|box|boxtiles|fiber | delete | flipu | flipv | "
    "switch | cycle | adjust u v | morph on|off | info | size pixels | border pixels | ratio v | repeat h v | export "
    "\"layout.png\" [pixels]";
const std::string kNoUvMap = "FAIL: the subtool has no UV map (Tool > UV Map > Create makes one)";

// Turns a refusal from the scene into the script's reply by swapping its first seven characters
// for "FAIL: ". The status must have at least seven characters, as substr throws when the start
// lies past the end.
std::string failOf(const std::string& status) { return "FAIL: " + status.substr(7); }
}  // namespace

TEST_F(TexWords, TexmapLinesWithoutAMap)
{
    // The refusals of the scene operations, as failures.
    const std::string noMap = failOf(ts.s.texDelete()), noFill = failOf(ts.s.texFill("color", vec3(), vec3()));
    const std::string noSeam = failOf(ts.s.texFixSeam()), noPaint = failOf(ts.s.texToPaint());
    // The longest valid line is a gradient with six numbers. "fill color" with seven exceeds it
    // and gets the full usage, while two numbers get the usage of "fill color" alone. Turning the
    // map off works without one, but turning it on fails.
    const Case cases[] = {
        {"texmap", kTexUsage},
        {"texmap fill color 1 0 0 1 0 0 1", kTexUsage},
        {"texmap wobble", kTexUsage},
        {"texmap info", "the subtool has no texture map"},
        {"texmap on", "FAIL: the subtool has no texture map yet"},
        {"texmap OFF", "the texture map is not shown (the MorvPaint colours are)"},
        {"texmap transparent", "FAIL: usage: texmap transparent|smooth on|off"},
        {"texmap transparent on", "texture map transparent on"},
        {"texmap Smooth off", "texture map smooth off"},
        {"texmap smooth maybe", "FAIL: expected on or off, got 'maybe'"},
        {"texmap new", "FAIL: usage: texmap new blank|morvpaint|mask|uvmap|uvcheck|vertexorder|polyorder"},
        {"texmap new blank white", "FAIL: usage: texmap new blank|morvpaint|mask|uvmap|uvcheck|vertexorder|polyorder"},
        {"texmap fill", kTexUsage},
        {"texmap fill color 1 0", "FAIL: usage: texmap fill color [r g b]"},
        {"texmap fill gradient 1 0 0", "FAIL: usage: texmap fill gradient [r g b  r g b]"},
        {"texmap fill material 1", "FAIL: usage: texmap fill material"},
        {"texmap fill plaid", "FAIL: expected color, material or gradient"},
        {"texmap fill color red 0 0", "FAIL: 'red' is not a number"},
        {"texmap fill color", noFill},
        {"texmap delete", noMap},
        {"texmap fixseam", noSeam},
        {"texmap to_paint", noPaint},
        {"texmap export", "FAIL: usage: texmap export|import \"file.png\""},
        {"paint_from", "FAIL: usage: paint_from texture|polygroups"},
        {"paint_from texture polygroups", "FAIL: usage: paint_from texture|polygroups"},
        {"paint_from paint", "FAIL: expected texture or polygroups"},
        {"paint_from Texture", noPaint},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
    // The switches were set without a map, which stays absent.
    EXPECT_FALSE(hasTexMap(ts.map()));
    // The refused "smooth maybe" came after "Smooth off" and left the switch off.
    EXPECT_TRUE(ts.map().transparent);
    EXPECT_FALSE(ts.map().antialiased);
}

TEST_F(TexWords, SubtoolIsCheckedRightAfterTheSubWord)
{
    // Index 3 has no subtool in this scene.
    ts.s.active = 3;
    const std::string none = "FAIL: there is no active subtool";
    // A bare word gets its usage even without a subtool. With a sub word the subtool check comes
    // first, so "wobble" isn't reported as unknown and "uv size 100" isn't reported as out of
    // range.
    const Case cases[] = {
        {"texmap", kTexUsage},
        {"texmap new", none},
        {"texmap wobble", none},
        {"paint_from", "FAIL: usage: paint_from texture|polygroups"},
        {"paint_from wobble", none},
        {"uv", kUvUsage},
        {"uv size 100", none},
        {"uv wobble", none},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
}

TEST_F(TexWords, MapSwitchesStampsAndInfo)
{
    ASSERT_TRUE(ok("texmap new BLANK"));
    ASSERT_TRUE(hasTexMap(ts.map()));
    EXPECT_EQ(line("texmap info"), "a texture map of 64 x 64 pixels, shown on the model, smoothed");
    ASSERT_TRUE(ok("texmap off"));
    EXPECT_EQ(line("texmap info"), "a texture map of 64 x 64 pixels, not shown, smoothed");
    // Taken while the map is hidden, to compare with the state after it is shown again.
    const int stamp = ts.map().stamp;
    const auto changes = ts.tool().changeCount;
    EXPECT_EQ(line("texmap on"), "the texture map shows on the model");
    EXPECT_EQ(ts.map().stamp, stamp);  // showing keeps the picture's stamp
    // The picture is the same, but the subtool must still count as changed so that the view is
    // refreshed.
    EXPECT_GT(ts.tool().changeCount, changes);
    EXPECT_TRUE(ts.tool().refreshAll);
    EXPECT_EQ(line("texmap transparent on"), "texture map transparent on");
    // Unlike showing the map, changing transparency does give it a new stamp.
    EXPECT_NE(ts.map().stamp, stamp);
    EXPECT_EQ(line("texmap smooth off"), "texture map smooth off");
    // "texmap on" above made the map visible again, and both switches now add their own words to
    // the reply.
    EXPECT_EQ(line("texmap info"),
              "a texture map of 64 x 64 pixels, shown on the model, black is see-through, pixels shown sharp");
    // Only on and off are accepted; the refused value leaves the switch as it was.
    EXPECT_EQ(line("texmap transparent 2"), "FAIL: expected on or off, got '2'");
    EXPECT_TRUE(ts.map().transparent);
    ASSERT_TRUE(ok("texmap delete"));
    EXPECT_EQ(line("texmap info"), "the subtool has no texture map");
}

TEST_F(TexWords, FillColoursFromTheLineOrTheBrush)
{
    ASSERT_TRUE(ok("texmap new blank"));
    // The middle of quad 0 (u 0.25, v 0.5) and the lowest and highest rows.
    const int c = 16, r = 32;
    // Green and blue differ from the red given in the lines, so the pixel tells which source a
    // fill used.
    env.brush.color = vec3(0, 1, 0);
    env.brush.secondColor = vec3(0, 0, 1);
    ASSERT_TRUE(ok("texmap fill color 1 0 0"));
    EXPECT_EQ(ts.pixel(c, r), (std::array<int, 3>{255, 0, 0}));
    // Without numbers the fill takes the brush colour.
    ASSERT_TRUE(ok("texmap fill color"));
    EXPECT_EQ(ts.pixel(c, r), (std::array<int, 3>{0, 255, 0}));
    ASSERT_TRUE(ok("texmap fill color 255 0 0"));  // clamped to the 0..1 scale
    EXPECT_EQ(ts.pixel(c, r), (std::array<int, 3>{255, 0, 0}));
    ASSERT_TRUE(ok("texmap fill Material"));
    const std::array<int, 3> clay = ts.pixel(c, r);
    // The material's colour replaces the red fill and ignores the green brush. The channels are
    // 0.6, 0.17 and 0.13 on the 0..1 scale, about 153, 43 and 33 in bytes, and the tolerance
    // allows for rounding.
    EXPECT_NEAR(clay[0], 0.6 * 255, 1.5);
    EXPECT_NEAR(clay[1], 0.17 * 255, 1.5);
    EXPECT_NEAR(clay[2], 0.13 * 255, 1.5);

    // A gradient: the second colour at the bottom (row 0), the first at the
    // top.
    auto ramp = [&] {
        // Rows 7 and 56 lie equally far from the bottom and the top edge. They are blends and not
        // pure end colours, so the checks below compare channels or use wide limits.
        const std::array<int, 3> low = ts.pixel(c, 7), high = ts.pixel(c, 63 - 7);
        return std::make_pair(low, high);
    };
    ASSERT_TRUE(ok("texmap fill gradient"));
    auto [low, high] = ramp();
    EXPECT_GT(low[2], low[1]);    // brush second colour (blue) below
    EXPECT_GT(high[1], high[2]);  // brush colour (green) above
    // The first three numbers are the top colour, red, and the last three the bottom one, black.
    ASSERT_TRUE(ok("texmap fill gradient 1 0 0  0 0 0"));
    std::tie(low, high) = ramp();
    EXPECT_GT(high[0], 200);
    EXPECT_LT(low[0], 60);
    // Neither end has any green, so a value here would mean the brush colour got into the blend.
    EXPECT_EQ(high[1], 0);
}

TEST_F(TexWords, PaintFromPolygroupsAndTexture)
{
    Mesh& m = ts.mesh();
    // One group entry per face. Giving face 1 its own number leaves two groups to tell apart by
    // colour.
    m.groups.assign(m.faces.size(), 0);
    m.groups[1] = 5;
    const std::string status = line("paint_from POLYGROUPS");
    ASSERT_EQ(status.rfind("FAIL", 0), std::string::npos) << status;
    // Checked with ASSERT because the next line indexes into the colours, which must hold one
    // entry per vertex.
    ASSERT_EQ(m.colors.size(), m.vertexCount());
    EXPECT_NE(m.colors[0], m.colors[4]);

    ASSERT_TRUE(ok("texmap new blank"));
    ASSERT_TRUE(ok("texmap fill color 0 0 1"));
    // Replaces the polygroup colours with the blue of the map, checked at two separate vertices.
    ASSERT_TRUE(ok("paint_from texture"));
    EXPECT_EQ(m.colors[0], vec3(0, 0, 1));
    EXPECT_EQ(m.colors[6], vec3(0, 0, 1));
}

TEST_F(TexWords, UvLinesAndSettings)
{
    // Surplus words bring the full usage, missing ones the usage of the sub word. The limits
    // themselves are allowed and anything beyond is refused. A size loses its fraction, 4096.9
    // becoming 4096, while the border keeps 2.5.
    const Case cases[] = {
        {"uv", kUvUsage},
        {"uv size 300 400 500", kUvUsage},
        {"uv wobble", kUvUsage},
        {"uv flipu 1", kUvUsage},
        {"uv create", "FAIL: usage: uv create auv|guv|puv|tile|cylinder|planar|sphere|box|boxtiles|fiber"},
        {"uv adjust 0.5", "FAIL: usage: uv adjust u v (-1 to 1)"},
        {"uv adjust 1.5 0", "FAIL: adjust is -1 to 1"},
        {"uv adjust 0 -1.01", "FAIL: adjust is -1 to 1"},
        {"uv morph", "FAIL: usage: uv morph on|off"},
        {"uv size", "FAIL: usage: uv size pixels (256 to 8192)"},
        {"uv size 100", "FAIL: the map size is 256 to 8192 pixels"},
        {"uv size 8193", "FAIL: the map size is 256 to 8192 pixels"},
        {"uv size 4096.9", "UV map size 4096"},
        {"uv border", "FAIL: usage: uv border pixels (0 to 64)"},
        {"uv border 65", "FAIL: the border is 0 to 64 pixels"},
        {"uv border 2.5", "UV map border 2.5 pixels"},
        {"uv ratio", "FAIL: usage: uv ratio v (0 to 1)"},
        {"uv ratio 1.5", "FAIL: the ratio is 0 to 1"},
        {"uv RATIO 0.25", "AUV ratio 0.25"},
        {"uv repeat 2", "FAIL: usage: uv repeat h v (1 to 64)"},
        {"uv repeat 0 4", "FAIL: repeats are 1 to 64"},
        {"uv repeat 2 65", "FAIL: repeats are 1 to 64"},
        {"uv repeat 2 3", "the picture repeats 2 times across and 3 up"},
        {"uv export", "FAIL: usage: uv export \"layout.png\" [pixels]"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
    const Scene& s = ts.s;
    // The settings hold the values of the accepted lines; the refused ones around them changed
    // nothing. 2.5 and 0.25 are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(s.uvMapSize, 4096);
    EXPECT_EQ(s.uvMapBorder, 2.5f);
    EXPECT_EQ(s.uvAuvRatio, 0.25f);
    EXPECT_EQ(s.uvHRepeat, 2);
    EXPECT_EQ(s.uvVRepeat, 3);
    EXPECT_EQ(s.uvAdjU, 0);  // a refused adjust wrote nothing
    EXPECT_EQ(s.uvAdjV, 0);
}

TEST_F(TexWords, UvOperationsAndRefusals)
{
    // A copy, not a reference, since the flip changes the mesh's own list.
    const std::vector<FaceUV> before = ts.mesh().uvs;
    const std::string flip = line("uv FlipU");
    ASSERT_EQ(flip.rfind("FAIL", 0), std::string::npos) << flip;
    EXPECT_NE(ts.mesh().uvs, before);
    // -1 is the lowest amount allowed. Both amounts are kept in the scene and matter again after
    // the refused adjust further down.
    ASSERT_TRUE(ok("uv adjust 0.5 -1"));
    EXPECT_EQ(ts.s.uvAdjU, 0.5f);
    EXPECT_EQ(ts.s.uvAdjV, -1.0f);
    EXPECT_TRUE(ok("uv info"));

    int refreshes = 0;
    // Counts how often a line asks the host to refresh; each successful morph switch does so once.
    env.refresh = [&] { ++refreshes; };
    ASSERT_TRUE(ok("uv morph on"));
    EXPECT_EQ(refreshes, 1);
    ASSERT_TRUE(ok("uv morph off"));
    EXPECT_EQ(refreshes, 2);

    // From here the mesh has no UVs, which makes the operations below refuse.
    ASSERT_TRUE(ok("uv delete"));
    Scene& s = ts.s;
    // The scene calls in this table run while it is being built, before any of its script lines.
    // They refuse too, so they don't disturb what the lines then find.
    const Case cases[] = {
        {"uv info", s.uvInfo()},
        {"uv delete", failOf(s.uvDelete())},
        {"uv cycle", failOf(s.uvAdjust("cycle"))},
        {"uv adjust 0.25 0.25", failOf(s.uvAdjust("adjust"))},
        {"uv morph on", failOf(s.uvMorph(true))},
        {"uv export layout.png", kNoUvMap},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
    // The refused "uv morph on" must not trigger a refresh.
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(ts.s.uvAdjU, 0.5f);  // the refused adjust put the amounts back
    EXPECT_EQ(ts.s.uvAdjV, -1.0f);
    EXPECT_TRUE(line("uv create Puv").rfind("FAIL", 0) == std::string::npos);
    // Creating a layout gives each face its own UV entry again.
    EXPECT_EQ(ts.mesh().uvs.size(), ts.mesh().faces.size());
}

TEST_F(TexWords, UvExportSizes)
{
    const testfiles::TempDir tmp;
    const std::string dir = tmp.dir.string();
    // Relative file names in the script are resolved against this folder, so the test writes
    // inside the temporary directory.
    env.baseDir = dir;
    struct Size
    {
        int mapSize;
        const char* line;
        int written;
    };
    // A given size is raised to at least 64, so 20 becomes 64. Without one the map size is used,
    // but no more than 2048: 256 stays 256 and 4096 becomes 2048.
    const Size sizes[] = {
        {2048, "uv export a.png 300", 300},
        {2048, "uv export b.png 20", 64},
        {256, "uv export d.png", 256},
        {4096, "uv export e.png", 2048},
    };
    for (const Size& z : sizes) {
        ts.s.uvMapSize = z.mapSize;
        Args a;
        // Splits the line with the script's own tokenizer, so that words[2], after "uv" and
        // "export", is the file name used to build the expected path.
        tokenize(z.line, a.words);
        const std::string path = dir + "/" + a.words[2];
        EXPECT_EQ(line(z.line), "the UV layout is saved to " + path + " (" + std::to_string(z.written) + " x " +
                                    std::to_string(z.written) + ")")
            << z.line;
        int w = 0, h = 0;
        // Reads the size back from the saved file, so the reply alone can't satisfy the test.
        ASSERT_TRUE(look::pictureSize(path, w, h)) << path;
        EXPECT_EQ(w, z.written);
        EXPECT_EQ(h, z.written);
    }
    // The export does not create a folder that isn't there; it reports the full path it could not
    // write.
    EXPECT_EQ(line("uv export missing/f.png"), "FAIL: could not write " + dir + "/missing/f.png");
    env.confinePaths = true;
    // With paths confined, a name that climbs out of the base folder is refused and nothing is
    // written there. Only the start of the reply is compared.
    EXPECT_EQ(line("uv export ../g.png").rfind("FAIL: the path ../g.png leaves the script's folder", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/../g.png"));
}
