// Adding generated parts as subtools: mannequin, curves and insert parts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/prim.h"
#include "ops/curve.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"

namespace {

// Checks how a scene takes in generated parts: curves laid along a path, insert parts and
// mannequins. The fixture gives each test a fresh scene with a unit sphere, and a successful call
// returns a place counted from 1 while 0 means refusal. Refusals are tested by taking a snapshot,
// making the call, then comparing both the message and the snapshot. Successes are tested on the
// mesh that lands right behind the active subtool, by its bounds, volume, length or single points.
struct Parts : ::testing::Test
{
    Scene scene;  // starts with one sphere of radius 1

    // The scene as a refusal must leave it.
    struct State
    {
        size_t tools, steps;
        int active;
        std::string status;
        uint8_t modified;
    };
    State state() const
    {
        // The values fill State by position, so this order has to follow the order of its fields.
        return {scene.tools.size(), scene.undoStack.size(), scene.active, scene.status, scene.modified};
    }
    // The status belongs to the snapshot because a success rewrites it, while a refusal must
    // report only through its message argument.
    void expectUnchanged(const State& s) const
    {
        EXPECT_EQ(scene.tools.size(), s.tools);
        EXPECT_EQ(scene.undoStack.size(), s.steps);
        EXPECT_EQ(scene.active, s.active);
        EXPECT_EQ(scene.status, s.status);
        EXPECT_EQ(scene.modified, s.modified);
    }
    // Takes the place an add call returned, so place 2 reads tools[1]. A refusal's 0 would wrap to
    // a huge index, so assert the place first wherever it isn't certain.
    const Mesh& at(int place) const { return scene.tools[size_t(place - 1)]->mesh(); }
};

// A rough quarter circle in the xy plane. The middle point is about 0.99 from the origin, just
// inside the unit sphere, so the path has to be laid on the surface to follow it.
const std::vector<vec3> kArc = {{1, 0, 0}, {0.7f, 0.7f, 0}, {0, 1, 0}};

}  // namespace

TEST_F(Parts, CurveRefusalsInOrder)
{
    // NaN compares false with everything, so a plain test for "at or below 0" would let it
    // through. The rows with it demand an explicit refusal.
    const float nan = NAN;
    struct Case
    {
        const char* kind;
        std::vector<vec3> points;
        float size, thickness;
        bool closed, onSurface;
        const char* message;
    };
    // The first row has three faults, one point, size 0 and a closed path, and the point count
    // must win. The two polygon limit rows are valid apart from their scale: 1000 long at size
    // 1e-5 is 100 million sizes along the path.
    const Case cases[] = {
        {"strap", {{0, 0, 0}}, 0, 0, true, true, "a path needs at least two points"},
        {"strap", kArc, 0, 0, false, true, "size must be above 0"},
        {"rope", kArc, -1, 0, false, true, "size must be above 0"},
        {"rope", kArc, nan, 0, false, true, "size must be above 0"},
        {"tube", kArc, INFINITY, 0, false, true, "size must be above 0"},
        {"tube", {{0, 0, 0}, {1, 0, 0}}, 0.1f, 0, true, true, "a closed path needs at least three points"},
        {"tube", {{0, 0, 0}, {nan, 0, 0}}, 0.1f, 0, false, false, "a point of the path is not finite"},
        {"strap", kArc, 0.1f, nan, false, false, "thickness must be above 0"},
        {"Strap", kArc, 0.1f, 0, false, true, "unknown kind 'Strap'. Use strap, rope, chain, tube or own"},
        {"own", kArc, 0.1f, 0, false, true,
         "there is no insert brush of your own yet: Brush > Create Insert Brush makes one from the subtool in hand"},
        {"strap", {{0, 0, 0}, {0, 0, 0}}, 0.1f, 0, false, false, "the path is too short for that size"},
        {"strap", {{0, 0, 0}, {1000, 0, 0}}, 1e-5f, 0, false, false,
         "that curve would be more than 20 million polygons: use a bigger size or a shorter path"},
        {"chain", {{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}, 1e-4f, 0, true, false,
         "that curve would be more than 20 million polygons: use a bigger size or a shorter path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const State before = state();
        std::string message;
        int count = 7;
        // A marker value: after a refusal it must still be 7, which shows that the caller's length
        // was not written.
        float length = 7;
        EXPECT_EQ(scene.addCurve(c.kind, c.points, c.size, c.thickness, c.closed, c.onSurface, message, &count,
                                 &length),
                  0);
        EXPECT_EQ(message, c.message);
        expectUnchanged(before);
        EXPECT_EQ(length, 7.0f);
    }
}

TEST_F(Parts, CurveNeedsASurfaceUnlessFree)
{
    Mesh empty;
    // One point without a face gives a mesh that is not empty yet has no surface to lay a path on.
    empty.addVertex({0, 0, 0});
    scene.reset(empty);
    const State before = state();
    std::string message;
    EXPECT_EQ(scene.addCurve("tube", kArc, 0.05f, 0, false, true, message), 0);
    EXPECT_EQ(message, "there is no surface to lay the path on. Add the word free");
    expectUnchanged(before);
    // The same path and size pass once onSurface is false, so the missing surface was the only
    // obstacle.
    EXPECT_EQ(scene.addCurve("tube", kArc, 0.05f, 0, false, false, message), 2);
    EXPECT_EQ(scene.status, "Added a tube");
}

TEST_F(Parts, EachKindOnTheSphere)
{
    struct Case
    {
        const char* kind;
        const char* name;
        float size;
        float lift;  // the path's height above the unit sphere
        bool chain;
    };
    // The strap's lift uses its default thickness, 0.2 of the size: 0.2 * 0.1 = 0.02, so it sinks
    // by 0.0024. The tube rises by 0.7 * 0.05 = 0.035, which makes its expected length about 1.571
    // * 1.035 = 1.626.
    const Case cases[] = {{"strap", "Strap", 0.1f, -0.12f * 0.02f, false},
                          {"rope", "Rope", 0.04f, 0.75f * 0.04f, false},
                          {"chain", "Chain", 0.1f, 0.45f * 0.1f, true},
                          {"tube", "Tube", 0.05f, 0.7f * 0.05f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string message;
        int count = 7;
        float length = 0;
        // The place is 2 on every pass although the parts pile up: the active subtool stays at 0,
        // and each new part goes in directly after it, pushing the earlier ones back.
        const int place = scene.addCurve(c.kind, kArc, c.size, 0, false, true, message, &count, &length);
        ASSERT_EQ(place, 2) << message;
        EXPECT_EQ(scene.active, 0);
        EXPECT_EQ(scene.tools[1]->name, c.name);
        EXPECT_EQ(scene.status, std::string("Added a ") + c.kind);
        const Mesh& m = at(place);
        EXPECT_TRUE(meshcheck::closedAndWound(m));
        // A closed mesh with consistent winding can still be inside out, and its signed volume
        // would then be negative.
        EXPECT_GT(ops::signedVolume(m), 0.0f);
        // About a quarter of the circle, lifted: the frames lie on the surface.
        EXPECT_NEAR(length, 0.5f * 3.14159f * (1 + c.lift), 0.03f);
        // One chain link has 192 faces, so the face count gives the number of links. The other
        // kinds must overwrite the 7 with 0.
        EXPECT_EQ(count, c.chain ? int(m.faces.size() / 192) : 0);
        if (c.chain) {
            EXPECT_GT(count, 0);
        }
    }
}

TEST_F(Parts, StrapThicknessDefaultsAndSinksItsUnderside)
{
    // Along +x on a floor facing +y: the strap spans y from its lift,
    // -0.12 of the thickness in use, up by that thickness.
    scene.reset(prim::plane(10, 4));
    struct Case
    {
        float thickness, used;
    };
    // Zero and negative thickness both select the default, 0.2 of the size 1.0, giving a strap
    // from y = -0.024 to 0.176. An explicit 0.05 spans -0.006 to 0.044.
    const Case cases[] = {{0, 0.2f}, {-1, 0.2f}, {0.05f, 0.05f}};
    // The straps of earlier passes stay in the scene on the same path. Each new one must still
    // rest on the plane and not on top of them, or its lowest y would change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thickness);
        std::string message;
        const int place = scene.addCurve("strap", {{-2, 0, 0}, {2, 0, 0}}, 1.0f, c.thickness, false, true, message);
        ASSERT_GT(place, 0) << message;
        vec3 lo, hi;
        at(place).bounds(lo, hi);
        EXPECT_NEAR(lo.y, -0.12f * c.used, 1e-5f);
        EXPECT_NEAR(hi.y - lo.y, c.used, 1e-5f);
        EXPECT_NEAR(hi.z - lo.z, 1.0f, 1e-5f);
    }
}

TEST_F(Parts, EachAdditionIsOneAppendStepThatUndoesExactly)
{
    scene.add(prim::cube(1, 2));  // two subtools, the cube active at 1
    // Makes the sphere active again, so that the new parts land between it and the cube.
    scene.active = 0;
    const std::vector<vec3> before0 = scene.tools[0]->mesh().positions;
    std::string message;
    const int curve = scene.addCurve("tube", kArc, 0.05f, 0, false, true, message);
    EXPECT_EQ(curve, 2);
    EXPECT_EQ(scene.active, 0);
    // Also place 2, since the curve left the sphere active. The order is now sphere, stud, tube,
    // cube.
    const int insert = scene.addInsert("stud", {0, 2, 0}, 0.1f, message);
    EXPECT_EQ(insert, 2);
    EXPECT_EQ(scene.active, 0);
    EXPECT_EQ(scene.tools[1]->name, "Stud");
    EXPECT_EQ(scene.tools[2]->name, "Tube");
    EXPECT_EQ(scene.tools[3]->name, "Cube");
    const int body = scene.addMannequin(1.0f, "male", 64, message, {0, 0, 0});
    EXPECT_EQ(body, 2);
    // Unlike a curve or an insert, a mannequin becomes the active subtool, so the undo has to
    // bring back the active index as well as the list.
    EXPECT_EQ(scene.active, 1);
    EXPECT_EQ(scene.tools[1]->name, "Mannequin");
    EXPECT_EQ(scene.status, "Added a mannequin");
    EXPECT_EQ(scene.tools.size(), 5u);
    // Three additions must take exactly three undos. The label is read before each undo, while the
    // step is still on top of the stack.
    for (int k = 0; k < 3; ++k) {
        ASSERT_FALSE(scene.undoStack.empty());
        EXPECT_EQ(scene.undoStack.back()->label, "Append");
        scene.undo();
    }
    ASSERT_EQ(scene.tools.size(), 2u);
    EXPECT_EQ(scene.active, 0);
    EXPECT_EQ(scene.tools[1]->name, "Cube");
    // Compared without a tolerance: the sphere's points must be bit for bit what they were.
    EXPECT_EQ(scene.tools[0]->mesh().positions, before0);
}

TEST_F(Parts, MannequinStandsAtItsPositionOrPassesTheBuildersMessage)
{
    std::string message;
    // One snapshot serves all three refusals, so a change left by any of them shows up at the end.
    const State before = state();
    EXPECT_EQ(scene.addMannequin(1.0f, "robot", 64, message, {0, 0, 0}), 0);
    EXPECT_EQ(message, "unknown build 'robot'. Use male, female or neutral");
    EXPECT_EQ(scene.addMannequin(NAN, "male", 64, message, {0, 0, 0}), 0);
    EXPECT_EQ(message, "height must be above 0");
    EXPECT_EQ(scene.addMannequin(1.0f, "male", 64, message, {NAN, 0, 0}), 0);
    EXPECT_EQ(message, "the position is not finite");
    expectUnchanged(before);
    ASSERT_EQ(scene.addMannequin(1.5f, "female", 64, message, {2, -1, 3}), 2);
    vec3 lo, hi;
    at(2).bounds(lo, hi);
    // The position sets the soles and the middle in x, not the body's centre: a height of 1.5
    // standing at y = -1 reaches up to 0.5.
    EXPECT_NEAR(lo.y, -1.0f, 1e-5f);
    EXPECT_NEAR(hi.y, 0.5f, 1e-5f);
    EXPECT_NEAR(0.5f * (lo.x + hi.x), 2.0f, 1e-5f);
    EXPECT_TRUE(meshcheck::closedAndWound(at(2)));
}

TEST_F(Parts, InsertRefusalsInOrder)
{
    const State before = state();
    struct Case
    {
        const char* name;
        float size;
        vec3 point;
        const char* message;
    };
    // Rows with two faults fix the order: "own" with size 0 reports the missing brush, and "cube"
    // with size 0 reports the size before the unknown name. Names are case sensitive, so "Stud" is
    // refused.
    const Case cases[] = {
        {"own", 0, {0, 2, 0},
         "there is no insert brush of your own yet: Brush > Create Insert Brush makes one from the subtool in hand"},
        {"cube", 0, {0, 2, 0}, "size must be above 0"},
        {"stud", NAN, {0, 2, 0}, "size must be above 0"},
        {"Stud", 0.1f, {0, 2, 0}, "unknown part 'Stud'. Use stud, spike, ring, buckle, plate, tassel"},
        {"stud", 0.1f, {0, INFINITY, 0}, "the point is not finite"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(scene.addInsert(c.name, c.point, c.size, message), 0);
        EXPECT_EQ(message, c.message);
        expectUnchanged(before);
    }
    Mesh empty;
    empty.addVertex({0, 0, 0});
    scene.reset(empty);
    std::string message;
    // The requested point coincides with the mesh's only vertex, and that still doesn't count as a
    // surface.
    EXPECT_EQ(scene.addInsert("stud", {0, 0, 0}, 0.1f, message), 0);
    EXPECT_EQ(message, "there is no surface to put it on");
}

TEST_F(Parts, TasselHangsStraightWhileAStudLeans)
{
    // A plane sloped 45 degrees about z: its normal is (-1, 1, 0) / sqrt 2.
    Mesh slope = prim::plane(4, 4);
    // Both factors are 1 / sqrt 2, so a step of 1 along x stays 1 long on the slope: the plane is
    // turned, not stretched.
    for (vec3& p : slope.positions)
        p = vec3(p.x * 0.70710678f, p.x * 0.70710678f, p.z);
    slope.topologyChanged();
    scene.reset(slope);
    const vec3 n = normalize(vec3(-1, 1, 0));
    const vec3 aim(0.3f, 0.3f + 0.5f, 0.2f);
    // The aim is 0.5 above the slope along y. Going back by (0.25, -0.25, 0), which is parallel to
    // the normal, reaches y = x at 0.55.
    const vec3 foot(0.3f + 0.25f, 0.3f + 0.25f, 0.2f);  // aim projected onto the plane
    std::string message;
    const float size = 0.2f;
    ASSERT_EQ(scene.addInsert("tassel", aim, size, message), 2) << message;
    // Goes in at place 2 as well and moves the tassel to place 3, which is why the lookups below
    // run in the opposite order.
    ASSERT_EQ(scene.addInsert("stud", aim, size, message), 2) << message;
    EXPECT_EQ(scene.status, "Added a stud");
    EXPECT_EQ(scene.active, 0);
    // Reference copies from the same builder at the origin, so that each placed point can be
    // compared with its source by index. This needs equal point counts, asserted first.
    Mesh tassel, stud;
    curve::insertPart("tassel", size, tassel, nullptr);
    curve::insertPart("stud", size, stud, nullptr);
    const Mesh& placedTassel = at(3);
    const Mesh& placedStud = at(2);
    ASSERT_EQ(placedTassel.positions.size(), tassel.positions.size());
    ASSERT_EQ(placedStud.positions.size(), stud.positions.size());
    // The tassel is only moved, never turned: its origin goes 0.3 * 0.2 = 0.06 off the surface
    // along the normal. The stud instead goes through the full placing matrix, which leans it.
    const vec3 shift = foot + n * (0.3f * size);
    const mat4 place = curve::placeOn(foot, n);
    for (size_t v = 0; v < tassel.positions.size(); ++v) {
        const vec3 d = placedTassel.positions[v] - (tassel.positions[v] + shift);
        ASSERT_LT(length(d), 1e-5f) << v;
    }
    for (size_t v = 0; v < stud.positions.size(); ++v) {
        const vec3 d = placedStud.positions[v] - place.transformPoint(stud.positions[v]);
        ASSERT_LT(length(d), 1e-5f) << v;
    }
    // The stud's dome stands out along the normal, not along y.
    vec3 lo, hi;
    placedStud.bounds(lo, hi);
    // The normal points towards -x, so a leaning stud must reach below x = 0.55 - 0.04 = 0.51.
    EXPECT_LT(lo.x, foot.x - 0.2f * size);
    EXPECT_TRUE(meshcheck::closedAndWound(placedStud));
    EXPECT_GT(ops::signedVolume(placedStud), 0.0f);
}
