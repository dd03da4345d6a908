// Make Unified Skin and the silhouette outline stage on the closed 998,784-
// quad bumpy sphere: the skin at two resolutions and the densest setting,
// the contour collection alone, and the three axis outlines (sharp and
// rounded fields, one axis's working images at a time) on a 400-cell grid.
// One untimed warm-up, then five timed repetitions of one run (report the
// median); scenes are put back outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <omp.h>

#include "bench/bench_check.h"
#include "bench/bench_meshes.h"
#include "ops/silhouette_solid.h"
#include "scene/scene.h"

namespace {

// 6 * 408^2 = 998,784 quads, with its BVH.
const Mesh& skinSphere()
{
    static Mesh m = [] {
        Mesh s = benchmesh::closedBumpySphere(408);
        s.buildBVH();
        return s;
    }();
    return m;
}

#define SKIN_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

void BM_UnifiedSkin1M(benchmark::State& state)
{
    Scene s;
    s.reset(skinSphere());
    s.undoStack.clear();
    const int res = int(state.range(0)), density = int(state.range(1));
    s.makeUnifiedSkin(res, 4, density);  // warm-up
    s.undo();
    int n = 0;
    Mesh skin;
    for (auto _ : state)
    {
        n = s.makeUnifiedSkin(res, 4, density);
        state.PauseTiming();
        if (n > 0)
        {
            skin = s.activeTool()->mesh();
            s.undo();
        }
        s.redoStack.clear();
        state.ResumeTiming();
    }
    if (n == 0)
        state.SkipWithError("no skin");
    state.counters["faces"] = double(n);
    state.counters["threads"] = double(omp_get_max_threads());
    benchmesh::checked(state, skin);
}
SKIN_BENCH(BM_UnifiedSkin1M)->Args({128, 1})->Args({400, 1})->Args({128, 3});

// The grid, tolerance and radius the silhouette solid uses at polish 0.3.
struct Stage
{
    ops::Cells g;
    float tol = 0, r = 0;
};

Stage stageFor(const Mesh& m, int resolution, float polish)
{
    Stage st;
    vec3 lo, hi;
    m.bounds(lo, hi);
    st.g = ops::cellsFor(lo, hi, resolution);
    float big = 0, extent = 0;
    for (int a = 0; a < 3; ++a)
    {
        big = std::max({big, std::fabs(lo[a]), std::fabs(hi[a])});
        extent = std::max(extent, hi[a] - lo[a]);
    }
    st.tol = 2e-6f * big;
    st.r = ops::silhouetteRadius(polish, extent, st.g.size);
    return st;
}

void BM_ContourSegments1M(benchmark::State& state)
{
    const Mesh& m = skinSphere();
    const Stage st = stageFor(m, 400, 0.3f);
    std::array<ops::OutlineSegs, 3> segs = ops::contourSegments(m, st.g, st.tol);  // warm-up
    for (auto _ : state)
    {
        segs = ops::contourSegments(m, st.g, st.tol);
        benchmark::DoNotOptimize(segs[0].data());
    }
    state.counters["segments"] = double(segs[0].size() + segs[1].size() + segs[2].size());
}
SKIN_BENCH(BM_ContourSegments1M);

void BM_OutlineStage1M(benchmark::State& state)
{
    const Mesh& m = skinSphere();
    const Stage st = stageFor(m, int(state.range(0)), 0.3f);
    std::array<ops::AxisOutline, 3> o;
    auto stage = [&] {
        const std::array<ops::OutlineSegs, 3> segs = ops::contourSegments(m, st.g, st.tol);
        for (int a = 0; a < 3; ++a)
            if (!ops::buildOutline(o[size_t(a)], m, st.g, a, segs[size_t(a)], st.r))
                return false;
        return true;
    };
    if (!stage())
        state.SkipWithError("no outline");
    for (auto _ : state)
        benchmark::DoNotOptimize(stage());
    state.counters["pixels"] = double(o[0].width) * double(o[0].height);
}
SKIN_BENCH(BM_OutlineStage1M)->Arg(400);

}  // namespace
