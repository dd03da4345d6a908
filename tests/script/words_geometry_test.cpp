// The geometry and subtool words: lines and replies in their check order,
// a failing line changing nothing, and the arguments handed to the
// operations (checked against the operations run on a twin scene).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "core/sysmem.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
// Checks the geometry and subtool words by their reply text, by a Snapshot taken before and after
// a line that has to fail, and by a twin scene. For the twin, the same setup runs on two scenes;
// one gets the script line and the other the direct call with the values the line should turn
// into, and the resulting points must be equal. Lines in a table share one scene, so those that
// succeed prepare the ground for the next. The memory tests put a limit in force for a single line
// and lift it before checking.
struct Case
{
    const char* line;
    std::string reply;
};

// Takes a copy, so the caller's mesh stays as it is. Points and faces have to be edited before
// this call, as the setups below do, because topologyChanged is called on the finished lists.
Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

// The reply to geometry alone or with an unknown word. A known word with wrong arguments answers
// with a text of its own.
const std::string kGeometryUsage =
    "FAIL: usage: geometry morv_polish [max] [sharp] [soft] [rsharp] [rsoft] [edge] [surface] | morvmesh res [group] "
    "[project] [polish] [blur n] | boolean add|sub|and [res] [exact|cells] | exact on|off | shell thickness [res] | "
    "silhouette [res] [polish] | optimize | merge_tris | weld | unweld_groups | delete_side x|y|z | equalize | check "
    "| fix | position x y z | size x y z | reconstruct | freeze | unfreeze | cage on|off";
const std::string kSubtoolUsage =
    "FAIL: usage: subtool reorder | levels low|high | append|insert shape | delete_others | delete_all | split "
    "hidden|masked|unmasked|parts|similar | merge visible [weld]|similar | remesh_all [res] [polish] [nogroups] | "
    "project_all [dist] [mean] [blur] [shell] [farthest] [outer] [inner] | extract thickness [smooth] [double] "
    "[tcorner] [tborder] | accept";

// Each test starts with one sphere of radius 1, so the box tests can count on a width of 2.
struct GeometryWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    void SetUp() override
    {
        env.scene = &scene;
        scene.reset(built(prim::sphere(1, 6)));
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
};

// What a failing line must leave as it was.
struct Snapshot
{
    // The face count and the points are those of the active subtool. For the other subtools the
    // snapshot holds no more than how many there are.
    size_t tools, faces, steps;
    std::vector<vec3> points;
    // The status text is compared as well: a failing line gives its reason in the reply and must
    // not write it here.
    std::string status;
    uint8_t cage, exact;
    // Works without an active subtool too; the face count is then 0 and the point list empty.
    explicit Snapshot(const Scene& s)
        : tools(s.tools.size()),
          faces(s.activeTool() ? s.activeTool()->mesh().faces.size() : 0),
          steps(s.undoStack.size()),
          points(s.activeTool() ? s.activeTool()->mesh().positions : std::vector<vec3>{}),
          status(s.status),
          cage(s.cage),
          exact(s.boolCutPolygons)
    {
    }
    // Points are compared exactly, without a tolerance, so a failing line may not even move them
    // and put them back with a rounding error.
    bool operator==(const Snapshot& o) const
    {
        return tools == o.tools && faces == o.faces && steps == o.steps && points == o.points &&
               status == o.status && cage == o.cage && exact == o.exact;
    }
};
}  // namespace

TEST_F(GeometryWords, FailuresInCheckOrderChangeNothing)
{
    // Numbers such as 1e12 and 3e9 do not fit a 32-bit int, so their range has to be checked
    // before they are converted. The table also fixes which error comes first: boolean add 3e9
    // complains about the resolution although there is no second solid either.
    const std::vector<Case> cases = {
        {"geometry", kGeometryUsage},
        {"geometry frobnicate", kGeometryUsage},
        {"geometry cage", "FAIL: usage: geometry cage on|off"},
        {"geometry cage maybe", "FAIL: expected on or off, got 'maybe'"},
        {"geometry morvmesh", "FAIL: geometry morvmesh res [group] [project] [polish] [blur n]"},
        {"geometry morvmesh 1e12", "FAIL: the resolution must be 8 to 400"},
        {"geometry morvmesh 128 smooth", "FAIL: expected group, project, polish or blur n"},
        {"geometry morvmesh 128 blur", "FAIL: blur needs a number"},
        {"geometry exact", "FAIL: usage: geometry exact on|off"},
        {"geometry boolean", "FAIL: geometry boolean add|sub|and [res] [exact|cells]"},
        {"geometry boolean xor", "FAIL: expected add, sub or and"},
        {"geometry boolean add 3e9", "FAIL: the resolution must be 8 to 400"},
        {"geometry boolean add cells", "FAIL: put the other solid right below this one, overlapping"},
        {"geometry shell", "FAIL: geometry shell thickness(1-40) [res]"},
        {"geometry weld 0", "FAIL: the weld tolerance must be above 0"},
        {"geometry weld -1", "FAIL: the weld tolerance must be above 0"},
        {"geometry delete_side", "FAIL: usage: geometry delete_side x|y|z"},
        {"geometry delete_side w", "FAIL: expected x, y or z, got 'w'"},
        {"geometry position 1 2", "FAIL: usage: geometry position x y z"},
        {"geometry size 1 0 1", "FAIL: each size must be above 0"},
        {"geometry size 1 1", "FAIL: usage: geometry size x y z"},
        {"geometry freeze", "FAIL: the subtool needs more than one level (and must not be frozen already)"},
        {"geometry unfreeze", "FAIL: the subtool is not frozen"},
        {"subtool", kSubtoolUsage},
        {"subtool shuffle", kSubtoolUsage},
        {"subtool levels", "FAIL: usage: subtool levels low|high"},
        {"subtool levels middle", "FAIL: expected low or high"},
        {"subtool append", "FAIL: usage: subtool append|insert shape"},
        {"subtool append Blob", "FAIL: unknown shape 'Blob'"},
        {"subtool split", "FAIL: usage: subtool split hidden|masked|unmasked|parts|similar"},
        {"subtool split sideways", "FAIL: expected hidden, masked, unmasked, parts or similar"},
        {"subtool split hidden", "FAIL: there is nothing to split off"},
        {"subtool merge", "FAIL: usage: subtool merge visible [weld] | similar"},
        {"subtool merge all", "FAIL: expected visible or similar"},
        {"subtool merge visible", "FAIL: show at least two subtools"},
        {"subtool project_all", "FAIL: no other visible subtool is within reach"},
        {"subtool extract", "FAIL: subtool extract thickness [smooth 0-100] [double] [tcorner] [tborder]"},
        {"subtool extract 0.02", "FAIL: mask a part first"},
        {"subtool accept", "FAIL: extract a piece first"},
    };
    for (const Case& c : cases) {
        // A new snapshot for each line, so that a change is blamed on the line that made it.
        const Snapshot before(scene);
        EXPECT_EQ(line(c.line), c.reply) << c.line;
        EXPECT_TRUE(Snapshot(scene) == before) << c.line;
    }
    // A box that would carry the points out of the number range.
    Mesh tiny = prim::sphere(1, 6);
    // The sphere is now about 2e-8 wide. Stretching it to 1e31 takes a factor of about 5e38, above
    // the largest float of about 3.4e38, although the box asked for would fit.
    for (vec3& p : tiny.positions) p = p * 1e-8f;
    scene.reset(built(tiny));
    const Snapshot before(scene);
    EXPECT_EQ(line("geometry size 1e31 1e31 1e31"),
              "FAIL: that box is too large: a point would leave the number range. Nothing changed");
    EXPECT_TRUE(Snapshot(scene) == before);

    // Every word but cage asks for the active subtool first.
    scene.active = 9;
    EXPECT_EQ(line("geometry check"), "FAIL: there is no active subtool");
    // The line also lacks its axis, but the absent subtool is reported first.
    EXPECT_EQ(line("geometry delete_side"), "FAIL: there is no active subtool");
    EXPECT_EQ(line("subtool levels"), "FAIL: there is no active subtool");
    // Cage is a setting of the scene, so it works while the active index points past the list.
    EXPECT_EQ(line("geometry cage on"), "Cage on");
}

TEST_F(GeometryWords, RepliesInOrder)
{
    // The order counts: append gives the scene its second subtool, delete_others then finds
    // exactly one to delete, and delete_all comes last. The sphere is made of quads and has no
    // faults, hence the zeros. The merge_tris word is accepted in capitals and without its
    // underscore.
    const std::vector<Case> cases = {
        {"geometry cage on", "Cage on"},
        {"geometry Cage OFF", "Cage off"},
        {"geometry exact off", "booleans rebuild from cells"},
        {"geometry exact on", "booleans cut the polygons (sharp edges)"},
        {"geometry check",
         "check mesh: 0 edges with more than two polygons, 0 open edges, 0 polygons with a point twice, 0 doubled "
         "polygons, 0 unused points, 0 bad points"},
        {"geometry MERGE_TRIS", "0 pairs of triangles became four-sided polygons"},
        {"geometry mergetris", "0 pairs of triangles became four-sided polygons"},
        {"geometry weld", "0 points joined"},
        {"geometry fix", "0 faults mended"},
        {"geometry morv_polish", "Morv Polish done"},
        {"geometry position 1 0 0", "the subtool's middle is there now"},
        {"geometry size 2 4 2", "the subtool is that size now"},
        {"subtool append cube", "added a cube as subtool 2"},
        {"subtool levels high", "every subtool is at its highest level"},
        {"subtool levels low", "every subtool is at its lowest level"},
        {"subtool reorder", "the subtools are in order of size, most polygons first"},
        {"subtool delete_others", "1 other subtool(s) deleted"},
        {"subtool delete_all", "every subtool deleted; a plain sphere is left"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.line), c.reply) << c.line;
    EXPECT_EQ(scene.tools.size(), 1u);
}

// Moving must keep the size and resizing must keep the middle; the levels part then goes from
// freezing to unfreezing and reconstructing.
TEST_F(GeometryWords, BoxAndLevels)
{
    ASSERT_EQ(line("geometry position 1 2 3"), "the subtool's middle is there now");
    // Taken after the move and before the resize. The check that it is still 2 wide shows that
    // position does not scale.
    const vec3 size = scene.toolSize();
    const vec3 c = scene.toolCenter();
    EXPECT_NEAR(c.x, 1, 1e-5f);
    EXPECT_NEAR(c.y, 2, 1e-5f);
    EXPECT_NEAR(c.z, 3, 1e-5f);
    ASSERT_EQ(line("geometry size 1 2 3"), "the subtool is that size now");
    EXPECT_NEAR(scene.toolSize().y, 2, 1e-5f);
    // The middle stays where the move put it while the box around it changes.
    EXPECT_NEAR(scene.toolCenter().z, 3, 1e-5f);
    EXPECT_NEAR(size.x, 2, 1e-5f);

    // Two divisions give three levels. Freezing needs more than one.
    scene.divide(true);
    scene.divide(true);
    EXPECT_EQ(line("geometry freeze"), "the finest level is put aside; the subtool has its lowest level only");
    EXPECT_EQ(line("geometry freeze"), "FAIL: the subtool needs more than one level (and must not be frozen already)");
    // A refused division: still frozen, with the reason.
    scene.divideMaxPolygons = 10;
    const Snapshot before(scene);
    const std::string r = line("geometry unfreeze");
    EXPECT_EQ(r.rfind("FAIL: the levels could not be brought back: ", 0), 0u) << r;
    // A longer reply than the fixed part means that a reason follows the colon.
    EXPECT_GT(r.size(), std::string("FAIL: the levels could not be brought back: ").size());
    EXPECT_TRUE(Snapshot(scene) == before);
    // The detail put aside must survive the failed attempt, since the second try below restores
    // from it.
    EXPECT_FALSE(scene.activeTool()->frozen.faces.empty());
    // Raises the limit again so that the same line can succeed.
    scene.divideMaxPolygons = 64000000;
    EXPECT_EQ(line("geometry unfreeze"), "the levels are back, with the detail");
    EXPECT_EQ(scene.activeTool()->levels.size(), 3u);
    // Leaves the finest level alone, so reconstruct has to work out a lower one and ends with 2
    // levels.
    scene.deleteLower();
    const std::string rec = line("geometry reconstruct");
    EXPECT_EQ(rec.rfind("a lower level is made: 2 levels now, level 1 has ", 0), 0u) << rec;
}

TEST_F(GeometryWords, ArgumentsReachTheOperations)
{
    // Each line against the operation it should run on a twin scene.
    struct Op
    {
        const char* line;
        std::function<void(Scene&)> setup;
        // Returns the operation's count. The loop asks for more than 0, because two operations
        // that both did nothing would also leave equal scenes.
        std::function<int(Scene&)> op;
    };
    auto sphere = [](Scene& s) { s.reset(built(prim::sphere(1, 6))); };
    // The second cube is shifted on all three axes, and addAtEnd puts it right below the first,
    // where the boolean looks for the other solid. The active index is then set back to the first
    // cube.
    auto overlapping = [](Scene& s) {
        s.reset(built(prim::cube(1, 2)));
        Mesh m = prim::cube(1, 2);
        for (vec3& p : m.positions) p += vec3(0.7f, 0.4f, 0.1f);
        s.addAtEnd(built(m));
        s.active = 0;
    };
    // Two spheres with a gap of 0.05 between their surfaces, which lies within the default reach
    // of 0.2 that project_all uses.
    auto two = [](Scene& s) {
        s.reset(built(prim::sphere(1, 6)));
        s.addAtEnd(built(prim::sphere(1.05f, 6)));
        s.active = 0;
    };
    // What the line with 30 and 50 should turn into: the angle is passed as it is, and the
    // sharpness goes from percent to a fraction, 50 to 0.5.
    MorvPolishSet given;
    given.maxAngle = 30;
    given.sharp = 0.5f;
    // Percentages become fractions, so blur 20 is 0.2 and a project_all shell of 1 is 0.01.
    // Arguments left out take the word's defaults, such as a resolution of 96 for boolean and
    // shell, or a polish of 0.2 for remesh_all. Fractions of a resolution are dropped: 64.9
    // becomes 64, while 5.9 and -5 end up at the lower bound of 8.
    const std::vector<Op> ops = {
        {"geometry morv_polish", sphere, [](Scene& s) { return int(s.morvPolish(MorvPolishSet{})); }},
        {"geometry morv_polish 30 50", sphere, [given](Scene& s) { return int(s.morvPolish(given)); }},
        {"geometry morvmesh 48 group blur 20", sphere,
         [](Scene& s) { return s.morvMeshOpts(48, true, false, 0.2f, false, MorvPolishSet{}); }},
        {"geometry boolean sub cells", overlapping, [](Scene& s) { return s.morvBoolean(1, 96); }},
        {"geometry shell 10", sphere, [](Scene& s) { return s.morvShell(0.1f, 96); }},
        // Resolutions out of range are held to it by the operations, not
        // refused: 8 to 400 on the cell grid, 8 to 512 for Remesh All.
        {"geometry shell 10 -5", sphere, [](Scene& s) { return s.morvShell(0.1f, 8); }},
        {"geometry silhouette 5.9", sphere, [](Scene& s) { return s.silhouetteBox(8, 0.3f); }},
        {"geometry silhouette 64.9 0", sphere, [](Scene& s) { return s.silhouetteBox(64, 0); }},
        {"subtool remesh_all 40", sphere, [](Scene& s) { return s.remeshAll(40, 0.2f, true); }},
        {"subtool remesh_all -1e10", sphere, [](Scene& s) { return s.remeshAll(8, 0.2f, true); }},
        {"subtool remesh_all 40 50 nogroups", two, [](Scene& s) { return s.remeshAll(40, 0.5f, false); }},
        {"subtool project_all", two, [](Scene& s) { return s.projectAll(0.2f, 0, 0.1f, 0, false, false, false); }},
        {"subtool project_all 30 0 20 1 outer", two,
         [](Scene& s) { return s.projectAll(0.3f, 0, 0.2f, 0.01f, false, true, false); }},
    };
    for (const Op& o : ops) {
        SCOPED_TRACE(o.line);
        Scene twin;
        o.setup(scene);
        o.setup(twin);
        // Runs on the twin first, which gives the number that the reply has to contain.
        const int n = o.op(twin);
        ASSERT_GT(n, 0);
        const std::string r = line(o.line);
        EXPECT_EQ(r.rfind("FAIL", 0), std::string::npos) << r;
        // The reply to morv_polish holds no count, so that line is judged by the points alone.
        if (std::string(o.line).rfind("geometry morv_polish", 0) != 0) {
            EXPECT_NE(r.find(std::to_string(n)), std::string::npos) << r;
        }
        ASSERT_EQ(scene.tools.size(), twin.tools.size());
        // The active subtool, and the last one (where a new one goes).
        for (const Mesh* m : {&scene.activeTool()->mesh(), &scene.tools.back()->mesh()}) {
            // Picks the twin's matching mesh by comparing addresses. With a single subtool the
            // active one is also the last, and the same pair is compared twice.
            const Mesh& b = m == &scene.activeTool()->mesh() ? twin.activeTool()->mesh() : twin.tools.back()->mesh();
            EXPECT_EQ(m->faces.size(), b.faces.size());
            // Exact equality is wanted: the same operation with the same arguments gives the same
            // floats, and a slightly different argument would show.
            EXPECT_EQ(m->positions, b.positions);
        }
    }
}

TEST_F(GeometryWords, RunningOutOfMemoryFailsWithItsReason)
{
    // Remesh All's grid needs more than is free; Project All cannot have
    // the room it works in. Each says so and changes nothing.
    scene.reset(built(prim::sphere(1, 48)));
    scene.addAtEnd(built(prim::sphere(1.05f, 6)));
    scene.active = 0;
    const Snapshot before(scene);
    // The override is not part of the scene, so it has to be lifted by hand. That happens right
    // after the line, before the checks, so that nothing else runs under it.
    setFreeMemoryOverride(1000);
    const std::string remesh = line("subtool remesh_all 40");
    setFreeMemoryOverride(-1);
    EXPECT_EQ(remesh.rfind("FAIL: Remesh All failed: resolution ", 0), 0u) << remesh;
    EXPECT_NE(remesh.find(" GB of memory; this computer has 0.0 GB free"), std::string::npos) << remesh;
    EXPECT_TRUE(Snapshot(scene) == before);

    // Here the allocation itself fails at a low limit, and the word must turn that into a reply.
    // Passing 0 lifts the limit again.
    setAllocationLimit(8192);
    const std::string project = line("subtool project_all");
    setAllocationLimit(0);
    EXPECT_EQ(project, "FAIL: Project All failed: not enough memory");
    EXPECT_TRUE(Snapshot(scene) == before);
}

TEST_F(GeometryWords, BooleanExactFallsBackWithItsReason)
{
    // An open box on top: the exact cut refuses, cells answer with the reason.
    auto setup = [](Scene& s) {
        Mesh top = prim::cube(1, 2);
        // Taking away one face opens the box. The groups list runs parallel to the faces, so its
        // last entry has to go as well.
        top.faces.pop_back();
        top.groups.pop_back();
        s.reset(built(top));
        Mesh m = prim::cube(1, 2);
        for (vec3& p : m.positions) p += vec3(0.7f, 0.4f, 0.1f);
        s.addAtEnd(built(m));
        s.active = 0;
    };
    setup(scene);
    Scene twin;
    setup(twin);
    std::string why;
    // The refused exact cut gives the reason in why and returns 0. The twin is then used again for
    // the cell method, as the word itself falls back on the same scene.
    ASSERT_EQ(twin.exactBoolean(0, why), 0);
    // The first argument 0 stands for add; sub is 1 in the table of operations above.
    const int n = twin.morvBoolean(0, 200);
    ASSERT_GT(n, 0);
    // The word exact does not forbid the fallback. The line still succeeds, and the reason for
    // using cells stands in brackets at the end.
    EXPECT_EQ(line("geometry boolean add exact 200"),
              "rebuilt from cells: one solid of " + std::to_string(n) + " polygons (" + why + ")");
}
