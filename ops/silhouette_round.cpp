// Rounding of an axis outline: the opening that rounds its convex corners,
// discs along thin middles, the radius field near thin parts and inner
// corners, and the gradient.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ops/silhouette.h"

namespace ops {

namespace {

// The segments of the line D + rp = 0 by marching squares, row by row in
// order, so the list is the same at any thread count.
OutlineSegs marchLine(int W, int H, const std::vector<float>& D, float rp)
{
    // The max keeps H = 0 from turning -1 into a huge size_t. Each row fills its own list, so the
    // threads share nothing they write.
    std::vector<OutlineSegs> rows(size_t(std::max(0, H - 1)));
#pragma omp parallel for schedule(dynamic, 16)
    for (int y = 0; y < H - 1; ++y)
    {
        OutlineSegs& out = rows[size_t(y)];
        for (int x = 0; x < W - 1; ++x)
        {
            const float cx[4] = {float(x), float(x + 1), float(x + 1), float(x)};
            const float cy[4] = {float(y), float(y), float(y + 1), float(y + 1)};
            float val[4];
            int mask = 0;
            for (int c = 0; c < 4; ++c)
            {
                // Adding rp moves the line to zero, so val <= 0 holds for the same pixels as D <=
                // -rp, the test that fills deep in roundOutline. The two must stay in step, since
                // outlineSdf takes both.
                val[c] = D[size_t(cx[c]) + size_t(cy[c]) * size_t(W)] + rp;
                if (val[c] <= 0)
                    mask |= 1 << c;
            }
            if (mask == 0 || mask == 15)
                continue;
            // Crossing of side k, from corner k to corner k + 1.
            auto cross = [&](int k, float& px, float& py) {
                const int a = k, b = (k + 1) & 3;
                // Called only for a side whose ends differ: one value is <= 0 and the other > 0,
                // so the divisor is never zero and t stays in 0 to 1. Values -1 and 3 give t =
                // 0.25.
                const float t = val[a] / (val[a] - val[b]);
                px = cx[a] + t * (cx[b] - cx[a]);
                py = cy[a] + t * (cy[b] - cy[a]);
            };
            auto seg = [&](int k0, int k1) {
                OutlineSeg s;
                cross(k0, s.x0, s.y0);
                cross(k1, s.x1, s.y1);
                out.push_back(s);
            };
            if (mask == 5 || mask == 10)
            {
                // Two opposite corners are inside, so the lines could join either pair. The sign
                // of the mean stands for the cell centre, and the corners that disagree with it
                // are cut off. With mask 5 and a mean <= 0, corners 1 and 3 are cut and the inside
                // runs through between 0 and 2.
                const bool meanIn = val[0] + val[1] + val[2] + val[3] <= 0;
                // Cut off corner c by the sides either side of it.
                const bool evenIn = mask == 5;
                const bool cutEven = evenIn != meanIn;
                if (cutEven)
                {
                    seg(3, 0);  // corner 0
                    seg(1, 2);  // corner 2
                }
                else
                {
                    seg(0, 1);  // corner 1
                    seg(2, 3);  // corner 3
                }
                continue;
            }
            // With the empty, full and diagonal cells gone, exactly two sides change sign. Mask 1,
            // for example, gives sides 0 and 3, the ones that meet at corner 0.
            int sides[2], n = 0;
            for (int k = 0; k < 4 && n < 2; ++k)
                if (((mask >> k) & 1) != ((mask >> ((k + 1) & 3)) & 1))
                    sides[n++] = k;
            seg(sides[0], sides[1]);
        }
    }
    OutlineSegs all;
    for (const OutlineSegs& r : rows)
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Takes differences of o.rounded per pixel step, so rounded must be filled first. The step is 2
// inside the grid and 1 at a border; a grid one pixel wide or high has no step and gets 0 in that
// direction.
void gradient(AxisOutline& o)
{
    const int W = o.width, H = o.height;
    const size_t N = size_t(W) * size_t(H);
    o.gradU.resize(N);
    o.gradV.resize(N);
    const float* R = o.rounded.data();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const size_t i = size_t(x) + size_t(y) * size_t(W);
            const int x1 = std::min(x + 1, W - 1), x0 = std::max(x - 1, 0);
            const int y1 = std::min(y + 1, H - 1), y0 = std::max(y - 1, 0);
            const size_t w = size_t(W);
            o.gradU[i] = x1 > x0 ? (R[size_t(x1) + size_t(y) * w] - R[size_t(x0) + size_t(y) * w]) / float(x1 - x0) : 0;
            o.gradV[i] = y1 > y0 ? (R[size_t(x) + size_t(y1) * w] - R[size_t(x) + size_t(y0) * w]) / float(y1 - y0) : 0;
        }
}

// A five-tap mean along rows (step 1) or columns (step W), indices clamped.
void blur5(int W, int H, const std::vector<float>& in, std::vector<float>& out, bool rows)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            float sum = 0;
            for (int k = -2; k <= 2; ++k)
            {
                // Past an edge the border pixel is counted again, so there are always five terms
                // to divide by. in and out must be different vectors, and out must already have
                // its full size.
                const int xx = rows ? std::clamp(x + k, 0, W - 1) : x;
                const int yy = rows ? y : std::clamp(y + k, 0, H - 1);
                sum += in[size_t(xx) + size_t(yy) * size_t(W)];
            }
            out[size_t(x) + size_t(y) * size_t(W)] = sum / 5;
        }
}

}  // namespace

// Signed distance to a set of discs, one centred on each pixel with R > 0, along with the radius
// of the disc chosen for each pixel. Where no disc is found, dist stays 1e9 and radius 0.
void discSdf(int width, int height, const std::vector<float>& R, std::vector<float>& dist, std::vector<float>& radius)
{
    const int W = width, H = height;
    const size_t N = size_t(std::max(0, W)) * size_t(std::max(0, H));
    dist.assign(N, 1e9f);
    radius.assign(N, 0);
    if (N == 0)
        return;
    // A squared distance within the grid is below (W + H)², so a pixel without a disc, weighted at
    // three times that, costs more than a disc anywhere. The conversion to double comes before the
    // product, which could overflow an int.
    const double far = 3.0 * double(W + H) * double(W + H);
    std::vector<double> f(N);
#pragma omp parallel for schedule(static)
    for (long i = 0; i < long(N); ++i)
    {
        const double r = R[size_t(i)];
        // The weight -r*r fits a search for the lowest d*d + f: d*d - r*r is negative exactly
        // where d < r, inside the disc.
        f[size_t(i)] = r > 0 ? -r * r : far;
    }
    std::vector<int> site;
    nearestSites(W, H, f, site);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const size_t i = size_t(x) + size_t(y) * size_t(W);
            const int s = site[i];
            const float rs = R[size_t(s)];
            radius[i] = rs;
            if (rs > 0)
            {
                const float dx = float(x - s % W), dy = float(y - s / W);
                // A site is the index x + y * W, split here into column and row. A pixel 5 away
                // from the centre of a disc of radius 3 gets 2, and the centre itself gets -3.
                dist[i] = std::sqrt(dx * dx + dy * dy) - rs;
            }
        }
}

// D and the points in N are in pixels, N holding x and y in turn for each pixel; r is in the units
// of o.pixel and is divided down to rp. o.sharp, the size and the pixel must be set beforehand.
// o.radius stays empty when there are no thin middles or inner corners.
void roundOutline(AxisOutline& o, const std::vector<float>& D, const std::vector<float>& N, float r)
{
    const int W = o.width, H = o.height;
    const size_t n = size_t(W) * size_t(H);
    const float p = o.pixel;
    o.radius.clear();
    // Written as a negation so that NaN also takes this path, along with zero and negative radii.
    if (!(r > 0))
    {
        o.rounded = o.sharp;
        gradient(o);
        return;
    }
    const float rp = r / p;

    // The opening: the outline eroded by rp and grown back.
    std::vector<float> opened(n, 1e9f);
    {
        std::vector<uint8_t> deep(n);
        long deepCount = 0;
#pragma omp parallel for schedule(static) reduction(+ : deepCount)
        for (long i = 0; i < long(n); ++i)
        {
            // Deep pixels are those at least rp inside; they make up the eroded shape. If there
            // are none, opened stays at 1e9 and only the discs can bring anything back.
            deep[size_t(i)] = D[size_t(i)] <= -rp ? 1 : 0;
            deepCount += deep[size_t(i)];
        }
        if (deepCount > 0)
        {
            const OutlineSegs line = marchLine(W, H, D, rp);
            std::vector<float> E;
            if (outlineSdf(W, H, deep.data(), line, 16 + rp + 4, E, nullptr))
            {
#pragma omp parallel for schedule(static)
                for (long i = 0; i < long(n); ++i)
                    opened[size_t(i)] = deep[size_t(i)] ? D[size_t(i)] : E[size_t(i)] - rp;
            }
        }
    }

    // Thin middles: pixels whose two nearest outline points face each other.
    std::vector<float> keep(n, 0), grow(n, 0);
    long keepCount = 0, growCount = 0;
    const float keepMax = 1.6f * rp + 2, growMax = rp + 3;
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : keepCount, growCount)
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const size_t i = size_t(x) + size_t(y) * size_t(W);
            if (!(D[i] <= -0.75f && -D[i] <= keepMax))
                continue;
            static const int kStep[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& st : kStep)
            {
                const int jx = x + st[0], jy = y + st[1];
                if (jx < 0 || jy < 0 || jx >= W || jy >= H)
                    continue;
                const size_t j = size_t(jx) + size_t(jy) * size_t(W);
                if (!(D[j] <= -0.75f))
                    continue;
                // Both directions are taken from the midpoint of the pixel pair. Across a thin
                // middle they point to opposite sides, so their cosine comes close to -1.
                const float cx = 0.5f * float(x + jx), cy = 0.5f * float(y + jy);
                const float mx = N[2 * i] - cx, my = N[2 * i + 1] - cy;
                const float nx = N[2 * j] - cx, ny = N[2 * j + 1] - cy;
                const float lm = std::sqrt(mx * mx + my * my), ln = std::sqrt(nx * nx + ny * ny);
                if (lm < 0.001f || ln < 0.001f)
                    continue;
                const float cosT = (mx * nx + my * ny) / (lm * ln);
                if (cosT >= -0.4f)
                    continue;
                // The less squarely the two points face each other, the wider the part must be to
                // count. k is 0 up to a cosine of -0.6 and rises to rp at -0.4. With rp = 10 and a
                // cosine of -0.5, k is 5 and pairs with w below 5 are dropped.
                const float k = std::max(0.0f, (cosT + 0.6f) / 0.2f) * rp;
                const float ex = mx - nx, ey = my - ny;
                const float le = std::sqrt(ex * ex + ey * ey);
                // The share of the one-pixel step that runs across the part: 1 straight across, 0
                // along it.
                const float across = le > 0 ? std::fabs(float(st[0]) * ex + float(st[1]) * ey) / le : 0;
                // Half the local width. In a strip 7 wide, the two pixels beside the middle are
                // each 3 deep and one step apart, giving (1 + 3 + 3) / 2 = 3.5.
                const float w = 0.5f * (across + (-D[i] - D[j]));
                if (k >= 3 && k > w)
                    continue;
                if (w <= keepMax)
                    keep[i] = std::max(keep[i], w);
                // The disc is one pixel larger than the half width so that it reaches the outline;
                // the max with D further down trims what sticks out.
                if (w <= growMax)
                    grow[i] = std::max(grow[i], w + 1);
            }
            keepCount += keep[i] > 0;
            growCount += grow[i] > 0;
        }

    o.rounded.resize(n);
    {
        std::vector<float> Dg, Rg;
        if (growCount > 0)
            discSdf(W, H, grow, Dg, Rg);
#pragma omp parallel for schedule(static)
        for (long i = 0; i < long(n); ++i)
        {
            const size_t k = size_t(i);
            // The max clips the discs to the sharp outline and the min joins them to the opening.
            // Dg is empty when nothing grows, so it must not be read then.
            const float v = growCount > 0 ? std::min(opened[k], std::max(D[k], Dg[k])) : std::min(opened[k], 1e6f);
            o.rounded[k] = v * p;
        }
    }
    // The swap gives the memory back now; clear() would keep the capacity.
    std::vector<float>().swap(opened);
    std::vector<float>().swap(grow);

    // Concave corners: pixels a few pixels inside whose neighbours two steps
    // away share their nearest outline point.
    std::vector<std::vector<int>> rowCorners(size_t(std::max(0, H)));
#pragma omp parallel for schedule(dynamic, 16)
    // The margin of 2 keeps the neighbours two steps away inside the grid.
    for (int y = 2; y < H - 2; ++y)
        for (int x = 2; x < W - 2; ++x)
        {
            const size_t i = size_t(x) + size_t(y) * size_t(W);
            if (!(D[i] >= -6 && D[i] <= -4))
                continue;
            const float nx = N[2 * i], ny = N[2 * i + 1];
            const size_t others[4] = {i - 2, i + 2, i - 2 * size_t(W), i + 2 * size_t(W)};
            bool same = true;
            for (size_t j : others)
            {
                const float dx = N[2 * j] - nx, dy = N[2 * j + 1] - ny;
                // Within 0.3 pixel counts as the same point. Along a straight edge, a step of 2
                // moves the nearest point by 2, so it fails there.
                same = same && dx * dx + dy * dy < 0.09f;
            }
            if (!same)
                continue;
            const int cx = int(std::clamp(std::round(nx), 0.0f, float(W - 1)));
            const int cy = int(std::clamp(std::round(ny), 0.0f, float(H - 1)));
            rowCorners[size_t(y)].push_back(cx + cy * W);
        }
    std::vector<float> corner;
    for (const std::vector<int>& row : rowCorners)
        for (int c : row)
        {
            if (corner.empty())
                corner.assign(n, 0);
            // Just above zero, so that discSdf takes the pixel as a disc while its distance is
            // practically that to the point. Several pixels may name the same corner; they write
            // the same value.
            corner[size_t(c)] = 0.001f;
        }
    std::vector<std::vector<int>>().swap(rowCorners);

    // The radius field near thin parts and inner corners.
    if (keepCount > 0 || !corner.empty())
    {
        std::vector<float> limit(n, 1.5f * rp);
        o.radius.resize(n);
        if (keepCount > 0)
        {
            std::vector<float> Dk, Rk;
            discSdf(W, H, keep, Dk, Rk);
#pragma omp parallel for schedule(static)
            for (long i = 0; i < long(n); ++i)
            {
                const size_t k = size_t(i);
                // The disc radius inside a thin part, then 2 more for each pixel away, up to 1.5
                // rp. With rp = 10 and a disc of 4, the limit is 10 at 3 pixels out and 15 from
                // 5.5 on.
                limit[k] = std::min(Rk[k] + (Dk[k] > 0 ? 2 * Dk[k] : 0), 1.5f * rp);
            }
        }
        if (!corner.empty())
        {
            std::vector<float> Dc, Rc;
            discSdf(W, H, corner, Dc, Rc);
#pragma omp parallel for schedule(static)
            for (long i = 0; i < long(n); ++i)
            {
                const size_t k = size_t(i);
                // Falls to 0 at an inner corner and rises by 1 for every 1.7 pixels away. The
                // lower of the two limits wins.
                limit[k] = std::min(limit[k], std::max(0.0f, Dc[k]) / 1.7f);
            }
        }
        // Smooths the kinks in two passes, with o.radius as scratch between them. The result ends
        // up in limit and is scaled into o.radius below.
        blur5(W, H, limit, o.radius, true);
        blur5(W, H, o.radius, limit, false);
#pragma omp parallel for schedule(static)
        for (long i = 0; i < long(n); ++i)
            o.radius[size_t(i)] = limit[size_t(i)] * p;
    }
    gradient(o);
}

}  // namespace ops
