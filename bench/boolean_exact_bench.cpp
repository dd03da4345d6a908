// Exact booleans of two closed bumpy spheres, the second shifted by a third
// of the radius: Add end to end through the scene (checks, cut, read-back,
// quad restore, tags, undo step) beside the cutter alone on the same
// triangles (exact point maps and union, nothing else).
//   BM_ExactBooleanAdd/289   ~1M triangles a sphere
//   BM_ExactBooleanAdd/91    ~100k triangles a sphere
//   BM_ExactUnionBare/289    the bare cut of the same triangles
// Run with --benchmark_repetitions=3 and read the medians. With
// DASKOLIN_PEER_OUT set, BM_ExactBooleanPeerMeshes writes both spheres'
// triangles there for bench/peer_manifold.sh.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_meshes.h"
#include "bench/boolean_exact_peer.h"
#include "ops/boolean_exact.h"
#include "scene/scene.h"

namespace {

Mesh shifted(int n, float dx)
{
    Mesh m = benchmesh::closedBumpySphere(n);
    for (vec3& p : m.positions)
        p.x += dx;
    m.topologyChanged();
    return m;
}

struct Pair
{
    Mesh a, b;
};

const Pair& pairOf(int n)
{
    static std::vector<std::pair<int, Pair*>> made;
    for (auto& p : made)
        if (p.first == n)
            return *p.second;
    made.push_back({n, new Pair{shifted(n, 0), shifted(n, 1.0f / 3)}});
    return *made.back().second;
}

void BM_ExactBooleanAdd(benchmark::State& state)
{
    omp_set_num_threads(8);
    const Pair& p = pairOf(int(state.range(0)));
    Mesh out;
    for (auto _ : state)
    {
        state.PauseTiming();
        Scene s;
        s.reset(p.a);
        s.add(p.b);
        s.active = 0;
        s.undoStack.clear();
        state.ResumeTiming();
        std::string message;
        const int n = s.exactBoolean(0, message);
        if (n <= 0)
            state.SkipWithError(message.c_str());
        benchmark::DoNotOptimize(n);
        state.PauseTiming();
        state.counters["polygons"] = n;
        if (n > 0)
            out = s.activeTool()->mesh();
        s.reset(Mesh());
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(p.a.triCount() + p.b.triCount());
    benchmesh::checked(state, out);
}
BENCHMARK(BM_ExactBooleanAdd)->Arg(91)->Arg(289)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ExactUnionBare(benchmark::State& state)
{
    omp_set_num_threads(8);
    const Pair& p = pairOf(int(state.range(0)));
    const ops::SolidMesh a = ops::toManifold(p.a, 1), b = ops::toManifold(p.b, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(benchpeer::bareUnion(a, b));
}
BENCHMARK(BM_ExactUnionBare)->Arg(91)->Arg(289)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Writes "<dir>/sphere_a_<n>.bin" and "sphere_b_<n>.bin": point count, triangle
// count (uint32), then x y z floats and corner uint32s.
void BM_ExactBooleanPeerMeshes(benchmark::State& state)
{
    const char* dir = std::getenv("DASKOLIN_PEER_OUT");
    for (auto _ : state)
    {
        if (!dir)
        {
            state.SkipWithError("DASKOLIN_PEER_OUT is not set");
            break;
        }
        const Pair& p = pairOf(int(state.range(0)));
        const Mesh* ms[2] = {&p.a, &p.b};
        const std::string names[2] = {"sphere_a_" + std::to_string(state.range(0)) + ".bin",
                                      "sphere_b_" + std::to_string(state.range(0)) + ".bin"};
        for (int k = 0; k < 2; ++k)
        {
            const ops::SolidMesh r = ops::toManifold(*ms[k], 1);
            std::vector<float> xyz;
            for (size_t i = 0; i < r.pointCount(); ++i)
                xyz.insert(xyz.end(), r.props.begin() + long(i * 7), r.props.begin() + long(i * 7 + 3));
            const uint32_t counts[2] = {uint32_t(r.pointCount()), uint32_t(r.triCount())};
            const std::string path = std::string(dir) + "/" + names[k];
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f)
            {
                state.SkipWithError(("Could not write " + path).c_str());
                return;
            }
            std::fwrite(counts, sizeof(uint32_t), 2, f);
            std::fwrite(xyz.data(), sizeof(float), xyz.size(), f);
            std::fwrite(r.tris.data(), sizeof(uint32_t), r.tris.size(), f);
            std::fclose(f);
        }
    }
}
BENCHMARK(BM_ExactBooleanPeerMeshes)->Arg(91)->Arg(289)->Iterations(1);

}  // namespace
