// Check Mesh and Fix Mesh: the faults of the active subtool's current level
// (edges of more than two polygons, polygons with a point twice, doubled
// polygons, unused and non-finite points, open edges) counted, and the level
// rebuilt without them.
//
// Edges and corner sets are filed under their lowest point (a table of
// buckets, one per point), so the counts need no global sort and no map: a
// bucket holds a few entries, sorted on their own.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "scene/scene.h"

namespace {

constexpr int64_t kParallelMin = 32768;

// Entries filed under buckets 0 .. n - 1: bucket b holds
// items[start[b] .. start[b + 1]), sorted ascending.
struct Buckets
{
    std::vector<int64_t> start;
    std::vector<uint64_t> items;
};

// Files the items that file(f, put) hands to put(bucket, item) for every
// face f; file is called twice per face and must hand the same items.
template <class File>
Buckets fileItems(size_t n, int64_t F, File file)
{
    Buckets b;
    b.start.assign(n + 1, 0);
    int64_t* start = b.start.data();
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        file(f, [&](size_t bucket, uint64_t) {
#pragma omp atomic
            ++start[bucket];
        });
    // Running sums: start[k] is the end of bucket k; filling counts down to
    // its beginning, the end of bucket k - 1.
    for (size_t k = 1; k <= n; ++k)
        start[k] += start[k - 1];
    b.items.resize(size_t(start[n]));
    uint64_t* items = b.items.data();
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        file(f, [&](size_t bucket, uint64_t item) {
            int64_t at;
#pragma omp atomic capture
            at = --start[bucket];
            items[at] = item;
        });
    return b;
}

// The corners of a face, sorted; a triangle's -1 stays first.
Face cornerSet(Face c)
{
    std::sort(c.begin(), c.end());
    return c;
}

// The lowest corner of a face (never the triangle's -1).
int lowestCorner(const Face& c)
{
    int lo = std::min(std::min(c[0], c[1]), c[2]);
    return c[3] >= 0 ? std::min(lo, c[3]) : lo;
}

bool inRange(const Face& c, size_t V)
{
    for (int k = 0; k < 3; ++k)
        if (c[size_t(k)] < 0 || size_t(c[size_t(k)]) >= V)
            return false;
    return c[3] == -1 || (c[3] >= 0 && size_t(c[3]) < V);
}

bool pointTwice(const Face& c)
{
    const int n = Mesh::cornerCount(c);
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (c[size_t(a)] == c[size_t(b)])
                return true;
    return false;
}

bool badPoint(vec3 p)
{
    const float sum = p.x + p.y + p.z;
    return !std::isfinite(sum);
}

uint64_t edgeKey(int a, int b)
{
    return a < b ? (uint64_t(uint32_t(a)) << 32) | uint32_t(b) : (uint64_t(uint32_t(b)) << 32) | uint32_t(a);
}

// Every side of the faces `take` lets through, under its lower end, as
// (upper end << 32 | face).
template <class Take>
Buckets sidesOf(const Mesh& m, Take take)
{
    return fileItems(m.vertexCount(), int64_t(m.faceCount()), [&](int64_t f, auto put) {
        if (!take(f))
            return;
        const Face& c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
        {
            const int a = c[size_t(k)], b = c[size_t((k + 1) % n)];
            put(size_t(std::min(a, b)), (uint64_t(uint32_t(std::max(a, b))) << 32) | uint64_t(f));
        }
    });
}

// The faces `take` lets through, under their lowest corner, each bucket
// sorted by corner set and then face: equal sets stand together, the
// earliest face first.
template <class Take>
Buckets setsOf(const Mesh& m, Take take)
{
    Buckets b = fileItems(m.vertexCount(), int64_t(m.faceCount()), [&](int64_t f, auto put) {
        if (take(f))
            put(size_t(lowestCorner(m.faces[size_t(f)])), uint64_t(f));
    });
    const int64_t n = int64_t(m.vertexCount());
#pragma omp parallel for schedule(dynamic, 4096) if (n > kParallelMin)
    for (int64_t v = 0; v < n; ++v)
        std::sort(b.items.begin() + b.start[size_t(v)], b.items.begin() + b.start[size_t(v) + 1],
                  [&](uint64_t x, uint64_t y) {
                      const Face a = cornerSet(m.faces[size_t(x)]), c = cornerSet(m.faces[size_t(y)]);
                      return a != c ? a < c : x < y;
                  });
    return b;
}

// Sorts bucket v of a side table and calls run(first, last) for the
// entries of each edge whose lower end is v: its uses (upper end << 32 |
// face), faces ascending.
template <class Run>
void edgesAt(Buckets& b, int64_t v, Run run)
{
    const auto first = b.items.begin() + b.start[size_t(v)], last = b.items.begin() + b.start[size_t(v) + 1];
    std::sort(first, last);
    for (auto i = first; i != last;)
    {
        auto j = i + 1;
        while (j != last && (*j >> 32) == (*i >> 32))
            ++j;
        run(i, j);
        i = j;
    }
}

}  // namespace

MeshCheck Scene::checkMesh() const
{
    MeshCheck out;
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return out;
    const Mesh& m = t->mesh();
    const size_t V = m.vertexCount();
    const int64_t F = int64_t(m.faceCount()), N = int64_t(V);

    std::vector<uint8_t> ok(static_cast<size_t>(F)), used(V, 0);
    int64_t twice = 0;
#pragma omp parallel for schedule(static) reduction(+ : twice) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        ok[size_t(f)] = inRange(c, V);
        if (!ok[size_t(f)])
            continue;
        twice += pointTwice(c);
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
#pragma omp atomic write
            used[size_t(c[size_t(k)])] = 1;
        }
    }
    int64_t unused = 0, bad = 0;
#pragma omp parallel for schedule(static) reduction(+ : unused, bad) if (N > kParallelMin)
    for (int64_t i = 0; i < N; ++i)
    {
        unused += used[size_t(i)] == 0;
        bad += badPoint(m.positions[size_t(i)]);
    }
    std::vector<uint8_t>().swap(used);

    auto take = [&](int64_t f) { return ok[size_t(f)] != 0; };
    int64_t doubled = 0;
    {
        const Buckets sets = setsOf(m, take);
#pragma omp parallel for schedule(dynamic, 4096) reduction(+ : doubled) if (N > kParallelMin)
        for (int64_t v = 0; v < N; ++v)
            for (int64_t j = sets.start[size_t(v)] + 1; j < sets.start[size_t(v) + 1]; ++j)
                doubled += cornerSet(m.faces[size_t(sets.items[size_t(j)])]) ==
                           cornerSet(m.faces[size_t(sets.items[size_t(j) - 1])]);
    }
    int64_t open = 0, over = 0;
    {
        Buckets sides = sidesOf(m, take);
#pragma omp parallel for schedule(dynamic, 4096) reduction(+ : open, over) if (N > kParallelMin)
        for (int64_t v = 0; v < N; ++v)
            edgesAt(sides, v, [&](auto first, auto last) {
                open += last - first == 1;
                over += last - first > 2;
            });
    }
    out.edgesOver2 = int32_t(over);
    out.openEdges = int32_t(open);
    out.pointTwice = int32_t(twice);
    out.doubledPolys = int32_t(doubled);
    out.unusedPoints = int32_t(unused);
    out.badPoints = int32_t(bad);
    return out;
}

int Scene::fixMesh()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& L = t->mesh();
    const size_t V = L.vertexCount();
    const int64_t F = int64_t(L.faceCount()), N = int64_t(V);

    std::vector<uint8_t> bad(V);
#pragma omp parallel for schedule(static) if (N > kParallelMin)
    for (int64_t i = 0; i < N; ++i)
        bad[size_t(i)] = badPoint(L.positions[size_t(i)]);

    // 1: corners outside the points, on a bad point, or twice.
    std::vector<uint8_t> keep(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        const Face& c = L.faces[size_t(f)];
        bool k = inRange(c, V) && !pointTwice(c);
        for (int j = 0; j < Mesh::cornerCount(c) && k; ++j)
            k = !bad[size_t(c[size_t(j)])];
        keep[size_t(f)] = k;
    }
    std::vector<uint8_t>().swap(bad);

    // 2: a corner set an earlier polygon past step 1 has.
    {
        const Buckets sets = setsOf(L, [&](int64_t f) { return keep[size_t(f)] != 0; });
#pragma omp parallel for schedule(dynamic, 4096) if (N > kParallelMin)
        for (int64_t v = 0; v < N; ++v)
            for (int64_t j = sets.start[size_t(v)] + 1; j < sets.start[size_t(v) + 1]; ++j)
            {
                const size_t f = size_t(sets.items[size_t(j)]);
                if (cornerSet(L.faces[f]) == cornerSet(L.faces[size_t(sets.items[size_t(j) - 1])]))
                    keep[f] = 0;
            }
    }

    // 3: a side two kept polygons use already. Only edges with three or more
    // candidates can refuse one; their polygons are decided in order.
    {
        std::vector<uint8_t> contested(size_t(F), 0);
        std::vector<uint64_t> edges;
        Buckets sides = sidesOf(L, [&](int64_t f) { return keep[size_t(f)] != 0; });
#pragma omp parallel for schedule(dynamic, 4096) if (N > kParallelMin)
        for (int64_t v = 0; v < N; ++v)
            edgesAt(sides, v, [&](auto first, auto last) {
                if (last - first < 3)
                    return;
                for (auto i = first; i != last; ++i)
                {
#pragma omp atomic write
                    contested[size_t(uint32_t(*i))] = 1;
                }
#pragma omp critical(daskolin_fix_contested)
                edges.push_back(edgeKey(int(v), int(*first >> 32)));
            });
        std::vector<uint64_t>().swap(sides.items);
        std::unordered_map<uint64_t, int> uses;  // kept polygons on each contested edge
        for (uint64_t e : edges)
            uses.emplace(e, 0);
        for (int64_t f = 0; f < F; ++f)
        {
            if (!contested[size_t(f)])
                continue;
            const Face& c = L.faces[size_t(f)];
            const int n = Mesh::cornerCount(c);
            bool k = true;
            for (int j = 0; j < n && k; ++j)
            {
                auto it = uses.find(edgeKey(c[size_t(j)], c[size_t((j + 1) % n)]));
                k = it == uses.end() || it->second < 2;
            }
            keep[size_t(f)] = k;
            if (k)
                for (int j = 0; j < n; ++j)
                {
                    auto it = uses.find(edgeKey(c[size_t(j)], c[size_t((j + 1) % n)]));
                    if (it != uses.end())
                        ++it->second;
                }
        }
    }

    // 4: the kept polygons on their points, numbered in order of first use.
    std::vector<int> newIndex(V, -1), kept;
    Mesh out;
    const bool words = L.groups.size() == size_t(F);
    int64_t dropped = 0;
    for (int64_t f = 0; f < F; ++f)
    {
        if (!keep[size_t(f)])
        {
            ++dropped;
            continue;
        }
        Face c = L.faces[size_t(f)];
        for (int j = 0; j < Mesh::cornerCount(c); ++j)
        {
            int& slot = newIndex[size_t(c[size_t(j)])];
            if (slot < 0)
            {
                slot = int(kept.size());
                kept.push_back(c[size_t(j)]);
            }
            c[size_t(j)] = slot;
        }
        out.faces.push_back(c);
        out.groups.push_back(words ? L.groups[size_t(f)] : 1);
    }
    const int64_t mended = dropped + (N - int64_t(kept.size()));
    if (mended == 0 || out.faces.empty())
        return 0;

    const int64_t K = int64_t(kept.size());
    const bool colors = L.colors.size() == V, mask = L.mask.size() == V;
    out.positions.resize(kept.size());
    out.colors.resize(kept.size());
    out.mask.resize(kept.size());
#pragma omp parallel for schedule(static) if (K > kParallelMin)
    for (int64_t j = 0; j < K; ++j)
    {
        const size_t p = size_t(kept[size_t(j)]);
        out.positions[size_t(j)] = L.positions[p];
        out.colors[size_t(j)] = colors ? L.colors[p] : vec3(1, 1, 1);
        out.mask[size_t(j)] = mask ? L.mask[p] : 0.0f;
    }
    out.ensureAttributes();
    out.topologyChanged();
    replaceMesh(std::move(out), "Fix Mesh");
    return int(std::min<int64_t>(mended, INT32_MAX));
}
