// Ball-figure skins and posing on a 200-ball figure whose solid has about
// 1M quads: the unified skin at 128 and 400 cells, its voxel step alone, the
// adaptive skin at 3000 polygons, and binding and re-posing a 1M-point mesh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <omp.h>

#include "bench/bench_check.h"
#include "core/prim.h"
#include "ops/ops.h"
#include "scene/scene.h"

#ifdef DASKOLIN_BENCH_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/global_control.h>
#endif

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

#ifdef DASKOLIN_BENCH_OPENVDB
// The peer's narrow-band level set (half width 3 cells) and mesher on the
// same solid, with the same cell size and as many threads.
void BM_MorvSkinVoxelStepOpenVDB(benchmark::State& state)
{
    Scene& s = skinScene();
    const Mesh solid = s.morvSolid(s.activeFigure()->ballFigure);
    openvdb::initialize();
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(omp_get_max_threads()));
    std::vector<openvdb::Vec3s> points;
    points.reserve(solid.positions.size());
    for (const vec3& p : solid.positions) points.emplace_back(p.x, p.y, p.z);
    std::vector<openvdb::Vec3I> tris;
    std::vector<openvdb::Vec4I> quads;
    for (const Face& f : solid.faces) {
        if (f[3] >= 0)
            quads.emplace_back(unsigned(f[0]), unsigned(f[1]), unsigned(f[2]), unsigned(f[3]));
        else
            tris.emplace_back(unsigned(f[0]), unsigned(f[1]), unsigned(f[2]));
    }
    if (!tris.empty()) {
        state.SkipWithError("the solid has triangles");
        return;
    }
    vec3 lo, hi;
    solid.bounds(lo, hi);
    const double extent = std::max({double(hi.x - lo.x), double(hi.y - lo.y), double(hi.z - lo.z)});
    const openvdb::math::Transform::Ptr xf = openvdb::math::Transform::createLinearTransform(extent / double(state.range(0)));
    size_t faces = 0;
    for (auto _ : state) {
        const openvdb::FloatGrid::Ptr grid =
            openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*xf, points, quads, float(openvdb::LEVEL_SET_HALF_WIDTH));
        std::vector<openvdb::Vec3s> outPoints;
        std::vector<openvdb::Vec3I> outTris;
        std::vector<openvdb::Vec4I> outQuads;
        openvdb::tools::volumeToMesh(*grid, outPoints, outTris, outQuads, 0.0, 0.0);
        faces = outTris.size() + outQuads.size();
    }
    state.counters["faces"] = double(faces);
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_MorvSkinVoxelStepOpenVDB)->Arg(128)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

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

// One ball-radius edit with the adaptive preview on: the rebuild remakes the
// shown skin. Arg 0: the standing figure next to the start-up sphere, its
// hand's ball (ball 8) growing and shrinking by turns; 1: the 200-ball
// figure, its ball 5 so.
void BM_MorvAdaptiveEdit(benchmark::State& state)
{
    static Scene standing;
    if (!standing.activeFigure()) {
        standing.morvFigure();
        standing.undoStack.clear();
    }
    Scene& s = state.range(0) == 0 ? standing : skinScene();
    SubTool* t = s.activeFigure();
    const int ball = state.range(0) == 0 ? 8 : 5;
    const float r = t->ballFigure.balls[size_t(ball)].radius;
    t->ballFigure.skinPreview = 2;
    s.morvRebuild(t);
    int k = 0;
    for (auto _ : state) s.morvRadius(ball, r * (++k % 2 ? 1.1f : 1.0f), false);
    state.counters["faces"] = double(t->mesh().faces.size());
    state.counters["preview"] = double(t->ballFigure.skinPreview);
    state.counters["threads"] = double(omp_get_max_threads());
    t->ballFigure.balls[size_t(ball)].radius = r;
    t->ballFigure.skinPreview = 0;
    s.morvRebuild(t);
}
BENCHMARK(BM_MorvAdaptiveEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
