// The exact boolean of the active subtool with the one below: refusals that
// change nothing, closed results with exact volumes, what the read-back keeps
// (quads, crease bits, groups, hidden faces, paint), the list step and the
// hard inputs.
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "core/prim.h"
#include "ops/boolean_exact.h"
#include "scene/scene.h"

namespace {

// The box from lo to hi as six n x n quad grids, welded and wound outward.
Mesh box(vec3 lo, vec3 hi, int n = 1)
{
    Mesh m = prim::cube(1, n);
    for (vec3& p : m.positions)
    {
        const vec3 t = (p + vec3(1, 1, 1)) * 0.5f;
        p = vec3(lo.x + t.x * (hi.x - lo.x), lo.y + t.y * (hi.y - lo.y), lo.z + t.z * (hi.z - lo.z));
    }
    m.name = "Mesh";
    m.topologyChanged();
    return m;
}

Mesh ball(vec3 centre, float r, int n, float bump = 0)
{
    Mesh m = prim::sphere(1, n);
    for (vec3& p : m.positions)
        p = centre + p * r * (1 + bump * std::sin(p.x * 9) * std::sin(p.y * 7) * std::sin(p.z * 5));
    m.name = "Mesh";
    m.topologyChanged();
    return m;
}

// Two meshes as one (the second's points after the first's).
Mesh joined(Mesh a, const Mesh& b)
{
    const int base = int(a.positions.size());
    a.positions.insert(a.positions.end(), b.positions.begin(), b.positions.end());
    for (Face f : b.faces)
    {
        for (int k = 0; k < 4; ++k)
            if (f[size_t(k)] >= 0)
                f[size_t(k)] += base;
        a.faces.push_back(f);
        a.groups.push_back(0);
    }
    a.topologyChanged();
    return a;
}

// The enclosed volume of the triangles the cutter sees (quads split along
// their shorter diagonal), in double.
double volume(const Mesh& m)
{
    const ops::SolidMesh r = ops::toManifold(m, 0);
    double v = 0;
    for (size_t t = 0; t < r.triCount(); ++t)
    {
        const float* a = &r.props[size_t(r.tris[t * 3]) * 7];
        const float* b = &r.props[size_t(r.tris[t * 3 + 1]) * 7];
        const float* c = &r.props[size_t(r.tris[t * 3 + 2]) * 7];
        v += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
              double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
             6;
    }
    return v;
}

// Every side is run once each way: closed, with one winding.
bool closedOneWinding(const Mesh& m)
{
    std::map<std::pair<int, int>, int> runs;
    for (const Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
            ++runs[{f[size_t(k)], f[size_t((k + 1) % n)]}];
    }
    for (const auto& r : runs)
        if (r.second != 1 || runs.count({r.first.second, r.first.first}) == 0 ||
            runs.at({r.first.second, r.first.first}) != 1)
            return false;
    return !m.faces.empty();
}

// A scene of `upper` (active) above `lower`, without undo steps.
void setUp(Scene& s, Mesh upper, Mesh lower)
{
    s.reset(std::move(upper));
    s.add(std::move(lower));
    s.active = 0;
    s.undoStack.clear();
    s.redoStack.clear();
}

struct Shape
{
    size_t tools;
    std::vector<vec3> positions;
    std::vector<Face> faces;
    std::vector<int> groups;
};
Shape shapeOf(const Scene& s)
{
    const Mesh& m = s.tools[size_t(s.active)]->mesh();
    return {s.tools.size(), m.positions, m.faces, m.groups};
}
bool operator==(const Shape& a, const Shape& b)
{
    // Bit for bit, so a point that is not a number equals itself.
    return a.tools == b.tools && a.faces == b.faces && a.groups == b.groups && a.positions.size() == b.positions.size() &&
           (a.positions.empty() ||
            std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(vec3)) == 0);
}

const char* const kOpen = "is not one closed surface (it has holes, or edges shared by more than two polygons)";

}  // namespace

TEST(ExactBoolean, RefusalsChangeNothing)
{
    const Mesh unit = box({0, 0, 0}, {2, 2, 2});
    const Mesh over = box({1, 1, 1}, {3, 3, 3});
    Mesh holed = unit;
    holed.faces.pop_back();
    holed.groups.pop_back();
    holed.topologyChanged();
    // Two cubes sharing one edge: that edge is a side of four faces.
    const Mesh edgeShared = [] {
        Mesh m = joined(box({0, 0, 0}, {1, 1, 1}), box({1, 1, 0}, {2, 2, 1}));
        return prim::weldGrid(m.positions, m.faces);
    }();
    Mesh nan = unit;
    nan.positions[3].y = std::nanf("");
    Mesh badCorner = over;
    badCorner.faces[2][1] = 99;
    Mesh topGroup = unit;
    for (int& g : topGroup.groups)
        g = kGroupMask;
    Mesh lowGroup = over;
    for (int& g : lowGroup.groups)
        g = 1;

    struct Case
    {
        const char* name;
        Mesh upper, lower;
        int op;
        std::string message;
        int active = 0;
    };
    const std::vector<Case> cases = {
        {"active last", unit, over, 0, "Put the other solid right below this one in the subtool list", 1},
        {"empty lower level", unit, Mesh(), 0, "One of the two subtools is empty"},
        {"hole in the active", holed, over, 0, std::string("This subtool ") + kOpen},
        {"hole in the lower", over, holed, 1, std::string("The subtool below ") + kOpen},
        {"side of four faces", edgeShared, over, 0, std::string("This subtool ") + kOpen},
        {"point not finite", nan, over, 0, "This subtool could not be used"},
        {"corner naming no point", unit, badCorner, 0, "The subtool below could not be read"},
        {"disjoint and", unit, box({5, 5, 5}, {6, 6, 6}), 2, "The two solids do not overlap: nothing is left"},
        {"active inside lower under sub", box({1, 1, 1}, {2, 2, 2}), box({0, 0, 0}, {3, 3, 3}), 1, "Nothing is left"},
        {"lower groups past the id range", topGroup, lowGroup, 0, "The boolean failed: could not be used"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scene s;
        setUp(s, c.upper, c.lower);
        s.active = c.active;
        const Shape before = shapeOf(s);
        std::string message = "caller's text";
        EXPECT_EQ(s.exactBoolean(c.op, message), 0);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(s.undoStack.empty());
        EXPECT_TRUE(shapeOf(s) == before);
        EXPECT_EQ(s.active, c.active);
    }
}

TEST(ExactBoolean, BoxesGiveClosedSolidsOfExactVolume)
{
    // Overlap [1, 2]^3: union 15, difference 7, intersection 1.
    const double expected[3] = {15, 7, 1};
    const char* labels[3] = {"Boolean Add", "Boolean Sub", "Boolean And"};
    for (int op = 0; op < 3; ++op)
    {
        SCOPED_TRACE(op);
        Scene s;
        setUp(s, box({0, 0, 0}, {2, 2, 2}), box({1, 1, 1}, {3, 3, 3}));
        std::string message = "kept";
        const int n = s.exactBoolean(op, message);
        ASSERT_GT(n, 0) << message;
        EXPECT_EQ(message, "kept");
        const Mesh& m = s.activeTool()->mesh();
        EXPECT_EQ(n, int(m.faces.size()));
        EXPECT_TRUE(closedOneWinding(m));
        EXPECT_NEAR(volume(m), expected[op], 1e-5);
        ASSERT_EQ(s.undoStack.size(), 1u);
        EXPECT_EQ(s.undoStack.back()->label, labels[op]);
        EXPECT_EQ(s.tools.size(), 1u);
    }
}

TEST(ExactBoolean, VolumesAddUpForCurvedSolids)
{
    struct Pair
    {
        const char* name;
        Mesh a, b;
    };
    const std::vector<Pair> pairs = {
        {"box and sphere", box({-1, -1, -1}, {1, 1, 1}), ball({0.8f, 0.5f, 0.3f}, 0.9f, 10)},
        {"bumpy spheres", ball({0, 0, 0}, 1, 16, 0.15f), ball({0.33f, 0.1f, 0.05f}, 1, 16, 0.15f)},
    };
    for (const Pair& p : pairs)
    {
        SCOPED_TRACE(p.name);
        double v[3];
        for (int op = 0; op < 3; ++op)
        {
            Scene s;
            setUp(s, p.a, p.b);
            std::string message;
            ASSERT_GT(s.exactBoolean(op, message), 0) << message;
            const Mesh& m = s.activeTool()->mesh();
            EXPECT_TRUE(closedOneWinding(m)) << op;
            v[op] = volume(m);
        }
        const double va = volume(p.a), vb = volume(p.b);
        EXPECT_NEAR(v[0] + v[2], va + vb, 1e-5);
        EXPECT_NEAR(v[1], va - v[2], 1e-5);
        EXPECT_GT(v[2], 0.1);
    }
}

// Quads off the cut come back as quads with their own crease bits on flat
// sides; every side turning by more than 35 degrees is tagged.
TEST(ExactBoolean, QuadsAndCreaseTagsComeBack)
{
    // The lower box's face x = 1 (four quads, y and z in 0.5 .. 1.5) lies
    // wholly inside the upper box; under Sub it comes back turned over.
    for (int op : {0, 1})
    {
        SCOPED_TRACE(op);
        Mesh a = box({0, 0, 0}, {2, 2, 2}, 2);
        Mesh b = box({1, 0.5f, 0.5f}, {3, 1.5f, 1.5f}, 2);
        a.creases.assign(a.faces.size(), 0);
        b.creases.assign(b.faces.size(), 0);
        // A quad on a's face x = 0 and one on b's face x = 1: one flat side
        // tagged on each (a side from the face's middle point outwards).
        auto pick = [](const Mesh& m, vec3 middle, int& face, int& side) {
            for (size_t f = 0; f < m.faces.size() && face < 0; ++f)
                for (int k = 0; k < 4; ++k)
                    if (m.positions[size_t(m.faces[f][size_t(k)])] == middle)
                    {
                        face = int(f), side = k;
                        break;
                    }
        };
        int fa = -1, sa = -1, fb = -1, sb = -1;
        pick(a, vec3(0, 1, 1), fa, sa);
        pick(b, vec3(1, 1, 1), fb, sb);
        ASSERT_GE(fa, 0);
        ASSERT_GE(fb, 0);
        a.creases[size_t(fa)] = uint8_t(1 << sa);
        b.creases[size_t(fb)] = uint8_t(1 << sb);
        const std::pair<vec3, vec3> sideA = {a.positions[size_t(a.faces[size_t(fa)][size_t(sa)])],
                                             a.positions[size_t(a.faces[size_t(fa)][size_t((sa + 1) % 4)])]};
        const std::pair<vec3, vec3> sideB = {b.positions[size_t(b.faces[size_t(fb)][size_t(sb)])],
                                             b.positions[size_t(b.faces[size_t(fb)][size_t((sb + 1) % 4)])]};

        Scene s;
        setUp(s, a, b);
        std::string message;
        ASSERT_GT(s.exactBoolean(op, message), 0) << message;
        const Mesh& m = s.activeTool()->mesh();
        ASSERT_EQ(m.creases.size(), m.faces.size());
        auto same = [](vec3 p, vec3 q) { return length(p - q) < 1e-6f; };
        // The tagged side, found by its ends in the result (either way round).
        auto tagOf = [&](std::pair<vec3, vec3> e, bool reversed) {
            int tags = 0, sides = 0;
            for (size_t f = 0; f < m.faces.size(); ++f)
            {
                const int n = Mesh::cornerCount(m.faces[f]);
                for (int k = 0; k < n; ++k)
                {
                    const vec3 p = m.positions[size_t(m.faces[f][size_t(k)])];
                    const vec3 q = m.positions[size_t(m.faces[f][size_t((k + 1) % n)])];
                    if ((!reversed && same(p, e.first) && same(q, e.second)) ||
                        (reversed && same(p, e.second) && same(q, e.first)))
                    {
                        ++sides;
                        EXPECT_EQ(n, 4) << "the face holding the side is a restored quad";
                        tags += (m.creases[f] >> k) & 1;
                    }
                }
            }
            EXPECT_EQ(sides, 1);
            return tags;
        };
        EXPECT_EQ(tagOf(sideA, false), 1);
        // Flat sides without a source tag stay untagged: on a's face x = 0
        // only the picked side is tagged among the sides inside the face.
        int flatTagged = 0;
        for (size_t f = 0; f < m.faces.size(); ++f)
        {
            if (m.faces[f][3] < 0)
                continue;
            for (int k = 0; k < 4; ++k)
            {
                const vec3 p = m.positions[size_t(m.faces[f][size_t(k)])];
                const vec3 q = m.positions[size_t(m.faces[f][size_t((k + 1) % 4)])];
                const bool onFace = p.x == 0 && q.x == 0;
                const bool inside = (p.y == 1 && q.y == 1) || (p.z == 1 && q.z == 1);
                if (onFace && inside)
                    flatTagged += (m.creases[f] >> k) & 1;
            }
        }
        EXPECT_EQ(flatTagged, 1);
        if (op == 1)
        {
            EXPECT_EQ(tagOf(sideB, true), 1);  // b's quad turned over: its side runs the other way
        }
        // Sharp sides are tagged on both faces: the box's own edges and the seam.
        int sharpUntagged = 0;
        for (size_t f = 0; f < m.faces.size(); ++f)
        {
            const int n = Mesh::cornerCount(m.faces[f]);
            for (int k = 0; k < n; ++k)
            {
                const int p = m.faces[f][size_t(k)], q = m.faces[f][size_t((k + 1) % n)];
                for (size_t e = 0; e < m.facesOf(p).size(); ++e)
                {
                    const int j = m.facesOf(p)[e];
                    const int nj = Mesh::cornerCount(m.faces[size_t(j)]);
                    for (int c = 0; c < nj; ++c)
                        if (j != int(f) && m.faces[size_t(j)][size_t(c)] == q &&
                            m.faces[size_t(j)][size_t((c + 1) % nj)] == p &&
                            dot(m.faceNormal(int(f)), m.faceNormal(j)) < 0.5f && !((m.creases[f] >> k) & 1))
                            ++sharpUntagged;
                }
            }
        }
        EXPECT_EQ(sharpUntagged, 0);
        // Quads off the cut: every face of a's x = 0 side and of b's far end.
        int quadsAt0 = 0, quadsAt3 = 0;
        for (const Face& f : m.faces)
        {
            if (f[3] < 0)
                continue;
            bool at0 = true, at3 = true;
            for (int k = 0; k < 4; ++k)
                at0 = at0 && m.positions[size_t(f[size_t(k)])].x == 0,
                at3 = at3 && m.positions[size_t(f[size_t(k)])].x == 3;
            quadsAt0 += at0, quadsAt3 += at3;
        }
        EXPECT_EQ(quadsAt0, 4);
        EXPECT_EQ(quadsAt3, op == 0 ? 4 : 0);
    }
}

TEST(ExactBoolean, GroupsHiddenPaintAndMaskCarryOver)
{
    Mesh a = box({0, 0, 0}, {2, 2, 2});
    Mesh b = box({1, 1, 1}, {3, 3, 3});
    a.groups = {1, 2, 1, 2, 1, 2};
    b.groups = {0, 3, 0, 3, 0, 3};
    // Hide a's side z = 0 and b's side z = 3, both off the cut.
    for (size_t f = 0; f < 6; ++f)
    {
        if (a.faceCenter(int(f)).z == 0)
            a.groups[f] |= kHiddenBit;
        if (b.faceCenter(int(f)).z == 3)
            b.groups[f] |= kHiddenBit;
    }
    a.colors.assign(a.positions.size(), vec3(1, 0, 0));
    a.mask.assign(a.positions.size(), 0.25f);
    b.colors.assign(b.positions.size(), vec3(0, 0, 1));
    // b has no mask: its points take 0.
    b.mask.clear();

    Scene s;
    setUp(s, a, b);
    std::string message;
    ASSERT_GT(s.exactBoolean(0, message), 0) << message;
    const Mesh& m = s.activeTool()->mesh();
    ASSERT_EQ(m.groups.size(), m.faces.size());
    int hiddenA = 0, hiddenB = 0;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const vec3 c = m.faceCenter(int(f));
        const int g = m.groups[f] & kGroupMask;
        const bool hidden = (m.groups[f] & kHiddenBit) != 0;
        const bool fromB = c.x > 2 || c.y > 2 || c.z > 2 || (c.x > 1 && c.y > 1 && c.z > 1);
        if (fromB)
        {
            EXPECT_TRUE(g == 3 || g == 6) << g;  // above a's largest id (2)
            hiddenB += hidden;
        }
        else
        {
            EXPECT_TRUE(g == 1 || g == 2) << g;
            hiddenA += hidden;
        }
    }
    EXPECT_EQ(hiddenA, 1);  // a's z = 0 quad, restored whole
    EXPECT_EQ(hiddenB, 1);  // b's z = 3 quad
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        const vec3 p = m.positions[i];
        const bool inB = p.x >= 1 && p.y >= 1 && p.z >= 1;
        const bool inA = p.x <= 2 && p.y <= 2 && p.z <= 2;
        SCOPED_TRACE(i);
        if (inA)  // a's own points and the seam: a's values
        {
            EXPECT_NEAR(m.colors[i].x, 1, 1e-6);
            EXPECT_NEAR(m.colors[i].z, 0, 1e-6);
            EXPECT_NEAR(m.mask[i], 0.25f, 1e-6);
        }
        else if (inB)
        {
            EXPECT_EQ(m.colors[i].z, 1);
            EXPECT_EQ(m.mask[i], 0);
        }
    }
}

TEST(ExactBoolean, ListStepKeepsOrUsesUpTheLowerSubtool)
{
    for (bool keep : {false, true})
    {
        SCOPED_TRACE(keep);
        Scene s;
        setUp(s, box({0, 0, 0}, {2, 2, 2}), box({1, 1, 1}, {3, 3, 3}));
        s.add(box({5, 5, 5}, {6, 6, 6}));  // a third subtool, below the other two
        std::swap(s.tools[1], s.tools[2]);
        s.active = 0;
        s.tools[0]->name = "Upper";
        s.divide(false);  // a second level on the active subtool
        ASSERT_EQ(s.activeTool()->levels.size(), 2u);
        s.activeTool()->morphTarget = s.activeTool()->mesh().positions;
        s.activeTool()->morphLevel = 1;
        s.activeTool()->noise.on = true;
        s.undoStack.clear();
        s.boolKeepSolid = keep;
        const Mesh before = s.activeTool()->mesh();

        std::string message;
        const int n = s.exactBoolean(2, message);
        ASSERT_GT(n, 0) << message;
        const SubTool& t = *s.activeTool();
        EXPECT_EQ(s.active, 0);
        EXPECT_EQ(t.name, "Upper");
        EXPECT_EQ(t.levels.size(), 1u);
        EXPECT_EQ(t.level, 0);
        EXPECT_TRUE(t.morphTarget.empty());
        EXPECT_FALSE(t.noise.on);
        ASSERT_EQ(s.tools.size(), keep ? 3u : 2u);
        if (keep)
        {
            EXPECT_FALSE(s.tools[1]->visible);
        }
        EXPECT_NEAR(volume(t.mesh()), 1, 1e-5);
        const std::vector<Face> result = t.mesh().faces;

        ASSERT_TRUE(s.undo());
        EXPECT_EQ(s.tools.size(), 3u);
        EXPECT_TRUE(s.tools[1]->visible);
        EXPECT_EQ(s.activeTool()->levels.size(), 2u);
        EXPECT_EQ(s.activeTool()->mesh().faces, before.faces);
        EXPECT_EQ(s.activeTool()->morphTarget.size(), before.positions.size());
        ASSERT_TRUE(s.redo());
        EXPECT_EQ(s.tools.size(), keep ? 3u : 2u);
        EXPECT_EQ(s.activeTool()->mesh().faces, result);
    }
}

// Inputs the cutter finds hard: a closed result or one of the refusals,
// never a crash, and the same answer at 1 and 8 threads.
TEST(ExactBoolean, HardInputsGiveClosedResultsOrRefusals)
{
    const Mesh unit = box({0, 0, 0}, {1, 1, 1});
    const Mesh pinched = [] {
        Mesh m = joined(box({0, 0, 0}, {1, 1, 1}), box({1, 1, 1}, {2, 2, 2}));
        return prim::weldGrid(m.positions, m.faces);  // the two cubes share the corner (1, 1, 1)
    }();
    // A face's middle pushed through the opposite side of the box.
    const Mesh folded = [] {
        Mesh m = box({0, 0, 0}, {1, 1, 1}, 2);
        for (vec3& p : m.positions)
            if (p.x == 0.5f && p.y == 0.5f && p.z == 1)
                p.z = -0.5f;
        m.topologyChanged();
        return m;
    }();
    const Mesh twoBalls = joined(ball({0, 0, 0}, 1, 8), ball({0.6f, 0, 0}, 1, 8));
    struct Case
    {
        const char* name;
        Mesh a, b;
    };
    const std::vector<Case> cases = {
        {"boxes sharing a face", unit, box({1, 0, 0}, {2, 1, 1})},
        {"identical solids", unit, unit},
        {"pinched point", pinched, box({0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f})},
        {"self-intersecting fold", folded, box({0.25f, 0.25f, 0.25f}, {2, 2, 2})},
        {"self-intersecting fold below", box({0.25f, 0.25f, 0.25f}, {2, 2, 2}), folded},
        {"two overlapping spheres in one subtool", twoBalls, box({0, -2, -2}, {3, 2, 2})},
    };
    const std::vector<std::string> refusals = {
        "This subtool could not be used", "The subtool below could not be used",
        "The boolean failed: could not be used", "Nothing is left",
        "The two solids do not overlap: nothing is left"};
    const int threads = omp_get_max_threads();
    for (const Case& c : cases)
        for (int op = 0; op < 3; ++op)
        {
            SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(op));
            std::vector<Mesh> results;
            std::vector<size_t> toolCounts;
            std::vector<std::string> messages;
            for (int th : {1, 8})
            {
                omp_set_num_threads(th);
                Scene s;
                setUp(s, c.a, c.b);
                std::string message;
                const int n = s.exactBoolean(op, message);
                if (n > 0)
                    EXPECT_TRUE(closedOneWinding(s.activeTool()->mesh()));
                else
                    EXPECT_NE(std::find(refusals.begin(), refusals.end(), message), refusals.end()) << message;
                results.push_back(s.activeTool()->mesh());
                toolCounts.push_back(s.tools.size());
                messages.push_back(message);
            }
            omp_set_num_threads(threads);
            EXPECT_EQ(toolCounts[0], toolCounts[1]);
            EXPECT_EQ(results[0].faces, results[1].faces);
            EXPECT_EQ(results[0].positions, results[1].positions);
            EXPECT_EQ(results[0].colors, results[1].colors);
            EXPECT_EQ(messages[0], messages[1]);
        }
}

// Solids large enough that every step runs split over the team (the sorts,
// the prefix counts, the self-crossing test's tree; the two solids built side
// by side on halves of the team, 1 and 2 threads at 3): the same mesh, point
// for point, at 1, 3 and 8 threads, and a closed one.
TEST(ExactBoolean, LargeSolidsGiveOneMeshAtAnyThreadCount)
{
    const Mesh a = ball({0, 0, 0}, 1, 172, 0.05f), b = ball({0.33f, 0.1f, 0.05f}, 1, 172, 0.05f);
    const int threads = omp_get_max_threads();
    std::vector<Mesh> results;
    for (int th : {1, 3, 8})
    {
        omp_set_num_threads(th);
        Scene s;
        setUp(s, a, b);
        std::string message;
        ASSERT_GT(s.exactBoolean(0, message), 0) << message;
        results.push_back(s.activeTool()->mesh());
    }
    omp_set_num_threads(threads);
    EXPECT_GT(results[0].positions.size(), 200000u);
    for (size_t k = 1; k < results.size(); ++k)
    {
        EXPECT_EQ(results[0].faces, results[k].faces);
        EXPECT_EQ(results[0].positions, results[k].positions);
        EXPECT_EQ(results[0].colors, results[k].colors);
        EXPECT_EQ(results[0].creases, results[k].creases);
    }
    EXPECT_TRUE(closedOneWinding(results[1]));
}
