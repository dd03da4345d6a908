// The ray tree over runs of a leaf block's faces: surface-area build over
// the leaves' order, chunks gathered from the pack in walk order, refits.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include <omp.h>
#include <emmintrin.h>

#include "core/bvh_pack.h"
#include "core/ray_refit.h"

namespace {

constexpr float kBig = 1e30f;
// Primitive counts above which a subtree is built as a parallel task.
constexpr size_t kTaskPrims = 4096;
// Primitive counts at or below which a build stays on one thread.
constexpr size_t kSerialPrims = 8192;
// BVH nodes above which the per-leaf passes run in parallel.
constexpr long kParallelLeaves = 50000;

struct Box
{
    vec3 lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
    void grow(vec3 a, vec3 b)
    {
        lo.x = std::min(lo.x, a.x);
        lo.y = std::min(lo.y, a.y);
        lo.z = std::min(lo.z, a.z);
        hi.x = std::max(hi.x, b.x);
        hi.y = std::max(hi.y, b.y);
        hi.z = std::max(hi.z, b.z);
    }
    bool empty() const { return !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z); }
    float area() const
    {
        if (empty())
            return 0;
        const vec3 e = hi - lo;
        return e.x * e.y + e.y * e.z + e.z * e.x;
    }
};

uint32_t chunksOf(uint32_t faces) { return std::max<uint32_t>(1, (faces + kChunkFaces - 1) / kChunkFaces); }

// Gathers faces [4c, 4c + 4) of block b into x from its point copies:
// corners, lanes in use, the leaf's box and the faces' place in the leaf.
void gatherCorners(const uint32_t* b, uint32_t c, RayChunk& x)
{
    const uint32_t nf = bvhpack::faceCount(b);
    const uint32_t* pw = b + bvhpack::pointOffset(b);
    const uint32_t f0 = c * kChunkFaces;
    const vec3 lo = bvhpack::blockLo(b), hi = bvhpack::blockHi(b);
    for (int a = 0; a < 3; ++a)
    {
        x.lo[a] = lo[a];
        x.hi[a] = hi[a];
    }
    x.first = f0;
    x.use = 0;
    for (uint32_t j = 0; j < kChunkFaces; ++j)
    {
        int sl[4] = {-1, -1, -1, -1};
        if (f0 + j < nf)
        {
            bvhpack::faceSlots(b, f0 + j, sl);
            x.use |= (1u << j) | (sl[3] >= 0 ? 1u << (kChunkFaces + j) : 0u);
        }
        for (uint32_t k = 0; k < 4; ++k)
        {
            const vec3 q = sl[k] >= 0 ? bvhpack::loadPoint(pw + 3 * sl[k]) : vec3(0, 0, 0);
            x.x[kChunkFaces * k + j] = q.x;
            x.y[kChunkFaces * k + j] = q.y;
            x.z[kChunkFaces * k + j] = q.z;
        }
    }
}

// gatherCorners with the rest of the chunk: leaf, block and faces.
void fillChunk(const Mesh& m, int r, uint32_t c, RayChunk& x)
{
    const uint32_t* b = m.bvhPack.words.data() + ~r;
    gatherCorners(b, c, x);
    x.leaf = int(b[0]);
    x.ref = r;
    for (uint32_t j = 0; j < kChunkFaces; ++j)
        x.face[j] = x.use & (1u << j) ? bvhpack::faceId(m, b, x.first + j) : -1;
    x.pad[0] = x.pad[1] = 0;
}

// The corner box bx of a chunk widened by a margin: a ray that meets one of
// its faces, even along the box's own planes, enters the widened box.
Box widened(Box bx)
{
    if (bx.empty())
        return bx;
    const vec3 e = bx.hi - bx.lo;
    const float ext = std::max(e.x, std::max(e.y, e.z));
    for (int a = 0; a < 3; ++a)
    {
        const float d = 1e-5f * std::max(std::fabs(bx.lo[a]), std::fabs(bx.hi[a])) + 1e-6f * ext + 1e-30f;
        bx.lo[a] -= d;
        bx.hi[a] += d;
    }
    return bx;
}

// The widened box of chunk x's corners.
Box chunkBox(const RayChunk& x)
{
    Box bx;
    for (uint32_t j = 0; j < kChunkFaces; ++j)
    {
        if (!(x.use & (1u << j)))
            continue;
        const uint32_t corners = x.use & (1u << (kChunkFaces + j)) ? 4 : 3;
        for (uint32_t k = 0; k < corners; ++k)
        {
            const uint32_t i = kChunkFaces * k + j;
            const vec3 q(x.x[i], x.y[i], x.z[i]);
            bx.grow(q, q);
        }
    }
    return widened(bx);
}

// chunkBox of chunk c of block b, read from the block's point copies
// without gathering the chunk: the same corners in the same order.
Box blockChunkBox(const uint32_t* b, uint32_t c)
{
    const uint32_t nf = bvhpack::faceCount(b);
    const uint32_t* pw = b + bvhpack::pointOffset(b);
    Box bx;
    for (uint32_t f = c * kChunkFaces; f < std::min(nf, (c + 1) * kChunkFaces); ++f)
    {
        int sl[4];
        bvhpack::faceSlots(b, f, sl);
        const int corners = sl[3] >= 0 ? 4 : 3;
        for (int k = 0; k < corners; ++k)
        {
            const vec3 q = bvhpack::loadPoint(pw + 3 * sl[k]);
            bx.grow(q, q);
        }
    }
    return widened(bx);
}

// Chunks leaf k's lanes hold: one each while its block has no more chunks
// than k has lanes, else none (the first lane takes the reference r whole).
int chunkedLanes(const Mesh& m, int k, int& r)
{
    const RayTree& t = m.rayTree;
    const int lanes = t.laneStart[size_t(k) + 1] - t.laneStart[size_t(k)];
    r = bvhpack::refOf(m.bvhPack, k);
    if (r >= 0)
        return 0;
    const uint32_t nf = bvhpack::faceCount(m.bvhPack.words.data() + ~r);
    return nf > 0 && int(chunksOf(nf)) <= lanes ? int(chunksOf(nf)) : 0;
}

// Fills the chunks of leaf k's lanes from its block, when they are chunks;
// returns how many, and k's pack reference in r. Distinct leaves may run on
// several threads at once.
int fillLeafChunks(Mesh& m, int k, int& r)
{
    RayTree& t = m.rayTree;
    const int used = chunkedLanes(m, k, r);
    const int l0 = t.laneStart[size_t(k)];
    for (int c = 0; c < used; ++c)
        fillChunk(m, r, uint32_t(c), t.chunks[size_t(t.laneChunk[size_t(l0 + c)])]);
    return used;
}

// A primitive's box in two lanes of four (the fourth unused).
struct PrimBox
{
    __m128 lo, hi;
};

inline Box boxOf(__m128 lo, __m128 hi)
{
    float l[4], h[4];
    _mm_storeu_ps(l, lo);
    _mm_storeu_ps(h, hi);
    Box x;
    x.lo = vec3(l[0], l[1], l[2]);
    x.hi = vec3(h[0], h[1], h[2]);
    return x;
}

// Half the surface of a box, 0 for an empty one: e0 e1 + e1 e2 + e2 e0 of
// its extent e, added in that order, in the registers.
inline float areaOf(__m128 lo, __m128 hi)
{
    const __m128 e = _mm_sub_ps(hi, lo);
    if ((_mm_movemask_ps(_mm_cmpge_ps(e, _mm_setzero_ps())) & 7) != 7)
        return 0;
    const __m128 p = _mm_mul_ps(e, _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 0, 2, 1)));
    const __m128 s = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 2, 1, 1)));
    return _mm_cvtss_f32(_mm_add_ss(s, _mm_movehl_ps(p, p)));
}

// A run of primitives in leaf order and its box.
struct Part
{
    size_t b = 0, e = 0;
    __m128 lo, hi;
};

// A node of the build before it is laid out in walk order.
struct Draft
{
    Box box[kRayLanes];
    Draft* child[kRayLanes];  // null for a primitive lane
    int prim[kRayLanes];
    int count = 0;
    int size = 1;   // drafts in its subtree, itself included
    int prims = 0;  // primitive lanes in its subtree
};

// Primitives stay in the BVH's leaf order, which follows the faces' Morton
// order; a run is cut where the surface-area cost of its two sides is least.
struct Builder
{
    const std::vector<PrimBox, NoInitAllocator<PrimBox>>& prims;
    // Drafts in blocks, so that tasks may add them side by side.
    std::vector<std::unique_ptr<Draft[]>> blocks;
    std::atomic<size_t> used{0};
    std::mutex grow;
    static constexpr size_t kBlock = 4096;
    // Runs up to this long are cut exactly; longer ones at one of kCuts
    // evenly spaced places.
    static constexpr size_t kExact = 2048;
    static constexpr int kCuts = 256;
    static constexpr size_t kFillRun = 8 * kRayLanes;

    explicit Builder(const std::vector<PrimBox, NoInitAllocator<PrimBox>>& p) : prims(p) {}

    Draft* make()
    {
        const size_t i = used.fetch_add(1, std::memory_order_relaxed);
        const size_t blk = i / kBlock;
        std::lock_guard<std::mutex> lock(grow);
        while (blocks.size() <= blk)
            blocks.emplace_back(new Draft[kBlock]);
        return &blocks[blk][i % kBlock];
    }

    void boxRange(size_t b, size_t e, __m128& lo, __m128& hi) const
    {
        lo = _mm_set1_ps(kBig);
        hi = _mm_set1_ps(-kBig);
        for (size_t i = b; i < e; ++i)
        {
            lo = _mm_min_ps(lo, prims[i].lo);
            hi = _mm_max_ps(hi, prims[i].hi);
        }
    }

    // Cuts part p (over two primitives) in two where the sides' areas, each
    // weighed by its primitive count, cost least; in a part of at most
    // kFillRun primitives a side weighs the leaf nodes it fills at the least,
    // so that the cuts leave full leaf nodes.
    void split(const Part& p, Part& l, Part& r) const
    {
        const size_t n = p.e - p.b;
        const int cuts = n <= kExact ? int(n) : kCuts;
        const bool fill = n <= kFillRun;
        auto weight = [fill](size_t k) { return float(fill ? (k + kRayLanes - 1) / kRayLanes : k); };
        auto at = [&](int i) { return p.b + size_t(i) * n / size_t(cuts); };
        // Boxes of the pieces between the candidate places.
        PrimBox piece[kCuts];
        thread_local std::vector<PrimBox> exact;
        const PrimBox* pc = piece;
        if (cuts == int(n))
            pc = prims.data() + p.b;
        else if (n > 16 * kExact)
        {
            for (int i = 0; i < cuts; i += 16)
            {
                PrimBox* out = piece + i;
#pragma omp task default(shared) firstprivate(i, out)
                for (int j = 0; j < 16; ++j)
                    boxRange(at(i + j), at(i + j + 1), out[j].lo, out[j].hi);
            }
#pragma omp taskwait
        }
        else
        {
            for (int i = 0; i < cuts; ++i)
                boxRange(at(i), at(i + 1), piece[i].lo, piece[i].hi);
        }
        // Suffix boxes, then the cheapest cut from the left.
        exact.resize(size_t(cuts) + 1);
        PrimBox* suffix = exact.data();
        suffix[cuts].lo = _mm_set1_ps(kBig);
        suffix[cuts].hi = _mm_set1_ps(-kBig);
        for (int i = cuts - 1; i >= 0; --i)
        {
            suffix[i].lo = _mm_min_ps(suffix[i + 1].lo, pc[i].lo);
            suffix[i].hi = _mm_max_ps(suffix[i + 1].hi, pc[i].hi);
        }
        __m128 lo = _mm_set1_ps(kBig), hi = _mm_set1_ps(-kBig);
        float best = INFINITY;
        int cut = cuts / 2;
        __m128 blo = lo, bhi = hi;
        for (int i = 1; i < cuts; ++i)
        {
            lo = _mm_min_ps(lo, pc[i - 1].lo);
            hi = _mm_max_ps(hi, pc[i - 1].hi);
            const float cost = areaOf(lo, hi) * weight(at(i) - p.b) + areaOf(suffix[i].lo, suffix[i].hi) * weight(p.e - at(i));
            if (cost < best)
            {
                best = cost;
                cut = i;
                blo = lo;
                bhi = hi;
            }
        }
        if (!(best < INFINITY))
            boxRange(p.b, at(cut), blo, bhi);
        l = Part{p.b, at(cut), blo, bhi};
        r = Part{at(cut), p.e, suffix[cut].lo, suffix[cut].hi};
    }

    // Drafts a node over part p: the part is cut in two, then the part of
    // largest surface among those of more than kRayLanes primitives again,
    // until there are kRayLanes parts or every part fits one node.
    Draft* build(const Part& whole)
    {
        Draft* x = make();
        Part parts[kRayLanes];
        int np = 0;
        if (whole.e - whole.b <= size_t(kRayLanes))
        {
            for (size_t i = whole.b; i < whole.e; ++i)
                parts[np++] = Part{i, i + 1, prims[i].lo, prims[i].hi};
        }
        else
        {
            parts[np++] = whole;
            while (np < kRayLanes)
            {
                int pick = -1;
                float area = -1;
                for (int i = 0; i < np; ++i)
                {
                    if (parts[i].e - parts[i].b <= size_t(kRayLanes))
                        continue;
                    const float a = areaOf(parts[i].lo, parts[i].hi);
                    if (pick < 0 || a > area)
                    {
                        pick = i;
                        area = a;
                    }
                }
                if (pick < 0)
                    break;
                const Part q = parts[pick];
                split(q, parts[pick], parts[np]);
                ++np;
            }
            // Lanes in leaf order.
            std::sort(parts, parts + np, [](const Part& u, const Part& v) { return u.b < v.b; });
        }
        x->count = np;
        for (int i = 0; i < np; ++i)
        {
            const Part& q = parts[i];
            x->box[i] = boxOf(q.lo, q.hi);
            x->child[i] = nullptr;
            x->prim[i] = int(q.b);
            if (q.e - q.b == 1)
                continue;
            if (q.e - q.b > kTaskPrims)
            {
                Draft** out = &x->child[i];
#pragma omp task default(shared) firstprivate(q, out)
                *out = build(q);
            }
            else
            {
                x->child[i] = build(q);
            }
        }
#pragma omp taskwait
        joinLeaves(*x);
        absorb(*x);
        for (int i = 0; i < x->count; ++i)
        {
            if (!x->child[i])
            {
                ++x->prims;
                continue;
            }
            x->size += x->child[i]->size;
            x->prims += x->child[i]->prims;
        }
        return x;
    }

    // Joins the leaf drafts (primitive lanes only) of neighbouring lanes of x
    // while their primitives fit one node, the pair of least joint box
    // first: the same primitives in fewer, fuller nodes.
    static void joinLeaves(Draft& x)
    {
        for (;;)
        {
            int pick = -1;
            float area = INFINITY;
            Box joint;
            for (int i = 0; i + 1 < x.count; ++i)
            {
                const Draft* a = x.child[i];
                const Draft* b = x.child[i + 1];
                if (!a || !b || a->size != 1 || b->size != 1 || a->count + b->count > kRayLanes)
                    continue;
                Box u = x.box[i];
                u.grow(x.box[i + 1].lo, x.box[i + 1].hi);
                const float s = u.area();
                if (s < area)
                {
                    pick = i;
                    area = s;
                    joint = u;
                }
            }
            if (pick < 0)
                return;
            Draft& a = *x.child[pick];
            const Draft& b = *x.child[pick + 1];
            std::copy(b.box, b.box + b.count, a.box + a.count);
            std::copy(b.child, b.child + b.count, a.child + a.count);
            std::copy(b.prim, b.prim + b.count, a.prim + a.count);
            a.count += b.count;
            a.prims += b.prims;
            x.box[pick] = joint;
            std::copy(x.box + pick + 2, x.box + x.count, x.box + pick + 1);
            std::copy(x.child + pick + 2, x.child + x.count, x.child + pick + 1);
            std::copy(x.prim + pick + 2, x.prim + x.count, x.prim + pick + 1);
            --x.count;
        }
    }

    // Takes child nodes' lanes into x in their place while they fit, the
    // child of largest box first: a ray then clips them with x's lanes and
    // loads one node fewer.
    static void absorb(Draft& x)
    {
        for (;;)
        {
            int pick = -1;
            float area = -1;
            for (int i = 0; i < x.count; ++i)
            {
                const Draft* c = x.child[i];
                if (!c || x.count - 1 + c->count > kRayLanes)
                    continue;
                const float a = x.box[i].area();
                if (a > area)
                {
                    pick = i;
                    area = a;
                }
            }
            if (pick < 0)
                return;
            const Draft c = *x.child[pick];
            std::copy_backward(x.box + pick + 1, x.box + x.count, x.box + x.count - 1 + c.count);
            std::copy_backward(x.child + pick + 1, x.child + x.count, x.child + x.count - 1 + c.count);
            std::copy_backward(x.prim + pick + 1, x.prim + x.count, x.prim + x.count - 1 + c.count);
            std::copy(c.box, c.box + c.count, x.box + pick);
            std::copy(c.child, c.child + c.count, x.child + pick);
            std::copy(c.prim, c.prim + c.count, x.prim + pick);
            x.count += c.count - 1;
        }
    }
};

inline void setLane(RayNode& x, int i, vec3 lo, vec3 hi)
{
    x.lox[i] = lo.x;
    x.loy[i] = lo.y;
    x.loz[i] = lo.z;
    x.hix[i] = hi.x;
    x.hiy[i] = hi.y;
    x.hiz[i] = hi.z;
}

// Writes node x's union of live lanes into its lane of the parent; true
// when that changed it.
inline bool pushUp(RayTree& t, int x)
{
    const int p = t.nodes[size_t(x)].parent;
    if (p < 0)
        return false;
    const RayNode& n = t.nodes[size_t(x)];
    Box u;
    for (int i = 0; i < kRayLanes; ++i)
        if (n.live & (1u << i))
            u.grow(vec3(n.lox[i], n.loy[i], n.loz[i]), vec3(n.hix[i], n.hiy[i], n.hiz[i]));
    RayNode& q = t.nodes[size_t(p / kRayLanes)];
    const int i = p % kRayLanes;
    if (q.lox[i] == u.lo.x && q.loy[i] == u.lo.y && q.loz[i] == u.lo.z && q.hix[i] == u.hi.x && q.hiy[i] == u.hi.y &&
        q.hiz[i] == u.hi.z)
        return false;
    setLane(q, i, u.lo, u.hi);
    return true;
}

// Gives leaf k's lanes their chunks while its block has no more chunks
// than lanes, else its pack reference whole in the first lane; the boxes
// follow. The chunks are filled first unless `filled` says fillLeafChunks
// has just run. Returns false when k has no lanes.
bool assignLanes(Mesh& m, int k, bool filled = false)
{
    RayTree& t = m.rayTree;
    const int l0 = t.laneStart[size_t(k)], l1 = t.laneStart[size_t(k) + 1];
    if (l0 == l1)
        return false;
    int r;
    const int chunked = filled ? chunkedLanes(m, k, r) : fillLeafChunks(m, k, r);
    const int used = chunked > 0 ? chunked : 1;
    for (int j = l0; j < l1; ++j)
    {
        const int s = t.lanes[size_t(j)];
        RayNode& x = t.nodes[size_t(s / kRayLanes)];
        const int i = s % kRayLanes;
        const int c = j - l0;
        const uint8_t bit = uint8_t(1u << i);
        if (c >= used)
        {
            x.ref[i] = r;
            x.kind[i] = kRayDeadLane;
            if (x.live & bit)
                x.live = uint8_t(x.live & ~bit);
            setLane(x, i, vec3(kBig, kBig, kBig), vec3(-kBig, -kBig, -kBig));
            continue;
        }
        if (!(x.live & bit))
            x.live = uint8_t(x.live | bit);
        if (chunked > 0)
        {
            x.kind[i] = int8_t(c);
            x.ref[i] = t.laneChunk[size_t(j)];
            const Box bx = chunkBox(t.chunks[size_t(x.ref[i])]);
            setLane(x, i, bx.lo, bx.hi);
        }
        else
        {
            x.kind[i] = kRayPackLane;
            x.ref[i] = r;
            const BVHNode& n = m.bvhNodes[size_t(k)];
            setLane(x, i, n.lo, n.hi);
        }
    }
    return true;
}

// Depth of the subtrees the upward passes share out between threads: about
// 64 nodes below each of their roots on average.
int cutDepth(const RayTree& t)
{
    int c = 1;
    while ((size_t(64) << (3 * c)) < t.nodes.size())
        ++c;
    return c;
}

// Dirty lists above which the upward pass after a local refit, and trees
// above which a whole one, run in parallel.
constexpr size_t kParallelDirty = 256;
constexpr size_t kParallelNodes = 4096;

// The upward pass above the listed nodes: per subtree below the cut depth,
// each taken whole by one thread, level by level from its deepest; the last
// thread to finish unites the nodes at and above the cut. Every box is an
// exact union and every node has one writer at a time, so the tree does not
// depend on the order the threads take their parts in.
struct UpwardRun
{
    RayTree& t;
    uint8_t* queued;  // per node: listed to be united
    std::vector<std::vector<int>>& top;  // nodes at and above the cut, by depth
    std::vector<std::vector<int>>& groups;  // per subtree: its listed nodes
    std::vector<int>& roots;  // the subtree roots, in group order
    int cut = 0;
    int groupCount = 0;
    int finished = 0;  // threads done with the subtrees

    // Unites one subtree's nodes, from its deepest level to the one below
    // its root; the root joins `above` when one of its lanes changed.
    void uniteGroup(int k, std::vector<std::vector<int>>& byDepth, std::vector<int>& above)
    {
        int deepest = 0;
        for (int x : groups[size_t(k)])
        {
            const int d = t.nodes[size_t(x)].depth - cut - 1;
            if (byDepth.size() <= size_t(d))
                byDepth.resize(size_t(d) + 1);
            byDepth[size_t(d)].push_back(x);
            deepest = std::max(deepest, d);
        }
        groups[size_t(k)].clear();
        bool rootChanged = false;
        for (int d = deepest; d >= 0; --d)
        {
            for (int x : byDepth[size_t(d)])
            {
                queued[size_t(x)] = 0;
                if (!pushUp(t, x))
                    continue;
                const int p = t.nodes[size_t(x)].parent / kRayLanes;
                if (d == 0)
                    rootChanged = true;
                else if (!queued[size_t(p)])
                {
                    queued[size_t(p)] = 1;
                    byDepth[size_t(d) - 1].push_back(p);
                }
            }
            byDepth[size_t(d)].clear();
        }
        const int g = roots[size_t(k)];
        if (rootChanged && !queued[size_t(g)])
        {
            queued[size_t(g)] = 1;
            above.push_back(g);
        }
    }

    // The nodes at and above the cut, on one thread, from the cut up.
    void uniteTop()
    {
        for (int d = cut; d >= 0; --d)
        {
            for (int x : top[size_t(d)])
            {
                queued[size_t(x)] = 0;
                if (!pushUp(t, x) || d == 0)
                    continue;
                const int p = t.nodes[size_t(x)].parent / kRayLanes;
                if (!queued[size_t(p)])
                {
                    queued[size_t(p)] = 1;
                    top[size_t(d) - 1].push_back(p);
                }
            }
            top[size_t(d)].clear();
        }
    }

    // Every thread of the team: the subtrees shared out, then the top on
    // the thread that finishes last.
    void upward()
    {
        thread_local std::vector<std::vector<int>> byDepth;
        std::vector<int> above;
#pragma omp for schedule(dynamic, 1) nowait
        for (int k = 0; k < groupCount; ++k)
            uniteGroup(k, byDepth, above);
        if (!above.empty())
        {
#pragma omp critical(rayTreeUp)
            top[size_t(cut)].insert(top[size_t(cut)].end(), above.begin(), above.end());
        }
        if (__atomic_add_fetch(&finished, 1, __ATOMIC_ACQ_REL) == omp_get_num_threads())
        {
            uniteTop();
            roots.clear();
        }
    }
};

}  // namespace

// An upward pass planned on one thread: that thread's scratch, which the
// team then works in; the flags are all clear again when the pass ends.
struct raytree::Upward
{
    std::vector<uint8_t> queued;
    std::vector<int> groupIndex, roots;
    std::vector<std::vector<int>> top, groups;
    std::optional<UpwardRun> run;
};

namespace {

// Each listed node once, into its subtree's list or by depth above the cut.
raytree::Upward& planAbove(Mesh& m, const std::vector<int>& dirty)
{
    RayTree& t = m.rayTree;
    thread_local raytree::Upward u;
    std::vector<uint8_t>& queued = u.queued;
    std::vector<int>& groupIndex = u.groupIndex;
    std::vector<std::vector<int>>& top = u.top;
    std::vector<std::vector<int>>& groups = u.groups;
    std::vector<int>& roots = u.roots;
    if (queued.size() < t.nodes.size())
        queued.resize(t.nodes.size(), 0);
    if (groupIndex.size() < t.nodes.size())
        groupIndex.resize(t.nodes.size(), -1);
    UpwardRun& run = u.run.emplace(UpwardRun{t, queued.data(), top, groups, roots});
    run.cut = cutDepth(t);
    if (top.size() <= size_t(run.cut))
        top.resize(size_t(run.cut) + 1);
    // Each listed node once, into its subtree's list or by depth above it;
    // listed nodes are mostly siblings of the one before.
    int lastParent = -1, lastRoot = -1;
    for (int x : dirty)
    {
        if (queued[size_t(x)])
            continue;
        queued[size_t(x)] = 1;
        const int d = t.nodes[size_t(x)].depth;
        if (d <= run.cut)
        {
            top[size_t(d)].push_back(x);
            continue;
        }
        const int p = t.nodes[size_t(x)].parent / kRayLanes;
        int g = p;
        if (p == lastParent)
            g = lastRoot;
        else
            for (int s = d - 1; s > run.cut; --s)
                g = t.nodes[size_t(g)].parent / kRayLanes;
        lastParent = p;
        lastRoot = g;
        int& k = groupIndex[size_t(g)];
        if (k < 0)
        {
            k = run.groupCount++;
            if (groups.size() < size_t(run.groupCount))
                groups.resize(size_t(run.groupCount));
            roots.push_back(g);
        }
        groups[size_t(k)].push_back(x);
    }
    for (int g : roots)
        groupIndex[size_t(g)] = -1;
    return u;
}

void refitAbove(Mesh& m, const std::vector<int>& dirty)
{
    UpwardRun& run = *planAbove(m, dirty).run;
#pragma omp parallel if (run.groupCount > 1 && dirty.size() > kParallelDirty)
    run.upward();
}

// Every node's union into its parent's lane, children before parents: the
// subtrees below the cut, each a run of nodes in walk order, on the team's
// threads, then the nodes at and above the cut.
void pushUpAll(RayTree& t)
{
    if (t.nodes.empty())
        return;
    const int cut = cutDepth(t);
    // Nodes down to the cut in walk order, and the runs below them.
    std::vector<int> upper;
    std::vector<std::pair<int, int>> runs;
    struct Visit
    {
        int node, end, depth;
    };
    std::vector<Visit> st{{0, int(t.nodes.size()), 0}};
    while (!st.empty())
    {
        const Visit v = st.back();
        st.pop_back();
        upper.push_back(v.node);
        if (v.depth == cut)
        {
            runs.emplace_back(v.node + 1, v.end);
            continue;
        }
        // Children's subtrees follow one another in lane order.
        const RayNode& x = t.nodes[size_t(v.node)];
        int end = v.end;
        for (int i = kRayLanes; i-- > 0;)
            if (x.kind[i] == kRayNodeLane)
            {
                st.push_back({x.ref[i], end, v.depth + 1});
                end = x.ref[i];
            }
    }
    const long R = long(runs.size());
#pragma omp parallel for schedule(dynamic, 16) if (t.nodes.size() > kParallelNodes)
    for (long r = 0; r < R; ++r)
        for (int x = runs[size_t(r)].second; x-- > runs[size_t(r)].first;)
            pushUp(t, x);
    for (size_t i = upper.size(); i-- > 0;)
        pushUp(t, upper[i]);
}

void noteLeaf(const RayTree& t, int k, std::vector<int>& dirty)
{
    for (int j = t.laneStart[size_t(k)]; j < t.laneStart[size_t(k) + 1]; ++j)
        dirty.push_back(t.lanes[size_t(j)] / kRayLanes);
}

// Drafts above which a subtree is laid out as a parallel task.
constexpr int kTaskDrafts = 512;

// Lays draft d and its subtree out from node x and chunk `chunk` in walk
// order: a node before its children, the children's subtrees in lane order;
// a node's own chunks in lane order before its children's.
void layOut(RayTree& t, const Draft* d, int x, int chunk, int parent, int depth, const int* primRef,
            const int8_t* primKind)
{
    RayNode& r = t.nodes[size_t(x)];
    r = RayNode();
    r.parent = parent;
    r.depth = uint8_t(depth);
    r.live = uint8_t((1u << d->count) - 1);
    static_assert(kRayLanes <= 8, "live lanes fit one byte");
    int next = x + 1;
    int nextChunk = chunk;
    for (int i = 0; i < d->count; ++i)
        if (!d->child[i])
            ++nextChunk;
    for (int i = 0; i < kRayLanes; ++i)
    {
        if (i >= d->count)
        {
            setLane(r, i, vec3(kBig, kBig, kBig), vec3(-kBig, -kBig, -kBig));
            r.ref[i] = 0;
            r.kind[i] = kRayDeadLane;
            continue;
        }
        setLane(r, i, d->box[i].lo, d->box[i].hi);
        if (const Draft* c = d->child[i])
        {
            r.kind[i] = kRayNodeLane;
            r.ref[i] = next;
            if (c->size > kTaskDrafts)
            {
#pragma omp task default(shared) firstprivate(c, next, nextChunk, i)
                layOut(t, c, next, nextChunk, kRayLanes * x + i, depth + 1, primRef, primKind);
            }
            else
            {
                layOut(t, c, next, nextChunk, kRayLanes * x + i, depth + 1, primRef, primKind);
            }
            next += c->size;
            nextChunk += c->prims;
            continue;
        }
        const int j = d->prim[i];
        t.laneChunk[size_t(j)] = chunk++;
        r.kind[i] = primKind[size_t(j)];
        r.ref[i] = r.kind[i] >= 0 ? t.laneChunk[size_t(j)] : primRef[size_t(j)];
        if (r.kind[i] == kRayDeadLane)
            r.live = uint8_t(r.live & ~(1u << i));
        t.lanes[size_t(j)] = kRayLanes * x + i;
    }
#pragma omp taskwait
}

}  // namespace

namespace raytree {

void clear(RayTree& t)
{
    t.nodes.clear();
    t.laneStart.clear();
    t.lanes.clear();
    t.laneChunk.clear();
    t.chunks.clear();
    t.packWords = 0;
    t.faces = 0;
}

void build(Mesh& m)
{
    RayTree& t = m.rayTree;
    clear(t);
    if (!m.packCurrent())
        return;
    const BVHPack& pk = m.bvhPack;
    const size_t N = m.bvhNodes.size();
    // Lanes per leaf: one per chunk of its faces (a light pass, on one thread).
    t.laneStart.assign(N + 1, 0);
    for (size_t k = 0; k < N; ++k)
    {
        const BVHNode& n = m.bvhNodes[k];
        if (n.left >= 0)
            continue;
        const size_t nf = size_t(n.count) + (n.extra >= 0 ? m.leafExtra[size_t(n.extra)].size() : 0);
        t.laneStart[k + 1] = int(chunksOf(uint32_t(std::min<size_t>(nf, bvhpack::kBlockMax))));
    }
    for (size_t k = 0; k < N; ++k)
        t.laneStart[k + 1] += t.laneStart[k];
    const int lanesAll = t.laneStart[N];
    const size_t P = size_t(lanesAll);
    std::vector<PrimBox, NoInitAllocator<PrimBox>> boxes(P);
    std::vector<int, NoInitAllocator<int>> primRef(P);
    std::vector<int8_t, NoInitAllocator<int8_t>> primKind(P);
    const long NL = long(N);
    Part all{0, P, _mm_set1_ps(kBig), _mm_set1_ps(-kBig)};
#pragma omp parallel if (NL > kParallelLeaves)
    {
        __m128 alo = _mm_set1_ps(kBig), ahi = _mm_set1_ps(-kBig);
#pragma omp for schedule(static) nowait
        for (long k = 0; k < NL; ++k)
        {
            const int l0 = t.laneStart[size_t(k)], l1 = t.laneStart[size_t(k) + 1];
            if (l0 == l1)
                continue;
            int r;
            const int chunked = chunkedLanes(m, int(k), r);
            for (int j = l0; j < l1; ++j)
            {
                Box x;
                if (j - l0 < chunked)
                {
                    x = blockChunkBox(pk.words.data() + ~r, uint32_t(j - l0));
                    primKind[size_t(j)] = int8_t(j - l0);
                }
                else
                {
                    x.lo = m.bvhNodes[size_t(k)].lo;
                    x.hi = m.bvhNodes[size_t(k)].hi;
                    primKind[size_t(j)] = j == l0 && !chunked ? kRayPackLane : kRayDeadLane;
                }
                boxes[size_t(j)].lo = _mm_setr_ps(x.lo.x, x.lo.y, x.lo.z, 0);
                boxes[size_t(j)].hi = _mm_setr_ps(x.hi.x, x.hi.y, x.hi.z, 0);
                alo = _mm_min_ps(alo, boxes[size_t(j)].lo);
                ahi = _mm_max_ps(ahi, boxes[size_t(j)].hi);
                primRef[size_t(j)] = r;
            }
        }
#pragma omp critical(rayTreeBox)
        {
            all.lo = _mm_min_ps(all.lo, alo);
            all.hi = _mm_max_ps(all.hi, ahi);
        }
    }
    Builder bld(boxes);
    Draft* root = nullptr;
#pragma omp parallel if (P > kSerialPrims)
#pragma omp single
    root = bld.build(all);

    // Lay the drafts out in walk order: a node before its children.
    t.nodes.resize(size_t(root->size));
    t.lanes.assign(P, -1);
    t.laneChunk.assign(P, -1);
#pragma omp parallel if (P > kSerialPrims)
#pragma omp single
    layOut(t, root, 0, 0, -1, 0, primRef.data(), primKind.data());
    // The chunks: every primitive has one, which a lane that is no chunk
    // leaves empty.
    t.chunks.resize(P);
#pragma omp parallel for schedule(static) if (NL > kParallelLeaves)
    for (long k = 0; k < NL; ++k)
    {
        const int l0 = t.laneStart[size_t(k)], l1 = t.laneStart[size_t(k) + 1];
        if (l0 == l1)
            continue;
        int r;
        const int chunked = fillLeafChunks(m, int(k), r);
        for (int j = l0 + chunked; j < l1; ++j)
            t.chunks[size_t(t.laneChunk[size_t(j)])] = RayChunk();
    }
    t.packWords = pk.words.size();
    t.faces = m.faces.size();
}

void refreshRefs(Mesh& m)
{
    RayTree& t = m.rayTree;
    if (t.nodes.empty() || t.laneStart.size() > m.bvhNodes.size() + 1 ||
        m.bvhPack.slot.size() + 1 < t.laneStart.size())
    {
        clear(t);
        return;
    }
    // The chunks leaf by leaf on several threads, then the lanes on one: a
    // leaf's chunk count may have changed, and with it the live lanes of
    // nodes that other leaves share.
    const int N = int(t.laneStart.size()) - 1;
#pragma omp parallel for schedule(static) if (N > kParallelLeaves)
    for (int k = 0; k < N; ++k)
    {
        int r;
        fillLeafChunks(m, k, r);
    }
    for (int k = 0; k < N; ++k)
        assignLanes(m, k, true);
    pushUpAll(t);
    t.packWords = m.bvhPack.words.size();
    t.faces = m.faces.size();
}

void noteRepack(Mesh& m, int k)
{
    RayTree& t = m.rayTree;
    std::vector<int> st{k}, dirty;
    while (!st.empty())
    {
        const int j = st.back();
        st.pop_back();
        if (size_t(j) + 1 < t.laneStart.size() && assignLanes(m, j))
        {
            noteLeaf(t, j, dirty);
            continue;  // nothing under a primitive has a lane
        }
        const BVHNode& n = m.bvhNodes[size_t(j)];
        if (n.left >= 0)
        {
            st.push_back(n.left);
            st.push_back(n.right);
        }
    }
    refitAbove(m, dirty);
    t.packWords = m.bvhPack.words.size();
    t.faces = m.faces.size();
}

bool refitLeafLanes(Mesh& m, int k, std::vector<int>& dirty)
{
    RayTree& t = m.rayTree;
    if (size_t(k) + 1 >= t.laneStart.size() || t.laneStart[size_t(k)] == t.laneStart[size_t(k) + 1])
        return false;
    for (int j = t.laneStart[size_t(k)]; j < t.laneStart[size_t(k) + 1]; ++j)
    {
        const int s = t.lanes[size_t(j)];
        RayNode& x = t.nodes[size_t(s / kRayLanes)];
        const int l = s % kRayLanes;
        if (x.kind[l] >= 0)
        {
            RayChunk& c = t.chunks[size_t(x.ref[l])];
            gatherCorners(m.bvhPack.words.data() + ~c.ref, uint32_t(x.kind[l]), c);
            const Box b = chunkBox(c);
            setLane(x, l, b.lo, b.hi);
        }
        else if (x.kind[l] == kRayPackLane)
        {
            setLane(x, l, m.bvhNodes[size_t(k)].lo, m.bvhNodes[size_t(k)].hi);
        }
        else
            continue;
        dirty.push_back(s / kRayLanes);
    }
    return true;
}

void refitNodes(Mesh& m, const int* list, size_t n, std::vector<int>& dirty)
{
    RayTree& t = m.rayTree;
    if (t.nodes.empty() || t.packWords != m.bvhPack.words.size())
        return;
    // Boxes and gathered corners: moved points change no reference and no
    // chunk's faces.
    for (size_t i = 0; i < n; ++i)
    {
        // A leaf made by a split after the build has no lanes: the lane of
        // its nearest ancestor that has some holds it whole.
        int k = list[i];
        while (k >= 0 && !refitLeafLanes(m, k, dirty))
            k = size_t(k) < m.nodeParent.size() ? m.nodeParent[size_t(k)] : -1;
    }
    refitAbove(m, dirty);
}

Upward* planUpward(Mesh& m, const std::vector<int>& dirty) { return &planAbove(m, dirty); }

void runUpward(Upward* u) { u->run->upward(); }

void refitNodes(Mesh& m, const int* list, size_t n)
{
    thread_local std::vector<int> dirty;
    dirty.clear();
    refitNodes(m, list, n, dirty);
}

bool wholeRefitKept(const Mesh& m)
{
    const RayTree& t = m.rayTree;
    return !t.nodes.empty() && t.packWords == m.bvhPack.words.size();
}

void nodeLanes(Mesh& m, int k)
{
    if (size_t(k) + 1 < m.rayTree.laneStart.size())
        assignLanes(m, k);
}

void unitesAll(Mesh& m) { pushUpAll(m.rayTree); }

void refitAll(Mesh& m)
{
    RayTree& t = m.rayTree;
    // Moved points change no chunk counts, so leaves fill their lanes in
    // parallel; a tree left behind by the pack is not worth refitting.
    if (!wholeRefitKept(m))
        return;
    const long N = long(t.laneStart.size()) - 1;
#pragma omp parallel for schedule(static) if (N > kParallelLeaves)
    for (long k = 0; k < N; ++k)
        assignLanes(m, int(k));
    pushUpAll(t);
}

}  // namespace raytree
