// The real program under a display: it starts, draws, and ends when its
// window is closed through the window system; without a display it reports
// and fails. Each test runs the program on an X server of its own, so that
// tests side by side never share a screen, a pointer or a keyboard, and
// waits on what the program says or shows rather than on time.
#include <gtest/gtest.h>

// After the test framework: the X11 headers define macros such as None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "sculpt/png_write.h"
#include "scene/scene.h"

#include "x_program.h"

using namespace xprogram;

TEST(ProgramWindow, DrawsFramesAndQuitsWhenItsWindowIsClosed)
{
    XServer x;
    if (!x.skip.empty()) GTEST_SKIP() << x.skip;
    Display* d = openDisplay(x);
    ASSERT_NE(d, nullptr);

    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("daskolin-window-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(config);
    Child c = start({"--config", config.string(), "--virtual-size", "640x480"}, {x.env()});
    ASSERT_GT(c.pid, 0);

    // The program says when its first frame is in the window; the window
    // has the version line as its title by then.
    std::string output;
    ASSERT_TRUE(waitForLine(c, output, kFirstFrame, 300)) << output;
    Window w = 0;
    std::string name;
    EXPECT_TRUE(eventually(
        [&] {
            if (!w) w = findWindow(d, DefaultRootWindow(d), c.pid);
            if (w) name = windowName(d, w);
            return name.rfind("Daskolin 0.2.4 Beta - ", 0) == 0;
        },
        60));
    ASSERT_NE(w, 0u) << output;
    EXPECT_NE(name.find(" - Untitled"), std::string::npos) << name;

    // A drawn frame shows the default sphere in the middle of the window,
    // set off against the background near a corner.
    auto pixelAt = [&](int px, int py) -> unsigned long {
        unsigned long p = 0;
        if (XImage* image = XGetImage(d, w, px, py, 1, 1, AllPlanes, ZPixmap)) {
            p = XGetPixel(image, 0, 0) & 0xffffff;
            XDestroyImage(image);
        }
        return p;
    };
    // The default material is a red wax: red well above green and blue.
    auto isWax = [](unsigned long p) {
        const long r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        return r > g + 32 && r > b + 32;
    };
    unsigned long middle = 0, corner = 0;
    eventually(
        [&] {
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(d, w, &attrs)) return false;
            middle = pixelAt(attrs.width / 2, attrs.height / 2);
            corner = pixelAt(attrs.width / 20, attrs.height / 20);
            return middle != 0 && corner != 0 && middle != corner && isWax(middle);
        },
        60);
    EXPECT_FALSE(ended(c.pid)) << "the program ended before its window was closed: " << output;
    EXPECT_NE(middle, 0u);
    EXPECT_NE(corner, 0u);
    EXPECT_NE(middle, corner) << std::hex << middle << " " << corner;
    EXPECT_TRUE(isWax(middle)) << std::hex << middle;

    sendClose(d, w);
    const int code = finish(c, 120, output);
    XCloseDisplay(d);
    std::filesystem::remove_all(config);
    EXPECT_EQ(code, 0) << output;
}

TEST(ProgramWindow, WithoutADisplayReportsAndExitsWithOne)
{
    Child c = start({"--config", "/nonexistent-daskolin-config"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_GT(c.pid, 0);
    std::string output;
    const int code = finish(c, 30, output);
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("GLFW "), std::string::npos) << output;
    EXPECT_NE(output.find("Daskolin: Could not start the window system.\n"), std::string::npos) << output;
}

namespace
{
// Width and height from a PNG file's header; false when it is not a PNG.
bool pngSize(const std::filesystem::path& path, uint32_t& w, uint32_t& h)
{
    std::ifstream f(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!f.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    const unsigned char magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(head, magic, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    auto be = [&](int at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
               uint32_t(head[at + 3]);
    };
    w = be(16);
    h = be(20);
    return true;
}

std::filesystem::path scratch(const std::string& name)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("daskolin-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

uint64_t startFaces()
{
    Scene scene;
    return uint64_t(scene.totalFaces());
}
}  // namespace

TEST(ProgramSelftest, SculptsAndWritesThePictureOfTheWindow)
{
    XServer x;
    if (!x.skip.empty()) GTEST_SKIP() << x.skip;
    const std::filesystem::path dir = scratch("selftest");
    const std::filesystem::path png = dir / "out.png";
    Child c = start({"--selftest", png.string(), "--config", (dir / "config").string()}, {x.env()});
    ASSERT_GT(c.pid, 0);
    std::string output;
    // The self-test counts its own frames and ends by itself.
    const int code = finish(c, 300, output);
    EXPECT_EQ(code, 0) << output;

    // Two divisions and seven strokes.
    char line[128];
    std::snprintf(line, sizeof line, "selftest: %llu polys after sculpt, undo steps %d\n",
                  static_cast<unsigned long long>(startFaces() * 16), 9);
    // Standard output carries the summary line and nothing else.
    EXPECT_EQ(*c.outText, line) << output;

    uint32_t w = 0, h = 0;
    ASSERT_TRUE(pngSize(png, w, h)) << output;
    EXPECT_EQ(w, 1600u);
    EXPECT_EQ(h, 900u);
    EXPECT_GT(std::filesystem::file_size(png), 10000u);
    std::filesystem::remove_all(dir);
}

TEST(ProgramSelftest, MissedStrokesAndAnUnwritablePicture)
{
    XServer x;
    if (!x.skip.empty()) GTEST_SKIP() << x.skip;
    const std::filesystem::path dir = scratch("selftest-miss");

    // In a view much wider than high the model sits in the middle and the
    // strokes that start beside it miss; the picture is still written.
    const std::filesystem::path png = dir / "wide.png";
    Child wide = start({"--selftest", png.string(), "--config", (dir / "config").string(), "--virtual-size",
                        "3200x240"},
                       {x.env()});
    ASSERT_GT(wide.pid, 0);
    std::string output;
    EXPECT_EQ(finish(wide, 300, output), 2) << output;
    EXPECT_NE(output.find("selftest: stroke Standard missed the model\n"), std::string::npos) << output;
    const size_t miss = output.find("missed the model");
    EXPECT_NE(output.find(" polys after sculpt, undo steps "), std::string::npos) << output;
    EXPECT_GT(output.find(" polys after sculpt, undo steps "), miss) << output;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(pngSize(png, w, h)) << output;
    EXPECT_EQ(w, 3200u);
    EXPECT_EQ(h, 240u);

    // A picture that cannot be written ends the run with 1 and says why.
    const std::filesystem::path bad = dir / "no-such-folder" / "out.png";
    Child unwritable = start({"--selftest", bad.string(), "--config", (dir / "config").string()}, {x.env()});
    ASSERT_GT(unwritable.pid, 0);
    output.clear();
    EXPECT_EQ(finish(unwritable, 300, output), 1) << output;
    EXPECT_NE(output.find("Daskolin: Could not write " + bad.string() + "\n"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(bad));
    std::filesystem::remove_all(dir);
}

namespace
{
// The program started with a fresh configuration folder, its window drawn
// with the sphere in its middle, to be driven through XTest. skip or failure
// says why it is not ready.
struct Driven
{
    XServer server;
    Display* d = nullptr;
    std::filesystem::path dir;
    Child c;
    std::string output;
    Window w = 0;
    XWindowAttributes attrs{};
    int cx = 0, cy = 0;  // the window's middle on the screen
    std::string skip, failure;

    // layoutText, when given, is the start-up layout of the configuration.
    explicit Driven(const std::string& name, const std::string& layoutText = "")
    {
        if (!server.skip.empty()) {
            skip = server.skip;
            return;
        }
        d = openDisplay(server);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!d) {
            failure = "cannot open the display";
            return;
        }
        if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
            skip = "the X server has no XTest";
            return;
        }
        dir = scratch(name);
        if (!layoutText.empty()) {
            std::filesystem::create_directories(dir / "config");
            std::ofstream(dir / "config" / "startup.dsklayout") << layoutText;
        }
        c = start({"--config", (dir / "config").string()}, {server.env()});
        if (c.pid <= 0) {
            failure = "the program did not start";
            return;
        }
        // The program says when its first frame is in the window; the
        // pixels follow as soon as the server has them.
        if (!waitForLine(c, output, kFirstFrame, 300)) {
            failure = "the program never showed a frame: " + output;
            return;
        }
        const bool drawn = eventually(
            [&] {
                drain(c, output);
                if (!w) w = findWindow(d, DefaultRootWindow(d), c.pid);
                return w && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable &&
                       isWax(pixels(attrs.width / 2, attrs.height / 2, 1, 1).at(0));
            },
            60);
        if (!drawn) {
            failure = "the sphere was never drawn: " + output;
            return;
        }
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), attrs.width / 2, attrs.height / 2, &cx, &cy, &child);
    }
    ~Driven()
    {
        if (c.pid > 0) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, nullptr, 0);
            closeStreams(c);
        }
        if (d) XCloseDisplay(d);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    bool running() { return !ended(c.pid); }

    // The default material is a red wax: red well above green and blue.
    static bool isWax(unsigned long p)
    {
        const long r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        return r > g + 32 && r > b + 32;
    }
    // A rectangle of the window, row by row (empty when it cannot be read).
    std::vector<unsigned long> pixels(int x, int y, int width, int height)
    {
        std::vector<unsigned long> px;
        if (XImage* image = XGetImage(d, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
            for (int j = 0; j < height; ++j)
                for (int i = 0; i < width; ++i) px.push_back(XGetPixel(image, i, j) & 0xffffff);
            XDestroyImage(image);
        }
        if (px.empty()) px.assign(size_t(width) * size_t(height), 0);
        return px;
    }
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // A window point on the screen.
    void onScreen(int x, int y, int& sx, int& sy)
    {
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &sx, &sy, &child);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void tap(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
    }
    bool titled(const std::string& part) { return windowName(d, w).find(part) != std::string::npos; }

    // The box of the model's pixels in the window: x0, y0, x1, y1.
    // The box of the sphere in the middle of the view: the wax pixels
    // joined to the window's middle (the interface's orange marks around the
    // view do not count).
    std::array<int, 4> modelBox()
    {
        const int W = attrs.width, H = attrs.height;
        std::array<int, 4> box{W, H, -1, -1};
        const std::vector<unsigned long> all = pixels(0, 0, W, H);
        std::vector<char> seen(all.size(), 0);
        std::vector<int> todo;
        const int start = (H / 2) * W + W / 2;
        if (!isWax(all[size_t(start)])) return box;
        todo.push_back(start);
        seen[size_t(start)] = 1;
        while (!todo.empty()) {
            const int k = todo.back();
            todo.pop_back();
            const int i = k % W, j = k / W;
            box[0] = std::min(box[0], i);
            box[1] = std::min(box[1], j);
            box[2] = std::max(box[2], i);
            box[3] = std::max(box[3], j);
            const int next[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= W || n[1] >= H) continue;
                const size_t q = size_t(n[1]) * size_t(W) + size_t(n[0]);
                if (seen[q] || !isWax(all[q])) continue;
                seen[q] = 1;
                todo.push_back(int(q));
            }
        }
        return box;
    }
    // Saves the whole window as a PNG.
    bool save(const std::filesystem::path& path)
    {
        const std::vector<unsigned long> all = pixels(0, 0, attrs.width, attrs.height);
        std::vector<uint8_t> rgba;
        rgba.reserve(all.size() * 4);
        for (unsigned long px : all) {
            rgba.push_back(uint8_t(px >> 16));
            rgba.push_back(uint8_t(px >> 8));
            rgba.push_back(uint8_t(px));
            rgba.push_back(255);
        }
        return render::writePng(path.string(), attrs.width, attrs.height, rgba);
    }
};

// Count of places where one colour channel (shift 16 red, 8 green) differs
// by more than the tolerance.
size_t differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, int shift, long tolerance)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const long dv = long((a[i] >> shift) & 0xff) - long((b[i] >> shift) & 0xff);
        n += dv > tolerance || dv < -tolerance;
    }
    return n;
}
}  // namespace

namespace
{
// A left drag across the sphere's middle: it sculpts the model and marks the
// document changed.
void strokeSculpts(Driven& p)
{
    const int cx = p.cx, cy = p.cy;
    const int screenW = DisplayWidth(p.d, DefaultScreen(p.d)), screenH = DisplayHeight(p.d, DefaultScreen(p.d));
    const int span = p.attrs.width / 10;
    ASSERT_TRUE(cx - span >= 0 && cx + span < screenW && cy >= 0 && cy < screenH)
        << "the middle of the window is off the screen (use a 1920x1080 screen)";

    // The band the stroke runs through, before and after.
    auto band = [&] { return p.pixels(p.attrs.width / 2 - span, p.attrs.height / 2 - 20, 2 * span, 40); };
    const std::vector<unsigned long> before = band();

    p.moveTo(cx - span * 3 / 4, cy);
    XTestFakeButtonEvent(p.d, 1, True, CurrentTime);
    XFlush(p.d);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    for (int i = 1; i <= 20; ++i) p.moveTo(cx - span * 3 / 4 + i * span * 3 / 40, cy);
    XTestFakeButtonEvent(p.d, 1, False, CurrentTime);
    XFlush(p.d);

    // The finished stroke marks the document changed (its undo step) and the
    // surface under it is drawn differently.
    bool marked = false;
    size_t changed = 0;
    eventually(
        [&] {
            drain(p.c, p.output);
            marked = p.titled(" - Untitled *");
            changed = differing(band(), before, 16, 6);
            return marked && changed >= 50;
        },
        120);
    EXPECT_TRUE(marked) << windowName(p.d, p.w);
    EXPECT_GE(changed, 50u);
    EXPECT_TRUE(p.running()) << p.output;

    // Closing the window now asks first: the program stays, with the
    // "Unsaved changes" window over the middle of the view; Escape goes back.
    const int mx = p.attrs.width / 2, my = p.attrs.height / 2;
    sendClose(p.d, p.w);
    EXPECT_TRUE(eventually([&] { return !Driven::isWax(p.pixels(mx, my, 1, 1)[0]); }, 120));
    EXPECT_TRUE(p.running()) << p.output;
    p.moveTo(cx, cy);
    p.tap(XK_Escape);
    EXPECT_TRUE(eventually([&] { return Driven::isWax(p.pixels(mx, my, 1, 1)[0]); }, 120));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(p.running()) << p.output;
    EXPECT_TRUE(p.titled(" - Untitled *"));
}
}  // namespace

TEST(ProgramWindow, ADragThroughTheWindowSystemSculptsTheModel)
{
    Driven p("drag");
    if (!p.skip.empty()) GTEST_SKIP() << p.skip;
    ASSERT_EQ(p.failure, "");
    strokeSculpts(p);
}

TEST(ProgramWindow, ArrowAndPageKeysThroughTheWindowSystemMoveTheView)
{
    Driven p("keys");
    if (!p.skip.empty()) GTEST_SKIP() << p.skip;
    ASSERT_EQ(p.failure, "");
    // Keys go to the window under the pointer.
    p.moveTo(p.cx, p.cy);
    std::this_thread::sleep_for(std::chrono::milliseconds(160));

    // Holds the key until the program shows its effect (the turn and the
    // zoom follow the time the key is down, which a loaded machine cuts into
    // frames of any length), then lets go.
    auto holdUntil = [&](KeySym sym, const std::function<bool()>& shown) {
        const KeyCode code = XKeysymToKeycode(p.d, sym);
        XTestFakeKeyEvent(p.d, code, True, CurrentTime);
        XFlush(p.d);
        const bool seen = eventually(shown, 120);
        XTestFakeKeyEvent(p.d, code, False, CurrentTime);
        XFlush(p.d);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return seen;
    };
    // The floor grid below the sphere, and the sphere's width across the middle.
    const int W = p.attrs.width, H = p.attrs.height;
    auto floor = [&] { return p.pixels(0, H * 17 / 20, W, H / 10); };
    auto sphereWidth = [&] {
        int n = 0;
        for (unsigned long px : p.pixels(0, H / 2, W, 1)) n += Driven::isWax(px);
        return n;
    };

    // Right Arrow held turns the view: the floor grid moves, the sphere stays.
    const std::vector<unsigned long> before = floor();
    const int width0 = sphereWidth();
    EXPECT_TRUE(holdUntil(XK_Right, [&] { return differing(floor(), before, 8, 20) > 200u; }));
    EXPECT_NEAR(sphereWidth(), width0, width0 / 20 + 2);

    // Page Up held brings the sphere closer.
    EXPECT_TRUE(holdUntil(XK_Prior, [&] { return sphereWidth() > width0 * 3 / 2; })) << width0 << " " << sphereWidth();

    // Moving the view changes nothing in the document.
    drain(p.c, p.output);
    const std::string title = windowName(p.d, p.w);
    EXPECT_NE(title.find(" - Untitled"), std::string::npos) << title;
    EXPECT_EQ(title.find(" *"), std::string::npos) << title;
    EXPECT_TRUE(p.running()) << p.output;
}

// The "#close" button ends an unchanged program; after a stroke the
// unsaved-changes check holds it open.
TEST(ProgramWindow, TheCloseButtonThroughTheWindowSystem)
{
    for (const bool edited : {false, true}) {
        Driven p(edited ? "close-edited" : "close");
        if (!p.skip.empty()) GTEST_SKIP() << p.skip;
        ASSERT_EQ(p.failure, "");
        // The last of three 29 s wide buttons at the title bar's right end,
        // 2 s to 22 s from the top.
        const float s = fittedScale(float(p.attrs.width), 1, false, 1);
        const int bx = int(p.attrs.width - 29 * s), by = int(12 * s);
        const int inside = bx + int(3 * s);  // left of the glyph
        int sx = 0, sy = 0;
        Window child;
        XTranslateCoordinates(p.d, p.w, DefaultRootWindow(p.d), bx + int(14 * s), by, &sx, &sy, &child);
        ASSERT_TRUE(sx >= 0 && sy >= 0 && sx < DisplayWidth(p.d, DefaultScreen(p.d)) &&
                    sy < DisplayHeight(p.d, DefaultScreen(p.d)))
            << "the title bar is off the screen";
        if (edited) {
            strokeSculpts(p);
            if (HasFatalFailure()) return;
        }
        // Hovered, the button turns red (0xc42b1c); then a click.
        p.moveTo(sx, sy);
        unsigned long lit = 0;
        const auto hoverEnd = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < hoverEnd) {
            lit = p.pixels(inside, by, 1, 1).at(0);
            if (lit == 0xc42b1c) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        EXPECT_EQ(lit, 0xc42b1cu) << std::hex << lit;
        XTestFakeButtonEvent(p.d, 1, True, CurrentTime);
        XFlush(p.d);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(p.d, 1, False, CurrentTime);
        XFlush(p.d);
        if (!edited) {
            EXPECT_EQ(finish(p.c, 30, p.output), 0) << p.output;
            p.c.pid = -1;
        } else {
            // "Unsaved changes" comes up over the middle of the view; Escape
            // goes back and the program keeps running.
            const int mx = p.attrs.width / 2, my = p.attrs.height / 2;
            EXPECT_TRUE(eventually([&] { return !Driven::isWax(p.pixels(mx, my, 1, 1)[0]); }, 120));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            drain(p.c, p.output);
            EXPECT_TRUE(p.running()) << p.output;
            p.moveTo(p.cx, p.cy);
            p.tap(XK_Escape);
            EXPECT_TRUE(eventually([&] { return Driven::isWax(p.pixels(mx, my, 1, 1)[0]); }, 120));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            drain(p.c, p.output);
            EXPECT_TRUE(p.running()) << p.output;
            EXPECT_TRUE(p.titled(" - Untitled *"));
        }
    }
}

// The Tool palette's handle dragged from the right tray onto the viewport:
// the palette floats there and the tray is left empty.
TEST(ProgramWindow, ATrayPaletteDraggedOntoTheViewFloats)
{
    Driven p("float");
    if (!p.skip.empty()) GTEST_SKIP() << p.skip;
    ASSERT_EQ(p.failure, "");
    const int W = p.attrs.width, H = p.attrs.height;
    const float s = fittedScale(float(W), 1, false, 1);
    // The standard layout: the right tray 250 s wide at the window's right
    // edge, the handle 4 s in from its left, its first title row 29 s high
    // under the 24 s title bar.
    const float T = std::round(24 * s);
    const int hx = int(W - 250 * s + 4 * s + 9 * s), hy = int(T + 14.5f * s);
    const int dx = W * 2 / 5, dy = H * 3 / 5;  // the drop, left of the sphere's middle
    auto trayBody = [&] { return p.pixels(int(W - 240 * s), int(T + 40 * s), int(200 * s), int(200 * s)); };
    auto dropArea = [&] { return p.pixels(dx, dy, int(150 * s), int(150 * s)); };
    const std::vector<unsigned long> trayBefore = trayBody(), dropBefore = dropArea();

    int sx = 0, sy = 0;
    p.onScreen(hx, hy, sx, sy);
    ASSERT_TRUE(sx >= 0 && sy >= 0 && sx < DisplayWidth(p.d, DefaultScreen(p.d))) << "the tray is off the screen";
    p.moveTo(sx, sy);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.button(true);
    int ex = 0, ey = 0;
    p.onScreen(dx, dy, ex, ey);
    for (int i = 1; i <= 20; ++i) p.moveTo(sx + (ex - sx) * i / 20, sy + (ey - sy) * i / 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.button(false);

    size_t trayChanged = 0, dropChanged = 0;
    eventually(
        [&] {
            drain(p.c, p.output);
            trayChanged = differing(trayBody(), trayBefore, 8, 12);
            dropChanged = differing(dropArea(), dropBefore, 16, 12);
            const size_t tray = trayBefore.size(), drop = dropBefore.size();
            return trayChanged > tray / 10 && dropChanged > drop / 3;
        },
        120);
    EXPECT_GT(trayChanged, trayBefore.size() / 10);
    EXPECT_GT(dropChanged, dropBefore.size() / 3);
    EXPECT_TRUE(p.running()) << p.output;
    if (HasFailure()) p.save(std::string(DASKOLIN_ARTIFACTS) + "/window-tray-float.png");
}

namespace
{
// The middle of the sphere's run of wax pixels across row y; -1 without one.
int sphereMiddle(Driven& p, int y)
{
    // The longest run of wax along the row (gaps of a few pixels bridged):
    // wax-coloured tiles in the trays stay out of it.
    const std::vector<unsigned long> row = p.pixels(0, y, p.attrs.width, 1);
    int bestFirst = -1, bestLast = -1, first = -1, last = -1;
    for (int x = 0; x <= int(row.size()); ++x) {
        const bool end = x == int(row.size());
        const bool wax = !end && Driven::isWax(row[size_t(x)]);
        if (!end && first >= 0 && x - last <= 4) {
            if (wax) last = x;
            continue;
        }
        if (first >= 0 && last - first > bestLast - bestFirst) bestFirst = first, bestLast = last;
        first = last = wax ? x : -1;
    }
    return bestFirst < 0 ? -1 : (bestFirst + bestLast) / 2;
}

// Clicks at a point of the window.
void clickAt(Driven& p, int x, int y)
{
    int sx = 0, sy = 0;
    Window child;
    XTranslateCoordinates(p.d, p.w, DefaultRootWindow(p.d), x, y, &sx, &sy, &child);
    p.moveTo(sx, sy);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    XTestFakeButtonEvent(p.d, 1, True, CurrentTime);
    XFlush(p.d);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    XTestFakeButtonEvent(p.d, 1, False, CurrentTime);
    XFlush(p.d);
}

// Waits until the condition holds, up to the time limit.
template <class F>
bool waitFor(F&& condition, double seconds = 10)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}
}  // namespace

// At the program's own window size: a click on the right tray's strip
// closes the tray and the viewport widens (the sphere moves right by half
// the tray), another opens it again; a click on a docked palette's row runs
// its command (Floor Grid: the row goes dark and the grid leaves the view).
TEST(ProgramWindow, TrayStripAndDockedRowThroughTheWindowSystem)
{
    // The standard layout with a one-row custom menu docked at the top of
    // the right tray.
    Layout layout = Layout::standard();
    layout.menus.push_back({"Probe", {"view.floor_grid"}});
    layout.trays[1].palettes.insert(layout.trays[1].palettes.begin(), {"Probe", true});
    Driven p("tray-strip", layout.serialize());
    if (!p.skip.empty()) GTEST_SKIP() << p.skip;
    ASSERT_EQ(p.failure, "");
    const int W = p.attrs.width, H = p.attrs.height;
    const float s = fittedScale(float(W), 1, false, 1);
    const float T = std::round(24 * s), R = 250 * s, g = 14 * s;
    const int midY = H / 2 + int(40 * s);

    // The row: under the 29 s title row and 6 s below it, one frame high;
    // lit while the grid shows.
    const int rowX = int(W - R + 29 * s), rowY = int(T + 29 * s + 6 * s + 11 * s);
    auto rowColour = [&] { return p.pixels(rowX + 2, rowY, 1, 1).at(0); };
    auto near = [](unsigned long c, unsigned long want) {
        for (int shift : {16, 8, 0})
            if (std::labs(long((c >> shift) & 0xff) - long((want >> shift) & 0xff)) > 8) return false;
        return true;
    };
    EXPECT_TRUE(waitFor([&] { return near(rowColour(), 0xb25418); })) << std::hex << rowColour();
    auto floor = [&] { return p.pixels(0, H * 17 / 20, W / 3, H / 10); };
    const std::vector<unsigned long> gridOn = floor();
    clickAt(p, rowX + int(40 * s), rowY);
    EXPECT_TRUE(waitFor([&] { return !near(rowColour(), 0xb25418); })) << std::hex << rowColour();
    EXPECT_TRUE(waitFor([&] { return differing(floor(), gridOn, 8, 20) > 200; }));

    // The strip between the right tray and the centre band.
    const int before = sphereMiddle(p, midY);
    ASSERT_GT(before, 0);
    clickAt(p, int(W - R - g / 2), H / 2);
    EXPECT_TRUE(waitFor([&] { return std::abs(sphereMiddle(p, midY) - (before + int(R / 2))) <= 3; }))
        << before << " -> " << sphereMiddle(p, midY);
    // Closed, the strip lies at the window's right edge.
    clickAt(p, int(W - g / 2), H / 2);
    EXPECT_TRUE(waitFor([&] { return std::abs(sphereMiddle(p, midY) - before) <= 3; }))
        << before << " -> " << sphereMiddle(p, midY);
    EXPECT_TRUE(p.running()) << p.output;
}

TEST(ProgramWindow, TheBrushCircleAndItsMirrorShowOverTheModel)
{
    Driven p("circle");
    if (!p.skip.empty()) GTEST_SKIP() << p.skip;
    ASSERT_EQ(p.failure, "");
    const std::array<int, 4> box = p.modelBox();
    const int mx = (box[0] + box[2]) / 2, my = (box[1] + box[3]) / 2, radius = (box[2] - box[0]) / 2;
    ASSERT_GT(radius, 50);
    const std::vector<unsigned long> before = p.pixels(0, 0, p.attrs.width, p.attrs.height);

    // The pointer over the middle of the model: the brush circle lies around
    // it, and with symmetry X (on from the start) its mirror through the
    // plane x = 0 shows on the model's left.
    int sx = 0, sy = 0;
    p.onScreen(mx, my, sx, sy);
    p.moveTo(sx, sy);
    auto changedIn = [&](const std::vector<unsigned long>& now, int x0, int x1) {
        size_t n = 0;
        for (int j = box[1]; j <= box[3]; ++j)
            for (int i = std::max(0, x0); i < std::min(p.attrs.width, x1); ++i) {
                const size_t k = size_t(j) * size_t(p.attrs.width) + size_t(i);
                const long dg = long((now[k] >> 8) & 0xff) - long((before[k] >> 8) & 0xff);
                n += dg > 6 || dg < -6;
            }
        return n;
    };
    std::vector<unsigned long> now;
    const bool shown = eventually(
        [&] {
            now = p.pixels(0, 0, p.attrs.width, p.attrs.height);
            return changedIn(now, mx - radius / 3, mx + radius / 3) > 100 &&
                   changedIn(now, box[0], mx - radius / 2) > 40;
        },
        120);
    const std::filesystem::path shot = std::filesystem::current_path() / "brush_circle_window.png";
    EXPECT_TRUE(p.save(shot));
    std::printf("window with the brush circle: %s\n", shot.string().c_str());
    EXPECT_TRUE(shown) << changedIn(now, mx - radius / 3, mx + radius / 3) << " "
                       << changedIn(now, box[0], mx - radius / 2);
    // The brush's own colour lies on the circle about the pointer.
    size_t orange = 0;
    for (int j = my - radius / 3; j <= my + radius / 3; ++j)
        for (int i = mx - radius / 3; i <= mx + radius / 3; ++i) {
            const unsigned long px = now[size_t(j) * size_t(p.attrs.width) + size_t(i)];
            const long r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
            orange += r > 200 && g > 95 && g < 175 && b < 110;
        }
    EXPECT_GT(orange, 40u);
    EXPECT_TRUE(p.running()) << p.output;
}

TEST(ProgramWindow, AnXTestDragOnTheGizmoMovesTheModel)
{
    Driven p("gizmo");
    if (!p.skip.empty()) GTEST_SKIP() << p.skip;
    ASSERT_EQ(p.failure, "");
    const std::array<int, 4> box = p.modelBox();
    const int mx = (box[0] + box[2]) / 2, my = (box[1] + box[3]) / 2;
    int sx = 0, sy = 0;
    p.onScreen(mx, my, sx, sy);
    p.moveTo(sx, sy);

    // W picks the Move gizmo; its white middle shows at the model's middle.
    p.tap(XK_w);
    auto white = [](unsigned long px) { return ((px >> 16) & 0xff) > 230 && ((px >> 8) & 0xff) > 230 && (px & 0xff) > 230; };
    ASSERT_TRUE(eventually([&] { return white(p.pixels(mx, my, 1, 1)[0]); }, 120)) << std::hex << p.pixels(mx, my, 1, 1)[0];

    // A drag from the middle handle to the right moves the model with it.
    p.button(true);
    for (int i = 1; i <= 20; ++i) p.moveTo(sx + i * 10, sy);
    // The preview follows the pointer before the button is let go, so a
    // loaded machine cannot let the release overtake the last moves.
    std::array<int, 4> moved{};
    eventually(
        [&] {
            drain(p.c, p.output);
            moved = p.modelBox();
            return (moved[0] + moved[2]) / 2 > mx + 150;
        },
        120);
    p.button(false);
    const bool done = eventually(
        [&] {
            drain(p.c, p.output);
            moved = p.modelBox();
            return p.titled(" - Untitled *") && (moved[0] + moved[2]) / 2 > mx + 150;
        },
        120);
    EXPECT_TRUE(done) << windowName(p.d, p.w) << " " << (moved[0] + moved[2]) / 2 << " " << mx;
    // The whole model moved: its size on the screen is the same.
    EXPECT_NEAR(moved[2] - moved[0], box[2] - box[0], (box[2] - box[0]) / 10);
    EXPECT_NEAR((moved[1] + moved[3]) / 2, my, 6);
    EXPECT_TRUE(p.running()) << p.output;
}
