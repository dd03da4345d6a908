// The stroke_curve word: curves drawn on the active subtool with the
// script's brush laid along them, bent, evened out, freed, deleted, laid
// along the model's edges; and the scene's curve settings.
#include <algorithm>

#include "script/words.h"

namespace {

// Reads the words after stroke_curve, checks their number and hands the work to the scene's curve
// functions with the script's brush. Curves and points are numbered from 1 in what is typed and
// answered, but from 0 in the calls, so each command converts at its edge. Where a curve already
// carries a stroke, bending or smoothing may lay that stroke again. Undo serials tell whether a
// stroke changed anything and whether it is still the newest step. The settings are driven by two
// tables, so a new one needs a row and no new code.
const char* const kCurveUsage =
    "stroke_curve draw x y z  x y z ... | line x y z  x y z | apply [n] | bend n point dx dy dz | smooth | snapshot | "
    "delete | frame [border] [polygroups] | set name value | falloff v0 v1 v2 v3 v4 v5";

// The number settings of `stroke_curve set`: clamp of the typed number and
// its divisor.
struct CurveNumber
{
    // Compared with the squashed word, so a row's name has to be in squashed form.
    const char* name;
    float lo, hi, divide;
    // A pointer to member lets one loop write any of the settings.
    float Scene::*field;
};

// The limits apply to the typed number and the division comes after: smoothness 250 is held to 100
// and stored as 1, and editfocal -50 is stored as -0.5.
const CurveNumber kCurveNumbers[] = {
    {"step", 0.05f, 4, 1, &Scene::curveStep},
    {"smoothness", 0, 100, 100, &Scene::curveSmoothness},
    {"editradius", 0.5f, 20, 1, &Scene::curveEditRadius},
    {"editfocal", -100, 100, 100, &Scene::curveEditFocal},
    {"range", 0, 100, 100, &Scene::curveRange},
};

// The on and off settings, stored as 1 and 0. curveSet searches this table second, so a name must
// not also be in the number table.
struct CurveSwitch
{
    const char* name;
    uint8_t Scene::*field;
};

const CurveSwitch kCurveSwitches[] = {
    {"snap", &Scene::curveSnapOn},         {"bend", &Scene::curveBend},
    {"asline", &Scene::curveAsLine},       {"lockstart", &Scene::curveLockStart},
    {"lockend", &Scene::curveLockEnd},     {"intensity", &Scene::curveIntensity},
    {"size", &Scene::curveSize},
};

std::string curveDraw(ScriptEnv& env, const Args& a, bool line)
{
    // Two words come before the coordinates, so two points make 2 + 6 = 8 words and three points
    // make 11.
    if (a.size() < 8 || (a.size() - 2) % 3 != 0)
        throw Fail("give three numbers for every point, at least two points");
    if (line && a.size() != 8)
        throw Fail("a line has two points");
    std::vector<vec3> points;
    for (size_t i = 2; i + 2 < a.size(); i += 3)
        points.push_back(a.v3(i));
    Scene& s = *env.scene;
    // Taken before the curve is added. If the newest undo serial is the same afterwards, no step
    // was added, and the reply says the brush changed nothing.
    const uint64_t before = s.topSerial();
    // The result is the new curve's number counted from 1, which leaves 0 free to mean failure and
    // explains the - 1 below.
    const int made = s.curveAdd(points, env.brush, true);
    if (made == 0)
        throw Fail("the curve is too short for this brush size and Curve Step");
    return fmt("curve %d with %zu points; %s brushed along it%s", made, s.curves[size_t(made) - 1].points.size(),
               brushName(env.brush.kind), s.topSerial() == before ? " (it changed nothing)" : "");
}

std::string curveBend(ScriptEnv& env, const Args& a)
{
    if (a.size() != 7)
        throw Fail("stroke_curve bend n point dx dy dz");
    Scene& s = *env.scene;
    const int i = curveIndex(env, a);
    const size_t count = s.curves[size_t(i)].points.size();
    const int point = wholeNumber(a.num(3));
    // Checked before the size_t conversion can see a negative number; a valid point n is passed on
    // as n - 1.
    if (point < 1 || size_t(point) > count)
        throw Fail(fmt("point must be 1 to %zu", count));
    const vec3 d = a.v3(4);
    // Read before the move, so that the decision rests on the state the curve had when the word
    // was given.
    const bool laid = s.curves[size_t(i)].applied != 0;
    s.curveMove(i, point - 1, d, env.brush.radius);
    // A curve without a laid stroke is just moved. For one with a stroke, the reply mentions
    // laying it again only if curveApply reports success.
    const bool again = laid && s.curveApply(i, env.brush);
    return fmt("point %d of curve %d moved%s", point, i + 1,
               again ? "; the stroke was laid again along the new curve" : "");
}

std::string curveSmooth(ScriptEnv& env)
{
    Scene& s = *env.scene;
    if (s.curves.empty())
        throw Fail("there are no curves");
    s.curveSmooth(-1);
    // Only a stroke that is still the newest undo step is laid again.
    const uint64_t top = s.topSerial();
    // At most one stroke is laid again. The loop must end at the match, because `top` was taken
    // before curveApply and may no longer be the newest serial after it. An undoCount of 0 matches
    // nothing.
    for (size_t i = 0; i < s.curves.size(); ++i) {
        const StrokeCurve& c = s.curves[i];
        if (c.applied && c.undoCount != 0 && uint64_t(c.undoCount) == top) {
            s.curveApply(int(i), env.brush);
            break;
        }
    }
    return "curves evened out";
}

std::string curveFrame(ScriptEnv& env, const Args& a)
{
    bool border = false, groups = false, creased = false;
    for (size_t i = 2; i < a.size(); ++i) {
        const std::string w = lower(a.words[i]);
        if (w == "border")
            border = true;
        else if (w == "polygroups")
            groups = true;
        else if (w == "creased")
            creased = true;
        else
            throw Fail("expected border, polygroups or creased");
    }
    // Creased on its own has its own call and reply, and must be caught before the default below
    // would add the open edges to it.
    if (creased && !border && !groups)
        return fmt("%d curve(s) laid along the creased edges", env.scene->curveFrame(false, false, true));
    // With no words the open edges are the default; "polygroups" alone leaves them out, and naming
    // both takes both.
    border = border || !groups;
    const int made = env.scene->curveFrame(border, groups, creased);
    return fmt("%d curve(s) laid along the model's %s", made,
               border ? (groups ? "open edges and polygroup lines" : "open edges") : "polygroup lines");
}

std::string curveSet(ScriptEnv& env, const Args& a)
{
    if (a.size() != 4)
        throw Fail("stroke_curve set step|smoothness|editradius|editfocal|range number, or "
                   "snap|bend|asline|lockstart|lockend|intensity|size on|off");
    Scene& s = *env.scene;
    const std::string name = squash(a.words[2]);
    for (const CurveNumber& n : kCurveNumbers)
        if (name == n.name) {
            // Clamping instead of failing means a number out of range is accepted and the setting
            // takes the nearest limit.
            s.*n.field = std::clamp<float>(a.num(3), n.lo, n.hi) / n.divide;
            return "curve setting " + name + " set";
        }
    for (const CurveSwitch& w : kCurveSwitches)
        if (name == w.name) {
            s.*w.field = a.onoff(3) ? 1 : 0;
            return "curve setting " + name + " set";
        }
    throw Fail("there is no curve setting called " + a.words[2]);
}

}  // namespace

std::string wordStrokeCurve(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1)
        throw Fail(std::string("usage: ") + kCurveUsage);
    const std::string what = lower(a.words[1]);
    // The returned subtool is not used here; the call stands before the dispatch so that every
    // command passes through it.
    tool(env);
    Scene& s = *env.scene;
    if (what == "draw" || what == "line")
        return curveDraw(env, a, what == "line");
    if (what == "apply") {
        const int i = curveIndex(env, a);
        if (!s.curveApply(i, env.brush))
            throw Fail("the stroke along the curve changed nothing");
        return fmt("%s brushed along curve %d", brushName(env.brush.kind), i + 1);
    }
    if (what == "bend")
        return curveBend(env, a);
    if (what == "smooth")
        return curveSmooth(env);
    if (what == "snapshot") {
        s.curvesSnapshot();
        return "the strokes stay as they are; the curves are free to be moved and brushed along again";
    }
    if (what == "delete") {
        // Counted before the deletion, because the reply needs the number that was there.
        const size_t n = s.curves.size();
        s.curvesDelete();
        return fmt("%zu curve(s) taken away", n);
    }
    if (what == "frame")
        return curveFrame(env, a);
    if (what == "falloff") {
        if (a.size() != 8)
            throw Fail("stroke_curve falloff needs six numbers, 0 to 100, from the start of the curve to its end");
        // All six values are gathered here and assigned together, so a failure while reading one
        // leaves the stored falloff as it was. Each is held to 0 to 100 and stored as a fraction:
        // 50 becomes 0.5.
        std::array<float, 6> f;
        for (size_t k = 0; k < 6; ++k)
            f[k] = std::clamp<float>(a.num(2 + k), 0, 100) / 100;
        s.curveFalloff = f;
        return "curve falloff set";
    }
    if (what == "set")
        return curveSet(env, a);
    throw Fail(std::string("usage: ") + kCurveUsage);
}
