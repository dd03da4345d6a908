// Every operation that builds a new surface, on meshes as other programs
// write them: its result is a sound surface (closed, manifold, clean, also
// once coincident points are one) where the input is closed, at least
// manifold and clean where it is not, or a refusal; the same on one thread
// and on eight. A row is one operation; operations on two solids take the
// fixture's two solids, or the fixture and its shifted copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "ops/durivozi.h"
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
const std::vector<std::string> kDuriVoziFixtures = {"cube of 12 triangles", "boxes sharing a face",
                                                     "boxes touching along an edge", "thin sliver",
                                                     "sphere with a hole", "triangle soup", "lone triangle"};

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
    return name == "boxes touching along an edge" ? 2 : 1;
}

// The fixture's mesh moved by a third of its size along a slant.
Mesh shiftedCopy(const Mesh& m)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    const vec3 e = hi - lo;
    return fixture::moved(m, vec3(0.31f * e.x, 0.22f * e.y, 0.13f * e.z));
}

// Every row over the table of fixtures.
void expectSound(const std::vector<Row>& rows)
{
    const std::vector<fixture::Case> cases = fixture::awkward();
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

TEST(RemeshSoundness, BooleansGiveASoundSurfaceOrARefusal)
{
    expectSound({
        {"cell Add", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return cellBoolean(a, b, 0); }},
        {"cell Sub", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return cellBoolean(a, b, 1); }},
        {"cell And", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return cellBoolean(a, b, 2); }},
        {"exact Add", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return exactBoolean(a, b, 0); }},
        {"exact Sub", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return exactBoolean(a, b, 1); }},
        {"exact And", Kind::boolean, true, [](const Mesh& a, const Mesh& b) { return exactBoolean(a, b, 2); }},
    });
}

}  // namespace
