// The level and preview words: divide, level, lower, higher, delete_lower,
// delete_higher, live_subdivision, dozod and vazedezar, with their checks in
// order and failed lines that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sysmem.h"
#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_meshes.h"

namespace
{
// Starts each test from a cube of 6 polygons. Each divide makes four polygons of one, so the
// counts expected below are 6, 24, 96 and, after four rounds, 1536.
struct LevelWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(testmesh::cube());
        // Cleared after the reset, so a later non-zero value comes from the line under test.
        scene.modified = 0;
    }
    // The override outlives the fixture. Without this call, a test that runs later would still see
    // the made-up amount of memory.
    void TearDown() override { setFreeMemoryOverride(-1); }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Looks the subtool up on each call, because scene.reset in the middle of a test may replace
    // it and leave a kept reference dangling.
    SubTool& tool() { return *scene.tools[0]; }
};

struct Case
{
    const char* line;
    const char* reply;
};

// Lines that fail and leave the levels as they are.
void expectRefused(LevelWords& w, const std::vector<Case>& cases)
{
    // The lines run one after another on the same scene. The state is read again before each one,
    // so a line that wrongly changes something is reported under its own text and does not fail
    // all those after it.
    for (const Case& c : cases) {
        const size_t levels = w.tool().levels.size();
        const int level = w.tool().level;
        const size_t steps = w.scene.undoStack.size();
        EXPECT_EQ(w.line(c.line), c.reply) << c.line;
        EXPECT_EQ(w.tool().levels.size(), levels) << c.line;
        EXPECT_EQ(w.tool().level, level) << c.line;
        EXPECT_EQ(w.scene.undoStack.size(), steps) << c.line;
    }
}
}  // namespace

TEST_F(LevelWords, DivideCheck)
{
    // Fixes the free memory so the reply does not depend on the machine: 8,000,000,000 bytes are
    // printed as 8.0 GB. The 24 polygons of the next level round to 0.00 million.
    setFreeMemoryOverride(8000000000ll);
    EXPECT_EQ(line("divide check"), "the next divide would make 0.00 million polygons and needs about 0.0 GB of memory; "
                                    "8.0 GB is free. It fits");
    // Asking must not divide.
    EXPECT_EQ(tool().levels.size(), 1u);
    line("divide");
    line("lower");
    // With level 1 of 2 current, the check still answers normally, without "FAIL: ", and only its
    // verdict changes. Upper and lower case make no difference.
    EXPECT_EQ(line("DIVIDE Check"), "the next divide would make 0.00 million polygons and needs about 0.0 GB of memory; "
                                    "8.0 GB is free. It cannot: go to the highest level before dividing");
    // "check" counts only when it stands alone. With a second word beside it, the line is read as
    // a count and "flat".
    EXPECT_EQ(line("divide check flat"), "FAIL: 'check' is not a number");
}

TEST_F(LevelWords, DivideCountsAndFlat)
{
    // 0.9 is refused because its whole part is 0. The huge values must be refused as numbers,
    // since turning a float outside int's range into an int is undefined in C++.
    expectRefused(*this, {{"divide 7", "FAIL: times must be 1 to 6"},
                          {"divide 0", "FAIL: times must be 1 to 6"},
                          {"divide 0.9", "FAIL: times must be 1 to 6"},
                          {"divide 1e30", "FAIL: times must be 1 to 6"},
                          {"divide -1e20", "FAIL: times must be 1 to 6"},
                          {"divide 2 3 flat", "FAIL: usage: divide [times] [flat]   or   divide check"},
                          {"divide many", "FAIL: 'many' is not a number"}});
    // The fraction is dropped, so 2.9 means two rounds: 6 to 24 to 96 polygons, ending on level 3.
    EXPECT_EQ(line("divide 2.9"), "level 3, 96 polygons");
    // Entry i tells how level i + 1 was made, 1 for smooth and 0 for flat. Entry 0 belongs to the
    // base cube and is not checked.
    EXPECT_EQ(tool().levelSmooth[1], 1);
    EXPECT_EQ(tool().levelSmooth[2], 1);
    // "flat" may stand before or after the count. The scene is reset each time because the
    // previous line left three levels.
    for (const char* text : {"divide FLAT 2", "divide 2 flat"}) {
        scene.reset(testmesh::cube());
        EXPECT_EQ(line(text), "level 3, 96 polygons") << text;
        EXPECT_EQ(tool().levelSmooth[1], 0) << text;
        EXPECT_EQ(tool().levelSmooth[2], 0) << text;
    }
    // The flat cube keeps its corners.
    EXPECT_FLOAT_EQ(tool().mesh().positions[0].x, 0);

    // A refused round stops the word; the levels made before it stay.
    scene.reset(testmesh::cube());
    setFreeMemoryOverride(10000);  // room for 24 polygons, not for 96
    const std::string r = line("divide 2");
    // Only the start is compared, which leaves the memory figures in the rest of the message free
    // to change.
    EXPECT_EQ(r.rfind("FAIL: Dividing would make 0.0 million polygons, which needs", 0), 0u) << r;
    EXPECT_EQ(tool().levels.size(), 2u);
    // Two levels exist now, so stepping down makes the divide fail for another reason than memory.
    line("lower");
    EXPECT_EQ(line("divide"), "FAIL: Go to the highest level before dividing");
}

TEST_F(LevelWords, LevelLowerHigherAndDeleting)
{
    // Gives three levels of 6, 24 and 96 polygons, with the highest one current. That is why
    // "higher" is among the refused lines.
    line("divide 2");
    expectRefused(*this, {{"level 4", "FAIL: level must be 1 to 3"},
                          {"level 0", "FAIL: level must be 1 to 3"},
                          {"level -1e20", "FAIL: level must be 1 to 3"},
                          {"level 1e30", "FAIL: level must be 1 to 3"},
                          {"level", "FAIL: usage: level n"},
                          {"level 1 2", "FAIL: usage: level n"},
                          {"higher", "FAIL: already at the highest level"}});
    EXPECT_EQ(line("level 1"), "level 1, 6 polygons");
    EXPECT_EQ(line("lower"), "FAIL: already at the lowest level");
    // Dropping the fraction makes 3.7 level 3, which is still in range.
    EXPECT_EQ(line("level 3.7"), "level 3, 96 polygons");
    EXPECT_EQ(line("level 2"), "level 2, 24 polygons");
    EXPECT_EQ(line("higher"), "level 3");
    // Unlike "level", this word ignores whatever follows it.
    EXPECT_EQ(line("Lower extra words"), "level 2");
    // Level 2 is current, so only level 3 goes.
    EXPECT_EQ(line("delete_higher"), "higher levels deleted");
    EXPECT_EQ(tool().levels.size(), 2u);
    // The spelling without the underscore works too. The current level stays and becomes the only
    // one, so the mesh keeps its 24 polygons and is not taken back to 6.
    EXPECT_EQ(line("deletelower"), "lower levels deleted");
    EXPECT_EQ(tool().levels.size(), 1u);
    EXPECT_EQ(tool().mesh().faces.size(), 24u);
    EXPECT_EQ(line("delete_lower"), "lower levels deleted");  // nothing to delete

    // No subtool has this index, so none is active. The lines below are otherwise well formed,
    // which leaves the missing subtool as the reason each one fails.
    scene.active = 3;
    for (const char* text : {"divide", "divide check", "level 1", "lower", "higher", "delete_lower", "delete_higher",
                             "live_subdivision off", "dozod 1", "vazedezar off"})
        EXPECT_EQ(line(text), "FAIL: there is no active subtool") << text;
    // Count checks come first.
    EXPECT_EQ(line("level"), "FAIL: usage: level n");
    EXPECT_EQ(line("divide 1 2 3"), "FAIL: usage: divide [times] [flat]   or   divide check");
}

TEST_F(LevelWords, LiveSubdivision)
{
    const char* usage = "FAIL: usage: live_subdivision on [smooth n] [flat n]   or   live_subdivision off|apply";
    // Live Subdivision is off throughout, so these lines must fail without switching it on. The
    // check after the list makes sure of that, as expectRefused looks only at levels and undo
    // steps.
    expectRefused(*this, {{"live_subdivision", usage},
                          {"live_subdivision on smooth 1 flat 1 x", usage},
                          {"live_subdivision up", "FAIL: expected on, off or apply, got 'up'"},
                          {"live_subdivision on smooth", "FAIL: usage: live_subdivision on [smooth n] [flat n]"},
                          {"live_subdivision on sharp 2", "FAIL: expected smooth n or flat n, got 'sharp'"},
                          {"live_subdivision on smooth two", "FAIL: 'two' is not a number"},
                          {"live_subdivision apply", "FAIL: Live Subdivision is off"}});
    EXPECT_FALSE(tool().live.on);

    // With no counts given, it starts at 0 flat and 2 smooth: 6 x 4 x 4 = 96 polygons.
    EXPECT_EQ(line("live_subdivision ON"),
              "Live Subdivision: 0 flat and 2 smooth, showing 96 polygons (you sculpt the 6 underneath)");
    // One round of each kind also makes 96. The next line changes only the flat count: 1e30 is
    // held to 3, smooth stays 1, and four rounds give 6 x 256 = 1536.
    EXPECT_EQ(line("live_subdivision on smooth 1 flat 1"),
              "Live Subdivision: 1 flat and 1 smooth, showing 96 polygons (you sculpt the 6 underneath)");
    // Starts from the subtool's counts while on; the scene holds them to its ranges.
    EXPECT_EQ(line("live_subdivision on flat 1e30"),
              "Live Subdivision: 3 flat and 1 smooth, showing 1536 polygons (you sculpt the 6 underneath)");
    EXPECT_EQ(line("live_subdivision off"), "Live Subdivision off");
    // Flat is 0 again although it was 3 before "off", so the counts do not carry over once the
    // preview has been switched off. One round makes 24.
    EXPECT_EQ(line("live_subdivision on smooth 1"),
              "Live Subdivision: 0 flat and 1 smooth, showing 24 polygons (you sculpt the 6 underneath)");
    // Apply turns the preview into a real level, so the subtool now has two and the higher one is
    // current.
    EXPECT_EQ(line("live_subdivision apply").rfind("Live Subdivision applied: level 2", 0), 0u);
    EXPECT_EQ(tool().levels.size(), 2u);

    // Leaves level 1 current with level 2 above it, the state in which the preview must refuse to
    // start.
    line("lower");
    EXPECT_EQ(line("live_subdivision on"),
              "FAIL: Live Subdivision works on the highest level: go up, or use Delete Higher Levels first");
}

TEST_F(LevelWords, DozodStoresWholeLinesOnly)
{
    // The values expected after the line has run. An empty reply marks a line that succeeds, whose
    // answer is put together from the level count.
    struct DozodCase
    {
        const char* line;
        const char* reply;
        int levels;
        float coverage, bevel;
        int constant;
    };
    const char* shows = " (it shows once Live Subdivision is on)";
    // The rows share one subtool and their order matters, since a setting that a row does not name
    // keeps its value from the rows before. Coverage becomes 0.4 in the third row and stays there
    // to the end. Levels are held to 0-4, so 9 gives 4 and -3 gives 0. Percentages are stored as
    // fractions, with 150 held to 1.
    const DozodCase cases[] = {
        {"dozod 9", "", 4, 1, 0, 1},
        {"dozod 2 coverage 150", "", 2, 1, 0, 1},
        {"dozod 2 coverage 40 constant off", "", 2, 0.4f, 0, 0},
        {"dozod 1 coverage", "", 1, 0.4f, 0, 0},  // a word without its value is ignored
        {"dozod -3 BEVEL 25 constant on", "", 0, 0.4f, 0.25f, 1},
        // A failing line stores nothing: not its level, not the pairs before
        // the fault.
        {"dozod 2 depth 5", "FAIL: expected coverage, constant, bevel or chamfer, got 'depth'", 0, 0.4f, 0.25f, 1},
        {"dozod 3 bevel 50 Depth 5", "FAIL: expected coverage, constant, bevel or chamfer, got 'Depth'", 0, 0.4f,
         0.25f, 1},
        {"dozod 3 constant maybe", "FAIL: expected on or off, got 'maybe'", 0, 0.4f, 0.25f, 1},
        {"dozod 1 coverage 60 bevel x", "FAIL: 'x' is not a number", 0, 0.4f, 0.25f, 1},
        {"dozod", "FAIL: usage: dozod levels(0-4) [coverage n] [constant on|off] [bevel n] [chamfer n]   (n: 0-100)",
         0, 0.4f, 0.25f, 1},
        {"dozod x", "FAIL: 'x' is not a number", 0, 0.4f, 0.25f, 1},
    };
    for (const DozodCase& c : cases) {
        // Cleared for each row, otherwise one successful line would make the failing ones after it
        // look as if they had stored something.
        scene.modified = 0;
        const bool fails = c.reply[0] != 0;
        const std::string expected = fails ? std::string(c.reply) : "Quick Grid " + std::to_string(c.levels) + shows;
        EXPECT_EQ(line(c.line), expected) << c.line;
        const SubTool::LiveSub& live = tool().live;
        EXPECT_EQ(live.dozod, c.levels) << c.line;
        EXPECT_FLOAT_EQ(live.dozodCoverage, c.coverage) << c.line;
        EXPECT_FLOAT_EQ(live.dozodBevel, c.bevel) << c.line;
        EXPECT_EQ(live.dozodConstant, c.constant) << c.line;
        // Anything stored is saved with the project.
        EXPECT_EQ(scene.modified != 0, !fails) << c.line;
    }
    // These settings mark the project as modified but cannot be undone.
    EXPECT_TRUE(scene.undoStack.empty());

    // From here there is a preview to rebuild, so the word answers with a polygon count where it
    // gave the "it shows once" note before.
    line("live_subdivision on smooth 1");
    const int before = tool().changeCount;
    const std::string r = line("dozod 1 chamfer 20");
    EXPECT_EQ(r, "Quick Grid 1: showing " + std::to_string(tool().live.preview.back().faces.size()) + " polygons");
    EXPECT_FLOAT_EQ(tool().live.dozodChamfer, 0.2f);
    EXPECT_EQ(tool().live.builtDozod, 1);  // the preview follows at once
    // A raised change count and the full refresh tell that the new preview still has to be drawn.
    EXPECT_GT(tool().changeCount, before);
    EXPECT_TRUE(tool().refreshAll);

    // While it shows, a failing line leaves the settings and the preview
    // built from them as they were.
    const size_t shown = tool().live.preview.back().faces.size();
    // Copied, because a rebuild would change the preview's own points and leave nothing to compare
    // with.
    const std::vector<vec3> points = tool().live.preview.back().positions;
    // Each line starts with a valid level, and the last two also with a valid pair, before the
    // fault. Storing values while still reading the line would show up here.
    for (const char* bad : {"dozod 3 depth 5", "dozod 2 coverage 50 constant maybe", "dozod 4 chamfer 80 bevel x"}) {
        scene.modified = 0;
        EXPECT_EQ(line(bad).rfind("FAIL: ", 0), 0u) << bad;
        const SubTool::LiveSub& live = tool().live;
        EXPECT_EQ(live.dozod, 1) << bad;
        EXPECT_FLOAT_EQ(live.dozodChamfer, 0.2f) << bad;
        // Still the value from the table above, as the chamfer line did not name coverage.
        EXPECT_FLOAT_EQ(live.dozodCoverage, 0.4f) << bad;
        EXPECT_EQ(live.builtDozod, live.dozod) << bad;
        EXPECT_EQ(live.preview.back().faces.size(), shown) << bad;
        EXPECT_EQ(live.preview.back().positions, points) << bad;
        EXPECT_EQ(scene.modified, 0) << bad;
    }
}

TEST_F(LevelWords, VazedEzar)
{
    const char* usage = "FAIL: usage: vazedezar on tile [size n]   or   vazedezar off|apply";
    // Missing values, bad numbers and unknown tiles must all be caught before anything is switched
    // on.
    expectRefused(*this, {{"vazedezar", usage},
                          {"vazedezar on a b c d", usage},
                          {"vazedezar sideways", "FAIL: expected on, off or apply, got 'sideways'"},
                          {"vazedezar on scales size", "FAIL: size needs a number"},
                          {"vazedezar on size big", "FAIL: 'big' is not a number"},
                          {"vazedezar on Bricks", "FAIL: unknown tile 'Bricks': studs, scales, chain, weave or plates"},
                          {"vazedezar apply", "FAIL: VazedEzar is off"}});
    EXPECT_FALSE(tool().micro.on);

    // The tile is stored by its place in the list the error message gives, counted from 0: studs
    // 0, scales 1, plates 4. Its name may be in capitals.
    const std::string r = line("vazedezar on SCALES size 2");
    EXPECT_EQ(r, "VazedEzar: scales on each of 6 polygons, showing " + std::to_string(tool().micro.mesh.faces.size()) +
                     " polygons");
    EXPECT_EQ(tool().micro.kind, 1);
    EXPECT_FLOAT_EQ(tool().micro.size, 2);
    // While on, the word starts from the subtool's tile and size.
    line("vazedezar on size 9");
    EXPECT_EQ(tool().micro.kind, 1);
    // 9 is held to the largest size, 3, while the tile stays as it was.
    EXPECT_FLOAT_EQ(tool().micro.size, 3);
    // The reverse case: naming only a tile keeps the size.
    line("vazedezar on plates");
    EXPECT_EQ(tool().micro.kind, 4);
    EXPECT_FLOAT_EQ(tool().micro.size, 3);
    EXPECT_EQ(line("vazedezar off"), "VazedEzar off");
    // After "off", the word no longer starts from plates at size 3 but from the first tile at size
    // 1.
    line("vazedezar on");
    EXPECT_EQ(tool().micro.kind, 0);
    EXPECT_FLOAT_EQ(tool().micro.size, 1);
    // Apply replaces the subtool's mesh, so the polygons are counted after the line has run. It
    // also switches the preview off.
    const std::string r2 = line("vazedezar apply");
    EXPECT_EQ(r2, "VazedEzar applied: " + std::to_string(tool().mesh().faces.size()) + " polygons");
    EXPECT_FALSE(tool().micro.on);
}
