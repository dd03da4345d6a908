// Topology repairs of the active subtool's current level: Merge Tris,
// Optimize Points Order, Delete By Symmetry, Equalize Surface Area, Unweld
// Group Border and Weld Points. Each builds a new mesh and installs it with
// Scene::replaceMesh as the subtool's only level, one undo step; a result of
// 0 means nothing changed.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "core/no_init.h"
#include "core/parallel_count.h"
#include "core/sysmem.h"
#include "ops/weld.h"
#include "scene/level_adjacency.h"
#include "scene/scene.h"

namespace {

// A new mesh with the placement and name of the level it replaces.
Mesh startFrom(const Mesh& m)
{
    Mesh out;
    out.name = m.name;
    out.xf = m.xf;
    return out;
}

int install(Scene& scene, Mesh mesh, const char* label, int result)
{
    mesh.ensureAttributes();
    mesh.topologyChanged();
    scene.replaceMesh(std::move(mesh), label);
    return result;
}

// Renumbers the corners of `faces` in order of first use; `kept` receives
// the old index of each new point. Points already named in `newIndex` keep
// their number.
void renumber(std::vector<Face>& faces, std::vector<int>& newIndex, std::vector<int>& kept)
{
    for (Face& f : faces)
        for (int k = 0, n = Mesh::cornerCount(f); k < n; ++k)
        {
            int& slot = newIndex[size_t(f[size_t(k)])];
            if (slot < 0)
            {
                slot = int(kept.size());
                kept.push_back(f[size_t(k)]);
            }
            f[size_t(k)] = slot;
        }
}

bool facesValid(const Mesh& m)
{
    const int V = int(m.positions.size());
    const long F = long(m.faces.size());
    const Face* faces = m.faces.data();
    long bad = 0;
#pragma omp parallel for schedule(static) reduction(+ : bad) if (F > 65536)
    for (long f = 0; f < F; ++f)
        for (int k = 0, n = Mesh::cornerCount(faces[f]); k < n; ++k)
            bad += faces[f][size_t(k)] < 0 || faces[f][size_t(k)] >= V;
    return bad == 0;
}

uint64_t edgeKey(int a, int b)
{
    const uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return (uint64_t(lo) << 32) | hi;
}

}  // namespace

int Scene::topoMergeTris()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    const long F = long(m.faces.size());
    if (F == 0 || !facesValid(m))
        return 0;
    Mesh own;
    const Mesh* adj = &withAdjacency(m, own);
    const bool words = m.groups.size() == m.faces.size();
    // The triangle holding the directed side a -> b: of several, the highest.
    auto holder = [&](int a, int b) {
        int best = -1;
        IdxSpan fs = adj->facesOf(a);
        for (const int* p = fs.begin; p != fs.end; ++p)
        {
            const Face& q = m.faces[size_t(*p)];
            if (q[3] >= 0 || *p <= best)
                continue;
            for (int k = 0; k < 3; ++k)
                if (q[size_t(k)] == a && q[size_t((k + 1) % 3)] == b)
                    best = *p;
        }
        return best;
    };
    std::vector<vec3> normal(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F > 16384)
    for (long f = 0; f < F; ++f)
        if (m.faces[size_t(f)][3] < 0)
            normal[size_t(f)] = m.faceNormal(int(f));

    std::vector<uint8_t> taken(static_cast<size_t>(F), 0);
    std::vector<Face> faces;
    std::vector<int> groups;
    int pairs = 0;
    for (long j = 0; j < F; ++j)
    {
        const Face& tj = m.faces[size_t(j)];
        if (tj[3] >= 0 || taken[size_t(j)])
            continue;
        float best = 0.94f;
        int side = -1, partner = -1;
        for (int k = 0; k < 3; ++k)
        {
            const int mi = holder(tj[size_t((k + 1) % 3)], tj[size_t(k)]);
            if (mi < 0 || mi == int(j) || taken[size_t(mi)])
                continue;
            if (words && m.groups[size_t(mi)] != m.groups[size_t(j)])
                continue;
            const float d = dot(normal[size_t(mi)], normal[size_t(j)]);
            if (d > best)
            {
                best = d;
                side = k;
                partner = mi;
            }
        }
        if (partner < 0)
            continue;
        const int a = tj[size_t(side)], b = tj[size_t((side + 1) % 3)], c = tj[size_t((side + 2) % 3)];
        const Face& tm = m.faces[size_t(partner)];
        int p = -1;
        for (int k = 0; k < 3; ++k)
            if (tm[size_t(k)] != a && tm[size_t(k)] != b)
                p = tm[size_t(k)];
        if (p < 0)
            continue;
        taken[size_t(j)] = taken[size_t(partner)] = 1;
        faces.push_back({a, p, b, c});
        groups.push_back(words ? m.groups[size_t(j)] : 1);
        ++pairs;
    }
    if (pairs == 0)
        return 0;
    faces.reserve(faces.size() + size_t(F) - 2 * size_t(pairs));
    for (long f = 0; f < F; ++f)
        if (!taken[size_t(f)])
        {
            faces.push_back(m.faces[size_t(f)]);
            groups.push_back(words ? m.groups[size_t(f)] : 1);
        }
    Mesh out = startFrom(m);
    std::vector<int> all(m.positions.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    ops::pickPoints(m, all, out);
    out.faces.swap(faces);
    out.groups.swap(groups);
    return install(*this, std::move(out), "Merge Tris", pairs);
}

int Scene::topoOptimizeOrder()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    if (m.faces.empty() || !facesValid(m))
        return 0;
    const size_t V = m.positions.size();
    std::vector<int> newIndex(V, -1), kept;
    kept.reserve(V);
    std::vector<Face> faces = m.faces;
    renumber(faces, newIndex, kept);
    int moved = 0;
    for (size_t n = 0; n < kept.size(); ++n)
        moved += kept[n] != int(n);
    const int removed = int(V - kept.size());
    if (moved == 0 && removed == 0)
        return 0;
    Mesh out = startFrom(m);
    ops::pickPoints(m, kept, out);
    out.faces.swap(faces);
    out.groups = m.groups;
    return install(*this, std::move(out), "Optimize Points Order", moved + removed);
}

int Scene::topoDeleteSide(int axis)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || axis < 0 || axis > 2)
        return 0;
    const Mesh& m = t->mesh();
    const long F = long(m.faces.size());
    if (F == 0 || !facesValid(m))
        return 0;
    const bool words = m.groups.size() == m.faces.size();
    std::vector<Face> faces;
    std::vector<int> groups;
    faces.reserve(size_t(F));
    groups.reserve(size_t(F));
    for (long f = 0; f < F; ++f)
        if (!(m.faceCenter(int(f))[axis] < -1e-6f))
        {
            faces.push_back(m.faces[size_t(f)]);
            groups.push_back(words ? m.groups[size_t(f)] : 1);
        }
    const int deleted = int(F - long(faces.size()));
    if (deleted == 0 || faces.empty())
        return 0;
    std::vector<int> newIndex(m.positions.size(), -1), kept;
    renumber(faces, newIndex, kept);
    Mesh out = startFrom(m);
    ops::pickPoints(m, kept, out);
    out.faces.swap(faces);
    out.groups.swap(groups);
    return install(*this, std::move(out), "Delete By Symmetry", deleted);
}

namespace {

// Equalize's passes. Each is a loop over faces, or over the uses of long
// sides in face order, in blocks; what an index writes depends on that index
// alone, so every thread count gives the plain walk's result.

// Faces from which the passes share the work out.
constexpr int64_t kEqualizeParallel = 16384;

uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Writes the mean of `ids` (weights 1/n, summed in their order) as point
// `at`: position, colour, mask, and light when `at` is at least `lightFrom`.
void writeMean(Mesh& m, const int* ids, int n, size_t at, size_t lightFrom)
{
    const float w = 1.0f / float(n);
    vec3 p(0, 0, 0), c(0, 0, 0);
    float k = 0, l = 0;
    const bool light = at >= lightFrom;
    for (int i = 0; i < n; ++i)
    {
        p += m.positions[size_t(ids[i])] * w;
        c += m.colors[size_t(ids[i])] * w;
        k += m.mask[size_t(ids[i])] * w;
        if (light)
            l += m.light[size_t(ids[i])] * w;
    }
    m.positions[at] = p;
    m.colors[at] = c;
    m.mask[at] = k;
    if (light)
        m.light[at] = l;
}

// Each face's four side lengths as bit patterns; a triangle's fourth is
// kNoSide.
using SidePatterns = std::vector<uint32_t, NoInitAllocator<uint32_t>>;
constexpr uint32_t kNoSide = ~uint32_t(0);

// Per-thread histograms of 16-bit values, united: of the upper 16 bits of
// every side length's bit pattern (`top` < 0), kept in `sides`, or of the
// lower 16 among the kept patterns whose upper 16 bits are `top`. Lengths
// are never negative, so their order is that of their patterns; a pattern
// past infinity is not a number and is counted in `nans`.
void sideHistogram(const Mesh& m, int64_t top, SidePatterns& sides, std::vector<uint64_t>& total, uint64_t& nans)
{
    constexpr size_t kBins = size_t(1) << 16;
    const int64_t F = int64_t(m.faces.size());
    const int T = F >= kEqualizeParallel ? omp_get_max_threads() : 1;
    std::vector<uint32_t> hist(size_t(T) * kBins, 0);
    std::vector<uint64_t> odd(size_t(T), 0);
    const vec3* p = m.positions.data();
    const Face* faces = m.faces.data();
    if (top < 0)
        sides.resize(4 * size_t(F));
#pragma omp parallel num_threads(T) if (T > 1)
    {
        uint32_t* h = hist.data() + size_t(omp_get_thread_num()) * kBins;
        uint64_t bad = 0;
#pragma omp for schedule(static)
        for (int64_t f = 0; f < F; ++f)
        {
            uint32_t* s = sides.data() + 4 * size_t(f);
            if (top >= 0)
            {
                for (int k = 0; k < 4; ++k)
                    if (int64_t(s[k] >> 16) == top)
                        ++h[s[k] & 0xffffu];
                continue;
            }
            const Face& c = faces[f];
            const int n = Mesh::cornerCount(c);
            s[3] = kNoSide;
            for (int k = 0; k < n; ++k)
            {
                const uint32_t b = bitsOf(length(p[c[size_t((k + 1) % n)]] - p[c[size_t(k)]]));
                s[k] = b;
                bad += b > 0x7f800000u;
                ++h[b >> 16];
            }
        }
        odd[size_t(omp_get_thread_num())] = bad;
    }
    total.assign(kBins, 0);
    nans = 0;
    for (int t = 0; t < T; ++t)
    {
        for (size_t b = 0; b < kBins; ++b)
            total[b] += hist[size_t(t) * kBins + b];
        nans += odd[size_t(t)];
    }
}

// The side length at 0-based place n/2 of all n side lengths (a side shared
// by two faces counted twice) in ascending order, the upper middle one for
// an even n: found by its bit pattern, upper half then lower half. With a
// length that is not a number the order is the one std::nth_element leaves.
float medianSide(const Mesh& m)
{
    std::vector<uint64_t> hist;
    SidePatterns sides;
    uint64_t nans = 0;
    sideHistogram(m, -1, sides, hist, nans);
    if (nans != 0)
    {
        std::vector<float> lengths;
        for (const Face& f : m.faces)
            for (int k = 0, n = Mesh::cornerCount(f); k < n; ++k)
                lengths.push_back(length(m.positions[size_t(f[size_t((k + 1) % n)])] - m.positions[size_t(f[size_t(k)])]));
        const size_t mid = lengths.size() / 2;
        std::nth_element(lengths.begin(), lengths.begin() + std::ptrdiff_t(mid), lengths.end());
        return lengths[mid];
    }
    uint64_t n = 0;
    for (uint64_t c : hist)
        n += c;
    uint64_t rank = n / 2;
    auto pick = [&rank](const std::vector<uint64_t>& h) {
        size_t b = 0;
        while (rank >= h[b])
            rank -= h[b++];
        return uint32_t(b);
    };
    const uint32_t upper = pick(hist);
    sideHistogram(m, int64_t(upper), sides, hist, nans);
    const uint32_t bits = (upper << 16) | pick(hist);
    float median;
    std::memcpy(&median, &bits, sizeof median);
    return median;
}

// Sizes `v` to n for a pass to fill, in its own storage when that has room,
// else in fresh storage with room for `more` beyond; what it held is not kept.
template <class V>
void refill(V& v, size_t n, size_t more)
{
    if (v.capacity() < n)
    {
        V().swap(v);
        v.reserve(n + more);
        sysmem::prepareLarge(v.data(), (n + more) * sizeof(typename V::value_type));
    }
    v.resize(n);
}

// The round's long edges: open addressing on the packed key, each slot
// holding the lowest use of its edge and then its split point; filled from
// many threads at once.
struct EdgeTable
{
    static constexpr uint64_t kFree = ~uint64_t(0);  // no edge packs to this
    struct Slot
    {
        uint64_t key;
        uint32_t first, point;
    };
    using Slots = std::vector<Slot, NoInitAllocator<Slot>>;
    Slots& slots;

    // A table in `storage`, whose room a later round's table reuses. An
    // edge has one or two uses: at most two thirds of the slots fill, most
    // often a third.
    EdgeTable(Slots& storage, int64_t uses, bool parallel) : slots(storage)
    {
        const size_t cap = size_t(uses) + size_t(uses) / 2 + 1024;
        refill(slots, cap, 0);
        forEach(int64_t(cap), parallel, [&](int64_t s) { slots[size_t(s)] = Slot{kFree, ~uint32_t(0), 0}; });
    }

    // The slot of `key`, made when missing; `use` lowers its first use.
    uint32_t enter(uint64_t key, uint32_t use)
    {
        const size_t cap = slots.size();
        const unsigned __int128 hash = key * 0x9E3779B97F4A7C15ull;
        for (size_t s = size_t((hash * cap) >> 64);; s = s + 1 == cap ? 0 : s + 1)
        {
            Slot& x = slots[s];
            uint64_t k = __atomic_load_n(&x.key, __ATOMIC_ACQUIRE);
            if (k == kFree)
            {
                uint64_t expected = kFree;
                k = __atomic_compare_exchange_n(&x.key, &expected, key, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)
                        ? key
                        : expected;
            }
            if (k != key)
                continue;
            uint32_t now = __atomic_load_n(&x.first, __ATOMIC_RELAXED);
            while (use < now &&
                   !__atomic_compare_exchange_n(&x.first, &now, use, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            {
            }
            return uint32_t(s);
        }
    }
};

int bitsIn(unsigned split)
{
    static const uint8_t count[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return count[split & 15u];
}

// The faces a face becomes: by its corner count and the bits of its split
// sides (bit i: the side from corner i on).
int piecesOf(int n, unsigned split)
{
    const int k = bitsIn(split);
    if (k == 0)
        return 1;
    if (n == 4 && (split == 0x5u || split == 0xau))
        return 2;
    if (k == n)
        return 4;
    return n + k - 2;  // the fan of the ring of corners and split points
}

// Faces per block of a round's passes; a block's uses of long sides, the
// faces and the centre points it makes are counted first, so each pass
// knows where its block writes.
constexpr int64_t kRoundBlock = 4096;

// A face's long sides: bit i for the side from corner i on when its squared
// length passes t2; bit 4 marks a quad.
constexpr unsigned kQuadBit = 16;

uint8_t longSides(const vec3* p, const Face& c, float t2)
{
    const int n = Mesh::cornerCount(c);
    unsigned bits = n == 4 ? kQuadBit : 0;
    for (int k = 0; k < n; ++k)
    {
        const vec3 d = p[c[size_t((k + 1) % n)]] - p[c[size_t(k)]];
        if (dot(d, d) > t2)
            bits |= 1u << k;
    }
    return uint8_t(bits);
}

// Sizes the point arrays of w to n (light too when `light`, if shorter);
// an array that must grow gets room for `more` points beyond, so the next
// round, which adds about as many, seldom copies the whole array again.
// `from` is w, or the level in the first round (w's arrays then empty):
// its arrays are copied in and completed by Mesh::ensureAttributes. Fresh
// storage is touched on the team first; the arrays are then copied side by
// side.
void growPoints(Mesh& w, const Mesh& from, size_t n, size_t more, bool light)
{
    std::vector<vec3> positions, colors;
    std::vector<float> mask, lit;
    auto fresh = [n, more](const auto& v, auto& grown) {
        if (v.capacity() >= n)
            return;
        grown.reserve(n + more);
        sysmem::prepareLarge(grown.data(), (n + more) * sizeof(v[0]));
    };
    fresh(w.positions, positions);
    fresh(w.colors, colors);
    fresh(w.mask, mask);
    light = light && from.light.size() < n;
    if (light)
        fresh(w.light, lit);
    auto fill = [](auto& v, const auto& source, auto& grown) {
        if (grown.capacity() != 0)
        {
            grown.insert(grown.end(), source.begin(), source.end());
            v.swap(grown);
        }
        else if (&v != &source)
            v = source;
    };
    const bool large = n > 200000;
#pragma omp parallel sections num_threads(4) if (large)
    {
#pragma omp section
        fill(w.positions, from.positions, positions);
#pragma omp section
        fill(w.colors, from.colors, colors);
#pragma omp section
        fill(w.mask, from.mask, mask);
#pragma omp section
        fill(w.light, from.light, lit);
    }
    if (&from != &w)
        w.ensureAttributes();
#pragma omp parallel sections num_threads(4) if (large)
    {
#pragma omp section
        w.positions.resize(n);
#pragma omp section
        w.colors.resize(n);
#pragma omp section
        w.mask.resize(n);
#pragma omp section
        if (light)
            w.light.resize(n);
    }
}

// Each face's longSides.
using SideBits = std::vector<uint8_t, NoInitAllocator<uint8_t>>;

// What a round leaves to later ones: the face arrays it read (the round
// after next writes into them) and its edge table's slots.
struct RoundStore
{
    std::vector<Face> faces;
    std::vector<int> groups;
    SideBits split;
    EdgeTable::Slots slots;
};

// One round of Equalize on w: every side whose squared length passes t2 is
// split at its middle, the split points numbered by the first use of their
// edge in face and side order and the centre points after them in face
// order; each face is re-divided in place of itself. `split` holds each
// face's longSides; the round leaves those of the new faces there, and the
// arrays it replaced in `store`. False, with w unchanged, when no side is
// long or the round would add more than `room` edge points. The faces,
// their groups and the points are read from `in`: w, or the level in the
// first round (its missing group words are 0; w's point arrays stay empty
// until the round copies the level's in).
bool equalizeRound(Mesh& w, const Mesh& in, float t2, int64_t room, size_t lightFrom, SideBits& split,
                   RoundStore& store)
{
    const int64_t F = int64_t(in.faces.size());
    const bool par = F >= kEqualizeParallel;
    const Face* faces = in.faces.data();
    const std::vector<int>& groups = in.groups;
    const int64_t blocks = (F + kRoundBlock - 1) / kRoundBlock;
    auto range = [F](int64_t b, int64_t& f0, int64_t& f1) {
        f0 = b * kRoundBlock;
        f1 = std::min(F, f0 + kRoundBlock);
    };
    auto eachBlock = [blocks, par](auto&& f) { forEach(blocks, par, f, 1); };

    // Per block its uses, faces made and centres.
    std::vector<int64_t> useAt(size_t(blocks) + 1, 0), faceAt(size_t(blocks) + 1, 0),
        centreAt(size_t(blocks) + 1, 0), edgeAt(size_t(blocks) + 1, 0);
    eachBlock([&](int64_t b) {
        int64_t f0, f1, uses = 0, made = 0, centres = 0;
        range(b, f0, f1);
        for (int64_t f = f0; f < f1; ++f)
        {
            const unsigned bits = split[size_t(f)] & 15u;
            const int n = split[size_t(f)] & kQuadBit ? 4 : 3;
            uses += bitsIn(bits);
            made += piecesOf(n, bits);
            centres += n == 4 && bits == 0xfu;
        }
        useAt[size_t(b) + 1] = uses;
        faceAt[size_t(b) + 1] = made;
        centreAt[size_t(b) + 1] = centres;
    });
    for (int64_t b = 0; b < blocks; ++b)
    {
        useAt[size_t(b) + 1] += useAt[size_t(b)];
        faceAt[size_t(b) + 1] += faceAt[size_t(b)];
        centreAt[size_t(b) + 1] += centreAt[size_t(b)];
    }
    const int64_t uses = useAt[size_t(blocks)];
    if (uses == 0)
        return false;

    // Per use the table slot of its edge; then which uses come first.
    EdgeTable table(store.slots, uses, par);
    std::vector<uint32_t, NoInitAllocator<uint32_t>> entry(static_cast<size_t>(uses));
    eachBlock([&](int64_t b) {
        int64_t f0, f1;
        range(b, f0, f1);
        uint32_t u = uint32_t(useAt[size_t(b)]);
        for (int64_t f = f0; f < f1; ++f)
        {
            const unsigned bits = split[size_t(f)] & 15u;
            if (bits == 0)
                continue;
            const Face& c = faces[f];
            for (int k = 0, n = Mesh::cornerCount(c); k < n; ++k)
                if (bits >> k & 1u)
                {
                    entry[u] = table.enter(edgeKey(c[size_t(k)], c[size_t((k + 1) % n)]), u);
                    ++u;
                }
        }
    });
    std::vector<uint8_t, NoInitAllocator<uint8_t>> first(static_cast<size_t>(uses));
    eachBlock([&](int64_t b) {
        int64_t edges = 0;
        for (int64_t u = useAt[size_t(b)]; u < useAt[size_t(b) + 1]; ++u)
        {
            const bool is = table.slots[entry[size_t(u)]].first == uint32_t(u);
            first[size_t(u)] = is;
            edges += is;
        }
        edgeAt[size_t(b) + 1] = edges;
    });
    for (int64_t b = 0; b < blocks; ++b)
        edgeAt[size_t(b) + 1] += edgeAt[size_t(b)];
    const int64_t edges = edgeAt[size_t(blocks)];
    if (edges > room)
        return false;

    const size_t V = in.positions.size(), V1 = V + size_t(edges), V2 = V1 + size_t(centreAt[size_t(blocks)]);
    growPoints(w, in, V2, V2 - V, lightFrom != SIZE_MAX);
    eachBlock([&](int64_t b) {
        size_t at = V + size_t(edgeAt[size_t(b)]);
        for (int64_t u = useAt[size_t(b)]; u < useAt[size_t(b) + 1]; ++u)
        {
            if (!first[size_t(u)])
                continue;
            EdgeTable::Slot& x = table.slots[entry[size_t(u)]];
            x.point = uint32_t(at);
            const int ends[2] = {int(x.key >> 32), int(x.key & 0xffffffffu)};
            writeMean(w, ends, 2, at++, lightFrom);
        }
    });

    const size_t out = size_t(faceAt[size_t(blocks)]);
    std::vector<Face>& next = store.faces;
    std::vector<int>& nextGroups = store.groups;
    SideBits& nextSplit = store.split;
    const size_t more = out - size_t(F);
    refill(next, out, more);
    refill(nextGroups, out, more);
    refill(nextSplit, out, more);
    const vec3* q = w.positions.data();
    eachBlock([&](int64_t b) {
        int64_t f0, f1;
        range(b, f0, f1);
        size_t u = size_t(useAt[size_t(b)]), at = size_t(faceAt[size_t(b)]);
        if (useAt[size_t(b) + 1] == int64_t(u) && size_t(f1) <= groups.size())
        {
            // No side of the block's faces is split: they move as they are.
            std::copy(faces + f0, faces + f1, next.data() + at);
            std::copy(groups.data() + f0, groups.data() + f1, nextGroups.data() + at);
            std::copy(split.data() + f0, split.data() + f1, nextSplit.data() + at);
            return;
        }
        int centre = int(V1 + size_t(centreAt[size_t(b)]));
        for (int64_t fi = f0; fi < f1; ++fi)
        {
            const Face c = faces[fi];
            const unsigned bits = split[size_t(fi)] & 15u;
            const int g = size_t(fi) < groups.size() ? groups[size_t(fi)] : 0;
            const int n = Mesh::cornerCount(c);
            int mp[4] = {-1, -1, -1, -1}, k = 0;
            for (int i = 0; i < n; ++i)
                if (bits >> i & 1u)
                {
                    mp[i] = int(table.slots[entry[u++]].point);
                    ++k;
                }
            auto put = [&](Face f) {
                next[at] = f;
                nextSplit[at] = longSides(q, f, t2);
                nextGroups[at++] = g;
            };
            if (k == 0)
            {
                next[at] = c;
                nextSplit[at] = split[size_t(fi)];
                nextGroups[at++] = g;
            }
            else if (n == 4 && bits == 0x5u)
            {
                put({c[0], mp[0], mp[2], c[3]});
                put({mp[0], c[1], c[2], mp[2]});
            }
            else if (n == 4 && bits == 0xau)
            {
                put({c[0], c[1], mp[1], mp[3]});
                put({mp[3], mp[1], c[2], c[3]});
            }
            else if (n == 4 && k == 4)
            {
                const int C = centre++;
                writeMean(w, c.data(), 4, size_t(C), lightFrom);
                put({c[0], mp[0], C, mp[3]});
                put({c[1], mp[1], C, mp[0]});
                put({c[2], mp[2], C, mp[1]});
                put({c[3], mp[3], C, mp[2]});
            }
            else if (n == 3 && k == 3)
            {
                put({c[0], mp[0], mp[2], -1});
                put({mp[0], c[1], mp[1], -1});
                put({mp[2], mp[1], c[2], -1});
                put({mp[0], mp[1], mp[2], -1});
            }
            else
            {
                // The ring of corners and split points from the first split
                // point on, fanned into triangles.
                int ring[8], len = 0, start = -1;
                for (int i = 0; i < n; ++i)
                {
                    ring[len++] = c[size_t(i)];
                    if (mp[i] >= 0)
                    {
                        if (start < 0)
                            start = len;
                        ring[len++] = mp[i];
                    }
                }
                std::rotate(ring, ring + start, ring + len);
                for (int i = 2; i < len; ++i)
                    put({ring[0], ring[i - 1], ring[i], -1});
            }
        }
    });
    w.faces.swap(next);
    w.groups.swap(nextGroups);
    split.swap(nextSplit);
    return true;
}

}  // namespace

int Scene::topoEqualize()
{
    SubTool* t = activeTool();
    if (!t || t->levels.size() != 1 || !t->hasLevel())
        return 0;
    const Mesh& level = t->mesh();
    if (level.faces.empty() || !facesValid(level))
        return 0;
    Mesh w = startFrom(level);
    // The first round reads the level and copies its points into w.
    const int64_t V0 = int64_t(level.positions.size());
    // Light follows new points from the point where the array reaches them.
    const size_t lightFrom = level.light.size() >= level.positions.size() ? level.light.size() : SIZE_MAX;

    const float limit = 1.6f * medianSide(level);
    const float t2 = limit * limit;
    SideBits split(level.faces.size());
    {
        const vec3* p = level.positions.data();
        const Face* faces = level.faces.data();
        forEach(int64_t(split.size()), split.size() >= size_t(kEqualizeParallel),
                [&](int64_t f) { split[size_t(f)] = longSides(p, faces[f], t2); });
    }
    {
        RoundStore store;
        for (int iteration = 0; iteration < 6; ++iteration)
        {
            const Mesh& in = iteration == 0 ? level : w;
            const int64_t room = equalizeMaxAdded - (int64_t(in.positions.size()) - V0);
            if (!equalizeRound(w, in, t2, room, lightFrom, split, store))
                break;
        }
    }
    // w has no points when the first round added none.
    const int added = w.positions.empty() ? 0 : int(int64_t(w.positions.size()) - V0);
    if (added == 0)
        return 0;
    w.creases.clear();
    w.uvs.clear();
    return install(*this, std::move(w), "Equalize Surface Area", added);
}

int Scene::topoUnweldGroups()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    if (m.groups.size() != m.faces.size() || m.faces.empty() || !facesValid(m))
        return 0;
    const size_t V = m.positions.size();
    // The first group to use a point keeps its own number for it; other
    // groups get copies, found through the table.
    std::vector<int> claimGroup(V, -1), claimIndex(V, -1), kept;
    std::unordered_map<uint64_t, int> copies;
    std::vector<Face> faces = m.faces;
    int added = 0;
    for (size_t f = 0; f < faces.size(); ++f)
    {
        const int g = m.groups[f] & kGroupMask;
        Face& c = faces[f];
        for (int k = 0, n = Mesh::cornerCount(c); k < n; ++k)
        {
            const int p = c[size_t(k)];
            if (claimGroup[size_t(p)] == g)
            {
                c[size_t(k)] = claimIndex[size_t(p)];
                continue;
            }
            if (claimGroup[size_t(p)] < 0)
            {
                claimGroup[size_t(p)] = g;
                claimIndex[size_t(p)] = int(kept.size());
                c[size_t(k)] = int(kept.size());
                kept.push_back(p);
                continue;
            }
            auto it = copies.emplace((uint64_t(uint32_t(p)) << 32) | uint32_t(g), int(kept.size()));
            if (it.second)
            {
                kept.push_back(p);
                ++added;
            }
            c[size_t(k)] = it.first->second;
        }
    }
    if (added == 0)
        return 0;
    Mesh out = startFrom(m);
    ops::pickPoints(m, kept, out);
    out.faces.swap(faces);
    out.groups = m.groups;
    return install(*this, std::move(out), "Unweld Group Border", added);
}

int Scene::topoWeld(float tolerance)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !std::isfinite(tolerance) || tolerance < 0)
        return 0;
    const Mesh& m = t->mesh();
    if (m.positions.empty() || !facesValid(m))
        return 0;
    std::vector<int> newIndex, kept;
    const int64_t joined = ops::weldMap(m.positions, ops::weldScale(m, double(tolerance)), newIndex, kept);
    if (joined == 0)
        return 0;
    Mesh out = ops::weldApply(m, newIndex, kept);
    if (out.faces.empty())
        return 0;
    return install(*this, std::move(out), "Weld Points", int(joined));
}
