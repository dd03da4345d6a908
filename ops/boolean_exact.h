// Exact booleans of closed triangle solids, and the conversions between a
// `Mesh` and the solids' triangle record.
//
// A `SolidMesh` is the flat record a solid is made from and read back as:
// per point `propCount` floats (x, y, z, then values carried along: colour
// r, g, b and mask for our meshes), three point indices per triangle, the
// source face of each triangle, runs of triangles tagged by the id of the
// solid they came from, and pairs of points that stand at one position.
//
// The cutting itself lives behind `makeSolid` and `combineSolids`, in the
// only two units that include CGAL (boolean_exact_solid.cpp and
// boolean_exact_cut.cpp, which share boolean_exact_cgal.h); cut points are
// found exactly and rounded once to float. Statuses: 0 usable; 1 a point that is not finite; 2 not one
// closed surface (an open side, a side of three or more triangles, or two
// triangles running one side the same way); 3 a corner naming no point; 4 a
// property array that is not whole points; 5 face id or run lists that do not
// fit the triangles; 6 anything else (a surface passing through itself that
// could not be mended, an inside-out surface, a result that is not a closed
// solid, a fault inside the cutter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/mesh.h"

namespace ops {

struct SolidMesh
{
    uint32_t propCount = 3;
    std::vector<float> props;          // propCount floats per point
    std::vector<uint32_t> tris;        // three point indices per triangle
    std::vector<uint32_t> faceIds;     // per triangle: its source face
    std::vector<uint32_t> runStarts;   // run r: corners runStarts[r] .. runStarts[r + 1]
    std::vector<uint32_t> runIds;      // per run: the solid's id
    std::vector<uint32_t> mergeFrom;   // points standing where mergeTo's stand
    std::vector<uint32_t> mergeTo;
    float tolerance = 0;

    size_t pointCount() const { return propCount ? props.size() / propCount : 0; }
    size_t triCount() const { return tris.size() / 3; }
};

enum SolidStatus : int
{
    kSolidOk = 0,
    kSolidNonFinite = 1,
    kSolidNotClosed = 2,
    kSolidBadIndex = 3,
    kSolidBadProps = 4,
    kSolidBadLists = 5,
    kSolidUnusable = 6,
};

// A solid ready to be cut: made by makeSolid, used up by combineSolids.
struct SolidData;
struct Solid
{
    std::shared_ptr<SolidData> data;  // null unless status is 0
    int status = kSolidOk;
};

// The first of n fresh solid ids (program-wide, never handed out twice).
uint32_t reserveSolidIds(uint32_t n);

// The record of one mesh as solid `id` (property count 7: position, colour,
// mask): triangles follow face order, a quad splitting along its shorter
// diagonal (0-2 on ties); white points and mask 0 where the mesh holds no
// whole colour or mask array. Hidden faces go in like the others.
SolidMesh toManifold(const Mesh& mesh, uint32_t id);

// Checks the record and builds its solid: a point where separate fans of
// triangles touch is split, a surface passing through itself is first made
// one surface. Triangles with a repeated corner are left out (they enclose
// nothing). The solid takes over the record's arrays.
Solid makeSolid(SolidMesh mesh);

// makeSolid of both records at once, each on its half of the team, so that
// one's serial steps overlap the other's work. The same two solids as two
// makeSolid calls.
void makeSolids(SolidMesh a, SolidMesh b, Solid& outA, Solid& outB);

// op 0 union, 1 a minus b, any other the intersection. Both solids are used
// up. The status of the result; on 0 `out` holds it: properties carried and
// interpolated on new points (the first solid's values on the seam), the
// triangles of each source solid in one run tagged with its id (the second
// solid's turned over under a difference), each with its source face id.
int combineSolids(Solid& a, Solid& b, int op, SolidMesh& out);

// --- reading a result back ---

// What readBack needs of the two source meshes (the record's first id
// belongs to `a`, id + 1 to `b`).
struct ReadBackResult
{
    Mesh mesh;
    std::string error;  // empty on success
};

// Builds the mesh of a result record: welds merged points, restores the
// quads whose two triangles came through whole (with their crease bits), maps
// b's polygroups above a's, and tags every side whose faces turn by more than
// 35 degrees. `op` only picks the wording of an empty result.
ReadBackResult readBack(const SolidMesh& result, const Mesh& a, const Mesh& b, uint32_t id, int op);

// The text a status gives in a message ("is not one closed surface ...").
const char* solidReason(int status);

}  // namespace ops
