// DOzod division: edge tables, the grid walk per polygon, bevel and chamfer.
#include "ops/dozod.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ops/subdivide.h"

namespace ops {

namespace {

// Faces below this many are divided on the calling thread.
constexpr long kParallelFaces = 4096;

// The constant-width table of one edge into t[0..n].
void constantTable(float* t, int n, double c, double edge, double meanSide)
{
    // The first grid line lies a fixed distance, c * meanSide / n, in from either end, stored as a
    // share of this edge. The cap of 0.45 keeps the first and last lines from crossing on short
    // edges: with c = 1, meanSide = 1 and n = 5 the distance is 0.2, so an edge of 2 gets w = 0.1,
    // while an edge of 0.1 gets 0.45 instead of 2. An edge of length zero gives w = 0, not a
    // division by zero.
    const double w = std::min(0.45 * edge, c * meanSide / double(n)) / std::max(1e-12, edge);
    t[0] = 0;
    t[n] = 1;
    t[1] = float(w);
    t[n - 1] = float(1 - w);
    // The remaining lines divide the stretch from w to 1 - w evenly: w = 0.1 and n = 5 give 0,
    // 0.1, 0.367, 0.633, 0.9, 1. With n = 3 the loop does not run; a smaller n would make t[1] and
    // t[n - 1] collide.
    for (int i = 2; i <= n - 2; ++i)
        t[i] = float(w + double(i - 1) * (1 - 2 * w) / double(n - 2));
}

// A polygon's sides in the order its grid walk first meets them: left
// (corners 0, 3), top (0, 1), bottom (3, 2), right (1, 2).
constexpr int kSideEnds[4][2] = {{0, 3}, {0, 1}, {3, 2}, {1, 2}};

}  // namespace

std::vector<float> dozodEdgeTable(int n, double coverage, bool constant, double edge, double meanSide)
{
    // The finite test comes before the clamp because a NaN does not pass through min and max
    // predictably. The lower bound also keeps the exponent 1 / c at 50 or less.
    const double c = std::min(1.0, std::max(0.02, std::isfinite(coverage) ? coverage : 1.0));
    std::vector<float> t(size_t(n) + 1);
    if (constant)
    {
        constantTable(t.data(), n, c, edge, meanSide);
        return t;
    }
    for (int i = 0; i <= n; ++i)
    {
        const double u = double(i) / double(n);
        // The second half mirrors the first, so t[i] and t[n - i] add up to 1 and the table reads
        // the same from both ends. Coverage 1 gives even spacing; 0.5 squares the distances, so n
        // = 5 gives 0, 0.08, 0.32, 0.68, 0.92, 1.
        t[size_t(i)] = float(u <= 0.5 ? 0.5 * std::pow(2 * u, 1 / c) : 1 - 0.5 * std::pow(2 * (1 - u), 1 / c));
    }
    return t;
}

// Works in two passes so that polygons can be filled in parallel: first it settles which polygon
// makes the points of a shared edge and where each polygon's run of new points begins, then every
// polygon writes only into its own run and its own block of faces. Bevel and chamfer follow once
// all points are in place, since they average over neighbouring polygons.
Mesh dozodDivide(const Mesh& in, int level, float coverage, bool constant, float bevel, float chamfer,
                 std::vector<uint8_t>* faceBytes)
{
    if (!std::isfinite(coverage))
        coverage = 1;
    // An infinite bevel or chamfer ends up as 0 here, whereas a large finite one is cut to 1
    // further down.
    if (!std::isfinite(bevel))
        bevel = 0;
    if (!std::isfinite(chamfer))
        chamfer = 0;

    // One triangle is enough to send the whole mesh through the division: the code below reads
    // four corners from every face, and dividing the triangles alone would leave their neighbours
    // without the matching points on shared edges.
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

    // n is odd and at least 3, which constantTable and the column order below rely on.
    const int n = (1 << std::min(4, std::max(1, level))) + 1;
    // Clamped here as well because constantTable is called directly in the loop below and does no
    // clamping of its own.
    const double c = std::min(1.0, std::max(0.02, double(coverage)));
    double sideSum = 0;
    for (const Face& f : src.faces)
        for (int k = 0; k < 4; ++k)
            sideSum += double(length(src.positions[size_t(f[size_t(k)])] - src.positions[size_t(f[size_t((k + 1) % 4)])]));
    // A side shared by two polygons is counted twice, so this is the mean over polygon sides, not
    // over distinct edges. A mesh without faces gets 1 in place of 0 / 0.
    const double meanSide = F ? sideSum / (4.0 * double(F)) : 1.0;

    // Every side of every polygon, numbered 4 * face + side in walk order;
    // a side's owner is the first such number on its edge, which makes the
    // edge's points. From each point's faces (in face order) the sides whose
    // lower end it is are sorted by (other end, number).
    std::vector<int> pfStart, pfItems;
    pointFaces(int(V), src.faces, pfStart, pfItems);
    const long nf = long(F);
    const bool par = nf >= kParallelFaces;
    std::vector<int> owner(4 * F);
#pragma omp parallel if (par)
    {
        std::vector<std::pair<int, int>> ends;
#pragma omp for schedule(static, 4096)
        // A side is handled only at its lower-numbered end, so no two threads write the same entry
        // of owner.
        for (long v = 0; v < long(V); ++v)
        {
            ends.clear();
            for (int i = pfStart[size_t(v)]; i < pfStart[size_t(v) + 1]; ++i)
            {
                const int fi = pfItems[size_t(i)];
                // A face that names this point twice appears twice in a row; without the skip its
                // sides would be listed twice.
                if (i > pfStart[size_t(v)] && pfItems[size_t(i) - 1] == fi)
                    continue;
                const Face& f = src.faces[size_t(fi)];
                for (int sd = 0; sd < 4; ++sd)
                {
                    const int a = f[size_t(kSideEnds[sd][0])], b = f[size_t(kSideEnds[sd][1])];
                    if (std::min(a, b) == int(v))
                        ends.emplace_back(std::max(a, b), 4 * fi + sd);
                }
            }
            std::sort(ends.begin(), ends.end());
            // Sorting has put the sides of one edge next to each other, lowest number first, and
            // each copies its owner from the one before. For an edge with sides 6 and 9, owner[6]
            // = 6 and owner[9] = owner[6] = 6. Three or more polygons on an edge chain the same
            // way.
            for (size_t i = 0; i < ends.size(); ++i)
                owner[size_t(ends[i].second)] =
                    i > 0 && ends[i - 1].first == ends[i].first ? owner[size_t(ends[i - 1].second)] : ends[i].second;
        }
    }

    // New points per polygon: the sides it owns and its inner grid, in walk
    // order; each polygon's run starts after those of the polygons before.
    const int m = n - 1;
    std::vector<int64_t> faceFirst(F + 1, 0);
    for (size_t fi = 0; fi < F; ++fi)
    {
        int own = 0;
        for (int sd = 0; sd < 4; ++sd)
            own += owner[4 * fi + size_t(sd)] == int(4 * fi) + sd;
        // For two quads sharing an edge with n = 3 (m = 2), the first owns four sides and adds 4 +
        // 8 = 12 points, the second owns three and adds 4 + 6 = 10. With the 6 source points that
        // makes 28, a grid of 7 by 4.
        faceFirst[fi + 1] = faceFirst[fi] + int64_t(m) * m + int64_t(own) * m;
    }
    const size_t R = V + size_t(faceFirst[F]);
    // Where in its polygon's run side sd's points start when it owns them.
    auto sideStart = [&](size_t fi, int sd) {
        // The run is laid out as left side, top side, inner column 1, bottom side, inner columns 2
        // to n - 1, right side, with sides owned elsewhere left out. With n = 3 and all four
        // owned, the sides start at 0, 2, 6 and 10. The counter `next` in the grid walk must
        // follow the same layout, or points would overwrite each other.
        const size_t q = 4 * fi;
        const bool left = owner[q] == int(q), top = owner[q + 1] == int(q + 1);
        const bool bottom = owner[q + 2] == int(q + 2);
        int64_t at = faceFirst[fi] + int64_t(V);
        if (sd == 0)
            return at;
        at += left ? m : 0;
        if (sd == 1)
            return at;
        at += (top ? m : 0) + m;
        if (sd == 2)
            return at;
        return at + (bottom ? m : 0) + int64_t(m - 1) * m;
    };

    Mesh out;
    const size_t cells = size_t(n) * size_t(n);
    std::vector<uint8_t> bytes;
    // The tasks fill separate vectors and so need no order among themselves; the end of the
    // parallel region waits for all of them before anything is read.
    const bool big = R + F * cells > 200000;
#pragma omp parallel if (big)
#pragma omp single
    {
#pragma omp task
        {
            // Source points keep their numbers 0 to V - 1, so corner indices of the source faces
            // stay valid in the result.
            out.positions.resize(R);
            std::copy(src.positions.begin(), src.positions.end(), out.positions.begin());
        }
#pragma omp task
        {
            out.colors.resize(R, vec3(1, 1, 1));
            if (hasColors)
                std::copy(src.colors.begin(), src.colors.end(), out.colors.begin());
        }
#pragma omp task
        {
            out.mask.resize(R, 0.0f);
            if (hasMask)
                std::copy(src.mask.begin(), src.mask.end(), out.mask.begin());
        }
#pragma omp task
        out.faces.resize(F * cells);
#pragma omp task
        out.groups.resize(F * cells);
#pragma omp task
        bytes.resize(F * cells);
    }

    // Without `constant` every edge has the same table.
    const std::vector<float> common = dozodEdgeTable(n, c, false, 1, meanSide);
    const bool doBevel = bevel > 0, doChamfer = chamfer > 0 && V > 0;
    const size_t bevelRun = 4 * size_t(m);
    // Sized in advance so that each polygon fills a fixed slice by its index, without locking and
    // in the same order whatever the thread count.
    std::vector<std::pair<int, int>> bevelPairs(doBevel ? F * bevelRun : 0);
    std::vector<int> innerCorners(doChamfer ? 4 * F : 0);

#pragma omp parallel if (par)
    {
        const int side = n + 1;
        std::vector<int> G(size_t(side) * size_t(side));
        std::vector<float> own(4 * size_t(side));
        auto g = [&](int r, int col) -> int& { return G[size_t(r) * size_t(side) + size_t(col)]; };
#pragma omp for schedule(dynamic, 1024)
        // A polygon reads only source corners, which do not move until the loop is over, and takes
        // just the indices of side points owned by others. It therefore never waits for a
        // neighbour's points to be computed.
        for (long j = 0; j < nf; ++j)
        {
            const size_t fi = size_t(j);
            const Face& f = src.faces[fi];
            const int word = hasGroups ? src.groups[fi] : 0;
            // Per side: its table and where its points start.
            const float* T[4];
            int64_t first[4];
            for (int sd = 0; sd < 4; ++sd)
            {
                const int a = f[size_t(kSideEnds[sd][0])], b = f[size_t(kSideEnds[sd][1])];
                if (constant)
                {
                    float* t = own.data() + size_t(sd) * size_t(side);
                    const double len = double(length(src.positions[size_t(a)] - src.positions[size_t(b)]));
                    // Every polygon on this edge derives the table from the same two end points,
                    // so its inner lines meet the shared points wherever the owner placed them.
                    constantTable(t, n, c, len, meanSide);
                    T[sd] = t;
                }
                else
                    T[sd] = common.data();
                const int o = owner[4 * fi + size_t(sd)];
                first[sd] = sideStart(size_t(o) / 4, o % 4);
                if (o != int(4 * fi) + sd)
                    continue;
                // Points run from the lower-numbered end to the higher one, whichever way the
                // owner winds, so that other polygons can work out the direction from the corner
                // numbers alone.
                const int lo = std::min(a, b), hi = std::max(a, b);
                const vec3 pl = out.positions[size_t(lo)], ph = out.positions[size_t(hi)];
                const vec3 cl = out.colors[size_t(lo)], ch = out.colors[size_t(hi)];
                const float ml = out.mask[size_t(lo)], mh = out.mask[size_t(hi)];
                for (int i = 1; i < n; ++i)
                {
                    const float w = T[sd][i];
                    const size_t p = size_t(first[sd]) + size_t(i) - 1;
                    out.positions[p] = pl + (ph - pl) * w;
                    out.colors[p] = cl + (ch - cl) * w;
                    out.mask[p] = ml + (mh - ml) * w;
                }
            }
            // The point at place k (1..n-1) along side sd run from corner a to b.
            auto sidePoint = [&](int sd, int k) {
                const int a = f[size_t(kSideEnds[sd][0])], b = f[size_t(kSideEnds[sd][1])];
                // A side walked from its higher end reads the points backwards: with n = 5 and
                // points 100 to 103, k = 1 is 100 when a < b and 103 otherwise.
                return int(a < b ? first[sd] + k - 1 : first[sd] + n - k - 1);
            };
            const float *A = T[1], *B = T[3], *C = T[2], *D = T[0];
            const vec3 P0 = out.positions[size_t(f[0])], P1 = out.positions[size_t(f[1])];
            const vec3 P2 = out.positions[size_t(f[2])], P3 = out.positions[size_t(f[3])];
            const vec3 C0 = out.colors[size_t(f[0])], C1 = out.colors[size_t(f[1])];
            const vec3 C2 = out.colors[size_t(f[2])], C3 = out.colors[size_t(f[3])];
            const float M0 = out.mask[size_t(f[0])], M1 = out.mask[size_t(f[1])];
            const float M2 = out.mask[size_t(f[2])], M3 = out.mask[size_t(f[3])];

            // Inner points: column 1 after the owned left and top sides, then
            // the owned bottom side, then columns 2 .. n-1.
            const size_t q = 4 * fi;
            // Starts behind the owned left and top sides; the walk goes down the columns because
            // the run stores inner points column by column.
            int64_t next = faceFirst[fi] + int64_t(V) + (owner[q] == int(q) ? m : 0) + (owner[q + 1] == int(q + 1) ? m : 0);
            for (int col = 0; col <= n; ++col)
            {
                if (col == 2 && owner[q + 2] == int(q + 2))
                    next += m;
                for (int r = 0; r <= n; ++r)
                {
                    const bool top = r == 0, bottom = r == n, left = col == 0, right = col == n;
                    if ((top || bottom) && (left || right))
                        g(r, col) = top ? (left ? f[0] : f[1]) : (left ? f[3] : f[2]);
                    else if (top)
                        g(r, col) = sidePoint(1, col);
                    else if (bottom)
                        g(r, col) = sidePoint(2, col);
                    else if (left)
                        g(r, col) = sidePoint(0, r);
                    else if (right)
                        g(r, col) = sidePoint(3, r);
                    else
                    {
                        // The point is where the line from top place a0 to bottom place a2 crosses
                        // the line from left place b3 to right place b1, in the polygon's unit
                        // square. Each formula needs the other's result, so they are repeated: a0
                        // = 0.1, a2 = 0.3, b3 = 0.2, b1 = 0.4 start at v = 0.3 and reach u =
                        // 0.1459, v = 0.2292. When opposite sides share a table, the first round
                        // is already exact.
                        const float a0 = A[col], a2 = C[col], b3 = D[r], b1 = B[r];
                        float v = (b3 + b1) / 2, u = 0;
                        for (int it = 0; it < 3; ++it)
                        {
                            u = (1 - v) * a0 + v * a2;
                            v = (1 - u) * b3 + u * b1;
                        }
                        // Bilinear weights of corners 0 to 3; they add up to 1.
                        const float w0 = (1 - u) * (1 - v), w1 = u * (1 - v), w2 = u * v, w3 = (1 - u) * v;
                        const size_t p = size_t(next++);
                        out.positions[p] = P0 * w0 + P1 * w1 + P2 * w2 + P3 * w3;
                        out.colors[p] = C0 * w0 + C1 * w1 + C2 * w2 + C3 * w3;
                        out.mask[p] = M0 * w0 + M1 * w1 + M2 * w2 + M3 * w3;
                        g(r, col) = int(p);
                    }
                }
            }

            size_t at = fi * cells;
            for (int r = 1; r <= n; ++r)
                for (int col = 0; col < n; ++col, ++at)
                {
                    // Corners are listed in the polygon's own order, which keeps its winding and
                    // makes side k of the small face run along side k of the polygon.
                    out.faces[at] = {g(r - 1, col), g(r - 1, col + 1), g(r, col + 1), g(r, col)};
                    out.groups[at] = word;
                    // Bits 0 to 3 mean top, right, bottom, left, unlike the left, top, bottom,
                    // right numbering of kSideEnds. The cell at corner 0 gets 1 + 8 = 9, and a
                    // cell touching no side gets 0.
                    bytes[at] = uint8_t((r == 1 ? 1 : 0) | (col == n - 1 ? 2 : 0) | (r == n ? 4 : 0) | (col == 0 ? 8 : 0));
                }

            if (doBevel)
            {
                std::pair<int, int>* bp = bevelPairs.data() + fi * bevelRun;
                // Pairs each side point with the grid point one line further in; four pairs for
                // each of the n - 1 places fill exactly bevelRun entries.
                for (int k = 1; k < n; ++k)
                {
                    *bp++ = {g(0, k), g(1, k)};
                    *bp++ = {g(n, k), g(n - 1, k)};
                    *bp++ = {g(k, 0), g(k, 1)};
                    *bp++ = {g(k, n), g(k, n - 1)};
                }
            }
            if (doChamfer)
            {
                int* in4 = innerCorners.data() + 4 * fi;
                // Entry k is the inner grid point diagonally next to corner k, the order in which
                // the chamfer below reads them.
                in4[0] = g(1, 1);
                in4[1] = g(1, n - 1);
                in4[2] = g(n - 1, n - 1);
                in4[3] = g(n - 1, 1);
            }
        }
    }

    if (doBevel)
    {
        // Bevel points are new edge points: their sums cover every result point.
        const size_t R = out.positions.size();
        std::vector<vec3> sum(R);
        std::vector<int> count(R, 0);
        // All sums are taken before any point moves. The averaged points are inner ones, which
        // neither bevel nor chamfer shifts, so the two steps do not affect each other.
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
        std::vector<vec3> cornerSum(V);
        std::vector<int> cornerCount(V, 0);
        for (size_t fi = 0; fi < F; ++fi)
        {
            const Face& f = src.faces[fi];
            for (int k = 0; k < 4; ++k)
            {
                cornerSum[size_t(f[size_t(k)])] += out.positions[size_t(innerCorners[4 * fi + size_t(k)])];
                ++cornerCount[size_t(f[size_t(k)])];
            }
        }
        const float ch = std::min(chamfer, 1.0f);
        // Corners used by one or two faces stay where they are. On a unit cube with n = 3 and
        // coverage 1, the three inner points next to corner (0, 0, 0) average to 2/9 on each axis,
        // so chamfer 0.5 moves the corner to 1/9 on each.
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
    // The swap hands over the bytes without copying; whatever the caller's vector held before is
    // dropped.
    if (faceBytes)
        faceBytes->swap(bytes);
    return out;
}

}  // namespace ops
