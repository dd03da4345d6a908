// Records into solids: the checks, the split of pinched points and the test
// for a surface passing through itself (its mend is boolean_exact_mend.cpp).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include <omp.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <CGAL/Polygon_mesh_processing/orientation.h>
#pragma GCC diagnostic pop

#include "core/parallel_count.h"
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
namespace PMP = CGAL::Polygon_mesh_processing;

// What the checks leave for the self-crossing test: per kept triangle (the
// solid's faces, in order) its corners' vertices, and per corner the corner
// that runs its side the other way.
struct Sides
{
    std::vector<uint32_t> corner;
    std::vector<uint32_t> opposite;
};

int buildSolid(ops::SolidMesh& m, SolidData& s, Sides& sides)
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
    auto cornerPoint = [&](uint32_t he) { return m.tris[size_t(kept[he / 3]) * 3 + he % 3]; };

    // Every side must be used by exactly two triangles running it opposite
    // ways. The sides are filed by their lower point, each file sorted by
    // the higher point and the corner.
    std::vector<uint32_t> start(N + 1, 0);
#pragma omp parallel for schedule(static, 4096)
    for (int64_t he = 0; he < int64_t(K3); ++he)
    {
        const uint32_t a = cornerPoint(uint32_t(he)), b = cornerPoint(uint32_t(he / 3 * 3 + (he + 1) % 3));
        __atomic_fetch_add(&start[std::min(a, b) + 1], 1u, __ATOMIC_RELAXED);
    }
    for (size_t p = 0; p < N; ++p)
        start[p + 1] += start[p];
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    std::vector<uint64_t> filed(K3);
#pragma omp parallel for schedule(static, 4096)
    for (int64_t he = 0; he < int64_t(K3); ++he)
    {
        const uint32_t a = cornerPoint(uint32_t(he)), b = cornerPoint(uint32_t(he / 3 * 3 + (he + 1) % 3));
        const uint32_t at = __atomic_fetch_add(&fill[std::min(a, b)], 1u, __ATOMIC_RELAXED);
        filed[at] = uint64_t(std::max(a, b)) << 32 | uint64_t(he);
    }
    fill = std::vector<uint32_t>();
    std::vector<uint32_t>& opposite = sides.opposite;
    opposite.assign(K3, kUnset);
    bad = 0;
#pragma omp parallel for schedule(dynamic, 4096) reduction(| : bad)
    for (int64_t p = 0; p < int64_t(N); ++p)
    {
        uint64_t* lo = filed.data() + start[size_t(p)];
        uint64_t* hi = filed.data() + start[size_t(p) + 1];
        if (hi - lo < 16)
            for (uint64_t* i = lo + 1; i < hi; ++i)
                for (uint64_t* j = i; j > lo && j[-1] > j[0]; --j)
                    std::swap(j[-1], j[0]);
        else
            std::sort(lo, hi);
        for (uint64_t* i = lo; i < hi; i += 2)
        {
            if (i + 1 >= hi || i[0] >> 32 != i[1] >> 32 || (i + 2 < hi && i[2] >> 32 == i[0] >> 32))
            {
                bad = 1;
                break;
            }
            const uint32_t h0 = uint32_t(i[0]), h1 = uint32_t(i[1]);
            if (cornerPoint(h0) == cornerPoint(h1))  // both run the side the same way
            {
                bad = 1;
                break;
            }
            opposite[h0] = h1;
            opposite[h1] = h0;
        }
    }
    if (bad)
        return ops::kSolidNotClosed;
    filed = std::vector<uint64_t>();
    start = std::vector<uint32_t>();

    // One point per fan: the corners around a point form cycles through
    // opposite sides; a point with more than one cycle is pinched and each
    // further cycle gets a point of its own.
    std::vector<uint32_t>& cornerVertex = sides.corner;
    cornerVertex.assign(K3, kUnset);
    std::vector<uint32_t> pointOf;  // vertex -> record point
    std::vector<uint32_t> lastFace; // vertex -> the last face around it
    pointOf.reserve(N);
    lastFace.reserve(N);
    for (uint32_t he = 0; he < K3; ++he)
    {
        if (cornerVertex[he] != kUnset)
            continue;
        const uint32_t v = uint32_t(pointOf.size());
        pointOf.push_back(cornerPoint(he));
        uint32_t c = he, last = he / 3;
        do
        {
            cornerVertex[c] = v;
            last = std::max(last, c / 3);
            const uint32_t prev = c / 3 * 3 + (c + 2) % 3;
            c = opposite[prev];
        } while (c != he && cornerVertex[c] == kUnset);
        lastFace.push_back(last);
    }

    // The surface, laid out as adding the faces one by one in order lays it
    // out: each side's edge is numbered where the side first appears, its
    // halfedge from there even and the way back odd; a face starts at its
    // side from corner 2; a point starts at the side running into it in its
    // last face.
    SM& tm = s.tm;
    const size_t V = pointOf.size(), F = kept.size();
    std::vector<int> edgesBefore;
    const int E = sumBefore(
        int64_t(F),
        [&](int64_t f) {
            return int(opposite[size_t(f) * 3] > size_t(f) * 3) + int(opposite[size_t(f) * 3 + 1] > size_t(f) * 3 + 1) +
                   int(opposite[size_t(f) * 3 + 2] > size_t(f) * 3 + 2);
        },
        edgesBefore);
    if (size_t(E) * 2 != K3)
        return ops::kSolidNotClosed;
    tm.resize(V, size_t(E), F);
    std::vector<uint32_t> halfOf(K3);  // per side: its halfedge
#pragma omp parallel for schedule(static, 4096)
    for (int64_t f = 0; f < int64_t(F); ++f)
    {
        uint32_t e = uint32_t(edgesBefore[size_t(f)]);
        for (size_t he = size_t(f) * 3; he < size_t(f) * 3 + 3; ++he)
            if (opposite[he] > he)
            {
                halfOf[he] = 2 * e;
                halfOf[opposite[he]] = 2 * e + 1;
                ++e;
            }
    }
    edgesBefore = std::vector<int>();
    s.exact = tm.add_property_map<VD, EK::Point_3>("v:exact").first;
    s.point = tm.add_property_map<VD, uint32_t>("v:point", kUnset).first;
    s.made = tm.add_property_map<VD, uint32_t>("v:made", kUnset).first;
    s.tri = tm.add_property_map<FD, uint32_t>("f:tri", kUnset).first;
#pragma omp parallel for schedule(static, 4096)
    for (int64_t f = 0; f < int64_t(F); ++f)
    {
        const FD d = FD(uint32_t(f));
        const size_t he = size_t(f) * 3;
        for (size_t k = 0; k < 3; ++k)
        {
            const HD h = HD(halfOf[he + k]);
            tm.set_target(h, VD(cornerVertex[he + (k + 1) % 3]));
            tm.set_next(h, HD(halfOf[he + (k + 1) % 3]));
            tm.set_face(h, d);
        }
        tm.set_halfedge(d, HD(halfOf[he + 2]));
        s.tri[d] = kept[size_t(f)];
    }
#pragma omp parallel for schedule(static, 4096)
    for (int64_t v = 0; v < int64_t(V); ++v)
    {
        const float* q = &m.props[size_t(pointOf[size_t(v)]) * P];
        const VD d = VD(uint32_t(v));
        tm.point(d) = K::Point_3(q[0], q[1], q[2]);
        s.exact[d] = EK::Point_3(q[0], q[1], q[2]);
        s.point[d] = pointOf[size_t(v)];
        s.made[d] = uint32_t(v);
        // The side running into the point in its last face.
        const uint32_t* c = &cornerVertex[size_t(lastFace[size_t(v)]) * 3];
        const size_t k = c[0] == uint32_t(v) ? 0 : c[1] == uint32_t(v) ? 1 : 2;
        tm.set_halfedge(d, HD(halfOf[size_t(lastFace[size_t(v)]) * 3 + (k + 2) % 3]));
    }

    s.propCount = P;
    s.props = std::move(m.props);
    s.tris = std::move(m.tris);
    s.faceIds = std::move(m.faceIds);
    s.runOf.resize(T);
    for (size_t r = 0; r < m.runIds.size(); ++r)
        std::fill(s.runOf.begin() + m.runStarts[r] / 3, s.runOf.begin() + m.runStarts[r + 1] / 3, m.runIds[r]);
    return ops::kSolidOk;
}

// Faces per leaf of the self-crossing test's box tree.
constexpr uint32_t kLeafFaces = 8;

struct Box
{
    float lo[3], hi[3];
    bool meets(const Box& o) const
    {
        return lo[0] <= o.hi[0] && o.lo[0] <= hi[0] && lo[1] <= o.hi[1] && o.lo[1] <= hi[1] && lo[2] <= o.hi[2] &&
               o.lo[2] <= hi[2];
    }
    void grow(const Box& o)
    {
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], o.lo[k]), hi[k] = std::max(hi[k], o.hi[k]);
    }
};

// Whether faces f and g of the solid cross, as CGAL's self-intersection test
// decides it: faces across a side cross when they fold onto each other,
// faces sharing a point when the far side of either meets the other, other
// faces when they meet at all.
bool facesCross(const SM& tm, const Sides& sides, uint32_t f, uint32_t g)
{
    const uint32_t* cf = &sides.corner[size_t(f) * 3];
    const uint32_t* cg = &sides.corner[size_t(g) * 3];
    auto at = [&](uint32_t v) -> const K::Point_3& { return tm.point(VD(v)); };
    // The sides in the order the test walks them: from corner 2, 0, then 1.
    for (uint32_t s : {2u, 0u, 1u})
    {
        const uint32_t o = sides.opposite[size_t(f) * 3 + s];
        if (o / 3 != g)
            continue;
        const K::Point_3& d = at(cg[(o % 3 + 2) % 3]);
        const K::Point_3 &a = at(cf[s]), &b = at(cf[(s + 1) % 3]), &c = at(cf[(s + 2) % 3]);
        return CGAL::coplanar(b, c, a, d) && CGAL::coplanar_orientation(a, b, c, d) == CGAL::POSITIVE;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (cf[i] == cg[j])
            {
                const K::Triangle_3 t1(at(cf[0]), at(cf[1]), at(cf[2])), t2(at(cg[0]), at(cg[1]), at(cg[2]));
                const K::Segment_3 s1(at(cf[(i + 1) % 3]), at(cf[(i + 2) % 3]));
                const K::Segment_3 s2(at(cg[(j + 1) % 3]), at(cg[(j + 2) % 3]));
                return CGAL::do_intersect(t1, s2) || CGAL::do_intersect(t2, s1);
            }
    return CGAL::do_intersect(K::Triangle_3(at(cf[0]), at(cf[1]), at(cf[2])),
                              K::Triangle_3(at(cg[0]), at(cg[1]), at(cg[2])));
}

// Whether the solid passes through itself: the same answer as CGAL's
// does_self_intersect (a face whose corners lie on one line, or two faces
// whose closed boxes meet and that cross), found on the team. Faces go in
// the order of their boxes' middles along a Morton curve, in leaves of 8
// under levels that each join pairs of the level below.
bool crossesItself(const SM& tm, const Sides& sides)
{
    const int64_t F = int64_t(sides.corner.size() / 3);
    if (F == 0)
        return false;
    std::vector<Box> box(static_cast<size_t>(F));
    Box all{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    int flat = 0;
#pragma omp parallel
    {
        Box mine = all;
#pragma omp for schedule(static, 4096) reduction(| : flat) nowait
        for (int64_t f = 0; f < F; ++f)
        {
            const uint32_t* c = &sides.corner[size_t(f) * 3];
            const K::Point_3 &p = tm.point(VD(c[0])), &q = tm.point(VD(c[1])), &r = tm.point(VD(c[2]));
            if (CGAL::collinear(p, q, r))
                flat = 1;
            Box& b = box[size_t(f)];
            for (int k = 0; k < 3; ++k)
            {
                b.lo[k] = float(std::min({p[k], q[k], r[k]}));
                b.hi[k] = float(std::max({p[k], q[k], r[k]}));
            }
            mine.grow(b);
        }
#pragma omp critical
        all.grow(mine);
    }
    if (flat)
        return true;

    // Morton order of the boxes' middles, ties by face.
    std::vector<uint64_t> order(static_cast<size_t>(F));
    float scale[3];
    for (int k = 0; k < 3; ++k)
        scale[k] = all.hi[k] > all.lo[k] ? 1023.f / (all.hi[k] - all.lo[k]) : 0.f;
#pragma omp parallel for schedule(static, 4096)
    for (int64_t f = 0; f < F; ++f)
    {
        const Box& b = box[size_t(f)];
        uint32_t code = 0;
        for (int k = 0; k < 3; ++k)
        {
            const float m = (0.5f * (b.lo[k] + b.hi[k]) - all.lo[k]) * scale[k];
            code |= uint32_t(spread3(uint32_t(std::clamp(m, 0.f, 1023.f)))) << k;
        }
        order[size_t(f)] = uint64_t(code) << 32 | uint64_t(f);
    }
    parallelSort(order.begin(), order.end());
    // The faces and their boxes in that order.
    std::vector<uint32_t> face(static_cast<size_t>(F));
    std::vector<Box> sorted(static_cast<size_t>(F));
#pragma omp parallel for schedule(static, 4096)
    for (int64_t i = 0; i < F; ++i)
    {
        face[size_t(i)] = uint32_t(order[size_t(i)]);
        sorted[size_t(i)] = box[face[size_t(i)]];
    }
    order = std::vector<uint64_t>();
    box = std::vector<Box>();

    // Level 0: one box per leaf of 8 faces; level l + 1 joins pairs of
    // level l.
    std::vector<std::vector<Box>> levels(1);
    const int64_t leaves = (F + kLeafFaces - 1) / kLeafFaces;
    levels[0].resize(size_t(leaves));
#pragma omp parallel for schedule(static, 1024)
    for (int64_t l = 0; l < leaves; ++l)
    {
        Box b = sorted[size_t(l) * kLeafFaces];
        for (int64_t i = l * kLeafFaces + 1; i < std::min(F, (l + 1) * kLeafFaces); ++i)
            b.grow(sorted[size_t(i)]);
        levels[0][size_t(l)] = b;
    }
    while (levels.back().size() > 1)
    {
        const std::vector<Box>& below = levels.back();
        std::vector<Box> up((below.size() + 1) / 2);
        for (size_t i = 0; i < up.size(); ++i)
        {
            up[i] = below[i * 2];
            if (i * 2 + 1 < below.size())
                up[i].grow(below[i * 2 + 1]);
        }
        levels.push_back(std::move(up));
    }

    // Each leaf finds the leaves from itself on whose boxes meet its own,
    // then tests its faces against their later faces.
    std::atomic<bool> found{false};
#pragma omp parallel for schedule(dynamic, 64)
    for (int64_t a = 0; a < leaves; ++a)
    {
        if (found.load(std::memory_order_relaxed))
            continue;
        const Box& la = levels[0][size_t(a)];
        const int64_t a0 = a * kLeafFaces, a1 = std::min(F, a0 + int64_t(kLeafFaces));
        std::pair<int, int64_t> stack[64];  // nodes (level, index) still to open
        int top = 0;
        stack[top++] = {int(levels.size()) - 1, 0};
        while (top > 0)
        {
            const auto [l, n] = stack[--top];
            if (((n + 1) << l) <= a || !levels[size_t(l)][size_t(n)].meets(la))
                continue;
            if (l > 0)
            {
                if (size_t(n * 2 + 1) < levels[size_t(l) - 1].size())
                    stack[top++] = {l - 1, n * 2 + 1};
                stack[top++] = {l - 1, n * 2};
                continue;
            }
            const int64_t b0 = n * kLeafFaces, b1 = std::min(F, b0 + int64_t(kLeafFaces));
            bool hit = false;
            for (int64_t i = a0; i < a1 && !hit; ++i)
                for (int64_t j = std::max(i + 1, b0); j < b1 && !hit; ++j)
                    hit = sorted[size_t(i)].meets(sorted[size_t(j)]) &&
                          facesCross(tm, sides, face[size_t(i)], face[size_t(j)]);
            if (hit)
            {
                found.store(true, std::memory_order_relaxed);
                break;
            }
        }
    }
    return found.load();
}

// Whether every face is joined to the first across sides.
bool onePiece(const Sides& sides)
{
    const size_t F = sides.corner.size() / 3;
    if (F == 0)
        return false;
    std::vector<uint8_t> seen(F, 0);
    std::vector<uint32_t> todo = {0};
    seen[0] = 1;
    size_t reached = 1;
    while (!todo.empty())
    {
        const uint32_t f = todo.back();
        todo.pop_back();
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t g = sides.opposite[size_t(f) * 3 + size_t(k)] / 3;
            if (!seen[g])
            {
                seen[g] = 1;
                ++reached;
                todo.push_back(g);
            }
        }
    }
    return reached == F;
}

std::atomic<uint32_t> nextId{1};

}  // namespace

uint32_t reserveSolidIds(uint32_t n)
{
    return nextId.fetch_add(n);
}

Solid makeSolid(SolidMesh mesh)
{
    Solid out;
    try
    {
        auto d = std::make_shared<SolidData>();
        Sides sides;
        int st = buildSolid(mesh, *d, sides);
        // A solid in one piece bounds a volume when it faces out; nested
        // shells must alternate, and the outermost must face out.
        bool whole = false;
        if (st == kSolidOk && crossesItself(d->tm, sides))
            st = mendSelfCrossings(*d);
        else if (st == kSolidOk)
            whole = onePiece(sides);
        sides = Sides();
        const auto exactPoints = CGAL::parameters::vertex_point_map(d->exact);
        if (st == kSolidOk && ((!whole && !PMP::does_bound_a_volume(d->tm, exactPoints)) ||
                               !PMP::is_outward_oriented(d->tm, exactPoints)))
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

void makeSolids(SolidMesh a, SolidMesh b, Solid& outA, Solid& outB)
{
    const int team = omp_get_max_threads();
    if (team < 2)
    {
        outA = makeSolid(std::move(a));
        outB = makeSolid(std::move(b));
        return;
    }
    const int half = team / 2;
    std::exception_ptr failed;
    std::thread other;
    try
    {
        other = std::thread([&] {
            try
            {
                omp_set_num_threads(half);
                outB = makeSolid(std::move(b));
            }
            catch (...)
            {
                failed = std::current_exception();
            }
        });
    }
    catch (const std::system_error&)
    {
        outA = makeSolid(std::move(a));
        outB = makeSolid(std::move(b));
        return;
    }
    omp_set_num_threads(team - half);
    try
    {
        outA = makeSolid(std::move(a));
    }
    catch (...)
    {
        omp_set_num_threads(team);
        other.join();
        throw;
    }
    omp_set_num_threads(team);
    other.join();
    if (failed)
        std::rethrow_exception(failed);
}

}  // namespace ops
