// Tables and helpers of the base commands that other parts of the app share.
#pragma once

#include <string>

#include "sculpt/brush.h"

struct App;
struct Command;

// Two-letter code of each brush kind, matched by the brush picker's filter.
extern const char* const kBrushCode[kBrushKindCount];

// The tools armed like a brush: stamp shapes 0..7; curve tools 1..5 (row 0,
// empty, is no curve tool) with their kind words; insert parts 0..6 with
// their part words (6 is the user's own insert brush).
constexpr int kStampNameCount = 8;
constexpr int kCurveLabelCount = 6;
constexpr int kInsertLabelCount = 7;
extern const char* const kStampNames[kStampNameCount];
extern const char* const kCurveLabels[kCurveLabelCount];
extern const char* const kCurveKinds[kCurveLabelCount];
extern const char* const kInsertLabels[kInsertLabelCount];
extern const char* const kInsertParts[kInsertLabelCount];
// Label of groom brush 0..8 ("Comb" ... "Root Colorize"), "" outside.
std::string groomLabel(int kind);

// A slider of one float of the brush in hand, showing the stored value times
// scale (100 shows a fraction as a percentage); the setter stores the shown
// value divided by scale and ignores one that is not finite.
Command& brushSlider(App& app, const char* category, const char* label, float BrushSettings::*field, float scale,
                     float min, float max, const char* format);

// The display check's report: whether the graphics card's copy of the
// scene draws as a fresh upload of it does.
std::string displayCheckReport(App& app);
// Shows a display check's report: an "error: " report whole in the error
// box and the status line, any other its first sentence on the status line.
void showDisplayCheck(App& app, const std::string& report);
// Asks the window to minimize, maximize or restore.
void windowRequest(App& app, const char* action);
