// Planar rim evening, quad recut and stretch relaxing.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

using strokefix::brushOf;
using strokefix::scratchScene;
using strokefix::maxDiff;
using strokefix::flatGrid;
using strokefix::nearestPoint;


// A stroke begun without a dab (Snake Hook lays none) and then given the
// kind under test, so the finishing passes can be driven one by one.
struct Rig
{
    Scene& scene = scratchScene();
    Stroke s;
    Rig(Mesh m, int kind, vec3 at = vec3())
    {
        scene.reset(std::move(m));
        EXPECT_TRUE(s.beginAt(scene, brushOf(kBrushSnakeHook), at, 1));
        s.brush.kind = kind;
    }
    Mesh& mesh() { return *s.mesh; }
};

// A Gaussian bump on a 60 x 60 grid over [-1.5, 1.5]^2, 0.4 high at the
// middle.
Mesh bump()
{
    Mesh m = flatGrid(60, 1.5f);
    for (vec3& p : m.positions)
        p.z = 0.4f * std::exp(-(p.x * p.x + p.y * p.y) / 0.5f);
    m.computeNormals();
    m.buildBVH();
    return m;
}

// A Planar brush cutting 0.2 below the bump's top: the cut ends about 0.45
// from the middle, where the surface still stands 0.065 above the plane.
BrushSettings planarBrush()
{
    BrushSettings b = brushOf(kBrushPlanar, 0.5f);
    b.planarDepth = 0.4f;
    return b;
}

// One copy's plane z = 0 with its rim line along x = -2.5 (3.5 from x = 1:
// geometric share 0.125 -> 0), cutoff 0.5, radius 4.
void planarAcrossX(Stroke& s)
{
    s.planarCut = 1;
    s.planarStride = 1;
    s.planarCentres = {vec3(0, 0, 0)};
    s.planarNormals = {vec3(0, 0, 1)};
    s.planarFrom = {vec3(-2.5f, -10, 0)};
    s.planarTo = {vec3(-2.5f, 10, 0)};
    s.planarCutoff = 0.5f;
    s.planarRadius = 4;
    s.planarSign = 1;
}

}  // namespace

// --- rim evening ---

TEST(EvenRims, NothingWithoutCopyPlanes)
{
    Rig rig(flatGrid(6, 1), kBrushPlanar);
    Stroke& s = rig.s;
    for (int p = 0; p < 10; ++p)
        s.touch(p);
    s.planarCut = 1;
    s.planarRadius = 1;
    s.planarCutoff = 0.5f;
    const std::vector<vec3> before = rig.mesh().positions;
    std::vector<int32_t> ring = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    s.finishList = ring;
    s.evenRims(ring);
    EXPECT_EQ(ring.size(), 10u);
    EXPECT_EQ(rig.mesh().positions, before);
    EXPECT_TRUE(s.planarOffset.empty());
    s.finishList.clear();
    s.end();
}

TEST(EvenRims, InsideRuleOnAWorkedGrid)
{
    // Unit spacing, start height 0.1 over the plane z = 0; shares fall off
    // along x toward the rim at x = 1.5 (E = 0.5, radius 4: share =
    // 0.875 - 0.25 x). The point at (1, 0) is inside, its +x neighbour
    // outside; the cut has brought the inside points onto the plane.
    struct Case
    {
        const char* name;
        bool sideRecorded;  // (1, +-1) carry Planar records
        vec3 rim;           // the rim point T the rule should reach
    };
    const float gx = -0.25f, gy = 0.0375f, gl = std::sqrt(gx * gx + gy * gy);
    const Case cases[] = {
        // The fit: the least-squares gradient (-0.25, 0.0375) stepped by
        // (E - h) R = -0.5.
        {"fit", true, vec3(1 - 0.5f * gx / gl, -0.5f * gy / gl, 0.1f)},
        // Two records on one line: the fit fails; mean of the crossings at
        // (1.5, 0) and (1, +-0.2) (the untouched side points share 0).
        {"mean crossing", false, vec3((1.5f + 1 + 1) / 3, 0, 0.1f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh m = flatGrid(4, 2);
        for (vec3& p : m.positions)
            p.z = 0.1f;
        m.topologyChanged();
        Rig rig(std::move(m), kBrushPlanar, vec3(0, 0, 0.1f));
        Stroke& s = rig.s;
        Mesh& g = rig.mesh();
        planarAcrossX(s);
        std::vector<std::pair<int, float>> shares;
        for (int p = 0; p < int(g.vertexCount()); ++p)
        {
            const vec3 x = g.positions[size_t(p)];
            const bool side = std::fabs(x.x - 1) < 1e-4f && std::fabs(x.y) > 0.5f && std::fabs(x.y) < 1.5f;
            if (side && !c.sideRecorded)
                continue;
            float share = 0.875f - 0.25f * x.x;
            if (side && x.y > 0)
                share = 0.7f;
            shares.push_back({s.touch(p), share});
            if (share >= 0.5f)
                g.positions[size_t(p)].z = 0;  // cut
        }
        s.planarShares.assign(s.step->points.size(), Stroke::kPlanFar);
        for (auto& sh : shares)
            s.planarShares[size_t(sh.first)] = sh.second;

        const int v = nearestPoint(g, vec3(1, 0, 0));
        std::vector<int32_t> ring = {v};
        s.finishList = ring;
        s.evenRims(ring);
        s.finishList.clear();
        // Lowered to 0.6 of its height, weighed by s(0.1 / 0.5) = 0.104 and
        // the full cut share, taken from the point's foot on the plane.
        const float w = 0.104f;
        const vec3 want = vec3(c.rim.x - 1, c.rim.y, 0.6f * c.rim.z) * w;
        const int slot = s.slotOf[size_t(v)];
        ASSERT_LT(size_t(slot), s.planarOffset.size());
        EXPECT_NEAR(length(s.planarOffset[size_t(slot)] - want), 0, 1e-5f);
        EXPECT_EQ(s.planarRim[size_t(slot)], 1);
        EXPECT_NEAR(length(g.positions[size_t(v)] - (vec3(1, 0, 0) + want)), 0, 1e-5f);
        s.end();
    }
}

TEST(EvenRims, MovedRingPointsLeaveTheNormalsAFullRecomputeGives)
{
    // The grid of InsideRuleOnAWorkedGrid with every point recorded and
    // only the middle one listed: the rim moves unlisted ring points, and
    // the far corners of their quads are outside the step's ring. With two
    // levels the step turns no quads.
    for (int levels = 1; levels <= 2; ++levels)
    {
        SCOPED_TRACE(levels);
        Mesh m = flatGrid(4, 2);
        for (vec3& p : m.positions)
            p.z = 0.1f;
        m.topologyChanged();
        Scene& scene = scratchScene();
        scene.reset(std::move(m));
        if (levels == 2)
            scene.tools[0]->levels.push_back(scene.tools[0]->mesh());
        Stroke s;
        ASSERT_TRUE(s.beginAt(scene, brushOf(kBrushSnakeHook), vec3(0, 0, 0.1f), 1));
        s.brush.kind = kBrushPlanar;
        Mesh& g = *s.mesh;
        planarAcrossX(s);
        std::vector<std::pair<int, float>> shares;
        for (int p = 0; p < int(g.vertexCount()); ++p)
        {
            const float share = 0.875f - 0.25f * g.positions[size_t(p)].x;
            shares.push_back({s.touch(p), share});
            if (share >= 0.5f)
                g.positions[size_t(p)].z = 0;  // cut
        }
        g.computeNormals();
        s.planarShares.assign(s.step->points.size(), Stroke::kPlanFar);
        for (auto& sh : shares)
            s.planarShares[size_t(sh.first)] = sh.second;
        const int listed = nearestPoint(g, vec3(0, 0, 0));
        s.finishList = {listed};
        s.finishListOnly = 1;
        const std::vector<vec3> before = g.positions;
        s.finishStep();
        int moved = 0;
        for (size_t v = 0; v < g.vertexCount(); ++v)
            moved += int(v) != listed && g.positions[v] != before[v];
        EXPECT_GT(moved, 0);
        Mesh fresh = g;
        fresh.computeNormals();
        for (size_t v = 0; v < g.vertexCount(); ++v)
            EXPECT_NEAR(length(g.normals[v] - fresh.normals[v]), 0, 1e-6f) << v;
        s.end();
    }
}

TEST(EvenRims, PlanarDabsEvenTheRimWithoutAccumulating)
{
    Scene& scene = scratchScene();
    scene.reset(bump());
    Stroke s;
    ASSERT_TRUE(s.beginAt(scene, planarBrush(), vec3(0, 0, 1), 1));
    Mesh& m = scene.tools[0]->mesh();
    ASSERT_TRUE(s.planarCut);
    const std::vector<vec3> first = m.positions;

    // Inside points are lifted into a bevel, outside points pulled in.
    int lifted = 0, pulled = 0;
    float largest = 0;
    for (size_t sl = 0; sl < s.planarOffset.size(); ++sl)
    {
        const vec3 o = s.planarOffset[sl];
        if (length2(o) == 0)
            continue;
        largest = std::max(largest, length(o));
        if (s.planarRim[sl])
        {
            ++lifted;
            EXPECT_GT(o.z, 0.0f);
        }
        else
            ++pulled;
    }
    EXPECT_GT(lifted, 0);
    EXPECT_GT(pulled, 0);
    EXPECT_GT(largest, 1e-3f);

    // The same dab again: offsets are taken back before the cut and laid
    // anew, so the surface stays as it is.
    for (int k = 0; k < 3; ++k)
    {
        s.dab(s.origin, vec3(), 1);
        s.finishStep();
        EXPECT_LT(maxDiff(m.positions, first), 1e-5f) << "dab " << k + 2;
    }

    // A point that no longer qualifies gives its offset back.
    int p = -1;
    for (size_t sl = 0; sl < s.planarOffset.size() && p < 0; ++sl)
        if (s.planarRim[sl] && length(s.planarOffset[sl]) > 1e-4f)
            p = s.step->points[sl];
    ASSERT_GE(p, 0);
    const int slot = s.slotOf[size_t(p)];
    const vec3 held = s.planarOffset[size_t(slot)];
    for (int k = 0; k < s.planarStride; ++k)
        s.planarShares[size_t(slot * s.planarStride + k)] = 1;  // deep inside the cut
    const vec3 at = m.positions[size_t(p)];
    std::vector<int32_t> ring = {p};
    s.finishList = ring;
    s.evenRims(ring);
    s.finishList.clear();
    EXPECT_NEAR(length(m.positions[size_t(p)] - (at - held)), 0, 1e-6f);
    EXPECT_EQ(s.planarOffset[size_t(slot)], vec3());
    EXPECT_EQ(s.planarRim[size_t(slot)], 0);
    s.end();
}

TEST(EvenRims, MaskedOutsidePointsAndPointsBelowThePlaneStay)
{
    struct Case
    {
        const char* name;
        bool maskOutside;  // mask 1 beyond the cut
        bool dip;          // one point inside the cut starts below the plane
    };
    for (const Case& c : {Case{"mask", true, false}, Case{"dip", false, true}})
    {
        SCOPED_TRACE(c.name);
        Mesh m = bump();
        const int dipped = nearestPoint(m, vec3(0.4f, 0.05f, 0.4f * std::exp(-0.1625f / 0.5f)));
        if (c.dip)
        {
            m.positions[size_t(dipped)].z = 0.1f;  // the plane lies at 0.2
            m.computeNormals();
            m.buildBVH();
        }
        std::vector<int> outside;
        for (size_t i = 0; i < m.vertexCount(); ++i)
        {
            const vec3 p = m.positions[i];
            if (std::sqrt(p.x * p.x + p.y * p.y) > 0.47f)
                outside.push_back(int(i));
        }
        if (c.maskOutside)
            for (int i : outside)
                m.mask[size_t(i)] = 1;
        const std::vector<vec3> start = m.positions;
        Scene& scene = scratchScene();
        scene.reset(std::move(m));
        Stroke s;
        ASSERT_TRUE(s.beginAt(scene, planarBrush(), vec3(0, 0, 1), 1));
        const Mesh& r = scene.tools[0]->mesh();
        if (c.maskOutside)
        {
            for (int i : outside)
            {
                ASSERT_EQ(r.positions[size_t(i)], start[size_t(i)]) << i;
                const int sl = s.slotOf[size_t(i)];
                if (sl >= 0 && size_t(sl) < s.planarOffset.size())
                {
                    EXPECT_EQ(s.planarOffset[size_t(sl)], vec3()) << i;
                }
            }
        }
        if (c.dip)
        {
            EXPECT_EQ(r.positions[size_t(dipped)], start[size_t(dipped)]);
            int k = 0;
            EXPECT_GE(s.planNear(dipped, k), s.planarCutoff);  // it is inside the cut
        }
        s.end();
    }
}

// --- quad recut ---

TEST(RecutQuads, ATableOfQuads)
{
    enum Mode
    {
        kFold,
        kPlanar,
        kPlanarOff,  // a Planar step without its cut: the fold test alone
        kMorph,
        kMorphStale
    };
    struct Case
    {
        const char* name;
        vec3 corner[4];
        Mode mode;
        int cls[4];    // Planar: 0 inside, 1 evened rim, 2 outside
        float off[4];  // Morph: offset from the target along z
        bool turned;
    };
    const vec3 a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0);
    const vec3 up(0, 0, 1);
    const Case cases[] = {
        {"flat", {a, b, c, d}, kFold, {}, {}, false},
        {"fold of 16 degrees", {a, b, c + up * 0.2f, d}, kFold, {}, {}, false},
        {"folded, other split not flatter by 0.01", {a, b, c + up * 0.3f, d}, kFold, {}, {}, false},
        {"folded across a-c", {a, b, c + up * 0.5f, d}, kFold, {}, {}, true},
        {"a-c the flatter split", {a, b + up * 0.5f, c, d}, kFold, {}, {}, false},
        {"a-c degenerate", {a, vec3(0.5f, 0.5f, 0), c, d}, kFold, {}, {}, true},
        {"classes keep a-c over the fold test", {a, b, c + up * 0.5f, d}, kPlanar, {0, 0, 0, 2}, {}, false},
        {"classes turn a flat quad", {a, b, c, d}, kPlanar, {0, 0, 2, 0}, {}, true},
        {"rim class apart from inside", {a, b, c, d}, kPlanar, {1, 0, 0, 0}, {}, true},
        {"both diagonals equal: fold test, flat", {a, b, c, d}, kPlanar, {0, 2, 0, 2}, {}, false},
        {"both diagonals equal: fold test, folded", {a, b, c + up * 0.5f, d}, kPlanar, {0, 2, 0, 2}, {}, true},
        {"rim classes on both diagonals", {a, b, c, d}, kPlanar, {1, 0, 1, 0}, {}, false},
        {"no cut: fold test alone", {a, b, c + up * 0.5f, d}, kPlanarOff, {0, 0, 0, 2}, {}, true},
        {"morph offsets apart along a-c", {a, b, c, d}, kMorph, {}, {0.8f, 0, 0, 0}, true},
        {"morph offsets apart along b-d", {a, b, c + up * 0.5f, d}, kMorph, {}, {0, 0.8f, 0, 0}, false},
        {"small morph offsets: fold test", {a, b, c + up * 0.5f, d}, kMorph, {}, {0.1f, 0, 0, 0}, true},
        {"stale morph target: fold test", {a, b, c, d}, kMorphStale, {}, {0.8f, 0, 0, 0}, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Mesh m;
        for (const vec3& p : k.corner)
            m.addVertex(p);
        m.addFace(0, 1, 2, 3, 0);
        m.topologyChanged();
        const bool morph = k.mode == kMorph || k.mode == kMorphStale;
        Rig rig(std::move(m), morph ? kBrushMorph : kBrushPlanar, vec3(0.5f, 0.5f, 0));
        Stroke& s = rig.s;
        Mesh& g = rig.mesh();
        for (int p = 0; p < 4; ++p)
            s.touch(p);
        if (k.mode == kPlanar || k.mode == kPlanarOff)
        {
            s.planarCut = k.mode == kPlanar;
            s.planarStride = 1;
            s.planarCentres = {vec3(0, 0, -1)};
            s.planarNormals = {vec3(0, 0, 1)};
            s.planarFrom = s.planarTo = {vec3()};
            s.planarCutoff = 0.5f;
            s.planarRadius = 1;
            s.planarSign = 1;
            s.planarShares.assign(4, 0);
            s.planarRim.assign(4, 0);
            for (int p = 0; p < 4; ++p)
            {
                const int sl = s.slotOf[size_t(p)];
                s.planarShares[size_t(sl)] = k.cls[p] == 2 ? 0.1f : 0.9f;
                s.planarRim[size_t(sl)] = k.cls[p] == 1;
            }
        }
        if (morph)
        {
            SubTool& t = *rig.scene.tools[0];
            t.morphLevel = t.level;
            t.morphTarget = g.positions;
            for (int p = 0; p < 4; ++p)
                t.morphTarget[size_t(p)].z -= k.off[p];
            if (k.mode == kMorphStale)
                t.morphTarget.push_back(vec3());
        }
        const Face before = g.faces[0];
        s.finishList = {2, 0, 1, 2, 3, 0};  // the quad is reached from each corner, two of them twice
        std::vector<int32_t> out;
        s.recutQuads(out);
        s.finishList.clear();
        if (k.turned)
        {
            EXPECT_EQ(out, std::vector<int32_t>{0});
            EXPECT_EQ(g.faces[0], (Face{before[1], before[2], before[3], before[0]}));
        }
        else
        {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(g.faces[0], before);
        }
        s.end();
    }
}

TEST(RecutQuads, TrianglesStayAndCreasesUvsRaysAndNormalsFollow)
{
    // A quad folded across a-c (turns) beside a triangle (never changes).
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(1, 0, 0));
    m.addVertex(vec3(1, 1, 1));
    m.addVertex(vec3(0, 1, 0));
    m.addVertex(vec3(2, 0, 0.7f));
    m.addFace(0, 1, 2, 3, 0);
    m.addFace(1, 4, 2, -1, 0);
    m.creases = {0x5, 0x3};  // sides 0 and 2 of the quad
    m.uvs = {FaceUV{vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1)}, FaceUV{vec2(1, 0), vec2(2, 0), vec2(1, 1), vec2()}};
    m.topologyChanged();
    auto creasedSides = [](const Mesh& g) {
        std::set<std::pair<int, int>> out;
        for (size_t f = 0; f < g.faceCount(); ++f)
        {
            const int n = Mesh::cornerCount(g.faces[f]);
            for (int i = 0; i < n; ++i)
                if (g.creases[f] & (1 << i))
                    out.insert({g.faces[f][size_t(i)], g.faces[f][size_t((i + 1) % n)]});
        }
        return out;
    };
    auto uvAt = [](const Mesh& g, int f, int point) {
        for (int i = 0; i < 4; ++i)
            if (g.faces[size_t(f)][size_t(i)] == point)
                return g.uvs[size_t(f)][size_t(i)];
        return vec2(-1, -1);
    };
    const auto sides = creasedSides(m);
    const Face tri = m.faces[1];
    const uint8_t triCrease = m.creases[1];
    std::vector<vec2> uvs;
    for (int p = 0; p < 4; ++p)
        uvs.push_back(uvAt(m, 0, p));
    // Down onto (0.8, 0.4): z = y = 0.4 on the a-c split, x + y - 1 = 0.2 on b-d.
    const Ray ray{vec3(0.8f, 0.4f, 5), vec3(0, 0, -1)};
    EXPECT_NEAR(m.raycast(ray).point.z, 0.4f, 1e-5f);

    // Through the finishing step of a Morph stroke (no target: the fold
    // test), with only corner a changed: c is no neighbour of a.
    Rig rig(std::move(m), kBrushMorph, vec3(0.2f, 0.2f, 0));
    Stroke& s = rig.s;
    Mesh& g = rig.mesh();
    std::vector<const char*> trace;
    s.finishTrace = &trace;
    s.touch(0);
    g.positions[0].z += 1e-4f;
    s.finishList = {0};
    s.finishListOnly = 1;
    rig.scene.tools[0]->refreshAll = 0;
    s.finishStep();
    ASSERT_NE(std::find(trace.begin(), trace.end(), std::string("recutQuads")), trace.end());
    EXPECT_EQ(g.faces[0], (Face{1, 2, 3, 0}));
    EXPECT_EQ(g.faces[1], tri);
    EXPECT_EQ(g.creases[1], triCrease);
    EXPECT_EQ(creasedSides(g), sides);
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(uvAt(g, 0, p).x, uvs[size_t(p)].x) << p;
        EXPECT_EQ(uvAt(g, 0, p).y, uvs[size_t(p)].y) << p;
    }
    // Queries see the new split, and every normal is as a full recompute
    // gives it, the far corner's too.
    EXPECT_NEAR(g.raycast(ray).point.z, 0.2f, 1e-4f);
    Mesh fresh = g;
    fresh.computeNormals();
    for (size_t p = 0; p < g.vertexCount(); ++p)
        EXPECT_NEAR(length(g.normals[p] - fresh.normals[p]), 0, 1e-6f) << p;
    const std::vector<int32_t>& noted = rig.scene.tools[0]->changedFaces;
    EXPECT_NE(std::find(noted.begin(), noted.end(), 0), noted.end());
    s.finishTrace = nullptr;
    // A triangle is never turned.
    s.finishList = {4};
    std::vector<int32_t> out;
    s.recutQuads(out);
    s.finishList.clear();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(g.faces[1], tri);
    s.end();
}

// --- stretch relaxing ---

namespace {

// A 10 x 10 grid with spacing 0.2 over [-1, 1]^2; the point at `at` is
// moved by `shift` (a stretch by hand).
struct Stretched
{
    Rig rig;
    int p;
    vec3 home;
    Stretched(vec3 at, vec3 shift, int kind = kBrushStandard) : rig(flatGrid(10, 1), kind, vec3(0.05f, 0.05f, 0))
    {
        p = nearestPoint(rig.mesh(), at);
        home = rig.mesh().positions[size_t(p)];
        rig.s.touch(p);
        rig.mesh().positions[size_t(p)] += shift;
    }
    Stroke& s() { return rig.s; }
    Mesh& mesh() { return rig.mesh(); }
};

// The shift along x that makes the point's longest edge r times its shortest.
float shiftFor(float r) { return 0.2f * (r - 1) / (r + 1); }

}  // namespace

TEST(RelaxStretched, ChosenByEdgeRatioAndSlidBack)
{
    struct Case
    {
        float ratio;
        float weight;  // 0: not chosen
    };
    // s(x) with x = (ratio - 2.4) / 2.1: 0 at 2.4, 1 from 4.5 on, 0.5 midway.
    for (const Case& c : {Case{1, 0}, Case{2.4f, 0}, Case{3.45f, 0.5f}, Case{4.5f, 1}, Case{8, 1}})
    {
        SCOPED_TRACE(c.ratio);
        const float dx = shiftFor(c.ratio);
        Stretched st(vec3(0, 0, 0), vec3(dx, 0, 0));
        Stroke& s = st.s();
        s.live = 1;
        std::vector<const char*> trace;
        s.finishTrace = &trace;
        s.finishListOnly = 1;
        s.finishList = {st.p};
        s.finishStep();  // normals with folds, then the relaxing
        EXPECT_NE(std::find(trace.begin(), trace.end(), std::string("relaxStretched")), trace.end());
        const vec3 now = st.mesh().positions[size_t(st.p)];
        if (c.weight == 0)
        {
            EXPECT_TRUE(s.relaxPoints.empty());
            EXPECT_EQ(now, st.home + vec3(dx, 0, 0));
        }
        else
        {
            ASSERT_EQ(s.relaxPoints.size(), 1u);
            EXPECT_NEAR(s.relaxWeights[0], c.weight, 1e-4f);
            // The mean tangential pull is -dx: slid back by weight x dx.
            EXPECT_NEAR(now.x, st.home.x + dx * (1 - s.relaxWeights[0]), 1e-5f);
            EXPECT_NEAR(now.y, st.home.y, 1e-6f);
            EXPECT_NEAR(now.z, 0, 1e-6f);
        }
        s.finishTrace = nullptr;
        s.live = 0;
        s.end();
    }
}

TEST(RelaxStretched, HeldPointsNeverMove)
{
    struct Case
    {
        const char* name;
        vec3 at;
    };
    const float dx = shiftFor(6);
    for (const Case& c : {Case{"border", vec3(-1, 0, 0)}, Case{"creased", vec3(0, 0, 0)},
                          Case{"masked", vec3(0, 0, 0)}, Case{"other group", vec3(0, 0, 0)},
                          Case{"half masked", vec3(0, 0, 0)}})
    {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        Stretched st(c.at, vec3(0, dx, 0));
        Stroke& s = st.s();
        Mesh& m = st.mesh();
        if (name == "creased")
        {
            // One face around the point has a crease on a side that ends at it.
            m.creases.assign(m.faceCount(), 0);
            const int f = m.facesOf(st.p)[0];
            for (int i = 0; i < 4; ++i)
                if (m.faces[size_t(f)][size_t(i)] == st.p)
                    m.creases[size_t(f)] = uint8_t(1 << ((i + 3) % 4));
        }
        if (name == "masked")
            m.mask[size_t(st.p)] = 0.999f;
        if (name == "half masked")
            m.mask[size_t(st.p)] = 0.5f;
        if (name == "other group")
        {
            s.onlyGroup = 7;  // the grid's faces are all in group 0
        }
        const vec3 before = m.positions[size_t(st.p)];
        s.finishList = {st.p};
        s.relaxStretched();
        if (name == "half masked")
        {
            ASSERT_EQ(s.relaxWeights.size(), 1u);
            EXPECT_NEAR(s.relaxWeights[0], 0.5f, 1e-6f);
            EXPECT_NE(m.positions[size_t(st.p)], before);
        }
        else
        {
            EXPECT_TRUE(s.relaxPoints.empty());
            EXPECT_EQ(m.positions[size_t(st.p)], before);
        }
        s.finishList.clear();
        s.end();
    }
}

TEST(RelaxStretched, FanStepLandsInsideTheRing)
{
    Stretched st(vec3(0, 0, 0), vec3());
    Stroke& s = st.s();
    const Mesh& m = st.mesh();
    for (vec3 move : {vec3(5, 0, 0), vec3(-3, 4, 0), vec3(0.05f, 0.02f, 0), vec3(0.15f, -0.15f, 0)})
    {
        int i0 = -1, i1 = -1;
        vec3 w, at;
        ASSERT_TRUE(s.fanStep(st.p, move, i0, i1, w, at));
        EXPECT_GE(w.y, 0.0f);
        EXPECT_GE(w.z, 0.0f);
        EXPECT_LE(w.y + w.z, 0.95f + 1e-6f);
        EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-6f);
        // The landing is the weighted corners (flat: no lift).
        const vec3 want = m.positions[size_t(st.p)] * w.x + m.positions[size_t(i0)] * w.y + m.positions[size_t(i1)] * w.z;
        EXPECT_NEAR(length(at - want), 0, 1e-6f);
        EXPECT_LE(length(at - m.positions[size_t(st.p)]), 0.95f * 0.2f * std::sqrt(2.0f) + 1e-6f);
        if (length(move) < 0.2f)
        {
            EXPECT_NEAR(length(at - (m.positions[size_t(st.p)] + move)), 0, 1e-6f);  // inside: exact
        }
    }
    int i0, i1;
    vec3 w, at;
    EXPECT_FALSE(s.fanStep(st.p, vec3(), i0, i1, w, at));  // nothing to move
    s.end();
}

TEST(RelaxStretched, CarriesColourMaskAndSlotValuesFromTheLanding)
{
    const float dx = shiftFor(6);
    Stretched st(vec3(0, 0, 0), vec3(dx, 0, 0));
    Stroke& s = st.s();
    Mesh& m = st.mesh();
    // Paint, mask and slot values that rise along x: a point that slides
    // takes the values of where it lands.
    s.slotWeight.resize(s.step->points.size(), 0);
    for (size_t i = 0; i < m.vertexCount(); ++i)
    {
        const float x = m.positions[i].x;
        m.colors[i] = vec3(0.5f + 0.4f * x, 0.2f, 0.5f - 0.4f * x);
        m.mask[i] = 0.3f + 0.2f * x;
        const int sl = s.touch(int(i));
        s.slotPeak[size_t(sl)] = 0.5f + x;
        if (size_t(sl) >= s.slotWeight.size())
            s.slotWeight.resize(size_t(sl) + 1, 0);
        s.slotWeight[size_t(sl)] = 2 + x;
    }
    // The point's own values are those of its place before the slide.
    s.finishList = {st.p};
    s.relaxStretched();
    ASSERT_EQ(s.mended, std::vector<int32_t>{st.p});
    const float x = m.positions[size_t(st.p)].x;
    EXPECT_LT(x, st.home.x + dx - 1e-3f);  // it moved
    EXPECT_NEAR(m.colors[size_t(st.p)].x, 0.5f + 0.4f * x, 1e-5f);
    EXPECT_NEAR(m.colors[size_t(st.p)].z, 0.5f - 0.4f * x, 1e-5f);
    EXPECT_NEAR(m.colors[size_t(st.p)].y, 0.2f, 1e-6f);
    EXPECT_NEAR(m.mask[size_t(st.p)], 0.3f + 0.2f * x, 1e-5f);
    const int sl = s.slotOf[size_t(st.p)];
    EXPECT_NEAR(s.slotPeak[size_t(sl)], 0.5f + x, 1e-5f);
    EXPECT_NEAR(s.slotWeight[size_t(sl)], 2 + x, 1e-5f);
    s.end();
}

TEST(RelaxStretched, AMirrorPlanePointStaysOnIt)
{
    for (bool mirror : {true, false})
    {
        SCOPED_TRACE(mirror);
        // The point on x = 0 has its +x edge stretched to 0.8: relaxing pulls
        // it toward +x, unless it is held on the mirror plane.
        Stretched st(vec3(0, 0, 0), vec3());
        Stroke& s = st.s();
        Mesh& m = st.mesh();
        const int right = nearestPoint(m, vec3(0.2f, 0, 0));
        s.touch(right);
        m.positions[size_t(right)].x = 0.8f;
        s.brush.mirror = mirror;
        s.brush.symX = 1;
        s.finishList = {st.p};
        s.relaxStretched();
        ASSERT_EQ(s.relaxPoints.size(), 1u);
        const vec3 now = m.positions[size_t(st.p)];
        if (mirror)
            EXPECT_EQ(now.x, 0.0f);
        else
            EXPECT_GT(now.x, 0.01f);
        s.end();
    }
}

TEST(RelaxStretched, OneAndEightThreadsAgree)
{
    std::vector<vec3> result[2];
    const int threads[2] = {1, 8};
    const int saved = omp_get_max_threads();
    for (int k = 0; k < 2; ++k)
    {
        omp_set_num_threads(threads[k]);
        Rig rig(flatGrid(120, 1), kBrushStandard, vec3(0.01f, 0.01f, 0));
        Stroke& s = rig.s;
        Mesh& m = rig.mesh();
        // Every other point of a checkerboard moved along a varying direction.
        uint32_t h = 12345;
        for (int j = 1; j < 120; ++j)
            for (int i = 1; i < 120; ++i)
            {
                if ((i + j) % 2)
                    continue;
                const int p = j * 121 + i;
                h = h * 1664525u + 1013904223u;
                const float a = float(h >> 8) / float(1 << 24) * 2 * kPi;
                s.touch(p);
                m.positions[size_t(p)] += vec3(std::cos(a), std::sin(a), 0) * (0.8f * 2.0f / 120);
                s.finishList.push_back(p);
            }
        s.relaxStretched();
        EXPECT_GT(s.relaxPoints.size(), 3000u);
        EXPECT_FALSE(s.mended.empty());
        s.finishList.clear();
        result[k] = m.positions;
        s.end();
    }
    omp_set_num_threads(saved);
    ASSERT_EQ(result[0].size(), result[1].size());
    for (size_t i = 0; i < result[0].size(); ++i)
        ASSERT_EQ(result[0][i], result[1][i]) << i;
}

TEST(EvenRims, PlanarStrokesAgreeOnOneAndEightThreads)
{
    // Large enough for the parallel rim pass (over 20000 ring points) and
    // the parallel recut.
    std::vector<vec3> points[2];
    std::vector<Face> faces[2];
    const int threads[2] = {1, 8};
    const int saved = omp_get_max_threads();
    for (int k = 0; k < 2; ++k)
    {
        omp_set_num_threads(threads[k]);
        Mesh m = flatGrid(300, 1.5f);
        for (vec3& p : m.positions)
            p.z = 0.5f * std::exp(-(p.x * p.x + p.y * p.y) / 1.2f) + 0.01f * std::sin(30 * p.x) * std::sin(27 * p.y);
        m.computeNormals();
        m.buildBVH();
        Scene& scene = scratchScene();
        scene.reset(std::move(m));
        BrushSettings b = planarBrush();
        b.radius = 0.8f;
        Stroke s;
        ASSERT_TRUE(s.beginAt(scene, b, vec3(0, 0, 1), 1));
        for (int i = 1; i <= 4; ++i)
            s.moveTo(vec3(0.05f * float(i), 0.02f * float(i), 1), 1);
        s.end();
        const Mesh& r = scene.tools[0]->mesh();
        points[k] = r.positions;
        faces[k] = r.faces;
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(points[0], points[1]);
    EXPECT_EQ(faces[0], faces[1]);
    size_t turned = 0;
    const Mesh grid = flatGrid(300, 1.5f);
    for (size_t f = 0; f < grid.faceCount(); ++f)
        turned += grid.faces[f] != faces[0][f];
    EXPECT_GT(turned, 0u);
}
