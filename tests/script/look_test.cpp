// Picture loading, PNG writing and box resampling.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <filesystem>
#include <string>
#include <vector>

#include "script/look.h"
#include "tests/test_files.h"

namespace
{
namespace fs = std::filesystem;

// Checks reading and writing of picture files and box resampling against results worked out by
// hand. The file tests write into a temporary folder, load the result back through look::loadImage
// and compare bytes and messages; the resize tests stay in memory. The flip switch of
// stb_image_write is process-wide, so the fixture sets it back to 0 after each of its tests. tmp
// has to stay declared ahead of dir, because dir is a reference into it and members are
// initialised in declaration order.
struct LookFiles : ::testing::Test
{
    testfiles::TempDir tmp;
    const fs::path& dir = tmp.dir;
    // The flip switch is shared by the whole process.
    void TearDown() override { stbi_flip_vertically_on_write(0); }
    std::string path(const char* name) const { return tmp / name; }
};

// Takes the bytes as given and does not compare their number with w * h * 4. BoxAverages relies on
// that to build a 5 x 5 picture holding three bytes.
look::Image image(int w, int h, std::vector<uint8_t> rgba)
{
    look::Image im;
    im.width = w;
    im.height = h;
    im.rgba = std::move(rgba);
    return im;
}

// One grey value per pixel, as RGBA with alpha 255.
look::Image greys(int w, int h, const std::vector<int>& v)
{
    std::vector<uint8_t> px;
    // Each value is narrowed to a byte, so callers keep to 0 to 255; {9} becomes 9 9 9 255.
    for (int g : v) px.insert(px.end(), {uint8_t(g), uint8_t(g), uint8_t(g), 255});
    return image(w, h, px);
}

// Reads the first byte of each group of four. For pictures made by greys that is the grey value
// itself, so expected results can be listed one number per pixel.
std::vector<int> redOf(const look::Image& im)
{
    std::vector<int> r;
    for (size_t i = 0; i < im.rgba.size(); i += 4) r.push_back(im.rgba[i]);
    return r;
}
}  // namespace

TEST_F(LookFiles, LoadMessages)
{
    // Starts as 1 x 1, so a width of 1 after a failed load shows that the picture was left alone.
    look::Image im = greys(1, 1, {9});
    std::string error;
    const std::string missing = path("missing.png");
    EXPECT_FALSE(look::loadImage(missing, im, error));
    EXPECT_EQ(error, "could not read the picture " + missing + " (can't fopen). PNG and JPEG work");
    EXPECT_EQ(im.width, 1);  // unchanged

    const std::string text = path("note.png");
    testfiles::writeBytes(text, "not a picture");
    EXPECT_FALSE(look::loadImage(text, im, error));
    // The reason in brackets comes from the decoder, so just the start and the last 20 characters
    // of the message are pinned.
    EXPECT_EQ(error.rfind("could not read the picture " + text + " (", 0), 0u) << error;
    EXPECT_EQ(error.find("can't fopen"), std::string::npos);
    EXPECT_EQ(error.substr(error.size() - 20), "). PNG and JPEG work");
    EXPECT_EQ(im.width, 1);

    // A width of 7 is refused although the height is 100, while 8 x 8 further down loads. Together
    // they pin the smallest accepted width at 8.
    std::vector<uint8_t> px(7 * 100 * 4, 200);
    const std::string narrow = path("narrow.png");
    ASSERT_TRUE(look::savePNG(narrow, 7, 100, 4, px));
    EXPECT_FALSE(look::loadImage(narrow, im, error));
    EXPECT_EQ(error, "the picture " + narrow + " is too small");
    // Unlike the two failures above, this refusal comes after the pixels were stored, so a caller
    // has to go by the return value and not by the state of im.
    EXPECT_EQ(im.width, 7);  // filled all the same
    EXPECT_EQ(im.height, 100);

    px.assign(8 * 8 * 4, 100);
    const std::string small = path("eight.png");
    ASSERT_TRUE(look::savePNG(small, 8, 8, 4, px));
    // A successful load leaves the error text as it was, so an old message in it does not mean
    // failure.
    error = "kept";
    EXPECT_TRUE(look::loadImage(small, im, error));
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(im.width, 8);
    EXPECT_EQ(im.rgba, px);
}

TEST_F(LookFiles, GreyJpegLoadsAsRgba)
{
    std::vector<uint8_t> grey(16 * 16);
    // 16 x 16 pixels count from 0 to 255, so each grey value occurs once.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i);
    const std::string jpg = path("grey.jpg");
    ASSERT_TRUE(stbi_write_jpg(jpg.c_str(), 16, 16, 1, grey.data(), 95));
    look::Image im;
    std::string error;
    ASSERT_TRUE(look::loadImage(jpg, im, error)) << error;
    ASSERT_EQ(im.rgba.size(), 16u * 16u * 4u);
    for (size_t i = 0; i < im.rgba.size(); i += 4) {
        // JPEG is lossy, so the channels are compared with each other and not with the bytes that
        // went in.
        EXPECT_EQ(im.rgba[i], im.rgba[i + 1]);
        EXPECT_EQ(im.rgba[i], im.rgba[i + 2]);
        EXPECT_EQ(im.rgba[i + 3], 255);
    }
}

TEST_F(LookFiles, PngKeepsTheTopRowFirst)
{
    // Three rows of different colours, RGB.
    const int w = 9, h = 8;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // Red encodes the row and green the column: 0 to 210 downwards and 0 to 160 across,
            // both within a byte. A picture saved upside down would show 210 in its top row
            // instead of 0.
            p[0] = uint8_t(y * 30);
            p[1] = uint8_t(x * 20);
            p[2] = 7;
        }
    // The second pass sets the switch before saving, and the file must still come out with the
    // same row order.
    for (int flipBefore : {0, 1}) {
        stbi_flip_vertically_on_write(flipBefore);  // as a window screenshot leaves it
        const std::string png = path(flipBefore ? "after_flip.png" : "plain.png");
        ASSERT_TRUE(look::savePNG(png, w, h, 3, rgb));
        look::Image im;
        std::string error;
        ASSERT_TRUE(look::loadImage(png, im, error)) << error;
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(im.rgba[size_t(x) * 4 + 0], 0) << flipBefore;
            EXPECT_EQ(im.rgba[size_t(x) * 4 + 1], x * 20) << flipBefore;
            EXPECT_EQ(im.rgba[size_t(x) * 4 + 3], 255);
        }
        // First pixel of the bottom row: (7 * 9) * 4 = byte 252, where red is 7 * 30 = 210.
        EXPECT_EQ(im.rgba[(size_t(h - 1) * w) * 4], (h - 1) * 30);
    }

    // One channel: grey.
    std::vector<uint8_t> one(64, 77);
    // One uniform value, so the row order does not matter here, whatever state the loop left the
    // switch in.
    ASSERT_TRUE(look::savePNG(path("one.png"), 8, 8, 1, one));
    look::Image im;
    std::string error;
    ASSERT_TRUE(look::loadImage(path("one.png"), im, error));
    EXPECT_EQ(im.rgba[0], 77);
    EXPECT_EQ(im.rgba[2], 77);

    // Refusals leave no file behind.
    EXPECT_FALSE(look::savePNG(path("no/such/folder/x.png"), 8, 8, 3, rgb));
    EXPECT_FALSE(look::savePNG(path("short.png"), 8, 8, 3, std::vector<uint8_t>(10)));
    // The buffer has the full 320 bytes for five channels, so its length gives no reason to
    // refuse; the channel count does.
    EXPECT_FALSE(look::savePNG(path("five.png"), 8, 8, 5, std::vector<uint8_t>(8 * 8 * 5)));
    EXPECT_FALSE(fs::exists(path("short.png")));
    size_t files = 0;
    // Looks at the top level of the folder and adds 1 for each regular file. This also covers
    // five.png, which has no check by name.
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 3u);  // plain, after_flip, one
}

TEST(LookResize, BoxAverages)
{
    struct Case
    {
        int w, h;
        std::vector<int> in;
        int W, H;
        std::vector<int> out;
    };
    // In the first case the top left block holds 0, 1, 2 and 4: 7 / 4 = 1.75 gives 1. The block
    // beside it gives 101 / 4 = 25. In the second case (20 + 31) / 2 = 25.5 gives 25, and the last
    // one is 765 / 4 = 191.
    const Case cases[] = {
        // 2 x 2 blocks, truncated means
        {4, 4, {0, 1, 10, 20, 2, 4, 30, 41, 100, 100, 7, 7, 101, 100, 7, 8}, 2, 2, {1, 25, 100, 7}},
        // column 0 alone, columns 1 and 2 together
        {3, 1, {10, 20, 31}, 2, 1, {10, 25}},
        // stretching repeats each pixel
        {2, 2, {1, 2, 3, 4}, 4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
        // same size: a copy
        {2, 1, {5, 6}, 2, 1, {5, 6}},
        // everything into one pixel
        {2, 2, {0, 255, 255, 255}, 1, 1, {191}},
    };
    for (const Case& c : cases) {
        const look::Image src = greys(c.w, c.h, c.in);
        const look::Image out = look::resize(src, c.W, c.H);
        EXPECT_EQ(out.width, c.W);
        EXPECT_EQ(out.height, c.H);
        EXPECT_EQ(redOf(out), c.out) << c.w << "x" << c.h << " -> " << c.W << "x" << c.H;
        EXPECT_EQ(src.rgba.size(), size_t(c.w) * c.h * 4);  // source untouched
    }
    // Alpha is averaged like the colours, unweighted.
    const look::Image a = look::resize(image(2, 1, {200, 0, 0, 0, 0, 0, 0, 255}), 1, 1);
    EXPECT_EQ(a.rgba, (std::vector<uint8_t>{100, 0, 0, 127}));
    // A broken source gives a blank picture of the asked size.
    const look::Image blank = look::resize(image(5, 5, {1, 2, 3}), 3, 2);
    EXPECT_EQ(blank.rgba, std::vector<uint8_t>(3 * 2 * 4, 0));
}

TEST(LookResize, LargePicturesSumWithoutOverflow)
{
    // 4096 x 4096 of 255 into one pixel: every sum passes 32 bits.
    look::Image big;
    big.width = big.height = 4096;
    big.rgba.assign(size_t(4096) * 4096 * 4, 255);
    // Each channel adds up to 16777216 * 255 = 4278190080, well above the signed 32-bit limit of
    // 2147483647, so an int would not hold the sum.
    const look::Image one = look::resize(big, 1, 1);
    EXPECT_EQ(one.rgba, (std::vector<uint8_t>{255, 255, 255, 255}));
    // 4096 / 384 is about 10.67, so the boxes cannot all have the same whole width. Dividing by a
    // wrong pixel count would show as a value other than 255.
    const look::Image some = look::resize(big, 384, 384);
    EXPECT_EQ(some.rgba, std::vector<uint8_t>(size_t(384) * 384 * 4, 255));
}
