// Program entry: the command line, the window and the main loop.
#include <cstdio>
#include <memory>
#include <string>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "app/app.h"
#include "render/platform.h"

namespace
{
void glfwError(int code, const char* description)
{
    std::fprintf(stderr, "GLFW %d: %s\n", code, description ? description : "");
}
}  // namespace

int main(int argc, char** argv)
{
    auto app = std::make_unique<App>();
    std::string runPath, logPath;
    readCommandLine(*app, argc, argv, runPath, logPath);

    // Nobody reads a box in an unattended run.
    const bool attended = !app->runMode && app->selftestPath.empty();
    glfwSetErrorCallback(glfwError);
    if (!glfwInit()) {
        fatal("Could not start the window system.", attended);
        return 1;
    }

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    // With a virtual size the picture is multisampled off-screen and copied to
    // the window, and a copy into a multisampled framebuffer is refused.
    glfwWindowHint(GLFW_SAMPLES, app->virtualSize[0] > 0 ? 0 : 4);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    if (app->runMode) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    } else if (app->selftestPath.empty()) {
        glfwWindowHint(GLFW_MAXIMIZED, GLFW_TRUE);
    }
    // The own title bar takes the system frame's place (App::init).
    if (!app->runMode) platform::ownTitleBarHints();

    GLFWwindow* window = glfwCreateWindow(1600, 900, "Daskolin", nullptr, nullptr);
    if (!window) {
        fatal("Could not create an OpenGL 3.3 window. Update your graphics driver and try again.", attended);
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    std::string error;
    if (!app->init(window, error)) {
        fatal(error, attended);
        glfwTerminate();
        return 1;
    }

    if (app->runMode) {
        if (!app->runScriptFile(runPath, logPath, error)) {
            fatal(error, false);
            app->exitCode = 1;
        }
    } else {
        app->openGiven();
        bool shown = false;
        while (!app->quit) {
            if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
                glfwWaitEventsTimeout(0.25);
                app->idle();
                app->wake();
            } else {
                // A picture that stands still is not drawn again: the loop
                // waits for the next event or work due instead.
                if (app->mayRest()) app->rest();
                glfwPollEvents();
                app->frame();
                app->pace();
                // Said once, after the first picture went to the window, for
                // whoever waits on the program (its tests among them).
                if (!shown) {
                    shown = true;
                    std::fprintf(stderr, "Daskolin: first frame shown\n");
                    std::fflush(stderr);
                }
            }
        }
    }

    app->shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    const int code = app->exitCode;
    app.reset();
    return code;
}
