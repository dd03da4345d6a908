// Rebuilding levels and the topology repairs on the closed warped spheres of
// the mesh-operator benchmarks: Reconstruct Subdiv of the 4M-quad division
// of the 998,784-quad sphere, Unfreeze of a 62,424-quad base frozen at three
// levels (the difference path and the projection path), and each repair on
// the 4M-quad sphere. One untimed run to warm up, then timed repetitions
// of one run each; every scene is set up outside the timed region.
//
// "sync_ms" is one Mesh::topologyChanged of the result on a fresh copy: a
// repair ends with one, so its time less sync_ms is its own work (the
// repairs' runs include the undo step's bookkeeping; their undo is untimed).
// "divide_ms" is the Scene::divide calls an unfreeze makes, timed on their
// own on the same scene.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <omp.h>

#include "bench/bench_meshes.h"
#include "bench/bench_whole.h"
#include "ops/subdivide.h"
#include "scene/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

Mesh built(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

const Mesh& quads1M()
{
    static Mesh m = built(benchmesh::warpedSphere(408, false));
    return m;
}
const Mesh& quads4M()
{
    return benchmesh::sceneOf(816).activeTool()->mesh();
}
const Mesh& tris8M()
{
    static Mesh m = built(benchmesh::warpedSphere(816, true));
    return m;
}
const Mesh& divided1M()
{
    static Mesh m = ops::subdivide(quads1M(), true, false);
    return m;
}

void counters(benchmark::State& state, const Mesh& out)
{
    state.counters["faces"] = double(out.faces.size());
    state.counters["points"] = double(out.positions.size());
    state.counters["threads"] = double(omp_get_max_threads());
}

#define LEVELS_BENCH(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
#define REPAIR_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)

void BM_ReconstructSubdiv4M(benchmark::State& state)
{
    Scene s;
    int64_t coarse = 0;
    for (auto _ : state)
    {
        s.reset(divided1M());
        s.undoStack.clear();
        const auto t0 = Clock::now();
        const bool ok = s.reconstructSubdiv();
        state.SetIterationTime(msSince(t0) / 1000);
        coarse = ok ? int64_t(s.activeTool()->levels[0].faces.size()) : -1;
    }
    state.counters["coarse_faces"] = double(coarse);
    counters(state, s.activeTool()->mesh());
}
LEVELS_BENCH(BM_ReconstructSubdiv4M);

// The 62,424-quad base (n = 102) divided to three levels and frozen; its
// base then scaled (difference path) or, with `rebuilt`, its corners
// turned (projection path).
void unfreeze(benchmark::State& state, bool rebuilt)
{
    const Mesh base = built(benchmesh::warpedSphere(102, false));
    Scene s;
    double divideMs = 0;
    for (auto _ : state)
    {
        s.reset(base);
        s.divide(true);
        s.divide(true);
        s.freezeLevels(true);
        Mesh& low = s.activeTool()->mesh();
        if (rebuilt)
        {
            for (Face& f : low.faces)
                f = {f[1], f[2], f[3], f[0]};
            low.topologyChanged();
        }
        else
            for (vec3& p : low.positions)
                p = p * 1.01f;
        {
            // The two divisions alone, on a copy of the scene.
            Scene d;
            d.reset(low);
            const auto t0 = Clock::now();
            d.divide(true);
            d.divide(true);
            divideMs = msSince(t0);
        }
        const auto t0 = Clock::now();
        s.freezeLevels(false);
        state.SetIterationTime(msSince(t0) / 1000);
    }
    state.counters["divide_ms"] = divideMs;
    counters(state, s.activeTool()->mesh());
}

void BM_UnfreezeDifference1M(benchmark::State& state)
{
    unfreeze(state, false);
}
LEVELS_BENCH(BM_UnfreezeDifference1M);

void BM_UnfreezeProjection1M(benchmark::State& state)
{
    unfreeze(state, true);
}
LEVELS_BENCH(BM_UnfreezeProjection1M);

// A scene holding `in`, built once.
Scene* sceneWith(const Mesh& in)
{
    Scene* s = new Scene();
    s->reset(in);
    return s;
}

// One repair, each run undone untimed (benchmesh::sceneRun); then the
// result's own topologyChanged on a fresh copy.
void repair(benchmark::State& state, Scene& s, const std::function<int(Scene&)>& fn)
{
    benchmesh::sceneRun(state, s, [&](Scene& scene) { fn(scene); });
    const int result = fn(s);
    state.counters["result"] = double(result);
    state.counters["sync_ms"] = benchmesh::syncMs(s.activeTool()->mesh());
    state.counters["points"] = double(s.activeTool()->mesh().positions.size());
    while (!s.undoStack.empty())
        s.undo();
}

void BM_MergeTris8M(benchmark::State& state)
{
    static Scene* s = sceneWith(tris8M());
    repair(state, *s, [](Scene& scene) { return scene.topoMergeTris(); });
}
REPAIR_BENCH(BM_MergeTris8M);

void BM_OptimizeOrder4M(benchmark::State& state)
{
    // Faces in reverse order, so every point moves.
    static const Mesh in = [] {
        Mesh m = quads4M();
        std::reverse(m.faces.begin(), m.faces.end());
        return built(std::move(m));
    }();
    static Scene* s = sceneWith(in);
    repair(state, *s, [](Scene& scene) { return scene.topoOptimizeOrder(); });
}
REPAIR_BENCH(BM_OptimizeOrder4M);

void BM_DeleteSide4M(benchmark::State& state)
{
    repair(state, benchmesh::sceneOf(816), [](Scene& scene) { return scene.topoDeleteSide(0); });
}
REPAIR_BENCH(BM_DeleteSide4M);

void BM_Equalize4M(benchmark::State& state)
{
    // One band of the sphere stretched along x, so its sides pass the bound.
    static const Mesh in = [] {
        Mesh m = quads4M();
        for (vec3& p : m.positions)
            if (p.x > 0.5f)
                p.x = 0.5f + (p.x - 0.5f) * 8;
        return built(std::move(m));
    }();
    static Scene* s = sceneWith(in);
    repair(state, *s, [](Scene& scene) { return scene.topoEqualize(); });
}
REPAIR_BENCH(BM_Equalize4M);

void BM_UnweldGroups4M(benchmark::State& state)
{
    // One polygroup per cube side.
    static const Mesh in = [] {
        Mesh m = quads4M();
        const size_t side = m.faces.size() / 6;
        for (size_t f = 0; f < m.faces.size(); ++f)
            m.groups[f] = int(f / side) + 1;
        return m;
    }();
    static Scene* s = sceneWith(in);
    repair(state, *s, [](Scene& scene) { return scene.topoUnweldGroups(); });
}
REPAIR_BENCH(BM_UnweldGroups4M);

void BM_Weld4M(benchmark::State& state)
{
    // The sphere with its cube sides apart: every seam point doubled.
    static Scene* s = sceneWith(built(benchmesh::bumpySphere(816)));
    repair(state, *s, [](Scene& scene) { return scene.topoWeld(1e-5f); });
}
REPAIR_BENCH(BM_Weld4M);

}  // namespace
