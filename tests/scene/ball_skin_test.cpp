// The ball-figure skins on small figures with the real remeshers: the voxel
// resolution rule, the repair of over-shared edges, the standing figure's
// skin, the symmetry request, the preview that turns itself off, the skin
// made a subtool, and sketched balls in the solid.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "core/prim.h"
#include "ops/mesh_faults.h"
#include "scene/ball_display.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"
#include "tests/test_meshes.h"

namespace
{
// Two unit cubes sharing one edge (x = y = 1): that edge has four faces.
Mesh edgeCubes()
{
    Mesh m = testmesh::cube();
    Mesh b = testmesh::cube();
    for (vec3& p : b.positions) p += vec3(1, 1, 0);
    const int base = int(m.positions.size());
    for (const vec3& p : b.positions) m.addVertex(p);
    for (const Face& f : b.faces) {
        int c[4];
        for (int k = 0; k < 4; ++k) {
            const int v = f[size_t(k)];
            c[k] = v == 0 ? 3 : v == 4 ? 7 : base + v;  // B's corners on the shared edge are A's 3 and 7
        }
        m.addFace(c[0], c[1], c[2], c[3], 0);
    }
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

MorvSub oneBall(float r)
{
    MorvSub f;
    f.isFigure = true;
    f.balls.push_back(MorvBall{vec3(0, 0, 0), r, -1});
    return f;
}
}  // namespace

TEST(BallSkin, ResolutionRule)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double extent, smallest;
        int unified;
        int wantUnified, wantAdaptive;
    };
    const Case cases[] = {
        {10, 0.01, 128, 320, 256},   // the floor 0.004 x 10: auto 625, capped
        {10, 0.01, 400, 400, 256},   // the setting raises the unified skin
        {2, 1, 128, 128, 64},        // auto 5: the setting, the adaptive floor
        {2, 1, 3, 16, 64},           // held to 16
        {10, 0.2, 16, 125, 125},     // 0.4 of the smallest radius per cell
        {10, 0.2, 9000, 400, 125},   // a broken setting is held to 400
        {0, 0, 128, 320, 256},       // 0 / 0 is no count
        {nan, 1, 128, 320, 256},     // nor is NaN
        {1e38, 1e-38, 128, 320, 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ballSkinResolution(c.extent, c.smallest, c.unified, false), c.wantUnified) << c.extent;
        EXPECT_EQ(ballSkinResolution(c.extent, c.smallest, c.unified, true), c.wantAdaptive) << c.extent;
    }
}

TEST(BallSkin, RepairRemeshesOverSharedEdgesAway)
{
    Mesh cube = testmesh::cube();
    cube.ensureAttributes();
    cube.topologyChanged();
    const std::vector<vec3> before = cube.positions;
    EXPECT_EQ(overSharedEdges(cube), 0);
    EXPECT_EQ(ballSkinRepair(cube, 16), 0);
    EXPECT_EQ(cube.positions, before);  // a sound mesh is left alone

    Mesh v = edgeCubes();
    EXPECT_EQ(overSharedEdges(v), 1);  // four faces on one edge count once
    const int rounds = ballSkinRepair(v, 16);
    EXPECT_GE(rounds, 1);
    EXPECT_LE(rounds, 8);
    EXPECT_EQ(overSharedEdges(v), 0);
    EXPECT_GT(v.faces.size(), 0u);

    // A mesh large enough to be counted on every thread, three faces doubled:
    // each edge of theirs is over-shared once, however many faces share it.
    Mesh big = prim::sphere(1, 80);
    std::set<std::pair<int, int>> doubledEdges;
    for (int f : {0, 1, 7}) {
        const Face c = big.faces[size_t(f)];
        big.faces.push_back(c);
        for (int k = 0; k < 4; ++k)
            doubledEdges.insert(std::minmax(c[size_t(k)], c[size_t((k + 1) % 4)]));
    }
    for (int threads : {1, 8}) {
        const int was = omp_get_max_threads();
        omp_set_num_threads(threads);
        EXPECT_EQ(overSharedEdges(big), int64_t(doubledEdges.size())) << threads << " threads";
        omp_set_num_threads(was);
    }

    // A remesh with nothing inside stops the repair with v as it was.
    Mesh sheet = testmesh::grid(2);
    sheet.addFace(0, 1, 4, -1, 0);
    sheet.addFace(0, 1, 4, -1, 0);  // the edge 0-1 now has three faces
    sheet.ensureAttributes();
    sheet.topologyChanged();
    const size_t faces = sheet.faces.size();
    EXPECT_EQ(ballSkinRepair(sheet, 16), 0);
    EXPECT_EQ(sheet.faces.size(), faces);
}

TEST(BallSkin, StandingFigureSkinsAreManifoldAndWhite)
{
    Scene s;
    s.morvFigure();
    const MorvSub& f = s.activeFigure()->ballFigure;
    std::string why;
    const Mesh unified = s.morvSkinMesh(f, false, why);
    ASSERT_GT(unified.faces.size(), 0u) << why;
    EXPECT_EQ(unified.name, "Unified Skin");
    EXPECT_EQ(overSharedEdges(unified), 0);
    EXPECT_EQ(ops::meshFaults(unified).badEdges, 0);
    const ops::MeshFaults merged = meshcheck::mergedFaults(unified);
    EXPECT_TRUE(merged.sound()) << merged.text();
    EXPECT_EQ(merged.pieces, 1);
    for (const vec3& c : unified.colors) ASSERT_EQ(c, vec3(1, 1, 1));

    MorvSub few = f;
    few.adaptivePolygons = 600;
    const Mesh adaptive = s.morvSkinMesh(few, true, why);
    ASSERT_GT(adaptive.faces.size(), 0u) << why;
    EXPECT_EQ(adaptive.name, "Adaptive Skin");
    EXPECT_EQ(ops::meshFaults(adaptive).badEdges, 0);
    EXPECT_LT(adaptive.faces.size(), unified.faces.size());
}

TEST(BallSkin, SymmetryAskedOnlyOfMirroredFigures)
{
    Scene s;
    s.morvFigure();
    std::vector<MorvBall> balls = s.activeFigure()->ballFigure.balls;
    EXPECT_TRUE(ballsMirrored(balls));
    int arm = -1;
    for (size_t i = 0; i < balls.size() && arm < 0; ++i)
        if (balls[i].center.x > 0.1f) arm = int(i);
    ASSERT_GE(arm, 0);
    const float tol = 0.02f * balls[size_t(arm)].radius;
    balls[size_t(arm)].center.y += 1.5f * tol;  // within twice the tolerance: still mirrored
    EXPECT_TRUE(ballsMirrored(balls));
    balls[size_t(arm)].center.y += 1.0f * tol;
    EXPECT_FALSE(ballsMirrored(balls));
    // Sketched balls are not asked.
    MorvSub f;
    f.balls = {MorvBall{vec3(0, 0, 0), 1, -1}};
    f.sketchBalls = {MorvBall{vec3(3, 0, 0), 0.2f, -1}};
    EXPECT_TRUE(ballsMirrored(f.balls));
}

TEST(BallSkin, FailuresAndEmptyPreview)
{
    Scene s;
    std::string why;
    MorvSub none;
    none.isFigure = true;
    EXPECT_TRUE(s.morvSkinMesh(none, false, why).faces.empty());
    EXPECT_EQ(why, "there are no balls");
    EXPECT_EQ(s.morvSkin(false), "error: this subtool is not a MorvSphere figure (Tool > MorvSphere makes one)");

    // A ball of no size encloses nothing: the preview shows the balls again.
    s.morvNew();
    SubTool& t = *s.activeFigure();
    t.ballFigure.balls[0].radius = 0;
    t.ballFigure.skinPreview = 1;
    s.morvRebuild(&t);
    EXPECT_EQ(t.ballFigure.skinPreview, 0);
    EXPECT_EQ(s.status, "The skin preview is off: the skin came out empty");
    EXPECT_EQ(t.mesh().name, "MorvSpheres");
    const size_t tools = s.tools.size(), steps = s.undoStack.size();
    EXPECT_EQ(s.morvSkin(false), "error: the skin came out empty");
    EXPECT_EQ(s.tools.size(), tools);
    EXPECT_EQ(s.undoStack.size(), steps);

    // Drawn topology makes the adaptive skin the topology mesh.
    t.ballFigure.balls[0].radius = 0.5f;
    t.ballFigure.topoPoints = {vec3(0, 0, 0)};
    EXPECT_EQ(s.morvSkin(true).rfind("error: ", 0), 0u);
}

TEST(BallSkin, MakeSkinAddsASubtoolBelowTheFigure)
{
    Scene s;
    s.morvNew();
    const SubTool* figure = s.activeFigure();
    const MorvSub before = figure->ballFigure;
    const std::string text = s.morvSkin(false);
    ASSERT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.active, 2);
    const SubTool& skin = *s.tools[2];
    EXPECT_EQ(skin.name, "Unified Skin");
    EXPECT_FALSE(skin.ballFigure.isFigure);
    EXPECT_EQ(text, "the Unified Skin is subtool 3 (" + std::to_string(skin.mesh().faces.size()) +
                        " polygons); the balls are still subtool 2");
    EXPECT_EQ(s.undoStack.back()->label, "Append");
    EXPECT_EQ(s.tools[1].get(), figure);
    EXPECT_EQ(figure->ballFigure.balls.size(), before.balls.size());
    EXPECT_EQ(s.modified, 1);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.tools.size(), 2u);
}

TEST(BallSkin, SolidHoldsHiddenSketchedBalls)
{
    Scene s;
    MorvSub f = oneBall(1);
    f.balls.push_back(MorvBall{vec3(0, 3, 0), 0.5f, 0});
    f.balls.push_back(MorvBall{vec3(0, 3, 0), 0.5f, 1});  // on its parent: no link
    const size_t ball = prim::sphere(1, 20).faceCount();
    EXPECT_EQ(s.morvSolid(f).faceCount(), 4 * ball);
    for (const vec3& c : s.morvSolid(f).colors) ASSERT_EQ(c, vec3(0.8f, 0.8f, 0.8f));

    f.sketchBalls = {MorvBall{vec3(2, 0, 0), 0.3f, -1}, MorvBall{vec3(2.5f, 0, 0), 0.3f, 0}};
    f.sketchShow = false;
    const size_t sketched = prim::sphere(1, 16).faceCount();
    EXPECT_EQ(s.morvSolid(f).faceCount(), 4 * ball + 3 * sketched);
    const size_t shownHidden = s.morvShown(f).faceCount();
    f.sketchShow = true;
    EXPECT_GT(s.morvShown(f).faceCount(), shownHidden);

    // The skin reaches out to the hidden sketched balls.
    f.sketchShow = false;
    f.unifiedResolution = 48;
    std::string why;
    const Mesh skin = s.morvSkinMesh(f, false, why);
    ASSERT_GT(skin.faces.size(), 0u) << why;
    vec3 lo, hi;
    skin.bounds(lo, hi);
    EXPECT_GT(hi.x, 2.6f);
}

// Figures whose balls touch, nest, stand apart or dwarf each other: the
// unified skin is a sound surface also once coincident points are one, a
// piece per group of touching balls, the same on one thread and on eight.
TEST(BallSkin, UnifiedSkinsOfAwkwardFiguresAreSound)
{
    struct Case
    {
        const char* name;
        std::vector<MorvBall> balls;
        int pieces;
        int smooth = 6;
    };
    const Case cases[] = {
        {"tangent balls", {{vec3(0, 0, 0), 0.5f, -1}, {vec3(1, 0, 0), 0.5f, -1}}, 1},
        {"a ball inside another", {{vec3(0, 0, 0), 1, -1}, {vec3(0.2f, 0.1f, 0), 0.4f, -1}}, 1},
        {"balls apart", {{vec3(0, 0, 0), 0.5f, -1}, {vec3(3, 0, 0), 0.5f, -1}}, 2},
        {"a speck on a ball", {{vec3(0, 0, 0), 1, -1}, {vec3(1.01f, 0, 0), 0.01f, 0}}, 1},
        {"one ball twice", {{vec3(0, 0, 0), 0.7f, -1}, {vec3(0, 0, 0), 0.7f, 0}}, 1},
        // The link's sides are faces many cells long and a fraction of one wide.
        {"a long thin link", {{vec3(-1.5f, -1, -0.8f), 0.15f, -1}, {vec3(1.5f, 1, 0.8f), 0.1f, 0}}, 1},
        {"a chain of shrinking balls",
         {{vec3(0, 0, 0), 0.6f, -1}, {vec3(0.7f, 0.1f, 0), 0.3f, 0}, {vec3(1.1f, 0.2f, 0.05f), 0.12f, 1},
          {vec3(1.3f, 0.25f, 0.08f), 0.05f, 2}},
         1},
        // Six balls round a pocket that the most relaxing flattens.
        {"a pocket relaxed flat",
         {{vec3(1, 0, 0), 0.93f, -1},
          {vec3(-1, 0, 0), 0.93f, -1},
          {vec3(0, 1, 0), 0.93f, -1},
          {vec3(0, -1, 0), 0.93f, -1},
          {vec3(0, 0, 1), 0.93f, -1},
          {vec3(0, 0, -1), 0.93f, -1}},
         1,
         40},
    };
    const int threads = omp_get_max_threads();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scene s;
        MorvSub f;
        f.isFigure = true;
        f.balls = c.balls;
        f.unifiedResolution = 64;
        f.unifiedSmooth = c.smooth;
        std::string why;
        omp_set_num_threads(8);
        const Mesh eight = s.morvSkinMesh(f, false, why);
        omp_set_num_threads(1);
        const Mesh one = s.morvSkinMesh(f, false, why);
        omp_set_num_threads(threads);
        ASSERT_GT(eight.faces.size(), 0u) << why;
        EXPECT_EQ(one.faces, eight.faces);
        EXPECT_EQ(one.positions, eight.positions);
        const ops::MeshFaults raw = ops::meshFaults(eight), merged = meshcheck::mergedFaults(eight);
        EXPECT_TRUE(raw.sound()) << raw.text();
        EXPECT_TRUE(merged.sound()) << merged.text();
        EXPECT_EQ(raw.pieces, c.pieces) << raw.text();
    }
}
