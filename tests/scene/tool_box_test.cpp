// The centre and size of the subtool in hand, and setting them on every level.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// Works on its own copy, as m comes by value. The attributes are completed first, then the derived
// data is built.
Mesh built(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

// Starts the box at the first point, so the list must not be empty. Starting at zero would draw
// the origin into the box of a mesh that lies away from it.
void boundsOf(const std::vector<vec3>& points, vec3& lo, vec3& hi)
{
    lo = hi = points[0];
    for (const vec3& p : points)
        growBox(lo, hi, p);
}

void expectNear(vec3 a, vec3 b, float tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

}  // namespace

TEST(SetToolBox, MapsEveryLevelTheMorphTargetAndTheStoredDetail)
{
    // A cube divided twice whose finest level reaches further than level 0,
    // standing on level 0.
    Scene s;
    s.reset(built(testmesh::cube()));
    s.divide(true);
    s.divide(true);
    SubTool& t = *s.tools[0];
    // After two divisions the level in hand is the finest, so this moves a point of level 2; the
    // two lower() calls then return to level 0.
    t.mesh().positions.back() += vec3(0, 0, 3);
    ASSERT_TRUE(s.lower());
    ASSERT_TRUE(s.lower());
    t.morphTarget = t.levels[0].positions;
    t.morphLevel = 0;
    // Dropped so that the count of 1 further down belongs to setToolBox alone.
    s.undoStack.clear();

    vec3 lo, hi;
    t.levels[0].bounds(lo, hi);
    // The map is built from the box of level 0, the level in hand, and then applied to every
    // level. Level 2 has a box of its own and would give other factors.
    const vec3 from = (lo + hi) * 0.5f;
    const vec3 centre(5, 1, -2), size(2, 3, 4);
    const vec3 scale(size.x / (hi.x - lo.x), size.y / (hi.y - lo.y), size.z / (hi.z - lo.z));
    // Takes the points by value, so the mesh is left alone. With a level 0 one unit wide, scale.x
    // is 2, and a point 0.25 to the right of from.x lands at 5 + 0.25 * 2 = 5.5.
    auto mapped = [&](std::vector<vec3> points) {
        for (vec3& p : points)
            p = vec3((p.x - from.x) * scale.x + centre.x, (p.y - from.y) * scale.y + centre.y,
                     (p.z - from.z) * scale.z + centre.z);
        return points;
    };
    // The expected points must be worked out now, because setToolBox overwrites the positions they
    // come from.
    const std::vector<vec3> fine = mapped(t.levels[2].positions);
    const std::vector<vec3> morph = mapped(t.morphTarget);
    vec3 lo2, hi2;
    t.levels[2].bounds(lo2, hi2);
    const std::vector<vec3> level0 = t.levels[0].positions;

    ASSERT_TRUE(s.setToolBox(centre, size));
    expectNear(s.toolCenter(), centre, 1e-5f, "centre");
    expectNear(s.toolSize(), size, 1e-5f, "size");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack[0]->label, "Position and Size");
    // The finest level's bounds grow by the same factors, though they differ.
    vec3 nlo, nhi;
    t.levels[2].bounds(nlo, nhi);
    const vec3 was = hi2 - lo2, now = nhi - nlo;
    expectNear(now, vec3(was.x * scale.x, was.y * scale.y, was.z * scale.z), 1e-4f, "finest size");
    for (size_t i = 0; i < morph.size(); ++i)
        expectNear(t.morphTarget[i], morph[i], 1e-5f, "morph");

    // Stepping up carries none of the move again.
    ASSERT_TRUE(s.higher());
    ASSERT_TRUE(s.higher());
    ASSERT_EQ(t.level, 2);
    for (size_t i = 0; i < fine.size(); ++i)
        expectNear(t.mesh().positions[i], fine[i], 1e-5f, "finest point");

    ASSERT_TRUE(s.undo());
    // Compared exactly: mapping the points back by arithmetic could leave rounding errors, so undo
    // has to bring back the old values themselves.
    EXPECT_EQ(s.tools[0]->levels[0].positions, level0);
}

TEST(SetToolBox, FlatAxesTinySizesSameBoxAndRefusals)
{
    struct Case
    {
        const char* what;
        // A function because the first row asks for the centre of a scene that exists only once
        // the loop below has made it.
        std::function<vec3(Scene&)> centre;
        vec3 size;
        bool done;
        vec3 wantSize;  // checked when done
        int active = 0;
    };
    const float inf = INFINITY;
    // A flat axis has no factor, since 2 / 0 is not finite, so asking for (2, 5, 2) gives (2, 5,
    // 0). Sizes of zero or less are raised to 1e-6, so (0, -3, 1) gives (1e-6, 1e-6, 0).
    const Case cases[] = {
        // grid(2) spans 0..2 in x and y and is flat in z.
        {"the same box", [](Scene& s) { return s.toolCenter(); }, vec3(2, 2, 0), true, vec3(2, 2, 0)},
        {"a flat axis keeps its thickness", [](Scene&) { return vec3(0, 0, 0); }, vec3(2, 5, 2), true,
         vec3(2, 5, 0)},
        {"no size is 1e-6, never mirrored", [](Scene&) { return vec3(1, 1, 0); }, vec3(0, -3, 1), true,
         vec3(1e-6f, 1e-6f, 0)},
        {"a size that is not finite", [](Scene&) { return vec3(1, 1, 0); }, vec3(inf, 1, 1), false, vec3()},
        {"a centre that is not finite", [](Scene&) { return vec3(std::nanf(""), 0, 0); }, vec3(1, 1, 1), false,
         vec3()},
        {"no active subtool", [](Scene&) { return vec3(); }, vec3(1, 1, 1), false, vec3(), -1},
    };
    for (const Case& c : cases)
    {
        Scene s;
        s.reset(built(testmesh::grid(2)));
        s.active = c.active;
        const std::vector<vec3> before = s.tools[0]->mesh().positions;
        const vec3 centre = c.centre(s);
        EXPECT_EQ(s.setToolBox(centre, c.size), c.done) << c.what;
        const std::vector<vec3>& after = s.tools[0]->mesh().positions;
        if (!c.done)
        {
            // A refusal has to come before any change: no undo step, and every point exactly where
            // it was.
            EXPECT_TRUE(s.undoStack.empty()) << c.what;
            EXPECT_EQ(after, before) << c.what;
            if (c.active < 0)
            {
                EXPECT_EQ(s.toolCenter(), vec3()) << c.what;
                EXPECT_EQ(s.toolSize(), vec3()) << c.what;
            }
            continue;
        }
        EXPECT_EQ(s.undoStack.size(), 1u) << c.what;
        vec3 lo, hi;
        boundsOf(after, lo, hi);
        // At this tolerance a width of 0 would also pass for 1e-6. The strict comparisons below
        // rule out a collapsed or mirrored result.
        expectNear(hi - lo, c.wantSize, 1e-6f, c.what);
        expectNear((lo + hi) * 0.5f, centre, 1e-6f, c.what);
        // Point 0 has the smallest x and y, point 8 the largest.
        EXPECT_LT(after[0].x, after[8].x) << c.what;
        EXPECT_LT(after[0].y, after[8].y) << c.what;
    }
}

TEST(SetToolBox, FrozenLevelsMoveAlong)
{
    Scene s;
    s.reset(built(testmesh::grid(2)));
    SubTool& t = *s.tools[0];
    t.frozen = built(testmesh::grid(4));
    t.frozenLevels = 2;
    t.frozenBase = t.mesh().positions;
    ASSERT_TRUE(s.setToolBox(vec3(10, 0, 0), vec3(4, 4, 1)));
    // grid(2) centred on (1, 1, 0) and doubled.
    for (size_t i = 0; i < t.frozenBase.size(); ++i)
        expectNear(t.frozenBase[i], t.mesh().positions[i], 1e-6f, "base");
    // The frozen mesh takes the factor and centre of the level in hand, not of its own box. Its
    // corner (0, 0, 0) goes to ((0 - 1) * 2 + 10, (0 - 1) * 2) = (8, -2), and (4, 4, 0) goes to
    // (16, 6).
    const Mesh& f = t.frozen;
    expectNear(f.positions[0], vec3(8, -2, 0), 1e-5f, "frozen first");
    expectNear(f.positions.back(), vec3(16, 6, 0), 1e-5f, "frozen last");
    // Its hierarchy answers at the new place.
    ASSERT_TRUE(f.hasBVH());
    // The query lies one unit above the moved sheet, so the answer is the point straight below it.
    // That place is outside the old extent of 0 to 4, so a hierarchy left at the old place would
    // not fit it.
    expectNear(f.closestPoint(vec3(12, 2, 1)), vec3(12, 2, 0), 1e-5f, "closest");
}
