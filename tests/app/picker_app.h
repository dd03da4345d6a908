// A windowless app with the whole catalogue in a headless interface frame,
// for the picker and quick-menu tests: keys and clicks go in as interface
// library events, each frame runs the picker, the quick menu, the queued
// commands and the global keys in the order of the real frame.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/app.h"
#include "tests/app/app_fixture.h"
#include "tests/test_ui.h"

namespace pickertest
{
struct PickerApp : apptest::Windowless
{
    testui::Context ui{1600, 900};

    PickerApp()
    {
        app.runMode = true;
        app.buildCommands();
        app.applyHotkeys();
        pointer(800, 450);
        frame();
    }


    // One frame: the picker and the quick menu, the queued commands, then
    // the global keys.
    void frame()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        app.frameNo += 1;
        app.itemRects.clear();
        app.uiPicker();
        app.uiQuick();
        app.fireQueued();
        app.handleKeys();
        ImGui::Render();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) frame();
    }
    void pointer(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
    // A key pressed in one frame and let go in the next, modifiers held
    // around it.
    void key(ImGuiKey k, int mods = 0)
    {
        ImGuiIO& io = ImGui::GetIO();
        setMods(io, mods, true);
        io.AddKeyEvent(k, true);
        frame();
        io.AddKeyEvent(k, false);
        setMods(io, mods, false);
        frame();
    }
    static void setMods(ImGuiIO& io, int mods, bool down)
    {
        if (mods & ImGuiMod_Ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, down);
        if (mods & ImGuiMod_Shift) io.AddKeyEvent(ImGuiMod_Shift, down);
        if (mods & ImGuiMod_Alt) io.AddKeyEvent(ImGuiMod_Alt, down);
    }
    // Letters typed one key at a time.
    void letters(const std::string& text)
    {
        for (char ch : text) key(ImGuiKey(ImGuiKey_A + (ch - 'A')));
    }
    // A left click at (x, y): pressed in one frame, let go in the next.
    void click(float x, float y, int mods = 0)
    {
        ImGuiIO& io = ImGui::GetIO();
        pointer(x, y);
        setMods(io, mods, true);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        setMods(io, mods, false);
        frame();
    }
    // Opens a picker as its command does, with the pointer at (x, y), and
    // draws its first frame.
    void open(const std::string& kind, float x = 800, float y = 450)
    {
        pointer(x, y);
        frame();
        app.openPicker(kind);
        frame();
    }
    // The middle of a registered item; (-1, -1) when it was not drawn.
    ImVec2 at(const std::string& name) const
    {
        const auto it = app.itemRects.find(name);
        if (it == app.itemRects.end()) return ImVec2(-1, -1);
        return ImVec2((it->second.x0 + it->second.x1) / 2, (it->second.y0 + it->second.y1) / 2);
    }
    ImGuiWindow* window(const char* name) const { return ImGui::FindWindowByName(name); }
};
}  // namespace pickertest
