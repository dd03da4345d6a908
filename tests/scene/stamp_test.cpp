// Pressing stamps into the active subtool: the surface point, weights,
// masks, levels, the turn, coarse meshes and the quads turned to follow the
// shape.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

constexpr float kPi = 3.14159265f;

// A 40 x 40 grid of unit quads in z = 0, facing +z, centred on (20, 20).
struct StampScene : ::testing::Test
{
    Scene s;
    void SetUp() override { reset(testmesh::grid(40)); }
    void reset(Mesh m)
    {
        m.ensureAttributes();
        m.topologyChanged();
        s.reset(std::move(m));
        s.undoStack.clear();
    }
    Mesh& mesh() { return s.activeTool()->mesh(); }
    static int at(int i, int j) { return j * 41 + i; }
};

TEST_F(StampScene, RefusalsAndTheNearestSurfacePoint)
{
    EXPECT_EQ(s.stamp("disc", vec3(20, 20, 0), 0, 1, 0, 0), -1);
    EXPECT_EQ(s.stamp("disc", vec3(20, 20, 0), -2, 1, 0, 0), -1);
    EXPECT_EQ(s.stamp("disc", vec3(20, 20, NAN), 5, 1, 0, 0), -1);
    EXPECT_EQ(s.stamp("disc", vec3(20, 20, 0), 5, INFINITY, 0, 0), -1);
    EXPECT_TRUE(s.undoStack.empty());
    s.active = 3;
    EXPECT_EQ(s.stamp("disc", vec3(20, 20, 0), 5, 1, 0, 0), -1);
    s.active = 0;
    EXPECT_EQ(s.stamp("nothing", vec3(20, 20, 0), 5, 1, 0, 0), 0);  // height 0 everywhere
    EXPECT_TRUE(s.undoStack.empty());

    // High above the grid the stamp still lands on the point below.
    const int n = s.stamp("disc", vec3(20, 20, 50), 5, 1, 0, 0);
    EXPECT_GT(n, 60);
    EXPECT_FLOAT_EQ(mesh().positions[size_t(at(20, 20))].z, -1);
    EXPECT_FLOAT_EQ(mesh().positions[size_t(at(22, 22))].z, -1);
    EXPECT_EQ(mesh().positions[size_t(at(20, 26))].z, 0);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Stamp");
    EXPECT_EQ(int(s.undoStack.back()->points.size()), n);
    s.undo();
    for (const vec3& p : mesh().positions)
        ASSERT_EQ(p.z, 0);
}

TEST_F(StampScene, DepthZeroCountsAndRecordsButMovesNothing)
{
    const std::vector<vec3> before = mesh().positions;
    const int n = s.stamp("ring", vec3(20, 20, 0), 8, 0, 0, 0);
    Scene other;
    Mesh g = testmesh::grid(40);
    g.topologyChanged();
    other.reset(std::move(g));
    EXPECT_EQ(other.stamp("ring", vec3(20, 20, 0), 8, 1, 0, 0), n);
    EXPECT_GT(n, 0);
    EXPECT_EQ(mesh().positions, before);
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(int(s.undoStack.back()->points.size()), n);
}

TEST_F(StampScene, MasksHoldPointsBack)
{
    mesh().mask[size_t(at(20, 20))] = 1;
    mesh().mask[size_t(at(21, 20))] = 0.5f;
    s.stamp("disc", vec3(20, 20, 0), 5, 2, 0, 0);
    EXPECT_EQ(mesh().positions[size_t(at(20, 20))].z, 0);
    EXPECT_FLOAT_EQ(mesh().positions[size_t(at(21, 20))].z, -1);
    EXPECT_FLOAT_EQ(mesh().positions[size_t(at(20, 21))].z, -2);
    // A negative depth raises.
    s.stamp("disc", vec3(10, 10, 0), 3, -1, 0, 0);
    EXPECT_FLOAT_EQ(mesh().positions[size_t(at(10, 10))].z, 1);
}

TEST_F(StampScene, TheCrossTurnedByAQuarterPiLiesOnTheDiagonals)
{
    s.stamp("cross", vec3(20, 20, 0), 10, 1, kPi / 4, 0);
    const auto z = [&](int i, int j) { return mesh().positions[size_t(at(i, j))].z; };
    EXPECT_NEAR(z(24, 24), -1, 1e-4f);
    EXPECT_NEAR(z(16, 24), -1, 1e-4f);
    EXPECT_NEAR(z(17, 17), -1, 1e-4f);
    EXPECT_EQ(z(25, 20), 0);
    EXPECT_EQ(z(20, 15), 0);
    // Unturned, the arms lie on the grid's axes.
    reset(testmesh::grid(40));
    s.stamp("cross", vec3(20, 20, 0), 10, 1, 0, 0);
    EXPECT_NEAR(z(25, 20), -1, 1e-4f);
    EXPECT_EQ(z(24, 24), 0);
}

TEST_F(StampScene, ARivetOnACoarseMeshStaysFinite)
{
    reset(testmesh::grid(4));
    const int n = s.stamp("rivet", vec3(2.2f, 1.9f, 0), 0.6f, 1, 0.3f, 0);
    EXPECT_GE(n, 0);
    for (const vec3& p : mesh().positions)
        EXPECT_TRUE(std::isfinite(p.z));
    for (const vec3& p : mesh().normals)
        EXPECT_TRUE(std::isfinite(p.z));
}

TEST_F(StampScene, QuadsTurnWithTheirCreasesAndUVsOnlyOnASingleLevel)
{
    Mesh& m = mesh();
    m.creases.assign(m.faces.size(), 0);
    m.uvs.assign(m.faces.size(), FaceUV{});
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        m.creases[f] = uint8_t(f * 7 % 16);
        for (int k = 0; k < 4; ++k)
            m.uvs[f][size_t(k)] = vec2(float(f), float(k));
    }
    const Mesh before = m;
    ASSERT_GT(s.stamp("diamond", vec3(20, 20, 0), 12, 1, 0, 0), 0);
    int turned = 0;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& a = before.faces[f];
        const Face& b = m.faces[f];
        if (a == b)
        {
            EXPECT_EQ(m.creases[f], before.creases[f]);
            continue;
        }
        ++turned;
        ASSERT_TRUE(b[0] == a[1] && b[1] == a[2] && b[2] == a[3] && b[3] == a[0]) << f;
        for (int k = 0; k < 4; ++k)
        {
            // The uv of a corner point and the crease of a side stay theirs.
            EXPECT_EQ(m.uvs[f][size_t(k)], before.uvs[f][size_t((k + 1) % 4)]);
            EXPECT_EQ((m.creases[f] >> k) & 1, (before.creases[f] >> ((k + 1) % 4)) & 1);
        }
    }
    EXPECT_GT(turned, 8);

    // With a second level nothing turns, on either level.
    reset(testmesh::grid(20));
    s.divide(false);
    for (int level : {1, 0})
    {
        while (s.activeTool()->level > level)
            s.lower();
        const std::vector<Face> faces = mesh().faces;
        ASSERT_GT(s.stamp("diamond", vec3(10, 10, 0), 6, 1, 0, 0.5f), 0);
        EXPECT_EQ(mesh().faces, faces) << level;  // no refinement either
        EXPECT_EQ(s.activeTool()->levels.size(), 2u);
    }
}

TEST_F(StampScene, LiveStampsRefineAsOneUndoStep)
{
    // Every weight 0: the refinement alone is still one step.
    reset(testmesh::grid(8));
    const Mesh before = mesh();
    EXPECT_EQ(s.stamp("nothing", vec3(4, 4, 0), 2, 1, 0, 0.25f), 0);
    EXPECT_GT(mesh().positions.size(), before.positions.size());
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Stamp");
    EXPECT_TRUE(s.undoStack.back()->isLive);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(mesh().positions, before.positions);
    EXPECT_EQ(mesh().faces, before.faces);

    // A ring on the coarse grid: the refined points take the shape, and undo
    // gives back the grid exactly, turned quads included.
    const int n = s.stamp("ring", vec3(4, 4, 0), 3, 0.5f, 0.2f, 0.3f);
    EXPECT_GT(n, 50);
    EXPECT_GT(mesh().positions.size(), 2 * before.positions.size());
    for (const vec3& p : mesh().positions)
        EXPECT_TRUE(std::isfinite(p.z));
    ASSERT_EQ(s.undoStack.size(), 1u);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(mesh().positions, before.positions);
    EXPECT_EQ(mesh().faces, before.faces);
    ASSERT_TRUE(s.redo());
    EXPECT_GT(mesh().positions.size(), 2 * before.positions.size());
}

// A live stamp large enough for its refinement and patch to split across
// threads gives the same subtool at 1 and 8 threads.
TEST_F(StampScene, LiveStampsGiveTheSameResultAtAnyThreadCount)
{
    Mesh result[2];
    const int threads[2] = {1, 8};
    const int saved = omp_get_max_threads();
    for (int k = 0; k < 2; ++k)
    {
        omp_set_num_threads(threads[k]);
        reset(testmesh::bumpySphere(60));
        EXPECT_GT(s.stamp("ring", vec3(0.3f, 0.5f, 0.9f), 0.3f, 0.02f, 0.3f, 0.01f), 0);
        result[k] = mesh();
    }
    omp_set_num_threads(saved);
    EXPECT_GT(result[0].vertexCount(), size_t(6 * 60 * 60 + 5000));
    EXPECT_EQ(result[0].faces, result[1].faces);
    EXPECT_EQ(result[0].positions, result[1].positions);
    EXPECT_EQ(result[0].normals, result[1].normals);
    EXPECT_TRUE(std::equal(result[0].bvhPack.words.begin(), result[0].bvhPack.words.end(),
                           result[1].bvhPack.words.begin(), result[1].bvhPack.words.end()));
}

}  // namespace
