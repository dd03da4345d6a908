// The whole-subtool words: durivozi, morvmesh, decimate, close_holes, flip,
// mirror, smooth and inflate, each against the scene operation it calls, and their
// checks in order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "ops/durivozi.h"
#include "ops/mesh_faults.h"
#include "script/script.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/script/line_reply.h"
#include "tests/test_meshes.h"

namespace
{
// A sphere pushed out on one side, so that mirroring changes it.
Mesh lopsided()
{
    // The shift below applies only where x is above 0. Points on the plane x = 0 and those behind
    // it stay put, so the two halves no longer match.
    Mesh m = prim::sphere(1, 8);
    for (vec3& p : m.positions)
        if (p.x > 0) p = p + vec3(0.3f, 0.1f, 0);
    // The positions were written directly, so the mesh is told of the change before a scene takes
    // it over.
    m.topologyChanged();
    return m;
}

// Works on pairs of scenes: a line acts on scene through env, the operation it should call acts on
// twin, and the two meshes are then compared.
struct ModifyWords : ::testing::Test
{
    Scene scene, twin;
    ScriptEnv env;
    // Also called by hand between cases. The words here need no camera or display settings, so env
    // gets only the scene.
    void SetUp() override
    {
        scene.reset(lopsided());
        twin.reset(lopsided());
        env.scene = &scene;
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Looks the mesh up on every call, so a test sees the current one after a reset or a rebuild
    // rather than holding on to an old reference.
    const Mesh& mesh() { return scene.activeTool()->mesh(); }
};
}  // namespace

TEST_F(ModifyWords, EachWordDoesWhatItsOperationDoes)
{
    struct Case
    {
        const char* line;
        std::function<std::string(Scene&)> twin;  // the operation and the reply expected
    };
    // The cases below hold this by reference, which works because both live in the same test body.
    const auto polygons = [](Scene& s) { return s.activeTool()->mesh().faces.size(); };
    // The amount of smooth is held to 0 to 1: 3 acts as 1 and -1 as 0. Its iterations are cut to
    // whole numbers, 2.7 to 2, and default to 1. The distance of inflate may be negative and goes
    // on unchanged. An extra word after flip is ignored.
    const Case cases[] = {
        {"morvmesh 24.9",
         [&](Scene& s) {
             // The resolution 24.9 is cut to 24. Rounding it to 25 would give a different mesh and
             // fail the comparison of positions.
             s.remesh(24);
             return std::to_string(polygons(s)) + " polygons, holes 0";
         }},
        {"decimate 25",
         [](Scene& s) {
             // The line gives the percentage to keep, the operation takes a fraction: 25 becomes
             // 0.25.
             s.decimate(0.25f);
             return std::to_string(s.activeTool()->mesh().triCount()) + " triangles";
         }},
        {"close_holes", [](Scene& s) { s.closeHoles(); return s.status; }},
        {"flip extra", [](Scene& s) { s.flipNormals(); return std::string("normals flipped"); }},
        {"mirror X", [&](Scene& s) { s.mirrorWeld(0); return "mirrored, " + std::to_string(polygons(s)) + " polygons"; }},
        {"mirror z", [&](Scene& s) { s.mirrorWeld(2); return "mirrored, " + std::to_string(polygons(s)) + " polygons"; }},
        {"smooth 3", [](Scene& s) { s.smoothAll(1, 1); return std::string("smoothed"); }},
        {"smooth 0.5 2.7", [](Scene& s) { s.smoothAll(0.5f, 2); return std::string("smoothed"); }},
        {"smooth -1", [](Scene& s) { s.smoothAll(0, 1); return std::string("smoothed"); }},
        {"inflate 0.1", [](Scene& s) { s.inflateAll(0.1f); return std::string("inflated"); }},
        {"inflate -0.05", [](Scene& s) { s.inflateAll(-0.05f); return std::string("inflated"); }},
    };
    for (const Case& c : cases) {
        SetUp();
        // The expected reply can only be built after the operation has run, since it quotes the
        // resulting counts or, for close_holes, the status the scene was left with.
        const std::string expected = c.twin(twin);
        EXPECT_EQ(line(c.line), expected) << c.line;
        EXPECT_EQ(mesh().positions, twin.activeTool()->mesh().positions) << c.line;
        EXPECT_EQ(mesh().faces.size(), twin.activeTool()->mesh().faces.size()) << c.line;
        // Compared with the twin instead of a fixed number, so each word must record exactly as
        // many steps as its operation does by itself.
        EXPECT_EQ(scene.undoStack.size(), twin.undoStack.size()) << c.line;
    }
    // Decimating to a quarter keeps about a quarter of the triangles.
    SetUp();
    // Kept as a double so that the ratio below is not cut to 0 by whole-number division.
    const double before = double(mesh().triCount());
    line("decimate 25");
    // Allows 22 to 28 percent, since collapsing edges need not land exactly on the target.
    EXPECT_NEAR(double(mesh().triCount()) / before, 0.25, 0.03);
}

TEST_F(ModifyWords, ChecksInOrder)
{
    struct Case
    {
        const char* line;
        const char* reply;
    };
    // The limits differ in kind: decimate refuses both 0 and 100, while the refusals for morvmesh
    // and smooth name ranges that include their ends. Unlike the amount of smooth, the iterations
    // are refused when out of range, not held to it. Huge values such as 1e30 and -1e20 do not fit
    // an int and must be caught before the conversion.
    const Case refusals[] = {
        {"morvmesh", "FAIL: usage: morvmesh resolution"},
        {"morvmesh 10", "FAIL: resolution must be 16 to 400"},
        {"morvmesh 401", "FAIL: resolution must be 16 to 400"},
        {"morvmesh 1e30", "FAIL: resolution must be 16 to 400"},
        {"decimate 100", "FAIL: keep_percent must be between 0 and 100"},
        {"decimate 0", "FAIL: keep_percent must be between 0 and 100"},
        {"decimate half", "FAIL: 'half' is not a number"},
        {"decimate 1 2", "FAIL: usage: decimate keep_percent"},
        {"mirror q", "FAIL: expected x, y or z, got 'q'"},
        {"mirror", "FAIL: usage: mirror x|y|z"},
        {"smooth 0.5 0", "FAIL: iterations must be 1 to 200"},
        {"smooth 0.5 201", "FAIL: iterations must be 1 to 200"},
        {"smooth 0.5 -1e20", "FAIL: iterations must be 1 to 200"},
        {"smooth", "FAIL: usage: smooth amount [iterations]"},
        {"inflate", "FAIL: usage: inflate distance"},
        {"inflate far", "FAIL: 'far' is not a number"},
    };
    // A copy of the points, taken once. The scene is not reset between rows, so a refused line
    // that moved anything would be caught on its own row.
    const std::vector<vec3> start = mesh().positions;
    for (const Case& c : refusals) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        EXPECT_EQ(mesh().positions, start) << c.line;
        EXPECT_TRUE(scene.undoStack.empty()) << c.line;
    }
    // A rebuild that finds no closed volume is an error.
    scene.reset(testmesh::grid(4));
    // The grid is an open sheet. Its failed rebuild must leave it in place, because the next line
    // closes the hole formed by its outer edge.
    EXPECT_EQ(line("morvmesh 32"), "FAIL: MorvMesh failed: the mesh has no closed volume");
    EXPECT_EQ(line("close_holes"), "Closed 1 hole(s)");

    // The range checks of morvmesh and decimate come before the subtool.
    scene.active = 4;
    // Index 4 is past the single subtool, yet the bad number is still what gets reported.
    EXPECT_EQ(line("morvmesh 10"), "FAIL: resolution must be 16 to 400");
    EXPECT_EQ(line("decimate 0"), "FAIL: keep_percent must be between 0 and 100");
    // Here smooth 0.5 0 has a bad iteration count but reports the missing subtool, so smooth looks
    // for the subtool before it checks that range, the other way round from morvmesh and decimate.
    for (const char* text : {"morvmesh 32", "decimate 50", "close_holes", "flip", "mirror x", "smooth 0.5 0", "inflate 1"})
        EXPECT_EQ(line(text), "FAIL: there is no active subtool") << text;
}

TEST_F(ModifyWords, DecimateSaysWhatItReachedOrRefuses)
{
    // Closed pieces of four faces: none can lose a face.
    scene.reset(fixture::tetrahedra(5));
    // Five pieces of four faces make 20 triangles. Ten percent of that would be 2, but the reply
    // names 4 as the goal.
    EXPECT_EQ(line("decimate 10"), "20 triangles: could only reach 20 triangles, not 4");
    // Falling short of the goal still counts as a completed operation, so it records its undo
    // step, unlike the refusal below.
    EXPECT_EQ(scene.undoStack.size(), 1u);

    // A level whose only face has no area is left as it was.
    scene.reset(fixture::triangle(vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)));
    // The three corners lie on one line, at x = 0, 1 and 2, so the triangle has no area.
    EXPECT_EQ(line("decimate 50"), "FAIL: Decimate failed: nothing left to keep (no polygon has any area)");
    EXPECT_EQ(mesh().faces.size(), 1u);
    EXPECT_TRUE(scene.undoStack.empty());
}

TEST_F(ModifyWords, DuriVozi)
{
    struct Refusal
    {
        const char* line;
        const char* reply;
    };
    // The word curvature is another spelling of bends, and its error uses the name bends. An
    // option at the end of the line has no number to take, which is a different error from one
    // followed by a word that is not a number.
    const Refusal refusals[] = {
        {"durivozi 40", "FAIL: polygons must be 50 to 500000"},
        {"durivozi 500001", "FAIL: polygons must be 50 to 500000"},
        {"durivozi -1e30", "FAIL: polygons must be 50 to 500000"},
        {"durivozi many", "FAIL: 'many' is not a number"},
        {"durivozi 2000 bends", "FAIL: bends needs a number 0 to 1"},
        {"durivozi curvature", "FAIL: bends needs a number 0 to 1"},
        {"durivozi smooth", "FAIL: smooth needs a number"},
        {"durivozi bends lots", "FAIL: 'lots' is not a number"},
    };
    const size_t faces = mesh().faces.size();
    for (const Refusal& r : refusals) {
        EXPECT_EQ(line(r.line), r.reply) << r.line;
        EXPECT_EQ(mesh().faces.size(), faces) << r.line;
        EXPECT_TRUE(scene.undoStack.empty()) << r.line;
    }

    // The settings the line builds, as the operation gets them: the reply
    // matches a run with those settings on the twin.
    struct Run
    {
        const char* line;
        flow::Settings settings;
    };
    // Expected from "x MIXED 8000 800.9": x turns symmetry on, MIXED in any case allows other
    // polygons than quads, and of two counts the last one wins, cut to 800.
    flow::Settings mixed;
    mixed.polygons = 800;
    mixed.symmetry = true;
    mixed.quadsOnly = false;
    // Expected from "bends 3 smooth 50": both are held to their upper limits, 1 and 20, while a
    // polygon count out of range is refused.
    flow::Settings clamped;
    clamped.polygons = 600;
    clamped.bends = 1;
    clamped.smooth = 20;
    const Run runs[] = {{"durivozi x MIXED 8000 800.9", mixed}, {"durivozi 600 bends 3 smooth 50", clamped}};
    for (const Run& r : runs) {
        SetUp();
        flow::Report report;
        std::string error;
        // Stops the test if the twin's run fails, since the checks below read the report it fills
        // in.
        ASSERT_TRUE(twin.duriVozi(r.settings, &report, error)) << error;
        const std::string reply = line(r.line);
        // Matches the reply only up to " in ", because what follows is not predicted by the twin's
        // report.
        EXPECT_EQ(reply.rfind(fmt("DuriVozi: %zu polygons (%zu quads, %zu other) in ", size_t(report.polygons),
                                  size_t(report.quads), size_t(report.others)),
                              0),
                  0u)
            << reply;
        EXPECT_EQ(mesh().faces.size(), twin.activeTool()->mesh().faces.size()) << r.line;
        // The remark on mirror twins must appear when symmetry was asked for and be absent when it
        // was not.
        EXPECT_EQ(reply.find("of points have a mirror twin") != std::string::npos, r.settings.symmetry) << reply;
        // Checks that the reply ends with the report's own text by cutting that many characters
        // from its end.
        EXPECT_EQ(reply.substr(reply.size() - report.text.size()), report.text) << reply;
        // The remeshed surface replaces the subtool as a single level.
        EXPECT_EQ(tool(env).levels.size(), 1u);
        EXPECT_EQ(scene.undoStack.size(), 1u);
    }

    // The reply says how many open edges the result has, when it has any,
    // and why the result strays from the request, when it does.
    struct Said
    {
        const char* fixture;
        bool open, note;
    };
    // The names select meshes from fixture::awkward() by equality in the loop below, so they have
    // to match its spelling exactly. One mesh is expected to leave open edges, the other to give a
    // note, and neither to do both.
    const Said said[] = {{"sphere with a hole", true, false}, {"ball with four thin legs", false, true}};
    for (const Said& w : said)
        for (const fixture::Case& c : fixture::awkward()) {
            if (c.name != w.fixture) continue;
            scene.reset(c.mesh);
            twin.reset(c.mesh);
            flow::Settings st;
            // Has to agree with the number in the durivozi line below, or the two runs would be
            // set up differently.
            st.polygons = 600;
            flow::Report report;
            std::string error;
            ASSERT_TRUE(twin.duriVozi(st, &report, error)) << error;
            const std::string reply = line("durivozi 600");
            // Counted on the mesh that the line produced, not taken from the report, so the number
            // in the reply is held against the actual result.
            const int64_t open = ops::meshFaults(mesh()).openEdges;
            EXPECT_EQ(open > 0, w.open) << c.name;
            // The cast makes the argument fit %lld on every platform, as int64_t is not the same
            // type everywhere. With no open edges the phrase must be missing altogether, not say
            // 0.
            EXPECT_EQ(reply.find(fmt("; %lld open edges", (long long)open)) != std::string::npos, w.open) << reply;
            EXPECT_EQ(report.note.empty(), !w.note) << c.name;
            if (w.note) {
                // The separators on both sides make sure the note stands as its own part of the
                // reply, with more text after it.
                EXPECT_NE(reply.find("; " + report.note + "; "), std::string::npos) << reply;
            }
            EXPECT_EQ(reply.substr(reply.size() - report.text.size()), report.text) << reply;
        }

    // The remesher's refusal is the error.
    Mesh flat = testmesh::grid(2);
    // Puts every point at the origin, so the faces remain but none of them covers any area.
    for (vec3& p : flat.positions) p = vec3();
    flat.topologyChanged();
    scene.reset(flat);
    EXPECT_EQ(line("durivozi"), "FAIL: the surface has no area");
    scene.active = 3;
    // The count 10 is below the minimum of 50, but the missing subtool is reported first, the
    // opposite order from morvmesh.
    EXPECT_EQ(line("durivozi 10"), "FAIL: there is no active subtool");
}
