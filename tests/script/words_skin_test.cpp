// The `skin` word: its numbers held to the operation's ranges, its reply and
// its failures, each line against the scene call it makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/solid_fixtures.h"

namespace {

// Runs a skin line in one scene and makes the same skin in a twin scene by calling makeUnifiedSkin
// with the numbers the line should end up with. Equal polygon counts and points then show that the
// line passed those numbers on. The second test feeds lines that must fail and checks that no
// subtool or undo step was added.
Mesh ballMesh()
{
    return solidmesh::ball(vec3(0, 0, 0), 1, 6);
}

// Sizes are compared first so memcmp stays inside both arrays. The match is bit for bit.
bool samePoints(const Mesh& a, const Mesh& b)
{
    return a.faces == b.faces && a.positions.size() == b.positions.size() &&
           std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(vec3)) == 0;
}

}  // namespace

TEST(SkinWord, NumbersAreHeldToTheirRangesBeforeTheCall)
{
    struct Case
    {
        const char* line;
        int resolution, smooth, density;
    };
    // 20.9 loses its fraction and becomes 20. Values past a range end at its nearest limit: -1e30
    // gives resolution 8, 1e30 gives smooth 30 and density 3.
    const Case cases[] = {
        {"skin", 128, 4, 1},
        {"skin 20.9 2 2", 20, 2, 2},
        {"skin -1e30", 8, 4, 1},
        {"skin 16 1e30 1e30", 16, 30, 3},
        {"skin 12 -7 -1e30", 12, 0, 1},
    };
    for (const Case& c : cases)
    {
        Scene scene, twin;
        scene.reset(ballMesh());
        twin.reset(ballMesh());
        ScriptEnv env;
        env.scene = &scene;
        const std::string reply = scripttest::reply(env, c.line);
        const int count = twin.makeUnifiedSkin(c.resolution, c.smooth, c.density);
        ASSERT_GT(count, 0) << c.line;
        EXPECT_EQ(reply, "a skin of " + std::to_string(count) + " polygons is subtool 2") << c.line;
        ASSERT_EQ(scene.tools.size(), 2u) << c.line;
        EXPECT_TRUE(samePoints(scene.activeTool()->mesh(), twin.activeTool()->mesh())) << c.line;
    }
}

TEST(SkinWord, FailuresChangeNothing)
{
    struct Case
    {
        const char* line;
        bool closed;
        std::string reply;
    };
    const Case cases[] = {
        {"skin 64 4 1 2", true, "FAIL: usage: skin [resolution] [smooth] [density]"},
        {"skin 64 many", true, "FAIL: 'many' is not a number"},
        {"skin", false, "FAIL: there is nothing closed to skin"},
        {"skin 32 0 3", false, "FAIL: there is nothing closed to skin"},
    };
    for (const Case& c : cases)
    {
        Scene scene;
        scene.reset(c.closed ? ballMesh() : solidmesh::openQuad());
        // Emptied so the check below sees steps added by the line alone.
        scene.undoStack.clear();
        ScriptEnv env;
        env.scene = &scene;
        EXPECT_EQ(scripttest::reply(env, c.line), c.reply) << c.line;
        EXPECT_EQ(scene.tools.size(), 1u) << c.line;
        EXPECT_TRUE(scene.undoStack.empty()) << c.line;
    }
}
