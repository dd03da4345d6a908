// Ball-figure skins and posing on a 200-ball figure whose solid has about
// 1M quads: the unified skin at 128 and 400 cells, its voxel step alone, the
// adaptive skin at 3000 polygons, and binding and re-posing a 1M-point mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <omp.h>

#include "bench/bench_check.h"
#include "core/prim.h"
#include "ops/ops.h"
#include "scene/scene.h"

namespace {

// The start-up sphere made a 1M-point mesh, with a figure of 200 balls in
// chains of 10 inside it, the figure active.
Scene& skinScene()
{
    static Scene s;
    if (s.activeFigure()) return s;
    s.tools[0]->setMesh(prim::sphere(2, 408));
    s.morvNew();
    std::vector<MorvBall>& balls = s.activeFigure()->ballFigure.balls;
    balls.clear();
    for (int i = 0; i < 200; ++i) {
        const float a = 2.39996f * float(i);
        const float r = 0.1f + 0.02f * std::sin(float(i));
        const vec3 c(std::cos(a) * (0.4f + 0.004f * float(i)), 0.005f * float(i) - 0.5f,
                     std::sin(a) * (0.4f + 0.004f * float(i)));
        const int parent = i == 0 ? -1 : i % 10 == 0 ? (i / 10) * 3 % i : i - 1;
        balls.push_back(MorvBall{c, r, parent});
    }
    s.morvRebuild(s.activeTool());
    s.undoStack.clear();
    return s;
}

void BM_MorvUnifiedSkin(benchmark::State& state)
{
    Scene& s = skinScene();
    MorvSub f = s.activeFigure()->ballFigure;
    f.unifiedResolution = int(state.range(0));
    std::string why;
    Mesh skin;
    for (auto _ : state) skin = s.morvSkinMesh(f, false, why);
    state.counters["faces"] = double(skin.faces.size());
    state.counters["solid_faces"] = double(s.morvSolid(f).faces.size());
    state.counters["threads"] = double(omp_get_max_threads());
    benchmesh::checked(state, skin);
}
BENCHMARK(BM_MorvUnifiedSkin)->Arg(128)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The voxel step of the skin alone, to put beside the peer's remesh at the
// same cell count.
void BM_MorvSkinVoxelStep(benchmark::State& state)
{
    Scene& s = skinScene();
    const Mesh solid = s.morvSolid(s.activeFigure()->ballFigure);
    size_t faces = 0;
    for (auto _ : state) faces = ops::voxelRemesh(solid, int(state.range(0)), false).faces.size();
    state.counters["faces"] = double(faces);
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_MorvSkinVoxelStep)->Arg(128)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MorvAdaptiveSkin(benchmark::State& state)
{
    Scene& s = skinScene();
    MorvSub f = s.activeFigure()->ballFigure;
    f.adaptivePolygons = 3000;
    std::string why;
    size_t faces = 0;
    for (auto _ : state) faces = s.morvSkinMesh(f, true, why).faces.size();
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_MorvAdaptiveSkin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MorvRigBind1M(benchmark::State& state)
{
    Scene& s = skinScene();
    s.morvRigSelect(0);
    for (auto _ : state) {
        s.morvRigBind(true);
        state.PauseTiming();
        s.undoStack.clear();
        state.ResumeTiming();
    }
    state.counters["points"] = double(s.rigRest.size());
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_MorvRigBind1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// One drag frame's re-pose: ball 5 moves up or down by 0.05 before each.
void BM_MorvRigRepose1M(benchmark::State& state)
{
    Scene& s = skinScene();
    if (!s.rigBound) {
        s.morvRigSelect(0);
        s.morvRigBind(true);
        s.undoStack.clear();
    }
    MorvBall& ball = s.activeFigure()->ballFigure.balls[5];
    float step = 0.05f;
    for (auto _ : state) {
        ball.center.y += step;
        step = -step;
        s.morvRigApply();
    }
    state.counters["points"] = double(s.rigRest.size());
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_MorvRigRepose1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
