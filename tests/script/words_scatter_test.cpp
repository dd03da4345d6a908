// The scatter word: one script of lines and replies on a small sphere, every
// failed line leaving the scatter state as it was, the report, and a setting
// past the polygon limit that is stored but shows nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/prim.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{

// Sends script lines to a real scene and compares each reply word for word. SetUp puts a sphere of
// 24 quads in the scene, line() passes text to the script through env, and state() turns the
// subtool's stored scatter settings into one string so two moments can be compared. The first test
// runs its table from top to bottom on a single scene, so a row depends on what the rows before it
// stored, and a row moved or added can change later replies. The second test starts from a fresh
// scene of its own.
struct ScatterWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        // env holds a pointer, so scene has to live longer; it is declared first and therefore
        // destroyed last.
        env.scene = &scene;
        Mesh m = prim::sphere(1.0f, 2);  // 24 quads
        m.topologyChanged();
        scene.reset(std::move(m));
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Everything the word may write, as text.
    std::string state()
    {
        // Index 0 is the subtool from SetUp, the one script lines call subtool 1.
        const SubTool& t = *scene.tools[0];
        // to_string writes a float with six decimals, so 1.5 reads 1.500000. Stored settings are
        // compared here, not results worked out from them such as scatterMesh.
        std::string s = std::to_string(t.scatterShown) + std::to_string(t.scatterSolo) +
                        std::to_string(t.scatterHold) + std::to_string(t.scatterItem) +
                        std::to_string(t.scatterItems.size());
        for (const ScatterItem& it : t.scatterItems)
            s += " " + it.name + std::to_string(it.mode) + std::to_string(it.constant) + std::to_string(it.size) +
                 std::to_string(it.width) + std::to_string(it.variation) + std::to_string(it.random) +
                 std::to_string(it.tileH) + std::to_string(it.tileV) + std::to_string(it.pattern) +
                 std::to_string(it.seed) + std::to_string(it.align) + std::to_string(it.colorMode) +
                 std::to_string(it.flipH) + std::to_string(it.flipV) + std::to_string(it.rotation.z);
        return s;
    }
};

// The reply to the bare word. Other bad lines have shorter replies of their own.
const char kUsage[] =
    "FAIL: usage: scatter add|replace part|subtool n | on|off | select n|next|prev | copy|paste|delete|delete_all | "
    "hide_others | edit_placement | mode proportional|fit|fill | constant on|off | "
    "size|width|length|height|variation|random v | offset|rotation x y z | flip h|v on|off | tile h v | pattern "
    "0-3 | seed n | align normal|short|long|near|order|random|none | color own|mesh | to_mesh one|all | info";

}  // namespace

TEST_F(ScatterWords, LinesAndReplies)
{
    struct Case
    {
        const char* line;
        // A std::string because the info reply is joined with a polygon count at run time.
        std::string reply;
    };
    // 24 parts, one on each quad, each with the faces of prim::sphere(1, 6). Worked out here so
    // the info row follows the primitive.
    const std::string parts = std::to_string(24 * prim::sphere(1, 6).faces.size());
    // The part counts come from 24 polygons: tile 16 16 gives 24 * 256 = 6144, random 400 gives
    // 384, which is 16 on each polygon, and random 0 goes back to the tiles. hide_others lasts
    // through off and on, so on brings back 24 parts, not 48. The last info row gathers the
    // settings stored above it: the cone has fill and size 1.5, while the sphere added later
    // starts with defaults, fit and size 1.
    const Case cases[] = {
        {"scatter", kUsage},
        {"scatter mode fill", "FAIL: nothing is scattered on this subtool: scatter add cone"},
        {"scatter info", "scatter on, 0 part kind(s), 0 parts showing (0 polygons)"},
        {"scatter add", "FAIL: usage: scatter add|replace sphere|cube|cone|... | subtool n"},
        {"scatter add subtool", "FAIL: usage: scatter add subtool n"},
        {"scatter add blob",
         "FAIL: unknown part 'blob' (sphere, cube, cylinder, cone, torus, gear, arrow, ... or: subtool n)"},
        {"scatter add subtool 1", "FAIL: give another subtool's number"},
        {"scatter add subtool 0", "FAIL: give another subtool's number"},
        {"scatter replace cube", "FAIL: there is no scattered part to replace"},
        {"scatter add Cone", "Scatter 1: cone on 24 polygon(s), 24 parts showing"},
        {"scatter tile 0 4", "FAIL: tiles are 1 to 16"},
        {"scatter tile 16 16", "16 x 16 on each polygon: 6144 parts showing"},
        {"scatter tile 1 1", "1 x 1 on each polygon: 24 parts showing"},
        {"scatter size 0", "FAIL: a size is above 0, up to 100"},
        {"scatter height 101", "FAIL: a size is above 0, up to 100"},
        {"scatter size 1.5", "size 1.5: 24 parts showing"},
        {"scatter variation 2", "FAIL: variation is 0 to 1"},
        {"scatter random 401", "FAIL: random is 0 (off) to 400"},
        {"scatter random 400", "random 400: 384 parts showing"},
        {"scatter random 0", "random 0: 24 parts showing"},
        {"scatter mode tall", "FAIL: expected proportional, fit or fill"},
        {"scatter mode Fill", "size by fill: 24 parts showing"},
        {"scatter constant on", "the same height everywhere: 24 parts showing"},
        {"scatter offset 0 0", "FAIL: usage: scatter offset|rotation x y z"},
        {"scatter rotation 0 0 45", "rotation set: 24 parts showing"},
        {"scatter flip x on", "FAIL: expected h or v"},
        {"scatter flip h on", "flipped: 24 parts showing"},
        {"scatter pattern 4", "FAIL: pattern is 0 to 3"},
        {"scatter pattern 3", "pattern 3: 24 parts showing"},
        {"scatter seed -5", "seed set: 24 parts showing"},
        {"scatter align sideways", "FAIL: expected normal, short, long, near, order, random or none"},
        {"scatter align near", "aligned to near edge: 24 parts showing"},
        {"scatter colour pink", "FAIL: expected own or mesh"},
        {"scatter color mesh", "each part takes the colour of the polygon it stands on"},
        {"scatter select 3", "FAIL: this subtool has 1 scattered part kind(s)"},
        {"scatter add sphere", "Scatter 2: sphere on 24 polygon(s), 24 parts showing"},
        {"scatter select 1", "scatter 1 of 2 selected"},
        {"scatter select next", "scatter 2 of 2 selected"},
        {"scatter hide_others", "only the selected part shows"},
        {"scatter off", "Scatter off: 0 parts showing"},
        {"scatter on", "Scatter on: 24 parts showing"},
        {"scatter paste", "FAIL: no settings have been copied"},
        {"scatter wobble", "FAIL: unknown scatter command (see: help scatter)"},
        {"scatter to_mesh some", "FAIL: expected one or all"},
        {"scatter to_mesh", "FAIL: usage: scatter to_mesh one|all"},
        {"scatter info",
         "scatter on, 2 part kind(s), 24 parts showing (" + parts +
             " polygons)\n  1: cone on 24 polygon(s), 0 showing, fill, size 1.5, tile 1 x 1 pattern 3, random 0 "
             "seed -5, variation 0, align near edge, colour of the polygon\n  2 (selected): sphere on 24 "
             "polygon(s), 24 showing, fit, size 1, tile 1 x 1 pattern 0, random 0 seed 1, variation 0, align "
             "normal, colour its own"},
        {"scatter copy", "the part's settings are copied"},
        {"scatter delete_all", "every scattered part is deleted"},
    };
    for (const Case& c : cases) {
        // Taken anew for each row, since accepted rows change the state.
        const std::string before = state();
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        // rfind with position 0 can match only at the start, so this asks whether the reply begins
        // with FAIL.
        if (c.reply.rfind("FAIL: ", 0) == 0) {
            EXPECT_EQ(state(), before) << c.line;
        }
    }
}

// Bolt has 5400 quads, so 16 x 16 tiles on 24 polygons make 6144 parts and 33,177,600 polygons,
// above the limit of 20 million. With 2 x 1 tiles it is 48 parts and 259,200 polygons, and parts
// show again.
TEST_F(ScatterWords, PartsFromAnotherSubtoolAndTheLimit)
{
    auto other = std::make_unique<SubTool>();
    other->name = "Bolt";
    other->setMesh(prim::sphere(1, 30));  // 5400 quads
    // Pushed behind the sphere, so script lines know it as subtool 2.
    scene.tools.push_back(std::move(other));
    EXPECT_EQ(line("scatter add subtool 2"), "Scatter 1: Bolt on 24 polygon(s), 24 parts showing");

    // Past the limit the setting is stored and nothing shows.
    EXPECT_EQ(line("scatter tile 16 16"),
              "FAIL: 16 x 16 on each polygon, but that is more than 20 million polygons of parts: nothing is shown "
              "(use a lighter part, fewer tiles or fewer polygons)");
    const SubTool& t = *scene.tools[0];
    // The tiles are kept although the reply begins with FAIL, unlike the refused lines in the
    // table above.
    EXPECT_EQ(t.scatterItems[0].tileH, 16);
    EXPECT_TRUE(t.scatterOverLimit);
    EXPECT_TRUE(t.scatterMesh.faces.empty());
    // The start of the reply is enough here; rfind gives 0 when the text stands there.
    EXPECT_EQ(line("scatter info").rfind("scatter on, 1 part kind(s), 0 parts showing (0 polygons), TOO MANY to "
                                         "show",
                                         0),
              0u);
    EXPECT_EQ(line("scatter tile 2 1"), "2 x 1 on each polygon: 48 parts showing");
}
