// Pieces of the ray casts shared by the walk over the pack and the walk over
// the ray tree: the triangle test, box clipping, leaf blocks and the answer.
#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bvh_pack.h"

namespace raykernel {

constexpr float kRayMiss = 3e38f;

// rayTriangle, inlined into the walks.
__attribute__((always_inline)) inline bool rayTri(const Ray& ray, vec3 a, vec3 b, vec3 c, float& t)
{
    vec3 e1 = b - a, e2 = c - a;
    vec3 pv = cross(ray.dir, e2);
    float det = dot(e1, pv);
    if (std::fabs(det) < 1e-12f)
        return false;
    float inv = 1.0f / det;
    vec3 tv = ray.origin - a;
    float u = dot(tv, pv) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    vec3 qv = cross(tv, e1);
    float v = dot(ray.dir, qv) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    t = dot(e2, qv) * inv;
    return t > 1e-6f;
}

// The best hit so far: parameter, the BVH leaf it came from, the face's
// place in that leaf, and the chunk, or the block and corner slots, it was
// found in. A walk that does not test hidden faces (hideTest false) leaves
// face and ids to resolve().
struct RayBest
{
    float t;
    int face;
    int leaf;
    int ids[4];
    uint32_t local = 0;
    const uint32_t* block = nullptr;  // the best face's block and corner slots in it
    int slots[4] = {-1, -1, -1, -1};
    bool hideTest = true;  // skip hidden faces as they are met
    const RayChunk* chunk = nullptr;  // or its chunk and face lane there
    int lane = 0;
};

// Fills face and corner ids of best from its chunk or block.
inline void resolve(const Mesh& m, RayBest& best)
{
    if (best.chunk)
    {
        best.face = best.chunk->face[best.lane];
        const Face& f = m.faces[size_t(best.face)];
        for (int k = 0; k < 4; ++k)
            best.ids[k] = f[size_t(k)];
        return;
    }
    if (!best.block)
        return;
    const uint32_t* iw = best.block + bvhpack::idOffset(best.block);
    for (int k = 0; k < 4; ++k)
        best.ids[k] = best.slots[k] < 0 ? -1 : int(iw[best.slots[k]] & bvhpack::kIdMask);
    best.face = bvhpack::faceId(m, best.block, best.local);
}

// Corner k of face lane j of chunk c.
inline vec3 chunkCorner(const RayChunk& c, int j, int k)
{
    const int i = int(kChunkFaces) * k + j;
    return vec3(c.x[i], c.y[i], c.z[i]);
}

// The unit normal of face lane j of chunk c, as Mesh::faceNormal gives it.
inline vec3 chunkNormal(const RayChunk& c, int j)
{
    const vec3 a = chunkCorner(c, j, 0), b = chunkCorner(c, j, 1), d = chunkCorner(c, j, 2);
    if (!(c.use & (1u << (kChunkFaces + uint32_t(j)))))
        return normalize(cross(b - a, d - a));
    return normalize(cross(d - a, chunkCorner(c, j, 3) - b));
}

// The ray's origin and inverse direction, also in every lane.
struct RayClip
{
    vec3 o, inv;
#if defined(__SSE2__)
    __m128 ox, oy, oz, ix, iy, iz;
#endif
    RayClip(const Ray& r, vec3 inverse) : o(r.origin), inv(inverse)
    {
#if defined(__SSE2__)
        ox = _mm_set1_ps(o.x);
        oy = _mm_set1_ps(o.y);
        oz = _mm_set1_ps(o.z);
        ix = _mm_set1_ps(inv.x);
        iy = _mm_set1_ps(inv.y);
        iz = _mm_set1_ps(inv.z);
#endif
    }
};

// Entry parameters of both children of pair q, kRayMiss for a child whose
// clipped interval is empty. Every lane sees the same operations in the same
// operand order, so the ray tree's lanes decide exactly as this does.
inline void clipBoth(const BVHPair& q, const RayClip& c, float far, float& nl, float& nr)
{
#if defined(__SSE2__)
    auto two = [](const float* v) { return _mm_setr_ps(v[0], v[1], 0.0f, 0.0f); };
    __m128 t0 = _mm_mul_ps(_mm_sub_ps(two(q.lox), c.ox), c.ix), t1 = _mm_mul_ps(_mm_sub_ps(two(q.hix), c.ox), c.ix);
    __m128 nearT = _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(t1, t0));
    __m128 farT = _mm_min_ps(_mm_set1_ps(far), _mm_max_ps(t1, t0));
    t0 = _mm_mul_ps(_mm_sub_ps(two(q.loy), c.oy), c.iy);
    t1 = _mm_mul_ps(_mm_sub_ps(two(q.hiy), c.oy), c.iy);
    nearT = _mm_max_ps(nearT, _mm_min_ps(t1, t0));
    farT = _mm_min_ps(farT, _mm_max_ps(t1, t0));
    t0 = _mm_mul_ps(_mm_sub_ps(two(q.loz), c.oz), c.iz);
    t1 = _mm_mul_ps(_mm_sub_ps(two(q.hiz), c.oz), c.iz);
    nearT = _mm_max_ps(nearT, _mm_min_ps(t1, t0));
    farT = _mm_min_ps(farT, _mm_max_ps(t1, t0));
    float n[4], f[4];
    _mm_storeu_ps(n, nearT);
    _mm_storeu_ps(f, farT);
    nl = n[0] > f[0] ? kRayMiss : n[0];
    nr = n[1] > f[1] ? kRayMiss : n[1];
#else
    auto one = [&](int i) {
        float t0 = (q.lox[i] - c.o.x) * c.inv.x, t1 = (q.hix[i] - c.o.x) * c.inv.x;
        float nearT = std::max(std::min(t1, t0), 0.0f), farT = std::min(far, std::max(t1, t0));
        t0 = (q.loy[i] - c.o.y) * c.inv.y;
        t1 = (q.hiy[i] - c.o.y) * c.inv.y;
        nearT = std::max(nearT, std::min(t1, t0));
        farT = std::min(farT, std::max(t1, t0));
        t0 = (q.loz[i] - c.o.z) * c.inv.z;
        t1 = (q.hiz[i] - c.o.z) * c.inv.z;
        nearT = std::max(nearT, std::min(t1, t0));
        farT = std::min(farT, std::max(t1, t0));
        return nearT > farT ? kRayMiss : nearT;
    };
    nl = one(0);
    nr = one(1);
#endif
}

// Starts loading what a walk will read at child i of pair q: the pairs of
// a treelet, or the first `lines` cache lines of a leaf block.
inline void prefetchChild(const BVHPack& pk, const BVHPair& q, int i, int lines = 4)
{
    const int r = q.ref[i];
    if (r >= 0)
    {
        const BVHPair* p = pk.pairs.data() + r;
        for (int j = 0; j < q.span[i]; ++j)
            __builtin_prefetch(p + j);
        return;
    }
    const uint32_t* b = pk.words.data() + ~r;
    for (int j = 0; j < lines; ++j)
        __builtin_prefetch(b + 16 * j);
}

// Pushes the entered children of pair q through push(ref, near), the
// farther first; on equal parameters the right child is taken first.
template <class Push>
__attribute__((always_inline)) inline void pushPair(const BVHPack& pk, const BVHPair& q, const RayClip& c, float far,
                                                    Push&& push)
{
    float nl, nr;
    clipBoth(q, c, far, nl, nr);
    if (nl < nr)
    {
        if (nr != kRayMiss)
        {
            push(q.ref[1], nr);
            prefetchChild(pk, q, 1);
        }
        push(q.ref[0], nl);
        prefetchChild(pk, q, 0);
    }
    else
    {
        if (nl != kRayMiss)
        {
            push(q.ref[0], nl);
            prefetchChild(pk, q, 0);
        }
        if (nr != kRayMiss)
        {
            push(q.ref[1], nr);
            prefetchChild(pk, q, 1);
        }
    }
}

// Records a hit at t by face i of block b (leaf `leaf`) when it beats the
// best: a smaller parameter, or the same one from a face that the
// right-first walk reaches earlier (an earlier leaf, or an earlier face of
// the same leaf). Hidden faces never count while best.hideTest holds.
__attribute__((always_inline)) inline void offer(const Mesh& m, const uint32_t* b, int leaf, uint32_t i, float t,
                                                 int c0, int c1, int c2, int c3, RayBest& best)
{
    if (!(t < best.t ||
          (t == best.t && (leaf == best.leaf ? i < best.local : bvhpack::walkedBefore(m, leaf, best.leaf)))))
        return;
    if (best.hideTest)
    {
        const int fi = bvhpack::faceId(m, b, i);
        if (m.groups.size() == m.faces.size() && (m.groups[size_t(fi)] & kHiddenBit))
            return;
    }
    best.t = t;
    best.leaf = leaf;
    best.local = i;
    best.block = b;
    best.chunk = nullptr;
    best.slots[0] = c0;
    best.slots[1] = c1;
    best.slots[2] = c2;
    best.slots[3] = c3;
    // What the answer will read of the mesh, while the walk goes on.
    __builtin_prefetch(m.bvhNodes.data() + leaf);
    if (m.normals.size() == m.positions.size())
    {
        const uint32_t* iw = b + bvhpack::idOffset(b);
        __builtin_prefetch(m.normals.data() + (iw[c0] & bvhpack::kIdMask));
        __builtin_prefetch(m.normals.data() + (iw[c1] & bvhpack::kIdMask));
        __builtin_prefetch(m.normals.data() + (iw[c2] & bvhpack::kIdMask));
        if (c3 >= 0)
            __builtin_prefetch(m.normals.data() + (iw[c3] & bvhpack::kIdMask));
    }
}

// True when the walk over the BVH, with the best parameter so far at far,
// enters a leaf of box (lo, hi): the box clipped as clipBoth clips a child.
inline bool entersBox(vec3 lo, vec3 hi, const RayClip& c, float far)
{
    float t0 = (lo.x - c.o.x) * c.inv.x, t1 = (hi.x - c.o.x) * c.inv.x;
    float nearT = std::max(0.0f, std::min(t1, t0)), farT = std::min(far, std::max(t1, t0));
    t0 = (lo.y - c.o.y) * c.inv.y;
    t1 = (hi.y - c.o.y) * c.inv.y;
    nearT = std::max(nearT, std::min(t1, t0));
    farT = std::min(farT, std::max(t1, t0));
    t0 = (lo.z - c.o.z) * c.inv.z;
    t1 = (hi.z - c.o.z) * c.inv.z;
    nearT = std::max(nearT, std::min(t1, t0));
    farT = std::min(farT, std::max(t1, t0));
    return !(nearT > farT);
}

// entersBox for the leaf of block b.
inline bool entersBlock(const uint32_t* b, const RayClip& c, float far)
{
    return entersBox(bvhpack::blockLo(b), bvhpack::blockHi(b), c, far);
}

// entersBox for the leaf of chunk x.
inline bool entersChunk(const RayChunk& x, const RayClip& c, float far)
{
    return entersBox(vec3(x.lo[0], x.lo[1], x.lo[2]), vec3(x.hi[0], x.hi[1], x.hi[2]), c, far);
}

// offer for a hit at t by face lane j of chunk x.
__attribute__((always_inline)) inline void offerChunk(const Mesh& m, const RayChunk& x, int j, float t, RayBest& best)
{
    const uint32_t i = x.first + uint32_t(j);
    if (!(t < best.t ||
          (t == best.t && (x.leaf == best.leaf ? i < best.local : bvhpack::walkedBefore(m, x.leaf, best.leaf)))))
        return;
    const int fi = x.face[j];
    const bool groups = m.groups.size() == m.faces.size();
    if (best.hideTest && groups && (m.groups[size_t(fi)] & kHiddenBit))
        return;
    best.t = t;
    best.leaf = x.leaf;
    best.local = i;
    best.block = nullptr;
    best.chunk = &x;
    best.lane = j;
    // What the answer will read of the mesh, while the walk goes on.
    __builtin_prefetch(m.faces.data() + fi);
    if (groups)
        __builtin_prefetch(m.groups.data() + fi);
}

// The faces of chunk x, one triangle at a time.
inline void testChunk(const Mesh& m, const Ray& ray, const RayChunk& x, RayBest& best)
{
    for (int j = 0; j < int(kChunkFaces); ++j)
    {
        if (!(x.use & (1u << j)))
            continue;
        const vec3 a = chunkCorner(x, j, 0), c = chunkCorner(x, j, 2);
        float t;
        if (rayTri(ray, a, chunkCorner(x, j, 1), c, t))
            offerChunk(m, x, j, t, best);
        if ((x.use & (1u << (kChunkFaces + uint32_t(j)))) && rayTri(ray, a, c, chunkCorner(x, j, 3), t))
            offerChunk(m, x, j, t, best);
    }
}

// Faces [f0, f1) of leaf block b, in order, triangle (0, 1, 2) before (0, 2, 3).
inline void testBlock(const Mesh& m, const Ray& ray, const uint32_t* b, RayBest& best, uint32_t f0 = 0,
                      uint32_t f1 = 0xffffffffu)
{
    using bvhpack::loadPoint;
    const int leaf = int(b[0]);
    const uint32_t* pw = b + bvhpack::pointOffset(b);
    bvhpack::forFaces(b, [&](uint32_t i, int c0, int c1, int c2, int c3) __attribute__((always_inline)) {
        if (i < f0 || i >= f1)
            return;
        const vec3 a = loadPoint(pw + 3 * c0);
        float t;
        if (rayTri(ray, a, loadPoint(pw + 3 * c1), loadPoint(pw + 3 * c2), t))
            offer(m, b, leaf, i, t, c0, c1, c2, c3, best);
        if (c3 >= 0 && rayTri(ray, a, loadPoint(pw + 3 * c2), loadPoint(pw + 3 * c3), t))
            offer(m, b, leaf, i, t, c0, c1, c2, c3, best);
    });
}

}  // namespace raykernel

namespace raytree {

// Most triangles a cast tests side by side (8 or 1), as far as the
// processor allows; lowered only to compare the paths.
extern int castLanes;

// The ray walk over m.rayTree (which must be current) from the root, whose
// box the ray enters at rootNear; best holds the answer, resolved.
void cast(const Mesh& m, const Ray& ray, vec3 inv, float rootNear, raykernel::RayBest& best);

// The closest point of m's faces to the finite point p over m.rayTree (which
// must be current), as Mesh::closestPoint answers; returns the face or -1.
int closest(const Mesh& m, vec3 p, vec3& point);
// closest for a point that some face is thought to come within squared
// distance `bound` of: the same answer when one does; -1 when none comes
// nearer than the bound.
int closestWithin(const Mesh& m, vec3 p, float bound, vec3& point);

}  // namespace raytree
