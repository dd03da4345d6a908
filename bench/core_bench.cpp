// Mesh core benchmarks on a dense bumpy sphere.
#include <benchmark/benchmark.h>

#include <cmath>

#include <omp.h>

#include "bench/bench_meshes.h"

namespace {

using benchmesh::sphere4M;

void BM_BuildAdjacency4M(benchmark::State& state)
{
    // The sphere is made once, outside the timing, so every pass after the first rebuilds
    // adjacency on a mesh that already holds it.
    Mesh m = sphere4M();
    for (auto _ : state)
    {
        m.buildAdjacency();
        benchmark::DoNotOptimize(m.vertNbrs.data());
    }
    state.counters["quads"] = double(m.faces.size());
}
BENCHMARK(BM_BuildAdjacency4M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComputeNormals4M(benchmark::State& state)
{
    Mesh m = sphere4M();
    // Built ahead of the loop so that the timing covers the normals alone.
    m.buildAdjacency();
    for (auto _ : state)
    {
        m.computeNormals();
        benchmark::DoNotOptimize(m.normals.data());
    }
    state.counters["quads"] = double(m.faces.size());
}
BENCHMARK(BM_ComputeNormals4M)->Unit(benchmark::kMillisecond)->UseRealTime();

// One polygon of 1,000,000 corners on a circle, fanned from its first
// corner: one point of valence 999,998. Argument: threads.
void BM_PackAdjacencyFan1M(benchmark::State& state)
{
    const int kCorners = 1000000;
    std::vector<Face> faces;
    faces.reserve(kCorners);
    // Starts at 2 because each triangle joins corner 0 to the edge from i - 1 to i: the first is
    // 0, 1, 2 and the last 0, 999998, 999999. The -1 marks the missing fourth corner.
    for (int i = 2; i < kCorners; ++i)
        faces.push_back({0, i - 1, i, -1});
    std::vector<int> fs, fi, ns, ni;
    // The thread setting outlives this function, so it is put back after the loop; otherwise later
    // benchmarks in the same run would inherit it.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    for (auto _ : state)
    {
        packAdjacency(kCorners, faces, fs, fi, ns, ni);
        benchmark::DoNotOptimize(ni.data());
    }
    omp_set_num_threads(saved);
    state.counters["threads"] = double(state.range(0));
}
BENCHMARK(BM_PackAdjacencyFan1M)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
