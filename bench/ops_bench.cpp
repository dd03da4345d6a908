// Subdivision and carry-up benchmarks on closed quad tori.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include <omp.h>

#include "core/ray_tree.h"
#include "ops/carry_up.h"
#include "ops/subdivide.h"

namespace {

// A closed torus of n x m quads with a gentle ripple.
Mesh torus(int n, int m)
{
    Mesh t;
    t.positions.reserve(size_t(n) * size_t(m));
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i)
        {
            // Both angles stop one step short of a full turn, since i / n never reaches 1: with n
            // = 1000 the last i gives 0.999 of it. No point is doubled at the seam.
            float u = 6.2831853f * float(i) / float(n), v = 6.2831853f * float(j) / float(m);
            // 17 and 13 are whole numbers of waves, so the ripple meets itself where the angles
            // wrap. r stays between 0.98 and 1.02, well under the ring radius of 3.
            float r = 1 + 0.02f * std::sin(17 * u) * std::sin(13 * v);
            t.positions.push_back({(3 + r * std::cos(v)) * std::cos(u), (3 + r * std::cos(v)) * std::sin(u),
                                   r * std::sin(v)});
        }
    t.faces.reserve(size_t(n) * size_t(m));
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i)
        {
            // The last column and row wrap to 0, which closes the surface: with n = 1000, i = 999
            // and j = 0 the face is {999, 0, 1000, 1999}.
            int j1 = (j + 1) % m, i1 = (i + 1) % n;
            t.faces.push_back({j * n + i, j * n + i1, j1 * n + i1, j1 * n + i});
        }
    t.topologyChanged();
    return t;
}

const Mesh& torus1M()
{
    // Built at the first call. Callers fetch it before their loops, so the build is not timed.
    static Mesh m = torus(1000, 1000);
    return m;
}

// The step itself: edge table, new points and faces.
void BM_SubdivideStep1Mto4M(benchmark::State& state)
{
    const Mesh& in = torus1M();
    size_t quads = 0;
    for (auto _ : state)
    {
        Mesh out = ops::subdivideUnsynced(in, true, false);
        benchmark::DoNotOptimize(out.positions.data());
        quads = out.faces.size();
        // The result is dropped while the clock stands still, so freeing its arrays is not charged
        // to the step.
        state.PauseTiming();
        out = Mesh();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(quads);
    state.counters["threads"] = double(omp_get_max_threads());
}
// Wall time is what counts here, because CPU time would by default cover only the main thread and
// not the other OpenMP threads.
BENCHMARK(BM_SubdivideStep1Mto4M)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole divide, derived data included.
void BM_Subdivide1Mto4M(benchmark::State& state)
{
    const Mesh& in = torus1M();
    size_t quads = 0;
    for (auto _ : state)
    {
        Mesh out = ops::subdivide(in, true, false);
        benchmark::DoNotOptimize(out.positions.data());
        quads = out.faces.size();
        state.PauseTiming();
        out = Mesh();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(quads);
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_Subdivide1Mto4M)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where the whole divide spends its time: the step, the new level's
// adjacency, normals, the BVH with its pack and ray tree, and the pack and
// the ray tree alone (outside the timing). Milliseconds per part as counters.
double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DivideParts1Mto4M(benchmark::State& state)
{
    const Mesh& in = torus1M();
    double step = 0, adj = 0, norm = 0, bvh = 0, pack = 0, ray = 0;
    int runs = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        // Filled by the step and read by subdividedAdjacency, so it has to outlive both calls.
        ops::SubTopo t;
        Mesh out = ops::subdivideUnsynced(in, true, false, &t);
        out.ensureAttributes();
        step += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        // When the quick way from the step's tables reports failure, the full build runs instead,
        // and both count as adjacency time.
        if (!ops::subdividedAdjacency(in, t, out))
            out.buildAdjacency();
        adj += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        out.computeNormals();
        norm += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        out.buildBVH();
        bvh += msSince(t0);
        // Pausing stops only the benchmark's own clock; msSince reads steady_clock and goes on
        // measuring. The two parts below repeat work on the finished mesh, so they must not be
        // added to the four timed parts.
        state.PauseTiming();
        t0 = std::chrono::steady_clock::now();
        raytree::clear(out.rayTree);
        out.packBVH();
        pack += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        // The tree is emptied again so that the build starts from nothing; the clearing is inside
        // this part's time.
        raytree::clear(out.rayTree);
        raytree::build(out);
        ray += msSince(t0);
        benchmark::DoNotOptimize(out.positions.data());
        t = ops::SubTopo();
        out = Mesh();
        ++runs;
        state.ResumeTiming();
    }
    // Guards the division when the loop has not run at all.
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

// Three smooth steps from `quads` base quads (a square torus).
void BM_SubdivideThreeSteps(benchmark::State& state)
{
    // The side is rounded to a whole number, so the base may miss the argument slightly: 100000
    // gives 316 and 99,856 quads, 250000 gives exactly 500 x 500.
    int side = int(std::lround(std::sqrt(double(state.range(0)))));
    const Mesh in = torus(side, side);
    size_t quads = 0;
    for (auto _ : state)
    {
        Mesh a = ops::subdivideUnsynced(in, true, false);
        Mesh b = ops::subdivideUnsynced(a, true, false);
        Mesh out = ops::subdivideUnsynced(b, true, false);
        benchmark::DoNotOptimize(out.positions.data());
        quads = out.faces.size();
        state.PauseTiming();
        a = b = out = Mesh();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(quads);
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_SubdivideThreeSteps)->Arg(100000)->Arg(250000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10k deltas of a 1M level carried onto its 4M level: a stroke-sized patch
// of 100 x 100 points (arg 0) or points scattered over the whole level (arg 1).
void BM_CarryUpSparse10k(benchmark::State& state)
{
    const Mesh& coarse = torus1M();
    static Mesh fine = ops::subdivide(coarse, true, false);
    std::vector<ops::PointDelta> deltas;
    // A fixed seed gives the same scattered points on each run. A point may be drawn more than
    // once.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, int(coarse.positions.size()) - 1);
    for (int k = 0; k < 10000; ++k)
    {
        ops::PointDelta d;
        // The patch takes rows 400 to 499 and columns 300 to 399 of the 1000-wide grid: k = 0
        // gives point 400300, k = 9999 gives 499399.
        d.point = state.range(0) ? pick(rng) : (400 + k / 100) * 1000 + 300 + k % 100;
        d.dPos = {0, 0, 1e-7f};
        deltas.push_back(d);
    }
    size_t n = 0;
    for (auto _ : state)
    {
        std::vector<ops::PointDelta> out = ops::carryUpSparse(coarse, deltas, fine, true);
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["fineDeltas"] = double(n);
}
BENCHMARK(BM_CarryUpSparse10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
