// The weld grid shared by Merge Visible and Weld Points: cells, the joined
// numbering and the mesh rebuilt on it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ops/weld.h"
#include "tests/test_meshes.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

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
