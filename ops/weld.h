// Joining the points of a mesh that fall into one cell of a fine grid (or
// lie at one position), and rebuilding the mesh on the joined points. The
// merge of visible subtools, Weld Points, the insert brush and DuriVozi's
// reading of loose faces share these, so all key points the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mesh.h"

namespace ops {

// One grid cell: the coordinates times the grid scale, each rounded to the
// nearest integer (halves away from zero). 64 bits, so points far from the
// origin relative to the cell size keep distinct cells; wherever a cell
// fits in 32 bits it is the same as a 32-bit one.
struct WeldCell
{
    int64_t x = 0, y = 0, z = 0;

    bool operator==(const WeldCell& o) const { return x == o.x && y == o.y && z == o.z; }
};

// A point and its cell, ordered by cell (x, then y, then z), then by point,
// so a sorted run holds a cell's points in index order.
struct WeldKeyed
{
    WeldCell cell;
    int32_t point = 0;

    bool operator<(const WeldKeyed& o) const
    {
        if (cell.x != o.cell.x)
            return cell.x < o.cell.x;
        if (cell.y != o.cell.y)
            return cell.y < o.cell.y;
        if (cell.z != o.cell.z)
            return cell.z < o.cell.z;
        return point < o.point;
    }
};

// Cells per model unit for a grid whose cell is `tolerance` times the length
// of the diagonal of m's bounds, the cell at least 1e-9 long.
double weldScale(const Mesh& m, double tolerance);

// The cell of p; false when a coordinate is not finite or its scaled value
// does not fit in 64 bits. Such a point joins no other.
bool weldCell(vec3 p, double scale, WeldCell& cell);

// The points' new numbering: the first point of each cell (in index order)
// keeps its data and gets the next new index, every later point of the cell
// the index of that first one. `kept` receives the old index of each new
// point, `newIndex` the new index of each old point. Returns the number of
// points joined to an earlier one.
int64_t weldMap(const std::vector<vec3>& points, double scale, std::vector<int>& newIndex, std::vector<int>& kept);

// weldMap with a cell for every position: only points at equal positions
// join (0 and -0 are equal); a point that is not finite joins none.
int64_t weldEqualMap(const std::vector<vec3>& points, std::vector<int>& newIndex, std::vector<int>& kept);

// Sets out's points to the points `kept` of m, in that order: position,
// colour (white for a point past m's colours) and mask (0 past its mask).
void pickPoints(const Mesh& m, const std::vector<int>& kept, Mesh& out);

// The mesh on the joined points: the kept points with their position,
// colour (white where m has none) and mask (0 where none); every face with
// its corners renumbered, dropped when two of its corners became one point
// (a quad is not turned into a triangle), the others with m's polygroup word
// (word 1 when m does not hold one per face). No normals, light, creases,
// UVs or derived data; the name and transform are m's.
Mesh weldApply(const Mesh& m, const std::vector<int>& newIndex, const std::vector<int>& kept);

}  // namespace ops
