// The standard layout on the real catalogue: pictures of it for the
// developer to look at (test artefacts), the shelves' contents as drawn, and
// synthetic clicks aimed at registered names that run what they show.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/menus.h"
#include "sculpt/png_write.h"
#include "ui_window.h"

namespace
{
bool near(unsigned rgb, unsigned want, int tolerance = 6)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(rgb >> shift & 0xff) - int(want >> shift & 0xff)) > tolerance) return false;
    return true;
}

// 0xff1854b2 packs red 0xb2, green 0x54, blue 0x18: the lit button.
constexpr unsigned kLitRgb = 0xb25418;

class UiLayout : public UiWindow
{
protected:
    bool startStandard(int w, int h)
    {
        if (!start(w, h)) return false;
        app->layout = Layout::standard();
        app->cleanTitle = true;
        return true;
    }

    void click(const std::string& target)
    {
        for (int state : {-1, 1, 0}) {
            App::FakeMouse r;
            r.target = target;
            r.state = state;
            app->fakeQueue.push_back(r);
        }
        for (int i = 0; i < 400 && !app->fakeQueue.empty(); ++i) app->frame();
        app->frame();
        EXPECT_TRUE(app->fakeQueue.empty()) << target;
        EXPECT_EQ(app->fakeError, "") << target;
    }

    // The drawn entries of a shelf, in order: the ids after its name.
    std::vector<std::string> drawn(const std::string& shelf)
    {
        std::vector<std::pair<float, std::string>> found;
        const std::string prefix = shelf + "/";
        const bool vertical = shelf == "shelf.left" || shelf == "shelf.right";
        for (const auto& [name, r] : app->itemRects) {
            if (name.compare(0, prefix.size(), prefix) != 0 || name == prefix + "#window" || r.visible < 1) continue;
            // Row by row on the top shelf's two-row groups: by x, then y.
            const float key = vertical ? r.y0 * 4096 + r.x0 : r.x0 * 4096 + r.y0;
            found.push_back({key, name.substr(prefix.size())});
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> ids;
        for (const auto& f : found) ids.push_back(f.second);
        return ids;
    }
};
}  // namespace

// The layout the user sees at start, at two window sizes: trays, docked
// palettes, sections and the shelves' entries as far as the catalogue has
// their commands.
TEST_F(UiLayout, StandardLayoutAtTwoSizes)
{
    for (const std::array<int, 2> size : {std::array<int, 2>{1920, 1080}, std::array<int, 2>{1366, 768}}) {
        if (!startStandard(size[0], size[1])) GTEST_SKIP() << kNoDisplay;
        App& a = *app;
        for (int i = 0; i < 3; ++i) a.frame();
        shotFrame("layout-" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".png");
        const float s = a.uiScale;

        // Both trays open at 250 with their palette; no floating palette.
        EXPECT_NEAR(rect("tray.left/#window").x1 - rect("tray.left/#window").x0, 250 * s, 1);
        EXPECT_NEAR(rect("tray.right/#window").x1 - rect("tray.right/#window").x0, 250 * s, 1);
        EXPECT_EQ(rect("tray.left/Brush/#title").visible, 1);
        EXPECT_EQ(rect("tray.right/Tool/#title").visible, 1);
        // Only Depth of Brush and SubTool of Tool are open: their rows show,
        // a folded section's rows are not registered.
        EXPECT_TRUE(a.itemRects.count("tray.left/Brush/#section:Depth"));
        EXPECT_TRUE(a.itemRects.count("tray.left/Brush/#section:Brush Types"));
        EXPECT_FALSE(a.itemRects.count("tray.left/Brush/Smooth Brush"));
        bool depthRow = false, subtoolRow = false;
        for (const auto& [name, r] : a.itemRects) {
            depthRow |= name.rfind("tray.left/Brush/Depth/", 0) == 0;
            subtoolRow |= name.rfind("tray.right/Tool/SubTool/", 0) == 0;
        }
        EXPECT_TRUE(depthRow);
        EXPECT_TRUE(subtoolRow);
        for (const auto& [name, r] : a.itemRects) EXPECT_NE(name.rfind("float/", 0), 0u) << name;

        // The shelves: every standard entry whose command is registered (a
        // placeholder or a built command) or that is a readout is registered
        // on its shelf, in view or scrolled out of sight; ids without a
        // command take no place.
        const Layout standard = Layout::standard();
        for (const int side : {0, 1, 2}) {
            const std::string shelf = std::string("shelf.") + Layout::shelfName(side);
            std::vector<std::string> want, seen;
            for (const std::string& entry : standard.shelves[side]) {
                const std::string id = entryId(entry);
                if (id == "[" || id == "/" || id == "]" || id == "|") continue;
                if (id[0] == '#' || a.item(id)) want.push_back(id);
            }
            ASSERT_FALSE(want.empty()) << shelf;
            std::vector<std::string> got = drawn(shelf);
            for (const std::string& id : want) {
                ASSERT_TRUE(a.itemRects.count(shelf + "/" + id)) << shelf << " " << id;
                if (rect(shelf + "/" + id).visible < 1) seen.push_back(id);
            }
            for (const std::string& id : got) seen.push_back(id);
            std::sort(seen.begin(), seen.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(seen, want) << shelf;
            EXPECT_GE(got.size(), size_t(std::min<size_t>(want.size(), 8))) << shelf;
        }
        EXPECT_FALSE(a.itemRects.count("shelf.bottom/#window"));
        // The three named tiles of the top shelf are 94 x 46.
        const App::ItemRect home = rect("shelf.top/shelf.home_page~");
        EXPECT_NEAR(home.x1 - home.x0, 94 * s, 0.5);
        EXPECT_NEAR(home.y1 - home.y0, 46 * s, 0.5);
        // Placeholders are drawn greyed, lit toggles blue.
        const App::ItemRect grid = rect("shelf.right/view.floor_grid");
        EXPECT_TRUE(near(pixel(int(grid.x0 + 2), int((grid.y0 + grid.y1) / 2)), kLitRgb))
            << std::hex << pixel(int(grid.x0 + 2), int((grid.y0 + grid.y1) / 2));
        EXPECT_TRUE(near(pixel(int(home.x0 + 2), int((home.y0 + home.y1) / 2)), 0x2d2e30, 3));
        TearDown();
    }
}

// A palette opened from the menu bar, a floating palette and Brush with
// every section open, as pictures; the opened palette hangs under its
// button and the floating one sits where its record says.
TEST_F(UiLayout, OpenedFloatingAndFullyOpenPalettes)
{
    if (!startStandard(1920, 1080)) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    a.frame();
    click("Transform");
    EXPECT_EQ(a.openMenu, "Transform");
    shotFrame("layout-opened-transform.png");
    const App::ItemRect button = rect("Transform");
    const App::ItemRect window = rect("Transform/#window");
    EXPECT_FLOAT_EQ(window.y0, button.y1);
    EXPECT_FLOAT_EQ(window.x0, button.x0);
    EXPECT_NEAR(window.x1 - window.x0, 250 * a.uiScale, 1);
    EXPECT_EQ(rect("Transform/Polyframe (show polygons)").visible, 1);

    a.openMenu.clear();
    a.layout.floating.push_back({"Draw", 700, 300, 250, 400, true});
    for (int i = 0; i < 2; ++i) a.frame();
    shotFrame("layout-floating-draw.png");
    const App::ItemRect f = rect("float/Draw/#window");
    EXPECT_NEAR(f.x0, 700 * a.uiScale, 1);
    EXPECT_NEAR(f.y0, 300 * a.uiScale, 1);
    EXPECT_TRUE(a.itemRects.count("float/Draw/Perspective"));

}

// Brush with every section open in a window tall enough to show them all.
TEST_F(UiLayout, BrushWithEverySectionOpen)
{
    if (!startStandard(1920, 6000)) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    for (const App::PalRow& r : a.palRows["Brush"])
        if (!r.group.empty()) a.layout.sections["Brush/" + r.group] = true;
    for (int i = 0; i < 2; ++i) a.frame();
    // The left tray's column cut into four pieces side by side.
    const int colW = int(rect("tray.left/#window").x1) + 16, piece = 1500;
    std::vector<uint8_t> column(size_t(colW) * 6000 * 4), sheet(size_t(colW) * 4 * piece * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, a.resolveFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, colW, 6000, GL_RGBA, GL_UNSIGNED_BYTE, column.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int y = 0; y < 4 * piece; ++y) {
        const int k = y / piece, row = y % piece;  // piece k, row from the top
        const uint8_t* from = &column[(size_t(6000 - 1 - y)) * size_t(colW) * 4];
        std::copy(from, from + size_t(colW) * 4, &sheet[(size_t(piece - 1 - row) * 4 + size_t(k)) * size_t(colW) * 4]);
    }
    std::filesystem::create_directories(DASKOLIN_ARTIFACTS);
    EXPECT_TRUE(render::writePngPixels(std::string(DASKOLIN_ARTIFACTS) + "/layout-brush-every-section.png", colW * 4,
                                       piece, 4, sheet.data(), true));
    float bottom = 0;
    for (const App::PalRow& r : a.palRows["Brush"]) {
        const App::ItemRect row = rect("tray.left/Brush/" + r.path);
        EXPECT_EQ(row.visible, 1) << r.path;
        bottom = std::max(bottom, row.y1);
    }
    EXPECT_LT(bottom, 6000);
}

// Clicks through the synthetic queue on the real catalogue: a section opens
// by its header, a brush row puts that brush in hand and lights, and the
// right shelf's Floor Grid takes the grid out of the viewport.
TEST_F(UiLayout, SyntheticClicksRunWhatTheyShow)
{
    if (!startStandard(1920, 1080)) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    a.frame();
    shotFrame("layout-before-brush.png");
    click("tray.left/Brush/#section:Brush Types");
    EXPECT_TRUE(a.layout.sections["Brush/Brush Types"]);
    a.frame();
    const App::ItemRect standard = rect("tray.left/Brush/Standard Brush");
    EXPECT_TRUE(near(pixel(int(standard.x0 + 2), int((standard.y0 + standard.y1) / 2)), kLitRgb));

    ASSERT_EQ(a.brush.kind, 0);
    click("tray.left/Brush/Smooth Brush");
    EXPECT_EQ(a.brush.kind, kBrushSmooth);
    EXPECT_EQ(a.toolName(), brushName(kBrushSmooth));  // the note line's tool name
    EXPECT_EQ(a.status().rfind(std::string(brushName(kBrushSmooth)) + ": ", 0), 0u) << a.status();
    shotFrame("layout-after-brush.png");
    const App::ItemRect smooth = rect("tray.left/Brush/Smooth Brush");
    EXPECT_TRUE(near(pixel(int(smooth.x0 + 2), int((smooth.y0 + smooth.y1) / 2)), kLitRgb));
    const App::ItemRect standard2 = rect("tray.left/Brush/Standard Brush");
    EXPECT_FALSE(near(pixel(int(standard2.x0 + 2), int((standard2.y0 + standard2.y1) / 2)), kLitRgb));
    // The second name of a sectioned row points at the same rectangle.
    const App::ItemRect alt = rect("tray.left/Brush/Brush Types/Smooth Brush");
    EXPECT_FLOAT_EQ(alt.x0, smooth.x0);
    EXPECT_FLOAT_EQ(alt.y0, smooth.y0);

    // The floor grid: drawn below the sphere, gone after the click.
    const App::ItemRect view = rect("#viewport");
    // The lower left of the viewport, beside the sphere, every third pixel.
    auto floorBand = [&] {
        std::vector<unsigned> px;
        const float w = view.x1 - view.x0, h = view.y1 - view.y0;
        for (int y = int(view.y0 + 0.7f * h); y < int(view.y1 - 4); y += 3)
            for (int x = int(view.x0) + 4; x < int(view.x0 + 0.3f * w); x += 3) px.push_back(pixel(x, y));
        return px;
    };
    const std::vector<unsigned> before = floorBand();
    ASSERT_TRUE(a.view.grid);
    click("shelf.right/view.floor_grid");
    EXPECT_FALSE(a.view.grid);
    a.frame();
    const std::vector<unsigned> after = floorBand();
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += !near(before[i], after[i], 4);
    EXPECT_GT(changed, 100u);
    shotFrame("layout-no-floor-grid.png");
}
