// The DuriVozi quad remesher's request.
#pragma once

#include <cstdint>

namespace flow
{
// A plain value; a default-constructed one holds the defaults.
struct Settings
{
    int32_t polygons = 4000;  // target polygon count
    float bends = 0.5f;       // 0..1: how strongly rows follow the main bends
    bool symmetry = false;    // both sides of x = 0 match
    bool quadsOnly = true;    // off: a few triangles stay
    int32_t smooth = 3;       // 0..20 relaxation passes
};
}  // namespace flow
