#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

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

// Distance from p to the surface of the unit-side cube [0, 1]^3.
float cubeDistance(vec3 p)
{
    const vec3 q(std::fabs(p.x - 0.5f) - 0.5f, std::fabs(p.y - 0.5f) - 0.5f, std::fabs(p.z - 0.5f) - 0.5f);
    const vec3 out = vmax(q, vec3(0, 0, 0));
    return length(out) + std::min(0.0f, std::max(q.x, std::max(q.y, q.z)));
}

void expectClosedQuads(const Mesh& m)
{
    ASSERT_FALSE(m.faces.empty());
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        EXPECT_GE(m.faces[f][3], 0);
        EXPECT_EQ(m.groups[f], 0);
    }
    EXPECT_TRUE(m.boundaryLoops().empty());
    EXPECT_EQ(meshcheck::maxSideUse(m), 2);
    EXPECT_TRUE(m.creases.empty());
    EXPECT_TRUE(m.uvs.empty());
    EXPECT_EQ(m.colors.size(), m.positions.size());
    EXPECT_EQ(m.mask.size(), m.positions.size());
}

TEST(VoxelRemesh, GridConstantsAndResolutionClamp)
{
    const Mesh cube = built(testmesh::cube());
    const ops::VoxelGrid g = ops::voxelGrid(cube, 3);
    EXPECT_EQ(g.res, 8);
    EXPECT_FLOAT_EQ(g.cell, 0.125f);
    EXPECT_FLOAT_EQ(g.origin.x, -0.375f);
    EXPECT_FLOAT_EQ(g.origin.z, -0.375f);
    EXPECT_EQ(g.nx, 15);
    EXPECT_EQ(g.ny, 15);
    EXPECT_EQ(g.nz, 15);
    EXPECT_EQ(ops::voxelBytes(cube, 8), uint64_t(15 * 15 * 15) * 10);

    // A long box: the longest side has n cells and n + 7 samples.
    Mesh slab = prim::cube(1, 2);
    for (vec3& p : slab.positions)
        p = vec3(p.x * 1.7f, p.y * 0.31f, p.z * 0.05f);
    const ops::VoxelGrid big = ops::voxelGrid(slab, 1000);
    EXPECT_EQ(big.res, 512);
    EXPECT_EQ(big.nx, 519);
    EXPECT_EQ(big.ny, int(std::ceil(0.62f / big.cell - 1e-4f)) + 7);
    EXPECT_EQ(ops::voxelBytes(slab, 1000), uint64_t(519) * uint64_t(big.ny) * uint64_t(big.nz) * 10);
    EXPECT_EQ(ops::voxelGrid(slab, 200).nx, 207);
}

TEST(VoxelRemesh, EmptyAndUnusableSourcesGiveAnEmptyMesh)
{
    Mesh none;
    none.name = "Nothing";
    none.xf = mat4::translate(vec3(1, 2, 3));
    for (const Mesh& src : {none, [&] {
             Mesh pts = none;
             pts.addVertex(vec3(0, 0, 0));
             pts.addVertex(vec3(1, 1, 1));
             return pts;
         }()})
    {
        const Mesh out = ops::voxelRemesh(src, 32, true);
        EXPECT_TRUE(out.positions.empty());
        EXPECT_TRUE(out.faces.empty());
        EXPECT_EQ(out.name, "Nothing");
        EXPECT_EQ(out.xf, none.xf);
    }

    // A point at infinity: no grid, no result, no bytes.
    Mesh far = built(testmesh::cube());
    far.positions[3].x = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(ops::voxelGrid(far, 64).empty());
    EXPECT_EQ(ops::voxelBytes(far, 64), 0u);
    EXPECT_TRUE(ops::voxelRemesh(far, 64, false).faces.empty());

    // All points in one place: no extent, nothing to sample.
    Mesh dot;
    for (int i = 0; i < 3; ++i)
        dot.addVertex(vec3(2, 2, 2));
    dot.addFace(0, 1, 2, -1, 0);
    EXPECT_TRUE(ops::voxelRemesh(built(dot), 64, false).faces.empty());

    // An open sheet encloses nothing.
    EXPECT_TRUE(ops::voxelRemesh(prim::plane(2, 8), 24, false).faces.empty());
}

TEST(VoxelRemesh, CubeAtResolutionEight)
{
    Mesh cube = built(testmesh::cube());
    cube.name = "Box";
    cube.xf = mat4::scale(vec3(2, 2, 2));
    const Mesh out = ops::voxelRemesh(cube, 8, false);
    expectClosedQuads(out);
    EXPECT_EQ(out.name, "Box");
    EXPECT_EQ(out.xf, cube.xf);
    for (const vec3& p : out.positions)
        EXPECT_LT(std::fabs(cubeDistance(p)), 0.1f);
    EXPECT_NEAR(ops::signedVolume(out), 1.0f, 0.1f);
}

TEST(VoxelRemesh, OverlappingSpheresFuseIntoOneSurface)
{
    Mesh a = prim::sphere(1, 16), b = prim::sphere(1, 16);
    for (vec3& p : b.positions)
        p.x += 1.0f;
    Mesh both = a;
    const int base = int(both.positions.size());
    both.positions.insert(both.positions.end(), b.positions.begin(), b.positions.end());
    for (const Face& f : b.faces)
        both.addFace(f[0] + base, f[1] + base, f[2] + base, f[3] + base, 0);
    both = built(both);
    const Mesh out = ops::voxelRemesh(both, 64, false);
    expectClosedQuads(out);
    EXPECT_EQ(meshcheck::pointsJoiningFans(out), 0);
    const float cell = ops::voxelGrid(both, 64).cell;
    for (const vec3& p : out.positions)
    {
        // On the union's surface: outside (or on) both spheres, on one of them.
        const float da = length(p), db = length(p - vec3(1, 0, 0));
        EXPECT_GT(std::min(da, db), 1.0f - cell);
        EXPECT_LT(std::min(da, db), 1.0f + cell);
        EXPECT_GT(std::max(da, db), 1.0f - cell);
    }
    // The union of two unit balls one radius apart: 2 * 4/3 pi - 5/12 pi.
    EXPECT_NEAR(ops::signedVolume(out), 8.37758f - 1.30900f, 0.15f);
}

TEST(VoxelRemesh, CarriesMaskAndOnRequestColours)
{
    Mesh s = prim::sphere(1, 16);
    for (size_t v = 0; v < s.positions.size(); ++v)
    {
        const bool right = s.positions[v].x > 0;
        s.colors[v] = right ? vec3(1, 0, 0) : vec3(0, 0, 1);
        s.mask[v] = right ? 1.0f : 0.0f;
    }
    const Mesh painted = ops::voxelRemesh(s, 32, true);
    const Mesh plain = ops::voxelRemesh(s, 32, false);
    ASSERT_EQ(painted.positions.size(), plain.positions.size());
    for (size_t v = 0; v < painted.positions.size(); ++v)
    {
        const float x = painted.positions[v].x;
        if (std::fabs(x) < 0.1f)
            continue;
        EXPECT_EQ(painted.colors[v], x > 0 ? vec3(1, 0, 0) : vec3(0, 0, 1));
        EXPECT_EQ(painted.mask[v], x > 0 ? 1.0f : 0.0f);
        EXPECT_EQ(plain.colors[v], vec3(1, 1, 1));
        EXPECT_EQ(plain.mask[v], painted.mask[v]);
    }

    // Without one mask value per point: unmasked.
    s.mask.resize(5);
    s.colors.clear();
    const Mesh bare = ops::voxelRemesh(s, 32, true);
    for (size_t v = 0; v < bare.positions.size(); ++v)
    {
        EXPECT_EQ(bare.mask[v], 0.0f);
        EXPECT_EQ(bare.colors[v], vec3(1, 1, 1));
    }
}

// A source without a BVH, and one or many threads: the same result.
TEST(VoxelRemesh, SameResultWithoutTreeAndOnAnyThreadCount)
{
    Mesh s = prim::torus(1, 0.35f, 48, 24);
    for (vec3& p : s.positions)
        p.y += 0.05f * std::sin(7 * p.x) * std::cos(5 * p.z);
    s = built(s);
    const Mesh ref = ops::voxelRemesh(s, 48, false);
    expectClosedQuads(ref);

    // An open box too, its hole about two cells wide: there the ray
    // directions disagree and the third one decides. (Through a wider hole
    // the outside reaches in and the box encloses nothing.)
    Mesh box = prim::cube(1, 24);
    for (size_t f = 0; f < box.faces.size(); ++f)
    {
        const vec3 c = box.faceCenter(int(f));
        if (c.x > 0.99f && std::fabs(c.y) < 0.05f && std::fabs(c.z) < 0.05f)
        {
            box.faces.erase(box.faces.begin() + std::ptrdiff_t(f));
            break;
        }
    }
    ASSERT_EQ(box.faces.size(), size_t(6 * 24 * 24 - 1));
    box = built(box);
    // Not closed and wound: one face turned against its neighbours, and one
    // face doubled (its sides met twice in one direction). The source's
    // adjacency and the bare one's sorted sides judge them alike.
    Mesh turned = s;
    std::reverse(turned.faces[7].begin(), turned.faces[7].end());
    turned = built(turned);
    Mesh doubled = s;
    doubled.faces.push_back(doubled.faces[7]);
    doubled = built(doubled);
    for (const Mesh* m : {&s, &box, &turned, &doubled})
    {
        const Mesh withTree = ops::voxelRemesh(*m, 48, false);
        Mesh bare = *m;
        bare.dropDerived();
        const Mesh fromBare = ops::voxelRemesh(bare, 48, false);
        EXPECT_FALSE(bare.hasBVH());
        EXPECT_FALSE(fromBare.faces.empty());
        EXPECT_EQ(fromBare.positions, withTree.positions);
        EXPECT_EQ(fromBare.faces, withTree.faces);
    }

    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const Mesh one = ops::voxelRemesh(s, 48, false);
    omp_set_num_threads(threads);
    EXPECT_EQ(one.positions, ref.positions);
    EXPECT_EQ(one.faces, ref.faces);
}

// A remesh on 1 thread and on 8, which must agree.
struct BothCounts
{
    Mesh eight, one;
};

BothCounts onOneAndEight(const Mesh& src, int res)
{
    const int threads = omp_get_max_threads();
    BothCounts r;
    omp_set_num_threads(8);
    r.eight = ops::voxelRemesh(src, res, false);
    omp_set_num_threads(1);
    r.one = ops::voxelRemesh(src, res, false);
    omp_set_num_threads(threads);
    return r;
}

// Closed pieces wholly ahead of or behind a ray's start, or around it: a
// small ball inside a big one adds nothing, and a ball off in every axis
// keeps its own inside. A lone ball some 80 cells across has band samples
// off its surface that settle in rounds of tens of thousands.
TEST(VoxelRemesh, NestedAndDistantPiecesKeepTheirInsides)
{
    Mesh all;
    const struct
    {
        vec3 at;
        float r;
    } balls[] = {{{0, 0, 0}, 1.0f}, {{0.2f, -0.1f, 0.1f}, 0.4f}, {{2.2f, 2.0f, 1.9f}, 0.6f}, {{-2.1f, -2.0f, -2.2f}, 0.5f}};
    for (const auto& b : balls)
    {
        const Mesh s = prim::sphere(b.r, 16);
        const int base = int(all.positions.size());
        for (const vec3& p : s.positions)
            all.positions.push_back(p + b.at);
        for (const Face& f : s.faces)
            all.addFace(f[0] + base, f[1] + base, f[2] + base, f[3] + base, 0);
    }
    // Volumes: 4/3 pi (1 + 0.6^3 + 0.5^3) and 4/3 pi, a little less for the
    // spheres' facets.
    const struct
    {
        const char* name;
        Mesh src;
        int res, pieces;
        float volume, tol;
    } cases[] = {{"nested and distant", built(all), 96, 3, 5.6171f, 0.25f},
                 {"one wide ball", built(prim::sphere(1, 24)), 160, 1, 4.18879f, 0.1f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const BothCounts r = onOneAndEight(c.src, c.res);
        expectClosedQuads(r.eight);
        EXPECT_EQ(r.one.positions, r.eight.positions);
        EXPECT_EQ(r.one.faces, r.eight.faces);
        const ops::MeshFaults faults = ops::meshFaults(r.eight);
        EXPECT_TRUE(faults.sound()) << faults.text();
        EXPECT_EQ(faults.pieces, c.pieces);
        EXPECT_NEAR(ops::signedVolume(r.eight), c.volume, c.tol);
    }
}

// Of a closed, wound source the band samples farther than a cell from the
// surface take their neighbours' signs and need no exact distance; the mesh
// must still be the one the path for other sources gives, where every band
// sample has its exact distance and its own vote. A hidden copy of one face
// sends the same solid down that path: it changes no distance and no ray.
// Both paths agree on 1 and 8 threads.
TEST(VoxelRemesh, ClosedSourcesGiveTheMeshOfTheAllExactPath)
{
    Mesh wavy = prim::torus(1, 0.35f, 48, 24);
    for (vec3& p : wavy.positions)
        p.y += 0.05f * std::sin(7 * p.x) * std::cos(5 * p.z);
    // Two balls cutting through each other, with faces smaller than a cell
    // (as a figure's solid has), and a long thin one whose faces span many
    // cells.
    Mesh pair = prim::sphere(1, 48);
    {
        const Mesh b = prim::sphere(0.7f, 40);
        const int base = int(pair.positions.size());
        for (const vec3& p : b.positions)
            pair.positions.push_back(p + vec3(0.8f, 0.1f, 0.05f));
        for (const Face& f : b.faces)
            pair.addFace(f[0] + base, f[1] + base, f[2] + base, f[3] + base, 0);
    }
    Mesh thin = prim::sphere(1, 12);
    for (vec3& p : thin.positions)
        p = vec3(3 * p.x, 0.3f * p.y, 0.5f * p.z);
    const struct
    {
        const char* name;
        Mesh src;
        int res;
    } cases[] = {{"wavy torus", built(wavy), 48}, {"wavy torus fine", built(wavy), 120},
                 {"two balls through each other", built(pair), 40}, {"two balls, finer", built(pair), 90}, {"long thin ball", built(thin), 150},
                 // Few tiles, bricks and ray bins, each listing many faces.
                 {"fine ball on a coarse grid", built(prim::sphere(1, 100)), 24}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh open = c.src;
        open.faces.push_back(open.faces[0]);
        open.groups.push_back(kHiddenBit);
        open = built(open);
        const BothCounts closed = onOneAndEight(c.src, c.res), exact = onOneAndEight(open, c.res);
        expectClosedQuads(closed.eight);
        EXPECT_EQ(closed.eight.positions, exact.eight.positions);
        EXPECT_EQ(closed.eight.faces, exact.eight.faces);
        EXPECT_EQ(closed.one.positions, closed.eight.positions);
        EXPECT_EQ(closed.one.faces, closed.eight.faces);
        EXPECT_EQ(exact.one.positions, exact.eight.positions);
        EXPECT_EQ(exact.one.faces, exact.eight.faces);
        const ops::MeshFaults faults = ops::meshFaults(closed.eight);
        EXPECT_TRUE(faults.sound()) << faults.text();
    }
}

// The cube's faces lie on sample planes at every resolution: samples on the
// surface all take one side, so each face comes out as res x res quads and
// nothing else (no cells or slivers left on the faces).
TEST(VoxelRemesh, CubeOnTheSamplesGivesOneSoundShellAtEveryResolution)
{
    const Mesh cube = prim::cube(1, 24);
    for (int res : {64, 100, 128, 200, 256, 300, 400})
    {
        SCOPED_TRACE(res);
        const BothCounts out = onOneAndEight(cube, res);
        const ops::MeshFaults f = ops::meshFaults(out.eight);
        EXPECT_TRUE(f.sound()) << f.text();
        EXPECT_EQ(f.pieces, 1);
        EXPECT_EQ(out.eight.faces.size(), size_t(6 * res * res));
        EXPECT_EQ(out.one.faces, out.eight.faces);
        EXPECT_EQ(out.one.positions, out.eight.positions);
    }
}

// Meshes as other programs write them: a sound shell per solid, or nothing
// for what encloses no volume, the same at every resolution.
TEST(VoxelRemesh, AwkwardInputsGiveSoundShellsOrNothing)
{
    struct Want
    {
        const char* name;
        int pieces;  // 0: nothing at every resolution; -1: any number
    };
    const Want wants[] = {
        {"cube of 12 triangles", 1},
        {"box of six quads and its shifted copy", 1},
        {"24-cube and a shifted unit cube", 1},
        {"boxes sharing a face", 1},
        {"boxes touching along an edge", 2},
        {"thin sliver", -1},
        {"48-sphere", 1},
        {"sphere with a hole", 0},
        {"triangle soup", 1},
        {"noisy dense sphere", 1},
        {"lone triangle", 0},
        {"ball with four thin legs", -1},
        {"ball with fins on its points", -1},
        {"two sheets back to back", 0},
        {"polygon cut into a fan", 0},
        {"spike of 8 degrees", 1},
    };
    const std::vector<fixture::Case> cases = fixture::awkward();
    ASSERT_EQ(cases.size(), std::size(wants));
    for (size_t c = 0; c < cases.size(); ++c)
        for (int res : {16, 48, wants[c].pieces == 0 ? 256 : 96})
        {
            SCOPED_TRACE(cases[c].name + " at " + std::to_string(res));
            ASSERT_EQ(cases[c].name, wants[c].name);
            const BothCounts out = onOneAndEight(cases[c].mesh, res);
            EXPECT_EQ(out.one.faces, out.eight.faces);
            EXPECT_EQ(out.one.positions, out.eight.positions);
            if (wants[c].pieces == 0)
            {
                EXPECT_TRUE(out.eight.faces.empty());
                continue;
            }
            // A sliver thinner than a cell may leave nothing.
            if (out.eight.faces.empty() && cases[c].name == std::string("thin sliver"))
                continue;
            const ops::MeshFaults f = ops::meshFaults(out.eight);
            const ops::MeshFaults merged = meshcheck::mergedFaults(out.eight);
            EXPECT_TRUE(f.sound()) << f.text();
            EXPECT_TRUE(merged.sound()) << merged.text();
            if (wants[c].pieces > 0)
            {
                EXPECT_EQ(f.pieces, wants[c].pieces);
            }
        }
}

// Long thin faces lying across the grid, many cells long and a fraction of
// one wide (the sides of two tubes crossing diagonally through a ball of
// small faces), fill the bins and bricks along them: the result is one sound
// shell on the union, reaching its far ends, the same on one thread and on
// eight.
TEST(VoxelRemesh, LongThinFacesAcrossTheGrid)
{
    Mesh m = prim::sphere(0.5f, 24);
    for (vec3 axis : {vec3(1, 1, 1), vec3(1, -1, 0.5f)})
    {
        const Mesh tube = fixture::turned({{0, 0}, {0.12f, 0.01f}, {0.12f, 3.0f}, {0, 3.01f}}, 10);
        const vec3 d = normalize(axis), u = normalize(cross(d, vec3(0, 0, 1))), w = cross(d, u);
        const int base = int(m.positions.size());
        for (const vec3& p : tube.positions)
            m.addVertex(u * p.x + w * p.y + d * (p.z - 1.505f));
        for (Face f : tube.faces)
        {
            for (int& v : f)
                v = v < 0 ? v : v + base;
            m.addFace(f[0], f[1], f[2], f[3], 0);
        }
    }
    m = built(m);
    vec3 lo, hi;
    m.bounds(lo, hi);
    for (int res : {24, 64})
    {
        SCOPED_TRACE(res);
        const BothCounts out = onOneAndEight(m, res);
        EXPECT_EQ(out.one.faces, out.eight.faces);
        EXPECT_EQ(out.one.positions, out.eight.positions);
        const ops::MeshFaults f = ops::meshFaults(out.eight);
        EXPECT_TRUE(f.sound()) << f.text();
        EXPECT_EQ(f.pieces, 1);
        const float cell = ops::voxelGrid(m, res).cell;
        vec3 a, b;
        out.eight.bounds(a, b);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(a[k], lo[k], cell);
            EXPECT_NEAR(b[k], hi[k], cell);
        }
        // The last pull goes nine tenths of the way to the nearest point,
        // from less than half a cell off.
        float far = 0;
        for (const vec3& p : out.eight.positions)
            far = std::max(far, length(m.closestPoint(p) - p));
        EXPECT_LT(far, 0.08f * cell);
    }
}

}  // namespace
