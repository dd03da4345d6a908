// Presses and drags on the balls of a figure in a window-less view: adding
// with and without a mirror copy, moving with what hangs from the ball and
// its partner, sizing and turning from the press each frame, Alt+click
// deletes, their statuses and one undo step per drag.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/view_drive.h"

using viewdrive::View;

namespace
{
// The view with a figure of the given balls in hand, below the unit sphere;
// no undo step left.
struct FigureView : View
{
    explicit FigureView(const std::vector<MorvBall>& balls, int density = 14)
    {
        app.scene.morvNew();
        app.scene.activeTool()->ballFigure.balls = balls;
        app.scene.activeTool()->ballFigure.displayDensity = density;
        app.scene.morvRebuild(app.scene.activeTool());
        app.scene.undoStack.clear();
        app.brush.symX = 1;
    }
    std::vector<MorvBall>& balls() { return app.scene.activeTool()->ballFigure.balls; }
    // Where the ray under a pixel meets the figure's ball, and which ball.
    int pick(vec2 p, vec3& q)
    {
        const Ray ray = app.camera.ray(p.x, p.y, 800, 600);
        float t = 0;
        const int b = app.scene.morvPick(ray, &t);
        q = ray.origin + normalize(ray.dir) * t;
        return b;
    }
};

// A root at the origin with a pair of arms, each with a hand.
std::vector<MorvBall> arms()
{
    return {MorvBall{vec3(0, 0, 0), 0.5f, -1},     MorvBall{vec3(0.6f, 0, 0), 0.3f, 0},
            MorvBall{vec3(-0.6f, 0, 0), 0.3f, 0},  MorvBall{vec3(1.0f, 0, 0), 0.2f, 1},
            MorvBall{vec3(-1.0f, 0, 0), 0.2f, 2}};
}

bool near(vec3 a, vec3 b, float tol = 1e-4f) { return length(a - b) < tol; }
}  // namespace

TEST(BallDrags, AddWithXSymmetryNearAndOffThePlane)
{
    struct Case
    {
        vec3 at;     // the model point pressed
        int mirror;  // the mirror copy's parent, -1 none
        bool onPlane;
    };
    const Case cases[] = {
        {vec3(0.02f, 0, 0.5f), -1, true},   // 0.04 radii from the plane: on it, no copy
        {vec3(0.25f, 0, 0.43f), 0, false},  // the root lies on the plane: the copy hangs from it
        {vec3(0.6f, 0, 0.3f), 2, false},    // ball 1's partner is ball 2
    };
    for (const Case& c : cases) {
        FigureView v(arms());
        const vec2 px = v.pixel(c.at);
        vec3 q;
        const int b = v.pick(px, q);
        ASSERT_GE(b, 0) << c.at.x;
        v.press(px);
        ASSERT_EQ(v.app.dragMode, 11) << c.at.x;
        const std::vector<MorvBall>& balls = v.balls();
        ASSERT_EQ(balls.size(), c.mirror >= 0 ? 7u : 6u) << c.at.x;
        const MorvBall& added = balls[5];
        EXPECT_EQ(added.parent, b) << c.at.x;
        if (c.onPlane) {
            EXPECT_EQ(added.center.x, 0.0f);
            EXPECT_TRUE(near(vec3(0, q.y, q.z), added.center));
        } else {
            EXPECT_TRUE(near(q, added.center)) << c.at.x;
            EXPECT_EQ(balls[6].parent, c.mirror);
            EXPECT_TRUE(near(balls[6].center, vec3(-q.x, q.y, q.z)));
        }
        EXPECT_EQ(v.app.scene.activeTool()->ballFigure.selected, 5);
        const float pressed = balls[5].radius;
        // The drag grows the new ball (and its copy) to the pointer.
        v.hold(px + vec2(30, 0));
        v.hold(px + vec2(60, 0));
        const float grown = balls[5].radius;
        EXPECT_GT(grown, pressed);
        if (c.mirror >= 0) { EXPECT_EQ(balls[6].radius, grown); }
        v.release(px + vec2(60, 0));
        EXPECT_EQ(v.app.dragMode, 0);
        EXPECT_EQ(v.app.status(), "A new ball: drag on it to grow the next");
        ASSERT_EQ(v.app.scene.undoStack.size(), 1u);
        EXPECT_EQ(v.app.scene.undoStack[0]->label, "MorvSphere: Add");
        EXPECT_TRUE(v.app.scene.undo());
        EXPECT_EQ(v.app.scene.activeTool()->ballFigure.balls.size(), 5u);
    }

    // Without X symmetry there is never a copy.
    FigureView v(arms());
    v.app.brush.symX = 0;
    v.click(v.pixel(vec3(0.25f, 0, 0.43f)));
    EXPECT_EQ(v.balls().size(), 6u);
}

TEST(BallDrags, AFullFigureRefusesTheAddDrag)
{
    std::vector<MorvBall> balls(2000, MorvBall{vec3(0, 0, 0), 0.5f, 0});
    balls[0].parent = -1;
    FigureView v(balls, 6);
    v.press(v.pixel(vec3(0, 0, 0.5f)));
    EXPECT_EQ(v.app.dragMode, 0);
    EXPECT_EQ(v.balls().size(), 2000u);
    EXPECT_TRUE(v.app.scene.undoStack.empty());
    EXPECT_TRUE(v.app.openError);
    EXPECT_EQ(v.app.errorText, "a figure can have 2000 balls at most");
}

TEST(BallDrags, MoveCarriesTheLimbAndThePartnerMirrors)
{
    FigureView v(arms());
    v.app.gizmoMode = 1;
    const std::vector<MorvBall> start = v.balls();
    const vec2 px = v.pixel(vec3(0.6f, 0, 0.3f));
    v.press(px);
    ASSERT_EQ(v.app.dragMode, 11);
    v.hold(px + vec2(40, -25));
    const std::vector<MorvBall> first = v.balls();
    v.hold(px + vec2(-70, 10));
    v.hold(px + vec2(40, -25));  // the same pointer gives the same figure
    for (size_t i = 0; i < start.size(); ++i) EXPECT_TRUE(near(v.balls()[i].center, first[i].center)) << i;
    const vec3 o = first[1].center - start[1].center;
    EXPECT_GT(length(o), 0.05f);
    EXPECT_TRUE(near(first[3].center - start[3].center, o));
    EXPECT_TRUE(near(first[2].center - start[2].center, vec3(-o.x, o.y, o.z)));
    EXPECT_TRUE(near(first[4].center - start[4].center, vec3(-o.x, o.y, o.z)));
    EXPECT_EQ(first[0].center, start[0].center);
    v.release(px + vec2(40, -25));
    EXPECT_EQ(v.app.status(), "The ball is moved, with what hangs from it");
    ASSERT_EQ(v.app.scene.undoStack.size(), 1u);
    EXPECT_EQ(v.app.scene.undoStack[0]->label, "MorvSphere: Move");

    // A ball on the plane stays on it under X symmetry.
    FigureView w(arms());
    w.app.gizmoMode = 1;
    const vec2 root = w.pixel(vec3(0, 0.3f, 0.4f));
    w.press(root);
    w.hold(root + vec2(50, 20));
    EXPECT_EQ(w.balls()[0].center.x, 0.0f);
    EXPECT_NE(w.balls()[0].center.y, 0.0f);
}

TEST(BallDrags, SizeAndTurnReplaceEachFrame)
{
    struct Case
    {
        int gizmo;
        const char* status;
        const char* step;
    };
    for (const Case& c : {Case{3, "The ball has its new size", "MorvSphere: Size"},
                          Case{2, "The limb is turned about its joint", "MorvSphere: Turn"}}) {
        FigureView v(arms());
        v.app.gizmoMode = c.gizmo;
        v.app.scene.activeTool()->ballFigure.skinPreview = 1;
        const std::vector<MorvBall> start = v.balls();
        const vec2 px = v.pixel(vec3(0.6f, 0, 0.3f));
        v.press(px);
        EXPECT_EQ(v.app.scene.activeTool()->ballFigure.skinPreview, 0);
        v.hold(px + vec2(30, -20));
        const std::vector<MorvBall> first = v.balls();
        v.hold(px + vec2(80, 40));
        v.hold(px + vec2(30, -20));
        for (size_t i = 0; i < start.size(); ++i) {
            EXPECT_TRUE(near(v.balls()[i].center, first[i].center)) << c.gizmo << " " << i;
            EXPECT_FLOAT_EQ(v.balls()[i].radius, first[i].radius) << c.gizmo << " " << i;
        }
        if (c.gizmo == 3) {
            EXPECT_NE(first[1].radius, start[1].radius);
            EXPECT_EQ(first[2].radius, first[1].radius);  // the partner follows
            EXPECT_EQ(first[3].radius, start[3].radius);
            // A pointer far away overflows the growth: the last finite size stays.
            v.hold(vec2(400, -1e7f));
            EXPECT_TRUE(std::isfinite(v.balls()[1].radius));
            EXPECT_GT(v.balls()[1].radius, 0);
        } else {
            // Ball 1 stays, its hand turns about it; the partner's hand mirrors.
            EXPECT_EQ(first[1].center, start[1].center);
            const vec3 d = first[3].center - start[3].center;
            EXPECT_GT(length(d), 1e-3f);
            EXPECT_NEAR(length(first[3].center - first[1].center), 0.4f, 1e-4f);
            const vec3 e = first[4].center - start[4].center;
            EXPECT_TRUE(near(e, vec3(-d.x, d.y, d.z), 1e-3f));
        }
        v.release(px + vec2(30, -20));
        EXPECT_EQ(v.app.status(), c.status);
        ASSERT_EQ(v.app.scene.undoStack.size(), 1u);
        EXPECT_EQ(v.app.scene.undoStack[0]->label, c.step);
        EXPECT_TRUE(v.app.scene.undo());
        for (size_t i = 0; i < start.size(); ++i) EXPECT_EQ(v.balls()[i].center, start[i].center);
    }
}

TEST(BallDrags, AltClickDeletesTheRightPartner)
{
    struct Case
    {
        vec3 at;
        size_t left;
    };
    // Ball 1's partner (2) comes later and shifts down; ball 2's comes first.
    for (const Case& c : {Case{vec3(0.6f, 0, 0.3f), 3}, Case{vec3(-0.6f, 0, 0.3f), 3}}) {
        FigureView v(arms());
        v.press(v.pixel(c.at), true);
        v.release(v.pixel(c.at));
        EXPECT_EQ(v.app.dragMode, 0);
        const std::vector<MorvBall>& b = v.balls();
        ASSERT_EQ(b.size(), c.left) << c.at.x;
        EXPECT_EQ(b[1].center, vec3(1.0f, 0, 0)) << c.at.x;
        EXPECT_EQ(b[2].center, vec3(-1.0f, 0, 0)) << c.at.x;
        EXPECT_EQ(b[1].parent, 0);
        EXPECT_EQ(b[2].parent, 0);
        EXPECT_EQ(v.app.status(), "The ball is deleted");
    }
    // The first ball is refused into the error box.
    FigureView v(arms());
    v.press(v.pixel(vec3(0, 0.3f, 0.4f)), true);
    EXPECT_EQ(v.balls().size(), 5u);
    EXPECT_TRUE(v.app.openError);
    EXPECT_EQ(v.app.errorText, "the first ball cannot be deleted (delete the subtool instead)");
    EXPECT_TRUE(v.app.scene.undoStack.empty());

    // A press beside every ball turns the view.
    FigureView off(arms());
    off.press(vec2(5, 5));
    EXPECT_EQ(off.app.dragMode, 2);
}
