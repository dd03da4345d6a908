// The file browser of the file prompts driven with the ui words on a started
// app, as scripts drive it: a folder opened, the file type chosen, the file
// reaching the command, a save's extension and its replace question, Cancel
// and Escape, unreadable folders and the places; and once in the program
// from its control folder.
#include "tests/app/ui_window.h"  // first: the OpenGL loader before any GL header

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/file_browser.h"
#include "tests/app/controlled_program.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace
{
// Sends ui words such as click, type and key to an app inside the test and checks the browser's
// state, the popup on top, the status line and the files on disk. The fixture plays each word out
// before it returns, so a check right after it sees the result; a prompt opened by a direct call
// needs its own play() first. The window tests skip when the app cannot start. The last test
// instead runs the program and hands it a script.
const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

struct FileBrowserWindow : UiWindow
{
    testfiles::TempDir dir{"daskolin_browser_"};

    // A ui line as a script writes it, played to its end.
    std::string ui(std::vector<std::string> words)
    {
        // The list is taken by value, so the inserted word stays in this copy.
        words.insert(words.begin(), "ui");
        // The reply is taken before play(), so it cannot tell how the played steps ended; the
        // tests look at the app's state instead.
        const std::string reply = app->uiCommand(words);
        play();
        return reply;
    }
    bool startShown()
    {
        // False when the app cannot start, which the tests turn into a skip.
        if (!start(1600, 900)) return false;
        scale(1);
        uiFrame();
        return true;
    }
    // The path field takes a typed folder.
    void goTo(const std::string& folder)
    {
        ui({"click", "browser/#path"});
        ui({"type", folder});
        ui({"key", "Enter"});
    }
    // A name typed into the file name field and Enter.
    void typeName(const std::string& name)
    {
        ui({"click", "browser/#name"});
        ui({"type", name});
        ui({"key", "Enter"});
    }
    std::vector<std::string> listed() const
    {
        std::vector<std::string> out;
        // These are the shown names, so bytes that are not UTF-8 appear as escapes here.
        for (const browse::Entry& e : app->browser.entries) out.push_back(e.shown);
        return out;
    }
    std::string pathField() const { return app->browser.pathField.data(); }
};
}  // namespace

TEST_F(FileBrowserWindow, OpenAFolderChooseATypeAndTheImportGetsTheFile)
{
    if (!startShown()) GTEST_SKIP() << kNoDisplay;
    const std::string meshes = dir / "meshes";
    fs::create_directories(meshes + "/sub");
    for (const char* name : {"b.obj", "A.STL", "notes.txt"}) testfiles::writeBytes(meshes + "/" + name, kTriangle);
    // A name that is not UTF-8: shown escaped, opened by its own bytes.
    const std::string odd = meshes + "/\xFF\xFE.obj";
    testfiles::writeBytes(odd, kTriangle);

    const size_t tools = app->scene.tools.size();
    app->doImport();
    play();
    // The part before ### is the prompt's title; the tail tells the file list (browser) from the
    // replace question (replace).
    EXPECT_EQ(topPopup(), "Import Mesh###browser");
    EXPECT_FALSE(app->openAsk);
    goTo(meshes);
    EXPECT_EQ(app->browser.folder, meshes);
    EXPECT_EQ(pathField(), meshes);
    // notes.txt is absent because the first file type lists meshes. The folder leads, and the
    // escaped name sorts last.
    EXPECT_EQ(listed(), (std::vector<std::string>{"sub", "A.STL", "b.obj", "\\xFF\\xFE.obj"}));
    EXPECT_EQ(rect("browser/list/\\xFF\\xFE.obj").visible, 1.0f);

    // The second file type lists every file.
    ui({"click", "browser/#type"});
    ui({"click", "browser.type/All Files"});
    EXPECT_EQ(listed(), (std::vector<std::string>{"sub", "A.STL", "b.obj", "notes.txt", "\\xFF\\xFE.obj"}));

    // Enter on a selected folder opens it; Up comes back.
    ui({"click", "browser/list/sub"});
    ui({"key", "Enter"});
    EXPECT_EQ(app->browser.folder, meshes + "/sub");
    EXPECT_TRUE(app->browser.entries.empty());
    ui({"click", "browser/#up"});
    EXPECT_EQ(app->browser.folder, meshes);

    // Moving through folders and selecting must not have imported anything yet.
    EXPECT_EQ(tools, app->scene.tools.size());
    // The row is found by its shown name, but the status below holds the raw bytes of odd, so the
    // file was opened by its real name. The one face in kTriangle gives the count of 1.
    ui({"doubleclick", "browser/list/\\xFF\\xFE.obj"});
    EXPECT_EQ(topPopup(), "");
    EXPECT_EQ(app->status(), "Imported " + odd + " (1 polygons) as a new subtool");
    EXPECT_EQ(app->scene.tools.size(), tools + 1);
    EXPECT_FALSE(app->openError);
}

TEST_F(FileBrowserWindow, SaveAddsTheExtensionAndAsksBeforeReplacing)
{
    if (!startShown()) GTEST_SKIP() << kNoDisplay;
    const std::string bust = dir / "bust.dskvo";
    app->doSave(true);
    play();
    EXPECT_EQ(topPopup(), "Save Daskolin Project###browser");
    goTo(dir.dir.string());
    typeName("bust");
    EXPECT_EQ(topPopup(), "");
    EXPECT_EQ(app->status(), "Saved " + bust);
    ASSERT_TRUE(fs::is_regular_file(bust));
    // Kept to tell later whether the file was left alone or written anew.
    const std::string first = testfiles::readBytes(bust);

    // The next browser starts in the folder used last; the same name asks.
    Mesh more = app->scene.activeTool()->mesh();
    // A second subtool makes the next save differ from the first; without it the same bytes could
    // be written again and the last comparison would prove nothing.
    app->scene.add(std::move(more));
    app->doSave(true);
    play();
    EXPECT_EQ(app->browser.folder, dir.dir.string());
    typeName("bust");
    EXPECT_EQ(topPopup(), "Save Daskolin Project###replace");
    EXPECT_EQ(app->browser.pending, bust);
    // Keeping the file leads back to the browser with the name still in its field, so #ok alone
    // can raise the question again.
    ui({"click", "browser/#keep"});
    EXPECT_EQ(topPopup(), "Save Daskolin Project###browser");
    EXPECT_EQ(testfiles::readBytes(bust), first);
    EXPECT_EQ(app->status(), "Saved " + bust);
    ui({"click", "browser/#ok"});
    EXPECT_EQ(topPopup(), "Save Daskolin Project###replace");
    ui({"click", "browser/#replace"});
    EXPECT_EQ(topPopup(), "");
    EXPECT_NE(testfiles::readBytes(bust), first);

    // The chosen type's extension: STL gives ".stl".
    app->doExport(false);
    play();
    ui({"click", "browser/#type"});
    ui({"click", "browser.type/STL (*.stl)"});
    // The name has no extension, so ".stl" has to come from the type chosen just before.
    typeName("part");
    EXPECT_EQ(app->status(), "Exported " + dir / "part.stl");
    EXPECT_TRUE(fs::is_regular_file(dir / "part.stl"));
}

TEST_F(FileBrowserWindow, CancelAndEscapeChangeNothing)
{
    if (!startShown()) GTEST_SKIP() << kNoDisplay;
    testfiles::writeBytes(dir / "b.obj", kTriangle);
    const size_t tools = app->scene.tools.size();
    const std::string status = app->status();
    // The browser goes to another folder below; comparing this list afterwards shows that visiting
    // a folder without taking a file does not record it.
    const std::vector<std::string> recent = app->recentFolders();

    app->doImport();
    play();
    goTo(dir.dir.string());
    ui({"click", "browser/#name"});
    ui({"type", "b.obj"});
    ui({"click", "browser/#cancel"});
    EXPECT_EQ(topPopup(), "");

    app->doImport();
    play();
    goTo(dir.dir.string());
    // A single click selects the file without taking it, so Escape still has a choice to drop.
    ui({"click", "browser/list/b.obj"});
    ui({"key", "Escape"});
    EXPECT_EQ(topPopup(), "");

    EXPECT_EQ(app->scene.tools.size(), tools);
    EXPECT_EQ(app->status(), status);
    EXPECT_EQ(app->recentFolders(), recent);
    EXPECT_FALSE(app->openError);
}

TEST_F(FileBrowserWindow, UnreadableFoldersAndMissingFilesSayWhyAndStay)
{
    if (!startShown()) GTEST_SKIP() << kNoDisplay;
    testfiles::writeBytes(dir / "b.obj", kTriangle);
    std::string chosen;
    // The literal's own closing zero byte ends the filter list. The callback writes to chosen by
    // reference, so chosen has to outlive the prompt.
    app->askPath(false, "Pick", "Meshes\0*.obj\0", "obj", [&](const std::string& p) { chosen = p; });
    play();
    goTo(dir.dir.string());

    // A path that is a file, and one that is not there: root cannot list
    // those either.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "b.obj", "The folder " + dir / "b.obj" + " cannot be read: Not a directory."},
        {dir / "gone", "The folder " + dir / "gone" + " cannot be read: No such file or directory."},
    };
    for (const auto& [folder, sentence] : cases) {
        // A failed move leaves the browser in its last readable folder: the typed path is taken
        // back out of the field, and the list stays.
        goTo(folder);
        EXPECT_EQ(app->browser.message, sentence);
        EXPECT_EQ(app->browser.folder, dir.dir.string());
        EXPECT_EQ(pathField(), dir.dir.string());
        EXPECT_EQ(listed(), std::vector<std::string>{"b.obj"});
    }

    // Opening wants a file that exists.
    typeName("missing");
    // The prompt stays open after the refusal, so the next name goes into the same browser and
    // reaches the callback.
    EXPECT_EQ(app->browser.message, "The file " + dir / "missing" + " does not exist.");
    EXPECT_EQ(topPopup(), "Pick###browser");
    typeName("b.obj");
    EXPECT_EQ(chosen, dir / "b.obj");
}

TEST_F(FileBrowserWindow, AFolderWithoutReadPermissionSaysSo)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root lists every folder whatever its permission bits (the file and missing folder cases "
                        "cover unreadable folders)";
    if (!startShown()) GTEST_SKIP() << kNoDisplay;
    const std::string locked = dir / "locked";
    fs::create_directories(locked);
    // Mode 0 takes away the owner's read permission too, so listing fails with "Permission
    // denied".
    chmod(locked.c_str(), 0);
    app->askPath(false, "Pick", "All\0*.*\0", "obj", [](const std::string&) {});
    play();
    goTo(dir.dir.string());
    ui({"doubleclick", "browser/list/locked"});
    EXPECT_EQ(app->browser.message, "The folder " + locked + " cannot be read: Permission denied.");
    EXPECT_EQ(app->browser.folder, dir.dir.string());
    // Given back so that a recursive delete of dir can open the folder. The checks above are
    // EXPECT, not ASSERT, so this line runs even when one of them fails.
    chmod(locked.c_str(), 0700);
}

TEST_F(FileBrowserWindow, PlacesHomeProjectAndRecentFolders)
{
    if (!startShown()) GTEST_SKIP() << kNoDisplay;
    const std::string project = dir / "project";
    fs::create_directories(project);
    // The project file itself does not exist; its folder is all that is needed here.
    app->scene.projectPath = project + "/head.dskvo";
    app->askPath(true, "Pick", "All\0*.*\0", "obj", [](const std::string&) {});
    play();
    // No folder was used yet: the project's folder comes first.
    EXPECT_EQ(app->browser.folder, project);
    ui({"click", "browser/#home"});
    // Home is passed through cleanFolder because browser.folder is held in that form, for instance
    // without a trailing slash.
    EXPECT_EQ(app->browser.folder, browse::cleanFolder(browse::homeFolder()));
    ui({"click", "browser/#project"});
    EXPECT_EQ(app->browser.folder, project);
    // In save mode a new name is taken at once, which records the folder. The callback is empty,
    // so no file is written.
    typeName("a");
    EXPECT_EQ(app->recentFolders(), std::vector<std::string>{project});

    app->askPath(true, "Pick", "All\0*.*\0", "obj", [](const std::string&) {});
    play();
    // Moves away first, so that the recent entry has something to bring back. One folder is
    // recorded, so entry 1 is the first in the list.
    goTo("/");
    ui({"click", "browser/#recent"});
    ui({"click", "browser.recent/1"});
    EXPECT_EQ(app->browser.folder, project);
}

TEST(FileBrowserProgram, AScriptImportsThroughTheBrowser)
{
    // The program runs as its own process without the fixture's start(), so the display is checked
    // here, and an empty value counts as none.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    testfiles::TempDir tmp{"daskolin_browser_program_"};
    testfiles::writeBytes(tmp / "b.obj", kTriangle);
    controltest::ControlledProgram p;
    ASSERT_TRUE(p.failure.empty()) << p.failure;
    // Eight lines give the eight commands counted below. The typed folder is quoted so that a
    // blank in it does not split the word. Two subtools are the start-up one and the import.
    p.drop("import.txt", "ui key Ctrl+I\n"
                         "ui click browser/#path\n"
                         "ui type \"" + tmp.dir.string() + "\"\n"
                         "ui key Enter\n"
                         "ui click browser/list/b.obj\n"
                         "ui key Enter\n"
                         "expect status \"Imported " + tmp / "b.obj" + " (1 polygons) as a new subtool\"\n"
                         "expect subtools = 2\n");
    const std::string log = p.transcript("import.txt");
    // A failure prints the transcript and the program's own output.
    EXPECT_NE(log.find("done: 8 command(s), 0 error(s)\n"), std::string::npos)
        << log << controltest::readBytes(p.output.string());
    // The program must outlive its script: neither the import nor the script's end may close it.
    EXPECT_TRUE(p.running());
}
