// Script runs of many lines (control-folder agents send long scripts) and
// the shrinking of a reference picture that every comparison does.
#include <benchmark/benchmark.h>

#include <string>

#include "script/look.h"
#include "script/script.h"

namespace {

// n lines, echo and expect in turn, with a comment now and then.
std::string longScript(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i % 2 == 0)
            text += "echo step " + std::to_string(i) + ", \"a quoted word\"\n";
        else if (i % 10 == 1)
            text += "expect Polygons >= 1   # every tenth line a comment\n";
        else
            text += "expect subtools = 1\n";
    }
    return text;
}

void BM_RunScript(benchmark::State& state)
{
    Scene scene;
    ScriptEnv env;
    env.scene = &scene;
    const std::string text = longScript(int(state.range(0)));
    for (auto _ : state) {
        ScriptResult r = runScript(env, text);
        benchmark::DoNotOptimize(r.log.data());
        if (r.errors != 0)
            state.SkipWithError("a line failed");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunScript)->Arg(10000)->Arg(100000)->Arg(400000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_LookResize(benchmark::State& state)
{
    look::Image big;
    big.width = big.height = 4096;
    big.rgba.resize(size_t(4096) * 4096 * 4);
    for (size_t i = 0; i < big.rgba.size(); ++i)
        big.rgba[i] = uint8_t(i * 2654435761u >> 13);
    for (auto _ : state) {
        look::Image small = look::resize(big, 384, 384);
        benchmark::DoNotOptimize(small.rgba.data());
    }
}
BENCHMARK(BM_LookResize)->Unit(benchmark::kMillisecond);

}  // namespace
