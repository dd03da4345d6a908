// The words that ask about the model, point the camera and set the display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ops/vazedezar.h"
#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_meshes.h"

namespace
{
// The tests read cam and view directly after a line has run, because env points at these very
// objects. The refresh and checkDisplay hooks are not set here; a test that needs them assigns
// them.
struct ViewWords : ::testing::Test
{
    Scene scene;  // one sphere of radius 1, resolution 48
    Camera cam;
    RenderSettings view;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        env.camera = &cam;
        env.view = &view;
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
};

// The numbers of a reply, in order.
std::vector<float> numbersOf(const std::string& text)
{
    std::vector<float> out;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // A number counts only at the start of the text or right after a blank. strtof skips
        // leading blanks, so in "hit 0" it already reads 0 from the blank, but the character
        // before that is 't'; the loop steps on and takes the 0 at its own place. Testing for the
        // start first keeps p[-1] from reading before the buffer.
        if (end != p && (p == text.c_str() || p[-1] == ' ')) {
            out.push_back(v);
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

// One script line and its exact reply, shared by the tables below. Some tables run against state
// that builds up from row to row, so their order matters.
struct Case
{
    const char* line;
    const char* reply;
};
}  // namespace

TEST_F(ViewWords, InfoListsEverySubtool)
{
    // 13824 is 6 x 48 x 48, and a closed sphere made of quads has two more points than faces,
    // hence 13826. The volume falls a little below 4/3 pi (4.1888) because flat faces cut inside
    // the round surface.
    EXPECT_EQ(line("info"), "1 subtool(s), active 1\n  1* \"Sphere\": 13826 points, 13824 polygons, level 1 of 1, "
                            "min -1 -1 -1, max 1 1 1, holes 0, volume 4.1868");
    scene.reset(testmesh::cube());
    scene.tools[0]->name = "Box";
    // Two by two cells give 9 points and 4 polygons. The sheet is open, so its border counts as
    // one hole, and its volume is the signed sum against the origin: area 4 times height 1,
    // divided by 3, is 1.3333.
    Mesh lid = testmesh::grid(2);
    for (vec3& p : lid.positions)
        p.z = 1;
    scene.add(lid);
    scene.tools[1]->name = "Lid";
    scene.tools[1]->visible = false;
    // Set by hand so that the star marks Box, whichever subtool add left active.
    scene.active = 0;
    env.graphics = "test card";
    // The extra word is ignored. The graphics line appears only now that env.graphics has a text;
    // the first reply above had none.
    EXPECT_EQ(line("info anything"),
              "2 subtool(s), active 1, unsaved changes\n  graphics: test card\n"
              "  1* \"Box\": 8 points, 6 polygons, level 1 of 1, min 0 0 0, max 1 1 1, holes 0, volume 1\n"
              "  2 \"Lid\" (hidden): 9 points, 4 polygons, level 1 of 1, min 0 0 1, max 2 2 1, holes 1, "
              "volume 1.3333");

    // rfind with position 0 can match only at the start, so this asserts that the answer does not
    // begin with "error".
    ASSERT_EQ(scene.liveSubdivision(true, 1, 0).rfind("error", 0), std::string::npos);
    const std::string withLive = line("info");
    // One smooth step splits each of the cube's 6 quads into 4, so 24 show, while the volume is
    // still that of the base mesh. The newline in the searched text ties the match to the end of
    // Box's line.
    EXPECT_NE(withLive.find("volume 1, showing 24 polygons, Live Subdivision 0 flat + 1 smooth\n"),
              std::string::npos)
        << withLive;

    // The call below works on the active subtool, so Lid must be made active before tools[1] is
    // examined.
    scene.active = 1;
    ASSERT_EQ(scene.vazedEzar(true, 2, 0.5f).rfind("error", 0), std::string::npos);
    const SubTool& tiled = *scene.tools[1];
    ASSERT_FALSE(tiled.micro.mesh.faces.empty());
    const std::string withTiles = line("info");
    // The polygon count is taken from the scene rather than written out, so the test holds if the
    // tile's mesh changes. Lid is the last subtool, which lets its tail be compared with the end
    // of the whole reply.
    const std::string tiles = std::string(", VazedEzar ") + micro::tileName(2) + " (size 0.50), showing " +
                              std::to_string(tiled.micro.mesh.faces.size()) + " polygons";
    EXPECT_EQ(withTiles.substr(withTiles.size() - tiles.size()), tiles) << withTiles;
}

TEST_F(ViewWords, ProbeAndRaycast)
{
    // The number of arguments must be exact: raycast refuses five as well as seven. It is checked
    // before the values are read.
    const Case usage[] = {
        {"probe 0 5", "FAIL: usage: probe x y z"},
        {"probe 0 5 x", "FAIL: 'x' is not a number"},
        {"raycast 0 0 5 0 0", "FAIL: usage: raycast ox oy oz dx dy dz"},
        {"raycast 0 0 5 0 0 -2 1", "FAIL: usage: raycast ox oy oz dx dy dz"},
        {"raycast 0 0 5 0 0 nan", "FAIL: 'nan' is not a number"},
    };
    for (const Case& c : usage)
        EXPECT_EQ(line(c.line), c.reply) << c.line;

    // The x, y, z here serve as both the expected point and the expected normal, which are equal
    // on a unit sphere around the origin; d is the distance.
    struct Hit
    {
        const char* line;
        const char* word;
        float x, y, z, d;
    };
    // From (0, 5, 0) the nearest point is (0, 1, 0), 4 away. From inside, at z 0.5, the distance
    // is still positive, 0.5. The ray with direction -2 reports 4 and not 2, so the distance is in
    // model units whatever the length of the direction.
    const Hit hits[] = {
        {"probe 0 5 0", "surface", 0, 1, 0, 4},
        {"probe 0 0 0.5", "surface", 0, 0, 1, 0.5f},
        {"raycast 0 0 5 0 0 -2", "hit", 0, 0, 1, 4},
        {"raycast 0 0 -5 0 0 0", "hit", 0, 0, -1, 4},  // a zero direction is +z
    };
    for (const Hit& h : hits) {
        const std::string r = line(h.line);
        ASSERT_EQ(r.rfind(h.word, 0), 0u) << r;
        const std::vector<float> v = numbersOf(r);
        // Seven numbers are needed before v[0] to v[6] may be read: point, normal, distance. The
        // tolerances below allow for the flat faces of the mesh.
        ASSERT_EQ(v.size(), 7u) << r;
        EXPECT_NEAR(v[0], h.x, 1e-2f) << r;
        EXPECT_NEAR(v[1], h.y, 1e-2f) << r;
        EXPECT_NEAR(v[2], h.z, 1e-2f) << r;
        EXPECT_NEAR(v[3], h.x, 2e-2f) << r;  // the normal of a unit sphere
        EXPECT_NEAR(v[4], h.y, 2e-2f) << r;
        EXPECT_NEAR(v[5], h.z, 2e-2f) << r;
        EXPECT_NEAR(v[6], h.d, 1e-2f) << r;
    }
    // The ray starts at z 5 and points away from the sphere. A miss is an ordinary reply, not a
    // failure.
    EXPECT_EQ(line("raycast 0 0 5 0 0 1"), "no hit");
}

// The lines share one camera and run in order, so each block of checks depends on what earlier
// lines left behind.
TEST_F(ViewWords, CameraWords)
{
    // Roll and distance start at values that the lines below must change: "view TOP" clears the
    // roll and "zoom 2" halves 8 to 4.
    cam.roll = 0.3f;
    cam.distance = 8;
    // Failing rows must leave distance alone, or the final 4 would not come out. "zoom 1e-38" is
    // above 0 but would need a distance of 8e38, past the largest float of about 3.4e38.
    const Case cases[] = {
        {"view", "FAIL: usage: view front|back|left|right|top|bottom"},
        {"view TOP", "view top"},
        {"camera 10", "FAIL: usage: camera yaw pitch [distance]"},
        {"look_at 1 2", "FAIL: usage: look_at x y z"},
        {"look_at 1 2 3", "camera target set"},
        {"zoom", "FAIL: usage: zoom factor"},
        {"zoom 0", "FAIL: factor must be above 0"},
        {"zoom -2", "FAIL: factor must be above 0"},
        {"zoom 1e-38", "FAIL: that zoom would put the camera at a distance too far or too near to hold; nothing changed"},
        {"zoom 2", "zoomed"},
        {"ortho maybe", "FAIL: expected on or off, got 'maybe'"},
        {"ortho on", "orthographic view"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    EXPECT_EQ(cam.roll, 0.0f);
    EXPECT_EQ(cam.yaw, 0.0f);
    // Just under a quarter turn, 1.5708. The pitch limit of the camera word below, 89.4 degrees,
    // is a slightly different value, about 1.5603.
    EXPECT_EQ(cam.pitch, 1.5607f);
    EXPECT_EQ(cam.target.z, 3.0f);
    EXPECT_EQ(cam.distance, 4.0f);
    EXPECT_TRUE(cam.ortho);

    // A failing view still clears the roll; target and distance stay.
    cam.roll = 0.5f;
    EXPECT_EQ(line("view up"), "FAIL: unknown view 'up'");
    EXPECT_EQ(cam.roll, 0.0f);
    EXPECT_EQ(cam.pitch, 1.5607f);
    EXPECT_EQ(line("View Right"), "view right");
    EXPECT_EQ(cam.yaw, 1.5707964f);
    EXPECT_EQ(cam.pitch, 0.0f);

    // Angles are typed in degrees and kept in radians. Pitch is clamped to 89.4 degrees either
    // way, so 100 becomes 89.4 and -100 becomes -89.4 without a failure.
    EXPECT_EQ(line("camera 90 100"), "camera set");
    EXPECT_NEAR(cam.pitch, 89.4f * 3.1415927f / 180.0f, 1e-6f);
    EXPECT_NEAR(cam.yaw, 3.1415927f / 2, 1e-6f);
    EXPECT_EQ(line("camera 0 -100 3"), "camera set");
    EXPECT_NEAR(cam.pitch, -89.4f * 3.1415927f / 180.0f, 1e-6f);
    EXPECT_EQ(cam.distance, 3.0f);
    // The angles are kept as read before the distance fails.
    EXPECT_EQ(line("camera 0 0 -1"), "FAIL: distance must be above 0");
    EXPECT_EQ(cam.yaw, 0.0f);
    EXPECT_EQ(cam.pitch, 0.0f);
    EXPECT_EQ(cam.distance, 3.0f);
    // Yaw is stored before pitch is read, so this failing line still turns the camera to 30
    // degrees.
    EXPECT_EQ(line("camera 30 x"), "FAIL: 'x' is not a number");
    EXPECT_NEAR(cam.yaw, 30 * 3.1415927f / 180.0f, 1e-6f);
    EXPECT_EQ(line("ortho 0"), "perspective view");
    EXPECT_TRUE(std::isfinite(cam.distance));
}

TEST_F(ViewWords, DisplaySwitchesEchoTheWordAsTyped)
{
    // The pointer to member lets one loop check a different field of RenderSettings for every row.
    struct Switch
    {
        const char* word;
        uint8_t RenderSettings::*field;
    };
    // The spellings vary on purpose of coverage: upper case, an underscore and a hyphen all find
    // their word, and the reply repeats the spelling used.
    const Switch switches[] = {
        {"Wire", &RenderSettings::polyframe},       {"grid", &RenderSettings::grid},
        {"Show_Paint", &RenderSettings::paint},     {"show-mask", &RenderSettings::mask},
        {"BACKGROUND", &RenderSettings::background}, {"solo", &RenderSettings::solo},
        {"ghost", &RenderSettings::ghost},          {"transparency", &RenderSettings::seeThrough},
        {"showGroups", &RenderSettings::groups},
    };
    for (const Switch& s : switches) {
        const std::string w = s.word;
        EXPECT_EQ(line(w + " 1"), w + " on");
        EXPECT_EQ(view.*s.field, 1);
        // The switch is off from here on, so the two failing lines that follow must leave the
        // field at 0.
        EXPECT_EQ(line(w + " OFF"), w + " off");
        EXPECT_EQ(view.*s.field, 0);
        EXPECT_EQ(line(w), "FAIL: usage: on|off");
        EXPECT_EQ(line(w + " sideways"), "FAIL: expected on or off, got 'sideways'");
        EXPECT_EQ(view.*s.field, 0);
    }
    // A material is chosen by number or by name, and the reply gives its display name: 3 and
    // "METAL" both give "Metal".
    const Case materials[] = {
        {"material 3", "material Metal"},
        {"material METAL", "material Metal"},
        {"material stone", "material Stone"},
        {"material Red_Wax", "material Red Wax"},
        {"material 0", "material Red Wax"},
        {"material gold", "FAIL: unknown material 'gold'"},
        {"material 6", "FAIL: unknown material '6'"},
        {"material", "FAIL: usage: material redwax|graymorv|white|metal|flat"},
    };
    for (const Case& c : materials)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    // "material 0" was the last row to succeed; the three failing rows after it must not have
    // moved the value.
    EXPECT_EQ(view.material, 0);
    EXPECT_EQ(line("material flat"), "material Flat Color");
    EXPECT_EQ(view.material, 4);
}

TEST_F(ViewWords, WithoutCameraOrDisplay)
{
    env.camera = nullptr;
    env.view = nullptr;
    // Bare "view", "look_at" and "grid" show that a missing camera or display is reported before
    // bad arguments. studio and check_display go the other way and check their arguments first.
    const Case cases[] = {
        {"view", "FAIL: there is no camera in this mode"},
        {"camera 1 2", "FAIL: there is no camera in this mode"},
        {"look_at", "FAIL: there is no camera in this mode"},
        {"zoom 2", "FAIL: there is no camera in this mode"},
        {"ortho on", "FAIL: there is no camera in this mode"},
        {"frame", "FAIL: there is no camera in this mode"},
        {"grid", "FAIL: there is no display in this mode"},
        {"wire on", "FAIL: there is no display in this mode"},
        {"material 1", "FAIL: there is no display in this mode"},
        {"studio", "FAIL: usage: studio on|off"},
        {"studio on", "FAIL: there is no display in this mode"},
        {"check_display", "FAIL: check_display needs a display"},
        {"check_display now", "FAIL: usage: check_display"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;

    // frame needs the window even with a camera.
    env.camera = &cam;
    EXPECT_EQ(line("frame"), "FAIL: there is no camera in this mode");
    int framed = 0;
    // Once this hook is set, frame succeeds by calling it exactly once, and the extra "1 2" is
    // ignored.
    env.refresh = [&] { ++framed; };
    EXPECT_EQ(line("frame 1 2"), "framed");
    EXPECT_EQ(framed, 1);
    // An answer that starts with "error: " becomes a failure without that prefix; the other answer
    // below passes through as it is.
    env.checkDisplay = [] { return std::string("error: the pictures differ"); };
    EXPECT_EQ(line("check_display"), "FAIL: the pictures differ");
    env.checkDisplay = [] { return std::string("the pictures match"); };
    EXPECT_EQ(line("check_display"), "the pictures match");
}

TEST_F(ViewWords, StudioBakesOnlyVisibleSubtools)
{
    // Two cubes that show, three units apart along x, and a hidden third one.
    scene.reset(testmesh::cube());
    Mesh far = testmesh::cube();
    for (vec3& p : far.positions)
        p.x += 3;
    scene.add(far);
    scene.add(testmesh::cube());
    scene.tools[2]->visible = false;
    // Counts are noted before the bake, so the checks measure only what studio adds, not what
    // building the scene did.
    std::vector<int> counts;
    for (auto& t : scene.tools)
        counts.push_back(t->changeCount);

    EXPECT_EQ(line("studio on"),
              "studio look on: shadows and occlusion baked. Run it again after you change the model");
    EXPECT_EQ(view.studio, 1);
    // Each of the two visible subtools gets one light value per point, exactly one step of
    // changeCount and a full refresh.
    for (size_t i = 0; i < 2; ++i) {
        const Mesh& m = scene.tools[i]->mesh();
        EXPECT_EQ(m.light.size(), m.positions.size()) << i;
        EXPECT_EQ(scene.tools[i]->changeCount, counts[i] + 1) << i;
        EXPECT_TRUE(scene.tools[i]->refreshAll);
    }
    // The hidden subtool gets no light and its changeCount does not move.
    EXPECT_TRUE(scene.tools[2]->mesh().light.empty());
    EXPECT_EQ(scene.tools[2]->changeCount, counts[2]);

    EXPECT_EQ(line("studio off"), "studio look off");
    EXPECT_EQ(view.studio, 0);
    EXPECT_FALSE(scene.tools[0]->mesh().light.empty());  // the baked light stays
    EXPECT_EQ(line("studio maybe"), "FAIL: expected on or off, got 'maybe'");
}
