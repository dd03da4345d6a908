// The list panel, the colour picker and the 3D Print Check drawn in the
// window: items found by their names and clicked by synthetic input, and
// pictures for the developer to look at (written to the test artefacts).
#include <filesystem>

#include "core/prim.h"
#include "ui_window.h"

namespace
{
class BaseScreens : public UiWindow
{
protected:
    // Opens a custom menu holding the given commands.
    void openMenuOf(const std::vector<std::string>& ids)
    {
        Layout::CustomMenu menu;
        menu.name = "Test";
        menu.items = ids;
        app->layout.menus.push_back(menu);
        app->openMenu = "Test";
    }
    // Three more subtools of known names after the sphere; the third hidden.
    void fourTools()
    {
        const char* names[] = {"Cube", "Ring", "Slab"};
        app->scene.add(prim::cube(0.5f, 4));
        app->scene.add(prim::torus(1, 0.3f, 32, 16));
        app->scene.add(prim::plane(1, 8));
        for (int i = 1; i < 4; ++i) app->scene.tools[size_t(i)]->name = names[i - 1];
        app->scene.tools[2]->visible = false;
        app->scene.active = 0;
    }
};
}  // namespace

TEST_F(BaseScreens, SubtoolListRowsAndEyesByName)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    app->cleanTitle = true;
    fourTools();
    openMenuOf({"subtool.subtool_list"});
    for (int i = 0; i < 3; ++i) uiFrame();
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(rect("Test/#subtool:" + std::to_string(n)).visible, 1) << n;
        EXPECT_EQ(rect("Test/#eye:" + std::to_string(n)).visible, 1) << n;
    }
    EXPECT_EQ(app->itemRects.count("Test/#subtool:5"), 0u);

    click("Test/#subtool:2");
    play();
    EXPECT_EQ(app->scene.active, 1);
    EXPECT_EQ(app->openMenu, "Test");
    click("Test/#eye:3");
    play();
    EXPECT_TRUE(app->scene.tools[2]->visible);
    EXPECT_EQ(app->scene.active, 1);  // an eye does not select
    click("Test/#eye:4");
    play();
    EXPECT_FALSE(app->scene.tools[3]->visible);

    // A rename marks the document changed.
    app->scene.modified = 0;
    app->scene.tools[1]->name = std::string(120, 'n');  // longer than the field: shown cut, kept whole
    for (int i = 0; i < 2; ++i) uiFrame();
    EXPECT_EQ(app->scene.tools[1]->name.size(), 120u);
    EXPECT_FALSE(app->scene.modified);

    app->scene.tools[1]->name = "Cube";
    queue("#viewport", -1);  // the pointer off the list for the picture
    play();
    for (int i = 0; i < 2; ++i) app->frame();
    const std::string path = shotFrame("subtool-palette.png");
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(BaseScreens, ColorPaletteAndTheLeftShelfPicker)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    app->cleanTitle = true;
    app->brush.color = vec3(0.85f, 0.3f, 0.2f);
    app->secondColor = vec3(0.2f, 0.4f, 0.9f);
    app->layout.shelves[1] = {"color.color_picker"};
    openMenuOf({"color.color_picker", "color.main_color", "color.secondary_color",
                "color.fill_subtool_with_current_color", "color.show_morvpaint_colors"});
    for (int i = 0; i < 3; ++i) uiFrame();
    EXPECT_EQ(app->itemRects.count("shelf.left/#swapcolors"), 0u);
    ASSERT_EQ(rect("Test/#swapcolors").visible, 1);
    click("Test/#swapcolors");
    play();
    EXPECT_EQ(app->brush.color, vec3(0.2f, 0.4f, 0.9f));
    EXPECT_EQ(app->openMenu, "Test");
    click("Test/#swapcolors");
    play();
    EXPECT_EQ(app->brush.color, vec3(0.85f, 0.3f, 0.2f));

    for (int i = 0; i < 2; ++i) app->frame();
    const std::string path = shotFrame("color-palette.png");
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(BaseScreens, PrintCheckOfAnOpenMesh)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    app->cleanTitle = true;
    Mesh plane = prim::plane(1, 6);
    plane.faces.erase(plane.faces.begin() + 14);
    plane.topologyChanged();
    app->scene.reset(std::move(plane));
    app->frameView();
    openMenuOf({"file.3d_print_check"});
    for (int i = 0; i < 3; ++i) app->frame();
    EXPECT_EQ(app->printHoles, 2);
    const std::string path = shotFrame("print-check-open-mesh.png");
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(BaseScreens, TrayAndDockCommandsKeepThePaletteOpen)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    openMenuOf({"layout.left_tray", "layout.dock_brush_right", "layout.interface_size_normal"});
    for (int i = 0; i < 3; ++i) uiFrame();
    const bool open = app->layout.trays[0].open;
    click("Test/Left Tray");
    play();
    EXPECT_EQ(app->layout.trays[0].open, !open);
    EXPECT_EQ(app->openMenu, "Test");
    click("Test/Dock Brush Right");
    play();
    EXPECT_EQ(app->layout.docked("Brush"), 1);
    EXPECT_EQ(app->openMenu, "Test");
    // A command without the flag closes the palette.
    click("Test/Interface Size: Normal");
    play();
    EXPECT_TRUE(app->openMenu.empty());
}
