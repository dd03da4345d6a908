// The groom and fibers words: lines and replies, scripted groom strokes cut
// into dabs (counted by the scene's dab counter), the settings they write,
// the info texts, the shading switch of the script's view and the files.
#include <string>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "script/script.h"
#include "tests/features/groom_fixture.h"
#include "tests/script/line_reply.h"
#include "tests/test_files.h"

namespace
{
// The reply is a std::string here, so rows can take the shared usage texts below as well as
// literals.
struct Case
{
    const char* line;
    std::string reply;
};

// Every test starts with five strands already loaded and active, so groom lines work without a
// fibers accept first.
struct GroomWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        groomtest::load(scene, groomtest::row(5, 0.05f));
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
};

const std::string kGroomUsage =
    "FAIL: usage: groom comb|lengthen|clump|spike|twist|blow|turbulence|colorize|root x y z [dx dy dz] [radius "
    "[strength]] [invert] | groom set preserve|forward|inverse|stiffness|springness|tolerance|variations v | groom "
    "info";
const std::string kFibersUnknown =
    "FAIL: unknown fibers command: preview, accept, info, max, dev, by_mask, by_area, imbed, length, lev, gravity, "
    "horizontal, vertical, clumps, profile, segments, base, tip, length_profile, width_profile, fast, visible, "
    "export, save or open";
}  // namespace

TEST_F(GroomWords, LinesAndReplies)
{
    // The count of numbers decides their meaning: after x y z, one or two more are radius and
    // strength, while three more are a direction, which radius and strength may follow. So the
    // fourth number in "0 1 0 0" is a radius of 0, and ten numbers are too many. A misplaced
    // invert is read as a number. For set, the range is checked before the name, so Wobble 2
    // complains about the value.
    const Case cases[] = {
        {"groom", kGroomUsage},
        {"groom comb 0 1", kGroomUsage},
        {"groom comb 0 1 invert", kGroomUsage},
        {"groom comb 0 1 0 0 0 1 0.1 0.5 1 2", kGroomUsage},
        {"groom comb 0 1 0 0", "FAIL: radius must be above 0"},
        {"groom comb 0 1 0 -1 0.5 invert", "FAIL: radius must be above 0"},
        {"groom comb 0 1 0 invert 0.5", "FAIL: 'invert' is not a number"},
        {"groom comb 0 y 0", "FAIL: 'y' is not a number"},
        {"groom Brushy 0 0 0", "FAIL: unknown groom brush 'Brushy'. Use comb, lengthen, clump, spike, twist, blow, "
                               "turbulence, colorize or root"},
        {"groom set stiffness", "FAIL: usage: groom set preserve|forward|inverse|stiffness|springness|tolerance|"
                                "variations v (0 to 1)"},
        {"groom set stiffness 2", "FAIL: the value is 0 to 1"},
        {"groom set Wobble 2", "FAIL: the value is 0 to 1"},
        {"groom set Wobble 0.5", "FAIL: unknown groom setting 'Wobble'"},
        {"groom set Stiffness 0.25", "groom stiffness is 0.25"},
        {"groom set tolerance 0", "groom tolerance is 0"},
        {"groom SET variations 1", "groom variations is 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
    // All three values are exact in binary, so plain equality is enough for the floats.
    EXPECT_EQ(scene.groom.stiffness, 0.25f);
    EXPECT_EQ(scene.groom.tolerance, 0.0f);
    EXPECT_EQ(scene.groom.variations, 1.0f);
    EXPECT_EQ(scene.groomDabs, 0);  // no refused stroke laid a dab
    EXPECT_TRUE(scene.undoStack.empty());
}

// The expected count is the stroke's length over a quarter of the radius, rounded up and held to
// 400, plus one for the starting dab. A stroke without a direction is a single dab.
TEST_F(GroomWords, StrokesAreCutIntoDabs)
{
    // Used by the rows that give no radius of their own; a quarter of it is the 0.075 in the
    // table.
    env.brush.radius = 0.3f;
    struct Stroke
    {
        const char* line;
        bool mirror;
        int dabs;
    };
    // Worked through: 1 / 0.025 gives 40 steps and 41 dabs; 1 / 0.075 is 13.3, so 14 steps and 15
    // dabs; 0.01 / 0.025 is 0.4, so 1 step and 2 dabs; 0.4 / 0.125 is 3.2, so 4 steps and 5 dabs.
    // With the mirror on, a single dab at x = 0.1 gets a twin on the other side, which makes 2.
    const Stroke strokes[] = {
        {"groom comb 0 1 0", false, 1},
        {"groom comb 0 0.2 0 0 0 1 0.1", false, 41},      // a length of 1 over a quarter of 0.1
        {"groom comb 0 0.2 0 0 0 1", false, 15},          // the brush's radius: ceil(1 / 0.075)
        {"groom comb 0 0.2 0 0.01 0 0 0.1 1", false, 2},  // a short stroke still has its end dab
        {"groom comb 0 0 0 3e38 0 0 1e-30", false, 401},  // an infinite quotient is clamped to 400
        {"groom comb 0 0.2 0 0 0.4 0 0.5 1 invert", false, 5},
        {"groom comb 0.1 0.2 0 0.5", true, 2},  // mirrored across x = 0
        {"groom comb 0.001 0.2 0 0.5", true, 1},  // too near the mirror plane for a second dab
    };
    for (const Stroke& s : strokes) {
        // Set on every pass, so the mirror does not depend on the order of the rows.
        env.brush.symX = s.mirror;
        const std::string reply = line(s.line);
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the reply is left open.
        EXPECT_EQ(reply.rfind("Comb: groomed ", 0), 0u) << s.line << ": " << reply;
        // Compared with this stroke's own count and not a running sum, so the counter has to start
        // again with each stroke.
        EXPECT_EQ(scene.groomDabs, s.dabs) << s.line;
    }
    // A stroke is one undo step however many dabs it was cut into, be it 1 or 401.
    EXPECT_EQ(scene.undoStack.size(), std::size(strokes));
}

TEST_F(GroomWords, InvertIsTheLastWordOnlyAndLabelsName)
{
    // The mean length shows which way a stroke worked: it has to grow with the plain word and
    // shrink again with invert.
    const float before = scene.groomMeanLength();
    ASSERT_EQ(line("groom lengthen 0 0.2 0 0.5 1").rfind("Lengthen: groomed 5 strand(s)", 0), 0u);
    const float longer = scene.groomMeanLength();
    EXPECT_GT(longer, before);
    // Measured against the already lengthened strands, not the starting length, since the first
    // stroke is not undone. The capitals show that the last word is matched without regard to
    // case.
    ASSERT_EQ(line("groom lengthen 0 0.2 0 0.5 1 INVERT").rfind("Lengthen: ", 0), 0u);
    EXPECT_LT(scene.groomMeanLength(), longer);
    // The brush word and its label differ here: root is reported as Root Colorize.
    EXPECT_EQ(line("groom root 0 0 0 0.5 1").rfind("Root Colorize: ", 0), 0u);
    EXPECT_EQ(line("groom Colorize 0 0 0").rfind("Colorize: ", 0), 0u);
    EXPECT_EQ(scene.undoStack.size(), 4u);  // one step a stroke
}

TEST_F(GroomWords, InfoText)
{
    // No set line has run, so this pins the settings a scene starts with as well as the wording.
    EXPECT_EQ(line("groom info"),
              "5 strands of 4 pieces, mean length 0.4; preserve length 1, forward 0.8, inverse 0, stiffness 0.2, "
              "springness 0, collision tolerance 0.5, variations 0");
}

// Uses no fixture because the scene must begin without strands. The settings belong to the scene
// and not to a subtool, so set works where info and the brushes are refused.
TEST(GroomWordsOff, NeedStrandsExceptSet)
{
    Scene scene;
    ScriptEnv env;
    env.scene = &scene;
    auto line = [&](const char* text) { return scripttest::reply(env, text); };
    // With no active subtool the settings still take.
    scene.active = 3;
    EXPECT_EQ(line("groom set forward 0.5"), "groom forward is 0.5");
    EXPECT_EQ(line("groom info"), "FAIL: this subtool is not strands (fibers accept makes them)");
    // Now there is an active subtool, but it is a plain mesh. Info gives the same refusal as with
    // none, while a brush has its own longer text.
    scene.reset(prim::plane(2, 4));
    EXPECT_EQ(line("groom info"), "FAIL: this subtool is not strands (fibers accept makes them)");
    EXPECT_EQ(line("groom comb 0 0 0 0 0 1 0.1"),
              "FAIL: groom brushes comb the strands of a Fibers subtool (Tool > Fibers > Accept makes one), and this "
              "is not one");
    EXPECT_EQ(scene.groomDabs, 0);
    EXPECT_TRUE(scene.undoStack.empty());
    // The value set before scene.reset is still there, so replacing the subtools must not clear
    // the groom settings.
    EXPECT_EQ(scene.groom.forward, 0.5f);
}

namespace
{
// Starts from a plain plane with the preview off and env.view unset; the preview, accept and
// shading tests depend on both.
struct FiberWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(prim::plane(2, 6));
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Returns the first tool's own fibers by reference, so a test sees what a line has just
    // changed.
    FiberSub& fib() { return scene.tools[0]->fibers; }
};
}  // namespace

TEST_F(FiberWords, LinesAndReplies)
{
    // The rows share one scene and run in order, so accepted values pile up and are checked after
    // the loop. Accept and shading are refused because no preview is on and no view is set.
    // Fractions for whole-number settings are cut, not rounded: 6.9 segments become 6. Max counts
    // in thousands, so 2.5 means 2500 strands. The ends of a range are allowed, as gravity -1 and
    // profile 8 show.
    const Case cases[] = {
        {"fibers", "FAIL: usage: fibers preview on|off | accept | shading on|off | info | max thousands | "
                   "dev|by_mask|by_area|imbed|length|lev|gravity|horizontal|vertical|clumps v | profile sides | "
                   "segments n | base|tip r g b | length_profile|width_profile six numbers | fast on|off | visible "
                   "on|off | export \"file.obj\" | save|open \"file.txt\""},
        {"fibers wobble", kFibersUnknown},
        {"fibers preview", "FAIL: usage: fibers preview on|off"},
        {"fibers preview maybe", "FAIL: expected on or off, got 'maybe'"},
        {"fibers accept", "FAIL: turn the fibers Preview on first"},
        {"fibers shading", "FAIL: usage: fibers shading on|off"},
        {"fibers shading on", "FAIL: there is no display in this mode"},
        {"fibers export", "FAIL: usage: fibers export|save|open \"file\""},
        {"fibers open a b", "FAIL: usage: fibers export|save|open \"file\""},
        {"fibers fast", "FAIL: usage: fibers fast|visible on|off"},
        {"fibers fast on", "fast preview: a tenth of the strands show"},
        {"fibers fast off", "every strand shows"},
        {"fibers visible off", "the strands are hidden"},
        {"fibers visible on", "the strands show"},
        {"fibers max", "FAIL: usage: fibers max thousands (0.001 to 2000)"},
        {"fibers max 0", "FAIL: max fibers is 0.001 to 2000 (thousands)"},
        {"fibers max 2001", "FAIL: max fibers is 0.001 to 2000 (thousands)"},
        {"fibers max 2.5", "up to 2500 strands"},
        {"fibers profile", "FAIL: usage: fibers profile sides (1 to 8) | segments n (1 to 16)"},
        {"fibers profile 0", "FAIL: profile is 1 (a flat ribbon) to 8 sides"},
        {"fibers profile 9", "FAIL: profile is 1 (a flat ribbon) to 8 sides"},
        {"fibers PROFILE 8", "profile 8"},
        {"fibers segments 17", "FAIL: segments are 1 to 16"},
        {"fibers segments 6.9", "segments 6"},
        {"fibers base 1 0", "FAIL: usage: fibers base|tip r g b (0 to 1)"},
        {"fibers tip 1 2 0", "FAIL: a colour is three numbers from 0 to 1"},
        {"fibers base 1 0.5 0", "base colour 1 0.5 0"},
        {"fibers length_profile 1 1 1 1 1", "FAIL: usage: fibers length_profile|width_profile six numbers (0 to 1)"},
        {"fibers width_profile 1 1 1 1 1 2", "FAIL: a profile is six numbers from 0 to 1"},
        {"fibers width_profile 1 0.8 0.6 0.4 0.2 0", "width_profile set"},
        {"fibers dev", "FAIL: usage: fibers dev|by_mask|by_area|imbed|length|lev|gravity|horizontal|vertical|clumps v"},
        {"fibers length 2.5", "FAIL: length is 0 to 2"},
        {"fibers gravity -1.5", "FAIL: gravity is -1 to 1"},
        {"fibers by_mask 1.01", "FAIL: by_mask is 0 to 1"},
        {"fibers gravity -1", "gravity -1"},
        {"fibers Vertical -0.5", "vertical -0.5"},
        {"fibers dev 0.125", "dev 0.125"},
        {"fibers length 1.5", "length 1.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
    const FiberSettings& c = fib().settings;
    EXPECT_EQ(c.max, 2.5f);
    EXPECT_EQ(c.profile, 8);
    EXPECT_EQ(c.segments, 6);
    EXPECT_EQ(c.base, vec3(1, 0.5f, 0));
    // The line "tip 1 2 0" had one good red value before the bad green one, yet the whole colour
    // keeps its default: a refused line writes no part of its value.
    EXPECT_EQ(c.tip, FiberSettings().tip);
    EXPECT_EQ(c.width_profile, (std::array<float, 6>{1, 0.8f, 0.6f, 0.4f, 0.2f, 0}));
    // Only five numbers were given for this profile, so it too must still be the default.
    EXPECT_EQ(c.length_profile, FiberSettings().length_profile);
    EXPECT_EQ(c.gravity, -1.0f);
    EXPECT_EQ(c.vertical, -0.5f);
    EXPECT_EQ(c.length, 1.5f);
    EXPECT_EQ(c.by_mask, 1.0f);

    // The command word is unknown as well, so this reply shows that the active subtool is checked
    // before the word.
    scene.active = 3;
    EXPECT_EQ(line("fibers wobble"), "FAIL: there is no active subtool");
}

TEST_F(FiberWords, SettingsRaiseTheRevisionOnlyWhenTaken)
{
    // A copy of the number, not a reference, so later changes can be measured against it.
    const int revision = fib().revision;
    // Each line has the right shape but a value outside its range, so it gets as far as the range
    // check and must stop there without touching the revision.
    for (const char* l : {"fibers max 9000", "fibers length -1", "fibers tip 0 0 1.5", "fibers segments 0"})
        EXPECT_EQ(line(l).rfind("FAIL", 0), 0u) << l;
    EXPECT_EQ(fib().revision, revision);
    EXPECT_EQ(line("fibers clumps 0.5"), "clumps 0.5");
    // Asks only for a higher number; how far one setting raises it is left open.
    EXPECT_GT(fib().revision, revision);
}

TEST_F(FiberWords, InfoPreviewAndAccept)
{
    // Nothing has been set yet, so these are the defaults. With the preview off there are no
    // strands or polygons to count.
    EXPECT_EQ(line("fibers info"),
              "fibers preview off: 0 strands, 0 polygons; max 20 thousand, dev 0.2, by mask 1, by area 1, imbed 0.1, "
              "length 0.1, lev 0.3, gravity 0.4, horizontal 0.15, vertical 0, clumps 0.2, profile 3, segments 4, "
              "base 0.3 0.19 0.1, tip 0.72 0.58 0.38");
    // 0.2 thousand keeps the preview to at most 200 strands instead of the default 20 thousand.
    ASSERT_EQ(line("fibers max 0.2"), "up to 200 strands");
    const std::string on = line("fibers preview ON");
    ASSERT_EQ(on.rfind("FAIL", 0), std::string::npos) << on;
    line("fibers fast on");
    line("fibers visible off");
    const std::string info = line("fibers info");
    // The strand and polygon numbers are read from the live preview, because the max is only an
    // upper bound and the exact count is not fixed here.
    const std::string head = "fibers preview on: " + std::to_string(fib().strandCount) + " strands, " +
                             std::to_string(fib().mesh.faces.size()) + " polygons; max 0.2 thousand";
    EXPECT_EQ(info.rfind(head, 0), 0u) << info;
    // Needed beside the prefix test, which would also pass if both sides said 0 strands.
    EXPECT_GT(fib().strandCount, 0u);
    // The words "fast preview" and "hidden" are added at the end only when those switches differ
    // from normal, so the default text above has neither.
    EXPECT_NE(info.find("tip 0.72 0.58 0.38, fast preview, hidden"), std::string::npos) << info;

    EXPECT_EQ(line("fibers accept").rfind("FAIL", 0), std::string::npos);
    // Accept adds a subtool beside the source and makes it the active one. The count is asserted
    // so that the lines below do not run on a scene where that failed.
    ASSERT_EQ(scene.tools.size(), 2u);
    EXPECT_TRUE(scene.groomable());
    // The 4 pieces of each strand match the default of 4 segments, which this test leaves alone.
    EXPECT_EQ(line("groom info").rfind(std::to_string(scene.activeTool()->groom.strands) + " strands of 4 pieces", 0),
              0u);
}

TEST_F(FiberWords, ShadingSwitchesTheViewAndRedrawsEverySubtool)
{
    RenderSettings view;
    // With a view set, the shading line has something to switch. The view is a local of this test,
    // so it has to live as long as lines are run through env.
    env.view = &view;
    // A second subtool is needed to show that the redraw reaches more than the active one.
    scene.add(prim::cube(1, 2));
    // Cleared first, so a flag found set afterwards can only come from the shading line.
    for (auto& t : scene.tools) t->refreshAll = 0;
    EXPECT_EQ(line("fibers shading off"), "strands are lit like any other surface");
    EXPECT_EQ(view.strands, 0);
    for (auto& t : scene.tools) EXPECT_TRUE(t->refreshAll);
    EXPECT_EQ(line("fibers shading on"),
              "strands are lit as hair: by the way each strand runs, darker toward the roots and under other fur");
    EXPECT_EQ(view.strands, 1);
}

TEST_F(FiberWords, FilesThroughTheScriptFolder)
{
    const testfiles::TempDir tmp;
    env.baseDir = tmp.dir.string();
    // With this on, file names are taken from baseDir and a path that leads out of it is refused,
    // as the /tmp line below shows.
    env.confinePaths = true;
    ASSERT_EQ(line("fibers length 0.7"), "length 0.7");
    const std::string saved = line("fibers save hair.txt");
    ASSERT_EQ(saved.rfind("FAIL", 0), std::string::npos) << saved;
    // Changes the length between save and open, so the 0.7 found at the end can only have come
    // from the file.
    ASSERT_EQ(line("fibers length 0.2"), "length 0.2");
    const std::string opened = line("fibers open hair.txt");
    ASSERT_EQ(opened.rfind("FAIL", 0), std::string::npos) << opened;
    // Compared exactly, so the text file has to keep enough digits to give back the same float.
    EXPECT_EQ(fib().settings.length, 0.7f);
    EXPECT_EQ(line("fibers save /tmp/hair.txt").rfind("FAIL: the path /tmp/hair.txt leaves the script's folder", 0),
              0u);
    // The name stays inside the folder, so the refusal is about the preview: export needs strands
    // that have been built, while save and open work on the settings without it.
    EXPECT_EQ(line("fibers export strands.obj"), "FAIL: turn the fibers Preview on first");
}
