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

// The point normals of `m`: its own when it holds one per point, else ones
// made from its faces into `made`.
const vec3* pointNormals(const Mesh& m, std::vector<vec3>& made);

// The faces of `m` whose `keep` flag is set, in face order, with their
// points numbered in order of first use (face by face, corner by corner).
struct Picked
{
    std::vector<int> faces;  // the kept faces
    std::vector<int> map;    // per point of m: its number, -1 when no kept face uses it
    std::vector<int> from;   // per number: the point of m
};
Picked pickFaces(const Mesh& m, const std::vector<uint8_t>& keep);

}  // namespace ops
