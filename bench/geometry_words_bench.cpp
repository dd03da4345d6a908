// The Geometry commands and the level and mask words end to end against the
// scene operations they call, on closed bumpy spheres: 1M quads for the
// level steps, 4M for the mask words; and the Geometry palette's per-frame
// work (notes, the level slider's maximum, lit tests) on 4M quads.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "bench/bench_meshes.h"
#include "script/script.h"

namespace
{
// One app with the whole catalogue; its subtool is replaced per benchmark.
App& app()
{
    static std::unique_ptr<App> a = [] {
        auto p = std::make_unique<App>();
        p->env.scene = &p->scene;
        p->env.view = &p->view;
        p->env.camera = &p->camera;
        p->buildCommands();
        return p;
    }();
    return *a;
}

const Mesh& sphere1M()
{
    static Mesh m = benchmesh::closedBumpySphere(408);  // 6 * 408^2 = 1.0M quads
    return m;
}

const Mesh& sphere4MClosed()
{
    static Mesh m = benchmesh::closedBumpySphere(817);  // 4.0M quads
    return m;
}

// The app's scene with one subtool of `m` (made again only when it changed).
Scene& sceneWith(const Mesh& m)
{
    App& a = app();
    static const Mesh* held = nullptr;
    if (held != &m || !a.scene.activeTool() || a.scene.activeTool()->levels.size() != 1) {
        a.scene.reset(m);
        held = &m;
    }
    a.scene.undoStack.clear();
    a.scene.redoStack.clear();
    return a.scene;
}

std::string line(const std::string& text)
{
    Args args;
    tokenize(text, args.words);
    return runLine(app().env, args);
}

// Undoes the step just made, outside the timing.
void undoAfter(benchmark::State& state, Scene& s)
{
    state.PauseTiming();
    if (!s.undoStack.empty())
        s.undo();
    s.redoStack.clear();
    state.ResumeTiming();
}

void BM_PaletteFrame(benchmark::State& state)
{
    App& a = app();
    sceneWith(sphere4MClosed());
    const char* lit[] = {"geometry.smooth_when_dividing", "geometry.live_subdivision", "geometry.vazedezar"};
    const Command& divide = *a.item("geometry.divide");
    const Command& live = *a.item("geometry.live_subdivision");
    const Command& vazed = *a.item("geometry.vazedezar");
    const Command& level = *a.item("geometry.subdivision_level");
    for (auto _ : state) {
        benchmark::DoNotOptimize(divide.noteText());
        benchmark::DoNotOptimize(live.noteText());
        benchmark::DoNotOptimize(vazed.noteText());
        benchmark::DoNotOptimize(level.maxFn());
        benchmark::DoNotOptimize(level.get());
        for (const char* id : lit) benchmark::DoNotOptimize(a.item(id)->checked());
    }
}
BENCHMARK(BM_PaletteFrame)->Unit(benchmark::kMicrosecond);

// Divide on the 1M-quad sphere: the word, the command fired by id, the
// operation alone.
void BM_Divide(benchmark::State& state)
{
    App& a = app();
    const int how = int(state.range(0));
    Command& divide = *a.item("geometry.divide");
    for (auto _ : state) {
        state.PauseTiming();
        Scene& s = sceneWith(sphere1M());
        state.ResumeTiming();
        if (how == 0)
            s.divide(true);
        else if (how == 1)
            a.fire(divide);
        else
            line("divide");
        undoAfter(state, s);
    }
    state.SetLabel(how == 0 ? "operation" : how == 1 ? "command" : "word");
}
BENCHMARK(BM_Divide)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Stepping down and up between two levels of the 1M-quad sphere divided once.
void BM_LevelStep(benchmark::State& state)
{
    App& a = app();
    const int how = int(state.range(0));
    Scene& s = sceneWith(sphere1M());
    s.divide(true);
    s.undoStack.clear();
    Command& slider = *a.item("geometry.subdivision_level");
    for (auto _ : state) {
        const int to = s.activeTool()->level == 0 ? 2 : 1;
        if (how == 0)
            to == 2 ? s.higher() : s.lower();
        else if (how == 1)
            slider.set(float(to));
        else
            line(to == 2 ? "level 2" : "level 1");
    }
    state.SetLabel(how == 0 ? "operation" : how == 1 ? "command" : "word");
    a.scene.reset(sphere1M());
}
BENCHMARK(BM_LevelStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Mask words on the 4M-quad sphere against their operations; the words'
// counts are part of the word.
struct MaskCase
{
    const char* word;
    std::function<void(Scene&)> op;
};

const MaskCase kMaskCases[] = {
    {"mask_grow", [](Scene& s) { s.maskGrow(false); }},
    {"mask_invert", [](Scene& s) { s.maskInvert(); }},
    {"mask_sphere 0 1 0 0.5", [](Scene& s) { s.maskRegion(true, vec3(0, 1, 0), vec3(), 0.5f, 1); }},
    {"mask_cavity", [](Scene& s) { s.maskByCavity(0.5f, 1); }},
};

void BM_MaskWord(benchmark::State& state)
{
    const MaskCase& c = kMaskCases[size_t(state.range(0))];
    const bool word = state.range(1) != 0;
    Scene& s = sceneWith(sphere4MClosed());
    s.maskRegion(true, vec3(0, 1, 0), vec3(), 0.7f, 1);  // something to grow
    s.undoStack.clear();
    for (auto _ : state) {
        if (word)
            line(c.word);
        else
            c.op(s);
        undoAfter(state, s);
    }
    state.SetLabel(std::string(c.word) + (word ? " (word)" : " (operation)"));
}
BENCHMARK(BM_MaskWord)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
}  // namespace
