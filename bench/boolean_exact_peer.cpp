// The exact booleans' peer: CGAL's corefinement union alone on the same
// triangle records, both solids built as plain surfaces with exact point
// maps, nothing checked, tracked or carried. Kept out of the program so that
// its build never waits on it.
#include <cstddef>

// As in the cutter's own units: g++ takes the empty functors the cutter
// hands on by reference for values that may be read before they are set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>
#pragma GCC diagnostic pop

#include "bench/boolean_exact_peer.h"

namespace benchpeer {

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using EK = CGAL::Exact_predicates_exact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
using VD = SM::Vertex_index;

}  // namespace

size_t bareUnion(const ops::SolidMesh& a, const ops::SolidMesh& b)
{
    SM tm[2], result;
    SM::Property_map<VD, EK::Point_3> exact[2];
    const ops::SolidMesh* in[2] = {&a, &b};
    for (int k = 0; k < 2; ++k)
    {
        const ops::SolidMesh& m = *in[k];
        tm[k].reserve(m.pointCount(), m.tris.size() / 2, m.triCount());
        exact[k] = tm[k].add_property_map<VD, EK::Point_3>("v:exact").first;
        for (size_t i = 0; i < m.pointCount(); ++i)
        {
            const float* q = &m.props[i * m.propCount];
            VD v = tm[k].add_vertex(K::Point_3(q[0], q[1], q[2]));
            exact[k][v] = EK::Point_3(q[0], q[1], q[2]);
        }
        for (size_t t = 0; t < m.triCount(); ++t)
            tm[k].add_face(VD(m.tris[t * 3]), VD(m.tris[t * 3 + 1]), VD(m.tris[t * 3 + 2]));
    }
    auto resultExact = result.add_property_map<VD, EK::Point_3>("v:exact").first;
    PMP::corefine_and_compute_union(tm[0], tm[1], result, CGAL::parameters::vertex_point_map(exact[0]),
                                    CGAL::parameters::vertex_point_map(exact[1]),
                                    CGAL::parameters::vertex_point_map(resultExact));
    return result.number_of_faces();
}

}  // namespace benchpeer
