// The script hooks that act as the person at the window: a tool put into
// the window's hand, a drag across the 3D view and a click in the menus.
// Drags and clicks are queued as synthetic input for the frames to play.
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/app.h"
#include "app/catalogue.h"
#include "features/groom.h"

namespace
{
// The index of an option word in a table of names, compared exactly with
// each name lower-cased; -2 when none matches. Empty names never match.
template <size_t N>
int lookUp(const char* const (&table)[N], const std::string& option)
{
    // The option itself is not lower-cased: "rope" finds an entry spelled "Rope", while "Rope"
    // finds nothing.
    for (size_t i = 0; i < N; ++i)
        if (*table[i] && option == lowerOf(table[i])) return int(i);
    return -2;
}

// A pointer event placed by position, with no target name. In the sequences below state 1 presses
// the button, 0 releases it and -1 leaves it as it is, which is why the moves in the middle of a
// drag carry -1.
App::FakeMouse viewMove(vec2 p, int state)
{
    App::FakeMouse r;
    r.x = p.x;
    r.y = p.y;
    r.state = state;
    r.fx = r.fy = 0.5f;
    return r;
}

// A pointer event aimed at an item by name instead of by position; the fractions 0.5, 0.5 pick the
// middle of the item.
App::FakeMouse onItem(const std::string& target, int state)
{
    App::FakeMouse r;
    r.target = target;
    r.state = state;
    r.fx = r.fy = 0.5f;
    return r;
}
}  // namespace

// Turns one word, plus an option for some words, into the state of the held tool and answers with
// a sentence; a reply that starts with "error:" means the hand was left as it was.
std::string App::toolHook(const std::string& word, const std::string& option)
{
    // Every tool but a groom brush starts from an empty hand; the option is
    // checked before anything is written.
    auto clear = [this] { setTool(-1, -1, 0, 0); };

    if (word == "brush") {
        clear();
        brush = env.brush;
        // A falloff that is present marks the curve as custom. The copy writes into elements that
        // already exist, so it runs when both lengths agree; with another length the points keep
        // their values.
        falloffCustom = !brush.falloff.empty();
        if (brush.falloff.size() == falloffPoints.size())
            std::copy(brush.falloff.begin(), brush.falloff.end(), falloffPoints.begin());
        // The window keeps the brush size as a share of the model's radius: a radius of 0.5 on a
        // model of radius 2 gives 0.25, and a radius of 10 gives 5, which is held to 2. The tiny
        // lower bound keeps a model of radius 0 from dividing by zero.
        drawSize = std::clamp(brush.radius / std::max(modelRadius, 0.000001f), 0.005f, 2.0f);
        curveMode = false;
        editMode = true;
        pickTool = -1;
        return std::string("the window holds the script brush: ") + brushName(brush.kind) +
               (brush.liveMorv ? ", LiveMorv on" : "");
    }
    if (word == "lasso" || word == "box") {
        clear();
        maskTool = word == "lasso" ? 1 : 2;
        return "the window holds " + word + " masking";
    }
    if (word == "showlasso" || word == "showbox") {
        clear();
        const bool lasso = word == "showlasso";
        showTool = lasso ? 1 : 2;
        return std::string("the window holds Show Only (") + (lasso ? "lasso" : "box") + ")";
    }
    if (word == "draw") {
        clear();
        return "the window is in Draw mode";
    }
    if (word == "move" || word == "rotate" || word == "scale") {
        clear();
        gizmoMode = word == "move" ? 1 : word == "rotate" ? 2 : 3;
        return "the window holds the Gizmo (" + word + ")";
    }
    if (word == "curve") {
        const int kind = lookUp(kCurveKinds, option);
        if (kind < 0) return "error: unknown curve '" + option + "'. Use strap, rope, chain, tube or own";
        clear();
        curveTool = kind;
        return "the window holds the " + option + " curve tool";
    }
    if (word == "insert") {
        const int part = lookUp(kInsertParts, option);
        if (part < 0) return "error: unknown part '" + option + "'";
        clear();
        insertTool = part;
        return "the window holds the " + option + " insert tool";
    }
    if (word == "stamp") {
        const int shape = lookUp(kStampNames, option);
        if (shape < 0) return "error: unknown stamp '" + option + "'";
        clear();
        stampTool = shape;
        return "the window holds the " + option + " stamp";
    }
    if (word == "groom") {
        // Groom names are compared as they stand, without the lower-casing lookUp does. holdGroom
        // takes over from whatever is held, so clear() is not called here.
        for (int i = 0; i < 9; ++i) {
            if (option != groomName(i)) continue;
            holdGroom(i);
            return "the window holds the " + option + " groom brush";
        }
        return "error: unknown groom brush '" + option + "'";
    }
    return "error: expected brush, draw, lasso, box, showlasso, showbox, move, rotate, scale, stamp, curve, insert or "
           "groom, got '" +
           word + "'";
}

// Queues one complete drag through the points. Two points make 17 events: 3 settling, 2 hovering,
// 1 press, 8 steps and 3 at the end. A single point makes 9, a press and release on the spot, and
// an empty list queues nothing.
void App::dragHook(const std::vector<vec2>& points, const std::string& mods)
{
    if (points.empty()) return;
    int bits = 0;
    // The words are searched anywhere in the text, so "ctrl+shift" gives 0x3000. The bits are the
    // same ones uiCommand puts into its events.
    if (mods.find("ctrl") != std::string::npos) bits |= 0x1000;
    if (mods.find("shift") != std::string::npos) bits |= 0x2000;
    if (mods.find("alt") != std::string::npos) bits |= 0x4000;

    // The queue may still hold input from an earlier hook. This index marks where the new drag
    // begins, so the last loop leaves the older events' modifiers alone.
    const size_t first = fakeQueue.size();
    const vec2 start = points.front();
    for (int i = 0; i < 3; ++i) {
        FakeMouse settle = viewMove(start, -1);
        settle.target = "#settle";
        fakeQueue.push_back(settle);
    }
    // The pointer rests on the start before the button goes down, so the press lands where the
    // pointer already is.
    fakeQueue.push_back(viewMove(start, -1));
    fakeQueue.push_back(viewMove(start, -1));
    fakeQueue.push_back(viewMove(start, 1));
    for (size_t k = 1; k < points.size(); ++k) {
        const vec2 a = points[k - 1], b = points[k];
        // Each segment is cut into eight even moves: from x 0 to x 80 the pointer visits 10, 20
        // and so on. The eighth uses b itself, so rounding cannot miss the given point.
        for (int step = 1; step <= 8; ++step) {
            const float t = float(step) / 8.0f;
            fakeQueue.push_back(viewMove(step == 8 ? b : a + (b - a) * t, -1));
        }
    }
    const vec2 last = points.back();
    // The pointer arrives, the button is let go at the same place, and one more event follows with
    // the button up.
    fakeQueue.push_back(viewMove(last, -1));
    fakeQueue.push_back(viewMove(last, 0));
    fakeQueue.push_back(viewMove(last, -1));
    // The modifiers cover the events before the press and after the release too, so they are
    // already held when the button goes down and still held when it comes up.
    for (size_t i = first; i < fakeQueue.size(); ++i) fakeQueue[i].mods = bits;
}

// Finds the item, then either runs its command at once (no window) or queues the clicks that open
// the menu and press the item.
std::string App::menuHook(const std::string& menu, const std::string& item)
{
    std::string list;
    // list tells the two failures apart: it stays empty when the menu is unknown, and names the
    // menu's items when just the item is unknown.
    Command* found = itemByName(menu, item, &list);
    if (list.empty()) return "error: there is no menu called '" + menu + "'";
    if (!found) return "error: the " + menu + " menu has no button starting '" + item + "'. It has: " + list;
    // The action may register commands and move the vector: keep what the
    // replies name.
    const Command command = *found;
    const std::string named = command.menu + " > " + command.label;
    if (command.placeholder)
        return "error: " + named + " is in the menus but not built yet (group " +
               std::to_string(command.buildGroup) + ")";

    if (runMode) {
        // Cleared before the run so that the test afterwards reads what this command did and not a
        // leftover, and cleared again once it has been reported.
        promptRefused = false;
        run(command);
        if (promptRefused) {
            promptRefused = false;
            return "error: " + named + " asks for a file or a line of text, which needs the open window";
        }
        return "ran " + named + " (no window, so nothing was clicked)";
    }

    std::string menuToClick = command.menu;
    std::string itemToClick = command.label;
    bool custom = false;
    const std::string asked = lowerOf(menu);
    for (const Layout::CustomMenu& m : layout.menus) {
        if (lowerOf(m.name) != asked) continue;
        menuToClick = m.name;  // the last of names that differ only in case
        custom = true;
    }
    if (!custom) {
        // In a built-in menu the item is addressed by its row's path, not its label, and the
        // section holding it is unfolded so that the row can be drawn. found is still good here,
        // because the branch that runs a command has already returned.
        if (const PalRow* row = rowOf(*found)) {
            itemToClick = row->path;
            if (!row->group.empty()) layout.sections[command.menu + "/" + row->group] = true;
        }
    }

    // The clicks start from a known state.
    fakeError.clear();
    // A press on the button of an open menu closes it, so the menu has to be closed for the first
    // click to open it.
    openMenu.clear();
    customizing = false;
    popId.clear();

    const std::string target = menuToClick + "/" + itemToClick;
    fakeQueue.push_back(onItem(menuToClick, -1));
    fakeQueue.push_back(onItem(menuToClick, -1));
    fakeQueue.push_back(onItem(menuToClick, 1));
    fakeQueue.push_back(onItem(menuToClick, 0));
    // A row gets its rectangle when its palette is drawn. These hovers leave frames for the
    // palette to appear before the press.
    for (int i = 0; i < 3; ++i) fakeQueue.push_back(onItem(target, -1));
    fakeQueue.push_back(onItem(target, 1));
    fakeQueue.push_back(onItem(target, 0));
    // Takes the pointer off the menu and leaves it in the middle of the view.
    FakeMouse rest = onItem("#view", -1);
    rest.x = rest.y = 0.5f;
    fakeQueue.push_back(rest);
    return "the mouse clicks " + named + " in the menu bar";
}
