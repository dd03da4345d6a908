// Sculpt HD: a region round a point divided flat and without cracks, the
// refusals, the region's size and shape, and the one undo step.
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "features/contact_hd.h"
#include "scene/scene.h"
#include "scene/undo.h"

namespace
{

// A scene whose only subtool is m with `levels` HD levels.
struct HdScene
{
    Scene s;
    explicit HdScene(Mesh m, int levels = 4)
    {
        s.reset(std::move(m));
        s.activeTool()->hdLevels = levels;
    }
    const Mesh& mesh() { return s.activeTool()->mesh(); }
};

// Every corner colour and mask set from its position, six polygroups by the
// face's main direction, those facing -z hidden, and creases and UVs laid.
Mesh dressed(Mesh m)
{
    m.ensureAttributes();
    for (size_t v = 0; v < m.positions.size(); ++v) {
        const vec3 p = m.positions[v];
        m.colors[v] = vec3(0.5f + 0.3f * p.x, 0.5f + 0.2f * p.y, 0.5f - 0.1f * p.z);
        m.mask[v] = float(v % 7) / 7;
    }
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const vec3 n = m.faceNormal(int(f));
        int axis = std::fabs(n.x) > std::fabs(n.y) ? 0 : 1;
        if (std::fabs(n.z) > std::fabs(n[axis])) axis = 2;
        const int group = axis * 2 + (n[axis] < 0 ? 1 : 0);
        m.groups[f] = group | (group == 5 ? kHiddenBit : 0);
    }
    m.creases.assign(m.faces.size(), 3);
    m.uvs.assign(m.faces.size(), FaceUV{});
    return m;
}

// A quad cube with the quads of one side split into triangles.
Mesh mixedCube()
{
    Mesh c = prim::cube(1.0f, 3);
    Mesh m;
    m.positions = c.positions;
    for (const Face& f : c.faces) {
        if (c.positions[size_t(f[0])].x > 0.999f && c.positions[size_t(f[2])].x > 0.999f) {
            m.faces.push_back({f[0], f[1], f[2], -1});
            m.faces.push_back({f[0], f[2], f[3], -1});
        } else {
            m.faces.push_back(f);
        }
    }
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

Mesh bumpySphere()
{
    Mesh m = prim::sphere(1.0f, 12);
    for (vec3& p : m.positions) p = p * (1 + 0.03f * std::sin(p.x * 23) * std::sin(p.y * 19) * std::sin(p.z * 17));
    m.topologyChanged();
    return m;
}

// Every directed side of m in exactly one face and its reverse in exactly
// one other: closed, wound alike, no point inside a side.
void expectClosed(const Mesh& m, const std::string& what)
{
    std::map<std::pair<int, int>, int> sides;
    for (const Face& f : m.faces)
        for (int k = 0, n = Mesh::cornerCount(f); k < n; ++k) ++sides[{f[size_t(k)], f[size_t((k + 1) % n)]}];
    int bad = 0;
    for (const auto& e : sides)
        if (e.second != 1 || sides.count({e.first.second, e.first.first}) == 0 ||
            sides.at({e.first.second, e.first.first}) != 1)
            ++bad;
    EXPECT_EQ(bad, 0) << what;
}

// Each new point (from `first` on) is the mean of two points joined to it,
// in position, colour and mask: a side's middle, or a quad's centre (the
// middle of two opposite new points).
void expectMiddles(const Mesh& m, size_t first, const std::string& what)
{
    Mesh joined;
    joined.positions = m.positions;
    joined.faces = m.faces;
    joined.buildAdjacency();
    int bad = 0;
    for (size_t v = first; v < m.positions.size(); ++v) {
        const IdxSpan nb = joined.neighbours(int(v));
        bool found = false;
        for (size_t i = 0; i < nb.size() && !found; ++i)
            for (size_t j = i + 1; j < nb.size() && !found; ++j) {
                const size_t a = size_t(nb[i]), b = size_t(nb[j]);
                found = length(m.positions[v] - (m.positions[a] + m.positions[b]) * 0.5f) < 1e-5f &&
                        length(m.colors[v] - (m.colors[a] + m.colors[b]) * 0.5f) < 1e-5f &&
                        std::fabs(m.mask[v] - (m.mask[a] + m.mask[b]) * 0.5f) < 1e-5f;
            }
        bad += found ? 0 : 1;
    }
    EXPECT_EQ(bad, 0) << what;
}

}  // namespace

TEST(SculptHd, ClosedInputsStayClosedAndFlat)
{
    struct Input
    {
        const char* name;
        Mesh mesh;
    };
    const Input inputs[] = {
        {"quad cube", dressed(prim::cube(1.0f, 4))},
        {"triangles and quads", dressed(mixedCube())},
        {"bumpy sphere", dressed(bumpySphere())},
    };
    struct Case
    {
        int level;
        bool round;
        uint64_t budget;
    };
    const Case cases[] = {{1, true, 3000000}, {1, true, 64}, {2, false, 256}, {3, true, 3000}, {4, false, 3000}};
    for (const Input& in : inputs)
        for (const Case& c : cases) {
            const std::string what = std::string(in.name) + " level " + std::to_string(c.level) +
                                     (c.round ? " round" : " square") + " budget " + std::to_string(c.budget);
            HdScene h(in.mesh);
            const Mesh before = h.mesh();
            const size_t steps = h.s.undoStack.size();
            const vec3 at = before.positions[before.faces[0][0]] * 0.9f;
            const int added = h.s.sculptHD(at, c.level, c.round, c.budget);
            ASSERT_GT(added, 0) << what;
            const Mesh& m = h.mesh();
            EXPECT_EQ(m.positions.size(), before.positions.size() + size_t(added)) << what;
            EXPECT_EQ(h.s.undoStack.size(), steps + 1) << what;
            EXPECT_EQ(h.s.undoStack.back()->label, "Sculpt HD") << what;
            EXPECT_EQ(h.s.activeTool()->levels.size(), 1u) << what;
            expectClosed(m, what);
            // Old points keep their numbers and places.
            for (size_t v = 0; v < before.positions.size(); ++v) ASSERT_EQ(m.positions[v], before.positions[v]) << what;
            expectMiddles(m, before.positions.size(), what);
            // Each piece keeps the group word of its face: its direction's.
            // (On the cubes, whose sides are flat.)
            const bool flat = in.mesh.faces.size() < 100;
            int wrongGroup = 0;
            for (size_t f = 0; flat && f < m.faces.size(); ++f) {
                const vec3 n = m.faceNormal(int(f));
                int axis = std::fabs(n.x) > std::fabs(n.y) ? 0 : 1;
                if (std::fabs(n.z) > std::fabs(n[axis])) axis = 2;
                const int group = axis * 2 + (n[axis] < 0 ? 1 : 0);
                if (m.groups[f] != (group | (group == 5 ? kHiddenBit : 0))) ++wrongGroup;
            }
            EXPECT_EQ(wrongGroup, 0) << what;
            EXPECT_TRUE(m.creases.empty()) << what;
            EXPECT_TRUE(m.uvs.empty()) << what;
            EXPECT_EQ(m.normals.size(), m.positions.size()) << what;
            EXPECT_TRUE(m.hasBVH()) << what;
            // One step that undoes exactly.
            ASSERT_TRUE(h.s.undo());
            EXPECT_EQ(h.mesh().positions, before.positions) << what;
            EXPECT_EQ(h.mesh().faces, before.faces) << what;
            EXPECT_EQ(h.mesh().groups, before.groups) << what;
            EXPECT_EQ(h.mesh().creases, before.creases) << what;
        }
}

TEST(SculptHd, RefusalsReturnZeroAndChangeNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        int hdLevels;
        bool twoLevels;
        vec3 p;
    };
    const Case cases[] = {
        {"no HD level", 0, false, {0, 1, 0}},
        {"two levels", 2, true, {0, 1, 0}},
        {"a point that is not finite", 2, false, {inf, 0, 0}},
    };
    for (const Case& c : cases) {
        HdScene h(prim::cube(1.0f, 2), c.hdLevels);
        if (c.twoLevels) {
            SubTool& t = *h.s.activeTool();
            t.levels.push_back(t.levels[0]);
            t.fixLevelLists();
        }
        const size_t steps = h.s.undoStack.size();
        const size_t points = h.mesh().positions.size();
        EXPECT_EQ(h.s.sculptHD(c.p, 1, true, hd::kBudget), 0) << c.what;
        EXPECT_EQ(h.s.undoStack.size(), steps) << c.what;
        EXPECT_EQ(h.mesh().positions.size(), points) << c.what;
    }
    // No subtool at all.
    Scene none;
    EXPECT_EQ(none.sculptHD(vec3(0, 0, 0), 1, true, hd::kBudget), 0);
}

TEST(SculptHd, LevelIsHeldToOneAndTheSubtoolsCount)
{
    struct Case
    {
        int asked, as;
    };
    const Case cases[] = {{0, 1}, {-3, 1}, {2, 2}, {9, 3}};
    for (const Case& c : cases) {
        HdScene a(bumpySphere(), 3), b(bumpySphere(), 3);
        const vec3 at(0, 1, 0);
        EXPECT_EQ(a.s.sculptHD(at, c.asked, true, 30000), b.s.sculptHD(at, c.as, true, 30000)) << c.asked;
        EXPECT_EQ(a.mesh().faces, b.mesh().faces) << c.asked;
    }
}

TEST(SculptHd, RegionSizeAndShape)
{
    // A flat 9 x 9 grid of unit quads in y = 0 on whole coordinates, so the
    // distances tie exactly; the point over the middle quad.
    Mesh grid;
    for (int j = 0; j <= 9; ++j)
        for (int i = 0; i <= 9; ++i) grid.addVertex(vec3(float(i), 0, float(j)));
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) grid.addFace(j * 10 + i, (j + 1) * 10 + i, (j + 1) * 10 + i + 1, j * 10 + i + 1, 0);
    grid.ensureAttributes();
    grid.topologyChanged();
    const vec3 mid(4.5f, 0, 4.5f);
    // Quad centres made by one level: the centres of the quads divided.
    auto divided = [&](bool round, uint64_t budget) {
        HdScene h(grid, 1);
        const size_t first = grid.positions.size();
        EXPECT_GT(h.s.sculptHD(mid, 1, round, budget), 0);
        std::vector<vec3> centres;
        for (size_t f = 0; f < grid.faces.size(); ++f) {
            const vec3 c = grid.faceCenter(int(f));
            for (size_t v = first; v < h.mesh().positions.size(); ++v)
                if (length(h.mesh().positions[v] - c) < 1e-5f) centres.push_back(c);
        }
        return centres;
    };
    // A budget below 4: the one face nearest the point.
    EXPECT_EQ(divided(true, 3).size(), 1u);
    // Five faces: round takes the middle and its four side neighbours;
    // square also takes the four diagonal ones, tied at the same distance.
    EXPECT_EQ(divided(true, 5 * 4).size(), 5u);
    const std::vector<vec3> square = divided(false, 5 * 4);
    EXPECT_EQ(square.size(), 9u);
    for (const vec3& c : square) EXPECT_LE(std::max(std::fabs(c.x - mid.x), std::fabs(c.z - mid.z)), 1.0f);
    // At least every face times 4^L: the whole grid, every quad into four.
    HdScene all(grid, 1);
    all.s.sculptHD(mid, 1, true, grid.faces.size() * 4);
    EXPECT_EQ(all.mesh().faces.size(), grid.faces.size() * 4);
}

TEST(SculptHd, ALevelThatWouldPassTheFaceLimitIsRefused)
{
    // Most faces are slivers whose first side has no length, so the typical
    // side is 0 and every pass divides the region's faces again: twenty of
    // them would pass the limit within the ten passes of level 4.
    Mesh m = prim::plane(1.0f, 6);
    for (int i = 0; i < 80; ++i) {
        const int a = m.addVertex(vec3(50, 0, float(i))), b = m.addVertex(vec3(50, 0, float(i)));
        m.addFace(a, b, m.addVertex(vec3(50, 1, float(i))), -1, 0);
    }
    m.ensureAttributes();
    m.topologyChanged();
    HdScene h(m, 4);
    const size_t steps = h.s.undoStack.size();
    EXPECT_EQ(h.s.sculptHD(vec3(0, 0, 0), 4, true, 20 * 256), 0);
    EXPECT_EQ(h.s.undoStack.size(), steps);
    EXPECT_EQ(h.mesh().faces.size(), m.faces.size());
}

TEST(HdLevels, AddLevelStopsAtFourAndNeedsOneLevel)
{
    SubTool t;
    t.setMesh(prim::cube(1.0f, 1));
    for (int expect : {1, 2, 3, 4, 4}) EXPECT_EQ(hd::addLevel(t), expect);
    t.levels.push_back(t.levels[0]);
    t.hdLevels = 1;
    EXPECT_EQ(hd::addLevel(t), -1);
    EXPECT_EQ(t.hdLevels, 1);
}
