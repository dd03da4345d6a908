// Crease tags on the active level: the four tagging and three untagging
// rules, counts, the undo step and stale crease arrays.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "tests/scene/loop_fixtures.h"

namespace
{
// Four quads of grid(2): face 1 in group 2, face 3 hidden; optionally face 1
// wound the other way, so it is no neighbour of faces 0 and 3.
Mesh patch(bool flipOne)
{
    Mesh m = testmesh::grid(2);
    m.groups = {1, 2, 1, 1 | kHiddenBit};
    if (flipOne)
        std::swap(m.faces[1][1], m.faces[1][3]);
    return looptest::built(m);
}

// The cube with faces 0..2 in group 1 and 3..5 in group 2: 8 border edges.
Mesh twoGroupCube() { return looptest::groupedCube({1, 1, 1, 2, 2, 2}); }

struct Creases : ::testing::Test
{
    Scene s;
    const Mesh& mesh() { return s.activeTool()->mesh(); }
};
}  // namespace

TEST_F(Creases, TaggingRulesSetTheSidesTheyName)
{
    struct Case
    {
        const char* what;
        bool flipOne;
        int mode;
        float degrees;
        int count;
        std::vector<uint8_t> bytes;  // empty: no array
    };
    const std::vector<Case> cases = {
        {"border of what shows: only the shown side", false, 0, 0, 2, {0, 1 << 2, 1 << 1, 0}},
        {"every side of the shown faces, open ones too", false, 1, 0, 12, {15, 15, 15, 0}},
        {"0 degrees: every side with a neighbour, hidden faces too", false, 2, 0, 8,
         {1 << 1 | 1 << 2, 1 << 3 | 1 << 2, 1 << 0 | 1 << 1, 1 << 0 | 1 << 3}},
        {"180 degrees on a flat patch: nothing", false, 2, 180, 0, {}},
        {"polygroup borders, the hidden flag ignored", false, 3, 0, 4, {1 << 1, 1 << 3 | 1 << 2, 0, 1 << 0}},
        {"windings that disagree are no neighbours", true, 2, 0, 4, {1 << 2, 0, 1 << 0 | 1 << 1, 1 << 3}},
        {"an unknown mode sets nothing", false, 4, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        s.reset(patch(c.flipOne));
        const size_t steps = s.undoStack.size();
        EXPECT_EQ(s.creaseEdges(c.mode, c.degrees), c.count) << c.what;
        EXPECT_EQ(mesh().creases, c.bytes) << c.what;
        EXPECT_EQ(s.creaseCount(), c.count) << c.what;
        EXPECT_EQ(s.undoStack.size(), steps + (c.count > 0 ? 1 : 0)) << c.what;
        if (c.count > 0)
        {
            EXPECT_EQ(s.undoStack.back()->label, "Crease") << c.what;
            EXPECT_EQ(s.creaseEdges(c.mode, c.degrees), 0) << c.what << ": the second call finds nothing";
            EXPECT_EQ(s.undoStack.size(), steps + 1) << c.what;
        }
    }
}

TEST_F(Creases, FoldedSidesAndTwoGroupBorders)
{
    // Two quads folded fully back on each other along x = 1.
    Mesh fold;
    for (vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0), vec3(0, 0, 0), vec3(0, 1, 0)})
        fold.addVertex(p);
    fold.addFace(0, 1, 2, 3, 1);
    fold.addFace(1, 4, 5, 2, 1);
    fold.ensureAttributes();
    fold.topologyChanged();
    s.reset(fold);
    EXPECT_EQ(s.creaseEdges(2, 180), 2);

    s.reset(twoGroupCube());
    EXPECT_EQ(s.creaseEdges(3, 0), 16);
    EXPECT_EQ(s.creaseCount(), 16) << "twice the 8 border edges";
    // Nothing hidden: the border of what shows is empty, no step.
    const size_t steps = s.undoStack.size();
    EXPECT_EQ(s.creaseEdges(0, 0), 0);
    EXPECT_EQ(s.undoStack.size(), steps);
}

TEST_F(Creases, UntaggingRulesClearTheirTagsAndEmptyTheArray)
{
    struct Case
    {
        const char* what;
        int mode;
        int cleared;
        int left;
    };
    // Start: every side of every face tagged (24 on the cube), face 5 hidden.
    const std::vector<Case> cases = {
        {"tags on shown faces", 0, 20, 4},
        {"every tag", 1, 24, 0},
        {"tags on polygroup borders; inside a group they stay", 2, 16, 8},
        {"an unknown mode", 3, 0, 24},
    };
    for (const Case& c : cases)
    {
        Mesh m = twoGroupCube();
        m.creases.assign(6, 15);
        m.groups[5] |= kHiddenBit;
        s.reset(m);
        const size_t steps = s.undoStack.size();
        EXPECT_EQ(s.uncreaseEdges(c.mode), c.cleared) << c.what;
        EXPECT_EQ(s.creaseCount(), c.left) << c.what;
        EXPECT_EQ(s.undoStack.size(), steps + (c.cleared > 0 ? 1 : 0)) << c.what;
        if (c.left == 0)
        {
            EXPECT_TRUE(mesh().creases.empty()) << c.what << ": empty, not zeros";
        }
        if (c.cleared > 0)
        {
            EXPECT_EQ(s.undoStack.back()->label, "Uncrease");
            ASSERT_TRUE(s.undo());
            EXPECT_EQ(s.creaseCount(), 24) << c.what << ": undo brings the tags back";
        }
    }
}

TEST_F(Creases, StaleArraysAndMissingSubtoolsCountAsNoTags)
{
    Mesh m = twoGroupCube();
    m.creases.assign(5, 15);  // one byte short
    s.reset(m);
    s.activeTool()->mesh().creases.assign(5, 15);
    EXPECT_EQ(s.creaseCount(), 0);
    EXPECT_EQ(s.uncreaseEdges(1), 0);
    EXPECT_EQ(s.creaseEdges(3, 0), 16) << "tagging starts from zeros";
    EXPECT_EQ(mesh().creases.size(), 6u);
    s.active = 3;
    EXPECT_EQ(s.creaseEdges(1, 0), 0);
    EXPECT_EQ(s.uncreaseEdges(1), 0);
    EXPECT_EQ(s.creaseCount(), 0);
}
