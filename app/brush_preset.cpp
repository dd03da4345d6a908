// Brush presets: the brush in hand, its draw size and credit written as
// short key-and-value text, and that text read back onto the brush.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/app.h"
#include "sculpt/brush_params.h"

namespace
{
// Writes the brush as one "key value" line per setting and reads such text back. Percentages are
// written where the brush stores fractions, so writer and reader must use the same factor of 100.
// The "brush" line comes before the settings it would otherwise wipe: reading it clears the credit
// and resets the parameters, and the option lines then restore just what differs from the
// defaults. The reader changes the brush line by line, so settings absent from the text largely
// stay as they were.
const char kHeader[] = "daskolin-brush";
const char kNotAPreset[] = "this is not an Daskolin brush";

// A number as "%g" writes it: six significant digits, no trailing zeros.
std::string num(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

void line(std::string& out, const char* key, const std::string& value)
{
    out += key;
    out += ' ';
    out += value;
    out += '\n';
}

// The number at the start of text as strtod reads it (0 when there is
// none); false when it is not finite, so that a NaN or an infinity never
// reaches a setting.
bool finiteNumber(const std::string& text, float& v)
{
    // Finiteness is tested after narrowing to float, because a number such as 1e39 is finite as a
    // double but too large for a float. v is written even when the result is false, so callers use
    // it only on true.
    const double d = std::strtod(text.c_str(), nullptr);
    v = float(d);
    return std::isfinite(v);
}

// Reads numbers one after another from p; false at the end, at a text that
// is no number or at a number that is not finite.
bool nextNumber(const char*& p, float& v)
{
    // strtod leaves end at p when it finds no number, which also covers the end of the text. p
    // moves only on success, and strtod skips leading blanks, so blank-separated points need no
    // splitting.
    char* end = nullptr;
    const double d = std::strtod(p, &end);
    if (end == p || !std::isfinite(float(d))) return false;
    p = end;
    v = float(d);
    return true;
}

// One option line's value: a parameter word, then its number or curve points.
void applyOption(BrushSettings& brush, const std::string& value)
{
    const size_t wordEnd = value.find(' ');
    const BrushParam* row = brushParam(value.substr(0, wordEnd));
    // An unknown parameter word is skipped without an error, and the rest of the preset still
    // applies.
    if (!row) return;
    const std::string rest = wordEnd == std::string::npos ? std::string() : value.substr(wordEnd + 1);
    const char* p = rest.c_str();
    float v = 0;
    if (row->kind == kParamCurve) {
        std::vector<float>& curve = brush.*row->curveField;
        // The old curve goes first, so the points read replace it instead of being added to it. A
        // point of 50 is stored as 0.5, one of 130 as 1.
        curve.clear();
        while (nextNumber(p, v)) curve.push_back(std::clamp(v, 0.0f, 100.0f) / 100);
        // A curve has exactly six points or none: five or seven readable numbers leave it empty,
        // the state brushPresetText leaves out.
        if (curve.size() != 6) curve.clear();
        return;
    }
    if (nextNumber(p, v)) brushParamSet(brush, *row, v);
}
}  // namespace

std::string App::brushPresetText() const
{
    // The 1 follows the header word as its value; applyBrushPreset compares the word alone and
    // does not look at the number.
    std::string out = std::string(kHeader) + " 1\n";
    line(out, "brush", brushName(brush.kind));
    line(out, "size", num(drawSize));
    line(out, "intensity", num(brush.intensity * 100.0f));
    line(out, "hardness", num(brush.hardness * 100.0f));
    line(out, "focal", num(brush.focal * 100.0f));
    line(out, "spacing", num(brush.spacing * 100.0f));
    line(out, "stroke", strokeName(brush.strokeKind));
    line(out, "alpha", brush.alpha ? brush.alpha->name : "none");
    line(out, "texture", brush.texture ? brush.texture->name : "none");
    line(out, "livemorv", brush.liveMorv ? "on" : "off");
    line(out, "detail", num(brush.liveDetail * 100.0f));
    line(out, "backface", brush.backface ? "on" : "off");
    if (!brushCredit.empty()) line(out, "credit", brushCredit);

    const BrushSettings defaults;
    // Parameters equal to a fresh BrushSettings are left out, which works because reading the
    // "brush" line resets them first.
    for (const BrushParam& row : brushParams()) {
        if (row.kind == kParamCurve) {
            const std::vector<float>& curve = brush.*row.curveField;
            if (curve.empty()) continue;
            std::string points = row.key;
            // Points share the line with their key: 0, 0.5 and 1 are added as " 0 50 100".
            for (const float s : curve) points += " " + num(s * 100.0f);
            line(out, "option", points);
            continue;
        }
        const float v = brushParamGet(brush, row);
        if (!(v == brushParamGet(defaults, row))) line(out, "option", std::string(row.key) + " " + num(v));
    }
    return out;
}

bool App::applyBrushPreset(const std::string& text, std::string& error)
{
    bool header = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then lands past the end
        // and stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(pos, end - pos);
        pos = end + 1;
        while (!row.empty() && (row.back() == '\r' || row.back() == ' ')) row.pop_back();
        if (row.empty() || row[0] == '#') continue;

        const size_t space = row.find(' ');
        const std::string key = lowerOf(row.substr(0, space));
        const std::string value = space == std::string::npos ? std::string() : row.substr(space + 1);
        if (!header) {
            // The first line that is neither blank nor a comment must be the header. Any other
            // text ends the loop before a setting has changed.
            if (key != kHeader) break;
            header = true;
            continue;
        }
        // Names are matched in lower case, while credit and option lines take value with its case
        // kept.
        const std::string word = lowerOf(value);
        float v = 0;
        if (key == "brush") {
            for (int k = 0; k < kBrushKindCount; ++k)
                if (lowerOf(brushName(k)) == word) setTool(k, -1, 0, 0);
            // Done even when no brush name matched: the tool in hand then stays, but its credit
            // and parameters are still cleared for the lines that follow.
            brushCredit.clear();
            resetBrushParams(brush);
        } else if (key == "size") {
            // A size of 5 is held to 2; a number that is not finite leaves the draw size alone.
            if (finiteNumber(value, v)) drawSize = std::clamp(v, 0.005f, 2.0f);
        } else if (key == "intensity") {
            if (finiteNumber(value, v)) brush.intensity = std::clamp(v, 1.0f, 100.0f) / 100;
        } else if (key == "hardness") {
            if (finiteNumber(value, v)) brush.hardness = std::clamp(v, 0.0f, 95.0f) / 100;
        } else if (key == "focal") {
            if (finiteNumber(value, v)) brush.focal = std::clamp(v, -100.0f, 100.0f) / 100;
        } else if (key == "spacing") {
            if (finiteNumber(value, v)) brush.spacing = std::clamp(v, 3.0f, 60.0f) / 100;
        } else if (key == "stroke") {
            for (int k = 0; k < kStrokeKindCount; ++k)
                if (lowerOf(strokeName(k)) == word) brush.strokeKind = k;
        } else if (key == "alpha") {
            // Cleared first, so "none" or a name the library lacks leaves the brush without an
            // alpha. If several items share the name, the last one wins.
            setBrushAlpha(brush, nullptr);
            for (const LibImage& item : libAlphas)
                if (lowerOf(item.name) == word) setBrushAlpha(brush, item.image);
        } else if (key == "texture") {
            brush.texture = nullptr;
            for (const LibImage& item : libTextures)
                if (lowerOf(item.name) == word) brush.texture = item.image;
        } else if (key == "livemorv") {
            const SubTool* t = scene.activeTool();
            // "on" takes effect only with no active subtool or with one that has exactly one
            // level; otherwise the flag is turned off.
            brush.liveMorv = word == "on" && !(t && t->levels.size() != 1);
        } else if (key == "detail") {
            if (finiteNumber(value, v)) brush.liveDetail = std::clamp(v, 1.0f, 100.0f) / 100;
        } else if (key == "backface") {
            brush.backface = word == "on";
        } else if (key == "credit") {
            brushCredit = value;
        } else if (key == "option") {
            applyOption(brush, value);
        }
    }
    // error is written only on failure, so a caller's earlier text survives a successful read.
    if (!header) error = kNotAPreset;
    return header;
}
