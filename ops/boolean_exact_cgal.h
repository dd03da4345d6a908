// The exact cutter's own parts, shared by its units and read by no other:
// the solid unit (records into solids: the checks, the pinch split, the
// self-crossing test), the mend of a surface passing through itself and the
// cut (two solids into a result record); the last two also read
// boolean_exact_track.h. Each solid is a Surface_mesh whose points are read by the
// filtered double kernel for the tests and by an exact point map for the
// cutting; cut points stay exact until the result is written, where they
// are rounded once to float.
//
// CGAL's preconditions are compiled out, so everything they would assert is
// checked first: finite points, corners naming points, every side used by
// exactly two triangles running it opposite ways, no pinched points (split
// into one point per fan), no surface passing through itself (mended by
// autorefinement), and an outward surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include "ops/boolean_exact.h"

namespace ops {

namespace exact {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using EK = CGAL::Exact_predicates_exact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
using VD = SM::Vertex_index;
using FD = SM::Face_index;
using HD = SM::Halfedge_index;

constexpr uint32_t kUnset = 0xffffffffu;
constexpr uint32_t kMaxProps = 16;

}  // namespace exact

struct SolidData
{
    using SM = exact::SM;
    using VD = exact::VD;
    using FD = exact::FD;
    using EK = exact::EK;
    SM tm;
    SM::Property_map<VD, EK::Point_3> exact;
    SM::Property_map<VD, uint32_t> point;  // the record's point, kUnset for a cut point
    SM::Property_map<VD, uint32_t> made;   // the vertex's number as built, kUnset for a cut point
    SM::Property_map<FD, uint32_t> tri;    // the record's triangle the face lies in
    uint32_t propCount = 3;
    std::vector<float> props;     // the record's points
    std::vector<uint32_t> tris;   // the record's triangles
    std::vector<uint32_t> faceIds;
    std::vector<uint32_t> runOf;  // per record triangle: its run's id
};

namespace exact {

// Values carried by the point of `v` (propCount - 3 floats into out): the
// record's point, or for a cut point the values of the record triangle it
// lies in, interpolated at its exact position.
void carriedAt(const SolidData& s, VD v, float* out);

// Makes a solid that passes through itself one surface (autorefinement); its
// new points take values of their own. A status.
int mendSelfCrossings(SolidData& s);

}  // namespace exact

}  // namespace ops
