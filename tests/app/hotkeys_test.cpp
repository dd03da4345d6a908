// Key chords and their text, the hotkey overrides of the layout, and the
// key capture and key handling on a real interface context.
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/keys.h"
#include "tests/app/app_fixture.h"

namespace
{
constexpr int Ctrl = 0x1000, Shift = 0x2000, Alt = 0x4000;

// An interface context without a back end: frames are driven by hand and
// input comes from the app's synthetic key records.
struct Ui
{
    Ui()
    {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600, 900);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Ui() { ImGui::DestroyContext(context); }
    ImGuiContext* context = ImGui::CreateContext();
};

// Undo (Ctrl+Z), Redo (Ctrl+Shift+Z, second chord Ctrl+Y) and keyless
// commands; every command counts its firings.
struct Keys : apptest::Windowless
{
    Ui ui;
    std::vector<int> fired;
    std::function<void()> drawUi;

    Keys()
    {
        fired.assign(8, 0);
        auto count = [this](int i) { return [this, i] { fired[size_t(i)] += 1; }; };
        app.add("Edit", "Undo", "Ctrl+Z", Ctrl | ImGuiKey_Z, count(0), nullptr);
        app.add("Edit", "Redo", "Ctrl+Shift+Z", Ctrl | Shift | ImGuiKey_Z, count(1), nullptr).chord2 =
            Ctrl | ImGuiKey_Y;
        app.add("Tool", "Other", nullptr, 0, count(2), nullptr);
        app.add("Tool", "Third", nullptr, 0, count(3), nullptr);
        app.add("Brush", "Pick Brush", "B", ImGuiKey_B, count(4), nullptr);
        app.add("Tool", "Close", "Esc", ImGuiKey_Escape, count(5), nullptr);
        app.add("Tool", "Refresh", "F5", ImGuiKey_F5, count(6), nullptr);
        app.add("Tool", "Refresh Again", "F5", ImGuiKey_F5, count(7), nullptr);
        app.finishCommands();
        app.layout = Layout::standard();
        app.applyHotkeys();
    }

    // One frame in the order of the app's own: synthetic input, interface,
    // capture, queued commands, keys.
    void frame(float dt = 1.0f / 60)
    {
        ImGui::GetIO().DeltaTime = dt;
        app.playFake();
        ImGui::NewFrame();
        app.frameNo += 1;
        if (drawUi) drawUi();
        app.uiHotkeyCapture();
        app.fireQueued();
        app.handleKeys();
        ImGui::EndFrame();
    }
    void key(int key, bool down, int mods = 0)
    {
        App::FakeMouse r;
        r.key = key;
        r.state = down ? 1 : 0;
        r.mods = mods;
        app.fakeQueue.push_back(r);
    }
    // A press and release, one frame each.
    void tap(int k, int mods = 0)
    {
        key(k, true, mods);
        frame();
        key(k, false, mods);
        frame();
    }
    // Held for some frames; the record is repeated so that its modifiers
    // stay held (the synthetic queue lets them go once it runs empty).
    void hold(int k, int frames, float dt, int mods = 0)
    {
        for (int i = 0; i < frames; ++i) {
            key(k, true, mods);
            frame(dt);
        }
    }
};
}  // namespace

TEST(KeyChords, TextBothWays)
{
    struct Case
    {
        int chord;
        const char* text;
    };
    const Case both[] = {
        {0, ""},
        {Ctrl | ImGuiKey_Z, "Ctrl+Z"},
        {0x323B, "Ctrl+Shift+Z"},
        {0x123A, "Ctrl+Y"},
        {0x234, "S"},
        {0x236, "U"},
        {0x230, "O"},
        {Alt | ImGuiKey_Keypad1, "Alt+Keypad1"},
        {Ctrl | Shift | Alt | ImGuiKey_F5, "Ctrl+Shift+Alt+F5"},
        {ImGuiKey_Tab, "Tab"},
        {Shift | ImGuiKey_AppForward, "Shift+AppForward"},
    };
    for (const Case& c : both) {
        EXPECT_EQ(App::chordText(c.chord), c.text) << c.chord;
        EXPECT_EQ(App::chordFromText(c.text), c.chord) << c.text;
    }
    EXPECT_EQ(0x323B, Ctrl | Shift | ImGuiKey_Z);
    EXPECT_EQ(ImGuiKey_A, 546);
    EXPECT_EQ(ImGuiKey_Z, 571);

    const Case fromText[] = {
        {0x323B, "ctrl+shift+z"},
        {0x323B, "Shift+Ctrl+Z"},
        {0x323B, "CTRL+SHIFT+Z"},
        {0x323B, "shift+ctrl+shift+Z"},  // a repeated prefix is harmless
        {ImGuiKey_Keypad1, "keypad1"},
        {Alt | ImGuiKey_Backspace, "aLT+backSPACE"},
        {0, "Ctrl+"},
        {0, "Ctrl+Shift+Alt+"},
        {0, "none"},
        {0, "Ctrl+Numpad 1"},
        {0, "Oem102"},
        {0, "Ctrl+Oem102"},
        {0, "GamepadStart"},
        {0, "MouseLeft"},
        {0, "Ctrl +Z"},
        {0, "Ctrl+Z "},
        {0, "ZZ"},
    };
    for (const Case& c : fromText) EXPECT_EQ(App::chordFromText(c.text), c.chord) << c.text;
}

TEST(KeyChords, EveryKeyNameMatchesTheLibraryAndRoundTrips)
{
    EXPECT_EQ(kChordKeyLast - kChordKeyFirst + 1, 119);
    EXPECT_EQ(keyName(kChordKeyFirst - 1), nullptr);
    EXPECT_EQ(keyName(kChordKeyLast + 1), nullptr);  // GamepadStart is no chord key
    EXPECT_STREQ(keyName(kChordKeyLast), "AppForward");
    Ui ui;  // the library's names need its context
    for (int k = kChordKeyFirst; k <= kChordKeyLast; ++k) {
        ASSERT_NE(keyName(k), nullptr) << k;
        EXPECT_STREQ(keyName(k), ImGui::GetKeyName(static_cast<ImGuiKey>(k))) << k;
        for (int mods : {0, Ctrl, Shift | Alt, Ctrl | Shift | Alt}) {
            const std::string text = App::chordText(k | mods);
            EXPECT_EQ(App::chordFromText(text), k | mods) << text;
        }
    }
}

TEST(Hotkeys, OverridesTakeChordsFromOtherCommands)
{
    Keys t;
    App& app = t.app;

    // Ctrl+Z given to Other: Undo, which has no override, loses it.
    app.setHotkey("tool.other", "ctrl+z", false);
    EXPECT_EQ(app.layout.hotkeys.at("tool.other"), "Ctrl+Z");
    EXPECT_EQ(t.cmd("tool.other").chord, Ctrl | ImGuiKey_Z);
    EXPECT_EQ(t.cmd("tool.other").keyText, "Ctrl+Z");
    EXPECT_EQ(t.cmd("edit.undo").chord, 0);
    EXPECT_EQ(t.cmd("edit.undo").keyText, "");
    EXPECT_EQ(app.scene.status, "Other is on Ctrl+Z (taken from Undo)");

    // Ctrl+Y given to Third clears Redo's second chord; the reply names no
    // one, since second chords are not looked at.
    app.setHotkey("tool.third", "Ctrl+Y", false);
    EXPECT_EQ(t.cmd("edit.redo").chord2, 0);
    EXPECT_EQ(t.cmd("edit.redo").chord, Ctrl | Shift | ImGuiKey_Z);
    EXPECT_EQ(app.scene.status, "Third is on Ctrl+Y");

    // Undo asks for its built-in key back while Other's override holds it.
    app.setHotkey("edit.undo", "", true);
    EXPECT_EQ(t.cmd("edit.undo").chord, 0);
    EXPECT_EQ(app.scene.status, "Undo has no key now");

    // Other takes Ctrl+Y from Third's override: the override goes, Third is
    // keyless again (its built-in state) and Other holds Ctrl+Y.
    app.setHotkey("tool.other", "Ctrl+Y", false);
    EXPECT_EQ(app.layout.hotkeys.count("tool.third"), 0u);
    EXPECT_EQ(t.cmd("tool.third").chord, 0);
    EXPECT_EQ(app.scene.status, "Other is on Ctrl+Y (taken from Third)");
    EXPECT_EQ(t.cmd("edit.undo").chord, Ctrl | ImGuiKey_Z);  // Ctrl+Z is free again

    // Clearing every override gives back every built-in key, Redo's second
    // chord included.
    app.layout.hotkeys.clear();
    app.applyHotkeys();
    EXPECT_EQ(t.cmd("edit.redo").chord2, Ctrl | ImGuiKey_Y);
    EXPECT_EQ(t.cmd("edit.undo").keyText, "Ctrl+Z");
    EXPECT_EQ(t.cmd("tool.other").chord, 0);
}

TEST(Hotkeys, LayoutOverridesAndStatusSentences)
{
    Keys t;
    App& app = t.app;
    // Two overrides naming one chord both keep it; a built-in holder loses it;
    // a text naming no key leaves its command keyless; unknown ids are kept.
    app.layout.hotkeys = {{"tool.other", "F5"},
                          {"tool.third", "f5"},
                          {"edit.undo", "Oem102"},
                          {"brush.pick_brush", ""},
                          {"no.such_command", "Ctrl+Q"}};
    app.applyHotkeys();
    EXPECT_EQ(t.cmd("tool.other").chord, ImGuiKey_F5);
    EXPECT_EQ(t.cmd("tool.third").chord, ImGuiKey_F5);
    EXPECT_EQ(t.cmd("tool.third").keyText, "F5");
    EXPECT_EQ(t.cmd("tool.refresh").chord, 0);
    EXPECT_EQ(t.cmd("tool.refresh_again").chord, 0);
    EXPECT_EQ(t.cmd("edit.undo").chord, 0);
    EXPECT_EQ(t.cmd("edit.undo").keyText, "");
    EXPECT_EQ(t.cmd("brush.pick_brush").chord, 0);
    EXPECT_EQ(app.layout.hotkeys.count("no.such_command"), 1u);

    struct Case
    {
        const char* id;
        const char* text;
        bool toDefault;
        const char* status;
    };
    const Case cases[] = {
        {"tool.refresh", "shift+alt+f6", false, "Refresh is on Shift+Alt+F6"},
        {"tool.refresh", "F5", false, "Refresh is on F5 (taken from Third)"},
        {"tool.refresh", "", false, "Refresh has no key now"},
        {"tool.refresh", "Numpad 1", false, "Refresh has no key now"},
        {"edit.undo", "", true, "Undo is on Ctrl+Z"},
        {"brush.pick_brush", "", true, "Pick Brush is on B"},
        {"no.such", "F2", false, "unchanged"},
    };
    for (const Case& c : cases) {
        app.scene.status = "unchanged";
        app.setHotkey(c.id, c.text, c.toDefault);
        EXPECT_EQ(app.scene.status, c.status) << c.id << " " << c.text;
    }
    EXPECT_EQ(app.layout.hotkeys.at("tool.refresh"), "");
    EXPECT_EQ(app.layout.hotkeys.count("tool.other"), 0u);  // F5 left Other and Third for Refresh
    EXPECT_EQ(app.layout.hotkeys.count("tool.third"), 0u);
    EXPECT_EQ(app.layout.hotkeys.count("no.such"), 0u);
}

TEST(Hotkeys, RunTimeRegistrationKeepsTheBuiltInKeys)
{
    Keys t;
    App& app = t.app;
    app.setHotkey("tool.other", "Ctrl+Z", false);
    app.setHotkey("tool.third", "Ctrl+Y", false);
    // A command added later (an imported picture): finish and apply again.
    app.add("Alpha", "Alpha Imported", nullptr, 0, nullptr, nullptr);
    app.finishCommands();
    app.applyHotkeys();
    EXPECT_EQ(t.cmd("edit.undo").chord, 0);
    app.layout.hotkeys.clear();
    app.applyHotkeys();
    EXPECT_EQ(t.cmd("edit.undo").chord, Ctrl | ImGuiKey_Z);
    EXPECT_EQ(t.cmd("edit.undo").keyText, "Ctrl+Z");
    EXPECT_EQ(t.cmd("edit.redo").chord2, Ctrl | ImGuiKey_Y);
    EXPECT_EQ(t.cmd("tool.other").chord, 0);
    EXPECT_EQ(t.cmd("tool.other").keyText, "");
}

TEST(KeyHandling, ChordsFireOnceInRegistryOrder)
{
    Keys t;
    t.tap(ImGuiKey_Z, Ctrl);
    t.tap(ImGuiKey_Y, Ctrl);
    t.tap(ImGuiKey_Z, Ctrl | Shift);
    t.tap(ImGuiKey_Z);             // no command on plain Z
    t.tap(ImGuiKey_Z, Ctrl | Alt);  // exactly the chord's modifiers
    EXPECT_EQ(t.fired[0], 1);
    EXPECT_EQ(t.fired[1], 2);
    // Two commands on F5: the first registered fires.
    t.tap(ImGuiKey_F5);
    EXPECT_EQ(t.fired[6], 1);
    EXPECT_EQ(t.fired[7], 0);
    // Held for two seconds: still one firing (no key repeat).
    t.hold(ImGuiKey_B, 120, 1.0f / 60);
    t.key(ImGuiKey_B, false);
    t.frame();
    EXPECT_EQ(t.fired[4], 1);
}

TEST(KeyHandling, EscapeClosesThePoppedItemThenThePaletteThenFires)
{
    Keys t;
    t.app.popId = "brush.draw_size";
    t.app.openMenu = "Brush";
    t.tap(ImGuiKey_Escape);
    EXPECT_EQ(t.app.popId, "");
    EXPECT_EQ(t.app.openMenu, "Brush");
    EXPECT_EQ(t.fired[5], 0);
    t.tap(ImGuiKey_Escape);
    EXPECT_EQ(t.app.openMenu, "");
    EXPECT_EQ(t.fired[5], 0);
    t.tap(ImGuiKey_Escape);
    EXPECT_EQ(t.fired[5], 1);
}

TEST(KeyHandling, SuppressedWhileSomethingElseHasTheKeys)
{
    // Each case: a state set before the frames; Right Arrow, then B pressed.
    struct Case
    {
        const char* what;
        std::function<void(Keys&)> set;
        bool suppressed = true;
    };
    const Case cases[] = {
        {"nothing else", [](Keys&) {}, false},
        {"a window without a text field",
         [](Keys& k) {
             k.drawUi = [] {
                 ImGui::Begin("plain");
                 ImGui::Button("b");
                 ImGui::End();
             };
         },
         false},
        {"quick menu", [](Keys& k) { k.app.quickOpen = true; }},
        {"capture ended this frame",
         [](Keys& k) {
             k.drawUi = [&k] { k.app.hotkeyDoneFrame = k.app.frameNo; };
         }},
        {"popup",
         [](Keys& k) {
             k.drawUi = [] {
                 ImGui::OpenPopup("ask");
                 if (ImGui::BeginPopup("ask")) ImGui::EndPopup();
             };
         }},
        {"text field",
         [](Keys& k) {
             k.drawUi = [] {
                 static char text[32] = "";
                 ImGui::Begin("field");
                 if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
                 ImGui::InputText("##t", text, sizeof text);
                 ImGui::End();
             };
             k.frame();
             k.frame();
         }},
    };
    for (const Case& c : cases) {
        Keys t;
        c.set(t);
        const float yaw = t.app.camera.yaw;
        t.key(ImGuiKey_RightArrow, true);
        t.frame();
        EXPECT_EQ(t.app.camera.yaw == yaw, c.suppressed) << c.what;
        t.key(ImGuiKey_B, true);
        t.frame();
        EXPECT_EQ(t.fired[4], c.suppressed ? 0 : 1) << c.what;
    }
}

TEST(KeyHandling, PickerKeepsItsTypingKeys)
{
    Keys t;
    t.app.add("Brush", "Brush Clay", nullptr, Ctrl | ImGuiKey_B, nullptr, nullptr);
    t.app.add("Brush", "Shift B", nullptr, Shift | ImGuiKey_B, nullptr, nullptr);
    t.app.add("Brush", "Enter", nullptr, ImGuiKey_Enter, nullptr, nullptr);
    int ctrlB = 0, shiftB = 0, enter = 0;
    t.app.commands[8].action = [&] { ctrlB += 1; };
    t.app.commands[9].action = [&] { shiftB += 1; };
    t.app.commands[10].action = [&] { enter += 1; };
    t.app.finishCommands();
    t.app.pickerKind = "brush";
    t.tap(ImGuiKey_B);
    t.tap(ImGuiKey_B, Shift);
    t.tap(ImGuiKey_Enter);
    EXPECT_EQ(t.fired[4], 0);
    EXPECT_EQ(shiftB, 0);
    EXPECT_EQ(enter, 0);
    t.tap(ImGuiKey_B, Ctrl);
    t.tap(ImGuiKey_F5);
    EXPECT_EQ(ctrlB, 1);
    EXPECT_EQ(t.fired[6], 1);
    t.app.pickerKind.clear();
    t.tap(ImGuiKey_B);
    t.tap(ImGuiKey_Enter);
    EXPECT_EQ(t.fired[4], 1);
    EXPECT_EQ(enter, 1);
}

TEST(KeyCapture, GivesTheNextKeyAndFiresNothingInThatFrame)
{
    Keys t;
    App& app = t.app;
    app.startHotkey(t.cmd("tool.other"));
    EXPECT_EQ(app.hotkeyTarget, "tool.other");
    EXPECT_EQ(app.scene.status, "Press the key for Other. Esc leaves it as it is, Backspace takes its key away");

    // Shift alone, then Ctrl alone: the capture stays open; nothing fires.
    t.key(ImGuiKey_LeftShift, true, Shift);
    t.frame();
    t.key(ImGuiKey_LeftShift, false, 0);
    t.frame();
    t.tap(ImGuiKey_RightCtrl, Ctrl);
    EXPECT_EQ(app.hotkeyTarget, "tool.other");

    // Shift+F5 ends it: Other is on Shift+F5 and, although Other now holds
    // that chord and F5 has its own commands, nothing fires in that frame.
    t.key(ImGuiKey_F5, true, Shift);
    t.frame();
    EXPECT_EQ(app.hotkeyTarget, "");
    EXPECT_EQ(app.hotkeyDoneFrame, app.frameNo);
    EXPECT_EQ(app.layout.hotkeys.at("tool.other"), "Shift+F5");
    EXPECT_EQ(t.cmd("tool.other").keyText, "Shift+F5");
    EXPECT_EQ(app.scene.status, "Other is on Shift+F5");
    t.key(ImGuiKey_F5, false, Shift);
    t.frame();
    EXPECT_EQ(t.fired, std::vector<int>(8, 0));
    // The next press fires it.
    t.tap(ImGuiKey_F5, Shift);
    EXPECT_EQ(t.fired[2], 1);

    // Escape keeps the key; Delete and Backspace take it away.
    app.startHotkey(t.cmd("tool.other"));
    t.tap(ImGuiKey_Escape);
    EXPECT_EQ(app.scene.status, "The key of Other stays as it was");
    EXPECT_EQ(t.cmd("tool.other").keyText, "Shift+F5");
    EXPECT_EQ(t.fired[5], 0);  // Escape's own command did not fire
    for (int k : {ImGuiKey_Delete, ImGuiKey_Backspace}) {
        app.setHotkey("tool.other", "F9", false);
        app.startHotkey(t.cmd("tool.other"));
        t.tap(k);
        EXPECT_EQ(app.scene.status, "Other has no key now");
        EXPECT_EQ(app.layout.hotkeys.at("tool.other"), "");
    }

    // Ctrl+Alt held while capturing Z takes Undo's chord, shown in order.
    app.startHotkey(t.cmd("tool.third"));
    t.tap(ImGuiKey_Z, Alt | Ctrl);
    EXPECT_EQ(app.scene.status, "Third is on Ctrl+Alt+Z");

    // A target that vanished closes the capture quietly.
    app.hotkeyTarget = "no.such";
    app.scene.status = "kept";
    t.frame();
    EXPECT_EQ(app.hotkeyTarget, "");
    EXPECT_EQ(app.scene.status, "kept");
}

TEST(KeyCapture, BannerIsDrawnOverEverything)
{
    Keys t;
    t.app.uiScale = 1.5f;
    t.app.startHotkey(t.cmd("tool.other"));
    ImGui::NewFrame();
    t.app.uiHotkeyCapture();
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    ASSERT_GE(data->CmdListsCount, 1);
    const ImDrawList* fg = data->CmdLists[data->CmdListsCount - 1];
    ASSERT_GT(fg->VtxBuffer.Size, 0);
    // The filled box spans the text plus 32 s across, centred, from 18 % down.
    const ImVec2 text = ImGui::CalcTextSize("Press the key for  Other      Esc: leave it   Backspace: no key");
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    bool filled = false;
    for (const ImDrawVert& v : fg->VtxBuffer) {
        if (v.col != 0xff201e1e) continue;
        filled = true;
        x0 = std::min(x0, v.pos.x);
        x1 = std::max(x1, v.pos.x);
        y0 = std::min(y0, v.pos.y);
        y1 = std::max(y1, v.pos.y);
    }
    ASSERT_TRUE(filled);
    EXPECT_NEAR(x0, 0.5f * (1600 - text.x) - 24, 1.0f);
    EXPECT_NEAR(x1 - x0, text.x + 48, 1.5f);
    EXPECT_NEAR(y0, 162, 1.0f);
    EXPECT_NEAR(y1 - y0, text.y + 33, 1.5f);
}

TEST(CameraKeys, OneSecondIsTheSameAtAnyFrameRate)
{
    struct Case
    {
        int key, mods;
    };
    const Case cases[] = {
        {ImGuiKey_RightArrow, 0}, {ImGuiKey_UpArrow, Shift}, {ImGuiKey_PageUp, 0},
        {ImGuiKey_PageDown, Ctrl}, {ImGuiKey_LeftArrow, Ctrl}, {ImGuiKey_DownArrow, Alt},
    };
    for (const Case& c : cases) {
        Camera cams[2];
        const int rates[2] = {30, 144};
        for (int i = 0; i < 2; ++i) {
            Keys t;
            t.hold(c.key, rates[i], 1.0f / float(rates[i]), c.mods);
            cams[i] = t.app.camera;
        }
        EXPECT_NEAR(cams[0].yaw, cams[1].yaw, 1e-4f) << c.key;
        EXPECT_NEAR(cams[0].pitch, cams[1].pitch, 1e-4f) << c.key;
        EXPECT_NEAR(cams[0].distance, cams[1].distance, 1e-4f) << c.key;
        EXPECT_NEAR(length(cams[0].target - cams[1].target), 0, 1e-4f) << c.key;
    }

    // What one second does from the start camera (yaw 0.5, pitch 0.25, distance 4).
    const Camera start = App::startCamera();
    {
        Keys turn;
        turn.hold(ImGuiKey_RightArrow, 60, 1.0f / 60);
        EXPECT_NEAR(turn.app.camera.yaw, 0.5f + 1.6f, 1e-4f);
        EXPECT_FLOAT_EQ(turn.app.camera.pitch, 0.25f);
    }
    {
        Keys up;
        up.hold(ImGuiKey_UpArrow, 120, 1.0f / 60);
        EXPECT_FLOAT_EQ(up.app.camera.pitch, 1.56f);
    }
    {
        Keys closer;
        closer.hold(ImGuiKey_PageUp, 60, 1.0f / 60, Ctrl | Alt);  // page keys work with any modifiers
        EXPECT_NEAR(closer.app.camera.distance, 4 * 0.35f, 1e-4f);
    }
    {
        Keys pan;
        pan.hold(ImGuiKey_RightArrow, 60, 1.0f / 60, Shift);
        EXPECT_NEAR(length(pan.app.camera.target - start.right() * (0.6f * 4)), 0, 1e-4f);
        EXPECT_FLOAT_EQ(pan.app.camera.yaw, start.yaw);
    }
    {
        Keys still;
        still.hold(ImGuiKey_RightArrow, 60, 1.0f / 60, Ctrl);
        EXPECT_FLOAT_EQ(still.app.camera.yaw, start.yaw);
        EXPECT_EQ(still.app.camera.target, start.target);
        // An untouched pitch beyond the arrow keys' range stays as it is.
        still.key(ImGuiKey_RightArrow, false);
        still.frame();
        still.app.camera.pitch = 1.5707f;
        still.frame();
        EXPECT_FLOAT_EQ(still.app.camera.pitch, 1.5707f);
    }
}
