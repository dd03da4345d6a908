// Closest points over the ray tree: a nearest-box-first walk over its
// eight-wide nodes. The answer is the one of the ordered walk over the BVH
// (nearer child first, the right one on equal distances; a face replaces the
// best only when strictly nearer): the nearest face, and among faces at the
// same distance the one that walk reaches first.
#include <algorithm>

#include <immintrin.h>

#include "core/ray_kernel.h"
#include "core/tri_lanes.h"

namespace {

struct Entry
{
    float d;   // squared distance from the query point to the entry's box
    int ref;   // ray node, or pack reference
    int kind;  // 0: ray node, 1: pack reference whole, 2: chunk
};

struct Farther
{
    bool operator()(const Entry& a, const Entry& b) const { return a.d > b.d; }
};

inline float boxDist2(vec3 lo, vec3 hi, vec3 p)
{
    float dx = std::min(hi.x, std::max(lo.x, p.x)) - p.x;
    float dy = std::min(hi.y, std::max(lo.y, p.y)) - p.y;
    float dz = std::min(hi.z, std::max(lo.z, p.z)) - p.z;
    return dx * dx + dy * dy + dz * dz;
}

inline float pairDist2(const BVHPair& q, int i, vec3 p)
{
    return boxDist2(vec3(q.lox[i], q.loy[i], q.loz[i]), vec3(q.hix[i], q.hiy[i], q.hiz[i]), p);
}

// True when the ordered walk for point p reaches leaf a before leaf b: at
// their lowest common node it takes the left child first only when the
// right one is strictly farther.
bool reachedBefore(const Mesh& m, vec3 p, int a, int b)
{
    bvhpack::liftToSiblings(m, a, b);
    const std::vector<int>& parent = m.nodeParent;
    const BVHNode& n = m.bvhNodes[size_t(parent[size_t(a)])];
    const BVHNode &l = m.bvhNodes[size_t(n.left)], &r = m.bvhNodes[size_t(n.right)];
    const bool leftFirst = boxDist2(r.lo, r.hi, p) > boxDist2(l.lo, l.hi, p);
    return (a == n.left) == leftFirst;
}

struct Best
{
    float d = 1e30f;
    vec3 q;
    const uint32_t* block = nullptr;  // the best face's block, or
    const RayChunk* chunk = nullptr;  // its chunk and face lane there
    int lane = 0;
    int leaf = -1;
    uint32_t local = 0;
    int tri = 0;
};

// True when triangle tri of face i of leaf `leaf` at squared distance d
// beats the best.
inline bool beats(const Mesh& m, vec3 p, int leaf, uint32_t i, int tri, float d, const Best& best)
{
    if (d < best.d)
        return true;
    if (!(d == best.d) || best.leaf < 0)
        return false;
    return leaf == best.leaf ? (i < best.local || (i == best.local && tri < best.tri))
                             : reachedBefore(m, p, leaf, best.leaf);
}

// Offers triangle tri of face i of block b (leaf `leaf`) at squared distance
// d with closest point q.
inline void offer(const Mesh& m, vec3 p, const uint32_t* b, int leaf, uint32_t i, int tri, float d, vec3 q, Best& best)
{
    if (!beats(m, p, leaf, i, tri, d, best))
        return;
    best.d = d;
    best.q = q;
    best.block = b;
    best.chunk = nullptr;
    best.leaf = leaf;
    best.local = i;
    best.tri = tri;
}

// offer for triangle tri of face lane j of chunk x.
inline void offerChunk(const Mesh& m, vec3 p, const RayChunk& x, int j, int tri, float d, vec3 q, Best& best)
{
    const uint32_t i = x.first + uint32_t(j);
    if (!beats(m, p, x.leaf, i, tri, d, best))
        return;
    best.d = d;
    best.q = q;
    best.block = nullptr;
    best.chunk = &x;
    best.lane = j;
    best.leaf = x.leaf;
    best.local = i;
    best.tri = tri;
}

// The faces of chunk x, one triangle at a time.
inline void testChunk(const Mesh& m, vec3 p, const RayChunk& x, Best& best)
{
    using raykernel::chunkCorner;
    for (int j = 0; j < int(kChunkFaces); ++j)
    {
        if (!(x.use & (1u << j)))
            continue;
        const vec3 a = chunkCorner(x, j, 0), c = chunkCorner(x, j, 2);
        vec3 q = closestOnTriangle(p, a, chunkCorner(x, j, 1), c);
        offerChunk(m, p, x, j, 0, length2(q - p), q, best);
        if (x.use & (1u << (kChunkFaces + uint32_t(j))))
        {
            q = closestOnTriangle(p, a, c, chunkCorner(x, j, 3));
            offerChunk(m, p, x, j, 1, length2(q - p), q, best);
        }
    }
}

// The faces of block b.
inline void testBlock(const Mesh& m, vec3 p, const uint32_t* b, Best& best)
{
    using bvhpack::loadPoint;
    const int leaf = int(b[0]);
    const uint32_t* pw = b + bvhpack::pointOffset(b);
    bvhpack::forFaces(b, [&](uint32_t i, int c0, int c1, int c2, int c3) {
        const vec3 a = loadPoint(pw + 3 * c0);
        const vec3 c = loadPoint(pw + 3 * c2);
        vec3 q = closestOnTriangle(p, a, loadPoint(pw + 3 * c1), c);
        offer(m, p, b, leaf, i, 0, length2(q - p), q, best);
        if (c3 >= 0)
        {
            q = closestOnTriangle(p, a, c, loadPoint(pw + 3 * c3));
            offer(m, p, b, leaf, i, 1, length2(q - p), q, best);
        }
    });
}

#if defined(__x86_64__)
#define LANES __attribute__((target("avx2"), always_inline)) inline
LANES __m256 add(__m256 u, __m256 v) { return _mm256_add_ps(u, v); }
LANES __m256 sub(__m256 u, __m256 v) { return _mm256_sub_ps(u, v); }
LANES __m256 mul(__m256 u, __m256 v) { return _mm256_mul_ps(u, v); }
LANES __m256 dot(__m256 ux, __m256 uy, __m256 uz, __m256 vx, __m256 vy, __m256 vz)
{
    return add(add(mul(ux, vx), mul(uy, vy)), mul(uz, vz));
}
LANES __m256 le(__m256 u, __m256 v) { return _mm256_cmp_ps(u, v, _CMP_LE_OQ); }
LANES __m256 ge(__m256 u, __m256 v) { return _mm256_cmp_ps(u, v, _CMP_GE_OQ); }
// u where sel is set, else v.
LANES __m256 pick(__m256 sel, __m256 u, __m256 v) { return _mm256_blendv_ps(v, u, sel); }
#undef LANES

// closestOnTriangle lane by lane with the same operations, every region
// computed and the first that holds kept: the squared distances of the lanes
// in use that reach the best so far, their closest points in dl, xl, yl, zl.
__attribute__((target("avx2"), always_inline)) inline int closest8(const trilanes::Tri8& t, __m256 px, __m256 py,
                                                                   __m256 pz, float bestD, float* dl, float* xl,
                                                                   float* yl, float* zl)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 abx = sub(t.bx, t.ax), aby = sub(t.by, t.ay), abz = sub(t.bz, t.az);
    const __m256 acx = sub(t.cx, t.ax), acy = sub(t.cy, t.ay), acz = sub(t.cz, t.az);
    const __m256 apx = sub(px, t.ax), apy = sub(py, t.ay), apz = sub(pz, t.az);
    const __m256 d1 = dot(abx, aby, abz, apx, apy, apz), d2 = dot(acx, acy, acz, apx, apy, apz);
    const __m256 bpx = sub(px, t.bx), bpy = sub(py, t.by), bpz = sub(pz, t.bz);
    const __m256 d3 = dot(abx, aby, abz, bpx, bpy, bpz), d4 = dot(acx, acy, acz, bpx, bpy, bpz);
    const __m256 vc = sub(mul(d1, d4), mul(d3, d2));
    const __m256 cpx = sub(px, t.cx), cpy = sub(py, t.cy), cpz = sub(pz, t.cz);
    const __m256 d5 = dot(abx, aby, abz, cpx, cpy, cpz), d6 = dot(acx, acy, acz, cpx, cpy, cpz);
    const __m256 vb = sub(mul(d5, d2), mul(d1, d6));
    const __m256 va = sub(mul(d3, d6), mul(d5, d4));
    // Inside: a + ab * (vb * w) + ac * (vc * w).
    const __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f), add(add(va, vb), vc));
    const __m256 sb = mul(vb, w), sc = mul(vc, w);
    __m256 qx = add(add(t.ax, mul(abx, sb)), mul(acx, sc));
    __m256 qy = add(add(t.ay, mul(aby, sb)), mul(acy, sc));
    __m256 qz = add(add(t.az, mul(abz, sb)), mul(acz, sc));
    // Edge bc.
    const __m256 e43 = sub(d4, d3), e56 = sub(d5, d6);
    __m256 in = _mm256_and_ps(le(va, zero), _mm256_and_ps(ge(e43, zero), ge(e56, zero)));
    __m256 s = _mm256_div_ps(e43, add(e43, e56));
    qx = pick(in, add(t.bx, mul(sub(t.cx, t.bx), s)), qx);
    qy = pick(in, add(t.by, mul(sub(t.cy, t.by), s)), qy);
    qz = pick(in, add(t.bz, mul(sub(t.cz, t.bz), s)), qz);
    // Edge ac.
    in = _mm256_and_ps(le(vb, zero), _mm256_and_ps(ge(d2, zero), le(d6, zero)));
    s = _mm256_div_ps(d2, sub(d2, d6));
    qx = pick(in, add(t.ax, mul(acx, s)), qx);
    qy = pick(in, add(t.ay, mul(acy, s)), qy);
    qz = pick(in, add(t.az, mul(acz, s)), qz);
    // Corner c.
    in = _mm256_and_ps(ge(d6, zero), le(d5, d6));
    qx = pick(in, t.cx, qx);
    qy = pick(in, t.cy, qy);
    qz = pick(in, t.cz, qz);
    // Edge ab.
    in = _mm256_and_ps(le(vc, zero), _mm256_and_ps(ge(d1, zero), le(d3, zero)));
    s = _mm256_div_ps(d1, sub(d1, d3));
    qx = pick(in, add(t.ax, mul(abx, s)), qx);
    qy = pick(in, add(t.ay, mul(aby, s)), qy);
    qz = pick(in, add(t.az, mul(abz, s)), qz);
    // Corner b.
    in = _mm256_and_ps(ge(d3, zero), le(d4, d3));
    qx = pick(in, t.bx, qx);
    qy = pick(in, t.by, qy);
    qz = pick(in, t.bz, qz);
    // Corner a.
    in = _mm256_and_ps(le(d1, zero), le(d2, zero));
    qx = pick(in, t.ax, qx);
    qy = pick(in, t.ay, qy);
    qz = pick(in, t.az, qz);
    const __m256 ex = sub(qx, px), ey = sub(qy, py), ez = sub(qz, pz);
    const __m256 d = dot(ex, ey, ez, ex, ey, ez);
    const int near = _mm256_movemask_ps(_mm256_and_ps(le(d, _mm256_set1_ps(bestD)), _mm256_castsi256_ps(t.use)));
    if (near)
    {
        _mm256_store_ps(dl, d);
        _mm256_store_ps(xl, qx);
        _mm256_store_ps(yl, qy);
        _mm256_store_ps(zl, qz);
    }
    return near;
}

// testBlock eight triangles at a time.
__attribute__((target("avx2"))) void testBlock8(const Mesh& m, vec3 p, const uint32_t* b, Best& best)
{
    const uint32_t nf = bvhpack::faceCount(b);
    if (bvhpack::pointCount(b) > bvhpack::kNarrowMax)
    {
        testBlock(m, p, b, best);
        return;
    }
    const int leaf = int(b[0]);
    const __m256 px = _mm256_set1_ps(p.x), py = _mm256_set1_ps(p.y), pz = _mm256_set1_ps(p.z);
    for (uint32_t f0 = 0; f0 < nf; f0 += 4)
    {
        alignas(32) float dl[8], xl[8], yl[8], zl[8];
        for (int near = closest8(trilanes::load(b, f0, nf), px, py, pz, best.d, dl, xl, yl, zl); near;
             near &= near - 1)
        {
            const int j = __builtin_ctz(unsigned(near));
            offer(m, p, b, leaf, f0 + uint32_t(j >> 1), j & 1, dl[j], vec3(xl[j], yl[j], zl[j]), best);
        }
    }
}

// testChunk eight triangles at once.
__attribute__((target("avx2"))) void testChunk8(const Mesh& m, vec3 p, const RayChunk& x, Best& best)
{
    const __m256 px = _mm256_set1_ps(p.x), py = _mm256_set1_ps(p.y), pz = _mm256_set1_ps(p.z);
    alignas(32) float dl[8], xl[8], yl[8], zl[8];
    for (int near = closest8(trilanes::load(x), px, py, pz, best.d, dl, xl, yl, zl); near; near &= near - 1)
    {
        const int j = __builtin_ctz(unsigned(near));
        offerChunk(m, p, x, j & 3, j >> 2, dl[j], vec3(xl[j], yl[j], zl[j]), best);
    }
}

// Squared distances from p to the eight lane boxes of node x.
__attribute__((target("avx2"))) void laneDists8(const RayNode& x, vec3 p, float* out)
{
    const __m256 px = _mm256_set1_ps(p.x), py = _mm256_set1_ps(p.y), pz = _mm256_set1_ps(p.z);
    const __m256 dx = _mm256_sub_ps(_mm256_min_ps(_mm256_load_ps(x.hix), _mm256_max_ps(_mm256_load_ps(x.lox), px)), px);
    const __m256 dy = _mm256_sub_ps(_mm256_min_ps(_mm256_load_ps(x.hiy), _mm256_max_ps(_mm256_load_ps(x.loy), py)), py);
    const __m256 dz = _mm256_sub_ps(_mm256_min_ps(_mm256_load_ps(x.hiz), _mm256_max_ps(_mm256_load_ps(x.loz), pz)), pz);
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)),
                                        _mm256_mul_ps(dz, dz)));
}
#endif

void laneDists(const RayNode& x, vec3 p, float* out)
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
    {
        laneDists8(x, p, out);
        return;
    }
#endif
    for (int i = 0; i < kRayLanes; ++i)
        out[i] = boxDist2(vec3(x.lox[i], x.loy[i], x.loz[i]), vec3(x.hix[i], x.hiy[i], x.hiz[i]), p);
}

// The best face's index once a walk is done.
int answer(const Mesh& m, const Best& best, vec3& point)
{
    point = best.q;
    if (best.chunk)
        return best.chunk->face[best.lane];
    return best.block ? bvhpack::faceId(m, best.block, best.local) : -1;
}

// The walk from the root with `bound` as the best squared distance so far.
// The answer is the least face in (distance, walk order) whatever order the
// faces are met in. kHeap: nearest box first, for a bound of nothing known;
// else nearest child first, which opens about the same boxes when the bound
// lies near the answer's distance, without keeping a heap.
template <bool kHeap>
int walk(const Mesh& m, vec3 p, float bound, vec3& point)
{
    const BVHPack& pk = m.bvhPack;
    const RayNode* rn = m.rayTree.nodes.data();
    const RayChunk* chunks = m.rayTree.chunks.data();
    const uint32_t* words = pk.words.data();
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
#endif
    thread_local std::vector<Entry> todo;
    todo.clear();
    Best best;
    best.d = bound;
    best.q = p;
    const Farther farther;
    // Entries are loaded from the moment they are queued: most are taken.
    auto push = [&](const Entry& e) {
        if (!(e.d <= best.d))
            return;
        const char* at = e.kind == 0   ? reinterpret_cast<const char*>(rn + e.ref)
                         : e.kind == 2 ? reinterpret_cast<const char*>(chunks + e.ref)
                         : e.ref >= 0  ? reinterpret_cast<const char*>(pk.pairs.data() + e.ref)
                                       : reinterpret_cast<const char*>(words + ~e.ref);
        for (int l = 0; l < 4; ++l)
            __builtin_prefetch(at + 64 * l);
        todo.push_back(e);
        if (kHeap)
            std::push_heap(todo.begin(), todo.end(), farther);
    };
    push({boxDist2(m.bvhNodes[0].lo, m.bvhNodes[0].hi, p), 0, 0});
    while (!todo.empty())
    {
        if (kHeap)
            std::pop_heap(todo.begin(), todo.end(), farther);
        const Entry e = todo.back();
        todo.pop_back();
        // Boxes at the best distance may still hold a face the walk reaches
        // earlier at that distance.
        if (e.d > best.d)
        {
            if (kHeap)
                break;
            continue;
        }
        if (e.kind == 0)
        {
            const RayNode& x = rn[e.ref];
            float d[kRayLanes];
            laneDists(x, p, d);
            // Into the heap in lane order; onto the stack the nearest last.
            Entry lane[kRayLanes];
            int n = 0;
            for (int live = x.live; live; live &= live - 1)
            {
                const int i = __builtin_ctz(unsigned(live));
                const int k = x.kind[i];
                const Entry c{d[i], x.ref[i], k == kRayNodeLane ? 0 : k == kRayPackLane ? 1 : 2};
                if (kHeap)
                {
                    push(c);
                    continue;
                }
                int j = n++;
                for (; j > 0 && lane[j - 1].d < c.d; --j)
                    lane[j] = lane[j - 1];
                lane[j] = c;
            }
            for (int j = 0; j < n; ++j)
                push(lane[j]);
            continue;
        }
        if (e.kind == 2)
        {
            const RayChunk& x = chunks[e.ref];
#if defined(__x86_64__)
            if (wide)
                testChunk8(m, p, x, best);
            else
#endif
                testChunk(m, p, x, best);
            continue;
        }
        if (e.ref >= 0)
        {
            const BVHPair& q = pk.pairs[size_t(e.ref)];
            Entry a{pairDist2(q, 0, p), q.ref[0], 1}, b{pairDist2(q, 1, p), q.ref[1], 1};
            if (!kHeap && !(a.d > b.d))
                std::swap(a, b);
            push(a);
            push(b);
            continue;
        }
        const uint32_t* b = words + ~e.ref;
#if defined(__x86_64__)
        if (wide)
            testBlock8(m, p, b, best);
        else
#endif
            testBlock(m, p, b, best);
    }
    return answer(m, best, point);
}

}  // namespace

namespace raytree {

int closest(const Mesh& m, vec3 p, vec3& point) { return walk<true>(m, p, 1e30f, point); }

int closestWithin(const Mesh& m, vec3 p, float bound, vec3& point) { return walk<false>(m, p, bound, point); }

}  // namespace raytree
