// Fiber growth on the 1M-quad closed bumpy sphere: the regrowth a stroke
// causes on every frame at the defaults (20,000 attempts, the preview mesh
// finished), the preview and Accept at max 1000 (1,000,000 attempts, 15M
// polygons), and the unchanged path on a masked 4M-point level with the
// preview on and off.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_meshes.h"
#include "core/sysmem.h"
#include "scene/scene.h"

namespace
{

const Mesh& sphere1M()
{
    static Mesh m = benchmesh::closedBumpySphere(408);  // 6 x 408^2 = 998,784 quads
    return m;
}

Scene& fiberScene()
{
    static std::unique_ptr<Scene> s;
    if (!s) {
        s = std::make_unique<Scene>();
        s->reset(sphere1M());
        s->undoStack.clear();
    }
    return *s;
}

void counters(benchmark::State& state, const SubTool& t)
{
    state.counters["strands"] = double(t.fibers.strandCount);
    state.counters["polygons"] = double(t.fibers.mesh.faces.size());
    state.counters["resident_MiB"] = double(residentBytes()) / (1024.0 * 1024.0);
}

}  // namespace

// A stroke moved the level: every strand grows again, preview mesh included.
static void BM_FiberRegrow(benchmark::State& state)
{
    SubTool& t = *fiberScene().tools[0];
    t.fibers = FiberSub();
    t.fibers.preview = true;
    for (auto _ : state) {
        ++t.changeCount;
        benchmark::DoNotOptimize(t.fiberSync());
    }
    counters(state, t);
}
BENCHMARK(BM_FiberRegrow)->Unit(benchmark::kMillisecond);

static void BM_FiberPreviewMax1000(benchmark::State& state)
{
    Scene& s = fiberScene();
    SubTool& t = *s.tools[0];
    t.fibers = FiberSub();
    t.fibers.settings.max = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        t.fibers.preview = false;
        t.fiberSync();
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.fiberPreview(true));
    }
    counters(state, t);
    s.fiberPreview(false);
}
BENCHMARK(BM_FiberPreviewMax1000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Accept with a fast preview showing: the full million strands grow, then
// become a subtool.
static void BM_FiberAcceptMax1000(benchmark::State& state)
{
    Scene& s = fiberScene();
    SubTool& t = *s.tools[0];
    t.fibers = FiberSub();
    t.fibers.settings.max = 1000;
    t.fibers.settings.fast = true;
    size_t faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.active = 0;
        s.fiberPreview(true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.fiberAccept());
        state.PauseTiming();
        faces = s.tools[1]->mesh().faces.size();
        s.undo();
        s.undoStack.clear();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    state.counters["polygons"] = double(faces);
    state.counters["resident_MiB"] = double(residentBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FiberAcceptMax1000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Nothing changed, every frame: arg 1 the preview on over a masked 4M-point
// level, arg 0 the preview off.
static void BM_FiberUnchanged(benchmark::State& state)
{
    static std::unique_ptr<SubTool> t;
    if (!t) {
        t = std::make_unique<SubTool>();
        Mesh m = benchmesh::sphere4M();
        for (size_t i = 0; i < m.mask.size(); ++i) m.mask[i] = m.positions[i].y > 0 ? 1.0f : 0.0f;
        t->setMesh(std::move(m));
    }
    t->fibers = FiberSub();
    t->fibers.preview = state.range(0) != 0;
    t->fiberSync();
    for (auto _ : state) benchmark::DoNotOptimize(t->fiberSync());
    counters(state, *t);
}
BENCHMARK(BM_FiberUnchanged)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
