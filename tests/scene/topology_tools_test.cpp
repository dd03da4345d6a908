// Topology repairs of the current level: Merge Tris, Optimize Points Order,
// Delete By Symmetry, Equalize Surface Area, Unweld Group Border and Weld
// Points, each one undo step that replaces the level, or 0 and no change.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ops/mesh_faults.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "tests/ops/remesh_fixtures.h"
#include "tests/test_meshes.h"

namespace {

// A scene holding `m` (attributes completed, derived data built) and no
// undo steps.
void hold(Scene& s, Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    s.reset(std::move(m));
    s.undoStack.clear();
}

// Two triangles on the side from (0,0,0) to (1,0,0): the first flat in z =
// 0, the second turned about the side so their normals' dot is `d`.
Mesh hinge(float d, bool sameWinding = true)
{
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(1, 0, 0));
    m.addVertex(vec3(0.5f, 1, 0));
    const float a = std::acos(d);
    m.addVertex(vec3(0.5f, -std::cos(a), std::sin(a)));
    m.addFace(0, 1, 2, -1, 0);
    if (sameWinding)
        m.addFace(1, 0, 3, -1, 0);
    else
        m.addFace(0, 1, 3, -1, 0);
    return m;
}

// Two quads across x = 0 in a strip of triangles: p0..p2 on y = 0, p3..p5 on
// y = 1, triangles (0,1,4), (0,4,3), (1,2,5), (1,5,4).
Mesh strip()
{
    Mesh m;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            m.addVertex(vec3(float(i), float(j), 0));
    m.addFace(0, 1, 4, -1, 0);
    m.addFace(0, 4, 3, -1, 0);
    m.addFace(1, 2, 5, -1, 0);
    m.addFace(1, 5, 4, -1, 0);
    return m;
}

// `n` flat pairs of triangles apart from each other.
Mesh pairs(int n)
{
    Mesh m;
    for (int i = 0; i < n; ++i)
    {
        const int a = int(m.positions.size());
        for (const vec3& p : hinge(1).positions)
            m.addVertex(p + vec3(float(3 * i), 0, 0));
        m.addFace(a, a + 1, a + 2, -1, 0);
        m.addFace(a + 1, a, a + 3, -1, 0);
    }
    return m;
}

}  // namespace

TEST(MergeTris, Cases)
{
    struct Case
    {
        const char* what;
        Mesh mesh;
        std::function<void(Mesh&)> edit;
        int pairs;
        std::vector<Face> faces;  // after, when pairs > 0
    };
    auto groups = [](std::vector<int> g) { return [g](Mesh& m) { m.groups = g; }; };
    const std::vector<Case> cases = {
        {"quads only", testmesh::grid(2), nullptr, 0, {}},
        {"flat pair", hinge(1), nullptr, 1, {{0, 3, 1, 2}}},
        {"opposite windings", hinge(1, false), nullptr, 0, {}},
        {"dot 0.9399", hinge(0.9399f), nullptr, 0, {}},
        {"dot 0.9401", hinge(0.9401f), nullptr, 1, {{0, 3, 1, 2}}},
        {"different groups", hinge(1), groups({1, 2}), 0, {}},
        {"hidden and shown", hinge(1), groups({1, 1 | kHiddenBit}), 0, {}},
        {"both hidden", hinge(1), groups({1 | kHiddenBit, 1 | kHiddenBit}), 1, {{0, 3, 1, 2}}},
        // Triangle 0 ties between two partners and takes the one across its
        // lower side (triangle 3); 1 and 2 are left without a partner.
        {"greedy, ties to the lower side", strip(), nullptr, 1, {{1, 5, 4, 0}, {0, 4, 3, -1}, {1, 2, 5, -1}}},
        {"ten pairs", pairs(10), nullptr, 10, {}},
    };
    for (const Case& c : cases)
    {
        Scene s;
        Mesh m = c.mesh;
        hold(s, m);
        if (c.edit)
            c.edit(s.activeTool()->mesh());
        const std::vector<int> words = s.activeTool()->mesh().groups;
        EXPECT_EQ(s.topoMergeTris(), c.pairs) << c.what;
        const Mesh& out = s.activeTool()->mesh();
        if (c.pairs == 0)
        {
            EXPECT_TRUE(s.undoStack.empty()) << c.what;
            EXPECT_EQ(out.faces, m.faces) << c.what;
            continue;
        }
        ASSERT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.undoStack.back()->label, "Merge Tris");
        if (!c.faces.empty()) {
            EXPECT_EQ(out.faces, c.faces) << c.what;
        }
        EXPECT_EQ(out.positions, m.positions) << c.what;
        EXPECT_EQ(out.faces.size(), m.faces.size() - size_t(c.pairs)) << c.what;
        if (std::string(c.what) == "both hidden") {
            EXPECT_EQ(out.groups[0], words[0]);
        }
    }
}

TEST(MergeTris, AttributesAfterwards)
{
    // Colours and mask stay with their points; creases, UVs and light go,
    // also on faces left alone; without group words the faces get word 1.
    Mesh m = strip();
    m.ensureAttributes();
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        m.colors[i] = vec3(float(i) / 6, 0, 1);
        m.mask[i] = float(i) / 10;
    }
    m.creases.assign(4, 1);
    m.uvs.assign(4, FaceUV{});
    m.light.assign(6, 0.5f);
    Scene s;
    hold(s, m);
    s.activeTool()->mesh().groups.clear();
    ASSERT_EQ(s.topoMergeTris(), 1);
    const Mesh& out = s.activeTool()->mesh();
    EXPECT_EQ(out.colors, m.colors);
    EXPECT_EQ(out.mask, m.mask);
    EXPECT_TRUE(out.creases.empty());
    EXPECT_TRUE(out.uvs.empty());
    EXPECT_TRUE(out.light.empty());
    EXPECT_EQ(out.groups, (std::vector<int>{1, 1, 1}));
}

TEST(OptimizeOrder, Cases)
{
    // Points 0..8 of a 2 x 2 grid in first-use order; two unused points at
    // the end or at the front.
    Mesh ordered;
    ordered.addVertex(vec3(0, 0, 0));
    ordered.addVertex(vec3(1, 0, 0));
    ordered.addVertex(vec3(1, 1, 0));
    ordered.addVertex(vec3(0, 1, 0));
    ordered.addVertex(vec3(2, 0, 0));
    ordered.addVertex(vec3(2, 1, 0));
    ordered.addFace(0, 1, 2, 3, 0);
    ordered.addFace(1, 4, 5, 2, 0);
    Mesh atEnd = ordered;
    atEnd.addVertex(vec3(9, 9, 9));
    atEnd.addVertex(vec3(8, 8, 8));
    Mesh atFront;
    atFront.addVertex(vec3(9, 9, 9));
    atFront.addVertex(vec3(8, 8, 8));
    for (const vec3& p : ordered.positions)
        atFront.addVertex(p);
    for (const Face& f : ordered.faces)
        atFront.addFace(f[0] + 2, f[1] + 2, f[2] + 2, f[3] + 2, 0);
    struct Case
    {
        const char* what;
        Mesh mesh;
        int result;
    };
    const std::vector<Case> cases = {
        {"in order", ordered, 0},
        {"unused at the end", atEnd, 2},
        {"unused at the front", atFront, 8},
    };
    for (const Case& c : cases)
    {
        Mesh m = c.mesh;
        m.ensureAttributes();
        for (size_t i = 0; i < m.positions.size(); ++i)
            m.colors[i] = vec3(m.positions[i].x / 9, 0, 0);
        Scene s;
        hold(s, m);
        EXPECT_EQ(s.topoOptimizeOrder(), c.result) << c.what;
        const Mesh& out = s.activeTool()->mesh();
        EXPECT_EQ(out.faces, ordered.faces) << c.what;
        EXPECT_EQ(out.positions, ordered.positions) << c.what;
        for (size_t i = 0; i < out.positions.size(); ++i)
            EXPECT_EQ(out.colors[i].x, out.positions[i].x / 9) << c.what;
        EXPECT_EQ(s.undoStack.size(), c.result ? 1u : 0u) << c.what;
    }
}

TEST(DeleteSide, Cases)
{
    // Three quads along x whose centres sit at x = -0.000002, -0.0000005
    // and 0 (their own points apart), and one far on each side.
    auto quadAt = [](Mesh& m, vec3 c) {
        const int a = m.addVertex(c + vec3(-0.1f, -0.1f, 0));
        m.addVertex(c + vec3(0.1f, -0.1f, 0));
        m.addVertex(c + vec3(0.1f, 0.1f, 0));
        m.addVertex(c + vec3(-0.1f, 0.1f, 0));
        m.addFace(a, a + 1, a + 2, a + 3, 0);
    };
    Mesh plane;
    quadAt(plane, vec3(-0.000002f, 0, 0));
    quadAt(plane, vec3(-0.0000005f, 3, 0));
    quadAt(plane, vec3(0, 6, 0));
    quadAt(plane, vec3(-5, 9, 0));
    quadAt(plane, vec3(5, 12, 0));
    Mesh negative, positive;
    quadAt(negative, vec3(-5, 0, 0));
    quadAt(positive, vec3(0, 0, 5));
    struct Case
    {
        const char* what;
        Mesh mesh;
        int axis;
        int deleted;
        size_t facesLeft;
    };
    const std::vector<Case> cases = {
        {"across x, within 1e-6 kept", plane, 0, 2, 3},
        {"all negative", negative, 0, 0, 1},
        {"all positive", positive, 2, 0, 1},
        {"axis 3", plane, 3, 0, 5},
        {"axis -1", plane, -1, 0, 5},
    };
    for (const Case& c : cases)
    {
        Scene s;
        hold(s, c.mesh);
        s.activeTool()->mesh().groups.clear();
        EXPECT_EQ(s.topoDeleteSide(c.axis), c.deleted) << c.what;
        const Mesh& out = s.activeTool()->mesh();
        EXPECT_EQ(out.faces.size(), c.facesLeft) << c.what;
        EXPECT_EQ(s.undoStack.size(), c.deleted ? 1u : 0u) << c.what;
        if (c.deleted)
        {
            EXPECT_EQ(out.positions.size(), 4 * c.facesLeft) << c.what;
            EXPECT_EQ(out.groups, std::vector<int>(c.facesLeft, 1)) << c.what;
            for (size_t f = 0; f < out.faces.size(); ++f)
                EXPECT_GE(out.faceCenter(int(f)).x, -1e-6f) << c.what;
        }
    }
}

TEST(Equalize, Cases)
{
    // A quad of length `w` from x = -w to 0, then four unit squares.
    auto row = [](float w) {
        Mesh m;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i <= 5; ++i)
                m.addVertex(vec3(i == 0 ? -w : float(i - 1), float(j), 0));
        for (int i = 0; i < 5; ++i)
            m.addFace(i, i + 1, i + 7, i + 6, 0);
        return m;
    };
    // Two triangles with one long shared side.
    Mesh kite;
    kite.addVertex(vec3(0, 0, 0));
    kite.addVertex(vec3(4, 0, 0));
    kite.addVertex(vec3(2, 0.5f, 0));
    kite.addVertex(vec3(2, -0.5f, 0));
    kite.addFace(0, 1, 2, -1, 0);
    kite.addFace(1, 0, 3, -1, 0);
    // One big quad among 8 small ones: all four sides long.
    Mesh big = testmesh::grid(3);
    for (vec3& p : big.positions)
        p = vec3(p.x < 1.5f ? p.x : p.x + 3, p.y < 1.5f ? p.y : p.y + 3, 0);

    // The median side is 1, t = 1.6^2 as floats: a side of exactly 1.6 stays.
    struct Case
    {
        const char* what;
        Mesh mesh;
        int added;
        size_t faces;
    };
    const float same = 1.6f;
    const std::vector<Case> cases = {
        {"equal sides", testmesh::grid(3), 0, 9},
        {"side at the bound", row(same), 0, 5},
        {"side just past it", row(std::nextafter(same, 2.0f)), 2, 6},
        {"shared long side of two triangles", kite, 1, 4},
        // 3.2 long: split, then its halves are not past 1.6.
        {"opposite sides split, two quads", row(3.2f), 2, 6},
        // 12 long: 6, 3, 1.5 -> three rounds, 1 + 2 + 4 points per side.
        {"split again each round", row(12), 14, 12},
    };
    for (const Case& c : cases)
    {
        Scene s;
        hold(s, c.mesh);
        EXPECT_EQ(s.topoEqualize(), c.added) << c.what;
        const Mesh& out = s.activeTool()->mesh();
        EXPECT_EQ(out.faces.size(), c.faces) << c.what;
        EXPECT_EQ(s.undoStack.size(), c.added ? 1u : 0u) << c.what;
        const bool quads = std::string(c.what) != "shared long side of two triangles";
        for (const Face& f : out.faces)
            EXPECT_EQ(f[3] >= 0, quads) << c.what;
    }

    // A big quad among eight: four quads round a centre point, its side
    // neighbours cut across, until no side is past the bound.
    {
        Scene s;
        hold(s, big);
        const int added = s.topoEqualize();
        // Round one: 4 + 4 edge points and the centre; round two splits
        // every 2-long piece of the eight 4-long edges.
        EXPECT_EQ(added, 8 + 1 + 2 * 8 + 4 + 4);
        const Mesh& out = s.activeTool()->mesh();
        for (size_t f = 0; f < out.faces.size(); ++f)
            for (int k = 0, n = Mesh::cornerCount(out.faces[f]); k < n; ++k)
            {
                const vec3 d =
                    out.positions[size_t(out.faces[f][size_t((k + 1) % n)])] - out.positions[size_t(out.faces[f][size_t(k)])];
                EXPECT_LE(dot(d, d), 1.6f * 1.6f * 1.0001f);
            }
    }
}

namespace {

// Equalize as one plain walk in face order: the long edges of a round in
// order of first use, each a new point; faces re-divided one by one, centre
// points appended as they come; at most `rounds` rounds. Returns the points
// added, m the result.
int plainEqualize(Mesh& m, int64_t cap, int rounds = 6)
{
    m.ensureAttributes();
    const size_t V0 = m.positions.size();
    auto key = [](int a, int b) { return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b)); };
    auto mean = [&m](const int* ids, int n) {
        const float w = 1.0f / float(n);
        vec3 p, c;
        float k = 0, l = 0;
        const bool light = m.light.size() == m.positions.size();
        for (int i = 0; i < n; ++i)
        {
            p += m.positions[size_t(ids[i])] * w;
            c += m.colors[size_t(ids[i])] * w;
            k += m.mask[size_t(ids[i])] * w;
            if (light)
                l += m.light[size_t(ids[i])] * w;
        }
        m.positions.push_back(p);
        m.colors.push_back(c);
        m.mask.push_back(k);
        if (light)
            m.light.push_back(l);
        return int(m.positions.size()) - 1;
    };
    auto side = [&m](const Face& f, int k) {
        const int n = Mesh::cornerCount(f);
        return std::make_pair(f[size_t(k)], f[size_t((k + 1) % n)]);
    };
    std::vector<float> sides;
    for (const Face& f : m.faces)
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
            sides.push_back(length(m.positions[size_t(side(f, k).second)] - m.positions[size_t(side(f, k).first)]));
    std::sort(sides.begin(), sides.end());
    const float limit = 1.6f * sides[sides.size() / 2], t2 = limit * limit;
    for (int round = 0; round < rounds; ++round)
    {
        std::map<uint64_t, int> split;
        std::vector<uint64_t> order;
        for (const Face& f : m.faces)
            for (int k = 0; k < Mesh::cornerCount(f); ++k)
            {
                const auto [a, b] = side(f, k);
                const vec3 d = m.positions[size_t(b)] - m.positions[size_t(a)];
                if (dot(d, d) > t2 && split.emplace(key(a, b), -1).second)
                    order.push_back(key(a, b));
            }
        if (order.empty() || int64_t(m.positions.size() - V0 + order.size()) > cap)
            break;
        for (uint64_t e : order)
        {
            const int ends[2] = {int(e >> 32), int(e & 0xffffffffu)};
            split[e] = mean(ends, 2);
        }
        std::vector<Face> faces;
        std::vector<int> groups;
        for (size_t fi = 0; fi < m.faces.size(); ++fi)
        {
            const Face c = m.faces[fi];
            const int n = Mesh::cornerCount(c);
            int mp[4] = {-1, -1, -1, -1}, k = 0;
            for (int i = 0; i < n; ++i)
            {
                const auto it = split.find(key(side(c, i).first, side(c, i).second));
                if (it != split.end())
                    mp[i] = it->second, ++k;
            }
            std::vector<Face> made;
            if (k == 0)
                made = {c};
            else if (n == 4 && k == 2 && mp[0] >= 0 && mp[2] >= 0)
                made = {{c[0], mp[0], mp[2], c[3]}, {mp[0], c[1], c[2], mp[2]}};
            else if (n == 4 && k == 2 && mp[1] >= 0 && mp[3] >= 0)
                made = {{c[0], c[1], mp[1], mp[3]}, {mp[3], mp[1], c[2], c[3]}};
            else if (n == 4 && k == 4)
            {
                const int C = mean(c.data(), 4);
                made = {{c[0], mp[0], C, mp[3]}, {c[1], mp[1], C, mp[0]}, {c[2], mp[2], C, mp[1]}, {c[3], mp[3], C, mp[2]}};
            }
            else if (n == 3 && k == 3)
                made = {{c[0], mp[0], mp[2], -1}, {mp[0], c[1], mp[1], -1}, {mp[2], mp[1], c[2], -1}, {mp[0], mp[1], mp[2], -1}};
            else
            {
                // Corners and split points, from the first split point on.
                std::vector<int> ring;
                size_t first = 0;
                for (int i = 0; i < n; ++i)
                {
                    ring.push_back(c[size_t(i)]);
                    if (mp[i] < 0)
                        continue;
                    if (first == 0)
                        first = ring.size();
                    ring.push_back(mp[i]);
                }
                std::rotate(ring.begin(), ring.begin() + std::ptrdiff_t(first), ring.end());
                for (size_t i = 2; i < ring.size(); ++i)
                    made.push_back({ring[0], ring[i - 1], ring[i], -1});
            }
            for (const Face& f : made)
            {
                faces.push_back(f);
                groups.push_back(m.groups[fi]);
            }
        }
        m.faces.swap(faces);
        m.groups.swap(groups);
    }
    return int(m.positions.size() - V0);
}

}  // namespace

// Equalize on the awkward meshes stretched to four times their size on the
// side x > 0, on a sphere of mixed triangles and quads stretched the same
// way, with painted, masked and lit points, and with the cap stopping it in
// its second round: at 1 and 8 threads the level is the plain walk's, point
// for point and face for face, and a sound mesh stays sound.
TEST(Equalize, EqualsThePlainWalkOnOneAndEightThreads)
{
    struct Row
    {
        std::string what;
        Mesh mesh;
        int64_t cap = 8000000;
    };
    auto stretched = [](Mesh m) {
        for (vec3& p : m.positions)
            if (p.x > 0)
                p.x *= 4;
        m.ensureAttributes();
        for (size_t v = 0; v < m.positions.size(); ++v)
        {
            m.colors[v] = vec3(float(v % 7) / 7, float(v % 3) / 3, 0.25f);
            m.mask[v] = float(v % 5) / 4;
        }
        for (size_t f = 0; f < m.faces.size(); ++f)
            m.groups[f] = int(f % 3) | (f % 11 == 0 ? kHiddenBit : 0);
        return m;
    };
    std::vector<Row> rows;
    for (const fixture::Case& c : fixture::awkward())
        rows.push_back({c.name, stretched(c.mesh)});
    // About 24,000 faces, every third quad cut into two triangles, lit.
    Mesh mixed = testmesh::bumpySphere(64);
    for (size_t f = 0, quads = mixed.faces.size(); f < quads; f += 3)
    {
        const Face q = mixed.faces[f];
        mixed.faces[f] = {q[0], q[1], q[2], -1};
        mixed.faces.push_back({q[0], q[2], q[3], -1});
    }
    mixed = stretched(mixed);
    mixed.light.resize(mixed.positions.size());
    for (size_t v = 0; v < mixed.light.size(); ++v)
        mixed.light[v] = float(v % 9) / 8;
    rows.push_back({"stretched sphere of triangles and quads", mixed});
    rows.push_back({"the same, its light array three points too long", mixed});
    rows.back().mesh.light.resize(mixed.positions.size() + 3, 0.5f);
    rows.push_back({"the same, the cap reached in the second round", mixed, 0});
    // About 100,000 quads: several blocks of faces on every thread; its
    // last rounds write into the face arrays and edge slots of earlier ones.
    rows.push_back({"a larger stretched sphere", stretched(testmesh::bumpySphere(128))});

    const int saved = omp_get_max_threads();
    for (Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        Mesh want = r.mesh;
        if (r.cap == 0)
        {
            // What the first round adds: the second finds no room.
            Mesh once = r.mesh;
            r.cap = plainEqualize(once, 8000000, 1);
        }
        const int added = plainEqualize(want, r.cap);
        const bool sound = ops::meshFaults(fixture::built(r.mesh)).sound();
        for (int threads : {1, 8})
        {
            omp_set_num_threads(threads);
            Scene s;
            hold(s, r.mesh);
            s.equalizeMaxAdded = r.cap;
            EXPECT_EQ(s.topoEqualize(), added) << threads;
            const Mesh& got = s.activeTool()->mesh();
            EXPECT_EQ(got.positions, want.positions) << threads;
            EXPECT_EQ(got.colors, want.colors) << threads;
            EXPECT_EQ(got.mask, want.mask) << threads;
            EXPECT_EQ(got.light, want.light) << threads;
            EXPECT_EQ(got.faces, want.faces) << threads;
            EXPECT_EQ(got.groups, want.groups) << threads;
            if (sound)
            {
                EXPECT_TRUE(ops::meshFaults(got).sound()) << threads << ": " << ops::meshFaults(got).text();
            }
        }
    }
    omp_set_num_threads(saved);
}

TEST(Equalize, PointCapLevelsLightAndAttributes)
{
    auto row12 = [] {
        Mesh m;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i <= 5; ++i)
                m.addVertex(vec3(i < 5 ? float(i) : 16, float(j), 0));
        for (int i = 0; i < 5; ++i)
            m.addFace(i, i + 1, i + 7, i + 6, 0);
        return m;
    };
    // The cap: a round that would pass it adds nothing; earlier rounds stay.
    struct Cap
    {
        int64_t cap;
        int added;
    };
    for (const Cap& c : {Cap{1, 0}, Cap{2, 2}, Cap{5, 2}, Cap{6, 6}, Cap{100, 14}})
    {
        Scene s;
        hold(s, row12());
        s.equalizeMaxAdded = c.cap;
        EXPECT_EQ(s.topoEqualize(), c.added) << c.cap;
        EXPECT_EQ(s.undoStack.size(), c.added ? 1u : 0u) << c.cap;
    }

    // Two levels: refused.
    {
        Scene s;
        hold(s, row12());
        s.divide(false);
        s.undoStack.clear();
        EXPECT_EQ(s.topoEqualize(), 0);
        EXPECT_EQ(s.activeTool()->levels.size(), 2u);
    }

    // New points take the mean light, colour and mask of their ends;
    // groups and hidden flags pass to every face made from a face; creases
    // and UVs go.
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(4, 0, 0));
    m.addVertex(vec3(2, 0.5f, 0));
    m.addVertex(vec3(2, -0.5f, 0));
    m.addFace(0, 1, 2, -1, 5 | kHiddenBit);
    m.addFace(1, 0, 3, -1, 7);
    m.ensureAttributes();
    m.light = {0.2f, 0.6f, 1, 1};
    m.colors[0] = vec3(1, 0, 0);
    m.colors[1] = vec3(0, 0, 1);
    m.mask = {0, 1, 0, 0};
    m.creases.assign(2, 3);
    m.uvs.assign(2, FaceUV{});
    Scene s;
    hold(s, m);
    ASSERT_EQ(s.topoEqualize(), 1);
    const Mesh& out = s.activeTool()->mesh();
    ASSERT_EQ(out.positions.size(), 5u);
    EXPECT_EQ(out.positions[4], vec3(2, 0, 0));
    ASSERT_EQ(out.light.size(), 5u);
    EXPECT_FLOAT_EQ(out.light[4], 0.4f);
    EXPECT_EQ(out.colors[4], vec3(0.5f, 0, 0.5f));
    EXPECT_FLOAT_EQ(out.mask[4], 0.5f);
    EXPECT_EQ(out.groups, (std::vector<int>{5 | kHiddenBit, 5 | kHiddenBit, 7, 7}));
    EXPECT_TRUE(out.creases.empty());
    EXPECT_TRUE(out.uvs.empty());

    // A level missing its second group word: that face's pieces get 0.
    Scene shortWords;
    hold(shortWords, m);
    shortWords.activeTool()->mesh().groups.resize(1);
    ASSERT_EQ(shortWords.topoEqualize(), 1);
    EXPECT_EQ(shortWords.activeTool()->mesh().groups, (std::vector<int>{5 | kHiddenBit, 5 | kHiddenBit, 0, 0}));
}

TEST(UnweldGroups, Cases)
{
    struct Case
    {
        const char* what;
        std::vector<int> groups;  // per cube face; empty: no words
        int added;
    };
    const std::vector<Case> cases = {
        {"one group", {1, 1, 1, 1, 1, 1}, 0},
        {"six groups", {1, 2, 3, 4, 5, 6}, 16},
        {"hidden face in its group", {1, 1 | kHiddenBit, 1, 1, 1, 1}, 0},
        {"no words", {}, 0},
    };
    for (const Case& c : cases)
    {
        Scene s;
        hold(s, testmesh::cube());
        s.activeTool()->mesh().groups = c.groups;
        EXPECT_EQ(s.topoUnweldGroups(), c.added) << c.what;
        EXPECT_EQ(s.undoStack.size(), c.added ? 1u : 0u) << c.what;
        if (!c.added)
            continue;
        const Mesh& out = s.activeTool()->mesh();
        EXPECT_EQ(out.positions.size(), 24u);
        std::vector<int> uses(24, 0);
        for (const Face& f : out.faces)
            for (int k = 0; k < 4; ++k)
                ++uses[size_t(f[size_t(k)])];
        EXPECT_EQ(uses, std::vector<int>(24, 1));
        EXPECT_EQ(out.groups, c.groups);
        for (size_t f = 0; f < out.faces.size(); ++f)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(out.positions[size_t(out.faces[f][size_t(k)])],
                          testmesh::cube().positions[size_t(testmesh::cube().faces[f][size_t(k)])]);
    }
}

TEST(WeldPoints, Cases)
{
    // Two quads meeting along a side whose points are doubled.
    auto split = [](vec3 at) {
        Mesh m;
        const vec3 p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
        for (const vec3& q : p)
            m.addVertex(q + at);
        m.addFace(0, 1, 2, 3, 0);
        m.addFace(4, 5, 6, 7, 0);
        return m;
    };
    // A triangle and a quad that collapse when points 1 and 2 join.
    Mesh collapse;
    for (const vec3& q : {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(1, 1, 0), vec3(3, 3, 0)})
        collapse.addVertex(q);
    collapse.addFace(0, 1, 2, -1, 0);
    collapse.addFace(1, 2, 4, 3, 0);
    collapse.addFace(0, 4, 5, -1, 0);
    Mesh cube = testmesh::cube();
    for (vec3& p : cube.positions)
        p.x += 1e5f;
    struct Case
    {
        const char* what;
        Mesh mesh;
        float tolerance;
        int joined;
        size_t faces, points;
    };
    const std::vector<Case> cases = {
        {"doubled seam", split(vec3(0, 0, 0)), 1e-5f, 2, 2, 6},
        {"no duplicates", testmesh::grid(2), 1e-5f, 0, 4, 9},
        {"collapsed faces dropped", collapse, 1e-5f, 1, 1, 5},
        {"everything collapses", testmesh::grid(2), 10, 0, 4, 9},
        {"unit cube at x = 1e5", cube, 1e-5f, 0, 6, 8},
        {"doubled seam at x = 1e5", split(vec3(1e5f, 0, 0)), 1e-5f, 2, 2, 6},
    };
    for (const Case& c : cases)
    {
        Scene s;
        Mesh m = c.mesh;
        m.ensureAttributes();
        for (size_t i = 0; i < m.positions.size(); ++i)
            m.mask[i] = float(i) / 10;
        hold(s, m);
        EXPECT_EQ(s.topoWeld(c.tolerance), c.joined) << c.what;
        const Mesh& out = s.activeTool()->mesh();
        EXPECT_EQ(out.faces.size(), c.faces) << c.what;
        EXPECT_EQ(out.positions.size(), c.points) << c.what;
        EXPECT_EQ(s.undoStack.size(), c.joined ? 1u : 0u) << c.what;
    }
    // The lowest-numbered point of a cell represents it; a point that is not
    // finite joins nothing.
    Mesh m = split(vec3(0, 0, 0));
    m.ensureAttributes();
    m.mask = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    m.positions[6] = vec3(NAN, 1, 0);
    Scene s;
    hold(s, m);
    EXPECT_EQ(s.topoWeld(1e-5f), 2);
    const Mesh& out = s.activeTool()->mesh();
    EXPECT_EQ(out.faces[1][0], 1);
    EXPECT_EQ(out.mask[1], 0.1f);
    EXPECT_TRUE(std::isnan(out.positions[size_t(out.faces[1][2])].x));
}
