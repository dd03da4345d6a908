// The signed volume a mesh encloses.
#pragma once

#include "core/mesh.h"

namespace ops {

// Sum of the signed tetrahedra from the origin to every face (quads split
// along corners 0-2), in double precision: positive for a closed mesh whose
// faces wind counter-clockwise seen from outside, negative when reversed.
// Faces naming a point that does not exist are left out. The same mesh gives
// the same value at any thread count.
float signedVolume(const Mesh& mesh);

}  // namespace ops
