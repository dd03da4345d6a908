// Operations across subtools on the warped spheres: Project All of the 1M
// sphere onto a copy 1.01 times its size, Remesh All of four overlapping 250k
// spheres beside the voxel remesh of their joined mesh, the extract preview
// of half the 4M sphere beside the extraction alone, and Position and Size
// over a 1M and a 4M level. Every step is taken back outside the timing.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <memory>
#include <utility>

#include "bench/bench_meshes.h"
#include "ops/ops.h"
#include "scene/rebuild.h"
#include "scene/scene.h"

namespace {

Mesh builtSphere(int n, float scale, vec3 offset)
{
    Mesh m = benchmesh::warpedSphere(n, false);
    for (vec3& p : m.positions)
        p = p * scale + offset;
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

void addTool(Scene& s, Mesh m)
{
    auto t = std::make_unique<SubTool>();
    t->setMesh(std::move(m));
    s.tools.push_back(std::move(t));
}

template <class State>
void takeBack(Scene& s, State& state)
{
    state.PauseTiming();
    while (!s.undoStack.empty())
        s.undo();
    s.redoStack.clear();
    state.ResumeTiming();
}

// The CPU column sums every thread, a figure the machine's load moves less
// than the wall time.
#define ACROSS_BENCH(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1)->Repetitions(5)

Scene& projectScene()
{
    static Scene* s = [] {
        auto* sc = new Scene();
        sc->reset(builtSphere(408, 1, vec3()));
        addTool(*sc, builtSphere(408, 1.01f, vec3()));
        return sc;
    }();
    return *s;
}

void BM_ProjectAll1MOntoScaledCopy(benchmark::State& state)
{
    Scene& s = projectScene();
    int hits = 0;
    for (auto _ : state)
    {
        hits = s.projectAll(0.2f, 0, 0.1f, 0, false, false, false);
        takeBack(s, state);
    }
    state.counters["hits"] = hits;
    state.counters["threads"] = omp_get_max_threads();
}
ACROSS_BENCH(BM_ProjectAll1MOntoScaledCopy);

// Four 250k-quad spheres overlapping along x.
Scene& remeshScene()
{
    static Scene* s = [] {
        auto* sc = new Scene();
        sc->reset(builtSphere(204, 1, vec3(-1.5f, 0, 0)));
        for (float x : {-0.5f, 0.5f, 1.5f})
            addTool(*sc, builtSphere(204, 1, vec3(x, 0, 0)));
        return sc;
    }();
    return *s;
}

void BM_RemeshAllFour250kAt256(benchmark::State& state)
{
    Scene& s = remeshScene();
    int faces = 0;
    for (auto _ : state)
    {
        faces = s.remeshAll(256, 0.2f, true);
        takeBack(s, state);
    }
    state.counters["out_faces"] = faces;
    state.counters["threads"] = omp_get_max_threads();
}
ACROSS_BENCH(BM_RemeshAllFour250kAt256);

void BM_VoxelRemeshJoinedFour250kAt256(benchmark::State& state)
{
    Scene& s = remeshScene();
    Mesh joined;
    for (const auto& t : s.tools)
        appendMesh(joined, t->mesh());
    size_t faces = 0;
    for (auto _ : state)
    {
        Mesh out = ops::voxelRemesh(joined, 256, true);
        faces = out.faces.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["out_faces"] = double(faces);
    state.counters["threads"] = omp_get_max_threads();
}
ACROSS_BENCH(BM_VoxelRemeshJoinedFour250kAt256);

// The 4M sphere with its upper half masked.
Scene& halfMaskedScene()
{
    static Scene* s = [] {
        auto* sc = new Scene();
        Mesh m = builtSphere(816, 1, vec3());
        for (size_t v = 0; v < m.positions.size(); ++v)
            m.mask[v] = m.positions[v].z > 0 ? 1.0f : 0.0f;
        sc->reset(std::move(m));
        return sc;
    }();
    return *s;
}

void BM_ExtractPreviewHalf4MTwoSidedRim(benchmark::State& state)
{
    Scene& s = halfMaskedScene();
    int faces = 0;
    for (auto _ : state)
    {
        faces = s.extractPreview(0.02f, 0.1f, true, false, true);
        takeBack(s, state);
    }
    state.counters["out_faces"] = faces;
    state.counters["threads"] = omp_get_max_threads();
}
ACROSS_BENCH(BM_ExtractPreviewHalf4MTwoSidedRim);

void BM_ExtractFromMaskHalf4M(benchmark::State& state)
{
    const Mesh& m = halfMaskedScene().tools[0]->mesh();
    size_t faces = 0;
    for (auto _ : state)
    {
        Mesh out = ops::extractFromMask(m, 0.04f);
        faces = out.faces.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["out_faces"] = double(faces);
    state.counters["threads"] = omp_get_max_threads();
}
ACROSS_BENCH(BM_ExtractFromMaskHalf4M);

// The 1M sphere divided once: levels of 1M and 4M quads, the finer current.
Scene& twoLevelScene()
{
    static Scene* s = [] {
        auto* sc = new Scene();
        sc->reset(builtSphere(408, 1, vec3()));
        sc->divide(true);
        sc->undoStack.clear();
        return sc;
    }();
    return *s;
}

void BM_SetToolBox1MAnd4MLevels(benchmark::State& state)
{
    Scene& s = twoLevelScene();
    for (auto _ : state)
    {
        const vec3 c = s.toolCenter(), size = s.toolSize();
        s.setToolBox(c + vec3(0.5f, 0, 0), size * 1.25f);
        takeBack(s, state);
    }
    state.counters["faces"] = double(s.activeTool()->mesh().faces.size());
    state.counters["threads"] = omp_get_max_threads();
}
ACROSS_BENCH(BM_SetToolBox1MAnd4MLevels);

}  // namespace
