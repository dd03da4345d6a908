// The ladder of ever coarser point graphs: rung 0 from the working copy,
// pairwise coarsening, mirror twins across x = 0 and the greedy colouring
// that lets a sweep update one colour in parallel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/parallel_sort.h"
#include "ops/durivozi.h"
#include "ops/durivozi_table.h"

namespace flow
{
namespace
{
constexpr long kParallelMin = 8192;
constexpr size_t kMaxRungs = 30;
constexpr size_t kSmallRung = 64;

// A merge candidate of coarsen: two neighbours a < b and how alike they are.
struct E
{
    float score;
    int a, b;
};

// Neighbour run of point i, or an empty one when the rung has no adjacency.
struct Adj
{
    const int* start = nullptr;
    const int* list = nullptr;
    bool ok = false;

    explicit Adj(const Level& lv)
        : start(lv.adjStart.data()), list(lv.adjList.data()),
          ok(lv.adjStart.size() == lv.size() + 1 && !lv.positions.empty() &&
             size_t(lv.adjStart.back()) <= lv.adjList.size())
    {
    }
    const int* begin(size_t i) const { return ok ? list + start[i] : nullptr; }
    const int* end(size_t i) const { return ok ? list + start[i + 1] : nullptr; }
};

// Ascending order key of a float; -0 and +0 map alike, NaN below everything.
inline uint32_t orderKey(float f)
{
    if (f != f)
        return 0;
    f += 0.0f;
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// floor(v) as a cell coordinate, clamped so every later product is defined.
inline int64_t cellOf(float v)
{
    const double d = std::floor(double(v));
    if (!(d == d))
        return 0;
    const double lim = 4.0e18;
    return int64_t(std::max(-lim, std::min(lim, d)));
}

// The cell key, in unsigned arithmetic: equal to the signed products'
// XOR wherever those fit, and defined everywhere else.
inline uint64_t cellKey(int64_t i, int64_t j, int64_t k)
{
    return (uint64_t(i) * 73856093u) ^ (uint64_t(j) * 19349663u) ^ (uint64_t(k) * 83492791u);
}

// Points per cell above which the twin search asks a tree instead of
// scanning the 27 cells (a coarse rung's radius can outgrow its spacing
// until one cell holds most of the rung).
constexpr double kCrowdedCell = 8;

// A k-d tree over points for the nearest-point search of crowded rungs.
struct PointTree
{
    struct Node
    {
        vec3 lo, hi;
        int first = 0, count = 0;
        int left = -1, right = -1;
    };
    const vec3* P = nullptr;
    std::vector<int> ids;
    std::vector<Node> nodes;

    void build(const vec3* pts, std::vector<int> which)
    {
        P = pts;
        ids = std::move(which);
        nodes.clear();
        nodes.reserve(2 * ids.size() / 4 + 1);
        if (!ids.empty())
            make(0, int(ids.size()));
    }
    int make(int first, int count)
    {
        const int at = int(nodes.size());
        nodes.push_back(Node());
        vec3 lo = P[ids[size_t(first)]], hi = lo;
        for (int k = first; k < first + count; ++k)
            growBox(lo, hi, P[ids[size_t(k)]]);
        nodes[size_t(at)].lo = lo;
        nodes[size_t(at)].hi = hi;
        nodes[size_t(at)].first = first;
        nodes[size_t(at)].count = count;
        if (count <= 8)
            return at;
        const vec3 ext = hi - lo;
        const int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : ext.y >= ext.z ? 1 : 2;
        const int half = count / 2;
        std::nth_element(ids.begin() + first, ids.begin() + first + half, ids.begin() + first + count,
                         [&](int a, int b) { return P[a][axis] < P[b][axis] || (P[a][axis] == P[b][axis] && a < b); });
        const int l = make(first, half);
        const int r = make(first + half, count - half);
        nodes[size_t(at)].left = l;
        nodes[size_t(at)].right = r;
        return at;
    }
    static float boxDist2(const Node& n, vec3 p)
    {
        const float dx = std::max(0.0f, std::max(n.lo.x - p.x, p.x - n.hi.x));
        const float dy = std::max(0.0f, std::max(n.lo.y - p.y, p.y - n.hi.y));
        const float dz = std::max(0.0f, std::max(n.lo.z - p.z, p.z - n.hi.z));
        return dx * dx + dy * dy + dz * dz;
    }
    // Calls offer(q, d2) for every point that may be at most `best` away,
    // pruning what lies farther; offer may lower `best`.
    template <class Offer>
    void search(vec3 m, const float& best, Offer&& offer) const
    {
        if (nodes.empty())
            return;
        int stack[128];
        int top = 0;
        stack[top++] = 0;
        while (top > 0)
        {
            const Node& n = nodes[size_t(stack[--top])];
            if (boxDist2(n, m) > best)
                continue;
            if (n.left < 0)
            {
                for (int k = n.first; k < n.first + n.count; ++k)
                    offer(ids[size_t(k)], length2(P[ids[size_t(k)]] - m));
                continue;
            }
            const bool leftFirst = boxDist2(nodes[size_t(n.left)], m) <= boxDist2(nodes[size_t(n.right)], m);
            stack[top++] = leftFirst ? n.right : n.left;
            stack[top++] = leftFirst ? n.left : n.right;
        }
    }
};

}  // namespace

Level rungFromMesh(const Mesh& mesh)
{
    Level lv;
    const size_t V = mesh.positions.size();
    lv.positions = mesh.positions;
    if (mesh.normals.size() == V)
        lv.normals = mesh.normals;
    else
        lv.normals.assign(V, vec3(0, 0, 1));

    // Each face's area shared out to its corners, faces in order.
    const long F = long(mesh.faces.size());
    std::vector<float> share{};
    share.resize(size_t(F));
#pragma omp parallel for schedule(static) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
        share[size_t(f)] = float(faceArea(mesh, int(f)) / double(Mesh::cornerCount(mesh.faces[size_t(f)])));
    lv.areas.assign(V, 0.0f);
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = mesh.faces[size_t(f)];
        const int n = Mesh::cornerCount(fc);
        for (int k = 0; k < n; ++k)
            if (fc[size_t(k)] >= 0 && size_t(fc[size_t(k)]) < V)
                lv.areas[size_t(fc[size_t(k)])] += share[size_t(f)];
    }

    // Neighbours as the mesh lists them.
    lv.adjStart.assign(V + 1, 0);
    if (mesh.adjacencyCurrent())
    {
        const long N = long(V);
#pragma omp parallel for schedule(static) if (N >= kParallelMin)
        for (long i = 0; i < N; ++i)
            lv.adjStart[size_t(i) + 1] = int(mesh.neighbours(int(i)).size());
        for (size_t i = 0; i < V; ++i)
            lv.adjStart[i + 1] += lv.adjStart[i];
        lv.adjList.resize(size_t(lv.adjStart[V]));
#pragma omp parallel for schedule(static) if (N >= kParallelMin)
        for (long i = 0; i < N; ++i)
        {
            IdxSpan s = mesh.neighbours(int(i));
            std::copy(s.begin, s.end, lv.adjList.begin() + lv.adjStart[size_t(i)]);
        }
    }
    else if (V > 0)
    {
        bool valid = true;
        for (const Face& fc : mesh.faces)
            for (int k = 0; k < Mesh::cornerCount(fc); ++k)
                valid = valid && fc[size_t(k)] >= 0 && size_t(fc[size_t(k)]) < V;
        if (valid)
        {
            std::vector<int> fs, fi;
            packAdjacency(int(V), mesh.faces, fs, fi, lv.adjStart, lv.adjList);
        }
    }
    return lv;
}

void coarsen(Level& fine, Level& coarse)
{
    coarse = Level();
    const size_t N = fine.size();
    fine.parent.assign(N, -1);
    if (N == 0)
        return;
    const Adj adj(fine);
    const vec3* nrm = fine.normals.size() == N ? fine.normals.data() : nullptr;
    const bool areasOk = fine.areas.size() == N;
    auto area = [&](size_t i) { return areasOk ? fine.areas[i] : 0.0f; };
    auto normal = [&](size_t i) { return nrm ? nrm[i] : vec3(0, 0, 1); };

    // 1. One candidate per edge j < k, in order of j and of j's list.
    std::vector<int> off(N + 1, 0);
    const long Nl = long(N);
#pragma omp parallel for schedule(static) if (Nl >= kParallelMin)
    for (long j = 0; j < Nl; ++j)
    {
        int c = 0;
        for (const int* p = adj.begin(size_t(j)); p != adj.end(size_t(j)); ++p)
            c += (*p > j && size_t(*p) < N);
        off[size_t(j) + 1] = c;
    }
    for (size_t j = 0; j < N; ++j)
        off[j + 1] += off[j];
    std::vector<E> cand(static_cast<size_t>(off[N]));
    std::vector<uint64_t> order(cand.size());
#pragma omp parallel for schedule(static) if (Nl >= kParallelMin)
    for (long j = 0; j < Nl; ++j)
    {
        size_t at = size_t(off[size_t(j)]);
        const float aj = area(size_t(j));
        const vec3 nj = normal(size_t(j));
        for (const int* p = adj.begin(size_t(j)); p != adj.end(size_t(j)); ++p)
        {
            const int k = *p;
            if (!(k > j && size_t(k) < N))
                continue;
            const float ak = area(size_t(k));
            const float score = dot(nj, normal(size_t(k))) * std::min(aj, ak) / std::max(1e-20f, std::max(aj, ak));
            cand[at] = {score, int(j), k};
            // 2. Highest score first; equal scores keep the order of step 1.
            order[at] = (uint64_t(~orderKey(score)) << 32) | uint64_t(at);
            ++at;
        }
    }
    parallelSort(order.begin(), order.end());

    // 3-4. Greedy pairing, then the single points.
    int next = 0;
    int* parent = fine.parent.data();
    for (uint64_t o : order)
    {
        const E& e = cand[size_t(o & 0xffffffffu)];
        if (parent[e.a] == -1 && parent[e.b] == -1)
        {
            parent[e.a] = parent[e.b] = next;
            ++next;
        }
    }
    for (size_t j = 0; j < N; ++j)
        if (parent[j] == -1)
            parent[j] = next++;
    const size_t C = size_t(next);

    // Children of every coarse point, ascending.
    std::vector<int> child0(C, -1), child1(C, -1);
    for (size_t j = 0; j < N; ++j)
    {
        const size_t c = size_t(parent[j]);
        (child0[c] < 0 ? child0[c] : child1[c]) = int(j);
    }

    // 5. Area-weighted merge.
    coarse.positions.resize(C);
    coarse.normals.resize(C);
    coarse.areas.resize(C);
    const long Cl = long(C);
#pragma omp parallel for schedule(static) if (Cl >= kParallelMin)
    for (long c = 0; c < Cl; ++c)
    {
        const size_t j0 = size_t(child0[size_t(c)]);
        const int j1 = child1[size_t(c)];
        float a = area(j0);
        vec3 p = fine.positions[j0] * area(j0);
        vec3 n = normal(j0) * area(j0);
        if (j1 >= 0)
        {
            a += area(size_t(j1));
            p += fine.positions[size_t(j1)] * area(size_t(j1));
            n += normal(size_t(j1)) * area(size_t(j1));
        }
        coarse.areas[size_t(c)] = a;
        if (a > 1e-20f)
        {
            coarse.positions[size_t(c)] = p / a;
        }
        else
        {
            // Points of no area: the weights say nothing, so the plain mean
            // (the weighted one would fall to the origin).
            p = fine.positions[j0];
            n = normal(j0);
            if (j1 >= 0)
            {
                p = (p + fine.positions[size_t(j1)]) * 0.5f;
                n += normal(size_t(j1));
            }
            coarse.positions[size_t(c)] = p;
        }
        const float len = length(n);
        coarse.normals[size_t(c)] = len > 1e-20f ? n / len : vec3(0, 0, 1);
    }

    // 6. Coarse edges: the parents of every fine edge across two coarse
    // points, ascending and unique per coarse point.
    std::vector<int> bound(C + 1, 0);
    for (size_t c = 0; c < C; ++c)
    {
        int d = int(adj.end(size_t(child0[c])) - adj.begin(size_t(child0[c])));
        if (child1[c] >= 0)
            d += int(adj.end(size_t(child1[c])) - adj.begin(size_t(child1[c])));
        bound[c + 1] = bound[c] + d;
    }
    std::vector<int> scratch(size_t(bound[C]));
    coarse.adjStart.assign(C + 1, 0);
#pragma omp parallel for schedule(static) if (Cl >= kParallelMin)
    for (long c = 0; c < Cl; ++c)
    {
        int* out = scratch.data() + bound[size_t(c)];
        int n = 0;
        for (int side = 0; side < 2; ++side)
        {
            const int j = side == 0 ? child0[size_t(c)] : child1[size_t(c)];
            if (j < 0)
                continue;
            for (const int* p = adj.begin(size_t(j)); p != adj.end(size_t(j)); ++p)
                if (size_t(*p) < N && parent[*p] != int(c))
                    out[n++] = parent[*p];
        }
        std::sort(out, out + n);
        coarse.adjStart[size_t(c) + 1] = int(std::unique(out, out + n) - out);
    }
    for (size_t c = 0; c < C; ++c)
        coarse.adjStart[c + 1] += coarse.adjStart[c];
    coarse.adjList.resize(size_t(coarse.adjStart[C]));
#pragma omp parallel for schedule(static) if (Cl >= kParallelMin)
    for (long c = 0; c < Cl; ++c)
    {
        const int n = coarse.adjStart[size_t(c) + 1] - coarse.adjStart[size_t(c)];
        std::copy(scratch.begin() + bound[size_t(c)], scratch.begin() + bound[size_t(c)] + n,
                  coarse.adjList.begin() + coarse.adjStart[size_t(c)]);
    }
}

void mirrorTwins(Level& lv, float radius)
{
    const size_t N = lv.size();
    lv.twin.assign(N, -1);
    if (N == 0 || !(radius > 0))
        return;
    const float c = std::max(1e-9f, radius);
    const float r2 = radius * radius;
    const vec3* P = lv.positions.data();

    // Points sorted by cell key, ascending index within a key.
    std::vector<std::pair<uint64_t, int>> byKey(N);
    const long Nl = long(N);
#pragma omp parallel for schedule(static) if (Nl >= kParallelMin)
    for (long i = 0; i < Nl; ++i)
    {
        const vec3 p = P[i];
        byKey[size_t(i)] = {cellKey(cellOf(p.x / c), cellOf(p.y / c), cellOf(p.z / c)), int(i)};
    }
    std::sort(byKey.begin(), byKey.end());
    // Each key's run of points in the sorted list, found through a table.
    std::vector<int> members(N);
    KeySlots table;
    size_t cells = 0;
    for (size_t i = 0; i < N; ++i)
        cells += (i == 0 || byKey[i].first != byKey[i - 1].first);
    table.init(cells);
    std::vector<int> runFirst(table.capacity(), 0), runCount(table.capacity(), 0);
    for (size_t i = 0; i < N;)
    {
        size_t e = i;
        while (e < N && byKey[e].first == byKey[i].first)
        {
            members[e] = byKey[e].second;
            ++e;
        }
        const size_t h = table.insert(byKey[i].first);
        runFirst[h] = int(i);
        runCount[h] = int(e - i);
        i = e;
    }

    // The 27 cells around each point's mirror image, as keys.
    auto around = [&](vec3 p, uint64_t* keys) {
        int v = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz)
                    keys[v++] = cellKey(cellOf((float(dx) * c - p.x) / c), cellOf((float(dy) * c + p.y) / c),
                                        cellOf((float(dz) * c + p.z) / c));
    };

    if (double(N) <= kCrowdedCell * double(cells))
    {
        // The nearest point to each mirror image among the points listed
        // under those keys, strictly within the radius, the first found on
        // ties; every search only reads, so the points are searched side
        // by side.
#pragma omp parallel for schedule(static, 256) if (Nl >= kParallelMin)
        for (long i = 0; i < Nl; ++i)
        {
            const vec3 p = P[i];
            const vec3 m(-p.x, p.y, p.z);
            uint64_t keys[27];
            around(p, keys);
            float best = r2;
            int found = -1;
            for (uint64_t key : keys)
            {
                const size_t h = table.slot(key);
                if (!table.used[h])
                    continue;
                const int* q = members.data() + runFirst[h];
                for (int k = 0; k < runCount[h]; ++k)
                {
                    const float d2 = length2(P[q[k]] - m);
                    if (d2 < best)
                    {
                        best = d2;
                        found = q[k];
                    }
                }
            }
            lv.twin[size_t(i)] = found;
        }
        return;
    }

    // Crowded cells: the same answer from a tree. The scan above visits a
    // point at the first of the 27 keys that lists it, in ascending index
    // within a key, and keeps the first of the nearest; so among the points
    // listed under some key and strictly within the radius, the nearest
    // wins, and of equally near ones the one with the earlier key, then the
    // lower index.
    std::vector<uint64_t> keyOf(N);
    std::vector<int> finite;
    finite.reserve(N);
    for (size_t k = 0; k < N; ++k)
    {
        keyOf[byKey[k].second] = byKey[k].first;
        if (isFinite(P[byKey[k].second]))
            finite.push_back(byKey[k].second);
    }
    std::sort(finite.begin(), finite.end());
    PointTree tree;
    tree.build(P, std::move(finite));
#pragma omp parallel for schedule(dynamic, 64) if (Nl >= kParallelMin)
    for (long i = 0; i < Nl; ++i)
    {
        const vec3 p = P[i];
        if (!isFinite(p))
            continue;  // nothing lies at a finite distance from its image
        const vec3 m(-p.x, p.y, p.z);
        uint64_t keys[27];
        around(p, keys);
        auto firstKey = [&](int q) {
            for (int v = 0; v < 27; ++v)
                if (keys[v] == keyOf[size_t(q)])
                    return v;
            return -1;
        };
        float best = r2;
        int found = -1, foundKey = 27;
        tree.search(m, best, [&](int q, float d2) {
            if (!(d2 < best) && !(found >= 0 && d2 == best))
                return;
            const int v = firstKey(q);
            if (v < 0)
                return;
            if (d2 < best || v < foundKey || (v == foundKey && q < found))
            {
                best = d2;
                found = q;
                foundKey = v;
            }
        });
        lv.twin[size_t(i)] = found;
    }
}

void colorLevel(Level& lv)
{
    const size_t N = lv.size();
    lv.color.assign(N, -1);
    lv.colorStart.assign(1, 0);
    lv.byColor.clear();
    if (N == 0)
        return;
    const Adj adj(lv);

    // Twins as extra neighbours, both ways.
    std::vector<int> xStart(N + 1, 0), xList;
    if (lv.twin.size() == N)
    {
        for (size_t k = 0; k < N; ++k)
        {
            const int t = lv.twin[k];
            if (t >= 0 && size_t(t) < N && size_t(t) != k)
            {
                ++xStart[k + 1];
                ++xStart[size_t(t) + 1];
            }
        }
        for (size_t k = 0; k < N; ++k)
            xStart[k + 1] += xStart[k];
        xList.resize(size_t(xStart[N]));
        std::vector<int> fill(xStart.begin(), xStart.end() - 1);
        for (size_t k = 0; k < N; ++k)
        {
            const int t = lv.twin[k];
            if (t >= 0 && size_t(t) < N && size_t(t) != k)
            {
                xList[size_t(fill[k]++)] = t;
                xList[size_t(fill[size_t(t)]++)] = int(k);
            }
        }
    }

    // Smallest colour no coloured neighbour has, points in order.
    std::vector<size_t> seen(8, SIZE_MAX);
    int colors = 0;
    int* col = lv.color.data();
    for (size_t j = 0; j < N; ++j)
    {
        auto mark = [&](int k) {
            if (k < 0 || size_t(k) >= N || col[k] < 0)
                return;
            seen[size_t(col[k])] = j;
        };
        for (const int* p = adj.begin(j); p != adj.end(j); ++p)
            mark(*p);
        for (int x = xStart[j]; x < xStart[j + 1]; ++x)
            mark(xList[size_t(x)]);
        int c = 0;
        while (c < colors && seen[size_t(c)] == j)
            ++c;
        col[j] = c;
        if (c == colors)
        {
            ++colors;
            if (seen.size() <= size_t(colors))
                seen.resize(seen.size() * 2, SIZE_MAX);
        }
    }

    lv.colorStart.assign(size_t(colors) + 1, 0);
    for (size_t j = 0; j < N; ++j)
        ++lv.colorStart[size_t(col[j]) + 1];
    for (int c = 0; c < colors; ++c)
        lv.colorStart[size_t(c) + 1] += lv.colorStart[size_t(c)];
    lv.byColor.resize(N);
    std::vector<int> fill(lv.colorStart.begin(), lv.colorStart.end() - 1);
    for (size_t j = 0; j < N; ++j)
        lv.byColor[size_t(fill[size_t(col[j])]++)] = int(j);
}

void buildLadder(std::vector<Level>& ladder, float h, bool symmetry)
{
    if (ladder.empty())
        return;
    ladder.resize(1);
    if (ladder[0].size() > kSmallRung)
    {
        while (ladder.size() < kMaxRungs)
        {
            Level next;
            coarsen(ladder.back(), next);
            if (next.size() >= ladder.back().size())
            {
                // The last rung's parents are never read; leave no trace.
                ladder.back().parent.clear();
                break;
            }
            ladder.push_back(std::move(next));
            if (ladder.back().size() <= kSmallRung)
                break;
        }
    }
    if (symmetry)
    {
        float radius = 2.0f * h;
        for (size_t r = 0; r < ladder.size(); ++r)
        {
            mirrorTwins(ladder[r], radius);
            radius *= 1.41f;
        }
    }
    else
    {
        for (Level& lv : ladder)
            lv.twin.clear();
    }
    for (Level& lv : ladder)
        colorLevel(lv);
}

}  // namespace flow
