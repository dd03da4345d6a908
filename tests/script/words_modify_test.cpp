// The whole-subtool words: morvmesh, decimate, close_holes, flip, mirror,
// smooth and inflate, each against the scene operation it calls, and their
// checks in order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_meshes.h"

namespace
{
// A sphere pushed out on one side, so that mirroring changes it.
Mesh lopsided()
{
    Mesh m = prim::sphere(1, 8);
    for (vec3& p : m.positions)
        if (p.x > 0) p = p + vec3(0.3f, 0.1f, 0);
    m.topologyChanged();
    return m;
}

struct ModifyWords : ::testing::Test
{
    Scene scene, twin;
    ScriptEnv env;
    void SetUp() override
    {
        scene.reset(lopsided());
        twin.reset(lopsided());
        env.scene = &scene;
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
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
    const auto polygons = [](Scene& s) { return s.activeTool()->mesh().faces.size(); };
    const Case cases[] = {
        {"morvmesh 24.9",
         [&](Scene& s) {
             s.remesh(24);
             return std::to_string(polygons(s)) + " polygons, holes 0";
         }},
        {"decimate 25",
         [](Scene& s) {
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
        const std::string expected = c.twin(twin);
        EXPECT_EQ(line(c.line), expected) << c.line;
        EXPECT_EQ(mesh().positions, twin.activeTool()->mesh().positions) << c.line;
        EXPECT_EQ(mesh().faces.size(), twin.activeTool()->mesh().faces.size()) << c.line;
        EXPECT_EQ(scene.undoStack.size(), twin.undoStack.size()) << c.line;
    }
    // Decimating to a quarter keeps about a quarter of the triangles.
    SetUp();
    const double before = double(mesh().triCount());
    line("decimate 25");
    EXPECT_NEAR(double(mesh().triCount()) / before, 0.25, 0.03);
}

TEST_F(ModifyWords, ChecksInOrder)
{
    struct Case
    {
        const char* line;
        const char* reply;
    };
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
    const std::vector<vec3> start = mesh().positions;
    for (const Case& c : refusals) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        EXPECT_EQ(mesh().positions, start) << c.line;
        EXPECT_TRUE(scene.undoStack.empty()) << c.line;
    }
    // A rebuild that finds no closed volume is an error.
    scene.reset(testmesh::grid(4));
    EXPECT_EQ(line("morvmesh 32"), "FAIL: MorvMesh failed: the mesh has no closed volume");
    EXPECT_EQ(line("close_holes"), "Closed 1 hole(s)");

    // The range checks of morvmesh and decimate come before the subtool.
    scene.active = 4;
    EXPECT_EQ(line("morvmesh 10"), "FAIL: resolution must be 16 to 400");
    EXPECT_EQ(line("decimate 0"), "FAIL: keep_percent must be between 0 and 100");
    for (const char* text : {"morvmesh 32", "decimate 50", "close_holes", "flip", "mirror x", "smooth 0.5 0", "inflate 1"})
        EXPECT_EQ(line(text), "FAIL: there is no active subtool") << text;
}
