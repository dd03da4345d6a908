// The brush sample patches: every kind sculpts its patch through its own
// row of strokes, with the settings, names, subtools and undo steps the
// rows give, on a scene emptied first.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/prim.h"
#include "sculpt/brush.h"
#include "sculpt/brush_sample.h"
#include "sculpt/stroke_rec.h"

namespace
{
// The sample with every stroke recorded.
struct Sample
{
    Scene scene;
    Sample(int kind, int resolution, bool live)
    {
        scene.recordStrokes = 1;
        brushSample(scene, kind, resolution, live);
    }
    const std::vector<std::shared_ptr<StrokeRec>>& strokes() const { return scene.recordedStrokes; }
    const Mesh& patch() const { return scene.tools[0]->mesh(); }
};

bool moved(const Mesh& m, const Mesh& flat)
{
    for (size_t i = 0; i < m.positions.size(); ++i)
        if (length(m.positions[i] - flat.positions[i]) > 1e-4f) return true;
    return false;
}
}  // namespace

TEST(BrushSample, EveryKindSculptsItsPatchWithItsRowOfStrokes)
{
    // Strokes of a row (each pushes one undo step), and what the brush
    // changes: 0 points, 1 colours, 2 mask.
    struct Row
    {
        int kind;
        size_t strokes;
        int changes;
    };
    const std::vector<Row> rows = {
        {kBrushStandard, 1, 0}, {kBrushMorv, 2, 0},     {kBrushMorvBuildup, 3, 0}, {kBrushInflate, 2, 0},
        {kBrushBlob, 2, 0},     {kBrushCrease, 1, 0},   {kBrushPinch, 3, 0},       {kBrushFlatten, 2, 0},
        {kBrushPolish, 2, 0},   {kBrushTrim, 2, 0},     {kBrushLayer, 1, 0},       {kBrushMagnify, 2, 0},
        {kBrushSmooth, 4, 0},   {kBrushMove, 1, 0},     {kBrushSnakeHook, 1, 0},   {kBrushNudge, 2, 0},
        {kBrushMask, 1, 2},     {kBrushPaint, 1, 1},    {kBrushPlanar, 2, 0},      {kBrushChisel, 1, 0},
        {kBrushMorph, 2, 0},    {kBrushElastic, 1, 0},  {kBrushDisplace, 2, 0},    {kBrushProject, 5, 0},
    };
    ASSERT_EQ(rows.size(), size_t(kBrushKindCount));
    const Mesh flat = prim::plane(2, 48);
    for (const Row& r : rows) {
        SCOPED_TRACE(brushName(r.kind));
        Sample s(r.kind, 48, false);
        const Scene& sc = s.scene;
        ASSERT_EQ(sc.tools.size(), r.kind == kBrushProject ? 2u : 1u);
        EXPECT_EQ(sc.active, 0);
        EXPECT_EQ(sc.tools[0]->name, std::string(brushName(r.kind)) + " sample");
        EXPECT_EQ(sc.tools[0]->levels.size(), 1u);
        EXPECT_EQ(s.strokes().size(), r.strokes);
        EXPECT_EQ(sc.undoStack.size(), r.strokes);
        ASSERT_TRUE(sc.lastStroke);
        EXPECT_EQ(sc.lastStroke->points, s.strokes().back()->points);
        // The brush's own strokes carry its kind and the sample colour.
        EXPECT_EQ(s.strokes().back()->settings.kind, r.kind);
        EXPECT_EQ(s.strokes().back()->settings.symX, 0);
        EXPECT_EQ(s.strokes().back()->settings.color.x, 0.93f);
        const Mesh& m = s.patch();
        EXPECT_EQ(moved(m, flat), r.changes == 0);
        if (r.changes == 1) {
            bool painted = false;
            for (const vec3& c : m.colors) painted |= std::fabs(c.x - 0.93f) < 0.05f && std::fabs(c.z - 0.12f) < 0.05f;
            EXPECT_TRUE(painted);
        }
        if (r.changes == 2) {
            float most = 0;
            for (float v : m.mask) most = std::fmax(most, v);
            EXPECT_GT(most, 0.3f);
        }
    }
}

TEST(BrushSample, RowSettingsReliefAndPreparatoryStrokes)
{
    // Per row: the radius, LiveMorv switch and kind of every stroke laid,
    // with the flag set; the relief and the preparatory stroke keep LiveMorv
    // off and the sample's other settings before the row's own changes.
    struct Row
    {
        int kind;
        std::vector<float> radius;
        std::vector<int> live;
        std::vector<int> kinds;
    };
    const std::vector<Row> rows = {
        {kBrushPinch, {0.22f, 0.26f, 0.26f}, {0, 1, 1}, {0, 6, 6}},
        {kBrushFlatten, {0.9f, 0.24f}, {0, 1}, {0, 7}},
        {kBrushMagnify, {0.18f, 0.2f}, {0, 1}, {0, 11}},
        {kBrushNudge, {0.22f, 0.3f}, {0, 1}, {0, 15}},
        {kBrushSmooth, {0.9f, 0.24f, 0.24f, 0.24f}, {0, 1, 1, 1}, {0, 12, 12, 12}},
        {kBrushPlanar, {0.9f, 0.24f}, {0, 1}, {0, 18}},
        {99, {0.18f}, {1}, {0}},  // outside 0..23: the Standard row with brush kind 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        for (const bool flag : {true, false}) {
            Sample s(r.kind, 32, flag);
            ASSERT_EQ(s.strokes().size(), r.radius.size());
            for (size_t i = 0; i < r.radius.size(); ++i) {
                const BrushSettings& b = s.strokes()[i]->settings;
                EXPECT_FLOAT_EQ(b.radius, r.radius[i]) << i;
                EXPECT_EQ(int(b.liveMorv), flag ? r.live[i] : 0) << i;
                EXPECT_EQ(b.kind, r.kinds[i]) << i;
                EXPECT_EQ(b.planarDepth, r.kind == kBrushPlanar && i > 0 ? 0.2f : 0.0f) << i;
                EXPECT_EQ(b.strokeKind, r.radius[i] == 0.9f ? int(kStrokeDragOut) : int(kStrokeFreehand)) << i;
                EXPECT_EQ(bool(b.alpha), r.radius[i] == 0.9f) << i;
            }
        }
    }
    EXPECT_EQ(Sample(99, 8, false).scene.tools[0]->name, "? sample");
}

TEST(BrushSample, WavePathsAndLiftPaths)
{
    // Standard: one wave a = 0, b = 0.14, n = 40 from (-0.7, 0, 0); its last
    // point falls short of the centre line.
    Sample standard(kBrushStandard, 32, false);
    const std::vector<vec3>& p = standard.strokes()[0]->points;
    ASSERT_EQ(p.size(), 41u);
    EXPECT_NEAR(p[0].x, -0.7f, 1e-5f);
    EXPECT_NEAR(p[0].z, 0, 1e-5f);
    EXPECT_NEAR(p[1].x, 0.035f - 0.7f, 1e-5f);
    EXPECT_NEAR(p.back().x, 0.7f, 1e-5f);
    EXPECT_NEAR(p.back().z, std::sin(6.2f) * 0.14f, 1e-6f);

    // Flatten's wave b = 0.12 ends at about z = -0.00997.
    Sample flatten(kBrushFlatten, 32, false);
    EXPECT_NEAR(flatten.strokes()[1]->points.back().z, -0.00997f, 2e-5f);
    EXPECT_NEAR(flatten.strokes()[0]->points.back().z, 0.95f, 1e-5f);  // the relief's drag

    // Snake Hook's lift path rises 0.06 a step to (0.25, 0.6, -0.1).
    Sample hook(kBrushSnakeHook, 32, false);
    const std::vector<vec3>& q = hook.strokes()[0]->points;
    ASSERT_EQ(q.size(), 11u);
    EXPECT_NEAR(q.back().x, 0.25f, 1e-5f);
    EXPECT_NEAR(q.back().y, 0.6f, 1e-5f);
    EXPECT_NEAR(q.back().z, -0.1f, 1e-5f);

    // Project: five strokes begun at the origin, none with a step.
    Sample project(kBrushProject, 32, false);
    for (const auto& rec : project.strokes()) EXPECT_EQ(rec->points.size(), 1u);
}

TEST(BrushSample, MorphStoresTheFlatPatchAndRaisesAPlateauWithAWall)
{
    Sample s(kBrushMorph, 80, false);
    const SubTool& t = *s.scene.tools[0];
    const Mesh& m = t.mesh();
    ASSERT_EQ(t.morphTarget.size(), m.positions.size());
    for (const vec3& q : t.morphTarget) ASSERT_EQ(q.y, 0.0f);
    // Away from the strokes (|z| > 0.45): the rim's four rows on the circle.
    std::set<int> rows;
    for (const vec3& q : m.positions) {
        if (std::fabs(q.z) < 0.45f) continue;
        const float d = std::sqrt(q.x * q.x + q.z * q.z);
        if (std::fabs(d - 0.55f) < 1e-5f) {
            const int row = int(std::lround(q.y / 0.088f));
            EXPECT_NEAR(q.y, 0.088f * float(row), 1e-5f);
            rows.insert(row);
        } else {
            EXPECT_NEAR(q.y, d < 0.55f ? 0.264f : 0.0f, 1e-5f) << q.x << " " << q.z;
        }
    }
    EXPECT_EQ(rows, (std::set<int>{0, 1, 2, 3}));
}

TEST(BrushSample, EmptiesTheSceneAndLaysNothingWithoutFaces)
{
    Scene scene;
    scene.reset(prim::sphere(1, 6));
    scene.add(prim::cube(1, 2));
    scene.add(prim::cube(1, 2));
    scene.recordStrokes = 1;
    brushSample(scene, kBrushStandard, 16, false);
    EXPECT_EQ(scene.tools.size(), 1u);
    EXPECT_TRUE(scene.redoStack.empty());
    EXPECT_EQ(scene.undoStack.size(), 1u);
    EXPECT_EQ(scene.tools[0]->mesh().positions.size(), 17u * 17u);

    for (const int kind : {int(kBrushStandard), int(kBrushMorph), int(kBrushProject), int(kBrushFlatten)}) {
        Scene empty;
        brushSample(empty, kind, 0, false);
        EXPECT_EQ(empty.tools[0]->name, std::string(brushName(kind)) + " sample");
        EXPECT_TRUE(empty.tools[0]->mesh().faces.empty());
        EXPECT_TRUE(empty.undoStack.empty()) << kind;
        EXPECT_FALSE(empty.lastStroke);
        EXPECT_EQ(empty.active, 0);
    }
}
