// Generated parts the user waits on at each click: the mannequin at the
// interface's detail and at the largest, a thin strap laid round the 1M-quad
// closed bumpy sphere (one surface query per dense sample and per frame), and
// a closed chain of 1,000 links. Arg: OpenMP threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <omp.h>

#include "bench/bench_meshes.h"
#include "ops/curve.h"
#include "ops/figure.h"

namespace {

struct Threads
{
    int saved = omp_get_max_threads();
    explicit Threads(int n) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
};

const Mesh& sphere1M()
{
    static Mesh m = benchmesh::closedBumpySphere(408);  // 998,784 quads
    return m;
}

// n points round a circle of radius r in the x-z plane, waved by `wave` in y.
std::vector<vec3> circle(int n, float r, float wave)
{
    std::vector<vec3> p;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n);
        p.push_back(vec3(r * std::cos(a), wave * std::sin(2 * a), r * std::sin(a)));
    }
    return p;
}

void BM_Mannequin(benchmark::State& state)
{
    Threads threads(int(state.range(1)));
    Mesh body;
    for (auto _ : state) {
        std::string error;
        figure::mannequin(1.8f, "neutral", int(state.range(0)), body, error);
        benchmark::DoNotOptimize(body.faces.data());
    }
    state.counters["faces"] = double(body.faces.size());
}
BENCHMARK(BM_Mannequin)->Args({200, 8})->Args({400, 8})->Args({200, 1})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

void BM_StrapRoundSphere(benchmark::State& state)
{
    Threads threads(int(state.range(0)));
    const Mesh& s = sphere1M();
    const std::vector<vec3> points = circle(20, 1.05f, 0.2f);
    const float size = 0.01f, thickness = 0.2f * size;
    Mesh strap;
    for (auto _ : state) {
        const auto frames = curve::path(points, 0.25f * size, true, &s, -0.12f * thickness);
        strap = curve::strap(frames, size, thickness, true);
        benchmark::DoNotOptimize(strap.faces.data());
    }
    state.counters["faces"] = double(strap.faces.size());
}
BENCHMARK(BM_StrapRoundSphere)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ClosedChain1000(benchmark::State& state)
{
    Threads threads(int(state.range(0)));
    // A circle of radius 1: its length is 1,250 link sizes.
    const float size = 6.2831853f / 1250.0f;
    const std::vector<vec3> points = circle(20, 1.0f, 0);
    Mesh chain;
    int links = 0;
    for (auto _ : state) {
        const auto frames = curve::path(points, 0.3f * size, true, nullptr, 0);
        chain = curve::chain(frames, size, true, &links);
        benchmark::DoNotOptimize(chain.faces.data());
    }
    state.counters["links"] = double(links);
}
BENCHMARK(BM_ClosedChain1000)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
