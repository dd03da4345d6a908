// The quick menu at the pointer: the three brush sliders used most, the six
// picker buttons and a box that finds any command by words of its name and
// runs it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/picker.h"
#include "app/popups.h"

namespace
{
// Draws the quick menu while quickOpen is set and turns input into a command run or a close. Each
// frame submits the sliders, picker buttons, search box and result list inside one window, which
// leaves behind just three answers: chosen, close and over. Those are acted on after endAtPointer,
// so a command picked from the search runs outside the window's begin and end. quickFrames counts
// the frames shown and decides when focus is forced and when an outside click starts to count.
constexpr ImU32 kIconColour = IM_COL32(230, 230, 232, 255);
constexpr const char* kSliders[] = {"brush.draw_size", "brush.intensity", "brush.focal_shift"};
constexpr const char* kPickers[] = {"brush.pick_brush",     "stroke.pick_stroke",     "alpha.pick_alpha",
                                    "texture.pick_texture", "material.pick_material", "color.pick_color"};
constexpr int kRows = 9;  // result rows shown before the list scrolls
}  // namespace

void App::uiQuick()
{
    if (!quickOpen) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float s = uiScale;
    const float dispW = io.DisplaySize.x, dispH = io.DisplaySize.y;
    const float W = 330 * s, D = W - 18 * s;

    const float x = keptInside(quickPos[0] - W / 2, dispW - W - 2);
    const float y = keptInside(quickPos[1] - 24 * s, dispH - 300 * s);
    bool over = false, close = false;
    int chosen = -1;  // command index
    if (beginAtPointer("##quick", x, y, W, quickFrames == 0, 9 * s, 0)) {
        const ImVec2 p = ImGui::GetWindowPos(), sz = ImGui::GetWindowSize();
        itemRects["quick/#window"] = {p.x, p.y, p.x + sz.x, p.y + sz.y, 1};

        for (const char* id : kSliders)
            if (Command* c = item(id)) sliderItem(*c, ImVec2(D, 30 * s), std::string("quick/") + id, -1, -1, "");

        // Six buttons and the five gaps between them share the width D, rounded down so the row
        // cannot spill over. At scale 1 with a gap of 2, D is 312 and B is floor(302 / 6) = 50.
        const float B = std::floor((D - 5 * ImGui::GetStyle().ItemSpacing.x) / 6);
        bool first = true;
        for (const char* id : kPickers) {
            Command* c = item(id);
            if (!c) continue;
            // SameLine goes before a button, not after it, so a command that is not found leaves
            // neither a gap nor a broken row.
            if (!first) ImGui::SameLine();
            first = false;
            if (itemButton(*c, ImVec2(B, B + 14 * s), 1, std::string("quick/") + id, -1, -1, "")) close = true;
        }

        // Typed keys land in the box unless a slider is being dragged.
        if (quickFrames == 0 || (!ImGui::IsAnyItemActive() && !ImGui::IsMouseDown(ImGuiMouseButton_Left)))
            ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(D);
        // An edit produces a different result list, so the highlight goes back to the first row.
        if (ImGui::InputTextWithHint("##q", "Find any tool: type its name, then Enter", quickQuery.data(),
                                     quickQuery.size()))
            quickPick = 0;
        noteItem("quick/#search");

        if (quickQuery[0] != 0) {
            const std::vector<int> results = quickSearch(commands, quickQuery.data(), false);
            const int n = int(results.size());
            const bool down = ImGui::IsKeyPressed(ImGuiKey_DownArrow), up = ImGui::IsKeyPressed(ImGuiKey_UpArrow);
            if (down) quickPick += 1;
            if (up) quickPick -= 1;
            // The highlight stops at either end and does not wrap. With no results n - 1 is -1,
            // and std::clamp needs an upper bound not below the lower one, hence the max with 0.
            quickPick = std::clamp(quickPick, 0, std::max(0, n - 1));

            const float rowH = ImGui::GetTextLineHeightWithSpacing();
            ImGui::BeginChild("##res", ImVec2(D, 6 * s + rowH * float(std::min(n, kRows))));
            int clicked = searchRows(*this, results, quickPick, up || down, 2 * s, 0, kIconColour, false,
                                     [](const Command& c, std::string& row) {
                                         row.assign("      ");
                                         row += c.menu;
                                         row += "  >  ";
                                         row += c.label;
                                     });
            ImGui::EndChild();
            // Enter needs n > 0 because quickPick is 0 for an empty list too, and results[0] would
            // then be read out of range. A clicked row wins over Enter.
            if (clicked < 0 && n > 0 &&
                (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter)))
                clicked = quickPick;
            // Rows are turned into command indices here, while the result list still exists.
            if (clicked >= 0) chosen = results[size_t(clicked)];
        }
        // The child window flag counts the result list as part of the menu, and the other two keep
        // a popup or a held slider from making the pointer look outside.
        over = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                      ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    endAtPointer(0);

    if (chosen >= 0) {
        activate(commands[size_t(chosen)]);
        close = true;
    }
    const int shown = quickFrames;
    quickFrames += 1;
    // Outside clicks count from the third frame on, when shown is 2.
    const bool outside = shown > 1 && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && !over;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || outside) {
        quickOpen = false;
        if (outside && !io.WantCaptureMouse) pressTaken = true;
    } else if (close) {
        quickOpen = false;
    }
    // The key that closed the menu fires no hotkey as well.
    if (!quickOpen) hotkeyDoneFrame = frameNo;
}
