// The releases of the screen-shape drags on the 4M-quad closed bumpy
// sphere, end to end through the viewport input (outline, screen view, the
// operation with its undo step, the sentence, the world scale): a show-only
// box, a 200-point show-only lasso, a 200-point mask lasso, a Clip Rect
// beside Scene::clipScreen alone, and one lasso frame adding a point.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "app/app.h"
#include "app/shape_drags.h"
#include "bench/bench_meshes.h"
#include "core/screen_view.h"

namespace
{
App& sphereApp()
{
    static App* app = [] {
        auto* a = new App();
        a->scene.reset(benchmesh::closedBumpySphere(817));  // 4.0M quads
        a->viewRect = {0, 0, 800, 600};
        a->updateScale();
        a->setView(0, 0);
        a->frameView();
        return a;
    }();
    return *app;
}

App::PointerInput pointer(vec2 p, bool down, bool pressed)
{
    App::PointerInput in;
    in.x = p.x;
    in.y = p.y;
    in.down[0] = down;
    in.pressed[0] = pressed;
    return in;
}

// A 200-point lasso round the middle of the view.
std::vector<vec2> ring()
{
    std::vector<vec2> pts;
    for (int i = 0; i < 200; ++i) {
        const float a = 2 * float(M_PI) * float(i) / 200;
        pts.push_back(vec2(400 + 150 * std::cos(a), 300 + 120 * std::sin(a)));
    }
    return pts;
}

// Presses, draws the shape untimed, then times the release frame and
// takes the step back untimed.
void release(benchmark::State& state, const std::vector<vec2>& shape, int show, int mask, int clip)
{
    App& app = sphereApp();
    const int threads = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        app.setTool(-1, -1, mask, 0);
        app.showTool = show;
        app.clipTool = clip;
        app.viewportInput(pointer(shape.front(), true, true));
        for (size_t i = 1; i < shape.size(); ++i) app.viewportInput(pointer(shape[i], true, false));
        state.ResumeTiming();
        app.viewportInput(pointer(shape.back(), false, false));
        state.PauseTiming();
        if (!app.scene.undoStack.empty()) app.scene.undo();
        app.scene.redoStack.clear();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(app.scene.activeTool()->mesh().faces.size());
    omp_set_num_threads(threads);
}

void BM_ShowOnlyBoxRelease4M(benchmark::State& state)
{
    release(state, {vec2(250, 150), vec2(400, 250), vec2(550, 450)}, 2, 0, 0);
}
void BM_ShowOnlyLassoRelease4M(benchmark::State& state)
{
    release(state, ring(), 1, 0, 0);
}
void BM_MaskLassoRelease4M(benchmark::State& state)
{
    release(state, ring(), 0, 1, 0);
}
void BM_ClipRectRelease4M(benchmark::State& state)
{
    release(state, {vec2(330, 230), vec2(470, 370)}, 0, 0, 2);
}

// Scene::clipScreen alone with what the Clip Rect release hands it.
void BM_ClipScreenAlone4M(benchmark::State& state)
{
    App& app = sphereApp();
    const int threads = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    const shapes::Clip c = shapes::clipOf(vec2(330, 230), vec2(470, 370), app.viewRect, 2);
    for (auto _ : state) {
        const int n = app.scene.clipScreen(screenView(app.camera, c.aspect), c.aspect, c.shape, c.a, c.b, c.radius,
                                           false, 0, false);
        benchmark::DoNotOptimize(n);
        state.PauseTiming();
        if (!app.scene.undoStack.empty()) app.scene.undo();
        app.scene.redoStack.clear();
        state.ResumeTiming();
    }
    omp_set_num_threads(threads);
}

// One held frame of a show-only lasso that adds a fixed point.
void BM_LassoFrameAddsPoint(benchmark::State& state)
{
    App& app = sphereApp();
    app.setTool(-1, -1, 0, 0);
    app.showTool = 1;
    app.viewportInput(pointer(vec2(400, 300), true, true));
    float x = 400;
    for (auto _ : state) {
        x += 4;
        if (x > 700) {
            state.PauseTiming();
            app.shapePoints.resize(2);
            x = 404;
            state.ResumeTiming();
        }
        app.viewportInput(pointer(vec2(x, 300), true, false));
    }
    state.counters["points"] = double(app.shapePoints.size());
    app.shapePoints.clear();
    app.showDrag = false;
    app.dragMode = 0;
}

#define SHAPE_BENCH(fn) BENCHMARK(fn)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
SHAPE_BENCH(BM_ShowOnlyBoxRelease4M);
SHAPE_BENCH(BM_ShowOnlyLassoRelease4M);
SHAPE_BENCH(BM_MaskLassoRelease4M);
SHAPE_BENCH(BM_ClipRectRelease4M);
SHAPE_BENCH(BM_ClipScreenAlone4M);
BENCHMARK(BM_LassoFrameAddsPoint)->Unit(benchmark::kMicrosecond);
}  // namespace
