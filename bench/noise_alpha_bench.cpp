// Create From Noise Editor's picture: a 2048 x 2048 alpha (4M noise samples)
// from a noise set with all three turns and a curve, on 8 threads and on 1.
#include <benchmark/benchmark.h>
#include <omp.h>

#include "sculpt/noise_alpha.h"

namespace {

void BM_NoiseAlpha2048(benchmark::State& state)
{
    NoiseSet set;
    set.scale = 0.05f;
    set.angle = vec3(20, -35, 60);
    set.scl = vec3(1, 2, 1);
    set.curve = {0, 0.1f, 0.4f, 0.6f, 0.9f, 1};
    const int threads = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    for (auto _ : state)
    {
        BrushImagePtr img = noiseAlpha(set, 2048, 2048);
        benchmark::DoNotOptimize(img->grey.data());
    }
    omp_set_num_threads(threads);
    state.SetItemsProcessed(int64_t(state.iterations()) * 2048 * 2048);
}
BENCHMARK(BM_NoiseAlpha2048)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
