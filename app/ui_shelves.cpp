// Shelves: the entries of the layout's four shelf lists placed along the
// window's edges, drawn as command items, readouts and dividers, scrolled
// by the wheel.
#include "app/ui_shelves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <imgui.h>

#include "app/app.h"
#include "app/command.h"
#include "app/layout.h"
#include "app/ui_items.h"

namespace
{
// In interface units, before the scale is applied. A plain 5000 becomes 4000, but 1e99 overflows
// to infinity and so counts as absent in sizeWord.
constexpr float kMaxEntrySize = 4000;

// A size word read as a decimal number; 0 (absent) when it is not a finite
// number above 0.
float sizeWord(const std::string& text)
{
    if (text.empty()) return 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    const float v = std::strtof(begin, &end);
    if (end == begin || !std::isfinite(v) || !(v > 0)) return 0;
    return std::min(v, kMaxEntrySize);
}

bool isReadout(const std::string& id)
{
    return id == "#activepoints" || id == "#totalpoints";
}
}  // namespace

std::string entryId(const std::string& entry)
{
    return entry.substr(0, entry.find('@'));
}

// "@94x22" gives 94 and 22, "@94" gives 94 and 0, and "@x22" gives 0 and 22 because the empty
// width word reads as 0.
void entrySize(const std::string& entry, float& width, float& height)
{
    width = height = 0;
    const size_t at = entry.find('@');
    if (at == std::string::npos) return;
    const std::string rest = entry.substr(at + 1);
    // The width ends at the "x", so that a hexadecimal reading never starts.
    const size_t x = rest.find('x');
    width = sizeWord(rest.substr(0, x));
    if (x != std::string::npos) height = sizeWord(rest.substr(x + 1));
}

// A full "@" size wins; a width alone takes its height from the rules of the side, and a height
// alone has no effect. The heights fit the rows of planShelf: two of 22 with a gap of 2 fill the
// 46 of a full button.
void shelfEntrySize(int side, int kind, bool inGroup, float W, float H, float& width, float& height)
{
    if (W > 0 && H > 0) {
        width = W;
        height = H;
        return;
    }
    if (side == 0 || side == 3) {
        if (W > 0) {
            width = W;
            height = inGroup ? 22 : 46;
        } else if (kind == kSlider) {
            width = 190;
            height = 22;
        } else if (inGroup) {
            width = 62;
            height = 22;
        } else {
            width = height = 46;
        }
    } else if (side == 1) {
        if (W > 0) {
            width = W;
            // A narrow entry is square and a wide one a flat row: 59 gives 59 by 59, 60 gives 60
            // by 22.
            height = W < 60 ? W : 22;
        } else if (kind == kPicker) {
            width = height = 94;
        } else if (kind == kWidget) {
            width = height = 96;
        } else {
            width = 94;
            height = 22;
        }
    } else {
        width = W > 0 ? W : 46;
        height = 46;
    }
}

// Walks the list once, keeping cursors in scaled pixels that ignore the scroll; only add subtracts
// it, which makes maxScroll independent of the current offset. Top and bottom shelves move right
// by whole cells and may open two-row groups; the left shelf fills rows; the right shelf stacks
// one entry per line. It draws nothing and keeps its results in the plan.
ShelfPlan planShelf(int side, const std::vector<std::string>& entries, const std::function<int(const std::string&)>& kindOf,
                    float x, float y, float w, float h, float s, float scroll)
{
    ShelfPlan plan;
    const bool horizontal = side == 0 || side == 3;
    // Horizontal: the cursor, an open group's start, its row widths and row.
    float c = 0, g = 0;
    float rows[2] = {0, 0};
    int row = -1;  // -1: no group open
    // Vertical: the running height; on the left shelf a row's width and height.
    float v = 0, u = 0, m = 0;

    // Rounds a width up to whole cells of 48 units. The 0.01 absorbs float error, so a width of
    // exactly one cell stays one. At scale 1 a button takes 46 + 2 = 48, one cell, and a slider
    // 190 + 2 = 192, four.
    auto cells = [&](float width) { return std::ceil(width / (48 * s) - 0.01f) * 48 * s; };
    auto closeGroup = [&] {
        if (row < 0) return;
        // The wider row decides the group's room: with rows of 128 and 64 pixels at scale 1 the
        // cursor moves three cells, 144. An empty group takes none.
        c = g + cells(std::max(rows[0], rows[1]));
        row = -1;
    };
    auto endRow = [&] {
        v += m + 2 * s;
        u = 0;
        m = 0;
    };
    auto add = [&](int place, int type, const std::string& id, float px, float py, float pw, float ph) {
        ShelfPlaced e;
        // The place counts every word of the list, drawn or not, so drags and drop slots can point
        // back into the list itself.
        e.place = place;
        e.type = type;
        e.id = id;
        if (horizontal) px -= scroll;
        else py -= scroll;
        e.x0 = px;
        e.y0 = py;
        e.x1 = px + pw;
        e.y1 = py + ph;
        if (horizontal) {
            // Only entries that lie in the shelf as a whole, give or take small margins, count as
            // on screen; one cut off at the far end is left out by uiShelf and sets more.
            e.onScreen = e.x0 >= x + s - 0.5f && e.x1 <= x + w + 2 * s;
            if (e.x1 > x + w) plan.more = true;
        } else {
            e.onScreen = e.y0 >= y + s - 1.5f && e.y1 <= y + h - s + 0.5f;
            if (e.y1 > y + h - s) plan.more = true;
        }
        plan.entries.push_back(e);
    };

    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& word = entries[i];
        const int place = static_cast<int>(i);
        if (word == "[" || word == "/" || word == "]") {
            // Vertical shelves have no two-row groups: the marks are skipped and the entries
            // inside run on as usual.
            if (!horizontal) continue;
            if (word == "[") {
                closeGroup();
                g = c;
                rows[0] = rows[1] = 0;
                row = 0;
            } else if (word == "/") {
                if (row >= 0) row = 1;
            } else {
                closeGroup();
            }
            continue;
        }
        if (word == "|") {
            if (horizontal) {
                closeGroup();
                add(place, ShelfPlaced::kDivider, word, x + 2 * s + c, y + 3 * s, 8 * s, 46 * s);
                c += 8 * s;
            } else {
                // A row begun on the left shelf has not yet been added to v; without this the
                // divider would be placed over it.
                if (side == 1 && u > 0) endRow();
                add(place, ShelfPlaced::kDivider, word, x + 3 * s, y + 3 * s + v, w - 6 * s, 6 * s);
                v += 6 * s;
            }
            continue;
        }

        const std::string id = entryId(word);
        float W = 0, H = 0;
        entrySize(word, W, H);
        float ew = 0, eh = 0;
        int type = ShelfPlaced::kCommand;
        if (isReadout(id)) {
            type = ShelfPlaced::kReadout;
            ew = (W > 0 ? W : 149) * s;
            eh = 22 * s;
        } else {
            const int kind = kindOf(id);
            if (kind < 0) continue;  // no such command: no room
            shelfEntrySize(side, kind, horizontal && row >= 0, W, H, ew, eh);
            ew *= s;
            eh *= s;
        }

        if (horizontal) {
            if (row >= 0) {
                // At scale 1 the second row starts at y + 27 and a 22-unit entry there ends at y +
                // 49, level with the foot of a 46-unit button that starts at y + 3.
                add(place, type, id, x + 3 * s + g + rows[row], y + 3 * s + 24 * s * row, ew, eh);
                rows[row] += 2 * s + ew;
            } else {
                add(place, type, id, x + 3 * s + c, y + 3 * s, ew, eh);
                c += cells(2 * s + ew);
            }
        } else if (type == ShelfPlaced::kReadout) {
            if (side == 1 && u > 0) endRow();
            add(place, type, id, x + 3 * s, y + 3 * s + v, ew, eh);
            v += 24 * s;
        } else if (side == 2) {
            add(place, type, id, x + 3 * s, y + 3 * s + v, ew, eh);
            v += 2 * s + eh;
        } else if (ew <= 95 * s) {
            // At scale 1 a first 46-unit button moves u to 48; a second fits, since 48 + 46 = 94
            // is not above 96, moves u to 96 and ends the row. A 94-unit entry fills its row
            // alone.
            if (u > 0 && u + ew > 96 * s) endRow();
            add(place, type, id, x + 3 * s + u, y + s + v, ew, eh);
            u += 2 * s + ew;
            m = std::max(m, eh);
            if (u >= 94 * s) endRow();
        } else {
            if (u > 0) endRow();
            add(place, type, id, x + 2 * s, y + v, ew, eh);
            v += eh;
            u = 0;
            m = 0;
        }
    }

    if (horizontal) {
        closeGroup();
        // The overflow is rounded up to steps of 24 units, and 0 means that there is nothing to
        // scroll. At scale 1, c = 480 on a shelf 400 wide gives 82 / 24, rounded up to 4 steps, 96
        // pixels.
        plan.maxScroll = std::max(0.0f, std::ceil((c + 2 * s - w) / (24 * s)) * 24 * s);
    } else {
        // A last row still open has not been added to v, so its height and gap are counted here.
        const float t = v + (u > 0 ? m + 2 * s : 0);
        plan.maxScroll = std::max(0.0f, std::ceil((t + 6 * s - h) / (24 * s)) * 24 * s);
    }
    return plan;
}

// Draws one shelf for this frame: it reads the wheel, has planShelf place the list, submits items
// for the entries in view and clamps the scroll near the end. On the way it records rectangles by
// name in itemRects and the places of the entries in shelfSlots.
void App::uiShelf(int side, float x, float y, float w, float h)
{
    if (side < 0 || side > 3) return;
    shelfRects[size_t(side)] = {x, y, x + w, y + h};
    // Cleared before the size test, so a shelf too small to draw keeps no slots from the frame
    // before.
    shelfSlots[size_t(side)].clear();
    if (w < 4 || h < 4) return;

    const float s = uiScale;
    const bool horizontal = side == 0 || side == 3;
    const std::string N = std::string("shelf.") + Layout::shelfName(side);
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(N.c_str(), nullptr, flags);
    // Entries are placed one by one, so no item spacing applies; the style
    // goes back before the items, whose tooltips take the normal one.
    ImGui::PopStyleVar(2);
    itemRects[N + "/#window"] = {x, y, x + w, y + h, 1};

    const ImGuiIO& io = ImGui::GetIO();
    float& scroll = shelfScroll[size_t(side)];
    const float wheel = io.MouseWheel != 0 ? io.MouseWheel : -io.MouseWheelH;
    const bool overShelf = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (wheel != 0 && overShelf) scroll -= wheel * 48 * s;

    ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::PushClipRect(ImVec2(x + 2 * s, y + 2 * s), ImVec2(x + w - 2 * s, y + h - 2 * s), true);

    const std::vector<std::string> entries = layout.shelves[side];
    const ShelfPlan plan = planShelf(
        side, entries,
        [this](const std::string& id) {
            auto it = commandIndex.find(id);
            if (it == commandIndex.end() || it->second < 0 || it->second >= int(commands.size())) return -1;
            return int(commands[size_t(it->second)].kind);
        },
        x, y, w, h, s, scroll);

    const bool busy = drag.kind != 0;
    for (const ShelfPlaced& e : plan.entries) {
        std::string name;
        if (e.type == ShelfPlaced::kCommand) name = N + "/" + e.id;
        else if (e.type == ShelfPlaced::kReadout) name = N + "/" + e.id;
        else name = N + "/#divider:" + std::to_string(e.place);
        if (!e.onScreen) {
            // An entry out of view gets no ImGui item and no slot, but its rectangle is kept with
            // visibility 0, so "ui get rect" still finds it.
            itemRects[name] = {e.x0, e.y0, e.x1, e.y1, 0};
            continue;
        }
        shelfSlots[size_t(side)].push_back({e.place, e.x0, e.y0, e.x1, e.y1});
        const ImVec2 size(e.x1 - e.x0, e.y1 - e.y0);
        ImGui::SetCursorScreenPos(ImVec2(e.x0, e.y0));

        if (e.type == ShelfPlaced::kReadout) {
            // The place makes the ID unique: two readouts on one shelf would otherwise share the
            // label "##readout".
            ImGui::PushID(e.place);
            ImGui::InvisibleButton("##readout", size);
            ImGui::PopID();
            noteItem(name);
            if (customizing && ImGui::IsItemActivated()) drag = dragFromMouse(1, e.id, side, e.place, "");
            size_t count = 0;
            if (e.id == "#activepoints") {
                if (const SubTool* t = scene.activeTool(); t && t->hasLevel()) count = t->mesh().positions.size();
            } else {
                for (const auto& t : scene.tools)
                    if (t && t->hasLevel()) count += t->mesh().positions.size();
            }
            char text[64];
            std::snprintf(text, sizeof text, e.id == "#activepoints" ? "Active Points: %zu" : "Total Points: %zu",
                          count);
            list->AddText(ImVec2(e.x0 + 4 * s, e.y0 + (22 * s - ImGui::GetFontSize()) * 0.5f), 0xffe8e6e6, text);
            continue;
        }
        if (e.type == ShelfPlaced::kDivider) {
            ImGui::PushID(e.place);
            ImGui::InvisibleButton("##div", size);
            ImGui::PopID();
            noteItem(name);
            if (customizing && ImGui::IsItemActivated()) drag = dragFromMouse(1, "|", side, e.place, "");
            const ImU32 col = customizing ? 0xff1854b2 : 0xff5a5454;
            const float thick = customizing ? 3 * s : 1;
            if (horizontal) {
                // Half a pixel past a whole coordinate is the centre of a pixel, where a line one
                // pixel thick stays sharp.
                const float mx = std::floor((e.x0 + e.x1) * 0.5f) + 0.5f;
                list->AddLine(ImVec2(mx, e.y0 + 4 * s), ImVec2(mx, e.y1 - 4 * s), col, thick);
            } else {
                const float my = std::floor((e.y0 + e.y1) * 0.5f) + 0.5f;
                list->AddLine(ImVec2(e.x0 + 4 * s, my), ImVec2(e.x1 - 4 * s, my), col, thick);
            }
            continue;
        }

        Command* c = item(e.id);
        if (!c) continue;
        // Sliders keep their form except on the right shelf, pickers and widgets only on the left
        // one; everywhere else the command is drawn by itemButton.
        if (c->kind == kSlider && side != 2) {
            sliderItem(*c, size, name, side, e.place, std::string());
        } else if (c->kind == kPicker && side == 1) {
            itemButton(*c, size, 2, name, side, e.place, std::string());
        } else if (c->kind == kWidget && side == 1) {
            ImVec2 a, b;
            widgetItem(*this, *c, name, N, size.x, side, e.place, "", false, a, b);
        } else {
            itemButton(*c, size, size.y >= 30 * s ? 1 : 0, name, side, e.place, std::string());
        }
    }
    ImGui::PopClipRect();

    // The limit is known only after planning, so this frame may have been drawn beyond it; the
    // next starts from the clamped value.
    scroll = std::clamp(scroll, 0.0f, plan.maxScroll);
    if (!horizontal) {
        ImGui::SetCursorScreenPos(ImVec2(x + 3 * s, y + 3 * s));
        ImGui::Dummy(ImVec2(1, 1));
    }

    const ImU32 arrow = 0xe61f73ed;
    const float x1 = x + w - 2 * s, y1 = y + h - 2 * s, cx = x + w / 2;
    if (plan.more) {
        if (horizontal) {
            list->AddTriangleFilled(ImVec2(x1 - 4 * s, y1 - 8 * s), ImVec2(x1, y1 - 4 * s), ImVec2(x1 - 4 * s, y1),
                                    arrow);
        } else {
            list->AddTriangleFilled(ImVec2(cx - 4 * s, y + h - 7 * s), ImVec2(cx + 4 * s, y + h - 7 * s),
                                    ImVec2(cx, y + h - 3 * s), arrow);
        }
    }
    if (scroll > 0.5f) {
        if (horizontal) {
            list->AddTriangleFilled(ImVec2(x + 6 * s, y1 - 8 * s), ImVec2(x + 2 * s, y1 - 4 * s), ImVec2(x + 6 * s, y1),
                                    arrow);
        } else {
            list->AddTriangleFilled(ImVec2(cx - 4 * s, y + 5 * s), ImVec2(cx + 4 * s, y + 5 * s), ImVec2(cx, y + s),
                                    arrow);
        }
    }
    if (!horizontal && plan.more && !busy && overShelf && io.MousePos.y >= y + h - 14 * s)
        ImGui::SetTooltip("More below: turn the mouse wheel over this shelf");
    if (entries.empty() && customizing)
        list->AddText(ImVec2(x + 6 * s, y + 6 * s), 0xff9c9696,
                      horizontal ? "Drop buttons and sliders here" : "Drop\nhere");

    ImGui::End();
}
