// The ray tree over runs of a leaf block's faces: binned
// surface-area build, references into the pack, refits.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include <omp.h>
#include <emmintrin.h>

#include "core/bvh_pack.h"

namespace {

constexpr float kBig = 1e30f;
constexpr int kBins = 16;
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

// Box of faces [8c, 8c + 8) of block b from its point copies, widened by a
// margin: a ray that meets one of those faces, even along the box's own
// planes, enters the widened box.
Box chunkBox(const uint32_t* b, uint32_t c)
{
    Box x;
    const uint32_t nf = bvhpack::faceCount(b);
    const uint32_t* pw = b + bvhpack::pointOffset(b);
    const uint32_t f0 = c * kChunkFaces, f1 = std::min(nf, f0 + kChunkFaces);
    if (f0 == 0 && f1 == nf)
    {
        // The whole block: the leaf's box, which the block records.
        x.lo = bvhpack::blockLo(b);
        x.hi = bvhpack::blockHi(b);
    }
    else
    {
        bvhpack::forFaces(b, [&](uint32_t i, int c0, int c1, int c2, int c3) {
            if (i < f0 || i >= f1)
                return;
            for (int s : {c0, c1, c2, c3})
                if (s >= 0)
                {
                    const vec3 p = bvhpack::loadPoint(pw + 3 * s);
                    x.grow(p, p);
                }
        });
    }
    if (x.empty())
        return x;
    const vec3 e = x.hi - x.lo;
    const float ext = std::max(e.x, std::max(e.y, e.z));
    for (int a = 0; a < 3; ++a)
    {
        const float d = 1e-5f * std::max(std::fabs(x.lo[a]), std::fabs(x.hi[a])) + 1e-6f * ext + 1e-30f;
        x.lo[a] -= d;
        x.hi[a] += d;
    }
    return x;
}

struct Prim
{
    Box box;
    int node;   // BVH leaf
    int chunk;  // run of its block's faces, -1: the pack reference whole
};

inline vec3 centreOf(const Box& b) { return b.empty() ? vec3(0, 0, 0) : (b.lo + b.hi) * 0.5f; }

// A range of primitives with the box of their boxes and of their centres.
struct Part
{
    size_t b = 0, e = 0;
    Box box, cbox;
};

// Bins of the three axes: counts and boxes (lo, hi in lanes 0..2).
struct Bins
{
    __m128 lo[3][kBins], hi[3][kBins];
    int count[3][kBins] = {};

    Bins()
    {
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < kBins; ++k)
            {
                lo[a][k] = _mm_set1_ps(kBig);
                hi[a][k] = _mm_set1_ps(-kBig);
            }
    }
    void add(const Bins& o)
    {
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < kBins; ++k)
            {
                lo[a][k] = _mm_min_ps(lo[a][k], o.lo[a][k]);
                hi[a][k] = _mm_max_ps(hi[a][k], o.hi[a][k]);
                count[a][k] += o.count[a][k];
            }
    }
    Box box(int a, int k) const
    {
        float l[4], h[4];
        _mm_storeu_ps(l, lo[a][k]);
        _mm_storeu_ps(h, hi[a][k]);
        Box x;
        x.lo = vec3(l[0], l[1], l[2]);
        x.hi = vec3(h[0], h[1], h[2]);
        return x;
    }
};

// A node of the build before it is laid out in walk order.
struct Draft
{
    Box box[kRayLanes];
    Draft* child[kRayLanes];  // null for a primitive lane
    int prim[kRayLanes];
    int count = 0;
};

struct Builder
{
    std::vector<Prim>& prims;
    // Drafts in blocks, so that tasks may add them side by side.
    std::vector<std::unique_ptr<Draft[]>> blocks;
    std::atomic<size_t> used{0};
    std::mutex grow;
    static constexpr size_t kBlock = 4096;

    explicit Builder(std::vector<Prim>& p) : prims(p) {}

    Draft* make()
    {
        const size_t i = used.fetch_add(1, std::memory_order_relaxed);
        const size_t blk = i / kBlock;
        {
            std::lock_guard<std::mutex> lock(grow);
            while (blocks.size() <= blk)
                blocks.emplace_back(new Draft[kBlock]);
            return &blocks[blk][i % kBlock];
        }
    }

    void binRange(size_t b, size_t e, const Box& cb, const float* scale, Bins& out) const
    {
        const __m128 clo = _mm_setr_ps(cb.lo.x, cb.lo.y, cb.lo.z, 0), sc = _mm_setr_ps(scale[0], scale[1], scale[2], 0);
        for (size_t i = b; i < e; ++i)
        {
            const Prim& p = prims[i];
            const __m128 lo = _mm_loadu_ps(&p.box.lo.x);  // lo.x lo.y lo.z hi.x
            const __m128 hi = _mm_setr_ps(p.box.hi.x, p.box.hi.y, p.box.hi.z, 0);
            const vec3 c = centreOf(p.box);
            int k[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(k),
                             _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(_mm_setr_ps(c.x, c.y, c.z, 0), clo), sc)));
            for (int a = 0; a < 3; ++a)
            {
                const int j = std::min(kBins - 1, k[a]);
                out.count[a][j]++;
                out.lo[a][j] = _mm_min_ps(out.lo[a][j], lo);
                out.hi[a][j] = _mm_max_ps(out.hi[a][j], hi);
            }
        }
    }

    // Cuts part p in two by the cheapest binned surface-area cut (halving
    // the range where every centre falls in one bin).
    void split(const Part& p, Part& l, Part& r)
    {
        const size_t n = p.e - p.b;
        float scale[3];
        for (int a = 0; a < 3; ++a)
        {
            const float ext = p.cbox.hi[a] - p.cbox.lo[a];
            scale[a] = ext > 0 ? float(kBins) * 0.9999f / ext : 0.0f;
        }
        Bins bins;
        if (n > kTaskPrims * 8)
        {
            constexpr int kPieces = 8;
            Bins part[kPieces];
            for (int t = 0; t < kPieces; ++t)
            {
                const size_t b0 = p.b + n * size_t(t) / kPieces, b1 = p.b + n * size_t(t + 1) / kPieces;
                Bins* out = &part[t];
#pragma omp task default(shared) firstprivate(b0, b1, out)
                binRange(b0, b1, p.cbox, scale, *out);
            }
#pragma omp taskwait
            for (const Bins& x : part)
                bins.add(x);
        }
        else
        {
            binRange(p.b, p.e, p.cbox, scale, bins);
        }
        float best = INFINITY;
        int bestAxis = -1, bestBin = 0;
        for (int a = 0; a < 3; ++a)
        {
            if (scale[a] == 0)
                continue;
            float rightArea[kBins];
            int rightCount[kBins];
            Box acc;
            int cnt = 0;
            for (int k = kBins - 1; k > 0; --k)
            {
                const Box bx = bins.box(a, k);
                acc.grow(bx.lo, bx.hi);
                cnt += bins.count[a][k];
                rightArea[k] = acc.area();
                rightCount[k] = cnt;
            }
            acc = Box();
            cnt = 0;
            for (int k = 0; k < kBins - 1; ++k)
            {
                const Box bx = bins.box(a, k);
                acc.grow(bx.lo, bx.hi);
                cnt += bins.count[a][k];
                if (cnt == 0 || rightCount[k + 1] == 0)
                    continue;
                const float cost = acc.area() * float(cnt) + rightArea[k + 1] * float(rightCount[k + 1]);
                if (cost < best)
                {
                    best = cost;
                    bestAxis = a;
                    bestBin = k;
                }
            }
        }
        if (bestAxis < 0)
        {
            // Every centre in one bin: halve in the order they are in.
            const size_t m = p.b + n / 2;
            l = Part{p.b, m, Box(), Box()};
            r = Part{m, p.e, Box(), Box()};
            for (Part* x : {&l, &r})
                for (size_t i = x->b; i < x->e; ++i)
                {
                    x->box.grow(prims[i].box.lo, prims[i].box.hi);
                    const vec3 c = centreOf(prims[i].box);
                    x->cbox.grow(c, c);
                }
            return;
        }
        const int a = bestAxis;
        const float clo = p.cbox.lo[a], sa = scale[a];
        // Partition, gathering each side's centre box on the way.
        Box lc, rc;
        size_t i = p.b, j = p.e;
        while (i < j)
        {
            const vec3 c = centreOf(prims[i].box);
            if (std::min(kBins - 1, int((c[a] - clo) * sa)) <= bestBin)
            {
                lc.grow(c, c);
                ++i;
            }
            else
            {
                rc.grow(c, c);
                std::swap(prims[i], prims[--j]);
            }
        }
        l = Part{p.b, i, Box(), lc};
        r = Part{i, p.e, Box(), rc};
        for (int k = 0; k < kBins; ++k)
        {
            const Box bx = bins.box(a, k);
            (k <= bestBin ? l : r).box.grow(bx.lo, bx.hi);
        }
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
            {
                parts[np] = Part{i, i + 1, prims[i].box, Box()};
                ++np;
            }
        }
        else
        {
            parts[np++] = whole;
            while (np < kRayLanes)
            {
                int pick = -1;
                for (int i = 0; i < np; ++i)
                    if (parts[i].e - parts[i].b > size_t(kRayLanes) &&
                        (pick < 0 || parts[i].box.area() > parts[pick].box.area()))
                        pick = i;
                if (pick < 0)
                    break;
                const Part q = parts[pick];
                split(q, parts[pick], parts[np]);
                ++np;
            }
        }
        x->count = np;
        for (int i = 0; i < np; ++i)
        {
            const Part& q = parts[i];
            x->box[i] = q.box;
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
        return x;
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

// Gives leaf k's lanes its pack reference: one chunk each while its block
// has no more chunks than lanes, else the reference whole in the first lane;
// the boxes follow. Returns false when k has no lanes.
bool assignLanes(Mesh& m, int k)
{
    RayTree& t = m.rayTree;
    const int l0 = t.laneStart[size_t(k)], l1 = t.laneStart[size_t(k) + 1];
    if (l0 == l1)
        return false;
    const int r = bvhpack::refOf(m.bvhPack, k);
    const uint32_t* b = r < 0 ? m.bvhPack.words.data() + ~r : nullptr;
    const bool chunked = b && bvhpack::faceCount(b) > 0 && int(chunksOf(bvhpack::faceCount(b))) <= l1 - l0;
    const int used = chunked ? int(chunksOf(bvhpack::faceCount(b))) : 1;
    for (int j = l0; j < l1; ++j)
    {
        const int s = t.lanes[size_t(j)];
        RayNode& x = t.nodes[size_t(s / kRayLanes)];
        const int i = s % kRayLanes;
        const int c = j - l0;
        x.ref[i] = r;
        const uint8_t bit = uint8_t(1u << i);
        if (c >= used)
        {
            x.kind[i] = kRayDeadLane;
            if (x.live & bit)
                x.live = uint8_t(x.live & ~bit);
            setLane(x, i, vec3(kBig, kBig, kBig), vec3(-kBig, -kBig, -kBig));
            continue;
        }
        if (!(x.live & bit))
            x.live = uint8_t(x.live | bit);
        if (chunked)
        {
            x.kind[i] = int8_t(c);
            const Box bx = chunkBox(b, uint32_t(c));
            setLane(x, i, bx.lo, bx.hi);
        }
        else
        {
            x.kind[i] = kRayPackLane;
            const BVHNode& n = m.bvhNodes[size_t(k)];
            setLane(x, i, n.lo, n.hi);
        }
    }
    return true;
}

// The upward pass above the nodes holding the lanes of the listed leaves.
void refitAbove(Mesh& m, const std::vector<int>& dirty)
{
    RayTree& t = m.rayTree;
    thread_local std::vector<int> heap;
    thread_local std::vector<uint8_t> queued;
    heap.clear();
    if (queued.size() < t.nodes.size())
        queued.resize(t.nodes.size(), 0);
    for (int x : dirty)
        if (!queued[size_t(x)])
        {
            queued[size_t(x)] = 1;
            heap.push_back(x);
        }
    // Deepest first: a parent's index is below its children's, so the
    // largest index left has every child settled.
    std::make_heap(heap.begin(), heap.end());
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end());
        const int x = heap.back();
        heap.pop_back();
        queued[size_t(x)] = 0;
        if (!pushUp(t, x))
            continue;
        const int p = t.nodes[size_t(x)].parent / kRayLanes;
        if (!queued[size_t(p)])
        {
            queued[size_t(p)] = 1;
            heap.push_back(p);
            std::push_heap(heap.begin(), heap.end());
        }
    }
}

void noteLeaf(const RayTree& t, int k, std::vector<int>& dirty)
{
    for (int j = t.laneStart[size_t(k)]; j < t.laneStart[size_t(k) + 1]; ++j)
        dirty.push_back(t.lanes[size_t(j)] / kRayLanes);
}

}  // namespace

namespace raytree {

void clear(RayTree& t)
{
    t.nodes.clear();
    t.laneStart.clear();
    t.lanes.clear();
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
    // Lanes per leaf: one per chunk of its block.
    t.laneStart.assign(N + 1, 0);
    for (size_t k = 0; k < N; ++k)
    {
        if (m.bvhNodes[k].left >= 0)
            continue;
        const int r = bvhpack::refOf(pk, int(k));
        t.laneStart[k + 1] = r < 0 ? int(chunksOf(bvhpack::faceCount(pk.words.data() + ~r))) : 1;
    }
    for (size_t k = 0; k < N; ++k)
        t.laneStart[k + 1] += t.laneStart[k];
    const size_t P = size_t(t.laneStart[N]);
    std::vector<Prim> prims(P);
    const long NL = long(N);
#pragma omp parallel for schedule(static) if (NL > kParallelLeaves)
    for (long k = 0; k < NL; ++k)
    {
        const int l0 = t.laneStart[size_t(k)], l1 = t.laneStart[size_t(k) + 1];
        if (l0 == l1)
            continue;
        const int r = bvhpack::refOf(pk, int(k));
        const uint32_t* b = r < 0 ? pk.words.data() + ~r : nullptr;
        for (int j = l0; j < l1; ++j)
        {
            Prim& p = prims[size_t(j)];
            p.node = int(k);
            if (b && bvhpack::faceCount(b) > 0)
            {
                p.chunk = j - l0;
                p.box = chunkBox(b, uint32_t(j - l0));
            }
            else
            {
                p.chunk = -1;
                p.box.lo = m.bvhNodes[size_t(k)].lo;
                p.box.hi = m.bvhNodes[size_t(k)].hi;
            }
        }
    }
    Part all{0, P, Box(), Box()};
    for (const Prim& p : prims)
    {
        all.box.grow(p.box.lo, p.box.hi);
        const vec3 c = centreOf(p.box);
        all.cbox.grow(c, c);
    }
    Builder bld(prims);
    Draft* root = nullptr;
#pragma omp parallel if (P > kSerialPrims)
#pragma omp single
    root = bld.build(all);

    // Lay the drafts out in walk order: a node before its children.
    t.nodes.resize(bld.used.load());
    t.lanes.assign(P, -1);
    std::vector<std::pair<const Draft*, int>> st{{root, -1}};  // draft, parent lane
    int next = 0;
    while (!st.empty())
    {
        const auto [d, parent] = st.back();
        st.pop_back();
        const int x = next++;
        if (parent >= 0)
            t.nodes[size_t(parent / kRayLanes)].ref[parent % kRayLanes] = x;
        RayNode& r = t.nodes[size_t(x)];
        r = RayNode();
        r.parent = parent;
        r.live = uint8_t((1u << d->count) - 1);
        static_assert(kRayLanes <= 8, "live lanes fit one byte");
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
            if (d->child[i])
            {
                r.kind[i] = kRayNodeLane;
                continue;
            }
            const Prim& p = prims[size_t(d->prim[i])];
            r.ref[i] = bvhpack::refOf(pk, p.node);
            r.kind[i] = p.chunk >= 0 ? int8_t(p.chunk) : kRayPackLane;
            // Lanes of a leaf in chunk order.
            t.lanes[size_t(t.laneStart[size_t(p.node)] + std::max(0, p.chunk))] = kRayLanes * x + i;
        }
        for (int i = d->count - 1; i >= 0; --i)
            if (d->child[i])
                st.push_back({d->child[i], kRayLanes * x + i});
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
    // On one thread: a leaf's chunk count may have changed, and with it the
    // live lanes of nodes that other leaves share.
    const int N = int(t.laneStart.size()) - 1;
    for (int k = 0; k < N; ++k)
        assignLanes(m, k);
    for (size_t x = t.nodes.size(); x-- > 1;)
        pushUp(t, int(x));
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

void refitNodes(Mesh& m, const int* list, size_t n)
{
    RayTree& t = m.rayTree;
    if (t.nodes.empty() || t.packWords != m.bvhPack.words.size())
        return;
    thread_local std::vector<int> dirty;
    dirty.clear();
    for (size_t i = 0; i < n; ++i)
    {
        const int k = list[i];
        if (size_t(k) + 1 >= t.laneStart.size() || !assignLanes(m, k))
            continue;
        noteLeaf(t, k, dirty);
    }
    refitAbove(m, dirty);
}

void refitAll(Mesh& m)
{
    RayTree& t = m.rayTree;
    // Moved points change no chunk counts, so leaves fill their lanes in
    // parallel; a tree left behind by the pack is not worth refitting.
    if (t.nodes.empty() || t.packWords != m.bvhPack.words.size())
        return;
    const long N = long(t.laneStart.size()) - 1;
#pragma omp parallel for schedule(static) if (N > kParallelLeaves)
    for (long k = 0; k < N; ++k)
        assignLanes(m, int(k));
    for (size_t x = t.nodes.size(); x-- > 1;)
        pushUp(t, int(x));
}

}  // namespace raytree
