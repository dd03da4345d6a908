// Meshes turned into parts of the user's own insert brush.
#pragma once

#include "core/mesh.h"

namespace insert {

// Fills `part` with the part-space copy of `source`: up +z (the source's +y),
// its lowest point on z = 0, centred on x and y, the longest side of its
// bounds 1, mask all 0, normals and derived data current. False, `part`
// untouched, when the source has no faces or its bounds are flat to within
// 1e-12 on every axis.
bool asPart(const Mesh& source, Mesh& part);

}  // namespace insert
