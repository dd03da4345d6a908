// DuriVozi finishing steps on small hand-made meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/prim.h"
#include "ops/durivozi.h"

namespace
{

// The sphere without the faces whose centre lies within `r` of `at`.
Mesh holed(const Mesh& full, vec3 at, float r)
{
    // Only faces are dropped: the points of the removed faces stay in positions, so later point
    // counts compare against this mesh and not the full one.
    Mesh m = full;
    std::vector<Face> kept;
    for (size_t f = 0; f < m.faces.size(); ++f)
        if (length(m.faceCenter(int(f)) - at) > r)
            kept.push_back(m.faces[f]);
    m.faces = kept;
    // Groups run parallel to the faces, so they are cut to the new face count, all in group 0.
    m.groups.assign(kept.size(), 0);
    m.topologyChanged();
    return m;
}

TEST(DuriVoziFinish, FirstFillByTheHoleWidth)
{
    // A hole in the flat top of a cube: every fill lies on the surface.
    const Mesh ref = prim::cube(1.0f, 8);
    const Mesh R0 = holed(ref, vec3(0, 0, 1), 0.45f);
    const std::vector<std::vector<int>> loops = R0.boundaryLoops();
    ASSERT_EQ(loops.size(), 1u);
    const size_t k = loops[0].size();
    // More than four rim edges means that no single quad can close the hole.
    ASSERT_GT(k, 4u);
    struct Case
    {
        const char* what;
        // Length the hole is judged against: the same hole, cut with radius 0.45, is narrow at 1.0
        // and wide at 0.2.
        float s;
        const Mesh* source;
        size_t newPoints;
        bool kept;
    } cases[] = {
        {"narrow: a centre point on the surface", 1.0f, &ref, 1, true},
        {"wide: ears, no new point", 0.2f, &ref, 0, true},
    };
    for (const Case& c : cases)
    {
        Mesh R = R0;
        flow::FinishCounts n;
        flow::firstFill(R, *c.source, c.s, n);
        EXPECT_EQ(n.holesFilled, 1) << c.what;
        EXPECT_EQ(n.largestHole, int(k)) << c.what;
        EXPECT_EQ(R.positions.size(), R0.positions.size() + c.newPoints) << c.what;
        EXPECT_TRUE(R.boundaryLoops().empty()) << c.what;
        if (c.newPoints)
        {
            // The centre point is the last one added, so back() finds it. The rim is centred on
            // (0, 0, 1), hence that target.
            EXPECT_NEAR(R.positions.back().z, 1.0f, 1e-5f) << c.what;
            EXPECT_NEAR(length(R.positions.back() - vec3(0, 0, 1)), 0.0f, 0.05f) << c.what;
        }
    }
    // Wide: the ears are quads where the far corners lie close enough.
    {
        Mesh R = R0;
        flow::FinishCounts n;
        flow::firstFill(R, ref, 0.2f, n);
        size_t quads = 0;
        // Filled faces are appended after the old ones, so counting starts at the old face count.
        // A fourth index of -1 marks a triangle, and 0 or more a quad.
        for (size_t f = R0.faces.size(); f < R.faces.size(); ++f)
            quads += R.faces[f][3] >= 0;
        EXPECT_GT(quads, 0u);
    }
    // A fill that leaves the surface is undone but still counted.
    {
        Mesh R = R0;
        const Mesh bigger = prim::sphere(3.0f, 12);  // the surface lies far from any fill
        flow::FinishCounts n;
        flow::firstFill(R, bigger, 1.0f, n);
        EXPECT_EQ(n.holesFilled, 1);
        // Undoing must restore everything: no added face, no leftover centre point, and the hole
        // open again as one loop.
        EXPECT_EQ(R.faces.size(), R0.faces.size());
        EXPECT_EQ(R.positions.size(), R0.positions.size());
        EXPECT_EQ(R.boundaryLoops().size(), 1u);
    }
}

TEST(DuriVoziFinish, FlipsOnlyWhenMoreThanHalfTurnAway)
{
    const Mesh ref = prim::sphere(1.0f, 4);
    const size_t F = ref.faces.size();  // 96
    struct Case
    {
        size_t turned;
        bool flipped;
    } cases[] = {{F / 2 + 1, true}, {F / 2, false}, {0, false}, {F, true}};
    for (const Case& c : cases)
    {
        Mesh R = ref;
        for (size_t f = 0; f < c.turned; ++f)
            std::swap(R.faces[f][1], R.faces[f][3]);
        const std::vector<Face> before = R.faces;
        EXPECT_EQ(flow::orientToSource(R, ref), c.flipped) << c.turned;
        EXPECT_EQ(R.faces == before, !c.flipped) << c.turned;
    }
}

TEST(DuriVoziFinish, SymmetrySnapsThePlaneAndMirrorsTwins)
{
    const float s = 1.0f;
    Mesh R;
    R.addVertex(vec3(0.1f, 1, 0));      // near the plane: onto it
    R.addVertex(vec3(1.0f, 2, 0));      // twin of the next
    R.addVertex(vec3(-1.1f, 2.2f, 0));
    R.addVertex(vec3(3.0f, 0, 0));      // no twin
    R.addVertex(vec3(-5.0f, 0, 0));     // not considered
    const float matched = flow::snapSymmetry(R, s);
    EXPECT_EQ(R.positions[0].x, 0.0f);
    EXPECT_EQ(R.positions[0].y, 1.0f);
    // Twins meet at the average of one point and the mirror of the other: (1.0 + 1.1) / 2 = 1.05
    // and (2 + 2.2) / 2 = 2.1.
    EXPECT_FLOAT_EQ(R.positions[1].x, 1.05f);
    EXPECT_FLOAT_EQ(R.positions[1].y, 2.1f);
    // Compared exactly, since the twin must be a true mirror image and not merely close.
    EXPECT_EQ(R.positions[2].x, -R.positions[1].x);
    EXPECT_EQ(R.positions[2].y, R.positions[1].y);
    EXPECT_EQ(R.positions[2].z, R.positions[1].z);
    EXPECT_FLOAT_EQ(matched, 2.0f / 3.0f);  // considered 0, 1, 3; matched 0, 1
    Mesh none;
    // With no points the share is 0, not the NaN that 0 / 0 would give.
    EXPECT_EQ(flow::snapSymmetry(none, s), 0.0f);
}

TEST(DuriVoziFinish, ColourAndMaskBlendTowardsTheNearestCorner)
{
    Mesh ref;
    ref.addVertex(vec3(0, 0, 0));
    ref.addVertex(vec3(1, 0, 0));
    ref.addVertex(vec3(0, 1, 0));
    ref.addFace(0, 1, 2, -1, 0);
    ref.ensureAttributes();
    // Each corner owns one channel, so a transferred colour shows directly how much each corner
    // contributed.
    ref.colors = {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    // Same values as the red channel, so mask and red must agree after the transfer.
    ref.mask = {1, 0, 0};
    ref.topologyChanged();
    Mesh R;
    R.addVertex(vec3(0, 0, 0.5f));    // above corner 0
    R.addVertex(vec3(0.2f, 0.1f, 0)); // nearest corner 0
    R.addVertex(vec3(0.5f, 0, 0));    // between 0 and 1
    flow::transferColours(R, ref);
    EXPECT_NEAR(R.colors[0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(R.mask[0], 1.0f, 1e-4f);
    EXPECT_GT(R.colors[1].x, R.colors[1].y);
    EXPECT_GT(R.colors[1].x, R.colors[1].z);
    EXPECT_NEAR(R.colors[1].x + R.colors[1].y + R.colors[1].z, 1.0f, 1e-4f);
    // The point is 0.5 from both corners, so red equals green. The value itself is left open, as
    // corner 2 may take a share.
    EXPECT_NEAR(R.colors[2].x, R.colors[2].y, 1e-4f);
    EXPECT_NEAR(R.mask[2], R.colors[2].x, 1e-4f);
}

}  // namespace
