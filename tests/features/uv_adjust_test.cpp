// Changing, deleting and reporting a UV map, and its layout picture: every
// adjustment word as one table (a triangle's fourth entry left alone), words
// that undo themselves, the refusals, undo with stamps, the report and the
// coverage, and the picture byte for byte with its size clamps, the u wrap,
// its colours and the sides it skips; a large map's picture drawn side after
// side in polygon order, at 1 and 8 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <omp.h>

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

namespace
{

// The picture as one pass over every side in polygon order: the background,
// then each side's dots, a later polygon drawing over an earlier one.
std::vector<uint8_t> sideAfterSide(const Mesh& m, int n)
{
    const size_t N = size_t(n);
    std::vector<uint8_t> px(N * N * 3);
    for (size_t i = 0; i < N * N; ++i)
    {
        px[3 * i] = 26;
        px[3 * i + 1] = 28;
        px[3 * i + 2] = 32;
    }
    const double top = double(n - 1), span = 4.0 * double(n);
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        uint8_t rgb[3] = {150, 150, 150};
        if (f < m.groups.size())
        {
            const uint32_t h = uint32_t(m.groups[f] & ~kHiddenBit) * 0x9E3779B1u;
            rgb[0] = uint8_t((h >> 8) % 100 + 150);
            rgb[1] = uint8_t((h >> 16) % 100 + 150);
            rgb[2] = uint8_t((h >> 24) % 100 + 150);
        }
        const int corners = Mesh::cornerCount(m.faces[f]);
        for (int j = 0; j < corners; ++j)
        {
            const vec2 a = m.uvs[f][size_t(j)], b = m.uvs[f][size_t((j + 1) % corners)];
            const double ua = double(a.x) * top, va = double(a.y) * top;
            const double du = double(b.x) * top - ua, dv = double(b.y) * top - va;
            if (!std::isfinite(ua) || !std::isfinite(va) || !std::isfinite(du) || !std::isfinite(dv) ||
                std::fabs(du) > span || std::fabs(dv) > span)
                continue;
            const double steps = std::max(1.0, std::ceil(std::max(std::fabs(du), std::fabs(dv))));
            for (double k = 0; k <= steps; ++k)
            {
                const double v = std::round(va + k / steps * dv);
                if (v < 0 || v > top)
                    continue;
                double u = std::fmod(std::round(ua + k / steps * du), double(n));
                if (u < 0)
                    u += double(n);
                uint8_t* p = &px[3 * ((N - 1 - size_t(v)) * N + size_t(u))];
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
            }
        }
    }
    return px;
}

}  // namespace

// Maps large enough to be drawn in bands of rows: overlapping polygons, sides
// that wrap in u or leave the picture in v, entries that are no numbers, and
// polygons spanning every row.
TEST(UvLayout, LargeMapsAreDrawnSideAfterSideAtEveryThreadCount)
{
    struct Case
    {
        const char* name;
        const char* kind;
        int repeat;
        void (*spoil)(std::vector<FaceUV>&);
    };
    const Case cases[] = {
        {"tiles", "tile", 1, [](std::vector<FaceUV>&) {}},
        {"planar, repeated", "planar", 3, [](std::vector<FaceUV>&) {}},
        {"awkward entries", "guv", 1,
         [](std::vector<FaceUV>& uv) {
             for (size_t f = 0; f < uv.size(); f += 97)
                 uv[f][1] = vec2{f % 2 ? NAN : 2.5f, -1.3f};
             for (size_t f = 5; f < uv.size(); f += 301)
                 uv[f][2] = vec2{-0.7f, 1.6f};
         }},
        {"every row", "tile", 1,
         [](std::vector<FaceUV>& uv) {
             for (FaceUV& r : uv)
             {
                 r[0].y = 0;
                 r[2].y = 1;
             }
         }},
    };
    const int was = omp_get_max_threads();
    for (const Case& c : cases)
    {
        Mesh m = uvtest::randomPolygons(20000, 11);
        for (size_t f = 0; f < m.groups.size(); ++f)
            m.groups[f] = int(f / 37);
        UvScene u(std::move(m));
        u.s.uvHRepeat = c.repeat;
        u.s.uvCreate(c.kind);
        ASSERT_EQ(u.uvs().size(), u.tool().mesh().faces.size()) << c.name;
        c.spoil(u.uvs());
        for (int n : {64, 300, 2048})
        {
            const std::vector<uint8_t> want = sideAfterSide(u.tool().mesh(), n);
            for (int threads : {1, 8})
            {
                omp_set_num_threads(threads);
                std::vector<uint8_t> px;
                std::string message;
                ASSERT_TRUE(u.s.uvLayoutImage(n, px, message)) << c.name;
                EXPECT_TRUE(px == want) << c.name << " at " << n << ", " << threads << " threads";
            }
        }
    }
    omp_set_num_threads(was);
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
