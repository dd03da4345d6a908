// Script words that reach every row of the brush parameter table, the
// gravity direction, and the stroke modifiers of the script's brush: spray,
// ring and grid repeats, drag shape, roll, Backtrack and Lazy Relative.
#include <algorithm>
#include <cmath>

#include "script/words.h"
#include "sculpt/brush_params.h"

namespace {

// Reaches brush settings mainly through tables. wordBrushSet finds a row by its option name and
// branches on the row's kind, sending curves to brushSetCurve, while wordStrokeModifier searches
// small tables of its own and wordBacktrack turns a word into a track mode. Values that belong
// together are read in full before any is stored, so a failed read leaves them as they were.
// Numbers out of range are refused by the parameter table's number rows but clamped by the other
// words.
const char* const kBrushSetUsage =
    "brush_set option value   (brush_set list shows every option; a curve takes six numbers 0-100, or default)";
const char* const kModifierUsage =
    "stroke_modifier directional|square|center|roll on|off [roll distance] | placement|scale|color|flow n | "
    "repeat m [s]";
const char* const kBacktrackUsage = "backtrack off|plane|line|spline|path [snap on|off] [curvature 0-100]";

// Track kinds; the index is the stored track mode.
const char* const kTrackKinds[] = {"off", "plane", "line", "spline", "path"};

// A curve row read back: " default" when not drawn, else each point in per cent.
std::string curveText(const std::vector<float>& curve)
{
    if (curve.empty())
        return " default";
    std::string out;
    for (float v : curve)
        out += fmt(" %.0f", double(v * 100));
    return out;
}

std::string brushSetCurve(BrushSettings& b, const BrushParam& row, const Args& a)
{
    // The caller must have checked that the row is a curve, since curveField is used here without
    // a test. The reference points into the brush, so clearing or replacing it changes the brush
    // directly.
    std::vector<float>& curve = b.*row.curveField;
    const std::string label = row.label;
    if (a.count() == 1)
        return label + ":" + curveText(curve);
    if (a.count() == 2 && lower(a.words[2]) == "default") {
        curve.clear();
        return label + " back to how it came";
    }
    // Seven is the option word plus six numbers. One argument has already been answered as a
    // question, and "default" has emptied the curve.
    if (a.count() != 7)
        throw Fail(label + " takes six numbers, 0 to 100, or default");
    std::vector<float> read(6);
    for (size_t k = 0; k < 6; ++k)
        read[k] = std::clamp<float>(a.num(2 + k), 0, 100) / 100;
    // "0 20 40 60 80 100" is stored as 0 to 1 in steps of 0.2, and curveText shows it as the same
    // six numbers again.
    curve = std::move(read);
    return label + " set";
}

// A unit vector in the direction of v, scaled first so that no square
// overflows; false for a vector shorter than 1e-6.
bool unitOf(vec3 v, vec3& unit)
{
    if (length(v) < 1e-6f)
        return false;
    // With 3e30 4e30 0 the squares would overflow a float, but dividing by 4e30 first gives 0.75 1
    // 0, which normalizes to 0.6 0.8 0. The length test above has turned the zero vector away, so
    // big is not 0.
    const float big = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    unit = normalize(v / big);
    return true;
}

}  // namespace

std::string wordBrushSet(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1)
        throw Fail(std::string("usage: ") + kBrushSetUsage);
    BrushSettings& b = env.brush;
    const std::string& option = a.words[1];
    // The list and the gravity direction are answered ahead of the table lookup, because neither
    // is handled as a row; the list adds the gravity line by hand.
    if (lower(option) == "list") {
        std::string out = "brush options:";
        for (const BrushParam& row : brushParams())
            out += std::string("\n  ") + row.key + "  (" + row.group + " > " + row.label + ")";
        return out + "\n  gravitydirection x y z";
    }
    if (squash(option) == "gravitydirection") {
        // size() counts the command word too: brush_set, the option and three numbers make 5.
        if (a.size() != 5)
            throw Fail("brush_set gravity_direction x y z");
        vec3 unit;
        if (!unitOf(a.v3(2), unit))
            throw Fail("the direction cannot be 0 0 0");
        b.gravityDir = unit;
        return "gravity direction set";
    }
    const BrushParam* row = brushParam(option);
    if (!row)
        throw Fail("there is no brush option called " + option + " (brush_set list shows them)");
    if (row->kind == kParamCurve)
        return brushSetCurve(b, *row, a);
    // An option without a value is a question and changes nothing. Standing before the bool
    // branch, it answers for switches as well as numbers.
    if (a.count() == 1)
        return fmt("%s is %g", row->label, double(brushParamGet(b, *row)));
    if (a.count() > 2)
        throw Fail(std::string("usage: ") + kBrushSetUsage);
    if (row->kind == kParamBool) {
        b.*row->boolField = a.onoff(2) ? 1 : 0;
        return std::string(row->label) + (b.*row->boolField ? " on" : " off");
    }
    const float v = a.num(2);
    const float scale = row->kind == kParamFloat ? row->scale : 1.0f;
    // Float rows hold their limits in stored units, and the scale turns them into typed ones: a
    // row with max 1 and scale 100 accepts up to 100. Other kinds use their limits as they are.
    const float lo = row->min * scale, hi = row->max * scale;
    // The small margin lets a value at the limit through despite float rounding, and the negated
    // form refuses NaN.
    if (!(v >= lo - 1e-4f && v <= hi + 1e-4f))
        throw Fail(fmt("%s must be %g to %g", row->label, double(lo), double(hi)));
    brushParamSet(b, *row, v);
    // The value is read back from the brush, so the reply shows what was stored, not what was
    // typed.
    return fmt("%s %g", row->label, double(brushParamGet(b, *row)));
}

std::string wordStrokeModifier(ScriptEnv& env, const Args& a)
{
    // The optional third argument is read only by roll and repeat.
    a.need(2, 3, kModifierUsage);
    BrushSettings& b = env.brush;
    const std::string what = lower(a.words[1]);
    // The per-cent settings: typed range, stored divided by 100.
    struct Percent
    {
        const char* word;
        float lo, hi;
        float BrushSettings::*field;
    };
    // "flow 250" is stored as 2.5. The lower limit of 10 keeps flow from falling under 0.1, and
    // scale stops at 0.95.
    static const Percent kPercents[] = {
        {"placement", 0, 300, &BrushSettings::sprayPlacement},
        {"scale", 0, 95, &BrushSettings::sprayScale},
        {"color", 0, 100, &BrushSettings::sprayColor},
        {"flow", 10, 800, &BrushSettings::sprayFlow},
    };
    // The on/off settings.
    struct Switch
    {
        const char* word;
        uint8_t BrushSettings::*field;
    };
    static const Switch kSwitches[] = {
        {"directional", &BrushSettings::directional},
        {"square", &BrushSettings::square},
        {"center", &BrushSettings::center},
    };
    bool known = false;
    for (const Percent& p : kPercents)
        if (what == p.word) {
            b.*p.field = std::clamp<float>(a.num(2), p.lo, p.hi) / 100;
            known = true;
        }
    for (const Switch& s : kSwitches)
        if (what == s.word) {
            b.*s.field = a.onoff(2) ? 1 : 0;
            known = true;
        }
    if (what == "roll") {
        // Both values are read before either is stored.
        const bool on = a.onoff(2);
        // The distance is not a per-cent value: it is stored as typed, between 0.05 and 20. Left
        // out, it keeps the brush's present distance, also when roll is being turned off.
        const float distance = a.count() == 3 ? std::clamp<float>(a.num(3), 0.05f, 20) : b.rollDistance;
        b.roll = on ? 1 : 0;
        b.rollDistance = distance;
        known = true;
    } else if (what == "repeat") {
        const int m = std::clamp(wholeNumber(a.num(2)), 1, 64);
        // A missing s keeps the stored one, while m is always given. Both stay within 1 to 64, so
        // 0 becomes 1 and 100 becomes 64.
        const int s = a.count() == 3 ? std::clamp(wholeNumber(a.num(3)), 1, 64) : b.sRepeat;
        b.mRepeat = m;
        b.sRepeat = s;
        known = true;
    }
    if (!known)
        throw Fail("expected directional, square, center, roll, placement, scale, color, flow or repeat");
    return "stroke modifier " + what + " set";
}

std::string wordBacktrack(ScriptEnv& env, const Args& a)
{
    // The snap switch and the curvature may each be named by their word
    // first, as the usage shows, or given bare in that order.
    a.need(1, 5, kBacktrackUsage);
    BrushSettings& b = env.brush;
    const std::string kind = lower(a.words[1]);
    // The mark for "no match" is -1 because 0 is a real mode, off.
    int mode = -1;
    for (int k = 0; k < int(std::size(kTrackKinds)); ++k)
        if (kind == kTrackKinds[k])
            mode = k;
    if (mode < 0)
        throw Fail("expected off, plane, line, spline or path");
    // Every value is read before any is stored.
    bool snap = b.snapToTrack != 0;
    float curvature = b.trackCurvature;
    size_t i = 2;
    if (i < a.size()) {
        // The name is stepped over if present, then the value is read. "line snap on curvature 50"
        // and "line on 50" both end as mode 2, snap on, curvature 0.5.
        if (lower(a.words[i]) == "snap")
            ++i;
        snap = a.onoff(i++);
    }
    if (i < a.size()) {
        if (lower(a.words[i]) == "curvature")
            ++i;
        curvature = std::clamp<float>(a.num(i++), 0, 100) / 100;
    }
    // Words still unread here do not fit the form, as in "line on 50 7", and they are refused
    // before anything is stored.
    if (i < a.size())
        throw Fail(std::string("usage: ") + kBacktrackUsage);
    // The mode is the word's place in kTrackKinds, so reordering that array would change what
    // stored modes mean. Snap and curvature are stored for "off" too.
    b.trackMode = mode;
    b.snapToTrack = snap ? 1 : 0;
    b.trackCurvature = curvature;
    if (mode == 0)
        return "Backtrack off";
    return fmt("Backtrack %s: the stroke's points lay the track, and the brush runs along it (snap %s, curvature %.0f)",
               kTrackKinds[mode], snap ? "on" : "off", double(curvature * 100));
}

std::string wordLazyRelative(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "lazy_relative on|off");
    // Only the unit is switched; the step number that wordLazy stores stays as it is and is
    // counted in the other unit from then on.
    env.brush.lazyRelative = a.onoff(1) ? 1 : 0;
    return std::string("Lazy Step counts in ") +
           (env.brush.lazyRelative ? "brush sizes" : "hundredths of a model unit");
}
