// Records into solids: the checks, the split of pinched points, the test
// for a surface passing through itself and its mend.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#pragma GCC diagnostic pop

#include "core/parallel_sort.h"
#include "ops/boolean_exact_cgal.h"

namespace ops {

namespace exact {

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

}  // namespace exact

namespace {

using namespace exact;

struct EdgeKey
{
    uint64_t key;  // smaller point << 32 | larger point
    uint32_t he;   // 3 * triangle + corner: the side from that corner to the next
    bool operator<(const EdgeKey& o) const { return key != o.key ? key < o.key : he < o.he; }
};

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

}  // namespace ops
