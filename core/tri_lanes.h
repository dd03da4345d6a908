// Eight triangles side by side, for the AVX2 paths of the ray and
// closest-point tests: from a leaf block, lanes are (face, triangle) for four
// faces in order, triangle (0, 1, 2) before (0, 2, 3); from a chunk, the
// four faces' first triangles, then their second ones.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include "core/bvh_pack.h"

namespace trilanes {

struct Tri8
{
    __m256 ax, ay, az, bx, by, bz, cx, cy, cz;
    __m256i use;  // all ones in the lanes of a triangle of the block
};

// Point slots of the corners of the triangles of faces [f0, f0 + 4) of
// narrow block b (with one-byte corner slots), of which nf - f0 exist, and
// the lanes in use; slots of lanes not in use are 0. Words past the last
// face are the block's point copies: read, then masked off.
__attribute__((target("avx2"), always_inline)) inline void slots(const uint32_t* b, uint32_t f0, uint32_t nf,
                                                                  __m256i& as, __m256i& bs, __m256i& cs, __m256i& use)
{
    const uint32_t* cw = b + bvhpack::kHeadWords;
    const __m256i dup = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i odd = _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cw + f0));
    const __m256i v = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(w), dup);
    const __m256i c0 = _mm256_and_si256(v, byte);
    const __m256i c1 = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
    const __m256i c2 = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
    const __m256i c3 = _mm256_srli_epi32(v, 24);
    // In use: a face of the block, and its second triangle only for a quad.
    const __m256i inFace = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(nf - f0)), dup);
    const __m256i noCorner = _mm256_and_si256(odd, _mm256_cmpeq_epi32(c3, byte));
    use = _mm256_andnot_si256(noCorner, inFace);
    as = _mm256_and_si256(c0, use);
    bs = _mm256_and_si256(_mm256_blendv_epi8(c1, c2, odd), use);
    cs = _mm256_and_si256(_mm256_blendv_epi8(c2, c3, odd), use);
}

// The triangles of faces [f0, f0 + 4) of narrow block b, of which nf - f0
// exist, gathered from the block's point copies.
__attribute__((target("avx2"), always_inline)) inline Tri8 load(const uint32_t* b, uint32_t f0, uint32_t nf)
{
    const float* pw = reinterpret_cast<const float*>(b + bvhpack::pointOffset(b));
    Tri8 t;
    __m256i as, bs, cs;
    slots(b, f0, nf, as, bs, cs, t.use);
    const __m256i ai = _mm256_add_epi32(_mm256_add_epi32(as, as), as);
    const __m256i bi = _mm256_add_epi32(_mm256_add_epi32(bs, bs), bs);
    const __m256i ci = _mm256_add_epi32(_mm256_add_epi32(cs, cs), cs);
    t.ax = _mm256_i32gather_ps(pw, ai, 4);
    t.ay = _mm256_i32gather_ps(pw + 1, ai, 4);
    t.az = _mm256_i32gather_ps(pw + 2, ai, 4);
    t.bx = _mm256_i32gather_ps(pw, bi, 4);
    t.by = _mm256_i32gather_ps(pw + 1, bi, 4);
    t.bz = _mm256_i32gather_ps(pw + 2, bi, 4);
    t.cx = _mm256_i32gather_ps(pw, ci, 4);
    t.cy = _mm256_i32gather_ps(pw + 1, ci, 4);
    t.cz = _mm256_i32gather_ps(pw + 2, ci, 4);
    return t;
}

// Most points a block may have for its copies to be held in registers.
constexpr uint32_t kHeldPoints = 24;

// A block's point copies axis by axis, eight points to a register.
struct Points
{
    __m256 x[3], y[3], z[3];
};

// Four floats from p + at, of which only those below `avail` are read.
__attribute__((target("avx2"), always_inline)) inline __m128 load4(const float* p, int at, int avail)
{
    if (at + 4 <= avail)
        return _mm_loadu_ps(p + at);
    const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(avail - at), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_maskload_ps(p + at, mask);
}

// The first 8 G points of narrow block b, which has at most that many; only
// the block's own words are read (its point ids follow the copies).
template <int G>
__attribute__((target("avx2"), always_inline)) inline Points hold(const uint32_t* b)
{
    const float* pw = reinterpret_cast<const float*>(b + bvhpack::pointOffset(b));
    const int avail = 4 * int(bvhpack::pointCount(b));
    Points q;
    for (int g = 0; g < G; ++g)
    {
        const int at = 24 * g;
        __m256 m03 = _mm256_castps128_ps256(load4(pw, at, avail));
        __m256 m14 = _mm256_castps128_ps256(load4(pw, at + 4, avail));
        __m256 m25 = _mm256_castps128_ps256(load4(pw, at + 8, avail));
        m03 = _mm256_insertf128_ps(m03, load4(pw, at + 12, avail), 1);
        m14 = _mm256_insertf128_ps(m14, load4(pw, at + 16, avail), 1);
        m25 = _mm256_insertf128_ps(m25, load4(pw, at + 20, avail), 1);
        const __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));
        const __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));
        q.x[g] = _mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0));
        q.y[g] = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
        q.z[g] = _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1));
    }
    return q;
}

// Lane i: v[s_i / 8] lane s_i % 8.
template <int G>
__attribute__((target("avx2"), always_inline)) inline __m256 pick(const __m256* v, __m256i s)
{
    __m256 r = _mm256_permutevar8x32_ps(v[0], s);
    if (G > 1)
        r = _mm256_blendv_ps(r, _mm256_permutevar8x32_ps(v[1], s),
                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(s, _mm256_set1_epi32(7))));
    if (G > 2)
        r = _mm256_blendv_ps(r, _mm256_permutevar8x32_ps(v[2], s),
                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(s, _mm256_set1_epi32(15))));
    return r;
}

// load() from point copies held by hold<G>(b): the same values, without
// gathers.
template <int G>
__attribute__((target("avx2"), always_inline)) inline Tri8 load(const uint32_t* b, uint32_t f0, uint32_t nf,
                                                                 const Points& q)
{
    Tri8 t;
    __m256i as, bs, cs;
    slots(b, f0, nf, as, bs, cs, t.use);
    t.ax = pick<G>(q.x, as);
    t.ay = pick<G>(q.y, as);
    t.az = pick<G>(q.z, as);
    t.bx = pick<G>(q.x, bs);
    t.by = pick<G>(q.y, bs);
    t.bz = pick<G>(q.z, bs);
    t.cx = pick<G>(q.x, cs);
    t.cy = pick<G>(q.y, cs);
    t.cz = pick<G>(q.z, cs);
    return t;
}

// The triangles of chunk c: lane j is triangle (0, 1, 2) of face j, lane
// 4 + j its triangle (0, 2, 3).
__attribute__((target("avx2"), always_inline)) inline Tri8 load(const RayChunk& c)
{
    static_assert(kChunkFaces == 4, "a chunk fills eight lanes");
    Tri8 t;
    t.ax = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(c.x));
    t.ay = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(c.y));
    t.az = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(c.z));
    t.bx = _mm256_loadu_ps(c.x + 4);
    t.by = _mm256_loadu_ps(c.y + 4);
    t.bz = _mm256_loadu_ps(c.z + 4);
    t.cx = _mm256_load_ps(c.x + 8);
    t.cy = _mm256_load_ps(c.y + 8);
    t.cz = _mm256_load_ps(c.z + 8);
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    t.use = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int(c.use)), bit), bit);
    return t;
}

}  // namespace trilanes
#endif
