// stroke, dab and stroke_curve: the script's brush laid on the active
// subtool through points, at a point, and along curves it draws and bends.
#include <gtest/gtest.h>

#include <string>

#include "core/prim.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
// Sends brush lines to a scene and checks the exact reply, the number of undo steps and, for
// curves, topSerial(), which tells a replaced newest step from an untouched one when the count is
// the same. The brush lives in env.brush between lines, so a radius set in C++ or a brush chosen
// by a line carries on to later strokes of that test. Curves collect in scene.curves; script lines
// number curves and points from 1, the vectors from 0. Tests that need another surface call
// scene.reset first.
struct StrokeWords : ::testing::Test
{
    Scene scene;  // the default sphere, radius 1
    ScriptEnv env;
    void SetUp() override { env.scene = &scene; }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Returned by value, so a copy taken before a stroke keeps the old positions while the mesh
    // changes.
    std::vector<vec3> points() const { return scene.activeTool()->mesh().positions; }
};

// The largest distance any point moved.
float moved(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    float most = 0;
    // Stops at the shorter list, so points without a partner are not measured.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, length(a[i] - b[i]));
    return most;
}
}  // namespace

TEST_F(StrokeWords, StrokeWalksEachSegmentInEqualParts)
{
    // Zero words, or a count that is no multiple of three, get the usage. Six words with an x
    // among them pass the count and fail on the number instead.
    const std::string usage = "FAIL: usage: stroke x y z  x y z ...  (three numbers per point)";
    EXPECT_EQ(line("stroke 0 0"), usage);
    EXPECT_EQ(line("stroke 0 0 1 1"), usage);
    EXPECT_EQ(line("stroke"), usage);
    EXPECT_EQ(line("stroke 0 0 1 0 x 1"), "FAIL: 'x' is not a number");
    EXPECT_TRUE(scene.undoStack.empty());

    struct Case
    {
        float radius;
        const char* line;
        const char* reply;
    };
    // At radius 0.5 a part is at most 0.2 long, and a segment's part count is rounded up. The
    // samples are the parts of each segment plus one for the first point: 5 + 1 = 6, then 2 + 1 +
    // 1 = 4, then 4000 + 1 = 4001.
    const Case cases[] = {
        {0.25f, "stroke 0 0 1", "stroke with Standard through 1 point(s), 1 samples"},
        // 0.9 / 0.2 = 4.5: five parts.
        {0.5f, "stroke 0 0 1 0.9 0 1", "stroke with Standard through 2 point(s), 6 samples"},
        // Each segment by itself: 0.4 / 0.2 = 2, then 0.1 / 0.2 rounds up to 1.
        {0.5f, "stroke 0 0 1 0.4 0 1 0.4 0.1 1", "stroke with Standard through 3 point(s), 4 samples"},
        // 10,000 radii: no more than 4000 parts.
        {0.01f, "stroke 0 0 1 100 0 1", "stroke with Standard through 2 point(s), 4001 samples"},
    };
    size_t steps = 0;
    for (const Case& c : cases) {
        // Set before the line runs, because the radius decides how many parts a segment gets.
        env.brush.radius = c.radius;
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        // The count is raised before it is compared, so the first row expects 1 step and the last
        // one 4.
        EXPECT_EQ(scene.undoStack.size(), ++steps) << c.line;  // one step per stroke
    }
    // Too long to measure in floats. (Drag Along keeps the samples and lays
    // one dab at the end, so the test stays quick.)
    EXPECT_EQ(line("stroke_type dragalong").rfind("stroke type ", 0), 0u);
    // From 3e38 to -3e38 the difference is 6e38, more than a float can hold, so it becomes
    // infinite. Each of the two segments is still held to 4000 parts: 2 * 4000 + 1 = 8001 samples.
    EXPECT_EQ(line("stroke 0 0 1 3e38 0 1 -3e38 0 1"), "stroke with Standard through 3 point(s), 8001 samples");
    for (const vec3& p : points())
        ASSERT_TRUE(isFinite(p));
}

// These two brushes take the given points as they are instead of cutting segments into parts: a
// pull of 0.5 at radius 0.3 is 2 samples, and two pulls of 4 are 3 samples.
TEST_F(StrokeWords, MoveAndSnakeHookTakeOneStepPerSegment)
{
    EXPECT_EQ(line("brush move"), "brush Move");
    // One point gives a place to grab but no direction to pull, so the line is refused before an
    // undo step is made.
    EXPECT_EQ(line("stroke 0 0 1"), "FAIL: move and snakehook need at least two points: where to grab and where to pull to");
    EXPECT_TRUE(scene.undoStack.empty());
    const std::vector<vec3> before = points();
    env.brush.radius = 0.3f;
    EXPECT_EQ(line("stroke 0 0 1 0 0 1.5"), "stroke with Move through 2 point(s), 2 samples");
    // The pull is 0.5 long; 0.2 leaves room for falloff while still ruling out a dab that barely
    // moves the surface.
    EXPECT_GT(moved(before, points()), 0.2f);  // the grabbed top is pulled out
    EXPECT_EQ(line("brush snakehook"), "brush Snake Hook");
    EXPECT_EQ(line("stroke 0 0 1 0 0 5 0 0 9"), "stroke with Snake Hook through 3 point(s), 3 samples");
    // One step for each of the two strokes laid; the refused line added none.
    EXPECT_EQ(scene.undoStack.size(), 2u);
}

TEST_F(StrokeWords, DabsEachTheirOwnStep)
{
    const std::vector<vec3> before = points();
    // A place needs three numbers. The optional fourth must lie in 1 to 1000, and both ends are
    // tried from just outside.
    EXPECT_EQ(line("dab 0 0"), "FAIL: usage: dab x y z [times]");
    EXPECT_EQ(line("dab 0 0 1 0"), "FAIL: times must be 1 to 1000");
    EXPECT_EQ(line("dab 0 0 1 1001"), "FAIL: times must be 1 to 1000");
    // 1e30 fits in no int, so the range has to be tested on the number as read, before it is
    // turned into a count.
    EXPECT_EQ(line("dab 0 0 1 1e30"), "FAIL: times must be 1 to 1000");
    EXPECT_EQ(line("dab 0 0 1 -1e30"), "FAIL: times must be 1 to 1000");
    EXPECT_EQ(line("dab 0 y 1"), "FAIL: 'y' is not a number");
    EXPECT_TRUE(scene.undoStack.empty());
    // 2.9 loses its fraction, so two dabs are laid, and each can be undone by itself.
    EXPECT_EQ(line("dab 0 0 1 2.9"), "2 dab(s) with Standard");
    EXPECT_EQ(scene.undoStack.size(), 2u);
    EXPECT_EQ(line("brush inflate"), "brush Inflate");
    EXPECT_EQ(line("dab 0 1 0"), "1 dab(s) with Inflate");
    EXPECT_EQ(scene.undoStack.size(), 3u);
    EXPECT_GT(moved(before, points()), 0.0f);
}

TEST_F(StrokeWords, SubtoolChecksComeBeforeTheArguments)
{
    scene.activeTool()->visible = 0;
    // These lines are wrong in their arguments too: too few numbers, or times 0. The reply about
    // the hidden subtool shows which check runs first.
    for (const char* text : {"stroke", "stroke 1 2", "dab", "dab 0 0 1 0"})
        EXPECT_EQ(line(text), "FAIL: the active subtool is hidden") << text;
    // The scene has one subtool, so index 4 points at nothing. Even an unknown stroke_curve word
    // gets this reply and not the usage.
    scene.active = 4;
    for (const char* text : {"stroke", "stroke 0 0 1", "dab x", "stroke_curve set step 1", "stroke_curve falloff",
                             "stroke_curve delete", "stroke_curve nonsense"})
        EXPECT_EQ(line(text), "FAIL: there is no active subtool") << text;

    // A level without a surface: the stroke cannot start and nothing changes.
    scene.reset(Mesh{});
    // The mesh has no faces, so the dab line fails as a whole and none of its three dabs leaves a
    // step.
    for (const char* text : {"stroke 0 0 1 1 0 0", "dab 0 0 1 3"})
        EXPECT_EQ(line(text), "FAIL: the subtool has no surface") << text;
    EXPECT_TRUE(scene.undoStack.empty());
    // A refused line must not mark the scene as changed.
    EXPECT_FALSE(scene.modified);
}

TEST_F(StrokeWords, CurveChecksAndSettings)
{
    const std::string usage = "FAIL: usage: stroke_curve draw x y z  x y z ... | line x y z  x y z | apply [n] | bend "
                              "n point dx dy dz | smooth | snapshot | delete | frame [border] [polygroups] | set name "
                              "value | falloff v0 v1 v2 v3 v4 v5";
    EXPECT_EQ(line("stroke_curve"), usage);
    EXPECT_EQ(line("stroke_curve wobble"), usage);
    // Seven numbers are no whole number of points; the three in the next line are one whole point,
    // which is too few for a curve.
    EXPECT_EQ(line("stroke_curve draw 0 0 1 0 0 1 0"), "FAIL: give three numbers for every point, at least two points");
    EXPECT_EQ(line("stroke_curve draw 0 0 1"), "FAIL: give three numbers for every point, at least two points");
    EXPECT_EQ(line("stroke_curve line 0 0 1 1 0 0 0 1 0"), "FAIL: a line has two points");
    // These lines are complete, so what stops them is the empty curve list.
    for (const char* text : {"stroke_curve apply", "stroke_curve apply 1", "stroke_curve bend 1 1 0 0 0",
                             "stroke_curve smooth"})
        EXPECT_EQ(line(text), "FAIL: there are no curves") << text;
    // One number short: the count is checked before the curve list, which is still empty here.
    EXPECT_EQ(line("stroke_curve bend 1 1 0 0"), "FAIL: stroke_curve bend n point dx dy dz");
    // Deleting with no curves is not a failure; the reply just counts zero.
    EXPECT_EQ(line("stroke_curve delete"), "0 curve(s) taken away");

    struct Case
    {
        const char* line;
        const char* reply;
    };
    // Setting names are matched without regard to case, underscores or hyphens: Edit_Radius is
    // answered as editradius and lock-start as lockstart. Numbers outside a range are accepted and
    // held to it, while unknown names, bad switches and wrong counts are refused.
    const Case cases[] = {
        {"stroke_curve set step 10", "curve setting step set"},
        {"stroke_curve set smoothness 50", "curve setting smoothness set"},
        {"stroke_curve set Edit_Radius 0.1", "curve setting editradius set"},
        {"stroke_curve set editfocal -150", "curve setting editfocal set"},
        {"stroke_curve set range 40", "curve setting range set"},
        {"stroke_curve set snap off", "curve setting snap set"},
        {"stroke_curve set bend off", "curve setting bend set"},
        {"stroke_curve set asline on", "curve setting asline set"},
        {"stroke_curve set lock-start on", "curve setting lockstart set"},
        {"stroke_curve set lockend on", "curve setting lockend set"},
        {"stroke_curve set intensity off", "curve setting intensity set"},
        {"stroke_curve set size on", "curve setting size set"},
        {"stroke_curve set wobble 1", "FAIL: there is no curve setting called wobble"},
        {"stroke_curve set size maybe", "FAIL: expected on or off, got 'maybe'"},
        {"stroke_curve set step", "FAIL: stroke_curve set step|smoothness|editradius|editfocal|range number, or "
                                  "snap|bend|asline|lockstart|lockend|intensity|size on|off"},
        {"stroke_curve falloff 1 2 3 4 5", "FAIL: stroke_curve falloff needs six numbers, 0 to 100, from the start "
                                           "of the curve to its end"},
        {"stroke_curve falloff 100 80 60 40 x 0", "FAIL: 'x' is not a number"},
        {"stroke_curve falloff 150 80 60 40 20 -5", "curve falloff set"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    // Step 10 is held to 4 and edit radius 0.1 is raised to 0.5. Smoothness, focal and range are
    // given in percent: 50 is stored as 0.5, 40 as 0.4, and -150 would be -1.5 but stops at -1.
    // The refused step line later in the table leaves the 4 in place.
    EXPECT_FLOAT_EQ(scene.curveStep, 4);
    EXPECT_FLOAT_EQ(scene.curveSmoothness, 0.5f);
    EXPECT_FLOAT_EQ(scene.curveEditRadius, 0.5f);
    EXPECT_FLOAT_EQ(scene.curveEditFocal, -1);
    EXPECT_FLOAT_EQ(scene.curveRange, 0.4f);
    EXPECT_EQ(int(scene.curveSnapOn), 0);
    EXPECT_EQ(int(scene.curveBend), 0);
    EXPECT_EQ(int(scene.curveAsLine), 1);
    EXPECT_EQ(int(scene.curveLockStart), 1);
    EXPECT_EQ(int(scene.curveLockEnd), 1);
    EXPECT_EQ(int(scene.curveIntensity), 0);
    // Still on from the accepted line; the later word maybe was refused.
    EXPECT_EQ(int(scene.curveSize), 1);
    // Falloff is in percent too: 150 is held to 1, 80 becomes 0.8, -5 is held to 0. The outer
    // parentheses keep the comma in the array's type from splitting the macro's arguments.
    EXPECT_EQ(scene.curveFalloff, (std::array<float, 6>{{1, 0.8f, 0.6f, 0.4f, 0.2f, 0}}));
}

TEST_F(StrokeWords, CurvesDrawApplyBendAndSmooth)
{
    env.brush.radius = 0.2f;
    const std::string drawn = line("stroke_curve draw 0 0.3 1 0 -0.3 1");
    // n is 0 unless exactly one curve exists, so a failed draw ends at the next check instead of
    // reading an empty list.
    const size_t n = scene.curves.size() == 1 ? scene.curves[0].points.size() : 0;
    ASSERT_GE(n, 3u);
    EXPECT_EQ(drawn, "curve 1 with " + std::to_string(n) + " points; Standard brushed along it");
    // Drawing a curve also brushes along it, which makes the one step.
    ASSERT_EQ(scene.undoStack.size(), 1u);
    EXPECT_EQ(line("stroke_curve line 0.3 0 1 0.3 0.5 0.8").rfind("curve 2 with ", 0), 0u);
    ASSERT_EQ(scene.undoStack.size(), 2u);

    EXPECT_EQ(line("stroke_curve apply 0"), "FAIL: curve must be 1 to 2");
    EXPECT_EQ(line("stroke_curve apply 3"), "FAIL: curve must be 1 to 2");
    EXPECT_EQ(line("stroke_curve bend 3 1 0 0 0"), "FAIL: curve must be 1 to 2");
    // Point numbers start at 1, so 0 is refused, and so is 1e30, which no index could hold.
    EXPECT_EQ(line("stroke_curve bend 1 0 0 0 0"), "FAIL: point must be 1 to " + std::to_string(n));
    EXPECT_EQ(line("stroke_curve bend 1 1e30 0 0 0"), "FAIL: point must be 1 to " + std::to_string(n));

    // Applying the newest curve again replaces its stroke in place.
    const uint64_t top = scene.topSerial();
    // Without a number, apply takes the newest curve. Its stroke is still the newest step, so the
    // count stays at 2 and the serial alone shows that it was laid again.
    EXPECT_EQ(line("stroke_curve apply"), "Standard brushed along curve 2");
    EXPECT_EQ(scene.undoStack.size(), 2u);
    EXPECT_NE(scene.topSerial(), top);
    // Curve 1's stroke is no longer on top: it is laid as a new step.
    EXPECT_EQ(line("stroke_curve apply 1"), "Standard brushed along curve 1");
    EXPECT_EQ(scene.undoStack.size(), 3u);

    // Bending a laid curve lays it again; after a snapshot it only moves.
    const vec3 was = scene.curves[0].points[1];
    // Point 2 in the line is points[1]. Curve 1's stroke became the newest step just above, so
    // bending swaps that step and the count stays at 3.
    EXPECT_EQ(line("stroke_curve bend 1 2 0.1 0 0"),
              "point 2 of curve 1 moved; the stroke was laid again along the new curve");
    EXPECT_EQ(scene.undoStack.size(), 3u);
    EXPECT_GT(length(scene.curves[0].points[1] - was), 0.0f);
    EXPECT_EQ(line("stroke_curve snapshot"),
              "the strokes stay as they are; the curves are free to be moved and brushed along again");
    const uint64_t kept = scene.topSerial();
    // The snapshot cut the tie between curves and strokes, so the curve moves and the newest step
    // stays the same.
    EXPECT_EQ(line("stroke_curve bend 1 2 -0.1 0 0"), "point 2 of curve 1 moved");
    EXPECT_EQ(scene.topSerial(), kept);

    // smooth lays again only the curve whose stroke is the newest step.
    EXPECT_EQ(line("stroke_curve smooth"), "curves evened out");
    EXPECT_EQ(scene.topSerial(), kept);  // nothing laid since the snapshot
    // Applying after the snapshot starts a new stroke, a fourth step, and ties curve 2 to it
    // again.
    EXPECT_EQ(line("stroke_curve apply 2"), "Standard brushed along curve 2");
    EXPECT_EQ(scene.undoStack.size(), 4u);
    const uint64_t laid = scene.topSerial();
    EXPECT_EQ(line("stroke_curve smooth"), "curves evened out");
    EXPECT_EQ(scene.undoStack.size(), 4u);
    EXPECT_NE(scene.topSerial(), laid);  // curve 2 laid again in place
    // Puts another step above curve 2's stroke. Laying the curve again in place would now take
    // away the wrong step.
    scene.transform(mat4::translate(vec3(0.01f, 0, 0)), "Move");
    const uint64_t moveStep = scene.topSerial();
    EXPECT_EQ(line("stroke_curve smooth"), "curves evened out");
    EXPECT_EQ(scene.topSerial(), moveStep);  // its stroke is no longer on top

    EXPECT_EQ(line("stroke_curve delete"), "2 curve(s) taken away");
    EXPECT_TRUE(scene.curves.empty());
}

TEST_F(StrokeWords, DrawComparesUndoSerialsNotSizes)
{
    // Small enough for the first curve below to be brushed, as the spacing depends on the radius.
    env.brush.radius = 0.2f;
    scene.reset(prim::sphere(1.0f, 16));
    // Fill the undo stack to its cap: sizes before and after agree.
    for (size_t k = 0; k <= Scene::kUndoMaxSteps; ++k)
        scene.transform(mat4::translate(vec3(0, 0, 0)), "Move");
    // From here a new step pushes the oldest one out, so the size cannot show that the draw did
    // something.
    const size_t full = scene.undoStack.size();
    const std::string reply = line("stroke_curve draw 0 0.3 1 0 -0.3 1");
    EXPECT_EQ(scene.undoStack.size(), full);
    // Comparing sizes would have added this remark to the reply although the stroke was laid.
    EXPECT_EQ(reply.find("(it changed nothing)"), std::string::npos) << reply;
    EXPECT_EQ(reply.rfind("curve 1 with ", 0), 0u) << reply;

    // 0.001 is far below the spacing of curve points at radius 0.2.
    EXPECT_EQ(line("stroke_curve draw 0 0 1 0 0.001 1"), "FAIL: the curve is too short for this brush size and Curve Step");

    // A level without a surface keeps the curve, but its stroke cannot start.
    scene.reset(Mesh{});
    // The curve is number 1 again, because resetting the scene dropped the one drawn before.
    const std::string nothing = line("stroke_curve draw 0 0 1 0 0.5 1");
    // The empty case is handled so that a failed draw shows as a wrong reply and not as a read
    // past the list.
    EXPECT_EQ(nothing, "curve 1 with " + std::to_string(scene.curves.empty() ? 0 : scene.curves[0].points.size()) +
                           " points; Standard brushed along it (it changed nothing)");
    EXPECT_TRUE(scene.undoStack.empty());
}
TEST_F(StrokeWords, FrameWords)
{
    scene.reset(prim::plane(2.0f, 8));
    struct Case
    {
        const char* line;
        const char* tail;
    };
    // With no word the open edges are taken. border and polygroups add up, whereas creased
    // together with border is answered as open edges alone.
    const Case cases[] = {
        {"stroke_curve frame", " curve(s) laid along the model's open edges"},
        {"stroke_curve frame BORDER", " curve(s) laid along the model's open edges"},
        {"stroke_curve frame polygroups", " curve(s) laid along the model's polygroup lines"},
        {"stroke_curve frame polygroups border", " curve(s) laid along the model's open edges and polygroup lines"},
        {"stroke_curve frame creased", " curve(s) laid along the creased edges"},
        {"stroke_curve frame creased border", " curve(s) laid along the model's open edges"},
    };
    for (const Case& c : cases) {
        // Curves from earlier rows stay in the scene, so the number in the reply is compared with
        // the growth in this row.
        const size_t before = scene.curves.size();
        const std::string reply = line(c.line);
        const std::string count = std::to_string(scene.curves.size() - before);
        EXPECT_EQ(reply, count + c.tail) << c.line;
    }
    EXPECT_GE(scene.curves.size(), 1u);  // the plane's rim
    // border is a known word and edges is not; one unknown word refuses the line.
    EXPECT_EQ(line("stroke_curve frame border edges"), "FAIL: expected border, polygroups or creased");
}
