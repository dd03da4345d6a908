// The pickers, the quick menu and the Library strip, which run every frame
// while open: one interface frame (the library's frame, the window, its draw
// data) with the whole catalogue registered, in a headless interface
// context. Targets: the quick menu with a two-word search under 0.3 ms, the
// brush picker under 0.2 ms, the strip's Projects tab with 1,000 project
// files under 0.5 ms a frame after the first (the median frame,
// "frame_median_us").
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"

namespace
{
struct PickerBench
{
    ImGuiContext* context = nullptr;
    std::unique_ptr<App> app;
};

// Makes the context and the App once, at the first call, and makes that context current again on
// each call.
PickerBench& bench()
{
    static PickerBench b = [] {
        PickerBench made;
        // With no other context current, the new one becomes current, which the GetIO call below
        // relies on.
        made.context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes window settings, so earlier runs
        // can't change the layout.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1920, 1080);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs and no renderer
        // backend does here. The pixels themselves are not used.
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
    // Queued before NewFrame, which takes in the pending input events.
    ImGui::GetIO().AddMousePosEvent(900, 500);
    ImGui::NewFrame();
    app.itemRects.clear();
    if (quick) app.uiQuick();
    else app.uiPicker();
    // Ends the frame and builds the draw data, so that cost is part of the measured time.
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
    // One frame before the timing takes the work that only a first frame does.
    frame(app, true);
    for (auto _ : state) {
        frame(app, true);
        benchmark::DoNotOptimize(app.quickPick);
    }
    // The App is shared with the brush picker benchmark, so the menu is closed again.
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

void BM_LibraryStripProjects1000(benchmark::State& state)
{
    // Called only for its current ImGui context; the App below is a separate one with its own
    // folder.
    bench();
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time apart, and anything left under this name is
    // removed first.
    const fs::path config = fs::temp_directory_path() / ("daskolin-strip-bench-" + std::to_string(getpid()));
    fs::remove_all(config);
    App app;
    app.runMode = true;
    app.configDir = config.string();
    app.buildCommands();
    const fs::path projects = app.libraryDir("Projects");
    fs::create_directories(projects);
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Project %04d.dskvo", i);
        std::FILE* f = std::fopen((projects / name).c_str(), "wb");
        // The files stay empty: only their names and number matter to this setup.
        if (f) std::fclose(f);
    }
    app.libraryOpen = true;
    app.libraryTab = 0;
    const auto frame = [&app] {
        // The pointer rests inside the strip, whose height runs from 890 to 890 + 178 = 1068.
        ImGui::GetIO().AddMousePosEvent(900, 980);
        ImGui::NewFrame();
        app.itemRects.clear();
        app.uiLibrary(0, 890, 1920, 178, 1068);
        ImGui::Render();
    };
    frame();
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    // Only the middle element has to be in place, so a full sort is not needed. With an even count
    // this is the upper of the two middle values: of 4 times, the third smallest.
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    state.counters["frame_median_us"] = times[times.size() / 2];
    state.counters["projects"] = double(app.libProjects.size());
    fs::remove_all(config);
}
BENCHMARK(BM_LibraryStripProjects1000)->Unit(benchmark::kMicrosecond);
}  // namespace
