// The real program on an X server of a test's own: starting it with its
// output read, finding its window, closing it through the window system,
// and bounded waits on what it says or shows.
#pragma once

// After the test framework: the X11 headers define macros such as None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/x_server.h"

namespace xprogram
{
using Clock = std::chrono::steady_clock;

struct Child
{
    pid_t pid = -1;
    int out = -1;  // standard output
    int err = -1;  // standard error
    // What each stream said so far; drain also appends both to the text
    // it is given, for messages.
    std::shared_ptr<std::string> outText = std::make_shared<std::string>();
    std::shared_ptr<std::string> errText = std::make_shared<std::string>();
};

inline void closeStreams(Child& c)
{
    close(c.out);
    close(c.err);
}

// Starts the program with the given arguments; env entries "NAME=" clear a
// variable, others set it.
inline Child start(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    int fds[2], efds[2];
    if (pipe(fds) != 0) return {};
    if (pipe(efds) != 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(efds[1], 2);
        close(fds[0]);
        close(fds[1]);
        close(efds[0]);
        close(efds[1]);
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
    close(efds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(efds[0], F_SETFL, O_NONBLOCK);
    Child c;
    c.pid = pid;
    c.out = fds[0];
    c.err = efds[0];
    return c;
}

inline void drain(const Child& c, std::string& text)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(c.out, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
        c.outText->append(buf, static_cast<size_t>(n));
    }
    while ((n = read(c.err, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
        c.errText->append(buf, static_cast<size_t>(n));
    }
}

// Waits up to the time limit; the exit code, or -1 after killing the child.
inline int finish(Child& c, double seconds, std::string& text)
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
            closeStreams(c);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    drain(c, text);
    closeStreams(c);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline pid_t windowPid(Display* d, Window w)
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
inline Window findWindow(Display* d, Window under, pid_t pid, int depth = 0)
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

inline std::string windowName(Display* d, Window w)
{
    char* name = nullptr;
    std::string text;
    if (XFetchName(d, w, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

inline void sendClose(Display* d, Window w)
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

using xtest::XServer;

// Opens the test's server. The tests walk windows the program makes and
// destroys meanwhile; a window gone between two requests is not a failure
// of the test.
inline Display* openDisplay(const XServer& x)
{
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(x.name.c_str());
}

// Whether the process has ended, leaving it to be collected.
inline bool ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Reads the program's output until its standard error holds `line`; false
// when the program ended first or the bound passed.
inline bool waitForLine(const Child& c, std::string& output, const std::string& line, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        drain(c, output);
        if (c.errText->find(line) != std::string::npos) return true;
        if (ended(c.pid)) {
            drain(c, output);
            return c.errText->find(line) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Polls until the test holds; false when the bound passed.
template <class Test>
bool eventually(Test test, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (test()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline const char* const kFirstFrame = "Daskolin: first frame shown\n";
}  // namespace xprogram
