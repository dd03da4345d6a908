// Surface noise: noiseAt values per second on 1 and 8 threads; showing,
// taking off and baking noise on the closed 4M-quad warped sphere of the
// mesh-operator benchmarks; and the cost of Brush Noise in a 200-dab
// Standard stroke.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <vector>

#include "bench/bench_scene.h"
#include "ops/noise.h"

namespace {

const std::vector<vec3>& samplePoints()
{
    static const std::vector<vec3> pts = [] {
        std::vector<vec3> p(size_t(1) << 22);
        uint32_t h = 12345;
        auto next = [&]() {
            h = h * 1664525u + 1013904223u;
            return float(h >> 8) / float(1 << 24) * 2 - 1;
        };
        for (vec3& q : p)
            q = vec3(next(), next(), next());
        return p;
    }();
    return pts;
}

// range(0): threads; range(1): 1 evaluates through a prepared noise::Eval
// with all three turns, 0 calls noiseAt with the default settings.
void BM_NoiseAt(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const bool prepared = state.range(1) != 0;
    const std::vector<vec3>& pts = samplePoints();
    NoiseSet set;
    if (prepared)
        set.angle = vec3(20, -35, 60);
    const noise::Eval eval(set);
    std::vector<float> out(pts.size());
    const long n = long(pts.size());
    for (auto _ : state)
    {
#pragma omp parallel for num_threads(threads) schedule(static)
        for (long i = 0; i < n; ++i)
            out[size_t(i)] = prepared ? eval.at(pts[size_t(i)]) : noiseAt(set, pts[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_NoiseAt)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

Scene& closedScene()
{
    static Scene* scene = [] {
        auto* s = new Scene();
        Mesh m = benchmesh::warpedSphere(816, false);  // 3,995,136 quads
        m.ensureAttributes();
        m.topologyChanged();
        s->reset(std::move(m));
        return s;
    }();
    return *scene;
}

NoiseSet benchNoise()
{
    NoiseSet s;
    s.scale = 0.05f;
    s.strength = 0.01f;
    s.colorblend = 0.5f;
    return s;
}

void clearSteps(Scene& scene)
{
    while (scene.undo())
        ;
    scene.redoStack.clear();
}

// range(0): 0 noise on, smoothing 0; 1 noise on, smoothing 1 (8 passes);
// 2 Delete Noise; 3 Apply while showing.
void BM_SurfaceNoise(benchmark::State& state)
{
    Scene& scene = closedScene();
    const int what = int(state.range(0));
    const NoiseSet set = benchNoise();
    for (auto _ : state)
    {
        state.PauseTiming();
        if (what >= 2)
            scene.noiseSet(set, true, 0);
        state.ResumeTiming();
        if (what == 0)
            scene.noiseSet(set, true, 0);
        else if (what == 1)
            scene.noiseSet(set, true, 1);
        else if (what == 2)
            scene.noiseSet(set, false, 0);
        else
            scene.noiseApply(set, 0);
        state.PauseTiming();
        clearSteps(scene);
        state.ResumeTiming();
    }
    state.counters["threads"] = omp_get_max_threads();
}
BENCHMARK(BM_SurfaceNoise)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// range(0): Brush Noise off (0) or on (1).
void BM_StrokeBrushNoiseDab(benchmark::State& state)
{
    BrushSettings b = benchmesh::sphereBrush(kBrushStandard);
    b.brushNoiseOn = uint8_t(state.range(0));
    b.brushNoise = benchNoise();
    benchmesh::strokeDabs(state, b);
}
BENCHMARK(BM_StrokeBrushNoiseDab)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
