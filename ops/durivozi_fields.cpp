// The direction and lattice position fields over the ladder: the relaxation
// sweeps, the bend constraint from the curvature tensor and the solve
// schedule. A sweep updates one colour at a time and reads only the others,
// so it equals a Gauss-Seidel sweep colour by colour on any thread count.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>

#include <omp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "ops/durivozi.h"

namespace flow
{
namespace
{
// Colours (and rungs) smaller than this are swept on the calling thread.
constexpr long kParallelMin = 512;
constexpr int kChunk = 256;
// Neighbour reads per colour below which a rung's sweeps stay on one thread.
constexpr long kTeamEntries = 4096;
constexpr int kSweeps = 24;
constexpr int kSweepsFinest = 40;

inline vec3 flipX(vec3 v) { return vec3(-v.x, v.y, v.z); }

// floor and round-half-away as std::floor / std::round give them, without
// a library call in the sweeps' inner loops.
inline float floorF(float x)
{
    if (!(std::fabs(x) < 8388608.0f))
        return std::floor(x);
    const float t = float(int(x));
    return t > x ? t - 1.0f : t;
}

inline float roundF(float x)
{
    if (!(std::fabs(x) < 8388608.0f))
        return std::round(x);
    const float t = float(int(x));  // toward zero
    const float f = x - t;          // exact
    if (f >= 0.5f)
        return t + 1.0f;
    if (f <= -0.5f)
        return t - 1.0f;
    return t;
}

inline int toInt(float f)
{
    if (!(f == f))
        return 0;
    return int(std::max(-2147483520.0f, std::min(2147483520.0f, f)));
}

// q minus its part along n, normalised; `keep` when that is too short.
inline vec3 tangentOr(vec3 q, vec3 n, vec3 keep)
{
    const vec3 r = q - n * dot(n, q);
    const float len = length(r);
    return len > 1e-20f ? r * (1.0f / len) : keep;
}

// The direction match, inlined into the sweeps: straight-line selects, no
// branches on the data.
// The pair the match takes from the products d0 = A.B, d1 = A.B1, d2 =
// A1.B, d3 = A1.B1: its number k (A1 when k > 1, B1 when k is odd) and
// the sign.
struct Pick
{
    int k;
    float sign;
};
__attribute__((always_inline)) inline Pick pick(float d0, float d1, float d2, float d3)
{
    float best = -1, bd = 0;
    int k = 0;
    auto step = [&](float d, int i) __attribute__((always_inline)) {
        const float ad = std::fabs(d);
        const bool take = ad > best + 1e-6f;
        best = take ? ad : best;
        bd = take ? d : bd;
        k = take ? i : k;
    };
    step(d0, 0);
    step(d1, 1);
    step(d2, 2);
    step(d3, 3);
    return {k, bd >= 0 ? 1.0f : -1.0f};
}

__attribute__((always_inline)) inline DirMatch match(vec3 A, vec3 nA, vec3 B, vec3 nB)
{
    const vec3 a1 = cross(nA, A), b1 = cross(nB, B);
    const Pick p = pick(dot(A, B), dot(A, b1), dot(a1, B), dot(a1, b1));
    DirMatch m;
    m.a = p.k < 2 ? A : a1;
    m.b = (p.k & 1) ? b1 : B;
    m.sign = p.sign;
    return m;
}

// What corners() finds: the two corners, their pair and the lattice
// coordinates of the lower-left corners.
struct Corners
{
    vec3 a, b;
    float cost;
    int pi, pj;
    float u0, w0, u1, w1;
};

// Where the tangent planes of two points meet, halfway between them.
__attribute__((always_inline)) inline vec3 meet(vec3 p0, vec3 n0, vec3 p1, vec3 n1)
{
    const float c = dot(n0, n1);
    const vec3 d10 = p1 - p0, d01 = p0 - p1;
    const float iden = 1.0f / (1 - c * c + 1e-4f);
    const float l0 = 2 * (dot(n0, d10) - c * dot(n1, d01)) * iden;
    const float l1 = 2 * (dot(n1, d01) - c * dot(n0, d10)) * iden;
    return (p0 + p1) * 0.5f - (n0 * l0 + n1 * l1) * 0.25f;
}

// The lattice corners of two points near their meeting point m; t0 and t1
// are n0 x q0 and n1 x q1.
__attribute__((always_inline)) inline void corners(vec3 m, vec3 o0, vec3 q0, vec3 t0, vec3 o1, vec3 q1, vec3 t1,
                                                   float s, float is, Corners& r)
{
    const vec3 m0 = m - o0, m1 = m - o1;
    r.u0 = floorF(dot(q0, m0) * is);
    r.w0 = floorF(dot(t0, m0) * is);
    r.u1 = floorF(dot(q1, m1) * is);
    r.w1 = floorF(dot(t1, m1) * is);
    const vec3 c0 = o0 + q0 * (r.u0 * s) + t0 * (r.w0 * s);
    const vec3 c1 = o1 + q1 * (r.u1 * s) + t1 * (r.w1 * s);
    const vec3 qs0 = q0 * s, ts0 = t0 * s, qs1 = q1 * s, ts1 = t1 * s;
    const vec3 as[4] = {c0, c0 + qs0, c0 + ts0, c0 + (qs0 + ts0)};
    const vec3 bs[4] = {c1, c1 + qs1, c1 + ts1, c1 + (qs1 + ts1)};

    // The sixteen pairs, i outer and j inner; a pair wins only with a
    // strictly lower cost than every earlier one, starting from 1e30: the
    // first pair of the lowest cost below 1e30, else (0, 0).
    float best = 1e30f;
    int k = 0;
    for (int e = 0; e < 16; ++e)
    {
        const float c2 = length2(as[e >> 2] - bs[e & 3]);
        if (c2 < best)
        {
            best = c2;
            k = e;
        }
    }
    r.cost = best;
    r.pi = k >> 2;
    r.pj = k & 3;
    r.a = as[r.pi];
    r.b = bs[r.pj];
}

// Read-only views and the written field of one rung, checked once per call.
struct Rung
{
    size_t n = 0;
    const vec3* pos = nullptr;
    const vec3* nrm = nullptr;
    const int* adjStart = nullptr;
    const int* adjList = nullptr;
    const vec3* bendDir = nullptr;
    const float* bendWeight = nullptr;
    const int* twin = nullptr;
    vec3* orient = nullptr;
    vec3* origin = nullptr;

    Rung(Level& lv, bool symmetry)
    {
        n = lv.size();
        if (lv.normals.size() != n)
        {
            n = 0;
            return;
        }
        pos = lv.positions.data();
        nrm = lv.normals.data();
        if (lv.adjStart.size() == n + 1 && size_t(lv.adjStart.back()) <= lv.adjList.size())
        {
            adjStart = lv.adjStart.data();
            adjList = lv.adjList.data();
        }
        if (lv.bendWeight.size() == n && lv.bendDir.size() == n)
        {
            bendDir = lv.bendDir.data();
            bendWeight = lv.bendWeight.data();
        }
        if (symmetry && lv.twin.size() == n)
            twin = lv.twin.data();
        if (lv.orient.size() == n)
            orient = lv.orient.data();
        if (lv.posField.size() == n)
            origin = lv.posField.data();
    }
    int twinOf(int i) const
    {
        if (!twin)
            return -1;
        const int t = twin[i];
        return t >= 0 && size_t(t) < n ? t : -1;
    }
};

void orientFinish(const Rung& r, int i, vec3 q, float sum);

#if !defined(__SSE2__)
// One point's directions relaxed; the lane kernels' result for it, bit for
// bit.
void orientPoint(const Rung& r, int i)
{
    vec3 q = r.orient[i];
    const vec3 n = r.nrm[i];
    float sum = 0;
    if (r.adjStart)
        for (int k = r.adjStart[i]; k < r.adjStart[i + 1]; ++k)
        {
            const int j = r.adjList[k];
            if (size_t(j) >= r.n)
                continue;
            const DirMatch m = match(q, n, r.orient[j], r.nrm[j]);
            q = tangentOr(m.a * sum + m.b * m.sign, n, q);
            sum += 1;
        }
    orientFinish(r, i, q, sum);
}
#endif

// The end of a point's direction relaxation from q after neighbours of
// weight sum: the bend target, the mirrored twin, and the store.
void orientFinish(const Rung& r, int i, vec3 q, float sum)
{
    const vec3 n = r.nrm[i];
    if (r.bendWeight && r.bendWeight[i] > 0)
    {
        const float w = r.bendWeight[i];
        const DirMatch m = match(q, n, r.bendDir[i], n);
        q = tangentOr(m.a * sum + m.b * (m.sign * w), n, q);
        sum += w;
    }
    const int t = r.twinOf(i);
    if (t >= 0)
    {
        const DirMatch m = match(q, n, flipX(r.orient[t]), flipX(r.nrm[t]));
        q = tangentOr(m.a * sum + m.b * (2.0f * m.sign), n, q);
    }
    r.orient[i] = q;
}

// What the lattice sweeps of one rung keep fixed: each point's second axis
// n x q and, per adjacency entry, where the two tangent planes meet.
struct PosCache
{
    std::vector<vec3> tang, mid;

    void build(const Rung& r, bool alone)
    {
        tang.resize(r.n);
        mid.assign(r.adjStart ? size_t(r.adjStart[r.n]) : 0, vec3());
        const long N = long(r.n);
#pragma omp parallel for schedule(static) if (!alone && N >= kParallelMin)
        for (long i = 0; i < N; ++i)
        {
            tang[size_t(i)] = cross(r.nrm[i], r.orient[i]);
            if (!r.adjStart)
                continue;
            for (int k = r.adjStart[i]; k < r.adjStart[i + 1]; ++k)
            {
                const int j = r.adjList[k];
                if (size_t(j) < r.n)
                    mid[size_t(k)] = meet(r.pos[i], r.nrm[i], r.pos[j], r.nrm[j]);
            }
        }
    }
};

// The end of a point's lattice relaxation from origin o after w neighbours:
// the mirrored twin, then the snap to the lattice corner nearest the point.
void posFinish(const Rung& r, int i, vec3 o, float w, vec3 t, float s, float is)
{
    const vec3 p = r.pos[i], n = r.nrm[i], q = r.orient[i];
    Corners c;
    const int tw = r.twinOf(i);
    if (tw >= 0)
    {
        const vec3 pt = flipX(r.pos[tw]), nt = flipX(r.nrm[tw]), qt = flipX(r.orient[tw]);
        corners(meet(p, n, pt, nt), o, q, t, flipX(r.origin[tw]), qt, cross(nt, qt), s, is, c);
        o = (c.a * w + c.b * 2.0f) * (1.0f / (w + 2));
        o = o - n * dot(o - p, n);
    }
    const vec3 d = p - o;
    o = o + q * (roundF(dot(q, d) * is) * s) + t * (roundF(dot(t, d) * is) * s);
    r.origin[i] = o;
}

#if !defined(__SSE2__)
void posPoint(const Rung& r, const PosCache& pc, int i, float s, float is)
{
    const vec3 p = r.pos[i], n = r.nrm[i], q = r.orient[i], t = pc.tang[size_t(i)];
    vec3 o = r.origin[i];
    float w = 0;
    Corners c;
    if (r.adjStart)
        for (int k = r.adjStart[i]; k < r.adjStart[i + 1]; ++k)
        {
            const int j = r.adjList[k];
            if (size_t(j) >= r.n)
                continue;
            corners(pc.mid[size_t(k)], o, q, t, r.origin[j], r.orient[j], pc.tang[size_t(j)], s, is, c);
            o = (c.a * w + c.b) * (1.0f / (w + 1));
            w += 1;
            o = o - n * dot(o - p, n);
        }
    posFinish(r, i, o, w, t, s, is);
}
#endif

#if defined(__SSE2__)
// Four points of one colour side by side, one per lane, with the very
// operations of orientPoint and posPoint in the same order, so a lane's
// result is the scalar result bit for bit.
struct V3
{
    __m128 x, y, z;
};

inline __m128 splat(float f) { return _mm_set1_ps(f); }
inline __m128 blend(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
inline V3 blend(__m128 m, const V3& a, const V3& b) { return {blend(m, a.x, b.x), blend(m, a.y, b.y), blend(m, a.z, b.z)}; }
inline V3 operator+(const V3& a, const V3& b) { return {_mm_add_ps(a.x, b.x), _mm_add_ps(a.y, b.y), _mm_add_ps(a.z, b.z)}; }
inline V3 operator-(const V3& a, const V3& b) { return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)}; }
inline V3 operator*(const V3& a, __m128 f) { return {_mm_mul_ps(a.x, f), _mm_mul_ps(a.y, f), _mm_mul_ps(a.z, f)}; }
inline __m128 dotV(const V3& a, const V3& b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}
inline V3 crossV(const V3& a, const V3& b)
{
    return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)), _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
            _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}
inline V3 flipXV(const V3& a) { return {_mm_xor_ps(a.x, _mm_set1_ps(-0.0f)), a.y, a.z}; }
inline __m128 absV(__m128 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }

inline V3 load3(const vec3* a, const int* idx)
{
    const vec3 &p0 = a[idx[0]], &p1 = a[idx[1]], &p2 = a[idx[2]], &p3 = a[idx[3]];
    return {_mm_setr_ps(p0.x, p1.x, p2.x, p3.x), _mm_setr_ps(p0.y, p1.y, p2.y, p3.y),
            _mm_setr_ps(p0.z, p1.z, p2.z, p3.z)};
}
inline __m128 load1(const float* a, const int* idx) { return _mm_setr_ps(a[idx[0]], a[idx[1]], a[idx[2]], a[idx[3]]); }
inline void store3(vec3* a, const int* idx, int cnt, const V3& v)
{
    alignas(16) float x[4], y[4], z[4];
    _mm_store_ps(x, v.x);
    _mm_store_ps(y, v.y);
    _mm_store_ps(z, v.z);
    for (int l = 0; l < cnt; ++l)
        a[idx[l]] = vec3(x[l], y[l], z[l]);
}
inline __m128 laneMask(const bool* on)
{
    return _mm_castsi128_ps(_mm_setr_epi32(-int(on[0]), -int(on[1]), -int(on[2]), -int(on[3])));
}

// floorF and roundF per lane.
inline __m128 floorV(__m128 x)
{
    const __m128 small = _mm_cmplt_ps(absV(x), splat(8388608.0f));
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const __m128 f = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), splat(1.0f)));
    return blend(small, f, x);
}
inline __m128 roundV(__m128 x)
{
    const __m128 small = _mm_cmplt_ps(absV(x), splat(8388608.0f));
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const __m128 f = _mm_sub_ps(x, t);
    const __m128 up = _mm_cmpge_ps(f, splat(0.5f)), down = _mm_cmple_ps(f, splat(-0.5f));
    const __m128 r = blend(up, _mm_add_ps(t, splat(1.0f)), blend(down, _mm_sub_ps(t, splat(1.0f)), t));
    return blend(small, r, x);
}

// match() per lane: a, b and the sign.
__attribute__((always_inline)) inline void matchV(const V3& A, const V3& nA, const V3& B, const V3& nB, V3& a, V3& b, __m128& sign)
{
    const V3 a1 = crossV(nA, A), b1 = crossV(nB, B);
    const __m128 d[4] = {dotV(A, B), dotV(A, b1), dotV(a1, B), dotV(a1, b1)};
    // The bar a later pair must pass, best + 1e-6, carried itself: each
    // candidate's |d| + 1e-6 is formed beside the others, so the scan waits
    // only on a compare and a select per pair.
    __m128 bar = _mm_add_ps(splat(-1), splat(1e-6f)), bd = _mm_setzero_ps(), useA1 = _mm_setzero_ps(),
           useB1 = _mm_setzero_ps();
    for (int i = 0; i < 4; ++i)
    {
        const __m128 ad = absV(d[i]);
        const __m128 take = _mm_cmpgt_ps(ad, bar);
        bar = blend(take, _mm_add_ps(ad, splat(1e-6f)), bar);
        bd = blend(take, d[i], bd);
        useA1 = i >= 2 ? _mm_or_ps(useA1, take) : _mm_andnot_ps(take, useA1);
        useB1 = (i & 1) ? _mm_or_ps(useB1, take) : _mm_andnot_ps(take, useB1);
    }
    a = blend(useA1, a1, A);
    b = blend(useB1, b1, B);
    sign = blend(_mm_cmpge_ps(bd, _mm_setzero_ps()), splat(1.0f), splat(-1.0f));
}

// tangentOr per lane, keeping `keep` where `on` is clear.
inline V3 tangentOrV(const V3& q, const V3& n, const V3& keep, __m128 on)
{
    const V3 r = q - n * dotV(n, q);
    const __m128 len = _mm_sqrt_ps(dotV(r, r));
    const __m128 ok = _mm_and_ps(on, _mm_cmpgt_ps(len, splat(1e-20f)));
    return blend(ok, r * _mm_div_ps(splat(1.0f), len), keep);
}

inline V3 meetV(const V3& p0, const V3& n0, const V3& p1, const V3& n1)
{
    const __m128 c = dotV(n0, n1);
    const V3 d10 = p1 - p0, d01 = p0 - p1;
    const __m128 iden =
        _mm_div_ps(splat(1.0f), _mm_add_ps(_mm_sub_ps(splat(1.0f), _mm_mul_ps(c, c)), splat(1e-4f)));
    const __m128 e0 = dotV(n0, d10), e1 = dotV(n1, d01);
    const __m128 l0 = _mm_mul_ps(_mm_mul_ps(splat(2.0f), _mm_sub_ps(e0, _mm_mul_ps(c, e1))), iden);
    const __m128 l1 = _mm_mul_ps(_mm_mul_ps(splat(2.0f), _mm_sub_ps(e1, _mm_mul_ps(c, e0))), iden);
    return (p0 + p1) * splat(0.5f) - (n0 * l0 + n1 * l1) * splat(0.25f);
}

// corners() per lane: the chosen a and b.
__attribute__((always_inline)) inline void cornersV(const V3& m, const V3& o0, const V3& q0, const V3& t0, const V3& o1, const V3& q1, const V3& t1,
                     __m128 s, __m128 is, V3& a, V3& b)
{
    const V3 m0 = m - o0, m1 = m - o1;
    const __m128 u0 = floorV(_mm_mul_ps(dotV(q0, m0), is)), w0 = floorV(_mm_mul_ps(dotV(t0, m0), is));
    const __m128 u1 = floorV(_mm_mul_ps(dotV(q1, m1), is)), w1 = floorV(_mm_mul_ps(dotV(t1, m1), is));
    const V3 c0 = o0 + q0 * _mm_mul_ps(u0, s) + t0 * _mm_mul_ps(w0, s);
    const V3 c1 = o1 + q1 * _mm_mul_ps(u1, s) + t1 * _mm_mul_ps(w1, s);
    const V3 qs0 = q0 * s, ts0 = t0 * s, qs1 = q1 * s, ts1 = t1 * s;
    const V3 as[4] = {c0, c0 + qs0, c0 + ts0, c0 + (qs0 + ts0)};
    const V3 bs[4] = {c1, c1 + qs1, c1 + ts1, c1 + (qs1 + ts1)};
    // The scan of corners(): a pair wins with a strictly lower cost (min()
    // keeps `best` against a cost that is not a number).
    __m128 best = splat(1e30f);
    __m128i win = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int e = 0; e < 16; ++e)
    {
        const V3 d = as[e >> 2] - bs[e & 3];
        const __m128 cost = dotV(d, d);
        const __m128 take = _mm_cmplt_ps(cost, best);
        best = _mm_min_ps(cost, best);
        const __m128i t = _mm_castps_si128(take);
        win = _mm_or_si128(_mm_and_si128(t, _mm_set1_epi32(e)), _mm_andnot_si128(t, win));
    }
    const __m128i wi = _mm_srli_epi32(win, 2), wj = _mm_and_si128(win, _mm_set1_epi32(3));
    auto pick = [](__m128i w, const V3* c) {
        const __m128 m1 = _mm_castsi128_ps(_mm_cmpeq_epi32(w, _mm_set1_epi32(1)));
        const __m128 m2 = _mm_castsi128_ps(_mm_cmpeq_epi32(w, _mm_set1_epi32(2)));
        const __m128 m3 = _mm_castsi128_ps(_mm_cmpeq_epi32(w, _mm_set1_epi32(3)));
        return blend(m3, c[3], blend(m2, c[2], blend(m1, c[1], c[0])));
    };
    a = pick(wi, as);
    b = pick(wj, bs);
}

// Lanes of one group: point indices (lanes past `cnt` repeat the first) and
// their neighbour runs.
struct Lanes
{
    int idx[4];
    int beg[4], deg[4];
    int maxDeg = 0;

    Lanes(const Rung& r, const int* pts, int cnt)
    {
        for (int l = 0; l < 4; ++l)
        {
            idx[l] = pts[l < cnt ? l : 0];
            beg[l] = r.adjStart ? r.adjStart[idx[l]] : 0;
            deg[l] = r.adjStart && l < cnt ? r.adjStart[idx[l] + 1] - beg[l] : 0;
            maxDeg = std::max(maxDeg, deg[l]);
        }
    }
    // Neighbour d of every lane (the lane's own point where it has none) and
    // whether the lane has one.
    __m128 step(const Rung& r, int d, int* j, int* entry) const
    {
        bool on[4];
        for (int l = 0; l < 4; ++l)
        {
            on[l] = d < deg[l];
            j[l] = idx[l];
            entry[l] = 0;
            if (on[l])
            {
                const int k = r.adjList[beg[l] + d];
                on[l] = size_t(k) < r.n;
                if (on[l])
                {
                    j[l] = k;
                    entry[l] = beg[l] + d;
                }
            }
        }
        return laneMask(on);
    }
    __m128 twins(const Rung& r, int cnt, int* t) const
    {
        bool on[4];
        for (int l = 0; l < 4; ++l)
        {
            const int tw = l < cnt ? r.twinOf(idx[l]) : -1;
            on[l] = tw >= 0;
            t[l] = on[l] ? tw : idx[l];
        }
        return laneMask(on);
    }
};

// The four-lane kernels.
namespace four
{
using Vf = __m128;
using Vec3 = V3;
constexpr int kLanes = 4;
#define LANE_OP __attribute__((always_inline)) inline
LANE_OP Vf zero() { return _mm_setzero_ps(); }
LANE_OP Vf add(Vf a, Vf b) { return _mm_add_ps(a, b); }
LANE_OP Vf mul(Vf a, Vf b) { return _mm_mul_ps(a, b); }
LANE_OP Vf div(Vf a, Vf b) { return _mm_div_ps(a, b); }
LANE_OP Vf andV(Vf a, Vf b) { return _mm_and_ps(a, b); }
LANE_OP Vf gtV(Vf a, Vf b) { return _mm_cmpgt_ps(a, b); }
LANE_OP bool anyLane(Vf m) { return _mm_movemask_ps(m) != 0; }
#include "ops/durivozi_groups.inc"
}  // namespace four

// A vec3 as (x, y, z, 0) and back.
inline __m128 loadA(const vec3& v) { return _mm_setr_ps(v.x, v.y, v.z, 0.0f); }
inline vec3 storeA(__m128 a)
{
    alignas(16) float f[4];
    _mm_store_ps(f, a);
    return vec3(f[0], f[1], f[2]);
}
inline __m128 splatLane(__m128 a, int l)
{
    switch (l)
    {
    case 0: return _mm_shuffle_ps(a, a, 0x00);
    case 1: return _mm_shuffle_ps(a, a, 0x55);
    case 2: return _mm_shuffle_ps(a, a, 0xaa);
    default: return _mm_shuffle_ps(a, a, 0xff);
    }
}
// a . b and c . d in lanes 0 and 1, each summed as dot() sums.
inline __m128 dot2A(__m128 a, __m128 b, __m128 c, __m128 d)
{
    const __m128 ab = _mm_mul_ps(a, b), cd = _mm_mul_ps(c, d);
    const __m128 lo = _mm_unpacklo_ps(ab, cd), hi = _mm_unpackhi_ps(ab, cd);
    return _mm_add_ps(_mm_add_ps(lo, _mm_movehl_ps(lo, lo)), hi);
}

// a . b in lane 0, summed as dot() sums.
inline __m128 dotA(__m128 a, __m128 b)
{
    const __m128 ab = _mm_mul_ps(a, b);
    return _mm_add_ss(_mm_add_ss(ab, _mm_shuffle_ps(ab, ab, 0x55)), _mm_movehl_ps(ab, ab));
}

// posGroup for one point alone (a crowded point, with far more neighbours
// than the rest of its colour): the sixteen corner pairs of a neighbour
// side by side, four lanes to a corner of this point. Gives posPoint's
// result bit for bit.
void posOne(const Rung& r, const vec3* tang, const vec3* mid, int i, float s, float is)
{
    const __m128 p = loadA(r.pos[i]), n = loadA(r.nrm[i]), q = loadA(r.orient[i]), t = loadA(tang[i]);
    const __m128 sv = splat(s), isv = splat(is);
    const __m128 qs = _mm_mul_ps(q, sv), ts = _mm_mul_ps(t, sv), qts = _mm_add_ps(qs, ts);
    __m128 o = loadA(r.origin[i]);
    float w = 0;
    if (r.adjStart)
        for (int k = r.adjStart[i]; k < r.adjStart[i + 1]; ++k)
        {
            const int j = r.adjList[k];
            if (size_t(j) >= r.n)
                continue;
            const __m128 m = loadA(mid[k]), o1 = loadA(r.origin[j]), q1 = loadA(r.orient[j]), t1 = loadA(tang[j]);
            // corners(): the lower-left corners of both lattices near m. The
            // neighbour's side is worked out apart from this point's, so it
            // does not wait on the origin the last neighbour gave.
            const __m128 m0 = _mm_sub_ps(m, o), m1 = _mm_sub_ps(m, o1);
            const __m128 us0 = _mm_mul_ps(floorV(_mm_mul_ps(dot2A(q, m0, t, m0), isv)), sv);
            const __m128 us1 = _mm_mul_ps(floorV(_mm_mul_ps(dot2A(q1, m1, t1, m1), isv)), sv);
            const __m128 c0 = _mm_add_ps(_mm_add_ps(o, _mm_mul_ps(q, splatLane(us0, 0))), _mm_mul_ps(t, splatLane(us0, 1)));
            const __m128 c1 = _mm_add_ps(_mm_add_ps(o1, _mm_mul_ps(q1, splatLane(us1, 0))), _mm_mul_ps(t1, splatLane(us1, 1)));
            const __m128 qs1 = _mm_mul_ps(q1, sv), ts1 = _mm_mul_ps(t1, sv);
            __m128 as[4] = {c0, _mm_add_ps(c0, qs), _mm_add_ps(c0, ts), _mm_add_ps(c0, qts)};
            __m128 bs[4] = {c1, _mm_add_ps(c1, qs1), _mm_add_ps(c1, ts1), _mm_add_ps(c1, _mm_add_ps(qs1, ts1))};
            // The corners of the neighbour across the lanes.
            __m128 bx = bs[0], by = bs[1], bz = bs[2], bw = bs[3];
            _MM_TRANSPOSE4_PS(bx, by, bz, bw);
            // Pair (i, j) in lane j of cost[i]; the first pair of the
            // lowest cost below 1e30, else (0, 0), as the scan of corners().
            __m128 cost[4];
            for (int a = 0; a < 4; ++a)
            {
                const __m128 dx = _mm_sub_ps(splatLane(as[a], 0), bx), dy = _mm_sub_ps(splatLane(as[a], 1), by),
                             dz = _mm_sub_ps(splatLane(as[a], 2), bz);
                const __m128 c2 =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
                cost[a] = _mm_min_ps(c2, splat(1e30f));
            }
            __m128 low = _mm_min_ps(_mm_min_ps(cost[0], cost[1]), _mm_min_ps(cost[2], cost[3]));
            low = _mm_min_ps(low, _mm_shuffle_ps(low, low, 0xb1));
            low = _mm_min_ps(low, _mm_shuffle_ps(low, low, 0x4e));
            const int hit = _mm_movemask_ps(_mm_cmpeq_ps(cost[0], low)) |
                            (_mm_movemask_ps(_mm_cmpeq_ps(cost[1], low)) << 4) |
                            (_mm_movemask_ps(_mm_cmpeq_ps(cost[2], low)) << 8) |
                            (_mm_movemask_ps(_mm_cmpeq_ps(cost[3], low)) << 12);
            const int e = __builtin_ctz(unsigned(hit));
            const __m128 a = as[e >> 2], b = bs[e & 3];
            const __m128 next = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(a, splat(w)), b), splat(1.0f / (w + 1)));
            w += 1;
            o = _mm_sub_ps(next, _mm_mul_ps(n, splatLane(dotA(_mm_sub_ps(next, p), n), 0)));
        }
    posFinish(r, i, storeA(o), w, tang[i], s, is);
}

// orientPoint for one point alone (a crowded point): each neighbour's four
// direction pairs go through the projection side by side, a lane a pair
// with its own sign, while the match picks one; the picked lane is
// orientPoint's step bit for bit, and the chain from one neighbour to the
// next waits on the projection only, not on the pick as well.
void orientOne(const Rung& r, int i)
{
    vec3 q = r.orient[i];
    const vec3 n = r.nrm[i];
    const __m128 nx = splat(n.x), ny = splat(n.y), nz = splat(n.z);
    float sum = 0;
    if (r.adjStart)
        for (int k = r.adjStart[i]; k < r.adjStart[i + 1]; ++k)
        {
            const int j = r.adjList[k];
            if (size_t(j) >= r.n)
                continue;
            const vec3 B = r.orient[j], b1 = cross(r.nrm[j], B), a1 = cross(n, q);
            const float d0 = dot(q, B), d1 = dot(q, b1), d2 = dot(a1, B), d3 = dot(a1, b1);
            const Pick p = pick(d0, d1, d2, d3);
            const __m128 dv = _mm_setr_ps(d0, d1, d2, d3);
            const __m128 sg = blend(_mm_cmpge_ps(dv, _mm_setzero_ps()), splat(1.0f), splat(-1.0f));
            const __m128 sv = splat(sum);
            const __m128 vx = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(q.x, q.x, a1.x, a1.x), sv), _mm_mul_ps(_mm_setr_ps(B.x, b1.x, B.x, b1.x), sg));
            const __m128 vy = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(q.y, q.y, a1.y, a1.y), sv), _mm_mul_ps(_mm_setr_ps(B.y, b1.y, B.y, b1.y), sg));
            const __m128 vz = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(q.z, q.z, a1.z, a1.z), sv), _mm_mul_ps(_mm_setr_ps(B.z, b1.z, B.z, b1.z), sg));
            // tangentOr() per lane.
            const __m128 dn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, vx), _mm_mul_ps(ny, vy)), _mm_mul_ps(nz, vz));
            const __m128 rx = _mm_sub_ps(vx, _mm_mul_ps(nx, dn)), ry = _mm_sub_ps(vy, _mm_mul_ps(ny, dn)),
                         rz = _mm_sub_ps(vz, _mm_mul_ps(nz, dn));
            const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry)), _mm_mul_ps(rz, rz)));
            const __m128 inv = _mm_div_ps(splat(1.0f), len);
            alignas(16) float ox[4], oy[4], oz[4];
            _mm_store_ps(ox, _mm_mul_ps(rx, inv));
            _mm_store_ps(oy, _mm_mul_ps(ry, inv));
            _mm_store_ps(oz, _mm_mul_ps(rz, inv));
            const int ok = _mm_movemask_ps(_mm_cmpgt_ps(len, splat(1e-20f)));
            const int plus = _mm_movemask_ps(_mm_cmpge_ps(dv, _mm_setzero_ps()));
            if (((plus >> p.k) & 1) != (p.sign > 0))
            {
                // No product took (not a number): the first pair, signed +.
                q = tangentOr((p.k < 2 ? q : a1) * sum + ((p.k & 1) ? b1 : B) * p.sign, n, q);
            }
            else if ((ok >> p.k) & 1)
            {
                q = vec3(ox[p.k], oy[p.k], oz[p.k]);
            }
            sum += 1;
        }
    orientFinish(r, i, q, sum);
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define DURIVOZI_WIDE 1
// Whether the eight-lane kernels below may run on this processor.
const bool kWide = __builtin_cpu_supports("avx2");

#pragma GCC push_options
#pragma GCC target("avx2")
// The lane kernels eight points wide: orientGroup and posGroup with every
// operation the same in each lane (no fused multiply-adds), so a lane's
// result is the four-lane one bit for bit.
struct W3
{
    __m256 x, y, z;
};

inline __m256 splat8(float f) { return _mm256_set1_ps(f); }
inline __m256 blend8(__m256 m, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, m); }
inline W3 blend8(__m256 m, const W3& a, const W3& b) { return {blend8(m, a.x, b.x), blend8(m, a.y, b.y), blend8(m, a.z, b.z)}; }
inline W3 operator+(const W3& a, const W3& b) { return {_mm256_add_ps(a.x, b.x), _mm256_add_ps(a.y, b.y), _mm256_add_ps(a.z, b.z)}; }
inline W3 operator-(const W3& a, const W3& b) { return {_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)}; }
inline W3 operator*(const W3& a, __m256 f) { return {_mm256_mul_ps(a.x, f), _mm256_mul_ps(a.y, f), _mm256_mul_ps(a.z, f)}; }
inline __m256 dot8(const W3& a, const W3& b)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a.x, b.x), _mm256_mul_ps(a.y, b.y)), _mm256_mul_ps(a.z, b.z));
}
inline W3 cross8(const W3& a, const W3& b)
{
    return {_mm256_sub_ps(_mm256_mul_ps(a.y, b.z), _mm256_mul_ps(a.z, b.y)),
            _mm256_sub_ps(_mm256_mul_ps(a.z, b.x), _mm256_mul_ps(a.x, b.z)),
            _mm256_sub_ps(_mm256_mul_ps(a.x, b.y), _mm256_mul_ps(a.y, b.x))};
}
inline W3 flipX8(const W3& a) { return {_mm256_xor_ps(a.x, _mm256_set1_ps(-0.0f)), a.y, a.z}; }
inline __m256 abs8(__m256 a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
inline __m256 lt8(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
inline __m256 gt8(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }

inline W3 load8(const vec3* a, const int* idx)
{
    const vec3 &p0 = a[idx[0]], &p1 = a[idx[1]], &p2 = a[idx[2]], &p3 = a[idx[3]], &p4 = a[idx[4]], &p5 = a[idx[5]],
               &p6 = a[idx[6]], &p7 = a[idx[7]];
    return {_mm256_setr_ps(p0.x, p1.x, p2.x, p3.x, p4.x, p5.x, p6.x, p7.x),
            _mm256_setr_ps(p0.y, p1.y, p2.y, p3.y, p4.y, p5.y, p6.y, p7.y),
            _mm256_setr_ps(p0.z, p1.z, p2.z, p3.z, p4.z, p5.z, p6.z, p7.z)};
}
inline __m256 load8(const float* a, const int* idx)
{
    return _mm256_setr_ps(a[idx[0]], a[idx[1]], a[idx[2]], a[idx[3]], a[idx[4]], a[idx[5]], a[idx[6]], a[idx[7]]);
}
inline void store8(vec3* a, const int* idx, int cnt, const W3& v)
{
    alignas(32) float x[8], y[8], z[8];
    _mm256_store_ps(x, v.x);
    _mm256_store_ps(y, v.y);
    _mm256_store_ps(z, v.z);
    for (int l = 0; l < cnt; ++l)
        a[idx[l]] = vec3(x[l], y[l], z[l]);
}
inline __m256 laneMask8(const bool* on)
{
    return _mm256_castsi256_ps(_mm256_setr_epi32(-int(on[0]), -int(on[1]), -int(on[2]), -int(on[3]), -int(on[4]),
                                                 -int(on[5]), -int(on[6]), -int(on[7])));
}

inline __m256 floor8(__m256 x)
{
    const __m256 small = lt8(abs8(x), splat8(8388608.0f));
    const __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
    const __m256 f = _mm256_sub_ps(t, _mm256_and_ps(gt8(t, x), splat8(1.0f)));
    return blend8(small, f, x);
}
inline __m256 round8(__m256 x)
{
    const __m256 small = lt8(abs8(x), splat8(8388608.0f));
    const __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
    const __m256 f = _mm256_sub_ps(x, t);
    const __m256 up = _mm256_cmp_ps(f, splat8(0.5f), _CMP_GE_OS), down = _mm256_cmp_ps(f, splat8(-0.5f), _CMP_LE_OS);
    const __m256 r = blend8(up, _mm256_add_ps(t, splat8(1.0f)), blend8(down, _mm256_sub_ps(t, splat8(1.0f)), t));
    return blend8(small, r, x);
}

__attribute__((always_inline)) inline void match8(const W3& A, const W3& nA, const W3& B, const W3& nB, W3& a, W3& b,
                                                  __m256& sign)
{
    const W3 a1 = cross8(nA, A), b1 = cross8(nB, B);
    const __m256 d[4] = {dot8(A, B), dot8(A, b1), dot8(a1, B), dot8(a1, b1)};
    __m256 bar = _mm256_add_ps(splat8(-1), splat8(1e-6f)), bd = _mm256_setzero_ps(), useA1 = _mm256_setzero_ps(),
           useB1 = _mm256_setzero_ps();
    for (int i = 0; i < 4; ++i)
    {
        const __m256 ad = abs8(d[i]);
        const __m256 take = gt8(ad, bar);
        bar = blend8(take, _mm256_add_ps(ad, splat8(1e-6f)), bar);
        bd = blend8(take, d[i], bd);
        useA1 = i >= 2 ? _mm256_or_ps(useA1, take) : _mm256_andnot_ps(take, useA1);
        useB1 = (i & 1) ? _mm256_or_ps(useB1, take) : _mm256_andnot_ps(take, useB1);
    }
    a = blend8(useA1, a1, A);
    b = blend8(useB1, b1, B);
    sign = blend8(_mm256_cmp_ps(bd, _mm256_setzero_ps(), _CMP_GE_OS), splat8(1.0f), splat8(-1.0f));
}

inline W3 tangentOr8(const W3& q, const W3& n, const W3& keep, __m256 on)
{
    const W3 r = q - n * dot8(n, q);
    const __m256 len = _mm256_sqrt_ps(dot8(r, r));
    const __m256 ok = _mm256_and_ps(on, gt8(len, splat8(1e-20f)));
    return blend8(ok, r * _mm256_div_ps(splat8(1.0f), len), keep);
}

inline W3 meet8(const W3& p0, const W3& n0, const W3& p1, const W3& n1)
{
    const __m256 c = dot8(n0, n1);
    const W3 d10 = p1 - p0, d01 = p0 - p1;
    const __m256 iden =
        _mm256_div_ps(splat8(1.0f), _mm256_add_ps(_mm256_sub_ps(splat8(1.0f), _mm256_mul_ps(c, c)), splat8(1e-4f)));
    const __m256 e0 = dot8(n0, d10), e1 = dot8(n1, d01);
    const __m256 l0 = _mm256_mul_ps(_mm256_mul_ps(splat8(2.0f), _mm256_sub_ps(e0, _mm256_mul_ps(c, e1))), iden);
    const __m256 l1 = _mm256_mul_ps(_mm256_mul_ps(splat8(2.0f), _mm256_sub_ps(e1, _mm256_mul_ps(c, e0))), iden);
    return (p0 + p1) * splat8(0.5f) - (n0 * l0 + n1 * l1) * splat8(0.25f);
}

__attribute__((always_inline)) inline void corners8(const W3& m, const W3& o0, const W3& q0, const W3& t0, const W3& o1,
                                                    const W3& q1, const W3& t1, __m256 s, __m256 is, W3& a, W3& b)
{
    const W3 m0 = m - o0, m1 = m - o1;
    const __m256 u0 = floor8(_mm256_mul_ps(dot8(q0, m0), is)), w0 = floor8(_mm256_mul_ps(dot8(t0, m0), is));
    const __m256 u1 = floor8(_mm256_mul_ps(dot8(q1, m1), is)), w1 = floor8(_mm256_mul_ps(dot8(t1, m1), is));
    const W3 c0 = o0 + q0 * _mm256_mul_ps(u0, s) + t0 * _mm256_mul_ps(w0, s);
    const W3 c1 = o1 + q1 * _mm256_mul_ps(u1, s) + t1 * _mm256_mul_ps(w1, s);
    const W3 qs0 = q0 * s, ts0 = t0 * s, qs1 = q1 * s, ts1 = t1 * s;
    const W3 as[4] = {c0, c0 + qs0, c0 + ts0, c0 + (qs0 + ts0)};
    const W3 bs[4] = {c1, c1 + qs1, c1 + ts1, c1 + (qs1 + ts1)};
    __m256 best = splat8(1e30f);
    __m256i win = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int e = 0; e < 16; ++e)
    {
        const W3 d = as[e >> 2] - bs[e & 3];
        const __m256 cost = dot8(d, d);
        const __m256 take = lt8(cost, best);
        best = _mm256_min_ps(cost, best);
        win = _mm256_castps_si256(blend8(take, _mm256_castsi256_ps(_mm256_set1_epi32(e)), _mm256_castsi256_ps(win)));
    }
    const __m256i wi = _mm256_srli_epi32(win, 2), wj = _mm256_and_si256(win, _mm256_set1_epi32(3));
    auto pick = [](__m256i w, const W3* c) __attribute__((always_inline)) {
        const __m256 m1 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(w, _mm256_set1_epi32(1)));
        const __m256 m2 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(w, _mm256_set1_epi32(2)));
        const __m256 m3 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(w, _mm256_set1_epi32(3)));
        return blend8(m3, c[3], blend8(m2, c[2], blend8(m1, c[1], c[0])));
    };
    a = pick(wi, as);
    b = pick(wj, bs);
}

// Lanes of one group of up to eight, as Lanes; a neighbour step takes
// all eight lanes at once.
struct Lanes8
{
    alignas(32) int idx[8];
    int beg[8], deg[8];
    int maxDeg = 0;
    __m256i idxV, begV, degV, nV;

    Lanes8(const Rung& r, const int* pts, int cnt)
    {
        for (int l = 0; l < 8; ++l)
        {
            idx[l] = pts[l < cnt ? l : 0];
            beg[l] = r.adjStart ? r.adjStart[idx[l]] : 0;
            deg[l] = r.adjStart && l < cnt ? r.adjStart[idx[l] + 1] - beg[l] : 0;
            maxDeg = std::max(maxDeg, deg[l]);
        }
        idxV = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx));
        begV = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(beg));
        degV = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deg));
        nV = _mm256_set1_epi32(int(std::min<size_t>(r.n, INT_MAX)));
    }
    // Neighbour d of every lane (the lane's own point where it has none, or
    // names no point of the rung) and whether the lane has one.
    __m256 step(const Rung& r, int d, int* j, int* entry) const
    {
        const __m256i dv = _mm256_set1_epi32(d);
        const __m256i has = _mm256_cmpgt_epi32(degV, dv);
        const __m256i at = _mm256_add_epi32(begV, dv);
        const __m256i k = _mm256_mask_i32gather_epi32(idxV, r.adjList, at, has, 4);
        const __m256i in = _mm256_and_si256(
            has, _mm256_and_si256(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(-1)), _mm256_cmpgt_epi32(nV, k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(j), _mm256_blendv_epi8(idxV, k, in));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(entry), _mm256_and_si256(in, at));
        return _mm256_castsi256_ps(in);
    }
    __m256 twins(const Rung& r, int cnt, int* t) const
    {
        bool on[8];
        for (int l = 0; l < 8; ++l)
        {
            const int tw = l < cnt ? r.twinOf(idx[l]) : -1;
            on[l] = tw >= 0;
            t[l] = on[l] ? tw : idx[l];
        }
        return laneMask8(on);
    }
};

// The eight-lane kernels: the four-lane ones' text over the wide operations.
namespace eight
{
using Vf = __m256;
using Vec3 = W3;
using Lanes = Lanes8;
constexpr int kLanes = 8;
LANE_OP Vf zero() { return _mm256_setzero_ps(); }
LANE_OP Vf add(Vf a, Vf b) { return _mm256_add_ps(a, b); }
LANE_OP Vf mul(Vf a, Vf b) { return _mm256_mul_ps(a, b); }
LANE_OP Vf div(Vf a, Vf b) { return _mm256_div_ps(a, b); }
LANE_OP Vf andV(Vf a, Vf b) { return _mm256_and_ps(a, b); }
LANE_OP Vf gtV(Vf a, Vf b) { return gt8(a, b); }
LANE_OP bool anyLane(Vf m) { return _mm256_movemask_ps(m) != 0; }
LANE_OP Vf splat(float f) { return splat8(f); }
LANE_OP Vf blend(Vf m, Vf a, Vf b) { return blend8(m, a, b); }
LANE_OP Vec3 blend(Vf m, const Vec3& a, const Vec3& b) { return blend8(m, a, b); }
LANE_OP Vf dotV(const Vec3& a, const Vec3& b) { return dot8(a, b); }
LANE_OP Vec3 crossV(const Vec3& a, const Vec3& b) { return cross8(a, b); }
LANE_OP Vec3 flipXV(const Vec3& a) { return flipX8(a); }
LANE_OP Vf roundV(Vf x) { return round8(x); }
LANE_OP Vec3 load3(const vec3* a, const int* idx) { return load8(a, idx); }
LANE_OP Vf load1(const float* a, const int* idx) { return load8(a, idx); }
LANE_OP void store3(vec3* a, const int* idx, int cnt, const Vec3& v) { store8(a, idx, cnt, v); }
LANE_OP void matchV(const Vec3& A, const Vec3& nA, const Vec3& B, const Vec3& nB, Vec3& a, Vec3& b, Vf& sign)
{
    match8(A, nA, B, nB, a, b, sign);
}
LANE_OP Vec3 tangentOrV(const Vec3& q, const Vec3& n, const Vec3& keep, Vf on) { return tangentOr8(q, n, keep, on); }
LANE_OP Vec3 meetV(const Vec3& p0, const Vec3& n0, const Vec3& p1, const Vec3& n1) { return meet8(p0, n0, p1, n1); }
LANE_OP void cornersV(const Vec3& m, const Vec3& o0, const Vec3& q0, const Vec3& t0, const Vec3& o1, const Vec3& q1,
                      const Vec3& t1, Vf s, Vf is, Vec3& a, Vec3& b)
{
    corners8(m, o0, q0, t0, o1, q1, t1, s, is, a, b);
}
#include "ops/durivozi_groups.inc"
}  // namespace eight
#pragma GCC pop_options
#undef LANE_OP
#endif

void orientPoints(const Rung& r, const int* pts, int cnt)
{
#if defined(__SSE2__)
    if (cnt == 1)
        orientOne(r, pts[0]);
#if defined(DURIVOZI_WIDE)
    else if (cnt > 4)
        eight::orientGroup(r, pts, cnt);
#endif
    else
        four::orientGroup(r, pts, cnt);
#else
    for (int l = 0; l < cnt; ++l)
        orientPoint(r, pts[l]);
#endif
}

void posPoints(const Rung& r, const PosCache& pc, const int* pts, int cnt, float s, float is)
{
#if defined(__SSE2__)
    if (cnt == 1)
        posOne(r, pc.tang.data(), pc.mid.data(), pts[0], s, is);
#if defined(DURIVOZI_WIDE)
    else if (cnt > 4)
        eight::posGroup(r, pc.tang.data(), pc.mid.data(), pts, cnt, s, is);
#endif
    else
        four::posGroup(r, pc.tang.data(), pc.mid.data(), pts, cnt, s, is);
#else
    for (int l = 0; l < cnt; ++l)
        posPoint(r, pc, pts[l], s, is);
#endif
}

// Points to a group of the lane kernels: eight where the processor takes
// the wide ones, else four.
inline long laneWidth()
{
#if defined(DURIVOZI_WIDE)
    return kWide ? 8 : 4;
#else
    return 4;
#endif
}

// The order a rung's points are swept in, colour by colour. Within a colour
// the order changes no result (no point reads another of its colour), so a
// rung with crowded points (a slow ladder's coarse rungs gather a few points
// with thousands of neighbours) lists them first, to be dealt out one group
// at a time while the others share the rest; a point with more than twice
// the neighbours of the next is a group of its own, swept alone. Any other
// rung keeps byColor in groups of laneWidth().
struct SweepOrder
{
    const Level& lv;
    std::vector<int> sorted;
    std::vector<int> groupAt;      // crowded: where each group starts in sorted
    std::vector<int> colorGroups;  // crowded: colour count + 1 offsets into groupAt
    bool crowded = false;

    explicit SweepOrder(const Level& l) : lv(l)
    {
        const size_t N = lv.size();
        if (lv.adjStart.size() != N + 1 || N == 0)
            return;
        int most = 0;
        for (size_t i = 0; i < N; ++i)
            most = std::max(most, lv.adjStart[i + 1] - lv.adjStart[i]);
        const double mean = double(lv.adjStart[N]) / double(N);
        crowded = most > 16 && double(most) > 8 * mean;
        if (!crowded)
            return;
        sorted = lv.byColor;
        auto degree = [&](int i) { return lv.adjStart[size_t(i) + 1] - lv.adjStart[size_t(i)]; };
        colorGroups.assign(1, 0);
        for (int c = 0; c < lv.colorCount(); ++c)
        {
            const int b = lv.colorStart[size_t(c)], e = lv.colorStart[size_t(c) + 1];
            std::stable_sort(sorted.begin() + b, sorted.begin() + e,
                             [&](int x, int y) { return degree(x) > degree(y); });
            for (int k = b; k < e;)
            {
                groupAt.push_back(k);
                const int next = k + 1 < e ? degree(sorted[size_t(k) + 1]) : 0;
                k += degree(sorted[size_t(k)]) > 2 * next ? 1 : std::min(int(laneWidth()), e - k);
            }
            colorGroups.push_back(int(groupAt.size()));
        }
    }
    const int* points(int c) const
    {
        return (crowded ? sorted.data() : lv.byColor.data()) + lv.colorStart[size_t(c)];
    }
};

// One colour's points in groups of up to laneWidth(), the groups dealt to
// the threads of the enclosing team in chunks of 256 points, smaller when
// that would leave threads idle, one group at a time on a crowded rung (all
// to the calling thread outside a team).
template <class Fn>
void forColor(const SweepOrder& order, int c, Fn&& fn)
{
    const Level& lv = order.lv;
    if (order.crowded)
    {
        const long first = order.colorGroups[size_t(c)], groups = order.colorGroups[size_t(c) + 1] - first;
        const int end = lv.colorStart[size_t(c) + 1];
#pragma omp for schedule(dynamic, 1)
        for (long g = 0; g < groups; ++g)
        {
            const int at = order.groupAt[size_t(first + g)];
            const int until = g + 1 < groups ? order.groupAt[size_t(first + g + 1)] : end;
            fn(order.sorted.data() + at, until - at);
        }
        return;
    }
    const long count = lv.colorStart[size_t(c) + 1] - lv.colorStart[size_t(c)];
    const long width = laneWidth();
    const long groups = (count + width - 1) / width;
    const int* pts = order.points(c);
    const long threads = omp_get_num_threads();
    const long chunk = std::max(1L, std::min(long(kChunk) / width, (groups + threads - 1) / threads));
#pragma omp for schedule(static, chunk)
    for (long g = 0; g < groups; ++g)
        fn(pts + width * g, int(std::min<long>(width, count - width * g)));
}

bool colorsOk(const Level& lv)
{
    return lv.colorCount() > 0 && lv.byColor.size() == lv.size() && size_t(lv.colorStart.back()) <= lv.byColor.size();
}

long colorSize(const Level& lv, int c) { return lv.colorStart[size_t(c) + 1] - lv.colorStart[size_t(c)]; }

// Whether a rung's sweeps take a thread team. A team pays for its barrier
// at every colour only when a colour's sweep reads enough neighbours (a
// stalled ladder's coarse rungs do not).
bool sweepTeam(const Level& lv)
{
    if (!colorsOk(lv))
        return false;
    const long entries = lv.adjStart.size() == lv.size() + 1 ? long(lv.adjStart.back()) : 0;
    return long(lv.size()) >= kParallelMin && entries / lv.colorCount() >= kTeamEntries;
}

// `sweeps` times every colour in order, inside one thread team (of
// `threads`, when given) unless `alone`.
template <class Fn>
void sweep(const Level& lv, int sweeps, bool alone, Fn&& fn, int threads = 0)
{
    if (!colorsOk(lv))
        return;
    const SweepOrder order(lv);
    const int C = lv.colorCount();
#pragma omp parallel if (!alone && sweepTeam(lv)) num_threads(threads > 0 ? threads : omp_get_max_threads())
    for (int it = 0; it < sweeps; ++it)
        for (int c = 0; c < C; ++c)
            forColor(order, c, fn);
}

// Symmetric 3x3 tensor.
struct Sym3
{
    float xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;

    void add(const Sym3& o)
    {
        xx += o.xx;
        yy += o.yy;
        zz += o.zz;
        xy += o.xy;
        xz += o.xz;
        yz += o.yz;
    }
    void scale(float f)
    {
        xx *= f;
        yy *= f;
        zz *= f;
        xy *= f;
        xz *= f;
        yz *= f;
    }
    void div(float f)
    {
        xx /= f;
        yy /= f;
        zz /= f;
        xy /= f;
        xz /= f;
        yz /= f;
    }
    vec3 apply(vec3 v) const
    {
        return vec3(xx * v.x + xy * v.y + xz * v.z, xy * v.x + yy * v.y + yz * v.z, xz * v.x + yz * v.y + zz * v.z);
    }
};

}  // namespace

vec3 fallbackTangent(vec3 n)
{
    const vec3 t = std::fabs(n.x) < 0.9f ? cross(n, vec3(1, 0, 0)) : cross(n, vec3(0, 1, 0));
    const float len = length(t);
    return len > 1e-20f ? t / len : vec3(0, 0, 1);
}

DirMatch matchDir(vec3 A, vec3 nA, vec3 B, vec3 nB) { return match(A, nA, B, nB); }

float compatPos(vec3 p0, vec3 n0, vec3 q0, vec3 o0, vec3 p1, vec3 n1, vec3 q1, vec3 o1, float s, vec3& a, vec3& b,
                std::array<int, 2>* io, std::array<int, 2>* jo)
{
    if (!(s > 0) || !std::isfinite(s))
    {
        // No lattice: the origins themselves.
        a = o0;
        b = o1;
        if (io)
            *io = {0, 0};
        if (jo)
            *jo = {0, 0};
        return length2(a - b);
    }
    Corners r;
    corners(meet(p0, n0, p1, n1), o0, q0, cross(n0, q0), o1, q1, cross(n1, q1), s, 1.0f / s, r);
    a = r.a;
    b = r.b;
    if (io)
        *io = {toInt(r.u0) + (r.pi & 1), toInt(r.w0) + (r.pi >> 1)};
    if (jo)
        *jo = {toInt(r.u1) + (r.pj & 1), toInt(r.w1) + (r.pj >> 1)};
    return r.cost;
}

void smoothOrient(Level& lv, int c, bool symmetry)
{
    const Rung r(lv, symmetry);
    if (!r.orient || !colorsOk(lv) || c < 0 || c >= lv.colorCount())
        return;
    const SweepOrder order(lv);
#pragma omp parallel if (colorSize(lv, c) >= kParallelMin)
    forColor(order, c, [&](const int* pts, int cnt) { orientPoints(r, pts, cnt); });
}

void smoothPos(Level& lv, int c, float s, bool symmetry)
{
    const Rung r(lv, symmetry);
    if (!r.orient || !r.origin || !colorsOk(lv) || c < 0 || c >= lv.colorCount() || !(s > 0) || !std::isfinite(s))
        return;
    const float is = 1.0f / s;
    PosCache pc;
    pc.build(r, false);
    const SweepOrder order(lv);
#pragma omp parallel if (colorSize(lv, c) >= kParallelMin)
    forColor(order, c, [&](const int* pts, int cnt) { posPoints(r, pc, pts, cnt, s, is); });
}

void bendField(Level& lv, float bends)
{
    lv.bendDir.clear();
    lv.bendWeight.clear();
    if (!(bends > 0))
        return;
    const size_t N = lv.size();
    if (lv.normals.size() != N)
        return;
    const bool hasAdj = lv.adjStart.size() == N + 1 && size_t(lv.adjStart.back()) <= lv.adjList.size();
    const vec3* P = lv.positions.data();
    const vec3* Nr = lv.normals.data();
    auto degree = [&](size_t i) { return hasAdj ? lv.adjStart[i + 1] - lv.adjStart[i] : 0; };
    auto nbr = [&](int k) { return lv.adjList[size_t(k)]; };
    const long Nl = long(N);

    // 1. Normal curvature along every edge, as a tangent tensor.
    std::vector<Sym3> T(N), U(N);
#pragma omp parallel for schedule(static) if (Nl >= kParallelMin)
    for (long i = 0; i < Nl; ++i)
    {
        Sym3 t;
        const vec3 p = P[i], n = Nr[i];
        if (hasAdj)
            for (int k = lv.adjStart[size_t(i)]; k < lv.adjStart[size_t(i) + 1]; ++k)
            {
                const int j = nbr(k);
                if (size_t(j) >= N)
                    continue;
                const vec3 e = P[j] - p;
                const float e2 = length2(e);
                if (e2 < 1e-24f)
                    continue;
                const float kn = 2 * dot(e, n) / e2;
                vec3 te = e - n * dot(e, n);
                const float tl = length(te);
                te = tl > 1e-20f ? te / tl : vec3();
                Sym3 o;
                o.xx = te.x * te.x;
                o.yy = te.y * te.y;
                o.zz = te.z * te.z;
                o.xy = te.x * te.y;
                o.xz = te.x * te.z;
                o.yz = te.y * te.z;
                o.scale(kn);
                t.add(o);
            }
        t.div(float(std::max(1, degree(size_t(i)))));
        T[size_t(i)] = t;
    }

    // 2. Four passes of neighbourhood means.
    for (int pass = 0; pass < 4; ++pass)
    {
#pragma omp parallel for schedule(static) if (Nl >= kParallelMin)
        for (long i = 0; i < Nl; ++i)
        {
            Sym3 t = T[size_t(i)];
            if (hasAdj)
                for (int k = lv.adjStart[size_t(i)]; k < lv.adjStart[size_t(i) + 1]; ++k)
                    if (size_t(nbr(k)) < N)
                        t.add(T[size_t(nbr(k))]);
            t.div(float(degree(size_t(i)) + 1));
            U[size_t(i)] = t;
        }
        T.swap(U);
    }

    // 3. The direction of the larger principal value and the anisotropy.
    lv.bendDir.resize(N);
    lv.bendWeight.resize(N);
#pragma omp parallel for schedule(static) if (Nl >= kParallelMin)
    for (long i = 0; i < Nl; ++i)
    {
        const vec3 n = Nr[i];
        const vec3 b1 = fallbackTangent(n), b2 = cross(n, b1);
        const Sym3& t = T[size_t(i)];
        const float a11 = dot(b1, t.apply(b1)), a22 = dot(b2, t.apply(b2)), a12 = dot(b1, t.apply(b2));
        const float th = std::atan2(2 * a12, a11 - a22) / 2;
        lv.bendDir[size_t(i)] = b1 * std::cos(th) + b2 * std::sin(th);
        const float m = (a11 + a22) / 2;
        const float r = std::sqrt(std::max(0.0f, m * m - (a11 * a22 - a12 * a12)));
        const float l1 = m + r, l2 = m - r;
        const float aniso = std::fabs(l1 - l2) / (std::fabs(l1) + std::fabs(l2) + 1e-12f);
        float w = bends * aniso * aniso * float(std::max(1, degree(size_t(i))));
        lv.bendWeight[size_t(i)] = w == w ? w : 0.0f;
    }
}

void carryBends(const Level& fine, Level& coarse)
{
    coarse.bendDir.clear();
    coarse.bendWeight.clear();
    const size_t Nf = fine.size(), Nc = coarse.size();
    if (fine.bendDir.size() != Nf || fine.bendWeight.size() != Nf || fine.parent.size() != Nf ||
        fine.normals.size() != Nf || coarse.normals.size() != Nc)
        return;
    std::vector<vec3> target(Nc);
    std::vector<float> weight(Nc, 0.0f);
    std::vector<int> count(Nc, 0);
    for (size_t j = 0; j < Nf; ++j)
    {
        const int c = fine.parent[j];
        if (c < 0 || size_t(c) >= Nc)
            continue;
        const size_t ci = size_t(c);
        if (count[ci] == 0)
        {
            target[ci] = fine.bendDir[j];
        }
        else
        {
            const vec3 nc = coarse.normals[ci];
            const DirMatch m = match(target[ci], nc, fine.bendDir[j], fine.normals[j]);
            target[ci] = tangentOr(m.a * float(count[ci]) + m.b * m.sign, nc, m.a);
        }
        ++count[ci];
        weight[ci] += fine.bendWeight[j];
    }
    for (size_t c = 0; c < Nc; ++c)
    {
        const vec3 n = coarse.normals[c];
        target[c] = tangentOr(target[c], n, fallbackTangent(n));
        if (count[c] >= 2)
            weight[c] /= float(count[c]);
    }
    coarse.bendDir = std::move(target);
    coarse.bendWeight = std::move(weight);
}

void bendLadder(std::vector<Level>& ladder, float bends)
{
    if (ladder.empty())
        return;
    if (!(bends > 0))
    {
        for (Level& lv : ladder)
        {
            lv.bendDir.clear();
            lv.bendWeight.clear();
        }
        return;
    }
    bendField(ladder[0], bends);
    for (size_t r = 1; r < ladder.size(); ++r)
        carryBends(ladder[r - 1], ladder[r]);
}

namespace
{
// Seeds rung r's directions from the rung above (the coarsest from rng) and
// sweeps them; `alone` keeps every loop on the calling thread.
void orientRung(std::vector<Level>& ladder, size_t r, bool symmetry, Random& rng, bool alone, int threads = 0)
{
    Level& lv = ladder[r];
    const size_t N = lv.size();
    lv.orient.resize(N);
    const bool hasNormals = lv.normals.size() == N;
    const Level* up = r + 1 < ladder.size() ? &ladder[r + 1] : nullptr;
    const bool fromParent = up && lv.parent.size() == N && up->orient.size() == up->size();
    for (size_t i = 0; i < N; ++i)
    {
        const vec3 n = hasNormals ? lv.normals[i] : vec3(0, 0, 1);
        vec3 q;
        if (!up)
        {
            const float d1 = rng.next();
            const float d2 = rng.next();
            const float d3 = rng.next();
            q = vec3(d3, d2, d1);
        }
        else if (fromParent && size_t(lv.parent[i]) < up->size())
        {
            q = up->orient[size_t(lv.parent[i])];
        }
        lv.orient[i] = tangentOr(q, n, fallbackTangent(n));
    }
    const Rung view(lv, symmetry);
    if (!view.orient)
        return;
    sweep(
        lv, r == 0 ? kSweepsFinest : kSweeps, alone, [&](const int* pts, int cnt) { orientPoints(view, pts, cnt); },
        threads);
}

// Seeds rung r's lattice origins from the rung above (the coarsest from
// rng) and sweeps them; reads the rung's directions only.
void posRung(std::vector<Level>& ladder, size_t r, float s, bool symmetry, Random& rng, bool alone)
{
    const bool lattice = s > 0 && std::isfinite(s);
    Level& lv = ladder[r];
    const size_t N = lv.size();
    lv.posField.resize(N);
    const bool ok = lv.normals.size() == N && lv.orient.size() == N;
    const Level* up = r + 1 < ladder.size() ? &ladder[r + 1] : nullptr;
    const bool fromParent = up && lv.parent.size() == N && up->posField.size() == up->size();
    for (size_t i = 0; i < N; ++i)
    {
        const vec3 p = lv.positions[i];
        if (!ok || !lattice)
        {
            lv.posField[i] = p;
            continue;
        }
        const vec3 n = lv.normals[i], q = lv.orient[i];
        if (!up)
        {
            const float d1 = rng.next();
            const float d2 = rng.next();
            lv.posField[i] = p + (cross(n, q) * d1 + q * d2) * s;
        }
        else
        {
            const vec3 oc = fromParent && size_t(lv.parent[i]) < up->size() ? up->posField[size_t(lv.parent[i])] : p;
            lv.posField[i] = oc - n * dot(oc - p, n);
        }
    }
    if (!ok || !lattice)
        return;
    const Rung view(lv, symmetry);
    const float is = 1.0f / s;
    PosCache pc;
    pc.build(view, alone);
    sweep(lv, r == 0 ? kSweepsFinest : kSweeps, alone,
          [&](const int* pts, int cnt) { posPoints(view, pc, pts, cnt, s, is); });
}
}  // namespace

void solveOrient(std::vector<Level>& ladder, bool symmetry, Random& rng)
{
    for (size_t r = ladder.size(); r-- > 0;)
        orientRung(ladder, r, symmetry, rng, false);
}

void solvePos(std::vector<Level>& ladder, float s, bool symmetry, Random& rng)
{
    for (size_t r = ladder.size(); r-- > 0;)
        posRung(ladder, r, s, symmetry, rng, false);
}

void solveFields(std::vector<Level>& ladder, float s, bool symmetry, bool pipe)
{
    Random rng;
    const size_t R = ladder.size();
    // The coarse rungs whose sweeps take no team, [split, R): a rung's
    // origins read only its own directions and the origins above, so a
    // thread of its own sweeps the origins down these rungs one rung behind
    // the directions, and on past them while the other threads sweep the
    // finer rungs' directions. The stream feeds the coarsest rung's
    // directions (three draws a point), then its origins.
    // With `pipe` every rung is such a rung and no team is used.
    size_t split = R;
    while (split > 0 && (pipe || !sweepTeam(ladder[split - 1])))
        --split;
    const int threads = omp_in_parallel() ? 1 : omp_get_max_threads();
    if (split + 1 >= R || (threads < 2 && !pipe))
    {
        solveOrient(ladder, symmetry, rng);
        solvePos(ladder, s, symmetry, rng);
        return;
    }
    Random posRng = rng;
    for (size_t i = 0; i < 3 * ladder[R - 1].size(); ++i)
        posRng.next();
    // `oriented`: the finest rung with its directions swept; SIZE_MAX
    // calls the origins off (the directions failed).
    std::atomic<size_t> oriented{R};
    std::atomic<bool> coarseDone{false};
    std::exception_ptr posFailed;
    std::thread coarsePos;
    auto origins = [&] {
        try
        {
            for (size_t r = R; r-- > split;)
            {
                size_t at;
                while ((at = oriented.load(std::memory_order_acquire)) > r && at != SIZE_MAX)
                    std::this_thread::yield();
                if (at == SIZE_MAX)
                    break;
                posRung(ladder, r, s, symmetry, posRng, true);
            }
        }
        catch (...)
        {
            posFailed = std::current_exception();
        }
        coarseDone.store(true, std::memory_order_release);
    };
    try
    {
        coarsePos = std::thread(origins);
    }
    catch (const std::system_error&)
    {
        // No thread to be had: one after the other.
        solveOrient(ladder, symmetry, rng);
        solvePos(ladder, s, symmetry, rng);
        return;
    }
    try
    {
        for (size_t r = R; r-- > split;)
        {
            orientRung(ladder, r, symmetry, rng, true);
            oriented.store(r, std::memory_order_release);
        }
        // One thread fewer in a team while the coarse origins are going.
        for (size_t r = split; r-- > 0;)
            orientRung(ladder, r, symmetry, rng, false,
                       coarseDone.load(std::memory_order_acquire) ? threads : std::max(1, threads - 1));
    }
    catch (...)
    {
        oriented.store(SIZE_MAX, std::memory_order_release);
        coarsePos.join();
        throw;
    }
    coarsePos.join();
    if (posFailed)
        std::rethrow_exception(posFailed);
    for (size_t r = split; r-- > 0;)
        posRung(ladder, r, s, symmetry, posRng, false);
}

}  // namespace flow
