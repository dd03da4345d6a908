// Stroke curves: lines of points on the model along which the brush is laid
// as one replaceable stroke. The curve operations are Scene methods (see
// scene/scene.h); this is their shared snapping helper.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math.h"

struct Scene;

// Replaces each point (with flags: each flagged point) by its closest point
// on the active level when that lies within half the level's box diagonal
// times the Curve Projection Range. Nothing without an active subtool or
// with Snap To Surface off.
void curveSnap(Scene& scene, std::vector<vec3>& points, const std::vector<uint8_t>* flags = nullptr);
