// A hidden window with an OpenGL 3.3 core context, made once per test suite.
// Tests skip with a message when no display is available.
#pragma once

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

#include "render/render.h"

// Suite set-up creates the window, makes its context current and initialises one Renderer on it,
// keeping the error text in initError. SetUp then runs before each test and turns a missing window
// into a skip and a non-empty error into a failure. The statics are shared by the tests of a
// suite, so renderer state such as upload counters carries over from one test to the next.
class GlTest : public ::testing::Test
{
protected:
    static GLFWwindow* window;
    static Renderer* renderer;
    static std::string initError;

    static void SetUpTestSuite()
    {
        if (!glfwInit())
            return;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(64, 64, "test", nullptr, nullptr);
        if (!window)
        {
            glfwTerminate();
            return;
        }
        glfwMakeContextCurrent(window);
        renderer = new Renderer();
        initError.clear();
        renderer->init(initError);
    }

    static void TearDownTestSuite()
    {
        if (!window)
            return;
        // Shut down while the context is still current, since GL objects can be released only
        // then.
        renderer->shutdown();
        delete renderer;
        renderer = nullptr;
        glfwDestroyWindow(window);
        window = nullptr;
        glfwTerminate();
    }

    void SetUp() override
    {
        if (!window)
            GTEST_SKIP() << "no display for an OpenGL 3.3 context (run the tests under xvfb-run)";
        ASSERT_EQ(initError, "");
    }
};

inline GLFWwindow* GlTest::window = nullptr;
inline Renderer* GlTest::renderer = nullptr;
inline std::string GlTest::initError;
