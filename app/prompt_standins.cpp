// The least the file prompt gives until its own code comes: a path from the
// native dialog where the platform has one, else the typed text of the
// one-line prompt.
#include <utility>

#include "app/app.h"
#include "render/platform.h"

void App::askPath(bool save, const std::string& title, const char* filter, const std::string& defaultExt,
                  std::function<void(const std::string&)> done)
{
    // A run without a window has nobody to answer: the menu hook reports it.
    if (runMode) {
        promptRefused = true;
        return;
    }
    if (platform::nativeDialogs()) {
        const std::string path = platform::fileDialog(save, title.c_str(), filter, defaultExt.c_str());
        if (path.empty()) return;
        if (done) done(path);
        updateScale();
        return;
    }
    askText(title, "Full file path", [done = std::move(done)](const std::string& path) {
        if (!path.empty() && done) done(path);
    });
}
