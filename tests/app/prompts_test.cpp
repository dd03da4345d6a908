// File prompts and document actions with the typed prompt answered: the
// reading of a typed path, opening, saving, importing and exporting, the
// command-line file, run mode and the desktop opener.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/prompts.h"
#include "core/io.h"
#include "scene/scene.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace
{
// A box of 8 points and 6 quads, or a wedge of 6 points, 3 quads and 2
// triangles, moved along x.
Mesh box(float dx)
{
    Mesh m;
    // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z. Point 5 (binary 101) is
    // at (dx + 1, 0, 1).
    for (int i = 0; i < 8; ++i) m.positions.push_back(vec3(dx + float(i & 1), float(i >> 1 & 1), float(i >> 2 & 1)));
    // Each quad lists its corners so that its normal points out of the box, which gives the
    // exported files a consistent winding.
    m.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    return m;
}
Mesh wedge(float dx)
{
    Mesh m;
    // i % 3 picks the corner of the triangle and i / 3 the end it lies on: point 4 is at (dx + 1,
    // 0, 1).
    for (int i = 0; i < 6; ++i) m.positions.push_back(vec3(dx + float(i % 3 == 1), float(i % 3 == 2), float(i / 3)));
    // A fourth index of -1 marks a triangle. The two triangles come first, and the export test
    // relies on that when it checks where -1 appears.
    m.faces = {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};
    return m;
}

// Each test gets a new app and an empty directory of its own. No window is involved: a document
// action leaves its prompt in the app's fields, and the test plays the user by calling the stored
// callback.
struct Prompts : ::testing::Test
{
    App app;
    testfiles::TempDir dir;

    std::string path(const std::string& name) const { return (dir.dir / name).string(); }
    // The typed prompt must be up; answers it.
    void answer(const std::string& typed, const std::string& title)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, but it does keep
        // an empty callback from being called.
        ASSERT_TRUE(app.openAsk);
        EXPECT_EQ(app.askTitle, title);
        EXPECT_EQ(app.askHint, "Full file path");
        app.openAsk = false;
        // Called from a copy, so the function being run stays alive even if the answer leads to a
        // new prompt that replaces askDone.
        const auto done = app.askDone;
        ASSERT_TRUE(done);
        done(typed);
    }
    // The box and the status line must carry the same text. The flag is cleared at the end, so the
    // next check sees only an error raised after this one.
    void expectError(const std::string& message)
    {
        EXPECT_TRUE(app.openError);
        EXPECT_EQ(app.errorText, message);
        EXPECT_EQ(app.status(), message);
        app.openError = false;
    }
};
}  // namespace

TEST(TypedPath, ReadAsADialogReturnsIt)
{
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string cwd = fs::current_path().string();
    struct Case
    {
        std::string typed;
        bool save;
        std::string ext;
        std::string path;
    };
    // Outer spaces and quotes are removed, ~ becomes the home folder and a relative path is joined
    // to the current one. The extension is added only when saving, and only if the file name has
    // none: /tmp/a.obj keeps its own although dskvo is asked for, and the dot in dotted.dir does
    // not count as one.
    const Case cases[] = {
        {"   ", true, "dskvo", ""},
        {"\"\"", false, "dskvo", ""},
        {"/tmp/a", true, "dskvo", "/tmp/a.dskvo"},
        {"/tmp/a", false, "dskvo", "/tmp/a"},
        {"/tmp/a.obj", true, "dskvo", "/tmp/a.obj"},
        {"  \"/tmp/my file\"  ", true, "stl", "/tmp/my file.stl"},
        {"/tmp/dotted.dir/name", true, "obj", "/tmp/dotted.dir/name.obj"},
        {"~/x.dskvo", false, "dskvo", home + "/x.dskvo"},
        {"~", false, "dskvo", home},
        {"rel/b", true, "obj", cwd + "/rel/b.obj"},
    };
    for (const Case& c : cases) EXPECT_EQ(typedPath(c.typed, c.save, c.ext), c.path) << c.typed;
}

TEST_F(Prompts, SaveAsksOnceThenSavesInPlaceAndOpenReplacesTheDocument)
{
    app.scene.add(box(0));
    ASSERT_TRUE(app.hasUnsavedChanges());
    app.doSave(false);  // never saved: as Save As
    answer(path("first"), "Save Daskolin Project");
    EXPECT_EQ(app.status(), "Saved " + path("first.dskvo"));
    EXPECT_TRUE(fs::exists(path("first.dskvo")));
    EXPECT_FALSE(app.hasUnsavedChanges());
    EXPECT_EQ(app.scene.projectPath, path("first.dskvo"));
    EXPECT_FALSE(app.openError);

    app.scene.add(wedge(0));
    // The project now has a path, so the same call as above writes there without a prompt.
    app.doSave(false);
    EXPECT_FALSE(app.openAsk);
    EXPECT_EQ(app.status(), "Saved " + path("first.dskvo"));
    const size_t saved = app.scene.tools.size();

    app.doSave(true);
    // The status still shows the earlier save, so nothing was written and nothing reported.
    answer("", "Save Daskolin Project");  // a cancelled prompt: nothing
    EXPECT_EQ(app.status(), "Saved " + path("first.dskvo"));
    app.doSave(true);
    // The folder does not exist, so the write fails. The exact wording is left open; it only has
    // to be there and be the same in both places.
    answer(path("no/such/folder/x.dskvo"), "Save Daskolin Project");
    EXPECT_TRUE(app.openError);
    EXPECT_EQ(app.errorText, app.status());
    EXPECT_FALSE(app.errorText.empty());
    app.openError = false;

    // Open with nothing unsaved asks at once; a good file replaces the scene.
    app.scene.add(box(3));
    // Marks the scene as unchanged although a box was just added, so that Open goes straight to
    // its prompt. The extra box also makes the count differ from the saved one, which shows below
    // that the file replaced the scene.
    app.scene.modified = 0;
    app.doOpen();
    EXPECT_FALSE(app.openUnsaved);
    answer(path("first.dskvo"), "Open Daskolin Project");
    EXPECT_EQ(app.status(), "Opened " + path("first.dskvo"));
    EXPECT_EQ(app.scene.tools.size(), saved);

    // A file that cannot be read: the loader's message, the scene unchanged.
    app.doOpen();
    answer(path("missing.dskvo"), "Open Daskolin Project");
    EXPECT_TRUE(app.openError);
    EXPECT_EQ(app.errorText, app.status());
    EXPECT_EQ(app.scene.tools.size(), saved);
    EXPECT_EQ(app.scene.projectPath, path("first.dskvo"));

    // With unsaved changes Open asks first and shows no prompt.
    app.openError = false;
    app.scene.add(box(5));
    app.doOpen();
    EXPECT_TRUE(app.openUnsaved);
    EXPECT_FALSE(app.openAsk);
    // What Open was about to do is kept here until the question about unsaved changes is answered.
    EXPECT_TRUE(app.unsavedAction);
}

TEST_F(Prompts, ImportAddsOneSubtoolOrReportsTheLoader)
{
    {
        std::ofstream obj(path("six.obj"));
        // Four quads and two triangles, so the 6 polygons counted below are a mix of both. The
        // last triangle has its three points on one line and is counted all the same.
        obj << "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 0 2 0\nv 1 2 0\nv 2 2 0\nv 3 0 0\n"
               "f 1 2 5 4\nf 2 3 6 5\nf 4 5 8 7\nf 5 6 9 8\nf 3 10 6\nf 1 4 7\n";
    }
    const size_t before = app.scene.tools.size();
    const int active = app.scene.active;
    app.doImport();
    answer(path("six.obj"), "Import Mesh");
    EXPECT_EQ(app.status(), "Imported " + path("six.obj") + " (6 polygons) as a new subtool");
    ASSERT_EQ(app.scene.tools.size(), before + 1);
    // The import goes in right after the subtool that was active and becomes the active one
    // itself.
    EXPECT_EQ(app.scene.active, active + 1);
    EXPECT_EQ(app.scene.activeTool()->mesh().faceCount(), 6u);
    EXPECT_FALSE(app.openError);

    { std::ofstream(path("thing.xyz")) << "v 0 0 0\n"; }
    app.doImport();
    answer(path("thing.xyz"), "Import Mesh");
    expectError("Unsupported file type .xyz (use OBJ, STL or PLY)");
    EXPECT_EQ(app.scene.tools.size(), before + 1);

    app.doImport();
    answer(path("missing.obj"), "Import Mesh");
    EXPECT_TRUE(app.openError);
    EXPECT_EQ(app.scene.tools.size(), before + 1);
}

TEST_F(Prompts, ExportWritesTheActiveLevelOrEveryVisibleSubtool)
{
    Scene& scene = app.scene;
    // Starts from an empty list, so the positions 0, 1 and 2 used below belong to these three
    // meshes.
    scene.tools.clear();
    scene.active = 0;
    scene.add(box(0));
    scene.add(wedge(4));
    scene.add(box(9));
    scene.tools[2]->visible = false;
    scene.active = 1;

    // The print mesh: points in list order, the wedge's indices raised by 8,
    // a triangle's fourth index still -1, the hidden box left out.
    const Mesh merged = printMesh(scene);
    // The box and the wedge: 8 + 6 points and 6 + 5 faces.
    ASSERT_EQ(merged.positions.size(), 14u);
    ASSERT_EQ(merged.faces.size(), 11u);
    // Faces 0 to 5 are the box's. The wedge's start at 6, and its triangles are 6 and 7. Raising a
    // triangle's -1 by 8 along with the real indices would give 7, a point of the box.
    for (size_t f = 6; f < 11; ++f)
        for (int k = 0; k < 4; ++k) {
            const int v = merged.faces[f][size_t(k)];
            if (k == 3 && f < 8) EXPECT_EQ(v, -1);
            else EXPECT_TRUE(v >= 8 && v <= 13) << f << " " << v;
        }
    EXPECT_EQ(merged.positions[8], scene.tools[1]->mesh().positions[0]);

    app.doExport(true);
    answer(path("print"), "Export for 3D Print (STL)");
    EXPECT_EQ(app.status(), "Exported every visible subtool to " + path("print.stl"));
    Mesh back;
    std::string message;
    ASSERT_TRUE(io::loadSTL(path("print.stl"), back, message)) << message;
    // 12 triangles from the box, 6 from the wedge's quads and its own 2 make 20. The hidden box
    // would add 12 more.
    EXPECT_EQ(back.faceCount(), 6u * 2 + 3u * 2 + 2u);  // quads as two triangles
    app.doExport(true);
    answer(path("nowhere/print.stl"), "Export for 3D Print (STL)");
    expectError("Could not write " + path("nowhere/print.stl"));

    app.doExport(false);
    answer(path("wedge"), "Export Active Subtool");
    EXPECT_EQ(app.status(), "Exported " + path("wedge.obj"));
    ASSERT_TRUE(io::loadAny(path("wedge.obj"), back, message)) << message;
    EXPECT_EQ(back.positions.size(), 6u);
    app.doExport(false);
    answer(path("nowhere/w.obj"), "Export Active Subtool");
    EXPECT_TRUE(app.openError);
    EXPECT_NE(app.errorText.find(path("nowhere/w.obj")), std::string::npos) << app.errorText;

    // The subtool active when the path arrives is written.
    app.openError = false;
    app.doExport(false);
    // Changed between the prompt and its answer: the file must hold the box's 8 points, not the
    // wedge's 6.
    scene.active = 0;
    answer(path("box.ply"), "Export Active Subtool");
    ASSERT_TRUE(io::loadAny(path("box.ply"), back, message)) << message;
    EXPECT_EQ(back.positions.size(), 8u);

    // No active subtool: no prompt.
    scene.active = 7;
    // Emptied because the earlier prompts left their titles here, so any prompt opened now would
    // be noticed.
    app.askTitle.clear();
    app.doExport(false);
    app.doExport(true);
    EXPECT_FALSE(app.openAsk);
    EXPECT_TRUE(app.askTitle.empty());
    scene.active = 0;
}

TEST_F(Prompts, CommandLineFileOpensOnceOrShowsTheLoaderMessage)
{
    app.openGiven();  // none given
    EXPECT_FALSE(app.openError);
    EXPECT_EQ(app.status(), "Ready");

    { std::ofstream(path("broken.dskvo")) << "not a project"; }
    const size_t tools = app.scene.tools.size();
    app.fileToOpen = path("broken.dskvo");
    app.openGiven();
    EXPECT_TRUE(app.openError);
    EXPECT_FALSE(app.errorText.empty());
    EXPECT_EQ(app.errorText, app.status());
    EXPECT_EQ(app.scene.tools.size(), tools);

    std::string error;
    app.scene.add(box(0));
    // Saved from this app and opened by a second one, so nothing but the file can carry the box
    // across.
    ASSERT_TRUE(app.scene.saveProject(path("good.dskvo"), error)) << error;
    App other;
    other.fileToOpen = path("good.dskvo");
    other.openGiven();
    EXPECT_FALSE(other.openError);
    EXPECT_EQ(other.status(), "Opened " + path("good.dskvo"));
    EXPECT_EQ(other.scene.tools.size(), tools + 1);
}

TEST_F(Prompts, RunModeOpensNoPromptNobodyCanAnswer)
{
    app.runMode = true;
    bool called = false;
    app.askText("Name", "a name", [&](const std::string&) { called = true; });
    EXPECT_FALSE(app.openAsk);
    EXPECT_TRUE(app.promptRefused);
    EXPECT_NE(app.status().find("needs the open window"), std::string::npos) << app.status();
    // The app was left with this set by the first refusal, so it is cleared by hand to show that
    // the import sets it again.
    app.promptRefused = false;
    app.doImport();
    EXPECT_FALSE(app.openAsk);
    EXPECT_TRUE(app.promptRefused);
    // The refusal names the prompt by its title, which tells someone reading a script's output
    // which action needed a window.
    EXPECT_NE(app.status().find("Import Mesh"), std::string::npos) << app.status();
    EXPECT_FALSE(called);
    // The callback of a refused prompt is not stored, so nothing can run it later.
    EXPECT_FALSE(app.askDone);
}

TEST_F(Prompts, DesktopOpenerGetsTheTargetAsItsOneArgument)
{
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    const std::string out = path("args.txt");
    const fs::path bin = dir.dir / "bin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << out << ".part\"\nmv \"" << out << ".part\" \"" << out
               << "\"\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The test's folder comes first so that its xdg-open is the one found. The system folders stay
    // because the script itself needs mv.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    // The spaces, the semicolon and the $( ) would each do something if a shell read this text: it
    // would be split into several arguments, and touch would create the file looked for below.
    const std::string target = "a b; touch " + path("hacked") + " $(id)";
    App::openInWindows(target);
    // The opener runs on its own, so its output is waited for: 500 times 10 ms, about 5 seconds at
    // most.
    for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, target);
    EXPECT_FALSE(fs::exists(path("hacked")));

    // Without an opener nothing happens.
    setenv("PATH", path("empty").c_str(), 1);
    App::openInWindows("/tmp");
    // The environment belongs to the whole test process, so later tests would otherwise find no
    // programs. The checks above are all EXPECTs, so this line is reached even when one of them
    // fails.
    setenv("PATH", saved.c_str(), 1);
}
