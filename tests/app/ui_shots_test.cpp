// Pictures of the drawn interface for the developer to look at (written to
// the test artefacts), with a few pixels checked.
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "app/icons.h"
#include "ui_window.h"

namespace
{
// Draws the interface in a real window, saves pictures as PNG files and tests a few pixels of
// them. ImGui colours are written as 0xAABBGGRR while pixel gives 0xRRGGBB, so red and blue change
// places between a drawn constant and its check. Both tests look for the accent colour through
// this function, which allows each channel to be off by 6.
bool isAccent(unsigned rgb)
{
    // 0xff1f73ed packs red 0xed, green 0x73, blue 0x1f.
    const int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
    return std::abs(r - 0xed) <= 6 && std::abs(g - 0x73) <= 6 && std::abs(b - 0x1f) <= 6;
}
}  // namespace

using UiShots = UiWindow;

TEST_F(UiShots, WholeWindowAtTwoSizesAndAnOpenMenu)
{
    for (const std::array<int, 2> size : {std::array<int, 2>{1600, 900}, std::array<int, 2>{1366, 768}}) {
        if (!start(size[0], size[1])) GTEST_SKIP() << kNoDisplay;
        app->cleanTitle = true;
        for (int i = 0; i < 3; ++i) app->frame();
        const std::string name = "frame-" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".png";
        const std::string path = shotFrame(name);
        EXPECT_TRUE(std::filesystem::exists(path)) << path;

        // Title bar, menu bar and note line in their colours; the sphere in
        // the middle of the viewport.
        const float s = app->uiScale;
        // Two units below the top edge, scaled with the interface so the point stays inside the
        // title bar. The bytes 18 1a 1a read backwards give 1a1a18.
        EXPECT_EQ(pixel(size[0] / 2, int(2 * s)), 0x1a1a18u);  // title bar 0xff181a1a
        const App::ItemRect& bar = rect("#menubar");
        EXPECT_EQ(pixel(int(bar.x1 - 3), int(bar.y0 + 1)), 0x292929u);
        const App::ItemRect& view = rect("#viewport");
        const unsigned mid = pixel(int((view.x0 + view.x1) / 2), int((view.y0 + view.y1) / 2));
        // Red must lead green by more than 32, which the grey of the interface cannot do, so the
        // model was really drawn there.
        EXPECT_GT(int(mid >> 16 & 0xff), int(mid >> 8 & 0xff) + 32) << std::hex << mid;

        if (size[0] == 1600) {
            app->openMenu = "Stroke";
            app->frame();
            shotFrame("frame-open-menu.png");
            // The point is 3 in from the lower left corner of the button. The closed File menu is
            // read at the same spot, to show that the accent marks just the open one.
            const App::ItemRect& stroke = rect("Stroke");
            EXPECT_TRUE(isAccent(pixel(int(stroke.x0 + 3), int(stroke.y1 - 3))))
                << std::hex << pixel(int(stroke.x0 + 3), int(stroke.y1 - 3));
            const App::ItemRect& file = rect("File");
            EXPECT_FALSE(isAccent(pixel(int(file.x0 + 3), int(file.y1 - 3))));
        }
        // Called by hand so that the next size starts from a closed window. googletest calls it
        // once more after the test, so it has to bear running twice.
        TearDown();
    }
}

TEST_F(UiShots, SheetOfEveryIcon)
{
    const int W = 1920, H = 1080;
    if (!start(W, H)) GTEST_SKIP() << kNoDisplay;
    app->frame();  // makes the interface's GL objects

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(W), float(H));
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(float(W), float(H)), 0xff292929);
    const int cols = 12;
    const float cw = float(W) / cols, chh = float(H) / 14;
    const ImU32 line = 0xffe8e6e6, accent = 0xff1f73ed;
    // The six extra cells hold the badged and unknown names. The grid has 12 by 14 cells, so 162
    // icons are the most that fit on the sheet.
    for (int i = 0; i < icons::kDefCount + 6; ++i) {
        const float x = (i % cols) * cw, y = (i / cols) * chh;
        list->AddRect(ImVec2(x + 2, y + 2), ImVec2(x + 54, y + 54), 0xff3a3a3a);
        const char* badged[6] = {"save:2", "mirror:X", "symmetry:Y", "viewcube:F", "nosuch:3", "nosuch"};
        const char* name = i < icons::kDefCount ? icons::kDefs[i].name : badged[i - icons::kDefCount];
        const bool known = icons::draw(list, name, ImVec2(x + 4, y + 4), 48, line, accent);
        icons::draw(list, name, ImVec2(x + 60, y + 4), 24, line, accent);
        // The first four extra names add a badge to an icon that exists and must draw. A badge
        // does not rescue an unknown name, so both nosuch forms must return false.
        EXPECT_EQ(known, i < icons::kDefCount + 4) << name;
        list->AddText(ImVec2(x + 4, y + 56), 0xff9c9696, name);
    }
    ImGui::Render();
    ASSERT_TRUE(app->virtualTarget());
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::filesystem::create_directories(DASKOLIN_ARTIFACTS);
    const std::string path = std::string(DASKOLIN_ARTIFACTS) + "/icons.png";
    app->takingWindowShot = true;
    EXPECT_TRUE(app->saveShot(path));
    app->takingWindowShot = false;

    // "play" is one accent triangle: its middle is orange.
    int play = 0;
    while (std::string(icons::kDefs[play].name) != "play") ++play;
    // The same cell arithmetic and margin of 4 as in the drawing loop; 24 further in is the middle
    // of the 48 pixel icon.
    const float px = (play % cols) * cw + 4, py = (play / cols) * chh + 4;
    EXPECT_TRUE(isAccent(pixel(int(px + 12 * 2), int(py + 12 * 2))));
}
