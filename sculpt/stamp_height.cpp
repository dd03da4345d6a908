#include "sculpt/stamp_height.h"

#include <algorithm>
#include <cmath>

#include "core/math.h"

namespace
{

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
    static const char* const names[8] = {"spiral", "swirl", "ring", "disc", "rivet", "diamond", "square", "cross"};
    for (int k = 0; k < 8; ++k)
        if (name == names[k])
            return k;
    return -1;
}

float stampHeightOf(int shape, float x, float y)
{
    float r = std::sqrt(x * x + y * y);
    float d;
    switch (shape)
    {
    case 0: d = spiralDistance(x, y, 0.3f); break;
    case 1: d = spiralDistance(x, y, 0.42f); break;
    case 2: d = std::fabs(r - 0.78f) / 0.14f; break;
    case 3: d = (r - 0.8f) / 0.1f; return d <= 0 ? 1.0f : std::max(0.0f, 1 - d);
    case 4: return r < 1 ? std::sqrt(1 - r * r) : 0.0f;
    case 5: d = std::fabs(std::fabs(x) + std::fabs(y) - 0.8f) / 0.13f; break;
    case 6: d = std::fabs(std::max(std::fabs(x), std::fabs(y)) - 0.8f) / 0.12f; break;
    case 7: d = std::min(segmentDistance(x, y), segmentDistance(y, x)) / 0.13f; break;
    default: return 0.0f;
    }
    return std::max(0.0f, 1 - d);
}

float stampHeight(const std::string& name, float x, float y)
{
    return stampHeightOf(stampShape(name), x, y);
}
