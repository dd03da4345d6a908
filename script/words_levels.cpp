// Subdivision levels and the two previews: divide, level, lower, higher,
// delete_lower, delete_higher, live_subdivision, dozod and vazedezar.
#include <algorithm>
#include <cmath>

#include "core/sysmem.h"
#include "ops/vazedezar.h"
#include "script/words.h"

namespace {

// t.level counts from 0, so the lowest level reads as level 1.
std::string levelReply(const SubTool& t)
{
    return fmt("level %d, %zu polygons", t.level + 1, t.mesh().faces.size());
}

// A percentage word held to 0..100 and given as a fraction.
float fraction(const Args& a, size_t i)
{
    // Held to the range before dividing: 25 gives 0.25 and 150 gives 1.
    return std::clamp(a.num(i), 0.0f, 100.0f) / 100.0f;
}

}  // namespace

std::string wordDivide(ScriptEnv& env, const Args& a)
{
    a.need(0, 2, "divide [times] [flat]   or   divide check");
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    // Only reports, and returns before the dividing loop.
    if (a.count() == 1 && lower(a[1]) == "check") {
        uint64_t P = 0;
        const std::string reason = s.divideCheck(&P);
        const double F = double(freeMemoryBytes());
        // Reckons 150 bytes a polygon and 1e9 bytes a GB: 4 million polygons are shown as 0.6 GB.
        return fmt("the next divide would make %.2f million polygons and needs about %.1f GB of memory; %.1f GB is "
                   "free. ",
                   double(P) / 1e6, double(P) * 150 / 1e9, F / 1e9) +
               (reason.empty() ? "It fits" : "It cannot: " + reason);
    }
    bool flat = false;
    int times = 1;
    // The number and flat may come in either order, so "divide 2 flat" and "divide flat 2" do the
    // same.
    for (size_t i = 1; i < a.size(); ++i) {
        if (lower(a[i]) == "flat") {
            flat = true;
            continue;
        }
        // Held to the range as a float: truncation would be undefined far out.
        const float v = a.num(i);
        // The test is written as a negation so that NaN fails it too. 6.9 passes and is cut to 6.
        if (!(v >= 1 && v < 7))
            throw Fail("times must be 1 to 6");
        times = int(v);
    }
    // A divide counts as made when the list of levels has grown; otherwise the scene's status text
    // is the error. Levels made earlier in the loop stay: if the third of four divides fails, the
    // first two are kept.
    for (int k = 0; k < times; ++k) {
        const size_t before = t.levels.size();
        s.divide(!flat);
        if (t.levels.size() <= before)
            throw Fail(s.status);
    }
    return levelReply(t);
}

std::string wordLevel(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "level n");
    SubTool& t = tool(env);
    const float v = a.num(1);
    const size_t L = t.levels.size();
    // With three levels this takes 1 up to just under 4, so 3.7 means level 3. Testing before the
    // cast keeps NaN and huge values away from int().
    if (!(v >= 1 && v < float(L) + 1))
        throw Fail(fmt("level must be 1 to %zu", L));
    const int n = int(v);
    // At most one of the two loops moves: the first stops at or below n, and the second runs only
    // from above it. The reply names the level reached, which may fall short of n.
    Scene& s = *env.scene;
    // A step that cannot be made ends the walk.
    while (t.level + 1 < n && s.higher()) {}
    while (t.level + 1 > n && s.lower()) {}
    return levelReply(t);
}

std::string wordLowerHigher(ScriptEnv& env, const Args& a)
{
    SubTool& t = tool(env);
    // One function serves both words, and the word typed picks the direction. squash gives the
    // form compared with here, as it does for delete_lower below.
    const bool up = squash(a[0]) == "higher";
    if (!(up ? env.scene->higher() : env.scene->lower()))
        throw Fail(up ? "already at the highest level" : "already at the lowest level");
    return fmt("level %d", t.level + 1);
}

std::string wordDeleteLevels(ScriptEnv& env, const Args& a)
{
    tool(env);
    if (squash(a[0]) == "deletelower") {
        env.scene->deleteLower();
        return "lower levels deleted";
    }
    env.scene->deleteHigher();
    return "higher levels deleted";
}

std::string wordLiveSubdivision(ScriptEnv& env, const Args& a)
{
    a.need(1, 5, "live_subdivision on [smooth n] [flat n]   or   live_subdivision off|apply");
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string w = lower(a[1]);
    if (w == "apply") {
        std::string message;
        if (!s.applyLiveSubdivision(message))
            throw Fail(message);
        return s.status;
    }
    // Hands the present smooth and flat back to the scene, so turning the preview off asks for no
    // other values.
    if (w == "off")
        return s.liveSubdivision(false, t.live.smooth, t.live.flat);
    if (w != "on")
        throw Fail("expected on, off or apply, got '" + a[1] + "'");
    // While the preview is on, a setting that is not named keeps its value: "on smooth 3" leaves
    // flat alone. From off, the start is smooth 2 and flat 0.
    int smooth = t.live.on ? t.live.smooth : 2;
    int flat = t.live.on ? t.live.flat : 0;
    for (size_t i = 2; i + 1 < a.size(); i += 2) {
        const int v = wholeNumber(a.num(i + 1));  // the scene holds it to its range
        const std::string word = lower(a[i]);
        if (word == "smooth")
            smooth = v;
        else if (word == "flat")
            flat = v;
        else
            throw Fail("expected smooth n or flat n, got '" + a[i] + "'");
    }
    // The loop above reads whole pairs and passes over a last word that has no number. "on" plus
    // pairs is an odd count, so an even one, such as "on smooth", is caught here.
    if (a.count() % 2 == 0)
        throw Fail("usage: live_subdivision on [smooth n] [flat n]");
    return statusReply(s.liveSubdivision(true, smooth, flat));
}

std::string wordDozod(ScriptEnv& env, const Args& a)
{
    // Nine is the level count plus four pairs of name and value.
    a.need(1, 9, "dozod levels(0-4) [coverage n] [constant on|off] [bevel n] [chamfer n]   (n: 0-100)");
    SubTool& t = tool(env);
    SubTool::LiveSub& live = t.live;
    // Every word is read before anything is stored: a failing line leaves
    // the settings and the preview as they were.
    const int levels = int(std::clamp(a.num(1), 0.0f, 4.0f));
    // Starting from the stored settings lets a line change one of them and keep the rest.
    float coverage = live.dozodCoverage, bevel = live.dozodBevel, chamfer = live.dozodChamfer;
    uint8_t constant = live.dozodConstant;
    for (size_t i = 2; i + 1 < a.size(); i += 2) {
        const std::string word = lower(a[i]);
        if (word == "coverage")
            coverage = fraction(a, i + 1);
        else if (word == "bevel")
            bevel = fraction(a, i + 1);
        else if (word == "chamfer")
            chamfer = fraction(a, i + 1);
        else if (word == "constant")
            constant = a.onoff(i + 1) ? 1 : 0;
        else
            throw Fail("expected coverage, constant, bevel or chamfer, got '" + a[i] + "'");
    }
    live.dozod = levels;
    live.dozodCoverage = coverage;
    live.dozodBevel = bevel;
    live.dozodChamfer = chamfer;
    live.dozodConstant = constant;
    // The settings are saved with the project.
    env.scene->modified = 1;
    // Keep this after the settings are stored and before the reply reads live.preview.
    t.liveSync();
    t.markAllChanged();
    // The settings are already stored here, so they are kept even while Live Subdivision is off.
    if (!live.on)
        return fmt("Quick Grid %d (it shows once Live Subdivision is on)", levels);
    // back() on an empty preview would be undefined, so the polygons of t.shown() are counted
    // then.
    const size_t shown = live.preview.empty() ? t.shown().faces.size() : live.preview.back().faces.size();
    return fmt("Quick Grid %d: showing %zu polygons", levels, shown);
}

std::string wordVazedEzar(ScriptEnv& env, const Args& a)
{
    a.need(1, 4, "vazedezar on tile [size n]   or   vazedezar off|apply");
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string w = lower(a[1]);
    if (w == "apply") {
        std::string message;
        if (!s.applyVazedEzar(message))
            throw Fail(message);
        return s.status;
    }
    if (w == "off")
        return s.vazedEzar(false, 0, 1);
    if (w != "on")
        throw Fail("expected on, off or apply, got '" + a[1] + "'");
    // "on" without a tile or size keeps the current ones while the effect is on; from off it
    // starts with tile 0 at size 1.
    int kind = t.micro.on ? t.micro.kind : 0;
    float size = t.micro.on ? t.micro.size : 1;
    for (size_t i = 2; i < a.size(); ++i) {
        if (lower(a[i]) == "size") {
            if (i + 1 >= a.size())
                throw Fail("size needs a number");
            // Steps past the number so that the loop does not take it for a tile name.
            size = a.num(++i);
            continue;
        }
        // Every word but size is looked up as a tile, and a negative result means there is no such
        // name. If two tiles are given, the later one counts.
        kind = micro::tileFromName(lower(a[i]));
        if (kind < 0)
            throw Fail("unknown tile '" + a[i] + "': studs, scales, chain, weave or plates");
    }
    return statusReply(s.vazedEzar(true, kind, size));
}
