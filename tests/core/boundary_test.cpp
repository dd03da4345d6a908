#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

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

namespace {

// Open sides by brute force: a side of a face is open when no other face
// names both its points; chained as boundaryLoops chains them.
std::vector<std::vector<int>> bruteLoops(const Mesh& m)
{
    auto names = [](const Face& f, int v) {
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
            if (f[size_t(k)] == v)
                return true;
        return false;
    };
    std::vector<std::vector<size_t>> facesAt(m.positions.size());
    for (size_t f = 0; f < m.faces.size(); ++f)
        for (int k = 0; k < Mesh::cornerCount(m.faces[f]); ++k)
            facesAt[size_t(m.faces[f][size_t(k)])].push_back(f);
    std::vector<std::pair<int, int>> sides;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& c = m.faces[f];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
        {
            const int a = c[size_t(k)], b = c[size_t((k + 1) % n)];
            bool shared = false;
            for (size_t g : facesAt[size_t(a)])
                shared = shared || (g != f && names(m.faces[g], b));
            if (!shared)
                sides.emplace_back(a, b);
        }
    }
    return chainSides(sides);
}

}  // namespace

// The adjacency path against brute force, on one thread and on eight, over
// meshes large enough to be scanned side by side: holes, a fin on a side, a
// face naming a point twice, triangles, faces out of grid order, and faces
// patched in (overflow lists).
TEST(Boundary, AdjacencySidesMatchBruteForceOnAnyThreadCount)
{
    std::vector<std::pair<std::string, Mesh>> cases;
    Mesh holes = testmesh::grid(150);
    for (int f : {22000, 9000, 4000, 151, 0})
        holes.faces.erase(holes.faces.begin() + f);
    for (size_t f = 1; f < holes.faces.size(); f += 97)
        holes.faces[f][3] = -1;
    cases.emplace_back("holes and triangles", holes);
    Mesh fin = testmesh::grid(150);
    fin.addFace(160, 161, fin.addVertex(vec3(10, 1, 1)), -1, 0);
    cases.emplace_back("fin", fin);
    Mesh twice = testmesh::grid(150);
    twice.faces[5000] = {5080, 5081, 5081, 5232};
    twice.faces[7000][3] = twice.faces[7000][0];
    cases.emplace_back("point named twice", twice);
    // Faces out of grid order: the face across a side is seldom where it was
    // for the face before.
    Mesh shuffled = testmesh::grid(150);
    for (size_t f = 0; f < shuffled.faces.size(); ++f)
        std::swap(shuffled.faces[f], shuffled.faces[(f * 7919) % shuffled.faces.size()]);
    for (int f : {20000, 7000, 3})
        shuffled.faces.erase(shuffled.faces.begin() + f);
    cases.emplace_back("shuffled with holes", shuffled);
    for (auto& [name, m] : cases)
    {
        m.groups.resize(m.faces.size());
        m.topologyChanged();
    }
    Mesh patched = testmesh::grid(150);
    patched.topologyChanged();
    const Face q = patched.faces[300];
    patched.faces[300] = {q[0], q[1], q[2], -1};
    patched.addFace(q[0], q[2], q[3], -1, 0);
    patched.addFace(12000, 12001, patched.addVertex(vec3(3, 2, 1)), -1, 0);
    patched.patchTopology({300, int(patched.faces.size()) - 2, int(patched.faces.size()) - 1});
    ASSERT_FALSE(patched.overflowFaces.empty());
    cases.emplace_back("patched", patched);

    const int threads = omp_get_max_threads();
    for (const auto& [name, m] : cases)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(m.adjacencyCurrent());
        const auto want = canonical(bruteLoops(m));
        EXPECT_FALSE(want.empty());
        omp_set_num_threads(1);
        const auto one = m.boundaryLoops();
        omp_set_num_threads(8);
        const auto eight = m.boundaryLoops();
        omp_set_num_threads(threads);
        EXPECT_EQ(canonical(one), want);
        EXPECT_EQ(one, eight);
    }
}

