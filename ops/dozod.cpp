// DOzod division: edge tables, the grid walk per polygon, bevel and chamfer.
#include "ops/dozod.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ops/subdivide.h"

namespace ops {

namespace {

inline uint64_t edgeKey(int a, int b)
{
    const uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return (uint64_t(lo) << 32) | uint64_t(hi);
}

// One edge met by the grid walk: its first new point and its table.
struct EdgeSlot
{
    int first = -1;    // first of the edge's n - 1 points; -1 not made yet
    int table = -1;    // offset of its n + 1 places in the table store
};

}  // namespace

std::vector<float> dozodEdgeTable(int n, double coverage, bool constant, double edge, double meanSide)
{
    const double c = std::min(1.0, std::max(0.02, std::isfinite(coverage) ? coverage : 1.0));
    std::vector<float> t(size_t(n) + 1);
    if (constant)
    {
        const double w = std::min(0.45 * edge, c * meanSide / double(n)) / std::max(1e-12, edge);
        t[0] = 0;
        t[size_t(n)] = 1;
        t[1] = float(w);
        t[size_t(n) - 1] = float(1 - w);
        for (int i = 2; i <= n - 2; ++i)
            t[size_t(i)] = float(w + double(i - 1) * (1 - 2 * w) / double(n - 2));
        return t;
    }
    for (int i = 0; i <= n; ++i)
    {
        const double u = double(i) / double(n);
        t[size_t(i)] = float(u <= 0.5 ? 0.5 * std::pow(2 * u, 1 / c) : 1 - 0.5 * std::pow(2 * (1 - u), 1 / c));
    }
    return t;
}

Mesh dozodDivide(const Mesh& in, int level, float coverage, bool constant, float bevel, float chamfer,
                 std::vector<uint8_t>* faceBytes)
{
    if (!std::isfinite(coverage))
        coverage = 1;
    if (!std::isfinite(bevel))
        bevel = 0;
    if (!std::isfinite(chamfer))
        chamfer = 0;

    bool anyTriangle = false;
    for (const Face& f : in.faces)
        if (f[3] < 0)
        {
            anyTriangle = true;
            break;
        }
    const Mesh copy = anyTriangle ? subdivideUnsynced(in, false, false) : Mesh();
    const Mesh& src = anyTriangle ? copy : in;
    const size_t V = src.positions.size(), F = src.faces.size();
    const bool hasColors = src.colors.size() == V, hasMask = src.mask.size() == V;
    const bool hasGroups = src.groups.size() == F;

    const int n = (1 << std::min(4, std::max(1, level))) + 1;
    const double c = std::min(1.0, std::max(0.02, double(coverage)));
    double sideSum = 0;
    for (const Face& f : src.faces)
        for (int k = 0; k < 4; ++k)
            sideSum += double(length(src.positions[size_t(f[size_t(k)])] - src.positions[size_t(f[size_t((k + 1) % 4)])]));
    const double meanSide = F ? sideSum / (4.0 * double(F)) : 1.0;

    Mesh out;
    const size_t edgesGuess = 2 * F + 16;
    const size_t pointsGuess = V + edgesGuess * size_t(n - 1) + F * size_t(n - 1) * size_t(n - 1);
    out.positions.reserve(pointsGuess);
    out.colors.reserve(pointsGuess);
    out.mask.reserve(pointsGuess);
    out.positions.assign(src.positions.begin(), src.positions.end());
    if (hasColors)
        out.colors.assign(src.colors.begin(), src.colors.end());
    else
        out.colors.assign(V, vec3(1, 1, 1));
    if (hasMask)
        out.mask.assign(src.mask.begin(), src.mask.end());
    else
        out.mask.assign(V, 0.0f);
    const size_t cells = size_t(n) * size_t(n);
    out.faces.reserve(F * cells);
    out.groups.reserve(F * cells);
    std::vector<uint8_t> bytes;
    bytes.reserve(F * cells);

    // Without `constant` every edge has the same table.
    std::vector<float> tables;
    const std::vector<float> common = dozodEdgeTable(n, c, false, 1, meanSide);
    std::unordered_map<uint64_t, EdgeSlot> edges;
    edges.reserve(edgesGuess);

    auto slotOf = [&](int a, int b) -> EdgeSlot& {
        EdgeSlot& s = edges[edgeKey(a, b)];
        if (s.table < 0)
        {
            if (constant)
            {
                const double len = double(length(src.positions[size_t(a)] - src.positions[size_t(b)]));
                const std::vector<float> t = dozodEdgeTable(n, c, true, len, meanSide);
                s.table = int(tables.size());
                tables.insert(tables.end(), t.begin(), t.end());
            }
            else
                s.table = 0;
        }
        return s;
    };
    auto tableOf = [&](const EdgeSlot& s) -> const float* {
        return constant ? tables.data() + s.table : common.data();
    };
    auto addPoint = [&](vec3 p, vec3 col, float m) {
        out.positions.push_back(p);
        out.colors.push_back(col);
        out.mask.push_back(m);
        return int(out.positions.size()) - 1;
    };
    // The point at place k (1..n-1) along the side from corner a to b.
    auto sidePoint = [&](int a, int b, int k) {
        EdgeSlot& s = slotOf(a, b);
        if (s.first < 0)
        {
            const int lo = std::min(a, b), hi = std::max(a, b);
            const float* t = tableOf(s);
            const vec3 pl = out.positions[size_t(lo)], ph = out.positions[size_t(hi)];
            const vec3 cl = out.colors[size_t(lo)], ch = out.colors[size_t(hi)];
            const float ml = out.mask[size_t(lo)], mh = out.mask[size_t(hi)];
            s.first = int(out.positions.size());
            for (int i = 1; i < n; ++i)
            {
                const float w = t[i];
                addPoint(pl + (ph - pl) * w, cl + (ch - cl) * w, ml + (mh - ml) * w);
            }
        }
        return a < b ? s.first + k - 1 : s.first + n - k - 1;
    };

    const bool doBevel = bevel > 0, doChamfer = chamfer > 0 && V > 0;
    std::vector<std::pair<int, int>> bevelPairs;
    if (doBevel)
        bevelPairs.reserve(F * 4 * size_t(n - 1));
    std::vector<vec3> cornerSum(V);
    std::vector<int> cornerCount(V, 0);

    const int side = n + 1;
    std::vector<int> G(size_t(side) * size_t(side));
    auto g = [&](int r, int col) -> int& { return G[size_t(r) * size_t(side) + size_t(col)]; };

    for (size_t fi = 0; fi < F; ++fi)
    {
        const Face& f = src.faces[fi];
        const int word = hasGroups ? src.groups[fi] : 0;
        const float* A = tableOf(slotOf(f[0], f[1]));
        const float* B = tableOf(slotOf(f[1], f[2]));
        const float* C = tableOf(slotOf(f[3], f[2]));
        const float* D = tableOf(slotOf(f[0], f[3]));
        const vec3 P0 = out.positions[size_t(f[0])], P1 = out.positions[size_t(f[1])];
        const vec3 P2 = out.positions[size_t(f[2])], P3 = out.positions[size_t(f[3])];
        const vec3 C0 = out.colors[size_t(f[0])], C1 = out.colors[size_t(f[1])];
        const vec3 C2 = out.colors[size_t(f[2])], C3 = out.colors[size_t(f[3])];
        const float M0 = out.mask[size_t(f[0])], M1 = out.mask[size_t(f[1])];
        const float M2 = out.mask[size_t(f[2])], M3 = out.mask[size_t(f[3])];

        for (int col = 0; col <= n; ++col)
            for (int r = 0; r <= n; ++r)
            {
                const bool top = r == 0, bottom = r == n, left = col == 0, right = col == n;
                if ((top || bottom) && (left || right))
                    g(r, col) = top ? (left ? f[0] : f[1]) : (left ? f[3] : f[2]);
                else if (top)
                    g(r, col) = sidePoint(f[0], f[1], col);
                else if (bottom)
                    g(r, col) = sidePoint(f[3], f[2], col);
                else if (left)
                    g(r, col) = sidePoint(f[0], f[3], r);
                else if (right)
                    g(r, col) = sidePoint(f[1], f[2], r);
                else
                {
                    const float a0 = A[col], a2 = C[col], b3 = D[r], b1 = B[r];
                    float v = (b3 + b1) / 2, u = 0;
                    for (int it = 0; it < 3; ++it)
                    {
                        u = (1 - v) * a0 + v * a2;
                        v = (1 - u) * b3 + u * b1;
                    }
                    const float w0 = (1 - u) * (1 - v), w1 = u * (1 - v), w2 = u * v, w3 = (1 - u) * v;
                    g(r, col) = addPoint(P0 * w0 + P1 * w1 + P2 * w2 + P3 * w3, C0 * w0 + C1 * w1 + C2 * w2 + C3 * w3,
                                         M0 * w0 + M1 * w1 + M2 * w2 + M3 * w3);
                }
            }

        for (int r = 1; r <= n; ++r)
            for (int col = 0; col < n; ++col)
            {
                out.faces.push_back({g(r - 1, col), g(r - 1, col + 1), g(r, col + 1), g(r, col)});
                out.groups.push_back(word);
                bytes.push_back(uint8_t((r == 1 ? 1 : 0) | (col == n - 1 ? 2 : 0) | (r == n ? 4 : 0) | (col == 0 ? 8 : 0)));
            }

        if (doBevel)
            for (int k = 1; k < n; ++k)
            {
                bevelPairs.emplace_back(g(0, k), g(1, k));
                bevelPairs.emplace_back(g(n, k), g(n - 1, k));
                bevelPairs.emplace_back(g(k, 0), g(k, 1));
                bevelPairs.emplace_back(g(k, n), g(k, n - 1));
            }
        const int inner[4] = {g(1, 1), g(1, n - 1), g(n - 1, n - 1), g(n - 1, 1)};
        for (int k = 0; k < 4; ++k)
        {
            cornerSum[size_t(f[size_t(k)])] += out.positions[size_t(inner[k])];
            ++cornerCount[size_t(f[size_t(k)])];
        }
    }

    if (doBevel)
    {
        // Bevel points are new edge points: their sums cover every result point.
        const size_t R = out.positions.size();
        std::vector<vec3> sum(R);
        std::vector<int> count(R, 0);
        for (const auto& pq : bevelPairs)
        {
            sum[size_t(pq.first)] += out.positions[size_t(pq.second)];
            ++count[size_t(pq.first)];
        }
        const float b = std::min(bevel, 1.0f);
        for (size_t p = V; p < R; ++p)
            if (count[p] > 1)
            {
                const vec3 mean = sum[p] / float(count[p]);
                out.positions[p] += (mean - out.positions[p]) * b;
            }
    }
    if (doChamfer)
    {
        const float ch = std::min(chamfer, 1.0f);
        for (size_t p = 0; p < V; ++p)
            if (cornerCount[p] > 2)
            {
                const vec3 mean = cornerSum[p] / float(cornerCount[p]);
                out.positions[p] += (mean - out.positions[p]) * ch;
            }
    }

    out.name = in.name;
    out.xf = in.xf;
    out.ensureAttributes();
    out.topologyChanged();
    if (faceBytes)
        faceBytes->swap(bytes);
    return out;
}

}  // namespace ops
