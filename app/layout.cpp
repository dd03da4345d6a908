// The layout record: its text file (reader and writer), the built-in layout
// and the queries and edits the interface makes on it.
#include "app/layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// Turns layout text into a Layout and back, one record per line: a keyword, then words that may be
// quoted. Reading is forgiving once the header line is found: lines that are unknown, too short or
// refer to no known side or shelf are skipped, and numbers are held to fixed ranges. The built-in
// layout goes through the same reader. The editing methods keep a palette in one place at a time,
// either docked or floating, by taking it out everywhere before putting it in again.
const char* const kShelfNames[4] = {"top", "left", "right", "bottom"};

// Marks such as "|", "[" and "/" are ordinary shelf entries to the reader. So is "#activepoints":
// a '#' makes a comment only as the first character of a line's first word.
const char* const kStandardText =
    "daskolin-layout 1\n"
    "tray left open 250\n"
    "tray right open 250\n"
    "dock left Brush open\n"
    "dock right Tool open\n"
    "shelf top shelf.home_page~@94x46 file.library@94x46 shelf.live_boolean~@94x46 transform.edit edit.draw "
    "edit.move edit.scale edit.rotate shelf.gizmo_3d~ brush.livemorv [ shelf.a~@30 draw.mrgb~@62 draw.rgb~@62 "
    "draw.m~@30 / draw.rgb_intensity~@190 ] [ brush.add@62 brush.subtract@62 draw.cut~@62 / brush.intensity@190 ] "
    "shelf.s~ [ brush.focal_shift@190 / brush.draw_size@190 ] shelf.d~ [ stroke.replay_last@94 "
    "stroke.replay_last_at_cursor@94 / shelf.adjust_last~@190 ] [ #activepoints@149 / #totalpoints@149 ]\n"
    "shelf left brush.pick_brush stroke.pick_stroke alpha.pick_alpha texture.pick_texture material.pick_material "
    "color.color_picker color.gradient~ color.secondary_color@46x46 color.main_color@46x46 color.swap_colors "
    "color.alternate~\n"
    "shelf right render.best_render_passes.best_render~ render.best_render_passes.spix~@46x22 document.scroll~ "
    "document.zoom~ document.actual~ shelf.aa_half~ view.perspective view.floor_grid transform.local_symmetry "
    "shelf.lock_view~ transform.rot_xyz@46x22 transform.rot_y@46x22 transform.rot_z@46x22 view.frame_model "
    "shelf.move_view~ shelf.zoom_view~ shelf.turn_view~ view.polyframe view.transparency view.ghost view.solo "
    "shelf.spread_view~\n"
    "shelf bottom\n"
    "section Tool/SubTool open\n"
    "section Brush/Depth open\n";

// The words of one line: blanks, tabs and carriage returns separate them,
// double quotes group bytes (separators included) with no escape.
void splitWords(const char* p, const char* end, std::vector<std::string>& words)
{
    // Quoted and plain parts that touch form one word: My" Menu" gives "My Menu". An empty pair of
    // quotes gives an empty word, which is why counts is kept apart from the word's length.
    words.clear();
    std::string word;
    bool counts = false;  // a non-empty word, or one that had a quoted run
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            counts = true;
            while (p < end && *p != '"') word += *p++;
            // Steps over the closing quote; a quote left open simply runs to the end of the line.
            if (p < end) ++p;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (counts) words.push_back(word);
            word.clear();
            counts = false;
        } else {
            word += c;
            counts = true;
        }
    }
    if (counts) words.push_back(word);
}

double number(const std::string& word)
{
    // strtod reads the leading number, so "12px" gives 12 and "wide" gives 0. It also accepts
    // "inf" and "nan", which the two helpers below deal with.
    return std::strtod(word.c_str(), nullptr);
}

// v clamped to lo..hi; a value not above lo (NaN included) gives lo.
float bounded(double v, float lo, float hi)
{
    // The negated comparison catches NaN, which fails every ordering test; with v <= lo it would
    // slip through to hi. A tray width of 1000 becomes 900, and one of "wide" becomes 120.
    if (!(v > lo)) return lo;
    return v < hi ? static_cast<float>(v) : hi;
}

// A position as stored: a value that is not finite as a float reads as 0.
float position(double v)
{
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

// The result is an index into Layout::trays; -1 tells the caller to skip the line.
int sideOf(const std::string& word)
{
    if (word == "left") return 0;
    if (word == "right") return 1;
    return -1;
}

int shelfOf(const std::string& word)
{
    for (int i = 0; i < 4; ++i)
        if (word == kShelfNames[i]) return i;
    return -1;
}

// Lets the reader refuse a second dock or float line for the same palette, so the first one in the
// text wins.
bool placed(const Layout& l, const std::string& name)
{
    return l.docked(name) >= 0 || l.floatingAt(name) >= 0;
}

// A whole number in plain decimal; minus zero is written as 0.
std::string integer(double v)
{
    // Adding 0.0 turns -0.0 into +0.0, so a position of -0.4, rounded to minus zero, is written as
    // "0" and not "-0". The buffer holds the longest double, which has 309 digits and a sign.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", v + 0.0);
    return text;
}

// Applies one line to the layout being built. w must hold at least one word; words beyond those a
// keyword uses are ignored.
void applyLine(Layout& l, const std::vector<std::string>& w)
{
    const std::string& key = w[0];
    const size_t n = w.size();
    if (key == "tray") {
        if (n < 3) return;
        const int side = sideOf(w[1]);
        if (side < 0) return;
        // A tray is open only for the exact word "open", while palettes below are open unless the
        // word is "collapsed". A missing width keeps the default of the struct.
        l.trays[side].open = w[2] == "open";
        if (n > 3) l.trays[side].width = bounded(number(w[3]), 120, 900);
    } else if (key == "dock") {
        if (n < 3) return;
        const int side = sideOf(w[1]);
        if (side < 0 || placed(l, w[2])) return;
        l.trays[side].palettes.push_back({w[2], !(n > 3 && w[3] == "collapsed")});
    } else if (key == "float") {
        if (n < 6 || placed(l, w[1])) return;
        Layout::Floating f;
        f.name = w[1];
        f.x = position(number(w[2]));
        f.y = position(number(w[3]));
        f.w = bounded(number(w[4]), 160, 4000);
        f.h = bounded(number(w[5]), 40, 4000);
        f.open = !(n > 6 && w[6] == "collapsed");
        l.floating.push_back(f);
    } else if (key == "shelf") {
        if (n < 2) return;
        const int shelf = shelfOf(w[1]);
        if (shelf < 0) return;
        // Replaces the whole shelf, so a later line for the same shelf wins. The entries are taken
        // as they stand, repeats included.
        l.shelves[shelf].assign(w.begin() + 2, w.end());
    } else if (key == "menu") {
        // addMenu puts the new menu last, which is what makes back() the right one. An empty or
        // repeated name is refused, so the first menu of a name keeps its items.
        if (n < 2 || !l.addMenu(w[1])) return;
        l.menus.back().items.assign(w.begin() + 2, w.end());
    } else if (key == "hotkey") {
        if (n < 3) return;
        // An empty chord means the command has no key, which differs from having no entry in the
        // map. The file spells it "none"; serialize does the reverse.
        l.hotkeys[w[1]] = w[2] == "none" ? std::string() : w[2];
    } else if (key == "section") {
        if (n < 3) return;
        l.sections[w[1]] = w[2] == "open";
    }
}
}  // namespace

std::string quote(const std::string& word)
{
    // An empty word must be quoted too, or it would vanish when the line is split again.
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    return "\"" + word + "\"";
}

bool Layout::parse(const std::string& text, std::string& error)
{
    // The text is read into a separate Layout that replaces this one only at the end, so a failed
    // parse leaves the current arrangement as it was. Settings the text doesn't mention get their
    // defaults, not their old values.
    Layout l;
    bool header = false;
    std::vector<std::string> words;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\n') ++eol;
        splitWords(p, eol, words);
        p = eol < end ? eol + 1 : end;
        // A quoted empty first word is fine here: index 0 of an empty string reads as a null
        // character.
        if (words.empty() || words[0][0] == '#') continue;
        if (!header) {
            // The first line that is not blank or a comment must be the header; otherwise reading
            // stops. The number after the keyword is not looked at.
            if (words[0] != "daskolin-layout") break;
            header = true;
            continue;
        }
        applyLine(l, words);
    }
    if (!header) {
        error = "this is not an Daskolin layout file";
        return false;
    }
    *this = std::move(l);
    return true;
}

// Writes the lines in a fixed order, and the two maps come out sorted by key, so equal layouts
// give equal text. Fractions are lost: a tray width of 250.7 is written as 250, while floating
// positions and sizes are rounded.
std::string Layout::serialize() const
{
    std::string out = "daskolin-layout 1\n";
    for (int side = 0; side < 2; ++side) {
        const Tray& t = trays[side];
        const char* name = side == 0 ? "left" : "right";
        out += std::string("tray ") + name + (t.open ? " open " : " closed ") + integer(std::trunc(t.width)) + "\n";
        for (const Docked& d : t.palettes)
            out += std::string("dock ") + name + " " + quote(d.name) + (d.open ? " open\n" : " collapsed\n");
    }
    for (const Floating& f : floating) {
        out += "float " + quote(f.name);
        for (float v : {f.x, f.y, f.w, f.h}) out += " " + integer(std::round(v));
        out += f.open ? " open\n" : " collapsed\n";
    }
    for (int s = 0; s < 4; ++s) {
        out += std::string("shelf ") + kShelfNames[s];
        for (const std::string& e : shelves[s]) out += " " + quote(e);
        out += "\n";
    }
    for (const CustomMenu& m : menus) {
        out += "menu " + quote(m.name);
        for (const std::string& item : m.items) out += " " + quote(item);
        out += "\n";
    }
    for (const auto& [id, chord] : hotkeys)
        out += "hotkey " + quote(id) + " " + (chord.empty() ? std::string("none") : quote(chord)) + "\n";
    for (const auto& [key, open] : sections) out += "section " + quote(key) + (open ? " open\n" : " closed\n");
    return out;
}

Layout Layout::standard()
{
    Layout l;
    std::string unused;
    // The error text can be dropped because the built-in text begins with the header, the one
    // thing parse insists on.
    l.parse(kStandardText, unused);
    return l;
}

const char* Layout::shelfName(int shelf)
{
    return shelf >= 0 && shelf < 4 ? kShelfNames[shelf] : "?";
}

int Layout::docked(const std::string& name) const
{
    for (int side = 0; side < 2; ++side)
        for (const Docked& d : trays[side].palettes)
            if (d.name == name) return side;
    return -1;
}

int Layout::floatingAt(const std::string& name) const
{
    for (size_t i = 0; i < floating.size(); ++i)
        if (floating[i].name == name) return static_cast<int>(i);
    return -1;
}

// The pointer goes into the menus vector, so it is good only until a menu is added or removed.
Layout::CustomMenu* Layout::menu(const std::string& name)
{
    for (CustomMenu& m : menus)
        if (m.name == name) return &m;
    return nullptr;
}

void Layout::undock(const std::string& name)
{
    // Both loops run from the back, so an erase does not shift entries still to be visited.
    for (Tray& t : trays)
        for (size_t i = t.palettes.size(); i-- > 0;)
            if (t.palettes[i].name == name) t.palettes.erase(t.palettes.begin() + static_cast<long>(i));
    for (size_t i = floating.size(); i-- > 0;)
        if (floating[i].name == name) floating.erase(floating.begin() + static_cast<long>(i));
}

// Moves a palette into a tray before position place, counted as the list stands before the move. A
// palette already in a tray keeps its open state; one that comes from elsewhere is docked open.
void Layout::dock(const std::string& name, int tray, int place)
{
    if ((tray != 0 && tray != 1) || name.empty()) return;
    int from = -1, at = -1;
    bool open = true;
    for (int side = 0; side < 2 && from < 0; ++side)
        for (size_t i = 0; i < trays[side].palettes.size(); ++i)
            if (trays[side].palettes[i].name == name) {
                from = side;
                at = static_cast<int>(i);
                open = trays[side].palettes[i].open;
                break;
            }
    undock(name);
    std::vector<Docked>& list = trays[tray].palettes;
    // Taking the palette out moves later ones up by one. With A, B, C and A docked at place 2,
    // place becomes 1 and the result is B, A, C.
    if (from == tray && at < place) --place;
    // Out-of-range places are held to the list, so a very large one means the end.
    if (place < 0) place = 0;
    if (place > static_cast<int>(list.size())) place = static_cast<int>(list.size());
    list.insert(list.begin() + place, Docked{name, open});
}

// Moves a palette out of its tray, or replaces its floating record, and adds it at the end of the
// floating list. The open state is read first because undock erases the record that holds it.
void Layout::floatAt(const std::string& name, float x, float y, float w, float h)
{
    if (name.empty()) return;
    Floating f;
    const int was = floatingAt(name);
    if (was >= 0) {
        f.open = floating[static_cast<size_t>(was)].open;
    } else {
        const int side = docked(name);
        if (side >= 0)
            for (const Docked& d : trays[side].palettes)
                if (d.name == name) {
                    f.open = d.open;
                    break;
                }
    }
    undock(name);
    f.name = name;
    f.x = std::isfinite(x) ? x : 0.0f;
    f.y = std::isfinite(y) ? y : 0.0f;
    // Sizes have a floor of 160 by 40 here, and NaN ends up at the floor as well since it fails
    // the comparison.
    f.w = w > 160 ? w : 160;
    f.h = h > 40 ? h : 40;
    floating.push_back(f);
}

void Layout::insertOnShelf(int shelf, int place, const std::string& entry)
{
    if (shelf < 0 || shelf > 3 || entry.empty()) return;
    std::vector<std::string>& list = shelves[shelf];
    // Dividers may repeat; another entry moves instead of appearing twice. Entries are compared as
    // whole text, so "shelf.a" and "shelf.a~@30" count as different.
    if (entry != "|") {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == entry) {
                // The same correction as in dock: with a, b, c and a inserted at place 2, the
                // result is b, a, c.
                if (place > static_cast<int>(i)) --place;
                list.erase(list.begin() + static_cast<long>(i));
                break;
            }
    }
    if (place < 0) place = 0;
    if (place > static_cast<int>(list.size())) place = static_cast<int>(list.size());
    list.insert(list.begin() + place, entry);
}

void Layout::removeFromShelf(int shelf, int place)
{
    if (shelf < 0 || shelf > 3 || place < 0) return;
    std::vector<std::string>& list = shelves[shelf];
    if (place >= static_cast<int>(list.size())) return;
    list.erase(list.begin() + place);
}

bool Layout::addMenu(const std::string& name)
{
    // The comparison is exact, so names that differ in case count as different here.
    if (name.empty() || menu(name)) return false;
    menus.push_back({name, {}});
    return true;
}
