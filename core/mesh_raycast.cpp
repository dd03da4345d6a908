// The ray walk over the ray tree. Nodes are clipped eight lanes at a time;
// where the processor has AVX2, a leaf block's triangles are tested eight at
// a time with the operations of the one-triangle test, lane by lane, so every
// parameter and every decision is the one that test gives.
#include <immintrin.h>

// AVX-512 has fused multiply-adds: keep every product and sum rounded on its
// own, as in the one-triangle test.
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
    int kind;  // 0: ray node, 1: pack reference whole, 2 + c: chunk c of a block
    float near;
};

#if defined(__x86_64__)
// Faces [first, nf) of narrow block b, eight triangles at a time: lanes are
// (face, triangle) in order. G > 0: the block's points are held in G
// registers per axis; 0: they are gathered.
template <int G>
__attribute__((target("avx2"), always_inline)) inline void testLanes8(const Mesh& m, const Ray& ray,
                                                                      const uint32_t* b, RayBest& best,
                                                                      uint32_t first, uint32_t nf)
{
    const int leaf = int(b[0]);
    trilanes::Points held;
    if constexpr (G > 0)
        held = trilanes::hold<G>(b);
    const __m256 dx = _mm256_set1_ps(ray.dir.x), dy = _mm256_set1_ps(ray.dir.y), dz = _mm256_set1_ps(ray.dir.z);
    const __m256 ox = _mm256_set1_ps(ray.origin.x), oy = _mm256_set1_ps(ray.origin.y),
                 oz = _mm256_set1_ps(ray.origin.z);
    const __m256 signless = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    for (uint32_t f0 = first; f0 < nf; f0 += 4)
    {
        trilanes::Tri8 tr;
        if constexpr (G > 0)
            tr = trilanes::load<G>(b, f0, nf, held);
        else
            tr = trilanes::load(b, f0, nf);
        const __m256 ax = tr.ax, ay = tr.ay, az = tr.az, bx = tr.bx, by = tr.by, bz = tr.bz, cx = tr.cx, cy = tr.cy,
                     cz = tr.cz;
        const __m256i use = tr.use;
        // rayTri, lane by lane.
        const __m256 e1x = _mm256_sub_ps(bx, ax), e1y = _mm256_sub_ps(by, ay), e1z = _mm256_sub_ps(bz, az);
        const __m256 e2x = _mm256_sub_ps(cx, ax), e2y = _mm256_sub_ps(cy, ay), e2z = _mm256_sub_ps(cz, az);
        const __m256 pvx = _mm256_sub_ps(_mm256_mul_ps(dy, e2z), _mm256_mul_ps(dz, e2y));
        const __m256 pvy = _mm256_sub_ps(_mm256_mul_ps(dz, e2x), _mm256_mul_ps(dx, e2z));
        const __m256 pvz = _mm256_sub_ps(_mm256_mul_ps(dx, e2y), _mm256_mul_ps(dy, e2x));
        const __m256 det = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e1x, pvx), _mm256_mul_ps(e1y, pvy)),
                                         _mm256_mul_ps(e1z, pvz));
        __m256 ok = _mm256_cmp_ps(_mm256_and_ps(det, signless), _mm256_set1_ps(1e-12f), _CMP_NLT_UQ);
        const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
        const __m256 tvx = _mm256_sub_ps(ox, ax), tvy = _mm256_sub_ps(oy, ay), tvz = _mm256_sub_ps(oz, az);
        const __m256 u = _mm256_mul_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tvx, pvx), _mm256_mul_ps(tvy, pvy)), _mm256_mul_ps(tvz, pvz)),
            inv);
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
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e2x, qvx), _mm256_mul_ps(e2y, qvy)), _mm256_mul_ps(e2z, qvz)),
            inv);
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(t, _mm256_set1_ps(1e-6f), _CMP_GT_OQ));
        int hits = _mm256_movemask_ps(_mm256_and_ps(ok, _mm256_castsi256_ps(use)));
        if (!hits)
            continue;
        float tl[8];
        _mm256_storeu_ps(tl, t);
        for (; hits; hits &= hits - 1)
        {
            const int j = __builtin_ctz(unsigned(hits));
            const uint32_t i = f0 + uint32_t(j >> 1);
            int c0, c1, c2, c3;
            trilanes::corners(b, i, c0, c1, c2, c3);
            raykernel::offer(m, b, leaf, i, tl[j], c0, c1, c2, c3, best);
        }
    }
}

// Faces [first, last) of block b, eight triangles at a time.
__attribute__((target("avx2"))) void testBlock8(const Mesh& m, const Ray& ray, const uint32_t* b, RayBest& best,
                                                uint32_t first, uint32_t last)
{
    const uint32_t nf = std::min(bvhpack::faceCount(b), last);
    const uint32_t np = bvhpack::pointCount(b);
    if (np > bvhpack::kNarrowMax)
        raykernel::testBlock(m, ray, b, best, first, last);
    else if (np > trilanes::kHeldPoints)
        testLanes8<0>(m, ray, b, best, first, nf);
    else if (np > 16)
        testLanes8<3>(m, ray, b, best, first, nf);
    else if (np > 8)
        testLanes8<2>(m, ray, b, best, first, nf);
    else
        testLanes8<1>(m, ray, b, best, first, nf);
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx512f"), always_inline)) inline __m512 sub(__m512 u, __m512 v) { return _mm512_sub_ps(u, v); }

// testBlock8 with sixteen lanes: eight faces, a whole chunk, at a time.
// (GCC 12 takes the intrinsics' undefined upper halves for uninitialised.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx2,avx512f"))) void testBlock16(const Mesh& m, const Ray& ray, const uint32_t* b,
                                                         RayBest& best, uint32_t first, uint32_t last)
{
    const uint32_t nf = std::min(bvhpack::faceCount(b), last);
    if (bvhpack::pointCount(b) > bvhpack::kNarrowMax)
    {
        raykernel::testBlock(m, ray, b, best, first, last);
        return;
    }
    const int leaf = int(b[0]);
    const uint32_t* cw = b + bvhpack::kHeadWords;
    const float* pw = reinterpret_cast<const float*>(b + bvhpack::pointOffset(b));
    const __m512 dx = _mm512_set1_ps(ray.dir.x), dy = _mm512_set1_ps(ray.dir.y), dz = _mm512_set1_ps(ray.dir.z);
    const __m512 ox = _mm512_set1_ps(ray.origin.x), oy = _mm512_set1_ps(ray.origin.y),
                 oz = _mm512_set1_ps(ray.origin.z);
    const __m512i dup = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i byte = _mm512_set1_epi32(0xff);
    const __mmask16 odd = 0xaaaa;
    for (uint32_t f0 = first; f0 < nf; f0 += 8)
    {
        // Corner words of eight faces (words past the last face are point
        // copies of this block: read, then masked off).
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cw + f0));
        const __m512i v = _mm512_permutexvar_epi32(dup, _mm512_zextsi256_si512(w));
        const __m512i c0 = _mm512_and_si512(v, byte);
        const __m512i c1 = _mm512_and_si512(_mm512_srli_epi32(v, 8), byte);
        const __m512i c2 = _mm512_and_si512(_mm512_srli_epi32(v, 16), byte);
        const __m512i c3 = _mm512_srli_epi32(v, 24);
        const __m512i bs = _mm512_mask_blend_epi32(odd, c1, c2);
        const __m512i cs = _mm512_mask_blend_epi32(odd, c2, c3);
        // In use: a face of the block, and its second triangle only for a quad.
        const __mmask16 inFace = _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(int(nf - f0)), dup);
        const __mmask16 noCorner = __mmask16(odd & _mm512_cmpeq_epi32_mask(c3, byte));
        const __mmask16 use = __mmask16(inFace & ~noCorner);
        const __m512i ai = _mm512_mullo_epi32(c0, _mm512_set1_epi32(3));
        const __m512i bi = _mm512_mullo_epi32(bs, _mm512_set1_epi32(3));
        const __m512i ci = _mm512_mullo_epi32(cs, _mm512_set1_epi32(3));
        const __m512 z = _mm512_setzero_ps();
        const __m512 ax = _mm512_mask_i32gather_ps(z, use, ai, pw, 4), ay = _mm512_mask_i32gather_ps(z, use, ai, pw + 1, 4),
                     az = _mm512_mask_i32gather_ps(z, use, ai, pw + 2, 4);
        const __m512 bx = _mm512_mask_i32gather_ps(z, use, bi, pw, 4), by = _mm512_mask_i32gather_ps(z, use, bi, pw + 1, 4),
                     bz = _mm512_mask_i32gather_ps(z, use, bi, pw + 2, 4);
        const __m512 cx = _mm512_mask_i32gather_ps(z, use, ci, pw, 4), cy = _mm512_mask_i32gather_ps(z, use, ci, pw + 1, 4),
                     cz = _mm512_mask_i32gather_ps(z, use, ci, pw + 2, 4);
        // rayTri, lane by lane.
        const __m512 e1x = sub(bx, ax), e1y = sub(by, ay), e1z = sub(bz, az);
        const __m512 e2x = sub(cx, ax), e2y = sub(cy, ay), e2z = sub(cz, az);
        const __m512 pvx = sub(_mm512_mul_ps(dy, e2z), _mm512_mul_ps(dz, e2y));
        const __m512 pvy = sub(_mm512_mul_ps(dz, e2x), _mm512_mul_ps(dx, e2z));
        const __m512 pvz = sub(_mm512_mul_ps(dx, e2y), _mm512_mul_ps(dy, e2x));
        const __m512 det = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(e1x, pvx), _mm512_mul_ps(e1y, pvy)),
                                         _mm512_mul_ps(e1z, pvz));
        __mmask16 ok = _mm512_mask_cmp_ps_mask(use, _mm512_abs_ps(det), _mm512_set1_ps(1e-12f), _CMP_NLT_UQ);
        const __m512 inv = _mm512_div_ps(_mm512_set1_ps(1.0f), det);
        const __m512 tvx = sub(ox, ax), tvy = sub(oy, ay), tvz = sub(oz, az);
        const __m512 u = _mm512_mul_ps(
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(tvx, pvx), _mm512_mul_ps(tvy, pvy)), _mm512_mul_ps(tvz, pvz)),
            inv);
        ok = _mm512_mask_cmp_ps_mask(ok, u, _mm512_setzero_ps(), _CMP_NLT_UQ);
        ok = _mm512_mask_cmp_ps_mask(ok, u, _mm512_set1_ps(1.0f), _CMP_NGT_UQ);
        const __m512 qvx = sub(_mm512_mul_ps(tvy, e1z), _mm512_mul_ps(tvz, e1y));
        const __m512 qvy = sub(_mm512_mul_ps(tvz, e1x), _mm512_mul_ps(tvx, e1z));
        const __m512 qvz = sub(_mm512_mul_ps(tvx, e1y), _mm512_mul_ps(tvy, e1x));
        const __m512 vv = _mm512_mul_ps(
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(dx, qvx), _mm512_mul_ps(dy, qvy)), _mm512_mul_ps(dz, qvz)), inv);
        ok = _mm512_mask_cmp_ps_mask(ok, vv, _mm512_setzero_ps(), _CMP_NLT_UQ);
        ok = _mm512_mask_cmp_ps_mask(ok, _mm512_add_ps(u, vv), _mm512_set1_ps(1.0f), _CMP_NGT_UQ);
        const __m512 t = _mm512_mul_ps(
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(e2x, qvx), _mm512_mul_ps(e2y, qvy)), _mm512_mul_ps(e2z, qvz)),
            inv);
        unsigned hits = _mm512_mask_cmp_ps_mask(ok, t, _mm512_set1_ps(1e-6f), _CMP_GT_OQ);
        if (!hits)
            continue;
        alignas(64) float tl[16];
        _mm512_store_ps(tl, t);
        for (; hits; hits &= hits - 1)
        {
            const int j = __builtin_ctz(hits);
            const uint32_t i = f0 + uint32_t(j >> 1);
            int k0, k1, k2, k3;
            trilanes::corners(b, i, k0, k1, k2, k3);
            raykernel::offer(m, b, leaf, i, tl[j], k0, k1, k2, k3, best);
        }
    }
}
#pragma GCC diagnostic pop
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

template <int Wide>
__attribute__((always_inline)) inline void castWith(const Mesh& m, const Ray& ray, vec3 inv, float rootNear,
                                                    RayBest& best)
{
    const BVHPack& pk = m.bvhPack;
    const BVHPair* pairs = pk.pairs.data();
    const uint32_t* words = pk.words.data();
    const RayNode* rn = m.rayTree.nodes.data();
    const RayClip clip(ray, inv);
    thread_local std::vector<Entry> stack;
    if (stack.size() < 256)
        stack.resize(256);
    Entry* st = stack.data();
    size_t cap = stack.size(), top = 0;
    st[top++] = {0, 0, rootNear};
    auto pushPack = [&](int ref, float near) __attribute__((always_inline)) { st[top++] = {ref, 1, near}; };
    // The best face's leaf node, then its face index, then its group word
    // are fetched one step of the walk after another while it goes on.
    const uint32_t* staged = nullptr;
    int stage = 0;
    while (top > 0)
    {
        const Entry e = st[--top];
        if (best.block != staged)
        {
            staged = best.block;
            stage = 0;
        }
        else if (staged && stage < 4)
        {
            // Every other step, so that what was asked for has come in.
            if (stage & 1)
            {
                const BVHNode& n = m.bvhNodes[size_t(staged[0])];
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
        if (e.kind > 0)
        {
            if (e.ref >= 0)
            {
                raykernel::pushPair(pk, pairs[e.ref], clip, best.t, pushPack);
                continue;
            }
            // Only where the walk over the BVH would enter the leaf.
            const uint32_t* b = words + ~e.ref;
            RAYSTAT(rayStatPairs);
            if (!raykernel::entersBlock(b, clip, best.t))
                continue;
            RAYSTAT(rayStatBlocks);
            const uint32_t f0 = e.kind == 1 ? 0 : uint32_t(e.kind - 2) * kChunkFaces;
            const uint32_t f1 = e.kind == 1 ? 0xffffffffu : f0 + kChunkFaces;
#if defined(__x86_64__)
            if constexpr (Wide == 2)
                testBlock16(m, ray, b, best, f0, f1);
            else if constexpr (Wide == 1)
                testBlock8(m, ray, b, best, f0, f1);
            else
#endif
                raykernel::testBlock(m, ray, b, best, f0, f1);
            continue;
        }
        const RayNode& x = rn[e.ref];
        RAYSTAT(rayStatNodes);
        // A lane is entered unless near > far, as clipBoth decides.
        float nv[kRayLanes];
        int hit;
#if defined(__x86_64__)
        if constexpr (Wide > 0)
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
            // Lane kinds -1, -2 and c >= 0 become entry kinds 0, 1 and 2 + c.
            const int k = x.kind[i];
            const Entry en{x.ref[i], k >= 0 ? 2 + k : -1 - k, nv[i]};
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
            if (en.kind == 0)
            {
                const char* nx = reinterpret_cast<const char*>(rn + en.ref);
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
    castWith<0>(m, ray, inv, rootNear, best);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void castWide(const Mesh& m, const Ray& ray, vec3 inv, float rootNear, RayBest& best)
{
    castWith<1>(m, ray, inv, rootNear, best);
}

__attribute__((target("avx2,avx512f"))) void castWide16(const Mesh& m, const Ray& ray, vec3 inv, float rootNear,
                                                        RayBest& best)
{
    castWith<2>(m, ray, inv, rootNear, best);
}
#endif

}  // namespace

namespace raytree {

int castLanes = 16;

void cast(const Mesh& m, const Ray& ray, vec3 inv, float rootNear, raykernel::RayBest& best)
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    static const bool wide16 = wide && __builtin_cpu_supports("avx512f");
#else
    constexpr bool wide = false;
#endif
    auto walk = [&](RayBest& b) {
#if defined(__x86_64__)
        if (wide16 && castLanes >= 16)
            castWide16(m, ray, inv, rootNear, b);
        else if (wide && castLanes >= 8)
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
