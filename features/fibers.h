// What the fiber files share: the stateless random source of growth, the
// value noise that thins strands in patches, the attempt count and the
// polygon limit.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "scene/records.h"

struct Mesh;
struct SubTool;

namespace fibers
{

// A growth estimated above this many polygons is refused.
constexpr uint64_t kMaxPolygons = 20000000;
// Points along a strand: segments clamped to 1..16, plus one.
constexpr int kMaxSegments = 16;
constexpr int kMaxSides = 8;

// Strand attempts for the settings: max thousands (at most 2000), a tenth
// with fast; at least 1.
uint64_t attempts(const FiberSettings& s);
// Estimated polygons of a growth (sides x segments x attempts), as the limit
// test sees it; 0 when the test does not apply.
uint64_t estimate(const FiberSettings& s);

// A number setting with its range, by its key in the settings file and its
// script word: max first, then the ten that follow it in the file.
struct Range
{
    const char* key;
    float FiberSettings::*field;
    float lo, hi;
};
extern const Range kRanges[11];

// SubTool::fiberSync; without normals the preview mesh is left without its
// normals (for a caller that rebuilds them with the mesh's adjacency).
bool sync(SubTool& tool, bool normals);

// The point-to-face and point-to-point tables of a mesh of `strands` strands
// laid one after another, each of `perPoints` points and `perFaces` faces
// that name only its own points and repeat the first strand's faces moved by
// its first point: the first strand's tables, written for every strand. The
// same tables Mesh::buildAdjacency builds.
void strandAdjacency(Mesh& m, size_t strands, size_t perPoints, size_t perFaces);

}  // namespace fibers

inline uint32_t fiberHash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A float in [0, 1) from the key.
inline float fiberRandom(uint32_t k) { return float(fiberHash(k) >> 8) * (1.0f / 16777216.0f); }

// Value noise on a unit lattice, in [0, 1).
float fiberNoise(vec3 p);
