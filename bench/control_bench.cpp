// The control folder's inbox scan, which runs inside a frame every 0.4 s:
// an inbox holding many files of which none is ready.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/control.h"

namespace
{
namespace fs = std::filesystem;

// A control folder whose inbox holds n scripts of one line (or n empty
// ones) and n files of other kinds; removed with the object.
struct Inbox
{
    fs::path dir;
    Inbox(int n, bool empty)
    {
        dir = fs::temp_directory_path() / ("daskolin-bench-inbox-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "inbox");
        for (int i = 0; i < n; ++i) {
            const std::string name = "script-" + std::to_string(i);
            std::ofstream(dir / "inbox" / (name + ".txt")) << (empty ? "" : "echo waiting\n");
            std::ofstream(dir / "inbox" / (name + ".tmp")) << "echo half";
        }
    }
    ~Inbox() { fs::remove_all(dir); }
};

// A whole listing, as on the first scan or after lost notices, and the
// readiness walk against an empty previous listing: every script is new, so
// none is ready.
void BM_InboxFullScan(benchmark::State& state)
{
    Inbox box(int(state.range(0)), false);
    const std::string inbox = (box.dir / "inbox").string();
    const std::vector<App::ControlFile> seen;
    std::vector<App::ControlFile> files;
    for (auto _ : state) {
        control::scan(inbox, files);
        size_t from = 0, ready = 0;
        for (const App::ControlFile& f : files) ready += control::ready(f, seen, from);
        if (ready) state.SkipWithError("a file was ready");
        benchmark::DoNotOptimize(files.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InboxFullScan)->Arg(2000)->Unit(benchmark::kMillisecond);

// The app's poll every 0.4 s on an inbox of empty scripts, which are never
// ready: the scan, the walk against the previous listing and its
// replacement. Argument 2: whether one script grows between two polls (an
// agent writing), which lists the folder again.
void BM_InboxPoll(benchmark::State& state)
{
    Inbox box(int(state.range(0)), true);
    App app;
    app.controlDir = box.dir.string();
    app.controlOn = true;
    double now = 1;
    app.pollControlAt(now);  // the first, whole listing
    const fs::path growing = box.dir / "inbox" / "growing.txt";
    std::ofstream writer;
    if (state.range(1)) writer.open(growing);
    for (auto _ : state) {
        if (state.range(1)) {
            state.PauseTiming();
            writer << "echo more\n" << std::flush;
            state.ResumeTiming();
        }
        now += 1;
        app.pollControlAt(now);
        if (app.controlRunning) state.SkipWithError("a script was taken");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InboxPoll)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond);
}  // namespace
