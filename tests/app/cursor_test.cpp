// The viewport overlays read from the interface library's draw list: the
// brush circle and its mirrors, screen shapes, curves, the stroke's track
// and lazy-mouse string, and the per-frame groom timing.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/overlay.h"
#include "tests/features/groom_fixture.h"
#include "tests/test_ui.h"

namespace
{
// Passed as a hover point, a normal component and a brush radius to check that bad numbers reach
// no vertex.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A draw-list vertex cut down to what the tests use. The packed colour, alpha included, is how a
// test tells which overlay a vertex belongs to.
struct Vertex
{
    ImVec2 pos;
    ImU32 col;
};

// An app looking at the default sphere through an 800 x 600 view at (100, 50),
// with an interface-library context whose frames the tests open and close.
struct Overlay
{
    // Members are constructed in order and destroyed in reverse, so the context exists before app
    // is built and is still there when app goes.
    testui::Context ui{1000, 700};
    App app;
    bool ctrl = false, shift = false, alt = false;
    // The middle of the view: 100 + 800 / 2 and 50 + 600 / 2. The modifier flags and this position
    // are sent again by frame(), so a test just changes them between frames.
    ImVec2 mouse{500, 350};

    Overlay()
    {
        // The rectangle is x, y, width, height, and it is set before the scale and the camera
        // framing are worked out.
        app.viewRect = {100, 50, 800, 600};
        app.updateScale();
        app.frameView();
        app.brush.radius = 0.2f;
        // Mirroring across x is switched off here; a test that wants mirrored circles sets the
        // flags itself.
        app.brush.symX = 0;
    }

    // The brush under the pointer at c with normal n.
    void hoverAt(vec3 c, vec3 n)
    {
        // The app's own flag and the one inside the hit record are both set. A test that wants no
        // hover clears hoverHit after this call, since the call turns it on again.
        app.hoverHit = true;
        app.hover.hit = true;
        app.hover.point = c;
        app.hover.normal = n;
    }
    // One frame of drawCursor; the background draw list's vertices.
    std::vector<Vertex> frame()
    {
        ImGuiIO& io = ImGui::GetIO();
        // Input events are queued and the library takes them in at NewFrame, so they must be added
        // before it. Sending released modifiers too keeps a key from one case from staying down in
        // the next.
        io.AddKeyEvent(ImGuiMod_Ctrl, ctrl);
        io.AddKeyEvent(ImGuiMod_Shift, shift);
        io.AddKeyEvent(ImGuiMod_Alt, alt);
        io.AddMousePosEvent(mouse.x, mouse.y);
        ImGui::NewFrame();
        // Drawing is legal just between NewFrame and EndFrame. The background list starts empty at
        // NewFrame, so the vertices copied below belong to this frame alone.
        app.drawCursor();
        std::vector<Vertex> out;
        const ImDrawList* dl = ImGui::GetBackgroundDrawList();
        for (const ImDrawVert& v : dl->VtxBuffer) out.push_back({v.pos, v.col});
        clips.clear();
        // The library keeps commands with no elements in the list, for example after a clip
        // rectangle changes; those draw nothing and would bring in unrelated clip rectangles.
        for (const ImDrawCmd& c : dl->CmdBuffer)
            if (c.ElemCount > 0) clips.push_back(c.ClipRect);
        // EndFrame without rendering is enough: the vertices were already copied, and the frame
        // must be closed before the next NewFrame.
        ImGui::EndFrame();
        return out;
    }
    std::vector<ImVec4> clips;  // clip rectangles of the last frame's drawn commands

    ImVec2 project(vec3 p) const
    {
        // The camera gives pixels relative to the view's corner; adding the rectangle's origin
        // turns them into the screen coordinates that the draw list uses. A point that cannot be
        // projected fails the test instead of passing on (0, 0) unnoticed.
        float x = 0, y = 0;
        EXPECT_TRUE(app.camera.project(p, app.viewRect[2], app.viewRect[3], x, y));
        return ImVec2(x + app.viewRect[0], y + app.viewRect[1]);
    }
};

ImU32 rgba(int r, int g, int b, int a)
{
    return IM_COL32(r, g, b, a);
}

// The match is exact, so the same red, green and blue with another alpha counts as another
// overlay. The brush's outer circle has alpha 230, its hardness circle 128 and its mirrors 90.
std::vector<ImVec2> withColour(const std::vector<Vertex>& vs, ImU32 col)
{
    std::vector<ImVec2> out;
    for (const Vertex& v : vs)
        if (v.col == col) out.push_back(v.pos);
    return out;
}

float dist(ImVec2 a, ImVec2 b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool allFinite(const std::vector<Vertex>& vs)
{
    for (const Vertex& v : vs)
        if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return false;
    return true;
}

// Whether any vertex carries one of the brush circle's colours (any held key).
bool anyBrushColour(const std::vector<Vertex>& vs)
{
    // The rows are the colours for no key, Ctrl, Shift and Alt. Shape outlines share some of these
    // colours but use alpha 240, so they are not taken for a brush circle.
    const int rgb[4][3] = {{255, 130, 40}, {255, 220, 60}, {90, 170, 255}, {120, 200, 255}};
    for (const auto& c : rgb)
        for (int a : {230, 128, 90})
            if (!withColour(vs, rgba(c[0], c[1], c[2], a)).empty()) return true;
    return false;
}
}  // namespace

TEST(BrushCircle, ColourFollowsCtrlThenShiftThenAlt)
{
    struct Case
    {
        bool ctrl, shift, alt;
        int r, g, b;
    };
    // The last two cases settle the precedence: with all three keys down the Ctrl colour wins, and
    // with Shift and Alt the Shift colour wins.
    const Case cases[] = {
        {false, false, false, 255, 130, 40}, {true, false, false, 255, 220, 60}, {false, true, false, 90, 170, 255},
        {false, false, true, 120, 200, 255}, {true, true, true, 255, 220, 60},   {false, true, true, 90, 170, 255},
    };
    Overlay o;
    for (const Case& c : cases) {
        o.ctrl = c.ctrl;
        o.shift = c.shift;
        o.alt = c.alt;
        // With the normal pointing at the eye the circle is seen face on, so no part of it is lost
        // behind the eye.
        o.hoverAt(o.app.camera.target, o.app.camera.eyeDir());
        const std::vector<Vertex> vs = o.frame();
        // Alpha 230 picks the outer circle and 128 the hardness circle, so both must follow the
        // key.
        EXPECT_GT(withColour(vs, rgba(c.r, c.g, c.b, 230)).size(), 48u) << c.ctrl << c.shift << c.alt;
        EXPECT_GT(withColour(vs, rgba(c.r, c.g, c.b, 128)).size(), 48u) << c.ctrl << c.shift << c.alt;
    }
}

TEST(BrushCircle, OuterAndHardnessCirclesLieAtTheirRadii)
{
    // A circle facing the camera about the view's centre projects to a round
    // circle about the view's middle.
    struct Case
    {
        float hardness, inner;  // inner radius as a part of the brush radius
    };
    // The inner circle has a floor of 0.03 of the brush radius: hardness 0 and 0.01 both give
    // 0.03, while 0.5 and 0.95 are used as they are.
    const Case cases[] = {{0, 0.03f}, {0.01f, 0.03f}, {0.5f, 0.5f}, {0.95f, 0.95f}};
    Overlay o;
    for (const Case& c : cases) {
        o.app.brush.hardness = c.hardness;
        const vec3 centre = o.app.camera.target, n = o.app.camera.eyeDir();
        o.hoverAt(centre, n);
        const std::vector<Vertex> vs = o.frame();
        // The circle is lifted off the surface along the normal by 2% of the brush radius, here
        // 0.02 * 0.2 = 0.004, so its centre is projected from the lifted point.
        const ImVec2 mid = o.project(centre + n * (0.02f * 0.2f));
        // The expected pixel radius comes from the camera itself: a point one brush radius to the
        // camera's right, lifted by the same 0.004, against the projected centre.
        const float outerPx = dist(o.project(centre + n * 0.004f + o.app.camera.right() * 0.2f), mid);
        const std::vector<ImVec2> outer = withColour(vs, rgba(255, 130, 40, 230));
        const std::vector<ImVec2> inner = withColour(vs, rgba(255, 130, 40, 128));
        ASSERT_FALSE(outer.empty());
        ASSERT_FALSE(inner.empty());
        // The vertices lie on both sides of the line's centre, so the tolerance has to cover the
        // stroke's thickness.
        for (ImVec2 p : outer) EXPECT_NEAR(dist(p, mid), outerPx, 2.0f);
        for (ImVec2 p : inner) EXPECT_NEAR(dist(p, mid), outerPx * c.inner, 2.0f) << c.hardness;
    }
}

TEST(BrushCircle, OneFaintCirclePerMirrorAxisThroughTheWorldPlanes)
{
    // The model is moved off the origin: the mirrors still go through the
    // world planes.
    struct Case
    {
        uint8_t x, y, z;
    };
    // The flags are independent: {1, 1, 1} expects three mirrored circles, one per axis, and not
    // the seven that combined reflections would give. {0, 0, 0} expects none.
    const Case cases[] = {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 0}};
    Overlay o;
    for (const Case& c : cases) {
        // The grouping by nearest centre further down works while the projected circles stay
        // apart; a much larger radius could make them overlap and spoil the means.
        o.app.brush.radius = 0.08f;
        o.app.brush.symX = c.x;
        o.app.brush.symY = c.y;
        o.app.brush.symZ = c.z;
        const vec3 p(0.35f, 0.3f, 0.55f), n = normalize(vec3(0.3f, 0.3f, 0.9f));
        o.hoverAt(p, n);
        const std::vector<ImVec2> mirror = withColour(o.frame(), rgba(255, 130, 40, 90));
        std::vector<vec3> centres;
        for (int i = 0; i < 3; ++i) {
            if (!(i == 0 ? c.x : i == 1 ? c.y : c.z)) continue;
            // Reflecting in a world plane negates one component of both point and normal. For x,
            // (0.35, 0.3, 0.55) becomes (-0.35, 0.3, 0.55), and the lift of 0.02 * 0.08 = 0.0016
            // then follows the mirrored normal.
            vec3 m = p, mn = n;
            m[i] = -m[i];
            mn[i] = -mn[i];
            centres.push_back(m + mn * (0.02f * 0.08f));
        }
        if (centres.empty()) {
            EXPECT_TRUE(mirror.empty());
            continue;
        }
        // Each mirror vertex belongs to the nearest expected circle, and each
        // circle's vertices are centred on its mirrored centre.
        std::vector<ImVec2> sum(centres.size(), ImVec2(0, 0));
        std::vector<int> count(centres.size(), 0);
        for (ImVec2 v : mirror) {
            size_t best = 0;
            for (size_t k = 1; k < centres.size(); ++k)
                if (dist(v, o.project(centres[k])) < dist(v, o.project(centres[best]))) best = k;
            sum[best].x += v.x;
            sum[best].y += v.y;
            count[best] += 1;
        }
        for (size_t k = 0; k < centres.size(); ++k) {
            // This must stay ahead of the mean: it stops the test before a division by a zero
            // count, and shows that the group holds a whole circle and not a few stray vertices.
            ASSERT_GT(count[k], 48) << k;
            const ImVec2 mean(sum[k].x / float(count[k]), sum[k].y / float(count[k]));
            // Perspective moves the mean of a tilted circle slightly away from its projected
            // centre, hence a tolerance of a few pixels.
            EXPECT_LT(dist(mean, o.project(centres[k])), 4.0f) << int(c.x) << int(c.y) << int(c.z) << " " << k;
        }
        // Equal circles give equal vertex counts, so the total must divide evenly by the number of
        // mirrors.
        EXPECT_EQ(mirror.size() % centres.size(), 0u);
    }
}

TEST(BrushCircle, NotDrawnWithAMaskOrShowToolAGizmoModeOrNoHover)
{
    struct Case
    {
        int mask, show, gizmo;
        bool hover;
    };
    const Case cases[] = {{1, 0, 0, true}, {2, 0, 0, true}, {0, 1, 0, true}, {0, 2, 0, true},
                          {0, 0, 1, true}, {0, 0, 2, true}, {0, 0, 3, true}, {0, 0, 0, false}};
    Overlay o;
    for (const Case& c : cases) {
        // With a mirror on, a faint mirrored circle left behind would be caught as well as the
        // main one.
        o.app.brush.symX = 1;
        o.app.maskTool = c.mask;
        o.app.showTool = c.show;
        o.app.gizmoMode = c.gizmo;
        o.hoverAt(o.app.camera.target, o.app.camera.eyeDir());
        // Set after hoverAt, which turns it on. In the last case hover.hit stays true, so hoverHit
        // alone has to hide the circle.
        o.app.hoverHit = c.hover;
        EXPECT_FALSE(anyBrushColour(o.frame())) << c.mask << c.show << c.gizmo << c.hover;
    }
}

TEST(BrushCircle, ClippedToTheViewAndLeftOutWhenTwoOrFewerPointsShow)
{
    Overlay o;
    // Near the view's left edge the circle runs out of the view; the draw
    // command keeps it to the view rectangle.
    const Ray ray = o.app.camera.ray(4, 300, 800, 600);
    // The ray passes 4 pixels inside the left edge at mid-height, which is x = 104 on the screen.
    // A circle around that point reaches past x = 100.
    o.hoverAt(ray.origin + ray.dir * o.app.camera.distance, o.app.camera.eyeDir());
    std::vector<Vertex> vs = o.frame();
    const std::vector<ImVec2> outer = withColour(vs, rgba(255, 130, 40, 230));
    ASSERT_FALSE(outer.empty());
    // Vertices left of the view must exist: the points are kept and the clip rectangle cuts them
    // off.
    bool outside = false;
    for (ImVec2 p : outer) outside = outside || p.x < 100;
    EXPECT_TRUE(outside);
    ASSERT_FALSE(o.clips.empty());
    for (const ImVec4& r : o.clips) {
        // A clip rectangle holds two corners, not a size, so the right edge is 100 + 800 = 900 and
        // the bottom 50 + 600 = 650.
        EXPECT_FLOAT_EQ(r.x, 100);
        EXPECT_FLOAT_EQ(r.y, 50);
        EXPECT_FLOAT_EQ(r.z, 900);
        EXPECT_FLOAT_EQ(r.w, 650);
    }

    // A circle standing across the eye plane with only an end of it in front:
    // with two points in front (its first, repeated last) nothing is drawn,
    // with four it is.
    Camera& cam = o.app.camera;
    // With the camera level, its forward direction is at right angles to the world's up axis, so
    // the tangent t1 built below can lie along it.
    cam.pitch = 0;
    const float r = 1;
    vec3 n = cam.right();
    // The cross product may point forward or backward depending on the sign of n; flipping n makes
    // t1 point forward.
    if (dot(normalize(cross(n, vec3(0, 1, 0))), cam.forward()) < 0) n = -n;
    const vec3 t1 = normalize(cross(n, vec3(0, 1, 0)));
    const float step = 2 * float(M_PI) / 48;
    struct Case
    {
        float angle;  // half the arc in front
        int visible;
    };
    // A circle point at angle a from t1 has depth r * (cos a - cos angle), so it is in front while
    // a is smaller than angle. Half a step leaves the point at 0, counted twice because it closes
    // the circle: 2. One and a half steps add its two neighbours: 4.
    for (const Case& c : {Case{0.5f * step, 2}, Case{1.5f * step, 4}}) {
        const vec3 centre = cam.eye() - t1 * (r * std::cos(c.angle));
        const overlay::Projector proj(cam, o.app.viewRect);
        // One more than the segment count, because the first point is repeated at the end to close
        // the circle.
        std::array<ImVec2, overlay::kCircleSegments + 1> pts;
        EXPECT_EQ(overlay::surfacePoints(proj, centre, n, r, pts), c.visible);
        o.app.brush.radius = r;
        o.hoverAt(centre, n);
        // The normal points sideways, so the lift along it does not change the depth of the
        // points, and the drawn circle sees the same ones in front.
        EXPECT_EQ(anyBrushColour(o.frame()), c.visible > 2) << c.visible;
    }
}

TEST(BrushCircle, NonFiniteHoverDrawsNothingAndAZeroNormalStaysFinite)
{
    Overlay o;
    // All the mirrors are on, so their circles must be left out for bad input too.
    o.app.brush.symX = o.app.brush.symY = o.app.brush.symZ = 1;
    const vec3 inf(std::numeric_limits<float>::infinity(), 0, 0);
    // Read in pairs with normals: a NaN point, a NaN in the normal, an infinite point, an infinite
    // normal. The other half of each pair is valid, so each bad value is tested alone.
    const vec3 points[] = {vec3(kNaN, 0, 0), vec3(0, 0, 0), inf, vec3(0, 0, 0)};
    const vec3 normals[] = {vec3(0, 0, 1), vec3(0, kNaN, 1), vec3(0, 0, 1), inf};
    for (int i = 0; i < 4; ++i) {
        o.hoverAt(points[i], normals[i]);
        const std::vector<Vertex> vs = o.frame();
        EXPECT_TRUE(vs.empty()) << i;
    }
    // The hover is valid this time, so the NaN radius alone must stop the drawing.
    o.app.brush.radius = kNaN;
    o.hoverAt(vec3(0, 0, 0), vec3(0, 0, 1));
    EXPECT_TRUE(o.frame().empty());

    // A zero normal keeps the fixed tangent (0, 0, 1): a flat stroke through
    // the point, with finite vertices only.
    o.app.brush.radius = 0.2f;
    o.hoverAt(vec3(0, 0, 0), vec3(0, 0, 0));
    const std::vector<Vertex> vs = o.frame();
    EXPECT_TRUE(anyBrushColour(vs));
    EXPECT_TRUE(allFinite(vs));
}

TEST(Overlays, ShapeDragColoursAndNothingElseWhileItIsDrawn)
{
    struct Case
    {
        bool show, lasso, alt;
        int maskTool;
        int r, g, b;
        bool box;
    };
    // A mask shape is chosen by maskTool, 1 for a lasso and 2 for a box; with maskTool 0 the show
    // drag picks its shape by showLasso. Alt changes the colour of either kind.
    const Case cases[] = {
        {false, false, false, 1, 255, 220, 60, false}, {false, false, true, 1, 120, 200, 255, false},
        {false, false, false, 2, 255, 220, 60, true},  {false, false, true, 2, 120, 200, 255, true},
        {true, true, false, 0, 110, 230, 120, false},  {true, true, true, 0, 255, 90, 70, false},
        {true, false, false, 0, 110, 230, 120, true},  {true, false, true, 0, 255, 90, 70, true},
    };
    Overlay o;
    // A hovered, mirrored brush and a curve in the scene are things that would otherwise be drawn,
    // so their absence below means something.
    o.app.brush.symX = 1;
    o.hoverAt(o.app.camera.target, o.app.camera.eyeDir());
    o.app.scene.curves.push_back({{vec3(0, 0, 1), vec3(0.2f, 0, 1), vec3(0.4f, 0, 1)}});
    for (const Case& c : cases) {
        o.app.dragMode = 5;
        o.app.showDrag = c.show;
        o.app.showLasso = c.lasso;
        o.app.maskTool = c.maskTool;
        o.app.shapePoints = {vec2(200, 200), vec2(300, 220), vec2(320, 320), vec2(210, 300)};
        o.alt = c.alt;
        const std::vector<Vertex> vs = o.frame();
        EXPECT_FALSE(withColour(vs, rgba(c.r, c.g, c.b, 240)).empty()) << c.show << c.lasso << c.alt;
        // Alpha 240 is the outline and 40 the fill, which a box has and a lasso does not.
        EXPECT_EQ(withColour(vs, rgba(c.r, c.g, c.b, 40)).empty(), !c.box) << c.show << c.lasso << c.alt;
        // A mask tool hides the brush circle by itself, so its absence says something about the
        // shape drag just when no mask tool is set.
        if (c.maskTool == 0) {
            EXPECT_FALSE(anyBrushColour(vs));
        }
        EXPECT_TRUE(withColour(vs, rgba(245, 150, 40, 235)).empty());
        // A box runs from the first point to the last; a lasso through all.
        float right = 0;
        for (ImVec2 p : withColour(vs, rgba(c.r, c.g, c.b, 240))) right = std::max(right, p.x);
        // The rightmost vertex tells the shapes apart: a box from (200, 200) to (210, 300) ends at
        // 210, while a lasso also passes through (320, 320). The slack covers the line's
        // thickness.
        EXPECT_NEAR(right, c.box ? 210 : 320, 2.5f) << c.show << c.lasso << c.alt;
        for (const ImVec4& r : o.clips) EXPECT_FLOAT_EQ(r.z, 900);
    }
}

TEST(Overlays, ClipLineBandRectangleAndCircle)
{
    const ImU32 line = rgba(250, 160, 40, 240), band = rgba(250, 160, 40, 50);
    for (bool alt : {false, true}) {
        Overlay o;
        o.app.dragMode = 5;
        o.app.clipDrag = true;
        o.app.clipTool = 1;
        o.app.shapePoints = {vec2(300, 300), vec2(500, 300)};  // pointing right
        o.alt = alt;
        const std::vector<Vertex> vs = o.frame();
        ASSERT_FALSE(withColour(vs, line).empty());
        // The band lies below the line (a quarter turn clockwise on the
        // screen), above it with Alt.
        const std::vector<ImVec2> fill = withColour(vs, band);
        ASSERT_EQ(fill.size(), 4u);
        float far = 0;
        // Screen y grows downward. The two corners on the line add 0 and the two far ones 2000
        // each, so the sum is 4000 below the line and -4000 above it.
        for (ImVec2 p : fill) far += p.y - 300;
        EXPECT_NEAR(far, alt ? -4000 : 4000, 1) << alt;
    }
    {
        Overlay o;
        o.app.dragMode = 5;
        o.app.clipDrag = true;
        o.app.clipTool = 2;
        // The second corner is above and left of the first, so the rectangle must come out right
        // whatever the direction of the drag.
        o.app.shapePoints = {vec2(400, 300), vec2(300, 200)};
        const std::vector<ImVec2> outline = withColour(o.frame(), line);
        ASSERT_FALSE(outline.empty());
        for (ImVec2 p : outline) {
            // Each vertex has to lie within 3 pixels of one of the edge lines x = 300, x = 400, y
            // = 200 or y = 300.
            EXPECT_TRUE(std::fabs(p.x - 300) < 3 || std::fabs(p.x - 400) < 3 || std::fabs(p.y - 200) < 3 ||
                        std::fabs(p.y - 300) < 3)
                << p.x << " " << p.y;
        }
    }
    {
        Overlay o;
        o.app.dragMode = 5;
        o.app.clipDrag = true;
        o.app.clipTool = 3;
        // The first point is the centre and the second lies on the rim: offsets of 60 and 80 give
        // the radius 100.
        o.app.shapePoints = {vec2(400, 300), vec2(460, 380)};  // radius 100
        const std::vector<ImVec2> outline = withColour(o.frame(), line);
        ASSERT_GE(outline.size(), 64u);
        for (ImVec2 p : outline) EXPECT_NEAR(dist(p, ImVec2(400, 300)), 100, 3);
    }
    {
        // One point is no shape yet: the other overlays draw.
        Overlay o;
        o.app.dragMode = 5;
        o.app.clipDrag = true;
        o.app.shapePoints = {vec2(400, 300)};
        o.hoverAt(o.app.camera.target, o.app.camera.eyeDir());
        EXPECT_TRUE(anyBrushColour(o.frame()));
    }
}

TEST(Overlays, CurvesWithTheirPointsHighlightsAndLongCurves)
{
    // The colours of a curve's line, of its ordinary points and of a highlighted point.
    const ImU32 lineCol = rgba(245, 150, 40, 235), pointCol = rgba(250, 235, 210, 235), hot = rgba(70, 150, 255, 255);
    const std::vector<vec3> three = {vec3(-0.3f, 0, 1), vec3(0, 0, 1), vec3(0.3f, 0, 1)};
    {
        Overlay o;
        o.app.scene.curves.push_back({three});
        const std::vector<Vertex> vs = o.frame();
        EXPECT_FALSE(withColour(vs, lineCol).empty());
        EXPECT_FALSE(withColour(vs, pointCol).empty());
        EXPECT_TRUE(withColour(vs, hot).empty());
        // Each point gets a dot of radius 2.6 about its projection.
        for (const vec3& p : three) {
            const ImVec2 q = o.project(p);
            int near = 0;
            // The comparison adds 1 for a vertex within 4 pixels, which leaves room for the dot's
            // edge beyond its radius.
            for (ImVec2 v : withColour(vs, pointCol)) near += dist(v, q) < 4;
            EXPECT_GT(near, 3);
        }
    }
    {
        // Curve Mode with the pointer near the middle point: that dot is
        // larger and highlighted; a curve-point drag highlights its point.
        Overlay o;
        o.app.scene.curves.push_back({three});
        o.app.curveMode = true;
        o.mouse = o.project(three[1]);
        // Five pixels off the point, so the highlight must come from a pick distance and not from
        // an exact hit.
        o.mouse.x += 5;
        std::vector<ImVec2> hotDots = withColour(o.frame(), hot);
        ASSERT_FALSE(hotDots.empty());
        float far = 0;
        for (ImVec2 v : hotDots) far = std::max(far, dist(v, o.project(three[1])));
        // The bounds lie above the ordinary dot's 2.6, so an unchanged size would fail.
        EXPECT_GT(far, 3.5f);
        EXPECT_LT(far, 6.0f);

        o.app.curveMode = false;
        o.app.dragMode = 10;
        // Curve 0, point 2. The pointer is still beside the middle point, so a highlight at the
        // last point shows that the grab decides, and the dot is back within the ordinary 4
        // pixels.
        o.app.curveGrab = {0, 2};
        hotDots = withColour(o.frame(), hot);
        ASSERT_FALSE(hotDots.empty());
        for (ImVec2 v : hotDots) EXPECT_LT(dist(v, o.project(three[2])), 4.0f);
    }
    {
        // 401 points: the line only.
        Overlay o;
        std::vector<vec3> many;
        for (int i = 0; i <= 400; ++i) many.push_back(vec3(-0.5f + float(i) / 400, 0.2f, 1));
        o.app.scene.curves.push_back({many});
        const std::vector<Vertex> vs = o.frame();
        EXPECT_FALSE(withColour(vs, lineCol).empty());
        EXPECT_TRUE(withColour(vs, pointCol).empty());
    }
    {
        // A point behind the camera breaks the line: no vertex lands beyond
        // the visible points.
        Overlay o;
        // eyeDir points from the target towards the eye, so going on past the eye lands behind the
        // camera.
        const vec3 behind = o.app.camera.eye() + o.app.camera.eyeDir() * 2;
        o.app.scene.curves.push_back({{three[0], behind, three[2]}});
        const std::vector<Vertex> vs = o.frame();
        // Both segments touch the hidden middle point, so no line is left, while the two visible
        // ends keep their dots.
        EXPECT_TRUE(withColour(vs, lineCol).empty());
        EXPECT_FALSE(withColour(vs, pointCol).empty());
    }
}

TEST(Overlays, CurveBeingDrawnEndsAtThePointer)
{
    // Drag modes 7 and 9 show the curve being drawn; mode 1 stands for another drag, in which
    // leftover curvePoints must not appear.
    for (int mode : {7, 9, 1}) {
        Overlay o;
        o.app.dragMode = mode;
        o.app.curvePoints = {vec3(-0.3f, 0, 1), vec3(0, 0.1f, 1)};
        o.mouse = ImVec2(700, 200);
        const std::vector<ImVec2> line = withColour(o.frame(), rgba(255, 200, 60, 240));
        if (mode == 1) {
            EXPECT_TRUE(line.empty());
            continue;
        }
        ASSERT_FALSE(line.empty());
        // No curve point is placed at the pointer, so a line vertex within 3 pixels of it comes
        // from the closing segment.
        float nearest = 1e9f;
        for (ImVec2 v : line) nearest = std::min(nearest, dist(v, o.mouse));
        EXPECT_LT(nearest, 3);
    }
}

TEST(Overlays, TrackLaidAndAheadAndTheLazyMouseString)
{
    Overlay o;
    o.app.dragMode = 1;
    o.app.stroke.active = 1;
    o.app.brush.trackMode = 1;
    o.app.stroke.track = {vec3(-0.6f, 0, 1), vec3(-0.2f, 0, 1), vec3(0.2f, 0, 1), vec3(0.6f, 0, 1)};
    o.app.stroke.trackDone = 1;
    // With trackDone set, the track counts as laid up to and including this point.
    o.app.stroke.trackIndex = 2;
    const ImU32 laid = rgba(120, 120, 126, 230), ahead = rgba(255, 90, 60, 230);
    std::vector<Vertex> vs = o.frame();
    // Segments ending at points 1 and 2 are laid, the one ending at 3 ahead.
    const float x2 = o.project(o.app.stroke.track[2]).x;
    ASSERT_FALSE(withColour(vs, laid).empty());
    ASSERT_FALSE(withColour(vs, ahead).empty());
    // Both parts meet at point 2, and the 2 pixels allow for the line's width there.
    for (ImVec2 v : withColour(vs, laid)) EXPECT_LT(v.x, x2 + 2);
    for (ImVec2 v : withColour(vs, ahead)) EXPECT_GT(v.x, x2 - 2);

    // trackIndex stays at 2, so trackDone alone decides whether a segment gets the laid colour.
    o.app.stroke.trackDone = 0;
    EXPECT_TRUE(withColour(o.frame(), laid).empty());
    o.app.brush.trackMode = 0;
    // This also clears the way for the string below, which uses the same colour as the track
    // ahead: from here on such vertices cannot be the track's.
    EXPECT_TRUE(withColour(o.frame(), ahead).empty());

    // The lazy-mouse string from the pointer to the stroke's cursor, with a dot.
    o.app.brush.lazyMouse = 1;
    o.app.stroke.cursor = vec3(0.1f, 0.1f, 1);
    o.mouse = ImVec2(700, 500);
    const std::vector<ImVec2> string = withColour(o.frame(), ahead);
    ASSERT_FALSE(string.empty());
    const ImVec2 c = o.project(o.app.stroke.cursor);
    float toPointer = 1e9f, toCursor = 1e9f, farFromCursor = 0;
    for (ImVec2 v : string) {
        toPointer = std::min(toPointer, dist(v, o.mouse));
        toCursor = std::min(toCursor, dist(v, c));
        // The 20 pixel limit keeps the pointer's end of the string out. What remains around the
        // cursor must reach further than a thin line would, which shows the disc.
        if (dist(v, c) < 20) farFromCursor = std::max(farFromCursor, dist(v, c));
    }
    EXPECT_LT(toPointer, 2);
    EXPECT_LT(toCursor, 2);
    EXPECT_GT(farFromCursor, 2.0f);  // the disc of radius 3

    // Not while the stroke is not running.
    o.app.stroke.active = 0;
    // The drag mode and lazy mouse are still on, so the inactive stroke alone removes the string.
    EXPECT_TRUE(withColour(o.frame(), ahead).empty());
}

TEST(Overlays, GroomedStrandsArePutBackOnceTheirTimeHasPassed)
{
    struct Case
    {
        double unlight, now;
        int dragMode;
        bool cleared;
    };
    // With the time set to 5, a frame at 6 clears it and one at 4 is too early. Drag mode 12 holds
    // it back even at 6, and 0 means nothing is pending.
    const Case cases[] = {{5, 6, 0, true}, {5, 4, 0, false}, {5, 6, 12, false}, {0, 6, 0, false}};
    Overlay o;
    for (const Case& c : cases) {
        o.app.groomUnlight = c.unlight;
        o.app.frameStart = c.now;
        o.app.dragMode = c.dragMode;
        // The vertices are not needed; drawCursor does the clearing as a side effect.
        o.frame();
        EXPECT_EQ(o.app.groomUnlight == 0, c.cleared || c.unlight == 0) << c.unlight << " " << c.now;
    }
}

TEST(Overlays, GroomedStrandsGetTheirColoursBackAfterTheTimeNeverMidDrag)
{
    Overlay o;
    groomtest::load(o.app.scene, groomtest::row(4, 0.1f));
    Scene& s = o.app.scene;
    // A copy, not a reference, because the dab changes the mesh's colours in place.
    const std::vector<vec3> c0 = s.tools[0]->mesh().colors;
    ASSERT_EQ(s.groomBegin(), "");
    // The dab must touch at least one strand; otherwise the colours would never change and the
    // checks below would prove nothing.
    ASSERT_GT(s.groomDab(0, vec3(0, 0.3f, 0), vec3(0.02f, 0, 0), vec3(0, 0, -1), 0.2f, 1, false, vec3()), 0);
    // Ending the groom leaves the strands coloured; the timed restore in drawCursor is what puts
    // them back.
    s.groomEnd(true);
    // The time is set by hand, so the test depends on frameStart and not on a real clock.
    o.app.groomUnlight = 5;
    o.app.frameStart = 6;
    o.app.dragMode = 12;  // the next drag is on
    o.frame();
    EXPECT_NE(s.tools[0]->mesh().colors, c0);
    o.app.dragMode = 0;
    // No drag now, but 4.9 is still before 5. The two cases that must change nothing come first,
    // since the restore can be seen just once.
    o.app.frameStart = 4.9;
    o.frame();
    EXPECT_NE(s.tools[0]->mesh().colors, c0);
    o.app.frameStart = 6;
    o.frame();
    EXPECT_EQ(s.tools[0]->mesh().colors, c0);
    // The restore also lets go of the groomed tool.
    EXPECT_EQ(s.groomTool, nullptr);
}
