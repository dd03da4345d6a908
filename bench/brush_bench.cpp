// Brush picture benchmarks: making the built-in pictures (they are made at
// start-up for thumbnails) and sampling an alpha.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sculpt/brushimg.h"

namespace
{

// Makes one built-in picture per iteration; the cache entry is dropped
// outside the timed part so every iteration builds it anew.
void makeBuiltin(benchmark::State& state, bool texture)
{
    const std::vector<std::string>& names = texture ? builtinTextureNames() : builtinAlphaNames();
    const std::string& name = names[size_t(state.range(0))];
    const int size = int(state.range(1));
    const std::string key = (texture ? "t:" : "a:") + name + ":" + std::to_string(size);
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            std::lock_guard<std::mutex> lock(gCacheLock);
            gCache.erase(key);
        }
        state.ResumeTiming();
        BrushImagePtr p = texture ? builtinTexture(name, size) : builtinAlpha(name, size);
        benchmark::DoNotOptimize(p);
    }
    state.SetLabel(name);
    state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_BuiltinAlpha(benchmark::State& state)
{
    makeBuiltin(state, false);
}
void BM_BuiltinTexture(benchmark::State& state)
{
    makeBuiltin(state, true);
}

BENCHMARK(BM_BuiltinAlpha)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 19, 1), {256, 1024}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuiltinTexture)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {256, 1024}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Bilinear samples over a grid that also reaches outside the picture.
void BM_AlphaAt(benchmark::State& state)
{
    BrushImagePtr p = builtinAlpha("Cracks", 256);
    const int n = 1024;
    for (auto _ : state)
    {
        float sum = 0;
        for (int i = 0; i < n; ++i)
        {
            float v = 2.2f * float(i) / float(n - 1) - 1.1f;
            for (int j = 0; j < n; ++j)
                sum += p->alphaAt(2.2f * float(j) / float(n - 1) - 1.1f, v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_AlphaAt)->Unit(benchmark::kMillisecond);

void BM_ColorAt(benchmark::State& state)
{
    BrushImagePtr p = builtinTexture("Wood", 256);
    const int n = 1024;
    for (auto _ : state)
    {
        float sum = 0;
        for (int i = 0; i < n; ++i)
        {
            float v = 2.0f * float(i) / float(n - 1) - 1.0f;
            for (int j = 0; j < n; ++j)
                sum += p->colorAt(2.0f * float(j) / float(n - 1) - 1.0f, v).y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_ColorAt)->Unit(benchmark::kMillisecond);

}  // namespace
