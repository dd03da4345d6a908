// The curve editors and the two picture widgets of the brush options, drawn
// in interface frames without a back end whose pointer and left button the
// tests set frame by frame.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/curve_box.h"
#include "sculpt/brush_params.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float X = 10, Y = 20, W = 300;  // the box's top left corner and width; scale 1
constexpr ImU32 kAccent = IM_COL32(0xED, 0x73, 0x1F, 255);

struct Editor
{
    ImGuiContext* context = ImGui::CreateContext();
    App app;
    std::function<void()> body;
    int vertices = 0;        // drawn by the body in the last frame
    bool accentDrawn = false;  // the accent colour among them

    Editor()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60;
        io.ConfigInputTrickleEventQueue = false;  // a move and a press in one frame
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        app.buildCommands();
        app.uiScale = 1;
        app.widgetPrefix = "Brush";
    }
    ~Editor() { ImGui::DestroyContext(context); }

    // One frame with the pointer at (x, y) and the left button down or up.
    void frame(float x, float y, bool down)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        io.AddMouseButtonEvent(0, down);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("editors", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        ImGui::SetCursorScreenPos(ImVec2(X, Y));
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        if (body) body();
        vertices = list->VtxBuffer.Size - before;
        accentDrawn = false;
        for (int i = before; i < list->VtxBuffer.Size; ++i)
            if ((list->VtxBuffer[i].col & 0x00ffffff) == (kAccent & 0x00ffffff)) accentDrawn = true;
        ImGui::End();
        ImGui::EndFrame();
    }
    // A press at (x, y) after two frames of hovering there.
    void press(float x, float y)
    {
        frame(x, y, false);
        frame(x, y, false);
        frame(x, y, true);
    }
    void hold(float x, float y) { frame(x, y, true); }
    void release(float x, float y) { frame(x, y, false); }
    // Press, release and press again within the double-click time.
    void doubleClick(float x, float y)
    {
        press(x, y);
        release(x, y);
        frame(x, y, true);
    }
    // Lets the double-click time run out.
    void pause(float x, float y)
    {
        ImGui::GetIO().DeltaTime = 1;
        frame(x, y, false);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
    }

    void drawCommand(const std::string& id, float width = W)
    {
        Command* c = app.item(id);
        ASSERT_NE(c, nullptr) << id;
        body = [c, width] { c->draw(width); };
    }
    bool noted(const std::string& name) const { return app.itemRects.count(name) != 0; }
};

// The pointer y that gives a handle value in a box of height h (scale 1).
// The interface library keeps whole pixels: the tests use values whose y is
// whole (multiples of 1/72 in the 84 high box, of 1/84 in the 96 high one).
float yFor(float value, float h)
{
    return Y + 6 + (1 - value) * (h - 12);
}

// The pointer x at handle k's place across the box (inside its right edge).
float xFor(int k)
{
    return X + std::fmin(W * float(k) / 5, W - 1);
}

std::vector<float> six(std::array<float, 6> v)
{
    return {v.begin(), v.end()};
}

void expectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " sample " << i;
}
}  // namespace

TEST(CurveEditors, HandleIsChosenAcrossTheWholeBoxWidth)
{
    Editor e;
    e.drawCommand("brush.depth_curve");
    // 91 pixels in: nearest to handle 1's dot (inset 6 pixels each side), but
    // in handle 2's fifth of the whole width.
    e.press(X + 91, yFor(0.5f, 84));
    expectNear(e.app.brush.depthcurve, {1, 1, 0.5f, 1, 1, 1}, "first drag of the third handle");
    ASSERT_TRUE(e.noted("Brush/#curve:depthcurve"));
    const App::ItemRect& r = e.app.itemRects.at("Brush/#curve:depthcurve");
    EXPECT_FLOAT_EQ(r.x0, X);
    EXPECT_FLOAT_EQ(r.x1, X + W);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 84);

    // Only the nearest handle moves; past the box's ends the first or last
    // handle, held to 0..1.
    e.hold(X - 50, Y + 500);
    expectNear(e.app.brush.depthcurve, {0, 1, 0.5f, 1, 1, 1}, "left of the box, below it");
    e.hold(X + W + 50, Y - 500);
    expectNear(e.app.brush.depthcurve, {0, 1, 0.5f, 1, 1, 1}, "right of the box, above it");
    e.hold(X + W * 0.7f, yFor(0.25f, 84));  // 0.7 * 5 + 0.5 = 4
    expectNear(e.app.brush.depthcurve, {0, 1, 0.5f, 1, 0.25f, 1}, "handle 4");
    e.release(X + W * 0.7f, yFor(0.25f, 84));
    e.frame(X + W * 0.7f, yFor(0, 84), false);  // the button is up: no edit
    expectNear(e.app.brush.depthcurve, {0, 1, 0.5f, 1, 0.25f, 1}, "after the release");
}

TEST(CurveEditors, NotDrawnCurvesShowTheirKeysDefault)
{
    struct Case
    {
        const char* id;
        std::vector<float> BrushSettings::*field;
        std::vector<float> shown;
    };
    const std::vector<float> rising = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1};
    const Case cases[] = {
        {"brush.depth_curve", &BrushSettings::depthcurve, {1, 1, 1, 1, 1, 1}},
        {"brush.zero_curve", &BrushSettings::zerocurve, {1, 0.8f, 0.6f, 0.4f, 0.2f, 0}},
        {"brush.color_mask_curve", &BrushSettings::colormaskcurve, {1, 0.8f, 0.6f, 0.4f, 0.2f, 0}},
        {"brush.backface_mask_curve", &BrushSettings::backfacecurve, {0, 0, 0, 1, 1, 1}},
        {"brush.directional_mask_curve", &BrushSettings::directionalcurve, {0, 0, 0.5f, 1, 1, 1}},
        {"brush.cavity_mask_curve", &BrushSettings::cavitycurve, {0, 0.104f, 0.352f, 0.648f, 0.896f, 1}},
        {"brush.pen_curve", &BrushSettings::pencurve, rising},
        {"brush.pressure_size_curve", &BrushSettings::pressuresizecurve, rising},
        {"brush.pressure_imbed_curve", &BrushSettings::pressureimbedcurve, rising},
    };
    for (const Case& c : cases) {
        Editor e;
        e.drawCommand(c.id);
        // A curve of the wrong length shows the default too.
        (e.app.brush.*c.field) = {0.3f, 0.3f, 0.3f};
        e.press(xFor(5), yFor(0.5f, 84));
        std::vector<float> want = c.shown;
        want[5] = 0.5f;
        expectNear(e.app.brush.*c.field, want, c.id);
    }
}

TEST(CurveEditors, DoubleClickResetsAndTheResetStandsWhileHeld)
{
    Editor e;
    e.drawCommand("brush.depth_curve");
    e.press(xFor(1), yFor(0.25f, 84));
    e.release(xFor(1), yFor(0.25f, 84));
    ASSERT_EQ(e.app.brush.depthcurve.size(), 6u);
    EXPECT_TRUE(e.accentDrawn);  // a drawn curve's line is the accent colour
    e.pause(xFor(1), yFor(0.25f, 84));

    e.doubleClick(xFor(3), yFor(0.75f, 84));
    EXPECT_TRUE(e.app.brush.depthcurve.empty());
    EXPECT_FALSE(e.accentDrawn);  // grey again, showing the default
    // The press that made the double-click moves no handle while held.
    e.hold(xFor(3), yFor(0, 84));
    e.hold(xFor(4), yFor(0.5f, 84));
    EXPECT_TRUE(e.app.brush.depthcurve.empty());
    e.release(xFor(4), yFor(0.5f, 84));
    // A later single press drags again from the default.
    e.pause(xFor(4), yFor(0.5f, 84));
    e.press(xFor(4), yFor(0.5f, 84));
    expectNear(e.app.brush.depthcurve, {1, 1, 1, 1, 0.5f, 1}, "drag after the reset");
}

TEST(CurveEditors, CurveBoxReportsChangesAndShowsItsDefault)
{
    Editor e;
    std::vector<float> rising, shaped;
    bool changedRising = false, changedShaped = false;
    float width = W;
    bool useShape = false;
    e.body = [&] {
        if (useShape)
            changedShaped = e.app.curveBox("taper", shaped, width, "start", "end", "How thick",
                                           [](float x) { return x * x; });
        else
            changedRising = e.app.curveBox("profile", rising, width, "in", "out", "The profile");
    };
    e.frame(xFor(1), yFor(0.5f, 84), false);
    e.frame(xFor(1), yFor(0.5f, 84), false);
    EXPECT_FALSE(changedRising);  // hovering changes nothing
    EXPECT_TRUE(e.noted("Brush/#curve:profile"));
    e.hold(xFor(1), yFor(0.5f, 84));
    EXPECT_TRUE(changedRising);
    expectNear(rising, {0, 0.5f, 0.4f, 0.6f, 0.8f, 1}, "rising default");
    e.release(xFor(1), yFor(0.5f, 84));
    EXPECT_FALSE(changedRising);

    useShape = true;
    e.pause(xFor(2), yFor(1, 84));
    e.press(xFor(2), yFor(1, 84));
    EXPECT_TRUE(changedShaped);
    expectNear(shaped, {0, 0.04f, 1, 0.36f, 0.64f, 1}, "shape default");
    e.release(xFor(2), yFor(1, 84));
    e.pause(xFor(2), yFor(1, 84));
    e.doubleClick(xFor(2), yFor(1, 84));
    EXPECT_TRUE(changedShaped);
    EXPECT_TRUE(shaped.empty());

    // In customize mode neither a drag nor a double-click edits.
    e.release(xFor(2), yFor(1, 84));
    e.pause(xFor(2), yFor(1, 84));
    shaped = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    e.app.customizing = true;
    e.press(xFor(2), yFor(0.9f, 84));
    EXPECT_FALSE(changedShaped);
    e.release(xFor(2), yFor(0.9f, 84));
    e.doubleClick(xFor(2), yFor(0.9f, 84));
    EXPECT_FALSE(changedShaped);
    expectNear(shaped, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, "customize mode");
}

TEST(CurveEditors, NoEditInCustomizeMode)
{
    Editor e;
    e.app.customizing = true;
    e.app.brush.depthcurve = {1, 1, 0.5f, 1, 1, 1};
    const vec3 gravity = e.app.brush.gravityDir;
    for (const char* id : {"brush.depth_curve", "brush.falloff_curve", "brush.brush_placement",
                           "brush.gravity_direction"}) {
        e.drawCommand(id);
        e.press(xFor(4), Y + 10);
        e.hold(xFor(5), Y + 80);
        e.release(xFor(5), Y + 80);
        e.doubleClick(xFor(2), Y + 30);
        e.release(xFor(2), Y + 30);
        e.pause(xFor(2), Y + 30);
        EXPECT_GT(e.vertices, 0) << id << " still draws";
    }
    expectNear(e.app.brush.depthcurve, {1, 1, 0.5f, 1, 1, 1}, "depth curve");
    EXPECT_TRUE(e.app.brush.falloff.empty());
    EXPECT_FALSE(e.app.falloffCustom);
    EXPECT_EQ(e.app.brush.imbed, 0);
    EXPECT_EQ(e.app.brush.gravityDir, gravity);
}

TEST(CurveEditors, AWidthThatIsNoPositiveNumberDrawsNothingAndTakesNoEdit)
{
    Editor e;
    const vec3 gravity = e.app.brush.gravityDir;
    std::vector<float> samples;
    for (const float width : {0.0f, -40.0f, kNaN, kInf}) {
        for (const char* id : {"brush.depth_curve", "brush.falloff_curve", "brush.brush_placement",
                               "brush.gravity_direction"}) {
            e.app.itemRects.clear();
            e.drawCommand(id, width);
            e.press(xFor(1), Y + 60);
            e.hold(xFor(4), Y + 90);
            EXPECT_EQ(e.vertices, 0) << id << " at width " << width;
            EXPECT_TRUE(e.app.itemRects.empty()) << id << " at width " << width;
            e.release(xFor(4), Y + 90);
        }
        e.body = [&] {
            EXPECT_FALSE(e.app.curveBox("x", samples, width, "", "", ""));
            curveFalloffEditor(e.app, width);
        };
        e.press(xFor(1), Y + 60);
        EXPECT_EQ(e.vertices, 0);
        e.release(xFor(1), Y + 60);
    }
    EXPECT_TRUE(e.app.brush.depthcurve.empty());
    EXPECT_TRUE(e.app.brush.falloff.empty());
    EXPECT_EQ(e.app.brush.imbed, 0);
    EXPECT_EQ(e.app.brush.gravityDir, gravity);
    EXPECT_TRUE(samples.empty());
    EXPECT_FALSE(e.app.curveFalloffDrag);
}

TEST(FalloffCurve, RefillsFromTheHardnessUntilAHandleIsDragged)
{
    Editor e;
    e.drawCommand("brush.falloff_curve");
    Command* flat = e.app.item("brush.flat_curve");
    e.app.brush.hardness = 0.5f;
    e.frame(X - 5, Y - 5, false);
    EXPECT_EQ(six(e.app.falloffPoints), six(hardnessHandles(0.5f)));
    EXPECT_TRUE(e.app.brush.falloff.empty());
    EXPECT_TRUE(e.noted("Brush/#curve"));

    // The first drag makes the six handles the brush's curve (height 96).
    e.press(xFor(2) + 20, yFor(0.25f, 96));
    EXPECT_TRUE(e.app.falloffCustom);
    expectNear(e.app.brush.falloff, {1, 1, 0.25f, 0.9216f, 0.4096f, 0}, "after the drag");
    e.release(xFor(2) + 20, yFor(0.25f, 96));
    // No refill while the curve is the brush's own.
    e.app.brush.hardness = 0;
    e.frame(X - 5, Y - 5, false);
    EXPECT_NEAR(e.app.falloffPoints[2], 0.25f, 1e-5f);

    // Flat Curve lights; dragging one handle below 0.999 puts it out.
    e.app.fire(*flat);
    EXPECT_TRUE(flat->checked());
    e.press(xFor(5), yFor(0.5f, 96));
    EXPECT_FALSE(flat->checked());
    expectNear(e.app.brush.falloff, {1, 1, 1, 1, 1, 0.5f}, "flat, then the rim handle lowered");
    e.release(xFor(5), yFor(0.5f, 96));

    // Hardness takes the drawn curve back; the widget shows it again.
    e.app.item("brush.hardness")->set(0);
    e.frame(X - 5, Y - 5, false);
    EXPECT_TRUE(e.app.brush.falloff.empty());
    EXPECT_FALSE(e.app.falloffCustom);
    EXPECT_EQ(six(e.app.falloffPoints), six(hardnessHandles(0)));
}

TEST(CurveFalloffEditor, EditsTheSceneCurveAndEndsTheDragOnce)
{
    Editor e;
    e.body = [&] { curveFalloffEditor(e.app, W); };
    e.press(xFor(3), yFor(0.75f, 96));
    EXPECT_NEAR(e.app.scene.curveFalloff[3], 0.75f, 1e-5f);
    EXPECT_NEAR(e.app.scene.curveFalloff[2], 0.6f, 1e-6f);  // its neighbour stays
    EXPECT_TRUE(e.app.curveFalloffDrag);
    EXPECT_TRUE(e.noted("Brush/#curvefall"));
    e.hold(xFor(3), Y + 900);
    EXPECT_EQ(e.app.scene.curveFalloff[3], 0);
    EXPECT_TRUE(e.app.curveFalloffDrag);
    e.release(xFor(3), Y + 900);
    EXPECT_FALSE(e.app.curveFalloffDrag);
    // No double-click reset.
    e.pause(xFor(3), Y + 50);
    e.doubleClick(xFor(1), yFor(0.5f, 96));
    EXPECT_NEAR(e.app.scene.curveFalloff[1], 0.5f, 1e-5f);
    EXPECT_EQ(e.app.scene.curveFalloff[3], 0);
}

TEST(BrushPlacement, DragSetsImbedWithinItsRange)
{
    Editor e;
    e.drawCommand("brush.brush_placement");
    const float surface = Y + 55, reach = 1.5f * 0.26f * 110;  // whole pixels from the surface line
    e.press(X + W / 2, surface + 21);
    EXPECT_NEAR(e.app.brush.imbed, 21 / reach, 1e-5f);
    EXPECT_TRUE(e.noted("Brush/#placement"));
    e.hold(X + W / 2, Y + 2000);
    EXPECT_EQ(e.app.brush.imbed, 1);
    e.hold(X + W / 2, Y - 2000);
    EXPECT_EQ(e.app.brush.imbed, -1);
    e.hold(X + W / 2, surface - 11);
    EXPECT_NEAR(e.app.brush.imbed, -11 / reach, 1e-5f);
    e.release(X + W / 2, surface);
    EXPECT_NEAR(e.app.brush.imbed, -11 / reach, 1e-5f);
    // With Depth Mask on the two depth marks are drawn too.
    const int plain = e.vertices;
    e.app.brush.depthmask = 1;
    e.frame(X - 5, Y - 5, false);
    EXPECT_GT(e.vertices, plain);
}

TEST(GravityDirection, DeadZoneAndDragsInTheViewPlane)
{
    Editor e;
    e.drawCommand("brush.gravity_direction");
    const float cx = X + W / 2, cy = Y + 42;
    const vec3 start = e.app.brush.gravityDir;
    e.press(cx + 2, cy - 2);  // within 3 pixels of the middle
    EXPECT_EQ(e.app.brush.gravityDir, start);
    EXPECT_TRUE(e.noted("Brush/#gravity"));
    e.hold(cx + 60, cy);
    const vec3 right = e.app.camera.right();
    EXPECT_NEAR(length(e.app.brush.gravityDir - right), 0, 1e-5f);
    e.hold(cx, cy - 30);
    EXPECT_NEAR(length(e.app.brush.gravityDir - e.app.camera.up()), 0, 1e-5f);
    e.hold(cx - 40, cy + 40);
    const vec3 v = normalize(e.app.camera.up() * -1.0f - right);
    EXPECT_NEAR(length(e.app.brush.gravityDir - v), 0, 1e-5f);
    e.release(cx - 40, cy + 40);
    // Gravity into the view draws the ring instead of the arrow.
    e.app.brush.gravityDir = e.app.camera.forward();
    e.frame(X - 5, Y - 5, false);
    EXPECT_GT(e.vertices, 0);
}
