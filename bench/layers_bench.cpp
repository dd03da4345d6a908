// Sculpt layers on the closed bumpy spheres of the operator benchmarks, each
// with four layers holding shape, colour and mask: applyLayer and the sync on
// the 4M-quad sphere, one Layer Intensity release (sync, whole-subtool step,
// adjust, normals, refit) on the 1M-quad sphere, and the median dab of a
// 200-dab Standard stroke on the 4M-quad sphere without (0) and with (1) a
// recording layer.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>

#include "bench/bench_meshes.h"
#include "bench/bench_scene.h"
#include "features/layers.h"
#include "scene/scene.h"

namespace {

// Four layers of the current level with every kind of change, the top one
// recording; the mesh holds them at weight 1.
void fourLayers(SubTool& t)
{
    Mesh& m = t.mesh();
    m.ensureAttributes();
    const size_t V = m.positions.size();
    for (int k = 0; k < 4; ++k)
    {
        SculptLayer L;
        L.name = "Layer " + std::to_string(k + 1);
        L.level = t.level;
        L.shapeDeltas.resize(V);
        L.colorDeltas.resize(V);
        L.maskDeltas.resize(V);
        for (size_t i = 0; i < V; ++i)
        {
            const float s = std::sin(float(i % 977) * 0.01f * float(k + 1));
            L.shapeDeltas[i] = m.positions[i] * (0.002f * s);
            L.colorDeltas[i] = vec3(0.01f * s, -0.01f * s, 0.005f);
            L.maskDeltas[i] = 0.01f * s;
        }
        applyLayer(m, L, 1);
        t.layers.push_back(std::move(L));
    }
    t.recordingLayer = 3;
    t.selectedLayer = 0;
    startRec(t);
}

Scene& layeredScene(int n)
{
    static Scene* s1 = nullptr;
    static Scene* s4 = nullptr;
    Scene*& s = n == 408 ? s1 : s4;
    if (!s)
    {
        s = new Scene();
        Mesh m = benchmesh::warpedSphere(n, false);
        m.ensureAttributes();
        m.topologyChanged();
        s->reset(std::move(m));
        fourLayers(*s->activeTool());
    }
    return *s;
}

void counters(benchmark::State& state, const Scene& s)
{
    state.counters["points"] = double(s.activeTool()->mesh().positions.size());
    state.counters["threads"] = double(omp_get_max_threads());
}

void BM_LayerApply4M(benchmark::State& state)
{
    Scene& s = layeredScene(817);
    SubTool& t = *s.activeTool();
    float f = 0.5f;
    for (auto _ : state)
    {
        applyLayer(t.mesh(), t.layers[1], f);
        f = -f;
    }
    counters(state, s);
}
BENCHMARK(BM_LayerApply4M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_LayerSync4M(benchmark::State& state)
{
    Scene& s = layeredScene(817);
    SubTool& t = *s.activeTool();
    for (auto _ : state)
        s.layerSync(t);
    counters(state, s);
}
BENCHMARK(BM_LayerSync4M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// Layer 1's intensity set as a slider release sets it; the step is taken
// back outside the timing.
void BM_LayerIntensityRelease1M(benchmark::State& state)
{
    Scene& s = layeredScene(408);
    s.undoStack.clear();
    float v = 0.5f;
    for (auto _ : state)
    {
        s.layerSetIntensity(0, v);
        state.PauseTiming();
        s.undo();
        s.redoStack.clear();
        v = v == 0.5f ? 0.75f : 0.5f;
        state.ResumeTiming();
    }
    counters(state, s);
}
BENCHMARK(BM_LayerIntensityRelease1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// The stroke benchmarks' Standard stroke; with 1 a layer of the sphere
// records through it.
void BM_LayerStrokeDab(benchmark::State& state)
{
    Scene& s = benchmesh::sphereScene();
    SubTool& t = *s.activeTool();
    if (state.range(0))
    {
        const size_t V = t.mesh().positions.size();
        SculptLayer L;
        L.level = t.level;
        L.shapeDeltas.resize(V);
        L.colorDeltas.resize(V);
        L.maskDeltas.resize(V);
        t.layers = {std::move(L)};
        t.recordingLayer = 0;
        startRec(t);
    }
    benchmesh::strokeDabs(state, benchmesh::sphereBrush(kBrushStandard));
    t.layers.clear();
    t.recordingLayer = -1;
    t.recBasePositions = {};
    t.recBaseColors = {};
    t.recBaseMask = {};
}
BENCHMARK(BM_LayerStrokeDab)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
