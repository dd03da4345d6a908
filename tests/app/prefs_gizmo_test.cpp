// The gizmo, mask-pass and unit preferences on an app without a window: their
// registration and start values, the setters and toggles, Set Units, the
// calibration prompt, the size text, the agreement with `ui pref`, and a
// script through the runner.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/app.h"
#include "core/prim.h"
#include "script/script.h"
#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace
{

// A base listed before ArrayApp, because bases are built in that order: the temporary directory
// must exist when ArrayApp's constructor is handed its path. As a plain member of Prefs it would
// be built too late. Destruction runs the other way, so the directory also outlives the app.
struct Folder
{
    testfiles::TempDir dir{"daskolin_prefs_"};
};

// A windowless app on a sphere of radius 1 (2 units high).
struct Prefs : Folder, arraytest::ArrayApp
{
    Prefs() : arraytest::ArrayApp(dir.dir.string()) {}
    // Fires Calibration Distance and types the answer.
    void calibrate(const std::string& typed) { fireWithPath("preferences.calibration_distance", typed); }
};

// One row of the expected registration. Which fields are compared depends on kind: the range,
// format and two flags count for sliders alone, and start is not read for a plain button.
struct Reg
{
    const char* id;
    char kind;  // 's' slider, 't' toggle, 'b' button
    const char* icon;
    float start;  // a slider's value, a toggle's state (0, 1)
    // Zero in rows that are not sliders, where they are not compared.
    float lo, hi;
    const char* format;
    bool logScale, whole;
    const char* help;
};

// The order matters: row i is compared with the i-th command from where the first row's id is
// found, so a command added or moved in the registration needs its row at the same place here. The
// length of the table is also the expected number of palette rows.
const Reg kPrefs[] = {
    {"preferences.gizmo_handle_size", 's', "sizeup", 1, 0.5f, 3, "%.1f", false, false,
     "How big the gizmo's handles are drawn and how near the mouse must be to take one"},
    {"preferences.gizmo_in_perspective", 't', "check", 0, 0, 0, "", false, false,
     "The gizmo is sized in the model's units, so it shrinks with distance (off: always the same size on the "
     "screen)"},
    {"preferences.gizmo_axis_length", 's', "sizeup", 1, 0.3f, 3, "%.1f", false, false,
     "How long the gizmo's axis lines are"},
    {"preferences.show_alignment_dial", 't', "focal", 0, 0, 0, "", false, false,
     "Draws a ring round the gizmo's middle: click it to bring the gizmo to the middle of what shows"},
    {"preferences.gizmo_snap_distance", 's', "focal", 13, 6, 40, "%.0f", false, false,
     "How many pixels from a handle a click may be and still take it"},
    {"preferences.rotation_steps", 's', "rotate", 10, 2, 72, "%.0f", false, true,
     "Turning with the gizmo while holding Shift goes in steps: a full turn split this many times"},
    {"preferences.mask_blur_strength", 's', "maskblur", 1, 1, 10, "%.0f", false, true,
     "How many times Blur Mask evens out the mask's edge each press"},
    {"preferences.mask_sharpen_strength", 's', "masksharpen", 1, 1, 10, "%.0f", false, true,
     "How many times Sharpen Mask tightens the mask's edge each press"},
    {"preferences.align_gizmo_to_axes", 't', "move", 1, 0, 0, "", false, false,
     "The gizmo points along the world's axes (off: along the surface of the part it moves)"},
    {"preferences.align_mask_line_to_axis", 't', "mask", 1, 0, 0, "", false, false,
     "Ctrl+drag on a gizmo handle masks in a fade along that axis (off: along the way you drag)"},
    {"preferences.enable_gizmo_inflate", 't', "inflateall", 0, 0, 0, "", false, false,
     "With the gizmo on Scale, Alt+drag on the middle handle inflates the part instead of scaling it"},
    {"preferences.enable_gizmo_trim", 't', "flatten", 0, 0, 0, "", false, false,
     "With the gizmo on Scale, Alt+drag on an axis handle flattens the part onto the plane across that axis"},
    {"preferences.units_scale", 's', "scale", 1, 0.01f, 1000, "%.3f", true, false,
     "How many real units one model unit is (for the sizes shown)"},
    {"preferences.set_units", 'b', "text", 0, 0, 0, "", false, false,
     "Picks the unit sizes are shown in: mm, cm, m, in, ft"},
    {"preferences.minor_ticks_per_unit", 's', "list", 0, 0, 20, "%.0f", false, true,
     "Small marks on the gizmo's axis lines for each unit (0: none)"},
    {"preferences.major_ticks_per_unit", 's', "list", 0, 0, 10, "%.0f", false, true,
     "Big marks on the gizmo's axis lines for each unit (0: none)"},
    {"preferences.calibration_distance", 'b', "scale", 0, 0, 0, "", false, false,
     "Type how high the subtool in hand really is: the units scale is set to match"},
};

}  // namespace

TEST(PrefsGizmo, RegistrationStartValuesAndMenuRows)
{
    Prefs p;
    const auto& cs = p.app.commands;
    size_t at = 0;
    while (at < cs.size() && cs[at].id != kPrefs[0].id) ++at;
    // Strictly less, so that the command just after the block can be read too. If the first id is
    // not found, at equals the size and the test stops here before any index goes out of range.
    ASSERT_LT(at + std::size(kPrefs), cs.size());
    EXPECT_EQ(cs[at - 1].id, "tool.radialrgn");  // after the sculpt HD commands
    for (size_t i = 0; i < std::size(kPrefs); ++i) {
        const Reg& r = kPrefs[i];
        const Command& c = cs[at + i];
        ASSERT_EQ(c.id, r.id) << i;
        EXPECT_EQ(c.menu, "Preferences") << r.id;
        EXPECT_EQ(c.keyText, "") << r.id;
        EXPECT_EQ(c.chord, 0) << r.id;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.help, r.help) << r.id;
        EXPECT_FALSE(c.placeholder) << r.id;
        // Toggles and plain buttons share kButton; what tells them apart is the checked callback,
        // tested on the next line.
        EXPECT_EQ(c.kind, r.kind == 's' ? kSlider : kButton) << r.id;
        // Tests whether the callback is set, not what it returns. Only a toggle may have one.
        EXPECT_EQ(bool(c.checked), r.kind == 't') << r.id;
        // Set Units moves one unit per press, so its menu stays open like a toggle's to allow
        // several presses. Calibration Distance is the one command here that lets the menu close.
        EXPECT_EQ(c.keepOpen, r.kind == 't' || c.id == "preferences.set_units") << r.id;
        if (r.kind == 's') {
            EXPECT_FLOAT_EQ(c.min, r.lo) << r.id;
            EXPECT_FLOAT_EQ(c.max, r.hi) << r.id;
            EXPECT_EQ(c.format, r.format) << r.id;
            EXPECT_EQ(c.logScale, r.logScale) << r.id;
            EXPECT_EQ(c.whole, r.whole) << r.id;
            EXPECT_FLOAT_EQ(c.get(), r.start) << r.id;
        } else if (r.kind == 't') {
            EXPECT_EQ(c.checked(), r.start != 0) << r.id;
        }
    }
    // The block ends exactly where the table does: an extra command registered at its end would
    // show up here.
    EXPECT_EQ(cs[at + std::size(kPrefs)].id, "brush.load_brush");
    EXPECT_EQ(p.app.units, 0);

    // Every row of Preferences > Pose and Pose Units runs one of them.
    size_t rows = 0;
    for (const App::PalRow& row : p.app.palRows["Preferences"]) {
        if (row.group != "Pose" && row.group != "Pose Units") continue;
        ++rows;
        // Checked before the cast below, as a negative index would turn into a huge size_t.
        ASSERT_GE(row.command, 0) << row.label;
        const Command& c = cs[size_t(row.command)];
        EXPECT_FALSE(c.placeholder) << row.label;
        // The row must point into this block of commands, not merely at some command that exists.
        EXPECT_TRUE(size_t(row.command) >= at && size_t(row.command) < at + std::size(kPrefs)) << row.label;
    }
    EXPECT_EQ(rows, std::size(kPrefs));

    // Registered with no section, whatever the one before them was.
    App b;
    // A section left over from earlier registration. The call below must not pass it on to its own
    // commands. As buildCommands was not run on this app, its list holds this block and nothing
    // else.
    b.section = "Brushes";
    b.addGizmoUnitCommands();
    ASSERT_EQ(b.commands.size(), std::size(kPrefs));
    for (const Command& c : b.commands) EXPECT_EQ(c.section, "") << c.id;
}

TEST(PrefsGizmo, SlidersStoreTheirValueAndIgnoreOnesNotFinite)
{
    Prefs p;
    struct Case
    {
        // The id may repeat: units_scale comes three times, and each case starts from the value
        // the one before it left.
        const char* id;
        // The two differ only for units_scale at 0 and -3, which are both raised to 0.0001. That
        // floor lies below the slider's own minimum of 0.01, so the setter accepts smaller values
        // than the slider's range offers.
        float given, stored;
    } cases[] = {
        {"preferences.gizmo_handle_size", 2.5f, 2.5f},  {"preferences.gizmo_axis_length", 0.4f, 0.4f},
        {"preferences.gizmo_snap_distance", 20, 20},     {"preferences.rotation_steps", 12, 12},
        {"preferences.mask_blur_strength", 3, 3},        {"preferences.mask_sharpen_strength", 4, 4},
        {"preferences.minor_ticks_per_unit", 5, 5},      {"preferences.major_ticks_per_unit", 2, 2},
        {"preferences.units_scale", 25.4f, 25.4f},       {"preferences.units_scale", 0, 0.0001f},
        {"preferences.units_scale", -3, 0.0001f},
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A marker text, so that any message from a setter would replace it and be noticed at the end.
    p.app.setStatus("quiet");
    for (const Case& c : cases) {
        p.set(c.id, c.given);
        EXPECT_FLOAT_EQ(p.get(c.id), c.stored) << c.id << " " << c.given;
        // Tried after each good value, so a bad one has something to spoil: the getter must still
        // return what was stored just before.
        for (float bad : {std::nanf(""), inf, -inf}) {
            p.set(c.id, bad);
            EXPECT_FLOAT_EQ(p.get(c.id), c.stored) << c.id << " " << bad;
        }
    }
    // Reads the app's fields directly, which shows that the commands write there and do not keep a
    // value of their own.
    EXPECT_EQ(p.app.rotationSteps, 12);
    EXPECT_EQ(p.app.maskSharpenStrength, 4);
    EXPECT_FLOAT_EQ(p.app.unitsScale, 0.0001f);
    EXPECT_EQ(p.app.status(), "quiet");  // setters say nothing
}

TEST(PrefsGizmo, TogglesFlipTheirSwitchAndAxesPlaceTheGizmoAgain)
{
    Prefs p;
    const char* toggles[] = {"preferences.gizmo_in_perspective", "preferences.show_alignment_dial",
                             "preferences.align_gizmo_to_axes",  "preferences.align_mask_line_to_axis",
                             "preferences.enable_gizmo_inflate", "preferences.enable_gizmo_trim"};
    for (const char* id : toggles) {
        // Compares with the state found rather than a fixed one, so the loop works for toggles
        // that start on and for those that start off. Two presses bring each back to its start.
        const bool was = p.lit(id);
        p.fire(id);
        EXPECT_NE(p.lit(id), was) << id;
        p.fire(id);
        EXPECT_EQ(p.lit(id), was) << id;
    }
    EXPECT_FALSE(p.app.gizmoPerspective);
    EXPECT_TRUE(p.app.gizmoAlign);

    // With nothing else changed, the placement is made again after the toggle.
    p.app.gizmoRefresh();
    const vec3 placed = p.app.gizmoCentre;
    // -1 stands for no placement made yet; after a refresh the key must be something else, or the
    // checks below would prove nothing.
    ASSERT_NE(p.app.gizmoKey, -1);
    // Moves the centre by hand as a marker. A refresh that works the placement out again
    // overwrites it, one that finds the same key leaves it.
    p.app.gizmoCentre = placed + vec3(5, 0, 0);
    p.app.gizmoRefresh();
    EXPECT_EQ(p.app.gizmoCentre, placed + vec3(5, 0, 0));  // the same key: kept
    // Pressed twice, so the setting ends as it began. A key compared by settings alone would still
    // match, so the toggle itself has to reset it to -1 for the placement to be made again.
    p.fire("preferences.align_gizmo_to_axes");
    p.fire("preferences.align_gizmo_to_axes");
    EXPECT_EQ(p.app.gizmoKey, -1);
    p.app.gizmoRefresh();
    EXPECT_EQ(p.app.gizmoCentre, placed);
}

TEST(PrefsGizmo, SetUnitsCyclesAndSaysTheUnit)
{
    Prefs p;
    // The app starts on mm, so the first press gives cm. The fifth goes from ft back round to mm,
    // and the sixth ends on cm, index 1.
    for (const char* unit : {"cm", "m", "in", "ft", "mm", "cm"}) {
        p.fire("preferences.set_units");
        EXPECT_EQ(p.app.status(), std::string("Sizes are shown in ") + unit);
    }
    EXPECT_EQ(p.app.units, 1);
    EXPECT_EQ(p.app.unitText(2), "2 cm");
}

TEST(PrefsGizmo, CalibrationSetsTheScaleFromTheTypedHeight)
{
    struct Case
    {
        const char* typed;
        // The sphere is 2 high, so its y values are multiplied by height / 2: 0 flattens it
        // completely and 2e-9 leaves it almost flat.
        float height;  // of the subtool in hand
        // The typed number divided by the height: 180 / 2 = 90. Text after the number is ignored,
        // text before it is not accepted. In the last case 1e30 / 2e-9 is 5e38, more than a float
        // can hold.
        float scale;   // 0: unchanged
    } cases[] = {
        {"180", 2, 90},
        {"180cm", 2, 90},
        {"0.5", 2, 0.25f},
        {"cm180", 2, 0},
        {"", 2, 0},
        {"0", 2, 0},
        {"-4", 2, 0},
        {"inf", 2, 0},
        {"nan", 2, 0},
        {"1e999", 2, 0},
        {"180", 0, 0},         // a subtool of no height
        {"1e30", 2e-9f, 0},    // a scale beyond any float
    };
    for (const Case& c : cases) {
        // A new app for each case, so no scale or status carries over from the one before.
        Prefs p;
        Mesh m = prim::sphere(1.0f, 6);
        for (vec3& q : m.positions) q.y *= c.height / 2;
        m.topologyChanged();
        p.app.scene.reset(m);
        // Neither the start value 1 nor any result in the table, so a scale that was wrongly
        // changed or reset cannot pass for an untouched one.
        p.app.unitsScale = 3;
        p.app.setStatus("before");
        p.calibrate(c.typed);
        if (c.scale != 0) {
            EXPECT_FLOAT_EQ(p.app.unitsScale, c.scale) << c.typed;
            // The message repeats the answer as typed, not the number read from it: "180cm" gives
            // "180cm high".
            EXPECT_EQ(p.app.status(), std::string("Units set: the subtool is ") + c.typed + " high");
        } else {
            EXPECT_FLOAT_EQ(p.app.unitsScale, 3) << c.typed << " on " << c.height;
            EXPECT_EQ(p.app.status(), "before") << c.typed;
        }
    }

    // The prompt, and none without a subtool in hand.
    Prefs p;
    p.fire("preferences.calibration_distance");
    EXPECT_TRUE(p.app.openAsk);
    EXPECT_EQ(p.app.askTitle, "Height of the subtool in hand, in the chosen units");
    EXPECT_EQ(p.app.askHint, "");
    // Closed by hand, so that a prompt found open after the second press could only come from that
    // press.
    p.app.openAsk = false;
    p.app.scene.active = -1;
    p.fire("preferences.calibration_distance");
    EXPECT_FALSE(p.app.openAsk);
}

TEST(PrefsGizmo, UnitTextPrintsTheScaledLengthInTheUnit)
{
    Prefs p;
    struct Case
    {
        // The text is length times scale to three significant digits, with an exponent when the
        // number is large or tiny: 999.9 rounds up to 1e+03, and 1 at scale 90 reads 90.
        float length, scale;
        // Index of the unit: 0 mm, 1 cm, 2 m, 3 in, 4 ft. It picks the label only and converts
        // nothing: 1 at scale 2.54 reads "2.54 in".
        int units;
        const char* text;
    } cases[] = {
        {0.5f, 1, 0, "0.5 mm"},          {1234.5f, 1, 0, "1.23e+03 mm"}, {999.9f, 1, 0, "1e+03 mm"},
        {0.00005f, 1, 0, "5e-05 mm"},    {2, 1, 1, "2 cm"},              {1, 90, 4, "90 ft"},
        {1, 2.54f, 3, "2.54 in"},        {-0.25f, 10, 2, "-2.5 m"},       {0, 1, 2, "0 m"},
    };
    for (const Case& c : cases) {
        p.app.unitsScale = c.scale;
        p.app.units = c.units;
        EXPECT_EQ(p.app.unitText(c.length), c.text) << c.length << " " << c.units;
    }
}

TEST(PrefsGizmo, CommandsShowWhatUiPrefSets)
{
    Prefs p;
    struct Case
    {
        const char* key;
        const char* value;
        const char* id;
        float shown;  // a slider's value, a toggle's state
    } cases[] = {
        {"gizmo_size", "2", "preferences.gizmo_handle_size", 2},
        {"gizmo_perspective", "on", "preferences.gizmo_in_perspective", 1},
        {"gizmo_length", "0.5", "preferences.gizmo_axis_length", 0.5f},
        {"dial", "on", "preferences.show_alignment_dial", 1},
        {"snap", "30", "preferences.gizmo_snap_distance", 30},
        {"rotation_steps", "24", "preferences.rotation_steps", 24},
        {"mask_blur", "6", "preferences.mask_blur_strength", 6},
        {"mask_sharpen", "7", "preferences.mask_sharpen_strength", 7},
        {"world_axes", "off", "preferences.align_gizmo_to_axes", 0},
        {"mask_axis", "off", "preferences.align_mask_line_to_axis", 0},
        {"inflate", "on", "preferences.enable_gizmo_inflate", 1},
        {"trim", "on", "preferences.enable_gizmo_trim", 1},
        {"units_scale", "12.5", "preferences.units_scale", 12.5f},
        {"minor_ticks", "8", "preferences.minor_ticks_per_unit", 8},
        {"major_ticks", "3", "preferences.major_ticks_per_unit", 3},
    };
    for (const Case& c : cases) {
        // The reply repeats the value as it was typed, so "0.5" and "12.5" come back unchanged.
        EXPECT_EQ(p.app.uiCommand({"ui", "pref", c.key, c.value}), std::string(c.key) + " set to " + c.value);
        const Command& cmd = p.cmd(c.id);
        // Toggles have no value to get, so their checked state is turned into 0 or 1 and compared
        // in the same column.
        const float shown = cmd.kind == kSlider ? cmd.get() : float(cmd.checked());
        EXPECT_FLOAT_EQ(shown, c.shown) << c.key;
    }
    // Set Units steps on from what ui pref chose.
    EXPECT_EQ(p.app.uiCommand({"ui", "pref", "units", "ft"}), "units set to ft");
    // From ft, the last unit, the press wraps round to mm.
    p.fire("preferences.set_units");
    EXPECT_EQ(p.app.status(), "Sizes are shown in mm");
    EXPECT_EQ(p.app.uiCommand({"ui", "pref", "units", "in"}), "units set to in");
    // The scale of 12.5 is still the one set by the units_scale row above.
    EXPECT_EQ(p.app.unitText(1), "12.5 in");
}

TEST(PrefsGizmo, ScriptSetsUnitsThroughTheMenuAndUndoLeavesThem)
{
    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    // Drops whatever the setup left there, so that the undo counts in the script start from 0.
    app.scene.undoStack.clear();
    // Only the twist makes an undo step. The two menu lines between it and the first count add
    // none, so the count is 1, and a single undo takes it to 0.
    const ScriptResult r = app.runScriptText("deform twist 40 y\n"
                                             "menu Preferences \"Set Units\"\n"
                                             "expect status \"Sizes are shown in cm\"\n"
                                             "menu Preferences \"Enable Gizmo Trim\"\n"
                                             "expect undo = 1\n"
                                             "undo\n"
                                             "expect undo = 0\n",
                                             "");
    EXPECT_EQ(r.errors, 0) << r.log;
    // Each of the seven lines counts as a command, the expect lines included.
    EXPECT_EQ(r.commands, 7) << r.log;
    // Still cm after the undo.
    EXPECT_EQ(app.units, 1);  // a preference, not a step of the model
    EXPECT_TRUE(app.gizmoTrim);
    EXPECT_EQ(app.unitText(1), "1 cm");

    // The calibration prompt needs the open window.
    const ScriptResult asked = app.runScriptText("menu Preferences \"Calibration Distance\"\n", "");
    EXPECT_EQ(asked.errors, 1) << asked.log;
    // Still the start value: the refused prompt changed nothing.
    EXPECT_FLOAT_EQ(app.unitsScale, 1);
}
