// The visibility, polygroup and extract words: what shows of the active
// subtool, its polygroups, and a new subtool from the masked area.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/screen_view.h"
#include "script/words.h"

namespace {

// Thrown at the end of wordVisibility, when no branch took the word.
const char* const kVisUsage =
    "usage: visibility box x0 y0 x1 y1 [hide] | lasso x y x y x y ... [hide] | invert | all | masked | unmasked | "
    "delete_hidden | info";
const char* const kGroupsUsage =
    "usage: polygroups auto | normals [degrees] | masked | visible | isolate <n|at x y> | mask <n|at x y> [others] | "
    "split | brush on|off | info";

// Word i held to lo..hi and divided by 100, or `fallback` without word i.
float percentArg(const Args& a, size_t i, float lo, float hi, float fallback)
{
    // The size test lets callers leave trailing words out. The fallback is returned as it is, so
    // callers give it as a fraction: 0.25f stands for 25 percent. With limits 0 and 100, a typed
    // 250 is held to 100 and gives 1.0.
    return a.size() > i ? std::clamp(a.num(i), lo, hi) / 100.0f : fallback;
}

// A box or lasso on the picture: only it stays showing, or with hide it is hidden.
std::string shapeWord(ScriptEnv& env, const Args& a, bool box)
{
    // The outline is in picture coordinates, which mean nothing without a camera to project the
    // mesh.
    if (!env.camera)
        throw Fail("this needs a camera");
    const std::string last = lower(a.words.back());
    const bool hide = a.count() > 1 && last == "hide";
    // k is the number of arguments without a trailing hide or show; show just spells out the
    // default. "box 10 10 90 90 hide" has six arguments, so k is 5: the word box and four numbers.
    const size_t k = size_t(a.count()) - ((a.count() > 1 && (hide || last == "show")) ? 1 : 0);
    std::vector<vec2> outline;
    if (box) {
        if (k != 5)
            throw Fail("usage: visibility box x0 y0 x1 y1 [hide]");
        const float x0 = a.num(2), y0 = a.num(3), x1 = a.num(4), y1 = a.num(5);
        // The corners go round the rectangle in order, so the outline does not cross itself.
        outline = {vec2(x0, y0), vec2(x1, y0), vec2(x1, y1), vec2(x0, y1)};
    } else {
        // One word plus two numbers a point makes k odd, and three points make 7. An even k means
        // an x without its y.
        if (k < 7 || k % 2 == 0)
            throw Fail("usage: visibility lasso x y  x y  x y ... [hide]   (three or more points)");
        for (size_t i = 2; i + 1 <= k; i += 2)
            outline.push_back(vec2(a.num(i), a.num(i + 1)));
    }
    // A negative result is the failure; 0 is a valid count and goes on to the message.
    const int n = env.scene->hideScreen(screenView(*env.camera, env.aspect), outline, hide);
    if (n < 0)
        throw Fail("no polygon that shows is wholly inside that shape. Check the camera");
    return fmt(hide ? "%d polygons hidden; " : "%d polygons hidden, what was inside stays; ", n) + showCount(env);
}

// Counts polygons by group number. The entries of m.groups also carry flags such as kHiddenBit, so
// they are masked first; otherwise a partly hidden group would be listed as two. The map gives the
// list in rising order of number.
std::string groupsInfo(const Mesh& m)
{
    std::map<int, size_t> sizes;
    for (uint32_t g : m.groups)
        ++sizes[int(g & kGroupMask)];
    std::string out = fmt("%zu group(s):", sizes.size());
    size_t shown = 0;
    for (const auto& [id, count] : sizes) {
        // The list stops after 24 groups, while the heading still gives the full number.
        if (shown++ == 24) {
            out += "\n  ...";
            break;
        }
        out += fmt("\n  %d (%zu polygons)", id, count);
    }
    return out;
}

}  // namespace

// Runs one visibility action, chosen by the squashed first argument. Most branches turn a count of
// 0 from the scene into a Fail, so a script learns that its step did nothing. Without an argument
// w is empty, matches no branch and ends at the usage text.
std::string wordVisibility(ScriptEnv& env, const Args& a)
{
    tool(env);
    Scene& s = *env.scene;
    const std::string w = a.count() > 0 ? squash(a[1]) : "";
    if (w == "all" || w == "showall") {
        // Nothing to show again is not a failure here, because the state asked for already holds.
        const int n = s.showAll();
        return n == 0 ? std::string("everything was showing already")
                      : fmt("%d polygons shown again; ", n) + showCount(env);
    }
    if (w == "invert") {
        if (s.invertVisible() == 0)
            throw Fail("everything is showing, so there is nothing to turn round");
        return "what showed is hidden, what was hidden shows; " + showCount(env);
    }
    if (w == "masked" || w == "unmasked") {
        const bool masked = w == "masked";
        // A count of 0 covers two cases, no polygon matching and all of them matching, which is
        // why the messages below name both.
        const int n = s.hideMasked(masked);
        if (n == 0)
            throw Fail(masked ? "no polygon is fully masked (or all of them are)"
                              : "no polygon is free of mask (or all of them are)");
        return fmt("%d polygons hidden; ", n) + showCount(env);
    }
    if (w == "grow" || w == "shrink" || w == "growall" || w == "outerring" || w == "showunmasked") {
        // The last arm has no test of its own: it stands for showunmasked because the if above
        // admits just these five words. A word added there needs its own arm here, or it would run
        // showUnmasked.
        const int n = w == "grow"       ? s.visGrow(false)
                      : w == "shrink"   ? s.visGrow(true)
                      : w == "growall"  ? s.visGrowAll()
                      : w == "outerring" ? s.visOuterRing()
                                         : s.showUnmasked();
        if (n == 0)
            throw Fail("that changes nothing here (or would hide everything)");
        return fmt("%d polygons changed; ", n) + showCount(env);
    }
    if (w == "deletehidden") {
        const int n = s.deleteHidden();
        if (n == 0)
            throw Fail("nothing is hidden");
        // The mesh is fetched again after the deletion, so the second number counts what is left.
        return fmt("%d hidden polygons deleted; %zu polygons left", n, tool(env).mesh().faces.size());
    }
    if (w == "info")
        return showCount(env);
    if (w == "box" || w == "lasso")
        return shapeWord(env, a, w == "box");
    throw Fail(kVisUsage);
}

std::string wordPolygroups(ScriptEnv& env, const Args& a)
{
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string w = a.count() > 0 ? squash(a[1]) : "";
    // Asks the scene afresh at the time of the call. The branches below store the result of their
    // change in n first and call this while building the message, so it reports the groups after
    // the change.
    auto groups = [&s] { return s.groupCount(); };
    if (w == "auto")
        return fmt("%d group(s): one for each separate piece", s.groupsAuto());
    if (w == "normals") {
        const float angle = a.size() > 2 ? a.num(2) : 30.0f;
        // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
        if (!(angle >= 1 && angle <= 179))
            throw Fail("the angle must be 1 to 179 degrees");
        const int n = s.groupsByNormals(angle);
        return fmt("%d group(s): neighbours within %.0f degrees of each other share one", n, double(angle));
    }
    if (w == "masked" || w == "maskedclear") {
        const int n = s.groupMasked();
        if (n == 0)
            throw Fail("no polygon is fully masked");
        if (w == "masked")
            return fmt("the %d masked polygons are a new group; %d group(s) now", n, groups());
        // The mask is cleared last because groupMasked needs it to pick the polygons. When nothing
        // was masked, the Fail above has already left.
        s.maskClear();
        return fmt("the %d masked polygons are a new group and the mask is cleared", n);
    }
    if (w == "mergesimilar") {
        const int n = s.groupsMergeSimilar();
        return fmt("%d polygons changed group; %d group(s) now", n, groups());
    }
    if (w == "mergestray") {
        const int n = s.groupsMergeStray(percentArg(a, 2, 0, 100, 0.25f));
        return fmt("%d polygons of stray groups joined their neighbours; %d group(s) now", n, groups());
    }
    if (w == "cover") {
        if (a.count() < 2)
            throw Fail("polygroups cover coverage(2-100) [cluster 0-100]");
        // The count check above guarantees the coverage word, so just the cluster fallback can
        // come into play: "cover 40" passes 0.4 and 1.
        const int n = s.groupVisibleCover(percentArg(a, 2, 2, 100, 1), percentArg(a, 3, 0, 100, 1));
        return fmt("%d polygons regrouped; %d group(s) now", n, groups());
    }
    if (w == "front") {
        if (!env.camera)
            throw Fail("there is no view");
        bool additive = false;
        float angle = 60;
        // The options may come in either order: "front 45 additive" and "front additive 45" do the
        // same. A word other than additive is read as the angle, and the last one given wins.
        for (size_t i = 2; i < a.size(); ++i) {
            if (lower(a.words[i]) == "additive")
                additive = true;
            else
                angle = a.num(i);
        }
        const int n = s.groupFront(env.camera->forward(), angle, additive);
        if (n == 0)
            throw Fail("no polygon faces the view within that angle");
        return fmt("the %d polygons that face the view are a group; %d group(s) now", n, groups());
    }
    if (w == "frompaint" || w == "frommask") {
        const float tolerance = percentArg(a, 2, 0, 100, 0.3f);
        // The tolerance reaches the scene as a fraction, 0.3 when it is left out.
        const int n = w == "frompaint" ? s.groupsFromPaint(tolerance) : s.groupsFromMask(tolerance);
        return fmt("%d polygons regrouped; %d group(s) now", n, groups());
    }
    if (w == "visible") {
        const int n = s.groupVisible();
        return fmt("the %d polygons that show are a new group; %d group(s) now", n, groups());
    }
    if (w == "morvsub") {
        // The result has three meanings: 0 is a failure, below 0 says the groups were turned back
        // into plain ones, and above 0 is the number of polygons in the cutting group.
        const int n = s.groupAsMorvSub();
        if (n == 0)
            throw Fail("nothing shows");
        if (n < 0)
            return "the shown groups are plain groups again";
        return fmt("%d shown polygons are a cutting group: MorvMesh cuts them out of the rest", n);
    }
    if (w == "isolate") {
        const int g = groupArg(env, a);
        if (s.isolateGroup(g) == 0)
            throw Fail("there is no such group, or it is all there is");
        return fmt("group %d: ", g) + showCount(env);
    }
    if (w == "mask") {
        // "others" counts just as the last word, and it turns the choice round: the named group
        // stays free and the rest is masked.
        const bool others = a.count() >= 2 && lower(a.words.back()) == "others";
        const int g = groupArg(env, a);
        const int n = s.maskGroup(g, others);
        if (n == 0)
            throw Fail("there is no such group");
        // The view is optional, so a script can also mask without one.
        if (env.view)
            env.view->mask = 1;
        return others ? fmt("everything but group %d is masked (%d points)", g, n)
                      : fmt("group %d is masked (%d points)", g, n);
    }
    if (w == "split") {
        // The result is the number of subtools made from this one, so below 2 there was nothing to
        // divide. The total in the message also counts the scene's other subtools.
        const int n = s.splitGroups();
        if (n < 2)
            throw Fail("the subtool has only one group, so there is nothing to split");
        return fmt("split into %d subtools, one for each group (%zu subtools now)", n, s.tools.size());
    }
    if (w == "brush") {
        a.need(2, 2, "polygroups brush on|off");
        const bool on = a.onoff(2);
        // This changes a brush setting and leaves the groups of the mesh alone.
        env.brush.oneGroup = on ? 1 : 0;
        return on ? "strokes stay in the polygroup they start on" : "strokes cross polygroups";
    }
    // Unlike wordVisibility, no argument at all means info here.
    if (w == "info" || w.empty())
        return groupsInfo(t.mesh());
    throw Fail(kGroupsUsage);
}

// Makes a new subtool from the masked area, with the one argument as its thickness. Success is
// judged by whether the scene's list of subtools grew, so the size has to be read before the call
// to extract.
std::string wordExtract(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "extract thickness");
    tool(env);
    Scene& s = *env.scene;
    const size_t before = s.tools.size();
    s.extract(a.num(1));
    if (s.tools.size() == before)
        throw Fail("nothing is masked, so there is nothing to extract");
    // active counts from 0 and the message from 1, so index 2 is reported as subtool 3. Both
    // numbers describe the subtool that is active after the extraction.
    return fmt("extracted subtool %d (%zu polygons)", s.active + 1, tool(env).mesh().faces.size());
}
