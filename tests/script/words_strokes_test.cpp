// The kept-stroke words: replay, strokes, stroke_move, stroke_scale and
// stroke_turn, their checks in order, and the last stroke taken up only
// while its step is the newest one.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "script/script.h"
#include "sculpt/stroke.h"
#include "sculpt/stroke_file.h"
#include "sculpt/stroke_replay.h"
#include "tests/script/line_reply.h"
#include "tests/sculpt/stroke_fixtures.h"
#include "tests/test_files.h"

namespace
{
// Draws real strokes on a flat grid, runs a replay, strokes or stroke_ line, and checks the mesh
// against laidOnFreshPatch, which lays the expected records on a new grid. draw() fills
// scene.lastStroke and, while recording is on, scene.recordedStrokes; the lines under test read
// these two. look() and expectSame() show that a refused line left the scene as it was. Positions
// are compared exactly, so a replay has to repeat a stroke to the last bit, and both grids must be
// built alike.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct KeptStrokeWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        // Must match the grid in laidOnFreshPatch, or no comparison of positions can hold.
        scene.reset(strokefix::flatGrid(40, 2));
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Subtool 0 by index, so it still works in the test that sets scene.active past the end.
    Mesh& mesh() { return scene.tools[0]->mesh(); }
    // A stroke as the viewport or the stroke word lays one: the last stroke,
    // recorded while recording is on.
    void draw(vec3 from, vec3 to, int points = 8)
    {
        Stroke s;
        // A failed ASSERT in a helper leaves the helper alone; the calling test goes on and
        // reports its own failures after it.
        ASSERT_TRUE(s.beginAt(scene, strokefix::brushOf(kBrushStandard, 0.4f, 0.5f), from, 1));
        // Divides the way into points - 1 equal steps, with beginAt supplying the first point: 5
        // points give fractions 1/4, 2/4, 3/4 and 1, so the last lands on to.
        for (int i = 1; i < points; ++i) s.moveTo(from + (to - from) * (float(i) / float(points - 1)), 1);
        s.end();
    }
    // What the scene looks like, to show a failing line changed nothing.
    struct Look
    {
        std::vector<vec3> positions;
        size_t steps, recorded;
        uint8_t recording;
        // The points of the last stroke, or an empty list when there is none.
        std::vector<vec3> last;
    };
    Look look()
    {
        // Copies the positions and points, so the result is not affected by what a later line does
        // to the scene.
        return {mesh().positions, scene.undoStack.size(), scene.recordedStrokes.size(), scene.recordStrokes,
                scene.lastStroke ? scene.lastStroke->points : std::vector<vec3>()};
    }
    // Looks again and compares field by field. EXPECT is used so that one bad line reports each
    // field that differs.
    void expectSame(const Look& a, const std::string& why)
    {
        const Look b = look();
        EXPECT_EQ(a.positions, b.positions) << why;
        EXPECT_EQ(a.steps, b.steps) << why;
        EXPECT_EQ(a.recorded, b.recorded) << why;
        EXPECT_EQ(a.recording, b.recording) << why;
        EXPECT_EQ(a.last, b.last) << why;
    }
};

// The patch after laying the records in turn.
std::vector<vec3> laidOnFreshPatch(const std::vector<StrokeRec>& recs)
{
    strokefix::Grid g(40, 2);
    // A record that finds no surface is reported here, before the wrong positions show up in the
    // caller.
    for (const StrokeRec& r : recs) EXPECT_TRUE(g.scene.replay(r));
    return g.mesh().positions;
}

struct Refusal
{
    const char* line;
    const char* reply;
};
}  // namespace

TEST_F(KeptStrokeWords, ChecksInOrderChangeNothing)
{
    // Before any stroke, and with nothing recorded.
    const Refusal before[] = {
        {"replay", "FAIL: usage: replay last|all [x y z]"},
        {"replay last 1 2 3 4", "FAIL: usage: replay last|all [x y z]"},
        {"replay first", "FAIL: expected last or all"},
        {"replay first 1 2", "FAIL: expected last or all"},
        {"replay last 1 2", "FAIL: give all three numbers of the place to start at, or none"},
        {"replay last", "FAIL: no stroke has been made yet"},
        {"replay last 1 2 3", "FAIL: no stroke has been made yet"},
        {"replay all", "FAIL: no strokes are recorded: strokes record, then stroke"},
        {"strokes", "FAIL: usage: strokes record|add|stop|clear|count | export \"file\" [last] | load \"file\""},
        {"strokes start", "FAIL: expected record, add, stop, clear, count, export or load"},
        {"strokes export", "FAIL: strokes export needs a file name"},
        {"strokes export f.dskstrokes first", "FAIL: expected last after the file name, or nothing"},
        {"strokes export f.dskstrokes last", "FAIL: no stroke has been made yet"},
        {"strokes export f.dskstrokes", "FAIL: no strokes are recorded"},
        {"strokes load", "FAIL: strokes load needs a file name"},
        {"strokes load a b", "FAIL: strokes load needs a file name"},
        {"stroke_move 1 0 0", "FAIL: no stroke has been made yet"},
        {"stroke_move", "FAIL: no stroke has been made yet"},  // the stroke is looked for first
        {"stroke_scale 200", "FAIL: no stroke has been made yet"},
        {"stroke_turn 90", "FAIL: no stroke has been made yet"},
    };
    // The look is taken just before its own line, so a change is blamed on the line that made it.
    for (const Refusal& r : before) {
        const Look was = look();
        EXPECT_EQ(line(r.line), r.reply) << r.line;
        expectSame(was, r.line);
    }

    // Recording is off, so this fills the last stroke and leaves the recorded list empty. That is
    // why replay all is still refused in the next table.
    draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    // With a last stroke present the checks on arguments are reached. 4 and 2001 lie just outside
    // the range for percent, and the word nan is refused even though a number parser may accept
    // it.
    const Refusal after[] = {
        {"replay last 1 x 3", "FAIL: 'x' is not a number"},
        {"replay all", "FAIL: no strokes are recorded: strokes record, then stroke"},
        {"stroke_move 1 0", "FAIL: usage: stroke_move dx dy dz"},
        {"stroke_move 1 0 nan", "FAIL: 'nan' is not a number"},
        {"stroke_scale", "FAIL: usage: stroke_scale percent"},
        {"stroke_scale 4", "FAIL: percent must be 5 to 2000"},
        {"stroke_scale 2001", "FAIL: percent must be 5 to 2000"},
        {"stroke_scale 100 1", "FAIL: usage: stroke_scale percent"},
        {"stroke_turn", "FAIL: usage: stroke_turn degrees"},
        {"stroke_turn east", "FAIL: 'east' is not a number"},
    };
    for (const Refusal& r : after) {
        const Look was = look();
        EXPECT_EQ(line(r.line), r.reply) << r.line;
        expectSame(was, r.line);
    }

    // Without an active subtool: after the word checks, before the rest.
    scene.active = 5;
    // replay checks its first word, then the subtool, then how many numbers follow. stroke_scale
    // asks for the subtool before it looks at the percentage, so 4 is not what gets refused here.
    const Refusal noTool[] = {
        {"replay first", "FAIL: expected last or all"},
        {"replay last 1 2", "FAIL: there is no active subtool"},
        {"replay last", "FAIL: there is no active subtool"},
        {"stroke_move 1 0 0", "FAIL: there is no active subtool"},
        {"stroke_scale 4", "FAIL: there is no active subtool"},
    };
    for (const Refusal& r : noTool) EXPECT_EQ(line(r.line), r.reply) << r.line;
    // The recording needs no subtool.
    EXPECT_EQ(line("strokes count"), "0 stroke(s) recorded");
}

TEST_F(KeptStrokeWords, ReplayLastAndAllInPlaceAndAtAPlace)
{
    EXPECT_EQ(line("strokes record"), "recording strokes (earlier ones dropped)");
    draw(vec3(-1.5f, 1, 0), vec3(-0.5f, 1, 0));
    // Five points where the first stroke has eight, so the reply shows which of the two was taken.
    draw(vec3(-1.5f, -1, 0), vec3(-0.5f, -1.5f, 0), 5);
    EXPECT_EQ(line("strokes stop"), "recording stopped: 2 stroke(s) kept");
    // Copies by value: the expected results must not follow changes made later to the scene's own
    // records.
    const std::vector<StrokeRec> rec = strokeCopies(scene.recordedStrokes);
    // Also a copy, because the end of this test overwrites a point of scene.lastStroke.
    const StrokeRec last = *scene.lastStroke;
    const size_t steps = scene.undoStack.size();

    EXPECT_EQ(line("replay last"), "the last stroke (Standard, 5 points) laid again");
    EXPECT_EQ(scene.undoStack.size(), steps + 1);
    // The second stroke appears twice: a replay adds to the surface and does not replace what was
    // there.
    EXPECT_EQ(mesh().positions, laidOnFreshPatch({rec[0], rec[1], last}));
    // Back to the two drawn strokes, so the next comparison starts from the same surface.
    ASSERT_TRUE(scene.undo());

    EXPECT_EQ(line("replay last 1 0.5 0"), "the last stroke (Standard, 5 points) laid again at the new place");
    // The shift is the place minus the first point. For a stroke started at (-1.5, -1, 0) and the
    // place (1, 0.5, 0) it is (2.5, 1.5, 0).
    const StrokeRec moved = strokeMoved(last, vec3(1, 0.5f, 0) - last.points[0]);
    EXPECT_EQ(moved.points[0], vec3(1, 0.5f, 0));
    EXPECT_EQ(mesh().positions, laidOnFreshPatch({rec[0], rec[1], moved}));
    EXPECT_EQ(scene.lastStroke->points, last.points);  // a replay leaves the last stroke
    ASSERT_TRUE(scene.undo());

    EXPECT_EQ(line("replay all"), "2 recorded stroke(s) laid again");
    // Each recorded stroke is its own undo step, hence the two undos that follow.
    EXPECT_EQ(scene.undoStack.size(), steps + 2);
    scene.undo();
    scene.undo();

    // At a place: every stroke moved by the place minus the first's start.
    EXPECT_EQ(line("replay all 0.5 0.5 0"), "2 recorded stroke(s) laid again at the new place");
    // One shift serves both strokes, so they keep their distance from each other. From a first
    // start of (-1.5, 1, 0) it is (2, -0.5, 0), and the second stroke then starts at (0.5, -1.5,
    // 0).
    const vec3 offset = vec3(0.5f, 0.5f, 0) - rec[0].points[0];
    EXPECT_EQ(mesh().positions,
              laidOnFreshPatch({rec[0], rec[1], strokeMoved(rec[0], offset), strokeMoved(rec[1], offset)}));

    // A stroke that finds no surface.
    scene.lastStroke->points[0] = vec3(kNaN, 0, 0);
    // The first point now holds a NaN. The replay must fail without moving a point or leaving an
    // empty undo step.
    const std::vector<vec3> was = mesh().positions;
    const size_t wasSteps = scene.undoStack.size();
    EXPECT_EQ(line("replay last"), "FAIL: the stroke found no surface");
    EXPECT_EQ(mesh().positions, was);
    EXPECT_EQ(scene.undoStack.size(), wasSteps);
}

TEST_F(KeptStrokeWords, ReplayAllAtAPlaceMeasuresFromTheFirstStrokeWithPoints)
{
    EXPECT_EQ(line("strokes record"), "recording strokes (earlier ones dropped)");
    draw(vec3(-1.5f, 1, 0), vec3(-0.5f, 1, 0));
    // Copied before the list is changed, to build the expected surface from.
    const StrokeRec drawn = *scene.recordedStrokes[0];
    // An empty record in front: it has no first point, so the shift has to be measured from the
    // next one.
    scene.recordedStrokes.insert(scene.recordedStrokes.begin(), std::make_shared<StrokeRec>());
    // The reply counts strokes that were laid, so the empty record is not among them.
    EXPECT_EQ(line("replay all 0 0 0"), "1 recorded stroke(s) laid again at the new place");
    EXPECT_EQ(mesh().positions, laidOnFreshPatch({drawn, strokeMoved(drawn, vec3(0, 0, 0) - drawn.points[0])}));

    // With nothing but empty records there is no point to measure a shift from.
    scene.recordedStrokes = {std::make_shared<StrokeRec>(), std::make_shared<StrokeRec>()};
    const Look was = look();
    EXPECT_EQ(line("replay all 0 0 0"), "FAIL: the recorded strokes have no points: there is nothing to lay");
    expectSame(was, "no points");
    // In place no shift is needed, so the same list is not a failure: the reply reports zero
    // strokes and the scene stays as it was.
    EXPECT_EQ(line("replay all"), "0 recorded stroke(s) laid again");
    expectSame(was, "no points, in place");
}

TEST_F(KeptStrokeWords, RecordingSwitchAndCount)
{
    // Drawn before recording starts, so it is the last stroke but not a recorded one.
    draw(vec3(-1, 1, 0), vec3(1, 1, 0));
    EXPECT_EQ(line("strokes count"), "0 stroke(s) recorded");
    EXPECT_EQ(line("Strokes RECORD"), "recording strokes (earlier ones dropped)");
    draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    draw(vec3(-1, -1, 0), vec3(1, -1, 0));
    EXPECT_EQ(line("strokes count"), "2 stroke(s) recorded");
    EXPECT_EQ(line("strokes stop"), "recording stopped: 2 stroke(s) kept");
    // Drawn while recording is stopped; the count stays at 2.
    draw(vec3(-1, 0.5f, 0), vec3(1, 0.5f, 0));
    EXPECT_EQ(line("strokes count"), "2 stroke(s) recorded");
    // add goes on behind the kept strokes, where record would start from an empty list.
    EXPECT_EQ(line("strokes add"), "recording strokes, after the 2 already kept");
    draw(vec3(-1, -0.5f, 0), vec3(1, -0.5f, 0));
    EXPECT_EQ(line("strokes count"), "3 stroke(s) recorded");
    EXPECT_EQ(line("strokes clear"), "recorded strokes dropped");
    EXPECT_EQ(scene.recordStrokes, 1);  // still recording
    // Only this stroke is counted: clear emptied the list but left the switch on.
    draw(vec3(-1, -1.5f, 0), vec3(1, -1.5f, 0));
    EXPECT_EQ(line("strokes count"), "1 stroke(s) recorded");
    // Starting again while recording is already on empties the list as well.
    EXPECT_EQ(line("strokes record"), "recording strokes (earlier ones dropped)");
    EXPECT_EQ(line("strokes count"), "0 stroke(s) recorded");
}

TEST_F(KeptStrokeWords, ExportAndLoadFiles)
{
    testfiles::TempDir dir;
    // File names in the lines are taken relative to this folder, so the test writes nowhere else.
    env.baseDir = dir.dir.string();
    line("strokes record");
    draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    // The strokes have 8, 4 and 3 points, so a file with one stroke tells by its point count which
    // one was saved.
    draw(vec3(-1, 1, 0), vec3(1, 1, 0), 4);
    draw(vec3(-1, -1, 0), vec3(1, -1, 0), 3);
    line("strokes stop");
    // Kept apart because the recording is emptied before the load below.
    const std::vector<StrokeRec> rec = strokeCopies(scene.recordedStrokes);
    const std::string all = dir / "all.dskstrokes", last = dir / "last.dskstrokes";

    EXPECT_EQ(line("strokes export all.dskstrokes"), "3 stroke(s) saved to " + all);
    // A quoted full path is accepted as well as a bare name, and last is read without regard to
    // case.
    EXPECT_EQ(line("strokes export \"" + last + "\" LAST"), "1 stroke(s) saved to " + last);
    std::vector<StrokeRec> back;
    std::string message;
    {
        // Opened in a block of its own, so the file is closed again before the lines that follow.
        std::ifstream in(last, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        ASSERT_TRUE(strokesFromText(text, back, message)) << message;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].points.size(), 3u);  // the last stroke, though three are recorded
    }

    // Empties the list and turns recording on, so the strokes found afterwards must come from the
    // file, and the switch can be seen to stay on.
    EXPECT_EQ(line("strokes record"), "recording strokes (earlier ones dropped)");
    EXPECT_EQ(line("strokes load all.dskstrokes"), "3 stroke(s) loaded as the recorded strokes");
    EXPECT_EQ(scene.recordStrokes, 1);  // not touched
    // The expected records go through the same text form as the file, so a coordinate rounded in
    // writing is rounded on both sides.
    ASSERT_TRUE(strokesFromText(strokesToText(rec), back, message));
    // Stops the test here if the count is wrong, since the loop reads three entries.
    ASSERT_EQ(scene.recordedStrokes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(scene.recordedStrokes[i]->points, back[i].points) << i;

    // Files that do not load keep the recorded strokes.
    std::ofstream(dir / "bad.dskstrokes") << "daskolin strokes 1\nstroke 1 2 3\n";
    // The stream is a temporary, so the file is written and closed at the end of the statement,
    // before it is read.
    std::ofstream(dir / "other.txt") << "not strokes\n";
    for (const char* f : {"bad.dskstrokes", "other.txt"}) {
        std::ifstream in(dir / f, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::vector<StrokeRec> scratch;
        // Fills message with the reader's own words; the script line is expected to pass them on
        // after FAIL.
        ASSERT_FALSE(strokesFromText(text, scratch, message));
        const Look was = look();
        EXPECT_EQ(line(std::string("strokes load ") + f), "FAIL: " + message) << f;
        expectSame(was, f);
    }
    EXPECT_EQ(line("strokes load missing.dskstrokes"), "FAIL: could not read " + (dir / "missing.dskstrokes"));
    // A folder can be found but not read as a file, and gets the same reply as a name that does
    // not exist.
    EXPECT_EQ(line("strokes load ."), "FAIL: could not read " + resolvePath(env, "."));
    EXPECT_EQ(scene.recordedStrokes.size(), 3u);

    // Writes that fail: a missing folder, a folder in the file's place; an
    // existing file stays as it was.
    EXPECT_EQ(line("strokes export no/such.dskstrokes"), "FAIL: could not write " + (dir / "no/such.dskstrokes"));
    // A folder of that name stands where the file should go.
    std::filesystem::create_directory(dir / "taken");
    EXPECT_EQ(line("strokes export taken"), "FAIL: could not write " + (dir / "taken"));
    std::ofstream(dir / "kept.dskstrokes") << "old";
    {
        // The limit lasts for this block, so it is gone before the file is read back.
        testfiles::FileSizeLimit limit(64);
        EXPECT_EQ(line("strokes export kept.dskstrokes"), "FAIL: could not write " + (dir / "kept.dskstrokes"));
    }
    // The old content is whole, so a failed export must not have opened the target and cut it
    // short.
    EXPECT_EQ(testfiles::readBytes(dir / "kept.dskstrokes"), "old");
    // No temporary left: the two written, the two that do not load, the
    // folder and the kept file.
    EXPECT_EQ(dir.entries(), 6u);
}

TEST_F(KeptStrokeWords, TransformsReplaceTheLastStrokeOnlyWhileItIsTheNewestStep)
{
    draw(vec3(-1, 0, 0), vec3(0.5f, 0.5f, 0));
    // A copy, as the lines below replace scene.lastStroke.
    const StrokeRec first = *scene.lastStroke;
    const size_t steps = scene.undoStack.size();

    // Right after the stroke: taken up and laid again.
    EXPECT_EQ(line("stroke_move 0.2 -0.4 0"), "the last stroke was taken up and laid again moved");
    // The shift is added to each point: a start at (-1, 0, 0) moves to (-0.8, -0.4, 0).
    const StrokeRec moved = strokeMoved(first, vec3(0.2f, -0.4f, 0));
    // Same count as before: the old step was taken off and the new one put in its place.
    EXPECT_EQ(scene.undoStack.size(), steps);
    EXPECT_EQ(scene.lastStroke->points, moved.points);
    // The surface matches the moved stroke alone, so nothing of the first one remains.
    EXPECT_EQ(mesh().positions, laidOnFreshPatch({moved}));

    EXPECT_EQ(line("stroke_scale 200"), "the last stroke was taken up and laid again at its new size");
    // 200 percent is a factor of 2. The first point stays fixed and the others move away from it.
    const StrokeRec scaled = strokeScaled(moved, 2);
    EXPECT_EQ(scene.lastStroke->points, scaled.points);
    EXPECT_EQ(scene.lastStroke->points[0], moved.points[0]);
    EXPECT_NEAR(length(scaled.points.back() - scaled.points[0]), 2 * length(moved.points.back() - moved.points[0]),
                1e-5f);
    // The radius grows with the path; moving the stroke before had left it unchanged.
    EXPECT_FLOAT_EQ(scene.lastStroke->settings.radius, 2 * first.settings.radius);
    EXPECT_EQ(mesh().positions, laidOnFreshPatch({scaled}));

    // Turned about the normal of the surface nearest to the first point, as
    // it is before the stroke is taken up.
    vec3 normal;
    // Has to run before the turn, which changes the mesh and so the normal to be found here.
    mesh().closestPoint(scaled.points[0], &normal);
    EXPECT_EQ(line("stroke_turn 90"), "the last stroke was taken up and laid again turned");
    // Degrees become radians: 90 * 3.1415927 / 180 is about 1.5708.
    const StrokeRec turnedBy = strokeTurned(scaled, normal, 90 * 3.1415927f / 180);
    EXPECT_EQ(scene.lastStroke->points, turnedBy.points);
    const vec3 d0 = scaled.points.back() - scaled.points[0];
    const vec3 d1 = turnedBy.points.back() - turnedBy.points[0];
    // Turning about the normal keeps the part of the direction along it and swings the rest. After
    // 90 degrees the two remaining parts are at right angles and add nothing, so the dot product
    // is just that of the parts along the normal.
    EXPECT_NEAR(dot(d0, d1), dot(d0, normal) * dot(d1, normal), 1e-4f);  // a quarter turn
    EXPECT_EQ(scene.undoStack.size(), steps);

    // After another edit: laid a second time, the one before stays.
    scene.snapshotTool("Other");
    const StrokeRec turned = *scene.lastStroke;
    EXPECT_EQ(line("stroke_move 0 0.5 0"), "the last stroke was laid again moved");
    // Two more than before: the Other step and the second stroke.
    EXPECT_EQ(scene.undoStack.size(), steps + 2);
    // Index steps is the place right after the first stroke, so Other was neither removed nor
    // covered over.
    EXPECT_EQ(scene.undoStack[steps]->label, "Other");
    EXPECT_EQ(mesh().positions, laidOnFreshPatch({turned, strokeMoved(turned, vec3(0, 0.5f, 0))}));
    // ... and the new one is on top again.
    EXPECT_EQ(line("stroke_move 0 -0.5 0"), "the last stroke was taken up and laid again moved");
    // The stroke laid a moment ago is now the newest step, so it is replaced and the count stays.
    EXPECT_EQ(scene.undoStack.size(), steps + 2);
}

TEST_F(KeptStrokeWords, AnUndoThenAnotherEditIsNotTakenUp)
{
    // As many steps as right after the stroke, but the newest is another edit.
    scene.snapshotTool("Before");
    draw(vec3(-1, 0, 0), vec3(1, 0, 0));
    // Kept for the second half, which lays the same stroke in another scene.
    const StrokeRec last = *scene.lastStroke;
    ASSERT_TRUE(scene.undo());
    scene.snapshotTool("Other");
    // The undo took one step off and Other put one on, so the count equals that right after the
    // stroke. A check by count would take Other for the stroke and remove it.
    const size_t steps = scene.undoStack.size();
    const std::vector<vec3> before = mesh().positions;
    EXPECT_EQ(line("stroke_move 0 0.5 0"), "the last stroke was laid again moved");
    EXPECT_EQ(scene.undoStack.size(), steps + 1);
    // Other is still there, directly below the new stroke.
    EXPECT_EQ(scene.undoStack[steps - 1]->label, "Other");
    EXPECT_NE(mesh().positions, before);

    // At the undo cap the newest stroke is still taken up.
    strokefix::Grid g(40, 2);
    // With the stack full, a new step pushes out the oldest, so the count does not grow when the
    // stroke is laid.
    strokefix::fillToCap(g.scene);
    // The lines now act on the second scene; g must stay alive while env points to it.
    env.scene = &g.scene;
    Stroke s;
    // Laid through Stroke and not by a replay, because a replay does not change the scene's last
    // stroke.
    ASSERT_TRUE(s.beginAt(g.scene, last.settings, last.points[0], 1));
    for (size_t i = 1; i < last.points.size(); ++i) s.moveTo(last.points[i], 1);
    s.end();
    const size_t cap = g.scene.undoStack.size();
    EXPECT_EQ(line("stroke_move 0 0.5 0"), "the last stroke was taken up and laid again moved");
    EXPECT_EQ(g.scene.undoStack.size(), cap);
    // One step is the stroke and the others are still Other. Had the move been laid as an extra
    // step, one more of them would have been pushed out, leaving cap - 2.
    EXPECT_EQ(g.labelled("Other"), cap - 1);
}
