// DOzod division: a grid of n x n quads (n = 3, 5, 9 or 17 for levels 1 to 4)
// laid on every polygon, with its lines pulled towards the polygon's sides
// by the coverage, optional bevelled edges and chamfered corners. Edges
// shared by two polygons get their new points once.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mesh.h"

namespace ops {

// Places t_0 .. t_n of the grid lines along one edge of length `edge`,
// measured from either end (the table is symmetric). `meanSide` is the
// mesh's average side length; coverage is clamped to 0.02..1.
std::vector<float> dozodEdgeTable(int n, double coverage, bool constant, double edge, double meanSide);

// Grids every polygon of `in` (triangles first divided flat once, as a
// whole). When `faceBytes` is given it receives one byte per result face:
// bit k set when the face's side k lies on side k of its polygon. Never
// fails; the input is not touched. Values that are not finite count as
// coverage 1, bevel 0 and chamfer 0.
Mesh dozodDivide(const Mesh& in, int level, float coverage, bool constant, float bevel, float chamfer,
                 std::vector<uint8_t>* faceBytes);

}  // namespace ops
