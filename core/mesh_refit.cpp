// BVH refit: boxes follow moved points; the tree's shape never changes.
#include <algorithm>

#include <omp.h>

#include "core/bvh_pack.h"

namespace {

constexpr float kBig = 1e30f;
// Trees above this many nodes refit their top levels as parallel tasks.
constexpr size_t kRefitTaskNodes = 20000;
// Deepest level whose children still become tasks.
constexpr int kRefitTaskDepth = 5;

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
    thread_local std::vector<uint8_t> mark;
    thread_local std::vector<int> leaves;
    if (mark.size() < N)
        mark.resize(N, 0);
    leaves.clear();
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
            leaves.push_back(leaf);
        }
    }
    for (int leaf : leaves)
        mark[size_t(leaf)] = 0;
    if (leaves.size() > N / 4)
    {
        refitBVH();
        return;
    }
    // The leaves' boxes, then one upward pass: a parent's index is below
    // its children's, so taking the largest index queued first settles every
    // child before its parent, and each changed box is united once.
    for (int leaf : leaves)
        leafBox(*this, leaf);
    const bool packed = packCurrent();
    thread_local std::vector<int> heap;
    heap.clear();
    for (int leaf : leaves)
    {
        const int a = size_t(leaf) < nodeParent.size() ? nodeParent[size_t(leaf)] : -1;
        if (a >= 0 && !mark[size_t(a)])
        {
            mark[size_t(a)] = 1;
            heap.push_back(a);
        }
    }
    std::make_heap(heap.begin(), heap.end());
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end());
        const int a = heap.back();
        heap.pop_back();
        mark[size_t(a)] = 0;
        if (!uniteChanged(*this, a, packed))
            continue;
        const int up = nodeParent[size_t(a)];
        if (up >= 0 && !mark[size_t(up)])
        {
            mark[size_t(up)] = 1;
            heap.push_back(up);
            std::push_heap(heap.begin(), heap.end());
        }
    }
    raytree::refitNodes(*this, leaves.data(), leaves.size());
}
