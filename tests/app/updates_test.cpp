// The update check on the application side, with the clocks passed in: the
// start rules, the state table, the welcome, About and Updates windows in
// headless interface frames, and the update command's replies.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "tests/app/update_app.h"
#include "tests/test_files.h"
#include "tests/test_ui.h"
#include "tests/update/loopback_server.h"
#include "tests/update/release_fixtures.h"
#include "update/settings.h"

namespace {

namespace fs = std::filesystem;
using updatetest::UpdateApp;

// A fixed wall clock in seconds, passed beside a separate program clock that counts from the start
// of the run. No result depends on the time of day, and the stored times stay positive: 1800000000
// - 25000 = 1799975000.
const int64_t kNow = 1800000000;

// Each case makes three calls on the same app: at 1 s for the start rules, at five hours, and just
// past six hours. The first call weighs the stored lastcheck against the wall clock, the later
// ones show the repeat during a long run.
TEST(UpdateChecks, StartRulesAndTheSixHourlyCheck)
{
    struct Case
    {
        const char* what;
        const char* notice;      // nullptr: no key
        const char* autoupdate;  // nullptr: no key
        // Six hours are 21600 s, so 25000 and 21601 are old enough for a check at start and 3600
        // is not.
        int64_t lastAgo;         // seconds since the stored lastcheck
        // Without a stored notice the welcome is asked for and no check starts, not even six hours
        // later. With it, the autoupdate key decides, and a missing key counts as on.
        bool welcome, atStart, afterSixHours;
    };
    const Case cases[] = {
        {"first run", nullptr, nullptr, 25000, true, false, false},
        {"accepted, long ago", "1", nullptr, 25000, false, true, true},
        {"accepted, an hour ago", "1", nullptr, 3600, false, false, true},
        {"switched off", "1", "0", 25000, false, false, false},
        {"switched on", "1", "1", 21601, false, true, true},
    };
    for (const Case& c : cases)
    {
        testfiles::TempDir dir("daskolin_updates_");
        UpdateApp u(dir.dir.string());
        if (c.notice)
            upd::setSetting(u.app.configDir, "notice", c.notice);
        if (c.autoupdate)
            upd::setSetting(u.app.configDir, "autoupdate", c.autoupdate);
        // The stored time is written for the first run too, so there it is the missing notice and
        // not a recent check that holds the check back.
        upd::setSetting(u.app.configDir, "lastcheck", std::to_string(kNow - c.lastAgo));
        u.app.automaticChecks(1.0, kNow);
        EXPECT_TRUE(u.app.startDone) << c.what;
        EXPECT_EQ(u.app.openWelcome, c.welcome) << c.what;
        EXPECT_EQ(u.app.updateState, c.atStart ? 1 : 0) << c.what;
        EXPECT_FALSE(u.app.openUpdates) << c.what;  // automatic checks open no window
        if (c.atStart)
        {
            // A check that starts stores its own time at once, before any answer is in.
            EXPECT_EQ(u.app.readSetting("lastcheck", ""), std::to_string(kNow)) << c.what;
        }
        // Waits for the job's thread before the state is put back by hand. Without a job it
        // returns at once.
        u.finish();
        // Later in the run, with the state back at 0: not before six hours
        // of the program clock, then whenever the settings allow it.
        u.app.updateState = 0;
        u.app.updateJob.reset();
        // 5 * 3600 = 18000 s is short of 21600 s, so no case may start a check here, whatever its
        // settings.
        u.app.automaticChecks(5 * 3600.0, kNow + 5 * 3600);
        EXPECT_EQ(u.app.updateState, 0) << c.what;
        // The first call came at 1.0, so 1.0 + 21601 is one second more than six hours after it.
        u.app.automaticChecks(1.0 + 21601, kNow + 21601);
        EXPECT_EQ(u.app.updateState, c.afterSixHours ? 1 : 0) << c.what;
        // The program clock is noted in all cases, also where the settings refuse the check, so
        // the next six hours count from here either way.
        EXPECT_EQ(u.app.lastUpdateCheck, 1.0 + 21601) << c.what;
        u.finish();
    }
}

// The jobs are built by hand and have no thread, so the test alone decides when one counts as
// finished. This makes each row a pure step from one state to the next through updateTick.
TEST(UpdateChecks, TheStateTableFollowsEachFinishedJob)
{
    struct Case
    {
        const char* what;
        // 0 is idle, 1 a check under way, 2 an offer, 3 a download under way and 4 a message to
        // read.
        int state;
        // An automatic check that fails or finds nothing goes back to 0, while the same result of
        // an asked check goes to 4 so that the user sees it. The text is set in both cases.
        bool automatic, ok, newer;
        int after;
        const char* text;
        // window is whether this step asks for the Updates window. An asked check expects false
        // here because the request itself has already opened it, while an automatic offer has to
        // open it now. kept is whether the job stays for later use.
        bool window, kept, quit;
    };
    const Case cases[] = {
        {"check failed, asked", 1, false, false, false, 4, "Could not look for a newer version: no answer.", false,
         false, false},
        {"check failed, automatic", 1, true, false, false, 0, "Could not look for a newer version: no answer.", false,
         false, false},
        {"newer, automatic", 1, true, true, true, 2, "Daskolin 0.3.0 is out (you have 0.2.4).", true, true, false},
        {"nothing newer, asked", 1, false, true, false, 4, "Daskolin 0.2.4 is the newest version.", false, false,
         false},
        {"nothing newer, automatic", 1, true, true, false, 0, "Daskolin 0.2.4 is the newest version.", false, false,
         false},
        {"download failed", 3, false, false, false, 4, "The update was not installed: no answer.", true, false, false},
        {"download done", 3, false, true, false, 3, "", false, false, true},
        {"a finished job while a message shows", 4, false, true, true, 4, "", false, true, false},
    };
    for (const Case& c : cases)
    {
        testfiles::TempDir dir("daskolin_updates_");
        UpdateApp u(dir.dir.string());
        u.app.updateState = c.state;
        u.app.updateAuto = c.automatic;
        auto job = std::make_shared<App::UpdateJob>();
        job->ok = c.ok;
        job->found.newer = c.newer;
        // The version, error and path are filled in for every row, so only the state and the flags
        // can make the outcomes differ.
        job->found.release.version = "0.3.0";
        job->error = "no answer";
        job->setupPath = "/cache/DaskolinUpdate/Daskolin-Setup-0.3.0.exe";
        u.app.updateJob = job;
        u.app.updateTick();  // not done yet: nothing happens
        EXPECT_EQ(u.app.updateState, c.state) << c.what;
        // done is the signal that the other fields may be read. Until it is set, updateTick leaves
        // the job alone, as the tick above shows.
        job->done = 1;
        u.app.updateTick();
        EXPECT_EQ(u.app.updateState, c.after) << c.what;
        EXPECT_EQ(u.app.updateText, c.text) << c.what;
        EXPECT_EQ(u.app.openUpdates, c.window) << c.what;
        EXPECT_EQ(u.app.updateJob != nullptr, c.kept) << c.what;
        EXPECT_EQ(u.app.quit, c.quit) << c.what;
        if (c.after == 2)
        {
            // The offer keeps the job because it holds the found release. Its done goes back to 0
            // so that the next tick does not take the same result for a newly finished job.
            EXPECT_EQ(job->done.load(), 0) << c.what;
        }
        // The setup path reaches the opener only together with quit. In all other rows the opener
        // must stay unused although the job carries a path.
        EXPECT_EQ(u.opened, c.quit ? std::vector<std::string>{job->setupPath} : std::vector<std::string>{})
            << c.what;
    }
}

TEST(UpdateChecks, AskingWhileACheckOrDownloadRunsDoesNothing)
{
    testfiles::TempDir dir("daskolin_updates_");
    UpdateApp u(dir.dir.string());
    // In states 1 and 3 a job is under way. A second request must return before it touches the
    // text, the window flag or the stored time, so all of them are checked.
    for (int state : {1, 3})
    {
        u.app.updateState = state;
        u.app.updateText = "busy";
        u.app.checkForUpdatesAt(false, 10, kNow);
        EXPECT_EQ(u.app.updateState, state);
        EXPECT_EQ(u.app.updateText, "busy");
        EXPECT_FALSE(u.app.openUpdates);
        // "none" is the fallback for a missing key, so getting it back proves that nothing was
        // stored.
        EXPECT_EQ(u.app.readSetting("lastcheck", "none"), "none");
    }
    // "Check for Updates" works with the switch off.
    upd::setSetting(u.app.configDir, "autoupdate", "0");
    // The loop left the state at 3, which would refuse the request. 4 only shows a message, so a
    // new check may replace it.
    u.app.updateState = 4;
    u.app.checkForUpdatesAt(false, 10, kNow);
    EXPECT_EQ(u.app.updateState, 1);
    EXPECT_TRUE(u.app.openUpdates);
    EXPECT_EQ(u.app.updateText, "Looking for a newer version...");
    EXPECT_EQ(u.app.lastUpdateCheck, 10);
    // Lets the thread end while the test's folder still exists, since the feed points into it.
    u.finish();
}

TEST(InfoWindows, WelcomeAcceptsOnlyWithOkOrEnter)
{
    testfiles::TempDir dir("daskolin_updates_");
    UpdateApp u(dir.dir.string());
    testui::Context ui(1200, 800);
    u.app.openWelcome = true;
    u.frames(2);
    ASSERT_TRUE(u.open("Welcome to Daskolin"));
    EXPECT_EQ(u.app.infoTexts, (std::vector<std::string>{
                                   "Daskolin 0.2.4 Beta", "By using Daskolin you agree to its Terms of Use.",
                                   "Daskolin keeps your work on this computer. The only time it uses the internet is to",
                                   "look for a newer version (you can turn that off in the Help menu).",
                                   "Questions: support@daskolin.example"}));
    for (const char* b : {"welcome/Terms of Use", "welcome/Privacy Policy", "welcome/Open-source licenses", "welcome/OK"})
        EXPECT_TRUE(u.app.itemRects.count(b)) << b;
    // Escape must neither close the welcome nor count as consent, so the window stays and notice
    // is still unset further down.
    u.key(ImGuiKey_Escape);
    EXPECT_TRUE(u.open("Welcome to Daskolin"));
    // A document button hands its path over even when the file is missing.
    u.click("welcome/Privacy Policy");
    EXPECT_EQ(u.opened, std::vector<std::string>{App::exeDir() + "/licenses/PRIVACY.txt"});
    EXPECT_EQ(u.app.readSetting("notice", "0"), "0");
    u.key(ImGuiKey_Enter);
    EXPECT_FALSE(u.open("Welcome to Daskolin"));
    // This stored 1 is what the start rules read as accepted: the next start skips the welcome and
    // may check for updates.
    EXPECT_EQ(u.app.readSetting("notice", "0"), "1");
}

TEST(InfoWindows, AboutOpensItsDocumentsAndStartsACheck)
{
    testfiles::TempDir dir("daskolin_updates_");
    UpdateApp u(dir.dir.string());
    testui::Context ui(1200, 800);
    // Goes through the Help menu's command instead of setting openAbout, so the command's wiring
    // is tested as well.
    u.app.fire(*u.app.item("help.about_daskolin"));
    u.frames(2);
    ASSERT_TRUE(u.open("About Daskolin"));
    EXPECT_TRUE(u.app.aboutShown);
    EXPECT_EQ(u.app.infoTexts.at(1), "Digital sculpting for Linux, by Quennivar.");
    struct Case
    {
        const char* button;
        std::string target;
    };
    const std::string licenses = App::exeDir() + "/licenses";
    for (const Case& c : {Case{"about/Terms of Use", licenses + "/TERMS.txt"},
                          Case{"about/Open-source licenses", licenses},
                          Case{"about/support", "mailto:support@daskolin.example"}})
    {
        // Cleared before each click, so the comparison sees only what this button opened.
        u.opened.clear();
        u.click(c.button);
        EXPECT_EQ(u.opened, std::vector<std::string>{c.target}) << c.button;
        EXPECT_TRUE(u.open("About Daskolin")) << c.button;
    }
    // A feed that answers late keeps the check running while the window is looked at.
    loopback::Server slow([](const loopback::Request&) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return loopback::status(404);
    });
    u.app.updateFeed = slow.url("/late/");
    // The button closes About and opens Updates in its place, and the click's own frames are
    // enough for both.
    u.click("about/Check for Updates");
    EXPECT_FALSE(u.open("About Daskolin"));
    EXPECT_FALSE(u.app.aboutShown);
    ASSERT_TRUE(u.open("Daskolin Updates"));
    EXPECT_EQ(u.app.updateState, 1);
    EXPECT_EQ(u.app.infoTexts, (std::vector<std::string>{"Looking for a newer version...", "One moment..."}));
    // The 2 s answer fits well into the 30 s limit, and the thread is done with the server before
    // the server is destroyed at the end of the test.
    u.finish();
    // Escape closes About.
    u.app.updateState = 0;
    // finish only waits, so the result has not been taken in yet. Dropping the job keeps the next
    // frames from turning the 404 into a message, and state 0 lets the Escape below close the
    // Updates window, which state 1 would refuse.
    u.app.updateJob.reset();
    u.key(ImGuiKey_Escape);
    u.app.openAbout = true;
    u.frames(2);
    ASSERT_TRUE(u.open("About Daskolin"));
    u.key(ImGuiKey_Escape);
    EXPECT_FALSE(u.open("About Daskolin"));
}

TEST(InfoWindows, TheUpdatesWindowFollowsTheState)
{
    struct Case
    {
        int state;
        std::vector<std::string> texts;
        std::vector<std::string> buttons;
        // While a job runs, in states 1 and 3, there are no buttons and neither key closes the
        // window. An offer closes on Escape but not on Enter, so an Enter typed by habit does not
        // dismiss it.
        bool escapeCloses, enterCloses;
        // Escape on an offer also takes the state from 2 back to 0. In the other states the key
        // leaves it unchanged, whether the window closes or not.
        int afterEscape;
    };
    const std::string offer = "Download and install it now? Daskolin closes while it installs: save your work first.";
    const std::vector<Case> cases = {
        {0, {"status", ""}, {"updates/Close"}, true, true, 0},
        {1, {"status", "One moment..."}, {}, false, false, 1},
        {2, {"status", offer}, {"updates/Download and install", "updates/Not now"}, true, false, 0},
        {3, {"status", "One moment..."}, {}, false, false, 3},
        {4, {"status", ""}, {"updates/Close"}, true, true, 0},
    };
    for (const Case& c : cases)
    {
        // Each key gets a fresh app and interface context, because the first one may close the
        // window the second needs.
        for (ImGuiKey key : {ImGuiKey_Escape, ImGuiKey_Enter})
        {
            testfiles::TempDir dir("daskolin_updates_");
            UpdateApp u(dir.dir.string());
            testui::Context ui(1200, 800);
            u.app.updateState = c.state;
            u.app.updateText = "status";
            // With done still 0 the frames find no result to take in, so the state set above holds
            // until the key is pressed.
            u.app.updateJob = std::make_shared<App::UpdateJob>();  // not done
            u.app.openUpdates = true;
            u.frames(2);
            ASSERT_TRUE(u.open("Daskolin Updates")) << c.state;
            std::vector<std::string> texts = u.app.infoTexts;
            // States 0 and 4 may show the status line alone. Padding to two entries lets every
            // state be compared with a row of the same shape.
            if (texts.size() == 1)
                texts.push_back("");
            EXPECT_EQ(texts, c.texts) << c.state;
            std::vector<std::string> buttons;
            // itemRects holds the items by "window/label", so the prefix picks out the buttons of
            // this window.
            for (const auto& r : u.app.itemRects)
                if (r.first.rfind("updates/", 0) == 0)
                    buttons.push_back(r.first);
            // Sorting makes the comparison independent of the container's order, so the buttons in
            // the table have to be listed alphabetically.
            std::sort(buttons.begin(), buttons.end());
            EXPECT_EQ(buttons, c.buttons) << c.state;
            u.key(key);
            const bool closes = key == ImGuiKey_Escape ? c.escapeCloses : c.enterCloses;
            EXPECT_EQ(u.open("Daskolin Updates"), !closes) << c.state << " key " << int(key);
            if (key == ImGuiKey_Escape)
            {
                EXPECT_EQ(u.app.updateState, c.afterEscape) << c.state;
            }
            if (c.state == 2 && key == ImGuiKey_Escape)
            {
                EXPECT_EQ(u.app.updateJob, nullptr);  // "Not now" drops the found release
            }
        }
    }
}

TEST(UpdateCommand, RepliesAndUsageTexts)
{
    testfiles::TempDir dir("daskolin_updates_");
    UpdateApp u(dir.dir.string());
    const std::string usage =
        "error: usage: update version | check \"feed\" | fetch \"feed\" \"folder\" | auto on|off | control "
        "\"folder\"|off";
    const std::string usageCheck = "error: usage: update check \"feed\" | update fetch \"feed\" \"folder\"";
    struct Case
    {
        std::vector<std::string> words;
        std::string reply;
        // With nullptr the reply alone is checked. The fallback "none" differs from the empty
        // value that "control off" stores, so a cleared setting can be told from one never
        // written.
        const char* key;  // the setting it stores, or nullptr
        const char* value;
    };
    // The rows run in order on one app. Words are matched by case, so "Version" gets the usage
    // text, and an empty feed is treated like a missing one. A folder name with a line break is
    // refused, since the settings are kept as one key=value per line.
    const std::vector<Case> cases = {
        {{"update"}, usage, nullptr, nullptr},
        {{"update", "Version"}, usage, nullptr, nullptr},
        {{"update", "version"}, "0.2.4", nullptr, nullptr},
        {{"update", "auto", "off"}, "the check for updates at start is off", "autoupdate", "0"},
        {{"update", "auto", "on"}, "the check for updates at start is on", "autoupdate", "1"},
        {{"update", "auto", "maybe"}, "error: usage: update auto on|off", nullptr, nullptr},
        {{"update", "control", "/srv/ctl"}, "Daskolin started without --control now watches /srv/ctl", "control",
         "/srv/ctl"},
        {{"update", "control", "off"}, "the control folder setting is cleared", "control", ""},
        {{"update", "control"}, "error: usage: update control \"folder\" | off", nullptr, nullptr},
        {{"update", "control", "a\nb"}, "error: usage: update control \"folder\" | off", nullptr, nullptr},
        {{"update", "check"}, usageCheck, nullptr, nullptr},
        {{"update", "check", ""}, usageCheck, nullptr, nullptr},
        {{"update", "fetch", "feed.yml"}, usageCheck, nullptr, nullptr},
        {{"update", "check", "none.yml"}, "error: could not read " + dir / "none.yml", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(u.app.updateCommand(c.words), c.reply) << c.words.back();
        if (c.key)
        {
            EXPECT_EQ(u.app.readSetting(c.key, "none"), c.value) << c.words.back();
        }
    }
    // The command replies directly and stays apart from the window's state: even the failed check
    // in the last row starts no job there and stores no time.
    EXPECT_EQ(u.app.updateState, 0);
    EXPECT_EQ(u.app.readSetting("lastcheck", "none"), "none");
}

TEST(UpdateCommand, ConfinedScriptsReachOnlyTheirFolder)
{
    testfiles::TempDir dir("daskolin_updates_");
    UpdateApp u(dir.dir.string());
    // Paths in the command are now limited to baseDir, which UpdateApp set to the test's folder.
    u.app.env.confinePaths = true;
    // The rows leave the folder by a parent step, an absolute path and a file URL. In the last one
    // the feed is inside and only the output folder is not, so fetch has to check both of its
    // paths.
    const std::vector<std::vector<std::string>> refused = {
        {"update", "check", "../feed.yml"},
        {"update", "check", "/etc/feed.yml"},
        {"update", "check", "file:///etc/feed.yml"},
        {"update", "fetch", "feed.yml", "../out"},
    };
    for (const auto& words : refused)
    {
        const std::string reply = u.app.updateCommand(words);
        EXPECT_EQ(reply.rfind("error: ", 0), 0u) << reply;
        // Looks for the reason and not just the error, because a file that merely could not be
        // read would also reply with "error: ".
        EXPECT_NE(reply.find("script's folder"), std::string::npos) << reply;
    }
    // A relative feed resolves against the script's folder.
    EXPECT_EQ(u.app.updateCommand({"update", "check", "feed.yml"}), "error: could not read " + dir / "feed.yml");
}

}  // namespace
