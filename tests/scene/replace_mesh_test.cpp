// Installing a rebuilt mesh as the active subtool's only level, adding a
// subtool at the end of the list, and appending one mesh to another.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"
#include "tests/scene/list_fixtures.h"
#include "tests/test_meshes.h"

namespace {

using namespace listfix;

// A cube divided three times (6, 24, 96, 384 quads), standing on level 2,
// with a pending redo step and a clean modified flag.
void fourLevels(Scene& s)
{
    s.reset(built(testmesh::cube()));
    for (int k = 0; k < 3; ++k)
        s.divide(true);
    // Dividing leaves the newest level current, so one step down from level 3 lands on level 2.
    s.lower();
    s.activeTool()->name = "Body";
    // Masking records a step and undoing it moves that step to the redo stack. Together with the
    // three divisions this gives the 3 undo steps and 1 redo step the tests count on.
    s.maskAll();
    s.undo();
    s.modified = 0;
}

}  // namespace

// A refusal has to come before anything is recorded or moved, so the stacks, the modified flag and
// the level buffers are compared as well as the return value.
TEST(ReplaceMesh, RefusalsChangeNothing)
{
    struct Case
    {
        const char* what;
        int active;
        Mesh mesh;
    };
    Mesh points;
    points.addVertex(vec3(0, 0, 0));
    points.addVertex(vec3(1, 0, 0));
    points.addVertex(vec3(0, 1, 0));
    // fourLevels leaves a single subtool, so index 1 is the first one past the list. The last two
    // cases pass a usable mesh, which leaves the active index as the only reason to refuse.
    const Case cases[] = {
        {"points without faces", 0, points},
        {"an empty mesh", 0, Mesh()},
        {"no active subtool", -1, built(testmesh::cube())},
        {"an active index past the list", 1, built(testmesh::cube())},
    };
    for (const Case& c : cases)
    {
        Scene s;
        fourLevels(s);
        // Set only after fourLevels, whose calls need a valid active subtool.
        s.active = c.active;
        const std::vector<vec3>* before = &s.tools[0]->levels[2].positions;
        // The buffer's address is kept rather than its values: moving the levels out and copying
        // them back would give equal points at another address.
        const vec3* data = before->data();
        EXPECT_FALSE(s.replaceMesh(c.mesh, "Fix Mesh")) << c.what;
        EXPECT_EQ(s.undoStack.size(), 3u) << c.what;
        // A successful replacement empties the redo stack, so the surviving step shows that no new
        // step was begun.
        EXPECT_EQ(s.redoStack.size(), 1u) << c.what;
        EXPECT_EQ(s.modified, 0) << c.what;
        EXPECT_EQ(s.tools[0]->levels.size(), 4u) << c.what;
        EXPECT_EQ(s.tools[0]->level, 2) << c.what;
        EXPECT_EQ(s.tools[0]->levels[2].positions.data(), data) << c.what;
    }
}

TEST(ReplaceMesh, OldLevelsMoveIntoTheOneStepAndComeBack)
{
    Scene s;
    fourLevels(s);
    SubTool& t = *s.activeTool();
    // Level 1 of the cube has 26 points (8 corners, 12 edges, 6 faces). This single odd point can
    // therefore only reappear after the undo if the stored list itself was kept.
    t.levelSync[1].positions = {vec3(7, 7, 7)};  // stored detail of level 1
    t.live.on = 1;
    t.live.smooth = 1;
    t.liveSync();
    // Without a filled preview here, the later checks that it is empty would prove nothing.
    ASSERT_FALSE(t.live.preview.empty());
    // The addresses of the lowest and highest level tell a move from a copy: a moved vector keeps
    // its buffer.
    const vec3* level0 = t.levels[0].positions.data();
    const vec3* level3 = t.levels[3].positions.data();

    Mesh sphere = built(prim::sphere(1, 4));
    sphere.name = "Sphere";
    // Read before the move below, after which the sphere's contents can't be relied on.
    const size_t faces = sphere.faces.size();
    ASSERT_TRUE(s.replaceMesh(std::move(sphere), "Fix Mesh"));

    // The reference t is still used here and after the undo and redo, so the SubTool object has to
    // stay in place while its contents are exchanged.
    EXPECT_EQ(t.name, "Body");
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.mesh().faces.size(), faces);
    EXPECT_EQ(t.levelSync.size(), 1u);
    EXPECT_TRUE(s.redoStack.empty());
    EXPECT_EQ(s.modified, 1);
    // Three divisions plus this one replacement, however many levels were dropped.
    ASSERT_EQ(s.undoStack.size(), 4u);
    // The step holds the old levels themselves; the preview was not copied.
    const UndoStep& step = *s.undoStack.back();
    EXPECT_EQ(step.label, "Fix Mesh");
    ASSERT_TRUE(step.toolCopy);
    ASSERT_EQ(step.toolCopy->levels.size(), 4u);
    EXPECT_EQ(step.toolCopy->levels[0].positions.data(), level0);
    EXPECT_EQ(step.toolCopy->levels[3].positions.data(), level3);
    EXPECT_TRUE(step.toolCopy->live.preview.empty());
    EXPECT_TRUE(t.live.preview.empty());

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Fix Mesh");
    ASSERT_EQ(t.levels.size(), 4u);
    EXPECT_EQ(t.level, 2);
    // The same address again: undo hands the stored buffers back instead of rebuilding them.
    EXPECT_EQ(t.levels[3].positions.data(), level3);
    EXPECT_EQ(t.levelSync[1].positions, std::vector<vec3>{vec3(7, 7, 7)});
    EXPECT_EQ(t.live.on, 1);
    ASSERT_TRUE(s.redo());
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.mesh().faces.size(), faces);
}

TEST(ReplaceMesh, KeepsTheNameAndResetsNoiseAndMorphTarget)
{
    struct Case
    {
        const char* tool;
        const char* mesh;
    };
    // The subtool's name wins in each pairing: "Mesh" is not treated as a placeholder to be
    // overwritten, and an empty mesh name doesn't blank "Body".
    const Case cases[] = {{"Mesh", "Sphere"}, {"Body", "Sphere"}, {"Body", ""}, {"Mesh", "Mesh"}};
    for (const Case& c : cases)
    {
        Scene s;
        s.reset(built(testmesh::cube()));
        SubTool& t = *s.activeTool();
        t.name = c.tool;
        // Morph target and noise are both made active first, so the checks below see them end and
        // not merely be absent.
        ASSERT_TRUE(s.morphStore());
        NoiseSet set;
        set.strength = 0.1f;
        ASSERT_TRUE(s.noiseSet(set, true, 0));
        ASSERT_TRUE(s.noiseShowing());
        Mesh m = built(prim::sphere(1, 2));
        m.name = c.mesh;
        ASSERT_TRUE(s.replaceMesh(std::move(m), "Rebuild"));
        EXPECT_EQ(t.name, c.tool) << c.mesh;
        EXPECT_FALSE(s.noiseShowing());
        EXPECT_FALSE(t.noise.on);
        EXPECT_EQ(t.noise.level, -1);
        EXPECT_TRUE(t.noise.offsets.empty());
        EXPECT_FALSE(s.morphUsable());
        EXPECT_TRUE(t.morphTarget.empty());
        // Noise and morph target travel with the step, so undo makes both usable again on the 6
        // quads of the cube.
        ASSERT_TRUE(s.undo());
        EXPECT_TRUE(s.noiseShowing()) << c.mesh;
        EXPECT_TRUE(s.morphUsable()) << c.mesh;
        EXPECT_EQ(t.mesh().faces.size(), 6u);
    }
}

TEST(ReplaceMesh, CompletesTheAttributesOfTheMesh)
{
    Scene s;
    s.reset(built(testmesh::cube()));
    // A grid of 9 points and 4 quads, which sets the sizes expected below.
    Mesh m = testmesh::grid(2);
    m.groups.clear();
    m.creases.assign(3, 1);  // not one per face
    m.topologyChanged();
    m.colors.clear();
    m.mask.clear();
    ASSERT_TRUE(s.replaceMesh(std::move(m), "Rebuild"));
    const Mesh& got = s.activeTool()->mesh();
    // Missing lists are filled to one entry per point or per face. Creases are treated
    // differently: 3 entries can't be matched to 4 faces, so the list is dropped rather than
    // padded.
    EXPECT_EQ(got.colors.size(), 9u);
    EXPECT_EQ(got.mask.size(), 9u);
    EXPECT_EQ(got.groups.size(), 4u);
    EXPECT_TRUE(got.creases.empty());
}

TEST(AddAtEnd, PutsTheNewSubtoolLastAndActive)
{
    struct Case
    {
        int tools;
        int active;
    };
    // The active index doesn't affect where the subtool goes. It may be -1, or 0 in an empty list,
    // where it names nothing.
    const Case cases[] = {{3, 0}, {3, 1}, {3, 2}, {3, -1}, {0, 0}, {0, -1}};
    for (const Case& c : cases)
    {
        Scene s;
        s.tools.clear();
        for (int i = 0; i < c.tools; ++i)
        {
            auto t = std::make_unique<SubTool>();
            t->name = std::string(1, char('A' + i));
            t->setMesh(built(testmesh::cube()));
            s.tools.push_back(std::move(t));
        }
        s.active = c.active;
        Mesh m = built(testmesh::grid(1));
        m.name = "New";
        // The returned index equals the old count: with three subtools the new one is number 3.
        EXPECT_EQ(s.addAtEnd(std::move(m)), c.tools) << c.tools << " " << c.active;
        EXPECT_EQ(s.active, c.tools);
        std::vector<std::string> want = {"A", "B", "C"};
        // Cuts the names to those that exist; with no subtools only "New" is expected.
        want.resize(size_t(c.tools));
        want.push_back("New");
        EXPECT_EQ(names(s), want);
        ASSERT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.undoStack.back()->label, "Append");
        ASSERT_TRUE(s.undo());
        want.pop_back();
        EXPECT_EQ(names(s), want);
        // Undo restores the old index as it was, even when it named no subtool.
        EXPECT_EQ(s.active, c.active);
    }
}

TEST(AppendMesh, ShiftsCornersAndFillsMissingAttributes)
{
    // With 8 points and 6 quads here, appended corners shift by 8 and appended faces start at
    // index 6.
    Mesh into = built(testmesh::cube());
    into.colors.assign(8, vec3(0, 0, 1));
    into.mask.assign(8, 0.25f);

    struct Case
    {
        const char* what;
        bool colors, words;
        int hidden;  // face of `from` hidden, -1 none
    };
    const Case cases[] = {
        {"complete", true, true, -1},
        {"a hidden face", true, true, 1},
        {"no colours", false, true, -1},
        {"words not one per face", true, false, 0},
    };
    for (const Case& c : cases)
    {
        Mesh from = testmesh::grid(1);  // 4 points
        from.addVertex(vec3(9, 9, 9));
        from.addFace(0, 1, 4, -1, 3);  // a triangle
        for (int& w : from.groups)
            w = 7;
        from.ensureAttributes();
        from.colors.assign(5, vec3(1, 0, 0));
        from.mask.assign(5, 0.5f);
        if (!c.colors)
            from.colors.clear();
        if (c.hidden >= 0)
            from.groups[size_t(c.hidden)] |= kHiddenBit;
        // Done last, so one word is left for two faces and the list no longer fits.
        if (!c.words)
            from.groups.pop_back();

        Mesh m = into;
        appendMesh(m, from);
        ASSERT_EQ(m.positions.size(), 13u) << c.what;
        ASSERT_EQ(m.colors.size(), 13u);
        ASSERT_EQ(m.mask.size(), 13u);
        ASSERT_EQ(m.faces.size(), 8u);
        ASSERT_EQ(m.groups.size(), 8u);
        // The quad's corners 0, 1, 3, 2 become 8, 9, 11, 10. In the triangle 0, 1, 4, -1 the first
        // three shift, but -1 marks a missing corner and must stay; adding 8 to it would make a
        // false quad with corner 7.
        EXPECT_EQ(m.faces[6], (Face{8, 9, 11, 10})) << c.what;
        EXPECT_EQ(m.faces[7], (Face{8, 9, 12, -1})) << c.what;
        EXPECT_EQ(m.colors[0], vec3(0, 0, 1));
        // Point 12 is the last appended one (8 + 4). It is grey when the source has no colours,
        // while point 0 keeps the blue it had.
        EXPECT_EQ(m.colors[12], c.colors ? vec3(1, 0, 0) : vec3(0.8f, 0.8f, 0.8f)) << c.what;
        EXPECT_EQ(m.mask[12], 0.5f);
        // A hidden face arrives visible: its word is plain 7, without kHiddenBit. When the words
        // don't match the faces none is used, so both faces get 1 although the first still had a
        // word.
        const int word = c.words ? 7 : 1;
        EXPECT_EQ(m.groups[6], word) << c.what;
        EXPECT_EQ(m.groups[7], word) << c.what;
    }

    // Into an empty mesh, from a mesh of points only: grey points, mask 0.
    Mesh empty;
    Mesh bare;
    bare.addVertex(vec3(1, 2, 3));
    appendMesh(empty, bare);
    EXPECT_EQ(empty.positions, std::vector<vec3>{vec3(1, 2, 3)});
    EXPECT_EQ(empty.colors, std::vector<vec3>{vec3(0.8f, 0.8f, 0.8f)});
    EXPECT_EQ(empty.mask, std::vector<float>{0.0f});
    EXPECT_TRUE(empty.faces.empty());
}
