// Texture maps: sampling, the seven kinds of new map on a small fixture,
// refusals in their order, stamps, and undo sharing the earlier picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/features/texmap_fixtures.h"

using textest::kWhite;
using textest::TexScene;
using textest::twoQuads;

// In a 4 x 2 map, u = 2.6 keeps its fraction 0.6 and lands in column 2, v = -0.4 wraps to 0.6 and
// row 1, so red is 4 + 2 = 6. A coordinate that is infinite or not a number reads as 0.
TEST(TexMapSample, ReadsTheNearestPixelRepeating)
{
    TexScene x(twoQuads(false));
    x.give(4, 2);  // pixel (c, r) holds red 4 r + c
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float u, v;
        int red;
    } cases[] = {
        {0.1f, 0.1f, 0}, {0.3f, 0.1f, 1}, {0.99f, 0.99f, 7}, {1.0f, 0.0f, 0},   {-0.25f, 0.0f, 3},
        {2.6f, -0.4f, 6}, {nan, 0.6f, 4},  {0.6f, inf, 2},    {-inf, -nan, 0}, {1e30f, 0.7f, 4},
    };
    for (const Case& c : cases)
    {
        const vec3 got = Scene::texAt(x.map(), c.u, c.v);
        EXPECT_FLOAT_EQ(got.x, float(c.red) / 255) << c.u << " " << c.v;
        EXPECT_FLOAT_EQ(got.z, 7.0f / 255) << c.u << " " << c.v;
    }
    // Five columns by two rows would need 30 bytes and the list holds 24. Such a map, like an
    // empty one, must answer white instead of reading past the end.
    TexMap broken = x.map();
    broken.width = 5;  // the byte count no longer fits
    EXPECT_EQ(Scene::texAt(broken, 0.1f, 0.1f), vec3(1, 1, 1));
    EXPECT_EQ(Scene::texAt(TexMap{}, 0.1f, 0.1f), vec3(1, 1, 1));
}

// One run per kind checks the answer, the map's size and switch, the bookkeeping of one undoable
// change and a few telling pixels.
TEST(TexMapNew, EveryKindOnTwoQuads)
{
    // Each entry of pixels pairs a {column, row} position with the colour expected there.
    struct Case
    {
        const char* kind;
        bool hideSecond;
        int size;
        std::vector<std::pair<std::array<int, 2>, std::array<int, 3>>> pixels;
        const char* description;
    };
    // The uvmap values follow from pixel centres: column 63 gives 63.5 / 64 * 255, about 253, and
    // row 10 gives 10.5 / 64 * 255, about 42. In uvcheck a square is 2048 / 16 = 128 pixels wide,
    // so the dark pixels at columns 0 and 128 and at row 256 lie on square edges.
    const Case cases[] = {
        {"blank", false, 64, {{{0, 0}, kWhite}, {{15, 30}, kWhite}, {{63, 63}, kWhite}}, "white"},
        // Quad 0 covers columns 6..25; six rings more reach column 31; the
        // hidden quad 1 (columns 38..57) is not drawn.
        {"morvpaint",
         true,
         64,
         {{{15, 30}, {{255, 0, 0}}}, {{31, 30}, {{255, 0, 0}}}, {{32, 30}, kWhite}, {{45, 30}, kWhite}, {{15, 0}, {{255, 0, 0}}}},
         "the subtool's MorvPaint colours"},
        {"mask", true, 64, {{{15, 30}, {{0, 0, 0}}}, {{32, 30}, kWhite}, {{45, 30}, kWhite}}, "the mask: masked is dark"},
        {"uvmap", false, 64, {{{0, 0}, {{2, 2, 40}}}, {{63, 10}, {{253, 42, 40}}}}, "the map itself: redder to the right, greener toward the top"},
        {"uvcheck",
         false,
         2048,
         {{{1, 1}, {{130, 130, 232}}}, {{0, 5}, {{20, 20, 20}}}, {{128, 700}, {{20, 20, 20}}}, {{900, 256}, {{20, 20, 20}}}},
         "a checker of 16 by 16 squares, each its own tint: it shows stretching and which way up the map lies"},
        {"polyorder", true, 64, {{{15, 30}, {{0, 0, 255}}}, {{45, 30}, kWhite}}, "the order of the polygons, blue for the first to red for the last"},
    };
    for (const Case& c : cases)
    {
        TexScene x(twoQuads(c.hideSecond), c.size);
        // Quad 0 is red and fully masked, quad 1 blue and unmasked. Both lists need one entry for
        // each of the 8 points, as lists of another length draw white.
        x.mesh().colors.assign(8, vec3(0, 0, 1));
        for (int p = 0; p < 4; ++p)
            x.mesh().colors[size_t(p)] = vec3(1, 0, 0);
        x.mesh().mask.assign(8, 0.0f);
        for (int p = 0; p < 4; ++p)
            x.mesh().mask[size_t(p)] = 1;
        const int changes = x.tool().changeCount;
        const std::string said = x.s.texNew(c.kind);
        const std::string n = std::to_string(c.size);
        EXPECT_EQ(said, "a texture map of " + n + " x " + n + " pixels: " + c.description +
                            ". It shows on the model (Texture On)")
            << c.kind;
        // This has to stop the test on failure, because pixel() reads through the picture pointer
        // without checking it.
        ASSERT_TRUE(hasTexMap(x.map())) << c.kind;
        EXPECT_EQ(x.map().width, c.size);
        EXPECT_EQ(x.map().height, c.size);
        EXPECT_TRUE(x.map().on);
        EXPECT_EQ(x.tool().changeCount, changes + 1);
        EXPECT_TRUE(x.tool().refreshAll && x.tool().pointsMoved && x.tool().attrsChanged);
        EXPECT_TRUE(x.s.modified);
        ASSERT_EQ(x.s.undoStack.size(), 1u);
        EXPECT_EQ(x.s.undoStack.back()->label, "Texture Map: New");
        for (const auto& [at, rgb] : c.pixels)
            EXPECT_EQ(x.pixel(at[0], at[1]), rgb) << c.kind << " at " << at[0] << "," << at[1];
    }
}

TEST(TexMapNew, OrderRampsAndMissingLists)
{
    // The first point blue, the last red; pixels next to their corners.
    TexScene order(twoQuads(false));
    // rfind with position 0 asks whether the answer begins with these words, so the rest of the
    // sentence is left open.
    ASSERT_EQ(order.s.texNew("vertexorder").rfind("a texture map", 0), 0u);
    // Point 0 sits at pixel 5.9, 5.9 and point 7, the upper left of quad 1, at 37.9, 57.1. Pixels
    // (6, 6) and (38, 57) are the nearest, and the bounds on green leave room for blending with
    // neighbouring corners.
    const auto first = order.pixel(6, 6), last = order.pixel(38, 57);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[2], 255);
    EXPECT_LT(first[1], 40);
    EXPECT_EQ(last[0], 255);
    EXPECT_EQ(last[2], 0);
    EXPECT_LT(last[1], 110);

    // Colour and mask lists that do not fit the points draw white.
    for (const char* kind : {"morvpaint", "mask"})
    {
        TexScene x(twoQuads(false));
        // The colour list is empty and the mask list has 3 entries for 8 points, so both kinds
        // meet a list that does not fit.
        x.mesh().colors.clear();
        x.mesh().mask.assign(3, 1.0f);
        x.s.texNew(kind);
        ASSERT_TRUE(hasTexMap(x.map()));
        EXPECT_EQ(*x.map().pixels, std::vector<uint8_t>(64 * 64 * 3, 255)) << kind;
    }

    // The size setting is clamped to 64..8192.
    for (auto [setting, size] : {std::pair{10, 64}, std::pair{256, 256}, std::pair{-5, 64}})
    {
        TexScene x(twoQuads(false), setting);
        x.s.texNew("blank");
        EXPECT_EQ(x.map().width, size) << setting;
        EXPECT_EQ(x.map().height, size) << setting;
    }
}

// Cases with two faults at once fix the order of the checks: polygons first, then the UV map, then
// the word. A bogus kind is therefore reported only when the other two are in place.
TEST(TexMapNew, RefusalsInTheirOrderChangeNothing)
{
    const std::string noUv =
        "error: the subtool has no UV map yet: Tool > UV Map > Create makes one (PUVTiles suits a texture made from "
        "MorvPaint)";
    struct Case
    {
        const char* name;
        int fixture;  // 0 no polygons, 1 no UV map, 2 mapped
        const char* kind;
        std::string answer;
    } cases[] = {
        {"no polygons", 0, "blank", "error: the subtool has no polygons"},
        {"no polygons, unknown kind", 0, "bogus", "error: the subtool has no polygons"},
        {"no UV map, unknown kind", 1, "bogus", noUv},
        {"no UV map", 1, "uvmap", noUv},
        {"capital letter", 2, "Blank",
         "error: unknown kind of texture 'Blank'. Use blank, morvpaint, mask, uvmap, uvcheck, vertexorder or polyorder"},
        {"empty word", 2, "",
         "error: unknown kind of texture ''. Use blank, morvpaint, mask, uvmap, uvcheck, vertexorder or polyorder"},
    };
    for (const Case& c : cases)
    {
        Mesh m = c.fixture == 0 ? Mesh{} : twoQuads(false);
        if (c.fixture == 1)
            m.uvs.clear();
        TexScene x(std::move(m));
        // Cleared after the fixture is built, so that the check at the end sees only what texNew
        // did.
        x.s.modified = 0;
        EXPECT_EQ(x.s.texNew(c.kind), c.answer) << c.name;
        EXPECT_TRUE(x.s.undoStack.empty()) << c.name;
        EXPECT_FALSE(hasTexMap(x.map())) << c.name;
        EXPECT_FALSE(x.s.modified) << c.name;
    }
    // With no subtool at all the two commands answer differently: texNew reports missing polygons,
    // texDelete a missing subtool.
    Scene none;
    none.tools.clear();
    none.active = -1;
    EXPECT_EQ(none.texNew("blank"), "error: the subtool has no polygons");
    EXPECT_EQ(none.texDelete(), "error: no subtool");
}

// Two new maps are made over a hand-made one and both are undone, so the first picture, its size,
// stamp and switches must come back through two steps.
TEST(TexMapNew, FreshStampsAndUndoSharingTheEarlierPicture)
{
    TexScene x(twoQuads(false));
    x.give(300, 200);
    x.map().on = false;
    x.map().transparent = true;
    x.map().antialiased = false;
    // Holding the pointer keeps the picture alive, so a later picture cannot be given the same
    // address and an equal address really means the same picture.
    const auto before = x.map().pixels;
    const int stamp = x.map().stamp;

    x.s.texNew("blank");
    const int a = x.map().stamp;
    EXPECT_GT(a, stamp);
    EXPECT_EQ(x.map().width, 64);
    EXPECT_TRUE(x.map().on);
    EXPECT_TRUE(x.map().transparent) << "the other switches keep their values";
    EXPECT_FALSE(x.map().antialiased);
    EXPECT_EQ(x.s.undoStack.back()->toolCopy->texMap.pixels.get(), before.get()) << "the step shares the picture";

    x.s.texNew("uvmap");
    EXPECT_GT(x.map().stamp, a);
    EXPECT_GE(a, 1001);

    // The stamp goes back to its earlier value along with the picture, rather than getting a fresh
    // one. The redo then steps forward once, to the blank 64 x 64 map.
    ASSERT_TRUE(x.s.undo());
    ASSERT_TRUE(x.s.undo());
    EXPECT_EQ(x.map().pixels.get(), before.get());
    EXPECT_EQ(x.map().width, 300);
    EXPECT_EQ(x.map().height, 200);
    EXPECT_EQ(x.map().stamp, stamp);
    EXPECT_FALSE(x.map().on);
    EXPECT_TRUE(x.map().transparent);
    EXPECT_FALSE(x.map().antialiased);
    ASSERT_TRUE(x.s.redo());
    EXPECT_EQ(x.map().width, 64);
}

// Deleting resets the switches as well as the picture, while texNew keeps transparent and
// antialiased.
TEST(TexMapDelete, BackToTheDefaultsOnceAndUndoable)
{
    TexScene x(twoQuads(false));
    x.s.texNew("uvcheck");
    // Both switches are moved off their defaults first, so the reset is visible after the delete
    // and their return after the undo.
    x.map().transparent = true;
    x.map().antialiased = false;
    const auto picture = x.map().pixels;
    EXPECT_EQ(x.s.texDelete(), "the texture map is taken away");
    EXPECT_FALSE(hasTexMap(x.map()));
    EXPECT_EQ(x.map().pixels, nullptr);
    EXPECT_EQ(x.map().width, 0);
    EXPECT_EQ(x.map().stamp, 0);
    EXPECT_FALSE(x.map().on);
    EXPECT_FALSE(x.map().transparent);
    EXPECT_TRUE(x.map().antialiased);
    EXPECT_EQ(x.s.undoStack.back()->label, "Texture Map: Delete");
    // The refused second delete must not add a step. Otherwise the single undo below would not
    // bring the picture back.
    const size_t steps = x.s.undoStack.size();
    EXPECT_EQ(x.s.texDelete(), "error: the subtool has no texture map");
    EXPECT_EQ(x.s.undoStack.size(), steps);
    ASSERT_TRUE(x.s.undo());
    EXPECT_EQ(x.map().pixels.get(), picture.get());
    EXPECT_TRUE(x.map().transparent);
}
