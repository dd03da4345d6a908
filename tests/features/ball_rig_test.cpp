// Posing a mesh with a ball figure: choosing the mesh, binding, re-posing
// on moves, sizes, stretches and undo, the causes that unbind, and the same
// result on any number of threads.
#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "scene/scene.h"

namespace
{
// The start-up sphere (radius 1 at the origin) below a figure of the given
// balls, the figure active, no undo step left.
struct Rig
{
    Scene s;
    // The balls are written straight into the figure, past the scene's own editing calls, so
    // morvRebuild must follow before anything reads the new figure. The undo stack is emptied last
    // because morvNew and the rebuild come first; tests can then read the stack as the steps of
    // their own calls.
    explicit Rig(const std::vector<MorvBall>& balls)
    {
        s.morvNew();
        figure().ballFigure.balls = balls;
        s.morvRebuild(&figure());
        s.undoStack.clear();
    }
    // Looked up by index at each call: the answer is the figure only while it stays subtool 1. A
    // test that removes or adds subtools before it must not count on this.
    SubTool& figure() { return *s.tools[1]; }
    SubTool& mesh() { return *s.tools[0]; }
    // The live points, which a re-pose overwrites. A test that compares across a pose has to copy
    // them first, as the rest and posed vectors below do.
    std::vector<vec3>& points() { return mesh().mesh().positions; }
};

// The comparison is strict and is false for a NaN distance, so a point that went non-finite fails
// the test instead of slipping through.
bool near(vec3 a, vec3 b, float tol = 1e-4f) { return length(a - b) < tol; }

// A root below the centre and one child above: a single link along y.
std::vector<MorvBall> upright() { return {MorvBall{vec3(0, -0.5f, 0), 0.3f, -1}, MorvBall{vec3(0, 0.5f, 0), 0.3f, 0}}; }
}  // namespace

// With one ball there is no link to blend or turn along, so a move has to be a pure translation
// and a new radius a pure scaling. That lets the expected place of each point be written down
// directly.
TEST(BallRig, OneBallFollowsMoveAndSize)
{
    Rig r({MorvBall{vec3(0.1f, 0, 0), 0.4f, -1}});
    const std::string text = r.s.morvRigBind(true);
    // Both searches must find the same spot, so exactly one word without spaces stands in front of
    // " points of".
    EXPECT_EQ(text.find(" points of \"" + r.mesh().name + "\" follow the figure"), text.find(' '));
    ASSERT_EQ(r.s.rigBound, 1);
    const std::vector<vec3> rest = r.points();
    // Each point owns three consecutive slots in rigLinks and rigWeights. Here the first slot
    // carries link 0 at full weight and the second carries none; a stride of 97 samples the sphere
    // cheaply.
    for (size_t i = 0; i < rest.size(); i += 97) {
        EXPECT_EQ(r.s.rigLinks[3 * i], 0);
        EXPECT_FLOAT_EQ(r.s.rigWeights[3 * i], 1.0f);
        EXPECT_EQ(r.s.rigWeights[3 * i + 1], 0.0f);
    }
    // The centre goes from (0.1, 0, 0) to (0.6, 1, 0), so each point must shift by (0.5, 1, 0).
    r.s.morvMove(0, vec3(0.6f, 1, 0), true, true);
    for (size_t i = 0; i < rest.size(); ++i) ASSERT_TRUE(near(r.points()[i], rest[i] + vec3(0.5f, 1, 0))) << i;
    r.s.morvRadius(0, 0.8f, true);  // twice the size: scaled about the ball's centre
    const vec3 c(0.6f, 1, 0);
    // The radius goes from 0.4 to 0.8, a factor of 2 about c. A rest point at (1, 0, 0) was moved
    // to (1.5, 1, 0), which is 0.9 from c along x, and ends at 0.6 + 1.8 = 2.4.
    for (size_t i = 0; i < rest.size(); ++i)
        ASSERT_TRUE(near(r.points()[i], c + (rest[i] + vec3(0.5f, 1, 0) - c) * 2)) << i;
}

TEST(BallRig, IdentityAfterBindingAndProportionalStretch)
{
    Rig r(upright());
    // rfind with position 0 is a prefix test. The text numbers subtools from 1, so "subtool 1" is
    // tools[0].
    EXPECT_EQ(r.s.morvRigSelect(-1).rfind("the figure will pose subtool 1, ", 0), 0u);
    r.s.morvRigBind(true);
    const std::vector<vec3> rest = r.points();
    // Nothing has changed since binding, so a re-pose must give the rest points back, under a
    // tighter tolerance than the moved poses get.
    r.s.morvRigApply();
    for (size_t i = 0; i < rest.size(); ++i) ASSERT_TRUE(near(r.points()[i], rest[i], 1e-5f)) << i;

    // The link doubles its length with the root in place.
    r.s.morvMove(1, vec3(0, 1.5f, 0), true, true);
    for (size_t i = 0; i < rest.size(); ++i) {
        const vec3 p = rest[i];
        // Three zones along y: at or below the root nothing moves, between the balls heights are
        // stretched by 2 from the root, and above the child all shifts by 1. Height 0 becomes -0.5
        // + 2 * 0.5 = 0.5. At 0.5 the middle and upper formulas both give 1.5, so the zones join
        // without a step.
        const float y = p.y <= -0.5f ? p.y : p.y < 0.5f ? -0.5f + 2 * (p.y + 0.5f) : p.y + 1;
        ASSERT_TRUE(near(r.points()[i], vec3(p.x, y, p.z))) << i;
    }
    // Half a turn negates the offsets across the link.
    r.s.morvMove(1, vec3(0, -1.5f, 0), true, true);
    // The child is now 1 below the root, where it was 1 above at binding, so the link has its rest
    // length again and the offsets across it keep their size. Points level with or beyond the
    // balls are skipped, and the height is not checked.
    for (size_t i = 0; i < rest.size(); ++i) {
        const vec3 p = rest[i];
        if (p.y <= -0.5f || p.y >= 0.5f) continue;
        const vec3 q = r.points()[i];
        ASSERT_NEAR(q.x, -p.x, 1e-4f) << i;
        ASSERT_NEAR(q.z, -p.z, 1e-4f) << i;
    }
}

TEST(BallRig, UnbindCauses)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything; each
        // gets its own bound Rig.
        void (*change)(Rig&);
        const char* status;  // nullptr: the rig is ended without a word
    };
    const Case cases[] = {
        {"insert", [](Rig& r) { r.s.morvInsert(1); },
         "The mesh is unbound: the figure or the mesh is not what was bound any more"},
        {"reparent",
         [](Rig& r) {
             // The ball count stays the same and only the parent differs, so a check of counts
             // alone would miss this. That is why it has a status text of its own.
             r.figure().ballFigure.balls[1].parent = -1;
             r.s.morvRebuild(&r.figure());
         },
         "The mesh is unbound: the figure's links changed"},
        {"points",
         [](Rig& r) {
             // The new sphere has other points than the ones bound. setMesh is called on the
             // subtool, not on the scene, and the scene call that follows is morvRebuild.
             r.mesh().setMesh(prim::sphere(1, 8));
             r.s.morvRebuild(&r.figure());
         },
         "The mesh is unbound: the figure or the mesh is not what was bound any more"},
        {"delete mesh",
         [](Rig& r) {
             // remove works on the active subtool, so the mesh must be made active first or the
             // figure would go instead.
             r.s.active = 0;
             r.s.remove();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        Rig r(upright());
        // Binding has to succeed first; otherwise the zero in rigBound below would say nothing
        // about the change.
        ASSERT_EQ(r.s.morvRigBind(true).rfind("error", 0), std::string::npos) << c.what;
        c.change(r);
        EXPECT_EQ(r.s.rigBound, 0) << c.what;
        if (c.status) {
            EXPECT_EQ(r.s.status, c.status) << c.what;
        } else {
            // Losing the mesh goes further than unbinding: the choice of mesh is dropped too. Undo
            // then restores the subtool but neither the choice nor the binding.
            EXPECT_EQ(r.s.rigMesh, nullptr) << c.what;
            ASSERT_TRUE(r.s.undo());  // the mesh is back, the rig stays ended
            EXPECT_EQ(r.s.rigBound, 0) << c.what;
            EXPECT_EQ(r.s.rigMesh, nullptr) << c.what;
        }
    }
    // The order walks through the rig's states: never bound, bound, unbound with the mesh still
    // chosen, then no mesh chosen. Unbinding twice is answered plainly, while deleting a rig that
    // has no mesh is an error.
    Rig r(upright());
    EXPECT_EQ(r.s.morvRigBind(false), "the mesh is not bound");
    r.s.morvRigBind(true);
    EXPECT_EQ(r.s.morvRigBind(false), "the mesh is unbound and stays in its pose");
    EXPECT_NE(r.s.rigMesh, nullptr);  // Bind Mesh can bind again
    EXPECT_EQ(r.s.morvRigDelete(), "the figure poses no mesh now (the mesh itself stays, as it is)");
    EXPECT_EQ(r.s.morvRigDelete(), "error: no mesh is selected for posing");
}

TEST(BallRig, SelectSkipsWrapsAndTakesHiddenByIndex)
{
    Rig r(upright());
    Scene& s = r.s;
    // 0 sphere, 1 figure, 2 hidden sphere, 3 sphere, 4 another figure.
    s.add(prim::sphere(1, 6));
    s.tools[2]->visible = false;
    s.add(prim::sphere(1, 6));
    s.morvNew();
    // The later calls added subtools, so the first figure is made active again; the search for a
    // mesh starts from it.
    s.active = 1;
    // From figure 1 the search passes hidden subtool 2 and stops at 3. The next call goes on from
    // that choice, not from the figure again, so it passes 4 and wraps to 0.
    s.morvRigSelect(-1);
    EXPECT_EQ(s.rigMesh, s.tools[3].get());
    s.morvRigSelect(-1);
    EXPECT_EQ(s.rigMesh, s.tools[0].get());  // past the other figure, round the end
    // An explicit index counts from 0 and may name a hidden subtool, unlike the search.
    s.morvRigSelect(2);
    EXPECT_EQ(s.rigMesh, s.tools[2].get());
    const char* refused =
        "error: that subtool cannot be posed (it must be another subtool with polygons, and not a MorvSphere figure)";
    // 1 is the active figure itself, 4 is another figure and 5 is one past the last subtool. None
    // of the refusals may disturb the earlier choice.
    for (int n : {1, 4, 5}) EXPECT_EQ(s.morvRigSelect(n), refused) << n;
    EXPECT_EQ(s.rigMesh, s.tools[2].get());
    s.active = 0;
    EXPECT_EQ(s.morvRigSelect(-1).rfind("error: this subtool is not a MorvSphere figure", 0), 0u);
}

TEST(BallRig, StepsIntoTheMeshButNotFromItsFace)
{
    struct Case
    {
        vec3 at;
        bool steps;
    };
    for (const Case& c : {Case{vec3(3, 2, 4), true}, Case{vec3(1, 0.2f, 0), false}}) {
        Rig r({MorvBall{c.at, 0.2f, -1}, MorvBall{c.at + vec3(0.5f, 0, 0), 0.2f, 0}});
        vec3 lo, hi;
        r.mesh().mesh().bounds(lo, hi);
        // The measured bound is copied instead of writing 1, so the centre lies exactly on the
        // face. This sets the rule that a root on the boundary counts as inside.
        if (!c.steps) r.figure().ballFigure.balls[0].center.x = hi.x;  // on the box face
        // A copy, because stepping in rewrites the balls in place; it is taken after the edit
        // above so that it holds the true starting state.
        const std::vector<MorvBall> before = r.figure().ballFigure.balls;
        const std::string text = r.s.morvRigSelect(-1);
        EXPECT_EQ(text.find(", and has stepped into it") != std::string::npos, c.steps) << text;
        const std::vector<MorvBall>& after = r.figure().ballFigure.balls;
        if (c.steps) {
            EXPECT_EQ(r.s.undoStack.back()->label, "MorvSphere: Step Into Mesh");
            // Equal sums mean equal midpoints: the figure's middle lands on the middle of the box
            // in x and z. The x centres start at 3 and 3.5, so their sum drops from 6.5 to that of
            // the box. The height is left alone.
            EXPECT_NEAR(after[0].center.x + after[1].center.x, lo.x + hi.x, 1e-5f);
            EXPECT_NEAR(after[0].center.z + after[1].center.z, lo.z + hi.z, 1e-5f);
            EXPECT_FLOAT_EQ(after[0].center.y, before[0].center.y);
        } else {
            // Choosing a mesh takes no undo step by itself; only the step into the mesh does.
            EXPECT_TRUE(r.s.undoStack.empty());
            EXPECT_EQ(after[0].center, before[0].center);
        }
    }
}

TEST(BallRig, RefusesALowerLevelAndRebindsAtTheNewPose)
{
    Rig r(upright());
    SubTool& m = r.mesh();
    // The coarse sphere goes in front, since levels run from lowest to highest. The original mesh
    // becomes level 1 and level 0 is then the one that shows.
    m.levels.insert(m.levels.begin(), prim::sphere(1, 8));
    m.level = 0;
    m.fixLevelLists();
    EXPECT_EQ(r.s.morvRigBind(true),
              "error: go to the highest subdivision level of the mesh first (or delete the lower levels): posing "
              "moves the level that shows");
    EXPECT_EQ(r.s.rigBound, 0);
    m.level = 1;
    r.s.morvRigBind(true);
    ASSERT_EQ(r.s.rigBound, 1);
    r.s.morvMove(1, vec3(0.3f, 0.5f, 0), true, true);
    const std::vector<vec3> posed = r.points();
    // Binding while already bound is allowed and starts afresh. The copy in rigRest must equal the
    // posed points exactly, and a re-pose with the figure untouched must then leave them alone.
    r.s.morvRigBind(true);  // bound again: the pose is the new rest
    EXPECT_EQ(r.s.rigRest, posed);
    r.s.morvRigApply();
    for (size_t i = 0; i < posed.size(); ++i) ASSERT_TRUE(near(r.points()[i], posed[i], 1e-5f));
}

TEST(BallRig, UndoAndRedoRepose)
{
    Rig r(upright());
    const std::vector<vec3> before = r.points();
    r.s.morvRigBind(true);
    EXPECT_EQ(r.s.undoStack.back()->label, "Bind Mesh");
    r.s.morvMove(1, vec3(0.4f, 0.9f, 0), true, true);
    const std::vector<vec3> posed = r.points();
    // Guards the rest of the test: if neither the first nor the last point had moved, the undo
    // checks would pass without proving anything.
    ASSERT_FALSE(near(posed[0], before[0], 1e-3f) && near(posed.back(), before.back(), 1e-3f));
    ASSERT_TRUE(r.s.undo());
    for (size_t i = 0; i < before.size(); ++i) ASSERT_TRUE(near(r.points()[i], before[i], 1e-5f)) << i;
    ASSERT_TRUE(r.s.redo());
    for (size_t i = 0; i < posed.size(); ++i) ASSERT_TRUE(near(r.points()[i], posed[i], 1e-5f)) << i;
    // The first undo takes back the move again, the second takes back the bind step. Undoing "Bind
    // Mesh" does not release the rig, so rigBound stays 1.
    ASSERT_TRUE(r.s.undo());
    ASSERT_TRUE(r.s.undo());  // "Bind Mesh": the points as they were, still bound
    EXPECT_EQ(r.s.status, "Undo: Bind Mesh");
    EXPECT_EQ(r.s.rigBound, 1);
    for (size_t i = 0; i < before.size(); ++i) ASSERT_TRUE(near(r.points()[i], before[i], 1e-5f)) << i;
}

TEST(BallRig, LongTextsEndOnACharacterBoundary)
{
    Rig r(upright());
    std::string name;
    for (int i = 0; i < 120; ++i) name += "\xC3\xA9";  // 240 bytes of two-byte letters
    r.mesh().name = name;
    const std::string chose = r.s.morvRigSelect(-1), bound = r.s.morvRigBind(true);
    // The name alone is 240 bytes, longer than either limit, so a text that quotes it has to be
    // cut.
    EXPECT_LE(chose.size(), 239u);
    EXPECT_LE(bound.size(), 199u);
    for (const std::string* t : {&chose, &bound}) {
        size_t twoByte = 0;
        // Both bytes of such a letter are 0x80 or above, so whole letters give an even count. 80
        // letters give 160; a cut through the next one would leave 161.
        for (unsigned char c : *t) twoByte += c >= 0x80;
        EXPECT_EQ(twoByte % 2, 0u) << *t;  // no letter cut in half
    }
}

TEST(BallRig, SameOnOneAndEightThreads)
{
    // The thread count is a setting of the whole process, so it is put back for the tests that run
    // after this one.
    const int saved = omp_get_max_threads();
    std::vector<int32_t> links[2];
    std::vector<float> weights[2];
    std::vector<vec3> posed[2];
    for (int k = 0; k < 2; ++k) {
        omp_set_num_threads(k == 0 ? 1 : 8);
        // Ball 1 has two children, so three links meet there and points near the fork can be
        // shared between links. The rig is built anew for each thread count so that neither run
        // starts from the other's state.
        Rig r({MorvBall{vec3(0, -0.6f, 0), 0.3f, -1}, MorvBall{vec3(0, 0, 0), 0.35f, 0},
               MorvBall{vec3(0.5f, 0.4f, 0), 0.2f, 1}, MorvBall{vec3(-0.5f, 0.4f, 0), 0.2f, 1}});
        r.mesh().setMesh(prim::sphere(1, 64));  // 24k points: the loops run in parallel
        r.s.morvRigBind(true);
        r.s.morvTurn(2, vec3(0, 0, 1), 30, true, true);
        links[k] = r.s.rigLinks;
        weights[k] = r.s.rigWeights;
        posed[k] = r.points();
    }
    omp_set_num_threads(saved);
    // Compared exactly, without a tolerance: even a sum taken in another order would show as a
    // difference.
    EXPECT_EQ(links[0], links[1]);
    EXPECT_EQ(weights[0], weights[1]);
    EXPECT_EQ(posed[0], posed[1]);
}

// Re-posing moves only the points of links whose balls changed while the
// posed level holds the last pose. After every step of each sequence the
// level (points, normals, boxes and the query copy) is the one a full
// re-pose gives, at 1 and 8 threads (every step ends in a re-pose).
TEST(BallRig, KeptPoseEqualsAFullRepose)
{
    using Step = std::function<void(Scene&)>;
    // Builds a step from an offset, not a target. The centre is read when the step runs, so it is
    // right after earlier moves, undo or redo.
    auto move = [](int n, vec3 by) {
        return Step([n, by](Scene& s) {
            const vec3 c = s.tools[1]->ballFigure.balls[size_t(n)].center;
            s.active = 1;
            s.morvMove(n, c + by, true, true);
        });
    };
    const Step grow = [](Scene& s) {
        s.active = 1;
        s.morvRadius(3, 0.26f, true);
    };
    const Step turn = [](Scene& s) {
        s.active = 1;
        s.morvTurn(1, vec3(0, 0, 1), 25, true, true);
    };
    const Step undo = [](Scene& s) { s.undo(); };
    const Step redo = [](Scene& s) { s.redo(); };
    const Step again = [](Scene& s) { s.morvRigApply(); };
    // Points of the posed mesh moved as a stroke would, its normals and
    // boxes kept current, then a re-pose.
    const Step sculpt = [](Scene& s) {
        // The raised points mean the level no longer holds the last pose. A re-pose that still
        // skipped the unchanged links would leave every seventh point of theirs 0.01 too high and
        // differ from the full one.
        Mesh& m = s.tools[0]->mesh();
        std::vector<int> moved;
        for (size_t i = 0; i < m.positions.size(); i += 7) {
            m.positions[i] += vec3(0, 0.01f, 0);
            moved.push_back(int(i));
        }
        m.pointsMoved(moved);
        s.morvRigApply();
    };
    const Step rebind = [](Scene& s) {
        s.active = 1;
        s.morvRigBind(true);
        s.morvRigApply();
    };
    struct Row
    {
        const char* what;
        std::vector<Step> steps;
    };
    // Each row aims at one way the kept pose could go stale. The undo row goes back twice in a
    // row, past the move to the bind step, before it redoes; the row that repeats a pose ends with
    // a move by zero.
    const std::vector<Row> rows = {
        {"moves of one ball and of another", {move(2, vec3(0.1f, 0.05f, 0)), move(2, vec3(0, 0.1f, 0)), move(1, vec3(0.05f, 0, 0))}},
        {"a size and a turn", {grow, turn, move(3, vec3(-0.1f, 0, 0.05f))}},
        {"undo and redo", {move(2, vec3(0.1f, 0, 0)), undo, redo, undo, undo, redo}},
        {"the same pose again", {move(2, vec3(0.1f, 0, 0)), again, again, move(2, vec3(0, 0, 0))}},
        {"the posed mesh sculpted between moves", {move(2, vec3(0.1f, 0, 0)), sculpt, move(3, vec3(0, 0.1f, 0)), sculpt, again}},
        {"bound again at the new pose", {move(2, vec3(0.1f, 0, 0)), rebind, move(2, vec3(-0.1f, 0, 0)), move(0, vec3(0, 0.05f, 0))}},
    };
    const int saved = omp_get_max_threads();
    for (int threads : {1, 8}) {
        omp_set_num_threads(threads);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " on " + std::to_string(threads) + " threads");
            Rig r({MorvBall{vec3(0, -0.6f, 0), 0.3f, -1}, MorvBall{vec3(0, 0, 0), 0.35f, 0},
                   MorvBall{vec3(0.5f, 0.4f, 0), 0.2f, 1}, MorvBall{vec3(-0.5f, 0.4f, 0), 0.2f, 1}});
            r.mesh().setMesh(prim::sphere(1, 64));  // 24k points: the loops run in parallel
            r.s.morvRigBind(true);
            for (size_t k = 0; k < row.steps.size(); ++k) {
                row.steps[k](r.s);
                ASSERT_EQ(r.s.rigBound, 1) << k;
                // A full copy, since the re-pose below writes into the same mesh.
                const Mesh kept = r.mesh().mesh();
                // Forgetting the last pose removes what the shortcut relies on. The full re-pose
                // that follows is also the state from which the next step starts.
                r.s.rigPosed.clear();  // the next re-pose is a full one
                r.s.morvRigApply();
                const Mesh& full = r.mesh().mesh();
                ASSERT_EQ(kept.positions, full.positions) << k;
                ASSERT_EQ(kept.normals, full.normals) << k;
                // The sizes are checked first so that the loop can index both node lists.
                ASSERT_EQ(kept.bvhNodes.size(), full.bvhNodes.size()) << k;
                for (size_t n = 0; n < kept.bvhNodes.size(); ++n)
                    ASSERT_TRUE(kept.bvhNodes[n].lo == full.bvhNodes[n].lo && kept.bvhNodes[n].hi == full.bvhNodes[n].hi)
                        << k << " node " << n;
                ASSERT_TRUE(kept.bvhPack.words == full.bvhPack.words) << k;
                // The rays start on a circle of radius 3 and run level towards the axis, from
                // heights between -0.3 and 0.3. 64 steps of 0.1 make 6.3 radians, about one full
                // turn. They test the query data in use, and a miss has to match as well as a hit.
                for (int ray = 0; ray < 64; ++ray) {
                    const float a = 0.1f * float(ray);
                    const Ray q{vec3(3 * std::cos(a), 0.3f * std::sin(3 * a), 3 * std::sin(a)),
                                vec3(-std::cos(a), 0, -std::sin(a))};
                    const MeshHit x = kept.raycast(q), y = full.raycast(q);
                    ASSERT_EQ(x.face, y.face) << k << " ray " << ray;
                    ASSERT_EQ(x.t, y.t) << k << " ray " << ray;
                }
            }
        }
    }
    omp_set_num_threads(saved);
}
