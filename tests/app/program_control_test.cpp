// The control folder of the real program in its window: scripts dropped
// into the inbox run line by line, their transcripts appear in the outbox
// and the scripts go. Every wait is bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/controlled_program.h"

using namespace controltest;

TEST(ProgramControl, RunsScriptsDroppedIntoTheInbox)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    ControlledProgram p;
    ASSERT_TRUE(p.failure.empty()) << p.failure;
    const std::string readme = readBytes((p.ctl / "HOW_TO_USE.txt").string());
    EXPECT_EQ(readme.rfind("DASKOLIN CONTROL FOLDER\n", 0), 0u);
    EXPECT_NE(readme.find("  ui get what "), std::string::npos);  // the command list follows

    // Ok and error lines and the summary; the script is gone.
    p.drop("first.txt", "echo hello\nnope\n");
    EXPECT_EQ(p.transcript("first.txt"), "1 ok: hello\n2 error: unknown command 'nope'. Run help for the list\n"
                                         "done: 2 command(s), 1 error(s)\n")
        << readBytes(p.output.string());
    EXPECT_FALSE(fs::exists(p.inbox / "first.txt"));

    // The status suffix, read back by the next script.
    p.drop("second.txt", "ui get status\n");
    const std::string second = p.transcript("second.txt");
    EXPECT_NE(second.find("   [Claude ran first.txt: 2 command(s), 1 error(s)]\ndone: 1 command(s), 0 error(s)\n"),
              std::string::npos)
        << second;

    // A script written in chunks less than a scan apart runs whole.
    {
        std::ofstream out(p.inbox / "chunks.txt", std::ios::binary);
        for (int i = 1; i <= 6; ++i) {
            out << "echo part" << i << "\n";
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
    }
    EXPECT_EQ(p.transcript("chunks.txt"),
              "1 ok: part1\n2 ok: part2\n3 ok: part3\n4 ok: part4\n5 ok: part5\n6 ok: part6\n"
              "done: 6 command(s), 0 error(s)\n");

    // Five scripts dropped together run once each, in name order: each
    // reads the suffix its predecessor left.
    const char* names[] = {"n1.txt", "n2.txt", "n3.txt", "n4.txt", "n5.txt"};
    for (const char* n : names) writeBytes((p.inbox / (std::string(n) + ".tmp")).string(), "ui get status\n");
    for (const char* n : names) fs::rename(p.inbox / (std::string(n) + ".tmp"), p.inbox / n);
    std::string before = "chunks.txt";
    for (const char* n : names) {
        const std::string t = p.transcript(n);
        EXPECT_NE(t.find("[Claude ran " + before + ": "), std::string::npos) << n << ": " << t;
        EXPECT_NE(t.find("done: 1 command(s), 0 error(s)\n"), std::string::npos) << t;
        before = n;
    }

    // Bad files: folders, .tmp files, empty files and dangling links stay;
    // binary text runs as failing lines; a script over 16 MiB is refused.
    fs::create_directories(p.inbox / "folder.txt");
    writeBytes((p.inbox / "left.tmp").string(), "echo no\n");
    writeBytes((p.inbox / "empty.txt").string(), "");
    fs::create_symlink(p.dir / "nowhere.txt", p.inbox / "dangling.txt");
    p.drop("binary.txt", std::string("\x00\xff\xfe\x80 \x01\n\xc3\x28 x\n", 11));
    p.drop("huge.txt", std::string((16u << 20) + 1, 'x'));
    const std::string binary = p.transcript("binary.txt");
    EXPECT_NE(binary.find("1 error: "), std::string::npos) << binary;
    EXPECT_NE(binary.find("done: 2 command(s), 2 error(s)\n"), std::string::npos) << binary;
    EXPECT_EQ(p.transcript("huge.txt"),
              "error: huge.txt is larger than 16 MiB; it was not run\ndone: 0 command(s), 1 error(s)\n");

    // The runner waits for a key to play before the next line checks its
    // effect; a target that never shows adds an error.
    p.drop("keys.txt", "ui key W\nexpect status \"Move: drag\"\nui click \"nothing here\"\necho after\n");
    EXPECT_EQ(p.transcript("keys.txt"), "1 ok: the keyboard presses W\n2 ok: status contains \"Move: drag\"\n"
                                        "3 ok: the mouse clicks nothing here\n"
                                        "error: \"nothing here\" never showed on screen\n4 ok: after\n"
                                        "done: 4 command(s), 1 error(s)\n");
    for (const char* name : {"folder.txt", "left.tmp", "empty.txt"})
        EXPECT_TRUE(fs::exists(p.inbox / name)) << name;
    EXPECT_TRUE(fs::is_symlink(p.inbox / "dangling.txt"));
    EXPECT_TRUE(p.running()) << readBytes(p.output.string());
}

TEST(ProgramControl, MenuToolDragWindowAndQuitLines)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    ControlledProgram p;
    ASSERT_TRUE(p.failure.empty()) << p.failure;

    // The palette opened from the menu bar lists its rows on screen (the
    // menu click needs them).
    p.drop("probe.txt", "ui click Transform\nui wait 5\nui list Transform/\nui close\n");
    const std::string probe = p.transcript("probe.txt");
    ASSERT_NE(probe.find("3 ok: "), std::string::npos) << probe;
    ASSERT_EQ(probe.find("3 ok: 0 thing(s)"), std::string::npos) << probe;

    // Each line's effect is checked by the next; the runner waits for the
    // clicks and the drag to play first.
    p.drop("hooks.txt", "menu View Solo\nexpect status \"Solo: only the active subtool\"\n"
                        "tool lasso\nexpect ui tool \"Lasso Mask\"\n"
                        "tool brush\nexpect ui tool Standard\n"
                        "drag 0.4 0.45 0.6 0.55\nexpect undo = 1\n"
                        "window status\nquit\nquit force\necho not reached\n");
    const std::string t = p.transcript("hooks.txt");
    const std::string clicked = "1 ok: the mouse clicks Transform > Solo (only the active subtool) in the menu bar\n";
    const std::string menuPart = clicked + "2 ok: status contains \"Solo: only the active subtool\"\n";
    const std::string middle = "3 ok: the window holds lasso masking\n4 ok: tool is \"Lasso Mask\"\n"
                               "5 ok: the window holds the script brush: Standard\n6 ok: tool is \"Standard\"\n"
                               "7 ok: the mouse drags through those points\n8 ok: undo is 1 (= 1)\n";
    ASSERT_EQ(t.substr(0, menuPart.size() + middle.size()), menuPart + middle) << t;
    const std::string rest = t.substr(menuPart.size() + middle.size());
    const std::regex form(
        "9 ok: window (normal|maximized), [0-9]+x[0-9]+, a frame takes [0-9.]+ ms \\(middle of the last 60\\): "
        "Daskolin's own work [0-9.]+ ms \\(interface [0-9.]+ ms\\), the rest is the wait for the screen, slowest "
        "frame during the last drag [0-9]+ ms \\(brush [0-9]+ ms, sending to the graphics card and drawing [0-9]+ "
        "ms\\)\n"
        "10 error: the open project has unsaved changes. Save it first, or use quit force\n"
        "11 ok: closing Daskolin, unsaved changes dropped\n"
        "done: 11 command\\(s\\), 1 error\\(s\\)\n");
    EXPECT_TRUE(std::regex_match(rest, form)) << rest;

    // The program ends once the transcript is written, with exit code 0.
    int status = -1;
    EXPECT_TRUE(waitFor([&] { return waitpid(p.pid, &status, WNOHANG) == p.pid; })) << readBytes(p.output.string());
    if (WIFEXITED(status) || WIFSIGNALED(status)) p.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readBytes(p.output.string());
    EXPECT_FALSE(fs::exists(p.inbox / "hooks.txt"));
}

TEST(ProgramControl, AScriptEndingInQuitIsNotRunAgainAtTheNextStart)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    // What the inbox holds once the program has closed.
    std::vector<std::pair<std::string, std::string>> left;
    {
        ControlledProgram p;
        ASSERT_TRUE(p.failure.empty()) << p.failure;
        p.drop("bye.txt", "echo leaving\nmenu File Quit\necho never\n");
        int status = -1;
        ASSERT_TRUE(waitFor([&] { return waitpid(p.pid, &status, WNOHANG) == p.pid; }))
            << readBytes(p.output.string()) << "transcript: " << readBytes((p.outbox / "bye.log").string());
        p.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readBytes(p.output.string());
        // The transcript still goes to the outbox under the script's name.
        EXPECT_EQ(readBytes((p.outbox / "bye.log").string()),
                  "1 ok: leaving\n2 ok: the mouse clicks File > Quit in the menu bar\n"
                  "done: 2 command(s), 0 error(s)\n");
        for (const fs::directory_entry& e : fs::directory_iterator(p.inbox))
            left.emplace_back(e.path().filename().string(), readBytes(e.path().string()));
    }
    EXPECT_TRUE(left.empty());

    // The next start, on an inbox holding what the first one left.
    ControlledProgram next([&](const fs::path& config) {
        const fs::path inbox = config.parent_path() / "ctl" / "inbox";
        fs::create_directories(inbox);
        for (const auto& [name, text] : left) writeBytes((inbox / name).string(), text);
    });
    ASSERT_TRUE(next.failure.empty()) << next.failure;
    next.drop("later.txt", "echo still open\n");
    EXPECT_EQ(next.transcript("later.txt"), "1 ok: still open\ndone: 1 command(s), 0 error(s)\n")
        << readBytes(next.output.string());
    EXPECT_TRUE(next.running());
}
