// The UV raster of texture maps and the outward growth of their colours.
//
// The raster gives the bytes of drawing every triangle in order, later ones
// over earlier ones, but draws from the last triangle back and never draws a
// pixel twice: a pixel drawn already is skipped, a row span inside a drawn
// run of its row costs one comparison, a triangle equal to one drawn adds
// nothing, and drawing ends once every pixel is drawn. So maps whose
// polygons all cover the picture take the time of one triangle.
#include "features/texmap_raster.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace texmap
{
namespace
{

// Drawn marks in the mask while the raster runs; they become 1 at the end.
constexpr uint8_t kDrawn = 2;
// Boxes of at least this many pixels are looked up among the drawn ones.
constexpr double kKeepBox = 1024;

// Corner positions in pixel units, used as the key of the set of kept triangles. Six floats leave
// no padding, so comparing bytes is sound; the same corners in another order, or 0 against -0,
// count as different, which costs only a needless walk.
struct Tri
{
    float ax, ay, bx, by, cx, cy;
    bool operator==(const Tri& o) const { return std::memcmp(this, &o, sizeof(Tri)) == 0; }
};

struct TriHash
{
    // Hashes the same bytes that operator== compares, so equal triangles always get equal hashes.
    // The last shift folds high bits into the low ones, as multiplying carries bits only upwards.
    size_t operator()(const Tri& t) const
    {
        uint32_t w[6];
        std::memcpy(w, &t, sizeof w);
        uint64_t h = 1469598103934665603ull;
        for (uint32_t x : w)
            h = (h ^ x) * 1099511628211ull;
        return size_t(h ^ (h >> 29));
    }
};

// The second + n brings negative indices into range: with n = 512, x = -1 gives -1 % 512 = -1,
// then 511.
inline int wrap(int64_t x, int n) { return int(((x % n) + n) % n); }

// State shared by all triangles of one call. The runs, full rows and kept triangles stay true
// because a drawn pixel never becomes undrawn, and the result is right only if triangles arrive
// last to first.
struct Raster
{
    const Mesh& m;
    int W, H;
    const CornerColor* color;
    uint8_t* pixels;
    uint8_t* mask;
    // Per row the run [lo, hi] of columns known to be drawn (lo > hi: none).
    std::vector<int> lo, hi;
    // 1 once the row's run spans 0..W-1, so that fullRows counts a row once.
    std::vector<uint8_t> full;
    int fullRows = 0;
    std::unordered_set<Tri, TriHash> kept;

    bool done() const { return fullRows == H; }

    // Expects every pixel of a..b in this row to be drawn. A run that overlaps or touches the
    // known one is joined to it: [10, 20] and [21, 30] give [10, 30]. For a separate run the
    // longer wins: [40, 45] is dropped, [40, 60] replaces [10, 20]. Forgetting a run costs time,
    // not correctness, since the mask still marks its pixels.
    void noteRun(int row, int a, int b)
    {
        int& L = lo[size_t(row)];
        int& R = hi[size_t(row)];
        if (L > R || (a <= R + 1 && b >= L - 1))
        {
            const bool none = L > R;
            L = none ? a : std::min(L, a);
            R = none ? b : std::max(R, b);
        }
        else if (b - a > R - L)
        {
            L = a;
            R = b;
        }
        if (L == 0 && R == W - 1 && !full[size_t(row)])
        {
            full[size_t(row)] = 1;
            ++fullRows;
        }
    }

    // Triangle of corners ka, kb, kc of polygon f.
    void triangle(size_t f, int ka, int kb, int kc)
    {
        const FaceUV& uv = m.uvs[f];
        const float fw = float(W), fh = float(H);
        // The half pixel puts whole numbers at pixel centres: with W = 4, u = 0.125 becomes x = 0,
        // the middle of the first column.
        const Tri t{uv[size_t(ka)].x * fw - 0.5f, uv[size_t(ka)].y * fh - 0.5f, uv[size_t(kb)].x * fw - 0.5f,
                    uv[size_t(kb)].y * fh - 0.5f, uv[size_t(kc)].x * fw - 0.5f, uv[size_t(kc)].y * fh - 0.5f};
        const float c6[6] = {t.ax, t.ay, t.bx, t.by, t.cx, t.cy};
        for (float c : c6)
            if (!std::isfinite(c))
                return;
        const double x0 = std::floor(std::min({t.ax, t.bx, t.cx})), x1 = std::ceil(std::max({t.ax, t.bx, t.cx}));
        const double y0 = std::floor(std::min({t.ay, t.by, t.cy})), y1 = std::ceil(std::max({t.ay, t.by, t.cy}));
        if (x1 - x0 > 4.0 * W || y1 - y0 > 4.0 * H)
            return;
        // Far outside any integer pixel index: nothing that can be drawn.
        constexpr double kFar = double(1 << 30);
        if (x0 < -kFar || x1 > kFar || y0 < -kFar || y1 > kFar)
            return;
        // Twice the signed area. Both signs go on, since the weights below are divided by d and so
        // come out the same for either winding.
        const float d = (t.bx - t.ax) * (t.cy - t.ay) - (t.by - t.ay) * (t.cx - t.ax);
        if (std::fabs(d) <= 1e-12f)
            return;
        // A repeat of a kept triangle could only reach pixels its twin has already taken. Smaller
        // boxes skip the set altogether because the size test comes first; a box of 32 by 32
        // pixels is just large enough to enter.
        if ((x1 - x0 + 1) * (y1 - y0 + 1) >= kKeepBox && !kept.insert(t).second)
            return;

        const int xmin = int(x0), xmax = int(x1), ymin = int(y0), ymax = int(y1);
        const int64_t span = int64_t(xmax) - xmin + 1;
        const float ey1 = t.cy - t.ay, ex1 = t.cx - t.ax, ex2 = t.bx - t.ax, ey2 = t.by - t.ay;
        bool haveColors = false;
        vec3 cA, cB, cC;
        // Rows and columns run from high to low, the reverse of drawing order. When a wide
        // triangle wraps onto itself, the pixel thus keeps the colour that an ascending walk would
        // have written last.
        for (int y = ymax; y >= ymin; --y)
        {
            const int row = wrap(y, H);
            if (full[size_t(row)])
                continue;
            const int c0 = wrap(xmin, W);
            const bool plain = span <= W && c0 + span <= W;  // no wrap within the row
            if (plain && c0 >= lo[size_t(row)] && c0 + span - 1 <= hi[size_t(row)])
                continue;
            const float dy = float(y) - t.ay;
            uint8_t* mrow = mask + size_t(row) * size_t(W);
            uint8_t* prow = pixels + size_t(row) * size_t(W) * 3;
            for (int x = xmax; x >= xmin; --x)
            {
                const int col = plain ? c0 + (x - xmin) : wrap(x, W);
                // Only kDrawn blocks a pixel; a 1 that was in the mask before the call does not,
                // so earlier coverage is drawn over.
                if (mrow[col] == kDrawn)
                    continue;
                const float dx = float(x) - t.ax;
                // Weights of corners b and c by signed areas. For a (0, 0), b (4, 0), c (0, 4), d
                // is 16; the point (1, 1) gives wB = 4 / 16 = 0.25, wC = 0.25 and so wA = 0.5.
                const float wB = (ey1 * dx - ex1 * dy) / d;
                const float wC = (ex2 * dy - ey2 * dx) / d;
                const float wA = 1 - wB - wC;
                // The slack of 0.02 also takes pixels just outside an edge. Written as a negated
                // test so that a weight that is no number skips the pixel.
                if (!(wA >= -0.02f && wB >= -0.02f && wC >= -0.02f))
                    continue;
                mrow[col] = kDrawn;
                if (!color)
                    continue;
                // The colour rule is asked at the first pixel really drawn, so a triangle wholly
                // covered by later ones never calls it.
                if (!haveColors)
                {
                    cA = (*color)(f, ka);
                    cB = (*color)(f, kb);
                    cC = (*color)(f, kc);
                    haveColors = true;
                }
                // The slack lets a weight fall to -0.02, which must not subtract colour. After
                // clamping, the sum can slightly pass 1, as with 0, 0.5 and 0.52; channelByte caps
                // the result.
                const float a = std::clamp(wA, 0.0f, 1.0f), b = std::clamp(wB, 0.0f, 1.0f),
                            c = std::clamp(wC, 0.0f, 1.0f);
                uint8_t* p = prow + size_t(col) * 3;
                p[0] = channelByte(cA.x * a + cB.x * b + cC.x * c);
                p[1] = channelByte(cA.y * a + cB.y * b + cC.y * c);
                p[2] = channelByte(cA.z * a + cB.z * b + cC.z * c);
            }
            // The drawn run of the span, when its drawn pixels lie together.
            if (span >= W)
            {
                // The span reaches every column, so the row is noted only when it is complete; a
                // partly filled row leaves its run as it was.
                if (std::count(mrow, mrow + W, kDrawn) == W)
                    noteRun(row, 0, W - 1);
            }
            else if (plain)
            {
                const int c1 = int(c0 + span - 1);
                // Trims undrawn pixels from both ends of the span, then notes the rest only if it
                // has no gap. Pixels drawn by earlier calls count too. A span that wraps but is
                // narrower than the row is not noted.
                int a = c0;
                while (a <= c1 && mrow[a] != kDrawn)
                    ++a;
                int b = c1;
                while (b >= a && mrow[b] != kDrawn)
                    --b;
                if (a <= b && std::find_if(mrow + a, mrow + b + 1, [](uint8_t v) { return v != kDrawn; }) ==
                                  mrow + b + 1)
                    noteRun(row, a, b);
            }
        }
    }
};

}  // namespace

void rasterPolygons(const Mesh& m, int W, int H, const CornerColor* color, std::vector<uint8_t>& pixels,
                    std::vector<uint8_t>& mask)
{
    const size_t N = size_t(W) * size_t(H);
    // Sizes that do not match leave both buffers untouched; the raster indexes them without
    // further checks.
    if (W <= 0 || H <= 0 || mask.size() != N || (color && pixels.size() != N * 3))
        return;
    if (m.uvs.size() != m.faces.size())
        return;
    // Every row starts with the run 0..-1, which noteRun reads as none.
    Raster r{m, W, H, color, pixels.data(), mask.data(), std::vector<int>(size_t(H), 0),
             std::vector<int>(size_t(H), -1), std::vector<uint8_t>(size_t(H), 0), 0, {}};
    // The test comes before the decrement, so polygon 0 is still reached and an empty mesh does
    // not underflow.
    for (size_t f = m.faces.size(); f-- > 0 && !r.done();)
    {
        if (m.isHidden(int(f)))
            continue;
        const Face& q = m.faces[f];
        // A quad's second triangle goes first, matching the backward order: on shared pixels (0,
        // 2, 3) wins over (0, 1, 2).
        if (q[3] >= 0)
            r.triangle(f, 0, 2, 3);
        if (!r.done())
            r.triangle(f, 0, 1, 2);
    }
    for (size_t i = 0; i < N; ++i)
        if (mask[i] == kDrawn)
            mask[i] = 1;
}

void padOut(int W, int H, std::vector<uint8_t>& pixels, std::vector<uint8_t>& mask, int passes)
{
    const size_t N = size_t(W) * size_t(H);
    if (W <= 0 || H <= 0 || mask.size() != N || pixels.size() != N * 3)
        return;
    std::vector<uint8_t> next(N);
    for (int pass = 0; pass < passes; ++pass)
    {
        // Each pass reads the old mask and marks new pixels in the copy, so colour moves exactly
        // one ring per pass, whatever the row order.
        std::memcpy(next.data(), mask.data(), N);
        bool changed = false;
        const uint8_t* cur = mask.data();
        uint8_t* out = next.data();
        uint8_t* px = pixels.data();
        const bool parallel = H > 256;
#pragma omp parallel if (parallel) reduction(|| : changed)
        {
            const int T = omp_get_num_threads(), id = omp_get_thread_num();
            const int per = H / T, extra = H % T;
            // The first `extra` threads take one row more: 10 rows on 4 threads give 0..2, 3..5,
            // 6..7 and 8..9.
            const int r0 = id * per + std::min(id, extra);
            const int r1 = r0 + per + (id < extra ? 1 : 0);
            for (int r = r0; r < r1; ++r)
            {
                // Null beyond the first and last row; the loop over dr skips such a row.
                const uint8_t* up = r + 1 < H ? cur + size_t(r + 1) * size_t(W) : nullptr;
                const uint8_t* mid = cur + size_t(r) * size_t(W);
                const uint8_t* down = r > 0 ? cur + size_t(r - 1) * size_t(W) : nullptr;
                for (int c = 0; c < W; ++c)
                {
                    if (mid[c] != 0)
                        continue;
                    const int a = c > 0 ? c - 1 : c, b = c + 1 < W ? c + 1 : c;
                    unsigned sum[3] = {0, 0, 0}, n = 0;
                    for (int dr = -1; dr <= 1; ++dr)
                    {
                        const uint8_t* mr = dr < 0 ? down : (dr > 0 ? up : mid);
                        if (!mr)
                            continue;
                        const uint8_t* pr = px + size_t(r + dr) * size_t(W) * 3;
                        for (int k = a; k <= b; ++k)
                        {
                            // Colours are read only where the old mask is set and written only
                            // where it is not. That is why threads can share the one picture
                            // without seeing each other's new pixels.
                            if (mr[k] == 0)
                                continue;
                            sum[0] += pr[size_t(k) * 3];
                            sum[1] += pr[size_t(k) * 3 + 1];
                            sum[2] += pr[size_t(k) * 3 + 2];
                            ++n;
                        }
                    }
                    if (n == 0)
                        continue;
                    uint8_t* p = px + (size_t(r) * size_t(W) + size_t(c)) * 3;
                    p[0] = uint8_t(sum[0] / n);
                    p[1] = uint8_t(sum[1] / n);
                    p[2] = uint8_t(sum[2] / n);
                    // The 2 goes to the copy alone; it becomes 1 after the threads have joined,
                    // before the next pass reads it.
                    out[size_t(r) * size_t(W) + size_t(c)] = 2;
                    changed = true;
                }
            }
        }
        for (size_t i = 0; i < N; ++i)
            if (next[i] == 2)
                next[i] = 1;
        mask.swap(next);
        if (!changed)
            break;
    }
}

}  // namespace texmap
