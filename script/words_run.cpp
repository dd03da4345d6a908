// Script words that do not shape the model: undo and redo, the expect
// checks, the stopwatch, echo, help and quit.
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "ops/volume.h"
#include "script/words.h"

namespace {

// Each word here takes the parsed words, returns its reply as text and reports failure by throwing
// Fail. The checks run in one direction: wordExpect picks a form from the word count and the
// second word, the value is read from the scene or asked of the interface, and the outcome becomes
// either a reply or a Fail carrying the value found. Numeric checks share compareBy, so their
// callers test its `known` result before trusting the comparison. State that outlives a call sits
// in the ScriptEnv: the time of the last stopwatch and the stop flag that quit sets.
const char* const kExpectUsage =
    "expect polygons|points|levels|level|subtools|holes|badedges|volume|masked|hidden|groups|undo|lowest|highest|"
    "width|depth|balls  =|!=|<|>|<=|>=  number";

// The comparison of the numeric checks; false with `known` false for an op
// that is none of the six.
bool compareBy(const std::string& op, double v, double n, bool& known)
{
    // Set first so that every operator branch can return at once; falling through all of them is
    // what clears it.
    known = true;
    // The tolerance scales with the expected number but does not drop below 1e-6: expecting 1000
    // accepts 1000.0005, since the margin is 0.001, while expecting 0 accepts up to 0.000001
    // either way. This also absorbs the rounding of the typed number, which arrives as a float.
    if (op == "=" || op == "==")
        return std::fabs(v - n) <= 1e-6 * std::max(1.0, std::fabs(n));
    if (op == "!=")
        return v != n;
    if (op == "<")
        return v < n;
    if (op == ">")
        return v > n;
    if (op == "<=")
        return v <= n;
    if (op == ">=")
        return v >= n;
    known = false;
    return false;
}

// The interface's answer to "ui get <query>"; an "error:" answer fails.
std::string askUi(ScriptEnv& env, const std::string& query)
{
    // appCommand is an empty callable when no app is attached, and calling it then would throw a
    // different exception.
    if (!env.appCommand)
        throw Fail("expect ui needs the app (open window or --run)");
    const std::string answer = env.appCommand({"ui", "get", query});
    // The message starts after the colon and one separator, so "error: no panel" fails with "no
    // panel". The size test keeps substr(7) from throwing on a bare "error:", which is six
    // characters long.
    if (answer.compare(0, 6, "error:") == 0)
        throw Fail(answer.size() > 7 ? answer.substr(7) : std::string());
    return answer;
}

// wordExpect calls this with exactly three words, so words[2] exists. Case is ignored, and an
// empty text is found in any status.
std::string expectStatus(ScriptEnv& env, const Args& a)
{
    const std::string& text = a.words[2];
    const std::string& status = env.scene->status;
    if (lower(status).find(lower(text)) != std::string::npos)
        return "status contains \"" + text + "\"";
    throw Fail("expected the status to contain \"" + text + "\", it says \"" + status + "\"");
}

// A trailing * turns the test into a prefix match: "sub*" accepts "Subtool 3", and a lone *
// accepts any answer. A * elsewhere is an ordinary character. Without one, the whole answer must
// be equal, ignoring case.
std::string expectUiText(ScriptEnv& env, const Args& a)
{
    const std::string& query = a.words[2];
    const std::string& text = a.words[3];
    const std::string answer = askUi(env, query);
    const std::string have = lower(answer);
    bool pass;
    if (!text.empty() && text.back() == '*')
        pass = have.compare(0, text.size() - 1, lower(text.substr(0, text.size() - 1))) == 0;
    else
        pass = have == lower(text);
    if (pass)
        return query + " is \"" + answer + "\"";
    throw Fail("expected " + query + " to be \"" + text + "\", but it is \"" + answer + "\"");
}

// The answer goes through atof, which reads a leading number and ignores what follows: "12 px"
// compares as 12, and an answer that does not start with a number compares as 0.
std::string expectUiNumber(ScriptEnv& env, const Args& a)
{
    const std::string& query = a.words[2];
    const std::string& op = a.words[3];
    const std::string answer = askUi(env, query);
    const double n = a.num(4);
    const double v = std::atof(answer.c_str());
    bool known = false;
    const bool pass = compareBy(op, v, n, known);
    if (!known)
        throw Fail("operator must be = != < > <= or >=");
    if (pass)
        return query + " is " + answer + " (" + op + " " + a.words[4] + ")";
    throw Fail("expected " + query + " " + op + " " + a.words[4] + ", but it is " + answer);
}

// The value a check names, read now.
double measure(ScriptEnv& env, const Args& a)
{
    // Names are compared in squashed form, so a new check must be spelled here the way squash
    // returns it.
    const std::string what = squash(a.words[1]);
    Scene& scene = *env.scene;
    if (what == "subtools")
        return double(scene.tools.size());
    if (what == "undo")
        return double(scene.undoStack.size());
    if (what == "strokes")
        return double(scene.recordedStrokes.size());
    if (what == "curves")
        return double(scene.curves.size());
    if (what == "noise")
        return scene.noiseShowing() ? 1 : 0;

    // The values above belong to the scene and are answered before the active subtool is looked
    // up; keep checks that need no subtool above this point.
    SubTool& t = tool(env);
    const Mesh& m = t.mesh();
    if (what == "polygons")
        return double(m.faces.size());
    if (what == "points")
        return double(m.positions.size());
    if (what == "levels")
        return double(t.levels.size());
    // Levels are stored from 0 and reported from 1, so a subtool on its lowest level answers 1.
    if (what == "level")
        return double(t.level + 1);
    if (what == "holes")
        return double(m.boundaryLoops().size());
    if (what == "volume")
        return double(ops::signedVolume(m));
    if (what == "masked") {
        // The mask may be shorter than the point list or empty, so the loop stops at the shorter
        // of the two; a mesh with no mask values counts 0.
        const size_t n = std::min(m.mask.size(), m.positions.size());
        size_t count = 0;
        for (size_t i = 0; i < n; ++i)
            count += m.mask[i] > 0.001f;
        return double(count);
    }
    if (what == "hidden")
        return double(m.hiddenCount());
    if (what == "groups")
        return double(scene.groupCount());
    if (what == "layers")
        return double(t.layers.size());
    if (what == "texsize")
        return hasTexMap(t.texMap) ? double(t.texMap.width) : 0.0;
    if (what == "texon")
        return hasTexMap(t.texMap) && t.texMap.on ? 1.0 : 0.0;
    if (what == "topopoints")
        return double(t.ballFigure.topoPoints.size());
    if (what == "sketched")
        return double(t.ballFigure.sketchBalls.size());
    if (what == "balls")
        return double(t.ballFigure.balls.size());
    // Height runs along y, width along x and depth along z. The two extents are subtracted as
    // doubles, so the difference is not rounded back to a float.
    if (what == "lowest" || what == "highest" || what == "width" || what == "depth") {
        vec3 lo, hi;
        m.bounds(lo, hi);
        if (what == "lowest")
            return lo.y;
        if (what == "highest")
            return hi.y;
        if (what == "width")
            return double(hi.x) - double(lo.x);
        return double(hi.z) - double(lo.z);
    }
    if (what == "shown") {
        // liveSync has to run before `live` is read. When a live preview is on and has entries,
        // its last entry is counted; otherwise the count comes from shown().
        t.liveSync();
        if (t.live.on && !t.live.preview.empty())
            return double(t.live.preview.back().faces.size());
        return double(t.shown().faces.size());
    }
    // Values whose operations come with later features.
    if (what == "morph")
        return scene.morphUsable() ? 1.0 : 0.0;
    if (what == "badedges")
        return double(scene.checkMesh().edgesOver2);
    if (what == "creases")
        return double(scene.creaseCount());
    if (what == "uvpolygons")
        return scene.uvHas() ? double(m.uvs.size()) : 0.0;
    // The scene gives a fraction and the check speaks in percent: 0.25 is compared as 25.
    if (what == "uvcoverage")
        return 100.0 * double(scene.uvCoverage());
    if (what == "topofaces")
        return double(scene.morvTopoFaces(t.ballFigure).size());
    if (what == "strands")
        return scene.groomable() ? double(scene.activeTool()->groom.strands) : 0.0;
    if (what == "strandlength")
        return double(scene.groomMeanLength());
    throw Fail("expect what? polygons, points, levels, level, subtools, holes, badedges, volume, masked or undo, "
               "not '" +
               a.words[1] + "'");
}

std::string expectValue(ScriptEnv& env, const Args& a)
{
    // Exactly a name, an operator and a number, as in "expect points = 8". Words[0] is the word
    // itself, so the number is at index 3.
    a.need(3, 3, kExpectUsage);
    const double n = a.num(3);
    const double v = measure(env, a);
    const std::string& op = a.words[2];
    bool known = false;
    const bool pass = compareBy(op, v, n, known);
    if (!known)
        throw Fail("op must be = != < > <= >=, not '" + op + "'");
    // Ten significant digits print large counts whole: 12345678 stays that, where plain %g would
    // give 1.23457e+07.
    const std::string value = fmt("%.10g", v);
    if (pass)
        return a.words[1] + " is " + value + " (" + op + " " + a.words[3] + ")";
    throw Fail("expected " + a.words[1] + " " + op + " " + a.words[3] + ", but it is " + value);
}

}  // namespace

// Serves both undo and redo; words[0], the word as typed, decides which.
std::string wordUndo(ScriptEnv& env, const Args& a)
{
    a.need(0, 1, "undo|redo [times]");
    const bool redo = squash(a.words[0]) == "redo";
    const int times = a.count() == 1 ? wholeNumber(a.num(1)) : 1;
    int taken = 0;
    // Stops early when the scene has no further step, and the reply gives the steps really taken:
    // "undo 10" with three steps left answers "undo x3". It fails only if not even one was taken.
    while (taken < times && (redo ? env.scene->redo() : env.scene->undo()))
        ++taken;
    if (taken == 0)
        throw Fail(redo ? "nothing to redo" : "nothing to undo");
    return fmt("%s x%d", redo ? "redo" : "undo", taken);
}

// The word count separates the forms: "expect ui q text" has four words and "expect ui q = 5" has
// five. Any other length falls through to expectValue, whose count check answers with the usage
// text.
std::string wordExpect(ScriptEnv& env, const Args& a)
{
    const size_t n = a.size();
    if (n == 3 && lower(a.words[1]) == "status")
        return expectStatus(env, a);
    if (n == 4 && lower(a.words[1]) == "ui")
        return expectUiText(env, a);
    if (n == 5 && lower(a.words[1]) == "ui")
        return expectUiNumber(env, a);
    return expectValue(env, a);
}

std::string wordStopwatch(ScriptEnv& env, const Args& a)
{
    a.need(0, 0, "stopwatch");
    // A steady clock is not moved by changes to the system time, so the difference of two readings
    // is real elapsed time.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const double before = env.stopwatch;
    env.stopwatch = now;
    // A negative stored time means no stopwatch has run yet. Each call stores the new time first,
    // so every reply measures from the previous call, not from the first.
    if (before < 0)
        return "stopwatch started";
    return fmt("%.0f ms since the last stopwatch", (now - before) * 1000.0);
}

std::string wordEcho(ScriptEnv&, const Args& a)
{
    std::string reply;
    for (size_t i = 1; i < a.size(); ++i) {
        if (i > 1)
            reply += ' ';
        reply += a.words[i];
    }
    return reply;
}

std::string wordHelp(ScriptEnv&, const Args&)
{
    return "\n" + scriptHelp();
}

std::string wordQuit(ScriptEnv& env, const Args& a)
{
    a.need(0, 1, "quit [force]");
    const bool force = a.count() == 1;
    if (force && lower(a.words[1]) != "force")
        throw Fail("usage: quit [force]");
    const bool unsaved = env.scene->modified != 0;
    // With a quit handler, unsaved changes block the word unless force is given, and the refusal
    // is thrown before either the handler or the stop flag is touched. Without a handler, the word
    // just ends the script.
    if (env.quit) {
        if (unsaved && !force)
            throw Fail("the open project has unsaved changes. Save it first, or use quit force");
        env.quit();
        env.stop = true;
        return force && unsaved ? "closing Daskolin, unsaved changes dropped" : "closing Daskolin";
    }
    env.stop = true;
    return "quit";
}
