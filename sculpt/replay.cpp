// Laying recorded strokes again: replay, replay of the recording list, and
// replacing the last stroke by a transformed copy of itself.
#include <algorithm>
#include <cmath>
#include <memory>

#include "sculpt/stroke.h"
#include "sculpt/stroke_replay.h"

namespace {

inline float pressureAt(const StrokeRec& rec, size_t i) { return i < rec.pressures.size() ? rec.pressures[i] : 1.0f; }

}  // namespace

bool Stroke::lay(Scene& scene, const StrokeRec& rec)
{
    // A start that is not finite has no nearest surface point.
    if (rec.points.empty() || !isFinite(rec.points[0]))
        return false;
    Stroke s;
    s.noRecord = 1;
    // The record's up already orients the first dab.
    if (!s.beginAt(scene, rec.settings, rec.points[0], pressureAt(rec, 0), rec.up))
        return false;
    s.up = rec.up;
    for (size_t i = 1; i < rec.points.size(); ++i)
        s.moveTo(rec.points[i], pressureAt(rec, i));
    s.end();
    return true;
}

bool Scene::replay(const StrokeRec& rec) { return Stroke::lay(*this, rec); }

int Scene::replayAll(vec3 offset)
{
    // Laying never edits the list, but a copy keeps the records alive
    // whatever happens to it.
    const std::vector<std::shared_ptr<StrokeRec>> list = recordedStrokes;
    const bool moved = dot(offset, offset) > 0;
    int laid = 0;
    for (const auto& r : list)
    {
        if (!r)
            continue;
        if (moved ? Stroke::lay(*this, strokeMoved(*r, offset)) : Stroke::lay(*this, *r))
            ++laid;
    }
    return laid;
}

bool Scene::transformLast(const StrokeRec& rec)
{
    // Copied first: `rec` may be the last stroke itself.
    auto copy = std::make_shared<StrokeRec>(rec);
    // 1. Still on top: its serial is the top step's.
    if (lastStrokeUndo != 0 && topSerial() == lastStrokeUndo)
        undo();
    // 2-3. Whether the lay pushed a step shows in the top serial.
    const uint64_t before = topSerial();
    const bool laid = Stroke::lay(*this, *copy);
    // 4-5.
    lastStroke = std::move(copy);
    lastStrokeUndo = topSerial() != before ? topSerial() : 0;
    return laid;
}

StrokeRec strokeMoved(const StrokeRec& rec, vec3 offset)
{
    StrokeRec out = rec;
    if (!isFinite(offset))
        return out;
    for (vec3& p : out.points)
        p += offset;
    return out;
}

StrokeRec strokeScaled(const StrokeRec& rec, float factor)
{
    StrokeRec out = rec;
    if (out.points.empty() || !std::isfinite(factor))
        return out;
    const float s = std::min(std::max(factor, 0.05f), 20.0f);
    const vec3 p0 = out.points[0];
    for (size_t i = 1; i < out.points.size(); ++i)
        out.points[i] = p0 + (out.points[i] - p0) * s;
    out.settings.radius *= s;
    return out;
}

StrokeRec strokeTurned(const StrokeRec& rec, vec3 axis, float angle)
{
    StrokeRec out = rec;
    if (out.points.empty() || !isFinite(axis) || !std::isfinite(angle))
        return out;
    // The length in double: a huge axis is still a direction.
    const double ax = axis.x, ay = axis.y, az = axis.z;
    const double len2 = ax * ax + ay * ay + az * az;
    if (!(len2 >= 1e-12))
        return out;
    const double len = std::sqrt(len2);
    const vec3 k(float(ax / len), float(ay / len), float(az / len));
    const float c = std::cos(angle), sn = std::sin(angle);
    auto turn = [&](vec3 v) { return rotateAbout(v, k, c, sn); };
    const vec3 p0 = out.points[0];
    for (size_t i = 1; i < out.points.size(); ++i)
        out.points[i] = p0 + turn(out.points[i] - p0);
    out.up = turn(out.up);
    return out;
}
