// Face BVH: full build over Morton-ordered faces, greedy descent and the
// local growth used by topology patching.
#include <algorithm>
#include <numeric>

#include <omp.h>

#include "core/bvh_build.h"
#include "core/bvh_pack.h"
#include "core/no_init.h"
#include "core/parallel_sort.h"
#include "core/sysmem.h"

namespace {

constexpr float kBig = 1e30f;
// Face counts at or below which the passes of a build stay on one thread:
// starting a team costs more than the work.
constexpr long kSerialFaces = 20000;

inline void emptyBox(vec3& lo, vec3& hi)
{
    lo = vec3(kBig, kBig, kBig);
    hi = vec3(-kBig, -kBig, -kBig);
}

inline void growFace(vec3& lo, vec3& hi, const vec3* p, const Face& f)
{
    growBox(lo, hi, p[f[0]]);
    growBox(lo, hi, p[f[1]]);
    growBox(lo, hi, p[f[2]]);
    if (f[3] >= 0)
        growBox(lo, hi, p[f[3]]);
}

inline vec3 centroid(const vec3* p, const Face& f)
{
    vec3 c;
    if (f[3] < 0)
    {
        c += p[f[0]];
        c += p[f[1]];
        c += p[f[2]];
        return c / 3.0f;
    }
    c += p[f[0]];
    c += p[f[1]];
    c += p[f[2]];
    c += p[f[3]];
    return c / 4.0f;
}

// Float to unsigned truncation that stays defined for NaN and huge values.
inline uint64_t cellOf(float v)
{
    return v >= 0.0f && v < 1.8e19f ? uint64_t(v) : 0;
}

inline float boxDist2(const BVHNode& n, vec3 p)
{
    float dx = std::min(n.hi.x, std::max(n.lo.x, p.x)) - p.x;
    float dy = std::min(n.hi.y, std::max(n.lo.y, p.y)) - p.y;
    float dz = std::min(n.hi.z, std::max(n.lo.z, p.z)) - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// Box of a run of the build list and of its centroids.
inline void runBoxes(const vec3* p, const std::vector<Face>& faces, const std::vector<int>& list,
                     const std::vector<vec3>& centroids, int first, int count, vec3& lo, vec3& hi, vec3& clo,
                     vec3& chi)
{
    emptyBox(lo, hi);
    emptyBox(clo, chi);
    for (int i = first; i < first + count; ++i)
    {
        growFace(lo, hi, p, faces[size_t(list[size_t(i)])]);
        growBox(clo, chi, centroids[size_t(i)]);
    }
}

// The axis of the longest side of a box of extent e; ties go to the later axis.
inline int longestAxis(vec3 e)
{
    if (e.x > e.y)
        return e.x > e.z ? 0 : 2;
    return e.y > e.z ? 1 : 2;
}

// Reorders a run so that its first half holds the faces whose centroids lie
// lowest along the longest side of the centroid box; returns the half count.
int splitRun(std::vector<int>& list, std::vector<vec3>& centroids, int first, int count, vec3 clo, vec3 chi)
{
    const int axis = longestAxis(chi - clo);
    const int h = count / 2;
    std::vector<int> perm(static_cast<size_t>(count));
    std::iota(perm.begin(), perm.end(), first);
    std::nth_element(perm.begin(), perm.begin() + h, perm.end(), [&](int a, int b) {
        return centroids[size_t(a)][axis] < centroids[size_t(b)][axis];
    });
    std::vector<int> runFaces(static_cast<size_t>(count));
    std::vector<vec3> runCent(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        runFaces[size_t(i)] = list[size_t(perm[size_t(i)])];
        runCent[size_t(i)] = centroids[size_t(perm[size_t(i)])];
    }
    std::copy(runFaces.begin(), runFaces.end(), list.begin() + first);
    std::copy(runCent.begin(), runCent.end(), centroids.begin() + first);
    return h;
}

}  // namespace

int BvhBuild::nodesFor(int n)
{
    if (n <= kLeafMax)
        return 1;
    auto it = counts.find(n);
    if (it != counts.end())
        return it->second;
    int c = 1 + nodesFor(n / 2) + nodesFor(n - n / 2);
    counts.emplace(n, c);
    return c;
}

void BvhBuild::build(int k, int first, int n, int parentNode)
{
    parent[size_t(k)] = parentNode;
    BVHNode& node = nodes[size_t(k)];
    if (n <= kLeafMax)
    {
        const vec3* p = mesh.positions.data();
        const Face* fs = mesh.faces.data();
        vec3 lo, hi;
        emptyBox(lo, hi);
        for (int i = first; i < first + n; ++i)
        {
            int f = leafFaces[size_t(i)];
            growFace(lo, hi, p, fs[f]);
            faceLeaf[size_t(f)] = k;
        }
        node.lo = lo;
        node.hi = hi;
        node.left = node.right = -1;
        node.first = first;
        node.count = n;
        node.extra = -1;
        return;
    }
    int h = n / 2;
    int l = k + 1, r = k + 1 + storedCount(h);
    if (n > kBuildTaskMin)
    {
#pragma omp task default(shared) firstprivate(l, first, h, k)
        build(l, first, h, k);
#pragma omp task default(shared) firstprivate(r, first, h, n, k)
        build(r, first + h, n - h, k);
#pragma omp taskwait
    }
    else
    {
        build(l, first, h, k);
        build(r, first + h, n - h, k);
    }
    const BVHNode &a = nodes[size_t(l)], &b = nodes[size_t(r)];
    node.lo = vmin(a.lo, b.lo);
    node.hi = vmax(a.hi, b.hi);
    node.left = l;
    node.right = r;
    node.first = 0;
    node.count = 0;
    node.extra = -1;
}

void Mesh::buildBVH()
{
    // The build writes every node, parent, leaf face and face leaf: arrays
    // of the size they had keep their storage unfilled.
    const long F = long(faces.size());
    std::vector<std::vector<int>>().swap(leafExtra);
    patchedFaces = 0;
    raytree::clear(rayTree);
    if (F == 0)
    {
        bvhNodes.clear();
        nodeParent.clear();
        leafFaces.clear();
        faceLeaf.clear();
        bvhPack = BVHPack();
        rayTree = RayTree();
        return;
    }
    bvhpack::invalidate(bvhPack);
    // Everything that may run out of memory, in one piece.
    auto all = [&] {
        sysmem::resizeLarge(leafFaces, size_t(F));
        sysmem::resizeLarge(faceLeaf, size_t(F));
        // Box of the face centroids. The key pass recomputes each centroid with
        // the same arithmetic rather than keeping an array of them.
        const vec3* p = positions.data();
        const Face* fs = faces.data();
        vec3 clo, chi;
        emptyBox(clo, chi);
#pragma omp parallel if (F > kSerialFaces)
        {
            vec3 lo, hi;
            emptyBox(lo, hi);
#pragma omp for schedule(static) nowait
            for (long f = 0; f < F; ++f)
                growBox(lo, hi, centroid(p, fs[f]));
#pragma omp critical(bvhCentroidBox)
            {
                growBox(clo, chi, lo);
                growBox(clo, chi, hi);
            }
        }

        // Key width: face index in the low s bits, Morton code above.
        int s = 1;
        while ((int64_t(1) << s) < int64_t(F))
            ++s;
        const int bits = (64 - s) / 3;
        const float q = float((uint64_t(1) << bits) - 1);
        vec3 ext = chi - clo;
        const float scale = q / std::max(std::max(ext.x, ext.y), std::max(ext.z, 1e-20f));

        std::vector<uint64_t, NoInitAllocator<uint64_t>> keys(static_cast<size_t>(F));
        sysmem::prepareLarge(keys.data(), size_t(F) * sizeof(uint64_t));
        {
            uint64_t* kk = keys.data();
#pragma omp parallel for schedule(static) if (F > kSerialFaces)
            for (long f = 0; f < F; ++f)
            {
                vec3 d = centroid(p, fs[f]) - clo;
                uint64_t code = spread3(cellOf(d.x * scale)) | spread3(cellOf(d.y * scale)) << 1 |
                                spread3(cellOf(d.z * scale)) << 2;
                kk[f] = code << s | uint64_t(f);
            }
        }
        sortKeys(keys);
        {
            const uint64_t mask = (uint64_t(1) << s) - 1;
            const uint64_t* kk = keys.data();
            int* lf = leafFaces.data();
#pragma omp parallel for schedule(static) if (F > kSerialFaces)
            for (long i = 0; i < F; ++i)
                lf[i] = int(kk[i] & mask);
        }
        decltype(keys)().swap(keys);

        BvhBuild b(*this);
        int total = b.nodesFor(int(F));
        sysmem::resizeLarge(bvhNodes, size_t(total));
        sysmem::resizeLarge(nodeParent, size_t(total));
#pragma omp parallel if (F > kBuildTaskMin)
#pragma omp single
        b.build(0, 0, int(F), -1);
        packBVH();
    };
    try
    {
        all();
    }
    catch (...)
    {
        // No tree of the old faces is left behind.
        dropBVH();
        throw;
    }
    visitStamp.assign(positions.size(), 0);
    stamp = 0;
}

void Mesh::dropBVH()
{
    std::vector<BVHNode>().swap(bvhNodes);
    std::vector<int>().swap(leafFaces);
    std::vector<int>().swap(faceLeaf);
    std::vector<int>().swap(nodeParent);
    std::vector<std::vector<int>>().swap(leafExtra);
    bvhPack = BVHPack();
    rayTree = RayTree();
    patchedFaces = 0;
}

int Mesh::leafFor(vec3 p) const
{
    int k = 0;
    while (bvhNodes[size_t(k)].left >= 0)
    {
        const BVHNode& n = bvhNodes[size_t(k)];
        float dl = boxDist2(bvhNodes[size_t(n.left)], p);
        float dr = boxDist2(bvhNodes[size_t(n.right)], p);
        k = dl <= dr ? n.left : n.right;
    }
    return k;
}

int Mesh::buildList(std::vector<int>& list, int first, int count, std::vector<vec3>& centroids, int parent)
{
    const int k = int(bvhNodes.size());
    bvhNodes.push_back(BVHNode());
    nodeParent.push_back(parent);
    vec3 lo, hi, clo, chi;
    runBoxes(positions.data(), faces, list, centroids, first, count, lo, hi, clo, chi);
    bvhNodes[size_t(k)].lo = lo;
    bvhNodes[size_t(k)].hi = hi;

    if (count > kLeafMax)
    {
        const int h = splitRun(list, centroids, first, count, clo, chi);
        int l = buildList(list, first, h, centroids, k);
        int r = buildList(list, first + h, count - h, centroids, k);
        BVHNode& n = bvhNodes[size_t(k)];
        n.left = l;
        n.right = r;
        return k;
    }
    BVHNode& n = bvhNodes[size_t(k)];
    n.first = 0;
    n.count = 0;
    n.extra = int(leafExtra.size());
    leafExtra.emplace_back(list.begin() + first, list.begin() + first + count);
    for (int i = first; i < first + count; ++i)
        faceLeaf[size_t(list[size_t(i)])] = k;
    return k;
}

void Mesh::splitLeaf(int leaf, bool repack)
{
    const bool packed = repack && packCurrent();
    std::vector<int> list;
    {
        const BVHNode& n = bvhNodes[size_t(leaf)];
        list.assign(leafFaces.begin() + n.first, leafFaces.begin() + n.first + n.count);
        if (n.extra >= 0)
        {
            std::vector<int>& ex = leafExtra[size_t(n.extra)];
            list.insert(list.end(), ex.begin(), ex.end());
            std::vector<int>().swap(ex);
        }
    }
    std::vector<vec3> cent(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        cent[i] = centroid(positions.data(), faces[size_t(list[i])]);
    const int n = int(list.size()), h = n / 2;
    int l = buildList(list, 0, h, cent, leaf);
    int r = buildList(list, h, n - h, cent, leaf);
    BVHNode& node = bvhNodes[size_t(leaf)];  // the appends may have moved it
    node.left = l;
    node.right = r;
    node.first = 0;
    node.count = 0;
    node.extra = -1;
    if (packed)
    {
        bvhpack::repackNode(*this, leaf);
        bvhpack::trimGarbage(*this);
    }
}

namespace {

// One leaf's new subtree, numbered from 0 in the order Mesh::buildList
// appends; parent -1 is the split leaf.
struct LocalTree
{
    // A face of the split leaf with its centroid, side by side for the splits.
    struct Item
    {
        vec3 c;
        int f;
    };
    std::vector<BVHNode> nodes;
    std::vector<int> parent;
    std::vector<std::vector<int>> extras;
    std::vector<Item> items;
    int left = -1, right = -1, base = 0;
};

// runBoxes over a run of t.items.
inline void itemBoxes(const Mesh& m, const LocalTree& t, int first, int count, vec3& lo, vec3& hi, vec3& clo,
                      vec3& chi)
{
    const vec3* p = m.positions.data();
    const Face* fs = m.faces.data();
    emptyBox(lo, hi);
    emptyBox(clo, chi);
    for (const LocalTree::Item *it = t.items.data() + first, *end = it + count; it != end; ++it)
    {
        growFace(lo, hi, p, fs[it->f]);
        growBox(clo, chi, it->c);
    }
}

// splitRun over a run of t.items: the elements compared and moved are the
// ones splitRun's index list stands for, so the order is the same.
int splitItems(LocalTree& t, int first, int count, vec3 clo, vec3 chi)
{
    const int axis = longestAxis(chi - clo);
    const int h = count / 2;
    LocalTree::Item* run = t.items.data() + first;
    std::nth_element(run, run + h, run + count,
                     [axis](const LocalTree::Item& a, const LocalTree::Item& b) { return a.c[axis] < b.c[axis]; });
    return h;
}

// Node counts of subtrees over n faces as Mesh::buildList makes them (n / 2
// faces to the left), so each subtree's first node and extra list are known
// before it is built; a subtree over n faces has (nodes + 1) / 2 leaves.
struct LocalCounts
{
    std::map<int, int> counts;  // for n above kLeafMax

    void fill(int n)
    {
        if (n <= kLeafMax || counts.count(n))
            return;
        fill(n / 2);
        fill(n - n / 2);
        counts.emplace(n, 1 + nodes(n / 2) + nodes(n - n / 2));
    }
    int nodes(int n) const { return n <= kLeafMax ? 1 : counts.find(n)->second; }
};

// Faces of a subtree above which its left half is built as a task.
constexpr int kSplitTaskFaces = 2048;

// Mesh::buildList into t at node k and extra list e, both sized beforehand.
void buildLocal(const Mesh& m, LocalTree& t, const LocalCounts& lc, int k, int e, int first, int count, int parent)
{
    t.parent[size_t(k)] = parent;
    vec3 lo, hi, clo, chi;
    itemBoxes(m, t, first, count, lo, hi, clo, chi);
    BVHNode& n = t.nodes[size_t(k)];
    n = BVHNode();
    n.lo = lo;
    n.hi = hi;
    if (count > kLeafMax)
    {
        const int h = splitItems(t, first, count, clo, chi);
        const int l = k + 1, r = k + 1 + lc.nodes(h), er = e + (lc.nodes(h) + 1) / 2;
        n.left = l;
        n.right = r;
        if (count > kSplitTaskFaces)
        {
#pragma omp task default(shared) firstprivate(l, e, first, h, k)
            buildLocal(m, t, lc, l, e, first, h, k);
            buildLocal(m, t, lc, r, er, first + h, count - h, k);
#pragma omp taskwait
        }
        else
        {
            buildLocal(m, t, lc, l, e, first, h, k);
            buildLocal(m, t, lc, r, er, first + h, count - h, k);
        }
        return;
    }
    n.extra = e;
    std::vector<int>& ex = t.extras[size_t(e)];
    ex.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        ex[size_t(i)] = t.items[size_t(first + i)].f;
}

// Faces of split leaves above which their subtrees are built on several threads.
constexpr long kParallelSplitFaces = 4096;

}  // namespace

void splitLeaves(Mesh& m, const std::vector<int>& leaves)
{
    const long L = long(leaves.size());
    thread_local std::vector<LocalTree> kept;
    std::vector<LocalTree>& trees = kept;
    if (trees.size() < size_t(L))
        trees.resize(size_t(L));
    LocalCounts lc;
    long faces = 0;
    for (long i = 0; i < L; ++i)
    {
        const BVHNode& n = m.bvhNodes[size_t(leaves[size_t(i)])];
        const int c = n.count + (n.extra >= 0 ? int(m.leafExtra[size_t(n.extra)].size()) : 0);
        lc.fill(c / 2);
        lc.fill(c - c / 2);
        faces += c;
    }
    // Idle threads of the team take the halves of big subtrees as tasks.
#pragma omp parallel for schedule(dynamic, 1) if (faces > kParallelSplitFaces)
    for (long i = 0; i < L; ++i)
    {
        LocalTree& t = trees[size_t(i)];
        const BVHNode& n = m.bvhNodes[size_t(leaves[size_t(i)])];
        const std::vector<int>* ex = n.extra >= 0 ? &m.leafExtra[size_t(n.extra)] : nullptr;
        const int c = n.count + (ex ? int(ex->size()) : 0), h = c / 2;
        t.items.resize(size_t(c));
        for (int j = 0; j < c; ++j)
        {
            const int f = j < n.count ? m.leafFaces[size_t(n.first + j)] : (*ex)[size_t(j - n.count)];
            t.items[size_t(j)] = {centroid(m.positions.data(), m.faces[size_t(f)]), f};
        }
        const int nl = lc.nodes(h), nodes = nl + lc.nodes(c - h);
        t.nodes.resize(size_t(nodes));
        t.parent.resize(size_t(nodes));
        t.extras.clear();
        t.extras.resize(size_t((nl + 1) / 2 + (nodes - nl + 1) / 2));
        t.left = 0;
        t.right = nl;
        buildLocal(m, t, lc, 0, 0, 0, h, -1);
        buildLocal(m, t, lc, nl, (nl + 1) / 2, h, c - h, -1);
    }
    for (long i = 0; i < L; ++i)
    {
        const int leaf = leaves[size_t(i)];
        LocalTree& t = trees[size_t(i)];
        const int base = int(m.bvhNodes.size()), extraBase = int(m.leafExtra.size());
        for (size_t j = 0; j < t.nodes.size(); ++j)
        {
            BVHNode n = t.nodes[j];
            if (n.left >= 0)
            {
                n.left += base;
                n.right += base;
            }
            if (n.extra >= 0)
                n.extra += extraBase;
            m.bvhNodes.push_back(n);
            m.nodeParent.push_back(t.parent[j] < 0 ? leaf : t.parent[j] + base);
        }
        for (std::vector<int>& ex : t.extras)
            m.leafExtra.emplace_back(std::move(ex));
        BVHNode& node = m.bvhNodes[size_t(leaf)];
        if (node.extra >= 0)
            std::vector<int>().swap(m.leafExtra[size_t(node.extra)]);
        node.left = base + t.left;
        node.right = base + t.right;
        node.first = 0;
        node.count = 0;
        node.extra = -1;
        t.base = base;
    }
    // The new leaves hold only the split faces: one thread writes their
    // leaves faster than a team starts.
    for (long i = 0; i < L; ++i)
    {
        const LocalTree& t = trees[size_t(i)];
        for (size_t j = 0; j < t.nodes.size(); ++j)
        {
            const BVHNode& n = m.bvhNodes[size_t(t.base) + j];
            if (n.left < 0)
                for (int f : m.leafExtra[size_t(n.extra)])
                    m.faceLeaf[size_t(f)] = t.base + int(j);
        }
    }
}
