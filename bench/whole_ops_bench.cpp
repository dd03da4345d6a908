// Whole-subtool operations end to end (refusal checks, operator, undo step,
// install) on the closed warped spheres of the operator benchmarks: 1M quads
// for MorvMesh and Decimate, 4M quads for the whole-level edits, the morph
// target and stamps. Each step is taken back outside the timing, so every
// run starts from the same subtool; compare with BM_VoxelRemesh1M/256 and
// BM_Decimate* for the operators alone.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <vector>

#include "bench/bench_meshes.h"
#include "bench/bench_whole.h"
#include "ops/ops.h"
#include "scene/scene.h"

namespace {

using benchmesh::sceneOf;
using benchmesh::sceneRun;
using benchmesh::takeBack;

#define WHOLE_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

void BM_SceneRemesh1M(benchmark::State& state)
{
    sceneRun(state, 408, [&](Scene& s) { s.remesh(int(state.range(0))); });
}
WHOLE_BENCH(BM_SceneRemesh1M)->Arg(256);

void BM_SceneDecimate1MTo10(benchmark::State& state)
{
    sceneRun(state, 408, [](Scene& s) { s.decimate(0.1f); });
}
WHOLE_BENCH(BM_SceneDecimate1MTo10);

void BM_OpDecimate1MQuadsTo10(benchmark::State& state)
{
    const Mesh& m = sceneOf(408).activeTool()->mesh();
    for (auto _ : state)
        benchmark::DoNotOptimize(ops::decimate(m, 0.1f).faces.data());
}
WHOLE_BENCH(BM_OpDecimate1MQuadsTo10);

void BM_SceneSmoothAll4M(benchmark::State& state)
{
    sceneRun(state, 816, [](Scene& s) { s.smoothAll(0.5f, 1); });
}
WHOLE_BENCH(BM_SceneSmoothAll4M);

void BM_SceneInflateAll4M(benchmark::State& state)
{
    sceneRun(state, 816, [](Scene& s) { s.inflateAll(0.01f); });
}
WHOLE_BENCH(BM_SceneInflateAll4M);

void BM_SceneFillColor4M(benchmark::State& state)
{
    sceneRun(state, 816, [](Scene& s) { s.fillColor(vec3(0.8f, 0.2f, 0.1f)); });
}
WHOLE_BENCH(BM_SceneFillColor4M);

// The morph target: the sphere inflated a little after storing it.
Scene& morphScene()
{
    Scene& s = sceneOf(816);
    if (s.activeTool()->morphTarget.empty())
    {
        s.morphStore();
        s.inflateAll(0.01f);
        s.undoStack.clear();
    }
    return s;
}

void BM_SceneMorphSwitch4M(benchmark::State& state)
{
    morphScene();
    sceneRun(state, 816, [](Scene& s) { s.morphSwitch(); });
}
WHOLE_BENCH(BM_SceneMorphSwitch4M);

void BM_SceneMorphBlend4M(benchmark::State& state)
{
    morphScene();
    sceneRun(state, 816, [](Scene& s) { s.morphBlend(0.5f); });
}
WHOLE_BENCH(BM_SceneMorphBlend4M);

void BM_SceneMorphProject4M(benchmark::State& state)
{
    morphScene();
    sceneRun(state, 816, [](Scene& s) { s.morphProject(); });
}
WHOLE_BENCH(BM_SceneMorphProject4M);

// About 20,000 points lie within 1.6 x 0.0885 of a surface point.
void BM_SceneStamp4M(benchmark::State& state)
{
    sceneRun(state, 816, [](Scene& s) { s.stamp("spiral", vec3(0.3f, 0.5f, 0.9f), 0.0885f, 0.01f, 0.4f, 0); });
    std::vector<int> near;
    sceneOf(816).activeTool()->mesh().verticesInSphere(vec3(0.3f, 0.5f, 0.9f) * (1 / 1.07f), 1.6f * 0.0885f, near);
    state.counters["candidates"] = double(near.size());
}
WHOLE_BENCH(BM_SceneStamp4M);

// A live stamp on the 1M-quad subtool: refinement, press and the
// dynamic-topology step.
void BM_SceneLiveStamp1M(benchmark::State& state)
{
    sceneRun(state, 408, [](Scene& s) { s.stamp("ring", vec3(0.3f, 0.5f, 0.9f), 0.05f, 0.005f, 0, 0.00075f); });
}
WHOLE_BENCH(BM_SceneLiveStamp1M);

void BM_SceneMorphDiff4M(benchmark::State& state)
{
    Scene& s = sceneOf(816);
    Mesh& m = s.activeTool()->mesh();
    s.morphStore();
    std::vector<int> patch;
    const vec3 c = m.closestPoint(vec3(0.3f, 0.5f, 0.9f));
    m.verticesInSphere(c, 0.1416f, patch);
    const std::vector<vec3> keep = m.positions;
    for (int v : patch)
        m.positions[size_t(v)] *= 1.02f;
    state.counters["moved"] = double(patch.size());
    s.undoStack.clear();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.morphDiffMesh(0));
        takeBack(s, state);
    }
    // Undoing the list step put copies of the subtools in place: ask again.
    Mesh& now = s.activeTool()->mesh();
    now.positions = keep;
    now.refitBVH();
    s.morphDelete();
}
WHOLE_BENCH(BM_SceneMorphDiff4M);

}  // namespace
