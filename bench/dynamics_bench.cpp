// The cloth run: a flat 3 x 3 quad grid lying 0.5 above the 98,304-quad
// closed bumpy sphere, default settings, falling and draping over it. Each
// step (or frame's steps) is timed on its own over the first steps of a run
// and reported as the median ("step_median_ms") and the slowest
// ("step_max_ms"); the start is timed on its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_meshes.h"
#include "core/prim.h"
#include "scene/scene.h"

namespace {

const Mesh& sphere98k()
{
    static const Mesh m = benchmesh::closedBumpySphere(128);  // 6 * 128^2 = 98,304 quads
    return m;
}

// n x n quads (n + 1 points a side) of side 3, 0.5 above the sphere's top.
Mesh grid(int n)
{
    vec3 lo, hi;
    sphere98k().bounds(lo, hi);
    Mesh m = prim::plane(3, n);
    for (vec3& p : m.positions) p.y += hi.y + 0.5f;
    m.topologyChanged();
    return m;
}

void fill(Scene& s, int n)
{
    s.reset(grid(n));
    s.add(sphere98k());
    s.active = 0;
    s.undoStack.clear();
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Args: quads a side, steps a call, calls, self collision.
void BM_DynStep(benchmark::State& state)
{
    const int n = int(state.range(0)), perCall = int(state.range(1)), calls = int(state.range(2));
    Scene s;
    fill(s, n);
    s.dyn.selfCollision = state.range(3) != 0;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        s.dynStart();
        s.undoStack.clear();
        state.ResumeTiming();
        times.clear();
        for (int k = 0; k < calls; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(s.dynStep(perCall));
            times.push_back(msSince(t0));
        }
    }
    const double slowest = *std::max_element(times.begin(), times.end());
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    state.counters["step_median_ms"] = times[times.size() / 2];
    state.counters["step_max_ms"] = slowest;
    state.counters["points"] = double(s.dynVelocity.size());
    vec3 lo, hi;
    s.tools[0]->mesh().bounds(lo, hi);
    state.counters["lowest"] = lo.y;
}
// 100k points, 300 steps, with and without self collision; 20k points, two
// steps a call; 299k points (the default cap), one step a call.
BENCHMARK(BM_DynStep)
    ->Args({315, 1, 40, 1})
    ->Args({315, 1, 300, 0})
    ->Args({315, 1, 300, 1})
    ->Args({140, 2, 300, 0})
    ->Args({546, 1, 100, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_DynStart(benchmark::State& state)
{
    Scene s;
    fill(s, int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.dynStart());
        state.PauseTiming();
        s.undoStack.clear();
        state.ResumeTiming();
    }
    state.counters["constraints"] = double(s.dynConA.size());
}
BENCHMARK(BM_DynStart)->Arg(315)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
