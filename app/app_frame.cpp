// One frame of the main loop, the pass while iconified, synthetic input and
// the off-screen target of a virtual size.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "render/platform.h"

namespace
{
double msSince(double t)
{
    return (glfwGetTime() - t) * 1000.0;
}

// True for records that only move or click at a spot in the viewport. "#view" counts as a named
// target here, although playFake() places it the same way.
bool isPlain(const App::FakeMouse& r)
{
    return r.target.empty() && r.key == 0 && r.text.empty();
}

void sendMods(int mods)
{
    // All three keys are sent every time, so a zero bit releases a key and sendMods(0) lets go of
    // everything.
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, (mods & 0x1000) != 0);
    io.AddKeyEvent(ImGuiMod_Shift, (mods & 0x2000) != 0);
    io.AddKeyEvent(ImGuiMod_Alt, (mods & 0x4000) != 0);
}
}  // namespace

// 9999 stays "9999", 12345 becomes "12.3k" and 1234567 becomes "1.23M".
std::string countText(uint64_t n)
{
    char text[32];
    if (n <= 9999) {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(n));
    } else if (n <= 999999) {
        std::snprintf(text, sizeof text, "%.1fk", static_cast<double>(n) / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%.2fM", static_cast<double>(n) / 1000000.0);
    }
    return text;
}

void App::frame()
{
    frameStart = glfwGetTime();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();

    // The GLFW backend has just written the window's own size, so the override must come after it
    // and before ImGui::NewFrame(), which lays out with these values.
    if (virtualSize[0] > 0) {
        io.DisplaySize = ImVec2(static_cast<float>(virtualSize[0]), static_cast<float>(virtualSize[1]));
        io.DisplayFramebufferScale = ImVec2(1, 1);
    }

    if (!runMode) {
        const float width = io.DisplaySize.x * io.DisplayFramebufferScale.x;
        if (width >= 200) fitScale(width);
    }

    // Frame gap.
    const double t = glfwGetTime();
    // Measured from start to start, so it covers the whole previous frame including its buffer
    // swap.
    const double gap = t - lastFrameStart;
    frameGaps[statFrames % 60] = gap * 1000.0;
    lastFrameStart = t;
    statFrames += 1;

    // Drag timing, then at most one synthetic event.
    const bool frontPlain = !fakeQueue.empty() && isPlain(fakeQueue.front());
    // The first plain record only starts the timing, as its gap belongs to the frame before the
    // drag. Each later gap spans the previous frame, whose viewportMs and drawMs are still in
    // place here. The frame after the last plain record adds one final gap before the result is
    // published.
    if (frontPlain) {
        if (!dragTiming) {
            dragTiming = true;
            dragSlowest = 0;
            dragSlowestParts = {0, 0};
        } else if (gap > dragSlowest) {
            dragSlowest = gap;
            dragSlowestParts = {viewportMs, drawMs};
        }
    } else if (dragTiming) {
        if (gap > dragSlowest) {
            dragSlowest = gap;
            dragSlowestParts = {viewportMs, drawMs};
        }
        lastDragSlowest = dragSlowest;
        lastDragSlowestParts = dragSlowestParts;
        dragTiming = false;
    }
    fakeWaited = false;
    // Synthetic events must be queued before ImGui::NewFrame() to take effect in this frame.
    playFake();

    // Read now because ImGui::NewFrame() consumes the queue. Synthetic events count as input too.
    const bool input = !ImGui::GetCurrentContext()->InputEventsQueue.empty();
    ImGui::NewFrame();
    frameNo += 1;

    // Closing the window goes through the unsaved-changes check.
    if (glfwWindowShouldClose(window)) {
        // The request is taken back at once, so the window stays open until the callback sets quit
        // and the next frame doesn't ask again.
        glfwSetWindowShouldClose(window, GLFW_FALSE);
        ifSaved([this] { quit = true; });
    }

    const double uiStart = glfwGetTime();
    interfaceFrame();
    uiMs = msSince(uiStart);
    // Moves 5% of the way to each new reading: at 10 ms, a single 30 ms frame gives 11 ms.
    uiMsSmooth += (uiMs - uiMsSmooth) * 0.05;

    uiPopups();
    uiDragUpdate();
    uiHotkeyCapture();

    fireQueued();

    if (!selftestPath.empty() && frameNo == 3) selftest();

    dynamicsStep();
    pollControl();
    handleKeys();

    const double viewportStart = glfwGetTime();
    platform::poll();
    handleViewport();
    liveRoomStep();
    viewportMs = msSince(viewportStart);

    drawCursor();
    title();

    // This only finishes the draw lists. They reach OpenGL after drawScene(), which puts the
    // interface on top of the scene.
    ImGui::Render();

    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window, &fw, &fh);
    int targetW = fw, targetH = fh;
    float s = io.DisplayFramebufferScale.x;
    // virtualTarget() also binds its framebuffer, so everything drawn from here on lands off
    // screen. One interface unit is then one pixel, hence s = 1.
    if (virtualSize[0] > 0 && virtualSize[1] > 0 && virtualTarget()) {
        targetW = virtualSize[0];
        targetH = virtualSize[1];
        s = 1;
    }
    glViewport(0, 0, targetW, targetH);
    // glClear() obeys the scissor box, so a box left enabled would keep part of the old picture.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.12f, 0.12f, 0.13f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const double drawStart = glfwGetTime();
    drawScene(s, targetH);
    drawMs = msSince(drawStart);

    // Taken before the interface is drawn, so the picture holds the scene alone. Clearing the path
    // makes it one shot per request.
    if (!viewShotPath.empty() && selftestPath.empty()) {
        saveShot(viewShotPath);
        viewShotPath.clear();
    }

    glViewport(0, 0, targetW, targetH);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    if (!selftestPath.empty() && frameNo == 8) {
        // Nobody reads the error box of an unattended run: say why and end
        // with a failure.
        if (!saveShot(selftestPath)) {
            fatal(errorText, false);
            if (exitCode == 0) exitCode = 1;
        }
        quit = true;
    }

    windowShotStep();

    // Two steps, because OpenGL resolves a multisampled buffer only between rectangles of equal
    // size. The first blit resolves 1:1, the second stretches the result to the window, for
    // example 3840x2160 down to 1280x720.
    if (virtualSize[0] > 0 && virtualSize[1] > 0 && msFbo) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
        glBlitFramebuffer(0, 0, virtualSize[0], virtualSize[1], 0, 0, virtualSize[0], virtualSize[1],
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, virtualSize[0], virtualSize[1], 0, 0, fw, fh, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    glFlush();

    // Stops before the swap, so time spent waiting for the display isn't counted as work.
    frameMs = msSince(frameStart);
    frameWork[statFrames % 60] = frameMs;
    // nth_element() reorders its input, so it works on a copy and the ring keeps its order.
    std::array<double, 60> sorted = frameWork;
    std::nth_element(sorted.begin(), sorted.begin() + 30, sorted.end());
    frameWorkMedian = sorted[30];

    noteFrame(input);
    glfwSwapBuffers(window);
}

RenderSettings App::drawSettings() const
{
    RenderSettings settings = view;
    // World size of one pixel at the camera's distance: distance 10 and a 90 degree field of view
    // show 20 units, so a 1000 high viewport gives 0.02. The floor of 1 avoids dividing by zero.
    settings.pixelSize =
        2.0f * camera.distance * std::tan(camera.fov / 2.0f) / std::max(1.0f, viewRect[3]);
    // These overrides touch only the copy, so the user's view settings return by themselves when
    // the drag ends.
    if (dragMode == 2 || dragMode == 3 || dragMode == 4) {
        if (prefDots) settings.polyframe = 1;
        if (prefDynamic) settings.solo = 1;
    }
    return settings;
}

void App::drawScene(float s, int targetHeight)
{
    renderer.draw(scene, camera, static_cast<int>(viewRect[0] * s), static_cast<int>(viewRect[1] * s),
                  static_cast<int>(viewRect[2] * s), static_cast<int>(viewRect[3] * s), targetHeight,
                  drawSettings());
}

bool App::liveRoomStep()
{
    // Between strokes and drags a LiveMorv brush gets its room, so no dab
    // stalls growing the mesh's arrays.
    return !stroke.active && dragMode == 0 && liveMorvRoom(scene, brush);
}

void App::idle()
{
    if (glfwWindowShouldClose(window)) {
        if (hasUnsavedChanges()) {
            // The close flag stays set, so the next frame() finds it and runs the unsaved-changes
            // check.
            windowAction("restore");
        } else {
            quit = true;
        }
        return;
    }
    fakeQueue.clear();
    pollControl();
}

// Builds the buffers on the first call and afterwards only binds them. They keep the size of that
// first call, so virtualSize must not change later.
bool App::virtualTarget()
{
    if (virtualSize[0] <= 0 || virtualSize[1] <= 0) return false;
    if (!msFbo) {
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        const GLsizei samples = std::max(0, std::min<GLint>(maxSamples, 4));
        const GLsizei w = virtualSize[0], h = virtualSize[1];
        glGenRenderbuffers(1, &msColor);
        glBindRenderbuffer(GL_RENDERBUFFER, msColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glGenRenderbuffers(1, &msDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, msDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
        glGenFramebuffers(1, &msFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth);
        glGenRenderbuffers(1, &resolveColor);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glGenFramebuffers(1, &resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
    return true;
}

void App::failFake()
{
    // The name is read before the queue is emptied. Clearing it also ends any reference to the
    // front record, so callers must return right away.
    fakeError = "\"" + fakeQueue.front().target + "\" never showed on screen";
    setStatus(fakeError);
    controlFakeFailed(fakeError);
    fakeQueue.clear();
}

// Handles at most the front record per frame: it is played, waited for, or scrolled into view.
void App::playFake()
{
    ImGuiIO& io = ImGui::GetIO();
    if (fakeQueue.empty()) {
        fakeWaitName.clear();
        // Modifiers held by the last record are released, or they would stick to real input.
        if (fakeMods != 0) {
            sendMods(0);
            fakeMods = 0;
        }
        return;
    }
    FakeMouse& r = fakeQueue.front();
    const bool viewPoint = r.target.empty() || r.target == "#view" || r.target == "#settle";
    if (r.key != 0 || !r.text.empty() || viewPoint) {
        // Copied first, since erasing destroys what r refers to.
        const FakeMouse rec = r;
        fakeQueue.erase(fakeQueue.begin());
        playRecord(rec);
        return;
    }

    auto wait = [&](int limit) {
        fakeWaitName = r.target;
        fakeWaited = true;
        r.waited += 1;
        if (r.waited >= limit) failFake();
    };

    auto found = itemRects.find(r.target);
    if (found == itemRects.end()) {
        wait(90);
        return;
    }
    const ItemRect rect = found->second;

    // The container the target scrolls in, when it has one.
    std::string container;
    // "float/a/b" scrolls in "float/a/#body", "library/b" in "library/#strip" and "panel/b" in
    // "panel/#window". The search starts at 6 to skip the slash of "float/".
    if (r.target.rfind("float/", 0) == 0) {
        const size_t slash = r.target.find('/', 6);
        if (slash != std::string::npos) container = r.target.substr(0, slash) + "/#body";
    } else {
        const size_t slash = r.target.find('/');
        if (slash != std::string::npos)
            container = r.target.substr(0, slash) + (r.target.rfind("library/", 0) == 0 ? "/#strip" : "/#window");
    }
    const ItemRect* box = nullptr;
    if (!container.empty()) {
        auto c = itemRects.find(container);
        if (c != itemRects.end()) box = &c->second;
    }

    fakeWaited = fakeWaitName == r.target;
    // fx and fy are fractions of the item: from 100 to 300, an fx of 0.25 gives 150.
    const float px = rect.x0 + (rect.x1 - rect.x0) * r.fx;
    const float py = rect.y0 + (rect.y1 - rect.y0) * r.fy;

    bool scroll = false;
    bool wide = false;
    if (rect.visible < 0.5f) {
        if (!box) {
            wait(90);
            return;
        }
        scroll = true;
        // A box more than three times as wide as high is taken to scroll sideways: 400x100 is,
        // 300x100 isn't.
        wide = (box->x1 - box->x0) > 3 * (box->y1 - box->y0);
    } else if (box && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        wide = (box->x1 - box->x0) > 3 * (box->y1 - box->y0);
        if (wide) {
            scroll = rect.y0 >= box->y0 && rect.y1 <= box->y1 && (px < box->x0 || px > box->x1);
        } else {
            scroll = rect.x0 >= box->x0 && rect.x1 <= box->x1 && rect.y1 > box->y0 && rect.y0 < box->y1 &&
                     (py < box->y0 || py > box->y1);
        }
    }

    if (scroll) {
        r.waited += 1;
        if (r.waited >= 2400) {
            failFake();
            return;
        }
        // One wheel notch every fourth frame, at counts 1, 5, 9 and so on. The pointer goes to the
        // middle of the container first, because ImGui sends the wheel to the window under it.
        if (r.waited % 4 == 1) {
            const float cx = (box->x0 + box->x1) * 0.5f;
            const float cy = (box->y0 + box->y1) * 0.5f;
            io.AddMousePosEvent(cx, cy);
            const bool towardStart = wide ? px <= cx : py <= cy;
            io.AddMouseWheelEvent(0, towardStart ? 1.0f : -1.0f);
        }
        return;
    }

    // After a wait or scroll, 14 copies with state -1 rest the pointer on the target before the
    // real record plays. The count is reset before copying, or each copy would queue 14 more.
    // Every copy looks the target up again, so the pointer follows it if it moves.
    if (r.waited > 0) {
        r.waited = 0;
        FakeMouse rest = r;
        rest.state = -1;
        fakeQueue.insert(fakeQueue.begin(), 14, rest);
        return;
    }
    FakeMouse rec = r;
    rec.x = px;
    rec.y = py;
    fakeQueue.erase(fakeQueue.begin());
    playRecord(rec);
}

void App::playRecord(const FakeMouse& r)
{
    ImGuiIO& io = ImGui::GetIO();
    if (r.mods != fakeMods) {
        sendMods(r.mods);
        fakeMods = r.mods;
    }
    if (r.key != 0) {
        // Puts the pointer back where synthetic input last left it, so the key meets the same
        // hovered item. A sum of zero means there is no such place yet.
        if (fakePointer[0] + fakePointer[1] > 0) io.AddMousePosEvent(fakePointer[0], fakePointer[1]);
        io.AddKeyEvent(static_cast<ImGuiKey>(r.key), r.state == 1);
        return;
    }
    if (!r.text.empty()) {
        io.AddInputCharactersUTF8(r.text.c_str());
        return;
    }
    const bool named = !(r.target.empty() || r.target == "#view" || r.target == "#settle");
    float x = r.x, y = r.y;
    // Viewport records hold fractions: with a left edge of 200 and a width of 800, 0.5 becomes
    // 600. Named ones arrive with the absolute position from playFake().
    if (!named) {
        x = viewRect[0] + r.x * viewRect[2];
        y = viewRect[1] + r.y * viewRect[3];
    }
    fakePointer = {x, y};
    io.AddMousePosEvent(x, y);
    // State 1 presses, 0 releases and -1 only moves. The position is queued first so that the
    // click lands there.
    if (r.state >= 0) io.AddMouseButtonEvent(ImGuiMouseButton_Left, r.state == 1);
}
