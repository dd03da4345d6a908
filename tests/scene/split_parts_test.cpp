// Splitting the active subtool by part numbers: what is hidden, what is
// masked, loose pieces and pieces of equal size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"
#include "tests/scene/list_fixtures.h"
#include "tests/test_meshes.h"

namespace {

using namespace listfix;

// Appends the parts in order, so with cubes the second one's points start at 8 and its faces at 6;
// several tests index by that. Attributes are completed on a copy of each part before it is
// appended, which leaves the caller's meshes as they were.
Mesh joined(const std::vector<Mesh>& parts)
{
    Mesh m;
    for (Mesh p : parts)
    {
        p.ensureAttributes();
        appendMesh(m, p);
    }
    return m;
}

// Two cubes sharing one corner point (cube 0's point 7 at 1, 1, 1).
Mesh touchingCubes()
{
    Mesh m = joined({testmesh::cube(), moved(testmesh::cube(), vec3(1, 1, 1))});
    // Faces 6 to 11 are the second cube. Its first point, index 8, also lies at 1, 1, 1, so
    // pointing those corners at 7 makes the cubes share an index and not just a position. Point 8
    // stays behind unused.
    for (size_t f = 6; f < 12; ++f)
        for (int& c : m.faces[f])
            if (c == 8)
                c = 7;
    return m;
}

// Two quads side by side; every point masked at 1 but point 3 (a corner of
// the first quad only), masked at `edge`.
Mesh maskedPair(float edge)
{
    Mesh m = strip(2);
    m.ensureAttributes();
    m.mask.assign(m.positions.size(), 1.0f);
    // This point alone decides whether the first quad counts as masked. At 0.5 it does not, and
    // the pair splits one and one; at 0.51 all corners of both quads count, so there is nothing to
    // separate.
    m.mask[3] = edge;
    return m;
}

// Top, Body (active, holding `body` at its current level) and Tail.
void place(Scene& s, Mesh body)
{
    s.reset(testmesh::cube());
    s.tools[0]->name = "Top";
    body.ensureAttributes();
    body.topologyChanged();
    s.add(std::move(body));
    s.activeTool()->name = "Body";
    s.add(testmesh::cube());
    s.activeTool()->name = "Tail";
    // Adding a subtool makes it the active one, so the middle one has to be chosen again. History
    // and the modified count are cleared last, after the setup that could have touched them.
    s.active = 1;
    s.undoStack.clear();
    s.modified = 0;
}

}  // namespace

TEST(SplitParts, ResultsNamesOrderAndUndo)
{
    struct Case
    {
        const char* what;
        Mesh body;
        std::function<void(Scene&)> prepare;
        std::function<int(Scene&)> split;
        // The number of parts after a split. The rows expect 1 when all faces fall into one part,
        // and 0 when no face is hidden or the numbers don't match the faces; both leave the scene
        // as it was.
        int result;
        std::vector<std::string> names;  // after a split; empty: nothing changes
        std::vector<size_t> faces;
        const char* label;
    };
    // Three faces of ten, none next to another: 7 stay in Body and 3 leave together, so a part
    // need not be connected.
    const auto hide3 = [](Scene& s) {
        std::vector<int>& w = s.activeTool()->mesh().groups;
        w[2] |= kHiddenBit;
        w[5] |= kHiddenBit;
        w[9] |= kHiddenBit;
    };
    // Two divides make three levels and lower steps to the middle one. There each cube has 6 x 4 =
    // 24 faces, which is what the split must work on, not the 96 of the top level.
    const auto divided = [](Scene& s) {
        s.divide(true);
        s.divide(true);
        s.lower();
        s.undoStack.clear();
    };
    // Loose pieces are told apart by shared points, so cubes touching at one point are a single
    // piece. Similar pieces are grouped by size: two spheres of 24 faces stay as 48, and three
    // cubes of 6 leave as 18. In splitBy the numbers are only labels, one for each face, so 7 and
    // -3 serve as well as 0 and 1.
    const Case cases[] = {
        {"hidden faces", strip(10), hide3, [](Scene& s) { return s.splitHidden(); }, 2,
         {"Top", "Body", "Body hidden part", "Tail"}, {6, 7, 3, 6}, "Split Hidden"},
        {"nothing hidden", strip(10), nullptr, [](Scene& s) { return s.splitHidden(); }, 0, {}, {}, ""},
        {"all hidden", strip(3),
         [](Scene& s) {
             for (int& w : s.activeTool()->mesh().groups)
                 w |= kHiddenBit;
         },
         [](Scene& s) { return s.splitHidden(); }, 1, {}, {}, ""},
        {"a corner at 0.5 is not masked", maskedPair(0.5f), nullptr, [](Scene& s) { return s.splitMasked(true); },
         2, {"Top", "Body", "Body masked part", "Tail"}, {6, 1, 1, 6}, "Split Masked Points"},
        {"a corner at 0.51 is masked", maskedPair(0.51f), nullptr, [](Scene& s) { return s.splitMasked(true); },
         1, {}, {}, ""},
        {"the unmasked part leaves", maskedPair(0.5f), nullptr, [](Scene& s) { return s.splitMasked(false); }, 2,
         {"Top", "Body", "Body unmasked part", "Tail"}, {6, 1, 1, 6}, "Split Unmasked Points"},
        {"five loose cubes",
         joined({testmesh::cube(), moved(testmesh::cube(), vec3(2, 0, 0)), moved(testmesh::cube(), vec3(4, 0, 0)),
                 moved(testmesh::cube(), vec3(6, 0, 0)), moved(testmesh::cube(), vec3(8, 0, 0))}),
         nullptr, [](Scene& s) { return s.splitParts(false); }, 5,
         {"Top", "Body", "Body part 1", "Body part 2", "Body part 3", "Body part 4", "Tail"},
         {6, 6, 6, 6, 6, 6, 6}, "Split To Parts"},
        {"cubes touching at a point", touchingCubes(), nullptr, [](Scene& s) { return s.splitParts(false); }, 1, {},
         {}, ""},
        {"similar pieces",
         joined({prim::sphere(1, 2), testmesh::cube(), moved(testmesh::cube(), vec3(3, 0, 0)),
                 moved(prim::sphere(1, 2), vec3(6, 0, 0)), moved(testmesh::cube(), vec3(9, 0, 0))}),
         nullptr, [](Scene& s) { return s.splitParts(true); }, 2, {"Top", "Body", "Body part", "Tail"},
         {6, 48, 18, 6}, "Split To Similar Parts"},
        {"pieces all of one size", joined({testmesh::cube(), moved(testmesh::cube(), vec3(3, 0, 0))}), nullptr,
         [](Scene& s) { return s.splitParts(true); }, 1, {}, {}, ""},
        {"numbers 7 and -3", strip(4), nullptr,
         [](Scene& s) { return s.splitBy({7, -3, 7, -3}, "Split Numbers", "piece"); }, 2,
         {"Top", "Body", "Body piece", "Tail"}, {6, 2, 2, 6}, "Split Numbers"},
        {"numbers of the wrong count", strip(4), nullptr,
         [](Scene& s) { return s.splitBy({1, 2, 3}, "Split Numbers", "piece"); }, 0, {}, {}, ""},
        {"level 1 of 3", joined({testmesh::cube(), moved(testmesh::cube(), vec3(3, 0, 0))}), divided,
         [](Scene& s) { return s.splitParts(false); }, 2, {"Top", "Body", "Body part", "Tail"}, {6, 24, 24, 6},
         "Split To Parts"},
    };
    for (const Case& c : cases)
    {
        Scene s;
        place(s, c.body);
        if (c.prepare)
            c.prepare(s);
        // Recorded after prepare has run, because that is the state a refusal must keep and an
        // undo must bring back.
        const std::vector<std::string> namesBefore = names(s);
        const std::vector<size_t> facesBefore = faces(s);
        const size_t levelsBefore = s.activeTool()->levels.size();
        const int levelBefore = s.activeTool()->level;

        EXPECT_EQ(c.split(s), c.result) << c.what;
        // Body keeps its place and stays active whether or not it was split; new parts go in after
        // it and before Tail.
        EXPECT_EQ(s.active, 1) << c.what;
        // Without expected names nothing may change, the history and the modified count included.
        // The continue also keeps such rows from the checks below, which need an undo step.
        if (c.names.empty())
        {
            EXPECT_EQ(names(s), namesBefore) << c.what;
            EXPECT_EQ(faces(s), facesBefore) << c.what;
            EXPECT_TRUE(s.undoStack.empty()) << c.what;
            EXPECT_EQ(s.modified, 0) << c.what;
            continue;
        }
        EXPECT_EQ(names(s), c.names) << c.what;
        EXPECT_EQ(faces(s), c.faces) << c.what;
        ASSERT_EQ(s.undoStack.size(), 1u) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, c.label);
        // Runs over the parts only, leaving out Top at the front and Tail at the end: with four
        // subtools, indices 1 and 2. Each part must be ready for use, with one level, nothing
        // hidden, a colour for each point and current adjacency.
        for (size_t i = 1; i + 1 < s.tools.size(); ++i)
        {
            const SubTool& t = *s.tools[i];
            EXPECT_EQ(t.levels.size(), 1u) << c.what;
            EXPECT_FALSE(t.mesh().anyHidden()) << c.what;
            EXPECT_EQ(t.mesh().colors.size(), t.mesh().positions.size());
            EXPECT_TRUE(t.mesh().adjacencyCurrent()) << c.what;
        }
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(names(s), namesBefore) << c.what;
        EXPECT_EQ(faces(s), facesBefore) << c.what;
        // In the row that splits level 1 of 3, the parts have one level each, so undo has to bring
        // back the whole stack and the level that was current.
        EXPECT_EQ(s.activeTool()->levels.size(), levelsBefore) << c.what;
        EXPECT_EQ(s.activeTool()->level, levelBefore) << c.what;
        EXPECT_EQ(s.active, 1);
    }
}

TEST(SplitParts, PartsKeepOnlyTheirOwnPoints)
{
    // A piece, a stray point and another piece with colours, mask and
    // creases: each part holds the points its faces use, in order of first
    // use, with their data; creases and UVs stay behind.
    Mesh m = joined({testmesh::cube(), moved(testmesh::cube(), vec3(3, 0, 0))});
    // The stray goes in at index 8 of all three arrays kept per point, so they stay in step. No
    // face uses it.
    m.positions.insert(m.positions.begin() + 8, vec3(50, 50, 50));
    m.colors.insert(m.colors.begin() + 8, vec3(0, 0, 0));
    m.mask.insert(m.mask.begin() + 8, 0.0f);
    // All corners of the second cube are at 8 or above, so each moves up by one to make room for
    // the stray.
    for (size_t f = 6; f < 12; ++f)
        for (int& c : m.faces[f])
            ++c;
    // Index 9 is now the second cube's first point. Its colour and mask differ from its
    // neighbours', so they can be recognised at index 0 of the new part.
    m.colors[9] = vec3(1, 0, 0);
    m.mask[9] = 0.75f;
    m.creases.assign(m.faces.size(), 3);
    Scene s;
    // Also brings the derived data up to date after the edits above, and puts the mesh at index 1,
    // so the parts are found at 1 and 2.
    place(s, m);
    ASSERT_EQ(s.splitParts(false), 2);
    const Mesh& second = s.tools[2]->mesh();
    // Two parts of 8 points make 16 of the 17, so the stray is in neither.
    EXPECT_EQ(second.positions.size(), 8u);
    EXPECT_EQ(s.tools[1]->mesh().positions.size(), 8u);
    EXPECT_EQ(second.positions[0], vec3(3, 0, 0));
    EXPECT_EQ(second.colors[0], vec3(1, 0, 0));
    EXPECT_EQ(second.mask[0], 0.75f);
    EXPECT_TRUE(second.creases.empty());
    EXPECT_TRUE(s.tools[1]->mesh().creases.empty());
}

TEST(SplitParts, MissingAttributesReadAsDefaults)
{
    // A level without colours, mask values or polygroup words (as an
    // installer that skipped completing them leaves it): the parts read
    // white, 0 and group 1; nothing counts as masked.
    Mesh bare = joined({testmesh::cube(), moved(testmesh::cube(), vec3(3, 0, 0))});
    bare.colors.clear();
    bare.mask.clear();
    bare.groups.clear();
    bare.topologyChanged();
    // Cleared a second time, so that the arrays are empty whatever topologyChanged leaves in them.
    bare.colors.clear();
    bare.mask.clear();
    bare.groups.clear();
    Scene s;
    // Loaded directly and not through place, which would complete the attributes and defeat the
    // test.
    s.reset(bare);
    // With no mask values all faces fall into one part, so nothing changes and the next split
    // still starts from the bare mesh.
    EXPECT_EQ(s.splitMasked(true), 1);
    ASSERT_EQ(s.splitParts(false), 2);
    for (const auto& t : s.tools)
    {
        const Mesh& m = t->mesh();
        EXPECT_EQ(m.colors, std::vector<vec3>(8, vec3(1, 1, 1)));
        EXPECT_EQ(m.mask, std::vector<float>(8, 0.0f));
        EXPECT_EQ(m.groups, std::vector<int>(6, 1));
    }
    // Merge Similar and Fix Mesh read the same way.
    s.tools[1]->mesh().colors.clear();
    s.tools[1]->mesh().groups.clear();
    EXPECT_EQ(s.mergeSimilar(), 1);
    // Point 8 and face 6 are the first that came from the second subtool, whose colours and groups
    // were cleared. The colour expected here is 0.8 in each channel, where the split gave 1.
    const Mesh& merged = s.tools[0]->mesh();
    EXPECT_EQ(merged.colors[8], vec3(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(merged.groups[6], 1);
    // A 17th point that no face uses, with the colours gone as well. The fix has to drop the point
    // and fill in colours for the 16 that remain.
    s.activeTool()->mesh().positions.push_back(vec3(7, 7, 7));
    s.activeTool()->mesh().colors.clear();
    EXPECT_EQ(s.fixMesh(), 1);
    EXPECT_EQ(s.activeTool()->mesh().colors.size(), 16u);
}
