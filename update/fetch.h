// The updater's transfers: a web address (http or https, one GET) or a local
// address (a file:// address or a plain path). Each call blocks until done,
// failed or timed out, writes one message into `error` on failure only and
// keeps nothing; calls on several threads do not interact.
#pragma once

#include <string>

namespace upd {

// The body or file into `text` (emptied first in every case). A web body
// may be at most 4 MiB.
bool fetchText(const std::string& address, std::string& text, std::string& error);
// The body or file written to `destination`. A failed web fetch leaves no
// file of that name behind.
bool fetchFile(const std::string& address, const std::string& destination, std::string& error);
// The address of `name` in the folder of `base`; a name holding "://" stays
// as it is.
std::string beside(const std::string& base, const std::string& name);
// True for a local address, with its path in `path`; false for a web
// address, leaving `path` untouched.
bool localPath(const std::string& address, std::string& path);

namespace detail {

// Where a redirect from the web address `from` to `location` (absolute or
// relative) leads, or "" when it is not followed: the target is not http or
// https, cannot be read, or goes from https down to http.
std::string redirectTarget(const std::string& from, const std::string& location);

}  // namespace detail

}  // namespace upd
