// Whole frames of the real app and catalogue: a palette dragged from the
// menu bar into a tray runs its rows there, and pictures of the popups, the
// customize window and drags for the developer to look at (test artefacts).
#include <imgui.h>

#include <cmath>
#include <vector>

#include "ui_window.h"

namespace
{
// Gestures are built as records appended to the app's fake queue, and run() plays them through
// whole app frames. at() and atView() only queue a record and remember it in last, so several can
// form one drag before run(). letGo(), type() and key() queue and play at once. A drag therefore
// goes hover, press, moves, run(), a look at the held state, then letGo().
struct PopupShots : UiWindow
{
    App::FakeMouse last;

    bool startStandard(int w, int h)
    {
        if (!start(w, h)) return false;
        app->layout = Layout::standard();
        app->cleanTitle = true;
        for (int i = 0; i < 3; ++i) app->frame();
        return true;
    }
    // Whole frames until the queue is played, then one more.
    void run()
    {
        // The cap of 400 frames turns a record that never gets consumed into a failed expectation
        // below instead of an endless loop.
        for (int i = 0; i < 400 && !app->fakeQueue.empty(); ++i) app->frame();
        app->frame();
        EXPECT_TRUE(app->fakeQueue.empty());
        EXPECT_EQ(app->fakeError, "");
    }
    void at(const std::string& target, int state, float fx = 0.5f, float fy = 0.5f)
    {
        queue(target, state, 0, fx, fy);
        last = app->fakeQueue.back();
    }
    void atView(float x, float y, int state)
    {
        App::FakeMouse r;
        r.x = x;
        r.y = y;
        r.state = state;
        app->fakeQueue.push_back(r);
        last = r;
    }
    void letGo()
    {
        // The release reuses the position of the last queued record, so the drop lands where the
        // drag stopped; at() or atView() must have come first.
        App::FakeMouse r = last;
        r.state = 0;
        app->fakeQueue.push_back(r);
        run();
    }
    void type(const std::string& text)
    {
        App::FakeMouse r;
        r.text = text;
        app->fakeQueue.push_back(r);
        run();
    }
    void key(ImGuiKey k)
    {
        for (int state : {1, 0}) {
            App::FakeMouse r;
            r.key = int(k);
            r.state = state;
            app->fakeQueue.push_back(r);
        }
        run();
    }
    std::vector<unsigned> viewPixels()
    {
        const App::ItemRect v = rect("#viewport");
        std::vector<unsigned> px;
        // Samples a coarse grid inside the viewport, away from its edges. With x0 = 100 and x1 =
        // 1100 the first column is at 100 + 0.3 * 1000 = 400. Two calls give matching indices only
        // while the viewport keeps its size.
        for (float fy = 0.2f; fy < 0.8f; fy += 0.05f)
            for (float fx = 0.3f; fx < 0.8f; fx += 0.05f)
                px.push_back(pixel(int(v.x0 + fx * (v.x1 - v.x0)), int(v.y0 + fy * (v.y1 - v.y0))));
        return px;
    }
};
}  // namespace

TEST_F(PopupShots, DrawPaletteDraggedIntoTheLeftTrayRunsItsRows)
{
    if (!startStandard(1600, 900)) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    click("Draw");
    run();
    ASSERT_EQ(a.openMenu, "Draw");
    at("Draw/#dock", -1);
    at("Draw/#dock", 1);
    // State -1 moves without changing the button, so the press above stays held. At 0.97 of the
    // height the drop falls below the palettes already there, which is why Draw is expected last
    // in the tray.
    for (int i = 0; i < 3; ++i) at("tray.left/#window", -1, 0.5f, 0.97f);
    run();
    ASSERT_EQ(a.drag.kind, 2);
    shotFrame("drag-palette-over-tray.png");
    letGo();
    ASSERT_EQ(a.layout.docked("Draw"), 0);
    EXPECT_TRUE(a.openMenu.empty());
    EXPECT_EQ(a.status(), "Draw is docked in the left tray");
    EXPECT_EQ(a.layout.trays[0].palettes.back().name, "Draw");

    a.frame();
    // Taken after docking, so that only the camera change, not the new palette, can alter the
    // samples.
    const std::vector<unsigned> before = viewPixels();
    ASSERT_FALSE(a.camera.ortho);
    click("tray.left/Draw/Perspective");
    run();
    EXPECT_TRUE(a.camera.ortho);
    a.frame();
    const std::vector<unsigned> after = viewPixels();
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    EXPECT_GT(changed, 5u);
    shotFrame("drag-palette-docked-orthographic.png");
}

TEST_F(PopupShots, PopupsCustomizeAndItemDrags)
{
    if (!startStandard(1600, 900)) GTEST_SKIP() << kNoDisplay;
    App& a = *app;

    a.openQuickSearch = true;
    run();
    a.frame();  // the field takes the focus
    type("mask brush");
    EXPECT_STREQ(a.quickQuery.data(), "mask brush");
    EXPECT_TRUE(std::filesystem::exists(shotFrame("popup-quick-search.png")));
    key(ImGuiKey_Escape);

    a.askText("Name the new menu", "A name for the menu bar", [](const std::string&) {});
    run();
    a.frame();
    type("My Tools");
    shotFrame("popup-ask.png");
    a.askBuffer.fill(0);
    key(ImGuiKey_Escape);

    // With the scene marked modified, ifSaved() holds its action and asks first.
    a.scene.modified = 1;
    a.ifSaved([] {});
    run();
    shotFrame("popup-unsaved.png");
    key(ImGuiKey_Escape);

    a.layout.menus.push_back({"My Tools", {"edit.undo", "view.perspective", "brush.draw_size"}});
    a.customizing = true;
    run();
    shotFrame("customize-window.png");

    // A shelf item dragged into the view: the red box and its hint.
    at("shelf.right/view.floor_grid", -1);
    at("shelf.right/view.floor_grid", 1);
    for (int i = 0; i < 3; ++i) atView(0.7f, 0.5f, -1);
    run();
    ASSERT_EQ(a.drag.kind, 1);
    shotFrame("drag-item-into-view.png");
    // Released over the view instead of a shelf, the item is removed from the shelf it came from.
    letGo();
    EXPECT_EQ(a.status(), "Taken off the right shelf");
}
