// Drag and drop by synthetic press, moves and release on the real
// catalogue's palettes and items: every row of the palette and item drop
// tables with its status sentence, the click threshold and the customize
// list's filter.
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui_window.h"

namespace
{
struct DragDrop : UiWindow
{
    App::FakeMouse last;
    // Moves twice (the interface library merges moves that arrive together).
    void moveTo(const std::string& target, float fx = 0.5f, float fy = 0.5f)
    {
        queue(target, -1, 0, fx, fy);
        queue(target, -1, 0, fx, fy);
        last = app->fakeQueue.back();
    }
    // A point of the viewport, as fractions of it.
    void moveToView(float x, float y)
    {
        App::FakeMouse r;
        r.x = x;
        r.y = y;
        app->fakeQueue.push_back(r);
        app->fakeQueue.push_back(r);
        last = r;
    }
    void press(const std::string& target, float fx = 0.5f, float fy = 0.5f)
    {
        queue(target, -1, 0, fx, fy);
        queue(target, 1, 0, fx, fy);
        last = app->fakeQueue.back();
    }
    // Lets go where the mouse went last.
    void release()
    {
        App::FakeMouse r = last;
        r.state = 0;
        app->fakeQueue.push_back(r);
        play();
    }
    void setFilter(const std::string& text)
    {
        app->customizeFilter.fill(0);
        text.copy(app->customizeFilter.data(), app->customizeFilter.size() - 1);
    }
    std::vector<std::string> trayNames(int t) const
    {
        std::vector<std::string> names;
        for (const Layout::Docked& d : app->layout.trays[t].palettes) names.push_back(d.name);
        return names;
    }
    std::string name(const std::string& id)
    {
        const Command* c = app->item(id);
        EXPECT_NE(c, nullptr) << id;
        return c ? c->name : id;
    }
};
}  // namespace

TEST_F(DragDrop, PalettesByTheirHandles)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    a.layout.trays[0] = {true, 300, {{"Brush", true}}};
    a.layout.trays[1] = {true, 300, {}};

    // A click on the opened palette's handle docks it at the end of the right tray.
    a.openMenu = "Edit";
    uiFrame();
    uiFrame();
    click("Edit/#dock");
    play();
    EXPECT_EQ(trayNames(1), std::vector<std::string>{"Edit"});
    EXPECT_TRUE(a.openMenu.empty());
    EXPECT_EQ(a.status(), "Edit is docked in the right tray");
    // The same on a docked palette's handle puts it back in the menu bar.
    click("tray.right/Edit/#handle");
    play();
    EXPECT_TRUE(trayNames(1).empty());
    EXPECT_EQ(a.status(), "Edit is back in the menu bar");

    // Dragged into the left tray, below its last palette: at the end.
    a.openMenu = "Edit";
    uiFrame();
    uiFrame();
    press("Edit/#dock");
    moveTo("tray.left/#window", 0.5f, 0.95f);
    play();
    EXPECT_TRUE(a.drag.moved);
    release();
    EXPECT_EQ(trayNames(0), (std::vector<std::string>{"Brush", "Edit"}));
    EXPECT_TRUE(a.openMenu.empty());
    EXPECT_EQ(a.status(), "Edit is docked in the left tray");
    EXPECT_EQ(a.drag.kind, 0);

    // Over the upper half of Edit's title: before Edit.
    a.openMenu = "Draw";
    uiFrame();
    uiFrame();
    press("Draw/#dock");
    moveTo("tray.left/Edit/#title", 0.5f, 0.2f);
    release();
    EXPECT_EQ(trayNames(0), (std::vector<std::string>{"Brush", "Draw", "Edit"}));

    // From the tray onto the menu bar: back in the menu bar.
    press("tray.left/Draw/#handle");
    moveTo("Tool");
    release();
    EXPECT_EQ(trayNames(0), (std::vector<std::string>{"Brush", "Edit"}));
    EXPECT_EQ(a.status(), "Draw is back in the menu bar");

    // The opened palette dragged onto the bar stays where it was.
    a.openMenu = "Draw";
    uiFrame();
    uiFrame();
    a.setStatus("before");
    const std::string before = a.layout.serialize();
    press("Draw/#dock");
    moveTo("#titlebar", 0.3f);
    release();
    EXPECT_EQ(a.layout.serialize(), before);
    EXPECT_EQ(a.status(), "before");

    // Onto free space: it floats where its ghost was, the size of the window.
    a.openMenu = "Draw";
    uiFrame();
    uiFrame();
    const App::ItemRect window = rect("Draw/#window");
    const App::ItemRect handle = rect("Draw/#dock");
    press("Draw/#dock");
    moveToView(0.6f, 0.5f);
    play();
    const std::array<float, 2> g = a.drag.grab;
    const std::array<float, 2> m = a.fakePointer;
    release();
    const int f = a.layout.floatingAt("Draw");
    ASSERT_GE(f, 0);
    const Layout::Floating& fl = a.layout.floating[size_t(f)];
    EXPECT_NEAR(fl.x, m[0] - g[0], 0.5f);
    EXPECT_NEAR(fl.y, m[1] - g[1], 0.5f);
    EXPECT_NEAR(g[0], (handle.x0 + handle.x1) / 2 - handle.x0 + 7, 0.5f);
    EXPECT_NEAR(fl.w, window.x1 - window.x0, 0.5f);
    EXPECT_TRUE(a.openMenu.empty());
    EXPECT_EQ(a.status(), "Draw floats over the window. Drag its handle to move it, into a tray or onto the menu bar; "
                          "drag its edges to resize it");

    // A folded floating palette dragged to free space is stored 480 high.
    a.layout.floating[size_t(f)].open = false;
    a.layout.floating[size_t(f)].h = 300;
    uiFrame();
    uiFrame();
    press("float/Draw/#handle");
    moveToView(0.5f, 0.4f);
    release();
    ASSERT_GE(a.layout.floatingAt("Draw"), 0);
    EXPECT_FLOAT_EQ(a.layout.floating[size_t(a.layout.floatingAt("Draw"))].h, 480);

    // A floating palette dragged into the right tray docks there.
    press("float/Draw/#handle");
    moveTo("tray.right/#window", 0.5f, 0.5f);
    release();
    EXPECT_EQ(a.layout.floatingAt("Draw"), -1);
    EXPECT_EQ(trayNames(1), std::vector<std::string>{"Draw"});
    EXPECT_EQ(a.status(), "Draw is docked in the right tray");
}

TEST_F(DragDrop, MovingSixPixelsOrLessIsAClick)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    a.layout.trays[0] = {true, 300, {{"Brush", true}, {"Edit", true}}};
    uiFrame();
    uiFrame();
    const App::ItemRect h = rect("tray.left/Edit/#handle");
    const float w = h.x1 - h.x0;
    // 6 pixels: a click, the palette leaves the tray.
    press("tray.left/Edit/#handle");
    moveTo("tray.left/Edit/#handle", 0.5f + 6 / w);
    release();
    EXPECT_EQ(trayNames(0), std::vector<std::string>{"Brush"});
    EXPECT_EQ(a.status(), "Edit is back in the menu bar");
    // 7 pixels: a drag, let go over its own tray, it is docked again.
    a.layout.trays[0].palettes.push_back({"Edit", true});
    uiFrame();
    uiFrame();
    press("tray.left/Edit/#handle");
    moveTo("tray.left/Edit/#handle", 0.5f + 7 / w);
    release();
    EXPECT_EQ(trayNames(0), (std::vector<std::string>{"Brush", "Edit"}));
    EXPECT_EQ(a.status(), "Edit is docked in the left tray");
}

TEST_F(DragDrop, ItemsOntoShelvesIntoMenusAndAway)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    std::vector<std::string>& top = a.layout.shelves[0];
    top = {"edit.undo", "|", "view.frame_model"};
    a.layout.menus.push_back({"Mine", {}});
    a.customizing = true;
    setFilter("perspective");
    uiFrame();
    uiFrame();

    // From the list onto the shelf, before its first entry.
    press("customize/view.perspective");
    moveTo("shelf.top/edit.undo", 0.1f);
    release();
    EXPECT_EQ(top, (std::vector<std::string>{"view.perspective", "edit.undo", "|", "view.frame_model"}));
    EXPECT_EQ(a.status(), name("view.perspective") + " is on the top shelf");

    // Into the custom menu twice: it stands there once, reported each time.
    for (int i = 0; i < 2; ++i) {
        a.setStatus("-");
        press("customize/view.perspective");
        moveTo("customize/#menu:Mine");
        release();
        EXPECT_EQ(a.layout.menus[0].items, std::vector<std::string>{"view.perspective"});
        EXPECT_EQ(a.status(), name("view.perspective") + " is in your menu Mine");
    }
    // The divider into a custom menu and anything over the rest of the
    // customize window: nothing.
    a.setStatus("-");
    const std::string before = a.layout.serialize();
    press("customize/#divider");
    moveTo("customize/#menu:Mine");
    release();
    press("customize/view.perspective");
    moveTo("customize/#filter");
    release();
    // From the list into the view: nothing.
    press("customize/view.perspective");
    moveToView(0.8f, 0.5f);
    release();
    EXPECT_EQ(a.layout.serialize(), before);
    EXPECT_EQ(a.status(), "-");

    // The divider chip onto the shelf's end.
    press("customize/#divider");
    moveTo("shelf.top/view.frame_model", 0.9f);
    release();
    EXPECT_EQ(top, (std::vector<std::string>{"view.perspective", "edit.undo", "|", "view.frame_model", "|"}));
    EXPECT_EQ(a.status(), "A divider is on the top shelf");

    // A divider along its own shelf from place 2 to before place 4 ends
    // at place 3, counted after its removal.
    press("shelf.top/#divider:2");
    moveTo("shelf.top/#divider:4", 0.1f);
    release();
    EXPECT_EQ(top, (std::vector<std::string>{"view.perspective", "edit.undo", "view.frame_model", "|", "|"}));
    // An item along its own shelf keeps its size.
    top[1] = "edit.undo@80";
    uiFrame();
    press("shelf.top/edit.undo");
    moveTo("shelf.top/view.perspective", 0.1f);
    release();
    EXPECT_EQ(top, (std::vector<std::string>{"edit.undo@80", "view.perspective", "view.frame_model", "|", "|"}));
    EXPECT_EQ(a.status(), name("edit.undo") + " is on the top shelf");

    // From the top shelf onto the right shelf, then off it into the view.
    std::vector<std::string>& right = a.layout.shelves[2];
    right = {"view.floor_grid"};
    uiFrame();
    press("shelf.top/view.perspective");
    moveTo("shelf.right/view.floor_grid", 0.5f, 0.1f);
    release();
    EXPECT_EQ(right, (std::vector<std::string>{"view.perspective", "view.floor_grid"}));
    EXPECT_EQ(top, (std::vector<std::string>{"edit.undo@80", "view.frame_model", "|", "|"}));
    EXPECT_EQ(a.status(), name("view.perspective") + " is on the right shelf");
    press("shelf.right/view.perspective");
    moveToView(0.8f, 0.5f);
    play();
    EXPECT_TRUE(a.drag.moved);
    release();
    EXPECT_EQ(right, std::vector<std::string>{"view.floor_grid"});
    EXPECT_EQ(a.status(), "Taken off the right shelf");

    // Out of the custom menu into the view: every copy goes.
    a.layout.menus[0].items = {"view.perspective", "edit.undo", "view.perspective"};
    uiFrame();
    press("customize/#menu:Mine/view.perspective");
    moveToView(0.8f, 0.5f);
    release();
    EXPECT_EQ(a.layout.menus[0].items, std::vector<std::string>{"edit.undo"});
    EXPECT_EQ(a.status(), "Taken out of your menu Mine");
    // Out of the custom menu onto a shelf: it stays in the menu as well.
    press("customize/#menu:Mine/edit.undo");
    moveTo("shelf.right/view.floor_grid", 0.5f, 0.9f);
    release();
    EXPECT_EQ(right, (std::vector<std::string>{"view.floor_grid", "edit.undo"}));
    EXPECT_EQ(a.layout.menus[0].items, std::vector<std::string>{"edit.undo"});
}

TEST_F(DragDrop, CustomizeListFilterAndDone)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    a.customizing = true;
    auto listed = [&] {
        std::vector<std::string> ids;
        for (const auto& [n, r] : a.itemRects)
            if (n.rfind("customize/", 0) == 0 && n.compare(10, 1, "#") != 0) ids.push_back(n.substr(10));
        return ids;
    };
    uiFrame();
    // Unfiltered: every built command has a row, in view or not.
    size_t built = 0;
    for (const Command& c : a.commands) built += c.placeholder ? 0 : 1;
    EXPECT_EQ(listed().size(), built);
    const App::ItemRect w = rect("customize/#window");
    EXPECT_FLOAT_EQ(w.x0, a.viewRect[0] + 24);
    EXPECT_FLOAT_EQ(w.y0, a.viewRect[1] + 44);
    EXPECT_FLOAT_EQ(w.x1 - w.x0, 400);

    // Two words match only side by side, in any case.
    struct Case
    {
        const char* filter;
        bool undo, redo;
    };
    const Case cases[] = {{"EDIT undo", true, false}, {"redo undo", false, false}, {"edit  undo", false, false}, {"edit.", true, true}};
    for (const Case& c : cases) {
        setFilter(c.filter);
        uiFrame();
        const std::vector<std::string> ids = listed();
        auto has = [&](const char* id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
        EXPECT_EQ(has("edit.undo"), c.undo) << c.filter;
        EXPECT_EQ(has("edit.redo"), c.redo) << c.filter;
        for (const std::string& id : ids) {
            const Command* cmd = a.item(id);
            ASSERT_NE(cmd, nullptr) << id;
            EXPECT_NE(lowerOf(cmd->menu + " " + cmd->label + " " + cmd->id).find(lowerOf(c.filter)),
                      std::string::npos)
                << id;
        }
    }
    click("customize/#done");
    play();
    EXPECT_FALSE(a.customizing);
    EXPECT_EQ(a.status(), "Customize off");
    EXPECT_FALSE(a.itemRects.count("customize/#window"));
}
