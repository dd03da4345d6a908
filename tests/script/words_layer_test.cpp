// The `layer` word: each sub-word's line and reply in the order the word
// checks them, its undo steps, and failing lines that change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "script/script.h"
#include "tests/features/layer_fixture.h"
#include "tests/script/line_reply.h"
#include "tests/test_files.h"

using namespace layertest;

namespace {

// The word gives this full text for a bare "layer", for an unknown sub-word and for "layer record"
// without its number. Sub-words such as show, intensity and rename have short usage lines of their
// own. Replies are compared whole, so new wording in the word must be copied here exactly.
const std::string kUsage =
    "FAIL: usage: layer new [name] | record n | show n on|off | intensity n v | select n | up n | down n | rename n name | "
    "duplicate n | delete n | split n | mergedown n | invert n | bakeall | mdd file | mddframe n frame | info   "
    "(n: 1 = the bottom layer)";

// The starting points a table row can ask for. Each row builds its own, so no row depends on what
// an earlier line did.
enum Stack
{
    kEmpty,     // no layers
    kTwo,       // "A" (0.8) below "B" (0.5), none recording
    kRecB,      // the same, B recording, A hidden
    kFull,      // two and inert records up to 999
    kOneKind,   // "A" holding a change of shape only
    kNoTool,    // no active subtool
};

// Expects a scene that was just reset, with its subtool at index 0. The undo steps made here are
// not held against the line under test, because the test counts the stack only afterwards.
void build(Scene& s, Stack stack)
{
    SubTool& t = *s.tools[0];
    switch (stack) {
    case kEmpty: break;
    case kTwo: twoLayers(s, t); break;
    // Scene calls count layers from 0 while the word counts from 1: index 0 is layer 1 "A" and
    // index 1 is layer 2 "B".
    case kRecB:
        twoLayers(s, t);
        s.layerSetVisible(0, false);
        s.layerRecord(1);
        break;
    // Resizing the vector directly adds 997 default layers to the two real ones. That reaches the
    // limit of 999 at once, so new, duplicate and split must refuse.
    case kFull:
        twoLayers(s, t);
        t.layers.resize(999);
        break;
    // A new layer starts out recording, so the change is sculpted into it. The last call then ends
    // the recording, just as "layer record 2" answers "not recording" in the table.
    case kOneKind:
        s.layerNew("A");
        sculpt(t, 0, kShape);
        s.layerRecord(0);
        break;
    // An index past the last subtool means none is active. Subtool 0 still exists, so the test can
    // compare its state.
    case kNoTool: s.active = 2; break;
    }
}

}  // namespace

TEST(LayerWord, LinesAndReplies)
{
    struct Row
    {
        Stack stack;
        const char* line;
        std::string reply;  // "FAIL: " and the message for a failing line
        int steps;          // undo steps the line adds
    };
    // A zero in the last column is also right for some lines that succeed: "layer show 1 on" finds
    // A already visible, and selecting a layer or asking for info is not an undoable change. With
    // two layers, "layer up 1" ends at number 2, while "layer up 2" is already at the top and
    // fails.
    const Row rows[] = {
        {kTwo, "layer", kUsage, 0},
        {kNoTool, "layer info", "FAIL: there is no active subtool", 0},
        {kTwo, "layer grow 1", kUsage, 0},
        {kTwo, "layer record", kUsage, 0},
        {kTwo, "layer show 3 on", "FAIL: there is no layer 3 (there are 2)", 0},
        {kTwo, "layer show 0 on", "FAIL: there is no layer 0 (there are 2)", 0},
        {kTwo, "layer show 1", "FAIL: usage: layer show n on|off", 0},
        {kTwo, "layer show 1 maybe", "FAIL: expected on or off, got 'maybe'", 0},

        {kTwo, "layer new", "layer 3 \"Layer 3\", recording", 1},
        {kEmpty, "layer NEW Detail", "layer 1 \"Detail\", recording", 1},
        {kFull, "layer new", "FAIL: A subtool holds 999 layers at most", 0},
        {kTwo, "layer record 1", "recording into layer 1", 1},
        {kRecB, "layer record 2", "not recording", 1},
        {kRecB, "layer show 2 off", "hidden", 1},
        {kTwo, "layer show 1 on", "shown", 0},
        {kTwo, "layer intensity 1", "FAIL: usage: layer intensity n value", 0},
        {kTwo, "layer intensity 1 x", "FAIL: 'x' is not a number", 0},
        {kTwo, "layer intensity 1 0.25", "layer 1 at 0.25", 1},
        {kRecB, "layer intensity 2 1.5", "layer 2 at 1.50", 1},
        {kTwo, "layer select 1", "layer 1 selected", 0},
        {kTwo, "layer up 1", "the layer is number 2 now", 1},
        {kTwo, "layer up 2", "FAIL: it cannot move further", 0},
        {kTwo, "layer down 1", "FAIL: it cannot move further", 0},
        {kTwo, "layer down 2", "the layer is number 1 now", 1},
        {kTwo, "layer rename 1", "FAIL: usage: layer rename n name", 0},
        {kTwo, "layer rename 1 \"\"", "FAIL: a layer's name cannot be empty", 0},
        {kTwo, "layer rename 1 Base", "renamed", 1},
        {kTwo, "layer duplicate 1", "copy is layer 2", 1},
        {kFull, "layer duplicate 1", "FAIL: A subtool holds 999 layers at most", 0},
        {kTwo, "layer delete 2", "1 layers left", 1},
        {kTwo, "layer split 1", "split into 3 layers", 1},
        {kOneKind, "layer split 1", "FAIL: the layer holds only one kind of change", 0},
        {kFull, "layer split 1", "FAIL: A subtool holds 999 layers at most", 0},
        {kTwo, "layer mergedown 2", "1 layers left", 1},
        {kTwo, "layer invert 1", "inverted", 1},
        {kTwo, "layer bakeall", "2 layers baked", 1},
        {kEmpty, "layer bakeall", "FAIL: there are no layers", 0},
        {kTwo, "layer mdd", "FAIL: usage: layer mdd file", 0},
        {kTwo, "layer mdd /nonexistent/cache.mdd", "FAIL: cannot open /nonexistent/cache.mdd", 0},
        {kTwo, "layer mddframe 1", "FAIL: usage: layer mddframe n frame", 0},
        {kTwo, "layer mddframe 3 2", "FAIL: there is no layer 3 (there are 2)", 0},
        {kTwo, "layer mddframe 1 x", "FAIL: 'x' is not a number", 0},
        {kTwo, "layer mddframe 1 2", "FAIL: that layer has no MDD frames", 0},
        {kEmpty, "layer info", "0 layers", 0},
        {kRecB, "layer info", "2 layers; 1 \"A\" 0.80 hidden; 2 \"B\" 0.50 recording", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        Scene s;
        s.reset(bumpy());
        build(s, r.stack);
        ScriptEnv env;
        env.scene = &s;
        const SubTool& t = *s.tools[0];
        // Taken after build, so only changes made by the line itself can show up as a difference.
        const State before = stateOf(t);
        const size_t steps = s.undoStack.size();
        EXPECT_EQ(scripttest::reply(env, r.line), r.reply);
        EXPECT_EQ(s.undoStack.size(), steps + size_t(r.steps));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Successful rows skip the state comparison even when they add no step.
        if (r.reply.rfind("FAIL: ", 0) == 0) {
            EXPECT_TRUE(sameState(stateOf(t), before));
        }
    }
}

TEST(LayerWord, ExportedCacheComesBackFrameByFrame)
{
    testfiles::TempDir dir("daskolin_mdd_word_");
    Scene s;
    s.reset(bumpy());
    ScriptEnv env;
    env.scene = &s;
    env.baseDir = dir.dir.string();
    // A copy, not a reference: the MDD layer moves the mesh's points later, and every expected
    // frame is worked out from the undeformed ones.
    const std::vector<vec3> level = s.tools[0]->mesh().positions;
    const size_t P = level.size();

    struct Row
    {
        const char* line;
        std::string reply;
    };
    // Both sides of the frame limits are tried with 0 and 10001. The first line has only two of
    // the three offsets, so it gets the usage text.
    const Row refusals[] = {
        {"export_mdd walk.mdd 3 0 0.1", "FAIL: usage: export_mdd \"file.mdd\" frames dx dy dz"},
        {"export_mdd walk.mdd 0 0 0.1 0", "FAIL: frames must be 1 to 10000"},
        {"export_mdd walk.mdd 10001 0 0.1 0", "FAIL: frames must be 1 to 10000"},
        {"export_mdd walk.mdd 3 0 x 0", "FAIL: 'x' is not a number"},
        {"export_mdd /nonexistent/walk.mdd 3 0 0.1 0", "FAIL: cannot write /nonexistent/walk.mdd"},
    };
    for (const Row& r : refusals) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(scripttest::reply(env, r.line), r.reply);
    }
    EXPECT_EQ(dir.entries(), 0u);

    EXPECT_EQ(scripttest::reply(env, "export_mdd walk.mdd 3 0 0.1 -0.05"), fmt("3 frames of %zu points written", P));
    // 8 bytes for the frame and point counts, 4 bytes of time for each of the 3 frames, then three
    // 4-byte floats per point and frame. With 100 points that would be 8 + 12 + 3600 = 3620 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir / "walk.mdd"), 8 + 3 * 4 + 3 * P * 12);
    EXPECT_EQ(dir.entries(), 1u);  // no temporary left
    EXPECT_EQ(scripttest::reply(env, "layer mdd walk.mdd"), "3 frames on a new MDD layer");
    SubTool& t = *s.tools[0];
    ASSERT_EQ(t.layers.size(), 1u);
    // Frames count from 0, layers from 1. Frame 0 is the undeformed mesh and frame 2 is moved by
    // (0, 0.2, -0.1).
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(scripttest::reply(env, fmt("layer mddframe 1 %d", f)), fmt("frame %.1f", double(f)));
        std::vector<vec3> want = level;
        for (vec3& p : want) p = p + vec3(0, 0.1f, -0.05f) * float(f);
        EXPECT_LT(maxDiff(t.mesh().positions, want), 1e-5f);
    }
    // Past the last frame the cache wraps to the first. Halfway between two steps of movement and
    // none lies one step, the offset used below.
    EXPECT_EQ(scripttest::reply(env, "layer mddframe 1 2.5"), "frame 2.5");
    std::vector<vec3> half = level;  // frame 2 and frame 0 equally
    for (vec3& p : half) p = p + vec3(0, 0.1f, -0.05f);
    EXPECT_LT(maxDiff(t.mesh().positions, half), 1e-5f);
    EXPECT_EQ(scripttest::reply(env, "layer info"), "1 layers; 1 \"MDD\" 1.00");
    // An extra word after the file name does not stop the import.
    EXPECT_EQ(scripttest::reply(env, "layer mdd walk.mdd 1"), "3 frames on a new MDD layer");
}
