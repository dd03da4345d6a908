// Changing, deleting and reporting a UV map, and its layout picture: every
// adjustment word as one table (a triangle's fourth entry left alone), words
// that undo themselves, the refusals, undo with stamps, the report and the
// coverage, and the picture byte for byte with its size clamps, the u wrap,
// its colours and the sides it skips.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "tests/features/uv_fixtures.h"
#include "tests/test_meshes.h"

using uvtest::polygons;
using uvtest::rect;
using uvtest::UvScene;

namespace
{

// A quad and a triangle with hand-set maps; the triangle's fourth entry is a
// marker no operation may touch.
struct Mapped : UvScene
{
    Mapped() : UvScene(polygons({rect(0, 0, 1, 1), {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}}}))
    {
        uvs() = {FaceUV{{{0.1f, 0.2f}, {0.4f, 0.2f}, {0.4f, 0.7f}, {0.1f, 0.7f}}},
                 FaceUV{{{0.6f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.3f}, {7, 7}}}};
        tool().uvStamp = Scene::nextStamp();
    }
};

}  // namespace

TEST(UvAdjust, EveryWordAsATable)
{
    struct Row
    {
        const char* word;
        float du, dv;
        const char* sentence;
        std::vector<FaceUV> want;
    };
    const std::vector<Row> rows = {
        {"flipu", 0, 0, "the map is flipped left to right",
         {FaceUV{{{0.9f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.7f}, {0.9f, 0.7f}}},
          FaceUV{{{0.4f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.3f}, {7, 7}}}}},
        {"flipv", 0, 0, "the map is flipped top to bottom",
         {FaceUV{{{0.1f, 0.8f}, {0.4f, 0.8f}, {0.4f, 0.3f}, {0.1f, 0.3f}}},
          FaceUV{{{0.6f, 0.9f}, {0.9f, 0.9f}, {0.9f, 0.7f}, {7, 7}}}}},
        {"switch", 0, 0, "across and up have changed places in the map",
         {FaceUV{{{0.2f, 0.1f}, {0.2f, 0.4f}, {0.7f, 0.4f}, {0.7f, 0.1f}}},
          FaceUV{{{0.1f, 0.6f}, {0.1f, 0.9f}, {0.3f, 0.9f}, {7, 7}}}}},
        {"cycle", 0, 0, "every polygon's corners are turned one on in the map",
         {FaceUV{{{0.4f, 0.2f}, {0.4f, 0.7f}, {0.1f, 0.7f}, {0.1f, 0.2f}}},
          FaceUV{{{0.9f, 0.1f}, {0.9f, 0.3f}, {0.6f, 0.1f}, {7, 7}}}}},
        {"adjust", 0.5f, -0.25f, "the map is moved",
         {FaceUV{{{0.6f, -0.05f}, {0.9f, -0.05f}, {0.9f, 0.45f}, {0.6f, 0.45f}}},
          FaceUV{{{1.1f, -0.15f}, {1.4f, -0.15f}, {1.4f, 0.05f}, {7, 7}}}}},
    };
    for (const Row& r : rows)
    {
        Mapped u;
        u.s.uvAdjU = r.du;
        u.s.uvAdjV = r.dv;
        const int stamp = u.tool().uvStamp;
        EXPECT_EQ(u.s.uvAdjust(r.word), r.sentence);
        for (size_t f = 0; f < 2; ++f)
            for (size_t k = 0; k < 4; ++k)
            {
                EXPECT_NEAR(u.uvs()[f][k].x, r.want[f][k].x, 1e-6f) << r.word << " " << f << " " << k;
                EXPECT_NEAR(u.uvs()[f][k].y, r.want[f][k].y, 1e-6f) << r.word << " " << f << " " << k;
            }
        EXPECT_GT(u.tool().uvStamp, stamp) << r.word;
        ASSERT_EQ(u.s.undoStack.size(), 1u) << r.word;
        EXPECT_EQ(u.s.undoStack.back()->label, "UV Map: Adjust");
        EXPECT_EQ(u.s.modified, 1);
        ASSERT_TRUE(u.s.undo());
        EXPECT_EQ(u.uvs(), Mapped().uvs()) << r.word;
        EXPECT_EQ(u.tool().uvStamp, stamp) << r.word;
    }
}

TEST(UvAdjust, WordsThatComeBackRepeated)
{
    struct Row
    {
        const char* word;
        int times;
        float eps;  // 0: exactly
    };
    for (const Row& r : {Row{"switch", 2, 0}, Row{"flipu", 2, 1e-7f}, Row{"flipv", 2, 1e-7f}})
    {
        Mapped u;
        const std::vector<FaceUV> before = u.uvs();
        for (int i = 0; i < r.times; ++i)
            u.s.uvAdjust(r.word);
        for (size_t f = 0; f < 2; ++f)
            for (size_t k = 0; k < 4; ++k)
            {
                EXPECT_NEAR(u.uvs()[f][k].x, before[f][k].x, r.eps) << r.word;
                EXPECT_NEAR(u.uvs()[f][k].y, before[f][k].y, r.eps) << r.word;
            }
    }
    // cycle: four turns give the quad back, three the triangle.
    Mapped u;
    const std::vector<FaceUV> before = u.uvs();
    for (int i = 1; i <= 4; ++i)
    {
        u.s.uvAdjust("cycle");
        EXPECT_EQ(u.uvs()[1] == before[1], i == 3) << i;
        EXPECT_EQ(u.uvs()[0] == before[0], i == 4) << i;
    }
}

TEST(UvAdjust, RefusalsChangeNothing)
{
    struct Row
    {
        const char* name;
        bool mapped;
        int active;
        const char* word;
        const char* adjust;  // uvAdjust's answer
        const char* remove;  // uvDelete's answer
        const char* info;    // uvInfo's answer
    };
    const Row rows[] = {
        {"no subtool", true, 3, "flipu", "error: no subtool", "error: no subtool", "error: no subtool"},
        {"no map, wrong word", false, 0, "rotate",
         "error: the subtool has no UV map (Tool > UV Map > Create makes one)", "error: the subtool has no UV map",
         "the subtool has no UV map"},
        {"wrong word", true, 0, "FlipU", "error: expected flipu, flipv, switch, cycle or adjust", nullptr, nullptr},
    };
    for (const Row& r : rows)
    {
        Mapped u;
        if (!r.mapped)
            u.uvs().clear();
        u.s.active = r.active;
        const std::vector<FaceUV> before = u.uvs();
        const int stamp = u.tool().uvStamp;
        EXPECT_EQ(u.s.uvAdjust(r.word), r.adjust) << r.name;
        if (r.remove)
        {
            EXPECT_EQ(u.s.uvDelete(), r.remove) << r.name;
        }
        if (r.info)
        {
            EXPECT_EQ(u.s.uvInfo(), r.info) << r.name;
        }
        EXPECT_EQ(u.uvs(), before) << r.name;
        EXPECT_EQ(u.tool().uvStamp, stamp) << r.name;
        EXPECT_TRUE(u.s.undoStack.empty()) << r.name;
        EXPECT_EQ(u.s.modified, 0) << r.name;
        if (!r.mapped || r.active != 0)
        {
            EXPECT_EQ(u.s.uvCoverage(), 0.0f) << r.name;
        }
    }
}

TEST(UvAdjust, DeleteAndUndoBringTheMapBackWithItsStamp)
{
    Mapped u;
    const std::vector<FaceUV> before = u.uvs();
    const int stamp = u.tool().uvStamp;
    EXPECT_EQ(u.s.uvDelete(), "the UV map is deleted");
    EXPECT_FALSE(u.s.uvHas());
    EXPECT_GT(u.tool().uvStamp, stamp);
    EXPECT_EQ(u.s.uvInfo(), "the subtool has no UV map");
    EXPECT_EQ(u.s.uvCoverage(), 0.0f);
    ASSERT_EQ(u.s.undoStack.size(), 1u);
    EXPECT_EQ(u.s.undoStack.back()->label, "UV Map: Delete");
    ASSERT_TRUE(u.s.undo());
    EXPECT_EQ(u.uvs(), before);
    EXPECT_EQ(u.tool().uvStamp, stamp);
}

TEST(UvAdjust, InfoAndCoverage)
{
    {
        UvScene u(testmesh::grid(3));  // 9 quads, each on the whole picture
        u.s.uvCreate("tile");
        EXPECT_EQ(u.s.uvInfo(),
                  "a UV map of 9 polygons, from 0.00195 0.00195 to 0.998 0.998, covering 893.0% of the picture; map "
                  "size 2048");
        EXPECT_NEAR(u.s.uvCoverage(), 9 * (1 - 2 * 4.0 / 2048) * (1 - 2 * 4.0 / 2048), 1e-5);
    }
    {
        UvScene u(testmesh::grid(2));  // four tiles of a quarter, less the border
        u.s.uvMapSize = 1024;
        u.s.uvCreate("guv");
        EXPECT_EQ(u.s.uvInfo(),
                  "a UV map of 4 polygons, from 0.00391 0.00391 to 0.996 0.996, covering 96.9% of the picture; map "
                  "size 1024");
    }
    {
        // Overlaps count twice, triangles once, nothing is clipped.
        Mapped u;
        u.uvs()[1] = FaceUV{{{-1, 0}, {3, 0}, {3, 1}, {7, 7}}};
        EXPECT_NEAR(u.s.uvCoverage(), 0.3 * 0.5 + 2.0, 1e-6);
        EXPECT_EQ(u.s.uvInfo(), "a UV map of 2 polygons, from -1 0 to 3 1, covering 215.0% of the picture; map size 2048");
    }
}

TEST(UvLayout, TwoPolygonsByteForByte)
{
    // A quad round the whole picture (group 1) and a triangle (group 5,
    // hidden) from the lower-left corner up the diagonal, along the top and
    // down the left edge, drawn over the quad.
    Mapped u;
    u.uvs() = {FaceUV{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, FaceUV{{{0, 0}, {1, 1}, {0, 1}, {7, 7}}}};
    u.tool().mesh().groups = {1, 5 | kHiddenBit};
    const int n = 64;
    std::vector<uint8_t> want(size_t(n * n * 3));
    auto put = [&](int col, int row, const uint8_t (&c)[3]) {
        for (int i = 0; i < 3; ++i)
            want[size_t((row * n + col) * 3 + i)] = c[i];
    };
    const uint8_t back[3] = {26, 28, 32}, quad[3] = {239, 153, 208}, tri[3] = {150, 159, 173};
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
            put(col, row, back);
    for (int k = 0; k < n; ++k)
    {
        put(k, 0, quad);
        put(k, n - 1, quad);
        put(0, k, quad);
        put(n - 1, k, quad);
    }
    for (int k = 0; k < n; ++k)
    {
        put(k, n - 1 - k, tri);
        put(k, 0, tri);
        put(0, k, tri);
    }
    std::vector<uint8_t> got(5, 9);
    std::string message = "untouched";
    ASSERT_TRUE(u.s.uvLayoutImage(n, got, message));
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(got, want);
}

TEST(UvLayout, SizeClampsWrapColoursAndSkippedSides)
{
    Mapped u;
    std::vector<uint8_t> px;
    std::string message;
    ASSERT_TRUE(u.s.uvLayoutImage(10, px, message));
    EXPECT_EQ(px.size(), size_t(64 * 64 * 3));
    ASSERT_TRUE(u.s.uvLayoutImage(10000, px, message));
    EXPECT_EQ(px.size(), size_t(8192) * 8192 * 3);

    // A side at u = 1.2 draws at column round(1.2 x 255) mod 256 = 50; one at
    // v = 1.2 draws nothing. No polygroups: every line grey.
    const int n = 256;
    u.tool().mesh().groups.clear();
    u.uvs()[0] = FaceUV{{{1.2f, 0.5f}, {1.2f, 0.5f}, {1.2f, 0.5f}, {1.2f, 0.5f}}};
    u.uvs()[1] = FaceUV{{{0.3f, 1.2f}, {0.6f, 1.2f}, {0.6f, 1.2f}, {7, 7}}};
    ASSERT_TRUE(u.s.uvLayoutImage(n, px, message));
    const size_t row = size_t(n - 1 - 128);
    for (size_t col = 0; col < size_t(n); ++col)
        for (size_t r = 0; r < size_t(n); ++r)
        {
            const uint8_t* p = &px[(r * size_t(n) + col) * 3];
            const bool dot = col == 50 && r == row;
            EXPECT_EQ(p[0], dot ? 150 : 26) << col << " " << r;
            EXPECT_EQ(p[2], dot ? 150 : 32) << col << " " << r;
        }

    // Sides that are no numbers or far longer than the picture are skipped,
    // at once; the rest still draws.
    u.uvs()[0] = FaceUV{{{NAN, 0.5f}, {0.5f, INFINITY}, {1e30f, 0.5f}, {-1e30f, 0.5f}}};
    u.uvs()[1] = FaceUV{{{0, 0.5f}, {3, 0.5f}, {0, 0}, {7, 7}}};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(u.s.uvLayoutImage(n, px, message));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(px[(row * size_t(n) + 200) * 3], 150);  // the side from u 0 to 3 wraps over the row
}

TEST(UvLayout, WithoutAMapNothingIsDrawn)
{
    UvScene u(testmesh::grid(1));
    std::vector<uint8_t> px(7, 1);
    std::string message;
    EXPECT_FALSE(u.s.uvLayoutImage(256, px, message));
    EXPECT_EQ(message, "the subtool has no UV map (Tool > UV Map > Create makes one)");
    EXPECT_EQ(px, std::vector<uint8_t>(7, 1));
}
