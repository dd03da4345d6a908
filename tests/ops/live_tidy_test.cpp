/*
 * Checks the joining of close points at two levels: ops::liveCollapse makes one pass over a bare
 * mesh, and Scene::liveTidy repeats passes inside a single undo step. The fixtures are flat
 * triangle grids with predictable indices, in which a point is moved to 0.1 from its neighbour.
 * The other edges stay at least 1 long, so an edge length of 0.3 picks out just the moved pairs.
 * Moving points or changing faces has to be followed by topologyChanged(), because a collapse
 * without current adjacency joins nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ops/live_refine.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"

namespace {

// nx x ny unit squares in the XY plane, each cut into (a, b, c) and (a, c, d).
Mesh triGrid(int nx, int ny)
{
    Mesh m;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m.addVertex(vec3(float(i), float(j), 0));
    // Square (i, j) owns faces 2 * (j * nx + i) and the one after it. In a grid 4 wide, square (2,
    // 2) gives 2 * (2 * 4 + 2) = 20 and 21, numbers the cases below write out by hand, so the
    // order of these loops matters.
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
        {
            // A row holds nx + 1 points, so a + nx + 1 is the point above a and a + nx + 2 the one
            // diagonally across. Both triangles wind counter-clockwise, which gives the +Z normals
            // the turned-over check depends on.
            const int a = j * (nx + 1) + i;
            m.addFace(a, a + 1, a + nx + 2, -1, 0);
            m.addFace(a, a + nx + 2, a + nx + 1, -1, 0);
        }
    m.topologyChanged();
    return m;
}

// Index of grid point (i, j), where nx counts squares and must match the grid's width: at(2, 2) is
// 2 * 5 + 2 = 12, but a grid of another width needs its own nx passed.
int at(int i, int j, int nx = 4) { return j * (nx + 1) + i; }

std::vector<int> all(const Mesh& m)
{
    std::vector<int> r(m.vertexCount());
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = int(i);
    return r;
}

// A 4 x 4 triangle grid whose inner point (2, 2) sits 0.1 from (3, 2).
Mesh pinched()
{
    Mesh m = triGrid(4, 4);
    m.positions[size_t(at(2, 2))] = vec3(2.9f, 2, 0);
    m.topologyChanged();
    return m;
}

}  // namespace

TEST(LiveCollapse, CasesOnSmallFixtures)
{
    struct Case
    {
        const char* name;
        std::function<Mesh()> build;
        std::function<std::vector<int>(const Mesh&)> region;
        float edge;
        int joined;
    };
    // Region of all points but p. The inner lambda captures p by value because it outlives this
    // call; p must be a point of the mesh, since erasing end() is undefined.
    auto without = [](int p) {
        return [p](const Mesh& m) {
            std::vector<int> r = all(m);
            r.erase(std::find(r.begin(), r.end(), p));
            return r;
        };
    };
    const std::vector<Case> cases = {
        {"close inner pair joins", pinched, all, 0.3f, 1},
        {"nothing closer than the edge", pinched, all, 0.05f, 0},
        {"a quad around blocks",
         [] {
             Mesh m = pinched();
             // Faces 20 and 21 (square (2, 2)), around both ends, become one quad.
             m.faces[20] = {at(2, 2), at(3, 2), at(3, 3), at(2, 3)};
             m.faces.erase(m.faces.begin() + 21);
             // Keeps one group word per face after the erase. The words are all 0 here, so
             // dropping the last one serves as well as dropping number 21.
             m.groups.pop_back();
             m.topologyChanged();
             return m;
         },
         all, 0.3f, 0},
        {"a hidden face around blocks",
         [] {
             Mesh m = pinched();
             m.groups[20] |= kHiddenBit;  // around both ends
             return m;
         },
         all, 0.3f, 0},
        {"a neighbour outside the region blocks", pinched, without(at(3, 3)), 0.3f, 0},
        {"masked points join like any other",
         [] {
             Mesh m = pinched();
             for (float& v : m.mask)
                 v = 1;
             return m;
         },
         all, 0.3f, 1},
        {"a border pair along the border stays",
         [] {
             Mesh m = triGrid(4, 4);
             // Point (2, 0) ends up 0.1 from (3, 0), and both lie on the bottom border.
             m.positions[size_t(at(2, 0))] = vec3(2.9f, 0, 0);
             m.topologyChanged();
             return m;
         },
         all, 0.3f, 0},
        {"two close pairs side by side: one join per pass",
         [] {
             Mesh m = triGrid(4, 4);
             // The moved points are themselves neighbours: face (7, 13, 12) holds both of them
             // plus one partner, so the two joins would change the same face.
             m.positions[size_t(at(2, 2))] = vec3(2.9f, 2, 0);
             m.positions[size_t(at(2, 1))] = vec3(2.9f, 1, 0);
             m.topologyChanged();
             return m;
         },
         all, 0.3f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh m = c.build();
        const Mesh before = m;
        // The -7 is a marker: a call that joins nothing must leave the caller's list as it was,
        // not clear it.
        std::vector<int> out{-7};
        const int got = ops::liveCollapse(m, c.region(m), c.edge, &out);
        EXPECT_EQ(got, c.joined);
        if (got == 0)
        {
            EXPECT_EQ(m.faces, before.faces);
            EXPECT_EQ(m.positions, before.positions);
            EXPECT_EQ(out, std::vector<int>{-7});
            continue;
        }
        // An inner edge has two faces, and both vanish with it: one join takes the grid from 25
        // points and 32 faces to 24 and 30.
        EXPECT_EQ(m.vertexCount(), before.vertexCount() - size_t(got));
        EXPECT_EQ(m.faceCount(), before.faceCount() - 2 * size_t(got));
        EXPECT_LE(meshcheck::maxSideUse(m), 2);
        for (size_t f = 0; f < m.faceCount(); ++f)  // nothing turned over
            EXPECT_GT(m.faceNormal(int(f)).z, 0) << f;
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
        // Holds because the region was every point, so the survivors of the region are all the
        // points left.
        EXPECT_EQ(out.size(), m.vertexCount());
    }
}

TEST(LiveCollapse, TargetKeepsItsPlaceAndUnusedPointsGo)
{
    Mesh m = pinched();
    const int p = at(2, 2), q = at(3, 2);
    m.colors[size_t(p)] = vec3(1, 0, 0);
    m.mask[size_t(q)] = 0.25f;
    m.creases.assign(m.faceCount(), 1);
    m.uvs.assign(m.faceCount(), FaceUV());
    // Face 3 comes before every face around p (the first is 10), so it should keep its index as
    // well as its word.
    m.groups[3] = 9;
    const int stray = m.addVertex(vec3(9, 9, 9));  // no face uses it
    m.topologyChanged();
    // Assigned after the stray point is added, so that light has an entry for all 26 points.
    m.light.assign(m.vertexCount(), 0.5f);
    m.light[size_t(q)] = 0.75f;
    // Holds all six neighbours of p but not (4, 2) and (4, 3), which are neighbours of q alone;
    // the join must still go ahead.
    const std::vector<int> region{p, q, at(1, 2), at(2, 1), at(3, 1), at(1, 1), at(2, 3), at(3, 3), at(1, 3)};
    std::vector<int> out;
    ASSERT_EQ(ops::liveCollapse(m, region, 0.3f, &out), 1);
    EXPECT_EQ(m.vertexCount(), 25u - 1);  // p and the stray point gone
    (void)stray;
    // q's new index is q - 1 (p came before it); its position, colour,
    // mask and light are its own.
    const size_t nq = size_t(q - 1);
    EXPECT_EQ(m.positions[nq], vec3(3, 2, 0));
    EXPECT_EQ(m.colors[nq], vec3(1, 1, 1));
    EXPECT_FLOAT_EQ(m.mask[nq], 0.25f);
    EXPECT_FLOAT_EQ(m.light[nq], 0.75f);
    EXPECT_EQ(std::find(m.colors.begin(), m.colors.end(), vec3(1, 0, 0)), m.colors.end());
    EXPECT_EQ(m.groups[3], 9);  // words go with their faces (face 3 is not around p)
    EXPECT_TRUE(m.creases.empty());
    EXPECT_TRUE(m.uvs.empty());
    EXPECT_EQ(m.normals.size(), m.vertexCount());
    EXPECT_TRUE(m.adjacencyCurrent());
    // Only p leaves the list, 9 entries to 8; the stray point was never in the region.
    EXPECT_EQ(out.size(), region.size() - 1);

    // Without adjacency nothing happens.
    Mesh n = pinched();
    n.dropDerived();
    EXPECT_EQ(ops::liveCollapse(n, all(n), 0.3f, nullptr), 0);
}

namespace {

// A scene whose one subtool is `m`.
struct TidyScene
{
    Scene scene;
    explicit TidyScene(Mesh m) { scene.reset(std::move(m)); }
    Mesh& mesh() { return scene.tools[0]->mesh(); }
};

}  // namespace

TEST(LiveTidy, StepsPassesAndRefusals)
{
    // Two neighbouring close pairs: two passes, one undo step.
    Mesh two = triGrid(4, 4);
    two.positions[size_t(at(2, 2))] = vec3(2.9f, 2, 0);
    two.positions[size_t(at(2, 1))] = vec3(2.9f, 1, 0);
    two.topologyChanged();
    TidyScene t(two);
    // A copy, since mesh() returns a reference to the mesh that liveTidy changes.
    const Mesh before = t.mesh();
    const uint32_t count = t.scene.tools[0]->changeCount;
    ASSERT_EQ(t.scene.liveTidy(all(before), 0.3f), 2);
    EXPECT_EQ(t.mesh().vertexCount(), 23u);
    ASSERT_EQ(t.scene.undoStack.size(), 1u);
    EXPECT_EQ(t.scene.undoStack[0]->label, "LiveMorv Tidy");
    EXPECT_GT(t.scene.tools[0]->changeCount, count);
    EXPECT_TRUE(t.scene.tools[0]->refreshAll);
    ASSERT_TRUE(t.scene.undo());
    EXPECT_EQ(t.mesh().positions, before.positions);
    EXPECT_EQ(t.mesh().faces, before.faces);

    // Nothing to join: 0 and no step left.
    TidyScene none(triGrid(4, 4));
    EXPECT_EQ(none.scene.liveTidy(all(none.mesh()), 0.3f), 0);
    EXPECT_TRUE(none.scene.undoStack.empty());
    // Refusals: empty region, edge 0, a second level.
    TidyScene p(pinched());
    EXPECT_EQ(p.scene.liveTidy({}, 0.3f), 0);
    EXPECT_EQ(p.scene.liveTidy(all(p.mesh()), 0), 0);
    p.scene.tools[0]->levels.push_back(p.mesh());
    EXPECT_EQ(p.scene.liveTidy(all(p.mesh()), 0.3f), 0);
    EXPECT_TRUE(p.scene.undoStack.empty());
}

TEST(LiveTidy, SixHundredThousandFacesIsTheLimit)
{
    // 500 x 600 squares: 600,000 triangles, with one close inner pair.
    Mesh m = triGrid(500, 600);
    m.positions[size_t(at(250, 300, 500))] = vec3(250.9f, 300, 0);
    m.topologyChanged();
    // The 3 x 3 block around the moved point covers all its neighbours, which spares a list of all
    // 301,101 points.
    const std::vector<int> region{at(250, 300, 500), at(251, 300, 500), at(249, 300, 500), at(250, 299, 500),
                                  at(250, 301, 500), at(251, 301, 500), at(249, 299, 500), at(251, 299, 500),
                                  at(249, 301, 500)};
    // TidyScene takes its mesh by value, so m keeps its close pair and can be reused for the case
    // over the limit.
    TidyScene exact(m);
    EXPECT_EQ(exact.scene.liveTidy(region, 0.3f), 1);
    EXPECT_EQ(exact.scene.undoStack.size(), 1u);

    // One loose triangle makes 600,001 faces. Its points are appended, so the indices in region
    // still hold and the close pair is still there to join.
    const int a = m.addVertex(vec3(0, 0, 5));
    m.addVertex(vec3(1, 0, 5));
    m.addVertex(vec3(0, 1, 5));
    m.addFace(a, a + 1, a + 2, -1, 0);
    m.topologyChanged();
    TidyScene over(m);
    // Too many faces gives -1 and a status text, distinct from the 0 that means nothing was
    // joined.
    EXPECT_EQ(over.scene.liveTidy(region, 0.3f), -1);
    EXPECT_EQ(over.scene.status,
              "LiveMorv Combined is left out above 600,000 polygons: this stroke only added polygons");
    EXPECT_TRUE(over.scene.undoStack.empty());
    EXPECT_EQ(over.mesh().faceCount(), 600001u);
}
