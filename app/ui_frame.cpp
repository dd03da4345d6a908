// The interface frame: the bands around the viewport, the own title bar and
// the menu bar; command icons.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/icons.h"
#include "app/menus.h"
#include "app/ui_faults.h"
#include "render/platform.h"

namespace
{
// With ImGui's default packing the bytes read alpha, blue, green, red: 0xff1f73ed is an opaque
// orange with red 0xed, green 0x73 and blue 0x1f.
constexpr ImU32 kAccent = 0xff1f73ed;
constexpr ImU32 kText = 0xffe8e6e6;
constexpr ImU32 kDimText = 0xff9c9696;

// Base widths of the built-in menus' buttons, interface units.
struct MenuWidth
{
    const char* name;
    float width;
};
// Names are matched exactly, case included. These are wanted widths: uiMenuBar scales them, raises
// them to fit the label and shrinks them when space is short.
constexpr MenuWidth kMenuBoxWidth[] = {
    {"Alpha", 46},    {"Brush", 47},     {"Color", 44},   {"Document", 72}, {"Draw", 44},
    {"Dynamics", 69}, {"Edit", 35},      {"File", 33},    {"Layer", 45},    {"Light", 41},
    {"Macro", 50},    {"Marker", 55},    {"Material", 61}, {"Movie", 48},   {"Picker", 48},
    {"Preferences", 82}, {"Render", 54}, {"Stencil", 51}, {"Stroke", 50},   {"Texture", 57},
    {"Tool", 38},     {"Transform", 73}, {"Plugin", 55},  {"Script", 52},   {"Help", 40},
};

// 0 when the name has no row.
float menuBoxWidth(const std::string& name)
{
    // A result of 0 tells uiMenuBar to work out the width from the label, as it does for custom
    // menus.
    for (const MenuWidth& m : kMenuBoxWidth)
        if (name == m.name) return m.width;
    return 0;
}

// A fixed band window: no title, no resizing, moving, scrolling, collapsing
// or saving, never raised on focus.
constexpr ImGuiWindowFlags kBandFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Applies to the item submitted last, so it has to follow its button before another item is added.
// The text goes through "%s" so that a percent sign in it is not read as a format.
void tooltip(const char* text)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) ImGui::SetTooltip("%s", text);
}
}  // namespace

// Lays out and draws one frame from the outside in: title bar, trays, menu bar, shelves, then the
// view in what is left, and the loose windows at the end. The order matters, since each band takes
// its place from sizes settled before it.
void App::interfaceFrame()
{
    ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    const float s = uiScale;
    const float g = trayEdgeW * s;

    // Rectangles, drop targets and faults are gathered anew while the frame draws, so between
    // frames they describe the last one drawn.
    itemRects.clear();
    dropTargets.clear();
    faults.clear();
    gFaults = &faults;
    gKey = nullptr;
    gAll = drawAll;

    // Without the program's own title bar the height is 0, and the bands below start at the
    // window's top.
    const float T = ownTitleBar ? std::round(titleBarH * s) : 0;
    if (ownTitleBar) uiTitleBar(T);

    float L = layout.trays[0].open ? layout.trays[0].width * s : 0;
    float R = layout.trays[1].open ? layout.trays[1].width * s : 0;
    // The trays get what the edges, the side shelves and 240 units for the middle leave over. At
    // scale 1 with a window of 1000, edges of 10 and shelves of 60 each, that is 620; two trays of
    // 400 are then scaled by 0.775 to 310 each.
    const float room = std::max(0.0f, W - 2 * g - (leftShelfW + rightShelfW) * s - 240 * s);
    if (L + R > room) {
        const float k = room / (L + R);
        L *= k;
        R *= k;
    }

    const float x0 = L + g, x1 = W - R - g;
    const float cw = std::max(40.0f, x1 - x0);

    // Sets menuLines, which the next line needs: a menu bar wrapped onto two lines pushes
    // everything below it down by one row.
    uiMenuBar(x0, T, cw);
    menuBottom = T + menuRowH * s * menuLines;
    uiNoteLine(x0, menuBottom, cw, noteLineH * s);

    float y = menuBottom + noteLineH * s;
    const float tH = shelfSize(0);
    uiShelf(0, x0, y, cw, tH);
    y += tH;

    const float b = bottomStripH * s;
    const float bH = shelfSize(3);
    const float rest = H - y;
    // Height between the top shelf and the bottom strip with its shelf; the library's share comes
    // off further down.
    float ch = std::max(40.0f, rest - b - bH);

    uiTray(0, 0, T, L + g, H - T, g);
    uiTray(1, x1, T, g + R, H - T, g);

    const float lw = shelfSize(1), rw = shelfSize(2);
    // The side shelves run down to the window's bottom edge, so the view, the bottom shelf and the
    // bottom strip lie between them.
    uiShelf(1, x0, y, lw, rest);
    uiShelf(2, x1 - rw, y, rw, rest);

    // An open library takes its set height but at most half of the middle, and it has to be
    // subtracted before viewRect is fixed.
    const float lib = libraryOpen ? std::min(0.5f * ch, libraryStripH * s) : 0;
    ch -= lib;

    // The lower bounds keep the view at 16 by 16 pixels or more, however small the window gets.
    viewRect = {x0 + lw, y, std::max(16.0f, (x1 - rw) - (x0 + lw)), std::max(16.0f, ch)};

    // Drawn after viewRect is known, because this shelf is as wide as the view.
    if (bH > 0) uiShelf(3, viewRect[0], H - b - bH, viewRect[2], bH);

    // Recorded under names like any other item, so that the text commands can report these areas.
    itemRects["#viewport"] = {viewRect[0], viewRect[1], viewRect[0] + viewRect[2], viewRect[1] + viewRect[3], 1};
    itemRects["#bottomstrip"] = {viewRect[0], H - b, viewRect[0] + viewRect[2], H, 1};

    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(viewRect[0], H - b - bH),
                                                  ImVec2(viewRect[0] + viewRect[2], H), 0xff292929);

    uiLibrary(viewRect[0], viewRect[1] + viewRect[3], viewRect[2], lib, H - b);

    uiFloating(menuBottom, H);
    uiPalette(menuBottom, H - menuBottom - 6 * s);
    uiCustomize();
    uiPopItem();
    uiPicker();
    uiQuick();

    if (customizing) {
        ImGui::GetBackgroundDrawList()->AddRect(
            ImVec2(viewRect[0] + 2, viewRect[1] + 2),
            ImVec2(viewRect[0] + viewRect[2] - 2, viewRect[1] + viewRect[3] - 2), 0x961f73ed, 0, 0, 2 * s);
    }
}

std::string App::barTitle() const
{
    std::string name = "Untitled";
    if (!scene.projectPath.empty()) {
        const size_t slash = scene.projectPath.find_last_of("/\\");
        // Both kinds of slash count as separators: "work/heads\bust.x" shows as "bust.x".
        name = slash == std::string::npos ? scene.projectPath : scene.projectPath.substr(slash + 1);
    }
    return (cleanTitle ? std::string("Daskolin") : versionLine()) + "   " + name + (scene.modified ? " *" : "");
}

std::string App::barReadout(float fps) const
{
    size_t points = 0, polys = 0;
    int level = 0, levels = 0;
    // Without an active tool that has a level, the counts and levels stay 0.
    if (const SubTool* t = scene.activeTool(); t && t->hasLevel()) {
        points = t->mesh().positions.size();
        polys = t->mesh().faceCount();
        // Levels are stored from 0 and shown from 1: index 2 of 5 reads 3/5.
        level = t->level + 1;
        levels = static_cast<int>(t->levels.size());
    }
    // A negative total is raised to 0 before the cast, since -1 would turn into a huge unsigned
    // number.
    const size_t total = static_cast<size_t>(std::max<int64_t>(0, scene.totalFaces()));
    const size_t undo = scene.undoStack.size();
    char text[256];
    if (cleanTitle) {
        std::snprintf(text, sizeof text, "Active %zu points, %zu polys   Total %zu polys   Level %d/%d   Undo %zu",
                      points, polys, total, level, levels, undo);
    } else {
        std::snprintf(text, sizeof text,
                      "Active %zu points, %zu polys   Total %zu polys   Level %d/%d   Undo %zu   %s%.0f FPS", points,
                      polys, total, level, levels, undo, controlOn ? "Claude control on   " : "", fps);
    }
    return text;
}

// Draws the title, the three window buttons and the readout, then tells the platform layer where
// the bar and its buttons lie. The drawing works without a window; the GLFW calls are left out
// then.
void App::uiTitleBar(float T)
{
    ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x;
    const float s = uiScale;

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, T));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // ImGui's usual least window size could make this thin band higher than T.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0xff181a1a);
    ImGui::Begin("##titlebar", nullptr, kBandFlags);
    itemRects["#titlebar"] = {0, 0, W, T, 1};
    ImDrawList* list = ImGui::GetWindowDrawList();

    const float bw = 29 * s;
    const float bx = W - 3 * bw;
    const bool maximized = window && glfwGetWindowAttrib(window, GLFW_MAXIMIZED) != 0;
    static const char* const kNames[3] = {"#minimize", "#maximize", "#close"};
    for (int i = 0; i < 3; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(bx + i * bw, 2 * s));
        // The three buttons share one label, so the pushed index is what gives each its own
        // identity.
        ImGui::PushID(i);
        const bool clicked = ImGui::InvisibleButton("##wb", ImVec2(bw - s, 20 * s));
        ImGui::PopID();
        noteItem(kNames[i]);
        const bool hovered = ImGui::IsItemHovered();
        // These calls describe the item submitted last, so they must be read before another item
        // is added.
        const ImVec2 a = ImGui::GetItemRectMin(), z = ImGui::GetItemRectMax();
        list->AddRectFilled(a, z, hovered ? (i == 2 ? 0xff1c2bc4 : 0xff514d4c) : 0xff181a1a, 2 * s);
        list->AddRect(a, z, 0xff1d1d1d, 2 * s, 0, 1);
        const ImU32 glyph = hovered ? 0xffffffff : kText;
        // Half-pixel centres keep one-pixel lines sharp: edges at 10 and 38 give 24.5.
        const float cx = std::floor((a.x + z.x) * 0.5f) + 0.5f, cy = std::floor((a.y + z.y) * 0.5f) + 0.5f;
        const float h = std::round(4 * s);
        if (i == 0) {
            list->AddLine(ImVec2(cx - h, cy), ImVec2(cx + h, cy), glyph, 1);
            tooltip("Minimize");
            if (clicked && window) glfwIconifyWindow(window);
        } else if (i == 1) {
            if (maximized) {
                list->AddRect(ImVec2(cx - h, cy - h + 2), ImVec2(cx + h - 2, cy + h), glyph, 0, 0, 1);
                // The part of the rear window that shows behind the front one, shifted two pixels
                // up and to the right.
                const ImVec2 back[5] = {ImVec2(cx - h + 2, cy - h + 2), ImVec2(cx - h + 2, cy - h),
                                        ImVec2(cx + h, cy - h), ImVec2(cx + h, cy + h - 2),
                                        ImVec2(cx + h - 2, cy + h - 2)};
                list->AddPolyline(back, 5, glyph, 0, 1);
                tooltip("Restore");
                if (clicked && window) glfwRestoreWindow(window);
            } else {
                list->AddRect(ImVec2(cx - h, cy - h), ImVec2(cx + h, cy + h), glyph, 0, 0, 1);
                tooltip("Maximize");
                if (clicked && window) glfwMaximizeWindow(window);
            }
        } else {
            list->AddLine(ImVec2(cx - h, cy - h), ImVec2(cx + h + 1, cy + h + 1), glyph, 1);
            list->AddLine(ImVec2(cx - h, cy + h), ImVec2(cx + h + 1, cy - h - 1), glyph, 1);
            tooltip("Close Daskolin");
            // The frame takes the request through the unsaved-changes check.
            if (clicked && window) glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
    }

    const std::string readout = barReadout(io.Framerate);
    const std::string titleText = barTitle();

    // A texture number of 0 means there is no picture, and a drawn icon takes its place.
    if (const unsigned tex = mark()) {
        list->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), ImVec2(2 * s, 2 * s),
                       ImVec2(20 * s, 20 * s));
    } else {
        icons::draw(list, "sphere", ImVec2(s, 3 * s), 17 * s, kDimText, kAccent);
    }

    const float ty = std::floor((T - ImGui::GetFontSize()) * 0.5f);
    const float titleW = ImGui::CalcTextSize(titleText.c_str()).x;
    list->AddText(ImVec2(23 * s, ty), kText, titleText.c_str());
    const float rx = bx - ImGui::CalcTextSize(readout.c_str()).x - 14 * s;
    // The readout is left out entirely when it would come too near the title. At scale 1, a title
    // 300 wide needs the readout to start beyond 23 + 300 + 22 + 40 = 385.
    if (rx > 23 * s + titleW + 22 * s + 40 * s) list->AddText(ImVec2(rx, ty), kDimText, readout.c_str());

    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);

    int winW = 0, winH = 0;
    if (window) glfwGetWindowSize(window, &winW, &winH);
    // Converts from ImGui's units to the window's own: a display width of 1000 in a window 2000
    // wide gives 2, so a bar of 24 is passed on as 48. A width of 0 on either side falls back to
    // 1.
    const float r = W > 0 && winW > 0 ? static_cast<float>(winW) / W : 1;
    // Passed on in every frame that draws the bar, so the area follows changes of size and scale.
    // bx is where the buttons begin.
    platform::titleBarArea(static_cast<int>(std::lround(T * r)), static_cast<int>(std::lround(bx * r)),
                           static_cast<int>(std::lround(W * r)));
}

// Built-in menus come first and custom ones after them. uiMenuBar depends on this order, as it
// takes each index from kMenuCount on for a custom menu.
std::vector<std::string> App::barMenus() const
{
    std::vector<std::string> names(kMenus, kMenus + kMenuCount);
    for (const Layout::CustomMenu& m : layout.menus) names.push_back(m.name);
    return names;
}

// Works in two passes: the first settles the widths and counts the lines, because the window's
// height must be known before Begin; the second places and draws the buttons.
void App::uiMenuBar(float x, float y, float width)
{
    const float s = uiScale;
    const std::vector<std::string> names = barMenus();
    const size_t n = names.size();

    // Wanted and least widths; shrink toward the least widths when short of room.
    std::vector<float> widths(n), least(n), textW(n);
    // P adds up the wanted widths and M the least ones, gaps included.
    float P = 0, M = 0;
    for (size_t i = 0; i < n; ++i) {
        textW[i] = ImGui::CalcTextSize(names[i].c_str()).x;
        const float base = menuBoxWidth(names[i]);
        const float wanted = base > 0 ? base * s : 15 * s + textW[i];
        // The least width holds the whole label with 6 units to spare, so shrinking does not cut a
        // name off.
        least[i] = textW[i] + 6 * s;
        widths[i] = std::max(least[i], wanted);
        P += widths[i] + 2 * s;
        M += least[i] + 2 * s;
    }
    const float room = width - 2 * s;
    if (P > room) {
        // Each button gives up the same share of its slack. With P 1000, M 700 and room 850, k is
        // 0.5, and a button between 30 and 50 becomes 40. When even the least widths do not fit, k
        // is 0 and the bar wraps.
        const float k = room > M ? (room - M) / std::max(1.0f, P - M) : 0;
        for (size_t i = 0; i < n; ++i) widths[i] = std::floor(least[i] + (widths[i] - least[i]) * k);
    }

    const float start = x + s, limit = x + width - s;
    int lines = 1;
    float c = start;
    for (size_t i = 0; i < n; ++i) {
        // The second condition keeps a button wider than the bar on the line it starts, instead of
        // leaving an empty line before it.
        if (c + widths[i] > limit && c > start + 1) {
            lines += 1;
            c = start;
        }
        c += widths[i] + 2 * s;
    }
    if (lines > 1 && faults.size() < kMaxFaults)
        faults.push_back("wrapped: the menu bar is on " + std::to_string(lines) + " lines");
    // interfaceFrame reads this right after the call to place everything below the bar.
    menuLines = static_cast<float>(lines);

    const float barH = lines * menuRowH * s;
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(width, barH));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0xff292929);
    ImGui::Begin("##menubar", nullptr, kBandFlags);
    itemRects["#menubar"] = {x, y, x + width, y + barH, 1};

    ImDrawList* list = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float fs = ImGui::GetFontSize();
    const ImGuiIO& io = ImGui::GetIO();
    // Tells a pointer that is really moving from one that merely rests over a button.
    const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
    const size_t builtIn = static_cast<size_t>(kMenuCount);

    float row = y;
    c = start;
    for (size_t i = 0; i < n; ++i) {
        const std::string& name = names[i];
        const float wi = widths[i];
        // The same wrapping rule as in the counting pass. If the two differed, the rows would no
        // longer fit the height given to the window.
        if (c + wi > (x + width) - s && c > start + 1) {
            row += menuRowH * s;
            c = start;
        }
        ImGui::SetCursorScreenPos(ImVec2(c, row + s));
        ImGui::PushID(name.c_str());
        // Reacts as the mouse goes down rather than on release, so a menu opens at once.
        const bool pressed =
            ImGui::InvisibleButton("##m", ImVec2(std::max(1.0f, wi), menuButtonH * s), ImGuiButtonFlags_PressedOnClick);
        ImGui::PopID();
        noteItem(name);
        const ImVec2 a = ImGui::GetItemRectMin(), z = ImGui::GetItemRectMax();
        const bool custom = i >= builtIn;
        // While customizing, custom menus take dropped items; the built-in ones are not offered as
        // targets.
        if (customizing && custom) dropTargets.push_back({name, {a.x, a.y, z.x, z.y}});

        const bool open = openMenu == name;
        const bool hovered = ImGui::IsItemHovered();
        list->AddRectFilled(a, z, open ? kAccent : hovered ? 0xff514d4c : 0xff2c2c2c, 2 * s);
        list->AddRect(a, z, open ? 0xff000000 : 0xff1e1e1e, 2 * s, 0, 1);
        const ImU32 labelCol = open ? 0xff080a0c : custom ? 0xff8cbeff : kText;
        // Centred, but at most 5 units from the left edge: a label of 30 in a button of 60 would
        // start at 15 and starts at 5 instead.
        const ImVec2 at(a.x + std::min(std::floor((wi - textW[i]) * 0.5f), 5 * s),
                        a.y + std::floor((menuButtonH * s - fs) * 0.5f));
        const ImVec4 clip(a.x, a.y, z.x, z.y);
        list->AddText(font, fs, at, labelCol, name.c_str(), nullptr, 0, &clip);

        // open was read before this test, so a press on the open menu closes it and a press on
        // another one switches to it.
        if (pressed) {
            openMenu = open ? std::string() : name;
            popId.clear();
        } else if (!openMenu.empty() && !open && hovered && moved && !ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
                   drag.kind == 0) {
            // With one menu open, sliding over the bar switches menus. The movement test keeps a
            // resting pointer from replacing a menu that was opened some other way, and the button
            // and drag tests keep a drag across the bar from switching.
            openMenu = name;
        }
        c += wi + 2 * s;
    }

    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

// Thickness of a shelf in pixels: 0 is the top, 1 the left, 2 the right and 3 the bottom; other
// numbers give 0. An empty shelf takes no space except while customizing, when it shows as a
// 36-unit band.
float App::shelfSize(int side) const
{
    if (side < 0 || side > 3) return 0;
    const float s = uiScale;
    if (layout.shelves[side].empty()) return customizing ? 36 * s : 0;
    if (side == 1) return leftShelfW * s;
    if (side == 2) return rightShelfW * s;
    return shelfThick * s;
}

void App::drawIcon(ImDrawList* list, const Command& command, ImVec2 pos, float size, ImU32 col)
{
    // A command's icon function, when it has one, takes precedence over the fixed name, so the
    // icon can change from frame to frame.
    std::string name = command.iconFn ? command.iconFn() : command.icon;
    // Searching backwards from position 0 tests for a prefix. A thumb without a texture, or with
    // texture 0, falls through to the generic icon.
    if (name.rfind("thumb:", 0) == 0) {
        auto it = thumbs.find(name.substr(6));
        if (it != thumbs.end() && it->second != 0) {
            list->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(it->second)), pos,
                                  ImVec2(pos.x + size, pos.y + size), ImVec2(0, 0), ImVec2(1, 1), 0xffffffff,
                                  0.12f * size);
            return;
        }
        name = "generic";
    }
    icons::draw(list, name, pos, size, col, kAccent);
}
