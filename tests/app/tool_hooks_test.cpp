// The tool, drag and menu hooks without a window: the tool put into the
// window's hand, the synthetic records a drag and a menu click queue, and
// the menu hook's refusals and its run-mode answer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "sculpt/brushimg.h"

namespace
{
// The tool members the hook writes, in one comparable record.
struct Hand
{
    // All eight are plain ints, and hand() and kEmpty fill the record by position. Swapping two of
    // them compiles without complaint and compares the wrong members, so keep the order the same
    // in all three places.
    int stamp, curve, insert, groom, gizmo, mask, show, clip;
    int64_t gizmoKey;
    // Compares all nine members. A member added to Hand must be added here too, or a difference in
    // it goes unnoticed by the tests that compare whole hands.
    bool operator==(const Hand& o) const
    {
        return stamp == o.stamp && curve == o.curve && insert == o.insert && groom == o.groom && gizmo == o.gizmo &&
               mask == o.mask && show == o.show && clip == o.clip && gizmoKey == o.gizmoKey;
    }
};

// Takes a snapshot by value, so a hand read before a call can be compared with the one after it.
// The values follow the declaration order of Hand.
Hand hand(const App& a)
{
    return {a.stampTool, a.curveTool, a.insertTool, a.groomTool, a.gizmoMode,
            a.maskTool,  a.showTool,  a.clipTool,   a.gizmoKey};
}

// A hand with something of every kind in it, so the clearing shows.
void fill(App& a)
{
    // Each value here differs from its counterpart in kEmpty (3 against -1 for the stamp, 2
    // against 0 for the curve, 77 against -1 for the key). A member the hook forgets to clear
    // therefore makes the comparison fail.
    a.stampTool = 3;
    a.curveTool = 2;
    a.insertTool = 4;
    a.groomTool = 1;
    a.gizmoMode = 2;
    a.maskTool = 1;
    a.showTool = 2;
    a.clipTool = 1;
    a.gizmoKey = 77;
}

// Stamp, insert and groom rest at -1 because 0 is a real choice there: spiral, stud and comb.
// Curve, gizmo, mask and show count their choices from 1, so 0 means none.
const Hand kEmpty{-1, 0, -1, -1, 0, 0, 0, 0, -1};

// Builds the expected hand for one tool: everything empty but the chosen member. with(&Hand::mask,
// 1) gives {-1, 0, -1, -1, 0, 1, 0, 0, -1}. The pointer type admits the int members only, so
// gizmoKey stays at -1 in each hand built here, the gizmo ones included.
Hand with(int Hand::*field, int value)
{
    Hand h = kEmpty;
    h.*field = value;
    return h;
}

// An App with its commands registered, which the menu tests need before they can look anything up.
// The tool and drag tests do without and use a plain App.
struct CatalogueApp
{
    App app;
    CatalogueApp() { app.buildCommands(); }
};
}  // namespace

// Each row names the one member that may be set after the call, so a row checks two things: the
// new tool is in the hand, and whatever was held before is gone. The last insert and curve
// options, both called own, are 6 and 5 because inserts count from 0 and curves from 1.
TEST(ToolHook, EveryWordAndOption)
{
    struct Case
    {
        const char* word;
        const char* option;
        Hand after;
        const char* reply;
    };
    const Case cases[] = {
        {"draw", "", kEmpty, "the window is in Draw mode"},
        {"lasso", "", with(&Hand::mask, 1), "the window holds lasso masking"},
        {"box", "", with(&Hand::mask, 2), "the window holds box masking"},
        {"showlasso", "", with(&Hand::show, 1), "the window holds Show Only (lasso)"},
        {"showbox", "", with(&Hand::show, 2), "the window holds Show Only (box)"},
        {"move", "", with(&Hand::gizmo, 1), "the window holds the Gizmo (move)"},
        {"rotate", "", with(&Hand::gizmo, 2), "the window holds the Gizmo (rotate)"},
        {"scale", "", with(&Hand::gizmo, 3), "the window holds the Gizmo (scale)"},
        {"curve", "strap", with(&Hand::curve, 1), "the window holds the strap curve tool"},
        {"curve", "rope", with(&Hand::curve, 2), "the window holds the rope curve tool"},
        {"curve", "chain", with(&Hand::curve, 3), "the window holds the chain curve tool"},
        {"curve", "tube", with(&Hand::curve, 4), "the window holds the tube curve tool"},
        {"curve", "own", with(&Hand::curve, 5), "the window holds the own curve tool"},
        {"insert", "stud", with(&Hand::insert, 0), "the window holds the stud insert tool"},
        {"insert", "spike", with(&Hand::insert, 1), "the window holds the spike insert tool"},
        {"insert", "ring", with(&Hand::insert, 2), "the window holds the ring insert tool"},
        {"insert", "buckle", with(&Hand::insert, 3), "the window holds the buckle insert tool"},
        {"insert", "plate", with(&Hand::insert, 4), "the window holds the plate insert tool"},
        {"insert", "tassel", with(&Hand::insert, 5), "the window holds the tassel insert tool"},
        {"insert", "own", with(&Hand::insert, 6), "the window holds the own insert tool"},
        {"stamp", "spiral", with(&Hand::stamp, 0), "the window holds the spiral stamp"},
        {"stamp", "swirl", with(&Hand::stamp, 1), "the window holds the swirl stamp"},
        {"stamp", "ring", with(&Hand::stamp, 2), "the window holds the ring stamp"},
        {"stamp", "disc", with(&Hand::stamp, 3), "the window holds the disc stamp"},
        {"stamp", "rivet", with(&Hand::stamp, 4), "the window holds the rivet stamp"},
        {"stamp", "diamond", with(&Hand::stamp, 5), "the window holds the diamond stamp"},
        {"stamp", "square", with(&Hand::stamp, 6), "the window holds the square stamp"},
        {"stamp", "cross", with(&Hand::stamp, 7), "the window holds the cross stamp"},
        {"groom", "comb", with(&Hand::groom, 0), "the window holds the comb groom brush"},
        {"groom", "lengthen", with(&Hand::groom, 1), "the window holds the lengthen groom brush"},
        {"groom", "clump", with(&Hand::groom, 2), "the window holds the clump groom brush"},
        {"groom", "spike", with(&Hand::groom, 3), "the window holds the spike groom brush"},
        {"groom", "twist", with(&Hand::groom, 4), "the window holds the twist groom brush"},
        {"groom", "blow", with(&Hand::groom, 5), "the window holds the blow groom brush"},
        {"groom", "turbulence", with(&Hand::groom, 6), "the window holds the turbulence groom brush"},
        {"groom", "colorize", with(&Hand::groom, 7), "the window holds the colorize groom brush"},
        {"groom", "root", with(&Hand::groom, 8), "the window holds the root groom brush"},
    };
    // One App serves all the rows, so fill() has to run again before each call. Without it the
    // hand would hold just the tool of the previous row, and most of the clearing would go
    // untested.
    App app;
    for (const Case& c : cases) {
        fill(app);
        // Sets the window's brush kind and keeps the same number for the check after the call.
        const int kind = app.brush.kind = 5;
        EXPECT_EQ(app.toolHook(c.word, c.option), c.reply) << c.word << " " << c.option;
        EXPECT_TRUE(hand(app) == c.after) << c.word << " " << c.option;
        EXPECT_EQ(app.brush.kind, kind) << c.word;  // only "brush" changes the brush
    }
    // The groom brush says how to use it.
    app.toolHook("groom", "twist");
    // rfind with position 0 can match only at the start, so a result of 0 means the status begins
    // with this text. Whatever follows it is left open.
    EXPECT_EQ(app.status().rfind("Groom Twist: for the strands of a Fibers subtool", 0), 0u) << app.status();
}

// Words and options are matched with their case: Brush, Rope and Comb are refused although the
// lower-case forms are accepted. An option must also belong to its word, so brush is no groom
// option.
TEST(ToolHook, AWrongWordOrOptionLeavesTheHandAlone)
{
    struct Case
    {
        const char* word;
        const char* option;
        const char* reply;
    };
    const Case cases[] = {
        {"Brush", "", "error: expected brush, draw, lasso, box, showlasso, showbox, move, rotate, scale, stamp, curve, "
                      "insert or groom, got 'Brush'"},
        {"pen", "", "error: expected brush, draw, lasso, box, showlasso, showbox, move, rotate, scale, stamp, curve, "
                    "insert or groom, got 'pen'"},
        {"curve", "Rope", "error: unknown curve 'Rope'. Use strap, rope, chain, tube or own"},
        {"curve", "", "error: unknown curve ''. Use strap, rope, chain, tube or own"},
        {"insert", "bolt", "error: unknown part 'bolt'"},
        {"stamp", "star", "error: unknown stamp 'star'"},
        {"groom", "brush", "error: unknown groom brush 'brush'"},
        {"groom", "Comb", "error: unknown groom brush 'Comb'"},
    };
    App app;
    for (const Case& c : cases) {
        fill(app);
        // The hand is full when the bad call comes, so the hook has to check both word and option
        // before it clears anything. Clearing first and refusing afterwards would fail here.
        const Hand before = hand(app);
        // A refusal is told through the returned text alone. The status line keeps what it said
        // before.
        app.setStatus("kept");
        EXPECT_EQ(app.toolHook(c.word, c.option), c.reply) << c.word;
        EXPECT_TRUE(hand(app) == before) << c.word << " " << c.option;
        EXPECT_EQ(app.status(), "kept");
    }
}

TEST(ToolHook, BrushTakesTheScriptBrush)
{
    App app;
    fill(app);
    // With a model radius of 2, the script radius of 0.5 has to come out as a draw size of 0.5 / 2
    // = 0.25, while brush.radius stays 0.5.
    app.modelRadius = 2;
    // Curve mode, edit mode and the pick tool start at the opposite of what is expected later, so
    // the test sees the hook reset them.
    app.curveMode = true;
    app.editMode = false;
    app.pickTool = 3;
    // A reference to the script's brush, not a copy: the edits to s further down are what the next
    // "brush" call reads.
    BrushSettings& s = app.env.brush;
    s.kind = kBrushInflate;
    s.radius = 0.5f;
    s.intensity = 0.35f;
    s.liveMorv = 1;
    // Six values, as many as falloffPoints holds, so this curve can be taken over into the handles
    // one for one.
    s.falloff = {1, 0.8f, 0.6f, 0.4f, 0.2f, 0.1f};
    auto alpha = std::make_shared<BrushImage>();
    alpha->name = "dots";
    s.alpha = alpha;

    EXPECT_EQ(app.toolHook("brush", ""), std::string("the window holds the script brush: ") +
                                             brushName(kBrushInflate) + ", LiveMorv on");
    EXPECT_TRUE(hand(app) == kEmpty);
    EXPECT_EQ(app.brush.kind, kBrushInflate);
    EXPECT_FLOAT_EQ(app.brush.radius, 0.5f);
    EXPECT_FLOAT_EQ(app.brush.intensity, 0.35f);
    EXPECT_EQ(app.brush.liveMorv, 1);
    EXPECT_EQ(app.brush.falloff, s.falloff);
    EXPECT_EQ(app.brush.alpha, alpha);  // shared, not copied
    EXPECT_TRUE(app.falloffCustom);
    EXPECT_EQ(app.falloffPoints, (std::array<float, 6>{1, 0.8f, 0.6f, 0.4f, 0.2f, 0.1f}));
    EXPECT_FLOAT_EQ(app.drawSize, 0.25f);
    EXPECT_FALSE(app.curveMode);
    EXPECT_TRUE(app.editMode);
    EXPECT_EQ(app.pickTool, -1);

    // No curve: the falloff follows the hardness again and the handles stay;
    // a curve of another length only sets the mark.
    const std::array<float, 6> handles = app.falloffPoints;
    s.falloff.clear();
    s.liveMorv = 0;
    EXPECT_EQ(app.toolHook("brush", ""), std::string("the window holds the script brush: ") + brushName(kBrushInflate));
    EXPECT_FALSE(app.falloffCustom);
    EXPECT_EQ(app.falloffPoints, handles);
    s.falloff = {1, 0.5f, 0};
    app.toolHook("brush", "");
    EXPECT_TRUE(app.falloffCustom);
    EXPECT_EQ(app.falloffPoints, handles);

    // The draw size is held to 0.005..2 of the model; a vanishing model
    // counts as one of 0.000001.
    struct Size
    {
        float radius, model, drawSize;
    };
    // Worked through: 0.0001 / 2 = 0.00005 is raised to 0.005, 10 / 2 = 5 is cut to 2, 0.3 / 1
    // stays 0.3, and 0.3 / 0.000001 = 300000 is cut to 2. The floor on the model radius also keeps
    // the last row from dividing by zero.
    for (const Size& c : {Size{0.0001f, 2, 0.005f}, Size{10, 2, 2}, Size{0.3f, 1, 0.3f}, Size{0.3f, 0, 2}}) {
        s.radius = c.radius;
        app.modelRadius = c.model;
        app.toolHook("brush", "");
        EXPECT_FLOAT_EQ(app.drawSize, c.drawSize) << c.radius << " " << c.model;
        // The limits apply to the draw size only; the brush gets the script's radius as it is,
        // even 10 on a model of 2.
        EXPECT_FLOAT_EQ(app.brush.radius, c.radius);
    }
}

TEST(DragHook, RecordsOfAClickAndOfADrag)
{
    App app;
    // One point: settle, move, press, move, release, move, all there.
    app.dragHook({vec2(0.3f, 0.6f)}, "");
    // A reference to the live queue, so it also shows the records of the later calls in this test,
    // after each clear().
    const std::vector<App::FakeMouse>& q = app.fakeQueue;
    ASSERT_EQ(q.size(), 9u);
    // In a record's state 1 is a press, 0 a release and -1 a move with no change of button. The
    // press is at index 5 and the release at 7, with one move between them even for a single
    // point.
    const int states[] = {-1, -1, -1, -1, -1, 1, -1, 0, -1};
    for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].state, states[i]) << i;
        EXPECT_EQ(q[i].target, i < 3 ? "#settle" : "") << i;
        EXPECT_FLOAT_EQ(q[i].x, 0.3f) << i;
        EXPECT_FLOAT_EQ(q[i].y, 0.6f) << i;
        EXPECT_FLOAT_EQ(q[i].fx, 0.5f);
        EXPECT_FLOAT_EQ(q[i].fy, 0.5f);
        EXPECT_EQ(q[i].mods, 0);
        EXPECT_EQ(q[i].key, 0);
        EXPECT_TRUE(q[i].text.empty());
    }

    // Two segments: eight moves each, the last exactly on the point; the
    // modifier words set their bits on every record of the call.
    app.fakeQueue.clear();
    app.fakeQueue.push_back(App::FakeMouse{});  // queued before: left alone
    app.dragHook({vec2(0.2f, 0.5f), vec2(0.8f, 0.5f), vec2(0.8f, 0.9f)}, "ctrl shift ");
    // One record from before, 3 to settle, 2 moves, the press, 2 segments of 8 moves, then move,
    // release, move: 26 in all. The press is therefore at 6, the segments start at 7 and 15, and
    // the release is at 24.
    ASSERT_EQ(q.size(), 1u + 3 + 2 + 1 + 16 + 3);
    EXPECT_EQ(q[0].mods, 0);
    EXPECT_EQ(q[6].state, 1);
    for (int k = 0; k < 8; ++k) {
        // The first segment runs from 0.2 to 0.8, so a step is 0.6 / 8 = 0.075 and the first move
        // lands on 0.275, not on the start point. The second climbs from 0.5 to 0.9 in steps of
        // 0.05, starting at 0.55.
        EXPECT_NEAR(q[size_t(7 + k)].x, 0.275f + 0.075f * k, 1e-6f) << k;
        EXPECT_FLOAT_EQ(q[size_t(7 + k)].y, 0.5f);
        EXPECT_NEAR(q[size_t(15 + k)].y, 0.55f + 0.05f * k, 1e-6f) << k;
        EXPECT_EQ(q[size_t(15 + k)].state, -1);
    }
    // Compared exactly, unlike the moves between: the end of a segment has to be the given point
    // itself, free of rounding from the steps.
    EXPECT_EQ(q[14].x, 0.8f);
    EXPECT_EQ(q[22].y, 0.9f);
    EXPECT_EQ(q[24].state, 0);
    EXPECT_EQ(q[25].state, -1);
    // Starts at 1 because record 0 was queued before the call and keeps its own modifiers.
    for (size_t i = 1; i < q.size(); ++i) EXPECT_EQ(q[i].mods, 0x3000) << i;

    struct Mods
    {
        const char* text;
        int bits;
    };
    // The words are found in any order and with a space or a plus between them, and their bits are
    // combined: 0x3000 for ctrl and shift with 0x4000 for alt gives 0x7000. An unknown word adds
    // no bit and is not refused.
    for (const Mods& m : {Mods{"alt ", 0x4000}, Mods{"ctrl+shift", 0x3000}, Mods{"shift alt ctrl", 0x7000},
                          Mods{"", 0}, Mods{"hyper", 0}}) {
        app.fakeQueue.clear();
        app.dragHook({vec2(0.5f, 0.5f)}, m.text);
        for (const App::FakeMouse& r : q) EXPECT_EQ(r.mods, m.bits) << m.text;
    }
}

TEST(MenuHook, RefusalsQueueAndRunNothing)
{
    CatalogueApp a;
    App& app = a.app;
    app.view.solo = 0;
    EXPECT_EQ(app.menuHook("Nowhere", "Solo"), "error: there is no menu called 'Nowhere'");
    // The menu is found whatever its case, and the reply repeats the name as it was asked. When no
    // button fits, the reply lists the ones the menu has, so the caller can correct the request.
    const std::string missing = app.menuHook("view", "Zoom");
    EXPECT_EQ(missing.rfind("error: the view menu has no button starting 'Zoom'. It has: Frame Model, Check Display "
                            "(viewport matches the model), Minimize Window, ",
                            0),
              0u)
        << missing;
    EXPECT_NE(missing.find(", Ghost (the other subtools pale)"), std::string::npos) << missing;
    EXPECT_EQ(app.menuHook("Render", "Cursor"), "error: Render > Cursor is in the menus but not built yet (group 6)");
    // Checked after three different refusals: no such menu, no such button, and a button not built
    // yet. None may leave a click queued or a command run.
    EXPECT_TRUE(app.fakeQueue.empty());
    EXPECT_EQ(app.view.solo, 0);

    // Run mode refuses the same way.
    app.runMode = true;
    EXPECT_EQ(app.menuHook("Render", "Cursor"), "error: Render > Cursor is in the menus but not built yet (group 6)");
    EXPECT_EQ(app.menuHook("Nowhere", "x"), "error: there is no menu called 'Nowhere'");
}

TEST(MenuHook, RunModeRunsTheCommandAtOnce)
{
    CatalogueApp a;
    App& app = a.app;
    app.runMode = true;
    app.view.solo = 0;
    app.modelRadius = 7;  // the scale is refreshed after the action
    // The item is matched by the start of its label, whatever the case. Solo is asked for under
    // View, but the reply names Transform, the palette it is filed under.
    EXPECT_EQ(app.menuHook("view", "solo"),
              "ran Transform > Solo (only the active subtool) (no window, so nothing was clicked)");
    EXPECT_EQ(app.view.solo, 1);
    EXPECT_EQ(app.status(), "Solo: only the active subtool is drawn");
    EXPECT_FLOAT_EQ(app.modelRadius, 1);
    EXPECT_TRUE(app.fakeQueue.empty());

    // A command that only opens a prompt, which refuses without a window
    // (commands outside the menu table are filed under Help).
    app.add("Test", "Ask Something...", nullptr, 0, [&app] { app.promptRefused = true; }, nullptr);
    // Running this adds 200 commands to the list it was found in. The reply still has to name Help
    // > Grow afterwards, so the hook must not depend on the list staying as it was during the
    // action.
    app.add("Test", "Grow", nullptr, 0,
            [&app] {
                for (int i = 0; i < 200; ++i)
                    app.add("Grown", ("Item " + std::to_string(i)).c_str(), nullptr, 0, nullptr, nullptr);
            },
            nullptr);
    // Has to come after the add() calls, since it files the new commands under their palettes.
    // They can still be asked for by Test, the menu they were added with.
    app.applyMenuSpec();
    EXPECT_EQ(app.menuHook("Test", "Ask"),
              "error: Help > Ask Something... asks for a file or a line of text, which needs the open window");
    EXPECT_FALSE(app.promptRefused);
    // A command that registers more commands as it runs still gets its reply.
    EXPECT_EQ(app.menuHook("test", "grow"), "ran Help > Grow (no window, so nothing was clicked)");
}

TEST(MenuHook, TheWindowClicksTheMenuAndTheItem)
{
    CatalogueApp a;
    App& app = a.app;
    // Starts from a fresh layout, so the section found open later was opened by the hook.
    app.layout = Layout();
    // An old error, an open menu, customizing and a popup are all left over on purpose; the hook
    // must clear each of them before the clicks are played.
    app.fakeError = "old";
    app.openMenu = "Brush";
    app.customizing = true;
    app.popId = "brush.draw_size";
    app.view.grid = 1;

    // A row in a section: the section opens so that the button shows.
    EXPECT_EQ(app.menuHook("Draw", "floor"), "the mouse clicks Draw > Floor Grid in the menu bar");
    EXPECT_EQ(app.view.grid, 1);  // nothing ran: the frames play the clicks
    EXPECT_TRUE(app.fakeError.empty());
    EXPECT_TRUE(app.openMenu.empty());
    EXPECT_FALSE(app.customizing);
    EXPECT_TRUE(app.popId.empty());
    // at() throws when the key is missing, so this fails both when the section was never entered
    // and when it was entered as closed.
    EXPECT_TRUE(app.layout.sections.at("Draw/Floor Grid"));
    struct Rec
    {
        const char* target;
        int state;
    };
    // Two moves, a press and a release on the menu, three moves, a press and a release on the
    // item, then a move to the view. The item's records start at index 4, which the checks further
    // down rely on.
    const Rec want[] = {{"Draw", -1},
                        {"Draw", -1},
                        {"Draw", 1},
                        {"Draw", 0},
                        {"Draw/Floor Grid", -1},
                        {"Draw/Floor Grid", -1},
                        {"Draw/Floor Grid", -1},
                        {"Draw/Floor Grid", 1},
                        {"Draw/Floor Grid", 0},
                        {"#view", -1}};
    ASSERT_EQ(app.fakeQueue.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const App::FakeMouse& r = app.fakeQueue[i];
        EXPECT_EQ(r.target, want[i].target) << i;
        EXPECT_EQ(r.state, want[i].state) << i;
        EXPECT_FLOAT_EQ(r.fx, 0.5f);
        EXPECT_FLOAT_EQ(r.fy, 0.5f);
        EXPECT_EQ(r.mods, 0);
    }
    EXPECT_FLOAT_EQ(app.fakeQueue.back().x, 0.5f);
    EXPECT_FLOAT_EQ(app.fakeQueue.back().y, 0.5f);

    // Asked by its home menu, a command is clicked in the palette it is
    // filed under; a row without a section opens none.
    app.fakeQueue.clear();
    // Emptied so that the later checks see only what the next calls open.
    app.layout.sections.clear();
    EXPECT_EQ(app.menuHook("View", "Solo"), "the mouse clicks Transform > Solo (only the active subtool) in the menu bar");
    EXPECT_EQ(app.fakeQueue[0].target, "Transform");
    EXPECT_EQ(app.fakeQueue[4].target, "Transform/Solo (only the active subtool)");
    EXPECT_TRUE(app.layout.sections.empty());

    // A custom menu of the asked name wins over the palette: it is clicked
    // under its own spelling (the last of names equal but for case), with
    // the label, and no section opens.
    app.fakeQueue.clear();
    app.layout.menus.push_back({"Tool", {"view.floor_grid"}});
    app.layout.menus.push_back({"TOOL", {"view.floor_grid", "view.solo"}});
    // The reply names the palette the command is filed under, Draw, while the clicks go to the
    // custom menu TOOL.
    EXPECT_EQ(app.menuHook("tool", "Floor"), "the mouse clicks Draw > Floor Grid in the menu bar");
    EXPECT_EQ(app.fakeQueue[0].target, "TOOL");
    EXPECT_EQ(app.fakeQueue[4].target, "TOOL/Floor Grid");
    EXPECT_TRUE(app.layout.sections.empty());
}
