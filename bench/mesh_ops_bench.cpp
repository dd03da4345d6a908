// Whole-mesh operators on the warped sphere: decimation, voxel remesh, baked
// light and the small operators. Each case runs once untimed to warm up,
// then five timed repetitions of one run each (report the median); inputs
// are built outside the timed region.
//
// "sync_ms" is one Mesh::topologyChanged of the operator's result, timed on
// its own after the run on a copy that holds only the result's points, faces
// and attributes (so it builds every derived array afresh, as the operator's
// own last step does): the operators that change faces end with one, so
// their time less sync_ms is their own work.
#include <benchmark/benchmark.h>

#include <chrono>

#include <omp.h>

#include "bench/bench_check.h"
#include "bench/bench_meshes.h"
#include "ops/ops.h"

#ifdef DASKOLIN_BENCH_MESHOPT
#include <cfloat>

#include <meshoptimizer.h>
#endif

namespace {

Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

// n = 408: 998,784 quads or 1,997,568 triangles; n = 816: 3,995,136 quads.
const Mesh& tris1M()
{
    static Mesh m = built(benchmesh::warpedSphere(408, true));
    return m;
}
const Mesh& quads1M()
{
    static Mesh m = built(benchmesh::warpedSphere(408, false));
    return m;
}
const Mesh& quads4M()
{
    static Mesh m = built(benchmesh::warpedSphere(816, false));
    return m;
}

void counters(benchmark::State& state, const Mesh& out)
{
    state.counters["faces"] = double(out.faces.size());
    state.counters["points"] = double(out.positions.size());
    state.counters["threads"] = double(omp_get_max_threads());
}

#define OPS_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)

void BM_Decimate2MTrisTo10(benchmark::State& state)
{
    const Mesh& in = tris1M();
    ops::decimate(in, 0.1f);
    Mesh out;
    for (auto _ : state)
    {
        out = ops::decimate(in, 0.1f);
        benchmark::DoNotOptimize(out.faces.data());
    }
    counters(state, out);
    benchmesh::checked(state, out);
}
OPS_BENCH(BM_Decimate2MTrisTo10);

#ifdef DASKOLIN_BENCH_MESHOPT
// The same mesh and count through meshopt_simplify with no error limit (so
// the count decides), single-threaded, for the ratio of the two in one run.
void BM_PeerMeshoptSimplify2MTrisTo10(benchmark::State& state)
{
    const Mesh& in = tris1M();
    std::vector<unsigned int> idx;
    idx.reserve(in.faces.size() * 3);
    for (const Face& f : in.faces)
        for (int k = 0; k < 3; ++k)
            idx.push_back(unsigned(f[size_t(k)]));
    const size_t want = ops::decimateTarget(in.faces.size(), 0.1f) * 3;
    std::vector<unsigned int> out(idx.size());
    auto run = [&] {
        float err = 0;
        return meshopt_simplify(out.data(), idx.data(), idx.size(), &in.positions[0].x, in.positions.size(),
                                sizeof(vec3), want, FLT_MAX, 0, &err);
    };
    run();
    size_t got = 0;
    for (auto _ : state)
    {
        got = run();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["faces"] = double(got / 3);
    state.counters["threads"] = 1;
}
OPS_BENCH(BM_PeerMeshoptSimplify2MTrisTo10);
#endif

void BM_VoxelRemesh1M(benchmark::State& state)
{
    const Mesh& in = quads1M();
    const int res = int(state.range(0));
    ops::voxelRemesh(in, res, false);
    Mesh out;
    for (auto _ : state)
    {
        out = ops::voxelRemesh(in, res, false);
        benchmark::DoNotOptimize(out.faces.data());
    }
    counters(state, out);
    benchmesh::checked(state, out);
}
OPS_BENCH(BM_VoxelRemesh1M)->Arg(128)->Arg(256)->Arg(512);

void BM_BakeLight1M(benchmark::State& state)
{
    static Mesh m = quads1M();
    const std::vector<const Mesh*> occ = {&m};
    ops::bakeLight(m, occ, vec3(-0.45f, 0.8f, 0.55f), 24);
    for (auto _ : state)
    {
        ops::bakeLight(m, occ, vec3(-0.45f, 0.8f, 0.55f), 24);
        benchmark::DoNotOptimize(m.light.data());
    }
    counters(state, m);
}
OPS_BENCH(BM_BakeLight1M);

// Point edits on a copy of the 4M-quad sphere; the copy is untimed.
template <class Fn>
void pointEdit(benchmark::State& state, Fn&& fn)
{
    Mesh m = quads4M();
    fn(m);
    for (auto _ : state)
    {
        state.PauseTiming();
        m = quads4M();
        state.ResumeTiming();
        fn(m);
        benchmark::DoNotOptimize(m.positions.data());
    }
    counters(state, m);
}

void BM_Relax4M(benchmark::State& state)
{
    pointEdit(state, [](Mesh& m) { ops::relax(m, 1, 0.5f, true); });
}
OPS_BENCH(BM_Relax4M);

void BM_Inflate4M(benchmark::State& state)
{
    pointEdit(state, [](Mesh& m) { ops::inflate(m, 0.01f, true); });
}
OPS_BENCH(BM_Inflate4M);

void BM_SignedVolume4M(benchmark::State& state)
{
    const Mesh& m = quads4M();
    float v = ops::signedVolume(m);
    for (auto _ : state)
    {
        v = ops::signedVolume(m);
        benchmark::DoNotOptimize(v);
    }
    state.counters["volume"] = double(v);
    counters(state, m);
}
OPS_BENCH(BM_SignedVolume4M);

// Face edits on a copy of `in`; the copy is untimed, sync_ms is timed apart.
template <class Fn>
void faceEdit(benchmark::State& state, const Mesh& in, Fn&& fn)
{
    Mesh m = in;
    fn(m);
    double sync = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        m = in;
        state.ResumeTiming();
        fn(m);
        benchmark::DoNotOptimize(m.faces.data());
        state.PauseTiming();
        sync = benchmesh::syncMs(m);
        state.ResumeTiming();
    }
    state.counters["sync_ms"] = sync;
    counters(state, m);
}

void BM_Flip4M(benchmark::State& state)
{
    faceEdit(state, quads4M(), [](Mesh& m) { ops::flip(m); });
}
OPS_BENCH(BM_Flip4M);

void BM_Triangulate4M(benchmark::State& state)
{
    faceEdit(state, quads4M(), [](Mesh& m) { ops::triangulate(m); });
}
OPS_BENCH(BM_Triangulate4M);

// The 4M sphere with every face centred above y = 0.9 removed: one hole.
const Mesh& holed4M()
{
    static Mesh m = [] {
        Mesh s = benchmesh::warpedSphere(816, false);
        Mesh h;
        h.positions = s.positions;
        for (const Face& f : s.faces)
            if ((s.positions[size_t(f[0])].y + s.positions[size_t(f[2])].y) * 0.5f < 0.9f)
                h.faces.push_back(f);
        return built(std::move(h));
    }();
    return m;
}

void BM_CloseHoles4M(benchmark::State& state)
{
    faceEdit(state, holed4M(), [](Mesh& m) { ops::closeHoles(m); });
}
OPS_BENCH(BM_CloseHoles4M);

void BM_Mirror4M(benchmark::State& state)
{
    faceEdit(state, quads4M(), [](Mesh& m) { ops::mirror(m, 0); });
}
OPS_BENCH(BM_Mirror4M);

// Extract of the half above x = 0.
void BM_Extract4M(benchmark::State& state)
{
    static Mesh in = [] {
        Mesh m = quads4M();
        for (size_t v = 0; v < m.positions.size(); ++v)
            m.mask[v] = m.positions[v].x >= 0 ? 1.0f : 0.0f;
        return m;
    }();
    Mesh out = ops::extractFromMask(in, 0.02f);
    double sync = 0;
    for (auto _ : state)
    {
        out = ops::extractFromMask(in, 0.02f);
        benchmark::DoNotOptimize(out.faces.data());
        state.PauseTiming();
        sync = benchmesh::syncMs(out);
        state.ResumeTiming();
    }
    state.counters["sync_ms"] = sync;
    counters(state, out);
}
OPS_BENCH(BM_Extract4M);

}  // namespace
