// Fix Mesh and Split To Parts end to end on an app without a window: a
// script imports a mesh and checks it, the command is fired by id as the
// interface fires it, and the script checks, undoes and redoes it.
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
    testfiles::TempDir dir{"daskolin_list_e2e_"};
    App app;
    Session()
    {
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name) << text;
    }
    // Every line must answer ok.
    void run(const std::string& text)
    {
        const ScriptResult r = app.runScriptText(text, dir.dir.string());
        EXPECT_EQ(r.errors, 0) << r.log;
    }
    // Fires the command by id, registering it first (as its builder binds
    // it) while the catalogue does not have it yet.
    void fire(const char* category, const char* label, const std::string& id, std::function<void()> action)
    {
        Command* c = app.item(id);
        if (!c || c->placeholder) {
            app.add(category, label, "", 0, std::move(action), nullptr);
            app.finishCommands();
            c = app.item(id);
        }
        ASSERT_NE(c, nullptr) << id;
        app.fire(*c);
    }
};
}  // namespace

TEST(SubtoolListEndToEnd, FixMeshByIdThenUndoAndRedo)
{
    Session s;
    // Three triangles on the edge 1-2.
    s.write("fin.obj", "v 0 0 0\nv 1 0 0\nv 0.5 1 0\nv 0.5 -1 0\nv 0.5 0 1\nf 1 2 3\nf 2 1 4\nf 1 2 5\n");
    s.run("import \"fin.obj\"\nexpect badedges = 1\n");
    App& app = s.app;
    s.fire("Geometry", "Fix Mesh", "geometry.fix_mesh", [&app] {
        const int n = app.scene.fixMesh();
        app.scene.status = n != 0 ? "Fix Mesh mended " + std::to_string(n) + " faults (one undo step)"
                                  : "There is nothing to mend";
    });
    EXPECT_EQ(app.scene.status, "Fix Mesh mended 2 faults (one undo step)");
    s.run("expect badedges = 0\nexpect polygons = 2\nundo\nexpect status \"Undo: Fix Mesh\"\n"
          "expect badedges = 1\nredo\nexpect badedges = 0\n");
}

TEST(SubtoolListEndToEnd, SplitToPartsByIdThenUndoAndRedo)
{
    Session s;
    // Two loose quads.
    s.write("pair.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\n"
                        "f 1 2 3 4\nf 5 6 7 8\n");
    s.run("import \"pair.obj\"\nexpect subtools = 2\n");
    App& app = s.app;
    s.fire("Subtool", "Split To Parts", "subtool.split_to_parts", [&app] {
        const int n = app.scene.splitParts(false);
        app.scene.status = n >= 2 ? "Split into " + std::to_string(n) + " subtools, one for every loose piece"
                                  : "The subtool is one piece";
        app.updateScale();
    });
    EXPECT_EQ(app.scene.status, "Split into 2 subtools, one for every loose piece");
    s.run("expect subtools = 3\nexpect polygons = 1\nundo\nexpect status \"Undo: Split To Parts\"\n"
          "expect subtools = 2\nexpect polygons = 2\nredo\nexpect subtools = 3\n");
}
