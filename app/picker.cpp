// The pickers: a window at the pointer with every choice of one kind as
// picture tiles (brushes with their stamps, curves and inserts, strokes,
// alphas, textures, materials) or the colour picker. A click, a brush's two
// letters or a typed name queues the chosen command.
#include "app/picker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"

namespace
{
constexpr ImU32 kBorder = IM_COL32(178, 84, 24, 255);
const ImVec4 kTitle(0.96f, 0.55f, 0.2f, 1);
constexpr ImU32 kBadgeBack = IM_COL32(20, 20, 22, 215);
constexpr ImU32 kBadgeLit = IM_COL32(237, 115, 31, 255);
constexpr ImU32 kBadgeText = IM_COL32(230, 230, 232, 255);
constexpr float kDimmed = 0.28f;

// Tile width and column count of a grid picker (interface units), and the
// hint shown while nothing is typed.
struct PickerShape
{
    float tile;
    int columns;
    const char* hint;
};

PickerShape shapeOf(const std::string& kind)
{
    if (kind == "brush") return {78, 8, "type a brush's two letters"};
    if (kind == "stroke") return {86, 5, "type a name, Enter takes it"};
    if (kind == "material") return {86, 6, "type a name, Enter takes it"};
    if (kind == "alpha" || kind == "texture") return {86, 7, "type a name, Enter takes it"};
    return {86, 7, nullptr};
}

bool startsWith(const std::string& text, const std::string& head)
{
    return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

// Whether a candidate answers the typed letters: a code by its beginning,
// case kept; without a code, the short label (else the name) by its
// beginning, case ignored. Brushes without a code cannot be typed for.
bool typedMatch(const Command& c, const std::string& typed, bool brushPicker)
{
    if (!c.code.empty()) return startsWith(c.code, typed);
    if (brushPicker) return false;
    return startsWith(lowerOf(c.shortLabel.empty() ? c.name : c.shortLabel), lowerOf(typed));
}

// Multiplies the opacity of the vertices from `from` on.
void fade(ImDrawList* list, int from, float k)
{
    for (int i = from; i < list->VtxBuffer.Size; ++i) {
        ImU32& col = list->VtxBuffer[i].col;
        const ImU32 a = (col >> IM_COL32_A_SHIFT) & 0xff;
        col = (col & ~IM_COL32_A_MASK) | (ImU32(float(a) * k + 0.5f) << IM_COL32_A_SHIFT);
    }
}
}  // namespace

float keptInside(float v, float farLimit)
{
    return v < 2 ? 2 : std::min(v, std::max(2.0f, farLimit));
}

bool beginAtPointer(const char* name, float x, float y, float width, bool focus, float padding, float spacing)
{
    const float H = ImGui::GetIO().DisplaySize.y;
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 0.8f * H));
    if (focus) ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
    if (spacing > 0) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, spacing));
    ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
    return ImGui::Begin(name, nullptr,
                        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

void endAtPointer(float spacing)
{
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(spacing > 0 ? 3 : 2);
}

void App::openPicker(const std::string& kind)
{
    if (pickerKind == kind) {
        pickerKind.clear();
        return;
    }
    pickerKind = kind;
    pickerPos = pointerNow();
    pickerTyped.clear();
    pickerFrames = 0;
    openMenu.clear();
    quickOpen = false;
}

std::vector<App::PickSection> App::pickerItems(const std::string& kind)
{
    std::vector<PickSection> out;
    // Plain, built commands whose id runs from prefix to suffix, after the
    // lead command. The Brushes section also wants a code and the Library
    // sections a Library thumbnail: the brush-making commands and the alpha
    // modifications share those prefixes.
    auto prefixed = [&](const char* prefix, const char* suffix, const char* title, const char* lead,
                        bool coded, const char* iconHead) {
        PickSection section{title, {}};
        if (lead)
            if (Command* c = item(lead)) section.items.push_back(c);
        const size_t np = std::strlen(prefix), ns = std::strlen(suffix);
        for (Command& c : commands) {
            if (c.placeholder || c.kind != kButton || (coded && c.code.empty()) ||
                (iconHead && !startsWith(c.icon, iconHead)))
                continue;
            const std::string& id = c.id;
            if (id.size() < np + ns || id.compare(0, np, prefix) != 0 ||
                id.compare(id.size() - ns, ns, suffix) != 0 || (lead && id == lead))
                continue;
            section.items.push_back(&c);
        }
        if (!section.items.empty()) out.push_back(std::move(section));
    };
    if (kind == "brush") {
        prefixed("brush.", "_brush", "Brushes", nullptr, true, nullptr);
        prefixed("brush.stamp_", "", "Stamps", nullptr, false, nullptr);
        prefixed("brush.curve_", "", "Curves", nullptr, false, nullptr);
        prefixed("brush.insert_", "", "Inserts", nullptr, false, nullptr);
    } else if (kind == "alpha") {
        prefixed("alpha.alpha_", "", "Alpha", "alpha.no_alpha", false, "thumb:alpha:");
    } else if (kind == "texture") {
        prefixed("texture.texture_", "", "Texture", "texture.no_texture", false, "thumb:texture:");
    } else if (kind == "stroke") {
        PickSection section{"Stroke", {}};
        for (const char* id : {"stroke.freehand", "stroke.dots", "stroke.drag_out", "stroke.drag_along", "stroke.spray"})
            if (Command* c = item(id)) section.items.push_back(c);
        out.push_back(std::move(section));
    } else if (kind == "material") {
        PickSection section{"Material", {}};
        for (Command& c : commands)
            if (!c.placeholder && c.kind == kButton && startsWith(c.icon, "thumb:material:"))
                section.items.push_back(&c);
        out.push_back(std::move(section));
    }
    return out;
}

void App::uiPicker()
{
    if (pickerKind.empty()) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float s = uiScale;
    const float dispW = io.DisplaySize.x, dispH = io.DisplaySize.y;
    const bool colour = pickerKind == "color";
    const bool brushPicker = pickerKind == "brush";
    const PickerShape shape = shapeOf(pickerKind);
    const float tile = shape.tile * s;
    const int columns = shape.columns;
    const float W = colour ? 300 * s : float(columns - 1) * 5 * s + float(columns) * tile + 18 * s;

    // The sections as command indices: drawing never keeps a pointer.
    const Command* base = commands.data();
    std::vector<std::pair<std::string, std::vector<int>>> sections;
    for (const PickSection& sec : pickerItems(pickerKind)) {
        std::vector<int> list;
        list.reserve(sec.items.size());
        for (const Command* c : sec.items) list.push_back(int(c - base));
        sections.emplace_back(sec.title, std::move(list));
    }

    // Typing: letters pressed this frame, then Backspace; nothing on the
    // first frame, so the key that opened the picker is not typed.
    if (!colour && pickerFrames >= 1 && !io.WantTextInput) {
        if (!io.KeyCtrl && !io.KeyAlt)
            for (int k = ImGuiKey_A; k <= ImGuiKey_Z; ++k)
                if (ImGui::IsKeyPressed(ImGuiKey(k), false)) pickerTyped += char('A' + (k - ImGuiKey_A));
        if (ImGui::IsKeyPressed(ImGuiKey_Backspace, false) && !pickerTyped.empty()) pickerTyped.pop_back();
    }

    // Matching; a letter that leads nowhere is dropped at once.
    std::vector<int> matches;
    for (const auto& sec : sections)
        for (int i : sec.second)
            if (pickerTyped.empty() || typedMatch(commands[size_t(i)], pickerTyped, brushPicker)) matches.push_back(i);
    if (!pickerTyped.empty() && matches.empty()) pickerTyped.pop_back();

    int chosen = -1;
    if (!colour && !pickerTyped.empty() && !matches.empty()) {
        if (brushPicker ? pickerTyped.size() >= 2 : matches.size() == 1) chosen = matches.front();
        if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false))
            chosen = matches.front();
    }

    // Placement from the anchor, inside the display.
    const float x = keptInside(pickerPos[0] - W / 2, dispW - W - 2);
    const float y = keptInside(pickerPos[1] - 60 * s, dispH - 420 * s);
    bool over = false, clickedTile = false;
    if (beginAtPointer("##picker", x, y, W, pickerFrames == 0, 9 * s, 5 * s)) {
        const ImVec2 p = ImGui::GetWindowPos(), sz = ImGui::GetWindowSize();
        itemRects["pick/#window"] = {p.x, p.y, p.x + sz.x, p.y + sz.y, 1};
        if (colour) {
            ImGui::TextColored(kTitle, "%s", "Color");
            widgetPrefix = "pick";
            if (const Command* c = item("color.color_picker"); c && c->draw) {
                // The body may register commands, which can move the vector.
                std::function<void(float)> body = c->draw;
                body(W - 18 * s);
            }
        } else {
            ImDrawList* list = ImGui::GetWindowDrawList();
            const float badgeFont = std::floor(12.5f * s);
            const bool ctrlAlt = io.KeyCtrl && io.KeyAlt;
            for (size_t k = 0; k < sections.size(); ++k) {
                ImGui::TextColored(kTitle, "%s", sections[k].first.c_str());
                if (k == 0 && shape.hint) {
                    ImGui::SameLine();
                    const std::string hint = pickerTyped.empty() ? shape.hint : "typed " + pickerTyped;
                    ImGui::TextDisabled("  %s", hint.c_str());
                }
                const std::vector<int>& items = sections[k].second;
                for (size_t n = 0; n < items.size(); ++n) {
                    if (n % size_t(columns) != 0) ImGui::SameLine();
                    Command& c = commands[size_t(items[n])];
                    const bool lit = !pickerTyped.empty() && typedMatch(c, pickerTyped, brushPicker);
                    const int from = list->VtxBuffer.Size;
                    const bool clicked = itemButton(c, ImVec2(tile, tile + 16 * s), 3, "pick/" + c.id, -1, -1, "");
                    if (!c.code.empty()) {
                        const ImVec2 t0 = ImGui::GetItemRectMin();
                        const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(badgeFont, FLT_MAX, 0, c.code.c_str());
                        const float bx = t0.x + tile - ts.x - 7 * s, by = t0.y + 5 * s;
                        list->AddRectFilled(ImVec2(bx - 3 * s, by - s), ImVec2(bx + ts.x + 3 * s, by + ts.y + s),
                                            kBadgeBack, 3 * s);
                        list->AddText(ImGui::GetFont(), badgeFont, ImVec2(bx, by), lit ? kBadgeLit : kBadgeText,
                                      c.code.c_str());
                    }
                    if (!pickerTyped.empty() && !lit) fade(list, from, kDimmed);
                    // A click queued the command; Ctrl+Alt began a key capture instead.
                    if (clicked && !ctrlAlt) clickedTile = true;
                }
            }
        }
        over = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                      ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    endAtPointer(5 * s);

    if (chosen >= 0) {
        activate(commands[size_t(chosen)]);
        pickerKind.clear();
        hotkeyDoneFrame = frameNo;
        return;
    }
    if (clickedTile) {
        pickerKind.clear();
        return;
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        pickerKind.clear();
        hotkeyDoneFrame = frameNo;
        return;
    }
    const int shown = pickerFrames;
    pickerFrames += 1;
    if (shown > 1 && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && !over &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        pickerKind.clear();
        if (!io.WantCaptureMouse) pressTaken = true;
    }
}
