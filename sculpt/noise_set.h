// Surface-noise parameters: a plain value copied into brush settings, the
// subtool's noise layer and the noise editor.
#pragma once

#include <vector>

#include "core/math.h"

struct NoiseSet
{
    int mode = 1;  // 0 colour only, 1 raised bumps
    float scale = 0.15f;
    float strength = 0.02f;
    float colorblend = 0.0f;
    vec3 col0 = {0.1f, 0.1f, 0.1f};
    vec3 col1 = {0.95f, 0.95f, 0.95f};
    std::vector<float> curve;  // value curve; fewer than 2 samples: none
    vec3 offset = {0, 0, 0};
    vec3 angle = {0, 0, 0};  // degrees
    vec3 scl = {1, 1, 1};  // per-axis scale
};
