// Command items: the label fitting, slider mapping and typed values shared
// by the item drawers, as plain functions.
#pragma once

#include <functional>
#include <string>

#include <imgui.h>

#include "app/app.h"

// Draws text inside the box (min, max), vertically centred, horizontally
// centred when centre is set and it fits; clipped to the box. A text wider
// than the box adds a "label cut: " fault for the item being drawn.
void textIn(ImDrawList* list, ImVec2 min, ImVec2 max, const char* text, float fontSize, ImU32 col, bool centre);

// The slider value at travel t in [0, 1]: exponential from lo to hi when
// logarithmic (only for 0 < lo < hi), else linear; rounded to a whole number
// when whole.
float sliderValueAt(float t, float lo, float hi, bool logScale, bool whole);
// The travel in [0, 1] of value v; 1 when the range is empty.
float sliderTravel(float v, float lo, float hi, bool logScale);
// Whether a slider with this range maps logarithmically.
bool sliderIsLog(bool logScale, float lo, float hi);
// A typed slider value: the leading number of text clamped to [lo, hi] and
// rounded when whole; false (nothing to set) when no finite number leads.
bool typedSliderValue(const std::string& text, float lo, float hi, bool whole, float& value);

// The label a row button shows: the first candidate that fits its room
// (full text, value, short label; with the icon while the icon is shown),
// else the short label or the full text to be cut. Empty candidates are
// skipped. width measures a text.
struct RowLabel
{
    std::string text;
    bool icon = false;
};
RowLabel rowLabel(const std::string& full, const std::string& value, const std::string& shortLabel, bool iconShown,
                  float roomA, float roomB, const std::function<float(const std::string&)>& width);

// A drag of kind 1 (an item) or 2 (a palette) that starts at the mouse.
App::DragState dragFromMouse(int kind, const std::string& id, int shelf, int place, const std::string& from);
// The fold triangle of a section or palette bar centred at (cx, cy): open
// pointing down, folded pointing right.
void foldTriangle(ImDrawList* list, float cx, float cy, float a, bool open, ImU32 col);
// A widget command's body drawn in a group under the id of name, disabled in
// customize mode and registered under name (cut-checked when cut is set),
// its own parts under prefix. In customize mode a grab area over it starts
// a drag of the command from shelf, place and custom menu from. Returns the
// group's rectangle.
void widgetItem(App& app, const Command& c, const std::string& name, const std::string& prefix, float width,
                int shelf, int place, const std::string& from, bool cut, ImVec2& min, ImVec2& max);
