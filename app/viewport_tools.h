// Helpers the viewport's press dispatch and its tool drags share.
#pragma once

#include <vector>

#include "core/math.h"
#include "core/mesh.h"

struct Scene;

// The ray's hit on the active subtool's current level: a hit only when the
// subtool is shown and the level has faces (its BVH is built when missing).
MeshHit activeHit(Scene& scene, const Ray& ray);

// Whether the path a curve tool drew closes, for parts of `size` and the
// brush radius r: a path of 8 points or more whose ends lie within the
// larger of 2 x size and r of each other, and whose length exceeds six
// times that gap. A closed path drops its last points while they lie within
// 0.5 x size of the first, keeping at least 4.
bool closeCurvePath(std::vector<vec3>& points, float size, float r);
