/*
 * Checks that point edits on a coarse level, carried into its subdivided level, give what a fresh
 * subdivision would. The dense form compares the edited level with its old arrays to find the
 * changes, while the sparse form takes them as a list. Both add to the fine mesh in place, so it
 * must hold the subdivision of the unedited level beforehand, and tests that need the earlier
 * state copy it first. The helpers build closed, open and mixed meshes and draw repeatable edits
 * for them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ops/carry_up.h"
#include "ops/subdivide.h"
#include "tests/test_meshes.h"

namespace {

void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A closed n x n quad torus: four faces at every point.
Mesh torus(int n)
{
    Mesh m;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            float u = 6.2831853f * float(i) / float(n), v = 6.2831853f * float(j) / float(n);
            m.addVertex({(2 + std::cos(v)) * std::cos(u), (2 + std::cos(v)) * std::sin(u), std::sin(v)});
        }
    // Wraps both indices so the last column and row join the first: with n = 8, at(8, 3) is 3 * 8
    // + 0 = 24. Adding n first also keeps an index of -1 in range.
    auto at = [n](int i, int j) { return ((j + n) % n) * n + (i + n) % n; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            m.addFace(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), 0);
    m.topologyChanged();
    return m;
}

// An open grid with every third quad split into two triangles, gently bent,
// coloured and masked.
Mesh mixedGrid(int n)
{
    Mesh g = testmesh::grid(n);
    Mesh m;
    m.positions = g.positions;
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        vec3& p = m.positions[i];
        p.z = 0.1f * std::sin(p.x) * std::cos(0.7f * p.y);
    }
    for (size_t f = 0; f < g.faces.size(); ++f)
    {
        const Face& q = g.faces[f];
        // Splits faces 1, 4, 7 and so on along 0-2, so that the rules for triangles and quads meet
        // at shared points.
        if (f % 3 == 1)
        {
            m.addFace(q[0], q[1], q[2], -1, 1);
            m.addFace(q[0], q[2], q[3], -1, 2);
        }
        else
            m.addFace(q[0], q[1], q[2], q[3], 0);
    }
    // Mid-range values leave room for deltas of up to 0.05 either way: the mask stays within 0.45
    // to 0.55 and never meets its clamp, which would spoil an exact comparison.
    m.colors.assign(m.positions.size(), vec3(0.5f, 0.4f, 0.3f));
    m.mask.assign(m.positions.size(), 0.5f);
    m.topologyChanged();
    return m;
}

// Takes the front of a shuffled index list, so no point comes twice. That matters because
// applyDeltas would add up a repeated point while carryUpSparse keeps its last delta. A count
// above the number of points is cut to that number.
std::vector<ops::PointDelta> randomDeltas(const Mesh& m, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.05f, 0.05f);
    std::vector<int> idx(m.positions.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = int(i);
    std::shuffle(idx.begin(), idx.end(), rng);
    std::vector<ops::PointDelta> out;
    for (int i = 0; i < count && size_t(i) < idx.size(); ++i)
    {
        ops::PointDelta pd;
        pd.point = idx[size_t(i)];
        pd.dPos = {d(rng), d(rng), d(rng)};
        pd.dColor = {d(rng), d(rng), d(rng)};
        pd.dMask = d(rng);
        out.push_back(pd);
    }
    return out;
}

// Needs a colour and a mask value for every point it touches, as it indexes all three arrays
// without a check.
void applyDeltas(Mesh& m, const std::vector<ops::PointDelta>& deltas)
{
    for (const ops::PointDelta& d : deltas)
    {
        m.positions[size_t(d.point)] += d.dPos;
        m.colors[size_t(d.point)] += d.dColor;
        m.mask[size_t(d.point)] += d.dMask;
    }
}

void expectSameLevel(const Mesh& a, const Mesh& b, float eps)
{
    // A failed assertion leaves only this helper, before the loop could index past the shorter
    // mesh; the calling test goes on.
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (size_t i = 0; i < a.positions.size(); ++i)
    {
        SCOPED_TRACE(i);
        expectNear(a.positions[i], b.positions[i], eps);
        expectNear(a.colors[i], b.colors[i], eps);
        EXPECT_NEAR(a.mask[i], b.mask[i], eps);
    }
}

// Carrying edits up equals re-subdividing the edited level and subtracting
// the subdivided unedited one, smooth and flat, through two levels.
TEST(CarryUp, EqualsResubdividingTheEditedLevel)
{
    for (bool smooth : {true, false})
        for (unsigned seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(smooth);
            SCOPED_TRACE(seed);
            Mesh base = mixedGrid(6);
            Mesh fine1 = ops::subdivide(base, smooth, false);
            Mesh fine2 = ops::subdivide(fine1, smooth, false);

            // Only the copy is edited, because base still supplies the old arrays that carryUp
            // compares against.
            Mesh edited = base;
            applyDeltas(edited, randomDeltas(base, 9 + int(seed) * 5, seed));
            std::vector<int> changed =
                ops::carryUp(edited, base.positions, base.colors, base.mask, fine1, smooth);
            EXPECT_FALSE(changed.empty());
            Mesh want1 = ops::subdivide(edited, smooth, false);
            expectSameLevel(fine1, want1, 2e-6f);

            // One level further with the sparse form, from the level's own deltas.
            Mesh prev1 = ops::subdivide(base, smooth, false);
            // fine1 already holds the carried edits, so the unedited level had to be subdivided
            // again for the difference. Exact comparison keeps every point that moved at all,
            // however little.
            std::vector<ops::PointDelta> d1;
            for (size_t i = 0; i < fine1.positions.size(); ++i)
                if (fine1.positions[i] != prev1.positions[i] || fine1.colors[i] != prev1.colors[i] ||
                    fine1.mask[i] != prev1.mask[i])
                    d1.push_back({int(i), fine1.positions[i] - prev1.positions[i],
                                  fine1.colors[i] - prev1.colors[i], fine1.mask[i] - prev1.mask[i]});
            // fine1 is passed in its edited state and d1 says how it got there, while fine2 still
            // stands on the unedited one.
            ops::carryUpSparse(fine1, d1, fine2, smooth);
            // The tolerance is twice that of the first level, since rounding from that level
            // enters this one.
            expectSameLevel(fine2, ops::subdivide(want1, smooth, false), 4e-6f);
        }
}

TEST(CarryUp, ClosedCubeAndTorusIdentity)
{
    // Small edits of larger levels take the hashed lookup and the sorted lists.
    const std::pair<Mesh, int> cases[] = {{testmesh::cube(), 5}, {torus(8), 5}, {torus(24), 3}, {torus(24), 1}};
    // The tori have 64 and 576 points, so three edits or one touch a very small part of the larger
    // one.
    for (const auto& [mesh, count] : cases)
    {
        Mesh base = mesh;
        base.topologyChanged();
        base.mask.assign(base.positions.size(), 0.5f);
        Mesh fine = ops::subdivide(base, true, false);
        Mesh edited = base;
        applyDeltas(edited, randomDeltas(base, count, 7));
        ops::carryUp(edited, base.positions, base.colors, base.mask, fine, true);
        expectSameLevel(fine, ops::subdivide(edited, true, false), 2e-6f);
    }
}

TEST(CarryUp, OnePointOfRegularQuadMesh)
{
    Mesh base = torus(8);
    // Point 27, at column 3 and row 3, has all its neighbours in columns and rows 2 to 4, clear of
    // the wrap.
    const int v = 3 * 8 + 3;
    const vec3 dv(0, 0, 1);
    const std::vector<ops::PointDelta> in = {{v, dv, {}, 0}};

    Mesh fine = ops::subdivide(base, true, false);
    const Mesh before = fine;
    std::vector<ops::PointDelta> out = ops::carryUpSparse(base, in, fine, true);
    // The list holds face points, then edge points, then vertex points: 4 faces around the point,
    // the 12 edges of those faces and their 9 corners. The loops below slice it by that order.
    ASSERT_EQ(out.size(), 4u + 12u + 9u);
    const int P = int(base.positions.size());
    for (int i = 0; i < 4; ++i)
    {
        // Vertex points keep their coarse indices 0 to P - 1 in the fine level, so face points
        // must start at P or later.
        EXPECT_GE(out[size_t(i)].point, P);
        expectNear(out[size_t(i)].dPos, dv / 4.0f);
    }
    // An edge point averages its two ends and the two face points beside it. The four edges at the
    // moved point get (1 + 0 + 1/4 + 1/4) / 4 = 3/8; the eight outer ones have one moved face
    // point and get (1/4) / 4 = 1/16.
    int near = 0, far = 0;
    for (int i = 4; i < 16; ++i)
    {
        float z = out[size_t(i)].dPos.z;
        near += std::fabs(z - 3.0f / 8) < 1e-6f;
        far += std::fabs(z - 1.0f / 16) < 1e-6f;
    }
    EXPECT_EQ(near, 4);
    EXPECT_EQ(far, 8);
    auto at = [](int i, int j) { return j * 8 + i; };
    for (int i = 16; i < 25; ++i)
    {
        const ops::PointDelta& d = out[size_t(i)];
        int x = d.point % 8, y = d.point / 8;
        // With four faces at a point the new place is (Q + 2R + S) / 4, from the mean face point
        // Q, the mean edge midpoint R and the point S. The moved point gets (1/4 + 1 + 1) / 4 =
        // 0.5625, a neighbour along an edge (1/8 + 1/4) / 4 = 3/32, and a diagonal one (1/16) / 4
        // = 1/64.
        float want = d.point == v ? 0.5625f : (x == 3 || y == 3) ? 3.0f / 32 : 1.0f / 64;
        EXPECT_NEAR(d.dPos.z, want, 1e-6f) << d.point;
        EXPECT_TRUE(d.point == v || std::abs(x - 3) <= 1) << d.point;
    }
    // Vertex points come in rising order, so the first is the lowest corner, 2 * 8 + 2 = 18.
    EXPECT_EQ(out[16].point, at(2, 2));
    // Applied to the fine level, and only there.
    for (const ops::PointDelta& d : out)
        expectNear(fine.positions[size_t(d.point)], before.positions[size_t(d.point)] + d.dPos);

    // Flat: face points the mean, edge points half their ends, vertex points their own change.
    Mesh flat = ops::subdivide(base, false, false);
    std::vector<ops::PointDelta> f = ops::carryUpSparse(base, in, flat, false);
    // The flat form lists the same 25 points, including the eight outer edge points and eight
    // corners whose change is zero.
    ASSERT_EQ(f.size(), 25u);
    for (int i = 0; i < 4; ++i)
        expectNear(f[size_t(i)].dPos, dv / 4.0f);
    int halves = 0;
    for (int i = 4; i < 16; ++i)
        halves += f[size_t(i)].dPos.z == 0.5f;
    EXPECT_EQ(halves, 4);
    for (int i = 16; i < 25; ++i)
        EXPECT_EQ(f[size_t(i)].dPos.z, f[size_t(i)].point == v ? 1.0f : 0.0f);
}

TEST(CarryUp, BorderPointAndOrderIndependence)
{
    Mesh base = testmesh::grid(4);
    base.topologyChanged();
    Mesh fine = ops::subdivide(base, true, false);
    // Point 2 lies on the open border y = 0 between points 1 and 3.
    std::vector<ops::PointDelta> in = {{2, {0, 0, 1}, {}, 0}, {1, {0, 0, 2}, {}, 0}, {3, {0, 0, 4}, {}, 0}};
    Mesh a = fine;
    std::vector<ops::PointDelta> outA = ops::carryUpSparse(base, in, a, true);
    auto vertex = std::find_if(outA.begin(), outA.end(), [](const ops::PointDelta& d) { return d.point == 2; });
    ASSERT_NE(vertex, outA.end());
    // A border point takes 3/4 of itself and 1/8 of each border neighbour, here 0.75 + 0.75 = 1.5;
    // the points inside the grid have no say.
    EXPECT_NEAR(vertex->dPos.z, 0.75f * 1 + 0.125f * (2 + 4), 1e-6f);

    // Any input order (and a coarse level without adjacency) gives the same list.
    std::reverse(in.begin(), in.end());
    Mesh bare = base;
    bare.dropDerived();
    Mesh b = fine;
    std::vector<ops::PointDelta> outB = ops::carryUpSparse(bare, in, b, true);
    ASSERT_EQ(outA.size(), outB.size());
    // Compared without tolerance: the sums must be formed in the same order whatever the input
    // order, or rounding could differ.
    for (size_t i = 0; i < outA.size(); ++i)
    {
        EXPECT_EQ(outA[i].point, outB[i].point);
        EXPECT_EQ(outA[i].dPos, outB[i].dPos);
    }
    EXPECT_EQ(a.positions, b.positions);

    // A point given twice: the later delta wins.
    Mesh c = fine, d = fine;
    // The deltas 9 and 1 must act as 1, not as their sum of 10.
    ops::carryUpSparse(base, {{2, {0, 0, 9}, {}, 0}, {2, {0, 0, 1}, {}, 0}}, c, true);
    ops::carryUpSparse(base, {{2, {0, 0, 1}, {}, 0}}, d, true);
    EXPECT_EQ(c.positions, d.positions);
}

TEST(CarryUp, MaskOnlyChangeStaysInRange)
{
    Mesh base = testmesh::grid(3);
    base.mask.assign(base.positions.size(), 0.9f);
    base.topologyChanged();
    Mesh fine = ops::subdivide(base, true, false);
    const Mesh before = fine;
    Mesh edited = base;
    // One point rises by 0.1 and the other falls by 0.9, so the fine mask is pushed both ways.
    edited.mask[5] = 1.0f;
    edited.mask[6] = 0.0f;
    std::vector<float> oldMask = base.mask;
    // Pretend the fine mask sits at the top already to exercise the clamp.
    for (float& k : fine.mask)
        k = std::min(1.0f, k + 0.08f);
    std::vector<int> changed = ops::carryUp(edited, base.positions, base.colors, oldMask, fine, true);
    EXPECT_FALSE(changed.empty());
    EXPECT_EQ(fine.positions, before.positions);
    bool moved = false;
    for (size_t i = 0; i < fine.mask.size(); ++i)
    {
        EXPECT_GE(fine.mask[i], 0.0f);
        EXPECT_LE(fine.mask[i], 1.0f);
        // before was copied ahead of the raise to about 0.98, so the same raise is applied here to
        // tell carried changes from it.
        moved |= fine.mask[i] != std::min(1.0f, before.mask[i] + 0.08f);
    }
    EXPECT_TRUE(moved);
}

TEST(CarryUp, CreasesPlayNoPart)
{
    Mesh base = mixedGrid(4);
    Mesh creased = base;
    creased.creases.assign(base.faces.size(), 0xF);
    // Both fine levels come from the level without creases, so a difference could only arise from
    // carryUpSparse reading them.
    Mesh fineA = ops::subdivide(base, true, false), fineB = fineA;
    std::vector<ops::PointDelta> in = randomDeltas(base, 6, 11);
    std::vector<ops::PointDelta> a = ops::carryUpSparse(base, in, fineA, true);
    std::vector<ops::PointDelta> b = ops::carryUpSparse(creased, in, fineB, true);
    EXPECT_EQ(fineA.positions, fineB.positions);
    EXPECT_EQ(a.size(), b.size());
}

TEST(CarryUp, MismatchedInputsChangeNothing)
{
    Mesh base = testmesh::grid(2);
    base.topologyChanged();
    Mesh fine = ops::subdivide(base, true, false);
    const Mesh before = fine;
    std::vector<vec3> shortPositions(base.positions.begin(), base.positions.end() - 1);
    struct Case
    {
        const char* what;
        std::vector<int> result;
    };
    Mesh edited = base;
    // A real change, so the refusals below cannot pass merely because there was nothing to carry.
    edited.positions[4].z = 1;
    Mesh tiny;
    tiny.addVertex({0, 0, 0});
    // All three calls run while this array is built, before the loop. A change to fine by one of
    // them would therefore show under every case name.
    const Case cases[] = {
        {"unchanged level", ops::carryUp(base, base.positions, base.colors, base.mask, fine, true)},
        {"old positions too short", ops::carryUp(edited, shortPositions, base.colors, base.mask, fine, true)},
        {"fine level too small", ops::carryUp(edited, base.positions, base.colors, base.mask, tiny, true)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.result.empty());
        EXPECT_EQ(fine.positions, before.positions);
    }
    EXPECT_TRUE(ops::carryUpSparse(base, {}, fine, true).empty());
    EXPECT_EQ(fine.positions, before.positions);

    // Old colours of the wrong length only switch the colour comparison off.
    Mesh recoloured = base;
    // Positions and mask equal the old ones, so with the colour comparison off no changed point
    // remains to be found.
    recoloured.colors.assign(base.positions.size(), vec3(0, 0, 0));
    std::vector<int> none = ops::carryUp(recoloured, base.positions, {}, base.mask, fine, true);
    EXPECT_TRUE(none.empty());
}

}  // namespace
