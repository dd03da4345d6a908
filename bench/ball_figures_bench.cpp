// Ball figures: the display rebuild that every drag frame runs, on branching
// figures of 200 and 2000 balls at the default display density, and a pick
// over 2000 balls.
#include <benchmark/benchmark.h>

#include <cmath>

#include <omp.h>

#include "scene/scene.h"

namespace {

// A scene holding one figure of n balls: chains of 10 balls branching off
// earlier chains, spread over a few units.
Scene& figureScene(int n)
{
    static Scene small, large;
    Scene& s = n <= 200 ? small : large;
    SubTool* t = s.activeFigure();
    if (t && t->ballFigure.balls.size() == size_t(n)) return s;
    s.active = -1;
    s.morvNew();
    t = s.activeFigure();
    std::vector<MorvBall>& balls = t->ballFigure.balls;
    balls.clear();
    for (int i = 0; i < n; ++i) {
        const float a = 2.39996f * float(i);
        const float r = 0.05f + 0.02f * std::sin(float(i));
        const vec3 c(std::cos(a) * (1 + 0.002f * float(i)), 0.01f * float(i), std::sin(a) * (1 + 0.002f * float(i)));
        const int parent = i == 0 ? -1 : i % 10 == 0 ? (i / 10) * 3 % i : i - 1;
        balls.push_back(MorvBall{c, r, parent});
    }
    s.morvRebuild(t);
    s.undoStack.clear();
    return s;
}

void BM_MorvRebuild(benchmark::State& state)
{
    Scene& s = figureScene(int(state.range(0)));
    SubTool* t = s.activeFigure();
    for (auto _ : state) {
        s.morvRebuild(t);
        benchmark::DoNotOptimize(t->mesh().faces.data());
    }
    state.counters["faces"] = double(t->mesh().faceCount());
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_MorvRebuild)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MorvPick2000(benchmark::State& state)
{
    Scene& s = figureScene(2000);
    const Ray ray{vec3(0.3f, 10, 0.2f), vec3(0.01f, -1, 0.02f)};
    for (auto _ : state) {
        float t = 0;
        benchmark::DoNotOptimize(s.morvPick(ray, &t));
    }
}
BENCHMARK(BM_MorvPick2000)->Unit(benchmark::kMicrosecond);

}  // namespace
