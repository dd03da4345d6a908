// The cloth run's start: the moving points, the distance constraints (edges,
// quad diagonals, bending pairs), the other subtools to bump into, the floor
// and the run's one undo step.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <omp.h>

#include "features/dynamics.h"
#include "scene/scene.h"

namespace {

constexpr float kEdgeStiffness = 1.0f;
constexpr float kDiagonalStiffness = 0.6f;
constexpr float kBendStiffness = 0.25f;

// The constraint lists the start fills, in the scene's flat arrays.
struct Builder
{
    Scene& s;
    const std::vector<vec3>& p;
    dyn::KeyTable pairs;

    // A new pair of two different points becomes a constraint at its
    // current length.
    void add(int a, int b, float stiffness)
    {
        if (a == b || !pairs.insert(dyn::pairKey(a, b), 0)) return;
        s.dynConA.push_back(a);
        s.dynConB.push_back(b);
        s.dynRest.push_back(length(p[size_t(b)] - p[size_t(a)]));
        s.dynStiffness.push_back(stiffness);
    }
};

void buildConstraints(Scene& s, const Mesh& m)
{
    const std::vector<Face>& faces = m.faces;
    const size_t F = faces.size();
    Builder b{s, m.positions, {}};
    b.pairs.reserve(6 * F);
    s.dynConA.reserve(6 * F);
    s.dynConB.reserve(6 * F);
    s.dynRest.reserve(6 * F);
    s.dynStiffness.reserve(6 * F);

    for (const Face& f : faces) {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k) b.add(f[size_t(k)], f[size_t((k + 1) % n)], kEdgeStiffness);
    }
    s.dynEdgeCount = s.dynConA.size();
    double sum = 0;
    for (float r : s.dynRest) sum += double(r);
    s.dynEdgeLength = s.dynEdgeCount ? float(sum / double(s.dynEdgeCount)) : 0.01f;

    for (const Face& f : faces)
        if (f[3] >= 0) {
            b.add(f[0], f[2], kDiagonalStiffness);
            b.add(f[3], f[1], kDiagonalStiffness);
        }

    // Each side keeps the corner after it in the first face that has it,
    // as face * 4 + side; every later face on that side pairs its own
    // corner with that one.
    dyn::KeyTable sides;
    sides.reserve(2 * F);
    for (size_t fi = 0; fi < F; ++fi) {
        const Face& f = faces[fi];
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k) {
            const int a = f[size_t(k)], c1 = f[size_t((k + 1) % n)];
            const int c = f[size_t((k + 2) % n)];
            const uint64_t key = dyn::pairKey(a, c1);
            const size_t slot = sides.find(key);
            if (sides.keys[slot] != key) {
                sides.insert(key, uint32_t(fi * 4 + size_t(k)));
                continue;
            }
            const uint32_t first = sides.values[slot];
            if (first / 4 == fi) continue;
            const Face& g = faces[first / 4];
            const int gn = Mesh::cornerCount(g);
            const int stored = g[size_t((first % 4 + 2) % uint32_t(gn))];
            b.add(stored, c, kBendStiffness);
        }
    }
}

}  // namespace

std::string dyn::format(const char* f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

void dyn::schedule(Scene& s, size_t points)
{
    const size_t n = s.dynConA.size();
    std::vector<uint32_t> last(points, 0), wave(n);
    uint32_t waves = 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t a = size_t(s.dynConA[k]), b = size_t(s.dynConB[k]);
        const uint32_t w = 1 + std::max(last[a], last[b]);
        last[a] = last[b] = wave[k] = w;
        waves = std::max(waves, w);
    }
    std::vector<size_t> at(size_t(waves) + 2, 0);
    for (uint32_t w : wave) ++at[w + 1];
    for (size_t w = 1; w < at.size(); ++w) at[w] += at[w - 1];
    s.dynOrder.resize(n);
    for (size_t k = 0; k < n; ++k) {
        uint32_t b = uint32_t(s.dynConB[k]);
        if (k < s.dynEdgeCount) b |= kEdgeBit;
        s.dynOrder[at[wave[k]]++] = Scene::DynLink{s.dynConA[k], int32_t(b), s.dynRest[k], s.dynStiffness[k]};
    }
}

int dyn::teamFor(size_t links) { return links < kSerialLinks ? 1 : omp_get_max_threads(); }

void dyn::shareOut(Scene& s, size_t points, int lanes)
{
    const std::vector<Scene::DynLink>& order = s.dynOrder;
    const size_t n = order.size();
    Scene::DynLanes& out = s.dynLanes;
    out = {};
    out.lanes = lanes;
    auto pointB = [](const Scene::DynLink& c) { return size_t(uint32_t(c.b) & ~kEdgeBit); };
    constexpr uint32_t kNone = ~0u;

    // Each link belongs to the lane of its lower point. The lanes own runs
    // of points in index order with about as many links each, the same runs
    // in every wave.
    std::vector<uint16_t> owner(n);
    {
        std::vector<uint32_t> lower(points + 1, 0);
        for (const Scene::DynLink& c : order) ++lower[std::min(size_t(c.a), pointB(c))];
        std::vector<uint16_t> laneOfPoint(points);
        size_t before = 0;
        for (size_t p = 0; p < points; ++p) {
            laneOfPoint[p] = uint16_t(std::min(size_t(lanes) - 1, before * size_t(lanes) / std::max<size_t>(n, 1)));
            before += lower[p];
        }
        for (size_t k = 0; k < n; ++k) owner[k] = laneOfPoint[std::min(size_t(order[k].a), pointB(order[k]))];
    }

    // The list in spans of kSpanWaves waves. Within a span a link is free
    // when every link before it in the span on either of its points is free
    // and of its own lane: a lane does its free links of a span first, in
    // list order, without waiting for another lane's links of that span.
    // The other links, joined where one follows another on a point, form
    // groups that share no point with one another in the span; each goes
    // whole, in list order, to the least loaded of the lanes whose links it
    // holds, after that lane's free links. So lanes meet near the ends of
    // their runs about once a span rather than once a wave, and on every
    // point each link still follows the links before it in the list.
    std::vector<uint16_t> laneOf(owner);
    std::vector<std::vector<uint32_t>> seq(static_cast<size_t>(lanes));
    {
        std::vector<uint32_t> lastLink(points, kNone), wave(n), group(n, kNone), place(n);
        std::vector<uint8_t> free(n, 1);
        for (size_t k = 0; k < n; ++k) {
            const size_t a = size_t(order[k].a), b = pointB(order[k]);
            uint32_t w = 0;
            for (const size_t p : {a, b})
                if (lastLink[p] != kNone) w = std::max(w, wave[lastLink[p]] + 1);
            wave[k] = w;
            lastLink[a] = lastLink[b] = uint32_t(k);
        }
        std::fill(lastLink.begin(), lastLink.end(), kNone);
        auto root = [&](uint32_t g) {
            while (group[g] != g) g = group[g] = group[group[g]];
            return g;
        };
        struct Group
        {
            uint32_t size, at;
            uint16_t lo, hi, lane;
        };
        std::vector<Group> groups;
        std::vector<uint32_t> members;
        std::vector<size_t> load(static_cast<size_t>(lanes));
        const uint32_t span = kSpanWaves;
        for (size_t from = 0; from < n;) {
            size_t to = from;
            while (to < n && wave[to] < wave[from] + span) ++to;
            std::fill(load.begin(), load.end(), 0);
            for (size_t k = from; k < to; ++k) {
                const size_t a = size_t(order[k].a), b = pointB(order[k]);
                for (const size_t p : {a, b}) {
                    const uint32_t j = lastLink[p];
                    if (j != kNone && j >= from && (!free[j] || owner[j] != owner[k])) free[k] = 0;
                }
                if (free[k]) {
                    seq[owner[k]].push_back(uint32_t(k));
                    ++load[owner[k]];
                } else {
                    group[k] = uint32_t(k);
                    for (const size_t p : {a, b}) {
                        const uint32_t j = lastLink[p];
                        if (j == kNone || j < from || free[j]) continue;
                        const uint32_t r = root(j), q = root(uint32_t(k));
                        group[std::max(r, q)] = std::min(r, q);
                    }
                }
                lastLink[a] = lastLink[b] = uint32_t(k);
            }
            // A group's root is its first link; `place` is a link's group in
            // `groups`, which holds them by their first link.
            groups.clear();
            for (size_t k = from; k < to; ++k) {
                if (free[k]) continue;
                const uint32_t r = root(uint32_t(k));
                if (r == k) {
                    groups.push_back({0, 0, owner[k], owner[k], 0});
                    place[k] = uint32_t(groups.size() - 1);
                } else {
                    place[k] = place[r];
                }
                Group& g = groups[place[k]];
                ++g.size;
                g.lo = std::min(g.lo, owner[k]);
                g.hi = std::max(g.hi, owner[k]);
            }
            uint32_t at = 0;
            for (Group& g : groups) {
                g.at = at;
                at += g.size;
                g.lane = g.lo;
                for (uint16_t t = g.lo; t <= g.hi; ++t)
                    if (load[t] < load[g.lane]) g.lane = t;
                load[g.lane] += g.size;
            }
            members.resize(at);
            for (size_t k = from; k < to; ++k)
                if (!free[k]) {
                    Group& g = groups[place[k]];
                    laneOf[k] = g.lane;
                    members[g.at++] = uint32_t(k);
                }
            for (const Group& g : groups)
                seq[g.lane].insert(seq[g.lane].end(), members.begin() + (g.at - g.size), members.begin() + g.at);
            from = to;
        }
    }

    // Lane after lane, each in its order; `at` is a link's place in its lane.
    std::vector<uint32_t> at(n);
    out.first.assign(size_t(lanes) + 1, 0);
    out.links.resize(n);
    out.tell.assign(n, 0);
    for (size_t t = 0; t < size_t(lanes); ++t) {
        const uint32_t first = out.first[t];
        for (size_t i = 0; i < seq[t].size(); ++i) {
            at[seq[t][i]] = uint32_t(i);
            out.links[first + i] = order[seq[t][i]];
        }
        out.first[t + 1] = first + uint32_t(seq[t].size());
    }

    // The waits: per point the link that touched it last, and for its first
    // link of a pass the last link of the pass before.
    std::vector<uint32_t> lastLink(points, kNone), firstLink(points, kNone);
    std::vector<std::vector<Scene::DynLanes::Wait>> waits(static_cast<size_t>(lanes));
    auto wait = [&](size_t k, size_t before, int32_t pass) {
        const uint32_t lane = laneOf[before];
        waits[laneOf[k]].push_back({at[k], lane, at[before] + 1, pass});
        out.tell[out.first[lane] + at[before]] = 1;
    };
    for (size_t k = 0; k < n; ++k)
        for (const size_t p : {size_t(order[k].a), pointB(order[k])}) {
            const uint32_t before = lastLink[p];
            if (before == kNone)
                firstLink[p] = uint32_t(k);
            else if (laneOf[before] != laneOf[k])
                wait(k, before, 0);
            lastLink[p] = uint32_t(k);
        }
    for (size_t p = 0; p < points; ++p)
        if (firstLink[p] != kNone && laneOf[firstLink[p]] != laneOf[lastLink[p]]) wait(firstLink[p], lastLink[p], -1);
    out.waitFirst.assign(1, 0);
    for (auto& w : waits) {
        std::stable_sort(w.begin(), w.end(),
                         [](const Scene::DynLanes::Wait& x, const Scene::DynLanes::Wait& y) { return x.at < y.at; });
        out.waits.insert(out.waits.end(), w.begin(), w.end());
        out.waitFirst.push_back(uint32_t(out.waits.size()));
    }
}

std::string Scene::dynStart()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel()) return "error: no subtool";
    Mesh& m = t->mesh();
    if (m.faces.empty()) return "error: the subtool has no polygons";
    const size_t V = m.positions.size();
    if (V > size_t(std::max(dyn.maxPoints, 0)))
        return dyn::format("error: the subtool has %zu points, more than Max Simulation Points (%d): raise it, or "
                      "simulate a lighter model",
                      V, dyn.maxPoints);
    if (t->levels.size() > 1 && size_t(t->level) + 1 != t->levels.size())
        return "error: Dynamics works on the finest subdivision level";

    // Held points first: a start that nothing can move changes nothing, no
    // undo step included. A level without a mask reads as unmasked.
    std::vector<uint8_t> pinned(V);
    const bool masked = m.mask.size() == V;
    size_t moving = 0;
    for (size_t i = 0; i < V; ++i) {
        const bool held = (masked && m.mask[i] > 0.5f) != dyn.onMasked;
        pinned[i] = held;
        moving += !held;
    }
    if (moving == 0) {
        dynReady = 0;
        return dyn.onMasked ? "error: On Masked is on and nothing is masked: mask the part that should move"
                            : "error: every point is masked, so nothing can move";
    }

    snapshotTool("Dynamics");

    dynReady = 0;
    dynSteps = 0;
    dynConA.clear();
    dynConB.clear();
    dynOthers.clear();
    dynOtherRefs.clear();
    dynRest.clear();
    dynStiffness.clear();
    dynOrder.clear();
    dynLanes = {};
    dynEdgeCount = 0;
    dynTool = active;
    dynToolRef = t;
    dynEdgeLength = 0.01f;
    dynFloor = 0;
    dynRestScale = 1;
    dynTopSpeed = 0;
    dynVelocity.assign(V, vec3(0, 0, 0));
    dynClearance.assign(V, 0.0f);
    dynPinned = std::move(pinned);

    buildConstraints(*this, m);
    dyn::schedule(*this, V);
    if (const int team = dyn::teamFor(dynOrder.size()); team > 1) dyn::shareOut(*this, V, team);

    if (dyn.collide)
        for (size_t i = 0; i < tools.size(); ++i) {
            SubTool* o = tools[i].get();
            if (!o || o == t || !o->visible || !o->hasLevel() || o->mesh().faces.empty()) continue;
            Mesh& om = o->mesh();
            if (!om.hasBVH()) om.buildBVH();
            if (om.normals.size() != om.positions.size()) om.computeNormals();
            dynOthers.push_back(int32_t(i));
            dynOtherRefs.push_back(o);
        }

    vec3 lo, hi;
    m.bounds(lo, hi);
    if (dyn.floorAtHeight) {
        dynFloor = dyn.floorHeight;
    } else if (!dynOthers.empty()) {
        float lowest = lo.y - dynEdgeLength;
        for (int32_t i : dynOthers) {
            vec3 olo, ohi;
            tools[size_t(i)]->mesh().bounds(olo, ohi);
            lowest = std::min(lowest, olo.y);
        }
        dynFloor = lowest;
    } else {
        dynFloor = lo.y - (hi.y - lo.y) - 4 * dynEdgeLength;
    }

    dynReady = 1;
    dynRestScale = 1;
    dynSteps = 0;
    return dyn::format("Dynamics is ready: %zu of %zu points move, %zu other subtool(s) to bump into, floor at height %.3g",
                  moving, V, dynOthers.size(), double(dynFloor));
}

const SubTool* Scene::dynSimulated() const
{
    if (!dynToolRef || dynTool < 0 || size_t(dynTool) >= tools.size()) return nullptr;
    return tools[size_t(dynTool)].get() == dynToolRef ? dynToolRef : nullptr;
}
