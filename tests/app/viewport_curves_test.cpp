// Curves drawn in the view: the curve tools' drag, its closed-loop test and
// report, and Curve Mode's grab, new curves, point drags and clicks.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/catalogue.h"
#include "tests/app/view_drive.h"

using viewdrive::line;
using viewdrive::View;

namespace
{
const vec2 kCentre(400, 300);

// n + 1 pixels round a circle about the view's centre, the last on the first.
std::vector<vec2> circle(float radius, int n)
{
    std::vector<vec2> out;
    for (int i = 0; i <= n; ++i) {
        const float a = 2 * float(M_PI) * float(i % n) / float(n);
        out.push_back(kCentre + vec2(std::cos(a), std::sin(a)) * radius);
    }
    return out;
}

std::vector<vec3> arc(float radius, int n, float degrees)
{
    std::vector<vec3> out;
    for (int i = 0; i < n; ++i) {
        const float a = float(M_PI) / 180 * degrees * float(i) / float(n - 1);
        out.push_back(vec3(std::cos(a), std::sin(a), 0) * radius);
    }
    return out;
}

// A curve through the model points under the pixels.
StrokeCurve curveUnder(View& v, const std::vector<vec2>& pixels)
{
    StrokeCurve c;
    for (vec2 p : pixels) {
        const MeshHit h = v.hitAt(p);
        EXPECT_TRUE(h.hit);
        c.points.push_back(h.point);
    }
    return c;
}
}  // namespace

TEST(CurveTool, ClosedLoopTest)
{
    // Parts of size 0.1 with brush radius 0.2: ends must meet within 0.2,
    // dropped last points are those within 0.05 of the first.
    struct Case
    {
        const char* what;
        std::vector<vec3> points;
        bool closed;
        size_t kept;
    };
    std::vector<vec3> octagon;  // 8 points of a circle of radius 0.2; gap 0.153, path 1.07
    for (int i = 0; i < 8; ++i) octagon.push_back(vec3(std::cos(float(i) * 0.785398f), std::sin(float(i) * 0.785398f), 0) * 0.2f);
    std::vector<vec3> seven(octagon.begin(), octagon.end() - 1);
    std::vector<vec3> back = octagon;
    back.push_back(octagon[0] + vec3(0.02f, 0.01f, 0));  // within 0.05 of the start: dropped
    std::vector<vec3> wide = arc(1, 12, 340);  // ends 0.35 apart: more than 0.2
    std::vector<vec3> there;  // 0.4 out and back to 0.15: path 0.65, not above 6 x 0.15
    for (float x : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.3f, 0.2f, 0.15f}) there.push_back(vec3(x, 0, 0));
    std::vector<vec3> jitter{vec3(0, 0, 0)};  // every point within 0.05 of the first
    for (int i = 1; i < 10; ++i) jitter.push_back(vec3(i % 2 ? 0.04f : -0.04f, 0.001f * float(i), 0));
    const Case cases[] = {
        {"eight points closing", octagon, true, 8},
        {"seven points never close", seven, false, 7},
        {"an end near the start is dropped", back, true, 8},
        {"a gap wider than 2 x size and r", wide, false, 12},
        {"out and back is no loop", there, false, 8},
        {"dropping stops at 4 points", jitter, true, 4},
    };
    for (const Case& c : cases) {
        std::vector<vec3> pts = c.points;
        EXPECT_EQ(closeCurvePath(pts, 0.1f, 0.2f), c.closed) << c.what;
        EXPECT_EQ(pts.size(), c.kept) << c.what;
        EXPECT_TRUE(std::equal(pts.begin(), pts.end(), c.points.begin())) << c.what;
    }
    // The brush radius widens the gap allowed: r = 0.4 closes the 0.35 gap.
    std::vector<vec3> pts = wide;
    EXPECT_TRUE(closeCurvePath(pts, 0.1f, 0.4f));
}

TEST(CurveTool, AClickAddsNothingAndTellsToDragFurther)
{
    View v;
    v.app.curveTool = 1;
    const size_t steps = v.app.scene.undoStack.size();
    v.press(kCentre);
    EXPECT_EQ(v.app.dragMode, 7);
    ASSERT_EQ(v.app.curvePoints.size(), 1u);
    v.release(kCentre);
    EXPECT_EQ(v.app.dragMode, 0);
    EXPECT_EQ(v.app.status(), "Drag further along the model to lay a strap");
    EXPECT_EQ(v.app.scene.tools.size(), 1u);
    EXPECT_EQ(v.app.scene.undoStack.size(), steps);
    EXPECT_TRUE(v.app.curvePoints.empty());
}

TEST(CurveTool, PointsHalfARadiusApartAndSizePerKind)
{
    // A straight drag gives the part of each kind at r x its size, laid as
    // the scene lays that path at that size.
    const float sizes[] = {0, 1.0f, 0.3f, 0.6f, 0.4f};
    for (int kind = 1; kind <= 4; ++kind) {
        View v;
        v.app.curveTool = kind;
        const std::vector<vec2> path = line(vec2(300, 300), vec2(500, 310), 60);
        v.press(path[0]);
        for (size_t i = 1; i < path.size(); ++i) v.hold(path[i]);
        const std::vector<vec3> drawn = v.app.curvePoints;
        const float r = v.radius();  // the new subtool widens the model at the release
        ASSERT_GE(drawn.size(), 3u);
        for (size_t i = 1; i < drawn.size(); ++i) EXPECT_GT(length(drawn[i] - drawn[i - 1]), 0.5f * r);
        v.release(path.back());
        ASSERT_EQ(v.app.scene.tools.size(), 2u) << kind;
        EXPECT_EQ(v.app.status(), std::string("Added a ") + kCurveKinds[kind] + " as subtool 2");
        EXPECT_TRUE(v.app.curvePoints.empty());

        View twin;
        std::string message;
        ASSERT_EQ(twin.app.scene.addCurve(kCurveKinds[kind], drawn, r * sizes[kind], 0, false, true, message),
                  2);
        EXPECT_EQ(v.app.scene.tools[1]->mesh().positions, twin.app.scene.tools[1]->mesh().positions) << kind;
    }
}

TEST(CurveTool, ADragRoundTheModelClosesAndFailuresSayWhy)
{
    View v;
    v.app.curveTool = 2;
    v.drag(circle(120, 64));
    ASSERT_EQ(v.app.scene.tools.size(), 2u);
    EXPECT_EQ(v.app.status(), "Added a rope in a closed loop as subtool 2");

    // Own Mesh without an insert brush of one's own: the scene's reason,
    // with a capital.
    v.app.curveTool = 5;
    v.drag(line(vec2(300, 300), vec2(500, 300), 40));
    EXPECT_EQ(v.app.scene.tools.size(), 2u);
    EXPECT_EQ(v.app.status(), "There is no insert brush of your own yet: Brush > Create Insert Brush makes one from "
                              "the subtool in hand");
}

TEST(CurveMode, GrabsTheNearestPointOfAllCurvesStrictlyWithinReach)
{
    View v;
    App& app = v.app;
    app.curveMode = true;
    app.scene.curves.push_back(curveUnder(v, {vec2(460, 300), kCentre + vec2(12, 0), vec2(340, 300)}));
    app.scene.curves.push_back(curveUnder(v, {vec2(400, 200), kCentre + vec2(0, 5), vec2(400, 400)}));
    v.press(kCentre);
    EXPECT_EQ(app.dragMode, 10);
    EXPECT_EQ(app.curveGrab[0], 1);
    EXPECT_EQ(app.curveGrab[1], 1);
    v.release(kCentre);
    EXPECT_EQ(app.curveGrab[0], -1);

    // A point exactly at the snap distance (times the interface scale) is
    // not grabbed; a hair nearer it is.
    app.scene.curves.clear();
    app.scene.curves.push_back(curveUnder(v, {kCentre}));
    app.uiScale = 1;
    const vec2 q = v.pixel(app.scene.curves[0].points[0]);
    const vec2 pointer(q.x + 20, q.y);
    app.curveSnapDistance = pointer.x - q.x;
    v.press(pointer);
    EXPECT_EQ(app.dragMode, 9);
    EXPECT_EQ(app.curveGrab[0], -1);
    v.release(pointer);  // a click: the curve goes
    EXPECT_TRUE(app.scene.curves.empty());
    app.scene.curves.push_back(curveUnder(v, {kCentre}));
    app.curveSnapDistance = std::nextafter(pointer.x - q.x, 100.0f);
    v.press(pointer);
    EXPECT_EQ(app.dragMode, 10);
    v.release(pointer);

    // A point behind the camera, on the line of sight, is skipped.
    app.scene.curves.clear();
    StrokeCurve behind;
    behind.points = {app.camera.eye() - app.camera.forward() * 0.5f};
    app.scene.curves.push_back(behind);
    v.press(kCentre);
    EXPECT_EQ(app.dragMode, 9);
    v.release(kCentre);
}

TEST(CurveMode, NewCurveSpacingAsLineAndReleases)
{
    // Points are kept r x max(0.05, Curve Step) x 0.5 apart.
    for (const float step : {0.5f, 0.01f}) {
        View v;
        v.app.curveMode = true;
        v.app.scene.curveStep = step;
        const float gap = v.radius() * std::max(0.05f, step) * 0.5f;
        const std::vector<vec2> path = line(vec2(350, 300), vec2(390, 300), 400);
        v.press(path[0]);
        for (size_t i = 1; i < path.size(); ++i) v.hold(path[i]);
        const std::vector<vec3> drawn = v.app.curvePoints;
        ASSERT_GE(drawn.size(), 3u) << step;
        for (size_t i = 1; i < drawn.size(); ++i) {
            EXPECT_GT(length(drawn[i] - drawn[i - 1]), gap) << step;
            EXPECT_LT(length(drawn[i] - drawn[i - 1]), 1.3f * gap) << step;
        }
        const size_t steps = v.app.scene.undoStack.size();
        v.release(path.back());
        EXPECT_EQ(v.app.status(), "Curve 1: " + std::string(brushName(v.app.brush.kind)) +
                                      " laid along it. Drag its points to change it");
        EXPECT_EQ(v.app.scene.curves.size(), 1u);
        EXPECT_EQ(v.app.scene.undoStack.size(), steps + 1);
        EXPECT_TRUE(v.app.curvePoints.empty());
    }

    // As Line: the press point and the pointer, whatever the path; too short
    // a line makes no curve; a click stays a click and takes the curves away.
    View v;
    App& app = v.app;
    app.curveMode = true;
    app.scene.curveAsLine = 1;
    v.press(vec2(350, 280));
    EXPECT_EQ(app.curvePoints.size(), 1u);
    for (int i = 1; i <= 20; ++i) {
        v.hold(vec2(350 + 5 * float(i), 280 + (i % 2 ? 30.0f : -10.0f)));
        ASSERT_EQ(app.curvePoints.size(), 2u);
        EXPECT_EQ(app.curvePoints[0], v.hitAt(vec2(350, 280)).point);
    }
    v.release(vec2(450, 270));
    EXPECT_EQ(app.scene.curves.size(), 1u);
    v.press(vec2(300, 350));
    v.hold(vec2(300.2f, 350));
    v.release(vec2(300.2f, 350));
    EXPECT_EQ(app.status(), "Drag further to draw a curve");
    EXPECT_EQ(app.scene.curves.size(), 1u);
    v.click(vec2(300, 350));
    EXPECT_EQ(app.status(), "1 curve(s) taken away. What was brushed along them stays");
}

TEST(CurveMode, AClickTakesEveryCurveAwayAndOffTheModelTurnsTheView)
{
    View v;
    App& app = v.app;
    app.curveMode = true;
    for (float y : {150.0f, 200.0f, 450.0f})
        app.scene.curves.push_back(curveUnder(v, {vec2(300, y), vec2(350, y), vec2(500, y)}));
    const size_t steps = app.scene.undoStack.size();

    const Camera camera = app.camera;
    v.press(vec2(10, 10));
    EXPECT_EQ(app.dragMode, 2);
    v.hold(vec2(30, 10));
    EXPECT_NE(app.camera.yaw, camera.yaw);
    v.release(vec2(30, 10));
    EXPECT_EQ(app.scene.curves.size(), 3u);

    app.camera = camera;
    v.click(kCentre);
    EXPECT_TRUE(app.scene.curves.empty());
    EXPECT_EQ(app.status(), "3 curve(s) taken away. What was brushed along them stays");
    EXPECT_EQ(app.scene.undoStack.size(), steps);
}

TEST(CurveMode, DraggingAPointBendsTheCurveAndLaysItAgain)
{
    View v;
    App& app = v.app;
    app.curveMode = true;
    app.scene.curves.push_back(curveUnder(v, line(vec2(320, 300), vec2(480, 300), 8)));
    const std::vector<vec3> before = app.scene.curves[0].points;
    const float r = v.radius();

    // A click on a point, and a move under 0.02 r: nothing moves, the brush
    // is laid along the curve.
    const vec2 at = v.pixel(before[4]);
    const vec2 near(at.x + 0.25f, at.y);
    ASSERT_LT(length(v.hitAt(near).point - before[4]), 0.02f * r);
    v.press(at);
    ASSERT_EQ(app.dragMode, 10);
    ASSERT_EQ(app.curveGrab[1], 4);
    v.hold(near);
    EXPECT_FALSE(app.curveMoved);
    EXPECT_EQ(app.scene.curves[0].points, before);
    const size_t steps = app.scene.undoStack.size();
    v.release(near);
    EXPECT_EQ(app.status(), std::string(brushName(app.brush.kind)) + " laid along the curve");
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(app.curveGrab[0], -1);

    // A real move bends it; the stroke is laid again in place of the first.
    const vec3 start = app.scene.curves[0].points[4];
    v.press(v.pixel(start));
    ASSERT_EQ(app.dragMode, 10);
    v.hold(v.pixel(start) + vec2(0, -30));
    EXPECT_TRUE(app.curveMoved);
    EXPECT_GT(length(app.scene.curves[0].points[4] - start), 0.02f * r);
    v.release(v.pixel(start) + vec2(0, -30));
    EXPECT_EQ(app.status(), "The stroke is laid again along the changed curve");
    EXPECT_EQ(app.scene.undoStack.size(), steps + 1);

    // The curve went away during the drag: the release reports nothing.
    v.press(v.pixel(app.scene.curves[0].points[2]));
    ASSERT_EQ(app.dragMode, 10);
    app.scene.curvesDelete();
    app.setStatus("kept");
    v.hold(kCentre);
    v.release(kCentre);
    EXPECT_EQ(app.status(), "kept");
    EXPECT_EQ(app.curveGrab[0], -1);
}
