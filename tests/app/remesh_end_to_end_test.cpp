// The remeshers through the app's script runner on the shapes where they
// used to answer ok with a broken mesh: the result passes the mesh check,
// and undo brings the old mesh back.
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "ops/mesh_faults.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/test_files.h"

namespace
{
struct Session
{
    testfiles::TempDir dir{"daskolin_remesh_e2e_"};
    App app;
    Session()
    {
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
    }
    // Runs the lines; every one must be ok.
    void run(const std::string& text)
    {
        const ScriptResult r = app.runScriptText(text, "");
        EXPECT_EQ(r.errors, 0) << r.log;
    }
    const Mesh& mesh() { return app.scene.activeTool()->mesh(); }
};
}  // namespace

TEST(RemeshEndToEnd, CubeFacesOnTheSamplesGiveOneSoundShell)
{
    Session s;
    s.run("new cube 24 force\nexpect polygons = 3456\nmorvmesh 256\nexpect holes = 0\n");
    const ops::MeshFaults f = ops::meshFaults(s.mesh());
    EXPECT_TRUE(f.sound()) << f.text();
    EXPECT_EQ(f.pieces, 1);
    s.run("undo\nexpect polygons = 3456\n");
}

TEST(RemeshEndToEnd, DuriVoziOfACubeOfTrianglesIsOneClosedPiece)
{
    Session s;
    Mesh cube;
    fixture::addBox(cube, vec3(-1, -1, -1), vec3(1, 1, 1), true);
    s.app.scene.reset(fixture::built(cube));
    s.run("durivozi 5000\nexpect holes = 0\n");
    const ops::MeshFaults f = ops::meshFaults(s.mesh());
    EXPECT_TRUE(f.sound()) << f.text();
    EXPECT_EQ(f.pieces, 1);
    s.run("undo\nexpect polygons = 12\n");
}
