// What the scatter files share: the limits, the placement frame of one copy,
// the alignment names and the turn about an axis.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/math.h"

namespace scatter
{

constexpr size_t kMaxItems = 16;
// A part to scatter holds at most this many polygons.
constexpr size_t kMaxPartPolygons = 200000;
// The display of every copy holds at most this many polygons.
constexpr uint64_t kMaxPolygons = 20000000;

}  // namespace scatter

// One copy's place on a polygon, made during a rebuild.
struct ScatterSpot
{
    vec3 position;
    vec3 tangent;   // unit
    vec3 normal;    // unit
    vec3 binormal;  // normal x tangent
    float width = 0;   // the polygon's extent along the tangent this copy covers
    float length = 0;  // along the binormal
    uint32_t key = 0;  // seeds the copy's random numbers
    vec3 colour;       // the polygon's average colour
};

// "normal", "short edge", ... for alignment modes 0..6, "?" for any other.
const char* scatterAlignName(int align);

// v turned right-handedly about the unit axis by `angle` radians.
inline vec3 rotAbout(vec3 v, vec3 axis, float angle)
{
    float s, c;
#if defined(__GNUC__)
    __builtin_sincosf(angle, &s, &c);
#else
    s = std::sin(angle);
    c = std::cos(angle);
#endif
    return rotateAbout(v, axis, c, s);
}
