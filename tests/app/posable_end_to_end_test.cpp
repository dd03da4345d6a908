// Posable symmetry, the pivot, stamps and MDD caches end to end on an app
// without a window, on the start-up sphere: the points are paired, one side
// is posed and stroked (the partners on the other side follow), the pivot
// is set from the menu, a mirrored stamp is pressed with LiveMorv, and a
// cache is written, read onto a layer, shown at frame 2.5 and undone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "script/script.h"
#include "tests/test_files.h"

namespace
{
struct Headless
{
    App app;
    Headless()
    {
        app.runMode = true;
        app.fillHooks();
        app.buildCommands();
    }
    SubTool& tool() { return *app.scene.activeTool(); }
    ScriptResult run(const std::string& text, const std::string& dir)
    {
        const ScriptResult r = app.runScriptText(text, dir);
        EXPECT_EQ(r.errors, 0) << r.log;
        return r;
    }
};
}  // namespace

TEST(PosableEndToEnd, PairPoseStrokeStampAndPlayACache)
{
    testfiles::TempDir dir("daskolin_posable_e2e_");
    Headless h;
    const size_t P = h.tool().mesh().positions.size();

    // Pair, then pose the cap x > 0.28 (the rest masked) by turning it 30 degrees.
    ScriptResult r = h.run(
        "posable on x\n"
        "mask_sphere -1 0 0 1.6\n"
        "gizmo rotate z 30\n"
        "mask_clear\n",
        dir.dir.string());
    EXPECT_NE(r.log.find("1 ok: " + std::to_string(P) + " points have a partner on the other side"),
              std::string::npos)
        << r.log;
    const std::vector<int32_t> pairs = h.tool().posablePairs;
    ASSERT_EQ(pairs.size(), P);
    const std::vector<vec3> posed = h.tool().mesh().positions;

    // A stroke across the posed cap, through three of its points.
    std::vector<vec3> on;
    for (const vec3 target : {vec3(0.95f, 0.15f, 0.25f), vec3(0.97f, 0.2f, 0), vec3(0.95f, 0.25f, -0.25f)}) {
        size_t best = 0;
        for (size_t i = 0; i < P; ++i)
            if (length(posed[i] - target) < length(posed[best] - target)) best = i;
        on.push_back(posed[best]);
    }
    ASSERT_GT(on[1].y, 0.1f);  // the cap is turned
    char line[256];
    std::snprintf(line, sizeof line, "stroke %.4f %.4f %.4f  %.4f %.4f %.4f  %.4f %.4f %.4f\n", on[0].x, on[0].y,
                  on[0].z, on[1].x, on[1].y, on[1].z, on[2].x, on[2].y, on[2].z);
    h.run(line, dir.dir.string());
    const std::vector<vec3> stroked = h.tool().mesh().positions;

    // Every point the stroke moved on the cap moved its partner by as much.
    int moved = 0, followed = 0;
    for (size_t i = 0; i < P; ++i) {
        const float d = length(stroked[i] - posed[i]);
        if (posed[i].x < 0.4f || d < 1e-3f) continue;
        ++moved;
        const int32_t j = pairs[i];
        ASSERT_GE(j, 0);
        EXPECT_LT(posed[size_t(j)].x, 0) << i;  // the partner is on the other side
        const float dj = length(stroked[size_t(j)] - posed[size_t(j)]);
        if (std::fabs(dj - d) < 0.1f * d) ++followed;
    }
    EXPECT_GT(moved, 20);
    EXPECT_GE(followed, moved * 9 / 10) << followed << " of " << moved;

    // The pivot from the menu, a mirrored LiveMorv stamp, a cache written and played.
    r = h.run(
        "menu Transform \"Set Pivot\"\n"
        "livemorv on 50\n"
        "stamp ring 0.5 0.3 0.8 0.2 0.05 mirror\n"
        "export_mdd \"walk.mdd\" 3 0 0.1 0\n"
        "layer mdd \"walk.mdd\"\n"
        "layer mddframe 1 2.5\n",
        dir.dir.string());
    EXPECT_TRUE(h.app.scene.pivotSet);
    EXPECT_NE(r.log.find("2 ok: LiveMorv on, detail 50"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("3 ok: stamped ring, "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("5 ok: 3 frames on a new MDD layer"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("6 ok: frame 2.5"), std::string::npos) << r.log;
    const std::vector<vec3> shown = h.tool().mesh().positions;
    ASSERT_EQ(h.tool().layers.size(), 1u);
    EXPECT_EQ(h.tool().layers[0].mddFrameCount, 3);

    // Undo goes back to the empty layer the import began with: the model as exported.
    h.run("undo\nexpect layers = 1\n", dir.dir.string());
    const std::vector<vec3> exported = h.tool().mesh().positions;
    EXPECT_EQ(h.tool().layers[0].mddFrameCount, 0);
    ASSERT_EQ(shown.size(), exported.size());
    EXPECT_GE(exported.size(), P);
    float worst = 0;
    for (size_t i = 0; i < shown.size(); ++i)  // frames 2 and 0 halfway: 0.1 up
        worst = std::fmax(worst, length(shown[i] - (exported[i] + vec3(0, 0.1f, 0))));
    EXPECT_LT(worst, 1e-5f);
}
