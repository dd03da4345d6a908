// Key handling of the frame: command chords, Escape, and the camera keys.
#include <algorithm>
#include <bitset>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/keys.h"

namespace
{
// A picker takes plain letters, Backspace and Enter as typing.
bool pickerTyping(int chord)
{
    if (chord & (kChordCtrl | kChordAlt)) return false;
    const int key = chord & ~kChordMods;
    return key == ImGuiKey_Backspace || key == ImGuiKey_Enter || (key >= ImGuiKey_A && key <= ImGuiKey_Z);
}
}  // namespace

void App::handleKeys()
{
    if (!hotkeyTarget.empty() || hotkeyDoneFrame == frameNo || quickOpen) return;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput) return;
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;

    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        if (!popId.empty()) {
            popId.clear();
            return;
        }
        if (!openMenu.empty()) {
            openMenu.clear();
            return;
        }
    }

    // Chord keys pressed this frame (no repeat), looked up once; the scan
    // then tests each command with plain integer work. A chord outside the
    // keyboard range goes to the library's own test.
    std::bitset<kChordKeyLast - kChordKeyFirst + 1> pressed;
    for (int k = kChordKeyFirst; k <= kChordKeyLast; ++k)
        if (ImGui::IsKeyPressed(static_cast<ImGuiKey>(k), false)) pressed.set(size_t(k - kChordKeyFirst));
    const int mods = io.KeyMods;
    const bool picker = !pickerKind.empty();
    auto matches = [&](int chord) {
        if (chord == 0 || (picker && pickerTyping(chord))) return false;
        const int key = chord & ~ImGuiMod_Mask_;
        if (key >= kChordKeyFirst && key <= kChordKeyLast && !(chord & ImGuiMod_Shortcut))
            return pressed.test(size_t(key - kChordKeyFirst)) && (chord & ImGuiMod_Mask_) == mods;
        return ImGui::IsKeyChordPressed(chord);
    };
    for (Command& c : commands) {
        if (matches(c.chord) || matches(c.chord2)) {
            fire(c);
            return;
        }
    }

    // Camera keys.
    const float dt = io.DeltaTime;
    const float x = float(ImGui::IsKeyDown(ImGuiKey_RightArrow)) - float(ImGui::IsKeyDown(ImGuiKey_LeftArrow));
    const float y = float(ImGui::IsKeyDown(ImGuiKey_UpArrow)) - float(ImGui::IsKeyDown(ImGuiKey_DownArrow));
    if (!io.KeyCtrl && !io.KeyAlt && (x != 0 || y != 0)) {
        if (io.KeyShift) {
            camera.target = camera.target + (camera.right() * x + camera.up() * y) * (0.6f * camera.distance * dt);
        } else {
            camera.yaw += 1.6f * x * dt;
            if (y != 0) camera.pitch = std::clamp(camera.pitch + 1.6f * y * dt, -1.56f, 1.56f);
        }
    }
    if (ImGui::IsKeyDown(ImGuiKey_PageUp)) camera.distance *= std::pow(0.35f, dt);
    if (ImGui::IsKeyDown(ImGuiKey_PageDown)) camera.distance *= std::pow(1.0f / 0.35f, dt);
}
