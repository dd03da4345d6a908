// The interface frame on a hidden window: bands and the viewport rectangle,
// the names registered each frame, the menu bar's widths and lines, the
// title bar's texts, item visibility and cut-off checks, and menus driven by
// synthetic input.
#include <imgui.h>

#include <cmath>

#include "app/menus.h"
#include "app/ui_faults.h"
#include "render/platform.h"
#include "ui_window.h"

namespace
{
// The band arithmetic at scale s for a display W x H: the viewport's left,
// top, width and height.
struct Bands
{
    float x, y, w, h;
};
}  // namespace

using UiFrame = UiWindow;

TEST_F(UiFrame, BandsAroundTheViewport)
{
    if (!start(1000, 700)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    ASSERT_TRUE(a.ownTitleBar);

    // Both trays open at 330 on a 1000-wide window: room 580, each 290.
    a.layout.trays[0].open = a.layout.trays[1].open = true;
    uiFrame();
    const float lines = a.menuLines;
    const float top = 24 + 24 * lines + 22;
    EXPECT_FLOAT_EQ(rect("#menubar").x0, 290 + 14);
    EXPECT_FLOAT_EQ(rect("#menubar").x1, 1000 - 290 - 14);
    EXPECT_FLOAT_EQ(a.viewRect[0], 304);
    EXPECT_FLOAT_EQ(a.viewRect[1], top);
    EXPECT_FLOAT_EQ(a.viewRect[2], 392);
    EXPECT_FLOAT_EQ(a.viewRect[3], 700 - top - 12);

    struct Case
    {
        const char* what;
        bool customize;
        bool filled;  // every shelf has an entry
        bool library;
        Bands view;
    };
    // Trays closed on a 1600 x 700 display: the centre band runs from 14 to
    // 1586 and the menu bar takes one line.
    app->virtualSize = {1600, 700};
    const float t1 = 24 + 24 + 22;
    const float ch = 700 - t1 - 12;
    const Case cases[] = {
        {"empty shelves take no room", false, false, false, {14, t1, 1572, ch}},
        {"empty shelves take 36 in customize mode", true, false, false, {14 + 36, t1 + 36, 1572 - 72, ch - 72}},
        {"shelves with entries", false, true, false, {14 + 100, t1 + 54, 1572 - 152, ch - 108}},
        {"the Library strip takes half the centre, at most 178", false, false, true,
         {14, t1, 1572, ch - std::min(0.5f * ch, 178.0f)}},
    };
    a.layout.trays[0].open = a.layout.trays[1].open = false;
    for (const Case& c : cases) {
        a.customizing = c.customize;
        a.libraryOpen = c.library;
        for (std::vector<std::string>& shelf : a.layout.shelves) {
            shelf.clear();
            if (c.filled) shelf.push_back("file.save");
        }
        uiFrame();
        ASSERT_FLOAT_EQ(a.menuLines, 1) << c.what;
        EXPECT_FLOAT_EQ(a.viewRect[0], c.view.x) << c.what;
        EXPECT_FLOAT_EQ(a.viewRect[1], c.view.y) << c.what;
        EXPECT_FLOAT_EQ(a.viewRect[2], c.view.w) << c.what;
        EXPECT_FLOAT_EQ(a.viewRect[3], c.view.h) << c.what;
        EXPECT_FLOAT_EQ(rect("#bottomstrip").y0, 688) << c.what;
        EXPECT_FLOAT_EQ(rect("#bottomstrip").x0, c.view.x) << c.what;
        EXPECT_FLOAT_EQ(rect("#bottomstrip").x1, c.view.x + c.view.w) << c.what;
    }
    // A lower window: the Library strip takes half the centre band.
    app->virtualSize = {1600, 400};
    a.customizing = false;
    for (std::vector<std::string>& shelf : a.layout.shelves) shelf.clear();
    uiFrame();
    EXPECT_FLOAT_EQ(a.viewRect[3], 0.5f * (400 - t1 - 12));
    for (std::vector<std::string>& shelf : a.layout.shelves) shelf = {"file.save"};
    EXPECT_FLOAT_EQ(a.shelfSize(0), 54);
    EXPECT_FLOAT_EQ(a.shelfSize(1), 100);
    EXPECT_FLOAT_EQ(a.shelfSize(2), 52);
    EXPECT_FLOAT_EQ(a.shelfSize(3), 54);

    // At scale 1.5 the sizes grow with it.
    scale(1.5f);
    a.customizing = false;
    a.libraryOpen = false;
    for (std::vector<std::string>& shelf : a.layout.shelves) shelf.clear();
    EXPECT_FLOAT_EQ(a.shelfSize(0), 0);
    a.customizing = true;
    EXPECT_FLOAT_EQ(a.shelfSize(1), 54);
    a.layout.shelves[2] = {"x"};
    EXPECT_FLOAT_EQ(a.shelfSize(2), 78);
}

TEST_F(UiFrame, ViewportNeverBelowSixteenPixels)
{
    if (!start(180, 300)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    a.layout.shelves[1] = {"file.save"};
    a.layout.shelves[2] = {"file.save"};
    a.layout.trays[0].open = true;
    uiFrame();
    EXPECT_FLOAT_EQ(a.viewRect[2], 16);
    EXPECT_GE(a.viewRect[3], 16);
    // The centre band keeps at least 40 pixels however narrow the window.
    EXPECT_GE(rect("#menubar").x1 - rect("#menubar").x0, 40);
}

TEST_F(UiFrame, NamesRegisteredEveryFrame)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    const float s = a.uiScale;
    a.itemRects["left over"] = {0, 0, 1, 1, 1};
    a.layout.menus.push_back({"My Tools", {}});
    uiFrame();
    EXPECT_FALSE(a.itemRects.count("left over"));
    std::vector<std::string> names = {"#titlebar", "#minimize", "#maximize", "#close", "#menubar", "#noteline",
                                      "#viewport", "#bottomstrip", "My Tools"};
    for (int i = 0; i < kMenuCount; ++i) names.push_back(kMenus[i]);
    for (const std::string& n : names) {
        const App::ItemRect& r = rect(n);
        EXPECT_EQ(r.visible, 1) << n;
        EXPECT_GT(r.x1, r.x0) << n;
        EXPECT_GT(r.y1, r.y0) << n;
    }
    EXPECT_EQ(a.barMenus().size(), size_t(kMenuCount + 1));
    EXPECT_EQ(a.barMenus().back(), "My Tools");
    EXPECT_EQ(a.barMenus().front(), "Alpha");

    // Title bar: full width, 24 s high; the buttons 29 s apart at the right end.
    const float T = std::round(24 * s);
    EXPECT_FLOAT_EQ(rect("#titlebar").x1, 1600);
    EXPECT_FLOAT_EQ(rect("#titlebar").y1, T);
    const float bw = 29 * s;
    EXPECT_NEAR(rect("#minimize").x0, 1600 - 3 * bw, 1e-3);
    EXPECT_NEAR(rect("#close").x0, 1600 - bw, 1e-3);
    EXPECT_NEAR(rect("#close").x1 - rect("#close").x0, bw - s, 1e-3);
    EXPECT_NEAR(rect("#close").y0, 2 * s, 1e-3);
    EXPECT_NEAR(rect("#close").y1, 22 * s, 1e-3);
    // Menu bar under it, the note line under the menu bar.
    EXPECT_FLOAT_EQ(rect("#menubar").y0, T);
    EXPECT_FLOAT_EQ(rect("#noteline").y0, a.menuBottom);
    EXPECT_FLOAT_EQ(a.menuBottom, T + 24 * s * a.menuLines);
    EXPECT_FLOAT_EQ(rect("#noteline").y1, a.menuBottom + 22 * s);
    EXPECT_TRUE(a.faults.empty());

    // The window hook got the title bar's height and the buttons' span: the
    // bar drags the window, the buttons and everything below are the
    // interface's.
    using platform::Hit;
    EXPECT_EQ(platform::hitTest(800, int(T) - 2, 1600, 900, false), Hit::caption);
    EXPECT_EQ(platform::hitTest(int(1600 - 2 * bw), int(T) - 2, 1600, 900, false), Hit::client);
    EXPECT_EQ(platform::hitTest(800, int(T) + 2, 1600, 900, false), Hit::client);
}

TEST_F(UiFrame, MenuWidthsShrinkAndWrap)
{
    if (!start(1920, 1080)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    // A wide window: the table's widths, 2 apart; custom menus want 15 +
    // their text, or the table's width when named like a row.
    a.layout.menus.push_back({"Tool", {}});
    a.layout.menus.push_back({"Sculpt Kit", {}});
    uiFrame();
    auto width = [&](const std::string& n) { return rect(n).x1 - rect(n).x0; };
    EXPECT_FLOAT_EQ(width("File"), 33);
    EXPECT_FLOAT_EQ(width("Preferences"), 82);
    EXPECT_FLOAT_EQ(rect("Brush").x0 - rect("Alpha").x1, 2);
    EXPECT_FLOAT_EQ(rect("Alpha").x0, rect("#menubar").x0 + 1);
    EXPECT_FLOAT_EQ(rect("Alpha").y0, rect("#menubar").y0 + 1);
    EXPECT_FLOAT_EQ(rect("Alpha").y1 - rect("Alpha").y0, 22);
    // The two "Tool" buttons share one name: the custom one is registered last.
    EXPECT_FLOAT_EQ(width("Tool"), 38);
    EXPECT_FLOAT_EQ(width("Sculpt Kit"), 15 + ImGui::CalcTextSize("Sculpt Kit").x);
    EXPECT_FLOAT_EQ(a.menuLines, 1);

    // Narrower: every width between its least and wanted value, still one line.
    app->virtualSize = {1250, 700};
    a.layout.menus.clear();
    uiFrame();
    EXPECT_FLOAT_EQ(a.menuLines, 1);
    float total = 0;
    for (const std::string& n : a.barMenus()) {
        const float tw = ImGui::CalcTextSize(n.c_str()).x;
        EXPECT_GE(width(n), std::floor(tw + 6)) << n;
        total += width(n) + 2;
    }
    EXPECT_LT(width("Preferences"), 82);
    EXPECT_LE(total, rect("#menubar").x1 - rect("#menubar").x0 - 2);

    // Thirty custom menus on a narrow window wrap the bar; the note line and
    // everything below move down a menu row per extra line.
    app->virtualSize = {700, 700};
    uiFrame();
    const float baseTop = a.viewRect[1];
    ASSERT_GT(a.menuLines, 1);
    const float base = a.menuLines;
    for (int i = 0; i < 30; ++i) a.layout.menus.push_back({"Custom " + std::to_string(i), {}});
    uiFrame();
    ASSERT_GT(a.menuLines, base);
    EXPECT_FLOAT_EQ(rect("#menubar").y1 - rect("#menubar").y0, 24 * a.menuLines);
    EXPECT_FLOAT_EQ(rect("#noteline").y0, 24 + 24 * a.menuLines);
    EXPECT_FLOAT_EQ(a.viewRect[1], baseTop + 24 * (a.menuLines - base));
    ASSERT_EQ(a.faults.size(), 1u);
    EXPECT_EQ(a.faults[0], "wrapped: the menu bar is on " + std::to_string(int(a.menuLines)) + " lines");
    // Buttons of later lines sit 24 lower and start again at the left.
    const App::ItemRect& last = rect("Custom 29");
    EXPECT_FLOAT_EQ(last.y0, 24 + 24 * (a.menuLines - 1) + 1);
    EXPECT_LE(last.x1, rect("#menubar").x1 - 1);
}

TEST(UiTitle, TitleAndReadoutInNormalAndCleanForm)
{
    App app;
    EXPECT_EQ(app.barTitle(), App::versionLine() + "   Untitled");
    app.scene.projectPath = "/work/heads/bust.dskvo";
    app.scene.modified = 1;
    EXPECT_EQ(app.barTitle(), App::versionLine() + "   bust.dskvo *");
    app.scene.projectPath = "C:\\art\\";
    EXPECT_EQ(app.barTitle(), App::versionLine() + "    *");

    const SubTool& t = *app.scene.tools[0];
    const size_t points = t.mesh().positions.size(), polys = t.mesh().faceCount();
    char want[256];
    std::snprintf(want, sizeof want, "Active %zu points, %zu polys   Total %zu polys   Level 1/%zu   Undo 0", points,
                  polys, polys, t.levels.size());
    EXPECT_EQ(app.barReadout(59.6f), std::string(want) + "   60 FPS");
    app.controlOn = true;
    EXPECT_EQ(app.barReadout(30), std::string(want) + "   Claude control on   30 FPS");

    app.cleanTitle = true;
    app.scene.projectPath.clear();
    app.scene.modified = 0;
    EXPECT_EQ(app.barTitle(), "Daskolin   Untitled");
    EXPECT_EQ(app.barReadout(30), want);

    // No valid active subtool: the active counts and levels are 0.
    app.scene.active = 5;
    std::snprintf(want, sizeof want, "Active 0 points, 0 polys   Total %zu polys   Level 0/0   Undo 0", polys);
    EXPECT_EQ(app.barReadout(30), want);
}

TEST(ItemRects, VisibilityOfTheCentre)
{
    struct Case
    {
        const char* what;
        float x0, y0, x1, y1;
        bool visible;
    };
    // Clip rectangle (0, 0) to (100, 50).
    const Case cases[] = {
        {"inside", 10, 10, 30, 20, true},
        {"centre on the left edge", -20, 10, 20, 20, true},
        {"centre on the top edge", 10, -10, 20, 10, true},
        {"centre on the right edge", 90, 10, 110, 20, false},
        {"centre on the bottom edge", 10, 40, 20, 60, false},
        {"half scrolled out, centre inside", 10, 30, 20, 60, true},
        {"scrolled away", 10, 80, 20, 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemVisible(c.x0, c.y0, c.x1, c.y1, 0, 0, 100, 50), c.visible) << c.what;
}

TEST(ItemRects, CutOffChecks)
{
    struct Case
    {
        const char* what;
        float x0, y0, x1, y1;
        bool cut;
    };
    // Clip rectangle (100, 100) to (300, 200) on a 400 x 300 display.
    const Case cases[] = {
        {"inside", 120, 120, 200, 140, false},
        {"within the one-pixel allowance", 99, 99, 301, 201, false},
        {"half scrolled out at the bottom", 120, 180, 200, 220, true},
        {"half out at the left", 90, 120, 150, 140, true},
        {"scrolled fully out below", 120, 200, 200, 240, false},
        {"fully out to the right", 300, 120, 350, 140, false},
        {"taller than the clip rectangle", 120, 90, 200, 210, false},
        {"wider than the clip rectangle", 90, 120, 310, 140, false},
        {"inside the clip but off the display", 120, 120, 200, 140, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemCut(c.x0, c.y0, c.x1, c.y1, 100, 100, 300, 200, 400, 300), c.cut) << c.what;
    // A clip rectangle that reaches past the display: an item inside it but
    // off the display is cut.
    EXPECT_TRUE(itemCut(350, 120, 420, 140, 300, 100, 500, 200, 400, 300));
    EXPECT_FALSE(itemCut(350, 120, 400.5f, 140, 300, 100, 500, 200, 400, 300));
}

TEST_F(UiFrame, NoteItemAndCutCheckInAScrolledWindow)
{
    if (!start(1600, 600)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    // A 100-high child window with rows of 30: rows 0..2 show, row 3 is half
    // out, rows 5 on are scrolled fully away.
    auto frame = [&](bool drawAll) {
        a.drawAll = drawAll;
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1600, 600);
        ImGui::NewFrame();
        a.interfaceFrame();
        ImGui::SetNextWindowPos(ImVec2(300, 300));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
        for (int i = 0; i < 500; ++i) {
            ImGui::PushID(i);
            ImGui::InvisibleButton("row", ImVec2(180, 30));
            ImGui::PopID();
            a.noteItem("rows/" + std::to_string(i));
            a.cutCheck("rows/" + std::to_string(i));
        }
        ImGui::End();
        ImGui::PopStyleVar(2);
        ImGui::Render();
    };
    frame(false);
    EXPECT_EQ(rect("rows/0").visible, 1);
    EXPECT_FLOAT_EQ(rect("rows/0").y0, 300);
    EXPECT_FLOAT_EQ(rect("rows/3").y1, 420);
    EXPECT_EQ(rect("rows/3").visible, 0);  // centre at 405, below the clip's 400
    EXPECT_EQ(rect("rows/9").visible, 0);
    EXPECT_NE(std::find(a.faults.begin(), a.faults.end(), "cut off: rows/3"), a.faults.end());
    EXPECT_EQ(std::count(a.faults.begin(), a.faults.end(), "cut off: rows/3"), 1);
    EXPECT_EQ(std::find(a.faults.begin(), a.faults.end(), "cut off: rows/9"), a.faults.end());
    EXPECT_EQ(a.faults.size(), 1u);

    frame(true);
    EXPECT_TRUE(a.faults.empty());
    EXPECT_EQ(rect("rows/3").visible, 0);

    // The cap: 400 faults a frame, further ones dropped, the next frame new.
    a.drawAll = false;
    ImGui::NewFrame();
    a.interfaceFrame();
    for (int i = 0; i < 450; ++i) addFault("label cut: " + std::to_string(i));
    EXPECT_EQ(a.faults.size(), kMaxFaults);
    EXPECT_EQ(a.faults.back(), "label cut: 399");
    ImGui::Render();
    uiFrame();
    EXPECT_TRUE(a.faults.empty());
}

TEST_F(UiFrame, SyntheticClicksOpenCloseAndSwitchMenus)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    auto queue = [&](const char* target, int state) {
        App::FakeMouse r;
        r.target = target;
        r.state = state;
        a.fakeQueue.push_back(r);
    };
    auto play = [&] {
        for (int i = 0; i < 60 && !a.fakeQueue.empty(); ++i) uiFrame();
        uiFrame();
        EXPECT_TRUE(a.fakeQueue.empty());
    };
    // A slider to pop: the popped item closes when its command is gone.
    a.addSlider("Test", "Level", [] { return 0.5f; }, [](float) {}, 0, 1, "%.2f", false, false);
    a.finishCommands();
    uiFrame();
    a.popId = "test.level";
    queue("File", 1);
    queue("File", 0);
    play();
    EXPECT_EQ(a.openMenu, "File");
    EXPECT_TRUE(a.popId.empty());  // opening a menu dismisses the popped item

    queue("File", 1);
    queue("File", 0);
    play();
    EXPECT_EQ(a.openMenu, "");

    // While one is open, moving onto another switches; the popped item stays.
    queue("File", 1);
    queue("File", 0);
    play();
    a.popId = "test.level";
    queue("Edit", -1);
    play();
    EXPECT_EQ(a.openMenu, "Edit");
    EXPECT_EQ(a.popId, "test.level");
    // A press on another button while one is open switches to it too.
    queue("Script", 1);
    queue("Script", 0);
    play();
    EXPECT_EQ(a.openMenu, "Script");
    // Without an open menu, moving over buttons opens nothing.
    queue("Script", 1);
    queue("Script", 0);
    queue("Help", -1);
    play();
    EXPECT_EQ(a.openMenu, "");
    // No switch while a drag is in progress.
    queue("File", 1);
    queue("File", 0);
    play();
    a.drag.kind = 1;
    queue("Edit", -1);
    play();
    EXPECT_EQ(a.openMenu, "File");
}
