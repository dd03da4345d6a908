// The ray walk over the ray tree. Nodes are clipped eight lanes at a time on
// their grids; where the processor has AVX2, a chunk's or a leaf block's
// triangles are tested eight at a time with the operations of the
// one-triangle test, lane by lane, so every parameter and every decision is
// the one that test gives.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

// Where a target has fused multiply-adds, keep every product and sum rounded
// on its own, as in the one-triangle test.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "core/ray_kernel.h"
#include "core/tri_lanes.h"

#ifdef DASKOLIN_RAYSTATS
thread_local long rayStatNodes = 0, rayStatBlocks = 0, rayStatPairs = 0, rayStatTris = 0;
#define RAYSTAT(x) ++(x)
#else
#define RAYSTAT(x)
#endif

namespace {

using raykernel::RayBest;
using raykernel::RayClip;

struct Entry
{
    int ref;
    int kind;  // 0: ray node, 1: a pack lane's chunk slot, 2: chunk, 3: pack reference
    float near;
};

#if defined(__x86_64__)
// The ray's origin and direction in every lane.
struct RaySplat
{
    __m256 ox, oy, oz, dx, dy, dz;
};

__attribute__((target("avx2"), always_inline)) inline RaySplat splat(const Ray& ray)
{
    return {_mm256_set1_ps(ray.origin.x), _mm256_set1_ps(ray.origin.y), _mm256_set1_ps(ray.origin.z),
            _mm256_set1_ps(ray.dir.x),    _mm256_set1_ps(ray.dir.y),    _mm256_set1_ps(ray.dir.z)};
}

// rayTri lane by lane: the lanes in use that the ray hits, their parameters
// in tl.
__attribute__((target("avx2"), always_inline)) inline int rayTri8(const RaySplat& r, const trilanes::Tri8& tr,
                                                                  float* tl)
{
    const __m256 dx = r.dx, dy = r.dy, dz = r.dz, ox = r.ox, oy = r.oy, oz = r.oz;
    const __m256 ax = tr.ax, ay = tr.ay, az = tr.az;
    const __m256 signless = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 e1x = _mm256_sub_ps(tr.bx, ax), e1y = _mm256_sub_ps(tr.by, ay), e1z = _mm256_sub_ps(tr.bz, az);
    const __m256 e2x = _mm256_sub_ps(tr.cx, ax), e2y = _mm256_sub_ps(tr.cy, ay), e2z = _mm256_sub_ps(tr.cz, az);
    const __m256 pvx = _mm256_sub_ps(_mm256_mul_ps(dy, e2z), _mm256_mul_ps(dz, e2y));
    const __m256 pvy = _mm256_sub_ps(_mm256_mul_ps(dz, e2x), _mm256_mul_ps(dx, e2z));
    const __m256 pvz = _mm256_sub_ps(_mm256_mul_ps(dx, e2y), _mm256_mul_ps(dy, e2x));
    const __m256 det = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e1x, pvx), _mm256_mul_ps(e1y, pvy)),
                                     _mm256_mul_ps(e1z, pvz));
    __m256 ok = _mm256_cmp_ps(_mm256_and_ps(det, signless), _mm256_set1_ps(1e-12f), _CMP_NLT_UQ);
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    const __m256 tvx = _mm256_sub_ps(ox, ax), tvy = _mm256_sub_ps(oy, ay), tvz = _mm256_sub_ps(oz, az);
    const __m256 u = _mm256_mul_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tvx, pvx), _mm256_mul_ps(tvy, pvy)), _mm256_mul_ps(tvz, pvz)), inv);
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_NLT_UQ));
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(u, _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 qvx = _mm256_sub_ps(_mm256_mul_ps(tvy, e1z), _mm256_mul_ps(tvz, e1y));
    const __m256 qvy = _mm256_sub_ps(_mm256_mul_ps(tvz, e1x), _mm256_mul_ps(tvx, e1z));
    const __m256 qvz = _mm256_sub_ps(_mm256_mul_ps(tvx, e1y), _mm256_mul_ps(tvy, e1x));
    const __m256 vv = _mm256_mul_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, qvx), _mm256_mul_ps(dy, qvy)), _mm256_mul_ps(dz, qvz)), inv);
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(vv, _mm256_setzero_ps(), _CMP_NLT_UQ));
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_add_ps(u, vv), _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 t = _mm256_mul_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e2x, qvx), _mm256_mul_ps(e2y, qvy)), _mm256_mul_ps(e2z, qvz)), inv);
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(t, _mm256_set1_ps(1e-6f), _CMP_GT_OQ));
    const int hits = _mm256_movemask_ps(_mm256_and_ps(ok, _mm256_castsi256_ps(tr.use)));
    if (hits)
        _mm256_storeu_ps(tl, t);
    return hits;
}

// Faces [0, nf) of narrow block b, eight triangles at a time: lanes are
// (face, triangle) in order. G > 0: the block's points are held in G
// registers per axis; 0: they are gathered.
template <int G>
__attribute__((target("avx2"), always_inline)) inline void testLanes8(const Mesh& m, const RaySplat& r,
                                                                      const uint32_t* b, RayBest& best, uint32_t nf)
{
    const int leaf = int(b[0]);
    trilanes::Points held;
    if constexpr (G > 0)
        held = trilanes::hold<G>(b);
    for (uint32_t f0 = 0; f0 < nf; f0 += 4)
    {
        trilanes::Tri8 tr;
        if constexpr (G > 0)
            tr = trilanes::load<G>(b, f0, nf, held);
        else
            tr = trilanes::load(b, f0, nf);
        float tl[8];
        for (int hits = rayTri8(r, tr, tl); hits; hits &= hits - 1)
        {
            const int j = __builtin_ctz(unsigned(hits));
            const uint32_t i = f0 + uint32_t(j >> 1);
            int c[4];
            bvhpack::faceSlots(b, i, c);
            raykernel::offer(m, b, leaf, i, tl[j], c[0], c[1], c[2], c[3], best);
        }
    }
}

// The faces of block b, eight triangles at a time.
__attribute__((target("avx2"))) void testBlock8(const Mesh& m, const Ray& ray, const uint32_t* b, RayBest& best)
{
    const uint32_t nf = bvhpack::faceCount(b);
    const uint32_t np = bvhpack::pointCount(b);
    const RaySplat r = splat(ray);
    if (np > bvhpack::kNarrowMax)
        raykernel::testBlock(m, ray, b, best);
    else if (np > trilanes::kHeldPoints)
        testLanes8<0>(m, r, b, best, nf);
    else if (np > 16)
        testLanes8<3>(m, r, b, best, nf);
    else if (np > 8)
        testLanes8<2>(m, r, b, best, nf);
    else
        testLanes8<1>(m, r, b, best, nf);
}

// The faces of chunk x, eight triangles at once; true when one of them is
// the best now. A strict test first clips the leaf's box, as the walk over
// the BVH enters the leaf, once a triangle is hit no farther than the best
// so far; a walk that is not strict checks that for the hits it took later.
__attribute__((target("avx2"))) bool testChunk8(const Mesh& m, const RaySplat& r, const RayClip& clip,
                                                const RayChunk& x, bool strict, RayBest& best)
{
    alignas(32) float tl[8];
    int hits = rayTri8(r, trilanes::load(x), tl);
    if (!hits)
        return false;
    hits &= _mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(tl), _mm256_set1_ps(best.t), _CMP_LE_OQ));
    if (!hits || (strict && !raykernel::entersChunk(raykernel::infoOf(m, x), clip, best.t)))
        return false;
    bool took = false;
    for (; hits; hits &= hits - 1)
    {
        const int j = __builtin_ctz(unsigned(hits));
        took |= raykernel::offerChunk(m, x, j & 3, tl[j], best);
    }
    return took;
}
#endif

#if defined(__x86_64__)
// The ray in every lane for the node clips, and on each axis which end of a
// lane it meets first: the minimum where the inverse direction is not
// negative, else the maximum.
struct RaySlab8
{
    __m256 o[3], inv[3];
    size_t nearEnd[3], farEnd[3];  // offsets of the ends' steps from RayNode::qlo[a]
};

// The ray in every lane, for the triangle tests and the node clips.
__attribute__((target("avx2"))) void splat8(const Ray& ray, const RayClip& c, RaySplat& r, RaySlab8& s)
{
    r = splat(ray);
    constexpr size_t toHi = offsetof(RayNode, qhi) - offsetof(RayNode, qlo);
    for (int a = 0; a < 3; ++a)
    {
        s.o[a] = _mm256_set1_ps(c.o[a]);
        s.inv[a] = _mm256_set1_ps(c.inv[a]);
        const bool flip = c.inv[a] < 0;
        s.nearEnd[a] = flip ? toHi : 0;
        s.farEnd[a] = flip ? 0 : toHi;
    }
}

// The lanes of node x that the ray enters before far, eight at a time, on
// the node's grid; their entry parameters go to nv. Each axis clips the
// lane's near end and its far end, which for a lane that holds anything are
// the lesser and the greater parameter, as clipBoth takes them.
__attribute__((target("avx2"))) int clipNode8(const RayNode& x, const RaySlab8& s, float far, float* nv)
{
    if (x.shift[0] == kRayWide)
    {
        _mm256_storeu_ps(nv, _mm256_setzero_ps());
        return x.live;
    }
    // The three steps at once, from the shifts' bits.
    int32_t shifts;
    std::memcpy(&shifts, x.shift, sizeof shifts);
    const __m128 steps = _mm_castsi128_ps(
        _mm_slli_epi32(_mm_add_epi32(_mm_cvtepi8_epi32(_mm_cvtsi32_si128(shifts)), _mm_set1_epi32(127)), 23));
    auto axis = [&](int a, __m256 step, __m256& nearT, __m256& farT) __attribute__((always_inline)) {
        const uint8_t* q = x.qlo[a];
        const __m256 org = _mm256_broadcast_ss(x.org + a);
        const __m256 qn = _mm256_cvtepi32_ps(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + s.nearEnd[a]))));
        const __m256 qf = _mm256_cvtepi32_ps(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + s.farEnd[a]))));
        const __m256 tn = _mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(org, _mm256_mul_ps(qn, step)), s.o[a]), s.inv[a]);
        const __m256 tf = _mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(org, _mm256_mul_ps(qf, step)), s.o[a]), s.inv[a]);
        nearT = _mm256_max_ps(nearT, tn);
        farT = _mm256_min_ps(farT, tf);
    };
    __m256 nearT = _mm256_setzero_ps(), farT = _mm256_set1_ps(far);
    axis(0, _mm256_broadcastss_ps(steps), nearT, farT);
    axis(1, _mm256_broadcastss_ps(_mm_movehdup_ps(steps)), nearT, farT);
    axis(2, _mm256_broadcastss_ps(_mm_movehl_ps(steps, steps)), nearT, farT);
    _mm256_storeu_ps(nv, nearT);
    return _mm256_movemask_ps(_mm256_cmp_ps(nearT, farT, _CMP_NGT_UQ)) & x.live;
}
#endif

// Starts loading the first N cache lines at p, to the level Locality names.
template <int N, int Locality>
__attribute__((always_inline)) inline void prefetchLines(const char* p)
{
    __builtin_prefetch(p, 0, Locality);
    if constexpr (N > 1)
        prefetchLines<N - 1, Locality>(p + 64);
}

// The lanes of node x that the ray enters before far, four at a time, on
// the node's grid; their entry parameters go to nv.
int clipNode4(const RayNode& x, const RayClip& clip, float far, float* nv)
{
    if (x.shift[0] == kRayWide)
    {
        std::fill(nv, nv + kRayLanes, 0.0f);
        return x.live;
    }
    alignas(16) float lo[3][kRayLanes], hi[3][kRayLanes];
    raykernel::gridLanes(x, lo, hi);
    int in = 0;
    for (int h = 0; h < kRayLanes; h += 4)
    {
        __m128 t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(lo[0] + h), clip.ox), clip.ix);
        __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(hi[0] + h), clip.ox), clip.ix);
        __m128 nearT = _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(t1, t0));
        __m128 farT = _mm_min_ps(_mm_set1_ps(far), _mm_max_ps(t1, t0));
        t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(lo[1] + h), clip.oy), clip.iy);
        t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(hi[1] + h), clip.oy), clip.iy);
        nearT = _mm_max_ps(nearT, _mm_min_ps(t1, t0));
        farT = _mm_min_ps(farT, _mm_max_ps(t1, t0));
        t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(lo[2] + h), clip.oz), clip.iz);
        t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(hi[2] + h), clip.oz), clip.iz);
        nearT = _mm_max_ps(nearT, _mm_min_ps(t1, t0));
        farT = _mm_min_ps(farT, _mm_max_ps(t1, t0));
        in |= _mm_movemask_ps(_mm_cmpngt_ps(nearT, farT)) << h;
        _mm_storeu_ps(nv + h, nearT);
    }
    return in & x.live;
}

// Starts loading what entry e names: a node's two lines, a chunk's three
// (with its info when it is soon tested), a pack lane's slot info, a block's
// first five (header, corners and the point
// copies of a block of up to eight faces over twenty points), or a pair.
template <int Locality>
__attribute__((always_inline)) inline void prefetchEntry(const Entry& e, const RayNode* rn, const RayChunk* chunks,
                                                         const RayChunkInfo* info, const BVHPair* pairs,
                                                         const uint32_t* words)
{
    if (e.kind == 0)
    {
        prefetchLines<2, Locality>(reinterpret_cast<const char*>(rn + e.ref));
    }
    else if (e.kind == 2)
    {
        prefetchLines<3, Locality>(reinterpret_cast<const char*>(chunks + e.ref));
        // The info of a chunk that is soon tested, for the hit it may give.
        if constexpr (Locality == 3)
            __builtin_prefetch(info + e.ref);
    }
    else if (e.kind == 1)
        __builtin_prefetch(info + e.ref, 0, Locality);
    else if (e.ref < 0)
        prefetchLines<5, Locality>(reinterpret_cast<const char*>(words + ~e.ref));
    else
        __builtin_prefetch(pairs + e.ref, 0, Locality);
}

// Chunks whose hits a walk that is not strict took, with the best parameter
// when it came to each: what the leaf box clips are checked against.
struct Taken
{
    static constexpr int kMax = 32;
    int slot[kMax];
    float far[kMax];
    int n = 0;

    // True when every leaf box the walk over the BVH clips at those
    // parameters lets it in; then the hits were the strict walk's.
    bool hold(const RayChunkInfo* info, const RayClip& clip)
    {
        for (int i = 0; i < n; ++i)
            if (!raykernel::entersChunk(info[slot[i]], clip, far[i]))
                return false;
        n = 0;
        return true;
    }
};

// The walk from the root; false when a walk that is not strict took a hit
// where the walk over the BVH would not enter the leaf, and must be made
// again, strict.
template <bool Wide>
__attribute__((always_inline)) inline bool castWith(const Mesh& m, const Ray& ray, vec3 inv, float rootNear,
                                                    bool strict, RayBest& best)
{
    const BVHPack& pk = m.bvhPack;
    const BVHPair* pairs = pk.pairs.data();
    const uint32_t* words = pk.words.data();
    const RayNode* rn = m.rayTree.nodes.data();
    const RayChunk* chunks = m.rayTree.chunks.data();
    const RayChunkInfo* info = m.rayTree.info.data();
    const RayClip clip(ray, inv);
#if defined(__x86_64__)
    RaySplat splatted;
    RaySlab8 slabs;
    if constexpr (Wide)
        splat8(ray, clip, splatted, slabs);
#endif
    thread_local std::vector<Entry> stack;
    if (stack.size() < 256)
        stack.resize(256);
    Entry* st = stack.data();
    size_t cap = stack.size(), top = 0;
    auto pushPack = [&](int ref, float near) __attribute__((always_inline)) { st[top++] = {ref, 3, near}; };
    Taken taken;
    // What the answer reads of the best face is fetched step by step while
    // the walk goes on, so that what was asked for has come in: from a chunk,
    // after its info, the face's corner list and group word, then the
    // corners' normals; from a block, its face index, then its group word.
    // `stage` counts the steps since the best changed, 0 when nothing is left
    // to fetch.
    int stage = 0;
    Entry cur{0, 0, rootNear};
    for (;;)
    {
        if (stage && (stage++ == 1 || stage == 4))
        {
            if (best.chunk)
            {
                const int fi = raykernel::infoOf(m, *best.chunk).face[best.lane];
                if (stage == 2)
                {
                    __builtin_prefetch(m.faces.data() + fi);
                    if (m.groups.size() == m.faces.size())
                        __builtin_prefetch(m.groups.data() + fi);
                }
                else if (m.normals.size() == m.positions.size())
                {
                    const Face& f = m.faces[size_t(fi)];
                    for (int k = 0; k < 4; ++k)
                        if (f[size_t(k)] >= 0)
                            __builtin_prefetch(m.normals.data() + f[size_t(k)]);
                }
            }
            else
            {
                const BVHNode& n = m.bvhNodes[size_t(best.block[0])];
                if (int(best.local) < n.count)
                {
                    const int* lf = m.leafFaces.data() + size_t(n.first) + best.local;
                    if (stage == 2)
                        __builtin_prefetch(lf);
                    else if (m.groups.size() == m.faces.size())
                        __builtin_prefetch(m.groups.data() + *lf);
                }
            }
            if (stage == 4)
                stage = 0;
        }
        if (cur.kind == 0)
        {
            const RayNode& x = rn[cur.ref];
            RAYSTAT(rayStatNodes);
            // A lane is entered unless near > far, as clipBoth decides.
            float nv[kRayLanes];
            int hit;
#if defined(__x86_64__)
            if constexpr (Wide)
                hit = clipNode8(x, slabs, best.t, nv);
            else
#endif
                hit = clipNode4(x, clip, best.t, nv);
            if (hit)
            {
                // Lane kinds -1, -2 and c >= 0 become entry kinds 0, 1 and 2;
                // a pack lane's entry names its slot, which holds the
                // reference.
                auto entry = [&](int i) __attribute__((always_inline)) {
                    const int k = x.kind[i];
                    return Entry{x.ref[i], k >= 0 ? 2 : ~k, nv[i]};
                };
                const Entry a = entry(__builtin_ctz(unsigned(hit)));
                hit &= hit - 1;
                if (!hit)
                {
                    // One lane: taken at once.
                    cur = a;
                    prefetchEntry<3>(cur, rn, chunks, info, pairs, words);
                    continue;
                }
                if (top + kRayLanes > cap)
                {
                    stack.resize(cap * 2);
                    st = stack.data();
                    cap = stack.size();
                }
                const Entry b = entry(__builtin_ctz(unsigned(hit)));
                hit &= hit - 1;
                if (!hit)
                {
                    // Two lanes: the nearer taken at once (the later lane
                    // on a tie), the other pushed.
                    const bool bFirst = !(a.near < b.near);
                    cur = bFirst ? b : a;
                    st[top] = bFirst ? a : b;
                    prefetchEntry<3>(cur, rn, chunks, info, pairs, words);
                    prefetchEntry<3>(st[top], rn, chunks, info, pairs, words);
                    ++top;
                    continue;
                }
                // More: the entered lanes nearest last, as they are taken;
                // lanes at the same parameter later lanes first.
                Entry h[kRayLanes];
                h[0] = a;
                h[1] = b;
                if (a.near < b.near)
                    std::swap(h[0], h[1]);
                int nh = 2;
                for (; hit; hit &= hit - 1)
                {
                    const Entry en = entry(__builtin_ctz(unsigned(hit)));
                    int j = nh++;
                    while (j > 0 && h[j - 1].near < en.near)
                    {
                        h[j] = h[j - 1];
                        --j;
                    }
                    h[j] = en;
                }
                cur = h[nh - 1];
                prefetchEntry<3>(cur, rn, chunks, info, pairs, words);
                for (int j = 0; j + 1 < nh; ++j)
                {
                    st[top++] = h[j];
                    // The next nearest to the first level cache, the others
                    // to the second, which leaves the first level's miss
                    // slots free.
                    if (j + 2 == nh)
                        prefetchEntry<3>(h[j], rn, chunks, info, pairs, words);
                    else
                        prefetchEntry<2>(h[j], rn, chunks, info, pairs, words);
                }
                continue;
            }
        }
        else if (cur.kind == 2)
        {
            const RayChunk& x = chunks[cur.ref];
            RAYSTAT(rayStatPairs);
            // The best parameter the leaf box is clipped at.
            const float far = best.t;
            bool took;
#if defined(__x86_64__)
            if constexpr (Wide)
            {
                took = testChunk8(m, splatted, clip, x, strict, best);
            }
            else
#endif
            {
                const RayChunk* had = best.chunk;
                const int lane = best.lane;
                if (!strict || raykernel::entersChunk(info[cur.ref], clip, best.t))
                    raykernel::testChunk(m, ray, x, best);
                took = best.t != far || best.chunk != had || best.lane != lane;
            }
            if (took)
            {
                stage = 1;
                if (!strict)
                {
                    if (taken.n == Taken::kMax && !taken.hold(info, clip))
                        return false;
                    taken.slot[taken.n] = cur.ref;
                    taken.far[taken.n++] = far;
                }
            }
        }
        else
        {
            // A pack reference, or a pack lane's slot that holds one: the pair
            // or block taken whole.
            const int ref = cur.kind == 3 ? cur.ref : info[cur.ref].ref;
            if (ref >= 0)
            {
                if (top + 2 > cap)
                {
                    stack.resize(cap * 2);
                    st = stack.data();
                    cap = stack.size();
                }
                raykernel::pushPair(pk, pairs[ref], clip, best.t, pushPack);
            }
            else
            {
                const uint32_t* b = words + ~ref;
                if (raykernel::entersBlock(b, clip, best.t))
                {
                    const float had = best.t;
#if defined(__x86_64__)
                    if constexpr (Wide)
                        testBlock8(m, ray, b, best);
                    else
#endif
                        raykernel::testBlock(m, ray, b, best);
                    if (best.t != had)
                        stage = 1;
                }
            }
        }
        // The nearest entry left that the ray may still reach first.
        do
        {
            if (top == 0)
                return strict || taken.hold(info, clip);
            cur = st[--top];
        } while (cur.near > best.t);

    }
}

bool castPlain(const Mesh& m, const Ray& ray, vec3 inv, float rootNear, bool strict, RayBest& best)
{
    return castWith<false>(m, ray, inv, rootNear, strict, best);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool castWide(const Mesh& m, const Ray& ray, vec3 inv, float rootNear, bool strict,
                                              RayBest& best)
{
    return castWith<true>(m, ray, inv, rootNear, strict, best);
}
#endif

}  // namespace

namespace raytree {

int castLanes = 8;

void cast(const Mesh& m, const Ray& ray, vec3 inv, float rootNear, raykernel::RayBest& best)
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
#endif
    // A walk that takes hits before it checks their leaves' boxes; in the
    // rare case that one of those boxes would have kept the walk over the
    // BVH out, the walk is made again, checking each leaf first.
    const RayBest start = best;
    auto walk = [&](bool hideTest) {
        for (bool strict : {false, true})
        {
            best = start;
            best.hideTest = hideTest;
            bool held;
#if defined(__x86_64__)
            if (wide && castLanes >= 8)
                held = castWide(m, ray, inv, rootNear, strict, best);
            else
#endif
                held = castPlain(m, ray, inv, rootNear, strict, best);
            if (held)
                break;
        }
        raykernel::resolve(m, best);
    };
    // Faces are looked up once, for the nearest hit of all: when that face
    // is not hidden it is also the nearest of the faces shown.
    walk(false);
    if (best.face >= 0 && m.groups.size() == m.faces.size() && (m.groups[size_t(best.face)] & kHiddenBit))
        walk(true);
}

}  // namespace raytree
