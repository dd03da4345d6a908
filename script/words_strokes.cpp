// Script words of the kept strokes: replay, strokes, and the moved, scaled
// and turned last stroke.
#include <string>
#include <vector>

#include "sculpt/brush.h"
#include "sculpt/stroke_file.h"
#include "sculpt/stroke_replay.h"
#include "script/words.h"

namespace {

// Works on two stores in the scene: the last stroke, and the list of recorded strokes that record,
// add and load fill or prepare. Replaying moves copies of the strokes by an offset and has the
// scene lay them; the transform words build a changed copy of the last stroke and pass it to
// transformLast. Strokes go to and from files as plain values, while the scene keeps its list as
// pointers, so export and load convert between the two.
const char* const kNoStroke = "no stroke has been made yet";

// The last stroke; fails when it has no points.
const StrokeRec& lastStroke(const Scene& scene)
{
    // Covers both a missing stroke and an empty one, so callers may use points[0] without a test
    // of their own. The reference returned points into the scene.
    if (!scene.lastStroke || scene.lastStroke->points.empty())
        throw Fail(kNoStroke);
    return *scene.lastStroke;
}

std::string exportStrokes(ScriptEnv& env, const Args& a)
{
    Scene& scene = *env.scene;
    if (a.size() < 3)
        throw Fail("strokes export needs a file name");
    // The list is filled before the path is resolved, so having nothing to save is reported
    // without a file being touched.
    std::vector<StrokeRec> list;
    if (a.size() == 4) {
        if (lower(a.words[3]) != "last")
            throw Fail("expected last after the file name, or nothing");
        list.push_back(lastStroke(scene));
    } else {
        if (scene.recordedStrokes.empty())
            throw Fail("no strokes are recorded");
        // The recorded list holds pointers; the file writer takes whole strokes.
        list = strokeCopies(scene.recordedStrokes);
    }
    const std::string path = resolvePath(env, a.words[2]);
    if (!writeStrokeFile(path, list))
        throw Fail("could not write " + path);
    return fmt("%zu stroke(s) saved to %s", list.size(), path.c_str());
}

std::string loadStrokes(ScriptEnv& env, const Args& a)
{
    if (a.size() != 3)
        throw Fail("strokes load needs a file name");
    const std::string path = resolvePath(env, a.words[2]);
    // Read into a local list, so a file that is unreadable or bad leaves the recorded strokes as
    // they were.
    std::vector<StrokeRec> list;
    std::string message;
    switch (readStrokeFile(path, list, message)) {
    case StrokeRead::unreadable:
        throw Fail("could not read " + path);
    case StrokeRead::bad:
        throw Fail(message);
    case StrokeRead::ok:
        break;
    }
    // Counted before the list is moved from on the next line.
    const size_t n = list.size();
    // The loaded strokes replace the recorded ones; they are not added to them.
    env.scene->recordedStrokes = strokeList(std::move(list));
    return fmt("%zu stroke(s) loaded as the recorded strokes", n);
}

}  // namespace

std::string wordReplay(ScriptEnv& env, const Args& a)
{
    a.need(1, 4, "replay last|all [x y z]");
    const std::string which = lower(a.words[1]);
    if (which != "last" && which != "all")
        throw Fail("expected last or all");
    tool(env);
    // The count check above lets 1 to 4 through, but one or two coordinates do not make a place.
    if (a.count() != 1 && a.count() != 4)
        throw Fail("give all three numbers of the place to start at, or none");
    Scene& scene = *env.scene;
    const bool placed = a.count() == 4;
    const char* suffix = placed ? " at the new place" : "";

    if (which == "last") {
        const StrokeRec& last = lastStroke(scene);
        // The move is the distance from the stroke's first point to the place: from (1,0,0) to
        // (4,0,2) it is (3,0,2). A separate copy is replayed, so the reply does not read through a
        // reference into the scene.
        const StrokeRec copy = placed ? strokeMoved(last, a.v3(2) - last.points[0]) : last;
        if (!scene.replay(copy))
            throw Fail("the stroke found no surface");
        return fmt("the last stroke (%s, %zu points) laid again%s", brushName(copy.settings.kind), copy.points.size(),
                   suffix);
    }

    if (scene.recordedStrokes.empty())
        throw Fail("no strokes are recorded: strokes record, then stroke");
    // A zero offset lays the strokes where they were made.
    vec3 offset(0, 0, 0);
    if (placed) {
        const vec3 place = a.v3(2);
        // A loaded file may hold strokes without points: the place is
        // measured from the first recorded stroke that has some.
        const StrokeRec* first = nullptr;
        // Null entries are skipped along with strokes that have no points.
        for (const auto& r : scene.recordedStrokes)
            if (r && !r->points.empty()) {
                first = r.get();
                break;
            }
        if (!first)
            throw Fail("the recorded strokes have no points: there is nothing to lay");
        // One offset serves the whole list, so the strokes keep their places relative to each
        // other.
        offset = place - first->points[0];
    }
    const int laid = scene.replayAll(offset);
    return fmt("%d recorded stroke(s) laid again%s", laid, suffix);
}

std::string wordStrokes(ScriptEnv& env, const Args& a)
{
    a.need(1, 3, "strokes record|add|stop|clear|count | export \"file\" [last] | load \"file\"");
    Scene& scene = *env.scene;
    const std::string what = lower(a.words[1]);
    if (what == "record") {
        // This clearing is the difference from "add", which switches recording on and keeps the
        // list.
        scene.recordedStrokes.clear();
        scene.recordStrokes = 1;
        return "recording strokes (earlier ones dropped)";
    }
    if (what == "add") {
        scene.recordStrokes = 1;
        return fmt("recording strokes, after the %zu already kept", scene.recordedStrokes.size());
    }
    if (what == "stop") {
        scene.recordStrokes = 0;
        return fmt("recording stopped: %zu stroke(s) kept", scene.recordedStrokes.size());
    }
    // Leaves the recording switch alone: if recording was on, it goes on with an empty list.
    if (what == "clear") {
        scene.recordedStrokes.clear();
        return "recorded strokes dropped";
    }
    if (what == "count")
        return fmt("%zu stroke(s) recorded", scene.recordedStrokes.size());
    if (what == "export")
        return exportStrokes(env, a);
    if (what == "load")
        return loadStrokes(env, a);
    throw Fail("expected record, add, stop, clear, count, export or load");
}

// Serves three words, told apart by words[0]; anything that is neither a move nor a scale is taken
// as a turn. Each branch checks its own arguments, and all three end in transformLast.
std::string wordStrokeTransform(ScriptEnv& env, const Args& a)
{
    SubTool& t = tool(env);
    Scene& scene = *env.scene;
    const StrokeRec& last = lastStroke(scene);
    const std::string word = squash(a.words[0]);
    StrokeRec changed;
    const char* how = "";
    if (word == "strokemove") {
        a.need(3, 3, "stroke_move dx dy dz");
        changed = strokeMoved(last, a.v3(1));
        how = "moved";
    } else if (word == "strokescale") {
        a.need(1, 1, "stroke_scale percent");
        const float percent = a.num(1);
        // Stated as what is allowed and then negated, so that a NaN is refused as well. A percent
        // of 150 is passed on as the factor 1.5.
        if (!(percent >= 5 && percent <= 2000))
            throw Fail("percent must be 5 to 2000");
        changed = strokeScaled(last, percent / 100);
        how = "at its new size";
    } else {
        a.need(1, 1, "stroke_turn degrees");
        const float degrees = a.num(1);
        Mesh& m = t.mesh();
        // The search structure is built when it is absent, ahead of the closestPoint query below.
        if (!m.hasBVH())
            m.buildBVH();
        vec3 axis(0, 0, 0);
        // The turning axis is what closestPoint writes out for the stroke's first point, so it
        // depends on the mesh as it is now.
        m.closestPoint(last.points[0], &axis);
        // Typed in degrees, passed in radians: 90 becomes about 1.5708.
        changed = strokeTurned(last, axis, degrees * 3.1415927f / 180);
        how = "turned";
    }
    // Still on top: its undo step is the newest one, by serial (sizes agree
    // after an undo and another edit, and at the step cap).
    const bool onTop = scene.lastStrokeUndo != 0 && scene.topSerial() == scene.lastStrokeUndo;
    // onTop is worked out before this call because laying the stroke can change the newest serial;
    // it serves just to word the reply.
    if (!scene.transformLast(changed))
        throw Fail("the changed stroke found no surface");
    return std::string(onTop ? "the last stroke was taken up and laid again " : "the last stroke was laid again ") +
           how;
}
