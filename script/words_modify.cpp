// Whole-subtool rebuilds and changes: durivozi, morvmesh, decimate,
// close_holes, flip, mirror, smooth and inflate.
#include <algorithm>

#include "ops/durivozi.h"

#include "script/words.h"

// Turns script words that reshape a whole subtool into calls on the scene, and turns the outcome
// into one line of reply text. Each word calls tool(env) and hands its numbers to one Scene
// method. A refused argument leaves as a thrown Fail before the scene is changed. Failure of the
// scene's own work is reported in two ways: through a false return with an error text, or through
// the wording of the scene's status line.
std::string wordDuriVozi(ScriptEnv& env, const Args& a)
{
    tool(env);
    flow::Settings settings;
    // Options may come in any order, and a later one overrides an earlier one. A word that matches
    // no option name is read as the polygon count.
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string w = lower(a[i]);
        if (w == "symmetry" || w == "sym" || w == "x") {
            settings.symmetry = true;
        } else if (w == "mixed") {
            settings.quadsOnly = false;
        } else if (w == "bends" || w == "curvature") {
            if (i + 1 >= a.size())
                throw Fail("bends needs a number 0 to 1");
            // The ++i takes the number along with its option, so the loop does not read it again
            // as a polygon count. A value of 2 becomes 1.
            settings.bends = std::clamp(a.num(++i), 0.0f, 1.0f);
        } else if (w == "smooth") {
            if (i + 1 >= a.size())
                throw Fail("smooth needs a number");
            settings.smooth = int(std::clamp(a.num(++i), 0.0f, 20.0f));
        } else {
            // Held to the range as a float: truncation would be undefined far out.
            const float v = a.num(i);
            // Written as a negated test so that NaN, which fails both comparisons, is refused too.
            // The bound 500001 lets 500000.5 through, which is then cut to 500000.
            if (!(v >= 50 && v < 500001))
                throw Fail("polygons must be 50 to 500000");
            settings.polygons = int(v);
        }
    }
    flow::Report report;
    std::string error;
    if (!env.scene->duriVozi(settings, &report, error))
        throw Fail(error);
    std::string reply = fmt("DuriVozi: %zu polygons (%zu quads, %zu other) in %.2f s; holes closed %zu; edge lengths "
                            "spread %.2f (middle 90%%, longest over shortest)",
                            size_t(report.polygons), size_t(report.quads), size_t(report.others),
                            double(report.seconds), size_t(report.holesClosed), double(report.edgeSpread));
    // A negative share means there is no figure to show, so the phrase is left out. A share of
    // 0.97 prints as 97%.
    if (report.mirrored >= 0)
        reply += fmt("; %.0f%% of points have a mirror twin", double(report.mirrored) * 100);
    if (report.openEdges > 0)
        reply += fmt("; %llu open edges", (unsigned long long)report.openEdges);
    if (!report.note.empty())
        reply += "; " + report.note;
    return reply + "; " + report.text;
}

std::string wordMorvMesh(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "morvmesh resolution");
    const float v = a.num(1);
    // 400.9 passes and is cut to 400; 401 and NaN are refused.
    if (!(v >= 16 && v < 401))
        throw Fail("resolution must be 16 to 400");
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    // No result is taken from remesh, so failure is recognised by how the status line begins.
    // Changing that wording in the scene would make a failure read as success here.
    s.remesh(int(v));
    if (s.status.rfind("MorvMesh failed", 0) == 0)
        throw Fail(s.status);
    // Fetched after the remesh so the counts describe the new mesh. The reference t was taken
    // before it and has to stay valid across the call.
    const Mesh& m = t.mesh();
    return fmt("%zu polygons, holes %zu", m.faces.size(), m.boundaryLoops().size());
}

std::string wordDecimate(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "decimate keep_percent");
    const float p = a.num(1);
    // Both ends are excluded: 0 would keep nothing and 100 would change nothing. A percent of 25
    // goes on as 0.25.
    if (!(p > 0 && p < 100))
        throw Fail("keep_percent must be between 0 and 100");
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    s.decimate(p / 100);
    if (s.status.rfind("Decimate failed", 0) == 0)
        throw Fail(s.status);
    // When the target could not be met, the tail of the status line from this phrase onward is
    // added after the triangle count. That is a reply, not a failure.
    const size_t at = s.status.find(": could only reach");
    return fmt("%zu triangles", t.mesh().triCount()) + (at == std::string::npos ? "" : s.status.substr(at));
}

std::string wordCloseHoles(ScriptEnv& env, const Args&)
{
    tool(env);
    env.scene->closeHoles();
    return env.scene->status;
}

std::string wordFlip(ScriptEnv& env, const Args&)
{
    tool(env);
    env.scene->flipNormals();
    return "normals flipped";
}

std::string wordMirror(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "mirror x|y|z");
    SubTool& t = tool(env);
    env.scene->mirrorWeld(axisOf(a[1]));
    return fmt("mirrored, %zu polygons", t.mesh().faces.size());
}

std::string wordSmooth(ScriptEnv& env, const Args& a)
{
    a.need(1, 2, "smooth amount [iterations]");
    tool(env);
    int iterations = 1;
    if (a.count() == 2) {
        const float v = a.num(2);
        // The count is checked before smoothAll runs, so a bad one leaves the mesh as it was.
        if (!(v >= 1 && v < 201))
            throw Fail("iterations must be 1 to 200");
        iterations = int(v);
    }
    const float amount = std::clamp(a.num(1), 0.0f, 1.0f);
    env.scene->smoothAll(amount, iterations);
    return "smoothed";
}

std::string wordInflate(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "inflate distance");
    tool(env);
    env.scene->inflateAll(a.num(1));
    return "inflated";
}
