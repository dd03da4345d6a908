// The signed volume enclosed by a mesh.
#pragma once

#include "core/mesh.h"

namespace ops {

// Sum of the signed tetrahedra (origin, face corners) over every face, a quad
// split along its 0-2 diagonal: the volume of a closed mesh wound
// counter-clockwise seen from outside, negative when wound the other way; 0
// without faces. Faces naming points that do not exist are skipped.
float signedVolume(const Mesh& mesh);

}  // namespace ops
