// Palette bodies: the rows of a palette or custom menu drawn in whatever
// window hosts them: folding sections, subsection headings, half-width
// buttons two to a line, full-width sliders and widgets, cell grids and
// notes; rows out of view cost only a blank.
#include "app/ui_palette.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/ui_faults.h"
#include "app/ui_items.h"

// Evens out a line of button cells in place: cells too narrow for their label take width from
// cells with room to spare, and the line's total width and gaps stay the same to within a pixel.
// With s = 1, widths 40 and 60 and labels 45 and 20, the needs are 56 and 31, so the first lacks
// 16 and the second can spare 29. They become 56 and 44, and the second moves 16 to the right.
void fitCells(float* xs, float* ws, const float* lw, int n, float s, float fh)
{
    if (n < 2) return;
    // Each cell is later shifted by the width gained before it, which holds only for cells running
    // left to right, so any other order is left alone.
    for (int i = 1; i < n; ++i)
        if (xs[i] < xs[i - 1]) return;
    float over[kMaxCellRun] = {}, slack[kMaxCellRun] = {};
    float O = 0, S = 0;
    for (int i = 0; i < n && i < kMaxCellRun; ++i) {
        const float need = lw[i] + 10 * s + 1;
        const float withIcon = lw[i] + fh + 9 * s + 1;
        // A cell of at least 70 s whose icon and label fit now keeps room for both; others give up
        // everything beyond the bare label.
        const float wish = ws[i] >= 70 * s && withIcon <= ws[i] ? withIcon : need;
        over[i] = std::max(0.0f, need - ws[i]);
        slack[i] = over[i] > 0 ? 0 : std::max(0.0f, ws[i] - wish);
        O += over[i];
        S += slack[i];
    }
    // All or nothing: when the spare room can't cover the whole shortage, no cell changes. The
    // test also keeps S above zero for the division below.
    if (!(O > 0) || O > S) return;
    float carry = 0, moved = 0;
    for (int i = 0; i < n && i < kMaxCellRun; ++i) {
        // Each cell gives in proportion to its slack. Widths are cut to whole pixels and the lost
        // fraction passes to the next cell; the extra 1 in need covers what flooring takes from a
        // label.
        const float want = ws[i] + over[i] - slack[i] * O / S + carry;
        const float width = std::floor(want);
        carry = want - width;
        xs[i] += moved;
        moved += width - ws[i];
        ws[i] = width;
    }
}

namespace
{
// In ImGui's default packing the bytes run alpha, blue, green, red, so this is red 237, green 115,
// blue 31.
constexpr ImU32 kAccent = 0xff1f73ed;
constexpr ImU32 kDimText = 0xff9c9696;

ImU32 disabledText()
{
    return ImGui::GetColorU32(ImGuiCol_TextDisabled);
}

// Greyed text wrapped at the cursor's x plus width.
void greyWrapped(const char* text, float width)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, disabledText());
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

}  // namespace

// Walks the rows once in order, carrying the current section, subsection, button column and cell
// run from row to row. Each row is sized and placed first, then either blanked or handed to its
// drawer. Fold states live in layout.sections and widget heights in widgetHeights, so both carry
// over to the next pass; rectangles go into itemRects under prefix and the row's path.
void App::paletteBody(const std::string& palette, float width, const std::string& prefix)
{
    const float s = uiScale;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float F = ImGui::GetFontSize();
    const float fh = ImGui::GetFrameHeight();

    // The rows: a custom menu's items, else the palette's filed rows.
    std::vector<PalRow> own;
    const std::vector<PalRow>* rows = nullptr;
    // Stays empty for a palette. For a custom menu it goes to the item drawers as the menu a drag
    // starts from.
    std::string menuName;
    if (Layout::CustomMenu* menu = layout.menu(palette)) {
        menuName = menu->name;
        for (const std::string& id : menu->items) {
            auto it = commandIndex.find(id);
            // A menu can name a command that is not in the list; such an id is passed over and
            // takes no room.
            if (it == commandIndex.end() || it->second < 0 || it->second >= int(commands.size())) continue;
            PalRow r;
            r.command = it->second;
            r.path = commands[size_t(it->second)].label;
            own.push_back(std::move(r));
        }
        rows = &own;
    } else {
        auto it = palRows.find(palette);
        if (it != palRows.end()) rows = &it->second;
    }
    if (!rows || rows->empty()) {
        greyWrapped(!menuName.empty() ? "Nothing here yet. Turn on Preferences > Config > Enable Customize and drag "
                                        "buttons and sliders onto this menu's name."
                                      : "Nothing here.",
                    width);
        return;
    }

    // While this holds, rows left blank still record their rectangles, marked unseen, so they can
    // be found by name and scrolled to.
    const bool automation = !fakeQueue.empty() || scrollRequest || controlRunning || !scrollTarget.empty();
    const float half = std::floor((width - style.ItemSpacing.x) / 2);
    // Cell positions and widths are filed for a palette 190 wide: at width 380, r is 2 and a cell
    // at 95 of width 95 lands at 190, 190 wide.
    const float r = width / 190;
    const float startX = ImGui::GetCursorPosX();
    ImDrawList* list = ImGui::GetWindowDrawList();

    bool hasSection = false, open = true, hasSub = false;
    std::string section, subsection;
    // 1 while a half-width button sits on the left waiting for a partner; whatever else takes a
    // line sets it back to 0.
    int column = 0;
    // The current cell run and the last placed cell.
    size_t runFirst = 0;
    int runCount = 0;
    float xs[kMaxCellRun] = {}, ws[kMaxCellRun] = {};
    int lastLine = -1;
    std::string lastSection;

    auto clipRect = [&](ImVec2& c0, ImVec2& c1) {
        c0 = list->GetClipRectMin();
        c1 = list->GetClipRectMax();
    };
    // Records the item's rectangle a second time under its group, subgroup and label, such as
    // "prefix/Group/Sub/Label". It copies the entry stored under name, so it has to run after the
    // item is drawn or blanked.
    auto altName = [&](const PalRow& row, const Command& c, const std::string& name) {
        if (row.group.empty()) return;
        std::string alt = prefix + "/" + row.group + "/";
        if (!row.subgroup.empty()) alt += row.subgroup + "/";
        alt += c.label;
        if (alt == name) return;
        auto it = itemRects.find(name);
        if (it != itemRects.end()) itemRects[alt] = it->second;
    };
    auto labelWidth = [&](Command& c) {
        // The width is measured once and kept in the command, negative meaning not yet measured. A
        // picker showing its value is measured every time, since the value can change.
        if (c.labelWidth < 0 || (c.kind == kPicker && c.valueText)) {
            std::string text = c.name;
            if (c.kind == kPicker && c.valueText) text += ":  " + c.valueText();
            c.labelWidth = ImGui::CalcTextSize(text.c_str()).x;
        }
        return c.labelWidth;
    };

    for (size_t index = 0; index < rows->size(); ++index) {
        const PalRow& row = (*rows)[index];
        if (row.command < 0 || row.command >= int(commands.size())) continue;
        // In customize mode cells give up their grid and flow like ordinary buttons and sliders.
        const bool cell = row.row >= 0 && !customizing;

        // Section change: a header that folds, open only when the layout says so.
        if (!hasSection || row.group != section) {
            hasSection = true;
            section = row.group;
            hasSub = false;
            subsection.clear();
            column = 0;
            // Rows without a group have no header to fold them, so they are always shown.
            open = true;
            if (!row.group.empty()) {
                const std::string key = palette + "/" + row.group;
                auto it = layout.sections.find(key);
                open = it != layout.sections.end() && it->second;
                ImGui::PushID(key.c_str());
                if (ImGui::InvisibleButton("##sec", ImVec2(width, fh))) {
                    // The new state applies at once: the rows below appear or vanish in this same
                    // pass.
                    open = !open;
                    layout.sections[key] = open;
                }
                ImGui::PopID();
                const std::string headName = prefix + "/#section:" + row.group;
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                ImVec2 c0, c1;
                clipRect(c0, c1);
                const bool visible =
                    itemVisible(a.x, a.y, b.x, b.y, c0.x, c0.y, c1.x, c1.y);
                if (automation || visible) noteItem(headName);
                // Half a pixel of tolerance keeps a header flush with the edge from counting as
                // cut through rounding.
                const bool inside = a.y >= c0.y - 0.5f && b.y <= c1.y + 0.5f;
                if (drawAll || inside) {
                    const bool hovered = ImGui::IsItemHovered();
                    list->AddRectFilled(ImVec2(a.x - 6 * s, a.y), ImVec2(b.x + 6 * s, b.y),
                                        hovered ? 0xff514d4c : 0xff272424, 2 * s);
                    const float cy = (a.y + b.y) / 2;
                    foldTriangle(list, a.x + 4 * s, cy, 4 * s, open, open ? kAccent : kDimText);
                    list->AddText(ImVec2(a.x + 16 * s, cy - F / 2), open ? 0xffe8e6e6 : kDimText, row.group.c_str());
                    // The bar reaches 6 s past either side and the text starts 22 s into it,
                    // leaving 2 s at the right. With s = 1 and width 190 the bar is 202 and the
                    // text has 178.
                    if (ImGui::CalcTextSize(row.group.c_str()).x > (b.x - a.x + 12 * s) - 24 * s)
                        addFault("label cut: " + headName);
                } else if (automation || visible) {
                    // The header was noted above but not painted, so its entry is turned to
                    // unseen.
                    itemRects[headName].visible = 0;
                }
            }
        }
        if (!open) continue;

        // Subsection change.
        if (!hasSub || row.subgroup != subsection) {
            hasSub = true;
            subsection = row.subgroup;
            // Buttons of two subsections never share a line.
            column = 0;
            if (!subsection.empty() && !cell) {
                const ImVec2 p = ImGui::GetCursorScreenPos();
                ImGui::Dummy(ImVec2(width, 3 * s + F));
                if (ImGui::IsItemVisible()) {
                    const float tw = ImGui::CalcTextSize(subsection.c_str()).x;
                    list->AddText(ImVec2(p.x + 3 * s, p.y + 2 * s), 0xff5087d7, subsection.c_str());
                    const float ly = std::floor(p.y + F / 2 + 3 * s) + 0.5f;
                    list->AddLine(ImVec2(p.x + tw + 10 * s, ly), ImVec2(p.x + width, ly), 0xff5a5454, 1);
                }
            }
        }

        Command& c = commands[size_t(row.command)];
        const std::string name = prefix + "/" + row.path;

        if (c.kind == kWidget) {
            column = 0;
            lastLine = -1;
            auto known = widgetHeights.find(name);
            // The height comes from the last time the widget was drawn; 0 means it has not been,
            // and the test below then lets it through to be drawn and measured.
            const float h = known != widgetHeights.end() ? known->second : 0;
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImVec2 c0, c1;
            clipRect(c0, c1);
            const bool overlaps = p.y + h > c0.y && p.y < c1.y;
            const bool inside = p.y >= c0.y - 0.5f && p.y + h <= c1.y + 0.5f;
            // Only a widget cut by the edge that could fit whole is blanked. With the view from
            // 100 to 500, one 120 high at 450 would end at 570 and is blanked; one taller than the
            // view is drawn cut, as it could never fit.
            if (!drawAll && !customizing && !fakeWaited && h > 1 && c1.y - c0.y > h && overlaps && !inside) {
                ImGui::Dummy(ImVec2(width, h));
                itemRects[name] = {p.x, p.y, p.x + width, p.y + h, 0};
                altName(row, c, name);
                continue;
            }
            ImVec2 a, b;
            widgetItem(*this, c, name, prefix, width, -1, -1, menuName, true, a, b);
            widgetHeights[name] = b.y - a.y;
            // Looked up again by index, because the reference c would dangle if drawing the widget
            // made the command list reallocate.
            altName(row, commands[size_t(row.command)], name);
            continue;
        }

        // Size and place.
        ImVec2 size;
        if (cell) {
            // A run is the stretch of neighbouring rows with the same row number and group. It is
            // laid out at its first cell and reused for the rest; one longer than kMaxCellRun
            // continues as a new run.
            if (runCount == 0 || index < runFirst || index >= runFirst + size_t(runCount)) {
                runFirst = index;
                runCount = 0;
                bool buttons = true;
                float lw[kMaxCellRun] = {};
                for (size_t k = index; k < rows->size() && runCount < kMaxCellRun; ++k) {
                    const PalRow& other = (*rows)[k];
                    if (other.row != row.row || other.group != row.group) break;
                    xs[runCount] = r * other.x;
                    ws[runCount] = std::max(8.0f, std::floor(r * other.width));
                    const bool valid = other.command >= 0 && other.command < int(commands.size());
                    // One slider, widget, picker or invalid command in the run keeps the filed
                    // widths for the whole line.
                    if (!valid || commands[size_t(other.command)].kind != kButton) buttons = false;
                    else lw[runCount] = labelWidth(commands[size_t(other.command)]);
                    ++runCount;
                }
                if (buttons) fitCells(xs, ws, lw, runCount, s, fh);
            }
            const int i = int(index - runFirst);
            const float x = startX + xs[i];
            // The group is compared too, so equal row numbers in two sections don't end up on one
            // line.
            if (lastLine == row.row && lastSection == row.group) {
                ImGui::SameLine(0, 0);
                ImGui::SetCursorPosX(x);
            } else {
                ImGui::SetCursorPosX(x);
            }
            lastLine = row.row;
            lastSection = row.group;
            column = 0;
            size = ImVec2(ws[i], std::max(8.0f, std::floor(r * row.height)));
        } else {
            lastLine = -1;
            if (c.kind == kSlider) {
                column = 0;
                size = ImVec2(width, fh);
            } else {
                // Label, icon and padding must fit half the width. With half 93, fh 20 and s 1, a
                // label of 59 needs exactly 93 and stays half; one of 60 takes the full line.
                const float need = labelWidth(c) + fh + 14 * s;
                if (need > half) {
                    size = ImVec2(width, fh);
                    column = 0;
                } else {
                    if (column == 1) {
                        ImGui::SameLine();
                        column = 0;
                    } else {
                        column = 1;
                    }
                    size = ImVec2(half, fh);
                }
            }
        }

        // Cull rows out of view or cut by the window's edge.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImVec2 c0, c1;
        clipRect(c0, c1);
        const bool inside = p.y >= c0.y - 0.5f && p.y + size.y <= c1.y + 0.5f;
        const bool anyVisible = p.x < c1.x && p.x + size.x > c0.x && p.y < c1.y && p.y + size.y > c0.y;
        // A row cut at the top or bottom is blanked too, unless the view is no taller than the
        // row, which would otherwise never show.
        if (!drawAll && (!anyVisible || (!inside && c1.y - c0.y > size.y))) {
            // The blank has the row's exact size, so the scroll range and the rows after it stay
            // in place.
            ImGui::Dummy(size);
            if (automation) {
                itemRects[name] = {p.x, p.y, p.x + size.x, p.y + size.y, 0};
                altName(row, c, name);
            }
            continue;
        }
        if (c.kind == kSlider) sliderItem(c, size, name, -1, -1, menuName);
        else itemButton(c, size, 0, name, -1, -1, menuName);
        const Command& drawn = commands[size_t(row.command)];
        altName(row, drawn, name);
        if (drawn.noteText) {
            const std::string note = drawn.noteText();
            if (!note.empty()) {
                // The note takes its own line, so the next half-width button must start a new pair
                // instead of joining the note's line.
                column = 0;
                greyWrapped(note.c_str(), width);
            }
        }
    }
}
