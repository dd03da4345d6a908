// The two trays of docked palettes, with the edge strip that opens, closes
// and resizes each, and the palette opened from the menu bar.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/icons.h"
#include "app/ui_items.h"

namespace
{
constexpr ImU32 kAccent = 0xff1f73ed;
constexpr ImU32 kText = 0xffe8e6e6;
constexpr ImU32 kDimText = 0xff9c9696;
constexpr ImU32 kHover = 0xff514d4c;
constexpr ImU32 kLit = 0xff1854b2;

// Shared by the strip, the tray and the open palette. It leaves scrolling on, which the last two
// need; the strip adds its own flags against it.
constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

// A place past any tray's end: docking there appends.
constexpr int kTrayEnd = 1048576;

void tooltip(const char* text, bool busy)
{
    if (!busy && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Left- or right-pointing arrow with its tip 0.9 a from cx.
void arrow(ImDrawList* list, float cx, float cy, float a, bool left, ImU32 col)
{
    const float d = left ? 1.0f : -1.0f;
    list->AddTriangleFilled(ImVec2(cx - d * 0.9f * a, cy), ImVec2(cx + d * 0.7f * a, cy - a),
                            ImVec2(cx + d * 0.7f * a, cy + a), col);
}

// A palette drag from its handle, the grab offset given.
App::DragState paletteDrag(const std::string& name, int tray, int place, const char* from, ImVec2 grab)
{
    App::DragState d = dragFromMouse(2, name, tray, place, from);
    d.grab = {grab.x, grab.y};
    return d;
}
}  // namespace

// Draws a tray in two windows: first the strip, which is there even when the tray is closed, then,
// if it is open and wide enough, the docked palettes. The strip comes first, so a click that
// closes the tray already takes effect in this call; a new width shows only when the caller passes
// another w. trayZones, traySlots and itemRects are filled on the way with where things lie.
void App::uiTray(int side, float x, float y, float w, float h, float edge)
{
    // Kept between calls because press, drag and release fall in different frames; one flag for
    // each side.
    static bool resized[2] = {false, false};
    if (side < 0 || side > 1) return;
    const float s = uiScale;
    const ImGuiIO& io = ImGui::GetIO();
    const std::string T = side == 0 ? "tray.left" : "tray.right";
    Layout::Tray& tray = layout.trays[side];
    const bool busy = drag.kind != 0;

    // A closed tray's zone reaches 70 units past its inner edge: at scale 1 a left tray from 0 to
    // 12 gets a zone from 0 to 82.
    const float catchW = tray.open ? 0 : 70 * s;
    trayZones[size_t(side)] = side == 0 ? std::array<float, 4>{x, y, x + w + catchW, y + h}
                                        : std::array<float, 4>{x - catchW, y, x + w, y + h};
    traySlots[size_t(side)].clear();

    // The edge strip: a click toggles the tray, a drag resizes it.
    const float sx = side == 0 ? x + w - edge : x;
    ImGui::SetNextWindowPos(ImVec2(sx, y));
    ImGui::SetNextWindowSize(ImVec2(edge, h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0xff201e1e);
    ImGui::Begin(side == 0 ? "##lstrip" : "##rstrip", nullptr,
                 kFixed | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    const bool clicked = ImGui::InvisibleButton("##div", ImVec2(edge, std::max(8.0f, h)));
    noteItem(T + "/#divider");
    if (ImGui::IsItemActivated()) resized[side] = false;
    // A movement of less than 4 units still counts as a click, so a slight slip of the mouse does
    // not resize the tray.
    if (ImGui::IsItemActive() && tray.open && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 4 * s)) {
        resized[side] = true;
        const float px = side == 0 ? io.MousePos.x - x : (x + w) - io.MousePos.x;
        // Half the strip is taken off so that its middle follows the mouse, and the result is
        // stored in interface units: at scale 2, with a strip of 12 and the mouse 612 pixels from
        // the outer edge, the width becomes 303.
        tray.width = std::clamp((px - edge / 2) / s, 200.0f, 760.0f);
    }
    // The strip moves with the mouse, so the release after a drag can report a click too. The
    // flag, cleared at the press and set by the drag, keeps that from toggling the tray.
    if (clicked && !resized[side]) tray.open = !tray.open;
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* strip = ImGui::GetWindowDrawList();
    if (hovered || ImGui::IsItemActive())
        strip->AddRectFilled(ImVec2(sx, y), ImVec2(sx + edge, y + h), 0xff514d4c);
    const float cx = sx + edge / 2;
    // Open trays point toward the window's edge, closed ones away from it.
    const bool pointLeft = (side == 0) == tray.open;
    for (const float dy : {-9 * s, 9 * s})
        arrow(strip, cx, y + h / 2 + dy, 3.2f * s, pointLeft, hovered ? kAccent : kDimText);
    if (hovered && !busy) {
        const char* which = side == 0 ? "left" : "right";
        if (tray.open) ImGui::SetTooltip("Click to close the %s tray. Drag to make it wider or narrower", which);
        else ImGui::SetTooltip("Click to open the %s tray", which);
    }
    ImGui::End();

    if (!tray.open || w - edge < 40) return;

    // The tray window with its docked palettes.
    const float tx = side == 0 ? x : x + edge;
    const float tw = w - edge;
    ImGui::SetNextWindowPos(ImVec2(tx, y));
    ImGui::SetNextWindowSize(ImVec2(tw, h));
    // A one-time request, handled before Begin because SetNextWindowScroll acts on the window
    // begun next. While the tray is closed it waits.
    if (trayScrollReset[size_t(side)]) {
        ImGui::SetNextWindowScroll(ImVec2(0, 0));
        trayScrollReset[size_t(side)] = false;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0xff292929);
    ImGui::Begin(side == 0 ? "##ltray" : "##rtray", nullptr, kFixed | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    itemRects[T + "/#window"] = {tx, y, tx + tw, y + h, 1};

    // The tray's width measured against the standard palette's. The scale cancels out in bw and
    // inset, which are plain fractions of tw, cut to whole pixels.
    const float k = tw / (paletteW * s);
    const float bw = std::floor(bodyW * s * k);
    const float inset = std::floor(bodyInset * s * k);
    const float tH = trayTitleH * s;
    const float fh = ImGui::GetFrameHeight();
    const float F = ImGui::GetFontSize();
    ImDrawList* list = ImGui::GetWindowDrawList();

    if (tray.palettes.empty()) {
        ImGui::SetCursorPos(ImVec2(inset, tH));
        ImGui::PushTextWrapPos(inset + bw);
        ImGui::TextDisabled("%s", "This tray is empty. Open a menu and drag the round handle at the top of its palette "
                                  "here to keep that palette open.");
        ImGui::PopTextWrapPos();
    }

    // The list is read afresh at each use and the name is copied, since paletteBody runs in the
    // middle: should it change the docked list, no reference into it is left hanging.
    for (size_t i = 0; i < layout.trays[side].palettes.size(); ++i) {
        const std::string N = layout.trays[side].palettes[i].name;
        const std::string P = T + "/" + N;
        // IDs hang on the name, not the place, so a palette keeps its items' state when it moves
        // up or down.
        ImGui::PushID(N.c_str());
        const ImVec2 top = ImGui::GetCursorScreenPos();

        const ImVec2 handle(tx + 4 * s, top.y + std::floor((tH - fh) / 2));
        ImGui::SetCursorScreenPos(handle);
        ImGui::InvisibleButton("##handle", ImVec2(fh, fh));
        noteItem(P + "/#handle");
        const bool handleHovered = ImGui::IsItemHovered();
        if (ImGui::IsItemActivated()) {
            const ImVec2 m = io.MousePos;
            drag = paletteDrag(N, side, int(i), "tray", ImVec2(m.x - handle.x + 7 * s, m.y - handle.y + 7 * s));
        }
        tooltip("Drag this handle to move the palette up or down, into the other tray, onto the menu bar,\nor anywhere "
                "else to float it over the window.\nClick it to send the palette back to the menu bar.",
                busy);
        ImGui::SameLine(0, 0);
        if (ImGui::InvisibleButton("##head", ImVec2(std::max(8.0f, tw - 8 * s - fh), fh)))
            layout.trays[side].palettes[i].open = !layout.trays[side].palettes[i].open;
        noteItem(P + "/#header");
        const bool headHovered = ImGui::IsItemHovered();
        const bool open = layout.trays[side].palettes[i].open;

        // Pushed with the title's bottom for now; the fourth value gets the true bottom once the
        // body has run.
        traySlots[size_t(side)].push_back({tx, top.y, tx + tw, top.y + tH});
        itemRects[P + "/#title"] = {tx, top.y, tx + tw, top.y + tH, 1};
        const ImVec2 c0 = list->GetClipRectMin(), c1 = list->GetClipRectMax();
        // The title is painted only when it lies wholly in the visible part; its rectangle is
        // recorded either way, so a palette scrolled out can still be found by name.
        if (top.y >= c0.y - 0.5f && top.y + tH <= c1.y + 0.5f) {
            if (headHovered) list->AddRectFilled(ImVec2(tx, top.y), ImVec2(tx + tw, top.y + tH), kHover);
            icons::draw(list, "handle", ImVec2(handle.x + 2 * s, handle.y + 2 * s), fh - 4 * s,
                        handleHovered ? 0xffffffff : kText, kAccent);
            list->AddText(ImVec2(tx + inset, top.y + std::floor((tH - F) / 2)), kAccent, N.c_str());
            foldTriangle(list, tx + tw - 25 * s, top.y + tH / 2, 4 * s, open, kDimText);
        }

        ImGui::SetCursorScreenPos(ImVec2(tx, top.y + tH + 6 * s));
        if (open) {
            ImGui::Indent(inset);
            ImGui::SetCursorPosX(inset);
            paletteBody(N, bw, P);
            ImGui::Unindent(inset);
        }
        const float bottom = ImGui::GetCursorScreenPos().y;
        traySlots[size_t(side)].back()[3] = bottom;
        if (customizing && layout.menu(N)) dropTargets.push_back({N, {tx, top.y, tx + tw, bottom}});
        ImGui::Dummy(ImVec2(bw, 6 * s));
        ImGui::PopID();
    }
    ImGui::End();
}

// Shows the palette named by openMenu under its button, so the button's rectangle must already be
// in itemRects; without one the palette closes. The order inside matters: a scroll wish from the
// call before is applied first, the body then runs and records its rows, and the closing click is
// judged last, when it is known whether a command ran.
void App::uiPalette(float top, float maxHeight)
{
    // The palette shown at the previous call: a new one takes the focus and
    // starts at its top.
    static std::string shown;
    if (openMenu.empty()) {
        paletteRan = false;
        return;
    }
    auto button = itemRects.find(openMenu);
    if (button == itemRects.end()) {
        openMenu.clear();
        return;
    }
    // A copy, because a dock button may clear openMenu while the rest of the frame still draws
    // this palette.
    const std::string menu = openMenu;
    const float s = uiScale;
    const ImGuiIO& io = ImGui::GetIO();
    const float w = paletteW * s;
    const bool isNew = shown != menu;
    shown = menu;
    if (isNew) paletteRan = false;
    const bool busy = drag.kind != 0;

    // Shifted left when it would leave the window: on a display 1000 wide a palette of 300 under a
    // button at 900 starts at 698. On a display narrower than the palette it starts at 0.
    ImGui::SetNextWindowPos(ImVec2(std::max(0.0f, std::min(io.DisplaySize.x - w - 2, button->second.x0)),
                                   button->second.y1));
    // Equal lower and upper widths fix the width; the height follows the content between the two
    // limits, and beyond the upper one the palette scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 40 * s), ImVec2(w, std::max(120.0f, maxHeight)));
    if (isNew) {
        ImGui::SetNextWindowFocus();
        ImGui::SetNextWindowScroll(ImVec2(0, 0));
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    ImGui::PushStyleColor(ImGuiCol_Border, 0xff5a5454);
    ImGui::Begin("##palette", nullptr, kFixed | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    {
        const ImVec2 p = ImGui::GetWindowPos(), sz = ImGui::GetWindowSize();
        itemRects[menu + "/#window"] = {p.x, p.y, p.x + sz.x, p.y + sz.y, 1};
    }
    const int docked = layout.docked(menu);

    // A request lives for two calls. The first scrolls and zeroes scrollBy; SetScrollY takes
    // effect at the next Begin, so only the second call, which finds 0, has the rows in their new
    // place and drops the request.
    if (scrollRequest) {
        if (scrollBy == 0) {
            scrollRequest = false;
        } else {
            ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() + scrollBy));
            scrollBy = 0;
        }
    }

    ImDrawList* list = ImGui::GetWindowDrawList();
    const float fh = ImGui::GetFrameHeight();
    const float F = ImGui::GetFontSize();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();

    ImGui::InvisibleButton("##dock", ImVec2(fh, fh));
    noteItem(menu + "/#dock");
    const ImVec2 h0 = ImGui::GetItemRectMin();
    if (ImGui::IsItemActivated()) {
        const ImVec2 m = io.MousePos;
        drag = paletteDrag(menu, -1, -1, "", ImVec2(m.x - h0.x + 7 * s, m.y - h0.y + 7 * s));
    }
    icons::draw(list, "handle", ImVec2(h0.x + 2 * s, h0.y + 2 * s), fh - 4 * s,
                ImGui::IsItemHovered() ? 0xffffffff : kText, kAccent);
    tooltip("Drag this handle to take the palette off the menu bar: into the left or right tray to keep it open "
            "there,\nor anywhere else to float it over the window.\nClick it to dock in the right tray.",
            busy);
    list->AddText(ImVec2(h0.x + fh + 6 * s, h0.y + (fh - F) / 2), kAccent, menu.c_str());

    const float E = p0.x - 4 * s + w;
    for (int side = 0; side < 2; ++side) {
        const float bx = side == 1 ? E - 8 * s - fh : E - 8 * s - 2 * fh - 4 * s;
        ImGui::SetCursorScreenPos(ImVec2(bx, p0.y));
        ImGui::PushID(side);
        const bool clicked = ImGui::InvisibleButton("##side", ImVec2(fh, fh));
        ImGui::PopID();
        noteItem(menu + (side == 0 ? "/#dockleft" : "/#dockright"));
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const bool hovered = ImGui::IsItemHovered();
        const bool here = docked == side;
        list->AddRectFilled(a, b, here ? kLit : hovered ? kHover : 0xff3c3938, 3 * s);
        icons::draw(list, side == 0 ? "trayleft" : "trayright", ImVec2(a.x + 3 * s, a.y + 3 * s), fh - 6 * s, kText,
                    kAccent);
        if (hovered) {
            const char* which = side == 0 ? "left" : "right";
            if (here) ImGui::SetTooltip("Take it out of the %s tray", which);
            else ImGui::SetTooltip("Dock it in the %s tray", which);
        }
        // Undocking leaves the palette open here; docking closes it, so that it does not show both
        // here and in the tray.
        if (clicked) {
            if (here) {
                layout.undock(menu);
            } else {
                layout.dock(menu, side, kTrayEnd);
                openMenu.clear();
            }
        }
    }

    ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + fh + 3 * s));
    ImGui::Dummy(ImVec2(bodyW * s, 3 * s));
    const float ly = std::floor(p0.y + fh + 3 * s) + 0.5f;
    list->AddLine(ImVec2(p0.x, ly), ImVec2(E, ly), 0xff5a5454, 1);

    ImGui::Indent((bodyInset - 4) * s);
    // A longer queue after the body means that one of its items fired a command. paletteRan then
    // stays set until another palette opens or none is open.
    const size_t queued = fireQueue.size();
    paletteBody(menu, bodyW * s, menu);
    if (fireQueue.size() > queued) paletteRan = true;
    // A row `ui top` asked for before it was drawn: placed now, it is
    // brought up at the next drawing.
    if (!scrollTarget.empty()) {
        // The body above has just recorded its rows, so the target can be looked up now. Its name
        // is cleared either way; a row that is not found is not waited for.
        const auto item = itemRects.find(scrollTarget);
        const auto window = itemRects.find(menu + "/#window");
        if (item != itemRects.end() && window != itemRects.end()) {
            scrollBy = topScroll(item->second, window->second, scrollPages);
            scrollRequest = true;
        }
        scrollTarget.clear();
    }
    ImGui::Unindent((bodyInset - 4) * s);

    // Must be asked before End, while the palette is still the current window. The flags let it
    // hold under an open popup or while an item is held.
    const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                             ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    ImGui::End();

    // Tests drag.kind again instead of busy, which was read before this same click may have
    // started a drag. Clicks above top or with a popup open leave the palette alone.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !over && io.MousePos.y >= top && drag.kind == 0 &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        openMenu.clear();
        // The click that closes a palette only browsed does not act on the
        // model too; after a command ran from it (Curve Mode, New Layer,
        // Sculpt HD) the click is the one that command asked for.
        if (!io.WantCaptureMouse && !paletteRan) swallowClick = true;
    }
}
