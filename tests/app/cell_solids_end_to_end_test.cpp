// MorvMesh with a cutting group, reached through an app without a window: a
// script lays out a sphere and a cube in one subtool, the cube's group is
// marked on the app's scene, and the script saves, opens, rebuilds, checks
// and undoes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "ops/volume.h"
#include "tests/test_files.h"

TEST(CellSolidsEndToEnd, CuttingGroupTravelsAndIsCutOut)
{
    testfiles::TempDir dir{"daskolin_cells_e2e_"};
    App app;
    app.configDir = dir / "config";
    app.controlDir = dir / "control";
    app.buildCommands();

    ScriptResult r = app.runScriptText("add sphere 1\nadd cube 0.5 0.8 0 0\n", "");
    ASSERT_EQ(r.errors, 0) << r.log;
    const int sphere = int(app.scene.tools.size()) - 2;
    const double sphereVolume = ops::signedVolume(app.scene.tools[size_t(sphere)]->mesh());
    r = app.runScriptText("select " + std::to_string(sphere + 1) + "\nmerge_down\n", "");
    ASSERT_EQ(r.errors, 0) << r.log;

    Scene& s = app.scene;
    ASSERT_GT(s.isolateGroup(1), 0);
    const int cut = s.groupAsMorvSub();
    ASSERT_GT(cut, 0);
    s.showAll();
    ASSERT_EQ(s.activeTool()->morvSubIds, (std::vector<int32_t>{2}));

    const std::string file = dir / "cut.dskvo";
    r = app.runScriptText("save \"" + file + "\"\nopen \"" + file + "\" force\n", "");
    ASSERT_EQ(r.errors, 0) << r.log;
    ASSERT_EQ(app.scene.activeTool()->morvSubIds, (std::vector<int32_t>{2}));

    r = app.runScriptText("morvmesh 128\nexpect holes = 0\nexpect volume < " + std::to_string(sphereVolume) + "\n", "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_TRUE(app.scene.activeTool()->morvSubIds.empty());
    r = app.runScriptText("undo\n", "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(app.scene.activeTool()->morvSubIds, (std::vector<int32_t>{2}));
}
