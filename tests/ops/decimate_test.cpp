#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <omp.h>

#include "core/prim.h"
#include "ops/mesh_faults.h"
#include "ops/ops.h"
#include "tests/ops/mesh_checks.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/test_meshes.h"

namespace {

Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

// n x n quads split into triangles, bumped at random in z.
Mesh bumpyTriGrid(int n, unsigned seed, float bump)
{
    Mesh m = testmesh::grid(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-bump, bump);
    for (vec3& p : m.positions)
        p.z = u(rng);
    ops::triangulate(m);
    return m;
}

// The bumpy sheet painted: every seventh point red with mask 0.75 on a
// blue-grey unmasked rest, and a new polygroup word every `wordRun` faces.
Mesh paintedSheet(int n, unsigned seed, int wordRun)
{
    Mesh m = bumpyTriGrid(n, seed, 0.05f);
    m.colors.assign(m.positions.size(), vec3(0.2f, 0.4f, 0.6f));
    m.mask.assign(m.positions.size(), 0.0f);
    for (size_t v = 0; v < m.positions.size(); v += 7)
    {
        m.colors[v] = vec3(1, 0, 0);
        m.mask[v] = 0.75f;
    }
    m.groups.resize(m.faces.size());
    for (size_t f = 0; f < m.faces.size(); ++f)
        m.groups[f] = int(f / size_t(wordRun));
    return m;
}

Mesh octahedron()
{
    return built(testmesh::octahedron());
}

TEST(Decimate, RatioOneDropsOnlyDeadFacesAndUnusedPoints)
{
    Mesh m = testmesh::grid(3);
    m.groups[4] = 7 | kHiddenBit;
    const int spare = m.addVertex(vec3(50, 50, 50));
    m.addFace(0, 0, 1, -1, 2);  // repeated corner: no area
    m.addFace(1, 2, spare, -1, 2);
    m.faces.back() = {1, 1, 2, -1};
    m = built(m);
    for (size_t v = 0; v < m.positions.size(); ++v)
    {
        m.colors[v] = vec3(float(v) / 20, 0.5f, 1);
        m.mask[v] = float(v) / 40;
    }
    Mesh tri = m;
    ops::triangulate(tri);
    const Mesh out = ops::decimate(m, 1.0f);
    EXPECT_EQ(out.name, m.name);
    ASSERT_EQ(out.faces.size(), 18u);
    EXPECT_EQ(out.positions.size(), 16u);
    for (size_t f = 0; f < out.faces.size(); ++f)
    {
        EXPECT_EQ(out.groups[f], tri.groups[f]);
        for (int k = 0; k < 3; ++k)
        {
            const int o = out.faces[f][size_t(k)], s = tri.faces[f][size_t(k)];
            EXPECT_EQ(out.positions[size_t(o)], m.positions[size_t(s)]);
            EXPECT_EQ(out.colors[size_t(o)], m.colors[size_t(s)]);
            EXPECT_EQ(out.mask[size_t(o)], m.mask[size_t(s)]);
        }
    }
}

TEST(Decimate, TargetIsClampedAndCollapsesRemoveFacePairs)
{
    // 12 triangles at 0.5: at most 6 live, two per collapse.
    const Mesh cube = prim::cube(1, 1);
    const Mesh half = ops::decimate(cube, 0.5f);
    EXPECT_LE(half.faces.size(), 6u);
    EXPECT_EQ(half.faces.size() % 2, 0u);

    // 10,000 triangles at ratio 0: the target is 10; 2,000 triangles: 4.
    const Mesh big = prim::sphere(1, 29);  // 5,046 quads
    const Mesh zero = ops::decimate(big, 0.0f);
    EXPECT_LE(zero.faces.size(), 10u);
    EXPECT_GE(zero.faces.size(), 4u);
    const Mesh small = prim::sphere(1, 13);  // 1,014 quads
    const Mesh four = ops::decimate(small, -3.0f);
    EXPECT_GE(four.faces.size(), 4u);
    EXPECT_LE(four.faces.size(), 6u);
    EXPECT_EQ(ops::decimate(small, 0.0001f).faces, four.faces);

    // Above 1 (and a ratio that is not a number) counts as 1.
    EXPECT_EQ(ops::decimate(small, 5.0f).faces.size(), small.triCount());
    EXPECT_EQ(ops::decimate(small, std::nanf("")).faces.size(), small.triCount());
}

TEST(Decimate, BorderPointsStayOnTheirLines)
{
    const Mesh flat = built(bumpyTriGrid(12, 1, 0.0f));
    const Mesh out = ops::decimate(flat, 0.2f);
    EXPECT_LT(out.faces.size(), 100u);
    std::set<std::pair<float, float>> corners;
    for (const vec3& p : out.positions)
    {
        EXPECT_NEAR(p.z, 0.0f, 1e-6f);
        const bool onX = std::fabs(p.x) < 1e-4f || std::fabs(p.x - 12) < 1e-4f;
        const bool onY = std::fabs(p.y) < 1e-4f || std::fabs(p.y - 12) < 1e-4f;
        EXPECT_TRUE((p.x > 0 && p.x < 12 && p.y > 0 && p.y < 12) || onX || onY) << p.x << " " << p.y;
        if (onX && onY)
            corners.insert({std::round(p.x), std::round(p.y)});
    }
    EXPECT_EQ(corners.size(), 4u);
    // The outline is the whole square still: the border keeps its length.
    float border = 0;
    for (const std::vector<int>& loop : out.boundaryLoops())
        for (size_t i = 0; i < loop.size(); ++i)
            border += length(out.positions[size_t(loop[i])] - out.positions[size_t(loop[(i + 1) % loop.size()])]);
    EXPECT_NEAR(border, 48.0f, 1e-3f);
}

// A flat fan around point 1 whose ring winds round once with a dent, so that
// moving the centre onto ring point 0 or ring point 4 would turn a face over.
// The ring is numbered in each rotation, so the tied first candidates come
// in different orders.
TEST(Decimate, RefusesCollapsesThatTurnFacesOver)
{
    const vec3 ring[5] = {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-0.3f, 0.1f, 0}};
    for (int rot = 0; rot < 5; ++rot)
    {
        SCOPED_TRACE(rot);
        Mesh m;
        m.addVertex(vec3(0, 0, 0));
        for (int i = 0; i < 5; ++i)
            m.addVertex(ring[(i + rot) % 5]);
        for (int i = 0; i < 5; ++i)
            m.addFace(0, 1 + i, 1 + (i + 1) % 5, -1, 0);
        m = built(m);
        const Mesh out = ops::decimate(m, 0.0f);
        EXPECT_LT(out.faces.size(), 5u);
        for (size_t f = 0; f < out.faces.size(); ++f)
            EXPECT_GT(out.faceNormal(int(f)).z, 0.0f);
    }
}

// Link test: a side whose ends share a neighbour that is no corner of the
// side's faces is not collapsed. On the bipyramid the equator sides are such
// sides (they would double the faces to the third equator point); only the
// apex sides can go, which gives the tetrahedron. On a three-sided open tube
// every rim side is such a side.
TEST(Decimate, RefusesPinchesThatBreakTheLink)
{
    Mesh bi;
    bi.addVertex({1, 0, 0});
    bi.addVertex({-0.5f, 0.866f, 0});
    bi.addVertex({-0.5f, -0.866f, 0});
    bi.addVertex({0, 0, 0.3f});
    bi.addVertex({0, 0, -0.3f});
    for (int i = 0; i < 3; ++i)
    {
        bi.addFace(i, (i + 1) % 3, 3, -1, 0);
        bi.addFace((i + 1) % 3, i, 4, -1, 0);
    }
    bi = built(bi);
    const Mesh tet = ops::decimate(bi, 0.0f);
    EXPECT_EQ(tet.faces.size(), 4u);
    EXPECT_EQ(meshcheck::maxSideUse(tet), 2);
    EXPECT_TRUE(tet.boundaryLoops().empty());

    Mesh tube;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 3; ++i)
        {
            const float a = 2.0943951f * float(i);
            tube.addVertex(vec3(std::cos(a), std::sin(a), 3.0f * float(r)));
        }
    for (int i = 0; i < 3; ++i)
    {
        const int j = (i + 1) % 3;
        tube.addFace(i, j, 3 + j, -1, 0);
        tube.addFace(i, 3 + j, 3 + i, -1, 0);
    }
    tube = built(tube);
    const Mesh kept = ops::decimate(tube, 0.0f);
    EXPECT_EQ(kept.faces.size(), 6u);
    EXPECT_EQ(kept.boundaryLoops().size(), 2u);
}

// An inner side between two border points (every rung of a strip) is never
// collapsed: it would pinch the strip into a point joining two fans.
TEST(Decimate, RefusesInnerSidesBetweenBorderPoints)
{
    Mesh strip;
    for (int i = 0; i <= 20; ++i)
    {
        strip.addVertex(vec3(float(i), 0, 0));
        strip.addVertex(vec3(float(i), 1, 0.05f * float(i % 3)));
    }
    for (int i = 0; i < 20; ++i)
        strip.addFace(2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1, 0);
    strip = built(strip);
    const Mesh out = ops::decimate(strip, 0.0f);
    EXPECT_LT(out.faces.size(), 40u);
    EXPECT_EQ(meshcheck::pointsJoiningFans(out), 0);
    EXPECT_LE(meshcheck::maxSideUse(out), 2);
    ASSERT_EQ(out.boundaryLoops().size(), 1u);
}

TEST(Decimate, RandomBumpyInputsStayManifold)
{
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        SCOPED_TRACE(seed);
        Mesh grid = built(bumpyTriGrid(16, seed, 0.3f));
        Mesh sphere = prim::sphere(1, 8);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.8f, 1.2f);
        for (vec3& p : sphere.positions)
            p *= u(rng);
        sphere = built(sphere);
        for (float ratio : {0.5f, 0.2f, 0.05f, 0.0f})
            for (const Mesh* in : {&grid, &sphere})
            {
                const Mesh out = ops::decimate(*in, ratio);
                EXPECT_LE(meshcheck::maxSideUse(out), 2);
                EXPECT_EQ(meshcheck::pointsJoiningFans(out), 0);
                if (in == &sphere)
                {
                    EXPECT_TRUE(out.boundaryLoops().empty());
                }
            }
    }
}

// One collapse on the octahedron: its survivor is an end point with that
// point's paint, or the midpoint with the mixed paint.
TEST(Decimate, CarriesColourAndMaskAlongTheCollapse)
{
    Mesh m = octahedron();
    for (size_t v = 0; v < 6; ++v)
    {
        m.colors[v] = v % 2 ? vec3(0, 0, 1) : vec3(1, 0, 0);
        m.mask[v] = float(v) / 5;
    }
    const Mesh out = ops::decimate(m, 0.75f);
    ASSERT_EQ(out.faces.size(), 6u);
    ASSERT_EQ(out.positions.size(), 5u);
    int mixed = 0;
    for (size_t v = 0; v < out.positions.size(); ++v)
    {
        bool found = false;
        for (size_t s = 0; s < 6 && !found; ++s)
            if (out.positions[v] == m.positions[s])
            {
                found = true;
                EXPECT_EQ(out.colors[v], m.colors[s]);
                EXPECT_EQ(out.mask[v], m.mask[s]);
            }
        for (size_t s = 0; s < 6 && !found; ++s)
            for (size_t t = s + 1; t < 6 && !found; ++t)
                if (length(out.positions[v] - (m.positions[s] + m.positions[t]) * 0.5f) < 1e-6f)
                {
                    found = true;
                    ++mixed;
                    const vec3 c = (m.colors[s] + m.colors[t]) * 0.5f;
                    EXPECT_NEAR(length(out.colors[v] - c), 0.0f, 1e-6f);
                    EXPECT_NEAR(out.mask[v], (m.mask[s] + m.mask[t]) * 0.5f, 1e-6f);
                }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(mixed, 1);

    // Without paint of one entry per point: white and unmasked.
    Mesh bare = octahedron();
    bare.colors.resize(2);
    bare.mask.clear();
    const Mesh plain = ops::decimate(bare, 0.75f);
    for (size_t v = 0; v < plain.positions.size(); ++v)
    {
        EXPECT_EQ(plain.colors[v], vec3(1, 1, 1));
        EXPECT_EQ(plain.mask[v], 0.0f);
    }
}

TEST(Decimate, HiddenFacesTakePartAndKeepTheirWords)
{
    Mesh m = prim::sphere(1, 10);
    for (size_t f = 0; f < m.faces.size(); ++f)
        m.groups[f] = m.faceCenter(int(f)).x > 0 ? (kHiddenBit | 5) : 2;
    const Mesh out = ops::decimate(m, 0.3f);
    EXPECT_LT(out.faces.size(), m.triCount() / 2);
    size_t hidden = 0;
    for (size_t f = 0; f < out.faces.size(); ++f)
    {
        const int w = out.groups[f];
        EXPECT_TRUE(w == (kHiddenBit | 5) || w == 2);
        if (w & kHiddenBit)
        {
            ++hidden;
            EXPECT_GT(out.faceCenter(int(f)).x, -0.5f);
        }
    }
    EXPECT_GT(hidden, out.faces.size() / 4);
    EXPECT_LT(hidden, out.faces.size() * 3 / 4);
}

// Collapses must not lay a face on another (a closed piece of four faces
// folding into two) nor leave one without area (three corners in a row,
// which flat grids offer at every step).
TEST(Decimate, NeverStacksFacesOrLeavesThemWithoutArea)
{
    Mesh tetras;
    for (int i = 0; i < 30; ++i)
    {
        const int b = int(tetras.positions.size());
        const vec3 c(float(3 * (i % 6)), float(3 * (i / 6)), 0.1f * float(i));
        tetras.addVertex(c + vec3(1, 1, 1));
        tetras.addVertex(c + vec3(1.2f, -1, -1));
        tetras.addVertex(c + vec3(-1, 1.1f, -1));
        tetras.addVertex(c + vec3(-1, -1, 1.3f));
        tetras.addFace(b, b + 1, b + 2, -1, 0);
        tetras.addFace(b, b + 3, b + 1, -1, 0);
        tetras.addFace(b, b + 2, b + 3, -1, 0);
        tetras.addFace(b + 1, b + 3, b + 2, -1, 0);
    }
    tetras = built(tetras);
    const Mesh kept = ops::decimate(tetras, 0.1f);
    EXPECT_EQ(kept.faces.size(), tetras.faces.size());
    EXPECT_TRUE(ops::meshFaults(kept).sound()) << ops::meshFaults(kept).text();

    for (int n : {6, 10, 20})
        for (float ratio : {0.5f, 0.2f, 0.05f})
        {
            SCOPED_TRACE(std::to_string(n) + " at " + std::to_string(ratio));
            const ops::MeshFaults box = ops::meshFaults(ops::decimate(prim::cube(1, n), ratio));
            EXPECT_TRUE(box.sound()) << box.text();
            const Mesh plate = ops::decimate(built(testmesh::grid(n)), ratio);
            const ops::MeshFaults flat = ops::meshFaults(plate);
            EXPECT_EQ(flat.zeroArea + flat.repeatedFaces + flat.badEdges + flat.pinchedPoints, 0) << flat.text();
        }
}

// Set-up and the final numbering run on several threads past a few
// thousand faces: the result is the one-thread result, point for point and
// face for face, with its paint and words.
// A bumpy n x n grid of quads with every third one split in two, painted
// and with a word per row of quads.
Mesh paintedMixedSheet(int n, unsigned seed)
{
    Mesh m = testmesh::grid(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.05f, 0.05f);
    for (vec3& p : m.positions)
        p.z = u(rng);
    std::vector<Face> faces;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& q = m.faces[f];
        if (f % 3 == 0)
        {
            faces.push_back({q[0], q[1], q[2], -1});
            faces.push_back({q[0], q[2], q[3], -1});
        }
        else
            faces.push_back(q);
    }
    m.faces = faces;
    m.colors.resize(m.positions.size());
    for (size_t v = 0; v < m.positions.size(); ++v)
        m.colors[v] = vec3(float(v % 5) / 4.0f, 0.5f, float(v % 3) / 2.0f);
    m.mask.assign(m.positions.size(), 0.0f);
    for (size_t v = 0; v < m.positions.size(); v += 4)
        m.mask[v] = 0.5f;
    m.groups.resize(m.faces.size());
    for (size_t f = 0; f < m.faces.size(); ++f)
        m.groups[f] = int(f / size_t(n));
    return m;
}

TEST(Decimate, SameMeshAtOneAndEightThreads)
{
    const std::pair<const char*, Mesh> meshes[] = {
        {"painted triangles", paintedSheet(120, 11, 500)},
        {"painted quads and triangles", built(paintedMixedSheet(120, 4))},
    };
    const int saved = omp_get_max_threads();
    for (const auto& [name, in] : meshes)
    {
        SCOPED_TRACE(name);
        omp_set_num_threads(1);
        const Mesh one = ops::decimate(in, 0.1f);
        omp_set_num_threads(8);
        const Mesh eight = ops::decimate(in, 0.1f);
        ASSERT_GT(in.faces.size(), 16384u);
        ASSERT_FALSE(one.faces.empty());
        EXPECT_EQ(one.positions, eight.positions);
        EXPECT_EQ(one.colors, eight.colors);
        EXPECT_EQ(one.mask, eight.mask);
        EXPECT_EQ(one.faces, eight.faces);
        EXPECT_EQ(one.groups, eight.groups);
        EXPECT_TRUE(ops::meshFaults(eight).clean()) << ops::meshFaults(eight).text();
    }
    omp_set_num_threads(saved);
}

// Meshes as other programs write them: seams left unwelded, loose open
// pieces, a face given twice, slivers. Decimated to a count it can reach,
// the result stays close to the source both ways (no piece lost, no seam
// torn open), adds no fault, and is the same on one thread and on eight.
TEST(Decimate, MessyMeshesKeepTheirShape)
{
    Mesh box;
    fixture::addSeamedBox(box, vec3(0, 0, 0), vec3(4, 2, 1), 4);
    Mesh soup;
    for (const fixture::Case& c : fixture::awkward())
        if (c.name == "triangle soup")
            soup = c.mesh;
    struct Case
    {
        const char* name;
        Mesh mesh;
        float ratio;
    };
    const Case cases[] = {
        {"seamed box", fixture::built(box), 0.1f},
        {"messy room", fixture::built(fixture::messyRoom()), 0.25f},
        {"messy room", fixture::built(fixture::messyRoom()), 0.1f},
        {"triangle soup", soup, 0.25f},
    };
    const int saved = omp_get_max_threads();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.ratio));
        Mesh tris = c.mesh;
        ops::triangulate(tris);
        vec3 lo, hi;
        tris.bounds(lo, hi);
        omp_set_num_threads(1);
        const Mesh one = ops::decimate(c.mesh, c.ratio);
        omp_set_num_threads(8);
        const Mesh out = ops::decimate(c.mesh, c.ratio);
        omp_set_num_threads(saved);
        EXPECT_EQ(one.positions, out.positions);
        EXPECT_EQ(one.faces, out.faces);
        EXPECT_LE(out.faces.size(), ops::decimateTarget(tris.faces.size(), c.ratio));
        EXPECT_LT(meshcheck::farthestApart(tris, out), 0.03f * length(hi - lo));
        const ops::MeshFaults in = ops::meshFaults(tris), f = ops::meshFaults(out);
        EXPECT_EQ(f.zeroArea + f.brokenFaces + f.pinchedPoints, 0) << f.text();
        EXPECT_LE(f.badEdges, in.badEdges) << f.text();
        EXPECT_LE(f.repeatedFaces, in.repeatedFaces) << f.text();
        EXPECT_LE(f.openEdges, in.openEdges) << f.text();
    }
}

// An open piece keeps its last face however far the count is pushed: a loose
// quad comes down to one triangle, a lone triangle stays.
TEST(Decimate, OpenPiecesKeepAFace)
{
    Mesh loose;
    fixture::addLooseQuads(loose, 6);
    loose.addVertex(vec3(0, 3, 0));
    loose.addVertex(vec3(1, 3, 0));
    loose.addVertex(vec3(0, 4, 0));
    loose.addFace(24, 25, 26, -1, 0);
    const Mesh out = ops::decimate(built(loose), 0.0f);
    EXPECT_EQ(out.faces.size(), 7u);
    EXPECT_EQ(ops::meshFaults(out).pieces, 7);
}

// Which way a face runs along an open side does not decide whether the side
// can go: the same bumpy sheet with its points numbered backwards decimates
// to the same surface.
TEST(Decimate, OpenSidesGoWhicheverWayTheirFaceRuns)
{
    using Corners = std::array<float, 9>;
    auto surface = [](const Mesh& m) {
        std::multiset<Corners> s;
        for (const Face& f : m.faces)
        {
            // Each face from its smallest corner on, so its winding stays.
            int first = 0;
            for (int k = 1; k < 3; ++k)
            {
                const vec3 p = m.positions[size_t(f[size_t(k)])], q = m.positions[size_t(f[size_t(first)])];
                if (std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z))
                    first = k;
            }
            Corners c;
            for (int k = 0; k < 3; ++k)
            {
                const vec3 p = m.positions[size_t(f[size_t((first + k) % 3)])];
                c[size_t(3 * k)] = p.x;
                c[size_t(3 * k + 1)] = p.y;
                c[size_t(3 * k + 2)] = p.z;
            }
            s.insert(c);
        }
        return s;
    };
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        const Mesh sheet = built(bumpyTriGrid(8, seed, 0.3f));
        Mesh back;
        const int n = int(sheet.positions.size());
        for (int v = n - 1; v >= 0; --v)
            back.addVertex(sheet.positions[size_t(v)]);
        for (const Face& f : sheet.faces)
            back.addFace(n - 1 - f[0], n - 1 - f[1], n - 1 - f[2], -1, 0);
        back = built(back);
        for (float ratio : {0.5f, 0.2f, 0.05f})
        {
            SCOPED_TRACE(std::to_string(seed) + " at " + std::to_string(ratio));
            EXPECT_TRUE(surface(ops::decimate(sheet, ratio)) == surface(ops::decimate(back, ratio)));
        }
    }
}

// The work is laid out for speed (living points and faces packed as the
// surface thins, costs and turn-over bounds taken several at a time), but
// the collapses are the cheapest-first ones, ties included: these results
// are, bit for bit, those of the plain run recorded here.
TEST(Decimate, ResultsAreThoseOfThePlainRun)
{
    auto fingerprint = [](const Mesh& m) {
        uint64_t h = 1469598103934665603ull;
        auto add = [&h](const void* p, size_t n) {
            for (size_t i = 0; i < n; ++i)
                h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
        };
        add(m.positions.data(), m.positions.size() * sizeof(vec3));
        add(m.faces.data(), m.faces.size() * sizeof(Face));
        add(m.colors.data(), m.colors.size() * sizeof(vec3));
        add(m.mask.data(), m.mask.size() * sizeof(float));
        add(m.groups.data(), m.groups.size() * sizeof(int));
        return h;
    };
    Mesh bumpy = prim::sphere(1, 20);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.9f, 1.1f);
    for (vec3& p : bumpy.positions)
        p *= u(rng);
    struct Case
    {
        const char* name;
        float ratio;
        uint64_t fingerprint;
    };
    const std::vector<std::pair<const char*, Mesh>> meshes = {
        {"painted bumpy sheet", built(paintedSheet(60, 3, 300))},
        {"flat grid", built(testmesh::grid(30))},
        {"cube", built(prim::cube(1, 12))},
        {"bumpy sphere", built(bumpy)},
        {"messy room", fixture::built(fixture::messyRoom())},
    };
    const Case cases[] = {
        {"painted bumpy sheet", 0.50f, 0xb6dc95a6b84d85b6ull},
        {"painted bumpy sheet", 0.10f, 0x6b4e0e26223de972ull},
        {"painted bumpy sheet", 0.02f, 0xb7d0931908c27070ull},
        {"flat grid", 0.50f, 0xd59e7961fcfef9d5ull},
        {"flat grid", 0.10f, 0x9c4dfc1e9b9b450eull},
        {"flat grid", 0.02f, 0x85a3b4742f417000ull},
        {"cube", 0.50f, 0x133a4817a78cd827ull},
        {"cube", 0.10f, 0xb50be94f41391a2cull},
        {"cube", 0.02f, 0xbb65fb97b16746cfull},
        {"bumpy sphere", 0.50f, 0xc53a00ef6dd45061ull},
        {"bumpy sphere", 0.10f, 0xd5c2290dcf62552aull},
        {"bumpy sphere", 0.02f, 0xa41e457ee3466a90ull},
        {"messy room", 0.50f, 0xc39bc368477db137ull},
        {"messy room", 0.10f, 0xadc83d8c61958a62ull},
        {"messy room", 0.02f, 0x78de7bbc0e063bc7ull},
    };
    const int saved = omp_get_max_threads();
    for (const Case& c : cases)
        for (const auto& [name, mesh] : meshes)
            if (std::string(name) == c.name)
                for (int threads : {1, 8})
                {
                    SCOPED_TRACE(std::string(name) + " at " + std::to_string(c.ratio) + " on " + std::to_string(threads));
                    omp_set_num_threads(threads);
                    EXPECT_EQ(fingerprint(ops::decimate(mesh, c.ratio)), c.fingerprint);
                }
    omp_set_num_threads(saved);
}

TEST(Decimate, BadInputGivesASoundResult)
{
    const Mesh empty = ops::decimate(Mesh(), 0.5f);
    EXPECT_TRUE(empty.faces.empty());
    EXPECT_TRUE(empty.positions.empty());

    Mesh named;
    named.name = "Blob";
    named.xf = mat4::translate(vec3(1, 2, 3));
    named.addVertex(vec3(0, 0, 0));
    const Mesh none = ops::decimate(named, 0.5f);
    EXPECT_EQ(none.name, "Blob");
    EXPECT_EQ(none.xf, named.xf);

    // A side of three faces and a face naming a missing point.
    Mesh fin = testmesh::grid(2);
    fin.addVertex(vec3(1, 0.5f, 1));
    fin.addFace(1, 4, 9, -1, 0);
    fin.addFace(4, 1, 9, -1, 0);
    fin.ensureAttributes();
    fin.faces.push_back({0, 1, 77, -1});
    fin.groups.push_back(0);
    const Mesh out = ops::decimate(fin, 0.2f);
    for (const Face& f : out.faces)
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(size_t(f[size_t(k)]), out.positions.size());
}

}  // namespace
