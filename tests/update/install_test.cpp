// The signed download with zips made by bsdtar: the folder it may empty, the
// size and digest checked before unpacking, the setup program it finds, and
// an unpacker stopped after its time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/update/release_fixtures.h"
#include "update/release.h"

namespace {

namespace fs = std::filesystem;
using releasetest::ReleaseFolder;
using releasetest::Signer;

// Compared as a whole string, so the wording is fixed by these tests. A wrong size, a digest in
// other letter case and a digest with one changed digit must all give this same text.
const char* const kMismatch =
    "the downloaded update does not match the signed list, so it was not installed (and was deleted)";

// The release a check of the folder would give.
upd::FoundRelease releaseOf(const ReleaseFolder& r, const std::string& file = "Daskolin-0.3.0.zip")
{
    // Size and digest are those of the archive in the folder, whatever `file` says. Naming another
    // file therefore changes only where the download looks, not what it expects to find there.
    upd::FoundRelease found;
    found.newer = true;
    found.release = {"0.3.0", file, r.digest, int64_t(r.size)};
    found.address = r.folder + "/" + file;
    return found;
}

// The names are sorted because directory_iterator gives them in no fixed order, and whole lists
// are compared. Dot files are included, so the marker the download leaves behind shows up too.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The cases share one download folder, so from the second on it still holds the previous case's
// files. "only in a subfolder" would wrongly succeed if the setup program from "at the top" were
// still lying there.
TEST(SignedDownload, UnpacksAMatchingArchiveAndFindsItsSetupProgram)
{
    const Signer signer;
    testfiles::TempDir dir("daskolin_install_");
    fs::create_directories(dir / "rel");
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* setup;  // "" when none is found
        const char* content;
    };
    // The name is matched with its letter case, both in the stem and in the extension. The number
    // in it need not be the release's: Daskolin-Setup-1.exe is accepted for version 0.3.0.
    const std::vector<Case> cases = {
        {"at the top", {{"Daskolin-Setup-0.3.0.exe", "setup"}, {"notes.txt", "n"}}, "Daskolin-Setup-0.3.0.exe", "setup"},
        {"only in a subfolder", {{"inner/Daskolin-Setup-0.3.0.exe", "setup"}}, "", ""},
        {"the properly named one", {{"daskolin-setup-0.3.0.exe", "x"}, {"Daskolin-Setup-1.exe", "y"}},
         "Daskolin-Setup-1.exe", "y"},
        {"upper-case extension only", {{"Daskolin-Setup-1.EXE", "y"}}, "", ""},
    };
    for (const Case& c : cases)
    {
        // Rewrites the archive under the same name for each case. It has to come before releaseOf,
        // which copies the digest and size of the new zip.
        const ReleaseFolder r(dir / "rel", signer, "0.3.0", c.files);
        const std::string folder = dir / "down";
        // The starting text shows whether a failed download leaves the caller's variable alone.
        std::string setup = "untouched", error;
        const bool ok = upd::downloadSigned(releaseOf(r), folder, setup, error);
        EXPECT_EQ(ok, *c.setup != 0) << c.what << ": " << error;
        if (ok)
        {
            EXPECT_EQ(setup, folder + "/" + c.setup) << c.what;
            EXPECT_EQ(testfiles::readBytes(setup), c.content) << c.what;
        }
        else
        {
            EXPECT_EQ(error, "the update holds no setup program") << c.what;
            EXPECT_EQ(setup, "untouched") << c.what;
        }
        // The archive stays beside what it held.
        EXPECT_TRUE(fs::exists(folder + "/Daskolin-0.3.0.zip")) << c.what;
    }
}

TEST(SignedDownload, AStaleSetupInTheUpdatesFolderIsNeverReturned)
{
    const Signer signer;
    testfiles::TempDir dir("daskolin_install_");
    fs::create_directories(dir / "rel");
    const std::string folder = dir / "down";
    std::string setup, error;
    {
        // The fixture deletes nothing when this scope ends. The second ReleaseFolder below simply
        // replaces the archive and the list in the same folder.
        const ReleaseFolder r(dir / "rel", signer, "0.3.0", {{"Daskolin-Setup-0.3.0.exe", "old"}});
        ASSERT_TRUE(upd::downloadSigned(releaseOf(r), folder, setup, error)) << error;
    }
    // A second download into the same folder, of an archive without a setup
    // program: the old one is gone, links are removed and not followed.
    testfiles::writeBytes(dir / "keep.txt", "keep");
    // The link leads back to the temporary folder, which holds keep.txt. Emptying the download
    // folder through the link would delete that file, so its survival shows that the link was not
    // followed.
    fs::create_directory_symlink(dir.dir, folder + "/link");
    const ReleaseFolder r(dir / "rel", signer, "0.3.0", {{"readme.txt", "r"}});
    EXPECT_FALSE(upd::downloadSigned(releaseOf(r), folder, setup, error));
    EXPECT_EQ(error, "the update holds no setup program");
    EXPECT_FALSE(fs::exists(folder + "/Daskolin-Setup-0.3.0.exe"));
    // symlink_status looks at the link itself. A plain exists on the path would follow it and
    // report on the target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/link")));
    EXPECT_EQ(testfiles::readBytes(dir / "keep.txt"), "keep");
}

TEST(SignedDownload, AFolderItDidNotMakeIsLeftUntouched)
{
    const Signer signer;
    testfiles::TempDir dir("daskolin_install_");
    fs::create_directories(dir / "rel");
    const ReleaseFolder r(dir / "rel", signer, "0.3.0", {{"Daskolin-Setup-0.3.0.exe", "setup"}});
    fs::create_directories(dir / "mine");
    testfiles::writeBytes(dir / "mine/work.dskvo", "work");
    fs::create_directory_symlink(dir / "mine", dir / "linked");
    // The same folder is tried directly and through a link. Both must be refused, as it holds a
    // file and no marker from an earlier download.
    for (const std::string& folder : {dir / "mine", dir / "linked"})
    {
        std::string setup, error;
        EXPECT_FALSE(upd::downloadSigned(releaseOf(r), folder, setup, error)) << folder;
        EXPECT_NE(error.find("so nothing was downloaded"), std::string::npos) << error;
        // Exactly the one file: neither an archive nor a marker was added before the refusal.
        EXPECT_EQ(namesIn(dir / "mine"), std::vector<std::string>{"work.dskvo"});
    }
    // An empty folder is taken and marked.
    fs::create_directories(dir / "empty");
    std::string setup, error;
    EXPECT_TRUE(upd::downloadSigned(releaseOf(r), dir / "empty", setup, error)) << error;
}

TEST(SignedDownload, AnArchiveUnlikeTheSignedOneIsDeletedUnopened)
{
    const Signer signer;
    testfiles::TempDir dir("daskolin_install_");
    fs::create_directories(dir / "rel");
    const ReleaseFolder r(dir / "rel", signer, "0.3.0", {{"Daskolin-Setup-0.3.0.exe", "setup"}});
    // Three descriptions of one good archive, each wrong in a single respect, so each check has to
    // fail by itself: the size is one too large, the digest is in capitals, or one digit differs.
    upd::FoundRelease bigger = releaseOf(r), upper = releaseOf(r), other = releaseOf(r);
    bigger.release.size += 1;
    for (char& c : upper.release.sha256)
        c = char(std::toupper((unsigned char)c));
    // Index 10 becomes '1' if it was '0' and '0' otherwise, so the digest differs whatever the
    // archive hashed to.
    other.release.sha256[10] = other.release.sha256[10] == '0' ? '1' : '0';
    for (const upd::FoundRelease& f : {bigger, upper, other})
    {
        const std::string folder = dir / "down";
        std::string setup = "untouched", error;
        EXPECT_FALSE(upd::downloadSigned(f, folder, setup, error));
        EXPECT_EQ(error, kMismatch);
        EXPECT_EQ(setup, "untouched");
        // Only the marker is left: the archive is gone and no setup program was unpacked. The next
        // round then starts from this same folder.
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{".daskolin-update"});
    }
    // A missing archive reports the copy's failure.
    upd::FoundRelease missing = releaseOf(r, "Daskolin-9.zip");
    std::string setup, error;
    EXPECT_FALSE(upd::downloadSigned(missing, dir / "down", setup, error));
    EXPECT_EQ(error, "could not copy " + dir / "rel/Daskolin-9.zip");
}

TEST(SignedDownload, ACorruptOrEscapingArchiveUnpacksNothingOutside)
{
    const Signer signer;
    testfiles::TempDir dir("daskolin_install_");
    fs::create_directories(dir / "rel");
    fs::create_directories(dir / "src");
    testfiles::writeBytes(dir / "src/x", "x");
    testfiles::writeBytes(dir / "src/Daskolin-Setup-1.exe", "s");
    const std::string outside = dir / "outside";
    struct Case
    {
        const char* what;
        std::vector<std::string> rename;
    };
    // These are bsdtar substitutions with | as the separator, since the paths contain slashes. The
    // anchors limit them to the entry x, so the setup program keeps its name. Unpacked in
    // dir/down, ../outside would land at dir/outside, the very place the absolute entry names.
    const std::vector<Case> cases = {
        {"a parent entry", {"|^x$|../outside|"}},
        {"an absolute entry", {"|^x$|" + outside + "|"}},
    };
    for (const Case& c : cases)
    {
        const std::string archive = dir / "rel/Daskolin-0.3.0.zip";
        fs::remove(archive);
        releasetest::zip(archive, dir / "src", {"x", "Daskolin-Setup-1.exe"}, c.rename);
        upd::FoundRelease f;
        f.release.file = "Daskolin-0.3.0.zip";
        uint64_t size = 0;
        std::string error;
        // The true digest and size are needed to get past the check. With wrong ones the archive
        // would be deleted unopened and the test would pass without unpacking anything.
        ASSERT_TRUE(upd::sha256OfFile(archive, f.release.sha256, size, error));
        f.release.size = int64_t(size);
        f.address = archive;
        std::string setup;
        // The result is ignored on purpose: the archive may be refused or unpacked in part, as
        // long as nothing appears outside.
        upd::downloadSigned(f, dir / "down", setup, error);
        EXPECT_FALSE(fs::exists(outside)) << c.what;
        EXPECT_FALSE(fs::exists(dir / "outside")) << c.what;
    }
    // A corrupt archive: the unpacker fails and the archive stays.
    const ReleaseFolder r(dir / "rel", signer, "0.3.0", {{"Daskolin-Setup-0.3.0.exe", "setup"}});
    // 50 lines of 22 bytes make 1100 bytes of plain text. They replace the zip after the fixture
    // measured it, so digest and size are set again below; otherwise the mismatch error would come
    // first.
    std::string bytes;
    for (int i = 0; i < 50; ++i)
        bytes += "not an archive at all\n";
    testfiles::writeBytes(r.archive, bytes);
    upd::FoundRelease corrupt = releaseOf(r);
    corrupt.release.sha256 = upd::sha256Hex(bytes);
    corrupt.release.size = int64_t(bytes.size());
    std::string setup, error;
    EXPECT_FALSE(upd::downloadSigned(corrupt, dir / "down", setup, error));
    EXPECT_EQ(error, "could not unpack the update");
    // Unlike a mismatching archive, one that matches but cannot be unpacked is kept.
    EXPECT_TRUE(fs::exists(dir / "down/Daskolin-0.3.0.zip"));
}

TEST(SignedDownload, AHangingUnpackerIsKilledInTime)
{
    testfiles::TempDir dir("daskolin_install_");
    const std::string tool = dir / "hang.sh", pidFile = dir / "pid";
    // exec turns the shell into sleep under the same process id, so the id written to the file is
    // that of the process that hangs. Without it, killing the shell could leave sleep running.
    testfiles::writeBytes(tool, "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 30\n");
    chmod(tool.c_str(), 0755);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(upd::unpackArchive(dir / "a.zip", dir.dir.string(), tool, 300));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Far below the 30 seconds of the sleep, yet with room for a slow machine.
    EXPECT_LT(seconds, 5.0);
    const int pid = std::atoi(testfiles::readBytes(pidFile).c_str());
    // atoi gives 0 for text without a number, and kill(0, 0) would address the test's own process
    // group. Signal 0 only asks whether the process exists, and a killed child that was not waited
    // for would still count.
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0);  // killed and reaped: no such process any more
    // A tool that cannot start, or that fails, is a failure; one that ends
    // with 0 is not.
    EXPECT_FALSE(upd::unpackArchive(dir / "a.zip", dir.dir.string(), dir / "missing", 300));
    EXPECT_FALSE(upd::unpackArchive(dir / "a.zip", dir.dir.string(), "/bin/false", 3000));
    // a.zip is never created, so success here rests on the tool's exit status alone.
    EXPECT_TRUE(upd::unpackArchive(dir / "a.zip", dir.dir.string(), "/bin/true", 3000));
}

TEST(SignedDownload, ThePrivateFolderIsTheUsersOwn)
{
    testfiles::TempDir dir("daskolin_install_");
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards `saved` is only
    // tested for null, to tell an unset variable from an empty one.
    const std::string savedText = saved ? saved : "";
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    std::string folder, error;
    EXPECT_TRUE(upd::privateUpdateFolder(folder, error)) << error;
    EXPECT_EQ(folder, dir / "cache/DaskolinUpdate");
    // lstat does not follow links, so this describes the folder itself. The mask drops the file
    // type bits and leaves the permissions.
    struct stat st{};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Opened up by someone: made private again.
    chmod(folder.c_str(), 0777);
    EXPECT_TRUE(upd::privateUpdateFolder(folder, error));
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link in its place is refused.
    fs::remove_all(folder);
    // The target is an ordinary folder made by the same user, so the link is the only reason to
    // refuse.
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", folder);
    // Still holds the path from the calls above; cleared so that the last check shows a refusal
    // hands out no path.
    folder.clear();
    EXPECT_FALSE(upd::privateUpdateFolder(folder, error));
    EXPECT_EQ(error, "the download folder " + dir / "cache/DaskolinUpdate" +
                         " is not the user's own, so nothing was downloaded");
    EXPECT_TRUE(folder.empty());
    if (saved)
        setenv("XDG_CACHE_HOME", savedText.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

}  // namespace
