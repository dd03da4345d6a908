// The update switch and the update check end to end: the Help menu's items
// through the script runner on a fresh configuration folder, a test-signed
// release in a local folder offered, downloaded and handed over, and frames
// that stay quick while a server is slow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.h"
#include "tests/app/update_app.h"
#include "tests/test_files.h"
#include "tests/test_ui.h"
#include "tests/update/loopback_server.h"
#include "tests/update/release_fixtures.h"

// Drives the update feature through an App without a window, from the menu or the check call down
// to the files, the opener and the messages. One test flips the start switch and reads it back in
// a second app, one takes a signed release from offer to hand-over, first intact and then with a
// changed archive, and one times frames against a slow server. The last two work through
// updateState: a request sets it to 1 and a background job does the work. Both tests must
// therefore go on drawing frames while they wait, and waitPast does this for them.
TEST(UpdateEndToEnd, CheckForUpdatesAtStartIsStoredInTheSettingsFile)
{
    testfiles::TempDir dir("daskolin_update_e2e_");
    const std::string config = dir / "config";
    // A missing item or an item without a checked callback reads as off. The EXPECT_NE is needed
    // for the later EXPECT_FALSE, which a missing item would otherwise satisfy.
    auto switchOn = [](App& app) {
        Command* c = app.item("help.check_for_updates_at_start");
        EXPECT_NE(c, nullptr);
        return c && c->checked && c->checked();
    };
    // An app without a window, its hooks filled as the run mode fills them.
    auto start = [&](App& app) {
        app.runMode = true;
        app.configDir = config;
        app.fillHooks();
        app.buildCommands();
    };
    {
        // The scope ends the first app before the second one starts, so the second can learn the
        // new value only from the folder they share.
        App app;
        start(app);
        EXPECT_TRUE(switchOn(app));  // no settings file: on
        const ScriptResult r = app.runScriptText("menu Help \"Check for Updates at Start\"\n", dir.dir.string());
        EXPECT_EQ(r.errors, 0) << r.log;
        // rfind with position 0 finds the text only at the very start, so this asks that the log
        // begin with "1 ok: ".
        EXPECT_EQ(r.log.rfind("1 ok: ", 0), 0u) << r.log;
        EXPECT_TRUE(app.scene.undoStack.empty());  // a setting, not an edit
        // The whole file is compared: flipping the switch writes this one key, with a CR LF line
        // end, and nothing beside it.
        EXPECT_EQ(testfiles::readBytes(config + "/settings.txt"), "autoupdate=0\r\n");
    }
    App second;
    start(second);
    EXPECT_FALSE(switchOn(second));
    // The same menu line is a toggle: it wrote 0 in the first app and must write 1 here, because
    // this app started from the stored 0.
    EXPECT_EQ(second.runScriptText("menu Help \"Check for Updates at Start\"\n", dir.dir.string()).errors, 0);
    EXPECT_EQ(testfiles::readBytes(config + "/settings.txt"), "autoupdate=1\r\n");
    EXPECT_TRUE(switchOn(second));
}

namespace
{
// Frames until the state leaves `from` (at most 30 s).
void waitPast(updatetest::UpdateApp& u, int from)
{
    // 3000 turns of 10 ms make the 30 s, drawing time not counted. The quit test is needed because
    // a download that succeeds leaves the state at 3 and sets quit instead.
    for (int i = 0; i < 3000 && u.app.updateState == from && !u.app.quit; ++i) {
        u.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
}  // namespace

TEST(UpdateEndToEnd, ASignedNewerReleaseIsOfferedDownloadedAndHandedOver)
{
    // One signer serves both rounds and outlives them, since releaseKeySeam is set from its key
    // text.
    const releasetest::Signer signer;
    testfiles::TempDir dir("daskolin_update_e2e_");
    const std::string cache = dir / "cache";
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // The text is copied before setenv runs, because the pointer from getenv may not hold once the
    // environment changes.
    const std::string savedText = saved ? saved : "";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string privateFolder = cache + "/DaskolinUpdate";
    // The intact round comes first and the test does not empty the private folder in between. The
    // second round's check that no setup file exists therefore also covers the one the first round
    // unpacked.
    for (bool tampered : {false, true}) {
        std::filesystem::remove_all(dir / "release");
        std::filesystem::create_directories(dir / "release");
        const releasetest::ReleaseFolder release(dir / "release", signer, "0.3.0",
                                                 {{"Daskolin-Setup-0.3.0.exe", "setup program"}});
        if (tampered) {
            std::string bytes = testfiles::readBytes(release.archive);
            // Flipping the lowest bit of the middle byte keeps the archive's length. The signed
            // list itself is left alone, so the release is still offered and the mismatch shows
            // only after the download.
            bytes[bytes.size() / 2] ^= 1;
            testfiles::writeBytes(release.archive, bytes);
        }
        testui::Context ui(1200, 800);
        updatetest::UpdateApp u(dir.dir.string());
        u.app.runMode = true;
        // The UpdateApp constructor filled the hooks before runMode was set, so they are filled
        // again for the run mode.
        u.app.fillHooks();
        u.app.updateFeed = release.folder;
        // The UpdateApp destructor clears this seam at the end of each round, so it has to be set
        // inside the loop.
        App::releaseKeySeam = signer.key.c_str();

        const ScriptResult r = u.app.runScriptText("menu Help \"Check for Updates\"\n", dir.dir.string());
        EXPECT_EQ(r.errors, 0) << r.log;
        EXPECT_EQ(u.app.updateState, 1);
        waitPast(u, 1);
        ASSERT_EQ(u.app.updateState, 2) << u.app.updateText;
        // A click looks its button up in itemRects, so the window has to be drawn before the click
        // below.
        u.frames(2);
        ASSERT_TRUE(u.open("Daskolin Updates"));
        EXPECT_EQ(u.app.infoTexts.at(0), "Daskolin 0.3.0 is out (you have 0.2.4).");
        u.click("updates/Download and install");
        // The intact round leaves this wait through quit with the state still 3, the tampered one
        // through the change from 3 to 4.
        waitPast(u, 3);
        const std::string setup = privateFolder + "/Daskolin-Setup-0.3.0.exe";
        if (!tampered) {
            EXPECT_TRUE(u.app.quit);
            EXPECT_EQ(u.opened, std::vector<std::string>{setup});
            EXPECT_EQ(testfiles::readBytes(setup), "setup program");
        } else {
            EXPECT_FALSE(u.app.quit);
            EXPECT_TRUE(u.opened.empty());
            EXPECT_EQ(u.app.updateState, 4);
            EXPECT_EQ(u.app.updateText,
                      "The update was not installed: the downloaded update does not match the signed list, so it "
                      "was not installed (and was deleted).");
            EXPECT_FALSE(std::filesystem::exists(setup));
            EXPECT_FALSE(std::filesystem::exists(privateFolder + "/Daskolin-0.3.0.zip"));
            u.frames(2);
            EXPECT_TRUE(u.open("Daskolin Updates"));
        }
        struct stat st{};
        // lstat looks at the entry itself, so a symbolic link in the folder's place would not pass
        // with the mode of its target. 0700 leaves access to the owner alone.
        ASSERT_EQ(lstat(privateFolder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // The same release folder through the script's update command.
        const ScriptResult lines = u.app.runScriptText(
            "ui update check \"" + release.folder + "\"\nui update fetch \"" + release.folder + "\" fetched\n",
            dir.dir.string());
        EXPECT_NE(lines.log.find("ok: signed release 0.3.0 is out (this is 0.2.4): " + release.folder +
                                 "/Daskolin-0.3.0.zip"),
                  std::string::npos)
            << lines.log;
        const std::string fetched = tampered
            ? std::string("the downloaded update does not match the signed list, so it was not installed (and was "
                          "deleted)")
            : "signature and checksum verified, setup unpacked: " + dir / "fetched/Daskolin-Setup-0.3.0.exe";
        EXPECT_NE(lines.log.find(fetched), std::string::npos) << lines.log;
        // The check line succeeds in both rounds because it reports the signed release without
        // needing the archive to match. Only the fetch line meets the changed archive, hence one
        // error.
        EXPECT_EQ(lines.errors, tampered ? 1 : 0) << lines.log;
        std::filesystem::remove_all(dir / "fetched");
    }
    // A variable that was unset at the start is removed again rather than left empty, which other
    // code could tell apart.
    if (saved) setenv("XDG_CACHE_HOME", savedText.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

TEST(UpdateEndToEnd, FramesStayQuickWhileTheServerTakesFiveSeconds)
{
    // Each request is held for 5 s, so the check is still running when the 1.5 s of timed frames
    // below are over.
    loopback::Server server([](const loopback::Request&) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return loopback::status(404);
    });
    testfiles::TempDir dir("daskolin_update_e2e_");
    testui::Context ui(1200, 800);
    updatetest::UpdateApp u(dir.dir.string());
    u.app.updateFeed = server.url("/slow/");
    u.app.checkForUpdates(false);
    double slowest = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        const auto t0 = std::chrono::steady_clock::now();
        u.frames(1);
        // Only the drawing is timed, not the 5 ms pause. The slowest frame counts, since an
        // average would hide a single frame that waited for the network.
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(u.app.updateState, 1);
    EXPECT_TRUE(u.open("Daskolin Updates"));
    // 0.05 s is a hundredth of the server's delay, so a frame that waited for the answer would
    // miss it by far while ordinary drawing has room.
    EXPECT_LT(slowest, 0.05);
    waitPast(u, 1);
    EXPECT_EQ(u.app.updateState, 4);
    EXPECT_EQ(u.app.updateText, "Could not look for a newer version: the server answered 404 for " +
                                    server.url("/slow/manifest.json") + ".");
}
