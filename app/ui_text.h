// Word helpers shared by the interface text commands and queries.
#pragma once

#include <string>
#include <vector>

struct App;

namespace uitext
{
// Word i as written, or the empty text past the end.
std::string arg(const std::vector<std::string>& words, size_t i);
// A word as a number from its leading characters; 0 when none.
double number(const std::string& word);
// The first menu-bar name equal to text without regard to case; empty when none.
std::string resolveMenu(const App& app, const std::string& text);
// "%.0f" of v.
std::string f0(double v);
}  // namespace uitext
