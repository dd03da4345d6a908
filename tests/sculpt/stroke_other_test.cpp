/*
 * Drives the stroke engine's stages one at a time on small grids: the per-dab rules, the smoothing
 * solve, the fold repair and the passes that close a step. Most tests build a Rig, which opens a
 * real stroke so its per-stroke arrays exist, then fill by hand the scratch arrays a stage reads,
 * call that stage and inspect the mesh or the arrays. Some arrays are indexed by vertex, others by
 * slot or by place in a point list, so the setup has to match. Other tests run whole strokes
 * through beginAt, moveTo and end, and check the surface and the undo stack.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

using strokefix::brushOf;
using strokefix::flatGrid;
using strokefix::nearestPoint;

// A stroke started without a dab (Snake Hook lays none), then given the
// kind under test: the per-dab routines can be driven one by one.
struct Rig
{
    // Declared before the stroke so that it is destroyed after it: the stroke holds a pointer to a
    // mesh owned by this scene.
    Scene scene;
    Stroke s;
    Rig(Mesh m, int kind, BrushSettings b = BrushSettings())
    {
        scene.reset(std::move(m));
        // A brush still at kind 0 with the default radius counts as "none given" and is replaced
        // by the fixture brush for the kind. A caller who changes other settings but leaves both
        // of these alone loses the changes.
        if (b.kind == 0 && b.radius == BrushSettings().radius)
            b = brushOf(kind);
        b.kind = kBrushSnakeHook;
        // EXPECT, because a fatal ASSERT returns from the function and cannot be used in a
        // constructor. A failed start therefore does not stop the test that owns the rig.
        EXPECT_TRUE(s.beginAt(scene, b, vec3(0, 0, 0), 1));
        // Swapped only after beginAt, so whatever the start derives from the kind was derived for
        // Snake Hook. Tests that need such state, for example planarCut or the morph centre, set
        // it themselves.
        s.brush.kind = kind;
    }
    Mesh& mesh() { return *s.mesh; }
};

// A dab seen head-on: normal and view direction are both +z, and the plane passes through the dab
// centre. Fields not set here, such as sign, keep the defaults of DabInputs.
DabInputs inputsAt(vec3 c, float r, float strength)
{
    DabInputs in;
    in.center = c;
    in.radius = r;
    in.strength = strength;
    in.normal = vec3(0, 0, 1);
    in.viewDir = vec3(0, 0, 1);
    in.planePoint = c;
    return in;
}

}  // namespace

// For Smooth, otherRule does not have to move the point to be tested: it leaves a weight and a
// flag in the point's slot, and smoothSolve is what later turns weights into movement.
TEST(DabKernelOther, SmoothWeightsByMode)
{
    struct Case
    {
        int mode;
        float weightStrength;
        bool onBorder;
        // Modes 6 and 9 change the base 0.36 only on a group border. With strength 0.25, mode 6
        // gives 0.36 * 0.75 = 0.27 and mode 9 gives 0.36 * 0.25 = 0.09. The -1 rows match a
        // strength of 0: the full 0.36 in mode 6, nothing in mode 9.
        float want;
        uint8_t flag;
    };
    // x_w = s * w * 1.2 = 0.36 with s = 1, w = 0.3; the point has 4 neighbours.
    const Case cases[] = {
        {0, 1, false, 0.36f, 0},
        {1, 1, false, 0.72f, 0},
        {2, 1, false, 0.36f, 0},  // 0.36 * 0.25 * 4
        {3, 1, false, 0.216f, 0},
        {6, 0.25f, true, 0.27f, 1},
        {6, -1, true, 0.36f, 1},
        {6, 0.25f, false, 0.36f, 0},
        {9, 0.25f, true, 0.09f, 1},
        {9, 0, true, 0, 1},
        {9, -1, true, 0, 1},
    };
    for (const Case& c : cases)
    {
        Mesh m = flatGrid(4, 1);
        // Splitting the groups at x = 0 puts the point at the origin between faces of both groups,
        // which makes it a border point.
        if (c.onBorder)
            for (size_t f = 0; f < m.faces.size(); ++f)
                m.groups[f] = m.faceCenter(int(f)).x < 0 ? 1 : 2;
        Rig rig(std::move(m), kBrushSmooth);
        rig.s.brush.weightedsmoothmode = c.mode;
        rig.s.brush.weightstrength = c.weightStrength;
        const int p = nearestPoint(rig.mesh(), vec3(0, 0, 0));
        rig.s.near = {p};
        // Weights and flags run parallel to near, so one point needs one zeroed entry. The 0
        // passed to otherRule below is that index, while p is the vertex.
        rig.s.smoothWeights.assign(1, 0);
        rig.s.smoothFlags.assign(1, 0);
        PointWeight pw;
        pw.w = 0.3f;
        rig.s.otherRule(inputsAt(vec3(), 1, 1), 0, p, pw);
        EXPECT_NEAR(rig.s.smoothWeights[0], c.want, 1e-6f) << "mode " << c.mode;
        EXPECT_EQ(rig.s.smoothFlags[0], c.flag) << "mode " << c.mode;
    }
}

// Covers both planar rules: the plain one, where sign picks the side that moves, and the band one,
// where the distance from the dab centre decides between a full cut and none.
TEST(DabKernelOther, PlanarPlainAndBand)
{
    Rig rig(flatGrid(8, 2), kBrushPlanar);
    Mesh& m = rig.mesh();
    const int above = nearestPoint(m, vec3(0.5f, 0, 0)), below = nearestPoint(m, vec3(-0.5f, 0, 0));
    PointWeight pw;
    pw.plain = pw.share = pw.w = 1;
    // The heights are set again for each sign, because the previous round has already brought one
    // of the two points onto the plane.
    for (float sign : {1.0f, -1.0f})
    {
        m.positions[size_t(above)].z = 0.2f;
        m.positions[size_t(below)].z = -0.2f;
        DabInputs in = inputsAt(vec3(), 1, 1);
        in.sign = sign;
        rig.s.planarCut = 0;
        rig.s.otherRule(in, 0, above, pw);
        rig.s.otherRule(in, 0, below, pw);
        // Plain: the side the sign names is cut to the plane z = 0, the other left.
        if (sign > 0)
        {
            EXPECT_NEAR(m.positions[size_t(above)].z, 0.0f, 1e-6f);
            EXPECT_EQ(m.positions[size_t(below)].z, -0.2f);
        }
        else
        {
            EXPECT_EQ(m.positions[size_t(above)].z, 0.2f);  // Alt raises below-plane points only
            EXPECT_NEAR(m.positions[size_t(below)].z, 0.0f, 1e-6f);
        }
    }

    // Band: full cut inside the cut-off, none beyond it however often.
    rig.s.planarCut = 1;
    rig.s.planarStride = 1;
    rig.s.planarCutoff = 0.3f;  // inside within 0.7 radii
    // With radius 1 the first point lies 0.5 from the centre, within 0.7. The second lies at
    // sqrt(1 + 0.25), about 1.12, and must stay out.
    const int inside = nearestPoint(m, vec3(0.5f, 0, 0)), outside = nearestPoint(m, vec3(1, 0.5f, 0));
    m.positions[size_t(inside)].z = 0.2f;
    m.positions[size_t(outside)].z = 0.2f;
    pw.plain = pw.w = 0.01f;  // the falloff does not weaken the band
    // Repeating the dab shows that the inner point stays on the plane once it is there, and that
    // the outer one does not creep down a little with each pass.
    for (int k = 0; k < 3; ++k)
    {
        DabInputs in = inputsAt(vec3(), 1, 1);
        rig.s.otherRule(in, 0, inside, pw);
        rig.s.otherRule(in, 0, outside, pw);
    }
    EXPECT_NEAR(m.positions[size_t(inside)].z, 0.0f, 1e-6f);
    EXPECT_EQ(m.positions[size_t(outside)].z, 0.2f);
    rig.s.end();
}

// Runs the planar rule through a real beginAt, so the plane, the cut-off and the list of gathered
// points come from the stroke itself and are not set by hand.
TEST(DabKernelOther, PlanarStrokeGathersInItsCylinderAndCuts)
{
    Scene scene;
    Mesh m = flatGrid(40, 2);
    for (vec3& p : m.positions)
        p.z = 0.3f * std::sin(3 * p.x) * std::cos(2 * p.y);
    // The heights changed after the grid was built, so normals and search tree are brought up to
    // date before the stroke starts on this surface.
    m.computeNormals();
    m.buildBVH();
    scene.reset(std::move(m));
    BrushSettings b = brushOf(kBrushPlanar);
    b.radius = 0.5f;
    Stroke s;
    ASSERT_TRUE(s.beginAt(scene, b, vec3(0, 0, 1), 1));
    EXPECT_TRUE(s.planarCut);
    EXPECT_GT(s.planarCutoff, 0.0f);
    EXPECT_LT(s.planarCutoff, 1.0f);
    // Nothing under the start point's plane rises; points above it are cut.
    const Mesh& r = scene.tools[0]->mesh();
    // The plane is read back from the stroke, since on a wavy surface its normal need not be +z.
    const vec3 n = s.startNormal, c = s.planeAt;
    for (size_t sl = 0; sl < s.step->points.size(); ++sl)
    {
        const size_t v = size_t(s.step->points[sl]);
        // points and positions share the slot index: the vertex number and where that vertex was
        // before the stroke. d0 is thus the signed height before the cut and d1 the height after
        // it.
        const float d0 = dot(s.step->positions[sl] - c, n), d1 = dot(r.positions[v] - c, n);
        // Together the two bounds keep a point between its old height and the plane. From d0 = 0.2
        // it may end anywhere in 0 to 0.2, from d0 = -0.1 anywhere in -0.1 to 0; passing through
        // the plane fails either way.
        EXPECT_LE(d1, std::max(d0, 0.0f) + 1e-5f);
        EXPECT_GE(d1, std::min(d0, 0.0f) - 1e-5f);
    }
    s.end();
}

// Mask and Paint write the mask and colour arrays in place, so each check starts from what the
// previous call left unless the value is set again.
TEST(DabKernelOther, MaskAndPaint)
{
    Rig rig(flatGrid(4, 1), kBrushMask);
    Mesh& m = rig.mesh();
    const int p = nearestPoint(m, vec3());
    PointWeight pw;
    pw.plain = pw.w = pw.share = 1;
    DabInputs in = inputsAt(vec3(), 1, 0.1f);
    rig.s.otherRule(in, 0, p, pw);
    // Strength 0.1 is lifted to 0.15 and then scaled by 0.8, which gives 0.12 from an empty mask.
    EXPECT_NEAR(m.mask[size_t(p)], 0.15f * 0.8f, 1e-6f);  // the 0.15 floor
    in.strength = 1;
    // Enough full-strength dabs to run into the upper limit. The comparison is exact because the
    // mask has to stop at 1, and the negative sign below has to stop at 0 in the same way.
    for (int k = 0; k < 4; ++k)
        rig.s.otherRule(in, 0, p, pw);
    EXPECT_EQ(m.mask[size_t(p)], 1.0f);
    in.sign = -1;
    for (int k = 0; k < 4; ++k)
        rig.s.otherRule(in, 0, p, pw);
    EXPECT_EQ(m.mask[size_t(p)], 0.0f);
    // Facing away: nothing.
    in.sign = 1;
    // The sign is back to raising, so a dab that ignored the view direction would lift the mask
    // off 0 and be noticed.
    in.viewDir = vec3(0, 0, -1);
    rig.s.otherRule(in, 0, p, pw);
    EXPECT_EQ(m.mask[size_t(p)], 0.0f);

    struct Case
    {
        int mode;
        uint8_t reverse;
        vec3 want;
    };
    const vec3 start(0.2f, 0.6f, 0.4f);
    const vec3 B(0.8f, 0.3f, 0.2f);
    // Worked per channel from start and B: mode 2 multiplies (0.2 * 0.8 = 0.16), mode 3 takes the
    // larger value, mode 4 the smaller. Mode 0 puts down B itself, or white when reversed.
    const Case cases[] = {
        {0, 0, B},
        {0, 1, vec3(1, 1, 1)},
        {2, 0, vec3(0.16f, 0.18f, 0.08f)},
        {3, 0, vec3(0.8f, 0.6f, 0.4f)},
        {4, 0, vec3(0.2f, 0.3f, 0.2f)},
    };
    rig.s.brush.kind = kBrushPaint;
    for (const Case& c : cases)
    {
        // The rule blends into the stored colour, so without this reset each case would start from
        // the result of the one before.
        m.colors[size_t(p)] = start;
        rig.s.brush.morvpaintmode = c.mode;
        rig.s.brush.reverse = c.reverse;
        pw.color = B;
        DabInputs pin = inputsAt(vec3(), 1, 1);
        // The weight cancels a factor of 0.6 in the blend. With a plain weight of 1 each case
        // would stop part of the way and the wanted colours above would not be reached.
        pw.w = 1 / 0.6f;  // a = 1: the colour becomes the paint colour
        rig.s.otherRule(pin, 0, p, pw);
        const vec3 got = m.colors[size_t(p)];
        EXPECT_NEAR(got.x, c.want.x, 1e-5f) << c.mode;
        EXPECT_NEAR(got.y, c.want.y, 1e-5f) << c.mode;
        EXPECT_NEAR(got.z, c.want.z, 1e-5f) << c.mode;
    }
    // Mode 1 keeps the colour's lightness.
    m.colors[size_t(p)] = start;
    rig.s.brush.morvpaintmode = 1;
    rig.s.brush.reverse = 0;
    // pw still carries colour B and the full blend weight from the loop, so this is a complete
    // application of mode 1.
    rig.s.otherRule(inputsAt(vec3(), 1, 1), 0, p, pw);
    auto luma = [](vec3 c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; };
    // The start colour has luma 0.4576 and B has 0.4381. That gap is far wider than the tolerance,
    // so simply replacing the colour would fail.
    EXPECT_NEAR(luma(m.colors[size_t(p)]), luma(start), 1e-4f);
    rig.s.end();
}

// Morph works in two stages: otherRule turns the dab into a rate for each gathered point, then
// writeBackKind moves the points by those rates toward or away from the stored target.
TEST(DabKernelOther, MorphRatesAndTheExponentialApproach)
{
    Rig rig(flatGrid(8, 2), kBrushMorph);
    Mesh& m = rig.mesh();
    SubTool& t = *rig.scene.tools[0];
    // A target is tied to a subdivision level. It is used only if that level matches and it holds
    // one position for each point.
    t.morphLevel = t.level;
    t.morphTarget = m.positions;
    for (vec3& q : t.morphTarget)
        q.z = 1;
    const int p = nearestPoint(m, vec3());
    DabInputs in = inputsAt(vec3(), 1, 1);
    // These would come from a stroke started as Morph; the rig started as Snake Hook, so the dab
    // gets them by hand.
    in.morphOn = 1;
    in.morphCenter = vec3(0, 0, 1);
    rig.s.brush.backface = 0;
    rig.s.near = {p};
    rig.s.morphRates.assign(1, 0);
    PointWeight pw;
    pw.share = 1;
    pw.w = 1;
    rig.s.brush.intensity = 1;
    in.strength = 1;
    // The rate is stored as a logarithm so that the exponential write-back covers the intended
    // share: g = 0.5 gives 0.693, and 1 - e^-0.693 is 0.5 again.
    rig.s.otherRule(in, 0, p, pw);
    // g = 0.5, falloff 1: rate -ln(1 - 0.5).
    EXPECT_NEAR(rig.s.morphRates[0], -std::log(0.5f), 1e-5f);
    // Reversed, the expected rate is ln(1 + 0.5), about 0.405, and still positive. The direction
    // is not kept in the rate: the write-back takes it from the dab's sign.
    in.sign = -1;
    rig.s.otherRule(in, 0, p, pw);
    EXPECT_NEAR(rig.s.morphRates[0], std::log(1.5f), 1e-5f);
    // A target r or farther from the dab's target point: left alone.
    rig.s.morphRates[0] = 0;
    in.sign = 1;
    // The target of p lies at z = 1, so it is now 1.5 from the dab's target point, more than the
    // radius of 1.
    in.morphCenter = vec3(0, 0, 2.5f);
    rig.s.otherRule(in, 0, p, pw);
    EXPECT_EQ(rig.s.morphRates[0], 0.0f);

    // Write-back: a weight of 1 covers 1 - e^-1 of the way.
    in.morphCenter = vec3(0, 0, 1);
    // The rate is set directly, so this checks the write-back alone: from z = 0 toward 1 the point
    // reaches about 0.632.
    rig.s.morphRates[0] = 1;
    rig.s.writeBackKind(in);
    EXPECT_NEAR(m.positions[size_t(p)].z, 1 - std::exp(-1.0f), 1e-5f);
    // Reversed: away from the target.
    in.sign = -1;
    // Starts from the 0.632 reached above, with a positive rate and a negative sign, so the point
    // has to drop below that height.
    rig.s.morphRates[0] = 0.5f;
    rig.s.writeBackKind(in);
    EXPECT_LT(m.positions[size_t(p)].z, 1 - std::exp(-1.0f));
    rig.s.end();
}

// An unusable target must leave the stroke harmless: it still starts, moves and ends normally, but
// changes no point and leaves nothing to undo.
TEST(DabKernelOther, MorphTowardAStaleTargetChangesNothing)
{
    for (int stale = 0; stale < 3; ++stale)
    {
        Scene scene;
        scene.reset(flatGrid(16, 2));
        SubTool& t = *scene.tools[0];
        // A copy, not a reference: it has to keep the positions from before the stroke for the
        // comparison at the end.
        const Mesh before = t.mesh();
        t.morphLevel = t.level;
        t.morphTarget = before.positions;
        for (vec3& q : t.morphTarget)
            q.z = 1;
        if (stale == 0)
            t.morphTarget.push_back(vec3());  // one point too many
        else if (stale == 1)
            t.morphTarget.pop_back();  // one too few
        else
            t.morphLevel = 3;  // a level that does not exist
        const std::vector<vec3> stored = t.morphTarget;
        Stroke s;
        ASSERT_TRUE(s.beginAt(scene, brushOf(kBrushMorph), vec3(0, 0, 0), 1));
        EXPECT_FALSE(s.morphOn());
        s.moveTo(vec3(0.5f, 0, 0), 1);
        s.end();
        EXPECT_EQ(t.mesh().positions, before.positions) << stale;
        EXPECT_EQ(t.morphTarget, stored) << stale;  // the stored target is kept as it was
        // A stroke that changed nothing must not leave an entry, or the user would have to undo an
        // empty step.
        EXPECT_TRUE(scene.undoStack.empty()) << stale;
    }
}

// The same approach through the public calls: beginAt lays the first dab at once, so the surface
// is already raised before any moveTo.
TEST(DabKernelOther, MorphStrokeFollowsTheTargetSurface)
{
    Scene scene;
    scene.reset(flatGrid(20, 2));
    SubTool& t = *scene.tools[0];
    t.morphLevel = t.level;
    t.morphTarget = t.mesh().positions;
    for (vec3& q : t.morphTarget)
        q.z = 0.5f;
    Stroke s;
    BrushSettings b = brushOf(kBrushMorph);
    b.backface = 0;
    ASSERT_TRUE(s.beginAt(scene, b, vec3(0, 0, 0), 1));
    const int c = nearestPoint(t.mesh(), vec3());
    const float z = t.mesh().positions[size_t(c)].z;
    // One dab covers part of the way only. Landing on 0.5 or beyond would mean the approach is no
    // longer a fraction of the remaining distance.
    EXPECT_GT(z, 0.0f);
    EXPECT_LT(z, 0.5f);
    s.end();
    EXPECT_EQ(scene.undoStack.size(), 1u);
}

// projectSearch finds a point on the other surfaces for each entry of near and stores it, and
// otherRule then pulls the vertex toward the stored hit. Both result arrays are indexed by vertex,
// not by place in near.
TEST(DabKernelOther, ProjectSearchLimit)
{
    Rig rig(flatGrid(8, 2), kBrushProject);
    Mesh nearMesh = flatGrid(8, 2), farMesh = flatGrid(8, 2);
    for (vec3& p : nearMesh.positions)
        p.z = 0.5f;
    for (vec3& p : farMesh.positions)
        p.z = 4;
    // Built after the points were lifted, because a tree made for the flat grid would answer with
    // the old heights.
    nearMesh.buildBVH();
    farMesh.buildBVH();
    Mesh& m = rig.mesh();
    const int p = nearestPoint(m, vec3());
    rig.s.near = {p};

    rig.s.others = {&farMesh};  // 4 > 3 radii: nothing found
    rig.s.projectSearch(1);
    // 2 marks a point that was looked up without success, 1 a point with a hit. A miss stores the
    // point's own position, so pulling toward it moves nothing.
    EXPECT_EQ(rig.s.projHitSet[size_t(p)], 2);
    EXPECT_EQ(rig.s.projHits[size_t(p)], m.positions[size_t(p)]);
    // The nearer surface is within reach now, but the recorded miss still stands, so the search
    // must not run again for this point.
    rig.s.others = {&farMesh, &nearMesh};
    rig.s.projectSearch(1);
    EXPECT_EQ(rig.s.projHitSet[size_t(p)], 2);  // looked up once per stroke
    PointWeight pw;
    pw.w = 1;
    rig.s.otherRule(inputsAt(vec3(), 1, 1), 0, p, pw);
    EXPECT_EQ(m.positions[size_t(p)].z, 0.0f);

    // Dropping the marks is what makes the next call search again. It then finds the surface at
    // 0.5, and the one at 4 is still too far.
    rig.s.projHitSet.clear();
    rig.s.projectSearch(1);
    EXPECT_EQ(rig.s.projHitSet[size_t(p)], 1);
    EXPECT_NEAR(rig.s.projHits[size_t(p)].z, 0.5f, 1e-6f);
    DabInputs in = inputsAt(vec3(), 1, 0.5f);
    rig.s.otherRule(in, 0, p, pw);
    // Half strength times 0.8 covers 0.4 of the 0.5 gap, so the point ends at 0.2.
    EXPECT_NEAR(m.positions[size_t(p)].z, 0.5f * 0.4f, 1e-6f);  // a = 0.5 * 0.8
    rig.s.end();
}

// Checks how morph offsets, stored as whole target positions per vertex, are read at arbitrary
// spots on a face, and how morphOnto then puts a point on the surface.
TEST(MorphSample, StoredOffsetsOnFaces)
{
    Scene scene;
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(1, 0, 0));
    m.addVertex(vec3(1, 1, 0));
    m.addVertex(vec3(0, 1, 0));
    m.addVertex(vec3(2, 0, 0));
    // A unit quad and a triangle sharing the edge 1-2. The -1 in place of a fourth corner makes
    // the second face a triangle.
    m.addFace(0, 1, 2, 3, 0);
    m.addFace(1, 4, 2, -1, 0);
    m.topologyChanged();
    m.computeNormals();
    m.buildBVH();
    scene.reset(std::move(m));
    SubTool& t = *scene.tools[0];
    // Each corner gets a different offset, and vertex 4 one in another direction, so mixing up two
    // corners changes the result.
    const vec3 off[5] = {vec3(0, 0, 1), vec3(0, 0, 2), vec3(0, 0, 3), vec3(0, 0, 4), vec3(1, 0, 0)};
    t.morphLevel = t.level;
    t.morphTarget.resize(5);
    for (int i = 0; i < 5; ++i)
        t.morphTarget[size_t(i)] = t.mesh().positions[size_t(i)] + off[i];
    // Not started with beginAt: only the fields these sampling routines read are filled in, and so
    // there is no end() either.
    Stroke s;
    s.scene = &scene;
    s.tool = &t;
    s.mesh = &t.mesh();
    s.brush = brushOf(kBrushMorph);
    const Mesh& q = t.mesh();
    auto near3 = [](vec3 a, vec3 b) { return length(a - b) < 1e-5f; };
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(near3(s.morphStored(q.positions[size_t(c)], 0), off[c])) << c;
    // The middle of the triangle: the mean of its three offsets.
    const vec3 mid = (q.positions[1] + q.positions[4] + q.positions[2]) / 3.0f;
    // The mean of (0, 0, 2), (1, 0, 0) and (0, 0, 3) is (1/3, 0, 5/3).
    EXPECT_TRUE(near3(s.morphStored(mid, 1), (off[1] + off[4] + off[2]) / 3.0f));
    // On the quad's diagonal 0-2 both triangles agree: the mean of corners 0 and 2.
    const vec3 diag = (q.positions[0] + q.positions[2]) * 0.5f;
    // Also pins which way the quad is split. Corners 0 and 2 give a height of (1 + 3) / 2 = 2,
    // whereas a split along 1-3 would give (2 + 4) / 2 = 3 at the same spot.
    EXPECT_TRUE(near3(s.morphStored(diag, 0), (off[0] + off[2]) * 0.5f));
    // Just off it on either side: both triangles give nearly the same.
    const vec3 side1 = s.morphStored(diag + vec3(1e-4f, -1e-4f, 0), 0);
    const vec3 side2 = s.morphStored(diag - vec3(1e-4f, -1e-4f, 0), 0);
    EXPECT_LT(length(side1 - side2), 1e-3f);
    // Face numbers outside the mesh, here -1 and 2 with two faces present, give a zero offset and
    // do not read past the arrays.
    EXPECT_EQ(s.morphStored(mid, -1), vec3());
    EXPECT_EQ(s.morphStored(mid, 2), vec3());

    // Target on the surface: the offset from above the surface leads back to it.
    t.morphTarget = q.positions;
    const vec3 up = s.morphOffAt(vec3(0.5f, 0.5f, 0.3f));
    EXPECT_TRUE(near3(up, vec3(0, 0, -0.3f)));

    // No surface along the target normal within twelve radii: q and n stay.
    s.brush.radius = 0.01f;
    // Twelve radii are only 0.12 here while the surface is almost 5 away. The sideways normal is
    // chosen so that any overwrite would show.
    vec3 p = vec3(0.5f, 0.5f, 5), qq = vec3(0.5f, 0.5f, 4.99f), n = vec3(1, 0, 0);
    int face = 7;
    s.morphOnto(p, qq, n, face);
    EXPECT_EQ(qq, vec3(0.5f, 0.5f, 4.99f));
    EXPECT_EQ(n, vec3(1, 0, 0));
    // Within reach: onto the surface.
    s.brush.radius = 1;
    p = vec3(0.5f, 0.5f, 0.2f);
    qq = p;
    // qq, n and face are all updated on a hit: the point drops to z = 0, the normal turns to +z
    // and the face becomes the quad.
    s.morphOnto(p, qq, n, face);
    EXPECT_TRUE(near3(qq, vec3(0.5f, 0.5f, 0)));
    EXPECT_EQ(face, 0);
    EXPECT_NEAR(n.z, 1.0f, 1e-5f);
}

// dampFolds edits the collected moves, not the mesh, before they are applied. It may shorten a
// move that would turn a face over, and must leave the others bit for bit as they were.
TEST(DabCopies, OverlapFoldGuard)
{
    // Two copies' collected moves pushing the seam points across each other
    // fold the faces there and are damped; a move without a fold is kept.
    for (int folding = 0; folding < 2; ++folding)
    {
        Rig rig(flatGrid(16, 2), kBrushPinch);
        Mesh& m = rig.mesh();
        Stroke& s = rig.s;
        const float edge = 0.25f;
        for (size_t v = 0; v < m.vertexCount(); ++v)
        {
            // Touching a vertex gives it a slot. overlapMove is indexed by slot, so all points are
            // touched before it is sized and filled.
            s.touch(int(v));
            s.finishList.push_back(int(v));
        }
        s.overlapMove.assign(m.vertexCount(), vec3());
        for (size_t v = 0; v < m.vertexCount(); ++v)
        {
            const vec3 x = m.positions[v];
            if (folding)
            {
                // The move is 0.6 * 0.25 * 4 = 0.6 toward x = 0. The column at -0.25 would land at
                // 0.35 and its partner at -0.35, so they swap sides and the faces between them
                // turn over.
                if (std::fabs(x.x) < 0.6f && std::fabs(x.y) < 1)
                    s.overlapMove[size_t(s.slotOf[v])] = vec3(x.x < 0 ? 0.6f : x.x > 0 ? -0.6f : 0, 0, 0) * edge * 4;
            }
            else
                s.overlapMove[size_t(s.slotOf[v])] = vec3(0.01f, 0, 0.02f);
        }
        // Kept because dampFolds overwrites the moves in place.
        const std::vector<vec3> wanted = s.overlapMove;
        s.dampFolds(1, 0);
        size_t damped = 0;
        for (size_t k = 0; k < wanted.size(); ++k)
            if (!(s.overlapMove[k] == wanted[k]))
            {
                ++damped;
                // Damping may only shorten; the small tolerance is for rounding.
                EXPECT_LE(length(s.overlapMove[k]), length(wanted[k]) + 1e-6f);
            }
        if (folding)
        {
            EXPECT_GT(damped, 0u);
            // A seam point: its move is damped.
            const int seam = nearestPoint(m, vec3(-0.25f, 0, 0));
            EXPECT_LT(length(s.overlapMove[size_t(s.slotOf[size_t(seam)])]),
                      length(wanted[size_t(s.slotOf[size_t(seam)])]));
            // Far from the seam nothing moves anyway; near the corners none changed.
            const int far = nearestPoint(m, vec3(-1.75f, 1.75f, 0));
            EXPECT_EQ(s.overlapMove[size_t(s.slotOf[size_t(far)])], wanted[size_t(s.slotOf[size_t(far)])]);
        }
        else
            EXPECT_EQ(damped, 0u);
        // The list was filled by hand for dampFolds, so it is emptied before end() and no point is
        // left waiting for another step.
        s.finishList.clear();
        s.end();
    }
}

// Here the overlap handling runs inside a real stroke, where mirrored dabs approach each other,
// coincide on the plane and part again.
TEST(DabCopies, MirrorPinchAcrossThePlane)
{
    // A mirrored Pinch stroke across the plane lays its copies in overlap
    // mode; the surface neither folds nor runs off.
    Scene scene;
    scene.reset(flatGrid(60, 3));
    BrushSettings b = brushOf(kBrushPinch);
    b.mirror = 1;
    b.symX = 1;
    b.radius = 0.6f;
    b.spacing = 0.2f;
    Stroke s;
    ASSERT_TRUE(s.beginAt(scene, b, vec3(-1.5f, 0, 0), 1));
    // Thirty moves of 0.1 take the dab from -1.5 to 1.5. It crosses x = 0 at the fifteenth, where
    // both copies work on the same points.
    for (int i = 1; i <= 30; ++i)
        s.moveTo(vec3(-1.5f + 0.1f * float(i), 0, 0), 1);
    EXPECT_FALSE(s.laid.empty());
    // Each dab lays one copy per side, so an odd count would mean that a copy was lost.
    EXPECT_EQ(s.laid.size() % 2, 0u);
    s.end();
    const Mesh& m = scene.tools[0]->mesh();
    // The grid starts facing +z, so a face whose normal no longer points up has turned over.
    for (size_t f = 0; f < m.faceCount(); ++f)
        EXPECT_GT(m.faceNormal(int(f)).z, 0.0f) << f;
    for (const vec3& p : m.positions)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

// The solver reads start positions, weights and flags in the order of the point list it is given.
// Neighbours outside the list take part with fixed positions.
TEST(SmoothSolve, PassesWeightsAndHolds)
{
    Rig rig(flatGrid(8, 2), kBrushSmooth);
    Mesh& m = rig.mesh();
    Stroke& s = rig.s;
    const int c = nearestPoint(m, vec3());
    const std::vector<int32_t> pts = {c};

    // Weight 1, one pass (radius within 8 edges): to the neighbours' mean.
    m.positions[size_t(c)].z = 0.4f;
    s.smoothStart = {m.positions[size_t(c)]};
    s.smoothWeights = {1};
    s.smoothFlags = {0};
    s.smoothSolve(pts, 1, vec3(), false, nullptr);
    EXPECT_NEAR(m.positions[size_t(c)].z, 0.0f, 1e-6f);
    // The solver's vertex-to-row table must be back at -1 throughout, or the next solve would take
    // leftover rows for points of its own list.
    for (int32_t i : s.solveIndex)
        ASSERT_EQ(i, -1);
    EXPECT_EQ(s.smoothStart.size(), 1u);

    // Weight 0: no row, no move.
    m.positions[size_t(c)].z = 0.4f;
    s.smoothStart = {m.positions[size_t(c)]};
    s.smoothWeights = {0};
    s.smoothSolve(pts, 1, vec3(), false, nullptr);
    EXPECT_EQ(m.positions[size_t(c)].z, 0.4f);

    // Polish Strength 1 keeps the height along the normal.
    m.positions[size_t(c)] = vec3(0.1f, 0, 0.4f);
    // The point is off by 0.1 sideways and 0.4 in height. With full polish only the sideways part
    // may be smoothed away, so x goes to 0 and z stays.
    s.smoothStart = {m.positions[size_t(c)]};
    s.smoothWeights = {1};
    s.brush.polishstrength = 1;
    s.smoothSolve(pts, 1, vec3(), false, nullptr);
    EXPECT_NEAR(m.positions[size_t(c)].z, 0.4f, 1e-6f);
    EXPECT_NEAR(m.positions[size_t(c)].x, 0.0f, 1e-6f);
    s.brush.polishstrength = 0;

    // Mode 4 along x: 1.02 along, 0.02 across, before normalising.
    m.positions[size_t(c)] = vec3(0, 0, 0);
    s.brush.weightedsmoothmode = 4;
    s.smoothStart = {m.positions[size_t(c)]};
    s.smoothSolve(pts, 1, vec3(1, 0, 0), true, nullptr);
    // Fatal on failure, because the loop below indexes exactly four neighbours.
    ASSERT_EQ(s.solveNbrWeights.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
    {
        // The one solved point has number 0, so neighbours outside the list are numbered from 1,
        // and subtracting 1 gives their place in solveExtra.
        const vec3 e = m.positions[size_t(s.solveExtra[size_t(s.solveNbrs[k] - 1)])] - m.positions[size_t(c)];
        // Two neighbours lie along x and two across, so the sum is 2 * 1.02 + 2 * 0.02 = 2.08. The
        // weights come to about 0.490 and 0.010.
        const float want = std::fabs(e.x) > 0 ? 1.02f / 2.08f : 0.02f / 2.08f;
        EXPECT_NEAR(s.solveNbrWeights[k], want, 1e-6f);
    }
    s.brush.weightedsmoothmode = 0;

    // Held points never move: full mask, hidden, outside the group.
    for (int hold = 0; hold < 3; ++hold)
    {
        m.positions[size_t(c)].z = 0.4f;
        // A mask slightly below 1 must count as full, so the holding test cannot be an exact
        // comparison with 1.
        m.mask[size_t(c)] = hold == 0 ? 0.9995f : 0;
        s.anyHidden = 0;
        s.onlyGroup = -1;
        IdxSpan fs = m.facesOf(c);
        // All faces around the point get the same group, so no visible or allowed face is left
        // that could release it.
        for (size_t k = 0; k < fs.size(); ++k)
            m.groups[size_t(fs[k])] = hold == 1 ? kHiddenBit : hold == 2 ? 5 : 0;
        if (hold == 1)
            s.anyHidden = 1;
        if (hold == 2)
            s.onlyGroup = 0;
        s.smoothStart = {m.positions[size_t(c)]};
        s.smoothWeights = {1};
        s.smoothSolve(pts, 1, vec3(), false, nullptr);
        EXPECT_EQ(m.positions[size_t(c)].z, 0.4f) << hold;
        // Put back so that the next case is held by its own reason alone.
        for (size_t k = 0; k < fs.size(); ++k)
            m.groups[size_t(fs[k])] = 0;
        m.mask[size_t(c)] = 0;
    }
    s.anyHidden = 0;
    s.onlyGroup = -1;

    // A larger reach runs more passes and spreads wider.
    for (vec3& p : m.positions)
        p.z = 0;
    m.positions[size_t(c)].z = 1;
    // Every vertex is solved this time, so neighbours move as well and the height can travel
    // outward from the spike.
    std::vector<int32_t> all;
    for (size_t v = 0; v < m.vertexCount(); ++v)
        all.push_back(int(v));
    s.smoothStart = m.positions;
    s.smoothWeights.assign(all.size(), 1);
    s.smoothFlags.assign(all.size(), 0);
    s.smoothSolve(all, 4, vec3(), false, nullptr);  // 16 edges: 3 momentum passes + 1
    EXPECT_LT(m.positions[size_t(c)].z, 0.2f);
    const int two = nearestPoint(m, vec3(0.5f, 0, 0));  // two edges away
    EXPECT_GT(m.positions[size_t(two)].z, 0.0f);
    s.end();
}

// Runs the mirrored case in which overlapping copies put their points in a shared queue instead of
// smoothing them once per copy.
TEST(SmoothSolve, SharedCopiesSmoothOnce)
{
    // Two mirror copies close together queue their points and are solved
    // once; the queue is empty afterwards and its points are listed.
    Scene scene;
    Mesh g = flatGrid(20, 2);
    // The ripple gives the smoothing something to level out; on a flat grid there would be nothing
    // to move.
    for (vec3& p : g.positions)
        p.z = 0.05f * std::sin(13 * p.x + 7 * p.y);
    g.computeNormals();
    scene.reset(std::move(g));
    BrushSettings b = brushOf(kBrushSmooth);
    b.mirror = 1;
    b.symX = 1;
    b.radius = 0.6f;
    Stroke s;
    // The copies sit at x = 0.2 and -0.2, only 0.4 apart with a radius of 0.6, so they overlap.
    ASSERT_TRUE(s.beginAt(scene, b, vec3(0.2f, 0, 0), 1));
    EXPECT_TRUE(s.sharedPoints.empty());
    // Still filled after the queue was emptied, which shows that the dab did go through the shared
    // path.
    EXPECT_FALSE(s.shareMax.empty());
    const Mesh& m = scene.tools[0]->mesh();
    // Mirror-symmetric input stays mirror-symmetric.
    const int a = nearestPoint(m, vec3(0.3f, 0.1f, 0)), c = nearestPoint(m, vec3(-0.3f, 0.1f, 0));
    EXPECT_NEAR(m.positions[size_t(a)].x, -m.positions[size_t(c)].x, 1e-5f);
    s.end();
    EXPECT_EQ(scene.undoStack.size(), 1u);
}

// topoReach measures distance along the mesh from a seed among near, and marks what lies within a
// limit derived from the radius and topoRange.
TEST(TopoReach, RangeSeedAndGate)
{
    Rig rig(flatGrid(20, 2), kBrushStandard);
    Stroke& s = rig.s;
    Mesh& m = rig.mesh();
    s.brush.topoRange = 0.5f;
    // Gathered wider than the reach on purpose: the point at 1.2 is a candidate too, so it is the
    // limit that keeps it out.
    m.verticesInSphere(vec3(), 3, s.near);
    s.topoReach(vec3(), 0.5f);
    EXPECT_FLOAT_EQ(s.reachLimit, 1.0f);  // twice the radius
    const int seed = nearestPoint(m, vec3());
    ASSERT_FALSE(s.reachList.empty());
    EXPECT_EQ(s.reachList[0], seed);
    EXPECT_EQ(s.reachDist[size_t(seed)], 0.0f);
    const int in = nearestPoint(m, vec3(0.8f, 0, 0)), out = nearestPoint(m, vec3(1.2f, 0, 0));
    // A point counts as reached only if its mark equals the current stamp; any other value means
    // this call did not reach it.
    EXPECT_EQ(s.reachMark[size_t(in)], s.reachStamp);
    EXPECT_NE(s.reachMark[size_t(out)], s.reachStamp);
    EXPECT_NEAR(s.reachDist[size_t(in)], 0.8f, 1e-5f);
    // A tie: the first of `near` seeds.
    const int l = nearestPoint(m, vec3(-0.2f, 0, 0)), r = nearestPoint(m, vec3(0.2f, 0, 0));
    // Both points are 0.2 from the centre, and the right one is listed first. Taking the order
    // from near keeps the choice of seed repeatable.
    s.near = {r, l};
    s.topoReach(vec3(), 0.5f);
    EXPECT_EQ(s.reachList[0], r);
    s.brush.topoRange = -1;
    // A negative range does not shrink the reach below the brush: the limit falls back to the
    // plain radius of 0.5.
    s.topoReach(vec3(), 0.5f);
    EXPECT_FLOAT_EQ(s.reachLimit, 0.5f);
    s.end();
}

TEST(FoldMend, WhichCreasesFold)
{
    // The right half is folded up by 130 degrees about x = 0: a crease
    // sharper than 120 degrees the step made.
    struct Case
    {
        int kind;
        bool folds;
    };
    // Crease, Pinch, Move, Snake Hook and Chisel are expected to accept this sharp edge, while for
    // the other kinds it counts as a fold to be mended.
    const Case cases[] = {{kBrushStandard, true}, {kBrushSmooth, true},   {kBrushCrease, false},
                          {kBrushPinch, false},   {kBrushMove, false},    {kBrushSnakeHook, false},
                          {kBrushChisel, false},  {kBrushInflate, true}};
    for (const Case& c : cases)
    {
        Rig rig(flatGrid(8, 2), c.kind);
        Mesh& m = rig.mesh();
        const float a = 130 * kPi / 180;
        for (size_t v = 0; v < m.vertexCount(); ++v)
        {
            // Touched before it is moved, so that the stroke has the old position to tell a crease
            // made now from one that was there before.
            rig.s.touch(int(v));
            vec3& p = m.positions[v];
            // A rotation about the y axis: a point at x = 0.5 goes to about (-0.32, 0.38) in x and
            // z, so the right half leans back over the left.
            if (p.x > 0)
                p = vec3(p.x * std::cos(a), p.y, p.x * std::sin(a));
        }
        // The face right of the crease, in the middle row.
        int f = -1;
        for (size_t k = 0; k < m.faceCount(); ++k)
        {
            const vec3 cc = m.faceCenter(int(k));
            // The turned faces have negative x too, so height separates them from the flat left
            // half. The x limit keeps only the one next to the crease, whose centre is near x =
            // -0.16.
            if (cc.x < 0 && cc.x > -0.3f && std::fabs(cc.y - 0.25f) < 0.01f && cc.z > 0.05f)
                f = int(k);
        }
        ASSERT_GE(f, 0);
        EXPECT_EQ(rig.s.folds(f), c.folds) << brushName(c.kind);
        rig.s.end();
    }
}

// mendFolds smooths first and, where that is not enough, returns points to where they were when
// the step began. The parts check that fallback, the kind that goes without it, and full masks.
TEST(FoldMend, SmoothingThenTakeBack)
{
    Rig rig(flatGrid(10, 2), kBrushStandard);
    Mesh& m = rig.mesh();
    Stroke& s = rig.s;
    const int c = nearestPoint(m, vec3());
    // An earlier step moved a far point; its stale step start must not return.
    const int far = nearestPoint(m, vec3(1.6f, 1.6f, 0));
    s.touch(far);
    m.positions[size_t(far)].z = 0.1f;
    s.stepEpoch += 1;
    // A position no real step could leave. If the old entry were used, the point would jump to it
    // and the later checks would show it.
    s.stepStart[size_t(s.slotOf[size_t(far)])] = vec3(9, 9, 9);

    // This step drags c across its right neighbour; masked corners keep
    // the smoothing too weak to mend it.
    const vec3 start = m.positions[size_t(c)];
    // Has to come after the step number went up and before the move, since this is what records
    // the position to return to.
    s.touch(c);
    m.positions[size_t(c)] += vec3(0.9f, 0, 0);
    m.mask[size_t(c)] = 0.99f;
    IdxSpan nb = m.neighbours(c);
    // Just short of a full mask: the points hardly follow the smoothing but may still be taken
    // back.
    for (size_t k = 0; k < nb.size(); ++k)
        m.mask[size_t(nb[k])] = 0.99f;
    std::vector<int32_t> ring = {c};
    for (size_t k = 0; k < nb.size(); ++k)
        ring.push_back(nb[k]);
    m.computeNormals(ring, s.folded);
    s.folded.push_back(c);
    const std::vector<vec3> before = m.positions;
    // Emptied so that it lists only what this call moves. The loop below requires each moved point
    // to be on it, since a missing one would go unnoticed by whoever reads the list.
    s.mended.clear();
    s.mendFolds();
    EXPECT_EQ(m.positions[size_t(c)], start);  // taken back to the step start
    for (size_t v = 0; v < m.vertexCount(); ++v)
    {
        const bool listed = std::find(s.mended.begin(), s.mended.end(), int(v)) != s.mended.end();
        EXPECT_TRUE(m.positions[v] == before[v] || listed) << v;
    }
    EXPECT_EQ(m.positions[size_t(far)].z, 0.1f);  // not moved in this step: never taken back
    for (size_t f = 0; f < m.faceCount(); ++f)
        EXPECT_FALSE(s.folds(int(f))) << f;

    // With Smooth nothing is taken back.
    s.stepEpoch += 1;
    s.touch(c);
    m.positions[size_t(c)] += vec3(0.9f, 0, 0);
    const vec3 dragged = m.positions[size_t(c)];
    s.brush.kind = kBrushSmooth;
    s.folded = {c};
    s.mendFolds();
    EXPECT_NE(m.positions[size_t(c)], start);
    // The neighbourhood is still masked at 0.99, so smoothing shifts the point only slightly and
    // it stays near the dragged position, 0.9 away from its start.
    EXPECT_LT(length(m.positions[size_t(c)] - dragged), 0.1f);

    // Fully masked points are never moved.
    m.positions[size_t(c)] = dragged;
    // At a mask of exactly 1 even the take-back is barred, although the kind is one that uses it
    // again.
    m.mask[size_t(c)] = 1;
    s.brush.kind = kBrushStandard;
    s.folded = {c};
    s.mendFolds();
    EXPECT_EQ(m.positions[size_t(c)], dragged);
    s.end();
}

// finishStep computes normals and may then move further points, so it has to renew the normals
// around those as well. The result is compared with a recompute of the whole mesh.
TEST(FinishStep, PointsMovedAfterTheNormalsLeaveTheNormalsAFullRecomputeGives)
{
    // On a curved grid one point is moved; mending or relaxing then moves
    // points after the step's normals, and the far corners of their quads
    // are no neighbours of them.
    struct Case
    {
        const char* name;
        int kind;
        uint8_t live;
        vec3 shift;
        const char* pass;
    };
    const Case cases[] = {
        {"mended fold", kBrushStandard, 0, vec3(0.9f, 0, 0), "mendFolds"},
        {"relaxed stretch", kBrushStandard, 1, vec3(0.3f, 0, 0), "relaxStretched"},
        {"relaxed grab", kBrushMove, 1, vec3(0.3f, 0, 0), "relaxStretched"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh g = flatGrid(10, 2);
        // A saddle, because on a flat grid points shifted within the plane would leave all normals
        // equal and an outdated one could not be told apart.
        for (vec3& p : g.positions)
            p.z = 0.1f * (p.x * p.x - p.y * p.y) + 0.05f * p.x * p.y;
        g.computeNormals();
        Rig rig(std::move(g), c.kind);
        Stroke& s = rig.s;
        Mesh& m = rig.mesh();
        std::vector<const char*> trace;
        // finishStep adds the name of each pass it runs to this list, which shows which branch was
        // taken.
        s.finishTrace = &trace;
        s.live = c.live;
        const int p = nearestPoint(m, vec3(0.4f, 0.4f, 0));
        s.touch(p);
        m.positions[size_t(p)] += c.shift;
        s.finishList = {p};
        s.finishListOnly = 1;
        const std::vector<vec3> before = m.positions;
        s.finishStep();
        // Makes sure the late pass really ran; otherwise the normals would match without testing
        // anything. The name is wrapped in a string so that text is compared and not pointers.
        EXPECT_NE(std::find(trace.begin(), trace.end(), std::string(c.pass)), trace.end());
        size_t moved = 0;
        for (size_t v = 0; v < m.vertexCount(); ++v)
            moved += m.positions[v] != before[v];
        EXPECT_GT(moved, 0u);
        // The copy keeps the final positions and gets all its normals anew, free of any choice
        // about which points need updating.
        Mesh fresh = m;
        fresh.computeNormals();
        for (size_t v = 0; v < m.vertexCount(); ++v)
            EXPECT_NEAR(length(m.normals[v] - fresh.normals[v]), 0, 1e-6f) << v;
        // The list is a local of this loop round, so the stroke must not keep pointing at it.
        s.finishTrace = nullptr;
        s.live = 0;
        s.end();
    }
}

// Fixes the order of the closing passes, since later ones work on what earlier ones produce, for
// example normals after the last point has been placed.
TEST(FinishStep, TheOrderOfThePasses)
{
    struct Case
    {
        int kind;
        uint8_t mirror, axesAll;
        const char* want;
    };
    // The first two rows differ in mirror and axesAll, and with them seam and axisLock appear or
    // vanish. Mask moves no points, so even with mirroring on it needs neither normals nor refit.
    const Case cases[] = {
        {kBrushStandard, 1, 0, "repeats axisLock seam ring normalsFolds noteChanged refit"},
        {kBrushStandard, 0, 1, "repeats ring normalsFolds noteChanged refit"},
        {kBrushPlanar, 0, 1, "repeats ring evenRims recutQuads normals noteChanged refit"},
        {kBrushMask, 1, 1, "repeats noteChanged"},
        {kBrushMorph, 1, 1, "repeats ring recutQuads normals noteChanged refit"},
    };
    for (const Case& c : cases)
    {
        Rig rig(flatGrid(10, 2), kBrushSnakeHook);
        Stroke& s = rig.s;
        // Replaces all settings at once, so the mirror and axis flags must be set after it.
        s.brush = brushOf(c.kind);
        s.brush.mirror = c.mirror;
        s.brush.symX = 1;
        s.brush.axesAll = c.axesAll;
        s.brush.axisZ = 1;
        s.brush.axisX = 0;
        s.planarCut = c.kind == kBrushPlanar;
        if (c.kind == kBrushMask)
            s.paintOnly = 1;
        else
            s.finishListOnly = 1;
        std::vector<const char*> trace;
        s.finishTrace = &trace;
        const int p = nearestPoint(rig.mesh(), vec3(0.4f, 0, 0));
        s.touch(p);
        rig.mesh().positions[size_t(p)] += vec3(0.05f, 0, 0.1f);
        // The same point twice, as when several dabs list it. The step has to cope with duplicates
        // and still count once.
        s.finishList = {p, p};
        const uint32_t epoch = s.stepEpoch;
        s.finishStep();
        std::string got;
        for (const char* t : trace)
            got += (got.empty() ? "" : " ") + std::string(t);
        EXPECT_EQ(got, c.want) << brushName(c.kind);
        EXPECT_TRUE(s.finishList.empty());
        // The step number goes up once per finished step. It is what separates this step's
        // recorded start positions from older ones.
        EXPECT_EQ(s.stepEpoch, epoch + 1);
        // Axis X locked: the point keeps its stroke-start x.
        if (!c.axesAll)
        {
            // Exact comparison: a locked axis is restored from the stored start position, not
            // merely moved less.
            EXPECT_EQ(rig.mesh().positions[size_t(p)].x, s.step->positions[size_t(s.slotOf[size_t(p)])].x);
        }
        s.finishTrace = nullptr;
        // An empty list changes nothing, not even the step number.
        s.finishStep();
        EXPECT_EQ(s.stepEpoch, epoch + 1);
        s.end();
    }
}

// Near the mirror plane, movement across it is faded out: a point on the plane must stay there,
// while one farther off keeps a growing share of its move.
TEST(FinishStep, MirrorSeamHoldsThePlane)
{
    Rig rig(flatGrid(16, 2), kBrushStandard);
    Stroke& s = rig.s;
    Mesh& m = rig.mesh();
    s.brush.mirror = 1;
    s.brush.symX = 1;
    s.brush.radius = 1;  // h = 0.5
    s.finishListOnly = 1;
    const int on = nearestPoint(m, vec3(0, 0, 0)), quarter = nearestPoint(m, vec3(0.25f, 0, 0));
    s.touch(on);
    s.touch(quarter);
    m.positions[size_t(on)] += vec3(0.1f, 0, 0.1f);
    m.positions[size_t(quarter)] += vec3(0.1f, 0, 0.1f);
    s.finishList = {on, quarter};
    s.finishStep();
    EXPECT_EQ(m.positions[size_t(on)].x, 0.0f);
    // At 0.25 the point is halfway through the zone of width 0.5, so half of its 0.1 sideways move
    // remains and it ends at 0.3.
    EXPECT_NEAR(m.positions[size_t(quarter)].x, 0.25f + 0.05f, 1e-6f);  // t = 0.5
    // Only the direction across the plane is held back; the height gained is kept in full.
    EXPECT_NEAR(m.positions[size_t(on)].z, 0.1f, 1e-6f);
    s.end();
}

// Rates, marks and other scratch arrays live in the stroke object, so a leftover from one stroke
// could change the next.
TEST(DabKernelOther, OneStrokeObjectCarriesNothingIntoTheNext)
{
    // The same object lays two Morph strokes: the second moves exactly as a
    // fresh object would.
    auto run = [](Stroke& s, Scene& scene) {
        EXPECT_TRUE(s.beginAt(scene, brushOf(kBrushMorph), vec3(0, 0, 0), 1));
        s.moveTo(vec3(0.3f, 0, 0), 1);
        s.end();
    };
    auto makeScene = [](Scene& scene) {
        scene.reset(flatGrid(20, 2));
        SubTool& t = *scene.tools[0];
        t.morphLevel = t.level;
        t.morphTarget = t.mesh().positions;
        for (vec3& q : t.morphTarget)
            q.z = 0.5f;
    };
    Scene a, b;
    makeScene(a);
    makeScene(b);
    Stroke reused;
    run(reused, a);
    // Undo flattens the grid again, so the second stroke starts from the same surface as the fresh
    // object in the other scene.
    a.undo();
    run(reused, a);
    Stroke fresh;
    run(fresh, b);
    // Exact equality is intended: the same steps on the same input must give the same bits, and
    // any carried state would show as a small difference.
    EXPECT_EQ(a.tools[0]->mesh().positions, b.tools[0]->mesh().positions);
}
