// Script words for how the script's brush behaves along a stroke: Lazy
// Mouse, Imbed, auto-masking, the falloff curve and the alpha changes.
#include <algorithm>

#include "script/words.h"

namespace {

// Stores how the script's brush behaves along a stroke, mostly by clamping typed per-cent numbers
// and keeping them as fractions. wordAlphaModify looks its sub-word up in two tables, edits
// alphaMods, and then passes the source picture through setBrushAlpha, so that last step has to
// follow the edit. Optional numbers left out of the lazy and automask words keep their stored
// values. An emptied falloff curve hands the falloff back to Hardness.
const char* const kAlphaModifyUsage =
    "alpha_modify flip_h|flip_v|inverse|max|aa|surface|blur n|noise n|nradius n|intensity n|contrast n|mid n|rf n|"
    "seamless n|tiles h v|adjust v0..v5|reset";

// The alpha changes that take one number: typed range and divisor.
struct AlphaNumber
{
    // This is compared with the squashed sub-word, which is why the table spells fliph where the
    // usage shows flip_h.
    const char* word;
    float lo, hi, divide;
    float AlphaMods::*field;
};

// Intensity 250 is stored as 2.5 and contrast -50 as -0.5. nradius divides by 1, so it keeps its
// typed value between 0.25 and 16.
const AlphaNumber kAlphaNumbers[] = {
    {"blur", 0, 100, 100, &AlphaMods::blur},
    {"noise", 0, 100, 100, &AlphaMods::noise},
    {"rf", 0, 100, 100, &AlphaMods::radialFade},
    {"seamless", 0, 100, 100, &AlphaMods::seamless},
    {"intensity", 0, 400, 100, &AlphaMods::intensity},
    {"contrast", -100, 100, 100, &AlphaMods::contrast},
    {"nradius", 0.25f, 16, 1, &AlphaMods::noiseRadius},
    {"mid", 0, 98, 100, &AlphaMods::midValue},
};

// The alpha changes that switch over.
struct AlphaSwitch
{
    const char* word;
    uint8_t AlphaMods::*field;
};

const AlphaSwitch kAlphaSwitches[] = {
    {"fliph", &AlphaMods::flipH},   {"flipv", &AlphaMods::flipV},     {"inverse", &AlphaMods::inverse},
    {"max", &AlphaMods::maximize}, {"aa", &AlphaMods::antiAlias}, {"surface", &AlphaMods::alphaSurface},
};

}  // namespace

std::string wordLazy(ScriptEnv& env, const Args& a)
{
    a.need(1, 4, "lazy on|off [string 0-10] [smooth 0-100] [step 0-100]");
    BrushSettings& b = env.brush;
    // The switch first, then each number in turn.
    b.lazyMouse = a.onoff(1);
    if (a.count() >= 2)
        b.lazyRadius = std::clamp<float>(a.num(2), 0, 10);
    if (a.count() >= 3)
        b.lazySmooth = std::clamp<float>(a.num(3), 0, 100) / 100;
    if (a.count() >= 4)
        b.lazyStep = std::clamp<float>(a.num(4), 0, 100) / 100;
    // Numbers typed along with "off" have been stored by now, though the reply does not show them.
    if (!b.lazyMouse)
        return "Lazy Mouse off";
    return fmt("Lazy Mouse on: string %.2g brush radii, smooth %.0f, step %.0f", double(b.lazyRadius),
               double(b.lazySmooth * 100), double(b.lazyStep * 100));
}

std::string wordImbed(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "imbed -100 to 100");
    // The sign survives the clamp: -25 is stored as -0.25 and -300 as -1.
    env.brush.imbed = std::clamp<float>(a.num(1), -100, 100) / 100;
    return fmt("imbed %.0f", double(env.brush.imbed * 100));
}

std::string wordAutomask(ScriptEnv& env, const Args& a)
{
    a.need(2, 3,
           "automask cavity on|off [intensity -100 to 100] | topological on|off [range 0-100] | backface 0-100");
    BrushSettings& b = env.brush;
    const std::string what = lower(a.words[1]);
    if (what == "cavity") {
        // The switch and the strength are separate fields, so turning the mask off and on again
        // without a number brings back the same intensity; topological below works alike.
        b.cavityMask = a.onoff(2);
        if (a.count() == 3)
            b.cavityIntensity = std::clamp<float>(a.num(3), -100, 100) / 100;
        return b.cavityMask ? fmt("cavity auto masking on, intensity %.0f", double(b.cavityIntensity * 100))
                            : std::string("cavity auto masking off");
    }
    if (what == "topological") {
        b.topological = a.onoff(2);
        if (a.count() == 3)
            b.topoRange = std::clamp<float>(a.num(3), 0, 100) / 100;
        return b.topological ? fmt("topological auto masking on, range %.0f", double(b.topoRange * 100))
                             : std::string("topological auto masking off");
    }
    if (what == "backface") {
        // Only the strength is set here, with a number where the other two take on or off. The
        // backface switch itself is the field that wordBackface writes.
        b.backfaceIntensity = std::clamp<float>(a.num(2), 0, 100) / 100;
        return fmt("backface masking strength %.0f", double(b.backfaceIntensity * 100));
    }
    throw Fail("expected cavity, topological or backface");
}

std::string wordFalloff(ScriptEnv& env, const Args& a)
{
    // The two one-word forms are settled first; any other single argument falls through to the
    // usage, since a curve needs two points.
    if (a.count() == 1 && lower(a.words[1]) == "hardness") {
        env.brush.falloff.clear();
        return "falloff follows Hardness";
    }
    if (a.count() == 1 && lower(a.words[1]) == "flat") {
        // Two points at 1.0 make the shortest curve the number form would also accept, the same as
        // typing "falloff 100 100".
        env.brush.falloff.assign(2, 1.0f);
        return "flat falloff: full strength to the rim";
    }
    if (a.count() < 2)
        throw Fail("usage: falloff v0 v1 ... (strength 0-100 from the middle to the rim, two or more) | falloff flat "
                   "| falloff hardness");
    // Every number is read before the curve changes.
    std::vector<float> curve;
    curve.reserve(size_t(a.count()));
    // The points run from the middle to the rim: "falloff 100 50 0" becomes 1, 0.5, 0. The number
    // of points has no upper limit here.
    for (size_t i = 1; i < a.size(); ++i)
        curve.push_back(std::clamp<float>(a.num(i), 0, 100) / 100);
    env.brush.falloff = std::move(curve);
    return fmt("falloff curve with %zu points", env.brush.falloff.size());
}

std::string wordAlphaModify(ScriptEnv& env, const Args& a)
{
    // The usage also answers a sub-word whose value is missing.
    a.need(1, 7, kAlphaModifyUsage);
    BrushSettings& b = env.brush;
    AlphaMods& m = b.alphaMods;
    const std::string what = squash(a.words[1]);

    // Both tables are searched before anything changes. They share no word with each other or with
    // reset, adjust and tiles, so at most one branch below can apply; a new row has to keep it
    // that way.
    const AlphaSwitch* sw = nullptr;
    for (const AlphaSwitch& s : kAlphaSwitches)
        if (what == s.word)
            sw = &s;
    const AlphaNumber* num = nullptr;
    for (const AlphaNumber& n : kAlphaNumbers)
        if (what == n.word)
            num = &n;

    if (what == "reset") {
        m = AlphaMods{};
    } else if (sw) {
        // No on or off is read: each call turns the switch over, so giving the same line twice
        // restores the earlier state.
        m.*sw->field = m.*sw->field ? 0 : 1;
    } else if (num) {
        m.*num->field = std::clamp<float>(a.num(2), num->lo, num->hi) / num->divide;
    } else if (what == "adjust") {
        if (a.count() == 2 && lower(a.words[2]) == "default") {
            m.curve.clear();
        } else {
            if (a.count() != 7)
                throw Fail("alpha_modify adjust needs six numbers 0-100, or default");
            // The old curve goes first; a bad number leaves none.
            m.curve.clear();
            std::vector<float> curve(6);
            for (size_t k = 0; k < 6; ++k)
                curve[k] = std::clamp<float>(a.num(2 + k), 0, 100) / 100;
            m.curve = std::move(curve);
        }
    } else if (what == "tiles") {
        if (a.count() != 3)
            throw Fail("usage: alpha_modify tiles h v");
        // At least one tile stays each way: 0 becomes 1, and 40 becomes 16.
        m.tilesH = std::clamp(wholeNumber(a.num(2)), 1, 16);
        m.tilesV = std::clamp(wholeNumber(a.num(3)), 1, 16);
    } else {
        throw Fail("expected flip_h, flip_v, inverse, blur, noise, intensity, contrast, tiles or reset");
    }

    // The working alpha follows the changes; a brush without an alpha only
    // keeps them.
    const BrushImagePtr source = b.alphaSource ? b.alphaSource : b.alpha;
    // The kept source is preferred to the working alpha so that changes start from the unchanged
    // picture instead of piling up on an already changed one. The local pointer also holds the
    // picture while setBrushAlpha writes to the same brush.
    if (source)
        setBrushAlpha(b, source);
    return std::string("alpha changes: ") + (m.any() ? "set" : "none");
}
