// Mirror Subtool: the world-plane mirror of every level with faces
// reversed, crease bits and texture coordinates following their sides and
// corners, one undo step, and the level stack kept whole (stored detail,
// the layout of the divided levels, the frozen finest level).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "ops/ops.h"
#include "ops/subdivide.h"
#include "scene/scene.h"
#include "tests/scene/level_fixtures.h"
#include "tests/test_meshes.h"

namespace {

// A closed box off the origin whose top is two triangles; creases on a few
// sides and texture coordinates on every corner.
Mesh marked()
{
    Mesh m = testmesh::cube();
    m.faces[1] = {4, 5, 7, -1};
    m.addFace(4, 7, 6, -1, 0);
    for (vec3& p : m.positions)
        p = vec3(p.x * 2 + 0.5f, p.y + p.x * 0.3f, p.z - 0.2f);
    m.ensureAttributes();
    m.creases.assign(m.faces.size(), 0);
    m.creases[0] = 0b0001;
    m.creases[1] = 0b0101;
    m.creases[6] = 0b0010;
    m.uvs.resize(m.faces.size());
    for (size_t f = 0; f < m.faces.size(); ++f)
        for (int k = 0; k < 4; ++k)
            m.uvs[f][size_t(k)] = vec2(float(f), float(k));
    for (size_t i = 0; i < m.colors.size(); ++i)
        m.colors[i] = vec3(0.1f * float(i), 0.5f, 0.2f);
    m.topologyChanged();
    return m;
}

void start(Scene& s, Mesh m)
{
    s.reset(std::move(m));
    s.undoStack.clear();
    s.status = "before";
}

vec3 mirrored(vec3 p)
{
    return vec3(-p.x, p.y, p.z);
}

// Every face as the sorted places of its corners (mirrored when asked):
// the same shape whatever the face order, numbering or first corner.
std::multiset<std::vector<float>> faceShapes(const Mesh& m, bool mirror)
{
    std::multiset<std::vector<float>> out;
    for (const Face& f : m.faces)
    {
        std::vector<std::vector<float>> corners;
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
        {
            const vec3 p = mirror ? mirrored(m.positions[size_t(f[size_t(k)])]) : m.positions[size_t(f[size_t(k)])];
            corners.push_back({p.x, p.y, p.z});
        }
        std::sort(corners.begin(), corners.end());
        std::vector<float> key;
        for (const std::vector<float>& c : corners)
            key.insert(key.end(), c.begin(), c.end());
        out.insert(key);
    }
    return out;
}

void expectNear(const std::vector<vec3>& a, const std::vector<vec3>& b, float tol, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_LE(length(a[i] - b[i]), tol) << what << " point " << i;
}

}  // namespace

TEST(MirrorTool, OnceAcrossTheWorldPlane)
{
    Scene s;
    start(s, marked());
    s.pivotSet = 1;
    s.pivot = vec3(5, 5, 5);
    const Mesh before = s.activeTool()->mesh();
    s.mirrorFlip(0);
    const Mesh& m = s.activeTool()->mesh();
    for (size_t i = 0; i < m.positions.size(); ++i)
        EXPECT_EQ(m.positions[i], mirrored(before.positions[i])) << i;
    // Quad (a, b, c, d) -> (a, d, c, b): side a-b (bit 0) is now side 3.
    const Face& q = before.faces[0];
    EXPECT_EQ(m.faces[0], (Face{q[0], q[3], q[2], q[1]}));
    EXPECT_EQ(m.creases[0], 0b1000);
    EXPECT_EQ(m.uvs[0][1], before.uvs[0][3]);
    EXPECT_EQ(m.uvs[0][3], before.uvs[0][1]);
    // Triangle (a, b, c) -> (a, c, b): bits 0 and 2 swap, both stay set;
    // bit 1 stays on side 1.
    const Face& t = before.faces[1];
    EXPECT_EQ(m.faces[1], (Face{t[0], t[2], t[1], -1}));
    EXPECT_EQ(m.creases[1], 0b0101);
    EXPECT_EQ(m.creases[6], 0b0010);
    EXPECT_EQ(m.uvs[1][1], before.uvs[1][2]);
    // Still facing outward; colours, mask and groups stay with their points.
    EXPECT_NEAR(ops::signedVolume(m), ops::signedVolume(before), 1e-5f);
    EXPECT_EQ(m.colors, before.colors);
    EXPECT_EQ(m.groups, before.groups);
    EXPECT_TRUE(m.hasBVH());
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Mirror");
    EXPECT_EQ(s.status, "before");
    EXPECT_TRUE(s.activeTool()->refreshAll);

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.activeTool()->mesh().positions, before.positions);
    EXPECT_EQ(s.activeTool()->mesh().faces, before.faces);
}

TEST(MirrorTool, OnePointAlongEachAxis)
{
    const vec3 want[3] = {{-2, 1, 0}, {2, -1, 0}, {2, 1, -0.0f}};
    for (int axis = 0; axis < 3; ++axis)
    {
        Mesh m;
        m.addVertex({2, 1, 0});
        m.addVertex({3, 1, 0});
        m.addVertex({2, 2, 0.5f});
        m.addFace(0, 1, 2, -1, 0);
        m.topologyChanged();
        Scene s;
        start(s, m);
        s.mirrorFlip(axis);
        EXPECT_EQ(s.activeTool()->mesh().positions[0], want[axis]) << axis;
    }
}

TEST(MirrorTool, AxesOffTheTableChangeNothing)
{
    Scene s;
    start(s, marked());
    const Mesh before = s.activeTool()->mesh();
    for (int axis : {3, -1, 100})
        s.mirrorFlip(axis);
    EXPECT_EQ(s.activeTool()->mesh().positions, before.positions);
    EXPECT_EQ(s.activeTool()->mesh().faces, before.faces);
    EXPECT_TRUE(s.undoStack.empty());
    s.active = 4;
    s.mirrorFlip(0);
    EXPECT_TRUE(s.undoStack.empty());
}

TEST(MirrorTool, TwiceGivesEveryLevelBack)
{
    for (int level : {0, 1, 2})
    {
        Scene s;
        testscene::dividedTwice(s, marked(), level);
        const SubTool first = *s.activeTool();
        for (int axis : {0, 2})
        {
            s.mirrorFlip(axis);
            s.mirrorFlip(axis);
        }
        const SubTool& t = *s.activeTool();
        ASSERT_EQ(t.levels.size(), 3u);
        EXPECT_EQ(t.level, level);
        for (size_t L = 0; L < 3; ++L)
        {
            EXPECT_EQ(t.levels[L].positions, first.levels[L].positions) << level << " " << L;
            EXPECT_EQ(t.levels[L].faces, first.levels[L].faces) << level << " " << L;
            EXPECT_EQ(t.levels[L].creases, first.levels[L].creases) << level << " " << L;
            EXPECT_EQ(t.levels[L].uvs, first.levels[L].uvs) << level << " " << L;
            EXPECT_EQ(t.levels[L].colors, first.levels[L].colors) << level << " " << L;
            EXPECT_EQ(t.levelSync[L].positions, first.levelSync[L].positions) << level << " " << L;
        }
        EXPECT_EQ(s.undoStack.size(), 4u);
    }
}

TEST(MirrorTool, EveryLevelIsLaidOutAsTheMirroredDivision)
{
    Scene s;
    testscene::dividedTwice(s, marked(), 0);
    const SubTool before = *s.activeTool();
    s.mirrorFlip(0);
    const SubTool& t = *s.activeTool();
    // The faces of each level are those a division of the mirrored level
    // below makes, and each is the mirror of a face the level had.
    Mesh below = t.levels[0];
    below.topologyChanged();
    for (size_t L = 1; L < 3; ++L)
    {
        const Mesh want = ops::subdivide(below, true, false);
        EXPECT_EQ(t.levels[L].faces, want.faces) << L;
        EXPECT_EQ(faceShapes(t.levels[L], true), faceShapes(before.levels[L], false)) << L;
        below = want;
    }
    // The stored detail of level 0 is the mirrored level 0.
    expectNear(t.levelSync[0].positions, t.levels[0].positions, 0, "level 0 detail");
}

TEST(MirrorTool, StepsUpAsTheMirrorOfTheSameEdit)
{
    // Before: edit level 0, step up twice, mirror. After: mirror, make the
    // mirrored edit, step up twice. Both end in the same subtool.
    const vec3 d(0.3f, -0.2f, 0.15f);
    Scene a, b;
    testscene::dividedTwice(a, marked(), 0);
    testscene::dividedTwice(b, marked(), 0);
    for (int k : {1, 6})
        a.activeTool()->mesh().positions[size_t(k)] += d * float(k);
    ASSERT_TRUE(a.higher());
    ASSERT_TRUE(a.higher());
    a.mirrorFlip(0);

    b.mirrorFlip(0);
    for (int k : {1, 6})
        b.activeTool()->mesh().positions[size_t(k)] += mirrored(d) * float(k);
    ASSERT_TRUE(b.higher());
    ASSERT_TRUE(b.higher());
    for (size_t L = 0; L < 3; ++L)
    {
        EXPECT_EQ(a.activeTool()->levels[L].faces, b.activeTool()->levels[L].faces) << L;
        expectNear(a.activeTool()->levels[L].positions, b.activeTool()->levels[L].positions, 1e-5f, "level");
    }
}

TEST(MirrorTool, NoiseLayerAndMorphTargetGo)
{
    Scene s;
    start(s, marked());
    SubTool& t = *s.activeTool();
    t.noise.on = true;
    t.noise.level = 0;
    t.noise.offsets.assign(t.mesh().positions.size(), vec3(0, 0.1f, 0));
    t.noise.set.strength = 0.7f;
    t.morphTarget = t.mesh().positions;
    t.morphLevel = 0;
    s.mirrorFlip(1);
    EXPECT_FALSE(t.noise.on);
    EXPECT_EQ(t.noise.level, -1);
    EXPECT_TRUE(t.noise.offsets.empty());
    EXPECT_EQ(t.noise.set.strength, NoiseLayer().set.strength);
    EXPECT_TRUE(t.morphTarget.empty());
    EXPECT_EQ(t.morphLevel, -1);
    // Undo brings both back with the rest of the subtool.
    ASSERT_TRUE(s.undo());
    const SubTool& back = *s.activeTool();
    EXPECT_TRUE(back.noise.on);
    EXPECT_EQ(back.noise.offsets.size(), back.mesh().positions.size());
    EXPECT_EQ(back.morphLevel, 0);
}

TEST(MirrorTool, FrozenFinestLevelComesBackMirrored)
{
    // A subtool frozen with three levels: the lowest level alone, the
    // finest level and the lowest positions put aside.
    Scene s;
    testscene::dividedTwice(s, marked(), 0);
    SubTool& t = *s.activeTool();
    Mesh finest = t.levels[2];
    const std::vector<vec3> base = t.levels[0].positions;
    Mesh lowest = t.levels[0];
    t.setMesh(lowest);
    t.frozen = finest;
    t.frozenLevels = 3;
    t.frozenBase = base;
    t.mesh().topologyChanged();

    s.mirrorFlip(0);
    for (size_t i = 0; i < base.size(); ++i)
        EXPECT_EQ(t.frozenBase[i], mirrored(base[i])) << i;
    // Dividing the mirrored lowest level twice gives the frozen level's
    // polygons, so unfreezing brings the detail back point for point.
    Mesh h = ops::subdivide(ops::subdivide(t.levels[0], true, false), true, false);
    EXPECT_EQ(t.frozen.faces, h.faces);
    EXPECT_EQ(faceShapes(t.frozen, true), faceShapes(finest, false));
    EXPECT_EQ(t.frozenLevels, 3);

    // A frozen level that was not divided from this lowest level is
    // mirrored where it stands.
    Scene other;
    start(other, marked());
    SubTool& u = *other.activeTool();
    u.frozen = testmesh::grid(2);
    u.frozenLevels = 3;
    u.frozenBase = u.mesh().positions;
    const Mesh grid = u.frozen;
    other.mirrorFlip(0);
    EXPECT_EQ(u.frozen.faces[0], (Face{grid.faces[0][0], grid.faces[0][3], grid.faces[0][2], grid.faces[0][1]}));
    EXPECT_EQ(u.frozen.positions[1], mirrored(grid.positions[1]));
}
