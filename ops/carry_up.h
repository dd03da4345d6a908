// Carrying point edits of a coarse level onto the level made from it by one
// subdivision step, without subdividing again: the plain subdivision rules
// applied to the changes instead of the positions (no creases, no cage).
#pragma once

#include <vector>

#include "core/mesh.h"

namespace ops {

// The change of one point.
struct PointDelta
{
    int point = -1;  // index in the level the delta belongs to
    vec3 dPos;       // new minus old
    vec3 dColor;     // zero when colours are not compared
    float dMask = 0; // zero when the mask is not compared
};

// Compares the coarse level with its stored state (old positions, colours,
// mask), carries the differences onto `fine` and returns the fine points it
// changed. Changes nothing when the old positions do not fit the coarse level.
std::vector<int> carryUp(const Mesh& coarse, const std::vector<vec3>& oldPositions,
                         const std::vector<vec3>& oldColors, const std::vector<float>& oldMask, Mesh& fine,
                         bool smooth);

// Applies the changes of coarse points to `fine` and returns the changes made
// there (face points, then edge points, then vertex points), ready to be
// carried one level further. Touches no normals, adjacency or BVH.
std::vector<PointDelta> carryUpSparse(const Mesh& coarse, const std::vector<PointDelta>& deltas, Mesh& fine,
                                      bool smooth);

}  // namespace ops
