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
#include "sculpt/alpha_mods.h"
#include "tests/test_ui.h"

namespace pickertest
{
struct PickerApp
{
    testui::Context ui{1600, 900};
    App app;

    PickerApp()
    {
        app.runMode = true;
        app.buildCommands();
        // The pick commands, stroke kinds, Library items and Focal Shift
        // where the catalogue still lacks them, registered as the catalogue
        // names them.
        stand("Brush", "Pick Brush (at the cursor)", "brush.pick_brush", ImGuiKey_B, ImGuiKey_F2, "brush");
        stand("Stroke", "Pick Stroke (at the cursor)", "stroke.pick_stroke", ImGuiKey_F3, 0, "stroke");
        stand("Alpha", "Pick Alpha (at the cursor)", "alpha.pick_alpha", ImGuiKey_F4, 0, "alpha");
        stand("Texture", "Pick Texture (at the cursor)", "texture.pick_texture", ImGuiKey_F5, 0, "texture");
        stand("Material", "Pick Material (at the cursor)", "material.pick_material", ImGuiKey_F6, 0, "material");
        stand("Color", "Pick Color (at the cursor)", "color.pick_color", ImGuiKey_C, 0, "color");
        for (int k = 0; k < kStrokeKindCount; ++k)
            if (!app.item("stroke." + slug(strokeName(k))))
                app.add("Stroke", strokeName(k), nullptr, 0, [this, k] { app.brush.strokeKind = k; },
                        [this, k] { return app.brush.strokeKind == k; });
        if (!app.item("alpha.no_alpha"))
            app.add("Alpha", "No Alpha", nullptr, 0, [this] { setBrushAlpha(app.brush, nullptr); }, nullptr).shortLabel =
                "Off";
        if (!app.item("texture.no_texture"))
            app.add("Texture", "No Texture", nullptr, 0, [this] { app.brush.texture.reset(); }, nullptr).shortLabel =
                "Off";
        if (!app.item("brush.focal_shift"))
            app.addSlider("Brush", "Focal Shift", [this] { return app.brush.focal * 100; },
                          [this](float v) { app.brush.focal = v / 100; }, -100, 100, "%.0f", false, false);
        for (const App::LibImage& a : app.libAlphas)
            if (!app.item("alpha.alpha_" + slug(a.name))) app.addLibraryItem(false, a.name);
        for (const App::LibImage& t : app.libTextures)
            if (!app.item("texture.texture_" + slug(t.name))) app.addLibraryItem(true, t.name);
        app.section.clear();
        app.finishCommands();
        app.applyMenuSpec();
        app.applyHotkeys();
        pointer(800, 450);
        frame();
    }

    void stand(const char* menu, const char* label, const char* id, int chord, int chord2, const char* kind)
    {
        if (app.item(id)) return;
        Command& c = app.add(menu, label, nullptr, chord, [this, k = std::string(kind)] { app.openPicker(k); }, nullptr);
        c.kind = kPicker;
        c.chord2 = chord2;
        c.defaultChord2 = chord2;
    }

    Command& cmd(const std::string& id)
    {
        Command* c = app.item(id);
        EXPECT_NE(c, nullptr) << id;
        static Command none;
        return c ? *c : none;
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
