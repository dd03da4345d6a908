// Import MDD and MDD playback on an app without a window: the prompt and
// its sentences, and App::layerTick advancing shown MDD layers of the
// current level by MDD Speed times the frame time (at most 0.1 s).
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "app/app.h"
#include "tests/app/app_fixture.h"
#include "tests/features/layer_fixture.h"
#include "tests/features/mdd_fixture.h"
#include "tests/test_files.h"
#include "tests/test_ui.h"

namespace
{
// Drives MDD import and playback by calling the app directly, with tool() reading subtool 0
// whichever one is active. One test fires the import command, answers its prompt by hand and reads
// the status sentence and the layer list. The other imports a cache straight through the scene,
// changes one condition, runs layerTick once and compares the layer's frame and the mesh. Both
// write their caches with writeCache, whose even lift per frame lets the expected shape be
// computed.
struct MddApp : apptest::Windowless
{
    MddApp()
    {
        app.buildCommands();
        app.scene.reset(layertest::bumpy());
    }
    SubTool& tool() { return *app.scene.tools[0]; }
};

// A cache of F frames: frame f lifts every point by 0.01 f along y.
void writeCache(const std::string& path, const std::vector<vec3>& base, int F, int points)
{
    // The point count is passed apart from base so that a file can state one that differs from the
    // mesh, as other.mdd does with 500 against 218.
    mddtest::writeFile(path, mddtest::cacheBytes(F, points, [&](int f) {
                           std::vector<vec3> r = base;
                           for (vec3& p : r) p.y += 0.01f * float(f);
                           return r;
                       }));
}
}  // namespace

TEST(MddCommands, ImportThroughThePrompt)
{
    testfiles::TempDir dir("daskolin_mdd_app_");
    MddApp a;
    const std::vector<vec3> base = a.tool().mesh().positions;
    writeCache(dir / "walk.mdd", base, 12, int(base.size()));
    writeCache(dir / "other.mdd", base, 2, 500);

    a.fire("tool.import_mdd");
    ASSERT_TRUE(a.app.openAsk);
    EXPECT_EQ(a.app.askTitle, "Import MDD");
    // No dialog runs here, so the test clears the request itself and hands the chosen path to
    // askDone.
    a.app.openAsk = false;
    a.app.askDone(dir / "other.mdd");
    EXPECT_EQ(a.app.status(), "Import MDD: the file has 500 points; this level has 218");
    EXPECT_TRUE(a.tool().layers.empty());

    a.fire("tool.import_mdd");
    a.app.openAsk = false;
    a.app.askDone(dir / "walk.mdd");
    EXPECT_EQ(a.app.status(), "12 frames on a new MDD layer. MDD Speed plays them");
    ASSERT_EQ(a.tool().layers.size(), 1u);
    EXPECT_EQ(a.tool().layers[0].mddFrameCount, 12);
}

TEST(MddCommands, PlaybackTick)
{
    testfiles::TempDir dir("daskolin_mdd_app_");
    // ImGui::GetIO needs a current context, and the frame time is set through it below.
    testui::Context ui;
    struct Case
    {
        const char* what;
        float speed, frameTime;
        std::function<void(MddApp&)> setup;
        float frame;  // the layer's frame time afterwards
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At 24, 1/60 s advances 0.4 frames, and 0.5 s is cut to 0.1 s, giving 2.4. From frame 10, 30
    // x 0.1 reaches 13, which wraps over 12 frames to 1.
    const Case cases[] = {
        {"speed 24 at 60 frames a second", 24, 1.0f / 60, nullptr, 0.4f},
        {"a stalled frame counts as 0.1 s", 24, 0.5f, nullptr, 2.4f},
        {"speed 0 keeps it still", 0, 0.5f, nullptr, 0},
        {"a frame time that is not a number", 24, nan, nullptr, 0},
        {"wraps after the last frame", 30, 0.1f, [](MddApp& a) { a.app.scene.layerMDDFrame(0, 10); }, 1},
        {"a stored frame that is not a number reads as 0", 24, 0.1f,
         [nan](MddApp& a) { a.tool().layers[0].mddFrame = nan; }, 2.4f},
        {"a hidden layer stays", 24, 0.1f, [](MddApp& a) { a.app.scene.layerSetVisible(0, false); }, 0},
        {"a layer of another level stays", 24, 0.1f, [](MddApp& a) { a.tool().layers[0].level = 1; }, 0},
        {"no subtool", 24, 0.1f, [](MddApp& a) { a.app.scene.active = 1; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MddApp a;
        const std::vector<vec3> base = a.tool().mesh().positions;
        writeCache(dir / "walk.mdd", base, 12, int(base.size()));
        std::string message;
        ASSERT_EQ(a.app.scene.layerImportMDD(dir / "walk.mdd", message), 12) << message;
        if (c.setup) c.setup(a);
        // Taken after setup, which may itself have moved the layer and the mesh, so that only the
        // tick's effect is compared.
        const std::vector<vec3> before = a.tool().mesh().positions;
        const float stored = a.tool().layers[0].mddFrame;
        a.app.mddSpeed = c.speed;
        ImGui::GetIO().DeltaTime = c.frameTime;
        a.app.layerTick();
        const SculptLayer& L = a.tool().layers[0];
        // Cases that must stand still are compared with the state before the tick. NaN is not
        // equal to itself, so a stored NaN needs isnan.
        if (c.frame == 0 && (c.speed == 0 || std::isnan(c.frameTime) || c.setup)) {
            // Nothing moved.
            EXPECT_TRUE(std::isnan(stored) ? std::isnan(L.mddFrame) : L.mddFrame == stored) << L.mddFrame;
            EXPECT_EQ(a.tool().mesh().positions, before);
            continue;
        }
        EXPECT_NEAR(L.mddFrame, c.frame, 1e-4f);
        // The mesh shows the frame: every point lifted by 0.01 x frame.
        std::vector<vec3> want = base;
        // Neighbouring frames blend linearly: 2.4 gives i0 = 2 and u = 0.4, so the lift is 0.01 x
        // (2 x 0.6 + 3 x 0.4) = 0.024.
        const int i0 = int(c.frame) % 12;
        const float u = c.frame - float(int(c.frame));
        for (vec3& p : want) p.y += 0.01f * (float(i0) * (1 - u) + float((i0 + 1) % 12) * u);
        EXPECT_LT(layertest::maxDiff(a.tool().mesh().positions, want), 1e-5f);
    }
}
