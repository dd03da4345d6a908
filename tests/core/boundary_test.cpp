#include <gtest/gtest.h>

#include <algorithm>

#include "core/prim.h"
#include "tests/test_meshes.h"

namespace {

// The loops with each rotated to start at its smallest point, in order.
std::vector<std::vector<int>> canonical(std::vector<std::vector<int>> loops)
{
    for (auto& l : loops)
        std::rotate(l.begin(), std::min_element(l.begin(), l.end()), l.end());
    std::sort(loops.begin(), loops.end());
    return loops;
}

// Both ways of finding open sides: with and without adjacency tables.
std::vector<std::vector<int>> bothWays(Mesh m)
{
    m.dropDerived();
    auto raw = canonical(m.boundaryLoops());
    m.buildAdjacency();
    auto adj = canonical(m.boundaryLoops());
    EXPECT_EQ(raw, adj);
    return adj;
}

}  // namespace

TEST(Boundary, Loops)
{
    Mesh tri;
    tri.addVertex(vec3(0, 0, 0));
    tri.addVertex(vec3(1, 0, 0));
    tri.addVertex(vec3(0, 1, 0));
    tri.addFace(0, 1, 2, -1, 0);
    EXPECT_EQ(bothWays(tri), (std::vector<std::vector<int>>{{0, 2, 1}}));

    EXPECT_TRUE(bothWays(testmesh::cube()).empty());

    // 2 x 2 grid: the 8 outer points against the winding; not the centre 4.
    EXPECT_EQ(bothWays(testmesh::grid(2)), (std::vector<std::vector<int>>{{0, 3, 6, 7, 8, 5, 2, 1}}));

    // A side shared by three faces is not open: a triangle fin standing on
    // a side of a closed cube leaves only a chain of two open sides, too
    // short to close into a loop.
    Mesh fin = testmesh::cube();
    int a = fin.addVertex(vec3(0.5f, 2, 0));
    fin.addFace(2, 3, a, -1, 0);  // on side (2, 3) of the y = 1 face
    EXPECT_TRUE(bothWays(fin).empty());

    // Two holes give two loops; hidden faces count like others.
    Mesh g = testmesh::grid(5);
    g.groups[6] |= kHiddenBit;
    Mesh holes = g;
    holes.faces.erase(holes.faces.begin() + 18);
    holes.faces.erase(holes.faces.begin() + 6);
    holes.groups.resize(holes.faces.size());
    EXPECT_EQ(bothWays(g).size(), 1u);
    auto loops = bothWays(holes);
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[1], (std::vector<int>{7, 8, 14, 13}));  // hole of cell (1, 1), against the winding
}

TEST(Boundary, PrimitivesAreClosedButThePlane)
{
    EXPECT_TRUE(prim::cube(1, 24).boundaryLoops().empty());
    EXPECT_TRUE(prim::sphere(1, 48).boundaryLoops().empty());
    EXPECT_TRUE(prim::cylinder(0.6f, 2, 48, 16).boundaryLoops().empty());
    EXPECT_TRUE(prim::cylinder(1, 2, 4, 2).boundaryLoops().empty());
    EXPECT_TRUE(prim::cone(0.8f, 2, 48, 16).boundaryLoops().empty());
    EXPECT_TRUE(prim::cone(1, 2, 4, 2).boundaryLoops().empty());
    EXPECT_TRUE(prim::torus(1, 0.35f, 64, 32).boundaryLoops().empty());
    auto loops = prim::plane(2, 32).boundaryLoops();
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), 128u);
}
