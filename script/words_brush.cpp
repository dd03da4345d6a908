// Script words that set the script's own brush: colour, kind, size and the
// number settings, stroke kind, alpha and texture, the invert and backface
// switches, symmetry and the pen pressure; and fill with the brush colour.
#include <algorithm>
#include <cctype>

#include "script/words.h"

namespace {

// Sets up the script's own brush from typed words: arguments are converted from typed units to
// stored ones, written to env.brush, and answered with a short reply. The plain number words share
// the kNumbers table, which wordBrushNumber searches by the command word. wordFill is the one that
// changes the model, using the colour that wordColor last stored, so the order of those two in a
// script counts. Table numbers and colour parts outside their range are pulled to the nearest
// limit, while unknown names throw Fail.
const char* const kColorUsage = "usage: color r g b | color #rrggbb";

// The separator goes in front of a name once out holds text, so there is no trailing comma, and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty())
            out += ", ";
        out += n;
    }
    return out;
}

// A number setting: its word, usage, typed range, how it is stored and shown.
struct NumberSetting
{
    const char* word;
    const char* usage;
    // The limits are in typed units, so the clamp has to happen before the division.
    float lo, hi;
    float divide;  // stored = typed / divide
    const char* reply;  // formats the stored value times `divide`
    float BrushSettings::*field;  // null: the script's pen pressure
};

// A typed intensity of 40 is stored as 0.4 and shown as 40 again; focal is stored from -1 to 1.
// Adding a row gives this lookup a new setting without touching wordBrushNumber.
const NumberSetting kNumbers[] = {
    {"intensity", "intensity 0-100", 0, 100, 100, "intensity %.0f", &BrushSettings::intensity},
    {"hardness", "hardness 0-95", 0, 95, 100, "hardness %.0f", &BrushSettings::hardness},
    {"spacing", "spacing 3-60", 3, 60, 100, "spacing %.0f", &BrushSettings::spacing},
    {"pressure", "pressure 0-1", 0, 1, 1, "pressure %.2f", nullptr},
    {"depth", "depth 0-100", 0, 100, 100, "planar cut depth %.0f", &BrushSettings::planarDepth},
    {"focal", "focal -100 to 100", -100, 100, 100, "focal shift %.0f", &BrushSettings::focal},
};

// An empty string passes, so the caller has to check the length itself, as wordColor does.
bool hexDigits(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::string wordBrushNumber(ScriptEnv& env, const Args& a)
{
    // The command word itself is the table key, which is how one function serves all the rows. For
    // example, "hardness 150" is clamped to 95, stored as 0.95 and answered as "hardness 95".
    const std::string word = squash(a.words[0]);
    for (const NumberSetting& s : kNumbers) {
        if (word != s.word)
            continue;
        a.need(1, 1, s.usage);
        const float stored = std::clamp<float>(a.num(1), s.lo, s.hi) / s.divide;
        float& field = s.field ? env.brush.*s.field : env.pressure;
        field = stored;
        return fmt(s.reply, double(field * s.divide));
    }
    throw Fail("unknown brush setting '" + a.words[0] + "'");
}

std::string wordColor(ScriptEnv& env, const Args& a)
{
    // The colour is built here and stored only after the parsing is over, so a Fail keeps the old
    // brush colour.
    vec3 c;
    if (a.count() == 1) {
        // Seven characters: '#' and six hexadecimal digits, every one of them.
        const std::string& t = a.words[1];
        // The length is tested first, so t[0] and substr(1) are not reached for an empty word. The
        // digits must be checked in full because strtoul would stop quietly at the first character
        // that is not hexadecimal.
        if (t.size() != 7 || t[0] != '#' || !hexDigits(t.substr(1)))
            throw Fail(kColorUsage);
        const unsigned long v = std::strtoul(t.c_str() + 1, nullptr, 16);
        // #ff8000 shifts and masks to 255, 128 and 0, stored as 1, about 0.502 and 0.
        c = vec3(float((v >> 16) & 255) / 255, float((v >> 8) & 255) / 255, float(v & 255) / 255);
    } else if (a.count() == 3) {
        const vec3 typed = a.v3(1);  // blue read first
        for (int k = 0; k < 3; ++k)
            c[k] = std::clamp<float>(typed[k], 0, 255) / 255;
    } else {
        throw Fail(kColorUsage);
    }
    env.brush.color = c;
    // Adding 0.5 before the cut to int rounds to the nearest step, so a part stored as 128/255
    // prints as 128 even if the product lands just below it.
    return fmt("color %d %d %d", int(c.x * 255 + 0.5f), int(c.y * 255 + 0.5f), int(c.z * 255 + 0.5f));
}

std::string wordFill(ScriptEnv& env, const Args&)
{
    // The returned subtool is not used; the call stands first so that a failure in it stops the
    // word before any colour is laid down.
    tool(env);
    env.scene->fillColor(env.brush.color);
    // The environment may have no view, so the paint switch is set only where there is one.
    if (env.view)
        env.view->paint = 1;
    return "filled";
}

std::string wordBrushKind(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "brush name");
    // The typed name and the listed names go through the same squash, so both sides are compared
    // in one form. The index of the first match becomes the stored kind.
    const std::string want = squash(a.words[1]);
    for (int k = 0; k < kBrushKindCount; ++k)
        if (squash(brushName(k)) == want) {
            env.brush.kind = k;
            return std::string("brush ") + brushName(k);
        }
    throw Fail("unknown brush '" + a.words[1] + "'");
}

std::string wordSize(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "size radius");
    const float r = a.num(1);
    // The negated test refuses NaN as well as 0 and negative numbers; no upper limit is set here.
    if (!(r > 0))
        throw Fail("radius must be above 0");
    env.brush.radius = r;
    return fmt("brush radius %.5g", double(r));
}

std::string wordStrokeType(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "stroke_type freehand|dots|dragout|dragalong|spray");
    // The search works as in wordBrushKind, over the stroke names, and the matching index is what
    // the brush stores.
    const std::string want = squash(a.words[1]);
    for (int k = 0; k < kStrokeKindCount; ++k)
        if (squash(strokeName(k)) == want) {
            env.brush.strokeKind = k;
            return std::string("stroke type ") + strokeName(k) + ": " + strokeHelp(k);
        }
    throw Fail("unknown stroke type '" + a.words[1] + "'. Use freehand, dots, dragout, dragalong or spray");
}

std::string wordPicture(ScriptEnv& env, const Args& a)
{
    // One function serves both alpha and texture, told apart by the command word. An argument is
    // tried as none or off, then list, then a built-in name, and last as a picture file, so a
    // built-in name wins over a file of the same name.
    const bool texture = squash(a.words[0]) == "texture";
    const std::string word = texture ? "texture" : "alpha";
    // This form must come before the one-argument check below, which would refuse it. Both
    // pictures share the one angle, kept in radians: 90 degrees is stored as about 1.5708.
    if (a.size() == 3 && lower(a.words[1]) == "turn") {
        const float degrees = a.num(2);
        env.brush.alphaTurn = degrees * 3.1415927f / 180;
        return fmt("alpha and texture turned %.0f degrees", double(degrees));
    }
    a.need(1, 1, texture ? "texture none|name|\"picture.png\"" : "alpha none|name|\"picture.png\"   |   alpha turn degrees");
    const std::string& name = a.words[1];
    const std::string key = lower(name);
    if (key == "none" || key == "off") {
        if (texture) {
            env.brush.texture.reset();
            return "no texture: the Paint brush lays down the colour";
        }
        setBrushAlpha(env.brush, nullptr);
        return "no alpha: the round brush";
    }
    const std::vector<std::string>& builtIn = texture ? builtinTextureNames() : builtinAlphaNames();
    if (key == "list")
        return joined(builtIn);
    BrushImagePtr img = texture ? builtinTexture(name, 256) : builtinAlpha(name, 256);
    if (!img && !name.empty()) {
        std::string error;
        img = loadBrushImage(resolvePath(env, name), texture, error);
    }
    // Nothing has been written to the brush by this point, so a wrong name leaves the present
    // picture in place.
    if (!img)
        throw Fail("there is no " + word + " called '" + name + "' and no such picture file. Built in: " +
                   joined(builtIn));
    if (texture)
        env.brush.texture = img;
    else
        setBrushAlpha(env.brush, img);
    return fmt("%s %s (%d x %d)", word.c_str(), img->name.c_str(), img->width, img->height);
}

std::string wordInvert(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "invert on|off");
    env.brush.reverse = a.onoff(1);
    return env.brush.reverse ? "invert on" : "invert off";
}

std::string wordBackface(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "backface on|off");
    env.brush.backface = a.onoff(1);
    return env.brush.backface ? "backface masking on" : "backface masking off";
}

std::string wordSymmetry(ScriptEnv& env, const Args& a)
{
    a.need(1, 7, "symmetry off|x|y|z|xy|xz|yz|xyz [mirror on|off] [radial n|off] [local on|off]");
    BrushSettings& b = env.brush;
    // Each whole option pair is stored as it is read.
    for (size_t i = 2; i + 1 < a.size(); i += 2) {
        const std::string name = lower(a.words[i]);
        if (name == "mirror") {
            b.mirror = a.onoff(i + 1);
        } else if (name == "local") {
            b.localSym = a.onoff(i + 1);
        } else if (name == "radial") {
            if (lower(a.words[i + 1]) == "off") {
                // Only the switch is cleared; radialCount keeps its number.
                b.radial = 0;
            } else {
                const int n = wholeNumber(a.num(i + 1));
                if (n < 2 || n > 64)
                    throw Fail("radial count must be 2 to 64");
                b.radial = 1;
                b.radialCount = n;
            }
        } else {
            throw Fail("expected mirror, radial or local, got '" + a.words[i] + "'");
        }
    }
    // The axes word plus whole pairs makes an odd count: "x mirror on" is 3 and passes, "x mirror"
    // is 2 and fails.
    if (a.count() % 2 == 0)
        throw Fail("usage: symmetry x [mirror on|off] [radial n|off] [local on|off]");
    const std::string axes = lower(a.words[1]);
    if (axes == "off" || axes == "none") {
        b.symX = b.symY = b.symZ = 0;
    } else {
        // Order and repeats do not matter: "zx" and "xxz" both set x and z. The empty word needs
        // its own test, as it holds no wrong letter to find.
        if (axes.empty() || axes.find_first_not_of("xyz") != std::string::npos)
            throw Fail("expected off or a mix of x, y, z");
        b.symX = axes.find('x') != std::string::npos;
        b.symY = axes.find('y') != std::string::npos;
        b.symZ = axes.find('z') != std::string::npos;
    }
    std::string reply = "symmetry ";
    // The reply is chosen from the stored switches, so "none" is also answered as "off".
    reply += (b.symX || b.symY || b.symZ) ? axes : std::string("off");
    if (b.radial)
        reply += fmt(", radial %d", b.radialCount);
    if (!b.mirror)
        reply += ", no mirror";
    if (b.localSym)
        reply += ", local";
    return reply;
}
