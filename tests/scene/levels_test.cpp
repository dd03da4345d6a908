/*
 * Drives the subdivision levels of one subtool through Scene and checks the result on the SubTool
 * itself. divide() appends a finer level and makes it current; lower() and higher() then move
 * along the list, taking face words both ways and point edits upward. The record in levelSync
 * tells the way up which points were edited, and face versions do the same for the groups. Status
 * texts count levels from 1, while the level index and the lists count from 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/sysmem.h"
#include "ops/carry_up.h"
#include "ops/subdivide.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

Mesh synced(Mesh m)
{
    m.topologyChanged();
    return m;
}

// A scene holding one subtool made from `m`, with an empty undo stack.
void start(Scene& s, Mesh m)
{
    s.reset(synced(std::move(m)));
    s.undoStack.clear();
}

// Restores the system memory query when a test ends.
struct FreeMemory
{
    explicit FreeMemory(int64_t bytes) { setFreeMemoryOverride(bytes); }
    // Runs also when an ASSERT leaves the test early, so a forced value cannot reach the next
    // test; -1 hands the question back to the system.
    ~FreeMemory() { setFreeMemoryOverride(-1); }
};

TEST(Levels, DivideCubeAndUndo)
{
    Scene s;
    start(s, testmesh::cube());
    const Mesh base = s.tools[0]->mesh();
    s.divide(true);
    // Used across undo() and redo() below, so those have to restore the levels inside this same
    // SubTool object, not replace it.
    SubTool& t = *s.tools[0];
    EXPECT_EQ(s.status, "Divided: level 2, 24 polygons");
    ASSERT_EQ(t.levels.size(), 2u);
    EXPECT_EQ(t.level, 1);
    EXPECT_EQ(t.levelSmooth, (std::vector<uint8_t>{1, 1}));
    // The level left behind is recorded as it stood; stepping up later measures edits against this
    // record.
    EXPECT_EQ(t.levelSync[0].positions, base.positions);
    EXPECT_FALSE(t.levels[0].adjacencyCurrent());
    EXPECT_TRUE(t.mesh().hasBVH());
    EXPECT_EQ(t.mesh().positions, ops::subdivide(base, true, false).positions);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Divide");
    EXPECT_TRUE(s.undoStack.back()->isLevels);

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Divide");
    EXPECT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.level, 0);
    EXPECT_TRUE(t.mesh().adjacencyCurrent());
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(t.levels.size(), 2u);
    EXPECT_EQ(t.level, 1);

    // A flat divide is recorded as such and keeps the shape.
    s.divide(false);
    EXPECT_EQ(t.levelSmooth.back(), 0);
    EXPECT_EQ(s.status, "Divided: level 3, 96 polygons");
}

TEST(Levels, DivideRefusals)
{
    Scene s;
    start(s, testmesh::cube());
    s.divide(true);
    s.divide(true);
    // Set directly, without lower(), to stand on the middle one of three levels. A finer level
    // exists above it, so divide() refuses and records no step.
    s.tools[0]->level = 1;
    const size_t steps = s.undoStack.size();
    s.divide(true);
    EXPECT_EQ(s.status, "Go to the highest level before dividing");
    EXPECT_EQ(s.tools[0]->levels.size(), 3u);
    EXPECT_EQ(s.undoStack.size(), steps);

    // Index 4 is past the one subtool. The check returns without writing the count, so the 7
    // stays.
    s.active = 4;
    uint64_t count = 7;
    EXPECT_EQ(s.divideCheck(&count), "there is no active subtool");
    EXPECT_EQ(count, 7u);

    // Counts only: a level of faces over four shared points.
    auto quads = [](size_t n) {
        Mesh m;
        for (int i = 0; i < 4; ++i)
            m.addVertex({float(i & 1), float(i >> 1), 0});
        sysmem::reserveLarge(m.faces, n);
        m.faces.assign(n, Face{0, 1, 3, 2});
        return m;
    };
    // Zero stands for an unknown amount of free memory: the memory limit is then left out and the
    // polygon limit decides alone.
    FreeMemory unknown(0);
    Scene big;
    // 16000001 x 4 = 64000004, four polygons over the limit, though the message rounds it to 64.0
    // million. One face fewer gives 64000000, which is still allowed.
    big.reset(quads(16000001));
    big.undoStack.clear();
    big.divide(true);
    EXPECT_EQ(big.status, "Dividing would make 64.0 million polygons; one subtool can have up to 64 million");
    EXPECT_EQ(big.tools[0]->levels.size(), 1u);
    EXPECT_TRUE(big.undoStack.empty());
    big.tools[0]->mesh().faces.pop_back();
    EXPECT_EQ(big.divideCheck(&count), "");
    EXPECT_EQ(count, 64000000u);

    Scene mid;
    mid.reset(quads(2500000));
    struct Case
    {
        int64_t free;
        const char* want;
    };
    // 2.5 million quads become 10 million. Having 1.6 GB free for a need of about 1.5 GB is still
    // refused, so the check keeps a reserve; 2.0 GB passes, and 0 skips the comparison.
    const Case cases[] = {
        {1600000000, "dividing would make 10.0 million polygons, which needs about 1.5 GB of memory; this computer "
                     "has 1.6 GB free"},
        {2000000000, ""},
        {0, ""},
    };
    for (const Case& c : cases)
    {
        setFreeMemoryOverride(c.free);
        EXPECT_EQ(mid.divideCheck(&count), c.want) << c.free;
        EXPECT_EQ(count, 10000000u);
    }
    setFreeMemoryOverride(1600000000);
    mid.divide(true);
    EXPECT_EQ(mid.status, "Dividing would make 10.0 million polygons, which needs about 1.5 GB of memory; this "
                          "computer has 1.6 GB free");
    EXPECT_EQ(mid.tools[0]->levels.size(), 1u);

    // A triangle divides into three quads, one for each corner, so ten give 30, not 40.
    Mesh tris;
    for (int i = 0; i < 3; ++i)
        tris.addVertex({float(i), float(i * i), 0});
    for (int i = 0; i < 10; ++i)
        tris.addFace(0, 1, 2, -1, 0);
    mid.reset(tris);
    EXPECT_EQ(mid.divideCheck(&count), "");
    EXPECT_EQ(count, 30u);
}

TEST(Levels, CreaseLevelAndLiveSubdivision)
{
    // With 1 neither divided level keeps its crease flags, with 3 both do, so each of the two
    // comparisons below is tried both ways.
    for (int creaseLevel : {1, 3})
    {
        Mesh cube = testmesh::cube();
        cube.creases.assign(6, 0xF);
        Scene s;
        start(s, cube);
        SubTool& t = *s.tools[0];
        t.creaseLevel = creaseLevel;
        t.live.on = 1;
        t.live.preview.resize(2);
        s.divide(true);
        EXPECT_EQ(t.live.on, 0);
        EXPECT_TRUE(t.live.preview.empty());
        s.divide(true);
        // Crease flags survive on levels 1 .. creaseLevel - 1.
        EXPECT_EQ(t.levels[1].creases.empty(), creaseLevel <= 1) << creaseLevel;
        EXPECT_EQ(t.levels[2].creases.empty(), creaseLevel <= 2) << creaseLevel;
    }
}

TEST(Levels, SteppingDownAndUpCarriesDetail)
{
    Scene s;
    start(s, testmesh::cube());
    s.divide(true);
    s.divide(true);
    SubTool& t = *s.tools[0];
    const std::string before = s.status;
    EXPECT_TRUE(s.lower());
    EXPECT_EQ(s.status, "Level 2");
    EXPECT_TRUE(s.lower());
    EXPECT_EQ(s.status, "Level 1");
    EXPECT_FALSE(s.lower());
    EXPECT_EQ(s.status, "Level 1");
    EXPECT_TRUE(t.mesh().hasBVH());
    EXPECT_FALSE(t.levels[1].adjacencyCurrent());
    EXPECT_TRUE(t.levels[2].adjacencyCurrent());  // the top level keeps its tables

    // Up again without edits: the finer levels are unchanged.
    const std::vector<vec3> top = t.levels[2].positions;
    EXPECT_TRUE(s.higher());
    EXPECT_TRUE(s.higher());
    EXPECT_FALSE(s.higher());
    EXPECT_EQ(s.status, "Level 3");
    EXPECT_EQ(t.levels[2].positions, top);

    // Move one point of level 1 (of 3) and step up: level 2 gets the carried change.
    ASSERT_TRUE(s.lower());
    Mesh& mid = t.mesh();
    mid.positions[5] += vec3(0.1f, 0.2f, -0.05f);
    mid.mask[5] = 0.5f;
    // The expected result is worked out on a copy before higher() runs, while levelSync[1] still
    // holds the points, colours and mask from before the edit. carryUp() compares the edited level
    // with that record and returns the fine points it changed.
    Mesh expected = t.levels[2];
    std::vector<int> carried = ops::carryUp(mid, t.levelSync[1].positions, t.levelSync[1].colors,
                                            t.levelSync[1].mask, expected, true);
    ASSERT_FALSE(carried.empty());
    ASSERT_TRUE(s.higher());
    const Mesh& fine = t.mesh();
    EXPECT_EQ(fine.positions, expected.positions);
    EXPECT_EQ(fine.mask, expected.mask);
    size_t moved = 0;
    // Compares exact values: points outside the carried set must not change at all, and each
    // carried one must differ.
    for (size_t i = 0; i < top.size(); ++i)
        moved += fine.positions[i] != top[i];
    EXPECT_EQ(moved, carried.size());
    // Two divides of the cube give 98 points, so fewer than 24 may move: editing one point has a
    // local effect.
    EXPECT_LT(moved, top.size() / 4);
    // Normals refreshed around the change match a full recompute.
    Mesh full = fine;
    full.computeNormals();
    for (size_t i = 0; i < full.normals.size(); ++i)
    {
        EXPECT_NEAR(full.normals[i].x, fine.normals[i].x, 1e-5f);
        EXPECT_NEAR(full.normals[i].y, fine.normals[i].y, 1e-5f);
        EXPECT_NEAR(full.normals[i].z, fine.normals[i].z, 1e-5f);
    }
}

TEST(Levels, FaceWordsFollowTheLevels)
{
    Scene s;
    start(s, testmesh::grid(2));
    s.divide(true);
    SubTool& t = *s.tools[0];
    Mesh& fine = t.mesh();
    // Face 0's children are fine faces 0..3, face 1's are 4..7.
    for (int f = 0; f < 4; ++f)
        fine.groups[size_t(f)] = 7 | kHiddenBit;
    for (int f = 4; f < 7; ++f)
        fine.groups[size_t(f)] = 9 | kHiddenBit;
    fine.groups[7] = 9;
    // facesChanged() gives the current level a new version and returns it. Stepping copies face
    // words when the versions of the two levels differ, and then makes them equal.
    const uint32_t v = t.facesChanged();
    EXPECT_EQ(t.faceVersions[1], v);
    ASSERT_TRUE(s.lower());
    EXPECT_EQ(t.mesh().groups[0], 7 | kHiddenBit);
    EXPECT_EQ(t.mesh().groups[1], 9);  // one child shown: the parent is shown
    EXPECT_EQ(t.faceVersions[0], v);

    // Up: every child takes its parent's word.
    t.mesh().groups[2] = 3;
    // Needed after a direct write to groups: with equal versions higher() would copy nothing, and
    // the 3 would not reach the children.
    t.facesChanged();
    ASSERT_TRUE(s.higher());
    for (int f = 8; f < 12; ++f)
        EXPECT_EQ(t.mesh().groups[size_t(f)], 3);
    EXPECT_EQ(t.mesh().groups[4], 9);  // the shown parent shows all its children again
    EXPECT_EQ(t.mesh().groups[0], 7 | kHiddenBit);

    // Up to date already: nothing is copied.
    t.mesh().groups[8] = 5;
    // The 5 was written without facesChanged(), so both levels still carry the same version and
    // the parent's 3 does not overwrite it.
    t.syncFaces(0, 1);
    EXPECT_EQ(t.mesh().groups[8], 5);
}

TEST(Levels, DeleteLowerAndHigherWithUndo)
{
    Scene s;
    start(s, testmesh::cube());
    // Gives levels of 6, 24, 96 and 384 faces; after one step down the subtool stands on the 96.
    for (int i = 0; i < 3; ++i)
        s.divide(true);
    SubTool& t = *s.tools[0];
    ASSERT_TRUE(s.lower());
    ASSERT_EQ(t.level, 2);
    const size_t faces2 = t.mesh().faceCount();
    s.undoStack.clear();

    // Levels 0 and 1 go, and the level stood on becomes index 0 with its face count unchanged; the
    // finest level stays above it.
    s.deleteLower();
    EXPECT_EQ(t.levels.size(), 2u);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.mesh().faceCount(), faces2);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Delete Lower");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(t.levels.size(), 4u);
    EXPECT_EQ(t.level, 2);
    EXPECT_EQ(t.levels[0].faceCount(), 6u);

    s.deleteHigher();
    EXPECT_EQ(t.levels.size(), 3u);
    EXPECT_EQ(t.level, 2);
    EXPECT_EQ(s.undoStack.back()->label, "Delete Higher");
    s.deleteHigher();  // at the top now: nothing happens
    EXPECT_EQ(s.undoStack.back()->label, "Delete Higher");
    EXPECT_EQ(t.levels.size(), 3u);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(t.levels.size(), 4u);
    EXPECT_EQ(t.level, 2);
    EXPECT_EQ(t.levels[3].faceCount(), 6u * 64u);

    // At level 0 nothing is deleted below.
    t.level = 0;
    const size_t steps = s.undoStack.size();
    s.deleteLower();
    EXPECT_EQ(s.undoStack.size(), steps);
}

}  // namespace
