// Ball figures: the record, making figures, the ball edits with their
// refusals and undo steps, picking, mirror partners and turning limbs.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "scene/scene.h"

namespace
{
// The standing figure's parents, in ball order.
const std::vector<int> kStandingParents = {-1, 0, 1, 2, 3, 2, 5, 6, 7, 0, 9, 10, 11, 2, 13, 14, 15, 0, 17, 18, 19};

std::vector<int> parents(const Scene& s)
{
    // Reads the active subtool, so a scene must have one before this is called.
    std::vector<int> out;
    for (const MorvBall& b : s.activeTool()->ballFigure.balls) out.push_back(b.parent);
    return out;
}

// A scene whose only subtool is the standing figure made with no model in
// hand (3.4 units tall, standing on y = 0); no undo step left.
void standing(Scene& s)
{
    // Clearing the active index first makes the new figure independent of the starting model's
    // size and puts it at index 0. The starting model is then at index 1 and can be erased, after
    // which the figure is the only subtool.
    s.active = -1;
    s.morvFigure();
    s.tools.erase(s.tools.begin() + 1);
    s.active = 0;
    s.undoStack.clear();
}

// A scene holding only a figure of the given balls.
void figureOf(Scene& s, const std::vector<MorvBall>& balls)
{
    s.active = -1;
    s.morvNew();
    s.tools.erase(s.tools.begin() + 1);
    s.active = 0;
    s.undoStack.clear();
    // Writes the balls straight into the record, past the checks that the edit calls make, so a
    // test can also set up broken parents. The rebuild afterwards brings the display in line with
    // them.
    s.tools[0]->ballFigure.balls = balls;
    s.morvRebuild(s.tools[0].get());
}

bool near(vec3 a, vec3 b, float tol = 1e-5f) { return length(a - b) < tol; }
}  // namespace

TEST(BallRecord, DefaultsCopiesAndTheTreeRule)
{
    const SubTool fresh;
    const MorvSub& d = fresh.ballFigure;
    EXPECT_FALSE(d.isFigure);
    EXPECT_TRUE(d.balls.empty() && d.sketchBalls.empty() && d.sketchLinks.empty() && d.sketchBlend.empty());
    EXPECT_TRUE(d.sketchOffsets.empty() && d.topoPoints.empty() && d.topoNormals.empty() && d.topoEdges.empty());
    EXPECT_EQ(d.selected, 0);
    EXPECT_EQ(d.skinPreview, 0);
    EXPECT_FALSE(d.sketchEdit);
    EXPECT_FALSE(d.sketchOptimize);
    EXPECT_FLOAT_EQ(d.sketchMinDist, 0.5f);
    EXPECT_FLOAT_EQ(d.sketchSoft, 1.0f);
    // -1 stands for no ball or no point in the index fields. The selected ball is the exception
    // and starts at 0, the first ball.
    EXPECT_EQ(d.strokeLast, -1);
    EXPECT_EQ(d.strokeLastMirror, -1);
    EXPECT_EQ(d.strokeStart, 0u);
    EXPECT_EQ(d.topoSelected, -1);
    EXPECT_FALSE(d.topoEdit);
    EXPECT_FLOAT_EQ(d.topoSmooth, 0.2f);
    EXPECT_FLOAT_EQ(d.topoThickness, 0);
    EXPECT_TRUE(d.topoProject && d.topoMulti);
    EXPECT_FLOAT_EQ(d.topoStrength, 1);
    EXPECT_FLOAT_EQ(d.topoRange, 0.2f);

    SubTool t;
    MorvSub& f = t.ballFigure;
    f.isFigure = true;
    // Each list gets at least one entry, since a list missed by the copy would go unnoticed if it
    // were empty in the source too.
    f.balls = {MorvBall{vec3(1, 2, 3), 0.5f, -1}, MorvBall{vec3(0, 1, 0), 0.25f, 0}};
    f.sketchBalls = {MorvBall{vec3(4, 5, 6), 0.1f, -1}};
    f.sketchLinks = {1};
    f.sketchBlend = {0.5f};
    f.sketchOffsets = {vec3(0.1f, 0, 0)};
    f.topoPoints = {vec3(1, 0, 0), vec3(0, 1, 0)};
    f.topoNormals = {vec3(0, 0, 1), vec3(0, 0, 1)};
    f.topoEdges = {{0, 1}};
    const SubTool copy(t);
    const MorvSub& c = copy.ballFigure;
    EXPECT_TRUE(c.isFigure);
    ASSERT_EQ(c.balls.size(), 2u);
    EXPECT_EQ(c.balls[1].center, vec3(0, 1, 0));
    EXPECT_EQ(c.balls[1].parent, 0);
    EXPECT_EQ(c.sketchBalls.size(), 1u);
    EXPECT_EQ(c.sketchLinks, f.sketchLinks);
    EXPECT_EQ(c.sketchBlend, f.sketchBlend);
    EXPECT_EQ(c.sketchOffsets, f.sketchOffsets);
    EXPECT_EQ(c.topoPoints, f.topoPoints);
    EXPECT_EQ(c.topoNormals, f.topoNormals);
    EXPECT_EQ(c.topoEdges, f.topoEdges);

    // Parents that break the rule (from a damaged file) are skipped: no link
    // is drawn, a carried move and a turn do not follow them.
    Scene s;
    // The three bad parents differ in kind: 5 is past the end, -7 is negative but not the root's
    // -1, and 3 is the ball itself. Following the last one would loop for ever.
    figureOf(s, {MorvBall{vec3(0, 0, 0), 1, -1}, MorvBall{vec3(3, 0, 0), 1, 5}, MorvBall{vec3(0, 3, 0), 1, -7},
                 MorvBall{vec3(0, 0, 3), 1, 3}});
    const Mesh ball = prim::sphere(1, 14);
    // Four balls at the default density of 14 and no links. One link drawn to a bad parent would
    // raise the count.
    EXPECT_EQ(s.tools[0]->mesh().faceCount(), 4 * ball.faceCount());
    EXPECT_EQ(s.morvMove(0, vec3(1, 0, 0), true, false), "ball 1 moved, with everything that hangs from it");
    EXPECT_EQ(s.tools[0]->ballFigure.balls[1].center, vec3(3, 0, 0));
    EXPECT_EQ(s.tools[0]->ballFigure.balls[3].center, vec3(0, 0, 3));
    // Balls 1 to 3 do not count as hanging from ball 0, so the turn is refused as it would be for
    // a lone ball.
    EXPECT_EQ(s.morvTurn(0, vec3(0, 0, 1), 30, false, true), "error: the first ball has nothing hanging from it to turn");
}

TEST(BallFigures, MakingFiguresWithAndWithoutAModel)
{
    // No subtool in hand: one ball of radius 0.5 at the origin.
    Scene bare;
    bare.active = -1;
    EXPECT_EQ(bare.morvNew(), "subtool 1 is a MorvSphere figure with one ball: drag on a ball to grow another from it");
    {
        const SubTool& t = *bare.tools[0];
        ASSERT_EQ(t.ballFigure.balls.size(), 1u);
        EXPECT_EQ(t.ballFigure.balls[0].center, vec3(0, 0, 0));
        EXPECT_FLOAT_EQ(t.ballFigure.balls[0].radius, 0.5f);
        EXPECT_EQ(t.ballFigure.balls[0].parent, -1);
    }

    // Beside the unit sphere: 0.14 of the box diagonal, 1.6 radii above it.
    Scene s;
    const std::string before = s.tools[0]->name;
    EXPECT_EQ(s.morvNew(), "subtool 2 is a MorvSphere figure with one ball: drag on a ball to grow another from it");
    ASSERT_EQ(s.tools.size(), 2u);
    EXPECT_EQ(s.active, 1);
    const SubTool& t = *s.tools[1];
    EXPECT_EQ(t.name, "MorvSpheres");
    EXPECT_TRUE(t.ballFigure.isFigure);
    // The unit sphere's box is 2 on a side, so its diagonal is the root of 12, or 3.464. The
    // radius is then 0.485 and the centre lies at y = 1 + 1.6 * 0.485 = 1.776.
    const float r = 0.14f * std::sqrt(12.0f);
    EXPECT_NEAR(t.ballFigure.balls[0].radius, r, 1e-4f);
    EXPECT_TRUE(near(t.ballFigure.balls[0].center, vec3(0, 1 + 1.6f * r, 0), 1e-4f));
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Append");
    EXPECT_EQ(s.tools[0]->name, before);

    // The standing figure beside a model 2 units tall.
    EXPECT_TRUE(s.undo());
    EXPECT_EQ(s.tools.size(), 1u);
    EXPECT_EQ(s.morvFigure(), "subtool 2 is a standing MorvSphere figure of 21 balls");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Append");
    // The call leaves the new figure active, which is what parents() reads.
    EXPECT_EQ(parents(s), kStandingParents);
    const MorvSub& f = s.tools[1]->ballFigure;
    // Ball 4 sits at 0.92 of the figure's height. The model stands on y = -1 and is 2 tall, so the
    // ball is 0.92 * 2 = 1.84 above its base. The scene without a model below uses the same share
    // of 3.4.
    EXPECT_NEAR(f.balls[4].center.y - -1.0f, 1.84f, 1e-4f);
    EXPECT_NEAR(f.balls[0].center.z, 1 + 0.6f, 1e-4f);
    EXPECT_NEAR(f.balls[0].radius, 0.15f, 1e-5f);
    EXPECT_EQ(f.selected, 0);
    for (int i = 0; i < 21; ++i)
        if (std::fabs(f.balls[size_t(i)].center.x) > 1e-4f) { EXPECT_GE(s.morvTwin(i), 0) << i; }
    // Balls 5 and 13 begin the two chains that hang from ball 2, and 20 and 12 end the two that
    // hang from ball 0. Ball 3 lies on the mirror plane and so has no partner.
    EXPECT_EQ(s.morvTwin(5), 13);
    EXPECT_EQ(s.morvTwin(20), 12);
    EXPECT_EQ(s.morvTwin(3), -1);

    // Without a model the figure is 3.4 units tall on y = 0.
    Scene alone;
    standing(alone);
    EXPECT_NEAR(alone.tools[0]->ballFigure.balls[4].center.y, 0.92f * 3.4f, 1e-4f);
}

TEST(BallFigures, EditsAsATable)
{
    // Each row makes one call on a new standing figure. A row with an undo label expects one step,
    // a rebuild and a clean undo, and a row without one expects nothing to have changed.
    struct Case
    {
        const char* what;
        std::function<std::string(Scene&)> call;
        std::string status;
        const char* step;  // undo label; null when refused
        std::vector<int> parents;  // empty: the standing figure's, unchanged
        int selected;
    };
    const vec3 p(0.5f, 1, 0.2f);
    const float inf = INFINITY, nan = NAN;
    std::vector<int> added = kStandingParents;
    added.push_back(0);
    // Ball 5 is gone, so its child takes over its parent 2, and indices above 5 drop by one. Old
    // ball 6 becomes 5 with parent 2, and old ball 7 becomes 6 with parent 5. The selection goes
    // to the parent, ball 2.
    const std::vector<int> deleted = {-1, 0, 1, 2, 3, 2, 5, 6, 0, 8, 9, 10, 2, 12, 13, 14, 0, 16, 17, 18};
    // The new ball takes index 1 with parent 0, and the old ball 1 becomes 2 and hangs from it.
    // References to index 1 or higher rise by one, while other children of ball 0 keep parent 0.
    const std::vector<int> inserted = {-1, 0, 1, 2, 3, 4, 3, 6, 7, 8, 0, 10, 11, 12, 3, 14, 15, 16, 0, 18, 19, 20};
    // Status texts count balls from 1 and the calls count from 0, so morvAdd with parent 0 reports
    // that the ball grows from ball 1.
    const std::string noBall = "error: there is no such ball";
    const std::string noSize = "error: a ball needs a size above 0";
    const std::string noCentre = "error: a ball needs a centre of finite numbers";
    const std::string noLink = "error: pick a ball that hangs from another";
    const Case cases[] = {
        {"add", [&](Scene& s) { return s.morvAdd(0, p, 0.1f, true); }, "ball 22 grows from ball 1", "MorvSphere: Add",
         added, 21},
        {"add, no parent", [&](Scene& s) { return s.morvAdd(21, p, 0.1f, true); },
         "error: there is no such ball to grow from", nullptr, {}, 0},
        {"add, size 0", [&](Scene& s) { return s.morvAdd(0, p, 0, true); }, noSize, nullptr, {}, 0},
        {"add, size NaN", [&](Scene& s) { return s.morvAdd(0, p, nan, true); }, noSize, nullptr, {}, 0},
        {"add, size inf", [&](Scene& s) { return s.morvAdd(0, p, inf, true); }, noSize, nullptr, {}, 0},
        {"add, centre inf", [&](Scene& s) { return s.morvAdd(0, vec3(inf, 0, 0), 1, true); }, noCentre, nullptr, {}, 0},
        {"move carried", [&](Scene& s) { return s.morvMove(2, p, true, true); },
         "ball 3 moved, with everything that hangs from it", "MorvSphere: Move", {}, 2},
        {"move alone", [&](Scene& s) { return s.morvMove(2, p, false, true); }, "ball 3 moved", "MorvSphere: Move", {}, 2},
        {"move, no ball", [&](Scene& s) { return s.morvMove(-1, p, true, true); }, noBall, nullptr, {}, 0},
        {"move, centre NaN", [&](Scene& s) { return s.morvMove(1, vec3(0, nan, 0), true, true); }, noCentre, nullptr, {},
         0},
        {"size", [&](Scene& s) { return s.morvRadius(4, 0.2f, true); }, "ball 5 has radius 0.2", "MorvSphere: Size", {},
         4},
        {"size, no ball", [&](Scene& s) { return s.morvRadius(21, 0.2f, true); }, noBall, nullptr, {}, 0},
        {"size, negative", [&](Scene& s) { return s.morvRadius(4, -1, true); }, noSize, nullptr, {}, 0},
        {"size, inf", [&](Scene& s) { return s.morvRadius(4, inf, true); }, noSize, nullptr, {}, 0},
        {"delete", [&](Scene& s) { return s.morvDelete(5); }, "the ball is deleted; 20 left", "MorvSphere: Delete",
         deleted, 2},
        {"delete the first", [&](Scene& s) { return s.morvDelete(0); },
         "error: the first ball cannot be deleted (delete the subtool instead)", nullptr, {}, 0},
        {"delete, no ball", [&](Scene& s) { return s.morvDelete(21); }, noBall, nullptr, {}, 0},
        {"insert", [&](Scene& s) { return s.morvInsert(1); }, "ball 2 is new, in the middle of the link",
         "MorvSphere: Insert", inserted, 1},
        {"insert at the first", [&](Scene& s) { return s.morvInsert(0); }, noLink, nullptr, {}, 0},
        {"insert, no ball", [&](Scene& s) { return s.morvInsert(21); }, noLink, nullptr, {}, 0},
    };
    for (const Case& c : cases) {
        Scene s;
        standing(s);
        // One sketched ball bound to the link of ball 2.
        s.tools[0]->ballFigure.sketchBalls.resize(1);
        // Holds a ball index, here 1 for the link between ball 1 and its parent. Links, blends and
        // offsets run parallel to the sketched balls, so each gets one entry.
        s.tools[0]->ballFigure.sketchLinks = {1};
        s.tools[0]->ballFigure.sketchBlend = {0.5f};
        s.tools[0]->ballFigure.sketchOffsets = {vec3()};
        const std::vector<MorvBall> before = s.tools[0]->ballFigure.balls;
        const int32_t changes = s.tools[0]->changeCount;
        EXPECT_EQ(c.call(s), c.status) << c.what;
        const MorvSub& f = s.tools[0]->ballFigure;
        EXPECT_EQ(parents(s), c.parents.empty() ? kStandingParents : c.parents) << c.what;
        EXPECT_EQ(f.selected, c.selected) << c.what;
        // A refusal must leave the record and the display alone. An unchanged change counter shows
        // that no rebuild took place.
        if (!c.step) {
            EXPECT_TRUE(s.undoStack.empty()) << c.what;
            EXPECT_EQ(s.tools[0]->changeCount, changes) << c.what;
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(f.balls[i].center, before[i].center) << c.what;
                EXPECT_EQ(f.balls[i].radius, before[i].radius) << c.what;
            }
            continue;
        }
        ASSERT_EQ(s.undoStack.size(), 1u) << c.what;
        EXPECT_EQ(s.undoStack[0]->label, c.step) << c.what;
        EXPECT_GT(s.tools[0]->changeCount, changes) << c.what;
        // Delete and insert unbind the sketch; the others keep it.
        const bool unbinds = c.step == std::string("MorvSphere: Delete") || c.step == std::string("MorvSphere: Insert");
        // Deleting and inserting renumber the balls, so a stored link index could afterwards name
        // a different link. Adding appends at the end, and moving or resizing keeps the order, so
        // those indices stay valid.
        EXPECT_EQ(f.sketchLinks.empty(), unbinds) << c.what;
        EXPECT_TRUE(s.undo()) << c.what;
        EXPECT_EQ(parents(s), kStandingParents) << c.what;
        // Ball 2 is the one the move rows displace, so this shows that undo restores centres as
        // well as parents.
        EXPECT_EQ(s.tools[0]->ballFigure.balls[2].center, before[2].center) << c.what;
    }

    // What moves, and the inserted ball.
    Scene s;
    standing(s);
    const std::vector<MorvBall> before = s.tools[0]->ballFigure.balls;
    const vec3 to = before[2].center + vec3(0.3f, -0.2f, 0.1f);
    s.morvMove(2, to, true, false);
    for (size_t i = 0; i < before.size(); ++i) {
        // Ball 2 carries the chains 3 to 4, 5 to 8 and 13 to 16, which hang from it directly or
        // through others. Ball 1 is its parent, and the chains from 9 and 17 hang from ball 0, so
        // these stay.
        const bool moves = (i >= 2 && i <= 8) || (i >= 13 && i <= 16);
        const vec3 want = moves ? before[i].center + vec3(0.3f, -0.2f, 0.1f) : before[i].center;
        EXPECT_TRUE(near(s.tools[0]->ballFigure.balls[i].center, want)) << i;
    }
    // The last argument of morvMove was false, which moves the balls without recording a step.
    EXPECT_TRUE(s.undoStack.empty());
    Scene ins;
    standing(ins);
    ins.morvInsert(1);
    // The inserted ball takes the index that was asked for, so balls 0 and 1 of the earlier copy
    // are the two ends of the divided link.
    const MorvBall& mid = ins.tools[0]->ballFigure.balls[1];
    EXPECT_TRUE(near(mid.center, (before[0].center + before[1].center) * 0.5f));
    EXPECT_FLOAT_EQ(mid.radius, (before[0].radius + before[1].radius) * 0.5f);

    // Every edit on a subtool that is not a figure.
    Scene plain;
    // A new scene starts with an ordinary mesh. The calls below have usable arguments otherwise,
    // so the missing figure is what gets them refused.
    const std::string notFigure = "error: this subtool is not a MorvSphere figure (Tool > MorvSphere makes one)";
    EXPECT_EQ(plain.morvAdd(0, p, 1, true), notFigure);
    EXPECT_EQ(plain.morvMove(0, p, true, true), notFigure);
    EXPECT_EQ(plain.morvRadius(0, 1, true), notFigure);
    EXPECT_EQ(plain.morvDelete(1), notFigure);
    EXPECT_EQ(plain.morvInsert(1), notFigure);
    EXPECT_EQ(plain.morvTurn(1, vec3(0, 0, 1), 10, true, true), notFigure);
    EXPECT_TRUE(plain.undoStack.empty());
}

TEST(BallFigures, TheBallLimit)
{
    Scene s;
    // One ball below the limit of 2000. The loop then strings them into a chain, so that each
    // parent comes before its child.
    std::vector<MorvBall> balls(1999, MorvBall{vec3(0, 0, 0), 0.1f, -1});
    for (size_t i = 1; i < balls.size(); ++i) {
        balls[i].parent = int(i) - 1;
        balls[i].center = vec3(0, float(i) * 0.01f, 0);
    }
    figureOf(s, balls);
    // Ball 2000 is still accepted, which puts the limit after it and not before. The undo step it
    // records is cleared, so the two refusals can be checked against an empty stack.
    EXPECT_EQ(s.morvAdd(1998, vec3(0, 30, 0), 0.1f, true), "ball 2000 grows from ball 1999");
    s.undoStack.clear();
    EXPECT_EQ(s.morvAdd(0, vec3(1, 0, 0), 0.1f, true), "error: a figure can have 2000 balls at most");
    EXPECT_EQ(s.morvInsert(5), "error: a figure can have 2000 balls at most");
    EXPECT_EQ(s.tools[0]->ballFigure.balls.size(), 2000u);
    EXPECT_TRUE(s.undoStack.empty());
}

TEST(BallFigures, PickingTiesInsideAndMisses)
{
    Scene s;
    // Ball 1 and ball 2 touch the ray at the same distance; ball 0 holds the
    // ray's origin; ball 3 is behind it.
    figureOf(s, {MorvBall{vec3(0, 0, 0), 1, -1}, MorvBall{vec3(0.5f, 0, 5), 1, 0}, MorvBall{vec3(-0.5f, 0, 5), 1, 0},
                 MorvBall{vec3(0, 0, -5), 1, 0}});
    float t = -1;
    // The direction has length 2, yet t is a true distance, as if it had length 1. Both balls lie
    // 0.5 off the ray, so it enters them at 5 - sqrt(1 - 0.25) = 4.134. On a tie the lower index
    // wins.
    EXPECT_EQ(s.morvPick(Ray{vec3(0, 0, 0), vec3(0, 0, 2)}, &t), 1);
    EXPECT_NEAR(t, 5 - std::sqrt(0.75f), 1e-5f);
    EXPECT_EQ(s.morvPick(Ray{vec3(0, 0, 0), vec3(0, 0, -1)}, &t), 3);
    EXPECT_NEAR(t, 4, 1e-5f);
    // The ray starts inside ball 0 and meets nothing else along x. A ball that holds the origin
    // cannot be picked, so this is a miss, and a miss writes 1e30 to t.
    EXPECT_EQ(s.morvPick(Ray{vec3(0, 0, 0), vec3(1, 0, 0)}, &t), -1);
    EXPECT_EQ(t, 1e30f);
    // A zero direction looks along +z.
    EXPECT_EQ(s.morvPick(Ray{vec3(0, 0, -10), vec3(0, 0, 0)}, nullptr), 3);

    Scene plain;
    t = 7;
    EXPECT_EQ(plain.morvPick(Ray{vec3(0, 0, 5), vec3(0, 0, -1)}, &t), -1);
    // On a subtool that is not a figure the call returns before it touches t, unlike a miss on a
    // figure.
    EXPECT_EQ(t, 7);
}

TEST(BallFigures, TwinTolerances)
{
    struct Case
    {
        vec3 ball;
        vec3 other;
        float otherRadius;
        int twin;
    };
    // The tested ball has radius 1. A partner may be off by 0.03 in place or in radius but not by
    // 0.05. The first ball lies 0.01 from the mirror plane, which counts as on it, so even an
    // exact mirror image is no partner.
    const Case cases[] = {
        {vec3(0.01f, 0, 0), vec3(-0.01f, 0, 0), 1, -1},  // on the plane
        {vec3(1, 0, 0), vec3(-1.03f, 0, 0), 1, 1},
        {vec3(1, 0, 0), vec3(-1, 0, 0), 1.03f, 1},
        {vec3(1, 0, 0), vec3(-1.05f, 0, 0), 1, -1},
        {vec3(1, 0, 0), vec3(-1, 0, 0), 1.05f, -1},
    };
    for (const Case& c : cases) {
        Scene s;
        figureOf(s, {MorvBall{c.ball, 1, -1}, MorvBall{c.other, c.otherRadius, 0}});
        EXPECT_EQ(s.morvTwin(0), c.twin) << c.other.x << " " << c.otherRadius;
    }
    Scene s;
    figureOf(s, {MorvBall{vec3(1, 0, 0), 1, -1}});
    // With one ball in the figure, 1 is just past the end and -1 lies before the start. Both must
    // give no partner and read nothing.
    EXPECT_EQ(s.morvTwin(1), -1);
    EXPECT_EQ(s.morvTwin(-1), -1);
}

TEST(BallFigures, TurningLimbs)
{
    Scene s;
    standing(s);
    const std::vector<MorvBall> before = s.tools[0]->ballFigure.balls;
    const vec3 c = before[2].center;
    // The axis has length 2 and must be brought to length 1 before use. A quarter turn about z
    // takes an offset (x, y, z) from the pivot to (-y, x, z), which is what the loop expects.
    EXPECT_EQ(s.morvTurn(2, vec3(0, 0, 2), 90, true, true), "10 ball(s) turned 90 degrees about ball 3");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "MorvSphere: Turn");
    const MorvSub& f = s.tools[0]->ballFigure;
    for (size_t i = 0; i < before.size(); ++i) {
        // The ball turned about stays in place, and the balls hanging from it turn: six in 3 to 8
        // and four in 13 to 16, which makes the 10 of the status.
        const bool turns = (i >= 3 && i <= 8) || (i >= 13 && i <= 16);
        const vec3 d = before[i].center - c;
        const vec3 want = turns ? c + vec3(-d.y, d.x, d.z) : before[i].center;
        EXPECT_TRUE(near(f.balls[i].center, want, 1e-4f)) << i;
        EXPECT_EQ(f.balls[i].radius, before[i].radius) << i;
    }
    EXPECT_EQ(f.selected, 2);

    // A leaf turns about its parent; no step and no rebuild when asked so.
    const int32_t changes = s.tools[0]->changeCount;
    // Index 4 has no children, so it turns itself about its parent, index 3, which the status
    // calls ball 4 because it counts from 1. The selection goes to the ball that was asked for,
    // not to the pivot.
    EXPECT_EQ(s.morvTurn(4, vec3(1, 0, 0), 45, false, false), "1 ball(s) turned 45 degrees about ball 4");
    EXPECT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.tools[0]->changeCount, changes);
    // A turn keeps the distance to the pivot. The first turn moved both balls together, so the
    // distance in the earlier copy still applies.
    EXPECT_NEAR(length(f.balls[4].center - f.balls[3].center), length(before[4].center - before[3].center), 1e-4f);
    EXPECT_EQ(f.selected, 4);

    // Zero degrees moves nothing and still counts and selects.
    const std::vector<MorvBall> now = f.balls;
    // The first ball carries the other 20, so the count covers everything except the pivot, even
    // at 0 degrees.
    EXPECT_EQ(s.morvTurn(0, vec3(0, 1, 0), 0, false, true), "20 ball(s) turned 0 degrees about ball 1");
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(near(f.balls[i].center, now[i].center)) << i;
    EXPECT_EQ(f.selected, 0);

    // Refusals leave no step.
    struct Refusal
    {
        int n;
        vec3 axis;
        float degrees;
        const char* status;
    };
    // The rows cover a missing ball, an axis too short to give a direction, an axis that is not a
    // number and an infinite angle.
    const Refusal refusals[] = {
        {21, vec3(0, 0, 1), 10, "error: there is no such ball"},
        {2, vec3(0, 0, 1e-7f), 10, "error: the axis to turn about has no direction"},
        {2, vec3(NAN, 0, 1), 10, "error: the axis and the angle must be finite numbers"},
        {2, vec3(0, 0, 1), INFINITY, "error: the axis and the angle must be finite numbers"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(s.morvTurn(r.n, r.axis, r.degrees, true, true), r.status);
        // The one step on the stack is the first turn of this test. The turns after it passed
        // false for the undo argument and added none.
        EXPECT_EQ(s.undoStack.size(), 1u) << r.status;
    }
    Scene one;
    figureOf(one, {MorvBall{vec3(0, 0, 0), 1, -1}});
    // A lone root has neither children to turn nor a parent to turn about, so the call is refused.
    EXPECT_EQ(one.morvTurn(0, vec3(0, 0, 1), 10, true, true),
              "error: the first ball has nothing hanging from it to turn");
    EXPECT_TRUE(one.undoStack.empty());
}
