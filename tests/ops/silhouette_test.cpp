// The axis outlines: contour segments, coverage images, contour pieces, the
// exact distance fields against brute force, the rounding of corners and thin
// parts, and the same fields at any thread count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "ops/silhouette.h"
#include "tests/solid_fixtures.h"

namespace {

using ops::OutlineSeg;
using ops::OutlineSegs;

// A grid of n^3 unit cells at the origin: pixel (x, y) of the z view has its
// centre at world ((x + 0.5) / 4, (y + 0.5) / 4).
ops::Cells unitGrid(int n)
{
    ops::Cells g;
    g.origin = vec3(0, 0, 0);
    g.size = 1;
    g.nx = g.ny = g.nz = n;
    return g;
}

// The inverse of the pixel-to-world rule of the z view, so a test can place a corner exactly on a
// pixel centre: pixel 8 gives 8.5 * 0.25 = 2.125. z only matters for shapes that have to extend
// along the view.
vec3 atPixel(float x, float y, float z = 0)
{
    return vec3((x + 0.5f) * 0.25f, (y + 0.5f) * 0.25f, z);
}

// Takes the mesh by value so that callers can move theirs in and get it back finished. Call it
// after the last addVertex and addFace, since both steps here work on the completed mesh.
Mesh built(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

// A polygon in pixel coordinates, its covered pixel centres (even-odd) and its
// sides as segments.
struct Shape
{
    int W = 0, H = 0;
    std::vector<uint8_t> image;
    OutlineSegs sides;
};

// Casts a ray from each pixel centre towards +x and flips the state at every side it crosses. The
// points are joined in order and the last one back to the first, so callers must not repeat the
// first point at the end.
Shape polygon(int W, int H, const std::vector<std::pair<float, float>>& pts)
{
    Shape s;
    s.W = W;
    s.H = H;
    s.image.assign(size_t(W) * size_t(H), 0);
    const size_t n = pts.size();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            bool in = false;
            for (size_t i = 0, j = n - 1; i < n; j = i++)
            {
                const float xi = pts[i].first, yi = pts[i].second, xj = pts[j].first, yj = pts[j].second;
                // Comparing with > at both ends makes the side half-open in y, so a corner exactly
                // at scan height is not counted twice. It also keeps the division sound: when yi
                // equals yj the first test is false and the quotient is never evaluated.
                if ((yi > float(y)) != (yj > float(y)) && float(x) < (xj - xi) * (float(y) - yi) / (yj - yi) + xi)
                    in = !in;
            }
            s.image[size_t(x) + size_t(y) * size_t(W)] = in ? 1 : 0;
        }
    for (size_t i = 0; i < n; ++i)
    {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % n];
        s.sides.push_back({a.first, a.second, b.first, b.second});
    }
    return s;
}

// Projects the point on the segment's line and clamps the parameter to 0..1, so beyond an end the
// distance is to that end. A segment of zero length takes t = 0 and becomes a plain point
// distance.
double segDistance(const OutlineSeg& s, double x, double y)
{
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / l2, 0.0, 1.0) : 0;
    return std::hypot(s.x0 + t * dx - x, s.y0 + t * dy - y);
}

// The outline of a shape with pixel size 1, rounded by r pixels.
ops::AxisOutline rounded(const Shape& s, float r)
{
    // Runs the steps in the order they depend on each other: pieces from the sides and the image,
    // the signed field D and nearest points N from the pieces, then the rounding from both. The
    // sharp field is stored as well, so tests can compare before and after.
    ops::AxisOutline o;
    o.width = s.W;
    o.height = s.H;
    o.pixel = 1;
    const OutlineSegs pieces = ops::contourPieces(s.sides, s.image, s.W, s.H);
    std::vector<float> D, N;
    // The band grows with the radius: 20 pixels for r = 0, 60 for r = 20. EXPECT is needed here
    // because the fatal ASSERT macros only compile in functions that return void.
    EXPECT_TRUE(ops::outlineSdf(s.W, s.H, s.image.data(), pieces, 2 * r + 20, D, &N));
    o.sharp = D;
    ops::roundOutline(o, D, N, r);
    return o;
}

float px(const std::vector<float>& f, const ops::AxisOutline& o, int x, int y)
{
    return f[size_t(x) + size_t(y) * size_t(o.width)];
}

// Compares bytes and not values, so 0 and -0 count as different and two equal NaN patterns as the
// same. The empty case is settled first because data() of an empty vector may be null, which
// memcmp must not be given.
template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The order of the segments and the direction of each one count too, so a list with the same
// segments in another order is not the same.
bool sameSegs(const OutlineSegs& a, const OutlineSegs& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(OutlineSeg)) == 0);
}

}  // namespace

TEST(Silhouette, Edt1MatchesBruteForce)
{
    // A fixed seed gives the same inputs in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-40, 40);
    for (int n : {1, 2, 3, 9, 64})
        for (int variant = 0; variant < 3; ++variant)
        {
            const size_t N = static_cast<size_t>(n);
            // Variant 0 has random heights, some negative. The other two start from a floor of
            // 1e7, far above the largest squared distance in a row (63 * 63 = 3969), so an entry
            // left at the floor can never beat a zero.
            std::vector<double> f(N);
            for (double& x : f)
                x = variant == 0 ? value(rng) : 1e7;
            if (variant == 1)
                f[size_t(n / 2)] = 0;  // one site: the squared distance to it
            // Two sites at the ends, which for odd n tie in the middle: with n = 9, pixel 4 is at
            // squared distance 16 from both. For n = 1 they are the same entry.
            if (variant == 2)
                f[0] = f[size_t(n - 1)] = 0;
            // The scratch arrays belong to the caller. z needs one entry more than the row has,
            // while v, d and arg need n.
            std::vector<double> d(N), z(N + 1);
            std::vector<int> v(N), arg(N);
            ops::edt1(f.data(), n, d.data(), v.data(), z.data(), arg.data());
            for (int q = 0; q < n; ++q)
            {
                double best = 1e300;
                for (int i = 0; i < n; ++i)
                    best = std::min(best, double(q - i) * double(q - i) + f[size_t(i)]);
                // The tolerance is relative for large results and absolute below 1, since a row of
                // nothing but 1e7 cannot be held to 1e-9.
                EXPECT_NEAR(d[size_t(q)], best, 1e-9 * std::max(1.0, std::fabs(best))) << n << " " << q;
                // The index is judged by the cost it gives, not compared with the index of the
                // brute force, because at a tie either site is right. The range must be asserted
                // first, as the next line reads f there.
                const int a = arg[size_t(q)];
                ASSERT_TRUE(a >= 0 && a < n);
                EXPECT_NEAR(double(q - a) * double(q - a) + f[size_t(a)], best, 1e-9 * std::max(1.0, std::fabs(best)));
            }
        }
}

TEST(Silhouette, OutlineSdfIsExactToThePiecesInsideTheBand)
{
    // The corners lie off the pixel centres, and the sides slant, so the distances are not simple
    // multiples of half a pixel.
    const Shape shapes[] = {
        polygon(64, 56, {{8.3f, 9.1f}, {52.7f, 14.2f}, {21.4f, 47.6f}}),
        polygon(64, 64, {{32.2f, 6.7f}, {57.1f, 31.9f}, {31.6f, 57.3f}, {6.9f, 32.4f}}),
    };
    const float band = 20;
    for (const Shape& s : shapes)
    {
        const OutlineSegs pieces = ops::contourPieces(s.sides, s.image, s.W, s.H);
        ASSERT_FALSE(pieces.empty());
        std::vector<float> D, N;
        ASSERT_TRUE(ops::outlineSdf(s.W, s.H, s.image.data(), pieces, band, D, &N));
        ASSERT_EQ(D.size(), size_t(s.W * s.H));
        // N holds two floats per pixel, the x and y of the nearest outline point, interleaved.
        ASSERT_EQ(N.size(), 2 * D.size());
        int checked = 0;
        for (int y = 0; y < s.H; ++y)
            for (int x = 0; x < s.W; ++x)
            {
                const size_t i = size_t(x) + size_t(y) * size_t(s.W);
                // The sign comes from the image and has to be right at every pixel, so it is
                // tested before the far pixels are skipped.
                EXPECT_EQ(D[i] < 0, s.image[i] == 1) << x << " " << y;
                double best = 1e30;
                for (const OutlineSeg& g : pieces)
                    best = std::min(best, segDistance(g, x, y));
                // Distances are compared only where the brute force finds less than band - 2, here
                // 18 pixels. Nearer to the limit, or past it, no value is expected.
                if (best >= band - 2)
                    continue;
                // The nearest seed may sit on another side than the nearest
                // piece when the two are within a seed spacing of each other;
                // elsewhere the distance is exact.
                std::vector<double> sides;
                for (const OutlineSeg& g : s.sides)
                    sides.push_back(segDistance(g, x, y));
                std::sort(sides.begin(), sides.end());
                // sides[0] and sides[1] are the distances to the two nearest sides. If they differ
                // by more than a pixel the nearest side is beyond doubt and 1e-4 applies; around a
                // corner or a middle line they are close, and 0.75 is allowed.
                const double tol = sides[1] - sides[0] > 1 ? 1e-4 : 0.75;
                checked += tol < 1e-3 ? 1 : 0;
                EXPECT_NEAR(std::fabs(D[i]), best, tol) << x << " " << y;
                // The stored nearest point must lie as far from the pixel as the field says, which
                // ties N to D.
                EXPECT_NEAR(std::hypot(N[2 * i] - x, N[2 * i + 1] - y), best, tol) << x << " " << y;
            }
        // Only pixels held to the strict tolerance are counted, so the loop cannot pass by having
        // skipped or loosened nearly everything.
        EXPECT_GT(checked, 500);
    }
}

TEST(Silhouette, OutlineSdfBorderOnTheImageEdgeAndEmptyImages)
{
    // Fully covered: the outside of the image is the outline.
    const int W = 12, H = 9;
    std::vector<uint8_t> full(size_t(W * H), 1);
    std::vector<float> D;
    // With no pieces at all the border runs along the outer pixel edges, half a pixel beyond the
    // outermost centres. Pixel (0, 0) gives -0.5, and pixel (5, 4) gives the least of 5.5, 6.5,
    // 4.5 and 4.5, so -4.5. The null pointer asks for no nearest points.
    ASSERT_TRUE(ops::outlineSdf(W, H, full.data(), {}, 20, D, nullptr));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const float edge = std::min({x + 0.5f, W - 0.5f - x, y + 0.5f, H - 0.5f - y});
            EXPECT_FLOAT_EQ(D[size_t(x + y * W)], -edge) << x << " " << y;
        }
    // No covered pixel: no border.
    std::vector<uint8_t> none(size_t(W * H), 0);
    // A segment is passed in on purpose: without a covered pixel it does not make an outline, and
    // the call returns false.
    EXPECT_FALSE(ops::outlineSdf(W, H, none.data(), {{1, 1, 5, 5}}, 20, D, nullptr));
    // A lone pixel with no segment near: distances to its seed point alone.
    none[size_t(5 + 4 * W)] = 1;
    ASSERT_TRUE(ops::outlineSdf(W, H, none.data(), {}, 20, D, nullptr));
    EXPECT_FLOAT_EQ(D[size_t(5 + 4 * W)], -0.5f);
    // Four pixels to the right of the lone pixel, less the half pixel to its edge: 4 - 0.5 = 3.5.
    EXPECT_FLOAT_EQ(D[size_t(9 + 4 * W)], 3.5f);
}

TEST(Silhouette, CoverageIncludesSharedSidesAndSkipsEdgeOnPolygons)
{
    const ops::Cells g = unitGrid(4);  // 16 x 16 pixels a view
    const ops::AxisOutline z = ops::outlineFrame(g, 2);
    ASSERT_EQ(z.width, 16);
    ASSERT_EQ(z.height, 16);
    ASSERT_FLOAT_EQ(z.pixel, 0.25f);
    struct Case
    {
        const char* what;
        std::vector<vec3> corners;  // one quad, split (0, 1, 2) and (0, 2, 3)
        // The exact number of covered pixels, or -1 to leave the count untested and look only at
        // the listed pixels.
        int painted;
        std::vector<std::pair<int, int>> covered;
    };
    // The square has its corners on the centres of pixels 0 and 8, so with its rim it covers 9 * 9
    // = 81 centres. The second quad's diagonal runs from (0, 0) to (8, 4) and passes exactly
    // through (2, 1), (4, 2) and (6, 3), which belong to the side both triangles share. The third
    // has x = y at every corner, so along z it shrinks to a line and paints nothing, though that
    // line meets pixel centres.
    const Case cases[] = {
        {"diagonal through centres", {atPixel(0, 0), atPixel(8, 0), atPixel(8, 8), atPixel(0, 8)}, 81, {{4, 4}, {8, 8}, {0, 0}}},
        {"slanted shared side", {atPixel(0, 0), atPixel(8, 0), atPixel(8, 4), atPixel(0, 8)}, -1, {{4, 2}, {2, 1}, {6, 3}}},
        {"edge-on", {atPixel(2, 2, 0), atPixel(10, 10, 0), atPixel(10, 10, 1), atPixel(2, 2, 1)}, 0, {}},
    };
    for (const Case& c : cases)
    {
        Mesh m;
        for (const vec3& p : c.corners)
            m.addVertex(p);
        m.addFace(0, 1, 2, 3, 0);
        m = built(std::move(m));
        const std::vector<uint8_t> img = ops::coverageImage(m, g, z);
        int painted = 0;
        // Covered pixels hold 1, so the sum of the bytes is their number.
        for (uint8_t b : img)
            painted += b;
        if (c.painted >= 0)
        {
            EXPECT_EQ(painted, c.painted) << c.what;
        }
        for (const auto& xy : c.covered)
            EXPECT_EQ(img[size_t(xy.first + xy.second * 16)], 1) << c.what << " " << xy.first << " " << xy.second;
        if (c.painted == 0)
        {
            // Its open sides are contours in every view all the same.
            const auto segs = ops::contourSegments(m, g, 1e-6f);
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(segs[size_t(a)].size(), 4u) << a;
        }
    }
}

TEST(Silhouette, ContourSegmentsOfOpenFinnedAndFoldedSides)
{
    const ops::Cells g = unitGrid(4);
    // One open quad: its four sides in all three views, its flat diagonal in none.
    {
        // The corners lie in one plane, z rising by a quarter of the step in x and in y, so the
        // diagonal is truly flat. The tilt also keeps the quad from being edge-on along any of the
        // three axes.
        Mesh m;
        for (vec3 p : {vec3(1, 1, 1), vec3(3, 1, 1.5f), vec3(3, 3, 2), vec3(1, 3, 1.5f)})
            m.addVertex(p);
        m.addFace(0, 1, 2, 3, 0);
        m = built(std::move(m));
        const auto segs = ops::contourSegments(m, g, 1e-6f);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(segs[size_t(a)].size(), 4u) << a;
    }
    // Three triangles on one side: the shared side comes from each of them.
    {
        Mesh m;
        for (vec3 p : {vec3(1, 1, 1), vec3(3, 1, 1), vec3(2, 2, 1), vec3(2, 1, 2), vec3(2, 0.2f, 1.3f)})
            m.addVertex(p);
        m.addFace(0, 1, 2, -1, 0);
        // All three faces use vertices 0 and 1, in differing order, and each adds a third vertex
        // of its own. That leaves six open sides and one side with three faces.
        m.addFace(1, 0, 3, -1, 0);
        m.addFace(0, 1, 4, -1, 0);
        m = built(std::move(m));
        const auto segs = ops::contourSegments(m, g, 1e-6f);
        for (int a = 0; a < 3; ++a)
        {
            // 3 faces x 3 sides, all open or finned; the fin once from each face.
            EXPECT_EQ(segs[size_t(a)].size(), 9u) << a;
            const ops::AxisOutline o = ops::outlineFrame(g, a);
            float e[2][2];
            // The ends of the shared side in pixel coordinates of this view: along z, x = 1
            // becomes 1 / 0.25 - 0.5 = 3.5 and x = 3 becomes 11.5. These values are exact in
            // float, which is why the comparison below can use ==.
            for (int k = 0; k < 2; ++k)
            {
                e[k][0] = (m.positions[size_t(k)][o.u] - g.origin[o.u]) / o.pixel - 0.5f;
                e[k][1] = (m.positions[size_t(k)][o.v] - g.origin[o.v]) / o.pixel - 0.5f;
            }
            int fin = 0;
            for (const OutlineSeg& s : segs[size_t(a)])
            {
                const bool fwd = s.x0 == e[0][0] && s.y0 == e[0][1] && s.x1 == e[1][0] && s.y1 == e[1][1];
                const bool back = s.x0 == e[1][0] && s.y0 == e[1][1] && s.x1 == e[0][0] && s.y1 == e[0][1];
                // Either direction is accepted, as the faces walk the side in different orders.
                // Along x the side runs straight at the viewer and both its ends fall on one
                // point; forward and back then both match, and the segment still counts once.
                fin += fwd || back ? 1 : 0;
            }
            EXPECT_EQ(fin, 3) << a;
        }
    }
    // A closed box seen along z: only its outline, none of its inner sides.
    {
        const Mesh m = solidmesh::box(vec3(1, 1, 1), vec3(3, 2.5f, 2), 3);
        const auto segs = ops::contourSegments(m, g, 1e-6f);
        const ops::AxisOutline o = ops::outlineFrame(g, 2);
        const std::vector<uint8_t> img = ops::coverageImage(m, g, o);
        const OutlineSegs pieces = ops::contourPieces(segs[2], img, o.width, o.height);
        ASSERT_FALSE(pieces.empty());
        // The box limits 1, 3 and 2.5 divided by the 0.25 pixel are 4, 12 and 10, and the half is
        // taken off because integer coordinates mean pixel centres.
        const float x0 = 4 - 0.5f, x1 = 12 - 0.5f, y0 = 4 - 0.5f, y1 = 10 - 0.5f;
        for (const OutlineSeg& s : pieces)
            for (float x : {s.x0, s.x1})
                for (float y : {s.y0, s.y1})
                {
                    const bool onSide = std::fabs(x - x0) < 1e-4f || std::fabs(x - x1) < 1e-4f ||
                                        std::fabs(y - y0) < 1e-4f || std::fabs(y - y1) < 1e-4f;
                    EXPECT_TRUE(onSide) << x << " " << y;
                }
    }
}

TEST(Silhouette, ContourPiecesDropInnerFoldsAndTinySegments)
{
    // Six cells give 24 pixels a view. The outer box then has its sides at 3.5 and 19.5, the inner
    // one at 7.5 and 11.5.
    const ops::Cells g = unitGrid(6);
    // A box with a smaller box inside: the inner one's outline is a fold.
    const Mesh m = solidmesh::joined(solidmesh::box(vec3(1, 1, 1), vec3(5, 5, 5), 2),
                                     solidmesh::box(vec3(2, 2, 2), vec3(3, 3, 3), 2));
    const auto segs = ops::contourSegments(m, g, 1e-6f);
    const ops::AxisOutline o = ops::outlineFrame(g, 2);
    const std::vector<uint8_t> img = ops::coverageImage(m, g, o);
    const OutlineSegs pieces = ops::contourPieces(segs[2], img, o.width, o.height);
    ASSERT_FALSE(pieces.empty());
    for (const OutlineSeg& s : pieces)
    {
        // A piece is judged by its midpoint, which must lie on one of the outer box's four side
        // lines. A leftover of the inner box would have its midpoint between 7.5 and 11.5 in both
        // directions and fail.
        const float mx = 0.5f * (s.x0 + s.x1), my = 0.5f * (s.y0 + s.y1);
        EXPECT_TRUE(std::fabs(mx - 3.5f) < 1e-3f || std::fabs(mx - 19.5f) < 1e-3f || std::fabs(my - 3.5f) < 1e-3f ||
                    std::fabs(my - 19.5f) < 1e-3f)
            << mx << " " << my;
        // Pieces are at most two pixels long, with a little room for float rounding, although a
        // side of the outer box is 16 pixels.
        EXPECT_LE(std::hypot(s.x1 - s.x0, s.y1 - s.y0), 2.0f + 1e-4f);
    }
    // On the outline, 0.0005 px drops and 0.002 px stays.
    const OutlineSegs tiny = ops::contourPieces({{3.5f, 8, 3.5f, 8.0005f}, {3.5f, 9, 3.5f, 9.002f}}, img, o.width, o.height);
    ASSERT_EQ(tiny.size(), 1u);
    // The start at y = 9 shows that the survivor is the longer of the two.
    EXPECT_FLOAT_EQ(tiny[0].y0, 9);
}

TEST(Silhouette, SharpFieldInWorldUnitsForEveryAxis)
{
    const Mesh src = solidmesh::box(vec3(-1, -0.5f, -0.25f), vec3(1, 0.5f, 0.25f), 4);
    Mesh m = src;
    vec3 lo, hi;
    m.bounds(lo, hi);
    const ops::Cells g = ops::cellsFor(lo, hi, 32);
    const auto segs = ops::contourSegments(m, g, 1e-6f);
    // Half the box size by world axis. The box is centred on the origin, so the absolute value of
    // a coordinate minus this is the signed distance to the nearer face.
    const float half[3] = {1, 0.5f, 0.25f};
    const int32_t n[3] = {g.nx, g.ny, g.nz};
    for (int a = 0; a < 3; ++a)
    {
        ops::AxisOutline o;
        ASSERT_TRUE(ops::buildOutline(o, m, g, a, segs[size_t(a)], 0));
        // The image axes follow the view axis in cyclic order: view 0 has u = 1 and v = 2, view 1
        // has 2 and 0, view 2 has 0 and 1.
        EXPECT_EQ(o.u, (a + 1) % 3);
        EXPECT_EQ(o.v, (a + 2) % 3);
        EXPECT_EQ(o.width, 4 * n[o.u]);
        EXPECT_EQ(o.height, 4 * n[o.v]);
        EXPECT_TRUE(o.radius.empty());
        for (int y = 0; y < o.height; y += 3)
            for (int x = 0; x < o.width; x += 3)
            {
                const float cu = g.origin[o.u] + (float(x) + 0.5f) * o.pixel;
                const float cv = g.origin[o.v] + (float(y) + 0.5f) * o.pixel;
                const float du = std::fabs(cu) - half[o.u], dv = std::fabs(cv) - half[o.v];
                // Signed distance to a rectangle. Outside past a corner both parts are positive
                // and the corner is nearest: 0.3 and 0.4 give 0.5. Elsewhere the larger part
                // decides, so the centre of the z view has max(-1, -0.5) = -0.5.
                const float expect = (du > 0 && dv > 0) ? std::hypot(du, dv) : std::max(du, dv);
                ASSERT_NEAR(px(o.sharp, o, x, y), expect, 1e-4f) << a << " " << x << " " << y;
            }
    }
}

TEST(Silhouette, NoRoundingCopiesTheSharpFieldWithItsGradient)
{
    const Shape s = polygon(40, 30, {{5.3f, 4.2f}, {33.1f, 7.7f}, {18.4f, 25.6f}});
    const ops::AxisOutline o = rounded(s, 0);
    EXPECT_TRUE(sameBits(o.rounded, o.sharp));
    EXPECT_TRUE(o.radius.empty());
    ASSERT_EQ(o.gradU.size(), o.sharp.size());
    ASSERT_EQ(o.gradV.size(), o.sharp.size());
    // The first and last row and one between them. The u gradient is one-sided in columns 0 and
    // 39, where a neighbour is missing, and half the difference of both neighbours inside.
    for (int y : {0, 13, 29})
    {
        EXPECT_FLOAT_EQ(px(o.gradU, o, 0, y), px(o.rounded, o, 1, y) - px(o.rounded, o, 0, y));
        EXPECT_FLOAT_EQ(px(o.gradU, o, 39, y), px(o.rounded, o, 39, y) - px(o.rounded, o, 38, y));
        EXPECT_FLOAT_EQ(px(o.gradU, o, 20, y), (px(o.rounded, o, 21, y) - px(o.rounded, o, 19, y)) / 2);
    }
    for (int x : {0, 17})
    {
        EXPECT_FLOAT_EQ(px(o.gradV, o, x, 0), px(o.rounded, o, x, 1) - px(o.rounded, o, x, 0));
        EXPECT_FLOAT_EQ(px(o.gradV, o, x, 29), px(o.rounded, o, x, 29) - px(o.rounded, o, x, 28));
    }
}

TEST(Silhouette, AWideSquareGetsRoundCornersAndKeepsItsSides)
{
    // The square is 160 pixels wide, well over twice the radius, so the arcs at neighbouring
    // corners do not meet.
    const float r = 20, a = 20.3f, b = 180.3f;
    const Shape s = polygon(200, 200, {{a, a}, {b, a}, {b, b}, {a, b}});
    const ops::AxisOutline o = rounded(s, r);
    EXPECT_TRUE(o.radius.empty());  // no thin part, no inner corner
    // The corner arcs: centred rp inside each corner.
    for (auto xy : std::vector<std::pair<int, int>>{{15, 15}, {25, 25}, {30, 22}, {185, 185}, {185, 14}})
    {
        // The arc centre is at 40.3 or 160.3 on each axis. Pixel (25, 25) lies inside the sharp
        // square, but is hypot(15.3, 15.3) = 21.6 from its centre, so the rounded field is about
        // +1.6 there: the corner has been cut away.
        const float cx = xy.first < 100 ? a + r : b - r, cy = xy.second < 100 ? a + r : b - r;
        const float expect = std::hypot(float(xy.first) - cx, float(xy.second) - cy) - r;
        EXPECT_NEAR(px(o.rounded, o, xy.first, xy.second), expect, 0.5f) << xy.first << " " << xy.second;
    }
    // Along the sides, away from the corners, nothing changes.
    for (auto xy : std::vector<std::pair<int, int>>{{100, 10}, {100, 30}, {60, 22}, {170, 100}, {100, 190}})
        EXPECT_NEAR(px(o.rounded, o, xy.first, xy.second), px(o.sharp, o, xy.first, xy.second), 0.05f)
            << xy.first << " " << xy.second;
}

TEST(Silhouette, AStripNarrowerThanTheRoundingIsDiscsAlongItsMiddle)
{
    // The strip is 10 pixels high, so its half-width of 5 is less than the radius and a disc of
    // radius 8 cannot fit anywhere.
    const float r = 8;
    const Shape s = polygon(200, 110, {{20.3f, 50.3f}, {180.3f, 50.3f}, {180.3f, 60.3f}, {20.3f, 60.3f}});
    const ops::AxisOutline o = rounded(s, r);
    for (size_t i = 0; i < o.rounded.size(); ++i)
        ASSERT_GE(o.rounded[i], o.sharp[i] - 1e-4f) << i;  // never outside the sharp outline
    EXPECT_LT(px(o.rounded, o, 100, 55), -4);
    EXPECT_LT(px(o.rounded, o, 60, 52), 0);
    // Pixel (21, 51) is 0.7 inside the sharp corner. A disc of radius 5 that touches the end and
    // both sides is centred at (25.3, 55.3), about 6.1 away, which puts the pixel some 1.1
    // outside.
    EXPECT_GT(px(o.rounded, o, 21, 51), px(o.sharp, o, 21, 51) + 0.2f);  // the ends come round
    // The radius near the strip is its half-width.
    ASSERT_FALSE(o.radius.empty());
    EXPECT_NEAR(px(o.radius, o, 100, 55), 5, 1);
}

TEST(Silhouette, AnInnerCornerStaysSharpWithItsRadiusFadingToIt)
{
    // An L shape: the square from a to b without its quarter beyond c on both axes, so the one
    // inner corner is at (100.3, 100.3).
    const float r = 10, a = 20.3f, c = 100.3f, b = 180.3f;
    const Shape s = polygon(200, 200, {{a, a}, {b, a}, {b, c}, {c, c}, {c, b}, {a, b}});
    const ops::AxisOutline o = rounded(s, r);
    // Around the inner corner the outline is unchanged outside and still inside.
    for (int d = -6; d <= 6; ++d)
        for (int e : {-3, 0, 3})
        {
            const int x = 100 + d, y = 100 + d + e;
            if (px(o.sharp, o, x, y) > 0)
            {
                EXPECT_NEAR(px(o.rounded, o, x, y), px(o.sharp, o, x, y), 0.3f) << x << " " << y;
            }
            else
            {
                EXPECT_LT(px(o.rounded, o, x, y), 0) << x << " " << y;
            }
        }
    // Pixel (101, 101) is in the missing quarter, 100.3 + 0.7 on both axes, so the nearest side is
    // 0.7 away. Rounding must not fill the notch.
    EXPECT_NEAR(px(o.rounded, o, 101, 101), 0.7f, 0.1f);
    ASSERT_FALSE(o.radius.empty());
    EXPECT_LT(px(o.radius, o, 100, 100), 1.5f);
    for (int k : {5, 9})
    {
        // The expected radius grows in proportion to the distance from the corner: k = 5 gives 7.5
        // / 1.7 = 4.4, k = 9 gives 13.2 / 1.7 = 7.7.
        const float d = std::hypot(c - float(100 - k), c - float(100 - k));
        EXPECT_NEAR(px(o.radius, o, 100 - k, 100 - k), d / 1.7f, 1) << k;
    }
    // Far from the corner the growth ends at 1.5 * r = 15; the pixel is about 70 away, where the
    // slope alone would give over 40.
    EXPECT_FLOAT_EQ(px(o.radius, o, 50, 150), 1.5f * r);
}

TEST(Silhouette, DiscFieldAgainstBruteForce)
{
    const int W = 30, H = 22;
    // R holds a disc radius at each pixel and 0 means no disc. With no disc at all the distance is
    // 1e9 everywhere.
    std::vector<float> R(size_t(W * H), 0), dist, radius;
    ops::discSdf(W, H, R, dist, radius);
    for (float d : dist)
        ASSERT_EQ(d, 1e9f);
    R[size_t(4 + 5 * W)] = 3;
    R[size_t(20 + 12 * W)] = 6.5f;
    // A radius just above zero still has to count as a disc.
    R[size_t(11 + 19 * W)] = 0.001f;
    ops::discSdf(W, H, R, dist, radius);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            double best = 1e30, bestR = 0, bestD = 0;
            for (int i = 0; i < W * H; ++i)
                if (R[size_t(i)] > 0)
                {
                    const double d2 = std::pow(x - i % W, 2) + std::pow(y - i / W, 2);
                    // The disc is chosen by squared distance minus squared radius, not by the
                    // nearest rim. At pixel (11, 8) the disc of radius 3 has 58 - 9 = 49 and that
                    // of 6.5 has 97 - 42.25 = 54.75, so the small one wins with distance 4.62,
                    // though the large one's rim is only 3.35 away.
                    const double power = d2 - double(R[size_t(i)]) * R[size_t(i)];
                    if (power < best)
                    {
                        best = power;
                        bestR = R[size_t(i)];
                        bestD = std::sqrt(d2) - bestR;
                    }
                }
            EXPECT_FLOAT_EQ(radius[size_t(x + y * W)], float(bestR)) << x << " " << y;
            EXPECT_NEAR(dist[size_t(x + y * W)], bestD, 1e-4) << x << " " << y;
        }
}

TEST(Silhouette, EveryFieldIsTheSameAtOneAndEightThreads)
{
    // A ball with a dense soup of tiny open triangles on one side: every soup
    // side is a contour, so buckets there hold far more than 256 segments.
    Mesh m = solidmesh::ball(vec3(0, 0, 0), 1, 24, 0.05f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> in(-0.12f, 0.12f), off(-0.03f, 0.03f);
    for (int t = 0; t < 30000; ++t)
    {
        const vec3 c(0.95f + in(rng), in(rng), in(rng));
        const int base = int(m.positions.size());
        // Every triangle gets three vertices of its own, so no side is shared with a neighbour,
        // even where triangles overlap.
        for (int k = 0; k < 3; ++k)
            m.addVertex(c + vec3(off(rng), off(rng), off(rng)));
        m.addFace(base, base + 1, base + 2, -1, 0);
    }
    m = built(std::move(m));
    vec3 lo, hi;
    m.bounds(lo, hi);
    const ops::Cells g = ops::cellsFor(lo, hi, 12);
    // Two cells, which is eight pixels of the outline images.
    const float r = 2 * g.size;

    struct Run
    {
        std::array<OutlineSegs, 3> segs;
        std::array<ops::AxisOutline, 3> o;
    };
    // Builds the segments and all three outlines from the same mesh and grid, so the thread count
    // is the only thing that differs between two calls.
    auto run = [&](int threads) {
        omp_set_num_threads(threads);
        Run out;
        out.segs = ops::contourSegments(m, g, 1e-6f);
        for (int a = 0; a < 3; ++a)
            EXPECT_TRUE(ops::buildOutline(out.o[size_t(a)], m, g, a, out.segs[size_t(a)], r));
        return out;
    };
    // The thread count outlives the test, so it is put back for whatever runs later in the same
    // process.
    const int saved = omp_get_max_threads();
    const Run one = run(1), eight = run(8);
    omp_set_num_threads(saved);

    // The soup does crowd one bucket past its cap.
    {
        const ops::AxisOutline o = ops::outlineFrame(g, 2);
        const std::vector<uint8_t> img = ops::coverageImage(m, g, o);
        const OutlineSegs pieces = ops::contourPieces(one.segs[2], img, o.width, o.height);
        int most = 0;
        for (int by = 0; by <= o.height / 4; ++by)
            for (int bx = 0; bx <= o.width / 4; ++bx)
            {
                int near = 0;
                // A bucket is 4 by 4 pixels. Its centre in pixel coordinates is 1.5 for bucket 0,
                // the middle of pixels 0 to 3, and segments within 5.5 pixels of it are counted.
                for (const OutlineSeg& s : pieces)
                    near += segDistance(s, (bx + 0.5) * 4 - 0.5, (by + 0.5) * 4 - 0.5) <= 5.5 ? 1 : 0;
                most = std::max(most, near);
            }
        // Without a bucket this full, the comparison below would say nothing about how crowded
        // buckets behave with several threads.
        EXPECT_GT(most, 256);
    }
    for (int a = 0; a < 3; ++a)
    {
        const ops::AxisOutline &x = one.o[size_t(a)], &y = eight.o[size_t(a)];
        EXPECT_TRUE(sameSegs(one.segs[size_t(a)], eight.segs[size_t(a)])) << a;
        EXPECT_TRUE(sameBits(x.sharp, y.sharp)) << a;
        EXPECT_TRUE(sameBits(x.rounded, y.rounded)) << a;
        EXPECT_TRUE(sameBits(x.gradU, y.gradU)) << a;
        EXPECT_TRUE(sameBits(x.gradV, y.gradV)) << a;
        EXPECT_TRUE(sameBits(x.radius, y.radius)) << a;
        // Two empty fields would compare as equal, so the field must also hold something.
        EXPECT_FALSE(x.rounded.empty());
    }
}
