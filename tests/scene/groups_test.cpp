// Polygroups of the active level and Split Groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"
#include "scene/visibility.h"
#include "tests/test_meshes.h"

namespace {

Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

// Appends a w x h grid of quads at x offset dx (its own points) to m.
void addGrid(Mesh& m, int w, int h, float dx)
{
    const int base = int(m.vertexCount());
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i)
            m.addVertex(vec3(float(i) + dx, float(j), 0));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
        {
            const int a = base + j * (w + 1) + i;
            m.addFace(a, a + 1, a + w + 2, a + w + 1, 0);
        }
}

std::vector<int>& wordsOf(Scene& s) { return s.activeTool()->mesh().groups; }

std::map<int, int> sizesOf(const std::vector<int>& words)
{
    std::map<int, int> n;
    for (int w : words)
        ++n[w & kGroupMask];
    return n;
}

TEST(Groups, QueriesAndAutoGroups)
{
    Scene s;
    s.reset(Mesh());
    EXPECT_EQ(s.groupCount(), 0);
    EXPECT_EQ(s.groupsAuto(), 0);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Auto Groups");

    // Pieces of 10 and 30 faces: the larger gets 1. Hidden flags stay.
    Mesh m;
    addGrid(m, 10, 1, 0);
    addGrid(m, 10, 3, 20);
    s.reset(built(m));
    wordsOf(s)[3] = 5 | kHiddenBit;
    EXPECT_EQ(s.groupCount(), 2);
    EXPECT_EQ(s.groupAt(3), 5);
    EXPECT_EQ(s.groupAt(-1), -1);
    EXPECT_EQ(s.groupAt(40), -1);
    EXPECT_EQ(s.groupsAuto(), 2);
    EXPECT_EQ(s.groupAt(0), 2);
    EXPECT_EQ(s.groupAt(10), 1);
    EXPECT_TRUE(s.activeTool()->mesh().isHidden(3));
    // Again: nothing changes, but the step is recorded.
    const size_t steps = s.undoStack.size();
    EXPECT_EQ(s.groupsAuto(), 2);
    EXPECT_EQ(s.undoStack.size(), steps + 1);

    // Two equal pieces: numbered by their smallest point.
    Mesh e;
    addGrid(e, 2, 2, 0);
    addGrid(e, 2, 2, 5);
    std::swap(e.faces[0], e.faces[4]);  // the second piece's face comes first
    s.reset(built(e));
    s.groupsAuto();
    EXPECT_EQ(s.groupAt(0), 2);
    EXPECT_EQ(s.groupAt(4), 1);
}

TEST(Groups, VisibleMaskedAndTheNewId)
{
    Scene s;
    s.reset(built(testmesh::grid(4)));
    std::vector<int>& w = wordsOf(s);
    w[15] = 40 | kHiddenBit;  // the largest id only on a hidden face
    w[14] = kHiddenBit;
    EXPECT_EQ(s.groupVisible(), 14);
    EXPECT_EQ(s.groupAt(0), 41);
    EXPECT_EQ(s.groupAt(14), 0);
    EXPECT_EQ(s.undoStack.back()->label, "Group Visible");

    // Group Masked takes hidden faces too and keeps them hidden; a corner at
    // 0.5 keeps a face out.
    std::vector<float>& mask = s.activeTool()->mesh().mask;
    for (int p : {18, 19, 23, 24, 17, 22})
        mask[size_t(p)] = 1;  // faces 14 and 15
    // Face 6 is (7, 8, 13, 12): every corner masked but 12, at 0.5.
    mask[12] = 0.5f;
    mask[13] = 1;
    mask[7] = 1;
    mask[8] = 1;
    EXPECT_EQ(s.groupMasked(), 2);
    EXPECT_EQ(s.groupAt(14), 42);
    EXPECT_EQ(s.groupAt(15), 42);
    EXPECT_TRUE(s.activeTool()->mesh().isHidden(14));
    EXPECT_TRUE(s.activeTool()->mesh().isHidden(15));
    EXPECT_EQ(s.undoStack.back()->label, "Group Masked");
    std::fill(mask.begin(), mask.end(), 0.0f);
    EXPECT_EQ(s.groupMasked(), 0);
    // Nothing shows: Group Visible does nothing.
    for (int& x : w)
        x |= kHiddenBit;
    EXPECT_EQ(s.groupVisible(), 0);
}

TEST(Groups, TheIdLimit)
{
    Scene s;
    s.reset(built(testmesh::grid(4)));
    std::vector<int>& w = wordsOf(s);
    w[0] = kGroupMask;  // the largest id there can be
    std::vector<float>& mask = s.activeTool()->mesh().mask;
    std::fill(mask.begin(), mask.end(), 1.0f);
    const std::vector<int> before = w;
    EXPECT_EQ(s.groupVisible(), 0);
    EXPECT_EQ(s.groupMasked(), 0);
    EXPECT_EQ(s.groupVisibleCover(0.5f, 1), 0);
    EXPECT_EQ(s.groupFront(vec3(0, 0, -1), 30, false), 0);
    EXPECT_EQ(s.groupsFromPaint(0.5f), 0);
    EXPECT_EQ(s.groupsFromMask(0.5f), 0);
    EXPECT_EQ(w, before);
    EXPECT_TRUE(s.undoStack.empty());
    // One below: the last id fits, bit 30 stays clear.
    w[0] = kGroupMask - 1;
    EXPECT_EQ(s.groupVisible(), 16);
    for (int x : w)
        EXPECT_EQ(x, kGroupMask);
    // Room for one new id but not for the two that two mask levels need.
    std::fill(w.begin(), w.end(), kGroupMask - 1);
    const size_t steps = s.undoStack.size();
    EXPECT_EQ(s.groupsFromMask(0), 0);
    EXPECT_EQ(s.groupVisibleCover(0.5f, 1), 0);
    EXPECT_EQ(s.undoStack.size(), steps);
    EXPECT_EQ(s.groupVisibleCover(1, 1), 16);
}

TEST(Groups, MaskGroup)
{
    Scene s;
    s.reset(built(testmesh::grid(2)));  // faces 0..3, points 0..8
    std::vector<int>& w = wordsOf(s);
    w[3] = 6 | kHiddenBit;  // face 3: points 4, 5, 7, 8
    std::vector<float>& mask = s.activeTool()->mesh().mask;
    mask[0] = 0.3f;
    EXPECT_EQ(s.maskGroup(-1, false), 0);
    EXPECT_EQ(s.maskGroup(9, false), 0);
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_EQ(s.maskGroup(6, false), 4);
    EXPECT_EQ(s.undoStack.back()->label, "Mask Group");
    EXPECT_FLOAT_EQ(mask[0], 0.3f);
    EXPECT_EQ(mask[8], 1.0f);
    EXPECT_EQ(s.maskGroup(6, true), 5);
    EXPECT_EQ(s.undoStack.back()->label, "Mask All but Group");
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ(mask[size_t(p)], (p == 4 || p == 5 || p == 7 || p == 8) ? 0.0f : 1.0f) << p;
}

TEST(Groups, ByNormals)
{
    Scene s;
    s.reset(prim::cube(1, 3));
    EXPECT_EQ(s.groupsByNormals(30), 6);
    EXPECT_EQ(s.groupCount(), 6);
    EXPECT_EQ(s.undoStack.back()->label, "Groups by Normals");
    EXPECT_EQ(s.groupsByNormals(89), 6);
    EXPECT_EQ(s.groupsByNormals(91), 1);
    EXPECT_EQ(s.groupsByNormals(200), 1);  // 179 degrees
    EXPECT_EQ(s.groupsByNormals(NAN), 0);

    // A fine sphere: neighbours within a few degrees of each other chain into
    // one group; at 0.5 (the 1-degree threshold) every face stands alone.
    s.reset(prim::sphere(1, 12));
    EXPECT_EQ(s.groupsByNormals(20), 1);
    const int faces = int(s.activeTool()->mesh().faceCount());
    EXPECT_EQ(s.groupsByNormals(0.5f), faces);
    EXPECT_EQ(s.groupsByNormals(0), faces);

    // Largest region first: face 0 tilted 45 degrees off a flat strip of 4.
    Mesh m;
    addGrid(m, 5, 1, 0);
    for (int p : {0, 6})
        m.positions[size_t(p)].z = 1;
    s.reset(built(m));
    EXPECT_EQ(s.groupsByNormals(30), 2);
    EXPECT_EQ(s.groupAt(0), 2);
    EXPECT_EQ(s.groupAt(3), 1);
}

TEST(Groups, Merges)
{
    Scene s;
    s.reset(prim::cube(1, 1));
    std::vector<int>& w = wordsOf(s);
    for (size_t f = 0; f < 6; ++f)
        w[f] = int(f) * 3 + 4;
    w[2] |= kHiddenBit;
    EXPECT_EQ(s.groupsMergeSimilar(), 5);
    EXPECT_EQ(s.groupCount(), 1);
    EXPECT_EQ(s.groupAt(5), 4);
    EXPECT_TRUE(s.activeTool()->mesh().isHidden(2));
    EXPECT_EQ(s.undoStack.back()->label, "Merge Similar Groups");
    // One id: Merge Stray does nothing.
    EXPECT_EQ(s.groupsMergeStray(1), 0);

    // A 3-face group in a 6 x 6 grid joins the group it touches most.
    s.reset(built(testmesh::grid(6)));
    std::vector<int>& g = wordsOf(s);
    for (size_t f = 0; f < 36; ++f)
        g[f] = (f % 6) < 3 ? 1 : 2;
    for (int f : {14, 20, 26})  // column 2, rows 2..4: inside group 1's side
        g[size_t(f)] = 7;
    EXPECT_EQ(s.groupsMergeStray(0), 3);
    EXPECT_EQ(s.groupAt(20), 1);
    EXPECT_EQ(s.groupCount(), 2);
    EXPECT_EQ(s.undoStack.back()->label, "Merge Stray Groups");
}

TEST(Groups, CoverageFrontPaintAndMask)
{
    Scene s;
    s.reset(built(testmesh::grid(10)));
    const int F = 100;
    EXPECT_EQ(s.groupVisibleCover(1, 1), F);
    EXPECT_EQ(sizesOf(wordsOf(s)).size(), 1u);
    EXPECT_EQ(s.groupVisibleCover(0.25f, 1), F);
    EXPECT_LE(sizesOf(wordsOf(s)).size(), 4u);
    EXPECT_GE(sizesOf(wordsOf(s)).size(), 2u);
    EXPECT_EQ(s.groupVisibleCover(0, 0), F);
    EXPECT_LE(sizesOf(wordsOf(s)).size(), 64u);
    EXPECT_GT(sizesOf(wordsOf(s)).size(), 20u);
    EXPECT_EQ(s.undoStack.back()->label, "Group Visible");
    // The same call again makes the same groups under new ids.
    auto counts = [&] {
        std::vector<int> c;
        for (const auto& kv : sizesOf(wordsOf(s)))
            c.push_back(kv.second);
        return c;
    };
    EXPECT_EQ(s.groupVisibleCover(0.1f, 0.5f), F);
    const std::vector<int> once = counts();
    EXPECT_EQ(s.groupVisibleCover(0.1f, 0.5f), F);
    EXPECT_EQ(counts(), once);
    // Only shown faces take part.
    wordsOf(s)[0] |= kHiddenBit;
    EXPECT_EQ(s.groupVisibleCover(1, 1), F - 1);
    EXPECT_TRUE(s.activeTool()->mesh().isHidden(0));

    // Group Front: faces turned towards the eye.
    Mesh m = prim::cube(1, 2);
    s.reset(m);
    const int first = s.groupFront(vec3(0, 0, -1), 30, false);  // the +z side
    EXPECT_EQ(first, 4);
    const int id = s.frontGroup;
    EXPECT_EQ(id, 1);
    EXPECT_EQ(s.frontTool, s.activeTool());
    // Additive from another view: the same group grows.
    EXPECT_EQ(s.groupFront(vec3(-2, 0, 0), 30, true), 4);  // not a unit vector
    EXPECT_EQ(sizesOf(wordsOf(s))[id], 8);
    EXPECT_EQ(s.groupFront(vec3(), 30, true), 0);
    // On another subtool, additive starts a new id.
    s.add(prim::cube(1, 2));
    EXPECT_EQ(s.groupFront(vec3(0, 0, -1), 30, true), 4);
    EXPECT_EQ(s.frontGroup, 1);
    EXPECT_EQ(s.frontTool, s.activeTool());
    // Deleting the remembered subtool forgets it.
    s.remove();
    EXPECT_EQ(s.frontTool, nullptr);
    EXPECT_EQ(s.frontGroup, 0);
    EXPECT_EQ(s.groupFront(vec3(1, 0, 0), 30, true), 4);  // the -x side, new id 2
    EXPECT_EQ(s.frontGroup, 2);
    EXPECT_EQ(sizesOf(wordsOf(s))[2], 4);
    EXPECT_EQ(s.groupFront(vec3(NAN, 0, 0), 30, false), 0);

    // Groups From MorvPaint: one id per colour band, in order of appearance.
    s.reset(built(testmesh::grid(2)));
    std::vector<vec3>& col = s.activeTool()->mesh().colors;
    std::fill(col.begin(), col.end(), vec3(1, 1, 1));
    for (int p : {0, 1, 3, 4})
        col[size_t(p)] = vec3(1, 0, 0);  // face 0 red
    EXPECT_EQ(s.groupsFromPaint(0), 4);  // two levels: face 0 red, the others white-ish
    EXPECT_EQ(s.groupAt(0), 1);
    EXPECT_EQ(s.groupAt(3), 2);
    EXPECT_EQ(s.undoStack.back()->label, "Groups From MorvPaint");

    // Groups From Masking at 0: mean below 0.5 to n, the rest to n + 1.
    std::vector<float>& mask = s.activeTool()->mesh().mask;
    for (int p : {4, 5, 7, 8})
        mask[size_t(p)] = 1;  // face 3
    mask[1] = 0.6f;           // face 0 mean 0.4, face 1 (0.6 + 0 + 1 + 1) / 4
    const std::vector<int> hidden = {kHiddenBit, 0, 0, 0};
    for (size_t f = 0; f < 4; ++f)
        wordsOf(s)[f] |= hidden[f];
    EXPECT_EQ(s.groupsFromMask(0), 4);
    EXPECT_EQ(s.groupAt(0), 3);
    EXPECT_EQ(s.groupAt(1), 4);
    EXPECT_EQ(s.groupAt(3), 4);
    EXPECT_TRUE(s.activeTool()->mesh().isHidden(0));
    EXPECT_EQ(s.undoStack.back()->label, "Groups From Masking");
    EXPECT_EQ(s.groupsFromMask(NAN), 0);
}

TEST(Groups, GroupEditKeepsHiddenFlags)
{
    Scene s;
    s.reset(built(testmesh::grid(3)));
    std::vector<int>& w = wordsOf(s);
    w[4] |= kHiddenBit;
    // An edit that sets and clears bit 30 freely: only the ids count.
    const int changed = groupEdit(s, "Test", [](Mesh& m) {
        for (size_t f = 0; f < m.faceCount(); ++f)
            m.groups[f] = f % 2 ? (kHiddenBit | 3) : 0;
    });
    EXPECT_EQ(changed, 4);
    for (size_t f = 0; f < 9; ++f)
    {
        EXPECT_EQ(w[f] & kGroupMask, f % 2 ? 3 : 0);
        EXPECT_EQ(s.activeTool()->mesh().isHidden(int(f)), f == 4);
    }
    // No id change: no step.
    const size_t steps = s.undoStack.size();
    EXPECT_EQ(groupEdit(s, "Test", [](Mesh& m) { m.groups[0] |= kHiddenBit; }), 0);
    EXPECT_EQ(s.undoStack.size(), steps);
    EXPECT_FALSE(s.activeTool()->mesh().isHidden(0));
    ASSERT_TRUE(s.undo());
    for (size_t f = 0; f < 9; ++f)
        EXPECT_EQ(w[f] & kGroupMask, 0);
}

TEST(SplitGroups, PiecesOrderNamesAndUndo)
{
    Scene s;
    s.reset(built(testmesh::grid(2)));
    EXPECT_EQ(s.splitGroups(), 1);
    s.reset(Mesh());
    EXPECT_EQ(s.splitGroups(), 0);
    EXPECT_TRUE(s.undoStack.empty());

    // A 10 x 20 grid: rows 0..9 id 9 (100 faces), rows 10..14 id 4, rows
    // 15..19 id 2 (50 each); three levels, split at level 2.
    Mesh tall;
    addGrid(tall, 10, 20, 0);
    tall.ensureAttributes();
    for (size_t f = 0; f < 200; ++f)
        tall.groups[f] = f < 100 ? 9 : f < 150 ? 4 : 2;
    tall.groups[120] |= kHiddenBit;
    for (size_t p = 0; p < tall.vertexCount(); ++p)
    {
        tall.colors[p] = vec3(float(p) / 300, 0, 0);
        tall.mask[p] = float(p % 4) / 4;
    }
    tall.name = "Body";
    s.reset(built(tall));
    s.add(built(prim::cube(1, 1)));  // a second subtool, after the first
    s.active = 0;
    s.divide(true);
    s.divide(true);
    ASSERT_EQ(s.activeTool()->levels.size(), 3u);
    ASSERT_TRUE(s.lower());
    ASSERT_EQ(s.activeTool()->level, 1);
    const Mesh level2 = s.activeTool()->mesh();
    SubTool* body = s.activeTool();
    const size_t steps = s.undoStack.size();

    EXPECT_EQ(s.splitGroups(), 3);
    ASSERT_EQ(s.undoStack.size(), steps + 1);
    EXPECT_EQ(s.undoStack.back()->label, "Split Groups");
    ASSERT_EQ(s.tools.size(), 4u);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.tools[0].get(), body);
    EXPECT_EQ(s.tools[0]->name, "Body");
    EXPECT_EQ(s.tools[1]->name, "Body group 2");
    EXPECT_EQ(s.tools[2]->name, "Body group 4");
    EXPECT_EQ(s.tools[3]->name, "Cube");
    EXPECT_EQ(s.tools[0]->levels.size(), 1u);
    const Mesh& a = s.tools[0]->mesh();
    const Mesh& b = s.tools[1]->mesh();
    const Mesh& c = s.tools[2]->mesh();
    EXPECT_EQ(a.faceCount(), 400u);  // level 2: four faces per face
    EXPECT_EQ(b.faceCount(), 200u);
    EXPECT_EQ(c.faceCount(), 200u);
    for (const Mesh* p : {&a, &b, &c})
    {
        EXPECT_EQ(p->hiddenCount(), 0u);
        EXPECT_EQ(sizesOf(p->groups).size(), 1u);
        EXPECT_TRUE(p->hasBVH());
        EXPECT_EQ(p->colors.size(), p->vertexCount());
    }
    EXPECT_EQ(a.groups[0], 9);
    EXPECT_EQ(b.groups[0], 2);
    // The points along the border of groups 9 and 4 are in both pieces,
    // with their colour and mask.
    std::set<std::tuple<float, float, float>> inA, inC;
    for (vec3 p : a.positions)
        inA.insert({p.x, p.y, p.z});
    for (vec3 p : c.positions)
        inC.insert({p.x, p.y, p.z});
    int shared = 0;
    for (const auto& p : inA)
        shared += inC.count(p) ? 1 : 0;
    EXPECT_EQ(shared, 21);  // the row at y = 10 of the twice divided grid
    for (size_t i = 0; i < c.vertexCount(); ++i)
    {
        const auto it = std::find(level2.positions.begin(), level2.positions.end(), c.positions[i]);
        ASSERT_NE(it, level2.positions.end());
        const size_t src = size_t(it - level2.positions.begin());
        EXPECT_EQ(c.colors[i], level2.colors[src]);
        EXPECT_EQ(c.mask[i], level2.mask[src]);
    }

    // One undo: the single subtool with its three levels, active again.
    ASSERT_TRUE(s.undo());
    ASSERT_EQ(s.tools.size(), 2u);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.activeTool()->levels.size(), 3u);
    EXPECT_EQ(s.activeTool()->level, 1);
    EXPECT_EQ(s.activeTool()->mesh().groups, level2.groups);
}

}  // namespace
