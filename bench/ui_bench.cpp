// Interface-frame benchmarks: an App started by App::init on a hidden window
// with a 1920 x 1080 virtual size. The CPU time of one interface frame (the
// interface library's frame, App::interfaceFrame, popups, drag and hotkey
// capture, building the draw data) without the scene draw; the GL time of
// drawing the interface is a benchmark apart (a software rasteriser here,
// not a target). Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/icons.h"
#include "app/popups.h"

namespace
{
using Clock = std::chrono::steady_clock;

struct UiBench
{
    GLFWwindow* window = nullptr;
    App* app = nullptr;
};

// One hidden window and started App for all interface benchmarks; null
// without a display.
UiBench* uiBench()
{
    static UiBench bench;
    static bool tried = false;
    if (tried) return bench.app ? &bench : nullptr;
    tried = true;
    if (!glfwInit()) return nullptr;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* previous = glfwGetCurrentContext();
    bench.window = glfwCreateWindow(1920, 1080, "ui bench", nullptr, nullptr);
    if (!bench.window) return nullptr;
    glfwMakeContextCurrent(bench.window);
    App* app = new App();
    app->virtualSize = {1920, 1080};
    app->configDir = "/tmp/daskolin-ui-bench";
    std::string error;
    if (!app->init(bench.window, error)) {
        delete app;
        glfwMakeContextCurrent(previous);
        return nullptr;
    }
    app->frame();  // the back ends make their GL objects
    bench.app = app;
    glfwMakeContextCurrent(previous);
    return &bench;
}

// Makes the bench's context current for one benchmark and restores the
// caller's afterwards.
struct Current
{
    GLFWwindow* previous;
    explicit Current(GLFWwindow* w) : previous(glfwGetCurrentContext()) { glfwMakeContextCurrent(w); }
    ~Current() { glfwMakeContextCurrent(previous); }
};

void beginFrame(App& app)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(app.virtualSize[0]), float(app.virtualSize[1]));
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
}

// The interface's draw into the virtual-size target, in milliseconds.
double drawInterface(App& app)
{
    glFinish();
    const auto t0 = Clock::now();
    app.virtualTarget();
    glViewport(0, 0, app.virtualSize[0], app.virtualSize[1]);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One frame's interface work on the CPU.
void interfaceFrame(App& app)
{
    beginFrame(app);
    app.interfaceFrame();
    app.uiPopups();
    app.uiDragUpdate();
    app.uiHotkeyCapture();
    ImGui::Render();
}

void BM_InterfaceFrame(benchmark::State& state)
{
    UiBench* b = uiBench();
    if (!b) return state.SkipWithError("no display for an OpenGL 3.3 context");
    Current current(b->window);
    App& app = *b->app;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        interfaceFrame(app);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["items"] = double(app.itemRects.size());
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_InterfaceFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 200 interface frames of one layout, each timed: the median and the
// slowest as counters, with the items and vertices of the last frame.
void layoutFrames(benchmark::State& state, const Layout& layout)
{
    UiBench* b = uiBench();
    if (!b) return state.SkipWithError("no display for an OpenGL 3.3 context");
    Current current(b->window);
    App& app = *b->app;
    const Layout kept = app.layout;
    app.layout = layout;
    interfaceFrame(app);  // the first frame measures the labels
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        interfaceFrame(app);
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        times.push_back(t * 1000.0);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["slowest_ms"] = times.empty() ? 0 : times.back();
    state.counters["items"] = double(app.itemRects.size());
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    app.layout = kept;
}

// The standard layout on the whole catalogue: trays with Brush and Tool,
// four shelves' worth of entries.
void BM_InterfaceFrameStandard(benchmark::State& state)
{
    layoutFrames(state, Layout::standard());
}
BENCHMARK(BM_InterfaceFrameStandard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200)->Repetitions(3);

// Every section of both docked palettes open and a floating palette.
void BM_InterfaceFrameEverythingOpen(benchmark::State& state)
{
    UiBench* b = uiBench();
    if (!b) return state.SkipWithError("no display for an OpenGL 3.3 context");
    Layout layout = Layout::standard();
    for (const char* palette : {"Brush", "Tool"}) {
        auto rows = b->app->palRows.find(palette);
        if (rows == b->app->palRows.end()) continue;
        for (const App::PalRow& r : rows->second)
            if (!r.group.empty()) layout.sections[std::string(palette) + "/" + r.group] = true;
    }
    layout.floatAt("Draw", 700, 200, 250, 600);
    layoutFrames(state, layout);
}
BENCHMARK(BM_InterfaceFrameEverythingOpen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(3);

// The GL draw of one frame's interface, apart from the CPU figure: the
// software rasteriser's threads would otherwise run into the next frame's
// CPU time.
void BM_InterfaceDrawGL(benchmark::State& state)
{
    UiBench* b = uiBench();
    if (!b) return state.SkipWithError("no display for an OpenGL 3.3 context");
    Current current(b->window);
    App& app = *b->app;
    interfaceFrame(app);
    for (auto _ : state) state.SetIterationTime(drawInterface(app) / 1000.0);
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_InterfaceDrawGL)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Every icon of the table at 24 pixels into one draw list: the draw-list
// work alone, inside an interface frame.
void BM_AllIcons24(benchmark::State& state)
{
    UiBench* b = uiBench();
    if (!b) return state.SkipWithError("no display for an OpenGL 3.3 context");
    Current current(b->window);
    App& app = *b->app;
    int64_t vertices = 0;
    for (auto _ : state) {
        beginFrame(app);
        ImDrawList* list = ImGui::GetForegroundDrawList();
        const int before = list->VtxBuffer.Size;
        const auto t0 = Clock::now();
        for (int i = 0; i < icons::kDefCount; ++i) {
            const ImVec2 pos(float(8 + (i % 40) * 30), float(8 + (i / 40) * 30));
            icons::draw(list, icons::kDefs[i].name, pos, 24, 0xffe8e6e6, 0xff1f73ed);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        vertices = list->VtxBuffer.Size - before;
        ImGui::Render();
    }
    state.counters["icons"] = icons::kDefCount;
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_AllIcons24)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

// 200 interface frames after setup, each timed, as layoutFrames counts them.
void setupFrames(benchmark::State& state, const std::function<void(App&)>& setup, const std::function<void(App&)>& undo)
{
    UiBench* b = uiBench();
    if (!b) return state.SkipWithError("no display for an OpenGL 3.3 context");
    Current current(b->window);
    App& app = *b->app;
    const Layout kept = app.layout;
    app.layout = Layout::standard();
    setup(app);
    interfaceFrame(app);  // opens the window
    interfaceFrame(app);
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        interfaceFrame(app);
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        times.push_back(t * 1000.0);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["items"] = double(app.itemRects.size());
    state.counters["popup"] = double(GImGui->OpenPopupStack.Size);
    undo(app);
    beginFrame(app);
    ImGui::ClosePopupToLevel(0, true);
    ImGui::EndFrame();
    app.layout = kept;
}

// Quick Search open over the standard layout with a two-word query.
void BM_InterfaceFrameQuickSearch(benchmark::State& state)
{
    setupFrames(
        state,
        [](App& app) {
            app.openQuickSearch = true;
            interfaceFrame(app);
            std::snprintf(app.quickQuery.data(), app.quickQuery.size(), "%s", "mask brush");
        },
        [](App&) {});
}
BENCHMARK(BM_InterfaceFrameQuickSearch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200)->Repetitions(3);

// Customize mode with an empty filter: every command listed.
void BM_InterfaceFrameCustomize(benchmark::State& state)
{
    setupFrames(
        state,
        [](App& app) {
            app.customizing = true;
            app.customizeFilter.fill(0);
        },
        [](App& app) { app.customizing = false; });
}
BENCHMARK(BM_InterfaceFrameCustomize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200)->Repetitions(3);

// The Quick Search matching alone over every command and placeholder.
void BM_QuickSearchMatch(benchmark::State& state)
{
    UiBench* b = uiBench();
    if (!b) return state.SkipWithError("no display for an OpenGL 3.3 context");
    const std::vector<Command>& commands = b->app->commands;
    size_t found = 0;
    for (auto _ : state) {
        const std::vector<int> r = quickSearch(commands, "mask brush");
        found = r.size();
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["commands"] = double(commands.size());
    state.counters["found"] = double(found);
}
BENCHMARK(BM_QuickSearchMatch)->Unit(benchmark::kMicrosecond);
