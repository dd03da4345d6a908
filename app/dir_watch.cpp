// Folder change notices through the kernel's inotify channel.
#include "app/dir_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

DirWatch::~DirWatch()
{
    dirwatch::stop(*this);
}

namespace
{
// Device and inode tell folders apart even under the same path. stat follows links, so a link
// turned to another folder counts as a change.
bool identity(const std::string& dir, uint64_t& dev, uint64_t& ino)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    dev = uint64_t(st.st_dev);
    ino = uint64_t(st.st_ino);
    return true;
}
}  // namespace

// Resets fd to -1, so a repeated call closes nothing twice.
void dirwatch::stop(DirWatch& w)
{
    if (w.fd >= 0) ::close(w.fd);
    w.fd = -1;
    w.dir.clear();
}

bool dirwatch::start(DirWatch& w, const std::string& dir)
{
    stop(w);
    // Non-blocking, so that take() can read until the channel is empty instead of waiting for the
    // next notice.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                          IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // The identity is read after the watch is set, so a folder swapped in
    // between shows as a different one at the next look.
    if (::inotify_add_watch(fd, dir.c_str(), mask) < 0 || !identity(dir, w.dev, w.ino)) {
        ::close(fd);
        return false;
    }
    w.fd = fd;
    w.dir = dir;
    return true;
}

bool dirwatch::take(DirWatch& w, const std::string& dir, std::vector<std::string>& names)
{
    names.clear();
    if (w.fd < 0 || w.dir != dir) return false;
    bool trusted = true;
    // Aligned because the records are read in place through an inotify_event pointer.
    alignas(inotify_event) char buf[65536];
    for (;;) {
        const ssize_t n = ::read(w.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) trusted = false;
            break;
        }
        if (n == 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)) trusted = false;
            if (e->len > 0) names.emplace_back(e->name);
            // len counts the name with its zero padding: a 16-byte header and a len of 16 put the
            // next record 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    uint64_t dev = 0, ino = 0;
    // Renaming a parent folder sends this watch no notice, so the path is looked up again.
    if (!identity(dir, dev, ino) || dev != w.dev || ino != w.ino) trusted = false;
    if (!trusted) {
        // Stopping makes later calls fail too, until start() sets a new watch.
        stop(w);
        names.clear();
        return false;
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return true;
}
