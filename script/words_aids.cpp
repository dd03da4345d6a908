// The sculpting aids: point_select, turn_view, pivot, axes, posable, stamp
// and livemorv.
#include <algorithm>
#include <cmath>

#include "ops/stamp_shape.h"
#include "script/words.h"

namespace {

// Turns the words of one script line into a change of the scene, the camera or the script's brush,
// and answers with a short text. Handlers check the word count first, read numbers through the
// Args accessors and report failure by throwing Fail. The brush carries state from line to line:
// wordLiveMorv stores liveMorv and liveDetail in it, and wordStamp reads both to work out the edge
// value it passes on.
constexpr float kDegree = 3.1415927f / 180;

}  // namespace

std::string wordPointSelect(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "point_select on|off");
    const bool on = a.onoff(1);
    env.scene->pointSelect = on;
    return on ? "hide and show take polygons with any point inside" : "hide and show take polygons wholly inside";
}

std::string wordTurnView(ScriptEnv& env, const Args& a)
{
    a.need(4, 4, "turn_view x y z degrees");
    if (!env.camera)
        throw Fail("there is no camera in this mode");
    const vec3 axis = a.v3(1);
    const float angle = a.num(4) * kDegree;
    // The first test rejects a zero axis. The second rejects finite but huge components whose
    // squares overflow a float, such as 1e20.
    if (!(length2(axis) > 0) || !std::isfinite(length2(axis)))
        throw Fail("the axis must be a direction, not 0 0 0");
    Camera& c = *env.camera;
    c.turn(axis, angle);
    const float d = 180 / 3.1415927f;
    return fmt("view yaw %.1f pitch %.1f lean %.1f", double(c.yaw * d), double(c.pitch * d), double(c.roll * d));
}

std::string wordPivot(ScriptEnv& env, const Args& a)
{
    a.need(1, 3, "pivot set | clear | x y z");
    Scene& s = *env.scene;
    const std::string what = lower(a.words[1]);
    if (what == "clear") {
        s.pivotSet = 0;
        return "no pivot: symmetry and the deformers use the middle again";
    }
    if (what == "set") {
        tool(env);
        if (!s.setPivot())
            throw Fail("nothing shows");
    } else {
        // The first check lets one to three arguments through for all forms, so "pivot 1 2" is
        // caught here. v3 throws on a bad number before the pivot or its flag is changed.
        a.need(3, 3, "pivot x y z");
        s.pivot = a.v3(1);
        s.pivotSet = 1;
    }
    return fmt("pivot at %.3f %.3f %.3f", double(s.pivot.x), double(s.pivot.y), double(s.pivot.z));
}

std::string wordAxes(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "axes all|x|y|z|xy|xz|yz");
    BrushSettings& b = env.brush;
    const std::string axes = lower(a.words[1]);
    if (axes == "all" || axes == "xyz") {
        b.axesAll = b.axisX = b.axisY = b.axisZ = 1;
        return "points may move along every axis";
    }
    if (axes.find_first_not_of("xyz") != std::string::npos)
        throw Fail("expected all or a mix of x, y, z");
    // The single flags are set from the letters in any order: "zx" gives axisX 1, axisY 0 and
    // axisZ 1.
    b.axesAll = 0;
    b.axisX = axes.find('x') != std::string::npos;
    b.axisY = axes.find('y') != std::string::npos;
    b.axisZ = axes.find('z') != std::string::npos;
    return "points move only along " + axes;
}

std::string wordPosable(ScriptEnv& env, const Args& a)
{
    a.need(1, 3, "posable on [x|y|z] [tolerance] | off");
    const std::string what = lower(a.words[1]);
    tool(env);
    Scene& s = *env.scene;
    if (what == "off") {
        s.posableSymmetryOff();
        return "posable symmetry off";
    }
    if (what != "on")
        throw Fail("expected on or off");
    const std::string axisWord = a.count() >= 2 ? lower(a.words[2]) : std::string();
    // Leaving the word out means x, axis 0.
    const int axis = axisWord == "y" ? 1 : axisWord == "z" ? 2 : 0;
    const float tolerance = a.count() >= 3 ? a.num(3) : 0.5f;
    const int32_t n = s.posableSymmetry(axis, tolerance);
    if (n == 0)
        throw Fail("fewer than half the points found a partner: the model must be symmetrical when this is turned on");
    return fmt("%d points have a partner on the other side", n);
}

std::string wordStamp(ScriptEnv& env, const Args& a)
{
    if (a.size() < 7 || a.size() > 9)
        throw Fail("usage: stamp shape x y z size depth [turn_degrees] [mirror]");
    const std::string shape = lower(a.words[1]);
    if (stampShape(shape) < 0)
        throw Fail("unknown stamp '" + a.words[1] +
                   "'. Use spiral, swirl, ring, disc, rivet, diamond, square or cross");
    // The optional words are told apart from the end of the line: size() includes the command
    // word, so a turn is present with 8 words, or with 9 when the last is "mirror". With 8 words
    // ending in "mirror", word 7 is that word and the turn stays 0.
    const bool mirror = lower(a.words.back()) == "mirror";
    const float turn = a.size() == size_t(8 + (mirror ? 1 : 0)) ? a.num(7) * kDegree : 0.0f;
    const vec3 at = a.v3(2);
    const float size = a.num(5);
    const float depth = a.num(6);
    if (!(size > 0))
        throw Fail("size must be above 0");
    tool(env);
    const BrushSettings& b = env.brush;
    const float d = std::fmin(1.0f, std::fmax(0.0f, b.liveDetail));
    // More detail gives a smaller edge, from 0.08 of the size at d = 0 down to 0.015 at d = 1.
    // Size 2 with d = 0.5 gives 2 * 0.0475 = 0.095; with liveMorv off it is 0.
    const float edge = b.liveMorv ? size * (0.08f - d * 0.065f) : 0.0f;
    Scene& s = *env.scene;
    int total = std::max(0, s.stamp(shape, at, size, depth, turn, edge));
    // Mirroring across x = 0 reverses the sense of rotation, hence the negated turn. Each count is
    // held to 0 or more so that a negative result cannot cancel the other side's points.
    if (mirror)
        total += std::max(0, s.stamp(shape, vec3(-at.x, at.y, at.z), size, depth, -turn, edge));
    if (total < 1)
        throw Fail("the stamp did not touch the surface there");
    return fmt("stamped %s, %d points moved", shape.c_str(), total);
}

std::string wordLiveMorv(ScriptEnv& env, const Args& a)
{
    a.need(1, 2, "livemorv on|off [detail 1-100]");
    const bool on = a.onoff(1);
    BrushSettings& b = env.brush;
    // Detail is stored as a fraction, 40 as 0.4, before the on/off word is acted on. So "livemorv
    // off 40" still sets it for later, and it also stays when the check for levels below fails.
    if (a.count() >= 2) {
        const float detail = a.num(2);
        if (!(detail >= 1 && detail <= 100))
            throw Fail("detail must be 1 to 100");
        b.liveDetail = detail / 100;
    }
    if (!on) {
        b.liveMorv = 0;
        return "LiveMorv off";
    }
    const SubTool& t = tool(env);
    if (t.levels.size() > 1)
        throw Fail("LiveMorv works on a subtool without subdivision levels. Run delete_lower and delete_higher first");
    b.liveMorv = 1;
    return fmt("LiveMorv on, detail %.0f: strokes and stamps add polygons where they need them",
               double(b.liveDetail * 100));
}
