// Making UV maps: every kind on small fixtures (insets, grids, packing,
// projections and their seam, box sides and cells, strands), repeats, the
// refusals in their order, undo and redo with stamps, and tile maps with
// disjoint rectangles inside the picture on random meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/features/uv_fixtures.h"
#include "tests/test_meshes.h"

using uvtest::polygons;
using uvtest::rect;
using uvtest::UvScene;

namespace
{

// Border inset as a share of the picture, expected by the cases that leave border and size alone.
// It is exactly 2^-9, so the constant itself adds no rounding.
constexpr float g = 4.0f / 2048;

// Both coordinates use EXPECT, so a wrong u does not hide a wrong v and the remaining corners are
// still compared.
void expectUv(vec2 got, vec2 want, const std::string& what, float eps = 1e-6f)
{
    EXPECT_NEAR(got.x, want.x, eps) << what;
    EXPECT_NEAR(got.y, want.y, eps) << what;
}

// One strand of `rings` rings of `sides` points and a tip: quads between
// rings (one strip for two sides), triangles to the tip.
Mesh strand(int sides, int rings)
{
    // Points are numbered ring by ring, point s of ring r being r * sides + s, and the tip comes
    // last. strand(4, 3) has 12 ring points, the tip as point 12, then 8 quads and 4 triangles.
    // The expected values name polygons by this order, so changing it breaks the fiber cases.
    Mesh m;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sides; ++s)
        {
            const float a = 6.2831855f * float(s) / float(sides);
            m.addVertex({std::cos(a), float(r), std::sin(a)});
        }
    const int tip = m.addVertex({0, float(rings), 0});
    // With two sides the ring is a flat ribbon. A second strip would run from point 1 back to
    // point 0 and cover the same ribbon again.
    const int strips = sides == 2 ? 1 : sides;
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < strips; ++s)
        {
            // The last strip closes the ring: for four sides, s = 3 joins point 3 to point 0.
            // Point 0 is therefore shared by the first and last strips, and its u must be 0 in one
            // and 1 in the other, which only a map stored per corner can hold.
            const int t = (s + 1) % sides;
            m.addFace(r * sides + s, r * sides + t, (r + 1) * sides + t, (r + 1) * sides + s, 0);
        }
    const int last = (rings - 1) * sides;
    for (int s = 0; s < strips; ++s)
        m.addFace(last + s, last + (s + 1) % sides, tip, -1, 0);
    m.topologyChanged();
    return m;
}

// Makes the groom numbers agree with a mesh from strand(): one strand of 4 sides and 3 rings with
// a tip is 13 points. In the fiber cases v climbs 0, 0.5, 1 over three rings, and the tip shares v
// = 1 with the last ring at u = 0.5.
void makeStrands(UvScene& u, int sides, int rings)
{
    u.tool().groom.rings = rings;
    u.tool().groom.sides = sides;
    u.tool().groom.tip = 1;
    u.tool().groom.strands = 1;
}

struct Case
{
    const char* name;
    // A function and not a mesh, so the mesh is built only when its case runs.
    std::function<Mesh()> mesh;
    std::function<void(UvScene&)> setup;  // may be empty
    const char* kind;
    // Polygon, corner, expected entry.
    std::vector<std::tuple<int, int, vec2>> expect;
    // Raised for cases where packing or large repeats multiply the rounding error.
    float eps = 1e-6f;
};

}  // namespace

TEST(UvCreate, KindsOnSmallFixtures)
{
    // The walk's tolerance lets three tiles of a little over a third fill a shelf.
    const float third = 1.0f / 3, s3 = 1.000001f / 3;
    // The puv triangle case, traced: the first side is 2 and the area 1, so its tile is 2 wide and
    // 2 * 1 / 2 = 1 high. The 2 x 2 quad goes below it although it comes second in the mesh. The
    // stack is 3 high, so the scale is 1/3: the quad ends at 2/3 and the triangle fills v from 2/3
    // to 1, each less the border.
    const std::vector<Case> cases = {
        {"tile insets by the border", [] { return polygons({rect(0, 0, 1, 1)}); }, nullptr, "tile",
         {{0, 0, {g, g}}, {0, 1, {1 - g, g}}, {0, 2, {1 - g, 1 - g}}, {0, 3, {g, 1 - g}}}},
        {"a border above 64 counts as 64", [] { return polygons({rect(0, 0, 1, 1)}); },
         [](UvScene& u) {
             // Taken as 64, the border gives 64 / 1024 = 0.0625 on each side. Taken as 2000 it
             // would be wider than the picture.
             u.s.uvMapBorder = 2000;
             u.s.uvMapSize = 1024;
         },
         "tile", {{0, 0, {0.0625f, 0.0625f}}, {0, 2, {0.9375f, 0.9375f}}}},
        {"tile insets at most a quarter", [] { return polygons({rect(0, 0, 1, 1)}); },
         [](UvScene& u) {
             // 64 / 100 is more than half the tile and would turn it inside out. Held to a
             // quarter, the tile still spans 0.25 to 0.75.
             u.s.uvMapBorder = 64;
             u.s.uvMapSize = 100;
         },
         "tile", {{0, 0, {0.25f, 0.25f}}, {0, 2, {0.75f, 0.75f}}}},
        {"a negative border is none", [] { return polygons({rect(0, 0, 1, 1)}); },
         [](UvScene& u) { u.s.uvMapBorder = -3; }, "tile", {{0, 0, {0, 0}}, {0, 2, {1, 1}}}},
        {"guv on five: a 3 x 3 grid", [] { return polygons({rect(0, 0, 1, 1), rect(1, 0, 1, 1), rect(2, 0, 1, 1), rect(3, 0, 1, 1), rect(4, 0, 1, 1)}); },
         nullptr, "guv",
         {{0, 0, {g, g}}, {2, 1, {1 - g, g}}, {3, 0, {g, third + g}}, {4, 2, {2 * third - g, 2 * third - g}}}},
        {"guv insets a quarter cell at most", [] { return polygons({rect(0, 0, 1, 1), rect(1, 0, 1, 1)}); },
         [](UvScene& u) {
             // Two polygons make a 2 x 2 grid with cells of 0.5. The border would be 64 / 16 = 4
             // pictures wide, so the limit of a quarter cell, 0.125, applies: polygon 1 in the
             // second column runs from 0.5 + 0.125 to 1 - 0.125.
             u.s.uvMapBorder = 64;
             u.s.uvMapSize = 16;
         },
         "guv", {{1, 0, {0.625f, 0.125f}}, {1, 2, {0.875f, 0.375f}}}},
        {"auv at ratio 0 on four: two shelves of two",
         [] { return polygons({rect(0, 0, 1, 1), rect(0, 0, 3, 1), rect(0, 0, 1, 5), rect(0, 0, 2, 2)}); },
         [](UvScene& u) { u.s.uvAuvRatio = 0; }, "auv",
         {{0, 0, {g, g}}, {1, 0, {0.5f + g, g}}, {2, 0, {g, 0.5f + g}}, {3, 2, {1 - g, 1 - g}}}},
        {"auv at ratio 0 on five: three on the bottom shelf",
         [] { return polygons({rect(0, 0, 1, 1), rect(0, 0, 1, 1), rect(0, 0, 1, 1), rect(0, 0, 1, 1), rect(0, 0, 1, 1)}); },
         [](UvScene& u) { u.s.uvAuvRatio = 0; }, "auv",
         {{0, 0, {g, g}}, {1, 0, {s3 + g, g}}, {2, 1, {3 * s3 - g, g}}, {3, 0, {g, s3 + g}}, {4, 2, {2 * s3 - g, 2 * s3 - g}}},
         2e-6f},
        {"auv: one polygon spans the picture", [] { return polygons({rect(0, 0, 3, 2)}); }, nullptr, "auv",
         {{0, 0, {g, g}}, {0, 2, {1 - g, 1 - g}}}},
        {"puv of equal heights: left to right in order, the wide one limits the scale",
         [] { return polygons({rect(0, 0, 0.25f, 1), rect(0, 0, 0.25f, 1), rect(0, 0, 2, 1)}); }, nullptr, "puv",
         {{0, 0, {g, g}}, {1, 0, {0.125f + g, g}}, {2, 0, {g, 0.5f + g}}, {2, 2, {1 - g, 1 - g}}}},
        {"puv: a tall polygon spans the height", [] { return polygons({rect(0, 0, 1, 2)}); }, nullptr, "puv",
         {{0, 0, {g, g}}, {0, 2, {0.5f - g, 1 - g}}}, 2e-6f},
        {"puv: a triangle is its first side wide, twice its area over that high",
         [] { return polygons({{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, rect(5, 0, 2, 2)}); }, nullptr, "puv",
         {{1, 0, {g, g}}, {1, 2, {2 * s3 - g, 2 * s3 - g}}, {0, 0, {g, 2 * s3 + g}}, {0, 2, {2 * s3 - g, 3 * s3 - g}},
          {0, 3, {0, 0}}},
         2e-6f},
        {"planar: a model twice as wide as tall", [] { return polygons({rect(0, 0, 2, 1)}); }, nullptr, "planar",
         {{0, 0, {0, 0.25f}}, {0, 2, {1, 0.75f}}}},
        {"cylinder on a flat model: v 0.5, the seam polygon past 1",
         [] { return polygons({{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}}); }, nullptr, "cylinder",
         {{0, 0, {1.125f, 0.5f}}, {0, 1, {0.875f, 0.5f}}, {0, 2, {0.625f, 0.5f}}, {0, 3, {1.375f, 0.5f}}}},
        {"sphere: poles and the front", [] { return testmesh::octahedron(); }, nullptr, "sphere",
         {{0, 0, {0.75f, 0.5f}}, {0, 1, {0.5f, 1}}, {0, 2, {0.5f, 0.5f}}, {4, 2, {1, 0.5f}}}},
        {"box: every cube face gets the whole square", [] { return testmesh::cube(); }, nullptr, "box",
         {{5, 0, {1, 0}}, {5, 1, {1, 1}}, {5, 2, {0, 1}}, {5, 3, {0, 0}}, {0, 0, {1, 0}}, {3, 0, {0, 1}}}},
        {"boxtiles: +x bottom left, -z top right", [] { return testmesh::cube(); }, nullptr, "boxtiles",
         {{5, 3, {g, 2 * g / 2}}, {5, 1, {(1 - 3 * g) / 3, (1 - 2 * g) / 2}}, {0, 1, {(3 - 3 * g) / 3, (2 - 2 * g) / 2}},
          {0, 2, {(2 + 3 * g) / 3, (2 - 2 * g) / 2}}}},
        {"repeats multiply, a triangle's fourth entry stays (0, 0)",
         [] { return polygons({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}); },
         [](UvScene& u) {
             // Repeats scale the finished entry, inset included: corner 1 at (1 - g, g) becomes (4
             // * (1 - g), 64 * g).
             u.s.uvHRepeat = 4;
             u.s.uvVRepeat = 100;  // counts as 64
         },
         "tile", {{0, 1, {4 * (1 - g), 64 * g}}, {0, 3, {0, 0}}}, 1e-5f},
        {"fiber with two sides", [] { return strand(2, 3); }, [](UvScene& u) { makeStrands(u, 2, 3); }, "fiber",
         {{0, 0, {0, 0}}, {0, 1, {1, 0}}, {0, 2, {1, 0.5f}}, {1, 3, {0, 1}}, {2, 2, {0.5f, 1}}, {2, 3, {0, 0}}}},
        {"fiber with four sides: the closing strip runs to 1", [] { return strand(4, 3); },
         [](UvScene& u) { makeStrands(u, 4, 3); }, "fiber",
         {{1, 0, {0.25f, 0}}, {3, 0, {0.75f, 0}}, {3, 1, {1, 0}}, {3, 2, {1, 0.5f}}, {7, 3, {0.75f, 1}},
          {11, 0, {0.75f, 1}}, {11, 1, {1, 1}}, {11, 2, {0.5f, 1}}, {11, 3, {0, 0}}}},
    };
    for (const Case& c : cases)
    {
        // A new scene for each case keeps one case's border, size or repeats out of the next.
        UvScene u(c.mesh());
        if (c.setup)
            c.setup(u);
        const std::string said = u.s.uvCreate(c.kind);
        // rfind with position 0 is a prefix test, as the words after the colon differ by kind. A
        // failure ends the test here, before the uvs are indexed below.
        ASSERT_EQ(said.rfind(std::to_string(u.tool().mesh().faces.size()) + " polygons are mapped: ", 0), 0u)
            << c.name << ": " << said;
        ASSERT_TRUE(u.s.uvHas()) << c.name;
        for (const auto& [f, k, want] : c.expect)
            expectUv(u.uvs()[size_t(f)][size_t(k)], want,
                     std::string(c.name) + ", polygon " + std::to_string(f) + " corner " + std::to_string(k), c.eps);
    }
}

TEST(UvCreate, AreaTilesAreQuantisedToPowersOfRootTwo)
{
    // Four unit quads and one of four times their area: edges 1 and 2 over
    // a mean of 1.2 give sides 2^-0.5 and 2^0.5 before packing.
    UvScene u(polygons({rect(0, 0, 2, 2), rect(0, 0, 1, 1), rect(0, 0, 1, 1), rect(0, 0, 1, 1), rect(0, 0, 1, 1)}));
    // A border would take the same width off both tiles and spoil the ratio measured below.
    u.s.uvMapBorder = 0;
    ASSERT_EQ(u.s.uvCreate("auv").rfind("5 polygons", 0), 0u);
    const float big = u.uvs()[0][1].x - u.uvs()[0][0].x, small = u.uvs()[1][1].x - u.uvs()[1][0].x;
    // The packing scale is common to both tiles and cancels, leaving 2^0.5 / 2^-0.5 = 2. The
    // exponents are the nearest half steps to log2(2 / 1.2) = 0.74 and log2(1 / 1.2) = -0.26.
    EXPECT_NEAR(big / small, 2.0f, 1e-5f);
    // Heights must equal the widths, so the tiles are square. Polygon 0 is the large one.
    for (int f = 0; f < 5; ++f)
        EXPECT_NEAR(u.uvs()[size_t(f)][2].y - u.uvs()[size_t(f)][1].y, f ? small : big, 1e-6f);
}

TEST(UvCreate, RefusalsInOrderChangeNothing)
{
    struct Refusal
    {
        const char* name;
        std::function<void(UvScene&)> setup;
        const char* kind;
        std::string answer;
    };
    // Starts with the quote that closes the rejected name, so each row can put its own name in
    // front.
    const std::string unknown =
        "'. Use auv, guv, puv, tile, cylinder, planar, sphere, box, boxtiles or fiber";
    // Rows about order break two rules at once, such as an empty mesh with the misspelt kind
    // "Tile". The answer shows which check comes first.
    const std::vector<Refusal> refusals = {
        {"no polygons before the kind", [](UvScene& u) { u.tool().mesh() = Mesh(); }, "Tile",
         "error: the subtool has no polygons"},
        {"no active subtool", [](UvScene& u) { u.s.active = 5; }, "tile", "error: the subtool has no polygons"},
        {"a ball figure before the kind", [](UvScene& u) { u.tool().ballFigure.isFigure = true; }, "nothing",
         "error: a MorvSphere figure has no map of its own: make its skin first"},
        {"capitals", nullptr, "Tile", "error: unknown kind of map 'Tile" + unknown},
        {"fiber on a sculpt", nullptr, "fiber",
         "error: this subtool is not strands (Tool > Fibers > Accept makes them)"},
        {"fiber on strands whose points changed",
         [](UvScene& u) {
             // The numbers fit the mesh until strands becomes 2, which calls for 26 points where
             // the mesh has 13.
             makeStrands(u, 4, 3);
             u.tool().groom.strands = 2;
         },
         "fiber", "error: this subtool is not strands (Tool > Fibers > Accept makes them)"},
    };
    for (const Refusal& r : refusals)
    {
        // Every row starts from a mesh shaped like a strand but with groom left unset, so the
        // plain fiber row shows that shape alone is not enough.
        UvScene u(strand(4, 3));
        if (r.setup)
            r.setup(u);
        // Read after the setup, so a difference can only come from the refused call.
        const int stamp = u.tool().uvStamp;
        EXPECT_EQ(u.s.uvCreate(r.kind), r.answer) << r.name;
        EXPECT_TRUE(u.s.undoStack.empty()) << r.name;
        EXPECT_EQ(u.tool().uvStamp, stamp) << r.name;
        EXPECT_TRUE(u.tool().levels.empty() || u.tool().mesh().uvs.empty()) << r.name;
        EXPECT_EQ(u.s.modified, 0) << r.name;
    }
}

TEST(UvCreate, OneUndoStepWithStamps)
{
    UvScene u(testmesh::cube());
    ASSERT_EQ(u.s.uvCreate("guv"), "6 polygons are mapped: every polygon has a tile of its own, all the same size");
    // A copy, because uvs() returns a reference into the mesh that the next map rewrites.
    const std::vector<FaceUV> first = u.uvs();
    const int firstStamp = u.tool().uvStamp;
    EXPECT_GT(firstStamp, 1000);
    ASSERT_EQ(u.s.uvCreate("box"), "6 polygons are mapped: the picture is thrown on from six sides");
    const std::vector<FaceUV> second = u.uvs();
    const int secondStamp = u.tool().uvStamp;
    EXPECT_GT(secondStamp, firstStamp);
    ASSERT_EQ(u.s.undoStack.size(), 2u);
    EXPECT_EQ(u.s.undoStack.back()->label, "UV Map: Create");
    // Still 1 after two maps: it marks a change and does not count them.
    EXPECT_EQ(u.s.modified, 1);

    ASSERT_TRUE(u.s.undo());
    EXPECT_EQ(u.uvs(), first);
    // Undo restores the old stamp together with the old map and does not hand out a new one.
    EXPECT_EQ(u.tool().uvStamp, firstStamp);
    ASSERT_TRUE(u.s.undo());
    EXPECT_FALSE(u.s.uvHas());
    ASSERT_TRUE(u.s.redo());
    ASSERT_TRUE(u.s.redo());
    EXPECT_EQ(u.uvs(), second);
    EXPECT_EQ(u.tool().uvStamp, secondStamp);
}

TEST(UvCreate, OnlyTheCurrentLevelIsMapped)
{
    UvScene u(testmesh::grid(2));
    u.tool().levels.push_back(testmesh::grid(4));
    u.tool().levels[1].topologyChanged();
    u.tool().level = 1;
    u.tool().fixLevelLists();
    // The finer level has 4 x 4 = 16 polygons and the base 4, so the count shows which level was
    // mapped.
    ASSERT_EQ(u.s.uvCreate("planar").rfind("16 polygons", 0), 0u);
    EXPECT_TRUE(u.tool().levels[0].uvs.empty());
    EXPECT_EQ(u.tool().levels[1].uvs.size(), 16u);
}

TEST(UvCreate, TileMapsOnRandomMeshesAreDisjointRectangles)
{
    // The fixed seed repeats the same mesh on each run. UvScene takes it by value, so each kind
    // starts without a map.
    const Mesh m = uvtest::randomPolygons(20000, 7);
    for (const char* kind : {"guv", "auv", "puv"})
    {
        UvScene u(m);
        ASSERT_EQ(u.s.uvCreate(kind).rfind("20000 polygons are mapped", 0), 0u) << kind;
        // The helper's messages name only a polygon or a place, so the trace adds which kind
        // failed.
        SCOPED_TRACE(kind);
        uvtest::expectDisjointTiles(u.tool().mesh(), 1.000001f);
        const float cover = u.s.uvCoverage();
        // Follows from tiles that are disjoint and inside the picture, so it checks uvCoverage()
        // against the rectangle test above.
        EXPECT_LE(cover, 1.0f);
        EXPECT_GT(cover, 0.1f);  // packed, not a corner of the picture
    }
}
