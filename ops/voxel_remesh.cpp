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
//
// The source is read through lists of its faces per tile (for the band's
// distances and the pulls' nearest points) and per ray column (for the
// inside votes), each giving what the whole mesh would: a nearest point
// within reach of the listed faces is the mesh's, and a ray meets only the
// faces of its column. Everything is computed per sample or per point, so
// the result does not depend on the number of threads.
#include "ops/ops.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/face_closest.h"
#include "core/no_init.h"
#include "core/parallel_sort.h"
#include "core/sysmem.h"
#include "ops/cube_sheets.h"
#include "ops/volume.h"

namespace ops {

namespace {

constexpr int kTile = 8;
constexpr int kBrick = 4;
constexpr size_t kBrickPad = 8;
constexpr int kTileSamples = kTile * kTile * kTile;
constexpr float kUnknown = 1e30f;
// Marks in Tiles::reached until the flood fill: a band sample whose sign
// waits for its neighbours, and one whose first two votes split.
constexpr uint8_t kPending = 2;
constexpr uint8_t kSplit = 3;
// The first two votes of a band sample.
constexpr uint8_t kOutside = 0, kInside = 1;
// Loops over fewer elements than this (or fewer band tiles than kSerialTiles)
// stay on the calling thread.
constexpr long kSerialMin = 32768;
constexpr long kSerialTiles = 64;

// The four cells around a sample edge along each axis (offsets of their
// lowest corners), wound for an inside lower end.
constexpr int kQuad[3][4][3] = {{{0, -1, -1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}},
                                {{-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}},
                                {{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}}};
// The ray directions of the inside vote, slightly off the axes.
constexpr float kDirs[3][3] = {{1, 0.0137f, 0.0071f}, {0.0093f, 1, 0.0119f}, {0.0057f, 0.0111f, 1}};

// The cell edge of a sample edge along each axis in each of the four kQuad
// cells.
struct QuadEdges
{
    int8_t edge[3][4];

    QuadEdges()
    {
        for (int a = 0; a < 3; ++a)
            for (int r = 0; r < 4; ++r)
            {
                // The sample edge's lower end seen from the cell's lowest corner.
                const int* o = kQuad[a][r];
                const int lo = -o[0] + 2 * -o[1] + 4 * -o[2];
                edge[a][r] = int8_t(cubeEdgeOf(lo, lo + (1 << a)));
            }
    }
};

// Sample index range of a face's box, widened by one sample on every side.
struct Box
{
    int lo[3], hi[3];
};

// A capsule round a face: the segment from corner 0 to corner 2 (a side of
// a triangle, the diagonal a quad's two triangles share, so it lies on the
// face) and the largest distance of the other corners from it. The distance
// to the segment bounds the distance to the face from above, and less rho
// from below; unlike a ball round the face it stays tight along a long,
// thin face.
struct Capsule
{
    vec3 a, dir;
    float inv = 0, rho = 0;

    Capsule() = default;
    Capsule(const vec3* P, const Face& f) : a(P[f[0]]), dir(P[f[2]] - P[f[0]])
    {
        const float len2 = length2(dir);
        inv = len2 > 0 ? 1.0f / len2 : 0.0f;
        float r = 0;
        for (int k = 1; k < Mesh::cornerCount(f); k += 2)
            r = std::max(r, std::sqrt(dist2(P[f[size_t(k)]])));
        rho = r * 1.0001f + 1e-30f;
    }

    float dist2(vec3 p) const
    {
        const vec3 d = p - a;
        const float t = std::clamp(dot(d, dir) * inv, 0.0f, 1.0f);
        return length2(d - dir * t);
    }

#if defined(__SSE2__)
    // dist2 of the four points (x[0..3], y, z).
    __m128 dist2(__m128 x, float y, float z) const
    {
        const __m128 dx = _mm_sub_ps(x, _mm_set1_ps(a.x));
        const float dy = y - a.y, dz = z - a.z;
        __m128 t = _mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(dir.x)), _mm_set1_ps(dy * dir.y + dz * dir.z));
        t = _mm_min_ps(_mm_max_ps(_mm_mul_ps(t, _mm_set1_ps(inv)), _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128 ex = _mm_sub_ps(dx, _mm_mul_ps(_mm_set1_ps(dir.x), t));
        const __m128 ey = _mm_sub_ps(_mm_set1_ps(dy), _mm_mul_ps(_mm_set1_ps(dir.y), t));
        const __m128 ez = _mm_sub_ps(_mm_set1_ps(dz), _mm_mul_ps(_mm_set1_ps(dir.z), t));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)), _mm_mul_ps(ez, ez));
    }
#endif
};

struct Tiles
{
    VoxelGrid g;
    int tx = 0, ty = 0, tz = 0;
    std::vector<int> slot;             // per tile: its band-tile number, -1 when it holds no band sample
    std::vector<int> bandTile;         // per band tile: its tile index
    std::vector<float> value;          // per band tile, 512 samples: field value, kUnknown off the band
    std::vector<uint8_t> reached;      // per band tile, 512 samples: reached from the grid's outer faces
    std::vector<uint8_t> tileReached;  // per tile without band: reached from the outer faces
    std::vector<uint8_t> rough;        // per band tile, 512 samples: distance known only to be over 2 cells
    float far = 0;                     // |value| of the samples off the band
    float tol = 0;                     // a sample nearer a face's plane counts as on it (RayBins)

    // The faces whose widened box reaches each tile, ascending: faceAt[t] ..
    // faceAt[t + 1] of tileFaces. Per face: its box, a point on it and the
    // radius around that point that holds it.
    std::vector<int> faceAt, tileFaces;
    // The same lists for bricks of 4 x 4 x 4 samples, for the nearest-point
    // walks of the pulls: per entry its face, that face's ball and widened box,
    // one array per bound (lo x, y, z, hi x, y, z), each padded by
    // kBrickPad entries so that runs of eight may be read past a list's end.
    int bx = 0, by = 0, bz = 0;
    std::vector<int> brickAt;
    std::vector<int> brickFace;
    std::vector<int16_t> brickBox[6];
    std::vector<vec4> brickBall;  // per entry: the face's centre and radius
    std::vector<Box> box;
    std::vector<vec3> centre;
    std::vector<float> radius;
    std::vector<Capsule> capsule;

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

    // at(i, j, k) for i = i0 .. i0 + n - 1, one tile look-up per run of a tile.
    void row(int i0, int n, int j, int k, float* out) const
    {
        for (int i = i0; i < i0 + n;)
        {
            const size_t t = tileOf(i, j, k);
            const int end = std::min(i0 + n, (i / kTile + 1) * kTile);
            const int s = slot[t];
            if (s < 0)
            {
                const float v = tileReached[t] ? far : -far;
                for (; i < end; ++i)
                    *out++ = v;
                continue;
            }
            const size_t base = size_t(s) * kTileSamples + size_t(local(0, j, k));
            for (; i < end; ++i)
            {
                const size_t l = base + size_t(i & 7);
                const float v = value[l];
                *out++ = v != kUnknown ? v : reached[l] ? far : -far;
            }
        }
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

// The side a sample on a face's plane takes: off the plane along this
// direction, which no plane of a common model holds.
constexpr double kNudge[3] = {0.4311, 0.5972, 0.6763};

// Signed crossings of a ray, see RayBins::crossings.
struct Crossings
{
    int ahead = 0, behind = 0;
};

// Per face, the planes of its one or two triangles ((0, 1, 2) and (0, 2, 3))
// as the crossing test of RayBins takes them: corner 0, the unnormalised
// normal, tol times its length and the offset along kNudge, all in double
// precision from the corners.
struct FacePlanes
{
    struct Face2
    {
        vec3 a;
        double n[2][3], tolLen[2], nudge[2];
    };
    std::vector<Face2> face;

    FacePlanes(const Mesh& m, float tol)
    {
        const size_t V = m.positions.size();
        const long F = long(m.faces.size());
        face.resize(size_t(F));
        const vec3* P = m.positions.data();
#pragma omp parallel for schedule(static) if (F > kSerialMin)
        for (long f = 0; f < F; ++f)
        {
            const Face& c = m.faces[size_t(f)];
            if (!validFace(c, V))
                continue;
            Face2& out = face[size_t(f)];
            const vec3 A = P[c[0]];
            out.a = A;
            for (int half = 0; half < (c[3] < 0 ? 1 : 2); ++half)
            {
                const vec3 B = P[c[size_t(1 + half)]], C = P[c[size_t(2 + half)]];
                const double e1[3] = {double(B.x) - A.x, double(B.y) - A.y, double(B.z) - A.z};
                const double e2[3] = {double(C.x) - A.x, double(C.y) - A.y, double(C.z) - A.z};
                double* n = out.n[half];
                n[0] = e1[1] * e2[2] - e1[2] * e2[1];
                n[1] = e1[2] * e2[0] - e1[0] * e2[2];
                n[2] = e1[0] * e2[1] - e1[1] * e2[0];
                out.tolLen[half] = double(tol) * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                out.nudge[half] = -(kNudge[0] * n[0] + kNudge[1] * n[1] + kNudge[2] * n[2]);
            }
        }
    }
};

// The shown faces binned along one ray direction: every ray along u projects
// to one point of the plane across u's main axis, so the faces a ray can hit
// are those whose projected triangles come near that point. Each bin lists
// the faces that reach into it; of a closed, wound source it lists them piece
// by piece, with each piece's depth range, so a ray walks only the faces of
// the pieces about its start.
//
// The crossing test is exact in the projection: the edge functions of the
// projected corners are taken in double precision, and a ray through an
// edge or a corner counts as passing just beside it (the projected point
// moved by (e, e^2) for a vanishing e), so of two triangles on one edge
// exactly one is crossed, and a ray that only grazes a fold crosses both or
// neither. Every crossing is counted, however close to the next, which
// keeps faces that lie on each other (two solids touching) from hiding one
// another. Whether a crossing lies ahead of the ray's start follows from the
// start's side of the face's plane; a start nearer the plane than `tol`
// counts as lying just off it along kNudge, the same way for every ray, so
// all rays from one start agree on where it is.
class RayBins
{
public:
    // With `only`, just the bins these points fall in list their faces
    // (the rays of other points then meet none).
    RayBins(const Mesh& m, const FacePlanes& planes, const std::vector<int>* piece, vec3 u, float cell, float extent,
            float tol, const std::vector<vec3>* only = nullptr)
        : m_(m), planes_(planes), u_(u), tol_(tol)
    {
        const float ax = std::fabs(u.x), ay = std::fabs(u.y), az = std::fabs(u.z);
        a_ = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
        b_ = (a_ + 1) % 3;
        c_ = (a_ + 2) % 3;
        sb_ = u[b_] / u[a_];
        sc_ = u[c_] / u[a_];
        const size_t V = m.positions.size();
        const long F = long(m.faces.size());
        const bool hideTest = m.groups.size() == m.faces.size();

        // Projected boxes and depth ranges, of the usable faces only (the
        // lists below are first written on every thread).
        std::vector<Span, NoInitAllocator<Span>> span(static_cast<size_t>(F));
        std::vector<uint8_t> use(size_t(F), 0);
        corners_.resize(size_t(F));
        float lo0 = 3e38f, lo1 = 3e38f, hi0 = -3e38f, hi1 = -3e38f;
        long used = 0;
#pragma omp parallel for schedule(static) reduction(min : lo0, lo1) reduction(max : hi0, hi1) \
    reduction(+ : used) if (F > kSerialMin)
        for (long f = 0; f < F; ++f)
        {
            const Face& c = m.faces[size_t(f)];
            if (!validFace(c, V) || (hideTest && (m.groups[size_t(f)] & kHiddenBit)))
                continue;
            Span sp{{3e38f, 3e38f}, {-3e38f, -3e38f}, 3e38f, -3e38f};
            Corners& pc = corners_[size_t(f)];
            pc.halves = c[3] < 0 ? 1 : 2;
            for (int k = 0; k < Mesh::cornerCount(c); ++k)
            {
                const vec3 q = m.positions[size_t(c[size_t(k)])];
                const float x = proj0(q), y = proj1(q);
                pc.x[k] = x;
                pc.y[k] = y;
                sp.lo[0] = std::min(sp.lo[0], x);
                sp.hi[0] = std::max(sp.hi[0], x);
                sp.lo[1] = std::min(sp.lo[1], y);
                sp.hi[1] = std::max(sp.hi[1], y);
                sp.d0 = std::min(sp.d0, q[a_]);
                sp.d1 = std::max(sp.d1, q[a_]);
            }
            span[size_t(f)] = sp;
            use[size_t(f)] = 1;
            lo0 = std::min(lo0, sp.lo[0]);
            lo1 = std::min(lo1, sp.lo[1]);
            hi0 = std::max(hi0, sp.hi[0]);
            hi1 = std::max(hi1, sp.hi[1]);
            ++used;
        }
        if (used == 0)
            return;
        // Bins about a common face across (a grid cell at most), a few
        // million at most. The median size, as a few long faces (a tube's
        // sides) would make bins that hold a great many small ones.
        std::vector<float> sizes;
        sizes.reserve(size_t(used));
        for (long f = 0; f < F; ++f)
            if (use[size_t(f)])
                sizes.push_back(0.5f * ((span[size_t(f)].hi[0] - span[size_t(f)].lo[0]) +
                                        (span[size_t(f)].hi[1] - span[size_t(f)].lo[1])));
        std::nth_element(sizes.begin(), sizes.begin() + long(sizes.size() / 2), sizes.end());
        const float typical = sizes[sizes.size() / 2];
        std::vector<float>().swap(sizes);
        float bin = std::min(cell, std::max(typical, cell / 8));
        bin = std::max(bin, std::max(hi0 - lo0, hi1 - lo1) / 2048.0f);
        // Margins wide enough for any ray the triangle test could count as a hit.
        eps_ = 1e-5f * extent;
        lo_[0] = lo0 - 2 * eps_;
        lo_[1] = lo1 - 2 * eps_;
        inv_ = 1.0f / bin;
        n_[0] = int((hi0 - lo_[0]) * inv_) + 2;
        n_[1] = int((hi1 - lo_[1]) * inv_) + 2;
        const size_t nBins = size_t(n_[0]) * size_t(n_[1]);
        std::vector<uint8_t> wanted;
        if (only)
        {
            wanted.assign(nBins, 0);
            for (const vec3& q : *only)
            {
                size_t b;
                if (binOf(q, b))
                    wanted[b] = 1;
            }
        }
        const uint8_t* want = only ? wanted.data() : nullptr;
        std::vector<int> count(nBins + 1, 0);
        auto range = [&](const Span& sp, int r[4]) {
            r[0] = std::max(0, int((sp.lo[0] - eps_ - lo_[0]) * inv_));
            r[1] = std::min(n_[0] - 1, int((sp.hi[0] + eps_ - lo_[0]) * inv_));
            r[2] = std::max(0, int((sp.lo[1] - eps_ - lo_[1]) * inv_));
            r[3] = std::min(n_[1] - 1, int((sp.hi[1] + eps_ - lo_[1]) * inv_));
        };
#pragma omp parallel for schedule(static) if (F > kSerialMin)
        for (long f = 0; f < F; ++f)
        {
            if (!use[size_t(f)])
                continue;
            int r[4];
            range(span[size_t(f)], r);
            eachBin(m.faces[size_t(f)], r, [&](size_t b) {
                if (!want || want[b])
                    __atomic_fetch_add(&count[b + 1], 1, __ATOMIC_RELAXED);
            });
            setReach(corners_[size_t(f)], span[size_t(f)].lo, span[size_t(f)].hi, bin);
        }
        for (size_t b = 0; b < nBins; ++b)
            count[b + 1] += count[b];
        items_.resize(size_t(count[nBins]));
        std::vector<int> cursor(count.begin(), count.end() - 1);
#pragma omp parallel for schedule(static) if (F > kSerialMin)
        for (long f = 0; f < F; ++f)
        {
            if (!use[size_t(f)])
                continue;
            int r[4];
            const Span& sp = span[size_t(f)];
            range(sp, r);
            eachBin(m.faces[size_t(f)], r, [&](size_t b) {
                if (!want || want[b])
                    items_[size_t(__atomic_fetch_add(&cursor[b], 1, __ATOMIC_RELAXED))] = {
                        int(f), sp.d1, piece ? (*piece)[size_t(f)] : 0};
            });
        }
        start_.swap(count);
        // Per bin, on every thread once there are many items, however few
        // the bins (a coarse grid over a fine source has a few thousand
        // bins of hundreds of faces each).
        const long LB = long(nBins);
        const bool many = long(items_.size()) > kSerialMin;
#pragma omp parallel for schedule(dynamic, 64) if (many)
        for (long b = 0; b < LB; ++b)
            std::sort(items_.data() + start_[size_t(b)], items_.data() + start_[size_t(b) + 1], [](const Item& x, const Item& y) {
                return x.piece < y.piece || (x.piece == y.piece && (x.d1 < y.d1 || (x.d1 == y.d1 && x.face < y.face)));
            });
        if (!piece)
            return;
        // Each bin's items come in runs of one piece each, with the depth
        // range of their faces.
        std::vector<int> runCount(nBins + 1, 0);
#pragma omp parallel for schedule(dynamic, 64) if (many)
        for (long b = 0; b < LB; ++b)
        {
            int n = 0;
            for (int e = start_[size_t(b)]; e < start_[size_t(b) + 1]; ++e)
                n += e == start_[size_t(b)] || items_[size_t(e)].piece != items_[size_t(e) - 1].piece ? 1 : 0;
            runCount[size_t(b) + 1] = n;
        }
        for (size_t b = 0; b < nBins; ++b)
            runCount[b + 1] += runCount[b];
        runs_.resize(size_t(runCount[nBins]));
#pragma omp parallel for schedule(dynamic, 64) if (many)
        for (long b = 0; b < LB; ++b)
        {
            int r = runCount[size_t(b)] - 1;
            for (int e = start_[size_t(b)]; e < start_[size_t(b) + 1]; ++e)
            {
                const Item& it = items_[size_t(e)];
                const Span& sp = span[size_t(it.face)];
                if (e == start_[size_t(b)] || it.piece != items_[size_t(e) - 1].piece)
                    runs_[size_t(++r)] = {e, e, sp.d0, sp.d1};
                Run& run = runs_[size_t(r)];
                run.end = e + 1;
                run.d0 = std::min(run.d0, sp.d0);
                run.d1 = std::max(run.d1, sp.d1);
            }
        }
        runAt_.swap(runCount);
    }

    // Signed crossings of the line through p along u: `ahead` for the ray
    // from p along u, `behind` for the ray from p along -u, each +1 where the
    // ray leaves a solid (the face's normal along the ray) and -1 where it
    // enters one. `behind` is counted only with `both`.
    Crossings crossings(vec3 p, bool both) const
    {
        Crossings out;
        crossings(&p, 1, both, &out);
        return out;
    }

    // crossings(p[i], both) for n points (at most kBatch) into out[i]. The
    // points that fall in one bin walk its faces together, so that each face
    // is read once for them all.
    static constexpr int kBatch = 64;
    void crossings(const vec3* p, int n, bool both, Crossings* out) const
    {
        struct Ray
        {
            size_t bin;
            float d, ahead;
            double px, py;
            int at;
        };
        Ray rays[kBatch];
        int m = 0;
        for (int i = 0; i < n; ++i)
        {
            out[i] = Crossings();
            if (start_.empty())
                continue;
            size_t b;
            if (!binOf(p[i], b) || start_[b] == start_[b + 1])
                continue;
            // Faces that end before p cannot be crossed ahead of it.
            rays[m++] = {b, p[i][a_] - eps_ - tol_, p[i][a_] + eps_ + tol_, proj0(p[i]), proj1(p[i]), i};
        }
        std::sort(rays, rays + m, [](const Ray& x, const Ray& y) { return x.bin < y.bin || (x.bin == y.bin && x.at < y.at); });
        for (int g0 = 0; g0 < m;)
        {
            int g1 = g0 + 1;
            float least = rays[g0].d, most = rays[g0].ahead;
            while (g1 < m && rays[g1].bin == rays[g0].bin)
            {
                least = std::min(least, rays[g1].d);
                most = std::max(most, rays[g1++].ahead);
            }
            const size_t b = rays[g0].bin;
            if (both)
            {
                for (int e = start_[b]; e < start_[b + 1]; ++e)
                {
                    const Item& it = items_[size_t(e)];
                    const Corners& q = corners_[size_t(it.face)];
                    for (int r = g0; r < g1; ++r)
                        if (q.reaches(rays[r].px, rays[r].py))
                            cross(it.face, q, p[rays[r].at], rays[r].px, rays[r].py, out[rays[r].at]);
                }
                g0 = g1;
                continue;
            }
            // A closed piece lying wholly ahead of a ray's start is entered
            // as often as it is left: its crossings add up to nothing, and
            // only the faces of the pieces about the start's depth are
            // walked (those ending behind it never count).
            for (int k = runAt_[b]; k < runAt_[b + 1]; ++k)
            {
                const Run& run = runs_[size_t(k)];
                if (run.d1 < least || run.d0 > most)
                    continue;
                // A run's faces ascend by their farthest depth: those ending
                // behind every start come first.
                int e = int(std::partition_point(items_.data() + run.begin, items_.data() + run.end,
                                                 [least](const Item& it) { return it.d1 < least; }) -
                            items_.data());
                for (; e < run.end; ++e)
                {
                    const Item& it = items_[size_t(e)];
                    const Corners* q = nullptr;
                    for (int r = g0; r < g1; ++r)
                    {
                        const Ray& ray = rays[r];
                        if (it.d1 < ray.d || run.d0 > ray.ahead)
                            continue;
                        if (!q)
                            q = &corners_[size_t(it.face)];
                        if (!q->reaches(ray.px, ray.py))
                            continue;
                        cross(it.face, *q, p[ray.at], ray.px, ray.py, out[ray.at]);
                    }
                }
            }
            g0 = g1;
        }
    }

private:
    // The bin the ray along u through p falls in; false off the bins.
    bool binOf(vec3 p, size_t& b) const
    {
        const float fx = (proj0(p) - lo_[0]) * inv_, fy = (proj1(p) - lo_[1]) * inv_;
        if (!(fx >= 0) || !(fy >= 0) || fx >= float(n_[0]) || fy >= float(n_[1]))
            return false;
        b = size_t(fx) + size_t(n_[0]) * size_t(fy);
        return true;
    }

    // Per face: its corners projected (proj0, proj1), and 1 for a triangle,
    // 2 for a quad.
    struct Corners
    {
        float x[4], y[4];
        int halves;
        // Outside this box no ray can cross the face (see setReach).
        float lo[2], hi[2];

        bool reaches(double px, double py) const { return px >= lo[0] && px <= hi[0] && py >= lo[1] && py <= hi[1]; }
    };

    // A line within rounding of two of a triangle's sides passes near their
    // corner unless the triangle is a sliver, and a wrong sign at one side
    // alone puts a point inside only when it lies within rounding of that
    // side. So a point farther from a face that is no sliver than many times
    // the rounding of cross's edge functions is seen outside it by cross.
    // Slivers get an unbounded box.
    static void setReach(Corners& q, const float* lo, const float* hi, float bin)
    {
        constexpr double kSliver = 1e-3;
        double longest2 = 1e300;
        bool sliver = false;
        for (int half = 0; half < q.halves; ++half)
        {
            const int k[3] = {0, 1 + half, 2 + half};
            double e2 = 0;
            for (int s = 0; s < 3; ++s)
            {
                const double dx = double(q.x[k[(s + 1) % 3]]) - q.x[k[s]], dy = double(q.y[k[(s + 1) % 3]]) - q.y[k[s]];
                e2 = std::max(e2, dx * dx + dy * dy);
            }
            const double ux = double(q.x[k[1]]) - q.x[k[0]], uy = double(q.y[k[1]]) - q.y[k[0]];
            const double vx = double(q.x[k[2]]) - q.x[k[0]], vy = double(q.y[k[2]]) - q.y[k[0]];
            sliver = sliver || !(std::fabs(ux * vy - uy * vx) >= kSliver * e2) || !(e2 > 0);
            longest2 = std::min(longest2, e2);
        }
        if (sliver)
        {
            q.lo[0] = q.lo[1] = -FLT_MAX;
            q.hi[0] = q.hi[1] = FLT_MAX;
            return;
        }
        // A ray of one of the face's bins is within `far` of every corner on
        // each axis; an edge function of cross errs by at most
        // 2^-49 far^2, so its sign can be wrong only within 2^-49 far^2 /
        // side of the side's line, and no side of a triangle is shorter
        // than kSliver times its longest.
        const double far = 2 * (double(hi[0]) - lo[0] + double(hi[1]) - lo[1] + 4 * double(bin));
        const double line = std::ldexp(far * far, -46) / (kSliver * std::sqrt(longest2));
        const double margin = 8 * line / kSliver;
        auto down = [](double v) {
            float f = float(v);
            return double(f) > v ? std::nextafter(f, -FLT_MAX) : f;
        };
        auto up = [](double v) {
            float f = float(v);
            return double(f) < v ? std::nextafter(f, FLT_MAX) : f;
        };
        for (int a = 0; a < 2; ++a)
        {
            q.lo[a] = down(double(lo[a]) - margin);
            q.hi[a] = up(double(hi[a]) + margin);
        }
    }

    // Adds face f's crossings of the line through p (projected to px, py).
    void cross(int f, const Corners& q, vec3 p, double px, double py, Crossings& out) const
    {
        for (int half = 0; half < q.halves; ++half)
        {
            const double ax = double(q.x[0]) - px, ay = double(q.y[0]) - py;
            const double bx = double(q.x[1 + half]) - px, by = double(q.y[1 + half]) - py;
            const double cx = double(q.x[2 + half]) - px, cy = double(q.y[2 + half]) - py;
            const int sab = side(ax * by - ay * bx, ay, by, ax, bx);
            if (sab != side(bx * cy - by * cx, by, cy, bx, cx) || sab != side(cx * ay - cy * ax, cy, ay, cx, ax))
                continue;
            // The projected triangle turns counter-clockwise (sab > 0)
            // when its normal runs along u times the sign of u's main axis.
            const int sign = u_[a_] > 0 ? sab : -sab;
            // Ahead when p lies on the side of the plane the normal, taken
            // along the ray, comes from.
            const FacePlanes::Face2& pl = planes_.face[size_t(f)];
            const vec3 A = pl.a;
            const double* n = pl.n[half];
            const double off = (double(A.x) - p.x) * n[0] + (double(A.y) - p.y) * n[1] + (double(A.z) - p.z) * n[2];
            const double side = std::fabs(off) > pl.tolLen[half] ? off : pl.nudge[half];
            if (side * sign >= 0)
                out.ahead += sign;
            else
                out.behind -= sign;
        }
    }
    struct Span
    {
        float lo[2], hi[2], d0, d1;
    };
    // A face in a bin, its farthest depth along the main axis and its piece
    // (0 for all without pieces).
    struct Item
    {
        int face;
        float d1;
        int piece;
    };
    // Items begin .. end of a bin, of one piece, and the depth range of
    // their faces.
    struct Run
    {
        int begin, end;
        float d0, d1;
    };

    // Calls fn with every bin of the box range r (columns r[0] .. r[1], rows
    // r[2] .. r[3]) that a ray through one of the face's projected triangles
    // may fall in: per row, the bins of the triangles' extent within the
    // row, widened by eps_ as the box is. A long face lying across the
    // projection so fills only the bins along it, not its whole box.
    template <class Fn>
    void eachBin(const Face& c, const int r[4], Fn&& fn) const
    {
        if ((r[1] - r[0] + 1) * (r[3] - r[2] + 1) <= 9)
        {
            for (int row = r[2]; row <= r[3]; ++row)
                for (int col = r[0]; col <= r[1]; ++col)
                    fn(size_t(col) + size_t(n_[0]) * size_t(row));
            return;
        }
        const vec3* P = m_.positions.data();
        const int n = Mesh::cornerCount(c);
        double x[4], y[4];
        for (int k = 0; k < n; ++k)
        {
            x[k] = proj0(P[c[size_t(k)]]);
            y[k] = proj1(P[c[size_t(k)]]);
        }
        // The sides of the triangles (a quad's two share its diagonal 0-2).
        static constexpr int kSide[2][5][2] = {{{0, 1}, {1, 2}, {2, 0}, {0, 0}, {0, 0}},
                                               {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}};
        const int(*side)[2] = kSide[n == 4 ? 1 : 0];
        const int sides = n == 4 ? 5 : 3;
        const double bin = 1.0 / double(inv_);
        for (int row = r[2]; row <= r[3]; ++row)
        {
            const double s0 = double(lo_[1]) + double(row) * bin - double(eps_);
            const double s1 = double(lo_[1]) + double(row + 1) * bin + double(eps_);
            double xl = 1e300, xh = -1e300;
            for (int k = 0; k < sides; ++k)
            {
                const double xa = x[side[k][0]], ya = y[side[k][0]], xb = x[side[k][1]], yb = y[side[k][1]];
                if (std::max(ya, yb) < s0 || std::min(ya, yb) > s1)
                    continue;
                double t0 = 0, t1 = 1;
                if (yb != ya)
                {
                    t0 = std::clamp((s0 - ya) / (yb - ya), 0.0, 1.0);
                    t1 = std::clamp((s1 - ya) / (yb - ya), 0.0, 1.0);
                }
                const double u0 = xa + t0 * (xb - xa), u1 = xa + t1 * (xb - xa);
                xl = std::min(xl, std::min(u0, u1));
                xh = std::max(xh, std::max(u0, u1));
            }
            if (xl > xh)
                continue;
            const int first = std::max(r[0], int((xl - double(eps_) - double(lo_[0])) * double(inv_)));
            const int last = std::min(r[1], int((xh + double(eps_) - double(lo_[0])) * double(inv_)));
            for (int col = first; col <= last; ++col)
                fn(size_t(col) + size_t(n_[0]) * size_t(row));
        }
    }

    // The sign of an edge function e of the edge from (x0, y0) to (x1, y1)
    // taken at the origin; 0 is decided as if the origin lay at (e, e^2).
    static int side(double e, double y0, double y1, double x0, double x1)
    {
        if (e != 0)
            return e > 0 ? 1 : -1;
        if (y0 != y1)
            return y0 > y1 ? 1 : -1;
        return x1 > x0 ? 1 : -1;
    }

    float proj0(vec3 q) const { return q[b_] - q[a_] * sb_; }
    float proj1(vec3 q) const { return q[c_] - q[a_] * sc_; }

    const Mesh& m_;
    const FacePlanes& planes_;
    vec3 u_;
    int a_ = 0, b_ = 1, c_ = 2;
    float tol_ = 0;
    float sb_ = 0, sc_ = 0, eps_ = 0, inv_ = 1;
    float lo_[2] = {0, 0};
    int n_[2] = {0, 0};
    std::vector<int> start_;
    std::vector<Item, NoInitAllocator<Item>> items_;
    std::vector<Corners, NoInitAllocator<Corners>> corners_;  // set for usable faces
    std::vector<int> runAt_;  // per bin, its first run (with pieces)
    std::vector<Run, NoInitAllocator<Run>> runs_;
};

// True when every face is shown, names existing and distinct points, and
// every side is met once in each direction: a closed, consistently wound
// surface (which may cut through itself).
bool closedAndWound(const Mesh& m)
{
    const size_t V = m.positions.size(), F = m.faces.size();
    if (m.groups.size() == F && m.anyHidden())
        return false;
    int bad = 0;
    const long LF = long(F);
#pragma omp parallel for schedule(static) reduction(| : bad) if (LF > kSerialMin)
    for (long f = 0; f < LF; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
        {
            const int a = c[size_t(k)], b = c[size_t((k + 1) % n)];
            if (size_t(a) >= V || size_t(b) >= V || a == b || (n == 4 && c[size_t((k + 2) % n)] == a))
                bad = 1;
        }
    }
    if (bad)
        return false;
    // Each side once from each end. With the adjacency at hand the faces
    // around a side's first end hold both directions once each.
    if (m.adjacencyCurrent())
    {
#pragma omp parallel for schedule(static) reduction(| : bad) if (LF > kSerialMin)
        for (long f = 0; f < LF; ++f)
        {
            const Face& c = m.faces[size_t(f)];
            const int n = Mesh::cornerCount(c);
            for (int k = 0; k < n && !bad; ++k)
            {
                const int a = c[size_t(k)], b = c[size_t((k + 1) % n)];
                int ahead = 0, back = 0;
                const IdxSpan around = m.facesOf(a);
                for (const int* g = around.begin; g != around.end; ++g)
                {
                    const Face& d = m.faces[size_t(*g)];
                    const int nd = Mesh::cornerCount(d);
                    for (int j = 0; j < nd; ++j)
                        if (d[size_t(j)] == a)
                        {
                            ahead += d[size_t((j + 1) % nd)] == b ? 1 : 0;
                            back += d[size_t((j + nd - 1) % nd)] == b ? 1 : 0;
                        }
                }
                if (ahead != 1 || back != 1)
                    bad = 1;
            }
        }
        return !bad;
    }
    // Else sorted by their undirected key, the sides come in pairs of
    // opposite directions.
    std::vector<size_t> at(F + 1, 0);
    for (size_t f = 0; f < F; ++f)
        at[f + 1] = at[f] + size_t(Mesh::cornerCount(m.faces[f]));
    std::vector<uint64_t> sides(at[F]);
#pragma omp parallel for schedule(static) if (LF > kSerialMin)
    for (long f = 0; f < LF; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
        {
            const int a = c[size_t(k)], b = c[size_t((k + 1) % n)];
            const uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
            sides[at[size_t(f)] + size_t(k)] = (uint64_t(lo) << 32 | hi) << 1 | (a > b ? 1u : 0u);
        }
    }
    parallelSort(sides.begin(), sides.end());
    const long S = long(sides.size());
    if (S % 2)
        return false;
#pragma omp parallel for schedule(static) reduction(| : bad) if (S > kSerialMin)
    for (long i = 0; i < S; i += 2)
    {
        const uint64_t x = sides[size_t(i)], y = sides[size_t(i) + 1];
        if ((x >> 1) != (y >> 1) || (x & 1) == (y & 1) || (i + 2 < S && (sides[size_t(i) + 2] >> 1) == (x >> 1)))
            bad = 1;
    }
    return !bad;
}

// Gives every pending sample (farther than a cell from the surface, on a
// closed wound surface) the sign of a neighbouring band sample that has one:
// no surface passes between them. In rounds, each reading only what earlier
// rounds settled, the neighbours taken in a fixed order: the first round
// looks at every pending sample, each later one at the pending neighbours of
// the samples the last one settled. The samples that no round reaches are
// voted on.
template <class Vote>
void settleFar(Tiles& T, Vote&& vote)
{
    const VoxelGrid& g = T.g;
    const long nb = long(T.bandTile.size());
    constexpr int kStep[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    // A band sample as its band tile's number times 512 plus its place in it.
    auto coords = [&](size_t at, int& i, int& j, int& k) {
        const size_t t = size_t(T.bandTile[at / kTileSamples]);
        const int l = int(at % kTileSamples);
        i = int(t % size_t(T.tx)) * kTile + (l & 7);
        j = int((t / size_t(T.tx)) % size_t(T.ty)) * kTile + ((l >> 3) & 7);
        k = int(t / (size_t(T.tx) * size_t(T.ty))) * kTile + (l >> 6);
    };
    auto bandAt = [&](int a, int b, int c) -> long {
        if (a < 0 || b < 0 || c < 0 || a >= g.nx || b >= g.ny || c >= g.nz)
            return -1;
        const int ns = T.slot[T.tileOf(a, b, c)];
        return ns < 0 ? -1 : long(size_t(ns) * kTileSamples + size_t(Tiles::local(a, b, c)));
    };
    // 1 outside, 2 inside: the sign of the first settled neighbour.
    auto decideAt = [&](size_t at) -> uint8_t {
        int i, j, k;
        coords(at, i, j, k);
        for (const auto& d : kStep)
        {
            const long n = bandAt(i + d[0], j + d[1], k + d[2]);
            if (n < 0 || T.value[size_t(n)] == kUnknown || T.reached[size_t(n)] >= kPending)
                continue;
            return T.value[size_t(n)] < 0 ? 2 : 1;
        }
        return 0;
    };
    struct Settled
    {
        uint32_t at;
        uint8_t sign;
    };
    // The first round: every pending sample.
    std::vector<std::vector<Settled>> found(static_cast<size_t>(nb));
#pragma omp parallel for schedule(dynamic, 16) if (nb > kSerialTiles)
    for (long s = 0; s < nb; ++s)
        for (int l = 0; l < kTileSamples; ++l)
        {
            const size_t at = size_t(s) * kTileSamples + size_t(l);
            if (T.reached[at] != kPending)
                continue;
            if (const uint8_t d = decideAt(at))
                found[size_t(s)].push_back({uint32_t(at), d});
        }
    std::vector<Settled> round;
    for (auto& f : found)
    {
        round.insert(round.end(), f.begin(), f.end());
        std::vector<Settled>().swap(f);
    }
    std::vector<uint8_t> queued(T.reached.size(), 0);
    std::vector<uint32_t> next;
    while (!round.empty())
    {
        const long n = long(round.size());
#pragma omp parallel for schedule(static) if (n > kSerialMin)
        for (long q = 0; q < n; ++q)
        {
            const Settled& e = round[size_t(q)];
            if (e.sign == 2)
                T.value[e.at] = -std::max(T.value[e.at], FLT_MIN);
            T.reached[e.at] = 0;
        }
        // The pending neighbours of what this round settled, each listed
        // once. A round's signs depend only on what earlier rounds settled,
        // so the order of the list does not matter.
        const long parts = n > kSerialMin ? std::min(64L, n / 4096) : 1;
        std::vector<std::vector<uint32_t>> part(static_cast<size_t>(parts));
#pragma omp parallel for schedule(static) if (parts > 1)
        for (long c = 0; c < parts; ++c)
            for (long q = c * n / parts; q < (c + 1) * n / parts; ++q)
            {
                int i, j, k;
                coords(round[size_t(q)].at, i, j, k);
                for (const auto& d : kStep)
                {
                    const long m = bandAt(i + d[0], j + d[1], k + d[2]);
                    if (m >= 0 && T.reached[size_t(m)] == kPending &&
                        !__atomic_exchange_n(&queued[size_t(m)], uint8_t(1), __ATOMIC_RELAXED))
                        part[size_t(c)].push_back(uint32_t(m));
                }
            }
        next.clear();
        for (const std::vector<uint32_t>& p : part)
            next.insert(next.end(), p.begin(), p.end());
        const long c = long(next.size());
        round.assign(size_t(c), Settled{0, 0});
#pragma omp parallel for schedule(static) if (c > kSerialMin)
        for (long q = 0; q < c; ++q)
        {
            queued[next[size_t(q)]] = 0;
            round[size_t(q)] = {next[size_t(q)], decideAt(next[size_t(q)])};
        }
        long kept = 0;
        for (long q = 0; q < c; ++q)
            if (round[size_t(q)].sign)
                round[size_t(kept++)] = round[size_t(q)];
        round.resize(size_t(kept));
    }
#pragma omp parallel for schedule(dynamic, 16) if (nb > kSerialTiles)
    for (long s = 0; s < nb; ++s)
    {
        const size_t t = size_t(T.bandTile[size_t(s)]);
        const int i0 = int(t % size_t(T.tx)) * kTile, j0 = int((t / size_t(T.tx)) % size_t(T.ty)) * kTile,
                  k0 = int(t / (size_t(T.tx) * size_t(T.ty))) * kTile;
        for (int l = 0; l < kTileSamples; ++l)
        {
            const size_t at = size_t(s) * kTileSamples + size_t(l);
            if (T.reached[at] != kPending)
                continue;
            const int i = i0 + (l & 7), j = j0 + ((l >> 3) & 7), k = k0 + (l >> 6);
            const vec3 p(g.origin.x + float(i) * g.cell, g.origin.y + float(j) * g.cell, g.origin.z + float(k) * g.cell);
            const uint8_t v = vote(p);
            T.reached[at] = v == kSplit ? kSplit : 0;
            if (v == kInside)
                T.value[at] = -std::max(T.value[at], FLT_MIN);
        }
    }
}

// One direction's inside vote at p (see sampleBand).
bool directionVote(const RayBins& bins, vec3 p, bool closed)
{
    const Crossings c = bins.crossings(p, !closed);
    return c.ahead > 0 && (closed || c.behind > 0);
}

// The third direction decides the samples whose first two votes split. Its
// faces are binned only when there is such a sample, and only in the bins
// of such samples.
void decideSplits(const Mesh& src, const FacePlanes& planes, const std::vector<int>* piece, Tiles& T, vec3 dir,
                  bool closed, float extent)
{
    const VoxelGrid& g = T.g;
    const long nb = long(T.bandTile.size());
    std::vector<vec3> splits;
#pragma omp parallel if (nb > kSerialTiles)
    {
        std::vector<vec3> mine;
#pragma omp for schedule(static) nowait
        for (long s = 0; s < nb; ++s)
        {
            const size_t t = size_t(T.bandTile[size_t(s)]);
            const int i0 = int(t % size_t(T.tx)) * kTile, j0 = int((t / size_t(T.tx)) % size_t(T.ty)) * kTile,
                      k0 = int(t / (size_t(T.tx) * size_t(T.ty))) * kTile;
            for (int l = 0; l < kTileSamples; ++l)
                if (T.reached[size_t(s) * kTileSamples + size_t(l)] == kSplit)
                {
                    const int i = i0 + (l & 7), j = j0 + ((l >> 3) & 7), k = k0 + (l >> 6);
                    mine.push_back(vec3(g.origin.x + float(i) * g.cell, g.origin.y + float(j) * g.cell,
                                        g.origin.z + float(k) * g.cell));
                }
        }
#pragma omp critical
        splits.insert(splits.end(), mine.begin(), mine.end());
    }
    if (splits.empty())
        return;
    const RayBins bins(src, planes, piece, dir, g.cell, extent, T.tol, &splits);
#pragma omp parallel for schedule(dynamic, 16) if (nb > kSerialTiles)
    for (long s = 0; s < nb; ++s)
    {
        const size_t t = size_t(T.bandTile[size_t(s)]);
        const int i0 = int(t % size_t(T.tx)) * kTile, j0 = int((t / size_t(T.tx)) % size_t(T.ty)) * kTile,
                  k0 = int(t / (size_t(T.tx) * size_t(T.ty))) * kTile;
        for (int l = 0; l < kTileSamples; ++l)
        {
            const size_t at = size_t(s) * kTileSamples + size_t(l);
            if (T.reached[at] != kSplit)
                continue;
            const int i = i0 + (l & 7), j = j0 + ((l >> 3) & 7), k = k0 + (l >> 6);
            const vec3 p(g.origin.x + float(i) * g.cell, g.origin.y + float(j) * g.cell, g.origin.z + float(k) * g.cell);
            T.reached[at] = 0;
            if (directionVote(bins, p, closed))
                T.value[at] = -std::max(T.value[at], FLT_MIN);
        }
    }
}

// Band tiles, distances and inside votes.
void sampleBand(const Mesh& src, Tiles& T)
{
    const VoxelGrid& g = T.g;
    const size_t V = src.positions.size();
    const long F = long(src.faces.size());
    const size_t nTiles = T.slot.size();

    // Faces of each tile their widened box reaches.
    std::vector<Box>& boxes = T.box;
    boxes.resize(size_t(F));
    std::vector<int>& count = T.faceAt;
    count.assign(nTiles + 1, 0);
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
    std::vector<int>& items = T.tileFaces;
    items.resize(size_t(count[nTiles]));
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

    // In face order, so that every later walk over a list is the same on any
    // thread count; on every thread once there are many entries, however
    // few the tiles.
    const long LT = long(nTiles);
#pragma omp parallel for schedule(dynamic, 16) if (long(items.size()) > kSerialMin)
    for (long t = 0; t < LT; ++t)
        std::sort(items.data() + count[size_t(t)], items.data() + count[size_t(t) + 1]);
    for (size_t t = 0; t < nTiles; ++t)
        if (count[t + 1] > count[t])
        {
            T.slot[t] = int(T.bandTile.size());
            T.bandTile.push_back(int(t));
        }
    const long nb = long(T.bandTile.size());
    sysmem::resizeLarge(T.value, size_t(nb) * kTileSamples);
    sysmem::resizeLarge(T.reached, size_t(nb) * kTileSamples);
    sysmem::resizeLarge(T.rough, size_t(nb) * kTileSamples);

    vec3 dirs[3];
    for (int d = 0; d < 3; ++d)
        dirs[d] = normalize(vec3(kDirs[d][0], kDirs[d][1], kDirs[d][2]));
    // Faces farther than two cells from a sample on some axis never reach
    // its tile list: below that distance the tile's faces give the exact
    // nearest distance, beyond it only a bound (see refineRough).
    const float exact2 = (1.999f * g.cell) * (1.999f * g.cell);
    const float rough2 = (2.001f * g.cell) * (2.001f * g.cell);
    const vec3* P = src.positions.data();

    // A point on each face (its first triangle's centre) and the radius of
    // the ball around it that holds the face, for the pulls; its capsule;
    // and the slab around the face's plane that holds it (unit normal,
    // offset, half thickness), so that a large face is left out of the
    // tiles of its box that lie well off its plane.
    std::vector<vec3>& centre = T.centre;
    std::vector<float>& radius = T.radius;
    centre.resize(size_t(F));
    radius.assign(size_t(F), 0.0f);
    struct Slab
    {
        vec3 n;
        float d, half;
    };
    std::vector<Slab, NoInitAllocator<Slab>> slab(static_cast<size_t>(F));  // set for usable faces
    std::vector<Capsule>& capsule = T.capsule;
    capsule.resize(size_t(F));
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
    {
        if (!usable[size_t(f)])
            continue;
        const Face& fc = src.faces[size_t(f)];
        const vec3 c = (P[fc[0]] + P[fc[1]] + P[fc[2]]) / 3.0f;
        float r = 0;
        for (int k = 0; k < Mesh::cornerCount(fc); ++k)
            r = std::max(r, length(P[fc[size_t(k)]] - c));
        centre[size_t(f)] = c;
        radius[size_t(f)] = r * 1.0001f + 1e-30f;
        capsule[size_t(f)] = Capsule(P, fc);
        const vec3 n = cross(P[fc[1]] - P[fc[0]], P[fc[2]] - P[fc[0]]);
        const float len = length(n);
        Slab& sl = slab[size_t(f)];
        if (!(len > 0) || !std::isfinite(len))
        {
            sl = {vec3(0, 0, 0), 0, 3e38f};
            continue;
        }
        sl.n = n / len;
        sl.d = dot(sl.n, c);
        sl.half = 0;
        for (int k = 0; k < Mesh::cornerCount(fc); ++k)
            sl.half = std::max(sl.half, std::fabs(dot(sl.n, P[fc[size_t(k)]]) - sl.d));
        sl.half = sl.half * 1.001f + 1e-6f * r;
    }
    // A tile's samples lie within this of its centre; faces farther than two
    // cells from every sample of a tile (off its plane, or, for a long face,
    // off its capsule) give it only rough distances, which the band does not
    // need (refineRough asks the whole mesh where one matters).
    const float tileReach = 0.5f * std::sqrt(3.0f) * float(kTile - 1) * g.cell + 2 * g.cell;
    // Absolute slack of the distance bounds, for the rounding of points near a capsule's axis.
    const float slack2 = (1e-4f * g.cell) * (1e-4f * g.cell);
    const float extent = float(std::max(g.nx, std::max(g.ny, g.nz))) * g.cell;
    const FacePlanes planes(src, T.tol);
    // The closed pieces of a closed, wound source (faces joined through points).
    std::vector<int> pieces;
    const bool closed = closedAndWound(src);
    if (closed)
        pieces = pointPieces(src);
    const std::vector<int>* piece = closed ? &pieces : nullptr;
    const RayBins bins0(src, planes, piece, dirs[0], g.cell, extent, T.tol),
        bins1(src, planes, piece, dirs[1], g.cell, extent, T.tol);
    // On a closed, consistently wound surface every ray counts the winding
    // number of its start, whatever its direction, so the votes of two
    // samples agree when no surface passes between them; a sample farther
    // than a cell from the surface takes its neighbour's sign (settleFar).
    // Elsewhere a direction votes inside only when the line is closed off
    // on both sides of the sample, so an open sheet encloses nothing.
    const float tol = T.tol;
    const float near2 = (g.cell + 2 * tol) * (g.cell + 2 * tol);
    // Of a closed source only the distances of samples within near2 reach
    // the mesh: a farther sample has no surface between it and any
    // neighbour, so no sign-changing edge ends at it. Its exact distance is
    // sought only among the faces that may come that near; a sample that
    // none does keeps its bound, marked rough.
    const float nearRoot = closed ? std::sqrt(near2) * 1.0001f + 1e-4f * g.cell : 3e38f;
    // The first two directions: both inside, both outside, or split (the
    // third decides later, see decideSplits).
    auto vote = [&](vec3 p) -> uint8_t {
        const int n = directionVote(bins0, p, closed) + directionVote(bins1, p, closed);
        return n == 2 ? kInside : n == 0 ? kOutside : kSplit;
    };

#pragma omp parallel for schedule(dynamic, 1) if (nb > 8)
    for (long s = 0; s < nb; ++s)
    {
        const size_t t = size_t(T.bandTile[size_t(s)]);
        const int ti = int(t % size_t(T.tx)), tj = int((t / size_t(T.tx)) % size_t(T.ty)),
                  tk = int(t / (size_t(T.tx) * size_t(T.ty)));
        const int i0 = ti * kTile, j0 = tj * kTile, k0 = tk * kTile;
        // First an upper bound from each face's capsule, then the exact
        // distance only to faces whose capsule comes that near.
        // Padded so that runs of four may be read past a row's end.
        float d2[kTileSamples], bound[kTileSamples + 4], root[kTileSamples + 4];
        std::fill(d2, d2 + kTileSamples, 3e38f);
        std::fill(bound, bound + kTileSamples + 4, 3e38f);
        std::fill(root + kTileSamples, root + kTileSamples + 4, 3e38f);
        const vec3 mid = g.origin + vec3(float(i0), float(j0), float(k0)) * g.cell + vec3(1, 1, 1) * (0.5f * float(kTile - 1) * g.cell);
        thread_local std::vector<int> near, beyond;
        near.clear();
        beyond.clear();
        for (int it = count[t]; it < count[t + 1]; ++it)
        {
            const int f = items[size_t(it)];
            const Slab& sl = slab[size_t(f)];
            if (!(std::fabs(dot(sl.n, mid) - sl.d) <= tileReach + sl.half))
                continue;
            const Capsule& cap = capsule[size_t(f)];
            const float reach = tileReach + cap.rho;
            if (cap.dist2(mid) <= reach * reach)
                near.push_back(f);
            else
                beyond.push_back(f);
        }
        const int* list = near.data();
        const int nList = int(near.size());
        auto clip = [&](const Box& b, int r[6]) {
            r[0] = std::max(b.lo[0], i0);
            r[1] = std::min(b.hi[0], i0 + kTile - 1);
            r[2] = std::max(b.lo[1], j0);
            r[3] = std::min(b.hi[1], j0 + kTile - 1);
            r[4] = std::max(b.lo[2], k0);
            r[5] = std::min(b.hi[2], k0 + kTile - 1);
        };
#if defined(__SSE2__)
        // x of the four samples i0 + q .. i0 + q + 3, as a sample's own.
        const __m128 lanes = _mm_setr_ps(0, 1, 2, 3);
        auto xs = [&](int q) {
            return _mm_add_ps(_mm_set1_ps(g.origin.x),
                              _mm_mul_ps(_mm_add_ps(_mm_set1_ps(float(i0 + q)), lanes), _mm_set1_ps(g.cell)));
        };
#endif
        for (int it = 0; it < nList; ++it)
        {
            const int f = list[it];
            const Capsule& cap = capsule[size_t(f)];
            int r[6];
            clip(boxes[size_t(f)], r);
            for (int k = r[4]; k <= r[5]; ++k)
                for (int j = r[2]; j <= r[3]; ++j)
                {
                    const float y = g.origin.y + float(j) * g.cell, z = g.origin.z + float(k) * g.cell;
                    float* u = bound + Tiles::local(0, j, k);
#if defined(__SSE2__)
                    // Four samples at a time from the run's first, those
                    // before and past it kept as they are.
                    for (int q = (r[0] - i0) & ~3; q <= r[1] - i0; q += 4)
                    {
                        const __m128 lane = _mm_add_ps(_mm_set1_ps(float(q)), lanes);
                        const __m128 off = _mm_or_ps(_mm_cmplt_ps(lane, _mm_set1_ps(float(r[0] - i0))),
                                                     _mm_cmpgt_ps(lane, _mm_set1_ps(float(r[1] - i0))));
                        const __m128 e =
                            _mm_or_ps(_mm_andnot_ps(off, cap.dist2(xs(q), y, z)), _mm_and_ps(off, _mm_set1_ps(3e38f)));
                        _mm_storeu_ps(u + q, _mm_min_ps(_mm_loadu_ps(u + q), e));
                    }
#else
                    for (int i = r[0]; i <= r[1]; ++i)
                        u[i - i0] = std::min(u[i - i0], cap.dist2(vec3(g.origin.x + float(i) * g.cell, y, z)));
#endif
                }
        }
        for (int l = 0; l < kTileSamples; ++l)
        {
            // A little slack for the rounding of the bound and the exact test.
            bound[l] = bound[l] * 1.0001f + slack2;
            root[l] = std::min(std::sqrt(bound[l]), nearRoot);
        }
        for (int it = 0; it < nList; ++it)
        {
            const int f = list[it];
            const Face& fc = src.faces[size_t(f)];
            const Capsule& cap = capsule[size_t(f)];
            int r[6];
            clip(boxes[size_t(f)], r);
            const vec3 a = P[fc[0]], bb = P[fc[1]], cc = P[fc[2]];
            const bool quad = fc[3] >= 0;
            const vec3 d = quad ? P[fc[3]] : cc;
            auto exact = [&](int i, int j, int k) {
                const int l = Tiles::local(i, j, k);
                const vec3 p(g.origin.x + float(i) * g.cell, g.origin.y + float(j) * g.cell, g.origin.z + float(k) * g.cell);
                float& best = d2[l];
                float e = length2(closestOnTriangle(p, a, bb, cc) - p);
                if (e < best)
                    best = e;
                if (quad)
                {
                    e = length2(closestOnTriangle(p, a, cc, d) - p);
                    if (e < best)
                        best = e;
                }
                if (best < bound[l])
                {
                    bound[l] = best * 1.0001f + slack2;
                    root[l] = std::min(std::sqrt(bound[l]), nearRoot);
                }
            };
            // Only samples whose bound the face's capsule comes within.
            for (int k = r[4]; k <= r[5]; ++k)
                for (int j = r[2]; j <= r[3]; ++j)
                {
                    const float y = g.origin.y + float(j) * g.cell, z = g.origin.z + float(k) * g.cell;
                    const float* rt = root + Tiles::local(0, j, k);
#if defined(__SSE2__)
                    for (int q = (r[0] - i0) & ~3; q <= r[1] - i0; q += 4)
                    {
                        const __m128 reach = _mm_add_ps(_mm_loadu_ps(rt + q), _mm_set1_ps(cap.rho));
                        unsigned in =
                            unsigned(_mm_movemask_ps(_mm_cmple_ps(cap.dist2(xs(q), y, z), _mm_mul_ps(reach, reach))));
                        // Lanes before and past the run.
                        const int from = std::max(0, r[0] - i0 - q), to = std::min(3, r[1] - i0 - q);
                        in &= (0xFu << from) & (0xFu >> (3 - to));
                        for (; in; in &= in - 1)
                            exact(i0 + q + __builtin_ctz(in), j, k);
                    }
#else
                    for (int i = r[0]; i <= r[1]; ++i)
                    {
                        const float reach = rt[i - i0] + cap.rho;
                        if (cap.dist2(vec3(g.origin.x + float(i) * g.cell, y, z)) <= reach * reach)
                            exact(i, j, k);
                    }
#endif
                }
        }
        // A long face more than two cells off every sample of the tile gives
        // the samples of its box only a rough distance: they are in the
        // band, and what the distance is does not matter.
        for (const int f : beyond)
        {
            int r[6];
            clip(boxes[size_t(f)], r);
            for (int k = r[4]; k <= r[5]; ++k)
                for (int j = r[2]; j <= r[3]; ++j)
                    for (int i = r[0]; i <= r[1]; ++i)
                    {
                        float& e = d2[Tiles::local(i, j, k)];
                        e = std::min(e, rough2);
                    }
        }
        float* val = T.value.data() + size_t(s) * kTileSamples;
        uint8_t* re = T.reached.data() + size_t(s) * kTileSamples;
        uint8_t* ro = T.rough.data() + size_t(s) * kTileSamples;
        // The votes of the samples listed, in batches, and their signs.
        auto voteAll = [&](const int* list, int n) {
            for (int from = 0; from < n; from += RayBins::kBatch)
            {
                const int m = std::min(RayBins::kBatch, n - from);
                vec3 ps[RayBins::kBatch];
                for (int q = 0; q < m; ++q)
                {
                    const int l = list[from + q];
                    const int i = i0 + (l & 7), j = j0 + ((l >> 3) & 7), k = k0 + (l >> 6);
                    ps[q] = vec3(g.origin.x + float(i) * g.cell, g.origin.y + float(j) * g.cell,
                                 g.origin.z + float(k) * g.cell);
                }
                Crossings c0[RayBins::kBatch], c1[RayBins::kBatch];
                bins0.crossings(ps, m, !closed, c0);
                bins1.crossings(ps, m, !closed, c1);
                for (int q = 0; q < m; ++q)
                {
                    const int l = list[from + q];
                    const int in = int(c0[q].ahead > 0 && (closed || c0[q].behind > 0)) +
                                   int(c1[q].ahead > 0 && (closed || c1[q].behind > 0));
                    // Negative also at distance 0; a split waits for the third direction.
                    if (in == 2)
                        val[l] = -std::max(val[l], FLT_MIN);
                    else if (in == 1)
                        re[l] = kSplit;
                }
            }
        };
        // Samples within a cell of the surface (of a closed source: those
        // farther off wait for a neighbour's sign, see settleFar).
        int voters[kTileSamples], nVoters = 0;
        for (int l = 0; l < kTileSamples; ++l)
        {
            re[l] = 0;
            ro[l] = 0;
            if (!(d2[l] < 3e38f))
            {
                if (!(bound[l] < 1e38f))
                {
                    val[l] = kUnknown;
                    continue;
                }
                // Farther than near2 from every face (closed sources only).
                ro[l] = 1;
                val[l] = std::sqrt(bound[l]);
                re[l] = kPending;
                continue;
            }
            ro[l] = d2[l] <= exact2 ? 0 : 1;
            val[l] = std::sqrt(d2[l]);
            if (closed && d2[l] > near2)
                re[l] = kPending;
            else
                voters[nVoters++] = l;
        }
        voteAll(voters, nVoters);
    }
    if (closed)
        settleFar(T, vote);
    decideSplits(src, planes, piece, T, dirs[2], closed, extent);
}

// The faces whose widened box reaches each brick, ascending.
void listBricks(const Mesh& src, Tiles& T)
{
    const long F = long(src.faces.size());
    T.bx = (T.g.nx + kBrick - 1) / kBrick;
    T.by = (T.g.ny + kBrick - 1) / kBrick;
    T.bz = (T.g.nz + kBrick - 1) / kBrick;
    const size_t n = size_t(T.bx) * size_t(T.by) * size_t(T.bz);
    std::vector<int>& count = T.brickAt;
    count.assign(n + 1, 0);
    // A long face is listed only in the bricks its capsule comes within a
    // cell of: the pulls need every face within a cell of a point.
    const VoxelGrid& g = T.g;
    const float longFace = 2 * g.cell;
    const float brickReach = (1 + 0.5f * std::sqrt(3.0f) * float(kBrick)) * g.cell * 1.001f;
    auto each = [&](long f, auto&& fn) {
        const Box& b = T.box[size_t(f)];
        const bool thin = T.radius[size_t(f)] > longFace;
        const Capsule& cap = T.capsule[size_t(f)];
        const float reach = brickReach + cap.rho;
        for (int k = b.lo[2] / kBrick; k <= b.hi[2] / kBrick; ++k)
            for (int j = b.lo[1] / kBrick; j <= b.hi[1] / kBrick; ++j)
                for (int i = b.lo[0] / kBrick; i <= b.hi[0] / kBrick; ++i)
                {
                    if (thin)
                    {
                        const vec3 mid = g.origin + vec3(float(i * kBrick) + 2, float(j * kBrick) + 2, float(k * kBrick) + 2) * g.cell;
                        if (cap.dist2(mid) > reach * reach)
                            continue;
                    }
                    fn(size_t(i) + size_t(T.bx) * (size_t(j) + size_t(T.by) * size_t(k)));
                }
    };
    const size_t V = src.positions.size();
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
        if (validFace(src.faces[size_t(f)], V))
            each(f, [&](size_t b) { __atomic_fetch_add(&count[b + 1], 1, __ATOMIC_RELAXED); });
    for (size_t b = 0; b < n; ++b)
        count[b + 1] += count[b];
    const size_t total = size_t(count[n]);
    sysmem::resizeLarge(T.brickFace, total);
    std::vector<int> cursor(count.begin(), count.end() - 1);
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
        if (validFace(src.faces[size_t(f)], V))
            each(f, [&](size_t b) { T.brickFace[size_t(__atomic_fetch_add(&cursor[b], 1, __ATOMIC_RELAXED))] = int(f); });
    sysmem::resizeLarge(T.brickBall, total);
    for (auto& a : T.brickBox)
    {
        sysmem::resizeLarge(a, total + kBrickPad);
        std::fill(a.begin() + long(total), a.end(), int16_t(0));
    }
    const long LB = long(n);
#pragma omp parallel for schedule(dynamic, 32) if (long(total) > kSerialMin)
    for (long b = 0; b < LB; ++b)
    {
        const size_t first = size_t(count[size_t(b)]), last = size_t(count[size_t(b) + 1]);
        std::sort(T.brickFace.data() + first, T.brickFace.data() + last);
        for (size_t e = first; e < last; ++e)
        {
            const size_t f = size_t(T.brickFace[e]);
            const Box& x = T.box[f];
            for (int a = 0; a < 3; ++a)
            {
                T.brickBox[a][e] = int16_t(x.lo[a]);
                T.brickBox[3 + a][e] = int16_t(x.hi[a]);
            }
            const vec3 c = T.centre[f];
            T.brickBall[e] = vec4{c.x, c.y, c.z, T.radius[f]};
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

// A rough distance (over two cells, from the tile's faces only) matters
// only where the sample's sign differs from a neighbour's, in the crossing
// of that edge; there the whole mesh gives the exact one.
void refineRough(const Mesh& src, Tiles& T)
{
    const VoxelGrid& g = T.g;
    const long nb = long(T.bandTile.size());
#pragma omp parallel for schedule(dynamic, 16) if (nb > kSerialTiles)
    for (long s = 0; s < nb; ++s)
    {
        const size_t t = size_t(T.bandTile[size_t(s)]);
        const int i0 = int(t % size_t(T.tx)) * kTile, j0 = int((t / size_t(T.tx)) % size_t(T.ty)) * kTile,
                  k0 = int(t / (size_t(T.tx) * size_t(T.ty))) * kTile;
        float* val = T.value.data() + size_t(s) * kTileSamples;
        const uint8_t* ro = T.rough.data() + size_t(s) * kTileSamples;
        for (int l = 0; l < kTileSamples; ++l)
        {
            if (!ro[l])
                continue;
            const int i = i0 + (l & 7), j = j0 + ((l >> 3) & 7), k = k0 + (l >> 6);
            const bool in = val[l] < 0;
            const bool edge = (i > 0 && (T.at(i - 1, j, k) < 0) != in) || (i + 1 < g.nx && (T.at(i + 1, j, k) < 0) != in) ||
                              (j > 0 && (T.at(i, j - 1, k) < 0) != in) || (j + 1 < g.ny && (T.at(i, j + 1, k) < 0) != in) ||
                              (k > 0 && (T.at(i, j, k - 1) < 0) != in) || (k + 1 < g.nz && (T.at(i, j, k + 1) < 0) != in);
            if (!edge)
                continue;
            const vec3 p(g.origin.x + float(i) * g.cell, g.origin.y + float(j) * g.cell, g.origin.z + float(k) * g.cell);
            const float d = std::sqrt(length2(src.closestPoint(p) - p));
            val[l] = in ? -d : d;
        }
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

// Surface nets: one point per sheet of each cell whose corners change sign
// (one sheet in all but cells where two sheets pass), at the mean of the
// sheet's edge crossings, and one quad per sign-changing sample edge.
//
// Where the cells on both sides of a face each have one sheet through both
// crossing pairs of that face, their two points would be joined twice (a
// tube collapsed to an edge shared by four quads); that face joins its
// crossings the other way, which splits both sheets. Such faces are rare:
// the points are then made once more.
void surfaceNets(const Tiles& T, Mesh& out)
{
    const VoxelGrid& g = T.g;
    const CubeSheetTable& sh = cubeSheets();
    static const QuadEdges quadEdges;
    const std::vector<uint8_t> near = nearBandTiles(T);
    const float least = 0.05f * g.cell;
    auto away = [least](float v) { return v < 0 ? std::min(v, -least) : std::max(v, least); };
    const bool busy = long(T.bandTile.size()) > kSerialTiles;

    // Per near tile: the first point and the corner pattern of each cell
    // whose lowest corner lies in it.
    std::vector<int> cellSlot(T.slot.size(), -1);
    int nearCount = 0;
    for (size_t t = 0; t < near.size(); ++t)
        if (near[t])
            cellSlot[t] = nearCount++;
    std::vector<int> cellPoint;
    std::vector<uint8_t> cellConf;
    sysmem::resizeLarge(cellPoint, size_t(nearCount) * kTileSamples);
    sysmem::resizeLarge(cellConf, size_t(nearCount) * kTileSamples);

    // Cells (linear index of the lowest corner) whose faces join the other way.
    std::unordered_map<uint64_t, uint8_t> joins;
    const uint64_t nx = uint64_t(g.nx), nxy = uint64_t(g.nx) * uint64_t(g.ny);
    const CubeLattice lattice{nx, nxy, {g.nx - 1, g.ny - 1, g.nz - 1}};
    auto joinOf = [&](uint64_t cell) {
        const auto it = joins.find(cell);
        return it == joins.end() ? 0 : int(it->second);
    };
    auto confAt = [&](int i, int j, int k) {
        int conf = 0;
        for (int c = 0; c < 8; ++c)
            conf |= T.at(i + kCubeCorner[c][0], j + kCubeCorner[c][1], k + kCubeCorner[c][2]) < 0 ? 1 << c : 0;
        return conf;
    };

    // Points, slice by slice in parallel; numbered afterwards in slice order.
    // A slice's cells: the cell (its place in the near tiles) and the slice's
    // index of its first point.
    const int cz = g.nz - 1;
    std::vector<std::vector<vec3>> slicePoints(static_cast<size_t>(cz));
    std::vector<std::vector<std::pair<int, int>>> sliceCells(static_cast<size_t>(cz));
    std::vector<std::vector<uint64_t>> sliceTunnels(static_cast<size_t>(cz));
    for (int round = 0;; ++round)
    {
#pragma omp parallel for schedule(dynamic, 1) if (busy)
        for (int k = 0; k < cz; ++k)
        {
            std::vector<vec3>& pts = slicePoints[size_t(k)];
            std::vector<std::pair<int, int>>& cells = sliceCells[size_t(k)];
            std::vector<uint64_t>& tunnels = sliceTunnels[size_t(k)];
            pts.clear();
            cells.clear();
            tunnels.clear();
            for (int j = 0; j < g.ny - 1; ++j)
                for (int ti = 0; ti < T.tx; ++ti)
                {
                    const size_t t = T.tileOf(ti * kTile, j, k);
                    if (!near[t])
                        continue;
                    const int iBeg = ti * kTile, iEnd = std::min(ti * kTile + kTile, g.nx - 1);
                    // The four sample rows the cells of this run stand on.
                    float rows[4][kTile + 1];
                    for (int r = 0; r < 4; ++r)
                        T.row(iBeg, iEnd - iBeg + 1, j + (r & 1), k + (r >> 1), rows[r]);
                    for (int i = iBeg; i < iEnd; ++i)
                    {
                        float v[8];
                        int conf = 0;
                        for (int c = 0; c < 8; ++c)
                        {
                            v[c] = rows[(c >> 1) & 3][i - iBeg + (c & 1)];
                            conf |= v[c] < 0 ? 1 << c : 0;
                        }
                        if (conf == 0 || conf == 255)
                            continue;
                        const int8_t* of = sh.of[conf];
                        int n = sh.count[conf];
                        int tunnel = sh.tunnel[conf];
                        const uint64_t id = uint64_t(i) + nx * uint64_t(j) + nxy * uint64_t(k);
                        int8_t own[12];
                        if (tunnel && round > 0)
                            if (const int join = joinOf(id))
                            {
                                const CubeSheets c(conf, join);
                                std::copy(c.of, c.of + 12, own);
                                of = own;
                                n = c.count;
                                tunnel = c.tunnel;
                            }
                        if (tunnel)
                            tunnels.push_back(id);
                        float sum[4][3] = {};
                        int crossings[4] = {};
                        for (int e = 0; e < 12; ++e)
                        {
                            const int q = of[e];
                            if (q < 0)
                                continue;
                            // Values held off zero keep crossings off the
                            // samples, so no two cells share a point.
                            const float va = away(v[kCubeEdge[e][0]]), vb = away(v[kCubeEdge[e][1]]);
                            const float s = va / (va - vb);
                            const int* ca = kCubeCorner[kCubeEdge[e][0]];
                            const int* cb = kCubeCorner[kCubeEdge[e][1]];
                            for (int a = 0; a < 3; ++a)
                                sum[q][a] += float(ca[a]) + s * float(cb[a] - ca[a]);
                            ++crossings[q];
                        }
                        const int cell = Tiles::local(i, j, k) | int(cellSlot[t]) << 9;
                        cells.push_back({cell, int(pts.size())});
                        cellConf[size_t(cell >> 9) * kTileSamples + size_t(cell & 511)] = uint8_t(conf);
                        for (int q = 0; q < n; ++q)
                        {
                            const float inv = 1.0f / float(crossings[q]);
                            pts.push_back(g.origin + vec3(float(i) + sum[q][0] * inv, float(j) + sum[q][1] * inv,
                                                          float(k) + sum[q][2] * inv) *
                                                         g.cell);
                        }
                    }
                }
        }
        // Faces where both cells have one sheet through both crossing pairs.
        bool more = false;
        for (const auto& list : sliceTunnels)
            more = joinTunnels(list, lattice, confAt, joins) || more;
        // Each round splits sheets and never joins them, so a second round
        // finds nothing new; the bound only guards the loop.
        if (!more || round == 3)
            break;
    }
    std::vector<std::vector<uint64_t>>().swap(sliceTunnels);

    size_t total = 0;
    std::vector<size_t> first(size_t(cz) + 1, 0);
    for (int k = 0; k < cz; ++k)
    {
        first[size_t(k)] = total;
        total += slicePoints[size_t(k)].size();
    }
    first[size_t(cz)] = total;
    std::fill(cellPoint.begin(), cellPoint.end(), -1);
    sysmem::resizeLarge(out.positions, total);
#pragma omp parallel for schedule(dynamic, 1) if (busy)
    for (int k = 0; k < cz; ++k)
    {
        const std::vector<vec3>& pts = slicePoints[size_t(k)];
        std::copy(pts.begin(), pts.end(), out.positions.begin() + long(first[size_t(k)]));
        for (const auto& c : sliceCells[size_t(k)])
            cellPoint[size_t(c.first >> 9) * kTileSamples + size_t(c.first & 511)] = int(first[size_t(k)]) + c.second;
        std::vector<vec3>().swap(slicePoints[size_t(k)]);
        std::vector<std::pair<int, int>>().swap(sliceCells[size_t(k)]);
    }

    // The point of the sheet through cell (i, j, k) that crosses its cell edge e.
    auto pointOf = [&](int i, int j, int k, int e) -> int {
        if (i < 0 || j < 0 || k < 0)
            return -1;
        const int s = cellSlot[T.tileOf(i, j, k)];
        if (s < 0)
            return -1;
        const size_t at = size_t(s) * kTileSamples + size_t(Tiles::local(i, j, k));
        const int p = cellPoint[at];
        if (p < 0)
            return -1;
        const int conf = cellConf[at];
        if (!joins.empty() && sh.tunnel[conf])
            if (const int join = joinOf(uint64_t(i) + nx * uint64_t(j) + nxy * uint64_t(k)))
                return p + CubeSheets(conf, join).of[e];
        return p + sh.of[conf][e];
    };

    // Quads, slice by slice in the same order.
    const int qz = g.nz - 2;
    std::vector<std::vector<Face>> sliceQuads(size_t(std::max(qz, 0)));
#pragma omp parallel for schedule(dynamic, 1) if (busy)
    for (int k = 1; k <= qz; ++k)
    {
        std::vector<Face>& quads = sliceQuads[size_t(k - 1)];
        for (int j = 1; j <= g.ny - 2; ++j)
            for (int ti = 0; ti < T.tx; ++ti)
            {
                if (!near[T.tileOf(ti * kTile, j, k)])
                    continue;
                const int iBeg = std::max(ti * kTile, 1), iEnd = std::min(ti * kTile + kTile, g.nx - 1);
                if (iBeg >= iEnd)
                    continue;
                // This row of samples with one more, and the rows above in y and z.
                float rows[3][kTile + 1];
                T.row(iBeg, iEnd - iBeg + 1, j, k, rows[0]);
                T.row(iBeg, iEnd - iBeg, j + 1, k, rows[1]);
                T.row(iBeg, iEnd - iBeg, j, k + 1, rows[2]);
                for (int i = iBeg; i < iEnd; ++i)
                {
                    const int c = i - iBeg;
                    const bool pIn = rows[0][c] < 0;
                    for (int a = 0; a < 3; ++a)
                    {
                        const bool qIn = (a == 0 ? rows[0][c + 1] : rows[a][c]) < 0;
                        if (pIn == qIn)
                            continue;
                        int c[4];
                        bool whole = true;
                        for (int r = 0; r < 4 && whole; ++r)
                        {
                            c[r] = pointOf(i + kQuad[a][r][0], j + kQuad[a][r][1], k + kQuad[a][r][2], quadEdges.edge[a][r]);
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

// The nearest source point to x among the faces listed for the tile of the
// sample below x, and its face. Every face within a cell of x is listed
// there, so a nearest point within a cell is the mesh's; false otherwise
// (or outside the grid), and the caller asks the whole mesh.
bool nearestFromTiles(const Mesh& src, const Tiles& T, vec3 x, vec3& best, int& face)
{
    const VoxelGrid& g = T.g;
    float idx[3];
    const int n[3] = {g.nx, g.ny, g.nz};
    for (int a = 0; a < 3; ++a)
    {
        idx[a] = (x[a] - g.origin[a]) / g.cell;
        if (!(idx[a] >= 0) || !(idx[a] < float(n[a] - 1)))
            return false;
    }
    const size_t t = size_t(int(idx[0]) / kBrick) +
                     size_t(T.bx) * (size_t(int(idx[1]) / kBrick) + size_t(T.by) * size_t(int(idx[2]) / kBrick));
    const vec3* P = src.positions.data();
    float bestD = 3e38f, root = 1.8e19f;
    face = -1;
    // x lies in a face's box [lo, hi] (integer bounds) when lo <= floor(x)
    // and ceil(x) <= hi on every axis.
    int16_t below[3], above[3];
    for (int a = 0; a < 3; ++a)
    {
        below[a] = int16_t(int(idx[a]));
        above[a] = int16_t(int(std::ceil(idx[a])));
    }
    const float longFace = 2 * g.cell;
    auto visit = [&](int e) {
        const vec4 ball = T.brickBall[size_t(e)];
        const float reach = root + ball.w;
        if (length2(x - vec3(ball.x, ball.y, ball.z)) > reach * reach)
            return;
        const int f = T.brickFace[size_t(e)];
        if (ball.w > longFace)
        {
            const Capsule& cap = T.capsule[size_t(f)];
            const float near = root + cap.rho;
            if (cap.dist2(x) > near * near)
                return;
        }
        if (closerOnFace(P, src.faces[size_t(f)], x, bestD, best))
            face = f;
        if (face == f)
            root = std::sqrt(bestD * 1.0001f + 1e-30f);
    };
    const int first = T.brickAt[t], last = T.brickAt[t + 1];
    const int16_t* box[6];
    for (int a = 0; a < 6; ++a)
        box[a] = T.brickBox[a].data();
#if defined(__SSE2__)
    const __m128i lo[3] = {_mm_set1_epi16(below[0]), _mm_set1_epi16(below[1]), _mm_set1_epi16(below[2])};
    const __m128i hi[3] = {_mm_set1_epi16(above[0]), _mm_set1_epi16(above[1]), _mm_set1_epi16(above[2])};
    for (int it = first; it < last; it += 8)
    {
        __m128i out = _mm_setzero_si128();
        for (int a = 0; a < 3; ++a)
        {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box[a] + it));
            const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box[3 + a] + it));
            out = _mm_or_si128(out, _mm_or_si128(_mm_cmpgt_epi16(l, lo[a]), _mm_cmplt_epi16(h, hi[a])));
        }
        // Two mask bits per entry; entries past the list's end are off.
        unsigned in = ~unsigned(_mm_movemask_epi8(out)) & 0x5555u;
        if (last - it < 8)
            in &= (1u << (2 * (last - it))) - 1;
        for (; in; in &= in - 1)
            visit(it + (__builtin_ctz(in) >> 1));
    }
#else
    for (int it = first; it < last; ++it)
    {
        bool inside = true;
        for (int a = 0; a < 3; ++a)
            inside = inside && box[a][it] <= below[a] && above[a] <= box[3 + a][it];
        if (inside)
            visit(it);
    }
#endif
    return face >= 0 && bestD < 0.999f * g.cell * g.cell;
}

// Moves every point the given share of the way to its nearest source point;
// with `attrs`, also takes colour and mask from the nearest corner of the
// face found there.
void pull(Mesh& out, const Mesh& src, const Tiles& T, float share, bool attrs, bool carryColours)
{
    const long V = long(out.positions.size());
    const size_t SV = src.positions.size();
    const bool colours = attrs && carryColours && src.colors.size() == SV;
    const bool masks = attrs && src.mask.size() == SV;
#pragma omp parallel for schedule(dynamic, 1024) if (V > 4096)
    for (long v = 0; v < V; ++v)
    {
        const vec3 p = out.positions[size_t(v)];
        int f = -1;
        vec3 c;
        if (!nearestFromTiles(src, T, p, c, f))
            c = src.closestPoint(p, nullptr, &f);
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
    // Rounding in the sample positions and the distance and crossing tests
    // stays far below this.
    float reach = 0;
    for (int a = 0; a < 3; ++a)
        reach = std::max(reach, std::max(std::fabs(T.g.origin[a]),
                                         std::fabs(T.g.origin[a] + float(std::max(T.g.nx, std::max(T.g.ny, T.g.nz))) * T.g.cell)));
    T.tol = std::max(1e-4f * T.g.cell, 16 * FLT_EPSILON * reach);
    T.slot.assign(size_t(T.tx) * size_t(T.ty) * size_t(T.tz), -1);
    sampleBand(*s, T);
    floodOutside(T);
    refineRough(*s, T);
    surfaceNets(T, out);
    listBricks(*s, T);
    if (out.positions.empty())
    {
        out.faces.clear();
        out.groups.clear();
        return out;
    }
    out.ensureAttributes();
    pull(out, *s, T, 0.85f, true, carryColours);
    out.buildAdjacency();
    smooth(out);
    pull(out, *s, T, 0.9f, false, false);
    // A piece wrapped round an open sheet, or round a sliver thinner than the
    // grid can hold, comes back flat: a closed piece without volume is none.
    if (dropFlatPieces(out, kVoxelFlat * double(T.g.cell)) > 0)
    {
        if (out.faces.empty())
        {
            Mesh none;
            none.name = src.name;
            none.xf = src.xf;
            return none;
        }
        out.topologyChanged();
        return out;
    }
    // The faces are those the adjacency was built for: the rest of
    // topologyChanged.
    out.computeNormals();
    out.buildBVH();
    return out;
}

}  // namespace ops
