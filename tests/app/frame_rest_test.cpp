// The loop's rest between frames on a hidden window: frames that change
// nothing let it rest after the interface settled; input, work under way or
// a change to the document, the camera or the interface keep it drawing;
// the rest ends on an event, a wake from another thread or a control script
// come due.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/test_files.h"
#include "ui_window.h"

namespace
{
struct FrameRest : UiWindow
{
    void SetUp() override
    {
        if (!start(640, 480)) GTEST_SKIP() << kNoDisplay;
        settle();
    }
    // Frames until the picture stands still, the settling time taken as
    // passed; false when it never does.
    bool settle()
    {
        for (int i = 0; i < 200; ++i) {
            app->frame();
            app->lastBusy -= 1;
            if (app->mayRest()) return true;
        }
        return false;
    }
};
}  // namespace

TEST_F(FrameRest, QuietFramesRestAfterTheInterfaceSettled)
{
    ASSERT_TRUE(app->mayRest());
    // One input: the next frames draw on, for a few frames and a while.
    ImGui::GetIO().AddMousePosEvent(100, 100);
    EXPECT_TRUE(app->woken());
    app->frame();
    EXPECT_FALSE(app->mayRest());
    for (int i = 0; i < 8; ++i) app->frame();
    // Quiet frames, but the last input only a moment ago.
    app->lastBusy = glfwGetTime() - 0.3;
    EXPECT_FALSE(app->mayRest()) << "rested before the hover delay passed";
    app->lastBusy -= 1;
    EXPECT_TRUE(app->mayRest());

    // A change without input: a document edit, a camera move, a new line in
    // the status bar; each draws again.
    const std::function<void()> changes[] = {
        [&] { app->scene.tools[0]->changeCount += 1; },
        [&] { app->camera.yaw += 0.1f; },
        [&] { app->setStatus("A status line that is longer than the one before it"); },
        [&] { app->scene.tools[0]->visible = false; },
    };
    for (const auto& change : changes) {
        change();
        app->frame();
        EXPECT_FALSE(app->mayRest());
        EXPECT_TRUE(settle());
    }
}

TEST_F(FrameRest, WorkUnderWayKeepsDrawing)
{
    // after: the work is still under way after a frame of its own.
    struct Case
    {
        const char* what;
        std::function<void()> start, stop;
        bool after;
    };
    const Case cases[] = {
        {"a synthetic event", [&] { queue("#view", -1); }, [&] { app->fakeQueue.clear(); }, false},
        {"a queued command", [&] { app->fireQueue.push_back(-1); }, [&] { app->fireQueue.clear(); }, false},
        {"a stroke", [&] { app->stroke.active = 1; }, [&] { app->stroke.active = 0; }, false},
        {"a viewport drag", [&] { app->dragMode = 2; }, [&] { app->dragMode = 0; }, false},
        {"the simulation", [&] { app->scene.dynRunning = 1; }, [&] { app->scene.dynRunning = 0; }, false},
        {"a control script", [&] { app->controlRunning = true; }, [&] { app->controlRunning = false; }, true},
        {"an update check", [&] { app->updateState = 1; }, [&] { app->updateState = 0; }, true},
        {"an update download", [&] { app->updateState = 3; }, [&] { app->updateState = 0; }, true},
        {"a window screenshot", [&] { app->windowShotPath = "x.png"; }, [&] { app->windowShotPath.clear(); },
         false},
        {"a held key", [&] { ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftArrow, true); },
         [&] { ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftArrow, false); }, true},
        {"a held button", [&] { ImGui::GetIO().AddMouseButtonEvent(0, true); },
         [&] { ImGui::GetIO().AddMouseButtonEvent(0, false); }, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(app->mayRest()) << c.what;
        c.start();
        EXPECT_TRUE(app->workUnderWay()) << c.what;
        EXPECT_FALSE(app->mayRest()) << c.what;
        if (c.after) {
            app->frame();
            app->lastBusy -= 1;
            EXPECT_FALSE(app->mayRest()) << c.what << " after a frame";
        }
        c.stop();
        EXPECT_TRUE(settle()) << c.what;
    }
}

TEST_F(FrameRest, TheRestEndsWhenAFrameIsDue)
{
    using Clock = std::chrono::steady_clock;
    auto rested = [&] {
        const auto t = Clock::now();
        app->rest();
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    // Input already waiting ends it at once; so does a closed window.
    ImGui::GetIO().AddMousePosEvent(10, 20);
    rested();
    EXPECT_TRUE(app->woken());
    ASSERT_TRUE(settle());
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    rested();
    EXPECT_TRUE(app->woken());
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    ASSERT_TRUE(settle());

    // An update job finishing on its thread wakes the waiting loop.
    app->updateJob = std::make_shared<App::UpdateJob>();
    std::thread job([j = app->updateJob] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        j->done.exchange(1);
        glfwPostEmptyEvent();
    });
    rested();
    job.join();
    EXPECT_EQ(app->updateJob->done.load(), 1);
    app->updateJob.reset();
    ASSERT_TRUE(settle());

    // A script dropped into the control folder is taken by the scans the
    // rest makes, and the rest ends for its lines.
    testfiles::TempDir ctl{"daskolin_rest_"};
    std::filesystem::create_directories(ctl.dir / "inbox");
    std::filesystem::create_directories(ctl.dir / "outbox");
    app->controlDir = ctl.dir.string();
    app->controlOn = true;
    testfiles::writeBytes((ctl.dir / "inbox" / "a.txt").string(), "echo rested\n");
    rested();
    EXPECT_TRUE(app->controlRunning);
    for (int i = 0; i < 50 && app->controlRunning; ++i) app->frame();
    EXPECT_EQ(testfiles::readBytes((ctl.dir / "outbox" / "a.log").string()).rfind("1 ok: rested\n", 0), 0u);
}

TEST(FramePacing, RefreshPeriodOfTheDisplay)
{
    const std::pair<int, double> cases[] = {{60, 1.0 / 60}, {144, 1.0 / 144}, {30, 1.0 / 30},
                                            {0, 1.0 / 60},  {-1, 1.0 / 60},   {100000, 1.0 / 60}};
    for (const auto& [rate, period] : cases) EXPECT_DOUBLE_EQ(refreshPeriodFor(rate), period) << rate;
}
