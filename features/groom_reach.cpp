// The kept strand boxes of grooming: per strand the box of its ring
// centres, per run of strands the box of theirs, so that a dab visits only
// the strands its brush can reach. A dab moves the boxes of the strands it
// moved; any other change of the subtool makes them anew.
#include <algorithm>
#include <limits>
#include <vector>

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
    const size_t from = run * kRun, to = std::min(r.lo.size(), from + kRun);
    vec3 lo = r.lo[from], hi = r.hi[from];
    for (size_t s = from + 1; s < to; ++s)
    {
        lo = vec3(std::min(lo.x, r.lo[s].x), std::min(lo.y, r.lo[s].y), std::min(lo.z, r.lo[s].z));
        hi = vec3(std::max(hi.x, r.hi[s].x), std::max(hi.y, r.hi[s].y), std::max(hi.z, r.hi[s].z));
    }
    r.runLo[run] = lo;
    r.runHi[run] = hi;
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
    r.runLo.resize(runs);
    r.runHi.resize(runs);
    const vec3* pos = m.positions.data();
#pragma omp parallel for schedule(static) if (runs > kSerialRuns)
    for (long run = 0; run < long(runs); ++run)
    {
        const size_t from = size_t(run) * kRun, to = std::min(S, from + kRun);
        for (size_t s = from; s < to; ++s)
            strandBox(g, pos + s * Q, r.lo[s], r.hi[s]);
        runBox(r, size_t(run));
    }
    return &groomReach;
}

void Scene::groomReached(vec3 centre, float radius, std::vector<uint32_t>& strands)
{
    strands.clear();
    const Reach* r = groomReachNow();
    if (!r)
        return;
    const double r2 = double(radius * radius);  // the float square the dab compares with
    const size_t S = r->lo.size(), runs = r->runLo.size();
    std::vector<uint32_t> counts(runs + 1, 0);
#pragma omp parallel for schedule(static) if (runs > kSerialRuns)
    for (long run = 0; run < long(runs); ++run)
    {
        if (!mayReach(r->runLo[size_t(run)], r->runHi[size_t(run)], centre, r2))
            continue;
        const size_t from = size_t(run) * kRun, to = std::min(S, from + kRun);
        uint32_t n = 0;
        for (size_t s = from; s < to; ++s)
            n += mayReach(r->lo[s], r->hi[s], centre, r2);
        counts[size_t(run) + 1] = n;
    }
    for (size_t run = 0; run < runs; ++run)
        counts[run + 1] += counts[run];
    strands.resize(counts[runs]);
#pragma omp parallel for schedule(static) if (runs > kSerialRuns)
    for (long run = 0; run < long(runs); ++run)
    {
        uint32_t at = counts[size_t(run)];
        if (at == counts[size_t(run) + 1])
            continue;
        const size_t from = size_t(run) * kRun, to = std::min(S, from + kRun);
        for (size_t s = from; s < to; ++s)
            if (mayReach(r->lo[s], r->hi[s], centre, r2))
                strands[at++] = uint32_t(s);
    }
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
#pragma omp parallel for schedule(static) if (size_t(n) > kSerialRuns * kRun)
    for (long k = 0; k < n; ++k)
    {
        const size_t s = strands[size_t(k)];
        strandBox(g, pos + s * Q, r.lo[s], r.hi[s]);
    }
    std::vector<uint32_t> runs;
    for (uint32_t s : strands)
        if (runs.empty() || runs.back() != s / kRun)
            runs.push_back(uint32_t(s / kRun));
#pragma omp parallel for schedule(static) if (runs.size() > kSerialRuns)
    for (long k = 0; k < long(runs.size()); ++k)
        runBox(r, runs[size_t(k)]);
    r.changeCount = t->changeCount;
}
