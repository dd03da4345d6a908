/*
 * Evaluates a sampled curve by finding the interval that holds t and blending the samples around
 * it.
 */
#include "core/profile_curve.h"

#include <algorithm>
#include <cmath>

float curveAt(const std::vector<float>& curve, float t, bool accurate)
{
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);  // a NaN t becomes 0
    size_t n = curve.size();
    if (n < 2)
        return t;
    float u = t * float(n - 1);
    // At t = 1 with 5 samples u is 4; i stays 3 and f becomes 1, keeping i + 1 in range.
    size_t i = std::min(size_t(u), n - 2);
    float f = u - float(i);
    if (!accurate)
        return (1 - f) * curve[i] + f * curve[i + 1];
    float p0 = curve[i > 0 ? i - 1 : 0];
    float p1 = curve[i];
    float p2 = curve[i + 1];
    float p3 = curve[std::min(i + 2, n - 1)];
    float v = 0.5f * (2 * p1 + (p2 - p0) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                      (3 * p1 - p0 - 3 * p2 + p3) * f * f * f);
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}
