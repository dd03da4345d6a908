// The Library strip's pictures on a hidden window: a project's or preset's
// picture is read once and kept as a texture, and read again only after
// the strip's save or Select Brush Icon drops it.
#include "tests/app/ui_window.h"  // first: the OpenGL loader before any GL header

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/prim.h"
#include "sculpt/picture_file.h"

namespace fs = std::filesystem;

namespace
{
class LibraryStripWindow : public UiWindow
{
protected:
    // The width of the texture kept under key; 0 for none, -1 when the key
    // is missing.
    int keptWidth(const std::string& key)
    {
        const auto it = app->thumbs.find(key);
        if (it == app->thumbs.end()) return -1;
        if (it->second == 0) return 0;
        GLint w = 0;
        glBindTexture(GL_TEXTURE_2D, it->second);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glBindTexture(GL_TEXTURE_2D, 0);
        return w;
    }
    static void picture(const std::string& path, int size)
    {
        ASSERT_TRUE(look::savePNG(path, size, size, 4, std::vector<uint8_t>(size_t(size) * size * 4, 200))) << path;
    }
};
}  // namespace

TEST_F(LibraryStripWindow, PicturesAreReadOnceAndAgainAfterASave)
{
    if (!start(1000, 700)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    const std::string projects = app->libraryDir("Projects");
    fs::create_directories(projects);
    app->scene.reset(prim::sphere(1.0f, 6));
    app->frameView();
    std::string error;
    for (const char* name : {"Bust", "Head"})
        ASSERT_TRUE(app->scene.saveProject(projects + "/" + name + ".dskvo", error)) << error;
    picture(projects + "/Bust.dskvo.png", 8);
    app->libraryOpen = true;
    app->libraryTab = 0;
    uiFrame();
    EXPECT_EQ(keptWidth("project:Bust"), 8);
    EXPECT_EQ(keptWidth("project:Head"), 0);  // no picture: the "open" icon, not tried again
    const unsigned bust = app->thumbs["project:Bust"];

    // A changed picture is not read again...
    picture(projects + "/Bust.dskvo.png", 12);
    picture(projects + "/Head.dskvo.png", 12);
    uiFrame();
    EXPECT_EQ(app->thumbs["project:Bust"], bust);
    EXPECT_EQ(keptWidth("project:Bust"), 8);
    EXPECT_EQ(keptWidth("project:Head"), 0);
    // ...until the strip's save writes a new one, which shows at once.
    click("library/#saveproject");
    play();
    ASSERT_EQ(app->askTitle, "Save this project into the Library");
    app->askDone("Head");
    EXPECT_EQ(app->status(), "saved the project into the Library as Head");
    uiFrame();
    EXPECT_EQ(keptWidth("project:Head"), 256);
    EXPECT_EQ(keptWidth("project:Bust"), 8);
    EXPECT_EQ(app->libraryCommand({"library", "save", "Bust"}), "saved the project into the Library as Bust");
    uiFrame();
    EXPECT_EQ(keptWidth("project:Bust"), 256);

    // A preset's picture beside its file, and again after Select Brush Icon
    // gives it another.
    ASSERT_EQ(app->libraryCommand({"library", "savebrush", "Soft"}), "saved the brush in hand as the preset Soft");
    const std::string preset = app->libPresets.back().path;
    picture(preset + ".png", 16);
    app->libraryTab = 1;
    uiFrame();
    EXPECT_EQ(keptWidth("preset:Soft"), 16);
    picture(config.string() + "/icon.png", 20);
    app->brushFile = preset;
    app->fire(*app->item("brush.select_brush_icon"));
    ASSERT_TRUE(app->browser.done);
    app->browser.done(config.string() + "/icon.png");
    EXPECT_EQ(app->status(), "The brush Soft has a new picture");
    uiFrame();
    EXPECT_EQ(keptWidth("preset:Soft"), 20);
}
