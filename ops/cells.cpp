// The cell grid: laying it, filling it by axis rays, extracting its surface
// and the squared distance of every cell to the outside.
#include "ops/cells.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

Mesh cellsQuads(const Cells& g)
{
    Mesh m;
    if (g.empty() || g.cells.size() != g.count())
        return m;
    const int nx = g.nx, ny = g.ny, nz = g.nz;
    const size_t layer = size_t(nx) * size_t(ny);
    const int8_t* in = g.cells.data();

    // The quads each layer of cells emits, in cell order and, per cell, in
    // direction order: (x + nx * y) * 8 + direction.
    std::vector<std::vector<uint32_t>> quads(static_cast<size_t>(nz));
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
            }
        }
    }
    size_t F = 0;
    for (const auto& q : quads)
        F += q.size();
    if (F == 0)
        return m;

    // Point numbers of the grid corners of the two corner layers a cell
    // layer touches, in order of first use; corners of one layer are used
    // only by the cell layers below and above it.
    const size_t cornerLayer = size_t(nx + 1) * size_t(ny + 1);
    std::vector<int> ids[2] = {std::vector<int>(cornerLayer, -1), std::vector<int>(cornerLayer, -1)};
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
                const size_t key = size_t(x + o[0]) + size_t(nx + 1) * size_t(y + o[1]);
                int& id = ids[up][key];
                if (id < 0)
                {
                    id = int(m.positions.size());
                    used[up].push_back(key);
                    m.positions.push_back(g.origin + vec3(float(x + o[0]), float(y + o[1]), float(z + up)) * g.size);
                }
                f[size_t(k)] = id;
            }
            m.faces.push_back(f);
        }
        std::swap(ids[0], ids[1]);
        std::swap(used[0], used[1]);
        std::vector<uint32_t>().swap(quads[size_t(z)]);
    }
    return m;
}

Mesh cellsSurface(const Cells& g, const std::vector<const Mesh*>& sources, int iterations, const CellFilter& filter)
{
    Mesh m = cellsQuads(g);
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
    const int S = int(sources.size());
    for (int it = 0; it < iterations; ++it)
    {
        smooth(0.6f);
        smooth(-0.63f);
        if (S == 0)
            continue;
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
    std::vector<vec3>().swap(next);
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
