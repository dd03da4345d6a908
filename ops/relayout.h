// Laying a level out anew as the division of the level below it: after the
// lower level's faces or points were renumbered or their corners turned, the
// level made from it by one subdivision step gets the face order and point
// numbers that ops::subdivide of the changed lower level would give it, so
// that stepping between the levels (ops/carry_up.h) pairs the right points.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mesh.h"

namespace ops {

// Corner rule of one face: new corner k is old corner r + k, or r - k with
// kTurnReversed, modulo the face's corner count (r in bits 0 and 1).
constexpr uint8_t kTurnReversed = 4;

inline int turnedCorner(uint8_t turn, int k, int n)
{
    const int r = turn & 3;
    return (turn & kTurnReversed) ? ((r - k) % n + n) % n : (r + k) % n;
}

// The crease bits of a face of n corners after its corners moved by `turn`:
// each side keeps its flag; bits past the face's sides end cleared.
uint8_t turnedCreases(uint8_t bits, uint8_t turn, int n);
// The texture coordinates of a face after its corners moved by `turn`.
FaceUV turnedUVs(const FaceUV& uv, uint8_t turn, int n);

// Where the elements of a level stood before it was laid out anew. An empty
// list means "unchanged" (the index itself, or `allTurn` for every face).
struct LevelMap
{
    std::vector<int> pointFrom;  // per point: its index before
    std::vector<int> faceFrom;   // per face: its index before
    std::vector<uint8_t> turn;   // per face: how its corners moved
    uint8_t allTurn = 0;

    int point(size_t i) const { return pointFrom.empty() ? int(i) : pointFrom[i]; }
    int face(size_t f) const { return faceFrom.empty() ? int(f) : faceFrom[f]; }
    uint8_t turnOf(size_t f) const { return turn.empty() ? allTurn : turn[f]; }
};

// `coarse` has been laid out anew (its faces are final; `coarseMap` says
// where its points and faces were), and `fine` is laid out as ops::subdivide
// laid out the division of coarse's former layout. Makes in `out` fine laid
// out as ops::subdivide(coarse) would lay it out: faces in its order and
// winding, points renumbered, with positions, normals, colours, mask, light,
// group words, crease bits and texture coordinates moved along, the name and
// placement kept, no derived data. `fineMap`, when given, receives where
// out's elements were in fine, ready to lay out the level above. False, with
// `out` untouched, when fine does not have that layout (counts, corners or a
// map that is not a permutation).
bool relayoutDivided(const Mesh& coarse, const LevelMap& coarseMap, const Mesh& fine, Mesh& out, LevelMap* fineMap);
// The same in place: fine is replaced by the new layout (false: untouched).
bool relayoutDivided(const Mesh& coarse, const LevelMap& coarseMap, Mesh& fine, LevelMap* fineMap);

// `fine` has the connectivity of one division of `coarse` in a numbering
// of its own: cornerPoint[v] is its point at coarse point v, facePoint[g]
// its point at the middle of coarse face g. Makes in `out` fine laid out as
// ops::subdivide(coarse) lays out its division, everything moved along as
// relayoutDivided moves it; fine's points on no face follow in index order.
// `fineMap` receives where out's elements were. False, with `out`
// untouched, when fine's quads are not that division.
bool relayoutAsDivision(const Mesh& coarse, const std::vector<int>& cornerPoint, const std::vector<int>& facePoint,
                        const Mesh& fine, Mesh& out, LevelMap* fineMap);

// Moves a per-point array of a level laid out anew to its new numbering;
// left alone unless it holds one entry per point of `map`.
void relayoutPoints(std::vector<vec3>& values, const LevelMap& map);
void relayoutPoints(std::vector<float>& values, const LevelMap& map);

}  // namespace ops
