// The `morvsphere` word: making ball figures and editing, listing and
// setting up their balls, sketches and drawn topology. Balls and topology
// points are numbered from 1.
#include <limits>

#include "script/words.h"

namespace {

// Reads the words after `morvsphere` and turns them into edits of a ball figure, its sketch, its
// topology or the rig mesh it poses. wordMorvSphere picks the branch, and longer command groups go
// to sketchWord, topoWord, projectWord and rigWord. Edits either call a Scene method, whose
// outcome goes through statusReply, or write a field of the subtool's ballFigure record directly.
// After a direct write that alters what is displayed, the code itself asks the scene for a
// rebuild. Script numbers start at 1 and stored indices at 0, so the code converts at the border.
const char kUsage[] =
    "morvsphere new | figure | sketch ... | add parent x y z radius | move n x y z [alone] | turn n ax ay az degrees "
    "| rig select n|next | rig bind|unbind|delete|info | radius n r | delete n | insert n | select n | info | skin "
    "unified|adaptive | preview off|unified|adaptive | resolution n | smooth n | polygons n | display n";

// An int setting of the figure's record with its range.
struct Setting
{
    const char* word;
    // A pointer to member, so the table names the field without being tied to one figure.
    int32_t MorvSub::*field;
    // Both ends are allowed values.
    int low, high;
};
const Setting kSettings[] = {
    {"resolution", &MorvSub::unifiedResolution, 16, 400},
    {"smooth", &MorvSub::unifiedSmooth, 0, 40},
    {"polygons", &MorvSub::adaptivePolygons, 200, 200000},
    {"display", &MorvSub::displayDensity, 6, 32},
};

// Builds the reply from the record alone and changes nothing. Indices gain 1 on the way out, so
// the numbers shown can be typed back into the other commands.
std::string figureInfo(const MorvSub& f)
{
    const char* showing = f.skinPreview == 1 ? "the unified skin" : f.skinPreview == 2 ? "the adaptive skin" : "the balls";
    std::string reply = fmt("a MorvSphere figure of %zu balls; ball %d is selected; unified skin: resolution %d, "
                            "smooth %d; adaptive skin: about %d polygons; showing %s",
                            f.balls.size(), f.selected + 1, f.unifiedResolution, f.unifiedSmooth, f.adaptivePolygons,
                            showing);
    // The listing stops after 40 balls to keep the reply short; the first line still gives the
    // full count.
    for (size_t i = 0; i < f.balls.size() && i < 40; ++i) {
        const MorvBall& b = f.balls[i];
        // A parent is named only when it stands earlier in the list. A parent of -1 marks a ball
        // that hangs from nothing.
        const bool hangs = b.parent >= 0 && size_t(b.parent) < i;
        reply += fmt("\n  ball %zu: at %.4g %.4g %.4g, radius %.4g, ", i + 1, double(b.center.x), double(b.center.y),
                     double(b.center.z), double(b.radius));
        reply += hangs ? fmt("hangs from ball %d", b.parent + 1) : std::string("the first ball");
    }
    return reply;
}

const char kSketchUsage[] =
    "morvsphere sketch stroke radius x y z x y z ... | erase x y z radius | bind | reset | clear | info | "
    "edit|show|optimize on|off | min_dist v | soft v";

// Handles `morvsphere sketch ...`. Word 0 is morvsphere, word 1 sketch and word 2 the command, so
// the command's own values start at index 3.
std::string sketchWord(ScriptEnv& env, const Args& a, SubTool& t)
{
    // Checked first because words[2] is read just below.
    if (a.count() < 2) throw Fail(std::string("usage: ") + kSketchUsage);
    Scene& s = *env.scene;
    MorvSub& f = t.ballFigure;
    const std::string word = lower(a.words[2]);
    if (word == "stroke") {
        // Four words come before the points, and each point takes three. Two points make 4 + 6 =
        // 10 words, the least allowed; 13 words make three points, while 11 or 12 leave a point
        // unfinished and are refused.
        if (a.size() < 10 || (a.size() - 4) % 3 != 0)
            throw Fail("usage: morvsphere sketch stroke radius x y z x y z ...  (a radius, then at least two points)");
        const float radius = a.num(3);
        // The negated form also refuses NaN.
        if (!(radius > 0)) throw Fail("the radius must be above 0");
        std::vector<vec3> points;
        for (size_t i = 4; i + 2 < a.size(); i += 3) points.push_back(a.v3(i));
        // The stroke follows the script brush's X symmetry setting; there is no word for it in the
        // command itself.
        return statusReply(s.morvSketchStroke(points, radius, env.brush.symX != 0));
    }
    if (word == "erase") {
        a.need(6, 6, "morvsphere sketch erase x y z radius");
        const vec3 p = a.v3(3);
        const int n = s.morvSketchEraseNear(p, a.num(6));
        // The ball count is read after the erase, so it is what remains.
        return fmt("%d sketched ball(s) erased; %zu left", n, f.sketchBalls.size());
    }
    if (word == "bind") return statusReply(s.morvSketchBind());
    if (word == "reset") return statusReply(s.morvSketchReset());
    if (word == "clear") return statusReply(s.morvSketchClear());
    auto onOff = [](bool on) { return on ? "on" : "off"; };
    if (word == "info")
        return fmt("%zu sketched ball(s), %s; min dist %.3g, soft bind %.3g, optimize %s, %s, edit %s",
                   f.sketchBalls.size(), f.sketchLinks.empty() ? "not bound" : "bound to the figure",
                   double(f.sketchMinDist), double(f.sketchSoft), onOff(f.sketchOptimize),
                   f.sketchShow ? "shown" : "hidden", onOff(f.sketchEdit));
    if (word == "edit" || word == "show" || word == "optimize") {
        a.need(3, 3, "morvsphere sketch edit|show|optimize on|off");
        // Read before the field is chosen, so a word that is not on or off leaves the setting
        // alone.
        const bool on = a.onoff(3);
        (word == "edit" ? f.sketchEdit : word == "show" ? f.sketchShow : f.sketchOptimize) = on;
        // Of these three switches only show changes what is drawn, so only it asks for a rebuild.
        if (word == "show") s.morvRebuild(&t);
        return "sketch " + word + (on ? " on" : " off");
    }
    if (word == "min_dist") {
        a.need(3, 3, "morvsphere sketch min_dist v (0.05 to 2)");
        const float v = a.num(3);
        // Checked before the store, so a refused value leaves the old distance in place.
        if (v < 0.05f || v > 2) throw Fail("min dist is 0.05 to 2 (in ball sizes)");
        f.sketchMinDist = v;
        return fmt("min dist %.3g", double(v));
    }
    if (word == "soft") {
        a.need(3, 3, "morvsphere sketch soft v (0 to 1)");
        const float v = a.num(3);
        if (v < 0 || v > 1) throw Fail("soft bind is 0 to 1");
        f.sketchSoft = v;
        return fmt("soft bind %.3g", double(v));
    }
    throw Fail(std::string("usage: ") + kSketchUsage);
}

const char kTopoUsage[] =
    "morvsphere topo add x y z | click n | select n|none | delete n | clear | take n|next | info | edit on|off | "
    "presubdiv n | smooth v | strip n | thickness v | make   |   morvsphere project on|off | multi on|off | strength "
    "v | range v";

// A topology or projection setting changed: the adaptive preview shows the
// topology mesh, so only then is it made again.
void topoRefresh(Scene& s, SubTool& t)
{
    if (t.ballFigure.skinPreview != 2) return;
    s.morvTopoReady();
    s.morvRebuild(&t);
}

// Handles `morvsphere project ...`. Each accepted change ends in topoRefresh, so an adaptive
// preview on screen follows the new setting.
std::string projectWord(ScriptEnv& env, const Args& a, SubTool& t)
{
    a.need(2, 3, kTopoUsage);
    MorvSub& f = t.ballFigure;
    const std::string word = lower(a.words[2]);
    // These two stand alone without a value, so they are handled before the check for three words.
    if (word == "on" || word == "off") {
        f.topoProject = word == "on";
        topoRefresh(*env.scene, t);
        return "projection " + word;
    }
    a.need(3, 3, kTopoUsage);
    // Has to come before the number is read, since its value is on or off.
    if (word == "multi") {
        f.topoMulti = a.onoff(3);
        topoRefresh(*env.scene, t);
        return std::string("projection after every subdivision: ") + (f.topoMulti ? "on" : "off");
    }
    const float v = a.num(3);
    // The range is checked before the name, so with a value of 2 an unknown word gets the range
    // message.
    if (v < 0 || v > 1) throw Fail("the value is 0 to 1");
    if (word == "strength") f.topoStrength = v;
    else if (word == "range") f.topoRange = v;
    else throw Fail(std::string("usage: ") + kTopoUsage);
    topoRefresh(*env.scene, t);
    return fmt("projection %s %.3g", word.c_str(), double(v));
}

// The polygon count is not a stored figure: morvTopoFaces is asked for the faces and they are
// counted for this reply.
std::string topoInfo(const Scene& s, const MorvSub& f)
{
    auto onOff = [](bool on) { return on ? "on" : "off"; };
    return fmt("topology: %zu point(s), %zu edge(s), %zu polygon(s); presubdiv %d, smooth %.3g, max strip length %d, "
               "thickness %.3g; projection %s%s, strength %.3g, range %.3g; edit %s",
               f.topoPoints.size(), f.topoEdges.size(), s.morvTopoFaces(f).size(), f.topoPresubdiv,
               double(f.topoSmooth), f.topoMaxStrip, double(f.topoThickness), onOff(f.topoProject),
               f.topoMulti ? " after every subdivision" : "", double(f.topoStrength), double(f.topoRange),
               onOff(f.topoEdit));
}

// Handles `morvsphere topo ...`. Commands with their own shape return early; what is left at the
// end is the group of settings that take one number.
std::string topoWord(ScriptEnv& env, const Args& a, SubTool& t)
{
    if (a.count() < 2) throw Fail(std::string("usage: ") + kTopoUsage);
    Scene& s = *env.scene;
    MorvSub& f = t.ballFigure;
    // Passed on to the calls that add, click or delete points, so these follow the brush's X
    // symmetry.
    const bool mirror = env.brush.symX != 0;
    const std::string word = lower(a.words[2]);
    if (word == "add") {
        a.need(5, 5, "morvsphere topo add x y z");
        const vec3 p = a.v3(3);
        s.morvTopoReady();
        // The infinite reach means distance alone does not rule out a hit, so the typed point is
        // replaced by the nearest place found.
        vec3 point = p, normal;
        if (!s.morvTopoNearest(p, std::numeric_limits<float>::infinity(), point, normal)) {
            point = p;
            // With nothing to land on, the point stays where it was typed and its normal points
            // away from the origin: 0 3 4 gives 0 0.6 0.8. Within about a millionth of the origin
            // there is no usable direction to normalize, so +z is taken.
            normal = dot(p, p) <= 1e-12f ? vec3(0, 0, 1) : normalize(p);
        }
        // -1 stands for no existing point, so the position and normal are what count.
        return statusReply(s.morvTopoClick(-1, point, normal, mirror, true));
    }
    if (word == "click") {
        a.need(3, 3, "morvsphere topo click n");
        const int n = topoPointIndex(env, a);
        // Here the index names the point, so the position and normal are only filler.
        return statusReply(s.morvTopoClick(n, vec3(0, 0, 0), vec3(0, 0, 0), mirror, true));
    }
    if (word == "select") {
        a.need(3, 3, "morvsphere topo select n|none");
        const bool none = lower(a.words[3]) == "none";
        // -1 is stored for no selection, which is why none must be caught before the word is read
        // as a number.
        const int n = none ? -1 : topoPointIndex(env, a);
        f.topoSelected = n;
        s.morvRebuild(&t);
        return none ? std::string("no topology point is selected: the next one starts a new strip")
                    : fmt("topology point %d is selected", n + 1);
    }
    if (word == "delete") {
        a.need(3, 3, "morvsphere topo delete n");
        const int n = topoPointIndex(env, a);
        return statusReply(s.morvTopoDeletePoint(n, mirror));
    }
    if (word == "clear") return statusReply(s.morvTopoClear());
    if (word == "take") {
        a.need(3, 3, "morvsphere topo take n|next");
        // -1 asks for the next subtool instead of a given one; it cannot be typed, since numbers
        // below 1 are refused below.
        if (lower(a.words[3]) == "next") return statusReply(s.morvTopoTake(-1));
        const int n = wholeNumber(a.num(3));
        // Testing n < 1 first keeps a negative number from turning into a huge size_t in the
        // second comparison.
        if (n < 1 || size_t(n) > s.tools.size()) throw Fail(fmt("there is no subtool %d", n));
        return statusReply(s.morvTopoTake(n - 1));
    }
    if (word == "info") return topoInfo(s, f);
    if (word == "edit") {
        a.need(3, 3, "morvsphere topo edit on|off");
        f.topoEdit = a.onoff(3);
        // Switching topology editing on ends sketch editing, so this command does not leave both
        // on.
        if (f.topoEdit) f.sketchEdit = false;
        return std::string("topology edit ") + (f.topoEdit ? "on" : "off");
    }
    if (word == "make") {
        a.need(2, 2, "morvsphere topo make");
        // Refused early, so that an empty topology does not fall through to making a skin of the
        // balls.
        if (f.topoPoints.empty()) throw Fail("there is no topology yet");
        s.morvTopoReady();
        // The same call as `morvsphere skin adaptive`, with the topology made ready first.
        const std::string reply = statusReply(s.morvSkin(true));
        if (env.refresh) env.refresh();
        return reply;
    }
    // From here on each command takes exactly one number. Each branch checks its range before
    // storing, and an unknown word throws, so topoRefresh below runs only after a setting was
    // really changed.
    a.need(3, 3, kTopoUsage);
    const float v = a.num(3);
    if (word == "presubdiv") {
        // The range is tested on the float, so only small values reach wholeNumber.
        if (v < 0 || v > 4) throw Fail("presubdiv is 0 to 4");
        f.topoPresubdiv = wholeNumber(v);
    } else if (word == "smooth") {
        if (v < 0 || v > 1) throw Fail("smooth is 0 to 1");
        f.topoSmooth = v;
    } else if (word == "strip") {
        if (v < 3 || v > 6) throw Fail("max strip length is 3 to 6");
        f.topoMaxStrip = wholeNumber(v);
    } else if (word == "thickness") {
        if (v < 0 || v > 0.5f) throw Fail("thickness is 0 to 0.5 (a share of the topology's size)");
        f.topoThickness = v;
    } else {
        throw Fail(std::string("usage: ") + kTopoUsage);
    }
    topoRefresh(s, t);
    return fmt("topology %s %.3g", word.c_str(), double(v));
}

// Takes the scene and not the subtool, because the posed mesh and its bound state are kept on the
// scene.
std::string rigWord(Scene& s, const Args& a)
{
    a.need(2, 3, "morvsphere rig select n|next | bind | unbind | delete | info");
    const std::string word = lower(a.words[2]);
    if (word == "select") {
        a.need(3, 3, "morvsphere rig select n|next");
        // As with topo take, -1 asks for the next one, and a typed number is lowered by 1.
        if (lower(a.words[3]) == "next") return statusReply(s.morvRigSelect(-1));
        const int n = wholeNumber(a.num(3));
        if (n < 1 || size_t(n) > s.tools.size()) throw Fail(fmt("there is no subtool %d", n));
        return statusReply(s.morvRigSelect(n - 1));
    }
    if (word == "bind" || word == "unbind" || word == "delete" || word == "info") {
        a.need(2, 2, "morvsphere rig bind|unbind|delete|info");
        if (word == "bind") return statusReply(s.morvRigBind(true));
        if (word == "unbind") return statusReply(s.morvRigBind(false));
        if (word == "delete") return statusReply(s.morvRigDelete());
        const int at = s.indexOfTool(s.rigMesh);
        // This must stay ahead of the reply below, which reads through rigMesh: only a mesh found
        // in the scene's list is used.
        if (at < 0) return "the figure poses no mesh";
        return fmt("the figure poses subtool %d \"%s\": %s", at + 1, s.rigMesh->name.c_str(),
                   s.rigBound ? "bound" : "not bound yet");
    }
    throw Fail("expected select, bind, unbind, delete or info");
}

}  // namespace

// Entry point of the word. Commands that make a figure come first, then the figure check, then the
// edits that rely on it.
std::string wordMorvSphere(ScriptEnv& env, const Args& a)
{
    // The high limit is there for sketch strokes. With 400 words after morvsphere, a stroke can
    // hold 132 points: 3 words of its own and 396 coordinates.
    a.need(1, 400, kUsage);
    Scene& s = *env.scene;
    const std::string sub = lower(a.words[1]);
    // Handled ahead of the figure check, since the current subtool need not be a figure yet.
    if (sub == "new" || sub == "figure") {
        const std::string reply = sub == "new" ? s.morvNew() : s.morvFigure();
        // The refresh hook is optional, so it is tested before the call.
        if (env.refresh) env.refresh();
        return reply;
    }
    SubTool& t = tool(env);
    if (!t.ballFigure.isFigure) throw Fail("this subtool is not a MorvSphere figure (morvsphere new makes one)");

    if (sub == "add") {
        a.need(6, 6, "morvsphere add parent x y z radius");
        const int parent = ballIndex(env, a);
        const vec3 centre = a.v3(3);
        return statusReply(s.morvAdd(parent, centre, a.num(6), true));
    }
    if (sub == "move") {
        a.need(5, 6, "morvsphere move n x y z [alone]");
        const int n = ballIndex(env, a);
        // The sixth word is the optional one, so its presence alone decides; the next line makes
        // sure it is spelled right. The flag is passed on inverted.
        const bool alone = a.count() == 6;
        if (alone && lower(a.words[6]) != "alone") throw Fail("the last word can only be alone");
        return statusReply(s.morvMove(n, a.v3(3), !alone, true));
    }
    if (sub == "sketch") return sketchWord(env, a, t);
    if (sub == "topo") return topoWord(env, a, t);
    if (sub == "project") return projectWord(env, a, t);
    // Stands after sketch, topo and project because a stroke runs longer than this. The longest
    // commands left, such as turn, have six words.
    if (a.count() >= 7) throw Fail("too many words for morvsphere " + sub);
    if (sub == "turn") {
        a.need(6, 6, "morvsphere turn n ax ay az degrees");
        const int n = ballIndex(env, a);
        const vec3 axis = a.v3(3);
        return statusReply(s.morvTurn(n, axis, a.num(6), true, true));
    }
    if (sub == "rig") return rigWord(s, a);
    if (sub == "skin") {
        a.need(2, 2, "morvsphere skin unified|adaptive");
        const std::string kind = lower(a.words[2]);
        if (kind != "unified" && kind != "adaptive") throw Fail("expected unified or adaptive");
        const std::string reply = statusReply(s.morvSkin(kind == "adaptive"));
        if (env.refresh) env.refresh();
        return reply;
    }
    if (sub == "preview") {
        a.need(2, 2, "morvsphere preview off|unified|adaptive");
        const std::string kind = lower(a.words[2]);
        // -1 marks an unknown word, so it is refused before the record is touched.
        const int mode = kind == "off" ? 0 : kind == "unified" ? 1 : kind == "adaptive" ? 2 : -1;
        if (mode < 0) throw Fail("expected off, unified or adaptive");
        t.ballFigure.skinPreview = mode;
        s.morvRebuild(&t);
        // The rebuild can put the preview back to 0. If a skin was asked for and the field is 0
        // afterwards, it could not be shown, and the status line says why.
        if (mode != 0 && t.ballFigure.skinPreview == 0) throw Fail(s.status);
        return mode == 0 ? std::string("the balls show") : "the " + kind + " skin shows in place of the balls";
    }
    if (sub == "radius") {
        a.need(3, 3, "morvsphere radius n r");
        const int n = ballIndex(env, a);
        return statusReply(s.morvRadius(n, a.num(3), true));
    }
    if (sub == "delete" || sub == "insert" || sub == "select") {
        a.need(2, 2, "morvsphere " + sub + " n");
        const int n = ballIndex(env, a);
        if (sub == "delete") return statusReply(s.morvDelete(n));
        if (sub == "insert") return statusReply(s.morvInsert(n));
        // Selecting is a plain write to the record, so the rebuild has to be asked for here.
        t.ballFigure.selected = n;
        s.morvRebuild(&t);
        return fmt("ball %d is selected", n + 1);
    }
    if (sub == "info") return figureInfo(t.ballFigure);
    // Reached only by words no branch above has taken, so a table row named like one of those
    // commands would never be found.
    for (const Setting& k : kSettings) {
        if (sub != k.word) continue;
        a.need(2, 2, "morvsphere resolution|smooth|polygons|display n");
        const int v = wholeNumber(a.num(2));
        if (v < k.low || v > k.high) throw Fail(fmt("%s is %d to %d", k.word, k.low, k.high));
        // k.field binds before .*, so this writes the field the row points to. `resolution 128`
        // sets unifiedResolution to 128.
        t.ballFigure.*k.field = v;
        s.morvRebuild(&t);
        return fmt("%s %d", k.word, v);
    }
    throw Fail("unknown morvsphere command: new, figure, add, move, radius, delete, insert, select, info, skin, preview, "
               "resolution, smooth, polygons or display");
}
