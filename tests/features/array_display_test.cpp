// The array display and Make Mesh: what a sync rebuilds and what it only
// refreshes, mirrored copies, the polygon limit, the fallbacks, and the
// refusals and result of turning the copies into polygons.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"

namespace
{

ArrayStage stage(int repeat, vec3 offset)
{
    ArrayStage s;
    s.repeat = repeat;
    s.offset = offset;
    return s;
}

// A closed cube from -1 to 1 (2 x 2 quads a side) with a row of copies.
SubTool cubeRow(int repeat)
{
    SubTool t;
    Mesh m = prim::cube(1.0f, 2);
    m.topologyChanged();
    t.setMesh(std::move(m));
    t.array.on = true;
    // The offset is where the last instance lands, not the step between two. Multiplying 3 by
    // repeat - 1 keeps the step at 3 units for any repeat, so cubes 2 units wide stay 1 unit
    // apart.
    t.array.stages = {stage(repeat, vec3(3.0f * float(repeat - 1), 0, 0))};
    return t;
}

// Stands in for a consumer that has taken the flags. Without it a flag left by an earlier sync
// would look like the work of the next one.
void clearFlags(ArraySub& a) { a.displayFlags = {{0, 0, 0, 0}}; }

// The display holds the copies one after another with V points each, so copy c owns the points
// from c * V up to (c + 1) * V.
vec3 centreOfCopy(const Mesh& d, size_t copy, size_t V)
{
    vec3 s;
    for (size_t k = 0; k < V; ++k) s += d.positions[copy * V + k];
    return s / float(V);
}

}  // namespace

TEST(ArraySync, RebuildsOnlyWhatChanged)
{
    SubTool t = cubeRow(3);
    const size_t V = t.mesh().positions.size(), F = t.mesh().faces.size();
    ASSERT_TRUE(t.arraySync());
    ArraySub& a = t.array;
    // The model is not counted and not in the display: repeat 3 gives 2 copies.
    EXPECT_EQ(a.copies, 2u);
    EXPECT_EQ(a.display.positions.size(), 2 * V);
    EXPECT_EQ(a.display.faces.size(), 2 * F);
    EXPECT_EQ(a.display.name, "Mesh");
    EXPECT_TRUE(a.displayFlags[0]);

    // Nothing changed: same answer, nothing rebuilt or flagged.
    clearFlags(a);
    // The raw addresses are kept along with the flags: if a later sync replaced the storage, they
    // would show it even where the contents came out equal.
    const Face* faces = a.display.faces.data();
    const vec3* points = a.display.positions.data();
    EXPECT_TRUE(t.arraySync());
    EXPECT_EQ(a.displayFlags, (std::array<uint8_t, 4>{{0, 0, 0, 0}}));
    EXPECT_EQ(a.display.faces.data(), faces);
    EXPECT_EQ(a.display.positions.data(), points);

    // A stroke: the points move, the change counter rises, the faces stay.
    t.mesh().positions[0] = t.mesh().positions[0] + vec3(0, 0, 0.5f);
    // Writing to positions directly tells the array nothing; the raised counter is what lets the
    // sync see the stroke.
    ++t.changeCount;
    EXPECT_TRUE(t.arraySync());
    EXPECT_FALSE(a.displayFlags[0]);
    // Flag 0 goes with a full rebuild, faces included. Flags 1 and 2 are set when only the points
    // were refreshed.
    EXPECT_TRUE(a.displayFlags[1] && a.displayFlags[2]);
    EXPECT_EQ(a.display.faces.data(), faces);
    const std::vector<mat4> x = t.arrayXforms();
    // The transforms include the model at index 0 but the display does not, so the second copy
    // uses x[2] while its first point sits at index 1 * V.
    EXPECT_EQ(a.display.positions[V], x[2].transformPoint(t.mesh().positions[0]));

    // Off: the display empties and flags once; again there is nothing to flag.
    a.on = false;
    clearFlags(a);
    // Emptying counts as a change and raises flag 0 once. The second call finds the display empty
    // already, so it must not flag again.
    EXPECT_FALSE(t.arraySync());
    EXPECT_TRUE(a.display.positions.empty());
    EXPECT_TRUE(a.displayFlags[0]);
    clearFlags(a);
    EXPECT_FALSE(t.arraySync());
    EXPECT_FALSE(a.displayFlags[0]);

    // A level without faces shows nothing.
    SubTool bare = cubeRow(3);
    bare.mesh().faces.clear();
    EXPECT_FALSE(bare.arraySync());
}

TEST(ArraySync, MirroredCopiesAreRewoundAndFaceOutward)
{
    SubTool t = cubeRow(2);
    // With repeat 2 the single copy is the last instance and takes the full scale. The -1 on one
    // axis turns the copy inside out unless its faces are rewound.
    t.array.stages[0].scale = vec3(-1, 1, 1);
    ASSERT_TRUE(t.arraySync());
    const Mesh& m = t.mesh();
    const size_t V = m.positions.size(), F = m.faces.size();
    const Mesh& d = t.array.display;
    EXPECT_EQ(t.array.mirrored, std::vector<uint8_t>{1});
    for (size_t f = 0; f < F; ++f) {
        const Face& s = m.faces[f];
        // Rewinding keeps the first corner and swaps the second and fourth, so a quad 0 1 2 3
        // becomes 0 3 2 1.
        EXPECT_EQ(d.faces[f], (Face{s[0], s[3], s[2], s[1]})) << f;
    }
    // A cube is convex, so each face normal and point normal must have a positive dot product with
    // the direction from the copy's centre. A missed flip of either would make the product
    // negative.
    auto outward = [&](const char* when) {
        const vec3 c = centreOfCopy(d, 0, V);
        for (size_t f = 0; f < F; ++f)
            EXPECT_GT(dot(d.faceNormal(int(f)), d.faceCenter(int(f)) - c), 0) << when << ", face " << f;
        for (size_t k = 0; k < V; ++k)
            EXPECT_GT(dot(d.normals[k], d.positions[k] - c), 0) << when << ", point " << k;
    };
    outward("built");
    clearFlags(t.array);
    // This takes the other path: the faces stay as they were rewound and only points and normals
    // are computed again, so the mirror has to be handled there too.
    ++t.changeCount;  // the point refresh turns the model's normals instead
    ASSERT_TRUE(t.arraySync());
    EXPECT_FALSE(t.array.displayFlags[0]);
    outward("refreshed");

    // Back to a plain scale: the faces are rebuilt in the model's winding.
    t.array.stages[0].scale = vec3(1, 1, 1);
    // Editing a stage directly does not raise changeCount. A zero stamp marks the display as out
    // of date, as the stage commands do.
    t.array.builtAt = 0;
    clearFlags(t.array);
    ASSERT_TRUE(t.arraySync());
    // Going from mirrored to plain cannot be a mere point refresh, because the winding stored in
    // the faces has to change back.
    EXPECT_TRUE(t.array.displayFlags[0]);
    EXPECT_EQ(t.array.mirrored, std::vector<uint8_t>{0});
    for (size_t f = 0; f < F; ++f) EXPECT_EQ(d.faces[f], m.faces[f]) << f;
}

TEST(ArraySync, PolygonLimitAndHiddenCopies)
{
    // 10,000 triangles on three points and 69 x 29 instances: 2,000 copies,
    // 20,000,000 polygons exactly.
    SubTool t;
    Mesh m;
    m.positions = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)};
    // The -1 in the fourth corner makes the face a triangle. All the faces share three points,
    // which keeps the point data tiny while the polygon count reaches the limit.
    m.faces.assign(10000, Face{0, 1, 2, -1});
    m.buildAdjacency();
    t.setMesh(m);
    t.array.on = true;
    // 69 * 29 is 2,001 instances; less the model that leaves 2,000 copies of 10,000 polygons each.
    t.array.stages = {stage(69, vec3(100, 0, 0)), stage(29, vec3(0, 100, 0))};
    ASSERT_TRUE(t.arraySync());
    EXPECT_EQ(t.array.copies, 2000u);
    EXPECT_EQ(t.array.display.faces.size(), 20000000u);
    // The limit is inclusive: exactly 20,000,000 still shows.
    EXPECT_FALSE(t.array.tooMany);

    // One polygon more: refused, the display emptied.
    t.mesh().faces.push_back(Face{0, 1, 2, -1});
    t.mesh().buildAdjacency();
    ++t.changeCount;
    EXPECT_FALSE(t.arraySync());
    EXPECT_TRUE(t.array.tooMany);
    EXPECT_TRUE(t.array.display.faces.empty());
    EXPECT_TRUE(t.array.display.positions.empty());

    // Every copy hidden by the pattern: nothing to show, and not too many.
    ArrayStage hidden = stage(3, vec3(5, 0, 0));
    // With the default of 1 shown, the pattern repeats every 6 instances. Of instances 0 to 2 only
    // number 0, the model itself, is shown.
    hidden.patternOff = 5;
    t.array.stages = {hidden};
    t.array.builtAt = 0;
    EXPECT_FALSE(t.arraySync());
    EXPECT_EQ(t.array.copies, 0u);
    EXPECT_FALSE(t.array.tooMany);
    EXPECT_TRUE(t.array.display.faces.empty());
}

TEST(ArraySync, ACopyLeavesTheDisplayBehindAndBuildsItsOwn)
{
    SubTool t = cubeRow(3);
    t.array.lockSize = true;
    t.array.selected = 0;
    ASSERT_TRUE(t.arraySync());
    clearFlags(t.array);
    // Copying a subtool takes over the settings and the number of copies but not the derived
    // display, so the copy has to sync before it can show anything.
    SubTool copy = t;
    EXPECT_TRUE(copy.array.display.positions.empty());
    EXPECT_TRUE(copy.array.on && copy.array.lockSize);
    EXPECT_EQ(copy.array.stages.size(), 1u);
    EXPECT_EQ(copy.array.copies, 2u);
    EXPECT_EQ(t.array.display.faces.size(), 2 * t.mesh().faces.size());  // the original keeps its own
    ASSERT_TRUE(copy.arraySync());
    // The copy's first sync is a full build even though the original had just been synced and its
    // flags cleared.
    EXPECT_TRUE(copy.array.displayFlags[0]);
    EXPECT_EQ(copy.array.display.positions, t.array.display.positions);
    EXPECT_EQ(copy.array.display.faces, t.array.display.faces);
}

TEST(ArraySync, ColourAndNormalFallbacks)
{
    SubTool t = cubeRow(2);
    Mesh& m = t.mesh();
    const size_t V = m.positions.size();
    m.colors.assign(V, vec3(0.1f, 0.2f, 0.3f));
    ASSERT_TRUE(t.arraySync());
    EXPECT_EQ(t.array.display.colors[0], vec3(0.1f, 0.2f, 0.3f));

    // A model may come without colours or normals, but the display still gets one of each per
    // point: a light grey, and +Z. The copy is only moved, so the normal stays exactly (0, 0, 1).
    m.colors.clear();
    m.normals.clear();
    ++t.changeCount;
    ASSERT_TRUE(t.arraySync());
    for (size_t k = 0; k < V; ++k) {
        EXPECT_EQ(t.array.display.colors[k], vec3(0.8f, 0.8f, 0.8f)) << k;
        EXPECT_EQ(t.array.display.normals[k], vec3(0, 0, 1)) << k;
    }
}

namespace
{

// Starts each test with one subtool of one level and an array of repeat 4, the state in which Make
// Mesh is allowed.
struct MakeMesh : ::testing::Test
{
    Scene scene;
    void SetUp() override
    {
        Mesh m = prim::cube(1.0f, 2);
        m.ensureAttributes();
        // Groups run 1, 2, 3, 1 and so on, so a copy that lost or shifted its groups would differ
        // from the model.
        for (size_t f = 0; f < m.groups.size(); ++f) m.groups[f] = int(f % 3) + 1;
        m.topologyChanged();
        scene.reset(std::move(m));
        SubTool& t = tool();
        t.array.on = true;
        t.array.stages = {stage(4, vec3(9, 0, 0))};
    }
    // Goes by index and not by the active subtool, so it still works in the case that sets active
    // to 5.
    SubTool& tool() { return *scene.tools[0]; }
};

}  // namespace

TEST_F(MakeMesh, RefusesInOrderWithoutAStep)
{
    const std::string twoLevels =
        "error: Make Mesh needs a subtool with one subdivision level (delete the lower levels first)";
    const std::string noCopies = "error: the array has no copies yet (raise Repeat)";
    struct Case
    {
        const char* name;
        std::function<void(Scene&)> setUp;
        std::string answer;
    };
    // Each case breaks one condition. For the polygon limit, 2,000 * 2,000 instances of a 24-face
    // cube come to about 96 million polygons.
    const Case cases[] = {
        {"no subtool", [](Scene& s) { s.active = 5; }, "error: no subtool"},
        {"array off", [](Scene& s) { s.tools[0]->array.on = false; }, "error: this subtool has no array showing"},
        {"no stages", [](Scene& s) { s.tools[0]->array.stages.clear(); }, "error: this subtool has no array showing"},
        {"two levels", [](Scene& s) { s.tools[0]->levels.push_back(s.tools[0]->mesh()); }, twoLevels},
        {"too many polygons",
         [](Scene& s) { s.tools[0]->array.stages = {stage(2000, vec3(9, 0, 0)), stage(2000, vec3(0, 9, 0))}; },
         "error: the array would be more than 20 million polygons"},
        {"every copy hidden", [](Scene& s) { s.tools[0]->array.stages[0].patternOff = 9; }, noCopies},
        {"repeat 1", [](Scene& s) { s.tools[0]->array.stages[0].repeat = 1; }, noCopies},
        {"a faceless level after copies were shown",
         [](Scene& s) {
             SubTool& t = *s.tools[0];
             // Syncing first fills the display. Once the faces are gone, the refusal must follow
             // the current level and not the copies shown before.
             t.arraySync();
             t.mesh().faces.clear();
             ++t.changeCount;
         },
         noCopies},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the scene for each case, since the previous one left its stages, levels or
        // active index altered.
        SetUp();
        c.setUp(scene);
        const size_t levels = tool().levels.size(), faces = tool().mesh().faces.size();
        EXPECT_EQ(scene.arrayMakeMesh(), c.answer);
        // A refusal must leave nothing to undo and the subtool as it was.
        EXPECT_TRUE(scene.undoStack.empty());
        EXPECT_EQ(tool().levels.size(), levels);
        EXPECT_EQ(tool().mesh().faces.size(), faces);
    }
}

TEST_F(MakeMesh, JoinsTheModelAndItsCopiesInOneStep)
{
    SubTool& t = tool();
    // Layers and a morph target belong to the old set of points. They are set here so that the
    // test can see them dropped with the join and, for the layers, restored by undo.
    SculptLayer layer;
    layer.name = "Layer 1";
    t.layers.push_back(layer);
    t.selectedLayer = 0;
    t.morphTarget = t.mesh().positions;
    // A copy by value, because the join replaces the subtool's mesh and the results are compared
    // with the old one.
    const Mesh model = t.mesh();
    const size_t V = model.positions.size(), F = model.faces.size();
    ASSERT_TRUE(t.arraySync());
    const Mesh display = t.array.display;

    EXPECT_EQ(scene.arrayMakeMesh(), "The array is real polygons now: 3 copies and the model, " +
                                         std::to_string(4 * F) + " polygons");
    SubTool& made = tool();
    ASSERT_EQ(made.levels.size(), 1u);
    const Mesh& w = made.mesh();
    ASSERT_EQ(w.positions.size(), 4 * V);
    ASSERT_EQ(w.faces.size(), 4 * F);
    for (size_t k = 0; k < V; ++k) EXPECT_EQ(w.positions[k], model.positions[k]) << k;
    // The model's points come first and the display's follow unchanged, so display point k ends up
    // at V + k.
    for (size_t k = 0; k < display.positions.size(); ++k) EXPECT_EQ(w.positions[V + k], display.positions[k]) << k;
    for (size_t f = 0; f < F; ++f) EXPECT_EQ(w.faces[f], model.faces[f]) << f;
    // Corner indices in the display count from its own first point, so each has to be shifted by V
    // in the joined mesh.
    EXPECT_EQ(w.faces[F], (Face{display.faces[0][0] + int(V), display.faces[0][1] + int(V),
                                display.faces[0][2] + int(V), display.faces[0][3] + int(V)}));
    // Each instance repeats the model's groups in face order, so f % F finds the matching model
    // face.
    for (size_t f = 0; f < 4 * F; ++f) EXPECT_EQ(w.groups[f], model.groups[f % F]) << f;
    EXPECT_EQ(w.mask, std::vector<float>(4 * V, 0.0f));
    EXPECT_EQ(w.normals.size(), 4 * V);
    EXPECT_TRUE(w.hasBVH());
    EXPECT_FALSE(made.array.on);
    EXPECT_TRUE(made.array.stages.empty());
    EXPECT_TRUE(made.layers.empty());
    EXPECT_EQ(made.selectedLayer, -1);
    EXPECT_TRUE(made.morphTarget.empty());
    EXPECT_TRUE(scene.modified);
    ASSERT_EQ(scene.undoStack.size(), 1u);
    EXPECT_EQ(scene.undoStack.back()->label, "Array: Make Mesh");
    EXPECT_TRUE(scene.undoStack.back()->toolCopy->array.display.positions.empty());  // derived, not kept

    // Undo brings back the level, the layers and the array, which shows again.
    ASSERT_TRUE(scene.undo());
    SubTool& back = tool();
    ASSERT_EQ(back.levels.size(), 1u);
    EXPECT_EQ(back.mesh().positions, model.positions);
    EXPECT_EQ(back.layers.size(), 1u);
    EXPECT_EQ(back.selectedLayer, 0);
    EXPECT_TRUE(back.array.on);
    ASSERT_EQ(back.array.stages.size(), 1u);
    // The display was not stored in the undo step; it has to be derived again from the restored
    // level and stages.
    ASSERT_TRUE(back.arraySync());
    EXPECT_EQ(back.array.display.positions, display.positions);
}
