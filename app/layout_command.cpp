// The layout, customize and hotkey text commands: they rearrange the
// interface, switch customize mode and give items their keys. Every refusal
// is a reply beginning "error: " and leaves the layout as it was.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/ui_text.h"

using namespace uitext;

namespace
{
// Carries out a command already split into words and returns the text to show. The first word
// picks customize or hotkey, and what remains is taken as a layout command whose second word picks
// the action. Arguments are checked before the layout is touched, and the edits themselves go
// mostly through Layout's own methods, which clamp places and sizes. Where an edit can leave other
// state behind, such as an open menu or the keys of the commands, that state is brought in line
// before the reply.
const char* const kUsageCustomize = "error: usage: customize on [filter] | customize off | customize filter \"text\"";
const char* const kUsageHotkey = "error: usage: hotkey <item id> <key|none|default>   (for example hotkey "
                                 "brush.morv_brush Ctrl+K)   |   hotkey list";
const char* const kUsageDock = "error: usage: layout dock <Menu> left|right [place]";
const char* const kUsageUndock = "error: usage: layout undock <Menu>";
const char* const kUsageFloat =
    "error: usage: layout float <Menu> x y [width height]   (in interface units from the window's top left)";
const char* const kUsageTray = "error: usage: layout tray left|right open|closed [width]";
const char* const kUsageShelf =
    "error: usage: layout shelf top|left|right|bottom add <item> [place] | remove <item> | divider [place] | clear";
const char* const kUsageMenu =
    "error: usage: layout menu add \"name\" | remove \"name\" | put \"name\" <item> | take \"name\" <item>";
const char* const kUsageSection = "error: usage: layout section \"Menu/Section\" open|closed";
// Stands for a place that was not given: Layout::dock and insertOnShelf clamp it to the list's
// size, so the entry goes last.
constexpr int kEnd = 1048576;

// A word as a whole number: its leading digits (0 when none), held to the
// range of an int.
int whole(const std::string& word)
{
    // strtoll stops at its own limits on huge input, and the clamp then narrows the value so the
    // cast to int cannot wrap. "12abc" gives 12.
    const long long v = std::strtoll(word.c_str(), nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// A word as a number in interface units; one that is not finite as a float
// counts as no number.
float interfaceUnits(const std::string& word)
{
    const float v = float(number(word));
    return std::isfinite(v) ? v : 0.0f;
}

// A text cut to at most 63 bytes, not inside a UTF-8 sequence.
void setFilter(std::array<char, 64>& buffer, const std::string& text)
{
    size_t n = std::min<size_t>(text.size(), buffer.size() - 1);
    // text[n] is the first byte left out. If it continues a character, n moves back to that
    // character's first byte: with a two-byte character at bytes 62 and 63, n goes from 63 to 62
    // and the whole character is dropped.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    // Zeros fill the rest of the buffer, and as n is at most 63, a terminator is left.
    buffer.fill(0);
    std::copy(text.begin(), text.begin() + long(n), buffer.begin());
}

std::string noItem(const std::string& word)
{
    return "error: there is no item '" + word + "'. ui items lists them";
}
}  // namespace

std::string App::layoutCommand(const std::vector<std::string>& words)
{
    // Keywords are compared in lower case, while names, paths and chords are taken from words as
    // typed.
    auto low = [&](size_t i) { return lowerOf(arg(words, i)); };
    const std::string word = low(0);
    const size_t n = words.size();

    if (word == "customize") {
        const std::string verb = low(1);
        if (verb == "on") {
            customizing = true;
            openMenu.clear();
            // Turning customize on starts with an empty filter unless a third word gives one.
            customizeFilter.fill(0);
            if (n > 2) setFilter(customizeFilter, words[2]);
            return "Customize is on";
        }
        if (verb == "off") {
            customizing = false;
            return "Customize is off";
        }
        if (verb == "filter") {
            setFilter(customizeFilter, arg(words, 2));
            return "the Customize list shows what matches \"" + arg(words, 2) + "\"";
        }
        return kUsageCustomize;
    }

    if (word == "hotkey") {
        if (low(1) == "list") {
            std::string reply = "keys in use:";
            for (const Command& c : commands) {
                // Commands without a key are left out. "(yours)" marks those with an entry in the
                // layout's own hotkeys.
                if (c.keyText.empty()) continue;
                reply += "\n  " + c.id + "  " + c.keyText;
                if (layout.hotkeys.count(c.id)) reply += "  (yours)";
            }
            return reply;
        }
        // Exactly three words are needed, so a chord with blanks in it has to be quoted.
        if (n != 3) return kUsageHotkey;
        const Command* c = item(low(1));
        if (!c) return noItem(arg(words, 1));
        // A copy, so setHotkey gets a string that does not live inside the command list.
        const std::string id = c->id;
        const std::string key = low(2);
        if (key == "default") {
            // The last argument tells the two empty chords apart: true goes back to the built-in
            // key, false leaves the item without one.
            setHotkey(id, "", true);
        } else if (key == "none") {
            setHotkey(id, "", false);
        } else {
            // The chord is tested before setHotkey is called, so a mistyped key leaves the item's
            // present one alone.
            if (chordFromText(words[2]) == 0)
                return "error: '" + words[2] + "' is not a key. Write it like K, Ctrl+K, Shift+F5 or Alt+Keypad1";
            setHotkey(id, words[2], false);
        }
        return status();
    }

    // layout
    const std::string w = low(1);
    if (w == "reset") {
        // The built-in text has no hotkey lines, so this also drops the user's keys; applyHotkeys
        // must follow to carry that over to the commands. The user's own menus go too, and
        // openMenu may name one of them.
        layout = Layout::standard();
        applyHotkeys();
        openMenu.clear();
        trayScrollReset = {true, true};
        return "the default layout and the built-in keys";
    }
    if (w == "save" || w == "load") {
        if (n != 3) return "error: usage: layout " + w + " \"file.dsklayout\"";
        std::string path = words[2];
        const std::filesystem::path p = std::filesystem::u8path(path);
        // Only a path with both a root name and a root directory, such as C:/a/b.dsklayout, is
        // used as it is. Others are joined to the base folder when there is one: with C:/work as
        // the base, my.dsklayout lands in C:/work.
        if (!(p.has_root_name() && p.has_root_directory()) && !env.baseDir.empty())
            path = (std::filesystem::u8path(env.baseDir) / p).u8string();
        std::string error;
        if (w == "save") {
            if (!saveLayout(path, error)) return "error: " + error;
            return "saved the layout and its hotkeys to " + path;
        }
        if (!loadLayout(path, error)) return "error: " + error;
        return "loaded the layout " + path;
    }
    if (w == "startup") {
        const std::string path = startupLayoutPath();
        if (low(2) == "clear") {
            std::error_code ec;
            // The overload with an error code does not throw for a failed removal, and a file that
            // is not there is no error to it.
            std::filesystem::remove(std::filesystem::u8path(path), ec);
            return "Daskolin starts with the default layout again";
        }
        std::string error;
        if (!saveLayout(path, error)) return "error: " + error;
        return "Daskolin starts with this layout and these hotkeys from now on (" + path + ")";
    }
    if (w == "dock") {
        // An empty result means that no menu matches. The returned name, not the typed one, is
        // what goes into the layout.
        const std::string menu = resolveMenu(*this, arg(words, 2));
        const std::string side = low(3);
        if (menu.empty() || (side != "left" && side != "right")) return kUsageDock;
        layout.dock(menu, side == "left" ? 0 : 1, n > 4 ? whole(words[4]) : kEnd);
        // The menu's drop-down is closed, as its palette now has a place in the tray.
        if (openMenu == menu) openMenu.clear();
        return menu + " is docked in the " + side + " tray";
    }
    if (w == "undock") {
        const std::string menu = resolveMenu(*this, arg(words, 2));
        if (menu.empty()) return kUsageUndock;
        // Does nothing to a menu that is neither docked nor floating.
        layout.undock(menu);
        return menu + " is back in the menu bar";
    }
    if (w == "float") {
        const std::string menu = resolveMenu(*this, arg(words, 2));
        // Five words take in both coordinates; width and height are optional. A size that is no
        // number reads as 0, which floatAt raises to its minimum of 160 by 40.
        if (n < 5 || menu.empty()) return kUsageFloat;
        layout.floatAt(menu, interfaceUnits(words[3]), interfaceUnits(words[4]),
                       n > 5 ? interfaceUnits(words[5]) : 336.0f, n > 6 ? interfaceUnits(words[6]) : 480.0f);
        if (openMenu == menu) openMenu.clear();
        return menu + " floats over the window";
    }
    if (w == "collapse" || w == "expand") {
        const bool open = w == "expand";
        const std::string menu = resolveMenu(*this, arg(words, 2));
        if (!menu.empty()) {
            // A palette is either floating or docked, so finding it among the floating ones
            // settles the matter.
            const int f = layout.floatingAt(menu);
            if (f >= 0) {
                layout.floating[size_t(f)].open = open;
                return menu + (open ? " is open" : " is folded to its header");
            }
            const int side = layout.docked(menu);
            if (side >= 0) {
                for (Layout::Docked& d : layout.trays[side].palettes)
                    if (d.name == menu) d.open = open;
                return menu + (open ? " is open in its tray" : " is collapsed in its tray");
            }
        }
        return "error: that palette is not docked or floating";
    }
    if (w == "tray") {
        const std::string side = low(2), state = low(3);
        if ((side != "left" && side != "right") || (state != "open" && state != "closed")) return kUsageTray;
        Layout::Tray& tray = layout.trays[side == "left" ? 0 : 1];
        tray.open = state == "open";
        // This range is tighter than the 120 to 900 that the file reader accepts: 1000 becomes
        // 760, and a word that is no number gives 200. Without a width the tray keeps its present
        // one.
        if (n > 4) tray.width = std::clamp(interfaceUnits(words[4]), 200.0f, 760.0f);
        return "the " + side + " tray is " + state;
    }
    if (w == "shelf") {
        const std::string side = low(2);
        int shelf = -1;
        for (int k = 0; k < 4; ++k)
            if (side == Layout::shelfName(k)) shelf = k;
        if (shelf < 0) return kUsageShelf;
        const std::string name = Layout::shelfName(shelf);
        const std::string verb = low(3);
        // clear and divider come before the item lookup because they name no item.
        if (verb == "clear") {
            layout.shelves[shelf].clear();
            return "the " + name + " shelf is empty";
        }
        if (verb == "divider") {
            layout.insertOnShelf(shelf, n > 4 ? whole(words[4]) : kEnd, "|");
            return "a divider on the " + name + " shelf";
        }
        const Command* c = item(low(4));
        if (!c) return noItem(arg(words, 4));
        if (verb == "add") {
            // Stores the plain id. If that same text is already on the shelf, insertOnShelf moves
            // it rather than adding a second one.
            layout.insertOnShelf(shelf, n > 5 ? whole(words[5]) : kEnd, c->id);
            return c->name + " is on the " + name + " shelf";
        }
        if (verb == "remove") {
            std::vector<std::string>& entries = layout.shelves[shelf];
            // Shelf entries can carry more than the id, so entryId is compared instead of the raw
            // text. The first match is removed and the loop left at once, since the erase shifts
            // the later indexes.
            for (size_t i = 0; i < entries.size(); ++i)
                if (entryId(entries[i]) == c->id) {
                    entries.erase(entries.begin() + long(i));
                    return c->name + " is off the " + name + " shelf";
                }
            return "error: " + c->name + " is not on that shelf";
        }
        return "error: expected add, remove, divider or clear";
    }
    if (w == "menu") {
        const std::string verb = low(2);
        const std::string name = arg(words, 3);
        if (verb == "add") {
            if (name.empty()) return "error: the menu needs a name";
            // Checked through resolveMenu because addMenu compares only with the user's own menus,
            // and by exact spelling.
            if (!resolveMenu(*this, name).empty()) return "error: there is already a menu called " + name;
            layout.addMenu(name);
            return "your new menu " + name + " is in the menu bar. Turn on Layout > Customize and drag buttons onto "
                                             "its name";
        }
        // Points into layout.menus, so nothing may add or remove a menu while it is in use.
        Layout::CustomMenu* menu = nullptr;
        for (Layout::CustomMenu& m : layout.menus)
            if (lowerOf(m.name) == lowerOf(name)) menu = &m;
        if (!menu) return "error: you have no menu called '" + name + "'";
        if (verb == "remove") {
            // Copied because the erase below destroys the original, and the reply still needs the
            // name.
            const std::string stored = menu->name;
            // Takes the menu out of the trays and the floating list first, so no palette is left
            // for a menu that no longer exists. undock does not touch menus, so the pointer stays
            // good for working out the index.
            layout.undock(stored);
            if (openMenu == stored) openMenu.clear();
            layout.menus.erase(layout.menus.begin() + (menu - layout.menus.data()));
            return "your menu " + stored + " is gone";
        }
        const Command* c = item(low(4));
        if (!c) return noItem(arg(words, 4));
        if (verb == "put") {
            // Putting an item in twice leaves one entry, and the reply is the same.
            if (std::find(menu->items.begin(), menu->items.end(), c->id) == menu->items.end())
                menu->items.push_back(c->id);
            return c->name + " is in your menu " + menu->name;
        }
        if (verb == "take") {
            menu->items.erase(std::remove(menu->items.begin(), menu->items.end(), c->id), menu->items.end());
            return c->name + " is out of your menu " + menu->name;
        }
        return kUsageMenu;
    }
    if (w == "section") {
        const std::string state = low(3);
        // Exactly four words are needed, so a section name with blanks has to be quoted.
        if (n != 4 || (state != "open" && state != "closed")) return kUsageSection;
        const std::string key = words[2];
        const bool open = state == "open";
        if (key.size() > 2 && key.compare(key.size() - 2, 2, "/*") == 0) {
            const std::string bare = key.substr(0, key.size() - 2);
            const std::string m = resolveMenu(*this, bare);
            const auto rows = m.empty() ? palRows.end() : palRows.find(m);
            if (rows == palRows.end() || rows->second.empty()) return "error: there is no menu called " + bare;
            std::string last;
            int count = 0;
            for (const PalRow& r : rows->second) {
                // Rows of one group that follow each other count once, and rows without a group
                // don't break the run: groups A, A, none, A, B give a count of 2.
                if (r.group.empty() || r.group == last) continue;
                layout.sections[m + "/" + r.group] = open;
                count += 1;
                last = r.group;
            }
            return std::to_string(count) + " section(s) of " + m + " are " + state;
        }
        // The key is stored as typed, without a check that such a section exists.
        layout.sections[key] = open;
        return key + " is " + state;
    }
    // A bare layout command acts like info. The leading newline puts the first line of the layout
    // text on a line of its own.
    if (w == "info" || w.empty()) return "\n" + layout.serialize();
    return "error: layout knows reset, save, load, startup, dock, undock, collapse, expand, tray, shelf, menu, section "
           "and info";
}
