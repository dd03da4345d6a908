/*
 * Builds small meshes with known defects and checks that ops::meshFaults reports the expected
 * counts, then does the same on a large sphere and on a soup made from it. The first test is a
 * table: each row pairs a mesh with its expected faults, and one loop compares their text and the
 * sound and clean verdicts. The second derives its expected counts from the number of faces, then
 * repeats the count on one thread.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <omp.h>

#include "ops/mesh_faults.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/test_meshes.h"

namespace {

Mesh points(std::vector<vec3> p, std::vector<Face> f)
{
    Mesh m;
    m.positions = std::move(p);
    m.faces = std::move(f);
    m.ensureAttributes();
    return m;
}

Mesh twoCubes(vec3 offset)
{
    Mesh m = testmesh::cube();
    const Mesh b = testmesh::cube();
    const int n = int(m.positions.size());
    for (vec3 p : b.positions)
        m.addVertex(p + offset);
    // Shifting all four corners works because the cube's faces are quads; a triangle's -1 would
    // become n - 1, a real point.
    for (Face f : b.faces)
        m.addFace(f[0] + n, f[1] + n, f[2] + n, f[3] + n, 0);
    return m;
}

struct Expect
{
    const char* name;
    Mesh mesh;
    // The cases fill this in the order bad edges, open edges, pinched points, zero-area faces,
    // repeated faces, broken faces, bad points, pieces.
    ops::MeshFaults faults;
};

TEST(MeshFaults, CountsEachFaultOfSmallMeshes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh cubeBroken = testmesh::cube();
    cubeBroken.addFace(1, 2, 2, 3, 0);
    Mesh cubeOutside = testmesh::cube();
    cubeOutside.faces.push_back({0, 1, 99, -1});
    Mesh cubeNaN = testmesh::cube();
    cubeNaN.positions[7] = vec3(nan, 1, 1);
    // Two cubes sharing the corner (1, 1, 1): point 7 of the first.
    Mesh corner = twoCubes(vec3(1, 1, 1));
    // Index 8 is the second cube's first point. Renaming it to 7 joins the cubes at a point but
    // along no edge, so they still count as two pieces.
    for (Face& f : corner.faces)
        for (int& c : f)
            if (c == 8)
                c = 7;

    std::vector<Expect> cases;
    cases.push_back({"closed cube", testmesh::cube(), {0, 0, 0, 0, 0, 0, 0, 1}});
    cases.push_back({"two cubes apart", twoCubes(vec3(3, 0, 0)), {0, 0, 0, 0, 0, 0, 0, 2}});
    cases.push_back({"one quad", testmesh::grid(1), {0, 4, 0, 0, 0, 0, 0, 1}});
    // The reversed copy meets each side once in the opposite direction, so no edge is open or bad;
    // only the repeated-face count shows the defect.
    cases.push_back({"a quad and its reverse",
                     points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {3, 2, 1, 0}}),
                     {0, 0, 0, 0, 1, 0, 0, 1}});
    // Edge 0-1 has three faces and is the one bad edge. The other two sides of each triangle are
    // open, giving 6, and a bad edge joins nothing, so there are 3 pieces.
    cases.push_back({"three triangles on one edge",
                     points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                            {{0, 1, 2, -1}, {1, 0, 3, -1}, {1, 0, 4, -1}}),
                     {1, 6, 0, 0, 0, 0, 0, 3}});
    cases.push_back({"two triangles running one way along their edge",
                     points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 1, 2, -1}, {0, 1, 3, -1}}),
                     {1, 4, 0, 0, 0, 0, 0, 2}});
    cases.push_back({"cubes sharing one corner", corner, {0, 0, 1, 0, 0, 0, 0, 2}});
    // Open edges are 3 + 4 = 7. The quad counts once as zero-area although only its half 3, 4, 5
    // is flat.
    cases.push_back({"collinear triangle and a quad with a flat half",
                     points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {4, 1, 0}},
                            {{0, 1, 2, -1}, {3, 4, 5, 6}}),
                     {0, 7, 0, 2, 0, 0, 0, 2}});
    cases.push_back({"cube with a quad naming a point twice", cubeBroken, {0, 0, 0, 0, 0, 1, 0, 1}});
    cases.push_back({"cube with a face past the points", cubeOutside, {0, 0, 0, 0, 0, 1, 0, 1}});
    // The three faces at the bad point are also thin (their area is not a number).
    cases.push_back({"cube with a point not a number", cubeNaN, {0, 0, 0, 3, 0, 0, 1, 1}});
    cases.push_back({"empty", Mesh(), {0, 0, 0, 0, 0, 0, 0, 0}});

    for (const Expect& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ops::MeshFaults got = ops::meshFaults(c.mesh);
        EXPECT_EQ(got.text(), c.faults.text());
        // The empty mesh has no fault counted, yet it is expected to be neither sound nor clean.
        const bool sound = std::string(c.name) == "closed cube" || std::string(c.name) == "two cubes apart";
        EXPECT_EQ(got.sound(), sound);
        // Clean: sound but for open edges.
        const bool clean = sound || std::string(c.name) == "one quad";
        EXPECT_EQ(got.clean(), clean);
    }
}

TEST(MeshFaults, LargeMeshesCountAlikeOnAnyThreadCount)
{
    // Above the sizes the loops run in parallel: a sound sphere, and the
    // same sphere as a soup of its triangles with one laid on again reversed.
    Mesh sphere = prim::sphere(1, 80);
    const ops::MeshFaults whole = ops::meshFaults(sphere);
    EXPECT_TRUE(whole.sound()) << whole.text();
    EXPECT_EQ(whole.pieces, 1);

    // The loop below copies three corners per face, so quads must be split first or their fourth
    // corner would be lost.
    ops::triangulate(sphere);
    Mesh soup;
    for (const Face& f : sphere.faces)
    {
        const int a = soup.addVertex(sphere.positions[size_t(f[0])]);
        soup.addVertex(sphere.positions[size_t(f[1])]);
        soup.addVertex(sphere.positions[size_t(f[2])]);
        soup.addFace(a, a + 1, a + 2, -1, 0);
    }
    const Face twice = soup.faces[5];
    soup.addFace(twice[0], twice[2], twice[1], -1, 0);
    const int64_t n = int64_t(soup.faces.size());
    const ops::MeshFaults loose = ops::meshFaults(soup);
    // Triangle 5 and its reverse close each other's three edges, so the other n - 2 faces leave
    // three open each. That pair is one piece, hence n - 1 pieces.
    EXPECT_EQ(loose.openEdges, (n - 2) * 3);
    EXPECT_EQ(loose.badEdges, 0);
    EXPECT_EQ(loose.repeatedFaces, 1);
    EXPECT_EQ(loose.pieces, n - 1);

    // Check Mesh's counts as well, with a face naming a point twice, a
    // stray point and one whose sum overflows.
    soup.addFace(7, 8, 8, 9, 0);
    // Each coordinate fits a float, but x + y is 6e38, beyond the limit of about 3.4e38. No face
    // uses the point, so it also counts as unused.
    soup.addVertex(vec3(3e38f, 3e38f, 1));
    // The order matters: the checks below read entries 10, 12 and 13 by position.
    auto all = [](const ops::MeshFaults& f) {
        return std::vector<int64_t>{f.badEdges,   f.openEdges,  f.pinchedPoints, f.zeroArea,     f.repeatedFaces,
                                    f.brokenFaces, f.badPoints, f.pieces,        f.edgesOver2,   f.edgesOnce,
                                    f.pointTwice, f.doubledPolys, f.unusedPoints, f.overflowPoints};
    };
    const std::vector<int64_t> many = all(ops::meshFaults(soup));
    EXPECT_EQ(many[10], 1);  // point twice
    EXPECT_EQ(many[12], 1);  // unused
    EXPECT_EQ(many[13], 1);  // overflow

    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<int64_t> one = all(ops::meshFaults(soup));
    omp_set_num_threads(threads);
    EXPECT_EQ(one, many);
}

}  // namespace
