// Key handling with a full registry: one handleKeys call per frame over
// about 3,400 commands, idle and with a key pressed that no command holds
// (the whole registry is scanned either way).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>

#include "app/app.h"
#include "app/keys.h"

namespace
{
constexpr int kCommands = 3400;

struct KeyBench
{
    ImGuiContext* context = ImGui::CreateContext();
    App app;

    KeyBench()
    {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600, 900);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // One command in eight has a chord (letters and function keys with
        // every modifier mix), as in the catalogue; the rest are keyless.
        const int mods[4] = {0, kChordCtrl, kChordShift, kChordCtrl | kChordAlt};
        for (int i = 0; i < kCommands; ++i) {
            int chord = 0;
            if (i % 8 == 0) chord = (ImGuiKey_A + (i / 8) % 26) | mods[(i / 208) % 4];
            const std::string label = "Command " + std::to_string(i);
            app.add("Bench", label.c_str(), nullptr, chord, nullptr, nullptr);
        }
        app.finishCommands();
        app.layout = Layout::standard();
        app.applyHotkeys();
    }
    ~KeyBench() { ImGui::DestroyContext(context); }

    // One frame with the key pressed in it (0: none); handleKeys is timed
    // within that frame, so each call sees the same key state.
    void run(benchmark::State& state, int key)
    {
        ImGuiIO& io = ImGui::GetIO();
        if (key) io.AddKeyEvent(static_cast<ImGuiKey>(key), true);
        ImGui::NewFrame();
        app.frameNo += 1;
        for (auto _ : state) app.handleKeys();
        ImGui::EndFrame();
        state.counters["commands"] = double(app.commands.size());
    }
};

void BM_HandleKeysIdle(benchmark::State& state)
{
    KeyBench b;
    b.run(state, 0);
}
BENCHMARK(BM_HandleKeysIdle)->Unit(benchmark::kMicrosecond);

void BM_HandleKeysUnboundKeyPressed(benchmark::State& state)
{
    KeyBench b;
    b.run(state, ImGuiKey_F12);
}
BENCHMARK(BM_HandleKeysUnboundKeyPressed)->Unit(benchmark::kMicrosecond);

void BM_HandleKeysArrowHeld(benchmark::State& state)
{
    KeyBench b;
    b.run(state, ImGuiKey_RightArrow);
}
BENCHMARK(BM_HandleKeysArrowHeld)->Unit(benchmark::kMicrosecond);
}  // namespace
