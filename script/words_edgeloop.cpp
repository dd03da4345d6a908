// The clip, crease and edge-loop words: clipping by screen shapes and
// unclip with the clip options; tagging, untagging, counting and bevelling
// creased edges; loops along the mask border, the border of what shows and
// polygroup borders, panels, and deleting or lining up loops.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/screen_view.h"

#include "script/words.h"

namespace {

const char* const kCreaseUsage =
    "crease border | shown | angle [degrees] | groups | off shown|all|groups | level n | bevel width(1-100) "
    "[resolution] [constant] | count";
const char* const kEdgeloopUsage =
    "edgeloop masked | border [crisp] [displace n] | groups loops [polish n] [quads] | panels [loops n] [single] "
    "[append] [inner] [thickness n] [polish n] [ignoregroups] [regroup] [regrouploops] [bevel n] [elevation n] | "
    "delete|align angle aspect [partial] [groups]";

const char* const kClipUsage =
    "clip line x0 y0 x1 y1 [flip] | clip rect x0 y0 x1 y1 [flip] | clip circle cx cy radius [flip]  (screen 0-1; "
    "radius in heights) | clip unclip | clip bradius on|off | clip polygroup on|off | clip keep on|off";

// Word i as a whole number held to [lo, hi] (clamped before truncation).
int countIn(const Args& a, size_t i, float lo, float hi)
{
    // Converting a float outside the range of int is undefined, so the order matters. With limits
    // 1 and 12, 1e20 gives 12 and 2.9 gives 2.
    return int(std::clamp(a.num(i), lo, hi));
}

}  // namespace

std::string wordCrease(ScriptEnv& env, const Args& a)
{
    a.need(1, 1000, kCreaseUsage);
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string w = lower(a[1]);
    // These numbers are the modes creaseEdges takes. A word that is none of the four gives -1 and
    // goes on to the other sub-words.
    const int mode = w == "border" ? 0 : w == "shown" ? 1 : w == "angle" ? 2 : w == "groups" ? 3 : -1;
    if (mode >= 0) {
        // Only angle uses the degrees, with 30 when none are typed; the other modes pass 0.
        const float degrees = mode == 2 ? (a.count() >= 2 ? a.num(2) : 30.0f) : 0.0f;
        const int n = s.creaseEdges(mode, degrees);
        return fmt("%d polygon edges creased; %d tags in all", n, s.creaseCount());
    }
    if (w == "off") {
        if (a.count() < 2)
            throw Fail("crease off shown|all|groups");
        const std::string kind = lower(a[2]);
        // The numbering differs from the modes above: shown is 0 here but 1 there, and groups is 2
        // here but 3 there. The two lists cannot share one lookup.
        const int k = kind == "shown" ? 0 : kind == "all" ? 1 : kind == "groups" ? 2 : -1;
        if (k < 0)
            throw Fail("expected shown, all or groups");
        const int n = s.uncreaseEdges(k);
        return fmt("%d crease tags taken off; %d left", n, s.creaseCount());
    }
    if (w == "level") {
        a.need(2, 2, "crease level n (1-15)");
        // An out-of-range level is held to the nearest limit rather than refused, so 40 is stored
        // as 15 and the reply shows 15.
        t.creaseLevel = countIn(a, 2, 1, 15);
        // The setting is saved with the project.
        s.modified = 1;
        return fmt("creases hold for %d divides", t.creaseLevel);
    }
    if (w == "bevel") {
        if (a.count() < 2)
            throw Fail("crease bevel width(1-100) [resolution] [constant]");
        // At least three arguments are required so that the last word cannot be the width itself.
        const bool constant = a.count() >= 3 && lower(a.words.back()) == "constant";
        // Word 3 may be the resolution or already the word constant. "bevel 20 constant" uses
        // resolution 1, and "bevel 20 4 constant" uses 4. The width is a percentage, so 20 is
        // passed on as 0.2.
        const int resolution = a.count() >= 3 && lower(a[3]) != "constant" ? countIn(a, 3, 1, 12) : 1;
        const int n = s.bevelCreases(a.num(2) / 100, resolution, constant);
        if (n == 0)
            throw Fail("there are no creased edges to bevel");
        return fmt("creased edges bevelled: %d new polygons", n);
    }
    if (w == "count")
        return fmt("%d crease tags", s.creaseCount());
    throw Fail(std::string("usage: ") + kCreaseUsage);
}

// Each branch reads its options, makes one call on the scene and turns the returned count into the
// reply. Except for delete and align, a count of 0 is reported as a failure with a hint at what is
// needed.
std::string wordEdgeloop(ScriptEnv& env, const Args& a)
{
    a.need(1, 1000, kEdgeloopUsage);
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string w = lower(a[1]);
    if (w == "masked") {
        const int n = s.edgeloopMaskedBorder();
        if (n == 0)
            throw Fail("mask part of the model first");
        return fmt("cut along the edge of the mask: %d new points; the masked side is a polygroup", n);
    }
    if (w == "border") {
        // The displacement is typed in hundredths: "displace 50" passes 0.5, and leaving it out
        // passes 0.
        const float displace = wordNumber(a, "displace", 0) / 100;
        const int n = s.edgeLoopBorder(hasWord(a, "crisp"), displace);
        if (n == 0)
            throw Fail("hide part of the model first");
        return fmt("a ring of %d polygons along the border of what shows", n);
    }
    if (w == "groups") {
        if (a.count() < 2)
            throw Fail("edgeloop groups loops [polish n] [quads]");
        // Tested before the call so that a subtool with more than one level is refused with its
        // shape untouched.
        if (t.levels.size() > 1)
            throw Fail("the subtool has subdivision levels: delete them first");
        const float polish = wordNumber(a, "polish", 0) / 100;
        // The last argument is the reverse of the word: it is true unless quads was typed.
        const int n = s.groupsLoops(countIn(a, 2, 1, 8), polish, !hasWord(a, "quads"));
        if (n == 0)
            throw Fail("there is only one polygroup");
        return fmt("loops round every polygroup: %d polygons", n);
    }
    if (w == "panels") {
        PanelSet set;
        // The wide clamp only keeps the conversion to int defined; it sets no sensible number of
        // loops.
        set.loops = int(std::clamp(wordNumber(a, "loops", 2), -1e6f, 1e6f));
        // The option names the exception, so panels are double-sided unless single is typed.
        set.doubleSided = !hasWord(a, "single");
        set.append = hasWord(a, "append");
        set.inner = hasWord(a, "inner");
        set.ignoreGroups = hasWord(a, "ignoregroups");
        set.regroup = hasWord(a, "regroup");
        set.regroupLoops = hasWord(a, "regrouploops");
        // These four go into the set as typed, without the division by 100 that border and groups
        // apply to their displace and polish values.
        set.thickness = wordNumber(a, "thickness", 20);
        set.polish = wordNumber(a, "polish", 0);
        set.bevel = wordNumber(a, "bevel", 20);
        set.elevation = wordNumber(a, "elevation", 0);
        set.profile = {0.5f, 0.25f, 0.0f};
        const int n = s.panelLoops(set);
        if (n == 0)
            throw Fail("nothing shows to make panels of");
        return fmt("panels made: %d polygons on their faces", n);
    }
    if (w == "delete" || w == "align") {
        if (a.count() < 3)
            throw Fail("edgeloop delete|align angle aspect [partial] [groups]");
        // Both words run deleteLoops and differ by its last argument. Only delete is refused on a
        // subtool with several levels; align is let through.
        const bool align = w == "align";
        if (!align && t.levels.size() > 1)
            throw Fail("the subtool has subdivision levels: delete them first");
        const int n = s.deleteLoops(a.num(2), a.num(3), hasWord(a, "partial"), hasWord(a, "groups"), align);
        return align ? fmt("%d loops lined up", n) : fmt("%d loops taken out", n);
    }
    throw Fail(std::string("usage: ") + kEdgeloopUsage);
}

// Undoing a clip and setting the options work without a camera. Only the three shapes are given in
// screen coordinates, so the camera is checked after the other sub-words have returned.
std::string wordClip(ScriptEnv& env, const Args& a)
{
    a.need(1, 1000, kClipUsage);
    Scene& s = *env.scene;
    const std::string w = lower(a[1]);
    if (w == "unclip") {
        tool(env);
        const int n = s.unclip();
        if (n == 0)
            throw Fail("there is no clip to take back");
        return fmt("%d points taken back", n);
    }
    if (w == "bradius" || w == "polygroup" || w == "keep") {
        a.need(2, 2, "clip " + w + " on|off");
        const bool on = a.onoff(2);
        // The brush radius and polygroup options are kept in the script environment and are read
        // when a shape is clipped further down. Keep is stored in the scene instead, as 1 or 0.
        if (w == "bradius") {
            env.clipRadius = on;
            return on ? "clips press only within the brush radius of the line" : "clips press the whole side";
        }
        if (w == "polygroup") {
            env.clipGroups = on;
            return on ? "each clip makes a polygroup" : "clips leave the polygroups alone";
        }
        s.boolKeepSolid = on ? 1 : 0;
        return on ? "booleans hide the other solid" : "booleans use the other solid up";
    }
    // The shape number is passed on to clipScreen and also decides here how many numbers are
    // expected.
    const int shape = w == "line" ? 0 : w == "rect" ? 1 : w == "circle" ? 2 : -1;
    if (shape < 0)
        throw Fail(std::string("usage: ") + kClipUsage);
    if (!env.camera)
        throw Fail("there is no camera in this mode");
    tool(env);
    const bool flip = lower(a.words.back()) == "flip";
    const int k = a.count() - (flip ? 1 : 0);
    if (k != (shape == 2 ? 4 : 5))
        throw Fail(std::string("usage: ") + kClipUsage);
    const vec2 p0(a.num(2), a.num(3));
    // For a circle, word 4 is the radius, so the second point is only a placeholder.
    const vec2 p1 = shape == 2 ? vec2(0, 0) : vec2(a.num(4), a.num(5));
    const float radius = shape == 2 ? a.num(4) : 0.0f;
    // Stays 0 for a rectangle, a circle, or a line while the brush radius option is off.
    float band = 0;
    if (shape == 0 && env.clipRadius) {
        const Camera& c = *env.camera;
        // Turns the brush radius into a share of the view's extent at the camera's distance, which
        // is 2 * distance * tan(fov / 2). With a distance of 5 and a tangent of 0.5 the extent is
        // 5, so a radius of 0.5 gives 0.1. The lower limit prevents a division by zero.
        band = env.brush.radius / std::max(1e-6f, 2 * c.distance * std::tan(c.fov / 2));
    }
    const ScreenView view = screenView(*env.camera, env.aspect);
    const int n = s.clipScreen(view, env.aspect, shape, p0, p1, radius, flip, band, env.clipGroups);
    if (n == 0)
        throw Fail("nothing lay on the side that is clipped");
    return fmt("%d points clipped", n);
}
