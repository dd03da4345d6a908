// Silhouette Box: the subtool rebuilt from its three outlines in one step,
// the ranges of resolution and polish, the refusals that change nothing, a
// box that comes back a box, and the same mesh at any thread count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>
#include <omp.h>

#include "ops/silhouette_solid.h"
#include "ops/volume.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"
#include "tests/solid_fixtures.h"

namespace {

using solidmesh::ball;
using solidmesh::box;

// Loads m as the scene's content, then empties both history stacks, so that a later check of the
// undo stack sees just what the call under test recorded.
void start(Scene& s, Mesh m)
{
    s.reset(std::move(m));
    s.undoStack.clear();
    s.redoStack.clear();
}

// Stricter than comparing vectors: faces must match index for index and positions byte for byte,
// so a difference in the last bit, or 0 against -0, counts as a change. The sizes are compared
// first because memcmp reads as many points from b as a holds.
bool samePoints(const Mesh& a, const Mesh& b)
{
    return a.faces == b.faces && a.positions.size() == b.positions.size() &&
           std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(vec3)) == 0;
}

// The rebuilt mesh of m, and the count the call returned.
Mesh rebuilt(Mesh m, int resolution, float polish, int* count = nullptr)
{
    // A scene of its own for each call keeps one rebuild from affecting the next, and m comes by
    // value, so callers can pass the same source again.
    Scene s;
    start(s, std::move(m));
    const int n = s.silhouetteBox(resolution, polish);
    if (count)
        *count = n;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. A
    // refused rebuild is therefore reported, and the mesh still goes back to the caller.
    EXPECT_GT(n, 0);
    return s.activeTool()->mesh();
}

}  // namespace

TEST(SilhouetteBox, RebuildsTheSubtoolInOneStep)
{
    Scene s;
    Mesh src = ball(vec3(0.1f, 0.2f, -0.1f), 1, 12, 0.2f);
    // Colour, mask and group start away from the 1, 0 and 0 checked after the rebuild, so a value
    // carried over from the source would show.
    for (vec3& c : src.colors)
        c = vec3(0.2f, 0.4f, 0.9f);
    std::fill(src.mask.begin(), src.mask.end(), 0.7f);
    std::fill(src.groups.begin(), src.groups.end(), 5);
    start(s, src);
    s.divide(true);
    ASSERT_EQ(s.activeTool()->levels.size(), 2u);
    // Cleared again after the divide, so that the one step expected further down can come only
    // from the box.
    s.undoStack.clear();
    // A copy, not a reference: the call below replaces the active mesh, and the undo check needs
    // the old one.
    const Mesh before = s.activeTool()->mesh();
    const size_t levelsBefore = s.activeTool()->levels.size();

    const int count = s.silhouetteBox(48, 0.3f);
    ASSERT_GT(count, 0);
    const SubTool& t = *s.activeTool();
    EXPECT_EQ(t.levels.size(), 1u);
    const Mesh& m = t.mesh();
    EXPECT_EQ(int(m.faces.size()), count);
    EXPECT_TRUE(meshcheck::closedTwoManifold(m));
    // A closed mesh can still be inside out; a positive signed volume shows that its faces are
    // wound outwards.
    EXPECT_GT(ops::signedVolume(m), 0);
    for (const vec3& c : m.colors)
        ASSERT_EQ(c, vec3(1, 1, 1));
    for (float k : m.mask)
        ASSERT_EQ(k, 0);
    for (int g : m.groups)
        ASSERT_EQ(g, 0);
    // A negative fourth index marks a triangle. The rebuilt mesh must hold some, but fewer than
    // one face in ten: of 1000 faces, 1 to 99 may be triangles.
    size_t tris = 0;
    for (const Face& f : m.faces)
        tris += f[3] < 0;
    EXPECT_GT(tris, 0u);
    EXPECT_LT(tris * 10, m.faces.size());
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Silhouette Box");

    // From here on the tool is fetched anew, because t and m refer to the state before the undo.
    // Groups get their own check, as samePoints looks only at faces and positions.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.activeTool()->levels.size(), levelsBefore);
    EXPECT_TRUE(samePoints(s.activeTool()->mesh(), before));
    EXPECT_EQ(s.activeTool()->mesh().groups, before.groups);
}

TEST(SilhouetteBox, ResolutionAndPolishAreHeldToTheirRanges)
{
    // A thin rod keeps resolution 400 cheap: 400 cells along x, few across.
    const Mesh rod = box(vec3(-1, -0.012f, -0.015f), vec3(1, 0.012f, 0.015f), 2);
    // The rod is 2 long, so 400 cells are 0.005 each, with about 5 and 6 across. Asking for 1000
    // must give the mesh of 400.
    EXPECT_TRUE(samePoints(rebuilt(rod, 1000, 0.3f), rebuilt(rod, 400, 0.3f)));
    // One step below the limit gives another mesh, which shows that the match above comes from the
    // limit and not from a rod that looks alike at any resolution.
    EXPECT_FALSE(samePoints(rebuilt(rod, 399, 0.3f), rebuilt(rod, 400, 0.3f)));

    const Mesh src = ball(vec3(0, 0, 0), 1, 10, 0.2f);
    EXPECT_TRUE(samePoints(rebuilt(src, 5, 0.3f), rebuilt(src, 8, 0.3f)));
    // The result at polish 0 serves twice: a negative polish must equal it, and the smallest
    // positive one must not.
    const Mesh sharp = rebuilt(src, 24, 0);
    EXPECT_TRUE(samePoints(rebuilt(src, 24, -0.5f), sharp));
    EXPECT_TRUE(samePoints(rebuilt(src, 24, 3), rebuilt(src, 24, 1)));
    EXPECT_FALSE(samePoints(rebuilt(src, 24, 1), rebuilt(src, 24, 0.5f)));
    // A tiny polish still rounds by one cell.
    EXPECT_FALSE(samePoints(rebuilt(src, 24, 0.0001f), sharp));
}

TEST(SilhouetteBox, RadiusOfThePolish)
{
    const float h = 0.05f;
    struct Case
    {
        float polish, r;
    };
    // With size 2 and cell 0.05 the radius is a tenth of size times polish: 0.3 gives 0.06. Polish
    // is held to 0..1 first, so 7 gives the 0.2 of 1, and a positive polish gives at least one
    // cell: 0.0001 would be 0.00002 and becomes 0.05.
    const Case cases[] = {{-1, 0}, {0, 0}, {0.0001f, h}, {0.3f, 0.06f}, {1, 0.2f}, {7, 0.2f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ops::silhouetteRadius(c.polish, 2, h), c.r) << c.polish;
    EXPECT_TRUE(std::isnan(ops::silhouetteRadius(std::nanf(""), 2, h)));
    // Infinity is not held to 1 as 7 is. It comes out as not a number, like a NaN polish, and the
    // scene call refuses both.
    EXPECT_TRUE(std::isnan(ops::silhouetteRadius(INFINITY, 2, h)));
}

TEST(SilhouetteBox, RefusalsChangeNothing)
{
    // Both z bounds are 0, so the box has faces but no thickness.
    Mesh plane = box(vec3(-1, -1, 0), vec3(1, 1, 0), 4);
    struct Case
    {
        const char* what;
        Mesh mesh;
        float polish;
    };
    Case cases[] = {
        {"flat plane", plane, 0.3f},
        {"no faces", Mesh(), 0.3f},
        {"polish not a number", ball(vec3(0, 0, 0), 1, 8), std::nanf("")},
        {"infinite polish", ball(vec3(0, 0, 0), 1, 8), INFINITY},
    };
    for (Case& c : cases)
    {
        Scene s;
        start(s, c.mesh);
        // Taken from the scene and not from the case, so whatever reset does to a mesh on its way
        // in is not mistaken for a change.
        const Mesh before = s.activeTool()->mesh();
        EXPECT_EQ(s.silhouetteBox(32, c.polish), 0) << c.what;
        EXPECT_TRUE(samePoints(s.activeTool()->mesh(), before)) << c.what;
        EXPECT_TRUE(s.undoStack.empty()) << c.what;
    }
    Scene none;
    none.tools.clear();
    EXPECT_EQ(none.silhouetteBox(32, 0.3f), 0);
}

TEST(SilhouetteBox, OpenMeshesAndHiddenPolygonsCountLikeTheWhole)
{
    const Mesh closed = box(vec3(-1, -0.7f, -0.4f), vec3(0.9f, 0.6f, 0.8f), 3);
    const Mesh whole = rebuilt(closed, 32, 0.3f);
    Mesh open = closed;
    // The face and its group go at the same index to keep the two arrays in step, and
    // topologyChanged follows because data derived from the old faces no longer fits.
    open.faces.erase(open.faces.begin() + 4);
    open.groups.erase(open.groups.begin() + 4);
    open.topologyChanged();
    // Guards the setup: were the mesh still closed, the comparison below would prove nothing.
    ASSERT_FALSE(meshcheck::closedAndWound(open));
    // The open border's sides lie on the outline: the same solid, to rounding.
    const Mesh fromOpen = rebuilt(open, 32, 0.3f);
    ASSERT_EQ(fromOpen.faces, whole.faces);
    for (size_t i = 0; i < whole.positions.size(); ++i)
        ASSERT_LT(length(fromOpen.positions[i] - whole.positions[i]), 1e-5f) << i;
    // Sets the hidden bit on every second face and keeps the rest of its group word. Hiding must
    // not alter the outlines at all, hence the exact comparison.
    Mesh hidden = closed;
    for (size_t f = 0; f < hidden.groups.size(); f += 2)
        hidden.groups[f] |= kHiddenBit;
    EXPECT_TRUE(samePoints(rebuilt(hidden, 32, 0.3f), whole));
}

TEST(SilhouetteBox, ClosedOnShapesWithThinPartsAndInnerCorners)
{
    struct Case
    {
        const char* what;
        Mesh mesh;
        float polish;
    };
    // An L of two boxes, two balls joined by a thin bar, a bumpy ball.
    Case cases[] = {
        {"L sharp", solidmesh::joined(box(vec3(-1, -1, -0.3f), vec3(1, -0.4f, 0.3f), 2),
                                      box(vec3(-1, -1, -0.3f), vec3(-0.4f, 1, 0.3f), 2)),
         0},
        {"L round", solidmesh::joined(box(vec3(-1, -1, -0.3f), vec3(1, -0.4f, 0.3f), 2),
                                      box(vec3(-1, -1, -0.3f), vec3(-0.4f, 1, 0.3f), 2)),
         0.6f},
        {"bar", solidmesh::joined(solidmesh::joined(ball(vec3(-1, 0, 0), 0.5f, 10), ball(vec3(1, 0.2f, 0), 0.5f, 10)),
                                  box(vec3(-1, -0.04f, -0.05f), vec3(1, 0.04f, 0.05f), 2)),
         0.4f},
        {"bumpy", ball(vec3(0, 0, 0), 1, 16, 0.25f), 0.3f},
        {"bumpy sharp", ball(vec3(0, 0, 0), 1, 16, 0.25f), 0},
    };
    for (Case& c : cases)
    {
        int count = 0;
        const Mesh m = rebuilt(c.mesh, 48, c.polish, &count);
        EXPECT_EQ(int(m.faces.size()), count) << c.what;
        EXPECT_TRUE(meshcheck::closedTwoManifold(m)) << c.what;
        EXPECT_GT(ops::signedVolume(m), 0) << c.what;
    }
}

TEST(SilhouetteBox, SharpBoxComesBackABox)
{
    // A cube with every face on a cell plane, and a box whose faces lie
    // between cell planes: its top face just above a layer of cell centres,
    // so the side quads of that layer search for the surface next to an
    // outline corner, along a segment that the top face keeps flat.
    struct Case
    {
        const char* what;
        vec3 lo, hi;
    };
    const Case cases[] = {
        {"cube", vec3(-0.6f, -0.4f, -0.5f), vec3(0.6f, 0.8f, 0.7f)},
        {"box", vec3(-1, -0.62f, -0.33f), vec3(0.97f, 0.55f, 0.81f)},
    };
    // Scaled by the cell size, so both boxes are held to the same relative error: the cube's
    // longest side is 1.2, its cell 0.0375 and its tolerance 0.0000375.
    const float tol = 1e-3f;  // in cells
    for (const Case& c : cases)
    {
        const vec3 lo = c.lo, hi = c.hi;
        const Mesh m = rebuilt(box(lo, hi, 2), 32, 0);
        const vec3 ext = hi - lo;
        const float h = std::max({ext.x, ext.y, ext.z}) / 32;
        EXPECT_TRUE(meshcheck::closedTwoManifold(m)) << c.what;
        for (int k = 0; k < 8; ++k)
        {
            // The bits of k choose low or high for x, y and z: k = 5 is high x, low y, high z.
            // Each corner needs a mesh point practically on it, which a rounded edge would not
            // have.
            const vec3 corner(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
            float best = 1e30f;
            for (const vec3& p : m.positions)
                best = std::min(best, length(p - corner));
            EXPECT_LT(best, tol * h) << c.what << " corner " << k;
        }
        // For each point, off is the distance to the nearest of the six face planes, and worst is
        // the largest of these. The planes have no ends, so the bounds check that follows is what
        // keeps points from lying on a plane but outside the box.
        float worst = 0;
        for (const vec3& p : m.positions)
        {
            float off = 1e30f;
            for (int a = 0; a < 3; ++a)
                off = std::min({off, std::fabs(p[a] - lo[a]), std::fabs(p[a] - hi[a])});
            worst = std::max(worst, off);
        }
        EXPECT_LT(worst, tol * h) << c.what << ": every point on a face";
        vec3 blo, bhi;
        m.bounds(blo, bhi);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(blo[a], lo[a], tol * h) << c.what;
            EXPECT_NEAR(bhi[a], hi[a], tol * h) << c.what;
        }
    }
}

TEST(SilhouetteBox, SameMeshAtAnyThreadCount)
{
    const Mesh src = solidmesh::joined(ball(vec3(0, 0, 0), 1, 14, 0.2f), box(vec3(0.5f, -0.2f, -0.3f), vec3(1.4f, 0.2f, 0.2f), 2));
    // The OpenMP thread count outlives the test, so it is saved here and put back before the
    // result is checked.
    const int threads = omp_get_max_threads();
    // Rounded and sharp results are both compared byte for byte, so even a sum taken in another
    // order by the threads would fail.
    for (const float polish : {0.3f, 0.0f})
    {
        omp_set_num_threads(1);
        const Mesh one = rebuilt(src, 40, polish);
        omp_set_num_threads(8);
        const Mesh eight = rebuilt(src, 40, polish);
        omp_set_num_threads(threads);
        EXPECT_TRUE(samePoints(one, eight)) << polish;
    }
}
