// The scatter display: how many copies each setting places, where tiles
// stand, the winding and facing of flipped copies, the binormal side, hide
// others, the polygon limit, repeatable randomness, the team size, and what
// a rebuild refreshes.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/prim.h"
#include "features/scatter.h"
#include "scene/subtool.h"

namespace
{

// n x n unit quads in y = 0 facing +y; each quad's first edge runs along +x
// and its last corner lies towards -z.
Mesh grid(int n)
{
    Mesh m;
    for (int k = 0; k <= n; ++k)
        for (int i = 0; i <= n; ++i) m.positions.push_back(vec3(float(i), 0, -float(k)));
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            const int a = k * (n + 1) + i;
            m.faces.push_back({a, a + 1, a + n + 2, a + n + 1});
        }
    m.topologyChanged();
    return m;
}

Mesh readyPart(Mesh p)
{
    p.ensureAttributes();
    p.topologyChanged();
    return p;
}

ScatterItem item(Mesh part, size_t faces)
{
    ScatterItem it;
    it.part = readyPart(std::move(part));
    it.name = "part";
    it.placement.assign(faces, 1);
    return it;
}

SubTool onGrid(int n, Mesh part)
{
    SubTool t;
    t.setMesh(grid(n));
    t.scatterItems.push_back(item(std::move(part), t.mesh().faces.size()));
    return t;
}

// Box of copy c of an item whose part has V points, starting at point `first`.
void copyBox(const Mesh& d, size_t first, size_t V, size_t c, vec3& lo, vec3& hi)
{
    lo = vec3(1e30f, 1e30f, 1e30f);
    hi = -lo;
    for (size_t k = 0; k < V; ++k) growBox(lo, hi, d.positions[first + c * V + k]);
}

vec3 faceNormalOf(const Mesh& d, const Face& f)
{
    const vec3 a = d.positions[size_t(f[0])], b = d.positions[size_t(f[1])], c = d.positions[size_t(f[2])];
    const vec3 e = f[3] < 0 ? c : d.positions[size_t(f[3])];
    return cross(b - a, c - a) + cross(c - a, e - a);
}

}  // namespace

TEST(ScatterSync, CopiesPerSetting)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        std::function<void(ScatterItem&)> set;
        uint64_t copies;  // on 4 x 4 quads
    };
    const Case cases[] = {
        {"one a polygon", [](ScatterItem&) {}, 16},
        {"tiles 0 and 40 act as 1 and 16", [](ScatterItem& it) { it.tileH = 0, it.tileV = 40; }, 16 * 16},
        {"every other one of 2 x 2", [](ScatterItem& it) { it.tileH = it.tileV = 2, it.pattern = 2; }, 16 * 2},
        {"border of 4 x 4", [](ScatterItem& it) { it.tileH = it.tileV = 4, it.pattern = 3; }, 16 * 12},
        {"border of 1 x 1 keeps the cell", [](ScatterItem& it) { it.pattern = 3; }, 16},
        {"shifted rows drop no cell", [](ScatterItem& it) { it.tileH = it.tileV = 2, it.pattern = 1; }, 16 * 4},
        {"random 50 strews two", [](ScatterItem& it) { it.random = 50; }, 16 * 2},
        {"random above 400 reads as 400", [](ScatterItem& it) { it.random = 1e6f; }, 16 * 16},
        {"random NaN uses the tiles", [](ScatterItem& it) { it.random = nan, it.tileH = 3; }, 16 * 3},
        {"placement flags choose", [](ScatterItem& it) { it.placement[0] = it.placement[5] = 0; }, 14},
        {"size NaN places nothing", [](ScatterItem& it) { it.size = nan; }, 0},
        {"offset infinite places nothing", [](ScatterItem& it) { it.offset.z = inf; }, 0},
        {"rotation NaN places nothing", [](ScatterItem& it) { it.rotation.y = nan; }, 0},
        {"variation NaN places nothing", [](ScatterItem& it) { it.variation = nan; }, 0},
    };
    for (const Case& c : cases) {
        SubTool t = onGrid(4, prim::cube(1, 1));
        c.set(t.scatterItems[0]);
        EXPECT_EQ(t.scatterSync(), c.copies > 0) << c.name;
        EXPECT_EQ(t.scatterShownTotal, c.copies) << c.name;
        EXPECT_EQ(t.scatterItems[0].shown, c.copies) << c.name;
        EXPECT_EQ(t.scatterMesh.faces.size(), c.copies * 6) << c.name;
        for (const vec3& p : t.scatterMesh.positions) ASSERT_TRUE(isFinite(p)) << c.name;
    }

    // Hidden polygons get no copies.
    SubTool t = onGrid(4, prim::cube(1, 1));
    t.mesh().groups.assign(16, 0);
    for (int j = 0; j < 8; ++j) t.mesh().groups[size_t(j)] |= kHiddenBit;
    t.scatterSync();
    EXPECT_EQ(t.scatterShownTotal, 8u);
}

TEST(ScatterSync, TilesStandWhereTheirCellsAre)
{
    // Shifted rows on one quad: the odd row's last cell is centred on the far
    // edge. Copy centres follow the polygon's u (+x) and v (-z).
    SubTool t = onGrid(1, prim::cube(1, 1));
    ScatterItem& it = t.scatterItems[0];
    it.tileH = it.tileV = 2;
    it.pattern = 1;
    ASSERT_TRUE(t.scatterSync());
    const float want[4][2] = {{0.25f, -0.25f}, {0.75f, -0.25f}, {0.5f, -0.75f}, {1.0f, -0.75f}};
    const size_t V = it.part.positions.size();
    for (size_t c = 0; c < 4; ++c) {
        vec3 lo, hi;
        copyBox(t.scatterMesh, 0, V, c, lo, hi);
        EXPECT_NEAR((lo.x + hi.x) / 2, want[c][0], 1e-5f) << c;
        EXPECT_NEAR((lo.z + hi.z) / 2, want[c][1], 1e-5f) << c;
        EXPECT_NEAR(lo.y, 0.0f, 1e-5f) << c;  // standing on the surface
        EXPECT_NEAR(hi.x - lo.x, 0.5f, 1e-5f) << c;  // fit: as wide as the cell
    }
}

TEST(ScatterSync, RandomShareAndScale)
{
    // random 30: K = 1.2, so about a fifth of the polygons get a second
    // copy, every copy scaled by 1 / sqrt(2).
    SubTool t = onGrid(100, prim::cube(1, 1));
    t.scatterItems[0].random = 30;
    ASSERT_TRUE(t.scatterSync());
    EXPECT_GT(t.scatterShownTotal, 11800u);
    EXPECT_LT(t.scatterShownTotal, 12200u);
    const size_t V = t.scatterItems[0].part.positions.size();
    for (size_t c = 0; c < 50; ++c) {
        vec3 lo, hi;
        copyBox(t.scatterMesh, 0, V, c, lo, hi);
        EXPECT_NEAR(hi.x - lo.x, 1 / std::sqrt(2.0f), 1e-4f) << c;
        EXPECT_GE(lo.x, -0.5f);
    }
}

TEST(ScatterSync, FlipsWindAndFaceOutward)
{
    struct Case
    {
        bool h, v;
        bool reversed;
    };
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        SubTool t = onGrid(2, prim::sphere(1, 3));
        ScatterItem& it = t.scatterItems[0];
        it.flipH = c.h;
        it.flipV = c.v;
        it.mode = 2;  // fill stretches unevenly
        it.height = 2;
        ASSERT_TRUE(t.scatterSync());
        const Mesh& d = t.scatterMesh;
        const size_t V = it.part.positions.size(), F = it.part.faces.size();
        for (size_t g = 0; g < F; ++g) {
            const Face& p = it.part.faces[g];
            const Face want = c.reversed ? (p[3] < 0 ? Face{p[0], p[2], p[1], -1} : Face{p[0], p[3], p[2], p[1]}) : p;
            Face got = d.faces[g];
            ASSERT_EQ(got, want) << c.h << c.v << " face " << g;
        }
        for (size_t copy = 0; copy < 4; ++copy) {
            vec3 lo, hi;
            copyBox(d, 0, V, copy, lo, hi);
            const vec3 centre = (lo + hi) * 0.5f;
            for (size_t g = 0; g < F; ++g) {
                const Face& f = d.faces[copy * F + g];
                vec3 mid;
                for (int k = 0; k < 4; ++k) mid += d.positions[size_t(f[size_t(k)])];
                EXPECT_GT(dot(faceNormalOf(d, f), mid * 0.25f - centre), 0) << c.h << c.v;
            }
        }
        // The carried normals agree with those of the copies' own faces.
        Mesh own = d;
        own.buildAdjacency();
        own.computeNormals();
        for (size_t k = 0; k < d.positions.size(); ++k)
            ASSERT_GT(dot(own.normals[k], d.normals[k]), 0.8f) << c.h << c.v << " point " << k;
    }
}

TEST(ScatterSync, BumpOnTheBinormalSide)
{
    // A cube with its +z side pulled out: without flips the bump is on the
    // binormal side (normal x tangent = -z here), with Flip V on the other.
    for (bool flipV : {false, true}) {
        Mesh part = prim::cube(1, 1);
        for (vec3& p : part.positions)
            if (p.z > 0) p.z = 3;
        SubTool t = onGrid(1, part);
        t.scatterItems[0].flipV = flipV;
        ASSERT_TRUE(t.scatterSync());
        const Mesh& d = t.scatterMesh;
        const vec3 spot(0.5f, 0, -0.5f), binormal(0, 0, -1);
        float bump = 0;
        for (size_t k = 0; k < part.positions.size(); ++k)
            if (part.positions[k].z > 0) bump += dot(d.positions[k] - spot, binormal);
        EXPECT_EQ(bump > 0, !flipV);
    }
}

TEST(ScatterSync, AlignmentChoosesTheFrame)
{
    // On a bent surface, "none" stands copies on the flat of each polygon;
    // "normal" and "point order" place alike.
    auto build = [](int align) {
        Mesh s = prim::sphere(1, 4);
        SubTool t;
        t.setMesh(s);
        t.scatterItems.push_back(item(prim::cube(0.2f, 1), t.mesh().faces.size()));
        t.scatterItems[0].align = align;
        t.scatterSync();
        return t.scatterMesh.positions;
    };
    EXPECT_EQ(build(0), build(4));
    EXPECT_NE(build(0), build(6));
    EXPECT_NE(build(0), build(1));
    EXPECT_STREQ(scatterAlignName(3), "near edge");
    EXPECT_STREQ(scatterAlignName(6), "none");
    EXPECT_STREQ(scatterAlignName(-1), "?");
    EXPECT_STREQ(scatterAlignName(7), "?");
}

TEST(ScatterSync, HideOthersAndTheLimit)
{
    SubTool t = onGrid(4, prim::cube(1, 1));
    t.scatterItems.push_back(item(prim::sphere(1, 2), 16));
    t.scatterSolo = 1;
    t.scatterItem = 1;
    ASSERT_TRUE(t.scatterSync());
    EXPECT_EQ(t.scatterItems[0].shown, 0u);
    EXPECT_EQ(t.scatterItems[1].shown, 16u);
    EXPECT_EQ(t.scatterMesh.faces.size(), 16 * t.scatterItems[1].part.faces.size());

    // Two items whose copies together pass 20 million polygons: the first
    // shows, the second is dropped (its 16 x 16 tiles counted, not built).
    SubTool u = onGrid(50, prim::cube(1, 1));
    u.scatterItems.push_back(item(prim::sphere(1, 6), 2500));
    u.scatterItems[1].tileH = u.scatterItems[1].tileV = 16;
    u.scatterItems.push_back(item(prim::cube(1, 1), 2500));
    EXPECT_TRUE(u.scatterSync());
    EXPECT_TRUE(u.scatterOverLimit);
    EXPECT_EQ(u.scatterItems[0].shown, 2500u);
    EXPECT_EQ(u.scatterItems[1].shown, 0u);
    EXPECT_EQ(u.scatterItems[2].shown, 0u);  // no item after the one over
    EXPECT_EQ(u.scatterShownTotal, 2500u);
    EXPECT_EQ(u.scatterMesh.faces.size(), 2500u * 6);
}

TEST(ScatterSync, SameSeedSameLayout)
{
    auto build = [](int seed, int copies) {
        SubTool t = onGrid(6, prim::cube(1, 1));
        ScatterItem it = t.scatterItems[0];
        it.random = 30;
        it.variation = 1;
        it.seed = seed;
        t.scatterItems.assign(size_t(copies), it);
        t.scatterSync();
        return t.scatterMesh.positions;
    };
    EXPECT_EQ(build(7, 1), build(7, 1));
    EXPECT_NE(build(7, 1), build(8, 1));
    // The second item strews on the same spots but sizes and turns its
    // copies otherwise.
    const std::vector<vec3> two = build(7, 2);
    const size_t half = two.size() / 2;
    EXPECT_NE(std::vector<vec3>(two.begin(), two.begin() + long(half)),
              std::vector<vec3>(two.begin() + long(half), two.end()));
}

TEST(ScatterSync, OneAndEightThreadsAgree)
{
    auto build = [](int threads) {
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        SubTool t = onGrid(40, prim::sphere(1, 6));
        ScatterItem& it = t.scatterItems[0];
        it.random = 40;
        it.variation = 0.7f;
        it.rotation = vec3(10, 20, 30);
        it.align = 5;
        it.colorMode = 1;
        t.scatterSync();
        omp_set_num_threads(before);
        return t.scatterMesh;
    };
    const Mesh a = build(1), b = build(8);
    ASSERT_GT(a.positions.size(), 50000u);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.colors, b.colors);
    EXPECT_EQ(a.faces, b.faces);
}

TEST(ScatterSync, RefreshesOnlyWhatChanged)
{
    SubTool t = onGrid(4, prim::sphere(1, 2));
    ASSERT_TRUE(t.scatterSync());
    EXPECT_TRUE(t.scatterRefreshAll);
    EXPECT_EQ(t.scatterMesh.name, "Mesh");
    auto clear = [&t] { t.scatterRefreshAll = t.scatterPointsMoved = t.scatterAttrsChanged = 0; };
    clear();

    // Up to date: nothing rebuilt or marked.
    const std::vector<vec3> before = t.scatterMesh.positions;
    EXPECT_TRUE(t.scatterSync());
    EXPECT_FALSE(t.scatterRefreshAll || t.scatterPointsMoved || t.scatterAttrsChanged);

    // A setting that keeps every polygon: the vertex marks only.
    const std::vector<Face> faces = t.scatterMesh.faces;
    t.scatterItems[0].size = 1.5f;
    t.scatterBuiltCount = 0;
    EXPECT_TRUE(t.scatterSync());
    EXPECT_FALSE(t.scatterRefreshAll);
    EXPECT_TRUE(t.scatterPointsMoved && t.scatterAttrsChanged);
    EXPECT_NE(t.scatterMesh.positions, before);
    EXPECT_EQ(t.scatterMesh.faces, faces);
    clear();

    // A moved point of the level (a stroke) follows the same way.
    t.mesh().positions[0].y = 0.3f;
    t.markAllChanged();
    t.scatterSync();
    EXPECT_FALSE(t.scatterRefreshAll);
    EXPECT_TRUE(t.scatterPointsMoved);
    clear();

    // Another winding or another count replaces the whole display.
    for (auto change : {std::function<void(ScatterItem&)>([](ScatterItem& it) { it.flipH = true; }),
                        std::function<void(ScatterItem&)>([](ScatterItem& it) { it.tileH = 2; })}) {
        change(t.scatterItems[0]);
        t.scatterBuiltCount = 0;
        t.scatterSync();
        EXPECT_TRUE(t.scatterRefreshAll);
        clear();
    }

    // Off and edit placement empty the display and keep the items.
    for (uint8_t SubTool::*sw : {&SubTool::scatterShown, &SubTool::scatterHold}) {
        SubTool u = t;
        u.*sw = sw == &SubTool::scatterShown ? 0 : 1;
        EXPECT_FALSE(u.scatterSync());
        EXPECT_TRUE(u.scatterMesh.positions.empty());
        EXPECT_TRUE(u.scatterRefreshAll);
        EXPECT_EQ(u.scatterShownTotal, 0u);
        EXPECT_EQ(u.scatterItems.size(), 1u);
    }
}

TEST(ScatterSync, NewPolygonCountResetsPlacement)
{
    SubTool t = onGrid(2, prim::cube(1, 1));
    t.scatterItems[0].placement = {0, 1, 0, 1};
    t.scatterSync();
    EXPECT_EQ(t.scatterShownTotal, 2u);
    t.setMesh(grid(3));
    t.scatterSync();
    EXPECT_EQ(t.scatterItems[0].placement, std::vector<uint8_t>(9, 1));
    EXPECT_EQ(t.scatterShownTotal, 9u);
}

TEST(ScatterRotAbout, TurnsRightHanded)
{
    const vec3 r = rotAbout(vec3(1, 0, 0), vec3(0, 0, 1), 1.5707963f);
    EXPECT_NEAR(r.x, 0, 1e-6f);
    EXPECT_NEAR(r.y, 1, 1e-6f);
    EXPECT_NEAR(r.z, 0, 1e-6f);
}
