// Silhouette Box on the closed 998,784-quad bumpy sphere at polish 0.3: the
// whole operation at three resolutions, the same build timed stage by stage
// (outlines, cells, refinement, finish and install), and the solid's signed
// distance in calls per second over all threads. One untimed warm-up, then
// five timed repetitions of one run (report the median); scenes are put back
// outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include <omp.h>

#include "bench/bench_meshes.h"
#include "ops/silhouette_solid.h"
#include "scene/scene.h"

namespace {

// 6 * 408^2 = 998,784 quads, adjacency built.
const Mesh& boxSphere()
{
    static Mesh m = [] {
        Mesh s = benchmesh::closedBumpySphere(408);
        s.buildAdjacency();
        return s;
    }();
    return m;
}

#define SILHOUETTE_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

void BM_SilhouetteBox1M(benchmark::State& state)
{
    Scene s;
    s.reset(boxSphere());
    s.undoStack.clear();
    const int res = int(state.range(0));
    if (s.silhouetteBox(res, 0.3f) > 0)  // warm-up
        s.undo();
    int n = 0;
    for (auto _ : state)
    {
        n = s.silhouetteBox(res, 0.3f);
        state.PauseTiming();
        if (n > 0)
            s.undo();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    if (n == 0)
        state.SkipWithError("nothing rebuilt");
    state.counters["faces"] = double(n);
    state.counters["threads"] = double(omp_get_max_threads());
}
SILHOUETTE_BENCH(BM_SilhouetteBox1M)->Arg(64)->Arg(256)->Arg(400);

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The stages of one build, each timed apart into a counter (milliseconds).
void BM_SilhouetteStages1M(benchmark::State& state)
{
    Scene s;
    s.reset(boxSphere());
    s.undoStack.clear();
    const int res = int(state.range(0));
    double outline = 0, cells = 0, refine = 0, install = 0;
    for (auto _ : state)
    {
        using clock = std::chrono::steady_clock;
        const Mesh& src = s.activeTool()->mesh();
        auto t0 = clock::now();
        ops::SilhouetteSolid solid;
        if (!ops::silhouetteOutlines(src, res, 0.3f, solid))
        {
            state.SkipWithError("no outline");
            return;
        }
        outline = msSince(t0);
        t0 = clock::now();
        ops::silhouetteSamples(solid);
        ops::silhouetteClassify(solid);
        ops::silhouetteRepair(solid);
        Mesh m = ops::cellsQuads(solid.grid);
        m.buildAdjacency();
        cells = msSince(t0);
        t0 = clock::now();
        ops::silhouetteRefine(solid, m);
        refine = msSince(t0);
        t0 = clock::now();
        ops::silhouetteFinish(m);
        s.replaceMesh(std::move(m), "Silhouette Box");
        install = msSince(t0);
        state.PauseTiming();
        s.undo();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    state.counters["outline_ms"] = outline;
    state.counters["cells_ms"] = cells;
    state.counters["refine_ms"] = refine;
    state.counters["install_ms"] = install;
}
SILHOUETTE_BENCH(BM_SilhouetteStages1M)->Arg(64)->Arg(256)->Arg(400);

// Signed distance calls on every thread at points spread through a band of
// two cells about the surface and through the whole box.
void BM_SilhouetteSdf(benchmark::State& state)
{
    static ops::SilhouetteSolid solid = [] {
        ops::SilhouetteSolid s;
        ops::silhouetteOutlines(boxSphere(), 256, 0.3f, s);
        return s;
    }();
    // Deterministic points, made outside the timing: a direction and a
    // radius near 1 each.
    static const std::vector<vec3> points = [] {
        std::vector<vec3> p(size_t(1) << 20);
        for (size_t i = 0; i < p.size(); ++i)
        {
            const float a = float(i % 4093) * 0.00153f, b = float(i % 2039) * 0.00154f;
            const float rad = 0.85f + 0.3f * float(i % 127) / 127;
            p[i] = vec3(rad * std::sin(b) * std::cos(a * 6.283f), rad * std::sin(b) * std::sin(a * 6.283f),
                        rad * std::cos(b));
        }
        return p;
    }();
    const long calls = 8 << 20;
    const long mask = long(points.size()) - 1;
    double sum = 0;
    for (auto _ : state)
    {
        double total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total)
        for (long i = 0; i < calls; ++i)
        {
            vec3 n;
            float r;
            total += ops::silhouetteSdf(solid, points[size_t(i & mask)], &n, &r) + n.x + r;
        }
        sum += total;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * calls);
    state.counters["threads"] = double(omp_get_max_threads());
}
SILHOUETTE_BENCH(BM_SilhouetteSdf);

}  // namespace
