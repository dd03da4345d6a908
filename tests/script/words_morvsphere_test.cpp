// The `morvsphere` word: each sub-word's checks and replies in the order
// the word checks them, the undo steps, and failing lines that change
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
// The scenes a row can start from. The replies quote ball numbers and counts, so a row is only
// right for the start it names.
enum Start
{
    kPlain,     // the default sphere, no figure
    kStanding,  // the standing figure in hand (below the sphere)
    kFifty,     // a figure of 50 balls in a chain
};

// Prepares a scene that has just been constructed. Whatever it does leaves the undo stack empty,
// so a test counts only the steps its own lines add.
void build(Scene& s, Start start)
{
    if (start == kPlain) return;
    // Adds the figure as subtool 2 and makes it the active one, which is why the lines that follow
    // act on it without selecting it.
    s.morvFigure();
    if (start == kFifty) {
        // Taken after the figure exists, so it refers to the new subtool and not to the sphere.
        MorvSub& f = s.activeTool()->ballFigure;
        f.balls.clear();
        // The last value is the index of the ball this one hangs from. Ball 0 gets -1, for none,
        // and ball 39 hangs from 38. The heights equal the indices, so the position in a reply
        // tells which ball it is.
        for (int i = 0; i < 50; ++i) f.balls.push_back(MorvBall{vec3(0, float(i), 0), 0.25f, i - 1});
    }
    // Making the figure records an undo step of its own, which would otherwise be added to the
    // count of every row.
    s.undoStack.clear();
}
}  // namespace

TEST(MorvSphereWord, LinesAndReplies)
{
    // Kept in one piece because the bare word must answer with the whole list of sub-words.
    const std::string usage =
        "FAIL: usage: morvsphere new | figure | sketch ... | add parent x y z radius | move n x y z [alone] | turn n "
        "ax ay az degrees | rig select n|next | rig bind|unbind|delete|info | radius n r | delete n | insert n | "
        "select n | info | skin unified|adaptive | preview off|unified|adaptive | resolution n | smooth n | polygons "
        "n | display n";
    // Shared by the rows that use a figure command on the plain sphere. Even sketch topo, rig and
    // skin answer with it there, so the check for a figure comes before their arguments are looked
    // at.
    const std::string notFigure = "FAIL: this subtool is not a MorvSphere figure (morvsphere new makes one)";
    struct Row
    {
        Start start;
        const char* line;
        std::string reply;
        // Undo steps the line must add: 1 for a change to the balls or a new subtool, 0 for
        // failures, questions, the selection and the settings.
        int steps;
    };
    // Balls are numbered from 1 in the words. The standing figure has 21, so add refuses parent 22
    // but the ball it makes becomes number 22, and a delete leaves 20. Numbers are cut to whole
    // ones, as in resolution 200.7, which gives 200. There are two subtools: rig select 3 finds
    // none, and rig select 2 names the figure itself, which cannot pose itself. A stroke needs
    // coordinates in threes after the radius, so seven are refused, and so are three, being a
    // single point.
    const Row rows[] = {
        {kPlain, "morvsphere", usage, 0},
        {kPlain, "morvsphere new",
         "subtool 2 is a MorvSphere figure with one ball: drag on a ball to grow another from it", 1},
        {kPlain, "morvsphere FIGURE", "subtool 2 is a standing MorvSphere figure of 21 balls", 1},
        {kPlain, "morvsphere info", notFigure, 0},
        {kPlain, "morvsphere sketch info", notFigure, 0},
        {kPlain, "morvsphere topo info", notFigure, 0},
        {kStanding, "morvsphere add 1 0 1 0", "FAIL: usage: morvsphere add parent x y z radius", 0},
        {kStanding, "morvsphere add 22 0 1 0 0.1", "FAIL: there is no ball 22 (there are 21)", 0},
        {kStanding, "morvsphere add 1 0 1 0 0", "FAIL: a ball needs a size above 0", 0},
        {kStanding, "morvsphere add 1 0 x 0 0.1", "FAIL: 'x' is not a number", 0},
        {kStanding, "morvsphere add 1 0 1 0 0.1", "ball 22 grows from ball 1", 1},
        {kStanding, "morvsphere move 3 0 1 0 alone", "ball 3 moved", 1},
        {kStanding, "morvsphere move 3 0 1 0 ALONE", "ball 3 moved", 1},
        {kStanding, "morvsphere move 3 0 1 0 now", "FAIL: the last word can only be alone", 0},
        {kStanding, "morvsphere move 3 0 1 0", "ball 3 moved, with everything that hangs from it", 1},
        {kStanding, "morvsphere move 3 0 1", "FAIL: usage: morvsphere move n x y z [alone]", 0},
        {kStanding, "morvsphere turn 3 0 0 1 45 9", "FAIL: too many words for morvsphere turn", 0},
        {kStanding, "morvsphere turn 3 0 0 1", "FAIL: usage: morvsphere turn n ax ay az degrees", 0},
        {kStanding, "morvsphere turn 3 0 0 0 45", "FAIL: the axis to turn about has no direction", 0},
        {kStanding, "morvsphere turn 3 0 0 1 45", "10 ball(s) turned 45 degrees about ball 3", 1},
        {kStanding, "morvsphere radius 5 0.1", "ball 5 has radius 0.1", 1},
        {kStanding, "morvsphere radius 5 -1", "FAIL: a ball needs a size above 0", 0},
        {kStanding, "morvsphere radius 5", "FAIL: usage: morvsphere radius n r", 0},
        {kStanding, "morvsphere delete 1", "FAIL: the first ball cannot be deleted (delete the subtool instead)", 0},
        {kStanding, "morvsphere delete 8", "the ball is deleted; 20 left", 1},
        {kStanding, "morvsphere delete", "FAIL: usage: morvsphere delete n", 0},
        {kStanding, "morvsphere insert 1", "FAIL: pick a ball that hangs from another", 0},
        {kStanding, "morvsphere insert 2", "ball 2 is new, in the middle of the link", 1},
        {kStanding, "morvsphere select 0", "FAIL: there is no ball 0 (there are 21)", 0},
        {kStanding, "morvsphere select 7", "ball 7 is selected", 0},
        {kStanding, "morvsphere resolution 8", "FAIL: resolution is 16 to 400", 0},
        {kStanding, "morvsphere resolution 200.7", "resolution 200", 0},
        {kStanding, "morvsphere smooth 41", "FAIL: smooth is 0 to 40", 0},
        {kStanding, "morvsphere polygons 5000", "polygons 5000", 0},
        {kStanding, "morvsphere display 33", "FAIL: display is 6 to 32", 0},
        {kStanding, "morvsphere display 20", "display 20", 0},
        {kStanding, "morvsphere display 20 1", "FAIL: usage: morvsphere resolution|smooth|polygons|display n", 0},
        {kPlain, "morvsphere rig info", notFigure, 0},
        {kPlain, "morvsphere skin unified", notFigure, 0},
        {kStanding, "morvsphere skin", "FAIL: usage: morvsphere skin unified|adaptive", 0},
        {kStanding, "morvsphere skin both", "FAIL: expected unified or adaptive", 0},
        {kStanding, "morvsphere preview maybe", "FAIL: expected off, unified or adaptive", 0},
        {kStanding, "morvsphere preview OFF", "the balls show", 0},
        {kStanding, "morvsphere preview unified", "the unified skin shows in place of the balls", 0},
        {kStanding, "morvsphere rig info", "the figure poses no mesh", 0},
        {kStanding, "morvsphere rig", "FAIL: usage: morvsphere rig select n|next | bind | unbind | delete | info", 0},
        {kStanding, "morvsphere rig spin", "FAIL: expected select, bind, unbind, delete or info", 0},
        {kStanding, "morvsphere rig select", "FAIL: usage: morvsphere rig select n|next", 0},
        {kStanding, "morvsphere rig select 3", "FAIL: there is no subtool 3", 0},
        {kStanding, "morvsphere rig select 2",
         "FAIL: that subtool cannot be posed (it must be another subtool with polygons, and not a MorvSphere figure)",
         0},
        {kStanding, "morvsphere rig bind now", "FAIL: usage: morvsphere rig bind|unbind|delete|info", 0},
        {kStanding, "morvsphere rig unbind", "the mesh is not bound", 0},
        {kStanding, "morvsphere rig delete", "FAIL: no mesh is selected for posing", 0},
        {kStanding, "morvsphere sketch info",
         "0 sketched ball(s), not bound; min dist 0.5, soft bind 1, optimize off, shown, edit off", 0},
        {kStanding, "morvsphere sketch",
         "FAIL: usage: morvsphere sketch stroke radius x y z x y z ... | erase x y z radius | bind | reset | clear | "
         "info | edit|show|optimize on|off | min_dist v | soft v",
         0},
        {kStanding, "morvsphere sketch draw",
         "FAIL: usage: morvsphere sketch stroke radius x y z x y z ... | erase x y z radius | bind | reset | clear | "
         "info | edit|show|optimize on|off | min_dist v | soft v",
         0},
        {kStanding, "morvsphere sketch stroke 0.1 0 0 0 1 1 1 2",
         "FAIL: usage: morvsphere sketch stroke radius x y z x y z ...  (a radius, then at least two points)", 0},
        {kStanding, "morvsphere sketch stroke 0.1 0 0 0",
         "FAIL: usage: morvsphere sketch stroke radius x y z x y z ...  (a radius, then at least two points)", 0},
        {kStanding, "morvsphere sketch stroke 0 0 0 0 1 1 1", "FAIL: the radius must be above 0", 0},
        {kStanding, "morvsphere sketch erase 0 0 0", "FAIL: usage: morvsphere sketch erase x y z radius", 0},
        {kStanding, "morvsphere sketch erase 0 0 0 1", "0 sketched ball(s) erased; 0 left", 0},
        {kStanding, "morvsphere sketch bind", "FAIL: nothing is sketched yet", 0},
        {kStanding, "morvsphere sketch reset", "the sketch is not bound", 0},
        {kStanding, "morvsphere sketch clear", "FAIL: nothing is sketched", 0},
        {kStanding, "morvsphere sketch edit on", "sketch edit on", 0},
        {kStanding, "morvsphere sketch optimize off", "sketch optimize off", 0},
        {kStanding, "morvsphere sketch show", "FAIL: usage: morvsphere sketch edit|show|optimize on|off", 0},
        {kStanding, "morvsphere sketch min_dist 3", "FAIL: min dist is 0.05 to 2 (in ball sizes)", 0},
        {kStanding, "morvsphere sketch min_dist 0.25", "min dist 0.25", 0},
        {kStanding, "morvsphere sketch soft 1.5", "FAIL: soft bind is 0 to 1", 0},
        {kStanding, "morvsphere sketch soft 0.5", "soft bind 0.5", 0},
        {kStanding, "morvsphere grow 1",
         "FAIL: unknown morvsphere command: new, figure, add, move, radius, delete, insert, select, info, skin, "
         "preview, resolution, smooth, polygons or display",
         0},
    };
    for (const Row& r : rows) {
        // Adds the line to the message of each failed check in this pass, including those inside
        // the loop over the balls.
        SCOPED_TRACE(r.line);
        // A new scene for each row, so a setting or selection made by one row cannot change the
        // reply of another.
        Scene s;
        build(s, r.start);
        ScriptEnv env;
        env.scene = &s;
        // Copies made before the line runs, as the line works on the figure in place.
        const std::vector<MorvBall> before = s.activeTool()->ballFigure.balls;
        const MorvSub settings = s.activeTool()->ballFigure;
        EXPECT_EQ(scripttest::reply(env, r.line), r.reply);
        EXPECT_EQ(s.undoStack.size(), size_t(r.steps));
        // The reply itself decides whether the figure must be unchanged. Rows that succeed are
        // checked by their reply and undo count alone.
        if (r.reply.rfind("FAIL: ", 0) == 0) {
            // Looked up again after the line, in case the active subtool is no longer at the same
            // place.
            const MorvSub& f = s.activeTool()->ballFigure;
            // Must stop the test on a mismatch, because the loop below indexes both lists by the
            // old size.
            ASSERT_EQ(f.balls.size(), before.size());
            for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(f.balls[i].center, before[i].center);
            // The resolution and display rows with values out of range must be refused before
            // anything is stored.
            EXPECT_EQ(f.unifiedResolution, settings.unifiedResolution);
            EXPECT_EQ(f.displayDensity, settings.displayDensity);
        }
    }

    // The settings and the selection land in the record.
    Scene s;
    // Both lines below act on the same scene, unlike the rows above, so the selection must also
    // leave the polygon setting alone.
    build(s, kStanding);
    ScriptEnv env;
    env.scene = &s;
    scripttest::reply(env, "morvsphere polygons 5000");
    scripttest::reply(env, "morvsphere select 7");
    EXPECT_EQ(s.activeTool()->ballFigure.adaptivePolygons, 5000);
    // The words count balls from 1 and the record counts from 0, so ball 7 is stored as 6.
    EXPECT_EQ(s.activeTool()->ballFigure.selected, 6);
}

TEST(MorvSphereWord, InfoListsTheFirstFortyBalls)
{
    Scene s;
    // Fifty balls are ten more than the list shows, so the cut at forty can be seen.
    build(s, kFifty);
    ScriptEnv env;
    env.scene = &s;
    const std::string info = scripttest::reply(env, "morvsphere info");
    // The first line alone, up to the first line break. It gives the settings of a figure nobody
    // has changed, so new defaults for resolution, smoothing or polygons have to be entered here
    // too.
    EXPECT_EQ(info.substr(0, info.find('\n')),
              "a MorvSphere figure of 50 balls; ball 1 is selected; unified skin: resolution 128, smooth 6; adaptive "
              "skin: about 3000 polygons; showing the balls");
    // The line break and the two spaces tie the match to the start of a list entry, so the mention
    // of ball 1 in the first line cannot satisfy it.
    EXPECT_NE(info.find("\n  ball 1: at 0 0 0, radius 0.25, the first ball"), std::string::npos);
    // Ball 40 is index 39, at height 39, and hangs from index 38, which the reply calls ball 39.
    EXPECT_NE(info.find("\n  ball 40: at 0 39 0, radius 0.25, hangs from ball 39"), std::string::npos);
    EXPECT_EQ(info.find("ball 41:"), std::string::npos);
    size_t lines = 0;
    for (char c : info) lines += c == '\n';
    // One heading and forty balls make 41 lines, which are parted by 40 line breaks with none
    // after the last.
    EXPECT_EQ(lines, 40u);
}

TEST(MorvSphereWord, SketchSkinAndRigLand)
{
    // One scene carries through the whole test, since each step needs the one before it: a sketch
    // to bind, a selected mesh to bind to the rig, and a figure to skin.
    Scene s;
    build(s, kStanding);
    ScriptEnv env;
    env.scene = &s;
    env.brush.symX = 0;
    // Two points are a stroke; balls are laid between them.
    const std::string stroke = scripttest::reply(env, "morvsphere sketch stroke 0.1 0 0 0 1 1 1");
    // Only the beginning of the reply is fixed. The number of balls laid depends on their spacing,
    // so the next check just asks for more than 10.
    EXPECT_EQ(stroke.rfind("a stroke of ", 0), 0u) << stroke;
    // A live reference to the figure, so it shows what later lines do to the sketch. It is last
    // read before the skin adds another subtool to the scene.
    const MorvSub& f = s.activeTool()->ballFigure;
    EXPECT_GT(f.sketchBalls.size(), 10u);
    EXPECT_EQ(s.undoStack.size(), 1u);
    // A search from position 0 gives npos when the reply does not begin with FAIL, so any other
    // wording is accepted here.
    EXPECT_EQ(scripttest::reply(env, "morvsphere sketch bind").rfind("FAIL", 0), std::string::npos);
    // Binding makes one link for each sketched ball.
    EXPECT_EQ(f.sketchLinks.size(), f.sketchBalls.size());
    EXPECT_NE(scripttest::reply(env, "morvsphere sketch info").find(", bound to the figure;"), std::string::npos);

    // Subtool 1 is the sphere the scene started with, and the figure is subtool 2. The rest of the
    // reply is left open.
    EXPECT_EQ(scripttest::reply(env, "morvsphere rig select 1").rfind("the figure will pose subtool 1, ", 0), 0u);
    // Selecting a mesh and binding it are separate steps, and the state between them has its own
    // wording.
    EXPECT_EQ(scripttest::reply(env, "morvsphere rig info"), "the figure poses subtool 1 \"Sphere\": not bound yet");
    scripttest::reply(env, "morvsphere rig bind");
    // The bind reply above is not checked, so this line is what shows that the binding took hold.
    EXPECT_EQ(scripttest::reply(env, "morvsphere rig info"), "the figure poses subtool 1 \"Sphere\": bound");

    const std::string skin = scripttest::reply(env, "morvsphere skin unified");
    // The skin is made as a subtool of its own, numbered after the sphere and the figure.
    EXPECT_EQ(skin.rfind("the Unified Skin is subtool 3 (", 0), 0u) << skin;
    // Three in all means the skin was added beside the other two and replaced neither.
    EXPECT_EQ(s.tools.size(), 3u);
}
