// The popups' matching and fixed texts, apart from their drawing.
#pragma once

#include <string>
#include <vector>

#include "app/command.h"

// Quick Search: the indices of the commands whose menu, label, section and
// short label, joined by blanks and lower-cased, hold every word of the query
// (split at white space, case ignored); the built commands in registration
// order, then the placeholders unless they are left out. A query without
// words matches every command.
std::vector<int> quickSearch(const std::vector<Command>& commands, const char* query, bool placeholders = true);

// One row of the Controls and Shortcuts table.
struct ShortcutRow
{
    const char* action;
    const char* how;
};
extern const ShortcutRow kShortcuts[29];

// What's New: twelve lines, each a short build id, two blanks and a sentence.
extern const char* const kWhatsNew[12];
