// The customize window: every command in one list with a find field, the
// user's custom menus as drop targets, a divider to drag and the button for
// a new custom menu.
#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/ui_faults.h"
#include "app/ui_items.h"

namespace
{
// Whether the command is listed under the filter (already lower-cased; empty
// lists everything): its menu, full label and id joined by blanks.
bool listed(const Command& c, const std::string& filter)
{
    // The three are searched as one string, so a find text may run across a blank: with the menu
    // "Brush" and the label "Size", "brush size" is found.
    return filter.empty() || lowerOf(c.menu + ' ' + c.label + ' ' + c.id).find(filter) != std::string::npos;
}
}  // namespace

// Builds the window anew on each call while `customizing` is set. Its link to uiDragUpdate is
// shared state: a press on the divider chip fills `drag`, the areas of the custom menus are
// appended to dropTargets, and the window's own rectangle goes into itemRects, so that a drop over
// the window does not reach a shelf behind it.
void App::uiCustomize()
{
    if (!customizing) {
        // Forgetting that the window was shown makes the next opening place and size it afresh.
        customizeShown = false;
        return;
    }
    const float s = uiScale;
    // Only the first call after opening sets the place and size. Setting them on each call would
    // undo the user's own moving and resizing.
    if (!customizeShown) {
        ImGui::SetNextWindowPos(ImVec2(viewRect[0] + 24 * s, viewRect[1] + 44 * s));
        // The height is the view's less 70, held to 120..680. At scale 1 a view 600 high gives
        // 530, one 1000 high gives 680 and one 150 high gives 120.
        ImGui::SetNextWindowSize(ImVec2(400 * s, std::max(120 * s, std::min(680 * s, viewRect[3] - 70 * s))));
        customizeShown = true;
    }
    // Pushed around Begin alone, which reads both, so that what is drawn inside the window keeps
    // the usual border.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_Border, 0xff1854b2);
    bool open = true;
    const bool shown = ImGui::Begin("Customize", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    bool done = false;
    if (shown) {
        const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
        itemRects["customize/#window"] = {wp.x, wp.y, wp.x + ws.x, wp.y + ws.y, 1};
        const float fh = ImGui::GetFrameHeight();
        const float F = ImGui::GetFontSize();
        ImDrawList* list = ImGui::GetWindowDrawList();

        ImGui::PushTextWrapPos(0);
        ImGui::TextDisabled("%s", "Drag any button or slider from this list, from a palette or from a shelf onto the "
                                  "top, left, right or bottom shelf, or onto a menu of your own. Drag it off a shelf "
                                  "into the view to take it away. Ctrl+Alt+click gives a hotkey.");
        ImGui::PopTextWrapPos();

        done = ImGui::Button("Done", ImVec2(90 * s, 0));
        noteItem("customize/#done");
        ImGui::SameLine();
        if (ImGui::Button("New menu...")) {
            // Goes through the command itself, so the button does just what the command does;
            // without such a command a click does nothing.
            if (Command* c = item("layout.new_custom_menu")) fire(*c);
        }
        noteItem("customize/#newmenu");

        // The divider chip.
        ImGui::SameLine();
        // The invisible button only supplies the area and the mouse state; the chip is painted
        // over it by hand. The item queries below refer to the last item submitted, so no other
        // widget may come between.
        ImGui::InvisibleButton("##divider", ImVec2(96 * s, fh));
        noteItem("customize/#divider");
        {
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            const bool hovered = ImGui::IsItemHovered();
            list->AddRectFilled(a, b, hovered ? 0xff514d4c : 0xff3c3938, 3 * s);
            list->AddRect(a, b, 0x5a1f73ed, 3 * s, 0, 1);
            list->AddLine(ImVec2(a.x + 10 * s, a.y + 4 * s), ImVec2(a.x + 10 * s, b.y - 4 * s), 0xff1854b2, 3 * s);
            list->AddText(ImVec2(a.x + 20 * s, a.y + (fh - F) / 2), 0xffe8e6e6, "Divider");
            // uiDragUpdate takes the id "|" for a divider. The chip belongs to no shelf and no
            // menu, hence -1, -1 and the empty name.
            if (ImGui::IsItemActivated()) drag = dragFromMouse(1, "|", -1, -1, "");
            if (hovered && drag.kind == 0) ImGui::SetTooltip("Drag onto a shelf to put a dividing line there");
        }

        // The user's custom menus: each one's area takes drops.
        const ImVec2 c0 = list->GetClipRectMin(), c1 = list->GetClipRectMax();
        for (size_t m = 0; m < layout.menus.size(); ++m) {
            // The name and the items are copies, so this pass keeps its own list even if handling
            // one of the rows changes the layout.
            const std::string name = layout.menus[m].name;
            const std::vector<std::string> items = layout.menus[m].items;
            const ImVec2 a = ImGui::GetCursorScreenPos();
            const float aw = ImGui::GetContentRegionAvail().x;
            ImGui::SeparatorText(("Your menu: " + name).c_str());
            if (items.empty()) ImGui::TextDisabled("%s", "Drop buttons and sliders here");
            for (const std::string& id : items) {
                Command* c = item(id);
                // An id that has no command is passed over here but stays in the menu's list.
                if (!c) continue;
                const ImVec2 size(ImGui::GetContentRegionAvail().x, fh);
                // The menu's name is part of the key because the same command can stand in several
                // menus and also in the full list below.
                const std::string row = "customize/#menu:" + name + "/" + id;
                if (c->kind == kSlider) sliderItem(*c, size, row, -1, -1, name);
                else itemButton(*c, size, 0, row, -1, -1, name);
            }
            const float y = ImGui::GetCursorScreenPos().y;
            itemRects["customize/#menu:" + name] = {a.x, a.y, a.x + aw, y,
                                                     itemVisible(a.x, a.y, a.x + aw, y, c0.x, c0.y, c1.x, c1.y) ? 1.0f : 0.0f};
            // Only the part in sight takes drops: a menu scrolled away must
            // not catch what is let go over whatever lies there.
            const float x0 = std::max(a.x, c0.x), y0 = std::max(a.y, c0.y);
            // With a clip area from 200 to 600 down, a menu from 150 to 240 takes drops from 200
            // to 240. One from 100 to 180 gives y0 = 200 and y1 = 180, so it adds no target.
            const float x1 = std::min(a.x + aw, c1.x), y1 = std::min(y, c1.y);
            if (x0 < x1 && y0 < y1) dropTargets.push_back({name, {x0, y0, x1, y1}});
        }

        ImGui::SeparatorText("Every button and slider");
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputTextWithHint("##filter", "Type to find one", customizeFilter.data(), customizeFilter.size());
        noteItem("customize/#filter");

        // Every command; rows out of sight are a blank and a registry entry.
        const std::string filter = lowerOf(customizeFilter.data());
        std::string lastMenu;
        // Needed beside lastMenu: a first command with an empty menu name would equal the empty
        // start value and get no heading.
        bool headed = false;
        const ImVec4 heading(0.96f, 0.55f, 0.2f, 1);
        for (size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].placeholder || !listed(commands[i], filter)) continue;
            if (!headed || lastMenu != commands[i].menu) {
                ImGui::TextColored(heading, "%s", commands[i].menu.c_str());
                lastMenu = commands[i].menu;
                headed = true;
            }
            const std::string name = "customize/" + commands[i].id;
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const ImVec2 size(ImGui::GetContentRegionAvail().x, fh);
            // The blank has the row's full size, so the scroll range and the places of later rows
            // stay the same. With the clip top at 200 and rows 20 high, a row at 180 is skipped
            // and one at 181 is drawn.
            if (!drawAll && (p.y + size.y <= c0.y || p.y >= c1.y)) {
                ImGui::Dummy(size);
                itemRects[name] = {p.x, p.y, p.x + size.x, p.y + size.y, 0};
                continue;
            }
            Command& c = commands[i];
            if (c.kind == kSlider) sliderItem(c, size, name, -1, -1, std::string());
            else itemButton(c, size, 0, name, -1, -1, std::string());
        }
    }
    // End is due whatever Begin returned, so it stands outside the test of `shown`.
    ImGui::End();
    if (done || !open) {
        customizing = false;
        setStatus("Customize off");
    }
}
