// The cloth run's step, position based: predict from velocity, gravity and
// the inflate mode, correct through the distance constraints, push out of the
// other subtools and above the floor, push the cloth's own points apart, and
// take the new velocities from the distance travelled.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "features/dynamics.h"
#include "scene/scene.h"

namespace {

constexpr float kDt = 1.0f / 60;
constexpr size_t kSerialPredict = 20000;  // points
constexpr size_t kSerialCollide = 1000;   // points
// Cell coordinates are held inside this range before they become integers,
// so their neighbours' coordinates stay inside int too.
constexpr float kCellLimit = 1073741824.0f;  // 2^30
// A constraint longer than this (or not a number) is left alone, so a point
// that went out of range spreads nothing to its neighbours.
constexpr float kLongest = 1e30f;

// v held to lo..hi; a value that is not a number counts as lo.
float held(float v, float lo, float hi) { return v > lo ? std::min(v, hi) : lo; }
// A factor of the settings that is not finite counts as 0.
float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// The values every step of one call works with.
struct Params
{
    float s = 0, f = 0, e = 0;
    float damping = 0;
    int passes = 1;
    vec3 gravity;
    float edgeFactor = 0;  // edge weight over stiffness
    float th = 0;          // skin thickness
    float h = 0;           // self-collision cell and contact distance
    float topSpeed = 0;
};

Params paramsOf(const DynSettings& d, float e)
{
    Params p;
    p.s = held(d.strength, 0, 4);
    p.f = held(d.firmness, 0, 1);
    p.e = e;
    p.damping = 0.985f - 0.03f * p.f;
    p.passes = std::clamp(d.iterations, 1, 64);
    if (d.gravity) {
        const float size = 9.8f * finiteOr0(d.gravityStrength) * p.s * e * 12;
        const vec3 dir = d.direction;
        const float len = isFinite(dir) ? length(dir) : 0.0f;
        p.gravity = len > 1e-20f ? dir * (size / len) : vec3(0, 0, size);
    }
    p.edgeFactor = d.liquify ? 0.05f : 0.6f + 0.4f * p.f;
    p.th = 0.35f * e;
    p.h = 0.7f * e;
    p.topSpeed = 40 * e;
    return p;
}

// One cell of the self-collision hash: its key and its run of points in
// `items`; an empty slot has end 0.
struct Cell
{
    uint64_t key;
    uint32_t start, end;
};

struct CellHash
{
    std::vector<Cell> cells;
    std::vector<uint32_t> slot;  // per point, its cell's slot; ~0 for a point left out
    std::vector<int32_t> items;
    uint64_t mask = 0;
    int shift = 64;

    size_t home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift); }
    const Cell* find(uint64_t key) const
    {
        for (size_t s = home(key);; s = (s + 1) & mask) {
            const Cell& c = cells[s];
            if (c.end == 0) return nullptr;
            if (c.key == key) return &c;
        }
    }
};

bool cellOf(vec3 p, float h, int& ix, int& iy, int& iz)
{
    if (!isFinite(p)) return false;
    auto coord = [&](float v) { return int(std::clamp(std::floor(v / h), -kCellLimit, kCellLimit)); };
    ix = coord(p.x);
    iy = coord(p.y);
    iz = coord(p.z);
    return true;
}

uint64_t cellKey(int ix, int iy, int iz)
{
    const uint64_t kx = uint32_t(uint32_t(ix) * 73856093u);
    const uint64_t ky = uint32_t(uint32_t(iy) * 19349663u);
    const uint64_t kz = uint32_t(uint32_t(iz) * 83492791u);
    return (kx << 32) ^ (ky << 16) ^ kz;
}

// Every finite P, held points too, in index order per key.
void hashPoints(CellHash& hash, const std::vector<vec3>& P, float h)
{
    const size_t V = P.size();
    size_t cap = 16;
    int bits = 4;
    while (cap < 2 * V) {
        cap *= 2;
        ++bits;
    }
    hash.cells.assign(cap, Cell{0, 0, 0});
    hash.mask = cap - 1;
    hash.shift = 64 - bits;
    hash.slot.assign(V, ~0u);
    // First the points per key (in `end`), then the runs, then the points.
    size_t kept = 0;
    for (size_t i = 0; i < V; ++i) {
        int ix, iy, iz;
        if (!cellOf(P[i], h, ix, iy, iz)) continue;
        const uint64_t key = cellKey(ix, iy, iz);
        size_t s = hash.home(key);
        while (hash.cells[s].end != 0 && hash.cells[s].key != key) s = (s + 1) & hash.mask;
        hash.cells[s].key = key;
        hash.cells[s].end += 1;
        hash.slot[i] = uint32_t(s);
        ++kept;
    }
    uint32_t at = 0;
    for (Cell& c : hash.cells) {
        const uint32_t count = c.end;
        c.start = c.end = at;
        at += count;
    }
    hash.items.resize(kept);
    for (size_t i = 0; i < V; ++i)
        if (hash.slot[i] != ~0u) hash.items[hash.cells[hash.slot[i]].end++] = int32_t(i);
    // Slots with no points now read start == end == their place: mark them
    // empty again.
    for (Cell& c : hash.cells)
        if (c.start == c.end) c.end = 0;
}

// The constraint passes. Each walks the constraints wave by wave (see
// Scene::dynOrder) and corrects P in place; a constraint that does not act
// adds zero, so the loop runs without branches on the data.
void correctAll(std::vector<vec3>& P, const std::vector<Scene::DynLink>& order, const uint8_t* pinned,
                const DynSettings& d, const Params& p, float scale)
{
    const bool shrink = d.allowShrink, expand = d.allowExpand;
    const float edgeMul = p.edgeFactor, otherMul = d.liquify ? 0.0f : p.f;
    vec3* Pp = P.data();
    for (int pass = 0; pass < p.passes; ++pass)
        for (const Scene::DynLink& c : order) {
            const bool edge = (uint32_t(c.b) & dyn::kEdgeBit) != 0;
            const size_t a = size_t(c.a), b = size_t(uint32_t(c.b) & ~dyn::kEdgeBit);
            const vec3 dv = Pp[b] - Pp[a];
            const float L = std::sqrt(dot(dv, dv));
            const float C = L - c.rest * scale;
            const float w = (edge ? edgeMul : otherMul) * c.stiffness;
            const bool act = (L >= 1e-12f) & (L <= kLongest) & !((C > 0) & expand) & !(edge & (C < 0) & shrink) &
                             (w > 0);
            const float sk = act ? w * C / L : 0.0f;
            const vec3 step = act ? dv : vec3(0, 0, 0);
            const bool ha = pinned[a], hb = pinned[b];
            const float fa = ha ? 0.0f : hb ? 1.0f : 0.5f;
            const float fb = hb ? 0.0f : ha ? 1.0f : 0.5f;
            Pp[a] += step * (sk * fa);
            Pp[b] -= step * (sk * fb);
        }
}

bool joined(const Mesh& m, int i, int j)
{
    const IdxSpan n = m.neighbours(i);
    for (const int* k = n.begin; k != n.end; ++k)
        if (*k == j) return true;
    return false;
}

void selfCollide(CellHash& hash, std::vector<vec3>& P, const std::vector<uint8_t>& pinned, const Mesh& m, float h)
{
    hashPoints(hash, P, h);
    const float h2 = h * h;
    const size_t V = P.size();
    for (size_t i = 0; i < V; ++i) {
        if (pinned[i]) continue;
        int ix, iy, iz;
        if (!cellOf(P[i], h, ix, iy, iz)) continue;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const Cell* c = hash.find(cellKey(ix + dx, iy + dy, iz + dz));
                    if (!c) continue;
                    const int32_t* run = hash.items.data();
                    // Runs list their points in index order: start past i.
                    const int32_t* from = std::upper_bound(run + c->start, run + c->end, int32_t(i));
                    for (const int32_t* pj = from; pj != run + c->end; ++pj) {
                        const size_t j = size_t(*pj);
                        const vec3 d = P[j] - P[i];
                        const float r2 = dot(d, d);
                        if (!(r2 < h2) || r2 < 1e-20f || joined(m, int(i), int(j))) continue;
                        const float r = std::sqrt(r2);
                        const vec3 push = d * (0.5f * (h - r) / r);
                        P[i] -= push;
                        if (!pinned[j]) P[j] += push;
                    }
                }
    }
}

}  // namespace

std::string Scene::dynStep(int n)
{
    if (!dynReady || active != dynTool || dynSimulated() != activeTool()) {
        const std::string started = dynStart();
        if (started.compare(0, 5, "error") == 0) return started;
    }
    SubTool* t = activeTool();
    Mesh& m = t->mesh();
    const size_t V = m.positions.size();
    if (V != dynVelocity.size()) return "error: the subtool's points changed: run the simulation again";

    // The other subtools as the list is now: one moved in the list is found
    // again, a lost one is dropped, one without polygons is skipped.
    std::vector<const Mesh*> others;
    {
        std::vector<int32_t> at;
        std::vector<const SubTool*> refs;
        for (size_t k = 0; k < dynOthers.size() && k < dynOtherRefs.size(); ++k) {
            const SubTool* ref = dynOtherRefs[k];
            if (!ref || ref == t) continue;
            int32_t i = dynOthers[k];
            if (i < 0 || size_t(i) >= tools.size() || tools[size_t(i)].get() != ref) i = indexOfTool(ref);
            if (i < 0) continue;
            at.push_back(i);
            refs.push_back(ref);
            SubTool* o = tools[size_t(i)].get();
            if (!o->hasLevel() || o->mesh().faces.empty()) continue;
            Mesh& om = o->mesh();
            if (!om.hasBVH()) om.buildBVH();
            others.push_back(&om);
        }
        dynOthers = std::move(at);
        dynOtherRefs = std::move(refs);
    }

    if (dynOrder.size() != dynConA.size()) dyn::schedule(*this, V);
    const Params p = paramsOf(dyn, dynEdgeLength);
    const float e = p.e;
    const bool floorOn = dyn.floorCollision;
    const float floorTop = dynFloor + p.th;
    const bool self = dyn.selfCollision && p.h > 0 && std::isfinite(p.h);
    if (self && !m.adjacencyCurrent()) m.buildAdjacency();

    // P is the step's scratch; the mesh keeps the positions the step began
    // with until the velocity rule writes P back.
    std::vector<vec3> P(V);
    CellHash hash;
    const uint8_t* pinned = dynPinned.data();
    vec3* vel = dynVelocity.data();
    float* clear = dynClearance.data();

    // A point below the floor's skin comes up onto it and keeps half of its
    // sideways motion of the step.
    auto floorRule = [&](vec3& q, vec3 from) {
        if (!(q.y < floorTop)) return;
        q.y = floorTop;
        q.x += 0.5f * (from.x - q.x);
        q.z += 0.5f * (from.z - q.z);
    };

    for (int step = 0; step < n; ++step) {
        if (m.normals.size() != V) m.computeNormals();
        const vec3* po = m.positions.data();
        const vec3* nrm = m.normals.data();
        vec3* Pp = P.data();

        float inflate = 0;
        if (dyn.mode == 1) inflate = finiteOr0(dyn.inflateAmount);
        if (dyn.mode == 2) inflate = -finiteOr0(dyn.deflateAmount);
        if (dyn.mode == 3) dynRestScale = std::min(4.0f, dynRestScale * (1 + 0.004f * finiteOr0(dyn.expandAmount)));
        if (dyn.mode == 4)
            dynRestScale = std::max(0.25f, dynRestScale * (1 - 0.004f * finiteOr0(dyn.contractAmount)));
        const float b = e * inflate * 30 * p.s * kDt;
        const vec3 g = p.gravity;

#pragma omp parallel for schedule(static) if (V > kSerialPredict)
        for (long i = 0; i < long(V); ++i) {
            const size_t k = size_t(i);
            Pp[k] = pinned[k] ? po[k] : po[k] + (vel[k] + g * kDt + nrm[k] * b) * kDt;
        }

        correctAll(P, dynOrder, pinned, dyn, p, dynRestScale);

        const float skip2 = 36 * e * e;
        const float clearSkip = 3 * e;
        const float th = p.th;
#pragma omp parallel for schedule(dynamic, 256) if (V > kSerialCollide)
        for (long i = 0; i < long(V); ++i) {
            const size_t k = size_t(i);
            if (pinned[k]) continue;
            vec3 q = Pp[k];
            // Left for the velocity rule, which puts it back.
            if (!isFinite(q)) continue;
            if (clear[k] > clearSkip) {
                if (floorOn) floorRule(q, po[k]);
                Pp[k] = q;
                continue;
            }
            float nearest = 1e30f;
            for (const Mesh* om : others) {
                vec3 n;
                int face = -1;
                const vec3 c = om->closestPoint(q, &n, &face);
                if (face < 0) continue;
                const vec3 r = q - c;
                const float t = dot(n, r);
                // Behind the face only below its plane: a point level with
                // the face but off its edge (t exactly 0) is outside and,
                // when far away, left alone.
                if (t >= 0) {
                    const float r2 = dot(r, r);
                    nearest = std::min(nearest, std::sqrt(r2));
                    if (r2 > skip2) continue;
                } else {
                    nearest = 0;
                }
                if (t < th) {
                    q += n * (th - t);
                    const vec3 D = q - po[k];
                    q -= (D - n * dot(n, D)) * 0.5f;
                }
            }
            if (floorOn) floorRule(q, po[k]);
            clear[k] = nearest;
            Pp[k] = q;
        }

        if (self) selfCollide(hash, P, dynPinned, m, p.h);

        float top = 0;
        const float damping = p.damping;
        for (size_t k = 0; k < V; ++k) {
            if (pinned[k]) {
                vel[k] = vec3(0, 0, 0);
                continue;
            }
            vec3 v = (Pp[k] - po[k]) / kDt * damping;
            const float speed = length(v);
            if (speed > p.topSpeed) v = v * (p.topSpeed / speed);
            if (!isFinite(v)) {
                Pp[k] = po[k];
                v = vec3(0, 0, 0);
            }
            top = std::max(top, length(v));
            clear[k] -= length(Pp[k] - po[k]);
            vel[k] = v;
            m.positions[k] = Pp[k];
        }
        dynSteps += 1;
        dynTopSpeed = top;
        m.computeNormals();
    }

    t->markAllChanged();
    modified = 1;
    if (m.hasBVH()) m.refitBVH();
    return dyn::format("simulated %d step(s), %d in all; the fastest point moves %.3g polygon sizes a step", n, dynSteps,
                  double(kDt * dynTopSpeed / std::max(1e-9f, e)));
}
