// Configuration folder, program folder, version texts, window title and the
// free-memory query.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <GLFW/glfw3.h>

#include "app/app.h"

#ifndef DASKOLIN_BUILD_LABEL
// Used only when the build does not define its own label.
#define DASKOLIN_BUILD_LABEL "Linux"
#endif
#ifndef DASKOLIN_COMMIT
#define DASKOLIN_COMMIT "unknown"
#endif

namespace
{
// Treats a variable that is set but empty like an unset one, so the caller moves on to its next
// choice.
const char* envText(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}
}  // namespace

// The first variable with text wins. With only HOME=/home/u the result is
// /home/u/.config/Daskolin; with none set it is relative to the working directory. Nothing is
// created on disk here.
std::string App::defaultConfigDir()
{
    std::string base;
    if (const char* appData = envText("APPDATA")) {
        base = appData;
    } else if (const char* xdg = envText("XDG_CONFIG_HOME")) {
        base = xdg;
    } else if (const char* home = envText("HOME")) {
        base = std::string(home) + "/.config";
    } else {
        base = ".";
    }
    return base + "/Daskolin";
}

std::string App::defaultControlDir()
{
    return defaultConfigDir() + "/control";
}

std::string App::exeDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminating zero and cuts long paths silently, so a completely filled
    // buffer is treated as a failure. Callers get an empty string then.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::string();
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    // For a program directly under the root, substr would give an empty string, which here means
    // failure.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const std::string& App::versionLine()
{
    static const std::string line =
        std::string("Daskolin 0.2.4 Beta - ") + DASKOLIN_BUILD_LABEL + " (" + DASKOLIN_COMMIT + ")";
    return line;
}

std::string App::titleText() const
{
    std::string text = versionLine() + " - ";
    text += scene.projectPath.empty() ? std::string("Untitled") : scene.projectPath;
    if (scene.modified) text += " *";
    return text;
}

void App::title()
{
    std::string text = titleText();
    // Skips the window call while the text is unchanged.
    if (text == lastTitle) return;
    if (window) glfwSetWindowTitle(window, text.c_str());
    lastTitle = std::move(text);
}

// Prefers MemAvailable, which also counts memory the kernel can reclaim. The fallback counts only
// unused memory, and 0 means neither source could be read.
uint64_t freeMemoryBytes()
{
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        if (found) return static_cast<uint64_t>(kb) * 1024u;
    }
    struct sysinfo info;
    if (sysinfo(&info) != 0) return 0;
    // freeram is counted in units of mem_unit bytes; widening before the multiplication keeps the
    // product in 64 bits.
    return static_cast<uint64_t>(info.freeram) * info.mem_unit;
}
