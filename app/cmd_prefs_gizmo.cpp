// The gizmo, mask-pass and unit preferences of the Preferences palette, and
// the size text in the chosen unit. The fields are the ones `ui pref` sets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{

// The position in this list is the number kept in units, so the order sets both what a stored
// number means and the turn in which Set Units steps.
const char* const kUnitNames[kUnitCount] = {"mm", "cm", "m", "in", "ft"};

const char* const kCalibrationPrompt = "Height of the subtool in hand, in the chosen units";

// A slider over one preference. Its setter stores the value as it comes
// (never below floor) and ignores one that is not finite; whole-number
// fields take the whole part.
template <class T>
void prefSlider(App& app, const char* label, const char* icon, T& field, float lo, float hi, const char* format,
                bool logScale, bool whole, const char* help, float floor = -HUGE_VALF)
{
    // Both lambdas hold the field by reference, so it must live as long as the command; the
    // callers below pass members of App.
    Command& c = app.addSlider(
        "Preferences", label, [&field] { return float(field); },
        [&field, floor](float v) {
            // This test has to come before std::max, which would hand a NaN straight back and let
            // it be stored.
            if (!std::isfinite(v)) return;
            // The default floor of minus infinity raises nothing. The slider's lo and hi are not
            // applied here, so a value beyond them that reaches this setter is stored as it is.
            v = std::max(v, floor);
            // Converting a float too large for the integer type is undefined, so the value is
            // first held to a billion either way, which fits 32 bits. The cast drops the fraction:
            // 2.9 becomes 2.
            if constexpr (std::is_integral_v<T>)
                field = T(std::clamp(v, -1e9f, 1e9f));
            else
                field = v;
        },
        lo, hi, format, logScale, whole);
    c.icon = icon;
    c.help = help;
}

// A toggle over one switch, kept open so a click leaves its palette open.
Command& prefToggle(App& app, const char* label, const char* icon, bool& field, const char* help)
{
    Command& c = app.add("Preferences", label, "", 0, [&field] { field = !field; }, [&field] { return field; });
    describe(c, icon, help, true);
    return c;
}

// The units scale from the typed real height of the subtool in hand: its
// leading number over the subtool's height. No number above 0, a number or
// a scale that is not finite, or a subtool of no height change nothing.
void calibrate(App& app, const std::string& typed)
{
    // strtof skips leading blanks and stops at the first character that is not part of the number:
    // "1.8 m" gives 1.8, and text with no number gives 0, which the next check refuses.
    const float h = std::strtof(typed.c_str(), nullptr);
    const float s = app.scene.toolSize().y;
    if (!std::isfinite(h) || !(h > 0) || !(s > 1e-9f)) return;
    // With 180 typed for a subtool 2 model units high the scale becomes 90, and unitText(2) then
    // shows 180 in the chosen unit.
    const float scale = h / s;
    // Two finite numbers can still overflow when a huge height is divided by a tiny one, so the
    // result is checked as well.
    if (!std::isfinite(scale)) return;
    app.unitsScale = scale;
    app.setStatus("Units set: the subtool is " + typed + " high");
}

}  // namespace

// The clamp lets any stored number be named: below 0 reads as mm, above the last as ft.
const char* unitName(int units) { return kUnitNames[std::clamp(units, 0, kUnitCount - 1)]; }

std::string App::unitText(float length) const
{
    char text[48];
    // Three significant digits, not three decimals: 12.345 shows as 12.3, and 1234 as 1.23e+03.
    // Only the shown text is scaled; the unit name converts nothing by itself.
    std::snprintf(text, sizeof text, "%.3g %s", double(unitsScale * length), unitName(units));
    return text;
}

// Each preference is bound to its member by reference, so a value changed elsewhere shows up in
// its command without further work.
void App::addGizmoUnitCommands()
{
    section.clear();
    prefSlider(*this, "Gizmo Handle Size", "sizeup", gizmoHandleSize, 0.5f, 3, "%.1f", false, false,
               "How big the gizmo's handles are drawn and how near the mouse must be to take one");
    prefToggle(*this, "Gizmo In Perspective", "check", gizmoPerspective,
               "The gizmo is sized in the model's units, so it shrinks with distance (off: always the same size on "
               "the screen)");
    prefSlider(*this, "Gizmo Axis Length", "sizeup", gizmoAxisLength, 0.3f, 3, "%.1f", false, false,
               "How long the gizmo's axis lines are");
    prefToggle(*this, "Show Alignment Dial", "focal", gizmoDial,
               "Draws a ring round the gizmo's middle: click it to bring the gizmo to the middle of what shows");
    prefSlider(*this, "Gizmo Snap Distance", "focal", gizmoSnapDistance, 6, 40, "%.0f", false, false,
               "How many pixels from a handle a click may be and still take it");
    prefSlider(*this, "Rotation Steps", "rotate", rotationSteps, 2, 72, "%.0f", false, true,
               "Turning with the gizmo while holding Shift goes in steps: a full turn split this many times");
    prefSlider(*this, "Mask Blur Strength", "maskblur", maskBlurStrength, 1, 10, "%.0f", false, true,
               "How many times Blur Mask evens out the mask's edge each press");
    prefSlider(*this, "Mask Sharpen Strength", "masksharpen", maskSharpenStrength, 1, 10, "%.0f", false, true,
               "How many times Sharpen Mask tightens the mask's edge each press");
    Command& axes = prefToggle(*this, "Align Gizmo To Axes", "move", gizmoAlign,
                               "The gizmo points along the world's axes (off: along the surface of the part it moves)");
    // Replaces the plain flip from prefToggle so that a change also sets gizmoKey to -1. The
    // checked test made there stays in use, so the action must go on flipping gizmoAlign itself.
    axes.action = [this] {
        gizmoAlign = !gizmoAlign;
        gizmoKey = -1;
    };
    prefToggle(*this, "Align Mask Line To Axis", "mask", alignMaskLineToAxis,
               "Ctrl+drag on a gizmo handle masks in a fade along that axis (off: along the way you drag)");
    prefToggle(*this, "Enable Gizmo Inflate", "inflateall", gizmoInflate,
               "With the gizmo on Scale, Alt+drag on the middle handle inflates the part instead of scaling it");
    prefToggle(*this, "Enable Gizmo Trim", "flatten", gizmoTrim,
               "With the gizmo on Scale, Alt+drag on an axis handle flattens the part onto the plane across that "
               "axis");
    // The floor keeps the scale above 0, since a scale of 0 would show every size as 0. It lies
    // below the slider's own 0.01, so a smaller value such as 0.001 is still kept.
    prefSlider(*this, "Units Scale", "scale", unitsScale, 0.01f, 1000, "%.3f", true, false,
               "How many real units one model unit is (for the sizes shown)", 0.0001f);
    Command& setUnits = add(
        "Preferences", "Set Units", "", 0,
        [this] {
            // Clamping first brings a stray number back into the list before the step. From ft, 4
            // + 1 wraps round to 0, which is mm.
            units = (std::clamp(units, 0, kUnitCount - 1) + 1) % kUnitCount;
            setStatus(std::string("Sizes are shown in ") + unitName(units));
        },
        nullptr);
    describe(setUnits, "text", "Picks the unit sizes are shown in: mm, cm, m, in, ft", true);
    prefSlider(*this, "Minor Ticks Per Unit", "list", minorTicks, 0, 20, "%.0f", false, true,
               "Small marks on the gizmo's axis lines for each unit (0: none)");
    prefSlider(*this, "Major Ticks Per Unit", "list", majorTicks, 0, 10, "%.0f", false, true,
               "Big marks on the gizmo's axis lines for each unit (0: none)");
    Command& calibration = add(
        "Preferences", "Calibration Distance", "", 0,
        [this] {
            if (!scene.activeTool()) return;
            // The height is measured when the answer arrives, not when the question is asked, so
            // it is taken from the subtool in hand at that moment.
            askText(kCalibrationPrompt, "", [this](const std::string& typed) { calibrate(*this, typed); });
        },
        nullptr);
    describe(calibration, "scale", "Type how high the subtool in hand really is: the units scale is set to match", false);
}
