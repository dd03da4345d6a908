// The remeshers through the app's script runner on the shapes where they
// used to answer ok with a broken mesh: the result passes the mesh check,
// and undo brings the old mesh back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "ops/mesh_faults.h"
#include "tests/ops/mesh_checks.h"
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

// The solid builders as a user reaches them, on the lines where they used to
// answer ok with a broken mesh: each answers with a sound mesh that Check
// Mesh finds no fault in (or says why it built nothing), and undo brings the
// old mesh back.
TEST(RemeshEndToEnd, SolidBuildersAnswerWithSoundMeshes)
{
    struct Case
    {
        const char* fixture;  // a fixture to start from, or none for the lines alone
        const char* lines;    // setting up
        const char* run;
        const char* reply;    // how the reply starts
        int pieces;
    };
    const Case cases[] = {
        {nullptr, "new cube 24 force\nadd cube 1 0.3 0.2 0.1\nselect 1\n", "geometry boolean add cells",
         "rebuilt from cells: one solid of ", 1},
        {nullptr, "new sphere 48 force\n", "geometry shell 0.05", "the subtool is hollow, ", 2},
        {"boxes touching along an edge", "", "skin 128", "a skin of ", 1},
        {"noisy dense sphere", "", "skin 96 30", "a skin of ", 1},
        {"noisy dense sphere", "", "morvmesh 256", "", 1},
        {"sphere with a hole", "", "morvmesh 256", "MorvMesh failed: the mesh has no closed volume", 0},
        {"two sheets back to back", "", "morvmesh 96", "MorvMesh failed: the mesh has no closed volume", 0},
    };
    const std::vector<fixture::Case> fixtures = fixture::awkward();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.run);
        Session s;
        if (c.fixture)
            for (const fixture::Case& f : fixtures)
                if (f.name == c.fixture)
                    s.app.scene.reset(f.mesh);
        s.run(c.lines);
        const size_t polygons = s.mesh().faces.size();
        const ScriptResult r = s.app.runScriptText(std::string(c.run) + "\ngeometry check\n", "");
        const std::string answer = r.log.substr(0, r.log.find('\n'));
        if (c.pieces == 0)
        {
            EXPECT_EQ(answer, std::string("1 error: ") + c.reply);
            EXPECT_EQ(s.mesh().faces.size(), polygons);
            continue;
        }
        EXPECT_EQ(answer.rfind(std::string("1 ok: ") + c.reply, 0), 0u) << r.log;
        EXPECT_NE(r.log.find("2 ok: check mesh: 0 edges with more than two polygons, 0 open edges, 0 polygons with a "
                             "point twice, 0 doubled polygons, 0 unused points, 0 bad points"),
                  std::string::npos)
            << r.log;
        const ops::MeshFaults f = meshcheck::mergedFaults(s.mesh());
        EXPECT_TRUE(f.sound()) << f.text();
        EXPECT_EQ(f.pieces, c.pieces) << f.text();
        s.run("undo\n");
        EXPECT_EQ(s.mesh().faces.size(), polygons);
    }
}
