// The visibility, polygroups and extract words: each line against the scene
// operation it stands for, run on a twin scene; a failing line changes
// nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "core/screen_view.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
// A sphere in two polygroups (0 and 1 by the side of x), half masked, with
// its last 10 faces hidden.
Mesh fixture()
{
    Mesh m = prim::sphere(1, 6);
    // Must run before the loops, which write mask per point and groups per face by index.
    m.ensureAttributes();
    // Only 0 and 1 are used, so a point is either fully masked or not masked at all. That matters
    // to the words that act on fully masked polygons.
    for (size_t i = 0; i < m.positions.size(); ++i) m.mask[i] = m.positions[i].y > 0.2f ? 1.0f : 0.0f;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        // The first corner alone decides the side, so a face across the middle still gets one
        // group; x of exactly 0 goes to group 0.
        m.groups[f] = m.positions[size_t(m.faces[f][0])].x > 0 ? 1 : 0;
        // Adding 10 to f instead of taking it from the size avoids an unsigned wrap on a mesh of
        // fewer than 10 faces. The hidden bit shares the integer with the group number, so it is
        // added after the number is set; a plain assignment later would show the face again.
        if (f + 10 >= m.faces.size()) m.groups[f] |= kHiddenBit;
    }
    return m;
}

// Rebuilds the count sentence from the mesh, so 10 hidden faces out of 200 give "190 of 200
// polygons show". It reads the active subtool at the moment of the call, so it must run after the
// operation it describes.
std::string shows(const Scene& s)
{
    const Mesh& m = s.activeTool()->mesh();
    return std::to_string(m.faces.size() - m.hiddenCount()) + " of " + std::to_string(m.faces.size()) +
           " polygons show";
}

// Two scenes start from the same mesh. The script line runs on scene and the matching operation is
// called directly on twin, so equal results show that the word passes the right arguments without
// any counts written into the test.
struct VisWords : ::testing::Test
{
    Scene scene, twin;
    Camera camera;
    RenderSettings view;
    ScriptEnv env;
    void SetUp() override { start(fixture()); }
    // Puts both scenes back to the same mesh, turns the mask display off and restores the pointers
    // in env, including a camera that a test has cleared. It does not touch env.brush, so a brush
    // switch stays as the last line left it.
    void start(const Mesh& m)
    {
        scene.reset(m);
        twin.reset(m);
        view.mask = 0;
        env.scene = &scene;
        env.camera = &camera;
        env.view = &view;
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Built from the same camera and aspect that env holds, so a shape given to the twin covers
    // the same polygons as the one in the script line.
    ScreenView screen() const { return screenView(camera, env.aspect); }
};

using Twin = std::function<std::string(Scene&, const ScreenView&)>;
// The twin function both changes the twin scene and returns the reply. Rows that expect a failure
// leave the scene alone, so the comparison afterwards also proves that the failing line changed
// nothing.
struct Case
{
    const char* line;
    Twin twin;  // does on the twin what the line should do; the reply expected
};

// n, the text and the count sentence taken after n.
std::string counted(int n, const char* text, const Scene& s)
{
    // The operation is passed as the argument n, so it has finished before this body calls shows.
    // Written as one expression with +, the two calls could run in either order and the sentence
    // might describe the scene before the change.
    return std::to_string(n) + text + shows(s);
}

std::string fail(const std::string& text)
{
    return "FAIL: " + text;
}

std::vector<vec2> rect(float x0, float y0, float x1, float y1)
{
    // Corners go round the edge in order, so the outline does not cross itself. hideScreen takes a
    // list of points for a box and a lasso alike.
    return {vec2(x0, y0), vec2(x1, y0), vec2(x1, y1), vec2(x0, y1)};
}
}  // namespace

TEST_F(VisWords, LinesAgainstTheirOperations)
{
    using V = const ScreenView&;
    const std::string visUsage =
        "usage: visibility box x0 y0 x1 y1 [hide] | lasso x y x y x y ... [hide] | invert | all | masked | unmasked | "
        "delete_hidden | info";
    const std::string groupsUsage =
        "usage: polygroups auto | normals [degrees] | masked | visible | isolate <n|at x y> | mask <n|at x y> [others] "
        "| split | brush on|off | info";
    // Each row starts from a fresh fixture, so rows can be added or moved freely.
    const Case cases[] = {
        {"visibility", [&](Scene&, V) { return fail(visUsage); }},
        {"visibility sideways", [&](Scene&, V) { return fail(visUsage); }},
        {"visibility info", [](Scene& s, V) { return shows(s); }},
        {"visibility all",
         [](Scene& s, V) { return counted(s.showAll(), " polygons shown again; ", s); }},
        {"visibility Show_All",
         [](Scene& s, V) { return counted(s.showAll(), " polygons shown again; ", s); }},
        {"visibility invert",
         [](Scene& s, V) {
             // A statement of its own, so that the count sentence describes the turned scene.
             s.invertVisible();
             return "what showed is hidden, what was hidden shows; " + shows(s);
         }},
        {"visibility masked",
         [](Scene& s, V) { return counted(s.hideMasked(true), " polygons hidden; ", s); }},
        {"visibility unmasked",
         [](Scene& s, V) { return counted(s.hideMasked(false), " polygons hidden; ", s); }},
        {"visibility grow",
         [](Scene& s, V) { return counted(s.visGrow(false), " polygons changed; ", s); }},
        {"visibility delete_hidden",
         [](Scene& s, V) {
             // The count is stored first because the next expression reads how many faces are
             // left, and that is only right after the deletion.
             const int n = s.deleteHidden();
             return std::to_string(n) + " hidden polygons deleted; " +
                    std::to_string(s.activeTool()->mesh().faces.size()) + " polygons left";
         }},
        {"visibility box 0.3 0.2 0.7 0.8 hide",
         [](Scene& s, V v) {
             // The last argument picks the side: true hides what is inside the shape, false hides
             // everything else. "show" in the row below means false, the same as a lasso with no
             // closing word.
             return counted(s.hideScreen(v, rect(0.3f, 0.2f, 0.7f, 0.8f), true), " polygons hidden; ", s);
         }},
        {"visibility box 0.3 0.2 0.7 0.8 show",
         [](Scene& s, V v) {
             return counted(s.hideScreen(v, rect(0.3f, 0.2f, 0.7f, 0.8f), false),
                            " polygons hidden, what was inside stays; ", s);
         }},
        {"visibility box 0.3 0.2 0.7", [](Scene&, V) { return fail("usage: visibility box x0 y0 x1 y1 [hide]"); }},
        {"visibility box hide", [](Scene&, V) { return fail("usage: visibility box x0 y0 x1 y1 [hide]"); }},
        {"visibility box 0 0 0.05 0.05",
         [](Scene&, V) { return fail("no polygon that shows is wholly inside that shape. Check the camera"); }},
        {"visibility lasso 0.3 0.2 0.7 0.2 0.5 0.9",
         [](Scene& s, V v) {
             // Three points are the fewest a lasso accepts; the row with two points expects the
             // usage text.
             return counted(s.hideScreen(v, {vec2(0.3f, 0.2f), vec2(0.7f, 0.2f), vec2(0.5f, 0.9f)}, false),
                            " polygons hidden, what was inside stays; ", s);
         }},
        {"visibility lasso 0.3 0.2 0.7 0.2",
         [](Scene&, V) { return fail("usage: visibility lasso x y  x y  x y ... [hide]   (three or more points)"); }},
        {"polygroups sideways", [&](Scene&, V) { return fail(groupsUsage); }},
        {"polygroups auto",
         [](Scene& s, V) { return std::to_string(s.groupsAuto()) + " group(s): one for each separate piece"; }},
        {"polygroups normals",
         [](Scene& s, V) {
             // With no angle typed the word uses 30 degrees. The row below shows that 200 is
             // refused rather than clamped to 179.
             return std::to_string(s.groupsByNormals(30)) +
                    " group(s): neighbours within 30 degrees of each other share one";
         }},
        {"polygroups normals 200", [](Scene&, V) { return fail("the angle must be 1 to 179 degrees"); }},
        {"polygroups masked",
         [](Scene& s, V) {
             // Grouping changes the number of groups, so it must finish before groupCount is read
             // for the reply.
             const int n = s.groupMasked();
             return "the " + std::to_string(n) + " masked polygons are a new group; " + std::to_string(s.groupCount()) +
                    " group(s) now";
         }},
        {"polygroups maskedclear",
         [](Scene& s, V) {
             // The group is made from the mask, so the mask may be cleared only afterwards; in the
             // other order there would be nothing left to group.
             const int n = s.groupMasked();
             s.maskClear();
             return "the " + std::to_string(n) + " masked polygons are a new group and the mask is cleared";
         }},
        {"polygroups visible",
         [](Scene& s, V) {
             const int n = s.groupVisible();
             return "the " + std::to_string(n) + " polygons that show are a new group; " +
                    std::to_string(s.groupCount()) + " group(s) now";
         }},
        {"polygroups cover 1",
         [](Scene& s, V) {
             // The typed 1 is below the lowest coverage of 2, so it is raised to 2 percent, 0.02.
             // The second argument is 1 when no cluster is typed.
             const int n = s.groupVisibleCover(0.02f, 1);
             return std::to_string(n) + " polygons regrouped; " + std::to_string(s.groupCount()) + " group(s) now";
         }},
        {"polygroups cover", [](Scene&, V) { return fail("polygroups cover coverage(2-100) [cluster 0-100]"); }},
        {"polygroups mergestray",
         [](Scene& s, V) {
             // 0.25 is what the word uses when nothing follows it.
             const int n = s.groupsMergeStray(0.25f);
             return std::to_string(n) + " polygons of stray groups joined their neighbours; " +
                    std::to_string(s.groupCount()) + " group(s) now";
         }},
        {"polygroups isolate 1",
         [](Scene& s, V) {
             s.isolateGroup(1);
             return "group 1: " + shows(s);
         }},
        {"polygroups isolate 42", [](Scene&, V) { return fail("there is no such group, or it is all there is"); }},
        {"polygroups isolate at 0.01 0.01", [](Scene&, V) { return fail("the model is not under that place in the view"); }},
        {"polygroups mask 1 others",
         [](Scene& s, V) {
             // The second argument of maskGroup turns the choice round: true masks everything
             // except the group. It returns the number of masked points, not polygons.
             return "everything but group 1 is masked (" + std::to_string(s.maskGroup(1, true)) + " points)";
         }},
        {"polygroups mask 1",
         [](Scene& s, V) { return "group 1 is masked (" + std::to_string(s.maskGroup(1, false)) + " points)"; }},
        {"polygroups mask 42", [](Scene&, V) { return fail("there is no such group"); }},
        {"polygroups split",
         [](Scene& s, V) {
             // The split changes the list of subtools, so it runs before tools.size() is read.
             const int n = s.splitGroups();
             return "split into " + std::to_string(n) + " subtools, one for each group (" +
                    std::to_string(s.tools.size()) + " subtools now)";
         }},
        {"polygroups brush on", [](Scene&, V) { return std::string("strokes stay in the polygroup they start on"); }},
        {"polygroups brush", [](Scene&, V) { return fail("usage: polygroups brush on|off"); }},
        {"polygroups morvsub",
         [](Scene& s, V) {
             return std::to_string(s.groupAsMorvSub()) +
                    " shown polygons are a cutting group: MorvMesh cuts them out of the rest";
         }},
        {"extract", [](Scene&, V) { return fail("usage: extract thickness"); }},
    };
    for (const Case& c : cases) {
        // Adds the script line to each failure message in this pass, since the checks below do not
        // name it.
        SCOPED_TRACE(c.line);
        // Besides undoing the last row's edits, this must leave the undo stack empty, or the check
        // at the end of the loop would fail for a row that follows a successful one.
        start(fixture());
        const std::string got = line(c.line);
        // The twin's operation runs inside this check, so the two meshes are fetched only after
        // it. A split can change which subtool is active, and references taken earlier could then
        // point at the wrong mesh.
        EXPECT_EQ(got, c.twin(twin, screen()));
        const Mesh &a = scene.activeTool()->mesh(), &b = twin.activeTool()->mesh();
        // The hidden bit is stored in groups, so this one comparison covers visibility as well as
        // group numbers.
        EXPECT_EQ(a.groups, b.groups);
        EXPECT_EQ(a.mask, b.mask);
        EXPECT_EQ(a.faces.size(), b.faces.size());
        EXPECT_EQ(scene.tools.size(), twin.tools.size());
        // A failing line must not leave an undo step behind, or the user's next undo would appear
        // to do nothing.
        if (got.rfind("FAIL", 0) == 0) {
            EXPECT_TRUE(scene.undoStack.empty());
        }
    }
}

TEST_F(VisWords, EdgeCases)
{
    // Everything showing: all is a reply, invert and delete_hidden fail.
    start(prim::sphere(1, 6));
    EXPECT_EQ(line("visibility all"), "everything was showing already");
    EXPECT_EQ(line("visibility invert"), "FAIL: everything is showing, so there is nothing to turn round");
    EXPECT_EQ(line("visibility delete_hidden"), "FAIL: nothing is hidden");
    EXPECT_EQ(line("visibility masked"), "FAIL: no polygon is fully masked (or all of them are)");
    EXPECT_EQ(line("polygroups split"), "FAIL: the subtool has only one group, so there is nothing to split");
    EXPECT_EQ(line("extract 0.1"), "FAIL: nothing is masked, so there is nothing to extract");
    // Covers "visibility all" as well: it gives an ordinary reply, but as nothing changed it must
    // not add an undo step either.
    EXPECT_TRUE(scene.undoStack.empty());

    // The script brush's group switch, and the mask display.
    EXPECT_EQ(line("polygroups brush on"), "strokes stay in the polygroup they start on");
    // The switch is kept in the script's own brush inside env, not in the scene.
    EXPECT_EQ(env.brush.oneGroup, 1);
    EXPECT_EQ(line("polygroups brush off"), "strokes cross polygroups");
    EXPECT_EQ(env.brush.oneGroup, 0);
    start(fixture());
    // start has just set view.mask to 0, so the 1 below shows that masking a group also turns the
    // mask display on. The reply itself is not looked at here.
    line("polygroups mask 0");
    EXPECT_EQ(view.mask, 1);

    // No sub-word lists the groups.
    start(fixture());
    // Only the beginning is compared: the number of groups and the opening of the line for group
    // 0.
    EXPECT_EQ(line("polygroups").rfind("2 group(s):\n  0 (", 0), 0u);

    // Info lists 24 of 30 groups and ends with "  ...".
    Mesh m = prim::sphere(1, 6);
    m.ensureAttributes();
    // Plain assignment gives the groups the numbers 0 to 29 and leaves no face hidden.
    for (size_t f = 0; f < m.faces.size(); ++f) m.groups[f] = int(f % 30);
    start(m);
    // The first line still gives the full total of 30. With 24 groups listed from 0, the last one
    // named is 23, so a line for 24 must be absent.
    const std::string info = line("polygroups info");
    EXPECT_EQ(info.rfind("30 group(s):\n  0 (", 0), 0u) << info;
    EXPECT_NE(info.find("\n  23 ("), std::string::npos);
    EXPECT_EQ(info.find("\n  24 ("), std::string::npos);
    // The ending is six characters long: a newline, two blanks and three dots.
    EXPECT_EQ(info.substr(info.size() - 6), "\n  ...");

    // Extract makes a subtool from the masked area.
    start(fixture());
    // The line must run before the expected text is built, because that text reads the new active
    // subtool. Subtools are counted from 1 in replies, hence the added 1.
    const std::string got = line("extract 0.05");
    EXPECT_EQ(scene.tools.size(), 2u);
    EXPECT_EQ(got, "extracted subtool " + std::to_string(scene.active + 1) + " (" +
                       std::to_string(scene.activeTool()->mesh().faces.size()) + " polygons)");

    // Without a camera the shape words fail and change nothing.
    env.camera = nullptr;
    // The camera is cleared at the very end because start would set it again. The coordinates are
    // valid, so the missing camera is the only reason to fail.
    EXPECT_EQ(line("visibility box 0 0 1 1"), "FAIL: this needs a camera");
    EXPECT_EQ(line("polygroups front"), "FAIL: there is no view");
}
