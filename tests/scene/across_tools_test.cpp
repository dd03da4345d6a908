// Remesh All and Project All over the subtool list.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// Takes the mesh by value, so callers can move one in or leave a copy. Call it once the positions
// are final: the call to topologyChanged derives tables and normals from them, and later edits to
// the positions would leave those out of step.
Mesh built(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

Mesh sphereAt(vec3 c, float r, int n)
{
    Mesh m = prim::sphere(r, n);
    for (vec3& p : m.positions)
        p += c;
    return built(std::move(m));
}

// Appends a subtool without an undo step.
SubTool& addTool(Scene& s, Mesh m, const std::string& name, bool visible = true)
{
    // The scene holds subtools by unique_ptr, so the returned reference stays good when later
    // calls grow s.tools. Pushing straight onto the list bypasses the scene's own append, which
    // would leave an "Append" step on the undo stack.
    auto t = std::make_unique<SubTool>();
    t->name = name;
    t->setMesh(std::move(m));
    t->visible = visible;
    s.tools.push_back(std::move(t));
    return *s.tools.back();
}

// A scene of the given subtools, none recorded, the first active.
void only(Scene& s, Mesh first, const std::string& name)
{
    s.reset(std::move(first));
    s.tools[0]->name = name;
    // With the stack emptied here, a test can read an undo stack of size 1 as the work of the one
    // call it checks, and an empty stack as nothing recorded.
    s.undoStack.clear();
}

}  // namespace

// The two visible spheres have radius 1 and centres at x = -0.8 and 0.8, so they overlap from x =
// -0.2 to 0.2 and the result is a skin over both. The list order is Left, Bare, Hidden, Right,
// which puts the result at index 4.
TEST(RemeshAll, GroupsBySourceSkipsHiddenAndEmptySubtoolsAndAddsTheResultLast)
{
    Scene s;
    only(s, sphereAt(vec3(-0.8f, 0, 0), 1, 12), "Left");
    Mesh bare;  // points without polygons
    bare.addVertex(vec3(0, 0, 0));
    bare.ensureAttributes();
    addTool(s, std::move(bare), "Bare");
    addTool(s, sphereAt(vec3(0, 4, 0), 1, 12), "Hidden", false);
    addTool(s, sphereAt(vec3(0.8f, 0, 0), 1, 12), "Right");
    // Index 2 is the subtool named Hidden. Appending the result at the end leaves the earlier
    // indices valid, so the active index must still be 2 after the call and again after the undo.
    s.active = 2;  // a hidden subtool in hand stays in hand
    s.modified = 0;

    const int n = s.remeshAll(40, 0.2f, true);
    ASSERT_GT(n, 0);
    ASSERT_EQ(s.tools.size(), 5u);
    const Mesh& r = s.tools[4]->mesh();
    EXPECT_EQ(s.tools[4]->name, "Remesh");
    EXPECT_EQ(int(r.faces.size()), n);
    EXPECT_EQ(s.active, 2);
    EXPECT_EQ(s.tools[2]->name, "Hidden");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Append");

    // The empty subtool takes no number: Right is source 2.
    int left = 0, right = 0;
    // Left reaches x = 0.2 and Right starts at x = -0.2, so a face centre more than 0.3 from the
    // middle can belong to one sphere alone and its group is certain. Nearer the seam either
    // number is accepted.
    for (size_t f = 0; f < r.faces.size(); ++f)
    {
        const vec3 c = r.faceCenter(int(f));
        const int word = r.groups[f];
        ASSERT_TRUE(word == 1 || word == 2) << word;
        if (std::fabs(c.x) > 0.3f)
        {
            EXPECT_EQ(word, c.x < 0 ? 1 : 2) << c.x;
        }
        (word == 1 ? left : right) += 1;
    }
    // The loop would also pass if one sphere had been left out of the result, so both counts must
    // be above zero.
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    // The visible spheres end at y = 1 and the hidden one starts at y = 3, so a limit of 2 tells
    // them apart.
    for (const vec3& p : r.positions)
        ASSERT_LT(p.y, 2.0f) << "the hidden sphere was skinned";
    // Attributes per point and face; the sources are as they were.
    EXPECT_EQ(r.colors.size(), r.positions.size());
    EXPECT_EQ(r.mask.size(), r.positions.size());
    // The group numbers belong to the result. The sources must keep group 0 on their faces.
    EXPECT_EQ(s.tools[0]->mesh().groups, std::vector<int>(s.tools[0]->mesh().faces.size(), 0));

    EXPECT_TRUE(s.undo());
    EXPECT_EQ(s.tools.size(), 4u);
    EXPECT_EQ(s.active, 2);
}

TEST(RemeshAll, OneGroupForOneSourceOrATieAndNothingWithoutAVisiblePolygon)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> build;
        // Passed on as the third argument of remeshAll. Every row that adds a result expects group
        // 1 on all its faces, whether the switch is on with a single winner or off.
        bool groups;
        bool added;
    };
    const Case cases[] = {
        {"one visible subtool", [](Scene& s) { only(s, sphereAt(vec3(), 1, 10), "A"); }, true, true},
        {"two subtools in one place: the first wins",
         [](Scene& s) {
             only(s, sphereAt(vec3(), 1, 10), "A");
             // B lies exactly on A, so no polygon is nearer to one than to the other. The tie goes
             // to the earlier source, and number 2 must not appear.
             addTool(s, sphereAt(vec3(), 1, 10), "B");
         },
         true, true},
        {"groups off", [](Scene& s) {
             only(s, sphereAt(vec3(-0.8f, 0, 0), 1, 10), "A");
             // With groups on, two spheres placed like these would give groups 1 and 2. With the
             // switch off the same layout must give 1 throughout.
             addTool(s, sphereAt(vec3(0.8f, 0, 0), 1, 10), "B");
         },
         false, true},
        {"every subtool hidden", [](Scene& s) {
             only(s, sphereAt(vec3(), 1, 10), "A");
             s.tools[0]->visible = false;
         },
         true, false},
    };
    for (const Case& c : cases)
    {
        Scene s;
        c.build(s);
        const size_t before = s.tools.size();
        const int n = s.remeshAll(24, 0, c.groups);
        if (!c.added)
        {
            EXPECT_EQ(n, 0) << c.what;
            EXPECT_EQ(s.tools.size(), before) << c.what;
            EXPECT_TRUE(s.undoStack.empty()) << c.what;
            // Without a result, tools.back() is still a source, so the checks below would read the
            // wrong mesh.
            continue;
        }
        ASSERT_GT(n, 0) << c.what;
        const Mesh& r = s.tools.back()->mesh();
        EXPECT_EQ(r.groups, std::vector<int>(r.faces.size(), 1)) << c.what;
    }
}

// The limits are tested by comparison: one scene is asked for a value outside the range and a
// second for the limit itself. Equal faces and exactly equal positions show that 4 was treated as
// 8, and 1000 as 512.
TEST(RemeshAll, ResolutionIsHeldTo8Through512)
{
    // A rod 32 long and 1 thick keeps the finest grid small.
    Mesh rod = prim::cube(1, 2);
    for (vec3& p : rod.positions)
        p.x *= 32;
    // The derived data is made after the stretch, because it depends on the positions.
    rod = built(std::move(rod));
    struct Case
    {
        Mesh mesh;
        int asked, used;
    };
    const Case cases[] = {{sphereAt(vec3(), 1, 8), 4, 8}, {rod, 1000, 512}};
    for (const Case& c : cases)
    {
        Scene a, b;
        only(a, c.mesh, "A");
        only(b, c.mesh, "B");
        ASSERT_GT(a.remeshAll(c.asked, 0, false), 0) << c.asked;
        ASSERT_GT(b.remeshAll(c.used, 0, false), 0) << c.used;
        EXPECT_EQ(a.tools.back()->mesh().faces, b.tools.back()->mesh().faces) << c.asked;
        EXPECT_EQ(a.tools.back()->mesh().positions, b.tools.back()->mesh().positions) << c.asked;
    }
}

TEST(RemeshAll, PolishPassesFollowTheAmount)
{
    Scene plain;
    only(plain, sphereAt(vec3(), 1, 12), "A");
    // An amount below zero gives no passes, so this mesh serves as the unpolished base. The first
    // row compares it with amount 0, which must give the same points.
    ASSERT_GT(plain.remeshAll(24, -1, false), 0);
    const Mesh& unpolished = plain.tools.back()->mesh();
    // The passes are ten times the amount, rounded to the nearest whole number and held to 0
    // through 10: 0.04 gives 0.4 and so 0, 0.05 gives 0.5 and so 1, and 3 gives 30 and so 10.
    const std::pair<float, int> cases[] = {{0, 0}, {0.04f, 0}, {0.05f, 1}, {0.5f, 5}, {1, 10}, {3, 10}};
    for (const auto& c : cases)
    {
        Scene s;
        only(s, sphereAt(vec3(), 1, 12), "A");
        ASSERT_GT(s.remeshAll(24, c.first, false), 0) << c.first;
        // A copy, since relax changes the mesh it is given and later rows must start from the same
        // unpolished points.
        Mesh expected = unpolished;
        if (c.second > 0)
            ops::relax(expected, c.second, 0.5f, false);
        EXPECT_EQ(s.tools.back()->mesh().positions, expected.positions) << c.first;
    }
}

namespace {

// A square at height z over [x0, x1] x [y0, y1], either side facing.
Mesh square(float z, float x0, float x1, float y0, float y1)
{
    Mesh m;
    m.addVertex(vec3(x0, y0, z));
    m.addVertex(vec3(x1, y0, z));
    m.addVertex(vec3(x1, y1, z));
    m.addVertex(vec3(x0, y1, z));
    // The corners run counter-clockwise seen from +z. The squares are used both above and below
    // the grid, so a projection must accept a surface from either side.
    m.addFace(0, 1, 2, 3, 0);
    return built(std::move(m));
}

Mesh cover(float z)
{
    // The grid's points lie at x and y of 0, 1 and 2, so the square reaches 1 beyond them on each
    // side and every ray along z meets it well inside its border.
    return square(z, -1, 3, -1, 3);
}

struct ProjectArgs
{
    // The distance is a share of half the active mesh's diagonal. The default of 0.2 reaches 0.2 *
    // 1.414 = 0.283 on the grid, enough for targets at 0.1 and -0.05 but not at 1.
    float distance = 0.2f, mean = 0, blur = 0, shell = 0;
    bool farthest = false, outer = false, inner = false;
};

// Runs Project All with the flat 2 x 2 grid (z = 0, normals +z, half its
// diagonal sqrt 2) in hand.
int project(Scene& s, const ProjectArgs& a)
{
    return s.projectAll(a.distance, a.mean, a.blur, a.shell, a.farthest, a.outer, a.inner);
}

}  // namespace

TEST(ProjectAll, TravelsReachMasksBlurAndMean)
{
    const float half = std::sqrt(2.0f);
    // The ray starts reach / 1000 behind the point, and the point ends that
    // far beyond the surface it meets.
    const float st = 0.2f * half / 1000;
    const float nan = std::nanf("");
    struct Case
    {
        const char* what;
        std::vector<Mesh> targets;
        ProjectArgs args;
        // The expected return value counts points that found a surface. Points moved by the blur
        // alone do not count, and masked points that found one do. Zero also means the scene must
        // be left untouched.
        int hits;
        std::function<float(int point)> z;  // NaN: not checked
        bool hideTargets = false;
        int active = 0;
        bool masked = false;  // point 4 fully, point 0 half
    };
    ProjectArgs outer;
    outer.outer = true;
    ProjectArgs inner;
    inner.inner = true;
    ProjectArgs both;
    both.outer = both.inner = true;
    ProjectArgs farthest;
    farthest.farthest = true;
    // Looking outward alone, a point at z = 0 would miss a surface at -0.05, as the first row
    // shows. The shell must bring that surface into view.
    ProjectArgs shell = outer;
    shell.shell = 0.05f;
    ProjectArgs none;
    none.distance = 0;
    // The distance is held to 1, a reach of 1.414 on this grid. A surface at 1.3 is therefore met
    // and one at 1.5 is not, though an unlimited 5 would reach 7.07.
    ProjectArgs wide;
    wide.distance = 5;
    ProjectArgs blur;
    blur.distance = 1;
    blur.blur = 0.1f;
    // The right column meets the square at 0.3 and the other six points the one at 0.1, so the
    // average is (3 * 0.3 + 6 * 0.1) / 9 = 0.167 plus the small overshoot. Mean 1 brings the right
    // column down to that and does not raise the others.
    ProjectArgs mean;
    mean.distance = 0.5f;
    mean.mean = 1;
    // The overshoot grows with the reach, so the rows with a distance other than 0.2 need their
    // own: about 0.0014 at distance 1 and 0.0007 at 0.5. The blur row places its squares lower by
    // this amount, which makes the travel exactly 1 and point 0's average (0 + 1 + 1) / 3.
    const float stWide = half / 1000, stMean = 0.5f * half / 1000;
    const Case cases[] = {
        {"outward only", {cover(0.1f), cover(-0.05f)}, outer, 9, [&](int) { return 0.1f + st; }},
        {"inward only", {cover(0.1f), cover(-0.05f)}, inner, 9, [&](int) { return -(0.05f + st); }},
        {"both ways: the nearer", {cover(0.1f), cover(-0.05f)}, ProjectArgs(), 9, [&](int) { return -(0.05f + st); }},
        {"both switches on: both ways", {cover(0.1f), cover(-0.05f)}, both, 9, [&](int) { return -(0.05f + st); }},
        {"farthest: the farther", {cover(0.1f), cover(-0.05f)}, farthest, 9, [&](int) { return 0.1f + st; }},
        {"a shell finds the surface behind the point", {cover(-0.05f)}, shell, 9,
         [&](int) { return -0.05f + st; }},
        {"out of reach", {cover(1)}, ProjectArgs(), 0, [](int) { return 0.0f; }},
        {"a hidden target takes no part", {cover(0.1f)}, ProjectArgs(), 0, [](int) { return 0.0f; }, true},
        {"no active subtool", {cover(0.1f)}, ProjectArgs(), 0, [](int) { return 0.0f; }, false, -1},
        {"distance 0 reaches 0.001", {cover(0.1f)}, none, 0, [](int) { return 0.0f; }},
        {"distance 5 reaches 1", {cover(1.3f)}, wide, 9, [&](int) { return 1.3f + stWide; }},
        {"and no further", {cover(1.5f)}, wide, 0, [](int) { return 0.0f; }},
        {"masked points hold back", {cover(0.1f)}, ProjectArgs(), 9,
         [&](int p) { return p == 4 ? 0.0f : p == 0 ? 0.5f * (0.1f + st) : 0.1f + st; }, false, 0, true},
        // Point 0 at the corner finds nothing; its two neighbours travel 1.
        {"one blur pass", {square(1 - stWide, 0.5f, 3, -1, 3), square(1 - stWide, -1, 0.5f, 0.5f, 3)}, blur, 8,
         [&](int p) { return p == 0 ? 2.0f / 3.0f : nan; }},
        {"mean 1 holds travels to the average", {square(0.3f, 1.5f, 3, -1, 3), square(0.1f, -1, 1.5f, -1, 3)}, mean,
         9, [&](int p) { return p % 3 == 2 ? (3 * (0.3f + stMean) + 6 * (0.1f + stMean)) / 9 : 0.1f + stMean; }},
    };
    for (const Case& c : cases)
    {
        Scene s;
        only(s, built(testmesh::grid(2)), "Grid");
        for (const Mesh& m : c.targets)
            addTool(s, m, "Target", !c.hideTargets);
        // A pending redo step and a clean document.
        s.maskAll();
        // maskAll records a step and the undo moves it to the redo stack, leaving the points
        // unmasked. A refused projection must keep that redo step, while a successful one must
        // drop it.
        s.undo();
        s.modified = 0;
        Mesh& g = s.tools[0]->mesh();
        if (c.masked)
        {
            g.mask[4] = 1;
            g.mask[0] = 0.5f;
        }
        s.active = c.active;
        const std::vector<vec3> before = g.positions;

        EXPECT_EQ(project(s, c.args), c.hits) << c.what;
        for (int p = 0; p < 9; ++p)
        {
            const float z = c.z(p);
            if (!std::isnan(z))
            {
                EXPECT_NEAR(g.positions[size_t(p)].z, z, 1e-5f) << c.what << " point " << p;
            }
            // The grid's normals point along z, so a projected point may change in z alone and x
            // must match bit for bit.
            EXPECT_EQ(g.positions[size_t(p)].x, before[size_t(p)].x) << c.what;
        }
        if (c.hits == 0)
        {
            EXPECT_TRUE(s.undoStack.empty()) << c.what;
            EXPECT_EQ(s.redoStack.size(), 1u) << c.what;
            EXPECT_EQ(s.modified, 0) << c.what;
            EXPECT_EQ(g.positions, before) << c.what;
            continue;
        }
        ASSERT_EQ(s.undoStack.size(), 1u) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, "Project All") << c.what;
        EXPECT_TRUE(s.redoStack.empty()) << c.what;
        EXPECT_TRUE(s.undo()) << c.what;
        EXPECT_EQ(s.tools[0]->mesh().positions, before) << c.what;
    }
}

TEST(ProjectAll, OneThreadAndEightAgree)
{
    auto run = [](int threads) {
        Scene s;
        only(s, testmesh::bumpySphere(24), "Old");
        // One target lies slightly outside the old surface and one slightly inside, so points have
        // candidates in both directions.
        for (float k : {1.01f, 0.97f})
        {
            Mesh m = testmesh::bumpySphere(16);
            for (vec3& p : m.positions)
                p *= k;
            addTool(s, built(std::move(m)), "New");
        }
        // The thread count outlives this scene, so it is put back before the lambda returns and
        // later tests run with the count they started with.
        const int was = omp_get_max_threads();
        omp_set_num_threads(threads);
        const int hits = s.projectAll(0.2f, 0.5f, 0.1f, 0, false, false, false);
        omp_set_num_threads(was);
        EXPECT_GT(hits, 0);
        return std::make_pair(hits, s.tools[0]->mesh().positions);
    };
    const auto one = run(1);
    const auto eight = run(8);
    EXPECT_EQ(one.first, eight.first);
    // The positions are compared exactly. With mean and blur both switched on, any sum whose order
    // depended on how the threads share the points could differ in the last bits and fail here.
    EXPECT_EQ(one.second, eight.second);
}
