// The subtool list as a whole: Merge Similar, Merge Visible with and without
// weld, Auto Reorder, Delete All and Delete Other, Rename, All Low and High.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "tests/scene/list_fixtures.h"
#include "tests/test_meshes.h"

namespace {

using namespace listfix;

// One subtool per mesh, named A, B, C ...; the first active, no steps.
void lay(Scene& s, std::vector<Mesh> meshes)
{
    s.tools.clear();
    for (size_t i = 0; i < meshes.size(); ++i)
    {
        auto t = std::make_unique<SubTool>();
        // meshes is the function's own copy, so its elements can be moved from.
        t->setMesh(built(std::move(meshes[i])));
        t->name = std::string(1, char('A' + i));
        s.tools.push_back(std::move(t));
    }
    s.active = 0;
    // Also clears what an earlier call left behind, as some tests lay out the same scene twice.
    s.undoStack.clear();
    s.modified = 0;
}

}  // namespace

TEST(ToolList, MergeSimilarJoinsEqualCountsAndClampsTheActiveIndex)
{
    Scene s;
    lay(s, {testmesh::cube(), strip(96), moved(testmesh::cube(), vec3(2, 0, 0)),
            moved(testmesh::cube(), vec3(4, 0, 0)), strip(96)});
    s.active = 4;
    SubTool* a = s.tools[0].get();
    // morphStore works on the active subtool, so A is made active for this call and E again
    // afterwards.
    s.active = 0;
    ASSERT_TRUE(s.morphStore());
    a->noise.on = true;
    a->noise.level = 0;
    s.active = 4;

    // The result counts the subtools that went, 5 - 2 = 3. Three cubes make 3 * 6 = 18 faces and
    // two strips 2 * 96 = 192.
    EXPECT_EQ(s.mergeSimilar(), 3);
    EXPECT_EQ(names(s), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(faces(s), (std::vector<size_t>{18, 192}));
    EXPECT_EQ(s.active, 1);  // the last index of the shorter list
    // The first subtool of each equal set takes in the others, so A is still the same object and
    // the pointer stays good.
    EXPECT_EQ(s.tools[0].get(), a);
    EXPECT_EQ(a->levels.size(), 1u);
    // 3 * 8 points: the cubes are joined without welding. The stored morph target was made for 8
    // points and no longer fits, so it is dropped.
    EXPECT_EQ(a->mesh().positions.size(), 24u);
    EXPECT_TRUE(a->morphTarget.empty());
    EXPECT_FALSE(a->noise.on);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Merge Similar");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(names(s), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(s.active, 4);

    lay(s, {testmesh::cube(), strip(2), strip(3)});
    EXPECT_EQ(s.mergeSimilar(), 0);
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_EQ(s.modified, 0);
}

TEST(ToolList, DestroyedSubtoolsLeaveNoStateBehind)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> op;
        size_t lost;  // index of a subtool the operation destroys
    };
    // Subtool 0 is active. The two cubes have equal face counts, so merging destroys index 2, as
    // does deleting all but the active one.
    const Case cases[] = {
        {"Merge Similar", [](Scene& s) { s.mergeSimilar(); }, 2},
        {"Delete Other", [](Scene& s) { s.delOther(); }, 2},
        {"Delete All", [](Scene& s) { s.delAll(); }, 0},
    };
    for (const Case& c : cases)
    {
        Scene s;
        lay(s, {testmesh::cube(), strip(3), moved(testmesh::cube(), vec3(2, 0, 0))});
        // Kept only as a value to compare with. The subtool is gone from the list after the
        // operation, so nothing may be read through this pointer then.
        SubTool* lost = s.tools[c.lost].get();
        s.frontTool = lost;
        s.frontGroup = 3;
        s.maskAdjustTool = lost;
        s.gizmoTool = lost;
        s.gizmoSaved.assign(8, vec3());
        c.op(s);
        EXPECT_EQ(s.indexOfTool(lost), -1) << c.what;
        EXPECT_EQ(s.frontTool, nullptr) << c.what;
        EXPECT_EQ(s.frontGroup, 0) << c.what;
        EXPECT_EQ(s.maskAdjustTool, nullptr) << c.what;
        EXPECT_EQ(s.gizmoTool, nullptr) << c.what;
        EXPECT_TRUE(s.gizmoSaved.empty()) << c.what;
    }
}

TEST(ToolList, MergeVisibleAddsOneSubtoolAtTheEnd)
{
    Scene s;
    lay(s, {testmesh::cube(), strip(3), moved(testmesh::cube(), vec3(3, 0, 0))});
    s.tools[0]->name = "Head";
    s.tools[1]->visible = false;
    s.tools[2]->name = "Body";
    // Hides one face of Body. The merged mesh still gets all 12 faces, shown, while Body keeps its
    // face hidden.
    s.tools[2]->mesh().groups[1] |= kHiddenBit;
    s.active = 1;
    // The result counts the visible subtools, not the ones added. B is left out although it is
    // active, and the new name comes from the first visible subtool.
    EXPECT_EQ(s.mergeVisible(false), 2);
    EXPECT_EQ(names(s), (std::vector<std::string>{"Head", "B", "Body", "Merged_Head"}));
    EXPECT_EQ(faces(s), (std::vector<size_t>{6, 3, 6, 12}));
    EXPECT_EQ(s.active, 3);
    EXPECT_FALSE(s.tools[1]->visible);
    EXPECT_TRUE(s.tools[2]->mesh().isHidden(1));
    const Mesh& merged = s.tools[3]->mesh();
    EXPECT_EQ(merged.positions.size(), 16u);
    EXPECT_FALSE(merged.anyHidden());
    EXPECT_TRUE(merged.adjacencyCurrent());
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Append");
    EXPECT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.active, 1);

    // One visible subtool: nothing happens.
    s.tools[2]->visible = false;
    const size_t steps = s.undoStack.size();
    // A result of 1 means that nothing was merged, so callers cannot take a nonzero result as a
    // sign of change.
    EXPECT_EQ(s.mergeVisible(true), 1);
    EXPECT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.undoStack.size(), steps);
}

TEST(ToolList, MergeVisibleWeldsOnA64BitGrid)
{
    // A triangle whose points span 30000 by 40000 (diagonal 50000: cells of
    // exactly 0.5) and a point at x = a that meets one at x = b only when
    // halves round away from zero.
    auto halves = [](float a, float b) {
        const float sign = a < 0 ? -1.0f : 1.0f;
        Mesh one, two;
        one.addVertex(vec3(a, 0, 0));
        one.addVertex(vec3(sign * 30000, 0, 0));
        one.addVertex(vec3(sign * 30000, 40000, 0));
        one.addFace(0, 1, 2, -1, 0);
        two.addVertex(vec3(b, 0, 0));
        // The points at x = 0 complete the width of 30000. The first triangle alone starts at a,
        // which would make the diagonal slightly less than 50000.
        two.addVertex(vec3(0, 5, 0));
        two.addVertex(vec3(0, 10, 0));
        two.addFace(0, 1, 2, -1, 0);
        return std::vector<Mesh>{one, two};
    };
    // Two unit cubes sharing a face (their own points on it), at x0.
    auto sharing = [](float x0) {
        // The box is 2 by 1 by 1 with a diagonal of about 2.449, so cells are about 2.449e-5 wide.
        // At x = 1e5 the cell number is about 4.08e9, past the 2147483647 that a signed 32-bit
        // integer holds.
        return std::vector<Mesh>{moved(testmesh::cube(), vec3(x0, 0, 0)), moved(testmesh::cube(), vec3(x0 + 1, 0, 0))};
    };
    // A cube and a cube whose point 5 is pushed onto point 4: the two quads
    // using both lose a side and go.
    auto squeezed = [] {
        Mesh c = moved(testmesh::cube(), vec3(3, 0, 0));
        c.positions[5] = c.positions[4];
        return std::vector<Mesh>{testmesh::cube(), c};
    };
    struct Case
    {
        const char* what;
        std::vector<Mesh> meshes;
        size_t points, faces;
    };
    // With cells of 0.5, 1.25 gives 2.5, which rounds to 3 like 2.6, while 1.2 gives 2.4 and
    // rounds to 2. Cubes sharing a face keep 16 - 4 = 12 points and both touching quads. The
    // squeezed pair keeps 16 - 1 = 15 points and 12 - 2 = 10 faces.
    const Case cases[] = {
        {"2.5 meets 2.6", halves(1.25f, 1.3f), 5, 2},
        {"-2.5 meets -2.6", halves(-1.25f, -1.3f), 5, 2},
        {"2.4 stays from 2.6", halves(1.2f, 1.3f), 6, 2},
        {"two cubes sharing a face", sharing(0), 12, 12},
        {"two cubes sharing a face at x = 1e5", sharing(1e5f), 12, 12},
        {"a squeezed quad", squeezed(), 15, 10},
    };
    for (const Case& c : cases)
    {
        Scene s;
        lay(s, c.meshes);
        ASSERT_EQ(s.mergeVisible(true), 2) << c.what;
        const Mesh& m = s.tools.back()->mesh();
        EXPECT_EQ(m.positions.size(), c.points) << c.what;
        EXPECT_EQ(m.faces.size(), c.faces) << c.what;
        // No face may use a point twice after welding. cornerCount stops the loops at three for a
        // triangle, whose fourth corner is only the filler -1.
        for (const Face& f : m.faces)
            for (int a = 0; a < Mesh::cornerCount(f); ++a)
                for (int b = a + 1; b < Mesh::cornerCount(f); ++b)
                    EXPECT_NE(f[size_t(a)], f[size_t(b)]) << c.what;
    }
}

TEST(ToolList, AutoReorderIsStableAndFollowsTheActiveSubtool)
{
    Scene s;
    lay(s, {strip(10), strip(50), moved(strip(50), vec3(0, 2, 0)), strip(20)});
    s.active = 0;
    // Sorted by falling face count: 50, 50, 20, 10. B stays ahead of C on the tie, and all four
    // subtools change place, hence 4. The active index follows A from 0 to 3.
    EXPECT_EQ(s.autoReorder(), 4);
    EXPECT_EQ(names(s), (std::vector<std::string>{"B", "C", "D", "A"}));
    EXPECT_EQ(s.active, 3);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Auto Reorder");
    EXPECT_EQ(s.autoReorder(), 0);
    EXPECT_EQ(s.undoStack.size(), 1u);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(names(s), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(s.active, 0);
}

TEST(ToolList, DeleteAllAndDeleteOther)
{
    Scene s;
    lay(s, {testmesh::cube(), strip(3), strip(4)});
    s.delAll();
    EXPECT_EQ(names(s), std::vector<std::string>{"Sphere"});
    // A single new sphere of 6 * 32 * 32 = 6144 quads takes the place of the deleted subtools, so
    // the list does not end up empty.
    EXPECT_EQ(faces(s), std::vector<size_t>{6u * 32 * 32});
    EXPECT_EQ(s.active, 0);
    s.delAll();  // recorded even when there is only the sphere
    ASSERT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.undoStack.back()->label, "Delete All");
    // The first undo brings back the earlier sphere, the second the three subtools.
    s.undo();
    s.undo();
    EXPECT_EQ(names(s), (std::vector<std::string>{"A", "B", "C"}));

    s.active = 1;
    s.undoStack.clear();
    EXPECT_EQ(s.delOther(), 2);
    EXPECT_EQ(names(s), std::vector<std::string>{"B"});
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.undoStack.back()->label, "Delete Other");
    EXPECT_EQ(s.delOther(), 0);
    EXPECT_EQ(s.undoStack.size(), 1u);
    s.undo();
    EXPECT_EQ(names(s), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(s.active, 1);
    s.active = -1;
    // Without an active subtool there is none to keep, so the call reports nothing deleted.
    EXPECT_EQ(s.delOther(), 0);
}

TEST(ToolList, RenameRecordsNoStep)
{
    Scene s;
    lay(s, {testmesh::cube()});
    EXPECT_FALSE(s.renameTool(""));
    EXPECT_EQ(s.modified, 0);
    EXPECT_TRUE(s.renameTool("Left hand 2"));
    EXPECT_EQ(s.tools[0]->name, "Left hand 2");
    // The scene counts as modified although no step was recorded, so an empty undo stack does not
    // mean an unchanged scene.
    EXPECT_EQ(s.modified, 1);
    EXPECT_TRUE(s.undoStack.empty());
    // Index 3 lies past the end of a one-item list, so there is no subtool to rename.
    s.active = 3;
    EXPECT_FALSE(s.renameTool("X"));
}

TEST(ToolList, AllLevelsStepsEverySubtool)
{
    Scene s;
    lay(s, {testmesh::cube(), strip(2)});
    // divide works on the active subtool, so each one is made active in turn; both end on level 2.
    for (int i = 0; i < 2; ++i)
    {
        s.active = i;
        s.divide(true);
        s.divide(true);
    }
    s.active = 0;
    s.lower();
    s.lower();
    s.active = 1;
    s.lower();
    s.undoStack.clear();
    s.modified = 0;

    // The result adds up the levels stepped: A goes from 0 to 2 and B from 1 to 2, making 3. Going
    // all the way down then takes 2 + 2 = 4.
    EXPECT_EQ(s.allLevels(true), 3);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.tools[0]->level, 2);
    EXPECT_EQ(s.tools[1]->level, 2);
    EXPECT_EQ(s.allLevels(true), 0);
    EXPECT_EQ(s.allLevels(false), 4);
    EXPECT_EQ(s.tools[0]->level, 0);
    EXPECT_EQ(s.tools[1]->level, 0);
    // Changing levels is not an edit: it records no step and leaves modified at 0.
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_EQ(s.modified, 0);
}
