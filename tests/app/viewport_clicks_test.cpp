// One-click tools in the view (stamps, insert parts, the armed contact and
// Sculpt HD click) and the last-stroke move, scale and turn drags.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "scene/undo.h"
#include "sculpt/stroke_replay.h"
#include "tests/app/view_drive.h"

using viewdrive::line;
using viewdrive::View;

namespace
{
const vec2 kCentre(400, 300);
}  // namespace

namespace
{
// The view with a stroke laid from the left of the centre to the right of
// it, the scene's last stroke.
struct Stroked : View
{
    Stroked()
    {
        drag(line(vec2(340, 300), vec2(460, 320), 30));
        EXPECT_TRUE(app.scene.lastStroke && app.scene.lastStroke->points.size() > 3);
    }
    const StrokeRec& last() const { return *app.scene.lastStroke; }
};

float farthest(const StrokeRec& r)
{
    float d = 0;
    for (vec3 p : r.points) d = std::max(d, length(p - r.points[0]));
    return d;
}
}  // namespace

TEST(StampClick, MirrorThresholdAndTheSummedCount)
{
    struct Case
    {
        float x;
        int stamps;
    };
    for (const Case& c : {Case{0.00005f, 1}, Case{0.5f, 2}, Case{-0.5f, 2}}) {
        View v;
        v.app.stampTool = 2;
        v.app.brush.symX = 1;
        const vec3 p = normalize(vec3(c.x, 0.2f, 1));
        MeshHit hit;
        hit.hit = true;
        hit.point = p;
        v.app.stampClick(hit, false);
        EXPECT_EQ(v.app.scene.undoStack.size(), size_t(c.stamps)) << c.x;

        View twin;
        const float r = twin.radius(), depth = 0.25f * r * twin.app.brush.intensity;
        int n = twin.app.scene.stamp("ring", p, r, depth, 0, 0);
        if (c.stamps == 2) n += twin.app.scene.stamp("ring", vec3(-p.x, p.y, p.z), r, depth, 0, 0);
        ASSERT_GT(n, 0);
        EXPECT_EQ(v.app.status(), "Stamped Ring (" + std::to_string(n) + " points moved)") << c.x;
        EXPECT_EQ(v.app.scene.tools[0]->mesh().positions, twin.app.scene.tools[0]->mesh().positions) << c.x;
    }

    // A refused stamp (size 0) counts as none, mirrored or not.
    View v;
    v.app.stampTool = 0;
    v.app.drawSize = 0;
    MeshHit hit;
    hit.hit = true;
    hit.point = normalize(vec3(0.5f, 0, 1));
    v.app.stampClick(hit, false);
    EXPECT_EQ(v.app.status(), "Stamped Spiral (0 points moved)");
}

TEST(StampClick, DepthSignAndLiveMorvEdge)
{
    struct Case
    {
        bool alt, subtract, live;
        float detail;
        float depthSign, edge;  // edge in brush radii
    };
    const Case cases[] = {
        {false, false, false, 1, 1, 0},       // pressed in
        {true, false, false, 1, -1, 0},       // Alt raises
        {false, true, false, 1, -1, 0},       // Subtract raises
        {true, true, false, 1, 1, 0},         // both: pressed in
        {false, false, true, 1, 1, 0.015f},   // LiveMorv detail 1
        {false, false, true, 0, 1, 0.08f},    // detail 0
        {false, false, true, 3, 1, 0.015f},   // detail limited to 1
    };
    for (const Case& c : cases) {
        View v;
        App& app = v.app;
        app.setTool(-1, 3, 0, 0);
        app.brush.symX = 0;
        app.brush.intensity = 0.4f;
        app.brush.liveMorv = c.live;
        app.brush.liveDetail = c.detail;
        app.subtract = c.subtract;
        const MeshHit at = v.hitAt(vec2(420, 280));
        ASSERT_TRUE(at.hit);
        v.press(vec2(420, 280), c.alt);
        EXPECT_EQ(app.dragMode, 0);
        v.release(vec2(420, 280));

        View twin;
        const float r = twin.radius();
        twin.app.scene.stamp("disc", at.point, r, c.depthSign * 0.25f * r * 0.4f, 0, c.edge * r);
        const Mesh& got = app.scene.tools[0]->mesh();
        const Mesh& want = twin.app.scene.tools[0]->mesh();
        EXPECT_EQ(got.faces.size(), want.faces.size()) << c.alt << c.subtract << c.live << c.detail;
        EXPECT_EQ(got.positions, want.positions) << c.alt << c.subtract << c.live << c.detail;
        EXPECT_EQ(got.faces.size() > 13824, c.live);  // LiveMorv refined the sphere
    }
}

TEST(StampClick, AMissPassesOnToCurveMode)
{
    // A curve point on the rim of the model, the press just beside it.
    View v;
    App& app = v.app;
    app.stampTool = 1;
    app.curveMode = true;
    float x = 400;
    while (v.hitAt(vec2(x + 1, 300)).hit) ++x;
    StrokeCurve c;
    c.points = {v.hitAt(vec2(x, 300)).point};
    app.scene.curves.push_back(c);
    ASSERT_FALSE(v.hitAt(vec2(x + 4, 300)).hit);
    v.press(vec2(x + 4, 300));
    EXPECT_EQ(app.dragMode, 10);
    v.release(vec2(x + 4, 300));
    EXPECT_TRUE(app.scene.undoStack.empty());  // no stamp (and a one-point curve lays nothing)
}

TEST(InsertClick, AddsThePartOrSaysWhyNot)
{
    View v;
    App& app = v.app;
    app.insertTool = 0;
    v.click(kCentre);
    ASSERT_EQ(app.scene.tools.size(), 2u);
    EXPECT_EQ(app.status(), "Added a stud as subtool 2");
    EXPECT_EQ(app.scene.active, 0);

    app.insertTool = 6;  // Own Mesh without an insert brush of one's own
    v.click(kCentre);
    EXPECT_EQ(app.scene.tools.size(), 2u);
    EXPECT_EQ(app.status(), "There is no insert brush of your own yet: Brush > Create Insert Brush makes one from the "
                            "subtool in hand");
    // Beside the model the press only turns the view.
    v.press(vec2(10, 10));
    EXPECT_EQ(app.dragMode, 2);
    v.release(vec2(10, 10));
}

TEST(PickClick, ContactAndSculptHdFinishTheArmedClick)
{
    View v;
    App& app = v.app;
    const MeshHit at = v.hitAt(kCentre);
    ASSERT_TRUE(at.hit);

    // Alone in the scene there is nothing to tie to, and nothing is recorded.
    const size_t none = app.scene.undoStack.size();
    app.pickTool = 10;
    v.click(kCentre);
    EXPECT_EQ(app.status(), "There is no other shown subtool to tie to");
    EXPECT_EQ(app.pickTool, -1);
    EXPECT_EQ(app.scene.undoStack.size(), none);

    // A second subtool beside it: contact 2 ties the clicked point to it.
    const int32_t own = app.scene.active;
    Mesh other = prim::sphere(0.5f, 8);
    for (vec3& p : other.positions) p += vec3(3, 0, 0);
    app.scene.add(std::move(other));
    app.scene.active = own;
    app.pickTool = 11;
    v.click(kCentre);
    EXPECT_EQ(app.status(), "Contact 2 is tied to subtool 2");
    const ContactPoint& c = app.scene.activeTool()->contacts[1];
    EXPECT_TRUE(c.on);
    EXPECT_EQ(c.other, 1);
    EXPECT_LT(length(c.point - at.point), 1e-3f);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Contact Point");

    // Sculpt HD at the level setting, one step.
    app.scene.activeTool()->hdLevels = 3;
    app.pickTool = 20;
    app.sculptHdSubdiv = 2;
    app.hdRound = false;
    const size_t before = app.scene.activeTool()->mesh().positions.size();
    const size_t steps = app.scene.undoStack.size();
    v.click(kCentre);
    const size_t added = app.scene.activeTool()->mesh().positions.size() - before;
    ASSERT_GT(added, 0u);
    EXPECT_EQ(app.status(), std::to_string(added) + " points added round that point: sculpt the fine detail there");
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Sculpt HD");

    // A miss disarms the tool and divides nothing; the next click sculpts.
    app.pickTool = 20;
    v.click(vec2(10, 10));
    EXPECT_EQ(app.status(), "That was not on the subtool in hand");
    EXPECT_EQ(app.pickTool, -1);
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);
    v.drag(line(vec2(380, 300), vec2(420, 300), 5));
    EXPECT_EQ(app.scene.undoStack.size(), steps + 2);
}

TEST(LastStroke, NoWorkWhileThePointerRests)
{
    Stroked s;
    App& app = s.app;
    app.lastTool = 2;
    const StrokeRec* before = app.scene.lastStroke.get();
    const uint64_t top = app.scene.topSerial();
    s.press(kCentre);
    ASSERT_EQ(app.dragMode, 8);
    // The model changes under a resting pointer: still nothing is laid.
    app.scene.tools[0]->mesh().positions[0] += vec3(0, 0.1f, 0);
    for (int i = 0; i < 3; ++i) s.hold(kCentre);
    EXPECT_EQ(app.scene.lastStroke.get(), before);
    EXPECT_EQ(app.scene.topSerial(), top);
    s.release(kCentre);
}

TEST(LastStroke, ScaleDoublesAndHalvesEveryFrameFromThePressCopy)
{
    for (const float dir : {1.0f, -1.0f}) {
        Stroked s;
        App& app = s.app;
        app.uiScale = 1.5f;
        app.lastTool = 2;
        const StrokeRec copy = s.last();
        const size_t steps = app.scene.undoStack.size();
        s.press(kCentre);
        // 240 window pixels are 160 interface pixels; the frames between lay
        // smaller steps, each from the copy taken at the press.
        for (int i = 1; i <= 6; ++i) s.hold(kCentre + vec2(dir * 40 * float(i), 0));
        const StrokeRec want = strokeScaled(copy, dir > 0 ? 2.0f : 0.5f);
        ASSERT_EQ(s.last().points.size(), want.points.size());
        for (size_t i = 0; i < want.points.size(); ++i) EXPECT_LT(length(s.last().points[i] - want.points[i]), 1e-5f);
        EXPECT_NEAR(farthest(s.last()), farthest(copy) * (dir > 0 ? 2 : 0.5f), 1e-4f);
        EXPECT_NEAR(s.last().settings.radius, copy.settings.radius * (dir > 0 ? 2 : 0.5f), 1e-6f);
        s.release(kCentre + vec2(dir * 240, 0));
        EXPECT_EQ(app.scene.undoStack.size(), steps);  // laid in place of the old one
        EXPECT_EQ(app.status(), "The last stroke is laid again at its new size. Undo takes it back");
        EXPECT_EQ(app.lastTool, 0);
    }
}

TEST(LastStroke, TurnAboutTheFaceNormalAndMove)
{
    // The turn's axis is the normal of the face nearest the first point,
    // also when the level's hierarchy was not built.
    Stroked s;
    App& app = s.app;
    const StrokeRec copy = s.last();
    Mesh& m = app.scene.tools[0]->mesh();
    vec3 normal;
    int face = -1;
    m.closestPoint(copy.points[0], &normal, &face);
    ASSERT_GE(face, 0);
    app.lastTool = 3;
    s.press(kCentre);
    const MeshHit at = s.hitAt(kCentre);
    m.bvhNodes.clear();
    ASSERT_FALSE(m.hasBVH());
    app.lastStrokePress(at, kCentre.x, kCentre.y);
    EXPECT_LT(length(app.lastAxis - normal), 1e-5f);
    s.hold(kCentre + vec2(90, 0));  // one radian
    const StrokeRec want = strokeTurned(copy, normal, 1);
    for (size_t i = 0; i < want.points.size(); ++i) EXPECT_LT(length(s.last().points[i] - want.points[i]), 1e-4f);
    s.release(kCentre + vec2(90, 0));
    EXPECT_EQ(app.status(), "The last stroke is laid again turned. Undo takes it back");
    EXPECT_EQ(app.lastTool, 0);

    // Move: by the surface offset from the press point; a frame off the
    // model lays nothing.
    app.lastTool = 1;
    const StrokeRec turned = s.last();
    const MeshHit from = s.hitAt(kCentre);
    s.press(kCentre);
    ASSERT_EQ(app.dragMode, 8);
    const MeshHit to = s.hitAt(vec2(430, 320));
    s.hold(vec2(430, 320));
    const vec3 offset = to.point - from.point;
    EXPECT_LT(length(s.last().points[0] - (turned.points[0] + offset)), 1e-5f);
    const StrokeRec* moved = app.scene.lastStroke.get();
    s.hold(vec2(5, 5));
    EXPECT_EQ(app.scene.lastStroke.get(), moved);
    s.release(vec2(5, 5));
    EXPECT_EQ(app.status(), "The last stroke is laid again moved. Undo takes it back");
    EXPECT_EQ(app.lastTool, 0);
    // Disarmed: the next press strokes.
    s.press(kCentre);
    EXPECT_EQ(app.dragMode, 1);
    s.release(kCentre);
}
