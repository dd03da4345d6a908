// Floating palettes: palettes kept open over the window at a position and
// size stored in the layout, folded to their bar or open, resized by their
// edges and corners.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/icons.h"
#include "app/ui_items.h"

// Draws the floating palettes in the order of the layout. Positions and sizes are stored in
// interface units, multiplied by the scale for drawing and divided by it when read back, so a
// palette keeps its relative size when the scale changes.
void App::uiFloating(float top, float screenH)
{
    const float s = uiScale;
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = screenH;
    const float fh = ImGui::GetFrameHeight();
    const float F = ImGui::GetFontSize();
    const float p = 7 * s;
    const float bh = 2 * p + fh;
    // Sampled before the loop, so a drag that starts on one palette does not change it for the
    // later ones in the same frame.
    const bool busy = drag.kind != 0;

    for (size_t i = 0; i < layout.floating.size(); ++i) {
        const std::string name = layout.floating[i].name;
        const std::string P = "float/" + name;
        const bool open = layout.floating[i].open;
        const float w = std::max(160 * s, layout.floating[i].w * s);
        // A folded palette is exactly as high as its bar; an open one has room for at least 40
        // units below the bar.
        const float h = open ? std::max(40 * s + bh, layout.floating[i].h * s) : bh;

        // Matches by name and by where the drag came from, so a drag of something else leaves the
        // palette at its stored place.
        const bool dragged = drag.kind == 2 && drag.moved && drag.from == "float" && drag.id == name;
        float x = layout.floating[i].x * s, y = layout.floating[i].y * s;
        if (dragged) {
            x = io.MousePos.x - drag.grab[0];
            y = io.MousePos.y - drag.grab[1];
        }
        // At least 60 s stays on screen sideways; never over the menu bar,
        // and the bar always within reach.
        x = std::clamp(x, 60 * s - w, std::max(60 * s - w, W - 60 * s));
        // std::clamp requires the upper bound not to lie below the lower one, which the inner
        // std::max secures in a very small window. Sideways, a palette 300 wide in a window of
        // 1000 at scale 1 may lie from -240 to 940.
        y = std::clamp(y, top, std::max(top, H - bh));
        // Height left below the palette's top, never less than the bar; it limits both the drawn
        // height and resizing.
        const float avail = std::max(bh, H - y);

        ImGui::SetNextWindowPos(ImVec2(x, y));
        ImGui::SetNextWindowSize(ImVec2(w, std::min(h, avail)));
        if (open) {
            ImGui::SetNextWindowSizeConstraints(ImVec2(160 * s, std::min(40 * s + bh, avail)),
                                                ImVec2(std::max(200.0f, W), avail));
        } else {
            // Equal least and greatest heights let a folded palette be resized in width alone.
            ImGui::SetNextWindowSizeConstraints(ImVec2(160 * s, bh), ImVec2(std::max(200.0f, W), bh));
        }
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(p, p));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_Border, 0xff5a5454);
        const std::string window = "##float " + name;
        ImGui::Begin(window.c_str(), nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings);
        // Begin has already used the border and padding, so they are taken back before anything
        // inside the palette or its tooltips is drawn.
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);

        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        itemRects[P + "/#window"] = {pos.x, pos.y, pos.x + size.x, pos.y + size.y, 1};
        // Reads back what ImGui made of the window after edge resizing and limits: 300 pixels at
        // scale 1.5 are stored as 200. While dragged, the place follows the mouse and is not
        // stored here.
        if (!dragged) {
            Layout::Floating& f = layout.floating[i];
            f.x = pos.x / s;
            f.y = pos.y / s;
            f.w = size.x / s;
            // The bar's height must not replace the open height, or unfolding would bring back a
            // palette of the smallest size.
            if (open) f.h = size.y / s;
        }

        // The bar: the handle, the fold button over the rest, name and triangle.
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImVec2 c(pos.x + p, pos.y + p);
        const float cw = size.x - 2 * p;
        ImGui::SetCursorScreenPos(c);
        ImGui::InvisibleButton("##handle", ImVec2(fh, fh));
        noteItem(P + "/#handle");
        const bool handleHovered = ImGui::IsItemHovered();
        if (ImGui::IsItemActivated()) {
            drag = dragFromMouse(2, name, -1, int(i), "float");
            // The mouse's offset from the palette's corner. Subtracting it in later frames keeps
            // the same spot under the pointer, so the palette does not jump.
            drag.grab = {io.MousePos.x - pos.x, io.MousePos.y - pos.y};
        }
        if (handleHovered && !busy)
            ImGui::SetTooltip("Drag this handle to move the palette anywhere, into the left or right tray, or onto the "
                              "menu bar.\nDrag its edges or corners to make it bigger or smaller. Click the bar to fold "
                              "it.\nClick the handle to send it back to the menu bar.");
        ImGui::SameLine(0, 0);
        // Flips the layout's value while the local open keeps the old one, so this frame ends
        // consistently and the fold shows in the next. The least width of 8 keeps the button from
        // getting a zero size.
        if (ImGui::InvisibleButton("##head", ImVec2(std::max(8.0f, cw - fh), fh)))
            layout.floating[i].open = !layout.floating[i].open;
        noteItem(P + "/#header");
        const bool headHovered = ImGui::IsItemHovered();

        list->AddRectFilled(c, ImVec2(c.x + cw, c.y + fh), headHovered ? 0xff514d4c : 0xff272424, 3 * s);
        icons::draw(list, "handle", ImVec2(c.x + 2 * s, c.y + 2 * s), fh - 4 * s, handleHovered ? 0xffffffff : 0xffe8e6e6,
                    0xff1f73ed);
        list->AddText(ImVec2(c.x + fh + 5 * s, c.y + (fh - F) / 2), 0xff1f73ed, name.c_str());
        foldTriangle(list, c.x + cw - 12 * s, c.y + fh / 2, 4 * s, open, 0xff9c9696);

        if (open) {
            ImGui::Dummy(ImVec2(cw, 3 * s));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            // BeginChild returns false when nothing of the body shows, and the rows are then
            // skipped. EndChild is still due in that case, so it stands outside the test.
            const bool shown = ImGui::BeginChild("##body", ImVec2(0, 0));
            ImGui::PopStyleVar();  // the rows' tooltips take the normal padding
            if (shown) {
                const ImVec2 b0 = ImGui::GetWindowPos(), bs = ImGui::GetWindowSize();
                itemRects[P + "/#body"] = {b0.x, b0.y, b0.x + bs.x, b0.y + bs.y, 1};
                // The body's width relative to the normal palette width: a body twice as wide
                // gives 2, and the inset and the row width double with it. Both are rounded down
                // to whole pixels.
                const float k = bs.x / (paletteW * s);
                const float inset = std::floor((bodyInset - 7) * s * k);
                ImGui::Indent(inset);
                ImGui::SetCursorPosX(inset);
                paletteBody(name, std::floor(bodyW * s * k), P);
                ImGui::Unindent(inset);
            }
            ImGui::EndChild();
        }
        ImGui::End();
    }
}
