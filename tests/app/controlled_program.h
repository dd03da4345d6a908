// The real program started with a fresh configuration folder and a control
// folder inside it, for the tests that drive it by dropping scripts into its
// inbox. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/x_server.h"
#include "tests/test_files.h"

extern char** environ;

namespace controltest
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testfiles::readBytes;
using testfiles::writeBytes;

constexpr double kWait = 90;  // seconds; the test machine may be loaded

// Waits until done() holds or the time is up; false when it never held.
template <class F>
bool waitFor(F done, double seconds = kWait)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The program with a fresh configuration folder (filled by prepare, when
// given, before the program starts) and the control folder ctl inside it,
// on an X server of its own (the pointer of another test's window never
// reaches its window); standard output and error go to a file.
struct ControlledProgram
{
    xtest::XServer x;  // outlives the program
    fs::path dir, ctl, inbox, outbox, output;
    pid_t pid = -1;
    std::string failure;

    explicit ControlledProgram(const std::function<void(const fs::path& config)>& prepare = {})
    {
        dir = fs::temp_directory_path() / ("daskolin-control-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (prepare) prepare(dir / "config");
        ctl = dir / "ctl";
        inbox = ctl / "inbox";
        outbox = ctl / "outbox";
        output = dir / "program-output.txt";

        if (!x.skip.empty()) {
            failure = x.skip;
            return;
        }
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) envText.push_back(*e);
        envText.push_back("DISPLAY=" + x.name);
        std::vector<char*> envp;
        for (std::string& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> args = {DASKOLIN_EXE,  "--config",   (dir / "config").string(), "--control",
                                         ctl.string(), "--virtual-size", "800x600"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, DASKOLIN_EXE, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid <= 0) {
            failure = "the program did not start";
            return;
        }
        // The read-me is written at start, before the first frame.
        if (!waitFor([&] { return fs::exists(ctl / "HOW_TO_USE.txt") || !running(); }) || !running())
            failure = "the control folder was never set up: " + readBytes(output.string());
    }
    ~ControlledProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }
    bool running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // Writes a script the agreed way: under a .tmp name, renamed when whole.
    void drop(const std::string& name, const std::string& text)
    {
        const fs::path tmp = inbox / (name + ".tmp");
        writeBytes(tmp.string(), text);
        fs::rename(tmp, inbox / name);
    }
    // The transcript of a script once it was written and the script went;
    // empty when that never happened.
    std::string transcript(const std::string& name)
    {
        const fs::path log = outbox / (fs::path(name).stem().string() + ".log");
        if (!waitFor([&] { return fs::exists(log) && !fs::exists(inbox / name); })) return {};
        return readBytes(log.string());
    }
};
}  // namespace controltest
