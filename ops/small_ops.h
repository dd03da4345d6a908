// Helpers the operators share.
#pragma once

#include <vector>

#include "core/mesh.h"

namespace ops {

// The faces of `m` with every quad (a, b, c, d) split into (a, b, c) and
// (a, c, d), both with the quad's group word (0 past a short word array).
// With `creases` / `uvs` given, the per-face arrays follow the split when
// they hold one entry per face and come back empty otherwise. The outputs may
// be m's own arrays.
void splitQuads(const Mesh& m, std::vector<Face>& faces, std::vector<int>& groups, std::vector<uint8_t>* creases,
                std::vector<FaceUV>* uvs);

}  // namespace ops
