// The drawn topology of a ball figure: the chord-free loops of small drawn
// graphs, the mesh built from them (fans, subdivision, relaxation,
// projection onto a plane, the shell) and the drawing-surface queries.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace
{
using Edges = std::vector<std::array<int32_t, 2>>;

// Gives all points the same normal, which the loop finder uses to choose a winding, so one
// argument can turn a whole figure over or make its normals unusable.
MorvSub graph(const std::vector<vec3>& points, const Edges& edges, int strip = 4, vec3 normal = vec3(0, 0, 1))
{
    MorvSub f;
    f.isFigure = true;
    f.topoPoints = points;
    f.topoNormals.assign(points.size(), normal);
    f.topoEdges = edges;
    f.topoMaxStrip = strip;
    return f;
}

// n points on the unit circle in z = 0, counter-clockwise seen from +z.
std::vector<vec3> ring(int n)
{
    std::vector<vec3> out;
    for (int i = 0; i < n; ++i) {
        const float a = 2 * kPi * float(i) / float(n);
        out.push_back(vec3(std::cos(a), std::sin(a), 0));
    }
    return out;
}

// The modulo closes the ring: cycle(4) yields 0-1, 1-2, 2-3 and 3-0.
Edges cycle(int n)
{
    Edges out;
    for (int i = 0; i < n; ++i) out.push_back({i, (i + 1) % n});
    return out;
}

// Listed counter-clockwise seen from +z, so with the default normal its loop comes back as 0, 1,
// 2, 3. Its diagonal is the square root of 2, which the thickness test relies on.
const std::vector<vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// A scene whose first subtool is a 4 x 4 grid in z = 0 (facing +z) and whose
// active subtool is a figure.
struct PlaneScene
{
    Scene s;
    PlaneScene()
    {
        // The order matters: reset puts the grid at index 0, morvNew then adds the figure and
        // makes it active, and morvTopoReady prepares the grid last. The hit and nearest queries
        // find nothing on a mesh that has no BVH.
        s.reset(testmesh::grid(4));
        s.morvNew();
        s.morvTopoReady();
    }
    MorvSub& figure() { return s.activeTool()->ballFigure; }
};

// The unit square at height z over that grid, from (1, 1) to (2, 2).
MorvSub raisedQuad(float z)
{
    MorvSub f = graph({{1, 1, z}, {2, 1, z}, {2, 2, z}, {1, 2, z}}, cycle(4));
    // With relaxation off, projection is the one thing that can move the points in height.
    f.topoSmooth = 0;
    return f;
}
}  // namespace

TEST(TopologyLoops, SmallDrawnGraphs)
{
    // The square lies in z = 0, so the z part of a unit point normal is its agreement with the
    // loop's own normal. The two values bracket the limit: 0.2 / sqrt(1.04) is refused and 0.3 /
    // sqrt(1.09) is accepted.
    const vec3 tilted = normalize(vec3(1, 0, 0.2f));  // |t| about 0.196: too close to the plane
    const vec3 steeper = normalize(vec3(1, 0, 0.3f));  // about 0.287: enough
    struct Case
    {
        const char* name;
        MorvSub sub;
        // Loops of three or four corners; a triangle has -1 in its fourth slot.
        std::vector<Face> faces;
        // Loops of five or six corners, which do not fit in a Face and are handed back through the
        // optional list.
        std::vector<std::vector<int>> loops;
    };
    // A clockwise drawing is turned to agree with the normals: {3, 2, 1, 0} there visits (1,0),
    // (1,1), (0,1), (0,0), which is counter-clockwise. A diagonal is a chord of the four-loop, so
    // two triangles replace the quad. In the last case the outer loop 0-1-2-5-4-3 fits the strip
    // of 6 but is cut by edge 1-4.
    const Case cases[] = {
        {"ring of four", graph(kSquare, cycle(4)), {{0, 1, 2, 3}}, {}},
        {"ring of four drawn clockwise", graph({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, cycle(4)),
         {{3, 2, 1, 0}}, {}},
        {"normals pointing down", graph(kSquare, cycle(4), 4, vec3(0, 0, -1)), {{3, 2, 1, 0}}, {}},
        {"ring with diagonal 0-2", graph(kSquare, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}),
         {{0, 1, 2, -1}, {0, 2, 3, -1}}, {}},
        {"ring with diagonal 1-3", graph(kSquare, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {3, 1}}),
         {{0, 1, 3, -1}, {1, 2, 3, -1}}, {}},
        {"triangle", graph(ring(3), cycle(3)), {{0, 1, 2, -1}}, {}},
        {"strip below 3 counts as 3", graph(kSquare, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 0}}, 0),
         {{0, 1, 2, -1}, {0, 2, 3, -1}}, {}},
        {"open strip", graph(kSquare, {{0, 1}, {1, 2}, {2, 3}}), {}, {}},
        {"five ring, strip 4", graph(ring(5), cycle(5), 4), {}, {}},
        {"five ring, strip 5", graph(ring(5), cycle(5), 5), {}, {{0, 1, 2, 3, 4}}},
        {"six ring, strip 5", graph(ring(6), cycle(6), 5), {}, {}},
        {"six ring, strip 9 held to 6", graph(ring(6), cycle(6), 9), {}, {{0, 1, 2, 3, 4, 5}}},
        {"normals near the plane", graph(kSquare, cycle(4), 4, tilted), {}, {}},
        {"normals steep enough", graph(kSquare, cycle(4), 4, steeper), {{0, 1, 2, 3}}, {}},
        {"no usable normals", graph(kSquare, cycle(4), 4, vec3(0, 0, 0)), {}, {}},
        {"points on a line", graph({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, cycle(3)), {}, {}},
        {"bad and repeated edges ignored",
         graph(kSquare, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 0}, {-1, 2}, {0, 9}, {2, 2}}), {{0, 1, 2, 3}}, {}},
        {"two quads side by side, strip 6: the outer six-loop has a chord",
         graph({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
               {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}, {1, 4}, {2, 5}}, 6),
         {{0, 1, 4, 3}, {1, 2, 5, 4}}, {}},
    };
    const Scene s;
    for (const Case& c : cases) {
        std::vector<std::vector<int>> loops;
        // Exact comparison also pins the order of the faces and the corner at which each one
        // starts.
        EXPECT_EQ(s.morvTopoFaces(c.sub, &loops), c.faces) << c.name;
        EXPECT_EQ(loops, c.loops) << c.name;
        EXPECT_EQ(s.morvTopoFaces(c.sub), c.faces) << c.name;  // without a list the long loops are dropped
    }
}

TEST(TopologyMesh, EmptyTopologyHasItsMessage)
{
    const Scene s;
    std::string message;
    const Mesh m = s.morvTopoMesh(graph(kSquare, {{0, 1}, {1, 2}, {2, 3}}), message);
    EXPECT_TRUE(m.faces.empty());
    EXPECT_TRUE(m.positions.empty());
    // The name tells the two outcomes apart: "Mesh" when nothing could be built, "Topology" when
    // there are polygons.
    EXPECT_EQ(m.name, "Mesh");
    EXPECT_EQ(message, "the topology has no polygon yet: close three or four edges into a loop");

    // A successful build leaves the message alone, so a caller that reuses the string must clear
    // it itself to avoid reading an old text.
    message = "kept";
    MorvSub quad = graph(kSquare, cycle(4));
    quad.topoPresubdiv = 0;
    const Mesh q = s.morvTopoMesh(quad, message);
    EXPECT_EQ(message, "kept");
    EXPECT_EQ(q.name, "Topology");
    // Checked first because the loop below would pass without comparing anything if the colours
    // were missing.
    ASSERT_EQ(q.colors.size(), q.positions.size());
    for (const vec3& c : q.colors) EXPECT_EQ(c, vec3(1, 1, 1));
}

TEST(TopologyMesh, FansForFiveAndSixLoops)
{
    const Scene s;
    for (const int n : {5, 6}) {
        // The strip limit must be n, since a five-loop is dropped at strip 4 and would leave no
        // mesh.
        MorvSub f = graph(ring(n), cycle(n), n);
        f.topoPresubdiv = 0;
        std::string message;
        const Mesh m = s.morvTopoMesh(f, message);
        // The n ring points plus the one centre added for the fan.
        ASSERT_EQ(m.positions.size(), size_t(n + 1)) << n;
        ASSERT_EQ(m.faces.size(), size_t(n)) << n;
        // Points are numbered as the faces first use them: the fan centre is
        // the third corner of the first triangle, and of every other.
        EXPECT_EQ(m.faces[0], (Face{0, 1, 2, -1})) << n;
        for (const Face& face : m.faces) EXPECT_EQ(face[2], 2) << n;
        // Index 2 is the centre, not ring point 2: the first triangle uses ring points 0 and 1 and
        // then the centre. The centre of a regular ring is the origin up to the rounding of cos
        // and sin, hence the tolerance.
        EXPECT_LT(length(m.positions[2]), 1e-6f) << n;
        EXPECT_GT(m.normals[2].z, 0.99f) << n;  // the fan keeps the loop's winding
    }
}

TEST(TopologyMesh, OnlyPointsOfPolygonsInTheirFirstUseOrder)
{
    const Scene s;
    // Point 0 belongs to no polygon; the quad is drawn from 1 to 4 starting
    // at its top-right corner.
    MorvSub f = graph({{9, 9, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}, {{1, 2}, {2, 3}, {3, 4}, {4, 1}});
    f.topoPresubdiv = 0;
    std::string message;
    const Mesh m = s.morvTopoMesh(f, message);
    ASSERT_EQ(m.faces.size(), 1u);
    EXPECT_EQ(m.faces[0], (Face{0, 1, 2, 3}));
    // Graph points 1 to 4 in the order they were drawn; leaving out point 0 shifts each index down
    // by one.
    const std::vector<vec3> want = {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(m.positions, want);
}

TEST(TopologyMesh, PresubdivisionAndRelaxation)
{
    const Scene s;
    struct Case
    {
        int presubdiv;
        size_t points, faces;
    };
    // A quad after k steps has (2^k + 1)^2 points and 4^k faces: k = 2 gives 5 x 5 = 25 and 16, k
    // = 4 gives 17 x 17 = 289 and 256. Asking for 7 gives the same counts as 4, so the step count
    // is capped there.
    for (const Case& c : {Case{0, 4, 1}, Case{1, 9, 4}, Case{2, 25, 16}, Case{4, 289, 256}, Case{7, 289, 256}}) {
        MorvSub f = graph(kSquare, cycle(4));
        f.topoPresubdiv = c.presubdiv;
        f.topoSmooth = 0;
        std::string message;
        const Mesh m = s.morvTopoMesh(f, message);
        EXPECT_EQ(m.positions.size(), c.points) << c.presubdiv;
        EXPECT_EQ(m.faces.size(), c.faces) << c.presubdiv;
    }
    auto shape = [&s](int presubdiv, float smooth) {
        MorvSub f = graph(kSquare, cycle(4));
        f.topoPresubdiv = presubdiv;
        f.topoSmooth = smooth;
        std::string message;
        return s.morvTopoMesh(f, message).positions;
    };
    EXPECT_EQ(shape(0, 1), kSquare);  // relaxation needs a subdivision step
    // The number of relaxation passes is ten times the smooth value, rounded: 1 gives 10, 0.2
    // gives 2, and 0.04 gives 0.4, which becomes 0.
    EXPECT_NE(shape(1, 1), shape(1, 0));
    EXPECT_NE(shape(1, 0.2f), shape(1, 1));  // 2 passes against 10
    EXPECT_EQ(shape(1, 0.04f), shape(1, 0));  // rounds to no pass
}

TEST(TopologyMesh, ProjectionByStrengthAndRange)
{
    struct Case
    {
        bool project;
        float strength, range;
        float z;  // of every point after the mesh is made
    };
    // The height left is 0.1 * (1 - strength), so 0.5 leaves 0.05. Strength 2 lands on the plane
    // instead of overshooting to -0.1, because it is held to 1. The reach is the range times the
    // quad's diagonal: 0.2 * 1.414 = 0.28 covers the gap of 0.1, while 0.05 * 1.414 does not.
    const Case cases[] = {
        {true, 1, 0.2f, 0},       {true, 0.5f, 0.2f, 0.05f}, {true, 2, 0.2f, 0},
        {true, 0, 0.2f, 0.1f},    {true, 1, 0, 0.1f},        {true, 1, 0.05f, 0.1f},  // reach 0.07 < 0.1
        {false, 1, 0.2f, 0.1f},
    };
    PlaneScene p;
    for (const Case& c : cases) {
        MorvSub f = raisedQuad(0.1f);
        // Without subdivision the four drawn points are still projected once.
        f.topoPresubdiv = 0;
        f.topoProject = c.project;
        f.topoStrength = c.strength;
        f.topoRange = c.range;
        std::string message;
        const Mesh m = p.s.morvTopoMesh(f, message);
        ASSERT_EQ(m.positions.size(), 4u);
        for (const vec3& q : m.positions) EXPECT_NEAR(q.z, c.z, 1e-6f) << c.strength << " " << c.range;
    }
}

TEST(TopologyMesh, ProjectionAfterEveryStepOrOnlyTheLast)
{
    struct Case
    {
        int presubdiv;
        bool multi;
        float smooth;
        float z;  // half the way to the plane per pass
    };
    // The passes are one per subdivision step with multi, or one in all without it, plus a single
    // one after relaxation if there is any. Two steps with multi and smooth 0.2 make three passes:
    // 0.1, 0.05, 0.025, 0.0125. The two relaxation passes at 0.2 add one projection, not two.
    const Case cases[] = {
        {2, true, 0, 0.025f},      {2, false, 0, 0.05f},       {1, true, 0.2f, 0.025f},
        {1, false, 0.2f, 0.025f},  {2, false, 0.2f, 0.025f},   {2, true, 0.2f, 0.0125f},
    };
    PlaneScene p;
    for (const Case& c : cases) {
        MorvSub f = raisedQuad(0.1f);
        f.topoPresubdiv = c.presubdiv;
        f.topoMulti = c.multi;
        f.topoSmooth = c.smooth;
        // Half strength makes the passes countable from the final height; at full strength the
        // first pass would reach the plane and hide the others.
        f.topoStrength = 0.5f;
        std::string message;
        const Mesh m = p.s.morvTopoMesh(f, message);
        ASSERT_FALSE(m.positions.empty());
        for (const vec3& q : m.positions)
            ASSERT_NEAR(q.z, c.z, 1e-6f) << c.presubdiv << " " << c.multi << " " << c.smooth;
    }
}

TEST(TopologyMesh, ShellOfAnOpenQuad)
{
    const Scene s;
    MorvSub f = graph(kSquare, cycle(4));
    f.topoPresubdiv = 0;
    f.topoThickness = 0.1f;
    std::string message;
    const Mesh m = s.morvTopoMesh(f, message);
    ASSERT_EQ(m.positions.size(), 8u);
    // The outer quad, the inner one wound the other way, then one rim quad per open side. A rim
    // runs its shared sides against its neighbours: the outer face goes 0 to 1 and the rim 1 to 0,
    // the inner face goes 5 to 4 and the rim 4 to 5. That gives the shell one consistent winding.
    const std::vector<Face> want = {{0, 1, 2, 3}, {7, 6, 5, 4}, {1, 0, 4, 5}, {2, 1, 5, 6}, {3, 2, 6, 7}, {0, 3, 7, 4}};
    EXPECT_EQ(m.faces, want);
    const float d = 0.1f * std::sqrt(2.0f);  // a tenth of the base mesh's diagonal
    for (size_t i = 0; i < 4; ++i) {
        // The first layer is moved along the normal by the full thickness; the second keeps the
        // drawn points unchanged, so it can be compared exactly.
        EXPECT_LT(length(m.positions[i] - (kSquare[i] + vec3(0, 0, d))), 1e-6f) << i;
        EXPECT_EQ(m.positions[4 + i], kSquare[i]) << i;
    }
    EXPECT_EQ(m.name, "Topology");
    EXPECT_EQ(m.colors.size(), 8u);
}

TEST(TopologyMesh, ShellOfAClosedTopologyHasNoRims)
{
    Mesh cube = testmesh::cube();
    // The normals must be computed before they are copied into the figure, because they decide
    // which way the loops wind and to which side the outer layer goes.
    cube.ensureAttributes();
    cube.topologyChanged();
    cube.computeNormals();
    MorvSub f;
    f.isFigure = true;
    f.topoPoints = cube.positions;
    f.topoNormals = cube.normals;
    // Neighbouring faces both add their common edge, so the 12 cube edges arrive as 24 entries;
    // the loop finder ignores the repeats.
    for (const Face& face : cube.faces)
        for (int k = 0; k < 4; ++k) f.topoEdges.push_back({face[size_t(k)], face[size_t((k + 1) % 4)]});
    f.topoPresubdiv = 0;
    f.topoThickness = 0.1f;
    const Scene s;
    std::string message;
    const Mesh m = s.morvTopoMesh(f, message);
    EXPECT_EQ(m.positions.size(), 16u);
    ASSERT_EQ(m.faces.size(), 12u);  // six outer and six inner quads
    for (size_t i = 0; i < 6; ++i) {
        const Face& o = m.faces[i];
        const Face& in = m.faces[6 + i];
        // An inner quad is its outer quad read backwards, with indices shifted past the 8 outer
        // points.
        EXPECT_EQ(in, (Face{o[3] + 8, o[2] + 8, o[1] + 8, o[0] + 8})) << i;
    }
    // The outer layer lies outside the inner one: every outer point is
    // farther from the cube's centre.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_GT(length(m.positions[i] - vec3(0.5f, 0.5f, 0.5f)), length(m.positions[8 + i] - vec3(0.5f, 0.5f, 0.5f)));
}

TEST(TopologySurfaces, HitSkipsActiveHiddenFiguresAndPointsBehind)
{
    struct Case
    {
        const char* name;
        Ray ray;
        int setup;  // 0 as built, 1 grid hidden, 2 grid active, 3 no valid active, 4 grid made a figure
        bool hit;
    };
    // Directions need not have unit length. The ray with zero direction starts below the grid and
    // meets it from behind, which still counts as a hit and still reports the grid's own +z
    // normal.
    const Case cases[] = {
        {"from above", {{1, 1, 5}, {0, 0, -2}}, 0, true},
        {"plane behind the origin", {{1, 1, -1}, {0, 0, -1}}, 0, false},
        {"zero direction looks along +z", {{1, 1, -1}, {0, 0, 0}}, 0, true},
        {"hidden", {{1, 1, 5}, {0, 0, -1}}, 1, false},
        {"the active subtool", {{1, 1, 5}, {0, 0, -1}}, 2, false},
        {"no valid active index", {{1, 1, 5}, {0, 0, -1}}, 3, true},
        {"a figure", {{1, 1, 5}, {0, 0, -1}}, 4, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since the setups change visibility, the active index or the
        // figure flag.
        PlaneScene p;
        SubTool& grid = *p.s.tools[0];
        if (c.setup == 1) grid.visible = false;
        if (c.setup == 2) p.s.active = 0;
        if (c.setup == 3) p.s.active = -1;
        if (c.setup == 4) grid.ballFigure.isFigure = true;
        // Values no hit could produce, so a miss that wrote to its outputs would show.
        vec3 point(7, 7, 7), normal(7, 7, 7);
        ASSERT_EQ(p.s.morvTopoHit(c.ray, point, normal), c.hit) << c.name;
        if (c.hit) {
            EXPECT_LT(length(point - vec3(1, 1, 0)), 1e-5f) << c.name;
            EXPECT_LT(length(normal - vec3(0, 0, 1)), 1e-5f) << c.name;
        } else {
            EXPECT_EQ(point, vec3(7, 7, 7)) << c.name;
            EXPECT_EQ(normal, vec3(7, 7, 7)) << c.name;
        }
    }
}

TEST(TopologySurfaces, TiesAndTheDistanceLimit)
{
    PlaneScene p;
    // A second grid in the same place, facing -z, after the first.
    Mesh flipped = testmesh::grid(4);
    // Swapping corners 1 and 3 reverses the winding and keeps the first corner: {a, b, c, d}
    // becomes {a, d, c, b}.
    for (Face& f : flipped.faces) std::swap(f[1], f[3]);
    flipped.topologyChanged();
    p.s.tools.insert(p.s.tools.begin() + 1, std::make_unique<SubTool>());
    p.s.tools[1]->setMesh(std::move(flipped));
    // The insertion moved the figure from index 1 to 2. With the old index the flipped grid would
    // count as the active subtool and be skipped, and there would be no tie.
    p.s.active = 2;
    // Needed again because the constructor's call ran before the flipped grid was in the scene.
    p.s.morvTopoReady();

    vec3 point, normal;
    ASSERT_TRUE(p.s.morvTopoHit(Ray{{1.5f, 1.5f, 3}, {0, 0, -1}}, point, normal));
    EXPECT_GT(normal.z, 0.99f);  // the earlier surface wins a tie along the ray
    ASSERT_TRUE(p.s.morvTopoNearest(vec3(1.5f, 1.5f, 0.5f), 1e30f, point, normal));
    EXPECT_LT(normal.z, -0.99f);  // a later surface at the same distance replaces it
    EXPECT_LT(length(point - vec3(1.5f, 1.5f, 0)), 1e-5f);

    struct Limit
    {
        float maxDist;
        bool found;
    };
    // The grids are exactly 0.5 away, so the limit is inclusive: 0.5 still finds them and 0.4 does
    // not.
    for (const Limit& l : {Limit{0.4f, false}, Limit{0.5f, true}, Limit{2, true}}) {
        point = normal = vec3(7, 7, 7);
        EXPECT_EQ(p.s.morvTopoNearest(vec3(1.5f, 1.5f, 0.5f), l.maxDist, point, normal), l.found) << l.maxDist;
        if (!l.found) {
            EXPECT_EQ(point, vec3(7, 7, 7));
        }
    }
}

TEST(TopologySurfaces, ReadyBuildsBvhsAndNormals)
{
    PlaneScene p;
    // This reference survives the push_back below: the list holds pointers, so growing it moves
    // those and not the subtools.
    Mesh& grid = p.s.tools[0]->mesh();
    // Undoes what the constructor's morvTopoReady call prepared, so the queries start with nothing
    // to search.
    grid.dropBVH();
    grid.normals.clear();
    Mesh hidden = testmesh::grid(2);
    p.s.tools.push_back(std::make_unique<SubTool>());
    p.s.tools.back()->setMesh(std::move(hidden));
    p.s.tools.back()->visible = false;
    // Dropped explicitly, so that finding no BVH later proves that morvTopoReady passed over the
    // hidden subtool.
    p.s.tools.back()->mesh().dropBVH();

    vec3 point, normal;
    const Ray down{{1, 1, 5}, {0, 0, -1}};
    EXPECT_FALSE(p.s.morvTopoHit(down, point, normal));  // the queries never build
    EXPECT_FALSE(p.s.morvTopoNearest(vec3(1, 1, 1), 1e30f, point, normal));
    p.s.morvTopoReady();
    EXPECT_TRUE(grid.hasBVH());
    EXPECT_EQ(grid.normals.size(), grid.positions.size());
    EXPECT_FALSE(p.s.tools.back()->mesh().hasBVH());  // hidden: no drawing surface
    EXPECT_TRUE(p.s.morvTopoHit(down, point, normal));
    EXPECT_TRUE(p.s.morvTopoNearest(vec3(1, 1, 1), 1e30f, point, normal));
}
