// The Stroke commands: registration, the stroke kind's value and icon, the
// last-stroke drag modes, Backtrack and its tracks, the whole-number
// sliders, the recording, replays in place and under the cursor, and the
// stroke files through the typed-path prompt.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "sculpt/stroke.h"
#include "sculpt/stroke_file.h"
#include "sculpt/stroke_replay.h"
#include "tests/app/app_fixture.h"
#include "tests/sculpt/stroke_fixtures.h"
#include "tests/test_files.h"

namespace
{
// Used both as a slider value and as a coordinate of a stroke's first point. NaN compares false
// with everything, itself included, so a range check made only of comparisons can let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rows below fill these fields by position, so the order here must match theirs. The range,
// format and whole fields have defaults, which lets button rows stop after keepOpen.
struct Row
{
    const char* id;
    const char* label;
    int kind;  // kButton (toggles too), kSlider, kPicker
    const char* key;
    // The ImGui modifier and key bits joined together, 0 when the command has no key. It is
    // compared apart from the key text, so a label such as Shift+1 cannot drift away from the
    // chord that goes with it.
    int chord;
    const char* icon;
    bool keepOpen;
    float min = 0, max = 0;
    const char* format = "";
    // Kept apart from the format because the two do not imply each other: the spray sliders print
    // no decimals with %.0f and still are not whole, while Mouse Average and the repeat counts
    // are.
    bool whole = false;
};

// The order is part of what is tested: row i is compared with command i. The help checks also
// count on it, with Mouse Average at index 4 and Load Strokes at index 33, the last of the 34
// rows.
const Row kStrokeRows[] = {
    {"stroke.current_stroke", "Current Stroke", kPicker, "", 0, "freehand", false},
    {"stroke.move_last_stroke", "Move Last Stroke", kButton, "", 0, "move", false},
    {"stroke.scale_last_stroke", "Scale Last Stroke", kButton, "", 0, "scale", false},
    {"stroke.turn_last_stroke", "Turn Last Stroke", kButton, "", 0, "rotate", false},
    {"stroke.mouse_average", "Mouse Average", kSlider, "", 0, "slider", false, 1, 16, "%.0f", true},
    {"stroke.replay_last", "Replay Last", kButton, "", 0, "redo", true},
    {"stroke.replay_last_at_cursor", "Replay Last At Cursor", kButton, "Shift+1", ImGuiMod_Shift | ImGuiKey_1, "redo",
     false},
    {"stroke.directional", "Directional", kButton, "", 0, "next", true},
    {"stroke.spray_placement", "Spray Placement", kSlider, "", 0, "spray", false, 0, 300, "%.0f"},
    {"stroke.spray_scale", "Spray Scale", kSlider, "", 0, "spray", false, 0, 95, "%.0f"},
    {"stroke.spray_color", "Spray Color", kSlider, "", 0, "spray", false, 0, 100, "%.0f"},
    {"stroke.spray_flow", "Spray Flow", kSlider, "", 0, "spray", false, 10, 800, "%.0f"},
    {"stroke.m_repeat", "M Repeat", kSlider, "", 0, "ring", false, 1, 64, "%.0f", true},
    {"stroke.s_repeat", "S Repeat", kSlider, "", 0, "grid", false, 1, 64, "%.0f", true},
    {"stroke.square", "Square", kButton, "", 0, "box", true},
    {"stroke.center", "Center", kButton, "", 0, "focal", true},
    {"stroke.roll", "Roll", kButton, "", 0, "rope", true},
    {"stroke.roll_distance", "Roll Distance", kSlider, "", 0, "rope", false, 0.1f, 10, "%.2f"},
    {"stroke.lazy_relative", "Lazy Relative", kButton, "", 0, "sizeup", true},
    {"stroke.backtrack", "Backtrack", kButton, "", 0, "undo", true},
    {"stroke.snap_to_track", "Snap To Track", kButton, "", 0, "strap", true},
    {"stroke.track_plane", "Track Plane", kButton, "", 0, "plane", true},
    {"stroke.track_line", "Track Line", kButton, "", 0, "strap", true},
    {"stroke.track_spline", "Track Spline", kButton, "", 0, "tube", true},
    {"stroke.track_path", "Track Path", kButton, "", 0, "freehand", true},
    {"stroke.track_curvature", "Track Curvature", kSlider, "", 0, "tube", false, 0, 100, "%.0f"},
    {"stroke.record_strokes", "Record Strokes", kButton, "", 0, "dots", true},
    {"stroke.add_to_recording", "Add To Recording", kButton, "", 0, "add", true},
    {"stroke.strokes_count", "Strokes Count", kSlider, "", 0, "list", false, 0, 999, "%.0f", true},
    {"stroke.replay_all", "Replay All", kButton, "", 0, "redo", true},
    {"stroke.replay_all_at_cursor", "Replay All At Cursor", kButton, "Shift+2", ImGuiMod_Shift | ImGuiKey_2, "redo",
     false},
    {"stroke.export_last_stroke", "Export Last Stroke", kButton, "", 0, "export", false},
    {"stroke.export_all_strokes", "Export All Strokes", kButton, "", 0, "export", false},
    {"stroke.load_strokes", "Load Strokes", kButton, "", 0, "import", false},
};

// The toggles among the buttons: they have an on/off test.
const char* const kToggles[] = {"stroke.move_last_stroke", "stroke.scale_last_stroke", "stroke.turn_last_stroke",
                                "stroke.directional",      "stroke.square",            "stroke.center",
                                "stroke.roll",             "stroke.lazy_relative",     "stroke.backtrack",
                                "stroke.snap_to_track",    "stroke.track_plane",       "stroke.track_line",
                                "stroke.track_spline",     "stroke.track_path",        "stroke.record_strokes",
                                "stroke.add_to_recording"};

// Compares the text, not the pointers, since one side is a std::string. The answer is matched
// against whether a command has an on/off test, so a missing test fails as well as an extra one.
bool isToggle(const std::string& id)
{
    for (const char* t : kToggles)
        if (id == t) return true;
    return false;
}

// The whole catalogue, filed, on a flat 4 by 4 patch facing +Z seen head on
// through an 800 x 600 view.
struct Patch : apptest::Windowless
{
    // Framing comes last, once the patch, the view rectangle and the head-on angles are in place.
    // The 800 x 600 rectangle is what makes (400, 300) the middle of the view in the cursor tests.
    Patch()
    {
        app.buildCommands();
        app.scene.reset(strokefix::flatGrid(40, 2));
        app.viewRect = {0, 0, 800, 600};
        app.setView(0, 0);
        app.frameView();
    }
    Mesh& mesh() { return app.scene.tools[0]->mesh(); }
    // A stroke drawn as the viewport draws one: recorded, the last stroke.
    void draw(vec3 from, vec3 to, int points = 8)
    {
        Stroke s;
        // The brush is a local one, so strokes drawn here do not depend on what a test has done to
        // the app's own brush.
        BrushSettings b = strokefix::brushOf(kBrushStandard, 0.4f, 0.5f);
        // In a void helper a failed ASSERT_TRUE leaves only draw; the calling test carries on
        // without the stroke.
        ASSERT_TRUE(s.beginAt(app.scene, b, from, 1));
        // beginAt already laid the first point, so the loop adds points - 1 more. With points = 3
        // the fractions are 1/2 and 1, so the last one lands on `to`. With points = 1 the loop
        // does not run and nothing is divided by zero.
        for (int i = 1; i < points; ++i) s.moveTo(from + (to - from) * (float(i) / float(points - 1)), 1);
        s.end();
    }
};

// The mesh a fresh patch gets from laying the records in turn.
std::vector<vec3> laidOnFreshPatch(const std::vector<StrokeRec>& recs)
{
    // The grid takes the same arguments as the one in Patch, so vertices pair up one to one. The
    // records go down in the given order, since each lands on the surface the ones before it left.
    // Callers compare the positions exactly, with no tolerance, so a replay has to be repeatable
    // to the last bit.
    strokefix::Grid g(40, 2);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a vector.
    for (const StrokeRec& r : recs) EXPECT_TRUE(g.scene.replay(r));
    return g.mesh().positions;
}

std::string readAll(const std::filesystem::path& p)
{
    // Binary mode keeps line endings as they are on disk, which the byte comparisons need. A file
    // that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(StrokeCommands, RegistrationInOrderWithKeysIconsAndKeepOpen)
{
    App app;
    app.section = "stale";  // each builder empties it
    // Just the Stroke builder runs here, unlike in Patch, so the list holds nothing but this menu
    // and its indices line up with the table.
    app.buildGroup2Stroke();
    app.finishCommands();
    // Fatal on purpose: the loop below indexes the table by the command's position, and a longer
    // list would read past its end.
    ASSERT_EQ(app.commands.size(), std::size(kStrokeRows));
    for (size_t i = 0; i < app.commands.size(); ++i) {
        const Command& c = app.commands[i];
        const Row& r = kStrokeRows[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.label, r.label);
        EXPECT_EQ(c.menu, "Stroke");
        EXPECT_EQ(c.section, "");
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.keyText, r.key);
        EXPECT_EQ(c.chord, r.chord);
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.keepOpen, r.keepOpen);
        EXPECT_FALSE(c.help.empty());
        EXPECT_EQ(c.shortLabel, i == 0 ? "Stroke" : "");
        // Turning the std::function into a bool asks whether one is set; it does not call it.
        EXPECT_EQ(bool(c.checked), isToggle(c.id));
        // Sliders are checked by their range and the other kinds by having an action, as a slider
        // is worked through get and set instead.
        if (r.kind == kSlider) {
            EXPECT_FLOAT_EQ(c.min, r.min);
            EXPECT_FLOAT_EQ(c.max, r.max);
            EXPECT_EQ(c.format, r.format);
            EXPECT_EQ(c.whole, r.whole);
            EXPECT_FALSE(c.logScale);
        } else {
            EXPECT_TRUE(bool(c.action));
        }
    }
    EXPECT_EQ(app.commands[4].help, "The cursor position is the average of this many readings: higher gives smoother "
                                    "lines from a jittery mouse (1 = as read)");
    EXPECT_EQ(app.commands[33].help, "Loads strokes saved with Export, as the recorded strokes");
}

TEST(StrokeCommands, CurrentStrokeShowsTheKindAndTogglesItsPicker)
{
    Patch p;
    Command& c = p.cmd("stroke.current_stroke");
    // Both arrays are indexed by the stroke kind's number, so a new kind needs a name and an icon
    // added here, in the same place, or the loop reads past their ends.
    const char* const names[] = {"Freehand", "Dots", "Drag Out", "Drag Along", "Spray", "Color Spray", "Ring", "Grid"};
    const char* const icons[] = {"freehand", "dots",       "dragrect", "dragdot",
                                 "spray",    "colorspray", "ringdabs", "griddabs"};
    for (int k = 0; k < kStrokeKindCount; ++k) {
        p.app.brush.strokeKind = k;
        // The text and the icon are asked for again on each round, after the kind changed, so they
        // must be worked out from the brush at the time of the call and not kept from
        // registration.
        EXPECT_EQ(c.valueText(), names[k]);
        EXPECT_EQ(c.iconFn(), icons[k]);
    }
    // The picker opens and closes by name.
    p.app.pickerTyped = "dr";
    // The leftover "dr" shows that opening clears what was typed before. Running the same command
    // a second time finds its picker open and empties pickerKind.
    p.app.run(c);
    EXPECT_EQ(p.app.pickerKind, "stroke");
    EXPECT_EQ(p.app.pickerTyped, "");
    p.app.run(c);
    EXPECT_EQ(p.app.pickerKind, "");
}

TEST(StrokeCommands, LastStrokeDragModes)
{
    Patch p;
    // No stroke: the mode goes back to drawing.
    p.app.lastTool = 2;
    // lastTool was set to 2 first, so that the 0 expected below can come only from the command.
    // Without a stroke there is nothing to drag, and the refusal must not leave a drag mode on.
    p.fire("stroke.move_last_stroke");
    EXPECT_EQ(p.app.lastTool, 0);
    EXPECT_EQ(p.app.status(), "No stroke has been made yet");

    p.draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    p.fire("stroke.move_last_stroke");
    EXPECT_EQ(p.app.lastTool, 1);
    EXPECT_EQ(p.app.status(), "Move Last Stroke: drag on the model");
    EXPECT_TRUE(p.lit("stroke.move_last_stroke"));
    // Firing the mode that is already on switches it off: 1 goes back to 0, which is drawing.
    p.fire("stroke.move_last_stroke");
    EXPECT_EQ(p.app.lastTool, 0);
    EXPECT_EQ(p.app.status(), "Back to drawing");

    // Switching straight from one mode to another.
    p.fire("stroke.move_last_stroke");
    // One number holds the mode, so going from Move to Turn takes it from 1 straight to 3 and the
    // first light goes out with no extra step.
    p.fire("stroke.turn_last_stroke");
    EXPECT_EQ(p.app.lastTool, 3);
    EXPECT_EQ(p.app.status(), "Turn Last Stroke: drag on the model");
    EXPECT_FALSE(p.lit("stroke.move_last_stroke"));
    EXPECT_TRUE(p.lit("stroke.turn_last_stroke"));
    p.fire("stroke.scale_last_stroke");
    EXPECT_EQ(p.app.lastTool, 2);
    EXPECT_EQ(p.app.status(), "Scale Last Stroke: drag on the model");
}

TEST(StrokeCommands, BacktrackUsesTheRememberedTrackKind)
{
    Patch p;
    const char* const tracks[] = {"stroke.track_plane", "stroke.track_line", "stroke.track_spline",
                                  "stroke.track_path"};
    // Gives one digit per track in the order above, so "0100" means Track Line and no other.
    // Comparing the whole string also catches two lights on at once.
    auto litTracks = [&] {
        std::string s;
        for (const char* t : tracks) s += p.lit(t) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(litTracks(), "0100");  // Track Line at start
    // Switching on copies the remembered kind, 2 for Track Line, into the brush's track mode. A
    // track mode of 0 means Backtrack is off.
    p.fire("stroke.backtrack");
    EXPECT_EQ(p.app.brush.trackMode, 2);
    EXPECT_TRUE(p.lit("stroke.backtrack"));
    EXPECT_EQ(p.app.status(),
              "Backtrack on: drag out a track, then come back along it (or let go at the far end to brush all of it)");
    // With Backtrack on, a track kind also becomes the track mode.
    p.app.setStatus("unchanged");
    p.fire("stroke.track_spline");
    EXPECT_EQ(p.app.brush.trackMode, 3);
    EXPECT_EQ(litTracks(), "0010");
    EXPECT_EQ(p.app.status(), "unchanged");
    // Switching off zeroes the brush's mode, so the chosen kind has to be remembered outside the
    // brush.
    p.fire("stroke.backtrack");
    EXPECT_EQ(p.app.brush.trackMode, 0);
    EXPECT_EQ(p.app.status(), "Backtrack off");
    EXPECT_FALSE(p.lit("stroke.backtrack"));

    // With it off a track kind is only remembered, and lit.
    p.fire("stroke.track_plane");
    EXPECT_EQ(p.app.brush.trackMode, 0);
    EXPECT_EQ(litTracks(), "1000");
    // The mode becomes 1 for the plane picked while Backtrack was off, not the 3 it had when it
    // was last on.
    p.fire("stroke.backtrack");
    EXPECT_EQ(p.app.brush.trackMode, 1);
}

TEST(StrokeCommands, SlidersRoundClampAndShowFractions)
{
    Patch p;
    struct Case
    {
        const char* id;
        float set;
        float shown;
    };
    // Values past either end, and fractions on both sides of a half. The 1e30 row needs the clamp
    // to come before the change to an integer, because converting a float that does not fit is
    // undefined. Row order matters: the last row of a slider leaves the value the checks after the
    // loop read.
    const Case cases[] = {
        {"stroke.mouse_average", 0, 1},   {"stroke.mouse_average", 40, 16}, {"stroke.mouse_average", 3.5f, 4},
        {"stroke.mouse_average", 3.4f, 3}, {"stroke.m_repeat", 0, 1},        {"stroke.m_repeat", 100, 64},
        {"stroke.m_repeat", 7.6f, 8},     {"stroke.s_repeat", -5, 1},       {"stroke.s_repeat", 1e30f, 64},
        {"stroke.spray_flow", 250, 250},  {"stroke.track_curvature", 40, 40}, {"stroke.roll_distance", 2.5f, 2.5f},
    };
    for (const Case& c : cases) {
        p.cmd(c.id).set(c.set);
        EXPECT_FLOAT_EQ(p.cmd(c.id).get(), c.shown) << c.id << " set " << c.set;
    }
    // From the last rows: 3.4 rounds down to 3 and 7.6 rounds up to 8.
    EXPECT_EQ(p.app.mouseAverage, 3);
    EXPECT_EQ(p.app.brush.mRepeat, 8);
    // These sliders show percent while the brush keeps a fraction: 250 is stored as 2.5, and 40 as
    // 0.4.
    EXPECT_FLOAT_EQ(p.app.brush.sprayFlow, 2.5f);
    EXPECT_FLOAT_EQ(p.app.brush.trackCurvature, 0.4f);
    // A value that is not finite changes nothing.
    p.cmd("stroke.mouse_average").set(kNaN);
    // Both settings are whole numbers and NaN has no integer to round to, so the setter must drop
    // it before converting. The 3 and 8 left from the loop show that nothing was written.
    p.cmd("stroke.m_repeat").set(kNaN);
    EXPECT_EQ(p.app.mouseAverage, 3);
    EXPECT_EQ(p.app.brush.mRepeat, 8);
    // The defaults the sliders start from.
    App fresh;
    // Read from a new App, since the sliders above have changed the one in the fixture.
    EXPECT_EQ(fresh.mouseAverage, 1);
    EXPECT_EQ(fresh.trackKind, 2);
    EXPECT_FALSE(fresh.addToRecording);
}

TEST(StrokeCommands, BrushSwitchesFlipWithoutAStatus)
{
    Patch p;
    struct Case
    {
        const char* id;
        // A pointer to member, so one loop can reach a different brush field for each command
        // through brush.*field.
        uint8_t BrushSettings::*field;
    };
    const Case cases[] = {{"stroke.directional", &BrushSettings::directional},
                          {"stroke.square", &BrushSettings::square},
                          {"stroke.center", &BrushSettings::center},
                          {"stroke.roll", &BrushSettings::roll},
                          {"stroke.lazy_relative", &BrushSettings::lazyRelative},
                          {"stroke.snap_to_track", &BrushSettings::snapToTrack}};
    // A marker text: it survives to the end only if none of the commands sets a status.
    p.app.setStatus("unchanged");
    for (const Case& c : cases) {
        // The test compares with the starting value instead of assuming off, so it holds whichever
        // way a switch starts. Two firings must bring back the same value, not merely a nonzero
        // one.
        const uint8_t before = p.app.brush.*c.field;
        p.fire(c.id);
        EXPECT_NE(p.app.brush.*c.field, before) << c.id;
        EXPECT_EQ(p.lit(c.id), p.app.brush.*c.field != 0) << c.id;
        p.fire(c.id);
        EXPECT_EQ(p.app.brush.*c.field, before) << c.id;
    }
    EXPECT_EQ(p.app.status(), "unchanged");
}

TEST(StrokeCommands, RecordStrokesWithAndWithoutAddToRecording)
{
    Patch p;
    p.draw(vec3(-1, 1, 0), vec3(1, 1, 0));
    EXPECT_TRUE(p.app.scene.recordedStrokes.empty());  // not recording yet

    // Add To Recording is off at the start, so beginning to record empties the list first.
    p.fire("stroke.record_strokes");
    EXPECT_TRUE(p.lit("stroke.record_strokes"));
    EXPECT_EQ(p.app.status(), "Recording: every stroke from now on is kept (earlier ones dropped)");
    p.draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    p.draw(vec3(-1, -1, 0), vec3(1, -1, 0));
    p.draw(vec3(-1, 0.5f, 0), vec3(1, 0.5f, 0));
    EXPECT_FLOAT_EQ(p.cmd("stroke.strokes_count").get(), 3);
    p.fire("stroke.record_strokes");
    EXPECT_FALSE(p.lit("stroke.record_strokes"));
    EXPECT_EQ(p.app.status(), "3 stroke(s) kept");

    // Strokes Count only shows the number.
    p.cmd("stroke.strokes_count").set(0);
    // Were the slider to write, 0 would empty the list and 500 would change its length; three
    // strokes must remain after both.
    p.cmd("stroke.strokes_count").set(500);
    EXPECT_EQ(p.app.scene.recordedStrokes.size(), 3u);

    // Add To Recording keeps them.
    p.fire("stroke.add_to_recording");
    EXPECT_TRUE(p.lit("stroke.add_to_recording"));
    // The three strokes from the first recording stay and the next one joins them, which makes
    // four.
    p.fire("stroke.record_strokes");
    EXPECT_EQ(p.app.status(), "Recording: strokes are added to the ones kept");
    p.draw(vec3(-1, -0.5f, 0), vec3(1, -0.5f, 0));
    EXPECT_EQ(p.app.scene.recordedStrokes.size(), 4u);
    p.fire("stroke.record_strokes");
    EXPECT_EQ(p.app.status(), "4 stroke(s) kept");

    // Without it, starting again drops them.
    p.fire("stroke.add_to_recording");
    // The four strokes are dropped when a recording starts, not when one stops: the stop just
    // before still reported them as kept.
    p.fire("stroke.record_strokes");
    EXPECT_TRUE(p.app.scene.recordedStrokes.empty());
}

TEST(StrokeCommands, ReplayStatuses)
{
    Patch p;
    p.fire("stroke.replay_last");
    EXPECT_EQ(p.app.status(), "No stroke has been made yet");
    p.fire("stroke.replay_all");
    EXPECT_EQ(p.app.status(), "No strokes are recorded yet");
    const size_t steps0 = p.app.scene.undoStack.size();

    // Set directly and not through the command, so no status is written and nothing is dropped.
    p.app.scene.recordStrokes = 1;
    p.draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    p.draw(vec3(-1, 1, 0), vec3(1, 1, 0));
    // Copied by value, because the test later overwrites the record that lastStroke points to. The
    // recorded strokes are held by pointer too, and strokeCopies takes copies of them for the same
    // reason.
    const StrokeRec last = *p.app.scene.lastStroke;
    const std::vector<StrokeRec> recorded = strokeCopies(p.app.scene.recordedStrokes);
    p.app.scene.recordStrokes = 0;

    const size_t steps = p.app.scene.undoStack.size();
    p.fire("stroke.replay_last");
    EXPECT_EQ(p.app.status(), "The last stroke laid again with the brush it was made with");
    EXPECT_EQ(p.app.scene.undoStack.size(), steps + 1);
    // The mesh must match three strokes laid in turn: the two drawn, then the second one again on
    // top of them.
    EXPECT_EQ(p.mesh().positions, laidOnFreshPatch({recorded[0], recorded[1], last}));
    EXPECT_EQ(p.app.scene.lastStroke->points, last.points);  // a replay is not the last stroke

    p.fire("stroke.replay_all");
    EXPECT_EQ(p.app.status(), "2 recorded stroke(s) laid again");
    // Each stroke laid is an undo step of its own: one from Replay Last and two from Replay All.
    EXPECT_EQ(p.app.scene.undoStack.size(), steps + 3);

    // A stroke that finds no surface; recorded strokes of which one does.
    StrokeRec lost = last;
    // Spoiling the first point alone is enough: the stroke cannot begin without a place on the
    // surface, so its good points are not laid either.
    lost.points[0] = vec3(kNaN, 0, 0);
    *p.app.scene.lastStroke = lost;
    // The list now holds the two drawn strokes and the lost one. The count of 2 below also shows
    // that overwriting the last stroke above did not reach its recorded twin.
    p.app.scene.recordedStrokes.push_back(std::make_shared<StrokeRec>(lost));
    const std::vector<vec3> before = p.mesh().positions;
    p.fire("stroke.replay_last");
    EXPECT_EQ(p.app.status(), "The stroke found no surface");
    EXPECT_EQ(p.mesh().positions, before);
    p.fire("stroke.replay_all");
    EXPECT_EQ(p.app.status(), "2 recorded stroke(s) laid again");  // fewer than the 3 recorded
    EXPECT_GT(p.app.scene.undoStack.size(), steps0);
}

TEST(StrokeCommands, ReplayAtCursorStartsUnderThePointer)
{
    Patch p;
    p.app.fakePointer = {400, 300};  // the middle of the view, on the patch
    // The pointer is already on the patch, so the refusal must come from the missing stroke and
    // not from the cursor.
    p.fire("stroke.replay_last_at_cursor");
    EXPECT_EQ(p.app.status(), "No stroke has been made yet");
    p.fire("stroke.replay_all_at_cursor");
    EXPECT_EQ(p.app.status(), "No strokes are recorded yet: Stroke > Inventory > Record Strokes, then draw");

    p.app.scene.recordStrokes = 1;
    // Both strokes stay to the left of the middle, so the surface under the pointer remains almost
    // flat. The second one slants, which gives the two different shapes.
    p.draw(vec3(-1.5f, 1, 0), vec3(-0.5f, 1, 0));
    p.draw(vec3(-1.5f, -1, 0), vec3(-0.5f, -1.5f, 0));
    p.app.scene.recordStrokes = 0;
    const StrokeRec last = *p.app.scene.lastStroke;
    const std::vector<StrokeRec> recorded = strokeCopies(p.app.scene.recordedStrokes);
    const std::vector<vec3> drawn = p.mesh().positions;

    // Off the model: only the status changes.
    p.app.fakePointer = {2, 2};
    // Counted after the drawing, so that a refused replay can be seen to add no step and move no
    // vertex.
    const size_t steps = p.app.scene.undoStack.size();
    p.fire("stroke.replay_last_at_cursor");
    EXPECT_EQ(p.app.status(), "Put the cursor on the model first: the stroke starts under it");
    p.fire("stroke.replay_all_at_cursor");
    EXPECT_EQ(p.app.status(), "Put the cursor on the model first: the stroke starts under it");
    EXPECT_EQ(p.app.scene.undoStack.size(), steps);
    EXPECT_EQ(p.mesh().positions, drawn);

    // On it: the copy starts exactly at the hit point and keeps its shape.
    p.app.fakePointer = {400, 300};
    Mesh& m = p.mesh();
    // Cast before the replay, because the new stroke raises the surface at this spot and a later
    // ray would hit elsewhere. The size has to match the fixture's view rectangle for the ray to
    // be the one the command uses.
    const MeshHit hit = m.raycast(p.app.camera.ray(400, 300, 800, 600));
    ASSERT_TRUE(hit.hit);
    EXPECT_LT(length(hit.point), 0.05f);
    p.fire("stroke.replay_last_at_cursor");
    EXPECT_EQ(p.app.status(), "The last stroke laid again, starting under the cursor");
    EXPECT_EQ(p.app.scene.undoStack.size(), steps + 1);
    // The last stroke starts near (-1.5, -1, 0) and the hit is near the origin, so the offset is
    // about (1.5, 1, 0) and the copy ends near (1, -0.5, 0).
    const vec3 offset = hit.point - last.points[0];
    EXPECT_EQ(p.mesh().positions,
              laidOnFreshPatch({recorded[0], recorded[1], strokeMoved(last, offset)}));
    // The moved copy does not become the last stroke, so another replay would again measure from
    // where the stroke was drawn.
    EXPECT_EQ(p.app.scene.lastStroke->points, last.points);

    // Every recorded stroke by one offset, measured from the first.
    p.app.scene.undo();
    // The undo just before removes the moved copy, which leaves the surface as it was when the hit
    // was taken; otherwise the expected offset would not fit.
    p.fire("stroke.replay_all_at_cursor");
    EXPECT_EQ(p.app.status(), "2 recorded stroke(s) laid again, starting under the cursor");
    // About (1.5, -1, 0), which puts the first stroke's start under the pointer. The second gets
    // the same shift and keeps its place relative to the first, starting near (0, -2, 0).
    const vec3 allOffset = hit.point - recorded[0].points[0];
    EXPECT_EQ(p.mesh().positions, laidOnFreshPatch({recorded[0], recorded[1], strokeMoved(recorded[0], allOffset),
                                                    strokeMoved(recorded[1], allOffset)}));
}

TEST(StrokeCommands, ReplayAllAtCursorMeasuresFromTheFirstStrokeWithPoints)
{
    Patch p;
    p.app.fakePointer = {400, 300};
    p.app.scene.recordStrokes = 1;
    p.draw(vec3(-1.5f, 1, 0), vec3(-0.5f, 1, 0));
    p.app.scene.recordStrokes = 0;
    const StrokeRec drawn = *p.app.scene.recordedStrokes[0];

    // A loaded file may begin with a stroke without points.
    StrokeRec empty;
    // Placed in front, so measuring from the first record would read points[0] of an empty list.
    // The offset has to come from the drawn stroke behind it.
    p.app.scene.recordedStrokes.insert(p.app.scene.recordedStrokes.begin(), std::make_shared<StrokeRec>(empty));
    // The surface under the pointer before the stroke raises it.
    const MeshHit hit = p.mesh().raycast(p.app.camera.ray(400, 300, 800, 600));
    ASSERT_TRUE(hit.hit);
    p.fire("stroke.replay_all_at_cursor");
    // Two strokes are in the list, but the status counts those that were laid.
    EXPECT_EQ(p.app.status(), "1 recorded stroke(s) laid again, starting under the cursor");
    EXPECT_EQ(p.mesh().positions, laidOnFreshPatch({drawn, strokeMoved(drawn, hit.point - drawn.points[0])}));

    // None has points: nothing is laid.
    p.app.scene.recordedStrokes = {std::make_shared<StrokeRec>(empty), std::make_shared<StrokeRec>(empty)};
    // The list is not empty here, yet there is no point to measure an offset from, so this case
    // has its own message and must add no undo step.
    const size_t steps = p.app.scene.undoStack.size();
    p.fire("stroke.replay_all_at_cursor");
    EXPECT_EQ(p.app.status(), "The recorded strokes have no points: there is nothing to lay");
    EXPECT_EQ(p.app.scene.undoStack.size(), steps);
}

TEST(StrokeCommands, ExportThenLoadThroughTheTypedPathPrompt)
{
    testfiles::TempDir dir;
    Patch p;
    // Nothing to export: no prompt.
    p.fire("stroke.export_last_stroke");
    EXPECT_EQ(p.app.status(), "No stroke has been made yet");
    p.fire("stroke.export_all_strokes");
    EXPECT_EQ(p.app.status(), "No strokes are recorded yet");
    // The prompt must stay closed, or the user would type a path for a file with nothing to put in
    // it.
    EXPECT_FALSE(p.app.openAsk);

    p.app.scene.recordStrokes = 1;
    p.draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    // The strokes have 8, 5 and 3 points, so a swapped or mixed-up stroke shows in the sizes after
    // loading.
    p.draw(vec3(-1, 1, 0), vec3(1, 1, 0), 5);
    p.draw(vec3(-1, -1, 0), vec3(1, -1, 0), 3);
    p.app.scene.recordStrokes = 0;
    const std::vector<StrokeRec> recorded = strokeCopies(p.app.scene.recordedStrokes);

    const std::string all = (dir.dir / "all.dskstrokes").string();
    const std::string last = (dir.dir / "last.dskstrokes").string();
    // Stands in for the user: it fires the command, then hands the path to the prompt's callback.
    // openAsk is cleared first so that an earlier prompt cannot pass for this one.
    auto answer = [&](const char* id, const std::string& path) {
        p.app.openAsk = false;
        p.fire(id);
        ASSERT_TRUE(p.app.openAsk) << id;
        EXPECT_EQ(p.app.askHint, "Full file path");
        // Checked before the call, since calling an empty std::function throws.
        ASSERT_TRUE(bool(p.app.askDone));
        p.app.askDone(path);
    };
    answer("stroke.export_all_strokes", all);
    EXPECT_EQ(p.app.askTitle, "Export All Strokes");
    EXPECT_EQ(p.app.status(), "Saved 3 stroke(s) to " + all);
    answer("stroke.export_last_stroke", last);
    EXPECT_EQ(p.app.askTitle, "Export Last Stroke");
    EXPECT_EQ(p.app.status(), "Saved 1 stroke(s) to " + last);
    EXPECT_EQ(readAll(all), strokesToText(recorded));

    // The switch is turned on to show that loading leaves it alone, and the list is emptied so
    // that whatever appears in it came from the file.
    p.app.scene.recordStrokes = 1;
    p.app.scene.recordedStrokes.clear();
    answer("stroke.load_strokes", all);
    EXPECT_EQ(p.app.askTitle, "Load Strokes");
    EXPECT_EQ(p.app.status(), "Loaded 3 stroke(s): Replay All lays them down");
    // The file keeps six digits: the strokes come back as the text says.
    std::vector<StrokeRec> fromText;
    std::string message;
    ASSERT_TRUE(strokesFromText(strokesToText(recorded), fromText, message)) << message;
    ASSERT_EQ(p.app.scene.recordedStrokes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p.app.scene.recordedStrokes[i]->points, fromText[i].points) << i;
        // Rounding the digits changes positions but not how many points there are, so the count
        // can be held against the original strokes.
        EXPECT_EQ(p.app.scene.recordedStrokes[i]->points.size(), recorded[i].points.size()) << i;
    }
    EXPECT_EQ(p.app.scene.recordStrokes, 1);  // the switch is not touched
    // Loading replaces the list and does not add to it: three strokes become one. That one is the
    // third drawn, the last stroke at the time of the export.
    answer("stroke.load_strokes", last);
    ASSERT_EQ(p.app.scene.recordedStrokes.size(), 1u);
    EXPECT_EQ(p.app.scene.recordedStrokes[0]->points, fromText[2].points);
}

TEST(StrokeCommands, FileFailuresKeepTheRecordedStrokesAndTheOldFile)
{
    testfiles::TempDir dir;
    Patch p;
    p.app.scene.recordStrokes = 1;
    p.draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    p.draw(vec3(-1, 1, 0), vec3(1, 1, 0));
    p.app.scene.recordStrokes = 0;

    auto answer = [&](const char* id, const std::string& path) {
        p.fire(id);
        ASSERT_TRUE(bool(p.app.askDone));
        p.app.askDone(path);
    };
    // Files that do not load leave the recorded strokes as they were.
    const std::filesystem::path bad = dir.dir / "bad.dskstrokes";
    // The unnamed stream closes at the end of the statement, so the text is on disk before it is
    // loaded. This file has a proper first line and a broken stroke line, while the next one fails
    // from its first line.
    std::ofstream(bad) << "daskolin strokes 1\nstroke 1 2 3\n";
    const std::filesystem::path other = dir.dir / "other.txt";
    std::ofstream(other) << "not a stroke file\n";
    const std::string missing = (dir.dir / "missing.dskstrokes").string();
    std::string message;
    std::vector<StrokeRec> scratch;
    for (const std::filesystem::path& f : {bad, other}) {
        answer("stroke.load_strokes", f.string());
        // The expected text is taken from the parser itself, so the status has to pass on its
        // message unchanged.
        EXPECT_FALSE(strokesFromText(readAll(f), scratch, message));
        EXPECT_EQ(p.app.status(), message) << f;
        EXPECT_EQ(p.app.scene.recordedStrokes.size(), 2u);
    }
    answer("stroke.load_strokes", missing);
    EXPECT_EQ(p.app.status(), "Could not read " + missing);
    answer("stroke.load_strokes", dir.dir.string());  // a folder
    EXPECT_EQ(p.app.status(), "Could not read " + dir.dir.string());
    EXPECT_EQ(p.app.scene.recordedStrokes.size(), 2u);

    // A write that fails keeps the file that was there, and leaves no
    // temporary beside it.
    const std::filesystem::path kept = dir.dir / "kept.dskstrokes";
    std::ofstream(kept) << "old";
    {
        // The limit makes the write fail partway, not at opening, which is when a half-written
        // file could take the old one's place. The inner block lifts the limit before the later
        // writes.
        testfiles::FileSizeLimit limit(64);  // the text of two strokes is longer
        answer("stroke.export_all_strokes", kept.string());
    }
    EXPECT_EQ(p.app.status(), "Could not write " + kept.string());
    EXPECT_EQ(readAll(kept), "old");
    const std::string noFolder = (dir.dir / "no" / "such.dskstrokes").string();
    answer("stroke.export_last_stroke", noFolder);
    EXPECT_EQ(p.app.status(), "Could not write " + noFolder);
    // A folder in the file's place (named with the extension, which the
    // prompt would otherwise add).
    const std::filesystem::path folder = dir.dir / "taken.dskstrokes";
    std::filesystem::create_directory(folder);
    answer("stroke.export_last_stroke", folder.string());
    EXPECT_EQ(p.app.status(), "Could not write " + folder.string());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // A temporary left behind would make five, and so would creating the missing folder "no" for
    // the failed export.
    EXPECT_EQ(dir.entries(), 4u);  // bad, other, kept and the folder
}
