// Stroke path cases: Elasticity Auto Adjust near the start point, the
// colour range of Color Spray, and the Pinch/Magnify projection near mirror
// images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

using strokefix::brushOf;
using strokefix::scratchScene;
using strokefix::maxDiff;
using strokefix::flatGrid;



}  // namespace

TEST(StrokePathCases, ElasticityAutoAdjustEasesOffTowardTheStartPoint)
{
    // Move with elasticity on a grid; the pointer goes out to 0.4 and comes
    // back. Auto Adjust scales the elasticity by |D| / the farthest |D|.
    auto move = [](float strength, float adjust, std::vector<vec3> path) {
        scratchScene().reset(flatGrid(100, 2));
        BrushSettings b = brushOf(kBrushMove, 1, 1);
        b.elasticitystrength = strength;
        b.elasticityautoadjust = adjust;
        b.elasticityautooff = 0;
        Stroke s;
        EXPECT_TRUE(s.beginAt(scratchScene(), b, vec3(0, 0, 0), 1));
        for (const vec3& p : path)
            s.moveTo(p, 1);
        std::vector<vec3> out = scratchScene().tools[0]->mesh().positions;
        s.end();
        return out;
    };
    const vec3 out(0, 0, 0.4f), half(0, 0, 0.2f), near(0, 0, 0.004f);
    // Back at half the farthest reach: half the elasticity.
    EXPECT_LT(maxDiff(move(0.8f, 1, {out, half}), move(0.4f, 0, {half})), 1e-5f);
    // Close to the start point the passes hardly act: as a plain Move.
    const std::vector<vec3> plain = move(0, 0, {near});
    const float eased = maxDiff(move(0.8f, 1, {out, near}), plain);
    const float full = maxDiff(move(0.8f, 0, {out, near}), plain);
    EXPECT_GT(full, 0.005f * 0.004f);
    EXPECT_LT(eased, 0.02f * full);
    // At the start point itself every point is back where it started.
    const std::vector<vec3> start = flatGrid(100, 2).positions;
    EXPECT_LT(maxDiff(move(0.8f, 1, {out, vec3()}), start), 1e-6f);
}

TEST(StrokePathCases, ColorSprayColoursStayWithinTheirRange)
{
    struct Case
    {
        float sprayColor, spread;  // each channel within colour +- spread
    };
    for (const Case& c : {Case{0, 0}, Case{0.5f, 0.3f}, Case{0.25f, 0.15f}, Case{3, 0.5f}})
    {
        SCOPED_TRACE(c.sprayColor);
        Mesh g = flatGrid(60, 2);
        for (vec3& col : g.colors)
            col = vec3(0.5f, 0.5f, 0.5f);
        scratchScene().reset(std::move(g));
        BrushSettings b = brushOf(kBrushPaint, 0.3f);
        b.color = vec3(0.5f, 0.5f, 0.5f);
        b.strokeKind = kStrokeColorSpray;
        b.sprayColor = c.sprayColor;
        Stroke s;
        ASSERT_TRUE(s.beginAt(scratchScene(), b, vec3(-1, 0, 0), 1));
        for (int i = 1; i <= 8; ++i)
            s.moveTo(vec3(-1 + 0.25f * float(i), 0.05f * float(i), 0), 1);
        s.end();
        // Painted colours blend colours drawn within the range with the
        // grey they start from, so they stay inside it too.
        float lo = 1, hi = 0, apart = 0;
        for (const vec3& col : scratchScene().tools[0]->mesh().colors)
        {
            for (int k = 0; k < 3; ++k)
            {
                lo = std::min(lo, col[k]);
                hi = std::max(hi, col[k]);
            }
            apart = std::max({apart, std::fabs(col.x - col.y), std::fabs(col.y - col.z)});
        }
        EXPECT_GE(lo, 0.5f - c.spread - 1e-6f);
        EXPECT_LE(hi, 0.5f + c.spread + 1e-6f);
        if (c.spread == 0)
        {
            EXPECT_EQ(lo, 0.5f);
            EXPECT_EQ(hi, 0.5f);
        }
        else
        {
            // Drawn per channel: the range is used, and channels part.
            EXPECT_LT(lo, 0.5f - 0.3f * c.spread);
            EXPECT_GT(hi, 0.5f + 0.3f * c.spread);
            EXPECT_GT(apart, 0.2f * c.spread);
        }
    }
}

TEST(StrokePathCases, PinchAndMagnifyProjectAlongTheLocalNormalNearMirrorImages)
{
    // The points under the brush keep a tilted stroke-start normal: a point
    // projected along the local normal lands 0.15 off the closest point for
    // an input 0.2 above the grid.
    struct Case
    {
        int kind;
        uint8_t mirror;
        float x;      // distance of the input from the mirror plane x = 0
        float share;  // of the way to the projected point
    };
    const float r = 0.5f;
    const Case cases[] = {
        {kBrushPinch, 1, 2.5f, 1},     // Pinch always projects
        {kBrushMagnify, 1, 2.5f, 0},   // beyond 4 radii of its image
        {kBrushMagnify, 1, 0.375f, 1},  // within 2 radii
        {kBrushMagnify, 1, 0.75f, 0.5f},  // 3 radii: halfway
        {kBrushMagnify, 0, 0.375f, 0},  // no mirror
    };
    const vec3 tilt = normalize(vec3(0.6f, 0, 0.8f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << brushName(c.kind) << " " << c.x << " mirror " << int(c.mirror));
        scratchScene().reset(flatGrid(80, 4));
        Stroke s;
        BrushSettings b = brushOf(kBrushSnakeHook, r, 0);  // no dab at the start
        ASSERT_TRUE(s.beginAt(scratchScene(), b, vec3(c.x, 0, 0), 1));
        s.brush.kind = c.kind;
        s.brush.mirror = c.mirror;
        s.brush.symX = 1;
        const Mesh& m = *s.mesh;
        for (size_t v = 0; v < m.vertexCount(); ++v)
            if (length(m.positions[v] - vec3(c.x, 0, 0)) < 2 * r)
                s.slotNormals[size_t(s.touch(int(v)))] = tilt;
        s.moveTo(vec3(c.x, 0, 0.2f), 1);
        EXPECT_NEAR(s.cursor.x, c.x - 0.15f * c.share, 1e-4f);
        EXPECT_NEAR(s.cursor.y, 0, 1e-5f);
        EXPECT_NEAR(s.cursor.z, 0, 1e-5f);
        s.end();
    }
}
