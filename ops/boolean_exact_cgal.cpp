// The exact cutter behind makeSolid and combineSolids: the only unit that
// includes CGAL. Each solid is a Surface_mesh whose points are read by the
// filtered double kernel for the self-intersection test and by an exact
// point map for the cutting; cut points stay exact until the result is
// written, where they are rounded once to float.
//
// CGAL's preconditions are compiled out, so everything they would assert is
// checked here first: finite points, corners naming points, every side used
// by exactly two triangles running it opposite ways, no pinched points (split
// into one point per fan), no surface passing through itself (mended by
// autorefinement), and an outward surface.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>
#include <utility>

// The self-intersection test hands its kernel's construction functors, empty
// objects with nothing to read, on by reference; g++ takes them for values
// that may be read before they are set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#pragma GCC diagnostic pop

#include "core/parallel_sort.h"
#include "ops/boolean_exact.h"

namespace PMP = CGAL::Polygon_mesh_processing;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using EK = CGAL::Exact_predicates_exact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
using VD = SM::Vertex_index;
using FD = SM::Face_index;
using HD = SM::Halfedge_index;

constexpr uint32_t kUnset = 0xffffffffu;
constexpr uint32_t kMaxProps = 16;

}  // namespace

namespace ops {

struct SolidData
{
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

}  // namespace ops

namespace {

using ops::SolidData;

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

struct EdgeKey
{
    uint64_t key;  // smaller point << 32 | larger point
    uint32_t he;   // 3 * triangle + corner: the side from that corner to the next
    bool operator<(const EdgeKey& o) const { return key != o.key ? key < o.key : he < o.he; }
};

// Values carried by the point of `v` (propCount - 3 floats into out): the
// record's point, or for a cut point the values of the record triangle it
// lies in, interpolated at its exact position.
void carriedAt(const SolidData& s, VD v, float* out)
{
    const uint32_t P = s.propCount, C = P - 3;
    if (C == 0)
        return;
    uint32_t p = s.point[v];
    if (p != kUnset)
    {
        std::memcpy(out, &s.props[size_t(p) * P + 3], C * sizeof(float));
        return;
    }
    // The lowest record triangle around it: the cutter's own order of the
    // faces around a point changes from run to run.
    uint32_t t = kUnset;
    for (HD h : CGAL::halfedges_around_target(s.tm.halfedge(v), s.tm))
        if (!s.tm.is_border(h))
            t = std::min(t, s.tri[s.tm.face(h)]);
    if (t == kUnset)
    {
        std::fill(out, out + C, 0.f);
        return;
    }
    const EK::Point_3& e = s.exact[v];
    const double q[3] = {CGAL::to_double(e.x()), CGAL::to_double(e.y()), CGAL::to_double(e.z())};
    const float* c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = &s.props[size_t(s.tris[size_t(t) * 3 + size_t(k)]) * P];
    double e1[3], e2[3], d[3];
    for (int k = 0; k < 3; ++k)
    {
        e1[k] = double(c[1][k]) - c[0][k];
        e2[k] = double(c[2][k]) - c[0][k];
        d[k] = q[k] - c[0][k];
    }
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
    const double dd1 = dot(d, e1), dd2 = dot(d, e2);
    const double den = d11 * d22 - d12 * d12;
    double w1 = 0, w2 = 0;
    if (den > 0)
    {
        w1 = (d22 * dd1 - d12 * dd2) / den;
        w2 = (d11 * dd2 - d12 * dd1) / den;
    }
    double w0 = 1 - w1 - w2;
    w0 = std::max(0.0, w0), w1 = std::max(0.0, w1), w2 = std::max(0.0, w2);
    const double sum = w0 + w1 + w2;
    if (sum > 0)
        w0 /= sum, w1 /= sum, w2 /= sum;
    else
        w0 = 1;
    for (uint32_t k = 0; k < C; ++k)
        out[k] = float(w0 * c[0][3 + k] + w1 * c[1][3 + k] + w2 * c[2][3 + k]);
}

int buildSolid(const ops::SolidMesh& m, SolidData& s)
{
    const uint32_t P = m.propCount;
    if (P < 3 || P > kMaxProps || m.props.size() % P != 0 || m.props.size() / P >= kUnset)
        return ops::kSolidBadProps;
    const size_t N = m.props.size() / P;
    if (m.tris.size() % 3 != 0 || m.tris.size() / 3 >= size_t(kUnset) / 3)
        return ops::kSolidBadLists;
    const size_t T = m.tris.size() / 3;
    if (m.faceIds.size() != T || m.runIds.size() + 1 != m.runStarts.size() || m.runStarts.empty())
        return ops::kSolidBadLists;
    for (size_t r = 0; r < m.runIds.size(); ++r)
        if (m.runStarts[r] > m.runStarts[r + 1] || m.runStarts[r] % 3 != 0)
            return ops::kSolidBadLists;
    if (m.runStarts.front() != 0 || m.runStarts.back() != m.tris.size())
        return ops::kSolidBadLists;

    // Points and corners.
    int bad = 0;
#pragma omp parallel for schedule(static, 4096) reduction(| : bad)
    for (int64_t i = 0; i < int64_t(N); ++i)
        for (uint32_t k = 0; k < 3; ++k)
            if (!std::isfinite(m.props[size_t(i) * P + k]))
                bad |= 1;
#pragma omp parallel for schedule(static, 4096) reduction(| : bad)
    for (int64_t i = 0; i < int64_t(m.tris.size()); ++i)
        if (m.tris[size_t(i)] >= N)
            bad |= 2;
    if (bad & 2)
        return ops::kSolidBadIndex;
    if (bad & 1)
        return ops::kSolidNonFinite;

    // Triangles with a repeated corner enclose nothing and are left out.
    std::vector<uint32_t> kept;
    kept.reserve(T);
    for (size_t t = 0; t < T; ++t)
    {
        const uint32_t* c = &m.tris[t * 3];
        if (c[0] != c[1] && c[1] != c[2] && c[2] != c[0])
            kept.push_back(uint32_t(t));
    }
    const size_t K3 = kept.size() * 3;

    // Every side must be used by exactly two triangles running it opposite ways.
    std::vector<EdgeKey> edges(K3);
#pragma omp parallel for schedule(static, 4096)
    for (int64_t i = 0; i < int64_t(kept.size()); ++i)
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t* c = &m.tris[size_t(kept[size_t(i)]) * 3];
            uint32_t a = c[k], b = c[(k + 1) % 3];
            edges[size_t(i) * 3 + size_t(k)] = {uint64_t(std::min(a, b)) << 32 | std::max(a, b),
                                                uint32_t(i * 3 + k)};
        }
    parallelSort(edges.begin(), edges.end());
    auto cornerPoint = [&](uint32_t he) { return m.tris[size_t(kept[he / 3]) * 3 + he % 3]; };
    std::vector<uint32_t> opposite(K3);
    bad = 0;
#pragma omp parallel for schedule(static, 4096) reduction(| : bad)
    for (int64_t i = 0; i < int64_t(K3); i += 2)
    {
        const size_t j = size_t(i);
        if (j + 1 >= K3 || edges[j].key != edges[j + 1].key || (j + 2 < K3 && edges[j + 2].key == edges[j].key) ||
            (j > 0 && edges[j - 1].key == edges[j].key))
        {
            bad = 1;
            continue;
        }
        uint32_t h0 = edges[j].he, h1 = edges[j + 1].he;
        if (cornerPoint(h0) == cornerPoint(h1))  // both run the side the same way
        {
            bad = 1;
            continue;
        }
        opposite[h0] = h1;
        opposite[h1] = h0;
    }
    if (bad)
        return ops::kSolidNotClosed;
    edges = std::vector<EdgeKey>();

    // One point per fan: the corners around a point form cycles through
    // opposite sides; a point with more than one cycle is pinched and each
    // further cycle gets a point of its own.
    std::vector<uint32_t> vertexOf(N, kUnset);  // record point -> first fan's vertex
    std::vector<uint32_t> cornerVertex(K3, kUnset);
    std::vector<uint32_t> pointOf;  // vertex -> record point
    pointOf.reserve(N);
    for (uint32_t he = 0; he < K3; ++he)
    {
        if (cornerVertex[he] != kUnset)
            continue;
        const uint32_t p = cornerPoint(he);
        const uint32_t v = uint32_t(pointOf.size());
        pointOf.push_back(p);
        if (vertexOf[p] == kUnset)
            vertexOf[p] = v;
        uint32_t c = he;
        do
        {
            cornerVertex[c] = v;
            const uint32_t prev = c / 3 * 3 + (c + 2) % 3;
            c = opposite[prev];
        } while (c != he && cornerVertex[c] == kUnset);
    }
    opposite = std::vector<uint32_t>();

    SM& tm = s.tm;
    tm.reserve(pointOf.size(), K3 / 2, kept.size());
    for (uint32_t p : pointOf)
    {
        const float* q = &m.props[size_t(p) * P];
        tm.add_vertex(K::Point_3(q[0], q[1], q[2]));
    }
    s.exact = tm.add_property_map<VD, EK::Point_3>("v:exact").first;
    s.point = tm.add_property_map<VD, uint32_t>("v:point", kUnset).first;
    s.made = tm.add_property_map<VD, uint32_t>("v:made", kUnset).first;
    s.tri = tm.add_property_map<FD, uint32_t>("f:tri", kUnset).first;
    for (uint32_t v = 0; v < pointOf.size(); ++v)
    {
        const K::Point_3& q = tm.point(VD(v));
        s.exact[VD(v)] = EK::Point_3(q.x(), q.y(), q.z());
        s.point[VD(v)] = pointOf[v];
        s.made[VD(v)] = v;
    }
    for (size_t i = 0; i < kept.size(); ++i)
    {
        FD f = tm.add_face(VD(cornerVertex[i * 3]), VD(cornerVertex[i * 3 + 1]), VD(cornerVertex[i * 3 + 2]));
        if (f == SM::null_face())
            return ops::kSolidNotClosed;
        s.tri[f] = kept[i];
    }

    s.propCount = P;
    s.props = m.props;
    s.tris = m.tris;
    s.faceIds = m.faceIds;
    s.runOf.resize(T);
    for (size_t r = 0; r < m.runIds.size(); ++r)
        std::fill(s.runOf.begin() + m.runStarts[r] / 3, s.runOf.begin() + m.runStarts[r + 1] / 3, m.runIds[r]);
    return ops::kSolidOk;
}

// A solid passing through itself becomes one surface; cut points then take
// interpolated values of their own.
int mendSelfCrossings(SolidData& s)
{
    if (!PMP::does_self_intersect<CGAL::Parallel_if_available_tag>(s.tm))
        return ops::kSolidOk;
    Tracker::State st;
    st.solids[0] = &s;
    Tracker vis;
    vis.st = &st;
    if (!PMP::experimental::autorefine_and_remove_self_intersections(
            s.tm, CGAL::parameters::vertex_point_map(s.exact).visitor(vis)))
        return ops::kSolidUnusable;
    s.tm.collect_garbage();
    if (s.tm.is_empty() || !CGAL::is_closed(s.tm))
        return ops::kSolidUnusable;
    // Give the new points stored values of their own and their rounded place
    // in the double copy.
    std::vector<float> carried(kMaxProps);
    const uint32_t P = s.propCount;
    for (VD v : s.tm.vertices())
    {
        if (s.point[v] != kUnset)
            continue;
        carriedAt(s, v, carried.data());
        const EK::Point_3& e = s.exact[v];
        const size_t at = s.props.size() / P;
        if (at >= kUnset)
            return ops::kSolidUnusable;
        s.props.push_back(float(CGAL::to_double(e.x())));
        s.props.push_back(float(CGAL::to_double(e.y())));
        s.props.push_back(float(CGAL::to_double(e.z())));
        s.props.insert(s.props.end(), carried.begin(), carried.begin() + (P - 3));
        s.point[v] = uint32_t(at);
        s.tm.point(v) = K::Point_3(CGAL::to_double(e.x()), CGAL::to_double(e.y()), CGAL::to_double(e.z()));
    }
    return ops::kSolidOk;
}

std::atomic<uint32_t> nextId{1};

}  // namespace

namespace ops {

uint32_t reserveSolidIds(uint32_t n)
{
    return nextId.fetch_add(n);
}

Solid makeSolid(const SolidMesh& mesh)
{
    Solid out;
    try
    {
        auto d = std::make_shared<SolidData>();
        int st = buildSolid(mesh, *d);
        if (st == kSolidOk)
            st = mendSelfCrossings(*d);
        // Nested shells must alternate, and the outermost must face out.
        if (st == kSolidOk && (!PMP::does_bound_a_volume(d->tm, CGAL::parameters::vertex_point_map(d->exact)) ||
                               !PMP::is_outward_oriented(d->tm, CGAL::parameters::vertex_point_map(d->exact))))
            st = kSolidUnusable;
        out.status = st;
        if (st == kSolidOk)
            out.data = std::move(d);
    }
    catch (const std::exception&)
    {
        out = Solid{nullptr, kSolidUnusable};
    }
    return out;
}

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
        bool ok = op == 0   ? PMP::corefine_and_compute_union(A->tm, B->tm, result, npA, npB, npR)
                  : op == 1 ? PMP::corefine_and_compute_difference(A->tm, B->tm, result, npA, npB, npR)
                            : PMP::corefine_and_compute_intersection(A->tm, B->tm, result, npA, npB, npR);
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
        for (size_t v = 0; v < V; ++v)
        {
            const auto src = st.outPoint[v];
            order[v] = uint32_t(v);
            made[v] = (src.first == 0 ? A : B)->made[VD(src.second)];
        }
        std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            const bool cx = made[x] == kUnset, cy = made[y] == kUnset;
            if (cx != cy)
                return cy;
            if (!cx)
                return std::make_pair(st.outPoint[x].first, made[x]) < std::make_pair(st.outPoint[y].first, made[y]);
            const CGAL::Comparison_result c = CGAL::compare_xyz(resultExact[VD(x)], resultExact[VD(y)]);
            if (c != CGAL::EQUAL)
                return c == CGAL::SMALLER;
            return st.outPoint[x] < st.outPoint[y];
        });
        for (size_t i = 0; i < V; ++i)
            rank[order[i]] = uint32_t(i);
        out.propCount = P;
        out.props.resize(V * P);
        std::vector<float> carried(kMaxProps);
        for (size_t v = 0; v < V; ++v)
        {
            float* o = &out.props[size_t(rank[v]) * P];
            const EK::Point_3& e = resultExact[VD(uint32_t(v))];
            o[0] = float(CGAL::to_double(e.x()));
            o[1] = float(CGAL::to_double(e.y()));
            o[2] = float(CGAL::to_double(e.z()));
            const auto src = st.outPoint[v];
            if (src.first > 1)
                return kSolidUnusable;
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
            carriedAt(*S, sv, carried.data());
            std::copy(carried.begin(), carried.begin() + (P - 3), o + 3);
        }

        // Triangles grouped by the id of the solid they came from.
        std::vector<uint32_t> runOfFace(F), faceOfFace(F);
        std::vector<uint32_t> ids;
        for (size_t f = 0; f < F; ++f)
        {
            const auto src = st.outFace[f];
            if (src.first > 1)
                return kSolidUnusable;
            const SolidData* S = src.first == 0 ? A : B;
            if (src.second >= S->runOf.size())
                return kSolidUnusable;
            runOfFace[f] = S->runOf[src.second];
            faceOfFace[f] = S->faceIds[src.second];
            ids.push_back(runOfFace[f]);
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        out.tris.reserve(F * 3);
        out.faceIds.reserve(F);
        out.runStarts.push_back(0);
        // Per face: its source triangle and its corners, the lowest first.
        std::vector<std::array<uint32_t, 4>> keyOf(F);
        for (size_t f = 0; f < F; ++f)
        {
            HD h = result.halfedge(FD(uint32_t(f)));
            uint32_t c[3];
            for (int k = 0; k < 3; ++k, h = result.next(h))
                c[k] = rank[uint32_t(result.target(result.prev(h)))];
            const int low = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
            keyOf[f] = {faceOfFace[f], c[low], c[(low + 1) % 3], c[(low + 2) % 3]};
        }
        std::vector<std::array<uint32_t, 4>> run;
        for (uint32_t id : ids)
        {
            run.clear();
            for (size_t f = 0; f < F; ++f)
                if (runOfFace[f] == id)
                    run.push_back(keyOf[f]);
            std::sort(run.begin(), run.end());
            for (const auto& k : run)
            {
                out.tris.insert(out.tris.end(), {k[1], k[2], k[3]});
                out.faceIds.push_back(k[0]);
            }
            out.runIds.push_back(id);
            out.runStarts.push_back(uint32_t(out.tris.size()));
        }
        return kSolidOk;
    }
    catch (const std::exception&)
    {
        out = SolidMesh();
        return kSolidUnusable;
    }
}

size_t bareUnion(const SolidMesh& a, const SolidMesh& b)
{
    SM tm[2], result;
    SM::Property_map<VD, EK::Point_3> exact[2];
    const SolidMesh* in[2] = {&a, &b};
    for (int k = 0; k < 2; ++k)
    {
        const SolidMesh& m = *in[k];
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

}  // namespace ops
