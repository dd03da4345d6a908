// The window's side of the script hooks: off-screen renders to PNG files,
// whole-window screenshots a few frames later, the display check, the quit
// request and the window actions; and the filling of every hook at start.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <GLFW/glfw3.h>

#include "app/app.h"
#include "sculpt/png_write.h"

namespace
{
namespace fs = std::filesystem;

// Whether a file can be written at path: its folder exists and takes a new
// file (tried with a file of its own that goes at once), and the path
// itself is no folder.
bool folderTakesFile(const std::string& path)
{
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path target = fs::u8path(path);
    if (fs::is_directory(target, ec)) return false;
    fs::path folder = target.parent_path();
    // A bare file name such as "shot.png" has no parent part, so the current directory is tested
    // instead.
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) return false;
    static std::atomic<unsigned> serial{0};
    // The process id keeps two running programs apart and the serial keeps two calls in one
    // process apart, so probes do not collide.
    const fs::path probe =
        folder / (".daskolin-probe-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)));
    // O_EXCL makes the open fail when the name already exists, so the unlink below removes just a
    // file this call created.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Counts 1024 bytes to a kilobyte and keeps one decimal: 1536 bytes gives "1.5".
std::string kilobytes(uint64_t bytes)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", double(bytes) / 1024.0);
    return buf;
}
}  // namespace

// Each hook captures this as a bare pointer, so the App must stay alive and at the same address
// for as long as a hook can be called.
void App::fillHooks()
{
    env.render = [this](const std::string& path, int w, int h, std::string& error) {
        return renderToFile(path, w, h, error);
    };
    env.renderPixels = [this](int w, int h, std::vector<uint8_t>& rgba, std::string& error) {
        return renderer.renderImage(scene, camera, w, h, view, rgba, error);
    };
    env.refresh = [this] { frameView(); };
    env.checkDisplay = [this] { return displayCheck(); };
    env.appCommand = [this](const std::vector<std::string>& words) { return uiCommand(words); };
    env.menu = [this](const std::string& menu, const std::string& item) { return menuHook(menu, item); };
    // In run mode the hooks below are left as they were, so a caller has to allow for them being
    // unset.
    if (runMode) return;
    env.screenshot = [this](const std::string& path, std::string& error) { return requestShot(path, error); };
    env.tool = [this](const std::string& word, const std::string& option) { return toolHook(word, option); };
    env.drag = [this](const std::vector<vec2>& points, const std::string& mods) { dragHook(points, mods); };
    env.quit = [this] { quit = true; };
    env.window = [this](const std::string& action) { return windowAction(action); };
}

bool App::renderToFile(const std::string& path, int width, int height, std::string& error)
{
    std::vector<uint8_t> pixels;
    if (!renderer.renderImage(scene, camera, width, height, view, pixels, error)) return false;
    int channels = 4;
    if (view.background) {
        // Opaque: the alpha channel is dropped in place.
        const size_t n = size_t(width) * size_t(height);
        // Walking forward is what makes the in-place packing work: the write index 3i + c never
        // passes the read index 4i + c. For pixel 2, bytes 8 to 10 go to 6 to 8, and byte 8 has
        // been read before it is overwritten. The vector keeps its size, so the bytes past 3n are
        // leftovers that the three-channel write must not count.
        for (size_t i = 0; i < n; ++i) {
            pixels[3 * i + 0] = pixels[4 * i + 0];
            pixels[3 * i + 1] = pixels[4 * i + 1];
            pixels[3 * i + 2] = pixels[4 * i + 2];
        }
        channels = 3;
    }
    if (!render::writePngPixels(path, width, height, channels, pixels.data(), false)) {
        error = "could not write " + path;
        return false;
    }
    return true;
}

// Only queues the picture: true means the path looked writable, and the saving happens later in
// windowShotStep, where it can still fail.
bool App::requestShot(const std::string& path, std::string& error)
{
    if (!folderTakesFile(path)) {
        error = "Could not write " + path;
        return false;
    }
    // A picture already asked for is saved with this one, from the same frame.
    if (!windowShotPath.empty() && windowShotPath != path) windowShotMore.push_back(windowShotPath);
    // Keeps each path queued once. Asking for A, B and then A again leaves B in the list and A as
    // the current path.
    windowShotMore.erase(std::remove(windowShotMore.begin(), windowShotMore.end(), path), windowShotMore.end());
    windowShotPath = path;
    // Every request restarts the count, so pictures already waiting are put off too. At 3, the
    // third windowShotStep call saves them.
    windowShotWait = 3;
    return true;
}

void App::windowShotStep()
{
    if (windowShotPath.empty()) return;
    windowShotWait -= 1;
    if (windowShotWait > 0) return;
    // The swap empties the waiting list in the same move, and the current path goes last, after
    // the ones it displaced.
    std::vector<std::string> paths;
    paths.swap(windowShotMore);
    paths.push_back(windowShotPath);
    takingWindowShot = true;
    for (const std::string& path : paths) {
        // A picture that cannot be written after all fails the running
        // control script's line as a missing target does.
        if (!saveShot(path)) controlFakeFailed(errorText);
    }
    takingWindowShot = false;
    windowShotPath.clear();
}

// Draws the same view twice, first with whatever the renderer chooses to send, then after a forced
// full upload, and compares the pixels. A difference means the graphics card was holding stale
// data.
std::string App::displayCheck()
{
    constexpr int kW = 640, kH = 480;
    renderer.uploadBytes = 0;
    renderer.fullUploads = 0;
    renderer.partialUploads = 0;
    std::vector<uint8_t> kept, fresh;
    std::string error;
    if (!renderer.renderImage(scene, camera, kW, kH, view, kept, error)) return "error: " + error;
    // The counts are copied now because the second render would mix its own uploads into them.
    const uint64_t changedBytes = renderer.uploadBytes;
    const int whole = renderer.fullUploads;
    const int part = renderer.partialUploads;

    renderer.forceFullUpload(scene);
    renderer.uploadBytes = 0;
    if (!renderer.renderImage(scene, camera, kW, kH, view, fresh, error)) return "error: " + error;
    const uint64_t allBytes = renderer.uploadBytes;

    // Four values per pixel, alpha included: 640 x 480 x 4 = 1228800 comparisons.
    const size_t total = size_t(kW) * size_t(kH) * 4;
    size_t differ = 0;
    int largest = 0;
    for (size_t i = 0; i < total; ++i) {
        const int d = std::abs(int(kept[i]) - int(fresh[i]));
        // A difference of 8 still passes and 9 counts as a mismatch. The largest difference is
        // kept either way, so a matching report can still show up to 8.
        if (d > 8) differ += 1;
        largest = std::max(largest, d);
    }
    const char* word = whole == 0 ? (part == 0 ? "nothing had changed" : "only what changed")
                                  : (part == 0 ? "everything" : "some subtools in full");
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%s: %zu of %zu pixel values differ by more than 8 (largest difference %d). Bringing the graphics "
                  "card up to date sent %s KB (%s); sending everything from scratch sent %s KB",
                  differ == 0 ? "the viewport matches the model" : "error: the viewport does not match the model",
                  differ, total, largest, kilobytes(changedBytes).c_str(), word, kilobytes(allBytes).c_str());
    return buf;
}

// An action it does not know changes nothing and still gets the report, so any other word works as
// a plain query. Without a window the reply says normal and 0x0.
std::string App::windowAction(const std::string& action)
{
    if (window) {
        if (action == "minimize") {
            glfwIconifyWindow(window);
        } else if (action == "maximize") {
            // Restoring first brings a minimized window back before it is maximized.
            glfwRestoreWindow(window);
            glfwMaximizeWindow(window);
            glfwFocusWindow(window);
        } else if (action == "restore") {
            glfwRestoreWindow(window);
            glfwShowWindow(window);
            glfwFocusWindow(window);
        }
    }
    const char* state = "normal";
    int w = 0, h = 0;
    if (window) {
        // Minimized is tested first, so a window that is both minimized and maximized is reported
        // as minimized.
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) state = "minimized";
        else if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) state = "maximized";
        glfwGetWindowSize(window, &w, &h);
    }
    // Sorts a copy, so the recorded gaps keep their own order. Index 30 of the 60 sorted values is
    // the upper of the two middle ones.
    std::array<double, 60> gaps = frameGaps;
    std::sort(gaps.begin(), gaps.end());
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  ", a frame takes %.1f ms (middle of the last 60): Daskolin's own work %.1f ms (interface %.2f ms), "
                  "the rest is the wait for the screen",
                  gaps[30], frameWorkMedian, uiMsSmooth);
    std::string reply = std::string("window ") + state + ", " + std::to_string(w) + "x" + std::to_string(h) + buf;
    // The slowest frame is held in seconds and scaled to milliseconds here, while its two parts
    // are printed as stored. The buffer can be reused because reply already holds its own copy of
    // the earlier text.
    if (lastDragSlowest > 0) {
        std::snprintf(buf, sizeof buf,
                      ", slowest frame during the last drag %.0f ms (brush %.0f ms, sending to the graphics card and "
                      "drawing %.0f ms)",
                      lastDragSlowest * 1000.0, lastDragSlowestParts[0], lastDragSlowestParts[1]);
        reply += buf;
    }
    return reply;
}
