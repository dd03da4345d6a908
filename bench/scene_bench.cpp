// Undo costs on a 4M-point subtool: whole-subtool snapshot and undo, and a
// sparse step of 20k points pushed and undone.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/prim.h"
#include "scene/scene.h"

namespace {

// One scene with a sphere of 6 * 817^2 (about 4.0M) quads, built once.
Scene& bigScene()
{
    // The lambda runs on the first call only; the benchmarks below then share this one scene, so a
    // step left on its undo stack is still there for the next of them.
    static std::unique_ptr<Scene> s = [] {
        auto sc = std::make_unique<Scene>();
        sc->reset(prim::sphere(1.0f, 817));
        return sc;
    }();
    return *s;
}

void BM_SnapshotTool4M(benchmark::State& state)
{
    Scene& s = bigScene();
    for (auto _ : state)
    {
        s.snapshotTool("Transform");
        benchmark::DoNotOptimize(s.undoStack.back().get());
        // Cleared untimed in each pass, so freeing a 4M-point snapshot is not measured and
        // snapshots do not pile up over the iterations.
        state.PauseTiming();
        s.undoStack.clear();
        state.ResumeTiming();
    }
    state.counters["points"] = double(s.tools[0]->mesh().vertexCount());
}
BENCHMARK(BM_SnapshotTool4M)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UndoRedoWholeTool4M(benchmark::State& state)
{
    Scene& s = bigScene();
    s.undoStack.clear();
    // One step serves the whole loop, since the redo puts back what the undo took off.
    s.snapshotTool("Transform");
    for (auto _ : state)
    {
        s.undo();
        s.redo();
    }
    s.undoStack.clear();
    s.redoStack.clear();
}
BENCHMARK(BM_UndoRedoWholeTool4M)->Unit(benchmark::kMillisecond);

// A 20k-point stroke-like patch: a run of consecutive points.
UndoPtr sparseStep(Scene& s)
{
    auto st = std::make_unique<UndoStep>();
    st->label = "Draw";
    const Mesh& m = s.tools[0]->mesh();
    // Starting a third of the way in, the run needs a mesh of at least 30,000 points; with about
    // 4M it covers roughly points 1.33M to 1.35M.
    const int first = int(m.vertexCount() / 3);
    for (int i = 0; i < 20000; ++i)
    {
        int p = first + i;
        st->points.push_back(p);
        st->positions.push_back(m.positions[size_t(p)] * 1.001f);
        st->colors.push_back(m.colors[size_t(p)]);
        st->mask.push_back(m.mask[size_t(p)]);
    }
    return st;
}

void BM_SparseUndo20kOn4M(benchmark::State& state)
{
    Scene& s = bigScene();
    s.undoStack.clear();
    s.pushSparse(sparseStep(s));
    for (auto _ : state)
    {
        s.undo();
        s.redo();
    }
    // Undo and redo count as one item each, so 50 iterations report 100.
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    s.undoStack.clear();
}
BENCHMARK(BM_SparseUndo20kOn4M)->Unit(benchmark::kMillisecond);

void BM_SparsePush20kOn4M(benchmark::State& state)
{
    Scene& s = bigScene();
    for (auto _ : state)
    {
        state.PauseTiming();
        // The push takes ownership and leaves st empty, so each pass builds a new step, untimed.
        UndoPtr st = sparseStep(s);
        state.ResumeTiming();
        s.pushSparse(std::move(st));
    }
    s.undoStack.clear();
}
BENCHMARK(BM_SparsePush20kOn4M)->Unit(benchmark::kMicrosecond);

}  // namespace
