// The real program under a display: it starts, draws, and ends when its
// window is closed through the window system; without a display it reports
// and fails.
#include <gtest/gtest.h>

// After the test framework: the X11 headers define macros such as None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "scene/scene.h"

namespace
{
using Clock = std::chrono::steady_clock;

struct Child
{
    pid_t pid = -1;
    int out = -1;  // standard output and error together
};

// Starts the program with the given arguments; env entries "NAME=" clear a
// variable, others set it.
Child start(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        for (const std::string& e : env) {
            const size_t eq = e.find('=');
            const std::string name = e.substr(0, eq), value = e.substr(eq + 1);
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        std::string exe = DASKOLIN_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    return {pid, fds[0]};
}

void drain(const Child& c, std::string& text)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(c.out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
}

// Waits up to the time limit; the exit code, or -1 after killing the child.
int finish(Child& c, double seconds, std::string& text)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        drain(c, text);
        const pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) break;
        if (Clock::now() > end) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            close(c.out);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    drain(c, text);
    close(c.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t windowPid(Display* d, Window w)
{
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (pidAtom == None) return -1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// The window of process pid; searched through the tree, since a window
// manager reparents top-level windows into its frames.
Window findWindow(Display* d, Window under, pid_t pid, int depth = 0)
{
    if (windowPid(d, under) == pid) return under;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (depth < 4 && XQueryTree(d, under, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) found = findWindow(d, children[i], pid, depth + 1);
    }
    if (children) XFree(children);
    return found;
}

std::string windowName(Display* d, Window w)
{
    char* name = nullptr;
    std::string text;
    if (XFetchName(d, w, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

void sendClose(Display* d, Window w)
{
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}
}  // namespace

TEST(ProgramWindow, DrawsFramesAndQuitsWhenItsWindowIsClosed)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);

    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("daskolin-window-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(config);
    Child c = start({"--config", config.string(), "--virtual-size", "640x480"});
    ASSERT_GT(c.pid, 0);

    // The window appears with the version line as its title.
    std::string output;
    Window w = 0;
    std::string name;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        drain(c, output);
        if (!w) w = findWindow(d, DefaultRootWindow(d), c.pid);
        if (w) name = windowName(d, w);
        if (name.rfind("Daskolin 0.2.4 Beta - ", 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(w, 0u) << output;
    EXPECT_NE(name.find(" - Untitled"), std::string::npos) << name;

    // A drawn frame shows the default sphere in the middle of the window,
    // set off against the background near a corner; wait for one.
    auto pixelAt = [&](int x, int y) -> unsigned long {
        unsigned long p = 0;
        if (XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap)) {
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
    const auto drawEnd = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < drawEnd) {
        drain(c, output);
        ASSERT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << "the program ended before its window was closed: "
                                                       << output;
        XWindowAttributes attrs;
        ASSERT_TRUE(XGetWindowAttributes(d, w, &attrs));
        middle = pixelAt(attrs.width / 2, attrs.height / 2);
        corner = pixelAt(attrs.width / 20, attrs.height / 20);
        if (middle != 0 && corner != 0 && middle != corner && isWax(middle)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(middle, 0u);
    EXPECT_NE(corner, 0u);
    EXPECT_NE(middle, corner) << std::hex << middle << " " << corner;
    EXPECT_TRUE(isWax(middle)) << std::hex << middle;

    sendClose(d, w);
    const int code = finish(c, 30, output);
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
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    const std::filesystem::path dir = scratch("selftest");
    const std::filesystem::path png = dir / "out.png";
    Child c = start({"--selftest", png.string(), "--config", (dir / "config").string()});
    ASSERT_GT(c.pid, 0);
    std::string output;
    const int code = finish(c, 60, output);
    EXPECT_EQ(code, 0) << output;

    // Two divisions and seven strokes.
    char line[128];
    std::snprintf(line, sizeof line, "selftest: %llu polys after sculpt, undo steps %d\n",
                  static_cast<unsigned long long>(startFaces() * 16), 9);
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_EQ(output.find("missed the model"), std::string::npos) << output;

    uint32_t w = 0, h = 0;
    ASSERT_TRUE(pngSize(png, w, h)) << output;
    EXPECT_EQ(w, 1600u);
    EXPECT_EQ(h, 900u);
    EXPECT_GT(std::filesystem::file_size(png), 10000u);
    std::filesystem::remove_all(dir);
}

TEST(ProgramSelftest, MissedStrokesAndAnUnwritablePicture)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    const std::filesystem::path dir = scratch("selftest-miss");

    // In a view much wider than high the model sits in the middle and the
    // strokes that start beside it miss; the picture is still written.
    const std::filesystem::path png = dir / "wide.png";
    Child wide = start({"--selftest", png.string(), "--config", (dir / "config").string(), "--virtual-size",
                        "3200x240"});
    ASSERT_GT(wide.pid, 0);
    std::string output;
    EXPECT_EQ(finish(wide, 60, output), 2) << output;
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
    Child unwritable = start({"--selftest", bad.string(), "--config", (dir / "config").string()});
    ASSERT_GT(unwritable.pid, 0);
    output.clear();
    EXPECT_EQ(finish(unwritable, 60, output), 1) << output;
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
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            skip = "no display";
            return;
        }
        d = XOpenDisplay(nullptr);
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
        c = start({"--config", (dir / "config").string()});
        if (c.pid <= 0) {
            failure = "the program did not start";
            return;
        }
        const auto end = Clock::now() + std::chrono::seconds(30);
        bool drawn = false;
        while (Clock::now() < end && !drawn) {
            drain(c, output);
            if (!w) w = findWindow(d, DefaultRootWindow(d), c.pid);
            if (w && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable)
                drawn = isWax(pixels(attrs.width / 2, attrs.height / 2, 1, 1).at(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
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
            close(c.out);
        }
        if (d) XCloseDisplay(d);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    bool running() { return waitpid(c.pid, nullptr, WNOHANG) == 0; }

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
    const auto after = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < after && (!marked || changed < 50)) {
        drain(p.c, p.output);
        marked = windowName(p.d, p.w).find(" - Untitled *") != std::string::npos;
        changed = differing(band(), before, 16, 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(marked) << windowName(p.d, p.w);
    EXPECT_GE(changed, 50u);
    EXPECT_TRUE(p.running()) << p.output;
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

    auto hold = [&](KeySym sym, int ms) {
        const KeyCode code = XKeysymToKeycode(p.d, sym);
        XTestFakeKeyEvent(p.d, code, True, CurrentTime);
        XFlush(p.d);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        XTestFakeKeyEvent(p.d, code, False, CurrentTime);
        XFlush(p.d);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    hold(XK_Right, 600);
    EXPECT_GT(differing(floor(), before, 8, 20), 200u);
    EXPECT_NEAR(sphereWidth(), width0, width0 / 20 + 2);

    // Page Up held brings the sphere closer.
    hold(XK_Prior, 500);
    EXPECT_GT(sphereWidth(), width0 * 3 / 2) << width0;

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
            std::this_thread::sleep_for(std::chrono::seconds(3));
            drain(p.c, p.output);
            EXPECT_TRUE(p.running()) << p.output;
        }
    }
}

namespace
{
// The middle of the sphere's run of wax pixels across row y; -1 without one.
int sphereMiddle(Driven& p, int y)
{
    const std::vector<unsigned long> row = p.pixels(0, y, p.attrs.width, 1);
    int first = -1, last = -1;
    for (int x = 0; x < int(row.size()); ++x) {
        if (!Driven::isWax(row[size_t(x)])) continue;
        if (first < 0) first = x;
        last = x;
    }
    return first < 0 ? -1 : (first + last) / 2;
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
