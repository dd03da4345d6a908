// The older unsigned update feed: "key: value" lines naming the version, the
// installer and its SHA-512. Read only by the update text command; nothing
// here runs the installer.
#pragma once

#include <string>

namespace upd {

struct Feed
{
    std::string version;
    std::string path;    // a name or relative path beside the feed, or a whole address
    std::string sha512;  // base64
    std::string releaseDate;
};

struct Found
{
    bool newer = false;
    Feed feed;
    std::string address;  // the installer's address
};

bool parseFeed(const std::string& text, Feed& feed, std::string& error);
bool check(const std::string& address, const std::string& running, Found& found, std::string& error);
// Downloads the installer into `folder` (made when missing, not emptied) and
// keeps it only when its SHA-512 matches the feed.
bool download(const Found& found, const std::string& folder, std::string& path, std::string& error);

}  // namespace upd
