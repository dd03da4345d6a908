// The cloth run's step on small fixtures: rest, held points, the push
// modes, shrink and liquify, collisions with other subtools, the floor and
// itself, the passes and the self collision against their plain walks, a
// free fall against the scheme's closed form, what goes to the display, list
// changes, refusals and thread counts.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "core/prim.h"
#include "scene/scene.h"
#include "tests/features/dyn_fixtures.h"
#include "tests/test_meshes.h"

using dynfix::mesh;

namespace
{
bool refused(const std::string& s) { return s.compare(0, 5, "error") == 0; }

Mesh& level(Scene& s) { return s.activeTool()->mesh(); }

// Scales the active level's points about their centre.
void shrinkBy(Scene& s, float f)
{
    Mesh& m = level(s);
    vec3 c;
    for (vec3 p : m.positions) c += p;
    c = c / float(m.positions.size());
    for (vec3& p : m.positions) p = c + (p - c) * f;
    m.computeNormals();
}

float side(const Mesh& m, int a, int b) { return length(m.positions[size_t(b)] - m.positions[size_t(a)]); }

// Gives every moving point of a started run a velocity of its own, up to
// `speed` along each axis, and returns the positions the step predicts from
// them (no forces).
std::vector<vec3> shaken(Scene& s, vec3 speed)
{
    std::vector<vec3> P = level(s).positions;
    for (size_t i = 0; i < P.size(); ++i) {
        const float t = float(i);
        s.dynVelocity[i] = s.dynPinned[i] ? vec3(0, 0, 0)
                                          : vec3(speed.x * std::sin(t), speed.y * std::cos(1.3f * t),
                                                 speed.z * std::sin(0.7f * t));
        P[i] = P[i] + s.dynVelocity[i] * (1.0f / 60);
    }
    return P;
}

// The constraint passes as the plain walk over the lists in list order.
void listOrderPasses(const Scene& s, std::vector<vec3>& P)
{
    const float f = s.dyn.firmness;
    const bool shrink = s.dyn.allowShrink, expand = s.dyn.allowExpand, liquify = s.dyn.liquify;
    for (int pass = 0; pass < s.dyn.iterations; ++pass)
        for (size_t k = 0; k < s.dynConA.size(); ++k) {
            const size_t a = size_t(s.dynConA[k]), b = size_t(s.dynConB[k]);
            const vec3 d = P[b] - P[a];
            const float L = std::sqrt(dot(d, d)), C = L - s.dynRest[k];
            const bool edge = k < s.dynEdgeCount;
            if ((C > 0 && expand) || (edge && C < 0 && shrink) || (!edge && liquify)) continue;
            const float w = edge ? (liquify ? 0.05f : 0.6f + 0.4f * f) * s.dynStiffness[k] : s.dynStiffness[k] * f;
            const bool ha = s.dynPinned[a], hb = s.dynPinned[b];
            if (ha && hb) continue;
            const float sk = w * C / L;
            if (ha) {
                P[b] -= d * sk;
            } else if (hb) {
                P[a] += d * sk;
            } else {
                P[a] += d * (0.5f * sk);
                P[b] -= d * (0.5f * sk);
            }
        }
}

uint64_t cellKey(int ix, int iy, int iz)
{
    const uint64_t kx = uint32_t(uint32_t(ix) * 73856093u);
    const uint64_t ky = uint32_t(uint32_t(iy) * 19349663u);
    const uint64_t kz = uint32_t(uint32_t(iz) * 83492791u);
    return (kx << 32) ^ (ky << 16) ^ kz;
}

// The self collision as the plain walk: every finite point under its
// cell's key in index order, then each moving point in index order against
// the points after it under the keys of the 27 cells around it.
void selfWalk(Scene& s, std::vector<vec3>& P, float h)
{
    Mesh& m = level(s);
    if (!m.adjacencyCurrent()) m.buildAdjacency();
    auto coord = [&](float v) { return int(std::clamp(std::floor(v / h), -1073741824.0f, 1073741824.0f)); };
    std::unordered_map<uint64_t, std::vector<int>> cells;
    for (size_t i = 0; i < P.size(); ++i)
        if (isFinite(P[i])) cells[cellKey(coord(P[i].x), coord(P[i].y), coord(P[i].z))].push_back(int(i));
    for (size_t i = 0; i < P.size(); ++i) {
        if (s.dynPinned[i] || !isFinite(P[i])) continue;
        const int x = coord(P[i].x), y = coord(P[i].y), z = coord(P[i].z);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const auto at = cells.find(cellKey(x + dx, y + dy, z + dz));
                    if (at == cells.end()) continue;
                    for (int j : at->second) {
                        if (j <= int(i)) continue;
                        const vec3 d = P[size_t(j)] - P[i];
                        const float r2 = dot(d, d);
                        bool joined = false;
                        for (const int* n = m.neighbours(int(i)).begin; n != m.neighbours(int(i)).end; ++n)
                            joined = joined || *n == j;
                        if (!(r2 < h * h) || r2 < 1e-20f || joined) continue;
                        const float r = std::sqrt(r2);
                        const vec3 push = d * (0.5f * (h - r) / r);
                        P[i] -= push;
                        if (!s.dynPinned[size_t(j)]) P[size_t(j)] += push;
                    }
                }
    }
}

// Two cells (0, y, z) whose keys are the same: the same high half of the y
// product, then z values whose products differ only where the y products'
// low halves do.
void cellsSharingAKey(int& y1, int& z1, int& y2, int& z2)
{
    std::unordered_map<uint32_t, int> seen;
    for (int y = 0; y < (1 << 22); ++y) {
        const auto was = seen.emplace(uint32_t(y) * 19349663u >> 16, y);
        if (was.second) continue;
        const int first = was.first->second;
        for (int z = 0; z < 65536; ++z)
            for (int k = 1; k < 8; ++k)
                if (cellKey(0, first, z) == cellKey(0, y, z + 65536 * k)) {
                    y1 = first;
                    y2 = y;
                    z1 = z;
                    z2 = z + 65536 * k;
                    return;
                }
    }
    y1 = y2 = z1 = z2 = 0;
}

// The awkward cloths of the pass and self-collision tests: a grid with a
// triangle over its corner, a sheet folded onto itself with a held row, a
// closed sphere of quads and triangles, the open-seamed bumpy sphere, the
// folded sheet with its points scrambled and a fan around one point.
struct Cloth
{
    const char* name;
    Mesh mesh;
    bool touches = false;  // its points push each other apart
};
std::vector<Cloth> cloths()
{
    std::vector<Cloth> out;
    Mesh corner = testmesh::grid(7);
    corner.mask.assign(corner.positions.size(), 0);
    corner.mask[3] = corner.mask[20] = corner.mask[21] = 1;
    corner.addFace(60, 61, 52, -1, 0);
    corner.topologyChanged();
    out.push_back({"grid with a triangle over its corner", corner});
    // The half beyond x = 0 laid back over the other, a little apart and
    // askew, so the layers touch all over.
    Mesh folded = dynfix::sheet(2, 64, 0);
    const float e = 2.0f / 64;
    folded.mask.assign(folded.positions.size(), 0);
    for (size_t i = 0; i < folded.positions.size(); ++i) {
        vec3& p = folded.positions[i];
        if (p.x > 0) p = vec3(0.37f * e - p.x, 0.4f * e, p.z + 0.21f * e);
        if (p.z < -0.99f) folded.mask[i] = 1;
    }
    folded.topologyChanged();
    out.push_back({"folded sheet", folded, true});
    Mesh ball = prim::sphere(1, 48);
    ball.topologyChanged();
    out.push_back({"closed sphere", ball});
    out.push_back({"bumpy sphere with open seams", testmesh::bumpySphere(24)});
    // The folded sheet with its points in a scrambled order, so each lane's
    // run of points lies all over the cloth and most links wait for another
    // lane.
    {
        const size_t V = folded.positions.size();
        std::vector<int> to(V);
        for (size_t i = 0; i < V; ++i) to[i] = int(i);
        for (size_t i = V - 1; i > 0; --i) std::swap(to[i], to[(i * 7919 + 13) % (i + 1)]);
        Mesh mixed;
        std::vector<vec3> at(V);
        std::vector<float> mask(V);
        for (size_t i = 0; i < V; ++i) {
            at[size_t(to[i])] = folded.positions[i];
            mask[size_t(to[i])] = folded.mask[i];
        }
        for (vec3 p : at) mixed.addVertex(p);
        for (const Face& f : folded.faces)
            mixed.addFace(to[size_t(f[0])], to[size_t(f[1])], to[size_t(f[2])], f[3] < 0 ? -1 : to[size_t(f[3])], 0);
        mixed.mask = mask;
        mixed.topologyChanged();
        out.push_back({"folded sheet, points scrambled", mixed, true});
    }
    // A fan of 4000 triangles around one point: the first point holds a
    // third of the links, so the lanes after the first hold none.
    {
        Mesh fan;
        fan.addVertex(vec3(0, 0, 0));
        const int n = 4000;
        for (int k = 0; k < n; ++k) {
            const float t = 6.2831853f * float(k) / n;
            fan.addVertex(vec3(std::cos(t), 0.01f * float(k % 7), std::sin(t)));
        }
        for (int k = 0; k < n; ++k) fan.addFace(0, 1 + k, 1 + (k + 1) % n, -1, 0);
        fan.topologyChanged();
        out.push_back({"fan around one point", fan});
    }
    return out;
}
}  // namespace

TEST(DynamicsStep, NoStepsStillMarksTheSubtoolChanged)
{
    Scene s;
    dynfix::fill(s, {testmesh::grid(1)});
    ASSERT_FALSE(refused(s.dynStart()));
    s.dynTopSpeed = 0.6f;
    s.modified = 0;
    const int count = s.activeTool()->changeCount;
    EXPECT_EQ(s.dynStep(0), "simulated 0 step(s), 0 in all; the fastest point moves 0.01 polygon sizes a step");
    EXPECT_EQ(s.activeTool()->changeCount, count + 1);
    EXPECT_EQ(s.modified, 1);
    EXPECT_EQ(s.dynSteps, 0);
}

TEST(DynamicsStep, AtRestWithoutForcesNothingMoves)
{
    // The far box's faces at z = 0 and y = 0 lie level with the grid's
    // points: far from the box, they are not behind it.
    Scene s;
    Mesh far = testmesh::cube();
    for (vec3& p : far.positions) p.x += 50;
    far.topologyChanged();
    dynfix::fill(s, {testmesh::grid(4), far});
    s.dyn.gravity = false;
    s.dyn.selfCollision = true;
    const std::vector<vec3> start = level(s).positions;
    for (int k = 0; k < 5; ++k) ASSERT_FALSE(refused(s.dynStep(2)));
    EXPECT_EQ(level(s).positions, start);
    EXPECT_EQ(s.dynVelocity, std::vector<vec3>(start.size(), vec3(0, 0, 0)));
    EXPECT_EQ(s.dynTopSpeed, 0.0f);
    EXPECT_EQ(s.dynSteps, 10);
}

TEST(DynamicsStep, HeldPointsNeverMove)
{
    Scene s;
    Mesh cloth = dynfix::sheet(2, 8, 1.2f);
    cloth.mask.assign(cloth.positions.size(), 0);
    for (size_t i = 0; i < cloth.positions.size(); ++i)
        if (cloth.positions[i].x < 0) cloth.mask[i] = 1;
    dynfix::fill(s, {cloth, prim::sphere(1, 8)});
    s.dyn.selfCollision = true;
    s.dyn.mode = 1;
    for (int k = 0; k < 20; ++k) ASSERT_FALSE(refused(s.dynStep(1)));
    const Mesh& m = level(s);
    float moved = 0;
    for (size_t i = 0; i < m.positions.size(); ++i) {
        if (cloth.mask[i] > 0.5f) {
            EXPECT_EQ(m.positions[i], cloth.positions[i]) << i;
            EXPECT_EQ(s.dynVelocity[i], vec3(0, 0, 0)) << i;
        } else {
            moved = std::max(moved, length(m.positions[i] - cloth.positions[i]));
        }
    }
    EXPECT_GT(moved, 0.05f);
}

TEST(DynamicsStep, ExpandAndContractScaleTheRestLengthsWithinTheirLimits)
{
    struct Case
    {
        int mode;
        float amount;
        float rate;   // per step
        float limit;
    };
    for (const Case& c : {Case{3, 2.5f, 1.01f, 4.0f}, Case{4, 10, 0.96f, 0.25f}}) {
        SCOPED_TRACE(c.mode);
        Scene s;
        dynfix::fill(s, {testmesh::grid(2)});
        s.dyn.gravity = false;
        s.dyn.mode = c.mode;
        (c.mode == 3 ? s.dyn.expandAmount : s.dyn.contractAmount) = c.amount;
        ASSERT_FALSE(refused(s.dynStep(10)));
        EXPECT_NEAR(s.dynRestScale, std::pow(c.rate, 10.0f), 1e-4f);
        // It carries over from call to call, up to its limit.
        ASSERT_FALSE(refused(s.dynStep(5)));
        EXPECT_NEAR(s.dynRestScale, std::pow(c.rate, 15.0f), 1e-4f);
        ASSERT_FALSE(refused(s.dynStep(400)));
        EXPECT_EQ(s.dynRestScale, c.limit);
        // A new start begins at 1 again.
        ASSERT_FALSE(refused(s.dynStart()));
        EXPECT_EQ(s.dynRestScale, 1.0f);
    }
}

TEST(DynamicsStep, ShrinkSparesCompressedEdgesButNotDiagonals)
{
    struct Case
    {
        const char* name;
        Mesh mesh;
        bool shrink;
        float firmness;
        bool grows;
    };
    const Mesh quad = mesh({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 3, 2, 1}});
    const std::vector<Case> cases = {
        {"triangle, shrink on", dynfix::triangle(0), true, 0.4f, false},
        {"triangle, shrink off", dynfix::triangle(0), false, 0.4f, true},
        {"quad, shrink on, no firmness", quad, true, 0, false},
        {"quad, shrink on, firm", quad, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        dynfix::fill(s, {c.mesh});
        s.dyn.gravity = false;
        s.dyn.allowShrink = c.shrink;
        s.dyn.firmness = c.firmness;
        ASSERT_FALSE(refused(s.dynStart()));
        shrinkBy(s, 0.5f);
        const std::vector<vec3> before = level(s).positions;
        const float across = side(level(s), 0, 2);
        ASSERT_FALSE(refused(s.dynStep(1)));
        if (c.grows)
            EXPECT_GT(side(level(s), 0, 2), across * 1.01f);
        else
            EXPECT_EQ(level(s).positions, before);
    }
}

TEST(DynamicsStep, LiquifyLeavesFirmnessOnlyTheDamping)
{
    auto run = [](bool liquify, float firmness, std::vector<vec3>& velocity) {
        Scene s;
        dynfix::fill(s, {mesh({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 3, 2, 1}})});
        s.dyn.gravity = false;
        s.dyn.liquify = liquify;
        s.dyn.firmness = firmness;
        EXPECT_FALSE(refused(s.dynStart()));
        level(s).positions[2] = vec3(1.5f, 0, 1.5f);  // the diagonal pulled long
        EXPECT_FALSE(refused(s.dynStep(1)));
        velocity = s.dynVelocity;
        return level(s).positions;
    };
    std::vector<vec3> soft, firm;
    const std::vector<vec3> a = run(true, 0, soft), b = run(true, 1, firm);
    EXPECT_EQ(a, b);
    for (size_t i = 0; i < soft.size(); ++i) {
        EXPECT_NEAR(firm[i].x, soft[i].x * (0.955f / 0.985f), 1e-5f) << i;
        EXPECT_NEAR(firm[i].z, soft[i].z * (0.955f / 0.985f), 1e-5f) << i;
    }
    EXPECT_NE(a[0], vec3(0, 0, 0));  // the edges still pull a little
    std::vector<vec3> unused;
    EXPECT_NE(run(false, 0, unused), run(false, 1, unused));
}

TEST(DynamicsStep, PointsBehindAnotherSubtoolComeOutToTheSkin)
{
    for (float depth : {0.5f, 5.0f}) {
        SCOPED_TRACE(depth);
        Scene s;
        dynfix::fill(s, {dynfix::triangle(-depth), prim::plane(40, 4)});
        s.dyn.gravity = false;
        const std::vector<vec3> start = level(s).positions;
        ASSERT_FALSE(refused(s.dynStep(1)));
        const float th = 0.35f * s.dynEdgeLength;
        for (size_t i = 0; i < start.size(); ++i) {
            const vec3 p = level(s).positions[i];
            EXPECT_NEAR(p.y, th, 1e-5f) << i;
            EXPECT_FLOAT_EQ(p.x, start[i].x) << i;
            EXPECT_FLOAT_EQ(p.z, start[i].z) << i;
            EXPECT_NEAR(s.dynClearance[i], -(depth + th), 1e-5f);  // 0 less the way it came
        }
    }
}

TEST(DynamicsStep, CorrectionsAreThoseOfListOrder)
{
    // Without gravity, collisions or a mode a step is the prediction from
    // the velocities, the constraint passes and nothing else: replay the
    // passes in list order on the prediction and compare, on cloths big
    // enough to share the passes out, at one, three and eight threads, and
    // at far more threads than cores, where lanes wait for threads that are
    // not running.
    struct Case
    {
        const char* name;
        bool shrink, expand, liquify;
    };
    const int was = omp_get_max_threads();
    for (const Cloth& cloth : cloths())
        for (const Case& c : {Case{"defaults", true, false, false}, Case{"neither", false, false, false},
                              Case{"both", true, true, false}, Case{"liquify", true, false, true}})
            for (int threads : {1, 3, 8, 64}) {
                SCOPED_TRACE(std::string(cloth.name) + ", " + c.name + ", threads " + std::to_string(threads));
                omp_set_num_threads(threads);
                Scene s;
                dynfix::fill(s, {cloth.mesh});
                s.dyn.gravity = false;
                s.dyn.floorCollision = false;
                s.dyn.allowShrink = c.shrink;
                s.dyn.allowExpand = c.expand;
                s.dyn.liquify = c.liquify;
                ASSERT_FALSE(refused(s.dynStart()));
                std::vector<vec3> P = shaken(s, vec3(6, 4, 5));
                listOrderPasses(s, P);
                ASSERT_FALSE(refused(s.dynStep(1)));
                EXPECT_EQ(level(s).positions, P);
            }
    omp_set_num_threads(was);
}

TEST(DynamicsStep, SelfCollisionIsTheIndexOrderWalk)
{
    // With self collision on, the step is the prediction, the passes and
    // the walk over the hashed points in index order, each push seen by the
    // pushes after it. Two of the points of the last cloth lie in different
    // cells under one key.
    std::vector<Cloth> all = cloths();
    {
        int y1, z1, y2, z2;
        cellsSharingAKey(y1, z1, y2, z2);
        ASSERT_NE(y1, y2);
        const float a = 0.1f, h = 0.7f * a;
        auto at = [&](int y, int z, float dx) { return vec3((0.5f + dx) * h, (float(y) + 0.5f) * h, (float(z) + 0.5f) * h); };
        Mesh shared;
        for (vec3 first : {at(y1, z1, 0), at(y2, z2, 0), at(y1, z1, 0.2f)})
            for (vec3 p : {vec3(0, 0, 0), vec3(a, 0, 0), vec3(0.5f * a, 0.866025f * a, 0)}) shared.addVertex(first + p);
        for (int t = 0; t < 3; ++t) shared.addFace(3 * t, 3 * t + 1, 3 * t + 2, -1, 0);
        shared.topologyChanged();
        all.push_back({"three triangles, two cells under one key", shared, true});
    }
    const int was = omp_get_max_threads();
    for (const Cloth& cloth : all)
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(std::string(cloth.name) + ", threads " + std::to_string(threads));
            omp_set_num_threads(threads);
            Scene s;
            dynfix::fill(s, {cloth.mesh});
            s.dyn.gravity = false;
            s.dyn.floorCollision = false;
            s.dyn.selfCollision = true;
            ASSERT_FALSE(refused(s.dynStart()));
            std::vector<vec3> P = shaken(s, vec3(2, 2, 2));
            listOrderPasses(s, P);
            const std::vector<vec3> unpushed = P;
            selfWalk(s, P, 0.7f * s.dynEdgeLength);
            size_t pushed = 0;
            for (size_t i = 0; i < P.size(); ++i) pushed += P[i] != unpushed[i];
            if (cloth.touches) {
                EXPECT_GT(pushed, cloth.mesh.positions.size() / 20);
            }
            ASSERT_FALSE(refused(s.dynStep(1)));
            EXPECT_EQ(level(s).positions, P);
        }
    omp_set_num_threads(was);
}

TEST(DynamicsStep, AStepSendsThePointsNotTheWholeMesh)
{
    // The points move; the faces and the other attributes stay as they were
    // uploaded.
    Scene s;
    dynfix::fill(s, {dynfix::sheet(1, 4, 1)});
    SubTool& t = *s.activeTool();
    ASSERT_FALSE(refused(s.dynStart()));
    t.refreshAll = t.pointsMoved = t.attrsChanged = 0;
    const int count = t.changeCount;
    ASSERT_FALSE(refused(s.dynStep(2)));
    EXPECT_EQ(t.changeCount, count + 1);
    EXPECT_EQ(t.pointsMoved, 1);
    EXPECT_EQ(t.refreshAll, 0);
    EXPECT_EQ(t.attrsChanged, 0);
}

TEST(DynamicsStep, LandingOnTheFloorKeepsHalfTheSidewaysMotion)
{
    // With a clearance of 0 the point is looked up against the other
    // subtools (none here); far from them only the floor counts.
    for (float clearance : {0.0f, 1e30f}) {
        SCOPED_TRACE(clearance);
        Scene s;
        dynfix::fill(s, {dynfix::triangle(0.2f)});
        s.dyn.gravity = false;
        s.dyn.floorAtHeight = true;
        s.dyn.floorHeight = 0;
        ASSERT_FALSE(refused(s.dynStart()));
        s.dynVelocity.assign(3, vec3(6, -30, 3));  // a step moves (0.1, -0.5, 0.05)
        s.dynClearance.assign(3, clearance);
        const std::vector<vec3> start = level(s).positions;
        ASSERT_FALSE(refused(s.dynStep(1)));
        const float th = 0.35f * s.dynEdgeLength;
        for (size_t i = 0; i < 3; ++i) {
            const vec3 p = level(s).positions[i];
            EXPECT_NEAR(p.y, th, 1e-5f);
            EXPECT_NEAR(p.x, start[i].x + 0.05f, 1e-5f);
            EXPECT_NEAR(p.z, start[i].z + 0.025f, 1e-5f);
        }
    }
}

TEST(DynamicsStep, SelfCollisionPushesApartOnlyPointsNotJoinedByAnEdge)
{
    // A triangle with one short side (joined points closer than the contact
    // distance) and a second triangle with a point right over the first's.
    Scene s;
    dynfix::fill(s, {mesh({{0, 0, 0}, {0.1f, 0, 0}, {0, 0, 1}, {0, 0.05f, 1}, {1, 0.05f, 2}, {-1, 0.05f, 2}},
                          {{0, 1, 2, -1}, {3, 4, 5, -1}})});
    s.dyn.gravity = false;
    s.dyn.selfCollision = true;
    ASSERT_FALSE(refused(s.dynStep(1)));
    const Mesh& m = level(s);
    const float h = 0.7f * s.dynEdgeLength;
    EXPECT_FLOAT_EQ(side(m, 0, 1), 0.1f);
    EXPECT_NEAR(side(m, 2, 3), h, 1e-5f);
    // Off, they pass through each other.
    Scene off;
    dynfix::fill(off, {mesh({{0, 0, 0}, {0.1f, 0, 0}, {0, 0, 1}, {0, 0.05f, 1}, {1, 0.05f, 2}, {-1, 0.05f, 2}},
                            {{0, 1, 2, -1}, {3, 4, 5, -1}})});
    off.dyn.gravity = false;
    ASSERT_FALSE(refused(off.dynStep(1)));
    EXPECT_NEAR(side(level(off), 2, 3), 0.05f, 1e-6f);
}

TEST(DynamicsStep, LoneTriangleFallsAsTheSchemeSays)
{
    Scene s;
    dynfix::fill(s, {dynfix::triangle(100)});
    s.dyn.floorCollision = false;
    ASSERT_FALSE(refused(s.dynStart()));
    const double e = s.dynEdgeLength, dt = 1.0 / 60, damping = 0.985 - 0.03 * 0.4;
    const double g = -9.8 * 12 * e, cap = 40 * e;
    double y = 100, v = 0;
    std::string answer;
    for (int k = 1; k <= 120; ++k) {
        answer = s.dynStep(1);
        ASSERT_FALSE(refused(answer));
        y += dt * (v + dt * g);
        v = std::max((v + dt * g) * damping, -cap);
        const Mesh& m = level(s);
        for (size_t i = 0; i < 3; ++i) ASSERT_NEAR(m.positions[i].y, y, 2e-3) << k;
        ASSERT_NEAR(s.dynVelocity[0].y, v, 1e-3 * cap) << k;
        ASSERT_NEAR(s.dynTopSpeed, std::fabs(v), 1e-3 * cap) << k;
        // A rigid fall: the sides keep their lengths.
        ASSERT_NEAR(side(m, 0, 1), 0.3, 1e-5) << k;
        ASSERT_NEAR(side(m, 1, 2), 0.5, 1e-5) << k;
        ASSERT_NEAR(side(m, 2, 0), 0.4, 1e-5) << k;
    }
    EXPECT_EQ(v, -cap);  // the speed limit was reached
    EXPECT_EQ(answer, "simulated 1 step(s), 120 in all; the fastest point moves 0.667 polygon sizes a step");
}

TEST(DynamicsStep, ChangedPointCountIsRefusedUntilStopped)
{
    Scene s;
    dynfix::fill(s, {testmesh::grid(2)});
    ASSERT_FALSE(refused(s.dynStep(1)));
    Mesh& m = level(s);
    m.addVertex(vec3(5, 5, 5));
    m.ensureAttributes();
    const std::vector<vec3> before = m.positions;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(s.dynStep(3), "error: the subtool's points changed: run the simulation again");
        EXPECT_EQ(level(s).positions, before);
        EXPECT_EQ(s.dynSteps, 1);
    }
    s.dynStop();
    ASSERT_FALSE(refused(s.dynStep(1)));
    EXPECT_EQ(s.dynVelocity.size(), before.size());
    EXPECT_EQ(s.undoStack.size(), 2u);  // each start recorded its step
}

TEST(DynamicsStep, SameResultOnOneAndEightThreads)
{
    // Also on eight threads asked for inside a parallel region, where the
    // team the passes were shared out for cannot be had.
    auto run = [](int threads, bool inside) {
        omp_set_num_threads(threads);
        Scene s;
        dynfix::fill(s, {dynfix::sheet(3, 150, 1.4f), testmesh::bumpySphere(16)});
        s.dyn.selfCollision = true;
        s.dyn.mode = 2;
        auto steps = [&] {
            for (int k = 0; k < 12; ++k) EXPECT_FALSE(refused(s.dynStep(1)));
        };
        if (inside) {
#pragma omp parallel num_threads(2)
            {
#pragma omp single
                steps();
            }
            EXPECT_EQ(s.dynLanes.lanes, threads);
        } else {
            steps();
        }
        std::vector<vec3> out = level(s).positions;
        out.insert(out.end(), s.dynVelocity.begin(), s.dynVelocity.end());
        return out;
    };
    const int was = omp_get_max_threads();
    const std::vector<vec3> one = run(1, false), eight = run(8, false), nested = run(8, true);
    omp_set_num_threads(was);
    ASSERT_GT(one.size(), 2 * 20000u);  // predicted on several threads
    EXPECT_EQ(one, eight);
    EXPECT_EQ(one, nested);
}

TEST(DynamicsStep, ListChangesAreCheckedAtEveryStep)
{
    auto box = [](float x) {
        Mesh m = testmesh::cube();
        for (vec3& p : m.positions) p.x += x;
        m.topologyChanged();
        return m;
    };
    {
        SCOPED_TRACE("another subtool moved into the simulated one's place");
        Scene s;
        dynfix::fill(s, {dynfix::triangle(3), box(0)});
        ASSERT_FALSE(refused(s.dynStep(1)));
        std::swap(s.tools[0], s.tools[1]);
        ASSERT_FALSE(refused(s.dynStep(1)));
        EXPECT_EQ(s.dynToolRef, s.tools[0].get());
        EXPECT_EQ(s.dynSteps, 1);
        EXPECT_EQ(s.dynOthers, (std::vector<int32_t>{1}));
        EXPECT_EQ(s.undoStack.size(), 2u);
    }
    {
        SCOPED_TRACE("an other subtool deleted, another moved up");
        Scene s;
        dynfix::fill(s, {dynfix::triangle(3), box(0), box(5)});
        ASSERT_FALSE(refused(s.dynStep(1)));
        const SubTool* kept = s.tools[2].get();
        s.active = 1;
        s.remove();
        s.active = 0;
        ASSERT_FALSE(refused(s.dynStep(1)));
        EXPECT_EQ(s.dynSteps, 2);  // not started afresh
        EXPECT_EQ(s.dynOthers, (std::vector<int32_t>{1}));
        EXPECT_EQ(s.dynOtherRefs, (std::vector<const SubTool*>{kept}));
    }
    {
        SCOPED_TRACE("the simulated subtool deleted");
        Scene s;
        dynfix::fill(s, {dynfix::triangle(3), box(0)});
        ASSERT_FALSE(refused(s.dynStep(1)));
        s.remove();
        EXPECT_EQ(s.dynReady, 0);
        EXPECT_EQ(s.dynSimulated(), nullptr);
        ASSERT_FALSE(refused(s.dynStep(1)));
        EXPECT_EQ(s.dynToolRef, s.activeTool());
        EXPECT_EQ(s.dynSteps, 1);
    }
}

TEST(DynamicsStep, UndoAndRedoStopTheRun)
{
    Scene s;
    dynfix::fill(s, {dynfix::sheet(1, 4, 1), prim::sphere(0.5f, 6)});
    const std::vector<vec3> start = level(s).positions;
    ASSERT_FALSE(refused(s.dynStep(30)));
    s.dynRunning = 1;
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.status, "Undo: Dynamics");
    EXPECT_EQ(s.dynRunning, 0);
    EXPECT_EQ(s.dynReady, 0);
    EXPECT_EQ(level(s).positions, start);
    s.dynReady = 1;
    s.dynRunning = 1;
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.dynRunning, 0);
    EXPECT_EQ(s.dynReady, 0);
    EXPECT_NE(level(s).positions, start);
}

TEST(DynamicsStep, PredictionsOutOfRangeAreSafe)
{
    // A point sent to infinity is put back with no speed; one sent very far
    // (but finitely) stays out of the int range of the cells without harm.
    for (float speed : {std::numeric_limits<float>::infinity(), 1e36f}) {
        SCOPED_TRACE(speed);
        Scene s;
        dynfix::fill(s, {testmesh::grid(3), prim::plane(10, 2)});
        s.dyn.selfCollision = true;
        ASSERT_FALSE(refused(s.dynStart()));
        const vec3 start = level(s).positions[5];
        s.dynVelocity[5] = vec3(speed, 0, 0);
        ASSERT_FALSE(refused(s.dynStep(1)));
        const Mesh& m = level(s);
        for (size_t i = 0; i < m.positions.size(); ++i) {
            EXPECT_TRUE(isFinite(m.positions[i])) << i;
            EXPECT_TRUE(isFinite(s.dynVelocity[i])) << i;
        }
        if (std::isinf(speed)) {
            EXPECT_EQ(m.positions[5], start);
            EXPECT_EQ(s.dynVelocity[5], vec3(0, 0, 0));
        }
    }
}
