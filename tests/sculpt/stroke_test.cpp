#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

using strokefix::brushOf;
using strokefix::flatGrid;
using strokefix::nearestPoint;

struct Fixture
{
    Scene scene;
    explicit Fixture(int n = 40, float half = 2) { scene.reset(flatGrid(n, half)); }
    Mesh& mesh() { return scene.tools[0]->mesh(); }
};

bool sameMatrix(const SymXf& x, const float (&m)[9])
{
    for (int i = 0; i < 9; ++i)
        if (std::fabs(x.m[i] - m[i]) > 1e-6f)
            return false;
    return true;
}

}  // namespace

TEST(StrokeSymmetry, CopyListsAndHandedness)
{
    Fixture f;
    Stroke s;
    s.scene = &f.scene;
    s.tool = f.scene.tools[0].get();
    s.mesh = &f.mesh();

    s.brush.mirror = 0;
    ASSERT_EQ(s.symmetries().size(), 1u);
    EXPECT_EQ(s.symmetries()[0].sign, 1.0f);

    s.brush.mirror = 1;
    s.brush.symX = 1;
    auto two = s.symmetries();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].sign, -1.0f);
    EXPECT_EQ(two[1].index, 1);
    EXPECT_TRUE(sameMatrix(two[1], {-1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(two[1].center, vec3(0, 0, 0));
    f.scene.pivotSet = 1;
    f.scene.pivot = vec3(1, 2, 3);
    EXPECT_EQ(s.symmetries()[1].center, vec3(1, 2, 3));
    f.scene.pivotSet = 0;

    s.brush.symY = s.brush.symZ = 1;
    auto eight = s.symmetries();
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_TRUE(sameMatrix(eight[7], {-1, 0, 0, 0, -1, 0, 0, 0, -1}));
    EXPECT_EQ(eight[7].sign, -1.0f);
    EXPECT_EQ(eight[3].sign, 1.0f);  // X then Y: two mirrors

    // Radial about Y, 8 steps, mirrored: copies 8..15 are 0..7 reflected in X.
    s.brush.symX = s.brush.symZ = 0;
    s.brush.symY = 1;
    s.brush.radial = 1;
    s.brush.radialCount = 8;
    auto radial = s.symmetries();
    ASSERT_EQ(radial.size(), 16u);
    const float c = std::cos(kPi / 4), sn = std::sin(kPi / 4);
    EXPECT_TRUE(sameMatrix(radial[1], {c, 0, sn, 0, 1, 0, -sn, 0, c}));  // Z turns toward X
    for (int i = 0; i < 8; ++i)
    {
        vec3 p(0.3f, 0.2f, 0.7f);
        vec3 a = radial[size_t(i)].pt(p), b = radial[size_t(i + 8)].pt(p);
        EXPECT_NEAR(b.x, -a.x, 1e-6f);
        EXPECT_NEAR(b.y, a.y, 1e-6f);
        EXPECT_NEAR(b.z, a.z, 1e-6f);
        EXPECT_EQ(radial[size_t(i)].sign, 1.0f);
        EXPECT_EQ(radial[size_t(i + 8)].sign, -1.0f);
        EXPECT_EQ(radial[size_t(i + 8)].index, i + 8);
    }

    // Radial Count 1 falls back to the mirror rules; 100 acts as 64.
    s.brush.radialCount = 1;
    EXPECT_EQ(s.symmetries().size(), 2u);
    s.brush.radialCount = 100;
    s.brush.mirror = 0;
    EXPECT_EQ(s.symmetries().size(), 64u);

    // Posable symmetry with pairs for this level: one copy.
    s.brush.mirror = 1;
    s.brush.radial = 0;
    s.brush.symX = 1;
    f.scene.posableOn = true;
    s.tool->posablePairs.assign(f.mesh().vertexCount(), -1);
    EXPECT_EQ(s.symmetries().size(), 1u);
    s.tool->posablePairs.clear();
    EXPECT_EQ(s.symmetries().size(), 4u);  // X and Y mirrors again
    f.scene.posableOn = false;

    // Local symmetry centres in the start box, off the origin too.
    s.brush.localSym = 1;
    s.boxMin = vec3(2, 2, 2);
    s.boxMax = vec3(4, 6, 2);
    EXPECT_EQ(s.symmetries()[1].center, vec3(3, 4, 2));
}

TEST(StrokeTouch, SlotsStepStartsRestoreAndFrame)
{
    Fixture f(8, 2);
    Stroke s;
    ASSERT_TRUE(s.beginAt(f.scene, brushOf(kBrushSnakeHook), vec3(0, 0, 0), 1));  // lays no dab
    Mesh& m = f.mesh();
    const std::vector<vec3> start = m.positions;
    const vec3 p0 = m.positions[5];

    int a = s.touch(5);
    EXPECT_EQ(a, 0);
    m.positions[5] += vec3(0, 0, 1);
    EXPECT_EQ(s.touch(5), a);
    EXPECT_EQ(s.stepStart[size_t(a)], p0);  // the first position of the step stays
    EXPECT_EQ(s.step->positions[size_t(a)], p0);

    s.finishList.push_back(5);
    s.finishListOnly = 1;
    s.finishStep();
    EXPECT_EQ(s.touch(5), a);
    EXPECT_EQ(s.stepStart[size_t(a)], p0 + vec3(0, 0, 1));  // a new step records anew
    EXPECT_EQ(s.touch(7), 1);

    m.positions[7] = vec3(9, 9, 9);
    m.colors[7] = vec3(0, 0, 0);
    m.mask[5] = 0.5f;
    s.slotPeak[0] = 0.7f;
    s.planarShares.assign(4, 0.25f);
    s.finishList.clear();
    s.restore();
    EXPECT_EQ(m.positions, start);
    EXPECT_EQ(m.colors[7], vec3(1, 1, 1));
    EXPECT_EQ(m.mask[5], 0.0f);
    EXPECT_EQ(s.slotPeak[0], 0.0f);
    for (float v : s.planarShares)
        EXPECT_EQ(v, Stroke::kPlanFar);
    EXPECT_EQ(s.finishList, (std::vector<int32_t>{5, 7}));

    // Frame with the normal along the up direction.
    vec3 right, up;
    s.frame(vec3(0, 1, 0), right, up);
    EXPECT_NEAR(length(up), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(up, vec3(0, 1, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(length(right), 1.0f, 1e-6f);

    // liveRoom: capped at 60000, 0 once the budget is used.
    EXPECT_EQ(s.liveRoom(1000, 1e-3f), uint64_t(std::min<int64_t>(60000, s.liveBudget)));
    s.liveAdded = s.liveBudget;
    EXPECT_EQ(s.liveRoom(1, 1), 0u);
    s.end();
}

TEST(StrokeTouch, UsableFollowsHiddenFacesAndGroup)
{
    Mesh m = flatGrid(2, 1);  // 9 points, 4 faces
    m.addVertex(vec3(5, 5, 5));  // a point without faces
    m.topologyChanged();
    Stroke s;
    s.mesh = &m;
    s.anyHidden = 0;
    s.onlyGroup = -1;
    for (int p = 0; p < 10; ++p)
        EXPECT_TRUE(s.usable(p));
    // Hide face 0: point 0 (its only face) is no longer usable; the centre is.
    m.groups[0] |= kHiddenBit;
    s.anyHidden = 1;
    EXPECT_FALSE(s.usable(0));
    EXPECT_TRUE(s.usable(4));
    EXPECT_FALSE(s.usable(9));
    // Limited to group 3: only points on a visible face of group 3.
    m.groups[3] = 3;
    s.onlyGroup = 3;
    EXPECT_TRUE(s.usable(8));
    EXPECT_FALSE(s.usable(2));
}

TEST(DabWeight, FalloffValues)
{
    Stroke s;
    struct Case
    {
        int kind;
        float hardness, focal, d, want;
    };
    const float focalD = std::pow(0.5f, std::exp(-1.5f));
    const Case cases[] = {
        {kBrushStandard, 0, 0, 0, 1},
        {kBrushStandard, 0, 0, 1, 0},
        {kBrushStandard, 0, 0, 0.5f, 0.5625f},
        {kBrushStandard, 0.6f, 0, 0.5f, 1},
        {kBrushSnakeHook, 0, 0, 0.3f, 1 - 0.045f * 0.16f},
        {kBrushStandard, 0, 1, 0.5f, (1 - focalD * focalD) * (1 - focalD * focalD)},
        {kBrushStandard, -0.5f, 0, 0.5f, 0.5625f},
    };
    for (const Case& c : cases)
    {
        s.brush.kind = c.kind;
        s.brush.hardness = c.hardness;
        s.brush.focal = c.focal;
        EXPECT_NEAR(s.falloff(c.d), c.want, 1e-5f) << c.kind << " " << c.hardness << " " << c.d;
    }
    // The generator restarts with every stroke.
    s.seed = 0x92D68CA2u;
    float first = s.rnd();
    s.rnd();
    s.seed = 0x92D68CA2u;
    EXPECT_EQ(s.rnd(), first);
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, 1.0f);
}

TEST(DabWeight, MirrorSharesAndAutomaticMasks)
{
    Mesh m;
    m.addVertex(vec3(0.5f, 0, 0));
    m.normals = {vec3(0, 0, 1)};
    m.colors = {vec3(1, 1, 1)};
    m.mask = {0};
    Stroke s;
    s.mesh = &m;
    s.brush = brushOf(kBrushStandard);
    s.brush.backface = 0;
    s.step = std::make_unique<UndoStep>();
    s.slotOf.assign(1, -1);
    DabInputs in;
    in.radius = 1;
    in.center = vec3(0, 0, 0);
    in.viewDir = vec3(0, 0, 1);
    PointWeight w;

    // Two mirror copies reaching the point at falloff 0.5625 each: the
    // total stays the single copy's weight.
    in.mirrorAccumulate = 1;
    s.shareStride = 2;
    float total = 0;
    for (int copy = 0; copy < 2; ++copy)
    {
        in.copy.index = copy;
        ASSERT_TRUE(s.pointWeight(in, 0, w) || copy == 1);
        total += w.share * 0.5625f;
        w = PointWeight();
    }
    EXPECT_NEAR(total, 0.5625f, 1e-6f);

    // Overlap normalisation without accumulation: two equal copies halve it.
    in.mirrorAccumulate = 0;
    in.copy.index = 0;
    in.otherCenters = {vec3(1, 0, 0)};
    in.otherCopies = {1};
    ASSERT_TRUE(s.pointWeight(in, 0, w));
    EXPECT_NEAR(w.w, 0.5625f * 0.5f, 1e-6f);
    in.otherCenters.clear();
    in.otherCopies.clear();

    // Backface masking, intensity 1, no curve: -0.2 skipped, -0.05 kept.
    s.brush.backface = 1;
    in.backfaceLimit = -0.1f;
    in.viewDir = normalize(vec3(0, std::sqrt(1 - 0.04f), -0.2f));
    EXPECT_FALSE(s.pointWeight(in, 0, w));
    in.viewDir = normalize(vec3(0, std::sqrt(1 - 0.0025f), -0.05f));
    EXPECT_TRUE(s.pointWeight(in, 0, w));
    s.brush.backface = 0;

    // The point's mask scales w, not w0.
    m.mask[0] = 0.25f;
    ASSERT_TRUE(s.pointWeight(in, 0, w));
    EXPECT_NEAR(w.plain, 0.5625f, 1e-6f);
    EXPECT_NEAR(w.w, 0.5625f * 0.75f, 1e-6f);
    m.mask[0] = 0;

    // Colour mask at full intensity: white is worked on, black masked out.
    s.brush.colormask = 1;
    ASSERT_TRUE(s.pointWeight(in, 0, w));
    EXPECT_NEAR(w.w, 0.5625f, 1e-6f);
    m.colors[0] = vec3(0, 0, 0);
    ASSERT_TRUE(s.pointWeight(in, 0, w));
    EXPECT_NEAR(w.w, 0.0f, 1e-6f);
    m.colors[0] = vec3(1, 1, 1);
    s.brush.colormask = 0;

    // Depth mask: outside the outer depth the point is skipped.
    s.brush.depthmask = 1;
    s.brush.outerdepth = 0.1f;
    in.depthOrigin = vec3(0, 0, -1);
    in.depthNormal = vec3(0, 0, 1);
    EXPECT_FALSE(s.pointWeight(in, 0, w));
    in.depthOrigin = vec3(0, 0, -0.05f);
    EXPECT_TRUE(s.pointWeight(in, 0, w));
    s.brush.depthmask = 0;

    // Directional mask: behind the dab (t < 0.5) weighs little, ahead full.
    s.brush.directionalmask = 1;
    in.hasStrokeDir = 1;
    in.strokeDir = vec3(1, 0, 0);  // point lies ahead: t = 0.75 -> g = 1
    ASSERT_TRUE(s.pointWeight(in, 0, w));
    EXPECT_NEAR(w.w, 0.5625f, 1e-6f);
    in.strokeDir = vec3(-1, 0, 0);  // behind: t = 0.25 -> g = 0
    ASSERT_TRUE(s.pointWeight(in, 0, w));
    EXPECT_NEAR(w.w, 0.0f, 1e-6f);
}

// One dab of each shaping brush at the centre of a flat grid.
TEST(DabKernel, OneDabAtTheCentre)
{
    struct Case
    {
        int kind;
        uint8_t reverse;
        float radius, intensity, wantZ;
    };
    const Case cases[] = {
        {kBrushStandard, 0, 1, 1, 0.08f},
        {kBrushStandard, 1, 1, 1, -0.08f},
        {kBrushInflate, 0, 1, 1, 0.08f},
        {kBrushBlob, 0, 1, 1, 0},  // sign only, checked below
        {kBrushLayer, 0, 2, 0.5f, 0.3f},
        {kBrushCrease, 0, 1, 1, -0.55f},
        {kBrushChisel, 0, 1, 1, -0.6f},
        {kBrushDisplace, 0, 1, 1, 0.08f},
    };
    for (const Case& c : cases)
    {
        Fixture f(80, 4);
        BrushSettings b = brushOf(c.kind);
        b.radius = c.radius;
        b.intensity = c.intensity;
        b.reverse = c.reverse;
        const int centre = nearestPoint(f.mesh(), vec3(0, 0, 0));
        Stroke s;
        ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
        const float z = f.mesh().positions[size_t(centre)].z;
        if (c.kind == kBrushBlob)
            EXPECT_GT(z, 0.0f);
        else
            EXPECT_NEAR(z, c.wantZ, 1e-4f) << brushName(c.kind);
        EXPECT_NEAR(f.mesh().positions[size_t(centre)].x, 0.0f, 1e-5f);
        s.end();
        ASSERT_EQ(f.scene.undoStack.size(), 1u);
        EXPECT_EQ(f.scene.undoStack[0]->label, brushName(c.kind));
    }
}

TEST(DabKernel, EvenDepthBrushesDoNotDeepenTwice)
{
    for (int kind : {kBrushCrease, kBrushLayer, kBrushChisel})
    {
        Fixture f(60, 3);
        Stroke s;
        ASSERT_TRUE(s.beginAt(f.scene, brushOf(kind), vec3(0, 0, 0), 1));
        const std::vector<vec3> once = f.mesh().positions;
        s.normal = vec3(0, 0, 1);
        s.dab(vec3(0, 0, 0), vec3(), 1);
        s.finishStep();
        for (size_t i = 0; i < once.size(); ++i)
            ASSERT_NEAR(length(f.mesh().positions[i] - once[i]), 0.0f, 1e-6f) << brushName(kind);
    }
}

TEST(DabKernel, PinchAndMagnifyStayWithinTheirGains)
{
    for (int kind : {kBrushPinch, kBrushMagnify})
    {
        Fixture f(60, 3);
        BrushSettings b = brushOf(kind);
        Stroke s;
        ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
        for (int i = 0; i < 30; ++i)
        {
            s.normal = vec3(0, 0, 1);
            s.dab(vec3(0, 0, 0), vec3(), 1);
            s.finishStep();
        }
        const Mesh& m = f.mesh();
        const float gain = kind == kBrushPinch ? 0.7f : 0.6f;
        int movedIn = 0, movedOut = 0;
        for (size_t v = 0; v < m.vertexCount(); ++v)
        {
            int slot = s.slotOf[v];
            if (slot < 0)
                continue;
            vec3 x0 = s.step->positions[size_t(slot)];
            vec3 move = m.positions[v] - x0;
            vec3 flat(move.x, move.y, 0);
            float off = length(vec3(x0.x, x0.y, 0));
            ASSERT_LE(length(flat), gain * off + 1e-5f) << brushName(kind);
            float radial = dot(flat, vec3(x0.x, x0.y, 0));
            movedIn += radial < -1e-6f;
            movedOut += radial > 1e-6f;
        }
        if (kind == kBrushPinch)
        {
            EXPECT_GT(movedIn, 0);
            EXPECT_EQ(movedOut, 0);
        }
        else
        {
            EXPECT_GT(movedOut, 0);
            EXPECT_EQ(movedIn, 0);
            EXPECT_GT(m.positions[size_t(nearestPoint(m, vec3(0.2f, 0, 0)))].z, 0.0f);  // lifted
        }
        s.end();
    }
}

TEST(DabKernel, NudgeLandsOnTheSurface)
{
    Fixture f(60, 3);
    BrushSettings b = brushOf(kBrushNudge);
    Stroke s;
    ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    EXPECT_TRUE(s.step->points.empty());  // no dab at the start point
    s.moveTo(vec3(0.5f, 0, 0), 1);
    const Mesh& m = f.mesh();
    int moved = 0;
    for (size_t v = 0; v < m.vertexCount(); ++v)
    {
        ASSERT_NEAR(m.positions[v].z, 0.0f, 1e-6f);
        int slot = s.slotOf[v];
        if (slot >= 0 && m.positions[v].x > s.step->positions[size_t(slot)].x + 1e-4f)
            ++moved;
    }
    EXPECT_GT(moved, 0);
    s.end();
    EXPECT_EQ(f.scene.undoStack.size(), 1u);
}

TEST(DabKernel, MirrorCopiesOnThePlaneMoveOnce)
{
    float single = 0, mirrored = 0;
    for (int mirror : {0, 1})
    {
        Fixture f(80, 4);
        BrushSettings b = brushOf(kBrushStandard);
        b.mirror = uint8_t(mirror);
        b.symX = 1;
        const int centre = nearestPoint(f.mesh(), vec3(0, 0, 0));
        Stroke s;
        ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
        (mirror ? mirrored : single) = f.mesh().positions[size_t(centre)].z;
    }
    EXPECT_GT(single, 0.0f);
    EXPECT_NEAR(mirrored, single, 1e-6f);
}

TEST(DabKernel, MovesAreCappedAndRunawaysUndone)
{
    // Under a hundred points under the brush (the cap runs after the
    // kernel) and over 8000 (the parallel kernel caps each move itself), on
    // one and on eight threads.
    struct Case
    {
        int n;
        float half, radius;
    };
    const int saved = omp_get_max_threads();
    for (Case c : {Case{80, 4, 0.5f}, Case{240, 2, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << "grid " << c.n);
        std::vector<vec3> capped[2];
        for (int k = 0; k < 2; ++k)
        {
            omp_set_num_threads(k == 0 ? 1 : 8);
            {
                Fixture f(c.n, c.half);
                BrushSettings b = brushOf(kBrushStandard);
                b.radius = c.radius;
                b.strengthmultiplier = 1e6f;
                const int centre = nearestPoint(f.mesh(), vec3(0, 0, 0));
                Stroke s;
                ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
                EXPECT_EQ(s.near.size() > 8000, c.n == 240);
                float z = f.mesh().positions[size_t(centre)].z;
                EXPECT_NEAR(z, c.radius, 1e-5f);  // exactly one radius
                EXPECT_NEAR(s.stepReach, 1.0f, 1e-5f);
                capped[k] = f.mesh().positions;
            }
            for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
            {
                Fixture f(c.n, c.half);
                const std::vector<vec3> before = f.mesh().positions;
                BrushSettings b = brushOf(kBrushStandard);
                b.radius = c.radius;
                b.strengthmultiplier = bad;
                Stroke s;
                ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
                for (size_t i = 0; i < before.size(); ++i)
                    ASSERT_EQ(f.mesh().positions[i], before[i]);
                EXPECT_EQ(s.stepReach, 0.0f);
            }
        }
        EXPECT_TRUE(capped[0] == capped[1]);
    }
    omp_set_num_threads(saved);
}

TEST(StrokeLife, OneUndoStepThatRestoresExactly)
{
    Fixture f(60, 3);
    const std::vector<vec3> before = f.mesh().positions;
    Stroke s;
    ASSERT_TRUE(s.beginAt(f.scene, brushOf(kBrushInflate), vec3(-1, 0, 0), 1));
    for (int i = 1; i <= 10; ++i)
        s.moveTo(vec3(-1 + 0.2f * float(i), 0.1f * float(i % 3), 0.3f), 0.8f);
    s.end();
    ASSERT_EQ(f.scene.undoStack.size(), 1u);
    EXPECT_EQ(f.scene.undoStack[0]->label, "Inflate");
    EXPECT_EQ(f.scene.lastStrokeUndo, f.scene.topSerial());
    ASSERT_TRUE(f.scene.lastStroke);
    EXPECT_EQ(f.scene.lastStroke->points.size(), 11u);
    EXPECT_NE(f.mesh().positions, before);
    ASSERT_TRUE(f.scene.undo());
    EXPECT_EQ(f.mesh().positions, before);
    EXPECT_EQ(f.scene.status, "Undo: Inflate");

    // A stroke that changes nothing pushes nothing: Snake Hook without moving.
    Stroke none;
    ASSERT_TRUE(none.beginAt(f.scene, brushOf(kBrushSnakeHook), vec3(0, 0, 0), 1));
    none.end();
    EXPECT_EQ(f.scene.undoStack.size(), 0u);
    EXPECT_EQ(f.scene.lastStrokeUndo, 0u);

    // A replay (noRecord) leaves the last stroke alone.
    auto last = f.scene.lastStroke;
    Stroke replay;
    replay.noRecord = 1;
    ASSERT_TRUE(replay.beginAt(f.scene, brushOf(kBrushStandard), vec3(0, 0, 0), 1));
    replay.end();
    EXPECT_EQ(f.scene.lastStroke, last);
    EXPECT_EQ(f.scene.undoStack.size(), 1u);
}

TEST(StrokeLife, RestartAndDestructionKeepTheirUndoStep)
{
    Fixture f(40, 2);
    {
        Stroke s;
        ASSERT_TRUE(s.beginAt(f.scene, brushOf(kBrushStandard), vec3(0, 0, 0), 1));
        ASSERT_TRUE(s.beginAt(f.scene, brushOf(kBrushInflate), vec3(0.5f, 0, 0), 1));
        EXPECT_EQ(f.scene.undoStack.size(), 1u);  // the first stroke ended properly
    }
    ASSERT_EQ(f.scene.undoStack.size(), 2u);  // and so did the second, when destroyed
    EXPECT_EQ(f.scene.undoStack[0]->label, "Standard");
    EXPECT_EQ(f.scene.undoStack[1]->label, "Inflate");
}

TEST(StrokeLife, RefusedStarts)
{
    Fixture f(10, 1);
    Stroke s;
    const Ray down{vec3(0, 0, 5), vec3(0, 0, -1)};
    BrushSettings b = brushOf(kBrushStandard);
    EXPECT_TRUE(s.begin(f.scene, b, down, vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    s.end();
    f.scene.undo();

    // Hidden: begin refuses, beginAt starts.
    f.scene.tools[0]->visible = false;
    EXPECT_FALSE(s.begin(f.scene, b, down, vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    EXPECT_FALSE(s.active);
    EXPECT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    s.end();
    f.scene.tools[0]->visible = true;

    // A miss.
    EXPECT_FALSE(s.begin(f.scene, b, {vec3(5, 5, 5), vec3(0, 0, 1)}, vec3(0, 0, 1), 1, vec3(0, 1, 0)));

    // A level without faces, a subtool without levels, an empty slot.
    Mesh points;
    points.addVertex(vec3(0, 0, 0));
    f.scene.tools[0]->setMesh(points);
    EXPECT_FALSE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    EXPECT_FALSE(s.begin(f.scene, b, down, vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    f.scene.tools[0]->levels.clear();
    EXPECT_FALSE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    f.scene.tools[0].reset();
    EXPECT_FALSE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    EXPECT_FALSE(s.begin(f.scene, b, down, vec3(0, 0, -1), 1, vec3(0, 1, 0)));
    f.scene.active = 7;
    EXPECT_FALSE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    EXPECT_FALSE(s.active);
    s.end();  // nothing to end
    f.scene.active = 0;
    f.scene.tools[0] = std::make_unique<SubTool>();
    f.scene.tools[0]->setMesh(flatGrid(4, 1));
}

TEST(StrokeLife, ElasticWorksAsMoveAndRecordsElastic)
{
    Fixture f(10, 1);
    BrushSettings b = brushOf(kBrushElastic);
    b.elasticitystrength = 0;
    Stroke s;
    ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    EXPECT_EQ(s.brush.kind, int(kBrushMove));
    EXPECT_FLOAT_EQ(s.brush.elasticitystrength, 0.6f);
    EXPECT_EQ(s.rec.settings.kind, int(kBrushElastic));
    EXPECT_EQ(s.step->label, "Elastic");
}

TEST(StrokeLife, ThreadCountDoesNotChangeTheResult)
{
    // A radius of ~10000 points runs the kernel, the first touches, the
    // ring and the smoothing rows and passes in parallel; Smooth with the
    // mirror copies sharing the solve, with each copy solved on its own
    // (copies apart) and alone, and a radius of a few thousand points with
    // many passes. Standard's overlapping mirror copies list points twice,
    // and with Brush Noise the kernel's points cost unevenly. Layer and
    // Displace take their first touches' normals from the neighbours.
    struct Case
    {
        int kind;
        uint8_t mirror;
        int n = 160;
        float x = 0.1f, radius = 0.7f;
        size_t least = 8000;  // points under the brush
        float bump = 0.05f;   // height of the waves Smooth works on
        bool noise = false;
    };
    for (Case c : {Case{kBrushStandard, 1}, Case{kBrushStandard, 1, 160, 0.1f, 0.7f, 8000, 0.05f, true},
                   Case{kBrushSmooth, 1}, Case{kBrushSmooth, 1, 240, 0.5f, 0.45f}, Case{kBrushSmooth, 0},
                   Case{kBrushSmooth, 0, 160, 0.1f, 0.44f, 2000, 0.01f}, Case{kBrushMask, 1},
                   Case{kBrushLayer, 1}, Case{kBrushDisplace, 1}})
    {
        const int kind = c.kind;
        std::vector<vec3> result[2], normals[2];
        std::vector<float> masks[2];
        std::vector<int> slots[2];
        std::vector<int32_t> changed[2];
        const int threads[2] = {1, 8};
        const int saved = omp_get_max_threads();
        for (int k = 0; k < 2; ++k)
        {
            omp_set_num_threads(threads[k]);
            Fixture f(c.n, 1);
            if (kind == kBrushSmooth)
            {
                for (vec3& p : f.mesh().positions)
                    p.z = c.bump * std::sin(40 * p.x) * std::cos(30 * p.y);
                f.mesh().computeNormals();
                f.mesh().buildBVH();
            }
            BrushSettings b = brushOf(kind);
            b.radius = c.radius;
            b.mirror = c.mirror;
            b.symX = c.mirror;
            b.brushNoiseOn = c.noise;
            b.brushNoise.scale = 0.05f;
            b.brushNoise.strength = 0.002f;
            const std::vector<vec3> before = f.mesh().positions;
            Stroke s;
            ASSERT_TRUE(s.beginAt(f.scene, b, vec3(c.x, 0, 0), 1));
            EXPECT_GT(s.near.size(), c.least);
            // Each step's list for the renderer (-1 for a step that asked
            // for a whole upload instead).
            SubTool& tool = *f.scene.tools[0];
            auto takeChanged = [&] {
                if (tool.refreshAll)
                    changed[k].push_back(-1);
                else
                    changed[k].insert(changed[k].end(), tool.changedPoints.begin(), tool.changedPoints.end());
                tool.refreshAll = 0;
                tool.changedPoints.clear();
                tool.changedFaces.clear();
            };
            takeChanged();
            changed[k].clear();
            for (int i = 1; i <= 8; ++i)
            {
                s.moveTo(vec3(c.x + 0.05f * float(i), 0.02f * float(i), 0), 1);
                takeChanged();
            }
            s.end();
            const Mesh& m = f.mesh();
            result[k] = m.positions;
            normals[k] = m.normals;
            masks[k] = m.mask;
            ASSERT_FALSE(f.scene.undoStack.empty());
            slots[k] = f.scene.undoStack.back()->points;
            // The refitted tree's boxes hold every face where it now is.
            for (size_t fi = 0; fi < m.faces.size(); ++fi)
            {
                vec3 lo, hi;
                m.faceBounds(int(fi), lo, hi);
                for (int node = m.faceLeaf[fi]; node >= 0; node = m.nodeParent[size_t(node)])
                {
                    const BVHNode& n = m.bvhNodes[size_t(node)];
                    ASSERT_TRUE(n.lo.x <= lo.x && n.lo.y <= lo.y && n.lo.z <= lo.z && hi.x <= n.hi.x &&
                                hi.y <= n.hi.y && hi.z <= n.hi.z)
                        << "kind " << kind << " face " << fi << " node " << node;
                }
            }
            if (kind == kBrushMask)
                EXPECT_GT(std::count_if(m.mask.begin(), m.mask.end(), [](float v) { return v > 0; }), 8000)
                    << "kind " << kind;
            else
                EXPECT_NE(result[k], before) << "kind " << kind;
            // The list form over the stroke's moved points and their
            // neighbours gives what the whole-mesh computation gives.
            std::vector<int> region;
            std::vector<uint8_t> in(m.positions.size(), 0);
            for (size_t p = 0; p < m.positions.size(); ++p)
                if (m.positions[p] != before[p] || (kind == kBrushMask && m.mask[p] > 0))
                {
                    auto add = [&](int q) {
                        if (!in[size_t(q)])
                            region.push_back(q);
                        in[size_t(q)] = 1;
                    };
                    add(int(p));
                    const IdxSpan nb = m.neighbours(int(p));
                    for (size_t k = 0; k < nb.size(); ++k)
                        add(nb[k]);
                }
            Mesh listed = m, whole = m;
            whole.computeNormals();
            // The stroke's own normals are those of the finished surface,
            // also at the far corners of quads split through a moved point.
            if (kind != kBrushMask)
            {
                for (size_t p = 0; p < m.normals.size(); ++p)
                    ASSERT_LE(length(m.normals[p] - whole.normals[p]), 1e-5f) << "kind " << kind << " point " << p;
            }
            for (int p : region)
                listed.normals[size_t(p)] = vec3(1, 0, 0);
            listed.computeNormals(region);
            for (int p : region)
                ASSERT_LE(length(listed.normals[size_t(p)] - whole.normals[size_t(p)]), 1e-6f)
                    << "kind " << kind << " point " << p;
        }
        omp_set_num_threads(saved);
        ASSERT_EQ(result[0].size(), result[1].size());
        for (size_t i = 0; i < result[0].size(); ++i)
            ASSERT_EQ(result[0][i], result[1][i]) << "kind " << kind << " point " << i;
        EXPECT_EQ(normals[0], normals[1]) << "kind " << kind;
        EXPECT_EQ(masks[0], masks[1]) << "kind " << kind;
        // The undo step's slots and the renderer's list come in one order.
        EXPECT_EQ(slots[0], slots[1]) << "kind " << kind;
        if (!c.mirror)
        {
            EXPECT_GT(std::count_if(changed[0].begin(), changed[0].end(), [](int p) { return p >= 0; }), 8000)
                << "kind " << kind;
        }
        EXPECT_EQ(changed[0], changed[1]) << "kind " << kind;
    }
}

TEST(StrokeLife, LocalRefitsGiveTheWholeRefitsTreeOnOneAndEightThreads)
{
    // Dabs on a small share of a large grid: the refit of their leaves
    // shares the normals' team, and a step that mends folds refits again.
    // On one thread and on eight the strokes give the same points and a
    // tree (boxes, pack, ray tree) equal to a whole refit of the result.
    // Mirror copies that overlap list points twice: the team finds the
    // repeats and the first of each keeps its place.
    struct Case
    {
        int kind;
        float intensity;
        bool folds;  // some step mends folds
        float x;  // where the stroke starts
    };
    for (Case c : {Case{kBrushStandard, 0.5f, false, 0.4f}, Case{kBrushInflate, 1.0f, true, 0.4f},
                   Case{kBrushStandard, 0.5f, false, 0.1f}})
    {
        std::vector<int32_t> changed[2];
        std::vector<vec3> result[2];
        const int threads[2] = {1, 8};
        const int saved = omp_get_max_threads();
        for (int k = 0; k < 2; ++k)
        {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << threads[k] << " threads");
            omp_set_num_threads(threads[k]);
            Fixture f(400, 1);
            if (c.folds)
            {
                // Sharp valleys that Inflate closes.
                for (vec3& p : f.mesh().positions)
                    p.z = 0.03f * std::fabs(std::sin(60 * p.x));
                f.mesh().computeNormals();
                f.mesh().buildBVH();
            }
            BrushSettings b = brushOf(c.kind, 0.3f, c.intensity);
            b.mirror = 1;
            b.symX = 1;
            Stroke s;
            std::vector<const char*> trace;
            s.finishTrace = &trace;
            ASSERT_TRUE(s.beginAt(f.scene, b, vec3(c.x, 0, 0), 1));
            ASSERT_TRUE(f.mesh().rayCurrent());
            EXPECT_GT(s.near.size(), 8000u);
            SubTool& tool = *f.scene.tools[0];
            for (int i = 1; i <= 6; ++i)
            {
                tool.changedPoints.clear();
                tool.refreshAll = 0;
                s.moveTo(vec3(c.x + 0.04f * float(i), 0.03f * float(i), 0), 1);
                changed[k].insert(changed[k].end(), tool.changedPoints.begin(), tool.changedPoints.end());
            }
            s.end();
            const long mends = std::count_if(trace.begin(), trace.end(),
                                             [](const char* t) { return std::string(t) == "mendFolds"; });
            EXPECT_EQ(mends > 0, c.folds);
            const Mesh& m = f.mesh();
            ASSERT_TRUE(m.rayCurrent());
            Mesh whole = m;
            whole.refitBVH();
            ASSERT_EQ(m.bvhNodes.size(), whole.bvhNodes.size());
            for (size_t n = 0; n < m.bvhNodes.size(); ++n)
            {
                ASSERT_EQ(m.bvhNodes[n].lo, whole.bvhNodes[n].lo) << n;
                ASSERT_EQ(m.bvhNodes[n].hi, whole.bvhNodes[n].hi) << n;
            }
            ASSERT_TRUE(m.bvhPack.words == whole.bvhPack.words);
            ASSERT_EQ(m.rayTree.nodes.size(), whole.rayTree.nodes.size());
            for (size_t x = 0; x < m.rayTree.nodes.size(); ++x)
                ASSERT_EQ(std::memcmp(&m.rayTree.nodes[x], &whole.rayTree.nodes[x], sizeof(RayNode)), 0) << x;
            // The corners the ray tree gathered follow the stroke's points.
            ASSERT_EQ(m.rayTree.chunks.size(), whole.rayTree.chunks.size());
            for (size_t x = 0; x < m.rayTree.chunks.size(); ++x)
                ASSERT_EQ(std::memcmp(&m.rayTree.chunks[x], &whole.rayTree.chunks[x], sizeof(RayChunk)), 0) << x;
            result[k] = m.positions;
        }
        omp_set_num_threads(saved);
        EXPECT_TRUE(result[0] == result[1]) << "kind " << c.kind;
        // The steps' rings for the renderer, in one order.
        EXPECT_EQ(changed[0], changed[1]) << "kind " << c.kind;
    }
}

TEST(DabPlace, PressureAndWrapRepeats)
{
    Fixture f(40, 2);
    BrushSettings b = brushOf(kBrushSnakeHook);
    b.usetablet = 0;
    b.lazypressure = 1;
    Stroke s;
    ASSERT_TRUE(s.beginAt(f.scene, b, vec3(0, 0, 0), 1));
    s.normal = vec3(0, 0, 1);
    s.dab(vec3(0, 0, 0), vec3(), 0.1f);
    EXPECT_FLOAT_EQ(s.lazyPressure, 1.0f);  // Use Tablet off: pressure 1
    s.brush.usetablet = 1;
    s.dab(vec3(0, 0, 0), vec3(), 0.0f);
    EXPECT_NEAR(s.lazyPressure, 0.9f, 1e-6f);  // pulled 90 % back
    s.end();

    // Wrap Mode 3 on a flat box lays nine dabs on a 3 x 3 grid.
    Fixture g(60, 3);
    BrushSettings w = brushOf(kBrushStandard);
    w.radius = 0.3f;
    w.wrapmode = 3;
    Stroke t;
    ASSERT_TRUE(t.beginAt(g.scene, w, vec3(-2, -2, 0), 1));
    int raised = 0;
    for (float x : {-2.0f, 0.0f, 2.0f})
        for (float y : {-2.0f, 0.0f, 2.0f})
        {
            int i = 0;
            for (size_t v = 0; v < g.mesh().vertexCount(); ++v)
            {
                vec3 q = g.mesh().positions[v];
                if (std::fabs(q.x - x) < 1e-4f && std::fabs(q.y - y) < 1e-4f)
                    i = int(v);
            }
            raised += g.mesh().positions[size_t(i)].z > 0.01f;
        }
    EXPECT_EQ(raised, 9);
}

TEST(StrokeLife, TouchAllGivesTheSlotsOfOneTouchAtATime)
{
    // Long enough to sort the points out on several threads: some touched
    // in an earlier step, some listed twice, the rest new.
    std::vector<int> list;
    for (int i = 0; i < 12000; ++i)
        list.push_back((i * 7919) % 25921);
    for (int i = 0; i < 300; ++i)
        list.push_back(list[size_t(i * 13)]);
    std::vector<int> slots[2];
    std::vector<vec3> starts[2];
    for (int k = 0; k < 2; ++k)
    {
        Fixture f(160, 1);
        Stroke s;
        ASSERT_TRUE(s.beginAt(f.scene, brushOf(kBrushStandard), vec3(0.5f, 0.5f, 0), 1));
        ASSERT_FALSE(s.step->points.empty());
        ++s.stepEpoch;  // a new step: earlier slots take their start again
        for (int p : s.step->points)
            f.mesh().positions[size_t(p)].z += 0.25f;
        if (k == 0)
            s.touchAll(list);
        else
            for (int p : list)
                s.touch(p);
        slots[k] = s.step->points;
        for (int p : list)
            starts[k].push_back(s.stepStart[size_t(s.slotOf[size_t(p)])]);
        EXPECT_GT(slots[k].size(), 10000u);
        s.end();
    }
    EXPECT_EQ(slots[0], slots[1]);
    EXPECT_EQ(starts[0], starts[1]);
}
