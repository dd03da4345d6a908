// The user's own insert brush at each click and drag: an insert set brush
// made from 64 shown subtools of 4M polygons in all, a welded row of 500
// copies of a 2k-quad part along a path on the 1M-quad bumpy sphere, and one
// copy set down with projection on that sphere. Arg: OpenMP threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>

#include "bench/bench_meshes.h"
#include "core/prim.h"
#include "scene/insert_brush.h"
#include "scene/scene.h"
#include "scene/subtool.h"

namespace {

struct Threads
{
    int saved = omp_get_max_threads();
    explicit Threads(int n) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
};

// 64 shown spheres of 62,424 quads each (3,995,136 in all).
Scene& sixtyFourTools()
{
    static std::unique_ptr<Scene> scene = [] {
        auto s = std::make_unique<Scene>();
        const Mesh ball = prim::sphere(1, 102);
        s->reset(ball);
        for (int i = 1; i < 64; ++i) {
            auto t = std::make_unique<SubTool>();
            t->setMesh(Mesh(ball));
            s->tools.push_back(std::move(t));
        }
        return s;
    }();
    return *scene;
}

// The 1M-quad bumpy sphere as the active subtool, with a 1,944-quad block
// as the brush's part.
Scene& sphereWithBlock()
{
    static std::unique_ptr<Scene> scene = [] {
        auto s = std::make_unique<Scene>();
        s->reset(benchmesh::closedBumpySphere(408));  // 998,784 quads
        s->insertParts.resize(1);
        s->insertParts[0].name = "Block";
        insert::asPart(prim::cube(1, 18), s->insertParts[0].mesh);
        Mesh& m = s->activeTool()->mesh();
        if (!m.hasBVH())
            m.buildBVH();
        return s;
    }();
    return *scene;
}

void BM_InsertSetBrush64(benchmark::State& state)
{
    Threads threads(int(state.range(0)));
    Scene& scene = sixtyFourTools();
    for (auto _ : state) {
        const std::string answer = scene.insertCreate(true);
        benchmark::DoNotOptimize(answer.data());
    }
    state.counters["parts"] = double(scene.insertParts.size());
}
BENCHMARK(BM_InsertSetBrush64)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WeldedRow500OnSphere(benchmark::State& state)
{
    Threads threads(int(state.range(0)));
    Scene& scene = sphereWithBlock();
    scene.insertWeld = 1;
    scene.insertStretch = 1;
    scene.insertOverlap = 0;
    // Half a great circle over the top of the sphere: about 3.2 long.
    std::vector<vec3> points;
    for (int i = 0; i <= 8; ++i) {
        const float a = 3.14159265f * float(i) / 8;
        points.push_back(vec3(std::cos(a), std::sin(a), 0.1f));
    }
    const Mesh& surface = scene.activeTool()->mesh();
    const float size = 3.2f / 1000;  // copies 2 * size long
    int copies = 0;
    size_t faces = 0;
    for (auto _ : state) {
        Mesh row;
        float length = 0;
        std::string message;
        copies = scene.ownInsertAlong(points, size, false, &surface, row, length, message);
        faces = row.faces.size();
        benchmark::DoNotOptimize(row.positions.data());
    }
    state.counters["copies"] = double(copies);
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_WeldedRow500OnSphere)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OwnCopyProjected(benchmark::State& state)
{
    Threads threads(int(state.range(0)));
    Scene& scene = sphereWithBlock();
    scene.insertProjection = 1;
    scene.insertVariations = 0.5f;
    const Mesh& surface = scene.activeTool()->mesh();
    const vec3 at = normalize(vec3(0.3f, 1, 0.2f));
    for (auto _ : state) {
        Mesh out;
        scene.ownInsertPart(0.1f, at, at, surface, out);
        benchmark::DoNotOptimize(out.positions.data());
    }
}
BENCHMARK(BM_OwnCopyProjected)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
