// The groom and fibers words: scripted groom strokes cut into dabs, the
// scene's groom settings, and the fiber strands of the active subtool with
// every setting, their files and the strand shading of the script's view.
// Every range check runs before a field is written.
#include <cmath>
#include <string>

#include "features/fibers.h"
#include "features/groom.h"
#include "script/words.h"

namespace
{

const char kGroomUsage[] =
    "groom comb|lengthen|clump|spike|twist|blow|turbulence|colorize|root x y z [dx dy dz] [radius [strength]] "
    "[invert] | groom set preserve|forward|inverse|stiffness|springness|tolerance|variations v | groom info";

const char kFibersUsage[] =
    "fibers preview on|off | accept | shading on|off | info | max thousands | "
    "dev|by_mask|by_area|imbed|length|lev|gravity|horizontal|vertical|clumps v | profile sides | segments n | "
    "base|tip r g b | length_profile|width_profile six numbers | fast on|off | visible on|off | export "
    "\"file.obj\" | save|open \"file.txt\"";

// Ties the word a user types to the member of GroomSettings it sets, so that groomSet needs one
// loop and no branch per setting.
struct GroomField
{
    const char* name;
    float GroomSettings::*field;
};

// A setting becomes available to "groom set" by a row here. groomInfo and the usage texts list the
// names separately and have to be extended by hand.
const GroomField kGroomFields[] = {
    {"preserve", &GroomSettings::preserve},     {"forward", &GroomSettings::forward},
    {"inverse", &GroomSettings::inverse},       {"stiffness", &GroomSettings::stiffness},
    {"springness", &GroomSettings::springness}, {"tolerance", &GroomSettings::tolerance},
    {"variations", &GroomSettings::variations},
};

// Refuses a subtool that is not strands before its groom data is read. The pieces of a strand lie
// between its rings, so 5 rings are reported as 4 pieces.
std::string groomInfo(ScriptEnv& env)
{
    Scene& s = *env.scene;
    if (!s.groomable()) throw Fail("this subtool is not strands (fibers accept makes them)");
    const GroomSub& g = tool(env).groom;
    const GroomSettings& gs = s.groom;
    return fmt("%u strands of %d pieces, mean length %.4g; preserve length %.3g, forward %.3g, inverse %.3g, "
               "stiffness %.3g, springness %.3g, collision tolerance %.3g, variations %.3g",
               unsigned(g.strands), g.rings - 1, double(s.groomMeanLength()), double(gs.preserve),
               double(gs.forward), double(gs.inverse), double(gs.stiffness), double(gs.springness),
               double(gs.tolerance), double(gs.variations));
}

// The value is checked before the name is looked up, and the scene is written only once a name
// matches, so a refused command changes nothing.
std::string groomSet(Scene& s, const Args& a)
{
    a.need(3, 3, "groom set preserve|forward|inverse|stiffness|springness|tolerance|variations v (0 to 1)");
    const float v = a.num(3);
    if (v < 0 || v > 1) throw Fail("the value is 0 to 1");
    const std::string name = lower(a[2]);
    for (const GroomField& f : kGroomFields)
        if (name == f.name) {
            // The member pointer from the table picks the field inside the scene's groom settings.
            s.groom.*f.field = v;
            return fmt("groom %s is %.3g", f.name, double(v));
        }
    throw Fail("unknown groom setting '" + a[2] + "'");
}

// Dabs a stroke of `length` over brush `radius` is cut into: one per quarter
// radius, rounded up, 1 to 400. Clamped as a float, so a long stroke over a
// tiny radius (an infinite quotient) stays defined.
int strokeSteps(float length, float radius)
{
    // A stroke 1 long with radius 0.5 gives 1 / 0.125 = 8 steps.
    const float n = std::ceil(length / (0.25f * radius));
    // Catches a length of zero, and also a quotient that is not a number, since every comparison
    // with that is false.
    if (!(n >= 1)) return 1;
    return n >= 400 ? 400 : int(n);
}

// `groom kind x y z [dx dy dz] [radius [strength]] [invert]`.
std::string groomStroke(ScriptEnv& env, const Args& a, int kind)
{
    // Index of the last word still to be read as a number. A closing "invert" is taken off first,
    // so the positions below don't depend on it.
    size_t last = a.size() - 1;
    bool invert = false;
    if (a.count() >= 2 && lower(a.words[last]) == "invert") {
        invert = true;
        --last;
    }
    // Words 2 to 4 are the centre, so last is at least 4. A direction, a radius and a strength
    // bring it to 9 at most.
    if (last < 4 || last > 9) throw Fail(std::string("usage: ") + kGroomUsage);
    const vec3 centre = a.v3(2);
    vec3 direction(0, 0, 0);
    // Index where the radius would stand: 5 straight after the centre, 8 after a direction. The
    // number of words decides: one or two numbers after the centre are radius and strength, three
    // or more begin with a direction.
    size_t opt = 5;
    if (last >= 7) {
        direction = a.v3(5);
        opt = 8;
    }
    // A radius or strength that was not typed comes from the current brush.
    const float radius = last >= opt ? a.num(opt) : env.brush.radius;
    const float strength = last >= opt + 1 ? a.num(opt + 1) : env.brush.intensity;
    // Checked before the stroke is opened, and needed because strokeSteps divides by the radius.
    if (!(radius > 0)) throw Fail("radius must be above 0");

    Scene& s = *env.scene;
    statusReply(s.groomBegin());
    const vec3 view(0, 0, -1), colour = env.brush.color;
    const bool mirror = env.brush.symX != 0;
    // A direction left out, or typed as 0 0 0, makes one dab without motion. This also keeps a
    // zero length out of the division into steps.
    if (direction == vec3(0, 0, 0)) {
        s.groomDabSym(kind, centre, vec3(0, 0, 0), view, radius, strength, invert, colour, mirror);
    } else {
        // n steps make n + 1 dabs, from the centre to centre + direction, both ends included. With
        // direction 1 0 0 and radius 0.5 that is 9 dabs, 0.125 apart. The first has no motion, as
        // nothing came before it. Each place is worked out from i / n rather than added up, so
        // rounding doesn't build up.
        const int n = strokeSteps(length(direction), radius);
        const vec3 motion = direction / float(n);
        for (int i = 0; i <= n; ++i)
            s.groomDabSym(kind, centre + direction * (float(i) / float(n)), i == 0 ? vec3(0, 0, 0) : motion, view,
                          radius, strength, invert, colour, mirror);
    }
    // Closes the stroke that groomBegin opened; the text it returns becomes the second half of the
    // reply.
    return std::string(groomLabel(kind)) + ": " + s.groomEnd(false);
}

// Runs fiberSync before reading anything, so that the counts and settings shown are those after
// it.
std::string fibersInfo(SubTool& t)
{
    t.fiberSync();
    const FiberSub& f = t.fibers;
    const FiberSettings& c = f.settings;
    return fmt("fibers preview %s: %zu strands, %zu polygons; max %.4g thousand, dev %.3g, by mask %.3g, by area "
               "%.3g, imbed %.3g, length %.3g, lev %.3g, gravity %.3g, horizontal %.3g, vertical %.3g, clumps %.3g, "
               "profile %d, segments %d, base %.3g %.3g %.3g, tip %.3g %.3g %.3g%s%s",
               f.preview ? "on" : "off", size_t(f.strandCount), f.mesh.faces.size(), double(c.max), double(c.dev),
               double(c.by_mask), double(c.by_area), double(c.imbed), double(c.length), double(c.lev),
               double(c.gravity), double(c.horizontal), double(c.vertical), double(c.clumps), c.profile,
               c.segments, double(c.base.x), double(c.base.y), double(c.base.z), double(c.tip.x), double(c.tip.y),
               double(c.tip.z), c.fast ? ", fast preview" : "", c.visible ? "" : ", hidden");
}

// A component that is not a number fails its comparisons, so such a colour is refused as well.
bool unitRange(vec3 c) { return c.x >= 0 && c.x <= 1 && c.y >= 0 && c.y <= 1 && c.z >= 0 && c.z <= 1; }

// The sub-words that change a setting of the fibers; the name is known.
std::string fiberSetting(Scene& s, FiberSettings& c, const Args& a, const std::string& sub)
{
    if (sub == "fast" || sub == "visible") {
        a.need(2, 2, "fibers fast|visible on|off");
        const bool on = a.onoff(2);
        const bool fast = sub == "fast";
        (fast ? c.fast : c.visible) = on;
        s.fiberChanged();
        if (fast) return on ? "fast preview: a tenth of the strands show" : "every strand shows";
        return on ? "the strands show" : "the strands are hidden";
    }
    if (sub == "max") {
        a.need(2, 2, "fibers max thousands (0.001 to 2000)");
        // Counted in thousands: 2.5 is reported as up to 2500 strands, and the lowest value,
        // 0.001, as 1.
        const float v = a.num(2);
        if (v < 0.001f || v > 2000) throw Fail("max fibers is 0.001 to 2000 (thousands)");
        c.max = v;
        s.fiberChanged();
        return fmt("up to %.0f strands", double(v) * 1000);
    }
    if (sub == "profile" || sub == "segments") {
        a.need(2, 2, "fibers profile sides (1 to 8) | segments n (1 to 16)");
        const int n = wholeNumber(a.num(2));
        const bool profile = sub == "profile";
        // One branch serves both words, but the upper limit differs: 8 sides for the profile, 16
        // for the segments.
        if (n < 1 || n > (profile ? 8 : 16))
            throw Fail(profile ? "profile is 1 (a flat ribbon) to 8 sides" : "segments are 1 to 16");
        (profile ? c.profile : c.segments) = n;
        s.fiberChanged();
        return fmt("%s %d", sub.c_str(), n);
    }
    if (sub == "base" || sub == "tip") {
        a.need(4, 4, "fibers base|tip r g b (0 to 1)");
        const vec3 v = a.v3(2);
        if (!unitRange(v)) throw Fail("a colour is three numbers from 0 to 1");
        (sub == "base" ? c.base : c.tip) = v;
        s.fiberChanged();
        return fmt("%s colour %.3g %.3g %.3g", sub.c_str(), double(v.x), double(v.y), double(v.z));
    }
    if (sub == "length_profile" || sub == "width_profile") {
        a.need(7, 7, "fibers length_profile|width_profile six numbers (0 to 1)");
        // The six numbers are gathered here first, so a bad one at the end leaves the old profile
        // whole.
        std::array<float, 6> v{};
        for (size_t i = 0; i < 6; ++i) {
            v[i] = a.num(2 + i);
            if (v[i] < 0 || v[i] > 1) throw Fail("a profile is six numbers from 0 to 1");
        }
        (sub == "length_profile" ? c.length_profile : c.width_profile) = v;
        s.fiberChanged();
        return sub + " set";
    }
    // The ten named numbers; max has its own sentences above.
    for (const fibers::Range& f : fibers::kRanges)
        if (sub == f.key && sub != "max") {
            a.need(2, 2, "fibers dev|by_mask|by_area|imbed|length|lev|gravity|horizontal|vertical|clumps v");
            const float v = a.num(2);
            // The limits come from the table row, and so does the member pointer used for writing.
            // Both ends of the range are allowed.
            if (v < f.lo || v > f.hi) throw Fail(fmt("%s is %g to %g", f.key, double(f.lo), double(f.hi)));
            c.*f.field = v;
            s.fiberChanged();
            return fmt("%s %.4g", f.key, double(v));
        }
    throw Fail("unknown fibers command: preview, accept, info, max, dev, by_mask, by_area, imbed, length, lev, "
               "gravity, horizontal, vertical, clumps, profile, segments, base, tip, length_profile, width_profile, "
               "fast, visible, export, save or open");
}

}  // namespace

// Sends info and set to their own functions and takes other words as a brush name. The word limit
// here is loose; groomSet and groomStroke check the exact count.
std::string wordGroom(ScriptEnv& env, const Args& a)
{
    a.need(1, 12, kGroomUsage);
    const std::string sub = lower(a[1]);
    if (sub == "info") return groomInfo(env);
    if (sub == "set") return groomSet(*env.scene, a);
    // The position at which the name matches is the kind number that groomStroke hands to the
    // scene.
    for (int k = 0; k < kGroomKinds; ++k)
        if (sub == groomName(k)) return groomStroke(env, a, k);
    throw Fail("unknown groom brush '" + a[1] +
               "'. Use comb, lengthen, clump, spike, twist, blow, turbulence, colorize or root");
}

// Handles the preview, the shading and the files here and leaves other sub-words to fiberSetting,
// which also reports the unknown ones. The limit of 8 words leaves room for the longest form, a
// profile with its six numbers.
std::string wordFibers(ScriptEnv& env, const Args& a)
{
    a.need(1, 8, kFibersUsage);
    Scene& s = *env.scene;
    const std::string sub = lower(a[1]);
    SubTool& t = tool(env);
    if (sub == "preview") {
        a.need(2, 2, "fibers preview on|off");
        return statusReply(s.fiberPreview(a.onoff(2)));
    }
    if (sub == "accept") return statusReply(s.fiberAccept());
    if (sub == "shading") {
        a.need(2, 2, "fibers shading on|off");
        // Without a display env.view is null, and it is written to just below.
        if (!env.view) throw Fail("there is no display in this mode");
        const bool on = a.onoff(2);
        // The switch lives in the view and alters no mesh, so every subtool that has a level is
        // marked as changed by hand. Empty slots in the list are skipped.
        env.view->strands = on;
        for (const auto& each : s.tools)
            if (each && each->hasLevel()) each->markAllChanged();
        return on ? "strands are lit as hair: by the way each strand runs, darker toward the roots and under other "
                    "fur"
                  : "strands are lit like any other surface";
    }
    if (sub == "info") return fibersInfo(t);
    if (sub == "export" || sub == "save" || sub == "open") {
        a.need(2, 2, "fibers export|save|open \"file\"");
        // The three file words share one path, resolved through env before the scene operation
        // gets it.
        const std::string path = resolvePath(env, a[2]);
        return statusReply(sub == "export" ? s.fiberExport(path)
                           : sub == "save" ? s.fiberSave(path)
                                           : s.fiberOpen(path));
    }
    return fiberSetting(s, t.fibers.settings, a, sub);
}
