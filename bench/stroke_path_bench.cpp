// A 300-sample Standard stroke on a 4M-quad sphere driven end to end through
// Stroke::update (view ray, path, spacing, dabs, finishing), the samples at
// the brush spacing so that each update lays about one dab.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/bench_scene.h"
#include "sculpt/stroke.h"

namespace {

void BM_StrokePathStandardUpdates(benchmark::State& state)
{
    Scene& scene = benchmesh::sphereScene();
    BrushSettings b;
    b.kind = kBrushStandard;
    b.radius = 0.141f;  // ~20000 points of the unit sphere's 4M
    b.intensity = 0.5f;
    b.mirror = 0;
    const float spacing = b.spacing * b.radius;
    constexpr int kSamples = 300;
    // Screen-space samples on an arc seen from +Z, one spacing apart on the
    // surface (the sphere is near-unit, the arc near its front).
    auto ray = [&](int i) {
        const float a = float(i) * spacing / 0.3f;
        return Ray{vec3(0.3f * std::cos(a), 0.3f * std::sin(a), 5), vec3(0, 0, -1)};
    };
    double total = 0, slowest = 0;
    long dabs = 0, updates = 0;
    for (auto _ : state)
    {
        Stroke s;
        s.begin(scene, b, ray(0), vec3(0, 0, -1), 1, vec3(0, 1, 0));
        const float start = s.pathLength;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 1; i < kSamples; ++i)
        {
            auto u0 = std::chrono::steady_clock::now();
            s.update(ray(i), 1);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - u0).count();
            slowest = std::max(slowest, ms);
        }
        s.end();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        dabs += std::lround((s.pathLength - start) / spacing);
        updates += kSamples - 1;
        state.PauseTiming();
        scene.undo();
        scene.redoStack.clear();
        state.ResumeTiming();
    }
    state.counters["stroke_ms"] = total / double(state.iterations());
    state.counters["update_ms"] = total / double(updates);
    state.counters["dabs_per_update"] = double(dabs) / double(updates);
    state.counters["slowest_update_ms"] = slowest;
}
BENCHMARK(BM_StrokePathStandardUpdates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
