// An App started by App::init on a hidden window with a virtual size, for
// tests of the drawn interface. Tests skip without a display.
#pragma once

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/app.h"

inline constexpr const char* kNoDisplay = "no display for an OpenGL 3.3 context (run the tests under xvfb-run)";

class UiWindow : public ::testing::Test
{
protected:
    GLFWwindow* window = nullptr;
    std::unique_ptr<App> app;
    std::filesystem::path config;

    // Starts the app at a virtual size; false without a display (the caller
    // skips with kNoDisplay).
    bool start(int w, int h)
    {
        if (!glfwInit()) return false;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_SAMPLES, 0);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(w, h, "ui test", nullptr, nullptr);
        if (!window) return false;
        glfwMakeContextCurrent(window);
        app = std::make_unique<App>();
        app->virtualSize = {w, h};
        config = std::filesystem::temp_directory_path() / ("daskolin-ui-" + std::to_string(getpid()));
        app->configDir = config.string();
        std::string error;
        EXPECT_TRUE(app->init(window, error)) << error;
        // The arrangement is the test's own.
        app->layout = Layout();
        return true;
    }

    void TearDown() override
    {
        if (app) {
            app->renderer.shutdown();
            app->shutdown();
            app.reset();
        }
        if (window) glfwDestroyWindow(window);
        window = nullptr;
        std::filesystem::remove_all(config);
    }

    // Sets the interface scale and the style that goes with it.
    void scale(float s)
    {
        app->uiScale = s;
        applyStyle(s);
    }

    // One interface frame without the scene: the synthetic event, the
    // interface (then extra, drawing into the same frame) and the queued
    // commands, at the virtual size and scale.
    void uiFrame(const std::function<void()>& extra = {})
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(float(app->virtualSize[0]), float(app->virtualSize[1]));
        io.DeltaTime = 1.0f / 60.0f;
        app->playFake();
        ImGui::NewFrame();
        app->frameNo += 1;
        app->interfaceFrame();
        if (extra) extra();
        app->uiPopups();
        app->uiDragUpdate();
        app->uiHotkeyCapture();
        app->fireQueued();
        ImGui::Render();
    }

    // Queues a synthetic pointer record at a registered item (-1 move,
    // 1 press, 0 release), at a fraction of its rectangle.
    void queue(const std::string& target, int state, int mods = 0, float fx = 0.5f, float fy = 0.5f)
    {
        App::FakeMouse r;
        r.target = target;
        r.state = state;
        r.mods = mods;
        r.fx = fx;
        r.fy = fy;
        app->fakeQueue.push_back(r);
    }
    // A move, press and release at an item.
    void click(const std::string& target, int mods = 0)
    {
        for (int state : {-1, 1, 0}) queue(target, state, mods);
    }
    // Interface frames until the queue is played, then one more.
    void play(const std::function<void()>& extra = {})
    {
        for (int i = 0; i < 200 && !app->fakeQueue.empty(); ++i) uiFrame(extra);
        uiFrame(extra);
        EXPECT_TRUE(app->fakeQueue.empty()) << app->fakeError;
    }

    // The popup on top, by its window name; empty when none is open.
    static std::string topPopup()
    {
        const ImGuiContext& g = *GImGui;
        if (g.OpenPopupStack.Size == 0 || !g.OpenPopupStack.back().Window) return {};
        return g.OpenPopupStack.back().Window->Name;
    }

    const App::ItemRect& rect(const std::string& name)
    {
        static const App::ItemRect none{-1, -1, -1, -1, -1};
        auto it = app->itemRects.find(name);
        EXPECT_NE(it, app->itemRects.end()) << name;
        return it == app->itemRects.end() ? none : it->second;
    }

    // A pixel of the last whole frame drawn at the virtual size, as 0xRRGGBB.
    unsigned pixel(int x, int y)
    {
        unsigned char rgb[3] = {0, 0, 0};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, app->resolveFbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, app->virtualSize[1] - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return unsigned(rgb[0]) << 16 | unsigned(rgb[1]) << 8 | rgb[2];
    }

    // Saves the next whole frame as a PNG in the test artefacts.
    std::string shotFrame(const std::string& name)
    {
        std::filesystem::create_directories(DASKOLIN_ARTIFACTS);
        const std::string path = std::string(DASKOLIN_ARTIFACTS) + "/" + name;
        app->windowShotPath = path;
        app->windowShotWait = 1;
        app->frame();
        return path;
    }
};
