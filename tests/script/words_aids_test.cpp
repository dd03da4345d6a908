// The sculpting-aid words: each line and its reply in the order the words
// check them, what a line stores, and failing lines that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/prim.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace {

// Runs each sculpting-aid line on a fresh sphere and compares both the reply and what the line
// stored. AidEnv holds the scene, the camera and the script environment that points at them, so it
// is handed on by reference: a copy would still point into the first one. snap records the state
// before a line, and same shows afterwards whether a refused line touched it. Stamps are checked
// differently, by making the matching Scene::stamp calls on a twin scene and comparing the points.
struct AidEnv
{
    Scene scene;
    Camera camera;
    ScriptEnv env;
    explicit AidEnv(bool withCamera = true)
    {
        Mesh m = prim::sphere(1.0f, 12);
        m.topologyChanged();
        scene.reset(m);
        env.scene = &scene;
        env.camera = withCamera ? &camera : nullptr;
    }
};

// What the words write: scene switches, pivot, pairs, brush and camera.
struct Snap
{
    bool pointSelect, pivotSet, posableOn;
    vec3 pivot;
    size_t pairs;
    uint8_t axes[4], liveMorv;
    float liveDetail, yaw, pitch, roll;
    // A full copy of the points, so a single moved point is noticed.
    std::vector<vec3> positions;
    // The number of undo steps: a refused line must not leave one behind.
    size_t steps;
};

// Reads tool 0 directly and not the active one, because some rows set the active index to a
// subtool that does not exist.
Snap snap(const AidEnv& a)
{
    const BrushSettings& b = a.env.brush;
    const SubTool& t = *a.scene.tools[0];
    // The values are matched to the fields of Snap by position. Two neighbouring floats such as
    // yaw and pitch would swap without a compile error, so keep both lists in the same order.
    return {bool(a.scene.pointSelect), bool(a.scene.pivotSet), a.scene.posableOn, a.scene.pivot,
            t.posablePairs.size(), {b.axesAll, b.axisX, b.axisY, b.axisZ}, b.liveMorv, b.liveDetail,
            a.camera.yaw, a.camera.pitch, a.camera.roll, t.mesh().positions, a.scene.undoStack.size()};
}

bool same(const Snap& x, const Snap& y)
{
    // Floats are compared exactly, since a refused line should not write them at all. A field
    // added to Snap has no effect until it is compared here too.
    return x.pointSelect == y.pointSelect && x.pivotSet == y.pivotSet && x.posableOn == y.posableOn &&
           x.pivot.x == y.pivot.x && x.pivot.y == y.pivot.y && x.pivot.z == y.pivot.z && x.pairs == y.pairs &&
           std::equal(x.axes, x.axes + 4, y.axes) && x.liveMorv == y.liveMorv && x.liveDetail == y.liveDetail &&
           x.yaw == y.yaw && x.pitch == y.pitch && x.roll == y.roll && x.positions == y.positions &&
           x.steps == y.steps;
}

}  // namespace

// The rows for each word follow its checks, from the number of words to the values and the state
// of the scene, then the lines that succeed.
TEST(AidWords, LinesAndReplies)
{
    const std::string shapes = "FAIL: unknown stamp 'Star'. Use spiral, swirl, ring, disc, rivet, diamond, square or cross";
    const std::string stampUsage = "FAIL: usage: stamp shape x y z size depth [turn_degrees] [mirror]";
    struct Row
    {
        const char* line;
        std::string reply;
        // Runs before the snapshot, to bring about the state a row needs; may be null.
        std::function<void(AidEnv&)> setup;
        // Looks at what the line stored, after the reply was compared; may be null.
        std::function<void(const AidEnv&)> check;
    };
    // The scene has one subtool, at index 0, so index 1 leaves none active.
    auto noTool = [](AidEnv& a) { a.scene.active = 1; };
    // Some rows pin less obvious rules. The word after pivot clear is ignored, and switch words
    // and axis names work in capitals. A number straight after posable on is the tolerance, with
    // x, stored as 0, as the axis. A pivot given as numbers needs no active subtool, but pivot set
    // does, because it takes the point from what shows.
    const Row rows[] = {
        // point_select
        {"point_select", "FAIL: usage: point_select on|off", nullptr, nullptr},
        {"point_select maybe", "FAIL: expected on or off, got 'maybe'", nullptr, nullptr},
        {"point_select on", "hide and show take polygons with any point inside", nullptr,
         [](const AidEnv& a) { EXPECT_TRUE(a.scene.pointSelect); }},
        {"point_select off", "hide and show take polygons wholly inside",
         [](AidEnv& a) { a.scene.pointSelect = 1; }, [](const AidEnv& a) { EXPECT_FALSE(a.scene.pointSelect); }},
        // turn_view
        {"turn_view 0 1 0", "FAIL: usage: turn_view x y z degrees", nullptr, nullptr},
        {"turn_view 0 1 0 90", "FAIL: there is no camera in this mode",
         [](AidEnv& a) { a.env.camera = nullptr; }, nullptr},
        {"turn_view 0 y 0 90", "FAIL: 'y' is not a number", nullptr, nullptr},
        {"turn_view 0 0 0 90", "FAIL: the axis must be a direction, not 0 0 0", nullptr, nullptr},
        {"turn_view 0 1 0 90", "view yaw 90.0 pitch 0.0 lean 0.0", nullptr,
         [](const AidEnv& a) { EXPECT_NEAR(a.camera.yaw, 1.5707964f, 1e-4f); }},
        // pivot
        {"pivot", "FAIL: usage: pivot set | clear | x y z", nullptr, nullptr},
        {"pivot 1 2", "FAIL: usage: pivot x y z", nullptr, nullptr},
        {"pivot 1 2 q", "FAIL: 'q' is not a number", nullptr, nullptr},
        {"pivot clear 5", "no pivot: symmetry and the deformers use the middle again",
         [](AidEnv& a) { a.scene.pivotSet = 1; a.scene.pivot = vec3(1, 2, 3); },
         [](const AidEnv& a) {
             EXPECT_FALSE(a.scene.pivotSet);
             EXPECT_EQ(a.scene.pivot.y, 2);  // the point stays
         }},
        {"pivot 1 -2 0.5", "pivot at 1.000 -2.000 0.500", noTool, [](const AidEnv& a) { EXPECT_TRUE(a.scene.pivotSet); }},
        {"pivot SET", "pivot at 0.000 0.000 0.000", nullptr, [](const AidEnv& a) { EXPECT_TRUE(a.scene.pivotSet); }},
        {"pivot set", "FAIL: there is no active subtool", noTool, nullptr},
        {"pivot set", "FAIL: nothing shows",
         [](AidEnv& a) { for (int& g : a.scene.tools[0]->mesh().groups) g |= kHiddenBit; }, nullptr},
        // axes
        {"axes", "FAIL: usage: axes all|x|y|z|xy|xz|yz", nullptr, nullptr},
        {"axes w", "FAIL: expected all or a mix of x, y, z", nullptr, nullptr},
        {"axes yx", "points move only along yx", nullptr,
         [](const AidEnv& a) {
             const BrushSettings& b = a.env.brush;
             // Packs the four switches into one number: all 1, x 2, y 4, z 8. For yx that is 2 + 4
             // = 6, which also proves that all and z are off.
             EXPECT_EQ(b.axesAll + b.axisX * 2 + b.axisY * 4 + b.axisZ * 8, 6);
         }},
        {"axes XYZ", "points may move along every axis", [](AidEnv& a) { a.env.brush.axesAll = a.env.brush.axisZ = 0; },
         [](const AidEnv& a) { EXPECT_TRUE(a.env.brush.axesAll && a.env.brush.axisZ); }},
        // posable
        {"posable", "FAIL: usage: posable on [x|y|z] [tolerance] | off", nullptr, nullptr},
        {"posable on", "FAIL: there is no active subtool", noTool, nullptr},
        {"posable maybe", "FAIL: expected on or off", nullptr, nullptr},
        {"posable on 0.8", fmt("%d points have a partner on the other side", 866), nullptr,
         [](const AidEnv& a) { EXPECT_EQ(a.scene.tools[0]->posableAxis, 0); }},
        {"posable on Y 0.8", fmt("%d points have a partner on the other side", 866), nullptr,
         [](const AidEnv& a) { EXPECT_EQ(a.scene.tools[0]->posableAxis, 1); }},
        {"posable on z q", "FAIL: 'q' is not a number", nullptr, nullptr},
        {"posable on x", "FAIL: fewer than half the points found a partner: the model must be symmetrical when this is turned on",
         [](AidEnv& a) {
             // Bends one side out of shape: a point at x 0.5, y 0.5 moves to 0.3, 0.65, away from
             // the mirror image of its partner at -0.5, 0.5. Points near the middle and on the
             // other side stay.
             for (vec3& p : a.scene.tools[0]->mesh().positions)
                 if (p.x > 0.05f) p = vec3(p.x * 0.6f, p.y * 1.3f, p.z);
         },
         nullptr},
        {"posable OFF", "posable symmetry off", [](AidEnv& a) { a.scene.posableSymmetry(0, 0.5f); },
         [](const AidEnv& a) { EXPECT_FALSE(a.scene.posableOn); }},
        // stamp
        {"stamp ring 0 0 1 0.2", stampUsage, nullptr, nullptr},
        {"stamp ring 0 0 1 0.2 0.05 45 mirror extra", stampUsage, nullptr, nullptr},
        {"stamp Star 0 0 1 0.2 0.05", shapes, nullptr, nullptr},
        {"stamp ring 0 0 1 0 0.05", "FAIL: size must be above 0", nullptr, nullptr},
        {"stamp ring 0 0 1 0.2 0.05 x", "FAIL: 'x' is not a number", nullptr, nullptr},
        {"stamp ring 0 0 1 0.2 0.05", "FAIL: there is no active subtool", noTool, nullptr},
        {"stamp ring 0 0 1 0.2 0.05", "FAIL: the stamp did not touch the surface there",
         [](AidEnv& a) {
             Mesh& m = a.scene.tools[0]->mesh();
             // The mask needs one entry per point, hence the size taken from positions.
             m.mask.assign(m.positions.size(), 1.0f);  // every point held
         },
         nullptr},
        // livemorv
        {"livemorv", "FAIL: usage: livemorv on|off [detail 1-100]", nullptr, nullptr},
        {"livemorv on 0", "FAIL: detail must be 1 to 100", nullptr, nullptr},
        {"livemorv on 101", "FAIL: detail must be 1 to 100", nullptr, nullptr},
        {"livemorv on 50", "LiveMorv on, detail 50: strokes and stamps add polygons where they need them", nullptr,
         [](const AidEnv& a) {
             EXPECT_TRUE(a.env.brush.liveMorv);
             // The script takes detail as 1 to 100, and the brush keeps it as a fraction.
             EXPECT_FLOAT_EQ(a.env.brush.liveDetail, 0.5f);
         }},
        {"livemorv off", "LiveMorv off", [](AidEnv& a) { a.env.brush.liveMorv = 1; },
         [](const AidEnv& a) { EXPECT_FALSE(a.env.brush.liveMorv); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        // A new scene for each row, so rows do not depend on their order.
        AidEnv a;
        if (r.setup) r.setup(a);
        // Taken after setup, so the changes setup makes are not blamed on the line.
        const Snap before = snap(a);
        EXPECT_EQ(scripttest::reply(a.env, r.line), r.reply);
        // rfind with position 0 matches just at the start of the reply. Successful lines are left
        // out, as they are meant to change things.
        if (r.reply.rfind("FAIL: ", 0) == 0) { EXPECT_TRUE(same(snap(a), before)); }
        if (r.check) r.check(a);
    }
}

TEST(AidWords, LiveMorvKeepsTheDetailWhenTurningOnFails)
{
    AidEnv a;
    // A second entry in levels is enough to make this a subtool with subdivision levels, which
    // LiveMorv refuses.
    a.scene.tools[0]->levels.push_back(a.scene.tools[0]->levels[0]);
    EXPECT_EQ(scripttest::reply(a.env, "livemorv on 50"),
              "FAIL: LiveMorv works on a subtool without subdivision levels. Run delete_lower and delete_higher first");
    EXPECT_FALSE(a.env.brush.liveMorv);
    // The switch stays off, yet the detail reads 0.5, the 50 of the line as a fraction. The two
    // are therefore checked apart.
    EXPECT_FLOAT_EQ(a.env.brush.liveDetail, 0.5f);
}

TEST(AidWords, StampTurnsMirrorsAndCountsBothHalves)
{
    // Each line against the same calls of Scene::stamp on a twin scene.
    struct Row
    {
        const char* line;
        float turnDegrees;
        bool mirror;
        float x, edgeDetail;  // edgeDetail < 0: LiveMorv off
    };
    // The rows cover a plain stamp, a turn, a mirror, both together and LiveMorv. For the line
    // ending in other, neither a turn nor a mirror is expected, although 45 stands in it.
    const Row rows[] = {
        {"stamp ring 0 0 1 0.2 0.05", 0, false, 0, -1},
        {"stamp ring 0 0 1 0.2 0.05 45", 45, false, 0, -1},
        {"stamp ring 0.5 0 0.8 0.2 0.05 mirror", 0, true, 0.5f, -1},
        {"stamp ring 0.5 0 0.8 0.2 0.05 30 MIRROR", 30, true, 0.5f, -1},
        {"stamp cross 0 0 1 0.2 0.05 45 other", 0, false, 0, -1},  // a ninth word that is not mirror
        {"stamp disc 0 0 1 0.3 0.05", 0, false, 0, 0.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        AidEnv a, twin;
        // Just the scripted scene gets the brush settings; the twin receives the resulting edge
        // length as an argument.
        if (r.edgeDetail >= 0) {
            a.env.brush.liveMorv = 1;
            a.env.brush.liveDetail = r.edgeDetail;
        }
        const std::string reply = scripttest::reply(a.env, r.line);
        Args words;
        // Word 0 is stamp and word 1 the shape, then x, y, z, size and depth as words 2 to 6. The
        // x used below comes from the row.
        tokenize(r.line, words.words);
        const std::string shape = lower(words.words[1]);
        const float size = std::stof(words.words[5]), depth = std::stof(words.words[6]);
        const float y = std::stof(words.words[3]), z = std::stof(words.words[4]);
        // Scene::stamp is given the turn in radians, so 45 degrees is passed as about 0.785.
        const float turn = r.turnDegrees * 3.1415927f / 180;
        // More detail gives a shorter edge, from 0.08 of the size down to 0.015. The disc row has
        // 0.3 * (0.08 - 0.0325) = 0.01425. Without LiveMorv the edge is 0. The points are compared
        // exactly below, so this formula must agree with the one behind the word.
        const float edge = r.edgeDetail >= 0 ? size * (0.08f - r.edgeDetail * 0.065f) : 0.0f;
        int n = twin.scene.stamp(shape, vec3(r.x, y, z), size, depth, turn, edge);
        // The other half has both x and the turn negated, since a reflection reverses the
        // direction of rotation. It comes second because it works on the surface the first stamp
        // left. The reply reports the sum of both calls.
        if (r.mirror) n += twin.scene.stamp(shape, vec3(-r.x, y, z), size, depth, -turn, edge);
        // If nothing moved, the comparison of points below would prove nothing.
        ASSERT_GT(n, 0);
        EXPECT_EQ(reply, fmt("stamped %s, %d points moved", shape.c_str(), n));
        EXPECT_EQ(a.scene.tools[0]->mesh().positions, twin.scene.tools[0]->mesh().positions);
    }
}
