// The cloth run's step, position based: predict from velocity, gravity and
// the inflate mode, correct through the distance constraints, push out of the
// other subtools and above the floor, push the cloth's own points apart, and
// take the new velocities from the distance travelled.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/parallel_sort.h"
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

struct CellAt
{
    int x, y, z;
    bool operator!=(const CellAt& o) const { return x != o.x || y != o.y || z != o.z; }
};

struct CellHash
{
    std::vector<Cell> cells;
    std::vector<CellAt> at;      // per slot, the cell of its first point
    std::vector<uint32_t> state;  // per slot, as the team claims them
    std::vector<uint32_t> slot;   // per point, its cell's slot; ~0 for a point left out
    std::vector<uint64_t> order;  // slot and index per point, sorted
    std::vector<int32_t> items;
    uint64_t mask = 0;
    int shift = 64;
    bool mixed = false;  // two cells share a key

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

bool cellOf(vec3 p, float h, CellAt& c)
{
    if (!isFinite(p)) return false;
    auto coord = [&](float v) { return int(std::clamp(std::floor(v / h), -kCellLimit, kCellLimit)); };
    c = {coord(p.x), coord(p.y), coord(p.z)};
    return true;
}

uint64_t cellKey(int ix, int iy, int iz)
{
    const uint64_t kx = uint32_t(uint32_t(ix) * 73856093u);
    const uint64_t ky = uint32_t(uint32_t(iy) * 19349663u);
    const uint64_t kz = uint32_t(uint32_t(iz) * 83492791u);
    return (kx << 32) ^ (ky << 16) ^ kz;
}

// The 27 cells around c, z outermost, then y, then x.
template <class F>
void around(const CellAt& c, F&& f)
{
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) f(CellAt{c.x + dx, c.y + dy, c.z + dz});
}

// Every finite P, held points too, in index order per key. The team claims
// the slots (a slot's state goes from 0, empty, through 1, being keyed, to
// 2); the runs come from the points sorted by slot, then by index.
void hashPoints(CellHash& hash, const std::vector<vec3>& P, float h)
{
    const size_t V = P.size();
    size_t cap = 16;
    int bits = 4;
    while (cap < 2 * V) {
        cap *= 2;
        ++bits;
    }
    hash.cells.resize(cap);
    hash.at.resize(cap);
    hash.state.resize(cap);
    hash.mask = cap - 1;
    hash.shift = 64 - bits;
    hash.slot.resize(V);
    const bool team = V > kSerialCollide;
    Cell* cells = hash.cells.data();
    CellAt* at = hash.at.data();
    uint32_t* state = hash.state.data();
#pragma omp parallel for schedule(static) if (team)
    for (long s = 0; s < long(cap); ++s) {
        cells[s] = Cell{0, 0, 0};
        state[s] = 0;
    }
    bool mixed = false;
    size_t kept = 0;
    std::vector<uint64_t>& order = hash.order;
    order.resize(V);
#pragma omp parallel for schedule(static) reduction(|| : mixed) reduction(+ : kept) if (team)
    for (long k = 0; k < long(V); ++k) {
        const size_t i = size_t(k);
        CellAt c;
        if (!cellOf(P[i], h, c)) {
            hash.slot[i] = ~0u;
            order[i] = ~uint64_t(0);
            continue;
        }
        const uint64_t key = cellKey(c.x, c.y, c.z);
        size_t s = hash.home(key);
        for (;; s = (s + 1) & hash.mask) {
            uint32_t now = __atomic_load_n(state + s, __ATOMIC_ACQUIRE);
            if (now == 0) {
                if (__atomic_compare_exchange_n(state + s, &now, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                    cells[s].key = key;
                    at[s] = c;
                    __atomic_store_n(state + s, 2u, __ATOMIC_RELEASE);
                    break;
                }
            }
            while (now == 1) {
#if defined(__x86_64__)
                __builtin_ia32_pause();
#endif
                now = __atomic_load_n(state + s, __ATOMIC_ACQUIRE);
            }
            if (cells[s].key == key) {
                mixed = mixed || at[s] != c;
                break;
            }
        }
        hash.slot[i] = uint32_t(s);
        order[i] = uint64_t(s) << 32 | i;
        ++kept;
    }
    hash.mixed = mixed;
    parallelSort(order.begin(), order.end(), std::less<uint64_t>(), team ? kParallelSortMin / 8 : V);
    hash.items.resize(kept);
    int32_t* items = hash.items.data();
#pragma omp parallel for schedule(static) if (team)
    for (long k = 0; k < long(kept); ++k) {
        const size_t s = size_t(order[size_t(k)] >> 32);
        items[k] = int32_t(uint32_t(order[size_t(k)]));
        if (k == 0 || size_t(order[size_t(k) - 1] >> 32) != s) cells[s].start = uint32_t(k);
        if (size_t(k) + 1 == kept || size_t(order[size_t(k) + 1] >> 32) != s) cells[s].end = uint32_t(k) + 1;
    }
}

// What every correction of one call shares.
struct Correct
{
    vec3* P;
    const uint8_t* pinned;
    bool shrink, expand;
    float edgeMul, otherMul, scale;
};

Correct correctOf(std::vector<vec3>& P, const uint8_t* pinned, const DynSettings& d, const Params& p, float scale)
{
    return {P.data(), pinned, d.allowShrink, d.allowExpand, p.edgeFactor, d.liquify ? 0.0f : p.f, scale};
}

// One constraint's correction of P in place; one that does not act adds
// zero, so it runs without branches on the data.
__attribute__((always_inline)) inline void correctOne(const Correct& k, const Scene::DynLink& c)
{
    vec3* Pp = k.P;
    const bool edge = (uint32_t(c.b) & dyn::kEdgeBit) != 0;
    const size_t a = size_t(c.a), b = size_t(uint32_t(c.b) & ~dyn::kEdgeBit);
    const vec3 dv = Pp[b] - Pp[a];
    const float L = std::sqrt(dot(dv, dv));
    const float C = L - c.rest * k.scale;
    const float w = (edge ? k.edgeMul : k.otherMul) * c.stiffness;
    const bool act = (L >= 1e-12f) & (L <= kLongest) & !((C > 0) & k.expand) & !(edge & (C < 0) & k.shrink) & (w > 0);
    const float sk = act ? w * C / L : 0.0f;
    const vec3 step = act ? dv : vec3(0, 0, 0);
    const bool ha = k.pinned[a], hb = k.pinned[b];
    const float fa = ha ? 0.0f : hb ? 1.0f : 0.5f;
    const float fb = hb ? 0.0f : ha ? 1.0f : 0.5f;
    Pp[a] += step * (sk * fa);
    Pp[b] -= step * (sk * fb);
}

// The constraint passes on one thread, wave by wave (see Scene::dynOrder).
void correctAll(const Correct k, const std::vector<Scene::DynLink>& order, int passes)
{
    for (int pass = 0; pass < passes; ++pass)
        for (const Scene::DynLink& c : order) correctOne(k, c);
}

// Links done by one lane over the call's passes, on a line of its own.
struct alignas(64) Progress
{
    std::atomic<uint64_t> done{0};
};

// Where one lane stands: its pass, its next link and its next wait; on a
// line of its own, as its lane moves it link by link.
struct alignas(64) Cursor
{
    int pass = 0;
    size_t i = 0;
    const Scene::DynLanes::Wait* w = nullptr;
    bool done = false;
};

// Whether a thread holds a lane, and whether the lane is through; apart from
// the cursor, as idle threads look at it while the lane moves.
struct alignas(64) Claim
{
    std::atomic<uint32_t> held{0};
    std::atomic<uint32_t> done{0};
};

// How long a thread waits on its own lane before it lets the lane go and
// looks for another lane that can go on.
constexpr auto kHold = std::chrono::microseconds(20);
// How long a thread looks for a lane that can go on before it lets its core
// go between looks: far beyond any wait of a team that runs.
constexpr auto kPatience = std::chrono::microseconds(100);

// Until lane `u` has done `need` links, for at most `hold`: true when it has.
bool waitFor(const Progress& u, uint64_t need, std::chrono::microseconds hold)
{
    if (hold.count() <= 0) return false;
    std::chrono::steady_clock::time_point from;
    for (unsigned look = 0; u.done.load(std::memory_order_acquire) < need; ++look) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
        if (look % 64 == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (look == 0)
                from = now;
            else if (now - from > hold)
                return false;
        }
    }
    return true;
}

// Lane t's links from its cursor on, through the passes, publishing its
// progress after each link another lane waits for and at each pass end.
// Returns true when the lane is through; false, the cursor at the wait,
// when it must wait longer than `hold` for a lane that is not there yet.
bool advance(const Correct k, const Scene::DynLanes& L, Progress* progress, size_t t, Cursor& c, int passes,
             std::chrono::microseconds hold)
{
    const Scene::DynLink* links = L.links.data() + L.first[t];
    const uint8_t* tell = L.tell.data() + L.first[t];
    const size_t len = L.first[t + 1] - L.first[t];
    const Scene::DynLanes::Wait* wEnd = L.waits.data() + L.waitFirst[t + 1];
    Progress& mine = progress[t];
    while (c.pass < passes) {
        const uint64_t base = uint64_t(c.pass) * len;
        while (c.i < len) {
            for (; c.w != wEnd && c.w->at == c.i; ++c.w) {
                const int64_t of = int64_t(c.pass) + c.w->pass;
                if (of < 0) continue;
                const Progress& u = progress[c.w->lane];
                const uint64_t need = uint64_t(of) * (L.first[c.w->lane + 1] - L.first[c.w->lane]) + c.w->done;
                if (u.done.load(std::memory_order_acquire) >= need) continue;
                if (!waitFor(u, need, hold)) return false;
            }
            const size_t stopAt = c.w != wEnd ? size_t(c.w->at) : len;
            for (; c.i < stopAt; ++c.i) {
                correctOne(k, links[c.i]);
                if (tell[c.i]) mine.done.store(base + c.i + 1, std::memory_order_release);
            }
        }
        mine.done.store(base + len, std::memory_order_release);
        ++c.pass;
        c.i = 0;
        c.w = L.waits.data() + L.waitFirst[t];
    }
    return true;
}

// The constraint passes shared out over the team (Scene::DynLanes). Every
// point sees its corrections in the order of the passes on one thread, so P
// ends as there. A lane is worked by one thread at a time, its own first;
// a thread whose lane must wait, or is through, lets it go and takes on any
// lane no thread holds that can go on, so a thread that comes late or is
// descheduled between two holds stops no one, and a team smaller than the
// lanes still gets through. Some lane can always go on, as every wait is for
// a link that comes earlier in one order all lanes follow (see
// dyn::shareOut).
void correctShared(const Correct& k, const Scene& s, int passes)
{
    const Scene::DynLanes& L = s.dynLanes;
    const size_t lanes = size_t(L.lanes);
    std::vector<Progress> progress(lanes);
    std::vector<Cursor> at(lanes);
    std::vector<Claim> claims(lanes);
    for (size_t t = 0; t < lanes; ++t) at[t].w = L.waits.data() + L.waitFirst[t];
    std::atomic<size_t> through{0};
#pragma omp parallel num_threads(L.lanes)
    {
        const size_t me = size_t(omp_get_thread_num()) % lanes;
        const bool alone = omp_get_num_threads() == 1;
        std::chrono::steady_clock::time_point idleFrom;
        bool idle = false;
        while (through.load(std::memory_order_acquire) < lanes) {
            bool went = false;
            for (size_t q = 0; q < lanes && !went; ++q) {
                const size_t u = (me + q) % lanes;
                Claim& cl = claims[u];
                uint32_t free = 0;
                if (cl.done.load(std::memory_order_relaxed) || cl.held.load(std::memory_order_relaxed) ||
                    !cl.held.compare_exchange_strong(free, 1u, std::memory_order_acquire))
                    continue;
                Cursor& c = at[u];
                if (!c.done) {
                    const int pass = c.pass;
                    const size_t i = c.i;
                    c.done = advance(k, L, progress.data(), u, c, passes,
                                     u == me && !alone ? kHold : std::chrono::microseconds(0));
                    went = c.done || c.pass != pass || c.i != i;
                    if (c.done) {
                        cl.done.store(1u, std::memory_order_relaxed);
                        through.fetch_add(1, std::memory_order_release);
                    }
                }
                cl.held.store(0u, std::memory_order_release);
            }
            if (went) {
                idle = false;
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!idle) {
                idle = true;
                idleFrom = now;
            }
            if (now - idleFrom > kPatience)
                std::this_thread::yield();
            else {
#if defined(__x86_64__)
                __builtin_ia32_pause();
#endif
            }
        }
    }
}

bool joined(const Mesh& m, int i, int j)
{
    const IdxSpan n = m.neighbours(i);
    for (const int* k = n.begin; k != n.end; ++k)
        if (*k == j) return true;
    return false;
}

// Pushes points i and j apart to distance h, half each (j stays when held),
// when they are nearer than h and no edge joins them. `moved(k)` hears of
// every point that moves.
template <class Moved>
void pushPair(std::vector<vec3>& P, const uint8_t* held, const Mesh& m, float h, size_t i, size_t j, Moved&& moved)
{
    const vec3 d = P[j] - P[i];
    const float r2 = dot(d, d);
    if (!(r2 < h * h) || r2 < 1e-20f || joined(m, int(i), int(j))) return;
    const float r = std::sqrt(r2);
    const vec3 push = d * (0.5f * (h - r) / r);
    P[i] -= push;
    moved(i);
    if (!held[j]) {
        P[j] += push;
        moved(j);
    }
}

// The cells under the keys of the 27 cells around c, in their order (null
// where a key holds none), with those cells; their slots are fetched ahead
// together.
void cellsAround(const CellHash& hash, const CellAt& c, const Cell* found[27], CellAt where[27])
{
    uint64_t keys[27];
    int k = 0;
    around(c, [&](const CellAt& n) {
        where[k] = n;
        keys[k] = cellKey(n.x, n.y, n.z);
        __builtin_prefetch(hash.cells.data() + hash.home(keys[k]));
        ++k;
    });
    for (k = 0; k < 27; ++k) found[k] = hash.find(keys[k]);
}

// Point i's pushes on the points after it in the cells around it, as the
// step makes them: P changes as it goes. `moved(j)` hears of every point
// that moves.
template <class Moved>
void pushApart(const CellHash& hash, std::vector<vec3>& P, const uint8_t* pinned, const Mesh& m, float h, size_t i,
               Moved&& moved)
{
    CellAt c;
    if (!cellOf(P[i], h, c)) return;
    const Cell* found[27];
    CellAt where[27];
    cellsAround(hash, c, found, where);
    const int32_t* run = hash.items.data();
    for (const Cell* cell : found) {
        if (!cell) continue;
        // Runs list their points in index order: start past i.
        const int32_t* from = std::upper_bound(run + cell->start, run + cell->end, int32_t(i));
        for (const int32_t* pj = from; pj != run + cell->end; ++pj) pushPair(P, pinned, m, h, i, size_t(*pj), moved);
    }
}

// Whether point i, as hashed, would push any point; a key found to hold
// another cell than the one asked for sets `mixed`.
bool wouldPush(const CellHash& hash, const std::vector<vec3>& P, const Mesh& m, float h, size_t i, bool& mixed)
{
    CellAt c;
    if (!cellOf(P[i], h, c)) return false;
    const Cell* found[27];
    CellAt where[27];
    cellsAround(hash, c, found, where);
    const float h2 = h * h;
    const int32_t* run = hash.items.data();
    for (int k = 0; k < 27; ++k) {
        const Cell* cell = found[k];
        if (!cell) continue;
        if (hash.at[size_t(cell - hash.cells.data())] != where[k]) mixed = true;
        const int32_t* from = std::upper_bound(run + cell->start, run + cell->end, int32_t(i));
        for (const int32_t* pj = from; pj != run + cell->end; ++pj) {
            const size_t j = size_t(*pj);
            const vec3 d = P[j] - P[i];
            const float r2 = dot(d, d);
            if (r2 < h2 && !(r2 < 1e-20f) && !joined(m, int(i), int(j))) return true;
        }
    }
    return false;
}

// The cells as a sorted grid over the span of the points' cells. Cells that
// share a key lie at least 2^16 cells apart along y or z (equal low 16 bits
// of the z products need z values 2^16 apart or equal, then the same holds
// for y, and then the x products must be equal), so the points listed under
// a shared key never come within h of a point of the other cell: the walk
// over the cells pushes exactly as the walk over the keys.
struct Grid
{
    int x0 = 0, y0 = 0, z0 = 0;
    uint32_t nx = 0, ny = 0, nz = 0;
    const uint64_t* sorted = nullptr;  // cell index and point, in order
    size_t kept = 0;
    const uint32_t* rows = nullptr;  // per row (y, z) its first entry; null: none kept

    uint64_t cellIndex(int x, int y, int z) const
    {
        return (uint64_t(uint32_t(z - z0)) * ny + uint32_t(y - y0)) * nx + uint32_t(x - x0);
    }
    bool inside(int x, int y, int z) const
    {
        return uint32_t(x - x0) < nx && uint32_t(y - y0) < ny && uint32_t(z - z0) < nz;
    }
    // The entries of cells x0..x1 of row (y, z), all inside the span.
    void run(int xa, int xb, int y, int z, const uint64_t*& from, const uint64_t*& to) const
    {
        const uint64_t* lo = sorted;
        const uint64_t* hi = sorted + kept;
        if (rows) {
            const size_t row = size_t(uint32_t(z - z0)) * ny + uint32_t(y - y0);
            lo = sorted + rows[row];
            hi = sorted + rows[row + 1];
        }
        from = std::lower_bound(lo, hi, cellIndex(xa, y, z) << 32);
        to = std::lower_bound(from, hi, (cellIndex(xb, y, z) + 1) << 32);
    }
};

constexpr int kUnhashed = std::numeric_limits<int>::min();  // never a clamped cell coordinate

// Whether point i, in its hashed cell c, would push a point after it.
bool pushesAsHashed(const Grid& g, const std::vector<vec3>& P, const Mesh& m, float h, size_t i, const CellAt& c)
{
    const float h2 = h * h;
    const int xa = std::max(c.x - 1, g.x0), xb = std::min(c.x + 1, g.x0 + int(g.nx) - 1);
    for (int z = c.z - 1; z <= c.z + 1; ++z)
        for (int y = c.y - 1; y <= c.y + 1; ++y) {
            if (!g.inside(g.x0, y, z)) continue;
            const uint64_t *from, *to;
            g.run(xa, xb, y, z, from, to);
            for (const uint64_t* e = from; e != to; ++e) {
                const size_t j = size_t(uint32_t(*e));
                if (j <= i) continue;
                const vec3 d = P[j] - P[i];
                const float r2 = dot(d, d);
                if (r2 < h2 && !(r2 < 1e-20f) && !joined(m, int(i), int(j))) return true;
            }
        }
    return false;
}

// Self collision over the grid; false, with nothing changed, when the span
// is too wide for it.
bool gridCollide(Scene::DynScratch& sc, std::vector<vec3>& P, const std::vector<uint8_t>& pinned, const Mesh& m,
                 float h)
{
    const size_t V = P.size();
    const bool team = V > kSerialCollide;
    sc.cells.resize(3 * V);
    int* cells = sc.cells.data();
    int x0 = std::numeric_limits<int>::max(), y0 = x0, z0 = x0;
    int x1 = std::numeric_limits<int>::min(), y1 = x1, z1 = x1;
    size_t kept = 0;
#pragma omp parallel for schedule(static) if (team) reduction(min : x0, y0, z0) reduction(max : x1, y1, z1) \
    reduction(+ : kept)
    for (long k = 0; k < long(V); ++k) {
        CellAt c;
        if (!cellOf(P[size_t(k)], h, c)) {
            cells[3 * k] = kUnhashed;
            continue;
        }
        cells[3 * k] = c.x;
        cells[3 * k + 1] = c.y;
        cells[3 * k + 2] = c.z;
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), z0 = std::min(z0, c.z);
        x1 = std::max(x1, c.x), y1 = std::max(y1, c.y), z1 = std::max(z1, c.z);
        ++kept;
    }
    if (kept == 0) return true;  // no point to push or be pushed
    const uint64_t nx = uint64_t(int64_t(x1) - x0 + 1), ny = uint64_t(int64_t(y1) - y0 + 1),
                   nz = uint64_t(int64_t(z1) - z0 + 1);
    if (nx * ny * nz > 0xFFFFFFFFull) return false;
    Grid g;
    g.x0 = x0, g.y0 = y0, g.z0 = z0;
    g.nx = uint32_t(nx), g.ny = uint32_t(ny), g.nz = uint32_t(nz);

    std::vector<uint64_t>& sorted = sc.sorted;
    sorted.resize(V);
#pragma omp parallel for schedule(static) if (team)
    for (long k = 0; k < long(V); ++k) {
        const int* c = cells + 3 * k;
        sorted[size_t(k)] = c[0] == kUnhashed ? ~uint64_t(0) : g.cellIndex(c[0], c[1], c[2]) << 32 | uint64_t(k);
    }
    parallelSort(sorted.begin(), sorted.end(), std::less<uint64_t>(), team ? kParallelSortMin / 8 : long(V));
    g.sorted = sorted.data();
    g.kept = kept;
    const size_t R = size_t(ny * nz);
    if (R <= 4 * V + 4096) {
        // rows[r] is the first entry of row r or after it.
        sc.rows.resize(R + 1);
        uint32_t* rows = sc.rows.data();
        const uint64_t* sd = sorted.data();
        auto rowOf = [&](size_t k) { return size_t((sd[k] >> 32) / nx); };
#pragma omp parallel for schedule(static) if (team)
        for (long k = 0; k <= long(kept); ++k) {
            const size_t from = k == 0 ? 0 : rowOf(size_t(k) - 1) + 1;
            const size_t to = size_t(k) == kept ? R : rowOf(size_t(k));
            for (size_t r = from; r <= to; ++r) rows[r] = uint32_t(k);
        }
        g.rows = rows;
    }

    const uint8_t* held = pinned.data();
    sc.pushes.assign(V, 0);
    uint8_t* pushes = sc.pushes.data();
#pragma omp parallel for schedule(dynamic, 1024) if (team)
    for (long k = 0; k < long(V); ++k) {
        const int* c = cells + 3 * k;
        if (held[k] || c[0] == kUnhashed) continue;
        pushes[k] = pushesAsHashed(g, P, m, h, size_t(k), CellAt{c[0], c[1], c[2]});
    }

    // The walk, as selfCollide's.
    sc.moved.assign(V, 0);
    sc.near.assign(V, 0);
    uint8_t *moved = sc.moved.data(), *near = sc.near.data();
    auto mark = [&](size_t j) {
        if (moved[j]) return;
        moved[j] = 1;
        const int* c = cells + 3 * j;
        around(CellAt{c[0], c[1], c[2]}, [&](const CellAt& n) {
            if (!g.inside(n.x, n.y, n.z)) return;
            const uint64_t *from, *to;
            g.run(n.x, n.x, n.y, n.z, from, to);
            for (const uint64_t* e = from; e != to; ++e) near[uint32_t(*e)] = 1;
        });
    };
    for (size_t i = 0; i < V; ++i) {
        if (held[i] || cells[3 * i] == kUnhashed || !(pushes[i] || moved[i] || near[i])) continue;
        CellAt c;
        if (!cellOf(P[i], h, c)) continue;
        around(c, [&](const CellAt& n) {
            if (!g.inside(n.x, n.y, n.z)) return;
            const uint64_t *from, *to;
            g.run(n.x, n.x, n.y, n.z, from, to);
            // Entries list their points in index order: start past i.
            from = std::upper_bound(from, to, (g.cellIndex(n.x, n.y, n.z) << 32) | uint64_t(i));
            for (const uint64_t* e = from; e != to; ++e) pushPair(P, held, m, h, i, size_t(uint32_t(*e)), mark);
        });
    }
    return true;
}

// Self collision: for each moving point in index order, its pushes as
// pushApart makes them. A point that pushes nothing while it and every point
// in its cells still lie where they were hashed changes nothing, so those
// are found first on the team, and the walk in index order visits only the
// points that push as hashed, the points moved and the points whose cells
// hold a moved one. The grid does it when the span of the cells allows it;
// otherwise the hash, where cells that share a key take the plain walk.
void selfCollide(Scene::DynScratch& sc, std::vector<vec3>& P, const std::vector<uint8_t>& pinned, const Mesh& m,
                 float h)
{
    if (gridCollide(sc, P, pinned, m, h)) return;
    CellHash hash;
    hashPoints(hash, P, h);
    const size_t V = P.size();
    const uint8_t* held = pinned.data();
    std::vector<uint8_t> pushes(V, 0);
    bool mixed = hash.mixed;
#pragma omp parallel for schedule(dynamic, 1024) reduction(|| : mixed) if (V > kSerialCollide)
    for (long k = 0; k < long(V); ++k) {
        const size_t i = size_t(k);
        if (!held[i]) pushes[i] = wouldPush(hash, P, m, h, i, mixed);
    }
    if (mixed) {
        for (size_t i = 0; i < V; ++i)
            if (!held[i]) pushApart(hash, P, held, m, h, i, [](size_t) {});
        return;
    }
    // Per point: moved; per slot: holds or neighbours a moved point.
    std::vector<uint8_t> moved(V, 0), near(hash.cells.size(), 0);
    auto mark = [&](size_t j) {
        if (moved[j]) return;
        moved[j] = 1;
        around(hash.at[hash.slot[j]], [&](const CellAt& n) {
            if (const Cell* cell = hash.find(cellKey(n.x, n.y, n.z))) near[size_t(cell - hash.cells.data())] = 1;
        });
    };
    for (size_t i = 0; i < V; ++i) {
        if (held[i] || hash.slot[i] == ~0u) continue;
        if (pushes[i] || moved[i] || near[hash.slot[i]]) pushApart(hash, P, held, m, h, i, mark);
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

    const bool scheduled = dynOrder.size() != dynConA.size();
    if (scheduled) dyn::schedule(*this, V);
    const int team = dyn::teamFor(dynOrder.size());
    if (team > 1 && (scheduled || dynLanes.lanes != team || dynLanes.links.size() != dynOrder.size()))
        dyn::shareOut(*this, V, team);
    if (team == 1) dynLanes = {};
    const Params p = paramsOf(dyn, dynEdgeLength);
    const float e = p.e;
    const bool floorOn = dyn.floorCollision;
    const float floorTop = dynFloor + p.th;
    const bool self = dyn.selfCollision && p.h > 0 && std::isfinite(p.h);
    if (self && !m.adjacencyCurrent()) m.buildAdjacency();

    // P is the step's scratch; the mesh keeps the positions the step began
    // with until the velocity rule writes P back.
    std::vector<vec3>& P = dynScratch.predicted;
    P.resize(V);  // every entry is predicted before it is read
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

        const Correct k = correctOf(P, pinned, dyn, p, dynRestScale);
        if (dynLanes.lanes > 1)
            correctShared(k, *this, p.passes);
        else
            correctAll(k, dynOrder, p.passes);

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

        if (self) selfCollide(dynScratch, P, dynPinned, m, p.h);

        float top = 0;
        const float damping = p.damping;
        vec3* pos = m.positions.data();
#pragma omp parallel for schedule(static) reduction(max : top) if (V > kSerialPredict)
        for (long i = 0; i < long(V); ++i) {
            const size_t k = size_t(i);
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
            pos[k] = Pp[k];
        }
        dynSteps += 1;
        dynTopSpeed = top;
        m.computeNormals();
    }

    // Only the points moved: the display sends them again, not the faces.
    ++t->changeCount;
    t->pointsMoved = 1;
    modified = 1;
    if (m.hasBVH()) m.refitBVH();
    return dyn::format("simulated %d step(s), %d in all; the fastest point moves %.3g polygon sizes a step", n, dynSteps,
                  double(kDt * dynTopSpeed / std::max(1e-9f, e)));
}
