// The groom drag through the viewport input: the press on strands opens one
// "Groom" step, beside them it turns the view, on other subtools it says
// why; dabs only for moves across the view and at least 0.02 r apart; Alt
// counts at the press; the release status and the unlight time. End to end:
// fibers accepted through the script runner, combed with a drag, undone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "core/prim.h"
#include "features/groom.h"
#include "tests/app/view_drive.h"
#include "tests/features/groom_fixture.h"

namespace
{
// A patch of 7 x 7 strands standing on y = 0 round the origin, in a framed
// view, with a groom brush in hand.
struct GroomView : viewdrive::View
{
    explicit GroomView(int kind = 0)
    {
        std::vector<vec3> roots;
        for (int i = 0; i < 49; ++i) roots.push_back(vec3(float(i % 7) * 0.1f - 0.3f, 0, float(i / 7) * 0.1f - 0.3f));
        groomtest::load(app.scene, roots, groomtest::Layout{5, 3, 1, 0.1f});
        app.updateScale();
        app.frameView();
        app.drawSize = 0.2f;
        app.holdGroom(kind);
        app.drawSize = 0.2f;
        app.brush.symX = 0;  // one dab a step
    }
    std::vector<vec3> points() const { return app.scene.tools[0]->mesh().positions; }
    vec2 onStrands() const { return pixel(vec3(0, 0.3f, 0.3f)); }  // the front row, well up
};

const char kNoStrands[] = "Groom brushes comb the strands of a Fibers subtool. Tool > Fibers > Accept makes one: "
                          "select it, then drag across the strands.";
}  // namespace

TEST(GroomDrag, PressOnStrandsOpensOneGroomStep)
{
    GroomView v;
    const size_t steps = v.app.scene.undoStack.size();
    const std::vector<vec3> p0 = v.points();
    v.app.frameStart = 10;
    v.press(v.onStrands());
    EXPECT_EQ(v.app.dragMode, 12);
    ASSERT_EQ(v.app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(v.app.scene.undoStack.back()->label, "Groom");
    EXPECT_EQ(v.app.scene.groomDabs, 1);
    for (int i = 1; i <= 8; ++i) v.hold(v.onStrands() + vec2(6.0f * float(i), 0));
    EXPECT_GT(v.app.scene.groomDabs, 4);
    v.release(v.onStrands() + vec2(48, 0));
    EXPECT_EQ(v.app.dragMode, 0);
    EXPECT_EQ(v.app.scene.undoStack.size(), steps + 1);  // one step for the whole drag
    EXPECT_NE(v.points(), p0);
    const std::string n = std::to_string(v.app.scene.groomCount);
    EXPECT_EQ(v.app.status(), "Groomed " + n + " strand(s). Undo takes the stroke back");
    EXPECT_DOUBLE_EQ(v.app.groomUnlight, 11.2);
    EXPECT_EQ(v.app.scene.groomTool, v.app.scene.tools[0].get());  // still lit until then
    ASSERT_TRUE(v.app.scene.undo());
    EXPECT_EQ(v.points(), p0);
}

TEST(GroomDrag, BesideTheStrandsTurnsTheView)
{
    GroomView v;
    const size_t steps = v.app.scene.undoStack.size();
    const float yaw = v.app.camera.yaw;
    v.drag(viewdrive::line(vec2(20, 20), vec2(120, 20), 5));
    EXPECT_EQ(v.app.scene.undoStack.size(), steps);
    EXPECT_NE(v.app.camera.yaw, yaw);
    EXPECT_EQ(v.app.scene.groomDabs, 0);
}

TEST(GroomDrag, OtherSubtoolsSayWhyAndDoNotTurn)
{
    viewdrive::View v;
    Mesh ball = prim::sphere(1, 12);
    ball.topologyChanged();
    v.app.scene.reset(ball);
    v.app.updateScale();
    v.app.frameView();
    v.app.holdGroom(2);
    const float yaw = v.app.camera.yaw;
    const size_t steps = v.app.scene.undoStack.size();
    v.drag(viewdrive::line(vec2(400, 300), vec2(500, 300), 5));
    EXPECT_TRUE(v.app.openError);
    EXPECT_EQ(v.app.errorText, kNoStrands);
    EXPECT_EQ(v.app.status(), kNoStrands);
    EXPECT_EQ(v.app.camera.yaw, yaw);
    EXPECT_EQ(v.app.scene.undoStack.size(), steps);
}

TEST(GroomDrag, MovesAlongTheLineOfSightLayNothing)
{
    GroomView v;
    const vec2 at = v.onStrands();
    v.press(at);
    ASSERT_EQ(v.app.dragMode, 12);
    const int dabs = v.app.scene.groomDabs;
    for (int i = 0; i < 3; ++i) v.hold(at);
    // The anchor pushed back along the view: the move has no part across it.
    v.app.groomAnchor += v.app.camera.forward() * 0.5f;
    v.hold(at);
    EXPECT_EQ(v.app.scene.groomDabs, dabs);
    v.release(at);
}

TEST(GroomDrag, DabsAreSpacedAtLeastAFiftiethOfTheRadius)
{
    GroomView v;
    const vec2 at = v.onStrands();
    v.press(at);
    const float r = v.radius();
    int dabs = v.app.scene.groomDabs, frames = 0, quiet = 0;
    vec3 anchor = v.app.groomAnchor;
    for (int i = 1; i <= 200; ++i) {
        v.hold(at + vec2(0.05f * float(i), 0));  // a twentieth of a pixel a frame
        ++frames;
        if (v.app.scene.groomDabs == dabs) {
            ++quiet;
            EXPECT_EQ(v.app.groomAnchor, anchor);
            continue;
        }
        EXPECT_EQ(v.app.scene.groomDabs, dabs + 1);
        EXPECT_GT(length(v.app.groomAnchor - anchor), 0.02f * r);
        anchor = v.app.groomAnchor;
        dabs = v.app.scene.groomDabs;
    }
    v.release(at);
    EXPECT_GT(quiet, 0);
    EXPECT_LT(quiet, frames);
}

TEST(GroomDrag, AltCountsAtThePressOnly)
{
    // Lengthen: Alt shortens.
    auto drag = [](bool altAtPress, bool altAfter) {
        GroomView v(1);
        const vec2 at = v.onStrands();
        v.press(at, altAtPress);
        EXPECT_EQ(v.app.dragMode, 12);
        for (int i = 1; i <= 6; ++i) v.frame(at + vec2(5.0f * float(i), 0), true, false, altAfter);
        v.release(at + vec2(30, 0));
        return v.app.scene.groomMeanLength();
    };
    const float plain = drag(false, false), altLater = drag(false, true), altFirst = drag(true, false);
    EXPECT_EQ(altLater, plain);
    EXPECT_GT(plain, 0.4f);
    EXPECT_LT(altFirst, 0.4f);
}

TEST(GroomEndToEnd, AcceptedFibersCombedByADragAndUndone)
{
    viewdrive::View v;
    App& app = v.app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    ScriptResult r = app.runScriptText("menu Tool \"Fibers Preview\"\n"
                                       "menu Tool \"Fibers Accept\"\n"
                                       "expect strands > 0\n"
                                       "expect strandlength > 0\n",
                                       "");
    ASSERT_EQ(r.errors, 0) << r.log;
    ASSERT_TRUE(app.scene.groomable());
    app.updateScale();
    app.frameView();
    app.holdGroom(0);
    EXPECT_EQ(app.toolName(), "Groom: Comb");
    const SubTool& t = *app.scene.activeTool();
    const std::vector<vec3> p0 = t.mesh().positions, c0 = t.mesh().colors;

    // A drag across the middle of the view, over the fur on the sphere.
    v.press(vec2(360, 300));
    ASSERT_EQ(app.dragMode, 12);
    for (int i = 1; i <= 10; ++i) v.hold(vec2(360 + 8.0f * float(i), 300));
    v.release(vec2(440, 300));
    EXPECT_NE(t.mesh().positions, p0);
    EXPECT_NE(t.mesh().colors, c0);  // lit
    EXPECT_EQ(app.status().rfind("Groomed ", 0), 0u) << app.status();

    r = app.runScriptText("undo\n", "");
    ASSERT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(t.mesh().positions, p0);
    EXPECT_EQ(t.mesh().colors, c0);
}
