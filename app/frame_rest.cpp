// Rest and pacing between frames: the loop draws while something happens
// and waits for the next event once the picture stands still, and frames
// keep to the display's refresh where the swap does not wait for it.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"

namespace
{
// The interface settles a few frames after an input (hover, popups
// opening) and shows its tooltips after a hover delay; the loop draws on
// for both before it rests.
constexpr int kSettleFrames = 4;
constexpr double kSettleSeconds = 0.6;
// The longest rest between looks at what is due.
constexpr double kLongestRest = 1.0;

bool gRefreshed = false;

void onRefresh(GLFWwindow*)
{
    gRefreshed = true;
}

struct Stamp
{
    uint64_t h = 1469598103934665603ull;
    void mix(uint64_t v) { h = (h ^ v) * 1099511628211ull; }
    void mix(float f)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        mix(uint64_t(bits));
    }
};

// The interface's draw lists as drawn: their sizes, textures and clip
// rectangles (not the vertices, so a frame counter that changes a digit
// does not count).
void mixDrawLists(Stamp& s)
{
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return;
    s.mix(uint64_t(data->CmdListsCount));
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        s.mix(uint64_t(list->VtxBuffer.Size));
        s.mix(uint64_t(list->IdxBuffer.Size));
        s.mix(uint64_t(list->CmdBuffer.Size));
        for (const ImDrawCmd& c : list->CmdBuffer) {
            s.mix(uint64_t(reinterpret_cast<uintptr_t>(c.TextureId)));
            s.mix(uint64_t(c.ElemCount));
            s.mix(c.ClipRect.x);
            s.mix(c.ClipRect.y);
            s.mix(c.ClipRect.z);
            s.mix(c.ClipRect.w);
        }
    }
}

std::array<int, 4> windowSizes(GLFWwindow* window)
{
    std::array<int, 4> s{};
    if (window) {
        glfwGetWindowSize(window, &s[0], &s[1]);
        glfwGetFramebufferSize(window, &s[2], &s[3]);
    }
    return s;
}

bool inputQueued()
{
    return ImGui::GetCurrentContext() && !ImGui::GetCurrentContext()->InputEventsQueue.empty();
}
}  // namespace

double refreshPeriodFor(int refreshRate)
{
    return refreshRate > 0 && refreshRate <= 1000 ? 1.0 / refreshRate : 1.0 / 60.0;
}

void App::watchRefresh()
{
    if (window) glfwSetWindowRefreshCallback(window, onRefresh);
}

bool App::workUnderWay() const
{
    if (!selftestPath.empty() || controlBusy() || controlRunning || !fireQueue.empty() || stroke.active ||
        scene.dynRunning || updateState == 1 || updateState == 3 || !viewShotPath.empty() || fakeMods != 0 ||
        layerPend)
        return true;
    if (!ImGui::GetCurrentContext()) return false;
    // Input not yet taken (the interface takes one button change a frame),
    // a held button or key (the interface repeats keys itself), a text field
    // with its blinking caret.
    if (inputQueued()) return true;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput) return true;
    for (bool down : io.MouseDown)
        if (down) return true;
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; ++k)
        if (ImGui::IsKeyDown(ImGuiKey(k))) return true;
    return false;
}

void App::noteFrame(bool input)
{
    Stamp s;
    s.mix(scene.changeStamp());
    for (float f : {camera.target.x, camera.target.y, camera.target.z, camera.yaw, camera.pitch, camera.roll,
                    camera.distance, camera.fov})
        s.mix(f);
    s.mix(uint64_t(camera.ortho));
    s.mix(renderer.uploadBytes);
    s.mix(uint64_t(uint32_t(renderer.fullUploads)));
    s.mix(uint64_t(uint32_t(renderer.partialUploads)));
    mixDrawLists(s);
    const std::array<int, 4> sizes = windowSizes(window);
    const bool changed = s.h != frameStampSeen || sizes != windowSizeSeen;
    frameStampSeen = s.h;
    windowSizeSeen = sizes;
    if (input || changed || workUnderWay()) {
        lastBusy = glfwGetTime();
        quietFrames = 0;
    } else {
        quietFrames += 1;
    }
}

bool App::mayRest() const
{
    return !runMode && quietFrames >= kSettleFrames && glfwGetTime() - lastBusy >= kSettleSeconds &&
           !workUnderWay();
}

bool App::woken()
{
    if (gRefreshed) {
        gRefreshed = false;
        return true;
    }
    return inputQueued() || !window || glfwWindowShouldClose(window) || glfwGetWindowAttrib(window, GLFW_ICONIFIED) ||
           windowSizes(window) != windowSizeSeen || (updateJob && updateJob->done.load() != 0);
}

void App::wake()
{
    quietFrames = 0;
    lastBusy = glfwGetTime();
}

void App::rest()
{
    while (!quit) {
        double limit = kLongestRest;
        // The control folder's next scan is due then.
        if (controlOn && !controlRunning) limit = std::min(limit, nextControlPoll - glfwGetTime());
        glfwWaitEventsTimeout(std::max(limit, 0.001));
        if (woken()) return;
        // What falls due with time: the control folder's scan, the automatic
        // update check (on the terms the frame gives it).
        pollControl();
        if (!configGiven && selftestPath.empty()) automaticChecks(glfwGetTime(), int64_t(std::time(nullptr)));
        if (workUnderWay()) return;
    }
}

void App::pace()
{
    const double now = glfwGetTime();
    if (refreshAsked < 0 || now - refreshAsked > 2) {
        // The display the window's middle is on, else the primary one.
        refreshAsked = now;
        GLFWmonitor* on = glfwGetPrimaryMonitor();
        int wx = 0, wy = 0, ww = 0, wh = 0;
        if (window) {
            glfwGetWindowPos(window, &wx, &wy);
            glfwGetWindowSize(window, &ww, &wh);
        }
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        for (int i = 0; i < count; ++i) {
            const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
            int mx = 0, my = 0;
            glfwGetMonitorPos(monitors[i], &mx, &my);
            const int cx = wx + ww / 2, cy = wy + wh / 2;
            if (mode && cx >= mx && cy >= my && cx < mx + mode->width && cy < my + mode->height) on = monitors[i];
        }
        const GLFWvidmode* mode = on ? glfwGetVideoMode(on) : nullptr;
        refreshPeriod = refreshPeriodFor(mode ? mode->refreshRate : 0);
    }
    const double left = refreshPeriod - (now - frameStart);
    if (left > 0.0005) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}
