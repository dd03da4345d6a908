// The axis outline images, their contour segments and exact signed distance
// fields.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <omp.h>

#include "ops/silhouette.h"

namespace ops {

namespace {

// Projects a mesh along an axis into a coverage image and turns that image, with the mesh's
// contour lines, into a signed distance field. contourSegments handles the three axes in one pass;
// its list for one axis then goes to buildOutline, which sets the frame, paints coverage, cuts the
// segments into pieces and passes both to outlineSdf. There the image decides the sign and,
// through nearestSites and edt1, the nearest border pixel, while the pieces refine distances near
// the border. roundOutline runs last because it reads the finished sharp field.
constexpr int kBucketCap = 256;

// Maps a world point to pixel coordinates of one view by dropping the coordinate along the view
// axis. With origin 0 and p = 0.25, world 0.125 gives 0.125 / 0.25 - 0.5 = 0, the centre of the
// first pixel, and the grid border at 0 gives -0.5.
struct Pixeler
{
    float ou, ov, p;
    int u, v;
    void operator()(const vec3& P, float& x, float& y) const
    {
        x = (P[u] - ou) / p - 0.5f;
        y = (P[v] - ov) / p - 0.5f;
    }
};

Pixeler pixeler(const Cells& g, int axis)
{
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    return {g.origin[u], g.origin[v], 0.25f * g.size, u, v};
}

// A negative fourth index marks a triangle, so the corner after k is (k + 1) modulo this count,
// not modulo 4.
int cornersOf(const Face& f) { return f[3] < 0 ? 3 : 4; }

// The corner of face g off its side j (a triangle's third corner, a quad's
// corner of the half (0, 1, 2) or (0, 2, 3) holding that side).
int thirdOf(const Face& g, int j)
{
    if (g[3] < 0)
        return g[size_t((j + 2) % 3)];
    // Side 0 lies in half (0, 1, 2) and side 3 in half (0, 2, 3), so both leave corner 2; sides 1
    // and 2 leave corner 0. coverageImage paints the same two halves, and the two must agree for
    // contours to match the image.
    return g[(j == 0 || j == 3) ? 2 : 0];
}

// Whether a side from w to e with faces' off points A and B is a contour in
// the view (u, v).
bool folds(const vec3& w, const vec3& e, const vec3& A, const vec3& B, int u, int v, float tol)
{
    const vec3 d = e - w, qa = A - w, qb = B - w;
    // Wa and Wb are cross products of the projected side with the two off points, so their signs
    // tell on which side of the line each point falls. With d = (1, 0), points (0, 1) and (0, -1)
    // give 1 and -1: the surface continues across and there is no contour. Points (0, 1) and (0.5,
    // 1) both give 1, so it folds back.
    const float Wa = d[u] * qa[v] - d[v] * qa[u];
    const float Wb = d[u] * qb[v] - d[v] * qb[u];
    // The bound is, to first order, how far the product can move when each difference shifts by
    // tol, so the edge-on test scales with the size of the faces.
    const bool edgeA = std::fabs(Wa) <= (std::fabs(qa[u]) + std::fabs(d[u]) + std::fabs(d[v]) + std::fabs(qa[v])) * tol;
    const bool edgeB = std::fabs(Wb) <= (std::fabs(qb[u]) + std::fabs(d[u]) + std::fabs(d[v]) + std::fabs(qb[v])) * tol;
    if (edgeA && edgeB)
        return false;
    if (!edgeA && !edgeB && Wa * Wb < 0)
        return false;
    // Left over are two faces on the same side, or one edge-on face beside one that is not; both
    // count as contours.
    return true;
}

// The point of segment s nearest to (x, y) and its squared distance.
inline float closestOn(const OutlineSeg& s, float x, float y, float& cx, float& cy)
{
    const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const float l2 = dx * dx + dy * dy;
    float t = 0;
    // A segment shorter than about 1e-6 pixels is treated as its start point, which avoids
    // dividing by a vanishing length.
    if (l2 > 1e-12f)
        t = std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / l2, 0.0f, 1.0f);
    cx = s.x0 + t * dx;
    cy = s.y0 + t * dy;
    return (cx - x) * (cx - x) + (cy - y) * (cy - y);
}

}  // namespace

AxisOutline outlineFrame(const Cells& g, int axis)
{
    AxisOutline o;
    o.u = (axis + 1) % 3;
    o.v = (axis + 2) % 3;
    const int32_t n[3] = {g.nx, g.ny, g.nz};
    o.width = 4 * n[o.u];
    o.height = 4 * n[o.v];
    o.pixel = 0.25f * g.size;
    return o;
}

std::array<OutlineSegs, 3> contourSegments(const Mesh& m, const Cells& g, float tol)
{
    // Keyed by face * 5 + side (4: the diagonal), then sorted, so the lists
    // do not depend on the order the threads finish in.
    using Keyed = std::pair<uint64_t, OutlineSeg>;
    std::array<std::vector<Keyed>, 3> shared;
    const Pixeler px[3] = {pixeler(g, 0), pixeler(g, 1), pixeler(g, 2)};
    const long F = long(m.faces.size());
    const vec3* P = m.positions.data();
#pragma omp parallel
    {
        std::array<std::vector<Keyed>, 3> mine;
        // Files one segment under axis a. A key is used at most once per axis, so the sort below
        // has no ties to order. Face 7 takes keys 35 to 39, its side 2 being 37 and its diagonal
        // 39, and face 8 starts at 40.
        auto emit = [&](int a, uint64_t key, const vec3& w, const vec3& e) {
            OutlineSeg s;
            px[a](w, s.x0, s.y0);
            px[a](e, s.x1, s.y1);
            mine[size_t(a)].push_back({key, s});
        };
#pragma omp for schedule(dynamic, 4096) nowait
        for (long fi = 0; fi < F; ++fi)
        {
            const Face& f = m.faces[size_t(fi)];
            const int n = cornersOf(f);
            for (int k = 0; k < n; ++k)
            {
                const int w = f[size_t(k)], e = f[size_t((k + 1) % n)];
                // Counts the other faces that hold this side, in either direction, by searching
                // the faces around its first corner. B ends up as the off corner of the last one
                // found, which is well defined when there is exactly one.
                int across = 0, other = -1, B = -1;
                const IdxSpan around = m.facesOf(w);
                for (size_t i = 0; i < around.size(); ++i)
                {
                    const int gi = around[i];
                    if (gi == int(fi))
                        continue;
                    const Face& gf = m.faces[size_t(gi)];
                    const int gn = cornersOf(gf);
                    for (int j = 0; j < gn; ++j)
                    {
                        const int a = gf[size_t(j)], b = gf[size_t((j + 1) % gn)];
                        if ((a == w && b == e) || (a == e && b == w))
                        {
                            ++across;
                            other = gi;
                            B = thirdOf(gf, j);
                            break;
                        }
                    }
                }
                const uint64_t key = uint64_t(fi) * 5 + uint64_t(k);
                // Of the two faces sharing an ordinary side, the one with the lower index tests
                // it, so the side is listed once.
                if (across == 1 && other < int(fi))
                    continue;
                if (across != 1)
                {
                    // With no face across or several, there is no single partner to compare with.
                    // Each face of a non-manifold side comes through here, so three faces on one
                    // side list it three times per axis; the distance search takes a minimum and
                    // tolerates the repeats.
                    for (int a = 0; a < 3; ++a)
                        emit(a, key, P[w], P[e]);
                    continue;
                }
                const int A = thirdOf(f, k);
                for (int a = 0; a < 3; ++a)
                    if (folds(P[w], P[e], P[A], P[B], px[a].u, px[a].v, tol))
                        emit(a, key, P[w], P[e]);
            }
            if (n == 4)
                for (int a = 0; a < 3; ++a)
                    if (folds(P[f[0]], P[f[2]], P[f[1]], P[f[3]], px[a].u, px[a].v, tol))
                        emit(a, uint64_t(fi) * 5 + 4, P[f[0]], P[f[2]]);
        }
#pragma omp critical(contour_segments)
        // Threads arrive here as soon as their share is finished, because the loop above does not
        // wait, so the append must be exclusive and its order is arbitrary until the sort.
        for (int a = 0; a < 3; ++a)
            shared[size_t(a)].insert(shared[size_t(a)].end(), mine[size_t(a)].begin(), mine[size_t(a)].end());
    }
    std::array<OutlineSegs, 3> out;
    for (int a = 0; a < 3; ++a)
    {
        std::vector<Keyed>& l = shared[size_t(a)];
        std::sort(l.begin(), l.end(), [](const Keyed& x, const Keyed& y) { return x.first < y.first; });
        out[size_t(a)].reserve(l.size());
        for (const Keyed& k : l)
            out[size_t(a)].push_back(k.second);
    }
    return out;
}

std::vector<uint8_t> coverageImage(const Mesh& m, const Cells& g, const AxisOutline& o)
{
    const int W = o.width, H = o.height;
    std::vector<uint8_t> img(size_t(W) * size_t(H), 0);
    if (W <= 0 || H <= 0)
        return img;
    // Recovers the view axis from the frame: u = (axis + 1) mod 3, so adding 2 more returns to
    // axis. For u = 1 this is 3 mod 3 = 0. The grid must be the one the frame was made from.
    const Pixeler px = pixeler(g, (o.u + 2) % 3);
    uint8_t* I = img.data();
    const vec3* P = m.positions.data();
    auto paint = [&](const vec3& a, const vec3& b, const vec3& c) {
        float fx[3], fy[3];
        px(a, fx[0], fy[0]);
        px(b, fx[1], fy[1]);
        px(c, fx[2], fy[2]);
        const double x0 = fx[0], y0 = fy[0], x1 = fx[1], y1 = fy[1], x2 = fx[2], y2 = fy[2];
        const double A2 = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
        // Written as a negated comparison so that a NaN area is dropped along with triangles seen
        // edge-on.
        if (!(std::fabs(A2) >= 1e-12))
            return;
        // The sign makes the three edge tests positive inside for both windings, so back faces are
        // painted as well as front faces.
        const double s = A2 > 0 ? 1 : -1;
        const double ylo = std::max(0.0, std::ceil(std::min({y0, y1, y2})));
        const double yhi = std::min(double(H - 1), std::floor(std::max({y0, y1, y2})));
        const double xlo = std::max(0.0, std::ceil(std::min({x0, x1, x2})));
        const double xhi = std::min(double(W - 1), std::floor(std::max({x0, x1, x2})));
        for (double y = ylo; y <= yhi; ++y)
            for (double x = xlo; x <= xhi; ++x)
            {
                // The edge functions are zero on the sides, and zero counts as inside, which
                // leaves no gap between neighbouring triangles. For corners (0, 0), (4, 0), (0, 4)
                // the pixel (2, 2) gives 8, 0 and 8 and is painted.
                const double e0 = ((y - y0) * (x1 - x0) - (x - x0) * (y1 - y0)) * s;
                const double e1 = ((y - y1) * (x2 - x1) - (x - x1) * (y2 - y1)) * s;
                const double e2 = ((y - y2) * (x0 - x2) - (x - x2) * (y0 - y2)) * s;
                // Triangles on different threads may hit the same pixel. They store the same value
                // and it is read after the loop has joined, so a relaxed atomic store is enough.
                if (e0 >= 0 && e1 >= 0 && e2 >= 0)
                    __atomic_store_n(I + size_t(x) + size_t(y) * size_t(W), uint8_t(1), __ATOMIC_RELAXED);
            }
    };
    const long F = long(m.faces.size());
#pragma omp parallel for schedule(dynamic, 1024)
    for (long fi = 0; fi < F; ++fi)
    {
        const Face& f = m.faces[size_t(fi)];
        paint(P[f[0]], P[f[1]], P[f[2]]);
        if (f[3] >= 0)
            paint(P[f[0]], P[f[2]], P[f[3]]);
    }
    return img;
}

OutlineSegs contourPieces(const OutlineSegs& segs, const std::vector<uint8_t>& image, int width, int height)
{
    OutlineSegs out;
    auto covered = [&](float x, float y) {
        const float rx = std::round(x), ry = std::round(y);
        // Places outside the image count as uncovered, so a contour running along the image edge
        // is kept.
        if (!(rx >= 0 && ry >= 0 && rx < float(width) && ry < float(height)))
            return false;
        return image[size_t(rx) + size_t(ry) * size_t(width)] == 1;
    };
    for (const OutlineSeg& s : segs)
    {
        const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        const float L = std::sqrt(dx * dx + dy * dy);
        if (!(L >= 0.001f) || !std::isfinite(L))
            continue;
        // The pieces have equal length of at most two pixels: L = 5 gives ceil(2.5) = 3 pieces of
        // 1.67. Each is judged by two probes one pixel to either side of its middle, so a long
        // contour can lose just the part that runs inside the covered region.
        const int m = std::max(1, int(std::ceil(0.5f * L)));
        const float nx = dx / L, ny = dy / L;
        for (int k = 0; k < m; ++k)
        {
            const float t0 = float(k) / float(m), t1 = float(k + 1) / float(m);
            const float tc = 0.5f * (t0 + t1);
            const float cx = s.x0 + tc * dx, cy = s.y0 + tc * dy;
            if (covered(cx - ny, cy + nx) && covered(cx + ny, cy - nx))
                continue;
            out.push_back({s.x0 + t0 * dx, s.y0 + t0 * dy, s.x0 + t1 * dx, s.y0 + t1 * dy});
        }
    }
    return out;
}

// Builds the lower envelope of the parabolas (q - i)^2 + f[i] from left to right, then reads it
// off in a second sweep. v[k] is the index of the k-th parabola on the envelope and z[k] to z[k +
// 1] the stretch where it is lowest. f and d must not overlap, because the second sweep still
// reads f after writing d.
void edt1(const double* f, int n, double* d, int* v, double* z, int* arg)
{
    if (n <= 0)
        return;
    int k = 0;
    v[0] = 0;
    z[0] = -1e30;
    z[1] = 1e30;
    for (int q = 1; q < n; ++q)
    {
        const double fq = f[q] + double(q) * double(q);
        auto cut = [&]() {
            const double vk = double(v[k]);
            // Where parabola q drops below parabola v[k]; k is captured by reference, so a call
            // after --k uses the new top. For f = {0, 4} the cut is (5 - 0) / 2 = 2.5, so index 0
            // stays nearest for both entries.
            return (fq - (f[v[k]] + vk * vk)) / (2.0 * double(q) - 2.0 * vk);
        };
        double s = cut();
        // A cut at or before the start of the top parabola's stretch means it is nowhere lowest,
        // so it is popped. With f = {0, 9, 0}, index 2 meets index 1 at -3, left of its start at
        // 5, then meets index 0 at 1.
        while (s <= z[k] && k > 0)
        {
            --k;
            s = cut();
        }
        if (s <= z[k])
        {
            k = 0;
            v[0] = q;
            z[0] = -1e30;
            z[1] = 1e30;
        }
        else
        {
            ++k;
            v[k] = q;
            z[k] = s;
            z[k + 1] = 1e30;
        }
    }
    k = 0;
    for (int q = 0; q < n; ++q)
    {
        // The strict comparison gives a tie to the lower index, and the sentinel 1e30 after the
        // last parabola stops the advance.
        while (z[k + 1] < double(q))
            ++k;
        const double dq = double(q - v[k]);
        d[q] = dq * dq + f[v[k]];
        if (arg)
            arg[q] = v[k];
    }
}

void nearestSites(int W, int H, const std::vector<double>& f, std::vector<int>& site)
{
    const size_t N = size_t(W) * size_t(H);
    std::vector<double> rowD(N);
    std::vector<int> rowArg(N);
    site.resize(N);
    const int L = std::max(W, H);
#pragma omp parallel
    {
        const size_t n = static_cast<size_t>(L);
        std::vector<double> line(n), d(n), z(n + 1);
        std::vector<int> v(n), arg(n);
#pragma omp for schedule(static)
        for (int y = 0; y < H; ++y)
            edt1(f.data() + size_t(y) * size_t(W), W, rowD.data() + size_t(y) * size_t(W), v.data(), z.data(),
                 rowArg.data() + size_t(y) * size_t(W));
#pragma omp for schedule(static)
        for (int x = 0; x < W; ++x)
        {
            for (int y = 0; y < H; ++y)
                line[size_t(y)] = rowD[size_t(x) + size_t(y) * size_t(W)];
            // The row pass must be complete before this, which the implied barrier of its loop
            // ensures. The column pass picks the best row ys, and rowArg there holds the column
            // that won within that row: column 4 of row 3 at W = 10 becomes site 34.
            edt1(line.data(), H, d.data(), v.data(), z.data(), arg.data());
            for (int y = 0; y < H; ++y)
            {
                const int ys = arg[size_t(y)];
                const size_t at = size_t(x) + size_t(ys) * size_t(W);
                site[size_t(x) + size_t(y) * size_t(W)] = rowArg[at] + ys * W;
            }
        }
    }
}

bool outlineSdf(int width, int height, const uint8_t* image, const OutlineSegs& segs, float band,
                std::vector<float>& dist, std::vector<float>* nearest)
{
    const int W = width, H = height;
    if (W <= 0 || H <= 0)
        return false;
    const size_t N = size_t(W) * size_t(H);

    // Buckets of 4 x 4 pixels holding the segments within 5.5 pixels of
    // their centre, at most kBucketCap each, the first in list order.
    const int bw = W / 4 + 1, bh = H / 4 + 1;
    const size_t B = size_t(bw) * size_t(bh);
    std::vector<int> start(B + 1, 0), items;
    auto eachBucket = [&](const OutlineSeg& s, auto&& fn) {
        const float lx = std::min(s.x0, s.x1), hx = std::max(s.x0, s.x1);
        const float ly = std::min(s.y0, s.y1), hy = std::max(s.y0, s.y1);
        if (!(std::isfinite(lx) && std::isfinite(hx) && std::isfinite(ly) && std::isfinite(hy)))
            return;
        // Held to the bucket range as floats before the conversion.
        auto bucket = [](float c, int last) { return int(std::clamp(std::floor(c / 4), -1.0f, float(last) + 1)); };
        // The box is widened by 1.5 pixels, the reach of the seed search. Clamping to -1 and last
        // + 1 instead of the valid range lets a segment wholly off the image produce an empty
        // range.
        const int bx0 = std::max(0, bucket(lx - 1.5f, W / 4));
        const int bx1 = std::min(W / 4, bucket(hx + 1.5f, W / 4));
        const int by0 = std::max(0, bucket(ly - 1.5f, H / 4));
        const int by1 = std::min(H / 4, bucket(hy + 1.5f, H / 4));
        for (int by = by0; by <= by1; ++by)
            for (int bx = bx0; bx <= bx1; ++bx)
            {
                float cx, cy;
                if (closestOn(s, (float(bx) + 0.5f) * 4 - 0.5f, (float(by) + 0.5f) * 4 - 0.5f, cx, cy) <= 30.25f)
                    fn(size_t(bx) + size_t(by) * size_t(bw));
            }
    };
    {
        std::vector<int> count(B, 0);
        for (const OutlineSeg& s : segs)
            eachBucket(s, [&](size_t b) { count[b] = std::min(count[b] + 1, kBucketCap); });
        for (size_t b = 0; b < B; ++b)
            start[b + 1] = start[b] + count[b];
        items.resize(size_t(start[B]));
        std::fill(count.begin(), count.end(), 0);
        // The second pass visits the same buckets in the same order, with count restarted as a
        // fill cursor, so a full bucket keeps its earliest segments.
        for (size_t i = 0; i < segs.size(); ++i)
            eachBucket(segs[i], [&](size_t b) {
                if (start[b] + count[b] < start[b + 1])
                    items[size_t(start[b] + count[b]++)] = int(i);
            });
    }
    auto bucketOf = [&](int x, int y) { return size_t(x / 4) + size_t(y / 4) * size_t(bw); };

    // Seeds: border pixels start at 0 with the midpoint towards their first
    // differing neighbour (code 0..3) and their nearest segment within 1.5 px.
    const double far = 3.0 * double(W + H) * double(W + H);
    std::vector<double> f(N);
    std::vector<int8_t> seedDir(N, -1);
    std::vector<int> seedSeg(N, -1);
    long borders = 0;
    // Outside counts as uncovered, so a covered pixel at the image edge is a border pixel too.
    auto at = [&](int x, int y) -> uint8_t {
        return (x < 0 || y < 0 || x >= W || y >= H) ? 0 : image[size_t(x) + size_t(y) * size_t(W)];
    };
#pragma omp parallel for schedule(dynamic, 8) reduction(+ : borders)
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const size_t i = size_t(x) + size_t(y) * size_t(W);
            const uint8_t b = image[i];
            int dir = -1;
            if (at(x + 1, y) != b)
                dir = 0;
            else if (at(x - 1, y) != b)
                dir = 1;
            else if (at(x, y + 1) != b)
                dir = 2;
            else if (at(x, y - 1) != b)
                dir = 3;
            if (dir < 0)
            {
                f[i] = far;
                continue;
            }
            f[i] = 0;
            seedDir[i] = int8_t(dir);
            ++borders;
            const size_t bk = bucketOf(x, y);
            float best = 2.25f;
            for (int j = start[bk]; j < start[bk + 1]; ++j)
            {
                float cx, cy;
                const float d2 = closestOn(segs[size_t(items[size_t(j)])], float(x), float(y), cx, cy);
                if (d2 < best)
                {
                    best = d2;
                    seedSeg[i] = items[size_t(j)];
                }
            }
        }
    if (borders == 0)
        return false;

    std::vector<int> site;
    nearestSites(W, H, f, site);
    std::vector<double>().swap(f);

    dist.resize(N);
    if (nearest)
        nearest->resize(2 * N);
    const float band2 = band * band;
    static const float kSeedX[4] = {0.5f, -0.5f, 0, 0}, kSeedY[4] = {0, 0, 0.5f, -0.5f};
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const size_t i = size_t(x) + size_t(y) * size_t(W);
            const int s = site[i];
            const int sx = s % W, sy = s / W;
            const int dir = seedDir[size_t(s)];
            const float px = float(sx) + kSeedX[dir], py = float(sy) + kSeedY[dir];
            const float fx = float(x), fy = float(y);
            // Squared distance to the seed's midpoint, the fallback where no segment applies. If a
            // row is covered up to pixel 3, both border pixels 3 and 4 point to 3.5, and pixel 7
            // gets 3.5.
            const float q = (fx - px) * (fx - px) + (fy - py) * (fy - py);
            float d, nx = px, ny = py;
            const int own = seedSeg[size_t(s)];
            if (own >= 0 && q < band2)
            {
                const OutlineSeg& g = segs[size_t(own)];
                float best = closestOn(g, fx, fy, nx, ny);
                // The pixel's foot on the line through the seed's segment.
                const float dx = g.x1 - g.x0, dy = g.y1 - g.y0, l2 = dx * dx + dy * dy;
                // The foot is not held to the segment's ends, so it can land beside a later piece
                // of the same contour and lead to that piece's bucket. The seed's own bucket is
                // searched as well.
                float footX = g.x0, footY = g.y0;
                if (l2 > 1e-12f)
                {
                    const float t = ((fx - g.x0) * dx + (fy - g.y0) * dy) / l2;
                    footX = g.x0 + t * dx;
                    footY = g.y0 + t * dy;
                }
                const int bx = int(std::clamp(std::round(footX), 0.0f, float(W - 1)));
                const int by = int(std::clamp(std::round(footY), 0.0f, float(H - 1)));
                const size_t buckets[2] = {bucketOf(bx, by), bucketOf(sx, sy)};
                for (size_t bk : buckets)
                    for (int j = start[bk]; j < start[bk + 1]; ++j)
                    {
                        float cx, cy;
                        const float d2 = closestOn(segs[size_t(items[size_t(j)])], fx, fy, cx, cy);
                        if (d2 < best)
                        {
                            best = d2;
                            nx = cx;
                            ny = cy;
                        }
                    }
                d = std::sqrt(best);
            }
            else
            {
                d = std::sqrt(q);
            }
            dist[i] = image[i] == 1 ? -d : d;
            if (nearest)
            {
                (*nearest)[2 * i] = nx;
                (*nearest)[2 * i + 1] = ny;
            }
        }
    return true;
}

bool buildOutline(AxisOutline& o, const Mesh& m, const Cells& g, int axis, const OutlineSegs& segs, float r,
                  std::vector<float>* nearest)
{
    o = outlineFrame(g, axis);
    const std::vector<uint8_t> image = coverageImage(m, g, o);
    const OutlineSegs pieces = contourPieces(segs, image, o.width, o.height);
    const float h = g.size, p = o.pixel;
    std::vector<float> D, N;
    // The band in pixels covers four cells plus twice the radius, with 4 to spare: r = 0 gives 20
    // and r = h gives 28. On failure o already holds the empty frame and `nearest` is unchanged.
    if (!outlineSdf(o.width, o.height, image.data(), pieces, (4 * h + 2 * r) / p + 4, D, r > 0 || nearest ? &N : nullptr))
        return false;
    o.sharp.resize(D.size());
    const long n = long(D.size());
#pragma omp parallel for schedule(static)
    for (long i = 0; i < n; ++i)
        o.sharp[size_t(i)] = D[size_t(i)] * p;
    roundOutline(o, D, N, r);
    if (nearest)
        nearest->swap(N);
    return true;
}

}  // namespace ops
