// The subtools the whole-subtool benchmarks share: the closed warped spheres
// of the operator benchmarks (n = 408: 1M quads, n = 816: 4M quads), each
// built once per run, and a timed loop that takes every step back outside
// the timing, so each run starts from the same subtool.
#pragma once

#include <benchmark/benchmark.h>

#include <omp.h>

#include <utility>

#include "bench/bench_meshes.h"
#include "scene/scene.h"

namespace benchmesh {

inline Scene& sceneOf(int n)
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
    }
    return *s;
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

// Runs fn on the scene once untimed, then timed, undoing it after each run.
template <class Fn>
void sceneRun(benchmark::State& state, Scene& s, Fn&& fn)
{
    s.undoStack.clear();
    fn(s);  // warm up
    while (!s.undoStack.empty())
        s.undo();
    s.redoStack.clear();
    for (auto _ : state)
    {
        fn(s);
        takeBack(s, state);
    }
    state.counters["faces"] = double(s.activeTool()->mesh().faces.size());
    state.counters["threads"] = double(omp_get_max_threads());
}

template <class Fn>
void sceneRun(benchmark::State& state, int n, Fn&& fn)
{
    sceneRun(state, sceneOf(n), std::forward<Fn>(fn));
}

}  // namespace benchmesh
