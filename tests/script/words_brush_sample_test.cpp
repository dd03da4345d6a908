// The brush_sample word: its checks in the order they are made, the brush
// found by its squashed name, and the sample it builds at resolution 160.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/prim.h"
#include "script/script.h"
#include "sculpt/stroke_rec.h"
#include "tests/script/line_reply.h"

TEST(BrushSampleWord, LinesAndReplies)
{
    Scene scene;
    scene.reset(prim::sphere(1, 6));
    scene.modified = 1;
    ScriptEnv env;
    env.scene = &scene;
    int refreshed = 0;
    env.refresh = [&] { ++refreshed; };
    const std::string usage = "brush_sample <brush name> [force] [livemorv]";
    const std::string patch = " stroke on it (25600 polygons)";
    struct Line
    {
        const char* text;
        std::string reply;
    };
    // In order: the scene starts with unsaved changes, and every sample
    // leaves changes of its own.
    const std::vector<Line> lines = {
        {"brush_sample", "FAIL: usage: " + usage},
        {"brush_sample standard force livemorv extra", "FAIL: usage: " + usage},
        {"brush_sample standard now", "FAIL: " + usage},
        {"brush_sample nosuch", "FAIL: this starts a new project: add force to drop the one in hand"},
        {"brush_sample \"No Such\" FORCE", "FAIL: there is no brush called No Such"},
        {"brush_sample snake_hook force", "a test patch with one Snake Hook" + patch},
        {"brush_sample standard", "FAIL: this starts a new project: add force to drop the one in hand"},
        {"brush_sample \"MORV buildup\" Force", "a test patch with one Morv Buildup" + patch},
    };
    for (const Line& l : lines) {
        const size_t tools = scene.tools.size();
        const std::string name = scene.tools[0]->name;
        const std::string r = scripttest::reply(env, l.text);
        EXPECT_EQ(r, l.reply) << l.text;
        if (r.rfind("FAIL", 0) == 0) {
            EXPECT_EQ(scene.tools.size(), tools) << l.text;
            EXPECT_EQ(scene.tools[0]->name, name) << l.text;
        }
    }
    EXPECT_EQ(refreshed, 2);
    EXPECT_EQ(scene.tools[0]->name, "Morv Buildup sample");
    EXPECT_EQ(scene.undoStack.size(), 3u);
    ASSERT_TRUE(scene.lastStroke);
    EXPECT_EQ(scene.lastStroke->settings.liveMorv, 0);

    // livemorv: the sample's own stroke refines the patch.
    const std::string live = scripttest::reply(env, "brush_sample Pinch livemorv force");
    EXPECT_EQ(live.rfind("a test patch with one Pinch stroke on it (", 0), 0u) << live;
    EXPECT_EQ(scene.lastStroke->settings.liveMorv, 1);
    EXPECT_EQ(scene.tools[0]->name, "Pinch sample");
}
