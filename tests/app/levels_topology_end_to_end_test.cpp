// Freeze Subdivision Levels and Merge Tris end to end on an app without a
// window: the script divides or imports, the catalogue's command is fired
// by id, and the script checks and undoes it.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"

namespace
{
struct Session : apptest::Windowless
{
    testfiles::TempDir dir{"daskolin_levels_topo_e2e_"};
    Session()
    {
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    // Every line must answer ok.
    void run(const std::string& text)
    {
        const ScriptResult r = app.runScriptText(text, dir.dir.string());
        EXPECT_EQ(r.errors, 0) << r.log;
    }
    // Fires a catalogue command by id.
    void freeze() { fire("geometry.freeze_subdivision_levels"); }
};
}  // namespace

TEST(LevelsTopologyEndToEnd, FreezeAndUnfreezeByIdThenUndo)
{
    Session s;
    s.run("divide\ndivide\nexpect levels = 3\n");
    s.freeze();
    EXPECT_EQ(s.app.scene.status.rfind("The finest level is put aside.", 0), 0u) << s.app.scene.status;
    s.run("expect levels = 1\n");
    s.freeze();
    EXPECT_EQ(s.app.scene.status, "The levels are back, and the detail of the finest one is brought onto them");
    s.run("expect levels = 3\nundo\nexpect status \"Undo: Unfreeze Subdivision Levels\"\nexpect levels = 1\n"
          "undo\nexpect levels = 3\n");
}

TEST(LevelsTopologyEndToEnd, MergeTrisByIdThenUndo)
{
    Session s;
    // A square of two quads, each split into two triangles along a diagonal.
    s.write("tris.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
                        "f 1 5 4\nf 1 2 5\nf 2 3 6\nf 2 6 5\n");
    s.run("import \"tris.obj\"\nexpect polygons = 4\n");
    App& app = s.app;
    s.fire("geometry.merge_tris");
    EXPECT_EQ(app.scene.status, "2 pairs of triangles became four-sided polygons");
    s.run("expect polygons = 2\nundo\nexpect status \"Undo: Merge Tris\"\nexpect polygons = 4\n");
}
