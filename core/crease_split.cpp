// Crease split: crease sides as sorted 64-bit keys, wedges per crease point by
// union-find over the point's face slots, then normals and light per wedge.
#include "core/crease_split.h"

#include <omp.h>

#include <algorithm>
#include <parallel/algorithm>

namespace {

constexpr size_t kParallelSort = 200000;
constexpr size_t kSerialNormals = 2000;
constexpr size_t kSerialLight = 4000;
constexpr int kLightRounds = 16;

// Packs a directed side with its start point in the high half, so sorted keys group by start
// point. Side 2 to 5 becomes 0x0000000200000005.
inline uint64_t sideKey(int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint64_t(uint32_t(b)); }

bool sortParallel(size_t n)
{
    return n > kParallelSort && omp_get_max_threads() > 1;
}

void sortKeys(std::vector<uint64_t>& keys)
{
    if (sortParallel(keys.size()))
        __gnu_parallel::sort(keys.begin(), keys.end(), __gnu_parallel::multiway_mergesort_tag());
    else
        std::sort(keys.begin(), keys.end());
}

// A face slot of one crease point: the face and the corner holding the point.
struct Slot
{
    // -1 marks a slot that stayed empty because the adjacency entry gave no usable face; later
    // passes skip it.
    int32_t face = -1;
    int32_t corner = 0;
};

int findRoot(std::vector<int>& parent, int a)
{
    while (parent[size_t(a)] != a)
    {
        // Path halving: each visited entry is pointed at its grandparent, which keeps later
        // searches short.
        parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
        a = parent[size_t(a)];
    }
    return a;
}

// The two points next to corner k of face f.
inline void sideNeighbours(const Face& f, int k, int out[2])
{
    // Adding n before the modulo keeps the index from going negative: corner 0 of a quad gives
    // corners 3 and 1.
    int n = Mesh::cornerCount(f);
    out[0] = f[size_t((k + n - 1) % n)];
    out[1] = f[size_t((k + 1) % n)];
}

}  // namespace

bool cornerLess(const CreaseSplit::Corner& a, const CreaseSplit::Corner& b)
{
    return a.face < b.face || (a.face == b.face && a.corner < b.corner);
}

CreaseSplit::~CreaseSplit() = default;

void CreaseSplit::clear()
{
    splitVerts.clear();
    extraStart.clear();
    cornerStart.clear();
    corners.clear();
    sorted.clear();
    extraVert.clear();
    extraNormal.clear();
    extraLight.clear();
    creaseVerts.clear();
}

// Works in stages: creased sides become sorted keys, keys give the crease points, each point's
// faces are grouped into wedges, and points with at least two wedges fill the member lists. The
// member lists stay empty until the last limit check has passed, so an early return leaves a valid
// empty split.
void CreaseSplit::build(const Mesh& mesh, uint64_t limit)
{
    clear();
    const size_t F = mesh.faces.size();
    if (F == 0 || mesh.creases.size() != F)
        return;

    // Creased sides (bit 3 counts on quads only).
    uint64_t sides = 0;
    // Counting first lets the limit refuse the work before the key list is allocated. A side
    // marked on both of its faces counts twice here.
    for (size_t f = 0; f < F; ++f)
    {
        uint8_t c = mesh.creases[f];
        if (c == 0)
            continue;
        int n = Mesh::cornerCount(mesh.faces[f]);
        for (int b = 0; b < n; ++b)
            sides += (c >> b) & 1u;
    }
    if (sides < 1 || sides > limit)
        return;

    std::vector<uint64_t> keys;
    keys.reserve(size_t(sides) * 2);
    for (size_t f = 0; f < F; ++f)
    {
        uint8_t c = mesh.creases[f];
        if (c == 0)
            continue;
        const Face& fc = mesh.faces[f];
        int n = Mesh::cornerCount(fc);
        for (int b = 0; b < n; ++b)
            if ((c >> b) & 1u)
            {
                // Bit b stands for the side from corner b to the next one, wrapping at the end:
                // bit 2 of a triangle is the side from corner 2 to corner 0. Both directions are
                // stored so that each end shows up as a start point and a lookup may name the ends
                // in either order.
                int a = fc[size_t(b)], e = fc[size_t((b + 1) % n)];
                keys.push_back(sideKey(a, e));
                keys.push_back(sideKey(e, a));
            }
    }
    sortKeys(keys);
    // A side marked on both faces was pushed twice; binary search needs only the sorted order, but
    // one copy keeps the list short.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    auto creased = [&keys](int a, int b) { return std::binary_search(keys.begin(), keys.end(), sideKey(a, b)); };

    // Crease points: distinct high halves, ascending.
    std::vector<int32_t> points;
    // Sorting has put equal start points next to each other, so comparing with the last one kept
    // is enough. Keys (2,5), (2,7), (5,2), (7,2) give the points 2, 5, 7.
    for (size_t i = 0; i < keys.size(); ++i)
    {
        int32_t p = int32_t(uint32_t(keys[i] >> 32));
        if (points.empty() || points.back() != p)
            points.push_back(p);
    }
    const size_t N = points.size();

    // Face slots per crease point.
    std::vector<int64_t> slotStart(N + 1, 0);
    std::vector<Slot> slots;
    // Current adjacency gives each point's faces directly. Otherwise the slots are built by
    // scanning all faces twice, once to count and once to fill, so stale adjacency is not read.
    if (mesh.adjacencyCurrent())
    {
        for (size_t i = 0; i < N; ++i)
            slotStart[i + 1] = slotStart[i] + int64_t(mesh.facesOf(points[i]).size());
        slots.assign(size_t(slotStart[N]), Slot());
#pragma omp parallel for schedule(static, 256) if (N > 1024)
        // Each point writes only its own range of slots, fixed by the prefix sums above, so the
        // threads need no lock.
        for (int64_t i = 0; i < int64_t(N); ++i)
        {
            int p = points[size_t(i)];
            IdxSpan fs = mesh.facesOf(p);
            for (size_t j = 0; j < fs.size(); ++j)
            {
                int f = fs[j];
                if (f < 0 || size_t(f) >= F)
                    continue;
                const Face& fc = mesh.faces[size_t(f)];
                int n = Mesh::cornerCount(fc);
                for (int k = 0; k < n; ++k)
                    if (fc[size_t(k)] == p)
                    {
                        slots[size_t(slotStart[size_t(i)]) + j] = Slot{f, k};
                        break;
                    }
            }
        }
    }
    else
    {
        const size_t V = mesh.positions.size();
        // Maps a mesh point to its crease-point number, with -1 for points that lie on no crease.
        std::vector<int32_t> number(V, -1);
        for (size_t i = 0; i < N; ++i)
            if (size_t(points[i]) < V)
                number[size_t(points[i])] = int32_t(i);
        std::vector<int64_t> count(N, 0);
        auto numberOf = [&](int v) { return v >= 0 && size_t(v) < V ? number[size_t(v)] : -1; };
        for (size_t f = 0; f < F; ++f)
        {
            const Face& fc = mesh.faces[f];
            int n = Mesh::cornerCount(fc);
            for (int k = 0; k < n; ++k)
            {
                int c = numberOf(fc[size_t(k)]);
                if (c >= 0)
                    ++count[size_t(c)];
            }
        }
        for (size_t i = 0; i < N; ++i)
            slotStart[i + 1] = slotStart[i] + count[i];
        slots.assign(size_t(slotStart[N]), Slot());
        // One write cursor per point, starting at the point's first slot. The loop below must
        // accept exactly the corners counted above, or a cursor would run into the next point's
        // range.
        std::vector<int64_t> next(slotStart.begin(), slotStart.end() - 1);
        for (size_t f = 0; f < F; ++f)
        {
            const Face& fc = mesh.faces[f];
            int n = Mesh::cornerCount(fc);
            for (int k = 0; k < n; ++k)
            {
                int c = numberOf(fc[size_t(k)]);
                if (c >= 0)
                    slots[size_t(next[size_t(c)]++)] = Slot{int32_t(f), k};
            }
        }
    }

    // Wedges: union-find over each point's slots, joined across uncreased
    // shared sides; wedge numbers in order of first appearance.
    std::vector<int32_t> wedge(slots.size(), -1);
    std::vector<int32_t> wedgeCount(N, 0);
#pragma omp parallel if (N > 256)
    {
        // Scratch arrays are declared inside the parallel region so that each thread reuses its
        // own.
        std::vector<int> parent, label;
#pragma omp for schedule(dynamic, 64)
        for (int64_t i = 0; i < int64_t(N); ++i)
        {
            int p = points[size_t(i)];
            size_t s0 = size_t(slotStart[size_t(i)]);
            int m = int(slotStart[size_t(i) + 1] - slotStart[size_t(i)]);
            parent.resize(size_t(m));
            for (int a = 0; a < m; ++a)
                parent[size_t(a)] = a;
            for (int a = 0; a < m; ++a)
            {
                const Slot& sa = slots[s0 + size_t(a)];
                if (sa.face < 0)
                    continue;
                int na[2];
                sideNeighbours(mesh.faces[size_t(sa.face)], sa.corner, na);
                for (int b = a + 1; b < m; ++b)
                {
                    const Slot& sb = slots[s0 + size_t(b)];
                    if (sb.face < 0)
                        continue;
                    int nb[2];
                    sideNeighbours(mesh.faces[size_t(sb.face)], sb.corner, nb);
                    // Two faces join when both have the side from p to w and that side is not
                    // creased. Take four faces in a closed ring with neighbours (1,2), (2,3),
                    // (3,4), (4,1): creasing the sides to 1 and 3 leaves two wedges of two faces.
                    // Creasing only the side to 1 leaves all four joined through 2, 3 and 4, so
                    // there is one wedge and no split.
                    for (int w : na)
                        if ((w == nb[0] || w == nb[1]) && !creased(p, w))
                        {
                            int ra = findRoot(parent, a), rb = findRoot(parent, b);
                            if (ra != rb)
                                parent[size_t(ra)] = rb;
                        }
                }
            }
            // Roots depend on the order of the joins, so they are renumbered 0, 1, 2 and so on as
            // slots are visited. With roots 3, 3, 1, 3 the wedges become 0, 0, 1, 0.
            label.assign(size_t(m), -1);
            int count = 0;
            for (int a = 0; a < m; ++a)
            {
                if (slots[s0 + size_t(a)].face < 0)
                    continue;
                int r = findRoot(parent, a);
                if (label[size_t(r)] < 0)
                    label[size_t(r)] = count++;
                wedge[s0 + size_t(a)] = label[size_t(r)];
            }
            wedgeCount[size_t(i)] = count;
        }
    }

    // Split points: crease points with two or more wedges.
    std::vector<int32_t> splitOf;  // crease-point numbers of the split points
    // E counts the extra vertices and C the filled slots, both over split points only; they size
    // the lists below.
    uint64_t E = 0, C = 0;
    for (size_t i = 0; i < N; ++i)
        if (wedgeCount[i] > 1)
        {
            splitOf.push_back(int32_t(i));
            E += uint64_t(wedgeCount[i]);
            for (int64_t s = slotStart[i]; s < slotStart[i + 1]; ++s)
                C += slots[size_t(s)].face >= 0 ? 1 : 0;
        }
    if (splitOf.empty() || E > limit)
        return;

    const size_t S = splitOf.size();
    splitVerts.resize(S);
    // Prefix sums: wedge counts 2 and 3 give 0, 2, 5, so the second split point owns extra
    // vertices 2 to 4.
    extraStart.assign(S + 1, 0);
    cornerStart.assign(S + 1, 0);
    for (size_t k = 0; k < S; ++k)
    {
        size_t i = size_t(splitOf[k]);
        splitVerts[k] = points[i];
        extraStart[k + 1] = extraStart[k] + wedgeCount[i];
        // Empty slots are left out here and again in the copy loop below; both tests must stay the
        // same for the corner ranges to fit.
        int32_t filled = 0;
        for (int64_t s = slotStart[i]; s < slotStart[i + 1]; ++s)
            filled += slots[size_t(s)].face >= 0 ? 1 : 0;
        cornerStart[k + 1] = cornerStart[k] + filled;
    }
    extraVert.assign(size_t(E), 0);
    extraNormal.assign(size_t(E), vec3());
    corners.assign(size_t(C), Corner());

#pragma omp parallel for schedule(static, 256) if (S > 1024)
    for (int64_t k = 0; k < int64_t(S); ++k)
    {
        size_t i = size_t(splitOf[size_t(k)]);
        for (int32_t e = extraStart[size_t(k)]; e < extraStart[size_t(k) + 1]; ++e)
            extraVert[size_t(e)] = splitVerts[size_t(k)];
        size_t out = size_t(cornerStart[size_t(k)]);
        for (int64_t s = slotStart[i]; s < slotStart[i + 1]; ++s)
        {
            const Slot& sl = slots[size_t(s)];
            if (sl.face < 0)
                continue;
            // The wedge number is local to its point; adding extraStart makes it an index into the
            // whole split.
            corners[out++] = Corner{sl.face, sl.corner, extraStart[size_t(k)] + wedge[size_t(s)]};
        }
    }

    // light() looks up corners by face and corner, which the grouping by split point cannot serve.
    sorted = corners;
    if (sortParallel(sorted.size()))
        __gnu_parallel::sort(sorted.begin(), sorted.end(), cornerLess, __gnu_parallel::multiway_mergesort_tag());
    else
        std::sort(sorted.begin(), sorted.end(), cornerLess);

    // light() searches creaseVerts, so the points must be moved in before it runs. Both calls come
    // last because they read the lists filled above.
    creaseVerts = std::move(points);
    normals(mesh, nullptr);
    light(mesh);
}

// Sums the corner normals of each wedge into its extra vertex, then normalizes. Positions beyond
// the split are skipped. Positions in `which` must be distinct, since the parallel loop writes
// each one's extra normals without a lock.
void CreaseSplit::normals(const Mesh& mesh, const std::vector<int>* which)
{
    const size_t S = splitVerts.size();
    const size_t n = which ? which->size() : S;
    auto one = [&](size_t k) {
        int32_t e0 = extraStart[k], e1 = extraStart[k + 1];
        // The sums below accumulate with +=, so values from an earlier call have to be cleared
        // first.
        for (int32_t e = e0; e < e1; ++e)
            extraNormal[size_t(e)] = vec3();
        for (int32_t c = cornerStart[k]; c < cornerStart[k + 1]; ++c)
        {
            const Corner& r = corners[size_t(c)];
            extraNormal[size_t(r.extra)] += cornerNormal(mesh.positions, mesh.faces[size_t(r.face)], r.corner);
        }
        size_t p = size_t(splitVerts[k]);
        // Handed to normalizeOr for a wedge whose normals give no direction: the mesh's own normal
        // at the point, or +Y when the mesh has none there.
        vec3 fallback = p < mesh.normals.size() ? mesh.normals[p] : vec3(0, 1, 0);
        for (int32_t e = e0; e < e1; ++e)
            extraNormal[size_t(e)] = normalizeOr(extraNormal[size_t(e)], fallback);
    };
    auto at = [&](size_t i) { return which ? size_t((*which)[i]) : i; };
    if (n <= kSerialNormals)
    {
        for (size_t i = 0; i < n; ++i)
            if (at(i) < S)
                one(at(i));
        return;
    }
#pragma omp parallel for schedule(static, 64)
    for (int64_t i = 0; i < int64_t(n); ++i)
        if (at(size_t(i)) < S)
            one(at(size_t(i)));
}

// Gives each extra vertex light from its own side of the crease. A direct pass averages the
// wedge's points off the crease, rounds of spreading then fill wedges that have none, and what is
// left takes the mesh point's value. Without one light value per mesh point, extraLight stays
// empty.
void CreaseSplit::light(const Mesh& mesh)
{
    extraLight.clear();
    const size_t V = mesh.positions.size();
    const size_t E = extraVert.size();
    if (mesh.light.size() != V || E == 0)
        return;
    extraLight.assign(E, 0.0f);
    // Bytes rather than vector<bool>: threads set neighbouring entries at the same time, and
    // packed bits would share a byte.
    std::vector<uint8_t> done(E, 0);
    const size_t S = splitVerts.size();
    auto isCrease = [&](int q) { return std::binary_search(creaseVerts.begin(), creaseVerts.end(), q); };

    // Direct pass: mean light of the wedge's face points off the crease.
    auto direct = [&](size_t k, std::vector<double>& sum, std::vector<int>& count) {
        int32_t e0 = extraStart[k];
        size_t w = size_t(extraStart[k + 1] - e0);
        sum.assign(w, 0.0);
        count.assign(w, 0);
        int p = splitVerts[k];
        for (int32_t c = cornerStart[k]; c < cornerStart[k + 1]; ++c)
        {
            const Corner& r = corners[size_t(c)];
            const Face& f = mesh.faces[size_t(r.face)];
            int n = Mesh::cornerCount(f);
            for (int j = 0; j < n; ++j)
            {
                int q = f[size_t(j)];
                // Crease points are left out because their single mesh value serves the faces on
                // both sides of the crease.
                if (q == p || q < 0 || size_t(q) >= V || isCrease(q))
                    continue;
                // A point shared by two faces of the wedge is added once per face. Triangles
                // (p,1,2) and (p,2,3) with light 0.2, 0.8, 0.2 at points 1 to 3 give 2.0 / 4 =
                // 0.5.
                sum[size_t(r.extra - e0)] += mesh.light[size_t(q)];
                ++count[size_t(r.extra - e0)];
            }
        }
        for (size_t i = 0; i < w; ++i)
            if (count[i] > 0)
            {
                extraLight[size_t(e0) + i] = float(sum[i] / count[i]);
                done[size_t(e0) + i] = 1;
            }
    };
    if (S <= kSerialLight)
    {
        std::vector<double> sum;
        std::vector<int> count;
        for (size_t k = 0; k < S; ++k)
            direct(k, sum, count);
    }
    else
    {
#pragma omp parallel
        {
            std::vector<double> sum;
            std::vector<int> count;
#pragma omp for schedule(static, 256)
            for (int64_t k = 0; k < int64_t(S); ++k)
                direct(size_t(k), sum, count);
        }
    }

    if (std::all_of(done.begin(), done.end(), [](uint8_t d) { return d != 0; }))
        return;

    // Pending extra vertices take the mean of their done neighbours, in rounds.
    std::vector<int32_t> owner(E, 0);  // split point of each extra vertex
    for (size_t k = 0; k < S; ++k)
        for (int32_t e = extraStart[k]; e < extraStart[k + 1]; ++e)
            owner[size_t(e)] = int32_t(k);
    std::vector<int32_t> pending;
    for (size_t e = 0; e < E; ++e)
        if (!done[e])
            pending.push_back(int32_t(e));
    // For each pending vertex, the extra vertices at the other corners of its wedge's faces. They
    // do not change between rounds, so they are looked up once.
    std::vector<std::vector<int32_t>> nbrs(pending.size());
    for (size_t i = 0; i < pending.size(); ++i)
    {
        int32_t w = pending[i];
        size_t k = size_t(owner[size_t(w)]);
        int p = splitVerts[k];
        for (int32_t c = cornerStart[k]; c < cornerStart[k + 1]; ++c)
        {
            const Corner& r = corners[size_t(c)];
            // The range holds the corners of all the point's wedges; only those of this one count.
            if (r.extra != w)
                continue;
            const Face& f = mesh.faces[size_t(r.face)];
            int n = Mesh::cornerCount(f);
            for (int j = 0; j < n; ++j)
            {
                if (f[size_t(j)] == p)
                    continue;
                // The zero in `extra` does not matter, since cornerLess ignores that field. A
                // corner that is not found belongs to a point that was not split and offers no
                // wedge light.
                Corner key{r.face, j, 0};
                auto it = std::lower_bound(sorted.begin(), sorted.end(), key, cornerLess);
                if (it != sorted.end() && it->face == r.face && it->corner == j)
                    nbrs[i].push_back(it->extra);
            }
        }
    }
    std::vector<std::pair<int32_t, float>> found;
    // New values are applied only after the full scan, so the result does not depend on the order
    // of `pending` and light moves one step per round. If B touches only A, and A touches a done
    // vertex with 0.6, A gets 0.6 in the first round and B in the second. A round that finds
    // nothing ends the loop, as later ones would find nothing either.
    for (int round = 0; round < kLightRounds; ++round)
    {
        found.clear();
        for (size_t i = 0; i < pending.size(); ++i)
        {
            int32_t w = pending[i];
            if (done[size_t(w)] || nbrs[i].empty())
                continue;
            double s = 0;
            int c = 0;
            for (int32_t o : nbrs[i])
                if (done[size_t(o)])
                {
                    s += extraLight[size_t(o)];
                    ++c;
                }
            if (c > 0)
                found.emplace_back(w, float(s / c));
        }
        if (found.empty())
            break;
        for (const auto& fv : found)
        {
            extraLight[size_t(fv.first)] = fv.second;
            done[size_t(fv.first)] = 1;
        }
    }
    // Vertices the rounds did not reach would otherwise keep the initial 0.
    for (size_t e = 0; e < E; ++e)
        if (!done[e])
            extraLight[e] = mesh.light[size_t(extraVert[e])];
}
