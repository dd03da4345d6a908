// The array word: one script of lines and replies on a sphere, every failed
// line leaving the array as it was, the report, and the settings file.
#include <gtest/gtest.h>

#include <string>

#include "core/prim.h"
#include "features/array.h"
#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_files.h"

namespace
{

// Drives the array word line by line on one sphere and compares each reply in full. Array settings
// live on the subtool and carry over from line to line, so the long list of cases is one
// continuous script in which order matters. state turns those settings into text, which lets the
// tests show that a refused line changed nothing. Further tests cover the report of the info
// command and a round trip through a settings file in a temporary folder.
struct ArrayWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    testfiles::TempDir dir{"daskolin_arrayword_"};
    void SetUp() override
    {
        env.scene = &scene;
        // Relative file names in the script are resolved against this folder, which keeps saved
        // files inside the temporary one.
        env.baseDir = dir.dir.string();
        Mesh m = prim::sphere(1.0f, 6);
        m.topologyChanged();
        // The scene takes over the mesh, so m must not be used after this.
        scene.reset(std::move(m));
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Everything the word may write, as text.
    std::string state()
    {
        const ArraySub& a = scene.tools[0]->array;
        // One number each for the switch, the selected stage, the two locks and the clip flag.
        // That flag belongs to the scene, not to the array, and is included so that a refused line
        // cannot change it unnoticed.
        std::string s = std::to_string(a.on) + std::to_string(a.selected) + std::to_string(a.lockPosition) +
                        std::to_string(a.lockSize) + std::to_string(scene.stageClipSet) + "\n";
        // Uses the library's own text form of a stage, so what stageLine leaves out is not
        // compared either.
        for (const ArrayStage& st : a.stages) s += arrays::stageLine(st);
        return s;
    }
};

// The reply both to array with nothing after it and to a line with too many words. Wrong arguments
// to a known command get a shorter usage text of their own.
const char kUsage[] =
    "FAIL: usage: array on|off | repeat n | offset|scale|rotate|pivot x y z | stage "
    "n|append|insert|reset|delete|copy|paste | pattern start length on off | chain on|off | align_path on|off | "
    "mirror x|y|z | align x|y|z | lock position|size on|off | make_mesh | save \"file\" | open \"file\" | info";

}  // namespace

TEST_F(ArrayWords, LinesAndReplies)
{
    struct Case
    {
        const char* line;
        std::string reply;
    };
    // Each line works on what the earlier ones left, so adding or moving one can change the
    // replies below it. The model counts as one of the repeats: repeat 4 gives 3 copies. Lock
    // Position refuses offset, pivot and mirror, Lock Size refuses scale, and rotate works with
    // both on. In pattern 3 0 0 -1 the on count is raised to 1 and the off count to 0. With
    // pattern 1 0 1 1, copies 1 and 3 show and copy 2 is hidden. Stages are numbered from 1.
    const Case cases[] = {
        {"array", kUsage},
        {"array on off on off on off", kUsage},
        {"array info", "array off, 0 stage(s), 0 copies beside the model (0 polygons)"},
        {"array repeat 3", "FAIL: this subtool has no array: array on"},
        {"array on", "Array on: 1 stage(s), 1 copies beside the model"},
        {"array repeat 2001", "FAIL: repeat is 1 to 2000"},
        {"array repeat 0", "FAIL: repeat is 1 to 2000"},
        {"array repeat", "FAIL: usage: array repeat n (2 to 2000; the model itself counts as one)"},
        {"array repeat 1", "repeat 1: 0 copies beside the model"},
        {"array REPEAT 4", "repeat 4: 3 copies beside the model"},
        {"array offset 3 0 0", "the last copy: offset 3 0 0"},
        {"array scale 1 0 1", "FAIL: a scale is above 0 (1 = the same size)"},
        {"array scale 1 1", "FAIL: usage: array offset|scale|rotate|pivot x y z"},
        {"array rotate 0 x 0", "FAIL: 'x' is not a number"},
        {"array lock position on", "Lock Position on, Lock Size off"},
        {"array offset 1 2 3", "FAIL: Lock Position is on"},
        {"array pivot 1 2 3", "FAIL: Lock Position is on"},
        {"array mirror x", "FAIL: Lock Position is on"},
        {"array lock size on", "Lock Position on, Lock Size on"},
        {"array scale 2 2 2", "FAIL: Lock Size is on"},
        {"array rotate 0 45 0", "the last copy: rotate 0 45 0"},
        {"array lock size maybe", "FAIL: expected on or off, got 'maybe'"},
        {"array lock colour on", "FAIL: expected position or size"},
        {"array lock position", "FAIL: usage: array lock position|size on|off"},
        {"array lock position off", "Lock Position off, Lock Size on"},
        {"array mirror xy", "FAIL: expected x, y or z"},
        {"array mirror", "FAIL: usage: array mirror|align x|y|z"},
        {"array mirror X", "stage mirrored"},
        {"array pattern 3 0 0 -1", "pattern from copy 3: 1 on, 0 off; 3 copies show beside the model"},
        {"array pattern 1 0 1 1", "pattern from copy 1: 1 on, 1 off; 2 copies show beside the model"},
        {"array pattern 1 0 1",
         "FAIL: usage: array pattern start length on off (length 0 = to the end; off 0 = every copy shows)"},
        {"array chain on", "this stage carries on from the last copy of the stage before"},
        {"array chain off", "this stage repeats everything the stages before it made"},
        {"array chain sideways", "FAIL: expected on or off, got 'sideways'"},
        {"array align_path on", "copies face along the line of copies"},
        {"array stage copy", "stage copied"},
        {"array stage append", "stage 2 of 2 is new"},
        {"array stage 3", "FAIL: this array has 2 stage(s)"},
        {"array stage 0", "FAIL: this array has 2 stage(s)"},
        {"array stage 2x", "FAIL: '2x' is not a number"},
        {"array stage twirl", "FAIL: give the axis: x, y or z"},
        {"array stage 1", "stage 1 of 2 selected"},
        {"array align z", "copies laid side by side"},
        {"array spin", "FAIL: unknown array command: on, off, repeat, offset, scale, rotate, pivot, stage, pattern, "
                       "chain, align_path, mirror, align, lock, make_mesh, save, open, info"},
        {"array make_mesh now", "FAIL: usage: array make_mesh"},
        {"array save", "FAIL: usage: array save|open \"file\""},
        {"array open a b", "FAIL: usage: array save|open \"file\""},
        {"array open missing.dskarray", "FAIL: could not read " + (dir / "missing.dskarray")},
        {"array stage 2", "stage 2 of 2 selected"},
        {"array stage delete", "stage deleted"},
        {"array stage paste", "the copied stage is pasted"},
        {"array off", "Array off: the copies are hidden, their settings kept"},
        {"array make_mesh", "FAIL: this subtool has no array showing"},
    };
    for (const Case& c : cases) {
        // Both values are read before the line runs, because the script has changed them by then
        // and fixed values would not do.
        const std::string before = state();
        const bool modified = scene.modified;
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        // Lines that succeed are judged by their reply alone; their effect shows in the replies
        // further down.
        if (c.reply.rfind("FAIL: ", 0) == 0) {
            EXPECT_EQ(state(), before) << c.line;
            // A refused line must not mark the scene as changed either.
            EXPECT_EQ(bool(scene.modified), modified) << c.line;
        }
    }

    // An index with no subtool behind it.
    scene.active = 4;
    EXPECT_EQ(line("array on"), "FAIL: there is no active subtool");
    // The subtool is looked for before the command word, so an unknown command gets this reply
    // too.
    EXPECT_EQ(line("array bogus"), "FAIL: there is no active subtool");
}

TEST_F(ArrayWords, InfoReportsEveryStage)
{
    // Polygons of the sphere itself; the report counts those of the copies, a multiple of this
    // number.
    const size_t F = scene.tools[0]->mesh().faces.size();
    // The settings up to the pattern go to stage 1. Appending selects the new stage, so chain and
    // repeat 3 apply to stage 2, and the last line selects stage 1 again for the report.
    for (const char* l : {"array on", "array repeat 4", "array offset -3 0 0", "array align_path on",
                          "array pattern 1 0 1 1", "array stage append", "array chain on", "array repeat 3",
                          "array stage 1"})
        ASSERT_EQ(line(l).rfind("FAIL", 0), std::string::npos) << l;
    // Stage 1 shows 3 of its 4 instances; stage 2 chains two more on.
    EXPECT_EQ(line("array info"),
              "array on, 2 stage(s), 4 copies beside the model (" + std::to_string(4 * F) +
                  " polygons)\n"
                  "  stage 1 (selected): repeat 4, offset -3 0 0, scale 1 1 1, rotate 0 0 0, pivot 0 0 0, facing "
                  "along the path, pattern from 1: 1 on, 1 off\n"
                  "  stage 2: repeat 3, offset 0 0 0, scale 1 1 1, rotate 0 0 0, pivot 0 0 0, chained");
}

TEST_F(ArrayWords, SaveAndOpenResolveAgainstTheScriptFolder)
{
    ASSERT_EQ(line("array on"), "Array on: 1 stage(s), 1 copies beside the model");
    ASSERT_EQ(line("array repeat 6"), "repeat 6: 5 copies beside the model");
    // The script names just the file, and the reply gives the full path inside the script folder.
    EXPECT_EQ(line("array save \"a.dskarray\""), "1 stage(s) saved to " + (dir / "a.dskarray"));
    // Repeat and the switch are both changed after saving, so the values seen after opening must
    // come from the file: repeat 6 and on.
    ASSERT_EQ(line("array repeat 2"), "repeat 2: 1 copies beside the model");
    ASSERT_EQ(line("array off"), "Array off: the copies are hidden, their settings kept");
    EXPECT_EQ(line("array open \"a.dskarray\""), "1 stage(s) loaded: Array is on");
    EXPECT_EQ(scene.tools[0]->array.stages[0].repeat, 6);
    // With this set, a path that climbs out of the script folder is refused. It is switched on
    // last, so the save and open above ran without it.
    env.confinePaths = true;
    // Only the start of the message is compared, up to the word leaves.
    EXPECT_EQ(line("array save \"../out.dskarray\"").rfind("FAIL: the path ../out.dskarray leaves", 0), 0u);
}
