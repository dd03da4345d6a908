/*
 * Checks what a new subtool and its feature records hold, how setMesh and fixLevelLists keep the
 * per-level lists in step with the levels, how noteChanged gathers changed points and faces or
 * gives up on them, what a copy shares, and what clearing a preview leaves alone. The tests set
 * and read the members directly, so they depend on the fields as much as on the methods. A new
 * subtool starts with refreshAll at 1, and setMesh raises it again. While it is 1, noteChanged
 * lists nothing, so a test of the lists has to set it to 0 after setMesh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>

#include "scene/subtool.h"
#include "tests/test_meshes.h"

namespace {

// Fills count consecutive numbers starting at from, so iota(9000, 6000) runs from 9000 to 14999. A
// negative count would turn into a huge size in the cast; zero gives an empty list.
std::vector<int32_t> iota(int from, int count)
{
    std::vector<int32_t> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// A subtool whose only level is an n x n quad grid.
SubTool gridTool(int n)
{
    SubTool t;
    Mesh m = testmesh::grid(n);
    m.topologyChanged();
    t.setMesh(std::move(m));
    return t;
}

TEST(SubTool, DefaultState)
{
    SubTool t;
    EXPECT_EQ(t.name, "Mesh");
    EXPECT_TRUE(t.visible);
    EXPECT_TRUE(t.levels.empty());
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.creaseLevel, 15);
    // Level indexes start at 0, so -1 cannot be mistaken for a real level.
    EXPECT_EQ(t.morphLevel, -1);
    EXPECT_EQ(t.changeCount, 1);
    EXPECT_EQ(t.refreshAll, 1);
    EXPECT_EQ(t.pointsMoved, 1);
    EXPECT_EQ(t.attrsChanged, 1);
    EXPECT_EQ(t.selectedLayer, -1);
    EXPECT_EQ(t.recordingLayer, -1);
    EXPECT_EQ(t.scatterShown, 1);
    EXPECT_EQ(t.noise.level, -1);
    EXPECT_FALSE(t.noise.on);
    for (const ContactPoint& c : t.contacts)
    {
        EXPECT_FALSE(c.on);
        EXPECT_EQ(c.other, -1);
        EXPECT_EQ(c.anchor, -1);
        EXPECT_EQ(c.neighbour, -1);
    }
    EXPECT_EQ(t.live.smooth, 2);
    EXPECT_EQ(t.live.builtSmooth, -1);
    EXPECT_EQ(t.live.refreshAll, 1);
    EXPECT_EQ(t.micro.size, 1.0f);
    EXPECT_EQ(t.micro.builtKind, -1);
    EXPECT_EQ(t.fibers.mesh.name, "Fibers");
    EXPECT_EQ(t.fibers.grownMaskSum, -1.0);
    EXPECT_TRUE(t.texMap.antialiased);
    EXPECT_EQ(t.groom.strands, 0u);
}

TEST(SubTool, FeatureRecordDefaults)
{
    MorvSub b;
    EXPECT_FALSE(b.isFigure);
    EXPECT_EQ(b.displayDensity, 14);
    EXPECT_EQ(b.unifiedResolution, 128);
    EXPECT_EQ(b.unifiedSmooth, 6);
    EXPECT_EQ(b.adaptivePolygons, 3000);
    EXPECT_EQ(b.topoPresubdiv, 1);
    EXPECT_EQ(b.topoMaxStrip, 4);
    EXPECT_TRUE(b.sketchShow);
    EXPECT_EQ(b.ballColor, vec3(0.72f, 0.30f, 0.24f));

    ArrayStage s;
    EXPECT_EQ(s.repeat, 2);
    EXPECT_EQ(s.scale, vec3(1, 1, 1));
    EXPECT_EQ(s.patternOn, 1);

    ScatterItem item;
    EXPECT_EQ(item.mode, 1);
    EXPECT_EQ(item.offset, vec3(0, 0, 1));
    EXPECT_EQ(item.seed, 1);

    // The last deformation's third word holds the bytes 0, 1, 0, 1.
    DeformOp d;
    uint32_t word;
    // Copying the bytes avoids reading the object through a pointer of another type. Offset 8 is
    // the third 4-byte word, and on a little-endian machine the bytes 0, 1, 0, 1 read as 256 +
    // 16777216 = 16777472. Moving or resizing a field ahead of them breaks this check.
    std::memcpy(&word, reinterpret_cast<const char*>(&d) + 8, 4);
    EXPECT_EQ(d.kind, -1);
    EXPECT_EQ(word, 16777472u);

    DynSettings dyn;
    EXPECT_EQ(dyn.iterations, 6);
    EXPECT_EQ(dyn.direction, vec3(0, -1, 0));
    EXPECT_EQ(dyn.maxPoints, 300000);

    NoiseSet n;
    EXPECT_EQ(n.mode, 1);
    EXPECT_FLOAT_EQ(n.scale, 0.15f);
    EXPECT_FLOAT_EQ(n.strength, 0.02f);
}

TEST(SubTool, SetMeshNaming)
{
    struct Case
    {
        const char* toolName;
        const char* meshName;
        const char* expect;
    };
    // A subtool still called "Mesh" takes the mesh's name, one with a name of its own keeps it,
    // and an empty mesh name replaces nothing.
    const Case cases[] = {{"Mesh", "Sphere", "Sphere"}, {"Body", "Sphere", "Body"}, {"Mesh", "", "Mesh"}};
    for (const Case& c : cases)
    {
        SubTool t;
        t.name = c.toolName;
        Mesh m;
        m.name = c.meshName;
        t.setMesh(m);
        EXPECT_EQ(t.name, c.expect) << c.toolName << " + " << c.meshName;
    }
}

TEST(SubTool, SetMeshReplacesLevelsOnly)
{
    SubTool t = gridTool(2);
    t.levels.resize(3);
    // Resizing levels by hand leaves the parallel lists at one entry; they must be refitted before
    // levelSmooth[1] is written.
    t.fixLevelLists();
    t.level = 2;
    t.levelSmooth[1] = 0;
    // Four points fit neither the 9-point grid nor the 8-point cube, so finding four afterwards
    // shows that setMesh did not refit the target.
    t.morphTarget.assign(4, vec3(1, 2, 3));
    t.morphLevel = 1;
    t.live.on = 1;
    t.live.smooth = 3;
    // Cleared so that the sum of 3 at the end comes from setMesh and not from the starting values.
    t.refreshAll = t.pointsMoved = t.attrsChanged = 0;
    int before = t.changeCount;

    t.setMesh(testmesh::cube());
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.levels[0].vertexCount(), 8u);
    ASSERT_EQ(t.levelSync.size(), 1u);
    EXPECT_TRUE(t.levelSync[0].positions.empty());
    EXPECT_EQ(t.levelSmooth, std::vector<uint8_t>{1});
    EXPECT_EQ(t.morphTarget.size(), 4u);
    EXPECT_EQ(t.morphLevel, 1);
    EXPECT_EQ(t.live.on, 1);
    EXPECT_EQ(t.live.smooth, 3);
    EXPECT_EQ(t.changeCount, before + 1);
    EXPECT_EQ(t.refreshAll + t.pointsMoved + t.attrsChanged, 3);
}

TEST(SubTool, FixLevelLists)
{
    SubTool t = gridTool(1);
    t.levelSync.resize(4);
    t.levelSync[0].positions.assign(4, vec3());
    // Zeros tell kept entries from new ones, which are filled with 1: one kept entry grown to
    // three levels reads 0, 1, 1.
    t.levelSmooth = {0, 0, 0, 0};
    t.fixLevelLists();
    EXPECT_EQ(t.levelSync.size(), 1u);
    EXPECT_EQ(t.levelSync[0].positions.size(), 4u);  // kept
    EXPECT_EQ(t.levelSmooth, std::vector<uint8_t>{0});

    t.levels.resize(3);
    t.fixLevelLists();
    EXPECT_EQ(t.levelSync.size(), 3u);
    EXPECT_TRUE(t.levelSync[2].positions.empty());
    EXPECT_EQ(t.levelSmooth, (std::vector<uint8_t>{0, 1, 1}));
}

TEST(SubTool, NoteChangedWhilePendingFullRefresh)
{
    SubTool t = gridTool(4);
    ASSERT_EQ(t.refreshAll, 1);
    int before = t.changeCount;
    // The pending full refresh already covers these points and the face, so the lists stay empty,
    // yet changeCount must still rise for this edit.
    t.noteChanged({1, 2, 3}, {0});
    EXPECT_EQ(t.changeCount, before + 1);
    EXPECT_TRUE(t.changedPoints.empty());
    EXPECT_TRUE(t.changedFaces.empty());
    EXPECT_EQ(t.hasChanges, 0);
}

// The limits quoted below all equal 4096 plus a third of the count, rounded down: 3000 gives 5096,
// 30000 gives 14096 and 4 gives 4097. Past the limit the list is first rid of duplicates, and it
// gives way to a full refresh if it is still too long.
TEST(SubTool, NoteChangedSqueezesAndFallsBackToFullRefresh)
{
    // 3,000 points (limit 5,096): twice the same 3,000 points sorts down to 3,000.
    {
        SubTool t;
        Mesh m;
        m.positions.resize(3000);
        t.setMesh(m);
        t.refreshAll = 0;
        t.noteChanged(iota(0, 3000), {});
        EXPECT_EQ(t.changedPoints.size(), 3000u);
        // 6000 entries pass the limit of 5096, which triggers the sort; 3000 distinct ones remain,
        // so no full refresh is needed.
        t.noteChanged(iota(0, 3000), {});
        EXPECT_EQ(t.changedPoints.size(), 3000u);
        EXPECT_EQ(t.changedPoints, iota(0, 3000));
        EXPECT_EQ(t.refreshAll, 0);
        EXPECT_EQ(t.hasChanges, 1);
    }
    // 30,000 points (limit 14,096).
    {
        SubTool t;
        Mesh m;
        m.positions.resize(30000);
        t.setMesh(m);
        t.refreshAll = 0;
        t.noteChanged(iota(0, 9000), {});
        // Points 0 to 1999 are now listed twice. Code that reads changedPoints has to cope with
        // duplicates below the limit.
        t.noteChanged(iota(0, 2000), {});
        EXPECT_EQ(t.changedPoints.size(), 11000u);  // below the limit: kept as given
        t.noteChanged(iota(0, 9000), {});           // 20,000 entries over 9,000 points
        EXPECT_EQ(t.changedPoints.size(), 9000u);
        EXPECT_EQ(t.refreshAll, 0);

        // 9000 + 6000 entries are all distinct, so removing duplicates cannot bring them under
        // 14096.
        t.noteChanged(iota(9000, 6000), {});  // 15,000 distinct points
        EXPECT_EQ(t.refreshAll, 1);
        EXPECT_TRUE(t.changedPoints.empty());
        EXPECT_TRUE(t.changedFaces.empty());

        int before = t.changeCount;
        t.noteChanged({1}, {1});
        EXPECT_EQ(t.changeCount, before + 1);
        EXPECT_TRUE(t.changedPoints.empty());
    }
    // Faces have their own limit.
    {
        SubTool t = gridTool(2);  // 4 faces, limit 4,097
        t.refreshAll = 0;
        // 4098 distinct entries are one more than the limit. The point list is empty here, so the
        // faces alone bring on the full refresh.
        t.noteChanged({}, iota(0, 4098));
        EXPECT_EQ(t.refreshAll, 1);
    }
}

TEST(SubTool, CopySharesOnlyTexturePixels)
{
    // Held by pointer so that the source can be destroyed while the copy lives on and is read
    // again.
    auto src = std::make_unique<SubTool>(gridTool(2));
    src->texMap.width = src->texMap.height = 1;
    src->texMap.pixels = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    src->layers.resize(1);
    src->layers[0].shapeDeltas.assign(9, vec3(1, 0, 0));

    SubTool copy(*src);
    EXPECT_EQ(copy.texMap.pixels.get(), src->texMap.pixels.get());
    // One owner in each subtool. The pixels are const, so neither can alter the other's picture
    // through the shared block.
    EXPECT_EQ(src->texMap.pixels.use_count(), 2);
    EXPECT_NE(copy.levels[0].positions.data(), src->levels[0].positions.data());
    EXPECT_NE(copy.layers[0].shapeDeltas.data(), src->layers[0].shapeDeltas.data());

    src.reset();
    EXPECT_EQ(copy.texMap.pixels.use_count(), 1);
    EXPECT_EQ((*copy.texMap.pixels)[2], 3);
    EXPECT_EQ(copy.levels[0].vertexCount(), 9u);
}

TEST(SubTool, PreviewClearKeepsSettings)
{
    SubTool t;
    t.live.on = 1;
    t.live.smooth = 3;
    t.live.flat = 1;
    t.live.dozod = 2;
    t.live.dozodBevel = 0.5f;
    t.live.builtDozod = 2;
    t.live.builtSmooth = 3;
    t.live.refreshAll = 0;
    t.live.preview.resize(2);
    t.live.baseFaces.resize(5);
    t.live.changedPoints = {1};
    t.live.clear();
    EXPECT_EQ(t.live.on, 1);
    EXPECT_EQ(t.live.smooth, 3);
    EXPECT_EQ(t.live.flat, 1);
    EXPECT_EQ(t.live.dozod, 2);
    EXPECT_EQ(t.live.dozodBevel, 0.5f);
    // Unlike builtSmooth and builtFlat, which return to -1, this built value survives clear().
    EXPECT_EQ(t.live.builtDozod, 2);
    EXPECT_TRUE(t.live.preview.empty());
    EXPECT_TRUE(t.live.baseFaces.empty());
    EXPECT_TRUE(t.live.changedPoints.empty());
    EXPECT_EQ(t.live.builtSmooth, -1);
    EXPECT_EQ(t.live.builtFlat, -1);
    EXPECT_EQ(t.live.refreshAll, 1);

    t.micro.on = 1;
    t.micro.kind = 3;
    t.micro.layout.tile = 3;
    t.micro.mesh = testmesh::cube();
    t.micro.builtKind = 3;
    t.micro.refreshAll = 0;
    t.micro.clear();
    EXPECT_EQ(t.micro.on, 1);
    EXPECT_EQ(t.micro.kind, 3);
    EXPECT_EQ(t.micro.layout.tile, 3);
    // The mesh returns to its default state, without vertices and with the default name, while the
    // kind and layout chosen for it stay.
    EXPECT_EQ(t.micro.mesh.vertexCount(), 0u);
    EXPECT_EQ(t.micro.mesh.name, "Mesh");
    EXPECT_EQ(t.micro.builtKind, -1);
    EXPECT_EQ(t.micro.builtSize, -1.0f);
    EXPECT_EQ(t.micro.refreshAll, 1);
}

}  // namespace
