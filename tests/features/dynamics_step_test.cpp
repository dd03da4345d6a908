// The cloth run's step on small fixtures: rest, held points, the push
// modes, shrink and liquify, collisions with other subtools, the floor and
// itself, a free fall against the scheme's closed form, list changes,
// refusals and thread counts.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "scene/scene.h"
#include "tests/features/dyn_fixtures.h"
#include "tests/test_meshes.h"

using dynfix::mesh;

namespace
{
bool refused(const std::string& s) { return s.compare(0, 5, "error") == 0; }

Mesh& level(Scene& s) { return s.activeTool()->mesh(); }

// Scales the active level's points about their centre.
void shrinkBy(Scene& s, float f)
{
    Mesh& m = level(s);
    vec3 c;
    for (vec3 p : m.positions) c += p;
    c = c / float(m.positions.size());
    for (vec3& p : m.positions) p = c + (p - c) * f;
    m.computeNormals();
}

float side(const Mesh& m, int a, int b) { return length(m.positions[size_t(b)] - m.positions[size_t(a)]); }
}  // namespace

TEST(DynamicsStep, NoStepsStillMarksTheSubtoolChanged)
{
    Scene s;
    dynfix::fill(s, {testmesh::grid(1)});
    ASSERT_FALSE(refused(s.dynStart()));
    s.dynTopSpeed = 0.6f;
    s.modified = 0;
    const int count = s.activeTool()->changeCount;
    EXPECT_EQ(s.dynStep(0), "simulated 0 step(s), 0 in all; the fastest point moves 0.01 polygon sizes a step");
    EXPECT_EQ(s.activeTool()->changeCount, count + 1);
    EXPECT_EQ(s.modified, 1);
    EXPECT_EQ(s.dynSteps, 0);
}

TEST(DynamicsStep, AtRestWithoutForcesNothingMoves)
{
    // The far box's faces at z = 0 and y = 0 lie level with the grid's
    // points: far from the box, they are not behind it.
    Scene s;
    Mesh far = testmesh::cube();
    for (vec3& p : far.positions) p.x += 50;
    far.topologyChanged();
    dynfix::fill(s, {testmesh::grid(4), far});
    s.dyn.gravity = false;
    s.dyn.selfCollision = true;
    const std::vector<vec3> start = level(s).positions;
    for (int k = 0; k < 5; ++k) ASSERT_FALSE(refused(s.dynStep(2)));
    EXPECT_EQ(level(s).positions, start);
    EXPECT_EQ(s.dynVelocity, std::vector<vec3>(start.size(), vec3(0, 0, 0)));
    EXPECT_EQ(s.dynTopSpeed, 0.0f);
    EXPECT_EQ(s.dynSteps, 10);
}

TEST(DynamicsStep, HeldPointsNeverMove)
{
    Scene s;
    Mesh cloth = dynfix::sheet(2, 8, 1.2f);
    cloth.mask.assign(cloth.positions.size(), 0);
    for (size_t i = 0; i < cloth.positions.size(); ++i)
        if (cloth.positions[i].x < 0) cloth.mask[i] = 1;
    dynfix::fill(s, {cloth, prim::sphere(1, 8)});
    s.dyn.selfCollision = true;
    s.dyn.mode = 1;
    for (int k = 0; k < 20; ++k) ASSERT_FALSE(refused(s.dynStep(1)));
    const Mesh& m = level(s);
    float moved = 0;
    for (size_t i = 0; i < m.positions.size(); ++i) {
        if (cloth.mask[i] > 0.5f) {
            EXPECT_EQ(m.positions[i], cloth.positions[i]) << i;
            EXPECT_EQ(s.dynVelocity[i], vec3(0, 0, 0)) << i;
        } else {
            moved = std::max(moved, length(m.positions[i] - cloth.positions[i]));
        }
    }
    EXPECT_GT(moved, 0.05f);
}

TEST(DynamicsStep, ExpandAndContractScaleTheRestLengthsWithinTheirLimits)
{
    struct Case
    {
        int mode;
        float amount;
        float rate;   // per step
        float limit;
    };
    for (const Case& c : {Case{3, 2.5f, 1.01f, 4.0f}, Case{4, 10, 0.96f, 0.25f}}) {
        SCOPED_TRACE(c.mode);
        Scene s;
        dynfix::fill(s, {testmesh::grid(2)});
        s.dyn.gravity = false;
        s.dyn.mode = c.mode;
        (c.mode == 3 ? s.dyn.expandAmount : s.dyn.contractAmount) = c.amount;
        ASSERT_FALSE(refused(s.dynStep(10)));
        EXPECT_NEAR(s.dynRestScale, std::pow(c.rate, 10.0f), 1e-4f);
        // It carries over from call to call, up to its limit.
        ASSERT_FALSE(refused(s.dynStep(5)));
        EXPECT_NEAR(s.dynRestScale, std::pow(c.rate, 15.0f), 1e-4f);
        ASSERT_FALSE(refused(s.dynStep(400)));
        EXPECT_EQ(s.dynRestScale, c.limit);
        // A new start begins at 1 again.
        ASSERT_FALSE(refused(s.dynStart()));
        EXPECT_EQ(s.dynRestScale, 1.0f);
    }
}

TEST(DynamicsStep, ShrinkSparesCompressedEdgesButNotDiagonals)
{
    struct Case
    {
        const char* name;
        Mesh mesh;
        bool shrink;
        float firmness;
        bool grows;
    };
    const Mesh quad = mesh({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 3, 2, 1}});
    const std::vector<Case> cases = {
        {"triangle, shrink on", dynfix::triangle(0), true, 0.4f, false},
        {"triangle, shrink off", dynfix::triangle(0), false, 0.4f, true},
        {"quad, shrink on, no firmness", quad, true, 0, false},
        {"quad, shrink on, firm", quad, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        dynfix::fill(s, {c.mesh});
        s.dyn.gravity = false;
        s.dyn.allowShrink = c.shrink;
        s.dyn.firmness = c.firmness;
        ASSERT_FALSE(refused(s.dynStart()));
        shrinkBy(s, 0.5f);
        const std::vector<vec3> before = level(s).positions;
        const float across = side(level(s), 0, 2);
        ASSERT_FALSE(refused(s.dynStep(1)));
        if (c.grows)
            EXPECT_GT(side(level(s), 0, 2), across * 1.01f);
        else
            EXPECT_EQ(level(s).positions, before);
    }
}

TEST(DynamicsStep, LiquifyLeavesFirmnessOnlyTheDamping)
{
    auto run = [](bool liquify, float firmness, std::vector<vec3>& velocity) {
        Scene s;
        dynfix::fill(s, {mesh({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 3, 2, 1}})});
        s.dyn.gravity = false;
        s.dyn.liquify = liquify;
        s.dyn.firmness = firmness;
        EXPECT_FALSE(refused(s.dynStart()));
        level(s).positions[2] = vec3(1.5f, 0, 1.5f);  // the diagonal pulled long
        EXPECT_FALSE(refused(s.dynStep(1)));
        velocity = s.dynVelocity;
        return level(s).positions;
    };
    std::vector<vec3> soft, firm;
    const std::vector<vec3> a = run(true, 0, soft), b = run(true, 1, firm);
    EXPECT_EQ(a, b);
    for (size_t i = 0; i < soft.size(); ++i) {
        EXPECT_NEAR(firm[i].x, soft[i].x * (0.955f / 0.985f), 1e-5f) << i;
        EXPECT_NEAR(firm[i].z, soft[i].z * (0.955f / 0.985f), 1e-5f) << i;
    }
    EXPECT_NE(a[0], vec3(0, 0, 0));  // the edges still pull a little
    std::vector<vec3> unused;
    EXPECT_NE(run(false, 0, unused), run(false, 1, unused));
}

TEST(DynamicsStep, PointsBehindAnotherSubtoolComeOutToTheSkin)
{
    for (float depth : {0.5f, 5.0f}) {
        SCOPED_TRACE(depth);
        Scene s;
        dynfix::fill(s, {dynfix::triangle(-depth), prim::plane(40, 4)});
        s.dyn.gravity = false;
        const std::vector<vec3> start = level(s).positions;
        ASSERT_FALSE(refused(s.dynStep(1)));
        const float th = 0.35f * s.dynEdgeLength;
        for (size_t i = 0; i < start.size(); ++i) {
            const vec3 p = level(s).positions[i];
            EXPECT_NEAR(p.y, th, 1e-5f) << i;
            EXPECT_FLOAT_EQ(p.x, start[i].x) << i;
            EXPECT_FLOAT_EQ(p.z, start[i].z) << i;
            EXPECT_NEAR(s.dynClearance[i], -(depth + th), 1e-5f);  // 0 less the way it came
        }
    }
}

TEST(DynamicsStep, CorrectionsAreThoseOfListOrder)
{
    // Without gravity, collisions or a mode a step is the prediction from
    // the velocities, the constraint passes and nothing else: replay the
    // passes in list order on the prediction and compare.
    struct Case
    {
        const char* name;
        bool shrink, expand, liquify;
    };
    for (const Case& c : {Case{"defaults", true, false, false}, Case{"neither", false, false, false},
                          Case{"both", true, true, false}, Case{"liquify", true, false, true}}) {
        SCOPED_TRACE(c.name);
        Scene s;
        Mesh m = testmesh::grid(7);
        m.mask.assign(m.positions.size(), 0);
        m.mask[3] = m.mask[20] = m.mask[21] = 1;
        m.addFace(60, 61, 52, -1, 0);  // a triangle over the grid's corner
        dynfix::fill(s, {m});
        s.dyn.gravity = false;
        s.dyn.floorCollision = false;
        s.dyn.allowShrink = c.shrink;
        s.dyn.allowExpand = c.expand;
        s.dyn.liquify = c.liquify;
        ASSERT_FALSE(refused(s.dynStart()));
        std::vector<vec3> P = level(s).positions;
        for (size_t i = 0; i < P.size(); ++i) {
            const float t = float(i);
            s.dynVelocity[i] = s.dynPinned[i] ? vec3(0, 0, 0)
                                              : vec3(6 * std::sin(t), 4 * std::cos(1.3f * t), 5 * std::sin(0.7f * t));
            P[i] = P[i] + s.dynVelocity[i] * (1.0f / 60);
        }
        const float f = s.dyn.firmness;
        for (int pass = 0; pass < s.dyn.iterations; ++pass)
            for (size_t k = 0; k < s.dynConA.size(); ++k) {
                const size_t a = size_t(s.dynConA[k]), b = size_t(s.dynConB[k]);
                const vec3 d = P[b] - P[a];
                const float L = std::sqrt(dot(d, d)), C = L - s.dynRest[k];
                const bool edge = k < s.dynEdgeCount;
                if ((C > 0 && c.expand) || (edge && C < 0 && c.shrink) || (!edge && c.liquify)) continue;
                const float w = edge ? (c.liquify ? 0.05f : 0.6f + 0.4f * f) * s.dynStiffness[k] : s.dynStiffness[k] * f;
                const bool ha = s.dynPinned[a], hb = s.dynPinned[b];
                if (ha && hb) continue;
                const float sk = w * C / L;
                if (ha) {
                    P[b] -= d * sk;
                } else if (hb) {
                    P[a] += d * sk;
                } else {
                    P[a] += d * (0.5f * sk);
                    P[b] -= d * (0.5f * sk);
                }
            }
        ASSERT_FALSE(refused(s.dynStep(1)));
        EXPECT_EQ(level(s).positions, P);
    }
}

TEST(DynamicsStep, LandingOnTheFloorKeepsHalfTheSidewaysMotion)
{
    // With a clearance of 0 the point is looked up against the other
    // subtools (none here); far from them only the floor counts.
    for (float clearance : {0.0f, 1e30f}) {
        SCOPED_TRACE(clearance);
        Scene s;
        dynfix::fill(s, {dynfix::triangle(0.2f)});
        s.dyn.gravity = false;
        s.dyn.floorAtHeight = true;
        s.dyn.floorHeight = 0;
        ASSERT_FALSE(refused(s.dynStart()));
        s.dynVelocity.assign(3, vec3(6, -30, 3));  // a step moves (0.1, -0.5, 0.05)
        s.dynClearance.assign(3, clearance);
        const std::vector<vec3> start = level(s).positions;
        ASSERT_FALSE(refused(s.dynStep(1)));
        const float th = 0.35f * s.dynEdgeLength;
        for (size_t i = 0; i < 3; ++i) {
            const vec3 p = level(s).positions[i];
            EXPECT_NEAR(p.y, th, 1e-5f);
            EXPECT_NEAR(p.x, start[i].x + 0.05f, 1e-5f);
            EXPECT_NEAR(p.z, start[i].z + 0.025f, 1e-5f);
        }
    }
}

TEST(DynamicsStep, SelfCollisionPushesApartOnlyPointsNotJoinedByAnEdge)
{
    // A triangle with one short side (joined points closer than the contact
    // distance) and a second triangle with a point right over the first's.
    Scene s;
    dynfix::fill(s, {mesh({{0, 0, 0}, {0.1f, 0, 0}, {0, 0, 1}, {0, 0.05f, 1}, {1, 0.05f, 2}, {-1, 0.05f, 2}},
                          {{0, 1, 2, -1}, {3, 4, 5, -1}})});
    s.dyn.gravity = false;
    s.dyn.selfCollision = true;
    ASSERT_FALSE(refused(s.dynStep(1)));
    const Mesh& m = level(s);
    const float h = 0.7f * s.dynEdgeLength;
    EXPECT_FLOAT_EQ(side(m, 0, 1), 0.1f);
    EXPECT_NEAR(side(m, 2, 3), h, 1e-5f);
    // Off, they pass through each other.
    Scene off;
    dynfix::fill(off, {mesh({{0, 0, 0}, {0.1f, 0, 0}, {0, 0, 1}, {0, 0.05f, 1}, {1, 0.05f, 2}, {-1, 0.05f, 2}},
                            {{0, 1, 2, -1}, {3, 4, 5, -1}})});
    off.dyn.gravity = false;
    ASSERT_FALSE(refused(off.dynStep(1)));
    EXPECT_NEAR(side(level(off), 2, 3), 0.05f, 1e-6f);
}

TEST(DynamicsStep, LoneTriangleFallsAsTheSchemeSays)
{
    Scene s;
    dynfix::fill(s, {dynfix::triangle(100)});
    s.dyn.floorCollision = false;
    ASSERT_FALSE(refused(s.dynStart()));
    const double e = s.dynEdgeLength, dt = 1.0 / 60, damping = 0.985 - 0.03 * 0.4;
    const double g = -9.8 * 12 * e, cap = 40 * e;
    double y = 100, v = 0;
    std::string answer;
    for (int k = 1; k <= 120; ++k) {
        answer = s.dynStep(1);
        ASSERT_FALSE(refused(answer));
        y += dt * (v + dt * g);
        v = std::max((v + dt * g) * damping, -cap);
        const Mesh& m = level(s);
        for (size_t i = 0; i < 3; ++i) ASSERT_NEAR(m.positions[i].y, y, 2e-3) << k;
        ASSERT_NEAR(s.dynVelocity[0].y, v, 1e-3 * cap) << k;
        ASSERT_NEAR(s.dynTopSpeed, std::fabs(v), 1e-3 * cap) << k;
        // A rigid fall: the sides keep their lengths.
        ASSERT_NEAR(side(m, 0, 1), 0.3, 1e-5) << k;
        ASSERT_NEAR(side(m, 1, 2), 0.5, 1e-5) << k;
        ASSERT_NEAR(side(m, 2, 0), 0.4, 1e-5) << k;
    }
    EXPECT_EQ(v, -cap);  // the speed limit was reached
    EXPECT_EQ(answer, "simulated 1 step(s), 120 in all; the fastest point moves 0.667 polygon sizes a step");
}

TEST(DynamicsStep, ChangedPointCountIsRefusedUntilStopped)
{
    Scene s;
    dynfix::fill(s, {testmesh::grid(2)});
    ASSERT_FALSE(refused(s.dynStep(1)));
    Mesh& m = level(s);
    m.addVertex(vec3(5, 5, 5));
    m.ensureAttributes();
    const std::vector<vec3> before = m.positions;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(s.dynStep(3), "error: the subtool's points changed: run the simulation again");
        EXPECT_EQ(level(s).positions, before);
        EXPECT_EQ(s.dynSteps, 1);
    }
    s.dynStop();
    ASSERT_FALSE(refused(s.dynStep(1)));
    EXPECT_EQ(s.dynVelocity.size(), before.size());
    EXPECT_EQ(s.undoStack.size(), 2u);  // each start recorded its step
}

TEST(DynamicsStep, SameResultOnOneAndEightThreads)
{
    auto run = [](int threads) {
        omp_set_num_threads(threads);
        Scene s;
        dynfix::fill(s, {dynfix::sheet(3, 150, 1.4f), testmesh::bumpySphere(16)});
        s.dyn.selfCollision = true;
        s.dyn.mode = 2;
        for (int k = 0; k < 12; ++k) EXPECT_FALSE(refused(s.dynStep(1)));
        std::vector<vec3> out = level(s).positions;
        out.insert(out.end(), s.dynVelocity.begin(), s.dynVelocity.end());
        return out;
    };
    const int was = omp_get_max_threads();
    const std::vector<vec3> one = run(1), eight = run(8);
    omp_set_num_threads(was);
    ASSERT_GT(one.size(), 2 * 20000u);  // predicted on several threads
    EXPECT_EQ(one, eight);
}

TEST(DynamicsStep, ListChangesAreCheckedAtEveryStep)
{
    auto box = [](float x) {
        Mesh m = testmesh::cube();
        for (vec3& p : m.positions) p.x += x;
        m.topologyChanged();
        return m;
    };
    {
        SCOPED_TRACE("another subtool moved into the simulated one's place");
        Scene s;
        dynfix::fill(s, {dynfix::triangle(3), box(0)});
        ASSERT_FALSE(refused(s.dynStep(1)));
        std::swap(s.tools[0], s.tools[1]);
        ASSERT_FALSE(refused(s.dynStep(1)));
        EXPECT_EQ(s.dynToolRef, s.tools[0].get());
        EXPECT_EQ(s.dynSteps, 1);
        EXPECT_EQ(s.dynOthers, (std::vector<int32_t>{1}));
        EXPECT_EQ(s.undoStack.size(), 2u);
    }
    {
        SCOPED_TRACE("an other subtool deleted, another moved up");
        Scene s;
        dynfix::fill(s, {dynfix::triangle(3), box(0), box(5)});
        ASSERT_FALSE(refused(s.dynStep(1)));
        const SubTool* kept = s.tools[2].get();
        s.active = 1;
        s.remove();
        s.active = 0;
        ASSERT_FALSE(refused(s.dynStep(1)));
        EXPECT_EQ(s.dynSteps, 2);  // not started afresh
        EXPECT_EQ(s.dynOthers, (std::vector<int32_t>{1}));
        EXPECT_EQ(s.dynOtherRefs, (std::vector<const SubTool*>{kept}));
    }
    {
        SCOPED_TRACE("the simulated subtool deleted");
        Scene s;
        dynfix::fill(s, {dynfix::triangle(3), box(0)});
        ASSERT_FALSE(refused(s.dynStep(1)));
        s.remove();
        EXPECT_EQ(s.dynReady, 0);
        EXPECT_EQ(s.dynSimulated(), nullptr);
        ASSERT_FALSE(refused(s.dynStep(1)));
        EXPECT_EQ(s.dynToolRef, s.activeTool());
        EXPECT_EQ(s.dynSteps, 1);
    }
}

TEST(DynamicsStep, UndoAndRedoStopTheRun)
{
    Scene s;
    dynfix::fill(s, {dynfix::sheet(1, 4, 1), prim::sphere(0.5f, 6)});
    const std::vector<vec3> start = level(s).positions;
    ASSERT_FALSE(refused(s.dynStep(30)));
    s.dynRunning = 1;
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Dynamics");
    EXPECT_EQ(s.dynRunning, 0);
    EXPECT_EQ(s.dynReady, 0);
    EXPECT_EQ(level(s).positions, start);
    s.dynReady = 1;
    s.dynRunning = 1;
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.dynRunning, 0);
    EXPECT_EQ(s.dynReady, 0);
    EXPECT_NE(level(s).positions, start);
}

TEST(DynamicsStep, PredictionsOutOfRangeAreSafe)
{
    // A point sent to infinity is put back with no speed; one sent very far
    // (but finitely) stays out of the int range of the cells without harm.
    for (float speed : {std::numeric_limits<float>::infinity(), 1e36f}) {
        SCOPED_TRACE(speed);
        Scene s;
        dynfix::fill(s, {testmesh::grid(3), prim::plane(10, 2)});
        s.dyn.selfCollision = true;
        ASSERT_FALSE(refused(s.dynStart()));
        const vec3 start = level(s).positions[5];
        s.dynVelocity[5] = vec3(speed, 0, 0);
        ASSERT_FALSE(refused(s.dynStep(1)));
        const Mesh& m = level(s);
        for (size_t i = 0; i < m.positions.size(); ++i) {
            EXPECT_TRUE(isFinite(m.positions[i])) << i;
            EXPECT_TRUE(isFinite(s.dynVelocity[i])) << i;
        }
        if (std::isinf(speed)) {
            EXPECT_EQ(m.positions[5], start);
            EXPECT_EQ(s.dynVelocity[5], vec3(0, 0, 0));
        }
    }
}
