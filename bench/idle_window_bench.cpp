// The real program left alone with its window open under the display (run
// under xvfb-run): no input and nothing changing for 5 s. The counter is the
// processor time the process itself used over those seconds, as a part of
// one core; with the control folder on, its scans wake the loop every 0.4 s.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// User plus system time of a process so far, in seconds; negative when it
// cannot be read.
double cpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields after the name start at the state (3); utime is 14, stime 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string readAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void BM_IdleWindow(benchmark::State& state)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    const bool control = state.range(0) != 0;
    const fs::path dir = fs::temp_directory_path() / ("daskolin-bench-idle-" + std::to_string(getpid()));
    for (auto _ : state) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path output = dir / "output.txt";
        std::vector<std::string> args = {DASKOLIN_EXE, "--config", (dir / "config").string()};
        if (control) {
            args.push_back("--control");
            args.push_back((dir / "control").string());
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, DASKOLIN_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0 || pid <= 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        const auto shownBy = Clock::now() + std::chrono::seconds(300);
        while (readAll(output).find("Daskolin: first frame shown") == std::string::npos && Clock::now() < shownBy &&
               waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The start-up's own work (the first frames, the interface settling)
        // is done before the count begins.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double cpu0 = cpuSeconds(pid);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double cpu1 = cpuSeconds(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (cpu0 < 0 || cpu1 < 0) {
            state.SkipWithError(("the program ended early: " + readAll(output)).c_str());
            break;
        }
        state.counters["cpu_of_one_core"] = (cpu1 - cpu0) / wall;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_IdleWindow)->ArgName("control")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace
