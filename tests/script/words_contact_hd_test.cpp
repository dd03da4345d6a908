// The `morph`, `contact` and `hd` words: their lines and replies in the
// order they check, and failing lines that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/prim.h"
#include "features/contact_hd.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{

// One row of a table: a script line and the whole reply it must give. The rows of a table run on
// one shared scene, so a row may depend on what the rows above it left behind, and moving a row
// can change the reply that is right for it.
struct Line
{
    const char* line;
    // Holds a string of its own because some replies are joined at run time, such as those that
    // carry the sphere's point count.
    std::string reply;
};

// What a failing line must leave alone.
struct Kept
{
    size_t steps, tools, points;
    std::vector<bool> contacts;
    int hdLevels;
    float strength;
    // Takes the snapshot from the active subtool, so the scene must have one. Points are kept as a
    // count and contacts as their on flags, so a change of coordinates alone does not show up in
    // the comparison.
    explicit Kept(const Scene& s)
        : steps(s.undoStack.size()), tools(s.tools.size()), points(s.activeTool()->mesh().positions.size()),
          hdLevels(s.activeTool()->hdLevels), strength(s.activeTool()->contactStrength)
    {
        // The flags are kept one for each contact entry, so the comparison sees a contact that was
        // switched on or off as well as a list that changed its length.
        for (const ContactPoint& c : s.activeTool()->contacts) contacts.push_back(c.on);
    }
    bool operator==(const Kept& o) const
    {
        // The strength can be compared exactly, since an untouched float is copied without any
        // arithmetic and must come out bit for bit the same.
        return steps == o.steps && tools == o.tools && points == o.points && contacts == o.contacts &&
               hdLevels == o.hdLevels && strength == o.strength;
    }
};

// Runs the lines in order; a failing one must change nothing.
void runLines(Scene& scene, const std::vector<Line>& lines)
{
    ScriptEnv env;
    env.scene = &scene;
    for (const Line& l : lines) {
        // Taken before each line, because only the reply tells whether the line failed, and by
        // then the scene could already have changed.
        const Kept before(scene);
        EXPECT_EQ(scripttest::reply(env, l.line), l.reply) << l.line;
        // Searching backward from position 0 can only match at the very start, so this asks
        // whether the reply begins with "FAIL: ". A reply such as "no morph target" is an ordinary
        // answer, and its line is not held to the rule of changing nothing.
        if (l.reply.rfind("FAIL: ", 0) == 0) {
            EXPECT_TRUE(Kept(scene) == before) << l.line;
        }
    }
}

// Builds a new sphere on each call, so two scenes that are filled from it start with equal meshes
// and can be compared after different calls.
Mesh sphere()
{
    Mesh m = prim::sphere(1.0f, 6);
    m.topologyChanged();
    return m;
}

}  // namespace

TEST(MorphWord, LinesAndRepliesInCheckOrder)
{
    Scene scene;
    scene.reset(sphere());
    // Read once before the table runs: the replies for storing and for info must both name the
    // number of points the sphere started with.
    const std::string points = std::to_string(scene.activeTool()->mesh().positions.size());
    const std::string usage = "FAIL: usage: morph store|switch|delete|blend amount(-100 to 100)|info";
    // The same line appears twice to fix the order of the checks. With nothing stored, "morph
    // bogus" is told that there is no target; once a shape is stored, it is told which words are
    // expected. Info without a target is an answer, not a failure. A blend beyond the range is cut
    // to it instead of refused, so 300 gives 200%.
    runLines(scene, {
                        {"morph", usage},
                        {"morph store extra more", usage},
                        {"morph info", "no morph target"},
                        {"morph switch", "FAIL: there is no morph target. Run morph store first"},
                        {"morph bogus", "FAIL: there is no morph target. Run morph store first"},
                        {"morph delete", "FAIL: there is no morph target"},
                        {"morph diff", "FAIL: store a morph target first"},
                        {"morph project", "FAIL: store a morph target first"},
                        {"morph STORE", "stored the shape of level 1 as the morph target (" + points + " points)"},
                        {"morph info", "morph target of level 1, " + points + " points"},
                        {"morph diff", "FAIL: nothing has moved since the morph target was stored"},
                        {"morph bogus", "FAIL: expected store, switch, delete, blend or info"},
                        {"morph blend", "FAIL: usage: morph blend amount   (100 = all the way to the stored shape)"},
                        {"morph blend 300", "moved 200% of the way to the morph target"},
                        {"morph blend -40", "moved -40% of the way to the morph target"},
                        {"morph switch", "switched: the model has the stored shape, and the shape it had is stored"},
                        {"morph project", "every point brought onto the stored shape"},
                        {"morph delete", "morph target deleted"},
                    });
    // A target of another level: named, but not usable.
    scene.morphStore();
    // The level is stored counting from 0 and shown counting from 1: the target stored at level 0
    // was reported as level 1, so a 1 here reads as level 2. The point count still fits, so the
    // level number alone makes the target unusable.
    scene.activeTool()->morphLevel = 1;
    runLines(scene, {
                        {"morph info", "morph target of level 2, " + points + " points (go to that level to use it)"},
                        {"morph switch",
                         "FAIL: the morph target belongs to another level or an older shape of this subtool"},
                    });
}

TEST(ContactWord, LinesAndRepliesInCheckOrder)
{
    Scene scene;
    scene.reset(sphere());
    Mesh other = sphere();
    for (vec3& p : other.positions) p += vec3(2.5f, 0, 0);
    other.topologyChanged();
    scene.add(std::move(other));
    // Makes the first sphere active whatever add chose, so that the contact has the second one to
    // tie to. The replies count subtools from 1, which makes index 1 "subtool 2".
    scene.active = 0;
    const std::string usage = "FAIL: usage: contact 1|2|3 x y z | delete | strength 0-100 | apply";
    // The strength is cut to its range, so 250 becomes 100 and -5 becomes 0, while a contact
    // number outside 1, 2 and 3, or between them like 0.5, is refused. The number of words is
    // checked before their values. Apply fails both before a contact is tied and after the
    // contacts are deleted, which shows that delete really clears them.
    runLines(scene, {
                        {"contact", usage},
                        {"contact apply", "FAIL: there are no contact points"},
                        {"contact strength", "FAIL: usage: contact strength 0-100"},
                        {"contact strength 250", "strength 100"},
                        {"contact Strength 40", "strength 40"},
                        {"contact strength -5", "strength 0"},
                        {"contact strength 100", "strength 100"},
                        {"contact 1 1 0", usage},
                        {"contact 1 1 0 0 0", usage},
                        {"contact 4 1 0 0", "FAIL: contact 1, 2 or 3"},
                        {"contact 0.5 1 0 0", "FAIL: contact 1, 2 or 3"},
                        {"contact 2 x 0 0", "FAIL: 'x' is not a number"},
                        {"contact 2 1.2 0 0", "contact 2 tied to subtool 2"},
                        {"contact apply", "the subtool follows by 1 contact point(s)"},
                        {"contact DELETE", "contact points deleted"},
                        {"contact apply", "FAIL: there are no contact points"},
                    });
    // The word takes a percentage but the field holds a fraction, so the last strength set, 100,
    // is stored as 1.0.
    EXPECT_EQ(scene.activeTool()->contactStrength, 1.0f);
    // Hides the only other subtool. It is still in the list, so the refusal below depends on its
    // being shown and not on its being there.
    scene.tools[1]->visible = false;
    runLines(scene, {{"contact 1 1.2 0 0", "FAIL: there is no other shown subtool to tie to"}});
}

TEST(HdWord, LinesAndRepliesInCheckOrder)
{
    Scene scene;
    scene.reset(sphere());
    const std::string usage = "FAIL: usage: hd divide | hd sculpt x y z [level] [square]";
    // The fifth divide repeats "4 HD level(s)" without failing: the count stops at 4 and the reply
    // states what there is. Sculpting first asks for an HD level and only later reads the
    // coordinates, so the row with the bad number has to come after the divides.
    runLines(scene, {
                        {"hd", usage},
                        {"hd bogus", usage},
                        {"hd sculpt 0 1", usage},
                        {"hd sculpt 0 1 0", "FAIL: add an HD level first (hd divide)"},
                        {"hd divide", "1 HD level(s)"},
                        {"hd Divide", "2 HD level(s)"},
                        {"hd divide", "3 HD level(s)"},
                        {"hd divide", "4 HD level(s)"},
                        {"hd divide", "4 HD level(s)"},
                        {"hd sculpt 0 y 0", "FAIL: 'y' is not a number"},
                    });
    // Two levels: no HD level is added.
    SubTool& t = *scene.activeTool();
    // Only the list of levels grows here. The four HD levels from the table above stay set, which
    // is why the sculpt line gets past the request to divide first and fails for another reason.
    t.levels.push_back(t.levels[0]);
    t.fixLevelLists();
    runLines(scene, {{"hd divide", "FAIL: Geometry HD works on a subtool with one level"},
                     {"hd sculpt 0 1 0", "FAIL: nothing to divide there"}});

    // Nothing long enough to divide: three points in one place.
    Mesh dot;
    for (int i = 0; i < 3; ++i) dot.addVertex(vec3(0, 0, 0));
    dot.addFace(0, 1, 2, -1, 0);
    dot.topologyChanged();
    Scene flat;
    flat.reset(dot);
    // Set directly so that the line passes the check for an HD level and reaches the one for edges
    // that are too short.
    flat.activeTool()->hdLevels = 1;
    runLines(flat, {{"hd sculpt 0 0 0", "FAIL: nothing to divide there"}});
}

TEST(HdWord, SculptPassesPointLevelAndRegion)
{
    // The level handed to the direct call and the level named in the reply are separate fields
    // because they can differ. With three HD levels, asking for 9 passes 9 on but reports level 3;
    // leaving the level out means 3.
    struct Case
    {
        const char* line;
        int level;
        bool round;
        int shown;
    };
    const Case cases[] = {
        {"hd sculpt 0 1 0", 3, true, 3},         {"hd sculpt 0 1 0 2", 2, true, 2},
        {"hd sculpt 0 1 0 9", 9, true, 3},       {"hd sculpt 0 1 0 square", 3, false, 3},
        {"hd sculpt 0 1 0 1 SQUARE", 1, false, 1},
    };
    for (const Case& c : cases) {
        // Both scenes are rebuilt for each case. Otherwise points added by one case would already
        // divide the spot that the next one sculpts, and its count would come out different.
        Scene scene, twin;
        scene.reset(sphere());
        twin.reset(sphere());
        scene.activeTool()->hdLevels = twin.activeTool()->hdLevels = 3;
        ScriptEnv env;
        env.scene = &scene;
        const std::string reply = scripttest::reply(env, c.line);
        // Makes the same stroke on the twin without the script. The number of points it adds
        // becomes the number expected in the reply, so the test needs no fixed count.
        const int added = twin.sculptHD(vec3(0, 1, 0), c.level, c.round, hd::kBudget);
        // Stops the test if nothing was added, as two untouched meshes would compare equal and
        // prove nothing about the arguments.
        ASSERT_GT(added, 0) << c.line;
        EXPECT_EQ(reply, fmt("%d points added round the point (HD level %d)", added, c.shown)) << c.line;
        EXPECT_EQ(scene.activeTool()->mesh().faces, twin.activeTool()->mesh().faces) << c.line;
    }
}
