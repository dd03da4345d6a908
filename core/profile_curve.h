// Curves given as values evenly spaced over [0, 1]: brush falloffs, cavity
// and mask profiles, the noise curve.
#pragma once

#include <vector>

// Value at t of a curve evenly sampled over [0, 1]: t limited to [0, 1]; the
// identity for fewer than two samples; linear between samples, or
// Catmull-Rom limited to [0, 1] when `accurate`.
float curveAt(const std::vector<float>& curve, float t, bool accurate);
