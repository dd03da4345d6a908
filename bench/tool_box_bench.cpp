// The position and size sliders on a 4M-quad subtool: their seven getters
// per frame with the box cached and with it recomputed; and the box, Check
// Mesh and Weld Points as command, word and operation alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "bench/bench_meshes.h"
#include "script/script.h"

namespace
{
App& app()
{
    static std::unique_ptr<App> a = [] {
        auto p = std::make_unique<App>();
        p->env.scene = &p->scene;
        p->env.view = &p->view;
        p->env.camera = &p->camera;
        p->buildCommands();
        p->heldLeft = 0;
        p->scene.reset(benchmesh::sphere4M());
        return p;
    }();
    return *a;
}

const char* const kBoxSliders[] = {"geometry.x_position", "geometry.y_position", "geometry.z_position",
                                   "geometry.xyz_size",   "geometry.x_size",     "geometry.y_size",
                                   "geometry.z_size"};

// The seven getters as the palette calls them once a frame.
float drawSliders(App& a)
{
    static Command* sliders[7] = {};
    if (!sliders[0])
        for (int k = 0; k < 7; ++k) sliders[k] = a.item(kBoxSliders[k]);
    float sum = 0;
    for (Command* c : sliders) sum += c->get();
    return sum;
}

std::string line(const std::string& text)
{
    Args args;
    tokenize(text, args.words);
    return runLine(app().env, args);
}

void BM_BoxSlidersCached(benchmark::State& state)
{
    App& a = app();
    drawSliders(a);
    for (auto _ : state) benchmark::DoNotOptimize(drawSliders(a));
}
BENCHMARK(BM_BoxSlidersCached)->Unit(benchmark::kMicrosecond);

// Every frame 31 frames on: each frame walks the points once.
void BM_BoxSlidersRecompute(benchmark::State& state)
{
    App& a = app();
    for (auto _ : state) {
        a.frameNo += 31;
        benchmark::DoNotOptimize(drawSliders(a));
    }
}
BENCHMARK(BM_BoxSlidersRecompute)->Unit(benchmark::kMillisecond);

// Moving the subtool by 0.5 and back: the slider let go (0), the word (1),
// the operation alone (2). Three moves each, as Weld Points: one move takes
// about a second, and a figure of one move is mostly the machine's noise.
void BM_PositionAndSize(benchmark::State& state)
{
    App& a = app();
    const int how = int(state.range(0));
    Command& x = *a.item("geometry.x_position");
    // One move first, untimed: the first move of the process also takes
    // its memory from the system, a cost that would otherwise fall on
    // whichever of the three runs first.
    a.scene.setToolBox(a.scene.toolCenter(), a.scene.toolSize());
    a.scene.undoStack.clear();
    float to = 0.5f;
    for (auto _ : state) {
        if (how == 0) {
            x.set(to);
            a.boxTick();
        } else if (how == 1) {
            line("geometry position " + std::to_string(to) + " 0 0");
        } else {
            a.scene.setToolBox(vec3(to, 0, 0), a.scene.toolSize());
        }
        to = -to;
        state.PauseTiming();
        a.scene.undoStack.clear();
        state.ResumeTiming();
    }
    state.SetLabel(how == 0 ? "command" : how == 1 ? "word" : "operation");
}
BENCHMARK(BM_PositionAndSize)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Check Mesh and Weld Points: command (0), word (1), operation alone (2).
void BM_CheckMesh(benchmark::State& state)
{
    App& a = app();
    const int how = int(state.range(0));
    Command& c = *a.item("geometry.check_mesh");
    for (auto _ : state) {
        if (how == 0)
            a.fire(c);
        else if (how == 1)
            benchmark::DoNotOptimize(line("geometry check"));
        else
            benchmark::DoNotOptimize(a.scene.checkMesh());
    }
    state.SetLabel(how == 0 ? "command" : how == 1 ? "word" : "operation");
}
BENCHMARK(BM_CheckMesh)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_WeldPoints(benchmark::State& state)
{
    App& a = app();
    const int how = int(state.range(0));
    Command& c = *a.item("geometry.weld_points");
    // One weld and its undo first, untimed: the first weld of the process
    // also takes its memory from the system, a cost that would otherwise
    // fall on whichever of the three runs first.
    a.scene.topoWeld(0.00001f);
    if (!a.scene.undoStack.empty()) a.scene.undo();
    a.scene.redoStack.clear();
    for (auto _ : state) {
        if (how == 0)
            a.fire(c);
        else if (how == 1)
            benchmark::DoNotOptimize(line("geometry weld"));
        else
            benchmark::DoNotOptimize(a.scene.topoWeld(0.00001f));
        state.PauseTiming();
        if (!a.scene.undoStack.empty()) a.scene.undo();
        a.scene.redoStack.clear();
        state.ResumeTiming();
    }
    state.SetLabel(how == 0 ? "command" : how == 1 ? "word" : "operation");
}
BENCHMARK(BM_WeldPoints)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
