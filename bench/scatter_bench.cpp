// The scatter display on the 100k-quad closed bumpy sphere with one cone
// per polygon (about 100k copies): the up-to-date test, the point refresh a
// setting drag or a stroke runs every frame, a whole rebuild, All to Mesh,
// and 16 x 16 tiles past the polygon limit, refused from the counts alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_meshes.h"
#include "core/sysmem.h"
#include "scene/scene.h"

namespace {

// A scene whose one subtool (6 x 129^2 = 99,846 quads) carries a cone on
// every polygon, built.
Scene& coneScene()
{
    static std::unique_ptr<Scene> s;
    if (!s) {
        s = std::make_unique<Scene>();
        s->reset(benchmesh::closedBumpySphere(129));
        s->scatterAdd("cone", -1, false);
        s->undoStack.clear();
    }
    return *s;
}

void counters(benchmark::State& state, const SubTool& t)
{
    state.counters["copies"] = double(t.scatterShownTotal);
    state.counters["polygons"] = double(t.scatterMesh.faces.size());
    state.counters["resident_MiB"] = double(residentBytes()) / (1024.0 * 1024.0);
}

}  // namespace

static void BM_ScatterUpToDate(benchmark::State& state)
{
    SubTool& t = *coneScene().tools[0];
    t.scatterSync();
    for (auto _ : state) benchmark::DoNotOptimize(t.scatterSync());
}
BENCHMARK(BM_ScatterUpToDate);

// A slider drag (arg 0: the size changes) or a stroke on the base (arg 1:
// the change counter moves): every copy's points are written again.
static void BM_ScatterPointRefresh(benchmark::State& state)
{
    Scene& s = coneScene();
    SubTool& t = *s.tools[0];
    t.scatterSync();
    float size = 1;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            size = size == 1 ? 1.1f : 1;
            s.scatterItem()->size = size;
            s.scatterChanged();
        } else {
            ++t.changeCount;
        }
        benchmark::DoNotOptimize(t.scatterSync());
    }
    counters(state, t);
}
BENCHMARK(BM_ScatterPointRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The display made from nothing: counts, faces, points.
static void BM_ScatterFullRebuild(benchmark::State& state)
{
    SubTool& t = *coneScene().tools[0];
    for (auto _ : state) {
        t.scatterLayout.clear();
        t.scatterBuiltCount = 0;
        benchmark::DoNotOptimize(t.scatterSync());
    }
    counters(state, t);
}
BENCHMARK(BM_ScatterFullRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every copy merged into the subtool's level (the undo copy included).
static void BM_ScatterAllToMesh(benchmark::State& state)
{
    const Scene& base = coneScene();
    size_t polygons = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scene>();
        s->reset(base.tools[0]->mesh());
        *s->tools[0] = *base.tools[0];
        state.ResumeTiming();
        benchmark::DoNotOptimize(s->scatterMakeMesh(true));
        polygons = s->tools[0]->mesh().faces.size();
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["polygons"] = double(polygons);
}
BENCHMARK(BM_ScatterAllToMesh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// 16 x 16 cones a polygon: 25.6M copies, refused before any is made.
static void BM_ScatterRefusedTiles(benchmark::State& state)
{
    static std::unique_ptr<SubTool> t;
    if (!t) {
        t = std::make_unique<SubTool>(*coneScene().tools[0]);
        t->scatterItems[0].tileH = t->scatterItems[0].tileV = 16;
        t->scatterMesh = Mesh();
        t->scatterLayout.clear();
    }
    for (auto _ : state) {
        t->scatterBuiltCount = 0;
        benchmark::DoNotOptimize(t->scatterSync());
    }
    state.counters["overLimit"] = t->scatterOverLimit;
    state.counters["resident_MiB"] = double(residentBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ScatterRefusedTiles)->Unit(benchmark::kMillisecond)->UseRealTime();
