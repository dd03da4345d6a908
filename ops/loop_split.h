// Polygon sides across faces, and the loop-splitting engine: strips of new
// polygons inserted along chosen sides, with the points of each cut slid
// apart into their faces and the holes where three or more cuts meet filled.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/mesh.h"

// The face across side k (corner k to corner k + 1) of face f whose matching
// side runs the other way: its index in the low 32 bits and its side number
// in the high 32 bits; -1 when there is none. Needs the adjacency.
int64_t otherSide(const Mesh& m, int f, int k);
// The face and side of an otherSide result (face -1 for none).
inline int otherFace(int64_t r) { return int(int32_t(uint32_t(uint64_t(r)))); }
inline int otherCorner(int64_t r) { return int(uint64_t(r) >> 32); }

// Options of splitAlong.
struct SplitOpts
{
    // True for a side to split along (face, side, face across or -1). Called
    // from several threads at once.
    std::function<bool(int, int, int)> edgeTest;
    // How far the new points reach into a face; 0 or less: not at all.
    std::function<float(int)> offset;
    // Slide along the mean of the unmarked side directions, else towards
    // the mean of the face centres.
    bool average = true;
    // The offset is a distance (divided by a sine term), else a fraction of
    // a local length.
    bool constant = false;
    // Strips across each split side; below 1 none.
    int strips = 1;
    // Strip points on a quadratic curve; corner-fill centres halfway back.
    bool round = false;
    // Polygroup of every new polygon; -1: from the neighbours or one fresh id.
    int newGroup = -1;
    // Fill every corner of three or more cuts with triangles.
    bool triCorners = true;
};

// Splits `src` (adjacency and normals current, colours and mask per point)
// along the sides the edge test picks and returns the new mesh: source
// points first, then new ones; source faces at their indices, then the new
// polygons. *newPolys grows by one per new polygon. With nothing to split, or
// when a fresh polygroup id would leave the id range, an empty mesh.
Mesh splitAlong(const Mesh& src, const SplitOpts& opts, int* newPolys);

// The indices i in [0, n) for which pred(i) holds, ascending; blocks of the
// range are tested in parallel and joined in order.
template <class P>
std::vector<int> pickInOrder(int64_t n, P&& pred)
{
    const int64_t B = n < 32768 ? 1 : n < 4194304 ? n / 16384 : 256;
    std::vector<std::vector<int>> hits(static_cast<size_t>(B));
#pragma omp parallel for schedule(dynamic, 1) if (B > 1)
    for (int64_t b = 0; b < B; ++b)
    {
        std::vector<int>& out = hits[size_t(b)];
        for (int64_t i = n * b / B; i < n * (b + 1) / B; ++i)
            if (pred(int(i)))
                out.push_back(int(i));
    }
    size_t total = 0;
    for (const std::vector<int>& h : hits)
        total += h.size();
    std::vector<int> all;
    all.reserve(total);
    for (const std::vector<int>& h : hits)
        all.insert(all.end(), h.begin(), h.end());
    return all;
}

// Appends polygon p with the word `group` to m's faces and groups: nothing
// below 3 points, a triangle or quad as it is, more points as a fan of quads
// round p[0] closed by a triangle when the count is odd.
void emitPoly(Mesh& m, const std::vector<int>& p, int group);
