// The unsigned feed: its top-level lines, its refusals, the installer's
// address beside it, and a download kept only when its SHA-512 matches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/update/loopback_server.h"
#include "update/digest.h"
#include "update/feed.h"

namespace {

namespace fs = std::filesystem;

const char* const kMissing = "the update feed does not name a version, an installer and its checksum";
const char* const kVersion = "the update feed's version cannot be read";
const char* const kOutside = "the update feed names a file outside its own folder";

TEST(UpdateFeed, ReadsTopLevelLinesOnly)
{
    const std::string sum(88, 'A');
    struct Case
    {
        const char* what;
        std::string text;
        const char* error;  // "" for success
        const char* version;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"LF", "version: 1.4.0\npath: Setup.exe\nsha512: " + sum + "\nreleaseDate: '2026-01-02'\n", "", "1.4.0",
         "Setup.exe"},
        {"CRLF, no last line feed", "version: 1.4.0\r\npath: Setup.exe\r\nsha512: " + sum, "", "1.4.0", "Setup.exe"},
        {"quoted", "version: '1.4.0-beta.2'\npath: \"Setup.exe\"\nsha512: " + sum, "", "1.4.0-beta.2", "Setup.exe"},
        {"one quote stays", "version: 1.4\npath: \"Setup.exe\nsha512: " + sum, "", "1.4", "\"Setup.exe"},
        {"nested lines ignored",
         "version: 2.0\nfiles:\n  - url: evil.exe\n    sha512: x\n  path: evil.exe\n-path: evil.exe\n# path: c.exe\n"
         "path: good/Setup.exe\nsha512: " + sum,
         "", "2.0", "good/Setup.exe"},
        {"later line replaces", "version: 1\nversion: 2\npath: a.exe\nsha512: " + sum, "", "2", "a.exe"},
        {"whole address", "version: 2\npath: https://host/d/Setup.exe\nsha512: " + sum, "", "2",
         "https://host/d/Setup.exe"},
        {"capital key", "Version: 2\npath: a.exe\nsha512: " + sum, kMissing, "", ""},
        {"empty version", "version:\npath: a.exe\nsha512: " + sum, kMissing, "", ""},
        {"no checksum", "version: 2\npath: a.exe\n", kMissing, "", ""},
        {"a space", "version: 1 .2\npath: a.exe\nsha512: " + sum, kVersion, "", ""},
        {"a plus", "version: 1+2\npath: a.exe\nsha512: " + sum, kVersion, "", ""},
        {"two dots", "version: 2\npath: ../a.exe\nsha512: " + sum, kOutside, "", ""},
        {"backslash", "version: 2\npath: d\\a.exe\nsha512: " + sum, kOutside, "", ""},
        {"no file name", "version: 2\npath: d/\nsha512: " + sum, "the update feed's installer has no plain file name",
         "", ""},
        {"a control character", "version: 2\npath: a\x01.exe\nsha512: " + sum,
         "the update feed's installer has no plain file name", "", ""},
    };
    for (const Case& c : cases)
    {
        upd::Feed feed;
        std::string error;
        const bool ok = upd::parseFeed(c.text, feed, error);
        EXPECT_EQ(ok, *c.error == 0) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        if (ok)
        {
            EXPECT_EQ(feed.version, c.version) << c.what;
            EXPECT_EQ(feed.path, c.path) << c.what;
            EXPECT_EQ(feed.sha512, sum) << c.what;
        }
    }
}

TEST(UpdateFeed, ChecksAndDownloadsBesideTheFeed)
{
    testfiles::TempDir dir("daskolin_feed_");
    fs::create_directories(dir / "site/sub");
    const std::string installer = "installer bytes";
    testfiles::writeBytes(dir / "site/sub/Setup.exe", installer);
    const std::string sum = upd::sha512Base64(installer);
    struct Case
    {
        const char* version;
        bool newer;
    };
    for (const Case& c : {Case{"0.3", true}, Case{"0.2.4", false}, Case{"0.1.9", false}})
    {
        testfiles::writeBytes(dir / "site/latest.yml",
                              std::string("version: ") + c.version + "\npath: sub/Setup.exe\nsha512: " + sum + "\n");
        upd::Found found;
        std::string error;
        ASSERT_TRUE(upd::check(dir / "site/latest.yml", "0.2.4", found, error)) << error;
        EXPECT_EQ(found.newer, c.newer) << c.version;
        EXPECT_EQ(found.address, dir / "site/sub/Setup.exe");
    }
    upd::Found found;
    std::string error, path;
    ASSERT_TRUE(upd::check(dir / "site/latest.yml", "0.2.4", found, error));
    ASSERT_TRUE(upd::download(found, dir / "down/deep", path, error)) << error;
    EXPECT_EQ(path, dir / "down/deep/Setup.exe");
    EXPECT_EQ(testfiles::readBytes(path), installer);

    // A mismatching installer is deleted; nothing runs it.
    found.feed.sha512[5] = found.feed.sha512[5] == 'A' ? 'B' : 'A';
    fs::remove(path);
    EXPECT_FALSE(upd::download(found, dir / "down/deep", path, error));
    EXPECT_EQ(error, "the downloaded installer does not match its checksum, so it was not run (and was deleted)");
    EXPECT_FALSE(fs::exists(dir / "down/deep/Setup.exe"));

    // A whole address is fetched as it is; a missing feed reports the fetch.
    loopback::Server server([&](const loopback::Request& r) {
        return r.path == "/x/Setup.exe" ? loopback::ok(installer) : loopback::status(404);
    });
    testfiles::writeBytes(dir / "site/web.yml",
                          "version: 1\npath: " + server.url("/x/Setup.exe") + "\nsha512: " + sum + "\n");
    ASSERT_TRUE(upd::check(dir / "site/web.yml", "0.2.4", found, error));
    EXPECT_EQ(found.address, server.url("/x/Setup.exe"));
    ASSERT_TRUE(upd::download(found, dir / "web", path, error)) << error;
    EXPECT_EQ(testfiles::readBytes(dir / "web/Setup.exe"), installer);
    EXPECT_FALSE(upd::check(dir / "site/none.yml", "0.2.4", found, error));
    EXPECT_EQ(error, "could not read " + dir / "site/none.yml");
    EXPECT_FALSE(found.newer);
    EXPECT_TRUE(found.address.empty());
}

}  // namespace
