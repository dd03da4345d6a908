// The subtool-list operations end to end, undo step included: installing a
// rebuilt mesh over a stack of levels, Split To Parts of the six loose grids
// of the 4M-quad bumpy sphere and Merge Visible with weld of the parts
// back, Check Mesh and Fix Mesh on the 4M-quad closed sphere. Each change
// is taken back outside the timing. Beside the weld, meshoptimizer's vertex
// remap on the same points (exact matches only) when it is installed.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <vector>

#include "bench/bench_meshes.h"
#include "bench/bench_whole.h"
#include "scene/scene.h"

#ifdef DASKOLIN_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif

namespace {

#define LIST_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

void threads(benchmark::State& state)
{
    state.counters["threads"] = double(omp_get_max_threads());
}

// Levels of 250k, 1M and 4M quads (the warped sphere divided twice), on the
// highest.
Scene& levelScene()
{
    static Scene* s = [] {
        auto* scene = new Scene();
        Mesh m = benchmesh::warpedSphere(204, false);
        m.ensureAttributes();
        m.topologyChanged();
        scene->reset(std::move(m));
        scene->divide(true);
        scene->divide(true);
        scene->undoStack.clear();
        return scene;
    }();
    return *s;
}

// Argument 1: with Live Subdivision on (one smooth step: a 16M-quad preview,
// made again outside the timing before every run and freed inside it).
void BM_ReplaceMesh1MOver3Levels(benchmark::State& state)
{
    Scene& s = levelScene();
    if (state.range(0))
        s.liveSubdivision(true, 1, 0);
    else
        s.liveSubdivision(false, 1, 0);
    Mesh rebuilt = benchmesh::warpedSphere(408, false);
    rebuilt.ensureAttributes();
    rebuilt.topologyChanged();
    size_t preview = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        SubTool& t = *s.activeTool();
        t.liveSync();
        preview = t.live.preview.empty() ? 0 : t.live.preview.back().faces.size();
        Mesh m = rebuilt;
        state.ResumeTiming();
        s.replaceMesh(std::move(m), "Rebuild");
        benchmesh::takeBack(s, state);
    }
    state.counters["levels"] = double(s.activeTool()->levels.size());
    state.counters["preview_faces"] = double(preview);
    threads(state);
}
LIST_BENCH(BM_ReplaceMesh1MOver3Levels)->Arg(0)->Arg(1);

// One subtool: the bumpy sphere's six loose grids (4.0M quads).
Scene& gridsScene()
{
    static Scene* s = [] {
        auto* scene = new Scene();
        Mesh m = benchmesh::sphere4M();
        m.topologyChanged();
        scene->reset(std::move(m));
        return scene;
    }();
    return *s;
}

void BM_SplitToParts4M(benchmark::State& state)
{
    Scene& s = gridsScene();
    int parts = 0;
    for (auto _ : state)
    {
        parts = s.splitParts(false);
        benchmesh::takeBack(s, state);
    }
    state.counters["parts"] = parts;
    threads(state);
}
LIST_BENCH(BM_SplitToParts4M);

// The six grids as six subtools, as Split To Parts leaves them.
Scene& partsScene()
{
    static Scene* s = [] {
        auto* scene = new Scene();
        Mesh m = benchmesh::sphere4M();
        m.topologyChanged();
        scene->reset(std::move(m));
        scene->splitParts(false);
        scene->undoStack.clear();
        return scene;
    }();
    return *s;
}

void BM_MergeVisibleWeld4M(benchmark::State& state)
{
    Scene& s = partsScene();
    size_t points = 0;
    for (auto _ : state)
    {
        s.mergeVisible(true);
        points = s.tools.back()->mesh().positions.size();
        benchmesh::takeBack(s, state);
    }
    state.counters["merged_points"] = double(points);
    threads(state);
}
LIST_BENCH(BM_MergeVisibleWeld4M);

#ifdef DASKOLIN_BENCH_MESHOPT
// The points Merge Visible welds, given to meshopt_generateVertexRemap as an
// unindexed vertex list of positions (it joins bit-identical vertices).
void BM_PeerMeshoptVertexRemap4M(benchmark::State& state)
{
    Scene& s = partsScene();
    Mesh all;
    for (const auto& t : s.tools)
        appendMesh(all, t->mesh());
    std::vector<unsigned int> remap(all.positions.size());
    size_t unique = 0;
    for (auto _ : state)
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, all.positions.size(), all.positions.data(),
                                             all.positions.size(), sizeof(vec3));
    state.counters["merged_points"] = double(unique);
    state.counters["threads"] = 1;
}
LIST_BENCH(BM_PeerMeshoptVertexRemap4M);
#endif

// The closed 4M-quad sphere (n = 816), with `doubled` quads repeated
// (corners reversed) at the end.
Scene& closedScene(int doubled)
{
    static Scene* plain = nullptr;
    static Scene* faulty = nullptr;
    Scene*& s = doubled ? faulty : plain;
    if (!s)
    {
        s = new Scene();
        Mesh m = benchmesh::closedBumpySphere(816);
        const size_t F = m.faces.size();
        for (int k = 0; k < doubled; ++k)
        {
            Face f = m.faces[size_t(k) * (F / size_t(doubled))];
            m.faces.push_back({f[3], f[2], f[1], f[0]});
        }
        m.ensureAttributes();
        m.topologyChanged();
        s->reset(std::move(m));
    }
    return *s;
}

void BM_CheckMesh4M(benchmark::State& state)
{
    Scene& s = closedScene(0);
    MeshCheck c;
    for (auto _ : state)
        benchmark::DoNotOptimize(c = s.checkMesh());
    state.counters["open_edges"] = c.openEdges;
    state.counters["faces"] = double(s.activeTool()->mesh().faces.size());
    threads(state);
}
LIST_BENCH(BM_CheckMesh4M);

void BM_FixMesh4MDoubled1000(benchmark::State& state)
{
    Scene& s = closedScene(1000);
    int mended = 0;
    for (auto _ : state)
    {
        mended = s.fixMesh();
        benchmesh::takeBack(s, state);
    }
    state.counters["mended"] = mended;
    threads(state);
}
LIST_BENCH(BM_FixMesh4MDoubled1000);

}  // namespace
