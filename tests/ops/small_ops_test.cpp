/*
 * Checks the small mesh operations with a table of cases plus one threading test. For a table row
 * the runner builds a mesh, copies it, runs the operation on the copy and hands both meshes to the
 * row's check, so a check can compare against the untouched input. Return values are tested inside
 * the operation step, because the check sees only the meshes. The threading test runs the point
 * edits on copies of one large mesh with one and then eight OpenMP threads and demands equal
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "core/prim.h"
#include "ops/ops.h"
#include "tests/test_meshes.h"

namespace {

// Takes its mesh by value and returns it after topologyChanged(), the step needed once points and
// faces have been added by hand. Rows that write m.mask[0] or loop over m.normals straight
// afterwards rely on those arrays having their full size by then.
Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

// An open tube along z: `seg` points per ring, two rings, no caps.
Mesh openTube(int seg)
{
    Mesh m;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < seg; ++i)
        {
            const float a = 6.2831853f * float(i) / float(seg);
            // Ring r lies at z = r, so point i of the lower ring has index i and the point above
            // it has seg + i.
            m.addVertex(vec3(std::cos(a), std::sin(a), float(r)));
        }
    for (int i = 0; i < seg; ++i)
    {
        // The modulo joins the last side to the first: with seg = 6, side 5 runs from point 5 back
        // to point 0.
        const int j = (i + 1) % seg;
        // Goes along the lower ring first and then up, which makes the sides face outward. The
        // caps' winding is judged against this.
        m.addFace(i, j, seg + j, seg + i, 0);
    }
    return built(m);
}

// A 2 by 2 square wound counter-clockwise seen from +z, so its normal is +z and its centre is (1,
// 1, 0). Several rows below depend on both facts.
Mesh oneQuad()
{
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({2, 0, 0});
    m.addVertex({2, 2, 0});
    m.addVertex({0, 2, 0});
    m.addFace(0, 1, 2, 3, 0);
    return built(m);
}

// The axis cube from -1 to 1, faces outward.
Mesh cube2()
{
    Mesh m = testmesh::cube();
    for (vec3& p : m.positions)
        p = p * 2.0f - vec3(1, 1, 1);
    return built(m);
}

// Largest distance from the origin, not from the mesh's own centre, so it suits shapes centred on
// the origin. Gives 0 for a mesh without points.
float maxRadius(const Mesh& m)
{
    float r = 0;
    for (const vec3& p : m.positions)
        r = std::max(r, length(p));
    return r;
}

float minRadius(const Mesh& m)
{
    // Starts above any radius used here; a mesh without points would give this value back.
    float r = 1e30f;
    for (const vec3& p : m.positions)
        r = std::min(r, length(p));
    return r;
}

// One row of the table: a mesh, the operation, and what must hold after it.
struct Case
{
    // Shown with a failure through SCOPED_TRACE, since the failing line alone may not tell which
    // row was running.
    std::string name;
    std::function<Mesh()> make;
    // Changes the mesh in place and may hold expectations of its own, such as the count closeHoles
    // returns.
    std::function<void(Mesh&)> op;
    std::function<void(const Mesh& before, const Mesh& after)> check;
};

std::vector<Case> cases()
{
    std::vector<Case> t;

    // --- relax ---
    t.push_back({"relax 0 passes moves nothing but refits normals and BVH",
                 [] {
                     // grid(4) has 5 x 5 points one unit apart, with index j * 5 + i, so point 12
                     // is the centre at (2, 2).
                     Mesh m = built(testmesh::grid(4));
                     m.positions[12].z = 1;  // moved without the update protocol
                     // Wrong on purpose: a normal left as it was would have z = 0 and fail the
                     // check. Point 0's only face does not touch the raised centre, so its
                     // refitted normal points along z.
                     for (vec3& n : m.normals)
                         n = vec3(1, 0, 0);
                     return m;
                 },
                 [](Mesh& m) { ops::relax(m, 0, 0.5f, false); },
                 [](const Mesh& b, const Mesh& a) {
                     EXPECT_EQ(a.positions, b.positions);
                     EXPECT_GT(a.normals[0].z, 0.9f);
                     // Node 0 has to reach the raised point at z = 1, which it does only if the
                     // boxes were refitted after the direct write.
                     EXPECT_GE(a.bvhNodes[0].hi.z, 1.0f);
                 }});
    t.push_back({"relax leaves an isolated point alone",
                 [] {
                     Mesh m = testmesh::grid(2);
                     // Becomes point 9, used by no face. It has no neighbours to average, and at
                     // strength 1 a bad average would replace its position entirely.
                     m.addVertex(vec3(9, 9, 9));
                     return built(m);
                 },
                 [](Mesh& m) { ops::relax(m, 3, 1.0f, false); },
                 [](const Mesh&, const Mesh& a) { EXPECT_EQ(a.positions.back(), vec3(9, 9, 9)); }});
    t.push_back({"relax of a flat grid keeps inner points and pulls the border in",
                 [] { return built(testmesh::grid(4)); }, [](Mesh& m) { ops::relax(m, 1, 0.5f, false); },
                 [](const Mesh& b, const Mesh& a) {
                     // An inner point's neighbours lie evenly around it, so it stays exactly in
                     // place. This holds for a single pass that reads the positions from before
                     // it; a second pass would see the border already pulled in.
                     for (int j = 1; j < 4; ++j)
                         for (int i = 1; i < 4; ++i)
                             EXPECT_EQ(a.positions[size_t(j * 5 + i)], b.positions[size_t(j * 5 + i)]);
                     // Corner 0 has neighbours only at (1, 0) and (0, 1), so it is drawn inward on
                     // both axes.
                     EXPECT_GT(a.positions[0].x, 0.0f);
                     EXPECT_GT(a.positions[0].y, 0.0f);
                     EXPECT_GT(a.positions[2].y, 0.0f);
                     // Point 2 sits mid-side at (2, 0). Its neighbours to the left and right
                     // balance, leaving x exact, and only the inner one pulls on y.
                     EXPECT_EQ(a.positions[2].x, 2.0f);
                 }});
    t.push_back({"relax with the mask holds a fully masked point",
                 [] {
                     Mesh m = built(testmesh::grid(4));
                     m.mask[0] = 1;
                     return m;
                 },
                 [](Mesh& m) { ops::relax(m, 2, 0.5f, true); },
                 [](const Mesh& b, const Mesh& a) {
                     EXPECT_EQ(a.positions[0], b.positions[0]);
                     // Point 4 is another corner, left unmasked. It shows that the pass did run
                     // and that only the masked corner was held.
                     EXPECT_NE(a.positions[4], b.positions[4]);
                 }});
    t.push_back({"relax with the mask ignores a mask of the wrong size",
                 [] {
                     Mesh m = built(testmesh::grid(4));
                     // Three entries for 25 points, all at full hold. If they were applied, point
                     // 0 would stay put; point 24 has no entry to read at all.
                     m.mask.assign(3, 1.0f);
                     return m;
                 },
                 [](Mesh& m) { ops::relax(m, 1, 0.5f, true); },
                 [](const Mesh& b, const Mesh& a) {
                     EXPECT_NE(a.positions[0], b.positions[0]);
                     EXPECT_NE(a.positions[24], b.positions[24]);
                 }});
    // The grid is passed without built(), so relax has to find the neighbours itself. Without them
    // corner 0 would not move.
    t.push_back({"relax builds missing adjacency",
                 [] { return testmesh::grid(4); }, [](Mesh& m) { ops::relax(m, 1, 0.5f, false); },
                 [](const Mesh& b, const Mesh& a) { EXPECT_NE(a.positions[0], b.positions[0]); }});

    // --- inflate ---
    t.push_back({"inflate by 0 moves nothing", [] { return prim::sphere(1, 8); },
                 [](Mesh& m) { ops::inflate(m, 0, false); },
                 [](const Mesh& b, const Mesh& a) { EXPECT_EQ(a.positions, b.positions); }});
    // Normals of a sphere about the origin are radial, so the points move straight out. Testing
    // the smallest and largest radius together catches a single point that strays either way.
    t.push_back({"inflate of the unit sphere by 0.1 gives radius 1.1", [] { return prim::sphere(1, 16); },
                 [](Mesh& m) { ops::inflate(m, 0.1f, true); },
                 [](const Mesh&, const Mesh& a) {
                     EXPECT_NEAR(minRadius(a), 1.1f, 2e-3f);
                     EXPECT_NEAR(maxRadius(a), 1.1f, 2e-3f);
                 }});
    t.push_back({"inflate with the mask holds masked points",
                 [] {
                     Mesh m = prim::sphere(1, 8);
                     for (float& k : m.mask)
                         k = 1;
                     // The mask scales the step by 1 - mask: at 0.5, an amount of 0.2 moves the
                     // point by 0.1, while the points at 1 stay exactly where they were.
                     m.mask[0] = 0.5f;
                     return m;
                 },
                 [](Mesh& m) { ops::inflate(m, 0.2f, true); },
                 [](const Mesh& b, const Mesh& a) {
                     EXPECT_NEAR(length(a.positions[0]), length(b.positions[0]) + 0.1f, 2e-3f);
                     EXPECT_EQ(a.positions[1], b.positions[1]);
                 }});

    // --- close holes ---
    t.push_back({"close holes on a closed mesh returns 0 and rebuilds nothing", [] { return prim::sphere(1, 4); },
                 [](Mesh& m) {
                     m.normals[0] = vec3(5, 5, 5);  // survives only without a rebuild
                     EXPECT_EQ(ops::closeHoles(m), 0);
                 },
                 [](const Mesh& b, const Mesh& a) {
                     EXPECT_EQ(a.faces, b.faces);
                     EXPECT_EQ(a.normals[0], vec3(5, 5, 5));
                 }});
    t.push_back({"close holes on an open tube caps both rims", [] { return openTube(6); },
                 [](Mesh& m) { EXPECT_EQ(ops::closeHoles(m), 2); },
                 [](const Mesh& b, const Mesh& a) {
                     // Each rim of six edges gets one centre point and six triangles, so two rims
                     // add 2 points and 12 faces.
                     EXPECT_EQ(a.positions.size(), b.positions.size() + 2);
                     EXPECT_EQ(a.faces.size(), b.faces.size() + 12);
                     EXPECT_TRUE(a.boundaryLoops().empty());
                     EXPECT_NEAR(ops::signedVolume(a), ops::signedVolume(b) + 0.0f, 3.0f);
                     // A six-sided prism of radius 1 and height 1 holds about 2.6. A cap wound
                     // inward would take volume away instead of adding it.
                     EXPECT_GT(ops::signedVolume(a), 2.0f);  // capped and wound outward
                     // New faces are appended, so those from the old count onward are the caps. A
                     // negative fourth index marks a triangle.
                     for (size_t f = b.faces.size(); f < a.faces.size(); ++f)
                     {
                         EXPECT_LT(a.faces[f][3], 0);
                         EXPECT_EQ(a.groups[f], 0);
                     }
                 }});
    t.push_back({"close holes caps a single quad with four triangles facing the other way", [] { return oneQuad(); },
                 [](Mesh& m) { EXPECT_EQ(ops::closeHoles(m), 1); },
                 [](const Mesh&, const Mesh& a) {
                     // The lone quad's whole outline is one loop of four edges: one old face plus
                     // a triangle per edge.
                     ASSERT_EQ(a.faces.size(), 5u);
                     // The new point is appended as index 4, at the mean of the four corners.
                     EXPECT_EQ(a.positions[4], vec3(1, 1, 0));
                     for (int f = 1; f < 5; ++f)
                     {
                         // The centre is in the last slot, after the two ends of the rim edge.
                         // That edge runs against the quad's direction, which turns the cap
                         // towards -z.
                         EXPECT_EQ(a.faces[size_t(f)][2], 4);
                         EXPECT_LT(a.faceNormal(f).z, -0.99f);
                     }
                 }});
    t.push_back({"close holes gives the cap point the loop's mean colour; creases and uvs stay",
                 [] {
                     Mesh m = oneQuad();
                     // Two red and two blue corners average to (0.5, 0, 0.5).
                     m.colors = {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}};
                     m.creases = {5};
                     m.uvs = {FaceUV{vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1)}};
                     m.light = {1, 1, 1, 1};
                     return m;
                 },
                 [](Mesh& m) { ops::closeHoles(m); },
                 [](const Mesh& b, const Mesh& a) {
                     EXPECT_EQ(a.colors[4], vec3(0.5f, 0, 0.5f));
                     // Creases and uvs go by face and grow from 1 to 5 entries, with no crease on
                     // the new triangles. Light goes by point and grows from 4 to 5.
                     ASSERT_EQ(a.creases.size(), 5u);
                     EXPECT_EQ(a.creases[0], 5);
                     EXPECT_EQ(a.creases[4], 0);
                     ASSERT_EQ(a.uvs.size(), 5u);
                     EXPECT_EQ(a.uvs[0][2], b.uvs[0][2]);
                     EXPECT_EQ(a.light.size(), 5u);
                 }});

    // --- flip ---
    t.push_back({"flip twice gives the first faces back", [] { return prim::sphere(1, 3); },
                 [](Mesh& m) {
                     // One flip turns (a, b, c, d) into (a, d, c, b). Corner 0 stays first, so a
                     // second flip restores the same index order and not merely the same winding.
                     ops::flip(m);
                     ops::flip(m);
                 },
                 [](const Mesh& b, const Mesh& a) { EXPECT_EQ(a.faces, b.faces); }});
    t.push_back({"flip turns the volume's sign and keeps corner 0", [] { return cube2(); },
                 [](Mesh& m) { ops::flip(m); },
                 [](const Mesh& b, const Mesh& a) {
                     // The cube's side is 2, so its volume is 8, and inward faces make it
                     // negative.
                     EXPECT_NEAR(ops::signedVolume(a), -8.0f, 1e-5f);
                     EXPECT_EQ(a.faces[0][0], b.faces[0][0]);
                     EXPECT_EQ(a.faces[0][2], b.faces[0][2]);
                     EXPECT_EQ(a.faces[0][1], b.faces[0][3]);
                 }});
    t.push_back({"flip keeps crease flags on their edges and uvs on their corners",
                 [] {
                     Mesh m = oneQuad();
                     m.addVertex({3, 1, 0});
                     // Shares edge 1-2 with the quad and runs it the other way, 2 to 1, so both
                     // faces have the same orientation.
                     m.addFace(1, 4, 2, -1, 0);
                     // Bit k stands for the side from corner k to the next corner.
                     m.creases = {0b0001, 0b010};  // quad side 0-1, triangle side 4-2
                     m.uvs = {FaceUV{vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1)},
                              FaceUV{vec2(5, 0), vec2(6, 0), vec2(7, 0), vec2()}};
                     // Built again because a point and a face were added after oneQuad() had built
                     // its mesh.
                     return built(m);
                 },
                 [](Mesh& m) { ops::flip(m); },
                 [](const Mesh&, const Mesh& a) {
                     // Quad (0, 3, 2, 1): the old side 0-1 is now side 3 (1 -> 0).
                     EXPECT_EQ(a.creases[0], 0b1000);
                     // Corners 1 and 3 changed places, so their uvs must swap with them.
                     EXPECT_EQ(a.uvs[0][1], vec2(0, 1));
                     EXPECT_EQ(a.uvs[0][3], vec2(1, 0));
                     // Triangle (1, 2, 4): the old side 4-2 is now side 1 (2 -> 4).
                     EXPECT_EQ(a.creases[1], 0b010);
                     // The triangle's middle side maps to itself, so its crease byte looks
                     // untouched. This uv, which came from corner 2, shows that the corners really
                     // swapped.
                     EXPECT_EQ(a.uvs[1][1], vec2(7, 0));
                 }});

    // --- triangulate ---
    t.push_back({"triangulate leaves a triangle mesh as it was",
                 [] {
                     Mesh m;
                     for (int i = 0; i < 4; ++i)
                         m.addVertex(vec3(float(i & 1), float(i >> 1), 0));
                     // The two faces carry different groups and creases, so swapped or merged
                     // entries would show.
                     m.addFace(0, 1, 3, -1, 3);
                     m.addFace(0, 3, 2, -1, 4);
                     m.creases = {1, 6};
                     m.uvs.assign(2, FaceUV{vec2(1, 2), vec2(3, 4), vec2(5, 6), vec2()});
                     return built(m);
                 },
                 [](Mesh& m) { ops::triangulate(m); },
                 [](const Mesh& b, const Mesh& a) {
                     EXPECT_EQ(a.faces, b.faces);
                     EXPECT_EQ(a.groups, b.groups);
                     EXPECT_EQ(a.creases, b.creases);
                     EXPECT_EQ(a.uvs[1][2], b.uvs[1][2]);
                 }});
    t.push_back({"triangulate splits a quad along 0-2 with its word, creases and uvs",
                 [] {
                     Mesh m = oneQuad();
                     m.groups = {7};
                     m.creases = {0b1111};
                     m.uvs = {FaceUV{vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1)}};
                     return m;
                 },
                 [](Mesh& m) { ops::triangulate(m); },
                 [](const Mesh&, const Mesh& a) {
                     ASSERT_EQ(a.faces.size(), 2u);
                     EXPECT_EQ(a.faces[0], (Face{0, 1, 2, -1}));
                     EXPECT_EQ(a.faces[1], (Face{0, 2, 3, -1}));
                     EXPECT_EQ(a.groups, (std::vector<int>{7, 7}));
                     // Bits 0 and 1 of the first triangle are quad sides 0-1 and 1-2; bits 1 and 2
                     // of the second are sides 2-3 and 3-0. The diagonal is bit 2 in one and bit 0
                     // in the other, and stays clear even though all four quad sides were creased.
                     EXPECT_EQ(a.creases, (std::vector<uint8_t>{0b011, 0b110}));
                     // Corners 1 and 2 of the second triangle are the quad's corners 2 and 3, so
                     // the uvs come from those.
                     EXPECT_EQ(a.uvs[1][1], vec2(1, 1));
                     EXPECT_EQ(a.uvs[1][2], vec2(0, 1));
                 }});
    t.push_back({"triangulate fills words missing from a short array with 0",
                 [] {
                     Mesh m = testmesh::grid(1);
                     m.addVertex({5, 5, 0});
                     m.addFace(1, 4, 2, -1, 0);
                     // One word for two faces. The quad passes its 9 to both halves, and the
                     // triangle, which has no entry, gets 0.
                     m.groups = {9};
                     return m;
                 },
                 [](Mesh& m) { ops::triangulate(m); },
                 [](const Mesh&, const Mesh& a) { EXPECT_EQ(a.groups, (std::vector<int>{9, 9, 0})); }});

    // --- empty meshes ---
    t.push_back({"every operator takes an empty mesh", [] { return Mesh(); },
                 [](Mesh& m) {
                     // The operators run one after another on the same mesh, so each also meets
                     // whatever the earlier ones left behind.
                     ops::relax(m, 2, 0.5f, true);
                     ops::inflate(m, 1, true);
                     EXPECT_EQ(ops::closeHoles(m), 0);
                     ops::flip(m);
                     ops::triangulate(m);
                 },
                 [](const Mesh&, const Mesh& a) {
                     EXPECT_TRUE(a.positions.empty());
                     EXPECT_TRUE(a.faces.empty());
                     EXPECT_EQ(ops::signedVolume(a), 0.0f);
                 }});
    return t;
}

TEST(SmallOps, EdgeCases)
{
    for (const Case& c : cases())
    {
        // An ASSERT that fails inside a row's lambda leaves only that lambda, so later rows still
        // run and each failure carries its row's name.
        SCOPED_TRACE(c.name);
        const Mesh before = c.make();
        Mesh after = before;
        c.op(after);
        c.check(before, after);
    }
}

// The point edits run on several threads past a few thousand points: the
// points and normals are the one-thread ones, bit for bit, with and without
// the mask, over several passes.
TEST(SmallOps, PointEditsAreTheSameAtOneAndEightThreads)
{
    // 121 x 121 = 14641 points, enough to pass the size at which the edits go parallel.
    Mesh in = testmesh::grid(120);
    // Needed before the loop, which writes a mask entry for each point.
    in.ensureAttributes();
    for (size_t v = 0; v < in.positions.size(); ++v)
    {
        // Uneven heights make the sums round, so a result that depended on thread order could show
        // up in the last bits.
        in.positions[v].z = 0.05f * std::sin(0.37f * float(v));
        // Cycles through 0, 0.25, 0.5, 0.75 and 1, which covers free, partly held and fully held
        // points.
        in.mask[v] = float(v % 5) * 0.25f;
    }
    // The heights were written directly; the normals that inflate moves along must match them.
    in.topologyChanged();
    const std::vector<std::pair<std::string, std::function<void(Mesh&)>>> edits = {
        {"relax", [](Mesh& m) { ops::relax(m, 3, 0.5f, true); }},
        {"relax unmasked", [](Mesh& m) { ops::relax(m, 1, 0.8f, false); }},
        {"inflate", [](Mesh& m) { ops::inflate(m, 0.01f, true); }},
    };
    // The thread count is a setting that outlives this test, so it is put back at the end.
    const int saved = omp_get_max_threads();
    for (const auto& e : edits)
    {
        SCOPED_TRACE(e.first);
        Mesh one = in, eight = in;
        omp_set_num_threads(1);
        e.second(one);
        omp_set_num_threads(8);
        e.second(eight);
        // Guards against an edit that does nothing, which would pass the two comparisons below.
        EXPECT_NE(one.positions, in.positions);
        EXPECT_EQ(one.positions, eight.positions);
        EXPECT_EQ(one.normals, eight.normals);
    }
    omp_set_num_threads(saved);
}

}  // namespace
