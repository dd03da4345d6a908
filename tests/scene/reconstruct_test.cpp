// Reconstruct Subdiv: readings of divided meshes, refusals that change
// nothing, and levels laid out so stepping down and up keeps them.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/subdivide.h"
#include "ops/volume.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// The polygon turned to start at its smallest corner.
Face canonical(Face f)
{
    const int n = Mesh::cornerCount(f);
    int at = 0;
    for (int k = 1; k < n; ++k)
        if (f[size_t(k)] < f[size_t(at)])
            at = k;
    Face out = {-1, -1, -1, -1};
    for (int k = 0; k < n; ++k)
        out[size_t(k)] = f[size_t((at + k) % n)];
    return out;
}

std::vector<Face> canonicalFaces(const std::vector<Face>& faces)
{
    std::vector<Face> out;
    for (const Face& f : faces)
        out.push_back(canonical(f));
    return out;
}

Face reversed(Face f)
{
    if (f[3] < 0)
        std::swap(f[1], f[2]);
    else
        std::swap(f[1], f[3]);
    return f;
}

void install(Scene& s, Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    s.reset(std::move(m));
    s.undoStack.clear();
}

// A 2 x 2 grid of quads, bent so the division is not flat.
Mesh bentGrid()
{
    Mesh m = testmesh::grid(2);
    for (vec3& p : m.positions)
        p.z = 0.3f * (p.x - 1) * (p.x - 1) - 0.2f * p.y * p.x;
    return m;
}

// Moves every point by `d`.
Mesh moved(Mesh m, vec3 d)
{
    for (vec3& p : m.positions)
        p += d;
    return m;
}

// The 3 x 3 points of 4 quads, numbered by `order` (order[k] = grid point of
// new index k; grid point j * 3 + i at (i, j)), with a bump on each point.
Mesh renumberedGrid(const std::vector<int>& order)
{
    Mesh g = testmesh::grid(2);
    std::vector<int> index(9);
    for (int k = 0; k < 9; ++k)
        index[size_t(order[size_t(k)])] = k;
    Mesh m;
    for (int k = 0; k < 9; ++k)
    {
        vec3 p = g.positions[size_t(order[size_t(k)])];
        p.z = 0.1f * float(k % 3) - 0.05f * float(k);
        m.addVertex(p);
    }
    for (const Face& f : g.faces)
        m.addFace(index[size_t(f[0])], index[size_t(f[1])], index[size_t(f[2])], index[size_t(f[3])], 0);
    return m;
}

// m with point p moved to the front, the others after it in order.
Mesh withFirst(const Mesh& m, int p)
{
    std::vector<int> index(m.positions.size());
    Mesh out;
    out.addVertex(m.positions[size_t(p)]);
    index[size_t(p)] = 0;
    for (size_t i = 0; i < m.positions.size(); ++i)
        if (int(i) != p)
        {
            index[i] = int(out.positions.size());
            out.addVertex(m.positions[i]);
        }
    for (const Face& f : m.faces)
        out.addFace(index[size_t(f[0])], index[size_t(f[1])], index[size_t(f[2])], f[3] < 0 ? -1 : index[size_t(f[3])], 0);
    return out;
}

}  // namespace

TEST(ReconstructSubdiv, DivisionsGiveTheirPolygonsBack)
{
    // A closed octahedron (its corners of four edges each read back through
    // the inverse division rules) and an open bent grid; the grid moved so
    // that its reading and its division have volumes of opposite sign (the
    // reading is rewound).
    Mesh rewind;
    {
        const Mesh grid = bentGrid();
        const Mesh fine = ops::subdivide(grid, true, false);
        // The reading as reconstructed (volumes of one sign here).
        Scene first;
        install(first, fine);
        ASSERT_TRUE(first.reconstructSubdiv());
        const Mesh read = first.activeTool()->levels[0];
        // An open surface's volume is linear in its offset: move it halfway
        // between the offsets where each volume is 0.
        auto zero = [](const Mesh& m) {
            const double v0 = ops::signedVolume(m), v1 = ops::signedVolume(moved(m, vec3(0, 0, 1)));
            return -v0 / (v1 - v0);
        };
        const vec3 d(0, 0, float((zero(read) + zero(fine)) / 2));
        if (double(ops::signedVolume(moved(read, d))) * double(ops::signedVolume(moved(fine, d))) < 0)
            rewind = moved(grid, d);
        ASSERT_FALSE(rewind.faces.empty());
    }
    struct Case
    {
        const char* what;
        Mesh coarse;
        bool rewound;
    };
    const std::vector<Case> cases = {
        {"closed octahedron", testmesh::octahedron(), false},
        {"open grid", bentGrid(), false},
        {"open grid, volumes of opposite sign", rewind, true},
    };
    for (const Case& c : cases)
    {
        Mesh coarse = c.coarse;
        coarse.ensureAttributes();
        coarse.groups.assign(coarse.faces.size(), 0);
        for (size_t f = 0; f < coarse.faces.size(); ++f)
            coarse.groups[f] = int(f) + 3;
        Mesh fine = ops::subdivide(coarse, true, false);
        fine.groups.back() |= kHiddenBit;
        Scene s;
        install(s, fine);
        ASSERT_TRUE(s.reconstructSubdiv()) << c.what;
        const SubTool& t = *s.activeTool();
        ASSERT_EQ(t.levels.size(), 2u) << c.what;
        EXPECT_EQ(t.level, 1) << c.what;
        EXPECT_EQ(t.levelSync.size(), 2u);
        EXPECT_EQ(t.levelSmooth, (std::vector<uint8_t>{1, 1}));
        // The new points lie at the corner points of the division.
        const Mesh& low = t.levels[0];
        EXPECT_EQ(low.positions, std::vector<vec3>(fine.positions.begin(), fine.positions.begin() + std::ptrdiff_t(coarse.positions.size())))
            << c.what;
        std::vector<Face> want = coarse.faces;
        if (c.rewound)
            for (Face& f : want)
                f = reversed(f);
        EXPECT_EQ(canonicalFaces(low.faces), canonicalFaces(want)) << c.what;
        // Group ids come from the fine faces, without the hidden bit.
        std::vector<int> groups = low.groups;
        EXPECT_EQ(groups, coarse.groups) << c.what;
        // The given level is laid out as the division of the new one.
        const Mesh redivided = ops::subdivide(low, true, false);
        EXPECT_EQ(t.levels[1].faces, redivided.faces) << c.what;
        EXPECT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.undoStack.back()->label, "Reconstruct Subdiv");
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(s.activeTool()->levels.size(), 1u);
        EXPECT_EQ(s.activeTool()->levels[0].faces, fine.faces);
    }
}

TEST(ReconstructSubdiv, ReadingsOfTheGridAndTheirTie)
{
    // Numbered with an outer corner first (parity 0), with the centre first
    // (parity 1): the one quad of the outer corners.
    const std::vector<int> rowByRow = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<int> centreFirst = {4, 0, 1, 2, 3, 5, 6, 7, 8};
    for (const auto& order : {rowByRow, centreFirst})
    {
        Scene s;
        Mesh m = renumberedGrid(order);
        install(s, m);
        ASSERT_TRUE(s.reconstructSubdiv());
        const Mesh& low = s.activeTool()->levels[0];
        ASSERT_EQ(low.faces.size(), 1u);
        std::vector<vec3> got = low.positions, want;
        for (int k = 0; k < 9; ++k)
            if (order[size_t(k)] == 0 || order[size_t(k)] == 2 || order[size_t(k)] == 6 || order[size_t(k)] == 8)
                want.push_back(m.positions[size_t(k)]);
        auto less = [](vec3 a, vec3 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
        std::sort(got.begin(), got.end(), less);
        std::sort(want.begin(), want.end(), less);
        EXPECT_EQ(got, want);
    }

    // Both readings valid: the closer division wins, parity 0 on a tie. The
    // divided octahedron reads as the octahedron (parity 0) or a cube;
    // numbered from a face point it reads as the octahedron through parity
    // 1; the divided cube collapsed to one spot scores 0 both ways and
    // parity 0 (here its face points as corners: 8 triangles) is taken.
    struct Case
    {
        const char* what;
        Mesh fine;
        size_t faces;
        int corners;
    };
    const Mesh cube = ops::subdivide(testmesh::cube(), true, false);
    const Mesh octahedron = ops::subdivide(testmesh::octahedron(), true, false);
    Mesh collapsed = withFirst(cube, 8);
    for (vec3& p : collapsed.positions)
        p = vec3(1, 2, 3);
    const std::vector<Case> cases = {
        {"divided octahedron", octahedron, 8, 3},
        {"divided octahedron from a face point", withFirst(octahedron, 6), 8, 3},
        {"collapsed, a tie", collapsed, 8, 3},
    };
    for (const Case& c : cases)
    {
        Scene s;
        install(s, c.fine);
        ASSERT_TRUE(s.reconstructSubdiv()) << c.what;
        const Mesh& low = s.activeTool()->levels[0];
        EXPECT_EQ(low.faces.size(), c.faces) << c.what;
        EXPECT_EQ(Mesh::cornerCount(low.faces[0]), c.corners) << c.what;
    }
}

TEST(ReconstructSubdiv, RefusalsChangeNothing)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> setUp;
    };
    const std::vector<Case> cases = {
        {"plain cube", [](Scene& s) { install(s, testmesh::cube()); }},
        {"edge midpoint first", [](Scene& s) { install(s, renumberedGrid({1, 0, 2, 3, 4, 5, 6, 7, 8})); }},
        {"a triangle in the lowest level, a higher level current",
         [](Scene& s) {
             Mesh m = testmesh::grid(2);
             m.faces[3] = {m.faces[3][0], m.faces[3][1], m.faces[3][2], -1};
             install(s, m);
             s.divide(true);
             s.undoStack.clear();
         }},
        {"no polygons",
         [](Scene& s) {
             Mesh m;
             m.addVertex(vec3(0, 0, 0));
             s.reset(m);
         }},
    };
    for (const Case& c : cases)
    {
        Scene s;
        c.setUp(s);
        const SubTool before = *s.activeTool();
        const size_t steps = s.undoStack.size();
        EXPECT_FALSE(s.reconstructSubdiv()) << c.what;
        const SubTool& t = *s.activeTool();
        EXPECT_EQ(t.levels.size(), before.levels.size()) << c.what;
        EXPECT_EQ(t.level, before.level) << c.what;
        EXPECT_EQ(t.mesh().positions, before.mesh().positions) << c.what;
        EXPECT_EQ(t.mesh().faces, before.mesh().faces) << c.what;
        EXPECT_EQ(s.undoStack.size(), steps) << c.what;
    }
    Scene empty;
    empty.tools.clear();
    empty.active = -1;
    EXPECT_FALSE(empty.reconstructSubdiv());
}

TEST(ReconstructSubdiv, LevelsNumberedOtherwiseStepCleanly)
{
    // The given level numbered centre first or row by row, with one point
    // on no polygon and a divided level above it. After the reconstruction
    // the given level is laid out as the division of the new one: stepping
    // down copies its corners, stepping up changes nothing, and an edit of
    // a coarse corner is carried onto the right fine points.
    const std::vector<std::vector<int>> orders = {{4, 0, 1, 2, 3, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}};
    for (const auto& order : orders)
    {
        Scene s;
        Mesh m = renumberedGrid(order);
        m.addVertex(vec3(5, 5, 5));
        m.ensureAttributes();
        for (size_t i = 0; i < m.positions.size(); ++i)
            m.colors[i] = vec3(float(i) / 10, 0.5f, 0.25f);
        install(s, m);
        s.divide(true);
        ASSERT_TRUE(s.lower());
        s.undoStack.clear();
        const std::vector<vec3> before = s.activeTool()->levels[0].positions;
        ASSERT_TRUE(s.reconstructSubdiv());
        SubTool& t = *s.activeTool();
        ASSERT_EQ(t.levels.size(), 3u);
        ASSERT_EQ(t.level, 1);
        const std::vector<vec3> coarse = t.levels[0].positions, given = t.levels[1].positions;
        const std::vector<vec3> givenColours = t.levels[1].colors;
        ASSERT_EQ(coarse.size(), 4u);  // the stray point is not taken
        EXPECT_EQ(std::vector<vec3>(given.begin(), given.begin() + 4), coarse);
        EXPECT_EQ(given.back(), vec3(5, 5, 5));
        EXPECT_EQ(t.levels[2].faces, ops::subdivide(t.levels[1], true, false).faces);
        // The given level keeps its points and colours, only renumbered.
        auto less = [](vec3 a, vec3 b) { return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z; };
        std::vector<vec3> was = before, now = given;
        std::sort(was.begin(), was.end(), less);
        std::sort(now.begin(), now.end(), less);
        EXPECT_EQ(now, was);

        ASSERT_TRUE(s.lower());
        EXPECT_EQ(t.levels[0].positions, coarse);
        ASSERT_TRUE(s.higher());
        EXPECT_EQ(t.levels[1].positions, given);
        EXPECT_EQ(t.levels[1].colors, givenColours);

        // Lifting coarse corner 0 moves each fine point by what the
        // division rules give its own index.
        ASSERT_TRUE(s.lower());
        Mesh lifted = t.levels[0];
        lifted.positions[0] += vec3(0, 0, 1);
        const std::vector<vec3> s0 = ops::subdividePositions(t.levels[0]), s1 = ops::subdividePositions(lifted);
        t.levels[0].positions = lifted.positions;
        ASSERT_TRUE(s.higher());
        const std::vector<vec3>& after = t.levels[1].positions;
        ASSERT_EQ(s0.size() + 1, after.size());
        for (size_t i = 0; i < s0.size(); ++i)
            EXPECT_LT(length(after[i] - (given[i] + s1[i] - s0[i])), 1e-5f) << i;
        EXPECT_EQ(after.back(), given.back());
    }
}
