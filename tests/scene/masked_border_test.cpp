// The cut along the mask border: the pieces of each kind of cut face, shared
// cut points, the new polygroup, hidden faces, and the cases that change
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/scene.h"
#include "tests/scene/loop_fixtures.h"

namespace
{
using looptest::built;

// One face with corner masks, group 3.
Mesh oneFace(int corners, std::vector<float> mask)
{
    Mesh m;
    const vec3 p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < corners; ++i)
        m.addVertex(p[i]);
    m.addFace(0, 1, 2, corners == 4 ? 3 : -1, 3);
    m.ensureAttributes();
    m.mask = mask;
    return built(m);
}

struct MaskedBorder : ::testing::Test
{
    Scene s;
    const Mesh& mesh() { return s.activeTool()->mesh(); }
};
}  // namespace

TEST_F(MaskedBorder, EachKindOfCutFaceBecomesItsPieces)
{
    // New points are numbered from the face's point count in the order the
    // walk meets the cut sides.
    struct Case
    {
        const char* what;
        int corners;
        std::vector<float> mask;
        int made;
        std::vector<Face> faces;
        std::vector<int> groups;
    };
    const std::vector<Case> cases = {
        {"triangle with one masked corner: a quad and a masked triangle", 3, {1, 0, 0}, 2,
         {{3, 1, 2, 4}, {4, 0, 3, -1}}, {3, 4}},
        {"quad with one masked corner: a fanned pentagon and a triangle", 4, {1, 0, 0, 0}, 2,
         {{4, 1, 2, 3}, {4, 3, 5, -1}, {5, 0, 4, -1}}, {3, 3, 4}},
        {"mask exactly 0.5 counts as masked", 4, {0.5f, 0, 0, 0}, 2,
         {{4, 1, 2, 3}, {4, 3, 5, -1}, {5, 0, 4, -1}}, {3, 3, 4}},
        {"quad cut across two opposite sides: two quads", 4, {1, 1, 0, 0}, 2, {{4, 2, 3, 5}, {5, 0, 1, 4}},
         {3, 4}},
        {"opposite corners masked: three quads by the mean mask", 4, {1, 0, 1, 0}, 4,
         {{0, 4, 1, 5}, {0, 5, 2, 6}, {0, 6, 3, 7}}, {4, 4, 4}},
    };
    for (const Case& c : cases)
    {
        s.reset(oneFace(c.corners, c.mask));
        EXPECT_EQ(s.edgeloopMaskedBorder(), c.made) << c.what;
        EXPECT_EQ(mesh().faces, c.faces) << c.what;
        EXPECT_EQ(mesh().groups, c.groups) << c.what;
        for (size_t p = size_t(c.corners); p < mesh().positions.size(); ++p)
            EXPECT_EQ(mesh().mask[p], 0.5f) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, "Edgeloop Masked Border");
    }
    // The point lies where the mask passes 0.5 along the side.
    s.reset(oneFace(4, {1, 0.25f, 0, 0}));
    s.edgeloopMaskedBorder();
    EXPECT_NEAR(mesh().positions[4].x, 2.0f / 3.0f, 1e-6f);
}

TEST_F(MaskedBorder, SharedSidesFarFacesHiddenFacesAndOtherLevels)
{
    // grid(3) masked at x <= 1: the cut runs down x = 1.5 through faces
    // (1, j); faces (0, j) go to the new group, face (0, 2) hidden.
    Mesh g = testmesh::grid(3);
    g.groups.assign(9, 2);
    g.groups[6] |= kHiddenBit;
    g.creases.assign(9, 15);
    g.uvs.assign(9, FaceUV{});
    g.ensureAttributes();
    for (size_t p = 0; p < g.positions.size(); ++p)
        g.mask[p] = g.positions[p].x <= 1 ? 1.0f : 0.0f;
    s.reset(built(g));
    s.divide(true);
    s.lower();
    // The cut is made on level 1 and the result is the only level.
    EXPECT_EQ(s.edgeloopMaskedBorder(), 4) << "four cut sides, each shared cut counted once";
    ASSERT_EQ(s.activeTool()->levels.size(), 1u);
    EXPECT_EQ(mesh().positions.size(), 16u + 4u);
    EXPECT_EQ(mesh().faces.size(), 12u);
    // Faces in source order, each cut face's two pieces in its place.
    for (int f : {0, 4})
        EXPECT_EQ(mesh().groups[size_t(f)], 3) << f;
    EXPECT_EQ(mesh().groups[8], 3 | kHiddenBit) << "the hidden masked face stays hidden";
    EXPECT_EQ(mesh().groups.back(), 2);
    EXPECT_TRUE(mesh().creases.empty());
    EXPECT_TRUE(mesh().uvs.empty());
    for (size_t p = 16; p < 20; ++p)
        EXPECT_NEAR(mesh().positions[p].x, 1.5f, 1e-6f);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.activeTool()->levels.size(), 2u);
}

TEST_F(MaskedBorder, NothingToCutChangesNothing)
{
    Mesh apart;
    for (vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0), vec3(3, 0, 0), vec3(4, 0, 0),
                   vec3(4, 1, 0), vec3(3, 1, 0)})
        apart.addVertex(p);
    apart.addFace(0, 1, 2, 3, 1);
    apart.addFace(4, 5, 6, 7, 1);
    apart.ensureAttributes();
    apart.mask = {1, 1, 1, 1, 0, 0, 0, 0};
    struct Case
    {
        const char* what;
        Mesh mesh;
    };
    const std::vector<Case> cases = {
        {"no mask", built(testmesh::grid(2))},
        {"all masked", oneFace(4, {1, 1, 0.5f, 1})},
        {"masked and free parts share no polygon", built(apart)},
    };
    for (const Case& c : cases)
    {
        s.reset(c.mesh);
        const size_t steps = s.undoStack.size();
        EXPECT_EQ(s.edgeloopMaskedBorder(), 0) << c.what;
        EXPECT_EQ(s.undoStack.size(), steps) << c.what;
        EXPECT_EQ(mesh().faces, c.mesh.faces) << c.what;
    }
    s.reset(oneFace(4, {1, 0, 0, 0}));
    s.activeTool()->mesh().groups[0] = kGroupMask;
    EXPECT_EQ(s.edgeloopMaskedBorder(), 0) << "a new id past the id bits";
    s.active = 4;
    EXPECT_EQ(s.edgeloopMaskedBorder(), 0);
}
