// Where the whole divide of a 1M-quad torus to 4M quads spends its time:
// the step, the new level's adjacency, normals, the BVH with its pack and
// ray tree, and the pack and the ray tree alone. Milliseconds per part as
// counters; the timed figure is the sum of the first four.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include <omp.h>

#include "core/ray_tree.h"
#include "ops/subdivide.h"

namespace {

// Points are laid out row by row, point (i, j) at index j * n + i, with one quad per point, so n =
// 1000 gives 1,000,000 of each. The sine product makes the tube radius vary between 0.98 and 1.02.
Mesh torus1000()
{
    const int n = 1000;
    Mesh t;
    t.positions.reserve(size_t(n) * size_t(n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            float u = 6.2831853f * float(i) / float(n), v = 6.2831853f * float(j) / float(n);
            float r = 1 + 0.02f * std::sin(17 * u) * std::sin(13 * v);
            t.positions.push_back({(3 + r * std::cos(v)) * std::cos(u), (3 + r * std::cos(v)) * std::sin(u),
                                   r * std::sin(v)});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            // Wrapping the indices closes the surface without duplicate seam points: at i = 999,
            // i1 is 0, so the last column joins the first.
            int j1 = (j + 1) % n, i1 = (i + 1) % n;
            t.faces.push_back({j * n + i, j * n + i1, j1 * n + i1, j1 * n + i});
        }
    t.topologyChanged();
    return t;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DivideParts1Mto4M(benchmark::State& state)
{
    // Built once and before the loop, so its cost stays out of the timing.
    static const Mesh in = torus1000();
    double step = 0, adj = 0, norm = 0, bvh = 0, pack = 0, ray = 0;
    int runs = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        ops::SubTopo t;
        Mesh out = ops::subdivideUnsynced(in, true, false, &t);
        out.ensureAttributes();
        step += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        // When the adjacency can't be derived from the divide's record t, it is built from
        // scratch, and that cost lands in the same counter.
        if (!ops::subdividedAdjacency(in, t, out))
            out.buildAdjacency();
        adj += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        out.computeNormals();
        norm += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        out.buildBVH();
        bvh += msSince(t0);
        state.PauseTiming();
        // The benchmark's timer is paused, but msSince reads its own clock, so these reruns are
        // measured without entering the timed figure. They repeat work already inside bvh_all_ms
        // and must not be added to it.
        t0 = std::chrono::steady_clock::now();
        raytree::clear(out.rayTree);
        out.packBVH();
        pack += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        raytree::clear(out.rayTree);
        raytree::build(out);
        ray += msSince(t0);
        benchmark::DoNotOptimize(out.positions.data());
        // The large buffers are freed while paused; otherwise their destructors would run in timed
        // code at the end of the iteration.
        t = ops::SubTopo();
        out = Mesh();
        ++runs;
        state.ResumeTiming();
    }
    const double n = runs > 0 ? double(runs) : 1.0;
    state.counters["step_ms"] = step / n;
    state.counters["adjacency_ms"] = adj / n;
    state.counters["normals_ms"] = norm / n;
    state.counters["bvh_all_ms"] = bvh / n;
    state.counters["pack_and_ray_ms"] = pack / n;
    state.counters["ray_ms"] = ray / n;
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_DivideParts1Mto4M)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
