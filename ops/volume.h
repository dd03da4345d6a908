// The signed volume a mesh encloses.
#pragma once

#include <vector>

#include "core/mesh.h"

namespace ops {

// Sum of the signed tetrahedra from the origin to every face (quads split
// along corners 0-2), in double precision: positive for a closed mesh whose
// faces wind counter-clockwise seen from outside, negative when reversed.
// Faces naming a point that does not exist are left out. The same mesh gives
// the same value at any thread count.
float signedVolume(const Mesh& mesh);

// Drops every closed piece (faces joined through shared points) that holds
// less volume than `thickness` times half its area: one whose two sides lie
// nearer each other than that on average encloses nothing, as a sheet wrapped
// on both sides. The points only such pieces use go too; the others keep
// their order, position, colour and mask, the faces their order and group
// words. Returns the pieces dropped; when there were any, the mesh holds no
// normals or derived data. The same mesh gives the same result at any thread
// count.
int dropFlatPieces(Mesh& mesh, double thickness);

// Per face, its piece (faces joined through shared points), pieces numbered
// in the order of their first faces; -1 for a face naming a point that does
// not exist.
std::vector<int> pointPieces(const Mesh& mesh);

}  // namespace ops
