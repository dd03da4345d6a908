// The interface text commands: the dispatch of the five words and the ui
// word's verbs, which read the interface and drive it through the synthetic
// input queue.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/ui_text.h"

namespace icons
{
// The signature has to match the definition in namespace icons, or the call below fails to link.
bool exists(std::string_view name);
}

namespace uitext
{

// A missing word reads as an empty string, so callers can ask for any position without checking
// the length.
std::string arg(const std::vector<std::string>& words, size_t i)
{
    return i < words.size() ? words[i] : std::string();
}

// Text that does not start with a number gives 0, and trailing text is ignored: "12px" gives 12.
// Words such as "nan" and "inf" are numbers to strtod, so callers test the range or finiteness of
// the result.
double number(const std::string& word)
{
    return std::strtod(word.c_str(), nullptr);
}

// Compares without regard to case and returns the bar's own spelling, or an empty string. The
// built-in menus are listed first, so one of them wins over a custom menu of the same name.
std::string resolveMenu(const App& app, const std::string& text)
{
    const std::string want = lowerOf(text);
    for (const std::string& name : app.barMenus())
        if (lowerOf(name) == want) return name;
    return {};
}

// Rounds to a whole number instead of cutting: 2.6 becomes "3".
std::string f0(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

}  // namespace uitext

using namespace uitext;

namespace
{
// The limits written in these texts stand again as plain numbers in the checks of uiCommand, so a
// change to a range has to be made in both places.
const char* const kUsageSize = "error: usage: ui size 0.8 to 1.6 (1 = the size picked for the screen)";
const char* const kUsageClean = "error: usage: ui clean on|off";
const char* const kUsageWait = "error: usage: ui wait frames (1 to 600)";
const char* const kUsageTop = "error: usage: ui top \"what\" [pages]   (with a palette open from the menu bar)";
// The names listed here are the ones setPref compares against; a new setting needs a branch there
// and a word here.
const char* const kUsagePref =
    "error: usage: ui pref "
    "gizmo_size|gizmo_perspective|gizmo_length|dial|snap|rotation_steps|mask_blur|mask_sharpen|world_axes|mask_axis|"
    "inflate|trim|units_scale|units|minor_ticks|major_ticks value";
const char* const kUsageDrag =
    "error: usage: ui drag \"from\" \"to\" [ctrl] [shift] [alt] [from fx fy] [at fx fy]   (from: where on the first "
    "thing it presses, at: where on the target, 0 to 1; \"#view\" is the viewport)";
const char* const kUsageKey = "error: usage: ui key <key>   (for example ui key Ctrl+D, ui key B, ui key Escape)";
const char* const kUsageType = "error: usage: ui type \"text\"";

std::string usagePointing(const std::string& verb)
{
    return "error: usage: ui " + verb + " \"what\" [ctrl] [shift] [alt] [at fx fy]   (ui list shows what is on screen)";
}

// An event that lets a frame pass without pressing anything. The modifiers matter for key chords,
// where such an event holds them down ahead of the key.
App::FakeMouse settle(int mods = 0)
{
    App::FakeMouse r;
    r.target = "#settle";
    r.x = r.y = 0.5f;
    r.mods = mods;
    return r;
}

// An event aimed at a named target: state 1 presses, 0 releases, -1 leaves the button alone, and
// fx and fy say where inside the target, from 0 to 1. For "#view" the callers set x and y as well.
App::FakeMouse at(const std::string& target, int state, int mods, float fx, float fy)
{
    App::FakeMouse r;
    r.target = target;
    r.state = state;
    r.mods = mods;
    r.fx = fx;
    r.fy = fy;
    return r;
}

// Length of the UTF-8 sequence that starts at s[i]; a broken or cut
// sequence counts one byte.
size_t utf8Length(const std::string& s, size_t i)
{
    // char may be signed, and a negative value would spoil the shifts and comparisons below.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so 3; 0xF0 >>
    // 3 is 30, so 4. A stray continuation byte such as 0x80 matches none of them and counts 1.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // Tested before the loop so that the loop cannot read past the end of the string.
    if (i + n > s.size()) return 1;
    // Every further byte must have the form 10xxxxxx. The result is at least 1 in each case, which
    // the typing loop needs in order to move on.
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

std::string windowLine(const App& app)
{
    // GetIO needs a current context, so without one the size is given as 0 x 0.
    const ImVec2 size = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplaySize : ImVec2(0, 0);
    char buf[160];
    std::snprintf(buf, sizeof buf, "window %.0f x %.0f, interface scale %.2f (the screen's is %.2f)", size.x, size.y,
                  app.uiScale, app.contentScale);
    return buf;
}

// The ui pref table: a number held to its range, or a switch.
std::string setPref(App& app, const std::string& name, const std::string& value)
{
    // The value is read both ways up front and each branch uses the reading that suits its
    // setting. For a switch, a word other than on, 1 or true means off.
    const double v = number(value);
    const bool on = value == "on" || value == "1" || value == "true";
    auto num = [&](auto& field, double lo, double hi) -> bool {
        // Infinity and NaN are refused before the clamp, because NaN would pass through it. Finite
        // values outside the range are pulled to its edge: a snap of 100 is stored as 40.
        if (!std::isfinite(v)) return false;
        using T = std::remove_reference_t<decltype(field)>;
        field = static_cast<T>(std::clamp(v, lo, hi));
        return true;
    };
    bool ok = true;
    if (name == "gizmo_size")
        ok = num(app.gizmoHandleSize, 0.5, 3);
    else if (name == "gizmo_perspective")
        app.gizmoPerspective = on;
    else if (name == "gizmo_length")
        ok = num(app.gizmoAxisLength, 0.3, 3);
    else if (name == "dial")
        app.gizmoDial = on;
    else if (name == "snap")
        ok = num(app.gizmoSnapDistance, 6, 40);
    else if (name == "rotation_steps")
        ok = num(app.rotationSteps, 2, 72);
    else if (name == "mask_blur")
        ok = num(app.maskBlurStrength, 1, 10);
    else if (name == "mask_sharpen")
        ok = num(app.maskSharpenStrength, 1, 10);
    else if (name == "world_axes") {
        app.gizmoAlign = on;
        app.gizmoKey = -1;
    } else if (name == "mask_axis")
        app.alignMaskLineToAxis = on;
    else if (name == "inflate")
        app.gizmoInflate = on;
    else if (name == "trim")
        app.gizmoTrim = on;
    else if (name == "units_scale")
        ok = num(app.unitsScale, 0.0001, HUGE_VAL);
    else if (name == "units") {
        // Unit names are tried in order and the index is what gets stored; reaching kUnitCount
        // means that no name matched.
        int found = 0;
        while (found < kUnitCount && value != unitName(found)) ++found;
        if (found == kUnitCount) return "error: units are mm, cm, m, in or ft";
        app.units = found;
    } else if (name == "minor_ticks")
        ok = num(app.minorTicks, 0, 20);
    else if (name == "major_ticks")
        ok = num(app.majorTicks, 0, 10);
    else
        return "error: unknown setting '" + name + "'";
    // ok turns false just when a numeric setting was given infinity or NaN.
    if (!ok) return kUsagePref;
    return name + " set to " + value;
}

// The row of the palette opened from the menu bar that `name` names: its
// registered name or its second name (section, subsection, full label).
const App::PalRow* openRowNamed(App& app, const std::string& name)
{
    const auto rows = app.palRows.find(app.openMenu);
    // A custom menu is turned away here even when it has rows; the names below are formed for the
    // built-in palettes.
    if (rows == app.palRows.end() || app.layout.menu(app.openMenu)) return nullptr;
    const std::string prefix = app.openMenu + "/";
    for (const App::PalRow& r : rows->second) {
        if (prefix + r.path == name) return &r;
        // The second name needs a section and a command index inside the list; a row lacking
        // either can be found by its path alone.
        if (r.group.empty() || r.command < 0 || size_t(r.command) >= app.commands.size()) continue;
        // With menu "Tool", section "Geometry", subsection "Size" and label "Divide" the second
        // name is "Tool/Geometry/Size/Divide"; without a subsection that part is left out.
        std::string alt = prefix + r.group + "/";
        if (!r.subgroup.empty()) alt += r.subgroup + "/";
        if (alt + app.commands[size_t(r.command)].label == name) return &r;
    }
    return nullptr;
}
}  // namespace

// How far the palette must scroll to bring the item's top to 48 units below the window's top, plus
// whole or part pages. At scale 1, a window from 100 to 870 has a page of 700; an item at 348
// gives 348 - 100 - 48 = 200, and with one page 900.
float App::topScroll(const ItemRect& item, const ItemRect& window, double pages) const
{
    const float s = uiScale;
    const float page = (window.y1 - window.y0) - 70 * s;
    const float amount = (item.y0 - window.y0) - 48 * s + float(pages) * page;
    return amount == 0 ? 0.01f : amount;  // 0 means no request to the palette
}

// Takes the split words of a command and returns the reply, with "error:" in front on failure. The
// verbs up to update work without a window. The later ones answer from the last drawn frame,
// change the interface state directly, or append events to fakeQueue and return before these are
// played.
std::string App::uiCommand(const std::vector<std::string>& words)
{
    if (words.empty()) return "error: usage: ui verb ...";
    const std::string word = lowerOf(words[0]);
    if (word == "library") return libraryCommand(words);
    if (word == "customize" || word == "hotkey" || word == "layout") return layoutCommand(words);

    const std::string verb = lowerOf(arg(words, 1));
    auto low = [&](size_t i) { return lowerOf(arg(words, i)); };

    if (verb == "get") {
        // The query was split into words by the caller, so it is joined again with single spaces.
        std::string query;
        for (size_t i = 2; i < words.size(); ++i) {
            if (i > 2) query += ' ';
            query += words[i];
        }
        return uiQuery(query);
    }
    if (verb == "items") {
        const std::string menu = low(2);
        std::string lines;
        for (const Command& c : commands) {
            if (c.placeholder || (!menu.empty() && lowerOf(c.menu) != menu)) continue;
            lines += "\n  " + c.id + "   " + c.menu + " > " + c.label;
            if (c.kind == kSlider) lines += "   (slider)";
            else if (c.kind == kWidget) lines += "   (widget)";
            else if (c.kind == kPicker) lines += "   (picker)";
        }
        return std::to_string(commands.size()) + " items:" + lines;
    }
    if (verb == "icons") {
        std::string lines;
        size_t count = 0;
        for (const Command& c : commands) {
            if (c.placeholder) continue;
            // The part before the colon is the icon's kind: "thumb:abc" gives "thumb", and a name
            // without a colon is taken whole. A thumb counts as the item's own icon without being
            // looked up, since it names a picture and not a drawn icon.
            const std::string base = c.icon.substr(0, c.icon.find(':'));
            const bool own = base != "generic" && base != "slider" && base != "palette" &&
                             (base == "thumb" || icons::exists(base));
            if (own) continue;
            lines += "\n  " + c.id;
            count += 1;
        }
        if (count == 0)
            return "every item has an icon of its own (" + std::to_string(commands.size()) + " items)";
        return std::to_string(count) + " item(s) without an icon of their own:" + lines;
    }
    if (verb == "size") {
        const double v = number(arg(words, 2));
        if (!(v >= 0.8 && v <= 1.6)) return kUsageSize;  // NaN fails too
        setUiSize(float(v));
        char buf[48];
        // Prints the size held after setUiSize, not the number that was typed.
        std::snprintf(buf, sizeof buf, "interface size %.2f", uiSize);
        return buf;
    }
    // The handler gets the words without the leading "ui". It stands before the window test, so it
    // also works in run mode.
    if (verb == "update") return updateCommand(std::vector<std::string>(words.begin() + 1, words.end()));
    if (runMode) return "error: ui " + verb + " needs the open window";

    // Modifiers, the at and from fractions, and the positional words.
    int mods = 0;
    float atX = 0.5f, atY = 0.5f, fromX = 0.5f, fromY = 0.5f;
    bool finite = true;
    std::vector<std::string> pos;
    // Modifiers may stand anywhere after the verb. "ui click Tool at 0.2 0.8 ctrl" leaves "Tool"
    // as the one positional word, with atX 0.2, atY 0.8 and the ctrl bit.
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string w = lowerOf(words[i]);
        // "at" and "from" need two words after them; without those they count as positional words.
        // "from" has its special meaning in drag alone.
        const bool pair = i + 2 < words.size();
        if (w == "ctrl") mods |= 0x1000;
        else if (w == "shift") mods |= 0x2000;
        else if (w == "alt") mods |= 0x4000;
        else if (pair && (w == "at" || (w == "from" && verb == "drag"))) {
            const double x = number(words[i + 1]), y = number(words[i + 2]);
            // One infinite or NaN fraction spoils the whole command, but the refusal is left to
            // the verbs that use the fractions.
            finite = finite && std::isfinite(x) && std::isfinite(y);
            (w == "at" ? atX : fromX) = float(x);
            (w == "at" ? atY : fromY) = float(y);
            // Skips both numbers, together with the loop's own step.
            i += 2;
        } else {
            pos.push_back(words[i]);
        }
    }
    const std::string first = pos.empty() ? std::string() : pos[0];

    if (verb == "rects" || verb == "list") {
        const bool rects = verb == "rects";
        std::string lines;
        size_t count = 0;
        char buf[96];
        for (const auto& [name, r] : itemRects) {
            // The word is a prefix: "Tool/" keeps the entries of that palette, and no word at all
            // keeps everything.
            if (name.compare(0, first.size(), first) != 0) continue;
            if (rects) {
                // rects leaves out what is scrolled away, since its box cannot be pointed at; list
                // keeps such items and marks them.
                if (!(r.visible > 0.5f)) continue;
                std::snprintf(buf, sizeof buf, " %.0f %.0f %.0f %.0f", r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
                lines += "\n  " + name + buf;
            } else {
                lines += "\n  " + name;
                if (!(r.visible > 0.5f)) lines += "   (scrolled out of sight)";
            }
            count += 1;
        }
        return std::to_string(count) + (rects ? " box(es), x y w h:" : " thing(s) on screen:") + lines;
    }
    if (verb == "check") {
        // Works on a copy. unique drops equal neighbours, so the sort has to come first; a fault
        // reported several times is then listed once.
        std::vector<std::string> list = faults;
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        if (list.empty()) return "0 faults: every label fits and no control is cut off; " + windowLine(*this);
        std::string reply = "error: " + std::to_string(list.size()) + " layout fault(s); " + windowLine(*this) + ":";
        for (const std::string& f : list) reply += "\n  " + f;
        return reply;
    }
    if (verb == "drawall") {
        // Taken over by interfaceFrame at the start of the next frame. A word other than "on", or
        // none, switches it off.
        drawAll = low(2) == "on";
        return drawAll ? "every row of every open palette is drawn, on screen or not (for measuring)"
                       : "only the rows on screen are drawn";
    }
    if (verb == "clean") {
        if (first == "on") {
            // Read by barTitle and barReadout, so both ends of the title bar change together.
            cleanTitle = true;
            return "the title bar shows no build line, no frame rate and no control label";
        }
        if (first == "off") {
            cleanTitle = false;
            return "the title bar shows the frame rate again";
        }
        return kUsageClean;
    }
    if (verb == "wait") {
        // A fraction is cut off, so 2.9 waits 2 frames. The range is tested before the conversion
        // to a count, because NaN or a huge value has no defined result there.
        const double n = std::trunc(number(first));
        if (!(n >= 1 && n <= 600)) return kUsageWait;
        fakeQueue.insert(fakeQueue.end(), size_t(n), settle());
        return "waited " + std::to_string(int(n)) + " frames";
    }
    if (verb == "top") {
        // The first word names the item and the optional second one the pages to scroll beyond it;
        // openMenu says which palette is meant.
        if (pos.empty() || openMenu.empty()) return kUsageTop;
        const double pages = pos.size() > 1 ? number(pos[1]) : 0;
        if (!std::isfinite(pages)) return kUsageTop;
        const auto item = itemRects.find(first);
        // Each open palette records its own box under "#window"; topScroll measures the item
        // against it.
        const auto window = itemRects.find(openMenu + "/#window");
        if (window != itemRects.end() && item == itemRects.end()) {
            // A row the palette has not drawn: its section opens, and the
            // palette scrolls to it at the drawing that places it.
            const PalRow* row = openRowNamed(*this, first);
            if (!row) return "error: \"" + first + "\" is not in the open palette";
            if (!row->group.empty()) layout.sections[openMenu + "/" + row->group] = true;
            // The distance is not known yet, so the name and the pages are kept until the row has
            // a place.
            scrollTarget = first;
            scrollPages = pages;
            fakeQueue.insert(fakeQueue.end(), 4, settle());
            return "the palette scrolls to " + first;
        }
        if (item == itemRects.end() || window == itemRects.end())
            return "error: \"" + first + "\" is not in the open palette";
        // Both boxes are known, so the distance is worked out now and handed to the palette as a
        // request.
        scrollBy = topScroll(item->second, window->second, pages);
        scrollRequest = true;
        // Leaves four frames for the scroll to take effect before any input queued after this
        // command.
        fakeQueue.insert(fakeQueue.end(), 4, settle());
        return "the palette scrolls to " + first;
    }
    if (verb == "close") {
        // Changes the state directly instead of clicking. Events already in the queue stay there
        // and are still played.
        openMenu.clear();
        popId.clear();
        pickerKind.clear();
        quickOpen = false;
        libraryOpen = false;
        return "closed";
    }
    if (verb == "click" || verb == "move" || verb == "doubleclick") {
        // Exactly one name is expected, so a name containing spaces has to arrive as a single
        // word.
        if (pos.size() != 1 || !finite) return usagePointing(verb);
        if (verb == "move") {
            fakeQueue.insert(fakeQueue.end(), 3, at(first, -1, mods, atX, atY));
            return "the mouse moves to " + first;
        }
        const std::vector<std::string> bar = barMenus();
        // A press on an open menu's button would close it. With everything closed first, a click
        // on a menu name ends with that menu open.
        if (std::find(bar.begin(), bar.end(), first) != bar.end()) openMenu.clear();
        queueClick(first, mods, atX, atY);
        // The second press and release follow the first click with no hovering between them, which
        // keeps the two clicks close enough to count as a double click.
        if (verb == "doubleclick") {
            fakeQueue.push_back(at(first, 1, mods, atX, atY));
            fakeQueue.push_back(at(first, 0, mods, atX, atY));
        }
        return "the mouse clicks " + first;
    }
    if (verb == "pref") {
        if (pos.size() != 2) return kUsagePref;
        return setPref(*this, pos[0], pos[1]);
    }
    if (verb == "drag") {
        if (pos.size() != 2 || !finite) return kUsageDrag;
        const std::string& from = pos[0];
        const std::string& to = pos[1];
        // The pointer hovers over the source, presses, and stays for one event before it moves, so
        // the source has taken the press by the time the drag begins.
        fakeQueue.push_back(at(from, -1, mods, fromX, fromY));
        fakeQueue.push_back(at(from, -1, mods, fromX, fromY));
        fakeQueue.push_back(at(from, 1, mods, fromX, fromY));
        fakeQueue.push_back(at(from, -1, mods, fromX, fromY));
        fakeQueue.push_back(at(from, -1, mods, 0.9f, 0.9f));  // a first movement starts the drag
        // Unless the target's name starts with "#view", the pointer travels through the middle of
        // the view first, so that it leaves the source before reaching the target.
        if (to.compare(0, 5, "#view") != 0) {
            FakeMouse over = at("#view", -1, mods, 0.5f, 0.5f);
            over.x = over.y = 0.5f;
            fakeQueue.push_back(over);
        }
        FakeMouse onTo = at(to, -1, mods, atX, atY);
        // For the view the "at" fractions go into x and y as well as into fx and fy.
        if (to == "#view") {
            onTo.x = atX;
            onTo.y = atY;
        }
        // Four events over the target give it frames to notice the drag before the release. The
        // copy is then reused with state 0 to let go and -1 to rest.
        fakeQueue.insert(fakeQueue.end(), 4, onTo);
        onTo.state = 0;
        fakeQueue.push_back(onTo);
        onTo.state = -1;
        fakeQueue.push_back(onTo);
        return "the mouse drags " + from + " to " + to;
    }
    if (verb == "key") {
        if (pos.size() != 1) return kUsageKey;
        // A chord packs the key and its modifiers into one number; 0 means the text names no key.
        const int chord = chordFromText(first);
        if (chord == 0) return "error: '" + first + "' is not a key";
        // The bits under 0xF000 are the modifiers and the rest is the key. Ctrl+D splits into
        // 0x1000 for mods and the code of D for key.
        const int bits = chord & 0xF000;
        // The modifiers go down one event ahead of the key and are let go by the last settle(),
        // which carries none. A plain key skips this step.
        if (bits != 0) fakeQueue.push_back(settle(bits));
        FakeMouse key;
        key.key = chord & ~0xF000;
        key.mods = bits;
        key.state = 1;
        fakeQueue.push_back(key);
        key.state = 0;
        fakeQueue.push_back(key);
        fakeQueue.push_back(settle());
        return "the keyboard presses " + chordText(chord);
    }
    if (verb == "type") {
        if (pos.size() != 1) return kUsageType;
        for (size_t i = 0; i < first.size();) {
            // One event per character, so the bytes of a multi-byte character such as é stay
            // together. Empty text queues nothing but the closing settle().
            const size_t n = utf8Length(first, i);
            FakeMouse r;
            r.text = first.substr(i, n);
            fakeQueue.push_back(r);
            i += n;
        }
        fakeQueue.push_back(settle());
        return "the keyboard types " + first;
    }
    return "error: ui knows click, doubleclick, move, drag, key, type, list, get, items, icons and close";
}
