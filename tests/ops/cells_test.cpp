// The cell grid: its header, the axis-vote fill, the extracted surface and
// the squared depth of every cell.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "core/prim.h"
#include "ops/cells.h"
#include "ops/volume.h"
#include "tests/ops/mesh_checks.h"
#include "tests/solid_fixtures.h"

namespace {

using solidmesh::box;
using solidmesh::joined;

// One open quad in the plane `axis` = c, spanning lo..hi on the other two axes.
Mesh sheet(int axis, float c, vec3 lo, vec3 hi)
{
    Mesh m;
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    const float u[4] = {lo[a], hi[a], hi[a], lo[a]}, v[4] = {lo[b], lo[b], hi[b], hi[b]};
    for (int k = 0; k < 4; ++k)
    {
        vec3 p;
        p[axis] = c;
        p[a] = u[k];
        p[b] = v[k];
        m.addVertex(p);
    }
    m.addFace(0, 1, 2, 3, 0);
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

vec3 centre(const ops::Cells& g, int x, int y, int z)
{
    return g.origin + vec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * g.size;
}

bool inBox(vec3 p, vec3 lo, vec3 hi)
{
    return p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y && p.z > lo.z && p.z < hi.z;
}

size_t insideCount(const ops::Cells& g)
{
    size_t n = 0;
    for (int8_t c : g.cells)
        n += c != 0;
    return n;
}

ops::Cells filled(Mesh& m, int res)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    ops::Cells g = ops::cellsFor(lo, hi, res);
    ops::cellsFill(g, m);
    return g;
}

// Every cell within two cells of the grid's border is outside.
bool marginOutside(const ops::Cells& g)
{
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x)
                if ((x < 2 || y < 2 || z < 2 || x >= g.nx - 2 || y >= g.ny - 2 || z >= g.nz - 2) && g.cells[g.at(x, y, z)])
                    return false;
    return true;
}

bool samePositions(const Mesh& a, const Mesh& b)
{
    return a.faces == b.faces && a.positions.size() == b.positions.size() &&
           std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(vec3)) == 0;
}

}  // namespace

TEST(Cells, LayoutClampsResolutionAndKeepsMargins)
{
    struct Case
    {
        vec3 lo, hi;
        int res;
        float size;
        int nx, ny, nz;
    } cases[] = {
        {{0, 0, 0}, {2, 1, 1}, 100, 0.02f, 104, 54, 54},
        {{0, 0, 0}, {2, 1, 1}, 3, 0.25f, 12, 8, 8},           // below 8 acts as 8
        {{0, 0, 0}, {2, 1, 1}, 100000, 0.005f, 404, 204, 204},  // above 400 acts as 400
        {{-1, -1, 0}, {1, 1, 0}, 8, 0.25f, 12, 12, 4},        // a flat box: 4 cells on its flat axis
        {{3, 3, 3}, {3, 3, 3}, 10, 1e-7f, 4, 4, 4},           // a point
    };
    for (const Case& c : cases)
    {
        const ops::Cells g = ops::cellsFor(c.lo, c.hi, c.res);
        EXPECT_FLOAT_EQ(g.size, c.size) << c.res;
        EXPECT_EQ(g.nx, c.nx);
        EXPECT_EQ(g.ny, c.ny);
        EXPECT_EQ(g.nz, c.nz);
        EXPECT_TRUE(g.cells.empty());
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(g.origin[a], c.lo[a] - 2 * g.size);
    }
    // Bounds that are not numbers size no grid.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const vec3& hi : {vec3(nan, 1, 1), vec3(inf, 1, 1)})
    {
        const ops::Cells g = ops::cellsFor({0, 0, 0}, hi, 64);
        EXPECT_TRUE(g.empty());
        EXPECT_EQ(g.count(), 0u);
    }
}

TEST(Cells, FillMatchesTheBoxAndLeavesTheMarginOutside)
{
    // Box corners off the cell centres, so every centre is clearly in or out.
    const vec3 lo(0.03f, -0.51f, 0.2f), hi(1.07f, 0.33f, 0.71f);
    Mesh closed = box(lo, hi, 3);
    const ops::Cells g = filled(closed, 24);
    ASSERT_EQ(g.cells.size(), g.count());
    size_t wrong = 0;
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x)
                wrong += (g.cells[g.at(x, y, z)] != 0) != inBox(centre(g, x, y, z), lo, hi);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(marginOutside(g));

    // Without its top the box still fills: the z lines abstain, x and y decide.
    Mesh open = box(lo, hi, 1);
    for (size_t f = 0; f < open.faces.size(); ++f)
    {
        vec3 c(0, 0, 0);
        for (int k = 0; k < 4; ++k)
            c += open.positions[size_t(open.faces[f][size_t(k)])] * 0.25f;
        if (c.z > hi.z - 1e-4f)
        {
            open.faces.erase(open.faces.begin() + std::ptrdiff_t(f));
            open.groups.erase(open.groups.begin() + std::ptrdiff_t(f));
            break;
        }
    }
    open.topologyChanged();
    ASSERT_EQ(open.faces.size(), 5u);
    ops::Cells h = g;
    ops::cellsFill(h, open);
    EXPECT_EQ(h.cells, g.cells);
}

TEST(Cells, LinesOf64HitsAbstain)
{
    // Thin boxes in a row along x, and two open sheets that make every y and
    // z line through them abstain: the x lines alone decide, until they cross
    // 64 surfaces.
    struct Case
    {
        int boxes;
        bool filled;
    } cases[] = {{31, true}, {32, false}};
    for (const Case& c : cases)
    {
        const vec3 lo(-1, -1, -1), hi(2 * float(c.boxes), 2, 2);
        Mesh m = joined(sheet(1, 0.37f, lo, hi), sheet(2, 0.41f, lo, hi));
        for (int k = 0; k < c.boxes; ++k)
            m = joined(m, box({2.0f * float(k), 0, 0}, {2.0f * float(k) + 1, 1, 1}));
        const ops::Cells g = filled(m, 400);
        EXPECT_EQ(insideCount(g) > 0, c.filled) << c.boxes;
        EXPECT_TRUE(marginOutside(g));
    }
}

TEST(Cells, FillSkipsHiddenFacesAndTakesOverlapsAsTheirUnion)
{
    const vec3 aLo(0.02f, 0.03f, 0.01f), aHi(1.01f, 1.02f, 0.99f);
    const vec3 bLo(0.51f, 0.47f, 0.49f), bHi(1.53f, 1.49f, 1.52f);
    Mesh both = joined(box(aLo, aHi, 2), box(bLo, bHi, 2));
    const ops::Cells g = filled(both, 32);
    size_t wrong = 0, overlap = 0;
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x)
            {
                const vec3 p = centre(g, x, y, z);
                wrong += (g.cells[g.at(x, y, z)] != 0) != (inBox(p, aLo, aHi) || inBox(p, bLo, bHi));
                overlap += inBox(p, aLo, aHi) && inBox(p, bLo, bHi);
            }
    EXPECT_GT(overlap, 100u);
    EXPECT_EQ(wrong, 0u);

    // The second box hidden: only the first one fills.
    Mesh hidden = both;
    const size_t half = hidden.faces.size() / 2;
    for (size_t f = half; f < hidden.faces.size(); ++f)
        hidden.groups[f] |= kHiddenBit;
    ops::Cells h = g;
    ops::cellsFill(h, hidden);
    wrong = 0;
    for (int z = 0; z < h.nz; ++z)
        for (int y = 0; y < h.ny; ++y)
            for (int x = 0; x < h.nx; ++x)
                wrong += (h.cells[h.at(x, y, z)] != 0) != inBox(centre(h, x, y, z), aLo, aHi);
    EXPECT_EQ(wrong, 0u);
}

TEST(Cells, SurfaceIsClosedWoundOutwardAndShared)
{
    ops::Cells g = ops::cellsFor({0, 0, 0}, {4, 4, 4}, 8);
    g.cells.assign(g.count(), 0);
    // The bare surface gives a corner where two sheets meet a point per
    // sheet; the extraction first joins cells that touch only along an edge
    // or at a corner (or closes outside cells that do), so its surface is
    // one sheet per piece.
    struct Case
    {
        std::vector<std::array<int, 3>> inside;
        size_t points, faces;  // of the bare surface
        int pieces;            // of the bare surface
        int joined;            // cells inside once joined
        vec3 first;            // the first point, in cells: the first open side's first corner
    } cases[] = {
        {{{3, 3, 3}}, 8, 6, 1, 1, {4, 3, 3}},
        {{{3, 3, 3}, {4, 3, 3}}, 12, 10, 1, 2, {3, 3, 3}},
        {{{3, 3, 3}, {4, 4, 3}}, 16, 12, 2, 3, {4, 3, 3}},  // touching along an edge
        {{{3, 3, 3}, {4, 4, 4}}, 16, 12, 2, 4, {4, 3, 3}},  // touching at a corner
        // A block of eight but for two opposite cells: the outside meets itself at the middle corner.
        {{{4, 3, 3}, {3, 4, 3}, {4, 4, 3}, {3, 3, 4}, {4, 3, 4}, {3, 4, 4}}, 26, 24, 1, 7, {5, 3, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.inside.size());
        ops::Cells h = g;
        for (const auto& x : c.inside)
            h.cells[h.at(x[0], x[1], x[2])] = 1;
        const double cell3 = std::pow(double(h.size), 3);
        const Mesh bare = ops::cellsQuads(h);
        EXPECT_EQ(bare.positions.size(), c.points);
        EXPECT_EQ(bare.faces.size(), c.faces);
        EXPECT_EQ(bare.positions[0], h.origin + c.first * h.size);
        const ops::MeshFaults fb = meshcheck::mergedFaults(bare);
        EXPECT_TRUE(fb.sound()) << fb.text();
        EXPECT_EQ(fb.pieces, c.pieces);
        // Points of other sheets stand a little apart, so the volume is
        // nearly that of the cells.
        EXPECT_NEAR(ops::signedVolume(bare), double(c.inside.size()) * cell3, 0.5 * cell3);

        const Mesh raw = ops::cellsSurface(h, {}, 0, {});
        const ops::MeshFaults fr = meshcheck::mergedFaults(raw);
        EXPECT_TRUE(fr.sound()) << fr.text();
        EXPECT_EQ(fr.pieces, 1);
        EXPECT_NEAR(ops::signedVolume(raw), double(c.joined) * cell3, 1e-6);
        for (const vec3& p : raw.positions)
            for (int a = 0; a < 3; ++a)
            {
                const float k = (p[a] - h.origin[a]) / h.size;
                EXPECT_EQ(k, std::round(k));
            }
        const Mesh smooth = ops::cellsSurface(h, {}, 3, {});
        EXPECT_GT(ops::signedVolume(smooth), 0);
        EXPECT_TRUE(meshcheck::mergedFaults(smooth).sound());
    }
    // No cell inside: no points.
    const Mesh none = ops::cellsSurface(g, {}, 3, {});
    EXPECT_TRUE(none.positions.empty());
    EXPECT_TRUE(none.faces.empty());
}

TEST(Cells, SurfaceIsPulledOntoItsSourcesAndTheirSeam)
{
    // The union of two boxes; where A's side x = 1 meets B's side y = 0.5 the
    // surface folds inwards along a seam line.
    Mesh a = box({0, 0, 0.001f}, {1, 1, 1}, 4), b = box({0.5f, 0.5f, 0.003f}, {1.5f, 1.5f, 0.997f}, 4);
    Mesh both = joined(a, b);
    ops::Cells g = filled(both, 40);
    auto onSeam = [](const Mesh& m) {
        int n = 0;
        for (const vec3& p : m.positions)
            n += std::fabs(p.x - 1) < 1e-3f && std::fabs(p.y - 0.5f) < 1e-3f && p.z > 0.1f && p.z < 0.9f;
        return n;
    };
    const Mesh pulled = ops::cellsSurface(g, {&a, &b}, 3, {});
    EXPECT_TRUE(meshcheck::closedAndWound(pulled));
    EXPECT_GT(ops::signedVolume(pulled), 0);
    EXPECT_NEAR(ops::signedVolume(pulled), 1.745, 0.03);
    // Every point ends on one of the two sources.
    size_t off = 0;
    for (const vec3& p : pulled.positions)
        off += std::min(length(a.closestPoint(p) - p), length(b.closestPoint(p) - p)) > 1e-4f;
    EXPECT_EQ(off, 0u);
    const int seam = onSeam(pulled);
    EXPECT_GE(seam, 10);
    // One source alone leaves the seam rounded.
    EXPECT_LT(onSeam(ops::cellsSurface(g, {&a}, 3, {})) * 2, seam);
    // A filter that refuses every point leaves the smoothed cells.
    const Mesh kept = ops::cellsSurface(g, {&a, &b}, 3, [](vec3) { return false; });
    EXPECT_TRUE(samePositions(kept, ops::cellsSurface(g, {}, 3, {})));
}

TEST(Cells, DepthEqualsBruteForce)
{
    std::mt19937 rng(7);
    struct Case
    {
        int nx, ny, nz;
        double density;
    } cases[] = {{7, 5, 6, 0.7}, {13, 3, 9, 0.95}, {1, 11, 4, 0.8}, {9, 9, 9, 0.5}, {6, 4, 5, 1.0}};
    for (const Case& c : cases)
    {
        ops::Cells g;
        g.size = 1;
        g.nx = c.nx;
        g.ny = c.ny;
        g.nz = c.nz;
        g.cells.resize(g.count());
        std::bernoulli_distribution in(c.density);
        for (int8_t& x : g.cells)
            x = in(rng) ? 1 : 0;
        const std::vector<double> d = ops::cellsDepth2(g);
        ASSERT_EQ(d.size(), g.count());
        const double s = double(c.nx + c.ny + c.nz);
        for (int z = 0; z < c.nz; ++z)
            for (int y = 0; y < c.ny; ++y)
                for (int x = 0; x < c.nx; ++x)
                {
                    double best = g.cells[g.at(x, y, z)] ? 3 * s * s : 0;
                    if (g.cells[g.at(x, y, z)])
                        for (int k = 0; k < c.nz; ++k)
                            for (int j = 0; j < c.ny; ++j)
                                for (int i = 0; i < c.nx; ++i)
                                    if (!g.cells[g.at(i, j, k)])
                                        best = std::min(best, double((x - i) * (x - i) + (y - j) * (y - j) + (z - k) * (z - k)));
                    ASSERT_EQ(d[g.at(x, y, z)], best) << c.nx << " " << x << " " << y << " " << z;
                }
    }
    // An unfilled grid has no depths.
    EXPECT_TRUE(ops::cellsDepth2(ops::cellsFor({0, 0, 0}, {1, 1, 1}, 8)).empty());
}

TEST(Cells, ResultsDoNotDependOnTheThreadCount)
{
    Mesh ball = prim::sphere(1, 24);
    for (vec3& p : ball.positions)
        p = p * (1 + 0.15f * std::sin(p.x * 9) * std::sin(p.y * 7) * std::sin(p.z * 5));
    ball.ensureAttributes();
    ball.topologyChanged();
    const int before = omp_get_max_threads();
    ops::Cells grid[2];
    Mesh surface[2];
    std::vector<double> depth[2];
    const int threads[2] = {1, 8};
    for (int k = 0; k < 2; ++k)
    {
        omp_set_num_threads(threads[k]);
        grid[k] = filled(ball, 96);
        depth[k] = ops::cellsDepth2(grid[k]);
        surface[k] = ops::cellsSurface(grid[k], {&ball}, 3, [&](vec3 p) { return p.z > 0; });
    }
    omp_set_num_threads(before);
    EXPECT_EQ(grid[0].cells, grid[1].cells);
    EXPECT_EQ(depth[0], depth[1]);
    EXPECT_TRUE(samePositions(surface[0], surface[1]));
    EXPECT_TRUE(solidmesh::closedBalanced(surface[0]));
}
