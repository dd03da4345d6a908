// The unsigned feed: top-level "key: value" lines only, the installer fetched
// beside the feed and kept only when its SHA-512 matches.
#include "update/feed.h"

#include <filesystem>

#include "update/digest.h"
#include "update/fetch.h"
#include "update/release.h"
#include "update/settings.h"

namespace upd {

namespace {

std::string lastName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Plain ranges keep the answer independent of the locale. A "+" is not accepted, so a version such
// as 1.0+5 is refused.
bool versionChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
}

}  // namespace

// When a key is repeated, the last line wins. A refusal can leave feed partly filled, so use it
// only after true.
bool parseFeed(const std::string& text, Feed& feed, std::string& error)
{
    feed = Feed();
    for (size_t at = 0; at < text.size();)
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        // On a last line without a line break this lands one past the size, which ends the loop.
        at = end + 1;
        // Indented lines and "-" items belong to nested blocks. Skipping them keeps a nested
        // sha512 from replacing the top-level one.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '#' || line[0] == '-')
            continue;
        // Splits at the first colon only, so a time such as 10:30:00 in a value stays whole.
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        if (key == "version")
            feed.version = value;
        else if (key == "path")
            feed.path = value;
        else if (key == "sha512")
            feed.sha512 = value;
        else if (key == "releaseDate")
            feed.releaseDate = value;
    }
    if (feed.version.empty() || feed.path.empty() || feed.sha512.empty())
    {
        error = "the update feed does not name a version, an installer and its checksum";
        return false;
    }
    for (const char c : feed.version)
        if (!versionChar(c))
        {
            error = "the update feed's version cannot be read";
            return false;
        }
    // Refuses two dots anywhere, even in a name like a..b.exe, because the path is later joined to
    // the feed's own address.
    if (feed.path.find("..") != std::string::npos || feed.path.find('\\') != std::string::npos)
    {
        error = "the update feed names a file outside its own folder";
        return false;
    }
    // The installer is saved under the path's last name.
    if (!plainName(lastName(feed.path)))
    {
        error = "the update feed's installer has no plain file name";
        return false;
    }
    return true;
}

// True means the feed was read, not that an update exists; found.newer tells that. On failure
// found stays empty.
bool check(const std::string& address, const std::string& running, Found& found, std::string& error)
{
    found = Found();
    std::string text;
    if (!fetchText(address, text, error))
        return false;
    Feed feed;
    if (!parseFeed(text, feed, error))
        return false;
    found.feed = feed;
    found.newer = compareVersions(feed.version, running) == 1;
    found.address = beside(address, feed.path);
    return true;
}

bool download(const Found& found, const std::string& folder, std::string& path, std::string& error)
{
    namespace fs = std::filesystem;
    const std::string name = lastName(found.feed.path);
    // Repeats parseFeed's rule because found comes from the caller and the name is about to be
    // joined to a local folder.
    if (!plainName(name))
    {
        error = "the update feed's installer has no plain file name";
        return false;
    }
    std::error_code ec;
    // A failure here is not reported; the error code only keeps the call from throwing.
    fs::create_directories(fs::u8path(folder), ec);
    path = (fs::u8path(folder) / fs::u8path(name)).u8string();
    if (!fetchFile(found.address, path, error))
        return false;
    std::string digest;
    // Hashes the file as saved, so damage while writing is noticed as well as damage on the way.
    if (!sha512OfFile(path, digest, error))
        return false;
    // Compares text, so the feed must give the padded base64 form of 88 characters; a hexadecimal
    // digest does not match.
    if (digest != found.feed.sha512)
    {
        fs::remove(fs::u8path(path), ec);
        error = "the downloaded installer does not match its checksum, so it was not run (and was deleted)";
        return false;
    }
    return true;
}

}  // namespace upd
