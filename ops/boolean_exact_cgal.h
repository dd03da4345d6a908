// The exact cutter's own parts, shared by its two units and read by no
// other: the solid unit (records into solids: the checks, the pinch split,
// the self-crossing test and its mend) and the cut unit (two solids into a
// result record). Each solid is a Surface_mesh whose points are read by the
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
#include <unordered_map>
#include <utility>
#include <vector>

// The self-intersection test hands its kernel's construction functors, empty
// objects with nothing to read, on by reference; g++ takes them for values
// that may be read before they are set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>
#pragma GCC diagnostic pop

#include "ops/boolean_exact.h"

namespace ops {

namespace exact {

namespace PMP = CGAL::Polygon_mesh_processing;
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

// Follows the cutter's new faces and copies: each subface inherits the
// triangle it was cut from; cut points are noted with their node so the
// second solid's copy of a seam point can take the first solid's values.
struct Tracker : PMP::Corefinement::Default_visitor<SM>
{
    struct State
    {
        SolidData* solids[2] = {nullptr, nullptr};
        uint32_t splitTri = kUnset;
        std::unordered_map<size_t, uint32_t> nodeInA;  // node -> vertex of the first solid
        std::unordered_map<uint32_t, size_t> nodeOfB;  // vertex of the second solid -> node
        std::vector<std::pair<uint32_t, uint32_t>> outFace;   // per output face: solid, record triangle
        std::vector<std::pair<uint32_t, uint32_t>> outPoint;  // per output point: solid, vertex
    };
    State* st = nullptr;

    int which(const SM& tm) const
    {
        if (st->solids[0] && &st->solids[0]->tm == &tm)
            return 0;
        if (st->solids[1] && &st->solids[1]->tm == &tm)
            return 1;
        return -1;
    }

    void before_subface_creations(FD f, SM& tm)
    {
        int s = which(tm);
        st->splitTri = s < 0 ? kUnset : st->solids[s]->tri[f];
    }
    void after_subface_created(FD f, SM& tm)
    {
        int s = which(tm);
        if (s >= 0)
            st->solids[s]->tri[f] = st->splitTri;
    }
    void new_vertex_added(std::size_t node, VD v, const SM& tm)
    {
        int s = which(tm);
        if (s == 0)
            st->nodeInA.emplace(node, uint32_t(v));
        else if (s == 1)
            st->nodeOfB.emplace(uint32_t(v), node);
    }
    void intersection_point_detected(std::size_t node, int type, HD h1, HD h2, const SM& tm1, const SM& tm2,
                                     bool targetOn, bool sourceOn)
    {
        // An original point standing on the other surface is a node too.
        auto note = [&](int s, VD v) {
            if (s == 0)
                st->nodeInA.emplace(node, uint32_t(v));
            else if (s == 1)
                st->nodeOfB.emplace(uint32_t(v), node);
        };
        if (type == PMP::Corefinement::ON_VERTEX)
            note(which(tm2), tm2.target(h2));
        if (targetOn)
            note(which(tm1), tm1.target(h1));
        else if (sourceOn)
            note(which(tm1), tm1.source(h1));
    }
    void after_face_copy(FD fOld, const SM& tmOld, FD fNew, SM& out)
    {
        int s = which(tmOld);
        if (size_t(fNew) >= st->outFace.size())
            st->outFace.resize(size_t(fNew) + 1, {kUnset, kUnset});
        st->outFace[size_t(fNew)] = {uint32_t(s), s < 0 ? kUnset : st->solids[s]->tri[fOld]};
        (void)out;
    }
    void after_vertex_copy(VD vSrc, const SM& tmSrc, VD vNew, SM& out)
    {
        if (size_t(vNew) >= st->outPoint.size())
            st->outPoint.resize(size_t(vNew) + 1, {kUnset, kUnset});
        st->outPoint[size_t(vNew)] = {uint32_t(which(tmSrc)), uint32_t(vSrc)};
        (void)out;
    }
};

// Values carried by the point of `v` (propCount - 3 floats into out): the
// record's point, or for a cut point the values of the record triangle it
// lies in, interpolated at its exact position.
void carriedAt(const SolidData& s, VD v, float* out);

}  // namespace exact

}  // namespace ops
