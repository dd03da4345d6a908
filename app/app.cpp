// The application object's start-up, shutdown and the reporting of start-up
// failures.
#include "app/app.h"

#include <cstdio>
#include <utility>
#include <filesystem>
#include <system_error>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "app/catalogue.h"
#include "render/platform.h"
#include "update/settings.h"

// Brings the window's program up in one pass and takes it down again. init starts the renderer and
// ImGui, settles the configuration and control folders, then builds commands and layout on top of
// them. A renderer failure comes back as false with a text, while a control folder that cannot be
// used only switches that feature off. Settings go through configDir, and status text lives in the
// scene.
void fatal(const std::string& message, bool box)
{
    std::fprintf(stderr, "Daskolin: %s\n", message.c_str());
    std::fflush(stderr);
    if (box) platform::errorBox(message);
}

Camera App::startCamera()
{
    Camera c;
    c.target = vec3(0, 0, 0);
    c.yaw = 0.5f;
    c.pitch = 0.25f;
    c.roll = 0;
    c.distance = 4;
    c.fov = 0.6f;
    c.ortho = false;
    return c;
}

bool App::init(GLFWwindow* win, std::string& error)
{
    window = win;

    // Fails before any ImGui context exists, which is the case shutdown tests for.
    if (!renderer.init(error)) return false;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // A null name stops ImGui from reading or writing its own ini file.
    ImGui::GetIO().IniFilename = nullptr;

    startScale();

    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    platform::init(window);
    if (!runMode) ownTitleBar = platform::ownTitleBar(window);
    watchRefresh();

    env.brush.radius = 0.15f;
    // The hooks the mode allows; an empty one makes its words ask for the window.
    fillHooks();

    // Configuration folder and the settings read at start.
    configGiven = !configDir.empty();
    // configGiven is taken first, since after this fallback a folder the caller chose would look
    // like the default. readSetting needs configDir, so it comes later.
    if (configDir.empty()) configDir = defaultConfigDir();
    if (!runMode) {
        float size = 1;
        // A refused text leaves uiSize at its old value and uiSizeSet false.
        if (parseUiSize(readSetting("uisize", ""), size)) {
            uiSize = size;
            uiSizeSet = true;
        }
    }
    // The stored folder counts only in a windowed run with the default configuration, and never
    // replaces control that is already on.
    if (!controlOn && !runMode && !configGiven) {
        const std::string stored = readSetting("control", "");
        if (!stored.empty()) {
            controlDir = stored;
            controlOn = true;
        }
    }
    if (controlDir.empty()) controlDir = defaultControlDir();
    if (controlOn) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(controlDir) / "inbox", ec);
        std::filesystem::create_directories(std::filesystem::u8path(controlDir) / "outbox", ec);
        writeControlReadme();
    }

    buildCommands();
    startLayout();
    applyHotkeys();
    makeThumbs();
    updateScale();
    frameView();
    title();
    setStatus("Welcome to Daskolin. Drag on the model to sculpt. Space: the quick menu and a box that finds "
              "every tool. B: brushes.");
    env.graphics = renderer.gpuName;

    // Creation errors were dropped above, so the inbox itself is tested. Coming after the welcome
    // text, the failure message replaces it.
    if (controlOn) {
        std::error_code ec;
        if (!std::filesystem::is_directory(std::filesystem::u8path(controlDir) / "inbox", ec)) {
            controlOn = false;
            errorText = controlCreateFailed(controlDir);
            openError = true;
            setStatus(errorText);
        }
    }
    return true;
}

void App::shutdown()
{
    endControlRun();
    if (!ImGui::GetCurrentContext()) return;
    // The backends go before the context they are attached to.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

void App::setStatus(const std::string& text)
{
    scene.status = text;
}

std::string App::status() const
{
    return scene.status;
}

std::string App::readSetting(const std::string& key, const std::string& fallback) const
{
    return upd::setting(configDir, key, fallback);
}

void App::storeSetting(const std::string& key, const std::string& value)
{
    upd::setSetting(configDir, key, value);
}

bool App::hasUnsavedChanges() const
{
    return scene.modified != 0;
}
