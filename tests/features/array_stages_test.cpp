// The array's settings operations: switching it on and off, the stage
// commands, and the array settings file (its lines, the reader's rules, and
// a failed save that keeps the old file).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"
#include "tests/test_files.h"

namespace
{

struct ArrayOps : ::testing::Test
{
    Scene scene;
    testfiles::TempDir dir{"daskolin_array_"};
    void SetUp() override
    {
        Mesh box = prim::cube(1.5f, 1);  // 3 units wide
        box.topologyChanged();
        scene.reset(std::move(box));
    }
    SubTool& tool() { return *scene.tools[0]; }
    ArraySub& array() { return tool().array; }
    // Gives each stage a different repeat, 2, 3, 4 and so on, so a check can tell which stage
    // ended up at which index.
    void stages(int n)
    {
        array().stages.assign(size_t(n), ArrayStage());
        for (int i = 0; i < n; ++i) array().stages[size_t(i)].repeat = i + 2;
        array().on = true;
    }
    // Marks seen: the array's rebuild stamp and the modified flag, reset.
    void clearMarks()
    {
        // Any value but 0 would do, since a command marks the array for rebuilding by setting the
        // stamp to 0.
        array().builtAt = 7;
        scene.modified = 0;
    }
    // Both effects are required together: a change that rebuilds the display must also mark the
    // scene as modified.
    bool marked() { return array().builtAt == 0 && scene.modified; }
};

}  // namespace

TEST_F(ArrayOps, SwitchingOnAndOff)
{
    // Switching on an array without stages creates one with repeat 2, hence one copy beside the
    // model.
    EXPECT_EQ(scene.arraySet(true), "Array on: 1 stage(s), 1 copies beside the model");
    EXPECT_TRUE(array().on);
    ASSERT_EQ(array().stages.size(), 1u);
    EXPECT_EQ(array().stages[0].repeat, 2);
    EXPECT_EQ(scene.arraySet(false), "Array off: the copies are hidden, their settings kept");
    EXPECT_EQ(array().stages.size(), 1u);
    array().stages.clear();
    // The longer message about kept settings appears only while there are stages to keep.
    EXPECT_EQ(scene.arraySet(false), "Array off");

    scene.active = 3;
    EXPECT_EQ(scene.arraySet(true), "error: no subtool");
    EXPECT_EQ(scene.arrayStageOp("append", -1), "error: no subtool");
    EXPECT_EQ(scene.arrayStage(), nullptr);

    scene.active = 0;
    stages(3);
    // Asking for the current stage clamps the index at both ends and writes it back: 9 becomes 2
    // with three stages, and -4 becomes 0.
    array().selected = 9;
    EXPECT_EQ(scene.arrayStage(), &array().stages[2]);
    EXPECT_EQ(array().selected, 2);
    array().selected = -4;
    EXPECT_EQ(scene.arrayStage(), &array().stages[0]);
    EXPECT_EQ(array().selected, 0);
}

TEST_F(ArrayOps, StageCommands)
{
    using Setup = std::function<void(ArrayOps&)>;
    using Check = std::function<void(ArrayOps&)>;
    // One command on a freshly reset scene. marks tells whether the command must request a rebuild
    // and set the modified flag; setUp and check may be null.
    struct Case
    {
        const char* name;
        Setup setUp;
        const char* word;
        int axis;
        std::string answer;
        bool marks;
        Check check;
    };
    // Reads the stage by the raw index and not through arrayStage(), whose clamping would hide a
    // wrong selection left by a command.
    auto selected = [](ArrayOps& f) -> ArrayStage& { return f.array().stages[size_t(f.array().selected)]; };
    // A null setUp leaves the subtool without stages. The last rows pin the order of the checks: a
    // missing axis is reported before an unknown word.
    const Case cases[] = {
        {"append without stages turns the array on", nullptr, "append", -1, "stage 1 of 1 is new", true,
         [](ArrayOps& f) {
             EXPECT_TRUE(f.array().on);
             EXPECT_EQ(f.array().stages.size(), 1u);
             EXPECT_EQ(f.array().selected, 0);
         }},
        {"insert after stage 2 of 3",
         [](ArrayOps& f) {
             // The repeats are 2, 3, 4 with the second stage selected. The new stage goes in at
             // index 2 and is selected, and the old third stage with repeat 4 moves to index 3.
             f.stages(3);
             f.array().selected = 1;
         },
         "insert", -1, "stage 3 of 4 is new", true,
         [](ArrayOps& f) {
             EXPECT_EQ(f.array().selected, 2);
             EXPECT_EQ(f.array().stages[2].repeat, 2);  // the new default stage
             EXPECT_EQ(f.array().stages[3].repeat, 4);
         }},
        {"append at the end", [](ArrayOps& f) { f.stages(2); }, "append", -1, "stage 3 of 3 is new", true,
         [](ArrayOps& f) { EXPECT_EQ(f.array().selected, 2); }},
        {"append with 8 stages", [](ArrayOps& f) { f.stages(8); }, "append", -1,
         "error: an array holds 8 stages at most", false, nullptr},
        {"insert with 8 stages", [](ArrayOps& f) { f.stages(8); }, "insert", -1,
         "error: an array holds 8 stages at most", false, nullptr},
        {"a stage command without stages", nullptr, "reset", -1,
         "error: this subtool has no array (turn Array on first)", false, nullptr},
        {"copy marks nothing", [](ArrayOps& f) { f.stages(1); }, "copy", -1, "stage copied", false,
         [](ArrayOps& f) {
             // Copying only fills the scene's clipboard and leaves the array alone, which is why
             // this case expects no marks.
             EXPECT_TRUE(f.scene.stageClipSet);
             EXPECT_EQ(f.scene.stageClip.repeat, 2);
         }},
        {"paste before any copy", [](ArrayOps& f) { f.stages(1); }, "paste", -1, "error: no stage has been copied",
         false, nullptr},
        {"reset", [&](ArrayOps& f) {
             f.stages(1);
             selected(f).offset = vec3(1, 2, 3);
         },
         "reset", -1, "stage reset", true, [&](ArrayOps& f) { EXPECT_EQ(selected(f).offset, vec3()); }},
        {"delete one of two",
         [](ArrayOps& f) {
             f.stages(2);
             f.array().selected = 1;
         },
         "delete", -1, "stage deleted", true,
         [](ArrayOps& f) {
             EXPECT_EQ(f.array().stages.size(), 1u);
             // The deleted stage was the last in the list, so index 1 no longer exists and the
             // selection falls back to 0.
             EXPECT_EQ(f.array().selected, 0);
         }},
        {"delete the last stage",
         [](ArrayOps& f) {
             f.stages(1);
             // Both locks are set to show that removing the last stage clears them too, along with
             // the on switch.
             f.array().lockPosition = f.array().lockSize = true;
         },
         "delete", -1, "the last stage is deleted: the array is gone", true,
         [](ArrayOps& f) {
             EXPECT_FALSE(f.array().on);
             EXPECT_TRUE(f.array().stages.empty());
             EXPECT_FALSE(f.array().lockPosition || f.array().lockSize);
         }},
        {"align to path", [](ArrayOps& f) { f.stages(1); }, "alignpath", -1, "copies face along the line of copies",
         true, [&](ArrayOps& f) { EXPECT_TRUE(selected(f).alignPath); }},
        {"align to axis", [&](ArrayOps& f) {
             f.stages(1);
             selected(f).alignPath = true;
         },
         "alignaxis", -1, "copies keep the model's own facing", true,
         [&](ArrayOps& f) { EXPECT_FALSE(selected(f).alignPath); }},
        {"mirror along X",
         [&](ArrayOps& f) {
             f.stages(1);
             selected(f).offset = vec3(2, 1, 0);
             selected(f).rotate = vec3(10, 20, 30);
             selected(f).scale = vec3(1, 2, 3);
         },
         "mirror", 0, "stage mirrored", true,
         [&](ArrayOps& f) {
             // Mirroring across X negates the offset along X and the turns about Y and Z. A turn
             // about the mirrored axis itself keeps its sense, and the scale is not touched.
             EXPECT_EQ(selected(f).offset, vec3(-2, 1, 0));
             EXPECT_EQ(selected(f).rotate, vec3(10, -20, -30));
             EXPECT_EQ(selected(f).scale, vec3(1, 2, 3));
         }},
        {"align along X with repeat 4",
         [&](ArrayOps& f) {
             f.stages(1);
             // The box is 3 units wide and repeat 4 makes three steps, so the last copy lands at 3
             // * 3 = 9. The offsets of 5 on the other axes are dropped.
             selected(f).repeat = 4;
             selected(f).offset = vec3(1, 5, 5);
         },
         "align", 0, "copies laid side by side", true,
         [&](ArrayOps& f) { EXPECT_EQ(selected(f).offset, vec3(9, 0, 0)); }},
        {"align keeps a negative direction",
         [&](ArrayOps& f) {
             f.stages(1);
             selected(f).repeat = 4;
             // Only the sign of the old offset matters here, not its size: -1 becomes -9.
             selected(f).offset = vec3(-1, 0, 0);
         },
         "align", 0, "copies laid side by side", true,
         [&](ArrayOps& f) { EXPECT_EQ(selected(f).offset, vec3(-9, 0, 0)); }},
        {"align with repeat 1 is one box width",
         [&](ArrayOps& f) {
             f.stages(1);
             // Repeat 1 has no steps, so the distance is taken as for a single one and is not
             // zero.
             selected(f).repeat = 1;
         },
         "align", 1, "copies laid side by side", true,
         [&](ArrayOps& f) { EXPECT_EQ(selected(f).offset, vec3(0, 3, 0)); }},
        {"mirror while Lock Position is on",
         [](ArrayOps& f) {
             f.stages(1);
             // Mirror and align both write the offset, so the position lock refuses them and
             // leaves the stage as it was.
             f.array().lockPosition = true;
         },
         "mirror", 0, "error: Lock Position is on", false, nullptr},
        {"align while Lock Position is on",
         [](ArrayOps& f) {
             f.stages(1);
             f.array().lockPosition = true;
         },
         "align", 2, "error: Lock Position is on", false, nullptr},
        {"mirror without an axis", [](ArrayOps& f) { f.stages(1); }, "mirror", -1, "error: give the axis: x, y or z",
         false, nullptr},
        {"align with axis 3", [](ArrayOps& f) { f.stages(1); }, "align", 3, "error: give the axis: x, y or z", false,
         nullptr},
        {"an unknown word without an axis", [](ArrayOps& f) { f.stages(1); }, "spin", -1,
         "error: give the axis: x, y or z", false, nullptr},
        {"an unknown word with an axis", [](ArrayOps& f) { f.stages(1); }, "spin", 0, "error: unknown stage command",
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.setUp) c.setUp(*this);
        // The case that copies a stage runs shortly before the one that expects an empty
        // clipboard, in the same scene object, so the flag is cleared by hand.
        scene.stageClipSet = 0;
        // Has to come after the setup and before the command, so that only the command's own marks
        // are seen.
        clearMarks();
        const std::vector<ArrayStage> before = array().stages;
        EXPECT_EQ(scene.arrayStageOp(c.word, c.axis), c.answer);
        EXPECT_EQ(marked(), c.marks);
        // rfind with position 0 tests whether the answer starts with "error: ". A refused command
        // must keep the number of stages and their offsets.
        if (c.answer.rfind("error: ", 0) == 0) {
            ASSERT_EQ(array().stages.size(), before.size());
            for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(array().stages[i].offset, before[i].offset);
        }
        if (c.check) c.check(*this);
    }
}

TEST_F(ArrayOps, ACopiedStagePastesIntoAnotherSubtool)
{
    stages(1);
    array().stages[0].offset = vec3(4, 5, 6);
    array().stages[0].chain = true;
    ASSERT_EQ(scene.arrayStageOp("copy", -1), "stage copied");
    // The clipboard belongs to the scene and not to a subtool, so it outlives the change of active
    // subtool that add makes.
    Mesh other = prim::sphere(1.0f, 4);
    scene.add(std::move(other));
    ASSERT_EQ(scene.active, 1);
    // Paste overwrites the selected stage and adds none, so the new subtool needs a stage first.
    ASSERT_EQ(scene.arrayStageOp("append", -1), "stage 1 of 1 is new");
    EXPECT_EQ(scene.arrayStageOp("paste", -1), "the copied stage is pasted");
    EXPECT_EQ(scene.tools[1]->array.stages[0].offset, vec3(4, 5, 6));
    EXPECT_TRUE(scene.tools[1]->array.stages[0].chain);
}

TEST_F(ArrayOps, SavedLinesAreExactlyTheFileFormat)
{
    stages(2);
    ArrayStage& s = array().stages[1];
    // Nearly all the values differ from their defaults and from their neighbours, so two swapped
    // columns would show in the text below.
    s.repeat = 12;
    s.offset = vec3(1.5f, -2, 0.1234567f);
    s.scale = vec3(1, 2, 0.5f);
    s.rotate = vec3(0, 90, -45);
    s.pivot = vec3(0.5f, 0, -0.5f);
    s.alignPath = true;
    s.patternStart = 3;
    s.patternLength = 7;
    s.patternOn = 2;
    s.patternOff = 1;
    s.chain = true;
    array().on = false;  // an array that is off saves its stages too
    const std::string path = dir / "a.dskarray";
    EXPECT_EQ(scene.arraySave(path), "2 stage(s) saved to " + path);
    // A line holds 19 values: the repeat; three each for offset, scale, rotate and pivot; then
    // align, pattern start, length, on and off, and chain. The name and version line comes first.
    EXPECT_EQ(testfiles::readBytes(path),
              "daskolin array 1\n"
              "stage 2  0 0 0  1 1 1  0 0 0  0 0 0  0 0 0 1 0 0\n"
              "stage 12  1.5 -2 0.123457  1 2 0.5  0 90 -45  0.5 0 -0.5  1 3 7 2 1 1\n");

    // Back in: six significant digits, every other value as written.
    array() = ArraySub();
    // The lock and the amount target are not in the file, so loading must leave them as they are
    // while it replaces the stages.
    array().lockSize = true;
    array().amountTarget = 2;
    EXPECT_EQ(scene.arrayLoad(path), "2 stage(s) loaded: Array is on");
    EXPECT_TRUE(array().on);
    EXPECT_TRUE(array().lockSize);
    EXPECT_EQ(array().amountTarget, 2);
    ASSERT_EQ(array().stages.size(), 2u);
    const ArrayStage& r = array().stages[1];
    EXPECT_EQ(r.repeat, 12);
    // 0.1234567 was written with six significant digits, so it comes back as 0.123457 and not as
    // the original value.
    EXPECT_FLOAT_EQ(r.offset.z, 0.123457f);
    EXPECT_EQ(r.rotate, vec3(0, 90, -45));
    EXPECT_TRUE(r.alignPath && r.chain);
    EXPECT_EQ(r.patternStart, 3);
    EXPECT_EQ(r.patternOff, 1);

    array().stages.clear();
    EXPECT_EQ(scene.arraySave(path), "error: this subtool has no array to save");
}

TEST_F(ArrayOps, TheReaderSkipsWhatIsNoStage)
{
    const std::string line = "stage 3  1 0 0  1 1 1  0 0 0  0 0 0  0 0 0 1 0 0\n";
    std::string nine;
    // One stage more than an array may hold. Such a file is refused as a whole and not cut down to
    // the first eight.
    for (int i = 0; i < 9; ++i) nine += line;
    struct Case
    {
        const char* name;
        std::string text;
        std::string answer;  // "" for "N stage(s) loaded"
        size_t stages;
        std::function<void(const ArraySub&)> check;
    };
    const std::string notOurs = "error: this is not a file of Daskolin array settings";
    const std::string none = "error: the file holds no stages that can be read";
    // The version after the name is not checked, but the name is. A line counts only with all 19
    // values, each of them finite: 18 values, nan, inf or 1e39, which is beyond the range of
    // float, skip that line and reading goes on. Spaces and tabs may be mixed, and a carriage
    // return at the end does no harm.
    const Case cases[] = {
        {"another version after the name", "daskolin array 7 extra\n" + line, "", 1, nullptr},
        {"an empty file", "", notOurs, 0, nullptr},
        {"another first line", "daskolin noise 1\n" + line, notOurs, 0, nullptr},
        {"no stage lines", "daskolin array 1\n# nothing\n", none, 0, nullptr},
        {"nine stage lines", "daskolin array 1\n" + nine, none, 0, nullptr},
        {"repeat 0 and 99999 are clamped",
         "daskolin array 1\nstage 0 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 1 0 0\nstage 99999 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 1 0 0\n",
         "", 2,
         [](const ArraySub& a) {
             EXPECT_EQ(a.stages[0].repeat, 1);
             // The repeat is brought into the range 1 to 2000, and the line is kept.
             EXPECT_EQ(a.stages[1].repeat, 2000);
         }},
        {"a flag of 5 is set", "daskolin array 1\nstage 2 1 0 0 1 1 1 0 0 0 0 0 0 5 0 0 1 0 5\n", "", 1,
         [](const ArraySub& a) { EXPECT_TRUE(a.stages[0].alignPath && a.stages[0].chain); }},
        {"18 values are skipped, blanks of any length separate",
         "daskolin array 1\nstage 2 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 1 0\nstage\t4   2 0 0 1 1 1 0 0 0 0 0 0 0 0 0 1 0 0\n",
         "", 1, [](const ArraySub& a) { EXPECT_EQ(a.stages[0].repeat, 4); }},
        {"values that are not finite skip the line",
         "daskolin array 1\nstage 2 nan 0 0 1 1 1 0 0 0 0 0 0 0 0 0 1 0 0\nstage 2 1 0 0 inf 1 1 0 0 0 0 0 0 0 0 0 1 0 0\n"
         "stage 2 1 0 0 1 1 1 0 1e39 0 0 0 0 0 0 0 1 0 0\nstage 5 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 1 0 0\n",
         "", 1, [](const ArraySub& a) { EXPECT_EQ(a.stages[0].repeat, 5); }},
        {"carriage returns and a last line without an end",
         "daskolin array 1\r\nstage 2 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 1 0 0\r\nstage 3 1 0 0 1 1 1 0 0 0 0 0 0 0 0 0 1 0 0", "", 2,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stages(1);
        // No file in the table holds a repeat of 42, so finding it again proves that a refused
        // load left the old stage in place. Off is set for the same reason, as a good load turns
        // the array on.
        array().stages[0].repeat = 42;
        array().on = false;
        const std::string path = dir / "in.dskarray";
        testfiles::writeBytes(path, c.text);
        const std::string answer = scene.arrayLoad(path);
        if (c.answer.empty()) {
            EXPECT_EQ(answer, std::to_string(c.stages) + " stage(s) loaded: Array is on");
            ASSERT_EQ(array().stages.size(), c.stages);
            EXPECT_TRUE(array().on);
            if (c.check) c.check(array());
        } else {
            EXPECT_EQ(answer, c.answer);
            // A load either replaces all the stages or changes nothing; there is no half-loaded
            // state.
            ASSERT_EQ(array().stages.size(), 1u);
            EXPECT_EQ(array().stages[0].repeat, 42);
            EXPECT_FALSE(array().on);
        }
    }
    EXPECT_EQ(scene.arrayLoad(dir / "missing.dskarray"), "error: could not read " + (dir / "missing.dskarray"));
}

TEST_F(ArrayOps, AFailedSaveKeepsTheOldFile)
{
    stages(8);
    const std::string path = dir / "kept.dskarray";
    testfiles::writeBytes(path, "old settings\n");
    {
        testfiles::FileSizeLimit limit(64);  // the header fits, the stages do not
        EXPECT_EQ(scene.arraySave(path), "error: could not write " + path);
    }
    // Finding the old text whole shows that the target is not truncated before the new contents
    // have been written in full.
    EXPECT_EQ(testfiles::readBytes(path), "old settings\n");
    EXPECT_EQ(dir.entries(), 1u);  // no temporary file left beside it
    const std::string nowhere = dir / "no/such/folder/a.dskarray";
    // A folder that does not exist gives the same answer as a write that fails midway.
    EXPECT_EQ(scene.arraySave(nowhere), "error: could not write " + nowhere);
}
