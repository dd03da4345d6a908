// The deform and quick_mesh words: their replies and failures in the order
// they are checked, a failing line changing nothing, and each deformation
// against the scene operation it calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/prim.h"
#include "core/sysmem.h"
#include "ops/volume.h"
#include "scene/deformers.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
// Stretches, shifts and shears a cube so that its three axes differ and it is off centre; a
// deformation along a wrong axis then gives other points. The new y uses the old x, since the
// whole vector is worked out before it is assigned: (0.5, 0.5, 0.5) becomes (1.5, 0.625, 0.25).
Mesh box()
{
    Mesh m = prim::cube(1, 4);
    for (vec3& p : m.positions) p = vec3(2 * p.x + 0.5f, p.y + 0.25f * p.x, 0.5f * p.z);
    m.topologyChanged();
    return m;
}

struct DeformWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    // Empties the undo list after the reset so that the tests can count steps from zero.
    void SetUp() override
    {
        scene.reset(box());
        scene.undoStack.clear();
        env.scene = &scene;
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    const Mesh& mesh() { return scene.activeTool()->mesh(); }
};

// Gives the points a script line must produce, by calling the scene's deform directly on a new
// box. A null mask leaves the box unmasked. A false hold stands for the nomask word: the mask is
// still on the mesh, but the deformation is told not to heed it.
std::vector<vec3> twin(const char* name, float amount, std::array<uint8_t, 3> axes, bool keepForm = true,
                       bool hold = true, const std::vector<float>* mask = nullptr)
{
    Scene s;
    s.reset(box());
    if (mask) s.activeTool()->mesh().mask = *mask;
    DeformOp op;
    op.kind = deformKind(name);
    op.amount = amount;
    op.axes = axes;
    op.keepForm = keepForm;
    // An EXPECT and not an ASSERT, because GoogleTest's ASSERT macros return without a value and
    // so cannot be used in a function that returns one.
    EXPECT_TRUE(s.deform(op, hold));
    return s.activeTool()->mesh().positions;
}
}  // namespace

TEST_F(DeformWords, RepliesAndFailuresInCheckOrder)
{
    struct Case
    {
        const char* line;
        const char* reply;
    };
    // Several rows fix which check wins. "quick_mesh blob 300" has two mistakes and is told about
    // the resolution, so resolutions are checked before the shape. "deform unify 30" is refused
    // because Unify takes no amount, which leaves 30 to be read as an option word. Resolutions as
    // large as 1e30 must be refused by range.
    const Case cases[] = {
        {"deform", "FAIL: usage: deform name [amount] [x] [y] [z] [keepform off] [nomask] | deform list | deform repeat "
                   "| deform repeat_others | deform mirror x|y|z"},
        {"deform repeat", "FAIL: no deformation has been made yet"},
        {"deform Repeat_Others", "FAIL: no deformation has been made yet"},
        {"deform mirror", "FAIL: usage: deform mirror x|y|z"},
        {"deform mirror x y", "FAIL: usage: deform mirror x|y|z"},
        {"deform mirror w", "FAIL: expected x, y or z, got 'w'"},
        {"deform wobble 3", "FAIL: there is no deformer called wobble (deform list shows them)"},
        {"deform twist", "FAIL: Twist needs an amount"},
        {"deform twist 400", "FAIL: Twist takes -100 to 100"},
        {"deform rotate 200 x", "FAIL: Rotate takes -180 to 180"},
        {"deform twist much", "FAIL: 'much' is not a number"},
        {"deform twist 40 q", "FAIL: expected x, y, z, keepform on|off or nomask, got q"},
        {"deform twist 40 X Nomask Sideways", "FAIL: expected x, y, z, keepform on|off or nomask, got Sideways"},
        {"deform polish 30 keepform", "FAIL: keepform needs on or off"},
        {"deform polish 30 keepform maybe", "FAIL: expected on or off, got 'maybe'"},
        {"deform unify 30", "FAIL: expected x, y, z, keepform on|off or nomask, got 30"},
        {"quick_mesh", "FAIL: usage: quick_mesh cube|sphere|cylx|cyly|cylz [x res] [y res] [z res]"},
        {"quick_mesh cube 1 2 3 4", "FAIL: usage: quick_mesh cube|sphere|cylx|cyly|cylz [x res] [y res] [z res]"},
        {"quick_mesh sphere 300", "FAIL: each resolution is 1 to 256"},
        {"quick_mesh cube 1e30", "FAIL: each resolution is 1 to 256"},
        {"quick_mesh cube 8 0.5", "FAIL: each resolution is 1 to 256"},
        {"quick_mesh cube 8 8 -1e30", "FAIL: each resolution is 1 to 256"},
        {"quick_mesh cube 8 nan", "FAIL: 'nan' is not a number"},
        {"quick_mesh blob 300", "FAIL: each resolution is 1 to 256"},
        {"quick_mesh blob", "FAIL: expected cube, sphere, cylx, cyly or cylz"},
        {"quick_mesh cyl 4", "FAIL: expected cube, sphere, cylx, cyly or cylz"},
    };
    // One copy serves the whole table, since each row is a failing line and has to leave these
    // points as they are.
    const std::vector<vec3> start = mesh().positions;
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        EXPECT_EQ(mesh().positions, start) << c.line;
        EXPECT_EQ(scene.undoStack.size(), 0u) << c.line;
        // A kind of -1 means that no deformation has been made. A failing line must not be
        // remembered, or a later repeat would run something that never happened.
        EXPECT_EQ(scene.lastDeform.kind, -1) << c.line;
    }

    // The list needs no subtool; everything else asks for one.
    scene.tools.clear();
    // With no subtool in the list, the active index is -1. The rows below include an unknown
    // deformer and a wrong shape with a wrong resolution, to show that the missing subtool is
    // reported ahead of both.
    scene.active = -1;
    const std::string list = line("deform list");
    // A match at position 0 means the list starts with this text. Unify is listed without the word
    // amount, in keeping with the row above that refuses an amount for it.
    EXPECT_EQ(list.rfind("deformers:\n  unify    Unify\n  polish  amount    Polish\n", 0), 0u) << list;
    EXPECT_NE(list.find("\n  perspective  amount    Perspective"), std::string::npos);
    // Pins the length of the list, so a deformer that is added or taken away needs a new number
    // here.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 28);
    for (const char* text : {"deform twist 40", "deform repeat", "deform mirror x", "deform wobble", "quick_mesh cube",
                             "quick_mesh blob 300"})
        EXPECT_EQ(line(text), "FAIL: there is no active subtool") << text;
}

TEST_F(DeformWords, DeformationsAsTheSceneMakesThem)
{
    struct Case
    {
        const char* line;
        const char* reply;
        const char* deformer;
        float amount;
        std::array<uint8_t, 3> axes;
        bool keepForm;
    };
    // Without an axis the deformation works along y. Naming axes replaces that default instead of
    // adding to it, so "x z" gives 1, 0, 1. A deformer answers to its short name or its label, in
    // either case and with an underscore for the space: Smooth_Bend and sbend are the same one.
    // Unify and ReSym run at 100, and Keep Form is on unless it is turned off.
    const Case cases[] = {
        {"deform twist 40", "Twist 40 done", "twist", 40, {{0, 1, 0}}, true},
        {"deform twist 40 y", "Twist 40 done", "twist", 40, {{0, 1, 0}}, true},
        {"deform size -30 x z", "Size -30 done", "size", -30, {{1, 0, 1}}, true},
        {"deform Smooth_Bend 50 Z", "Smooth Bend 50 done", "sbend", 50, {{0, 0, 1}}, true},
        {"deform sbend 12.5 z", "Smooth Bend 12.5 done", "sbend", 12.5f, {{0, 0, 1}}, true},
        {"deform unify", "Unify 100 done", "unify", 100, {{0, 1, 0}}, true},
        {"deform resym x", "ReSym 100 done", "resym", 100, {{1, 0, 0}}, true},
        {"deform polish 30 keepform off", "Polish 30 done", "polish", 30, {{0, 1, 0}}, false},
        {"deform polish 30 KEEPFORM on", "Polish 30 done", "polish", 30, {{0, 1, 0}}, true},
    };
    for (const Case& c : cases) {
        // Each case needs an untouched box to match its twin. The check for a single undo step
        // also relies on this reset dropping the step of the case before.
        scene.reset(box());
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        // Exact equality is right here, because both sides run the same operation on the same
        // starting points.
        EXPECT_EQ(mesh().positions, twin(c.deformer, c.amount, c.axes, c.keepForm)) << c.line;
        EXPECT_EQ(scene.lastDeform.keepForm, c.keepForm) << c.line;
        EXPECT_EQ(scene.undoStack.size(), 1u);
    }
    // Keep Form off lets Polish shrink the model.
    scene.reset(box());
    line("deform polish 60");
    const float kept = ops::signedVolume(mesh());
    scene.reset(box());
    line("deform polish 60 keepform off");
    // Asks for a loss of more than a thousandth of the volume, so that rounding alone cannot
    // satisfy the check.
    EXPECT_LT(ops::signedVolume(mesh()), kept * 0.999f);

    // Masked points stay unless nomask is given.
    scene.reset(box());
    std::vector<float> mask(mesh().positions.size());
    // Fully masks the points on the high x side and leaves the rest free, so that the box has both
    // held and moving points.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = mesh().positions[i].x > 1 ? 1.0f : 0.0f;
    scene.activeTool()->mesh().mask = mask;
    line("deform twist 40");
    EXPECT_EQ(mesh().positions, twin("twist", 40, {{0, 1, 0}}, true, true, &mask));
    scene.reset(box());
    scene.activeTool()->mesh().mask = mask;
    line("deform twist 40 nomask");
    // The twin carries the same mask as in the check before; only its hold argument differs. The
    // pair therefore tests the nomask word and not a mask that went missing.
    EXPECT_EQ(mesh().positions, twin("twist", 40, {{0, 1, 0}}, true, false, &mask));

    // The repeats and the mirror.
    scene.reset(box());
    scene.undoStack.clear();
    line("deform taper 20 x");
    EXPECT_EQ(line("deform repeat"), "repeated Taper");
    EXPECT_EQ(scene.undoStack.size(), 2u);
    scene.add(box());
    // Keeps the first box active, so that the added one is the "other" subtool that the repeat
    // counts and deforms.
    scene.active = 0;
    EXPECT_EQ(line("deform repeat_others"), "repeated Taper on 1 other visible subtool(s)");
    // Copied after the taper and its repeat, since the mirror acts on that shape. The loop below
    // compares index by index, so mirroring must keep the order of the points as well as negate z.
    const std::vector<vec3> before = mesh().positions;
    EXPECT_EQ(line("deform mirror Z"), "the subtool is its mirror image along z");
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(mesh().positions[i], vec3(before[i].x, before[i].y, -before[i].z));
    EXPECT_EQ(scene.undoStack.back()->label, "Mirror");
}

TEST_F(DeformWords, RunningOutOfMemoryFailsWithItsReason)
{
    // Dense enough that a deformation needs more memory than the limit set below allows.
    Mesh big = prim::sphere(1, 48);
    big.topologyChanged();
    scene.reset(big);
    scene.undoStack.clear();
    // Run once without a limit so that "deform repeat" has something to repeat. The undo puts the
    // points back but must not forget the deformation, or the second line would fail for having
    // nothing to repeat.
    ASSERT_EQ(line("deform twist 40"), "Twist 40 done");
    ASSERT_TRUE(scene.undo());
    // A marker text: if a failing line wrote its own status, this would be gone.
    scene.status = "before";
    const std::vector<vec3> points = mesh().positions;
    for (const char* text : {"deform twist 40", "deform repeat"}) {
        // The limit covers only the script line. It is lifted with 0 before the checks, because
        // comparing strings and building failure messages need memory too.
        setAllocationLimit(8192);
        const std::string r = line(text);
        setAllocationLimit(0);
        EXPECT_EQ(r, "FAIL: Twist failed: not enough memory") << text;
        EXPECT_EQ(mesh().positions, points) << text;
        EXPECT_EQ(scene.status, "before") << text;
    }
}

TEST_F(DeformWords, QuickMeshes)
{
    struct Case
    {
        const char* line;
        const char* reply;
        const char* name;
    };
    // Each count is 2 * (x*y + y*z + z*x) for the resolutions in use. A missing x is 8, so the
    // plain cube has 6 * 64 = 384. A missing y or z takes the value of x: "cylz 16 4" is 16, 4, 16
    // and gives 2 * (64 + 64 + 256) = 768. Fractions are cut off, so 2.9 becomes 2 and gives 24.
    const Case cases[] = {
        {"quick_mesh cube", "the subtool is now a quick cube of 384 polygons", "QCube"},
        // y is 4 and z takes x's 16.
        {"quick_mesh cylz 16 4", "the subtool is now a quick cylz of 768 polygons", "QCyl"},
        {"quick_mesh Cyl_X 2.9", "the subtool is now a quick cylx of 24 polygons", "QCyl"},
        {"quick_mesh SPHERE 3 4 5", "the subtool is now a quick sphere of 94 polygons", "QSphere"},
        {"quick_mesh cube 256 1 1", "the subtool is now a quick cube of 1026 polygons", "QCube"},
    };
    scene.activeTool()->name = "Head";
    // The scene is not reset between these cases, so the undo list has to grow by exactly one step
    // for each.
    size_t stepCount = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        EXPECT_EQ(mesh().name, c.name);
        // The mesh takes the name of the new shape, while the subtool keeps the name given to it
        // above.
        EXPECT_EQ(scene.activeTool()->name, "Head");
        ASSERT_EQ(scene.undoStack.size(), ++stepCount);
        EXPECT_EQ(scene.undoStack.back()->label, "Quick Mesh");
    }
    // The cylinder along z: (x, y) in the unit disc.
    line("quick_mesh cylz 16 4 4");
    // The small margin lets points on the rim round to just outside the radius of 1.
    for (const vec3& p : mesh().positions) ASSERT_LE(p.x * p.x + p.y * p.y, 1.0f + 1e-5f);
    EXPECT_EQ(mesh().faces.size(), size_t(2 * (16 * 4 + 4 * 4 + 4 * 16)));
    // The body is empty because the condition does the work: it undoes a step each time round
    // until none is left. That takes back the five cases and the cylinder, which leads back to the
    // box.
    while (scene.undo()) {
    }
    EXPECT_EQ(mesh().positions, box().positions);
}
