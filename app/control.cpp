// The control folder: its set-up and read-me, the inbox scan, the runner
// that plays a script line by line in the open window, and the clean-up
// after a run.
#include "app/control.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <GLFW/glfw3.h>

#include "core/io_util.h"

namespace fs = std::filesystem;

namespace
{
const char* const kClaudeRan = "   [Claude ran ";
// Time one call may spend on lines before the frame goes on.
constexpr std::chrono::milliseconds kLineBudget{50};

bool scriptName(const char* name, size_t n)
{
    if (n < 5 || name[n - 4] != '.') return false;
    char ext[3];
    for (int i = 0; i < 3; ++i) ext[i] = char(std::tolower(static_cast<unsigned char>(name[n - 3 + i])));
    return std::memcmp(ext, "txt", 3) == 0 || std::memcmp(ext, "dsk", 3) == 0;
}

int64_t nanoseconds(const struct stat& st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return (fs::u8path(folder) / fs::u8path(name)).u8string();
}

// Writes bytes under a temporary name in the target's folder and renames it
// over the target; a link at the target is replaced, not written through.
bool replaceFile(const std::string& path, const std::string& bytes, const char* mode)
{
    io::OutFile out;
    if (!io::openOut(out, path, mode, false)) return false;
    io::writeOut(out, bytes);
    return io::finishOut(out);
}

// Reads a regular file whole, at most limit + 1 bytes; false when it cannot
// be opened or read or is no regular file (a fifo put in its place must not
// block the frame).
bool readScript(const std::string& path, long long limit, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    text.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
        if (static_cast<long long>(text.size()) > limit) break;
    }
    ::close(fd);
    return true;
}
}  // namespace

const char* controlReadme()
{
    return "DASKOLIN CONTROL FOLDER\n"
           "\n"
           "While Daskolin is open (Script > Let Claude Control This Window is ticked), any .txt file placed in\n"
           "  inbox\\\n"
           "is run as a script in the open window, then deleted. The result of every line is written to\n"
           "  outbox\\<same name>.log\n"
           "Write the script under a .tmp name first and rename it to .txt when it is complete.\n"
           "Relative file paths in a script are resolved against the outbox folder.\n"
           "Without a window:  Daskolin.exe --run script.txt --log result.log\n"
           "\n";
}

namespace
{
// Reads a file's size and time (following a link); false when it is no
// file or cannot be read.
bool readEntry(int dirFd, const char* name, App::ControlFile& f)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    f.size = int64_t(st.st_size);
    f.time = nanoseconds(st);
    return true;
}
}  // namespace

void control::scan(const std::string& folder, std::vector<App::ControlFile>& out)
{
    out.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        if (!scriptName(e->d_name, n) || e->d_type == DT_DIR) continue;
        struct stat st;
        const bool known = ::fstatat(fd, e->d_name, &st, 0) == 0;
        // Sub-folders and links that lead nowhere or to no file are left out.
        if (known ? !S_ISREG(st.st_mode) : e->d_type != DT_REG) continue;
        App::ControlFile f;
        f.name.assign(e->d_name, n);
        if (known) {
            f.size = int64_t(st.st_size);
            f.time = nanoseconds(st);
            f.watched = e->d_type == DT_REG && st.st_nlink == 1;
        }
        out.push_back(std::move(f));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const App::ControlFile& a, const App::ControlFile& b) {
        const int c = a.name.compare(b.name);
        return c != 0 ? c < 0 : a.size < b.size;
    });
}

void control::scanInbox(App& app, const std::string& inbox, std::vector<App::ControlFile>& out)
{
    std::vector<std::string> changed;
    if (!dirwatch::take(app.controlWatch, inbox, changed)) {
        // Watch first, then list: nothing that happens after the listing
        // began goes unnoticed.
        dirwatch::start(app.controlWatch, inbox);
        scan(inbox, out);
        return;
    }
    DIR* dir = ::opendir(inbox.c_str());
    if (!dir) {
        out.clear();
        return;
    }
    const int fd = ::dirfd(dir);
    // The last listing with the names the notices report read again (added,
    // replaced or dropped), and the files behind links, whose changes give
    // no notice.
    out = app.controlSeen;
    for (const std::string& name : changed) {
        if (!scriptName(name.c_str(), name.size())) continue;
        const auto at = std::lower_bound(out.begin(), out.end(), name,
                                         [](const App::ControlFile& f, const std::string& n) { return f.name < n; });
        const bool listed = at != out.end() && at->name == name;
        App::ControlFile f;
        f.name = name;
        struct stat own;
        const bool here = ::fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0;
        bool file = false;
        if (here && S_ISREG(own.st_mode)) {
            f.size = int64_t(own.st_size);
            f.time = nanoseconds(own);
            f.watched = own.st_nlink == 1;
            file = true;
        } else if (here && S_ISLNK(own.st_mode)) {
            file = readEntry(fd, name.c_str(), f);
        }
        if (!file) {
            if (listed) out.erase(at);
        } else if (listed) {
            *at = std::move(f);
        } else {
            out.insert(at, std::move(f));
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!out[i].watched && !readEntry(fd, out[i].name.c_str(), out[i])) continue;
        if (kept != i) out[kept] = std::move(out[i]);
        ++kept;
    }
    out.resize(kept);  // names are unique, so the order by name stands
    ::closedir(dir);
}

bool control::ready(const App::ControlFile& file, const std::vector<App::ControlFile>& seen, size_t& from)
{
    while (from < seen.size() && seen[from].name < file.name) ++from;
    return file.size > 0 && from < seen.size() && seen[from] == file;
}

void App::writeControlReadme()
{
    const std::string path = joinPath(controlDir, "HOW_TO_USE.txt");
    replaceFile(path, std::string(controlReadme()) + scriptHelp(), "w");
}

bool App::controlBusy() const
{
    return !fakeQueue.empty() || dragTiming || !windowShotPath.empty() || drag.kind != 0 || dragMode != 0;
}

void App::pollControl()
{
    if (controlOn) pollControlAt(glfwGetTime());
}

void App::controlFakeFailed(const std::string& message)
{
    if (!controlRunning) return;
    controlResult.errors += 1;
    controlResult.log += "error: " + message + "\n";
}

namespace
{
void resetRun(App& app)
{
    app.controlRunning = false;
    app.controlText.clear();
    app.controlPos = 0;
    app.controlNextLine = 0;
    app.controlResult = ScriptResult{};
    app.controlLogPath.clear();
    app.controlName.clear();
}

// Deletes a taken script, or failing that renames it with ".done" added
// (out of the scanned set); one that can be neither is never taken again in
// this run.
void leaveInbox(App& app, const std::string& path, const App::ControlFile& file)
{
    std::error_code ec;
    const fs::path script = fs::u8path(path);
    if (fs::remove(script, ec) || !ec) return;
    fs::path done = script;
    done += ".done";
    std::error_code renamed;
    fs::rename(script, done, renamed);
    if (renamed) app.controlStuck.push_back(file);
}

// Takes a ready file: false when it cannot be read (it is tried again later).
bool take(App& app, const App::ControlFile& file, const std::string& inbox, const std::string& outbox)
{
    const std::string path = joinPath(inbox, file.name);
    std::string text;
    if (!readScript(path, control::kMaxScript, text)) return false;

    std::error_code ec;
    fs::create_directories(fs::u8path(outbox), ec);
    if (app.stroke.active) {
        app.stroke.end();
        app.dragMode = 0;
    }
    resetRun(app);
    // The script leaves the inbox before its first line runs, so a script
    // that ends the program (a click on File > Quit) is not run again at the
    // next start; its name stays for the transcript.
    leaveInbox(app, path, file);
    app.controlRunning = true;
    const std::string stem = fs::u8path(file.name).stem().u8string();
    app.controlLogPath = joinPath(outbox, stem + ".log");
    app.controlName = file.name;
    app.env.baseDir = outbox;
    app.env.stop = false;
    app.env.confinePaths = true;

    if (static_cast<long long>(text.size()) > control::kMaxScript) {
        // Too large to run: the transcript says so and the file goes like a run script.
        app.controlResult.errors = 1;
        app.controlResult.log = "error: " + file.name + " is larger than 16 MiB; it was not run\n";
        app.controlPos = 1;  // no lines
        return true;
    }
    app.controlText = std::move(text);
    return true;
}

void finish(App& app)
{
    finishScript(app.controlResult);
    app.lastTranscript = app.controlResult.log;
    replaceFile(app.controlLogPath, app.controlResult.log, "wb");

    std::string status = app.scene.status;
    const size_t cut = status.find(kClaudeRan);
    if (cut != std::string::npos) status.resize(cut);
    status += kClaudeRan + app.controlName + ": " + std::to_string(app.controlResult.commands) + " command(s), " +
              std::to_string(app.controlResult.errors) + " error(s)]";
    app.setStatus(status);
    resetRun(app);
    app.env.confinePaths = false;
}
}  // namespace

void App::endControlRun()
{
    if (controlRunning) finish(*this);
}

void App::pollControlAt(double now)
{
    if (!controlOn) return;
    if (controlRunning) {
        // Lines run until one makes the window busy, the script ends or the
        // call has had its share of the frame; the world scale is refreshed
        // once after them.
        const std::string outbox = joinPath(controlDir, "outbox");
        const auto start = std::chrono::steady_clock::now();
        size_t ran = 0;
        for (;;) {
            if (controlBusy()) break;
            if (controlPos > controlText.size() || env.stop) {
                if (ran) updateScale();
                finish(*this);
                return;
            }
            if (ran % 64 == 63 && std::chrono::steady_clock::now() - start > kLineBudget) break;
            const size_t end = controlText.find('\n', controlPos);
            const size_t stop = end == std::string::npos ? controlText.size() : end;
            const std::string_view line(controlText.data() + controlPos, stop - controlPos);
            controlPos = stop + 1;
            controlNextLine += 1;
            // Other runs between two lines may have moved the base folder.
            env.baseDir = outbox;
            env.confinePaths = true;
            runScriptLine(env, line, int(controlNextLine), controlResult);
            ran += 1;
        }
        if (ran) updateScale();
        return;
    }
    if (controlBusy() || now < nextControlPoll) return;
    nextControlPoll = now + 0.4;
    const std::string inbox = joinPath(controlDir, "inbox");
    const std::string outbox = joinPath(controlDir, "outbox");

    std::vector<ControlFile> files;
    control::scanInbox(*this, inbox, files);
    size_t from = 0;
    for (const ControlFile& f : files) {
        if (!control::ready(f, controlSeen, from)) continue;
        if (std::find(controlStuck.begin(), controlStuck.end(), f) != controlStuck.end()) continue;
        if (take(*this, f, inbox, outbox)) break;
    }
    controlSeen = std::move(files);
}
