// Change notices of one folder's entries: the names created, written,
// renamed, changed or deleted there since the last look. Lets a scan of a
// large folder skip the files that did not change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DirWatch
{
    int fd = -1;      // the notice channel, -1 when not watching
    std::string dir;  // the folder watched
    uint64_t dev = 0, ino = 0;  // its identity when the watch began

    DirWatch() = default;
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;
    ~DirWatch();
};

namespace dirwatch
{
// Watches dir from now on, dropping an older watch; false when the system
// gives no notices for it.
bool start(DirWatch& w, const std::string& dir);
// Drains the notices into names (sorted, without repeats). False when they
// cannot be trusted to be complete for dir: not watching it, notices lost,
// or the folder deleted, moved or replaced since the watch began.
bool take(DirWatch& w, const std::string& dir, std::vector<std::string>& names);
void stop(DirWatch& w);
}  // namespace dirwatch
