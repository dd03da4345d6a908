// Morv Polish on a mesh: flat parts evened, edges kept, the clamps, the
// puffing, masked points and values that are not numbers.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/prim.h"
#include "ops/polish.h"

namespace {

// A welded cube -1..1 of 6 n^2 quads, every point pushed along its normal
// by a small deterministic ripple.
Mesh roughCube(int n, float ripple)
{
    Mesh m = prim::cube(1, n);
    m.ensureAttributes();
    m.topologyChanged();
    for (size_t v = 0; v < m.positions.size(); ++v)
    {
        const vec3 p = m.positions[v];
        m.positions[v] = p + m.normals[v] * (ripple * std::sin(p.x * 13 + p.y * 7) * std::cos(p.z * 11 + p.y * 3));
    }
    m.topologyChanged();
    return m;
}

// How far the points inside the faces of the cube lie from their face plane, on average.
double meanOffPlane(const Mesh& m, const std::vector<vec3>& ref)
{
    double sum = 0;
    int n = 0;
    for (size_t v = 0; v < m.positions.size(); ++v)
    {
        const vec3 r = ref[v];
        int onFace = -1, faces = 0;
        for (int a = 0; a < 3; ++a)
            if (std::fabs(std::fabs(r[a]) - 1) < 1e-5f)
            {
                onFace = a;
                ++faces;
            }
        if (faces != 1 || std::fabs(r[(onFace + 1) % 3]) > 0.75f || std::fabs(r[(onFace + 2) % 3]) > 0.75f)
            continue;
        sum += std::fabs(std::fabs(m.positions[v][onFace]) - 1);
        ++n;
    }
    return sum / n;
}

bool samePositions(const Mesh& a, const Mesh& b)
{
    return a.positions.size() == b.positions.size() &&
           std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(vec3)) == 0;
}

Mesh polished(Mesh m, const MorvPolishSet& s)
{
    EXPECT_TRUE(ops::polishMesh(m, s));
    return m;
}

}  // namespace

TEST(MorvPolish, EvensFlatPartsAndKeepsTheCorners)
{
    const Mesh cube = prim::cube(1, 12);
    const Mesh rough = roughCube(12, 0.02f);
    const Mesh out = polished(rough, MorvPolishSet{});
    EXPECT_LT(meanOffPlane(out, cube.positions), 0.5 * meanOffPlane(rough, cube.positions));
    // The corners stay where they were, the cube keeps its size.
    for (size_t v = 0; v < cube.positions.size(); ++v)
    {
        const vec3 c = cube.positions[v];
        if (std::fabs(c.x) == 1 && std::fabs(c.y) == 1 && std::fabs(c.z) == 1)
        {
            EXPECT_LT(length(out.positions[v] - rough.positions[v]), 0.04f) << v;
        }
    }
    // Without edges (a limit no turn passes) the corners round off.
    MorvPolishSet wide;
    wide.maxAngle = 89;
    const Mesh round = polished(rough, wide);
    float corner = 0, cornerKept = 0;
    for (size_t v = 0; v < cube.positions.size(); ++v)
        if (std::fabs(cube.positions[v].x) == 1 && std::fabs(cube.positions[v].y) == 1 && std::fabs(cube.positions[v].z) == 1)
        {
            corner = std::max(corner, length(round.positions[v] - rough.positions[v]));
            cornerKept = std::max(cornerKept, length(out.positions[v] - rough.positions[v]));
        }
    EXPECT_GT(corner, 2 * cornerKept);
    // Normals are recomputed.
    Mesh fresh = out;
    fresh.computeNormals();
    EXPECT_EQ(std::memcmp(fresh.normals.data(), out.normals.data(), out.normals.size() * sizeof(vec3)), 0);
}

TEST(MorvPolish, ClampsAndSettingsThatActAlike)
{
    const Mesh rough = roughCube(8, 0.03f);
    auto with = [](float angle, float sharp, float soft, float rsharp, float rsoft) {
        return MorvPolishSet{angle, sharp, soft, rsharp, rsoft, 0, 0};
    };
    struct Case
    {
        const char* what;
        MorvPolishSet a, b;
    } cases[] = {
        {"angle below 1 acts as 1", with(0.5f, 0.3f, 0.5f, 1, 1), with(1, 0.3f, 0.5f, 1, 1)},
        {"angle above 179 acts as 179", with(180, 0.3f, 0.5f, 1, 1), with(179, 0.3f, 0.5f, 1, 1)},
        {"reach below 1 acts as 1", with(25, 0.3f, 0.5f, 0, -3), with(25, 0.3f, 0.5f, 1, 1)},
        {"sharp above 1 acts as 1", with(25, 7, 0.5f, 1, 1), with(25, 1, 0.5f, 1, 1)},
        {"soft above 1 acts as 1", with(25, 0.3f, 4, 1, 1), with(25, 0.3f, 1, 1, 1)},
        {"soft 0.1 makes no pass", with(25, 0, 0.1f, 1, 1), with(25, 0, 0, 1, 1)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(samePositions(polished(rough, c.a), polished(rough, c.b))) << c.what;
    // Nothing to do: the points stay exactly.
    EXPECT_TRUE(samePositions(polished(rough, with(25, 0, 0, 1, 1)), rough));
    // A wider reach makes more passes.
    EXPECT_FALSE(samePositions(polished(rough, with(25, 0, 1, 1, 4)), polished(rough, with(25, 0, 1, 1, 1))));
    EXPECT_FALSE(samePositions(polished(rough, with(25, 1, 0, 4, 1)), polished(rough, with(25, 1, 0, 1, 1))));
}

TEST(MorvPolish, PuffsAlongTheNormalsAndHoldsMaskedPoints)
{
    Mesh rough = roughCube(8, 0.03f);
    rough.computeNormals();
    vec3 lo, hi;
    rough.bounds(lo, hi);
    const float unit = length(hi - lo) * 0.01f;
    MorvPolishSet puff{25, 0, 0, 1, 1, 0, 0.5f};
    const Mesh out = polished(rough, puff);
    // Points away from the edges move out by half a unit along their
    // normals, edge points (edge 0) stay.
    int moved = 0, kept = 0;
    for (size_t v = 0; v < rough.positions.size(); ++v)
    {
        const vec3 d = out.positions[v] - rough.positions[v];
        if (length(d) == 0)
            ++kept;
        else if (length(d - rough.normals[v] * (0.5f * unit)) < 1e-6f)
            ++moved;
    }
    EXPECT_GT(moved, 100);
    EXPECT_GT(kept, 50);
    EXPECT_EQ(moved + kept, int(rough.positions.size()));

    // Fully masked points end where they started, half masked ones halfway.
    Mesh masked = rough;
    for (size_t v = 0; v < masked.mask.size(); ++v)
        masked.mask[v] = v % 3 == 0 ? 1.0f : v % 3 == 1 ? 0.5f : 0.0f;
    const MorvPolishSet all{25, 0.3f, 0.5f, 1, 1, 0.2f, 0.4f};
    const Mesh free = polished(rough, all);
    const Mesh held = polished(masked, all);
    for (size_t v = 0; v < rough.positions.size(); ++v)
    {
        const vec3 expect = v % 3 == 0   ? rough.positions[v]
                            : v % 3 == 1 ? free.positions[v] + (rough.positions[v] - free.positions[v]) * 0.5f
                                         : free.positions[v];
        if (v % 3 == 0)
            ASSERT_EQ(std::memcmp(&held.positions[v], &expect, sizeof(vec3)), 0) << v;
        else
            ASSERT_LT(length(held.positions[v] - expect), 1e-6f) << v;
    }
}

TEST(MorvPolish, ValuesThatAreNotNumbersChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Mesh rough = roughCube(4, 0.03f);
    for (int field = 0; field < 7; ++field)
        for (float bad : {nan, inf})
        {
            MorvPolishSet s;
            float* values[7] = {&s.maxAngle, &s.sharp, &s.soft, &s.rsharp, &s.rsoft, &s.edge, &s.surface};
            *values[field] = bad;
            Mesh m = rough;
            EXPECT_FALSE(ops::polishMesh(m, s)) << field;
            EXPECT_TRUE(samePositions(m, rough)) << field;
        }
}
