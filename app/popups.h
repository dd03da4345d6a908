// The popups' matching and fixed texts, apart from their drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/command.h"

struct App;
enum ImGuiKey : int;

// Quick Search: the indices of the commands whose menu, label, section and
// short label, joined by blanks and lower-cased, hold every word of the query
// (split at white space, case ignored); the built commands in registration
// order, then the placeholders unless they are left out. A query without
// words matches every command.
std::vector<int> quickSearch(const std::vector<Command>& commands, const char* query, bool placeholders = true);

// The rows of a command search in the current child area: "No tool matches
// that" without results, else one selectable row per result with the text
// rowText makes, the command's icon (font size, iconColour) over its leading
// blanks at (iconX, iconY) from the row's corner and, when keyText is set,
// its key text at the right end; the row at pick is highlighted and, when
// scroll is set, scrolled to the middle. Gives the row clicked, -1 none.
int searchRows(App& app, const std::vector<int>& results, int pick, bool scroll, float iconX, float iconY,
               uint32_t iconColour, bool keyText, const std::function<void(const Command&, std::string&)>& rowText);

// The next window centred on the display.
void centreNext();
// A key that closes the current window: not in the frame it appears, when
// the key that opened it may still read as pressed.
bool closingKey(ImGuiKey key);

// One row of the Controls and Shortcuts table.
struct ShortcutRow
{
    const char* action;
    const char* how;
};
extern const ShortcutRow kShortcuts[29];

// What's New: twelve lines, each a short build id, two blanks and a sentence.
extern const char* const kWhatsNew[12];
