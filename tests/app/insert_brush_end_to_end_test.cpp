// The user's own insert brush reached through an app without a window: a
// script makes the brush from a cube, sets varied copies down, gives the part
// back and lays a row of parts along a free path; the menu command makes the
// same brush.
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/test_files.h"

TEST(InsertBrushEndToEnd, ScriptAndMenuMakeAndUseTheBrush)
{
    testfiles::TempDir dir{"daskolin_insert_brush_e2e_"};
    App app;
    app.configDir = dir / "config";
    app.controlDir = dir / "control";
    app.buildCommands();
    auto run = [&](const std::string& text) {
        const ScriptResult r = app.runScriptText(text, "");
        EXPECT_EQ(r.errors, 0) << r.log;
    };

    run("add cube 0.5 0 0 0\ninsert create\ninsert variations 0.5\n");
    const SubTool* cube = app.scene.activeTool();
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(app.scene.insertParts.size(), 1u);
    const Mesh made = app.scene.insertParts[0].mesh;
    const size_t tools = app.scene.tools.size();

    // Each copy lands right below the cube, which stays active.
    run("insert own 0.2 0 2 0\n");
    const Mesh first = app.scene.tools[size_t(app.scene.active) + 1]->mesh();
    run("insert own 0.2 0 2 0\n");
    const Mesh second = app.scene.tools[size_t(app.scene.active) + 1]->mesh();
    EXPECT_EQ(app.scene.activeTool(), cube);
    EXPECT_EQ(first.faces.size(), made.faces.size());
    EXPECT_NE(first.positions, second.positions);

    run("insert mesh\ninsert overlap 0.2\ncurve own 0.1 free 0 0 0 1 0 0 2 0.5 0\nexpect subtools = " +
        std::to_string(tools + 4) + "\n");
    const std::string rowName = app.scene.tools[size_t(app.scene.active) + 1]->name;
    EXPECT_EQ(rowName, cube->name + " row");
    run("undo\nexpect subtools = " + std::to_string(tools + 3) + "\n");

    // The menu command on the cube makes the same brush.
    for (size_t i = 0; i < app.scene.tools.size(); ++i)
        if (app.scene.tools[i].get() == cube)
            app.scene.active = int32_t(i);
    app.scene.insertParts.clear();
    Command* create = app.item("brush.create_insert_brush");
    ASSERT_NE(create, nullptr);
    app.fire(*create);
    ASSERT_EQ(app.scene.insertParts.size(), 1u);
    EXPECT_EQ(app.scene.insertParts[0].name, cube->name);
    EXPECT_EQ(app.scene.insertParts[0].mesh.positions, made.positions);
    EXPECT_EQ(app.scene.insertParts[0].mesh.faces, made.faces);
}
