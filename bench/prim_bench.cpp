// Shapes the user waits on at each click: the quad box at 256 cells a side
// (393,216 quads over the 257^3 lattice table), Quick Mesh at 128 cells a side
// end to end through its command (build, install with its undo step,
// framing), and each shape primByName builds. Arg: OpenMP threads (and the
// shape's row).
#include <benchmark/benchmark.h>

#include <omp.h>

#include "app/app.h"
#include "core/prim.h"
#include "ops/prim_extra.h"
#include "ops/prim_name.h"

namespace {

struct Threads
{
    int saved = omp_get_max_threads();
    explicit Threads(int n) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
};

void BM_QCube256(benchmark::State& state)
{
    Threads threads(int(state.range(0)));
    for (auto _ : state) {
        Mesh m = prim::qCube(256, 256, 256);
        benchmark::DoNotOptimize(m.faces.data());
    }
}
BENCHMARK(BM_QCube256)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuickMesh128(benchmark::State& state)
{
    Threads threads(int(state.range(0)));
    App app;
    app.runMode = true;
    app.buildCommands();
    app.scene.reset(prim::sphere(1, 48));
    for (Command& c : app.commands)
        if (c.id.rfind("tool.quick_mesh_", 0) == 0) c.set(128);
    Command* qcube = app.item("tool.qcube");
    if (!qcube) return state.SkipWithError("no QCube command");
    for (auto _ : state) {
        app.fire(*qcube);
        state.PauseTiming();
        app.scene.undo();
        app.scene.redoStack.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuickMesh128)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrimByName(benchmark::State& state)
{
    static const char* const names[] = {"sphere", "cube",   "cylinder", "cone",    "torus", "plane", "circle",
                                        "arrow",  "spiral", "helix",    "gear",    "terrain", "sweep"};
    Threads threads(int(state.range(1)));
    const char* name = names[state.range(0)];
    state.SetLabel(name);
    for (auto _ : state) {
        Mesh m;
        primByName(name, m);
        benchmark::DoNotOptimize(m.faces.data());
    }
}
BENCHMARK(BM_PrimByName)->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {8}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
