// Every remesher on meshes as other programs write them: its result is a
// sound surface (closed, manifold, clean) where the input is closed, at
// least manifold and clean where it is not, or a refusal; the same on one
// thread and on eight.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <omp.h>

#include "ops/durivozi.h"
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
            // The remeshers: a closed result for a closed input, one piece
            // per piece (boxes touching along an edge are two).
            if (c.closed)
            {
                EXPECT_TRUE(f.sound()) << f.text();
                EXPECT_LE(f.pieces, c.name == std::string("boxes touching along an edge") ? 2 : 1) << f.text();
            }
            else
                EXPECT_TRUE(f.clean()) << f.text();
        }
}

}  // namespace
