// Make Unified Skin: the skin of the inside cells as a new subtool below the
// active one, its smoothing and density, and the refusals that add nothing.
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ops/cells.h"
#include "ops/volume.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"
#include "tests/solid_fixtures.h"

namespace {

using solidmesh::ball;
using solidmesh::box;
using solidmesh::joined;

// Runs makeUnifiedSkin on small solids and judges the outcome by the subtool list, the undo stack
// and the mesh it leaves. Each scene is first loaded and stripped of its undo and redo steps, so
// later step counts cover only what the test itself does. Tests that need just the resulting mesh
// go through a throwaway scene and get a copy back. The meshes are then compared bit for bit or
// checked for closedness, volume and number of pieces.
void start(Scene& s, Mesh m)
{
    s.reset(std::move(m));
    s.undoStack.clear();
    s.redoStack.clear();
}

const Mesh& level(const Scene& s, int i)
{
    return s.tools[size_t(i)]->mesh();
}

// Exact comparison: faces must match in order and points bit for bit, so 0.0 and -0.0 differ. The
// size test comes first because memcmp reads a's length from both arrays.
bool samePoints(const Mesh& a, const Mesh& b)
{
    return a.faces == b.faces && a.positions.size() == b.positions.size() &&
           std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(vec3)) == 0;
}

// Pieces of m joined through shared points.
int pieces(const Mesh& m)
{
    // Union-find: every point starts as its own root, and a root is its own parent.
    std::vector<int> up(m.positions.size());
    std::iota(up.begin(), up.end(), 0);
    auto root = [&](int v) {
        // Each step also hangs v on its grandparent, which keeps later walks short.
        while (up[size_t(v)] != v)
            v = up[size_t(v)] = up[size_t(up[size_t(v)])];
        return v;
    };
    for (const Face& f : m.faces)
        for (int k = 1; k < Mesh::cornerCount(f); ++k)
            up[size_t(root(f[size_t(k)]))] = root(f[0]);
    // One root remains per piece. A point that no face uses stays its own root and counts too.
    int n = 0;
    for (size_t v = 0; v < up.size(); ++v)
        n += root(int(v)) == int(v) ? 1 : 0;
    return n;
}

// The skin of m made in a fresh scene with the given settings.
Mesh skinOf(Mesh m, int resolution, int smooth, int density)
{
    Scene s;
    start(s, std::move(m));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
    // function returning a Mesh.
    EXPECT_GT(s.makeUnifiedSkin(resolution, smooth, density), 0);
    return s.activeTool()->mesh();
}

}  // namespace

TEST(UnifiedSkin, NewSubtoolBelowTheActiveOneInOneAppendStep)
{
    Scene s;
    start(s, box(vec3(-1, -1, -1), vec3(1, 1, 1), 3));
    s.add(ball(vec3(0, 0, 0), 0.8f, 8));
    s.add(box(vec3(0, 0, 0), vec3(1, 2, 1)));
    // The middle of three is active, so a skin put at the end instead of directly below would land
    // at index 3 and fail.
    s.active = 1;
    s.tools[1]->name = "Body";
    s.undoStack.clear();
    // A copy, not a reference, so any change to the source would show up below.
    const Mesh before = level(s, 1);

    const int count = s.makeUnifiedSkin(24, 4, 1);
    ASSERT_GT(count, 0);
    ASSERT_EQ(s.tools.size(), 4u);
    EXPECT_EQ(s.active, 2);
    EXPECT_EQ(s.tools[2]->name, "Body skin");
    const Mesh& skin = level(s, 2);
    EXPECT_EQ(int(skin.faces.size()), count);
    EXPECT_TRUE(meshcheck::closedAndWound(skin));
    EXPECT_GT(ops::signedVolume(skin), 0);
    EXPECT_TRUE(samePoints(level(s, 1), before));
    EXPECT_EQ(s.tools[1]->name, "Body");
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Append");

    // The skin reference points into the subtool that undo takes away, so it must not be read
    // after this.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.active, 1);
    EXPECT_TRUE(samePoints(level(s, 1), before));
}

TEST(UnifiedSkin, SmoothZeroKeepsTheCellFacesOfTheSharedExtraction)
{
    const Mesh src = ball(vec3(0.2f, -0.1f, 0.3f), 1, 10, 0.1f);
    const Mesh skin = skinOf(src, 20, 0, 1);

    Mesh m = src;
    vec3 lo, hi;
    m.bounds(lo, hi);
    // Repeats the extraction by hand at the same resolution to get the expected mesh.
    ops::Cells g = ops::cellsFor(lo, hi, 20);
    ops::cellsFill(g, m);
    const Mesh cells = ops::cellsSurface(g, {}, 0, {});
    EXPECT_TRUE(samePoints(skin, cells));
    for (const vec3& p : skin.positions)
        for (int a = 0; a < 3; ++a)
        {
            // Position counted in cells from the grid origin: with origin -1 and size 0.25, a
            // coordinate of -0.25 gives 3. Unsmoothed corners must land on whole numbers.
            const float c = (p[a] - g.origin[a]) / g.size;
            EXPECT_NEAR(c, std::round(c), 1e-3f);
        }
    // Wound outwards, and the smoothing pulls nothing back onto the source.
    EXPECT_GT(ops::signedVolume(skin), 0);
    EXPECT_TRUE(meshcheck::closedAndWound(skin));
    EXPECT_FALSE(samePoints(skinOf(src, 20, 3, 1), skin));
}

TEST(UnifiedSkin, SmoothAndDensityAreHeldToTheirRanges)
{
    const Mesh src = ball(vec3(0, 0, 0), 1, 8);
    // Smoothing above 30 acts as 30, and below 0 as 0.
    EXPECT_TRUE(samePoints(skinOf(src, 16, 50, 1), skinOf(src, 16, 30, 1)));
    EXPECT_TRUE(samePoints(skinOf(src, 16, -4, 1), skinOf(src, 16, 0, 1)));

    const size_t base = skinOf(src, 16, 2, 1).faces.size();
    // Each density step above 1 multiplies the faces by four, so 3 gives 4 * 4 = 16. Densities
    // below 1 count as 1, and 7 counts as 3.
    const struct
    {
        int density;
        size_t times;
    } table[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 4}, {3, 16}, {7, 16}};
    for (const auto& c : table)
    {
        const Mesh skin = skinOf(src, 16, 2, c.density);
        EXPECT_EQ(skin.faces.size(), base * c.times) << c.density;
        EXPECT_TRUE(meshcheck::closedAndWound(skin)) << c.density;
    }
}

TEST(UnifiedSkin, OverlappingPiecesFuseIntoOneSkin)
{
    // The centres are about 0.82 apart, so the balls overlap but share no points.
    const Mesh two = joined(ball(vec3(-0.4f, 0, 0), 1, 8), ball(vec3(0.4f, 0.2f, 0), 1, 8));
    ASSERT_EQ(pieces(two), 2);
    const Mesh skin = skinOf(two, 32, 4, 1);
    EXPECT_EQ(pieces(skin), 1);
    // Closed and manifold, also where cells met only along an edge.
    const ops::MeshFaults f = meshcheck::mergedFaults(skin);
    EXPECT_TRUE(f.sound()) << f.text();
    // More volume than one ball rules out a skin that kept only one of the two.
    EXPECT_GT(ops::signedVolume(skin), ops::signedVolume(ball(vec3(0, 0, 0), 1, 8)));
}

TEST(UnifiedSkin, WhatOnlyHiddenFacesEncloseGetsNone)
{
    Mesh m = joined(box(vec3(-1, -1, -1), vec3(0, 0, 0), 2), box(vec3(2, 2, 2), vec3(3, 3, 3), 2));
    // Six sides of 2 x 2 quads make 24 faces for the first box; those after it belong to the
    // second.
    const size_t firstFaces = 24;
    for (size_t f = firstFaces; f < m.faces.size(); ++f)
        m.groups[f] |= kHiddenBit;
    const Mesh skin = skinOf(m, 32, 0, 1);
    vec3 lo, hi;
    skin.bounds(lo, hi);
    // The shown box ends at 0 and the hidden one starts at 2, so 0.5 leaves room for cell rounding
    // yet catches any skin around the hidden box.
    EXPECT_LT(hi.x, 0.5f);
    EXPECT_LT(hi.y, 0.5f);
    EXPECT_LT(hi.z, 0.5f);
}

TEST(UnifiedSkin, RefusalsAddNothingAndRecordNothing)
{
    struct Case
    {
        const char* what;
        Mesh mesh;
    };
    Mesh hidden = box(vec3(-1, -1, -1), vec3(1, 1, 1), 2);
    // Sets only the hidden bit, leaving the group ids in the same words alone.
    for (int& g : hidden.groups)
        g |= kHiddenBit;
    Case cases[] = {{"open sheet", solidmesh::openQuad()}, {"all hidden", hidden}, {"no faces", Mesh()}};
    for (Case& c : cases)
    {
        Scene s;
        start(s, c.mesh);
        EXPECT_EQ(s.makeUnifiedSkin(64, 4, 2), 0) << c.what;
        EXPECT_EQ(s.tools.size(), 1u) << c.what;
        EXPECT_TRUE(s.undoStack.empty()) << c.what;
    }
    // With no subtool at all there is no active one to read, and the call must still return 0.
    Scene none;
    none.tools.clear();
    EXPECT_EQ(none.makeUnifiedSkin(64, 4, 1), 0);
}

TEST(UnifiedSkin, AnEmptyNameGivesASpaceAndSkin)
{
    Scene s;
    start(s, ball(vec3(0, 0, 0), 1, 6));
    s.tools[0]->name = "";
    // ASSERT, because after a refusal tools[1] would not exist.
    ASSERT_GT(s.makeUnifiedSkin(16, 1, 1), 0);
    EXPECT_EQ(s.tools[1]->name, " skin");
}
