#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "scene/scene.h"
#include "sculpt/alpha_mesh.h"
#include "tests/core/mesh_checks.h"
#include "tests/sculpt/stroke_fixtures.h"

namespace {

// A w x w picture whose grey is f(column, row), row 0 the top.
template <class F>
BrushImage picture(const char* name, int w, F f)
{
    BrushImage img;
    img.name = name;
    img.width = img.height = w;
    img.grey.resize(size_t(w) * size_t(w));
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            img.grey[size_t(y * w + x)] = f(x, y);
    return img;
}

const BrushImage& white()
{
    static const BrushImage img = picture("White", 32, [](int, int) { return 1.0f; });
    return img;
}

float maxZ(const Mesh& m)
{
    float z = -1e30f;
    for (vec3 p : m.positions)
        z = std::max(z, p.z);
    return z;
}

}  // namespace

TEST(AlphaMesh, WhiteAlphaGivesAClosedBox)
{
    const Mesh m = alphaMesh(white(), 64, 0.5f, 0, false);
    EXPECT_EQ(m.name, "White Mesh");
    ASSERT_EQ(m.vertexCount(), 2u * 65 * 65);
    size_t top = 0, bottom = 0;
    for (vec3 p : m.positions)
    {
        top += p.z == 0.5f;
        bottom += p.z == 0.0f;
        EXPECT_LE(std::fabs(p.x), 1.0f);
        EXPECT_LE(std::fabs(p.y), 1.0f);
    }
    EXPECT_EQ(top, 65u * 65);
    EXPECT_EQ(bottom, 65u * 65);
    EXPECT_EQ(m.faceCount(), 2u * 64 * 64 + 4 * 64);
    for (const Face& f : m.faces)
        EXPECT_GE(f[3], 0);  // quads only
    EXPECT_TRUE(m.boundaryLoops().empty());
    EXPECT_NEAR(meshcheck::signedVolume6(m), 6 * 2 * 2 * 0.5, 1e-3);
    EXPECT_EQ(m.colors, std::vector<vec3>(m.vertexCount(), vec3(0.8f, 0.8f, 0.8f)));
    EXPECT_EQ(m.groups, std::vector<int>(m.faceCount(), 1));
    EXPECT_TRUE(m.hasBVH());
    EXPECT_EQ(m.normals.size(), m.vertexCount());
}

TEST(AlphaMesh, ResolutionDepthAndEmptyAlphas)
{
    struct Case
    {
        int resolution;
        float depth;
        size_t across;
        float height;
    };
    for (Case c : {Case{1, 0.5f, 4, 0.5f}, Case{-7, 0, 4, 0.25f}, Case{10000, -3, 512, 0.25f},
                   Case{16, std::nanf(""), 16, 0.25f}, Case{16, INFINITY, 16, 0.25f}})
    {
        const Mesh m = alphaMesh(white(), c.resolution, c.depth, 0, false);
        EXPECT_EQ(m.vertexCount(), 2 * (c.across + 1) * (c.across + 1)) << c.resolution;
        EXPECT_EQ(maxZ(m), c.height) << c.depth;
    }
    // Black, or no picture at all: a named mesh without points or faces.
    const BrushImage black = picture("Black", 16, [](int, int) { return 0.04f; });
    const BrushImage none;
    for (const BrushImage* a : {&black, &none})
    {
        const Mesh m = alphaMesh(*a, 32, 1, 3, true);
        EXPECT_EQ(m.name, a == &none ? "Alpha Mesh" : "Black Mesh");
        EXPECT_EQ(m.vertexCount(), 0u);
        EXPECT_EQ(m.faceCount(), 0u);
    }
}

TEST(AlphaMesh, CornerCellsShareTheirPointsAndTheAlphaStandsUpright)
{
    // White bottom-left and top-right quadrants: at 4 cells across, two
    // blocks of 2 x 2 cells meeting at the centre.
    const BrushImage q = picture("Quads", 64, [](int x, int y) { return (x < 32) == (y >= 32) ? 1.0f : 0.0f; });
    const Mesh m = alphaMesh(q, 4, 0.3f, 0, false);
    EXPECT_EQ(m.vertexCount(), 2u * 17);
    EXPECT_EQ(m.faceCount(), 2u * (4 * 2 + 4 * 2));
    size_t atCentre = 0;
    for (vec3 p : m.positions)
    {
        atCentre += p.x == 0 && p.y == 0;
        EXPECT_GE(p.x * p.y, 0.0f);  // bottom-left or top-right, never across
    }
    EXPECT_EQ(atCentre, 2u);  // one top and one bottom point
    EXPECT_GT(meshcheck::signedVolume6(m), 0.0);
}

TEST(AlphaMesh, DoubleSidedIsSymmetricAndSmoothingKeepsGrey)
{
    // A ramp, dark at the left: grey levels kept by smoothing.
    const BrushImage ramp = picture("Ramp", 33, [](int x, int) { return float(x) / 32; });
    const Mesh m = alphaMesh(ramp, 8, 1, 1, true);
    std::map<std::tuple<float, float, float>, int> at;
    for (vec3 p : m.positions)
        ++at[std::make_tuple(p.x, p.y, p.z)];
    for (vec3 p : m.positions)
    {
        EXPECT_EQ(at[std::make_tuple(p.x, p.y, p.z)], 1);
        EXPECT_EQ(at.count(std::make_tuple(p.x, p.y, -p.z)), 1u) << p.x << " " << p.y << " " << p.z;
        EXPECT_NE(p.z, 0.0f);
    }
    EXPECT_TRUE(m.boundaryLoops().empty());
    EXPECT_GT(meshcheck::signedVolume6(m), 0.0);
    // One round of the clipped mean: a right edge point averages two
    // columns, an inner point three (equal here: the ramp is linear).
    auto topAt = [&](float x, float y) {
        for (vec3 p : m.positions)
            if (p.x == x && p.y == y && p.z > 0)
                return p.z;
        return -1.0f;
    };
    const float h7 = ramp.alphaAt(0.75f, 0), h8 = ramp.alphaAt(0.999f, 0);
    EXPECT_NEAR(topAt(1, 0), (h7 + h8) / 2, 1e-5f);
    EXPECT_NEAR(topAt(0.5f, 0.25f), ramp.alphaAt(0.5f, 0), 1e-5f);
    // Without smoothing the relief is a plateau of full height.
    EXPECT_EQ(maxZ(alphaMesh(ramp, 8, 1, 0, false)), 1.0f);
}

namespace {

// A grid over x in [-2, 2], y in [-2, 0], leaning toward the camera at the
// bottom (z = -y / 2), seen from (0, 0, 5) looking down -z.
struct DepthScene
{
    Scene scene;
    Camera cam;
    DepthScene()
    {
        Mesh m = strokefix::flatGrid(16, 2);
        for (vec3& p : m.positions)
        {
            p.y = (p.y - 2) * 0.5f;
            p.z = -p.y * 0.5f;
        }
        m.topologyChanged();
        scene.reset(std::move(m));
        cam.distance = 5;
    }
};

}  // namespace

TEST(GrabDepth, NoSubtoolsAndSizes)
{
    DepthScene d;
    d.scene.active = 1;
    EXPECT_FALSE(grabDepth(d.scene, d.cam, 64, 1));
    d.scene.active = -1;
    EXPECT_FALSE(grabDepth(d.scene, d.cam, 64, 1));
    d.scene.active = 0;
    ASSERT_EQ(grabDepth(d.scene, d.cam, 8, 1)->width, 16);
    BrushImagePtr big = grabDepth(d.scene, d.cam, 5000, 1);
    EXPECT_EQ(big->width, 1024);
    EXPECT_EQ(big->height, 1024);
    EXPECT_EQ(big->grey.size(), 1024u * 1024);
    EXPECT_TRUE(big->color.empty());
    // A slot without a subtool, and a subtool without levels.
    d.scene.tools[0]->levels.clear();
    EXPECT_FALSE(grabDepth(d.scene, d.cam, 64, 1));
    d.scene.tools[0].reset();
    EXPECT_FALSE(grabDepth(d.scene, d.cam, 64, 1));
}

TEST(GrabDepth, NearIsBrightAndRowsRunBottomUp)
{
    DepthScene d;
    d.scene.tools[0]->mesh().dropBVH();
    const int N = 64;
    BrushImagePtr img = grabDepth(d.scene, d.cam, N, 1);
    EXPECT_TRUE(d.scene.tools[0]->mesh().hasBVH());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->name, "Depth Grab");
    auto g = [&](int row, int col) { return img->grey[size_t(row * N + col)]; };
    // The grid fills the bottom part of the view only: picture row 0.
    EXPECT_GT(g(0, N / 2), g(N / 8, N / 2));
    EXPECT_GT(g(N / 8, N / 2), 0.05f - 1e-6f);
    EXPECT_EQ(g(N - 1, N / 2), 0.0f);
    const float top = *std::max_element(img->grey.begin(), img->grey.end());
    EXPECT_EQ(top, 1.0f);
    float least = 2;
    for (float v : img->grey)
        if (v > 0)
            least = std::min(least, v);
    EXPECT_NEAR(least, 0.05f, 1e-6f);

    // Factor 0 acts as 0.01; factor 3 saturates a band of near surfaces.
    const BrushImagePtr dim = grabDepth(d.scene, d.cam, N, 0);
    EXPECT_FLOAT_EQ(*std::max_element(dim->grey.begin(), dim->grey.end()), 0.01f);
    const BrushImagePtr hot = grabDepth(d.scene, d.cam, N, 3);
    EXPECT_GT(std::count(hot->grey.begin(), hot->grey.end(), 1.0f), 3 * N);

    // A view that misses: zeros; hidden faces are not seen either.
    Camera away = d.cam;
    away.yaw = kPi;
    away.target = vec3(0, 0, 10);
    BrushImagePtr none = grabDepth(d.scene, away, N, 1);
    EXPECT_EQ(none->name, "Depth Grab");
    EXPECT_EQ(none->grey, std::vector<float>(size_t(N) * N, 0.0f));
    Mesh& m = d.scene.tools[0]->mesh();
    for (int& w : m.groups)
        w |= kHiddenBit;
    none = grabDepth(d.scene, d.cam, N, 1);
    EXPECT_EQ(none->grey, std::vector<float>(size_t(N) * N, 0.0f));
}

TEST(GrabDepth, SamePictureOnOneAndEightThreads)
{
    Scene scene;  // the default sphere
    Camera cam;
    cam.distance = 3;
    cam.yaw = 0.4f;
    cam.pitch = 0.3f;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const BrushImagePtr one = grabDepth(scene, cam, 200, 1);
    omp_set_num_threads(8);
    const BrushImagePtr eight = grabDepth(scene, cam, 200, 1);
    omp_set_num_threads(threads);
    EXPECT_EQ(one->grey, eight->grey);
    EXPECT_GT(std::count_if(one->grey.begin(), one->grey.end(), [](float v) { return v > 0; }), 10000);
}

namespace {

// The depth picture as one ray cast per pixel would make it.
std::vector<float> castPicture(const Mesh& m, const Camera& cam, int N, float factor)
{
    std::vector<float> D(size_t(N) * N, -1), grey(size_t(N) * N, 0);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
        {
            const MeshHit h = m.raycast(cam.ray(float(j) + 0.5f, float(i) + 0.5f, float(N), float(N)));
            if (h.hit)
                D[size_t((N - 1 - i) * N + j)] = h.t;
        }
    float lo = 1e30f, hi = -1e30f;
    for (float d : D)
        if (d >= 0)
        {
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
    const float range = std::max(1e-6f, hi - lo);
    for (size_t k = 0; k < D.size(); ++k)
        if (D[k] >= 0)
            grey[k] = std::min(std::max(((1 - (D[k] - lo) / range) * 0.95f + 0.05f) * std::max(0.01f, factor), 0.0f), 1.0f);
    return grey;
}

}  // namespace

TEST(GrabDepth, SameDistancesAsOneRayPerPixel)
{
    // Outside, inside (faces cut by the near plane and behind the eye),
    // orthographic, rolled, and with hidden faces.
    struct Case
    {
        const char* name;
        vec3 target;
        float distance, yaw, pitch, roll;
        bool ortho, hide;
    };
    const Case cases[] = {
        {"outside", vec3(0.1f, 0, 0), 3, 0.4f, 0.3f, 0, false, false},
        {"inside", vec3(0.2f, 0.1f, 0), 0.5f, 1.0f, -0.2f, 0, false, false},
        {"orthographic", vec3(), 4, -0.7f, 0.5f, 0, true, false},
        {"rolled, hidden", vec3(), 2.5f, 2.0f, 0.1f, 0.6f, false, true},
    };
    for (const Case& c : cases)
    {
        Scene scene;  // the default sphere
        Mesh& m = scene.tools[0]->mesh();
        if (c.hide)
            for (size_t f = 0; f < m.faceCount(); f += 3)
                m.groups[f] |= kHiddenBit;
        Camera cam;
        cam.target = c.target;
        cam.distance = c.distance;
        cam.yaw = c.yaw;
        cam.pitch = c.pitch;
        cam.roll = c.roll;
        cam.ortho = c.ortho;
        const BrushImagePtr img = grabDepth(scene, cam, 160, 1);
        EXPECT_EQ(img->grey, castPicture(m, cam, 160, 1)) << c.name;
        EXPECT_GT(std::count_if(img->grey.begin(), img->grey.end(), [](float v) { return v > 0; }), 1000) << c.name;
    }
}
