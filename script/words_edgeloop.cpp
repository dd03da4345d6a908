// The crease and edge-loop words: tagging, untagging, counting and
// bevelling creased edges; loops along the mask border, the border of what
// shows and polygroup borders.
#include <algorithm>
#include <string>

#include "script/words.h"

namespace {

const char* const kCreaseUsage =
    "crease border | shown | angle [degrees] | groups | off shown|all|groups | level n | bevel width(1-100) "
    "[resolution] [constant] | count";
const char* const kEdgeloopUsage =
    "edgeloop masked | border [crisp] [displace n] | groups loops [polish n] [quads] | panels [loops n] [single] "
    "[append] [inner] [thickness n] [polish n] [ignoregroups] [regroup] [regrouploops] [bevel n] [elevation n] | "
    "delete|align angle aspect [partial] [groups]";

// Word i as a whole number held to [lo, hi] (clamped before truncation).
int countIn(const Args& a, size_t i, float lo, float hi)
{
    return int(std::clamp(a.num(i), lo, hi));
}

}  // namespace

std::string wordCrease(ScriptEnv& env, const Args& a)
{
    a.need(1, 1000, kCreaseUsage);
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string w = lower(a[1]);
    const int mode = w == "border" ? 0 : w == "shown" ? 1 : w == "angle" ? 2 : w == "groups" ? 3 : -1;
    if (mode >= 0) {
        const float degrees = mode == 2 ? (a.count() >= 2 ? a.num(2) : 30.0f) : 0.0f;
        const int n = s.creaseEdges(mode, degrees);
        return fmt("%d polygon edges creased; %d tags in all", n, s.creaseCount());
    }
    if (w == "off") {
        if (a.count() < 2)
            throw Fail("crease off shown|all|groups");
        const std::string kind = lower(a[2]);
        const int k = kind == "shown" ? 0 : kind == "all" ? 1 : kind == "groups" ? 2 : -1;
        if (k < 0)
            throw Fail("expected shown, all or groups");
        const int n = s.uncreaseEdges(k);
        return fmt("%d crease tags taken off; %d left", n, s.creaseCount());
    }
    if (w == "level") {
        a.need(2, 2, "crease level n (1-15)");
        t.creaseLevel = countIn(a, 2, 1, 15);
        // The setting is saved with the project.
        s.modified = 1;
        return fmt("creases hold for %d divides", t.creaseLevel);
    }
    if (w == "bevel") {
        if (a.count() < 2)
            throw Fail("crease bevel width(1-100) [resolution] [constant]");
        const bool constant = a.count() >= 3 && lower(a.words.back()) == "constant";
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
        const float displace = wordNumber(a, "displace", 0) / 100;
        const int n = s.edgeLoopBorder(hasWord(a, "crisp"), displace);
        if (n == 0)
            throw Fail("hide part of the model first");
        return fmt("a ring of %d polygons along the border of what shows", n);
    }
    if (w == "groups") {
        if (a.count() < 2)
            throw Fail("edgeloop groups loops [polish n] [quads]");
        if (t.levels.size() > 1)
            throw Fail("the subtool has subdivision levels: delete them first");
        const float polish = wordNumber(a, "polish", 0) / 100;
        const int n = s.groupsLoops(countIn(a, 2, 1, 8), polish, !hasWord(a, "quads"));
        if (n == 0)
            throw Fail("there is only one polygroup");
        return fmt("loops round every polygroup: %d polygons", n);
    }
    if (w == "panels" || w == "delete" || w == "align")
        throw Fail("edgeloop " + w + " is not built yet");
    throw Fail(std::string("usage: ") + kEdgeloopUsage);
}
