// Command items: the label fitting, slider mapping and typed values shared
// by the item drawers, as plain functions.
#pragma once

#include <functional>
#include <string>

#include <imgui.h>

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
