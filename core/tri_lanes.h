// Eight triangles of a leaf block side by side, for the AVX2 paths of the
// ray and closest-point tests: lanes are (face, triangle) for four faces in
// order, triangle (0, 1, 2) before (0, 2, 3).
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

// The triangles of faces [f0, f0 + 4) of narrow block b (with one-byte
// corner slots), of which nf - f0 exist. Words past the last face are the
// block's point copies: read, then masked off.
__attribute__((target("avx2"), always_inline)) inline Tri8 load(const uint32_t* b, uint32_t f0, uint32_t nf)
{
    const uint32_t* cw = b + bvhpack::kHeadWords;
    const float* pw = reinterpret_cast<const float*>(b + bvhpack::pointOffset(b));
    const __m256i dup = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i odd = _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cw + f0));
    const __m256i v = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(w), dup);
    const __m256i c0 = _mm256_and_si256(v, byte);
    const __m256i c1 = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
    const __m256i c2 = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
    const __m256i c3 = _mm256_srli_epi32(v, 24);
    const __m256i bs = _mm256_blendv_epi8(c1, c2, odd);
    __m256i cs = _mm256_blendv_epi8(c2, c3, odd);
    // In use: a face of the block, and its second triangle only for a quad.
    const __m256i inFace = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(nf - f0)), dup);
    const __m256i noCorner = _mm256_and_si256(odd, _mm256_cmpeq_epi32(c3, byte));
    Tri8 t;
    t.use = _mm256_andnot_si256(noCorner, inFace);
    const __m256i as = _mm256_and_si256(c0, t.use);
    const __m256i bu = _mm256_and_si256(bs, t.use);
    cs = _mm256_and_si256(cs, t.use);
    const __m256i ai = _mm256_add_epi32(_mm256_add_epi32(as, as), as);
    const __m256i bi = _mm256_add_epi32(_mm256_add_epi32(bu, bu), bu);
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

// Corner slots of face i of a narrow block: c3 is -1 for a triangle.
inline void corners(const uint32_t* b, uint32_t i, int& c0, int& c1, int& c2, int& c3)
{
    const uint32_t fw = b[bvhpack::kHeadWords + i];
    const uint32_t d = fw >> 24;
    c0 = int(fw & 0xffu);
    c1 = int((fw >> 8) & 0xffu);
    c2 = int((fw >> 16) & 0xffu);
    c3 = d == 0xffu ? -1 : int(d);
}

}  // namespace trilanes
#endif
