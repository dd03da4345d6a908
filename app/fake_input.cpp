// The standard synthetic click and the lookup of a command by the menu and
// item words a person writes.
#include "app/app.h"

void App::queueClick(const std::string& target, int mods, float fx, float fy)
{
    static const int kStates[] = {-1, -1, 1, 0, -1};  // there, again, press, release, rest
    for (int state : kStates) {
        FakeMouse r;
        r.state = state;
        r.target = target;
        r.mods = mods;
        r.fx = fx;
        r.fy = fy;
        fakeQueue.push_back(r);
    }
}

Command* App::itemByName(const std::string& menu, const std::string& item, std::string* list)
{
    const std::string m = lowerOf(menu);
    const std::string w = lowerOf(item);

    // Candidates from the first source the menu name matches: the user's
    // custom menus, else the filed palettes, else home menus and sections.
    std::vector<Command*> candidates;
    bool matched = false;
    for (const Layout::CustomMenu& custom : layout.menus) {
        if (lowerOf(custom.name) != m) continue;
        matched = true;
        for (const std::string& entry : custom.items)
            if (Command* c = App::item(entryId(entry))) candidates.push_back(c);
    }
    if (!matched) {
        for (const auto& [name, rows] : palRows) {
            if (lowerOf(name) != m) continue;
            matched = true;
            for (const PalRow& row : rows)
                if (row.command >= 0 && size_t(row.command) < commands.size())
                    candidates.push_back(&commands[size_t(row.command)]);
        }
    }
    if (!matched) {
        for (Command& c : commands)
            if (lowerOf(c.homeMenu) == m || lowerOf(c.section) == m) candidates.push_back(&c);
    }
    if (candidates.empty()) {
        if (matched && list) *list = "(nothing yet)";
        return nullptr;
    }

    Command* best = nullptr;
    int bestScore = 99;
    for (Command* candidate : candidates) {
        Command& c = *candidate;
        if (list && list->size() <= 599) {
            if (!list->empty()) *list += ", ";
            *list += c.label;
        }
        if (c.kind == kSlider || c.kind == kWidget) continue;
        const std::string label = lowerOf(c.label);
        int score;
        if (label == w)
            score = 0;
        else if (lowerOf(c.name) == w)
            score = 1;
        else if (label.compare(0, w.size(), w) == 0)
            score = 2;
        else
            continue;
        if (c.placeholder) score += 10;
        if (score < bestScore) {
            bestScore = score;
            best = &c;
        }
    }
    return best;
}
