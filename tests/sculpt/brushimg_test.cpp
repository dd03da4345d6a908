/*
 * Checks the pictures used as brush alphas and textures, from the formulas that compute one value
 * up to the cached and loaded images. Built-in pictures are looked up by a loose name, made at the
 * requested size and kept in gCache, which is shared by the whole process and read here under
 * gCacheLock. Sampling runs over -1 to 1 on both axes, with row 0 of the picture at v = 1. The
 * loader tests write small PNG files to a scratch folder and compare both the pixels and the error
 * text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "sculpt/brushimg.h"
#include "sculpt/procedural.h"
#include "ops/stamp_shape.h"

#include <stb_image_write.h>

namespace
{

TEST(BrushImage, NameLists)
{
    // The order matters as well as the spelling: FormulaAlphasVanishOnTheBorder takes the first
    // twelve entries by index.
    const std::vector<std::string> alphas = {
        "Soft Dot", "Hard Dot", "Soft Square", "Noise", "Pores", "Scales", "Cracks", "Scratches", "Rake",   "Weave",
        "Stitch",   "Fur",      "Spiral",      "Swirl", "Ring",  "Disc",   "Rivet",  "Diamond",   "Square", "Cross"};
    const std::vector<std::string> textures = {"Checker", "Stripes", "Marble",     "Rust",
                                               "Mottle",  "Wood",    "Camouflage", "Scales Green"};
    EXPECT_EQ(builtinAlphaNames(), alphas);
    EXPECT_EQ(builtinTextureNames(), textures);
    // The same address twice means the list is built once and handed out by reference, so
    // references to its names stay usable after the call.
    EXPECT_EQ(&builtinAlphaNames(), &builtinAlphaNames());
    // Case, spaces, hyphens and underscores are dropped, which lets all three spellings meet in
    // one key.
    EXPECT_EQ(squashName("Soft-Dot"), "softdot");
    EXPECT_EQ(squashName("SOFT DOT"), "softdot");
    EXPECT_EQ(squashName("soft_dot"), "softdot");
}

TEST(BrushImage, LooseNamesShareOneCachedPicture)
{
    BrushImagePtr a = builtinAlpha("soft-dot", 256);
    BrushImagePtr b = builtinAlpha("SOFT DOT", 256);
    ASSERT_TRUE(a);
    // Compares pointers, not pixels: both spellings must give the very same object.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->name, "Soft Dot");
    EXPECT_EQ(a->width, 256);
    EXPECT_EQ(a->height, 256);
    EXPECT_EQ(a->grey.size(), 256u * 256u);
    EXPECT_TRUE(a->color.empty());
    {
        std::lock_guard<std::mutex> lock(gCacheLock);
        // The key holds the kind, the name as listed and the size. Using the listed name rather
        // than the requested one is what makes "soft-dot" and "SOFT DOT" share an entry.
        auto it = gCache.find("a:Soft Dot:256");
        ASSERT_NE(it, gCache.end());
        EXPECT_EQ(it->second, a);
    }
    BrushImagePtr w = builtinTexture("wood", 256);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->name, "Wood");
    EXPECT_EQ(w->color.size(), w->grey.size());
    {
        // The lock is held in a small block so that it is released before the next picture is
        // requested; a std::mutex cannot be locked again by the thread that holds it.
        std::lock_guard<std::mutex> lock(gCacheLock);
        EXPECT_EQ(gCache.count("t:Wood:256"), 1u);
    }
    // The two lists are searched separately.
    EXPECT_FALSE(builtinAlpha("Checker", 256));
    EXPECT_FALSE(builtinTexture("Soft Dot", 256));
    // An exclamation mark is not among the dropped characters, so this matches no listed name.
    EXPECT_FALSE(builtinAlpha("Soft Dot!", 256));
    // A second size is a second picture.
    BrushImagePtr r256 = builtinAlpha("Ring", 256), r128 = builtinAlpha("Ring", 128);
    ASSERT_TRUE(r128);
    EXPECT_NE(r256, r128);
    EXPECT_EQ(r128->width, 128);
}

TEST(BrushImage, UnusableSizesGiveNoPicture)
{
    size_t before;
    {
        std::lock_guard<std::mutex> lock(gCacheLock);
        // Earlier tests in the same process may have filled the cache, so the size is compared
        // with this count and not with zero.
        before = gCache.size();
    }
    for (int size : {1, 0, -5, kMaxPictureSize + 1, INT_MAX, INT_MIN})
    {
        EXPECT_FALSE(builtinAlpha("Soft Dot", size)) << size;
        EXPECT_FALSE(builtinTexture("Checker", size)) << size;
    }
    std::lock_guard<std::mutex> lock(gCacheLock);
    // A refused size must leave no entry behind, not even one holding a null pointer.
    EXPECT_EQ(gCache.size(), before);
}

TEST(BrushImage, SamplingAtCornersAndOutside)
{
    BrushImagePtr p = builtinAlpha("Noise", 256);
    ASSERT_TRUE(p);
    // A picture whose corners differ: 3 x 2, row 0 on top.
    BrushImage img;
    img.width = 3;
    img.height = 2;
    img.grey = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    EXPECT_EQ(img.alphaAt(-1, 1), 0.1f);
    EXPECT_EQ(img.alphaAt(1, 1), 0.3f);
    EXPECT_EQ(img.alphaAt(-1, -1), 0.4f);
    EXPECT_EQ(img.alphaAt(1, -1), 0.6f);
    // The centre falls on column 1, halfway between the two rows: (0.2 + 0.5) / 2 = 0.35.
    EXPECT_FLOAT_EQ(img.alphaAt(0, 0), 0.35f);
    // u = -0.5 is column 0.5 of the top row: (0.1 + 0.2) / 2 = 0.15.
    EXPECT_FLOAT_EQ(img.alphaAt(-0.5f, 1), 0.15f);
    // Outside the square an alpha is 0, with no clamping to the border. NaN has to end up there
    // too, although it fails every ordered comparison.
    for (float out : {1.0001f, -1.0001f, 5.0f, std::nanf("")})
    {
        EXPECT_EQ(img.alphaAt(out, 0), 0.0f) << out;
        EXPECT_EQ(img.alphaAt(0, out), 0.0f) << out;
    }
    EXPECT_EQ(BrushImage().alphaAt(0, 0), 0.0f);
    EXPECT_EQ(p->alphaAt(-1, 1), p->grey.front());
    EXPECT_EQ(p->alphaAt(1, -1), p->grey.back());

    EXPECT_EQ(img.colorAt(0.3f, 0.2f), vec3(1, 1, 1));  // an alpha has no colour
    EXPECT_EQ(BrushImage().colorAt(0, 0), vec3(1, 1, 1));
    img.color = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    EXPECT_EQ(img.colorAt(-1, 1), vec3(1, 0, 0));
    EXPECT_EQ(img.colorAt(1, -1), vec3(1, 0, 1));
    // Colour clamps to the nearest border texel, unlike alphaAt, which drops to 0 outside.
    EXPECT_EQ(img.colorAt(5, 0), img.colorAt(1, 0));
    EXPECT_EQ(img.colorAt(-9, 9), img.colorAt(-1, 1));
    // Column 1 again, halfway between (0, 1, 0) above and (0, 1, 1) below, which gives (0, 1,
    // 0.5).
    vec3 mid = img.colorAt(0, 0);
    EXPECT_FLOAT_EQ(mid.x, 0.0f);
    EXPECT_FLOAT_EQ(mid.y, 1.0f);
    EXPECT_FLOAT_EQ(mid.z, 0.5f);
}

TEST(BrushImage, TextureCoverageFadesAtTheBorder)
{
    const int n = 256;
    BrushImagePtr t = builtinTexture("Checker", n);
    ASSERT_TRUE(t);
    for (int k = 0; k < n; ++k)
    {
        // The four checks are the top row, the bottom row, the left column and the right column.
        EXPECT_EQ(t->grey[size_t(k)], 0.0f);
        EXPECT_EQ(t->grey[size_t(n - 1) * n + k], 0.0f);
        EXPECT_EQ(t->grey[size_t(k) * n], 0.0f);
        EXPECT_EQ(t->grey[size_t(k) * n + n - 1], 0.0f);
    }
    // More than 8 % of the half-width inside: full coverage.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            // Turns texel indices into picture coordinates: column 0 is u = -1, the last column is
            // u = 1, and row 0 is v = 1.
            float u = 2.0f * j / (n - 1) - 1, v = 1 - 2.0f * i / (n - 1);
            // The larger coordinate measures the distance to the nearest edge. The limit sits just
            // under 0.92 = 1 - 0.08, so rounding cannot pull a fading texel into the check.
            if (std::max(std::fabs(u), std::fabs(v)) < 0.919f)
            {
                ASSERT_EQ(t->grey[size_t(i) * n + j], 1.0f) << i << " " << j;
            }
        }
}

TEST(Procedural, HashAndNoise)
{
    EXPECT_EQ(pic::hashUnit(0), 0.0f);
    // The seeds include the largest 32-bit value and the one with only the top bit set, to catch a
    // sign or overflow slip in the scaling.
    for (uint32_t s : {1u, 7u, 12345u, 0xFFFFFFFFu, 0x80000000u, 3782030787u})
    {
        float h = pic::hashUnit(s);
        EXPECT_GE(h, 0.0f);
        EXPECT_LE(h, 1.0f);
    }
    // At whole coordinates the noise is not blended between neighbours, so it equals the hash of
    // that lattice point exactly, for negative indices too.
    for (int i : {-3, 0, 2})
        for (int j : {-1, 0, 5})
            EXPECT_EQ(pic::noise(float(i), float(j), 11), pic::hashUnit(pic::lattice(i, j, 11)));
    for (float x : {-2.3f, 0.1f, 7.9f})
    {
        float v = pic::fbm(x, 0.7f * x, 3, 5);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    float f1, f2;
    pic::cells(40.3f, 40.7f, 5, f1, f2);
    // The two outputs come back in ascending order; a tie is allowed.
    EXPECT_LE(f1, f2);
    EXPECT_LT(f2, 9.0f);
}

TEST(Procedural, StatedAlphaValues)
{
    EXPECT_EQ(pic::alphaValue("Soft Dot", 0, 0), 1.0f);
    EXPECT_EQ(pic::alphaValue("Soft Dot", 1, 0), 0.0f);
    // Each coordinate is inside the square, but the point is about 1.13 from the centre, beyond
    // the unit circle.
    EXPECT_EQ(pic::alphaValue("Soft Dot", 0.8f, 0.8f), 0.0f);
    EXPECT_EQ(pic::alphaValue("Hard Dot", 0.93f, 0), 1.0f);
    EXPECT_EQ(pic::alphaValue("Hard Dot", 0, -1), 0.0f);
    // This corner is about 0.92 from the centre yet still has full height, so the plateau follows
    // the larger coordinate and not the round distance.
    EXPECT_FLOAT_EQ(pic::alphaValue("Soft Square", 0.65f, -0.65f), 1.0f);
    EXPECT_EQ(pic::alphaValue("Soft Square", 0.9f, 0), 0.0f);
    EXPECT_NEAR(pic::alphaValue("Ring", 0.78f, 0), 1.0f, 1e-5f);
    EXPECT_EQ(pic::alphaValue("Disc", 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(pic::alphaValue("Disc", 0.85f, 0), 0.5f);
    EXPECT_EQ(pic::alphaValue("Rivet", 0, 0), 1.0f);
    EXPECT_EQ(pic::alphaValue("Cross", 0, 0), 1.0f);
    EXPECT_EQ(pic::alphaValue("Cross", 0.5f, 0.5f), 0.0f);
    // Full height at 0.8 and none at the centre: the shape is an outline, not a filled square.
    EXPECT_NEAR(pic::alphaValue("Square", 0.8f, 0), 1.0f, 1e-5f);
    EXPECT_EQ(pic::alphaValue("Square", 0, 0), 0.0f);
    // Exact names only: loose matching belongs to the cache lookup.
    EXPECT_EQ(pic::alphaValue("soft dot", 0, 0), -1.0f);
    // -1 lies outside the 0 to 1 range of a height, so an unknown name cannot be mistaken for an
    // empty spot.
    EXPECT_EQ(pic::alphaValue("", 0, 0), -1.0f);
}

TEST(Procedural, FormulaAlphasVanishOnTheBorder)
{
    const int n = 256;
    // Covers Soft Dot to Fur. Spiral comes next in the list and is left out because its arms do
    // reach the border, as StampShapes checks.
    for (int k = 0; k < 12; ++k)
    {
        const std::string& name = builtinAlphaNames()[size_t(k)];
        BrushImagePtr p = builtinAlpha(name, n);
        ASSERT_TRUE(p) << name;
        float sum = 0;
        for (int e = 0; e < n; ++e)
        {
            for (size_t idx : {size_t(e), size_t(n - 1) * n + e, size_t(e) * n, size_t(e) * n + n - 1})
                ASSERT_EQ(p->grey[idx], 0.0f) << name << " " << idx;
        }
        for (float g : p->grey)
        {
            ASSERT_GE(g, 0.0f) << name;
            ASSERT_LE(g, 1.0f) << name;
            sum += g;
        }
        // A blank picture would pass the range and border checks, so some height is required as
        // well.
        EXPECT_GT(sum, 0.0f) << name;
    }
}

TEST(Procedural, TextureColours)
{
    // 8 x 8 squares; the one whose lower-left corner is the centre is dark.
    EXPECT_EQ(pic::textureColor("Checker", 0.01f, 0.01f), vec3(0.12f, 0.12f, 0.12f));
    // A square is 0.25 wide. (0.26, 0.01) lies in column 5, row 4, counted from the lower left;
    // the sum is odd, so it is light. (0.01, 0.01) is column 4, row 4, even and dark.
    EXPECT_EQ(pic::textureColor("Checker", 0.26f, 0.01f), vec3(0.92f, 0.92f, 0.92f));
    EXPECT_EQ(pic::textureColor("Checker", -0.01f, 0.01f), vec3(0.92f, 0.92f, 0.92f));
    EXPECT_EQ(pic::textureColor("Checker", -0.99f, -0.99f), vec3(0.12f, 0.12f, 0.12f));
    // An unknown texture name gives white, where alphaValue gives -1.
    EXPECT_EQ(pic::textureColor("Nothing", 0, 0), vec3(1, 1, 1));
    BrushImagePtr camo = builtinTexture("Camouflage", 128);
    ASSERT_TRUE(camo);
    const vec3 flat[] = {{0.20f, 0.25f, 0.12f}, {0.36f, 0.30f, 0.18f}, {0.10f, 0.11f, 0.08f}, {0.42f, 0.44f, 0.26f}};
    std::set<int> seen;
    for (const vec3& c : camo->color)
    {
        // Stays -1 when the texel equals none of the four colours, so a blended texel fails the
        // assertion below.
        int which = -1;
        for (int k = 0; k < 4; ++k)
            if (c == flat[k])
                which = k;
        ASSERT_GE(which, 0);
        seen.insert(which);
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Procedural, StampShapes)
{
    EXPECT_FLOAT_EQ(stampHeight("disc", 0.85f, 0), 0.5f);
    EXPECT_EQ(stampHeight("disc", 0.9f, 0.1f), 0.0f);
    // The ring is highest at 0.78 and reaches 0 at a distance of 0.15 on either side, 0.63 and
    // 0.93.
    EXPECT_EQ(stampHeight("ring", 0.63f, 0), 0.0f);
    EXPECT_EQ(stampHeight("ring", 0, -0.93f), 0.0f);
    EXPECT_EQ(stampHeight("rivet", 1, 0), 0.0f);
    EXPECT_EQ(stampHeight("Ring", 0.78f, 0), 0.0f);  // names are exact
    EXPECT_EQ(stampHeight("", 0, 0), 0.0f);
    // The spiral arms reach the border of their alpha.
    BrushImagePtr sp = builtinAlpha("Spiral", 256);
    ASSERT_TRUE(sp);
    float border = 0;
    // One value above 0 on the top, right or left edge is enough.
    for (int k = 0; k < 256; ++k)
        border = std::max({border, sp->grey[size_t(k)], sp->grey[size_t(k) * 256 + 255], sp->grey[size_t(k) * 256]});
    EXPECT_GT(border, 0.0f);
}

TEST(Procedural, StatedTextureTexels)
{
    BrushImagePtr c = builtinTexture("Checker", 257);  // has a centre texel
    ASSERT_TRUE(c);
    // With 257 texels, number 128 sits exactly at 0 and is returned unblended. With 256 the centre
    // would fall between squares of both colours and average them.
    EXPECT_EQ(c->colorAt(0, 0), vec3(0.12f, 0.12f, 0.12f));
    EXPECT_EQ(pic::textureColor("Stripes", -1.0f / 12, 0.3f), vec3(0.85f, 0.75f, 0.20f));
    // Scales Green takes the fade out of the Scales alpha again.
    vec3 g = pic::textureColor("Scales Green", 0.99f, 0.2f);
    // At 0.99 the border fade is (1 - 0.99) / 0.08 = 0.125, so dividing by it restores the unfaded
    // height. The cap at 1 absorbs rounding.
    float a = std::min(pic::alphaValue("Scales", 0.99f, 0.2f) / 0.125f, 1.0f);
    // Green runs from 0.16 at height 0 to 0.62 at height 1.
    EXPECT_NEAR(g.y, 0.16f + (0.62f - 0.16f) * a, 1e-5f);
}

TEST(BrushImage, ConcurrentRequestsMakeOnePicture)
{
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<BrushImagePtr> got(8);
    std::vector<std::thread> threads;
    // Size 200 is used nowhere else in these tests, so the picture is not cached yet and the
    // threads can race to make it. The index is captured by value because the loop goes on
    // changing it.
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&got, t] { got[t] = builtinAlpha(t % 2 ? "weave" : "WEAVE", 200); });
    // Every thread has to finish before the results are read.
    for (std::thread& t : threads)
        t.join();
    for (const BrushImagePtr& p : got)
    {
        ASSERT_TRUE(p);
        EXPECT_EQ(p, got[0]);
    }
}

// Pictures written to a scratch folder for the loader.
class LoadPicture : public ::testing::Test
{
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        // The test's name is part of the folder name, so TearDown of one test cannot remove the
        // pictures of another.
        dir = std::filesystem::temp_directory_path() /
              ("daskolin_brushimg_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes a picture of one flat colour and returns its full path. An existing file of that name
    // is replaced.
    std::string writePng(const std::string& name, int w, int h, const unsigned char rgba[4])
    {
        std::vector<unsigned char> px(size_t(w) * h * 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = rgba[i % 4];
        std::string path = (dir / name).string();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4));
        return path;
    }
};

TEST_F(LoadPicture, AlphaAndColour)
{
    const unsigned char px[4] = {255, 0, 0, 255};
    std::string path = writePng("red dot.png", 4, 3, px);
    std::string err = "untouched";
    BrushImagePtr a = loadBrushImage(path, false, err);
    ASSERT_TRUE(a);
    // A successful load leaves the caller's error text as it was.
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(a->name, "red dot");
    EXPECT_EQ(a->width, 4);
    EXPECT_EQ(a->height, 3);
    EXPECT_TRUE(a->color.empty());
    // Without colour the grey is the brightness of the pixel, and pure red weighs 0.299.
    EXPECT_FLOAT_EQ(a->grey[5], 0.299f);
    BrushImagePtr c = loadBrushImage(path, true, err);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->color[0], vec3(1, 0, 0));
    // With colour the grey is the opacity instead, so the same opaque red gives 1 here.
    EXPECT_EQ(c->grey[0], 1.0f);
}

TEST_F(LoadPicture, TransparentPicture)
{
    const unsigned char px[4] = {200, 100, 50, 0};
    std::string path = writePng("clear.png", 5, 5, px);
    std::string err;
    BrushImagePtr a = loadBrushImage(path, false, err);
    ASSERT_TRUE(a);
    // Full transparency brings the alpha to 0 whatever the brightness of the pixel.
    for (float g : a->grey)
        EXPECT_EQ(g, 0.0f);
    BrushImagePtr c = loadBrushImage(path, true, err);
    ASSERT_TRUE(c);
    for (size_t i = 0; i < c->grey.size(); ++i)
    {
        EXPECT_EQ(c->grey[i], 0.0f);
        // The colour is kept as stored and not multiplied by the opacity, so it survives where the
        // coverage is 0.
        EXPECT_EQ(c->color[i], vec3(200 / 255.0f, 100 / 255.0f, 50 / 255.0f));
    }
}

TEST_F(LoadPicture, SizeLimit)
{
    const unsigned char px[4] = {255, 255, 255, 255};
    std::string err;
    // 4096 itself is still accepted.
    BrushImagePtr ok = loadBrushImage(writePng("wide.png", 4096, 2, px), false, err);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(ok->width, 4096);
    // Each side is pushed past the limit on its own, since the limit applies to width and height
    // separately.
    for (auto [w, h] : {std::pair{4097, 16}, std::pair{16, 4097}})
    {
        // Without the clearing, the message from the first pass could satisfy the check in the
        // second.
        err.clear();
        EXPECT_FALSE(loadBrushImage(writePng("big.png", w, h, px), true, err));
        EXPECT_EQ(err, "that picture is larger than 4096 pixels");
    }
}

TEST_F(LoadPicture, UnreadableFiles)
{
    std::string missing = (dir / "missing.png").string();
    std::string err;
    EXPECT_FALSE(loadBrushImage(missing, false, err));
    EXPECT_EQ(err, "could not read the picture " + missing);

    std::string junk = (dir / "junk.png").string();
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("not a picture at all", f);
    // Closing flushes the text to disk before the loader opens the file.
    std::fclose(f);
    EXPECT_FALSE(loadBrushImage(junk, false, err));
    EXPECT_EQ(err, "could not read the picture " + junk);

    // A picture cut short after its header.
    const unsigned char px[4] = {10, 20, 30, 255};
    std::string whole = writePng("cut.png", 64, 64, px);
    // The header is in the half that remains, so the size can still be read but the pixels run
    // out. The load has to fail as a whole and not return a partly filled picture.
    std::filesystem::resize_file(whole, std::filesystem::file_size(whole) / 2);
    EXPECT_FALSE(loadBrushImage(whole, true, err));
    EXPECT_EQ(err, "could not read the picture " + whole);

    // On Linux a folder can be opened for reading and fails only when it is read, so a successful
    // open is not proof of a picture.
    EXPECT_FALSE(loadBrushImage(dir.string(), false, err));
    EXPECT_EQ(err, "could not read the picture " + dir.string());
}

}  // namespace
