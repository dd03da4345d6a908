// Whole-subtool deformers and Mirror Subtool end to end (undo step, the
// deformation, normals and BVH) on the closed warped spheres of the operator
// benchmarks, each step taken back outside the timing:
//   geometric rows and Polish 100 with Keep Form on the 4M-quad sphere,
//   ReSym and Smart ReSym along x on the 1M-quad sphere (whose bump is not
//   symmetric; closest_per_s beside the peer kit's closest_point_near),
//   Mirror of a subtool with 1M- and 4M-quad levels beside the
//   topologyChanged of those two levels.
#include <benchmark/benchmark.h>

#include <omp.h>

#include "bench/bench_whole.h"
#include "scene/deformers.h"
#include "scene/scene.h"

namespace {

using benchmesh::sceneOf;
using benchmesh::sceneRun;

#define DEFORM_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

DeformOp request(const char* id, float amount, bool x, bool y, bool z, bool keepForm)
{
    DeformOp op;
    op.kind = deformKind(id);
    op.amount = amount;
    op.axes = {{uint8_t(x), uint8_t(y), uint8_t(z)}};
    op.keepForm = keepForm;
    return op;
}

// Twist (a turn per point), Inflate (start normals), Spherize on all three
// axes (three passes) and Deform Noise along x and z.
const char* const kGeometric[] = {"twist", "inflate", "spherize", "noise"};

void BM_DeformGeometric4M(benchmark::State& state)
{
    const char* id = kGeometric[state.range(0)];
    const bool all = state.range(0) == 2;
    const DeformOp op = request(id, 40, all || state.range(0) == 3, true, all || state.range(0) == 3, false);
    sceneRun(state, 816, [&](Scene& s) { s.deform(op, true); });
    state.SetLabel(id);
}
DEFORM_BENCH(BM_DeformGeometric4M)->DenseRange(0, 3);

void BM_DeformPolishKeepForm4M(benchmark::State& state)
{
    const DeformOp op = request("polish", 100, false, true, false, true);
    sceneRun(state, 816, [&](Scene& s) { s.deform(op, true); });
}
DEFORM_BENCH(BM_DeformPolishKeepForm4M);

void BM_DeformResym1M(benchmark::State& state)
{
    const bool smart = state.range(0) != 0;
    const DeformOp op = request(smart ? "smartresym" : "resym", 100, true, false, false, true);
    sceneRun(state, 408, [&](Scene& s) { s.deform(op, true); });
    const double queries = double(sceneOf(408).activeTool()->mesh().positions.size()) * (smart ? 3 : 1);
    state.counters["closest_per_s"] = benchmark::Counter(queries, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(smart ? "smart" : "resym");
}
DEFORM_BENCH(BM_DeformResym1M)->Arg(0)->Arg(1);

// The 1M-quad sphere divided once: levels of 1M and 4M quads, the finest
// current (as after a divide, the lower level keeps no adjacency or BVH).
Scene& twoLevels()
{
    static Scene* s = nullptr;
    if (!s)
    {
        s = new Scene();
        Mesh m = benchmesh::warpedSphere(408, false);
        m.ensureAttributes();
        m.topologyChanged();
        s->reset(std::move(m));
        s->divide(true);
        s->undoStack.clear();
    }
    return *s;
}

void BM_MirrorTwoLevels1M4M(benchmark::State& state)
{
    sceneRun(state, twoLevels(), [](Scene& s) { s.mirrorFlip(0); });
}
DEFORM_BENCH(BM_MirrorTwoLevels1M4M);

// What the mirror is measured against: topologyChanged of both levels.
void BM_MirrorBaselineTopology1M4M(benchmark::State& state)
{
    SubTool& t = *twoLevels().activeTool();
    for (auto _ : state)
    {
        for (Mesh& level : t.levels)
            level.topologyChanged();
        state.PauseTiming();
        t.levels[0].dropDerived();
        state.ResumeTiming();
    }
    state.counters["threads"] = double(omp_get_max_threads());
}
DEFORM_BENCH(BM_MirrorBaselineTopology1M4M);

}  // namespace
