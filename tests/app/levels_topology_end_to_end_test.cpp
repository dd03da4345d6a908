// Freeze Subdivision Levels and Merge Tris end to end on an app without a
// window: the script divides or imports, the command is fired by id as its
// builder binds it, and the script checks and undoes it.
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/test_files.h"

namespace
{
struct Session
{
    testfiles::TempDir dir{"daskolin_levels_topo_e2e_"};
    App app;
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
    // Fires the command by id, registering it first (as its builder binds
    // it) while the catalogue does not have it yet.
    void fire(const char* label, const std::string& id, std::function<void()> action,
              std::function<bool()> checked = nullptr)
    {
        Command* c = app.item(id);
        if (!c || c->placeholder) {
            app.add("Geometry", label, "", 0, std::move(action), std::move(checked));
            app.finishCommands();
            c = app.item(id);
        }
        ASSERT_NE(c, nullptr) << id;
        app.fire(*c);
    }
    void freeze()
    {
        App& a = app;
        fire(
            "Freeze Subdivision Levels", "geometry.freeze_subdivision_levels",
            [&a] {
                SubTool* t = a.scene.activeTool();
                if (!t)
                    return;
                if (!t->frozen.faces.empty()) {
                    a.scene.freezeLevels(false);
                    a.scene.status = "The levels are back, and the detail of the finest one is brought onto them";
                } else if (a.scene.freezeLevels(true))
                    a.scene.status = "The finest level is put aside. Change the lowest level (MorvMesh, DuriVozi...), "
                                     "then press again to get the levels and the detail back";
                else
                    a.scene.status = "This subtool has only one level";
            },
            [&a] {
                const SubTool* t = a.scene.activeTool();
                return t && !t->frozen.faces.empty();
            });
    }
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
    s.fire("Merge Tris", "geometry.merge_tris", [&app] {
        const int n = app.scene.topoMergeTris();
        app.scene.status = n > 0 ? std::to_string(n) + " pairs of triangles became four-sided polygons"
                                 : "No two triangles lie flat enough together";
    });
    EXPECT_EQ(app.scene.status, "2 pairs of triangles became four-sided polygons");
    s.run("expect polygons = 2\nundo\nexpect status \"Undo: Merge Tris\"\nexpect polygons = 4\n");
}
