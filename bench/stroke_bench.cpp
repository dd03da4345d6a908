// Standard, Smooth and Mask strokes of 200 dabs with X symmetry on a 4M-quad
// sphere, about 20000 points under the brush: time of one dab step (dab
// copies, kernel, smoothing solve and finishing), median over the stroke.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"

namespace {

void strokeOf(benchmark::State& state, int kind) { benchmesh::strokeDabs(state, benchmesh::sphereBrush(kind)); }
void BM_StrokeStandardDab(benchmark::State& state) { strokeOf(state, kBrushStandard); }
void BM_StrokeSmoothDab(benchmark::State& state) { strokeOf(state, kBrushSmooth); }
void BM_StrokeMaskDab(benchmark::State& state) { strokeOf(state, kBrushMask); }

BENCHMARK(BM_StrokeStandardDab)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StrokeSmoothDab)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StrokeMaskDab)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
