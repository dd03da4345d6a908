// The whole-subtool operators on the active subtool: MorvMesh, Decimate,
// Close Holes, Mirror and Weld and Flip, their sentences, their one undo
// step, and the inputs they refuse without changing anything.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "core/sysmem.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/scene/level_fixtures.h"
#include "tests/test_meshes.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Taken by value, so a caller can pass a temporary or keep its own mesh. topologyChanged runs
// once, after the last hand edit of points and faces.
Mesh synced(Mesh m)
{
    m.topologyChanged();
    return m;
}

void start(Scene& s, Mesh m)
{
    s.reset(synced(std::move(m)));
    s.undoStack.clear();
}

// A closed cube of 6 quads divided twice (levels of 6, 24 and 96 quads),
// standing on level `level` (0-based).
void threeLevels(Scene& s, int level)
{
    testscene::dividedTwice(s, testmesh::cube(), level);
}

// A tube open at both ends: `seg` points around, two rings of quads.
Mesh openTube(int seg)
{
    Mesh m;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < seg; ++i)
        {
            const float a = 2.0f * 3.14159265f * float(i) / float(seg);
            // Point i of ring j gets index j * seg + i; the rings lie at heights 0, 0.5 and 1.
            m.addVertex(vec3(std::cos(a), float(j) * 0.5f, std::sin(a)));
        }
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < seg; ++i)
        {
            // The modulo joins the last quad of a ring to the ring's first point: with seg 8, j 1
            // and i 7, a is 15 and b is 8, which gives the face 15, 23, 16, 8.
            const int a = j * seg + i, b = j * seg + (i + 1) % seg;
            m.addFace(a, a + seg, b + seg, b, 0);
        }
    // Close Holes is expected to pass this name on to the subtool.
    m.name = "Tube";
    return m;
}

// Everything a refusal must leave alone.
struct Picture
{
    std::vector<std::vector<vec3>> positions;
    std::vector<std::vector<Face>> faces;
    int level = 0;
    std::string name;
    size_t undo = 0, redo = 0, tools = 0;
    uint64_t top = 0;

    // Copies the active subtool's levels, so later edits in place cannot reach the picture.
    // s.active must be a valid index here. Masks, colours and groups are not recorded, so a match
    // says nothing about them.
    static Picture of(const Scene& s)
    {
        Picture p;
        const SubTool& t = *s.tools[size_t(s.active)];
        for (const Mesh& m : t.levels)
        {
            p.positions.push_back(m.positions);
            p.faces.push_back(m.faces);
        }
        p.level = t.level;
        p.name = t.name;
        p.undo = s.undoStack.size();
        p.redo = s.redoStack.size();
        p.tools = s.tools.size();
        // Stack sizes alone would still match if one step were swapped for another, so the serial
        // of the top step is compared too.
        p.top = s.topSerial();
        return p;
    }
    bool operator==(const Picture& o) const
    {
        return positions == o.positions && faces == o.faces && level == o.level && name == o.name &&
               undo == o.undo && redo == o.redo && tools == o.tools && top == o.top;
    }
};

// Restores the system memory query when a test ends.
struct FreeMemory
{
    // The override lasts as long as the enclosing block, so one test can try two amounts in turn.
    // The destructor also runs when an ASSERT returns early, which keeps the amount out of later
    // tests.
    explicit FreeMemory(int64_t bytes) { setFreeMemoryOverride(bytes); }
    ~FreeMemory() { setFreeMemoryOverride(-1); }
};

TEST(WholeTool, WithoutAnActiveSubtoolNothingHappens)
{
    const std::vector<std::function<void(Scene&)>> ops = {
        [](Scene& s) { s.remesh(32); },        [](Scene& s) { s.decimate(0.5f); },
        [](Scene& s) { s.closeHoles(); },      [](Scene& s) { s.mirrorWeld(0); },
        [](Scene& s) { s.flipNormals(); },     [](Scene& s) { s.smoothAll(1, 2); },
        [](Scene& s) { s.inflateAll(0.1f); },  [](Scene& s) { s.fillColor(vec3(1, 0, 0)); },
        [](Scene& s) { s.extract(0.1f); },
    };
    // With a single subtool, -1, 1 and 7 are all outside the list: below it, just past its end and
    // far past it.
    for (size_t k = 0; k < ops.size(); ++k)
        for (int active : {-1, 1, 7})
        {
            Scene s;
            start(s, openTube(8));
            s.status = "kept";
            s.active = active;
            ops[k](s);
            EXPECT_EQ(s.status, "kept") << k;
            EXPECT_TRUE(s.undoStack.empty()) << k;
            EXPECT_EQ(s.tools.size(), 1u) << k;
        }
}

TEST(WholeTool, MorvMeshOnAMiddleLevelKeepsOneLevelAndUndoBringsAllBack)
{
    Scene s;
    threeLevels(s, 1);
    // The reference is read again after the remesh, the undo and the redo, so these must change
    // the SubTool in place and not replace the object.
    SubTool& t = *s.tools[0];
    t.name = "Body";
    const Picture before = Picture::of(s);
    s.remesh(16);
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(s.status, "MorvMesh: " + std::to_string(t.mesh().faces.size()) + " polygons");
    EXPECT_GT(t.mesh().faces.size(), 96u);
    EXPECT_EQ(t.mesh().name, "Body");
    EXPECT_EQ(t.name, "Body");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "MorvMesh");

    ASSERT_TRUE(s.undo());
    Picture back = Picture::of(s);
    // After the undo the redo stack holds the remesh, so the history fields cannot all match. They
    // are copied over, which leaves the levels, the name and the subtool count to compare.
    back.undo = before.undo;
    back.redo = before.redo;
    back.top = before.top;
    EXPECT_TRUE(back == before);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(t.levels.size(), 1u);
}

TEST(WholeTool, DecimateAtRatioOneCountsTrianglesAndNamesTheLevel)
{
    Scene s;
    start(s, testmesh::grid(10));
    s.tools[0]->name = "Plate";
    // Ratio 1 still splits the quads: 100 quads become 200 triangles, none is dropped, and undo
    // returns the 100 quads.
    s.decimate(1.0f);
    const Mesh& m = s.tools[0]->mesh();
    EXPECT_EQ(s.status, "Decimated 200 -> 200 triangles");
    EXPECT_EQ(m.faces.size(), 200u);
    for (const Face& f : m.faces)
        EXPECT_LT(f[3], 0);
    EXPECT_EQ(m.name, "Plate");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Decimate");
    s.undo();
    EXPECT_EQ(s.tools[0]->mesh().faces.size(), 100u);
}

// Small closed pieces cannot lose a face without breaking, nor an open piece
// its last face: the sentence says how far the decimation got, and the step
// stands.
TEST(WholeTool, DecimateSaysWhereItStalled)
{
    Scene s;
    start(s, fixture::tetrahedra(10));
    // Ten tetrahedra of 4 faces make 40 triangles, and a share of 0.1 asks for 4.
    s.decimate(0.1f);
    EXPECT_EQ(s.status, "Decimated 40 -> 40 triangles: could only reach 40 triangles, not 4");
    ASSERT_EQ(s.undoStack.size(), 1u);
    // Here the target is the 40 there are, so the same count is no stall and the sentence has no
    // second half.
    s.decimate(1.0f);
    EXPECT_EQ(s.status, "Decimated 40 -> 40 triangles");

    // Loose open quads come down to one triangle each, never to none.
    Mesh loose = fixture::tetrahedra(2);
    fixture::addLooseQuads(loose, 6, 5);
    start(s, loose);
    // Two tetrahedra give 8 triangles and six quads 12, so 20 in all; the quads shrink to one
    // triangle each, which leaves 8 + 6 = 14. A tenth of 20 would be 2, but the sentence names 4,
    // so the target does not go that low.
    s.decimate(0.1f);
    EXPECT_EQ(s.status, "Decimated 20 -> 14 triangles: could only reach 14 triangles, not 4");
}

TEST(WholeTool, CloseHolesCountsLoopsOrFindsNone)
{
    Scene s;
    threeLevels(s, 1);
    const Picture closed = Picture::of(s);
    s.closeHoles();
    EXPECT_EQ(s.status, "No holes found");
    EXPECT_TRUE(Picture::of(s) == closed);

    // The subtool called "Mesh" takes the name of the level it copies.
    start(s, openTube(12));
    s.tools[0]->name = "Mesh";
    s.closeHoles();
    EXPECT_EQ(s.status, "Closed 2 hole(s)");
    EXPECT_TRUE(s.tools[0]->mesh().boundaryLoops().empty());
    EXPECT_EQ(s.tools[0]->name, "Tube");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Close Holes");
    s.undo();
    EXPECT_EQ(s.tools[0]->mesh().boundaryLoops().size(), 2u);
    EXPECT_EQ(s.tools[0]->name, "Mesh");
}

TEST(WholeTool, MirrorWeldKeepsThePositiveHalfOrRefusesWithoutOne)
{
    Scene s;
    start(s, prim::sphere(1, 4));
    s.mirrorWeld(0);
    EXPECT_EQ(s.status, "Mirrored and welded");
    EXPECT_TRUE(s.tools[0]->mesh().boundaryLoops().empty());
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Mirror and Weld");

    // Nothing on the positive side: the levels stay and no step is left.
    for (int axis = 0; axis < 3; ++axis)
    {
        // Rebuilt for each axis, since the shift below would otherwise carry over into the next
        // round. All levels move, so the whole cube is on the negative side whichever one is read.
        threeLevels(s, 2);
        for (auto& level : s.tools[0]->levels)
            for (vec3& p : level.positions)
                p[axis] -= 5;
        const Picture before = Picture::of(s);
        s.mirrorWeld(axis);
        EXPECT_EQ(s.status, std::string("Nothing mirrored: no polygon lies on the positive side of ") + "xyz"[axis]);
        EXPECT_TRUE(Picture::of(s) == before) << axis;
    }
}

TEST(WholeTool, FlipReversesOnlyTheCurrentLevel)
{
    Scene s;
    threeLevels(s, 1);
    SubTool& t = *s.tools[0];
    const std::vector<Face> low = t.levels[0].faces, mid = t.levels[1].faces, high = t.levels[2].faces;
    const int changes = t.changeCount;
    // Cleared so that the check below sees only what the flip sets.
    t.refreshAll = t.pointsMoved = t.attrsChanged = 0;
    s.flipNormals();
    EXPECT_EQ(s.status, "before");
    EXPECT_EQ(t.levels[0].faces, low);
    EXPECT_EQ(t.levels[2].faces, high);
    for (size_t f = 0; f < mid.size(); ++f)
    {
        // The winding turns round while the first corner stays: 4, 5, 6, 7 becomes 4, 7, 6, 5.
        const Face& a = mid[f];
        const Face& b = t.levels[1].faces[f];
        EXPECT_TRUE(b[0] == a[0] && b[1] == a[3] && b[2] == a[2] && b[3] == a[1]) << f;
    }
    EXPECT_EQ(t.changeCount, changes + 1);
    EXPECT_TRUE(t.refreshAll && t.pointsMoved && t.attrsChanged);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Flip");
    s.undo();
    EXPECT_EQ(t.levels[1].faces, mid);
    EXPECT_EQ(t.levels.size(), 3u);
}

// Three quads on one side: a non-manifold edge, open borders around it.
Mesh threeFaceEdge()
{
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(0, 1, 0));
    m.addVertex(vec3(1, 0, 0));
    m.addVertex(vec3(1, 1, 0));
    m.addVertex(vec3(-1, 0, 0));
    m.addVertex(vec3(-1, 1, 0));
    m.addVertex(vec3(0, 0, 1));
    m.addVertex(vec3(0, 1, 1));
    // All three faces hold the edge between points 0 and 1. The first runs along it from 1 to 0,
    // the other two from 0 to 1, so the windings cannot all agree.
    m.addFace(0, 2, 3, 1, 0);
    m.addFace(1, 5, 4, 0, 0);
    m.addFace(0, 1, 7, 6, 0);
    return m;
}

// A grid with one face hidden and one collapsed to a line.
Mesh hiddenAndFlat()
{
    Mesh m = testmesh::grid(4);
    m.ensureAttributes();
    // The bit is or-ed in, so the group number beside it survives.
    m.groups[5] |= kHiddenBit;
    // Points 19, 23 and 24 end up in one place, so the corner quad that also has point 18 keeps
    // only two distinct corners and no area.
    m.positions[24] = m.positions[23];
    m.positions[19] = m.positions[23];
    return m;
}

bool allFinite(const Mesh& m)
{
    for (const vec3& p : m.positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
    return true;
}

TEST(WholeTool, BadInputsSayWhyAndChangeNothing)
{
    struct Case
    {
        // Names the input in failure messages only; several cases share a name, so the expected
        // status is printed too.
        const char* what;
        // A builder rather than a mesh, so each case starts from its own fresh one.
        std::function<Mesh()> mesh;
        std::function<void(Scene&)> op;
        std::string status;
    };
    const auto empty = [] { return Mesh(); };
    const auto loose = [] {
        Mesh m;
        m.addVertex(vec3(1, 2, 3));
        return m;
    };
    const auto tube = [] { return openTube(8); };
    // A level whose only face has no area.
    const auto flat = [] { return fixture::triangle(vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)); };
    // One open triangle, refused alike at every resolution.
    const auto sheet = [] { return fixture::triangle(vec3(0, 0, 0), vec3(1, 0.2f, 0.3f), vec3(0.3f, 1, 0.4f)); };
    const std::string noVolume = "MorvMesh failed: the mesh has no closed volume";
    const std::vector<Case> cases = {
        {"triangle at 64", sheet, [](Scene& s) { s.remesh(64); }, noVolume},
        {"triangle at 256", sheet, [](Scene& s) { s.remesh(256); }, noVolume},
        {"empty", empty, [](Scene& s) { s.remesh(32); }, noVolume},
        {"points only", loose, [](Scene& s) { s.remesh(32); }, noVolume},
        {"open plane", [] { return prim::plane(2, 4); }, [](Scene& s) { s.remesh(24); }, noVolume},
        {"empty", empty, [](Scene& s) { s.decimate(0.5f); }, "Decimate: the level has no polygons"},
        {"points only", loose, [](Scene& s) { s.decimate(0.5f); }, "Decimate: the level has no polygons"},
        {"empty", empty, [](Scene& s) { s.closeHoles(); }, "No holes found"},
        {"empty", empty, [](Scene& s) { s.mirrorWeld(1); },
         "Nothing mirrored: no polygon lies on the positive side of y"},
        {"empty", empty, [](Scene& s) { s.flipNormals(); }, "before"},
        {"empty", empty, [](Scene& s) { s.smoothAll(0.5f, 1); }, "before"},
        {"empty", empty, [](Scene& s) { s.fillColor(vec3(1, 0, 0)); }, "before"},
        {"empty", empty, [](Scene& s) { s.extract(0.1f); },
         "Paint a mask first (hold Ctrl and drag), then extract"},
        {"nan", tube, [](Scene& s) { s.decimate(kNaN); }, "Decimate: the share to keep must be a finite number"},
        {"no area", flat, [](Scene& s) { s.decimate(0.5f); },
         "Decimate failed: nothing left to keep (no polygon has any area)"},
        {"inf", tube, [](Scene& s) { s.smoothAll(INFINITY, 1); }, "Smooth All: the strength must be a finite number"},
        {"nan", tube, [](Scene& s) { s.inflateAll(kNaN); }, "Inflate All: the distance must be a finite number"},
        {"nan", tube, [](Scene& s) { s.fillColor(vec3(0, kNaN, 0)); }, "Fill Color: the colour must be finite"},
        {"nan", tube, [](Scene& s) { s.extract(-INFINITY); }, "Extract: the thickness must be a finite number"},
        {"cutting groups", [] { return prim::sphere(1, 4); },
         [](Scene& s) {
             // The case sets this inside its operator, after the scene is built. Picture does not
             // record morvSubIds, so setting it does not count as a change.
             s.activeTool()->morvSubIds = {3};
             s.remesh(32);
         },
         "MorvMesh failed: the cutting groups and the rest must both be closed solids"},
    };
    for (const Case& c : cases)
    {
        Scene s;
        start(s, c.mesh());
        s.undoStack.clear();
        // A step to keep on top and one to keep on the redo stack.
        s.snapshotTool("Older");
        // Two snapshots and one undo leave one step on each stack. A refusal that records a step
        // and drops it again would then disturb something Picture compares, where empty stacks
        // could hide it.
        s.snapshotTool("Redo me");
        s.undo();
        // Written last, so that neither snapshotTool nor undo can replace it before the operators
        // that refuse in silence are checked.
        s.status = "before";
        const Picture before = Picture::of(s);
        c.op(s);
        EXPECT_EQ(s.status, c.status) << c.what;
        EXPECT_TRUE(Picture::of(s) == before) << c.what << ": " << c.status;
    }
}

TEST(WholeTool, MorvMeshRefusesWhatFreeMemoryCannotHold)
{
    Scene s;
    start(s, prim::sphere(1, 4));
    const Mesh& m = s.tools[0]->mesh();
    // Asked for resolution 256, the one refused below. The result serves both as the free memory
    // and as the two figures in the expected sentence, which therefore print the same number.
    const uint64_t need = ops::voxelBytes(m, 256);
    const Picture before = Picture::of(s);
    {
        FreeMemory f{int64_t(need)};  // 85 % of it is too little
        s.remesh(256);
    }
    char want[200];
    std::snprintf(want, sizeof want, "MorvMesh failed: resolution 256 needs %.1f GB of memory; this computer has %.1f GB free",
                  double(need) / 1e9, double(need) / 1e9);
    EXPECT_EQ(s.status, want);
    EXPECT_TRUE(Picture::of(s) == before);
    {
        // The refusal must not stick: on the same scene a coarser remesh with more memory goes
        // through and records the one step.
        FreeMemory f{int64_t(need) * 2};
        s.remesh(16);
    }
    EXPECT_EQ(s.undoStack.size(), 1u);
}

TEST(WholeTool, AwkwardMeshesGiveFiniteResultsAndUndoExactly)
{
    const std::vector<std::function<Mesh()>> meshes = {threeFaceEdge, hiddenAndFlat};
    const std::vector<std::function<void(Scene&)>> ops = {
        [](Scene& s) { s.remesh(16); },       [](Scene& s) { s.decimate(0.5f); },
        [](Scene& s) { s.closeHoles(); },     [](Scene& s) { s.mirrorWeld(0); },
        [](Scene& s) { s.flipNormals(); },    [](Scene& s) { s.smoothAll(0.5f, 3); },
        [](Scene& s) { s.inflateAll(0.2f); },
    };
    for (size_t i = 0; i < meshes.size(); ++i)
        for (size_t k = 0; k < ops.size(); ++k)
        {
            Scene s;
            start(s, meshes[i]());
            const Picture before = Picture::of(s);
            ops[k](s);
            EXPECT_TRUE(allFinite(s.tools[0]->mesh())) << i << " " << k;
            // Either outcome is fine here: a refusal leaves no step and skips the undo check, a
            // success leaves exactly one.
            EXPECT_LE(s.undoStack.size(), 1u);
            if (!s.undoStack.empty())
            {
                s.undo();
                Picture back = Picture::of(s);
                back.redo = before.redo;
                back.undo = before.undo;
                back.top = before.top;
                EXPECT_TRUE(back == before) << i << " " << k;
            }
        }
}

}  // namespace
