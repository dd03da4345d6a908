// The signed release list (manifest.json with its Ed25519 record
// manifest.sig), the version order, and the signed download: fetch the
// archive, prove its size and SHA-256, unpack it and find the setup program.
// Free functions that keep nothing between calls; a failure is false plus one
// sentence in `error`.
#pragma once

#include <cstdint>
#include <string>

namespace upd {

struct Release
{
    std::string version;  // without a leading v; begins with a digit
    std::string file;     // the installer archive's plain name
    std::string sha256;   // 64 hexadecimal characters as written in the list
    int64_t size = 0;
};

struct FoundRelease
{
    bool newer = false;
    Release release;
    std::string address;  // the release folder (with its separator) + file
};

// The line signed in front of the list's bytes: 16 characters and a line feed.
extern const char* const kSignContext;
// The release folder on the maker's download server.
extern const char* const kReleaseUrl;
// The program that unpacks update archives.
extern const char* const kUnpacker;
// How long the unpacker may run, in milliseconds.
constexpr int kUnpackMillis = 120000;

// Fetches folder/manifest.json and folder/manifest.sig, checks the signature
// with `key` (base64; null for the built-in key), reads the release and
// compares it with `running`.
bool checkSigned(const std::string& folder, const std::string& running, FoundRelease& found, std::string& error,
                 const char* key = nullptr);
// Reads the release from the list once the record's signature over it holds;
// `key` is a base64 public key, null for the built-in one.
bool readManifest(const std::string& list, const std::string& record, Release& release, std::string& error,
                  const char* key = nullptr);
bool signatureOk(const std::string& list, const std::string& record, const char* key = nullptr);
// 1 when a is newer than b, -1 when older, 0 when equal (four numeric parts).
int compareVersions(const std::string& a, const std::string& b);
// A name usable as one file in a folder: not empty, no "/", "\", ":", ".."
// and no control character.
bool plainName(const std::string& name);

// Downloads the release's archive into `folder`, checks it against the list,
// unpacks it and gives the setup program's path. The folder must be missing,
// empty or one this function made before (it is emptied then); any other is
// refused untouched.
bool downloadSigned(const FoundRelease& found, const std::string& folder, std::string& setupPath,
                    std::string& error);
// Runs `tool` -xf archive -C folder (no shell, no terminal streams); a tool
// still running after `millis` is killed. True when it ended with status 0.
bool unpackArchive(const std::string& archive, const std::string& folder, const std::string& tool = kUnpacker,
                   int millis = kUnpackMillis);
// The private download folder DaskolinUpdate under the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), made 0700; refused when it is a link or
// belongs to another user.
bool privateUpdateFolder(std::string& folder, std::string& error);

namespace detail {

// The JSON value after the first quoted `key` from `from`; "" when missing.
// `end`, when given, receives where the value ended.
std::string field(const std::string& json, const std::string& key, size_t from, size_t* end = nullptr);

}  // namespace detail

}  // namespace upd
