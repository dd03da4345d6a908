#include "ops/stamp_shape.h"

#include <algorithm>
#include <cmath>

#include "core/math.h"

namespace
{

const char* const kNames[8] = {"spiral", "swirl", "ring", "disc", "rivet", "diamond", "square", "cross"};

// hypot of two floats: the root of the sum of squares taken in double,
// so neither overflow nor rounding can bite (and much faster than hypotf).
inline float hypotF(float a, float b)
{
    return float(std::sqrt(double(a) * a + double(b) * b));
}

// Distance from (x, y) to the segment (-0.85, 0)..(0.85, 0).
float segmentDistance(float x, float y)
{
    float t = std::clamp(1.7f * (x + 0.85f) / 2.89f, 0.0f, 1.0f);
    return hypotF((x + 0.85f) - 1.7f * t, y);
}

// Distance to an arm winding out from radius 0.04 by `pitch` per turn and
// ending at radius 0.98.
float spiralDistance(float x, float y, float pitch)
{
    float r = std::sqrt(x * x + y * y);
    float theta = std::atan2(y, x);
    float e = 9.0f;
    for (int k = 0; k < 5; ++k)
    {
        float c = (theta + 2 * kPi * float(k)) / (2 * kPi) * pitch + 0.04f;
        float ek = c <= 0.98f ? std::fabs(r - c) : hypotF(r - 0.98f, (c - 0.98f) / pitch * 2 * kPi * 0.98f);
        e = std::min(e, ek);
    }
    return e / (pitch * 0.3f);
}

}  // namespace

int stampShape(const std::string& name)
{
    for (int k = 0; k < 8; ++k)
        if (name == kNames[k])
            return k;
    return -1;
}

StampShape::StampShape(const std::string& shapeName)
    : name(shapeName), pitch(shapeName == "swirl" ? 0.42f : 0.3f), kind(stampShape(shapeName))
{
}

float StampShape::d(float x, float y) const
{
    const float r = std::sqrt(x * x + y * y);
    switch (kind)
    {
    case 0:
    case 1: return spiralDistance(x, y, pitch);
    case 2: return std::fabs(r - 0.78f) / 0.14f;
    case 3: return (r - 0.8f) / 0.1f;
    case 4: return r;
    case 5: return std::fabs(std::fabs(x) + std::fabs(y) - 0.8f) / 0.13f;
    case 6: return std::fabs(std::max(std::fabs(x), std::fabs(y)) - 0.8f) / 0.12f;
    case 7: return std::min(segmentDistance(x, y), segmentDistance(y, x)) / 0.13f;
    default: return 9.0f;
    }
}

float StampShape::h(float dist) const
{
    switch (kind)
    {
    case 4:
        // A dome; filter samples below -1 take the height of |d|, which is 0.
        return std::fabs(dist) < 1 ? std::sqrt(1 - dist * dist) : 0.0f;
    case 3: return dist <= 0 ? 1.0f : std::max(0.0f, 1 - dist);
    case -1: return 0.0f;
    default: return std::max(0.0f, 1 - dist);
    }
}

float stampHeightOf(int shape, float x, float y)
{
    if (shape < 0 || shape >= 8)
        return 0.0f;
    return StampShape(kNames[shape]).height(x, y);
}

float stampHeight(const std::string& name, float x, float y)
{
    return StampShape(name).height(x, y);
}
