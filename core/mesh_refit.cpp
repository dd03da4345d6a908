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
// Nodes of one level above which the upward pass shares the level out.
constexpr long kParallelUnite = 256;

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

namespace {

// The local refit's phases on one team: the leaves under the listed points,
// their boxes and lanes, and the upward pass level by level from the
// deepest. Every box is an exact union and lanes are per leaf, so no result
// depends on the order the threads take their parts in.
struct RefitAroundRun
{
    Mesh& m;
    const std::vector<int>& points;
    uint8_t* mark;
    std::vector<int>& found;
    std::vector<std::vector<int>>& levels;
    std::vector<int>& parentDepth;
    std::vector<int>& dirty;
    std::vector<int>& late;
    bool packed = false, lanes = false, whole = false;
    int deepest = -1;

    RefitAroundRun(Mesh& mesh, const std::vector<int>& pts, uint8_t* mk, std::vector<int>& f,
                   std::vector<std::vector<int>>& lv, std::vector<int>& pd, std::vector<int>& d,
                   std::vector<int>& l)
        : m(mesh), points(pts), mark(mk), found(f), levels(lv), parentDepth(pd), dirty(d), late(l)
    {
    }

    // True for the one thread that sets the flag.
    static bool claim(uint8_t* flag)
    {
        return !__atomic_load_n(flag, __ATOMIC_RELAXED) && !__atomic_exchange_n(flag, uint8_t(1), __ATOMIC_RELAXED);
    }

    // The leaves of the listed points' faces, each once, into `found` (any
    // order); inside a parallel region every thread takes a share.
    void gather()
    {
        const size_t N = m.bvhNodes.size();
        const long P = long(points.size());
        std::vector<int> mine;
#pragma omp for schedule(static) nowait
        for (long i = 0; i < P; ++i)
        {
            IdxSpan fs = m.facesOf(points[size_t(i)]);
            for (const int* f = fs.begin; f != fs.end; ++f)
            {
                if (size_t(*f) >= m.faceLeaf.size())
                    continue;
                const int leaf = m.faceLeaf[size_t(*f)];
                if (leaf < 0 || size_t(leaf) >= N || !claim(mark + leaf))
                    continue;
                mine.push_back(leaf);
            }
        }
#pragma omp critical(refitAroundLeaves)
        found.insert(found.end(), mine.begin(), mine.end());
    }

    // After gather, on one thread: the marks cleared and whether the whole
    // tree is refitted instead.
    void decide()
    {
        for (int leaf : found)
            mark[size_t(leaf)] = 0;
        whole = found.size() > m.bvhNodes.size() / 4;
        packed = m.packCurrent();
        lanes = packed && !m.rayTree.nodes.empty() && m.rayTree.packWords == m.bvhPack.words.size();
        parentDepth.resize(found.size());
        dirty.clear();
        late.clear();
    }

    // The leaves' boxes with their ray-tree lanes and the depth of their
    // parents.
    void leafBoxes()
    {
        const long L = long(found.size());
        const int* parent = m.nodeParent.data();
        const long parents = long(m.nodeParent.size());
        std::vector<int> dirtyMine, lateMine;
#pragma omp for schedule(static) nowait
        for (long i = 0; i < L; ++i)
        {
            const int leaf = found[size_t(i)];
            leafBox(m, leaf);
            if (lanes && !raytree::refitLeafLanes(m, leaf, dirtyMine))
                lateMine.push_back(leaf);
            int d = -1;
            if (leaf < parents && parent[leaf] >= 0)
            {
                d = 0;
                for (int u = parent[leaf]; parent[u] >= 0; u = parent[u])
                    ++d;
            }
            parentDepth[size_t(i)] = d;
        }
#pragma omp critical(refitAroundLanes)
        {
            dirty.insert(dirty.end(), dirtyMine.begin(), dirtyMine.end());
            late.insert(late.end(), lateMine.begin(), lateMine.end());
        }
    }

    // On one thread: the leaves' parents by depth.
    void sortParents()
    {
        deepest = -1;
        for (size_t i = 0; i < found.size(); ++i)
        {
            const int d = parentDepth[i];
            if (d < 0)
                continue;
            const int a = m.nodeParent[size_t(found[i])];
            if (mark[size_t(a)])
                continue;
            mark[size_t(a)] = 1;
            if (levels.size() <= size_t(d))
                levels.resize(size_t(d) + 1);
            levels[size_t(d)].push_back(a);
            deepest = std::max(deepest, d);
        }
    }

    // Unites the nodes of level d; a changed one's parent joins level d - 1.
    void uniteNode(int a, std::vector<int>& up)
    {
        __atomic_store_n(mark + a, uint8_t(0), __ATOMIC_RELAXED);
        if (!uniteChanged(m, a, packed))
            return;
        const int u = m.nodeParent[size_t(a)];
        if (u >= 0 && claim(mark + u))
            up.push_back(u);
    }
    // A level of many nodes, shared by the team; every thread calls it.
    void uniteShared(int d)
    {
        std::vector<int>& here = levels[size_t(d)];
        const long n = long(here.size());
        std::vector<int> up;
#pragma omp for schedule(static) nowait
        for (long i = 0; i < n; ++i)
            uniteNode(here[size_t(i)], up);
        if (!up.empty())
        {
#pragma omp critical(refitAroundUp)
            levels[size_t(d) - 1].insert(levels[size_t(d) - 1].end(), up.begin(), up.end());
        }
#pragma omp barrier
    }
    // A level on one thread.
    void uniteAlone(int d)
    {
        const std::vector<int>& here = levels[size_t(d)];
        std::vector<int>& up = d > 0 ? levels[size_t(d) - 1] : dirtyUp;
        for (size_t i = 0; i < here.size(); ++i)
            uniteNode(here[i], up);
    }

    // The upward pass, every thread of the team in it. A run of small levels
    // goes to one thread at once, so the team meets once per run, not once
    // per level; the levels are united in the same order either way.
    void upward()
    {
        int d = deepest;
        while (d >= 0)
        {
            if (long(levels[size_t(d)].size()) > kParallelUnite)
            {
                uniteShared(d--);
                continue;
            }
            auto small = [&](int e) { return e >= 0 && long(levels[size_t(e)].size()) <= kParallelUnite; };
#pragma omp single
            {
                int e = d;
                do
                    uniteAlone(e--);
                while (small(e));
            }
            // The run's levels and the one after are final now: every
            // thread finds the same end.
            do
                --d;
            while (small(d));
        }
    }

    // The root's parent list: never filled (the root has none).
    std::vector<int> dirtyUp;
};

}  // namespace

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
    thread_local std::vector<int> leaves, parentDepth, dirty, late;
    thread_local std::vector<std::vector<int>> levels;
    if (markStore.size() < N)
        markStore.resize(N, 0);
    leaves.clear();
    RefitAroundRun run(*this, points, markStore.data(), leaves, levels, parentDepth, dirty, late);
    // Many points: one team for the whole refit, woken once.
    const long P = long(points.size());
    const bool team = P > kParallelPoints;
    auto tail = [&run] {
        run.leafBoxes();
#pragma omp barrier
#pragma omp single
        run.sortParents();
        run.upward();
    };
    if (team)
    {
#pragma omp parallel
        {
            run.gather();
#pragma omp barrier
#pragma omp single
            run.decide();
            if (!run.whole)
                tail();
        }
    }
    else
    {
        run.gather();
        run.decide();
        if (!run.whole)
        {
#pragma omp parallel if (long(leaves.size()) > kParallelLeaves)
            tail();
        }
    }
    for (std::vector<int>& l : levels)
        l.clear();
    if (run.whole)
    {
        refitBVH();
        return;
    }
    // Leaves split after the ray tree was built take their ancestors'
    // lanes, whose boxes the upward pass has just set.
    if (run.lanes)
        raytree::refitNodes(*this, late.data(), late.size(), dirty);
    else
        raytree::refitNodes(*this, leaves.data(), leaves.size());
}
