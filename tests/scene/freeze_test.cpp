// Freezing and unfreezing subdivision levels: the finest level put aside and
// brought back by difference or by projection, refusals that keep the frozen
// state, and one undo step for the whole unfreeze.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/subdivide.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// A bumpy cube divided to `levels` levels, its finest level sculpted, the
// current level `current`, no undo steps.
void sculpted(Scene& s, int levels, int current)
{
    Mesh m = testmesh::cube();
    m.ensureAttributes();
    m.topologyChanged();
    s.reset(m);
    for (int k = 1; k < levels; ++k)
        s.divide(true);
    Mesh& top = s.activeTool()->mesh();
    for (size_t i = 0; i < top.positions.size(); ++i)
        top.positions[i] += top.normals[i] * (0.02f * float(i % 7));
    top.computeNormals();
    top.refitBVH();
    while (s.activeTool()->level > current)
        s.lower();
    s.undoStack.clear();
}

float farthest(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    float d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, length(a[i] - b[i]));
    return d;
}

}  // namespace

TEST(FreezeLevels, FreezeKeepsTheFinestAside)
{
    Scene s;
    sculpted(s, 4, 2);
    const SubTool& t = *s.activeTool();
    const Mesh finest = t.levels[3];
    const std::vector<vec3> base = t.levels[0].positions;
    ASSERT_TRUE(s.freezeLevels(true));
    EXPECT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.frozenLevels, 4);
    EXPECT_EQ(t.frozen.faces, finest.faces);
    EXPECT_EQ(t.frozen.positions, finest.positions);
    EXPECT_EQ(t.frozenBase, base);
    EXPECT_EQ(t.levels[0].faces, testmesh::cube().faces);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Freeze Subdivision Levels");

    // Refusals: frozen already, one level, not frozen for unfreezing.
    EXPECT_FALSE(s.freezeLevels(true));
    Scene one;
    one.reset(testmesh::cube());
    EXPECT_FALSE(one.freezeLevels(true));
    EXPECT_FALSE(one.freezeLevels(false));
    EXPECT_TRUE(one.undoStack.empty());
    EXPECT_EQ(s.undoStack.size(), 1u);
}

TEST(FreezeLevels, UnfreezeBringsTheDetailBack)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> rework;  // on the frozen subtool
        bool exact;                          // the finest level comes back as it was
    };
    const std::vector<Case> cases = {
        {"untouched", [](Scene&) {}, true},
        {"divided twice while frozen, then stepped down",
         [](Scene& s) {
             s.divide(true);
             s.divide(true);
             s.lower();
             s.lower();
         },
         true},
        {"lowest level moved",
         [](Scene& s) {
             Mesh& m = s.activeTool()->mesh();
             for (vec3& p : m.positions)
                 p += vec3(0.5f, 0, 0);
         },
         false},
        {"lowest level rebuilt", [](Scene& s) { s.replaceMesh(testmesh::grid(3), "Rebuild"); }, false},
    };
    for (const Case& c : cases)
    {
        Scene s;
        sculpted(s, 3, 0);
        const Mesh finest = s.activeTool()->levels[2];
        ASSERT_TRUE(s.freezeLevels(true));
        c.rework(s);
        const size_t steps = s.undoStack.size();
        ASSERT_TRUE(s.freezeLevels(false)) << c.what;
        const SubTool& t = *s.activeTool();
        EXPECT_TRUE(t.frozen.faces.empty()) << c.what;
        EXPECT_EQ(t.frozenLevels, 0);
        EXPECT_TRUE(t.frozenBase.empty());
        ASSERT_EQ(t.levels.size(), 3u) << c.what;
        EXPECT_EQ(t.level, 2) << c.what;
        const Mesh& H = t.levels[2];
        if (c.exact)
            EXPECT_LT(farthest(H.positions, finest.positions), 1e-5f) << c.what;
        else if (std::string(c.what) == "lowest level moved")
        {
            // The detail rides on the moved surface.
            std::vector<vec3> shifted = finest.positions;
            for (vec3& p : shifted)
                p += vec3(0.5f, 0, 0);
            EXPECT_LT(farthest(H.positions, shifted), 1e-4f) << c.what;
        }
        else
        {
            // Projected: every point lies on the stored surface.
            Mesh F = finest;
            F.topologyChanged();
            for (const vec3& p : H.positions)
                ASSERT_LT(length(F.closestPoint(p) - p), 1e-4f) << c.what;
        }
        // One step for the unfreeze with its divisions.
        EXPECT_EQ(s.undoStack.size(), steps + 1) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, "Unfreeze Subdivision Levels");
        ASSERT_TRUE(s.undo());
        EXPECT_FALSE(t.frozen.faces.empty()) << c.what;
        EXPECT_EQ(t.frozen.positions, finest.positions);
    }
}

TEST(FreezeLevels, UndoOfUnfreezeThenFreeze)
{
    Scene s;
    sculpted(s, 4, 3);
    const Mesh finest = s.activeTool()->levels[3];
    ASSERT_TRUE(s.freezeLevels(true));
    ASSERT_TRUE(s.freezeLevels(false));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.activeTool()->levels.size(), 1u);
    EXPECT_EQ(s.activeTool()->frozenLevels, 4);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.activeTool()->levels.size(), 4u);
    EXPECT_TRUE(s.activeTool()->frozen.faces.empty());
    EXPECT_EQ(s.activeTool()->levels[3].positions, finest.positions);
}

TEST(FreezeLevels, OneStepAtTheUndoCap)
{
    Scene s;
    sculpted(s, 3, 0);
    ASSERT_TRUE(s.freezeLevels(true));
    while (s.undoStack.size() < Scene::kUndoMaxSteps)
        s.snapshotTool("Filler");
    ASSERT_TRUE(s.freezeLevels(false));
    // The step and its two divisions each pushed the oldest step out; the
    // divisions themselves are gone.
    EXPECT_EQ(s.undoStack.size(), Scene::kUndoMaxSteps - 2);
    EXPECT_EQ(s.undoStack.back()->label, "Unfreeze Subdivision Levels");
    EXPECT_EQ(s.undoStack[s.undoStack.size() - 2]->label, "Filler");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.activeTool()->levels.size(), 1u);
    EXPECT_FALSE(s.activeTool()->frozen.faces.empty());
}

TEST(FreezeLevels, RefusedDivisionKeepsTheFrozenState)
{
    Scene s;
    sculpted(s, 3, 0);
    ASSERT_TRUE(s.freezeLevels(true));
    s.divide(true);  // 24 quads after one division while frozen
    s.undoStack.clear();
    const SubTool before = *s.activeTool();
    s.divideMaxPolygons = 50;  // the next division makes 96
    EXPECT_FALSE(s.freezeLevels(false));
    EXPECT_EQ(s.status.rfind("Dividing would make", 0), 0u) << s.status;
    const SubTool& t = *s.activeTool();
    EXPECT_EQ(t.levels.size(), before.levels.size());
    EXPECT_EQ(t.level, before.level);
    EXPECT_EQ(t.frozen.positions, before.frozen.positions);
    EXPECT_EQ(t.frozen.faces, before.frozen.faces);
    EXPECT_EQ(t.frozenBase, before.frozenBase);
    EXPECT_EQ(t.frozenLevels, before.frozenLevels);
    EXPECT_EQ(t.mesh().positions, before.mesh().positions);
    EXPECT_TRUE(s.undoStack.empty());
}
