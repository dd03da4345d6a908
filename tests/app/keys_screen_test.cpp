// Keys in a started app on a real window: the start-up layout and its
// hotkeys, the key-capture banner over the window and the view turned by
// Right Arrow. Pictures go to the test artefacts for a look.
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/app.h"
#include "tests/test_artefacts.h"

namespace
{
constexpr int W = 1600, H = 900;

// The finished picture of the last frame (the resolved off-screen target),
// as RGB rows from the top.
std::vector<unsigned char> picture(const App& app)
{
    std::vector<unsigned char> rgba(size_t(W) * H * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, app.resolveFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, app.msFbo);
    std::vector<unsigned char> rgb(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * W + x) * 3 + c] = rgba[(size_t(H - 1 - y) * W + x) * 4 + c];
    return rgb;
}

unsigned rgbAt(const std::vector<unsigned char>& px, int x, int y)
{
    const size_t i = (size_t(y) * W + x) * 3;
    return unsigned(px[i]) << 16 | unsigned(px[i + 1]) << 8 | px[i + 2];
}

bool near(unsigned a, unsigned b, int tolerance = 6)
{
    for (int shift : {16, 8, 0}) {
        const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

struct Started
{
    GLFWwindow* window = nullptr;
    App app;
    std::filesystem::path config;
    std::string error;

    Started()
    {
        config = std::filesystem::temp_directory_path() / ("daskolin-keys-screen-" + std::to_string(getpid()));
        std::filesystem::remove_all(config);
        std::filesystem::create_directories(config);
        if (!glfwInit()) return;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_SAMPLES, 0);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(W, H, "Daskolin", nullptr, nullptr);
        if (!window) return;
        glfwMakeContextCurrent(window);
        glfwSwapInterval(0);
        app.virtualSize = {W, H};
        app.configDir = config.string();
    }
    ~Started()
    {
        app.shutdown();
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
        std::filesystem::remove_all(config);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            glfwPollEvents();
            app.frame();
        }
    }
    void shot(const std::string& name)
    {
        const std::string path = artefact(name);
        std::filesystem::remove(path);
        app.windowShotPath = path;
        app.windowShotWait = 1;
        frames(1);
        EXPECT_TRUE(std::filesystem::exists(path)) << name;
    }
    void key(int key, bool down)
    {
        App::FakeMouse r;
        r.key = key;
        r.state = down ? 1 : 0;
        app.fakeQueue.push_back(r);
    }
};
}  // namespace

TEST(KeysOnScreen, StartupLayoutCaptureBannerAndArrowTurn)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    Started s;
    if (!s.window) GTEST_SKIP() << "no OpenGL 3.3 window";
    App& app = s.app;

    // The start-up layout is read between the commands and the hotkeys.
    std::ofstream(s.config / "startup.dsklayout", std::ios::binary)
        << "daskolin-layout 1\ntray left open 300\nhotkey view.turn_view F7\n";
    ASSERT_TRUE(app.init(s.window, s.error)) << s.error;
    EXPECT_FLOAT_EQ(app.layout.trays[0].width, 300);
    EXPECT_EQ(app.layout.hotkeys.at("view.turn_view"), "F7");
    EXPECT_EQ(app.scene.status.rfind("Welcome to Daskolin.", 0), 0u) << app.scene.status;

    // A command registered now takes its key from the layout.
    int turned = 0;
    app.add("View", "Turn View", nullptr, 0, [&] { turned += 1; }, nullptr);
    app.finishCommands();
    app.applyHotkeys();
    EXPECT_EQ(app.item("view.turn_view")->keyText, "F7");

    s.frames(3);
    const std::vector<unsigned char> before = picture(app);
    s.shot("keys_view_before.png");
    // One more frame, so that the time the picture took is not the first
    // key frame's time step (a long one turns the view by a whole turn).
    s.frames(1);

    // Right Arrow held for about half a second turns the view.
    const float yaw = app.camera.yaw;
    s.key(ImGuiKey_RightArrow, true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) s.frames(1);
    s.key(ImGuiKey_RightArrow, false);
    s.frames(2);
    EXPECT_GT(app.camera.yaw, yaw + 0.4f);
    const std::vector<unsigned char> after = picture(app);
    s.shot("keys_view_after_right_arrow.png");
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i += 3) changed += !near(rgbAt(before, int(i / 3) % W, int(i / 3) / W),
                                                                  rgbAt(after, int(i / 3) % W, int(i / 3) / W), 10);
    EXPECT_GT(changed, size_t(W) * H / 100);
    EXPECT_EQ(app.scene.modified, 0);

    // The capture banner: a dark box outlined in orange, across the middle
    // of the window at 18 % of its height.
    app.startHotkey(*app.item("view.turn_view"));
    s.frames(1);
    s.shot("keys_capture_banner.png");
    const std::vector<unsigned char> banner = picture(app);
    const float ui = app.uiScale;
    const ImVec2 text = ImGui::CalcTextSize("Press the key for  Turn View      Esc: leave it   Backspace: no key");
    const int x0 = int(0.5f * (W - text.x) - 16 * ui), y0 = int(0.18f * H);
    const int x1 = int(x0 + text.x + 32 * ui), y1 = int(y0 + text.y + 22 * ui);
    EXPECT_TRUE(near(rgbAt(banner, x0 + int(8 * ui), (y0 + y1) / 2), 0x1e1e20)) << std::hex
                                                                                 << rgbAt(banner, x0 + 8, (y0 + y1) / 2);
    EXPECT_TRUE(near(rgbAt(banner, (x0 + x1) / 2, y0), 0xed731f, 40)) << std::hex << rgbAt(banner, (x0 + x1) / 2, y0);
    EXPECT_TRUE(near(rgbAt(banner, x1 - 1, (y0 + y1) / 2), 0xed731f, 40));
    // Some light text inside.
    int light = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = y0 + 4; y < y1 - 4; ++y) light += ((rgbAt(banner, x, y) >> 8) & 0xff) > 0xa0;
    EXPECT_GT(light, 200);

    // F8 ends the capture; the banner goes and the command is on F8; F7 no
    // longer fires it, F8 does.
    s.key(ImGuiKey_F8, true);
    s.key(ImGuiKey_F8, false);
    s.frames(3);
    EXPECT_EQ(app.hotkeyTarget, "");
    EXPECT_EQ(app.scene.status, "Turn View is on F8");
    EXPECT_FALSE(near(rgbAt(picture(app), x0 + int(8 * ui), (y0 + y1) / 2), 0x1e1e20, 2));
    EXPECT_EQ(turned, 0);
    s.key(ImGuiKey_F7, true);
    s.key(ImGuiKey_F7, false);
    s.key(ImGuiKey_F8, true);
    s.key(ImGuiKey_F8, false);
    s.frames(5);
    EXPECT_EQ(turned, 1);
}
