// Loading and saving layout files through the app, and the start-up layout.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"

namespace fs = std::filesystem;

namespace
{
// Exercises layout loading, saving and start-up through the app on real files. Every test works in
// a scratch folder whose name holds the process id, wiped before use so that leftovers cannot
// count. LayoutApp pairs such a folder with a two-command app, enough to watch a key move from one
// command to the other. Failure tests compare the serialized layout or the file's bytes with a
// copy taken earlier; success tests also check the keys that reach the commands.
fs::path scratch(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("daskolin-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Binary mode writes \r and \n exactly as given, which the line-ending and byte-for-byte checks
// need. The stream closes on return, so the text can be read right after.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A file that cannot be opened reads as an empty string.
std::string readText(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// An app with Undo on Ctrl+Z and a keyless command.
struct LayoutApp
{
    App app;
    fs::path dir;
    explicit LayoutApp(const std::string& name) : dir(scratch(name))
    {
        // The order of the two adds fixes the indices that undo() and other() use. Layout files
        // refer to them as edit.undo and tool.other.
        app.add("Edit", "Undo", "Ctrl+Z", 0x123B, nullptr, nullptr);
        app.add("Tool", "Other", nullptr, 0, nullptr, nullptr);
        app.finishCommands();
        app.layout = Layout::standard();
        app.applyHotkeys();
    }
    // Runs as well when a failed ASSERT leaves the test early, so the folder does not stay behind.
    ~LayoutApp() { fs::remove_all(dir); }
    const Command& undo() { return app.commands[0]; }
    const Command& other() { return app.commands[1]; }
};
}  // namespace

TEST(LayoutLoad, FailuresChangeNothing)
{
    LayoutApp t("layout-load-fail");
    // A key, an open menu and the layout text all differ from a fresh app, so a load that reset
    // any of them before failing would show.
    t.app.setHotkey("tool.other", "Ctrl+K", false);
    t.app.openMenu = "Brush";
    const std::string before = t.app.layout.serialize();

    struct Case
    {
        std::string path;
        const char* content;  // null: not created
        std::string error;
    };
    const std::string missing = (t.dir / "missing.dsklayout").string();
    const std::string empty = (t.dir / "empty.dsklayout").string();
    const std::string other = (t.dir / "notes.txt").string();
    const std::string folder = t.dir.string();
    // A path that cannot be read, even an existing folder, says "Cannot open"; a readable file
    // without the header says it is no layout. Both end with the path.
    const Case cases[] = {
        {missing, nullptr, "Cannot open " + missing},
        {folder, nullptr, "Cannot open " + folder},
        {empty, "", "This is not an Daskolin layout file: " + empty},
        {other, "tray left open 300\nhotkey edit.undo F2\n", "This is not an Daskolin layout file: " + other},
    };
    for (const Case& c : cases) {
        // An empty string is not null, so the empty-file case does create its file.
        if (c.content) writeText(c.path, c.content);
        std::string error;
        EXPECT_FALSE(t.app.loadLayout(c.path, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(t.app.layout.serialize(), before);
        EXPECT_EQ(t.other().keyText, "Ctrl+K");
        EXPECT_EQ(t.app.openMenu, "Brush");
        EXPECT_FALSE(t.app.trayScrollReset[0] || t.app.trayScrollReset[1]);
    }
}

TEST(LayoutLoad, LoadedLayoutReplacesTheOldAndItsKeys)
{
    LayoutApp t("layout-load");
    const fs::path keys = t.dir / "keys.dsklayout";
    // Carriage returns before the newlines and a quoted, lower-case key must both be accepted.
    writeText(keys, "daskolin-layout 1\r\ntray right open 400\r\nhotkey tool.other \"ctrl+z\"\r\n");
    t.app.openMenu = "Tool";
    std::string error = "untouched";
    ASSERT_TRUE(t.app.loadLayout(keys.string(), error));
    EXPECT_EQ(error, "untouched");
    EXPECT_FLOAT_EQ(t.app.layout.trays[1].width, 400);
    EXPECT_FALSE(t.app.layout.trays[0].open);  // fields the file does not name take their defaults
    // A key belongs to one command: the file gives Ctrl+Z to tool.other, so Undo, which has it
    // built in, ends up with chord 0 and no key text.
    EXPECT_EQ(t.other().chord, 0x123B);
    EXPECT_EQ(t.other().keyText, "Ctrl+Z");
    EXPECT_EQ(t.undo().chord, 0);
    EXPECT_EQ(t.undo().keyText, "");
    EXPECT_EQ(t.app.openMenu, "");
    EXPECT_TRUE(t.app.trayScrollReset[0] && t.app.trayScrollReset[1]);

    // A header alone: the default-constructed layout and the built-in keys.
    const fs::path bare = t.dir / "bare.dsklayout";
    writeText(bare, "daskolin-layout 1\n");
    ASSERT_TRUE(t.app.loadLayout(bare.string(), error));
    EXPECT_EQ(t.app.layout.serialize(), Layout().serialize());
    // The bare file names no hotkeys, so the override from the previous load is gone and Undo has
    // its own key back.
    EXPECT_EQ(t.undo().chord, 0x123B);
    EXPECT_EQ(t.undo().keyText, "Ctrl+Z");
    EXPECT_EQ(t.other().chord, 0);
}

TEST(LayoutSave, WritesReadsBackAndReports)
{
    LayoutApp t("layout-save");
    t.app.layout.floatAt("Stroke", 12, 34, 300, 200);
    t.app.layout.insertOnShelf(3, 0, "edit.undo");
    t.app.setHotkey("tool.other", "Shift+F5", false);
    // An empty key takes Ctrl+Z off Undo; the file must record that as the word none, or a later
    // load would restore the built-in key.
    t.app.setHotkey("edit.undo", "", false);

    // A folder that does not exist yet is made.
    const fs::path path = t.dir / "new" / "deeper" / "mine.dsklayout";
    std::string error;
    ASSERT_TRUE(t.app.saveLayout(path.string(), error)) << error;
    const std::string text = readText(path);
    EXPECT_EQ(text, t.app.layout.serialize());
    // Hotkey lines come in order of id, so edit.undo precedes tool.other although it was set last.
    EXPECT_NE(text.find("\nhotkey edit.undo none\nhotkey tool.other Shift+F5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);

    // Read back into another app: the same layout and the same keys.
    LayoutApp u("layout-save-read");
    ASSERT_TRUE(u.app.loadLayout(path.string(), error)) << error;
    EXPECT_EQ(u.app.layout.serialize(), text);
    EXPECT_EQ(u.other().keyText, "Shift+F5");
    EXPECT_EQ(u.undo().chord, 0);

    // A path that names a folder.
    const std::string folder = (t.dir / "new").string();
    EXPECT_FALSE(t.app.saveLayout(folder, error));
    EXPECT_EQ(error, "Could not write " + folder);
    EXPECT_TRUE(fs::is_directory(folder));
    // A folder that cannot be made: a file stands in its way.
    const std::string blocked = (path / "x.dsklayout").string();
    EXPECT_FALSE(t.app.saveLayout(blocked, error));
    EXPECT_EQ(error, "Could not write " + blocked);
}

TEST(LayoutSave, AFailedWriteLeavesTheOldFileByteForByte)
{
    LayoutApp t("layout-save-cut");
    const fs::path path = t.dir / "startup.dsklayout";
    const std::string old = "daskolin-layout 1\nhotkey tool.other F9\n";
    writeText(path, old);

    // Writes beyond a small size limit fail part way through the new text.
    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    // Passing the file size limit raises SIGXFSZ, which by default ends the process. While it is
    // ignored, the write fails with an error that saveLayout can report.
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    // Only the soft limit is lowered, so it can be raised again afterwards. The standard layout's
    // text is far longer than 200 bytes, so the save is cut off midway.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool saved = t.app.saveLayout(path.string(), error);
    // The limit covers the whole process, so it is lifted before anything else is written, test
    // output included.
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, handler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "Could not write all of " + path.string());
    EXPECT_EQ(readText(path), old);
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(t.dir)) files += e.is_regular_file();
    // Only the old startup.dsklayout may remain.
    EXPECT_EQ(files, 1u);
    // The start-up read still finds the old layout whole.
    t.app.configDir = t.dir.string();
    // Marks the config folder as given explicitly, which lets the start-up file be read even in
    // run mode.
    t.app.configGiven = true;
    t.app.startLayout();
    EXPECT_EQ(t.app.layout.hotkeys.at("tool.other"), "F9");
}

TEST(StartupLayout, PathAndWhenItIsRead)
{
    const fs::path dir = scratch("layout-startup");
    App probe;
    probe.configDir = dir.string();
    EXPECT_EQ(probe.startupLayoutPath(), (dir / "startup.dsklayout").string());

    struct Case
    {
        const char* content;  // null: no file
        bool runMode, configGiven;
        bool readsFile;
    };
    const Case cases[] = {
        {"daskolin-layout 1\ntray left open 333\n", false, false, true},
        {"daskolin-layout 1\ntray left open 333\n", false, true, true},
        {"daskolin-layout 1\ntray left open 333\n", true, true, true},
        {"daskolin-layout 1\ntray left open 333\n", true, false, false},  // run mode without --config
        {"tray left open 333\n", false, true, false},                     // not a layout: silently ignored
        {"", false, true, false},
        {nullptr, false, true, false},
    };
    for (const Case& c : cases) {
        // Each row starts without a file, so the null row really tests a missing one.
        fs::remove(dir / "startup.dsklayout");
        if (c.content) writeText(dir / "startup.dsklayout", c.content);
        App app;
        app.configDir = dir.string();
        app.runMode = c.runMode;
        app.configGiven = c.configGiven;
        // A width found neither in the file (333) nor in the standard layout (250), so startLayout
        // must have replaced it in every row.
        app.layout.trays[0].width = 777;
        app.startLayout();
        EXPECT_FLOAT_EQ(app.layout.trays[0].width, c.readsFile ? 333 : 250) << (c.content ? c.content : "none");
        if (!c.readsFile) {
            EXPECT_EQ(app.layout.serialize(), Layout::standard().serialize());
        }
        // A start-up file that is missing or is no layout leaves no message and no error flag.
        EXPECT_EQ(app.scene.status, "Ready");
        EXPECT_FALSE(app.openError);
    }
    fs::remove_all(dir);
}
