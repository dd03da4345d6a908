// The interface queries of ui get: short answers about the layout, the
// commands, the screen and the brush, in fixed forms for script checks.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/ui_text.h"

using namespace uitext;

namespace
{
// The words of an entry list that name no command: dividers, group words and anything starting
// with "#", such as the readouts. An empty entry is no mark, so missingNames looks it up like an
// id.
bool isMark(const std::string& entry)
{
    return entry == "|" || entry == "[" || entry == "]" || entry == "/" || (!entry.empty() && entry[0] == '#');
}

// The separator goes in front of every word but the first, so none trails. An empty list gives the
// empty text; callers that want "none" test for that before calling.
std::string joined(const std::vector<std::string>& words, const char* sep)
{
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out += sep;
        out += words[i];
    }
    return out;
}

const char* onOff(bool on)
{
    return on ? "on" : "off";
}

// Every shelf entry, custom-menu item and hotkey override naming no
// command, then every docked or floating palette the menu bar lacks.
std::string missingNames(const App& app)
{
    std::vector<std::string> out;
    auto known = [&](const std::string& id) { return app.commandIndex.count(id) != 0; };
    auto check = [&](const std::string& entry) {
        if (isMark(entry)) return;
        // The size is cut off before the lookup, so an entry with "@94x22" behind its id is
        // checked, and reported, by the id alone.
        const std::string id = entryId(entry);
        if (!known(id)) out.push_back(id);
    };
    for (const auto& shelf : app.layout.shelves)
        for (const std::string& entry : shelf) check(entry);
    for (const Layout::CustomMenu& m : app.layout.menus)
        for (const std::string& entry : m.items) check(entry);
    for (const auto& [id, chord] : app.layout.hotkeys) check(id);
    const std::vector<std::string> bar = app.barMenus();
    auto onBar = [&](const std::string& name) { return std::find(bar.begin(), bar.end(), name) != bar.end(); };
    for (const Layout::Tray& tray : app.layout.trays)
        for (const Layout::Docked& d : tray.palettes)
            if (!onBar(d.name)) out.push_back(d.name);
    for (const Layout::Floating& f : app.layout.floating)
        if (!onBar(f.name)) out.push_back(f.name);
    // Names come out in the order of the checks above and are not merged: an unknown id used on
    // two shelves is listed twice.
    return out.empty() ? "none" : joined(out, " ");
}
}  // namespace

// Splits the query at its first blank into a key, matched in lower case, and an argument kept both
// as typed (a) and in lower case (la). The first branch whose key matches returns the answer; a
// key that no branch knows reaches the error at the end. Failures are plain text starting with
// "error: ".
std::string App::uiQuery(const std::string& query) const
{
    const size_t blank = query.find(' ');
    const std::string key = lowerOf(query.substr(0, blank));
    const std::string a = blank == std::string::npos ? std::string() : query.substr(blank + 1);
    const std::string la = lowerOf(a);
    char buf[128];
    // The pointer goes into commands and is null both for an unknown id and for an index entry
    // outside the list, so callers need just one test.
    auto commandById = [&](const std::string& id) -> const Command* {
        auto it = commandIndex.find(id);
        if (it == commandIndex.end() || it->second < 0 || size_t(it->second) >= commands.size()) return nullptr;
        return &commands[size_t(it->second)];
    };
    auto openClosed = [](bool open) { return open ? "open" : "closed"; };

    if (key == "docked") {
        const std::string menu = resolveMenu(*this, a);
        if (menu.empty()) return "error: there is no menu called '" + a + "'";
        for (int side = 0; side < 2; ++side) {
            const auto& palettes = layout.trays[side].palettes;
            // The test reads i before lowering it, so three palettes give 2, 1, 0 and the unsigned
            // counter does not wrap inside the loop. The place reported counts from 0 at the
            // tray's top, as in "right 0 collapsed".
            for (size_t i = palettes.size(); i-- > 0;) {
                if (palettes[i].name != menu) continue;
                return std::string(side == 0 ? "left " : "right ") + std::to_string(i) +
                       (palettes[i].open ? "" : " collapsed");
            }
        }
        // Reached only when neither tray holds the menu, so a docked place wins over a floating
        // one.
        return layout.floatingAt(menu) >= 0 ? "floating" : "no";
    }
    if (key == "floating") {
        // "brush w" gives the menu text "brush" and the field "w"; without a second word the field
        // stays empty and the full line at the end answers. An unknown field gets that full line
        // too.
        const size_t cut = a.find(' ');
        const std::string field = cut == std::string::npos ? std::string() : lowerOf(a.substr(cut + 1));
        const std::string menu = resolveMenu(*this, a.substr(0, cut));
        if (menu.empty()) return "error: there is no menu called '" + a + "'";
        const int at = layout.floatingAt(menu);
        if (at < 0) return "no";
        const Layout::Floating& f = layout.floating[size_t(at)];
        const char* state = f.open ? "open" : "collapsed";
        // lround goes to the nearest whole number, halves away from zero, and to_string on its
        // integer result prints no decimals: 310.5 gives "311".
        auto whole = [](float v) { return std::to_string(std::lround(v)); };
        if (field == "x") return whole(f.x);
        if (field == "y") return whole(f.y);
        if (field == "w") return whole(f.w);
        if (field == "h") return whole(f.h);
        if (field == "state") return state;
        return whole(f.x) + " " + whole(f.y) + " " + whole(f.w) + " " + whole(f.h) + " " + state;
    }
    if (key == "shelf") {
        // The entries are given as written, with sizes, dividers and group words. An empty shelf
        // answers with empty text, not "none".
        for (int side = 0; side < 4; ++side)
            if (la == Layout::shelfName(side)) return joined(layout.shelves[side], " ");
        return "error: shelves are top, left, right and bottom";
    }
    if (key == "menu") {
        for (const Layout::CustomMenu& m : layout.menus)
            if (lowerOf(m.name) == la) return joined(m.items, " ");
        return "error: you have no menu called '" + a + "'";
    }
    if (key == "menus") {
        std::vector<std::string> names;
        for (const Layout::CustomMenu& m : layout.menus) names.push_back(m.name);
        return names.empty() ? "none" : joined(names, ", ");
    }
    if (key == "hotkey") {
        const Command* c = commandById(la);
        if (!c) return "error: there is no item '" + a + "'";
        return c->chord ? chordText(c->chord) : "none";
    }
    if (key == "open") return openMenu.empty() ? "none" : openMenu;
    if (key == "pop") return popId.empty() ? "none" : popId;
    if (key == "customize") return onOff(customizing);
    if (key == "tray") {
        if (la != "left" && la != "right") return "error: trays are left and right";
        const Layout::Tray& t = layout.trays[la == "left" ? 0 : 1];
        if (!t.open) return "closed";
        // The fraction is dropped, not rounded: 312.9 gives 312. The width is in interface units;
        // uiTray divides pixels by the scale before storing it.
        return "open " + std::to_string(static_cast<long long>(std::trunc(t.width)));
    }
    if (key == "scale") {
        std::snprintf(buf, sizeof buf, "%.2f (the screen's is %.2f)", uiScale, contentScale);
        return buf;
    }
    if (key == "section") {
        // Looked up with the argument as typed, so case matters here. A section without a record
        // counts as closed.
        const auto it = layout.sections.find(a);
        return it != layout.sections.end() && it->second ? "open" : "closed";
    }
    if (key == "visible") {
        // The fifth value of a rectangle tells whether the item was in view when it was recorded.
        // Shelf entries scrolled out are stored with 0, so they answer "no" here while rect still
        // gives their place.
        const auto it = itemRects.find(a);
        return it != itemRects.end() && it->second.visible > 0.5f ? "yes" : "no";
    }
    if (key == "tool") return toolName();
    if (key == "mode") return gizmoMode == 1 ? "move" : gizmoMode == 2 ? "rotate" : gizmoMode == 3 ? "scale" : "draw";
    if (key == "value") {
        const Command* c = commandById(la);
        if (!c || !c->get) return "error: there is no slider '" + a + "'";
        char value[64];
        std::snprintf(value, sizeof value, c->format.c_str(), double(c->get()));
        return value;
    }
    if (key == "checked") {
        const Command* c = commandById(la);
        if (!c) return "error: there is no item '" + a + "'";
        return onOff(c->checked && c->checked());
    }
    if (key == "viewport") {
        std::snprintf(buf, sizeof buf, "%.0f %.0f %.0f %.0f", viewRect[0], viewRect[1], viewRect[2], viewRect[3]);
        return buf;
    }
    if (key == "size") {
        // ImGui asserts when its IO is read without a context, so a query made before one exists
        // gets "0 0".
        const ImVec2 size = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplaySize : ImVec2(0, 0);
        std::snprintf(buf, sizeof buf, "%.0f %.0f", size.x, size.y);
        return buf;
    }
    if (key == "status") return scene.status;
    if (key == "brush") return brushName(brush.kind);
    if (key == "stroke") return strokeName(brush.strokeKind);
    if (key == "alpha") return brush.alpha ? brush.alpha->name : "none";
    if (key == "texture") return brush.texture ? brush.texture->name : "none";
    if (key == "material") return kMaterialNames[std::clamp(view.material, 0, 5)];
    if (key == "color") return colorHex(brush.color);
    if (key == "picker") return pickerKind.empty() ? "none" : pickerKind;
    if (key == "typed") return pickerTyped.empty() ? "none" : pickerTyped;
    if (key == "quick") return openClosed(quickOpen);
    if (key == "library") return openClosed(libraryOpen);
    if (key == "title") return lastTitle;
    if (key == "rect") {
        std::string name = a;
        char field = 0;
        const size_t n = a.size();
        // Only a final blank and one of the four letters is cut off, so names that contain blanks
        // still work. "tray.left/#window w" gives the name "tray.left/#window" and the field 'w';
        // the length test leaves at least one character of name.
        if (n > 2 && a[n - 2] == ' ' && (a[n - 1] == 'x' || a[n - 1] == 'y' || a[n - 1] == 'w' || a[n - 1] == 'h')) {
            field = a[n - 1];
            name = a.substr(0, n - 2);
        }
        const auto it = itemRects.find(name);
        if (it == itemRects.end()) return "error: nothing called '" + name + "' is on screen";
        const ItemRect& r = it->second;
        switch (field) {
        case 'x': return f0(r.x0);
        case 'y': return f0(r.y0);
        // The difference is taken before rounding, so x plus w need not equal the rounded right
        // edge: 10.4 to 20.6 gives x 10 and w 10.
        case 'w': return f0(r.x1 - r.x0);
        case 'h': return f0(r.y1 - r.y0);
        default:
            std::snprintf(buf, sizeof buf, "%.0f %.0f %.0f %.0f", r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
            return buf;
        }
    }
    if (key == "news") return openClosed(whatsNewShown);
    if (key == "about") return openClosed(aboutShown);
    if (key == "thumbs") return std::to_string(thumbs.size());
    if (key == "group") return std::to_string(pickedGroup);
    if (key == "curve") {
        if (brush.falloff.empty()) return "hardness";
        std::string out;
        for (float v : brush.falloff) {
            char one[16];
            // Each value is printed in percent without decimals, 0.25 as "25", with a blank before
            // each one but the first.
            std::snprintf(one, sizeof one, "%s%.0f", out.empty() ? "" : " ", double(v) * 100.0);
            out += one;
        }
        return out;
    }
    if (key == "lazy") return onOff(brush.lazyMouse != 0);
    if (key == "palettes" || key == "built" || key == "sections" || key == "controls") return menuReport(key, a);
    if (key == "missing") return missingNames(*this);
    return "error: ui get knows docked, floating, shelf, menu, menus, hotkey, open, pop, customize, tray, section, "
           "visible, tool, mode, value, checked, viewport, size, title, news and status, not '" +
           key + "'";
}
