// The kept strand boxes of grooming: per strand the box of its ring
// centres, per run of strands with nearby roots the box of theirs, so that a
// dab visits only the strands its brush can reach. A dab moves the boxes of the strands it
// moved; any other change of the subtool makes them anew.
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "core/parallel_sort.h"
#include "features/groom.h"
#include "scene/scene.h"

namespace
{
using Reach = Scene::GroomReach;
constexpr size_t kRun = Reach::kRun;
constexpr size_t kSerialRuns = 64;

// The box of the ring centres of the strand whose first point is `first`;
// a centre that is not a number stays out of it (it takes no weight).
void strandBox(const GroomSub& g, const vec3* first, vec3& lo, vec3& hi)
{
    const float inf = std::numeric_limits<float>::infinity();
    lo = vec3(inf, inf, inf);
    hi = vec3(-inf, -inf, -inf);
    for (int j = 0; j < g.rings; ++j)
    {
        const vec3 c = groom::ringCentre(first, g.sides, j);
        lo = vec3(c.x < lo.x ? c.x : lo.x, c.y < lo.y ? c.y : lo.y, c.z < lo.z ? c.z : lo.z);
        hi = vec3(c.x > hi.x ? c.x : hi.x, c.y > hi.y ? c.y : hi.y, c.z > hi.z ? c.z : hi.z);
    }
}

void runBox(Reach& r, size_t run)
{
    const size_t from = run * kRun, to = std::min(r.order.size(), from + kRun);
    vec3 lo = r.lo[r.order[from]], hi = r.hi[r.order[from]];
    for (size_t k = from + 1; k < to; ++k)
    {
        const uint32_t s = r.order[k];
        lo = vec3(std::min(lo.x, r.lo[s].x), std::min(lo.y, r.lo[s].y), std::min(lo.z, r.lo[s].z));
        hi = vec3(std::max(hi.x, r.hi[s].x), std::max(hi.y, r.hi[s].y), std::max(hi.z, r.hi[s].z));
    }
    r.runLo[run] = lo;
    r.runHi[run] = hi;
}

// 10 bits of each of x, y, z interleaved.
uint32_t curveCode(uint32_t x, uint32_t y, uint32_t z)
{
    return uint32_t(spread3(x) | spread3(y) << 1 | spread3(z) << 2);
}

bool current(const Reach& r, const SubTool& t)
{
    const Mesh& m = t.mesh();
    const GroomSub& g = t.groom;
    return r.tool == &t && r.level == t.level && r.changeCount == t.changeCount && r.points == m.positions.data() &&
           r.count == m.positions.size() && r.rings == g.rings && r.sides == g.sides && r.tip == g.tip &&
           r.strands == g.strands && r.lo.size() == g.strands;
}

// Whether a brush at p whose squared radius is r2 may reach a centre in
// [lo, hi]. The distance is taken in double and kept a little short, so
// that no centre a dab weighs (its float distance below the float radius)
// is ever left out.
bool mayReach(vec3 lo, vec3 hi, vec3 p, double r2)
{
    auto gap = [](float v, float a, float b) {
        return v < a ? double(a) - double(v) : v > b ? double(v) - double(b) : 0.0;
    };
    const double dx = gap(p.x, lo.x, hi.x), dy = gap(p.y, lo.y, hi.y), dz = gap(p.z, lo.z, hi.z);
    return (dx * dx + dy * dy + dz * dz) * (1 - 1e-5) <= r2 + 1e-40;
}
}  // namespace

const Scene::GroomReach* Scene::groomReachNow()
{
    SubTool* t = activeTool();
    if (!t || !groomable())
        return nullptr;
    if (current(groomReach, *t))
        return &groomReach;
    const Mesh& m = t->mesh();
    const GroomSub& g = t->groom;
    const size_t S = g.strands, Q = groom::strandPoints(g), runs = (S + kRun - 1) / kRun;
    Reach& r = groomReach;
    r = {};
    r.tool = t;
    r.level = t->level;
    r.changeCount = t->changeCount;
    r.points = m.positions.data();
    r.count = m.positions.size();
    r.rings = g.rings;
    r.sides = g.sides;
    r.tip = g.tip;
    r.strands = g.strands;
    r.lo.resize(S);
    r.hi.resize(S);
    const vec3* pos = m.positions.data();
    const bool team = S > kSerialRuns * kRun;
    // The boxes, and the box of the finite roots.
    std::vector<vec3> roots(S);
    const float inf = std::numeric_limits<float>::infinity();
    float x0 = inf, y0 = inf, z0 = inf, x1 = -inf, y1 = -inf, z1 = -inf;
#pragma omp parallel for schedule(static) if (team) reduction(min : x0, y0, z0) reduction(max : x1, y1, z1)
    for (long k = 0; k < long(S); ++k)
    {
        const vec3* first = pos + size_t(k) * Q;
        strandBox(g, first, r.lo[size_t(k)], r.hi[size_t(k)]);
        const vec3 c = groom::ringCentre(first, g.sides, 0);
        roots[size_t(k)] = c;
        if (!isFinite(c))
            continue;
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), z0 = std::min(z0, c.z);
        x1 = std::max(x1, c.x), y1 = std::max(y1, c.y), z1 = std::max(z1, c.z);
    }
    // Runs of strands whose roots lie near each other: by the curve through
    // a 1024^3 grid over that box (a root that is not finite at its corner).
    std::vector<uint64_t> keyed(S);
    const float sx = x1 > x0 ? 1023.0f / (x1 - x0) : 0.0f, sy = y1 > y0 ? 1023.0f / (y1 - y0) : 0.0f,
                sz = z1 > z0 ? 1023.0f / (z1 - z0) : 0.0f;
    auto cell = [](float v, float lo, float scale) {
        const float u = (v - lo) * scale;
        return u > 0 ? uint32_t(std::min(u, 1023.0f)) : 0u;
    };
#pragma omp parallel for schedule(static) if (team)
    for (long k = 0; k < long(S); ++k)
    {
        const vec3 c = roots[size_t(k)];
        const uint32_t code =
            isFinite(c) ? curveCode(cell(c.x, x0, sx), cell(c.y, y0, sy), cell(c.z, z0, sz)) : 0u;
        keyed[size_t(k)] = uint64_t(code) << 32 | uint64_t(k);
    }
    parallelSort(keyed.begin(), keyed.end(), std::less<uint64_t>(), team ? kParallelSortMin / 8 : long(S));
    r.order.resize(S);
    r.runOf.resize(S);
    r.runLo.resize(runs);
    r.runHi.resize(runs);
#pragma omp parallel for schedule(static) if (team)
    for (long k = 0; k < long(S); ++k)
    {
        const uint32_t s = uint32_t(keyed[size_t(k)]);
        r.order[size_t(k)] = s;
        r.runOf[s] = uint32_t(size_t(k) / kRun);
    }
#pragma omp parallel for schedule(static) if (runs > kSerialRuns)
    for (long run = 0; run < long(runs); ++run)
        runBox(r, size_t(run));
    return &groomReach;
}

void Scene::groomReached(vec3 centre, float radius, std::vector<uint32_t>& strands, bool alongRuns)
{
    strands.clear();
    const Reach* r = groomReachNow();
    if (!r)
        return;
    const double r2 = double(radius * radius);  // the float square the dab compares with
    const size_t S = r->lo.size(), runs = r->runLo.size();
    std::vector<uint32_t> reached;
    for (size_t run = 0; run < runs; ++run)
        if (mayReach(r->runLo[run], r->runHi[run], centre, r2))
            reached.push_back(uint32_t(run));
    // Run after run: per run its count, then its strands in their place.
    const long n = long(reached.size());
    const bool team = reached.size() > kSerialRuns;
    std::vector<size_t> at(reached.size() + 1, 0);
    auto each = [&](size_t k, auto&& take) {
        const size_t from = size_t(reached[k]) * kRun, to = std::min(S, from + kRun);
        for (size_t q = from; q < to; ++q)
        {
            const uint32_t s = r->order[q];
            if (mayReach(r->lo[s], r->hi[s], centre, r2))
                take(s);
        }
    };
#pragma omp parallel for schedule(static) if (team)
    for (long k = 0; k < n; ++k)
    {
        size_t c = 0;
        each(size_t(k), [&](uint32_t) { ++c; });
        at[size_t(k) + 1] = c;
    }
    for (size_t k = 0; k < reached.size(); ++k)
        at[k + 1] += at[k];
    strands.resize(at.back());
#pragma omp parallel for schedule(static) if (team)
    for (long k = 0; k < n; ++k)
    {
        size_t w = at[size_t(k)];
        each(size_t(k), [&](uint32_t s) { strands[w++] = s; });
    }
    if (!alongRuns)
        parallelSort(strands.begin(), strands.end(), std::less<uint32_t>(), kParallelSortMin / 8);
}

void Scene::groomReachMoved(const std::vector<uint32_t>& strands)
{
    SubTool* t = activeTool();
    Reach& r = groomReach;
    if (!t || r.tool != t || !groomable())
        return;
    const GroomSub& g = t->groom;
    const size_t Q = groom::strandPoints(g);
    const vec3* pos = t->mesh().positions.data();
    const long n = long(strands.size());
    const bool team = size_t(n) > kSerialRuns * kRun;
    std::vector<uint32_t> runs(strands.size());
#pragma omp parallel for schedule(static) if (team)
    for (long k = 0; k < n; ++k)
    {
        const size_t s = strands[size_t(k)];
        strandBox(g, pos + s * Q, r.lo[s], r.hi[s]);
        runs[size_t(k)] = r.runOf[s];
    }
    parallelSort(runs.begin(), runs.end(), std::less<uint32_t>(), team ? kParallelSortMin / 8 : n);
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
#pragma omp parallel for schedule(static) if (runs.size() > kSerialRuns)
    for (long k = 0; k < long(runs.size()); ++k)
        runBox(r, runs[size_t(k)]);
    r.changeCount = t->changeCount;
}
