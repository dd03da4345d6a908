// Voxel remesh: a signed distance sampled on a regular grid around the
// source, its zero level taken with surface nets, the new points pulled back
// onto the source.
//
// The grid is stored in tiles of 8 x 8 x 8 samples. Only tiles that hold band
// samples (samples within a cell of some face's box) keep per-sample values;
// every other tile lies wholly outside the band, so its samples are one
// connected piece and the flood fill decides them with one flag. Cells and
// quads are visited row by row in the grid's own order (x fastest, then y,
// then z), which fixes the point and face order of the result.
#include "ops/ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/sysmem.h"

namespace ops {

namespace {

constexpr int kTile = 8;
constexpr int kTileSamples = kTile * kTile * kTile;
constexpr float kUnknown = 1e30f;
constexpr long kSerialMin = 4096;

// Corner offsets of a cell, bit 0 x, bit 1 y, bit 2 z.
constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
// The twelve cell edges as corner pairs: four along x, four along y, four along z.
constexpr int kEdge[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                              {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// The ray directions of the inside vote, slightly off the axes.
constexpr float kDirs[3][3] = {{1, 0.0137f, 0.0071f}, {0.0093f, 1, 0.0119f}, {0.0057f, 0.0111f, 1}};
// The four cells around a sample edge along each axis (offsets of their
// lowest corners), wound for an inside lower end.
constexpr int kQuad[3][4][3] = {{{0, -1, -1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}},
                                {{-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}},
                                {{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}}};

inline int floorDiv(int a) { return a >= 0 ? a / kTile : -((-a + kTile - 1) / kTile); }

struct Tiles
{
    VoxelGrid g;
    int tx = 0, ty = 0, tz = 0;
    std::vector<int> slot;             // per tile: its band-tile number, -1 when it holds no band sample
    std::vector<int> bandTile;         // per band tile: its tile index
    std::vector<float> value;          // per band tile, 512 samples: field value, kUnknown off the band
    std::vector<uint8_t> reached;      // per band tile, 512 samples: reached from the grid's outer faces
    std::vector<uint8_t> tileReached;  // per tile without band: reached from the outer faces
    float far = 0;                     // |value| of the samples off the band

    size_t tileOf(int i, int j, int k) const
    {
        return size_t(i / kTile) + size_t(tx) * (size_t(j / kTile) + size_t(ty) * size_t(k / kTile));
    }
    static int local(int i, int j, int k) { return (i & 7) + kTile * ((j & 7) + kTile * (k & 7)); }

    // The final field value at a sample: the band's distance, or +-far off it.
    float at(int i, int j, int k) const
    {
        const size_t t = tileOf(i, j, k);
        const int s = slot[t];
        if (s < 0)
            return tileReached[t] ? far : -far;
        const size_t l = size_t(s) * kTileSamples + size_t(local(i, j, k));
        const float v = value[l];
        if (v != kUnknown)
            return v;
        return reached[l] ? far : -far;
    }
};

// Bounds of all points; false when one is not finite.
bool finiteBounds(const Mesh& m, vec3& lo, vec3& hi)
{
    const long V = long(m.positions.size());
    if (V == 0)
    {
        lo = vec3(-1, -1, -1);
        hi = vec3(1, 1, 1);
        return true;
    }
    float l[3] = {1e38f, 1e38f, 1e38f}, h[3] = {-1e38f, -1e38f, -1e38f};
    int bad = 0;
    const vec3* p = m.positions.data();
#pragma omp parallel for schedule(static) reduction(min : l[:3]) reduction(max : h[:3]) reduction(| : bad) \
    if (V > kSerialMin)
    for (long v = 0; v < V; ++v)
    {
        if (!isFinite(p[v]))
        {
            bad = 1;
            continue;
        }
        for (int a = 0; a < 3; ++a)
        {
            l[a] = std::min(l[a], p[v][a]);
            h[a] = std::max(h[a], p[v][a]);
        }
    }
    lo = vec3(l[0], l[1], l[2]);
    hi = vec3(h[0], h[1], h[2]);
    return !bad;
}

VoxelGrid gridFor(vec3 lo, vec3 hi, int res)
{
    VoxelGrid g;
    const int n = std::min(512, std::max(8, res));
    const vec3 ext = hi - lo;
    const float longest = std::max(ext.x, std::max(ext.y, ext.z));
    const float cell = longest / float(n);
    if (!(cell > 0) || !std::isfinite(cell) || !std::isfinite(longest))
        return g;
    g.res = n;
    g.cell = cell;
    g.origin = lo - vec3(3 * cell, 3 * cell, 3 * cell);
    int count[3];
    for (int a = 0; a < 3; ++a)
    {
        // A side of exactly n cells stays n cells when the division rounds up by an ulp.
        const double cells = double(ext[a]) / double(cell);
        count[a] = int(std::ceil(cells - 1e-4)) + 7;
    }
    g.nx = count[0];
    g.ny = count[1];
    g.nz = count[2];
    return g;
}

// Sample index range of a face's box, widened by one sample on every side.
struct Box
{
    int lo[3], hi[3];
};

inline Box faceBox(const VoxelGrid& g, const Mesh& m, const Face& f)
{
    vec3 lo = m.positions[size_t(f[0])], hi = lo;
    for (int k = 1; k < Mesh::cornerCount(f); ++k)
        growBox(lo, hi, m.positions[size_t(f[size_t(k)])]);
    const int n[3] = {g.nx, g.ny, g.nz};
    Box b;
    for (int a = 0; a < 3; ++a)
    {
        b.lo[a] = std::max(int(std::floor((lo[a] - g.origin[a]) / g.cell)) - 1, 0);
        b.hi[a] = std::min(int(std::ceil((hi[a] - g.origin[a]) / g.cell)) + 1, n[a] - 1);
    }
    return b;
}

inline bool validFace(const Face& f, size_t V)
{
    return size_t(f[0]) < V && size_t(f[1]) < V && size_t(f[2]) < V && (f[3] < 0 || size_t(f[3]) < V);
}

// The inside vote of one sample: rays along each direction count the
// surfaces they leave (+1) and enter (-1); two inside votes of three win.
bool insideVote(const Mesh& m, vec3 p, const vec3 dirs[3], float step)
{
    int inside = 0;
    for (int d = 0; d < 3; ++d)
    {
        if (d == 2 && inside != 1)
            break;
        const vec3 u = dirs[d];
        Ray r{p, u};
        int s = 0;
        for (int h = 0; h < 256; ++h)
        {
            const MeshHit hit = m.raycast(r);
            if (!hit.hit)
                break;
            s += dot(m.faceNormal(hit.face), u) > 0 ? 1 : -1;
            r.origin = hit.point + u * step;
        }
        inside += s > 0 ? 1 : 0;
    }
    return inside >= 2;
}

// Band tiles, distances and inside votes.
void sampleBand(const Mesh& src, Tiles& T)
{
    const VoxelGrid& g = T.g;
    const size_t V = src.positions.size();
    const long F = long(src.faces.size());
    const size_t nTiles = T.slot.size();

    // Faces of each tile their widened box reaches.
    std::vector<Box> boxes(static_cast<size_t>(F));
    std::vector<int> count(nTiles + 1, 0);
    std::vector<uint8_t> usable(size_t(F), 0);
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = src.faces[size_t(f)];
        if (!validFace(fc, V))
            continue;
        usable[size_t(f)] = 1;
        const Box b = faceBox(g, src, fc);
        boxes[size_t(f)] = b;
        for (int tk = b.lo[2] / kTile; tk <= b.hi[2] / kTile; ++tk)
            for (int tj = b.lo[1] / kTile; tj <= b.hi[1] / kTile; ++tj)
                for (int ti = b.lo[0] / kTile; ti <= b.hi[0] / kTile; ++ti)
                    __atomic_fetch_add(&count[size_t(ti) + size_t(T.tx) * (size_t(tj) + size_t(T.ty) * size_t(tk)) + 1],
                                       1, __ATOMIC_RELAXED);
    }
    for (size_t t = 0; t < nTiles; ++t)
        count[t + 1] += count[t];
    std::vector<int> items(static_cast<size_t>(count[nTiles]));
    std::vector<int> cursor(count.begin(), count.end() - 1);
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
    {
        if (!usable[size_t(f)])
            continue;
        const Box& b = boxes[size_t(f)];
        for (int tk = b.lo[2] / kTile; tk <= b.hi[2] / kTile; ++tk)
            for (int tj = b.lo[1] / kTile; tj <= b.hi[1] / kTile; ++tj)
                for (int ti = b.lo[0] / kTile; ti <= b.hi[0] / kTile; ++ti)
                {
                    const size_t t = size_t(ti) + size_t(T.tx) * (size_t(tj) + size_t(T.ty) * size_t(tk));
                    items[size_t(__atomic_fetch_add(&cursor[t], 1, __ATOMIC_RELAXED))] = int(f);
                }
    }

    for (size_t t = 0; t < nTiles; ++t)
        if (count[t + 1] > count[t])
        {
            T.slot[t] = int(T.bandTile.size());
            T.bandTile.push_back(int(t));
        }
    const long nb = long(T.bandTile.size());
    sysmem::resizeLarge(T.value, size_t(nb) * kTileSamples);
    sysmem::resizeLarge(T.reached, size_t(nb) * kTileSamples);

    vec3 dirs[3];
    for (int d = 0; d < 3; ++d)
        dirs[d] = normalize(vec3(kDirs[d][0], kDirs[d][1], kDirs[d][2]));
    const float step = 0.001f * g.cell;
    // Faces farther than two cells from a sample on some axis never reach
    // its tile list; below that distance the tile's faces give the exact
    // nearest distance, beyond it the whole mesh is asked.
    const float exact2 = (1.999f * g.cell) * (1.999f * g.cell);
    const vec3* P = src.positions.data();

#pragma omp parallel for schedule(dynamic, 1) if (nb > 1)
    for (long s = 0; s < nb; ++s)
    {
        const size_t t = size_t(T.bandTile[size_t(s)]);
        const int ti = int(t % size_t(T.tx)), tj = int((t / size_t(T.tx)) % size_t(T.ty)),
                  tk = int(t / (size_t(T.tx) * size_t(T.ty)));
        const int i0 = ti * kTile, j0 = tj * kTile, k0 = tk * kTile;
        float d2[kTileSamples];
        std::fill(d2, d2 + kTileSamples, 3e38f);
        for (int it = count[t]; it < count[t + 1]; ++it)
        {
            const int f = items[size_t(it)];
            const Face& fc = src.faces[size_t(f)];
            const Box& b = boxes[size_t(f)];
            const int il = std::max(b.lo[0], i0), ih = std::min(b.hi[0], i0 + kTile - 1);
            const int jl = std::max(b.lo[1], j0), jh = std::min(b.hi[1], j0 + kTile - 1);
            const int kl = std::max(b.lo[2], k0), kh = std::min(b.hi[2], k0 + kTile - 1);
            const vec3 a = P[fc[0]], bb = P[fc[1]], c = P[fc[2]];
            const bool quad = fc[3] >= 0;
            const vec3 d = quad ? P[fc[3]] : c;
            for (int k = kl; k <= kh; ++k)
                for (int j = jl; j <= jh; ++j)
                    for (int i = il; i <= ih; ++i)
                    {
                        const vec3 p(g.origin.x + float(i) * g.cell, g.origin.y + float(j) * g.cell,
                                     g.origin.z + float(k) * g.cell);
                        float& best = d2[Tiles::local(i, j, k)];
                        float e = length2(closestOnTriangle(p, a, bb, c) - p);
                        if (e < best)
                            best = e;
                        if (quad)
                        {
                            e = length2(closestOnTriangle(p, a, c, d) - p);
                            if (e < best)
                                best = e;
                        }
                    }
        }
        float* val = T.value.data() + size_t(s) * kTileSamples;
        uint8_t* re = T.reached.data() + size_t(s) * kTileSamples;
        for (int l = 0; l < kTileSamples; ++l)
        {
            re[l] = 0;
            if (!(d2[l] < 3e38f))
            {
                val[l] = kUnknown;
                continue;
            }
            const int i = i0 + (l & 7), j = j0 + ((l >> 3) & 7), k = k0 + (l >> 6);
            const vec3 p(g.origin.x + float(i) * g.cell, g.origin.y + float(j) * g.cell,
                         g.origin.z + float(k) * g.cell);
            float dist2 = d2[l];
            if (!(dist2 <= exact2))
                dist2 = length2(src.closestPoint(p) - p);
            const float dist = std::sqrt(dist2);
            val[l] = insideVote(src, p, dirs, step) ? -dist : dist;
        }
    }
}

// Marks every sample off the band that the grid's outer faces reach through
// samples off the band.
void floodOutside(Tiles& T)
{
    const VoxelGrid& g = T.g;
    T.tileReached.assign(T.slot.size(), 0);
    // Queue entries: a tile without band (its index, top bit set) or a
    // sample of a band tile (its linear grid index).
    constexpr uint64_t kTileBit = uint64_t(1) << 63;
    std::vector<uint64_t> queue;
    queue.reserve(T.bandTile.size() * 64 + 1024);
    const uint64_t nx = uint64_t(g.nx), nxy = uint64_t(g.nx) * uint64_t(g.ny);

    auto visitSample = [&](int i, int j, int k) {
        const size_t t = T.tileOf(i, j, k);
        const int s = T.slot[t];
        if (s < 0)
        {
            if (!T.tileReached[t])
            {
                T.tileReached[t] = 1;
                queue.push_back(kTileBit | t);
            }
            return;
        }
        const size_t l = size_t(s) * kTileSamples + size_t(Tiles::local(i, j, k));
        if (T.value[l] != kUnknown || T.reached[l])
            return;
        T.reached[l] = 1;
        queue.push_back(uint64_t(i) + nx * uint64_t(j) + nxy * uint64_t(k));
    };

    // Seeds: every sample on the grid's outer faces.
    const int n[3] = {g.nx, g.ny, g.nz};
    for (int a = 0; a < 3; ++a)
    {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int side = 0; side < 2; ++side)
        {
            const int fixed = side ? n[a] - 1 : 0;
            for (int v = 0; v < n[c]; ++v)
                for (int u = 0; u < n[b]; ++u)
                {
                    int idx[3];
                    idx[a] = fixed;
                    idx[b] = u;
                    idx[c] = v;
                    const size_t t = T.tileOf(idx[0], idx[1], idx[2]);
                    // A whole tile without band needs one seed.
                    if (T.slot[t] < 0 && T.tileReached[t])
                        continue;
                    visitSample(idx[0], idx[1], idx[2]);
                }
        }
    }

    while (!queue.empty())
    {
        const uint64_t e = queue.back();
        queue.pop_back();
        if (e & kTileBit)
        {
            // A tile without band: every sample on its six faces touches the next tile.
            const size_t t = size_t(e & ~kTileBit);
            const int ti = int(t % size_t(T.tx)), tj = int((t / size_t(T.tx)) % size_t(T.ty)),
                      tk = int(t / (size_t(T.tx) * size_t(T.ty)));
            const int lo[3] = {ti * kTile, tj * kTile, tk * kTile};
            const int hi[3] = {std::min(lo[0] + kTile, g.nx) - 1, std::min(lo[1] + kTile, g.ny) - 1,
                               std::min(lo[2] + kTile, g.nz) - 1};
            const int tc[3] = {ti, tj, tk};
            const int tn[3] = {T.tx, T.ty, T.tz};
            for (int a = 0; a < 3; ++a)
                for (int side = 0; side < 2; ++side)
                {
                    const int nt = tc[a] + (side ? 1 : -1);
                    if (nt < 0 || nt >= tn[a])
                        continue;
                    int ntc[3] = {ti, tj, tk};
                    ntc[a] = nt;
                    const size_t other = size_t(ntc[0]) + size_t(T.tx) * (size_t(ntc[1]) + size_t(T.ty) * size_t(ntc[2]));
                    if (T.slot[other] < 0)
                    {
                        if (!T.tileReached[other])
                        {
                            T.tileReached[other] = 1;
                            queue.push_back(kTileBit | other);
                        }
                        continue;
                    }
                    const int b = (a + 1) % 3, c = (a + 2) % 3;
                    const int fixed = side ? hi[a] + 1 : lo[a] - 1;
                    for (int v = lo[c]; v <= hi[c]; ++v)
                        for (int u = lo[b]; u <= hi[b]; ++u)
                        {
                            int idx[3];
                            idx[a] = fixed;
                            idx[b] = u;
                            idx[c] = v;
                            visitSample(idx[0], idx[1], idx[2]);
                        }
                }
            continue;
        }
        const int i = int(e % nx), j = int((e / nx) % uint64_t(g.ny)), k = int(e / nxy);
        if (i > 0)
            visitSample(i - 1, j, k);
        if (i + 1 < g.nx)
            visitSample(i + 1, j, k);
        if (j > 0)
            visitSample(i, j - 1, k);
        if (j + 1 < g.ny)
            visitSample(i, j + 1, k);
        if (k > 0)
            visitSample(i, j, k - 1);
        if (k + 1 < g.nz)
            visitSample(i, j, k + 1);
    }
}

// Cells and sample edges can change sign only where a band sample is at
// hand: the tiles that hold band samples and the tiles just below them.
std::vector<uint8_t> nearBandTiles(const Tiles& T)
{
    std::vector<uint8_t> near(T.slot.size(), 0);
    for (int t : T.bandTile)
    {
        const int ti = t % T.tx, tj = (t / T.tx) % T.ty, tk = t / (T.tx * T.ty);
        for (int dz = -1; dz <= 0; ++dz)
            for (int dy = -1; dy <= 0; ++dy)
                for (int dx = -1; dx <= 0; ++dx)
                {
                    const int a = ti + dx, b = tj + dy, c = tk + dz;
                    if (a >= 0 && b >= 0 && c >= 0)
                        near[size_t(a) + size_t(T.tx) * (size_t(b) + size_t(T.ty) * size_t(c))] = 1;
                }
    }
    return near;
}

// Surface nets: one point per cell whose corners change sign, at the mean
// of its edge crossings, and one quad per sign-changing sample edge.
void surfaceNets(const Tiles& T, Mesh& out)
{
    const VoxelGrid& g = T.g;
    const std::vector<uint8_t> near = nearBandTiles(T);

    // Per near tile: the point of each cell whose lowest corner lies in it.
    std::vector<int> cellSlot(T.slot.size(), -1);
    int nearCount = 0;
    for (size_t t = 0; t < near.size(); ++t)
        if (near[t])
            cellSlot[t] = nearCount++;
    std::vector<int> cellPoint;
    sysmem::resizeLarge(cellPoint, size_t(nearCount) * kTileSamples);
    std::fill(cellPoint.begin(), cellPoint.end(), -1);

    // Points, slice by slice in parallel; numbered afterwards in slice order.
    const int cz = g.nz - 1;
    std::vector<std::vector<vec3>> slicePoints(static_cast<size_t>(cz));
    std::vector<std::vector<int>> sliceCells(static_cast<size_t>(cz));
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < cz; ++k)
    {
        std::vector<vec3>& pts = slicePoints[size_t(k)];
        std::vector<int>& cells = sliceCells[size_t(k)];
        for (int j = 0; j < g.ny - 1; ++j)
            for (int ti = 0; ti < T.tx; ++ti)
            {
                const size_t t = T.tileOf(ti * kTile, j, k);
                if (!near[t])
                    continue;
                const int iEnd = std::min(ti * kTile + kTile, g.nx - 1);
                for (int i = ti * kTile; i < iEnd; ++i)
                {
                    float v[8];
                    int neg = 0;
                    for (int c = 0; c < 8; ++c)
                    {
                        v[c] = T.at(i + kCorner[c][0], j + kCorner[c][1], k + kCorner[c][2]);
                        neg += v[c] < 0 ? 1 : 0;
                    }
                    if (neg == 0 || neg == 8)
                        continue;
                    float sx = 0, sy = 0, sz = 0;
                    int crossings = 0;
                    for (const auto& e : kEdge)
                    {
                        const float va = v[e[0]], vb = v[e[1]];
                        if ((va < 0) == (vb < 0))
                            continue;
                        const float s = va / (va - vb);
                        const int* ca = kCorner[e[0]];
                        const int* cb = kCorner[e[1]];
                        sx += float(ca[0]) + s * float(cb[0] - ca[0]);
                        sy += float(ca[1]) + s * float(cb[1] - ca[1]);
                        sz += float(ca[2]) + s * float(cb[2] - ca[2]);
                        ++crossings;
                    }
                    const float inv = 1.0f / float(crossings);
                    pts.push_back(g.origin + vec3(float(i) + sx * inv, float(j) + sy * inv, float(k) + sz * inv) * g.cell);
                    cells.push_back(Tiles::local(i, j, k) | int(cellSlot[t]) << 9);
                }
            }
    }
    size_t total = 0;
    std::vector<size_t> first(size_t(cz) + 1, 0);
    for (int k = 0; k < cz; ++k)
    {
        first[size_t(k)] = total;
        total += slicePoints[size_t(k)].size();
    }
    first[size_t(cz)] = total;
    sysmem::resizeLarge(out.positions, total);
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < cz; ++k)
    {
        const std::vector<vec3>& pts = slicePoints[size_t(k)];
        const std::vector<int>& cells = sliceCells[size_t(k)];
        for (size_t q = 0; q < pts.size(); ++q)
        {
            out.positions[first[size_t(k)] + q] = pts[q];
            const int c = cells[q];
            cellPoint[size_t(c >> 9) * kTileSamples + size_t(c & 511)] = int(first[size_t(k)] + q);
        }
        std::vector<vec3>().swap(slicePoints[size_t(k)]);
        std::vector<int>().swap(sliceCells[size_t(k)]);
    }

    auto pointOf = [&](int i, int j, int k) -> int {
        if (i < 0 || j < 0 || k < 0)
            return -1;
        const int s = cellSlot[T.tileOf(i, j, k)];
        return s < 0 ? -1 : cellPoint[size_t(s) * kTileSamples + size_t(Tiles::local(i, j, k))];
    };

    // Quads, slice by slice in the same order.
    const int qz = g.nz - 2;
    std::vector<std::vector<Face>> sliceQuads(size_t(std::max(qz, 0)));
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 1; k <= qz; ++k)
    {
        std::vector<Face>& quads = sliceQuads[size_t(k - 1)];
        for (int j = 1; j <= g.ny - 2; ++j)
            for (int ti = 0; ti < T.tx; ++ti)
            {
                if (!near[T.tileOf(ti * kTile, j, k)])
                    continue;
                const int iBeg = std::max(ti * kTile, 1), iEnd = std::min(ti * kTile + kTile, g.nx - 1);
                for (int i = iBeg; i < iEnd; ++i)
                {
                    const bool pIn = T.at(i, j, k) < 0;
                    for (int a = 0; a < 3; ++a)
                    {
                        const bool qIn = T.at(i + (a == 0), j + (a == 1), k + (a == 2)) < 0;
                        if (pIn == qIn)
                            continue;
                        int c[4];
                        bool whole = true;
                        for (int r = 0; r < 4 && whole; ++r)
                        {
                            c[r] = pointOf(i + kQuad[a][r][0], j + kQuad[a][r][1], k + kQuad[a][r][2]);
                            whole = c[r] >= 0;
                        }
                        if (!whole)
                            continue;
                        if (pIn)
                            quads.push_back({c[0], c[1], c[2], c[3]});
                        else
                            quads.push_back({c[3], c[2], c[1], c[0]});
                    }
                }
            }
    }
    size_t nq = 0;
    for (const auto& q : sliceQuads)
        nq += q.size();
    sysmem::reserveLarge(out.faces, nq);
    for (auto& q : sliceQuads)
    {
        out.faces.insert(out.faces.end(), q.begin(), q.end());
        std::vector<Face>().swap(q);
    }
    out.groups.assign(nq, 0);
}

// Moves every point the given share of the way to its nearest source point;
// with `attrs`, also takes colour and mask from the nearest corner of the
// face found there.
void pull(Mesh& out, const Mesh& src, float share, bool attrs, bool carryColours)
{
    const long V = long(out.positions.size());
    const size_t SV = src.positions.size();
    const bool colours = attrs && carryColours && src.colors.size() == SV;
    const bool masks = attrs && src.mask.size() == SV;
#pragma omp parallel for schedule(static) if (V > 256)
    for (long v = 0; v < V; ++v)
    {
        const vec3 p = out.positions[size_t(v)];
        int f = -1;
        const vec3 c = src.closestPoint(p, nullptr, &f);
        out.positions[size_t(v)] = p + (c - p) * share;
        if (f < 0 || !(colours || masks))
            continue;
        const Face& fc = src.faces[size_t(f)];
        int best = fc[0];
        float bestD = length2(src.positions[size_t(fc[0])] - c);
        for (int k = 1; k < Mesh::cornerCount(fc); ++k)
        {
            const float d = length2(src.positions[size_t(fc[size_t(k)])] - c);
            if (d < bestD)
            {
                bestD = d;
                best = fc[size_t(k)];
            }
        }
        if (colours)
            out.colors[size_t(v)] = src.colors[size_t(best)];
        if (masks)
            out.mask[size_t(v)] = src.mask[size_t(best)];
    }
}

// Two passes halfway to the mean of the edge neighbours.
void smooth(Mesh& out)
{
    const long V = long(out.positions.size());
    std::vector<vec3> next;
    sysmem::resizeLarge(next, size_t(V));
    for (int pass = 0; pass < 2; ++pass)
    {
        const vec3* p = out.positions.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
        for (long v = 0; v < V; ++v)
        {
            const IdxSpan nb = out.neighbours(int(v));
            if (nb.empty())
            {
                next[size_t(v)] = p[v];
                continue;
            }
            vec3 s;
            for (const int* q = nb.begin; q != nb.end; ++q)
                s += p[*q];
            next[size_t(v)] = p[v] + (s / float(nb.size()) - p[v]) * 0.5f;
        }
        out.positions.swap(next);
    }
}

}  // namespace

VoxelGrid voxelGrid(const Mesh& src, int res)
{
    vec3 lo, hi;
    if (!finiteBounds(src, lo, hi))
        return VoxelGrid();
    return gridFor(lo, hi, res);
}

uint64_t voxelBytes(const Mesh& src, int res)
{
    // The field (float), the band and outside flags and the cell's point
    // index (int) of every sample.
    return voxelGrid(src, res).samples() * 10;
}

Mesh voxelRemesh(const Mesh& src, int res, bool carryColours)
{
    Mesh out;
    out.name = src.name;
    out.xf = src.xf;
    if (src.faces.empty() || src.positions.empty())
        return out;
    Tiles T;
    T.g = voxelGrid(src, res);
    if (T.g.empty())
        return out;

    // Distances and votes ask the source's BVH; a source without one is
    // read through a copy that has one.
    Mesh withTree;
    const Mesh* s = &src;
    if (!src.hasBVH())
    {
        withTree = src;
        withTree.buildBVH();
        s = &withTree;
    }

    T.tx = (T.g.nx + kTile - 1) / kTile;
    T.ty = (T.g.ny + kTile - 1) / kTile;
    T.tz = (T.g.nz + kTile - 1) / kTile;
    T.far = 4 * T.g.cell;
    T.slot.assign(size_t(T.tx) * size_t(T.ty) * size_t(T.tz), -1);
    sampleBand(*s, T);
    floodOutside(T);
    surfaceNets(T, out);
    if (out.positions.empty())
    {
        out.faces.clear();
        out.groups.clear();
        return out;
    }
    out.ensureAttributes();
    pull(out, *s, 0.85f, true, carryColours);
    out.buildAdjacency();
    smooth(out);
    pull(out, *s, 0.9f, false, false);
    out.topologyChanged();
    return out;
}

}  // namespace ops
