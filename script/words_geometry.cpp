// The geometry and subtool words: solid builders, booleans, topology
// repairs, checks, position and size, levels rebuilt or frozen, the Cage
// switch; and the operations on the subtool list, remeshing and projecting
// across subtools, extracting.
#include <cmath>
#include <string>

#include "script/words.h"

namespace {

// The sub-words are spelled here with underscores, but wordGeometry compares them after squash,
// without underscores: morv_polish is matched as "morvpolish". A new sub-word needs both
// spellings.
const char* const kGeometryUsage =
    "geometry morv_polish [max] [sharp] [soft] [rsharp] [rsoft] [edge] [surface] | morvmesh res [group] [project] "
    "[polish] [blur n] | boolean add|sub|and [res] [exact|cells] | exact on|off | shell thickness [res] | silhouette "
    "[res] [polish] | optimize | merge_tris | weld | unweld_groups | delete_side x|y|z | equalize | check | fix | "
    "position x y z | size x y z | reconstruct | freeze | unfreeze | cage on|off";
const char* const kSubtoolUsage =
    "subtool reorder | levels low|high | append|insert shape | delete_others | delete_all | split "
    "hidden|masked|unmasked|parts|similar | merge visible [weld]|similar | remesh_all [res] [polish] [nogroups] | "
    "project_all [dist] [mean] [blur] [shell] [farthest] [outer] [inner] | extract thickness [smooth] [double] "
    "[tcorner] [tborder] | accept";

// Word i as a resolution: checked as a number in lo..hi before it becomes
// an integer (truncated).
int resolutionAt(const Args& a, size_t i, int lo, int hi)
{
    const float v = a.num(i);
    // Checked as a float because converting a number outside the int range is undefined. The upper
    // test is against hi + 1, so with 8 to 400 a value of 400.9 passes and becomes 400, while 401
    // and 7.9 are refused. A value that is not a number fails as well.
    if (!(v >= float(lo) && v < float(hi) + 1))
        throw Fail(fmt("the resolution must be %d to %d", lo, hi));
    return int(v);
}

// An operation's refusal left in the status, without its "error: " mark.
std::string refusalOf(const std::string& status)
{
    // A status shorter than seven characters, even an empty one, simply doesn't match and comes
    // back whole.
    return status.compare(0, 7, "error: ") == 0 ? status.substr(7) : status;
}

// Fails, changing nothing, when moving t's current level to that centre and
// size would carry a point out of the float range.
void needFiniteBox(const SubTool& t, vec3 centre, vec3 size)
{
    vec3 lo, hi;
    t.mesh().bounds(lo, hi);
    for (int k = 0; k < 3; ++k) {
        const float e = hi[k] - lo[k];
        // An axis with almost no extent keeps scale 1 and its own half width, which avoids
        // dividing by zero on a flat mesh. Otherwise an extent of 2 brought to size 6 gives scale
        // 3 and half 3, so around a centre of 1 the axis runs from -2 to 4.
        const float scale = e > 1e-9f ? std::fmax(size[k], 1e-6f) / e : 1.0f;
        const float half = e > 1e-9f ? size[k] * 0.5f : e * 0.5f;
        // The scale is tested apart from the box ends because it can overflow while they stay
        // finite: an extent of 1e-8 brought to size 1e38 needs a factor of 1e46, beyond a float.
        if (!std::isfinite(scale) || !std::isfinite(centre[k] + half) || !std::isfinite(centre[k] - half))
            throw Fail("that box is too large: a point would leave the number range. Nothing changed");
    }
}

// Tries the exact cut when it is chosen, and falls back to the cell rebuild when that gives no
// solid. Both work on the scene and take the same op number: 0 adds, 1 subtracts, 2 intersects.
std::string booleanWord(Scene& s, const Args& a)
{
    if (a.count() < 2)
        throw Fail("geometry boolean add|sub|and [res] [exact|cells]");
    const std::string w = lower(a[2]);
    const int op = w == "add" ? 0 : w == "sub" ? 1 : w == "and" ? 2 : -1;
    if (op < 0)
        throw Fail("expected add, sub or and");
    // The scene's switch, set by "geometry exact", is only the starting choice. The words exact
    // and cells override it for this one call and don't write it back.
    bool exact = s.boolCutPolygons != 0;
    int resolution = 96;
    // Options come in free order and the last one wins. A word that is neither exact nor cells
    // must be a resolution.
    for (size_t i = 3; i < a.size(); ++i) {
        const std::string o = lower(a[i]);
        if (o == "exact")
            exact = true;
        else if (o == "cells")
            exact = false;
        else
            resolution = resolutionAt(a, i, 8, 400);
    }
    std::string reason;
    if (exact) {
        // A result below 1 means no exact cut was made. reason is kept for the reply, and the code
        // goes on to the cells at the given resolution, or 96.
        const int n = s.exactBoolean(op, reason);
        if (n >= 1)
            return fmt("cut exactly: one solid of %d polygons, sharp edges kept", n);
    }
    const int n = s.morvBoolean(op, resolution);
    if (n == 0)
        throw Fail("put the other solid right below this one, overlapping");
    std::string reply = fmt("rebuilt from cells: one solid of %d polygons", n);
    // Tells a user who asked for an exact cut why the result came from cells instead. When cells
    // were chosen from the start, reason is still empty and nothing is added.
    if (exact && !reason.empty())
        reply += " (" + reason + ")";
    return reply;
}

}  // namespace

// Finds the sub-word in a chain of branches that each return or throw, so the usage text at the
// end is reached only by an unknown one. The scene operations report a refusal as 0 or false, and
// the branches turn that into a Fail with a message for the user.
std::string wordGeometry(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1)
        throw Fail(std::string("usage: ") + kGeometryUsage);
    Scene& s = *env.scene;
    const std::string sub = squash(a[1]);
    // Handled ahead of the tool(env) call because it only sets a field of the scene and works on
    // no subtool.
    if (sub == "cage") {
        a.need(2, 2, "geometry cage on|off");
        s.cage = a.onoff(2) ? 1 : 0;
        return std::string("Cage ") + (s.cage ? "on" : "off");
    }
    SubTool& t = tool(env);
    if (sub == "morvpolish") {
        // set starts with its default values, and only the fields for which a number was typed are
        // replaced.
        MorvPolishSet set;
        // The order must match both the usage text and the divisors in scale. "morv_polish 30 50"
        // sets maxAngle to 30 and sharp to 50 / 100 = 0.5, and leaves the other five at their
        // defaults.
        float* const fields[] = {&set.maxAngle, &set.sharp, &set.soft, &set.rsharp, &set.rsoft, &set.edge,
                                 &set.surface};
        const float scale[] = {1, 100, 100, 1, 1, 100, 100};
        // Stops at the seventh field or at the last word, whichever comes first.
        for (size_t k = 0; k < 7 && k + 2 < a.size(); ++k)
            *fields[k] = a.num(k + 2) / scale[k];
        if (!s.morvPolish(set))
            throw Fail("there is nothing to polish");
        return "Morv Polish done";
    }
    if (sub == "morvmesh") {
        if (a.count() < 2)
            throw Fail("geometry morvmesh res [group] [project] [polish] [blur n]");
        const int resolution = resolutionAt(a, 2, 8, 400);
        bool group = false, project = false, polish = false;
        // This is 10 on the scale the user types, since a typed blur is divided by 100.
        float blur = 0.1f;
        for (size_t i = 3; i < a.size(); ++i) {
            const std::string o = lower(a[i]);
            if (o == "group")
                group = true;
            else if (o == "project")
                project = true;
            else if (o == "polish")
                polish = true;
            else if (o == "blur") {
                if (i + 1 >= a.size())
                    throw Fail("blur needs a number");
                // Takes the following word and steps past it, so the loop doesn't read the number
                // as an option. "blur 25" becomes 0.25.
                blur = a.num(++i) / 100;
            } else
                throw Fail("expected group, project, polish or blur n");
        }
        const int n = s.morvMeshOpts(resolution, group, project, blur, polish, MorvPolishSet{});
        if (n == 0)
            throw Fail("MorvMesh failed: the mesh has no closed volume");
        return fmt("MorvMesh: %d polygons", n);
    }
    if (sub == "exact") {
        a.need(2, 2, "geometry exact on|off");
        // Sets the method that "geometry boolean" starts from when neither exact nor cells is
        // typed.
        s.boolCutPolygons = a.onoff(2) ? 1 : 0;
        return s.boolCutPolygons ? "booleans cut the polygons (sharp edges)" : "booleans rebuild from cells";
    }
    if (sub == "boolean")
        return booleanWord(s, a);
    if (sub == "shell") {
        if (a.count() < 2)
            throw Fail("geometry shell thickness(1-40) [res]");
        // Typed in hundredths: 5 becomes a thickness of 0.05.
        const float thickness = a.num(2) / 100;
        const int resolution = a.count() >= 3 ? wholeNumber(a.num(3)) : 96;  // held to 8..400 by the operation
        const int n = s.morvShell(thickness, resolution);
        if (n == 0)
            throw Fail("the wall would be thicker than the model");
        return fmt("the subtool is hollow, %d polygons", n);
    }
    if (sub == "silhouette") {
        const int resolution = a.count() >= 2 ? wholeNumber(a.num(2)) : 64;  // held to 8..400 by the operation
        // A typed 50 becomes 0.5; the default 0.3 matches a typed 30.
        const float polish = a.count() >= 3 ? a.num(3) / 100 : 0.3f;
        // The status is kept and put back after the call whether it worked or not, so the outcome
        // reaches the user through the reply or the Fail alone.
        const std::string before = s.status;
        const int n = s.silhouetteBox(resolution, polish);
        s.status = before;
        if (n == 0)
            throw Fail("there is nothing to rebuild");
        return fmt("rebuilt from its three outlines: %d polygons", n);
    }
    if (sub == "optimize")
        return fmt("%d points renumbered", s.topoOptimizeOrder());
    if (sub == "mergetris")
        return fmt("%d pairs of triangles became four-sided polygons", s.topoMergeTris());
    if (sub == "weld") {
        const float tolerance = a.count() >= 2 ? a.num(2) : 0.00001f;
        // Zero, negative values and a value that is not a number are refused before any point is
        // joined.
        if (!(tolerance > 0))
            throw Fail("the weld tolerance must be above 0");
        return fmt("%d points joined", s.topoWeld(tolerance));
    }
    if (sub == "unweldgroups")
        return fmt("%d points added along polygroup borders", s.topoUnweldGroups());
    if (sub == "deleteside") {
        a.need(2, 2, "geometry delete_side x|y|z");
        return fmt("%d polygons deleted", s.topoDeleteSide(axisOf(a[2])));
    }
    if (sub == "equalize")
        return fmt("%d points added", s.topoEqualize());
    if (sub == "check") {
        const MeshCheck c = s.checkMesh();
        return fmt("check mesh: %d edges with more than two polygons, %d open edges, %d polygons with a point twice, "
                   "%d doubled polygons, %d unused points, %d bad points",
                   c.edgesOver2, c.openEdges, c.pointTwice, c.doubledPolys, c.unusedPoints, c.badPoints);
    }
    if (sub == "fix")
        return fmt("%d faults mended", s.fixMesh());
    if (sub == "position" || sub == "size") {
        const bool position = sub == "position";
        a.need(4, 4, position ? "geometry position x y z" : "geometry size x y z");
        const vec3 v(a.num(2), a.num(3), a.num(4));
        if (!position && !(v.x > 0 && v.y > 0 && v.z > 0))
            throw Fail("each size must be above 0");
        // One box operation serves both words: the half that was not typed is read from the
        // subtool as it stands. "position 0 1 0" therefore keeps the size, and "size 2 2 2" keeps
        // the middle.
        const vec3 centre = position ? v : s.toolCenter();
        const vec3 size = position ? s.toolSize() : v;
        // Must come before setToolBox, since its Fail promises that nothing has changed.
        needFiniteBox(t, centre, size);
        if (!s.setToolBox(centre, size))
            throw Fail("the subtool could not be moved or resized");
        return position ? "the subtool's middle is there now" : "the subtool is that size now";
    }
    if (sub == "reconstruct") {
        if (!s.reconstructSubdiv())
            throw Fail("this mesh was not made by dividing a lower one");
        // The subtool is fetched again after its levels were rebuilt. levels.front() is the lowest
        // level, which the user knows as level 1.
        const SubTool& r = *s.activeTool();
        return fmt("a lower level is made: %zu levels now, level 1 has %zu polygons", r.levels.size(),
                   r.levels.front().faces.size());
    }
    if (sub == "freeze") {
        if (!s.freezeLevels(true))
            throw Fail("the subtool needs more than one level (and must not be frozen already)");
        return "the finest level is put aside; the subtool has its lowest level only";
    }
    if (sub == "unfreeze") {
        // Polygons in frozen are the sign that levels are put aside. Testing this first gives a
        // plain message before the operation is tried.
        if (t.frozen.faces.empty())
            throw Fail("the subtool is not frozen");
        // The reason for a refusal arrives in the scene's status. It has to be read before the old
        // status is put back, and then travels in the Fail. On success the status stays as the
        // operation left it.
        const std::string before = s.status;
        if (!s.freezeLevels(false)) {
            const std::string refusal = refusalOf(s.status);
            s.status = before;
            throw Fail("the levels could not be brought back: " + refusal);
        }
        return "the levels are back, with the detail";
    }
    throw Fail(std::string("usage: ") + kGeometryUsage);
}

// Works like wordGeometry, but on the list of subtools: each sub-word has a branch that reads its
// options, runs one scene operation and returns. Counts too small to mean a result become a Fail.
std::string wordSubtool(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1)
        throw Fail(std::string("usage: ") + kSubtoolUsage);
    Scene& s = *env.scene;
    const std::string sub = squash(a[1]);
    tool(env);
    if (sub == "reorder") {
        s.autoReorder();
        return "the subtools are in order of size, most polygons first";
    }
    if (sub == "levels") {
        a.need(2, 2, "subtool levels low|high");
        const std::string w = lower(a[2]);
        if (w != "low" && w != "high")
            throw Fail("expected low or high");
        s.allLevels(w == "high");
        return std::string("every subtool is at its ") + (w == "high" ? "highest" : "lowest") + " level";
    }
    if (sub == "append" || sub == "insert") {
        a.need(2, 2, "subtool append|insert shape");
        // The shape goes in as typed, and 0 means the scene doesn't know it. The flag tells insert
        // from append.
        if (s.insertPrim(a[2], sub == "insert") == 0)
            throw Fail("unknown shape '" + a[2] + "'");
        return fmt("added a %s as subtool %d", lower(a[2]).c_str(), s.active + 1);
    }
    if (sub == "deleteothers")
        return fmt("%d other subtool(s) deleted", s.delOther());
    if (sub == "deleteall") {
        s.delAll();
        return "every subtool deleted; a plain sphere is left";
    }
    if (sub == "split") {
        a.need(2, 2, "subtool split hidden|masked|unmasked|parts|similar");
        const std::string w = lower(a[2]);
        int n = 0;
        if (w == "hidden")
            n = s.splitHidden();
        else if (w == "masked" || w == "unmasked")
            n = s.splitMasked(w == "masked");
        else if (w == "parts" || w == "similar")
            n = s.splitParts(w == "similar");
        else
            throw Fail("expected hidden, masked, unmasked, parts or similar");
        // n is the number of subtools the split ended with, so 1 or 0 means nothing came apart.
        if (n < 2)
            throw Fail("there is nothing to split off");
        return fmt("split into %d subtools; %zu subtools now", n, s.tools.size());
    }
    if (sub == "merge") {
        a.need(2, 3, "subtool merge visible [weld] | similar");
        const std::string w = lower(a[2]);
        if (w == "similar")
            return fmt("%d subtool(s) merged into others of the same size", s.mergeSimilar());
        if (w != "visible")
            throw Fail("expected visible or similar");
        const int n = s.mergeVisible(a.count() == 3 && lower(a[3]) == "weld");
        if (n < 2)
            throw Fail("show at least two subtools");
        // The active subtool is looked up after the merge, so the polygon count is that of the
        // merged mesh.
        return fmt("%d visible subtools merged into subtool %d (%zu polygons)", n, s.active + 1,
                   tool(env).mesh().faces.size());
    }
    if (sub == "remeshall") {
        bool groups = true;
        int resolution = 128;
        float polish = 0.2f;
        // Counts only the numbers, so nogroups may stand anywhere: "nogroups 200 30" still gives
        // resolution 200 and polish 0.3.
        int numbers = 0;
        for (size_t i = 2; i < a.size(); ++i) {
            if (lower(a[i]) == "nogroups") {
                groups = false;
                continue;
            }
            if (numbers == 0)
                resolution = wholeNumber(a.num(i));  // held to 8..512 by the operation
            else if (numbers == 1)
                polish = a.num(i) / 100;
            else
                a.num(i);
            // Goes on past two, so that further numbers are read and dropped and don't overwrite
            // the polish.
            ++numbers;
        }
        int n = 0;
        // The operation runs inside the callable, which returns false when it made nothing. n
        // lives outside it so that the count is still there for the reply. An empty string back
        // means success.
        const std::string refused = s.refusalOf(
            [&] {
                n = s.remeshAll(resolution, polish, groups);
                return n != 0;
            },
            "nothing shows to remesh");
        if (!refused.empty())
            throw Fail(refused);
        // The new mesh is named by the length of the list, which is the last place counted from 1.
        return fmt("the visible subtools are one new mesh of %d polygons, subtool %zu", n, s.tools.size());
    }
    if (sub == "projectall") {
        bool farthest = false, outer = false, inner = false;
        // Defaults for dist, mean, blur and shell in the order of the usage text, in hundredths.
        // With no numbers typed, the call gets 0.2, 0, 0.1 and 0.
        float v[4] = {20, 0, 10, 0};
        int numbers = 0;
        for (size_t i = 2; i < a.size(); ++i) {
            const std::string o = lower(a[i]);
            if (o == "farthest")
                farthest = true;
            else if (o == "outer")
                outer = true;
            else if (o == "inner")
                inner = true;
            else {
                const float x = a.num(i);
                // The array has four slots, so a fifth number is read but not stored.
                if (numbers < 4)
                    v[numbers] = x;
                ++numbers;
            }
        }
        int n = 0;
        const std::string refused = s.refusalOf(
            [&] {
                n = s.projectAll(v[0] / 100, v[1] / 100, v[2] / 100, v[3] / 100, farthest, outer, inner);
                return n != 0;
            },
            "no other visible subtool is within reach");
        if (!refused.empty())
            throw Fail(refused);
        return fmt("%d points brought onto the other visible subtools", n);
    }
    if (sub == "extract") {
        if (a.count() < 2)
            throw Fail("subtool extract thickness [smooth 0-100] [double] [tcorner] [tborder]");
        // Passed on as typed, unlike the thickness of "geometry shell", which is divided by 100.
        const float thickness = a.num(2);
        bool twoSided = false, corners = false, rim = false;
        // Equals 10 on the typed scale. A typed number is held to 0 to 100 and then divided by
        // 100, so 250 becomes 1 and -5 becomes 0.
        float smooth = 0.1f;
        for (size_t i = 3; i < a.size(); ++i) {
            const std::string o = lower(a[i]);
            if (o == "double")
                twoSided = true;
            else if (o == "tcorner")
                corners = true;
            else if (o == "tborder")
                rim = true;
            else
                smooth = std::fmin(std::fmax(a.num(i), 0.0f), 100.0f) / 100;
        }
        // Adds the piece as a preview, which "subtool accept" keeps later through extractAccept. A
        // result of 0 is reported as nothing being masked.
        const int n = s.extractPreview(thickness, smooth, twoSided, corners, rim);
        if (n == 0)
            throw Fail("mask a part first");
        return fmt("extracted %d polygons as a new subtool (a preview until: subtool accept)", n);
    }
    if (sub == "accept") {
        if (!s.extractAccept())
            throw Fail("extract a piece first");
        return "the extracted piece is kept";
    }
    throw Fail(std::string("usage: ") + kSubtoolUsage);
}
