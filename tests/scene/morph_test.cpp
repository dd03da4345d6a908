// The morph target of the active subtool: store, usability, switch, blend,
// project and the difference shell.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

Mesh synced(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

void start(Scene& s, Mesh m)
{
    s.reset(synced(std::move(m)));
    s.undoStack.clear();
}

bool near3(vec3 a, vec3 b, float tol = 1e-5f)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

// Scales every point of the active level by k, as a sculpted change.
void scaleLevel(Scene& s, float k)
{
    Mesh& m = s.activeTool()->mesh();
    for (vec3& p : m.positions)
        p = p * k;
    m.computeNormals();
    m.refitBVH();
}

TEST(Morph, OnlyTheStoredLevelWithItsPointCountIsUsable)
{
    Scene s;
    start(s, testmesh::cube());
    s.divide(true);
    s.divide(true);
    SubTool& t = *s.tools[0];
    EXPECT_FALSE(s.morphUsable());
    EXPECT_FALSE(s.morphDelete());
    s.modified = 0;
    ASSERT_TRUE(s.morphStore());
    EXPECT_EQ(t.morphLevel, 2);
    EXPECT_TRUE(s.modified);
    EXPECT_TRUE(s.morphUsable());
    s.undoStack.clear();

    const std::vector<std::function<bool(Scene&)>> uses = {
        [](Scene& sc) { return sc.morphSwitch(); },
        [](Scene& sc) { return sc.morphBlend(0.5f); },
        [](Scene& sc) { return sc.morphProject(); },
        [](Scene& sc) { return sc.morphDiffMesh(0) > 0; },
    };
    ASSERT_TRUE(s.lower());
    s.undoStack.clear();
    EXPECT_FALSE(s.morphUsable());
    for (size_t k = 0; k < uses.size(); ++k)
    {
        EXPECT_FALSE(uses[k](s)) << k;
        EXPECT_TRUE(s.undoStack.empty()) << k;
        EXPECT_EQ(s.tools.size(), 1u) << k;
    }
    ASSERT_TRUE(s.higher());
    EXPECT_TRUE(s.morphUsable());
    t.mesh().positions[0] += vec3(0, 0, 0.5f);  // so the difference shell has a face
    for (size_t k = 0; k < uses.size(); ++k)
        EXPECT_TRUE(uses[k](s)) << k;

    // A point count that no longer matches keeps the target but not its use.
    t.morphTarget.push_back(vec3());
    EXPECT_FALSE(s.morphUsable());
    EXPECT_FALSE(s.morphBlend(1));
    EXPECT_FALSE(s.morphBlend(NAN));
    ASSERT_TRUE(s.morphDelete());
    EXPECT_TRUE(t.morphTarget.empty());
    EXPECT_EQ(t.morphLevel, -1);
}

TEST(Morph, BlendMovesByAmountAndUnmaskedShare)
{
    struct Case
    {
        float amount;
        float mask;
        float scale;  // of the stored point, for a point that started at 1
    };
    // The surface was scaled to 2 after storing the unit sphere.
    const std::vector<Case> cases = {
        {1, 0, 1}, {0, 0, 2}, {-1, 0, 3}, {2, 0, 0}, {1, 1, 2}, {1, 0.5f, 1.5f}, {2, 0.5f, 1},
    };
    for (const Case& c : cases)
    {
        Scene s;
        start(s, prim::sphere(1, 3));
        const std::vector<vec3> stored = s.activeTool()->mesh().positions;
        s.morphStore();
        scaleLevel(s, 2);
        for (float& k : s.activeTool()->mesh().mask)
            k = c.mask;
        s.undoStack.clear();
        ASSERT_TRUE(s.morphBlend(c.amount));
        const Mesh& m = s.activeTool()->mesh();
        for (size_t i = 0; i < stored.size(); ++i)
            ASSERT_TRUE(near3(m.positions[i], stored[i] * c.scale)) << c.amount << " " << c.mask << " " << i;
        ASSERT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.undoStack.back()->label, "Morph");
        EXPECT_TRUE(s.activeTool()->pointsMoved);
    }
}

TEST(Morph, SwitchThenUndoLeavesBothOnTheOldSurface)
{
    Scene s;
    start(s, prim::sphere(1, 3));
    const std::vector<vec3> first = s.activeTool()->mesh().positions;
    s.morphStore();
    scaleLevel(s, 2);
    const std::vector<vec3> second = s.activeTool()->mesh().positions;
    s.undoStack.clear();
    ASSERT_TRUE(s.morphSwitch());
    EXPECT_EQ(s.activeTool()->mesh().positions, first);
    EXPECT_EQ(s.activeTool()->morphTarget, second);
    EXPECT_EQ(s.undoStack.back()->label, "Switch Morph Target");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.activeTool()->mesh().positions, second);
    EXPECT_EQ(s.activeTool()->morphTarget, second);
}

TEST(Morph, ProjectPutsFreePointsOnTheStoredSurface)
{
    Scene s;
    start(s, prim::sphere(1, 4));
    Mesh stored = s.activeTool()->mesh();
    s.morphStore();
    // Points slide along the surface and out: the layout stays, the form returns.
    Mesh& m = s.activeTool()->mesh();
    for (size_t i = 0; i < m.positions.size(); ++i)
        m.positions[i] = normalize(m.positions[i] + vec3(0.05f, 0, 0)) * 1.3f;
    m.mask[0] = 1;
    m.mask[1] = 0.5f;
    const std::vector<vec3> before = m.positions;
    s.undoStack.clear();
    ASSERT_TRUE(s.morphProject());
    EXPECT_EQ(m.positions[0], before[0]);
    const vec3 c1 = stored.closestPoint(before[1]);
    EXPECT_TRUE(near3(m.positions[1], (before[1] + c1) * 0.5f, 1e-4f));
    for (size_t i = 2; i < m.positions.size(); ++i)
        EXPECT_LT(length(stored.closestPoint(m.positions[i]) - m.positions[i]), 1e-4f) << i;
    EXPECT_EQ(s.undoStack.back()->label, "Project Morph");
    s.undo();
    EXPECT_EQ(s.activeTool()->mesh().positions, before);
}

TEST(Morph, DifferenceShellOfOneMovedPoint)
{
    Scene s;
    start(s, prim::sphere(1, 4));
    s.activeTool()->name = "Head";
    s.add(testmesh::cube());  // a subtool below, so the shell's place shows
    s.active = 0;
    s.morphStore();
    s.undoStack.clear();
    EXPECT_EQ(s.morphDiffMesh(0), 0);  // nothing moved
    EXPECT_EQ(s.tools.size(), 2u);
    EXPECT_TRUE(s.undoStack.empty());

    // An inner grid point of a face of the sphere: four quads around it.
    Mesh& m = s.activeTool()->mesh();
    int inner = -1;
    for (size_t v = 0; v < m.positions.size() && inner < 0; ++v)
        if (m.facesOf(int(v)).size() == 4 && std::fabs(m.positions[v].z) > 0.9f)
            inner = int(v);
    ASSERT_GE(inner, 0);
    m.positions[size_t(inner)] *= 1.2f;
    const int n = s.morphDiffMesh(0);
    EXPECT_EQ(n, 4 + 4 + 8);  // front, reversed back, walls of zero width along the rim
    ASSERT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.active, 0);
    const Mesh& d = s.tools[1]->mesh();
    EXPECT_EQ(s.tools[1]->name, "Head difference");
    EXPECT_EQ(int(d.faces.size()), n);
    EXPECT_EQ(d.positions.size(), 2u * 9u);
    EXPECT_TRUE(d.boundaryLoops().empty());
    for (size_t f = 0; f < d.faces.size(); ++f)
        EXPECT_EQ(d.groups[f], 1);
    EXPECT_EQ(d.colors[0], vec3(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(d.positions[0], m.positions[size_t(m.faces[size_t(m.facesOf(inner)[0])][0])]);
    EXPECT_EQ(s.undoStack.back()->label, "Append");
    EXPECT_EQ(s.tools[0]->morphTarget.size(), m.positions.size());
}

TEST(Morph, DifferenceShellOnAnOpenBorderHasRealWalls)
{
    Scene s;
    start(s, testmesh::grid(3));
    s.morphStore();
    s.activeTool()->mesh().positions[0].z = 1;  // the corner point: one face moves
    ASSERT_EQ(s.morphDiffMesh(0), 6);
    const Mesh& d = s.tools[1]->mesh();
    EXPECT_TRUE(d.boundaryLoops().empty());
    // The two walls along the border rise from the stored corner to the moved one.
    int tall = 0;
    for (size_t f = 2; f < d.faces.size(); ++f)
    {
        vec3 lo, hi(-1e9f, -1e9f, -1e9f);
        lo = vec3(1e9f, 1e9f, 1e9f);
        for (int k = 0; k < 4; ++k)
        {
            const vec3 p = d.positions[size_t(d.faces[f][size_t(k)])];
            lo = vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        tall += hi.z - lo.z > 0.5f;
    }
    EXPECT_EQ(tall, 2);
}

// A grid large enough to be scanned in several runs, with moved points in
// scattered patches and on the border: the shell is the same at any thread
// count, and its copies are made in the order of the faces.
TEST(Morph, DifferenceShellIsTheSameAtOneAndEightThreads)
{
    const int saved = omp_get_max_threads();
    auto shell = [](int threads) {
        omp_set_num_threads(threads);
        Scene s;
        start(s, testmesh::grid(300));
        s.morphStore();
        Mesh& m = s.activeTool()->mesh();
        for (size_t v = 0; v < m.positions.size(); v += 997)
            m.positions[v].z += 0.5f;
        for (size_t v = 0; v < 301; ++v)  // the first row, on the open border
            m.positions[v].z -= 0.25f;
        EXPECT_GT(s.morphDiffMesh(0), 0);
        return s.tools.size() == 2 ? s.tools[1]->mesh() : Mesh();
    };
    const Mesh one = shell(1), eight = shell(8);
    omp_set_num_threads(saved);
    ASSERT_FALSE(one.faces.empty());
    EXPECT_TRUE(one.boundaryLoops().empty());
    EXPECT_EQ(one.positions, eight.positions);
    ASSERT_EQ(one.faces.size(), eight.faces.size());
    for (size_t f = 0; f < one.faces.size(); ++f)
        ASSERT_EQ(one.faces[f], eight.faces[f]) << f;
    // Each corner of the first face has its front copy before its back copy.
    const Face& c = one.faces[0];
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 2);
}

}  // namespace
