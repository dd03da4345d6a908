// The crease and edgeloop words: lines and replies in order on one scene,
// the usage texts, and the settings and counts they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/prim.h"
#include "core/screen_view.h"
#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/scene/loop_fixtures.h"

namespace
{
// Both fields are plain pointers, so any string behind them must live until the table has been
// run.
struct Case
{
    const char* line;
    const char* reply;
};

struct EdgeloopWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    // Clears the modified flag after the reset, so that a test can tell whether its own lines set
    // it.
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(looptest::sixGroupCube());
        scene.modified = 0;
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Runs the rows in order on the fixture's scene without resetting it. Tables use undo rows to
    // get back to an earlier model.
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
    // The cube's 6 polygons have 4 edges each, so 24 tags are its 12 edges counted once from
    // either side. Creasing reports only new tags: after "groups" the angle line adds 0. Its
    // right-angled edges pass the default angle but not 95. A bevel uses up the tags, and each
    // undo brings them back for the next bevel. Levels are cut to 1 to 15, even for 1e30.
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
    // The last level line asked for far too much, so the field must hold the upper limit.
    EXPECT_EQ(scene.activeTool()->creaseLevel, 15);
    EXPECT_EQ(scene.modified, 1) << "the crease setting is saved with the project";
}

TEST_F(EdgeloopWords, EdgeloopSubWords)
{
    // Huge counts and thicknesses are cut to a limit instead of refused, which keeps the 1e30 rows
    // at a finite number of polygons. The undo rows return to the six-polygon cube, so each count
    // starts from the same model. Finding no loops to take out or line up is an ordinary reply and
    // not a failure.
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
        {"edgeloop panels", "panels made: 6 polygons on their faces"},
        {"undo", "undo x1"},
        {"edgeloop panels single loops 0 thickness 1e30 ignoregroups", "panels made: 6 polygons on their faces"},
        {"undo", "undo x1"},
        {"edgeloop delete 30", "FAIL: edgeloop delete|align angle aspect [partial] [groups]"},
        {"edgeloop delete 15 4", "0 loops taken out"},
        {"edgeloop align 30 2 partial groups", "0 loops lined up"},
        {"edgeloop align 30 x", "FAIL: 'x' is not a number"},
    });
    // Hide one face: the ring runs round the other five's border.
    Mesh& m = scene.activeTool()->mesh();
    // Hiding is a bit within the polygon's group value. Setting it with an or keeps the group
    // number that is stored beside it.
    m.groups[0] |= kHiddenBit;
    run({
        {"edgeloop border displace 1e30", "FAIL: hide part of the model first"},
        {"edgeloop border crisp displace 10", "a ring of 4 polygons along the border of what shows"},
    });
    const Mesh& r = scene.activeTool()->mesh();
    // The cube's 6 polygons plus the ring of 4, one along each side of the hidden face.
    EXPECT_EQ(r.faces.size(), 10u);
    // Asks the scene for the mesh again, as the lines above have changed the model since the first
    // reference was taken.
    Mesh& now = scene.activeTool()->mesh();
    // Sized from the present number of points, because the ring has added some and the mask needs
    // one value for each.
    now.mask.assign(now.positions.size(), 0);
    for (size_t p = 0; p < now.positions.size(); ++p)
        now.mask[p] = now.positions[p].x > 0.5f ? 1.0f : 0.0f;
    EXPECT_EQ(line("edgeloop masked").rfind("cut along the edge of the mask: ", 0), 0u);
    // Gives the subtool subdivision levels. Loops change the polygons, so the word must refuse to
    // work until those levels are deleted.
    scene.divide(true);
    EXPECT_EQ(line("edgeloop groups 2"), "FAIL: the subtool has subdivision levels: delete them first");
}

TEST_F(EdgeloopWords, PanelsAndLoopsOnAGridAndATube)
{
    // The 2x2 grid in one group: 4 panel polygons; the sphere's loops.
    Mesh g = testmesh::grid(2);
    // Puts all four polygons into one group, so that panels meet a grid without any group borders
    // inside it.
    g.groups.assign(4, 3);
    scene.reset(looptest::built(g));
    // A number that is too large is cut to the limit, but nan is refused as not being a number at
    // all, so it never reaches the operation.
    run({
        {"edgeloop panels loops 1 regroup regrouploops", "panels made: 4 polygons on their faces"},
        {"undo", "undo x1"},
        {"edgeloop panels thickness nan", "FAIL: 'nan' is not a number"},
        {"edgeloop panels loops 1e30 single", "panels made: 4 polygons on their faces"},
    });
    scene.reset(looptest::built(prim::sphere(1, 8)));
    const size_t faces = scene.activeTool()->mesh().faces.size();
    // The exact number of loops is left open. A failure text would also differ from "0 loops taken
    // out", so the polygon count below has to fall as proof that loops really went.
    EXPECT_NE(line("edgeloop delete 60 20"), "0 loops taken out");
    EXPECT_LT(scene.activeTool()->mesh().faces.size(), faces);
    EXPECT_EQ(line("undo"), "undo x1");
    scene.divide(true);
    EXPECT_EQ(line("edgeloop delete 60 20"), "FAIL: the subtool has subdivision levels: delete them first");
    // Lining up still works on a subtool with levels, although taking loops out of the same
    // subtool has just been refused.
    EXPECT_NE(line("edgeloop align 60 20").find(" loops lined up"), std::string::npos);
}

TEST_F(EdgeloopWords, ClipShapesOptionsAndUnclip)
{
    const std::string usage =
        "FAIL: usage: clip line x0 y0 x1 y1 [flip] | clip rect x0 y0 x1 y1 [flip] | clip circle cx cy radius "
        "[flip]  (screen 0-1; radius in heights) | clip unclip | clip bradius on|off | clip polygroup on|off | clip "
        "keep on|off";
    scene.reset(looptest::built(prim::sphere(1, 16)));
    // Run before a camera is set: drawing a clip needs one, but changing an option does not.
    run({
        {"clip line 0 0.5 1 0.5", "FAIL: there is no camera in this mode"},
        {"clip keep on", "booleans hide the other solid"},
    });
    EXPECT_EQ(scene.boolKeepSolid, 1);
    Camera cam;
    env.camera = &cam;
    // The points below the middle of the picture, and those within the
    // brush's band of the line, counted as the clip sees them.
    const ScreenView view = screenView(cam, env.aspect);
    const Mesh& m = scene.activeTool()->mesh();
    // Turns the brush radius into a share of the picture's height, which at the camera's distance
    // is 2 * distance * tan(fov / 2). With a distance of 4 and a field of view of 90 degrees the
    // height is 8, so a radius of 0.8 gives a band of 0.1.
    const float band = env.brush.radius / (2 * cam.distance * std::tan(cam.fov / 2));
    // Picture y grows downward, so y above 0.5 counts as below the middle. Points exactly on the
    // line fall in neither half, and the band is counted on the lower side only, the side that an
    // unflipped clip presses.
    int below = 0, inBand = 0, above = 0;
    for (const vec3& p : m.positions)
    {
        float x = 0, y = 0;
        ASSERT_TRUE(toPicture(view, p, x, y));
        below += y > 0.5f;
        above += y < 0.5f;
        inBand += y > 0.5f && y - 0.5f <= band;
    }
    // The band has to hold some of the lower points but not all of them. Otherwise the clip with
    // bradius on could not be told from a clip without it.
    ASSERT_GT(inBand, 0);
    ASSERT_LT(inBand, below);
    const std::string clipped = std::to_string(below) + " points clipped";
    // The strings joined inside the table are temporaries. They live until this whole call has
    // ended, so the pointers in the rows stay valid while it runs. Drawing the line from right to
    // left clips the other side, just as flip does. A clip and its unclip are separate undo steps,
    // hence "undo 2". The circle of radius 2 covers the whole picture and leaves nothing outside
    // to clip.
    run({
        {"clip", usage.c_str()},
        {"clip sideways", usage.c_str()},
        {"clip line 0 0.5 1", usage.c_str()},
        {"clip line 0 0.5 1 0.5 0.2", usage.c_str()},
        {"clip circle 0.5 0.5", usage.c_str()},
        {"clip circle 0.5 0.5 0.2 0.1 flip", usage.c_str()},
        {"clip rect 0 0 1", usage.c_str()},
        {"clip bradius", "FAIL: usage: clip bradius on|off"},
        {"clip polygroup on off", "FAIL: usage: clip polygroup on|off"},
        {"clip keep off", "booleans use the other solid up"},
        {"clip unclip", "FAIL: there is no clip to take back"},
        {"clip line 0 0.5 1 0.5", clipped.c_str()},
        {"clip UNCLIP", (std::to_string(below) + " points taken back").c_str()},
        {"clip unclip", "FAIL: there is no clip to take back"},
        {"undo 2", "undo x2"},
        {"clip line 1 0.5 0 0.5", (std::to_string(above) + " points clipped").c_str()},
        {"undo", "undo x1"},
        {"clip unclip", "FAIL: there is no clip to take back"},
        {"clip line 0 0.5 1 0.5 FLIP", (std::to_string(above) + " points clipped").c_str()},
        {"undo", "undo x1"},
        {"clip bradius on", "clips press only within the brush radius of the line"},
        {"clip line 0 0.5 1 0.5", (std::to_string(inBand) + " points clipped").c_str()},
        {"undo", "undo x1"},
        {"clip bradius off", "clips press the whole side"},
        {"clip polygroup on", "each clip makes a polygroup"},
        {"clip circle 0.5 0.5 2", "FAIL: nothing lay on the side that is clipped"},
        {"clip polygroup off", "clips leave the polygroups alone"},
    });
    // The radius and polygroup options live in the script environment, while keep is stored in the
    // scene. The last row for each of them switched it off.
    EXPECT_FALSE(env.clipRadius);
    EXPECT_FALSE(env.clipGroups);
    EXPECT_EQ(scene.boolKeepSolid, 0);
}
