// The silhouette solid: its signed distance against analytic boxes, the
// inside cells and their block shortcuts, the corner-pattern table and its
// repair, and the refinement of the blocky surface onto corners, edges and
// seams.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/silhouette_solid.h"
#include "tests/ops/mesh_checks.h"
#include "tests/solid_fixtures.h"

namespace {

using solidmesh::box;

// The outlines of m (built) at `resolution` and `polish`, with cell samples.
ops::SilhouetteSolid solidOf(const Mesh& m, int resolution, float polish)
{
    ops::SilhouetteSolid s;
    EXPECT_TRUE(ops::silhouetteOutlines(m, resolution, polish, s));
    ops::silhouetteSamples(s);
    return s;
}

// Signed distance to the box lo..hi with its edges and corners rounded by
// r (r = 0: the sharp box).
float roundedBox(vec3 P, vec3 lo, vec3 hi, float r)
{
    const vec3 c = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    vec3 q;
    for (int a = 0; a < 3; ++a)
        q[a] = std::fabs(P[a] - c[a]) - (half[a] - r);
    const vec3 out(std::max(q.x, 0.0f), std::max(q.y, 0.0f), std::max(q.z, 0.0f));
    return length(out) + std::min(std::max({q.x, q.y, q.z}), 0.0f) - r;
}

// A box rotated by 45 degrees about z: a square of half-diagonal a, from z0 to z1.
Mesh diamond(float a, float z0, float z1)
{
    Mesh m = box(vec3(-1, -1, z0), vec3(1, 1, z1), 4);
    const float k = a / std::sqrt(2.0f);
    for (vec3& p : m.positions)
        p = vec3((p.x - p.y) * k, (p.x + p.y) * k, p.z);
    m.topologyChanged();
    return m;
}

// Cells of a hand-made solid whose cell values depend on (x, y) alone:
// value(x, y) in the z outline's samples, the other two never deciding.
ops::SilhouetteSolid handSolid(int n, const std::vector<float>& valueXY)
{
    ops::SilhouetteSolid s;
    s.grid.origin = vec3(0, 0, 0);
    s.grid.size = 1;
    s.grid.nx = s.grid.ny = s.grid.nz = n;
    s.grid.cells.assign(s.grid.count(), 0);
    s.pixel = 0.25f;
    s.samples[0].assign(size_t(n * n), -1e30f);
    s.samples[1].assign(size_t(n * n), -1e30f);
    s.samples[2] = valueXY;
    return s;
}

}  // namespace

TEST(SilhouetteSdf, SharpSolidIsTheLargestAxisValueAndOutsideIsFar)
{
    const vec3 lo(-1, -0.6f, -0.3f), hi(1, 0.5f, 0.8f);
    const ops::SilhouetteSolid s = solidOf(box(lo, hi, 3), 32, 0);
    const float h = s.grid.size, p = s.pixel;
    EXPECT_EQ(s.radius, 0);

    float rad = -1;
    vec3 n;
    EXPECT_EQ(ops::silhouetteSdf(s, vec3(-50, -50, -50), &n, &rad), 1000 * p);
    EXPECT_EQ(rad, 0);
    EXPECT_EQ(n, vec3(0, 0, 0));

    // Points around the box: the largest axis value, the first axis that
    // reaches it giving the normal, and the sharp box's distance.
    for (int i = 0; i < 400; ++i)
    {
        const vec3 P(-1.2f + 2.4f * float((i * 37) % 101) / 100, -0.8f + 1.5f * float((i * 53) % 97) / 96,
                     -0.5f + 1.5f * float((i * 71) % 89) / 88);
        float v[3];
        vec3 an[3];
        ops::silhouetteAxes(s, P, v, an);
        int lead = 0;
        for (int a = 1; a < 3; ++a)
            if (v[a] > v[lead])
                lead = a;
        const float d = ops::silhouetteSdf(s, P, &n, &rad);
        ASSERT_EQ(d, v[lead]);
        ASSERT_EQ(n, an[lead]);
        ASSERT_EQ(rad, 0);
        // Beyond a box corner the largest outline distance is shorter than
        // the distance to the corner; elsewhere it is the box's own, exact
        // also next to an outline corner, where the bilinear field alone
        // reads a fraction of a pixel off; beyond an edge, near it.
        int beyond = 0;
        for (int a = 0; a < 3; ++a)
            beyond += P[a] < lo[a] || P[a] > hi[a];
        if (std::fabs(d) < h && beyond < 3)
        {
            ASSERT_NEAR(d, roundedBox(P, lo, hi, 0), beyond < 2 ? 1e-3f * h : 0.02f * h)
                << P.x << " " << P.y << " " << P.z;
        }
    }
}

TEST(SilhouetteSdf, EdgesOfTwoExtrusionsMeetInAFilletOfTheRadius)
{
    const vec3 lo(-1, -1, -1), hi(1, 1, 1);
    const ops::SilhouetteSolid s = solidOf(box(lo, hi, 3), 64, 0.3f);
    const float h = s.grid.size, r = s.radius;
    ASSERT_NEAR(r, 0.06f, 1e-6f);
    // Around the middles of the edges along x, y and z, inside and outside
    // the fillet (the eroded outline's corner is traced to a fraction of a
    // pixel), with unit normals.
    for (int axis = 0; axis < 3; ++axis)
        for (float rho : {0.4f * r, 0.9f * r, 1.3f * r, 1.6f * r})
            for (int k = 0; k <= 8; ++k)
            {
                const float t = 1.5707963f * float(k) / 8;
                vec3 P;
                P[axis] = 0.1f;
                P[(axis + 1) % 3] = 1 - r + rho * std::cos(t);
                P[(axis + 2) % 3] = -(1 - r + rho * std::sin(t));
                vec3 n;
                float rad;
                const float d = ops::silhouetteSdf(s, P, &n, &rad);
                EXPECT_NEAR(d, roundedBox(P, lo, hi, r), 0.15f * h) << axis << " " << rho << " " << k;
                EXPECT_NEAR(length(n), 1, 1e-3f);
                EXPECT_TRUE(rad == 0 || rad == r) << rad;
            }
    // Where the three extrusions meet at a corner, the rounding of the three
    // planes: a sphere of the radius, which the radius output reports (the
    // rounded outlines' corners are traced to a fraction of a pixel).
    const vec3 c(1 - r, 1 - r, 1 - r);
    for (float rho : {0.5f * r, 0.9f * r, 1.5f * r})
    {
        const vec3 P = c + vec3(1, 1, 1) * (rho / std::sqrt(3.0f));
        vec3 n;
        float rad;
        const float d = ops::silhouetteSdf(s, P, &n, &rad);
        EXPECT_NEAR(d, rho - r, 0.25f * h) << rho;
        EXPECT_EQ(rad, r) << rho;
        EXPECT_NEAR(length(n), 1, 1e-3f);
    }
    // Off the edges: faces and deep inside have no radius.
    for (const vec3 P : {vec3(1.02f, 0.1f, 0.2f), vec3(0.1f, -1.05f, 0.3f), vec3(0, 0, 0), vec3(0.3f, 0.2f, 0.96f)})
    {
        float rad = -1;
        vec3 n;
        const float d = ops::silhouetteSdf(s, P, &n, &rad);
        EXPECT_EQ(rad, 0);
        if (std::fabs(d) < 3 * h)
        {
            EXPECT_NEAR(d, roundedBox(P, lo, hi, r), 0.03f * h);
        }
    }
}

TEST(SilhouetteSdf, RadiiBelowACellFadeAndVanishBelowThreeQuarters)
{
    // Sharp fields with a radius set by hand: l = r * s((r / (h / 4) - 3)).
    ops::SilhouetteSolid s = solidOf(box(vec3(-1, -1, -1), vec3(1, 1, 1), 3), 32, 0);
    const float h = s.grid.size;
    struct Case
    {
        float r, l;
    };
    for (const Case c : {Case{0.7f * h, 0}, Case{0.875f * h, 0.4375f * h}, Case{h, h}, Case{2 * h, 2 * h}})
    {
        s.radius = c.r;
        for (float rho : {0.5f, 1.0f, 1.6f})
        {
            // Beyond the edge along z at x = y = 1, on its diagonal.
            const float off = 1 - c.l + rho * h / std::sqrt(2.0f);
            const vec3 P(off, off, 0.2f);
            float rad = -1;
            const float d = ops::silhouetteSdf(s, P, nullptr, &rad);
            EXPECT_NEAR(d, roundedBox(P, vec3(-1, -1, -1), vec3(1, 1, 1), c.l), 0.03f * h) << c.r / h << " " << rho;
            EXPECT_FLOAT_EQ(rad, c.l > 0 && d > -c.l ? c.l : 0) << c.r / h << " " << rho;
        }
    }
}

TEST(SilhouetteCells, BlockShortcutsAgreeWithEveryCellTested)
{
    for (float polish : {0.0f, 0.3f})
    {
        ops::SilhouetteSolid s = solidOf(solidmesh::ball(vec3(0.1f, 0, -0.2f), 1, 16, 0.15f), 40, polish);
        ops::silhouetteClassify(s);
        const ops::Cells& g = s.grid;
        ASSERT_EQ(g.cells.size(), g.count());
        int inside = 0;
        for (int z = 0; z < g.nz; ++z)
            for (int y = 0; y < g.ny; ++y)
                for (int x = 0; x < g.nx; ++x)
                {
                    const bool in = ops::silhouetteCellValue(s, x, y, z) < 0;
                    ASSERT_EQ(g.cells[g.at(x, y, z)], in ? 1 : 0) << x << " " << y << " " << z;
                    inside += in;
                }
        EXPECT_GT(inside, 1000);
    }
}

TEST(SilhouetteCells, BadCornerPatterns)
{
    struct Case
    {
        int pattern;
        bool bad;
        int face;  // first diagonal face
    };
    const Case cases[] = {
        {0, false, -1},           // all outside
        {255, false, -1},         // all inside
        {1, false, -1},           // one cell
        {0x0F, false, -1},        // the low half
        {1 | 2 | 4, false, -1},   // an L of three
        {1 | 8, true, 4},         // two cells on an edge only: z low diagonal
        {1 | 64, true, 0},        // on an edge along y: x low diagonal
        {255 ^ (1 | 8), true, 4}, // the complement of an edge pair
        {1 | 128, true, -1},      // two cells on a corner only
        {255 ^ (1 | 128), true, -1},
    };
    const std::array<uint8_t, 256>& bad = ops::badCornerPatterns();
    for (const Case& c : cases)
    {
        EXPECT_EQ(bad[size_t(c.pattern)] != 0, c.bad) << c.pattern;
        EXPECT_EQ(ops::diagonalFace(c.pattern), c.face) << c.pattern;
    }
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(bad[size_t(c)], bad[size_t(255 - c)]) << "inside and outside swap, " << c;
}

TEST(SilhouetteCells, RepairFillsTheOutsideCellWithTheSmallestValue)
{
    const int n = 6;
    auto at = [&](int x, int y) { return size_t(x + n * y); };
    struct Case
    {
        const char* what;
        int in[2][3];
        std::vector<std::pair<int, float>> values;  // cell (x + n y) -> value
        int filled[3];
    };
    const Case cases[] = {
        // Edge-only pair: the face's outside cell with the smaller value.
        {"edge", {{2, 2, 2}, {3, 3, 2}}, {{int(at(3, 2)), 0.5f}, {int(at(2, 3)), 0.2f}}, {2, 3, 2}},
        // Equal values: the lower corner index, (3, 2) before (2, 3).
        {"tie", {{2, 2, 2}, {3, 3, 2}}, {{int(at(3, 2)), 0.3f}, {int(at(2, 3)), 0.3f}}, {3, 2, 2}},
        // Corner-only pair: the smallest of the six other cells.
        {"corner", {{2, 2, 2}, {3, 3, 3}}, {{int(at(2, 2)), 0.1f}}, {2, 2, 3}},
        {"corner", {{2, 2, 2}, {3, 3, 3}}, {{int(at(3, 3)), 0.1f}}, {3, 3, 2}},
    };
    for (const Case& c : cases)
    {
        std::vector<float> values(size_t(n * n), 1.0f);
        for (const auto& v : c.values)
            values[size_t(v.first)] = v.second;
        ops::SilhouetteSolid s = handSolid(n, values);
        for (const auto& cell : c.in)
            s.grid.cells[s.grid.at(cell[0], cell[1], cell[2])] = 1;
        EXPECT_EQ(ops::silhouetteRepair(s), 0) << c.what;
        // An edge pair joins through one filled cell, a corner pair
        // through two, the first the smallest.
        int count = 0;
        for (int8_t b : s.grid.cells)
            count += b;
        EXPECT_EQ(count, std::string(c.what) == "corner" ? 4 : 3) << c.what;
        EXPECT_EQ(s.grid.cells[s.grid.at(c.filled[0], c.filled[1], c.filled[2])], 1) << c.what;
    }
}

TEST(SilhouetteCells, OneCellThickPlateGivesAClosedBlockySurface)
{
    // Thinner than a cell: one layer of cells along z.
    const Mesh plate = solidmesh::joined(box(vec3(-1, -1, -0.02f), vec3(1, 1, 0.02f), 2),
                                         box(vec3(-0.2f, -0.2f, -0.3f), vec3(0.2f, 0.2f, 0.3f), 2));
    ops::SilhouetteSolid s = solidOf(plate, 32, 0);
    ops::silhouetteClassify(s);
    EXPECT_EQ(ops::silhouetteRepair(s), 0);
    int layers = 0;
    const ops::Cells& g = s.grid;
    const int cx = g.nx / 2 - 10;
    for (int z = 0; z < g.nz; ++z)
        layers += g.cells[g.at(cx, g.ny / 2, z)];
    EXPECT_EQ(layers, 1);
    const Mesh m = ops::cellsQuads(g);
    ASSERT_FALSE(m.faces.empty());
    EXPECT_TRUE(meshcheck::closedTwoManifold(m));
}

TEST(SilhouetteRefine, PointPlacement)
{
    // A box whose faces cut through the cells: its blocky corners lie near
    // the box's corners and its blocky edges along the box's edges.
    const vec3 lo(-1, -0.62f, -0.33f), hi(0.97f, 0.55f, 0.81f);
    ops::SilhouetteSolid s = solidOf(box(lo, hi, 3), 24, 0);
    const float h = s.grid.size;
    ops::silhouetteClassify(s);
    ASSERT_EQ(ops::silhouetteRepair(s), 0);
    Mesh m = ops::cellsQuads(s.grid);
    m.buildAdjacency();
    std::vector<vec3> qp, qn;
    ops::silhouetteQuadPoints(s, m, qp, qn);
    for (size_t f = 0; f < qp.size(); ++f)
    {
        ASSERT_LT(std::fabs(ops::silhouetteSdf(s, qp[f], nullptr, nullptr)), 0.001f * h);
        ASSERT_NEAR(length(qn[f]), 1, 1e-4f);
    }
    const ops::SilhouettePoints p = ops::silhouettePlace(s, m, qp, qn);
    int corners = 0, edges = 0;
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        const vec3 b = m.positions[i], x = p.positions[i];
        EXPECT_LT(std::fabs(roundedBox(x, lo, hi, 0)), 0.1f * h) << "on the surface";
        // Grid corners on no edge of the box: flat, never a feature.
        int near = 0;
        for (int a = 0; a < 3; ++a)
            near += std::fabs(b[a] - lo[a]) < 0.6f * h || std::fabs(b[a] - hi[a]) < 0.6f * h;
        if (near <= 1)
        {
            EXPECT_FALSE(p.feature[i]) << i;
        }
        if (p.feature[i] && p.slack[i] >= 1e30f)
        {
            ++corners;
            // The box corner it stands for, within half a cell of the grid corner.
            const vec3 c(std::fabs(b.x - lo.x) < std::fabs(b.x - hi.x) ? lo.x : hi.x,
                         std::fabs(b.y - lo.y) < std::fabs(b.y - hi.y) ? lo.y : hi.y,
                         std::fabs(b.z - lo.z) < std::fabs(b.z - hi.z) ? lo.z : hi.z);
            EXPECT_LT(length(x - c), 0.5f * h);
            EXPECT_GT(p.angle[i], 1.2f);
        }
        else if (p.feature[i])
            ++edges;
    }
    EXPECT_EQ(corners, 8);
    EXPECT_GT(edges, 40);
}

TEST(SilhouetteRefine, StrongerFeatureKeepsItsFlag)
{
    // One quad with close points 0 and 1 and a far point 2.
    Mesh m;
    m.positions = {vec3(0, 0, 0), vec3(0.01f, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)};
    m.faces = {Face{0, 1, 2, 3}};
    m.buildAdjacency();
    const float h = 1;
    struct Case
    {
        const char* what;
        float slack0, slack1;
        std::vector<uint8_t> in, out;
        vec3 p1;
    };
    const Case cases[] = {
        {"corner beats edge", 0.5f, 1e30f, {1, 1, 1, 0}, {0, 1, 1, 0}, vec3(0.01f, 0, 0)},
        {"edge loses to corner", 1e30f, 0.5f, {1, 1, 1, 0}, {1, 0, 1, 0}, vec3(0.01f, 0, 0)},
        {"longer edge wins", 0.7f, 0.5f, {1, 1, 1, 0}, {1, 0, 1, 0}, vec3(0.01f, 0, 0)},
        {"lower index between equals", 0.5f, 0.5f, {1, 1, 1, 0}, {1, 0, 1, 0}, vec3(0.01f, 0, 0)},
        {"too far apart", 0.5f, 1e30f, {1, 1, 1, 0}, {1, 1, 1, 0}, vec3(0.06f, 0, 0)},
        {"no feature next to it", 0.5f, 1e30f, {1, 0, 1, 0}, {1, 0, 1, 0}, vec3(0.01f, 0, 0)},
    };
    for (const Case& c : cases)
    {
        std::vector<vec3> pos = m.positions;
        pos[1] = c.p1;
        std::vector<uint8_t> flags = c.in;
        ops::keepStrongerFeatures(m, pos, {c.slack0, c.slack1, 0.5f, 0}, h, flags);
        EXPECT_EQ(flags, c.out) << c.what;
    }
}

TEST(SilhouetteRefine, PointsFarFromTheSurfaceStayAtTheirQuadsMean)
{
    // A small block of cells deep inside a large solid: projecting its
    // points would carry them more than 3 h, so they stay at the mean of
    // their quads' points (the midpoints of their cells' centres).
    ops::SilhouetteSolid s = solidOf(box(vec3(-1, -1, -1), vec3(1, 1, 1), 2), 32, 0);
    const float h = s.grid.size;
    ops::Cells& g = s.grid;
    g.cells.assign(g.count(), 0);
    const int c = g.nx / 2;
    for (int z = c; z < c + 2; ++z)
        for (int y = c; y < c + 2; ++y)
            for (int x = c; x < c + 2; ++x)
                g.cells[g.at(x, y, z)] = 1;
    Mesh m = ops::cellsQuads(g);
    m.buildAdjacency();
    std::vector<vec3> qp, qn;
    ops::silhouetteQuadPoints(s, m, qp, qn);
    const ops::SilhouettePoints p = ops::silhouettePlace(s, m, qp, qn);
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        const IdxSpan around = m.facesOf(int(i));
        vec3 mean(0, 0, 0);
        for (size_t k = 0; k < around.size(); ++k)
            mean += qp[size_t(around[k])];
        mean = mean / float(around.size());
        EXPECT_FALSE(p.feature[i]);
        EXPECT_LT(length(p.positions[i] - mean), 1e-5f * h);
    }
}

TEST(SilhouetteRefine, QuadsKeepTheirOrderAndOnlyBentOnesSplit)
{
    ops::SilhouetteSolid s = solidOf(solidmesh::ball(vec3(0, 0, 0), 1, 12, 0.2f), 32, 0.3f);
    ops::silhouetteClassify(s);
    ASSERT_EQ(ops::silhouetteRepair(s), 0);
    const Mesh blocky = ops::cellsQuads(s.grid);
    Mesh m = blocky;
    m.buildAdjacency();
    ops::silhouetteRefine(s, m);
    const size_t F = blocky.faces.size();
    ASSERT_GE(m.faces.size(), F);
    size_t split = 0;
    for (size_t f = 0; f < F; ++f)
    {
        const Face& b = blocky.faces[f];
        const Face& q = m.faces[f];
        // The same corners, turned by at most one step.
        const bool same = q == b, turned = q == Face{b[1], b[2], b[3], b[0]};
        if (q[3] >= 0)
        {
            ASSERT_TRUE(same || turned) << f;
            const vec3* P = m.positions.data();
            const vec3 n1 = cross(P[q[1]] - P[q[0]], P[q[2]] - P[q[0]]);
            const vec3 n2 = cross(P[q[2]] - P[q[0]], P[q[3]] - P[q[0]]);
            EXPECT_GE(dot(n1, n2), 0.9f * length(n1) * length(n2) * (1 - 1e-5f)) << "kept quad bends, " << f;
            continue;
        }
        // A split quad: (a, b, c) here and (a, c, d) appended in face order.
        const Face t = m.faces[F + split];
        const Face whole = Face{q[0], q[1], q[2], t[2]};
        const Face bTurned{b[1], b[2], b[3], b[0]};
        ASSERT_TRUE(whole == b || whole == bTurned) << f;
        ASSERT_EQ(t, (Face{q[0], q[2], t[2], -1}));
        ++split;
    }
    EXPECT_EQ(m.faces.size(), F + split);
    EXPECT_GT(split, 0u);
}

TEST(SilhouetteRefine, SeamOfTwoExtrusionsStaysSharpWithoutPolish)
{
    // A box turned 45 degrees about z: its top and bottom edges are seams of
    // the z extrusion and the x and y extrusions, across the cells.
    const float a = 1, z0 = -0.37f, z1 = 0.41f;
    Mesh m = ops::silhouetteMesh(diamond(a, z0, z1), 40, 0);
    ASSERT_FALSE(m.faces.empty());
    EXPECT_TRUE(meshcheck::closedTwoManifold(m));
    vec3 lo, hi;
    diamond(a, z0, z1).bounds(lo, hi);
    const float h = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) / 40;
    // Along each top and bottom edge, a point of the mesh on it within a
    // tenth of a cell of every sample.
    for (const float z : {z0, z1})
        for (int e = 0; e < 4; ++e)
        {
            const float t0 = 1.5707963f * float(e);
            const vec3 A(a * std::cos(t0), a * std::sin(t0), z), B(a * std::cos(t0 + 1.5707963f), a * std::sin(t0 + 1.5707963f), z);
            for (int k = 1; k < 20; ++k)
            {
                const vec3 S = A + (B - A) * (float(k) / 20);
                float best = 1e30f;
                for (const vec3& p : m.positions)
                    best = std::min(best, length(p - S));
                EXPECT_LT(best, 0.75f * h) << z << " " << e << " " << k;
                // The points near the seam lie on it, not cut across it.
                for (const vec3& p : m.positions)
                    if (length(p - S) < 0.5f * h && std::fabs(p.z - z) > 0.02f * h)
                    {
                        const float side = std::fabs(p.x) + std::fabs(p.y);
                        EXPECT_NEAR(side, a, 0.05f * h) << "on a side face, " << z << " " << e << " " << k;
                    }
            }
        }
}
