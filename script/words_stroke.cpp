// Script words that lay the script's brush on the active subtool the way a
// pen would: a stroke through points in model space, or dabs at one point.
// Each stroke and each dab is one stroke of the engine and one undo step.
#include <algorithm>
#include <cmath>

#include "script/words.h"
#include "sculpt/stroke.h"

namespace {

const char* const kStrokeUsage = "stroke x y z  x y z ...  (three numbers per point)";

// The active subtool, which must show; checked before any argument.
void shownTool(ScriptEnv& env)
{
    if (!tool(env).visible)
        throw Fail("the active subtool is hidden");
}

bool grabsSurface(int kind) { return kind == kBrushMove || kind == kBrushSnakeHook; }

// Equal parts a segment is walked in: its length over the step, rounded up,
// held to 1..4000. Measured in double so that no long segment overflows.
int segmentParts(vec3 from, vec3 to, float step)
{
    const double dx = double(to.x) - from.x, dy = double(to.y) - from.y, dz = double(to.z) - from.z;
    const double parts = std::ceil(std::sqrt(dx * dx + dy * dy + dz * dz) / double(step));
    return int(std::clamp(parts, 1.0, 4000.0));
}

// The point a part t of the way from `from` to `to`; finite for any two
// finite points.
vec3 between(vec3 from, vec3 to, float t) { return from * (1 - t) + to * t; }

}  // namespace

std::string wordStroke(ScriptEnv& env, const Args& a)
{
    shownTool(env);
    if (a.count() < 3 || a.count() % 3 != 0)
        throw Fail(std::string("usage: ") + kStrokeUsage);
    std::vector<vec3> points;
    points.reserve(size_t(a.count() / 3));
    for (size_t i = 1; i + 2 < a.size(); i += 3)
        points.push_back(a.v3(i));
    const BrushSettings& b = env.brush;
    const bool grab = grabsSurface(b.kind);
    if (grab && points.size() < 2)
        throw Fail("move and snakehook need at least two points: where to grab and where to pull to");

    Stroke stroke;
    if (!stroke.beginAt(*env.scene, b, points[0], env.pressure))
        throw Fail("the subtool has no surface");
    const float step = std::max(0.4f * b.radius, 1e-6f);
    int samples = 1;
    for (size_t k = 1; k < points.size(); ++k) {
        const vec3 from = points[k - 1], to = points[k];
        const int parts = grab ? 1 : segmentParts(from, to, step);
        for (int j = 1; j <= parts; ++j)
            stroke.moveTo(j == parts ? to : between(from, to, float(j) / float(parts)), env.pressure);
        samples += parts;
    }
    stroke.end();
    return fmt("stroke with %s through %zu point(s), %d samples", brushName(b.kind), points.size(), samples);
}

std::string wordDab(ScriptEnv& env, const Args& a)
{
    shownTool(env);
    a.need(3, 4, "dab x y z [times]");
    const int times = a.count() == 4 ? wholeNumber(a.num(4)) : 1;
    if (times < 1 || times > 1000)
        throw Fail("times must be 1 to 1000");
    for (int k = 0; k < times; ++k) {
        Stroke stroke;
        if (!stroke.beginAt(*env.scene, env.brush, a.v3(1), env.pressure))
            throw Fail("the subtool has no surface");
        stroke.end();
    }
    return fmt("%d dab(s) with %s", times, brushName(env.brush.kind));
}
