// Contact points: the anchor frame, tying a point to another subtool, and
// bringing the subtool back against that one after it was turned and moved.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "features/contact_hd.h"
#include "scene/scene.h"
#include "scene/undo.h"
#include "tests/test_files.h"

namespace
{

void expectNear(vec3 a, vec3 b, float tol, const std::string& what)
{
    EXPECT_LT(length(a - b), tol) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") against (" << b.x
                                  << ", " << b.y << ", " << b.z << ")";
}

// An arm (a small cube, subtool 0, active) beside a body (a sphere, subtool 1).
struct Posed
{
    Scene s;
    Posed()
    {
        Mesh arm = prim::cube(0.2f, 2);
        for (vec3& p : arm.positions) p += vec3(1.25f, 0.1f, 0.05f);
        arm.topologyChanged();
        s.reset(std::move(arm));
        s.add(prim::sphere(1.0f, 10));
        s.active = 0;
    }
    SubTool& arm() { return *s.tools[0]; }
    SubTool& body() { return *s.tools[1]; }
    // Turns the body by `angle` about `axis` through the origin, then moves
    // it by `by`; the arm stays active.
    mat4 pose(vec3 axis, float angle, vec3 by)
    {
        const mat4 m = mat4::translate(by) * mat4::rotate(axis, angle);
        s.active = 1;
        s.transform(m, "Pose");
        s.active = 0;
        return m;
    }
};

// Points of the arm's side that faces the body, far enough apart to fix a turn.
const vec3 kTies[3] = {{1.05f, 0.25f, 0.2f}, {1.05f, -0.05f, 0.2f}, {1.05f, 0.1f, -0.15f}};

}  // namespace

TEST(ContactFrame, FallbacksGiveAnOrthonormalFrame)
{
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}, {0, 0, 0}};
    struct Case
    {
        const char* what;
        std::vector<vec3> normals;
        int b;
        vec3 n, t;
    };
    const Case cases[] = {
        {"no normals", {}, 1, {0, 0, 1}, {1, 0, 0}},
        {"a zero normal", {{0, 0, 0}, {}, {}, {}}, 1, {0, 0, 1}, {1, 0, 0}},
        {"no neighbour", {{0, 2, 0}, {}, {}, {}}, -1, {0, 1, 0}, {1, 0, 0}},
        {"neighbour along the normal", {{0, 0, 3}, {}, {}, {}}, 2, {0, 0, 1}, {0, 1, 0}},
        {"neighbour on top, normal along x", {{5, 0, 0}, {}, {}, {}}, 3, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        m.normals = c.normals;
        if (!m.normals.empty()) m.normals.resize(4, vec3(0, 0, 1));
        vec3 f[3];
        contactFrame(m, 0, c.b, f);
        expectNear(f[0], c.n, 1e-6f, c.what);
        expectNear(f[1], c.t, 1e-6f, c.what);
        expectNear(f[2], cross(c.n, c.t), 1e-6f, c.what);
    }
    // The tangent is the neighbour's direction with its normal part removed.
    m.positions[1] = vec3(3, 4, 5);
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    vec3 f[3];
    contactFrame(m, 0, 1, f);
    expectNear(f[1], vec3(0.6f, 0.8f, 0), 1e-6f, "slanted");
}

TEST(ContactSet, RefusalsChangeNothing)
{
    struct Case
    {
        const char* what;
        int slot;
        vec3 p;
        bool hideBody, alone;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"slot below 0", -1, kTies[0], false, false},
        {"slot above 2", 3, kTies[0], false, false},
        {"a point that is not a number", 0, {nan, 0, 0}, false, false},
        {"the body hidden", 0, kTies[0], true, false},
        {"alone in the scene", 0, kTies[0], false, true},
    };
    for (const Case& c : cases) {
        Posed f;
        if (c.hideBody) f.body().visible = false;
        if (c.alone) {
            f.s.active = 1;
            f.s.remove();
            f.s.active = 0;
        }
        const size_t steps = f.s.undoStack.size();
        EXPECT_FALSE(f.s.contactSet(c.slot, c.p)) << c.what;
        EXPECT_EQ(f.s.undoStack.size(), steps) << c.what;
        for (const ContactPoint& k : f.arm().contacts) EXPECT_FALSE(k.on) << c.what;
    }
}

TEST(ContactSet, TiesToTheNearestShownSubtoolTheEarlierOnATie)
{
    Posed f;
    // A copy of the body, so both lie at exactly the same distance.
    f.s.active = 1;
    f.s.duplicate();
    f.s.active = 0;
    ASSERT_EQ(f.s.tools.size(), 3u);
    ASSERT_TRUE(f.s.contactSet(0, kTies[0]));
    EXPECT_EQ(f.arm().contacts[0].other, 1);
    // Hidden, the first no longer takes part; nearer, a later one wins.
    f.body().visible = false;
    ASSERT_TRUE(f.s.contactSet(1, kTies[0]));
    EXPECT_EQ(f.arm().contacts[1].other, 2);
    f.body().visible = true;
    f.s.active = 2;
    f.s.transform(mat4::translate(vec3(0.05f, 0, 0)), "Nearer");
    f.s.active = 0;
    ASSERT_TRUE(f.s.contactSet(2, kTies[0]));
    EXPECT_EQ(f.arm().contacts[2].other, 2);
}

TEST(ContactSet, AnchorNeighbourAndOffsetPlaceThePointAgain)
{
    Posed f;
    const size_t steps = f.s.undoStack.size();
    ASSERT_TRUE(f.s.contactSet(1, kTies[0] + vec3(0.3f, 0, 0)));
    EXPECT_EQ(f.s.undoStack.size(), steps + 1);
    EXPECT_EQ(f.s.undoStack.back()->label, "Contact Point");
    const ContactPoint& c = f.arm().contacts[1];
    const Mesh& arm = f.arm().mesh();
    const Mesh& body = f.body().mesh();
    EXPECT_TRUE(c.on);
    EXPECT_EQ(c.other, 1);
    // The point lies on the arm's surface, nearest the point asked.
    expectNear(c.point, arm.closestPoint(kTies[0] + vec3(0.3f, 0, 0)), 1e-6f, "point");
    // The anchor is a corner of the body's face nearest the point, and no
    // other corner of that face is nearer.
    int face = -1;
    const vec3 near = body.closestPoint(c.point, nullptr, &face);
    ASSERT_GE(face, 0);
    const Face& fc = body.faces[size_t(face)];
    bool corner = false;
    for (int k = 0; k < Mesh::cornerCount(fc); ++k) {
        corner = corner || fc[size_t(k)] == c.anchor;
        EXPECT_GE(length2(body.positions[size_t(fc[size_t(k)])] - near) + 1e-9f,
                  length2(body.positions[size_t(c.anchor)] - near));
    }
    EXPECT_TRUE(corner);
    EXPECT_EQ(c.neighbour, body.neighbours(c.anchor)[0]);
    vec3 fr[3];
    contactFrame(body, c.anchor, c.neighbour, fr);
    expectNear(body.positions[size_t(c.anchor)] + fr[0] * c.offset.x + fr[1] * c.offset.y + fr[2] * c.offset.z,
               c.point, 1e-5f, "offset");
    // Undo empties the slot again.
    ASSERT_TRUE(f.s.undo());
    EXPECT_FALSE(f.arm().contacts[1].on);
}

TEST(ContactApply, ThePointsComeBackAfterTheOtherIsTurnedAndMoved)
{
    struct Case
    {
        int pairs;
        vec3 axis;
        float angle;
    };
    // One pair keeps the orientation; two pairs recover a turn about an axis
    // across the line of their sources; three recover any turn.
    const Case cases[] = {
        {1, {0, 1, 0}, 0},
        {2, {0, 0, 1}, 0.7f},
        {3, {0.3f, 1, -0.5f}, 1.1f},
        {3, {1, 0.2f, 0.4f}, -2.4f},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.pairs) + " pair(s)";
        Posed f;
        for (int i = 0; i < c.pairs; ++i) ASSERT_TRUE(f.s.contactSet(i, kTies[i])) << what;
        const std::vector<vec3> before = f.arm().mesh().positions;
        std::vector<vec3> points;
        for (int i = 0; i < c.pairs; ++i) points.push_back(f.arm().contacts[size_t(i)].point);
        const mat4 m = f.pose(c.axis, c.angle, vec3(0.4f, -0.3f, 0.9f));
        const size_t steps = f.s.undoStack.size();
        EXPECT_EQ(f.s.contactApply(), c.pairs) << what;
        EXPECT_EQ(f.s.undoStack.size(), steps + 1) << what;
        EXPECT_EQ(f.s.undoStack.back()->label, "Apply Contacts") << what;
        for (int i = 0; i < c.pairs; ++i)
            expectNear(f.arm().contacts[size_t(i)].point, m.transformPoint(points[size_t(i)]), 2e-4f, what);
        const std::vector<vec3>& after = f.arm().mesh().positions;
        for (size_t v = 0; v < before.size(); ++v) expectNear(after[v], m.transformPoint(before[v]), 2e-4f, what);
        // Undo puts every point back exactly.
        ASSERT_TRUE(f.s.undo());
        EXPECT_EQ(f.arm().mesh().positions, before) << what;
    }
}

TEST(ContactApply, OppositeDirectionsAndSourcesOnALineTurnLess)
{
    // Sources whose direction is exactly the reverse of their targets' (each
    // target its anchor, the sources swapped): no turn, only the shift of
    // the means, here none.
    {
        Posed f;
        ASSERT_TRUE(f.s.contactSet(0, kTies[0]));
        ASSERT_TRUE(f.s.contactSet(1, kTies[1]));
        SubTool& arm = f.arm();
        const std::vector<vec3>& body = f.body().mesh().positions;
        ASSERT_NE(arm.contacts[0].anchor, arm.contacts[1].anchor);
        for (int k = 0; k < 2; ++k) {
            arm.contacts[size_t(k)].offset = vec3(0, 0, 0);
            arm.contacts[size_t(k)].point = body[size_t(arm.contacts[size_t(1 - k)].anchor)];
        }
        const std::vector<vec3> before = arm.mesh().positions;
        ASSERT_EQ(f.s.contactApply(), 2);
        for (size_t v = 0; v < before.size(); ++v) expectNear(arm.mesh().positions[v], before[v], 1e-5f, "opposite");
    }
    // A third source on the line of the first two adds no second turn: the
    // result differs from two pairs' by one shift for every point.
    std::vector<vec3> result[2];
    for (int three = 0; three < 2; ++three) {
        Posed f;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.s.contactSet(i, kTies[i]));
        SubTool& arm = f.arm();
        arm.contacts[2].point = (arm.contacts[0].point + arm.contacts[1].point) * 0.5f;
        if (!three) arm.contacts[2].on = false;
        f.pose(vec3(0.2f, 1, 0.3f), 0.9f, vec3(0, 0.5f, 0));
        ASSERT_EQ(f.s.contactApply(), three ? 3 : 2);
        result[three] = arm.mesh().positions;
    }
    const vec3 shift = result[1][0] - result[0][0];
    for (size_t v = 0; v < result[0].size(); ++v) expectNear(result[1][v] - result[0][v], shift, 2e-4f, "line");
}

TEST(ContactApply, StrengthIsHeldToZeroToOne)
{
    struct Case
    {
        float strength;
        float moved;  // the part of the way the points go
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{1, 1}, {0.5f, 0.5f}, {0, 0}, {2.5f, 1}, {-0.5f, 0}, {nan, 0}};
    const vec3 by(0.3f, -0.2f, 0.6f);
    for (const Case& c : cases) {
        const std::string what = "strength " + std::to_string(c.strength);
        Posed f;
        ASSERT_TRUE(f.s.contactSet(0, kTies[0]));
        f.arm().contactStrength = c.strength;
        const std::vector<vec3> before = f.arm().mesh().positions;
        f.pose(vec3(0, 1, 0), 0, by);
        const size_t steps = f.s.undoStack.size();
        // Even a zero strength counts the pair and records the step.
        EXPECT_EQ(f.s.contactApply(), 1) << what;
        EXPECT_EQ(f.s.undoStack.size(), steps + 1) << what;
        for (size_t v = 0; v < before.size(); ++v)
            expectNear(f.arm().mesh().positions[v], before[v] + by * c.moved, 1e-4f, what);
    }
}

TEST(ContactApply, StaleIndicesAreSkipped)
{
    struct Case
    {
        const char* what;
        void (*spoil)(ContactPoint&, int active, int bodyPoints);
        int taking;  // pairs that take part
    };
    const Case cases[] = {
        {"other is the subtool itself", [](ContactPoint& c, int a, int) { c.other = a; }, 1},
        {"other past the list", [](ContactPoint& c, int, int) { c.other = 7; }, 1},
        {"other below 0", [](ContactPoint& c, int, int) { c.other = -1; }, 1},
        {"anchor past the level", [](ContactPoint& c, int, int n) { c.anchor = n; }, 1},
        {"neighbour past the level", [](ContactPoint& c, int, int n) { c.neighbour = n + 5; }, 2},
        {"slot off", [](ContactPoint& c, int, int) { c.on = false; }, 1},
    };
    for (const Case& c : cases) {
        Posed f;
        ASSERT_TRUE(f.s.contactSet(0, kTies[0]));
        ASSERT_TRUE(f.s.contactSet(1, kTies[1]));
        c.spoil(f.arm().contacts[1], f.s.active, int(f.body().mesh().positions.size()));
        EXPECT_EQ(f.s.contactApply(), c.taking) << c.what;
    }
    // With every slot stale nothing moves and no step is recorded.
    Posed f;
    ASSERT_TRUE(f.s.contactSet(0, kTies[0]));
    f.arm().contacts[0].anchor = -3;
    const size_t steps = f.s.undoStack.size();
    EXPECT_EQ(f.s.contactApply(), 0);
    EXPECT_EQ(f.s.undoStack.size(), steps);
}

TEST(ContactApply, MovesEveryLevelTheirDetailTheMorphTargetAndTheSlots)
{
    Posed f;
    SubTool& arm = f.arm();
    // A finer copy as the second level, its detail stored, and a morph target.
    arm.levels.push_back(arm.levels[0]);
    arm.fixLevelLists();
    arm.levelSync[0].positions = arm.levels[0].positions;
    arm.level = 1;
    arm.morphTarget = arm.mesh().positions;
    arm.morphLevel = 1;
    ASSERT_TRUE(f.s.contactSet(0, kTies[0]));
    ASSERT_TRUE(f.s.contactSet(2, kTies[2]));
    const SubTool before = arm;
    const vec3 by(0.1f, 0.7f, -0.2f);
    f.pose(vec3(0, 1, 0), 0, by);
    ASSERT_EQ(f.s.contactApply(), 2);
    for (size_t l = 0; l < 2; ++l)
        for (size_t v = 0; v < before.levels[l].positions.size(); ++v)
            expectNear(arm.levels[l].positions[v], before.levels[l].positions[v] + by, 1e-4f, "level");
    for (size_t v = 0; v < before.morphTarget.size(); ++v)
        expectNear(arm.morphTarget[v], before.morphTarget[v] + by, 1e-4f, "morph target");
    for (size_t v = 0; v < before.levelSync[0].positions.size(); ++v)
        expectNear(arm.levelSync[0].positions[v], before.levelSync[0].positions[v] + by, 1e-4f, "detail");
    for (int k : {0, 2}) {
        expectNear(arm.contacts[size_t(k)].point, before.contacts[size_t(k)].point + by, 1e-4f, "slot");
        EXPECT_EQ(arm.contacts[size_t(k)].anchor, before.contacts[size_t(k)].anchor);
        EXPECT_EQ(arm.contacts[size_t(k)].offset, before.contacts[size_t(k)].offset);
    }
    EXPECT_FALSE(arm.contacts[1].on);
}

TEST(ContactDelete, EmptiesTheSlotsKeepingStrengthAndHdLevels)
{
    Posed f;
    const size_t steps = f.s.undoStack.size();
    f.s.contactDelete();  // nothing set: no step
    EXPECT_EQ(f.s.undoStack.size(), steps);
    ASSERT_TRUE(f.s.contactSet(2, kTies[2]));
    f.arm().contactStrength = 0.4f;
    f.arm().hdLevels = 2;
    f.s.contactDelete();
    EXPECT_EQ(f.s.undoStack.back()->label, "Delete Contacts");
    for (const ContactPoint& c : f.arm().contacts) {
        EXPECT_FALSE(c.on);
        EXPECT_EQ(c.other, -1);
        EXPECT_EQ(c.anchor, -1);
        EXPECT_EQ(c.neighbour, -1);
    }
    EXPECT_EQ(f.arm().contactStrength, 0.4f);
    EXPECT_EQ(f.arm().hdLevels, 2);
    EXPECT_EQ(f.s.contactApply(), 0);
    ASSERT_TRUE(f.s.undo());
    EXPECT_TRUE(f.arm().contacts[2].on);
}

TEST(ContactApply, TheSlotsAndStrengthSurviveAProjectRoundTrip)
{
    testfiles::TempDir dir{"daskolin_contact_"};
    const std::string path = dir / "tied.dskvo";
    Posed f;
    ASSERT_TRUE(f.s.contactSet(0, kTies[0]));
    ASSERT_TRUE(f.s.contactSet(2, kTies[2]));
    f.arm().contactStrength = 0.75f;
    f.arm().hdLevels = 3;
    std::string err;
    ASSERT_TRUE(f.s.saveProject(path, err)) << err;
    Scene back;
    ASSERT_TRUE(back.loadProject(path, err)) << err;
    back.active = 0;
    const SubTool& a = f.arm();
    const SubTool& b = *back.tools[0];
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(b.contacts[k].on, a.contacts[k].on) << k;
        EXPECT_EQ(b.contacts[k].point, a.contacts[k].point) << k;
        EXPECT_EQ(b.contacts[k].offset, a.contacts[k].offset) << k;
        EXPECT_EQ(b.contacts[k].other, a.contacts[k].other) << k;
        EXPECT_EQ(b.contacts[k].anchor, a.contacts[k].anchor) << k;
        EXPECT_EQ(b.contacts[k].neighbour, a.contacts[k].neighbour) << k;
    }
    EXPECT_EQ(b.contactStrength, 0.75f);
    EXPECT_EQ(b.hdLevels, 3);
    // Both follow the posed body the same way.
    f.pose(vec3(0, 0, 1), 0.4f, vec3(0.1f, 0.2f, 0));
    back.active = 1;
    back.transform(mat4::translate(vec3(0.1f, 0.2f, 0)) * mat4::rotate(vec3(0, 0, 1), 0.4f), "Pose");
    back.active = 0;
    ASSERT_EQ(f.s.contactApply(), 2);
    ASSERT_EQ(back.contactApply(), 2);
    for (size_t v = 0; v < a.mesh().positions.size(); ++v)
        expectNear(b.mesh().positions[v], a.mesh().positions[v], 1e-5f, "loaded");
}
