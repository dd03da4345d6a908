// Ray casts and proximity queries over the face BVH. All but
// verticesInSphere only read the mesh and may run from many threads at once.
#include <algorithm>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bvh_pack.h"
#include "core/closest_near.h"
#include "core/face_closest.h"
#include "core/mesh_near.h"
#include "core/ray_kernel.h"
#include "core/ray_within.h"

using raykernel::kRayMiss;
using raykernel::rayTri;
using raykernel::RayBest;
using raykernel::RayClip;
using raykernel::pushPair;
using raykernel::testBlock;
using raykernel::prefetchChild;

namespace {

// Squared distance from p to the box; 0 inside.
inline float boxDist2(vec3 lo, vec3 hi, vec3 p)
{
    float dx = std::min(hi.x, std::max(lo.x, p.x)) - p.x;
    float dy = std::min(hi.y, std::max(lo.y, p.y)) - p.y;
    float dz = std::min(hi.z, std::max(lo.z, p.z)) - p.z;
    return dx * dx + dy * dy + dz * dz;
}

inline float boxDist2(const BVHNode& n, vec3 p) { return boxDist2(n.lo, n.hi, p); }

// Squared distance from p to the farthest point of child i's box in pair q.
inline float boxFarDist2(const BVHPair& q, int i, vec3 p)
{
    float dx = std::max(p.x - q.lox[i], q.hix[i] - p.x);
    float dy = std::max(p.y - q.loy[i], q.hiy[i] - p.y);
    float dz = std::max(p.z - q.loz[i], q.hiz[i] - p.z);
    return dx * dx + dy * dy + dz * dz;
}

// Squared distance from p to the farthest point of the box.
inline float boxFarDist2(const BVHNode& n, vec3 p)
{
    float dx = std::max(p.x - n.lo.x, n.hi.x - p.x);
    float dy = std::max(p.y - n.lo.y, n.hi.y - p.y);
    float dz = std::max(p.z - n.lo.z, n.hi.z - p.z);
    return dx * dx + dy * dy + dz * dz;
}

inline void faceBox(const vec3* p, const Face& f, vec3& lo, vec3& hi)
{
    lo = hi = p[f[0]];
    for (int k = 1; k < 4; ++k)
    {
        if (k == 3 && f[3] < 0)
            break;
        vec3 q = p[f[size_t(k)]];
        growBox(lo, hi, q);
    }
}

// Whether any of the n floats at w is an infinity or NaN (all exponent bits set).
inline bool anyNonFinite(const uint32_t* w, size_t n)
{
    constexpr uint32_t kExp = 0x7f800000u;
    size_t j = 0;
#if defined(__SSE2__)
    const __m128i e = _mm_set1_epi32(int(kExp));
    __m128i hit = _mm_setzero_si128();
    for (; j + 4 <= n; j += 4)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + j));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi32(_mm_and_si128(v, e), e));
    }
    if (_mm_movemask_epi8(hit) != 0)
        return true;
#endif
    for (; j < n; ++j)
        if ((w[j] & kExp) == kExp)
            return true;
    return false;
}

// Squared distance from p to child i's box in pair q.
inline float boxDist2(const BVHPair& q, int i, vec3 p)
{
    float dx = std::min(q.hix[i], std::max(q.lox[i], p.x)) - p.x;
    float dy = std::min(q.hiy[i], std::max(q.loy[i], p.y)) - p.y;
    float dz = std::min(q.hiz[i], std::max(q.loz[i], p.z)) - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// Unit normal of a face from a block's point copies, as Mesh::faceNormal.
inline vec3 blockNormal(const uint32_t* pw, int c0, int c1, int c2, int c3)
{
    using bvhpack::loadPoint;
    vec3 n;
    if (c3 < 0)
    {
        vec3 a = loadPoint(pw + 3 * c0);
        n = cross(loadPoint(pw + 3 * c1) - a, loadPoint(pw + 3 * c2) - a);
    }
    else
    {
        n = cross(loadPoint(pw + 3 * c2) - loadPoint(pw + 3 * c0), loadPoint(pw + 3 * c3) - loadPoint(pw + 3 * c1));
    }
    return normalize(n);
}

// A node stack that lives on the call's own stack until a deep tree (grown
// by local patching) needs more.
template <class T>
struct SmallStack
{
    T buf[128];
    std::vector<T> spill;
    T* data = buf;
    int cap = 128, top = 0;

    void reserve2()
    {
        if (top + 2 <= cap)
            return;
        if (data == buf)
            spill.assign(buf, buf + top);
        spill.resize(size_t(cap) * 2);
        cap *= 2;
        data = spill.data();
    }
};

// Calls fn(face) for every face of leaf n in leaf order, skipping indices
// beyond the face list (a tree left stale by a caller).
template <class Fn>
inline void forLeafFaces(const Mesh& m, const BVHNode& n, Fn&& fn)
{
    const size_t F = m.faces.size();
    const int* run = m.leafFaces.data();
    for (int i = n.first; i < n.first + n.count; ++i)
        if (size_t(run[i]) < F)
            fn(run[i]);
    if (n.extra >= 0)
        for (int f : m.leafExtra[size_t(n.extra)])
            if (size_t(f) < F)
                fn(f);
}

// The closest-point walk shared by closestPoint and closestPointFacing;
// accept(f) filters faces. Returns the best face or -1.
template <class Accept>
int closestWalk(const Mesh& m, vec3 p, Accept&& accept, vec3& best)
{
    float bestD = 1e30f;
    int bestFace = -1;
    best = p;
    const vec3* pos = m.positions.data();
    const BVHNode* nodes = m.bvhNodes.data();
    int stackBuf[128];
    std::vector<int> spill;
    int* stack = stackBuf;
    int cap = 128, top = 0;
    stack[top++] = 0;
    while (top > 0)
    {
        const BVHNode& n = nodes[stack[--top]];
        if (!(boxDist2(n, p) < bestD))
            continue;
        if (n.left < 0)
        {
            forLeafFaces(m, n, [&](int fi) {
                if (!accept(fi))
                    return;
                if (closerOnFace(pos, m.faces[size_t(fi)], p, bestD, best))
                    bestFace = fi;
            });
            continue;
        }
        if (top + 2 > cap)
        {
            // Trees grown by local patching can be deeper than any full build.
            if (stack == stackBuf)
                spill.assign(stackBuf, stackBuf + top);
            spill.resize(size_t(cap) * 2);
            cap *= 2;
            stack = spill.data();
        }
        float dl = boxDist2(nodes[n.left], p), dr = boxDist2(nodes[n.right], p);
        if (dr > dl)
        {
            stack[top++] = n.right;
            stack[top++] = n.left;
        }
        else
        {
            stack[top++] = n.left;
            stack[top++] = n.right;
        }
    }
    return bestFace;
}

// closestWalk over the pack: the same order, pruning and ties. accept(pw,
// c0, c1, c2, c3) filters faces by their corners.
template <class Accept>
int closestWalkPacked(const Mesh& m, vec3 p, Accept&& accept, vec3& best)
{
    using bvhpack::loadPoint;
    struct Entry
    {
        int ref;
        float d;  // squared distance to the node's box
    };
    float bestD = 1e30f;
    const uint32_t* bestBlock = nullptr;
    uint32_t bestLocal = 0;
    best = p;
    const BVHPack& pk = m.bvhPack;
    const BVHPair* pairs = pk.pairs.data();
    const uint32_t* words = pk.words.data();
    SmallStack<Entry> st;
    st.data[st.top++] = {pk.rootRef, boxDist2(m.bvhNodes[0], p)};
    while (st.top > 0)
    {
        const Entry e = st.data[--st.top];
        if (!(e.d < bestD))
            continue;
        if (e.ref < 0)
        {
            const uint32_t* b = words + ~e.ref;
            const uint32_t* pw = b + bvhpack::pointOffset(b);
            bvhpack::forFaces(b, [&](uint32_t i, int c0, int c1, int c2, int c3) {
                if (!accept(pw, c0, c1, c2, c3))
                    return;
                vec3 a = loadPoint(pw + 3 * c0);
                vec3 q = closestOnTriangle(p, a, loadPoint(pw + 3 * c1), loadPoint(pw + 3 * c2));
                float d = length2(q - p);
                if (bestD > d)
                {
                    bestD = d;
                    best = q;
                    bestBlock = b;
                    bestLocal = i;
                }
                if (c3 >= 0)
                {
                    q = closestOnTriangle(p, a, loadPoint(pw + 3 * c2), loadPoint(pw + 3 * c3));
                    d = length2(q - p);
                    if (bestD > d)
                    {
                        bestD = d;
                        best = q;
                        bestBlock = b;
                        bestLocal = i;
                    }
                }
            });
            continue;
        }
        const BVHPair& q = pairs[e.ref];
        st.reserve2();
        const float dl = boxDist2(q, 0, p), dr = boxDist2(q, 1, p);
        if (dr > dl)
        {
            st.data[st.top++] = {q.ref[1], dr};
            st.data[st.top++] = {q.ref[0], dl};
        }
        else
        {
            st.data[st.top++] = {q.ref[0], dl};
            st.data[st.top++] = {q.ref[1], dr};
        }
        prefetchChild(pk, q, 0);
        prefetchChild(pk, q, 1);
    }
    return bestBlock ? bvhpack::faceId(m, bestBlock, bestLocal) : -1;
}

}  // namespace

bool rayTriangle(const Ray& ray, vec3 a, vec3 b, vec3 c, float& t) { return rayTri(ray, a, b, c, t); }

vec3 closestOnTriangle(vec3 p, vec3 a, vec3 b, vec3 c)
{
    vec3 ab = b - a, ac = c - a;
    vec3 ap = p - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    vec3 bp = p - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    vec3 cp = p - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float w = 1.0f / (va + vb + vc);
    return a + ab * (vb * w) + ac * (vc * w);
}

void Mesh::faceBounds(int fi, vec3& lo, vec3& hi) const
{
    faceBox(positions.data(), faces[size_t(fi)], lo, hi);
}

namespace {

struct RayEntry
{
    int node;
    float near;  // ray parameter where the ray enters the node's box
};

// Clips the ray against a box; returns the entry parameter, or a value
// above `far` when the clipped interval is empty.
inline float clipBox(const BVHNode& n, vec3 o, vec3 inv, float far)
{
    float t0 = (n.lo.x - o.x) * inv.x, t1 = (n.hi.x - o.x) * inv.x;
    float nearT = std::max(std::min(t0, t1), 0.0f), farT = std::min(std::max(t0, t1), far);
    t0 = (n.lo.y - o.y) * inv.y;
    t1 = (n.hi.y - o.y) * inv.y;
    nearT = std::max(std::min(t0, t1), nearT);
    farT = std::min(std::max(t0, t1), farT);
    t0 = (n.lo.z - o.z) * inv.z;
    t1 = (n.hi.z - o.z) * inv.z;
    nearT = std::max(std::min(t0, t1), nearT);
    farT = std::min(std::max(t0, t1), farT);
    return nearT > farT ? kRayMiss : nearT;
}

// The per-axis inverse of the ray's direction for the box clips; false for
// a ray that cannot be followed (a part not finite, or no direction).
inline bool rayInverse(const Ray& ray, vec3& inv)
{
    const vec3 o = ray.origin, d = ray.dir;
    if (!isFinite(o) || !isFinite(d) || (d.x == 0 && d.y == 0 && d.z == 0))
        return false;
    for (int a = 0; a < 3; ++a)
        inv[a] = std::fabs(d[a]) > 1e-12f ? 1.0f / d[a] : 1e12f;
    return true;
}

}  // namespace

// The walk visits the nearer child first so the far limit shrinks early.
// The answer equals that of a plain right-first walk: a hit at exactly the
// best parameter replaces the best when its leaf comes earlier in that walk.
MeshHit Mesh::raycast(const Ray& ray) const
{
    MeshHit res;
    if (bvhNodes.empty())
        return res;
    const vec3 o = ray.origin, d = ray.dir;
    // A ray that cannot be followed meets nothing.
    vec3 inv;
    if (!rayInverse(ray, inv))
        return res;

    const BVHNode* nodes = bvhNodes.data();
    const vec3* p = positions.data();
    const Face* fs = faces.data();
    const bool hideTest = groups.size() == faces.size();
    float best = res.t;
    int bestFace = -1, bestLeaf = -1;
    int bestIds[4] = {-1, -1, -1, -1};  // corners of the best face, when the pack found it
    const uint32_t* bestBlock = nullptr;  // its block, whose point copies are still in cache
    int bestSlots[4] = {-1, -1, -1, -1};
    const RayChunk* bestChunk = nullptr;  // or its chunk and face lane there
    int bestLane = 0;

    float rootNear = clipBox(nodes[0], o, inv, best);
    if (rootNear == kRayMiss)
        return res;
    thread_local std::vector<RayEntry> stack;
    if (stack.size() < 256)
        stack.resize(256);
    RayEntry* st = stack.data();
    size_t cap = stack.size(), top = 0;
    if (rayCurrent())
    {
        RayBest rb{best, -1, -1, {-1, -1, -1, -1}};
        raytree::cast(*this, ray, inv, rootNear, rb);
        best = rb.t;
        bestFace = rb.face;
        std::copy(rb.ids, rb.ids + 4, bestIds);
        bestBlock = rb.block;
        std::copy(rb.slots, rb.slots + 4, bestSlots);
        bestChunk = rb.chunk;
        bestLane = rb.lane;
    }
    else if (packCurrent())
    {
        // The same walk over the pack: child boxes side by side, a leaf's
        // corners and point copies in one block.
        const BVHPack& pk = bvhPack;
        const RayClip clip(ray, inv);
        RayBest rb{best, -1, -1, {-1, -1, -1, -1}};
        auto push = [&](int ref, float near) __attribute__((always_inline)) { st[top++] = {ref, near}; };
        st[top++] = {pk.rootRef, rootNear};
        while (top > 0)
        {
            const RayEntry e = st[--top];
            if (e.near > rb.t)
                continue;
            if (e.node >= 0)
            {
                if (top + 2 > cap)
                {
                    stack.resize(cap * 2);
                    st = stack.data();
                    cap = stack.size();
                }
                pushPair(pk, pk.pairs[size_t(e.node)], clip, rb.t, push);
                continue;
            }
            testBlock(*this, ray, pk.words.data() + ~e.node, rb);
        }
        raykernel::resolve(*this, rb);
        best = rb.t;
        bestFace = rb.face;
        std::copy(rb.ids, rb.ids + 4, bestIds);
        bestBlock = rb.block;
        std::copy(rb.slots, rb.slots + 4, bestSlots);
    }
    else
    {
    st[top++] = {0, rootNear};

    while (top > 0)
    {
        const RayEntry e = st[--top];
        if (e.near > best)
            continue;
        const BVHNode& n = nodes[e.node];
        if (n.left >= 0)
        {
            const float nl = clipBox(nodes[n.left], o, inv, best);
            const float nr = clipBox(nodes[n.right], o, inv, best);
            if (top + 2 > cap)
            {
                // Trees grown by local patching can be deeper than any full build.
                stack.resize(cap * 2);
                st = stack.data();
                cap = stack.size();
            }
            // Push the farther child first; on a tie the right one is taken first.
            if (nl < nr)
            {
                if (nr != kRayMiss)
                    st[top++] = {n.right, nr};
                st[top++] = {n.left, nl};
            }
            else
            {
                if (nl != kRayMiss)
                    st[top++] = {n.left, nl};
                if (nr != kRayMiss)
                    st[top++] = {n.right, nr};
            }
            continue;
        }
        const int leaf = e.node;
        // Start every corner load of the leaf before the first test needs one.
        forLeafFaces(*this, n, [&](int fi) {
            const Face& f = fs[fi];
            __builtin_prefetch(p + f[0]);
            __builtin_prefetch(p + f[1]);
            __builtin_prefetch(p + f[2]);
            __builtin_prefetch(p + (f[3] < 0 ? f[2] : f[3]));
        });
        forLeafFaces(*this, n, [&](int fi) {
            if (hideTest && (groups[size_t(fi)] & kHiddenBit))
                return;
            const Face& f = fs[fi];
            float t;
            for (int tri = 0; tri < 2; ++tri)
            {
                if (tri == 1 && f[3] < 0)
                    break;
                vec3 b = p[f[size_t(tri + 1)]], c = p[f[size_t(tri + 2)]];
                if (!rayTri(ray, p[f[0]], b, c, t))
                    continue;
                if (t < best || (t == best && leaf != bestLeaf && bvhpack::walkedBefore(*this, leaf, bestLeaf)))
                {
                    best = t;
                    bestFace = fi;
                    bestLeaf = leaf;
                }
            }
        });
    }
    }
    if (bestFace < 0)
        return res;
    // The face normal from the chunk's corners or the block's point copies
    // when the ray tree found the face: the same corners, without the faces'
    // and points' cache misses.
    auto hitFaceNormal = [&] {
        if (bestChunk)
            return raykernel::chunkNormal(*bestChunk, bestLane);
        return bestBlock ? blockNormal(bestBlock + bvhpack::pointOffset(bestBlock), bestSlots[0], bestSlots[1],
                                       bestSlots[2], bestSlots[3])
                         : faceNormal(bestFace);
    };
    res.hit = true;
    res.t = best;
    res.face = bestFace;
    res.point = d * best + o;
    if (normals.size() == positions.size())
    {
        // The pack's corner ids spare a look-up of the face.
        const Face f = bestIds[0] >= 0 ? Face{bestIds[0], bestIds[1], bestIds[2], bestIds[3]} : fs[bestFace];
        vec3 s = normals[size_t(f[0])] + normals[size_t(f[1])] + normals[size_t(f[2])];
        if (f[3] >= 0)
            s += normals[size_t(f[3])];
        if (!(length2(s) > 0.0f))
            res.normal = hitFaceNormal();
        else
            res.normal = normalize(s);
    }
    else
    {
        res.normal = hitFaceNormal();
    }
    return res;
}

float rayHitWithin(const Mesh& m, const Ray& ray, float tMax)
{
    if (!m.rayCurrent() || !(tMax > 0) || !(tMax < kRayMiss))
    {
        const MeshHit h = m.raycast(ray);
        return h.hit && h.t < tMax ? h.t : tMax;
    }
    vec3 inv;
    if (!rayInverse(ray, inv))
        return tMax;
    const float rootNear = clipBox(m.bvhNodes[0], ray.origin, inv, tMax);
    if (rootNear == kRayMiss)
        return tMax;
    RayBest rb{tMax, -1, -1, {-1, -1, -1, -1}};
    raytree::cast(m, ray, inv, rootNear, rb);
    return rb.face >= 0 && rb.t < tMax ? rb.t : tMax;
}

vec3 closestPointNear(const Mesh& m, vec3 p, int near, vec3* normal, int* face)
{
    if (near < 0 || size_t(near) >= m.faces.size() || !m.rayCurrent() || !isFinite(p))
        return m.closestPoint(p, normal, face);
    // The hint's distance, a little widened, bounds the walk; a bound the
    // tree does not come within (points moved since the last refit, say)
    // leaves it to the plain walk.
    float d = 1e30f;
    vec3 at;
    closerOnFace(m.positions.data(), m.faces[size_t(near)], p, d, at);
    vec3 best;
    const int f = d < 1e30f ? raytree::closestWithin(m, p, d * (1 + 0x1p-10f) + 1e-30f, best) : -1;
    if (f < 0)
        return m.closestPoint(p, normal, face);
    if (normal)
        *normal = m.faceNormal(f);
    if (face)
        *face = f;
    return best;
}

vec3 Mesh::closestPoint(vec3 p, vec3* normal, int* face) const
{
    if (bvhNodes.empty())
        return p;
    vec3 best;
    int f;
    if (rayCurrent() && isFinite(p))
        f = raytree::closest(*this, p, best);
    else
        f = packCurrent() ? closestWalkPacked(*this, p, [](const uint32_t*, int, int, int, int) { return true; }, best)
                          : closestWalk(*this, p, [](int) { return true; }, best);
    if (normal && f >= 0)
        *normal = faceNormal(f);
    if (face)
        *face = f;
    return best;
}

vec3 Mesh::closestPointFacing(vec3 p, vec3 dir, float minDot, vec3* normal) const
{
    if (bvhNodes.empty())
        return p;
    vec3 best;
    int f = packCurrent()
                ? closestWalkPacked(*this, p,
                                    [&](const uint32_t* pw, int c0, int c1, int c2, int c3) {
                                        return !(minDot > dot(blockNormal(pw, c0, c1, c2, c3), dir));
                                    },
                                    best)
                : closestWalk(*this, p, [&](int fi) { return !(minDot > dot(faceNormal(fi), dir)); }, best);
    if (f < 0)
        return closestPoint(p, normal, nullptr);
    if (normal)
        *normal = faceNormal(f);
    return best;
}

namespace {

using meshnear::Top;

// Opens the pack under the sphere (c, sqrt(r2)), whose root box it reaches,
// level by level until at least `want` subtrees or only leaves are left; the
// walk takes child 1 first, so it comes first. Returns the levels opened.
int openTops(const Mesh& m, vec3 c, float r2, size_t want, std::vector<Top>& out)
{
    const BVHPack& pk = m.bvhPack;
    out.assign(1, Top{pk.rootRef, boxFarDist2(m.bvhNodes[0], c) <= r2});
    thread_local std::vector<Top> next;
    int depth = 0;
    while (out.size() < want)
    {
        next.clear();
        bool opened = false;
        for (const Top& t : out)
        {
            if (t.ref < 0)
            {
                next.push_back(t);
                continue;
            }
            opened = true;
            const BVHPair& q = pk.pairs[size_t(t.ref)];
            for (int i = 1; i >= 0; --i)
                if (t.inside || boxDist2(q, i, c) <= r2)
                    next.push_back(Top{q.ref[i], t.inside || boxFarDist2(q, i, c) <= r2});
        }
        if (!opened)
            break;
        out.swap(next);
        ++depth;
    }
    return depth;
}

// Subtrees the top of the tree is opened into, and the faces below them
// (estimated from the depth) above which they are walked on several threads.
constexpr size_t kGatherSubtrees = 64;
constexpr size_t kSerialGatherFaces = 8192;

// Walks the pack below (ref0, inside0) within sqrt(r2) of c in the walk's
// order (right child first) and hands each leaf block to leaf(block,
// inside). Entries are (reference, inside): below a box wholly inside the
// sphere no more box tests are needed. `lines` is the prefetch depth of a
// child's block.
template <class Leaf>
void walkNear(const BVHPack& pk, int ref0, bool inside0, vec3 c, float r2, int lines, std::vector<int>& stack,
              Leaf leaf)
{
    const BVHPair* pairs = pk.pairs.data();
    const uint32_t* words = pk.words.data();
    stack.clear();
    stack.push_back(ref0);
    stack.push_back(inside0);
    while (!stack.empty())
    {
        const bool inside = stack.back() != 0;
        stack.pop_back();
        const int ref = stack.back();
        stack.pop_back();
        if (ref >= 0)
        {
            const BVHPair& q = pairs[ref];
            for (int i = 0; i < 2; ++i)
            {
                if (!inside && boxDist2(q, i, c) > r2)
                    continue;
                stack.push_back(q.ref[i]);
                stack.push_back(inside || boxFarDist2(q, i, c) <= r2);
                prefetchChild(pk, q, i, lines);
            }
            continue;
        }
        leaf(words + ~ref, inside);
    }
}

// The points within sqrt(r2) of c below entry e, in the walk's order (right
// child first), written to out from n on; returns the new length (out may
// hold more entries past it).
size_t gatherBelow(const BVHPack& pk, Top e, vec3 c, float r2, std::vector<int>& stack,
                   std::vector<int>& out, size_t n)
{
    walkNear(pk, e.ref, e.inside, c, r2, 6, stack, [&](const uint32_t* b, bool inside) {
        // Each point is listed once per leaf and marked in the first
        // leaf the walk reaches, so no stamps are needed here.
        const uint32_t np = bvhpack::pointCount(b);
        const uint32_t* pw = b + bvhpack::pointOffset(b);
        const uint32_t* iw = pw + 3 * np;
        if (out.size() < n + np)
            out.resize(std::max(2 * out.size(), n + np + 1024));
        int* o = out.data();
        if (inside)
        {
            for (uint32_t j = 0; j < np; ++j)
            {
                const uint32_t v = iw[j];
                o[n] = int(v & bvhpack::kIdMask);
                n += v >> 31;
            }
            return;
        }
        for (uint32_t j = 0; j < np; ++j)
        {
            const uint32_t v = iw[j];
            const bool in = length2(bvhpack::loadPoint(pw + 3 * j) - c) <= r2;
            o[n] = int(v & bvhpack::kIdMask);
            n += size_t(in & (v >> 31));
        }
    });
    return n;
}

}  // namespace

void Mesh::verticesInSphere(vec3 c, float r, std::vector<int>& out) const
{
    out.clear();
    if (bvhNodes.empty())
        return;
    visitStamp.resize(positions.size(), 0);
    if (++stamp == INT_MAX)
    {
        std::fill(visitStamp.begin(), visitStamp.end(), 0);
        stamp = 1;
    }
    const int32_t s = stamp;
    const float r2 = r * r;
    const vec3* pos = positions.data();
    int32_t* vs = visitStamp.data();
    const BVHNode* nodes = bvhNodes.data();
    walkStack.clear();
    if (packCurrent())
    {
        // Over the pack: a block lists each of its points once, in the
        // order the faces first use them, so the points come out in the
        // order of the walk over bvhNodes. The top of the tree is opened
        // first into subtrees in walk order; large gathers walk them on
        // several threads and join their lists in that order.
        if (boxDist2(nodes[0], c) > r2)
            return;
        const BVHPack& pk = bvhPack;
        thread_local std::vector<Top> frontier;
        const int depth = openTops(*this, c, r2, kGatherSubtrees, frontier);
        const size_t perSubtree = depth < 63 ? faces.size() >> depth : 0;
        const long subtrees = long(frontier.size());
        if (subtrees < 2 || size_t(subtrees) * perSubtree <= kSerialGatherFaces)
        {
            size_t n = 0;
            for (const Top& e : frontier)
                n = gatherBelow(pk, e, c, r2, walkStack, out, n);
            out.resize(n);
            return;
        }
        // The caller's lists: inside the region the names would be each
        // thread's own.
        thread_local std::vector<std::vector<int>> partStore;
        std::vector<std::vector<int>>& parts = partStore;
        const std::vector<Top>& tops = frontier;
        if (parts.size() < size_t(subtrees))
            parts.resize(size_t(subtrees));
#pragma omp parallel for schedule(dynamic, 1)
        for (long i = 0; i < subtrees; ++i)
        {
            thread_local std::vector<int> stack;
            std::vector<int>& part = parts[size_t(i)];
            part.resize(gatherBelow(pk, tops[size_t(i)], c, r2, stack, part, 0));
        }
        size_t total = 0;
        for (long i = 0; i < subtrees; ++i)
            total += parts[size_t(i)].size();
        out.resize(total);
        size_t at = 0;
        for (long i = 0; i < subtrees; ++i)
        {
            std::copy(parts[size_t(i)].begin(), parts[size_t(i)].end(), out.begin() + long(at));
            at += parts[size_t(i)].size();
        }
        return;
    }
    walkStack.push_back(0);
    while (!walkStack.empty())
    {
        const BVHNode& n = nodes[walkStack.back()];
        walkStack.pop_back();
        if (boxDist2(n, c) > r2)
            continue;
        if (n.left >= 0)
        {
            walkStack.push_back(n.left);
            walkStack.push_back(n.right);
            continue;
        }
        // A leaf box wholly inside the sphere needs no distance tests.
        const bool inside = boxFarDist2(n, c) <= r2;
        forLeafFaces(*this, n, [&](int fi) {
            const Face& f = faces[size_t(fi)];
            const int k = f[3] < 0 ? 3 : 4;
            for (int i = 0; i < k; ++i)
            {
                int v = f[size_t(i)];
                if (vs[v] == s)
                    continue;
                vs[v] = s;
                if (inside || length2(pos[v] - c) <= r2)
                    out.push_back(v);
            }
        });
    }
}

namespace {

// The faces below pack entry (ref0, inside0) whose boxes come within
// sqrt(r2) of c, appended in the walk's order; below a box wholly within the
// sphere every face box is too, so no face tests are needed there.
void facesBelow(const Mesh& m, int ref0, bool inside0, vec3 c, float r2, std::vector<int>& stack,
                std::vector<int>& out)
{
    using bvhpack::loadPoint;
    walkNear(m.bvhPack, ref0, inside0, c, r2, 4, stack, [&](const uint32_t* b, bool inside) {
        const uint32_t* pw = b + bvhpack::pointOffset(b);
        if (inside)
        {
            // The box ignores a NaN corner that the face test would
            // not: such a block takes the tests.
            if (!anyNonFinite(pw, 3 * size_t(bvhpack::pointCount(b))))
            {
                const BVHNode& n = m.bvhNodes[b[0]];
                const uint32_t nf = bvhpack::faceCount(b);
                const uint32_t run = std::min(nf, uint32_t(std::max(n.count, 0)));
                const int* first = m.leafFaces.data() + n.first;
                out.insert(out.end(), first, first + run);
                if (nf > run)
                {
                    const int* extra = m.leafExtra[size_t(n.extra)].data();
                    out.insert(out.end(), extra, extra + (nf - run));
                }
                return;
            }
        }
        bvhpack::forFaces(b, [&](uint32_t i, int c0, int c1, int c2, int c3) {
            // The face box as faceBounds makes it: corner 0, then 1, 2 and 3.
            vec3 lo = loadPoint(pw + 3 * c0), hi = lo;
            const int cs[3] = {c1, c2, c3};
            for (int k = 0; k < 3; ++k)
            {
                if (cs[k] < 0)
                    break;
                const vec3 q = loadPoint(pw + 3 * cs[k]);
                growBox(lo, hi, q);
            }
            if (boxDist2(lo, hi, c) <= r2)
                out.push_back(bvhpack::faceId(m, b, i));
        });
    });
}

}  // namespace

void Mesh::facesNear(vec3 c, float r, std::vector<int>& out) const
{
    out.clear();
    if (bvhNodes.empty())
        return;
    const float r2 = r * r;
    const vec3* pos = positions.data();
    std::vector<int> stack;
    stack.reserve(64);
    if (packCurrent())
    {
        if (boxDist2(bvhNodes[0], c) > r2)
            return;
        facesBelow(*this, bvhPack.rootRef, boxFarDist2(bvhNodes[0], c) <= r2, c, r2, stack, out);
        return;
    }
    stack.push_back(0);
    while (!stack.empty())
    {
        const BVHNode& n = bvhNodes[size_t(stack.back())];
        stack.pop_back();
        if (boxDist2(n, c) > r2)
            continue;
        if (n.left >= 0)
        {
            stack.push_back(n.left);
            stack.push_back(n.right);
            continue;
        }
        forLeafFaces(*this, n, [&](int fi) {
            vec3 lo, hi;
            faceBox(pos, faces[size_t(fi)], lo, hi);
            if (boxDist2(lo, hi, c) <= r2)
                out.push_back(fi);
        });
    }
}

namespace meshnear {

bool tops(const Mesh& m, vec3 c, float r, size_t want, std::vector<Top>& out)
{
    out.clear();
    if (m.bvhNodes.empty() || !m.packCurrent())
        return false;
    const float r2 = r * r;
    if (boxDist2(m.bvhNodes[0], c) <= r2)
        openTops(m, c, r2, want, out);
    return true;
}

void below(const Mesh& m, Top t, vec3 c, float r, std::vector<int>& out)
{
    thread_local std::vector<int> stack;
    facesBelow(m, t.ref, t.inside, c, r * r, stack, out);
}

size_t pointsBelow(const Mesh& m, Top t, vec3 c, float r)
{
    thread_local std::vector<int> stack, out;
    return gatherBelow(m.bvhPack, t, c, r * r, stack, out, 0);
}

}  // namespace meshnear
