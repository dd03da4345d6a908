// The flat UV view: the flat mesh's points, polygons, winding and colours,
// back with every level, A then B, twice in a row, corners that are no
// numbers, and how it meets undo and the project file (undo brings the shape
// back and drops the steps taken on the flat layout; a project saved while
// flat holds the model).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/features/uv_fixtures.h"
#include "tests/test_files.h"
#include "tests/test_meshes.h"

using uvtest::UvScene;

namespace
{

// A 2 x 2 grid from (0, 0) to (2, 2) at z = 1 with a finer level above it
// (level 0 current) and a guv map.
struct TwoLevels : UvScene
{
    TwoLevels() : UvScene(grid(2))
    {
        tool().levels.push_back(grid(4));
        tool().fixLevelLists();
        tool().level = 0;
        tool().name = "Model";
        EXPECT_EQ(s.uvCreate("guv").rfind("4 polygons", 0), 0u);
        s.undoStack.clear();
        s.modified = 0;
    }
    static Mesh grid(int n)
    {
        Mesh m = testmesh::grid(n);
        for (vec3& p : m.positions)
            p = {p.x * 2 / float(n), p.y * 2 / float(n), 1};
        m.groups = std::vector<int>(m.faces.size(), 3);
        m.groups[1] |= kHiddenBit;
        m.topologyChanged();
        return m;
    }
};

float facingZ(const Mesh& m, size_t f)
{
    const Face& q = m.faces[f];
    const vec3 a = m.positions[size_t(q[0])], b = m.positions[size_t(q[1])], c = m.positions[size_t(q[2])];
    return cross(b - a, c - a).z;
}

void expectSameTool(const SubTool& a, const SubTool& b)
{
    ASSERT_EQ(a.levels.size(), b.levels.size());
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.uvStamp, b.uvStamp);
    for (size_t l = 0; l < a.levels.size(); ++l)
    {
        EXPECT_EQ(a.levels[l].positions.size(), b.levels[l].positions.size()) << l;
        for (size_t i = 0; i < a.levels[l].positions.size() && i < b.levels[l].positions.size(); ++i)
            EXPECT_TRUE(a.levels[l].positions[i] == b.levels[l].positions[i]) << l << " " << i;
        EXPECT_EQ(a.levels[l].faces, b.levels[l].faces) << l;
        EXPECT_EQ(a.levels[l].uvs, b.levels[l].uvs) << l;
        EXPECT_EQ(a.levels[l].groups, b.levels[l].groups) << l;
    }
}

}  // namespace

TEST(UvMorph, FlatMeshPointsPolygonsAndBack)
{
    TwoLevels u;
    const SubTool before = u.tool();
    EXPECT_EQ(u.s.uvMorph(true), "the subtool is laid out flat as its UV map: Morph UV again brings its shape back");
    const Mesh& flat = u.tool().mesh();
    ASSERT_EQ(u.tool().levels.size(), 1u);
    EXPECT_EQ(u.tool().name, "Model");
    EXPECT_EQ(flat.name, "Model");
    ASSERT_EQ(flat.positions.size(), 16u);
    ASSERT_EQ(flat.faces.size(), 4u);
    // The picture's square is the box's longest side (2) round its centre
    // (1, 1, 1): polygon f's corner k sits at (u, v) x 2.
    const FaceUV* map = before.levels[0].uvs.data();
    for (size_t f = 0; f < 4; ++f)
    {
        EXPECT_GT(facingZ(flat, f), 0) << f;
        for (size_t k = 0; k < 4; ++k)
        {
            const vec3 p = flat.positions[4 * f + k];
            EXPECT_EQ(flat.faces[f][k], int(4 * f + k));
            EXPECT_NEAR(p.x, map[f][k].x * 2, 1e-6f);
            EXPECT_NEAR(p.y, map[f][k].y * 2, 1e-6f);
            EXPECT_EQ(p.z, 1.0f);
        }
    }
    EXPECT_EQ(flat.groups, before.levels[0].groups);
    EXPECT_TRUE(flat.uvs.empty());
    EXPECT_TRUE(flat.creases.empty());
    EXPECT_EQ(flat.mask, std::vector<float>(16, 0.0f));
    EXPECT_EQ(u.s.uvInfo(), "the subtool has no UV map");
    EXPECT_TRUE(u.s.undoStack.empty());
    EXPECT_EQ(u.s.modified, 0);

    EXPECT_EQ(u.s.uvMorph(false), "the subtool is back in its own shape");
    expectSameTool(u.tool(), before);
    EXPECT_EQ(u.s.uvMorph(false), "the subtool is not laid out flat");
    EXPECT_TRUE(u.s.undoStack.empty());
    EXPECT_EQ(u.s.modified, 0);
}

TEST(UvMorph, WindingColoursAndCornersThatAreNoNumbers)
{
    TwoLevels u;
    u.s.uvAdjust("flipu");
    Mesh& m = u.tool().mesh();
    m.colors.assign(m.positions.size(), vec3(1, 1, 1));
    m.colors[4] = {0.5f, 0.25f, 0};  // grid point (1, 1): corner 2 of polygon 0
    m.uvs[3][2] = {NAN, INFINITY};
    ASSERT_EQ(u.s.uvMorph(true).rfind("the subtool is laid out flat", 0), 0u);
    const Mesh& flat = u.tool().mesh();
    for (size_t f = 0; f < 4; ++f)
        EXPECT_GT(facingZ(flat, f), 0) << f;
    // Polygon 0 is wound the other way: corners 1 and 3 changed places.
    EXPECT_EQ(flat.faces[0], (Face{{0, 3, 2, 1}}));
    EXPECT_TRUE(flat.colors[2] == vec3(0.5f, 0.25f, 0));
    EXPECT_TRUE(flat.colors[0] == vec3(1, 1, 1));
    // The corner that is no number lies at (0, 0) of the picture.
    EXPECT_TRUE(flat.positions[14] == vec3(0, 0, 1));

    // Without colours of its own the model comes out in the default colour.
    u.s.uvMorph(false);
    u.tool().mesh().colors.clear();
    u.s.uvMorph(true);
    EXPECT_EQ(u.tool().mesh().colors, std::vector<vec3>(16, vec3(1, 1, 1)));
}

TEST(UvMorph, AThenBAndTwiceInARow)
{
    TwoLevels u;
    u.s.tools.push_back(std::make_unique<SubTool>(u.tool()));
    u.s.tools[1]->name = "B";
    const SubTool a = *u.s.tools[0], b = *u.s.tools[1];

    u.s.uvMorph(true);
    u.s.uvMorph(true);  // on twice: back, then out again from its own shape
    EXPECT_EQ(u.s.tools[0]->mesh().positions.size(), 16u);
    EXPECT_EQ(u.s.uvMorphSaved->levels.size(), 2u);

    u.s.active = 1;
    u.s.uvMorph(true);  // A comes back first
    expectSameTool(*u.s.tools[0], a);
    EXPECT_EQ(u.s.uvMorphTool, u.s.tools[1].get());
    u.s.active = 0;
    EXPECT_EQ(u.s.uvMorph(false), "the subtool is not laid out flat");
    EXPECT_EQ(u.s.tools[1]->mesh().positions.size(), 16u);
    u.s.active = 1;
    u.s.uvMorph(false);
    expectSameTool(*u.s.tools[1], b);

    // A flat subtool without a map: on brings the other back and refuses.
    u.s.uvMorph(true);
    u.s.active = 0;
    u.tool().mesh().uvs.clear();
    EXPECT_EQ(u.s.uvMorph(true), "error: the subtool has no UV map (Tool > UV Map > Create makes one)");
    EXPECT_EQ(u.s.uvMorphSaved, nullptr);
    expectSameTool(*u.s.tools[1], b);
    EXPECT_TRUE(u.s.undoStack.empty());
}

TEST(UvMorph, UndoBringsTheShapeBackAndDropsTheFlatSteps)
{
    TwoLevels u;
    u.s.uvAdjust("flipv");  // a step on the model
    const SubTool mapped = u.tool();
    u.s.uvMorph(true);
    u.s.maskAll();  // a step on the flat layout
    u.s.uvCreate("tile");
    ASSERT_EQ(u.s.undoStack.size(), 3u);

    // Undo: the model is back, the flat steps are gone and the flip is taken
    // back on the model it was taken on.
    ASSERT_TRUE(u.s.undo());
    EXPECT_EQ(u.s.uvMorphSaved, nullptr);
    EXPECT_EQ(u.s.undoStack.size(), 0u);
    ASSERT_EQ(u.tool().levels.size(), 2u);
    EXPECT_EQ(u.tool().mesh().mask, std::vector<float>(9, 0.0f));
    EXPECT_NEAR(u.tool().mesh().uvs[0][0].y, 1 - mapped.levels[0].uvs[0][0].y,
                1e-6f);
    ASSERT_TRUE(u.s.redo());
    expectSameTool(u.tool(), mapped);

    // Redo while flat brings the shape back too.
    ASSERT_TRUE(u.s.undo());
    u.s.uvMorph(true);
    ASSERT_TRUE(u.s.redo());
    expectSameTool(u.tool(), mapped);

    // With nothing to undo, undo still brings the shape back.
    u.s.undoStack.clear();
    u.s.redoStack.clear();
    u.s.uvMorph(true);
    EXPECT_TRUE(u.s.undo());
    expectSameTool(u.tool(), mapped);
    EXPECT_FALSE(u.s.undo());
}

TEST(UvMorph, AListChangedWhileFlatDropsTheOlderSteps)
{
    TwoLevels u;
    u.s.uvAdjust("flipu");
    u.s.uvMorph(true);
    u.s.snapshotList("Append");
    u.s.tools.insert(u.s.tools.begin(), std::make_unique<SubTool>(u.tool()));
    u.s.active = 1;
    ASSERT_TRUE(u.s.uvMorphBack());
    // The flip step names the model by a place another subtool holds now.
    EXPECT_TRUE(u.s.undoStack.empty());
    EXPECT_EQ(u.s.tools[1]->levels.size(), 2u);
}

TEST(UvMorph, SavingWhileFlatStoresTheModel)
{
    testfiles::TempDir dir{"daskolin_uv_morph_"};
    TwoLevels u;
    const SubTool model = u.tool();
    u.s.uvMorph(true);
    std::string err;
    ASSERT_TRUE(u.s.saveProject(dir / "a.dsk", err)) << err;
    // The view stays flat.
    EXPECT_EQ(u.tool().levels.size(), 1u);
    EXPECT_EQ(u.tool().mesh().positions.size(), 16u);
    ASSERT_NE(u.s.uvMorphSaved, nullptr);

    Scene back;
    ASSERT_TRUE(back.loadProject(dir / "a.dsk", err)) << err;
    const SubTool& t = *back.tools[0];
    ASSERT_EQ(t.levels.size(), 2u);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.name, "Model");
    for (size_t l = 0; l < 2; ++l)
    {
        EXPECT_EQ(t.levels[l].faces, model.levels[l].faces) << l;
        EXPECT_EQ(t.levels[l].positions.size(), model.levels[l].positions.size()) << l;
    }
    EXPECT_EQ(t.levels[0].uvs, model.levels[0].uvs);
}
