// The command line.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/app.h"

namespace
{
// A decimal number as atof reads it; no number, or a non-finite one, is 0.
float readNumber(const char* text)
{
    // Text after the number is ignored: "1.5x" gives 1.5, while "abc" and "inf" give 0.
    const double v = std::strtod(text, nullptr);
    return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

// One int as "%d" reads it, without overflow.
bool readInt(const char*& p, long& out)
{
    char* end = nullptr;
    // strtol leaves errno alone on success, so an old ERANGE would otherwise make a good number
    // fail.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // No digits, or a number too large for long. On failure neither p nor out changes.
    if (end == p || errno == ERANGE) return false;
    out = v;
    p = end;
    return true;
}

// "%dx%d": both numbers read, width 320..8192, height 240..8192.
bool readSize(const char* text, int& w, int& h)
{
    // For "1280x720" the first read stops at the "x", which is stepped over, and the second gives
    // 720. Text after the second number is not looked at.
    const char* p = text;
    long a = 0, b = 0;
    if (!readInt(p, a) || *p != 'x') return false;
    ++p;
    if (!readInt(p, b)) return false;
    // Checked while still long, so the casts below cannot lose anything. The outputs are written
    // only when both numbers pass.
    if (a < 320 || a > 8192 || b < 240 || b > 8192) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}
}  // namespace

void readCommandLine(App& app, int argc, const char* const* argv, std::string& runPath,
                     std::string& logPath)
{
    // Starts at 1 because argv[0] is the program. Options apply in order, so a later one overrides
    // an earlier one: --control after --no-control turns control on again.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* v = hasValue ? argv[i + 1] : "";
        auto is = [&](const char* name) { return std::strcmp(a, name) == 0; };

        if (is("--no-control")) {
            app.controlOn = false;
            continue;
        }
        const bool takesValue = is("--run") || is("--log") || is("--selftest") || is("--control") ||
                                is("--update-feed") || is("--config") || is("--content-scale") ||
                                is("--virtual-size");
        if (takesValue) {
            if (!hasValue) continue;  // value missing: the option is ignored
            // The next argument is taken as the value whatever it looks like, even if it begins
            // with a dash.
            ++i;
            if (is("--run")) {
                runPath = v;
            } else if (is("--log")) {
                logPath = v;
            } else if (is("--selftest")) {
                app.selftestPath = v;
            } else if (is("--control")) {
                app.controlDir = v;
                app.controlOn = true;
            } else if (is("--update-feed")) {
                app.updateFeed = v;
            } else if (is("--config")) {
                app.configDir = v;
            } else if (is("--content-scale")) {
                app.contentScaleOption = readNumber(v);
            } else if (is("--virtual-size")) {
                int w = 0, h = 0;
                // A size that cannot be read sets 0 by 0, also over a good one given earlier.
                if (!readSize(v, w, h)) w = h = 0;
                app.virtualSize = {w, h};
            }
            continue;
        }
        if (a[0] == '-') continue;  // unknown option
        // The first plain argument is kept; later ones are ignored.
        if (app.fileToOpen.empty()) app.fileToOpen = a;
    }
    // Done after the loop so that a run turns control off wherever --control stood. Without --log,
    // a run of "a.txt" logs to "a.txt.log".
    if (!runPath.empty()) {
        app.runMode = true;
        app.controlOn = false;
        if (logPath.empty()) logPath = runPath + ".log";
    }
}
