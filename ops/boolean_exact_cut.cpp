// Two solids into a result record: the cut, and the record's points and
// triangles put in one order whatever order the cutter made them in.
#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include "core/parallel_sort.h"
#include "ops/boolean_exact_round.h"
#include "ops/boolean_exact_track.h"

namespace ops {

using namespace exact;

int combineSolids(Solid& a, Solid& b, int op, SolidMesh& out)
{
    out = SolidMesh();
    if (!a.data || !b.data || a.status != kSolidOk || b.status != kSolidOk)
        return kSolidUnusable;
    a.status = b.status = kSolidUnusable;
    if (a.data->propCount != b.data->propCount)
        return kSolidUnusable;
    try
    {
        // The cutter orders some of its work by the meshes' addresses: both
        // live side by side, the first solid first, so every run cuts alike.
        auto both = std::make_unique<std::array<SolidData, 2>>();
        (*both)[0] = std::move(*a.data);
        (*both)[1] = std::move(*b.data);
        a.data.reset();
        b.data.reset();
        SolidData* A = &(*both)[0];
        SolidData* B = &(*both)[1];
        SM result;
        auto resultExact = result.add_property_map<VD, EK::Point_3>("v:exact").first;
        Tracker::State st;
        st.solids[0] = A;
        st.solids[1] = B;
        Tracker vis;
        vis.st = &st;
        auto npA = CGAL::parameters::vertex_point_map(A->exact).visitor(vis);
        auto npB = CGAL::parameters::vertex_point_map(B->exact);
        auto npR = CGAL::parameters::vertex_point_map(resultExact);
        std::array<boost::optional<SM*>, 4> outputs;
        const auto which = op == 0   ? PMP::Corefinement::UNION
                           : op == 1 ? PMP::Corefinement::TM1_MINUS_TM2
                                     : PMP::Corefinement::INTERSECTION;
        outputs[which] = &result;
        // One output map type for all four outputs: every op goes through
        // one instance of the cutter.
        const bool ok = PMP::corefine_and_compute_boolean_operations(A->tm, B->tm, outputs, npA, npB,
                                                                     std::make_tuple(npR, npR, npR, npR))[which];
        if (!ok || result.has_garbage())
            return kSolidUnusable;

        const uint32_t P = A->propCount;
        const size_t V = result.number_of_vertices(), F = result.number_of_faces();
        if (st.outPoint.size() < V || st.outFace.size() < F || V >= kUnset || F * 3 >= kUnset)
            return kSolidUnusable;
        for (size_t v = 0; v < V; ++v)
            if (st.outPoint[v].first > 1)
                return kSolidUnusable;
        // The cutter numbers its new points and faces in an order of its own
        // that changes from run to run: the record takes the points the
        // first solid was built with, then those of the second, each in the
        // order they were built, then every other point (cut, or added where
        // a solid passed through itself) by its exact place, and each run's
        // triangles by source triangle and corners.
        std::vector<uint32_t> order(V), rank(V), made(V);
        int64_t built = 0, builtA = 0;
#pragma omp parallel for schedule(static, 4096) reduction(+ : built, builtA)
        for (int64_t v = 0; v < int64_t(V); ++v)
        {
            const auto src = st.outPoint[size_t(v)];
            order[size_t(v)] = uint32_t(v);
            made[size_t(v)] = (src.first == 0 ? A : B)->made[VD(src.second)];
            built += made[size_t(v)] != kUnset;
            builtA += made[size_t(v)] != kUnset && src.first == 0;
        }
        parallelSort(
            order.begin(), order.end(),
            [&](uint32_t x, uint32_t y) {
                const bool cx = made[x] == kUnset, cy = made[y] == kUnset;
                if (cx != cy)
                    return cy;
                if (!cx)
                    return std::make_pair(st.outPoint[x].first, made[x]) <
                           std::make_pair(st.outPoint[y].first, made[y]);
                const CGAL::Comparison_result c = CGAL::compare_xyz(resultExact[VD(x)], resultExact[VD(y)]);
                if (c != CGAL::EQUAL)
                    return c == CGAL::SMALLER;
                return st.outPoint[x] < st.outPoint[y];
            },
            kParallelSortMin);
#pragma omp parallel for schedule(static, 4096)
        for (int64_t i = 0; i < int64_t(V); ++i)
            rank[order[size_t(i)]] = uint32_t(i);
        out.propCount = P;
        out.props.resize(V * P);
#pragma omp parallel for schedule(static, 1024)
        for (int64_t v = 0; v < int64_t(V); ++v)
        {
            float* o = &out.props[size_t(rank[size_t(v)]) * P];
            const EK::Point_3& e = resultExact[VD(uint32_t(v))];
            o[0] = float(CGAL::to_double(e.x()));
            o[1] = float(CGAL::to_double(e.y()));
            o[2] = float(CGAL::to_double(e.z()));
            const auto src = st.outPoint[size_t(v)];
            const SolidData* S = src.first == 0 ? A : B;
            VD sv(src.second);
            if (src.first == 1)
            {
                // A seam point takes the first solid's values.
                auto node = st.nodeOfB.find(src.second);
                if (node != st.nodeOfB.end())
                {
                    auto inA = st.nodeInA.find(node->second);
                    if (inA != st.nodeInA.end())
                        S = A, sv = VD(inA->second);
                }
            }
            float carried[kMaxProps];
            carriedAt(*S, sv, carried);
            std::copy(carried, carried + (P - 3), o + 3);
        }

        // Per face: its run's id, then its source triangle and its corners,
        // the lowest first.
        std::vector<TriKey> keyOf(F);
        int bad = 0;
#pragma omp parallel for schedule(static, 4096) reduction(| : bad)
        for (int64_t f = 0; f < int64_t(F); ++f)
        {
            const auto src = st.outFace[size_t(f)];
            const SolidData* S = src.first == 0 ? A : src.first == 1 ? B : nullptr;
            if (!S || src.second >= S->runOf.size())
            {
                bad = 1;
                continue;
            }
            HD h = result.halfedge(FD(uint32_t(f)));
            uint32_t c[3];
            for (int k = 0; k < 3; ++k, h = result.next(h))
                c[k] = rank[uint32_t(result.target(result.prev(h)))];
            const int low = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
            keyOf[size_t(f)] = {S->runOf[src.second], S->faceIds[src.second], c[low], c[(low + 1) % 3],
                                c[(low + 2) % 3]};
        }
        if (bad)
            return kSolidUnusable;
        // Triangles grouped by the id of the solid they came from.
        parallelSort(keyOf.begin(), keyOf.end());
        // Rounding may bring cut points together and flatten triangles.
        if (!mendRounded(keyOf, out.props, P, uint32_t(builtA), uint32_t(built), out.mergeFrom, out.mergeTo))
            return kSolidUnusable;
        const size_t kept = keyOf.size();
        out.tris.resize(kept * 3);
        out.faceIds.resize(kept);
#pragma omp parallel for schedule(static, 4096)
        for (int64_t f = 0; f < int64_t(kept); ++f)
        {
            const auto& k = keyOf[size_t(f)];
            uint32_t* t = &out.tris[size_t(f) * 3];
            t[0] = k[2], t[1] = k[3], t[2] = k[4];
            out.faceIds[size_t(f)] = k[1];
        }
        out.runStarts.push_back(0);
        for (size_t f = 0; f < kept; ++f)
            if (f + 1 == kept || keyOf[f][0] != keyOf[f + 1][0])
            {
                out.runIds.push_back(keyOf[f][0]);
                out.runStarts.push_back(uint32_t(f + 1) * 3);
            }
        return kSolidOk;
    }
    catch (const std::exception&)
    {
        out = SolidMesh();
        return kSolidUnusable;
    }
}

}  // namespace ops
