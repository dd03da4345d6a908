// The control folder without a window: the read-me, the inbox scan and its
// readiness rules, the line runner that waits while the window is busy, the
// transcript and the clean-up after a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/control.h"
#include "tests/test_files.h"

namespace
{
namespace fs = std::filesystem;
using testfiles::readBytes;
using testfiles::writeBytes;

struct ControlApp : ::testing::Test
{
    testfiles::TempDir tmp{"daskolin_control_"};
    App app;
    double now = 1;
    fs::path inbox, outbox;

    void SetUp() override
    {
        app.env.appCommand = [this](const std::vector<std::string>& w) { return app.uiCommand(w); };
        app.controlDir = tmp.dir.string();
        app.controlOn = true;
        inbox = tmp.dir / "inbox";
        outbox = tmp.dir / "outbox";
        fs::create_directories(inbox);
        fs::create_directories(outbox);
    }
    // One call of the runner, a scan's interval after the last.
    void tick()
    {
        app.pollControlAt(now);
        now += 0.5;
    }
    // The names of the scripts taken over a number of calls, in order.
    std::vector<std::string> run(int calls)
    {
        std::vector<std::string> taken;
        for (int i = 0; i < calls; ++i) {
            const bool before = app.controlRunning;
            tick();
            if (app.controlRunning && !before) taken.push_back(app.controlName);
        }
        return taken;
    }
    void put(const std::string& name, const std::string& text) { writeBytes((inbox / name).string(), text); }
    std::string log(const std::string& name) { return readBytes((outbox / name).string()); }
    // Moves a file's modification time by whole seconds.
    static void touch(const fs::path& p, int seconds)
    {
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds));
    }
};
}  // namespace

TEST_F(ControlApp, ReadmeIsWrittenWholeOverAPlantedLink)
{
    EXPECT_EQ(std::string(controlReadme()).size(), 474u);
    const fs::path outside = tmp.dir / "outside.txt";
    writeBytes(outside.string(), "keep me");
    fs::create_symlink(outside, tmp.dir / "HOW_TO_USE.txt");
    app.writeControlReadme();
    EXPECT_FALSE(fs::is_symlink(tmp.dir / "HOW_TO_USE.txt"));
    EXPECT_EQ(readBytes((tmp.dir / "HOW_TO_USE.txt").string()), std::string(controlReadme()) + scriptHelp());
    EXPECT_EQ(readBytes(outside.string()), "keep me");
    EXPECT_EQ(tmp.entries(), 4u);  // inbox, outbox, the read-me and outside.txt: no temporary file left

    // A folder in its place: nothing written, nothing reported.
    fs::remove(tmp.dir / "HOW_TO_USE.txt");
    fs::create_directories(tmp.dir / "HOW_TO_USE.txt" / "x");
    app.writeControlReadme();
    EXPECT_TRUE(fs::is_directory(tmp.dir / "HOW_TO_USE.txt"));
    EXPECT_EQ(tmp.entries(), 4u);
}

TEST_F(ControlApp, AScriptRunsOnceItsListingRepeatsAndLeavesItsTranscript)
{
    app.scene.status = "Ready";
    // A link planted where the transcript goes is replaced, not written through.
    writeBytes((tmp.dir / "outside.txt").string(), "keep me");
    fs::create_symlink(tmp.dir / "outside.txt", outbox / "job.log");
    put("job.txt", "echo one\nnope\n\n");
    tick();  // first listing
    EXPECT_FALSE(app.controlRunning);
    app.pollControlAt(now - 0.3);  // too soon for another scan
    EXPECT_FALSE(app.controlRunning);
    tick();  // same size and time: taken
    ASSERT_TRUE(app.controlRunning);
    EXPECT_EQ(app.controlName, "job.txt");
    EXPECT_TRUE(app.env.confinePaths);
    EXPECT_EQ(app.env.baseDir, outbox.string());
    EXPECT_FALSE(fs::exists(inbox / "job.txt"));  // out of the inbox before its first line runs

    tick();  // every line, then the clean-up
    EXPECT_FALSE(app.controlRunning);
    EXPECT_EQ(app.controlResult.commands, 0);  // the run record is reset
    const std::string transcript = "1 ok: one\n2 error: unknown command 'nope'. Run help for the list\n"
                                   "done: 2 command(s), 1 error(s)\n";
    EXPECT_EQ(log("job.log"), transcript);
    EXPECT_FALSE(fs::is_symlink(outbox / "job.log"));
    EXPECT_EQ(readBytes((tmp.dir / "outside.txt").string()), "keep me");
    EXPECT_EQ(app.lastTranscript, transcript);
    EXPECT_FALSE(fs::exists(inbox / "job.txt"));
    EXPECT_EQ(app.scene.status, "Ready   [Claude ran job.txt: 2 command(s), 1 error(s)]");
    EXPECT_FALSE(app.env.confinePaths);

    // A second run replaces the suffix; a .dsk script of the same stem
    // writes the same transcript; notes.old.txt writes notes.old.log.
    put("job.dsk", "expect status \"Claude ran job.txt\"\n");
    put("notes.old.txt", "echo x");
    EXPECT_EQ(run(6), (std::vector<std::string>{"job.dsk", "notes.old.txt"}));
    EXPECT_EQ(log("job.log"), "1 ok: status contains \"Claude ran job.txt\"\ndone: 1 command(s), 0 error(s)\n");
    EXPECT_EQ(log("notes.old.log"), "1 ok: x\ndone: 1 command(s), 0 error(s)\n");
    EXPECT_EQ(app.scene.status, "Ready   [Claude ran notes.old.txt: 1 command(s), 0 error(s)]");
}

TEST_F(ControlApp, ManyFilesRunOnceEachInNameOrderAndOthersStay)
{
    for (const char* name : {"e.txt", "b.DSK", "a.txt", "d.Txt", "c.txt"}) put(name, "echo hi\n");
    put("notes.md", "echo no");
    put("draft.tmp", "echo no");
    put("empty.txt", "");
    fs::create_directories(inbox / "sub.txt");
    writeBytes((inbox / "sub.txt" / "inner.txt").string(), "echo no");
    fs::create_symlink(tmp.dir / "nowhere.txt", inbox / "dangling.txt");
    writeBytes((tmp.dir / "target.txt").string(), "echo linked\n");
    fs::create_symlink(tmp.dir / "target.txt", inbox / "link.txt");

    std::vector<App::ControlFile> listed;
    control::scan(inbox.string(), listed);
    std::vector<std::string> names;
    for (const App::ControlFile& f : listed) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.DSK", "c.txt", "d.Txt", "e.txt", "empty.txt", "link.txt"}));

    // A file dropped while a script runs is listed by the scans after it
    // and is ready only on the second.
    std::vector<std::string> taken = run(2);
    ASSERT_EQ(taken, (std::vector<std::string>{"a.txt"}));
    put("aa.txt", "echo late\n");
    for (const std::string& n : run(40)) taken.push_back(n);
    EXPECT_EQ(taken, (std::vector<std::string>{"a.txt", "b.DSK", "aa.txt", "c.txt", "d.Txt", "e.txt", "link.txt"}));

    // Left as they were: other extensions, folders, empty files, dangling links.
    for (const char* name : {"notes.md", "draft.tmp", "empty.txt", "sub.txt/inner.txt"})
        EXPECT_TRUE(fs::exists(inbox / name)) << name;
    EXPECT_TRUE(fs::is_symlink(inbox / "dangling.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(inbox / "link.txt")));
    EXPECT_EQ(readBytes((tmp.dir / "target.txt").string()), "echo linked\n");  // the link went, not its file
    EXPECT_EQ(log("link.log"), "1 ok: linked\ndone: 1 command(s), 0 error(s)\n");
}

TEST_F(ControlApp, AFileStillBeingWrittenWaits)
{
    const fs::path path = inbox / "grow.txt";
    put("grow.txt", "echo a\n");
    tick();
    writeBytes(path.string(), "echo a\necho b\n");  // grew
    tick();
    EXPECT_FALSE(app.controlRunning);
    writeBytes(path.string(), "echo c\necho d\n");  // same size, later time
    touch(path, 2);
    tick();
    EXPECT_FALSE(app.controlRunning);
    tick();
    ASSERT_TRUE(app.controlRunning);
    tick();
    EXPECT_EQ(log("grow.log"), "1 ok: c\n2 ok: d\ndone: 2 command(s), 0 error(s)\n");
}

TEST_F(ControlApp, BinaryAndOversizedScripts)
{
    put("bin.txt", std::string("\x00\xff\xfe\x01 x\n\x80\xc3 y\n", 12));
    EXPECT_EQ(run(3), (std::vector<std::string>{"bin.txt"}));
    const std::string bin = log("bin.log");
    EXPECT_NE(bin.find("1 error: unknown command"), std::string::npos) << bin;
    EXPECT_NE(bin.find("2 error: unknown command"), std::string::npos) << bin;
    EXPECT_NE(bin.find("done: 2 command(s), 2 error(s)\n"), std::string::npos) << bin;
    EXPECT_FALSE(fs::exists(inbox / "bin.txt"));

    put("big.txt", std::string(size_t(control::kMaxScript) + 1, '\n'));
    EXPECT_EQ(run(3), (std::vector<std::string>{"big.txt"}));
    EXPECT_EQ(log("big.log"), "error: big.txt is larger than 16 MiB; it was not run\ndone: 0 command(s), 1 error(s)\n");
    EXPECT_FALSE(fs::exists(inbox / "big.txt"));
    EXPECT_NE(app.scene.status.find("   [Claude ran big.txt: 0 command(s), 1 error(s)]"), std::string::npos);

    // Exactly 16 MiB still runs: sixteen comment lines of 1 MiB.
    std::string edge;
    for (int i = 0; i < 16; ++i) edge += "#" + std::string((1 << 20) - 2, 'x') + "\n";
    put("edge.txt", edge);
    EXPECT_EQ(run(3), (std::vector<std::string>{"edge.txt"}));
    EXPECT_EQ(log("edge.log"), "done: 0 command(s), 0 error(s)\n");
}

TEST_F(ControlApp, AScriptTheProgramClosesDuringIsNotRunAgainAtTheNextStart)
{
    // The window closes while the script's second line plays (as when it
    // clicks File > Quit): the transcript is written as the program ends.
    put("bye.txt", "echo a\nui wait 2\necho never\n");
    run(3);
    ASSERT_TRUE(app.controlRunning);
    EXPECT_EQ(app.controlNextLine, 2u);
    EXPECT_FALSE(fs::exists(inbox / "bye.txt"));
    app.endControlRun();
    EXPECT_FALSE(app.controlRunning);
    EXPECT_EQ(log("bye.log"), "1 ok: a\n2 ok: waited 2 frames\ndone: 2 command(s), 0 error(s)\n");

    // The next start on the same folder finds nothing to run.
    App next;
    next.controlDir = tmp.dir.string();
    next.controlOn = true;
    for (int i = 0; i < 4; ++i) {
        next.pollControlAt(now);
        now += 0.5;
        EXPECT_FALSE(next.controlRunning);
    }
    EXPECT_EQ(tmp.entries(), 2u);  // inbox and outbox
    EXPECT_EQ(fs::directory_iterator(inbox), fs::directory_iterator());
}

namespace
{
// Makes a file that neither deletes nor renames (immutable for root, a
// read-only folder for others); false where neither can be had.
bool lockFile(const fs::path& file, bool on)
{
    if (geteuid() != 0) {
        const fs::perms all = fs::perms::owner_all;
        std::error_code ec;
        fs::permissions(file.parent_path(), on ? fs::perms::owner_read | fs::perms::owner_exec : all, ec);
        return !ec;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

TEST_F(ControlApp, AScriptThatCanBeNeitherDeletedNorRenamedIsNotTakenAgain)
{
    const fs::path path = inbox / "x.txt";
    put("x.txt", "echo x\n");
    if (!lockFile(path, true)) GTEST_SKIP() << "no way to make a file undeletable here";
    struct Unlock
    {
        fs::path p;
        ~Unlock() { lockFile(p, false); }
    } unlock{path};
    run(2);
    ASSERT_TRUE(app.controlRunning);
    ASSERT_EQ(app.controlStuck.size(), 1u);
    tick();
    EXPECT_FALSE(app.controlRunning);
    EXPECT_EQ(log("x.log"), "1 ok: x\ndone: 1 command(s), 0 error(s)\n");
    EXPECT_TRUE(fs::exists(path));

    // Unchanged, it is never taken again; others are.
    lockFile(path, false);
    put("y.txt", "echo y\n");
    lockFile(path, true);
    EXPECT_EQ(run(10), (std::vector<std::string>{"y.txt"}));
    EXPECT_TRUE(fs::exists(path));

    // Changed, it is a new script.
    lockFile(path, false);
    writeBytes(path.string(), "echo changed\n");
    EXPECT_EQ(run(4), (std::vector<std::string>{"x.txt"}));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ControlApp, WhatTakesARunningScriptsPlaceWaitsForItsOwnRun)
{
    put("x.txt", "ui wait 1\necho first\n");
    run(3);
    ASSERT_TRUE(app.controlRunning);
    // A new script of the same name dropped while the first one runs is not
    // the one that ran: the run's end leaves it, and it runs next.
    put("x.txt", "echo second\n");
    app.fakeQueue.clear();
    tick();
    EXPECT_FALSE(app.controlRunning);
    EXPECT_EQ(log("x.log"), "1 ok: waited 1 frames\n2 ok: first\ndone: 2 command(s), 0 error(s)\n");
    ASSERT_TRUE(fs::exists(inbox / "x.txt"));
    EXPECT_EQ(run(4), (std::vector<std::string>{"x.txt"}));
    EXPECT_EQ(log("x.log"), "1 ok: second\ndone: 1 command(s), 0 error(s)\n");
}

TEST_F(ControlApp, BusyWindowHoldsLinesAndScans)
{
    put("wait.txt", "ui wait 3\necho after\nui click nowhere\necho end\n");
    run(2);
    ASSERT_TRUE(app.controlRunning);
    tick();
    EXPECT_EQ(app.controlNextLine, 1u);  // the wait queued three frames
    EXPECT_EQ(app.fakeQueue.size(), 3u);
    tick();
    EXPECT_EQ(app.controlNextLine, 1u);
    app.fakeQueue.clear();  // the frames played
    tick();
    EXPECT_EQ(app.controlNextLine, 3u);  // the click holds the rest
    app.controlFakeFailed("\"nowhere\" never showed on screen");
    app.fakeQueue.clear();
    tick();
    EXPECT_FALSE(app.controlRunning);
    EXPECT_EQ(log("wait.log"), "1 ok: waited 3 frames\n2 ok: after\n3 ok: the mouse clicks nowhere\n"
                               "error: \"nowhere\" never showed on screen\n4 ok: end\n"
                               "done: 4 command(s), 1 error(s)\n");
    app.controlFakeFailed("ignored while nothing runs");
    EXPECT_EQ(app.controlResult.errors, 0);

    // Each busy state holds the scan too.
    put("next.txt", "echo next\n");
    auto busyHolds = [&](auto set, auto clear) {
        set();
        run(4);
        const bool held = !app.controlRunning && fs::exists(inbox / "next.txt");
        clear();
        return held;
    };
    EXPECT_TRUE(busyHolds([&] { app.dragTiming = true; }, [&] { app.dragTiming = false; }));
    EXPECT_TRUE(busyHolds([&] { app.windowShotPath = "x.png"; }, [&] { app.windowShotPath.clear(); }));
    EXPECT_TRUE(busyHolds([&] { app.drag.kind = 1; }, [&] { app.drag.kind = 0; }));
    EXPECT_TRUE(busyHolds([&] { app.dragMode = 2; }, [&] { app.dragMode = 0; }));
    EXPECT_EQ(run(3), (std::vector<std::string>{"next.txt"}));
}

TEST_F(ControlApp, QuitEndsTheRunAndOtherRunsClearConfinement)
{
    put("q.txt", "echo a\nquit\necho never\n");
    run(3);
    EXPECT_EQ(log("q.log"), "1 ok: a\n2 ok: quit\ndone: 2 command(s), 0 error(s)\n");
    EXPECT_FALSE(fs::exists(inbox / "q.txt"));

    // A control line runs confined to the outbox even after a menu run
    // between two of its lines moved the base folder.
    put("c.txt", "ui wait 1\nui probe\n");
    run(3);
    ASSERT_TRUE(app.controlRunning);
    app.runScriptText("echo menu", "/elsewhere");
    EXPECT_FALSE(app.env.confinePaths);
    app.fakeQueue.clear();
    app.runScriptText("", "/elsewhere");
    std::string seenBase;
    bool seenConfined = false;
    app.env.appCommand = [&](const std::vector<std::string>&) {
        seenBase = app.env.baseDir;
        seenConfined = app.env.confinePaths;
        return std::string("ok");
    };
    tick();
    EXPECT_EQ(seenBase, outbox.string());
    EXPECT_TRUE(seenConfined);
}

TEST_F(ControlApp, OffOrMissingInboxDoesNothing)
{
    put("a.txt", "echo a\n");
    app.controlOn = false;
    EXPECT_TRUE(run(4).empty());
    app.controlOn = true;
    fs::remove_all(inbox);
    EXPECT_TRUE(run(4).empty());
    EXPECT_TRUE(app.controlSeen.empty());
}

TEST_F(ControlApp, ALongScriptRunsEveryLineOnceInOrderAcrossCalls)
{
    std::string text, want;
    for (int i = 1; i <= 100000; ++i) {
        text += "echo " + std::to_string(i) + "\n";
        want += std::to_string(i) + " ok: " + std::to_string(i) + "\n";
    }
    put("long.txt", text);
    run(2);
    ASSERT_TRUE(app.controlRunning);
    for (int i = 0; i < 10000 && app.controlRunning; ++i) tick();
    EXPECT_EQ(log("long.log"), want + "done: 100000 command(s), 0 error(s)\n");
}

TEST_F(ControlApp, FilesChangedOutsideTheInboxAreReadAgain)
{
    // Writes through a link or a second hard link give the inbox no notice.
    const fs::path target = tmp.dir / "target.txt", twin = tmp.dir / "twin.txt";
    writeBytes(target.string(), "echo a\n");
    writeBytes(twin.string(), "echo b\n");
    fs::create_symlink(target, inbox / "link.txt");
    fs::create_hard_link(twin, inbox / "hard.txt");
    tick();
    writeBytes(target.string(), "echo a\necho aa\n");
    writeBytes(twin.string(), "echo b\necho bb\n");
    tick();  // both changed since the last listing: neither is ready
    EXPECT_FALSE(app.controlRunning);
    EXPECT_EQ(run(8), (std::vector<std::string>{"hard.txt", "link.txt"}));
    EXPECT_EQ(log("hard.log"), "1 ok: b\n2 ok: bb\ndone: 2 command(s), 0 error(s)\n");
    EXPECT_EQ(log("link.log"), "1 ok: a\n2 ok: aa\ndone: 2 command(s), 0 error(s)\n");
}

TEST_F(ControlApp, AReplacedInboxIsListedAnew)
{
    put("a.txt", "echo a\n");
    tick();
    // The folder moves away and another takes its place with a file of the
    // same name and size.
    fs::rename(inbox, tmp.dir / "old");
    fs::create_directories(inbox);
    put("a.txt", "echo b\n");
    const fs::path path = inbox / "a.txt";
    fs::last_write_time(path, fs::last_write_time(tmp.dir / "old" / "a.txt"));
    tick();
    EXPECT_TRUE(app.controlRunning);  // same name, size and time: ready, but read from the new folder
    tick();
    EXPECT_EQ(log("a.log"), "1 ok: b\ndone: 1 command(s), 0 error(s)\n");
    EXPECT_TRUE(fs::exists(tmp.dir / "old" / "a.txt"));
}
