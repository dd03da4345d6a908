// The viewport tools on the 1M-quad closed bumpy sphere: one frame of a
// last-stroke move drag laying a 60-dab Standard stroke again, a Curve Mode
// press among 100 curves of 400 points, and a stamp click with X symmetry.
#include <cmath>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "app/app.h"
#include "app/viewport_tools.h"
#include "bench/bench_meshes.h"

namespace
{
// An app without a window looking head on at the sphere through an
// 800 x 600 view, the brush radius 0.09 (about 2000 points under it).
App& sphereApp()
{
    static App* app = [] {
        auto* a = new App();
        a->scene.reset(benchmesh::closedBumpySphere(408));  // 998,784 quads
        a->viewRect = {0, 0, 800, 600};
        a->updateScale();
        a->setView(0, 0);
        a->frameView();
        a->drawSize = 0.09f / a->modelRadius;
        a->brush.kind = kBrushStandard;
        a->brush.radius = 0.09f;
        return a;
    }();
    return *app;
}

App::PointerInput pointer(float x, float y, bool down, bool pressed)
{
    App::PointerInput in;
    in.x = x;
    in.y = y;
    in.down[0] = down;
    in.pressed[0] = pressed;
    return in;
}

int64_t countPoints(const App& app)
{
    const Mesh& m = app.scene.tools[0]->mesh();
    const vec3 c = app.scene.lastStroke->points.front();
    int64_t n = 0;
    for (const vec3& p : m.positions) n += length(p - c) < app.brush.radius;
    return n;
}

void BM_LastStrokeMoveFrame(benchmark::State& state)
{
    App& app = sphereApp();
    const int threads = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    // A 60-dab stroke across the front: 60 spacings of 0.12 radii.
    StrokeRec rec;
    rec.settings = app.brush;
    const float step = rec.settings.spacing * rec.settings.radius;
    for (int i = 0; i <= 60; ++i) {
        const float x = (float(i) - 30) * step;
        rec.points.push_back(vec3(x, 0.05f, std::sqrt(1 - x * x - 0.0025f)));
    }
    app.scene.transformLast(rec);
    app.lastTool = 1;
    app.viewportInput(pointer(400, 300, true, true));
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        app.viewportInput(pointer(400 + float(frame % 20), 300, true, false));
    }
    app.viewportInput(pointer(400, 300, false, false));
    state.counters["points_under_brush"] = double(countPoints(app));
    app.scene.undo();
    app.scene.redoStack.clear();
    omp_set_num_threads(threads);
}
BENCHMARK(BM_LastStrokeMoveFrame)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_CurveModePress(benchmark::State& state)
{
    App& app = sphereApp();
    const int threads = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    // 100 curves of 400 points on the sphere, none under the pointer.
    app.scene.curves.assign(100, StrokeCurve());
    for (int c = 0; c < 100; ++c) {
        const float lat = -1.2f + 2.4f * float(c) / 99;
        for (int j = 0; j < 400; ++j) {
            const float lon = 0.3f + 5.7f * float(j) / 399;
            app.scene.curves[size_t(c)].points.push_back(
                vec3(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)));
        }
    }
    app.curveMode = true;
    const float x = 400, y = 300;
    int grabbed = 0;
    for (auto _ : state) {
        const MeshHit hit = activeHit(app.scene, app.camera.ray(x, y, 800, 600));
        grabbed = app.curveModePress(hit, x, y);
        app.curvePoints.clear();
    }
    state.counters["state"] = grabbed;
    app.scene.curves.clear();
    app.curveMode = false;
    omp_set_num_threads(threads);
}
BENCHMARK(BM_CurveModePress)->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1);

void BM_StampClickSymX(benchmark::State& state)
{
    App& app = sphereApp();
    const int threads = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    app.setTool(-1, 2, 0, 0);
    app.brush.symX = 1;
    const MeshHit hit = activeHit(app.scene, app.camera.ray(460, 280, 800, 600));
    for (auto _ : state) {
        app.stampClick(hit, false);
        state.PauseTiming();
        while (!app.scene.undoStack.empty()) app.scene.undo();
        app.scene.redoStack.clear();
        state.ResumeTiming();
    }
    app.setTool(-1, -1, 0, 0);
    omp_set_num_threads(threads);
}
BENCHMARK(BM_StampClickSymX)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
}  // namespace
