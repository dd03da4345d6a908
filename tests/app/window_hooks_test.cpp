// The window's script hooks on a hidden window: renders to PNG files, the
// display check, the whole-window screenshot and its waits, the window
// report, quit and refresh, and a script brush dragged across the model.
#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "core/prim.h"
#include "render/platform.h"
#include "script/look.h"
#include "tests/test_files.h"
#include "ui_window.h"
// After the test framework: the X11 headers define macros such as None.
#include "render/platform_x11.h"

namespace
{
namespace fs = std::filesystem;

// The PNG colour type of a file: 2 RGB, 6 RGBA; -1 when it is no PNG.
int pngColorType(const fs::path& p)
{
    const std::string bytes = testfiles::readBytes(p.string());
    if (bytes.size() < 33 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) return -1;
    return static_cast<unsigned char>(bytes[25]);
}

struct WindowHooks : UiWindow
{
    testfiles::TempDir tmp{"daskolin_hooks_"};

    void SetUp() override
    {
        if (!start(640, 480)) GTEST_SKIP() << kNoDisplay;
    }
    // Frames until the synthetic queue is played out (bounded).
    void playOut()
    {
        for (int i = 0; i < 400 && (!app->fakeQueue.empty() || app->dragTiming); ++i) app->frame();
        EXPECT_TRUE(app->fakeQueue.empty());
    }
    std::string path(const std::string& name) const { return (tmp.dir / name).string(); }
};

const char* const kCheckForm =
    "the viewport matches the model: 0 of 1228800 pixel values differ by more than 8 \\(largest difference [0-8]\\)\\. "
    "Bringing the graphics card up to date sent ([0-9]+\\.[0-9]) KB \\((.*)\\); sending everything from scratch sent "
    "([0-9]+\\.[0-9]) KB";
}  // namespace

TEST_F(WindowHooks, EveryHookIsFilledInTheWindow)
{
    const ScriptEnv& e = app->env;
    EXPECT_TRUE(e.render && e.renderPixels && e.screenshot && e.refresh && e.checkDisplay && e.tool && e.drag &&
                e.appCommand && e.quit && e.menu && e.window);
}

TEST_F(WindowHooks, RenderWritesOpaqueOrSeeThroughPictures)
{
    std::string error;
    app->view.background = 1;
    ASSERT_TRUE(app->env.render(path("opaque.png"), 160, 120, error)) << error;
    EXPECT_EQ(pngColorType(tmp.dir / "opaque.png"), 2);
    look::Image opaque;
    ASSERT_TRUE(look::loadImage(path("opaque.png"), opaque, error)) << error;
    EXPECT_EQ(opaque.width, 160);
    EXPECT_EQ(opaque.height, 120);

    app->view.background = 0;
    ASSERT_TRUE(app->env.render(path("clear.png"), 160, 120, error)) << error;
    EXPECT_EQ(pngColorType(tmp.dir / "clear.png"), 6);
    look::Image clear;
    ASSERT_TRUE(look::loadImage(path("clear.png"), clear, error)) << error;
    auto alpha = [&](int x, int y) { return clear.rgba[(size_t(y) * 160 + size_t(x)) * 4 + 3]; };
    EXPECT_EQ(alpha(1, 1), 0);      // off the model
    EXPECT_EQ(alpha(158, 118), 0);
    EXPECT_EQ(alpha(80, 60), 255);  // the sphere in the middle
    // The pixels hook gives the same picture, top row first.
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(app->env.renderPixels(160, 120, rgba, error)) << error;
    ASSERT_EQ(rgba.size(), 160u * 120 * 4);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), clear.rgba.begin()));

    // A size the driver refuses: the renderer's message, nothing written.
    const std::string refused = "The graphics driver could not create an off-screen image of that size";
    EXPECT_FALSE(app->env.render(path("huge.png"), 100000, 100, error));
    EXPECT_EQ(error, refused);
    EXPECT_FALSE(app->env.renderPixels(0, 10, rgba, error));
    EXPECT_EQ(error, refused);

    // A picture that cannot be written: the lower-case message, no file left.
    const std::string lost = path("no/such/folder/x.png");
    EXPECT_FALSE(app->env.render(lost, 32, 32, error));
    EXPECT_EQ(error, "could not write " + lost);
    EXPECT_FALSE(app->env.render(tmp.dir.string(), 32, 32, error));  // a folder in the way
    EXPECT_EQ(error, "could not write " + tmp.dir.string());
    EXPECT_EQ(tmp.entries(), 2u);
}

TEST_F(WindowHooks, DisplayCheckReportsWhatTheCardWasSent)
{
    const std::regex form(kCheckForm);
    std::smatch m;
    auto check = [&](const char* word) {
        const std::string reply = app->env.checkDisplay();
        EXPECT_TRUE(std::regex_match(reply, m, form)) << reply;
        if (m.size() == 4) {
            EXPECT_EQ(m[2].str(), word) << reply;
            return std::stod(m[1].str());
        }
        return -1.0;
    };
    app->frame();
    app->frame();
    // Right after a draw the card has everything.
    EXPECT_EQ(check("nothing had changed"), 0.0);
    EXPECT_GT(std::stod(m[3].str()), 100.0);  // the whole sphere again

    // Points moved and noted: only they are sent.
    SubTool& first = *app->scene.tools[0];
    std::vector<int32_t> moved;
    for (int32_t i = 0; i < 40; ++i) {
        first.mesh().positions[size_t(i)] = first.mesh().positions[size_t(i)] * 1.01f;
        moved.push_back(i);
    }
    first.noteChanged(moved, {});
    const double sparse = check("only what changed");
    EXPECT_GT(sparse, 0.0);
    EXPECT_LT(sparse, 5.0);

    // A new subtool goes whole; with a sparse change beside it, both kinds.
    app->scene.add(prim::cube(0.3f, 2));
    EXPECT_GT(check("everything"), 0.0);
    app->scene.add(prim::cube(0.2f, 2));
    first.noteChanged(moved, {});
    EXPECT_GT(check("some subtools in full"), 0.0);
    EXPECT_EQ(check("nothing had changed"), 0.0);

    // Points moved without telling the renderer: the card's copy is stale.
    for (vec3& p : first.mesh().positions) p = p * 0.6f;
    const std::string stale = app->env.checkDisplay();
    EXPECT_TRUE(std::regex_match(stale, std::regex("error: the viewport does not match the model: [1-9][0-9]* of "
                                                   "1228800 pixel values differ by more than 8 \\(largest "
                                                   "difference [0-9]+\\)\\. .*\\(nothing had changed\\); .* KB")))
        << stale;
    // Now sent from scratch, the card matches again.
    check("nothing had changed");

    // The View command, fired by the frame, shows the first sentence on the
    // status line; the frame draws on undisturbed.
    app->activate(*app->item("view.check_display"));
    app->frame();
    app->frame();
    EXPECT_TRUE(std::regex_match(app->status(),
                                 std::regex("the viewport matches the model: 0 of 1228800 pixel values differ by more "
                                            "than 8 \\(largest difference [0-8]\\)\\.")))
        << app->status();
    EXPECT_FALSE(app->openError);
    const App::ItemRect& view = rect("#viewport");
    const unsigned mid = pixel(int((view.x0 + view.x1) / 2), int((view.y0 + view.y1) / 2));
    EXPECT_GT(int(mid >> 16 & 0xff), 40) << std::hex << mid;  // the model, lit
}

TEST_F(WindowHooks, ScreenshotWaitsTwoFramesAndRefusesWhatCannotBeWritten)
{
    std::string error = "kept";
    // Refused at once: no folder, a file where the folder should be, a
    // folder where the picture should be.
    testfiles::writeBytes(path("file"), "x");
    for (const std::string& bad : {path("missing/shot.png"), path("file/shot.png"), tmp.dir.string()}) {
        EXPECT_FALSE(app->env.screenshot(bad, error));
        EXPECT_EQ(error, "Could not write " + bad);
        EXPECT_TRUE(app->windowShotPath.empty());
    }
    EXPECT_EQ(tmp.entries(), 1u);  // the folder check leaves nothing behind

    // Taken in the third frame after a request between frames (the second
    // after one made during a frame), of the whole window.
    error = "kept";
    const std::string shot = path("shot.png");
    ASSERT_TRUE(app->env.screenshot(shot, error));
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(app->windowShotWait, 3);
    EXPECT_TRUE(app->controlBusy());
    app->frame();
    app->frame();
    EXPECT_FALSE(fs::exists(shot));
    app->frame();
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_EQ(app->status(), "Saved image " + shot);
    EXPECT_FALSE(app->controlBusy());
    look::Image picture;
    ASSERT_TRUE(look::loadImage(shot, picture, error)) << error;
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);

    // Two requests before the picture is taken: both are written.
    ASSERT_TRUE(app->env.screenshot(path("a.png"), error));
    ASSERT_TRUE(app->env.screenshot(path("b.png"), error));
    ASSERT_TRUE(app->env.screenshot(path("a.png"), error));
    for (int i = 0; i < 3; ++i) app->frame();
    EXPECT_TRUE(fs::exists(path("a.png")));
    EXPECT_TRUE(fs::exists(path("b.png")));
    EXPECT_TRUE(app->windowShotMore.empty());

    // A folder that goes before the picture is taken: the error box, the
    // status line and the transcript of the control script that asked.
    fs::create_directories(tmp.dir / "gone");
    const std::string late = path("gone/late.png");
    ASSERT_TRUE(app->env.screenshot(late, error));
    fs::remove_all(tmp.dir / "gone");
    app->controlRunning = true;  // a control script's line asked for it
    app->controlResult = ScriptResult{};
    for (int i = 0; i < 3; ++i) app->frame();
    app->controlRunning = false;
    EXPECT_TRUE(app->openError);
    EXPECT_EQ(app->errorText, "Could not write " + late);
    EXPECT_EQ(app->status(), "Could not write " + late);
    EXPECT_EQ(app->controlResult.errors, 1);
    EXPECT_EQ(app->controlResult.log, "error: Could not write " + late + "\n");
    EXPECT_TRUE(app->windowShotPath.empty());
}

TEST_F(WindowHooks, WindowReportsStateSizeAndFrameTimes)
{
    for (int i = 0; i < 60; ++i) app->frameGaps[size_t(i)] = double((i * 7) % 60) + 0.5;  // 0.5 .. 59.5 shuffled
    app->frameWorkMedian = 4.5;
    app->uiMsSmooth = 1.25;
    app->lastDragSlowest = 0;
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    const std::string times = ", a frame takes 30.5 ms (middle of the last 60): Daskolin's own work 4.5 ms (interface "
                              "1.25 ms), the rest is the wait for the screen";
    EXPECT_EQ(app->env.window("status"),
              "window normal, " + std::to_string(w) + "x" + std::to_string(h) + times);
    EXPECT_EQ(app->windowAction("Maximize"), app->windowAction("status"));  // only the lower-case words act

    app->lastDragSlowest = 0.0426;
    app->lastDragSlowestParts = {12.4, 20.6};
    EXPECT_EQ(app->env.window("status"), "window normal, " + std::to_string(w) + "x" + std::to_string(h) + times +
                                             ", slowest frame during the last drag 43 ms (brush 12 ms, sending to "
                                             "the graphics card and drawing 21 ms)");

    // The actions answer with the state they leave (a bare test display has
    // no window manager to carry them out).
    const std::regex form("window (minimized|maximized|normal), [0-9]+x[0-9]+, a frame takes .*");
    for (const char* action : {"minimize", "maximize", "restore"}) {
        const std::string reply = app->env.window(action);
        EXPECT_TRUE(std::regex_match(reply, form)) << action << ": " << reply;
    }
    for (const char* id : {"view.minimize_window", "view.maximize_restore_window"}) app->fire(*app->item(id));
    app->windowAction("restore");
}

TEST_F(WindowHooks, TheScriptBrushDraggedAcrossTheModelIsOneStroke)
{
    for (int i = 0; i < 3; ++i) app->frame();
    EXPECT_EQ(app->env.window("status").find("during the last drag"), std::string::npos);

    app->env.brush.kind = kBrushInflate;
    app->env.brush.radius = 0.3f;
    app->env.brush.intensity = 0.8f;
    EXPECT_EQ(app->env.tool("lasso", ""), "the window holds lasso masking");
    EXPECT_EQ(app->toolName(), "Lasso Mask");
    EXPECT_EQ(app->env.tool("brush", ""), "the window holds the script brush: Inflate");
    EXPECT_EQ(app->toolName(), "Inflate");
    const size_t steps = app->scene.undoStack.size();
    const float radius = app->modelRadius;
    app->env.drag({vec2(0.4f, 0.45f), vec2(0.6f, 0.55f)}, "");
    EXPECT_TRUE(app->controlBusy());
    playOut();
    EXPECT_EQ(app->scene.undoStack.size(), steps + 1);
    EXPECT_EQ(app->dragMode, 0);
    // The draw size came from the script brush; the inflated model is larger now.
    EXPECT_FLOAT_EQ(app->drawSize, 0.3f / radius);
    EXPECT_GT(app->modelRadius, radius);
    EXPECT_FLOAT_EQ(app->brush.radius, app->drawSize * app->modelRadius);
    EXPECT_FLOAT_EQ(app->brush.intensity, 0.8f);
    EXPECT_GT(app->lastDragSlowest, 0);
    EXPECT_NE(app->env.window("status").find(", slowest frame during the last drag "), std::string::npos);
}

// The test display has no tablet: the pen layer follows its pointer
// devices, finds no pen among them, and a drag through the live interface
// keeps full pressure.
TEST_F(WindowHooks, NoPenOnTheTestDisplayKeepsFullPressure)
{
    const std::vector<platform::PenDevice> devices = platform::hookedDevices();
    EXPECT_FALSE(devices.empty());
    for (const platform::PenDevice& d : devices) EXPECT_LT(d.pressureAxis, 0) << d.id;
    const size_t steps = app->scene.undoStack.size();
    app->env.drag({vec2(0.4f, 0.5f), vec2(0.6f, 0.5f)}, "");
    playOut();
    ASSERT_EQ(app->scene.undoStack.size(), steps + 1);
    ASSERT_TRUE(app->scene.lastStroke);
    ASSERT_FALSE(app->scene.lastStroke->pressures.empty());
    for (float p : app->scene.lastStroke->pressures) EXPECT_EQ(p, 1.0f);
    EXPECT_FALSE(platform::penActive());
}

TEST_F(WindowHooks, QuitRefreshAndACloseWhileMinimised)
{
    app->camera.target = vec3(5, 5, 5);
    app->camera.distance = 100;
    app->env.refresh();
    EXPECT_EQ(app->camera.target, app->modelCentre);
    EXPECT_LT(app->camera.distance, 10);
    EXPECT_FALSE(app->quit);
    app->env.quit();
    EXPECT_TRUE(app->quit);

    // A close asked while minimised with unsaved changes restores the window
    // and leaves the request for the unsaved-changes question.
    app->quit = false;
    app->scene.modified = 1;
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    app->idle();
    EXPECT_FALSE(app->quit);
    EXPECT_TRUE(glfwWindowShouldClose(window));
    app->scene.modified = 0;
    app->idle();
    EXPECT_TRUE(app->quit);
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}
