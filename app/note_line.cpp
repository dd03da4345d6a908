// The note line under the menu bar, the item-rectangle registry and the
// fault list of the frame.
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/ui_faults.h"

// Where addFault writes; while it is null, faults are dropped.
std::vector<std::string>* gFaults = nullptr;
const std::string* gKey = nullptr;
bool gAll = false;

// Once the list holds kMaxFaults entries, further texts are dropped silently.
void addFault(const std::string& text)
{
    if (gFaults && gFaults->size() < kMaxFaults) gFaults->push_back(text);
}

// The item counts as visible when its centre lies in the clip rectangle, even if its edges are
// cut. The right and bottom edges are outside: with a clip of 0 to 20, a centre at 20 is not
// visible.
bool itemVisible(float x0, float y0, float x1, float y1, float c0x, float c0y, float c1x, float c1y)
{
    const float mx = (x0 + x1) * 0.5f, my = (y0 + y1) * 0.5f;
    return c0x <= mx && mx < c1x && c0y <= my && my < c1y;
}

bool itemCut(float x0, float y0, float x1, float y1, float c0x, float c0y, float c1x, float c1y, float W, float H)
{
    if (x1 <= c0x || x0 >= c1x || y1 <= c0y || y0 >= c1y) return false;  // wholly out of sight
    // One pixel of overhang is allowed on each side. With a clip ending at 100, an item ending at
    // 101 passes and one ending at 102 goes on to the size test.
    const bool inClip = x0 >= c0x - 1 && y0 >= c0y - 1 && x1 <= c1x + 1 && y1 <= c1y + 1;
    const bool onDisplay = x0 >= -1 && y0 >= -1 && x1 <= W + 1 && y1 <= H + 1;
    if (inClip && onDisplay) return false;
    // An item larger than the clip in either direction is not reported: 110 pixels cannot fit in
    // 100 wherever it is scrolled.
    if (y1 - y0 > c1y - c0y || x1 - x0 > c1x - c0x) return false;  // could never fit
    return true;
}

// Call it straight after the item is drawn, since it reads Dear ImGui's last item. The entry holds
// the two corners and then 1 or 0 for visible; a repeated name replaces the earlier entry.
void App::noteItem(const std::string& name)
{
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 c0 = list->GetClipRectMin(), c1 = list->GetClipRectMax();
    itemRects[name] = {a.x, a.y, b.x, b.y, itemVisible(a.x, a.y, b.x, b.y, c0.x, c0.y, c1.x, c1.y) ? 1.0f : 0.0f};
}

// Also reads the last item, so it belongs directly after it. The fault goes to the app's own list,
// under the same limit as in addFault.
void App::cutCheck(const std::string& name)
{
    if (drawAll) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 c0 = list->GetClipRectMin(), c1 = list->GetClipRectMax();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (itemCut(a.x, a.y, b.x, b.y, c0.x, c0.y, c1.x, c1.y, display.x, display.y)) {
        if (faults.size() < kMaxFaults) faults.push_back("cut off: " + name);
    }
}

void App::uiNoteLine(float x, float y, float w, float h)
{
    const float s = uiScale;
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    // Dear ImGui's default minimum window size could make a thin line taller than h.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0xff292929);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoNav;
    ImGui::Begin("##noteline", nullptr, flags);
    itemRects["#noteline"] = {x, y, x + w, y + h, 1};

    ImDrawList* list = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float fs = ImGui::GetFontSize();
    // Rounded down so that the text starts on a whole pixel offset: h 24 and font size 13 give 5,
    // not 5.5.
    const float ty = y + std::floor((h - fs) * 0.5f);

    const char* hint = customizing ? "Customize is on" : "Search: Space";
    // The line is laid out from the right: hint, tool name, then the status in what is left. At
    // scale 1 with a right edge of 800, a hint 100 wide starts at 692 and a tool name 60 wide at
    // 616.
    const float hintX = (x + w) - ImGui::CalcTextSize(hint).x - 8 * s;
    list->AddText(ImVec2(hintX, ty), customizing ? 0xff1f73ed : 0xff9c9696, hint);

    const std::string tool = toolName();
    const float toolX = hintX - ImGui::CalcTextSize(tool.c_str()).x - 16 * s;
    list->AddText(ImVec2(toolX, ty), 0xff1f73ed, tool.c_str());

    const std::string& text = scene.status;
    const ImVec4 clip(x + 8 * s, y, toolX - 8 * s, y + h);
    // The clip ends 8 units before the tool name, so a long status is cut there and does not run
    // under it. When no width is left, the status is not drawn.
    if (clip.z > clip.x) list->AddText(font, fs, ImVec2(x + 8 * s, ty), 0xffe8e6e6, text.c_str(), nullptr, 0, &clip);

    ImGui::End();
    // The pops must match the one colour and two style variables pushed above.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}
