// Clip, Unclip, the loop finder, Delete Loops, Align Loops, Panel Loops and
// point compaction on the closed bumpy spheres: clipping on 4M quads, the
// rest on 1M quads (panels of 8 octant groups, compaction of 4M points).
// Each step is taken back outside the timing.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <vector>

#include "bench/bench_meshes.h"
#include "core/camera.h"
#include "core/screen_view.h"
#include "scene/loop_finder.h"
#include "scene/scene.h"

namespace {

// Times loop edits on spheres that are built once and shared, which works because each edit is
// undone outside the timing. `run` does this for most of the edits; unclipping has its own loop,
// since a clip has to come first, untimed. The loop finder only reads the mesh, and compaction
// works on a throwaway copy. The octant, a number from 0 to 7, labels the polygroups: (0.2, -0.1,
// 0.5) gives 1 + 4 = 5, and a coordinate of exactly 0 counts as the lower side.
int octant(vec3 p) { return (p.x > 0 ? 1 : 0) + (p.y > 0 ? 2 : 0) + (p.z > 0 ? 4 : 0); }

// Two slots: 817 has its own and any other size shares the second, so a third size would get
// whichever of the others was built first. The scenes live until the process ends.
Scene& sphereScene(int n)
{
    static Scene* s[2] = {};
    Scene*& slot = s[n == 817 ? 1 : 0];
    if (!slot)
    {
        Mesh m = benchmesh::closedBumpySphere(n);
        for (size_t f = 0; f < m.faces.size(); ++f)
            m.groups[f] = octant(m.faceCenter(int(f)));
        slot = new Scene();
        slot->reset(std::move(m));
    }
    return *slot;
}

template <class Fn>
void run(benchmark::State& state, Scene& s, Fn&& fn)
{
    // The undo loop below runs until the stack is empty, so an older step left here would be taken
    // back too and change the shared sphere.
    s.undoStack.clear();
    int made = 0;
    for (auto _ : state)
    {
        made = fn(s);
        state.PauseTiming();
        while (!s.undoStack.empty())
            s.undo();
        // Undoing fills the redo stack; it is emptied while paused so steps don't carry over into
        // the next pass.
        s.redoStack.clear();
        state.ResumeTiming();
    }
    // Read after the undo, so this is the size of the input and not of the result.
    state.counters["faces"] = double(s.activeTool()->mesh().faces.size());
    state.counters["made"] = double(made);
    state.counters["threads"] = double(omp_get_max_threads());
}

const vec2 kFrom(0, 0.55f), kTo(1, 0.55f);

int clipLine(Scene& s)
{
    // The same 1.5 goes to the view and to clipScreen; change both together.
    const ScreenView view = screenView(Camera(), 1.5f);
    return s.clipScreen(view, 1.5f, 0, kFrom, kTo, 0, false, 0, false);
}

void BM_Clip4M(benchmark::State& state)
{
    run(state, sphereScene(817), clipLine);
}

void BM_Unclip4M(benchmark::State& state)
{
    Scene& s = sphereScene(817);
    s.undoStack.clear();
    int made = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        clipLine(s);
        state.ResumeTiming();
        made = s.unclip();
        state.PauseTiming();
        // Takes back the unclip and the clip before it, so the next pass clips the untouched
        // sphere again.
        while (!s.undoStack.empty())
            s.undo();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    state.counters["made"] = double(made);
    state.counters["threads"] = double(omp_get_max_threads());
}

void BM_LoopFinder1M(benchmark::State& state)
{
    const Mesh& m = sphereScene(408).activeTool()->mesh();
    const std::vector<uint8_t> dead(m.faces.size(), 0);
    // Kept across passes, so storage it holds on to is reused and the figures below are those
    // after the last find.
    LoopFinder lf;
    for (auto _ : state)
    {
        lf.find(int(m.positions.size()), m.faces, dead, false);
        benchmark::DoNotOptimize(lf.loops.data());
    }
    state.counters["loops"] = double(lf.loops.size());
    state.counters["MB"] = double(lf.bytes()) / 1048576.0;
    // Capacity, not size: this is memory reserved, which can exceed the links in use.
    state.counters["linkMB"] = double(lf.links.capacity() * sizeof(LoopFinder::Link)) / 1048576.0;
    state.counters["threads"] = double(omp_get_max_threads());
}

void BM_DeleteLoops1M(benchmark::State& state)
{
    run(state, sphereScene(408), [](Scene& s) { return s.deleteLoops(15, 4, false, false, false); });
}

// Same call as in Delete Loops except for the last flag, so the two times compare directly.
void BM_AlignLoops1M(benchmark::State& state)
{
    run(state, sphereScene(408), [](Scene& s) { return s.deleteLoops(15, 4, false, false, true); });
}

void BM_PanelLoops1M(benchmark::State& state)
{
    run(state, sphereScene(408), [](Scene& s) { return s.panelLoops(PanelSet()); });
}

void BM_DropUnused4M(benchmark::State& state)
{
    // 4M points, every eighth face gone so some points lose all theirs.
    Mesh base = benchmesh::bumpySphere(817);
    std::vector<Face> kept;
    kept.reserve(base.faces.size());
    for (size_t f = 0; f < base.faces.size(); ++f)
        if (f % 8 != 3)
            kept.push_back(base.faces[f]);
    // The groups hold one entry per face and must shrink with the face list; the points stay as
    // they were, for dropUnused to sort out.
    base.faces = kept;
    base.groups.assign(kept.size(), 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Compaction works in place, so it gets a new copy per pass, made while paused.
        Mesh m = base;
        state.ResumeTiming();
        dropUnused(m);
        benchmark::DoNotOptimize(m.positions.data());
    }
    state.counters["points"] = double(base.positions.size());
    state.counters["threads"] = double(omp_get_max_threads());
}

}  // namespace

// Wall time, because the library's default CPU time covers the main thread only and would miss
// work on the other OpenMP threads.
BENCHMARK(BM_Clip4M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_Unclip4M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_LoopFinder1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_DeleteLoops1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_AlignLoops1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_PanelLoops1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(BM_DropUnused4M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
