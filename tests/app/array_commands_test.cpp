// The array commands on an app without a window: their registration, the
// amount sliders per mode and lock, the stage picker, the note, framing
// after Make Mesh, and opening and saving by a typed path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace
{

// A base of its own, so that the folder exists before arraytest::ArrayApp is constructed with its
// path. As a member of the struct below it would be made after the bases, too late for that. It is
// also destroyed after the app, which may still use the folder until then.
struct Folder
{
    testfiles::TempDir dir{"daskolin_arrayapp_"};
};

// The order of the bases matters: Folder must come first, because the constructor reads dir for
// the second base. stage() dereferences the scene's pointer without a check, so call it only while
// the array has a stage.
struct ArrayApp : Folder, arraytest::ArrayApp
{
    ArrayApp() : arraytest::ArrayApp(dir.dir.string()) {}
    ArraySub& array() { return tool().array; }
    ArrayStage& stage() { return *app.scene.arrayStage(); }
};

// One expected command. The fields min, max, format and whole are compared for sliders only; in
// the rows of buttons and toggles they are fillers. A toggle is registered as a button that also
// has a checked function, which is how 't' is told from 'b'.
struct Reg
{
    const char* id;
    char kind;  // 'b' button, 't' toggle, 's' slider
    const char* icon;
    float min, max;
    const char* format;
    bool whole;
    const char* help;
};

const char kAmountHelp[] = "The selected stage's Offset, Scale, Rotate or Pivot along this axis (whichever of the four "
                           "is lit above). Rotate goes in steps of 10 degrees, up to 3600";
const char kMirrorHelp[] = "Lays this stage's copies out the other way along this axis";
const char kAlignHelp[] = "Lays this stage's copies side by side along this axis, touching";

// The rows stand in the order of registration and are compared by position, as one unbroken run. A
// command added in the middle of the group needs its row at the same place here, or the rows after
// it fail on their ids.
const Reg kArrayCommands[] = {
    {"tool.array", 't', "duplicate", 0, 1, "%.2f", false,
     "Shows copies of this subtool laid out in stages. Turn it off to work on the model alone: the settings are "
     "kept"},
    {"tool.array_open", 'b', "open", 0, 1, "%.2f", false,
     "Loads saved array settings (the stages, not a model) onto this subtool"},
    {"tool.array_save", 'b', "save", 0, 1, "%.2f", false,
     "Saves this array's stages to a file (the settings only, not the model)"},
    {"tool.array_lock_position", 't', "lock", 0, 1, "%.2f", false,
     "The copies' places cannot be changed while this is on"},
    {"tool.array_lock_size", 't', "lock", 0, 1, "%.2f", false, "The copies' sizes cannot be changed while this is on"},
    {"tool.array_transform_stage", 's', "list", 1, 8, "%.0f", true,
     "Which stage the controls below change. A stage repeats everything the stages before it made"},
    {"tool.array_append_new", 'b', "add", 0, 1, "%.2f", false, "Adds a new stage after the last one"},
    {"tool.array_insert_new", 'b', "add", 0, 1, "%.2f", false, "Adds a new stage right after the selected one"},
    {"tool.array_reset", 'b', "undo", 0, 1, "%.2f", false, "Puts the selected stage back to its starting values"},
    {"tool.array_delete", 'b', "delete", 0, 1, "%.2f", false,
     "Deletes the selected stage. Deleting the only stage removes the array"},
    {"tool.array_copy", 'b', "duplicate", 0, 1, "%.2f", false, "Copies the selected stage's settings"},
    {"tool.array_paste", 'b', "duplicate", 0, 1, "%.2f", false, "Pastes the copied settings into the selected stage"},
    {"tool.array_align_to_path", 'b', "rotate", 0, 1, "%.2f", false, "Every copy faces along the line of copies"},
    {"tool.array_align_to_axis", 'b', "rotate", 0, 1, "%.2f", false, "Every copy keeps the model's own facing"},
    {"tool.array_x_mirror", 'b', "symmetry", 0, 1, "%.2f", false, kMirrorHelp},
    {"tool.array_x_align", 'b', "move", 0, 1, "%.2f", false, kAlignHelp},
    {"tool.array_y_mirror", 'b', "symmetry", 0, 1, "%.2f", false, kMirrorHelp},
    {"tool.array_y_align", 'b', "move", 0, 1, "%.2f", false, kAlignHelp},
    {"tool.array_z_mirror", 'b', "symmetry", 0, 1, "%.2f", false, kMirrorHelp},
    {"tool.array_z_align", 'b', "move", 0, 1, "%.2f", false, kAlignHelp},
    {"tool.array_repeat", 's', "slider", 1, 100, "%.0f", true,
     "How many copies this stage lays out. The model itself counts as one, so 2 makes one copy"},
    {"tool.array_pattern_start", 's', "slider", 0, 100, "%.0f", true, "The copy the on and off pattern starts at"},
    {"tool.array_pattern_length", 's', "slider", 0, 100, "%.0f", true,
     "How many copies the pattern runs over (0 = to the end)"},
    {"tool.array_pattern_on", 's', "slider", 1, 50, "%.0f", true, "How many copies in a row show"},
    {"tool.array_pattern_off", 's', "slider", 0, 50, "%.0f", true,
     "How many copies in a row are then left out (0 = every copy shows)"},
    {"tool.array_chain", 't', "chain", 0, 1, "%.2f", false,
     "This stage carries on from the last copy of the stage before, instead of repeating everything that stage "
     "made. Patterns are off for a chained stage"},
    {"tool.array_offset", 't', "move", 0, 1, "%.2f", false,
     "X, Y and Z Amount set how far the last copy is from the model"},
    {"tool.array_scale", 't', "scale", 0, 1, "%.2f", false,
     "X, Y and Z Amount set how much larger the last copy is (1 = the same size)"},
    {"tool.array_rotate", 't', "rotate", 0, 1, "%.2f", false,
     "X, Y and Z Amount set how many degrees the last copy is turned"},
    {"tool.array_pivot", 't', "pivot", 0, 1, "%.2f", false,
     "X, Y and Z Amount set the point the copies turn and grow about, in model sizes from the model's middle"},
    {"tool.array_x_amount", 's', "slider", -10, 10, "%.2f", false, kAmountHelp},
    {"tool.array_y_amount", 's', "slider", -10, 10, "%.2f", false, kAmountHelp},
    {"tool.array_z_amount", 's', "slider", -10, 10, "%.2f", false, kAmountHelp},
    {"tool.array_make_mesh", 'b', "morvmesh", 0, 1, "%.2f", false,
     "Turns the model and all its copies into real polygons, one mesh you can sculpt"},
};

}  // namespace

TEST(ArrayCommands, Registration)
{
    // As the feature builder registers them, before the filing gives them
    // their palette sections.
    App b;
    // A section left behind by earlier registration. The commands below must come out with an
    // empty section, which shows that the builder does not take over this one.
    b.section = "Left over";
    b.buildGroup4C();
    size_t at = 0;
    while (at < b.commands.size() && b.commands[at].id != "tool.array") ++at;
    // Also catches a missing first command: the search then ends at the size of the list, and the
    // sum goes past it. The test stops here, before the loop would index out of range.
    ASSERT_LE(at + std::size(kArrayCommands), b.commands.size());
    for (size_t i = 0; i < std::size(kArrayCommands); ++i) {
        const Reg& r = kArrayCommands[i];
        const Command& c = b.commands[at + i];
        ASSERT_EQ(c.id, r.id) << i;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.help, r.help) << r.id;
        EXPECT_EQ(c.kind, r.kind == 's' ? kSlider : kButton) << r.id;
        // Buttons and toggles share one kind, so the presence of checked is what separates them.
        EXPECT_EQ(bool(c.checked), r.kind == 't') << r.id;
        EXPECT_EQ(c.section, "") << r.id;
        EXPECT_EQ(c.keyText, "") << r.id;
        EXPECT_EQ(c.chord, 0) << r.id;
        EXPECT_FALSE(c.keepOpen) << r.id;
        EXPECT_FALSE(c.placeholder) << r.id;
        // Only the first row, the array's on and off toggle, carries a note.
        EXPECT_EQ(bool(c.noteText), i == 0) << r.id;
        if (r.kind == 's') {
            EXPECT_EQ(c.min, r.min) << r.id;
            EXPECT_EQ(c.max, r.max) << r.id;
            EXPECT_EQ(c.format, r.format) << r.id;
            EXPECT_EQ(c.whole, r.whole) << r.id;
            EXPECT_FALSE(c.logScale) << r.id;
        }
    }
    // No array row of the menus is greyed any more (the rows of the build
    // group, with ids of their own, stay so).
    ArrayApp a;
    for (const Command& c : a.app.commands)
        if (c.id == "tool.array" || c.id.rfind("tool.array_", 0) == 0) {
            EXPECT_FALSE(c.placeholder) << c.id;
        }
}

TEST(ArrayCommands, TheThreeAmountSlidersAreFiledTogether)
{
    // Under Tool > Array, one under the other in X's place; none in Help.
    ArrayApp a;
    const std::vector<App::PalRow>& rows = a.app.palRows.at("Tool");
    size_t x = 0;
    while (x < rows.size() && a.app.commands[size_t(rows[x].command)].id != "tool.array_x_amount") ++x;
    // Guards the two rows read after x as well as a search that found nothing, since x is then the
    // number of rows.
    ASSERT_LT(x + 2, rows.size());
    const char* const ids[] = {"tool.array_x_amount", "tool.array_y_amount", "tool.array_z_amount"};
    for (int k = 0; k < 3; ++k) {
        const App::PalRow& r = rows[x + size_t(k)];
        const Command& c = a.app.commands[size_t(r.command)];
        EXPECT_EQ(c.id, ids[k]);
        EXPECT_EQ(c.menu, "Tool") << ids[k];
        EXPECT_EQ(r.group, "Array") << ids[k];
        // The sliders take successive rows: with X in row n, Y is in n + 1 and Z in n + 2.
        EXPECT_EQ(r.row, rows[x].row + k) << ids[k];
        EXPECT_EQ(r.width, 190) << ids[k];
        EXPECT_EQ(r.height, 22) << ids[k];
    }
    // rfind with position 0 returns 0 just when the id begins with the prefix, so anything else
    // means the row is no array command.
    for (const App::PalRow& r : a.app.palRows.at("Help"))
        EXPECT_NE(a.app.commands[size_t(r.command)].id.rfind("tool.array_", 0), 0u);
    EXPECT_NE(a.app.uiQuery("controls Tool/Array").find("| Array X Amount | Array Y Amount | Array Z Amount | "),
              std::string::npos);
}

TEST(ArrayCommands, AmountFollowsTheModeAndTheLocks)
{
    ArrayApp a;
    a.fire("tool.array");
    ASSERT_TRUE(a.array().on);
    // The offsets expected below are worked out for a radius of 1, so a different radius has to
    // stop the test here.
    ASSERT_FLOAT_EQ(a.app.modelRadius, 1.0f);
    a.app.scene.modified = 0;

    // Picking the mode marks nothing and lights one toggle.
    a.fire("tool.array_scale");
    EXPECT_EQ(a.array().amountTarget, 1);
    EXPECT_TRUE(a.lit("tool.array_scale"));
    EXPECT_FALSE(a.lit("tool.array_offset"));
    EXPECT_FALSE(a.app.scene.modified);

    struct Case
    {
        const char* mode;
        const char* lock;  // toggled on before, off after; null for none
        float value;
        vec3 ArrayStage::*field;
        float stored;  // what the x component then holds
    };
    // Offset stores the value x 0.5 x the model radius. Scale is held at 0.05 or more, so -3 and
    // 0.01 both end there. Rotate takes a part of a full turn and goes to the nearest 10 degrees:
    // 0.26 x 360 is 93.6, which gives 90. Pivot is stored as given. Where a lock blocks the
    // change, the expected number is the stage's starting value, 0 or 1 for scale.
    const Case cases[] = {
        {"tool.array_offset", nullptr, 2, &ArrayStage::offset, 1},  // 2 x 0.5 x the model radius
        {"tool.array_offset", "tool.array_lock_position", 2, &ArrayStage::offset, 0},
        {"tool.array_scale", nullptr, -3, &ArrayStage::scale, 0.05f},
        {"tool.array_scale", nullptr, 0.01f, &ArrayStage::scale, 0.05f},
        {"tool.array_scale", nullptr, 2.5f, &ArrayStage::scale, 2.5f},
        {"tool.array_scale", "tool.array_lock_size", 2.5f, &ArrayStage::scale, 1},
        {"tool.array_rotate", nullptr, 0.25f, &ArrayStage::rotate, 90},
        {"tool.array_rotate", nullptr, 0.26f, &ArrayStage::rotate, 90},
        {"tool.array_rotate", nullptr, 0.125f, &ArrayStage::rotate, 50},  // 4.5 rounds away from zero
        {"tool.array_rotate", nullptr, -0.125f, &ArrayStage::rotate, -50},
        {"tool.array_rotate", "tool.array_lock_position", 2, &ArrayStage::rotate, 720},
        {"tool.array_rotate", "tool.array_lock_size", 2, &ArrayStage::rotate, 720},
        {"tool.array_pivot", nullptr, -0.5f, &ArrayStage::pivot, -0.5f},
        {"tool.array_pivot", "tool.array_lock_position", -0.5f, &ArrayStage::pivot, 0},
        {"tool.array_pivot", "tool.array_lock_size", -0.5f, &ArrayStage::pivot, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.lock ? std::string(" with ") + c.lock : "") + " at " +
                     std::to_string(c.value));
        // Puts back the starting values, so that a blocked change is seen as the starting value
        // and not as what the case before left behind.
        a.app.scene.arrayStageOp("reset", -1);
        a.fire(c.mode);
        if (c.lock) a.fire(c.lock);
        // Any number but 0 would do as a marker. A change to the stage sets builtAt to 0, and a
        // blocked change leaves the 5 in place.
        a.array().builtAt = 5;
        a.set("tool.array_x_amount", c.value);
        EXPECT_FLOAT_EQ((a.stage().*c.field).x, c.stored);
        // Reading gives the stored number, not the one passed to set: for rotate, 0.25 goes in and
        // 90 comes out. Setting a slider to its own reading is therefore not neutral in the offset
        // and rotate modes.
        EXPECT_FLOAT_EQ(a.get("tool.array_x_amount"), c.stored);  // shown as stored
        // The X slider must leave the other axes alone, so y still has its starting value, 1 for
        // scale and 0 for the rest.
        EXPECT_FLOAT_EQ((a.stage().*c.field).y, c.field == &ArrayStage::scale ? 1 : 0);
        const bool changed = a.array().builtAt == 0;
        // What each lock covers: the position lock stops offset and pivot, the size lock stops
        // scale alone, and rotate passes under both.
        EXPECT_EQ(changed, !c.lock || (c.field == &ArrayStage::rotate) ||
                               (c.field == &ArrayStage::pivot && std::string(c.lock) == "tool.array_lock_size"));
        // Firing the toggle a second time turns the lock off again, so the next case starts
        // unlocked.
        if (c.lock) a.fire(c.lock);
    }
    a.fire("tool.array_rotate");
    // A value of 1 is a full turn, 360 degrees, and goes to z alone. The Y slider reads its own
    // component in the same mode.
    a.set("tool.array_z_amount", 1);
    EXPECT_EQ(a.stage().rotate.z, 360);
    EXPECT_EQ(a.get("tool.array_y_amount"), a.stage().rotate.y);

    // The locks are stored with the project, so a flip marks it modified.
    a.app.scene.modified = 0;
    a.fire("tool.array_lock_size");
    EXPECT_TRUE(a.array().lockSize);
    EXPECT_TRUE(a.lit("tool.array_lock_size"));
    EXPECT_TRUE(a.app.scene.modified);

    // Without a stage the sliders show 0 and change nothing.
    a.app.scene.arrayStageOp("delete", -1);
    EXPECT_EQ(a.get("tool.array_x_amount"), 0);
    a.set("tool.array_x_amount", 3);
    a.set("tool.array_repeat", 5);
    EXPECT_TRUE(a.array().stages.empty());
    EXPECT_EQ(a.get("tool.array_repeat"), 0);
}

TEST(ArrayCommands, StagePickerAndStageSliders)
{
    ArrayApp a;
    // The picker shows selected + 1, so it reads 1 even with no stages, unlike the other stage
    // sliders, which read 0 then.
    EXPECT_EQ(a.get("tool.array_transform_stage"), 1);
    a.set("tool.array_transform_stage", 3);  // no stages: nothing changes
    EXPECT_EQ(a.array().selected, 0);
    a.fire("tool.array_append_new");
    a.fire("tool.array_append_new");
    a.fire("tool.array_append_new");
    EXPECT_EQ(a.app.status(), "stage 3 of 3 is new");
    a.app.scene.modified = 0;
    struct Case
    {
        float value;
        int selected;
    };
    // The value is rounded, held within the 3 stages and stored counting from 0: 1.6 rounds to
    // stage 2, index 1; 8 is held at stage 3, index 2; 0 and -3 are held at stage 1, index 0.
    for (const Case& c : {Case{0, 0}, Case{8, 2}, Case{1.6f, 1}, Case{-3, 0}, Case{2.4f, 1}}) {
        a.set("tool.array_transform_stage", c.value);
        EXPECT_EQ(a.array().selected, c.selected) << c.value;
        EXPECT_EQ(a.get("tool.array_transform_stage"), float(c.selected + 1)) << c.value;
    }
    // Choosing a stage is no change to the project, so the mark cleared before the loop is still
    // clear.
    EXPECT_FALSE(a.app.scene.modified);

    // Whole sliders round halves away from zero, so 2.5 becomes 3, while the 7.4 given to Repeat
    // below becomes 7.
    a.set("tool.array_pattern_off", 2.5f);
    EXPECT_EQ(a.stage().patternOff, 3);
    EXPECT_EQ(a.get("tool.array_pattern_off"), 3);
    EXPECT_EQ(a.array().builtAt, 0);
    EXPECT_TRUE(a.app.scene.modified);
    a.set("tool.array_repeat", 7.4f);
    EXPECT_EQ(a.stage().repeat, 7);
    a.fire("tool.array_chain");
    EXPECT_TRUE(a.stage().chain);
    EXPECT_TRUE(a.lit("tool.array_chain"));
    a.fire("tool.array_y_mirror");
    EXPECT_EQ(a.app.status(), "stage mirrored");

    // Refusals go to the error box.
    a.fire("tool.array_paste");
    EXPECT_TRUE(a.app.openError);
    EXPECT_EQ(a.app.errorText, "No stage has been copied.");
    EXPECT_EQ(a.app.status(), "No stage has been copied.");
}

TEST(ArrayCommands, NoteTextAndFramingAfterMakeMesh)
{
    ArrayApp a;
    Command& onOff = a.cmd("tool.array");
    EXPECT_EQ(onOff.noteText(), "");
    a.fire("tool.array");
    EXPECT_EQ(a.app.status(), "Array on: 1 stage(s), 1 copies beside the model");
    a.set("tool.array_repeat", 4);
    // The note's figures are checked after the copies are laid out. Repeat 4 counts the model
    // itself, which leaves 3 copies of F polygons each.
    ASSERT_TRUE(a.app.scene.tools[0]->arraySync());
    const size_t F = a.app.scene.tools[0]->mesh().faces.size();
    EXPECT_EQ(onOff.noteText(), "3 copies, " + std::to_string(3 * F) + " polygons");
    // Set by hand, so the note for an array that is too large can be checked without building one.
    // It is put back before the test goes on.
    a.array().tooMany = true;
    EXPECT_EQ(onOff.noteText(), "Too many polygons to show: lower Repeat");
    a.array().tooMany = false;

    // Framing takes in the copies; Make Mesh frames even when it refuses.
    a.fire("tool.array_offset");
    a.set("tool.array_x_amount", 10);  // the last copy 5 to the right
    a.app.frameView();
    // The distance that takes in the model and its copies, against which both framings below are
    // measured.
    const float framed = a.app.camera.distance;
    a.fire("tool.array");  // off
    EXPECT_EQ(a.app.status(), "Array off: the copies are hidden, their settings kept");
    // Far from any framing expected here, so the checks after Make Mesh can pass only if the
    // camera was really moved.
    a.app.camera.distance = 100;
    a.fire("tool.array_make_mesh");
    EXPECT_EQ(a.app.errorText, "This subtool has no array showing.");
    EXPECT_LT(a.app.camera.distance, framed);  // framed on the model alone
    // Cleared by hand, so that the check after the second Make Mesh speaks for that call and not
    // for the refusal before it.
    a.app.openError = false;

    a.fire("tool.array");
    a.app.camera.distance = 100;
    a.fire("tool.array_make_mesh");
    EXPECT_FALSE(a.app.openError);
    EXPECT_EQ(a.app.status(), "The array is real polygons now: 3 copies and the model, " + std::to_string(4 * F) +
                                  " polygons");
    // The joined mesh covers the same space as the model with its copies, so both framings agree
    // to within a thousandth.
    EXPECT_NEAR(a.app.camera.distance, framed, framed * 1e-3f);
    EXPECT_EQ(a.app.scene.tools[0]->mesh().faces.size(), 4 * F);
}

TEST(ArrayCommands, OpenAndSaveByTypedPath)
{
    ArrayApp a;
    const std::string path = a.dir / "rows";
    // The prompt opens even though there is no array; the refusal comes after the path has been
    // typed.
    a.fireWithPath("tool.array_save", path);
    EXPECT_EQ(a.app.errorText, "This subtool has no array to save.");
    a.app.openError = false;

    a.fire("tool.array");
    a.set("tool.array_repeat", 6);
    a.fireWithPath("tool.array_save", path);  // the extension is added
    EXPECT_EQ(a.app.status(), "1 stage(s) saved to " + path + ".dskarray");
    ASSERT_TRUE(std::filesystem::exists(path + ".dskarray"));

    // Repeat and the toggle are both moved away from what was saved, so the 6 and the on state
    // found after loading must come from the file.
    a.set("tool.array_repeat", 2);
    a.fire("tool.array");
    std::filesystem::copy_file(path + ".dskarray", a.dir / "rows.txt");
    a.fireWithPath("tool.array_open", a.dir / "rows.txt");  // any extension opens unchanged
    EXPECT_EQ(a.app.status(), "1 stage(s) loaded: Array is on");
    EXPECT_TRUE(a.array().on);
    EXPECT_EQ(a.stage().repeat, 6);

    // Nothing was written under this name. The error gives the full path as it was typed.
    a.fireWithPath("tool.array_open", a.dir / "none.dskarray");
    EXPECT_TRUE(a.app.openError);
    EXPECT_EQ(a.app.errorText, "Could not read " + (a.dir / "none.dskarray") + ".");
}
