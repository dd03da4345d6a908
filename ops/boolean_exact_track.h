// The cutter's record of what CGAL's corefinement makes, for the units that
// run it (the mend of a surface passing through itself, and the cut).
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
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#pragma GCC diagnostic pop

#include "ops/boolean_exact_cgal.h"

namespace ops {

namespace exact {

namespace PMP = CGAL::Polygon_mesh_processing;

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

}  // namespace exact

}  // namespace ops
