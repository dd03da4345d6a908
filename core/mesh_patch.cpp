// Local topology patching for dynamic topology: touched points get private
// overflow lists, new faces join existing BVH leaves, and a full rebuild
// waits until the patches pass a sixth of the mesh.
#include <algorithm>

#include "core/bvh_build.h"
#include "core/bvh_pack.h"

namespace {

// Extra faces a leaf may hold before it is split.
constexpr size_t kLeafExtraMax = 96;
// Points or faces above which a patch splits its loops across threads.
constexpr long kParallelPoints = 2048;

// Per-thread scratch of the list rewriting, kept for its capacity.
thread_local std::vector<int> flKept, nlKept;

vec3 faceCentre(const Mesh& m, const Face& f)
{
    const vec3* p = m.positions.data();
    vec3 c;
    c += p[f[0]];
    c += p[f[1]];
    c += p[f[2]];
    if (f[3] < 0)
        return c / 3.0f;
    c += p[f[3]];
    return c / 4.0f;
}

void sortUnique(std::vector<int>& v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

void Mesh::patchTopology(const std::vector<int>& list)
{
    ensureAttributes();
    const size_t V = positions.size(), F = faces.size();
    if (overflowSlot.empty() || V < overflowSlot.size())
    {
        ensureAttributes();
        buildAdjacency();
        computeNormals();
        buildBVH();
        return;
    }
    if (list.empty())
        return;
    normals.resize(V, vec3(0, 1, 0));
    if (!light.empty())
        light.resize(V, 1.0f);

    // Touched points in first-seen order, each with the listed faces around it.
    // The per-point and per-face scratch is kept between calls all clear:
    // only the entries set here are cleared again, so a call costs its list,
    // not the mesh's size.
    thread_local std::vector<int> touchedAtKept;
    thread_local std::vector<uint8_t> listedKept;
    thread_local std::vector<std::vector<int>> addedKept;
    // The caller's copies: inside a parallel region each thread would see its own.
    std::vector<int>& touchedAt = touchedAtKept;
    std::vector<uint8_t>& listed = listedKept;
    std::vector<std::vector<int>>& added = addedKept;
    if (touchedAt.size() < V)
        touchedAt.resize(V, -1);
    if (listed.size() < F)
        listed.resize(F, 0);
    thread_local std::vector<int> touchedKept;
    // computeNormals below may share it with a team.
    std::vector<int>& touched = touchedKept;
    touched.clear();
    size_t used = 0;
    for (int f : list)
    {
        const Face& fc = faces[size_t(f)];
        for (int k = 0; k < cornerCount(fc); ++k)
        {
            int v = fc[size_t(k)];
            if (touchedAt[size_t(v)] < 0)
            {
                touchedAt[size_t(v)] = int(touched.size());
                touched.push_back(v);
                if (added.size() <= used)
                    added.emplace_back();
                added[used++].clear();
            }
            added[size_t(touchedAt[size_t(v)])].push_back(f);
        }
        listed[size_t(f)] = 1;
    }

    overflowSlot.resize(V, -1);
    // Slots for points patched the first time, taken in order; such a point
    // reads its packed run until its lists are written.
    thread_local std::vector<int> slotKept;
    std::vector<int>& slotOf = slotKept;
    const long T = long(touched.size());
    slotOf.resize(size_t(T));
    for (long t = 0; t < T; ++t)
    {
        int slot = overflowSlot[size_t(touched[size_t(t)])];
        if (slot < 0)
        {
            slot = int(overflowFaces.size());
            overflowFaces.emplace_back();
            overflowNbrs.emplace_back();
        }
        slotOf[size_t(t)] = slot;
    }
#pragma omp parallel if (T > kParallelPoints)
    {
        std::vector<int>& fl = flKept;
        std::vector<int>& nl = nlKept;
#pragma omp for schedule(static)
        for (long t = 0; t < T; ++t)
        {
            const int v = touched[size_t(t)];
            fl.clear();
            IdxSpan old = facesOf(v);
            for (const int* p = old.begin; p != old.end; ++p)
                if (size_t(*p) < F && !listed[size_t(*p)])
                    fl.push_back(*p);
            fl.insert(fl.end(), added[size_t(t)].begin(), added[size_t(t)].end());
            sortUnique(fl);

            nl.clear();
            for (int f : fl)
            {
                const Face& fc = faces[size_t(f)];
                const int n = cornerCount(fc);
                int k = 0;
                while (k < n && fc[size_t(k)] != v)
                    ++k;
                if (k == n)
                    continue;
                nl.push_back(fc[size_t((k + n - 1) % n)]);
                nl.push_back(fc[size_t((k + 1) % n)]);
            }
            sortUnique(nl);

            // In place: a point patched again keeps its lists' storage.
            const size_t slot = size_t(slotOf[size_t(t)]);
            overflowFaces[slot].assign(fl.begin(), fl.end());
            overflowNbrs[slot].assign(nl.begin(), nl.end());
        }
    }
    for (long t = 0; t < T; ++t)
        overflowSlot[size_t(touched[size_t(t)])] = slotOf[size_t(t)];
    for (int v : touched)
        touchedAt[size_t(v)] = -1;
    for (int f : list)
        listed[size_t(f)] = 0;

    if (overflowSlot.size() == V && normals.size() == V)
        computeNormals(touched);
    else
        computeNormals();

    if (bvhNodes.empty())
    {
        buildBVH();
        return;
    }
    faceLeaf.resize(F, -1);
    // The leaves for new faces are found on several threads, joined in order.
    thread_local std::vector<int> leafKept;
    std::vector<int>& leafOf = leafKept;
    const long L = long(list.size());
    leafOf.resize(size_t(L));
#pragma omp parallel for schedule(static) if (L > kParallelPoints)
    for (long i = 0; i < L; ++i)
    {
        const int f = list[size_t(i)];
        leafOf[size_t(i)] = faceLeaf[size_t(f)] < 0 ? leafFor(faceCentre(*this, faces[size_t(f)])) : -1;
    }
    // The leaves of the listed faces, each once: marked per node rather
    // than sorted out of one entry per face.
    thread_local std::vector<uint8_t> notedKept;
    std::vector<uint8_t>& noted = notedKept;
    if (noted.size() < bvhNodes.size())
        noted.resize(bvhNodes.size(), 0);
    std::vector<int> leaves;
    for (long i = 0; i < L; ++i)
    {
        const int f = list[size_t(i)];
        if (faceLeaf[size_t(f)] < 0)
        {
            const int leaf = leafOf[size_t(i)];
            BVHNode& n = bvhNodes[size_t(leaf)];
            if (n.extra < 0)
            {
                n.extra = int(leafExtra.size());
                leafExtra.emplace_back();
            }
            leafExtra[size_t(n.extra)].push_back(f);
            faceLeaf[size_t(f)] = leaf;
            ++patchedFaces;
        }
        const int leaf = faceLeaf[size_t(f)];
        if (!noted[size_t(leaf)])
        {
            noted[size_t(leaf)] = 1;
            leaves.push_back(leaf);
        }
    }
    for (int leaf : leaves)
        noted[size_t(leaf)] = 0;
    std::sort(leaves.begin(), leaves.end());
    // The pack follows the tree: the noted leaves get new blocks for their
    // new faces and corners (faces are only appended here).
    const bool packed =
        !bvhPack.words.empty() && bvhPack.nodes == bvhNodes.size() && bvhPack.faces <= F && bvhPack.points <= V;
    if (packed)
    {
        if (!rayTree.nodes.empty() && rayTree.packWords == bvhPack.words.size() && rayTree.faces == bvhPack.faces)
            rayTree.faces = F;
        bvhPack.faces = F;
    }
    // Overflowing leaves split first, so each noted node's blocks are made
    // once, over its final subtree.
    thread_local std::vector<int> overKept;
    std::vector<int>& over = overKept;
    over.clear();
    for (int leaf : leaves)
    {
        const BVHNode& n = bvhNodes[size_t(leaf)];
        if (n.left < 0 && n.extra >= 0 && leafExtra[size_t(n.extra)].size() > kLeafExtraMax)
            over.push_back(leaf);
    }
    if (packed)
        splitLeaves(*this, over);
    else
        for (int leaf : over)
            splitLeaf(leaf, true);
    if (packed)
        bvhpack::repackNodes(*this, leaves);
    for (int leaf : leaves)
        refitLeaf(leaf);
    bvhpack::trimGarbage(*this);
    visitStamp.resize(V, 0);
}

void Mesh::compactTopology()
{
    const size_t V = positions.size(), F = faces.size();
    if (overflowSlot.size() != V || V == 0 || overflowFaces.size() > V / 6 || patchedFaces > F / 6)
    {
        buildAdjacency();
        buildBVH();
    }
}

void Mesh::cornersTurned(const std::vector<int>& list)
{
    if (!packCurrent() || list.empty())
        return;
    std::vector<int> leaves;
    leaves.reserve(list.size());
    for (int f : list)
        if (size_t(f) < faceLeaf.size() && faceLeaf[size_t(f)] >= 0)
            leaves.push_back(faceLeaf[size_t(f)]);
    sortUnique(leaves);
    for (int leaf : leaves)
        bvhpack::relayBlock(*this, leaf);
    // The ray tree's chunks gather the turned corners.
    raytree::refitNodes(*this, leaves.data(), leaves.size());
    bvhpack::trimGarbage(*this);
}

namespace {

// Capacity for n elements, at least half as much again as v holds; an
// array not in use stays empty.
template <class V>
void growTo(V& v, size_t n)
{
    if (!v.empty() && v.capacity() < n)
        v.reserve(std::max(n, v.size() + v.size() / 2));
}

// growTo for an array whose elements need no initial value: the old
// elements are copied (and the new room first touched) in parts by the
// team's tasks.
template <class T>
void growInParts(std::vector<T, NoInitAllocator<T>>& v, size_t n)
{
    if (v.empty() || v.capacity() >= n)
        return;
    constexpr size_t kPart = size_t(1) << 20;
    std::vector<T, NoInitAllocator<T>> room;
    room.reserve(std::max(n, v.size() + v.size() / 2));
    room.resize(v.size());
    const T* from = v.data();
    T* to = room.data();
    const size_t size = v.size();
    const long parts = long((size + kPart - 1) / kPart);
#pragma omp taskloop grainsize(1)
    for (long i = 0; i < parts; ++i)
    {
        const size_t a = size_t(i) * kPart, b = std::min(size, a + kPart);
        std::copy(from + a, from + b, to + a);
    }
    v.swap(room);
}

}  // namespace

void Mesh::reserveGrowth(size_t points, size_t more)
{
    const size_t V = positions.size() + points, F = faces.size() + more;
    // Pack blocks are appended until their garbage passes half the pack.
    const size_t W = bvhPack.words.size() + bvhPack.words.size() / 8;
    // Leaf splits add nodes: their arrays grow here too, not one by one
    // inside the splits.
    const size_t N = bvhNodes.size() + more / 4;
    if (positions.capacity() >= V && faces.capacity() >= F && bvhPack.words.capacity() >= W &&
        (bvhNodes.empty() || bvhNodes.capacity() >= N))
        return;
    const bool large = V + F > 200000;
#pragma omp parallel if (large)
#pragma omp single
    {
#pragma omp task
        growTo(positions, V);
#pragma omp task
        growTo(normals, V);
#pragma omp task
        growTo(colors, V);
#pragma omp task
        {
            growTo(mask, V);
            growTo(light, V);
            growTo(overflowSlot, V);
            growTo(visitStamp, V);
        }
#pragma omp task
        growTo(faces, F);
#pragma omp task
        {
            growTo(groups, F);
            growTo(faceLeaf, F);
        }
#pragma omp task
        {
            growTo(bvhNodes, N);
            growTo(nodeParent, N);
            growTo(bvhPack.slot, N);
            growTo(bvhPack.pairs, bvhPack.pairs.size() + more / 8);
            growTo(leafExtra, leafExtra.size() + more / 4);
        }
        growInParts(bvhPack.words, W);
    }
}
