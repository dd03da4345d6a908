// Drag and drop: follows the one drag a press on a palette handle or an item
// started, draws its feedback over everything and on release applies the
// drop to the layout with a status sentence.
#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "app/app.h"

namespace
{
// Colours here are packed as alpha, blue, green, red: 0xff1f73ed is red ed, green 73, blue 1f,
// fully opaque.
constexpr ImU32 kAccent = 0xff1f73ed;
constexpr ImU32 kText = 0xffe8e6e6;
constexpr int kEnd = 1048576;  // a place past any list's end

// The right and bottom edges are left out, so a point on the border shared by two adjoining
// rectangles belongs to one of them only.
bool inside(const std::array<float, 4>& r, ImVec2 m)
{
    return r[0] <= m.x && m.x < r[2] && r[1] <= m.y && m.y < r[3];
}

// The hint or label box at the mouse: its far corner.
ImVec2 labelBox(ImDrawList* list, ImVec2 b, ImVec2 size, ImU32 outline, float s)
{
    const ImVec2 far(b.x + size.x, b.y + size.y);
    list->AddRectFilled(b, far, 0xeb3c3938, 4 * s);
    list->AddRect(b, far, outline, 4 * s, 0, 1.5f * s);
    return far;
}
}  // namespace

// Carries a drag from press to release, one step per call. It finds the target from rectangles
// recorded while the interface was drawn (trayZones, traySlots, shelfRects, shelfSlots,
// dropTargets, itemRects), so those must be filled in before it runs. Kind 0 is no drag, kind 2 a
// palette; anything else is handled as an item. Every path that sees the release puts `drag` back
// to its empty state.
void App::uiDragUpdate()
{
    if (drag.kind == 0) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float s = uiScale;
    const ImVec2 m = io.MousePos;
    const float dx = m.x - drag.start[0], dy = m.y - drag.start[1];
    // A press becomes a drag past 6 scaled pixels, compared as squares. At scale 1 a shift of (4,
    // 4) gives 32, still a click; (5, 4) gives 41 and starts the drag. Once set, `moved` stays
    // set, so going back to the start does not make it a click again.
    if (!drag.moved && dx * dx + dy * dy > 36 * s * s) drag.moved = true;
    // Asks for the button's state, not for the moment of release, so the drag ends at the first
    // call that finds the button up.
    const bool released = !ImGui::IsMouseDown(ImGuiMouseButton_Left);
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const std::string N = drag.id;

    // A click on a palette's handle toggles it: from the menu bar, where `from` is empty, into the
    // right tray, and from elsewhere back to the bar. For an item a click only ends the drag.
    if (!drag.moved) {
        if (released) {
            // A click on a palette's handle.
            if (drag.kind == 2 && drag.from.empty()) {
                layout.dock(N, 1, kEnd);
                if (openMenu == N) openMenu.clear();
                setStatus(N + " is docked in the right tray");
            } else if (drag.kind == 2) {
                layout.undock(N);
                setStatus(N + " is back in the menu bar");
            }
            drag = DragState();
        }
        return;
    }

    if (drag.kind == 2) {
        // The tray under the mouse and the place in it.
        int tray = -1, place = kEnd;
        float markY = 0;
        for (int t = 0; t < 2; ++t)
            if (inside(trayZones[size_t(t)], m)) tray = t;
        if (tray >= 0) {
            const std::array<float, 4>& zone = trayZones[size_t(tray)];
            const std::vector<std::array<float, 4>>& slots = traySlots[size_t(tray)];
            // This holds when the mouse is below the middle of every slot: an open tray takes the
            // palette after its last slot, a closed one keeps kEnd.
            if (layout.trays[tray].open) place = int(slots.size());
            bool found = false;
            for (size_t i = 0; i < slots.size(); ++i) {
                // Only the part of a slot inside the tray counts. With a zone from 100 to 500, a
                // slot from 40 to 200 is cut to 100..200 with its middle at 150, so a mouse at 140
                // drops before it and one at 160 after it. A slot wholly above the zone shrinks to
                // the zone's top edge and is passed over.
                const float top = std::max(zone[1], slots[i][1]);
                const float bottom = std::max(top, std::min(zone[3], slots[i][3]));
                if ((top + bottom) * 0.5f > m.y) {
                    place = int(i);
                    markY = slots[i][1] - 2 * s;
                    found = true;
                    break;
                }
            }
            if (!found) markY = slots.empty() ? zone[1] + 8 * s : std::min(slots.back()[3] + s, zone[3] - 6 * s);
        }
        const bool aboveBar = tray < 0 && m.y < menuBottom;
        const bool freeSpace = tray < 0 && !aboveBar;

        // The ghost's size and place.
        float w = paletteW * s, h = 480 * s;
        if (drag.from == "float") {
            const int f = layout.floatingAt(N);
            if (f >= 0) {
                const Layout::Floating& rec = layout.floating[size_t(f)];
                // Floating sizes are kept without the interface scale, so they are multiplied here
                // and divided again when floatAt is called on release.
                w = rec.w * s;
                h = rec.open ? rec.h * s : 480 * s;
            }
        } else if (drag.from == "tray") {
            if (drag.shelf == 0 || drag.shelf == 1) {
                w = layout.trays[drag.shelf].width * s;
                const std::vector<std::array<float, 4>>& slots = traySlots[size_t(drag.shelf)];
                if (drag.place >= 0 && size_t(drag.place) < slots.size()) {
                    const std::array<float, 4>& slot = slots[size_t(drag.place)];
                    // The upper limit is itself at least 120, because std::clamp needs its limits
                    // in order. At scale 1 a slot 300 high gives 317, cut to 250 in a view 250
                    // high and to 120 in a view 100 high.
                    h = std::clamp(slot[3] - slot[1] + 17 * s, 120 * s, std::max(120 * s, viewRect[3]));
                }
            }
        } else if (auto r = itemRects.find(N + "/#window"); r != itemRects.end()) {
            w = r->second.x1 - r->second.x0;
            h = std::max(120 * s, r->second.y1 - r->second.y0);
        }
        // Subtracting the grab offset keeps the ghost at the same distance from the mouse
        // throughout the drag.
        const ImVec2 ghost(m.x - drag.grab[0], m.y - drag.grab[1]);
        const bool floating = drag.from == "float";

        // Feedback.
        for (int t = 0; t < 2; ++t) {
            const std::array<float, 4>& z = trayZones[size_t(t)];
            const bool here = t == tray;
            fg->AddRect(ImVec2(z[0] + 1, z[1] + 1), ImVec2(z[2] - 1, z[3] - 1), here ? kAccent : 0x6e1f73ed, 0, 0,
                        (here ? 3.0f : 1.5f) * s);
        }
        std::string hint;
        if (tray >= 0) {
            const std::array<float, 4>& z = trayZones[size_t(tray)];
            fg->AddLine(ImVec2(z[0] + 6 * s, markY), ImVec2(z[2] - 6 * s, markY), 0xffffffff, 3 * s);
            hint = tray == 0 ? "  ->  left tray" : "  ->  right tray";
        } else if (aboveBar) {
            fg->AddRect(ImVec2(1, 1), ImVec2(io.DisplaySize.x - 1, menuBottom - 1), kAccent, 0, 0, 3 * s);
            hint = drag.from.empty() ? "  ->  stays in the menu bar" : "  ->  back to the menu bar";
        } else {
            if (!floating) fg->AddRect(ghost, ImVec2(ghost.x + w, ghost.y + h), kAccent, 4 * s, 0, 2 * s);
            hint = "  ->  floats here";
        }
        if (!(floating && freeSpace)) {
            const std::string text = N + hint;
            const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
            const ImVec2 b(m.x + 12 * s, m.y + 10 * s);
            labelBox(fg, b, ImVec2(ts.x + 16 * s, ts.y + 10 * s), kAccent, s);
            fg->AddText(ImVec2(b.x + 8 * s, b.y + 5 * s), kAccent, text.c_str());
        }

        if (released) {
            if (tray >= 0) {
                layout.dock(N, tray, place);
                if (openMenu == N) openMenu.clear();
                setStatus(N + " is docked in the " + (tray == 0 ? "left" : "right") + " tray");
            } else if (aboveBar) {
                // A palette that came from the bar and is let go over it changes nothing; the drag
                // just ends.
                if (!drag.from.empty()) {
                    layout.undock(N);
                    setStatus(N + " is back in the menu bar");
                }
            } else {
                // Handed over without the interface scale: at scale 2 a ghost at x = 300 is passed
                // as 150.
                layout.floatAt(N, ghost.x / s, ghost.y / s, w / s, h / s);
                if (openMenu == N) openMenu.clear();
                setStatus(N + " floats over the window. Drag its handle to move it, into a tray or onto the menu "
                              "bar; drag its edges to resize it");
            }
            drag = DragState();
        }
        return;
    }

    // An item: its label, then the target.
    const bool divider = N == "|";
    const Command* command = item(N);
    const std::string label = command ? command->name : divider ? std::string("Divider") : N;

    std::string menu;
    for (const auto& [name, r] : dropTargets)
        if (inside(r, m)) menu = name;
    int shelf = -1, place = 0;
    ImVec2 markA, markB;
    bool takeAway = false;
    auto window = itemRects.find("customize/#window");
    const bool overCustomize = window != itemRects.end() && window->second.x0 <= m.x && m.x < window->second.x1 &&
                               window->second.y0 <= m.y && m.y < window->second.y1;
    // A custom menu under the mouse wins, and the customize window shields what lies behind it. In
    // both cases no shelf is chosen and nothing is taken away.
    if (menu.empty() && !overCustomize) {
        for (int k = 0; k < 4; ++k)
            if (inside(shelfRects[size_t(k)], m)) shelf = k;
        if (shelf >= 0) {
            const std::array<float, 4>& r = shelfRects[size_t(shelf)];
            const std::vector<ShelfSlot>& slots = shelfSlots[size_t(shelf)];
            // Shelves 1 and 2 run from top to bottom. The other two run from left to right and may
            // have several rows.
            const bool stacked = shelf == 1 || shelf == 2;
            // Counts entries of layout.shelves, not drawn slots. That is why a slot brings its own
            // `place` below instead of its index in `slots`.
            place = int(layout.shelves[shelf].size());
            if (slots.empty()) {
                markA = ImVec2(r[0] + 4 * s, r[1] + 4 * s);
                markB = stacked ? ImVec2(r[2] - 4 * s, r[1] + 4 * s) : ImVec2(r[0] + 4 * s, r[3] - 4 * s);
            } else {
                const ShelfSlot* at = nullptr;
                for (const ShelfSlot& e : slots) {
                    // The drop goes before the first slot that lies past the mouse. On a shelf
                    // with rows that is a slot in a lower row, or one in this row whose centre is
                    // to the right. With rows at 0..20 and 20..40 and the mouse at y = 10, right
                    // of every centre in the first row, the first slot of the second row is
                    // chosen, which is the end of the first row.
                    const bool before = stacked ? (e.y0 + e.y1) * 0.5f > m.y
                                                : e.y0 > m.y || (e.y1 > m.y && (e.x0 + e.x1) * 0.5f > m.x);
                    if (before) {
                        at = &e;
                        break;
                    }
                }
                const ShelfSlot& last = slots.back();
                if (at) {
                    place = at->place;
                    markA = stacked ? ImVec2(at->x0, at->y0 - 2 * s) : ImVec2(at->x0 - 2 * s, at->y0);
                    markB = stacked ? ImVec2(at->x1, at->y0 - 2 * s) : ImVec2(at->x0 - 2 * s, at->y1);
                } else {
                    markA = stacked ? ImVec2(last.x0, last.y1 + 2 * s) : ImVec2(last.x1 + 2 * s, last.y0);
                    markB = stacked ? ImVec2(last.x1, last.y1 + 2 * s) : ImVec2(last.x1 + 2 * s, last.y1);
                }
            }
        } else {
            const bool inView = viewRect[0] <= m.x && m.x < viewRect[0] + viewRect[2] && viewRect[1] <= m.y &&
                                m.y < viewRect[1] + viewRect[3];
            // Only something that came from a shelf or a custom menu can be taken away. A drag
            // from the full list has neither, so letting it go over the view does nothing.
            takeAway = inView && (drag.shelf >= 0 || !drag.from.empty());
        }
    }

    // Feedback.
    if (shelf >= 0) {
        const std::array<float, 4>& r = shelfRects[size_t(shelf)];
        fg->AddRect(ImVec2(r[0] + 1, r[1] + 1), ImVec2(r[2] - 1, r[3] - 1), kAccent, 0, 0, 2 * s);
        fg->AddLine(markA, markB, 0xffffffff, 3 * s);
    } else if (!menu.empty()) {
        for (const auto& [name, r] : dropTargets)
            if (name == menu) fg->AddRect(ImVec2(r[0], r[1]), ImVec2(r[2], r[3]), kAccent, 3 * s, 0, 2 * s);
    }
    {
        const ImVec2 ls = ImGui::CalcTextSize(label.c_str());
        const ImVec2 b(m.x + 12 * s, m.y + 10 * s);
        const ImVec2 far = labelBox(fg, b, ImVec2(ls.x + 16 * s + (command ? 22 * s : 0), ls.y + 10 * s),
                                    takeAway ? 0xff465aff : kAccent, s);
        if (command) {
            drawIcon(fg, *command, ImVec2(b.x + 5 * s, b.y + 4 * s), ls.y + 2 * s, kText);
            fg->AddText(ImVec2(b.x + 30 * s, b.y + 5 * s), kText, label.c_str());
        } else {
            fg->AddText(ImVec2(b.x + 8 * s, b.y + 5 * s), kText, label.c_str());
        }
        if (takeAway) fg->AddText(ImVec2(b.x, far.y + 4 * s), 0xff788cff, "Let go to take it away");
    }

    if (!released) return;
    // The drag is copied and cleared before the drop is applied, so the early return below cannot
    // leave it running.
    const DragState d = drag;
    drag = DragState();
    // The entry the drag took from its shelf, as written there (with its
    // size); empty when that place no longer holds it.
    std::string entry;
    if (d.shelf >= 0 && d.shelf < 4 && d.place >= 0 && size_t(d.place) < layout.shelves[d.shelf].size()) {
        const std::string& e = layout.shelves[d.shelf][size_t(d.place)];
        // A copy, because the entry is removed from the shelf before it is inserted again.
        if (entryId(e) == d.id) entry = e;
    }
    if (!menu.empty()) {
        Layout::CustomMenu* target = layout.menu(menu);
        // Custom menus take no dividers, and the menu may no longer be in the layout.
        if (divider || !target) return;
        // An id stands in a menu once; dropping it again adds nothing but still sets the status.
        // The entry on a shelf it was dragged from stays there.
        if (std::find(target->items.begin(), target->items.end(), d.id) == target->items.end())
            target->items.push_back(d.id);
        setStatus(label + " is in your menu " + menu);
    } else if (shelf >= 0) {
        if (d.shelf == shelf && !entry.empty()) {
            // Along its own shelf: out of its place, then into the gap it
            // was dropped in, counted as the entries stood before.
            layout.removeFromShelf(shelf, d.place);
            // Taking out an earlier entry moves the gap down by one. With A B C D, dragging A
            // (place 0) to before D (place 3) leaves B C D, so the place becomes 2 and the result
            // is B C A D.
            if (d.place < place) place -= 1;
            layout.insertOnShelf(shelf, place, entry);
        } else {
            // From another shelf this is a move; from the customize window there is no entry to
            // remove, so it only adds. The bare id is inserted, so a size written in the old entry
            // is not carried over.
            if (!entry.empty()) layout.removeFromShelf(d.shelf, d.place);
            layout.insertOnShelf(shelf, place, d.id);
        }
        setStatus((divider ? std::string("A divider") : label) + " is on the " + Layout::shelfName(shelf) + " shelf");
    } else if (takeAway) {
        if (d.shelf >= 0) {
            if (!entry.empty()) layout.removeFromShelf(d.shelf, d.place);
            setStatus(std::string("Taken off the ") + Layout::shelfName(d.shelf) + " shelf");
        } else if (Layout::CustomMenu* from = layout.menu(d.from)) {
            // Removes the id wherever it occurs in the menu. The menu is looked up by name at the
            // drop, so if it is gone nothing happens.
            from->items.erase(std::remove(from->items.begin(), from->items.end(), d.id), from->items.end());
            setStatus("Taken out of your menu " + d.from);
        }
    }
}
