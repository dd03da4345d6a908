// The project and file words: new, open, save, import, export, export_stl,
// render and screenshot; and a whole script run through the runner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/io.h"
#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_files.h"
#include "tests/test_meshes.h"

namespace
{
// Sends script lines about project and mesh files to a scene and compares the reply text, the
// state of the scene and the files left on disk. SetUp points env at the scene and makes a
// temporary folder the base for relative paths, so a line names a bare file while the expected
// reply holds the full path from at(). Lines within one test share the scene, so their order
// matters: a save clears the unsaved state that a later open or new looks at. The last test leaves
// this fixture aside, sends a whole script through runScript and reads the written files back.
struct FileWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    testfiles::TempDir dir{"daskolin_words_"};
    // Counts the calls of env.refresh, which tells a line that replaced the project from one that
    // was refused.
    int refreshed = 0;
    void SetUp() override
    {
        env.scene = &scene;
        env.baseDir = dir.dir.string();
        env.refresh = [this] { ++refreshed; };
        // The tests below count on this cube having 6 quads and 8 corners, with x running from 0
        // to 1, and on reset leaving no unsaved work and no undo step.
        scene.reset(testmesh::cube());
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Gives the full path in the form the replies print it, and the one the readers can open
    // directly.
    std::string at(const std::string& file) const { return dir / file; }
};

struct Case
{
    const char* line;
    const char* reply;  // "FAIL: ..." for a failed line
};
}  // namespace

TEST_F(FileWords, NewBuildsTheShapeAndGuardsUnsavedWork)
{
    // A resolution n gives 6 x n x n polygons and loses its fraction: 2.9 becomes 2 and makes 24,
    // cube 3 makes 54, sphere 100 makes 60000. A number alone is taken as a resolution, and the
    // count is in the reply when a resolution was given. The bounds 2 and 1200 are tested from
    // just outside, with 1 and 1201.
    const Case cases[] = {
        {"new 1 2 3 4", "FAIL: usage: new [shape] [resolution] [force]"},
        {"new box", "FAIL: unknown shape 'box'"},
        {"new 1", "FAIL: resolution must be 2 to 1200"},
        {"new 1201", "FAIL: resolution must be 2 to 1200"},
        {"new nan", "FAIL: 'nan' is not a number"},
        {"new inf", "FAIL: 'inf' is not a number"},
        {"new cone 10", "FAIL: a resolution works with sphere and cube only"},
        {"new 10 cone", "FAIL: a resolution works with sphere and cube only"},
        {"new", "new project"},
        {"new 2.9", "new project (24 polygons)"},
        {"new cube 3", "new project (54 polygons)"},
        {"new Torus", "new project"},
        {"new force force", "new project"},
        {"new sphere 100 force", "new project (60000 polygons)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        // Holds after refused lines too: a new project has one subtool, and a refusal leaves the
        // one that was there.
        EXPECT_EQ(scene.tools.size(), 1u);
    }
    // Six of the fourteen lines succeed. A refused line must not call the refresh hook.
    EXPECT_EQ(refreshed, 6);
    EXPECT_EQ(scene.tools[0]->name, "Sphere");

    line("new cube 2");
    EXPECT_EQ(scene.tools[0]->name, "Cube");
    EXPECT_EQ(scene.tools[0]->mesh().faceCount(), 24u);
    // The default sphere has 6 x 48 x 48 = 13824 polygons. Adding it is what marks the project as
    // modified, and the refusals below need that state.
    ASSERT_EQ(line("add sphere"), "added sphere as subtool 2 (13824 polygons)");
    ASSERT_TRUE(scene.modified);
    EXPECT_EQ(line("new cube"), "FAIL: the open project has unsaved changes. Save it first, or add the word force");
    EXPECT_EQ(line("new box force"), "FAIL: unknown shape 'box'");  // shapes are checked first
    EXPECT_EQ(scene.tools.size(), 2u);
    // The word force is accepted in capitals as well.
    EXPECT_EQ(line("new cube FORCE"), "new project");
    ASSERT_EQ(scene.tools.size(), 1u);
    // Without a resolution a cube gets 24 steps along each side, 3456 polygons in all.
    EXPECT_EQ(scene.tools[0]->mesh().faceCount(), 6u * 24 * 24);
    EXPECT_FALSE(scene.modified);
    // The replaced project cannot be brought back with undo, which is why unsaved work has to be
    // guarded beforehand.
    EXPECT_TRUE(scene.undoStack.empty());
}

TEST_F(FileWords, SaveAndOpenRoundTrip)
{
    scene.tools[0]->name = "Body";
    ASSERT_EQ(line("add torus 1 3 0 0"), "added torus as subtool 2 (2048 polygons)");
    // The number of words is checked before the path. A pair of empty quotes counts as a word, so
    // it gets past the usage check and fails on the path instead.
    const Case cases[] = {
        {"save", "FAIL: usage: save \"file.dskvo\""},
        {"save a b", "FAIL: usage: save \"file.dskvo\""},
        {"save \"\"", "FAIL: empty file path"},
        {"open", "FAIL: usage: open \"file.dskvo\" [force]"},
        {"open a b c", "FAIL: usage: open \"file.dskvo\" [force]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    EXPECT_EQ(line("save a.dskvo"), "saved " + at("a.dskvo"));
    EXPECT_FALSE(scene.modified);

    // Both lines act on the torus, the active subtool since it was added. They give the open
    // project changes that differ from the saved file.
    line("hide");
    line("rename Changed");
    ASSERT_TRUE(scene.modified);
    const std::string unsaved = "FAIL: the open project has unsaved changes. Save it first, or add the word force";
    EXPECT_EQ(line("open a.dskvo"), unsaved);
    // An extra word other than force does not override the guard, and it is not reported as wrong
    // either.
    EXPECT_EQ(line("open a.dskvo anything"), unsaved);
    EXPECT_EQ(scene.tools[1]->name, "Changed");
    // Even with force, a file that cannot be read must leave the open project as it is; the name
    // Changed is still there afterwards. A result of 0 from rfind with start 0 means the text
    // begins with the prefix.
    EXPECT_EQ(line("open missing.dskvo force").rfind("FAIL: ", 0), 0u);
    EXPECT_EQ(scene.tools[1]->name, "Changed");
    EXPECT_EQ(line("open a.dskvo FORCE"), "opened " + at("a.dskvo"));
    ASSERT_EQ(scene.tools.size(), 2u);
    EXPECT_EQ(scene.tools[0]->name, "Body");
    EXPECT_EQ(scene.tools[1]->name, "Torus");
    // The file was saved before hide, so opening it brings the visible state back.
    EXPECT_TRUE(scene.tools[1]->visible);
    EXPECT_EQ(scene.tools[1]->mesh().faceCount(), 2048u);
    // Without unsaved work the second word is not looked at.
    EXPECT_EQ(line("open a.dskvo anything"), "opened " + at("a.dskvo"));
}

TEST_F(FileWords, BrokenFilesFailWithTheReadersMessage)
{
    testfiles::writeBytes(at("bad.dskvo"), "not a project at all");
    testfiles::writeBytes(at("bad.obj"), "v 1 2\nf 1 2 3\n");
    Mesh before = scene.tools[0]->mesh();

    // The expected text comes from calling the reader directly, on a scene and a mesh of their
    // own. The words must pass the message on unchanged, and rewording it in the reader does not
    // break this test.
    std::string err;
    Scene other;
    ASSERT_FALSE(other.loadProject(at("bad.dskvo"), err));
    EXPECT_EQ(line("open bad.dskvo"), "FAIL: " + err);
    Mesh m;
    ASSERT_FALSE(io::loadAny(at("bad.obj"), m, err));
    EXPECT_EQ(line("import bad.obj"), "FAIL: " + err);
    ASSERT_FALSE(io::loadAny(at("none.stl"), m, err));
    EXPECT_EQ(line("import none.stl"), "FAIL: " + err);

    ASSERT_EQ(scene.tools.size(), 1u);
    EXPECT_EQ(scene.tools[0]->mesh().positions.size(), before.positions.size());
    EXPECT_TRUE(scene.undoStack.empty());
    EXPECT_FALSE(scene.modified);
}

TEST_F(FileWords, ImportAndExportRoundTrip)
{
    EXPECT_EQ(line("export"), "FAIL: usage: export \"mesh.obj\"");
    EXPECT_EQ(line("import a b"), "FAIL: usage: import \"mesh.obj\"");
    EXPECT_EQ(line("export cube.xyz").rfind("FAIL: ", 0), 0u);
    // Neither the usage error nor the unknown file type may leave a file behind.
    EXPECT_EQ(dir.entries(), 0u);
    EXPECT_EQ(line("export cube.obj"), "exported " + at("cube.obj"));
    EXPECT_EQ(line("export cube.ply"), "exported " + at("cube.ply"));
    // Moves the subtool in the scene after both files are written, so the imported copies can be
    // told from it by their place.
    line("move 5 0 0");
    EXPECT_EQ(line("import cube.obj"), "imported " + at("cube.obj") + " as subtool 2 (6 polygons)");
    EXPECT_EQ(line("import cube.ply"), "imported " + at("cube.ply") + " as subtool 3 (6 polygons)");
    ASSERT_EQ(scene.tools.size(), 3u);
    // Each import goes to the end and becomes active, here index 2, which the replies call subtool
    // 3.
    EXPECT_EQ(scene.active, 2);
    EXPECT_EQ(scene.undoStack.back()->label, "Append");
    vec3 lo, hi;
    scene.tools[1]->mesh().bounds(lo, hi);
    EXPECT_EQ(lo.x, 0.0f);  // written before the move
    EXPECT_EQ(hi.x, 1.0f);
    // The name is taken from the file name without its folder and extension.
    EXPECT_EQ(scene.tools[1]->name, "cube");

    // The path is checked before the subtool.
    scene.active = 7;
    EXPECT_EQ(line("export \"\""), "FAIL: empty file path");
    EXPECT_EQ(line("export other.obj"), "FAIL: there is no active subtool");
    EXPECT_FALSE(std::filesystem::exists(at("other.obj")));
}

TEST_F(FileWords, ExportStlMergesTheVisibleSubtools)
{
    // A cube of quads, a hidden cube, and a triangle pair: index offsets, a
    // hidden subtool left out, quads as two triangles.
    Mesh tri;
    // Starting at x = 10 keeps these points well away from the cube, so welding cannot join the
    // two and the bounds show which parts were written. The -1 as fourth index marks a triangle.
    tri.addVertex(vec3(10, 0, 0));
    tri.addVertex(vec3(11, 0, 0));
    tri.addVertex(vec3(10, 1, 0));
    tri.addVertex(vec3(11, 1, 0));
    tri.addFace(0, 1, 2, -1, 0);
    tri.addFace(1, 3, 2, -1, 0);
    scene.add(testmesh::cube());
    scene.tools[1]->visible = false;
    scene.add(tri);

    EXPECT_EQ(line("export_stl"), "FAIL: usage: export_stl \"file.stl\"");
    // The visible cube gives 6 x 2 = 12 triangles and the pair adds 2. The hidden cube would raise
    // the total to 26.
    EXPECT_EQ(line("export_stl all.stl"), "exported 14 triangles to " + at("all.stl"));
    Mesh back;
    std::string err;
    ASSERT_TRUE(io::loadSTL(at("all.stl"), back, err)) << err;
    EXPECT_EQ(back.faceCount(), 14u);
    EXPECT_EQ(back.positions.size(), 12u);  // 8 cube corners and 4, welded
    vec3 lo, hi;
    back.bounds(lo, hi);
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(hi.x, 11.0f);
    // The triangles of the third subtool use its own points.
    int farTriangles = 0;
    // With a wrong index offset these triangles would pick corners of the cube, where x is at most
    // 1, and the count would fall below 2.
    for (const Face& f : back.faces)
        if (back.positions[size_t(f[0])].x >= 10 && back.positions[size_t(f[1])].x >= 10 &&
            back.positions[size_t(f[2])].x >= 10)
            ++farTriangles;
    EXPECT_EQ(farTriangles, 2);

    for (auto& t : scene.tools)
        t->visible = false;
    EXPECT_EQ(line("export_stl none.stl"), "FAIL: nothing visible to export");
    EXPECT_FALSE(std::filesystem::exists(at("none.stl")));

    // A folder in the way: the write fails and nothing is left behind.
    scene.tools[0]->visible = true;
    std::filesystem::create_directories(at("taken.stl"));
    EXPECT_EQ(line("export_stl taken.stl"), "FAIL: could not write " + at("taken.stl"));
    // The two entries are all.stl and the folder taken.stl, so no partly written file remains.
    EXPECT_EQ(dir.entries(), 2u);
}

TEST_F(FileWords, RenderAndScreenshotGoThroughTheWindowHooks)
{
    // The usage is checked first, then whether the hook is set, then the image size: 15 is too
    // small, yet the reply is about the mode.
    const Case noWindow[] = {
        {"render x.png 100", "FAIL: usage: render \"image.png\" [width height]"},
        {"render x.png 15 100", "FAIL: render is not available in this mode"},
        {"render x.png", "FAIL: render is not available in this mode"},
        {"screenshot", "FAIL: usage: screenshot \"image.png\""},
        {"screenshot x.png", "FAIL: screenshot needs the open window. Without a window, use render"},
    };
    for (const Case& c : noWindow)
        EXPECT_EQ(line(c.line), c.reply) << c.line;

    std::string asked;
    int w = 0, h = 0;
    // Stands in for the renderer: it records what it was asked for and fails, with a reason, when
    // the path contains "bad".
    env.render = [&](const std::string& path, int width, int height, std::string& error) {
        asked = path;
        w = width;
        h = height;
        if (path.find("bad") != std::string::npos) {
            error = "could not write " + path;
            return false;
        }
        return true;
    };
    // Sets the error text on success too, so the word has to go by the returned value and not by
    // whether the text is empty.
    env.screenshot = [&](const std::string& path, std::string& error) {
        asked = path;
        error = "Could not write " + path;
        return path.find("bad") == std::string::npos;
    };
    const Case window[] = {
        {"render x.png 15 100", "FAIL: image size must be 16 to 8192"},
        {"render x.png 100 8193", "FAIL: image size must be 16 to 8192"},
        {"render x.png 100 abc", "FAIL: 'abc' is not a number"},
        {"render \"\" 100 100", "FAIL: empty file path"},
    };
    for (const Case& c : window)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    // None of the refused lines reached a hook, and the aspect kept its starting value.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(env.aspect, 4.0f / 3.0f);

    // The fraction is dropped, so 16.9 becomes 16, and the aspect is 8192 / 16 = 512.
    EXPECT_EQ(line("render x.png 8192 16.9"), "rendered 8192x16 to " + at("x.png"));
    EXPECT_EQ(env.aspect, 512.0f);
    EXPECT_EQ(line("render y.png"), "rendered 1280x960 to " + at("y.png"));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    EXPECT_EQ(line("render bad.png 64 32"), "FAIL: could not write " + at("bad.png"));
    // The failed render was 64 by 32, an aspect of 2. That must not stay behind; the value from
    // the last successful render does.
    EXPECT_EQ(env.aspect, 1280.0f / 960.0f);
    EXPECT_EQ(line("screenshot s.png"), "the whole window is saved to " + at("s.png"));
    EXPECT_EQ(line("screenshot bad.png"), "FAIL: Could not write " + at("bad.png"));
}

TEST_F(FileWords, ConfinedRunsKeepFilesInTheirFolder)
{
    env.confinePaths = true;
    // Covers both ways out of the folder, a relative path through the parent and an absolute one,
    // for writing and for reading words.
    for (const char* l : {"save ../out.dskvo", "export /tmp/x.obj", "export_stl ../x.stl", "open ../a.dskvo",
                          "import ../a.obj"}) {
        const std::string r = line(l);
        EXPECT_NE(r.find("leaves the script's folder"), std::string::npos) << l << ": " << r;
    }
    EXPECT_EQ(dir.entries(), 0u);
    EXPECT_EQ(line("save in.dskvo"), "saved " + at("in.dskvo"));
}

TEST(ScriptRun, ProjectAndSubtoolsEndToEnd)
{
    testfiles::TempDir dir("daskolin_words_");
    Scene scene;
    ScriptEnv env;
    env.scene = &scene;
    env.baseDir = dir.dir.string();
    // From duplicate on, the lines act on the copy, since it becomes the active subtool. It is
    // hidden before the export, so the STL leaves it out while the project file keeps it. The new
    // before open empties the scene, so what info reports must come from the file.
    const char* script =
        "new cube 4 force\n"
        "add sphere 0.5 2 0 0\n"
        "rename \"Ball\"\n"
        "duplicate\n"
        "move 0 0 3\n"
        "scale 2\n"
        "rotate y 90 origin\n"
        "gizmo move 0 1 0 whole\n"
        "hide\n"
        "export_stl all.stl\n"
        "save scene.dskvo\n"
        "new force\n"
        "open scene.dskvo\n"
        "info\n";
    const ScriptResult r = runScript(env, script);
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, 14);

    // After rotate y 90 about the origin, the copy's centre (2, 0, 3) lies at
    // (3, 0, -2); the gizmo then lifts it by 1. It is hidden, so the STL holds
    // the cube (96 quads) and the ball (6 x 48 x 48 quads).
    Mesh stl;
    std::string err;
    ASSERT_TRUE(io::loadSTL(dir / "all.stl", stl, err)) << err;
    EXPECT_EQ(stl.faceCount(), 2u * (96 + 6 * 48 * 48));

    Scene loaded;
    ASSERT_TRUE(loaded.loadProject(dir / "scene.dskvo", err)) << err;
    ASSERT_EQ(loaded.tools.size(), 3u);
    EXPECT_EQ(loaded.tools[0]->name, "Cube");
    EXPECT_EQ(loaded.tools[1]->name, "Ball");
    EXPECT_EQ(loaded.tools[2]->name, "Ball copy");
    EXPECT_TRUE(loaded.tools[0]->visible);
    EXPECT_TRUE(loaded.tools[1]->visible);
    EXPECT_FALSE(loaded.tools[2]->visible);
    vec3 lo, hi;
    loaded.tools[1]->mesh().bounds(lo, hi);
    EXPECT_NEAR((lo.x + hi.x) / 2, 2.0f, 1e-4f);
    // The 0.5 given to add is a radius, so the ball is 1 wide. Its copy was scaled by 2 and
    // measures 2 further down.
    EXPECT_NEAR(hi.x - lo.x, 1.0f, 1e-4f);
    loaded.tools[2]->mesh().bounds(lo, hi);
    const vec3 mid = (lo + hi) * 0.5f;
    EXPECT_NEAR(mid.x, 3.0f, 1e-3f);
    EXPECT_NEAR(mid.y, 1.0f, 1e-3f);
    EXPECT_NEAR(mid.z, -2.0f, 1e-3f);
    EXPECT_NEAR(hi.x - lo.x, 2.0f, 1e-3f);
    // The active subtool is the copy again after open, counted from 1 in the log.
    EXPECT_NE(r.log.find("3 subtool(s), active 3\n"), std::string::npos) << r.log;
}
