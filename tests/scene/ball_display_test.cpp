// The ball-figure display: pieces, templates by density, the palette and
// groups, markers for sketched balls and topology, and the rebuild.
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "scene/ball_display.h"
#include "scene/scene.h"

namespace
{
// These three must equal the display's own colours exactly, since the tests compare them without a
// tolerance. A change of palette in the display has to be made here too.
const vec3 kSelected(0.95f, 0.62f, 0.25f);
const vec3 kRoot(0.62f, 0.20f, 0.16f);
const vec3 kLink(0.78f, 0.76f, 0.72f);

// A figure record of a chain of balls along y, 2 units apart.
MorvSub chain(int n, int density = 14)
{
    MorvSub f;
    f.isFigure = true;
    f.displayDensity = density;
    // Ball 0 gets parent -1 and becomes the root, and each later ball hangs from the one before
    // it. At radius 0.5 and spacing 2 the balls stay apart, so each pair has a real link between
    // two distinct centres.
    for (int i = 0; i < n; ++i) f.balls.push_back(MorvBall{vec3(0, 2.0f * float(i), 0), 0.5f, i - 1});
    return f;
}

// Expected counts are worked out from the same sphere primitive the display uses, so the tests fix
// which resolution is chosen and not how many faces a sphere has.
size_t facesOf(int res) { return prim::sphere(1, res).faceCount(); }
size_t pointsOf(int res) { return prim::sphere(1, res).vertexCount(); }
}  // namespace

TEST(BallDisplay, LinkPiecesCapBothEnds)
{
    const Mesh sphere = prim::sphere(1, 8);
    struct Case
    {
        vec3 a, b;
    };
    // Along z the first frame choice degenerates and the second is taken.
    for (const Case& c : {Case{vec3(0, 0, 0), vec3(0, 3, 0)}, Case{vec3(1, 2, 3), vec3(1, 2, 7)},
                          Case{vec3(-1, 0, 2), vec3(2, 1, -1)}}) {
        Mesh out;
        // A link is one sphere template pulled apart: its lower half goes round the first centre
        // and its upper half round the second. For the first case the template point (0, 1, 0)
        // lands at y = 3.25, which is 0.25 past the far end, and (0, -1, 0) lands at y = -0.5.
        lump(out, sphere, c.a, 0.5f, &c.b, 0.25f, kLink, 7);
        ASSERT_EQ(out.vertexCount(), sphere.vertexCount());
        ASSERT_EQ(out.faceCount(), sphere.faceCount());
        const vec3 axis = normalize(c.b - c.a);
        for (size_t v = 0; v < out.vertexCount(); ++v) {
            // Points on the equator, where y is 0, belong to the first end, so the comparison must
            // stay strict.
            const bool upper = sphere.positions[v].y > 0;
            const vec3 end = upper ? c.b : c.a;
            EXPECT_NEAR(length(out.positions[v] - end), upper ? 0.25f : 0.5f, 1e-5f) << v;
            // The point's place along the link follows the template's y.
            EXPECT_NEAR(dot(out.positions[v] - end, axis), sphere.positions[v].y * (upper ? 0.25f : 0.5f), 1e-5f);
            EXPECT_EQ(out.colors[v], kLink);
        }
        for (int g : out.groups) EXPECT_EQ(g, 7);
    }
    // A second piece's faces point at its own points; coincident ends add nothing.
    Mesh out;
    // A null second centre asks for a plain ball instead of a link.
    lump(out, sphere, vec3(0, 0, 0), 1, nullptr, 0, kRoot, 1);
    const vec3 same(0, 0, 0);
    // Equal ends give a link no direction, so the call must leave the mesh as it was. The piece
    // added next then starts right behind the first ball.
    lump(out, sphere, same, 1, &same, 1, kLink, 0);
    EXPECT_EQ(out.vertexCount(), sphere.vertexCount());
    lump(out, sphere, vec3(5, 0, 0), 2, nullptr, 0, kRoot, 2);
    ASSERT_EQ(out.faceCount(), 2 * sphere.faceCount());
    // Face corners are indices into the shared point list, so those of the second piece are raised
    // by the number of points already there. Without that shift its faces would be drawn on the
    // first ball.
    EXPECT_EQ(out.faces[sphere.faceCount()][0], sphere.faces[0][0] + int(sphere.vertexCount()));
    EXPECT_EQ(out.groups.back(), 2);
    EXPECT_EQ(out.colors.size(), out.vertexCount());
}

TEST(BallDisplay, TemplatesPerDensity)
{
    struct Case
    {
        int density, ball, link;
    };
    // The ball resolution is the density held to 6 through 32, and the link resolution is half of
    // that, rounded down but at least 6. Density 13 gives 13 and 6, 40 gives 32 and 16, and 3
    // gives 6 and 6, where half would be 3.
    for (const Case& c : {Case{13, 13, 6}, Case{14, 14, 7}, Case{40, 32, 16}, Case{3, 6, 6}}) {
        Scene s;
        const Mesh m = s.morvShown(chain(2, c.density));
        EXPECT_EQ(m.faceCount(), 2 * facesOf(c.ball) + facesOf(c.link)) << c.density;
        EXPECT_EQ(m.vertexCount(), 2 * pointsOf(c.ball) + pointsOf(c.link)) << c.density;
    }
}

TEST(BallDisplay, PaletteGroupsAndCoincidentLinks)
{
    Scene s;
    MorvSub f = chain(3);
    f.selected = 1;
    f.ballColor = vec3(0.1f, 0.2f, 0.3f);
    // The centre is copied into the new ball before the vector grows, so reading from balls[2] in
    // the same statement is sound.
    f.balls.push_back(MorvBall{f.balls[2].center, 0.2f, 2});  // coincides with its parent: no link
    const Mesh m = s.morvShown(f);
    EXPECT_EQ(m.name, "MorvSpheres");
    const size_t B = pointsOf(14), L = pointsOf(7), BF = facesOf(14), LF = facesOf(7);
    // Four balls have three parent relations, but the last joins two equal centres and is dropped,
    // which leaves two links.
    ASSERT_EQ(m.vertexCount(), 4 * B + 2 * L);
    // Order: ball 0, ball 1, link 0-1, ball 2, link 1-2, ball 3.
    const std::vector<vec3> colours = {kRoot, kSelected, kLink, f.ballColor, kLink, f.ballColor};
    // A ball's group is its index plus 1, and links share group 0. This lets a face of the display
    // be traced back to its ball.
    const std::vector<int> groups = {1, 2, 0, 3, 0, 4};
    const std::vector<size_t> sizes = {B, B, L, B, L, B}, faces = {BF, BF, LF, BF, LF, BF};
    // v and k are the first point and first face of the current piece. They advance separately
    // because balls and links differ in size.
    size_t v = 0, k = 0;
    for (size_t piece = 0; piece < sizes.size(); ++piece) {
        for (size_t i = 0; i < sizes[piece]; ++i) ASSERT_EQ(m.colors[v + i], colours[piece]) << piece;
        for (size_t i = 0; i < faces[piece]; ++i) ASSERT_EQ(m.groups[k + i], groups[piece]) << piece;
        v += sizes[piece];
        k += faces[piece];
    }
    // The links are 0.45 of the balls they join.
    const vec3 p = m.positions[B * 2];
    EXPECT_TRUE(std::fabs(length(p - f.balls[0].center) - 0.225f) < 1e-4f ||
                std::fabs(length(p - f.balls[1].center) - 0.225f) < 1e-4f);
    EXPECT_FALSE(m.normals.empty());
    EXPECT_TRUE(m.hasBVH());

    // A lone ball that is selected shows the selected colour, group 1.
    const Mesh one = s.morvShown(chain(1));
    EXPECT_EQ(one.faceCount(), BF);
    EXPECT_EQ(one.colors[0], kSelected);
    EXPECT_EQ(one.groups[0], 1);
}

TEST(BallDisplay, SketchAndTopologyMarkers)
{
    Scene s;
    struct Case
    {
        int sketched;
        bool shown;
        int res;  // 0: none drawn
    };
    // The rows stand on both sides of the switch: 400 sketched balls are drawn at resolution 7,
    // while one more lowers them all to 6. With the show flag off, the same 401 add nothing.
    for (const Case& c : {Case{400, true, 7}, Case{401, true, 6}, Case{401, false, 0}}) {
        MorvSub f = chain(1);
        f.sketchShow = c.shown;
        f.sketchBalls.assign(size_t(c.sketched), MorvBall{vec3(3, 0, 0), 0.1f, -1});
        const size_t extra = c.res ? size_t(c.sketched) * facesOf(c.res) : 0;
        EXPECT_EQ(s.morvShown(f).faceCount(), facesOf(14) + extra) << c.sketched << c.shown;
    }

    // Topology: every point and valid edge below 1500 points; above, only the
    // selected point and the valid edges, all at resolution 4.
    for (size_t points : {size_t(10), size_t(1501)}) {
        MorvSub f = chain(1);
        for (size_t k = 0; k < points; ++k) {
            f.topoPoints.push_back(vec3(float(k) * 0.01f, 5, 0));
            f.topoNormals.push_back(vec3(0, 1, 0));
        }
        f.topoSelected = 2;
        // Two of the four edges are valid. The third names the index just past the last point and
        // the fourth a negative one, and both must be skipped without reading outside the list.
        f.topoEdges = {{0, 1}, {1, 2}, {2, int(points)}, {-1, 0}};
        const Mesh m = s.morvShown(f);
        const bool many = points > 1500;
        // With 10 points this is ten markers at resolution 8 and two edges at 6. With 1501 points
        // it is three pieces at resolution 4, namely the selected point and the two valid edges.
        const size_t want = facesOf(14) + (many ? facesOf(4) * 3 : points * facesOf(8) + 2 * facesOf(6));
        EXPECT_EQ(m.faceCount(), want) << points;
    }
}

// The display's point tables and normals are those a full build of its
// faces makes, at 1 and 8 threads, whatever pieces it holds.
TEST(BallDisplay, TablesAreThoseOfAFullBuild)
{
    struct Row
    {
        const char* what;
        MorvSub figure;
    };
    std::vector<Row> rows;
    rows.push_back({"no balls", chain(0)});
    rows.push_back({"one ball", chain(1)});
    MorvSub branched = chain(12, 20);
    for (size_t i = 4; i < branched.balls.size(); i += 4) {
        // Ball 4 is hung from ball 1 and ball 8 from ball 2, so the chain gains branches while
        // each parent still comes before its children.
        branched.balls[i].parent = int(i / 3);
        branched.balls[i].center += vec3(1.5f, 0, 0.5f);
    }
    branched.balls.push_back(MorvBall{branched.balls[3].center, 0.3f, 3});  // coincides: no link
    branched.selected = 5;
    rows.push_back({"branched, a coincident link", branched});
    MorvSub coarse = chain(5, 3), fine = chain(5, 40);
    rows.push_back({"coarsest density", coarse});
    rows.push_back({"finest density", fine});
    for (int sketched : {5, 401}) {
        MorvSub f = chain(3);
        f.sketchShow = true;
        for (int k = 0; k < sketched; ++k)
            f.sketchBalls.push_back(MorvBall{vec3(3, 0.01f * float(k), 0), 0.1f, k - 1});
        rows.push_back({sketched > 400 ? "many sketched balls" : "sketched balls", f});
    }
    for (size_t points : {size_t(12), size_t(1501)}) {
        MorvSub f = chain(2);
        for (size_t k = 0; k < points; ++k) {
            f.topoPoints.push_back(vec3(float(k) * 0.01f, 5, 0));
            f.topoNormals.push_back(vec3(0, 1, 0));
        }
        f.topoSelected = 3;
        // Besides three plain edges, the list has one from a point to itself and one past the end
        // of the points.
        f.topoEdges = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {2, int(points)}};
        rows.push_back({points > 1500 ? "many topology points" : "topology points", f});
    }
    const int saved = omp_get_max_threads();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene s;
        omp_set_num_threads(1);
        const Mesh one = s.morvShown(r.figure);
        omp_set_num_threads(8);
        const Mesh eight = s.morvShown(r.figure);
        Mesh full;
        // Only the inputs are copied. topologyChanged then derives the tables and normals from
        // nothing, which gives a reference that does not depend on how the display put its own
        // together.
        full.positions = one.positions;
        full.colors = one.colors;
        full.faces = one.faces;
        full.groups = one.groups;
        full.topologyChanged();
        for (const Mesh* m : {&one, &eight}) {
            EXPECT_EQ(m->positions, full.positions);
            EXPECT_EQ(m->vertFaceStart, full.vertFaceStart);
            EXPECT_EQ(m->vertFaces, full.vertFaces);
            EXPECT_EQ(m->vertNbrStart, full.vertNbrStart);
            EXPECT_EQ(m->vertNbrs, full.vertNbrs);
            EXPECT_EQ(m->overflowSlot, full.overflowSlot);
            EXPECT_EQ(m->normals, full.normals);
            EXPECT_EQ(m->leafFaces, full.leafFaces);
        }
    }
    // The thread count is shared with the tests that run after this one, so it has to be restored.
    omp_set_num_threads(saved);
}

// Each rebuild is made in the storage of the display it replaces: after
// every step of each edit sequence the kept display is the one a fresh
// build makes, derived data included, at 1 and 8 threads.
TEST(BallDisplay, RebuildInTheOldStorageEqualsAFreshBuild)
{
    using Step = void (*)(MorvSub&);
    // Replaces the whole record, so sketch and topology markers vanish and the density returns to
    // 14. In the marker row this is the step that makes them go.
    const Step grow = [](MorvSub& f) { f = chain(24); };
    const Step shrink = [](MorvSub& f) { f.balls.resize(2); };
    // Clears the balls alone. Topology markers added by an earlier step stay, so the display may
    // still have faces.
    const Step none = [](MorvSub& f) { f.balls.clear(); };
    const Step fine = [](MorvSub& f) { f.displayDensity = 20; };
    const Step coarse = [](MorvSub& f) { f.displayDensity = 6; };
    // On 24 balls this shifts every third one, from 0 to 21, and selects ball 12. The piece count
    // stays the same while positions and colours change.
    const Step move = [](MorvSub& f) {
        for (size_t i = 0; i < f.balls.size(); i += 3) f.balls[i].center += vec3(0.3f, -0.2f, 0.7f);
        f.selected = int(f.balls.size()) / 2;
    };
    const Step sketch = [](MorvSub& f) {
        f.sketchShow = true;
        for (int k = 0; k < 401; ++k) f.sketchBalls.push_back(MorvBall{vec3(3, 0.01f * float(k), 0), 0.1f, k - 1});
    };
    const Step topo = [](MorvSub& f) {
        for (size_t k = 0; k < 1501; ++k) {
            f.topoPoints.push_back(vec3(float(k) * 0.01f, 5, 0));
            f.topoNormals.push_back(vec3(0, 1, 0));
        }
        // Index 1500 is the last of the 1501 points, so the third edge is valid here.
        f.topoEdges = {{0, 1}, {1, 2}, {2, 1500}};
    };
    struct Row
    {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"grow, shrink, grow", {grow, shrink, grow}},
        {"finer, then coarser", {grow, fine, coarse, fine}},
        {"moves and selection", {grow, move, move}},
        {"markers come and go", {sketch, grow, topo, shrink, none, grow}},
        {"empty and back", {none, grow, none}},
    };
    const int saved = omp_get_max_threads();
    for (int threads : {1, 8}) {
        omp_set_num_threads(threads);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " on " + std::to_string(threads) + " threads");
            Scene s;
            s.active = -1;
            s.morvNew();
            SubTool& t = *s.activeFigure();
            t.ballFigure = chain(3);
            // The first rebuild gives the subtool a display of three balls, so even the first step
            // of a row has old storage to work in.
            s.morvRebuild(&t);
            for (size_t k = 0; k < row.steps.size(); ++k) {
                row.steps[k](t.ballFigure);
                s.morvRebuild(&t);
                const Mesh& kept = t.mesh();
                // Built from the same record after the rebuild, so a selection corrected by
                // morvRebuild is seen by both meshes. The kept mesh is asked for again at each
                // step and not held across rebuilds.
                const Mesh fresh = s.morvShown(t.ballFigure);
                ASSERT_EQ(kept.name, fresh.name) << k;
                ASSERT_EQ(kept.positions, fresh.positions) << k;
                ASSERT_EQ(kept.normals, fresh.normals) << k;
                ASSERT_EQ(kept.colors, fresh.colors) << k;
                ASSERT_EQ(kept.mask, fresh.mask) << k;
                ASSERT_EQ(kept.faces, fresh.faces) << k;
                ASSERT_EQ(kept.groups, fresh.groups) << k;
                ASSERT_EQ(kept.vertFaceStart, fresh.vertFaceStart) << k;
                ASSERT_EQ(kept.vertFaces, fresh.vertFaces) << k;
                ASSERT_EQ(kept.vertNbrStart, fresh.vertNbrStart) << k;
                ASSERT_EQ(kept.vertNbrs, fresh.vertNbrs) << k;
                ASSERT_EQ(kept.overflowSlot, fresh.overflowSlot) << k;
                ASSERT_EQ(kept.leafFaces, fresh.leafFaces) << k;
                ASSERT_EQ(kept.faceLeaf, fresh.faceLeaf) << k;
                ASSERT_EQ(kept.nodeParent, fresh.nodeParent) << k;
                // The sizes must match before the loop reads both lists by the same index.
                ASSERT_EQ(kept.bvhNodes.size(), fresh.bvhNodes.size()) << k;
                for (size_t n = 0; n < kept.bvhNodes.size(); ++n) {
                    const BVHNode &a = kept.bvhNodes[n], &b = fresh.bvhNodes[n];
                    ASSERT_TRUE(a.lo == b.lo && a.hi == b.hi && a.left == b.left && a.right == b.right &&
                                a.first == b.first && a.count == b.count && a.extra == b.extra)
                        << k << " node " << n;
                }
                ASSERT_EQ(kept.packCurrent(), fresh.packCurrent()) << k;
                ASSERT_TRUE(kept.bvhPack.words == fresh.bvhPack.words) << k;
                ASSERT_EQ(kept.bvhPack.slot, fresh.bvhPack.slot) << k;
                ASSERT_EQ(kept.rayTree.lanes, fresh.rayTree.lanes) << k;
                ASSERT_EQ(kept.rayTree.laneChunk, fresh.rayTree.laneChunk) << k;
                for (int ray = 0; ray < 64; ++ray) {
                    const float a = 0.1f * float(ray);
                    // The rays start on a circle of radius 6 and point level at the y axis. The
                    // angle runs from 0 to 6.3, just over a full turn, and the height cycles from
                    // 0 to 6 in steps of 0.4. Hits and misses must agree exactly, also on an empty
                    // display.
                    const Ray q{vec3(6 * std::cos(a), 0.4f * float(ray % 16), 6 * std::sin(a)),
                                vec3(-std::cos(a), 0, -std::sin(a))};
                    const MeshHit x = kept.raycast(q), y = fresh.raycast(q);
                    ASSERT_EQ(x.face, y.face) << k << " ray " << ray;
                    ASSERT_EQ(x.t, y.t) << k << " ray " << ray;
                }
            }
        }
    }
    omp_set_num_threads(saved);
}

TEST(BallDisplay, RebuildKeepsTheNameClampsAndReposes)
{
    Scene s;
    s.active = -1;
    s.morvNew();
    // With nothing active the new figure goes to the front of the list, so the scene's starting
    // subtool is now at index 1. The rig checks and the last checks below rely on that.
    SubTool& t = *s.tools[0];
    t.name = "Mesh";
    t.ballFigure = chain(3);
    // There are three balls, so index 9 points at none and the rebuild must bring it back to the
    // last one, 2.
    t.ballFigure.selected = 9;
    s.modified = 0;
    const int32_t changes = t.changeCount;
    s.morvRebuild(&t);
    // The display mesh carries a name of its own, "MorvSpheres". A rebuild must not let it replace
    // the name of the subtool.
    EXPECT_EQ(t.name, "Mesh");
    EXPECT_EQ(t.ballFigure.selected, 2);
    EXPECT_EQ(t.changeCount, changes + 1);
    EXPECT_EQ(s.modified, 1);
    EXPECT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.mesh().faceCount(), 3 * facesOf(14) + 2 * facesOf(7));

    // A rig bound to this figure is re-posed; one bound to another is not.
    static int calls = 0;
    Scene::rigApplyHook = [](Scene&) { ++calls; };
    // These fields stand in for a real binding: figure, mesh, the balls at binding time and the
    // rest positions. They are kept consistent with each other, so the rebuild has a complete rig
    // to re-pose.
    s.rigBound = 1;
    s.rigFigure = &t;
    s.rigMesh = s.tools[1].get();
    s.rigBalls = t.ballFigure.balls;
    s.rigRest = s.tools[1]->mesh().positions;
    s.morvRebuild(&t);
    EXPECT_EQ(calls, 1);
    s.rigFigure = s.tools[1].get();
    s.morvRebuild(&t);
    EXPECT_EQ(calls, 1);
    // The hook is a static member shared by all scenes, so leaving it set would make rebuilds in
    // later tests call it.
    Scene::rigApplyHook = nullptr;
    s.rigBound = 0;
    s.rigFigure = s.rigMesh = nullptr;

    // A skin that cannot be made (balls of no size enclose nothing) turns
    // the preview off and shows the balls.
    for (MorvBall& b : t.ballFigure.balls) b.radius = 0;
    t.ballFigure.skinPreview = 1;
    s.morvRebuild(&t);
    EXPECT_EQ(t.ballFigure.skinPreview, 0);
    // rfind with position 0 tests for a prefix. The reason that follows the colon is left open.
    EXPECT_EQ(s.status.rfind("The skin preview is off: ", 0), 0u);
    EXPECT_EQ(t.mesh().faceCount(), 3 * facesOf(14) + 2 * facesOf(7));

    // Nothing for a subtool that is not a figure, or none.
    const int32_t plain = s.tools[1]->changeCount;
    s.morvRebuild(s.tools[1].get());
    s.morvRebuild(nullptr);
    // The change counter shows whether a subtool was rebuilt, so an equal count means both calls
    // did nothing.
    EXPECT_EQ(s.tools[1]->changeCount, plain);
}
