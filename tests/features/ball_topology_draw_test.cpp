// Drawing topology on a ball figure over a plane: clicks that add, connect
// and close strips, refusals that change nothing, mirrored clicks with their
// snapping and partner edges, deleting with the mirror, renumbering, taking
// another subtool's polygons, picking, and the preview each call leaves.
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "features/ball_topology.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace
{
using Edges = std::vector<std::array<int32_t, 2>>;

// A 4 x 4 grid in z = 0 as subtool 1 and a figure (active, subtool 2) with
// the given topology; no undo step.
struct Drawing
{
    Scene s;
    // The topology is written directly into the figure, so a test can start from any state without
    // clicking it together. Normals run parallel to the points, one for each, and the undo stack
    // is emptied last so that the steps a test finds are its own.
    explicit Drawing(const std::vector<vec3>& points = {}, const Edges& edges = {}, int selected = -1)
    {
        s.reset(testmesh::grid(4));
        s.morvNew();
        MorvSub& f = figure();
        f.topoPoints = points;
        f.topoNormals.assign(points.size(), vec3(0, 0, 1));
        f.topoEdges = edges;
        f.topoSelected = selected;
        s.undoStack.clear();
    }
    // Goes through the active subtool, so it gives the figure only while that one is active. Tests
    // that switch to the grid must not call it.
    MorvSub& figure() { return s.activeTool()->ballFigure; }
    std::string lastLabel() const { return s.undoStack.empty() ? "" : s.undoStack.back()->label; }
};

// An open strip of three points: only the edge from 2 back to 0 is needed to close a triangle.
const std::vector<vec3> kStrip = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
const Edges kStripEdges = {{0, 1}, {1, 2}};
const float kNan = std::numeric_limits<float>::quiet_NaN();
}  // namespace

TEST(TopologyDrawing, CallsAndTheirResults)
{
    using Call = std::function<std::string(Scene&)>;
    // One row is a starting topology, one call, and the full state expected afterwards. Refusals
    // are written with the same points, edges and selection on both sides, so a partial change
    // would show.
    struct Row
    {
        const char* name;
        std::vector<vec3> points;
        Edges edges;
        int selected;
        Call call;
        size_t wantPoints;
        Edges wantEdges;
        int wantSelected;
        std::string status;
        std::string label;  // of the undo step; empty for none
    };
    const std::string notFigure = "error: this subtool is not a MorvSphere figure (Tool > MorvSphere makes one)";
    const std::string noPoint = "error: there is no such topology point";
    const std::string notFinite = "error: a topology point needs a position and a normal of finite numbers";
    // Index -1 asks for a new point at the given place. The two flags that end the call are the
    // mirror, off here, and whether an undo step is taken.
    auto add = [](vec3 p, vec3 n = vec3(0, 0, 1)) {
        return [p, n](Scene& s) { return s.morvTopoClick(-1, p, n, false, true); };
    };
    // Picks an existing point by index. The position and normal only fill the parameters, which is
    // why a zero normal is no error here.
    auto pick = [](int n) { return [n](Scene& s) { return s.morvTopoClick(n, vec3(0, 0, 0), vec3(0, 0, 0), false, true); }; };
    // Indices count from 0 but the status texts from 1, so pick(0) reports "point 1". An edge runs
    // from the selected point to the clicked one: with 2 selected, pick(0) appends {2, 0} and
    // closes the triangle. Deleting point 1 of the strip takes both of its edges with it, and the
    // selection moves from 2 to 1 because the last point is renumbered.
    const Row rows[] = {
        {"first click on an empty figure", {}, {}, -1, add({1, 1, 0}), 1, {}, 0,
         "topology: 1 point(s), 0 edge(s), 0 polygon(s); point 1 is selected", "Topology: Point"},
        {"a click joins to the selected point", {{1, 1, 0}}, {}, 0, add({2, 1, 0}), 2, {{0, 1}}, 1,
         "topology: 2 point(s), 1 edge(s), 0 polygon(s); point 2 is selected", "Topology: Point"},
        {"clicking the first point closes a triangle", kStrip, kStripEdges, 2, pick(0), 3, {{0, 1}, {1, 2}, {2, 0}},
         0, "topology: 3 point(s), 3 edge(s), 1 polygon(s); point 1 is selected", "Topology: Connect"},
        {"clicking the selected point adds no edge", kStrip, kStripEdges, 2, pick(2), 3, kStripEdges, 2,
         "topology: 3 point(s), 2 edge(s), 0 polygon(s); point 3 is selected", "Topology: Connect"},
        {"an edge already there the other way is not doubled", kStrip, kStripEdges, 2, pick(1), 3, kStripEdges, 1,
         "topology: 3 point(s), 2 edge(s), 0 polygon(s); point 2 is selected", "Topology: Connect"},
        {"a pick with nothing selected only selects", kStrip, kStripEdges, -1, pick(0), 3, kStripEdges, 0,
         "topology: 3 point(s), 2 edge(s), 0 polygon(s); point 1 is selected", "Topology: Connect"},
        {"a click without undo takes no step", kStrip, kStripEdges, 2,
         [](Scene& s) { return s.morvTopoClick(0, vec3(0, 0, 0), vec3(0, 0, 0), false, false); }, 3,
         {{0, 1}, {1, 2}, {2, 0}}, 0, "topology: 3 point(s), 3 edge(s), 1 polygon(s); point 1 is selected", ""},
        {"pick past the last point", kStrip, kStripEdges, 2, pick(3), 3, kStripEdges, 2, noPoint, ""},
        {"non-finite point", kStrip, kStripEdges, 2, add({kNan, 1, 0}), 3, kStripEdges, 2, notFinite, ""},
        {"non-finite normal", kStrip, kStripEdges, 2, add({1, 3, 0}, {0, std::numeric_limits<float>::infinity(), 1}),
         3, kStripEdges, 2, notFinite, ""},
        {"delete a point", kStrip, kStripEdges, 2, [](Scene& s) { return s.morvTopoDeletePoint(1, false); }, 2, {}, 1,
         "the point is deleted; 2 left", "Topology: Delete Point"},
        {"delete below 0", kStrip, kStripEdges, 2, [](Scene& s) { return s.morvTopoDeletePoint(-1, false); }, 3,
         kStripEdges, 2, noPoint, ""},
        {"delete past the last", kStrip, kStripEdges, 2, [](Scene& s) { return s.morvTopoDeletePoint(3, false); }, 3,
         kStripEdges, 2, noPoint, ""},
        {"clear", kStrip, kStripEdges, 2, [](Scene& s) { return s.morvTopoClear(); }, 0, {}, -1,
         "the topology is deleted", "Topology: Delete"},
        {"clear with nothing drawn", {}, {}, -1, [](Scene& s) { return s.morvTopoClear(); }, 0, {}, -1,
         "error: there is no topology to delete", ""},
    };
    for (const Row& r : rows) {
        Drawing d(r.points, r.edges, r.selected);
        // The call runs before the figure is looked up below, so the checks read the state it left
        // behind.
        EXPECT_EQ(r.call(d.s), r.status) << r.name;
        const MorvSub& f = d.figure();
        EXPECT_EQ(f.topoPoints.size(), r.wantPoints) << r.name;
        EXPECT_EQ(f.topoNormals.size(), r.wantPoints) << r.name;
        EXPECT_EQ(f.topoEdges, r.wantEdges) << r.name;
        EXPECT_EQ(f.topoSelected, r.wantSelected) << r.name;
        EXPECT_EQ(d.lastLabel(), r.label) << r.name;
        // A call that succeeds with undo on leaves exactly one step, even where a pick adds no
        // edge. A refusal, or a click with undo off, leaves none.
        EXPECT_EQ(d.s.undoStack.size(), r.label.empty() ? 0u : 1u) << r.name;
    }

    // Every operation refuses on a subtool that is no figure.
    Drawing d;
    // Makes the grid active. The list below then runs the four calls one after the other, and each
    // must answer with the same text.
    d.s.active = 0;
    for (const std::string& answer :
         {d.s.morvTopoClick(-1, vec3(1, 1, 0), vec3(0, 0, 1), false, true), d.s.morvTopoDeletePoint(0, false),
          d.s.morvTopoClear(), d.s.morvTopoTake(-1)})
        EXPECT_EQ(answer, notFigure);
    EXPECT_TRUE(d.s.undoStack.empty());
}

TEST(TopologyDrawing, PointLimitAndNormals)
{
    // The points all lie in one place, which shows that they are counted one by one and not
    // merged. Nothing is selected, so the first click adds no edge.
    Drawing d(std::vector<vec3>(19998, vec3(1, 1, 0)));
    EXPECT_EQ(d.s.morvTopoClick(-1, vec3(1, 2, 0), vec3(0, 0, 3), false, true).rfind("topology: 19999 point(s)", 0),
              0u);
    EXPECT_EQ(d.figure().topoNormals.back(), vec3(0, 0, 1));  // normalised
    EXPECT_EQ(d.s.morvTopoClick(-1, vec3(1, 2, 0), vec3(0, 0, 1), false, true),
              "error: a topology can have 20000 points at most");
    // The refused click must not have added its point before it gave up.
    EXPECT_EQ(d.figure().topoPoints.size(), 19999u);

    Drawing z;
    // A zero normal is finite, so it is not refused, but it has no direction to normalise and (0,
    // 0, 1) is stored instead.
    z.s.morvTopoClick(-1, vec3(1, 1, 0), vec3(0, 0, 0), false, true);
    EXPECT_EQ(z.figure().topoNormals[0], vec3(0, 0, 1));  // no usable normal
    z.s.morvTopoClick(-1, vec3(2, 1, 0), vec3(3, 0, 4), false, true);
    // (3, 0, 4) has length 5, which gives (0.6, 0, 0.8). The tolerance allows for rounding in the
    // division.
    EXPECT_LT(length(z.figure().topoNormals[1] - vec3(0.6f, 0, 0.8f)), 1e-6f);
}

TEST(TopologyDrawing, MirroredClicksSnapAndJoinPartners)
{
    // A mirrored pair (0 at x = 1, 1 at x = -1) with 0 selected.
    const std::vector<vec3> pair = {{1, 0, 0}, {-1, 0, 0}};
    {
        // Within 1% of the box's diagonal (sqrt 5) of the plane: snapped,
        // one point, joined to both partners.
        Drawing d(pair, {}, 0);
        // The box takes in the clicked point: x from -1 to 1 and y from 0 to 1, so the diagonal is
        // sqrt(5) = 2.236 and the limit 0.0224. The click at x = 0.02 is just inside it.
        d.s.morvTopoClick(-1, vec3(0.02f, 1, 0), vec3(0.6f, 0, 0.8f), true, true);
        const MorvSub& f = d.figure();
        ASSERT_EQ(f.topoPoints.size(), 3u);
        // Snapping sets x to exactly 0, so the point is its own mirror image.
        EXPECT_EQ(f.topoPoints[2], vec3(0, 1, 0));
        // The normal is laid into the plane as well: (0.6, 0, 0.8) loses its x part and is
        // normalised again to (0, 0, 1).
        EXPECT_EQ(f.topoNormals[2], vec3(0, 0, 1));
        EXPECT_EQ(f.topoEdges, (Edges{{0, 2}, {1, 2}}));
        EXPECT_EQ(f.topoSelected, 2);
    }
    {
        // Off the plane: the point and its mirror image, each joined to its
        // side's partner; the first is selected.
        Drawing d(pair, {}, 0);
        // 0.5 is far beyond the snapping limit, so this click has to produce two points and two
        // edges.
        d.s.morvTopoClick(-1, vec3(0.5f, 1, 0), vec3(0.6f, 0, 0.8f), true, true);
        const MorvSub& f = d.figure();
        ASSERT_EQ(f.topoPoints.size(), 4u);
        EXPECT_EQ(f.topoPoints[3], vec3(-0.5f, 1, 0));
        // Mirroring negates only the x part of the normal, as it does with the position.
        EXPECT_LT(length(f.topoNormals[3] - vec3(-0.6f, 0, 0.8f)), 1e-6f);
        EXPECT_EQ(f.topoEdges, (Edges{{0, 2}, {1, 3}}));
        EXPECT_EQ(f.topoSelected, 2);
    }
    {
        // Picking: an off-plane point joins its partner to the selected
        // point's partner; an on-plane point joins both sides.
        Drawing d({{1, 0, 0}, {-1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 2, 0}}, {}, 0);
        // The selected point 0 has partner 1 and the picked point 2 has partner 3, so {0, 2}
        // brings {1, 3} with it. Point 2 is selected afterwards, and the next pick starts from
        // there.
        d.s.morvTopoClick(2, vec3(0, 0, 0), vec3(0, 0, 0), true, true);
        EXPECT_EQ(d.figure().topoEdges, (Edges{{0, 2}, {1, 3}}));
        // Point 4 has x = 0 and is its own partner, so both edges end in it.
        d.s.morvTopoClick(4, vec3(0, 0, 0), vec3(0, 0, 0), true, true);
        EXPECT_EQ(d.figure().topoEdges, (Edges{{0, 2}, {1, 3}, {2, 4}, {3, 4}}));
        // From the on-plane point to an off-plane one: the partner edge too.
        d.s.morvTopoClick(0, vec3(0, 0, 0), vec3(0, 0, 0), true, true);
        EXPECT_EQ(d.figure().topoEdges, (Edges{{0, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 0}, {4, 1}}));
        // One undo step for each click, although each click added two edges.
        EXPECT_EQ(d.s.undoStack.size(), 3u);
    }
}

TEST(TopologyDrawing, DeleteWithMirrorRemovesBothPartners)
{
    // Point 2's partner is point 0, the lower index.
    Drawing d({{-1, 0, 0}, {3, 3, 0}, {1, 0, 0}, {0, 2, 0}}, {{0, 1}, {1, 2}, {2, 3}, {1, 3}}, 3);
    // Removing either partner first shifts the numbers above it, so the other must still be found:
    // without point 0, point 2 is point 1.
    EXPECT_EQ(d.s.morvTopoDeletePoint(2, true), "the point is deleted; 2 left");
    const MorvSub& f = d.figure();
    EXPECT_EQ(f.topoPoints, (std::vector<vec3>{{3, 3, 0}, {0, 2, 0}}));
    // The edges {0, 1}, {1, 2} and {2, 3} each touch a deleted point. {1, 3} survives and becomes
    // {0, 1}, as the two remaining points move down by one and by two.
    EXPECT_EQ(f.topoEdges, (Edges{{0, 1}}));
    // The selected point 3 is kept and now has index 1.
    EXPECT_EQ(f.topoSelected, 1);
    // An on-plane point is its own partner: only it goes.
    EXPECT_EQ(d.s.morvTopoDeletePoint(1, true), "the point is deleted; 1 left");
    // Deleting a pair counts as one step, so two undos are enough to get from one point back to
    // four.
    EXPECT_EQ(d.s.undoStack.size(), 2u);
    d.s.undo();
    d.s.undo();
    // Looked up through the scene again instead of through f, which was taken before the undos.
    EXPECT_EQ(d.s.activeTool()->ballFigure.topoPoints.size(), 4u);  // undo brings the whole topology back
}

TEST(TopologyDrawing, DropPointRenumbers)
{
    struct Case
    {
        int selected, want;
    };
    // Point 3 is dropped in each case. A selection above it moves down, the dropped point itself
    // leaves none, a lower one stays, and no selection stays none.
    for (const Case& c : {Case{5, 4}, Case{3, -1}, Case{1, 1}, Case{-1, -1}}) {
        MorvSub f;
        f.topoPoints.assign(6, vec3(0, 0, 0));
        f.topoNormals.assign(6, vec3(0, 0, 1));
        f.topoEdges = {{1, 5}, {3, 4}};
        f.topoSelected = c.selected;
        // Works on a bare figure without a scene. Edge {1, 5} follows its renumbered end to {1,
        // 4}, while {3, 4} goes with its point.
        topo::dropPoint(f, 3);
        EXPECT_EQ(f.topoEdges, (Edges{{1, 4}})) << c.selected;
        EXPECT_EQ(f.topoSelected, c.want) << c.selected;
        EXPECT_EQ(f.topoPoints.size(), 5u);
        EXPECT_EQ(f.topoNormals.size(), 5u);
    }
    MorvSub f;
    // Points 2 and 3 both lie near the mirror image of point 0, but point 3 is 0.001 away. The
    // tolerance therefore decides what counts as a partner: 1e-4 leaves point 3 without one, and
    // 0.01 gives it point 0.
    f.topoPoints = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, 0.001f, 0}};
    EXPECT_EQ(topo::mirrorOf(f, 0, 1e-4f), 2);  // the lowest match
    EXPECT_EQ(topo::mirrorOf(f, 1, 1e-4f), 1);  // on the plane
    EXPECT_EQ(topo::mirrorOf(f, 3, 1e-4f), -1);
    EXPECT_EQ(topo::mirrorOf(f, 3, 0.01f), 0);
    // An index past the end or below 0 gives -1, the same answer as a point without a partner. The
    // wide tolerance of 1 shows that the index alone is the reason.
    EXPECT_EQ(topo::mirrorOf(f, 4, 1), -1);
    EXPECT_EQ(topo::mirrorOf(f, -1, 1), -1);
}

TEST(TopologyDrawing, TakeByIndexAndNext)
{
    Drawing d;
    Mesh cube = testmesh::cube();
    cube.name = "Box";
    // The cube is put together by hand, so its attributes and connectivity are brought up to date
    // before the normals are computed from them.
    cube.ensureAttributes();
    cube.topologyChanged();
    cube.computeNormals();
    d.s.add(std::move(cube));  // subtool 3, after the figure
    // Back to the figure, since taking topology works on the active subtool, and then a clean undo
    // stack for the label check.
    d.s.active = 1;
    d.s.undoStack.clear();
    // The next shown one after the figure is the cube.
    EXPECT_EQ(d.s.morvTopoTake(-1), "the polygons of \"Box\" are the topology now: 8 points, 12 edges");
    EXPECT_EQ(d.lastLabel(), "Topology: Select Topo");
    const MorvSub& f = d.figure();
    EXPECT_EQ(f.topoNormals.size(), 8u);
    // The topology stores edges only; the faces are found again as closed loops in them.
    EXPECT_EQ(d.s.morvTopoFaces(f).size(), 6u);  // the cube's quads come back
    // Two quads share each edge of the cube. Storing it with the lower index first is what lets
    // the second one be recognised, so 12 edges remain and not 24.
    for (const auto& e : f.topoEdges) EXPECT_LT(e[0], e[1]);

    const std::string cannot =
        "error: that subtool cannot be taken as topology (another subtool with polygons and 20000 points at most)";
    EXPECT_EQ(d.s.morvTopoTake(1), cannot);  // the figure itself
    EXPECT_EQ(d.s.morvTopoTake(3), cannot);  // no such subtool
    // Hides both possible sources, so the search for the next shown subtool must come back empty.
    d.s.tools[0]->visible = false;
    d.s.tools[2]->visible = false;
    // Earlier takes have left steps on the stack, so the count is compared instead of asking for
    // an empty stack.
    const size_t steps = d.s.undoStack.size();
    EXPECT_EQ(d.s.morvTopoTake(-1), "error: no other subtool that shows has 20000 points or fewer (lower its "
                                    "subdivision level, or DuriVozi it first)");
    EXPECT_EQ(d.s.undoStack.size(), steps);
    EXPECT_EQ(d.s.morvTopoTake(0).rfind("the polygons of", 0), 0u);  // hidden is fine by index
    // A grid of 4 x 4 cells has 5 x 5 points. They replace the cube's 8 points and are not added
    // to them.
    EXPECT_EQ(d.figure().topoPoints.size(), 25u);

    // A single bad coordinate must refuse the whole subtool, with the 25 points taken before left
    // in place.
    d.s.tools[2]->mesh().positions[3].y = std::numeric_limits<float>::infinity();
    EXPECT_EQ(d.s.morvTopoTake(2), "error: that subtool has points that are not finite numbers; it cannot be topology");
    EXPECT_EQ(d.figure().topoPoints.size(), 25u);

    // 143 * 143 is 20449, above the limit of 20000. Naming the subtool by index does not get round
    // the limit.
    d.s.tools[2]->setMesh(testmesh::grid(142));  // 143 x 143 points: too many
    EXPECT_EQ(d.s.morvTopoTake(2), cannot);
}

TEST(TopologyDrawing, PickNearestInFront)
{
    // Point 0 is far along the ray, 1 lies behind its start, and 2 and 3 are at the same depth
    // with point 2 set 0.05 to the side.
    Drawing d({{0, 0, 5}, {0, 0, -1}, {0, 0.05f, 2}, {0, 0, 2}}, {}, -1);
    // The direction has length 2 on purpose: the distances must not depend on it being a unit
    // vector.
    const Ray ray{{0, 0, 0}, {0, 0, 2}};
    EXPECT_EQ(d.s.morvTopoPick(ray, 0.1f), 2);  // 2 and 3 tie along the ray: the lower index
    // A radius of 0.01 leaves out point 2, so point 3, exactly on the ray, is the one picked.
    EXPECT_EQ(d.s.morvTopoPick(ray, 0.01f), 3);
    // Turned round, the ray has only point 1 in front of it; the others are now behind its start.
    EXPECT_EQ(d.s.morvTopoPick(Ray{{0, 0, 0}, {0, 0, -1}}, 0.1f), 1);
    EXPECT_EQ(d.s.morvTopoPick(Ray{{5, 0, 0}, {0, 0, 1}}, 0.1f), -1);
    // With the grid active there is no topology to pick from, and the answer is the same -1 as for
    // a miss.
    d.s.active = 0;
    EXPECT_EQ(d.s.morvTopoPick(ray, 0.1f), -1);
}

TEST(TopologyDrawing, ThePreviewEachCallLeaves)
{
    struct Case
    {
        const char* name;
        // Values of skinPreview: in these rows 1 is the unified preview, 2 the adaptive one and 0
        // none. Clicking and taking switch it off, and deleting a point keeps it. Clearing keeps
        // the unified preview but ends the adaptive one.
        int before, after;
        std::function<std::string(Scene&)> call;
    };
    const Case cases[] = {
        {"click", 1, 0, [](Scene& s) { return s.morvTopoClick(-1, vec3(3, 3, 0), vec3(0, 0, 1), false, true); }},
        {"take", 1, 0, [](Scene& s) { return s.morvTopoTake(0); }},
        {"delete", 1, 1, [](Scene& s) { return s.morvTopoDeletePoint(0, false); }},
        {"clear from unified", 1, 1, [](Scene& s) { return s.morvTopoClear(); }},
        {"clear from adaptive", 2, 0, [](Scene& s) { return s.morvTopoClear(); }},
    };
    for (const Case& c : cases) {
        Drawing d(kStrip, kStripEdges, 2);
        d.figure().unifiedResolution = 16;  // a coarse skin keeps the unified preview quick
        // Set directly and just before the call, so that a difference afterwards comes from the
        // call alone.
        d.figure().skinPreview = c.before;
        // The call must have succeeded; a refusal that changed nothing would otherwise pass the
        // rows that expect the preview to stay.
        EXPECT_EQ(c.call(d.s).rfind("error: ", 0), std::string::npos) << c.name;
        EXPECT_EQ(d.figure().skinPreview, c.after) << c.name;
    }
}
