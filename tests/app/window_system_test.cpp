// The window layer against a real X server of the test's own: the own title
// bar hands drags to a window manager that supports it (openbox, started by
// the test) and leaves the window usable without one; the error box of a
// start-up failure goes when its OK button, Enter, Escape or the window
// manager's close dismisses it, and is never shown without a display.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "render/platform.h"
#include "x_program.h"

using namespace xprogram;

namespace
{
namespace fs = std::filesystem;

// The program found on the search path, empty when it is not installed.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string file = dirs.substr(at, end - at) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
        at = end + 1;
    }
    return "";
}

// The atoms of an atom-list property.
std::vector<Atom> atoms(Display* d, Window w, const char* property)
{
    std::vector<Atom> list;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1024, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32)
        list.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
    if (data) XFree(data);
    return list;
}

bool has(const std::vector<Atom>& list, Display* d, const char* name)
{
    return std::find(list.begin(), list.end(), XInternAtom(d, name, False)) != list.end();
}

// openbox on the test's server, ready once it says it moves and resizes
// windows for their clients.
struct WindowManager
{
    pid_t pid = -1;
    std::string skip, failure;

    WindowManager(const XServer& x, Display* d)
    {
        const std::string program = onPath("openbox");
        if (program.empty()) {
            skip = "openbox is not installed (scripts/setup.sh installs it)";
            return;
        }
        pid = fork();
        if (pid == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            setenv("DISPLAY", x.name.c_str(), 1);
            execl(program.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!eventually([&] { return has(atoms(d, DefaultRootWindow(d), "_NET_SUPPORTED"), d, "_NET_WM_MOVERESIZE"); },
                        120))
            failure = "openbox never came up";
    }
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Where the window is on the screen and how large.
struct Place
{
    int x = 0, y = 0, w = 0, h = 0;
};

Place placeOf(Display* d, Window w)
{
    Place p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return p;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
    p.w = a.width;
    p.h = a.height;
    return p;
}

// The program on the server with its window shown; failure says why not.
struct Program
{
    Display* d;
    fs::path dir;
    Child c;
    std::string output, failure;
    Window w = 0;

    Program(const XServer& x, Display* display, const std::string& name) : d(display)
    {
        dir = fs::temp_directory_path() / ("daskolin-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        c = start({"--config", (dir / "config").string()}, {x.env()});
        if (c.pid <= 0 || !waitForLine(c, output, kFirstFrame, 300)) {
            failure = "the program never showed a frame: " + output;
            return;
        }
        if (!eventually([&] { return (w = findWindow(d, DefaultRootWindow(d), c.pid)) != 0; }, 60))
            failure = "no window: " + output;
    }
    ~Program()
    {
        if (c.pid > 0) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, nullptr, 0);
            closeStreams(c);
        }
        fs::remove_all(dir);
    }
    Place place() { return placeOf(d, w); }
    // The title bar's height at the window's interface scale.
    int titleHeight() { return int(std::lround(24 * fittedScale(float(place().w), 1, false, 1))); }
    void pointer(int x, int y)
    {
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void click(int x, int y)
    {
        pointer(x, y);
        button(true);
        button(false);
    }
    // A drag from a window point by (dx, dy). It holds the button until the
    // window answers (a window manager's drag moves or sizes it as the
    // pointer goes), at most for the bound; true when it answered.
    bool drag(int x, int y, int dx, int dy, double seconds = 60)
    {
        const Place before = place();
        const int sx = before.x + x, sy = before.y + y;
        pointer(sx, sy);
        button(true);
        bool answered = false;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (int k = 0; !answered && Clock::now() < end; ++k) {
            pointer(sx + dx / 4 + k % 2 * 4, sy + dy / 4 + k % 2 * 4);
            const Place now = place();
            answered = now.x != before.x || now.y != before.y || now.w != before.w || now.h != before.h;
        }
        for (int i = 1; i <= 10; ++i) pointer(sx + dx * i / 10, sy + dy * i / 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        button(false);
        return answered;
    }
};
}  // namespace

TEST(ProgramTitleBar, TheWindowManagerMovesResizesAndMaximises)
{
    XServer x;
    if (!x.skip.empty()) GTEST_SKIP() << x.skip;
    Display* d = openDisplay(x);
    ASSERT_NE(d, nullptr);
    {
        WindowManager wm(x, d);
        if (!wm.skip.empty()) GTEST_SKIP() << wm.skip;
        ASSERT_EQ(wm.failure, "");
        Program p(x, d, "title-wm");
        ASSERT_EQ(p.failure, "");
        const int screenW = DisplayWidth(d, DefaultScreen(d)), screenH = DisplayHeight(d, DefaultScreen(d));

        // Without the system's frame, maximised over the whole screen.
        std::vector<long> motif;
        {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, p.w, XInternAtom(d, "_MOTIF_WM_HINTS", False), 0, 5, False, AnyPropertyType, &type,
                               &format, &count, &after, &data);
            if (data) motif.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
            if (data) XFree(data);
        }
        ASSERT_GE(motif.size(), 3u);
        EXPECT_TRUE(motif[0] & 2) << "no decorations flag";
        EXPECT_EQ(motif[2], 0) << "decorations";
        ASSERT_TRUE(eventually([&] { return p.place().w == screenW && p.place().h == screenH; }, 60))
            << p.place().w << "x" << p.place().h;

        // A double-click on the caption restores the window, another
        // maximises it again.
        const int T = p.titleHeight();
        auto doubleClick = [&] {
            const Place at = p.place();
            p.click(at.x + at.w / 2, at.y + T / 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            p.click(at.x + at.w / 2, at.y + T / 2);
        };
        doubleClick();
        ASSERT_TRUE(eventually([&] { return p.place().w < screenW; }, 60)) << p.place().w;
        const Place restored = p.place();
        EXPECT_EQ(restored.w, 1600);
        EXPECT_EQ(restored.h, 900);

        // A drag on the caption moves the window by the pointer's move.
        ASSERT_TRUE(p.drag(restored.w / 3, T / 2, 150, 100)) << "the caption drag moved nothing";
        ASSERT_TRUE(eventually([&] { return std::abs(p.place().x - (restored.x + 150)) <= 12; }, 30));
        const Place moved = p.place();
        EXPECT_NEAR(moved.x, restored.x + 150, 12);
        EXPECT_NEAR(moved.y, restored.y + 100, 12);
        EXPECT_EQ(moved.w, restored.w);
        EXPECT_EQ(moved.h, restored.h);

        // A drag on the bottom-right corner sizes it; then on the left border.
        ASSERT_TRUE(p.drag(moved.w - 2, moved.h - 2, -300, -200)) << "the corner drag sized nothing";
        ASSERT_TRUE(eventually([&] { return std::abs(p.place().w - (moved.w - 300)) <= 12; }, 30));
        const Place sized = p.place();
        EXPECT_NEAR(sized.w, moved.w - 300, 12);
        EXPECT_NEAR(sized.h, moved.h - 200, 12);
        EXPECT_NEAR(sized.x, moved.x, 2);
        EXPECT_NEAR(sized.y, moved.y, 2);
        ASSERT_TRUE(p.drag(1, sized.h / 2, -100, 0)) << "the border drag sized nothing";
        ASSERT_TRUE(eventually([&] { return std::abs(p.place().w - (sized.w + 100)) <= 12; }, 30));
        EXPECT_NEAR(p.place().x, sized.x - 100, 12);
        EXPECT_NEAR(p.place().h, sized.h, 2);

        doubleClick();
        EXPECT_TRUE(eventually([&] { return p.place().w == screenW && p.place().h == screenH; }, 60))
            << p.place().w << "x" << p.place().h;

        // The interface's own buttons still answer: close ends the program.
        const float s = fittedScale(float(p.place().w), 1, false, 1);
        const Place at = p.place();
        p.click(at.x + at.w - int(15 * s), at.y + int(12 * s));
        EXPECT_EQ(finish(p.c, 60, p.output), 0) << p.output;
        p.c.pid = -1;
    }
    XCloseDisplay(d);
}

TEST(ProgramTitleBar, WithoutAWindowManagerTheWindowStaysUsable)
{
    XServer x;
    if (!x.skip.empty()) GTEST_SKIP() << x.skip;
    Display* d = openDisplay(x);
    ASSERT_NE(d, nullptr);
    {
        Program p(x, d, "title-bare");
        ASSERT_EQ(p.failure, "");
        const Place before = p.place();
        const int T = p.titleHeight();
        // Caption and border drags and a double-click move nothing and
        // break nothing: the program runs on and still ends on its close
        // button.
        EXPECT_FALSE(p.drag(before.w / 2, T / 2, 150, 100, 2));
        EXPECT_FALSE(p.drag(before.w - 2, before.h - 2, -300, -200, 2));
        p.click(before.x + before.w / 2, before.y + T / 2);
        p.click(before.x + before.w / 2, before.y + T / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Place after = p.place();
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
        EXPECT_EQ(after.w, before.w);
        EXPECT_EQ(after.h, before.h);
        drain(p.c, p.output);
        EXPECT_FALSE(ended(p.c.pid)) << p.output;
        const float s = fittedScale(float(after.w), 1, false, 1);
        p.click(after.x + after.w - int(15 * s), after.y + int(12 * s));
        EXPECT_EQ(finish(p.c, 60, p.output), 0) << p.output;
        p.c.pid = -1;
    }
    XCloseDisplay(d);
}

namespace
{
// The error box shown by a child process on the server; the child ends
// when the box returns.
struct Box
{
    pid_t pid = -1;
    Window w = 0;

    Box(const std::string& display, const std::string& message)
    {
        pid = fork();
        if (pid == 0) {
            if (display.empty()) unsetenv("DISPLAY");
            else setenv("DISPLAY", display.c_str(), 1);
            platform::errorBox(message);
            _exit(0);
        }
    }
    ~Box()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The child's exit code, or -1 when it is still there after the bound.
    int end(double seconds)
    {
        int status = 0;
        const bool gone = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!gone) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A top-level window titled "Daskolin".
Window boxWindow(Display* d)
{
    Window root, parent, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            if (windowName(d, children[i]) == "Daskolin" && XGetWindowAttributes(d, children[i], &a) &&
                a.map_state == IsViewable)
                found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}
}  // namespace

TEST(ErrorBox, ReturnsWhenDismissed)
{
    XServer x;
    if (!x.skip.empty()) GTEST_SKIP() << x.skip;
    Display* d = openDisplay(x);
    ASSERT_NE(d, nullptr);
    const std::string longText(3000, 'x');
    struct Case
    {
        const char* how;
        std::string message;
    };
    const Case cases[] = {
        {"ok", "Could not create an OpenGL 3.3 window. Update your graphics driver and try again."},
        {"enter", "Cannot open /a/path/" + longText + "\nand a second line"},
        {"escape", "short"},
        {"close", ""},
    };
    for (const Case& c : cases) {
        Box box(x.name, c.message);
        ASSERT_GT(box.pid, 0);
        Window w = 0;
        ASSERT_TRUE(eventually([&] { return (w = boxWindow(d)) != 0; }, 60)) << c.how;
        // Still there until dismissed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(box.end(0), -1) << c.how;
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
        EXPECT_LE(a.width, DisplayWidth(d, DefaultScreen(d))) << c.how;
        EXPECT_LE(a.height, DisplayHeight(d, DefaultScreen(d))) << c.how;
        const std::string how = c.how;
        if (how == "ok") {
            // The OK button's middle: centred, 16 + 13 pixels above the bottom.
            int sx = 0, sy = 0;
            Window child;
            XTranslateCoordinates(d, w, DefaultRootWindow(d), a.width / 2, a.height - 29, &sx, &sy, &child);
            XTestFakeMotionEvent(d, DefaultScreen(d), sx, sy, CurrentTime);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
        } else if (how == "close") {
            sendClose(d, w);
        } else {
            const KeyCode key = XKeysymToKeycode(d, how == "enter" ? XK_Return : XK_Escape);
            XTestFakeKeyEvent(d, key, True, CurrentTime);
            XTestFakeKeyEvent(d, key, False, CurrentTime);
        }
        XFlush(d);
        EXPECT_EQ(box.end(60), 0) << c.how;
        EXPECT_TRUE(eventually([&] { return boxWindow(d) == 0; }, 30)) << c.how;
    }
    XCloseDisplay(d);
}

TEST(ErrorBox, WithoutADisplayReturnsAtOnce)
{
    for (const char* display : {"", ":65000"}) {
        Box box(display, "Could not start the window system.");
        ASSERT_GT(box.pid, 0);
        EXPECT_EQ(box.end(60), 0) << display;
    }
}

// A start-up failure of the program itself: the message on standard error,
// then the box, and the program ends with 1 once it is dismissed.
TEST(ErrorBox, AStartUpFailureOfTheProgram)
{
    XServer x;
    if (!x.skip.empty()) GTEST_SKIP() << x.skip;
    Display* d = openDisplay(x);
    ASSERT_NE(d, nullptr);
    const fs::path dir = fs::temp_directory_path() / ("daskolin-startfail-" + std::to_string(getpid()));
    // The software driver then offers no OpenGL 3.3 context.
    Child c = start({"--config", (dir / "config").string()}, {x.env(), "MESA_GL_VERSION_OVERRIDE=3.0"});
    ASSERT_GT(c.pid, 0);
    std::string output;
    const std::string message =
        "Daskolin: Could not create an OpenGL 3.3 window. Update your graphics driver and try again.\n";
    if (!waitForLine(c, output, message, 120) && c.errText->find(kFirstFrame) != std::string::npos) {
        kill(c.pid, SIGKILL);
        finish(c, 30, output);
        XCloseDisplay(d);
        GTEST_SKIP() << "the driver made an OpenGL 3.3 window all the same";
    }
    Window w = 0;
    EXPECT_TRUE(eventually([&] { return (w = boxWindow(d)) != 0; }, 60)) << output;
    EXPECT_FALSE(ended(c.pid)) << "the program ended before its box was dismissed: " << output;
    const KeyCode enter = XKeysymToKeycode(d, XK_Return);
    XTestFakeKeyEvent(d, enter, True, CurrentTime);
    XTestFakeKeyEvent(d, enter, False, CurrentTime);
    XFlush(d);
    EXPECT_EQ(finish(c, 60, output), 1) << output;
    XCloseDisplay(d);
    fs::remove_all(dir);
}
