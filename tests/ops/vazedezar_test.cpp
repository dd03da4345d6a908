/*
 * Checks how a base mesh is covered with small repeated tile shapes, and how the result is
 * refreshed after the base changes. The output keeps the base's points and faces at the front and
 * appends a tile for each face the mask does not make plain; a Layout filled by micro::build
 * records where each face's share starts. micro::update then takes that Layout together with the
 * mesh built alongside it. Expected values come from hand-placed quads and triangles, from the
 * tile shapes' own coordinates, or from a second result reached another way: a fresh build,
 * another thread count, or the mesh's general adjacency and normal routines.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "ops/vazedezar.h"
#include "tests/test_meshes.h"

namespace {

void expectNear(vec3 a, vec3 b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Group 7 differs from the group 1 that tile faces get, so a test can tell the base face from its
// tile.
Mesh quad(vec3 a, vec3 b, vec3 c, vec3 d)
{
    Mesh m;
    m.addVertex(a);
    m.addVertex(b);
    m.addVertex(c);
    m.addVertex(d);
    m.addFace(0, 1, 2, 3, 7);
    m.topologyChanged();
    return m;
}

// A bumpy patch of 12 x 12 quads with a masked corner region.
Mesh patch()
{
    Mesh m = testmesh::grid(12);
    for (vec3& p : m.positions)
        p.z = 0.3f * std::sin(p.x * 0.7f) * std::cos(p.y * 0.5f);
    // The next loop writes the mask by index, so the array must hold one value per point by this
    // time.
    m.topologyChanged();
    for (size_t i = 0; i < m.positions.size(); ++i)
        m.mask[i] = m.positions[i].x < 3 && m.positions[i].y < 3 ? 1.0f : 0.0f;
    return m;
}

// The size checks are fatal because the loop indexes both meshes by a's point count. A fatal
// failure leaves this helper, not the calling test. Normals get ten times the tolerance of
// positions: with eps 1e-5 they may differ by 1e-4.
void expectSameMesh(const Mesh& a, const Mesh& b, float eps)
{
    ASSERT_EQ(a.positions.size(), b.positions.size());
    ASSERT_EQ(a.faces.size(), b.faces.size());
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_EQ(a.groups, b.groups);
    for (size_t i = 0; i < a.positions.size(); ++i)
    {
        ASSERT_NEAR(a.positions[i].x, b.positions[i].x, eps) << i;
        ASSERT_NEAR(a.positions[i].y, b.positions[i].y, eps) << i;
        ASSERT_NEAR(a.positions[i].z, b.positions[i].z, eps) << i;
        ASSERT_NEAR(a.normals[i].x, b.normals[i].x, 10 * eps) << i;
        ASSERT_NEAR(a.normals[i].y, b.normals[i].y, 10 * eps) << i;
        ASSERT_NEAR(a.normals[i].z, b.normals[i].z, 10 * eps) << i;
        ASSERT_NEAR(a.mask[i], b.mask[i], eps) << i;
    }
}

}  // namespace

TEST(MicroTiles, ShapesHaveTheirCountsAndValidFaces)
{
    const struct
    {
        int points, faces, triangles;
    } want[5] = {{97, 96, 16}, {162, 144, 0}, {108, 108, 0}, {156, 144, 0}, {12, 9, 0}};
    for (int k = 0; k < 5; ++k)
    {
        const micro::TileMesh& t = micro::tileMesh(k);
        EXPECT_EQ(int(t.positions.size()), want[k].points) << k;
        EXPECT_EQ(int(t.faces.size()), want[k].faces) << k;
        EXPECT_EQ(micro::tilePolys(k), want[k].faces) << k;
        int tris = 0;
        for (const Face& f : t.faces)
        {
            // A negative fourth corner marks a triangle, so the comparison adds 1 for it. The
            // range check below stops at cornerCount and so does not trip over that -1.
            tris += f[3] < 0;
            for (int c = 0; c < Mesh::cornerCount(f); ++c)
                ASSERT_TRUE(f[size_t(c)] >= 0 && f[size_t(c)] < want[k].points) << k;
        }
        EXPECT_EQ(tris, want[k].triangles) << k;
    }
    // Kinds outside 0 to 4 are clamped: -3 counts as kind 0 with 96 faces, 12 as kind 4 with 9.
    EXPECT_EQ(micro::tilePolys(-3), 96);
    EXPECT_EQ(micro::tilePolys(12), 9);
    // Landmarks: the stud's top, the weave's crossing heights.
    expectNear(micro::tileMesh(0).positions[96], vec3(0.5f, 0.5f, 0.31f));
    // A weave strand is 13 rows of 6 points, 78 in all, and the second strand follows the first.
    // Row 6 is the middle one, where the first strand dips to 0.035 and the second rises to 0.185,
    // so they pass without touching.
    EXPECT_NEAR(micro::tileMesh(3).positions[6 * 6 + 0].z, 0.11f - 0.075f + 0.0f, 1e-5f);
    EXPECT_NEAR(micro::tileMesh(3).positions[78 + 6 * 6 + 0].z, 0.11f + 0.075f, 1e-5f);
}

// Several names may share a kind, but matching is exact: a capital, a missing letter or a trailing
// blank gives -1.
TEST(MicroTiles, NamesAndAliases)
{
    const struct
    {
        const char* name;
        int kind;
    } cases[] = {{"studs", 0}, {"scales", 1}, {"chain", 2}, {"rings", 2},  {"chainmail", 2}, {"weave", 3},
                 {"fabric", 3}, {"plates", 4}, {"Studs", -1}, {"stud", -1}, {"", -1},        {"plates ", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(micro::tileFromName(c.name), c.kind) << c.name;
    const char* names[] = {"studs", "scales", "chain", "weave", "plates"};
    for (int k = 0; k < 5; ++k)
        EXPECT_STREQ(micro::tileName(k), names[k]);
    // Unlike tilePolys, tileName does not clamp: a kind out of range gives "?".
    EXPECT_STREQ(micro::tileName(-1), "?");
    EXPECT_STREQ(micro::tileName(5), "?");
}

TEST(MicroTiles, PlainFacesFollowTheMeanMask)
{
    Mesh m = testmesh::grid(2);  // 9 points, 4 faces
    EXPECT_EQ(micro::plainFaces(m), std::vector<uint8_t>(4, 0));  // no mask array
    m.ensureAttributes();
    m.mask[0] = 1;                       // face 0: mean 0.25
    EXPECT_EQ(micro::plainFaces(m), std::vector<uint8_t>({0, 0, 0, 0}));
    // Point 1 belongs to both faces. Two masked corners of four give face 0 exactly 0.5, which
    // already counts as plain.
    m.mask[1] = 1;                       // face 0: 0.5, face 1: 0.25
    EXPECT_EQ(micro::plainFaces(m), std::vector<uint8_t>({1, 0, 0, 0}));
    // With 8 values for 9 points the whole mask is ignored, although the values face 0 needs are
    // still there.
    m.mask.pop_back();                   // incomplete: nothing plain
    EXPECT_EQ(micro::plainFaces(m), std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(micro::plainFaces(Mesh()).empty());
    Mesh tri;
    for (int i = 0; i < 3; ++i)
        tri.addVertex(vec3(float(i), float(i * i), 0));
    tri.addFace(0, 1, 2, -1, 0);
    tri.ensureAttributes();
    // The mean is taken over the three real corners: 1.5 / 3 = 0.5 is plain, while dividing by
    // four would give 0.375 and a tile.
    tri.mask = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(micro::plainFaces(tri), std::vector<uint8_t>({1}));
}

TEST(MicroTiles, BuildClampsAndKeepsTheLayoutInvariants)
{
    const Mesh base = patch();
    micro::Layout layout;
    // Both arguments are out of range: kind 9 becomes 4 and size 10 becomes 3.
    const Mesh tiled = micro::build(base, 9, 10, layout);
    EXPECT_EQ(layout.tile, 4);
    EXPECT_EQ(layout.size, 3.0f);
    micro::Layout nan;
    // NaN compares false with every limit, so a size of NaN must end as the fixed value 1 and not
    // slip through the clamp.
    micro::build(base, -2, std::nanf(""), nan);
    EXPECT_EQ(nan.tile, 0);
    EXPECT_EQ(nan.size, 1.0f);

    const size_t V = base.positions.size(), F = base.faces.size();
    ASSERT_EQ(layout.vertStart.size(), F + 1);
    ASSERT_EQ(layout.faceStart.size(), F + 1);
    ASSERT_EQ(layout.plain, micro::plainFaces(base));
    // The start tables are running totals offset by the base: entry 0 is the base's own count,
    // entry j + 1 minus entry j is what face j adds, and the extra last entry is the size of the
    // whole tiled mesh.
    EXPECT_EQ(layout.vertStart[0], int(V));
    EXPECT_EQ(layout.faceStart[0], int(F));
    size_t plain = 0;
    for (size_t j = 0; j < F; ++j)
    {
        plain += layout.plain[j];
        // Kind 4 adds 12 points and 9 faces per tile; a plain face adds nothing, so its two
        // neighbouring entries are equal.
        EXPECT_EQ(layout.vertStart[j + 1] - layout.vertStart[j], layout.plain[j] ? 0 : 12);
        EXPECT_EQ(layout.faceStart[j + 1] - layout.faceStart[j], layout.plain[j] ? 0 : 9);
    }
    // Without a plain face in the patch, the zero-length case above would go untested.
    EXPECT_GT(plain, 0u);
    EXPECT_EQ(size_t(layout.vertStart[F]), tiled.positions.size());
    EXPECT_EQ(size_t(layout.faceStart[F]), tiled.faces.size());
    EXPECT_EQ(tiled.positions.size(), V + (F - plain) * 12);
    EXPECT_FALSE(tiled.hasBVH());
    EXPECT_EQ(tiled.normals.size(), tiled.positions.size());
    EXPECT_EQ(tiled.name, base.name);
    // Exact equality: base points keep the base's normals bit for bit, whatever tiles stand on the
    // faces around them.
    for (size_t i = 0; i < V; ++i)
        ASSERT_EQ(tiled.normals[i].x, base.normals[i].x);
}

TEST(MicroTiles, EveryFaceMaskedGivesTheBase)
{
    Mesh base = patch();
    std::fill(base.mask.begin(), base.mask.end(), 1.0f);
    micro::Layout layout;
    const Mesh tiled = micro::build(base, 1, 1, layout);
    EXPECT_EQ(tiled.positions, base.positions);
    EXPECT_EQ(tiled.faces, base.faces);
    EXPECT_EQ(tiled.groups, base.groups);
    // Runs to the size inclusive, since the tables have one entry more than there are faces. With
    // no tiles the running totals never move.
    for (size_t j = 0; j <= base.faces.size(); ++j)
    {
        EXPECT_EQ(layout.vertStart[j], int(base.positions.size()));
        EXPECT_EQ(layout.faceStart[j], int(base.faces.size()));
    }
}

TEST(MicroTiles, SingleQuadStudsAndAnEmptyMask)
{
    Mesh base = quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    base.mask.clear();  // no mask: every face gets a tile
    micro::Layout layout;
    const Mesh tiled = micro::build(base, 0, 1, layout);
    ASSERT_EQ(tiled.positions.size(), 4u + 97u);
    ASSERT_EQ(tiled.faces.size(), 1u + 96u);
    EXPECT_EQ(tiled.groups[0], 7);
    for (size_t f = 1; f < tiled.faces.size(); ++f)
        EXPECT_EQ(tiled.groups[f], 1);
    // The top of the dome: the face centre lifted by 0.31 x size x mean side.
    expectNear(tiled.positions[4 + 96], vec3(0.5f, 0.5f, 0.31f));
    EXPECT_EQ(tiled.faces[1 + 80][3], -1);  // the cap triangles stay triangles
    // Tile corner indices are shifted past the base points, so corner 0 of the tile becomes 4.
    EXPECT_EQ(tiled.faces[1][0], 4);
}

TEST(MicroTiles, TriangleMapsAsAQuadWithItsLastSideCollapsed)
{
    Mesh base;
    base.addVertex({0, 0, 0});
    base.addVertex({2, 0, 0});
    base.addVertex({1, 2, 0});
    base.addFace(0, 1, 2, -1, 0);
    base.topologyChanged();
    micro::Layout layout;
    const Mesh tiled = micro::build(base, 3, 1, layout);  // weave: strand 1 ends at v = 1
    ASSERT_EQ(tiled.positions.size(), 3u + 156u);
    // The lift scales with the mean side of the quad form. The collapsed side counts as 0 and the
    // divisor stays 4, giving about 6.472 / 4 = 1.618.
    const float E = (2 + std::sqrt(5.0f) + std::sqrt(5.0f) + 0) / 4;
    for (int j = 0; j < 6; ++j)
    {
        // Last row of the second strand, points 150 to 155 of 156. At v = 1 the side has shrunk to
        // the triangle's third point, so once the lift is taken off all six must land on (1, 2,
        // 0).
        const int tp = 78 + 6 * 12 + j;
        const vec3 t = micro::tileMesh(3).positions[size_t(tp)];
        const vec3 p = tiled.positions[size_t(3 + tp)];
        expectNear(p - vec3(0, 0, 1) * (t.z * E), vec3(1, 2, 0));
    }
}

TEST(MicroTiles, ScalesPointDownFromAnyStartCorner)
{
    // Upright quad in the x-y plane, facing +z: the tips point to -y.
    const vec3 c[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int start = 0; start < 4; ++start)
    {
        const Mesh base = quad(c[start], c[(start + 1) % 4], c[(start + 2) % 4], c[(start + 3) % 4]);
        micro::Layout layout;
        const Mesh tiled = micro::build(base, 1, 1, layout);
        // The tip overshoots the face: v = 1.18 down from y = 1 is y = -0.18, which is 0.5 - 0.68.
        const vec3 tip = tiled.positions[4 + 72];  // top sheet, tip row
        EXPECT_NEAR(tip.x, 0.5f, 1e-5f) << start;
        EXPECT_NEAR(tip.y, 0.5f - 0.68f, 1e-5f) << start;  // v = 1.18 measured from the top side
    }
    // A tilted quad on which every rotation scores 0: the first one stays,
    // so the start corner decides.
    const vec3 t[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0.3f, 1}, {0, 0.3f, 1}};
    for (int start = 0; start < 2; ++start)
    {
        const Mesh base = quad(t[start], t[(start + 1) % 4], t[(start + 2) % 4], t[(start + 3) % 4]);
        micro::Layout layout;
        const Mesh tiled = micro::build(base, 1, 1, layout);
        const vec3 p0 = base.positions[0], p1 = base.positions[1], p2 = base.positions[2], p3 = base.positions[3];
        const vec3 axis = normalize((p2 + p3) * 0.5f - (p0 + p1) * 0.5f);
        const vec3 centre = (p0 + p1 + p2 + p3) * 0.25f;
        const vec3 tip = tiled.positions[4 + 72];
        const vec3 n = base.normals[0];
        const vec3 d = tip - centre;
        // Removing the part along the normal drops the tile's lift and leaves the distance within
        // the face. From the centre at v = 0.5 to the tip at 1.18 is 0.68 side lengths: about 0.71
        // for start 0, whose side is 1.044 long, and 0.68 for start 1.
        EXPECT_NEAR(dot(d - n * dot(d, n), axis), 0.68f * length(p3 - p0), 1e-4f) << start;
    }
}

TEST(MicroTiles, UpdateAfterAMovedPointEqualsAFreshBuild)
{
    for (int kind = 0; kind < 5; ++kind)
    {
        Mesh base = patch();
        micro::Layout layout;
        Mesh tiled = micro::build(base, kind, 1.3f, layout);

        // The patch has 13 points per row, so this is point 85, an inner one at least two faces
        // from the border.
        const int moved = 6 * 13 + 7;
        base.positions[size_t(moved)] += vec3(0.2f, -0.1f, 0.45f);
        base.colors[size_t(moved)] = vec3(1, 0, 0);
        // Tiles depend on the base normals, so these must be current before update reads them. The
        // faces are unchanged, which keeps facesOf valid.
        base.computeNormals();
        // The faces around every point whose normal moved: the corners of
        // the faces around the moved point.
        std::vector<int> faces;
        const IdxSpan own = base.facesOf(moved);
        for (size_t i = 0; i < own.size(); ++i)
            for (int c : base.faces[size_t(own[i])])
                if (c >= 0)
                {
                    const IdxSpan fs = base.facesOf(c);
                    faces.insert(faces.end(), fs.begin, fs.end);
                }
        // unique drops only neighbouring duplicates, hence the sort. Four faces with four corners
        // of four faces each give 64 entries, which shrink to a 4 x 4 block of 16.
        std::sort(faces.begin(), faces.end());
        faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
        micro::update(base, faces, layout, tiled);

        micro::Layout fresh;
        const Mesh rebuilt = micro::build(base, kind, 1.3f, fresh);
        expectSameMesh(tiled, rebuilt, 1e-5f);
        expectNear(tiled.colors[size_t(moved)], vec3(1, 0, 0));
    }
}

TEST(MicroTiles, UpdateIgnoresEmptyListsAndBadIndices)
{
    Mesh base = patch();
    micro::Layout layout;
    Mesh tiled = micro::build(base, 2, 1, layout);
    const Mesh before = tiled;
    // The move makes an unwanted write visible: even the copy of point 20 in the tiled mesh must
    // stay put until a valid face is listed.
    base.positions[20] += vec3(0, 0, 1);
    micro::update(base, {}, layout, tiled);
    EXPECT_EQ(tiled.positions, before.positions);
    // One index below the range, the first one past its end and one far beyond; all are skipped.
    micro::update(base, {-1, int(base.faces.size()), 100000}, layout, tiled);
    EXPECT_EQ(tiled.positions, before.positions);
    EXPECT_EQ(tiled.normals, before.normals);
}

TEST(MicroTiles, OneResultWhateverTheThreadCount)
{
    Mesh base = testmesh::bumpySphere(24);  // 3456 faces: the parallel path
    base.ensureAttributes();
    for (size_t i = 0; i < base.positions.size(); i += 7)
        base.mask[i] = 1;
    // The thread count outlives this test, so it is saved here and put back before the checks.
    const int was = omp_get_max_threads();
    micro::Layout l1, l8;
    omp_set_num_threads(1);
    const Mesh one = micro::build(base, 1, 0.8f, l1);
    omp_set_num_threads(8);
    const Mesh eight = micro::build(base, 1, 0.8f, l8);
    omp_set_num_threads(was);
    EXPECT_EQ(one.positions, eight.positions);
    EXPECT_EQ(one.faces, eight.faces);
    EXPECT_EQ(one.groups, eight.groups);
    EXPECT_EQ(one.colors, eight.colors);
    EXPECT_EQ(l1.vertStart, l8.vertStart);
    EXPECT_EQ(l1.faceStart, l8.faceStart);
    EXPECT_EQ(one.normals, eight.normals);
    EXPECT_EQ(one.vertFaces, eight.vertFaces);
    EXPECT_EQ(one.vertNbrs, eight.vertNbrs);
}

// The tables the build fills for its tiles are the ones buildAdjacency
// finds, and the normals the ones computeNormals gives on them, for every
// kind over plain faces, a triangle and an unused point.
TEST(MicroTiles, BuiltTablesAreTheSearchedOnes)
{
    Mesh base = patch();
    // Clearing the fourth corner turns this quad into a triangle. It has to come before
    // topologyChanged, as does the added point that no face uses.
    base.faces[20][3] = -1;
    base.addVertex(vec3(50, 50, 50));
    base.topologyChanged();
    for (size_t i = 0; i < base.positions.size(); ++i)
        base.mask[i] = base.positions[i].x < 3 && base.positions[i].y < 3 ? 1.0f : 0.0f;
    for (int kind = 0; kind < 5; ++kind)
    {
        micro::Layout layout;
        const Mesh tiled = micro::build(base, kind, 1, layout);
        ASSERT_GT(std::count(layout.plain.begin(), layout.plain.end(), 1), 0);
        // The adjacency is rebuilt in a copy, so the tables that build filled stay intact for
        // comparison.
        Mesh searched = tiled;
        searched.buildAdjacency();
        EXPECT_EQ(tiled.vertFaceStart, searched.vertFaceStart) << kind;
        EXPECT_EQ(tiled.vertFaces, searched.vertFaces) << kind;
        EXPECT_EQ(tiled.vertNbrStart, searched.vertNbrStart) << kind;
        EXPECT_EQ(tiled.vertNbrs, searched.vertNbrs) << kind;
        EXPECT_EQ(tiled.overflowSlot, searched.overflowSlot) << kind;
        searched.computeNormals();
        // computeNormals also replaces the normals of the base points, which build takes from the
        // base. Putting those back at the front, where the base points lie, leaves the tile
        // normals as the real comparison.
        std::copy(base.normals.begin(), base.normals.end(), searched.normals.begin());
        EXPECT_EQ(tiled.normals, searched.normals) << kind;
    }
}
