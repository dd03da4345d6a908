// The vector icon set: short texts of drawing operations on a 24-unit grid,
// parsed once and drawn into draw lists in a line colour and an accent
// colour, with an optional badge after a ':' in the name ("mirror:X").
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace icons
{

// One parsed drawing operation.
struct Op
{
    char kind = 0;       // a b c d e f l p r t; other letters draw nothing
    bool accent = false; // drawn in the accent colour ('!')
    std::vector<float> nums;
    std::string text;
};

struct Def
{
    const char* name;
    const char* text;
};

constexpr int kDefCount = 163;
extern const Def kDefs[kDefCount];

// Operations of one definition text: pieces split at ';', an optional '!',
// the letter, then words; whole numbers go to nums, other words to text
// ("t" keeps two numbers and takes every later word as text).
std::vector<Op> parse(std::string_view def);

namespace table
{
// Every icon's operations by name, built from kDefs on first use.
const std::map<std::string, std::vector<Op>, std::less<>>& t();
}  // namespace table

// Draws parsed operations into the square at pos of side size; operations
// with too few numbers draw nothing.
void drawOps(ImDrawList* list, const std::vector<Op>& ops, ImVec2 pos, float size, ImU32 col, ImU32 accent);

// Draws icon name (with an optional ":badge") into the square at pos of side
// size; false when the base name is unknown and "generic" was drawn instead.
bool draw(ImDrawList* list, std::string_view name, ImVec2 pos, float size, ImU32 col, ImU32 accent);

// Whether the part of name before the first ':' names an icon.
bool exists(std::string_view name);

}  // namespace icons
