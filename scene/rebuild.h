// Records and helpers of the subtool-list operations: the fault counts of
// Check Mesh and the concatenation of meshes that the merges build on.
#pragma once

#include <cstdint>

#include "core/mesh.h"

// The faults of one level, as Scene::checkMesh counts them. Polygons with a
// corner outside the points are not counted in any of them.
struct MeshCheck
{
    int32_t edgesOver2 = 0;    // edges used by more than two polygons
    int32_t openEdges = 0;     // edges used by exactly one polygon
    int32_t pointTwice = 0;    // polygons using one point at two or more corners
    int32_t doubledPolys = 0;  // polygons whose corner set an earlier polygon has
    int32_t unusedPoints = 0;  // points no polygon uses
    int32_t badPoints = 0;     // points whose x + y + z (in float) is not finite
};

// Appends `from` to `into`: its points with their colours (grey where it has
// none) and mask values (0 where none), and its faces with the corners
// shifted and their polygroup word with the hidden flag cleared (group 1 for
// every face when `from` does not hold one word per face). Points of `into`
// without a colour or mask value get white and 0 first. Normals, light,
// creases and UVs are not carried.
void appendMesh(Mesh& into, const Mesh& from);

// A copy of m's own arrays (points, faces and their attributes, name and
// placement), without the derived data.
Mesh attributesOf(const Mesh& m);

// Smoothing passes of a 0..1 amount: none below 0 (or for NaN), else
// (min(amount, 1) x 10 + 0.5) truncated, so 0 to 10.
inline int passCount(float amount)
{
    return amount >= 0 ? int((amount < 1 ? amount : 1.0f) * 10 + 0.5f) : 0;
}
