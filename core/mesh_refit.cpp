// BVH refit: boxes follow moved points; the tree's shape never changes.
#include <algorithm>

#include <omp.h>

#include "core/bvh_pack.h"
#include "core/normals_refit.h"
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

// Refits node's subtree, top levels as tasks in large trees; with `lanes`
// each node's ray-tree lanes follow its box and block while they are warm.
void refitTree(Mesh& m, int node, int depth, bool lanes)
{
    BVHNode& n = m.bvhNodes[size_t(node)];
    if (n.left < 0)
    {
        leafBox(m, node);
        if (lanes)
            raytree::nodeLanes(m, node);
        return;
    }
    const int l = n.left, r = n.right;
    if (depth > kRefitTaskDepth || m.bvhNodes.size() <= kRefitTaskNodes)
    {
        refitTree(m, l, depth + 1, lanes);
        refitTree(m, r, depth + 1, lanes);
    }
    else
    {
#pragma omp task default(shared) firstprivate(l, depth)
        refitTree(m, l, depth + 1, lanes);
#pragma omp task default(shared) firstprivate(r, depth)
        refitTree(m, r, depth + 1, lanes);
#pragma omp taskwait
    }
    unite(m, node);
    if (lanes)
        raytree::nodeLanes(m, node);
}

}  // namespace

void Mesh::refitNode(int node, int depth) { refitTree(*this, node, depth, false); }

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
    // The ray tree's lanes are refit in the same walk, then united above.
    const bool lanes = raytree::wholeRefitKept(*this);
    // Small trees stay on the calling thread: tasks are never made for them.
    if (bvhNodes.size() <= kRefitTaskNodes)
    {
        refitTree(*this, 0, 0, lanes);
    }
    else
    {
#pragma omp parallel
#pragma omp single
        refitTree(*this, 0, 0, lanes);
    }
    if (lanes)
        raytree::unitesAll(*this);
}

void meshrefit::normalsAndRefitAll(Mesh& m)
{
    // Below the tasks' size, or with a root leaf, the two run one by one.
    if (m.bvhNodes.size() <= kRefitTaskNodes || m.bvhNodes[0].left < 0 || !wholeNormalsUsable(m))
    {
        m.computeNormals();
        m.refitBVH();
        return;
    }
    // One team: the refit's tasks from one thread while the others share
    // the normals' blocks and then take tasks; the refit reads no normal.
    const bool lanes = raytree::wholeRefitKept(m);
    m.normals.resize(m.positions.size());
#pragma omp parallel
    {
#pragma omp single nowait
        refitTree(m, 0, 0, lanes);
        wholeNormalsShare(m);
    }
    if (lanes)
        raytree::unitesAll(m);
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
// their boxes and lanes, and the upward pass. Below a cut depth the upward
// pass runs per subtree (the one rooted at depth cut + 1 above each leaf),
// each taken whole by one thread; the last thread to finish unites the few
// nodes above the cut. Every box is an exact union and lanes are per leaf,
// so no result depends on the order the threads take their parts in.
struct RefitAroundRun
{
    // A node to unite and its depth.
    struct Due
    {
        int depth, node;
    };

    Mesh& m;
    const std::vector<int>& points;
    uint8_t* mark;
    std::vector<int>& found;
    std::vector<std::vector<int>>& levels;  // above the cut, by depth
    std::vector<int>& parentDepth;  // per found leaf
    std::vector<int>& groupOf;  // per found leaf: its subtree root, -1 above the cut
    std::vector<std::vector<Due>>& groups;  // per subtree: its leaves' parents
    std::vector<int>& groupIndex;  // per node: its subtree's index, -1 none
    std::vector<int>& roots;  // the subtree roots, in group order
    std::vector<int>& dirty;
    std::vector<int>& late;
    bool packed = false, lanes = false, whole = false;
    int cut = 0;
    int groupCount = 0;
    int finished = 0;  // threads done with the subtrees

    RefitAroundRun(Mesh& mesh, const std::vector<int>& pts, uint8_t* mk, std::vector<int>& f,
                   std::vector<std::vector<int>>& lv, std::vector<int>& pd, std::vector<int>& go,
                   std::vector<std::vector<Due>>& gs, std::vector<int>& gi, std::vector<int>& rt,
                   std::vector<int>& d, std::vector<int>& l)
        : m(mesh), points(pts), mark(mk), found(f), levels(lv), parentDepth(pd), groupOf(go), groups(gs),
          groupIndex(gi), roots(rt), dirty(d), late(l)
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

    // After gather, on one thread: the marks cleared, whether the whole
    // tree is refitted instead, and the cut: about 2^8 nodes' depth above a
    // balanced tree's leaves.
    void decide()
    {
        for (int leaf : found)
            mark[size_t(leaf)] = 0;
        const size_t N = m.bvhNodes.size();
        whole = found.size() > N / 4;
        packed = m.packCurrent();
        lanes = packed && !m.rayTree.nodes.empty() && m.rayTree.packWords == m.bvhPack.words.size();
        parentDepth.resize(found.size());
        groupOf.resize(found.size());
        dirty.clear();
        late.clear();
        int lg = 0;
        while ((size_t(2) << lg) <= N)
            ++lg;
        cut = std::max(0, lg - 8);
        finished = 0;
    }

    // The leaves' boxes with their ray-tree lanes, the depth of their
    // parents and the subtree each parent is in.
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
            int d = -1, g = -1;
            if (leaf < parents && parent[leaf] >= 0)
            {
                d = 0;
                for (int u = parent[leaf]; parent[u] >= 0; u = parent[u])
                    ++d;
                if (d > cut)
                {
                    g = parent[leaf];
                    for (int s = d; s > cut + 1; --s)
                        g = parent[g];
                }
            }
            parentDepth[size_t(i)] = d;
            groupOf[size_t(i)] = g;
        }
#pragma omp critical(refitAroundLanes)
        {
            dirty.insert(dirty.end(), dirtyMine.begin(), dirtyMine.end());
            late.insert(late.end(), lateMine.begin(), lateMine.end());
        }
    }

    // On one thread: the leaves' parents, each once, into their subtree's
    // list or by depth above the cut.
    void sortParents()
    {
        if (levels.size() <= size_t(cut))
            levels.resize(size_t(cut) + 1);
        groupCount = 0;
        for (size_t i = 0; i < found.size(); ++i)
        {
            const int d = parentDepth[i];
            if (d < 0)
                continue;
            const int a = m.nodeParent[size_t(found[i])];
            if (mark[size_t(a)])
                continue;
            mark[size_t(a)] = 1;
            const int g = groupOf[i];
            if (g < 0)
            {
                levels[size_t(d)].push_back(a);
                continue;
            }
            int& k = groupIndex[size_t(g)];
            if (k < 0)
            {
                k = groupCount++;
                if (groups.size() < size_t(groupCount))
                    groups.resize(size_t(groupCount));
                roots.push_back(g);
            }
            groups[size_t(k)].push_back(Due{d, a});
        }
        for (int g : roots)
            groupIndex[size_t(g)] = -1;
        roots.clear();
    }

    // Unites a's box; when it changed, a's parent is due next (once).
    bool uniteOne(int a)
    {
        __atomic_store_n(mark + a, uint8_t(0), __ATOMIC_RELAXED);
        return uniteChanged(m, a, packed);
    }

    // One subtree on this thread, level by level from its deepest; the
    // root's parent, when due, joins `above`.
    void uniteGroup(std::vector<Due>& due, std::vector<std::vector<int>>& byDepth, std::vector<int>& above)
    {
        int deepest = cut + 1;
        for (const Due& x : due)
        {
            const size_t k = size_t(x.depth - cut - 1);
            if (byDepth.size() <= k)
                byDepth.resize(k + 1);
            byDepth[k].push_back(x.node);
            deepest = std::max(deepest, x.depth);
        }
        due.clear();
        for (int k = deepest - cut - 1; k >= 0; --k)
        {
            std::vector<int>& here = byDepth[size_t(k)];
            for (size_t i = 0; i < here.size(); ++i)
            {
                const int a = here[i];
                if (!uniteOne(a))
                    continue;
                const int u = m.nodeParent[size_t(a)];
                if (k > 0)
                {
                    if (!mark[size_t(u)])
                    {
                        mark[size_t(u)] = 1;
                        byDepth[size_t(k) - 1].push_back(u);
                    }
                }
                else if (u >= 0 && claim(mark + u))
                    above.push_back(u);
            }
            here.clear();
        }
    }

    // The nodes above the cut, on one thread, from the cut up.
    void uniteTop()
    {
        for (int d = std::min(cut, int(levels.size()) - 1); d >= 0; --d)
        {
            std::vector<int>& here = levels[size_t(d)];
            for (size_t i = 0; i < here.size(); ++i)
            {
                const int a = here[i];
                if (!uniteOne(a))
                    continue;
                const int u = m.nodeParent[size_t(a)];
                if (u >= 0 && d > 0 && !mark[size_t(u)])
                {
                    mark[size_t(u)] = 1;
                    levels[size_t(d) - 1].push_back(u);
                }
            }
        }
    }

    // The upward pass, every thread of the team in it: the subtrees shared
    // out, then the top on the thread that finishes last.
    void upward()
    {
        thread_local std::vector<std::vector<int>> byDepth;
        std::vector<int> above;
#pragma omp for schedule(dynamic, 1) nowait
        for (int k = 0; k < groupCount; ++k)
            uniteGroup(groups[size_t(k)], byDepth, above);
        if (!above.empty())
        {
#pragma omp critical(refitAroundUp)
            levels[size_t(cut)].insert(levels[size_t(cut)].end(), above.begin(), above.end());
        }
        if (__atomic_add_fetch(&finished, 1, __ATOMIC_ACQ_REL) == omp_get_num_threads())
            uniteTop();
    }
};

}  // namespace

void Mesh::refitAround(const std::vector<int>& points) { meshrefit::refitAroundWith(*this, points, nullptr, nullptr); }

void meshrefit::refitAroundWith(Mesh& m, const std::vector<int>& points, void (*alongside)(void*, int), void* ctx)
{
    if (m.bvhNodes.empty() || m.faces.size() != m.faceLeaf.size() || m.overflowSlot.size() != m.positions.size())
    {
        if (alongside)
        {
#pragma omp parallel
            {
                alongside(ctx, 0);
#pragma omp barrier
                alongside(ctx, 1);
#pragma omp barrier
                alongside(ctx, 2);
            }
        }
        if (!m.bvhNodes.empty())
            m.refitBVH();
        return;
    }
    // Per-thread scratch, reused between calls; only the marks set here
    // are cleared again, so a call costs its leaves, not the tree's size.
    const size_t N = m.bvhNodes.size();
    thread_local std::vector<uint8_t> markStore;
    thread_local std::vector<int> leaves, parentDepth, groupOf, groupIndex, roots, dirty, late;
    thread_local std::vector<std::vector<int>> levels;
    thread_local std::vector<std::vector<RefitAroundRun::Due>> groups;
    if (markStore.size() < N)
        markStore.resize(N, 0);
    if (groupIndex.size() < N)
        groupIndex.resize(N, -1);
    leaves.clear();
    RefitAroundRun run(m, points, markStore.data(), leaves, levels, parentDepth, groupOf, groups, groupIndex, roots,
                       dirty, late);
    // The ray tree's upward pass shares the team when no leaf needs its
    // ancestors' boxes first: its lanes were set with the leaves' boxes.
    // Inside the region the scratch names would be each thread's own, so
    // the lambda reaches them through `run`.
    raytree::Upward* rayUp = nullptr;
    auto tail = [&] {
        run.leafBoxes();
#pragma omp barrier
#pragma omp single nowait
        run.sortParents();
#pragma omp single nowait
        if (run.lanes && run.late.empty())
            rayUp = raytree::planUpward(m, run.dirty);
#pragma omp barrier
        run.upward();
        if (rayUp)
            raytree::runUpward(rayUp);
    };
    // Many points or work alongside: one team for the whole refit, woken
    // once.
    const long P = long(points.size());
    const bool team = P > kParallelPoints || alongside;
    if (team)
    {
#pragma omp parallel
        {
            if (alongside)
                alongside(ctx, 0);
            run.gather();
#pragma omp barrier
            if (alongside)
                alongside(ctx, 1);
#pragma omp single
            run.decide();
            if (alongside)
                alongside(ctx, 2);
            if (!run.whole)
                tail();
        }
    }
    else
    {
        // A region of its own on this one thread: the gather's loop is
        // shared out over the innermost team, which would otherwise be the
        // caller's (a thread of it would take only its share of the points).
#pragma omp parallel num_threads(1)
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
        m.refitBVH();
        return;
    }
    if (rayUp)
        return;
    // Leaves split after the ray tree was built take their ancestors'
    // lanes, whose boxes the upward pass has just set.
    if (run.lanes)
        raytree::refitNodes(m, late.data(), late.size(), dirty);
    else
        raytree::refitNodes(m, leaves.data(), leaves.size());
}
