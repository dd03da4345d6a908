// The solid builders on cells: MorvMesh with its options, Morv Polish, the
// cutting groups and their cut, the cell booleans and Create Shell; their one
// undo step, and the refusals that change nothing.
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "ops/volume.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"
#include "tests/solid_fixtures.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

using solidmesh::ball;
using solidmesh::joined;

Mesh box(vec3 lo, vec3 hi, int n = 2)
{
    return solidmesh::box(lo, hi, n);
}

void start(Scene& s, Mesh m)
{
    s.reset(std::move(m));
    s.undoStack.clear();
    s.redoStack.clear();
}

const Mesh& level(const Scene& s)
{
    return s.tools[size_t(s.active)]->mesh();
}

bool sameMesh(const Mesh& a, const Mesh& b)
{
    return a.faces == b.faces && a.groups == b.groups && a.positions.size() == b.positions.size() &&
           std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(vec3)) == 0;
}

double meanDistance(const Mesh& m, Mesh reference)
{
    reference.buildBVH();
    double sum = 0;
    for (const vec3& p : m.positions)
        sum += length(reference.closestPoint(p) - p);
    return sum / double(m.positions.size());
}

}  // namespace

TEST(MorvMeshOptions, ProjectBringsTheDetailBackAndBlurEvensIt)
{
    Scene s;
    const Mesh bumpy = ball({0, 0, 0}, 1, 24, 0.15f);
    start(s, bumpy);
    const MorvPolishSet set;
    const int plain = s.morvMeshOpts(48, false, false, 0, false, set);
    ASSERT_GT(plain, 0);
    const Mesh rebuilt = level(s);
    EXPECT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "MorvMesh");
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(sameMesh(level(s), bumpy));

    // Projected without blur: every point back on the old surface.
    ASSERT_EQ(s.morvMeshOpts(48, false, true, -1, false, set), plain);
    const Mesh projected = level(s);
    EXPECT_LT(meanDistance(projected, bumpy), 1e-4);
    EXPECT_GT(meanDistance(rebuilt, bumpy), 10 * meanDistance(projected, bumpy));
    EXPECT_TRUE(s.undo());

    // Blur passes: trunc(min(blur, 1) * 8 + 0.5), none below 0.
    auto run = [&](float blur) {
        EXPECT_GT(s.morvMeshOpts(48, false, true, blur, false, set), 0);
        Mesh m = level(s);
        EXPECT_TRUE(s.undo());
        return m;
    };
    struct Case
    {
        float a, b;
        bool same;
    } cases[] = {{0.06f, -1, true}, {0, -1, true}, {0.1f, 0, false}, {1, 5, true}, {0.9f, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(sameMesh(run(c.a), run(c.b)), c.same) << c.a << " " << c.b;
    EXPECT_GT(meanDistance(run(1), bumpy), meanDistance(projected, bumpy));
}

TEST(MorvMeshOptions, EachGroupAlonePolishAndTheRefusals)
{
    // Two overlapping balls in groups 0 and 1, and an open patch in group 2.
    Mesh patch = prim::plane(1, 4);
    for (vec3& p : patch.positions)
        p += vec3(4, 0, 0);
    patch.ensureAttributes();
    const Mesh two = joined(joined(ball({0, 0, 0}, 1, 16), ball({1, 0, 0}, 1, 16), 1), patch, 2);
    Scene s;
    start(s, two);
    const MorvPolishSet set;
    const int fused = s.morvMeshOpts(40, false, false, 0, false, set);
    ASSERT_GT(fused, 0);
    EXPECT_EQ(level(s).boundaryLoops().size(), 0u);
    ASSERT_TRUE(s.undo());
    const int apart = s.morvMeshOpts(40, true, false, 0, false, set);
    ASSERT_GT(apart, fused);
    const Mesh& m = level(s);
    std::set<int> ids(m.groups.begin(), m.groups.end());
    EXPECT_EQ(ids, (std::set<int>{0, 1}));  // the open patch is left out
    for (const vec3& c : m.colors)
        EXPECT_EQ(c, vec3(1, 1, 1));
    EXPECT_TRUE(meshcheck::closedAndWound(m));
    ASSERT_TRUE(s.undo());

    // Group arrays that do not match the faces take the whole-mesh path.
    Mesh shortGroups = two;
    shortGroups.groups.resize(3);
    start(s, shortGroups);
    s.tools[0]->mesh().groups.resize(3);
    EXPECT_EQ(s.morvMeshOpts(40, true, false, 0, false, set), fused);

    // Polish runs on the result: the same as polishing it afterwards.
    start(s, two);
    ASSERT_GT(s.morvMeshOpts(40, false, false, 0, true, set), 0);
    const Mesh withPolish = level(s);
    ASSERT_TRUE(s.undo());
    ASSERT_GT(s.morvMeshOpts(40, false, false, 0, false, set), 0);
    ASSERT_TRUE(s.morvPolish(set));
    EXPECT_EQ(s.undoStack.back()->label, "Morv Polish");
    EXPECT_TRUE(sameMesh(level(s), withPolish));

    // Refusals: nothing closed per group, values that are not numbers.
    start(s, patch);
    EXPECT_EQ(s.morvMeshOpts(40, true, false, 0, false, set), 0);
    start(s, two);
    MorvPolishSet bad;
    bad.edge = kNaN;
    EXPECT_EQ(s.morvMeshOpts(40, false, false, 0, true, bad), 0);
    EXPECT_EQ(s.morvMeshOpts(40, false, true, kNaN, false, set), 0);
    EXPECT_FALSE(s.morvPolish(bad));
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_TRUE(sameMesh(level(s), two));
    Scene empty;
    empty.tools.clear();
    empty.active = -1;
    EXPECT_EQ(empty.morvMeshOpts(40, false, false, 0, false, set), 0);
    EXPECT_FALSE(empty.morvPolish(set));
}

TEST(MorvPolishScene, OneStepThatUndoes)
{
    Scene s;
    const Mesh rough = ball({0, 0, 0}, 1, 12, 0.1f);
    start(s, rough);
    ASSERT_TRUE(s.morvPolish(MorvPolishSet{}));
    EXPECT_EQ(s.undoStack.size(), 1u);
    EXPECT_FALSE(sameMesh(level(s), rough));
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(sameMesh(level(s), rough));
}

TEST(MorvSub, MarkAndUnmarkCuttingGroups)
{
    // Groups 3 and 5; the faces of group 3 hidden.
    Mesh m = joined(ball({0, 0, 0}, 1, 8), box({0.5f, -0.5f, -0.5f}, {1.5f, 0.5f, 0.5f}), 5);
    const size_t sphereFaces = ball({0, 0, 0}, 1, 8).faces.size();
    for (size_t f = 0; f < sphereFaces; ++f)
        m.groups[f] = 3 | kHiddenBit;
    const size_t cubeFaces = m.faces.size() - sphereFaces;
    Scene s;
    start(s, m);
    auto tool = [&]() -> SubTool& { return *s.tools[0]; };

    EXPECT_EQ(s.groupAsMorvSub(), int(cubeFaces));
    EXPECT_EQ(tool().morvSubIds, (std::vector<int32_t>{6}));
    for (size_t f = sphereFaces; f < m.faces.size(); ++f)
        ASSERT_EQ(tool().mesh().groups[f], 6);
    EXPECT_EQ(tool().mesh().groups[0], 3 | kHiddenBit);
    // Again with only that group showing: plain again, ids as they are.
    EXPECT_EQ(s.groupAsMorvSub(), -1);
    EXPECT_TRUE(tool().morvSubIds.empty());
    EXPECT_EQ(tool().mesh().groups[sphereFaces], 6);
    EXPECT_EQ(s.undoStack.size(), 2u);
    EXPECT_EQ(s.undoStack.back()->label, "Group as MorvMesh Sub");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(tool().morvSubIds, (std::vector<int32_t>{6}));

    // Two groups showing, one already cutting: both merge into a new one, the
    // old id stays listed.
    s.showAll();
    EXPECT_EQ(s.groupAsMorvSub(), int(m.faces.size()));
    EXPECT_EQ(tool().morvSubIds, (std::vector<int32_t>{6, 7}));
    for (int w : tool().mesh().groups)
        ASSERT_EQ(w, 7);

    // Nothing shows, or the new id would not fit: nothing happens.
    struct Case
    {
        int word;
    } cases[] = {{kHiddenBit | 4}, {kGroupMask}};
    for (const Case& c : cases)
    {
        Mesh x = m;
        for (int& w : x.groups)
            w = c.word;
        start(s, x);
        EXPECT_EQ(s.groupAsMorvSub(), 0);
        EXPECT_TRUE(s.undoStack.empty());
        EXPECT_TRUE(s.tools[0]->morvSubIds.empty());
        EXPECT_TRUE(sameMesh(level(s), x));
    }
}

TEST(MorvSub, CutsTheMarkedGroupsOutAndUndoes)
{
    const Mesh sphere = ball({0, 0, 0}, 1, 16);
    const Mesh both = joined(sphere, box({0.3f, -0.5f, -0.5f}, {1.6f, 0.5f, 0.5f}), 1);
    Scene s;
    start(s, both);
    SubTool& t = *s.tools[0];  // until the first step
    // Without marks, or with every face cutting, or with a short group array: nothing.
    EXPECT_EQ(s.morvMeshSub(64), 0);
    t.morvSubIds = {0, 1};
    EXPECT_EQ(s.morvMeshSub(64), 0);
    t.morvSubIds = {1};
    t.mesh().groups.resize(10);
    EXPECT_EQ(s.morvMeshSub(64), 0);
    t.mesh().groups = both.groups;
    EXPECT_TRUE(s.undoStack.empty());

    const int n = s.morvMeshSub(64);
    ASSERT_GT(n, 0);
    EXPECT_EQ(int(level(s).faces.size()), n);
    EXPECT_TRUE(t.morvSubIds.empty());
    EXPECT_TRUE(solidmesh::closedBalanced(level(s)));
    const double v = ops::signedVolume(level(s)), whole = ops::signedVolume(sphere);
    EXPECT_LT(v, whole - 0.3);
    EXPECT_GT(v, 0.5 * whole);
    ASSERT_EQ(s.undoStack.size(), 1u);
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(sameMesh(level(s), both));
    EXPECT_EQ(s.tools[0]->morvSubIds, (std::vector<int32_t>{1}));

    // The plain MorvMesh takes the cut while marks are listed.
    s.remesh(64);
    EXPECT_EQ(int(level(s).faces.size()), n);
    EXPECT_TRUE(s.tools[0]->morvSubIds.empty());
}

TEST(MorvBoolean, AddSubAndOnCells)
{
    const Mesh a = ball({0, 0, 0}, 1, 16), b = box({0.2f, -0.6f, -0.6f}, {1.8f, 0.6f, 0.6f});
    const double va = ops::signedVolume(a), vb = ops::signedVolume(b);
    struct Case
    {
        int op;
        const char* label;
        double lo, hi;  // the result's volume
    } cases[] = {{0, "MorvMesh Add", std::max(va, vb) + 0.2, va + vb - 0.2},
                 {1, "MorvMesh Sub", 0.3 * va, va - 0.3},
                 {2, "MorvMesh And", 0.2, std::min(va, vb) - 0.2}};
    for (const Case& c : cases)
        for (uint8_t keep : {uint8_t(0), uint8_t(1)})
        {
            Scene s;
            start(s, a);
            s.add(b);
            s.active = 0;
            s.undoStack.clear();
            s.boolKeepSolid = keep;
            const int n = s.morvBoolean(c.op, 64);
            ASSERT_GT(n, 0) << c.label;
            EXPECT_EQ(s.active, 0);
            EXPECT_EQ(s.tools.size(), keep ? 2u : 1u);
            if (keep)
            {
                EXPECT_FALSE(s.tools[1]->visible);
            }
            const Mesh& m = level(s);
            EXPECT_EQ(int(m.faces.size()), n);
            EXPECT_TRUE(solidmesh::closedBalanced(m)) << c.label;
            const double v = ops::signedVolume(m);
            EXPECT_GT(v, c.lo) << c.label;
            EXPECT_LT(v, c.hi) << c.label;
            ASSERT_EQ(s.undoStack.size(), 1u);
            EXPECT_EQ(s.undoStack.back()->label, c.label);
            ASSERT_TRUE(s.undo());
            ASSERT_EQ(s.tools.size(), 2u);
            EXPECT_TRUE(sameMesh(s.tools[0]->mesh(), a));
            EXPECT_TRUE(sameMesh(s.tools[1]->mesh(), b));
            EXPECT_TRUE(s.tools[1]->visible);
        }

    // Disjoint And, no subtool below, a bad code: nothing happens.
    Scene s;
    start(s, a);
    s.add(box({3, 3, 3}, {4, 4, 4}));
    s.active = 0;
    s.undoStack.clear();
    EXPECT_EQ(s.morvBoolean(2, 64), 0);
    EXPECT_EQ(s.morvBoolean(7, 64), 0);
    s.active = 1;
    EXPECT_EQ(s.morvBoolean(0, 64), 0);
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_EQ(s.tools.size(), 2u);
}

TEST(CreateShell, HollowsEachThickPart)
{
    const Mesh two = joined(ball({0, 0, 0}, 1, 16), ball({3, 0, 0}, 0.8f, 16), 0);
    Scene s;
    start(s, two);
    const int n = s.morvShell(0.03f, 64);
    ASSERT_GT(n, 0);
    const Mesh shell = level(s);
    EXPECT_EQ(s.undoStack.back()->label, "Create Shell");
    EXPECT_TRUE(meshcheck::closedAndWound(shell));
    const double v = ops::signedVolume(shell), solid = ops::signedVolume(two);
    EXPECT_GT(v, 0);
    EXPECT_LT(v, 0.6 * solid);
    // Four skins: an outer and an inner one per ball. The outer points lie on
    // the old surface, the inner ones a wall's width inside it.
    Mesh reference = two;
    reference.buildBVH();
    vec3 lo, hi;
    two.bounds(lo, hi);
    const float wall = length(hi - lo) * 0.03f;
    size_t on = 0, inside = 0, insideSecond = 0;
    for (const vec3& p : shell.positions)
    {
        const float d = length(reference.closestPoint(p) - p);
        on += d < 1e-4f;
        inside += d > 0.5f * wall;
        insideSecond += d > 0.5f * wall && p.x > 1.5f;
    }
    EXPECT_GT(on, shell.positions.size() / 3);
    EXPECT_GT(inside, shell.positions.size() / 4);
    EXPECT_GT(insideSecond, 0u);
    EXPECT_LT(insideSecond, inside);
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(sameMesh(level(s), two));

    // The thickness clamps to 0.005 .. 0.45 (a wall of 0.45 of the diagonal
    // fills any solid), and the wall is never thinner than a cell.
    struct Case
    {
        float a, b;
        int res;
        bool hollow;
    } cases[] = {{0.001f, 0.005f, 160, true}, {0.9f, 0.45f, 48, false}, {0.0001f, 0.004f, 48, true}};
    for (const Case& c : cases)
    {
        const Mesh cube = box({0, 0, 0}, {1, 1, 1}, 4);
        start(s, cube);
        const int na = s.morvShell(c.a, c.res);
        EXPECT_EQ(na > 0, c.hollow) << c.a;
        const Mesh ma = level(s);
        start(s, cube);
        EXPECT_EQ(s.morvShell(c.b, c.res), na);
        EXPECT_TRUE(sameMesh(level(s), ma));
    }
    {
        // A thicker wall gives a different shell at that resolution.
        start(s, box({0, 0, 0}, {1, 1, 1}, 4));
        const int thin = s.morvShell(0.005f, 160);
        start(s, box({0, 0, 0}, {1, 1, 1}, 4));
        EXPECT_NE(s.morvShell(0.02f, 160), thin);
    }

    // A slab no thicker than two walls, a thickness that is not a number, no subtool.
    const Mesh slab = box({0, 0, 0}, {2, 2, 0.1f});
    start(s, slab);
    EXPECT_EQ(s.morvShell(0.03f, 64), 0);
    EXPECT_EQ(s.morvShell(kNaN, 64), 0);
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_TRUE(sameMesh(level(s), slab));
    Scene none;
    none.tools.clear();
    none.active = -1;
    EXPECT_EQ(none.morvShell(0.1f, 64), 0);
}
