// The weld grid shared by Merge Visible and Weld Points: cells, the joined
// numbering and the mesh rebuilt on it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ops/durivozi.h"
#include "ops/ops.h"
#include "ops/weld.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/solid_fixtures.h"
#include "tests/test_meshes.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// m with every face on points of its own, in face order.
Mesh soupOf(const Mesh& m)
{
    Mesh s;
    for (const Face& f : m.faces)
    {
        Face c = {-1, -1, -1, -1};
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
            c[size_t(k)] = s.addVertex(m.positions[size_t(f[size_t(k)])]);
        s.addFace(c[0], c[1], c[2], c[3], 0);
    }
    return s;
}

// The weld of points at equal positions as defined: each corner renamed to
// the first point at its position (0 and -0 are one), corners then
// repeating in a row go (the last beside the first too), and a face left
// with fewer than three corners or naming a point twice goes.
Mesh equalWelded(const Mesh& m)
{
    std::map<std::array<float, 3>, int> first;
    std::vector<int> to;
    for (const vec3& p : m.positions)
        to.push_back(first.emplace(std::array<float, 3>{p.x, p.y, p.z}, int(to.size())).first->second);
    Mesh out = m;
    out.faces.clear();
    out.groups.clear();
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        std::vector<int> ring;
        for (int k = 0; k < Mesh::cornerCount(m.faces[f]); ++k)
            if (ring.empty() || ring.back() != to[size_t(m.faces[f][size_t(k)])])
                ring.push_back(to[size_t(m.faces[f][size_t(k)])]);
        while (ring.size() > 1 && ring.front() == ring.back())
            ring.pop_back();
        bool ok = ring.size() >= 3;
        for (size_t a = 0; a < ring.size(); ++a)
            for (size_t b = a + 1; b < ring.size(); ++b)
                ok = ok && ring[a] != ring[b];
        if (!ok)
            continue;
        out.faces.push_back({ring[0], ring[1], ring[2], ring.size() == 4 ? ring[3] : -1});
        out.groups.push_back(m.groups[f]);
    }
    return out;
}

}  // namespace

TEST(Weld, EqualPointsJoinAsDefinedOnFixturesAndRemesherOutputs)
{
    struct Row
    {
        std::string what;
        Mesh mesh;
    };
    std::vector<Row> rows;
    for (const fixture::Case& c : fixture::awkward())
        rows.push_back({c.name + " as a soup", soupOf(c.mesh)});
    Mesh cube12;
    fixture::addBox(cube12, vec3(-1, -1, -1), vec3(1, 1, 1), true);
    rows.push_back({"voxel remesh as a soup", soupOf(ops::voxelRemesh(fixture::built(cube12), 24, true))});
    rows.push_back({"decimated ball as a soup", soupOf(ops::decimate(solidmesh::ball(vec3(0, 0, 0), 1, 8), 0.3f))});
    // Far from the origin, next to a point one step of the float away.
    Mesh far = soupOf(testmesh::cube());
    for (vec3& p : far.positions)
        p += vec3(1e5f, -1e5f, 3e4f);
    far.positions[0].x = std::nextafter(far.positions[0].x, 1e6f);
    rows.push_back({"far from the origin", far});
    // A stray point very far away beside a unit cube's soup.
    Mesh stray = soupOf(testmesh::cube());
    stray.addVertex(vec3(1e30f, 0, 0));
    stray.addFace(int(stray.positions.size()) - 1, 0, 1, -1, 0);
    rows.push_back({"a stray far point", stray});
    // 0 and -0; quads whose neighbouring or opposite corners meet; a
    // triangle whose corners meet.
    Mesh meet;
    for (vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(-0.0f, 1, -0.0f), vec3(-0.0f, 0, 0),
                   vec3(0, 1, 0), vec3(2, 0, 0), vec3(2, 0, 0), vec3(3, 1, 0), vec3(1, 1, 0), vec3(5, 5, 5)})
        meet.addVertex(p);
    meet.addFace(0, 1, 2, 3, 0);
    meet.addFace(4, 5, 2, 1, 0);
    meet.addFace(1, 6, 7, 8, 0);
    meet.addFace(1, 6, 2, 7, 0);
    meet.addFace(2, 9, 10, -1, 0);
    meet.addFace(0, 4, 1, -1, 0);
    rows.push_back({"corners that meet", meet});

    for (Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        Mesh got = r.mesh;
        got.ensureAttributes();
        const Mesh want = equalWelded(got);
        flow::weldEqualPoints(got);
        EXPECT_EQ(got.positions, want.positions);
        EXPECT_EQ(got.faces, want.faces);
        EXPECT_EQ(got.groups, want.groups);
    }
}

TEST(Weld, CellsRoundHalvesAwayFromZeroAndRefuseWhatDoesNotFit)
{
    struct Case
    {
        vec3 p;
        double scale;
        bool ok;
        int64_t x, y, z;
    };
    const Case cases[] = {
        {{1.25f, -1.25f, 0.25f}, 2, true, 3, -3, 1},  // 2.5, -2.5, 0.5
        {{1.2f, -1.2f, 0.2f}, 2, true, 2, -2, 0},
        // Far from the origin: past 32 bits, still exact.
        {{1e5f, -1e5f, 0}, 1e9, true, 100000000000000ll, -100000000000000ll, 0},
        {{3e9f, 0, 0}, 1e9, true, 3000000000000000000ll, 0, 0},
        {{1e10f, 0, 0}, 1e9, false, 0, 0, 0},  // 1e19 does not fit
        {{kNaN, 0, 0}, 1, false, 0, 0, 0},
        {{0, kInf, 0}, 1, false, 0, 0, 0},
        {{0, 0, -kInf}, 1, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        ops::WeldCell cell;
        ASSERT_EQ(ops::weldCell(c.p, c.scale, cell), c.ok) << c.p.x << " " << c.p.y << " " << c.p.z;
        if (c.ok)
        {
            EXPECT_EQ(cell.x, c.x);
            EXPECT_EQ(cell.y, c.y);
            EXPECT_EQ(cell.z, c.z);
        }
    }
}

TEST(Weld, ScaleIgnoresPointsThatAreNotFinite)
{
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(3, 4, 0));  // diagonal 5
    EXPECT_DOUBLE_EQ(ops::weldScale(m, 0.1), 2.0);
    m.addVertex(vec3(kInf, 0, 0));
    m.addVertex(vec3(kNaN, kNaN, kNaN));
    EXPECT_DOUBLE_EQ(ops::weldScale(m, 0.1), 2.0);
    // A cell is never below 1e-9.
    EXPECT_DOUBLE_EQ(ops::weldScale(m, 1e-20), 1e9);
    EXPECT_DOUBLE_EQ(ops::weldScale(Mesh(), 1e-5), 1e9);
}

TEST(Weld, FirstPointOfACellStaysAndNonFinitePointsNeverJoin)
{
    const std::vector<vec3> points = {
        {0, 0, 0}, {5, 0, 0}, {0.1f, 0, 0}, {kNaN, 0, 0}, {kNaN, 0, 0}, {5.2f, 0, 0}, {0.6f, 0, 0},
    };
    std::vector<int> newIndex, kept;
    // Cells of one unit: 0 and 0.1 share cell 0, 5 and 5.2 cell 5; 0.6 lies
    // in cell 1 although it is nearer to 0 than 5.2 is to 5.
    EXPECT_EQ(ops::weldMap(points, 1.0, newIndex, kept), 2);
    EXPECT_EQ(newIndex, (std::vector<int>{0, 1, 0, 2, 3, 1, 4}));
    EXPECT_EQ(kept, (std::vector<int>{0, 1, 3, 4, 6}));
}

TEST(Weld, EqualMapJoinsOnlyPointsAtOnePosition)
{
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<vec3> points = {
        {0, 0, 0},     {-0.0f, 0, -0.0f}, {tiny, 0, 0},  {kNaN, 0, 0}, {kNaN, 0, 0},
        {1e30f, 1, 1}, {1e30f, 1, 1},     {kInf, 0, 0}, {kInf, 0, 0}, {tiny, 0, 0},
    };
    std::vector<int> newIndex, kept;
    // 0 and -0 are one place, the smallest float beside 0 another; points
    // that are not finite never join, points far out join where equal.
    EXPECT_EQ(ops::weldEqualMap(points, newIndex, kept), 3);
    EXPECT_EQ(newIndex, (std::vector<int>{0, 0, 1, 2, 3, 4, 4, 5, 6, 1}));
    EXPECT_EQ(kept, (std::vector<int>{0, 2, 3, 4, 5, 7, 8}));
}

TEST(Weld, RebuiltMeshDropsCollapsedFacesAndKeepsWords)
{
    // Two quads over a shared edge whose points are doubled, and a quad
    // squeezed so that two of its corners share a cell.
    Mesh m;
    const vec3 pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0},
                        {5, 0, 0}, {6, 0, 0}, {6, 0.0001f, 0}, {5, 1, 0}};
    for (vec3 p : pts)
        m.addVertex(p);
    m.addFace(0, 1, 2, 3, 4);
    m.addFace(4, 5, 6, 7, 5 | kHiddenBit);
    m.addFace(8, 9, 10, 11, 6);
    m.ensureAttributes();
    m.colors[1] = vec3(1, 0, 0);
    m.colors[4] = vec3(0, 1, 0);
    m.mask[4] = 1;

    std::vector<int> newIndex, kept;
    EXPECT_EQ(ops::weldMap(m.positions, 100.0, newIndex, kept), 3);
    const Mesh w = ops::weldApply(m, newIndex, kept);
    ASSERT_EQ(w.faces.size(), 2u);
    EXPECT_EQ(w.faces[1], (Face{1, 4, 5, 2}));
    EXPECT_EQ(w.groups, (std::vector<int>{4, 5 | kHiddenBit}));
    ASSERT_EQ(w.positions.size(), 9u);
    // The joined point keeps the data of the lowest point of its cell.
    EXPECT_EQ(w.colors[1], vec3(1, 0, 0));
    EXPECT_EQ(w.mask[1], 0.0f);

    // Without one word per face every kept face gets word 1.
    m.groups.pop_back();
    EXPECT_EQ(ops::weldApply(m, newIndex, kept).groups, (std::vector<int>{1, 1}));
}
