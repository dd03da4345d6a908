// Drawn topology of a ball figure: the polygon count a click reports on a
// taken 20000-point quad topology at max strip 4 and 6 (one thread), the
// topology mesh of 5000 drawn quads subdivided twice and projected after
// every step onto the 1M-quad bumpy sphere, and the closest-point queries
// that projection makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <omp.h>

#include "bench/bench_meshes.h"
#include "scene/scene.h"

namespace {

// n x n quads in z = 0, (n + 1)^2 points.
Mesh quadGrid(int n)
{
    Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.addVertex(vec3(float(i), float(j), 0));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            m.addFace(a, a + 1, a + n + 2, a + n + 1, 0);
        }
    m.ensureAttributes();
    m.topologyChanged();
    m.computeNormals();
    return m;
}

// A figure holding the polygons of a 140 x 140 quad grid (19881 points).
Scene& takenScene()
{
    static Scene s;
    if (s.activeFigure()) return s;
    s.reset(quadGrid(140));
    s.morvNew();
    s.morvTopoTake(0);
    return s;
}

void BM_TopoClickCount(benchmark::State& state)
{
    Scene& s = takenScene();
    MorvSub& f = s.activeFigure()->ballFigure;
    f.topoMaxStrip = int(state.range(0));
    size_t faces = 0;
    for (auto _ : state) {
        faces = s.morvTopoFaces(f).size();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["points"] = double(f.topoPoints.size());
    state.counters["polygons"] = double(faces);
}
BENCHMARK(BM_TopoClickCount)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

// The 1M-quad bumpy sphere with a figure whose topology is a 71 x 71 quad
// patch (5041 quads) laid on the sphere around +z.
Scene& projectScene()
{
    static Scene s;
    if (s.activeFigure()) return s;
    s.reset(benchmesh::closedBumpySphere(408));  // 6 * 408^2 = 1.0M quads
    s.morvNew();
    s.morvTopoReady();
    MorvSub& f = s.activeFigure()->ballFigure;
    const int n = 71;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const vec3 dir = normalize(vec3(float(i) / n - 0.5f, float(j) / n - 0.5f, 1));
            vec3 p = dir, normal = dir;
            s.morvTopoNearest(dir, 1e30f, p, normal);
            f.topoPoints.push_back(p);
            f.topoNormals.push_back(dir);
        }
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const int a = j * (n + 1) + i;
            if (i < n) f.topoEdges.push_back({a, a + 1});
            if (j < n) f.topoEdges.push_back({a, a + n + 1});
        }
    f.topoPresubdiv = 2;
    f.topoMulti = true;
    return s;
}

void BM_TopoMeshProjected(benchmark::State& state)
{
    Scene& s = projectScene();
    const MorvSub& f = s.activeFigure()->ballFigure;
    size_t faces = 0;
    for (auto _ : state) {
        std::string message;
        faces = s.morvTopoMesh(f, message).faces.size();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = double(faces);
    state.counters["threads"] = omp_get_max_threads();
}
BENCHMARK(BM_TopoMeshProjected)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100k closest-point queries on the drawing surfaces from points between
// 0.85 and 1.0 of the radius (as the peer's near queries), no distance limit.
void BM_TopoNearest100k(benchmark::State& state)
{
    Scene& s = projectScene();
    const int kQueries = 100000;
    std::vector<vec3> q(kQueries);
    std::mt19937 rng(0xC105E57);
    std::normal_distribution<float> g(0, 1);
    std::uniform_real_distribution<float> u(0.85f, 1.0f);
    for (vec3& p : q) p = normalize(vec3(g(rng), g(rng), g(rng))) * u(rng);
    std::vector<vec3> out(kQueries);
    for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 256)
        for (int i = 0; i < kQueries; ++i) {
            vec3 normal;
            s.morvTopoNearest(q[size_t(i)], 1e30f, out[size_t(i)], normal);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
    state.counters["threads"] = omp_get_max_threads();
}
BENCHMARK(BM_TopoNearest100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
