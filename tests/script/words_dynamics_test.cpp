// The dynamics word: its lines and replies, the fields they write, and the
// stop that every setting makes first.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
struct DynamicsWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    // Starts each test with a flat sheet and the default settings, which the expected replies
    // count on.
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(prim::plane(2, 6));
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
};

const std::string kUsage =
    "FAIL: usage: dynamics run steps | stop | iterations n | strength|firmness v | gravity on|off [strength] | "
    "direction x y z | floor on|off|y | collide on|off | self on|off | shrink on|off | expand on|off | on_masked "
    "on|off | liquify on|off | mode none|inflate|deflate|expand|contract [amount] | max_points n | info";
const std::string kUnknown =
    "FAIL: unknown dynamics command: run, stop, info, iterations, strength, firmness, gravity, direction, floor, "
    "collide, self, shrink, expand, on_masked, liquify, mode or max_points";
// The reply for settings nobody has touched, so it also records the defaults. Other tests lean on
// the same values, for example an inflate amount or a gravity strength that must still be 1 after
// a refused line.
const std::string kInfo =
    "dynamics: iterations 6, strength 1, firmness 0.4, gravity on (strength 1, direction 0 -1 0), floor on, other "
    "subtools on, self collision off, shrink allowed, expand not allowed, on masked off, liquify off, mode none, max "
    "points 300000, steps so far 0";
}  // namespace

TEST_F(DynamicsWords, LinesAndReplies)
{
    struct Case
    {
        const char* line;
        std::string reply;
    };
    // The rows share one scene. Whole numbers are cut, so 12.7 iterations become 12, and 0.9 steps
    // are too few. Replies show three digits, as 0.123 for 0.123456. A direction is brought to
    // length 1: 0 0 -3 becomes 0 0 -1. For 3e38 3e38 0 the squares would overflow a float, yet the
    // reply must still be 0.707 0.707 0. With mode none the amount is not checked, so 99 passes.
    const Case cases[] = {
        {"dynamics", kUsage},
        {"dynamics info 1 2 3 4 5", kUsage},
        {"dynamics info", kInfo},
        {"dynamics wobble", kUnknown},
        {"dynamics run", "FAIL: usage: dynamics run steps (1 to 2000; 60 steps are one second)"},
        {"dynamics run 0", "FAIL: steps are 1 to 2000"},
        {"dynamics run 2001", "FAIL: steps are 1 to 2000"},
        {"dynamics run 0.9", "FAIL: steps are 1 to 2000"},
        {"dynamics stop", "the simulation is stopped: the next run starts afresh from the model as it is"},
        {"dynamics iterations 0", "FAIL: iterations are 1 to 64"},
        {"dynamics iterations 65", "FAIL: iterations are 1 to 64"},
        {"dynamics iterations 12.7", "iterations 12"},
        {"dynamics iterations", "FAIL: usage: dynamics iterations n (1 to 64)"},
        {"dynamics strength 4.5", "FAIL: strength is 0 to 4"},
        {"dynamics strength 2.25", "strength 2.25"},
        {"dynamics firmness 1.1", "FAIL: firmness is 0 to 1"},
        {"dynamics firmness 0.123456", "firmness 0.123"},
        {"dynamics firmness", "FAIL: usage: dynamics strength|firmness v"},
        {"dynamics gravity", "FAIL: usage: dynamics gravity on|off [strength]"},
        {"dynamics gravity maybe", "FAIL: expected on or off, got 'maybe'"},
        {"dynamics gravity off", "gravity off, strength 1"},
        {"dynamics gravity on 2.5", "gravity on, strength 2.5"},
        {"dynamics direction 0 0", "FAIL: usage: dynamics direction x y z"},
        {"dynamics direction 0 0 0", "FAIL: the direction cannot be 0 0 0"},
        {"dynamics direction 0 0 -3", "things fall toward 0 0 -1"},
        {"dynamics direction 3e38 3e38 0", "things fall toward 0.707 0.707 0"},
        {"dynamics floor", "FAIL: usage: dynamics floor on|off|height"},
        {"dynamics floor OFF", "floor collision off"},
        {"dynamics floor on", "floor collision on"},
        {"dynamics floor 0.5", "the floor is at height 0.5"},
        {"dynamics floor up", "FAIL: 'up' is not a number"},
        {"dynamics collide off", "the cloth passes through the other subtools"},
        {"dynamics collide on", "the cloth bumps into the other subtools"},
        {"dynamics self on", "the cloth bumps into itself"},
        {"dynamics self off", "the cloth passes through itself"},
        {"dynamics shrink on", "edges may get shorter: the cloth wrinkles"},
        {"dynamics shrink off", "edges keep their length when pushed together"},
        {"dynamics expand on", "edges may get longer: the cloth stretches"},
        {"dynamics expand off", "edges keep their length when pulled"},
        {"dynamics on_masked on", "only the masked points move"},
        {"dynamics on_masked off", "the masked points stay, the rest moves"},
        {"dynamics liquify on", "the cloth flows: it hardly keeps its polygons' sizes"},
        {"dynamics liquify off", "the cloth keeps its polygons' sizes"},
        {"dynamics self", "FAIL: usage: dynamics collide|self|shrink|expand|on_masked|liquify on|off"},
        {"dynamics mode", "FAIL: usage: dynamics mode none|inflate|deflate|expand|contract [amount]"},
        {"dynamics mode bloat", "FAIL: expected none, inflate, deflate, expand or contract"},
        {"dynamics mode Deflate 3", "mode deflate"},
        {"dynamics mode none 99", "mode none"},
        {"dynamics max_points 999", "FAIL: max points is 1000 to 5000000"},
        {"dynamics max_points 5000001", "FAIL: max points is 1000 to 5000000"},
        {"dynamics max_points 2000", "models of up to 2000 points can be simulated"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
}

TEST_F(DynamicsWords, SettingsLandInTheirFields)
{
    // Each line moves its setting away from the default listed in the info text, so a word that
    // fails to reach its field, or writes to a wrong one, shows up in the checks below.
    for (const char* l : {"dynamics iterations 9", "dynamics strength 3", "dynamics firmness 0.7",
                          "dynamics gravity off 4", "dynamics direction 1 0 0", "dynamics floor -2",
                          "dynamics collide off", "dynamics self on", "dynamics shrink off", "dynamics expand on",
                          "dynamics on_masked on", "dynamics liquify on", "dynamics mode expand 7",
                          "dynamics max_points 123456"})
        ASSERT_EQ(line(l).rfind("FAIL", 0), std::string::npos) << l;
    // A reference and not a copy, so the checks after the later floor lines see the settings as
    // they are by then.
    const DynSettings& d = scene.dyn;
    EXPECT_EQ(d.iterations, 9);
    EXPECT_EQ(d.strength, 3);
    EXPECT_EQ(d.firmness, 0.7f);
    EXPECT_FALSE(d.gravity);
    EXPECT_EQ(d.gravityStrength, 4);
    EXPECT_EQ(d.direction, vec3(1, 0, 0));
    EXPECT_TRUE(d.floorCollision);
    // Giving a height does two things: it turns the floor on and marks the height as set by hand.
    // That is why one line is checked through three fields.
    EXPECT_TRUE(d.floorAtHeight);
    EXPECT_EQ(d.floorHeight, -2);
    EXPECT_FALSE(d.collide);
    EXPECT_TRUE(d.selfCollision);
    EXPECT_FALSE(d.allowShrink);
    EXPECT_TRUE(d.allowExpand);
    EXPECT_TRUE(d.onMasked);
    EXPECT_TRUE(d.liquify);
    // The mode is stored as a number that follows the order of the words in the usage text,
    // counted from 0: none is 0, inflate 1 and expand 3.
    EXPECT_EQ(d.mode, 3);
    EXPECT_EQ(d.expandAmount, 7);
    // The amount goes to the field of the chosen mode only, so the 7 given for expand must leave
    // the inflate amount at its default.
    EXPECT_EQ(d.inflateAmount, 1);
    EXPECT_EQ(d.maxPoints, 123456);
    EXPECT_EQ(line("dynamics info"),
              "dynamics: iterations 9, strength 3, firmness 0.7, gravity off (strength 4, direction 1 0 0), floor on, "
              "other subtools off, self collision on, shrink not allowed, expand allowed, on masked on, liquify on, "
              "mode expand, max points 123456, steps so far 0");
    // "on" takes the hand-set floor away again; "off" keeps its height.
    line("dynamics floor on");
    EXPECT_FALSE(d.floorAtHeight);
    line("dynamics floor off");
    EXPECT_FALSE(d.floorCollision);
    // Neither "on" nor "off" touches the stored height; "on" only clears the mark that says to use
    // it.
    EXPECT_EQ(d.floorHeight, -2);
}

TEST_F(DynamicsWords, GravityAndModeStoreTheirWordBeforeTheAmountIsChecked)
{
    // These two words work in two steps: they store the mode or the switch, then check the amount.
    // A refused line therefore still leaves mode 1 (inflate) or gravity off, while the amount
    // keeps its old value. A change to the order of those steps would break this test.
    EXPECT_EQ(line("dynamics mode inflate 12"), "FAIL: the amount is 0 to 10");
    EXPECT_EQ(scene.dyn.mode, 1);
    EXPECT_EQ(scene.dyn.inflateAmount, 1);
    EXPECT_EQ(line("dynamics gravity off 11"), "FAIL: gravity strength is 0 to 10");
    EXPECT_FALSE(scene.dyn.gravity);
    EXPECT_EQ(scene.dyn.gravityStrength, 1);
    // Other range errors write nothing.
    EXPECT_EQ(line("dynamics strength -1"), "FAIL: strength is 0 to 4");
    EXPECT_EQ(scene.dyn.strength, 1);
}

TEST_F(DynamicsWords, EverySettingStopsTheRunWhileRunInfoAndStopDoAsTheySay)
{
    const std::string first = line("dynamics run 3");
    // Only the start of the reply is compared, because the speed after it comes out of the
    // simulation.
    EXPECT_EQ(first.rfind("simulated 3 step(s), 3 in all; the fastest point moves ", 0), 0u) << first;
    // A run that was not stopped is carried on, so the total is 3 + 2 = 5, and both runs share a
    // single undo step.
    EXPECT_EQ(line("dynamics run 2").rfind("simulated 2 step(s), 5 in all; ", 0), 0u);
    EXPECT_EQ(scene.undoStack.size(), 1u);  // one step for the run
    // Good lines are mixed with refused ones, such as 99 iterations, a zero direction and an
    // unknown word. All of them must stop the run, so the stop has to come before the values are
    // checked.
    const char* const settings[] = {
        "dynamics iterations 9",    "dynamics iterations 99", "dynamics strength 2",    "dynamics firmness 5",
        "dynamics gravity on",      "dynamics gravity on 20", "dynamics direction 0 0 0", "dynamics floor on",
        "dynamics floor 1",         "dynamics collide on",    "dynamics self off",      "dynamics shrink on",
        "dynamics expand off",      "dynamics on_masked off", "dynamics liquify off",   "dynamics mode none",
        "dynamics mode bloat",      "dynamics max_points 10", "dynamics wobble",
    };
    for (const char* l : settings) {
        // Both flags are raised again by hand for each line, since the line before has just
        // cleared them.
        scene.dynReady = 1;
        scene.dynRunning = 1;
        line(l);
        EXPECT_EQ(scene.dynReady, 0) << l;
        EXPECT_EQ(scene.dynRunning, 0) << l;
    }
    scene.dynReady = 1;
    scene.dynRunning = 1;
    // The value is still 9 from the first line of the list, as the 99 that followed was refused.
    // Info only reads, so the running flag has to stay up.
    EXPECT_EQ(line("dynamics info").rfind("dynamics: iterations 9,", 0), 0u);
    EXPECT_EQ(scene.dynRunning, 1);
    line("dynamics stop");
    EXPECT_EQ(scene.dynReady, 0);
    EXPECT_EQ(scene.dynRunning, 0);
    // After a stop the next run starts afresh with its own undo step.
    EXPECT_EQ(line("dynamics run 1").rfind("simulated 1 step(s), 1 in all; ", 0), 0u);
    EXPECT_EQ(scene.undoStack.size(), 2u);
    // A refusal of the start comes back as the line's failure.
    scene.activeTool()->mesh().mask.assign(scene.activeTool()->mesh().positions.size(), 1.0f);
    // Ends the earlier run so that the next one has to start again, which is where the mask is
    // looked at. The list above left on_masked off, so masked points stay put, and with a full
    // mask no point is left to move.
    line("dynamics stop");
    EXPECT_EQ(line("dynamics run 1"), "FAIL: every point is masked, so nothing can move");
    // An index beyond the only subtool counts as having no active one.
    scene.active = 3;
    EXPECT_EQ(line("dynamics run 1"), "FAIL: there is no active subtool");
}
