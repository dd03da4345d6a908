// Frames along paths, the sweeps and the insert parts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "core/prim.h"
#include "ops/curve.h"
#include "ops/ops.h"
#include "tests/ops/mesh_checks.h"

namespace {

using curve::Frame;

// The tolerance holds per component, so a point may be off by up to about 1.73 times `tol` in
// distance and still pass.
void expectNear(vec3 a, vec3 b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// An open path through two points with no surface to follow and no lift. The count of frames comes
// from the step: length 2 at step 0.5 gives 4 segments and so 5 frames.
std::vector<Frame> line(vec3 a, vec3 b, float step)
{
    return curve::path({a, b}, step, false, nullptr, 0);
}

// Frames on a regular n-gon in the x-z plane whose perimeter is `perimeter`.
std::vector<Frame> ring(int n, float perimeter)
{
    // A side of a regular n-gon is 2 R sin(pi / n), so n sides add up to the perimeter asked for.
    // With n = 12 and perimeter 6, R is about 0.966 and each side 0.5. Tests that count links by
    // length rely on this being the length of the polygon, not of the circle round it.
    const double R = perimeter / (2.0 * n * std::sin(3.14159265358979 / n));
    std::vector<Frame> f(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / n;
        f[size_t(i)].pos = vec3(float(R * std::cos(a)), 0, float(R * std::sin(a)));
        // The tangent is at right angles to the radius, so it halves the turn between the two
        // sides that meet at the point.
        f[size_t(i)].tangent = vec3(float(-std::sin(a)), 0, float(std::cos(a)));
        f[size_t(i)].normal = vec3(0, 1, 0);
        // Tangent, normal and binormal form a right-handed set, in the same order as the frames of
        // a path along +x. At i = 0 they are +z, +y and -x.
        f[size_t(i)].binormal = cross(f[size_t(i)].tangent, f[size_t(i)].normal);
        // The last arc is one side short of the perimeter; the closing side has no frame of its
        // own, as the first point is not repeated.
        f[size_t(i)].arc = float(i) * perimeter / float(n);
    }
    return f;
}

// Number of pieces joined through shared points.
int components(const Mesh& m)
{
    // A union-find forest: each point names a parent, and a point that is its own parent stands
    // for its piece.
    std::vector<int> up(m.positions.size());
    std::iota(up.begin(), up.end(), 0);
    // The assignment inside the recursion hangs each visited point directly under its root, which
    // keeps later lookups short. The lambda calls itself, hence a `std::function` with a declared
    // type rather than `auto`.
    std::function<int(int)> root = [&](int v) { return up[size_t(v)] == v ? v : up[size_t(v)] = root(up[size_t(v)]); };
    // Joining each further corner to corner 0 is enough to make the face one piece. `cornerCount`
    // keeps the -1 of a triangle from being used as an index.
    for (const Face& f : m.faces)
        for (int k = 1; k < Mesh::cornerCount(f); ++k)
            up[size_t(root(f[size_t(k)]))] = root(f[0]);
    // One root is left per piece. A point that no face uses is still its own root and counts as a
    // piece, so stray points would raise the result.
    int n = 0;
    for (size_t v = 0; v < up.size(); ++v)
        n += root(int(v)) == int(v) ? 1 : 0;
    return n;
}

// The closed check alone does not settle which side is out: turning every face over keeps the
// sides matched but makes the volume negative. Sweeps and insert parts must also leave all their
// faces in group 0.
void expectOutwardClosed(const Mesh& m)
{
    EXPECT_FALSE(m.faces.empty());
    EXPECT_TRUE(meshcheck::closedAndWound(m)) << m.name;
    EXPECT_GT(ops::signedVolume(m), 0.0f) << m.name;
    for (int g : m.groups)
        EXPECT_EQ(g, 0);
}

}  // namespace

// --- frames ---

TEST(CurvePath, EdgeCases)
{
    struct Case
    {
        const char* name;
        // Each check is a void lambda, so a failing ASSERT inside it leaves only that lambda and
        // the remaining rows still run.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"two points, open: a straight row from end to end",
         [] {
             const auto f = line({0, 0, 0}, {2, 0, 0}, 0.5f);
             ASSERT_EQ(f.size(), 5u);
             EXPECT_EQ(f.front().pos, vec3(0, 0, 0));
             expectNear(f.back().pos, {2, 0, 0}, 1e-6f);
             EXPECT_EQ(f.front().arc, 0.0f);
             EXPECT_NEAR(f.back().arc, 2.0f, 1e-6f);
             for (size_t i = 0; i < f.size(); ++i)
                 EXPECT_NEAR(f[i].pos.x, 0.5f * float(i), 1e-5f);
         }},
        {"two points, closed: the same as open",
         [] {
             // Two points enclose nothing, so the closed flag must have no effect. Positions and
             // arcs are compared exactly, not within a tolerance.
             const auto open = curve::path({{0, 0, 0}, {2, 1, 0}}, 0.3f, false, nullptr, 0);
             const auto shut = curve::path({{0, 0, 0}, {2, 1, 0}}, 0.3f, true, nullptr, 0);
             ASSERT_EQ(open.size(), shut.size());
             for (size_t i = 0; i < open.size(); ++i) {
                 EXPECT_EQ(open[i].pos, shut[i].pos);
                 EXPECT_EQ(open[i].arc, shut[i].arc);
             }
         }},
        {"closed square, step a quarter of the perimeter: the last frame stops short of the first",
         [] {
             const auto f = curve::path({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, 1.0f, true, nullptr, 0);
             ASSERT_GE(f.size(), 3u);
             // The spacing is read from the result, because the step is only a request and the
             // frames are spread evenly over the path's own length.
             const float spacing = f[1].arc - f[0].arc;
             // A last frame lying on the first would give a closing segment of no length, and a
             // sweep would get a ring of faces without area there.
             EXPECT_GT(length(f.back().pos - f.front().pos), 0.5f * spacing);
             EXPECT_NEAR(f.back().arc, spacing * float(f.size() - 1), 1e-5f);
         }},
        {"all points equal: nothing",
         [] { EXPECT_TRUE(curve::path({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0.1f, false, nullptr, 0).empty()); }},
        {"fewer than two points, step 0 or below, points not finite: nothing",
         [] {
             EXPECT_TRUE(curve::path({{0, 0, 0}}, 0.1f, false, nullptr, 0).empty());
             EXPECT_TRUE(line({0, 0, 0}, {1, 0, 0}, 0).empty());
             EXPECT_TRUE(line({0, 0, 0}, {1, 0, 0}, -1).empty());
             EXPECT_TRUE(line({0, 0, 0}, {1, 0, 0}, NAN).empty());
             EXPECT_TRUE(line({0, 0, 0}, {NAN, 0, 0}, 0.1f).empty());
         }},
        {"vertical path: the first reference is +z, the normals horizontal",
         [] {
             // The path runs along +y, which is the normal used for level paths, so that direction
             // cannot serve here. With +z instead, the binormal is y cross z = +x.
             const auto f = line({0, 0, 0}, {0, 3, 0}, 0.5f);
             ASSERT_FALSE(f.empty());
             for (const Frame& x : f) {
                 expectNear(x.tangent, {0, 1, 0}, 1e-6f);
                 expectNear(x.normal, {0, 0, 1}, 1e-6f);
                 expectNear(x.binormal, {1, 0, 0}, 1e-6f);
             }
         }},
        {"straight path along +x: tangent x, normal y, binormal z",
         [] {
             // The length 5 is no multiple of 0.7, so the frames must hold up when the step has to
             // be adjusted or does not fit.
             const auto f = line({-1, 2, 3}, {4, 2, 3}, 0.7f);
             ASSERT_FALSE(f.empty());
             for (const Frame& x : f) {
                 expectNear(x.tangent, {1, 0, 0}, 1e-6f);
                 expectNear(x.normal, {0, 1, 0}, 1e-6f);
                 expectNear(x.binormal, {0, 0, 1}, 1e-6f);
             }
         }},
        {"on a sphere with lift 0.5: half a unit off the surface, normals outward",
         [] {
             // Radius 1 plus lift 0.5 puts the frames 1.5 from the centre. The 0.01 of slack
             // covers the flat faces of the sphere mesh, and the given points, which lie off the
             // surface, must be brought onto it.
             const Mesh s = prim::sphere(1.0f, 32);
             const auto f =
                 curve::path({{1.2f, 0.1f, 0}, {0.5f, 0.9f, 0.3f}, {-0.4f, 0.6f, 0.8f}}, 0.05f, false, &s, 0.5f);
             ASSERT_GT(f.size(), 10u);
             for (const Frame& x : f) {
                 EXPECT_NEAR(length(x.pos), 1.5f, 0.01f);
                 EXPECT_GT(dot(x.normal, normalize(x.pos)), 0.99f);
                 // The surface normal is not square to the path by itself, so this holds the frame
                 // to a normal with no part along the tangent.
                 EXPECT_NEAR(dot(x.normal, x.tangent), 0.0f, 1e-5f);
             }
         }},
        {"path length: two frames closed have no closing segment; three do",
         [] {
             // The points make a 3-4-5 triangle: the first segment is 5, the second 4, and the
             // closing one 3. Closed is therefore 12 and open 9. With two points the way back
             // would only count the same 5 twice.
             std::vector<Frame> f(2);
             f[1].pos = vec3(3, 4, 0);
             EXPECT_FLOAT_EQ(curve::pathLength(f, true), 5.0f);
             EXPECT_FLOAT_EQ(curve::pathLength(f, false), 5.0f);
             f.push_back(Frame());
             f[2].pos = vec3(3, 0, 0);
             EXPECT_FLOAT_EQ(curve::pathLength(f, true), 12.0f);
             EXPECT_FLOAT_EQ(curve::pathLength(f, false), 9.0f);
             EXPECT_EQ(curve::pathLength(std::vector<Frame>(1), true), 0.0f);
         }},
        {"placeOn: a zero normal gives the identity turn; any normal a right-handed frame on it",
         [] {
             const mat4 m = curve::placeOn({1, 2, 3}, {0, 0, 0});
             mat4 want = mat4::translate({1, 2, 3});
             for (int i = 0; i < 16; ++i)
                 EXPECT_NEAR(m.m[i], want.m[i], 1e-7f) << i;
             // The normals are not of unit length, and they include +y and one close to -y, where
             // a frame built from a fixed up direction would break down.
             for (vec3 n : {vec3(0, 3, 0), vec3(1, 1, 0), vec3(0, -1, 0.2f), vec3(-2, 0.5f, 1)}) {
                 const mat4 p = curve::placeOn({0, 0, 0}, n);
                 // The matrix is stored by columns: entries 0-2, 4-6 and 8-10 are the images of
                 // the x, y and z axes. The z column must be the unit normal.
                 const vec3 x(p.m[0], p.m[1], p.m[2]), y(p.m[4], p.m[5], p.m[6]), z(p.m[8], p.m[9], p.m[10]);
                 expectNear(z, normalize(n), 1e-6f);
                 EXPECT_NEAR(length(x), 1.0f, 1e-6f);
                 EXPECT_NEAR(dot(x, z), 0.0f, 1e-6f);
                 expectNear(cross(x, y), z, 1e-5f);
             }
         }},
        {"append: new points white with mask 0, old colours kept, a triangle keeps -1",
         [] {
             Mesh dst;
             dst.addVertex({0, 0, 0});
             dst.addVertex({1, 0, 0});
             dst.addVertex({0, 1, 0});
             dst.addFace(0, 1, 2, -1, 5);
             dst.colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
             dst.mask = {0.5f, 0.5f, 0.5f};
             Mesh src;
             for (int i = 0; i < 4; ++i)
                 src.addVertex({float(i), 2, 0});
             // The faces are pushed directly, without `addFace`, so the source has no group
             // entries to go with them; the result still needs one per face, hence the two zeros
             // expected after the 5.
             src.faces.push_back({0, 1, 2, -1});
             src.faces.push_back({0, 1, 2, 3});
             curve::append(dst, src);
             ASSERT_EQ(dst.positions.size(), 7u);
             EXPECT_EQ(dst.colors[0], vec3(1, 0, 0));
             EXPECT_EQ(dst.colors[6], vec3(1, 1, 1));
             EXPECT_EQ(dst.mask[4], 0.0f);
             EXPECT_EQ(dst.mask[1], 0.5f);
             ASSERT_EQ(dst.faces.size(), 3u);
             // Corners move up by the 3 points already there, but -1 must not: shifted, it would
             // become 2 and turn the triangle into a quad on an old point.
             EXPECT_EQ(dst.faces[1], (Face{3, 4, 5, -1}));
             EXPECT_EQ(dst.faces[2], (Face{3, 4, 5, 6}));
             EXPECT_EQ(dst.groups, (std::vector<int>{5, 0, 0}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(CurvePath, TooManyFramesAreRefusedBeforeAnyIsMade)
{
    bool tooLong = false;
    // This asks for about 1e9 segments. The length limit of 1e300 cannot be what refuses it, so
    // the number of frames must have a bound of its own.
    EXPECT_TRUE(curve::path({{0, 0, 0}, {1000, 0, 0}}, 1e-6f, false, nullptr, 0, 1e300, &tooLong).empty());
    EXPECT_TRUE(tooLong);
    // Here the length limit decides: the path is 10 long and only 9 is allowed.
    EXPECT_TRUE(curve::path({{0, 0, 0}, {10, 0, 0}}, 0.1f, false, nullptr, 0, 9.0, &tooLong).empty());
    EXPECT_TRUE(tooLong);
    // The limit of 11 is compared with the length, not the frame count, as 101 frames pass.
    EXPECT_EQ(curve::path({{0, 0, 0}, {10, 0, 0}}, 0.1f, false, nullptr, 0, 11.0, &tooLong).size(), 101u);
    // The flag is still true from the call before, so success has to write false to it.
    EXPECT_FALSE(tooLong);
}

// --- sweeps ---

TEST(CurveSweep, CountsAndWinding)
{
    const auto two = line({0, 0, 0}, {1, 0, 0}, 1.0f);
    ASSERT_EQ(two.size(), 2u);
    {
        const Mesh t = curve::tube(two, 0.2f, false, 1);
        EXPECT_EQ(t.name, "Tube");
        // Two rings of 16 points and one centre point for each end cap. The 16 quads join the
        // rings, and each cap is a fan of 16 triangles.
        EXPECT_EQ(t.positions.size(), 34u);
        size_t quads = 0, tris = 0;
        for (const Face& f : t.faces)
            (f[3] < 0 ? tris : quads)++;
        EXPECT_EQ(quads, 16u);
        EXPECT_EQ(tris, 32u);
        expectOutwardClosed(t);
    }
    {
        const Mesh t = curve::tube(ring(12, 6.0f), 0.1f, true, 1);
        // Closed, 12 rings of 16 give 192 points and as many quads; there are no caps, so no
        // triangles either.
        EXPECT_EQ(t.positions.size(), 192u);
        EXPECT_EQ(t.faces.size(), 192u);
        for (const Face& f : t.faces)
            EXPECT_GE(f[3], 0);
        expectOutwardClosed(t);
    }
    {
        // Taper 0: the last ring collapses onto the last frame; its fan stays.
        const Mesh t = curve::tube(line({0, 0, 0}, {1, 0, 0}, 0.25f), 0.2f, false, 0);
        // The two cap centres are stored last, so the final ring is the 16 points before them.
        // Here 5 rings and 2 centres make 82 points, and the ring starts at 64.
        const size_t last = t.positions.size() - 2 - 16;
        for (size_t j = 0; j < 16; ++j)
            expectNear(t.positions[last + j], {1, 0, 0}, 1e-6f);
        EXPECT_EQ(t.faces.size(), 4u * 16 + 32);
        EXPECT_TRUE(meshcheck::closedAndWound(t));
        EXPECT_GT(ops::signedVolume(t), 0.0f);
    }
    {
        // Strap 1 wide and 0.2 thick along +x: across z, up y, bevel 0.044.
        const Mesh s = curve::strap(line({0, 0, 0}, {2, 0, 0}, 0.5f), 1.0f, 0.2f, false);
        EXPECT_EQ(s.name, "Strap");
        vec3 lo, hi;
        s.bounds(lo, hi);
        // The strap rests on the path rather than being centred on it: its thickness goes from 0
        // up along the normal, while its width is split evenly to both sides.
        EXPECT_NEAR(lo.y, 0.0f, 1e-6f);
        EXPECT_NEAR(hi.y, 0.2f, 1e-6f);
        EXPECT_NEAR(lo.z, -0.5f, 1e-6f);
        EXPECT_NEAR(hi.z, 0.5f, 1e-6f);
        const float bevel = 0.044f;
        EXPECT_NEAR(std::fabs(s.positions[0].z), 0.5f - bevel, 1e-6f);
        EXPECT_NEAR(s.positions[2].y, bevel, 1e-6f);
        // Four segments with 8 sides each, plus 8 faces for each of the two ends.
        EXPECT_EQ(s.faces.size(), 4u * 8 + 16);
        expectOutwardClosed(s);
    }
    {
        const Mesh r = curve::rope(ring(40, 8.0f), 0.1f, true);
        EXPECT_EQ(r.name, "Rope");
        EXPECT_EQ(r.positions.size(), 40u * 24);
        expectOutwardClosed(r);
    }
}

TEST(CurveSweep, RopeTurnsAreWholeAndAtLeastOne)
{
    // A straight rope of length 1 sampled at its middle frame: the lobe at
    // side 0 has turned by a third of the turns, which shows in its radius.
    struct Case
    {
        // The lobes repeat every 120 degrees. Turns of 60 and 180 degrees bring the hollow between
        // two lobes to side 0, at 0.6 of the radius; 120 degrees brings the next lobe there, at
        // the full radius.
        float radius;
        float middleRadius;  // of side 0, as a share of the radius
    };
    const Case cases[] = {
        {0.30f, 0.6f},  // 1 / 1.2 rounds to 0, held at 1 turn: 60 degrees at the middle
        {0.125f, 1.0f},  // 2 turns: 120 degrees, a lobe again
        {1.0f / 12, 0.6f},  // 3 turns: 180 degrees
    };
    const auto f = line({0, 0, 0}, {1, 0, 0}, 0.25f);
    ASSERT_EQ(f.size(), 5u);
    for (const Case& c : cases) {
        const Mesh r = curve::rope(f, c.radius, false);
        // Each ring has 24 points, so this is side 0 of the third of five rings, halfway along.
        // Taking off the frame's position leaves the offset from the rope's axis.
        const vec3 side0 = r.positions[2 * 24] - f[2].pos;
        EXPECT_NEAR(length(side0) / c.radius, c.middleRadius, 1e-4f) << c.radius;
        EXPECT_NEAR(length(r.positions[0] - f[0].pos) / c.radius, 1.0f, 1e-4f);
        expectOutwardClosed(r);
    }
}

TEST(CurveSweep, ChainLinks)
{
    struct Case
    {
        float length;
        bool closed;
        // The rows fit a spacing of 1.25 at size 1: 10 gives 8 links and 11.25 gives 9. A closed
        // chain takes an even count, so 9 becomes 10; otherwise two links of the same orientation
        // would meet at the seam. The least is 1 link open and 2 closed.
        int links;
    };
    const Case cases[] = {{10, false, 8}, {10, true, 8}, {11.25f, false, 9}, {11.25f, true, 10}, {0.5f, false, 1},
                          {0.5f, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.closed ? " closed" : " open"));
        const auto f = c.closed ? ring(90, c.length) : line({0, 0, 0}, {c.length, 0, 0}, 0.3f);
        // The link count follows from the length, so the frames must really have it before the
        // counts mean anything.
        ASSERT_NEAR(curve::pathLength(f, c.closed), c.length, 1e-4f);
        int count = -1;
        const Mesh m = curve::chain(f, 1.0f, c.closed, &count);
        EXPECT_EQ(count, c.links);
        EXPECT_EQ(m.name, "Chain");
        EXPECT_EQ(m.positions.size(), size_t(c.links) * 192);
        EXPECT_EQ(m.faces.size(), size_t(c.links) * 192);
        // Neighbouring links pass through each other's openings but share no points, so each stays
        // a piece of its own.
        EXPECT_EQ(components(m), c.links);
        expectOutwardClosed(m);
    }
    // Links alternate: the even ones lie flat (in the normal's plane), the odd stand up.
    int count = 0;
    const Mesh m = curve::chain(line({0, 0, 0}, {5, 0, 0}, 0.3f), 1.0f, false, &count);
    ASSERT_EQ(count, 4);
    float flatY = 0, upZ = 0;
    // Links are stored one after another, 192 points each, so these are link 0 and the next loop
    // covers link 1. The path lies on the x axis, which makes y and z direct offsets from it.
    // Across its own plane a link reaches only as far as half its wire, 0.14.
    for (size_t v = 0; v < 192; ++v)
        flatY = std::max(flatY, std::fabs(m.positions[v].y));
    for (size_t v = 192; v < 384; ++v)
        upZ = std::max(upZ, std::fabs(m.positions[v].z));
    EXPECT_NEAR(flatY, 0.14f, 1e-4f);
    EXPECT_NEAR(upZ, 0.14f, 1e-4f);
}

TEST(CurveSweep, TooFewFramesGiveEmptyMeshes)
{
    const std::vector<Frame> one(1);
    // The 7 is a value no call here would give, so a count left unwritten shows up.
    int count = 7;
    const Mesh c = curve::chain(one, 1.0f, false, &count);
    EXPECT_EQ(c.name, "Chain");
    EXPECT_TRUE(c.positions.empty());
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_TRUE(curve::chain(line({0, 0, 0}, {1, 0, 0}, 0.3f), 0, false, &count).faces.empty());
    EXPECT_EQ(count, 0);
    for (const Mesh& m : {curve::tube(one, 1, false, 1), curve::rope(one, 1, true), curve::strap(one, 1, 1, false)}) {
        // These three hand back a mesh with the name "Mesh", unlike `chain`, which names even an
        // empty result.
        EXPECT_EQ(m.name, "Mesh");
        EXPECT_TRUE(m.positions.empty());
        EXPECT_TRUE(m.faces.empty());
    }
}

TEST(CurveSweep, InwardFramesAreFlippedOnce)
{
    auto f = line({0, 0, 0}, {3, 0, 0}, 0.5f);
    // Negating one axis makes the rings run the other way round, so faces built in the usual order
    // would point inwards. The volume check fails if the sweep does not turn them, and equally if
    // it turns them twice.
    for (Frame& x : f)
        x.binormal = -x.binormal;  // left-handed frames mirror every ring
    for (const Mesh& m : {curve::tube(f, 0.3f, false, 1), curve::rope(f, 0.3f, false), curve::strap(f, 1, 0.3f, false),
                          curve::chain(f, 0.5f, false, nullptr)})
        expectOutwardClosed(m);
}

// --- insert parts ---

TEST(InsertParts, NamesSizesAndTheFlag)
{
    EXPECT_STREQ(curve::insertNames(), "stud, spike, ring, buckle, plate, tassel");
    Mesh out;
    // One marker point lets the refused calls below show that they leave the caller's mesh alone.
    out.addVertex({9, 9, 9});
    struct Case
    {
        const char* name;
        float size;
    };
    // Names must match exactly, without folding case or trimming blanks, and sizes must be finite
    // and above 0.
    const Case refused[] = {{"Stud", 1}, {" stud", 1}, {"stud ", 1}, {"cube", 1}, {"", 1},
                            {"stud", 0}, {"ring", -1}, {"plate", NAN}, {"spike", INFINITY}};
    for (const Case& c : refused) {
        // Starting from true shows that a refused call also writes the flag.
        bool hangs = true;
        EXPECT_FALSE(curve::insertPart(c.name, c.size, out, &hangs)) << c.name << " " << c.size;
        EXPECT_FALSE(hangs);
        ASSERT_EQ(out.positions.size(), 1u);
    }
    for (const char* name : {"stud", "spike", "ring", "buckle", "plate", "tassel"}) {
        bool hangs = true;
        ASSERT_TRUE(curve::insertPart(name, 0.5f, out, &hangs)) << name;
        EXPECT_EQ(hangs, std::string(name) == "tassel");
        std::string want = name;
        // The mesh name is the part name with a capital first letter: 's' - 'a' + 'A' is 'S',
        // giving "Stud". The same mesh goes from part to part, so the name has to be overwritten
        // each time.
        want[0] = char(want[0] - 'a' + 'A');
        EXPECT_EQ(out.name, want);
        EXPECT_EQ(out.groups.size(), out.faces.size());
        expectOutwardClosed(out);
        EXPECT_TRUE(curve::insertPart(name, 1.0f, out, nullptr));
    }
}

TEST(InsertParts, Extents)
{
    struct Case
    {
        const char* name;
        // The bounds at size 1. For the ring, 1.92 wide and from -0.1 to 1.82 high means an outer
        // radius of 0.96 about a centre at z = 0.86.
        vec3 lo, hi;
        float tol;
    };
    // Size 1; the sphere-based shapes are polygonal, so their widths fall a little short.
    const Case cases[] = {
        {"stud", {-1, -1, -0.55f}, {1, 1, 0.65f}, 0.001f},
        {"spike", {-0.55f, -0.55f, -0.1f}, {0.55f, 0.55f, 2.1f}, 0.001f},
        {"ring", {-0.96f, -0.1522f, -0.1f}, {0.96f, 0.1522f, 1.82f}, 0.001f},  // 10 rings: 0.16 sin 72
        {"plate", {-1, -1, -0.04f}, {1, 1, 0.2f}, 0.001f},
        {"buckle", {-1.13f, -0.88f, 0}, {1.13f, 0.88f, 0.26f}, 0.06f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        ASSERT_TRUE(curve::insertPart(c.name, 1.0f, m, nullptr));
        vec3 lo, hi;
        m.bounds(lo, hi);
        expectNear(lo, c.lo, c.tol);
        expectNear(hi, c.hi, c.tol);
    }
    // The spike's tip is its one highest point, on the axis.
    Mesh spike;
    curve::insertPart("spike", 1.0f, spike, nullptr);
    int tips = 0;
    // The tip is at 2.1, and the band of 1e-4 below it leaves out the next ring of points. A tip
    // repeated for each side would raise the count above 1.
    for (const vec3& p : spike.positions)
        if (p.z > 2.1f - 1e-4f) {
            ++tips;
            EXPECT_NEAR(p.x, 0, 1e-6f);
            EXPECT_NEAR(p.y, 0, 1e-6f);
        }
    EXPECT_EQ(tips, 1);
    // The buckle is a frame and a bar; the tassel a head and 13 strands hanging down.
    Mesh b, t;
    curve::insertPart("buckle", 1.0f, b, nullptr);
    EXPECT_EQ(components(b), 2);
    curve::insertPart("tassel", 1.0f, t, nullptr);
    // `components` also counts unused points, so 14 means that the head and strands are separate
    // and that no loose point is left over.
    EXPECT_EQ(components(t), 14);
    vec3 lo, hi;
    t.bounds(lo, hi);
    // The tassel extends along y, with its head near the origin and the strands far below, whereas
    // the stud and spike stand up along z.
    EXPECT_NEAR(hi.y, 0.525f, 0.01f);
    EXPECT_LT(lo.y, -3.3f);
}
