// The `morvsphere topo` and `morvsphere project` words on the start-up
// sphere: each sub-word's checks and replies, the undo steps, the settings
// they store, points laid on the sphere, and the preview made again only
// while the adaptive skin shows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/prim.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
// Sends single script lines to a scene and checks the reply text, the undo count and the figure's
// stored fields. A Words object builds its own scene from one of the starts, points a ScriptEnv at
// it and passes lines through scripttest::reply, so rows and blocks with their own object share no
// state. One table covers the replies and what a refused line leaves alone. The later tests run
// several lines on one scene, where order counts: they check stored values, where points land, and
// which mesh the active subtool shows.
enum Start
{
    kPlain,     // the start-up sphere, no figure
    kFigure,    // a new figure in hand, no topology
    kTriangle,  // the figure with an open strip of three points on the sphere
};

// Compared in full, so a change to the word's help text must be repeated here, down to the three
// spaces between the two halves. Some sub-words (add, take, make, delete) answer a wrong argument
// count with a shorter usage line of their own.
const char kUsage[] =
    "FAIL: usage: morvsphere topo add x y z | click n | select n|none | delete n | clear | take n|next | info | edit "
    "on|off | presubdiv n | smooth v | strip n | thickness v | make   |   morvsphere project on|off | multi on|off | "
    "strength v | range v";

void build(Scene& s, Start start)
{
    if (start == kPlain) return;
    s.morvNew();
    if (start == kTriangle) {
        MorvSub& f = s.activeTool()->ballFigure;
        // The points lie close to the unit sphere: for the second, 0.2 squared plus 0.98 squared
        // is 1.0004. That is why the next line can use the positions as normals without
        // normalizing.
        f.topoPoints = {{0, 0, 1}, {0.2f, 0, 0.98f}, {0, 0.2f, 0.98f}};
        f.topoNormals = f.topoPoints;
        // Indices count from 0 here, while the script words count from 1. The edge from the third
        // point back to the first is left out, so clicking point 1 is what closes the polygon.
        f.topoEdges = {{0, 1}, {1, 2}};
        // The third point is selected, the open end of the strip. The click row in the table joins
        // from it and expects 3 edges and 1 polygon.
        f.topoSelected = 2;
    }
    // Drops whatever making the figure recorded, so that the steps expected in the table are those
    // of the tested line alone.
    s.undoStack.clear();
}

struct Words
{
    Scene s;
    ScriptEnv env;
    explicit Words(Start start)
    {
        build(s, start);
        // env keeps the address of the member s, so a copied Words would still drive the scene of
        // the object it was copied from.
        env.scene = &s;
        // Symmetry is off so that one add lays one point. The mirror case turns it on itself.
        env.brush.symX = 0;
    }
    std::string operator()(const std::string& line) { return scripttest::reply(env, line); }
    MorvSub& figure() { return s.activeTool()->ballFigure; }
};
}  // namespace

TEST(MorvTopoWord, LinesAndReplies)
{
    // The settings of a fresh figure as info prints them. A changed default has to be changed here
    // and in the last row of the table, which differs in its counts.
    const std::string info0 =
        "topology: 0 point(s), 0 edge(s), 0 polygon(s); presubdiv 1, smooth 0.2, max strip length 4, thickness 0; "
        "projection on after every subdivision, strength 1, range 0.2; edit off";
    struct Row
    {
        Start start;
        const char* line;
        std::string reply;
        // Undo entries after the line: 1 where points or edges change (add, a closing click,
        // delete, clear), 0 for settings, selection, info and refused lines.
        int steps;
    };
    // Some rows pin the order of checks. "foo 1" gets the usage text but "foo x" complains about
    // the number, so the argument is read before the sub-word is judged. 1e39 is refused because
    // it does not fit a float. Subtool 2 is the figure itself, hence the refusal to take it, while
    // 3 does not exist. "presubdiv 2.7" echoes the number as typed, although a whole number is
    // stored.
    const Row rows[] = {
        {kPlain, "morvsphere project on", "FAIL: this subtool is not a MorvSphere figure (morvsphere new makes one)",
         0},
        {kFigure, "morvsphere topo", kUsage, 0},
        {kFigure, "morvsphere project", kUsage, 0},
        {kFigure, "morvsphere topo add 0 0 5", "topology: 1 point(s), 0 edge(s), 0 polygon(s); point 1 is selected", 1},
        {kFigure, "morvsphere topo add 0 0", "FAIL: usage: morvsphere topo add x y z", 0},
        {kFigure, "morvsphere topo add 0 0 1e39", "FAIL: '1e39' is not a number", 0},
        {kFigure, "morvsphere topo click 1", "FAIL: there is no topology point 1 (there are 0)", 0},
        {kFigure, "morvsphere topo select none", "no topology point is selected: the next one starts a new strip", 0},
        {kFigure, "morvsphere topo clear", "FAIL: there is no topology to delete", 0},
        {kFigure, "morvsphere topo make", "FAIL: there is no topology yet", 0},
        {kFigure, "morvsphere topo make now", "FAIL: usage: morvsphere topo make", 0},
        {kFigure, "morvsphere topo take 3", "FAIL: there is no subtool 3", 0},
        {kFigure, "morvsphere topo take 2",
         "FAIL: that subtool cannot be taken as topology (another subtool with polygons and 20000 points at most)", 0},
        {kFigure, "morvsphere topo take", "FAIL: usage: morvsphere topo take n|next", 0},
        {kFigure, "morvsphere topo edit on", "topology edit on", 0},
        {kFigure, "morvsphere topo presubdiv 5", "FAIL: presubdiv is 0 to 4", 0},
        {kFigure, "morvsphere topo presubdiv 2.7", "topology presubdiv 2.7", 0},
        {kFigure, "morvsphere topo smooth 1.5", "FAIL: smooth is 0 to 1", 0},
        {kFigure, "morvsphere topo smooth 0.5", "topology smooth 0.5", 0},
        {kFigure, "morvsphere topo strip 7", "FAIL: max strip length is 3 to 6", 0},
        {kFigure, "morvsphere topo strip 5", "topology strip 5", 0},
        {kFigure, "morvsphere topo thickness 0.6", "FAIL: thickness is 0 to 0.5 (a share of the topology's size)", 0},
        {kFigure, "morvsphere topo thickness 0.25", "topology thickness 0.25", 0},
        {kFigure, "morvsphere topo strip", kUsage, 0},
        {kFigure, "morvsphere topo foo 1", kUsage, 0},
        {kFigure, "morvsphere topo foo x", "FAIL: 'x' is not a number", 0},
        {kFigure, "morvsphere topo info", info0, 0},
        {kFigure, "morvsphere project off", "projection off", 0},
        {kFigure, "morvsphere project ON", "projection on", 0},
        {kFigure, "morvsphere project multi off", "projection after every subdivision: off", 0},
        {kFigure, "morvsphere project multi", kUsage, 0},
        {kFigure, "morvsphere project strength 1.5", "FAIL: the value is 0 to 1", 0},
        {kFigure, "morvsphere project strength 0.5", "projection strength 0.5", 0},
        {kFigure, "morvsphere project range 0.3", "projection range 0.3", 0},
        {kFigure, "morvsphere project reach 0.3", kUsage, 0},
        {kFigure, "morvsphere project on 1 2", kUsage, 0},
        {kTriangle, "morvsphere topo click 1", "topology: 3 point(s), 3 edge(s), 1 polygon(s); point 1 is selected",
         1},
        {kTriangle, "morvsphere topo click 4", "FAIL: there is no topology point 4 (there are 3)", 0},
        {kTriangle, "morvsphere topo select 2", "topology point 2 is selected", 0},
        {kTriangle, "morvsphere topo delete 2", "the point is deleted; 2 left", 1},
        {kTriangle, "morvsphere topo delete", "FAIL: usage: morvsphere topo delete n", 0},
        {kTriangle, "morvsphere topo clear", "the topology is deleted", 1},
        {kTriangle, "morvsphere topo info",
         "topology: 3 point(s), 2 edge(s), 0 polygon(s); presubdiv 1, smooth 0.2, max strip length 4, thickness 0; "
         "projection on after every subdivision, strength 1, range 0.2; edit off",
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        Words w(r.start);
        // A copy, not a reference, because the line below may change the figure that is compared
        // with it.
        const MorvSub before = w.s.activeTool()->ballFigure;
        EXPECT_EQ(w(r.line), r.reply);
        EXPECT_EQ(w.s.undoStack.size(), size_t(r.steps));
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the reply begins with the failure mark.
        if (r.reply.rfind("FAIL: ", 0) == 0) {
            const MorvSub& f = w.s.activeTool()->ballFigure;
            // A refused line must leave the figure as it was. For example, "presubdiv 5" has to be
            // rejected before the value is stored.
            EXPECT_EQ(f.topoPoints, before.topoPoints);
            EXPECT_EQ(f.topoEdges, before.topoEdges);
            EXPECT_EQ(f.topoPresubdiv, before.topoPresubdiv);
            EXPECT_EQ(f.topoMaxStrip, before.topoMaxStrip);
            EXPECT_EQ(f.topoStrength, before.topoStrength);
        }
    }
}

TEST(MorvTopoWord, SettingsLand)
{
    Words w(kFigure);
    MorvSub& f = w.figure();
    // Set beforehand so that "edit on", the last line of the loop, has sketch editing to end.
    f.sketchEdit = true;
    for (const char* line :
         {"morvsphere topo presubdiv 2.7", "morvsphere topo strip 5.9", "morvsphere topo smooth 0.5",
          "morvsphere topo thickness 0.25", "morvsphere project off", "morvsphere project multi off",
          "morvsphere project strength 0.4", "morvsphere project range 0.3", "morvsphere topo edit on"})
        EXPECT_EQ(w(line).rfind("FAIL", 0), std::string::npos) << line;
    // Fractions are cut off, not rounded: 2.7 is stored as 2 and 5.9 as 5, though 6 would also be
    // in range.
    EXPECT_EQ(f.topoPresubdiv, 2);
    EXPECT_EQ(f.topoMaxStrip, 5);
    EXPECT_FLOAT_EQ(f.topoSmooth, 0.5f);
    EXPECT_FLOAT_EQ(f.topoThickness, 0.25f);
    EXPECT_FALSE(f.topoProject);
    EXPECT_FALSE(f.topoMulti);
    EXPECT_FLOAT_EQ(f.topoStrength, 0.4f);
    EXPECT_FLOAT_EQ(f.topoRange, 0.3f);
    EXPECT_TRUE(f.topoEdit);
    EXPECT_FALSE(f.sketchEdit);  // turning topology edit on ends sketch editing
    EXPECT_EQ(w("morvsphere topo edit off"), "topology edit off");
    EXPECT_FALSE(f.topoEdit);
}

TEST(MorvTopoWord, AddLaysPointsOnTheOtherSubtools)
{
    {
        Words w(kFigure);
        // The typed point is 5 away from the centre, so a stored length near 1 shows that add
        // moved it onto the visible sphere.
        w("morvsphere topo add 0 0 5");
        const MorvSub& f = w.figure();
        ASSERT_EQ(f.topoPoints.size(), 1u);
        EXPECT_NEAR(length(f.topoPoints[0]), 1.0f, 0.01f);  // on the sphere
        EXPECT_GT(f.topoPoints[0].z, 0.99f);
        EXPECT_GT(f.topoNormals[0].z, 0.99f);
    }
    {
        // With X symmetry a point off the plane brings its mirror image.
        Words w(kFigure);
        w.env.brush.symX = 1;
        w("morvsphere topo add 0.5 0 5");
        const MorvSub& f = w.figure();
        ASSERT_EQ(f.topoPoints.size(), 2u);
        EXPECT_FLOAT_EQ(f.topoPoints[1].x, -f.topoPoints[0].x);
    }
    {
        // No other subtool shows: the typed point, its normal away from the
        // origin.
        Words w(kFigure);
        // The start-up sphere is the first subtool and the figure comes after it. Hiding the
        // sphere leaves add no surface to lay the point on.
        w.s.tools[0]->visible = false;
        w("morvsphere topo add 0 3 4");
        const MorvSub& f = w.figure();
        ASSERT_EQ(f.topoPoints.size(), 1u);
        EXPECT_EQ(f.topoPoints[0], vec3(0, 3, 4));
        // The point (0, 3, 4) has length 5, so its direction from the origin is (0, 0.6, 0.8).
        EXPECT_LT(length(f.topoNormals[0] - vec3(0, 0.6f, 0.8f)), 1e-6f);
    }
    {
        Words w(kFigure);
        w.s.tools[0]->setMesh(prim::sphere(1, 8));
        // The figure stands last in the list, so "next" comes round to the first subtool, whose
        // point and face counts are compared below.
        const std::string reply = w("morvsphere topo take next");
        EXPECT_EQ(reply.rfind("the polygons of \"", 0), 0u) << reply;
        EXPECT_EQ(w.figure().topoPoints.size(), w.s.tools[0]->mesh().positions.size());
        EXPECT_EQ(w("expect topofaces = " + std::to_string(w.s.tools[0]->mesh().faces.size())).rfind("FAIL", 0),
                  std::string::npos);
    }
}

TEST(MorvTopoWord, SettingsRemakeOnlyTheAdaptivePreview)
{
    Words w(kTriangle);
    // Closes the triangle. Without a polygon the adaptive skin would have no face to show in the
    // checks below.
    w("morvsphere topo click 1");
    MorvSub& f = w.figure();
    const size_t balls = w.s.activeTool()->mesh().faces.size();
    EXPECT_EQ(w("morvsphere topo presubdiv 0"), "topology presubdiv 0");
    // While the balls show, a changed topology setting leaves the displayed mesh alone, in name
    // and in face count.
    EXPECT_EQ(w.s.activeTool()->mesh().name, "MorvSpheres");
    EXPECT_EQ(w.s.activeTool()->mesh().faces.size(), balls);
    EXPECT_EQ(w("morvsphere preview adaptive"), "the adaptive skin shows in place of the balls");
    EXPECT_EQ(w.s.activeTool()->mesh().name, "Topology");
    // Presubdiv is 0 by now, so the single triangle arrives undivided.
    EXPECT_EQ(w.s.activeTool()->mesh().faces.size(), 1u);
    w("morvsphere topo presubdiv 1");
    EXPECT_EQ(w.s.activeTool()->mesh().faces.size(), 3u);  // the triangle as three quads
    w("morvsphere project off");
    // Projection divides nothing, so the remade preview keeps its three faces.
    EXPECT_EQ(w.s.activeTool()->mesh().faces.size(), 3u);
    EXPECT_EQ(f.skinPreview, 2);
}
