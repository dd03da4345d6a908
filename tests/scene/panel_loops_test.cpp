// Panel Loops on the active subtool: counts of faces and points, heights and
// insets of the rings, shared feet, new polygroups, closed double-sided
// panels, hidden polygons, refusals without a step, and undo.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "tests/scene/loop_fixtures.h"

namespace
{
using looptest::built;

// The argument becomes the whole group word of each face, so the refusal cases can pass kHiddenBit
// to hide every polygon or kGroupMask to use up the highest id.
Mesh grid(int n, int group = 0)
{
    Mesh m = testmesh::grid(n);
    m.groups.assign(m.faces.size(), group);
    return built(m);
}

// Two groups on a 4x4 grid: x < 2 is 1, the rest 2.
Mesh twoGroups()
{
    Mesh m = grid(4);
    // Cell centres lie at x = 0.5, 1.5, 2.5 and 3.5, so each group gets two columns of four
    // polygons and the groups meet on the line x = 2.
    for (size_t f = 0; f < m.faces.size(); ++f)
        m.groups[f] = m.faceCenter(int(f)).x < 2 ? 1 : 2;
    return m;
}

// Points within 1e-4 of p.
int pointsAt(const Mesh& m, vec3 p)
{
    // Coincident points count separately: 1 means the point exists and is shared, more than 1 that
    // several copies lie there.
    int n = 0;
    for (const vec3& q : m.positions)
        n += length(q - p) < 1e-4f;
    return n;
}

// Every side is met once in each direction.
bool closedSurface(const Mesh& m)
{
    std::map<std::pair<int, int>, int> sides;
    for (const Face& f : m.faces)
    {
        // A negative fourth index marks a triangle, whose last side runs from corner 2 back to
        // corner 0.
        const int k = f[3] < 0 ? 3 : 4;
        for (int c = 0; c < k; ++c)
            ++sides[{f[size_t(c)], f[size_t((c + 1) % k)]}];
    }
    // A count above 1 means two faces run along a side in the same direction; a missing reverse
    // means an open border. count() adds no entry, so the map can be queried while it is walked.
    for (const auto& [e, n] : sides)
        if (n != 1 || sides.count({e.second, e.first}) == 0)
            return false;
    return true;
}

float diagonal(const Mesh& m)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    return length(hi - lo);
}

struct PanelLoops : ::testing::Test
{
    Scene s;
    // Looks the mesh up on each call, since reset, panelLoops and undo can change what the active
    // subtool holds.
    const Mesh& mesh() { return s.activeTool()->mesh(); }
};
}  // namespace

TEST_F(PanelLoops, CountsOfFacesAndPoints)
{
    struct Case
    {
        const char* what;
        Mesh mesh;
        PanelSet set;
        int result;
        size_t faces;
        size_t points;
    };
    PanelSet single;
    single.doubleSided = false;
    PanelSet zero, many;
    zero.loops = 0;
    many.loops = 20;
    // Expected faces are the panel's polygons, doubled when double-sided, plus loops x border
    // edges. Expected points are the interior ones, doubled likewise, plus border points x (loops
    // + 1) rings. With the default 2 loops the grid gives 18 + 2 x 12 faces and 8 + 3 x 12 points.
    std::vector<Case> cases;
    // 3x3 grid: 4 interior and 12 border points, 12 border edges.
    cases.push_back({"3x3 grid double, 2 loops", grid(3), PanelSet(), 9, 18 + 24, 8 + 36});
    cases.push_back({"3x3 grid single", grid(3), single, 9, 9 + 24, 4 + 36});
    cases.push_back({"loop count 0 works as 1", grid(3), zero, 9, 18 + 12, 8 + 24});
    cases.push_back({"loop count 20 works as 12", grid(3), many, 9, 18 + 144, 8 + 12 * 13});
    // A closed cube has no border edges, so no strips appear and the loop count has no effect on
    // the totals.
    cases.push_back({"closed cube single: one shell", looptest::groupedCube({0, 0, 0, 0, 0, 0}), single, 6, 6, 8});
    cases.push_back({"closed cube double: two shells", looptest::groupedCube({0, 0, 0, 0, 0, 0}), PanelSet(), 6,
                     12, 16});
    for (Case& c : cases)
    {
        s.reset(c.mesh);
        EXPECT_EQ(s.panelLoops(c.set), c.result) << c.what;
        EXPECT_EQ(mesh().faces.size(), c.faces) << c.what;
        EXPECT_EQ(mesh().positions.size(), c.points) << c.what;
        EXPECT_EQ(s.activeTool()->levels.size(), 1u) << c.what;
        // ASSERT, because the next line reads back(), which is undefined on an empty stack.
        ASSERT_EQ(s.undoStack.size(), 1u) << c.what;
        EXPECT_EQ(s.undoStack.back()->label, "Panel Loops") << c.what;
        // A single-sided grid panel is open along its feet, so closure is demanded of double-sided
        // results alone; the cube's two separate shells pass as well.
        if (c.set.doubleSided)
        {
            EXPECT_TRUE(closedSurface(mesh())) << c.what << ": a double-sided panel is closed";
        }
        s.undo();
        EXPECT_EQ(mesh().faces.size(), c.mesh.faces.size()) << c.what;
    }
}

TEST_F(PanelLoops, RingHeightsInsetsAndProfile)
{
    // Border point (1, 0) of the 3x3 grid points into the panel along +y.
    const Mesh g = grid(3);
    // Measured on the flat source grid: sqrt(18), about 4.243, which makes T and W about 0.0424
    // each.
    const float D = diagonal(g);
    const float T = 0.01f * D, W = 0.01f * D;
    struct Case
    {
        const char* what;
        PanelSet set;
        // By default the front ring lies at y = 0.0530, z = 0.0424 and the foot at y = 0.0106, z =
        // 0. Without a profile the insets swap sides: the front moves out to y = -0.0318 and the
        // foot in to 0.0530.
        vec3 front, foot;  // ring L and ring 0 of point (1, 0)
    };
    PanelSet flat, low, inner, single;
    flat.profile.clear();
    // Held at -100, this lowers both rings by 0.05 x D, about 0.212: the foot to z = -0.212 and
    // the front to about -0.170.
    low.elevation = -150;
    inner.inner = true;
    single.doubleSided = false;
    const std::vector<Case> cases = {
        {"default profile", PanelSet(), vec3(1, W + T / 4, T), vec3(1, T / 4, 0)},
        {"no profile: the line 0 to 1", flat, vec3(1, -W + T / 4, T), vec3(1, W + T / 4, 0)},
        {"elevation below -100 is -5 %", low, vec3(1, W + T / 4, T - 0.05f * D), vec3(1, T / 4, -0.05f * D)},
        {"inner mirrors the heights", inner, vec3(1, W + T / 4, -T), vec3(1, T / 4, 0)},
        {"single-sided foot on the border", single, vec3(1, W + T / 4, T), vec3(1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        s.reset(g);
        ASSERT_EQ(s.panelLoops(c.set), 9) << c.what;
        EXPECT_EQ(pointsAt(mesh(), c.front), 1) << c.what;
        EXPECT_EQ(pointsAt(mesh(), c.foot), 1) << c.what;
        if (c.set.inner)
        {
            // The front face of source polygon f is read at index 2f, so this relies on the panel
            // faces coming first, in pairs.
            for (size_t f = 0; f < 9; ++f)
                EXPECT_LT(mesh().faceNormal(int(f * 2)).z, -0.9f) << "front faces reversed";
        }
    }
    // Polish: 6 makes no pass, 7 one.
    std::vector<vec3> at[3];
    const float polish[3] = {0, 6, 7};
    for (int i = 0; i < 3; ++i)
    {
        PanelSet p;
        p.polish = polish[i];
        s.reset(g);
        s.panelLoops(p);
        at[i] = mesh().positions;
    }
    // Compared exactly: a polish below the first pass must leave every coordinate untouched.
    EXPECT_EQ(at[0], at[1]);
    EXPECT_NE(at[0], at[2]);
}

TEST_F(PanelLoops, SharedFeetGroupsAndHiddenPolygons)
{
    // Single-sided without Append: the two panels share the feet on x = 2.
    PanelSet single;
    single.doubleSided = false;
    s.reset(twoGroups());
    ASSERT_EQ(s.panelLoops(single), 16);
    // One point in total: both panels use the same foot, and the old grid point does not remain
    // beside it.
    EXPECT_EQ(pointsAt(mesh(), vec3(2, 2, 0)), 1);
    single.append = true;
    s.reset(twoGroups());
    ASSERT_EQ(s.panelLoops(single), 16);
    EXPECT_EQ(pointsAt(mesh(), vec3(2, 2, 0)), 3) << "the old point and one foot per panel";

    struct Case
    {
        const char* what;
        bool ignore, regroup, regroupLoops;
        std::vector<int> ids;  // distinct face ids in ascending order
    };
    // The ids in use are 1 and 2, so the first new one, G0, is 3. Regrouping the panels gives 3
    // and 4; when the strips are regrouped too, they share 3 and the panels move on to 4 and 5.
    const std::vector<Case> cases = {
        {"ids kept", false, false, false, {1, 2}},
        {"ignore groups: all id 0", true, false, false, {0}},
        {"regroup panels from G0", false, true, false, {3, 4}},
        {"regroup loops G0, panels after", false, true, true, {3, 4, 5}},
    };
    for (const Case& c : cases)
    {
        PanelSet p;
        p.ignoreGroups = c.ignore;
        p.regroup = c.regroup;
        p.regroupLoops = c.regroupLoops;
        s.reset(twoGroups());
        s.panelLoops(p);
        // The map sorts its keys, which gives the ascending order the expected lists use, and its
        // counts serve the strip check below.
        std::map<int, int> ids;
        for (const int g : mesh().groups)
            ++ids[g];
        std::vector<int> got;
        for (const auto& [id, n] : ids)
            got.push_back(id);
        EXPECT_EQ(got, c.ids) << c.what;
        // Each panel is 2 x 4 cells with a perimeter of 12 edges, so the strips number 2 x 2 x 12
        // = 48.
        if (c.regroupLoops)
        {
            // Strips: 2 loops round 12 border edges of each panel.
            EXPECT_EQ(ids[3], 2 * 2 * 12) << c.what;
        }
    }

    // A hidden polygon keeps its points; points only the replaced polygons
    // used are gone.
    Mesh g = grid(3);
    g.groups[0] |= kHiddenBit;
    // UVs and creases are filled in first, so that finding them empty afterwards shows the
    // operation dropped them.
    g.uvs.resize(9);
    g.creases.assign(9, 3);
    s.reset(g);
    PanelSet raised;
    raised.elevation = 50;  // nothing new at height 0
    EXPECT_EQ(s.panelLoops(raised), 8);
    // These are the hidden polygon's corners. Three of them also belonged to replaced polygons and
    // still must survive, once each.
    for (const vec3 p : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)})
        EXPECT_EQ(pointsAt(mesh(), p), 1);
    EXPECT_EQ(pointsAt(mesh(), vec3(2, 2, 0)), 0);
    EXPECT_EQ(pointsAt(mesh(), vec3(3, 3, 0)), 0);
    EXPECT_TRUE(mesh().uvs.empty() && mesh().creases.empty());
    EXPECT_EQ(mesh().groups[0], kHiddenBit);
}

TEST_F(PanelLoops, RefusalsChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        Mesh mesh;
        PanelSet set;
    };
    Mesh hidden = grid(2, kHiddenBit);
    Mesh noGroups = grid(2);
    noGroups.groups.clear();
    // Every polygon already has the highest id the mask can hold, so regrouping would need one
    // that does not fit.
    Mesh top = grid(2, kGroupMask);
    PanelSet bad, badProfile, regroup;
    bad.thickness = nan;
    // The first value is finite, so the check has to look beyond the start of the profile to
    // refuse this.
    badProfile.profile = {0.5f, std::numeric_limits<float>::infinity()};
    regroup.regroup = true;
    std::vector<Case> cases;
    cases.push_back({"all hidden", hidden, PanelSet()});
    cases.push_back({"no groups array", noGroups, PanelSet()});
    cases.push_back({"NaN thickness", grid(2), bad});
    cases.push_back({"infinite profile", grid(2), badProfile});
    cases.push_back({"new id past the 30-bit range", top, regroup});
    for (Case& c : cases)
    {
        s.reset(c.mesh);
        // Writes the case's group words over whatever reset left, so that panelLoops meets exactly
        // these, including the empty array.
        s.activeTool()->mesh().groups = c.mesh.groups;
        EXPECT_EQ(s.panelLoops(c.set), 0) << c.what;
        EXPECT_TRUE(s.undoStack.empty()) << c.what;
        EXPECT_EQ(mesh().positions, c.mesh.positions) << c.what;
        EXPECT_EQ(mesh().faces, c.mesh.faces) << c.what;
    }
}
