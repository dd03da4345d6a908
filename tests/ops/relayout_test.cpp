// Laying a divided level out anew after the level below changed its layout:
// the result is laid out as the division of the changed level, every point
// and face attribute travels with its element, and a level that is not such
// a division is refused untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "ops/ops.h"
#include "ops/relayout.h"
#include "ops/subdivide.h"
#include "tests/test_meshes.h"

namespace {

// The closed cube with its top split into two triangles, so both face
// kinds are divided.
Mesh mixed()
{
    Mesh m = testmesh::cube();
    m.faces[1] = {4, 5, 7, -1};
    m.addFace(4, 7, 6, -1, 0);
    m.ensureAttributes();
    return m;
}

// Per point of the fine level, a value fixed by its place (so it can be
// found again after renumbering): colour and mask from the position.
void tagPoints(Mesh& m)
{
    m.ensureAttributes();
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        const vec3 p = m.positions[i];
        m.colors[i] = vec3(p.x + 10, p.y + 20, p.z + 30);
        m.mask[i] = p.x * 0.25f + p.y * 0.5f + p.z;
    }
}

// Per face, texture coordinates read from its corners' places and crease
// bits on every side whose end points are both on the plane x = 0.
void tagFaces(Mesh& m)
{
    m.uvs.resize(m.faces.size());
    m.creases.assign(m.faces.size(), 0);
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& c = m.faces[f];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
        {
            const vec3 a = m.positions[size_t(c[size_t(k)])], b = m.positions[size_t(c[size_t((k + 1) % n)])];
            m.uvs[f][size_t(k)] = vec2(a.x + 2 * a.z, a.y - a.z);
            if (a.x == 0 && b.x == 0)
                m.creases[f] = uint8_t(m.creases[f] | (1u << k));
        }
    }
}

// The creased sides as pairs of end positions, either order.
std::set<std::pair<std::vector<float>, std::vector<float>>> creasedSides(const Mesh& m)
{
    std::set<std::pair<std::vector<float>, std::vector<float>>> out;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& c = m.faces[f];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
            if (m.creases[f] & (1u << k))
            {
                const vec3 a = m.positions[size_t(c[size_t(k)])], b = m.positions[size_t(c[size_t((k + 1) % n)])];
                std::vector<float> u{a.x, a.y, a.z}, v{b.x, b.y, b.z};
                out.insert(std::min(u, v) < std::max(u, v) ? std::make_pair(std::min(u, v), std::max(u, v))
                                                           : std::make_pair(u, v));
            }
    }
    return out;
}

}  // namespace

TEST(Relayout, ReversedLevelGivesTheDivisionsLayout)
{
    for (const Mesh& base : {testmesh::cube(), mixed()})
    {
        Mesh coarse = base;
        coarse.topologyChanged();
        Mesh fine = ops::subdivide(coarse, true, false);
        tagPoints(fine);
        tagFaces(fine);
        const Mesh before = fine;
        const auto creased = creasedSides(fine);

        ops::reverseFaces(coarse);
        coarse.topologyChanged();
        ops::LevelMap map;
        map.allTurn = ops::kTurnReversed;
        ops::LevelMap fineMap;
        ASSERT_TRUE(ops::relayoutDivided(coarse, map, fine, &fineMap));

        const Mesh want = ops::subdivide(coarse, true, false);
        EXPECT_EQ(fine.faces, want.faces);
        ASSERT_EQ(fine.positions.size(), want.positions.size());
        for (size_t i = 0; i < fine.positions.size(); ++i)
        {
            EXPECT_NEAR(length(fine.positions[i] - want.positions[i]), 0.0f, 1e-6f) << i;
            // Point values came with their points.
            const size_t o = size_t(fineMap.pointFrom[i]);
            EXPECT_EQ(fine.positions[i], before.positions[o]);
            EXPECT_EQ(fine.colors[i], before.colors[o]);
            EXPECT_EQ(fine.mask[i], before.mask[o]);
        }
        // Face values came with their faces' corners and sides.
        for (size_t f = 0; f < fine.faces.size(); ++f)
        {
            EXPECT_EQ(fine.groups[f], before.groups[size_t(fineMap.faceFrom[f])]);
            for (int k = 0; k < 4; ++k)
            {
                const vec3 a = fine.positions[size_t(fine.faces[f][size_t(k)])];
                EXPECT_EQ(fine.uvs[f][size_t(k)], vec2(a.x + 2 * a.z, a.y - a.z)) << f << " " << k;
            }
        }
        EXPECT_EQ(creasedSides(fine), creased);
        EXPECT_FALSE(fine.adjacencyCurrent());
        EXPECT_TRUE(fineMap.faceFrom.size() == fine.faces.size() && fineMap.allTurn == ops::kTurnReversed);
    }
}

TEST(Relayout, RenumberedAndTurnedFacesUpTwoLevels)
{
    // The coarse faces in reverse order, each quad's corners turned by one
    // (new corner k = old corner k + 1) and every second one also reversed.
    Mesh coarse = testmesh::cube();
    coarse.topologyChanged();
    Mesh level1 = ops::subdivide(coarse, true, false);
    Mesh level2 = ops::subdivide(level1, true, false);

    const size_t F = coarse.faces.size();
    ops::LevelMap map;
    map.faceFrom.resize(F);
    map.turn.resize(F);
    std::vector<Face> faces(F);
    for (size_t g = 0; g < F; ++g)
    {
        const size_t f = F - 1 - g;
        const uint8_t rule = uint8_t(1 | (g % 2 ? ops::kTurnReversed : 0));
        map.faceFrom[g] = int(f);
        map.turn[g] = rule;
        for (int k = 0; k < 4; ++k)
            faces[g][size_t(k)] = coarse.faces[f][size_t(ops::turnedCorner(rule, k, 4))];
    }
    coarse.faces = faces;
    coarse.topologyChanged();

    ops::LevelMap map1;
    ASSERT_TRUE(ops::relayoutDivided(coarse, map, level1, &map1));
    level1.topologyChanged();
    const Mesh want1 = ops::subdivide(coarse, true, false);
    EXPECT_EQ(level1.faces, want1.faces);
    ASSERT_TRUE(ops::relayoutDivided(level1, map1, level2, nullptr));
    const Mesh want2 = ops::subdivide(level1, true, false);
    EXPECT_EQ(level2.faces, want2.faces);
    for (size_t i = 0; i < level2.positions.size(); ++i)
        EXPECT_NEAR(length(level2.positions[i] - want2.positions[i]), 0.0f, 1e-5f) << i;
}

TEST(Relayout, RefusesALevelThatIsNotTheDivision)
{
    Mesh coarse = testmesh::cube();
    coarse.topologyChanged();
    const Mesh divided = ops::subdivide(coarse, true, false);
    ops::LevelMap reversed;
    reversed.allTurn = ops::kTurnReversed;
    Mesh reversedCoarse = coarse;
    ops::reverseFaces(reversedCoarse);
    reversedCoarse.topologyChanged();

    struct Case
    {
        const char* what;
        Mesh fine;
        ops::LevelMap map;
    };
    std::vector<Case> cases;
    cases.push_back({"a level divided twice", ops::subdivide(divided, true, false), reversed});
    Mesh swapped = divided;
    std::swap(swapped.faces[0], swapped.faces[5]);
    cases.push_back({"children out of their order", swapped, reversed});
    Mesh renamed = divided;
    std::swap(renamed.faces[3][1], renamed.faces[3][3]);
    cases.push_back({"a child turned the wrong way", renamed, reversed});
    ops::LevelMap twice = reversed;
    twice.faceFrom.assign(coarse.faces.size(), 0);
    cases.push_back({"a face map that is no permutation", divided, twice});
    ops::LevelMap shortMap = reversed;
    shortMap.pointFrom.assign(3, 0);
    cases.push_back({"a point map of the wrong length", divided, shortMap});
    for (Case& c : cases)
    {
        const Mesh before = c.fine;
        EXPECT_FALSE(ops::relayoutDivided(reversedCoarse, c.map, c.fine, nullptr)) << c.what;
        EXPECT_EQ(c.fine.faces, before.faces) << c.what;
        EXPECT_EQ(c.fine.positions, before.positions) << c.what;
    }
}

TEST(Relayout, CornerRules)
{
    // Quad (a, b, c, d) turned by one: (b, c, d, a); reversed: (a, d, c, b).
    EXPECT_EQ(ops::turnedCorner(1, 0, 4), 1);
    EXPECT_EQ(ops::turnedCorner(1, 3, 4), 0);
    EXPECT_EQ(ops::turnedCorner(ops::kTurnReversed, 1, 4), 3);
    EXPECT_EQ(ops::turnedCorner(ops::kTurnReversed, 1, 3), 2);
    // Reversed: side a-b (bit 0) becomes side 3 (b-a); a triangle's sides 0
    // and 2 swap; bits past the sides go.
    EXPECT_EQ(ops::turnedCreases(0b0001, ops::kTurnReversed, 4), 0b1000);
    EXPECT_EQ(ops::turnedCreases(0b0101, ops::kTurnReversed, 3), 0b0101);
    EXPECT_EQ(ops::turnedCreases(0b1001, ops::kTurnReversed, 3), 0b0100);
    EXPECT_EQ(ops::turnedCreases(0b0001, 1, 4), 0b1000);
    const FaceUV uv{vec2(0, 0), vec2(1, 0), vec2(2, 0), vec2(3, 0)};
    EXPECT_EQ(ops::turnedUVs(uv, ops::kTurnReversed, 4)[1], vec2(3, 0));
    EXPECT_EQ(ops::turnedUVs(uv, 1, 4)[0], vec2(1, 0));
}
