// The pickers and the quick menu, which run every frame while open: one
// interface frame (the library's frame, the window, its draw data) with the
// whole catalogue registered, in a headless interface context. Targets: the
// quick menu with a two-word search under 0.3 ms, the brush picker under
// 0.2 ms.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstring>
#include <memory>

#include "app/app.h"

namespace
{
struct PickerBench
{
    ImGuiContext* context = nullptr;
    std::unique_ptr<App> app;
};

PickerBench& bench()
{
    static PickerBench b = [] {
        PickerBench made;
        made.context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1920, 1080);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        made.app = std::make_unique<App>();
        made.app->runMode = true;
        made.app->buildCommands();
        return made;
    }();
    ImGui::SetCurrentContext(b.context);
    return b;
}

void frame(App& app, bool quick)
{
    ImGui::GetIO().AddMousePosEvent(900, 500);
    ImGui::NewFrame();
    app.itemRects.clear();
    if (quick) app.uiQuick();
    else app.uiPicker();
    ImGui::Render();
}

void BM_QuickMenuFrame(benchmark::State& state)
{
    App& app = *bench().app;
    app.pickerKind.clear();
    app.quickOpen = true;
    app.quickPos = {900, 500};
    app.quickFrames = 5;
    app.quickQuery.fill(0);
    std::strcpy(app.quickQuery.data(), "draw size");
    frame(app, true);
    for (auto _ : state) {
        frame(app, true);
        benchmark::DoNotOptimize(app.quickPick);
    }
    app.quickOpen = false;
    state.counters["commands"] = double(app.commands.size());
}
BENCHMARK(BM_QuickMenuFrame)->Unit(benchmark::kMicrosecond);

void BM_BrushPickerFrame(benchmark::State& state)
{
    App& app = *bench().app;
    app.quickOpen = false;
    app.pickerKind = "brush";
    app.pickerPos = {900, 500};
    app.pickerFrames = 5;
    app.pickerTyped.clear();
    frame(app, false);
    for (auto _ : state) {
        frame(app, false);
        benchmark::DoNotOptimize(app.pickerFrames);
    }
    app.pickerKind.clear();
    state.counters["commands"] = double(app.commands.size());
}
BENCHMARK(BM_BrushPickerFrame)->Unit(benchmark::kMicrosecond);
}  // namespace
