// The query copy of the face BVH: pairs of child boxes per inner node and one
// block per leaf with its faces' corners and point copies.
#include <algorithm>
#include <climits>

#include <omp.h>

#include "core/bvh_pack.h"

namespace {

constexpr float kBig = 1e30f;
// Node counts at or below which a full pack stays on one thread.
constexpr size_t kSerialNodes = 4096;
// Corner counts up to which slots are found in a small hash table.
constexpr size_t kLinearCorners = 64;
constexpr int kTableBits = 7;
constexpr size_t kTable = size_t(1) << kTableBits;
// Levels of inner nodes whose pairs lie side by side.
constexpr int kTreeletDepth = 2;
// Points up to which owners are marked on one thread.
constexpr long kReownSerial = 4096;
// New leaf blocks from which a repack makes them on several threads first.
constexpr long kPrebuildLeaves = 16;
// Leaves per point that the owner marks keep from their first pass.
constexpr size_t kFoundMax = 8;
// Nodes per chunk of the pack's offset passes; one chunk runs on one thread.
constexpr size_t kOffsetChunk = size_t(1) << 18;
// Nodes above which the treelets are numbered on several threads.
constexpr size_t kParallelTreelets = size_t(1) << 18;
// Levels of the tree above which the treelet passes split into tasks.
constexpr int kTreeletTaskDepth = 8;

// Pair numbers of the inner nodes: treelet by treelet in the order a stack
// walk takes them (a treelet, then the subtrees of the roots below it, the
// last found first), each treelet's pairs side by side. `treelet` arrives
// zeroed; number sets it on the treelets' roots.
struct Treelets
{
    const std::vector<BVHNode>& nodes;
    int* inner;        // per inner node: inner nodes in its subtree
    int64_t* at;       // per inner node: its pair
    uint8_t* treelet;  // per inner node: pairs of the treelet it roots (0 when it roots none)

    bool isInner(int k) const { return nodes[size_t(k)].left >= 0; }

    // Fills `inner` over the subtree of inner node k, `depth` levels below
    // the root; returns inner[k].
    int count(int k, int depth)
    {
        const BVHNode& n = nodes[size_t(k)];
        int a = 0, b = 0;
        const int l = n.left, r = n.right;
        if (isInner(l))
        {
            if (depth < kTreeletTaskDepth)
            {
#pragma omp task default(shared) firstprivate(l, depth)
                a = count(l, depth + 1);
            }
            else
                a = count(l, depth + 1);
        }
        if (isInner(r))
            b = count(r, depth + 1);
#pragma omp taskwait
        return inner[size_t(k)] = 1 + a + b;
    }

    // Numbers the treelet rooted at inner node x, `depth` levels below the
    // root, from pair `base`, then the subtrees of the roots below it.
    void number(int x, int64_t base, int depth)
    {
        int level[1 << kTreeletDepth], below[1 << kTreeletDepth], roots[1 << kTreeletDepth];
        int nl = 1, nr = 0;
        level[0] = x;
        int64_t p = base;
        for (int d = 0; d < kTreeletDepth && nl > 0; ++d)
        {
            int nb = 0;
            for (int i = 0; i < nl; ++i)
            {
                const int k = level[i];
                at[size_t(k)] = p++;
                const BVHNode& n = nodes[size_t(k)];
                for (int c : {n.right, n.left})
                    if (isInner(c))
                    {
                        if (d + 1 < kTreeletDepth)
                            below[nb++] = c;
                        else
                            roots[nr++] = c;
                    }
            }
            std::copy(below, below + nb, level);
            nl = nb;
        }
        treelet[size_t(x)] = uint8_t(p - base);
        for (int i = nr; i-- > 0;)
        {
            const int r = roots[i];
            if (depth < kTreeletTaskDepth)
            {
#pragma omp task default(shared) firstprivate(r, p, depth)
                number(r, p, depth + kTreeletDepth);
            }
            else
                number(r, p, depth + kTreeletDepth);
            p += inner[size_t(r)];
        }
#pragma omp taskwait
    }
};

// The faces of leaf n in leaf order.
void leafFaceList(const Mesh& m, const BVHNode& n, std::vector<int>& out)
{
    out.assign(m.leafFaces.begin() + n.first, m.leafFaces.begin() + n.first + n.count);
    if (n.extra >= 0)
    {
        const std::vector<int>& ex = m.leafExtra[size_t(n.extra)];
        out.insert(out.end(), ex.begin(), ex.end());
    }
}

// Scratch of one block: the leaf's faces, every corner's slot and the point
// of each slot in the order of first use.
struct BlockScratch
{
    std::vector<int> faces, slots, ids, sorted, first, table, used;
};

// Fills s.slots (4 per face, -1 for none) and s.ids for the faces in s.faces.
void assignSlots(const Mesh& m, BlockScratch& s)
{
    const size_t nf = s.faces.size();
    s.slots.assign(4 * nf, -1);
    s.ids.clear();
    if (4 * nf <= kLinearCorners)
    {
        // A small open-addressed table of 128 entries; only the used ones
        // are cleared again.
        if (s.table.empty())
            s.table.assign(2 * kTable, -1);
        int* key = s.table.data();
        int* val = key + kTable;
        s.used.clear();
        for (size_t i = 0; i < nf; ++i)
        {
            const Face& f = m.faces[size_t(s.faces[i])];
            for (int k = 0; k < Mesh::cornerCount(f); ++k)
            {
                const int v = f[size_t(k)];
                size_t h = (uint32_t(v) * 2654435761u) >> (32 - kTableBits);
                while (key[h] >= 0 && key[h] != v)
                    h = (h + 1) & (kTable - 1);
                if (key[h] < 0)
                {
                    key[h] = v;
                    val[h] = int(s.ids.size());
                    s.ids.push_back(v);
                    s.used.push_back(int(h));
                }
                s.slots[4 * i + size_t(k)] = val[h];
            }
        }
        for (int h : s.used)
            key[h] = -1;
        return;
    }
    s.sorted.clear();
    for (int fi : s.faces)
    {
        const Face& f = m.faces[size_t(fi)];
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
            s.sorted.push_back(f[size_t(k)]);
    }
    std::sort(s.sorted.begin(), s.sorted.end());
    s.sorted.erase(std::unique(s.sorted.begin(), s.sorted.end()), s.sorted.end());
    s.first.assign(s.sorted.size(), -1);
    for (size_t i = 0; i < nf; ++i)
    {
        const Face& f = m.faces[size_t(s.faces[i])];
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
        {
            const int v = f[size_t(k)];
            const size_t r = size_t(std::lower_bound(s.sorted.begin(), s.sorted.end(), v) - s.sorted.begin());
            if (s.first[r] < 0)
            {
                s.first[r] = int(s.ids.size());
                s.ids.push_back(v);
            }
            s.slots[4 * i + size_t(k)] = s.first[r];
        }
    }
}

// Words of the block for the faces and slots in s; 0 when they cannot be recorded.
size_t wordsFor(const BlockScratch& s)
{
    if (s.faces.size() > bvhpack::kBlockMax || s.ids.size() > bvhpack::kBlockMax)
        return 0;
    return bvhpack::blockWords(uint32_t(s.faces.size()), uint32_t(s.ids.size()));
}

// Writes the corner words of the faces and slots in s at cw.
void writeCorners(const BlockScratch& s, uint32_t* cw)
{
    const uint32_t nf = uint32_t(s.faces.size()), np = uint32_t(s.ids.size());
    if (np > bvhpack::kNarrowMax)
    {
        for (uint32_t i = 0; i < nf; ++i)
        {
            const int* c = &s.slots[4 * size_t(i)];
            cw[2 * i] = uint32_t(c[0]) | uint32_t(c[1]) << 16;
            cw[2 * i + 1] = uint32_t(c[2]) | (c[3] < 0 ? 0xffffu : uint32_t(c[3])) << 16;
        }
    }
    else
    {
        for (uint32_t i = 0; i < nf; ++i)
        {
            const int* c = &s.slots[4 * size_t(i)];
            cw[i] = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 |
                    (c[3] < 0 ? 0xffu : uint32_t(c[3])) << 24;
        }
    }
}

// Writes leaf k's head, point copies and point ids at b; the corner words
// are written apart.
template <class Id>
void writeHeadAndPoints(const Mesh& m, int k, uint32_t nf, uint32_t np, const Id* ids, uint32_t* b)
{
    b[0] = uint32_t(k);
    b[1] = nf | np << 16;
    bvhpack::storePoint(b + 2, m.bvhNodes[size_t(k)].lo);
    bvhpack::storePoint(b + 5, m.bvhNodes[size_t(k)].hi);
    uint32_t* pw = b + bvhpack::pointOffset(b);
    uint32_t* iw = b + bvhpack::idOffset(b);
    for (uint32_t j = 0; j < np; ++j)
    {
        bvhpack::storePoint(pw + 3 * j, m.positions[size_t(ids[j])]);
        iw[j] = uint32_t(ids[j]);
    }
}

// Writes leaf k's block from s at b.
void writeBlock(const Mesh& m, int k, const BlockScratch& s, uint32_t* b)
{
    writeHeadAndPoints(m, k, uint32_t(s.faces.size()), uint32_t(s.ids.size()), s.ids.data(), b);
    writeCorners(s, b + bvhpack::kHeadWords);
}

int maxId(const BlockScratch& s)
{
    int v = -1;
    for (int id : s.ids)
        v = std::max(v, id);
    return v;
}

void fillPair(const Mesh& m, const BVHNode& n, BVHPair& q)
{
    const BVHNode* ch[2] = {&m.bvhNodes[size_t(n.left)], &m.bvhNodes[size_t(n.right)]};
    for (int i = 0; i < 2; ++i)
    {
        q.lox[i] = ch[i]->lo.x;
        q.loy[i] = ch[i]->lo.y;
        q.loz[i] = ch[i]->lo.z;
        q.hix[i] = ch[i]->hi.x;
        q.hiy[i] = ch[i]->hi.y;
        q.hiz[i] = ch[i]->hi.z;
        q.span[i] = 0;
    }
}

// Appends the pairs and blocks of node k's subtree; returns k's reference,
// or INT_MIN when a block cannot be recorded.
// Leaf blocks made ahead of appendSubtree, found by leaf through `at`
// (-1: none made); an empty block cannot be recorded.
struct Prebuilt
{
    std::vector<std::vector<uint32_t>> words;
    std::vector<int> top, at;
};

int appendSubtree(Mesh& m, int k, BlockScratch& s, int& top, const Prebuilt* pre = nullptr)
{
    BVHPack& pk = m.bvhPack;
    const BVHNode& n = m.bvhNodes[size_t(k)];
    if (n.left < 0 && pre && size_t(k) < pre->at.size() && pre->at[size_t(k)] >= 0)
    {
        const size_t j = size_t(pre->at[size_t(k)]);
        const std::vector<uint32_t>& b = pre->words[j];
        const size_t at = pk.words.size();
        if (b.empty() || at + b.size() > size_t(INT_MAX))
            return INT_MIN;
        pk.words.resize(at + b.size());
        std::copy(b.begin(), b.end(), pk.words.begin() + long(at));
        top = std::max(top, pre->top[j]);
        return ~int(at);
    }
    if (n.left < 0)
    {
        leafFaceList(m, n, s.faces);
        assignSlots(m, s);
        const size_t w = wordsFor(s), at = pk.words.size();
        if (w == 0 || at + w > size_t(INT_MAX))
            return INT_MIN;
        pk.words.resize(at + w);
        writeBlock(m, k, s, pk.words.data() + at);
        top = std::max(top, maxId(s));
        return ~int(at);
    }
    const int p = int(pk.pairs.size());
    pk.pairs.emplace_back();
    fillPair(m, n, pk.pairs[size_t(p)]);
    const int l = n.left, r = n.right;
    const int lr = appendSubtree(m, l, s, top, pre);
    const int rr = appendSubtree(m, r, s, top, pre);
    if (lr == INT_MIN || rr == INT_MIN)
        return INT_MIN;
    pk.pairs[size_t(p)].ref[0] = lr;
    pk.pairs[size_t(p)].ref[1] = rr;
    pk.pairs[size_t(p)].span[0] = lr >= 0 ? 1 : 0;
    pk.pairs[size_t(p)].span[1] = rr >= 0 ? 1 : 0;
    pk.slot[size_t(l)] = 2 * p;
    pk.slot[size_t(r)] = 2 * p + 1;
    return p;
}

// Words of live blocks under the reference r (blocks only, pairs stay).
size_t subtreeWords(const BVHPack& pk, int r)
{
    if (r < 0)
        return bvhpack::blockWords(pk.words.data() + ~r);
    const BVHPair& q = pk.pairs[size_t(r)];
    return subtreeWords(pk, q.ref[0]) + subtreeWords(pk, q.ref[1]);
}

}  // namespace

void Mesh::packBVH()
{
    BVHPack& pk = bvhPack;
    const size_t N = bvhNodes.size();
    if (N == 0)
    {
        pk = BVHPack();
        return;
    }
    // The storage stays for the next pack: full builds repeat on one mesh.
    bvhpack::invalidate(pk);
    // Pass 1: each leaf's block size, its point count, corner words and
    // point ids, kept per run of nodes for pass 2; then pair indices and
    // block offsets in node order, so pairs and blocks lie in the tree's
    // pre-order.
    std::vector<int64_t, NoInitAllocator<int64_t>> at(N);
    std::vector<uint8_t, NoInitAllocator<uint8_t>> treelet(N);  // pairs of the treelet rooted at a node
    int top = -1;
    bool fits = true;
    const bool par = N > kSerialNodes;
    const size_t runs = par ? std::min(N, size_t(4 * std::max(1, omp_get_max_threads()))) : 1;
    auto runStart = [&](size_t c) { return N * c / runs; };
    std::vector<std::vector<uint32_t>> kept(runs);
#pragma omp parallel if (par)
    {
        BlockScratch s;
        int t = -1;
        bool ok = true;
#pragma omp for schedule(dynamic, 1) nowait
        for (size_t c = 0; c < runs; ++c)
        {
            std::vector<uint32_t>& out = kept[c];
            out.reserve(3 * faces.size() / runs + 64);
            for (size_t k = runStart(c); k < runStart(c + 1); ++k)
            {
                const BVHNode& n = bvhNodes[k];
                treelet[k] = 0;
                if (n.left >= 0)
                {
                    at[k] = -1;
                    continue;
                }
                leafFaceList(*this, n, s.faces);
                assignSlots(*this, s);
                const size_t w = wordsFor(s);
                at[k] = int64_t(w);
                t = std::max(t, maxId(s));
                if (w == 0)
                {
                    ok = false;
                    continue;
                }
                const uint32_t nf = uint32_t(s.faces.size()), np = uint32_t(s.ids.size());
                const size_t o = out.size(), cw = bvhpack::cornerWords(nf, np);
                out.resize(o + 1 + cw + np);
                out[o] = np;
                writeCorners(s, out.data() + o + 1);
                std::copy(s.ids.begin(), s.ids.end(), out.begin() + long(o + 1 + cw));
            }
        }
#pragma omp critical(bvhPackPass1)
        {
            top = std::max(top, t);
            fits = fits && ok;
        }
    }
    // Block offsets and leaf counts in node order, by fixed chunks of nodes.
    const size_t chunks = std::clamp<size_t>(N / kOffsetChunk, 1, 256);
    std::vector<int64_t> chunkWords(chunks + 1, 0), chunkLeaves(chunks + 1, 0);
    auto chunkStart = [&](size_t c) { return N * c / chunks; };
#pragma omp parallel for schedule(static) if (chunks > 1)
    for (size_t c = 0; c < chunks; ++c)
    {
        int64_t w = 0, l = 0;
        for (size_t k = chunkStart(c); k < chunkStart(c + 1); ++k)
            if (at[k] >= 0)
            {
                w += at[k];
                ++l;
            }
        chunkWords[c + 1] = w;
        chunkLeaves[c + 1] = l;
    }
    for (size_t c = 0; c < chunks; ++c)
    {
        chunkWords[c + 1] += chunkWords[c];
        chunkLeaves[c + 1] += chunkLeaves[c];
    }
    const int64_t words = chunkWords[chunks];
    // Ranks of the leaves in a walk visiting right subtrees first.
    std::vector<int, NoInitAllocator<int>> rank(N);
    const bool preOrder = leafExtra.empty();
#pragma omp parallel for schedule(static) if (chunks > 1)
    for (size_t c = 0; c < chunks; ++c)
    {
        int64_t w = chunkWords[c];
        // A tree of one full build stands in pre-order: its leaves by index
        // run left subtrees first, the reverse of the walk's order.
        int64_t r = chunkLeaves[chunks] - 1 - chunkLeaves[c];
        for (size_t k = chunkStart(c); k < chunkStart(c + 1); ++k)
        {
            if (at[k] >= 0)
            {
                const int64_t x = at[k];
                at[k] = w;
                w += x;
                rank[k] = preOrder ? int(r--) : -1;
            }
            else
                rank[k] = -1;
        }
    }
    // Pairs in treelets: an inner node and the inner nodes of the next
    // kTreeletDepth - 1 levels below it lie side by side, so a walk loads
    // them with one wait.
    int64_t pairs = 0;
    if (bvhNodes[0].left >= 0)
    {
        std::vector<int, NoInitAllocator<int>> inner(N);
        Treelets tl{bvhNodes, inner.data(), at.data(), treelet.data()};
#pragma omp parallel if (N > kParallelTreelets)
#pragma omp single
        {
            pairs = tl.count(0, 0);
            tl.number(0, 0, 0);
        }
    }
    if (!fits || words > int64_t(INT_MAX) || pairs > int64_t(INT_MAX) / 2)
    {
        pk = BVHPack();  // too large to record: queries walk bvhNodes
        return;
    }
    // Storage far beyond this mesh's needs goes back.
    if (pk.words.capacity() > 2 * size_t(words))
        pk = BVHPack();
    pk.pairs.resize(size_t(pairs));
    pk.words.resize(size_t(words));
    pk.slot.assign(N, -1);
    pk.points = size_t(top + 1);

    // Owners: each point's first leaf in a walk visiting right subtrees
    // first, found while the blocks are written.
    if (!preOrder)
    {
        std::vector<int> st{0};
        int next = 0;
        while (!st.empty())
        {
            const int k = st.back();
            st.pop_back();
            const BVHNode& n = bvhNodes[size_t(k)];
            if (n.left < 0)
            {
                rank[size_t(k)] = next++;
                continue;
            }
            st.push_back(n.left);
            st.push_back(n.right);
        }
    }
    std::vector<int> owner(pk.points, INT_MAX);
    int* own = owner.data();
    auto refFor = [&](size_t k) { return bvhNodes[k].left >= 0 ? int(at[k]) : ~int(at[k]); };
#pragma omp parallel for schedule(dynamic, 1) if (par)
    for (size_t c = 0; c < runs; ++c)
    {
        const uint32_t* in = kept[c].data();
        for (size_t k = runStart(c); k < runStart(c + 1); ++k)
        {
            const BVHNode& n = bvhNodes[k];
            if (n.left < 0)
            {
                const uint32_t nf =
                    uint32_t(size_t(n.count) + (n.extra >= 0 ? leafExtra[size_t(n.extra)].size() : 0));
                const uint32_t np = in[0];
                const size_t cw = bvhpack::cornerWords(nf, np);
                const uint32_t* ids = in + 1 + cw;
                uint32_t* b = pk.words.data() + at[k];
                writeHeadAndPoints(*this, int(k), nf, np, ids, b);
                std::copy(in + 1, in + 1 + cw, b + bvhpack::kHeadWords);
                in = ids + np;
                const int r = rank[k];
                for (uint32_t j = 0; j < np; ++j)
                {
                    int* o = own + ids[j];
                    int cur = __atomic_load_n(o, __ATOMIC_RELAXED);
                    while (r < cur && !__atomic_compare_exchange_n(o, &cur, r, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                    {
                    }
                }
                continue;
            }
            BVHPair& q = pk.pairs[size_t(at[k])];
            fillPair(*this, n, q);
            q.ref[0] = refFor(size_t(n.left));
            q.ref[1] = refFor(size_t(n.right));
            q.span[0] = treelet[size_t(n.left)];
            q.span[1] = treelet[size_t(n.right)];
            pk.slot[size_t(n.left)] = int(2 * at[k]);
            pk.slot[size_t(n.right)] = int(2 * at[k] + 1);
        }
        std::vector<uint32_t>().swap(kept[c]);
    }
    pk.rootRef = refFor(0);
    pk.faces = faces.size();
    pk.nodes = N;
    uint32_t* w = pk.words.data();
#pragma omp parallel for schedule(static) if (par)
    for (size_t k = 0; k < N; ++k)
    {
        if (bvhNodes[k].left >= 0)
            continue;
        uint32_t* b = w + at[k];
        uint32_t* iw = b + bvhpack::idOffset(b);
        const int r = rank[k];
        for (uint32_t j = 0; j < bvhpack::pointCount(b); ++j)
            if (own[iw[j]] == r)
                iw[j] |= bvhpack::kOwnBit;
    }
    // A full build made the ray tree empty: it is built over the new
    // leaves. After a repack of a patched tree it keeps its shape and takes
    // the new references and the current boxes.
    if (rayTree.nodes.empty())
    {
        raytree::build(*this);
    }
    else
    {
        raytree::refreshRefs(*this);
    }
}

namespace bvhpack {

void invalidate(BVHPack& pk)
{
    pk.pairs.clear();
    pk.words.clear();
    pk.slot.clear();
    pk.rootRef = 0;
    pk.faces = pk.nodes = pk.points = pk.garbage = 0;
}

void refreshBlock(Mesh& m, int k, vec3& lo, vec3& hi)
{
    uint32_t* b = m.bvhPack.words.data() + ~refOf(m.bvhPack, k);
    lo = vec3(kBig, kBig, kBig);
    hi = vec3(-kBig, -kBig, -kBig);
    const uint32_t np = pointCount(b);
    uint32_t* pw = b + pointOffset(b);
    const uint32_t* iw = b + idOffset(b);
    const vec3* pos = m.positions.data();
    for (uint32_t j = 0; j < np; ++j)
    {
        const vec3 p = pos[iw[j] & kIdMask];
        storePoint(pw + 3 * j, p);
        lo.x = std::min(lo.x, p.x);
        lo.y = std::min(lo.y, p.y);
        lo.z = std::min(lo.z, p.z);
        hi.x = std::max(hi.x, p.x);
        hi.y = std::max(hi.y, p.y);
        hi.z = std::max(hi.z, p.z);
    }
    storePoint(b + 2, lo);
    storePoint(b + 5, hi);
}

namespace {

int depthOf(const std::vector<int>& parent, int k)
{
    int d = 0;
    while (parent[size_t(k)] >= 0)
    {
        k = parent[size_t(k)];
        ++d;
    }
    return d;
}

// Collects the point ids of the blocks under reference r.
void blockPoints(const BVHPack& pk, int r, std::vector<int>& out)
{
    if (r >= 0)
    {
        blockPoints(pk, pk.pairs[size_t(r)].ref[0], out);
        blockPoints(pk, pk.pairs[size_t(r)].ref[1], out);
        return;
    }
    const uint32_t* b = pk.words.data() + ~r;
    const uint32_t* iw = b + idOffset(b);
    for (uint32_t j = 0; j < pointCount(b); ++j)
        out.push_back(int(iw[j] & kIdMask));
}

// Node k's place in a walk that visits right subtrees first: one bit per
// level below the root, first level highest, 0 for a right child, so of two
// leaves the one walked first has the smaller key. Past 63 levels: none.
bool walkKey(const std::vector<int>& parent, const std::vector<BVHNode>& nodes, int k, uint64_t& key)
{
    uint64_t bits = 0;
    int d = 0;
    for (int p = parent[size_t(k)]; p >= 0; k = p, p = parent[size_t(k)])
    {
        if (++d > 63)
            return false;
        bits |= uint64_t(nodes[size_t(p)].right == k ? 0 : 1) << (d - 1);
    }
    // Bit d - 1 is the first level: reverse into the top bits.
    uint64_t key2 = 0;
    for (int i = 0; i < d; ++i)
        key2 |= ((bits >> i) & 1) << (63 - (d - 1 - i));
    key = key2;
    return true;
}

// Calls fn(l) for each distinct leaf holding a face of point v.
template <class Fn>
void leavesOf(const Mesh& m, int v, std::vector<int>& leaves, Fn&& fn)
{
    const size_t N = m.bvhNodes.size();
    leaves.clear();
    IdxSpan fs = m.facesOf(v);
    for (const int* f = fs.begin; f != fs.end; ++f)
    {
        if (size_t(*f) >= m.faceLeaf.size())
            continue;
        const int l = m.faceLeaf[size_t(*f)];
        if (l >= 0 && size_t(l) < N && std::find(leaves.begin(), leaves.end(), l) == leaves.end())
        {
            leaves.push_back(l);
            fn(l);
        }
    }
}

// Marks the owner of each listed point anew in every leaf that holds it
// (a point listed again is taken once, at the place that claims it): the
// leaves first, their walk keys, the owners, then each of those leaves'
// blocks read once. Owners depend only on the tree and adjacency, so every
// step splits across threads.
void reown(Mesh& m, const std::vector<int>& points)
{
    BVHPack& pk = m.bvhPack;
    const size_t N = m.bvhNodes.size();
    const long P = long(points.size());
    thread_local std::vector<int> keptAll, keptOwners, keptAt;
    thread_local std::vector<uint64_t> keptKeys;
    thread_local std::vector<uint8_t> keptKeyed;
    // The caller's copies: inside the parallel region each thread would see its own.
    std::vector<int>& all = keptAll;
    std::vector<int>& owners = keptOwners;
    // Per point: its index in `points`, -1 when not listed (all -1 between calls).
    std::vector<int>& at = keptAt;
    std::vector<uint64_t>& keys = keptKeys;
    std::vector<uint8_t>& keyed = keptKeyed;
    if (at.size() < m.positions.size())
        at.resize(m.positions.size(), -1);
    if (keys.size() < N)
    {
        keys.resize(N);
        keyed.resize(N);
    }
    // Per node: 1 once a thread has taken the leaf into `all` (all 0 between calls).
    thread_local std::vector<uint8_t> keptTaken;
    std::vector<uint8_t>& taken = keptTaken;
    if (taken.size() < N)
        taken.resize(N, 0);
    uint8_t* tk = taken.data();
    // Per point: its leaves as the first pass found them, when few enough,
    // for the owners pass to read instead of finding them again.
    thread_local std::vector<int> keptFound;
    thread_local std::vector<uint8_t> keptFoundCount;
    std::vector<int>& found = keptFound;
    std::vector<uint8_t>& foundCount = keptFoundCount;
    found.resize(kFoundMax * size_t(P));
    foundCount.resize(size_t(P));
    all.clear();
    owners.assign(points.size(), -1);
    const bool par = P > kReownSerial;
#pragma omp parallel if (par)
    {
        std::vector<int> leaves, mine;
#pragma omp for schedule(static) nowait
        for (long i = 0; i < P; ++i)
        {
            int none = -1;
            if (!__atomic_compare_exchange_n(&at[size_t(points[size_t(i)])], &none, int(i), false, __ATOMIC_RELAXED,
                                             __ATOMIC_RELAXED))
            {
                foundCount[size_t(i)] = 0;  // taken at another place: no owner here
                continue;
            }
            leavesOf(m, points[size_t(i)], leaves, [&](int l) {
                if (!__atomic_load_n(tk + l, __ATOMIC_RELAXED) && !__atomic_exchange_n(tk + l, 1, __ATOMIC_RELAXED))
                    mine.push_back(l);
            });
            const size_t n = leaves.size();
            foundCount[size_t(i)] = uint8_t(n <= kFoundMax ? n : kFoundMax + 1);
            if (n <= kFoundMax)
                std::copy(leaves.begin(), leaves.end(), found.begin() + long(kFoundMax * size_t(i)));
        }
#pragma omp critical(bvhReownLeaves)
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    const long A = long(all.size());
    // One team for the keys, the owners, the marks and the clearing; each
    // step waits for the one before.
#pragma omp parallel if (par)
    {
        std::vector<int> leaves;
#pragma omp for schedule(static)
        for (long a = 0; a < A; ++a)
        {
            const int l = all[size_t(a)];
            keyed[size_t(l)] = walkKey(m.nodeParent, m.bvhNodes, l, keys[size_t(l)]) ? 1 : 0;
            tk[l] = 0;
        }
#pragma omp for schedule(static)
        for (long i = 0; i < P; ++i)
        {
            int owner = -1;
            auto take = [&](int l) {
                if (owner < 0)
                    owner = l;
                else if (keyed[size_t(l)] && keyed[size_t(owner)] ? keys[size_t(l)] < keys[size_t(owner)]
                                                                   : walkedBefore(m, l, owner))
                    owner = l;
            };
            const size_t n = foundCount[size_t(i)];
            if (n <= kFoundMax)
                for (size_t j = 0; j < n; ++j)
                    take(found[kFoundMax * size_t(i) + j]);
            else
                leavesOf(m, points[size_t(i)], leaves, take);
            owners[size_t(i)] = owner;
        }
#pragma omp for schedule(dynamic, 16)
        for (long a = 0; a < A; ++a)
        {
            const int l = all[size_t(a)];
            const int r = refOf(pk, l);
            if (r >= 0)
                continue;
            uint32_t* b = pk.words.data() + ~r;
            uint32_t* iw = b + idOffset(b);
            for (uint32_t j = 0; j < pointCount(b); ++j)
            {
                const uint32_t v = iw[j] & kIdMask;
                const int i = v < at.size() ? at[v] : -1;
                if (i >= 0)
                    iw[j] = v | (owners[size_t(i)] == l ? kOwnBit : 0);
            }
        }
#pragma omp for schedule(static)
        for (long i = 0; i < P; ++i)
            __atomic_store_n(&at[size_t(points[size_t(i)])], -1, __ATOMIC_RELAXED);
    }
}

}  // namespace

void liftToSiblings(const Mesh& m, int& a, int& b)
{
    const std::vector<int>& parent = m.nodeParent;
    int da = depthOf(parent, a), db = depthOf(parent, b);
    for (; da > db; --da)
        a = parent[size_t(a)];
    for (; db > da; --db)
        b = parent[size_t(b)];
    while (parent[size_t(a)] != parent[size_t(b)])
    {
        a = parent[size_t(a)];
        b = parent[size_t(b)];
    }
}

bool walkedBefore(const Mesh& m, int a, int b)
{
    const std::vector<int>& parent = m.nodeParent;
    if (size_t(a) >= parent.size() || size_t(b) >= parent.size())
        return false;
    liftToSiblings(m, a, b);
    const int p = parent[size_t(a)];
    return p >= 0 && m.bvhNodes[size_t(p)].right == a;
}

namespace {

// repackNode without the owner marks; returns false when the pack was
// dropped or remade whole (nothing left to mark).
bool appendNode(Mesh& m, int k, BlockScratch& s, std::vector<int>& pts, const Prebuilt* pre = nullptr)
{
    BVHPack& pk = m.bvhPack;
    if (pk.words.empty())
        return false;
    pk.slot.resize(m.bvhNodes.size(), -1);
    // The ray tree follows only if it was current for the pack as it is.
    const bool rayFollows = !m.rayTree.nodes.empty() && m.rayTree.packWords == pk.words.size();
    const int old = refOf(pk, k);
    const size_t dead = subtreeWords(pk, old);
    int top = int(pk.points) - 1;
    const int r = appendSubtree(m, k, s, top, pre);
    if (r == INT_MIN)
    {
        m.bvhPack = BVHPack();  // cannot record it: queries walk bvhNodes
        return false;
    }
    const int sl = pk.slot[size_t(k)];
    if (sl < 0)
    {
        pk.rootRef = r;
    }
    else
    {
        pk.pairs[size_t(sl >> 1)].ref[sl & 1] = r;
        pk.pairs[size_t(sl >> 1)].span[sl & 1] = r >= 0 ? 1 : 0;
    }
    pk.garbage += dead;
    pk.points = size_t(top + 1);
    pk.nodes = m.bvhNodes.size();
    if (rayFollows)
        raytree::noteRepack(m, k);
    else
        raytree::clear(m.rayTree);
    // The new blocks' points may have changed owners, also in other leaves.
    if (!m.adjacencyCurrent())
    {
        m.packBVH();
        return false;
    }
    blockPoints(pk, r, pts);
    return true;
}

}  // namespace

void repackNode(Mesh& m, int k)
{
    BlockScratch s;
    std::vector<int> pts;
    if (appendNode(m, k, s, pts))
        reown(m, pts);
}

void repackNodes(Mesh& m, const std::vector<int>& ks)
{
    // Owners depend on the tree and the adjacency only, so marking the
    // points of all new blocks once at the end leaves the marks each
    // repack in turn would have left.
    thread_local BlockScratch s;
    thread_local std::vector<int> pts;
    thread_local Prebuilt preKept;
    thread_local std::vector<int> leavesKept;
    // The caller's copies: inside the parallel region each thread would see its own.
    Prebuilt& pre = preKept;
    std::vector<int>& leaves = leavesKept;
    // The new blocks are made on several threads first, then appended in order.
    leaves.clear();
    for (int k : ks)
    {
        pts.assign(1, k);
        while (!pts.empty())
        {
            const int j = pts.back();
            pts.pop_back();
            const BVHNode& n = m.bvhNodes[size_t(j)];
            if (n.left < 0)
                leaves.push_back(j);
            else
            {
                pts.push_back(n.right);
                pts.push_back(n.left);
            }
        }
    }
    const long L = long(leaves.size());
    const bool ahead = L >= kPrebuildLeaves;
    if (ahead)
    {
        if (pre.words.size() < size_t(L))
            pre.words.resize(size_t(L));
        pre.top.resize(size_t(L));
        if (pre.at.size() < m.bvhNodes.size())
            pre.at.resize(m.bvhNodes.size(), -1);
#pragma omp parallel for schedule(dynamic, 4)
        for (long i = 0; i < L; ++i)
        {
            thread_local BlockScratch bs;
            const int j = leaves[size_t(i)];
            pre.at[size_t(j)] = int(i);
            leafFaceList(m, m.bvhNodes[size_t(j)], bs.faces);
            assignSlots(m, bs);
            const size_t w = wordsFor(bs);
            std::vector<uint32_t>& out = pre.words[size_t(i)];
            out.resize(w);
            if (w > 0)
                writeBlock(m, j, bs, out.data());
            pre.top[size_t(i)] = maxId(bs);
        }
    }
    pts.clear();
    bool dropped = false;
    for (int k : ks)
        if (!appendNode(m, k, s, pts, ahead ? &pre : nullptr))
        {
            dropped = m.bvhPack.words.empty();
            if (dropped)
                break;
            pts.clear();  // remade whole: the owners are current
        }
    if (ahead)
        for (int j : leaves)
            pre.at[size_t(j)] = -1;
    if (!dropped)
        reown(m, pts);
}

void trimGarbage(Mesh& m)
{
    if (m.bvhPack.garbage > m.bvhPack.words.size() / 2)
        m.packBVH();
}

}  // namespace bvhpack

namespace bvhpack {

void relayBlock(Mesh& m, int k)
{
    BVHPack& pk = m.bvhPack;
    const int r = refOf(pk, k);
    if (r >= 0)
        return;
    uint32_t* b = pk.words.data() + ~r;
    thread_local BlockScratch s;
    leafFaceList(m, m.bvhNodes[size_t(k)], s.faces);
    assignSlots(m, s);
    const uint32_t np = pointCount(b);
    // The old slot of every new one, to keep its point copy and owner mark.
    const uint32_t* iw = b + idOffset(b);
    const uint32_t* pw = b + pointOffset(b);
    thread_local std::vector<uint32_t> order, from, ids, pts;
    order.resize(np);
    from.resize(np);
    bool same = s.faces.size() == faceCount(b) && s.ids.size() == np;
    if (same)
    {
        for (uint32_t j = 0; j < np; ++j)
            order[j] = j;
        auto idAt = [&](uint32_t x) { return iw[x] & kIdMask; };
        std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return idAt(x) < idAt(y); });
        for (uint32_t j = 0; j < np && same; ++j)
        {
            const uint32_t id = uint32_t(s.ids[j]);
            const uint32_t* at = std::lower_bound(order.data(), order.data() + np, id,
                                                  [&](uint32_t x, uint32_t v) { return idAt(x) < v; });
            same = at != order.data() + np && idAt(*at) == id;
            if (same)
                from[j] = *at;
        }
    }
    if (!same)
    {
        repackNode(m, k);  // not the same corners: a new block
        return;
    }
    ids.assign(iw, iw + np);
    pts.assign(pw, pw + 3 * size_t(np));
    writeBlock(m, k, s, b);
    uint32_t* nw = b + idOffset(b);
    uint32_t* nq = b + pointOffset(b);
    for (uint32_t j = 0; j < np; ++j)
    {
        nw[j] = ids[from[j]];
        std::copy(pts.begin() + 3 * long(from[j]), pts.begin() + 3 * long(from[j]) + 3, nq + 3 * size_t(j));
    }
}

}  // namespace bvhpack
