// BVH refit: boxes follow moved points; the tree's shape never changes.
#include <algorithm>

#include <omp.h>

#include "core/bvh_pack.h"
#include "core/ray_refit.h"

namespace {

constexpr float kBig = 1e30f;
// Trees above this many nodes refit their top levels as parallel tasks.
constexpr size_t kRefitTaskNodes = 20000;
// Deepest level whose children still become tasks.
constexpr int kRefitTaskDepth = 5;
// Listed points and touched leaves above which refitAround works in parallel.
constexpr long kParallelPoints = 8192;
constexpr long kParallelLeaves = 512;

// Box of leaf k from its run and its extra list; a current pack gets its
// point copies and the box too. The ray tree's lane for k follows in the
// caller's upward pass.
void leafBox(Mesh& m, int k)
{
    BVHNode& n = m.bvhNodes[size_t(k)];
    if (m.packCurrent())
    {
        bvhpack::refreshBlock(m, k, n.lo, n.hi);
        bvhpack::storeBox(m.bvhPack, n, k);
        return;
    }
    vec3 lo(kBig, kBig, kBig), hi(-kBig, -kBig, -kBig);
    const vec3* p = m.positions.data();
    const Face* fs = m.faces.data();
    const size_t F = m.faces.size();
    for (int i = n.first; i < n.first + n.count; ++i)
    {
        size_t fi = size_t(m.leafFaces[size_t(i)]);
        if (fi >= F)
            continue;
        const Face& f = fs[fi];
        growBox(lo, hi, p[f[0]]);
        growBox(lo, hi, p[f[1]]);
        growBox(lo, hi, p[f[2]]);
        if (f[3] >= 0)
            growBox(lo, hi, p[f[3]]);
    }
    if (n.extra >= 0)
        for (int f : m.leafExtra[size_t(n.extra)])
        {
            if (size_t(f) >= F)
                continue;
            vec3 a, b;
            m.faceBounds(f, a, b);
            growBox(lo, hi, a);
            growBox(lo, hi, b);
        }
    n.lo = lo;
    n.hi = hi;
}

// Box of inner node a from its children's; true when it changed.
inline bool uniteChanged(Mesh& m, int a, bool packed)
{
    BVHNode& n = m.bvhNodes[size_t(a)];
    vec3 lo, hi;
    if (packed)
    {
        // The children's boxes side by side in a's pair: one line.
        const BVHPair& q = m.bvhPack.pairs[size_t(bvhpack::refOf(m.bvhPack, a))];
        lo = vmin(vec3(q.lox[0], q.loy[0], q.loz[0]), vec3(q.lox[1], q.loy[1], q.loz[1]));
        hi = vmax(vec3(q.hix[0], q.hiy[0], q.hiz[0]), vec3(q.hix[1], q.hiy[1], q.hiz[1]));
    }
    else
    {
        const BVHNode &l = m.bvhNodes[size_t(n.left)], &r = m.bvhNodes[size_t(n.right)];
        lo = vmin(l.lo, r.lo);
        hi = vmax(l.hi, r.hi);
    }
    const bool same = lo == n.lo && hi == n.hi;
    n.lo = lo;
    n.hi = hi;
    if (packed)
        bvhpack::storeBox(m.bvhPack, n, a);
    return !same;
}

inline void unite(Mesh& m, int k)
{
    std::vector<BVHNode>& nodes = m.bvhNodes;
    BVHNode& n = nodes[size_t(k)];
    const BVHNode &a = nodes[size_t(n.left)], &b = nodes[size_t(n.right)];
    n.lo = vmin(a.lo, b.lo);
    n.hi = vmax(a.hi, b.hi);
    if (m.packCurrent())
        bvhpack::storeBox(m.bvhPack, n, k);
}

}  // namespace

void Mesh::refitNode(int node, int depth)
{
    BVHNode& n = bvhNodes[size_t(node)];
    if (n.left < 0)
    {
        leafBox(*this, node);
        return;
    }
    const int l = n.left, r = n.right;
    if (depth > kRefitTaskDepth || bvhNodes.size() <= kRefitTaskNodes)
    {
        refitNode(l, depth + 1);
        refitNode(r, depth + 1);
    }
    else
    {
#pragma omp task default(shared) firstprivate(l, depth)
        refitNode(l, depth + 1);
#pragma omp task default(shared) firstprivate(r, depth)
        refitNode(r, depth + 1);
#pragma omp taskwait
    }
    unite(*this, node);
}

void Mesh::refitBVH()
{
    if (bvhNodes.empty())
        return;
    if (bvhNodes[0].left < 0)
    {
        leafBox(*this, 0);
        raytree::refitAll(*this);
        return;
    }
    // Small trees stay on the calling thread: tasks are never made for them.
    if (bvhNodes.size() <= kRefitTaskNodes)
    {
        refitNode(bvhNodes[0].left, 1);
        refitNode(bvhNodes[0].right, 1);
        unite(*this, 0);
        raytree::refitAll(*this);
        return;
    }
#pragma omp parallel
#pragma omp single
    {
        const int l = bvhNodes[0].left, r = bvhNodes[0].right;
#pragma omp task default(shared) firstprivate(l)
        refitNode(l, 1);
#pragma omp task default(shared) firstprivate(r)
        refitNode(r, 1);
#pragma omp taskwait
        unite(*this, 0);
    }
    raytree::refitAll(*this);
}

void Mesh::refitLeaf(int leaf)
{
    if (bvhNodes[size_t(leaf)].left >= 0)
        uniteChanged(*this, leaf, packCurrent());
    else
        leafBox(*this, leaf);
    if (size_t(leaf) < nodeParent.size())
    {
        const bool packed = packCurrent();
        for (int a = nodeParent[size_t(leaf)]; a >= 0; a = nodeParent[size_t(a)])
            if (!uniteChanged(*this, a, packed))
                break;
    }
    raytree::refitNodes(*this, &leaf, 1);
}

void Mesh::refitAround(const std::vector<int>& points)
{
    if (bvhNodes.empty())
        return;
    if (faces.size() != faceLeaf.size() || overflowSlot.size() != positions.size())
    {
        refitBVH();
        return;
    }
    // Per-thread scratch, reused between calls; only the marks set here
    // are cleared again, so a call costs its leaves, not the tree's size.
    const size_t N = bvhNodes.size();
    thread_local std::vector<uint8_t> markStore;
    thread_local std::vector<int> leaves;
    thread_local std::vector<std::vector<int>> levels;
    if (markStore.size() < N)
        markStore.resize(N, 0);
    uint8_t* mark = markStore.data();
    // The caller's list: inside a parallel region the name would be each
    // thread's own.
    std::vector<int>& found = leaves;
    found.clear();
    const long P = long(points.size());
    if (P > kParallelPoints)
    {
        // Leaves in any order: each is refitted alone and the boxes above
        // are exact unions, so the result does not depend on it.
#pragma omp parallel
        {
            std::vector<int> mine;
#pragma omp for schedule(static) nowait
            for (long i = 0; i < P; ++i)
            {
                IdxSpan fs = facesOf(points[size_t(i)]);
                for (const int* f = fs.begin; f != fs.end; ++f)
                {
                    if (size_t(*f) >= faceLeaf.size())
                        continue;
                    const int leaf = faceLeaf[size_t(*f)];
                    if (leaf < 0 || size_t(leaf) >= N || __atomic_load_n(mark + leaf, __ATOMIC_RELAXED) ||
                        __atomic_exchange_n(mark + leaf, uint8_t(1), __ATOMIC_RELAXED))
                        continue;
                    mine.push_back(leaf);
                }
            }
#pragma omp critical(refitAroundLeaves)
            found.insert(found.end(), mine.begin(), mine.end());
        }
    }
    else
    {
        for (int v : points)
        {
            IdxSpan fs = facesOf(v);
            for (const int* f = fs.begin; f != fs.end; ++f)
            {
                if (size_t(*f) >= faceLeaf.size())
                    continue;
                int leaf = faceLeaf[size_t(*f)];
                if (leaf < 0 || size_t(leaf) >= N || mark[size_t(leaf)])
                    continue;
                mark[size_t(leaf)] = 1;
                found.push_back(leaf);
            }
        }
    }
    for (int leaf : found)
        mark[size_t(leaf)] = 0;
    if (found.size() > N / 4)
    {
        refitBVH();
        return;
    }
    // The leaves' boxes with their ray-tree lanes and the depth of their
    // parents, on the team; then one upward pass level by level from the
    // deepest, so every changed box is united once, after its children.
    // Lanes are per leaf and the boxes above are exact unions, so no result
    // depends on the split.
    const long L = long(found.size());
    const bool packed = packCurrent();
    const bool lanes = packed && !rayTree.nodes.empty() && rayTree.packWords == bvhPack.words.size();
    thread_local std::vector<int> parentDepth, dirty, late;
    parentDepth.resize(size_t(L));
    dirty.clear();
    late.clear();
    {
        int* depthOut = parentDepth.data();
        std::vector<int>& dirtyAll = dirty;
        std::vector<int>& lateAll = late;
        const int* leafList = found.data();
        const int* parent = nodeParent.data();
        const long parents = long(nodeParent.size());
#pragma omp parallel if (L > kParallelLeaves)
        {
            std::vector<int> dirtyMine, lateMine;
#pragma omp for schedule(static) nowait
            for (long i = 0; i < L; ++i)
            {
                const int leaf = leafList[i];
                leafBox(*this, leaf);
                if (lanes && !raytree::refitLeafLanes(*this, leaf, dirtyMine))
                    lateMine.push_back(leaf);
                int d = -1;
                if (leaf < parents && parent[leaf] >= 0)
                {
                    d = 0;
                    for (int u = parent[leaf]; parent[u] >= 0; u = parent[u])
                        ++d;
                }
                depthOut[i] = d;
            }
#pragma omp critical(refitAroundLanes)
            {
                dirtyAll.insert(dirtyAll.end(), dirtyMine.begin(), dirtyMine.end());
                lateAll.insert(lateAll.end(), lateMine.begin(), lateMine.end());
            }
        }
    }
    int deepest = -1;
    for (long i = 0; i < L; ++i)
    {
        const int d = parentDepth[size_t(i)];
        if (d < 0)
            continue;
        const int a = nodeParent[size_t(found[size_t(i)])];
        if (mark[size_t(a)])
            continue;
        mark[size_t(a)] = 1;
        if (levels.size() <= size_t(d))
            levels.resize(size_t(d) + 1);
        levels[size_t(d)].push_back(a);
        deepest = std::max(deepest, d);
    }
    for (int d = deepest; d >= 0; --d)
    {
        for (int a : levels[size_t(d)])
        {
            mark[size_t(a)] = 0;
            if (!uniteChanged(*this, a, packed))
                continue;
            const int up = nodeParent[size_t(a)];
            if (up >= 0 && !mark[size_t(up)])
            {
                mark[size_t(up)] = 1;
                levels[size_t(d) - 1].push_back(up);
            }
        }
        levels[size_t(d)].clear();
    }
    // Leaves split after the ray tree was built take their ancestors'
    // lanes, whose boxes the upward pass has just set.
    if (lanes)
        raytree::refitNodes(*this, late.data(), late.size(), dirty);
    else
        raytree::refitNodes(*this, found.data(), found.size());
}
