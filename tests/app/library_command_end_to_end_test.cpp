// Brush presets and Library projects end to end: a script on an app without
// a window (hooks as --run fills them) saves, takes, clones, exports and
// imports presets and keeps a project in the Library; in a window the
// project gets its picture; the program on that configuration folder takes
// the preset and opens the project from the Library strip.
#include "tests/app/ui_window.h"  // first: the OpenGL loader before any GL header

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "core/prim.h"
#include "sculpt/picture_file.h"
#include "tests/app/controlled_program.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace
{
// The windowless half on a configuration folder: every line ok, the files
// where they belong.
void presetsAndAProject(const std::string& config, const std::string& scripts)
{
    // The folder has to exist before the script runs, because the relative name b.dskbrush
    // resolves against it and the export writes there.
    fs::create_directories(scripts);
    App app;
    app.runMode = true;
    app.configDir = config;
    app.fillHooks();
    app.buildCommands();
    app.scene.reset(prim::sphere(1.0f, 6));
    // Soft is saved while Standard is in hand, then Snake Hook is picked, so the later Standard
    // shows that taking the preset changed the brush. The lower-case "soft" finds Soft because the
    // lookup falls back to ignoring case. Cloning adds the second preset, Standard Copy.
    const ScriptResult r = app.runScriptText("library savebrush \"Soft\"\n"
                                             "menu Brush \"Snake Hook Brush\"\n"
                                             "expect ui brush \"Snake Hook\"\n"
                                             "library brush soft\n"
                                             "expect ui brush \"Standard\"\n"
                                             "menu Brush \"Clone Brush\"\n"
                                             "expect status \"Standard Copy\"\n"
                                             "library exportbrush \"b.dskbrush\"\n"
                                             "library importbrush \"b.dskbrush\"\n"
                                             "library save \"Bust\"\n"
                                             "library list\n"
                                             "library load \"Bust\"\n"
                                             "expect subtools = 1\n",
                                             scripts);
    EXPECT_EQ(r.errors, 0) << r.log;
    // Every line counts as a command, the expect lines included, so 13 lines give 13 and a script
    // that stopped early would show here.
    EXPECT_EQ(r.commands, 13) << r.log;
    EXPECT_NE(r.log.find("ok: loaded the brush b"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("projects: Bust"), std::string::npos) << r.log;
    // Names in the listing are parted by spaces only, so this text is two presets, Soft and
    // Standard Copy.
    EXPECT_NE(r.log.find("brush presets: Soft Standard Copy"), std::string::npos) << r.log;
    EXPECT_TRUE(fs::is_regular_file(config + "/Library/Brushes/Soft.dskbrush"));
    EXPECT_TRUE(fs::is_regular_file(config + "/Library/Brushes/Standard Copy.dskbrush"));
    EXPECT_TRUE(fs::is_regular_file(scripts + "/b.dskbrush"));
    EXPECT_TRUE(fs::is_regular_file(config + "/Library/Projects/Bust.dskvo"));
    EXPECT_FALSE(fs::exists(config + "/Library/Projects/Bust.dskvo.png"));  // run mode makes no picture
    EXPECT_EQ(app.brushFile, scripts + "/b.dskbrush");
    // Importing b.dskbrush from the script folder puts it in hand without adding it to the
    // Library, which leaves the saved preset and the clone.
    EXPECT_EQ(app.libPresets.size(), 2u);
}
}  // namespace

TEST(LibraryCommandEndToEnd, PresetsAndAProjectThroughTheLibraryWord)
{
    testfiles::TempDir tmp{"daskolin_library_word_e2e_"};
    const std::string config = tmp / "config";
    presetsAndAProject(config, tmp / "scripts");

    // The Library's brushes are found again at the next start.
    App next;
    next.runMode = true;
    next.configDir = config;
    next.fillHooks();
    next.buildCommands();
    // This App shares nothing with the first one but the configuration folder, so finding the
    // preset proves it was read from disk. The preset is called Standard Copy while the brush it
    // holds is still Standard.
    const ScriptResult again = next.runScriptText("library brush \"standard copy\"\nexpect ui brush \"Standard\"\n", "");
    EXPECT_EQ(again.errors, 0) << again.log;
    EXPECT_NE(again.log.find("the brush preset Standard Copy is in hand: Standard"), std::string::npos) << again.log;
}

TEST(LibraryCommandEndToEnd, TheProgramTakesThePresetAndOpensTheProjectFromTheStrip)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    testfiles::TempDir tmp{"daskolin_library_strip_e2e_"};
    // The callback fills the program's configuration folder, so Soft and Bust are there for the
    // clicks below. It holds tmp by reference, which is why tmp is declared before p.
    controltest::ControlledProgram p(
        [&](const fs::path& config) { presetsAndAProject(config.string(), tmp / "scripts"); });
    ASSERT_TRUE(p.failure.empty()) << p.failure;
    // Each tab is clicked before an item on it. Snake Hook is picked first so that Standard can
    // only come from the click on Soft, and opening the project is expected to close the strip as
    // well.
    p.drop("strip.txt",
           "ui click library/#arrow\n"
           "expect ui library \"open\"\n"
           "ui click library/#tab:Brushes\n"
           "menu Brush \"Snake Hook Brush\"\n"
           "expect ui brush \"Snake Hook\"\n"
           "ui click library/preset:Soft\n"
           "expect ui brush \"Standard\"\n"
           "expect status \"the brush preset Soft is in hand\"\n"
           "ui click library/#tab:Projects\n"
           "ui click library/project:Bust\n"
           "expect ui library \"closed\"\n"
           "expect status \"Opened \"\n");
    const std::string log = p.transcript("strip.txt");
    // The script has 12 lines, expects included. On failure the transcript and the program's own
    // output are both printed.
    EXPECT_NE(log.find("done: 12 command(s), 0 error(s)\n"), std::string::npos)
        << log << controltest::readBytes(p.output.string());
    EXPECT_TRUE(p.running());
}

namespace
{
// The empty class gives the window test a suite name of its own while keeping the set-up of
// UiWindow.
class LibraryCommandWindow : public UiWindow
{
};
}  // namespace

TEST_F(LibraryCommandWindow, SaveKeepsAPictureBesideTheProjectAndDropsItsThumbnail)
{
    if (!start(640, 480)) GTEST_SKIP() << kNoDisplay;
    app->scene.reset(prim::sphere(1.0f, 6));
    app->frameView();
    // The key uses the cleaned name, since a/b:c is saved as a_b_c. Planting it beforehand means
    // its absence at the end shows that the save removed it.
    app->thumbs["project:a_b_c"] = 0;
    EXPECT_EQ(app->libraryCommand({"library", "save", "a/b:c"}), "saved the project into the Library as a_b_c");
    const std::string project = app->libraryDir("Projects") + "/a_b_c.dskvo";
    EXPECT_TRUE(fs::is_regular_file(project));
    look::Image picture;
    std::string error;
    ASSERT_TRUE(look::loadImage(project + ".png", picture, error)) << error;
    // The picture is 256 by 256 whatever the window measures, here 640 by 480.
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.height, 256);
    EXPECT_EQ(app->thumbs.count("project:a_b_c"), 0u);
}
