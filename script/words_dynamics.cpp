// The dynamics word: runs, stops, sets and reports the cloth simulation.
#include <cmath>
#include <string>

#include "script/words.h"

namespace {

const char* const kUsage =
    "dynamics run steps | stop | iterations n | strength|firmness v | gravity on|off [strength] | direction x y z | "
    "floor on|off|y | collide on|off | self on|off | shrink on|off | expand on|off | on_masked on|off | liquify "
    "on|off | mode none|inflate|deflate|expand|contract [amount] | max_points n | info";

// The position of a name is the mode number kept in the settings. Info prints by it, and setting
// looks names up by it and picks the amount to write, so the order here cannot change alone.
const char* const kModeNames[5] = {"none", "inflate", "deflate", "expand", "contract"};

// An on/off switch of the settings with its two sentences.
struct Switch
{
    const char* word;
    // A pointer to member, so that one loop in setting can write whichever bool the matching row
    // names.
    bool DynSettings::*field;
    const char* on;
    const char* off;
};

// A new row is enough to make a new switch word work. The usage texts and the info report name the
// switches separately and need their own entry.
const Switch kSwitches[] = {
    {"collide", &DynSettings::collide, "the cloth bumps into the other subtools",
     "the cloth passes through the other subtools"},
    {"self", &DynSettings::selfCollision, "the cloth bumps into itself", "the cloth passes through itself"},
    {"shrink", &DynSettings::allowShrink, "edges may get shorter: the cloth wrinkles",
     "edges keep their length when pushed together"},
    {"expand", &DynSettings::allowExpand, "edges may get longer: the cloth stretches",
     "edges keep their length when pulled"},
    {"on_masked", &DynSettings::onMasked, "only the masked points move", "the masked points stay, the rest moves"},
    {"liquify", &DynSettings::liquify, "the cloth flows: it hardly keeps its polygons' sizes",
     "the cloth keeps its polygons' sizes"},
};

const char* onOff(bool on) { return on ? "on" : "off"; }
const char* allowed(bool on) { return on ? "allowed" : "not allowed"; }

// Only reads the scene, which lets wordDynamics answer info without stopping a run.
std::string info(const Scene& s)
{
    const DynSettings& d = s.dyn;
    // The range test guards the array index; a mode outside 0 to 4 is reported as none.
    const char* mode = d.mode >= 0 && d.mode <= 4 ? kModeNames[d.mode] : "none";
    return fmt("dynamics: iterations %d, strength %.3g, firmness %.3g, gravity %s (strength %.3g, direction %.3g %.3g "
               "%.3g), floor %s, other subtools %s, self collision %s, shrink %s, expand %s, on masked %s, liquify "
               "%s, mode %s, max points %d, steps so far %d",
               d.iterations, double(d.strength), double(d.firmness), onOff(d.gravity), double(d.gravityStrength),
               double(d.direction.x), double(d.direction.y), double(d.direction.z), onOff(d.floorCollision),
               onOff(d.collide), onOff(d.selfCollision), allowed(d.allowShrink), allowed(d.allowExpand),
               onOff(d.onMasked), onOff(d.liquify), mode, d.maxPoints, s.dynSteps);
}

// The sub-words that set something; the run is already stopped.
std::string setting(Scene& s, const Args& a, const std::string& sub)
{
    DynSettings& d = s.dyn;
    if (sub == "iterations") {
        a.need(2, 2, "dynamics iterations n (1 to 64)");
        // The count becomes a whole number first and is then tested, so the limits apply to the
        // value that is stored.
        const int n = wholeNumber(a.num(2));
        if (n < 1 || n > 64) throw Fail("iterations are 1 to 64");
        d.iterations = n;
        return fmt("iterations %d", n);
    }
    if (sub == "strength" || sub == "firmness") {
        a.need(2, 2, "dynamics strength|firmness v");
        const float v = a.num(2);
        // One branch serves both words. The flag picks the range, 0 to 4 for strength and 0 to 1
        // for firmness, and then the field that the assignment below writes to.
        const bool strength = sub == "strength";
        if (strength && (v < 0 || v > 4)) throw Fail("strength is 0 to 4");
        if (!strength && (v < 0 || v > 1)) throw Fail("firmness is 0 to 1");
        (strength ? d.strength : d.firmness) = v;
        return fmt("%s %.3g", sub.c_str(), double(v));
    }
    if (sub == "gravity") {
        a.need(2, 3, "dynamics gravity on|off [strength]");
        d.gravity = a.onoff(2);
        // The strength is optional. "gravity on" by itself keeps the strength set earlier, and the
        // reply shows which one is in force.
        if (a.count() == 3) {
            const float v = a.num(3);
            if (v < 0 || v > 10) throw Fail("gravity strength is 0 to 10");
            d.gravityStrength = v;
        }
        return fmt("gravity %s, strength %.3g", onOff(d.gravity), double(d.gravityStrength));
    }
    if (sub == "direction") {
        a.need(4, 4, "dynamics direction x y z");
        const vec3 v = a.v3(2);
        // In double: three large finite numbers must not square to infinity.
        const double x = v.x, y = v.y, z = v.z, len2 = x * x + y * y + z * z;
        // The limit is on the squared length, so vectors shorter than about 0.000001 are refused
        // and the division below never meets a zero length.
        if (len2 < 1e-12) throw Fail("the direction cannot be 0 0 0");
        const double len = std::sqrt(len2);
        // Stored with length 1: "direction 0 0 -2" has a squared length of 4, is divided by 2 and
        // kept as 0 0 -1. The typed length therefore does not affect the pull, which has its own
        // strength setting.
        d.direction = vec3(float(x / len), float(y / len), float(z / len));
        return fmt("things fall toward %.3g %.3g %.3g", double(d.direction.x), double(d.direction.y),
                   double(d.direction.z));
    }
    if (sub == "floor") {
        a.need(2, 2, "dynamics floor on|off|height");
        const std::string w = lower(a[2]);
        // The two words are tried before the argument is read as a number, since a.num is meant
        // for a height.
        if (w == "on" || w == "off") {
            d.floorCollision = w == "on";
            // Plain on drops a fixed height given earlier, while off leaves that flag as it was. A
            // number, handled below, turns the floor on, marks it as fixed and stores the height.
            if (d.floorCollision) d.floorAtHeight = false;
            return "floor collision " + w;
        }
        const float y = a.num(2);
        d.floorCollision = true;
        d.floorAtHeight = true;
        d.floorHeight = y;
        return fmt("the floor is at height %.4g", double(y));
    }
    // A word that matches no row falls through to the sub-words below.
    for (const Switch& sw : kSwitches)
        if (sub == sw.word) {
            a.need(2, 2, "dynamics collide|self|shrink|expand|on_masked|liquify on|off");
            const bool on = a.onoff(2);
            d.*sw.field = on;
            return on ? sw.on : sw.off;
        }
    if (sub == "mode") {
        a.need(2, 3, "dynamics mode none|inflate|deflate|expand|contract [amount]");
        const std::string w = lower(a[2]);
        int mode = -1;
        for (int k = 0; k < 5; ++k)
            if (w == kModeNames[k]) mode = k;
        if (mode < 0) throw Fail("expected none, inflate, deflate, expand or contract");
        d.mode = mode;
        // None has no amount of its own, so a number typed after it is not used. For the other
        // modes, leaving the number out keeps the amount stored before.
        if (a.count() == 3 && mode != 0) {
            const float v = a.num(3);
            if (v < 0 || v > 10) throw Fail("the amount is 0 to 10");
            // Same order as kModeNames but without none, hence the index of mode - 1. "mode expand
            // 2" finds mode 3 and writes 2 through amounts[2], the expand amount.
            float* amounts[4] = {&d.inflateAmount, &d.deflateAmount, &d.expandAmount, &d.contractAmount};
            *amounts[mode - 1] = v;
        }
        return "mode " + w;
    }
    if (sub == "max_points") {
        a.need(2, 2, "dynamics max_points n");
        const int n = wholeNumber(a.num(2));
        if (n < 1000 || n > 5000000) throw Fail("max points is 1000 to 5000000");
        d.maxPoints = n;
        return fmt("models of up to %d points can be simulated", n);
    }
    throw Fail("unknown dynamics command: run, stop, info, iterations, strength, firmness, gravity, direction, floor, "
               "collide, self, shrink, expand, on_masked, liquify, mode or max_points");
}

}  // namespace

// Splits the sub-words by what they do to a run: run advances it, stop ends it, info leaves it
// alone, and whatever remains is taken as a setting, which ends the run first.
std::string wordDynamics(ScriptEnv& env, const Args& a)
{
    a.need(1, 5, kUsage);
    Scene& s = *env.scene;
    const std::string sub = lower(a[1]);
    if (sub == "run") {
        a.need(2, 2, "dynamics run steps (1 to 2000; 60 steps are one second)");
        const int steps = wholeNumber(a.num(2));
        // The count is checked before the subtool is asked for or a step is made, so a refused
        // number leaves the simulation where it was.
        if (steps < 1 || steps > 2000) throw Fail("steps are 1 to 2000");
        tool(env);
        return statusReply(s.dynStep(steps));
    }
    if (sub == "stop") {
        s.dynStop();
        return "the simulation is stopped: the next run starts afresh from the model as it is";
    }
    // Has to stay above the dynStop call below; otherwise asking for a report would end the run.
    if (sub == "info") return info(s);
    // This comes before the setting is parsed, so the run is ended even when the value or the
    // sub-word is then refused. The next run starts afresh with the settings as they stand.
    s.dynStop();
    return setting(s, a, sub);
}
