// Palette filing: every command goes under its palette in the order of the
// built-in menu table, with greyed placeholders for rows not built yet; and
// the menu queries answered from the filed palettes.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "app/app.h"
#include "app/menu_table.h"

namespace
{
using RowMap = std::map<std::string, std::vector<App::PalRow>>;

// The id word of a table text: the rule of command ids.
std::string slugOf(const std::string& text)
{
    return slug(text);
}

bool startsWith(const std::string& s, const char* prefix)
{
    // A text shorter than the prefix compares unequal and gives false; an empty prefix matches
    // every text.
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string placeholderHelp(int group)
{
    return "Not built yet. It comes with group " + std::to_string(group) + " (" + groupName(group) + ").";
}

// Appends a placeholder command and enters its id; returns its index.
int addPlaceholder(App& app, const std::string& id, const char* label, int group, const char* icon, int kind)
{
    // The caller must have checked that the id is free: entering it again in commandIndex would
    // point the id at the new command. The append can move the commands vector, so callers keep
    // the returned index and not a reference taken before the call.
    Command c;
    c.id = id;
    c.label = label;
    c.name = label;
    c.icon = icon;
    c.kind = kind;
    c.placeholder = true;
    c.buildGroup = group;
    c.help = placeholderHelp(group);
    c.min = 0;
    c.max = 1;
    c.format = "%.2f";
    c.labelWidth = -1;
    const int index = int(app.commands.size());
    app.commands.push_back(std::move(c));
    app.commandIndex[id] = index;
    return index;
}

// The placeholder id of a table row: palette.group.subgroup.label~, empty
// group and subgroup parts left out.
std::string derivedId(const MenuRow& r)
{
    // The id depends on the table texts alone, so a later run derives the same one and finds the
    // placeholder it made before.
    std::string id = slugOf(r.palette) + ".";
    if (*r.group) id += slugOf(r.group) + ".";
    if (*r.subgroup) id += slugOf(r.subgroup) + ".";
    return id + slugOf(r.label) + "~";
}

std::string cellKey(const std::string& palette, const std::string& group, const std::string& label)
{
    // The \x1f between the parts keeps different splits apart: "ab" + "c" and "a" + "bc" would
    // otherwise give one key. The reserve adds 2 for these two separators.
    std::string key;
    key.reserve(palette.size() + group.size() + label.size() + 2);
    key += palette;
    key += '\x1f';
    key += group;
    key += '\x1f';
    key += label;
    return key;
}

const std::unordered_map<std::string, const PalCell*>& cellLookup()
{
    // Built on the first call and kept for the rest of the program. The values point into
    // kPalCells, so nothing is copied or freed. Where two cells share a key, emplace keeps the
    // earlier one.
    static const std::unordered_map<std::string, const PalCell*> lookup = [] {
        std::unordered_map<std::string, const PalCell*> m;
        m.reserve(size_t(kPalCellCount) * 2);
        for (int i = 0; i < kPalCellCount; ++i)
            m.emplace(cellKey(kPalCells[i].palette, kPalCells[i].group, kPalCells[i].label), &kPalCells[i]);
        return m;
    }();
    return lookup;
}

const PalCell* findCell(const std::string& palette, const std::string& group, const std::string& label)
{
    const auto& lookup = cellLookup();
    auto it = lookup.find(cellKey(palette, group, label));
    return it == lookup.end() ? nullptr : it->second;
}

// Gives each row of one palette its cell, then sorts each run of one section:
// rows with cells first, by line and x; rows without keep their order.
void placeCells(const App& app, const std::string& palette, std::vector<App::PalRow>& rows)
{
    // Repeat counters for the whole palette, kept per section, so a section that comes back later
    // in the palette goes on counting.
    std::map<std::pair<std::string, std::string>, int> labels, subgroups;
    for (App::PalRow& r : rows) {
        std::string look;
        if (!r.label.empty()) {
            // The first "Size" of a section looks up "Size", the second "Size (2)". The count
            // follows the order of filing, so it must be taken before the sort below.
            const int n = ++labels[{r.group, r.label}];
            look = n == 1 ? r.label : r.label + " (" + std::to_string(n) + ")";
        } else if (!r.subgroup.empty()) {
            // A row without a label is found by its place in the subsection: the third one under
            // "List" looks up "List #3". Here the first is numbered too.
            const int n = ++subgroups[{r.group, r.subgroup}];
            look = r.subgroup + " #" + std::to_string(n);
        }
        const PalCell* cell = findCell(palette, r.group, look);
        // Second try, by command id, for rows whose label key has no cell. A row that fails both
        // keeps the position values it came with.
        if (!cell) cell = findCell(palette, r.group, "[Daskolin command " + app.commands[size_t(r.command)].id + "]");
        if (cell) {
            r.row = cell->row;
            r.x = cell->x;
            r.width = cell->width;
            r.height = cell->height;
        }
    }
    // A row number below 0 means no cell. Two such rows compare as equal, which together with the
    // stable sort keeps them in filing order.
    auto before = [](const App::PalRow& a, const App::PalRow& b) {
        if ((a.row >= 0) != (b.row >= 0)) return a.row >= 0;
        if (a.row < 0) return false;
        if (a.row != b.row) return a.row < b.row;
        return a.x < b.x;
    };
    // A run is a stretch of neighbouring rows with the same group. Sorting run by run leaves the
    // order of the sections as filed, whatever row numbers their cells have.
    for (size_t begin = 0; begin < rows.size();) {
        size_t end = begin + 1;
        while (end < rows.size() && rows[end].group == rows[begin].group) ++end;
        std::stable_sort(rows.begin() + long(begin), rows.begin() + long(end), before);
        begin = end;
    }
}

void setShortLabels(App& app, RowMap& map)
{
    for (int i = 0; i < kShortNameCount; ++i) {
        const ShortName& s = kShortNames[i];
        // An id scope needs no palette, and it only fills a short label that is still empty, so an
        // earlier entry wins.
        if (std::strcmp(s.scope, "#") == 0) {
            Command* c = app.item(s.longText);
            if (c && c->shortLabel.empty()) c->shortLabel = s.shortLabel;
            continue;
        }
        const bool exact = s.scope[0] == '!';
        // For "!Tool" the lookup skips the mark and searches "Tool". A palette without rows is not
        // in the map, and its entry is passed over.
        auto it = map.find(exact ? s.scope + 1 : s.scope);
        if (it == map.end()) continue;
        for (const App::PalRow& r : it->second) {
            Command& c = app.commands[size_t(r.command)];
            // Exact entries compare the label and overwrite, so the last match wins. The others
            // compare the name and only fill an empty short label, so the first match wins.
            if (exact) {
                if (c.label == s.longText) c.shortLabel = s.shortLabel;
            } else if (c.shortLabel.empty() && c.name == s.longText) {
                c.shortLabel = s.shortLabel;
            }
        }
    }
}

void setPaths(const App& app, std::vector<App::PalRow>& rows)
{
    // First pass: how often each command label occurs in the palette. The second pass needs the
    // full counts to know whether a bare label is enough.
    std::map<std::string, int> labels;
    for (const App::PalRow& r : rows) ++labels[app.commands[size_t(r.command)].label];
    std::map<std::string, int> paths;
    for (App::PalRow& r : rows) {
        const std::string& label = app.commands[size_t(r.command)].label;
        std::string path;
        // A label that occurs once is its own path. If "Size" occurs under both "A" and "B", the
        // paths become "A/Size" and "B/Size".
        if (labels[label] == 1) {
            path = label;
        } else {
            if (!r.group.empty()) path += r.group + "/";
            if (!r.subgroup.empty()) path += r.subgroup + "/";
            path += label;
        }
        // Rows that still share a path are numbered from the second on: "A/Size", then "A/Size
        // #2". The numbers follow the sorted rows, so this has to run after placeCells.
        const int n = ++paths[path];
        if (n > 1) path += " #" + std::to_string(n);
        r.path = std::move(path);
    }
}

const FallbackRow& fallbackFor(const Command& c)
{
    for (int i = 0; i < kFallbackRowCount; ++i) {
        const FallbackRow& f = kFallbackRows[i];
        // The id prefix decides alone when it is set; the label prefix counts only without one. A
        // row with neither takes any command, so rows after it are never reached.
        if (*f.idPrefix ? startsWith(c.id, f.idPrefix) : *f.labelPrefix ? startsWith(c.label, f.labelPrefix) : true)
            return f;
    }
    // Reached when no row matched: the last row serves as the default, so the table must hold at
    // least one row.
    return kFallbackRows[kFallbackRowCount - 1];
}

// The map's palette whose name matches, ignoring ASCII case; null for none.
const std::vector<App::PalRow>* paletteNamed(const RowMap& map, const std::string& name)
{
    // The pointer returned leads into the map and holds only as long as that map keeps the
    // palette.
    const std::string want = lowerOf(name);
    for (const auto& [palette, rows] : map)
        if (lowerOf(palette) == want) return &rows;
    return nullptr;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += " | ";
        out += items[i];
    }
    return out;
}
}  // namespace

// Refiles everything from scratch and can be run again when commands have been added. Shelf items
// come first, then the table rows, then the commands no row named; cells, short labels and paths
// are worked out last from the finished map.
void App::applyMenuSpec()
{
    // Home menus are fixed by the first run that sees a command.
    for (Command& c : commands)
        if (c.homeMenu.empty()) c.homeMenu = c.menu;
    // The new map is built aside and swapped in at the end.
    RowMap map;
    // Cleared so that "placed" means placed in this run. Left set, the placeholders of the last
    // run would look taken, and each run would add numbered copies of them.
    for (Command& c : commands) c.placed = false;

    for (int i = 0; i < kShelfOnlyCount; ++i) {
        const ShelfItem& s = shelfOnly[i];
        // A command with this id, whether built or a placeholder from an earlier run, is used as
        // it is.
        if (commandIndex.count(s.id)) continue;
        const int index = addPlaceholder(*this, s.id, s.label, s.buildGroup, s.icon, s.slider ? kSlider : kButton);
        commands[size_t(index)].menu = "Shelf";
    }
    // Marking these as placed keeps the fallback pass from filing built ones in a palette.
    for (int i = 0; i < kShelfOnlyCount; ++i) {
        auto it = commandIndex.find(shelfOnly[i].id);
        if (it != commandIndex.end()) commands[size_t(it->second)].placed = true;
    }

    // A command may fill several rows. The first one decides its menu, section and subsection;
    // later ones only add a row. The row carries the table's label, which can differ from the
    // command's own.
    auto place = [&](int index, const char* palette, const char* group, const char* subgroup, const char* label) {
        Command& c = commands[size_t(index)];
        if (!c.placed) {
            c.placed = true;
            c.menu = palette;
            c.section = group;
            c.subsection = subgroup;
        }
        PalRow row;
        row.command = index;
        row.group = group;
        row.subgroup = subgroup;
        row.label = label;
        map[palette].push_back(std::move(row));
    };

    for (int i = 0; i < kMenuRowCount; ++i) {
        const MenuRow& r = kMenuRows[i];
        // One table row stands for all dock commands: each gets its own row here, in the order of
        // the commands vector and with the same label.
        if (std::strcmp(r.id, "@dock") == 0) {
            for (size_t k = 0; k < commands.size(); ++k)
                if (startsWith(commands[k].id, "layout.dock_")) place(int(k), r.palette, r.group, r.subgroup, r.label);
            continue;
        }
        if (*r.id) {
            auto it = commandIndex.find(r.id);
            if (it != commandIndex.end()) {
                place(it->second, r.palette, r.group, r.subgroup, r.label);
                continue;
            }
        }
        // Not built, or an id no command has: a placeholder, numbered when
        // an earlier row of this run took the plain id.
        const std::string base = derivedId(r);
        std::string id = base;
        auto it = commandIndex.find(id);
        // Two rows with the same base "x~": the first takes "x~", the second finds it placed and
        // takes "x~2". On the next run both ids exist but are not placed yet, so each row gets its
        // own placeholder back.
        for (int n = 2; it != commandIndex.end() && commands[size_t(it->second)].placed; ++n) {
            id = base + std::to_string(n);
            it = commandIndex.find(id);
        }
        int index;
        if (it != commandIndex.end()) {
            index = it->second;
        } else {
            // Only slider rows become sliders. Toggles, curves and pickers are filed as buttons
            // and differ just in the icon.
            const int kind = r.kind == kMenuSlider ? kSlider : kButton;
            const char* icon = r.kind == kMenuSlider   ? "slider"
                               : r.kind == kMenuToggle ? "toggle"
                               : r.kind == kMenuCurve  ? "freehand"
                               : r.kind == kMenuPicker ? "palette"
                                                       : "generic";
            index = addPlaceholder(*this, id, r.label, r.buildGroup, icon, kind);
            // Taken by index after the append, which may have moved the vector.
            Command& c = commands[size_t(index)];
            c.menu = r.palette;
            c.section = r.group;
            c.subsection = r.subgroup;
        }
        place(index, r.palette, r.group, r.subgroup, r.label);
    }

    // Commands no row names.
    for (size_t k = 0; k < commands.size(); ++k) {
        const Command& c = commands[k];
        // A placeholder left unplaced is one whose row now has a built command or has gone from
        // the table. It stays in the vector but gets no row.
        if (c.placed || c.placeholder) continue;
        const FallbackRow& f = fallbackFor(c);
        // The empty label makes placeCells look the row up by subsection number or by command id.
        place(int(k), f.palette, f.group, f.subgroup, "");
    }

    // Cells first, because the sort sets the row order that the "#2" numbers in the paths follow.
    for (auto& [palette, rows] : map) placeCells(*this, palette, rows);
    setShortLabels(*this, map);
    for (auto& [palette, rows] : map) setPaths(*this, rows);

    // The previous rows are moved aside, not freed, so a pointer into them stays valid until the
    // next run replaces palRowsRetired.
    palRowsRetired = std::move(palRows);
    palRows = std::move(map);
}

// Answers are plain text: lists joined by " | ", "none" for an empty list, and a text starting
// with "error:" for an unknown query or palette.
std::string App::menuReport(const std::string& query, const std::string& name) const
{
    // Taken from the fixed menu names, so palettes without rows are listed too.
    if (query == "palettes") {
        std::vector<std::string> names(kPalettes, kPalettes + kPaletteCount);
        return joined(names);
    }
    if (query == "sections") {
        const std::vector<PalRow>* rows = paletteNamed(palRows, name);
        if (!rows) return "error: there is no palette called '" + name + "'";
        std::vector<std::string> sections;
        for (const PalRow& r : *rows)
            if (!r.group.empty() && (sections.empty() || sections.back() != r.group)) sections.push_back(r.group);
        return sections.empty() ? "none" : joined(sections);
    }
    if (query == "controls") {
        // The name is "palette" or "palette/section", split at the first slash. Without a slash
        // the section is empty, which selects the rows at the top of the palette.
        const size_t slash = name.find('/');
        const std::string palette = name.substr(0, slash);
        const std::string section = slash == std::string::npos ? "" : lowerOf(name.substr(slash + 1));
        const std::vector<PalRow>* rows = paletteNamed(palRows, palette);
        if (!rows) return "error: there is no palette called '" + palette + "'";
        std::vector<std::string> controls;
        for (const PalRow& r : *rows) {
            if (lowerOf(r.group) != section) continue;
            const Command& c = commands[size_t(r.command)];
            // Parentheses mark controls that are not built yet.
            controls.push_back(c.placeholder ? "(" + c.name + ")" : c.name);
        }
        return controls.empty() ? "none" : joined(controls);
    }
    if (query == "built") {
        const std::string want = lowerOf(name);
        // Rows are counted, not commands, so a command filed twice counts twice. Three rows with
        // one placeholder give "2 of 3"; an empty name sums all palettes, and an unknown one gives
        // "0 of 0".
        long built = 0, total = 0;
        for (const auto& [palette, rows] : palRows) {
            if (!name.empty() && lowerOf(palette) != want) continue;
            for (const PalRow& r : rows) {
                ++total;
                if (!commands[size_t(r.command)].placeholder) ++built;
            }
        }
        return std::to_string(built) + " of " + std::to_string(total);
    }
    return "error: unknown";
}
