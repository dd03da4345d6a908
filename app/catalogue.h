// Tables and helpers of the base commands that other parts of the app share.
#pragma once

#include <string>

#include "sculpt/brush.h"

struct App;

// Two-letter code of each brush kind, matched by the brush picker's filter.
extern const char* const kBrushCode[kBrushKindCount];

// The display check's report: whether the graphics card's copy of the
// scene draws as a fresh upload of it does.
std::string displayCheckReport(App& app);
// Shows a display check's report: an "error: " report whole in the error
// box and the status line, any other its first sentence on the status line.
void showDisplayCheck(App& app, const std::string& report);
// Asks the window to minimize, maximize or restore.
void windowRequest(App& app, const char* action);
