// Detail tiles laid over a base mesh: a display-only tiled mesh that starts
// with a copy of the base and adds one small tile (studs, scales, chain
// rings, weave or plates) on every face that is not masked, bent to the
// face's bilinear shape and lifted along the interpolated normal.
//
// Tile space (u, v, h): u and v run across the face from 0 to 1 (a tile may
// reach past the square), h is the height in units of the tile size times
// the face's mean side length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mesh.h"

namespace micro {

// One tile in tile space; faces as in Mesh (fourth index -1 for a triangle).
struct TileMesh
{
    std::vector<vec3> positions;
    std::vector<Face> faces;
};

// Where each base face's tile lies in a tiled mesh.
struct Layout
{
    int tile = 0;
    float size = 1;
    std::vector<int> vertStart;  // F + 1 entries; [0] is the base's point count
    std::vector<int> faceStart;  // F + 1 entries; [0] is the base's face count
    std::vector<uint8_t> plain;  // F entries; 1: the face gets no tile
};

constexpr int kTileKinds = 5;

// "studs", "scales", "chain", "weave", "plates"; "?" for any other value.
const char* tileName(int kind);
// The kind for an exact (lower-case) name or alias, -1 for anything else.
int tileFromName(const std::string& name);
// The tile's face count; the kind is clamped to 0..4.
int tilePolys(int kind);
// The tile of a kind (clamped to 0..4), made once and kept.
const TileMesh& tileMesh(int kind);

// One byte per face: 1 when the mean mask of its corners is at least 0.5.
// All 0 when the mask does not hold one value per point.
std::vector<uint8_t> plainFaces(const Mesh& mesh);
// One face's entry of plainFaces; the mask must hold one value per point.
uint8_t facePlain(const Mesh& mesh, int face);

// The tiled mesh of `base`, filling `layout`. Kind clamped to 0..4, size to
// 0.2..3 (a size that is not finite counts as 1). The result has adjacency
// and normals but no BVH.
Mesh build(const Mesh& base, int kind, float size, Layout& layout);

// Places again the tiles of the listed base faces (any order; invalid
// indices ignored) after their points moved, copying the base points they
// use. `tiled` was built with `layout` from a base with the same faces and
// plain flags.
void update(const Mesh& base, const std::vector<int>& faces, const Layout& layout, Mesh& tiled);

// Writes the tile points of base face `face` into the tiled mesh.
void placeTile(const Mesh& base, int face, const Layout& layout, Mesh& tiled);

}  // namespace micro
