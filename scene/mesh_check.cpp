// Check Mesh and Fix Mesh: the faults of the active subtool's current level
// (edges of more than two polygons, polygons with a point twice, doubled
// polygons, unused and non-finite points, open edges) counted by the mesh
// check, and the level rebuilt without them.
//
// Fix Mesh works point by point over a point-to-face table: an edge belongs
// to its lower end and a corner set to its lowest corner, so each point
// sorts the few sides and sets it owns and no global sort or map is needed.
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "ops/mesh_faults.h"
#include "ops/weld.h"
#include "scene/scene.h"

namespace {

constexpr int64_t kParallelMin = 32768;
constexpr int kChunk = 2048;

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

// The corners of a face, sorted; a triangle's -1 stays first.
Face cornerSet(Face c)
{
    std::sort(c.begin(), c.end());
    return c;
}

int lowestCorner(const Face& c)
{
    const int lo = std::min(std::min(c[0], c[1]), c[2]);
    return c[3] >= 0 ? std::min(lo, c[3]) : lo;
}

uint64_t edgeKey(int a, int b)
{
    return a < b ? (uint64_t(uint32_t(a)) << 32) | uint32_t(b) : (uint64_t(uint32_t(b)) << 32) | uint32_t(a);
}

// Some faces of a level, with every point's faces among them. Table faces
// are numbered in level order; level() gives a table face's level index.
struct FaceTable
{
    const std::vector<Face>* faces = nullptr;
    std::vector<Face> picked;  // the faces when not all were taken
    std::vector<int> from;     // level index of each picked face
    std::vector<int> start, items;

    int level(int f) const { return from.empty() ? f : from[size_t(f)]; }
    const Face& face(int f) const { return (*faces)[size_t(f)]; }
};

// The table of the level's faces that `take` lets through; it must let
// through only faces whose corners lie within the points.
template <class Take>
void buildTable(const Mesh& m, Take take, FaceTable& t)
{
    const int64_t F = int64_t(m.faceCount());
    int64_t taken = 0;
#pragma omp parallel for schedule(static) reduction(+ : taken) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        taken += take(f);
    t.faces = &m.faces;
    if (taken != F)
    {
        t.picked.reserve(size_t(taken));
        t.from.reserve(size_t(taken));
        for (int64_t f = 0; f < F; ++f)
            if (take(f))
            {
                t.picked.push_back(m.faces[size_t(f)]);
                t.from.push_back(int(f));
            }
        t.faces = &t.picked;
    }
    pointFaces(int(m.vertexCount()), *t.faces, t.start, t.items);
}

// The sides whose lower end is v, of the table faces `take` lets through,
// as (upper end << 32 | table face), sorted: each edge's uses in a run.
template <class Take>
void sidesAt(const FaceTable& t, int v, Take take, std::vector<uint64_t>& out)
{
    out.clear();
    for (int j = t.start[size_t(v)], e = t.start[size_t(v) + 1]; j < e; ++j)
    {
        const int f = t.items[size_t(j)];
        if ((j > t.start[size_t(v)] && t.items[size_t(j) - 1] == f) || !take(f))
            continue;  // a face on v at two corners comes twice
        const Face& c = t.face(f);
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
        {
            const int a = c[size_t(k)], b = c[size_t((k + 1) % n)];
            if (std::min(a, b) == v)
                out.push_back((uint64_t(uint32_t(std::max(a, b))) << 32) | uint32_t(f));
        }
    }
    std::sort(out.begin(), out.end());
}

// Calls run(first, last) for each edge's run of uses in sorted sides.
template <class Run>
void eachEdge(const std::vector<uint64_t>& sides, Run run)
{
    for (size_t i = 0; i < sides.size();)
    {
        size_t j = i + 1;
        while (j < sides.size() && (sides[j] >> 32) == (sides[i] >> 32))
            ++j;
        run(i, j);
        i = j;
    }
}

// The table faces whose lowest corner is v, sorted by corner set and then
// face: equal sets stand together, the earliest first.
void setsAt(const FaceTable& t, int v, std::vector<int>& out)
{
    out.clear();
    for (int j = t.start[size_t(v)], e = t.start[size_t(v) + 1]; j < e; ++j)
    {
        const int f = t.items[size_t(j)];
        if ((j == t.start[size_t(v)] || t.items[size_t(j) - 1] != f) && lowestCorner(t.face(f)) == v)
            out.push_back(f);
    }
    if (out.size() > 1)
        std::sort(out.begin(), out.end(), [&](int a, int b) {
            const Face x = cornerSet(t.face(a)), y = cornerSet(t.face(b));
            return x != y ? x < y : a < b;
        });
}

bool sameSet(const FaceTable& t, int a, int b)
{
    return cornerSet(t.face(a)) == cornerSet(t.face(b));
}

}  // namespace

MeshCheck Scene::checkMesh() const
{
    MeshCheck out;
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return out;
    const ops::MeshFaults f = ops::meshFaults(t->mesh());
    auto count = [](int64_t n) { return int32_t(std::min<int64_t>(n, INT32_MAX)); };
    out.edgesOver2 = count(f.edgesOver2);
    out.openEdges = count(f.edgesOnce);
    out.pointTwice = count(f.pointTwice);
    out.doubledPolys = count(f.doubledPolys);
    out.unusedPoints = count(f.unusedPoints);
    out.badPoints = count(f.badPoints + f.overflowPoints);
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

    // 1: corners outside the points, on a bad point, or twice.
    std::vector<uint8_t> bad(V);
#pragma omp parallel for schedule(static) if (N > kParallelMin)
    for (int64_t i = 0; i < N; ++i)
        bad[size_t(i)] = badPoint(L.positions[size_t(i)]);
    std::vector<uint8_t> first(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        const Face& c = L.faces[size_t(f)];
        bool k = inRange(c, V) && !pointTwice(c);
        for (int j = 0; j < Mesh::cornerCount(c) && k; ++j)
            k = !bad[size_t(c[size_t(j)])];
        first[size_t(f)] = k;
    }
    std::vector<uint8_t>().swap(bad);
    FaceTable table;
    buildTable(L, [&](int64_t f) { return first[size_t(f)] != 0; }, table);
    std::vector<uint8_t>().swap(first);
    const int64_t T = int64_t(table.faces->size());

    // 2: a corner set an earlier polygon past step 1 has. (Each face is
    // sorted at one point only, its lowest corner.)
    std::vector<uint8_t> keep(static_cast<size_t>(T), 1);
#pragma omp parallel if (N > kParallelMin)
    {
        std::vector<int> sets;
#pragma omp for schedule(dynamic, kChunk)
        for (int64_t v = 0; v < N; ++v)
        {
            setsAt(table, int(v), sets);
            for (size_t j = 1; j < sets.size(); ++j)
                if (sameSet(table, sets[j], sets[j - 1]))
                    keep[size_t(sets[j])] = 0;
        }
    }

    // 3: a side two kept polygons use already. Only edges with three or more
    // candidates can refuse a polygon; their polygons are decided in order.
    std::vector<uint8_t> contested(static_cast<size_t>(T), 0);
    std::vector<uint64_t> edges;
#pragma omp parallel if (N > kParallelMin)
    {
        std::vector<uint64_t> sides, mine;
#pragma omp for schedule(dynamic, kChunk) nowait
        for (int64_t v = 0; v < N; ++v)
        {
            sidesAt(table, int(v), [&](int f) { return keep[size_t(f)] != 0; }, sides);
            eachEdge(sides, [&](size_t a, size_t b) {
                if (b - a < 3)
                    return;
                for (size_t i = a; i < b; ++i)
                {
#pragma omp atomic write
                    contested[size_t(uint32_t(sides[i]))] = 1;
                }
                mine.push_back(edgeKey(int(v), int(sides[a] >> 32)));
            });
        }
#pragma omp critical(daskolin_fix_contested)
        edges.insert(edges.end(), mine.begin(), mine.end());
    }
    {
        std::unordered_map<uint64_t, int> uses;  // kept polygons on each contested edge
        for (uint64_t e : edges)
            uses.emplace(e, 0);
        for (int64_t f = 0; f < T; ++f)
        {
            if (!contested[size_t(f)])
                continue;
            const Face& c = table.face(int(f));
            const int n = Mesh::cornerCount(c);
            bool k = true;
            for (int j = 0; j < n && k; ++j)
            {
                auto it = uses.find(edgeKey(c[size_t(j)], c[size_t((j + 1) % n)]));
                k = it == uses.end() || it->second < 2;
            }
            keep[size_t(f)] = k;
            for (int j = 0; j < n && k; ++j)
            {
                auto it = uses.find(edgeKey(c[size_t(j)], c[size_t((j + 1) % n)]));
                if (it != uses.end())
                    ++it->second;
            }
        }
    }
    std::vector<uint8_t>().swap(contested);
    std::vector<int>().swap(table.start);
    std::vector<int>().swap(table.items);

    // 4: the kept polygons on their points, numbered in order of first use.
    std::vector<int> newIndex(V, -1), kept;
    Mesh out;
    const bool words = L.groups.size() == size_t(F);
    int64_t held = 0;
    for (int64_t f = 0; f < T; ++f)
        held += keep[size_t(f)];
    out.faces.reserve(size_t(held));
    out.groups.reserve(size_t(held));
    for (int64_t f = 0; f < T; ++f)
    {
        if (!keep[size_t(f)])
            continue;
        Face c = table.face(int(f));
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
        out.groups.push_back(words ? L.groups[size_t(table.level(int(f)))] : 1);
    }
    const int64_t mended = (F - held) + (N - int64_t(kept.size()));
    if (mended == 0 || out.faces.empty())
        return 0;

    ops::pickPoints(L, kept, out);
    out.ensureAttributes();
    out.topologyChanged();
    replaceMesh(std::move(out), "Fix Mesh");
    return int(std::min<int64_t>(mended, INT32_MAX));
}
