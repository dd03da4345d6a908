// Words that make new subtools from generators: mannequin, curve and insert
// (with the settings of the user's own insert brush).
#include <algorithm>
#include <utility>
#include <vector>

#include "ops/figure.h"
#include "script/words.h"

namespace {

// Shown when a curve command has too few words, or when its numbers don't make a size and whole
// points.
const char* const kCurveUsage = "curve strap|rope|chain|tube|own size  x y z  x y z ...  [closed] [free] [thickness t]";
const char* const kInsertUsage =
    "insert stud|spike|ring|buckle|plate|tassel|own size x y z | create [set] | select n | variations v | "
    "projection v | mesh | tri|weld|stretch on|off | overlap v | curve_res n | max_bend degrees";

// Turns a place counted from 1 into an index, so place 1 reads tools[0]. Callers refuse a place of
// 0 or less first, since place - 1 would wrap to a huge index. An empty slot or a subtool without
// a level counts as 0 polygons.
size_t facesOf(const Scene& scene, int place)
{
    const SubTool* t = scene.tools[size_t(place - 1)].get();
    return t && t->hasLevel() ? t->mesh().faceCount() : 0;
}

}  // namespace

// Reads the words in whatever order they come, then builds and measures the body before the scene
// is touched, so a refusal from the generator leaves the project as it was.
std::string wordMannequin(ScriptEnv& env, const Args& a)
{
    std::string build = "neutral";
    float height = 2;
    int detail = 200;
    bool fresh = false, force = false;
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string w = lower(a.words[i]);
        if (w == "male" || w == "female" || w == "neutral") {
            build = w;
        } else if (w == "new") {
            fresh = true;
        } else if (w == "force") {
            force = true;
        } else if (w == "detail") {
            // The number is the next word, so it must exist. Stepping i past it keeps it from
            // being read again as the height: "detail 300 1.8" gives detail 300 and height 1.8.
            if (i + 1 >= a.size())
                throw Fail("detail needs a number");
            detail = wholeNumber(a.num(++i));
        } else {
            // A word that is no keyword is taken as the height, and a later one replaces an
            // earlier one.
            height = a.num(i);
        }
    }
    Scene& scene = *env.scene;
    // Only "new" replaces the open project, so only then do unsaved changes stop the command. This
    // runs before the body is built.
    if (fresh && scene.modified && !force)
        throw Fail("the open project has unsaved changes. Save it first, or add the word force");
    Mesh body;
    std::string error;
    if (!figure::mannequin(height, build, detail, body, error))
        throw Fail(error);
    // Measures and polygon count are taken now because body is moved into the scene below and
    // can't be relied on after that.
    const figure::Measures m = figure::measure(body);
    const size_t faces = body.faceCount();
    if (fresh) {
        scene.reset(std::move(body));
        if (env.refresh)
            env.refresh();
    } else {
        scene.add(std::move(body));
    }
    // The floor of 1e-6 keeps a head of zero height from dividing by zero. A body 2 tall with a
    // head of 0.25 reads as 8.00 heads tall. scene.active counts from 0, the reply from 1.
    return fmt("%s mannequin as subtool %d: %zu polygons, %.4g tall, head %.3g (%.2f heads tall), chin at %.3g, "
               "shoulders %.3g wide, waist %.3g, hips %.3g, crotch at %.3g, arm span %.3g. It stands on y = 0 and "
               "faces +z",
               build.c_str(), scene.active + 1, faces, double(m.height), double(m.head),
               double(m.height / std::max(m.head, 1e-6f)), double(m.chin), double(m.shoulders), double(m.waist),
               double(m.hips), double(m.crotch), double(m.span));
}

// Picks the option words out first, wherever they stand after the kind, so that the numbers left
// in kept can be read by position. "curve rope 0.1 0 0 0 closed 1 0 0" leaves "curve 0.1 0 0 0 1 0
// 0". The kind itself is passed to addCurve as typed, in lower case.
std::string wordCurve(ScriptEnv& env, const Args& a)
{
    if (a.count() < 2)
        throw Fail(std::string("usage: ") + kCurveUsage);
    const std::string kind = lower(a.words[1]);
    bool closed = false, onSurface = true;
    float thickness = 0;
    Args kept;
    // The kind is not copied, so in kept the size is word 1 and the points start at word 2.
    kept.words.push_back(a.words[0]);
    for (size_t i = 2; i < a.size(); ++i) {
        const std::string w = lower(a.words[i]);
        if (w == "closed") {
            closed = true;
        } else if (w == "free") {
            onSurface = false;
        } else if (w == "thickness") {
            if (i + 1 >= a.size())
                throw Fail("thickness needs a number");
            thickness = a.num(++i);
            // Written as a negation so that a value that is not a number is refused too. Without
            // the word, addCurve receives 0.
            if (!(thickness > 0))
                throw Fail("thickness must be above 0");
        } else {
            kept.words.push_back(a.words[i]);
        }
    }
    const int n = kept.count();
    // n leaves out the command word: one size plus three per point. Two points make 1 + 6 = 7,
    // three make 10; 8 or 9 would leave a point incomplete.
    if (n < 7 || (n - 1) % 3 != 0)
        throw Fail(std::string("usage: ") + kCurveUsage + "  (a size, then three numbers per point, at least two points)");
    const float size = kept.num(1);
    std::vector<vec3> points;
    // With n = 7, i takes 2 and 5, and the last point reads words 5, 6 and 7.
    for (int i = 2; i + 2 <= n; i += 3)
        points.push_back(kept.v3(size_t(i)));
    Scene& scene = *env.scene;
    std::string error;
    int count = 0;
    float length = 0;
    // A result above 0 is the new subtool's place, counted from 1; otherwise error holds the
    // reason. count and length are filled for the reply.
    const int place = scene.addCurve(kind, points, size, thickness, closed, onSurface, error, &count, &length);
    if (place <= 0)
        throw Fail(error);
    std::string extra;
    if (kind == "chain")
        extra = fmt(", %d links", count);
    else if (kind == "own")
        extra = fmt(", %d parts", count);
    return fmt("added a %s as subtool %d \"%s\": %.4g long%s, %zu polygons. Subtool %d is still the active one",
               kind.c_str(), place, scene.tools[size_t(place - 1)]->name.c_str(), double(length), extra.c_str(),
               facesOf(scene, place), scene.active + 1);
}

// Each setting word has its own branch, which checks its value before writing the scene field and
// then returns. A first word that matches no branch falls through to the end, where it is taken as
// the kind of insert to add.
std::string wordInsert(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1)
        throw Fail(std::string("usage: ") + kInsertUsage);
    Scene& scene = *env.scene;
    const std::string sub = lower(a.words[1]);
    if (sub == "create") {
        a.need(1, 2, "insert create [set]");
        const bool set = a.count() == 2;
        if (set && lower(a.words[2]) != "set")
            throw Fail("the second word can only be set");
        tool(env);
        return statusReply(scene.insertCreate(set));
    }
    if (sub == "select") {
        a.need(2, 2, "insert select n");
        const int n = wholeNumber(a.num(2));
        const size_t parts = scene.insertParts.size();
        // n is tested against 1 before the cast, since a negative number would turn into a huge
        // size_t. With no parts, every n is refused.
        if (n < 1 || size_t(n) > parts)
            throw Fail(fmt("your insert brush has %zu part(s)", parts));
        // Stored counting from 0, while the user counts from 1.
        scene.insertPart = n - 1;
        return fmt("part %d of %zu: %s", n, parts, scene.insertParts[size_t(n - 1)].name.c_str());
    }
    if (sub == "variations" || sub == "projection") {
        a.need(2, 2, "insert variations|projection v (0 to 1)");
        const float v = a.num(2);
        // The negated test also refuses a value that is not a number, which would pass "v < 0 || v
        // > 1".
        if (!(v >= 0 && v <= 1))
            throw Fail(sub + " is 0 to 1");
        (sub == "variations" ? scene.insertVariations : scene.insertProjection) = v;
        return fmt("%s %.3g", sub.c_str(), double(v));
    }
    if (sub == "tri" || sub == "weld" || sub == "stretch") {
        a.need(2, 2, "insert tri|weld|stretch on|off");
        const bool on = a.onoff(2);
        (sub == "tri" ? scene.insertTriParts : sub == "weld" ? scene.insertWeld : scene.insertStretch) = on ? 1 : 0;
        return sub + (on ? " on" : " off");
    }
    if (sub == "overlap") {
        a.need(2, 2, "insert overlap v (0 to 0.9)");
        const float v = a.num(2);
        if (!(v >= 0 && v <= 0.9f))
            throw Fail("overlap is 0 to 0.9");
        scene.insertOverlap = v;
        return fmt("overlap %.3g", double(v));
    }
    if (sub == "curve_res") {
        a.need(2, 2, "insert curve_res n (1 to 32)");
        const int n = wholeNumber(a.num(2));
        if (n < 1 || n > 32)
            throw Fail("curve res is 1 to 32");
        scene.insertCurveRes = n;
        return fmt("curve res %d", n);
    }
    if (sub == "max_bend") {
        a.need(2, 2, "insert max_bend degrees (0 to 180)");
        const float v = a.num(2);
        if (!(v >= 0 && v <= 180))
            throw Fail("max bend is 0 to 180 degrees");
        scene.insertMaxBend = v;
        return fmt("max bend %.4g degrees", double(v));
    }
    if (sub == "mesh") {
        a.need(1, 1, "insert mesh");
        return statusReply(scene.insertMeshFromBrush());
    }
    // No setting matched, so five words are needed: kind, size and the three coordinates, which
    // start at word 3.
    a.need(5, 5, kInsertUsage);
    const float size = a.num(2);
    const vec3 point = a.v3(3);
    std::string error;
    // addInsert decides whether the kind is known; a place of 0 or less means it refused, with the
    // reason in error.
    const int place = scene.addInsert(sub, point, size, error);
    if (place <= 0)
        throw Fail(error);
    const SubTool& t = *scene.tools[size_t(place - 1)];
    // "own" doesn't tell which part was set down, so this reply gives the subtool's name instead
    // of the kind.
    if (sub == "own")
        return fmt("set down \"%s\" as subtool %d (%zu polygons). Subtool %d is still the active one", t.name.c_str(),
                   place, facesOf(scene, place), scene.active + 1);
    return fmt("added a %s as subtool %d (%zu polygons). Subtool %d is still the active one", sub.c_str(), place,
               facesOf(scene, place), scene.active + 1);
}
