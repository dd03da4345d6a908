// Standard, Smooth and Mask strokes of 200 dabs with X symmetry on a 4M-quad
// sphere, about 20000 points under the brush: time of one dab step (dab
// copies, kernel, smoothing solve and finishing), median over the stroke.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bench/bench_scene.h"
#include "sculpt/stroke.h"

namespace {

void strokeOf(benchmark::State& state, int kind)
{
    Scene& scene = benchmesh::sphereScene();
    const BrushSettings b = benchmesh::sphereBrush(kind);
    const float spacing = b.spacing * b.radius;
    std::vector<double> times;
    size_t gathered = 0;
    for (auto _ : state)
    {
        times.clear();
        Stroke s;
        // An arc on the +Z side, clear of the mirror plane.
        auto at = [&](int i) {
            float a = float(i) * 1.1f * spacing / 0.3f;
            return normalize(vec3(0.35f + 0.3f * std::cos(a), 0.3f * std::sin(a), 1));
        };
        s.beginAt(scene, b, at(0), 1);
        gathered = s.near.size();
        // Input steps until 200 dabs are laid; each step's time is shared
        // by the dabs it laid.
        int dabs = 0;
        for (int i = 1; dabs < 200 && i < 1000; ++i)
        {
            const float before = s.pathLength;
            auto t0 = std::chrono::steady_clock::now();
            s.moveTo(at(i), 1);
            auto t1 = std::chrono::steady_clock::now();
            int laid = int(std::lround((s.pathLength - before) / spacing));
            if (laid <= 0)
                continue;
            double per = std::chrono::duration<double, std::milli>(t1 - t0).count() / laid;
            for (int k = 0; k < laid; ++k)
                times.push_back(per);
            dabs += laid;
        }
        s.end();
        benchmesh::undoStroke(scene, state);
    }
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    state.counters["dab_median_ms"] = times[times.size() / 2];
    state.counters["points_under_brush"] = double(gathered);
}
void BM_StrokeStandardDab(benchmark::State& state) { strokeOf(state, kBrushStandard); }
void BM_StrokeSmoothDab(benchmark::State& state) { strokeOf(state, kBrushSmooth); }
void BM_StrokeMaskDab(benchmark::State& state) { strokeOf(state, kBrushMask); }

BENCHMARK(BM_StrokeStandardDab)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StrokeSmoothDab)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StrokeMaskDab)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
