// Texture-map fills, seam mending and PNG files: the fill rule's rows and
// clamps, seams on covered, hidden and non-square maps, export then import
// giving the same bytes, refusals of pictures too small or too large (before
// decoding), and an export that cannot be written keeping the old file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sculpt/picture_file.h"
#include "tests/features/texmap_fixtures.h"
#include "tests/test_files.h"

using textest::kWhite;
using textest::TexScene;
using textest::twoQuads;

namespace
{
// A quad covering the whole UV square.
Mesh wholeSquare()
{
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({1, 1, 0});
    m.addVertex({0, 1, 0});
    m.addFace(0, 1, 2, 3, 0);
    // The UVs equal the corner positions, and one FaceUV goes with the one face. Every pixel of a
    // map of any size then lies inside the polygon.
    m.uvs.push_back(FaceUV{vec2{0, 0}, vec2{1, 0}, vec2{1, 1}, vec2{0, 1}});
    m.topologyChanged();
    return m;
}
}  // namespace

TEST(TexMapFill, RowsOfTheRuleAndRefusals)
{
    struct Case
    {
        const char* kind;
        vec3 main, second;
        // Row 0 is the bottom of the map. The gradient is taken at row centres, so with two rows
        // white at the top gives 0.25 x 255 = 64 below and 0.75 x 255 = 191 above.
        std::array<int, 3> row0, row1;
        const char* answer;
    } cases[] = {
        {"gradient", {1, 1, 1}, {0, 0, 0}, {{64, 64, 64}}, {{191, 191, 191}},
         "the texture map is filled with a gradient, the main colour at the top"},
        {"color", {1.5f, -0.2f, 0.5f}, {0, 0, 0}, {{255, 0, 128}}, {{255, 0, 128}}, "the texture map is filled with the colour"},
        {"material", {0.6f, 0.17f, 0.13f}, {1, 1, 1}, {{153, 43, 33}}, {{153, 43, 33}},
         "the texture map is filled with the material's colour"},
    };
    // The color row shows the clamping: 1.5 becomes 255, -0.2 becomes 0, and 0.5 x 255 = 127.5
    // rounds to 128. The material row passes white as its second colour, which must not show in
    // the result.
    for (const Case& c : cases)
    {
        TexScene x(twoQuads(false));
        x.give(3, 2);
        x.map().on = false;
        // Read before the fill, because the stamp has to differ afterwards to tell that the
        // picture changed.
        const int stamp = x.map().stamp;
        EXPECT_EQ(x.s.texFill(c.kind, c.main, c.second), c.answer) << c.kind;
        EXPECT_EQ(x.pixel(0, 0), c.row0) << c.kind;
        EXPECT_EQ(x.pixel(2, 0), c.row0) << c.kind;
        EXPECT_EQ(x.pixel(1, 1), c.row1) << c.kind;
        EXPECT_FALSE(x.map().on) << "a filled map stays switched off";
        EXPECT_NE(x.map().stamp, stamp);
        ASSERT_EQ(x.s.undoStack.size(), 1u);
        EXPECT_EQ(x.s.undoStack.back()->label, "Texture Map: Fill");
    }
    TexScene x(twoQuads(false));
    // The word is wrong here as well, but the missing map is reported first.
    EXPECT_EQ(x.s.texFill("colour", {1, 1, 1}, {0, 0, 0}),
              "error: the subtool has no texture map yet (Tool > Texture Map > New Txtr makes one)");
    x.give(3, 2);
    // pixels is a pointer, so the comparison below asks whether the map still holds the very same
    // buffer after the refusals.
    const auto picture = x.map().pixels;
    EXPECT_EQ(x.s.texFill("colour", {1, 1, 1}, {0, 0, 0}), "error: expected color, material or gradient");
    // Kinds are matched exactly, capitals included, unlike shape names in scatterAdd.
    EXPECT_EQ(x.s.texFill("Color", {1, 1, 1}, {0, 0, 0}), "error: expected color, material or gradient");
    EXPECT_EQ(x.map().pixels, picture);
    EXPECT_TRUE(x.s.undoStack.empty());
}

TEST(TexMapFixSeam, CoverageShareAndGrowth)
{
    // Ends at the open bracket because the percentage that follows differs from block to block.
    const std::string done = "the colours of the map's polygons are carried 16 pixels outward (";
    {
        // Covered everywhere: 100 % and no pixel changes, still one step.
        TexScene x(wholeSquare());
        x.give(32, 32);
        // The bytes themselves are copied, not the pointer, so a change made inside the same
        // buffer would be noticed too.
        const std::vector<uint8_t> before = *x.map().pixels;
        EXPECT_EQ(x.s.texFixSeam(), done + "100% of the picture lies inside them)");
        EXPECT_EQ(*x.map().pixels, before);
        ASSERT_EQ(x.s.undoStack.size(), 1u);
        EXPECT_EQ(x.s.undoStack.back()->label, "Texture Map: Fix Seam");
    }
    {
        // Every polygon hidden: nothing covered, nothing grows.
        TexScene x(twoQuads(false));
        // Sets the hidden bit and keeps the group number. Hidden polygons do not count as covered,
        // which leaves no colours to carry outward.
        for (int& g : x.mesh().groups)
            g |= kHiddenBit;
        x.give(32, 32);
        const std::vector<uint8_t> before = *x.map().pixels;
        EXPECT_EQ(x.s.texFixSeam(), done + "0% of the picture lies inside them)");
        EXPECT_EQ(*x.map().pixels, before);
    }
    {
        // A 300 x 200 map in its own pixel space: quad 0 covers columns
        // 30..119 and rows 20..179; 16 rings reach column 135.
        TexScene x(twoQuads(true));
        // Width and height differ so that mixing them up would show. The last covered column is
        // 119, and 119 + 16 = 135 is the last one reached; column 137 lies clearly beyond it.
        x.give(300, 200);
        x.map().transparent = true;
        const auto inside = x.pixel(119, 100), reached = x.pixel(135, 100), far = x.pixel(137, 100);
        const std::string said = x.s.texFixSeam();
        // Only the beginning is compared, as the covered share is not what this block is about.
        EXPECT_EQ(said.rfind(done, 0), 0u) << said;
        EXPECT_NE(x.pixel(135, 100), reached) << "grown over";
        EXPECT_EQ(x.pixel(137, 100), far) << "past 16 rings";
        EXPECT_EQ(x.pixel(119, 100), inside) << "covered pixels never change";
        EXPECT_EQ(x.map().width, 300);
        EXPECT_TRUE(x.map().transparent);
    }
    TexScene x(twoQuads(false));
    EXPECT_EQ(x.s.texFixSeam(), "error: the subtool has no texture map");
    x.give(8, 8);
    // The map stays and only the UVs go, so the second refusal cannot be mistaken for the first.
    x.mesh().uvs.clear();
    EXPECT_EQ(x.s.texFixSeam(), "error: the subtool has no UV map");
    EXPECT_TRUE(x.s.undoStack.empty());
}

TEST(TexMapFiles, ExportThenImportGivesTheSameBytes)
{
    testfiles::TempDir dir("daskolin_texmap_");
    TexScene x(twoQuads(false));
    x.give(300, 200);
    const std::vector<uint8_t> picture = *x.map().pixels;
    const std::string path = dir / "map.png";
    EXPECT_EQ(x.s.texExport(path), "the texture map is saved to " + path + " (300 x 200)");
    EXPECT_TRUE(x.s.undoStack.empty());

    // The file shows the map the right way up: its top row is the map's last.
    look::Image file;
    std::string error;
    ASSERT_TRUE(look::loadImage(path, file, error)) << error;
    // The map has 3 bytes a pixel and the loaded file 4. Row 199 is the last of 200, so its first
    // pixel starts at byte 199 x 300 x 3 = 179,100 of the map.
    EXPECT_EQ(file.rgba[0], picture[size_t(199 * 300) * 3]);
    EXPECT_EQ(file.rgba[1], picture[size_t(199 * 300) * 3 + 1]);

    TexScene y(twoQuads(false));
    // Set beforehand to show that an import replaces the picture but leaves this switch alone.
    y.map().transparent = true;
    EXPECT_EQ(y.s.texImport(path), "the picture is this subtool's texture map (300 x 200)");
    // Export turns the rows over and import turns them back; if only one of them did, the picture
    // would come back upside down.
    EXPECT_EQ(*y.map().pixels, picture);
    EXPECT_EQ(y.map().width, 300);
    EXPECT_TRUE(y.map().on);
    EXPECT_TRUE(y.map().transparent);
    ASSERT_EQ(y.s.undoStack.size(), 1u);
    EXPECT_EQ(y.s.undoStack.back()->label, "Texture Map: Import");

    // An alpha channel is dropped; without a UV map the sentence says so.
    std::vector<uint8_t> rgba(16 * 8 * 4, 200);
    // Every fourth byte is alpha. A value as low as 10 would darken the 200s if the colours were
    // multiplied by it, so getting plain 200s back shows that it is dropped.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 10;
    ASSERT_TRUE(look::savePNG(dir / "alpha.png", 16, 8, 4, rgba));
    TexScene z(twoQuads(false));
    z.mesh().uvs.clear();
    EXPECT_EQ(z.s.texImport(dir / "alpha.png"),
              "the picture is this subtool's texture map (16 x 8). It needs a UV map to show on the model");
    EXPECT_EQ(*z.map().pixels, std::vector<uint8_t>(16 * 8 * 3, 200));
}

TEST(TexMapFiles, RefusedPicturesAndFailedWrites)
{
    testfiles::TempDir dir("daskolin_texmap_");
    const std::string tooLarge = "error: a texture map is 8192 pixels wide and high at most";
    // A header claiming 9000 x 9000 pixels with no pixel data: refused by
    // its size, not by the failed decoding it would meet.
    {
        const unsigned char head[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28, 8, 2, 0, 0, 0, 0, 0, 0, 0};
        std::ofstream(dir / "huge.png", std::ios::binary).write(reinterpret_cast<const char*>(head), sizeof head);
    }
    // Only the height is over the limit and the pixel data is complete, so one side too long is
    // enough for a refusal.
    ASSERT_TRUE(look::savePNG(dir / "tall.png", 10, 9000, 3, std::vector<uint8_t>(10 * 9000 * 3, 5)));
    ASSERT_TRUE(look::savePNG(dir / "tiny.png", 4, 4, 3, std::vector<uint8_t>(4 * 4 * 3, 5)));
    std::ofstream(dir / "junk.png") << "no picture";
    struct Case
    {
        std::string file, answer;
    } cases[] = {
        {"huge.png", tooLarge},
        {"tall.png", tooLarge},
        {"tiny.png", "error: the picture " + (dir / "tiny.png") + " is too small"},
        {"junk.png", "error: could not read the picture " + (dir / "junk.png")},
        {"missing.png", "error: could not read the picture " + (dir / "missing.png")},
    };
    for (const Case& c : cases)
    {
        TexScene x(twoQuads(false));
        // A map is already in place, so each refused import can be shown to leave it and the undo
        // stack as they were.
        x.give(8, 8);
        const auto picture = x.map().pixels;
        const std::string said = x.s.texImport(dir / c.file);
        // Compared up to the length of the expected text, so an answer may go on with further
        // details.
        EXPECT_EQ(said.substr(0, c.answer.size()), c.answer) << c.file;
        EXPECT_EQ(x.map().pixels, picture) << c.file;
        EXPECT_TRUE(x.s.undoStack.empty()) << c.file;
    }

    TexScene x(twoQuads(false));
    const std::string target = dir / "kept.png";
    EXPECT_EQ(x.s.texExport(target), "error: the subtool has no texture map");
    x.give(256, 256);
    // Missing folders are not created; the export fails and names the path it was given.
    EXPECT_EQ(x.s.texExport(dir / "no/such/folder/map.png"),
              "error: could not write " + (dir / "no/such/folder/map.png"));
    std::ofstream(target) << "the old file";
    {
        // Files are held to 1000 here, so the export of the 256 x 256 map fails while writing. The
        // inner block ends the limit before the old file is read back.
        testfiles::FileSizeLimit full(1000);
        EXPECT_EQ(x.s.texExport(target), "error: could not write " + target);
    }
    EXPECT_EQ(testfiles::readBytes(target), "the old file");
    // The five are huge.png, tall.png, tiny.png, junk.png and kept.png; missing.png was never
    // made. A leftover temporary file would make it six.
    EXPECT_EQ(dir.entries(), 5u) << "no partial file is left beside it";
}
