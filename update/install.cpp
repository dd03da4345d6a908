// The signed download: a folder of the update's own, the archive checked
// against the signed list before anything is unpacked, the unpacker started
// without a shell and stopped after its time, and the setup program found.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "update/digest.h"
#include "update/fetch.h"
#include "update/release.h"

// Takes a release already read from a signed list and turns it into a setup program on disk.
// downloadSigned drives the work: it readies the folder, fetches the archive, compares size and
// SHA-256 with the release, and then lets unpackArchive run and searches the result. That order
// matters, because the unpacker must not see bytes that failed the comparison. privateUpdateFolder
// yields a per-user folder that can serve as the destination. The state that outlasts a call is on
// disk: a marker file by which prepareFolder recognises a folder it may empty.
extern char** environ;

namespace upd {

const char* const kUnpacker = "/usr/bin/bsdtar";

namespace {

namespace fs = std::filesystem;

// The file that marks a folder as made by the download.
const char* const kMark = ".daskolin-update";

bool startsWith(const std::string& s, const char* p)
{
    return s.compare(0, std::char_traits<char>::length(p), p) == 0;
}

bool endsWith(const std::string& s, const char* p)
{
    const size_t n = std::char_traits<char>::length(p);
    // The size test comes first because s.size() - n would wrap around for a string shorter than
    // the suffix.
    return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}

// Makes the folder ready and empty: a missing or empty folder is made and
// marked, a marked one emptied (links inside removed, never followed); any
// other is refused as it is.
bool prepareFolder(const fs::path& folder, std::string& error)
{
    std::error_code ec;
    // symlink_status describes the link itself, so a link to a folder is refused below instead of
    // being followed.
    const fs::file_status st = fs::symlink_status(folder, ec);
    const std::string shown = folder.u8string();
    if (fs::is_symlink(st) || (fs::exists(st) && !fs::is_directory(st)))
    {
        error = "the download folder " + shown + " is not a plain folder, so nothing was downloaded";
        return false;
    }
    if (fs::exists(st))
    {
        // The marker counts only as a regular file; a link or folder of that name does not permit
        // emptying.
        const bool marked = fs::is_regular_file(fs::symlink_status(folder / kMark, ec));
        // Paths are gathered before anything is deleted, so the folder does not change under the
        // iterator and a failed listing deletes nothing.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec)
        {
            error = "could not read the download folder " + shown;
            return false;
        }
        if (!marked && !entries.empty())
        {
            error = "the download folder " + shown + " holds other files, so nothing was downloaded";
            return false;
        }
        // The marker stays in place during the emptying, so a run cut short here leaves a folder
        // the next run still recognises.
        for (const fs::path& p : entries)
            if (p.filename() != kMark)
                fs::remove_all(p, ec);
    }
    else
    {
        fs::create_directories(folder, ec);
    }
    if (std::FILE* f = std::fopen((folder / kMark).c_str(), "wb"))
    {
        std::fputs("This folder is the update's own: each download empties it.\n", f);
        std::fclose(f);
    }
    // What is on disk decides the result, which also catches a failed create_directories above.
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
    {
        error = "could not make the download folder " + shown;
        return false;
    }
    return true;
}

}  // namespace

// Spawns the tool, then polls it until it ends or the deadline passes. The child is reaped on the
// normal and the timeout path, so no zombie process stays behind.
bool unpackArchive(const std::string& archive, const std::string& folder, const std::string& tool, int millis)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // Standard input reads as end of file at once, so a tool that asks a question cannot wait for
    // an answer.
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // argv needs writable char pointers, hence these local copies; they must outlive the
    // posix_spawn call.
    std::string t = tool, x = "-xf", a = archive, c = "-C", f = folder;
    char* argv[] = {t.data(), x.data(), a.data(), c.data(), f.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn does not search PATH, so `tool` has to be a path to the program.
    const int started = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0 || pid <= 0)
        return false;
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    int status = 0;
    for (;;)
    {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // A tool ended by a signal has no exit status and counts as failed, whatever it had
        // unpacked.
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait collects the child; it is repeated when a
    // signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return false;
}

bool privateUpdateFolder(std::string& folder, std::string& error)
{
    std::string base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative or empty XDG_CACHE_HOME is passed over. With it unset and HOME=/home/u, the
    // result is /home/u/.cache/DaskolinUpdate.
    if (cache && cache[0] == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
    {
        error = "there is no cache folder to download into";
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::u8path(base), ec);
    const std::string path = base + "/DaskolinUpdate";
    // The result is ignored because the folder may exist from an earlier run; the lstat below
    // judges whatever is there.
    mkdir(path.c_str(), 0700);
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    {
        error = "the download folder " + path + " is not the user's own, so nothing was downloaded";
        return false;
    }
    // 077 selects the group and other permission bits: 0755 leaves 055 and needs the chmod, 0700
    // leaves 0 and does not.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
    {
        error = "the download folder " + path + " cannot be made private";
        return false;
    }
    folder = path;
    return true;
}

bool downloadSigned(const FoundRelease& found, const std::string& folder, std::string& setupPath,
                    std::string& error)
{
    const Release& r = found.release;
    // The name is joined to the folder below, so it must not be able to lead out of it.
    if (!plainName(r.file))
    {
        error = "the signed update list names no installer";
        return false;
    }
    if (folder.empty())
    {
        error = "no download folder was given";
        return false;
    }
    const fs::path dir = fs::u8path(folder);
    if (!prepareFolder(dir, error))
        return false;
    const std::string archive = (dir / fs::u8path(r.file)).u8string();
    if (!fetchFile(found.address, archive, error))
        return false;
    std::string digest;
    uint64_t size = 0;
    if (!sha256OfFile(archive, digest, size, error))
        return false;
    // The sign is tested before the cast, since a negative size would become a huge unsigned one.
    // The digests are compared as text, so letter case counts.
    if (r.size < 0 || size != uint64_t(r.size) || digest != r.sha256)
    {
        std::error_code ec;
        fs::remove(fs::u8path(archive), ec);
        error = "the downloaded update does not match the signed list, so it was not installed (and was deleted)";
        return false;
    }
    if (!unpackArchive(archive, folder))
    {
        error = "could not unpack the update";
        return false;
    }
    std::vector<std::string> names;
    std::error_code ec, kind;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().u8string();
        // symlink_status keeps a link with a fitting name from being taken for the setup program.
        if (startsWith(name, "Daskolin-Setup-") && endsWith(name, ".exe") &&
            fs::is_regular_file(it->symlink_status(kind)))
            names.push_back(name);
    }
    if (names.empty())
    {
        error = "the update holds no setup program";
        return false;
    }
    // Directory order is unspecified; sorting makes the choice repeatable, with the first name in
    // byte order winning.
    std::sort(names.begin(), names.end());
    setupPath = (dir / fs::u8path(names.front())).u8string();
    return true;
}

}  // namespace upd
