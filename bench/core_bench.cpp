// Mesh core benchmarks on a dense bumpy sphere.
#include <benchmark/benchmark.h>

#include "bench/bench_meshes.h"

namespace {

using benchmesh::sphere4M;

void BM_BuildAdjacency4M(benchmark::State& state)
{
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
    m.buildAdjacency();
    for (auto _ : state)
    {
        m.computeNormals();
        benchmark::DoNotOptimize(m.normals.data());
    }
    state.counters["quads"] = double(m.faces.size());
}
BENCHMARK(BM_ComputeNormals4M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
