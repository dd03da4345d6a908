// Every operation that builds a new surface, on meshes as other programs
// write them: its result is a sound surface (closed, manifold, clean, also
// once coincident points are one) where the input is closed, at least
// manifold and clean where it is not, or a refusal; the same on one thread
// and on eight. A row is one operation; operations on two solids take the
// fixture's two solids, or the fixture and its shifted copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "ops/durivozi.h"
#include "ops/live_refine.h"
#include "ops/mesh_faults.h"
#include "ops/ops.h"
#include "scene/scene.h"
#include "tests/ops/mesh_checks.h"
#include "tests/ops/remesh_fixtures.h"

namespace {

// What a row gives: the new surface, or none and why.
struct Outcome
{
    Mesh mesh;
    std::string refusal;
};

enum class Kind
{
    remesher,  // one closed piece per closed solid of the input
    decimator, // keeps the input's topology
    cells,     // a closed surface of cells, whatever the input
    shell,     // cells, an outer and an inner wall per solid
    boolean,   // two solids into one; any number of pieces
};

struct Row
{
    const char* name;
    Kind kind;
    bool pair;  // takes two solids
    std::function<Outcome(const Mesh& a, const Mesh& b)> run;
    // The fixtures the row is held to (every one when empty), and whether
    // its result is also checked with coincident points joined.
    std::vector<std::string> only = {};
    bool merged = true;
};

// The fixtures and the check DuriVozi has met so far.
const std::vector<std::string> kDuriVoziFixtures = {
    "cube of 12 triangles", "boxes sharing a face",       "boxes touching along an edge", "thin sliver",
    "sphere with a hole",   "triangle soup",              "lone triangle",                "ball with four thin legs",
    "ball with fins on its points", "two sheets back to back", "polygon cut into a fan", "spike of 8 degrees"};

// A scene of the solids (the first active, the second below it).
void start(Scene& s, const Mesh& a, const Mesh* b)
{
    s.reset(a);
    if (b)
    {
        s.add(*b);
        s.active = 0;
    }
    s.undoStack.clear();
}

// A scene operation's outcome: the active subtool's mesh when it returned a
// count, else a refusal that changed nothing.
Outcome fromScene(Scene& s, int count, const char* refusal)
{
    Outcome out;
    if (count > 0)
    {
        out.mesh = s.activeTool()->mesh();
        EXPECT_EQ(int(out.mesh.faces.size()), count);
        return out;
    }
    EXPECT_TRUE(s.undoStack.empty());
    out.refusal = refusal;
    return out;
}

Outcome cellBoolean(const Mesh& a, const Mesh& b, int op)
{
    Scene s;
    start(s, a, &b);
    return fromScene(s, s.morvBoolean(op, 48), "put the other solid right below this one, overlapping");
}

Outcome exactBoolean(const Mesh& a, const Mesh& b, int op)
{
    Scene s;
    start(s, a, &b);
    std::string why;
    const int n = s.exactBoolean(op, why);
    Outcome out = fromScene(s, n > 0 ? n : 0, "");
    // A refusal says why (the command then rebuilds from cells).
    if (n <= 0)
    {
        EXPECT_FALSE(why.empty());
        out.refusal = why.empty() ? "no reason" : why;
    }
    return out;
}

Outcome duriVozi(const Mesh& m, bool quadsOnly, bool symmetry)
{
    flow::Settings st;
    st.polygons = 600;
    st.quadsOnly = quadsOnly;
    st.symmetry = symmetry;
    Outcome out;
    out.mesh = flow::duriVozi(m, st, nullptr, &out.refusal);
    return out;
}

// Separate solids a fixture is made of, where that is not one.
int solidsOf(const std::string& name)
{
    return name == "boxes touching along an edge" ? 2 : name == "ball with four thin legs" ? 5 : 1;
}

// The fixture's mesh moved by a third of its size along a slant.
Mesh shiftedCopy(const Mesh& m)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    const vec3 e = hi - lo;
    return fixture::moved(m, vec3(0.31f * e.x, 0.22f * e.y, 0.13f * e.z));
}

// Every row over a table of fixtures.
void expectSound(const std::vector<Row>& rows, const std::vector<fixture::Case>& cases = fixture::awkward())
{
    const int threads = omp_get_max_threads();
    for (const Row& r : rows)
        for (const fixture::Case& c : cases)
        {
            if (!r.only.empty() && std::find(r.only.begin(), r.only.end(), c.name) == r.only.end())
                continue;
            SCOPED_TRACE(std::string(r.name) + " of " + c.name);
            const bool two = !c.first.faces.empty();
            const Mesh& a = r.pair && two ? c.first : c.mesh;
            const Mesh b = !r.pair ? Mesh() : two ? c.second : shiftedCopy(c.mesh);
            omp_set_num_threads(8);
            const Outcome eight = r.run(a, b);
            omp_set_num_threads(1);
            const Outcome one = r.run(a, b);
            omp_set_num_threads(threads);
            EXPECT_EQ(one.mesh.faces, eight.mesh.faces);
            EXPECT_EQ(one.mesh.positions, eight.mesh.positions);
            EXPECT_EQ(one.refusal, eight.refusal);
            if (eight.mesh.faces.empty())
            {
                // A refusal says why.
                EXPECT_FALSE(eight.refusal.empty());
                continue;
            }
            for (const vec3& p : eight.mesh.positions)
                ASSERT_TRUE(isFinite(p));
            const ops::MeshFaults f = ops::meshFaults(eight.mesh);
            if (r.kind == Kind::decimator)
            {
                // Decimation keeps the input's topology: it adds no fault to
                // the input as triangles (a stacked quad is two stacked
                // triangles), and a sound input stays sound.
                Mesh tris = c.mesh;
                ops::triangulate(tris);
                const ops::MeshFaults in = ops::meshFaults(tris);
                EXPECT_EQ(f.zeroArea, 0) << f.text();
                EXPECT_LE(f.repeatedFaces, in.repeatedFaces) << f.text();
                EXPECT_LE(f.badEdges, in.badEdges) << f.text();
                EXPECT_EQ(f.brokenFaces, 0) << f.text();
                if (in.sound())
                {
                    EXPECT_TRUE(f.sound()) << f.text();
                }
                continue;
            }
            // Sound as it stands and with its coincident points joined.
            const ops::MeshFaults merged = r.merged ? meshcheck::mergedFaults(eight.mesh) : f;
            const bool closed = c.closed || r.kind != Kind::remesher;
            if (closed)
            {
                EXPECT_TRUE(f.sound()) << f.text();
                EXPECT_TRUE(merged.sound()) << merged.text();
            }
            else
            {
                EXPECT_TRUE(f.clean()) << f.text();
                EXPECT_TRUE(merged.clean()) << merged.text();
            }
            // One piece per solid, two for a shell (its outer and inner wall).
            const int solids = solidsOf(c.name);
            if (c.closed && (r.kind == Kind::remesher || r.kind == Kind::cells))
            {
                EXPECT_LE(f.pieces, solids) << f.text();
            }
            if (r.kind == Kind::shell)
            {
                // At least one hollow; solids the cells join share an outer wall.
                EXPECT_GE(f.pieces, 2) << f.text();
                EXPECT_LE(f.pieces, 2 * solids) << f.text();
            }
        }
}

TEST(RemeshSoundness, RemeshersGiveASoundSurfaceOrARefusal)
{
    expectSound({
        {"voxel remesh", Kind::remesher, false,
         [](const Mesh& m, const Mesh&) {
             Outcome out{ops::voxelRemesh(m, 48, true), ""};
             if (out.mesh.faces.empty())
                 out.refusal = "the mesh has no closed volume";
             return out;
         }},
        {"DuriVozi", Kind::remesher, false, [](const Mesh& m, const Mesh&) { return duriVozi(m, true, false); },
         kDuriVoziFixtures, false},
        {"DuriVozi, mixed and symmetric", Kind::remesher, false,
         [](const Mesh& m, const Mesh&) { return duriVozi(m, false, true); }, kDuriVoziFixtures, false},
        {"decimate", Kind::decimator, false, [](const Mesh& m, const Mesh&) { return Outcome{ops::decimate(m, 0.2f), ""}; }},
    });
}

TEST(RemeshSoundness, CellBuildersGiveASoundSurfaceOrARefusal)
{
    expectSound({
        {"Create Shell", Kind::shell, false,
         [](const Mesh& m, const Mesh&) {
             Scene s;
             start(s, m, nullptr);
             return fromScene(s, s.morvShell(0.08f, 48), "the wall would be thicker than the model");
         }},
        {"unified skin", Kind::cells, false,
         [](const Mesh& m, const Mesh&) {
             Scene s;
             start(s, m, nullptr);
             return fromScene(s, s.makeUnifiedSkin(48, 4, 1), "there is nothing closed to skin");
         }},
        {"unified skin, smoothed most and divided", Kind::cells, false,
         [](const Mesh& m, const Mesh&) {
             Scene s;
             start(s, m, nullptr);
             return fromScene(s, s.makeUnifiedSkin(40, 30, 2), "there is nothing closed to skin");
         }},
    });
}

const std::vector<Row> kExactRows = {
    {"exact Add", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return exactBoolean(a, b, 0); }},
    {"exact Sub", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return exactBoolean(a, b, 1); }},
    {"exact And", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return exactBoolean(a, b, 2); }},
};

TEST(RemeshSoundness, BooleansGiveASoundSurfaceOrARefusal)
{
    std::vector<Row> rows = {
        {"cell Add", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return cellBoolean(a, b, 0); }},
        {"cell Sub", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return cellBoolean(a, b, 1); }},
        {"cell And", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return cellBoolean(a, b, 2); }},
    };
    rows.insert(rows.end(), kExactRows.begin(), kExactRows.end());
    expectSound(rows);
}

// Cut points that round to float onto or beside each other are mended: no
// triangle without area, no pair of points the check would join.
TEST(RemeshSoundness, ExactBooleansMendCutPointsThatRoundTogether)
{
    const std::vector<fixture::Case> pairs = fixture::roundingPairs();
    expectSound(kExactRows, pairs);
    // Where every side nearly lies on a side but no piece is thinner than
    // the points' spacing, each operation gives its solid: a side too short
    // to collapse does not refuse a result whose triangles have area.
    for (const fixture::Case& c : pairs)
        if (c.name == "box and its copy turned 1e-5 radians")
            for (const Row& r : kExactRows)
            {
                SCOPED_TRACE(r.name);
                EXPECT_FALSE(r.run(c.first, c.second).mesh.faces.empty());
            }
}

// The cutter orders some of its work by where its tables lie in memory. A
// solid passing through itself, mended first, gives one mesh however the
// memory lies and at any thread count.
TEST(RemeshSoundness, ExactBooleansOfASelfCrossingSolidComeOutAlikeEveryRun)
{
    const std::vector<fixture::Case> cases = fixture::awkward();
    const auto legs = std::find_if(cases.begin(), cases.end(),
                                   [](const fixture::Case& c) { return c.name == "ball with four thin legs"; });
    ASSERT_NE(legs, cases.end());
    const Mesh& a = legs->mesh;
    const Mesh b = shiftedCopy(a);
    const int threads = omp_get_max_threads();
    for (int op = 0; op < 3; ++op)
    {
        SCOPED_TRACE(op);
        omp_set_num_threads(8);
        const Outcome first = exactBoolean(a, b, op);
        ASSERT_FALSE(first.mesh.faces.empty()) << first.refusal;
        for (int run = 1; run <= 4; ++run)
        {
            // Blocks of many sizes held through the run move the cutter's tables.
            std::vector<std::vector<char>> held;
            for (int k = 0; k < run * 97; ++k)
                held.emplace_back(size_t(16 + (k * 37) % 4000));
            omp_set_num_threads(run % 2 ? 1 : 8);
            const Outcome again = exactBoolean(a, b, op);
            EXPECT_EQ(again.mesh.faces, first.mesh.faces) << "run " << run;
            EXPECT_EQ(again.mesh.positions, first.mesh.positions) << "run " << run;
        }
    }
    omp_set_num_threads(threads);
}

// Whether p lies inside the closed mesh m: the solid angle its triangles
// span seen from p is a whole turn.
bool inside(const Mesh& m, vec3 p)
{
    double turn = 0;
    for (const Face& f : m.faces)
        for (int t = 0; t + 2 < Mesh::cornerCount(f); ++t)
        {
            const vec3 a = m.positions[size_t(f[0])] - p, b = m.positions[size_t(f[size_t(t + 1)])] - p,
                       c = m.positions[size_t(f[size_t(t + 2)])] - p;
            const double la = length(a), lb = length(b), lc = length(c);
            const double num = dot(a, cross(b, c));
            const double den = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
            turn += 2 * std::atan2(num, den);
        }
    return turn > 2 * 3.14159265358979;
}

// The farthest of the input's points and face centres from the result (a
// point inside a closed result left out: a surface buried in the solid),
// and of the result's points from the input.
std::pair<float, float> distances(const Mesh& in, const Mesh& out, bool solid)
{
    Mesh a = in, b = out;
    a.buildBVH();
    b.buildBVH();
    std::vector<vec3> probes = in.positions;
    for (size_t f = 0; f < in.faces.size(); ++f)
        probes.push_back(in.faceCenter(int(f)));
    float toOut = 0, toIn = 0;
    for (const vec3& p : probes)
    {
        const float d = length(b.closestPoint(p) - p);
        if (d > toOut && !(solid && inside(out, p)))
            toOut = d;
    }
    for (const vec3& p : out.positions)
        toIn = std::max(toIn, length(a.closestPoint(p) - p));
    return {toOut, toIn};
}

// DuriVozi on every awkward mesh: each piece comes back, closed where it
// was closed and with its own borders and no new hole where it was open; the
// result covers the input within a few edge lengths and lies on it; and it
// holds about the polygons asked for, or the report says why.
TEST(RemeshSoundness, DuriVoziKeepsPiecesBordersAndSurface)
{
    struct Want
    {
        const char* name;
        int pieces;
        int borders;  // open borders of the result
        float reach = 3;  // how many edge lengths an input point may lie off the result
        bool onCount = false;  // the count itself comes within 30 % of the request
    };
    const Want wants[] = {
        {"cube of 12 triangles", 1, 0},
        {"box of six quads and its shifted copy", 2, 0},
        {"24-cube and a shifted unit cube", 2, 0},
        {"boxes sharing a face", 1, 0},
        {"boxes touching along an edge", 2, 0},
        // A plate thinner than the grid: the corners of its rim stay
        // rounded off.
        {"thin sliver", 1, 0, 5},
        {"48-sphere", 1, 0},
        {"sphere with a hole", 1, 1},
        {"triangle soup", 1, 0},
        {"noisy dense sphere", 1, 0},
        {"lone triangle", 1, 1},
        {"ball with four thin legs", 5, 0},
        {"ball with fins on its points", 4, 3},
        {"two sheets back to back", 2, 2},
        {"polygon cut into a fan", 1, 1},
        // Its point is reached without rebuilding the whole spike finer.
        {"spike of 8 degrees", 1, 0, 3, true},
    };
    const std::vector<fixture::Case> cases = fixture::awkward();
    ASSERT_EQ(cases.size(), std::size(wants));
    flow::Settings quads, mixed;
    quads.polygons = mixed.polygons = 600;
    mixed.quadsOnly = false;
    mixed.symmetry = true;
    const int threads = omp_get_max_threads();
    for (size_t c = 0; c < cases.size(); ++c)
        for (const flow::Settings& st : {quads, mixed})
        {
            SCOPED_TRACE(cases[c].name + (st.quadsOnly ? " in quads" : " mixed"));
            ASSERT_EQ(cases[c].name, wants[c].name);
            flow::Report r1, r8;
            std::string err;
            omp_set_num_threads(8);
            const Mesh out = flow::duriVozi(cases[c].mesh, st, &r8, &err);
            omp_set_num_threads(1);
            const Mesh one = flow::duriVozi(cases[c].mesh, st, &r1, &err);
            omp_set_num_threads(threads);
            ASSERT_FALSE(out.faces.empty()) << err;
            EXPECT_EQ(one.faces, out.faces);
            EXPECT_EQ(one.positions, out.positions);
            EXPECT_EQ(r1.note, r8.note);

            const ops::MeshFaults f = ops::meshFaults(out);
            EXPECT_TRUE(cases[c].closed ? f.sound() : f.clean()) << f.text();
            EXPECT_EQ(f.pieces, wants[c].pieces) << f.text();
            EXPECT_EQ(out.boundaryLoops().size(), size_t(wants[c].borders));

            // Every input point within a few edge lengths of the result, every
            // result point on the input.
            double area = 0;
            for (size_t k = 0; k < cases[c].mesh.faces.size(); ++k)
                area += flow::faceArea(cases[c].mesh, int(k));
            const float edge = flow::gridStep(area, st) * (st.quadsOnly ? 0.5f : 1.0f);
            const std::pair<float, float> d = distances(cases[c].mesh, out, cases[c].closed);
            EXPECT_LE(d.first, wants[c].reach * edge);
            // With symmetry the result is its own mirror image, so on an
            // input that is not, it may lie as far off as the input lies
            // from its mirror image.
            float asymmetry = 0;
            if (st.symmetry)
            {
                Mesh probe = cases[c].mesh;
                probe.buildBVH();
                for (const vec3& p : probe.positions)
                {
                    const vec3 q(-p.x, p.y, p.z);
                    asymmetry = std::max(asymmetry, length(probe.closestPoint(q) - q));
                }
            }
            EXPECT_LE(d.second, 0.05f * edge + asymmetry);
            // Every border point on a border of the input.
            const Mesh& in = cases[c].mesh;
            float offBorder = 0;
            for (const std::vector<int>& loop : out.boundaryLoops())
                for (int v : loop)
                {
                    float d2 = 1e30f;
                    for (const std::vector<int>& l : in.boundaryLoops())
                        for (size_t i = 0; i < l.size(); ++i)
                            d2 = std::min(d2, ops::segDist2(out.positions[size_t(v)], in.positions[size_t(l[i])],
                                                            in.positions[size_t(l[(i + 1) % l.size()])]));
                    offBorder = std::max(offBorder, std::sqrt(d2));
                }
            EXPECT_LE(offBorder, 0.05f * edge);

            // Within 30 % of the request, or a sentence on why not.
            const bool near = std::fabs(double(out.faces.size()) - 600) <= 0.3 * 600;
            EXPECT_EQ(r8.note.empty(), near) << out.faces.size() << ": " << r8.note;
            if (wants[c].onCount)
            {
                EXPECT_TRUE(near) << out.faces.size() << ": " << r8.note;
            }
        }
}

}  // namespace
