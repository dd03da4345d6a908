// An X server of a test's own, so that windows and pointer events of tests
// running side by side never meet.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace xtest
{
// Xvfb on a free display number it picks and reports; `skip` says why
// there is none. Not copied: the server goes with its record.
struct XServer
{
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    pid_t pid = -1;
    std::string name;  // ":N"
    std::string skip;

    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            skip = "no pipe for the X server";
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The display number arrives once the server listens; a loaded
        // machine may take its time.
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buf[64];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                text.append(buf, size_t(n));
            } else if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
        }
        close(fds[0]);
        const size_t nl = text.find('\n');
        if (nl == std::string::npos || nl == 0) {
            skip = "Xvfb did not start";
            return;
        }
        name = ":" + text.substr(0, nl);
    }
    ~XServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string env() const { return "DISPLAY=" + name; }
};
}  // namespace xtest
