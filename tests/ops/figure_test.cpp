// The mannequin, its measures and its plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "ops/figure.h"
#include "ops/ops.h"
#include "tests/ops/mesh_checks.h"

namespace {

// Bodies built once for the whole suite: the builds at height 1.8, detail 128.
const Mesh& body(const std::string& build)
{
    // Each build is made on first request and kept until the program ends. The returned reference
    // stays valid when other builds are added, because inserting into a std::map does not move its
    // elements. A failed build is reported only to the first test that asks; later ones get the
    // stored mesh.
    static std::map<std::string, Mesh> made;
    auto it = made.find(build);
    if (it == made.end()) {
        Mesh m;
        std::string error;
        EXPECT_TRUE(figure::mannequin(1.8f, build, 128, m, error)) << error;
        it = made.emplace(build, std::move(m)).first;
    }
    return it->second;
}

// Every point has a partner mirrored across x = 0 (positions on a fine lattice).
bool symmetricInX(const Mesh& m, float tol)
{
    std::set<std::tuple<long, long, long>> at;
    // lround rounds halves away from zero, so the cell of -x is exactly minus the cell of x;
    // rounding down would break that. With tol 1e-5, x = 0.12 falls in cell 12000 and its mirror
    // in -12000. Neighbouring cells are not searched, so partners must agree almost exactly.
    auto cell = [&](vec3 p) { return std::make_tuple(std::lround(p.x / tol), std::lround(p.y / tol), std::lround(p.z / tol)); };
    for (const vec3& p : m.positions)
        at.insert(cell(p));
    // A point on the plane x = 0 maps to its own cell and so is its own partner.
    for (const vec3& p : m.positions)
        if (!at.count(cell(vec3(-p.x, p.y, p.z))))
            return false;
    return true;
}

}  // namespace

TEST(Mannequin, FailuresInTheirOrder)
{
    struct Case
    {
        const char* build;
        float height;
        int detail;
        const char* error;
    };
    // Several rows hold more than one fault, which fixes the order of the checks: build, then
    // height, then detail. "robot" with height -1 and detail 10 reports the build. "Male" shows
    // that case matters, and the empty build gets past the first check to fail on its height.
    const Case cases[] = {
        {"Male", 2, 200, "unknown build 'Male'. Use male, female or neutral"},
        {"robot", -1, 10, "unknown build 'robot'. Use male, female or neutral"},
        {"male", 0, 10, "height must be above 0"},
        {"female", -1, 200, "height must be above 0"},
        {"neutral", NAN, 200, "height must be above 0"},
        {"", INFINITY, 200, "height must be above 0"},
        {"male", 2, 63, "detail must be 64 to 400"},
        {"male", 2, 401, "detail must be 64 to 400"},
    };
    for (const Case& c : cases) {
        Mesh out;
        // One point placed beforehand shows that a refusal does not clear the caller's mesh.
        out.addVertex({1, 2, 3});
        std::string error;
        EXPECT_FALSE(figure::mannequin(c.height, c.build, c.detail, out, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out.positions.size(), 1u);
    }
}

TEST(Mannequin, ClosedSymmetricStandingBody)
{
    for (const char* build : {"neutral", "male", "female"}) {
        SCOPED_TRACE(build);
        const Mesh& m = body(build);
        ASSERT_FALSE(m.faces.empty());
        EXPECT_EQ(m.name, "Mannequin");
        EXPECT_TRUE(meshcheck::closedAndWound(m));
        EXPECT_EQ(meshcheck::maxSideUse(m), 2);
        EXPECT_TRUE(m.boundaryLoops().empty());
        // A positive volume means the faces are wound to point outward.
        EXPECT_GT(ops::signedVolume(m), 0.0f);
        EXPECT_TRUE(symmetricInX(m, 1e-5f));
        vec3 lo, hi;
        m.bounds(lo, hi);
        // The body stands on y = 0 and reaches the requested height, with the mirror plane in the
        // middle of its width.
        EXPECT_NEAR(lo.y, 0.0f, 1e-6f);
        EXPECT_NEAR(hi.y, 1.8f, 1e-5f);
        EXPECT_NEAR(lo.x, -hi.x, 1e-6f);
        // The sizes come first: the loops below would pass on empty lists.
        ASSERT_EQ(m.colors.size(), m.positions.size());
        ASSERT_EQ(m.mask.size(), m.positions.size());
        ASSERT_EQ(m.groups.size(), m.faces.size());
        for (const vec3& c : m.colors)
            ASSERT_EQ(c, vec3(1, 1, 1));
        for (float k : m.mask)
            ASSERT_EQ(k, 0.0f);
        for (int g : m.groups)
            ASSERT_EQ(g, 0);
    }
    // The empty build is the neutral one.
    Mesh m;
    std::string error;
    ASSERT_TRUE(figure::mannequin(1.8f, "", 128, m, error));
    // Two separate runs are compared for exact equality, so this also relies on the build giving
    // the same points each time.
    EXPECT_EQ(m.positions, body("neutral").positions);
}

TEST(Mannequin, DetailBoundsAndPolygonCounts)
{
    size_t last = 0;
    // 64 and 400 are the two ends of the accepted range, the counterparts of the refused 63 and
    // 401.
    for (int detail : {64, 200, 400}) {
        Mesh m;
        std::string error;
        ASSERT_TRUE(figure::mannequin(2.0f, "neutral", detail, m, error)) << detail;
        // last holds the count of the coarser body, so the number of faces must grow strictly with
        // detail.
        EXPECT_GT(m.faces.size(), last) << detail;
        EXPECT_TRUE(meshcheck::closedAndWound(m)) << detail;
        EXPECT_TRUE(symmetricInX(m, 1e-5f)) << detail;
        last = m.faces.size();
    }
}

TEST(Mannequin, BuildsDifferInWidthsOnly)
{
    const figure::Measures male = figure::measure(body("male"));
    const figure::Measures female = figure::measure(body("female"));
    const figure::Measures neutral = figure::measure(body("neutral"));
    // Shoulders, waist and hips follow the builds' numbers.
    EXPECT_GT(male.shoulders, neutral.shoulders);
    EXPECT_GT(neutral.shoulders, female.shoulders);
    EXPECT_GT(male.waist, female.waist);
    EXPECT_GT(female.hips, male.hips);
    // Height, head and crotch do not (within a voxel cell).
    const float cell = 1.8f / 128;
    for (const figure::Measures* m : {&male, &female}) {
        // The height has no cell of tolerance, unlike the three below, since every build reaches
        // the requested height.
        EXPECT_FLOAT_EQ(m->height, neutral.height);
        EXPECT_NEAR(m->head, neutral.head, cell);
        EXPECT_NEAR(m->chin, neutral.chin, cell);
        EXPECT_NEAR(m->crotch, neutral.crotch, cell);
    }
}

TEST(Mannequin, MeasuresFollowThePlan)
{
    for (const char* build : {"neutral", "male", "female"}) {
        SCOPED_TRACE(build);
        const figure::Measures m = figure::measure(body(build));
        const figure::Measures p = figure::plan(1.8f, build);
        // One head, 0.24 here: the body is 7.5 heads tall. The tolerances below are fractions of
        // it, so 0.1 * u is 0.024 and 0.15 * u is 0.036.
        const float u = 1.8f / 7.5f;
        EXPECT_NEAR(m.height, 1.8f, 1e-5f);
        EXPECT_NEAR(m.head, p.head, 0.1f * u);
        EXPECT_NEAR(m.chin, p.chin, 0.1f * u);
        EXPECT_NEAR(m.shoulderY, 6 * u, 1e-5f);
        EXPECT_NEAR(m.shoulders, p.shoulders, 0.15f * u);
        EXPECT_NEAR(m.waist, p.waist, 0.15f * u);
        EXPECT_NEAR(m.hips, p.hips, 0.15f * u);
        EXPECT_NEAR(m.crotch, p.crotch, 0.15f * u);
        // The plan leaves span at 0, so there is no planned value to compare with.
        EXPECT_GT(m.span, m.shoulders);
        // Knee and middle are filled in by plan only; measure leaves them at 0.
        EXPECT_EQ(m.knee, 0.0f);
        EXPECT_EQ(m.middle, 0.0f);
    }
}

TEST(Mannequin, MeasureOfAnEmptyMesh)
{
    const figure::Measures m = figure::measure(Mesh());
    // With no points the height falls back to 2, and this small offset scales with it: 0.013 * 2 /
    // 7.5 is about 0.0035. Waist and hips come out at twice that instead of 0.
    const float x0 = 0.013f * 2.0f / 7.5f;
    EXPECT_EQ(m.height, 2.0f);
    EXPECT_EQ(m.span, 2.0f);
    EXPECT_EQ(m.chin, 0.0f);
    // The head is the height less the chin: 2 - 0 here, as 7.5 - 6.5 = 1 in the plan.
    EXPECT_EQ(m.head, 2.0f);
    EXPECT_EQ(m.crotch, 0.0f);
    EXPECT_EQ(m.shoulders, 0.0f);
    EXPECT_FLOAT_EQ(m.waist, 2 * x0);
    EXPECT_FLOAT_EQ(m.hips, 2 * x0);
}

TEST(Mannequin, PlanOfEachBuild)
{
    struct Case
    {
        const char* build;
        float shoulders, waist, hips;
    };
    // An unknown build, or one in the wrong case, gets no widths but still has the heights, which
    // do not depend on the build.
    const Case cases[] = {{"male", 2.2196f, 1.16f, 1.28f}, {"female", 1.8872f, 0.96f, 1.44f},
                          {"neutral", 2.06f, 1.06f, 1.36f}, {"", 2.06f, 1.06f, 1.36f},
                          {"Female", 0, 0, 0},               {"robot", 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // At height 7.5 a head is exactly 1, so the expected values read directly in heads.
        const figure::Measures p = figure::plan(7.5f, c.build);
        EXPECT_FLOAT_EQ(p.shoulders, c.shoulders);
        EXPECT_FLOAT_EQ(p.waist, c.waist);
        EXPECT_FLOAT_EQ(p.hips, c.hips);
        EXPECT_FLOAT_EQ(p.height, 7.5f);
        EXPECT_FLOAT_EQ(p.head, 1.0f);
        EXPECT_FLOAT_EQ(p.chin, 6.5f);
        EXPECT_FLOAT_EQ(p.shoulderY, 6.0f);
        EXPECT_FLOAT_EQ(p.crotch, 3.72f);
        EXPECT_FLOAT_EQ(p.knee, 2.05f);
        EXPECT_FLOAT_EQ(p.middle, 3.75f);
        EXPECT_EQ(p.span, 0.0f);
    }
}

TEST(Mannequin, PartsAreClosedCapsulesAndEllipsoids)
{
    Mesh m;
    figure::ellipsoid(m, {1, 2, 3}, {0.5f, 1, 2});
    figure::limb(m, {0, 0, 0}, 0.3f, {0, 0, 2}, 0.1f, 1);  // along z: the cross axis falls back on y
    figure::limb(m, {0, 0, 0}, 0.2f, {0, 3, 0}, 0.2f, 0.5f);
    m.topologyChanged();
    // The mesh holds three separate pieces that are not merged, so each has to be closed by
    // itself.
    EXPECT_TRUE(meshcheck::closedAndWound(m));
    EXPECT_GT(ops::signedVolume(m), 0.0f);
    vec3 lo, hi;
    m.bounds(lo, hi);
    // Only the tapered limb reaches this low: the upright one stops at -0.2 and the ellipsoid at
    // 1.
    EXPECT_NEAR(lo.z, -0.3f, 1e-5f);  // the wide end's half-sphere
    EXPECT_NEAR(hi.z, 5.0f, 1e-5f);   // the ellipsoid
    // The ellipsoid ends at y = 3, so this bound comes from the limb: 3 plus its end radius of
    // 0.2.
    EXPECT_NEAR(hi.y, 3.2f, 1e-5f);   // the upright capsule's top
}
