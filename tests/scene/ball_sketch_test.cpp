// Sketched balls: the spacing of a stroke, its mirror chain, the taper, the
// optimize pass, erasing, binding soft and hard, following the figure, the
// hit test, and the limits of whole strokes.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/scene.h"

namespace
{
// A figure of a root at the origin and one ball above it, active, no step.
struct Sketch
{
    Scene s;
    Sketch()
    {
        s.morvNew();
        f().balls = {MorvBall{vec3(0, 0, 0), 0.5f, -1}, MorvBall{vec3(0, 2, 0), 0.5f, 0}};
        s.morvRebuild(s.activeTool());
        s.undoStack.clear();
    }
    MorvSub& f() { return s.activeFigure()->ballFigure; }
    std::vector<MorvBall>& balls() { return f().sketchBalls; }
    // One stroke of single points (no sampling in between).
    std::string stroke(const std::vector<vec3>& points, float radius, bool mirror = false)
    {
        s.morvSketchBegin();
        for (vec3 p : points) s.morvSketchPoint(p, radius, mirror);
        return s.morvSketchEnd();
    }
};

std::vector<vec3> row(int n, float step, vec3 from = vec3(3, 0, 0))
{
    std::vector<vec3> p;
    for (int i = 0; i < n; ++i) p.push_back(from + vec3(0, step * float(i), 0));
    return p;
}

bool near(vec3 a, vec3 b, float tol = 1e-5f) { return length(a - b) < tol; }
}  // namespace

TEST(BallSketch, StrokesSpacingMirrorAndTaper)
{
    struct Case
    {
        const char* what;
        std::vector<vec3> points;
        bool mirror;
        std::vector<float> radii;   // of the sketched balls after the stroke
        std::vector<int> parents;
    };
    // Radius 0.1, min dist 0.5: balls at least 0.1 apart.
    const Case cases[] = {
        {"too close", {vec3(3, 0, 0), vec3(3, 0.05f, 0), vec3(3, 0.12f, 0)}, false, {0.1f, 0.1f}, {-1, 0}},
        {"three keep their size", row(3, 0.2f), false, {0.1f, 0.1f, 0.1f}, {-1, 0, 1}},
        {"four taper", row(4, 0.2f), false, {0.06f, 0.085f, 0.085f, 0.06f}, {-1, 0, 1, 2}},
        {"mirror chain", row(2, 0.2f), true, {0.1f, 0.1f, 0.1f, 0.1f}, {-1, -1, 0, 1}},
        {"near the plane", row(2, 0.2f, vec3(0.01f, 0, 0)), true, {0.1f, 0.1f}, {-1, 0}},
    };
    for (const Case& c : cases) {
        Sketch k;
        const std::string text = k.stroke(c.points, 0.1f, c.mirror);
        ASSERT_EQ(k.balls().size(), c.radii.size()) << c.what;
        EXPECT_EQ(text, "a stroke of " + std::to_string(c.radii.size()) + " ball(s); " +
                            std::to_string(c.radii.size()) + " sketched in all")
            << c.what;
        for (size_t i = 0; i < c.radii.size(); ++i) {
            EXPECT_NEAR(k.balls()[i].radius, c.radii[i], 1e-6f) << c.what << " " << i;
            EXPECT_EQ(k.balls()[i].parent, c.parents[i]) << c.what << " " << i;
        }
        ASSERT_EQ(k.s.undoStack.size(), 1u);
        EXPECT_EQ(k.s.undoStack.back()->label, "Morv Sketch: Stroke");
        if (c.mirror && c.radii.size() == 4) {
            EXPECT_TRUE(near(k.balls()[1].center, vec3(-3, 0, 0)));
        }
    }
}

TEST(BallSketch, OptimizeDropsBallsInsideOthersOfTheStroke)
{
    Sketch k;
    k.stroke({vec3(3, 0, 0)}, 0.5f);  // an earlier stroke: one big ball
    k.f().sketchOptimize = true;
    // Its first ball lies inside the earlier stroke's ball.
    EXPECT_EQ(k.stroke({vec3(3, 0.1f, 0), vec3(3, 1, 0), vec3(3, 1.5f, 0)}, 0.2f),
              "a stroke of 2 ball(s); 3 sketched in all");
    EXPECT_TRUE(near(k.balls()[0].center, vec3(3, 0, 0)));
    EXPECT_EQ(k.balls()[0].radius, 0.5f);
    EXPECT_EQ(k.balls()[1].parent, -1);  // the dropped ball's child starts the chain
    // Going back over itself: of two equal balls the earlier one goes.
    EXPECT_EQ(k.stroke({vec3(6, 0, 0), vec3(6, 0.5f, 0), vec3(6, 0, 0)}, 0.2f),
              "a stroke of 2 ball(s); 5 sketched in all");
    EXPECT_TRUE(near(k.balls()[3].center, vec3(6, 0.5f, 0)));
    EXPECT_EQ(k.balls()[4].parent, 3);
    // A later, smaller stroke inside the earlier balls never drops them.
    EXPECT_EQ(k.stroke({vec3(3, 0, 0)}, 0.1f), "a stroke of 0 ball(s); 5 sketched in all");
}

TEST(BallSketch, EraseSplitsChainsAndMirrors)
{
    Sketch k;
    k.stroke(row(5, 0.3f), 0.1f, true);  // two chains of five, x = 3 and x = -3
    ASSERT_EQ(k.balls().size(), 10u);
    // Ray along z through the middle ball of the x = 3 chain.
    const Ray ray{vec3(3, 0.6f, -10), vec3(0, 0, 1)};
    EXPECT_EQ(k.s.morvSketchErase(ray, 0.01f, true, false), 1);
    ASSERT_EQ(k.balls().size(), 9u);
    int roots = 0;
    for (const MorvBall& b : k.balls()) roots += b.parent < 0;
    EXPECT_EQ(roots, 3);  // the cut chain is two chains now
    EXPECT_EQ(k.s.undoStack.back()->label, "Morv Sketch: Erase");
    EXPECT_EQ(k.s.morvSketchErase(Ray{vec3(3, 0.9f, -10), vec3(0, 0, 1)}, 0.01f, false, true), 2);
    EXPECT_EQ(k.balls().size(), 7u);
    const size_t steps = k.s.undoStack.size();
    EXPECT_EQ(k.s.morvSketchErase(Ray{vec3(9, 9, -10), vec3(0, 0, 1)}, 0.01f, true, true), 0);
    EXPECT_EQ(k.s.morvSketchEraseNear(vec3(9, 9, 9), 0.1f), 0);
    EXPECT_EQ(k.s.undoStack.size(), steps);  // nothing in reach, no step
    EXPECT_EQ(k.s.morvSketchEraseNear(vec3(-3, 0, 0), 0.05f), 1);
    EXPECT_EQ(k.s.morvSketchClear(), "6 sketched ball(s) taken away");
    EXPECT_EQ(k.s.morvSketchClear(), "error: nothing is sketched");
}

TEST(BallSketch, BindFollowsSoftAndHard)
{
    struct Case
    {
        float soft;
        vec3 at;      // a sketched ball beside the link from (0,0,0) to (0,2,0)
        vec3 moved;   // where it lands when the upper ball moves by (1, 0, 0)
    };
    const Case cases[] = {
        {1, vec3(0.5f, 1, 0), vec3(1, 1, 0)},        // the middle moves by half
        {1, vec3(0.5f, 0.5f, 0), vec3(0.75f, 0.5f, 0)},
        {0, vec3(0.5f, 0.5f, 0), vec3(0.5f, 0.5f, 0)},  // nearer the root: with it only
        {0, vec3(0.5f, 1.5f, 0), vec3(1.5f, 1.5f, 0)},  // nearer the child: with it only
        {0, vec3(0.2f, 2.4f, 0), vec3(1.2f, 2.4f, 0)},  // beyond the child's end
    };
    for (const Case& c : cases) {
        Sketch k;
        k.f().sketchSoft = c.soft;
        k.stroke({c.at}, 0.1f);
        EXPECT_EQ(k.s.morvSketchBind(), "1 sketched ball(s) are bound to the figure: they go along when it is posed");
        EXPECT_EQ(k.s.undoStack.back()->label, "Morv Sketch: Bind");
        k.s.morvMove(1, vec3(1, 2, 0), true, true);
        EXPECT_TRUE(near(k.balls()[0].center, c.moved, 1e-4f)) << c.soft << " " << c.at.y;
    }

    // Following a root, turning without turning offsets, and balls drawn later.
    Sketch k;
    k.stroke({vec3(0, -0.8f, 0.3f)}, 0.1f);  // nearest the root
    k.s.morvSketchBind();
    k.stroke({vec3(2, 0, 0)}, 0.1f);  // unbound: stays
    ASSERT_EQ(k.f().sketchLinks.size(), 2u);
    EXPECT_EQ(k.f().sketchLinks[1], -1);
    k.s.morvMove(0, vec3(0.5f, 0, 0), true, true);
    EXPECT_TRUE(near(k.balls()[0].center, vec3(0.5f, -0.8f, 0.3f), 1e-4f));
    EXPECT_TRUE(near(k.balls()[1].center, vec3(2, 0, 0)));
    EXPECT_EQ(k.s.morvSketchReset(), "the sketch is not bound to the figure any more (it stays where it is)");
    EXPECT_EQ(k.s.morvSketchReset(), "the sketch is not bound");
    // A binding of the wrong length is emptied by the next rebuild.
    k.f().sketchLinks = {0};
    k.s.morvRebuild(k.s.activeTool());
    EXPECT_TRUE(k.f().sketchLinks.empty());
    EXPECT_TRUE(k.f().sketchOffsets.empty());
}

TEST(BallSketch, HitTestAndRefusals)
{
    Sketch k;
    vec3 p;
    // From the front along +z: the upper ball first, a ray starting inside it skips it.
    EXPECT_TRUE(k.s.morvSketchHit(Ray{vec3(0, 2, -10), vec3(0, 0, 2)}, p));
    EXPECT_TRUE(near(p, vec3(0, 2, -0.5f), 1e-4f));
    // The start-up sphere has no BVH until a stroke begins.
    const Ray side{vec3(0.7f, -0.5f, -10), vec3(0, 0, 1)};
    k.s.tools[0]->mesh().dropBVH();
    EXPECT_FALSE(k.s.morvSketchHit(side, p));
    k.s.morvSketchReach();
    EXPECT_TRUE(k.s.morvSketchHit(side, p));
    EXPECT_FALSE(k.s.morvSketchHit(Ray{vec3(20, 20, -10), vec3(0, 0, 1)}, p));

    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(k.s.morvSketchStroke({vec3(0, 0, 0), vec3(inf, 0, 0)}, 0.1f, false).rfind("error: ", 0), 0u);
    EXPECT_EQ(k.s.morvSketchStroke({vec3(0, 0, 0), vec3(1, 0, 0)}, std::nanf(""), false).rfind("error: ", 0), 0u);
    EXPECT_TRUE(k.s.undoStack.empty());
    EXPECT_EQ(k.s.morvSketchBind(), "error: nothing is sketched yet");
    k.s.morvSketchBegin();
    EXPECT_FALSE(k.s.morvSketchPoint(vec3(0, 0, 0), 0, false));
    EXPECT_FALSE(k.s.morvSketchPoint(vec3(0, std::nanf(""), 0), 0.1f, false));
    k.s.active = 0;
    const char* notFigure = "error: this subtool is not a MorvSphere figure (Tool > MorvSphere makes one)";
    for (const std::string& t : {k.s.morvSketchBegin(), k.s.morvSketchEnd(), k.s.morvSketchClear(),
                                 k.s.morvSketchBind(), k.s.morvSketchReset(),
                                 k.s.morvSketchStroke({vec3(0, 0, 0)}, 1, false)})
        EXPECT_EQ(t, notFigure);
}

TEST(BallSketch, WholeStrokesSpaceEvenlyAndStopAtTheCap)
{
    Sketch k;
    // Two far points: balls every spacing (0.1) to within a quarter of it.
    k.s.morvSketchStroke({vec3(3, 0, 0), vec3(3, 1, 0)}, 0.1f, false);
    ASSERT_GE(k.balls().size(), 8u);
    for (size_t i = 1; i + 1 < k.balls().size(); ++i) {
        const float gap = length(k.balls()[i].center - k.balls()[i - 1].center);
        EXPECT_GE(gap, 0.1f - 1e-5f) << i;
        EXPECT_LE(gap, 0.125f + 1e-5f) << i;
    }
    EXPECT_EQ(k.s.undoStack.size(), 1u);

    // Far points and a tiny radius would ask for billions of samples: the
    // stroke stops once the sketch is full, at once.
    Sketch far;
    const std::string text = far.s.morvSketchStroke({vec3(-1e6f, 0, 0), vec3(1e6f, 0, 0)}, 1e-6f, true);
    EXPECT_LE(far.balls().size(), 20000u);
    EXPECT_GE(far.balls().size(), 19998u) << text;
    EXPECT_FALSE(far.s.morvSketchPoint(vec3(5, 5, 5), 1, false));
}
