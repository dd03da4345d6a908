// The mend of a cut result after its exact points are rounded to float: cut
// points that round onto or right beside each other, and triangles that
// round flat, leave the surface closed and two-manifold but with faces of no
// area. Read only by the cut.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ops {

namespace exact {

// One triangle of a result record: its solid's id, its source face, and its
// corners (the lowest first, in winding order). Triangles sorted by this key
// are the record's order.
using TriKey = std::array<uint32_t, 5>;

// Mends the record's triangles `keys` (sorted) over points of `propCount`
// floats each, the points before `firstCut` being points the solids were
// built with (the first solid's before `firstB`): a side between points
// closer than two millionths of the result's diagonal, one of them a cut
// point or the two of different solids, is collapsed into one of its ends
// (a built point stays, else the lower one), and a triangle thinner than a
// millionth of its longest side has that side flipped, or its shortest
// collapsed. Only collapses and flips that keep the surface closed,
// two-manifold and unfolded are made, in triangle order, so the result does
// not depend on the thread count; triangles keep their solid and source
// face (a flipped pair takes the face of the side's far triangle). A
// collapsed point is named in `mergeFrom` beside the point it went into in
// `mergeTo`; the keys come back sorted. Nothing changes where no triangle
// needs it. False when a triangle the cut made (at a cut point, or joining
// both solids' points) is left without area; a short side no collapse may
// take stays.
bool mendRounded(std::vector<TriKey>& keys, const std::vector<float>& props, uint32_t propCount, uint32_t firstB,
                 uint32_t firstCut, std::vector<uint32_t>& mergeFrom, std::vector<uint32_t>& mergeTo);

}  // namespace exact

}  // namespace ops
