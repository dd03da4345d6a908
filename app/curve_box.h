// The six-handle curve editors: the brush's falloff, the curve rows of the
// brush parameter table and the falloff of curve strokes. Each draws at the
// interface library's cursor with the width it is given, registers its box
// under the App's widget prefix and takes no edit in customize mode or at a
// width that is not a positive number.
#pragma once

#include <array>
#include <string>

struct App;
struct BrushParam;
struct ImVec2;

// Starts a widget's box at the cursor: an invisible button `button` of w by
// h, noted under the App's widget prefix followed by `part`, with p its top
// left corner. False, with nothing drawn or noted, when w or h is not a
// positive number.
bool widgetBox(App& app, const char* button, const std::string& part, float w, float h, ImVec2& p);

// The falloff handles of a hardness at 0, 0.2, ... 1: full strength inside
// the hard core (the hardness, limited to 0..0.95), then (1 - t^2)^2 out to
// the rim.
std::array<float, 6> hardnessHandles(float hardness);

// What a brush-parameter curve that is not drawn shows, by the row's key.
std::array<float, 6> paramCurveDefault(const char* key);

// The "Falloff Curve" widget: edits the brush's falloff through the App's
// six falloff handles.
void falloffCurveEditor(App& app, float width);

// The editor of one curve row of the brush parameter table: edits the row's
// curve in the brush in hand.
void brushCurveEditor(App& app, const BrushParam& row, float width);

// A 72-high editor of six knots in the identifier scope `label`, its box
// noted under the App's widget prefix, "/" and the label: while the button is
// held each frame sets the knot under the pointer. The captions sit at the
// bottom corners; the help is the tooltip. True on a frame that set a knot.
bool knotCurveEditor(App& app, const std::string& label, std::array<float, 6>& knots, float width,
                     const std::string& left, const std::string& right, const std::string& help);

// The "Curve Falloff" widget: edits the scene's six curve falloff samples
// and lays the most recent curve stroke again once, when a drag ends.
void curveFalloffEditor(App& app, float width);
