// The command catalogue at start-up: every registration, the finishing pass
// and the palette filing with the whole menu table (about 2,200 placeholders);
// and the filing again after a picture import, which makes none.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/app.h"

namespace
{
App& app()
{
    static std::unique_ptr<App> a = std::make_unique<App>();
    return *a;
}

void BM_BuildCommands(benchmark::State& state)
{
    App& a = app();
    for (auto _ : state) {
        a.commands.clear();
        a.commandIndex.clear();
        a.buildCommands();
        benchmark::DoNotOptimize(a.palRows.size());
    }
    state.counters["commands"] = double(a.commands.size());
}
BENCHMARK(BM_BuildCommands)->Unit(benchmark::kMillisecond);

void BM_FilingAgain(benchmark::State& state)
{
    App& a = app();
    a.commands.clear();
    a.commandIndex.clear();
    a.buildCommands();
    for (auto _ : state) {
        a.applyMenuSpec();
        benchmark::DoNotOptimize(a.palRows.size());
    }
}
BENCHMARK(BM_FilingAgain)->Unit(benchmark::kMillisecond);
}  // namespace
