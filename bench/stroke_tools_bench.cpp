// Depth grab of the 4M-quad sphere filling a 1024 x 1024 view, alpha to mesh
// at resolution 512 with 10 smoothing rounds, and curves along the borders
// of about 1000 polygroups on the 4M-quad sphere.
#include <benchmark/benchmark.h>
#include <omp.h>

#include "bench/bench_scene.h"
#include "sculpt/alpha_mesh.h"
#include "sculpt/brushimg.h"

namespace {

void BM_GrabDepth(benchmark::State& state)
{
    Scene& scene = benchmesh::sphereScene();
    Camera cam;
    cam.distance = 2.8f;  // the unit sphere fills the view's height
    cam.yaw = 0.3f;
    cam.pitch = 0.2f;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    size_t hits = 0;
    for (auto _ : state)
    {
        BrushImagePtr img = grabDepth(scene, cam, 1024, 1);
        hits = 0;
        for (float g : img->grey)
            hits += g > 0;
        benchmark::DoNotOptimize(img);
    }
    omp_set_num_threads(threads);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_GrabDepth)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_AlphaMesh(benchmark::State& state)
{
    const BrushImagePtr alpha = builtinAlpha(builtinAlphaNames()[0], 512);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    size_t faces = 0;
    for (auto _ : state)
    {
        Mesh m = alphaMesh(*alpha, 512, 0.25f, 10, false);
        faces = m.faceCount();
        benchmark::DoNotOptimize(m);
    }
    omp_set_num_threads(threads);
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_AlphaMesh)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The bench sphere with its six grids cut into 13 x 13 blocks of groups.
Scene& groupedSphere()
{
    static Scene* scene = [] {
        auto* s = new Scene();
        Mesh m = benchmesh::sphere4M();
        const int n = 817, blocks = 13;
        for (size_t f = 0; f < m.faceCount(); ++f)
        {
            const int side = int(f / (size_t(n) * n)), j = int(f / n % n), i = int(f % n);
            m.groups[f] = 1 + side * blocks * blocks + (j * blocks / n) * blocks + i * blocks / n;
        }
        m.topologyChanged();
        s->reset(std::move(m));
        return s;
    }();
    return *scene;
}

void BM_CurveFrameGroups(benchmark::State& state)
{
    Scene& scene = groupedSphere();
    size_t curves = 0;
    for (auto _ : state)
    {
        scene.curvesDelete();
        benchmark::DoNotOptimize(scene.curveFrame(false, true, false));
        curves = scene.curves.size();
    }
    state.counters["curves"] = double(curves);
}
BENCHMARK(BM_CurveFrameGroups)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
