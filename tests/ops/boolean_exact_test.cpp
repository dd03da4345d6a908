// The solid record of a mesh and the reading back of result records.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/boolean_exact.h"

namespace {

// Expects at least four corners: the face names points 0 to 3, so a shorter list would leave it
// pointing past the points.
Mesh quadOf(std::vector<vec3> corners)
{
    Mesh m;
    for (vec3 p : corners)
        m.addVertex(p);
    m.addFace(0, 1, 2, 3, 0);
    return m;
}

}  // namespace

TEST(SolidRecord, QuadsSplitAlongTheShorterDiagonal)
{
    struct Case
    {
        const char* name;
        std::vector<vec3> corners;
        std::vector<uint32_t> tris;
    };
    // Squared diagonals decide the split. In the first case 1-3 measures 4 + 1 = 5 against 18 for
    // 0-2, in the second 0-2 measures 2 against 18. The unit square has 2 for both, and a tie goes
    // to 0-2.
    const std::vector<Case> cases = {
        // 1-3 shorter than 0-2.
        {"short 1-3", {{0, 0, 0}, {2, 0, 0}, {3, 3, 0}, {0, 1, 0}}, {0, 1, 3, 1, 2, 3}},
        {"short 0-2", {{0, 0, 0}, {3, 0, 0}, {1, 1, 0}, {0, 3, 0}}, {0, 1, 2, 0, 2, 3}},
        {"tie", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ops::SolidMesh r = ops::toManifold(quadOf(c.corners), 7);
        EXPECT_EQ(r.tris, c.tris);
        // Both halves carry the index of the quad they came from, which is what lets a reader join
        // them again.
        EXPECT_EQ(r.faceIds, (std::vector<uint32_t>{0, 0}));
    }

    // Mixed faces: triangles follow face order; white points, mask 0 when
    // the mesh holds no whole colour or mask array.
    Mesh m = quadOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m.addVertex({0.5f, 2, 0});
    m.addFace(3, 2, 4, -1, 0);
    // The same four points a second time, so that a quad also follows the triangle: the ids become
    // 0, 0, 1, 2, 2.
    m.addFace(0, 1, 2, 3, 0);
    // Two black colours for five points: the array is passed over as a whole, so even points 0 and
    // 1 come out white.
    m.colors.assign(2, vec3(0, 0, 0));  // not one per point
    m.mask.assign(5, 0.5f);
    const ops::SolidMesh r = ops::toManifold(m, 11);
    EXPECT_EQ(r.propCount, 7u);
    EXPECT_EQ(r.pointCount(), 5u);
    EXPECT_EQ(r.faceIds, (std::vector<uint32_t>{0, 0, 1, 2, 2}));
    // Run starts count triangle corners, not triangles, and end with the total: 5 triangles * 3 =
    // 15.
    EXPECT_EQ(r.runStarts, (std::vector<uint32_t>{0, 15}));
    EXPECT_EQ(r.runIds, (std::vector<uint32_t>{11}));
    // Skips four points of seven values, 4 * 7 = 28, leaving point 4: its position, white, then
    // its mask.
    EXPECT_EQ(std::vector<float>(r.props.begin() + 28, r.props.end()),
              (std::vector<float>{0.5f, 2, 0, 1, 1, 1, 0.5f}));
}

TEST(SolidRecord, ReadBackWeldsMergedPointsAndRefusesBrokenLists)
{
    // Two triangles of one quad of a, its points split in the record: 0 and
    // 2 stand where 4 and 5 do.
    const Mesh a = quadOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const Mesh b;
    ops::SolidMesh r;
    r.propCount = 3;
    r.props = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0};
    r.tris = {0, 1, 2, 4, 5, 3};
    r.faceIds = {0, 0};
    r.runStarts = {0, 6};
    r.runIds = {3};
    // Entry i sends point mergeFrom[i] to mergeTo[i], so the second triangle 4, 5, 3 reads as 0,
    // 2, 3 and shares the diagonal 0-2 with the first.
    r.mergeFrom = {4, 5};
    r.mergeTo = {0, 2};
    ops::ReadBackResult out = ops::readBack(r, a, b, 3, 0);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.mesh.positions.size(), 4u);
    ASSERT_EQ(out.mesh.faces.size(), 1u);  // the quad restored
    EXPECT_EQ(out.mesh.faces[0], (Face{0, 1, 2, 3}));
    EXPECT_EQ(out.mesh.colors[0], vec3(1, 1, 1));  // three properties: white, mask 0
    EXPECT_EQ(out.mesh.mask[0], 0.f);

    struct Case
    {
        const char* name;
        void (*edit)(ops::SolidMesh&);
        int op;
        std::string error;
    };
    // Merges 4 to 0 and 0 to 4 never reach a final point, and corner 40 lies past the six points.
    // The two empty cases leave the face ids and run starts at their old lengths, yet must report
    // an empty result and not a failed reading; two corners make no whole triangle.
    const std::vector<Case> cases = {
        {"merge cycle", [](ops::SolidMesh& m) { m.mergeFrom = {4, 0}, m.mergeTo = {0, 4}; }, 0,
         "The result could not be read back"},
        {"corner past the points", [](ops::SolidMesh& m) { m.tris[4] = 40; }, 0, "The result could not be read back"},
        {"empty under and", [](ops::SolidMesh& m) { m.tris.clear(); }, 2,
         "The two solids do not overlap: nothing is left"},
        {"empty under sub", [](ops::SolidMesh& m) { m.tris.resize(2); }, 1, "Nothing is left"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ops::SolidMesh broken = r;
        c.edit(broken);
        EXPECT_EQ(ops::readBack(broken, a, b, 3, c.op).error, c.error);
    }
}

TEST(SolidRecord, SolidsRefuseWhatTheCutterCannotTake)
{
    // Wound outward, with each side run once in each direction by its two triangles. The edits
    // below each break one such rule.
    Mesh tet;
    tet.addVertex({0, 0, 0});
    tet.addVertex({1, 0, 0});
    tet.addVertex({0, 1, 0});
    tet.addVertex({0, 0, 1});
    tet.addFace(0, 2, 1, -1, 0);
    tet.addFace(0, 1, 3, -1, 0);
    tet.addFace(1, 2, 3, -1, 0);
    tet.addFace(2, 0, 3, -1, 0);
    struct Case
    {
        const char* name;
        void (*edit)(ops::SolidMesh&);
        int status;
    };
    // Records have seven values per point, so props[7] is the x of point 1, and corner 4 is the
    // first past points 0 to 3. The open case shortens the ids and the run end along with the
    // corners, so that only the missing triangle is at fault.
    const std::vector<Case> cases = {
        {"whole", [](ops::SolidMesh&) {}, ops::kSolidOk},
        {"infinite point", [](ops::SolidMesh& m) { m.props[7] = std::numeric_limits<float>::infinity(); }, ops::kSolidNonFinite},
        {"corner past the points", [](ops::SolidMesh& m) { m.tris[5] = 4; }, ops::kSolidBadIndex},
        {"open side", [](ops::SolidMesh& m) { m.tris.resize(9), m.faceIds.resize(3), m.runStarts[1] = 9; },
         ops::kSolidNotClosed},
        {"two triangles running a side one way", [](ops::SolidMesh& m) { std::swap(m.tris[0], m.tris[1]); },
         ops::kSolidNotClosed},
        {"inside out", [](ops::SolidMesh& m) {
             // Turning every triangle keeps the sides paired in opposite directions, so the closed
             // check still passes and only the orientation is wrong.
             for (size_t t = 0; t < m.tris.size(); t += 3)
                 std::swap(m.tris[t], m.tris[t + 1]);
         },
         ops::kSolidUnusable},
        {"properties not whole points", [](ops::SolidMesh& m) { m.props.pop_back(); }, ops::kSolidBadProps},
        {"face ids short", [](ops::SolidMesh& m) { m.faceIds.pop_back(); }, ops::kSolidBadLists},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ops::SolidMesh r = ops::toManifold(tet, 1);
        c.edit(r);
        const ops::Solid s = ops::makeSolid(r);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.data != nullptr, c.status == ops::kSolidOk);
    }
}
