// Script words that add, pick, name, copy, delete, merge, show, hide and
// place whole subtools.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "ops/prim_name.h"
#include "script/words.h"

namespace {

// Each word here first checks its arguments and the subtools it needs, throwing Fail with a
// message for the user, and only then changes env.scene; the returned string is the reply. Move,
// scale and rotate share one path: they build a matrix, let needFinite test it against the points
// of all levels, and hand it to Scene::transform with a label. Scale and rotate first get their
// pivot from pivotOf. Subtools are numbered from 1 in words and replies and from 0 in the scene.
const char* const kAddUsage = "usage: add shape [size] [x y z]";
const char* const kScaleUsage = "usage: scale s | scale sx sy sz [origin]";
const char* const kRotateUsage = "usage: rotate x|y|z degrees [origin]";

// Grows extent[k] to the largest |coordinate k| of the points.
void growExtent(const std::vector<vec3>& points, double extent[3])
{
    // The array is not cleared first, so repeated calls add up to one box around several point
    // lists. Points (-3, 1, 0) and (2, -5, 0) turn 0 0 0 into 3 5 0.
    for (const vec3& p : points) {
        extent[0] = std::max(extent[0], double(std::fabs(p.x)));
        extent[1] = std::max(extent[1], double(std::fabs(p.y)));
        extent[2] = std::max(extent[2], double(std::fabs(p.z)));
    }
}

// Moves the pivot to the origin, applies m, moves it back.
mat4 aboutPivot(vec3 pivot, const mat4& m)
{
    // The rightmost matrix acts first. With pivot x = 2 and scale 3, a point at x = 3 goes to 1,
    // then 3, then 5, while the pivot itself stays at 2.
    return mat4::translate(pivot) * m * mat4::translate(-pivot);
}

// The pivot of scale and rotate: 0 0 0 when the last word is "origin"
// (which is then not counted), else the middle of the current level.
vec3 pivotOf(ScriptEnv& env, const Args& a, int& counted)
{
    // For "scale 2 origin" the count is 2 and leaves as 1, so callers compare counted, not
    // a.count(), with their forms.
    counted = a.count();
    const bool origin = counted >= 1 && lower(a.words.back()) == "origin";
    SubTool& t = tool(env);
    if (origin) {
        --counted;
        return vec3();
    }
    // This is the middle of the bounding box, not the average of the points, so densely meshed
    // areas don't pull it.
    vec3 lo, hi;
    t.mesh().bounds(lo, hi);
    return (lo + hi) * 0.5f;
}

}  // namespace

// Throws when m could carry a coordinate out of the float range. It must run before the transform.
// Rather than moving every point, it bounds the result from the largest coordinates, so the cost
// is one pass over the positions.
void needFinite(const SubTool& t, const mat4& m, bool allLevels)
{
    for (float v : m.m)
        if (!std::isfinite(v))
            throw Fail("that transform is too large: a point would leave the number range. Nothing changed");
    // Doubles hold the product of two floats of any size, so the test itself can't overflow.
    double extent[3] = {0, 0, 0};
    if (allLevels) {
        for (const Mesh& level : t.levels)
            growExtent(level.positions, extent);
        for (const SubTool::LevelSync& sync : t.levelSync)
            growExtent(sync.positions, extent);
    } else if (t.hasLevel()) {
        growExtent(t.mesh().positions, extent);
    }
    // Every product and sum of the matrix times a point stays well inside
    // the float range: no coordinate can become infinite.
    for (int row = 0; row < 3; ++row) {
        // Matrix columns are stored one after another, with the translation in elements 12 to 14.
        // The bound is |translation| plus each |entry| times its extent: "move 10 0 0" on a shape
        // of extent 1 gives 10 + 1 = 11 for x.
        double bound = std::fabs(double(m.m[12 + row]));
        for (int col = 0; col < 3; ++col)
            bound += std::fabs(double(m.m[col * 4 + row])) * extent[col];
        // The comparison is negated so that a NaN bound fails too.
        if (!(bound < double(FLT_MAX) * 0.25))
            throw Fail("that transform is too large: a point would leave the number range. Nothing changed");
    }
}

std::string wordAdd(ScriptEnv& env, const Args& a)
{
    const int n = a.count();
    // The forms are shape, shape size, shape x y z, and shape size x y z. Three arguments fit none
    // of them.
    if (n != 1 && n != 2 && n != 4 && n != 5)
        throw Fail(kAddUsage);
    Mesh m;
    if (!primByName(a[1], m))
        throw Fail("unknown shape '" + a[1] + "'");
    const float size = (n == 2 || n == 5) ? a.num(2) : 1.0f;
    if (!(size > 0))
        throw Fail("size must be above 0");
    // The place is the last three arguments: it starts at index 2 when n is 4 and at index 3 when
    // n is 5.
    const vec3 at = n >= 4 ? a.v3(size_t(n) - 2) : vec3();
    double extent[3] = {0, 0, 0};
    growExtent(m.positions, extent);
    for (int k = 0; k < 3; ++k)
        if (!(double(size) * extent[k] + std::fabs(double(at[k])) < double(FLT_MAX) * 0.25))
            throw Fail("that size or place is too large: a point would leave the number range");
    for (vec3& p : m.positions)
        p = p * size + at;
    m.topologyChanged();
    // Counted before the move below, which may leave m empty.
    const size_t faces = m.faceCount();
    env.scene->add(std::move(m));
    return fmt("added %s as subtool %d (%zu polygons)", lower(a[1]).c_str(), env.scene->active + 1, faces);
}

std::string wordSelect(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "select number|name");
    Scene& s = *env.scene;
    const std::string& word = a[1];
    const char* begin = word.c_str();
    char* end = nullptr;
    const long number = std::strtol(begin, &end, 10);
    int pick = -1;
    // "3a" stops strtol early and is looked up as a name. An empty word needs its own test,
    // because there end equals begin and it would pass as the number 0.
    if (!word.empty() && end == begin + word.size()) {
        if (number < 1 || size_t(number) > s.tools.size())
            throw Fail(fmt("there is no subtool %ld (there are %zu)", number, s.tools.size()));
        pick = int(number - 1);
    } else {
        const std::string want = lower(word);
        // The loop ends at the first match, so of several equal names the lowest number wins. Case
        // is ignored.
        for (size_t i = 0; i < s.tools.size() && pick < 0; ++i)
            if (s.tools[i] && lower(s.tools[i]->name) == want)
                pick = int(i);
        if (pick < 0)
            throw Fail("no subtool is named '" + word + "'");
    }
    // A slot can hold null. The name search skips such slots, but a number can land on one.
    if (!s.tools[size_t(pick)])
        throw Fail(fmt("there is no subtool %d (there are %zu)", pick + 1, s.tools.size()));
    s.active = pick;
    return fmt("selected %d \"%s\"", pick + 1, s.tools[size_t(pick)]->name.c_str());
}

std::string wordRename(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "rename \"name\"");
    tool(env).name = a[1];
    // The name is assigned directly, so the flag that wordInfo reports as unsaved changes is set
    // by hand.
    env.scene->modified = 1;
    return "renamed to " + a[1];
}

std::string wordDuplicate(ScriptEnv& env, const Args& a)
{
    a.need(0, 0, "duplicate");
    tool(env);
    env.scene->duplicate();
    return fmt("duplicated, active is now %d", env.scene->active + 1);
}

std::string wordDelete(ScriptEnv& env, const Args& a)
{
    a.need(0, 0, "delete");
    Scene& s = *env.scene;
    if (s.tools.size() < 2)
        throw Fail("can't delete the last subtool");
    tool(env);
    s.remove();
    return fmt("deleted, %zu subtool(s) left", s.tools.size());
}

std::string wordMergeDown(ScriptEnv& env, const Args& a)
{
    a.need(0, 0, "merge_down");
    Scene& s = *env.scene;
    // Below means the next higher index. A negative active is tested first because -1 cast to
    // size_t, plus 1, wraps to 0 and would pass the second test.
    if (s.active < 0 || size_t(s.active) + 1 >= s.tools.size())
        throw Fail("there is no subtool below the active one");
    tool(env);
    if (!s.tools[size_t(s.active) + 1] || !s.tools[size_t(s.active) + 1]->hasLevel())
        throw Fail("there is no subtool below the active one");
    s.mergeDown();
    return "merged. Run morvmesh to fuse the pieces into one skin";
}

std::string wordShowHide(ScriptEnv& env, const Args& a)
{
    a.need(0, 0, "show|hide");
    const bool show = squash(a.words[0]) == "show";
    tool(env).visible = show;
    return show ? "shown" : "hidden";
}

std::string wordMove(ScriptEnv& env, const Args& a)
{
    a.need(3, 3, "move dx dy dz");
    SubTool& t = tool(env);
    const mat4 m = mat4::translate(a.v3(1));
    needFinite(t, m, true);
    env.scene->transform(m, "Move");
    return "moved";
}

std::string wordScale(ScriptEnv& env, const Args& a)
{
    int counted = 0;
    const vec3 pivot = pivotOf(env, a, counted);
    if (counted != 1 && counted != 3)
        throw Fail(kScaleUsage);
    const vec3 s = counted == 1 ? vec3(a.num(1), a.num(1), a.num(1)) : a.v3(1);
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(s.x > 0 && s.y > 0 && s.z > 0))
        throw Fail("scale values must be above 0 (use mirror to flip a shape)");
    const mat4 m = aboutPivot(pivot, mat4::scale(s));
    needFinite(tool(env), m, true);
    env.scene->transform(m, "Scale");
    return "scaled";
}

std::string wordRotate(ScriptEnv& env, const Args& a)
{
    int counted = 0;
    const vec3 pivot = pivotOf(env, a, counted);
    if (counted != 2)
        throw Fail(kRotateUsage);
    vec3 axis;
    axis[axisOf(a[1])] = 1;
    const float degrees = a.num(2);
    // The word takes degrees and the matrix radians: 90 becomes about 1.5708.
    const mat4 m = aboutPivot(pivot, mat4::rotate(axis, degrees * 3.1415927f / 180.0f));
    needFinite(tool(env), m, true);
    env.scene->transform(m, "Rotate");
    return "rotated";
}
