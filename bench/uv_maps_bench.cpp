// UV maps on the 1M-quad closed bumpy sphere (6 x 408^2 = 998,784 quads),
// end to end with the undo step: each kind of map, an adjustment, deletion,
// the report and the coverage, the layout picture at 2048 and 8192, and the
// flat UV view out and back.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_meshes.h"
#include "bench/bench_scene.h"
#include "scene/scene.h"

namespace
{

const char* const kKinds[] = {"tile", "guv", "auv", "puv", "planar", "cylinder", "sphere", "box", "boxtiles"};

// The sphere with a puv map, no undo steps.
Scene& mapped()
{
    static std::unique_ptr<Scene> s;
    if (!s)
    {
        s = std::make_unique<Scene>();
        s->reset(benchmesh::closedBumpySphere(408));
        s->uvCreate("puv");
        s->undoStack.clear();
    }
    return *s;
}

}  // namespace

static void BM_UvCreate(benchmark::State& state)
{
    Scene& s = mapped();
    const std::string kind = kKinds[state.range(0)];
    state.SetLabel(kind);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.uvCreate(kind));
        benchmesh::dropSteps(state, s);
    }
    s.uvCreate("puv");
    s.undoStack.clear();
}
BENCHMARK(BM_UvCreate)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UvAdjust(benchmark::State& state)
{
    Scene& s = mapped();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.uvAdjust("flipu"));
        benchmesh::dropSteps(state, s);
    }
}
BENCHMARK(BM_UvAdjust)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UvDelete(benchmark::State& state)
{
    Scene& s = mapped();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.uvDelete());
        state.PauseTiming();
        s.undo();
        s.undoStack.clear();
        s.redoStack.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UvDelete)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UvInfo(benchmark::State& state)
{
    Scene& s = mapped();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.uvInfo());
}
BENCHMARK(BM_UvInfo)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UvCoverage(benchmark::State& state)
{
    Scene& s = mapped();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.uvCoverage());
}
BENCHMARK(BM_UvCoverage)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UvLayoutImage(benchmark::State& state)
{
    Scene& s = mapped();
    std::vector<uint8_t> pixels;
    std::string message;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.uvLayoutImage(int(state.range(0)), pixels, message));
}
BENCHMARK(BM_UvLayoutImage)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// arg 0: laying out flat; arg 1: bringing the shape back.
static void BM_UvMorph(benchmark::State& state)
{
    Scene& s = mapped();
    const bool on = state.range(0) == 0;
    for (auto _ : state)
    {
        if (!on)
        {
            state.PauseTiming();
            s.uvMorph(true);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(s.uvMorph(on));
        if (on)
        {
            state.PauseTiming();
            s.uvMorph(false);
            state.ResumeTiming();
        }
    }
}
// Fixed iterations: each one re-does the other direction outside the timing,
// which the automatic iteration count would repeat for minutes.
BENCHMARK(BM_UvMorph)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
