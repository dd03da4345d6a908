// The ray walk over the ray tree. Nodes are clipped eight lanes at a time;
// where the processor has AVX2, a chunk's or a leaf block's triangles are
// tested eight at a time with the operations of the one-triangle test, lane
// by lane, so every parameter and every decision is the one that test gives.
#include <immintrin.h>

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
    int kind;  // 0: ray node, 1: pack reference whole, 2: chunk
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

// The faces of chunk x, eight triangles at once.
__attribute__((target("avx2"))) void testChunk8(const Mesh& m, const Ray& ray, const RayChunk& x, RayBest& best)
{
    float tl[8];
    for (int hits = rayTri8(splat(ray), trilanes::load(x), tl); hits; hits &= hits - 1)
    {
        const int j = __builtin_ctz(unsigned(hits));
        raykernel::offerChunk(m, x, j & 3, tl[j], best);
    }
}
#endif

#if defined(__x86_64__)
// The lanes of node x that the ray enters before far, eight at a time; their
// entry parameters go to nv.
__attribute__((target("avx2"))) int clipNode8(const RayNode& x, const RayClip& clip, float far, float* nv)
{
    const __m256 ox = _mm256_set1_ps(clip.o.x), oy = _mm256_set1_ps(clip.o.y), oz = _mm256_set1_ps(clip.o.z);
    const __m256 ix = _mm256_set1_ps(clip.inv.x), iy = _mm256_set1_ps(clip.inv.y), iz = _mm256_set1_ps(clip.inv.z);
    __m256 t0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(x.lox), ox), ix);
    __m256 t1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(x.hix), ox), ix);
    __m256 nearT = _mm256_max_ps(_mm256_setzero_ps(), _mm256_min_ps(t1, t0));
    __m256 farT = _mm256_min_ps(_mm256_set1_ps(far), _mm256_max_ps(t1, t0));
    t0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(x.loy), oy), iy);
    t1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(x.hiy), oy), iy);
    nearT = _mm256_max_ps(nearT, _mm256_min_ps(t1, t0));
    farT = _mm256_min_ps(farT, _mm256_max_ps(t1, t0));
    t0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(x.loz), oz), iz);
    t1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(x.hiz), oz), iz);
    nearT = _mm256_max_ps(nearT, _mm256_min_ps(t1, t0));
    farT = _mm256_min_ps(farT, _mm256_max_ps(t1, t0));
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

template <bool Wide>
__attribute__((always_inline)) inline void castWith(const Mesh& m, const Ray& ray, vec3 inv, float rootNear,
                                                    RayBest& best)
{
    const BVHPack& pk = m.bvhPack;
    const BVHPair* pairs = pk.pairs.data();
    const uint32_t* words = pk.words.data();
    const RayNode* rn = m.rayTree.nodes.data();
    const RayChunk* chunks = m.rayTree.chunks.data();
    const RayClip clip(ray, inv);
    thread_local std::vector<Entry> stack;
    if (stack.size() < 256)
        stack.resize(256);
    Entry* st = stack.data();
    size_t cap = stack.size(), top = 0;
    st[top++] = {0, 0, rootNear};
    auto pushPack = [&](int ref, float near) __attribute__((always_inline)) { st[top++] = {ref, 1, near}; };
    // What the answer reads of the best face is fetched one step of the walk
    // after another while it goes on: from a chunk, its corner list, then
    // their normals; from a block, its leaf node, then its face index, then
    // its group word.
    const void* staged = nullptr;
    int stage = 0;
    while (top > 0)
    {
        const Entry e = st[--top];
        const void* found = best.chunk ? static_cast<const void*>(best.chunk) : best.block;
        if (found != staged)
        {
            staged = found;
            stage = 0;
        }
        else if (staged && stage < 4)
        {
            // Every other step, so that what was asked for has come in.
            if (stage == 1 && best.chunk && m.normals.size() == m.positions.size())
            {
                const Face& f = m.faces[size_t(best.chunk->face[best.lane])];
                for (int k = 0; k < 4; ++k)
                    if (f[size_t(k)] >= 0)
                        __builtin_prefetch(m.normals.data() + f[size_t(k)]);
            }
            else if ((stage & 1) && !best.chunk)
            {
                const BVHNode& n = m.bvhNodes[size_t(best.block[0])];
                if (int(best.local) < n.count)
                {
                    const int* lf = m.leafFaces.data() + size_t(n.first) + best.local;
                    if (stage == 1)
                        __builtin_prefetch(lf);
                    else if (m.groups.size() == m.faces.size())
                        __builtin_prefetch(m.groups.data() + *lf);
                }
            }
            ++stage;
        }
        if (e.near > best.t)
            continue;
        if (top + kRayLanes > cap)
        {
            stack.resize(cap * 2);
            st = stack.data();
            cap = stack.size();
        }
        if (e.kind == 2)
        {
            // Only where the walk over the BVH would enter the leaf.
            const RayChunk& x = chunks[e.ref];
            RAYSTAT(rayStatPairs);
            if (!raykernel::entersChunk(x, clip, best.t))
                continue;
            RAYSTAT(rayStatBlocks);
#if defined(__x86_64__)
            if constexpr (Wide)
                testChunk8(m, ray, x, best);
            else
#endif
                raykernel::testChunk(m, ray, x, best);
            continue;
        }
        if (e.kind == 1)
        {
            if (e.ref >= 0)
            {
                raykernel::pushPair(pk, pairs[e.ref], clip, best.t, pushPack);
                continue;
            }
            const uint32_t* b = words + ~e.ref;
            if (!raykernel::entersBlock(b, clip, best.t))
                continue;
#if defined(__x86_64__)
            if constexpr (Wide)
                testBlock8(m, ray, b, best);
            else
#endif
                raykernel::testBlock(m, ray, b, best);
            continue;
        }
        const RayNode& x = rn[e.ref];
        RAYSTAT(rayStatNodes);
        // A lane is entered unless near > far, as clipBoth decides.
        float nv[kRayLanes];
        int hit;
#if defined(__x86_64__)
        if constexpr (Wide)
        {
            hit = clipNode8(x, clip, best.t, nv);
        }
        else
#endif
        {
            hit = 0;
            for (int h = 0; h < kRayLanes; h += 4)
            {
                __m128 t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(x.lox + h), clip.ox), clip.ix);
                __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(x.hix + h), clip.ox), clip.ix);
                __m128 nearT = _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(t1, t0));
                __m128 farT = _mm_min_ps(_mm_set1_ps(best.t), _mm_max_ps(t1, t0));
                t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(x.loy + h), clip.oy), clip.iy);
                t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(x.hiy + h), clip.oy), clip.iy);
                nearT = _mm_max_ps(nearT, _mm_min_ps(t1, t0));
                farT = _mm_min_ps(farT, _mm_max_ps(t1, t0));
                t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(x.loz + h), clip.oz), clip.iz);
                t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(x.hiz + h), clip.oz), clip.iz);
                nearT = _mm_max_ps(nearT, _mm_min_ps(t1, t0));
                farT = _mm_min_ps(farT, _mm_max_ps(t1, t0));
                hit |= _mm_movemask_ps(_mm_cmpngt_ps(nearT, farT)) << h;
                _mm_storeu_ps(nv + h, nearT);
            }
            hit &= x.live;
        }
        if (!hit)
            continue;
        // The entered lanes, the nearest pushed last so that it is taken first.
        Entry h[kRayLanes];
        int nh = 0;
        for (; hit; hit &= hit - 1)
        {
            const int i = __builtin_ctz(unsigned(hit));
            // Lane kinds -1, -2 and c >= 0 become entry kinds 0, 1 and 2.
            const int k = x.kind[i];
            const Entry en{x.ref[i], k >= 0 ? 2 : -1 - k, nv[i]};
            int j = nh++;
            while (j > 0 && h[j - 1].near < en.near)
            {
                h[j] = h[j - 1];
                --j;
            }
            h[j] = en;
        }
        for (int j = 0; j < nh; ++j)
        {
            const Entry& en = h[j];
            st[top++] = en;
            // The nearest two to the first level cache, the others to the
            // second, which leaves the first level's miss slots free.
            const bool soon = j + 2 >= nh;
            if (en.kind != 1)
            {
                // A node's four lines, or a chunk's.
                const char* nx = en.kind == 0 ? reinterpret_cast<const char*>(rn + en.ref)
                                              : reinterpret_cast<const char*>(chunks + en.ref);
                if (soon)
                    prefetchLines<4, 3>(nx);
                else
                    prefetchLines<4, 2>(nx);
            }
            else if (en.ref < 0)
            {
                // The header, the corners and the point copies of a block of
                // up to eight faces over twenty points.
                const char* blk = reinterpret_cast<const char*>(words + ~en.ref);
                if (soon)
                    prefetchLines<5, 3>(blk);
                else
                    prefetchLines<5, 2>(blk);
            }
            else
            {
                __builtin_prefetch(pairs + en.ref);
            }
        }
    }
}

void castPlain(const Mesh& m, const Ray& ray, vec3 inv, float rootNear, RayBest& best)
{
    castWith<false>(m, ray, inv, rootNear, best);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void castWide(const Mesh& m, const Ray& ray, vec3 inv, float rootNear, RayBest& best)
{
    castWith<true>(m, ray, inv, rootNear, best);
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
    auto walk = [&](RayBest& b) {
#if defined(__x86_64__)
        if (wide && castLanes >= 8)
            castWide(m, ray, inv, rootNear, b);
        else
#endif
            castPlain(m, ray, inv, rootNear, b);
        raykernel::resolve(m, b);
    };
    // Faces are looked up once, for the nearest hit of all: when that face
    // is not hidden it is also the nearest of the faces shown.
    const RayBest start = best;
    best.hideTest = false;
    walk(best);
    if (best.face >= 0 && m.groups.size() == m.faces.size() && (m.groups[size_t(best.face)] & kHiddenBit))
    {
        best = start;
        best.hideTest = true;
        walk(best);
    }
}

}  // namespace raytree
