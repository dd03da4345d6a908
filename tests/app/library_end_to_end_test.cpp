// The Library end to end: a script on an app without a window lays a brush
// sample, steps back, makes two noise alphas through the menu and finds the
// second on the brush; a windowed app started on the same configuration
// folder lists both files after the built-ins, with thumbnails.
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "tests/app/ui_window.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

TEST(LibraryEndToEnd, SampleThenKeptNoiseAlphasListedAtTheNextStart)
{
    testfiles::TempDir tmp{"daskolin_library_e2e_"};
    const std::string config = tmp / "config";
    {
        App app;
        app.runMode = true;
        app.configDir = config;
        app.fillHooks();
        app.buildCommands();
        const ScriptResult r = app.runScriptText("brush_sample \"snake hook\" force\n"
                                                 "expect subtools = 1\n"
                                                 "undo\n"
                                                 "menu Alpha \"Create From Noise Editor\"\n"
                                                 "menu Alpha \"Create From Noise Editor\"\n"
                                                 "expect ui alpha \"Noise 2\"\n",
                                                 "");
        EXPECT_EQ(r.errors, 0) << r.log;
        EXPECT_EQ(r.commands, 6) << r.log;
        EXPECT_EQ(app.scene.tools[0]->name, "Snake Hook sample");
        EXPECT_TRUE(app.scene.undoStack.empty());
    }
    EXPECT_TRUE(fs::is_regular_file(config + "/Library/Alphas/Noise.png"));
    EXPECT_TRUE(fs::is_regular_file(config + "/Library/Alphas/Noise 2.png"));

    if (!glfwInit()) GTEST_SKIP() << kNoDisplay;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(640, 480, "library test", nullptr, nullptr);
    if (!window) GTEST_SKIP() << kNoDisplay;
    glfwMakeContextCurrent(window);
    {
        App next;
        next.configDir = config;
        std::string error;
        ASSERT_TRUE(next.init(window, error)) << error;
        ASSERT_EQ(next.libAlphas.size(), 22u);
        EXPECT_EQ(next.libAlphas[3].name, "Noise");  // the built-in
        // File-name order: the blank sorts before the dot.
        EXPECT_EQ(next.libAlphas[20].name, "Noise 2");
        EXPECT_EQ(next.libAlphas[21].name, "Noise");
        EXPECT_EQ(fs::path(next.libAlphas[20].file).filename(), "Noise 2.png");
        EXPECT_NE(next.thumbs["alpha:Noise 2"], 0u);
        EXPECT_NE(next.thumbs["brush:Snake Hook"], 0u);
        next.renderer.shutdown();
        next.thumbRenderer.shutdown();
        next.shutdown();
    }
    glfwDestroyWindow(window);
}
