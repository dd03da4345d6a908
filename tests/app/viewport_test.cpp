// The viewport without a window: framing, tool selection, the brush of a
// press, and the press dispatch fed with pointer input frame by frame.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/prim.h"
#include "sculpt/stroke_rec.h"
#include "tests/features/groom_fixture.h"

namespace
{
// A mesh of one triangle whose box runs from lo to hi.
Mesh boxTriangle(vec3 lo, vec3 hi)
{
    // The third corner takes its coordinates from the first two, so it cannot widen the box beyond
    // lo and hi. With lo equal to hi the three corners fall on one point, which gives a model of
    // no size.
    Mesh m;
    m.addVertex(lo);
    m.addVertex(hi);
    m.addVertex(vec3(lo.x, hi.y, lo.z));
    m.addFace(0, 1, 2, -1, 0);
    m.ensureAttributes();
    return m;
}

// An app looking at the default sphere through an 800 x 600 view.
struct ViewApp
{
    App app;
    ViewApp()
    {
        // The rectangle is x, y, width and height. Its origin is not zero, so a pointer position
        // has to include the 100 and 50, as at() does.
        app.viewRect = {100, 50, 800, 600};
        app.updateScale();
        app.frameView();
    }

    // Turns fractions of the view into window pixels: (0.5, 0.5) gives x = 100 + 400 = 500 and y =
    // 50 + 300 = 350. Fractions below 0 or from 1 up give positions outside the view. No button is
    // set, so the result by itself stands for a frame with the buttons up.
    App::PointerInput at(float fx, float fy) const
    {
        App::PointerInput in;
        in.x = app.viewRect[0] + fx * app.viewRect[2];
        in.y = app.viewRect[1] + fy * app.viewRect[3];
        return in;
    }
    // One frame of a button going down at (fx, fy) with the modifiers.
    void press(int button, float fx, float fy, bool ctrl = false, bool shift = false, bool alt = false)
    {
        // The press frame sets both down and pressed, while hold() sets down alone. Button 0 is
        // the left, 1 the right and 2 the middle one.
        App::PointerInput in = at(fx, fy);
        in.down[size_t(button)] = in.pressed[size_t(button)] = true;
        in.ctrl = ctrl;
        in.shift = shift;
        in.alt = alt;
        app.viewportInput(in);
    }
    // dx and dy are passed on as given and are not worked out from the change in fx and fy. A test
    // that turns or pans the view must give them, while a stroke can do with the position alone.
    void hold(int button, float fx, float fy, float dx = 0, float dy = 0)
    {
        App::PointerInput in = at(fx, fy);
        in.down[size_t(button)] = true;
        in.dx = dx;
        in.dy = dy;
        app.viewportInput(in);
    }
    // A drag ends because its button is no longer down in this frame, so one call serves for
    // whichever button began it.
    void release(float fx = 0.5f, float fy = 0.5f) { app.viewportInput(at(fx, fy)); }
};
}  // namespace

// The radius is half the longest side of the box: sides of 20, 6 and 1 give 10. In these rows the
// grid unit is the power of ten at or below the radius, so 0.5 gives 0.1 and 10 gives 10. The
// floor lies at the lowest y. A box of no size still gets a radius of 1e-5, which keeps later
// divisions by it finite.
TEST(ViewFraming, ModelSizeGridAndFloor)
{
    struct Case
    {
        vec3 lo, hi;
        float radius, grid, floor;
    };
    const Case cases[] = {
        {vec3(-0.5f, -0.2f, 0), vec3(0.5f, 0.2f, 0.1f), 0.5f, 0.1f, -0.2f},
        {vec3(0, -3, 0), vec3(20, 3, 1), 10, 10, -3},
        {vec3(2, 2, 2), vec3(2, 2, 2), 1e-5f, 1e-5f, 2},  // all points equal
    };
    for (const Case& c : cases) {
        App app;
        app.scene.reset(boxTriangle(c.lo, c.hi));
        app.updateScale();
        EXPECT_FLOAT_EQ(app.modelRadius, c.radius);
        EXPECT_FLOAT_EQ(app.view.gridUnit, c.grid) << c.radius;
        EXPECT_FLOAT_EQ(app.view.floorY, c.floor);
        const vec3 centre = (c.lo + c.hi) * 0.5f;
        EXPECT_NEAR(length(app.modelCentre - centre), 0, 1e-6f);
    }

    // Every subtool hidden: radius 1 at the origin, grid 1, floor -1.
    App hidden;
    // The two boxes differ widely in size. With the second one counted, the united box would run
    // from -50 to 50 in x and the radius would be 50, not the 3 expected once the first is shown
    // alone.
    hidden.scene.reset(boxTriangle(vec3(3, 3, 3), vec3(9, 9, 9)));
    hidden.scene.add(boxTriangle(vec3(-50, 0, 0), vec3(50, 1, 1)));
    for (auto& t : hidden.scene.tools) t->visible = false;
    hidden.updateScale();
    EXPECT_EQ(hidden.modelRadius, 1);
    EXPECT_EQ(hidden.modelCentre, vec3(0, 0, 0));
    EXPECT_EQ(hidden.view.gridUnit, 1);
    EXPECT_EQ(hidden.view.floorY, -1);

    // Shown subtools unite their boxes; a hidden one does not count.
    hidden.scene.tools[0]->visible = true;
    // Visibility is changed directly on the subtool, so the scale has to be worked out again
    // before the radius and centre are read.
    hidden.updateScale();
    EXPECT_FLOAT_EQ(hidden.modelRadius, 3);
    EXPECT_NEAR(length(hidden.modelCentre - vec3(6, 6, 6)), 0, 1e-5f);
}

// The distance grows in proportion to the half size framed: about 3.7236 for a half size of 1 at
// this field of view. The target starts away from the model at (5, 5, 5), so ending at the origin
// shows that it was moved.
TEST(ViewFraming, FrameViewAimsAtTheModelAndKeepsTheAngles)
{
    App app;
    app.scene.reset(boxTriangle(vec3(-1, -1, -1), vec3(1, 1, 1)));
    app.camera.fov = 0.8f;
    app.camera.yaw = 0.7f;
    app.camera.pitch = -0.1f;
    app.camera.target = vec3(5, 5, 5);
    app.frameView();
    EXPECT_NEAR(app.camera.distance, 3.72f, 0.01f);
    EXPECT_NEAR(length(app.camera.target), 0, 1e-6f);
    EXPECT_FLOAT_EQ(app.camera.yaw, 0.7f);
    EXPECT_FLOAT_EQ(app.camera.pitch, -0.1f);

    // Array copies grow the framed box but not the model radius: one copy
    // 6 to the right makes the box reach x = 7.
    SubTool& t = *app.scene.tools[0];
    t.array.on = true;
    t.array.stages.assign(1, ArrayStage());
    t.array.stages[0].offset = vec3(6, 0, 0);
    // The original spans x from -1 to 1 and the copy from 5 to 7. The framed box therefore runs
    // from -1 to 7, with half size 4 and centre x = 3, which is where the factor 4 and the new
    // target come from.
    app.frameView();
    EXPECT_FLOAT_EQ(app.modelRadius, 1);
    EXPECT_NEAR(app.camera.distance, 4 * 3.7236f, 0.01f);
    EXPECT_NEAR(length(app.camera.target - vec3(3, 0, 0)), 0, 1e-5f);
}

TEST(ViewFraming, FixedViewsAndToolSelection)
{
    App app;
    app.camera.roll = 0.4f;
    // The pitch is just short of a quarter turn (1.5708) and must be stored as given. The roll set
    // before the call must be gone after it.
    app.setView(3.14159f, 1.5607f);
    EXPECT_FLOAT_EQ(app.camera.yaw, 3.14159f);
    EXPECT_FLOAT_EQ(app.camera.pitch, 1.5607f);
    EXPECT_EQ(app.camera.roll, 0);

    // Each tool field starts at a value that means something is held, so the checks below see a
    // real reset. "None" is 0 for the curve, show and clip tools but -1 for the insert and groom
    // tools, where 0 is a choice of its own: groom tool 0 is Comb.
    app.curveTool = 3;
    app.insertTool = 2;
    app.groomTool = 1;
    app.showTool = 1;
    app.clipTool = 2;
    app.gizmoKey = 77;
    // The arguments are the brush kind, stamp, mask tool and gizmo mode, in that order. Tools that
    // have no argument here are put down, so that two tools are not held at once.
    app.setTool(kBrushInflate, 4, 2, 1);
    EXPECT_EQ(app.brush.kind, kBrushInflate);
    EXPECT_EQ(app.stampTool, 4);
    EXPECT_EQ(app.maskTool, 2);
    EXPECT_EQ(app.gizmoMode, 1);
    EXPECT_EQ(app.curveTool, 0);
    EXPECT_EQ(app.insertTool, -1);
    EXPECT_EQ(app.groomTool, -1);
    EXPECT_EQ(app.showTool, 0);
    EXPECT_EQ(app.clipTool, 0);
    EXPECT_EQ(app.gizmoKey, -1);
    app.setTool(-1, -1, 0, 0);
    EXPECT_EQ(app.brush.kind, kBrushInflate);  // a negative kind keeps the brush

    // Holds a stamp, a mask tool and a gizmo mode first, so that holdGroom has something to put
    // down. The groom tool is taken up even though the scene has no strands; the status then tells
    // what is needed.
    app.setTool(-1, 2, 1, 3);
    app.holdGroom(4);
    EXPECT_EQ(app.groomTool, 4);
    EXPECT_EQ(app.stampTool, -1);
    EXPECT_EQ(app.maskTool, 0);
    EXPECT_EQ(app.gizmoMode, 0);
    EXPECT_EQ(app.scene.status,
              "Groom Twist: for the strands of a Fibers subtool (Tool > Fibers > Accept makes one). Select it, then "
              "drag across the strands");
}

TEST(ViewFraming, GroomRaisesDrawSizeToTheStrandLength)
{
    App app;
    app.updateScale();  // radius 1
    // Two strands of two 0.4 segments: the mean strand is 0.8 long.
    groomtest::load(app.scene, {vec3(0, 0, 0), vec3(1, 0, 0)}, groomtest::Layout{3, 2, 0, 0.4f});
    // Draw Size is relative to the model radius. With a radius of 1 the raised size and the brush
    // radius are both 0.4, half the mean strand length of 0.8.
    app.drawSize = 0.1f;
    app.holdGroom(0);
    EXPECT_FLOAT_EQ(app.drawSize, 0.4f);
    EXPECT_FLOAT_EQ(app.brush.radius, 0.4f);
    EXPECT_EQ(app.scene.status,
              "Groom Comb: drag across the strands; the ones the brush takes hold of light up. Draw Size and "
              "Intensity set how wide and how strong. Draw Size is raised to suit the length of the strands");
}

// Rows with several tools set fix which name wins: curve, groom, insert, gizmo, show, mask, stamp,
// then the brush. For example, groom 8 with insert 1 reads as the groom tool, and mask 1 with
// stamp 3 reads as the mask.
TEST(ViewFraming, ToolName)
{
    struct Case
    {
        int curve, groom, insert, gizmo, show, mask, stamp;
        const char* name;
    };
    const Case cases[] = {
        {2, -1, -1, 1, 0, 0, -1, "Curve: Rope"},  // the curve tool wins over the gizmo
        {0, 8, 1, 0, 0, 0, -1, "Groom: Root Colorize"},
        {0, -1, 6, 2, 0, 0, -1, "Insert: Own Mesh"},
        {0, -1, -1, 1, 1, 0, -1, "Move"},
        {0, -1, -1, 2, 0, 0, -1, "Rotate"},
        {0, -1, -1, 3, 0, 0, -1, "Scale"},
        {0, -1, -1, 0, 1, 1, -1, "Show Only: Lasso"},
        {0, -1, -1, 0, 2, 0, -1, "Show Only: Box"},
        {0, -1, -1, 0, 0, 1, 3, "Lasso Mask"},
        {0, -1, -1, 0, 0, 2, -1, "Box Mask"},
        {0, -1, -1, 0, 0, 0, 7, "Stamp: Cross"},
        {0, -1, -1, 0, 0, 0, -1, "Crease"},
    };
    App app;
    app.brush.kind = kBrushCrease;
    // One app serves for all rows, so each row writes all seven fields; a field left out would
    // keep the value of the row before.
    for (const Case& c : cases) {
        app.curveTool = c.curve;
        app.groomTool = c.groom;
        app.insertTool = c.insert;
        app.gizmoMode = c.gizmo;
        app.showTool = c.show;
        app.maskTool = c.mask;
        app.stampTool = c.stamp;
        EXPECT_EQ(app.toolName(), c.name);
    }
}

// pressBrush returns the settings for one press and leaves the brush in hand as it was. For the
// brush in hand and for the mask, exactly one of Alt and Subtract reverses, and both together
// cancel out. The mask and smooth brushes also drop the track mode to 0.
TEST(StrokeFromPointer, ModifiersChangeTheBrushOfAPress)
{
    BrushSettings hand;
    hand.kind = kBrushInflate;
    hand.radius = 0.2f;
    hand.trackMode = 2;
    // The smoothing radius is the brush radius times this factor after limiting: 0.2 x 5 = 1.0 for
    // the Shift row below, and 0.2 x 0.1 = 0.02 for the check after the loop.
    hand.smoothaltsize = 9;  // limited to 5
    const vec3 second(0.1f, 0.2f, 0.3f);
    struct Case
    {
        bool ctrl, shift, alt, subtract;
        int kind;
        int reverse;
        float radius;
        int track;
    };
    const Case cases[] = {
        {false, false, false, false, kBrushInflate, 0, 0.2f, 2},
        {false, false, true, false, kBrushInflate, 1, 0.2f, 2},  // Alt reverses
        {false, false, true, true, kBrushInflate, 0, 0.2f, 2},   // Alt with Subtract: normal
        {false, false, false, true, kBrushInflate, 1, 0.2f, 2},
        {true, false, true, false, kBrushMask, 1, 0.2f, 0},      // Ctrl+Alt unmasks
        {true, false, false, true, kBrushMask, 1, 0.2f, 0},
        {true, true, false, false, kBrushMask, 0, 0.2f, 0},      // Ctrl wins over Shift
        {false, true, true, false, kBrushSmooth, 0, 1.0f, 0},    // Shift+Alt smooths unreversed
    };
    for (const Case& c : cases) {
        const BrushSettings b = pressBrush(hand, c.ctrl, c.shift, c.alt, c.subtract, second);
        EXPECT_EQ(b.kind, c.kind) << c.ctrl << c.shift << c.alt << c.subtract;
        EXPECT_EQ(b.reverse, c.reverse) << c.ctrl << c.shift << c.alt << c.subtract;
        EXPECT_FLOAT_EQ(b.radius, c.radius);
        EXPECT_EQ(b.trackMode, c.track);
        EXPECT_EQ(b.secondColor, second);
    }
    hand.smoothaltsize = 0.01f;  // limited to 0.1
    EXPECT_FLOAT_EQ(pressBrush(hand, false, true, false, false, second).radius, 0.02f);
}

TEST(StrokeFromPointer, ADragOnTheModelSculptsAndPushesOneStep)
{
    ViewApp v;
    App& app = v.app;
    // This must be a copy, since the stroke changes the mesh in place and a reference would show
    // the moved positions.
    const std::vector<vec3> before = app.scene.tools[0]->mesh().positions;
    const size_t steps = app.scene.undoStack.size();
    const BrushSettings hand = app.brush;

    v.press(0, 0.5f, 0.5f);
    EXPECT_EQ(app.dragMode, 1);
    EXPECT_EQ(app.dragButton, 0);
    EXPECT_TRUE(app.stroke.active);
    EXPECT_TRUE(app.hoverHit);  // the hover follows the surface during the stroke
    // Ten frames of 8 pixels each carry the stroke from the centre to 0.6 of the width. However
    // many frames it takes, the whole drag must add a single undo step.
    for (int i = 1; i <= 10; ++i) v.hold(0, 0.5f + 0.01f * float(i), 0.5f);
    // The right button does not end a left drag.
    App::PointerInput right = v.at(0.6f, 0.5f);
    // The left button has to stay down in this frame; otherwise the drag would end for that reason
    // and the right press would prove nothing.
    right.down = {true, true, false};
    right.pressed = {false, true, false};
    app.viewportInput(right);
    EXPECT_EQ(app.dragMode, 1);
    v.release();
    EXPECT_EQ(app.dragMode, 0);
    EXPECT_FALSE(app.stroke.active);
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);

    const std::vector<vec3>& after = app.scene.tools[0]->mesh().positions;
    size_t moved = 0;
    for (size_t i = 0; i < after.size(); ++i) moved += length(after[i] - before[i]) > 1e-6f;
    EXPECT_GT(moved, 0u);
    EXPECT_EQ(app.brush.kind, hand.kind);  // the brush in hand is not changed
    EXPECT_EQ(app.brush.reverse, hand.reverse);
    // The radius in hand still follows from Draw Size and the model radius after the stroke, so
    // nothing the press did to its own settings has leaked back.
    EXPECT_FLOAT_EQ(app.brush.radius, app.drawSize * app.modelRadius);
}

TEST(StrokeFromPointer, PressesBesideTheModel)
{
    // A plain press beside the model orbits until its release.
    ViewApp v;
    App& app = v.app;
    const float yaw = app.camera.yaw;
    // The fractions 0.02 give pixel (116, 62), in the corner of the view and clear of the framed
    // sphere.
    v.press(0, 0.02f, 0.02f);
    EXPECT_EQ(app.dragMode, 2);
    v.hold(0, 0.05f, 0.02f, 20, 0);
    EXPECT_NE(app.camera.yaw, yaw);
    v.release();
    EXPECT_EQ(app.dragMode, 0);

    // Alt beside the model pans.
    v.press(0, 0.02f, 0.02f, false, false, true);
    EXPECT_EQ(app.dragMode, 3);
    v.release();

    // Ctrl beside the model clears the mask as one step.
    Mesh& m = app.scene.tools[0]->mesh();
    m.mask[3] = 0.7f;
    const size_t steps = app.scene.undoStack.size();
    v.press(0, 0.02f, 0.02f, true);
    EXPECT_EQ(app.dragMode, 0);
    EXPECT_EQ(app.scene.status, "Mask cleared");
    EXPECT_EQ(m.mask[3], 0);
    ASSERT_EQ(app.scene.undoStack.size(), steps + 1);
    app.scene.undo();
    // The mesh is fetched again from the scene rather than read through m, so the check holds even
    // if the undo puts another mesh in place.
    EXPECT_FLOAT_EQ(app.scene.tools[0]->mesh().mask[3], 0.7f);

    // A stamp press beside the model cannot stroke and turns the view.
    v.release();
    app.stampTool = 2;
    // On the model the same stamp press leaves the drag mode at 0. Beside it the press falls
    // through to the orbit.
    v.press(0, 0.02f, 0.02f);
    EXPECT_EQ(app.dragMode, 2);
}

TEST(ViewportInput, PressDispatchRows)
{
    struct Case
    {
        const char* what;
        int button;
        float fx;
        bool ctrl, shift, alt;
        // Runs on a framed app just before the press. The lambdas capture nothing, which lets them
        // convert to this plain function pointer; nullptr leaves the app as it starts.
        void (*setup)(App&);
        // The drag mode expected after the press: 0 none, 1 brush stroke, 2 orbit, 3 pan, 4 zoom,
        // 5 a drawn shape (show-only, mask or clip), 6 gizmo, 7 curve tool, 9 a new curve in Curve
        // Mode.
        int mode;
    };
    const Case cases[] = {
        {"right orbits", 1, 0.5f, false, false, false, nullptr, 2},
        {"right with Alt pans", 1, 0.5f, false, false, true, nullptr, 3},
        {"right with Ctrl zooms", 1, 0.5f, true, false, false, nullptr, 4},
        {"right with Ctrl and Alt pans", 1, 0.5f, true, false, true, nullptr, 3},
        {"middle pans", 2, 0.5f, false, false, false, nullptr, 3},
        {"Ctrl+Shift draws a show-only shape", 0, 0.5f, true, true, false, nullptr, 5},
        {"Edit off turns the view", 0, 0.5f, false, false, false, [](App& a) { a.editMode = false; }, 2},
        {"Edit off with Alt pans", 0, 0.5f, false, false, true, [](App& a) { a.editMode = false; }, 3},
        {"Edit off still draws a show-only shape", 0, 0.5f, true, true, false,
         [](App& a) { a.editMode = false; }, 5},
        {"Edit off: a stamp only turns the view", 0, 0.5f, false, false, false,
         [](App& a) {
             // With Edit on, a stamp press at this same spot gives mode 0, so the orbit expected
             // here comes from Edit being off.
             a.editMode = false;
             a.stampTool = 1;
         },
         2},
        {"mask tool", 0, 0.02f, false, false, false, [](App& a) { a.maskTool = 1; }, 5},
        {"clip tool", 0, 0.5f, false, false, false, [](App& a) { a.clipTool = 1; }, 5},
        {"curve tool on the model", 0, 0.5f, false, false, false, [](App& a) { a.curveTool = 2; }, 7},
        {"curve tool beside the model", 0, 0.02f, false, false, false, [](App& a) { a.curveTool = 2; }, 2},
        {"gizmo off its handles", 0, 0.3f, false, false, false, [](App& a) { a.gizmoMode = 1; }, 2},
        {"gizmo on its middle handle", 0, 0.5f, false, false, false, [](App& a) { a.gizmoMode = 1; }, 6},
        {"groom without strands says so and turns nothing", 0, 0.5f, false, false, false,
         [](App& a) { a.groomTool = 0; }, 0},
        {"stamp on the model", 0, 0.5f, false, false, false, [](App& a) { a.stampTool = 1; }, 0},
        {"Curve Mode with Ctrl masks", 0, 0.5f, true, false, false, [](App& a) { a.curveMode = true; }, 1},
        {"Curve Mode on the model draws a curve", 0, 0.5f, false, false, false, [](App& a) { a.curveMode = true; }, 9},
        {"Curve Mode beside the model", 0, 0.02f, false, false, false, [](App& a) { a.curveMode = true; }, 2},
        {"a hidden subtool: stroke fails and orbits", 0, 0.5f, true, true, false,
         [](App& a) { a.scene.tools[0]->visible = false; }, 0},
    };
    for (const Case& c : cases) {
        // A new app for each row keeps tools, camera and hidden subtools of one row out of the
        // next.
        ViewApp v;
        if (c.setup) c.setup(v.app);
        v.press(c.button, c.fx, 0.5f, c.ctrl, c.shift, c.alt);
        EXPECT_EQ(v.app.dragMode, c.mode) << c.what;
        // Without a drag the button field has no meaning to check.
        if (c.mode != 0) {
            EXPECT_EQ(v.app.dragButton, c.button) << c.what;
        }
        v.release();
        EXPECT_EQ(v.app.dragMode, 0) << c.what;
    }
}

TEST(ViewportInput, EdgesTakenPressesAndThePickTool)
{
    // A pointer on the right edge (x equal to the width) is outside the view;
    // on the bottom edge no press is dispatched.
    for (float fx : {1.0f, 0.5f}) {
        // The first pass puts the pointer at x = 900 halfway down, the second at y = 650 halfway
        // across. The right button orbits when pressed inside the view, so mode 0 comes from the
        // position.
        ViewApp v;
        App::PointerInput in = v.at(fx, fx == 1.0f ? 0.5f : 1.0f);
        in.down[1] = in.pressed[1] = true;
        v.app.viewportInput(in);
        EXPECT_EQ(v.app.dragMode, 0) << fx;
    }

    // A press the interface took does not sculpt, nor does holding it; the
    // next press does.
    ViewApp v;
    App& app = v.app;
    // The flag must last as long as the button is held, or a hold frame could start a stroke under
    // a panel. The first frame with the buttons up clears it.
    app.pressTaken = true;
    v.press(0, 0.5f, 0.5f);
    v.hold(0, 0.5f, 0.5f);
    EXPECT_EQ(app.dragMode, 0);
    v.release();
    EXPECT_FALSE(app.pressTaken);
    v.press(0, 0.5f, 0.5f);
    EXPECT_EQ(app.dragMode, 1);
    v.release();

    // The pick tool is used up by its press, hit or not.
    app.pickTool = 10;
    v.press(0, 0.02f, 0.02f);
    EXPECT_EQ(app.pickTool, -1);
    EXPECT_EQ(app.dragMode, 0);
    EXPECT_EQ(app.scene.status, "That was not on the subtool in hand");
    // The pointer is now over the model, but a drag starts from a press and not from a held
    // button, so the missed pick does not turn into a stroke.
    v.hold(0, 0.5f, 0.5f);
    EXPECT_EQ(app.dragMode, 0);
    v.release();
    v.press(0, 0.5f, 0.5f);
    EXPECT_EQ(app.dragMode, 1);
    v.release();

    // The interface wanting the mouse keeps the press from the view.
    App::PointerInput in = v.at(0.5f, 0.5f);
    in.down[0] = in.pressed[0] = true;
    in.uiWantsMouse = true;
    app.viewportInput(in);
    EXPECT_EQ(app.dragMode, 0);
}

TEST(ViewportInput, WheelZoomAndDistanceLimits)
{
    ViewApp v;
    App& app = v.app;
    const float d = app.camera.distance;
    App::PointerInput in = v.at(0.5f, 0.5f);
    in.wheel = 2;
    app.viewportInput(in);
    // Each wheel step multiplies the distance by 0.88, so two steps leave 0.7744 of it.
    EXPECT_NEAR(app.camera.distance, d * 0.88f * 0.88f, 1e-5f);

    // No zoom during a drag, nor outside the view.
    v.press(1, 0.5f, 0.5f);
    App::PointerInput dragging = v.at(0.5f, 0.5f);
    dragging.down[1] = true;
    dragging.wheel = 5;
    const float during = app.camera.distance;
    app.viewportInput(dragging);
    EXPECT_FLOAT_EQ(app.camera.distance, during);
    v.release();
    // A fraction of -0.1 puts the pointer at x = 20, left of the view's edge at 100.
    App::PointerInput outside = v.at(-0.1f, 0.5f);
    outside.wheel = 5;
    app.viewportInput(outside);
    EXPECT_FLOAT_EQ(app.camera.distance, during);

    // Whatever the wheel says, the distance stays within the limits.
    const float R = app.modelRadius;
    const float inf = std::numeric_limits<float>::infinity();
    const float amounts[] = {1e6f, -1e6f, 1e30f, -1e30f, inf, -inf, std::nanf("")};
    // The distance carries over from one amount to the next, so a single infinite or NaN result
    // would spoil the rows after it too. The factors 0.9999 and 1.0001 leave room for rounding at
    // the limits.
    for (float w : amounts) {
        in.wheel = w;
        app.viewportInput(in);
        EXPECT_TRUE(std::isfinite(app.camera.distance)) << w;
        EXPECT_GE(app.camera.distance, 0.02f * R * 0.9999f) << w;
        EXPECT_LE(app.camera.distance, 200 * R * 1.0001f) << w;
    }
    // 0.88 to the power 1000 is about 3e-56, too small for a float, and to the power -1000 too
    // large for one. The distance must still land exactly on the nearer or the farther limit.
    in.wheel = 1000;
    app.viewportInput(in);
    EXPECT_FLOAT_EQ(app.camera.distance, 0.02f * R);
    in.wheel = -1000;
    app.viewportInput(in);
    EXPECT_FLOAT_EQ(app.camera.distance, 200 * R);

    // A zero-size view: pan and zoom drags stay finite and within limits.
    app.viewRect = {0, 0, 0, 0};
    // The mode is set by hand because no press can land inside a view of no size. The button must
    // match the one held down below, or the frame would end the drag before it moved anything.
    app.dragMode = 3;
    app.dragButton = 2;
    App::PointerInput pan;
    pan.down[2] = true;
    pan.dx = 1e30f;
    pan.dy = -3;
    app.viewportInput(pan);
    EXPECT_TRUE(isFinite(app.camera.target));
    app.dragMode = 4;
    // The wheel steps above left the distance at its upper limit; a huge downward drag must leave
    // it there.
    pan.dy = 1e9f;
    app.viewportInput(pan);
    EXPECT_FLOAT_EQ(app.camera.distance, 200 * R);
}

TEST(ViewportInput, MiddlePressPansInItsOwnFrameAndLocalOrbitPivots)
{
    ViewApp v;
    App& app = v.app;
    const vec3 target = app.camera.target;
    App::PointerInput in = v.at(0.5f, 0.5f);
    in.down[2] = in.pressed[2] = true;
    // The movement comes in the same frame as the press, so the target has to shift before any
    // hold frame follows.
    in.dx = 15;
    app.viewportInput(in);
    EXPECT_EQ(app.dragMode, 3);
    EXPECT_GT(length(app.camera.target - target), 1e-4f);
    v.release();

    // Local Transform turns about the end of the last stroke, once per drag.
    auto rec = std::make_shared<StrokeRec>();
    // The pivot lies 2 units straight ahead of the eye, so turning about it makes the camera
    // distance 2. The stroke's first point, at the origin, is there to be passed over in favour of
    // the last.
    const vec3 end = app.camera.eye() + app.camera.forward() * 2.0f;
    rec->points = {vec3(0, 0, 0), end};
    app.scene.lastStroke = rec;
    app.localOrbit = true;
    v.press(1, 0.5f, 0.5f);
    EXPECT_TRUE(app.orbitPivoted);
    EXPECT_NEAR(app.camera.distance, 2.0f, 1e-3f);
    v.release();
    v.release();  // the first frame without an orbit forgets the pivot
    EXPECT_FALSE(app.orbitPivoted);
}
