// The cell grid of the solid builders: a box of equal cubic cells, one byte
// per cell telling whether it lies inside a solid. Builders lay a grid over
// their inputs, fill it from closed meshes, combine or carve the bytes and
// extract one closed quad surface pulled back onto the inputs.
//
// Every function gives the same result whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/mesh.h"

namespace ops {

// Cell (x, y, z) is entry x + nx * (y + ny * z) of `cells` and spans origin +
// (x, y, z) * size to origin + (x + 1, y + 1, z + 1) * size; grid corner (i,
// j, k) lies at origin + (i, j, k) * size. Cells outside the box count as
// outside. Once filled, `cells` holds nx * ny * nz entries.
struct Cells
{
    vec3 origin;
    float size = 0;
    int32_t nx = 0, ny = 0, nz = 0;
    std::vector<int8_t> cells;  // 1 inside, 0 outside; empty until filled

    size_t count() const { return size_t(nx) * size_t(ny) * size_t(nz); }
    size_t at(int x, int y, int z) const { return size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z)); }
    // True when the header holds no cell (as laid over bounds that are not finite).
    bool empty() const { return nx <= 0 || ny <= 0 || nz <= 0; }
};

// The grid over the box lo..hi with clamp(resolution, 8, 400) cells along its
// longest side (cell size at least 1e-6 / that count) and a margin of two
// cells on the low side and at least two on the high side. `cells` stays
// empty. Bounds that are not finite give an empty header (all counts 0).
Cells cellsFor(vec3 lo, vec3 hi, int resolution);

// Fills g.cells with the inside of the closed mesh m: one ray per line of
// cells along each axis counts the winding of the faces it crosses, and the
// cells take the majority of the axes whose lines close (a line crossing an
// open border, or 64 surfaces or more, abstains). Overlapping closed pieces
// fill as their union. Faces with the hidden flag are skipped. Builds m's BVH
// when it has none; that is the only change to m.
void cellsFill(Cells& g, Mesh& m);

// The corner offsets of the quad an inside cell emits towards each of its
// six neighbours, in the order +x, -x, +y, -y, +z, -z; each quad winds
// counter-clockwise seen from outside.
extern const int kCellFaceCorners[6][4][3];

// The bare quad surface around the inside cells of a filled grid: cells
// visited z, y, x and directions in the order above, points at grid corners
// numbered in order of first use, group 0. Empty when no cell is inside.
Mesh cellsQuads(const Cells& g);

// Points that pass `filter` (every point when it is empty) are pulled onto
// the nearest of the sources.
using CellFilter = std::function<bool(vec3)>;

// The closed quad surface around the inside cells of a filled grid (corners
// shared, group 0, wound outwards), evened by `iterations` rounds of a
// shrink-free smoothing pair, each followed, when `sources` is not empty, by
// a pull of the points onto the nearest source, and of points near a seam of
// two sources onto the line where they meet. Sources need a BVH and must not
// change during the call. An empty mesh when no cell is inside.
Mesh cellsSurface(const Cells& g, const std::vector<const Mesh*>& sources, int iterations, const CellFilter& filter);

// For every cell of a filled grid: 0 outside, else the squared distance in
// cells (between cell indices) to the nearest outside cell. Empty when the
// grid is not filled.
std::vector<double> cellsDepth2(const Cells& g);

}  // namespace ops
