/*
 * Turns recorded strokes into plain text and back. The writer prints each stroke's settings,
 * picture name and points; the reader goes line by line, the first word choosing the parser, and
 * attaches alpha and point lines to the last stroke pushed. Fields cuts a line at blanks, and
 * readStroke takes the fields in the order the writer prints them, so both sides must change
 * together.
 */
#include "sculpt/stroke_rec.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "sculpt/alpha_mods.h"
#include "sculpt/brushimg.h"

namespace
{

// Number formatting in the C locale whatever the program's locale is:
// the same text as printf's %.<digits>g.
void putFloat(std::string& out, float v, int digits)
{
    // At most 7 digits are asked for in this code, so sign, digits, point and exponent stay far
    // below 64 bytes.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    out.append(buf, res.ptr);
}

void putInt(std::string& out, long long v)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// Splits a line into the fields between blanks.
struct Fields
{
    const char* p;
    const char* end;

    // At the end of the line it returns false and leaves b and e untouched, so callers stop before
    // reading them.
    bool next(const char*& b, const char*& e)
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f'))
            ++p;
        if (p == end)
            return false;
        b = p;
        while (p < end && !(*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f'))
            ++p;
        e = p;
        return true;
    }

    // The next field as a float: 1 a finite number, -1 a number that is not
    // finite, 0 no field or not a number.
    int number(float& v)
    {
        const char *b, *e;
        if (!next(b, e))
            return 0;
        // from_chars does not accept a leading plus, so it is stepped over.
        if (*b == '+')
            ++b;
        auto res = std::from_chars(b, e, v);
        // Requiring the parse to stop at e rejects a field such as 1.5x; a value outside float's
        // range fails through ec.
        if (res.ec != std::errc() || res.ptr != e)
            return 0;
        return std::isfinite(v) ? 1 : -1;
    }

    bool readFloat(float& v) { return number(v) == 1; }

    // A whole field as an integer that fits in T.
    template <typename T>
    bool readInt(T& v)
    {
        const char *b, *e;
        if (!next(b, e))
            return false;
        if (*b == '+')
            ++b;
        // The same whole-field rule turns away 3.0 for an integer, since parsing stops at the
        // point.
        auto res = std::from_chars(b, e, v);
        return res.ec == std::errc() && res.ptr == e;
    }
};

// Stops at the first bad field, so s can be left half filled on false; the caller drops its record
// then.
bool readStroke(const char* b, const char* e, BrushSettings& s)
{
    Fields f{b, e};
    int sw[4], live;
    // The count has to parse but is not kept: the points come from the p lines.
    long long count;
    bool ok = f.readInt(s.kind) && f.readFloat(s.radius) && f.readFloat(s.intensity) && f.readFloat(s.hardness) &&
              f.readFloat(s.spacing) && f.readInt(s.strokeKind) && f.readInt(sw[0]) && f.readInt(sw[1]) &&
              f.readInt(sw[2]) && f.readInt(sw[3]) && f.readFloat(s.focal) && f.readInt(live) &&
              f.readFloat(s.color.x) && f.readFloat(s.color.y) && f.readFloat(s.color.z) && f.readInt(count);
    if (!ok || s.kind < 0 || s.kind >= kBrushKindCount || s.strokeKind < 0 || s.strokeKind >= kStrokeKindCount ||
        !(s.radius > 0))
        return false;
    s.reverse = sw[0] != 0;
    s.symX = sw[1] != 0;
    s.symY = sw[2] != 0;
    s.symZ = sw[3] != 0;
    s.liveMorv = live != 0;
    return true;
}

bool startsWith(const char* b, const char* e, const char* prefix)
{
    // The range is not null-terminated, so e is tested before each character is read.
    for (; *prefix; ++prefix, ++b)
        if (b == e || *b != *prefix)
            return false;
    return true;
}

// Picture name for the alpha line, kept on one line.
std::string alphaName(const BrushSettings& s)
{
    std::string name = s.alphaSource ? s.alphaSource->name : s.alpha ? s.alpha->name : "none";
    // A line break inside the name would end the alpha line early, and the reader would take the
    // rest as a line of its own.
    for (char& c : name)
        if (c == '\n' || c == '\r')
            c = ' ';
    return name;
}

}  // namespace

std::string strokesToText(const std::vector<StrokeRec>& strokes)
{
    std::string out = "daskolin strokes 1\n";
    for (const StrokeRec& r : strokes)
    {
        const BrushSettings& s = r.settings;
        out += "stroke ";
        putInt(out, s.kind);
        for (float v : {s.radius, s.intensity, s.hardness, s.spacing})
        {
            out += ' ';
            // Six significant digits: 0.1234567 is written as 0.123457.
            putFloat(out, v, 6);
        }
        out += ' ';
        putInt(out, s.strokeKind);
        for (uint8_t v : {s.reverse, s.symX, s.symY, s.symZ})
        {
            out += ' ';
            putInt(out, v ? 1 : 0);
        }
        out += ' ';
        putFloat(out, s.focal, 6);
        out += ' ';
        putInt(out, s.liveMorv ? 1 : 0);
        for (float v : {s.color.x, s.color.y, s.color.z})
        {
            out += ' ';
            putFloat(out, v, 6);
        }
        out += ' ';
        putInt(out, (long long)r.points.size());
        out += "\nalpha " + alphaName(s) + "\n";
        for (size_t i = 0; i < r.points.size(); ++i)
        {
            const vec3& p = r.points[i];
            out += "p ";
            putFloat(out, p.x, 7);
            out += ' ';
            putFloat(out, p.y, 7);
            out += ' ';
            putFloat(out, p.z, 7);
            out += ' ';
            putFloat(out, i < r.pressures.size() ? r.pressures[i] : 1.0f, 4);
            out += '\n';
        }
    }
    return out;
}

bool strokesFromText(const std::string& text, std::vector<StrokeRec>& strokes, std::string& message)
{
    strokes.clear();
    bool header = false;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t nl = text.find('\n', pos);
        size_t stop = nl == std::string::npos ? text.size() : nl;
        const char* b = text.data() + pos;
        const char* e = text.data() + stop;
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // Counted before empty lines are skipped, so the number in a message matches the line in a
        // text editor.
        ++lineNo;
        if (e > b && e[-1] == '\r')
            --e;
        if (b == e)
            continue;
        if (!header)
        {
            if (!startsWith(b, e, "daskolin strokes"))
            {
                message = "this is not a file of Daskolin strokes";
                return false;
            }
            header = true;
            continue;
        }
        if (startsWith(b, e, "stroke "))
        {
            // A fresh record, so settings not on the line, and up, keep their defaults.
            StrokeRec rec;
            if (!readStroke(b + 7, e, rec.settings))
            {
                message = "line " + std::to_string(lineNo) + ": a stroke line that cannot be read";
                return false;
            }
            strokes.push_back(std::move(rec));
        }
        else if (startsWith(b, e, "alpha "))
        {
            if (strokes.empty())
            {
                message = "an alpha before any stroke";
                return false;
            }
            // The rest of the line is the name, blanks included, which is why Fields is not used.
            std::string name(b + 6, e);
            if (name != "none")
                setBrushAlpha(strokes.back().settings, builtinAlpha(name, 256));
        }
        else if (startsWith(b, e, "p "))
        {
            Fields f{b + 2, e};
            vec3 p;
            float pressure = 1;
            bool ok = !strokes.empty() && f.readFloat(p.x) && f.readFloat(p.y) && f.readFloat(p.z);
            if (ok)
            {
                float q;
                // A missing or unreadable pressure keeps 1, while a non-finite one fails the line:
                // p 1 2 3 reads with pressure 1, p 1 2 3 nan is refused.
                int got = f.number(q);
                if (got == 1)
                    pressure = q;
                ok = got != -1;
            }
            if (!ok)
            {
                message = "line " + std::to_string(lineNo) + ": a point that cannot be read";
                return false;
            }
            strokes.back().points.push_back(p);
            strokes.back().pressures.push_back(pressure);
        }
    }
    // Reached without a header when the text has no characters or only empty lines.
    if (!header)
    {
        message = "the file is empty";
        return false;
    }
    return true;
}
