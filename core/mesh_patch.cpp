// Local topology patching for dynamic topology: touched points get private
// overflow lists, new faces join existing BVH leaves, and a full rebuild
// waits until the patches pass a sixth of the mesh.
#include <algorithm>

#include <omp.h>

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

// *at = min(*at, v) with -1 read as no value yet, other threads doing the same.
inline void lowerSlot(int* at, int v)
{
    int now = __atomic_load_n(at, __ATOMIC_RELAXED);
    while ((now < 0 || v < now) && !__atomic_compare_exchange_n(at, &now, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    {
    }
}

// The first part of patchTopology for a long list, on a team, as the walk
// of the list in order gives it: the points of the listed faces in the order
// the walk first meets them (each point takes the lowest corner slot, four
// per face, that names it; the slots are then read in order), their numbers
// in touchedAt, the listed flags, and per point the listed faces naming it
// in list order. `parts` and `cursor` are scratch.
void touchPoints(const std::vector<Face>& faces, const std::vector<int>& list, std::vector<int>& touchedAt,
                 std::vector<uint8_t>& listed, std::vector<std::vector<int>>& parts, std::vector<int>& cursor,
                 std::vector<int>& touched, std::vector<int>& addedStart, std::vector<int>& addedFaces)
{
    const long L = long(list.size());
    int* at = touchedAt.data();
    parts.resize(size_t(omp_get_max_threads()));
    for (std::vector<int>& p : parts)
        p.clear();
    size_t uses = 0;
#pragma omp parallel reduction(+ : uses)
    {
        // The same static shares in both loops: each thread meets its slots
        // in order, and the shares follow each other in thread order.
#pragma omp for schedule(static)
        for (long i = 0; i < L; ++i)
        {
            const int f = list[size_t(i)];
            const Face& fc = faces[size_t(f)];
            const int n = Mesh::cornerCount(fc);
            for (int k = 0; k < n; ++k)
                lowerSlot(at + fc[size_t(k)], int(i) * 4 + k);
            uses += size_t(n);
            __atomic_store_n(&listed[size_t(f)], uint8_t(1), __ATOMIC_RELAXED);
        }
        std::vector<int>& mine = parts[size_t(omp_get_thread_num())];
#pragma omp for schedule(static)
        for (long i = 0; i < L; ++i)
        {
            const Face& fc = faces[size_t(list[size_t(i)])];
            for (int k = 0; k < Mesh::cornerCount(fc); ++k)
                if (at[fc[size_t(k)]] == int(i) * 4 + k)
                    mine.push_back(fc[size_t(k)]);
        }
    }
    for (const std::vector<int>& p : parts)
        touched.insert(touched.end(), p.begin(), p.end());
    const long T = long(touched.size());
    addedStart.assign(size_t(T) + 1, 0);
    addedFaces.resize(uses);
    int* count = addedStart.data() + 1;
#pragma omp parallel
    {
#pragma omp for schedule(static)
        for (long t = 0; t < T; ++t)
            at[touched[size_t(t)]] = int(t);
#pragma omp for schedule(static)
        for (long i = 0; i < L; ++i)
        {
            const Face& fc = faces[size_t(list[size_t(i)])];
            for (int k = 0; k < Mesh::cornerCount(fc); ++k)
                __atomic_fetch_add(count + at[fc[size_t(k)]], 1, __ATOMIC_RELAXED);
        }
#pragma omp single
        {
            for (long t = 0; t < T; ++t)
                addedStart[size_t(t) + 1] += addedStart[size_t(t)];
            cursor.assign(addedStart.begin(), addedStart.end() - 1);
        }
        // Each face's list place goes to its points, in any order, then
        // each point's run is put back in list order.
#pragma omp for schedule(static)
        for (long i = 0; i < L; ++i)
        {
            const Face& fc = faces[size_t(list[size_t(i)])];
            for (int k = 0; k < Mesh::cornerCount(fc); ++k)
                addedFaces[size_t(__atomic_fetch_add(&cursor[size_t(at[fc[size_t(k)]])], 1, __ATOMIC_RELAXED))] = int(i);
        }
#pragma omp for schedule(static)
        for (long t = 0; t < T; ++t)
        {
            int* run = addedFaces.data() + addedStart[size_t(t)];
            int* end = addedFaces.data() + addedStart[size_t(t) + 1];
            std::sort(run, end);
            for (int* p = run; p != end; ++p)
                *p = list[size_t(*p)];
        }
    }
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

    // Touched points in first-seen order, each with the listed faces around it
    // (in list order, a face once per corner naming the point): point t's at
    // addedFaces[addedStart[t] .. addedStart[t + 1]). The per-point and
    // per-face scratch is kept between calls all clear: only the entries set
    // here are cleared again, so a call costs its list, not the mesh's size.
    thread_local std::vector<int> touchedAtKept, addedStartKept, addedFacesKept, cursorKept;
    thread_local std::vector<uint8_t> listedKept;
    thread_local std::vector<std::vector<int>> partsKept;
    // The caller's copies: inside a parallel region each thread would see its own.
    std::vector<int>& touchedAt = touchedAtKept;
    std::vector<uint8_t>& listed = listedKept;
    std::vector<int>& addedStart = addedStartKept;
    std::vector<int>& addedFaces = addedFacesKept;
    std::vector<int>& cursor = cursorKept;
    if (touchedAt.size() < V)
        touchedAt.resize(V, -1);
    if (listed.size() < F)
        listed.resize(F, 0);
    thread_local std::vector<int> touchedKept;
    // computeNormals below may share it with a team.
    std::vector<int>& touched = touchedKept;
    touched.clear();
    const long L = long(list.size());
    if (L > kParallelPoints)
        touchPoints(faces, list, touchedAt, listed, partsKept, cursor, touched, addedStart, addedFaces);
    else
    {
        size_t uses = 0;
        for (int f : list)
        {
            const Face& fc = faces[size_t(f)];
            for (int k = 0; k < cornerCount(fc); ++k)
            {
                const int v = fc[size_t(k)];
                if (touchedAt[size_t(v)] < 0)
                {
                    touchedAt[size_t(v)] = int(touched.size());
                    touched.push_back(v);
                }
            }
            uses += size_t(cornerCount(fc));
            listed[size_t(f)] = 1;
        }
        addedStart.assign(touched.size() + 1, 0);
        for (int f : list)
        {
            const Face& fc = faces[size_t(f)];
            for (int k = 0; k < cornerCount(fc); ++k)
                ++addedStart[size_t(touchedAt[size_t(fc[size_t(k)])]) + 1];
        }
        for (size_t t = 0; t < touched.size(); ++t)
            addedStart[t + 1] += addedStart[t];
        addedFaces.resize(uses);
        cursor.assign(addedStart.begin(), addedStart.end() - 1);
        for (int f : list)
        {
            const Face& fc = faces[size_t(f)];
            for (int k = 0; k < cornerCount(fc); ++k)
                addedFaces[size_t(cursor[size_t(touchedAt[size_t(fc[size_t(k)])])]++)] = f;
        }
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
            fl.insert(fl.end(), addedFaces.begin() + addedStart[size_t(t)], addedFaces.begin() + addedStart[size_t(t) + 1]);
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
            // Only this point's lists read its slot.
            overflowSlot[size_t(v)] = int(slot);
            touchedAt[size_t(v)] = -1;
        }
    }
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
