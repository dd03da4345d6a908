// Trays, the palette opened from the menu bar and floating palettes, driven
// through synthetic input on the real catalogue's palettes.
#include <imgui.h>

#include <cmath>

#include "ui_window.h"

namespace
{
using UiTrays = UiWindow;

// A press at a fraction of the viewport (no named target).
App::FakeMouse viewPress(int state)
{
    App::FakeMouse r;
    r.x = 0.5f;
    r.y = 0.5f;
    r.state = state;
    return r;
}
}  // namespace

TEST_F(UiTrays, StripClicksToggleAndDragsResize)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    Layout::Tray& left = a.layout.trays[0];
    left.width = 330;
    uiFrame();
    // A closed tray still catches drops 70 past its strip.
    EXPECT_FLOAT_EQ(a.trayZones[0][2], 14 + 70);
    EXPECT_FALSE(a.itemRects.count("tray.left/#window"));

    click("tray.left/#divider");
    play();
    ASSERT_TRUE(left.open);
    EXPECT_FLOAT_EQ(rect("tray.left/#window").x1, 330);
    EXPECT_FLOAT_EQ(a.trayZones[0][2], 330 + 14);
    click("tray.left/#divider");
    play();
    EXPECT_FALSE(left.open);
    click("tray.left/#divider");
    play();

    // Dragged far to the right the width stops at 760; letting go, even
    // back over the strip, never toggles.
    struct Drag
    {
        const char* what;
        float to;    // where the drag goes, as a fraction of the strip's width
        float back;  // where it is let go
    };
    const Drag drags[] = {
        {"far right, let go there", 200, 200},
        {"to the left and back onto the strip", -10, 0.5f},
    };
    for (const Drag& d : drags) {
        queue("tray.left/#divider", -1);
        queue("tray.left/#divider", 1);
        // Twice: the interface library merges moves that arrive together.
        queue("tray.left/#divider", -1, 0, d.to);
        queue("tray.left/#divider", -1, 0, d.to);
        queue("tray.left/#divider", -1, 0, d.back);
        queue("tray.left/#divider", 0, 0, d.back);
        play();
        EXPECT_TRUE(left.open) << d.what;
        if (d.to > 0) EXPECT_FLOAT_EQ(left.width, 760) << d.what;
        else EXPECT_NEAR(left.width, 760 - 140 - 7, 1) << d.what;  // the mouse less half the strip
    }

    // A closed tray's strip never resizes: a press let go over the strip
    // opens it at its stored width, however far the mouse went.
    left.width = 300;
    click("tray.left/#divider");
    play();
    ASSERT_FALSE(left.open);
    queue("tray.left/#divider", -1);
    queue("tray.left/#divider", 1);
    queue("tray.left/#divider", -1, 0, 40);
    queue("tray.left/#divider", -1, 0, 0.5f);
    queue("tray.left/#divider", 0, 0, 0.5f);
    play();
    EXPECT_TRUE(left.open);
    EXPECT_FLOAT_EQ(left.width, 300);

    // An empty tray shows only its window; the scroll reset is taken.
    a.trayScrollReset[0] = true;
    uiFrame();
    EXPECT_FALSE(a.trayScrollReset[0]);
    EXPECT_TRUE(a.traySlots[0].empty());
    for (const auto& [name, r] : a.itemRects)
        if (name.rfind("tray.left/", 0) == 0)
        {
            EXPECT_TRUE(name == "tray.left/#window" || name == "tray.left/#divider") << name;
        }
}

TEST_F(UiTrays, DockedPalettesTitlesAndSlots)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    a.layout.trays[1] = {true, 250, {{"Edit", true}, {"No Such Palette", true}}};
    a.layout.menus.push_back({"Mine", {"edit.undo"}});
    a.layout.trays[1].palettes.push_back({"Mine", true});
    uiFrame();
    uiFrame();
    ASSERT_EQ(a.traySlots[1].size(), 3u);
    const App::ItemRect title = rect("tray.right/Edit/#title");
    EXPECT_FLOAT_EQ(title.y1 - title.y0, 29);
    EXPECT_FLOAT_EQ(a.traySlots[1][0][1], title.y0);
    EXPECT_GT(a.traySlots[1][0][3], title.y1 + 6 + 22);  // the body's rows below
    EXPECT_EQ(rect("tray.right/Edit/Undo").visible, 1);
    EXPECT_EQ(rect("tray.right/Mine/Undo").visible, 1);  // a custom menu's row is named by the label
    const App::ItemRect body = rect("tray.right/Edit/Undo");
    EXPECT_FLOAT_EQ(body.x0, rect("tray.right/#window").x0 + 29);  // the body's inset at k = 1
    // The handle starts a palette drag from the tray.
    queue("tray.right/Edit/#handle", -1);
    queue("tray.right/Edit/#handle", 1);
    uiFrame();
    uiFrame();
    EXPECT_EQ(a.drag.kind, 2);
    EXPECT_EQ(a.drag.id, "Edit");
    EXPECT_EQ(a.drag.shelf, 1);
    EXPECT_EQ(a.drag.place, 0);
    EXPECT_EQ(a.drag.from, "tray");
    // Dropped nowhere (drops have tests of their own).
    a.drag = App::DragState();
    queue("tray.right/Edit/#handle", 0);
    play();

    // Clicking the title (not the handle) folds it: its slot ends 6 under
    // the title row and its rows are gone.
    click("tray.right/Edit/#header");
    play();
    EXPECT_FALSE(a.layout.trays[1].palettes[0].open);
    EXPECT_FLOAT_EQ(a.traySlots[1][0][3], rect("tray.right/Edit/#title").y1 + 6);
    EXPECT_FALSE(a.itemRects.count("tray.right/Edit/Undo"));

    // In customize mode a docked custom menu is a drop target.
    a.customizing = true;
    uiFrame();
    bool target = false;
    for (const auto& [name, r] : a.dropTargets) target |= name == "Mine";
    EXPECT_TRUE(target);
}

TEST_F(UiTrays, PaletteOpenedFromTheMenuBar)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    uiFrame();
    click("Edit");
    play();
    ASSERT_EQ(a.openMenu, "Edit");
    const App::ItemRect button = rect("Edit");
    const App::ItemRect window = rect("Edit/#window");
    EXPECT_FLOAT_EQ(window.x0, button.x0);
    EXPECT_FLOAT_EQ(window.y0, button.y1);
    EXPECT_FLOAT_EQ(window.x1 - window.x0, 250);
    EXPECT_TRUE(a.itemRects.count("Edit/#dock"));

    // The right tray button docks it at the end of that tray and closes it.
    a.layout.trays[1] = {true, 250, {{"Tool", true}}};
    click("Edit/#dockright");
    play();
    EXPECT_EQ(a.openMenu, "");
    ASSERT_EQ(a.layout.trays[1].palettes.size(), 2u);
    EXPECT_EQ(a.layout.trays[1].palettes[1].name, "Edit");
    // The button of the tray that holds it takes it out; the palette stays.
    click("Edit");
    click("Edit/#dockright");
    play();
    EXPECT_EQ(a.layout.docked("Edit"), -1);
    EXPECT_EQ(a.openMenu, "Edit");

    // A click above the note line leaves it open; one on the viewport
    // closes it and starts no stroke.
    click("#titlebar");
    play();
    EXPECT_EQ(a.openMenu, "Edit");
    const size_t undo = a.scene.undoStack.size();
    auto viewport = [&] { a.handleViewport(); };
    a.fakeQueue = {viewPress(1)};
    uiFrame(viewport);
    EXPECT_EQ(a.openMenu, "");
    EXPECT_TRUE(a.swallowClick);
    for (int i = 0; i < 3; ++i) uiFrame(viewport);
    EXPECT_EQ(a.dragMode, 0);
    a.fakeQueue = {viewPress(0)};
    uiFrame(viewport);
    uiFrame(viewport);
    EXPECT_FALSE(a.swallowClick);
    EXPECT_EQ(a.scene.undoStack.size(), undo);

    // A row clicked inside runs and closes the palette; a keep-open one
    // leaves it.
    click("Edit");
    click("Edit/Undo");
    play();
    EXPECT_EQ(a.openMenu, "");
    EXPECT_EQ(a.status(), "Nothing to undo");
    a.item("edit.undo")->keepOpen = true;
    click("Edit");
    click("Edit/Undo");
    play();
    EXPECT_EQ(a.openMenu, "Edit");

    // The scroll request of the text command is taken at the next drawing
    // and cleared at the one after.
    a.scrollRequest = true;
    a.scrollBy = 40;
    uiFrame();
    EXPECT_EQ(a.scrollBy, 0);
    EXPECT_TRUE(a.scrollRequest);
    uiFrame();
    EXPECT_FALSE(a.scrollRequest);

    // A menu whose button is not drawn closes.
    a.openMenu = "No Such Menu";
    uiFrame();
    EXPECT_EQ(a.openMenu, "");
}

TEST_F(UiTrays, ThePressAfterACommandRunFromThePaletteActsOnTheModel)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    auto viewport = [&] { a.handleViewport(); };
    ASSERT_EQ(a.runScriptText("hd divide\n", "").errors, 0);
    // Each command keeps its palette open and asks for a press on the model.
    struct Case
    {
        const char* menu;
        const char* item;
    };
    for (const Case& c : {Case{"Tool", "Sculpt HD"}, Case{"Stroke", "Curve Mode"}, Case{"Tool", "New Layer"}}) {
        SCOPED_TRACE(c.item);
        a.menuHook(c.menu, c.item);
        play(viewport);
        ASSERT_EQ(a.openMenu, c.menu);
        const size_t steps = a.scene.undoStack.size();
        const size_t curves = a.scene.curves.size();
        a.dragHook({vec2(0.45f, 0.45f), vec2(0.55f, 0.5f)}, "");
        play(viewport);
        EXPECT_EQ(a.openMenu, "");  // it still closes the palette
        EXPECT_FALSE(a.swallowClick);
        EXPECT_TRUE(a.scene.undoStack.size() > steps || a.scene.curves.size() > curves);
        a.dragMode = 0;
        a.pickTool = -1;
    }

    // A palette only opened and looked at still takes the press that closes it.
    click("Tool");
    play(viewport);
    ASSERT_EQ(a.openMenu, "Tool");
    const size_t steps = a.scene.undoStack.size();
    a.dragHook({vec2(0.45f, 0.45f), vec2(0.55f, 0.5f)}, "");
    play(viewport);
    EXPECT_EQ(a.openMenu, "");
    EXPECT_EQ(a.scene.undoStack.size(), steps);
}

TEST_F(UiTrays, TopReachesRowsThePaletteHasNotDrawn)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    click("Tool");
    play();
    ASSERT_EQ(a.openMenu, "Tool");
    // Rows that ui get controls lists: in a folded section, and out of view
    // at the far end of a long one.
    a.layout.sections["Tool/Geometry"] = true;
    uiFrame();
    for (const char* name : {"Tool/Geometry/Size/XYZ Size", "Tool/UV Map/UV Map Size 4096", "Tool/UV Map Size"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(a.itemRects.count(name));
        EXPECT_EQ(a.uiCommand({"ui", "top", name}), std::string("the palette scrolls to ") + name);
        play();
        ASSERT_TRUE(a.itemRects.count(name));
        EXPECT_GT(a.itemRects[name].visible, 0.5f);
        // Just under the palette's header.
        EXPECT_NEAR(a.itemRects[name].y0 - a.itemRects["Tool/#window"].y0, 48, 24);
    }
    EXPECT_EQ(a.uiCommand({"ui", "top", "Tool/No Such Row"}), "error: \"Tool/No Such Row\" is not in the open palette");
}

namespace
{
using UiFloating = UiWindow;
}

TEST_F(UiFloating, PlacedClampedFoldedAndWrittenBack)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    a.layout.floating = {{"Edit", -1000, 300, 250, 300, true}, {"Draw", 1000, -50, 100, 300, true}};
    uiFrame();
    uiFrame();
    const float fh = rect("float/Edit/#handle").y1 - rect("float/Edit/#handle").y0;
    const float bh = 14 + fh;
    // 60 stays inside at the left edge; never above the menu bar; the least
    // width is 160; each is written back where it was drawn.
    EXPECT_FLOAT_EQ(rect("float/Edit/#window").x0, 60 - 250);
    EXPECT_FLOAT_EQ(a.layout.floating[0].x, 60 - 250);
    EXPECT_FLOAT_EQ(rect("float/Draw/#window").y0, a.menuBottom);
    EXPECT_FLOAT_EQ(a.layout.floating[1].y, a.menuBottom);
    EXPECT_FLOAT_EQ(rect("float/Draw/#window").x1 - rect("float/Draw/#window").x0, 160);
    EXPECT_FLOAT_EQ(a.layout.floating[1].w, 160);
    EXPECT_TRUE(a.itemRects.count("float/Edit/#body"));
    EXPECT_TRUE(a.itemRects.count("float/Edit/#handle"));
    EXPECT_TRUE(a.itemRects.count("float/Draw/#body"));

    // Folding by the bar keeps the stored height; unfolding brings it back.
    a.layout.floating[0].x = 300;
    uiFrame();
    EXPECT_TRUE(a.itemRects.count("float/Edit/Undo"));
    click("float/Edit/#header");
    play();
    EXPECT_FALSE(a.layout.floating[0].open);
    EXPECT_FLOAT_EQ(rect("float/Edit/#window").y1 - rect("float/Edit/#window").y0, bh);
    EXPECT_FLOAT_EQ(a.layout.floating[0].h, 300);
    EXPECT_FALSE(a.itemRects.count("float/Edit/#body"));
    click("float/Edit/#header");
    play();
    EXPECT_FLOAT_EQ(rect("float/Edit/#window").y1 - rect("float/Edit/#window").y0, 300);

    // Dragged by its handle it follows the mouse and writes nothing back
    // while the drag lasts.
    queue("float/Edit/#handle", -1);
    queue("float/Edit/#handle", 1);
    queue("float/Edit/#handle", -1, 0, 5, 3);
    for (int i = 0; i < 4; ++i) uiFrame();
    EXPECT_TRUE(a.drag.moved);
    EXPECT_EQ(a.drag.from, "float");
    EXPECT_NEAR(rect("float/Edit/#window").x0, 300 + 4.5f * fh, 0.5f);
    EXPECT_FLOAT_EQ(a.layout.floating[0].x, 300);
    a.drag = App::DragState();
    queue("float/Edit/#handle", 0);
    play();

    // A window made very short: the palette shrinks to the room below it,
    // never below its bar.
    a.virtualSize = {1600, 400};
    a.layout.floating[0].y = 300;
    uiFrame();
    uiFrame();
    EXPECT_FLOAT_EQ(rect("float/Edit/#window").y1, 400);
    a.layout.floating[0].y = 2000;
    uiFrame();
    uiFrame();
    EXPECT_FLOAT_EQ(rect("float/Edit/#window").y0, 400 - bh);
    EXPECT_FLOAT_EQ(rect("float/Edit/#window").y1 - rect("float/Edit/#window").y0, bh);
}
