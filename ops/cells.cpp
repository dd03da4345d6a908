// The cell grid: laying it, filling it by axis rays, extracting its surface
// and the squared distance of every cell to the outside.
#include "ops/cells.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/parallel_sort.h"
#include "ops/cube_sheets.h"
#include "ops/weld.h"
#include "ops/volume.h"

namespace ops {

namespace {

// Hits after which a line gives up and abstains.
constexpr int kMaxHits = 64;
// Loops over fewer elements than this stay on the calling thread.
constexpr long kSerialMin = 16384;

// One hit of a line: its distance from the line's start and +1 where the
// line enters a solid, -1 where it leaves.
struct LineHit
{
    float t;
    int sign;
};

// +1 when the ray along u enters the solid that the hit face bounds, -1 when
// it leaves: the crossed triangle's own winding decides (a quad that is not
// flat can face the other way than the half the ray passes through).
int hitSign(const Mesh& m, const Ray& r, const MeshHit& h)
{
    const Face& c = m.faces[size_t(h.face)];
    const vec3* P = m.positions.data();
    float t;
    const bool first = c[3] < 0 || (rayTriangle(r, P[c[0]], P[c[1]], P[c[2]], t) && t == h.t);
    const vec3 n = first ? cross(P[c[1]] - P[c[0]], P[c[2]] - P[c[0]]) : cross(P[c[2]] - P[c[0]], P[c[3]] - P[c[0]]);
    return dot(n, r.dir) < 0 ? 1 : -1;
}

// The hits of the line from `start` along axis d, each next cast starting
// 0.001 cells past the last hit. False when the line abstains: 64 hits, or a
// winding that does not come back to 0.
bool lineHits(const Mesh& m, vec3 start, int d, float size, std::vector<LineHit>& hits)
{
    hits.clear();
    Ray r{start, vec3(0, 0, 0)};
    r.dir[d] = 1;
    float from = 0;
    int winding = 0;
    for (;;)
    {
        const MeshHit h = m.raycast(r);
        if (!h.hit)
            break;
        const float t = from + h.t;
        const int s = hitSign(m, r, h);
        hits.push_back({t, s});
        winding += s;
        if (int(hits.size()) >= kMaxHits)
            return false;
        from = t + 0.001f * size;
        r.origin[d] = start[d] + from;
    }
    return winding == 0;
}

}  // namespace

Cells cellsFor(vec3 lo, vec3 hi, int resolution)
{
    Cells g;
    const vec3 ext = hi - lo;
    if (!isFinite(lo) || !isFinite(hi) || !isFinite(ext))
        return g;
    const int res = std::min(400, std::max(8, resolution));
    const float longest = std::max(std::max(1e-6f, ext.x), std::max(ext.y, ext.z));
    const float size = longest / float(res);
    if (!(size > 0) || !std::isfinite(size))
        return g;
    g.size = size;
    g.origin = lo - vec3(2 * size, 2 * size, 2 * size);
    int32_t n[3];
    for (int a = 0; a < 3; ++a)
        n[a] = int32_t(std::ceil(std::max(0.0f, ext[a]) / size)) + 4;
    g.nx = n[0];
    g.ny = n[1];
    g.nz = n[2];
    return g;
}

void cellsFill(Cells& g, Mesh& m)
{
    g.cells.clear();
    if (g.empty())
        return;
    if (!m.hasBVH())
        m.buildBVH();
    const size_t N = g.count();
    // The votes of the three axes, turned into the inside bytes at the end.
    g.cells.assign(N, 0);
    int8_t* vote = g.cells.data();
    const int n[3] = {g.nx, g.ny, g.nz};
    const size_t stride[3] = {1, size_t(g.nx), size_t(g.nx) * size_t(g.ny)};
    const float size = g.size;
    for (int d = 0; d < 3; ++d)
    {
        const int a = (d + 1) % 3, b = (d + 2) % 3;
        const int nd = n[d];
#pragma omp parallel
        {
            std::vector<LineHit> hits;
            hits.reserve(kMaxHits);
#pragma omp for schedule(dynamic, 4)
            for (int j = 0; j < n[b]; ++j)
                for (int i = 0; i < n[a]; ++i)
                {
                    vec3 start;
                    start[d] = g.origin[d] - size;
                    start[a] = g.origin[a] + (float(i) + 0.5f) * size;
                    start[b] = g.origin[b] + (float(j) + 0.5f) * size;
                    if (!lineHits(m, start, d, size, hits))
                        continue;
                    int8_t* line = vote + size_t(i) * stride[a] + size_t(j) * stride[b];
                    const size_t step = stride[d];
                    const size_t H = hits.size();
                    size_t h = 0;
                    int winding = 0;
                    for (int k = 0; k < nd; ++k)
                    {
                        const float centre = (float(k) + 0.5f) * size + size;
                        while (h < H && hits[h].t < centre)
                            winding += hits[h++].sign;
                        line[size_t(k) * step] = int8_t(line[size_t(k) * step] + (winding > 0 ? 1 : -1));
                    }
                }
        }
    }
    const long L = long(N);
#pragma omp parallel for schedule(static) if (L > kSerialMin)
    for (long c = 0; c < L; ++c)
        vote[c] = vote[c] > 0 ? 1 : 0;
}

const int kCellFaceCorners[6][4][3] = {
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}};

namespace {

// Per quad direction and corner: the edge of the corner's cube of cells
// (see cornerConf) that joins the quad's inside cell to its outside one.
struct QuadCornerEdges
{
    int8_t edge[6][4];

    QuadCornerEdges()
    {
        for (int dir = 0; dir < 6; ++dir)
            for (int k = 0; k < 4; ++k)
            {
                const int* o = kCellFaceCorners[dir][k];
                const int in = (1 - o[0]) + 2 * (1 - o[1]) + 4 * (1 - o[2]);
                edge[dir][k] = int8_t(cubeEdgeOf(in, in ^ (1 << (dir / 2))));
            }
    }
};

// The pattern of the eight cells around grid corner (i, j, k), cube corner
// c being cell (i - 1, j - 1, k - 1) + kCubeCorner[c]; cells off the grid
// are outside.
int cornerConf(const Cells& g, int i, int j, int k)
{
    int conf = 0;
    for (int c = 0; c < 8; ++c)
    {
        const int x = i - 1 + kCubeCorner[c][0], y = j - 1 + kCubeCorner[c][1], z = k - 1 + kCubeCorner[c][2];
        if (x >= 0 && y >= 0 && z >= 0 && x < g.nx && y < g.ny && z < g.nz && g.cells[g.at(x, y, z)])
            conf |= 1 << c;
    }
    return conf;
}

// How far, in cells, the point of one of several sheets at a corner moves
// towards the mean of its sheet's crossings: enough to keep the sheets apart,
// little enough to keep the cells' look.
constexpr float kSheetShift = 0.25f;

}  // namespace

Mesh cellsQuads(const Cells& g)
{
    Mesh m;
    if (g.empty() || g.cells.size() != g.count())
        return m;
    const int nx = g.nx, ny = g.ny, nz = g.nz;
    const size_t layer = size_t(nx) * size_t(ny);
    const int8_t* in = g.cells.data();
    const CubeSheetTable& sh = cubeSheets();
    static const QuadCornerEdges quadEdges;
    auto inside = [&](int x, int y, int z) {
        return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz && in[g.at(x, y, z)] != 0;
    };
    // Corner ids as the lattice of corner cubes numbers them.
    const CubeLattice lattice{uint64_t(nx) + 1, (uint64_t(nx) + 1) * (uint64_t(ny) + 1), {nx + 1, ny + 1, nz + 1}};
    auto cornerId = [&](int i, int j, int k) { return uint64_t(i) + lattice.sx * uint64_t(j) + lattice.sxy * uint64_t(k); };

    // The quads each layer of cells emits, in cell order and, per cell, in
    // direction order: (x + nx * y) * 8 + direction. And the corners where
    // two sheets could be joined twice: the ends of grid edges around which
    // two inside cells touch only along that edge.
    std::vector<std::vector<uint32_t>> quads(static_cast<size_t>(nz));
    std::vector<std::vector<uint64_t>> tunnels(static_cast<size_t>(nz));
#pragma omp parallel for schedule(dynamic, 1) if (g.count() > size_t(kSerialMin))
    for (int z = 0; z < nz; ++z)
    {
        std::vector<uint32_t>& out = quads[size_t(z)];
        const int8_t* c0 = in + layer * size_t(z);
        for (int y = 0; y < ny; ++y)
        {
            const int8_t* row = c0 + size_t(nx) * size_t(y);
            for (int x = 0; x < nx; ++x)
            {
                if (!row[x])
                    continue;
                const bool open[6] = {x + 1 >= nx || !row[x + 1],
                                      x == 0 || !row[x - 1],
                                      y + 1 >= ny || !row[x + nx],
                                      y == 0 || !row[x - nx],
                                      z + 1 >= nz || !row[ptrdiff_t(x) + ptrdiff_t(layer)],
                                      z == 0 || !row[ptrdiff_t(x) - ptrdiff_t(layer)]};
                const uint32_t base = (uint32_t(x) + uint32_t(nx) * uint32_t(y)) * 8u;
                for (uint32_t dir = 0; dir < 6; ++dir)
                    if (open[dir])
                        out.push_back(base + dir);
                // A cell across an edge, both cells beside that edge outside.
                const int at[3] = {x, y, z};
                for (int a = 0; a < 3; ++a)
                    for (int b = a + 1; b < 3; ++b)
                        for (int sa = 0; sa < 2; ++sa)
                            for (int sb = 0; sb < 2; ++sb)
                            {
                                if (!open[2 * a + (sa ? 0 : 1)] || !open[2 * b + (sb ? 0 : 1)])
                                    continue;
                                int d[3] = {x, y, z};
                                d[a] += sa ? 1 : -1;
                                d[b] += sb ? 1 : -1;
                                if (!inside(d[0], d[1], d[2]))
                                    continue;
                                int corner[3] = {x, y, z};
                                corner[a] += sa;
                                corner[b] += sb;
                                const int t = 3 - a - b;
                                for (int end = 0; end < 2; ++end)
                                {
                                    corner[t] = at[t] + end;
                                    if (sh.tunnel[cornerConf(g, corner[0], corner[1], corner[2])])
                                        tunnels[size_t(z)].push_back(cornerId(corner[0], corner[1], corner[2]));
                                }
                            }
            }
        }
    }
    size_t F = 0;
    for (const auto& q : quads)
        F += q.size();
    if (F == 0)
        return m;

    // Corners whose cube faces join the other way, so no two points are
    // joined twice.
    std::vector<uint64_t> tunnelCorners;
    for (const auto& t : tunnels)
        tunnelCorners.insert(tunnelCorners.end(), t.begin(), t.end());
    std::vector<std::vector<uint64_t>>().swap(tunnels);
    std::sort(tunnelCorners.begin(), tunnelCorners.end());
    tunnelCorners.erase(std::unique(tunnelCorners.begin(), tunnelCorners.end()), tunnelCorners.end());
    std::unordered_map<uint64_t, uint8_t> joins;
    auto conf = [&](int i, int j, int k) { return cornerConf(g, i, j, k); };
    // Each pass only splits sheets, so a second one finds nothing new; the
    // bound only guards the loop.
    for (int round = 0; round < 4; ++round)
        if (!joinTunnels(tunnelCorners, lattice, conf, joins))
            break;
    auto joinOf = [&](uint64_t corner) {
        const auto it = joins.find(corner);
        return it == joins.end() ? 0 : int(it->second);
    };

    // Point numbers of the grid corners of the two corner layers a cell
    // layer touches, in order of first use; corners of one layer are used
    // only by the cell layers below and above it. A corner through which
    // several sheets pass has a point per sheet, numbered together, each
    // moved a little towards its own crossings.
    const size_t cornerLayer = size_t(nx + 1) * size_t(ny + 1);
    std::vector<int> ids[2] = {std::vector<int>(cornerLayer, -1), std::vector<int>(cornerLayer, -1)};
    std::vector<uint8_t> confs[2] = {std::vector<uint8_t>(cornerLayer, 0), std::vector<uint8_t>(cornerLayer, 0)};
    std::vector<size_t> used[2];
    m.faces.reserve(F);
    m.groups.assign(F, 0);
    for (int z = 0; z < nz; ++z)
    {
        // ids[0]: corners at z, ids[1]: corners at z + 1 (reset before use).
        for (size_t k : used[1])
            ids[1][k] = -1;
        used[1].clear();
        for (const uint32_t q : quads[size_t(z)])
        {
            const uint32_t cell = q >> 3, dir = q & 7u;
            const int x = int(cell % uint32_t(nx)), y = int(cell / uint32_t(nx));
            Face f;
            for (int k = 0; k < 4; ++k)
            {
                const int* o = kCellFaceCorners[dir][k];
                const int up = o[2];
                const int ci = x + o[0], cj = y + o[1], ck = z + up;
                const size_t key = size_t(ci) + size_t(nx + 1) * size_t(cj);
                int& id = ids[up][key];
                uint8_t& pattern = confs[up][key];
                const uint64_t corner = cornerId(ci, cj, ck);
                if (id < 0)
                {
                    id = int(m.positions.size());
                    used[up].push_back(key);
                    pattern = uint8_t(cornerConf(g, ci, cj, ck));
                    const vec3 at = g.origin + vec3(float(ci), float(cj), float(ck)) * g.size;
                    const int join = sh.tunnel[pattern] ? joinOf(corner) : 0;
                    if (sh.count[pattern] == 1 && join == 0)
                        m.positions.push_back(at);
                    else
                    {
                        const CubeSheets c(pattern, join);
                        for (int sheet = 0; sheet < c.count; ++sheet)
                        {
                            vec3 mean(0, 0, 0);
                            int n = 0;
                            for (int e = 0; e < 12; ++e)
                                if (c.of[e] == sheet)
                                {
                                    for (int a = 0; a < 3; ++a)
                                        mean[a] += 0.5f * float(kCubeCorner[kCubeEdge[e][0]][a] + kCubeCorner[kCubeEdge[e][1]][a]) - 0.5f;
                                    ++n;
                                }
                            m.positions.push_back(at + mean * (kSheetShift * g.size / float(n)));
                        }
                    }
                }
                const int e = quadEdges.edge[dir][k];
                int sheet = 0;
                if (sh.count[pattern] > 1 || sh.tunnel[pattern])
                {
                    const int join = sh.tunnel[pattern] ? joinOf(corner) : 0;
                    sheet = join ? CubeSheets(pattern, join).of[e] : sh.of[pattern][e];
                }
                f[size_t(k)] = id + sheet;
            }
            m.faces.push_back(f);
        }
        std::swap(ids[0], ids[1]);
        std::swap(confs[0], confs[1]);
        std::swap(used[0], used[1]);
        std::vector<uint32_t>().swap(quads[size_t(z)]);
    }
    return m;
}

namespace {

// A triangle whose height is below this share of its longest side is too
// thin for a result; the soundness check's limit is a thousand times lower.
constexpr double kThin = 1e-3;
// Points nearer each other than this share of a cell count as one.
constexpr float kNear = 0.01f;
// A closed piece whose sides lie nearer each other than this many cells on
// average holds no volume: the pulls laid it flat, or the smoothing shrank
// a lone cell to a speck.
constexpr double kFlat = 0.1;

bool poorTriangle(vec3 a, vec3 b, vec3 c)
{
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double w[3] = {double(c.x) - b.x, double(c.y) - b.y, double(c.z) - b.z};
    const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    const double longest = std::max({u[0] * u[0] + u[1] * u[1] + u[2] * u[2], v[0] * v[0] + v[1] * v[1] + v[2] * v[2],
                                     w[0] * w[0] + w[1] * w[1] + w[2] * w[2]});
    // |cross| = longest side * height.
    return !(std::sqrt(x * x + y * y + z * z) > kThin * longest);
}

// Any three corners of the face in a row (so either split of a quad is poor).
bool poorFace(const vec3* P, const Face& f)
{
    if (f[3] < 0)
        return poorTriangle(P[f[0]], P[f[1]], P[f[2]]);
    return poorTriangle(P[f[0]], P[f[1]], P[f[2]]) || poorTriangle(P[f[0]], P[f[2]], P[f[3]]) ||
           poorTriangle(P[f[0]], P[f[1]], P[f[3]]) || poorTriangle(P[f[1]], P[f[2]], P[f[3]]);
}

// The nine columns of weld cells around k's cell: the first key of column d,
// one cell below k's.
WeldKeyed columnStart(const WeldKeyed& k, int d)
{
    return WeldKeyed{{k.cell.x + d / 3 - 1, k.cell.y + d % 3 - 1, k.cell.z - 1}, -1};
}

// Per point of m at the positions P: 1 where one of its faces is poor or
// another point lies within `near`, else 0; `keyed` receives every point
// with its weld cell as large as `near`, in cell order. m's adjacency must
// be current.
void faultyPoints(const Mesh& m, const std::vector<vec3>& P, float near, std::vector<uint8_t>& bad,
                  std::vector<WeldKeyed>& keyed)
{
    const long V = long(P.size()), F = long(m.faces.size());
    bad.assign(P.size(), 0);
    // A point within `near` lies in one of the 27 cells around.
    const double scale = 1.0 / double(near);
    keyed.resize(P.size());
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long v = 0; v < V; ++v)
    {
        keyed[size_t(v)].point = int(v);
        if (!weldCell(P[size_t(v)], scale, keyed[size_t(v)].cell))
            bad[size_t(v)] = 1;
    }
    parallelSort(keyed.begin(), keyed.end());

    // Points with another within `near`. Walking the points in cell order,
    // the start of each of the nine columns of cells around a point's cell
    // only moves forward, so a cursor per column finds it.
    const float near2 = near * near;
    std::vector<uint8_t> close(P.size(), 0);
    constexpr long kRun = 4096;
#pragma omp parallel for schedule(dynamic, 1) if (V > kSerialMin)
    for (long run = 0; run < (V + kRun - 1) / kRun; ++run)
    {
        const auto first = keyed.begin() + run * kRun, last = keyed.begin() + std::min(V, (run + 1) * kRun);
        std::vector<WeldKeyed>::const_iterator at[9];
        for (int d = 0; d < 9; ++d)
            at[d] = std::lower_bound(keyed.cbegin(), keyed.cend(), columnStart(*first, d));
        for (auto k = first; k != last; ++k)
        {
            const size_t v = size_t(k->point);
            bool hit = false;
            for (int d = 0; d < 9; ++d)
            {
                const WeldKeyed from = columnStart(*k, d);
                while (at[d] != keyed.cend() && *at[d] < from)
                    ++at[d];
                if (bad[v] || hit)
                    continue;
                for (auto it = at[d]; it != keyed.cend() && it->cell.x == from.cell.x && it->cell.y == from.cell.y &&
                                      it->cell.z <= k->cell.z + 1 && !hit;
                     ++it)
                    hit = it->point != int(v) && length2(P[size_t(it->point)] - P[v]) < near2;
            }
            close[v] = hit ? 1 : 0;
        }
    }

    // Faces with three corners in a row.
    std::vector<uint8_t> poor(m.faces.size(), 0);
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
        poor[size_t(f)] = poorFace(P.data(), m.faces[size_t(f)]) ? 1 : 0;
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long v = 0; v < V; ++v)
    {
        if (bad[size_t(v)] || close[size_t(v)])
        {
            bad[size_t(v)] = 1;
            continue;
        }
        const IdxSpan around = m.facesOf(int(v));
        for (const int* f = around.begin; f != around.end; ++f)
            if (poor[size_t(*f)])
            {
                bad[size_t(v)] = 1;
                break;
            }
    }
}

// Per pattern of the eight cells around a grid corner (as cornerConf gives
// it): -1 where the inside cells hang together through faces within the
// cube and so do the outside ones, else the outside cube corner whose cell,
// once inside, leaves the fewest such groups (the lowest on a tie).
struct BridgeTable
{
    int8_t fill[256];

    static int groups(int set)
    {
        int seen = 0, n = 0;
        for (int c = 0; c < 8; ++c)
        {
            if (!(set >> c & 1) || (seen >> c & 1))
                continue;
            ++n;
            int todo = 1 << c;
            seen |= todo;
            while (todo)
            {
                const int a = __builtin_ctz(unsigned(todo));
                todo &= todo - 1;
                for (int axis = 0; axis < 3; ++axis)
                {
                    const int b = a ^ (1 << axis);
                    if ((set >> b & 1) && !(seen >> b & 1))
                    {
                        seen |= 1 << b;
                        todo |= 1 << b;
                    }
                }
            }
        }
        return n;
    }

    BridgeTable()
    {
        for (int conf = 0; conf < 256; ++conf)
        {
            fill[conf] = -1;
            if (groups(conf) <= 1 && groups(~conf & 255) <= 1)
                continue;
            int best = 99;
            for (int c = 0; c < 8; ++c)
                if (!(conf >> c & 1))
                {
                    const int next = conf | 1 << c;
                    const int n = groups(next) + groups(~next & 255);
                    if (n < best)
                    {
                        best = n;
                        fill[conf] = int8_t(c);
                    }
                }
        }
    }
};

// Makes inside the cells that join inside cells touching only along an edge
// or at a corner, and that close outside cells meeting that way, until no
// grid corner has either: the surface then passes every corner once, so
// thin diagonal runs of cells stay whole and no cell hangs on the rest by
// an edge. Works on `work`, a copy of g made at the first such cell; false
// when g needs none.
bool bridgeCells(const Cells& g, Cells& work)
{
    static const BridgeTable table;
    const int nx = g.nx, ny = g.ny, nz = g.nz;
    const size_t layer = size_t(nx) * size_t(ny);
    const uint64_t sx = uint64_t(nx) + 1, sxy = sx * (uint64_t(ny) + 1);
    // The cell a grid corner wants made inside, or none.
    auto fillAt = [&](const Cells& c, int i, int j, int k, std::vector<uint64_t>& out) {
        const int f = table.fill[cornerConf(c, i, j, k)];
        if (f < 0)
            return;
        const int x = i - 1 + kCubeCorner[f][0], y = j - 1 + kCubeCorner[f][1], z = k - 1 + kCubeCorner[f][2];
        if (x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz)
            out.push_back(c.at(x, y, z));
    };
    // First the corners of every inside cell with an outside neighbour.
    std::vector<std::vector<uint64_t>> found(static_cast<size_t>(nz));
#pragma omp parallel for schedule(dynamic, 1) if (g.count() > size_t(kSerialMin))
    for (int z = 0; z < nz; ++z)
    {
        const int8_t* c0 = g.cells.data() + layer * size_t(z);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
            {
                const int8_t* c = c0 + size_t(nx) * size_t(y) + size_t(x);
                if (!*c)
                    continue;
                const bool open = x + 1 >= nx || !c[1] || x == 0 || !c[-1] || y + 1 >= ny || !c[nx] || y == 0 ||
                                  !c[-nx] || z + 1 >= nz || !c[ptrdiff_t(layer)] || z == 0 || !c[-ptrdiff_t(layer)];
                if (open)
                    for (int k = 0; k < 8; ++k)
                        fillAt(g, x + kCubeCorner[k][0], y + kCubeCorner[k][1], z + kCubeCorner[k][2], found[size_t(z)]);
            }
    }
    std::vector<uint64_t> fills;
    for (auto& f : found)
    {
        fills.insert(fills.end(), f.begin(), f.end());
        std::vector<uint64_t>().swap(f);
    }
    // Then, round by round, the corners of the cells just made inside.
    bool copied = false;
    std::vector<uint64_t> corners;
    while (!fills.empty())
    {
        std::sort(fills.begin(), fills.end());
        fills.erase(std::unique(fills.begin(), fills.end()), fills.end());
        if (!copied)
        {
            work = g;
            copied = true;
        }
        corners.clear();
        for (const uint64_t c : fills)
        {
            work.cells[size_t(c)] = 1;
            const uint64_t x = c % uint64_t(nx), y = (c / uint64_t(nx)) % uint64_t(ny), z = c / layer;
            for (int k = 0; k < 8; ++k)
                corners.push_back(x + uint64_t(kCubeCorner[k][0]) + sx * (y + uint64_t(kCubeCorner[k][1])) +
                                  sxy * (z + uint64_t(kCubeCorner[k][2])));
        }
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        fills.clear();
        for (const uint64_t k : corners)
            fillAt(work, int(k % sx), int((k / sx) % (uint64_t(ny) + 1)), int(k / sxy), fills);
    }
    return copied;
}

// Keeps m's points where they are unless a point lies on a poor face or
// meets another point; such a point steps back to where the smoothing put
// it, and then, if that is no better, to where the round began (`start`,
// where no point is at fault). Every point is judged on the positions of
// the step before, so the thread count does not matter. After the first
// look only what the points just moved touch can have changed: their faces
// and the points near them.
void keepApart(Mesh& m, const std::vector<vec3>& smoothed, const std::vector<vec3>& start, float near)
{
    const size_t V = m.positions.size();
    const vec3* P = m.positions.data();
    const double scale = 1.0 / double(near);
    const float near2 = near * near;
    std::vector<uint8_t> level(V, 0), bad, stale(V, 0);
    // Every point by cell as the first look found it, and the points moved
    // since (whose entries there are stale) by cell where they are now.
    std::vector<WeldKeyed> keyed, recent;
    faultyPoints(m, m.positions, near, bad, keyed);
    std::vector<int> moved, since;
    for (;;)
    {
        moved.clear();
        for (size_t v = 0; v < V; ++v)
            if (bad[v] && level[v] < 2)
            {
                ++level[v];
                m.positions[v] = level[v] == 1 ? smoothed[v] : start[v];
                moved.push_back(int(v));
                if (!stale[v])
                {
                    stale[v] = 1;
                    since.push_back(int(v));
                }
            }
        if (moved.empty())
            break;
        std::fill(bad.begin(), bad.end(), uint8_t(0));
        recent.clear();
        for (const int v : since)
        {
            WeldKeyed k{{}, v};
            if (weldCell(P[v], scale, k.cell))
                recent.push_back(k);
        }
        std::sort(recent.begin(), recent.end());
        for (const int u : moved)
        {
            WeldKeyed k{{}, u};
            if (!weldCell(P[u], scale, k.cell))
            {
                bad[size_t(u)] = 1;
                continue;
            }
            const IdxSpan around = m.facesOf(u);
            for (const int* f = around.begin; f != around.end; ++f)
            {
                const Face& c = m.faces[size_t(*f)];
                if (poorFace(P, c))
                    for (int j = 0; j < Mesh::cornerCount(c); ++j)
                        bad[size_t(c[size_t(j)])] = 1;
            }
            for (int d = 0; d < 9; ++d)
            {
                const WeldKeyed from = columnStart(k, d);
                for (const std::vector<WeldKeyed>* list : {&keyed, &recent})
                    for (auto it = std::lower_bound(list->begin(), list->end(), from);
                         it != list->end() && it->cell.x == from.cell.x && it->cell.y == from.cell.y &&
                         it->cell.z <= k.cell.z + 1;
                         ++it)
                    {
                        const int w = it->point;
                        if (w == u || (list == &keyed && stale[size_t(w)]))
                            continue;
                        if (length2(P[w] - P[u]) < near2)
                            bad[size_t(u)] = bad[size_t(w)] = 1;
                    }
            }
        }
    }
}

}  // namespace

Mesh cellsSurface(const Cells& g, const std::vector<const Mesh*>& sources, int iterations, const CellFilter& filter)
{
    Mesh m;
    {
        Cells bridged;
        m = cellsQuads(bridgeCells(g, bridged) ? bridged : g);
    }
    if (m.faces.empty())
        return m;
    m.ensureAttributes();
    m.buildAdjacency();

    const long V = long(m.positions.size());
    std::vector<vec3> next(m.positions.size());
    auto smooth = [&](float w) {
        const vec3* p = m.positions.data();
#pragma omp parallel for schedule(static, 4096) if (V > kSerialMin)
        for (long v = 0; v < V; ++v)
        {
            const IdxSpan nb = m.neighbours(int(v));
            if (nb.empty())
            {
                next[size_t(v)] = p[v];
                continue;
            }
            vec3 sum(0, 0, 0);
            for (size_t k = 0; k < nb.size(); ++k)
                sum += p[nb[k]];
            next[size_t(v)] = p[v] + (sum / float(nb.size()) - p[v]) * w;
        }
        m.positions.swap(next);
    };
    const float reach = 2.5f * g.size * g.size, seam = 1.2f * g.size * g.size;
    const float apart = kNear * g.size;
    const int S = int(sources.size());
    std::vector<vec3> start, smoothed;
    for (int it = 0; it < iterations; ++it)
    {
        start = m.positions;
        smooth(0.6f);
        smooth(-0.63f);
        smoothed = m.positions;
        if (S > 0)
        {
            vec3* p = m.positions.data();
#pragma omp parallel for schedule(dynamic, 512) if (V > 512)
            for (long v = 0; v < V; ++v)
            {
                if (filter && !filter(p[v]))
                    continue;
                thread_local std::vector<vec3> near;
                thread_local std::vector<float> d2;
                near.resize(size_t(S));
                d2.resize(size_t(S));
                int best = -1;
                for (int s = 0; s < S; ++s)
                {
                    near[size_t(s)] = sources[size_t(s)]->closestPoint(p[v]);
                    d2[size_t(s)] = length2(near[size_t(s)] - p[v]);
                    if (d2[size_t(s)] < reach && (best < 0 || d2[size_t(s)] < d2[size_t(best)]))
                        best = s;
                }
                if (best < 0)
                    continue;
                int second = -1;
                for (int s = 0; s < S; ++s)
                    if (s != best && d2[size_t(s)] < seam && (second < 0 || d2[size_t(s)] < d2[size_t(second)]))
                        second = s;
                vec3 f = near[size_t(best)];
                if (second >= 0)
                    for (int k = 0; k < 6; ++k)
                        f = sources[size_t(best)]->closestPoint(sources[size_t(second)]->closestPoint(f));
                p[v] = f;
            }
        }
        keepApart(m, smoothed, start, apart);
    }
    std::vector<vec3>().swap(next);
    // A piece the smoothing shrank, or the pulls flattened, to next to no
    // volume is none.
    if (dropFlatPieces(m, kFlat * double(g.size)) > 0 && m.faces.empty())
        return m;
    if (signedVolume(m) < 0)
        for (Face& f : m.faces)
            std::swap(f[1], f[3]);
    m.topologyChanged();
    return m;
}

std::vector<double> cellsDepth2(const Cells& g)
{
    std::vector<double> depth;
    if (g.empty() || g.cells.size() != g.count())
        return depth;
    const int n[3] = {g.nx, g.ny, g.nz};
    const double s = double(g.nx) + double(g.ny) + double(g.nz);
    const double far = 3 * s * s;
    depth.resize(g.count());
    double* D = depth.data();
    const int8_t* in = g.cells.data();

    // Along x: the cells start at 0 or far, so the transform of a line is the
    // squared distance to its nearest outside cell, or far when it has none.
    const long rows = long(g.ny) * long(g.nz);
#pragma omp parallel for schedule(dynamic, 16) if (rows > 64)
    for (long r = 0; r < rows; ++r)
    {
        const int8_t* c = in + size_t(r) * size_t(g.nx);
        double* d = D + size_t(r) * size_t(g.nx);
        long last = -1;  // the nearest outside cell so far
        for (long x = 0; x < g.nx; ++x)
        {
            if (!c[x])
                last = x;
            d[x] = last < 0 ? far : double((x - last) * (x - last));
        }
        last = -1;
        for (long x = g.nx - 1; x >= 0; --x)
        {
            if (!c[x])
                last = x;
            else if (last >= 0)
                d[x] = std::min(d[x], double((last - x) * (last - x)));
        }
    }

    // Along y, then z: the lower envelope of the parabolas rooted at each
    // line's cells, for blocks of lines next to each other in memory.
    constexpr int kBlock = 8;
    const int longest = std::max(n[0], std::max(n[1], n[2]));
    for (int axis = 1; axis < 3; ++axis)
    {
        const int len = n[axis];
        const size_t step = axis == 1 ? size_t(g.nx) : size_t(g.nx) * size_t(g.ny);
        // Lines: x blocks times the cells of the third axis.
        const int other = axis == 1 ? g.nz : g.ny;
        const size_t otherStep = axis == 1 ? size_t(g.nx) * size_t(g.ny) : size_t(g.nx);
        const long blocks = long((g.nx + kBlock - 1) / kBlock) * long(other);
#pragma omp parallel if (blocks > 8)
        {
            std::vector<double> f(static_cast<size_t>(longest) * kBlock), out(static_cast<size_t>(longest));
            std::vector<int> root(static_cast<size_t>(longest));
            std::vector<double> bound(static_cast<size_t>(longest) + 1);
#pragma omp for schedule(dynamic, 4)
            for (long b = 0; b < blocks; ++b)
            {
                const int x0 = int(b % long((g.nx + kBlock - 1) / kBlock)) * kBlock;
                const int o = int(b / long((g.nx + kBlock - 1) / kBlock));
                const int w = std::min(kBlock, g.nx - x0);
                double* base = D + size_t(x0) + size_t(o) * otherStep;
                for (int q = 0; q < len; ++q)
                    for (int l = 0; l < w; ++l)
                        f[size_t(q) * kBlock + size_t(l)] = base[size_t(q) * step + size_t(l)];
                for (int l = 0; l < w; ++l)
                {
                    // Lines with no inside cell stay 0.
                    bool any = false;
                    for (int q = 0; q < len && !any; ++q)
                        any = f[size_t(q) * kBlock + size_t(l)] != 0;
                    if (!any)
                        continue;
                    auto F = [&](int q) { return f[size_t(q) * kBlock + size_t(l)]; };
                    int k = 0;
                    root[0] = 0;
                    bound[0] = -1e30;
                    bound[1] = 1e30;
                    for (int q = 1; q < len; ++q)
                    {
                        const double fq = F(q) + double(q) * double(q);
                        auto cutWith = [&](int v) { return (fq - (F(v) + double(v) * double(v))) / (2.0 * double(q - v)); };
                        // Values stay far below 1e30, so the walk back stops at the first root.
                        double cut = cutWith(root[size_t(k)]);
                        while (cut <= bound[size_t(k)])
                            cut = cutWith(root[size_t(--k)]);
                        ++k;
                        root[size_t(k)] = q;
                        bound[size_t(k)] = cut;
                        bound[size_t(k) + 1] = 1e30;
                    }
                    k = 0;
                    for (int q = 0; q < len; ++q)
                    {
                        while (bound[size_t(k) + 1] < double(q))
                            ++k;
                        const int v = root[size_t(k)];
                        out[size_t(q)] = double(q - v) * double(q - v) + F(v);
                    }
                    for (int q = 0; q < len; ++q)
                        base[size_t(q) * step + size_t(l)] = out[size_t(q)];
                }
            }
        }
    }
    return depth;
}

}  // namespace ops
