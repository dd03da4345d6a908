// The user's own insert brush: parts from subtools, single copies on a
// surface, the part given back, and rows of parts along paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/prim.h"
#include "ops/curve.h"
#include "ops/volume.h"
#include "scene/insert_brush.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"

namespace {

// The box from lo to hi (eight points, six quads).
Mesh box(vec3 lo, vec3 hi, const char* name = "Box")
{
    // The cube's coordinates run from -1 to 1, so t runs from 0 to 1 on each axis and lerps
    // between lo and hi. With lo equal to hi the eight points coincide while the six faces stay,
    // which gives the tests a mesh with polygons but no extent.
    Mesh m = prim::cube(1, 1);
    for (vec3& p : m.positions) {
        const vec3 t = (p + vec3(1, 1, 1)) * 0.5f;
        p = lo + vec3((hi.x - lo.x) * t.x, (hi.y - lo.y) * t.y, (hi.z - lo.z) * t.z);
    }
    m.name = name;
    m.topologyChanged();
    return m;
}

// A part-space unit block made from a cube of n x n grids, all its faces in
// polygroup `group`.
Scene::InsertPart block(const char* name, int n, int group = 0)
{
    // A cube of n x n grids has 6 * n * n faces, so n = 1, 2 and 3 give 6, 24 and 54, and tests
    // can tell which part was used from a face count.
    Mesh source = prim::cube(1, n);
    source.groups.assign(source.faces.size(), group);
    Scene::InsertPart part{name, Mesh()};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one.
    EXPECT_TRUE(insert::asPart(source, part.mesh));
    return part;
}

float longestSide(const Mesh& m)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

// A path of just two points. dir is not normalized here, so the path has the asked length only
// when dir is a unit vector.
std::vector<vec3> line(float length, vec3 dir = {1, 0, 0})
{
    return {{0, 0, 0}, dir * length};
}

// n points on the unit circle in the x-y plane. The first point is not repeated at the end; a
// caller closes the path with the closed flag instead.
std::vector<vec3> circle(int n)
{
    std::vector<vec3> points;
    for (int i = 0; i < n; ++i) {
        const float a = 2 * float(M_PI) * float(i) / float(n);
        points.push_back({std::cos(a), std::sin(a), 0});
    }
    return points;
}

// Adds m as the active subtool, named, shown or hidden, a figure or not.
SubTool& addTool(Scene& scene, Mesh m, const char* name, bool visible = true, bool figure = false)
{
    // Adding makes the new subtool the active one, which is how the next line finds it and why
    // later code in a test works on the last one added.
    scene.add(std::move(m));
    SubTool& t = *scene.activeTool();
    t.name = name;
    t.visible = visible;
    t.ballFigure.isFigure = figure;
    return t;
}

std::vector<std::string> partNames(const Scene& scene)
{
    std::vector<std::string> names;
    for (const auto& p : scene.insertParts)
        names.push_back(p.name);
    return names;
}

// gtest builds a new fixture for each test, so settings changed on the scene do not leak between
// tests. Inside one test they do carry over from case to case. The helpers wrap free functions of
// the same name, which the refusal table needs because it makes a scene per case.
struct Brush : ::testing::Test
{
    Scene scene;  // one sphere

    SubTool& addTool(Mesh m, const char* name, bool visible = true, bool figure = false)
    {
        // The leading :: is needed: without it the name finds this member, which hides the free
        // function.
        return ::addTool(scene, std::move(m), name, visible, figure);
    }
    std::vector<std::string> partNames() const { return ::partNames(scene); }
    // Returns the number of copies in the row, or 0 with the reason in message. The path length
    // that the scene also reports is dropped here; a test that needs it calls ownInsertAlong
    // itself.
    int row(const std::vector<vec3>& points, float size, bool closed, Mesh& out, std::string& message,
            const Mesh* surface = nullptr)
    {
        float length = 0;
        return scene.ownInsertAlong(points, size, closed, surface, out, length, message);
    }
};

}  // namespace

TEST(AsPart, MovesUpToZFootToZeroAndLongestSideToOne)
{
    Mesh source = box({1, 2, 3}, {2, 6, 4}, "Block");
    // A full mask on the source makes the zero check below mean something: the part must come out
    // with its mask cleared, not copied.
    source.mask.assign(source.positions.size(), 1.0f);
    Mesh part;
    ASSERT_TRUE(insert::asPart(source, part));
    ASSERT_EQ(part.positions.size(), source.positions.size());
    for (size_t v = 0; v < source.positions.size(); ++v) {
        const vec3 s = source.positions[v];
        // The longest side is 4 (y from 2 to 6), the middle in x is 1.5 and in z 3.5, and the foot
        // is y = 2. The corner (2, 6, 4) thus goes to (0.125, -0.125, 1). Old z is negated on its
        // way to y: swapping the two axes alone would mirror the part and turn its faces inward.
        const vec3 want((s.x - 1.5f) / 4, -(s.z - 3.5f) / 4, (s.y - 2) / 4);
        EXPECT_LT(length(part.positions[v] - want), 1e-6f) << v;
    }
    EXPECT_EQ(part.name, "Block");
    EXPECT_EQ(part.faces, source.faces);
    EXPECT_TRUE(std::all_of(part.mask.begin(), part.mask.end(), [](float m) { return m == 0; }));
    EXPECT_EQ(part.normals.size(), part.positions.size());
    EXPECT_TRUE(part.hasBVH());
    // Right-handed: the winding still faces out.
    EXPECT_GT(ops::signedVolume(source), 0.0f);
    EXPECT_GT(ops::signedVolume(part), 0.0f);
}

// What counts is the longest side, not the volume: a flat square still has a side to scale to 1,
// while points in one spot have a longest side of 0 and no scale can bring that to 1.
TEST(AsPart, AFlatSquareIsAPartCoincidentPointsAreNot)
{
    Mesh part;
    ASSERT_TRUE(insert::asPart(prim::plane(3, 2), part));  // lies in x-z
    vec3 lo, hi;
    part.bounds(lo, hi);
    EXPECT_NEAR(lo.x, -0.5f, 1e-6f);
    EXPECT_NEAR(hi.y, 0.5f, 1e-6f);
    EXPECT_EQ(lo.z, 0.0f);
    EXPECT_EQ(hi.z, 0.0f);

    Mesh point = box({1, 1, 1}, {1, 1, 1});
    Mesh none;
    none.addVertex({0, 0, 0});
    for (const Mesh* m : {&point, &none}) {
        // The output starts out filled, so a refusal that had already written to it would show in
        // the name or the point count.
        Mesh kept = box({0, 0, 0}, {1, 1, 1}, "Kept");
        EXPECT_FALSE(insert::asPart(*m, kept));
        EXPECT_EQ(kept.name, "Kept");
        EXPECT_EQ(kept.positions.size(), 8u);
    }
}

TEST(InsertCreate, RefusalsInOrderKeepTheBrush)
{
    // One scene to refuse. setUp is a plain function pointer, so its lambdas cannot capture and
    // get the scene as an argument. set is what insertCreate receives: false for the active
    // subtool, true for the shown ones.
    struct Case
    {
        const char* name;
        void (*setUp)(Scene&);
        bool set;
        const char* answer;
    };
    const Case cases[] = {
        {"no subtool", [](Scene& s) { s.tools.clear(); }, false, "error: no subtool"},
        {"figure", [](Scene& s) { s.activeTool()->ballFigure.isFigure = true; }, false,
         "error: a MorvSphere figure cannot be an insert part: make its skin first"},
        {"no faces",
         [](Scene& s) {
             // One point and no faces. The next case has six faces that share one spot; it gets
             // the same answer, so having faces is not enough.
             Mesh empty;
             empty.addVertex({0, 0, 0});
             s.reset(empty);
         },
         false, "error: the subtool has no polygons"},
        {"one point", [](Scene& s) { s.reset(box({2, 2, 2}, {2, 2, 2})); }, false,
         "error: the subtool has no polygons"},
        {"all hidden",
         [](Scene& s) {
             // The sphere is hidden and the added subtool shows but is a figure. A set passes over
             // both, so nothing is left to take.
             s.activeTool()->visible = false;
             addTool(s, box({0, 0, 0}, {1, 1, 1}), "Figure", true, true);
         },
         true, "error: no subtool that shows has polygons"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.setUp(scene);
        // The old brush goes in after setUp, so the checks below compare against a known state in
        // each case.
        scene.insertParts = {block("Old", 1)};
        // Out of range for a brush of one part on purpose: a refusal must leave the pick as it is,
        // neither clamped nor set back to 0.
        scene.insertPart = 3;
        const size_t tools = scene.tools.size(), steps = scene.undoStack.size();
        EXPECT_EQ(scene.insertCreate(c.set), c.answer);
        EXPECT_EQ(partNames(scene), std::vector<std::string>{"Old"});
        EXPECT_EQ(scene.insertPart, 3);
        EXPECT_EQ(scene.tools.size(), tools);
        EXPECT_EQ(scene.undoStack.size(), steps);
    }
}

// A set passes over hidden subtools, figures and meshes without faces, and keeps the scene's
// order. Making a brush replaces the old parts and sets the pick to 0, but adds neither a subtool
// nor an undo step.
TEST_F(Brush, CreateTakesTheActiveOrEveryShownSubtool)
{
    // Read before anything is added, while the sphere is still the active subtool. The set's
    // message must later report this count plus the tile's 3 * 3 = 9 faces.
    const size_t sphereFaces = scene.activeTool()->mesh().faces.size();
    scene.activeTool()->name = "Ball";
    addTool(box({0, 0, 0}, {1, 1, 1}), "Hidden", false);
    addTool(box({0, 0, 0}, {1, 1, 1}), "Figure", true, true);
    Mesh empty;
    empty.addVertex({0, 0, 0});
    addTool(empty, "Empty");
    addTool(prim::plane(2, 3), "Tile");
    const size_t tools = scene.tools.size(), steps = scene.undoStack.size();

    scene.insertPart = 5;
    EXPECT_EQ(scene.insertCreate(true),
              "the insert brush holds 2 parts (" + std::to_string(sphereFaces + 9) +
                  " polygons): Insert: Own Mesh sets one down with a click, MultiMesh Select picks which");
    EXPECT_EQ(partNames(), (std::vector<std::string>{"Ball", "Tile"}));
    EXPECT_EQ(scene.insertPart, 0);
    EXPECT_NEAR(longestSide(scene.insertParts[0].mesh), 1.0f, 1e-6f);

    // Moves the pick off 0 again, so that its return to 0 is seen for a single part as well. The
    // active subtool is now \"Tile\", the last one added.
    scene.insertPart = 1;
    EXPECT_EQ(scene.insertCreate(false),
              "the insert brush holds \"Tile\" (9 polygons): Insert: Own Mesh sets one down with a click");
    EXPECT_EQ(partNames(), std::vector<std::string>{"Tile"});
    EXPECT_EQ(scene.insertPart, 0);
    EXPECT_EQ(scene.tools.size(), tools);
    EXPECT_EQ(scene.undoStack.size(), steps);
}

// The limit cuts the list without an error: the first 64 are kept in scene order and the rest are
// left out.
TEST_F(Brush, ASetTakesTheFirst64ShownSubtools)
{
    // Starts at 1 because the scene already holds its sphere: 69 added subtools make 70. The brush
    // then holds the sphere and T1 to T63.
    for (int i = 1; i < 70; ++i)
        addTool(box({0, 0, 0}, {1, 1, 1}), ("T" + std::to_string(i)).c_str());
    ASSERT_EQ(scene.tools.size(), 70u);
    // rfind with position 0 can match at the start of the text only, so this tests the beginning
    // of the message without needing the polygon count.
    EXPECT_EQ(scene.insertCreate(true).rfind("the insert brush holds 64 parts (", 0), 0u);
    ASSERT_EQ(scene.insertParts.size(), 64u);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(scene.insertParts[i].name, scene.tools[i]->name);
}

TEST_F(Brush, FourMillionPolygonsAtMost)
{
    // 2000 * 2000 quads are exactly 4000000, the largest count that is still accepted.
    scene.reset(prim::plane(1, 2000));
    scene.activeTool()->name = "Field";
    EXPECT_EQ(scene.insertCreate(false),
              "the insert brush holds \"Field\" (4000000 polygons): Insert: Own Mesh sets one down with a click");
    scene.insertPart = 2;
    addTool(box({0, 0, 0}, {1, 1, 1}), "Extra");
    // Cut down to one face, the extra subtool brings the set to 4000001, one above the limit. The
    // limit is on the sum over the parts, and the refusal keeps the earlier brush and its pick.
    scene.activeTool()->mesh().faces.resize(1);
    EXPECT_EQ(scene.insertCreate(true),
              "error: an insert brush can hold 4 million polygons at most: lower the subdivision level or decimate "
              "first");
    ASSERT_EQ(partNames(), std::vector<std::string>{"Field"});
    EXPECT_EQ(scene.insertParts[0].mesh.faces.size(), 4000000u);
    EXPECT_EQ(scene.insertPart, 2);
}

// The part is stored lying in its own space with z up; giving it back turns it upright again, with
// its foot at y = 0 and centred in x and z. It stays at unit size, so the source's place and scale
// do not return.
TEST_F(Brush, MeshFromBrushGivesThePartBackStanding)
{
    EXPECT_EQ(scene.insertMeshFromBrush(),
              "error: there is no insert brush of your own yet (Brush > Create Insert Brush)");
    EXPECT_EQ(scene.tools.size(), 1u);

    // Sides 2, 6 and 1, so the part is scaled by 1 / 6: the height becomes 1 and the width 2 / 6,
    // the third checked below.
    addTool(box({3, -2, 1}, {5, 4, 2}), "Block");
    ASSERT_EQ(scene.insertCreate(false).rfind("the insert brush", 0), 0u);
    // With the first subtool active, the new one must come right after it, at index 1. The message
    // counts from 1 and so says subtool 2.
    scene.active = 0;
    scene.modified = 0;
    const size_t steps = scene.undoStack.size();
    EXPECT_EQ(scene.insertMeshFromBrush(), "the brush's part \"Block\" is subtool 2 (6 polygons)");
    ASSERT_EQ(scene.tools.size(), 3u);
    EXPECT_EQ(scene.active, 1);
    EXPECT_EQ(scene.activeTool()->name, "Block");
    EXPECT_TRUE(scene.modified);
    ASSERT_EQ(scene.undoStack.size(), steps + 1);
    EXPECT_EQ(scene.undoStack.back()->label, "Append");
    // The source is named \"Block\" too, so the name alone would not show which one is active. The
    // bounds do: the source reached from y = -2 to 4.
    const Mesh& m = scene.activeTool()->mesh();
    vec3 lo, hi;
    m.bounds(lo, hi);
    EXPECT_NEAR(lo.y, 0.0f, 1e-6f);
    EXPECT_NEAR(hi.y, 1.0f, 1e-6f);  // the source's longest side was its height
    EXPECT_NEAR(hi.x - lo.x, 1.0f / 3, 1e-6f);
    EXPECT_NEAR(lo.x + hi.x, 0.0f, 1e-6f);
    EXPECT_NEAR(lo.z + hi.z, 0.0f, 1e-6f);
    EXPECT_GT(ops::signedVolume(m), 0.0f);
    EXPECT_TRUE(m.hasBVH());
}

// A pick outside the list is clamped to its ends: 7 gives the third part, -1 the first. The face
// counts 54, 6 and 24 confirm that the mesh belongs to the name.
TEST_F(Brush, OwnCopyPicksTheClampedPart)
{
    scene.insertParts = {block("A", 1), block("B", 2), block("C", 3)};
    const Mesh& surface = scene.activeTool()->mesh();
    struct Case
    {
        int32_t pick;
        const char* name;
        size_t faces;
    };
    for (const Case& c : {Case{7, "C", 54}, Case{-1, "A", 6}, Case{1, "B", 24}}) {
        scene.insertPart = c.pick;
        Mesh out;
        ASSERT_TRUE(scene.ownInsertPart(0.1f, {0, 1, 0}, {0, 1, 0}, surface, out));
        EXPECT_EQ(out.name, c.name);
        EXPECT_EQ(out.faces.size(), c.faces);
    }
    // The counter goes up by one for each copy that is made.
    EXPECT_EQ(scene.insertCounter, 3u);
}

// Size acts as a half-length: a part with a longest side of 1 is scaled by twice the size, here 2
// * 0.25 = 0.5, and then placed on the surface with its z along the normal.
TEST_F(Brush, OwnCopyWithoutVariationIsTwiceTheSizeUnturned)
{
    scene.insertParts = {block("A", 2)};
    const Mesh& part = scene.insertParts[0].mesh;
    const Mesh& surface = scene.activeTool()->mesh();
    const vec3 at(1, 2, 3), normal(0, 2, 2);  // the normal need not be unit
    const mat4 place = curve::placeOn(at, normal);
    Mesh first;
    // Two rounds, because the counter differs between them: without variation it must not affect
    // the shape, so both copies have exactly the same points.
    for (int copy = 0; copy < 2; ++copy) {
        Mesh out;
        ASSERT_TRUE(scene.ownInsertPart(0.25f, at, normal, surface, out));
        ASSERT_EQ(out.positions.size(), part.positions.size());
        for (size_t v = 0; v < part.positions.size(); ++v)
            ASSERT_LT(length(out.positions[v] - place.transformPoint(part.positions[v] * 0.5f)), 1e-5f) << v;
        EXPECT_TRUE(out.hasBVH());
        if (copy == 0)
            first = out;
        else
            EXPECT_EQ(out.positions, first.positions);
    }
    EXPECT_EQ(scene.insertCounter, 2u);

    // With variation each copy differs, within half the variation in size.
    scene.insertVariations = 0.5f;
    Mesh a, b;
    ASSERT_TRUE(scene.ownInsertPart(0.25f, at, normal, surface, a));
    ASSERT_TRUE(scene.ownInsertPart(0.25f, at, normal, surface, b));
    EXPECT_NE(a.positions, b.positions);
    for (const Mesh* m : {&a, &b}) {
        float height = 0;  // along the normal, which the turn keeps
        for (const vec3& p : m->positions)
            height = std::max(height, dot(p - at, normalize(normal)));
        // The part is 1 high, so its height in the scene is its scale. Variation 0.5 allows a
        // quarter either way around 0.5, from 0.375 to 0.625.
        EXPECT_GE(height, 0.5f * 0.75f - 1e-5f);
        EXPECT_LE(height, 0.5f * 1.25f + 1e-5f);
    }
    EXPECT_EQ(scene.insertCounter, 4u);
}

TEST_F(Brush, ProjectionBendsTheFootNotTheTop)
{
    scene.reset(prim::sphere(1, 24));
    const Mesh& surface = scene.activeTool()->mesh();
    scene.insertParts = {block("A", 2)};
    // A reference into insertParts: it holds only while that list is not assigned or resized, so
    // the brush is set before it is taken.
    const Mesh& part = scene.insertParts[0].mesh;
    const vec3 top(0, 1, 0);
    Mesh flat, bent;
    ASSERT_TRUE(scene.ownInsertPart(0.4f, top, top, surface, flat));
    scene.insertProjection = 1;
    ASSERT_TRUE(scene.ownInsertPart(0.4f, top, top, surface, bent));
    int feet = 0, tops = 0;
    for (size_t v = 0; v < part.positions.size(); ++v) {
        const vec3 f = flat.positions[v], b = bent.positions[v];
        // Projection moves points along the normal, which is y here, so x and z must match the
        // flat copy to the bit.
        EXPECT_EQ(b.x, f.x);
        EXPECT_EQ(b.z, f.z);
        // Height within the part decides how far a point follows the surface: fully at z = 0, not
        // at all at z = 1. The block's middle layer at 0.5 is left unchecked.
        const float z = part.positions[v].z;
        if (z == 0) {
            // The foot drops onto the ball: its spot's distance to the
            // closest point, measured along the normal.
            const vec3 spot(f.x, 1, f.z);
            // The closest point of the unit ball is spot / |spot|, whose y is 1 / |spot|. A foot
            // point 0.4 from the centre has |spot| = 1.077, so it drops by about 0.0715. The
            // tolerance is wide because the sphere is made of flat faces.
            const float want = spot.y / length(spot) - 1;
            EXPECT_NEAR(b.y - f.y, want, 2e-3f) << v;
            // The foot's centre touches the ball already and has nothing to drop, so only points
            // clearly away from it must move down.
            if (length(spot - top) > 0.1f) {
                EXPECT_LT(b.y, f.y - 1e-3f) << v;
                ++feet;
            }
        } else if (z == 1) {
            EXPECT_EQ(b.y, f.y) << v;
            ++tops;
        }
    }
    // Without these counts the test would pass if no point had fallen into either branch.
    EXPECT_GT(feet, 4);
    EXPECT_GT(tops, 4);
}

TEST_F(Brush, OwnCopyRefusalsLeaveOutAlone)
{
    const Mesh& surface = scene.activeTool()->mesh();
    const Mesh before = box({0, 0, 0}, {1, 1, 1}, "Before");
    struct Case
    {
        bool parts;
        float size;
    };
    // The case without parts has to come first: the brush set by a later case stays in the scene
    // for the rest of the loop.
    for (const Case& c : {Case{false, 0.1f}, Case{true, 0}, Case{true, -1}, Case{true, NAN}, Case{true, INFINITY}}) {
        if (c.parts)
            scene.insertParts = {block("A", 1)};
        Mesh out = before;
        EXPECT_FALSE(scene.ownInsertPart(c.size, {0, 1, 0}, {0, 1, 0}, surface, out)) << c.size;
        EXPECT_EQ(out.name, "Before");
        EXPECT_EQ(out.positions, before.positions);
        // A refused copy does not use up a number, so the counter still stands at 0.
        EXPECT_EQ(scene.insertCounter, 0u);
    }
}

TEST_F(Brush, RowLengthsOverlapStretchAndTrimming)
{
    scene.insertParts = {block("A", 1)};  // 2 long at size 1
    struct Case
    {
        float overlap;
        bool stretch;
        float length;
        int copies;
        float end;  // where the row ends along x
    };
    // A copy moves the row on by 2 * size * (1 - overlap): 2, 1.5 or 1 here. With stretch the
    // count is rounded and the copies are fitted to the path. Without it, 0.02 is added and the
    // count rounded down: 5.94 / 2 + 0.02 = 2.99 lays 2 copies at once, while 5.97 lays 3 and
    // loses the one that would end at 6. Both rows end at 4.
    const Case cases[] = {
        {0, true, 10, 5, 10},
        {0.5f, false, 10, 9, 10},       // 10 laid, the last runs past 10.01 and goes
        {0.25f, true, 10, 7, 10},       // 6.67 rounds up; squeezed to fit
        {0, true, 5.97f, 3, 5.97f},     // 2.985 rounds to 3
        {0, false, 5.97f, 2, 4},        // 3 (2.985 + 0.02), then trimmed
        {0, true, 5.94f, 3, 5.94f},     // 2.97 rounds to 3
        {0, false, 5.94f, 2, 4},
        {0, false, 9.995f, 5, 9.995f},  // 4.9975 + 0.02 makes 5; 10 is within 10.005, the end clamps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.overlap << " " << c.stretch << " " << c.length);
        scene.insertOverlap = c.overlap;
        scene.insertStretch = c.stretch;
        Mesh out;
        std::string message;
        ASSERT_EQ(row(line(c.length), 1, false, out, message), c.copies) << message;
        EXPECT_EQ(out.faces.size(), size_t(6 * c.copies));
        vec3 lo, hi;
        out.bounds(lo, hi);
        EXPECT_NEAR(lo.x, 0.0f, 1e-4f);
        EXPECT_NEAR(hi.x, c.end, 1e-3f);
        // Only the length changes: the row stands 2 high and 2 wide on the path.
        EXPECT_NEAR(lo.y, 0.0f, 1e-5f);
        EXPECT_NEAR(hi.y, 2.0f, 1e-5f);
        EXPECT_NEAR(hi.z - lo.z, 2.0f, 1e-5f);
        EXPECT_EQ(out.name, "A row");
    }
}

// With the option on, an open row takes the first part as its start, the second for the middle and
// the third as its end. On a closed path, with fewer than three parts or with the option off, the
// picked part is repeated throughout.
TEST_F(Brush, TriPartsOnlyOnOpenPathsOfThreeOrMoreParts)
{
    struct Case
    {
        int parts;
        bool closed, tri;
        const char* name;
        bool ends;  // first part starts, last part ends
    };
    const Case cases[] = {
        {3, false, true, "Insert row", true},
        {3, true, true, "A row", false},
        {2, false, true, "A row", false},
        {3, false, false, "A row", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each part has its own polygroup, so the groups of the finished row tell which part each
        // face came from. The list is rebuilt for each case because the next line may shorten it.
        scene.insertParts = {block("A", 1, 1), block("B", 2, 2), block("C", 3, 3)};
        scene.insertParts.resize(size_t(c.parts));
        for (auto& p : scene.insertParts)
            p.mesh.mask.assign(p.mesh.positions.size(), 1.0f);
        scene.insertTriParts = c.tri;
        Mesh out;
        std::string message;
        const int copies = row(c.closed ? circle(12) : line(3), 0.1f, c.closed, out, message);
        // More than three copies, so that the middle part must repeat.
        ASSERT_GT(copies, 3) << message;
        EXPECT_EQ(out.name, c.name);
        EXPECT_TRUE(std::all_of(out.mask.begin(), out.mask.end(), [](float m) { return m == 0; }));
        std::vector<int> want;
        // Growing a vector with resize fills just the new entries, so each line appends one
        // stretch: 6 faces of the start, 24 for each middle copy, 54 of the end. 15 copies would
        // make 6 + 13 * 24 + 54 = 372.
        if (c.ends) {
            want.assign(6, 1);
            want.resize(6 + size_t(copies - 2) * 24, 2);
            want.resize(want.size() + 54, 3);
        } else {
            want.assign(size_t(copies) * 6, 1);
        }
        EXPECT_EQ(out.groups, want);
    }
}

TEST_F(Brush, CopiesBendUnlessTheyTurnMoreThanTheMaxBend)
{
    scene.insertParts = {block("A", 1)};
    const Mesh& part = scene.insertParts[0].mesh;
    // The four part edges along x.
    std::vector<std::pair<size_t, size_t>> edges;
    // Pairs of corners with the same y and z, ordered by x so that each edge is found once. A
    // part's x runs along the path, so these are the edges that bending makes unequal.
    for (size_t i = 0; i < part.positions.size(); ++i)
        for (size_t j = 0; j < part.positions.size(); ++j) {
            const vec3 a = part.positions[i], b = part.positions[j];
            if (a.x < b.x && a.y == b.y && a.z == b.z)
                edges.push_back({i, j});
        }
    ASSERT_EQ(edges.size(), 4u);
    struct Case
    {
        float maxBend;
        bool straight;
    };
    // The limit is in degrees per copy: 180 and 90 are above the turn of about 11, 5 and 0 below
    // it. NaN counts as no bending.
    for (const Case& c : {Case{180, false}, Case{90, false}, Case{5, true}, Case{0, true}, Case{NAN, true}}) {
        SCOPED_TRACE(c.maxBend);
        scene.insertMaxBend = c.maxBend;
        Mesh out;
        std::string message;
        const int copies = row(circle(12), 0.1f, true, out, message);  // each copy turns about 11 degrees
        ASSERT_GE(copies, 25) << message;
        const size_t n = part.positions.size();
        for (int k = 0; k < copies; ++k) {
            float shortest = 1e30f, longest = 0;
            for (const auto& e : edges) {
                // Without welding the copies lie one after another in the output, each with its
                // points in the part's order, so point i of copy k is at k * n + i.
                const float l = length(out.positions[size_t(k) * n + e.second] - out.positions[size_t(k) * n + e.first]);
                shortest = std::min(shortest, l);
                longest = std::max(longest, l);
            }
            // On a curve the edges nearer the centre come out shorter than those farther out. A
            // copy that stays rigid keeps its four edges equal.
            if (c.straight)
                EXPECT_LT(longest - shortest, 1e-5f) << k;
            else
                EXPECT_GT(longest - shortest, 1e-3f) << k;
        }
    }
}

// At overlap 0.5 each copy starts halfway along the one before, so a copy's end lies where the
// next one's middle is. Across the seam, the last copy's points at part x 0.5 must meet the first
// copy's at x 0.
TEST_F(Brush, OnAClosedPathTheLastCopyRunsIntoTheFirst)
{
    scene.insertParts = {block("A", 2)};  // points at part x -0.5, 0 and 0.5
    const Mesh& part = scene.insertParts[0].mesh;
    scene.insertOverlap = 0.5f;
    scene.insertMaxBend = 180;
    Mesh out;
    std::string message;
    float length = 0;
    const int copies = scene.ownInsertAlong(circle(8), 0.1f, true, nullptr, out, length, message);
    ASSERT_GT(copies, 10) << message;
    EXPECT_EQ(copies, int(std::lround(length / 0.1f)));  // each copy keeps half of its 0.2
    const size_t n = part.positions.size(), last = size_t(copies - 1) * n;
    int matched = 0;
    for (size_t i = 0; i < n; ++i) {
        const vec3 end = part.positions[i];
        if (std::fabs(end.x - 0.5f) > 1e-6f)
            continue;
        for (size_t j = 0; j < n; ++j) {
            const vec3 mid = part.positions[j];
            if (std::fabs(mid.x) < 1e-6f && mid.y == end.y && mid.z == end.z) {
                // The :: reaches the vector function, which the local variable length hides.
                EXPECT_LT(::length(out.positions[last + i] - out.positions[j]), 1e-4f) << i;
                ++matched;
            }
        }
    }
    // The end face has 9 points, but the block is hollow: the middle of that face has no partner
    // at x = 0, which leaves 8.
    EXPECT_EQ(matched, 8);  // the end face's rim
}

TEST_F(Brush, RowRefusalsComeBeforeAnyCopy)
{
    struct Case
    {
        const char* name;
        int parts;  // 0 none, 1 a 6-face block, 18 a 1944-face block
        float size;
        std::vector<vec3> points;
        const char* message;
    };
    // The limit is tested from two sides. Tiny size: 1000 / 0.0002 is 5 million copies of 6 faces,
    // 30 million in all. Heavy part: 10289 copies, each 1 long, of 1944 faces make 20001816, while
    // one copy fewer would stay below 20 million.
    const Case cases[] = {
        {"no brush", 0, 0.1f, line(1),
         "there is no insert brush of your own yet: Brush > Create Insert Brush makes one from the subtool in hand"},
        {"zero size", 1, 0, line(1), "size must be above 0"},
        {"NaN size", 1, NAN, line(1), "size must be above 0"},
        {"no length", 1, 0.1f, {{1, 1, 1}, {1, 1, 1}}, "the path is too short for that size"},
        {"tiny size on a long path", 1, 1e-4f, line(1000),
         "that row of parts would be more than 20 million polygons: use a bigger size or a lighter part"},
        {"heavy part", 18, 0.5f, line(10289),
         "that row of parts would be more than 20 million polygons: use a bigger size or a lighter part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in each round, so the case without a brush does not depend on its place in the
        // table.
        scene.insertParts.clear();
        if (c.parts)
            scene.insertParts = {block("A", c.parts)};
        Mesh out;
        std::string message;
        EXPECT_EQ(row(c.points, c.size, false, out, message), 0);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(out.positions.empty());
        EXPECT_EQ(scene.tools.size(), 1u);
    }
}

TEST_F(Brush, WeldJoinsMeetingCopiesIntoOnePiece)
{
    // Octahedron: copies along x touch tip to tip.
    Mesh diamond;
    for (const vec3& p : {vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1)})
        diamond.addVertex(p);
    // The fourth index of -1 marks a triangle. Eight triangles on six points, all wound outward.
    for (const Face& f : {Face{0, 2, 4, -1}, Face{2, 1, 4, -1}, Face{1, 3, 4, -1}, Face{3, 0, 4, -1},
                          Face{2, 0, 5, -1}, Face{1, 2, 5, -1}, Face{3, 1, 5, -1}, Face{0, 3, 5, -1}})
        diamond.faces.push_back(f);
    diamond.topologyChanged();
    Scene::InsertPart tips{"Diamond", Mesh()};
    ASSERT_TRUE(insert::asPart(diamond, tips.mesh));

    struct Case
    {
        const char* name;
        Scene::InsertPart part;
        bool weld;
        size_t points, faces;
    };
    // Five copies have four joints. Between blocks each joint merges 4 points and removes the 2
    // faces that touch: 40 - 16 = 24 points, 30 - 8 = 22 faces. Between diamonds a joint merges a
    // single point and no face goes: 30 - 4 = 26 points, 40 faces.
    const Case cases[] = {
        {"blocks apart", block("A", 1), false, 40, 30},
        {"blocks face to face", block("A", 1), true, 24, 22},
        {"diamonds tip to tip", tips, true, 26, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.insertParts = {c.part};
        scene.insertWeld = c.weld;
        Mesh out;
        std::string message;
        ASSERT_EQ(row(line(10), 1, false, out, message), 5) << message;
        EXPECT_EQ(out.positions.size(), c.points);
        EXPECT_EQ(out.faces.size(), c.faces);
        EXPECT_TRUE(meshcheck::closedAndWound(out));
        EXPECT_EQ(out.mask.size(), out.positions.size());
        EXPECT_TRUE(out.hasBVH());
    }
}

TEST_F(Brush, WeldNeverJoinsFarPointsOfALongRow)
{
    // A thin slab one weld cell high, 512 cells long: along a path on z, a
    // top corner 2^21 cells down the row shares no cell with a foot corner
    // at its start, however cells are numbered.
    Mesh slab = box({-0.256f, -0.5f, 0}, {0.256f, 0.5f, 0.001f}, "Slab");
    scene.insertParts = {{"Slab", slab}};
    // Without stretch the copies keep their exact length, on which the cell arithmetic rests.
    scene.insertStretch = 0;
    scene.insertWeld = 1;
    // One more than 4096, so the last copy starts 4096 * 512 = 2^21 cells from the start of the
    // row.
    const int copies = 4097;
    Mesh out;
    std::string message;
    ASSERT_EQ(row(line(float(copies) * 0.01024f, {0, 0, 1}), 0.01f, false, out, message), copies) << message;
    // Each copy shares its cross-section of 4 points with the next, so there are copies + 1
    // sections. Faces are 4 sides per copy and the 2 end caps. A false join between far points
    // would lower the point count.
    EXPECT_EQ(out.positions.size(), size_t(4 * copies + 4));
    EXPECT_EQ(out.faces.size(), size_t(4 * copies + 2));
    EXPECT_TRUE(meshcheck::closedAndWound(out));
}
