// The scatter operations: every refusal in the order they are checked (and
// that it changes nothing), the word commands' lines, a half-masked add, the
// item and part-size limits, exact and loose shape names, pasting across
// subtools, To Mesh one and all with undo, and that only To Mesh records an
// undo step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/prim.h"
#include "features/scatter.h"
#include "scene/scene.h"

namespace
{

// w x h unit quads in y = 0 facing +y.
Mesh grid(int w, int h)
{
    // Points are numbered row by row, w + 1 to a row, so grid(4, 4) has 25 points and 16 polygons.
    // The tests lean on those two counts for their mask, group and placement sizes.
    Mesh m;
    // Rows step towards -z. With the corner order used below, a side along +x followed by one
    // along -z gives a normal along +y.
    for (int k = 0; k <= h; ++k)
        for (int i = 0; i <= w; ++i) m.positions.push_back(vec3(float(i), 0, -float(k)));
    for (int k = 0; k < h; ++k)
        for (int i = 0; i < w; ++i) {
            // With w = 4, k = 1 and i = 2 this is point 7, and the quad is 7, 8, 13, 12: two
            // points of one row, then the two of the next row backwards.
            const int a = k * (w + 1) + i;
            m.faces.push_back({a, a + 1, a + w + 2, a + w + 1});
        }
    m.topologyChanged();
    return m;
}

// 4 x 4 quads, and a second subtool "Rivet" to copy parts from.
struct Fixture
{
    Scene scene;
    Fixture()
    {
        scene.reset(grid(4, 4));
        auto other = std::make_unique<SubTool>();
        other->name = "Rivet";
        other->setMesh(prim::cube(0.5f, 1));
        // Rivet becomes subtool 1, the number the tests hand to scatterAdd with an empty name. The
        // grid stays subtool 0 and active.
        scene.tools.push_back(std::move(other));
    }
    // Bound to subtool 0 whatever scene.active says, so a test that switches subtools must go
    // through scene.scatterItem() or scene.tools instead.
    SubTool& t() { return *scene.tools[0]; }
    // Everything an operation may change, as text.
    std::string state()
    {
        const SubTool& s = t();
        // Mostly counts and switches rather than full contents, which keeps a failed comparison
        // readable. The undo stack's size is part of it, so an operation that records a step shows
        // up too.
        std::string out = std::to_string(s.scatterItems.size()) + " " + std::to_string(s.scatterItem) + " " +
                          std::to_string(s.scatterShown) + std::to_string(s.scatterSolo) +
                          std::to_string(s.scatterHold) + " " + std::to_string(scene.scatterClipSet) + " " +
                          std::to_string(s.levels.size()) + " " + std::to_string(s.mesh().faces.size()) + " " +
                          std::to_string(scene.undoStack.size());
        // Items are written in list order, so an added, dropped, reordered, renamed or recoloured
        // part changes the text.
        for (const ScatterItem& it : s.scatterItems)
            out += " " + it.name + ":" + std::to_string(it.part.faces.size()) + ":" + std::to_string(it.colorMode);
        return out;
    }
};

// GoogleTest builds a new object for each test, so every TEST_F starts from a fresh Fixture with
// nothing scattered and an empty undo stack.
struct ScatterOps : ::testing::Test, Fixture
{
};

// For a part put straight into an item without going through scatterAdd. Attributes are filled in
// first, then the mesh is told that its faces are new.
Mesh readyPart(Mesh p)
{
    p.ensureAttributes();
    p.topologyChanged();
    return p;
}

}  // namespace

// Each row prepares a scene, runs one operation and compares the answer word for word. The state
// is read after the setup, so what the setup itself changed does not count against the refusal.
TEST_F(ScatterOps, RefusalsInOrderChangeNothing)
{
    using Op = std::function<std::string(Scene&)>;
    struct Case
    {
        const char* why;
        std::function<void(Fixture&)> setup;
        Op op;
        std::string line;
    };
    // The arguments are captured by value because the returned Op runs long after this call has
    // ended. An empty name with an index asks for that subtool's mesh, while a name with index -1
    // asks for a shape.
    auto add = [](const std::string& name, int index = -1, bool replace = false) {
        return Op([=](Scene& s) { return s.scatterAdd(name, index, replace); });
    };
    auto op = [](const std::string& word) { return Op([=](Scene& s) { return s.scatterOp(word); }); };
    auto toMesh = [](bool all) { return Op([=](Scene& s) { return s.scatterMakeMesh(all); }); };
    auto none = [](Fixture&) {};
    auto withCone = [](Fixture& f) { f.scene.scatterAdd("cone", -1, false); };
    const std::string unknown =
        "error: unknown part 'blob' (sphere, cube, cylinder, cone, torus, gear, arrow, ... or: subtool n)";
    const Case cases[] = {
        {"no subtool: add", [](Fixture& f) { f.scene.active = 7; }, add("cone"), "error: no subtool"},
        {"no subtool: word", [](Fixture& f) { f.scene.active = 7; }, op("next"), "error: no subtool"},
        {"no subtool: To Mesh", [](Fixture& f) { f.scene.active = -1; }, toMesh(true), "error: no subtool"},
        {"own subtool", none, add("", 0), "error: give another subtool's number"},
        {"no such subtool", none, add("", 9), "error: give another subtool's number"},
        {"unknown shape", none, add("blob"), unknown},
        {"part without polygons",
         [](Fixture& f) {
             // Two points and no faces: the subtool exists and has a mesh, so only the polygon
             // count can be the reason for refusing it.
             Mesh dots;
             dots.positions = {vec3(0, 0, 0), vec3(1, 0, 0)};
             f.scene.tools[1]->setMesh(dots);
         },
         add("", 1), "error: that part has no polygons"},
        {"part too large", [](Fixture& f) { f.scene.tools[1]->setMesh(grid(401, 500)); }, add("", 1),
         "error: a part to scatter may have 200,000 polygons at most"},
        {"replace nothing", none, add("sphere", -1, true), "error: there is no scattered part to replace"},
        {"seventeenth",
         [](Fixture& f) {
             // Sixteen adds fill the subtool, which makes the row's own cone the seventeenth.
             for (int i = 0; i < 16; ++i) f.scene.scatterAdd("cube", -1, false);
         },
         add("cone"), "error: a subtool holds 16 scattered parts at most"},
        {"all masked", [](Fixture& f) { f.t().mesh().mask.assign(25, 1.0f); }, add("cone"),
         "error: every polygon is masked: unmask the polygons the part should stand on"},
        {"delete_all of nothing", none, op("delete_all"), "error: nothing is scattered on this subtool"},
        {"word on nothing", none, op("next"), "error: nothing is scattered on this subtool (scatter add first)"},
        {"paste before copy", withCone, op("paste"), "error: no settings have been copied"},
        {"unknown word", withCone, op("Next"), "error: unknown scatter command"},
        {"To Mesh of nothing", none, toMesh(true), "error: nothing is scattered on this subtool"},
        {"To Mesh on levels",
         [](Fixture& f) {
             // The cone is scattered first so that the refusal comes from the second level and not
             // from an empty list.
             f.scene.scatterAdd("cone", -1, false);
             f.t().levels.push_back(f.t().levels[0]);
             f.t().fixLevelLists();
         },
         toMesh(false), "error: To Mesh needs a subtool with one subdivision level (delete the lower levels first)"},
        {"To Mesh over the limit",
         [](Fixture& f) {
             f.scene.scatterAdd("sphere", -1, false);
             ScatterItem& it = *f.scene.scatterItem();
             // The part is swapped in directly to reach the limit cheaply: 10,000 polygons x 16 x
             // 16 tiles x 16 grid polygons is 40.96 million. With only one of the tile counts it
             // would be 2.56 million and pass, so both must enter the sum.
             it.part = readyPart(grid(100, 100));
             it.tileH = it.tileV = 16;
             // With these switches set the refusal is still expected, and the state comparison
             // shows that it leaves them as they were.
             f.scene.tools[0]->scatterHold = 1;
             f.scene.tools[0]->scatterShown = 0;
         },
         toMesh(true), "error: the parts would be more than 20 million polygons"},
        {"To Mesh of nothing showing",
         [](Fixture& f) {
             f.scene.scatterAdd("cone", -1, false);
             // One flag for each of the grid's 16 polygons, all off. The item is still in the
             // list, so this gets past the refusal for an empty list and meets the one for having
             // no copies.
             f.scene.scatterItem()->placement.assign(16, 0);
             f.scene.tools[0]->scatterSolo = 0;
         },
         toMesh(false), "error: no parts are showing"},
    };
    for (const Case& c : cases) {
        // A new scene for each row, since setups fill lists, swap meshes and move the active
        // subtool, any of which would spoil the next row.
        Fixture f;
        c.setup(f);
        // Rows that point scene.active outside the list check the answer alone; the others also
        // compare the state before and after.
        const std::string before = f.scene.active == 0 ? f.state() : "";
        EXPECT_EQ(c.op(f.scene), c.line) << c.why;
        if (f.scene.active == 0) {
            EXPECT_EQ(f.state(), before) << c.why;
        }
    }
}

TEST_F(ScatterOps, WordLinesInTurn)
{
    EXPECT_EQ(scene.scatterAdd("cone", -1, false), "Scatter 1: cone on 16 polygon(s), 16 parts showing");
    EXPECT_EQ(scene.scatterAdd("sphere", -1, false), "Scatter 2: sphere on 16 polygon(s), 16 parts showing");
    EXPECT_EQ(scene.scatterAdd("", 1, false), "Scatter 3: Rivet on 16 polygon(s), 16 parts showing");
    // An add selects the new part, so the selection is put back to the first one. The opening
    // "prev" then has to wrap from index 0 to index 2.
    t().scatterItem = 0;
    struct Step
    {
        const char* word;
        const char* line;
        // Counted from 0, while the sentence counts from 1: "scatter 3 of 3" goes with 2.
        int selected;
    };
    // The steps share one scene, so their order matters: "paste" needs the earlier "copy", and the
    // second "hide_others" and "edit_placement" undo the first. Deleting index 2 of three selects
    // 1, the new last part; deleting that selects 0, and the index stays 0 once the list is empty.
    const Step steps[] = {
        {"prev", "scatter 3 of 3 selected", 2},
        {"next", "scatter 1 of 3 selected", 0},
        {"copy", "the part's settings are copied", 0},
        {"mesh_color", "each part takes the colour of the polygon it stands on", 0},
        {"restore_color", "the parts have their own colour", 0},
        {"hide_others", "only the selected part shows", 0},
        {"hide_others", "every part shows", 0},
        {"edit_placement", "the parts are hidden while you work on the polygons they stand on", 0},
        {"edit_placement", "the parts show again, on the polygons as they are now", 0},
        {"paste", "the copied settings are pasted", 0},
        {"prev", "scatter 3 of 3 selected", 2},
        {"delete", "the scattered part is deleted", 1},
        {"delete", "the scattered part is deleted", 0},
        {"delete", "the last scattered part is deleted", 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(scene.scatterOp(s.word), s.line) << s.word;
        EXPECT_EQ(t().scatterItem, s.selected) << s.word;
    }
    EXPECT_TRUE(t().scatterItems.empty());
    scene.scatterAdd("cone", -1, false);
    scene.scatterAdd("cone", -1, false);
    EXPECT_EQ(scene.scatterOp("delete_all"), "every scattered part is deleted");
    EXPECT_TRUE(t().scatterItems.empty());
    // The built copies must go together with the items, without the test calling scatterSync
    // first.
    EXPECT_TRUE(t().scatterMesh.faces.empty());
    // None of these took an undo step.
    EXPECT_TRUE(scene.undoStack.empty());
    EXPECT_TRUE(scene.modified);
}

TEST_F(ScatterOps, HalfMaskedAdd)
{
    Mesh& m = t().mesh();
    // The mask holds one value per point. Points at x = 0 and x = 1 get masked, which touches the
    // polygon columns 0..1 and 1..2; the two columns left over have 2 x 4 = 8 polygons.
    m.mask.assign(m.positions.size(), 0.0f);
    for (size_t v = 0; v < m.positions.size(); ++v)
        if (m.positions[v].x < 1.5f) m.mask[v] = 1;
    const std::string line = scene.scatterAdd("cube", -1, false);
    EXPECT_EQ(line, "Scatter 1: cube on 8 polygon(s) (the unmasked ones), 8 parts showing");
    const ScatterItem& it = t().scatterItems[0];
    // One masked corner is enough to keep a part off a polygon, so the column from x = 1 to 2
    // stays empty although half its points are free.
    for (size_t j = 0; j < m.faces.size(); ++j) {
        bool touches = false;
        for (int c = 0; c < 4; ++c) touches = touches || m.mask[size_t(m.faces[j][size_t(c)])] > 0.5f;
        EXPECT_EQ(it.placement[j], touches ? 0 : 1) << j;
    }
    // No copy stands over a masked point's column.
    for (const vec3& p : t().scatterMesh.positions) EXPECT_GT(p.x, 1.9f);
}

TEST_F(ScatterOps, ItemAndPartLimits)
{
    // Only the start of the sentence is compared, enough to tell a success from an "error:"
    // answer.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(scene.scatterAdd("cube", -1, false).rfind("Scatter ", 0), 0u) << i;
    EXPECT_EQ(scene.scatterAdd("cube", -1, false), "error: a subtool holds 16 scattered parts at most");
    // Replacing is allowed on a full subtool because the number of items stays at 16. It hits
    // index 15, which the last add left selected.
    EXPECT_EQ(scene.scatterAdd("torus", -1, true), "the selected part is now torus");
    EXPECT_EQ(t().scatterItems[15].name, "torus");
    EXPECT_EQ(t().scatterItems.size(), 16u);

    scene.scatterOp("delete_all");
    // 400 x 500 is exactly 200,000 polygons, the largest part still accepted.
    scene.tools[1]->setMesh(grid(400, 500));
    Mesh& m = t().mesh();
    // Only points with x of 3 or 4 and z of -3 or -4 stay free, the corners of a single quad. One
    // copy of the huge part is built instead of sixteen, which would be 3.2 million polygons.
    m.mask.assign(m.positions.size(), 0.0f);
    for (size_t v = 0; v < m.positions.size(); ++v)
        if (m.positions[v].x < 2.5f || m.positions[v].z > -2.5f) m.mask[v] = 1;
    EXPECT_EQ(scene.scatterAdd("", 1, false),
              "Scatter 1: Rivet on 1 polygon(s) (the unmasked ones), 1 parts showing");
    EXPECT_EQ(t().scatterItems[0].part.faces.size(), 200000u);
    Mesh over = grid(400, 500);
    // A single triangle more, its fourth corner -1, makes 200,001 and must tip the part over the
    // limit.
    over.faces.push_back({0, 1, 502, -1});
    over.topologyChanged();
    scene.tools[1]->setMesh(over);
    EXPECT_EQ(scene.scatterAdd("", 1, false), "error: a part to scatter may have 200,000 polygons at most");
}

TEST_F(ScatterOps, ExactAndLooseShapeNames)
{
    scene.scatterAdd("cone", -1, false);
    scene.scatterAdd("Cone", -1, false);
    // Both references are taken after the second add, since adding to the list may move the items
    // already in it.
    const ScatterItem &exact = t().scatterItems[0], &loose = t().scatterItems[1];
    EXPECT_EQ(exact.name, "cone");
    EXPECT_EQ(loose.name, "Cone");
    // The exact lower-case name and the capitalised one lead to differently divided cones, and
    // each item keeps its name as it was typed.
    EXPECT_EQ(exact.part.faces.size(), prim::cone(0.8f, 2, 16, 3).faces.size());
    EXPECT_EQ(loose.part.faces.size(), prim::cone(0.8f, 2, 48, 16).faces.size());
    EXPECT_NE(exact.part.faces.size(), loose.part.faces.size());
    // Prepared: normals, no light, no creases.
    EXPECT_EQ(exact.part.normals.size(), exact.part.positions.size());
    EXPECT_TRUE(exact.part.light.empty());
    // Loose matching forgives the capital letter but not extra letters at the end.
    EXPECT_EQ(scene.scatterAdd("Cones", -1, false),
              "error: unknown part 'Cones' (sphere, cube, cylinder, cone, torus, gear, arrow, ... or: subtool n)");
}

TEST_F(ScatterOps, PasteOntoAnotherSubtool)
{
    scene.scatterAdd("cone", -1, false);
    ScatterItem& a = *scene.scatterItem();
    a.size = 2;
    a.tileH = 3;
    a.rotation = vec3(5, 6, 7);
    a.flipV = true;
    scene.scatterOp("copy");
    // The copied settings belong to the scene, not to the subtool, so they outlive this switch.
    scene.active = 1;
    scene.scatterAdd("sphere", -1, false);
    const size_t faces = scene.scatterItem()->part.faces.size();
    EXPECT_EQ(scene.scatterOp("paste"), "the copied settings are pasted");
    const ScatterItem& b = *scene.scatterItem();
    EXPECT_EQ(b.size, 2);
    EXPECT_EQ(b.tileH, 3);
    EXPECT_EQ(b.rotation, vec3(5, 6, 7));
    EXPECT_TRUE(b.flipV);
    EXPECT_EQ(b.name, "sphere");
    EXPECT_EQ(b.part.faces.size(), faces);
    // Size, tiling, rotation and flip travel, but name, part and placement stay the target's own.
    // Placement has one flag per polygon of its subtool, so the grid's 16 flags must not come
    // along.
    EXPECT_EQ(b.placement.size(), scene.tools[1]->mesh().faces.size());
}

TEST_F(ScatterOps, ToMeshOneThenUndo)
{
    Mesh& m = t().mesh();
    m.groups.assign(16, 2);
    // The highest group is 5 once the hidden bit is left out, so the new polygons get 5 + 1 = 6,
    // as checked below.
    m.groups[3] = 5 | kHiddenBit;  // hidden: no copy, but its group counts
    scene.scatterAdd("cube", -1, false);
    scene.scatterAdd("sphere", -1, false);
    t().scatterItem = 0;
    const size_t cubeFaces = t().scatterItems[0].part.faces.size();
    const std::string before = state();
    // The grid's own 16 polygons stay, the hidden one included, and 15 cubes are added to them.
    const size_t total = 16 + 15 * cubeFaces;
    EXPECT_EQ(scene.scatterMakeMesh(false), "15 scattered parts are real polygons now: the subtool has " +
                                                std::to_string(total) + " polygons");
    // The mesh is fetched again, as To Mesh may have put another one in place of the one m refers
    // to.
    const Mesh& w = t().mesh();
    EXPECT_EQ(t().levels.size(), 1u);
    EXPECT_EQ(w.faces.size(), total);
    for (size_t j = 16; j < w.faces.size(); ++j) ASSERT_EQ(w.groups[j], 6) << j;
    EXPECT_EQ(w.mask.size(), w.positions.size());
    ASSERT_EQ(t().scatterItems.size(), 1u);
    EXPECT_EQ(t().scatterItems[0].name, "sphere");
    EXPECT_EQ(t().scatterItem, 0);
    EXPECT_EQ(t().scatterSolo, 0);  // the switches as they were
    // The sphere keeps its flags on the 16 old polygons and gets 0 on each new one, or spheres
    // would sprout on the cubes. The hidden polygon's flag stays 1; it is hiding that brings the
    // count below to 15.
    std::vector<uint8_t> flags(16, 1);
    flags.resize(total, 0);
    EXPECT_EQ(t().scatterItems[0].placement, flags);
    t().scatterSync();
    EXPECT_EQ(t().scatterShownTotal, 15u);  // the sphere stands on the old shown polygons only
    ASSERT_EQ(scene.undoStack.size(), 1u);
    EXPECT_EQ(scene.undoStack.back()->label, "Scatter: One to Mesh");

    ASSERT_TRUE(scene.undo());
    // The text includes the undo stack's size, so this also shows that the step has left the
    // stack.
    EXPECT_EQ(state(), before);
    EXPECT_EQ(t().mesh().faces.size(), 16u);
    EXPECT_TRUE(t().scatterSync());
    // Cube and sphere stand on the 15 shown polygons again: 2 x 15 = 30.
    EXPECT_EQ(t().scatterShownTotal, 30u);
}

TEST_F(ScatterOps, ToMeshAll)
{
    scene.scatterAdd("cube", -1, false);
    scene.scatterAdd("cone", -1, false);
    // Solo would show one part only, yet converting all must take both: 2 x 16 = 32 copies.
    // Afterwards the switches are back at shown and not solo, as no item is left for them to act
    // on.
    t().scatterSolo = 1;
    const size_t copyFaces = t().scatterItems[0].part.faces.size() + t().scatterItems[1].part.faces.size();
    const std::string line = scene.scatterMakeMesh(true);
    EXPECT_EQ(line, "32 scattered parts are real polygons now: the subtool has " +
                        std::to_string(16 + 16 * copyFaces) + " polygons");
    EXPECT_TRUE(t().scatterItems.empty());
    EXPECT_EQ(t().scatterShown, 1);
    EXPECT_EQ(t().scatterSolo, 0);
    EXPECT_TRUE(t().scatterMesh.faces.empty());
    EXPECT_EQ(t().mesh().normals.size(), t().mesh().positions.size());
    EXPECT_EQ(scene.undoStack.back()->label, "Scatter: All to Mesh");
}
