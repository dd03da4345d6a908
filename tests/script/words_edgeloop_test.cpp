// The crease and edgeloop words: lines and replies in order on one scene,
// the usage texts, and the settings and counts they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/scene/loop_fixtures.h"

namespace
{
struct Case
{
    const char* line;
    const char* reply;
};

struct EdgeloopWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(looptest::sixGroupCube());
        scene.modified = 0;
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    void run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
            EXPECT_EQ(line(c.line), c.reply) << c.line;
    }
};

const char* const kCreaseUsage =
    "FAIL: usage: crease border | shown | angle [degrees] | groups | off shown|all|groups | level n | bevel "
    "width(1-100) [resolution] [constant] | count";
const char* const kEdgeloopUsage =
    "FAIL: usage: edgeloop masked | border [crisp] [displace n] | groups loops [polish n] [quads] | panels "
    "[loops n] [single] [append] [inner] [thickness n] [polish n] [ignoregroups] [regroup] [regrouploops] "
    "[bevel n] [elevation n] | delete|align angle aspect [partial] [groups]";
}  // namespace

TEST_F(EdgeloopWords, CreaseTagsCountsLevelsAndBevels)
{
    run({
        {"crease", kCreaseUsage},
        {"crease sideways", kCreaseUsage},
        {"crease count", "0 crease tags"},
        {"crease border", "0 polygon edges creased; 0 tags in all"},
        {"crease groups", "24 polygon edges creased; 24 tags in all"},
        {"crease angle", "0 polygon edges creased; 24 tags in all"},
        {"crease off", "FAIL: crease off shown|all|groups"},
        {"crease off some", "FAIL: expected shown, all or groups"},
        {"crease off all", "24 crease tags taken off; 0 left"},
        {"crease off all", "0 crease tags taken off; 0 left"},
        {"crease bevel 10", "FAIL: there are no creased edges to bevel"},
        {"crease angle 95", "0 polygon edges creased; 0 tags in all"},
        {"crease ANGLE", "24 polygon edges creased; 24 tags in all"},
        {"crease bevel", "FAIL: crease bevel width(1-100) [resolution] [constant]"},
        {"crease bevel 10 constant", "creased edges bevelled: 20 new polygons"},
        {"crease count", "0 crease tags"},
        {"undo", "undo x1"},
        {"crease bevel 10 3 constant", "creased edges bevelled: 108 new polygons"},
        {"undo", "undo x1"},
        {"crease bevel 10 2", "creased edges bevelled: 72 new polygons"},
        {"crease level", "FAIL: usage: crease level n (1-15)"},
        {"crease level 40", "creases hold for 15 divides"},
        {"crease level -3", "creases hold for 1 divides"},
        {"crease level 1e30", "creases hold for 15 divides"},
    });
    EXPECT_EQ(scene.activeTool()->creaseLevel, 15);
    EXPECT_EQ(scene.modified, 1) << "the crease setting is saved with the project";
}

TEST_F(EdgeloopWords, EdgeloopSubWords)
{
    run({
        {"edgeloop", kEdgeloopUsage},
        {"edgeloop around", kEdgeloopUsage},
        {"edgeloop masked", "FAIL: mask part of the model first"},
        {"edgeloop border", "FAIL: hide part of the model first"},
        {"edgeloop groups", "FAIL: edgeloop groups loops [polish n] [quads]"},
        {"edgeloop groups 1 quads", "loops round every polygroup: 48 polygons"},
        {"undo", "undo x1"},
        {"edgeloop groups 1e30 polish 5", "loops round every polygroup: 576 polygons"},
        {"undo", "undo x1"},
        {"edgeloop panels", "FAIL: edgeloop panels is not built yet"},
        {"edgeloop delete 30 2", "FAIL: edgeloop delete is not built yet"},
        {"edgeloop align 30 2", "FAIL: edgeloop align is not built yet"},
    });
    // Hide one face: the ring runs round the other five's border.
    Mesh& m = scene.activeTool()->mesh();
    m.groups[0] |= kHiddenBit;
    run({
        {"edgeloop border displace 1e30", "FAIL: hide part of the model first"},
        {"edgeloop border crisp displace 10", "a ring of 4 polygons along the border of what shows"},
    });
    const Mesh& r = scene.activeTool()->mesh();
    EXPECT_EQ(r.faces.size(), 10u);
    Mesh& now = scene.activeTool()->mesh();
    now.mask.assign(now.positions.size(), 0);
    for (size_t p = 0; p < now.positions.size(); ++p)
        now.mask[p] = now.positions[p].x > 0.5f ? 1.0f : 0.0f;
    EXPECT_EQ(line("edgeloop masked").rfind("cut along the edge of the mask: ", 0), 0u);
    scene.divide(true);
    EXPECT_EQ(line("edgeloop groups 2"), "FAIL: the subtool has subdivision levels: delete them first");
}
