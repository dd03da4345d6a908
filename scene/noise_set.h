// Surface-noise parameters: a plain value copied into brush settings, the
// subtool's noise layer and the noise editor.
#pragma once

#include <vector>

#include "core/math.h"

// Fields are named after their keys in the noise settings text.
struct NoiseSet
{
    int mode = 1;            // 1 raises bumps and colours them; other values only colour
    float scale = 0.15f;     // cell size in model units
    float strength = 0.02f;  // model units per unit of noise value; may be negative
    float colorblend = 0;    // -1..1
    vec3 col0{0.1f, 0.1f, 0.1f};
    vec3 col1{0.95f, 0.95f, 0.95f};
    std::vector<float> curve;  // remapping of noise heights; used with at least two samples
    vec3 offset;               // in pattern cells
    vec3 angle;                // degrees about x, y, z
    vec3 scl{1, 1, 1};         // per-axis squeeze
};
