/*
 * Pins the text form of recorded strokes from both sides. Strokes go through strokesToText, whose
 * output is compared with a literal text, and then through strokesFromText, to show which settings
 * survive the trip and which fall back to defaults. Later tests skip the writer and feed
 * hand-built text to the reader: one table it must accept, one it must refuse with an exact
 * message. The text is a header line, then for each stroke a settings line, an alpha line and one
 * p line per point.
 */
#include <gtest/gtest.h>

#include <string>

#include "sculpt/alpha_mods.h"
#include "sculpt/stroke_rec.h"

namespace
{

// Goes with kKnownText: change one and the other must follow. Settings not assigned here keep
// their defaults, so the text pins those too, such as the 0.12 for spacing.
StrokeRec knownStroke()
{
    StrokeRec r;
    BrushSettings& s = r.settings;
    s.kind = 3;
    s.radius = 0.5f;
    s.intensity = 0.25f;
    s.hardness = 0;
    s.strokeKind = 1;
    s.reverse = 1;
    s.symY = 0;
    s.symZ = 1;
    s.focal = -0.5f;
    r.points = {{1, 2, 3}, {0.1234567f, -4, 1e-5f}};
    r.pressures = {0.5f};  // the second point has none
    return r;
}

// The stroke line starts with kind 3, radius 0.5, intensity 0.25, hardness 0 and spacing 0.12. The
// second point has no pressure of its own and is written with 1.
const char* const kKnownText = "daskolin strokes 1\n"
                               "stroke 3 0.5 0.25 0 0.12 1 1 1 0 1 -0.5 0 0.8 0.25 0.2 2\n"
                               "alpha none\n"
                               "p 1 2 3 0.5\n"
                               "p 0.1234567 -4 1e-05 1\n";

TEST(StrokeText, WritesTheKnownLines)
{
    EXPECT_EQ(strokesToText({knownStroke()}), kKnownText);
    // No strokes still gives the header, which the reader accepts as a valid file with nothing in
    // it.
    EXPECT_EQ(strokesToText({}), "daskolin strokes 1\n");
}

TEST(StrokeText, ReadsBackTheSameRecord)
{
    StrokeRec in = knownStroke();
    // These three are moved off their defaults so that their loss shows: they must come back as 1,
    // white and +Y.
    in.settings.trails = 7;  // does not travel
    in.settings.secondColor = {0, 0, 0};
    in.up = {1, 0, 0};
    std::vector<StrokeRec> out;
    std::string msg;
    ASSERT_TRUE(strokesFromText(strokesToText({in, knownStroke()}), out, msg)) << msg;
    ASSERT_EQ(out.size(), 2u);
    const BrushSettings& a = out[0].settings;
    EXPECT_EQ(a.kind, 3);
    EXPECT_FLOAT_EQ(a.radius, 0.5f);
    EXPECT_FLOAT_EQ(a.intensity, 0.25f);
    EXPECT_FLOAT_EQ(a.spacing, 0.12f);
    EXPECT_EQ(a.strokeKind, 1);
    EXPECT_EQ(a.reverse, 1);
    EXPECT_EQ(a.symX, 1);
    EXPECT_EQ(a.symY, 0);
    EXPECT_EQ(a.symZ, 1);
    EXPECT_FLOAT_EQ(a.focal, -0.5f);
    EXPECT_EQ(a.liveMorv, 0);
    EXPECT_EQ(a.color, in.settings.color);
    EXPECT_EQ(a.trails, 1);
    EXPECT_EQ(a.secondColor, vec3(1, 1, 1));
    EXPECT_EQ(out[0].up, vec3(0, 1, 0));
    EXPECT_EQ(out[0].points, in.points);
    // One pressure went in and two come out, because the writer filled the gap with 1.
    EXPECT_EQ(out[0].pressures, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_FALSE(a.alpha);
    // Written again, the record gives the same text.
    EXPECT_EQ(strokesToText({out[1]}), kKnownText);
}

TEST(StrokeText, AlphaTravelsByBuiltinName)
{
    StrokeRec r = knownStroke();
    r.settings.alphaMods.inverse = 1;
    setBrushAlpha(r.settings, builtinAlpha("Soft Dot", 256));
    // Guards the premise: inverse must have produced a picture separate from its source, or the
    // checks below could not tell that the modifications were dropped.
    ASSERT_NE(r.settings.alpha, r.settings.alphaSource);

    // A picture that is not built in. Its name is written, but the reader finds no picture for it
    // and leaves the alpha empty without failing.
    auto file = std::make_shared<BrushImage>();
    file->name = "my scan";
    StrokeRec loaded = knownStroke();
    loaded.settings.alphaSource = file;
    loaded.settings.alpha = file;

    std::string text = strokesToText({r, loaded});
    // The line breaks on both sides make this match a whole line, so nothing may follow the name.
    EXPECT_NE(text.find("\nalpha Soft Dot\n"), std::string::npos);
    EXPECT_NE(text.find("\nalpha my scan\n"), std::string::npos);

    std::vector<StrokeRec> out;
    std::string msg;
    ASSERT_TRUE(strokesFromText(text, out, msg)) << msg;
    ASSERT_EQ(out.size(), 2u);
    // Freshly set: the cached picture itself, no modifications.
    EXPECT_EQ(out[0].settings.alpha, builtinAlpha("Soft Dot", 256));
    EXPECT_EQ(out[0].settings.alphaSource, out[0].settings.alpha);
    EXPECT_FALSE(out[0].settings.alphaMods.any());
    EXPECT_FALSE(out[1].settings.alpha);
    EXPECT_FALSE(out[1].settings.alphaSource);
}

TEST(StrokeText, PictureNamesStayOnTheirLine)
{
    auto file = std::make_shared<BrushImage>();
    // Written unchanged, this name would put a valid point line into the text and the stroke would
    // come back with three points instead of two.
    file->name = "odd\np 9 9 9";
    StrokeRec r = knownStroke();
    r.settings.alphaSource = file;
    std::vector<StrokeRec> out;
    std::string msg;
    ASSERT_TRUE(strokesFromText(strokesToText({r}), out, msg)) << msg;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].points.size(), 2u);
}

const char* const kHead = "daskolin strokes 1\n";
// The closing 3 must be present but does not fix the number of p lines: the cases below follow it
// with five, one or none.
const char* const kStroke = "stroke 0 0.25 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\n";

TEST(StrokeText, LenientReading)
{
    struct Case
    {
        std::string text;
        size_t strokes;
        size_t points;  // of the last stroke
        float pressure;  // of its last point
        const char* alpha;  // of the last stroke; null for none
    };
    const std::string h = kHead, s = kStroke;
    // A later header version, blank lines before the header, carriage returns and unknown lines
    // are all accepted. For alphas, "none" leaves an earlier picture in place, while an unknown
    // name clears it.
    const Case cases[] = {
        {h, 0, 0, 0, nullptr},
        {"\n\ndaskolin strokes 2\n", 0, 0, 0, nullptr},
        {h + s + "p 1 2 3\np 1 2 3 0.5\np 0 0 0\np 1 1 1\np 2 2 2 0.25\n", 1, 5, 0.25f, nullptr},
        {h + s + "p 1 2 3\n", 1, 1, 1.0f, nullptr},
        {"daskolin strokes 1\r\n" + std::string("stroke 0 0.25 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\r\n") +
             "p 1 2 3 0.5\r\n",
         1, 1, 0.5f, nullptr},
        {h + s + "alpha Ring\nalpha none\n", 1, 0, 0, "Ring"},
        {h + s + "alpha Ring\nalpha Pores\n", 1, 0, 0, "Pores"},
        {h + s + "alpha Ring\nalpha my picture\n", 1, 0, 0, nullptr},
        {h + s + "alpha soft-dot\n", 1, 0, 0, "Soft Dot"},
        {h + "# a comment\n" + s + "hello\np 1 2 3 junk\n" + s, 2, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        std::vector<StrokeRec> out;
        // A marker value, to show that a successful read does not write to the message.
        std::string msg = "untouched";
        ASSERT_TRUE(strokesFromText(c.text, out, msg)) << c.text << ": " << msg;
        EXPECT_EQ(msg, "untouched");
        ASSERT_EQ(out.size(), c.strokes) << c.text;
        // out.back() on an empty vector is undefined, so cases without strokes stop here.
        if (!c.strokes)
            continue;
        const StrokeRec& last = out.back();
        ASSERT_EQ(last.points.size(), c.points) << c.text;
        // pressures.back() needs at least one point for the same reason.
        if (c.points)
        {
            EXPECT_FLOAT_EQ(last.pressures.back(), c.pressure) << c.text;
        }
        if (c.alpha)
        {
            ASSERT_TRUE(last.settings.alpha) << c.text;
            EXPECT_EQ(last.settings.alpha->name, c.alpha);
        }
        else
        {
            EXPECT_FALSE(last.settings.alpha) << c.text;
        }
    }
}

TEST(StrokeText, ReadErrors)
{
    struct Case
    {
        std::string text;
        std::string message;
        size_t kept;  // strokes completed before the failing line
    };
    const std::string h = kHead, s = kStroke;
    // Lines count from 1 and blank ones count too: two blank lines and the header put the next
    // line at 4.
    auto badStroke = [](int line) { return "line " + std::to_string(line) + ": a stroke line that cannot be read"; };
    auto badPoint = [](int line) { return "line " + std::to_string(line) + ": a point that cannot be read"; };
    // Kind, radius and the sixth number are range-checked, and a radius of 0 is refused. nan and
    // inf fail, as do numbers too large for their type: 1e39 is beyond float, 99999999999 beyond a
    // 32-bit int. A bad point keeps the stroke it belongs to, so one stroke remains after "p 1 2".
    const Case cases[] = {
        {"", "the file is empty", 0},
        {"\n\r\n\n", "the file is empty", 0},
        {"strokes 1\n", "this is not a file of Daskolin strokes", 0},
        {"\n daskolin strokes 1\n", "this is not a file of Daskolin strokes", 0},
        {h + "stroke 24 0.25 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(2), 0},
        {h + "stroke -1 0.25 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(2), 0},
        {h + "stroke 0 0 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(2), 0},
        {h + "stroke 0 -1 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(2), 0},
        {h + "stroke 0 0.25 0.5 0 0.12 8 0 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(2), 0},
        {h + "stroke 0 0.25 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2\n", badStroke(2), 0},
        {h + "stroke 0 nan 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(2), 0},
        {h + "stroke 0 0.25 inf 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(2), 0},
        {h + "stroke 0 0.25 0.5 0 0.12 0 0 1 0 0 0 0 0.8 -inf 0.2 3\n", badStroke(2), 0},
        {h + "stroke 0 0.25 0.5 0 0.12 0 99999999999 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(2), 0},
        {h + s + "p 1 2 3\n" + s + "stroke 3 1e39 0.5 0 0.12 0 0 1 0 0 0 0 0.8 0.25 0.2 3\n", badStroke(5), 2},
        {h + "alpha Soft Dot\n", "an alpha before any stroke", 0},
        {h + "p 1 2 3\n", badPoint(2), 0},
        {"\n\n" + h + "p 1 2 3\n", badPoint(4), 0},
        {"\n\n" + h + s + "p 1 2\n", badPoint(5), 1},
        {h + s + "p 1 nan 3\n", badPoint(3), 1},
        {h + s + "p 1 2 3 inf\n", badPoint(3), 1},
    };
    for (const Case& c : cases)
    {
        // Starts with three records, a count no case expects, so leftovers from before the call
        // would show even when the text is empty.
        std::vector<StrokeRec> out(3);
        std::string msg;
        EXPECT_FALSE(strokesFromText(c.text, out, msg)) << c.text;
        EXPECT_EQ(msg, c.message) << c.text;
        EXPECT_EQ(out.size(), c.kept) << c.text;
    }
}

}  // namespace
