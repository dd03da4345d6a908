// Closest points sought from a face thought to lie near the answer, for
// callers that ask about many nearby points in turn (strand rings).
#pragma once

#include "core/math.h"

struct Mesh;

// Mesh::closestPoint's answer (point, normal, face), found sooner when face
// `near` (any index; -1 for none) lies close to it.
vec3 closestPointNear(const Mesh& m, vec3 p, int near, vec3* normal = nullptr, int* face = nullptr);
