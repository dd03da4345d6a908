// Bounded ray casts: the nearest hit closer than a limit, for callers that
// only weigh nearby surface (occlusion sampling).
#pragma once

#include "core/math.h"

struct Mesh;

// The ray parameter of the nearest face hit below tMax, the one raycast
// reports when it lies below tMax; tMax when there is none. Parts of the
// tree beyond tMax are never entered.
float rayHitWithin(const Mesh& m, const Ray& ray, float tMax);
