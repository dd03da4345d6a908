// The array word: switching the active subtool's array, its stages and the
// selected stage's settings, the settings file, Make Mesh and the report.
// Every check runs before a field is written.
#include <algorithm>
#include <cctype>

#include "script/words.h"

namespace
{

// Turns one array command into a change on the active subtool. wordArray settles the whole-array
// commands, stage choice, mirror, align and the locks itself, then hands what is left to
// stageSetting together with the selected stage. Number edits go straight into the ArrayStage and
// are followed by arrayChanged, while structural commands go through Scene calls whose status
// becomes the reply. Where a reply gives a copy count, arraySync runs first so that the count fits
// the settings just made.
const char kUsage[] =
    "array on|off | repeat n | offset|scale|rotate|pivot x y z | stage n|append|insert|reset|delete|copy|paste | "
    "pattern start length on off | chain on|off | align_path on|off | mirror x|y|z | align x|y|z | lock "
    "position|size on|off | make_mesh | save \"file\" | open \"file\" | info";

std::string info(SubTool& t)
{
    ArraySub& a = t.array;
    // The order of these steps matters: the build mark is zeroed ahead of the sync, and copies and
    // display are read only after it.
    a.builtAt = 0;
    t.arraySync();
    // The copies are given as 0 while the array is off, whatever a.copies holds; the polygon count
    // is read from display either way.
    std::string text = fmt("array %s, %zu stage(s), %zu copies beside the model (%zu polygons)", a.on ? "on" : "off",
                           a.stages.size(), a.on ? size_t(a.copies) : size_t(0), a.display.faces.size());
    for (size_t i = 0; i < a.stages.size(); ++i) {
        const ArrayStage& s = a.stages[i];
        // Stages are indexed from 0 but shown from 1, to match what "array stage n" accepts: index
        // 2 prints as stage 3.
        text += fmt("\n  stage %d%s: repeat %d, offset %.4g %.4g %.4g, scale %.4g %.4g %.4g, rotate %.4g %.4g %.4g, "
                    "pivot %.4g %.4g %.4g",
                    int(i + 1), int(i) == a.selected ? " (selected)" : "", s.repeat, double(s.offset.x),
                    double(s.offset.y), double(s.offset.z), double(s.scale.x), double(s.scale.y), double(s.scale.z),
                    double(s.rotate.x), double(s.rotate.y), double(s.rotate.z), double(s.pivot.x),
                    double(s.pivot.y), double(s.pivot.z));
        if (s.chain) text += ", chained";
        if (s.alignPath) text += ", facing along the path";
        // A pattern that turns no copies off hides nothing, so it is left out of the report.
        if (s.patternOff >= 1) text += fmt(", pattern from %d: %d on, %d off", s.patternStart, s.patternOn, s.patternOff);
    }
    return text;
}

// The selected stage's settings.
std::string stageSetting(ScriptEnv& env, const Args& a, const std::string& what, SubTool& t, ArrayStage& s)
{
    Scene& scene = *env.scene;
    ArraySub& arr = t.array;
    if (what == "repeat") {
        a.need(2, 2, "array repeat n (2 to 2000; the model itself counts as one)");
        const int n = wholeNumber(a.num(2));
        if (n < 1 || n > 2000) throw Fail("repeat is 1 to 2000");
        s.repeat = n;
        scene.arrayChanged();
        t.arraySync();
        return fmt("repeat %d: %zu copies beside the model", n, size_t(arr.copies));
    }
    if (what == "offset" || what == "scale" || what == "rotate" || what == "pivot") {
        a.need(4, 4, "array offset|scale|rotate|pivot x y z");
        // Lock Position holds back offset and pivot, Lock Size holds back scale, and rotate has no
        // lock. The locks are tested before the numbers are read, so a locked setting answers with
        // its lock.
        if ((what == "offset" || what == "pivot") && arr.lockPosition) throw Fail("Lock Position is on");
        if (what == "scale" && arr.lockSize) throw Fail("Lock Size is on");
        const vec3 v = a.v3(2);
        // The test is negated so that a NaN part fails too; 1 0 1 is refused for its zero.
        if (what == "scale" && !(v.x > 0 && v.y > 0 && v.z > 0)) throw Fail("a scale is above 0 (1 = the same size)");
        (what == "offset" ? s.offset : what == "scale" ? s.scale : what == "rotate" ? s.rotate : s.pivot) = v;
        scene.arrayChanged();
        return fmt("the last copy: %s %.4g %.4g %.4g", what.c_str(), double(v.x), double(v.y), double(v.z));
    }
    if (what == "pattern") {
        a.need(5, 5, "array pattern start length on off (length 0 = to the end; off 0 = every copy shows)");
        // Low numbers are raised to the limit instead of refused: "pattern -3 0 0 2" is stored as
        // start 0, length 0, on 1, off 2. Keeping on at 1 or more means a pattern group cannot be
        // made of hidden copies alone.
        const int start = std::max(wholeNumber(a.num(2)), 0), length = std::max(wholeNumber(a.num(3)), 0);
        const int on = std::max(wholeNumber(a.num(4)), 1), off = std::max(wholeNumber(a.num(5)), 0);
        s.patternStart = start;
        s.patternLength = length;
        s.patternOn = on;
        s.patternOff = off;
        scene.arrayChanged();
        t.arraySync();
        return fmt("pattern from copy %d: %d on, %d off; %zu copies show beside the model", start, on, off,
                   size_t(arr.copies));
    }
    if (what == "chain") {
        a.need(2, 2, "array chain on|off");
        s.chain = a.onoff(2);
        scene.arrayChanged();
        return s.chain ? "this stage carries on from the last copy of the stage before"
                       : "this stage repeats everything the stages before it made";
    }
    if (what == "alignpath" || what == "align_path") {
        a.need(2, 2, "array align_path on|off");
        // The switch chooses between two stage operations instead of writing alignPath here. The
        // -1 sits where mirror and align pass an axis.
        return statusReply(scene.arrayStageOp(a.onoff(2) ? "alignpath" : "alignaxis", -1));
    }
    throw Fail("unknown array command: on, off, repeat, offset, scale, rotate, pivot, stage, pattern, chain, "
               "align_path, mirror, align, lock, make_mesh, save, open, info");
}

}  // namespace

std::string wordArray(ScriptEnv& env, const Args& a)
{
    // Five is the widest form, "pattern" with its four numbers; several branches below then check
    // a narrower count of their own.
    a.need(1, 5, kUsage);
    const std::string what = lower(a.words[1]);
    SubTool& t = tool(env);
    Scene& scene = *env.scene;
    ArraySub& arr = t.array;
    if (what == "on" || what == "off") return statusReply(scene.arraySet(what == "on"));
    if (what == "info") return info(t);
    if (what == "make_mesh" || what == "makemesh") {
        a.need(1, 1, "array make_mesh");
        return statusReply(scene.arrayMakeMesh());
    }
    if (what == "save" || what == "open") {
        a.need(2, 2, "array save|open \"file\"");
        const std::string path = resolvePath(env, a.words[2]);
        return statusReply(what == "save" ? scene.arraySave(path) : scene.arrayLoad(path));
    }
    if (what == "stage") {
        a.need(2, 2, "array stage n|append|insert|reset|delete|copy|paste");
        const std::string word = lower(a.words[2]);
        // A leading digit means a stage number; other words, the empty one included, go to the
        // scene as an operation name. The empty test must come before word[0] is looked at, and
        // the cast is needed because isdigit is undefined for negative char values.
        if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0])))
            return statusReply(scene.arrayStageOp(word, -1));
        const int n = wholeNumber(a.num(2));
        // Typed numbers count from 1 and selected counts from 0: with 3 stages, 1 to 3 pass and
        // "stage 3" stores 2. Testing n < 1 first keeps a negative number out of the size_t cast,
        // where it would turn huge.
        if (n < 1 || size_t(n) > arr.stages.size()) throw Fail(fmt("this array has %zu stage(s)", arr.stages.size()));
        arr.selected = n - 1;
        return fmt("stage %d of %zu selected", n, arr.stages.size());
    }
    if (what == "mirror" || what == "align") {
        a.need(2, 2, "array mirror|align x|y|z");
        const std::string axis = lower(a.words[2]);
        if (axis != "x" && axis != "y" && axis != "z") throw Fail("expected x, y or z");
        // The check above leaves a single letter, so the subtraction gives 0, 1 or 2 for x, y or
        // z.
        return statusReply(scene.arrayStageOp(what, axis[0] - 'x'));
    }
    if (what == "lock") {
        a.need(3, 3, "array lock position|size on|off");
        const std::string which = lower(a.words[2]);
        if (which != "position" && which != "size") throw Fail("expected position or size");
        const bool on = a.onoff(3);
        (which == "position" ? arr.lockPosition : arr.lockSize) = on;
        scene.modified = 1;  // the project stores the locks
        return fmt("Lock Position %s, Lock Size %s", arr.lockPosition ? "on" : "off", arr.lockSize ? "on" : "off");
    }
    // From here on a stage is required. An unknown command on a subtool without one therefore gets
    // the "no array" answer, not the list of commands that stageSetting throws.
    ArrayStage* s = scene.arrayStage();
    if (!s) throw Fail("this subtool has no array: array on");
    return stageSetting(env, a, what, t, *s);
}
