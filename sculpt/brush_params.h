// The brush parameter table: eighty BrushSettings members reached by key,
// with their labels, help, ranges and display scale. curveAt, the evaluator
// of every evenly sampled curve of a brush, lives in core/profile_curve.h.
#pragma once

#include <string>
#include <vector>

#include "core/profile_curve.h"  // curveAt
#include "sculpt/brush.h"

enum ParamKind : int
{
    kParamBool = 0,
    kParamFloat = 1,
    kParamInt = 2,
    kParamCurve = 3,
};

struct BrushParam
{
    const char* key = "";  // lower-case letters, unique
    const char* group = "";  // Brush palette section ("Tablet": Preferences)
    const char* label = "";
    const char* help = "";
    int kind = kParamBool;
    float min = 0;  // stored units
    float max = 1;
    float scale = 1;  // shown value = stored value * scale
    // Exactly one is set, the one of `kind`.
    float BrushSettings::*floatField = nullptr;
    uint8_t BrushSettings::*boolField = nullptr;
    int BrushSettings::*intField = nullptr;
    std::vector<float> BrushSettings::*curveField = nullptr;
};

// The 80 rows in table order; made once, never changed.
const std::vector<BrushParam>& brushParams();

// Drops ' ', '-' and '_' and lower-cases ASCII capitals.
std::string paramKey(const std::string& text);

// The first row whose key, or whose label after paramKey, equals
// paramKey(text); null when none.
const BrushParam* brushParam(const std::string& text);

// The row's value in display units: bool 0 or 1, float times scale, int as
// float, curve 0.
float brushParamGet(const BrushSettings& settings, const BrushParam& row);

// Stores display value x, limited to the row's range (ints rounded half away
// from zero, bools on above 0.5). Refuses (false, nothing stored) a value
// that is not finite and any curve row.
bool brushParamSet(BrushSettings& settings, const BrushParam& row, float x);

// Every row back at the value a default BrushSettings gives; curves emptied
// (they follow their built-in shape again).
void resetBrushParams(BrushSettings& settings);
