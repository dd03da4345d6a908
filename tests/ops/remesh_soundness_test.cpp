// Every remesher on meshes as other programs write them: its result is a
// sound surface (closed, manifold, clean) where the input is closed, at
// least manifold and clean where it is not, or a refusal; the same on one
// thread and on eight.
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
#include "tests/ops/remesh_fixtures.h"

namespace {

struct Remesher
{
    const char* name;
    std::function<Mesh(const Mesh&)> run;
};

TEST(RemeshSoundness, EveryRemesherGivesASoundSurfaceOrARefusal)
{
    const std::vector<fixture::Case> cases = fixture::awkward();
    const Remesher remeshers[] = {
        {"voxel remesh", [](const Mesh& m) { return ops::voxelRemesh(m, 48, true); }},
        {"DuriVozi",
         [](const Mesh& m) {
             flow::Settings st;
             st.polygons = 600;
             std::string err;
             Mesh out = flow::duriVozi(m, st, nullptr, &err);
             // A refusal says why.
             EXPECT_TRUE(!out.faces.empty() || !err.empty());
             return out;
         }},
        {"DuriVozi, mixed and symmetric",
         [](const Mesh& m) {
             flow::Settings st;
             st.polygons = 600;
             st.quadsOnly = false;
             st.symmetry = true;
             std::string err;
             Mesh out = flow::duriVozi(m, st, nullptr, &err);
             EXPECT_TRUE(!out.faces.empty() || !err.empty());
             return out;
         }},
        {"decimate", [](const Mesh& m) { return ops::decimate(m, 0.2f); }},
    };
    const int threads = omp_get_max_threads();
    for (const Remesher& r : remeshers)
        for (const fixture::Case& c : cases)
        {
            SCOPED_TRACE(std::string(r.name) + " of " + c.name);
            omp_set_num_threads(8);
            const Mesh eight = r.run(c.mesh);
            omp_set_num_threads(1);
            const Mesh one = r.run(c.mesh);
            omp_set_num_threads(threads);
            EXPECT_EQ(one.faces, eight.faces);
            EXPECT_EQ(one.positions, eight.positions);
            if (eight.faces.empty())
                continue;
            for (const vec3& p : eight.positions)
                ASSERT_TRUE(isFinite(p));
            const ops::MeshFaults f = ops::meshFaults(eight);
            if (std::string(r.name) == "decimate")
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
            // The remeshers: a closed result for a closed input, at most one
            // piece per piece (boxes touching along an edge are two, the
            // ball and its four legs five).
            if (c.closed)
            {
                EXPECT_TRUE(f.sound()) << f.text();
                const int most = c.name == "boxes touching along an edge" ? 2 : c.name == "ball with four thin legs" ? 5 : 1;
                EXPECT_LE(f.pieces, most) << f.text();
            }
            else
                EXPECT_TRUE(f.clean()) << f.text();
        }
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
    };
    const Want wants[] = {
        {"cube of 12 triangles", 1, 0},      {"boxes sharing a face", 1, 0},
        {"boxes touching along an edge", 2, 0}, {"thin sliver", 1, 0},
        {"sphere with a hole", 1, 1},        {"triangle soup", 1, 0},
        {"lone triangle", 1, 1},             {"ball with four thin legs", 5, 0},
        {"ball with fins on its points", 4, 3}, {"two sheets back to back", 2, 2},
        {"polygon cut into a fan", 1, 1},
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

            // Every input point within a few edge lengths of the result (a
            // box's corner is rounded by about four), every result point on
            // the input.
            double area = 0;
            for (size_t k = 0; k < cases[c].mesh.faces.size(); ++k)
                area += flow::faceArea(cases[c].mesh, int(k));
            const float edge = flow::gridStep(area, st) * (st.quadsOnly ? 0.5f : 1.0f);
            const std::pair<float, float> d = distances(cases[c].mesh, out, cases[c].closed);
            EXPECT_LE(d.first, 5 * edge);
            EXPECT_LE(d.second, 0.05f * edge);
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
        }
}

}  // namespace
