/*
 * Checks dozodDivide, which cuts each polygon into n by n quads with n = 2^level + 1, against
 * dozodEdgeTable, which places the cutting lines along a side as fractions from 0 to 1. The result
 * keeps the input's corners first and the new points after them, so loops over new points start at
 * the input's point count. Tests of bevel and chamfer divide the same mesh with those settings at
 * 0 and compare point by point, which works because the settings move points without renumbering
 * them. The last test sets the global OpenMP thread count and puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <omp.h>

#include "ops/dozod.h"
#include "tests/test_meshes.h"

namespace {

void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Distance of p from the segment a-b, and its place along it.
float along(vec3 p, vec3 a, vec3 b, float& dist)
{
    const vec3 d = b - a;
    // The place is not clamped to 0..1, so dist is measured to the whole line through a and b. A
    // caller that needs the segment itself must check the returned place too. a and b must differ,
    // or this divides by zero.
    const float t = dot(p - a, d) / dot(d, d);
    dist = length(a + d * t - p);
    return t;
}

// Corner (x, y) of this quad equals its blend parameters, so tests can read u and v straight from
// a result position. The face carries group 3 so that a lost group would show, and
// ensureAttributes gives the mask and colours that tests then overwrite per corner.
Mesh unitQuad()
{
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({1, 1, 0});
    m.addVertex({0, 1, 0});
    m.addFace(0, 1, 2, 3, 3);
    m.ensureAttributes();
    return m;
}

}  // namespace

TEST(Dozod, WorkedEdgeTables)
{
    const struct
    {
        int n;
        double coverage;
        bool constant;
        double edge, meanSide;
        // Without constant widths the wanted values follow 0.5 * (2k/n)^(1/coverage) up to the
        // middle and are mirrored after it: n = 5, coverage 0.5, k = 1 gives 0.5 * 0.4^2 = 0.08.
        // The exponent stops at 50, which the 0.001 row shows. With constant widths the first line
        // lies at coverage / n * meanSide / edge, here 0.5 / 5 * 1 / 2 = 0.05, and the lines
        // between the two outer ones are evenly spaced: 0.9 / 3 = 0.3 apart.
        std::vector<float> want;
    } cases[] = {
        {3, 1.0, false, 1, 1, {0, 0.3333f, 0.6667f, 1}},
        {3, 0.5, false, 1, 1, {0, 0.2222f, 0.7778f, 1}},
        {5, 0.5, false, 1, 1, {0, 0.08f, 0.32f, 0.68f, 0.92f, 1}},
        {5, 0.5, true, 2, 1, {0, 0.05f, 0.35f, 0.65f, 0.95f, 1}},
        {3, 1.0, true, 1, 1, {0, 0.3333f, 0.6667f, 1}},
        {3, 1.0, true, 0.1, 1, {0, 0.45f, 0.55f, 1}},          // capped at 0.45 of the edge
        {3, 0.001, false, 1, 1, {0, 0.5f * std::pow(2.0f / 3, 50.0f), 1 - 0.5f * std::pow(2.0f / 3, 50.0f), 1}},
    };
    for (const auto& c : cases)
    {
        const std::vector<float> t = ops::dozodEdgeTable(c.n, c.coverage, c.constant, c.edge, c.meanSide);
        ASSERT_EQ(t.size(), c.want.size());
        for (size_t i = 0; i < t.size(); ++i)
        {
            EXPECT_NEAR(t[i], c.want[i], 1e-4f) << c.n << " " << c.coverage << " " << i;
            EXPECT_NEAR(t[i] + t[t.size() - 1 - i], 1.0f, 1e-6f);  // serves both directions
        }
    }
}

TEST(Dozod, CubeAtLevelOneCutsEveryEdgeAtThirds)
{
    // Each cube edge is as long as the mean side, so at full coverage both width modes must give
    // the same thirds.
    for (bool constant : {false, true})
    {
        const Mesh cube = testmesh::cube();
        const Mesh out = ops::dozodDivide(cube, 1, 1.0f, constant, 0, 0, nullptr);
        ASSERT_EQ(out.faces.size(), 54u);
        ASSERT_EQ(out.positions.size(), 8u + 12u * 2u + 6u * 4u);  // shared edge points made once
        EXPECT_TRUE(out.boundaryLoops().empty());                   // still closed
        int edgePoints = 0;
        for (size_t p = 8; p < out.positions.size(); ++p)
        {
            int onEdges = 0;
            // Walking the sides of all faces meets each cube edge twice, once from either face. A
            // point on an edge therefore counts 2 and a point inside a face counts 0.
            for (size_t f = 0; f < cube.faces.size(); ++f)
                for (int k = 0; k < 4; ++k)
                {
                    float d;
                    const vec3 a = cube.positions[size_t(cube.faces[f][size_t(k)])];
                    const vec3 b = cube.positions[size_t(cube.faces[f][size_t((k + 1) % 4)])];
                    const float t = along(out.positions[p], a, b, d);
                    if (d < 1e-5f)
                    {
                        ++onEdges;
                        EXPECT_TRUE(std::fabs(t - 1.0f / 3) < 1e-5f || std::fabs(t - 2.0f / 3) < 1e-5f) << p;
                    }
                }
            EXPECT_TRUE(onEdges == 0 || onEdges == 2) << p;  // inner, or on one cube edge seen from both faces
            edgePoints += onEdges == 2;
        }
        EXPECT_EQ(edgePoints, 24);
    }
}

TEST(Dozod, SharedEdgesWhicheverWayThePolygonsRun)
{
    // Two quads sharing the side 1-4, listed with every start corner and
    // both windings of the second one.
    const vec3 pts[6] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    // The first two run 4 to 1 along the shared side, against the first quad's 1 to 4. The last
    // two run it 1 to 4 as well, so the division must match the points without relying on opposite
    // directions.
    const Face second[4] = {{1, 2, 5, 4}, {5, 4, 1, 2}, {4, 5, 2, 1}, {2, 1, 4, 5}};
    for (const Face& s : second)
    {
        Mesh m;
        for (const vec3& p : pts)
            m.addVertex(p);
        m.addFace(0, 1, 4, 3, 0);
        m.addFace(s[0], s[1], s[2], s[3], 0);
        m.ensureAttributes();
        const Mesh out = ops::dozodDivide(m, 2, 0.6f, false, 0, 0, nullptr);
        const int n = 5;
        // The two quads have 7 distinct sides, the shared one counted once: 6 + 7 * 4 + 2 * 16 =
        // 66 points.
        EXPECT_EQ(out.positions.size(), size_t(6 + 7 * (n - 1) + 2 * (n - 1) * (n - 1)));
        EXPECT_EQ(out.faces.size(), size_t(2 * n * n));
        // The shared side is stitched: every point is used.
        std::vector<uint8_t> used(out.positions.size(), 0);
        for (const Face& f : out.faces)
            for (int c : f)
                used[size_t(c)] = 1;
        EXPECT_EQ(std::count(used.begin(), used.end(), 1), long(out.positions.size()));
        // With the other winding both quads run the shared side in the same direction, so the
        // number of border loops is checked only where the windings agree.
        if (s[0] == 1 || s[0] == 5)  // wound as the first one: a single border loop
        {
            EXPECT_EQ(out.boundaryLoops().size(), 1u);
        }
        // The shared side's points are in order along it, where the table puts them.
        const std::vector<float> t = ops::dozodEdgeTable(n, 0.6, false, 1, 1);
        int found = 0;
        for (size_t p = 6; p < out.positions.size(); ++p)
        {
            float d;
            const float u = along(out.positions[p], pts[1], pts[4], d);
            if (d > 1e-6f || u <= 0 || u >= 1)
                continue;
            ++found;
            bool atLine = false;
            for (int k = 1; k < n; ++k)
                atLine = atLine || std::fabs(u - t[size_t(k)]) < 1e-5f;
            EXPECT_TRUE(atLine) << u;
        }
        // Points made separately for each quad would show up here as 8 instead of 4.
        EXPECT_EQ(found, n - 1);
    }
}

TEST(Dozod, FaceBytesMarkThePolygonSides)
{
    // The old content must be replaced, not appended to.
    std::vector<uint8_t> bytes{42};
    const Mesh one = ops::dozodDivide(unitQuad(), 1, 1.0f, true, 0, 0, &bytes);
    // Bit k is set when the small face's side k lies on the polygon's side k. The first small face
    // touches sides 0 and 3, giving 1 + 8 = 9; the middle one touches none and gives 0.
    EXPECT_EQ(bytes, std::vector<uint8_t>({9, 1, 3, 8, 0, 2, 12, 4, 6}));
    EXPECT_EQ(one.groups, std::vector<int>(9, 3));

    // At level 2, every flagged side lies on the polygon's side of that number.
    Mesh q = unitQuad();
    // An uneven, non-planar quad, so the flags cannot pass just because the sides are
    // axis-aligned.
    q.positions[2] = vec3(1.3f, 1.1f, 0.2f);
    const Mesh out = ops::dozodDivide(q, 2, 0.7f, false, 0, 0, &bytes);
    ASSERT_EQ(bytes.size(), out.faces.size());
    ASSERT_EQ(out.faces.size(), 25u);
    for (size_t f = 0; f < out.faces.size(); ++f)
        for (int k = 0; k < 4; ++k)
        {
            const vec3 a = q.positions[size_t(k)], b = q.positions[size_t((k + 1) % 4)];
            float d0, d1;
            along(out.positions[size_t(out.faces[f][size_t(k)])], a, b, d0);
            along(out.positions[size_t(out.faces[f][size_t((k + 1) % 4)])], a, b, d1);
            // Both ends must lie on the side: a small face next to a polygon corner can have one
            // end on a side it does not run along. Comparing side k with side k also requires the
            // small faces to keep the polygon's corner order.
            EXPECT_EQ(((bytes[f] >> k) & 1) != 0, d0 < 1e-5f && d1 < 1e-5f) << f << " " << k;
        }
    // No polygons: the points come back and the bytes are emptied.
    Mesh pointsOnly;
    pointsOnly.addVertex({1, 2, 3});
    const Mesh none = ops::dozodDivide(pointsOnly, 3, 1, true, 0, 0, &bytes);
    EXPECT_EQ(none.positions.size(), 1u);
    EXPECT_TRUE(none.faces.empty());
    EXPECT_TRUE(bytes.empty());
}

TEST(Dozod, TrianglesAreDividedFirstAndLevelsClamp)
{
    Mesh m = unitQuad();
    m.addVertex({2, 0.5f, 0});
    m.addFace(1, 4, 2, -1, 0);
    m.ensureAttributes();
    // One triangle makes the whole mesh go through a first division: the quad becomes 4 quads and
    // the triangle 3, and each of these 7 is then cut into 9.
    EXPECT_EQ(ops::dozodDivide(m, 1, 1, true, 0, 0, nullptr).faces.size(), size_t((4 + 3) * 9));
    const Mesh low = ops::dozodDivide(unitQuad(), -2, 5, false, 0, 0, nullptr);
    EXPECT_EQ(low.faces.size(), 9u);
    // Level 9 acts as 4: n = 2^4 + 1 = 17 and 17 * 17 = 289. Level -2 above acts as 1, giving 3 *
    // 3 = 9.
    const Mesh high = ops::dozodDivide(unitQuad(), 9, 1, false, 0, 0, nullptr);
    EXPECT_EQ(high.faces.size(), 289u);
    // Non-finite settings act as the neutral values.
    const Mesh plain = ops::dozodDivide(unitQuad(), 1, 1, false, 0, 0, nullptr);
    // Coverage falls back to 1, bevel and chamfer to 0.
    const Mesh odd = ops::dozodDivide(unitQuad(), 1, std::nanf(""), false, INFINITY, std::nanf(""), nullptr);
    EXPECT_EQ(odd.positions, plain.positions);
}

TEST(Dozod, BevelAndChamferOnACube)
{
    const Mesh cube = testmesh::cube();
    const Mesh base = ops::dozodDivide(cube, 1, 1, false, 0, 0, nullptr);
    const Mesh bev = ops::dozodDivide(cube, 1, 1, false, 1, 0, nullptr);
    ASSERT_EQ(bev.positions.size(), base.positions.size());
    for (size_t p = 0; p < 8; ++p)
        EXPECT_EQ(bev.positions[p], base.positions[p]);
    // On the unit cube a point lies on an edge when at least two of its coordinates are 0 or 1.
    auto onCubeEdge = [](vec3 p) {
        int n = 0;
        for (float c : {p.x, p.y, p.z})
            n += std::fabs(c) < 1e-6f || std::fabs(c - 1) < 1e-6f;
        return n >= 2;
    };
    int edgePoints = 0;
    for (size_t p = 8; p < base.positions.size(); ++p)
    {
        if (!onCubeEdge(base.positions[p]))
        {
            EXPECT_EQ(bev.positions[p], base.positions[p]);  // inner points stay
            continue;
        }
        ++edgePoints;  // the midpoint of its two inner neighbours across the edge
        vec3 sum;
        int count = 0;
        // An edge point has two neighbours along the edge and one inner neighbour in each
        // adjoining face. For (1/3, 0, 0) the inner ones are (1/3, 1/3, 0) and (1/3, 0, 1/3), so
        // full bevel moves it to (1/3, 1/6, 1/6).
        const IdxSpan nb = base.neighbours(int(p));
        for (size_t i = 0; i < nb.size(); ++i)
            if (!onCubeEdge(base.positions[size_t(nb[i])]))
            {
                sum += base.positions[size_t(nb[i])];
                ++count;
            }
        ASSERT_EQ(count, 2);
        expectNear(bev.positions[p], sum / 2.0f);
    }
    EXPECT_EQ(edgePoints, 24);
    const Mesh half = ops::dozodDivide(cube, 1, 1, false, 0.5f, 0, nullptr);
    for (size_t p = 8; p < base.positions.size(); ++p)
        expectNear(half.positions[p], (base.positions[p] + bev.positions[p]) * 0.5f);

    const Mesh ch = ops::dozodDivide(cube, 1, 1, false, 0, 2.0f, nullptr);  // above 1 acts as 1
    // The corner goes to the mean of the nearest inner point of each of its three faces: (1/3,
    // 1/3, 0), (1/3, 0, 1/3) and (0, 1/3, 1/3) average to 2/9 on every axis.
    expectNear(ch.positions[0], vec3(2.0f / 9, 2.0f / 9, 2.0f / 9));
    expectNear(ch.positions[7], vec3(7.0f / 9, 7.0f / 9, 7.0f / 9));
    for (size_t p = 8; p < base.positions.size(); ++p)
        EXPECT_EQ(ch.positions[p], base.positions[p]);
}

TEST(Dozod, BevelAndChamferOnAnOpenSheet)
{
    const Mesh sheet = testmesh::grid(2);  // 3 x 3 points, 4 quads
    const Mesh base = ops::dozodDivide(sheet, 1, 1, false, 0, 0, nullptr);
    const Mesh both = ops::dozodDivide(sheet, 1, 1, false, 1, 1, nullptr);
    for (int p = 0; p < 9; ++p)
    {
        if (p == 4)
            continue;  // the inner corner is shared by four polygons
        EXPECT_EQ(both.positions[size_t(p)], base.positions[size_t(p)]) << p;
    }
    // Edge points on the open border stay; those on the inner sides move.
    int moved = 0, kept = 0;
    for (size_t p = 9; p < base.positions.size(); ++p)
    {
        const vec3 q = base.positions[p];
        const bool border = q.x < 1e-6f || q.y < 1e-6f || q.x > 2 - 1e-6f || q.y > 2 - 1e-6f;
        const bool onSide = border || std::fabs(q.x - 1) < 1e-6f || std::fabs(q.y - 1) < 1e-6f;
        if (!onSide)
            continue;
        if (border)
        {
            EXPECT_EQ(both.positions[p], q);
            ++kept;
        }
        else
            moved += length(both.positions[p] - q) > 1e-5f;
    }
    // The border has 8 polygon sides with two new points on each.
    EXPECT_EQ(kept, 8 * 2);
    EXPECT_EQ(moved, 0);  // flat sheet: the midpoint of the inner neighbours is the point itself
    Mesh bent = sheet;
    for (vec3& p : bent.positions)
        p.z = p.x * p.x * 0.3f;
    const Mesh b0 = ops::dozodDivide(bent, 1, 1, false, 0, 0, nullptr);
    const Mesh b1 = ops::dozodDivide(bent, 1, 1, false, 1, 0, nullptr);
    int bentMoved = 0;
    for (size_t p = 9; p < b0.positions.size(); ++p)
        bentMoved += length(b0.positions[p] - b1.positions[p]) > 1e-6f;
    // At x = 1 the height is 0.3, but the inner neighbours at x = 2/3 and 4/3 have heights 0.2 and
    // 0.6, whose mean is 0.4, so those points rise. Across the side y = 1 both neighbours have the
    // same height as the point, which leaves it in place.
    EXPECT_EQ(bentMoved, 4);  // the points on the inner side x = 1, across the bend
}

TEST(Dozod, ColourAndMaskBlendTheCorners)
{
    Mesh q = unitQuad();
    q.mask[2] = 1;
    q.colors[1] = vec3(0, 0, 0);
    const Mesh out = ops::dozodDivide(q, 1, 1, false, 0, 0, nullptr);
    ASSERT_EQ(out.positions.size(), 16u);
    for (size_t p = 0; p < out.positions.size(); ++p)
    {
        const float u = out.positions[p].x, v = out.positions[p].y;
        // Corner 2 has weight u * v and corner 1 has weight u * (1 - v). At (1/3, 2/3) the mask is
        // 2/9 and the red value 1 - 1/9 = 8/9.
        EXPECT_NEAR(out.mask[p], u * v, 1e-5f) << p;
        EXPECT_NEAR(out.colors[p].x, 1 - u * (1 - v), 1e-5f) << p;
    }
    EXPECT_EQ(out.name, q.name);
    EXPECT_TRUE(out.creases.empty());
}

// With constant widths every inner line of a 2 x 1 rectangle lies where the
// table of its own sides puts it: long sides at (n, 2), short at (n, 1).
TEST(Dozod, ConstantWidthsFollowEachSidesTable)
{
    Mesh r;
    r.addVertex({0, 0, 0});
    r.addVertex({2, 0, 0});
    r.addVertex({2, 1, 0});
    r.addVertex({0, 1, 0});
    r.addFace(0, 1, 2, 3, 0);
    r.ensureAttributes();
    for (int level = 1; level <= 3; ++level)
    {
        const int n = (1 << level) + 1;
        // The mean side is (2 + 1 + 2 + 1) / 4 = 1.5. At level 1 the first line lies at 0.6 / 3 *
        // 1.5 / 2 = 0.15 of the long side and 0.3 of the short one, which is a strip 0.3 wide in
        // both directions.
        const std::vector<float> tu = ops::dozodEdgeTable(n, 0.6, true, 2, 1.5);
        const std::vector<float> tv = ops::dozodEdgeTable(n, 0.6, true, 1, 1.5);
        const Mesh out = ops::dozodDivide(r, level, 0.6f, true, 0, 0, nullptr);
        ASSERT_EQ(out.positions.size(), size_t((n + 1) * (n + 1)));
        // Each result point sits on one line of each direction.
        for (const vec3& p : out.positions)
        {
            const auto nearest = [](const std::vector<float>& t, float x) {
                float best = 1e9f;
                for (float w : t)
                    best = std::min(best, std::fabs(w - x));
                return best;
            };
            // The table holds fractions of a side, so x is divided by the long side's length of 2.
            EXPECT_LT(nearest(tu, p.x / 2), 1e-5f) << level << " " << p.x;
            EXPECT_LT(nearest(tv, p.y), 1e-5f) << level << " " << p.y;
        }
    }
}

// One result whatever the thread count, on a sphere large enough for the
// parallel walk, with colours, mask, triangles, bevel and chamfer.
TEST(Dozod, OneResultWhateverTheThreadCount)
{
    Mesh m = testmesh::bumpySphere(28);  // 4704 faces
    m.ensureAttributes();
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        // Periods of 7, 3 and 5 give neighbouring points different values, so a mixed-up index
        // would change the blended result.
        m.colors[i] = vec3(float(i % 7) / 7, 0.5f, float(i % 3) / 3);
        m.mask[i] = float(i % 5) / 5;
    }
    Mesh withTriangles = m;
    // Clearing the fourth corner turns a quad into a triangle, which sends this mesh through the
    // first division as well.
    withTriangles.faces[10][3] = -1;
    withTriangles.faces[200][3] = -1;
    const struct
    {
        const Mesh* mesh;
        int level;
        bool constant;
        float bevel, chamfer;
    } cases[] = {{&m, 2, true, 0, 0}, {&m, 1, false, 0.4f, 0.3f}, {&withTriangles, 2, true, 0.5f, 0.2f}};
    const int was = omp_get_max_threads();
    for (const auto& c : cases)
    {
        std::vector<uint8_t> b1, b8;
        omp_set_num_threads(1);
        const Mesh one = ops::dozodDivide(*c.mesh, c.level, 0.7f, c.constant, c.bevel, c.chamfer, &b1);
        omp_set_num_threads(8);
        const Mesh eight = ops::dozodDivide(*c.mesh, c.level, 0.7f, c.constant, c.bevel, c.chamfer, &b8);
        // Equality is exact, so even a sum taken in another order under 8 threads could fail here.
        EXPECT_EQ(one.positions, eight.positions) << c.level;
        EXPECT_EQ(one.faces, eight.faces) << c.level;
        EXPECT_EQ(one.colors, eight.colors) << c.level;
        EXPECT_EQ(one.mask, eight.mask) << c.level;
        EXPECT_EQ(one.groups, eight.groups) << c.level;
        EXPECT_EQ(b1, b8) << c.level;
    }
    // The setting outlives this test, so later tests in the same process would otherwise run with
    // 8 threads.
    omp_set_num_threads(was);
}
