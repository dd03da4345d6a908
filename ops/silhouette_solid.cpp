// The silhouette solid: its outlines, its signed distance, the inside cells,
// the repair of corner patterns that would not be manifold, and the whole
// build from a mesh.
#include "ops/silhouette_solid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ops/volume.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ops {

namespace {

// Pixel coordinates of P in the image of outline o over grid g; false when
// P lies outside [0, width - 1.001] x [0, height - 1.001] (or is not finite).
inline bool pixelOf(const AxisOutline& o, const Cells& g, vec3 P, float& x, float& y)
{
    x = (P[o.u] - g.origin[o.u]) / o.pixel - 0.5f;
    y = (P[o.v] - g.origin[o.v]) / o.pixel - 0.5f;
    return x >= 0 && y >= 0 && x <= float(o.width) - 1.001f && y <= float(o.height) - 1.001f;
}

// Bilinear sample of a width-wide field at a point known to be inside.
inline float bilinear(const float* f, int width, float x, float y)
{
    const int x0 = int(x), y0 = int(y);
    const float fx = x - float(x0), fy = y - float(y0);
    const float* r0 = f + size_t(x0) + size_t(y0) * size_t(width);
    const float* r1 = r0 + width;
    return (r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy;
}

// The bilinear samples of the four side-by-side floats of every pixel of a
// width-wide field at a point known to be inside: each the same as
// `bilinear` on its own.
inline void bilinear4(const float* f, int width, float x, float y, float out[4])
{
    const int x0 = int(x), y0 = int(y);
    const float fx = x - float(x0), fy = y - float(y0);
    const float* r0 = f + 4 * (size_t(x0) + size_t(y0) * size_t(width));
    const float* r1 = r0 + 4 * size_t(width);
#ifdef __SSE2__
    const __m128 gx = _mm_set1_ps(1 - fx), hx = _mm_set1_ps(fx);
    const __m128 top = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r0), gx), _mm_mul_ps(_mm_loadu_ps(r0 + 4), hx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r1), gx), _mm_mul_ps(_mm_loadu_ps(r1 + 4), hx));
    _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(1 - fy)), _mm_mul_ps(bottom, _mm_set1_ps(fy))));
#else
    for (int k = 0; k < 4; ++k)
        out[k] = (r0[k] * (1 - fx) + r0[4 + k] * fx) * (1 - fy) + (r1[k] * (1 - fx) + r1[4 + k] * fx) * fy;
#endif
}

// The largest `sharp` value of the three axes at P, 1000 * p off an image.
float sharpAt(const SilhouetteSolid& s, vec3 P)
{
    float m = -1e30f;
    for (int a = 0; a < 3; ++a)
    {
        const AxisOutline& o = s.axes[size_t(a)];
        float x, y;
        const float v = pixelOf(o, s.grid, P, x, y) ? bilinear(o.sharp.data(), o.width, x, y) : 1000 * s.pixel;
        m = std::max(m, v);
    }
    return m;
}

inline float smoothStep(float x) { return x * x * (3 - 2 * x); }

// One axis evaluated at a point: value, 3-D normal and pixel position.
struct AxisAt
{
    float v[3];
    vec3 n[3];
    float x[3], y[3];
    float radius[3];  // the radius field's sample where limited
    bool in[3];
};

// The signed distances at (x, y), in pixels, to the tangent lines of the
// nearest outline points of the four pixels around it. On a convex stretch of
// the outline each is a lower bound that the nearest one meets, and the
// bilinear value an upper bound; on a concave one the other way round. So
// the largest line replaces a bilinear value above it, the smallest one a
// bilinear value below it, each with the line's own normal. A line that
// disagrees with the bilinear value by more than a pixel is not the local
// outline and is not taken.
inline void mendCorner(const float* field, const float* foot, int width, float x, float y, float p, float& v,
                       float& nu, float& nv)
{
    const int x0 = int(x), y0 = int(y);
    float lo = -1e30f, hi = 1e30f, loU = 0, loV = 0, hiU = 0, hiV = 0;
    for (int k = 0; k < 4; ++k)
    {
        const int px = x0 + (k & 1), py = y0 + (k >> 1);
        const size_t i = size_t(px) + size_t(py) * size_t(width);
        const float ex = foot[2 * i], ey = foot[2 * i + 1];
        float du = float(px) - ex, dv = float(py) - ey;
        const float len = std::sqrt(du * du + dv * dv);
        if (!(len > 1e-3f))
            continue;
        const float k1 = (field[4 * i] > 0 ? 1 : -1) / len;
        du *= k1;
        dv *= k1;
        const float d = du * (x - ex) + dv * (y - ey);
        if (d > lo)
        {
            lo = d;
            loU = du;
            loV = dv;
        }
        if (d < hi)
        {
            hi = d;
            hiU = du;
            hiV = dv;
        }
    }
    const float bil = v / p;
    if (bil >= lo && bil - lo < 1)
    {
        v = lo * p;
        nu = loU;
        nv = loV;
    }
    else if (bil <= hi && hi - bil < 1)
    {
        v = hi * p;
        nu = hiU;
        nv = hiV;
    }
}

inline void axesAt(const SilhouetteSolid& s, vec3 P, AxisAt& A)
{
    const float p = s.pixel;
    for (int a = 0; a < 3; ++a)
    {
        const AxisOutline& o = s.axes[size_t(a)];
        A.n[a] = vec3(0, 0, 0);
        A.in[a] = pixelOf(o, s.grid, P, A.x[a], A.y[a]);
        if (!A.in[a])
        {
            A.v[a] = 1000 * p;
            continue;
        }
        float q[4];
        bilinear4(s.fields[size_t(a)].data(), o.width, A.x[a], A.y[a], q);
        A.v[a] = q[0];
        A.radius[a] = q[3];
        const float gu = q[1], gv = q[2];
        const float len = std::max(std::sqrt(gu * gu + gv * gv), 0.5f * p);
        A.n[a][o.u] = gu / len;
        A.n[a][o.v] = gv / len;
    }
}

// The corner mending of the bilinear samples of A on a sharp solid, for the
// axes whose bilinear value reaches `floor`.
inline void mendAxes(const SilhouetteSolid& s, AxisAt& A, float floor = -1e30f)
{
    for (int a = 0; a < 3; ++a)
    {
        const AxisOutline& o = s.axes[size_t(a)];
        const std::vector<float>& foot = s.nearest[size_t(a)];
        if (A.in[a] && !foot.empty() && A.v[a] >= floor)
            mendCorner(s.fields[size_t(a)].data(), foot.data(), o.width, A.x[a], A.y[a], s.pixel, A.v[a],
                       A.n[a][o.u], A.n[a][o.v]);
    }
}

// The corners of the six faces of a 2 x 2 x 2 pattern, in increasing order:
// face 2 d + s holds the corners whose bit d equals s.
struct FaceCorners
{
    int q[6][4];
    FaceCorners()
    {
        for (int f = 0; f < 6; ++f)
        {
            const int d = f / 2, side = f % 2;
            int k = 0;
            for (int c = 0; c < 8; ++c)
                if (((c >> d) & 1) == side)
                    q[f][k++] = c;
        }
    }
};
const FaceCorners kFaces;

// Whether the corners of `pattern` with bit state `set` form more than one
// group, corners linked along cube edges.
bool split(int pattern, bool set)
{
    int members = 0;
    for (int c = 0; c < 8; ++c)
        if (((pattern >> c) & 1) == int(set))
            members |= 1 << c;
    if (members == 0)
        return false;
    int reached = members & -members;
    for (int grow = 0; grow < 8; ++grow)
        for (int c = 0; c < 8; ++c)
            if ((reached >> c) & 1)
                for (int b = 0; b < 3; ++b)
                    reached |= members & (1 << (c ^ (1 << b)));
    return reached != members;
}

}  // namespace

float silhouetteRadius(float polish, float extent, float h)
{
    if (!std::isfinite(polish) || !std::isfinite(extent))
        return std::nanf("");
    if (polish < 0)
        return 0;
    const float r = extent * std::min(polish, 1.0f) * 0.1f;
    return r > 0 ? std::max(r, h) : 0.0f;
}

bool silhouetteOutlines(const Mesh& m, int resolution, float polish, SilhouetteSolid& s)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    s.grid = cellsFor(lo, hi, resolution);
    if (s.grid.empty() || m.faces.empty())
        return false;
    const float h = s.grid.size;
    s.pixel = 0.25f * h;
    float big = 0;
    for (int a = 0; a < 3; ++a)
        big = std::max({big, std::fabs(lo[a]), std::fabs(hi[a])});
    const float tol = 2e-6f * big;
    const vec3 ext = hi - lo;
    s.radius = silhouetteRadius(polish, std::max({ext.x, ext.y, ext.z}), h);
    if (!std::isfinite(s.radius))
        return false;
    const std::array<OutlineSegs, 3> segs = contourSegments(m, s.grid, tol);
    for (int a = 0; a < 3; ++a)
    {
        s.nearest[size_t(a)].clear();
        if (!buildOutline(s.axes[size_t(a)], m, s.grid, a, segs[size_t(a)], s.radius,
                          s.radius > 0 ? nullptr : &s.nearest[size_t(a)]))
            return false;
    }
    silhouetteFields(s);
    return true;
}

void silhouetteFields(SilhouetteSolid& s)
{
    for (int a = 0; a < 3; ++a)
    {
        const AxisOutline& o = s.axes[size_t(a)];
        const long n = long(o.width) * long(o.height);
        const bool limited = !o.radius.empty();
        std::vector<float>& f = s.fields[size_t(a)];
        f.resize(size_t(n) * 4);
#pragma omp parallel for schedule(static)
        for (long i = 0; i < n; ++i)
        {
            float* q = f.data() + 4 * size_t(i);
            q[0] = o.rounded[size_t(i)];
            q[1] = o.gradU[size_t(i)];
            q[2] = o.gradV[size_t(i)];
            q[3] = limited ? o.radius[size_t(i)] : 0.0f;
        }
        s.limited[size_t(a)] = limited;
    }
}

void silhouetteAxes(const SilhouetteSolid& s, vec3 P, float value[3], vec3 normal[3])
{
    AxisAt A;
    axesAt(s, P, A);
    if (!(s.radius > 0))
        mendAxes(s, A);
    for (int a = 0; a < 3; ++a)
    {
        value[a] = A.v[a];
        normal[a] = A.n[a];
    }
}

namespace {

// silhouetteSdf of a sharp solid from its axes' bilinear samples, the
// largest m: the largest axis value after the corner mending, with its
// normal.
__attribute__((noinline)) float sharpSdf(const SilhouetteSolid& s, AxisAt& A, float m, vec3* normal)
{
    // Mending moves a value by less than a pixel: an axis more than two
    // pixels below the largest cannot lead.
    mendAxes(s, A, m - 2 * s.pixel);
    int lead = 0;
    for (int a = 1; a < 3; ++a)
        if (A.v[a] > A.v[lead])
            lead = a;
    if (normal)
        *normal = A.n[lead];
    return A.v[lead];
}

}  // namespace

float silhouetteSdf(const SilhouetteSolid& s, vec3 P, vec3* normal, float* radius)
{
    if (radius)
        *radius = 0;
    AxisAt A;
    axesAt(s, P, A);
    int lead = 0;
    for (int a = 1; a < 3; ++a)
        if (A.v[a] > A.v[lead])
            lead = a;
    const float m = A.v[lead];
    const float r = s.radius, h = s.grid.size, p = s.pixel;
    auto plain = [&]() {
        if (normal)
            *normal = A.n[lead];
        return m;
    };
    if (!(r > 0))
        return sharpSdf(s, A, m, normal);
    if (m + r <= 0 || m >= 100 * p)
        return plain();

    // The local radius: limited near thin parts and inner corners, and
    // where two outline surfaces meet at a sharp inner angle.
    float l = r;
    for (int a = 0; a < 3; ++a)
    {
        if (!s.limited[size_t(a)])
            continue;
        const float sample = A.in[a] ? A.radius[a] : r;
        l = std::min(l, 0.85f * sample);
    }
    static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pr : kPairs)
    {
        const int a = pr[0], b = pr[1];
        const float c = dot(A.n[a], A.n[b]);
        if (c < -0.25f)
        {
            const float t1 = (c + 0.65f) / 0.4f;
            const float t2 = -(A.v[a] + A.v[b]) / 2 / std::sqrt((1 - c) / 2);
            l = std::min(l, 0.85f * (std::max(0.0f, t1) * 2 * r + std::max(0.0f, t2)));
        }
    }
    if (l < h)
    {
        const float t = l / (0.25f * h) - 3;
        l = t < 0 ? 0 : l * smoothStep(std::min(t, 1.0f));
    }
    if (l <= 0.02f * h || l + m <= 0)
        return plain();

    // The nearest point of the solid shrunk by l, bounded near P by the
    // planes n_a . x + (v_a + l) <= 0, found over the sets of active planes.
    const double L = l;
    double n[3][3], b[3], G[3][3];
    for (int a = 0; a < 3; ++a)
    {
        for (int k = 0; k < 3; ++k)
            n[a][k] = A.n[a][k];
        b[a] = double(A.v[a]) + L;
    }
    for (int a = 0; a < 3; ++a)
        for (int c = a; c < 3; ++c)
            G[a][c] = G[c][a] = n[a][0] * n[c][0] + n[a][1] * n[c][1] + n[a][2] * n[c][2];
    static const int kSets[7] = {1, 2, 4, 3, 5, 6, 7};
    const double slackTol = (double(h) + L) * 1e-6;
    for (const int set : kSets)
    {
        int idx[3], k = 0;
        for (int a = 0; a < 3; ++a)
            if ((set >> a) & 1)
                idx[k++] = a;
        double lam[3] = {0, 0, 0};
        if (k == 1)
        {
            const double g = G[idx[0]][idx[0]];
            if (g < 1e-6)
                continue;
            lam[0] = b[idx[0]] / g;
        }
        else if (k == 2)
        {
            const int i = idx[0], j = idx[1];
            const double det = G[i][i] * G[j][j] - G[i][j] * G[i][j];
            if (det < 1e-7)
                continue;
            lam[0] = (b[i] * G[j][j] - b[j] * G[i][j]) / det;
            lam[1] = (b[j] * G[i][i] - b[i] * G[i][j]) / det;
        }
        else
        {
            const double det = G[0][0] * (G[1][1] * G[2][2] - G[1][2] * G[2][1]) -
                               G[0][1] * (G[1][0] * G[2][2] - G[1][2] * G[2][0]) +
                               G[0][2] * (G[1][0] * G[2][1] - G[1][1] * G[2][0]);
            if (det < 1e-7)
                continue;
            for (int c = 0; c < 3; ++c)
            {
                double M[3][3];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        M[i][j] = j == c ? b[i] : G[i][j];
                lam[c] = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                          M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                          M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) /
                         det;
            }
        }
        bool ok = true;
        for (int i = 0; i < k; ++i)
            ok = ok && lam[i] >= -1e-9;
        if (!ok)
            continue;
        double x[3] = {0, 0, 0};
        for (int i = 0; i < k; ++i)
            for (int c = 0; c < 3; ++c)
                x[c] -= lam[i] * n[idx[i]][c];
        for (int a = 0; a < 3 && ok; ++a)
            if (!((set >> a) & 1))
                ok = n[a][0] * x[0] + n[a][1] * x[1] + n[a][2] * x[2] + b[a] <= slackTol;
        if (!ok)
            continue;
        const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        if (normal)
            *normal = len > 1e-6 * double(h) ? vec3(float(-x[0] / len), float(-x[1] / len), float(-x[2] / len))
                                             : A.n[lead];
        if (radius && k >= 2)
            *radius = l;
        return float(len - L);
    }
    return plain();
}

void silhouetteSamples(SilhouetteSolid& s)
{
    const int32_t n[3] = {s.grid.nx, s.grid.ny, s.grid.nz};
    for (int a = 0; a < 3; ++a)
    {
        const AxisOutline& o = s.axes[size_t(a)];
        const int nu = n[o.u], nv = n[o.v];
        std::vector<float>& out = s.samples[size_t(a)];
        out.resize(size_t(nu) * size_t(nv));
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i)
            {
                const float x = 4.0f * float(i) + 1.5f, y = 4.0f * float(j) + 1.5f;
                const bool in = x >= 0 && y >= 0 && x <= float(o.width) - 1.001f && y <= float(o.height) - 1.001f;
                out[size_t(i) + size_t(nu) * size_t(j)] = in ? bilinear(o.sharp.data(), o.width, x, y) : 1000 * s.pixel;
            }
    }
}

float silhouetteCellValue(const SilhouetteSolid& s, int x, int y, int z)
{
    const Cells& g = s.grid;
    if (x < 0 || y < 0 || z < 0 || x >= g.nx || y >= g.ny || z >= g.nz)
        return g.size;
    const int c[3] = {x, y, z};
    const int32_t n[3] = {g.nx, g.ny, g.nz};
    float e = -1e30f;
    for (int a = 0; a < 3; ++a)
    {
        const int u = (a + 1) % 3, v = (a + 2) % 3;
        e = std::max(e, s.samples[size_t(a)][size_t(c[u]) + size_t(n[u]) * size_t(c[v])]);
    }
    const float r = s.radius;
    if (r > 0 && -r < e && e <= 0)
        e = silhouetteSdf(s, g.origin + vec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * g.size, nullptr,
                          nullptr);
    return e;
}

void silhouetteClassify(SilhouetteSolid& s)
{
    Cells& g = s.grid;
    g.cells.assign(g.count(), 0);
    const int nx = g.nx, ny = g.ny, nz = g.nz;
    const float h = g.size, r = s.radius;
    const int slabs = (nz + 3) / 4;
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < slabs; ++k)
    {
        const int z0 = 4 * k, z1 = std::min(nz, z0 + 4);
        for (int by = 0; 4 * by < ny; ++by)
            for (int bx = 0; 4 * bx < nx; ++bx)
            {
                const int x0 = 4 * bx, x1 = std::min(nx, x0 + 4);
                const int y0 = 4 * by, y1 = std::min(ny, y0 + 4);
                const vec3 B = g.origin + vec3(float(x0 + 2), float(y0 + 2), float(z0 + 2)) * h;
                const float P = std::max(-1e30f, sharpAt(s, B));
                int whole = -1;
                if (P + r < -3.6f * h)
                    whole = 1;
                else if (P > 3.6f * h)
                    whole = 0;
                for (int z = z0; z < z1; ++z)
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x)
                            g.cells[g.at(x, y, z)] =
                                int8_t(whole >= 0 ? whole : (silhouetteCellValue(s, x, y, z) < 0 ? 1 : 0));
            }
    }
}

const std::array<uint8_t, 256>& badCornerPatterns()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = uint8_t(split(c, true) || split(c, false) || diagonalFace(c) >= 0);
        return t;
    }();
    return table;
}

int diagonalFace(int pattern)
{
    for (int f = 0; f < 6; ++f)
    {
        const int* q = kFaces.q[f];
        const int b0 = (pattern >> q[0]) & 1, b1 = (pattern >> q[1]) & 1;
        const int b2 = (pattern >> q[2]) & 1, b3 = (pattern >> q[3]) & 1;
        if (b0 == b3 && b1 == b2 && b0 != b1)
            return f;
    }
    return -1;
}

int cornerPattern(const Cells& g, int x, int y, int z)
{
    int c = 0;
    for (int i = 0; i < 8; ++i)
        if (g.cells[g.at(x - 1 + (i & 1), y - 1 + ((i >> 1) & 1), z - 1 + ((i >> 2) & 1))])
            c |= 1 << i;
    return c;
}

int silhouetteRepair(SilhouetteSolid& s, int rounds)
{
    Cells& g = s.grid;
    const std::array<uint8_t, 256>& bad = badCornerPatterns();
    const int nx = g.nx, ny = g.ny, nz = g.nz;
    std::vector<uint64_t> keys;
    auto scan = [&]() {
        keys.clear();
#pragma omp parallel
        {
            std::vector<uint64_t> mine;
#pragma omp for schedule(dynamic, 4) nowait
            for (int z = 1; z < nz; ++z)
                for (int y = 1; y < ny; ++y)
                    for (int x = 1; x < nx; ++x)
                        if (bad[size_t(cornerPattern(g, x, y, z))])
                            mine.push_back(uint64_t(x) + uint64_t(nx) * (uint64_t(y) + uint64_t(ny) * uint64_t(z)));
#pragma omp critical(silhouette_repair)
            keys.insert(keys.end(), mine.begin(), mine.end());
        }
        std::sort(keys.begin(), keys.end());
    };
    for (int round = 0; round < rounds; ++round)
    {
        scan();
        if (keys.empty())
            return 0;
        for (const uint64_t key : keys)
        {
            const int x = int(key % uint64_t(nx));
            const int y = int((key / uint64_t(nx)) % uint64_t(ny));
            const int z = int(key / (uint64_t(nx) * uint64_t(ny)));
            for (int attempt = 0; attempt < 8; ++attempt)
            {
                const int c = cornerPattern(g, x, y, z);
                if (!bad[size_t(c)])
                    break;
                const int f = diagonalFace(c);
                int cand[8], n = 0;
                if (f >= 0)
                    for (int i = 0; i < 4; ++i)
                        cand[n++] = kFaces.q[f][i];
                else
                    for (int i = 0; i < 8; ++i)
                        cand[n++] = i;
                int pick = -1;
                float best = 0;
                for (int i = 0; i < n; ++i)
                {
                    const int q = cand[i];
                    if ((c >> q) & 1)
                        continue;
                    const float e =
                        silhouetteCellValue(s, x - 1 + (q & 1), y - 1 + ((q >> 1) & 1), z - 1 + ((q >> 2) & 1));
                    if (pick < 0 || e < best || (e == best && q < pick))
                    {
                        pick = q;
                        best = e;
                    }
                }
                if (pick < 0)
                    break;
                g.cells[g.at(x - 1 + (pick & 1), y - 1 + ((pick >> 1) & 1), z - 1 + ((pick >> 2) & 1))] = 1;
            }
        }
    }
    scan();
    return int(keys.size());
}

void silhouetteFinish(Mesh& m)
{
    m.colors.clear();
    m.mask.clear();
    m.groups.clear();
    m.ensureAttributes();
    if (signedVolume(m) < 0)
        for (Face& f : m.faces)
        {
            if (f[3] >= 0)
                std::swap(f[1], f[3]);
            else
                std::swap(f[1], f[2]);
        }
    m.topologyChanged();
}

Mesh silhouetteMesh(const Mesh& m, int resolution, float polish)
{
    SilhouetteSolid s;
    if (!silhouetteOutlines(m, resolution, polish, s))
        return {};
    silhouetteSamples(s);
    silhouetteClassify(s);
    silhouetteRepair(s);
    Mesh out = cellsQuads(s.grid);
    if (out.faces.empty())
        return out;
    out.buildAdjacency();
    silhouetteRefine(s, out);
    silhouetteFinish(out);
    return out;
}

}  // namespace ops
