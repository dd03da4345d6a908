// The update check and installation on the application side: when checks
// run, the detached check and download threads, the states the Updates
// window follows, the hand-over of the setup program, and the update text
// command, which calls the same updater functions on the main thread.
#include <ctime>
#include <filesystem>
#include <thread>

#include <GLFW/glfw3.h>

#include "app/app.h"
#include "update/feed.h"
#include "update/release.h"

// Runs the version check and the download on detached threads and takes their results on the main
// thread. A shared UpdateJob carries the data across: the thread fills it and sets done last, and
// updateTick reads the result once done is set. updateState names the step: 0 idle, 1 checking, 2
// newer version found, 3 downloading, 4 a result to show. startUpdateDownload needs the job that a
// successful check left behind in state 2. updateCommand touches none of this state and blocks
// until the updater functions return.
const char* App::releaseKeySeam = nullptr;
std::function<void(const std::string&)> App::openerSeam;

namespace
{
// The messages below spell this version out as well, so they have to change together with it.
const char* const kRunning = "0.2.4";
constexpr int64_t kSixHours = 21600;

bool checksAllowed(const App& app)
{
    return app.readSetting("notice", "0") == "1" && app.readSetting("autoupdate", "1") != "0";
}

int64_t wholeSeconds(const std::string& text)
{
    try {
        size_t used = 0;
        const long long v = std::stoll(text, &used);
        // The whole text must be a number: "12x" stops after two of three characters and gives 0.
        // Empty or too large text throws and also gives 0, which reads as a check long ago, so one
        // is due.
        return used == text.size() ? int64_t(v) : 0;
    } catch (...) {
        return 0;
    }
}
}  // namespace

void App::checkForUpdates(bool automatic)
{
    checkForUpdatesAt(automatic, glfwGetTime(), int64_t(std::time(nullptr)));
}

void App::checkForUpdatesAt(bool automatic, double clock, int64_t now)
{
    // In states 1 and 3 a thread is at work on the current job, so a second request is dropped. In
    // state 2 a new check replaces the found release.
    if (updateState == 1 || updateState == 3) return;
    updateAuto = automatic;
    updateState = 1;
    updateText = "Looking for a newer version...";
    if (!automatic) openUpdates = true;
    // Stored before the answer is known, so a failed check counts for the six hours too. This is
    // wall time, which stays meaningful across runs; lastUpdateCheck holds the clock of this run.
    storeSetting("lastcheck", std::to_string(now));
    lastUpdateCheck = clock;
    updateJob = std::make_shared<UpdateJob>();
    std::string address = updateFeed.empty() ? std::string(upd::kReleaseUrl) : updateFeed;
    const char* key = releaseKeySeam;
    // The lambda owns a share of the job and its own address text, so neither depends on App
    // living on. The key is a bare pointer: the text behind it must outlast the thread.
    std::thread([job = updateJob, address = std::move(address), key] {
        job->ok = upd::checkSigned(address, kRunning, job->found, job->error, key);
        // Comes after ok, found and error are written, because updateTick reads them as soon as it
        // sees a nonzero done.
        job->done.exchange(1);
        // The loop may be resting: the result is taken in the next frame.
        glfwPostEmptyEvent();
    }).detach();
}

void App::automaticChecks(double clock, int64_t now)
{
    // The first call chooses between the welcome and a check at start. With lastcheck at 1000 a
    // check is due from 22601 on, since the difference must exceed 21600.
    if (!startDone) {
        startDone = true;
        if (readSetting("notice", "0") != "1") {
            openWelcome = true;
        } else if (checksAllowed(*this) && now - wholeSeconds(readSetting("lastcheck", "0")) > kSixHours) {
            checkForUpdatesAt(true, clock, now);
        }
    }
    if (updateState == 0 && clock - lastUpdateCheck > double(kSixHours)) {
        // The timer moves on even when checks are not allowed, so the settings are read here once
        // in six hours and not in every frame.
        lastUpdateCheck = clock;
        if (checksAllowed(*this)) checkForUpdatesAt(true, clock, now);
    }
}

void App::updateTick()
{
    if (!updateJob || updateJob->done.load() == 0) return;
    if (updateState == 1) {
        std::shared_ptr<UpdateJob> job = std::move(updateJob);
        updateJob.reset();
        if (!job->ok) {
            updateText = "Could not look for a newer version: " + job->error + ".";
            // A failed automatic check goes back to 0, where the timer can start the next one; a
            // check the user asked for stays at 4 so that its text can be shown.
            updateState = updateAuto ? 0 : 4;
        } else if (job->found.newer) {
            updateText = "Daskolin " + job->found.release.version + " is out (you have 0.2.4).";
            updateState = 2;
            // Without this reset the tick after startUpdateDownload could take the check's mark
            // for a finished download and hand over a setup path not yet written. The job returns
            // to the member because the download needs its found release.
            job->done.exchange(0);
            updateJob = std::move(job);
            openUpdates = true;
        } else {
            updateText = "Daskolin 0.2.4 is the newest version.";
            updateState = updateAuto ? 0 : 4;
        }
    } else if (updateState == 3) {
        std::shared_ptr<UpdateJob> job = std::move(updateJob);
        updateJob.reset();
        if (!job->ok) {
            updateText = "The update was not installed: " + job->error + ".";
            updateState = 4;
            openUpdates = true;
        } else {
            // The setup program does the installing; the Updates window
            // warned about unsaved work.
            openInWindows(job->setupPath);
            quit = true;
        }
    }
}

void App::startUpdateDownload()
{
    if (!updateJob || updateState != 2) return;
    updateState = 3;
    updateText = "Downloading Daskolin " + updateJob->found.release.version + "...";
    std::thread([job = updateJob] {
        std::string folder;
        // When no folder can be had, the download is skipped and job->error keeps the reason.
        job->ok = upd::privateUpdateFolder(folder, job->error) &&
                  upd::downloadSigned(job->found, folder, job->setupPath, job->error);
        job->done.exchange(1);
        // The loop may be resting: the result is taken in the next frame.
        glfwPostEmptyEvent();
    }).detach();
}

namespace
{
const char* const kUsage =
    "error: usage: update version | check \"feed\" | fetch \"feed\" \"folder\" | auto on|off | control \"folder\"|off";
const char* const kUsageCheck = "error: usage: update check \"feed\" | update fetch \"feed\" \"folder\"";
const char* const kUsageAuto = "error: usage: update auto on|off";
const char* const kUsageControl = "error: usage: update control \"folder\" | off";

bool isFeedFile(const std::string& text)
{
    // At least one character must stand before the ending, and case counts: "a.yml" passes, ".yml"
    // and "a.YML" do not.
    return text.size() > 4 && text.compare(text.size() - 4, 4, ".yml") == 0;
}

// A feed or folder of the command: web addresses as they are, everything
// else against the script's folder (inside it for control-folder scripts).
std::string resolved(const ScriptEnv& env, const std::string& text)
{
    if (text.compare(0, 7, "http://") == 0 || text.compare(0, 8, "https://") == 0) return text;
    if (text.find("://") != std::string::npos) {
        if (env.confinePaths) throw Fail("the address " + text + " is not a path inside the script's folder");
        return text;
    }
    if (env.confinePaths) return resolvePath(env, text);
    const std::filesystem::path p = std::filesystem::u8path(text);
    // On Windows a path such as "/x" has a root directory but no drive, so it is not absolute and
    // goes on to the join below.
    if ((p.has_root_name() || p.has_root_directory()) && p.is_absolute()) return text;
    if (env.baseDir.empty()) return text;
    return (std::filesystem::u8path(env.baseDir) / p).u8string();
}
}  // namespace

std::string App::updateCommand(const std::vector<std::string>& words)
{
    const std::string sub = words.size() > 1 ? words[1] : std::string();
    const std::string a = words.size() > 2 ? words[2] : std::string();
    const std::string b = words.size() > 3 ? words[3] : std::string();
    if (sub == "version") return kRunning;
    if (sub == "auto") {
        if (a != "on" && a != "off") return kUsageAuto;
        storeSetting("autoupdate", a == "on" ? "1" : "0");
        return "the check for updates at start is " + a;
    }
    if (sub == "control") {
        if (a.empty() || a.find_first_of("\r\n") != std::string::npos) return kUsageControl;
        if (a == "off") {
            storeSetting("control", "");
            return "the control folder setting is cleared";
        }
        storeSetting("control", a);
        return "Daskolin started without --control now watches " + a;
    }
    if (sub != "check" && sub != "fetch") return kUsage;
    if (a.empty() || (sub == "fetch" && b.empty())) return kUsageCheck;
    try {
        const std::string feed = resolved(env, a);
        const std::string folder = sub == "fetch" ? resolved(env, b) : std::string();
        std::string error;
        // The ending picks the pair of updater calls: "latest.yml" goes through check and
        // download, anything else through checkSigned and downloadSigned.
        if (isFeedFile(feed)) {
            upd::Found found;
            if (!upd::check(feed, kRunning, found, error)) return "error: " + error;
            if (sub == "check") {
                const std::string& v = found.feed.version;
                if (found.newer) return "version " + v + " is out (this is 0.2.4): " + found.address;
                return "up to date: the feed names " + v + ", this is 0.2.4";
            }
            std::string path;
            if (!upd::download(found, folder, path, error)) return "error: " + error;
            return "downloaded and verified: " + path;
        }
        upd::FoundRelease found;
        if (!upd::checkSigned(feed, kRunning, found, error, releaseKeySeam)) return "error: " + error;
        if (sub == "check") {
            const std::string& v = found.release.version;
            if (found.newer) return "signed release " + v + " is out (this is 0.2.4): " + found.address;
            return "up to date: the signed release is " + v + ", this is 0.2.4";
        }
        std::string setup;
        if (!upd::downloadSigned(found, folder, setup, error)) return "error: " + error;
        return "signature and checksum verified, setup unpacked: " + setup;
    } catch (const Fail& f) {
        return std::string("error: ") + f.what();
    }
}
