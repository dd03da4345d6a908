// The `morvsphere` word: making ball figures and editing, listing and
// setting up their balls. Balls are numbered from 1.
#include "script/words.h"

namespace {

const char kUsage[] =
    "morvsphere new | figure | sketch ... | add parent x y z radius | move n x y z [alone] | turn n ax ay az degrees "
    "| rig select n|next | rig bind|unbind|delete|info | radius n r | delete n | insert n | select n | info | skin "
    "unified|adaptive | preview off|unified|adaptive | resolution n | smooth n | polygons n | display n";

// An int setting of the figure's record with its range.
struct Setting
{
    const char* word;
    int32_t MorvSub::*field;
    int low, high;
};
const Setting kSettings[] = {
    {"resolution", &MorvSub::unifiedResolution, 16, 400},
    {"smooth", &MorvSub::unifiedSmooth, 0, 40},
    {"polygons", &MorvSub::adaptivePolygons, 200, 200000},
    {"display", &MorvSub::displayDensity, 6, 32},
};

std::string figureInfo(const MorvSub& f)
{
    const char* showing = f.skinPreview == 1 ? "the unified skin" : f.skinPreview == 2 ? "the adaptive skin" : "the balls";
    std::string reply = fmt("a MorvSphere figure of %zu balls; ball %d is selected; unified skin: resolution %d, "
                            "smooth %d; adaptive skin: about %d polygons; showing %s",
                            f.balls.size(), f.selected + 1, f.unifiedResolution, f.unifiedSmooth, f.adaptivePolygons,
                            showing);
    for (size_t i = 0; i < f.balls.size() && i < 40; ++i) {
        const MorvBall& b = f.balls[i];
        const bool hangs = b.parent >= 0 && size_t(b.parent) < i;
        reply += fmt("\n  ball %zu: at %.4g %.4g %.4g, radius %.4g, ", i + 1, double(b.center.x), double(b.center.y),
                     double(b.center.z), double(b.radius));
        reply += hangs ? fmt("hangs from ball %d", b.parent + 1) : std::string("the first ball");
    }
    return reply;
}

}  // namespace

std::string wordMorvSphere(ScriptEnv& env, const Args& a)
{
    a.need(1, 400, kUsage);
    Scene& s = *env.scene;
    const std::string sub = lower(a.words[1]);
    if (sub == "new" || sub == "figure") {
        const std::string reply = sub == "new" ? s.morvNew() : s.morvFigure();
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
        const bool alone = a.count() == 6;
        if (alone && lower(a.words[6]) != "alone") throw Fail("the last word can only be alone");
        return statusReply(s.morvMove(n, a.v3(3), !alone, true));
    }
    if (sub == "topo" || sub == "project" || sub == "sketch") throw Fail("morvsphere " + sub + " is not built yet");
    if (a.count() >= 7) throw Fail("too many words for morvsphere " + sub);
    if (sub == "turn") {
        a.need(6, 6, "morvsphere turn n ax ay az degrees");
        const int n = ballIndex(env, a);
        const vec3 axis = a.v3(3);
        return statusReply(s.morvTurn(n, axis, a.num(6), true, true));
    }
    if (sub == "rig" || sub == "skin" || sub == "preview") throw Fail("morvsphere " + sub + " is not built yet");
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
        t.ballFigure.selected = n;
        s.morvRebuild(&t);
        return fmt("ball %d is selected", n + 1);
    }
    if (sub == "info") return figureInfo(t.ballFigure);
    for (const Setting& k : kSettings) {
        if (sub != k.word) continue;
        a.need(2, 2, "morvsphere resolution|smooth|polygons|display n");
        const int v = wholeNumber(a.num(2));
        if (v < k.low || v > k.high) throw Fail(fmt("%s is %d to %d", k.word, k.low, k.high));
        t.ballFigure.*k.field = v;
        s.morvRebuild(&t);
        return fmt("%s %d", k.word, v);
    }
    throw Fail("unknown morvsphere command: new, figure, add, move, radius, delete, insert, select, info, skin, preview, "
               "resolution, smooth, polygons or display");
}
