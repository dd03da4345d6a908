// Undo and redo, the expect checks, the stopwatch, echo, help and quit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_meshes.h"

namespace
{
// Sends lines to a ScriptEnv over a scene holding one cube and compares the replies with exact
// text. Undo and redo consume steps made directly on the scene, expect reads numbers from the
// scene, and its ui form asks the env's appCommand callback. Quitting goes through env.stop and
// the env.quit callback. Lines in one test share the scene and env, so edits made between them
// decide the later replies. The help test stands apart and reads just the help text.
struct RunWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(testmesh::cube());  // six quads, unit volume
    }
    // The reply, or "FAIL: " and the message.
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Records one undo step per call by moving the model directly, so the undo test does not
    // depend on another script word.
    void moveStep() { scene.transform(mat4::translate(vec3(0.5f, 0, 0)), "Move"); }
};
}  // namespace

TEST_F(RunWords, UndoAndRedoCountTheStepsTaken)
{
    EXPECT_EQ(line("undo"), "FAIL: nothing to undo");
    EXPECT_EQ(line("redo"), "FAIL: nothing to redo");
    moveStep();
    moveStep();
    // Five steps are asked for and two exist. The reply counts the steps really taken.
    EXPECT_EQ(line("undo 5"), "undo x2");
    EXPECT_EQ(scene.undoStack.size(), 0u);
    // Two steps are waiting to be redone here, but a count of zero or less takes none and gets the
    // same reply as an empty list.
    EXPECT_EQ(line("redo 0"), "FAIL: nothing to redo");
    EXPECT_EQ(line("redo -3"), "FAIL: nothing to redo");
    // The count is cut to a whole number, so 1.9 redoes one step and leaves one waiting.
    EXPECT_EQ(line("REDO 1.9"), "redo x1");
    EXPECT_EQ(line("Undo"), "undo x1");
    EXPECT_EQ(line("undo 1 2"), "FAIL: usage: undo|redo [times]");
    EXPECT_EQ(line("undo x"), "FAIL: 'x' is not a number");
    // The undo above put one step back, so two can be redone. A huge count has to be limited to
    // those and must not overflow when turned into an integer.
    EXPECT_EQ(line("redo 1e30"), "redo x2");
}

TEST_F(RunWords, ExpectValues)
{
    struct Case
    {
        const char* line;
        const char* reply;  // "FAIL: ..." for a failed check
    };
    // Passing replies echo the name and the operator as typed, so Polygons and == come back
    // unchanged. The cube stands on height 0 and measures 1 along each side, which gives the
    // lowest, highest, width, depth and volume rows. On equality, 1.0000009 is off by 9e-7 and
    // passes, while 1.00001 is off by 1e-5 and fails.
    const Case cases[] = {
        {"expect polygons = 6", "polygons is 6 (= 6)"},
        {"expect Polygons == 6", "Polygons is 6 (== 6)"},
        {"expect polygons > 6", "FAIL: expected polygons > 6, but it is 6"},
        {"expect polygons != 6", "FAIL: expected polygons != 6, but it is 6"},
        {"expect polygons <= 6", "polygons is 6 (<= 6)"},
        {"expect points >= 8", "points is 8 (>= 8)"},
        {"expect points < 8", "FAIL: expected points < 8, but it is 8"},
        {"expect levels = 1", "levels is 1 (= 1)"},
        {"expect level = 1", "level is 1 (= 1)"},
        {"expect subtools = 1", "subtools is 1 (= 1)"},
        {"expect undo = 0", "undo is 0 (= 0)"},
        {"expect strokes = 0", "strokes is 0 (= 0)"},
        {"expect curves = 0", "curves is 0 (= 0)"},
        {"expect holes = 0", "holes is 0 (= 0)"},
        {"expect masked = 0", "masked is 0 (= 0)"},
        {"expect hidden = 0", "hidden is 0 (= 0)"},
        {"expect Groups = 1", "Groups is 1 (= 1)"},
        {"expect layers = 0", "layers is 0 (= 0)"},
        {"expect balls = 0", "balls is 0 (= 0)"},
        {"expect texsize = 0", "texsize is 0 (= 0)"},
        {"expect texon = 0", "texon is 0 (= 0)"},
        {"expect lowest = 0", "lowest is 0 (= 0)"},
        {"expect highest = 1", "highest is 1 (= 1)"},
        {"expect width = 1", "width is 1 (= 1)"},
        {"expect depth = 1", "depth is 1 (= 1)"},
        {"expect volume = 1", "volume is 1 (= 1)"},
        // equality allows 1e-6 of the larger of 1 and the number
        {"expect volume = 1.0000009", "volume is 1 (= 1.0000009)"},
        {"expect volume = 1.00001", "FAIL: expected volume = 1.00001, but it is 1"},
        {"expect volume = 0.9999991", "volume is 1 (= 0.9999991)"},
        {"expect shown = 6", "shown is 6 (= 6)"},
        // errors: the number first, then the word, then the op
        {"expect polygons = six", "FAIL: 'six' is not a number"},
        {"expect polygons => 6", "FAIL: op must be = != < > <= >=, not '=>'"},
        {"expect size = 1", "FAIL: expect what? polygons, points, levels, level, subtools, holes, badedges, volume, "
                            "masked or undo, not 'size'"},
        {"expect polygons = 6 7", "FAIL: usage: expect polygons|points|levels|level|subtools|holes|badedges|volume|"
                                  "masked|hidden|groups|undo|lowest|highest|width|depth|balls  =|!=|<|>|<=|>=  number"},
        {"expect", "FAIL: usage: expect polygons|points|levels|level|subtools|holes|badedges|volume|masked|hidden|"
                   "groups|undo|lowest|highest|width|depth|balls  =|!=|<|>|<=|>=  number"},
        // values whose operations come later
        {"expect badedges = 0", "badedges is 0 (= 0)"},
        {"expect uv_coverage = 0", "uv_coverage is 0 (= 0)"},
        {"expect uvpolygons = 0", "uvpolygons is 0 (= 0)"},
        {"expect strands = 0", "strands is 0 (= 0)"},
        {"expect strandlength = 0", "strandlength is 0 (= 0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;

    // What shows: the tiles, then the preview divided from them.
    scene.vazedEzar(true, 4, 1);
    // Sixty is ten times the cube's six polygons: shown counts what is displayed, copies included,
    // and not the model.
    EXPECT_EQ(line("expect shown = 60"), "shown is 60 (= 60)");
    scene.tools[0]->live.on = 1;
    scene.tools[0]->live.smooth = 1;
    // One level of live smoothing splits each quad into four, so 60 becomes 240.
    EXPECT_EQ(line("expect shown = 240"), "shown is 240 (= 240)");
    // Neither the tiles nor the live preview are part of the model, which still has its six
    // polygons.
    EXPECT_EQ(line("expect polygons = 6"), "polygons is 6 (= 6)");

    // A larger number: 1e-6 of the number itself.
    Mesh wide = testmesh::grid(1);
    for (vec3& p : wide.positions) p.x *= 1000;
    scene.reset(wide);
    // The allowance at 1000 is 1000 * 1e-6 = 0.001, so a difference of 0.0009 passes and the 0.002
    // of the next line does not.
    EXPECT_EQ(line("expect width = 1000.0009"), "width is 1000 (= 1000.0009)");
    EXPECT_EQ(line("expect width = 1000.002"), "FAIL: expected width = 1000.002, but it is 1000");
    // The open border of the sheet counts as one hole, and being flat it encloses no volume.
    EXPECT_EQ(line("expect holes = 1"), "holes is 1 (= 1)");
    EXPECT_EQ(line("expect volume = 0"), "volume is 0 (= 0)");

    // Masked and hidden counts read the level as it is now.
    Mesh& m = scene.activeTool()->mesh();
    // Sizes the mask to one value per point before single points are written.
    m.mask.assign(m.positions.size(), 0);
    m.mask[0] = 0.5f;
    // Too faint to count: with one point at 0.5 and one at 0.001, masked is expected to be 1.
    m.mask[1] = 0.001f;
    // The hidden flag shares an integer with the polygroup id, so it is added with an or that
    // keeps the id.
    m.groups[0] |= kHiddenBit;
    EXPECT_EQ(line("expect masked = 1"), "masked is 1 (= 1)");
    EXPECT_EQ(line("expect hidden = 1"), "hidden is 1 (= 1)");
    EXPECT_EQ(line("expect volume = 0"), "volume is 0 (= 0)");
    // Groups counts distinct ids, hidden faces too, the hidden flag aside.
    scene.reset(testmesh::cube());
    // Taken again after the reset, since references into the earlier mesh must not be used any
    // more.
    std::vector<int>& words = scene.activeTool()->mesh().groups;
    words[1] = 7;
    words[2] = 7 | kHiddenBit;
    // The flag with no id beside it reads as id 0, the same as the untouched faces. Together with
    // 7 that makes two groups.
    words[3] = kHiddenBit;
    EXPECT_EQ(line("expect groups = 2"), "groups is 2 (= 2)");
    // A morph target counts only on its level with its point count.
    EXPECT_EQ(line("expect morph = 0"), "morph is 0 (= 0)");
    scene.morphStore();
    EXPECT_EQ(line("expect morph = 1"), "morph is 1 (= 1)");
    // Leaves seven stored points against the level's eight, so the target no longer fits and
    // counts as absent.
    scene.activeTool()->morphTarget.pop_back();
    EXPECT_EQ(line("expect morph = 0"), "morph is 0 (= 0)");

    // Without an active subtool: only the scene-wide values answer.
    scene.active = 4;
    // Index 4 is past the only subtool, but the number of subtools does not depend on which one is
    // active.
    EXPECT_EQ(line("expect subtools = 1"), "subtools is 1 (= 1)");
    EXPECT_EQ(line("expect noise = 0"), "noise is 0 (= 0)");
    EXPECT_EQ(line("expect polygons = 6"), "FAIL: there is no active subtool");
    // The name is unknown as well, but the missing subtool is reported first.
    EXPECT_EQ(line("expect size = 1"), "FAIL: there is no active subtool");
}

TEST_F(RunWords, ExpectStatusAndInterface)
{
    scene.status = "Divided to level 2: 24 polygons";
    // The status is searched without regard to case, and quotes allow a text with spaces. An empty
    // text is contained in any status, so that check passes.
    EXPECT_EQ(line("expect status divided"), "status contains \"divided\"");
    EXPECT_EQ(line("expect STATUS \"Level 2\""), "status contains \"Level 2\"");
    EXPECT_EQ(line("expect status \"\""), "status contains \"\"");
    EXPECT_EQ(line("expect status Saved"),
              "FAIL: expected the status to contain \"Saved\", it says \"Divided to level 2: 24 polygons\"");

    // No appCommand has been set yet, so both the text form and the number form must fail with
    // this message.
    EXPECT_EQ(line("expect ui palettes Alpha*"), "FAIL: expect ui needs the app (open window or --run)");
    EXPECT_EQ(line("expect ui built >= 1"), "FAIL: expect ui needs the app (open window or --run)");

    std::vector<std::vector<std::string>> asked;
    // Plays the part of the app: it records each question and answers by the key in the third
    // word. It captures asked by reference, so it may run only while this test's locals exist.
    env.appCommand = [&](const std::vector<std::string>& words) {
        asked.push_back(words);
        const std::string& q = words[2];
        if (q == "palettes") return std::string("ALPHA, Brush, Tool");
        if (q == "built") return std::string("12 of 30 built");
        if (q == "tool name") return std::string("Standard");
        // The leading "error: " marks a failed question. The script drops it and reports the rest
        // as its own failure.
        return std::string("error: no such key");
    };
    struct Case
    {
        const char* line;
        const char* reply;
    };
    // Text is compared whole and without regard to case. A star at the end asks for a beginning,
    // so Alpha* fits and Brush* does not, though Brush stands later in the list. With an operator,
    // the number at the start of the answer counts: "12 of 30 built" is 12, and "Standard", which
    // has none, is 0.
    const Case cases[] = {
        {"expect ui palettes Alpha*", "palettes is \"ALPHA, Brush, Tool\""},
        {"expect ui palettes Brush*", "FAIL: expected palettes to be \"Brush*\", but it is \"ALPHA, Brush, Tool\""},
        {"expect ui \"tool name\" standard", "tool name is \"Standard\""},
        {"expect ui \"tool name\" Stand", "FAIL: expected tool name to be \"Stand\", but it is \"Standard\""},
        {"expect ui built >= 1", "built is 12 of 30 built (>= 1)"},
        {"expect ui built = 12.0000001", "built is 12 of 30 built (= 12.0000001)"},
        {"expect ui built < 12", "FAIL: expected built < 12, but it is 12 of 30 built"},
        {"expect ui \"tool name\" = 0", "tool name is Standard (= 0)"},
        {"expect ui built => 1", "FAIL: operator must be = != < > <= or >="},
        {"expect ui built >= x", "FAIL: 'x' is not a number"},
        {"expect ui nothing x", "FAIL: no such key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    ASSERT_FALSE(asked.empty());
    // The two lines sent before the callback was set are not in the list, so entry 0 belongs to
    // the first row. Entry 2 shows that a quoted key arrives as one word.
    EXPECT_EQ(asked[0], (std::vector<std::string>{"ui", "get", "palettes"}));
    EXPECT_EQ(asked[2], (std::vector<std::string>{"ui", "get", "tool name"}));
}

TEST_F(RunWords, StopwatchEchoAndHelp)
{
    EXPECT_EQ(line("stopwatch"), "stopwatch started");
    // Moves the stored start time 1.5 seconds into the past, so the test need not wait for real
    // time to go by.
    env.stopwatch -= 1.5;
    const std::string second = line("stopwatch");
    // Reads the number at the start of the reply and stops at the space after it.
    const double ms = std::atof(second.c_str());
    EXPECT_GE(ms, 1500);
    // Leaves 200 ms for a slow machine. The lower bound is exact, because time can only add to the
    // 1500.
    EXPECT_LT(ms, 1700);
    EXPECT_EQ(second.substr(second.find(' ')), " ms since the last stopwatch");
    EXPECT_EQ(line("stopwatch now"), "FAIL: usage: stopwatch");

    EXPECT_EQ(line("echo"), "");
    // Echo works on the split words and joins them with one space, so runs of blanks shrink.
    // Quotes keep the blanks inside them, and a comma separates words like a space does.
    EXPECT_EQ(line("echo a      b"), "a b");
    EXPECT_EQ(line("echo \"a  b\",c"), "a  b c");

    // Further words after help are ignored, and the text starts on a line of its own.
    EXPECT_EQ(line("help anything"), "\n" + scriptHelp());
}

TEST(ScriptHelp, SectionsInOrder)
{
    const std::string& help = scriptHelp();
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.rfind("DASKOLIN SCRIPT COMMANDS\n", 0), 0u);
    EXPECT_EQ(help.back(), '\n');
    // The order is part of the check, and GEOMETRY stands here twice because the help has two
    // sections of that name.
    const char* headings[] = {"PROJECT AND FILES", "LOOKING", "SUBTOOLS", "LOOK AND CORRECT", "MANNEQUIN",
                              "CURVE AND INSERT TOOLS", "GIZMO", "VISIBILITY AND POLYGROUPS", "MORPH TARGET",
                              "LAZY MOUSE, DEPTH, AUTO MASKING, FALLOFF", "CONTACT, UNIFIED SKIN, GEOMETRY HD",
                              "LAYERS", "CLIPPING", "EDGE LOOPS", "QUICK GRID", "CREASES", "GEOMETRY",
                              "SUBTOOLS AND POLYGROUPS, THE REST", "DEFORMATION, QUICK MESHES, MORE PRIMITIVES",
                              "NOISE, ALPHA EXTRAS, MORE MASKS", "BRUSH OPTIONS", "STROKE CURVES",
                              "STROKE MODIFIERS, BACKTRACK, KEPT STROKES", "STROKE, ALPHA AND TEXTURE", "LIBRARY",
                              "GEOMETRY", "MASK AND COLOR", "BRUSH", "WINDOW", "INTERFACE", "OTHER"};
    size_t at = 0;
    for (const char* h : headings) {
        const std::string open = std::string("\n\n") + h;
        // The search starts behind the previous heading, so one that has moved ahead of its
        // neighbour is not found. The blank line in the pattern keeps a mention inside a
        // description from matching.
        const size_t found = help.find(open, at);
        ASSERT_NE(found, std::string::npos) << h;
        const char after = help[found + open.size()];
        // A heading may be followed by more text on its line, but a match that is just the
        // beginning of a longer word fails.
        EXPECT_TRUE(after == '\n' || after == ' ') << h;
        at = found + open.size();
    }
    // Every command line is indented; descriptions stand in one column.
    EXPECT_NE(help.find("\n  divide [times] [flat]            add subdivision levels"), std::string::npos);
    EXPECT_NE(help.find("\n  undo [times]    redo [times]     steps back"), std::string::npos);
}

TEST_F(RunWords, QuitWithAndWithoutTheWindow)
{
    // No window: the script stops, unsaved changes or not.
    scene.modified = 1;
    EXPECT_EQ(line("quit"), "quit");
    EXPECT_TRUE(env.stop);
    // Cleared so that the check below can tell whether a quit with wrong arguments set it again.
    env.stop = false;
    EXPECT_EQ(line("quit now"), "FAIL: usage: quit [force]");
    EXPECT_EQ(line("quit force now"), "FAIL: usage: quit [force]");
    EXPECT_FALSE(env.stop);

    int closed = 0;
    // With this callback set, quit acts as it does with a window open: it asks about unsaved
    // changes and calls back to close.
    env.quit = [&] { ++closed; };
    // A refused quit may neither stop the script nor call back, as the next two checks confirm.
    EXPECT_EQ(line("quit"), "FAIL: the open project has unsaved changes. Save it first, or use quit force");
    EXPECT_FALSE(env.stop);
    EXPECT_EQ(closed, 0);
    // Exit is another name for quit, and force is read without regard to case. The reply mentions
    // dropped changes because the scene is still marked as modified.
    EXPECT_EQ(line("EXIT Force"), "closing Daskolin, unsaved changes dropped");
    EXPECT_TRUE(env.stop);
    EXPECT_EQ(closed, 1);

    env.stop = false;
    scene.modified = 0;
    // With nothing unsaved, force changes nothing and the reply says nothing about dropped
    // changes.
    EXPECT_EQ(line("quit force"), "closing Daskolin");
    EXPECT_EQ(line("exit"), "closing Daskolin");
    // One call from the forced exit above and one from each of the two lines before this. The
    // refused quit added none.
    EXPECT_EQ(closed, 3);
}
