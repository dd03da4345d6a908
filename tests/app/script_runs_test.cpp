// Whole-script runs of the app: script text, script files with their
// transcript, the script environment after start-up, and the run mode as a
// process.
#include <gtest/gtest.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "tests/test_files.h"

namespace
{
namespace fs = std::filesystem;

std::string readAll(const fs::path& p) { return testfiles::readBytes(p.string()); }
void writeAll(const fs::path& p, const std::string& text) { testfiles::writeBytes(p.string(), text); }

// An app without a window whose script environment acts on its scene.
struct ScriptApp : ::testing::Test
{
    App app;
};
}  // namespace

TEST_F(ScriptApp, TextRunsKeepTheTranscriptAndReport)
{
    app.env.stop = true;
    const ScriptResult r = app.runScriptText("echo a\nnope\n", "some/folder");
    EXPECT_EQ(r.commands, 2);
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(app.env.baseDir, "some/folder");
    EXPECT_EQ(app.lastTranscript, r.log);
    EXPECT_EQ(app.scene.status, "Script finished: 2 command(s), 1 error(s)");
    EXPECT_EQ(app.exitCode, 0);  // only script files set it

    const ScriptResult empty = app.runScriptText("", "");
    EXPECT_EQ(empty.log, "done: 0 command(s), 0 error(s)\n");
    EXPECT_EQ(app.scene.status, "Script finished: 0 command(s), 0 error(s)");
}

TEST_F(ScriptApp, AStrokeInProgressBecomesItsOwnStepFirst)
{
    ASSERT_TRUE(app.stroke.beginAt(app.scene, app.brush, vec3(0, 0, 1), 1));
    app.stroke.moveTo(vec3(0.2f, 0.1f, 0.98f), 1);
    app.dragMode = 1;
    const ScriptResult r = app.runScriptText("expect undo = 1", "");
    EXPECT_EQ(r.log, "1 ok: undo is 1 (= 1)\ndone: 1 command(s), 0 error(s)\n");
    EXPECT_FALSE(app.stroke.active);
    EXPECT_EQ(app.dragMode, 0);
}

TEST_F(ScriptApp, FilesTheirFolderAndTheTranscript)
{
    testfiles::TempDir t;
    const fs::path script = t.dir / "s.txt";
    writeAll(script, "echo one\nexpect subtools = 2\n");
    std::string error;

    // Failing lines: exit code 3, the whole transcript written.
    const fs::path log = t.dir / "s.log";
    ASSERT_TRUE(app.runScriptFile(script.string(), log.string(), error)) << error;
    EXPECT_EQ(app.env.baseDir, t.dir.string());
    EXPECT_EQ(readAll(log), "1 ok: one\n2 error: expected subtools = 2, but it is 1\n"
                            "done: 2 command(s), 1 error(s)\n");
    EXPECT_EQ(app.exitCode, 3);

    // An older transcript is replaced whole; no temporary file stays.
    writeAll(log, std::string(10000, 'x'));
    writeAll(script, "echo two");
    ASSERT_TRUE(app.runScriptFile(script.string(), log.string(), error));
    EXPECT_EQ(readAll(log), "1 ok: two\ndone: 1 command(s), 0 error(s)\n");
    EXPECT_EQ(app.exitCode, 3);  // a later clean run does not clear it
    int files = 0;
    for (const auto& e : fs::directory_iterator(t.dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);

    // No transcript asked for.
    ASSERT_TRUE(app.runScriptFile(script.string(), "", error));

    // A transcript that cannot be written, after the script ran.
    const fs::path nowhere = t.dir / "no" / "such" / "folder" / "s.log";
    app.lastTranscript.clear();
    EXPECT_FALSE(app.runScriptFile(script.string(), nowhere.string(), error));
    EXPECT_EQ(error, "Could not write " + nowhere.string());
    EXPECT_FALSE(app.lastTranscript.empty());

    // A script that cannot be read: nothing runs.
    const fs::path missing = t.dir / "missing.txt";
    app.lastTranscript.clear();
    EXPECT_FALSE(app.runScriptFile(missing.string(), log.string(), error));
    EXPECT_EQ(error, "Cannot open " + missing.string());
    EXPECT_TRUE(app.lastTranscript.empty());
    EXPECT_FALSE(app.runScriptFile(t.dir.string(), log.string(), error));  // a folder
    EXPECT_EQ(error, "Cannot open " + t.dir.string());

    // A bare file name runs with an empty base folder.
    const fs::path here = fs::current_path();
    fs::current_path(t.dir);
    ASSERT_TRUE(app.runScriptFile("s.txt", "", error));
    EXPECT_EQ(app.env.baseDir, "");
    fs::current_path(here);
}

TEST(AppScriptEnv, StartUpPointsItAtTheDocument)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    ASSERT_TRUE(glfwInit());
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(320, 240, "test", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    glfwMakeContextCurrent(window);

    testfiles::TempDir config;
    {
        App app;
        app.runMode = true;
        app.configDir = config.dir.string();
        std::string error;
        ASSERT_TRUE(app.init(window, error)) << error;
        EXPECT_EQ(app.env.scene, &app.scene);
        EXPECT_EQ(app.env.camera, &app.camera);
        EXPECT_EQ(app.env.view, &app.view);
        EXPECT_FLOAT_EQ(app.env.brush.radius, 0.15f);
        EXPECT_FALSE(app.env.graphics.empty());
        EXPECT_EQ(app.env.graphics, app.renderer.gpuName);
        // Without a window: renders, the display check, framing, the menus
        // and the interface commands answer; the hooks that need the shown
        // window stay empty.
        ASSERT_TRUE(app.env.appCommand);
        EXPECT_EQ(app.env.appCommand({"ui", "get", "status"}), app.scene.status);
        EXPECT_EQ(app.env.appCommand({"ui", "click", "#viewport"}), "error: ui click needs the open window");
        EXPECT_TRUE(app.env.render && app.env.renderPixels && app.env.refresh && app.env.checkDisplay &&
                    app.env.menu);
        EXPECT_FALSE(app.env.screenshot || app.env.tool || app.env.drag || app.env.quit || app.env.window);
        EXPECT_EQ(app.env.checkDisplay().rfind("the viewport matches the model: 0 of 1228800 ", 0), 0u);
        EXPECT_FLOAT_EQ(app.env.pressure, 1);
        EXPECT_FLOAT_EQ(app.env.aspect, 4.0f / 3.0f);
        EXPECT_EQ(app.env.stopwatch, -1);
        app.shutdown();
        app.renderer.shutdown();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}

namespace
{
// Runs the program in run mode in `dir`; its exit code, with standard output
// and error in `output`.
int runProgram(const fs::path& dir, const std::string& args, std::string& output)
{
    const fs::path out = dir / "program-output.txt";
    const std::string cmd = "cd '" + dir.string() + "' && timeout 120 '" + std::string(DASKOLIN_EXE) + "' --config '" +
                            (dir / "config").string() + "' " + args + " > '" + out.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    output = readAll(out);
    fs::remove(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(RunMode, ExitCodesAndMessages)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    testfiles::TempDir t;
    std::string out;

    // Every line succeeds: exit 0, the transcript beside the script.
    writeAll(t.dir / "good.txt", "\xEF\xBB\xBF# a check\necho ready\r\nexpect subtools = 1\nexpect volume > 4\n");
    EXPECT_EQ(runProgram(t.dir, "--run good.txt", out), 0) << out;
    EXPECT_EQ(readAll(t.dir / "good.txt.log"),
              "2 ok: ready\n3 ok: subtools is 1 (= 1)\n4 ok: volume is 4.186823368 (> 4)\n"
              "done: 3 command(s), 0 error(s)\n");

    // A failing last line: exit 3 and a whole transcript in the given log.
    writeAll(t.dir / "bad.txt", "echo a\nexpect subtools = 3");
    EXPECT_EQ(runProgram(t.dir, "--run bad.txt --log '" + (t.dir / "bad.out").string() + "'", out), 3) << out;
    EXPECT_EQ(readAll(t.dir / "bad.out"),
              "1 ok: a\n2 error: expected subtools = 3, but it is 1\ndone: 2 command(s), 1 error(s)\n");

    // A failed line changes nothing; quit ends the script there.
    writeAll(t.dir / "stays.txt",
             "expect polygons = 13824\nundo\nundo 1 2\nexpect undo = 0\nexpect polygons = 13824\n"
             "expect volume > 4.18\nquit\necho not reached\n");
    EXPECT_EQ(runProgram(t.dir, "--run stays.txt", out), 3) << out;
    EXPECT_EQ(readAll(t.dir / "stays.txt.log"),
              "1 ok: polygons is 13824 (= 13824)\n2 error: nothing to undo\n3 error: usage: undo|redo [times]\n"
              "4 ok: undo is 0 (= 0)\n5 ok: polygons is 13824 (= 13824)\n6 ok: volume is 4.186823368 (> 4.18)\n"
              "7 ok: quit\ndone: 7 command(s), 2 error(s)\n");

    // A script that cannot be read: exit 1, the message on standard error.
    const std::string missing = (t.dir / "missing.txt").string();
    EXPECT_EQ(runProgram(t.dir, "--run '" + missing + "'", out), 1);
    EXPECT_NE(out.find("Daskolin: Cannot open " + missing), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(missing + ".log"));

    // A transcript that cannot be written: exit 1 after the script ran.
    const std::string log = (t.dir / "no" / "folder" / "x.log").string();
    EXPECT_EQ(runProgram(t.dir, "--run good.txt --log '" + log + "'", out), 1);
    EXPECT_NE(out.find("Daskolin: Could not write " + log), std::string::npos) << out;
}

TEST(RunMode, AMenuLineRunsItsCommandAtOnce)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    testfiles::TempDir t;
    std::string out;
    // The menu runs its command before the next line reads its status; the
    // words that need the shown window say so.
    writeAll(t.dir / "menu.txt", "menu View Solo\nexpect status \"Solo: only the active subtool\"\nmenu Render Cursor\n"
                                 "menu View Zoom\ntool lasso\ndrag 0.5 0.5\nwindow status\nquit force\n");
    EXPECT_EQ(runProgram(t.dir, "--run menu.txt", out), 3) << out;
    const std::string log = readAll(t.dir / "menu.txt.log");
    EXPECT_EQ(log.substr(0, log.find("4 error: ")),
              "1 ok: ran Transform > Solo (only the active subtool) (no window, so nothing was clicked)\n"
              "2 ok: status contains \"Solo: only the active subtool\"\n"
              "3 error: Render > Cursor is in the menus but not built yet (group 6)\n")
        << log;
    EXPECT_NE(log.find("4 error: the View menu has no button starting 'Zoom'. It has: Frame Model, "), std::string::npos)
        << log;
    EXPECT_EQ(log.substr(log.find("5 error: ")), "5 error: tool needs the open window\n"
                                                 "6 error: drag needs the open window\n"
                                                 "7 error: window needs the open window\n"
                                                 "8 ok: quit\n"
                                                 "done: 8 command(s), 5 error(s)\n");
}
