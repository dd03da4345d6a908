// The mannequin, curve and insert words.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ops/figure.h"
#include "script/script.h"
#include "tests/ops/mesh_checks.h"
#include "tests/script/line_reply.h"

namespace {

// Sends mannequin, curve and insert lines to a scene that starts with one sphere, and checks the
// reply along with the subtools and settings it leaves. Refusals are compared word for word, while
// replies with measured lengths and polygon counts are matched by pattern or by their beginning.
// Curve and insert put the new part right below the active subtool and leave that one active; the
// mannequin becomes active itself. The last test relies on both rules in one script, where the
// parts are laid on the mannequin made first.
struct GenerateWords : ::testing::Test
{
    Scene scene;  // one sphere of radius 1
    ScriptEnv env;
    // Stays at 0 as long as parts are added to the open project, and goes up when a new project
    // replaces it.
    int refreshed = 0;
    void SetUp() override
    {
        env.scene = &scene;
        env.refresh = [this] { ++refreshed; };
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
};

// A text shorter than the start simply compares as different, because compare cuts the range to
// the length of the text.
bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// Some replies are this text with a hint about the points added at the end, so those cases build
// their expected text from it.
const char* const kCurveUsage =
    "FAIL: usage: curve strap|rope|chain|tube|own size  x y z  x y z ...  [closed] [free] [thickness t]";
const char* const kInsertUsage =
    "FAIL: usage: insert stud|spike|ring|buckle|plate|tassel|own size x y z | create [set] | select n | "
    "variations v | projection v | mesh | tri|weld|stretch on|off | overlap v | curve_res n | max_bend degrees";
// Holds the reason alone; the checks put the FAIL prefix in front.
const char* const kNoBrush =
    "there is no insert brush of your own yet: Brush > Create Insert Brush makes one from the subtool in hand";

}  // namespace

// Covers the lines that build nothing: refusals and changes of the insert settings.
TEST_F(GenerateWords, RefusalsAndSettings)
{
    // Two parts give select a range to check. Their meshes are empty, so the own kind gets as far
    // as the part itself and fails there, rather than on an empty list.
    scene.insertParts.push_back({"A", Mesh()});
    scene.insertParts.push_back({"B", Mesh()});
    struct Case
    {
        const char* line;
        std::string reply;
    };
    // The lines run in order on one scene, and the settings they leave are read after the loop.
    // Numbers that stand for a count or an index lose their fraction: select 2.7 picks part 2, and
    // curve_res 8.9 sets 8. Out of range values are refused, not pulled to the nearest bound.
    // Setting names are accepted in any case, but curve_res needs its underscore.
    const Case cases[] = {
        {"curve", kCurveUsage},
        {"curve rope", kCurveUsage},
        {"curve rope 0.05 0 1 0", std::string(kCurveUsage) + "  (a size, then three numbers per point, at least two points)"},
        {"curve rope 0.05 0 1 0 1 0", std::string(kCurveUsage) + "  (a size, then three numbers per point, at least two points)"},
        {"curve strap 0.2 0 1 0 1 1 0 thickness 0", "FAIL: thickness must be above 0"},
        {"curve strap 0.2 0 1 0 1 1 0 thickness", "FAIL: thickness needs a number"},
        {"curve strap 0.2 0 1 0 1 1 0 thickness x", "FAIL: 'x' is not a number"},
        {"curve strap x 0 1 0 1 1 0", "FAIL: 'x' is not a number"},
        {"curve strap 0.2 0 1 0 1 1 y", "FAIL: 'y' is not a number"},
        {"curve cord 0.1 0 1 0 1 0 0", "FAIL: unknown kind 'cord'. Use strap, rope, chain, tube or own"},
        {"curve own 0.1 0 1 0 1 0 0", "FAIL: the part has no polygons"},
        {"curve tube 0.1 0 1 0 1 0 0 closed", "FAIL: a closed path needs at least three points"},
        {"curve tube 0 0 1 0 1 0 0", "FAIL: size must be above 0"},
        {"insert", kInsertUsage},
        {"insert stud 0.1 0 1", kInsertUsage},
        {"insert stud 0.1 0 1 0 9", kInsertUsage},
        {"insert ring 0 0 1 0", "FAIL: size must be above 0"},
        {"insert cube 0.1 0 1 0", "FAIL: unknown part 'cube'. Use stud, spike, ring, buckle, plate, tassel"},
        {"insert own 0.1 0 1 0", "FAIL: the part could not be made"},
        {"insert select 3", "FAIL: your insert brush has 2 part(s)"},
        {"insert select 0", "FAIL: your insert brush has 2 part(s)"},
        {"insert select", "FAIL: usage: insert select n"},
        {"insert select 2.7", "part 2 of 2: B"},
        {"insert overlap 1", "FAIL: overlap is 0 to 0.9"},
        {"insert overlap 0.5", "overlap 0.5"},
        {"insert projection 2", "FAIL: projection is 0 to 1"},
        {"insert Variations 0.25", "variations 0.25"},
        {"insert variations", "FAIL: usage: insert variations|projection v (0 to 1)"},
        {"insert weld off", "weld off"},
        {"insert TRI on", "tri on"},
        {"insert stretch maybe", "FAIL: expected on or off, got 'maybe'"},
        {"insert curve_res 33", "FAIL: curve res is 1 to 32"},
        {"insert curve_res 8.9", "curve res 8"},
        {"insert curveres 8", kInsertUsage},
        {"insert max_bend 181", "FAIL: max bend is 0 to 180 degrees"},
        {"insert max_bend 45", "max bend 45 degrees"},
        {"insert create all", "FAIL: the second word can only be set"},
        {"insert create set x", "FAIL: usage: insert create [set]"},
        {"insert mesh 1", "FAIL: usage: insert mesh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    // Parts are counted from 1 in a line and from 0 in the scene, so part 2 is index 1.
    EXPECT_EQ(scene.insertPart, 1);
    EXPECT_FLOAT_EQ(scene.insertOverlap, 0.5f);
    EXPECT_FLOAT_EQ(scene.insertVariations, 0.25f);
    // The refused value 2 left this at 0.
    EXPECT_FLOAT_EQ(scene.insertProjection, 0.0f);
    EXPECT_EQ(scene.insertWeld, 0);
    EXPECT_EQ(scene.insertTriParts, 1);
    EXPECT_EQ(scene.insertCurveRes, 8);
    EXPECT_FLOAT_EQ(scene.insertMaxBend, 45.0f);
    // Changing a setting is not an undo step and adds no subtool.
    EXPECT_EQ(scene.tools.size(), 1u);
    EXPECT_TRUE(scene.undoStack.empty());

    // With no parts at all the same lines must give another reason, one that tells the user how to
    // make a part.
    scene.insertParts.clear();
    EXPECT_EQ(line("insert own 0.1 0 1 0"), std::string("FAIL: ") + kNoBrush);
    EXPECT_EQ(line("curve own 0.1 0 1 0 1 0 0"), std::string("FAIL: ") + kNoBrush);
}

TEST_F(GenerateWords, CurvesAndInsertsKeepTheActiveSubtool)
{
    struct Case
    {
        const char* line;
        const char* reply;  // a pattern
        const char* name;
    };
    // The words free, closed and thickness may stand between the points, and the numbers around
    // them still form one list. The chain's three points with closed make a triangle 1 + 1 + 1.41
    // = 3.41 long, which shows that the closing side is counted. An open path would be 2 long.
    const Case cases[] = {
        {"curve rope 0.05 1 0 0 0 1 0",
         R"(added a rope as subtool 2 "Rope": 1\.[0-9]+ long, [0-9]+ polygons\. Subtool 1 is still the active one)", "Rope"},
        {"curve STRAP 0.05 1 0 0 thickness 0.01 0 1 0",
         R"(added a strap as subtool 2 "Strap": 1\.[0-9]+ long, [0-9]+ polygons\. Subtool 1 is still the active one)",
         "Strap"},
        {"curve chain 0.1 free 0 0 0 1 0 0 closed 1 1 0",
         R"(added a chain as subtool 2 "Chain": 3\.[0-9]+ long, [0-9]+ links, [0-9]+ polygons\. Subtool 1 is still the active one)",
         "Chain"},
        {"insert stud 0.1 0 2 0", R"(added a stud as subtool 2 \(864 polygons\)\. Subtool 1 is still the active one)",
         "Stud"},
        {"insert Tassel 0.1 0 2 0", R"(added a tassel as subtool 2 \([0-9]+ polygons\)\. Subtool 1 is still the active one)",
         "Tassel"},
    };
    size_t tools = 1;
    for (const Case& c : cases) {
        const std::string reply = line(c.line);
        EXPECT_TRUE(std::regex_match(reply, std::regex(c.reply))) << c.line << "\n" << reply;
        // The counter goes up inside the check, which evaluates its argument once, so each line
        // must add exactly one subtool.
        ASSERT_EQ(scene.tools.size(), ++tools) << reply;
        EXPECT_EQ(scene.active, 0);
        // The newest part is at index 1 each time, right below the active sphere, and pushes the
        // earlier ones down.
        EXPECT_EQ(scene.tools[1]->name, c.name);
        EXPECT_TRUE(meshcheck::closedAndWound(scene.tools[1]->mesh())) << c.line;
    }
}

TEST_F(GenerateWords, MannequinWords)
{
    struct Case
    {
        const char* line;
        const char* reply;
    };
    // Detail is refused outside 64 to 400. The kind may come before the height, as in female -1,
    // and the height is still read and checked.
    const Case refused[] = {
        {"mannequin tall", "FAIL: 'tall' is not a number"},
        {"mannequin detail", "FAIL: detail needs a number"},
        {"mannequin detail 500", "FAIL: detail must be 64 to 400"},
        {"mannequin female -1", "FAIL: height must be above 0"},
        {"mannequin 2 detail x", "FAIL: 'x' is not a number"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(line(c.line), c.reply) << c.line;
    EXPECT_EQ(scene.tools.size(), 1u);

    // Height, kind and detail come in free order and in any case. When several kinds are given the
    // last one counts, so male female makes a female figure.
    const std::string reply = line("mannequin 1.8 FEMALE detail 64 male female");
    // The pattern has to match the whole reply, so text added at either end fails here as well.
    EXPECT_TRUE(std::regex_match(
        reply, std::regex(R"(female mannequin as subtool 2: [0-9]+ polygons, 1\.8 tall, head 0\.[0-9]+ \([0-9]\.[0-9]{2} )"
                          R"(heads tall\), chin at 1\.[0-9]+, shoulders 0\.[0-9]+ wide, waist 0\.[0-9]+, hips )"
                          R"(0\.[0-9]+, crotch at 0\.[0-9]+, arm span 1\.[0-9]+\. It stands on y = 0 and faces \+z)")))
        << reply;
    ASSERT_EQ(scene.tools.size(), 2u);
    EXPECT_EQ(scene.active, 1);
    EXPECT_EQ(scene.tools[1]->name, "Mannequin");
    // The pattern accepts any polygon count; this ties the number in the reply to the mesh that
    // was made.
    EXPECT_NE(reply.find(std::to_string(scene.tools[1]->mesh().faceCount()) + " polygons"), std::string::npos);
    vec3 lo, hi;
    scene.tools[1]->mesh().bounds(lo, hi);
    // The height asked for is the real extent along y.
    EXPECT_NEAR(hi.y - lo.y, 1.8f, 1e-5f);
    EXPECT_EQ(scene.undoStack.back()->label, "Append");

    // A new project asks for saved work first, unless forced.
    ASSERT_TRUE(scene.modified);
    EXPECT_EQ(line("mannequin new detail 64"),
              "FAIL: the open project has unsaved changes. Save it first, or add the word force");
    EXPECT_EQ(scene.tools.size(), 2u);
    // Neither adding a mannequin nor the refused line above replaced the project, so the hook has
    // not run.
    EXPECT_EQ(refreshed, 0);
    // Without new, the word force does not replace anything; the figure is added as the third
    // subtool.
    EXPECT_TRUE(startsWith(line("mannequin force detail 64"), "neutral mannequin as subtool 3: "));
    EXPECT_EQ(scene.tools.size(), 3u);
    EXPECT_TRUE(startsWith(line("mannequin new force male detail 64"), "male mannequin as subtool 1: "));
    ASSERT_EQ(scene.tools.size(), 1u);
    EXPECT_EQ(scene.tools[0]->name, "Mannequin");
    // A forced new project starts without undo steps and unmodified, with the mannequin as its one
    // subtool.
    EXPECT_TRUE(scene.undoStack.empty());
    EXPECT_FALSE(scene.modified);
    EXPECT_EQ(refreshed, 1);
}

TEST_F(GenerateWords, MannequinAloneIsNeutralTwoTallAtDetail200)
{
    const std::string reply = line("mannequin");
    EXPECT_TRUE(startsWith(reply, "neutral mannequin as subtool 2: ")) << reply;
    EXPECT_NE(reply.find(" polygons, 2 tall, head "), std::string::npos) << reply;
    ASSERT_EQ(scene.tools.size(), 2u);
    EXPECT_EQ(scene.active, 1);
    // Builds the figure directly with the values that the plain word should fill in: height 2,
    // neutral, detail 200. Equal face counts show that the same detail was used, which the reply
    // does not state.
    Mesh same;
    std::string error;
    ASSERT_TRUE(figure::mannequin(2, "neutral", 200, same, error));
    EXPECT_EQ(scene.tools[1]->mesh().faceCount(), same.faceCount());
}

TEST_F(GenerateWords, ScriptEndToEnd)
{
    // The sphere, mannequin, strap, chain and stud make the five subtools that expect asks for.
    // The undo then takes back the stud, the last part added.
    const ScriptResult r = runScript(env,
                                     "mannequin 1.8 female\n"
                                     "curve strap 0.04  0.2 1.07 0  0 1.07 0.2  -0.2 1.07 0  0 1.07 -0.2  closed\n"
                                     "curve chain 0.05 free closed  0.5 1 0  0.5 1.3 0  0.8 1.15 0\n"
                                     "insert stud 0.03 0 1.5 0.3\n"
                                     "expect subtools = 5\n"
                                     "undo\n");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, 6);
    // Log entries begin with the number of the script line, so the strap is reported under 2.
    EXPECT_NE(r.log.find("2 ok: added a strap as subtool 3 \"Strap\": "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Subtool 2 is still the active one"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("5 ok: subtools is 5 (= 5)"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("done: 6 command(s), 0 error(s)"), std::string::npos) << r.log;
    // The stud is undone; the mannequin stays active above the later parts.
    ASSERT_EQ(scene.tools.size(), 4u);
    // The strap and then the chain were each put right below the mannequin, so the later chain
    // stands above the strap.
    const char* names[] = {"Sphere", "Mannequin", "Chain", "Strap"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(scene.tools[i]->name, names[i]);
    EXPECT_EQ(scene.active, 1);
    EXPECT_EQ(scene.tools[0]->mesh().faceCount(), 6u * 48 * 48);
    // The chain's count must be a whole multiple of 192. Zero would pass that too, so the next
    // check asks for at least some polygons.
    EXPECT_EQ(scene.tools[2]->mesh().faceCount() % 192, 0u);
    EXPECT_GT(scene.tools[2]->mesh().faceCount(), 0u);
    EXPECT_GT(scene.tools[3]->mesh().faceCount(), 0u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_TRUE(meshcheck::closedAndWound(scene.tools[i]->mesh())) << names[i];
    // The strap lies round the waist: its points sit near the body's surface.
    const Mesh& body = scene.tools[1]->mesh();
    const Mesh& strap = scene.tools[3]->mesh();
    // Looks at one point in seven. The limit of 0.04 equals the size given to the strap in the
    // script.
    for (size_t v = 0; v < strap.positions.size(); v += 7)
        EXPECT_LT(length(body.closestPoint(strap.positions[v]) - strap.positions[v]), 0.04f);
}
