// The compare and fit outline commands of the Claude menu and a script
// dropped in the control folder, run end to end on an app without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/prim.h"
#include "core/screen_view.h"
#include "script/look.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"

namespace
{
namespace fs = std::filesystem;

// Each test starts from a unit sphere seen from distance 4, with the config and control folders
// inside a temporary directory. The reference pictures are drawn from that same model and camera,
// so an unchanged model has to match its picture and whatever a test alters afterwards shows up in
// the transcript or log.
struct LookApp : ::testing::Test, apptest::Windowless
{
    testfiles::TempDir tmp{"daskolin_lookapp_"};

    void SetUp() override
    {
        app.configDir = tmp / "config";
        app.controlDir = tmp / "control";
        app.buildCommands();
        app.scene.reset(prim::sphere(1.0f, 24));
        app.camera = Camera();
        app.camera.distance = 4;
    }
    // The model's own silhouette, black on white, as a reference picture.
    void saveOwnView(const std::string& path, int w, int h)
    {
        // The view must have the picture's own aspect, w / h, and the mask must hold w * h values,
        // because the picture below gets three bytes for each of them.
        const std::vector<uint8_t> mask =
            look::modelMask(app.scene, screenView(app.camera, float(w) / float(h)), w, h);
        std::vector<uint8_t> rgb(mask.size() * 3, 255);
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = 0;
        // ASSERT needs a function that returns void and leaves only this helper, so the calling
        // test runs on after a failed save.
        ASSERT_TRUE(look::savePNG(path, w, h, 3, rgb));
    }
};
}  // namespace

TEST_F(LookApp, MenuCommandsCompareAndFitThroughTheOutbox)
{
    const std::string ref = tmp / "my reference.png";
    saveOwnView(ref, 200, 150);
    // Widened only after the picture is saved, so the model is now 1.3 times as wide as its
    // reference.
    for (vec3& p : app.scene.tools[0]->mesh().positions) p.x *= 1.3f;

    fireWithPath("claude.compare_with_reference_picture", ref);
    const std::string outbox = tmp / "control/outbox";
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // percentage open.
    EXPECT_EQ(app.lastTranscript.rfind("1 ok: outline match ", 0), 0u) << app.lastTranscript;
    EXPECT_NE(app.lastTranscript.find("too wide for its height"), std::string::npos) << app.lastTranscript;
    EXPECT_NE(app.lastTranscript.find("\n  difference picture: " + outbox + "/compare_difference.png"),
              std::string::npos)
        << app.lastTranscript;
    look::Image diff;
    std::string error;
    ASSERT_TRUE(look::loadImage(outbox + "/compare_difference.png", diff, error)) << error;
    // Three times the reference's width of 200, at its unchanged height of 150.
    EXPECT_EQ(diff.width, 600);
    EXPECT_EQ(diff.height, 150);
    EXPECT_EQ(app.status(), "Script finished: 1 command(s), 0 error(s)");

    // Counted after the compare. The fit runs two commands, yet the stack may grow by one step
    // only.
    const size_t steps = app.scene.undoStack.size();
    fireWithPath("claude.fit_outline_to_reference_picture", ref);
    EXPECT_EQ(app.lastTranscript.rfind("1 ok: outline match ", 0), 0u) << app.lastTranscript;
    EXPECT_NE(app.lastTranscript.find(" points moved. "), std::string::npos) << app.lastTranscript;
    EXPECT_NE(app.lastTranscript.find("\n2 ok: outline match "), std::string::npos) << app.lastTranscript;
    EXPECT_EQ(app.status(), "Script finished: 2 command(s), 0 error(s)");
    ASSERT_EQ(app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Fit Outline");
    EXPECT_TRUE(app.openScriptOutput);
}

TEST_F(LookApp, ADroppedScriptComparesInsideItsFolderOnly)
{
    const fs::path inbox = tmp.dir / "control/inbox", outbox = tmp.dir / "control/outbox";
    fs::create_directories(inbox);
    fs::create_directories(outbox);
    saveOwnView((outbox / "ref.png").string(), 96, 96);
    // This picture really exists, so the third line has to fail because of its path and not
    // because of a missing file.
    saveOwnView(tmp / "outside.png", 96, 96);
    app.controlOn = true;
    testfiles::writeBytes((inbox / "look.txt").string(),
                          "compare \"ref.png\" \"diff.png\"\n"
                          "compare \"ref.png\" \"../escape.png\"\n"
                          "compare \"../../outside.png\"\n"
                          "fit_outline \"ref.png\"\n");
    double now = 1;
    // The clock is passed in, so nothing waits: at most six polls, from 1 to 3.5, ending once the
    // log exists.
    for (int i = 0; i < 6 && !fs::exists(outbox / "look.log"); ++i, now += 0.5) app.pollControlAt(now);
    const std::string log = testfiles::readBytes((outbox / "look.log").string());
    EXPECT_EQ(log.rfind("1 ok: outline match 100%", 0), 0u) << log;
    EXPECT_NE(log.find("\n2 error: the path ../escape.png leaves the script's folder"), std::string::npos) << log;
    EXPECT_NE(log.find("\n3 error: the path ../../outside.png leaves the script's folder"), std::string::npos)
        << log;
    // The two refused lines before it do not stop the script.
    EXPECT_NE(log.find("\n4 ok: outline match "), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(outbox / "diff.png"));
    EXPECT_FALSE(fs::exists(tmp.dir / "control/escape.png"));
    EXPECT_FALSE(app.env.confinePaths);
}
