// Loading and saving layout files, and the start-up layout.
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "core/io_util.h"

namespace
{
// The whole file as text; false when it cannot be opened or read.
bool readText(const std::string& path, std::string& text)
{
    io::FileData data;
    if (!io::readFile(path, data)) return false;
    text.assign(data.begin(), data.end());
    return true;
}
}  // namespace

std::string App::startupLayoutPath() const
{
    return (std::filesystem::u8path(configDir) / "startup.dsklayout").u8string();
}

bool App::loadLayout(const std::string& path, std::string& error)
{
    std::string text;
    if (!readText(path, text)) {
        error = "Cannot open " + path;
        return false;
    }
    Layout read;
    std::string message;
    if (!read.parse(text, message)) {
        if (!message.empty()) message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        error = message + ": " + path;
        return false;
    }
    layout = std::move(read);
    applyHotkeys();
    openMenu.clear();
    trayScrollReset = {true, true};
    return true;
}

bool App::saveLayout(const std::string& path, std::string& error)
{
    const std::filesystem::path target = std::filesystem::u8path(path);
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // The text goes to a temporary file beside the target, renamed over it
    // only when complete: a failed save leaves the old file as it was.
    io::OutFile out;
    if (std::filesystem::is_directory(target, ec) || !io::openOut(out, path, "wb")) {
        error = "Could not write " + path;
        return false;
    }
    io::writeOut(out, layout.serialize());
    if (!io::finishOut(out)) {
        error = "Could not write all of " + path;
        return false;
    }
    return true;
}

void App::startLayout()
{
    layout = Layout::standard();
    if (runMode && !configGiven) return;
    std::string text, unused;
    Layout read;
    if (readText(startupLayoutPath(), text) && read.parse(text, unused)) layout = std::move(read);
}
