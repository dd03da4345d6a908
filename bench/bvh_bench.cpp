// Face BVH benchmarks on the bumpy 4M-quad sphere: build, ray casts,
// proximity queries and refits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <omp.h>

#include "bench/bench_meshes.h"

namespace {

using benchmesh::sphere4M;

const Mesh& builtSphere4M()
{
    static Mesh m = [] {
        Mesh s = sphere4M();
        s.topologyChanged();
        return s;
    }();
    return m;
}

vec3 randomUnit(std::mt19937& rng)
{
    std::normal_distribution<float> g(0, 1);
    return normalize(vec3(g(rng), g(rng), g(rng)));
}

void BM_BuildBVH4M(benchmark::State& state)
{
    Mesh m = sphere4M();
    for (auto _ : state)
    {
        m.buildBVH();
        benchmark::DoNotOptimize(m.bvhNodes.data());
    }
    state.counters["quads"] = double(m.faces.size());
    state.counters["threads"] = omp_get_max_threads();
}
BENCHMARK(BM_BuildBVH4M)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1M rays from a sphere of radius 3 towards random points near the centre.
void BM_Raycast1M(benchmark::State& state)
{
    const Mesh& m = builtSphere4M();
    const int kRays = 1000000;
    std::vector<Ray> rays(kRays);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (Ray& r : rays)
    {
        r.origin = randomUnit(rng) * 3.0f;
        r.dir = normalize(vec3(u(rng), u(rng), u(rng)) - r.origin);
    }
    std::vector<float> t(kRays);
    for (auto _ : state)
    {
#pragma omp parallel for schedule(dynamic, 1024)
        for (int i = 0; i < kRays; ++i)
            t[size_t(i)] = m.raycast(rays[size_t(i)]).t;
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
    state.counters["threads"] = omp_get_max_threads();
}
BENCHMARK(BM_Raycast1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100k closest-point queries from points up to 0.1 off the surface.
void BM_ClosestPoint100k(benchmark::State& state)
{
    const Mesh& m = builtSphere4M();
    const int kQueries = 100000;
    std::vector<vec3> q(kQueries);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.9f, 1.1f);
    for (vec3& p : q)
        p = randomUnit(rng) * u(rng);
    std::vector<vec3> out(kQueries);
    for (auto _ : state)
    {
#pragma omp parallel for schedule(dynamic, 256)
        for (int i = 0; i < kQueries; ++i)
            out[size_t(i)] = m.closestPoint(q[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
    state.counters["threads"] = omp_get_max_threads();
}
BENCHMARK(BM_ClosestPoint100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Centres of a stroke's dabs: along a great circle of the sphere, a fifth
// of the brush radius apart, pulled onto the surface.
std::vector<vec3> strokeCentres(const Mesh& m, float radius, int count)
{
    std::vector<vec3> c;
    for (int i = 0; i < count; ++i)
    {
        float a = 0.2f * radius * float(i);
        c.push_back(m.closestPoint(vec3(std::cos(a), 0.3f, std::sin(a))));
    }
    return c;
}

// A brush-sized sphere (radius 0.1, about 10k points) per dab along a stroke.
void BM_VerticesInSphere10k(benchmark::State& state)
{
    const Mesh& m = builtSphere4M();
    std::vector<vec3> centres = strokeCentres(m, 0.1f, 1000);
    std::vector<int> out;
    size_t i = 0, found = 0;
    for (auto _ : state)
    {
        m.verticesInSphere(centres[i++ % centres.size()], 0.1f, out);
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_VerticesInSphere10k)->Unit(benchmark::kMicrosecond);

// The same sphere at random places: every query starts with a cold cache.
void BM_VerticesInSphere10kScattered(benchmark::State& state)
{
    const Mesh& m = builtSphere4M();
    std::vector<vec3> centres(256);
    std::mt19937 rng(13);
    for (vec3& c : centres)
        c = m.closestPoint(randomUnit(rng));
    std::vector<int> out;
    size_t i = 0, found = 0;
    for (auto _ : state)
    {
        m.verticesInSphere(centres[i++ % centres.size()], 0.1f, out);
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_VerticesInSphere10kScattered)->Unit(benchmark::kMicrosecond);

// Moves the ~10k points of one dab (as a stroke step does), then refits
// around them. The move is a small share of the time.
void BM_RefitAround10k(benchmark::State& state)
{
    Mesh m = builtSphere4M();
    std::vector<vec3> centres = strokeCentres(m, 0.1f, 200);
    std::vector<std::vector<int>> dabs(centres.size());
    for (size_t i = 0; i < centres.size(); ++i)
        m.verticesInSphere(centres[i], 0.1f, dabs[i]);
    size_t i = 0, moved = 0;
    float sign = 1;
    for (auto _ : state)
    {
        const std::vector<int>& pts = dabs[i++ % dabs.size()];
        if (i % dabs.size() == 0)
            sign = -sign;
        for (int v : pts)
            m.positions[size_t(v)] *= 1.0f + 0.002f * sign;
        m.refitAround(pts);
        moved += pts.size();
        benchmark::DoNotOptimize(m.bvhNodes.data());
    }
    state.counters["points"] = double(moved) / double(state.iterations());
}
BENCHMARK(BM_RefitAround10k)->Unit(benchmark::kMicrosecond);

void BM_RefitBVH4M(benchmark::State& state)
{
    Mesh m = builtSphere4M();
    for (auto _ : state)
    {
        m.refitBVH();
        benchmark::DoNotOptimize(m.bvhNodes.data());
    }
}
BENCHMARK(BM_RefitBVH4M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
