// DuriVozi stages on the closed bumpy warped cube-sphere: the ladder with its
// colours and both field solves, and the clean-up routines against a
// 1M-triangle source.
#include <benchmark/benchmark.h>

#include <cmath>

#include <omp.h>

#include "bench/bench_meshes.h"
#include "ops/durivozi.h"

namespace {

// The shared warped sphere with its adjacency, normals and face BVH.
Mesh warpedSphere(int n, bool triangles)
{
    Mesh m = benchmesh::warpedSphere(n, triangles);
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

const Mesh& sphereTris1M()
{
    static const Mesh m = warpedSphere(290, true);  // 1,009,200 triangles
    return m;
}

const Mesh& sphereQuads(int n)
{
    static Mesh m82 = warpedSphere(82, false), m91, m183;
    if (n == 82)
        return m82;
    if (n == 91)
    {
        if (m91.positions.empty())
            m91 = warpedSphere(91, false);
        return m91;
    }
    if (m183.positions.empty())
        m183 = warpedSphere(183, false);
    return m183;
}

double totalArea(const Mesh& m)
{
    double a = 0;
    for (size_t f = 0; f < m.faces.size(); ++f)
        a += flow::faceArea(m, int(f));
    return a;
}

// The grid step of a request for `quads` quads (worked at a quarter of the
// count, then divided once).
float gridStep(const Mesh& m, int quads) { return float(std::sqrt(totalArea(m) / (quads * 0.25))); }

struct Threads
{
    int saved = omp_get_max_threads();
    explicit Threads(int n) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
};

// Ladder, colours, bends 0.5 and both field solves from rung 0.
// Args: sphere n, request in quads, symmetry, threads.
void BM_DuriVoziFields(benchmark::State& state)
{
    const Mesh& m = sphereQuads(int(state.range(0)));
    const float s = gridStep(m, int(state.range(1)));
    const bool symmetry = state.range(2) != 0;
    Threads t(int(state.range(3)));
    const flow::Level rung0 = flow::rungFromMesh(m);
    size_t rungs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<flow::Level> ladder{rung0};
        state.ResumeTiming();
        flow::buildLadder(ladder, s / 4, symmetry);
        flow::bendLadder(ladder, 0.5f);
        flow::solveFields(ladder, s, symmetry);
        benchmark::DoNotOptimize(ladder[0].posField.data());
        rungs = ladder.size();
        state.PauseTiming();
        ladder.clear();
        state.ResumeTiming();
    }
    state.counters["points"] = double(m.positions.size());
    state.counters["rungs"] = double(rungs);
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_DuriVoziFields)
    ->ArgNames({"n", "quads", "sym", "threads"})
    ->Args({82, 10000, 0, 8})
    ->Args({82, 10000, 0, 1})
    ->Args({82, 10000, 1, 8})
    ->Args({82, 10000, 1, 1})
    ->Args({183, 50000, 0, 8})
    ->Args({183, 50000, 0, 1})
    ->Args({183, 50000, 1, 8})
    ->Args({183, 50000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The ladder and colours alone. Args: sphere n, request, symmetry, threads.
void BM_DuriVoziLadder(benchmark::State& state)
{
    const Mesh& m = sphereQuads(int(state.range(0)));
    const float s = gridStep(m, int(state.range(1)));
    Threads t(int(state.range(3)));
    const flow::Level rung0 = flow::rungFromMesh(m);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<flow::Level> ladder{rung0};
        state.ResumeTiming();
        flow::buildLadder(ladder, s / 4, state.range(2) != 0);
        benchmark::DoNotOptimize(ladder.back().byColor.data());
        state.PauseTiming();
        ladder.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DuriVoziLadder)
    ->ArgNames({"n", "quads", "sym", "threads"})
    ->Args({183, 50000, 1, 8})
    ->Args({183, 50000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 50k points of the n = 91 sphere onto the 1M-triangle source.
void BM_DuriVoziProjectToSource(benchmark::State& state)
{
    const Mesh& src = sphereTris1M();
    const Mesh& base = sphereQuads(91);
    const float s = gridStep(src, 50000);
    Threads t(int(state.range(0)));
    Mesh m = base;
    for (auto _ : state)
    {
        state.PauseTiming();
        m.positions = base.positions;
        state.ResumeTiming();
        flow::projectToSource(m, src, s, true);
        benchmark::DoNotOptimize(m.positions.data());
    }
    state.counters["points"] = double(m.positions.size());
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_DuriVoziProjectToSource)->ArgName("threads")->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two passes of relaxProject of the n = 91 sphere against the source.
void BM_DuriVoziRelaxProject(benchmark::State& state)
{
    const Mesh& src = sphereTris1M();
    const Mesh& base = sphereQuads(91);
    const float s = gridStep(src, 50000);
    Threads t(int(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        Mesh m = base;
        state.ResumeTiming();
        flow::relaxProject(m, src, s, 2);
        benchmark::DoNotOptimize(m.positions.data());
        state.PauseTiming();
        m = Mesh();
        state.ResumeTiming();
    }
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_DuriVoziRelaxProject)->ArgName("threads")->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// closeAll on the 200k-point sphere with 1,000 faces taken out, evenly spread.
void BM_DuriVoziCloseAll(benchmark::State& state)
{
    const Mesh& src = sphereQuads(183);
    const float s = gridStep(src, 50000);
    Threads t(int(state.range(0)));
    Mesh holed = src;
    {
        const size_t F = holed.faces.size(), step = F / 1000;
        std::vector<Face> keep;
        for (size_t f = 0; f < F; ++f)
            if (f % step != step / 2 || f / step >= 1000)
                keep.push_back(holed.faces[f]);
        holed.faces = keep;
        holed.groups.assign(keep.size(), 0);
    }
    int fills = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Mesh m = holed;
        state.ResumeTiming();
        fills = flow::closeAll(m, src, s);
        benchmark::DoNotOptimize(m.faces.data());
        state.PauseTiming();
        m = Mesh();
        state.ResumeTiming();
    }
    state.counters["fills"] = fills;
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_DuriVoziCloseAll)->ArgName("threads")->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
