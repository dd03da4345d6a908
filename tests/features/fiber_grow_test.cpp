// Fiber growth: determinism, what clumping may move, attempt counts and the
// polygon limit, the mask and hidden-face rules, the strand shapes by
// profile, what makes a sync regrow, empty or keep the strands, and the same
// strands and preview mesh at 1 and 8 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <omp.h>

#include "core/prim.h"
#include "features/fibers.h"
#include "scene/subtool.h"
#include "tests/test_meshes.h"

namespace
{

SubTool tool(Mesh m)
{
    m.topologyChanged();
    SubTool t;
    t.setMesh(std::move(m));
    t.fibers.preview = true;
    return t;
}

SubTool sphereTool() { return tool(prim::sphere(1, 12)); }

bool sameBits(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(vec3)) == 0;
}

FiberSettings small()
{
    FiberSettings s;
    s.max = 0.5f;  // 500 attempts
    return s;
}

}  // namespace

TEST(FiberGrow, SameInputGivesBitIdenticalStrands)
{
    SubTool a = sphereTool(), b = sphereTool();
    a.fibers.settings = b.fibers.settings = small();
    ASSERT_TRUE(a.fiberSync());
    ASSERT_TRUE(b.fiberSync());
    EXPECT_GT(a.fibers.strandCount, 300u);
    EXPECT_LT(a.fibers.strandCount, 500u);  // dev 0.2 thins some away
    EXPECT_TRUE(sameBits(a.fibers.points, b.fibers.points));
    EXPECT_TRUE(sameBits(a.fibers.mesh.positions, b.fibers.mesh.positions));
    EXPECT_TRUE(sameBits(a.fibers.mesh.colors, b.fibers.mesh.colors));
    EXPECT_EQ(a.fibers.mesh.faces, b.fibers.mesh.faces);
    EXPECT_EQ(a.fibers.mesh.name, "Fibers");
    EXPECT_EQ(a.fibers.points.size(), a.fibers.strandCount * 5);

    // Clumping moves tips but never a root; a fresh revision regrows the same.
    const std::vector<vec3> before = a.fibers.points;
    for (float c : {0.0f, 1.0f}) {
        a.fibers.settings.clumps = c;
        ++a.fibers.revision;
        ASSERT_TRUE(a.fiberSync());
        ASSERT_EQ(a.fibers.points.size(), before.size());
        size_t moved = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            if (i % 5 == 0)
                EXPECT_EQ(a.fibers.points[i], before[i]) << i;
            else
                moved += !(a.fibers.points[i] == before[i]);
        }
        EXPECT_GT(moved, 0u) << c;
    }
}

TEST(FiberGrow, AttemptsAndPolygonLimit)
{
    struct Case
    {
        float max;
        bool fast;
        int profile, segments;
        uint64_t attempts;
        bool refused;
    };
    const Case cases[] = {
        {20, false, 3, 4, 20000, false},       {20, true, 3, 4, 2000, false},
        {2000, false, 3, 4, 2000000, true},    {5000, false, 3, 4, 2000000, true},
        {0.0004f, false, 3, 4, 1, false},      {0.0004f, true, 8, 16, 1, false},
        {200, false, 8, 16, 200000, true},     {150, false, 8, 16, 150000, false},
        {156.25f, false, 8, 16, 156250, false},  // exactly 20,000,000
        {156.26f, false, 8, 16, 156260, true}, {160, true, 8, 16, 16000, false},
        {0.1f, false, 12, 40, 100, false},  // profile and segments clamp to 8 and 16
    };
    for (const Case& c : cases) {
        FiberSettings s;
        s.max = c.max;
        s.fast = c.fast;
        s.profile = c.profile;
        s.segments = c.segments;
        EXPECT_EQ(fibers::attempts(s), c.attempts) << c.max;
        EXPECT_EQ(fibers::estimate(s) > fibers::kMaxPolygons, c.refused) << c.max;
        if (!c.refused && c.attempts > 2000) continue;  // growing those is the benchmark's work
        SubTool t = sphereTool();
        t.fibers.settings = s;
        t.fibers.settings.dev = 0;
        EXPECT_EQ(t.fiberSync(), !c.refused) << c.max;
        EXPECT_EQ(t.fibers.overLimit, c.refused) << c.max;
        if (c.refused) {
            EXPECT_TRUE(t.fibers.mesh.positions.empty());
            EXPECT_EQ(t.fibers.strandCount, 0u);
            // Unchanged inputs: no new attempt.
            t.fibers.fullRefresh = false;
            EXPECT_FALSE(t.fiberSync());
            EXPECT_FALSE(t.fibers.fullRefresh);
        } else {
            EXPECT_EQ(t.fibers.strandCount, c.attempts) << c.max;  // dev 0 keeps every attempt on a sphere
        }
    }
}

TEST(FiberGrow, StrandShapesByProfile)
{
    struct Case
    {
        int profile, segments;
        size_t points, quads, triangles;  // per strand
    };
    const Case cases[] = {
        {1, 4, 10, 4, 0}, {0, 2, 6, 2, 0},  {2, 4, 10, 8, 0},   {3, 4, 16, 12, 3},
        {5, 1, 11, 5, 5}, {8, 16, 137, 128, 8}, {20, 2, 25, 16, 8},
    };
    for (const Case& c : cases) {
        SubTool t = sphereTool();
        t.fibers.settings.max = 0.05f;
        t.fibers.settings.profile = c.profile;
        t.fibers.settings.segments = c.segments;
        ASSERT_TRUE(t.fiberSync()) << c.profile;
        const FiberSub& f = t.fibers;
        const size_t n = f.strandCount;
        ASSERT_GT(n, 0u);
        EXPECT_EQ(f.pointsPerStrand, c.segments + 1);
        EXPECT_EQ(f.points.size(), n * size_t(c.segments + 1));
        EXPECT_EQ(f.mesh.positions.size(), n * c.points) << c.profile;
        size_t quads = 0, tris = 0;
        for (const Face& q : f.mesh.faces) (q[3] < 0 ? tris : quads)++;
        EXPECT_EQ(quads, n * c.quads) << c.profile;
        EXPECT_EQ(tris, n * c.triangles) << c.profile;
        EXPECT_EQ(f.mesh.colors.size(), f.mesh.positions.size());
        EXPECT_EQ(f.mesh.normals.size(), f.mesh.positions.size());
        // Root ring in the base colour, the tip point in the tip colour.
        EXPECT_EQ(f.mesh.colors.front(), f.settings.base);
        if (c.triangles) {
            EXPECT_EQ(f.mesh.colors[c.points - 1], f.settings.tip);
        }
        for (const vec3& p : f.mesh.positions) ASSERT_TRUE(isFinite(p));
    }
}

TEST(FiberGrow, MaskAndHiddenFaces)
{
    // A 10 x 10 grid: the left half masked, or the right half hidden.
    auto roots = [](const SubTool& t) {
        std::vector<vec3> r;
        for (size_t i = 0; i < t.fibers.points.size(); i += size_t(t.fibers.pointsPerStrand))
            r.push_back(t.fibers.points[i]);
        return r;
    };
    auto maxX = [](const std::vector<vec3>& r) {
        float x = -1e30f;
        for (const vec3& p : r) x = std::max(x, p.x);
        return x;
    };
    Mesh g = testmesh::grid(10);
    SubTool plain = tool(g);
    plain.fibers.settings = small();
    plain.fibers.settings.imbed = 0;
    ASSERT_TRUE(plain.fiberSync());
    EXPECT_GT(maxX(roots(plain)), 9);

    // A mask summing to 0.5 or less is ignored.
    SubTool faint = tool(g);
    faint.fibers.settings = plain.fibers.settings;
    faint.mesh().mask.assign(faint.mesh().positions.size(), 0);
    faint.mesh().mask[3] = 0.5f;
    ASSERT_TRUE(faint.fiberSync());
    EXPECT_TRUE(sameBits(faint.fibers.points, plain.fibers.points));

    // A mask array of the wrong size counts as none.
    SubTool wrong = tool(g);
    wrong.fibers.settings = plain.fibers.settings;
    wrong.mesh().mask.assign(7, 1.0f);
    ASSERT_TRUE(wrong.fiberSync());
    EXPECT_TRUE(sameBits(wrong.fibers.points, plain.fibers.points));

    // Masked points x <= 3: only triangles touching them grow (x < 4).
    SubTool masked = tool(g);
    masked.fibers.settings = plain.fibers.settings;
    for (size_t i = 0; i < masked.mesh().positions.size(); ++i)
        masked.mesh().mask[i] = masked.mesh().positions[i].x <= 3 ? 1.0f : 0.0f;
    ASSERT_TRUE(masked.fiberSync());
    EXPECT_LT(maxX(roots(masked)), 4);
    EXPECT_GT(masked.fibers.strandCount, 250u);  // the attempts all land on the masked part
    // With By Mask 0 the mask is ignored again.
    masked.fibers.settings.by_mask = 0;
    ++masked.fibers.revision;
    ASSERT_TRUE(masked.fiberSync());
    EXPECT_TRUE(sameBits(masked.fibers.points, plain.fibers.points));

    // Hidden faces with x >= 5 grow nothing; all hidden, nothing grows.
    SubTool hidden = tool(g);
    hidden.fibers.settings = plain.fibers.settings;
    Mesh& h = hidden.mesh();
    for (size_t f = 0; f < h.faces.size(); ++f)
        if (h.faceCenter(int(f)).x > 5) h.groups[f] |= kHiddenBit;
    ASSERT_TRUE(hidden.fiberSync());
    EXPECT_LE(maxX(roots(hidden)), 5);
    for (int& w : h.groups) w |= kHiddenBit;
    ++hidden.changeCount;
    EXPECT_FALSE(hidden.fiberSync());
    EXPECT_EQ(hidden.fibers.strandCount, 0u);
    EXPECT_TRUE(hidden.fibers.mesh.positions.empty());
    EXPECT_TRUE(hidden.fibers.points.empty());
}

TEST(FiberGrow, ThinningAndLength)
{
    SubTool t = sphereTool();
    t.fibers.settings = small();
    t.fibers.settings.dev = 0;
    ASSERT_TRUE(t.fiberSync());
    EXPECT_EQ(t.fibers.strandCount, 500u);
    t.fibers.settings.dev = 1;
    ++t.fibers.revision;
    ASSERT_TRUE(t.fiberSync());
    EXPECT_LT(t.fibers.strandCount, 450u);
    EXPECT_GT(t.fibers.strandCount, 0u);
    t.fibers.settings.length = 0;
    ++t.fibers.revision;
    EXPECT_FALSE(t.fiberSync());
    EXPECT_EQ(t.fibers.strandCount, 0u);
    EXPECT_TRUE(t.fibers.mesh.faces.empty());
    EXPECT_TRUE(t.fibers.points.empty());
}

TEST(FiberGrow, WhatRegrowsAndWhatEmpties)
{
    SubTool t = sphereTool();
    t.fibers.settings = small();
    ASSERT_TRUE(t.fiberSync());
    const uint64_t grown = t.fibers.strandCount;
    const vec3* data = t.fibers.points.data();

    // Unchanged: nothing rebuilt, nothing to upload.
    t.fibers.fullRefresh = false;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.fiberSync());
    EXPECT_FALSE(t.fibers.fullRefresh);
    EXPECT_EQ(t.fibers.points.data(), data);

    // Each input change regrows once.
    const std::vector<std::function<void(SubTool&)>> changes = {
        [](SubTool& s) { ++s.changeCount; },
        [](SubTool& s) { ++s.fibers.revision; },
        [](SubTool& s) { s.mesh().mask.assign(s.mesh().positions.size(), 0.0f), s.mesh().mask[0] = 0.75f; },
        [](SubTool& s) { s.mesh().mask[0] = 0.25f; },  // a sum at or below 0.5 still counts as a change
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i](t);
        t.fibers.fullRefresh = false;
        EXPECT_TRUE(t.fiberSync()) << i;
        EXPECT_TRUE(t.fibers.fullRefresh) << i;
        t.fibers.fullRefresh = false;
        EXPECT_TRUE(t.fiberSync()) << i;
        EXPECT_FALSE(t.fibers.fullRefresh) << i;
    }

    // Hidden strands: the mesh empties, the count stays; back on, regrown.
    t.fibers.settings.visible = false;
    EXPECT_FALSE(t.fiberSync());
    EXPECT_TRUE(t.fibers.mesh.positions.empty());
    EXPECT_EQ(t.fibers.strandCount, grown);
    t.fibers.settings.visible = true;
    ++t.fibers.revision;
    EXPECT_TRUE(t.fiberSync());

    // Preview off: emptied and counted zero.
    t.fibers.preview = false;
    EXPECT_FALSE(t.fiberSync());
    EXPECT_TRUE(t.fibers.mesh.positions.empty());
    EXPECT_TRUE(t.fibers.points.empty());
    EXPECT_EQ(t.fibers.strandCount, 0u);

    // A level that loses all its faces takes the strands with it; faces
    // back, they grow again.
    t.fibers.preview = true;
    ++t.fibers.revision;  // as every switch does
    EXPECT_TRUE(t.fiberSync());
    std::vector<Face> faces = t.mesh().faces;
    t.mesh().faces.clear();
    t.mesh().groups.clear();
    EXPECT_FALSE(t.fiberSync());
    EXPECT_TRUE(t.fibers.mesh.faces.empty());
    EXPECT_TRUE(t.fibers.points.empty());
    EXPECT_EQ(t.fibers.strandCount, 0u);
    t.mesh().faces = faces;
    t.mesh().groups.assign(faces.size(), 0);
    EXPECT_TRUE(t.fiberSync());
    EXPECT_EQ(t.fibers.strandCount, grown);
}

// Models and settings that grow many thousand strands, so the attempts, the
// clump moves and the preview mesh are shared out: every thread count gives
// the same strands, in the same order, and the same preview mesh.
TEST(FiberGrow, EveryThreadCountGrowsTheSameStrands)
{
    struct Case
    {
        const char* name;
        int model;  // 0 a sphere, 1 a bumpy sphere half masked, 2 a grid with hidden faces
        void (*set)(FiberSettings&);
    };
    const Case cases[] = {
        {"default", 0, [](FiberSettings&) {}},
        {"ribbons, clumped", 0, [](FiberSettings& s) { s.profile = 1; s.clumps = 1; s.max = 40; }},
        {"tubes with tips, thinned", 1, [](FiberSettings& s) { s.profile = 5; s.dev = 1; s.max = 30; }},
        {"by mask and area", 1, [](FiberSettings& s) { s.by_mask = 0.5f; s.by_area = 0.4f; s.max = 50; }},
        {"hidden faces, one segment", 2, [](FiberSettings& s) { s.segments = 1; s.max = 60; }},
    };
    const int was = omp_get_max_threads();
    for (const Case& c : cases) {
        std::vector<SubTool> grown;
        for (int threads : {1, 8}) {
            omp_set_num_threads(threads);
            Mesh m = c.model == 0 ? prim::sphere(1, 48) : c.model == 1 ? testmesh::bumpySphere(60) : testmesh::grid(150);
            if (c.model == 1)
                for (size_t i = 0; i < m.mask.size(); ++i) m.mask[i] = m.positions[i].y > 0.2f ? 0.8f : 0.1f;
            if (c.model == 2)
                for (size_t f = 0; f < m.groups.size(); f += 7) m.groups[f] |= kHiddenBit;
            grown.push_back(tool(std::move(m)));
            c.set(grown.back().fibers.settings);
            ASSERT_TRUE(grown.back().fiberSync()) << c.name;
        }
        const FiberSub &a = grown[0].fibers, &b = grown[1].fibers;
        EXPECT_GT(a.strandCount, 8192u) << c.name;
        EXPECT_EQ(a.strandCount, b.strandCount) << c.name;
        EXPECT_TRUE(sameBits(a.points, b.points)) << c.name;
        EXPECT_TRUE(sameBits(a.mesh.positions, b.mesh.positions)) << c.name;
        EXPECT_TRUE(sameBits(a.mesh.colors, b.mesh.colors)) << c.name;
        EXPECT_TRUE(sameBits(a.mesh.normals, b.mesh.normals)) << c.name;
        EXPECT_EQ(a.mesh.faces, b.mesh.faces) << c.name;
    }
    omp_set_num_threads(was);
}
