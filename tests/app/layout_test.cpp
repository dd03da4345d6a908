// The layout record: its file reader and writer, the built-in layout and the
// edits the interface makes on it.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/layout.h"

namespace
{
using Names = std::vector<std::string>;

// Checks the layout record by itself, without an app: what the text reader accepts, what the
// writer produces, and how docking, floating, shelf and menu edits move entries. Most tests are
// tables whose rows parse a short text into a fresh layout, apply at most one edit and compare the
// result. The names helpers flatten palettes to strings with a trailing "-" for a collapsed one,
// so one expected list covers order and state. The reader corrects or skips bad lines without
// failing, so only the header decides whether a parse succeeds.
Names names(const std::vector<Layout::Docked>& list)
{
    Names out;
    for (const Layout::Docked& d : list) out.push_back(d.name + (d.open ? "" : "-"));
    return out;
}

// Uses the same "-" mark for a folded window, so floating lists compare in the same way as trays.
Names names(const std::vector<Layout::Floating>& list)
{
    Names out;
    for (const Layout::Floating& f : list) out.push_back(f.name + (f.open ? "" : "-"));
    return out;
}

// Every field of two layouts, compared.
void expectSame(const Layout& a, const Layout& b)
{
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(a.trays[t].open, b.trays[t].open) << t;
        EXPECT_EQ(a.trays[t].width, b.trays[t].width) << t;
        EXPECT_EQ(names(a.trays[t].palettes), names(b.trays[t].palettes)) << t;
    }
    for (int s = 0; s < 4; ++s) EXPECT_EQ(a.shelves[s], b.shelves[s]) << s;
    // The size check leaves this helper on a mismatch, which keeps the loop below from indexing
    // past the shorter list; the calling test carries on.
    ASSERT_EQ(a.menus.size(), b.menus.size());
    for (size_t i = 0; i < a.menus.size(); ++i) {
        EXPECT_EQ(a.menus[i].name, b.menus[i].name);
        EXPECT_EQ(a.menus[i].items, b.menus[i].items);
    }
    ASSERT_EQ(a.floating.size(), b.floating.size());
    for (size_t i = 0; i < a.floating.size(); ++i) {
        const Layout::Floating &f = a.floating[i], &g = b.floating[i];
        EXPECT_EQ(f.name, g.name);
        // Compared exactly, because both sides are expected to come from the same text or the same
        // defaults.
        EXPECT_EQ(f.x, g.x);
        EXPECT_EQ(f.y, g.y);
        EXPECT_EQ(f.w, g.w);
        EXPECT_EQ(f.h, g.h);
        EXPECT_EQ(f.open, g.open);
    }
    EXPECT_EQ(a.hotkeys, b.hotkeys);
    EXPECT_EQ(a.sections, b.sections);
}

// Parses into a default-constructed layout, not the standard one, so what a text leaves out shows
// as a default. A successful parse must not write to error.
Layout read(const std::string& text)
{
    Layout l;
    std::string error;
    EXPECT_TRUE(l.parse(text, error)) << text;
    EXPECT_EQ(error, "");
    return l;
}

// Without this first line the reader rejects the whole text, so the cases put it in front of their
// own lines.
const std::string kHead = "daskolin-layout 1\n";
}  // namespace

TEST(LayoutFile, HeaderRules)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // The first line that is neither blank nor a comment must have daskolin-layout as its first
    // word, in lower case. The number after it may be missing or different, and quotes round the
    // word are dropped as elsewhere.
    const Case cases[] = {
        {"", false},
        {"\n  \n\t\n# only a comment\n", false},
        {"tray left open 300\ndaskolin-layout 1\n", false},
        {"\xef\xbb\xbf" "daskolin-layout 1\n", false},  // a byte-order mark is part of the first word
        {"Daskolin-layout 1\n", false},
        {"daskolin-layout\n", true},
        {"daskolin-layout 7 and more words\n", true},
        {"# comment first\n  # after blanks\ndaskolin-layout 1", true},
        {"\r\n\"daskolin-layout\" 1\r\n", true},
    };
    for (const Case& c : cases) {
        // Starts from the standard layout so that both outcomes show: a failed parse must leave it
        // alone, a good one must replace it entirely.
        Layout l = Layout::standard();
        // A good parse leaves this text as it is; a failed one overwrites it.
        std::string error = "old";
        EXPECT_EQ(l.parse(c.text, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(error, "old");
            expectSame(l, Layout());  // a header alone is the default-constructed layout
        } else {
            EXPECT_EQ(error, "this is not an Daskolin layout file");
            expectSame(l, Layout::standard());  // unchanged
        }
    }

    // Carriage returns alone do not end lines: everything is the header's.
    Layout cr = read("daskolin-layout 1\rtray left open 500\rdock left Brush\r");
    expectSame(cr, Layout());
    EXPECT_FLOAT_EQ(Layout().trays[0].width, 330);
    EXPECT_FALSE(Layout().trays[0].open);
}

TEST(LayoutFile, TrayDockAndFloatLines)
{
    struct Case
    {
        const char* lines;
        bool leftOpen;
        float leftWidth;
        Names left, right, floating;
    };
    // Widths are held to 120..900, so 50 gives 120 and 5000 gives 900. No number keeps the default
    // 330, while a word such as wide counts as 0 and becomes 120. Keywords are case-sensitive:
    // "Open" is not open, so that tray reads as closed but still takes its 400. A palette stays
    // where it is first named, so later dock or float lines for Brush are skipped, as is a float
    // line with fewer than four numbers.
    const Case cases[] = {
        {"tray left open 50", true, 120, {}, {}, {}},
        {"tray left open 5000", true, 900, {}, {}, {}},
        {"tray left open", true, 330, {}, {}, {}},
        {"tray left Open 400", false, 400, {}, {}, {}},
        {"tray left open 400\ntray left closed", false, 400, {}, {}, {}},
        {"tray left open wide", true, 120, {}, {}, {}},
        {"tray left open nan", true, 120, {}, {}, {}},
        {"tray left open inf", true, 900, {}, {}, {}},
        {"tray middle open 400\ntray left", false, 330, {}, {}, {}},
        {"dock left Brush\ndock left Tool closed\ndock left Layer collapsed", false, 330, {"Brush", "Tool", "Layer-"},
         {}, {}},
        {"dock left Brush\ndock right Brush\nfloat Brush 1 2 300 300", false, 330, {"Brush"}, {}, {}},
        {"float Tool 1 2 300 300\ndock right Tool\ndock up Brush", false, 330, {}, {}, {"Tool"}},
        {"float Tool 1 2 300\nfloat Brush 1 2 300 300 collapsed", false, 330, {}, {}, {"Brush-"}},
        {"DOCK left Brush\nTray left open 500\n#dock left Tool", false, 330, {}, {}, {}},
        {"dock left \"Big Palette\" open extra words", false, 330, {"Big Palette"}, {}, {}},
    };
    for (const Case& c : cases) {
        const Layout l = read(kHead + c.lines);
        EXPECT_EQ(l.trays[0].open, c.leftOpen) << c.lines;
        EXPECT_FLOAT_EQ(l.trays[0].width, c.leftWidth) << c.lines;
        EXPECT_EQ(names(l.trays[0].palettes), c.left) << c.lines;
        EXPECT_EQ(names(l.trays[1].palettes), c.right) << c.lines;
        EXPECT_EQ(names(l.floating), c.floating) << c.lines;
    }
}

TEST(LayoutFile, FloatingRectanglesAreBoundedAndFinite)
{
    struct Case
    {
        const char* line;
        float x, y, w, h;
    };
    // Sizes are held to 160..4000 wide and 40..4000 high, while positions may be negative. Numbers
    // are read from the start of a word and the rest is dropped: 3.5e2x gives 350 and 7junk gives
    // 7, while left has no digits and gives 0.
    const Case cases[] = {
        {"float P 10 20 300 200", 10, 20, 300, 200},
        {"float P -40 -5.5 100 20", -40, -5.5f, 160, 40},
        {"float P 0 0 9000 9000", 0, 0, 4000, 4000},
        {"float P left top wide high", 0, 0, 160, 40},
        // Not finite positions read as 0; a size that is NaN gives its bound.
        {"float P nan inf nan nan", 0, 0, 160, 40},
        {"float P -inf 1e300 inf inf", 0, 0, 4000, 4000},
        {"float P 3.5e2x 7junk 200.5 40.25", 350, 7, 200.5f, 40.25f},
    };
    for (const Case& c : cases) {
        const Layout l = read(kHead + c.line);
        // Stops the row before an empty list is indexed.
        ASSERT_EQ(l.floating.size(), 1u) << c.line;
        const Layout::Floating& f = l.floating[0];
        EXPECT_FLOAT_EQ(f.x, c.x) << c.line;
        EXPECT_FLOAT_EQ(f.y, c.y) << c.line;
        EXPECT_FLOAT_EQ(f.w, c.w) << c.line;
        EXPECT_FLOAT_EQ(f.h, c.h) << c.line;
        EXPECT_TRUE(f.open);
    }
}

TEST(LayoutFile, ShelfMenuHotkeyAndSectionLines)
{
    const Layout l = read(kHead +
                          "shelf top a b\n"
                          "shelf top c | | c\n"
                          "shelf left x\n"
                          "shelf left\n"
                          "shelf side q\n"
                          "shelf right \"two words\" \"\" #activepoints@149\n"
                          "menu Mine a.b c.d\n"
                          "menu Mine e.f\n"
                          "menu \"\" g.h\n"
                          "menu \"My Tools\n"
                          "hotkey edit.undo ctrl+k\n"
                          "hotkey edit.redo none\n"
                          "hotkey edit.copy Ctrl+C\n"
                          "hotkey edit.copy Ctrl+D\n"
                          "hotkey edit.cut\n"
                          "section Tool/SubTool open\n"
                          "section Brush/Depth Open\n"
                          "section \"Tool/Sub Tool\" closed\n");
    // The second "shelf top" line replaces the first instead of adding to it. Repeated entries
    // survive the reader, although insertOnShelf would keep only one c.
    EXPECT_EQ(l.shelves[0], (Names{"c", "|", "|", "c"}));
    // A shelf line without entries empties the shelf, so the x from the line before is gone.
    EXPECT_EQ(l.shelves[1], Names{});
    EXPECT_EQ(l.shelves[2], (Names{"two words", "", "#activepoints@149"}));
    EXPECT_EQ(l.shelves[3], Names{});
    // For menus the first line of a name wins, so e.f is ignored, and a menu with an empty name is
    // skipped.
    ASSERT_EQ(l.menus.size(), 2u);
    EXPECT_EQ(l.menus[0].name, "Mine");
    EXPECT_EQ(l.menus[0].items, (Names{"a.b", "c.d"}));
    EXPECT_EQ(l.menus[1].name, "My Tools");  // an open quote takes the rest of the line
    EXPECT_EQ(l.menus[1].items, Names{});
    // For hotkeys the last line wins, so edit.copy ends on Ctrl+D. The word none is stored as an
    // empty string, a line without a key is skipped, and ctrl+k keeps its spelling until the app
    // applies it.
    const std::map<std::string, std::string> keys = {
        {"edit.copy", "Ctrl+D"}, {"edit.redo", ""}, {"edit.undo", "ctrl+k"}};
    EXPECT_EQ(l.hotkeys, keys);
    // Just the exact word open opens a section; "Open" counts as closed.
    const std::map<std::string, bool> sections = {
        {"Brush/Depth", false}, {"Tool/Sub Tool", false}, {"Tool/SubTool", true}};
    EXPECT_EQ(l.sections, sections);
}

TEST(LayoutFile, WordsAndQuotes)
{
    struct Case
    {
        const char* line;
        Names shelf;
    };
    // Quotes may open and close within a word: a"b c"d is the single word "ab cd". An empty pair
    // of quotes is a real, empty word. A # starts a comment only at the head of a line, so "#b"
    // here is an entry.
    const Case cases[] = {
        {"shelf top \ta\t\tb  ", {"a", "b"}},
        {"shelf top a\"b c\"d e", {"ab cd", "e"}},
        {"shelf top \"\"", {""}},
        {"shelf top \"open run", {"open run"}},
        {"shelf top x\xc3\xa9y \x01", {"x\xc3\xa9y", "\x01"}},
        {"shelf top a #b", {"a", "#b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(kHead + c.line).shelves[0], c.shelf) << c.line;

    struct Quote
    {
        const char* word;
        const char* written;
    };
    // A word gets quotes when it is empty or holds a space or a tab, since the reader would
    // otherwise lose or split it. "#x" needs none because it never stands first on its line.
    const Quote quotes[] = {
        {"brush.add@62", "brush.add@62"}, {"", "\"\""}, {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},   {"say\"so", "\"say\"so\""}, {"#x", "#x"},
    };
    for (const Quote& q : quotes) EXPECT_EQ(quote(q.word), q.written) << q.word;
}

// Fixes the writer's exact text, then reads it back to show which values change on the way.
TEST(LayoutFile, WriterOrderAndNumbers)
{
    Layout l;
    // The writer cuts a tray width to a whole number, so 250.9 is written as 250.
    l.trays[0] = {true, 250.9f, {{"Brush", true}, {"Tool", false}}};
    l.trays[1] = {false, 330, {}};
    // Rectangles are rounded with halves going away from zero: 10.5 becomes 11 and -10.5 becomes
    // -11. The height of -0.4 becomes 0, without a minus sign.
    l.floating.push_back({"Big One", 10.5f, -10.5f, 300.4f, -0.4f, false});
    l.floating.push_back({"Small", -0.4f, 0.5f, 160, 40, true});
    l.shelves[0] = {"a", "two words", ""};
    l.shelves[3] = {"|"};
    l.menus.push_back({"My Menu", {"x.y", "p q"}});
    // Hotkeys and sections are ordered maps, so a.id is written before b.id whatever order they
    // were added in.
    l.hotkeys = {{"b.id", ""}, {"a.id", "Ctrl+K"}};
    l.sections = {{"Tool/SubTool", true}, {"Brush/Depth", false}};
    // All four shelves are written even when empty, whereas dock, float, menu, hotkey and section
    // lines appear only for entries that exist.
    EXPECT_EQ(l.serialize(),
              "daskolin-layout 1\n"
              "tray left open 250\n"
              "dock left Brush open\n"
              "dock left Tool collapsed\n"
              "tray right closed 330\n"
              "float \"Big One\" 11 -11 300 0 collapsed\n"
              "float Small 0 1 160 40 open\n"
              "shelf top a \"two words\" \"\"\n"
              "shelf left\n"
              "shelf right\n"
              "shelf bottom |\n"
              "menu \"My Menu\" x.y \"p q\"\n"
              "hotkey a.id Ctrl+K\n"
              "hotkey b.id none\n"
              "section Brush/Depth closed\n"
              "section Tool/SubTool open\n");

    // Read back: widths cut, rectangles rounded, sizes clamped by the reader.
    const Layout back = read(l.serialize());
    EXPECT_FLOAT_EQ(back.trays[0].width, 250);
    EXPECT_FLOAT_EQ(back.floating[0].x, 11);
    // The height went out as 0, below the reader's minimum, so it comes back as 40.
    EXPECT_FLOAT_EQ(back.floating[0].h, 40);
    EXPECT_EQ(back.shelves[0], l.shelves[0]);
    EXPECT_EQ(back.menus[0].items, l.menus[0].items);
    EXPECT_EQ(back.hotkeys, l.hotkeys);
    // One pass through the file settles the values; a further read and write must give the same
    // text.
    EXPECT_EQ(back.serialize(), read(back.serialize()).serialize());
}

TEST(LayoutFile, StandardLayoutAndItsRoundTrip)
{
    const Layout s = Layout::standard();
    EXPECT_TRUE(s.trays[0].open && s.trays[1].open);
    EXPECT_FLOAT_EQ(s.trays[0].width, 250);
    EXPECT_EQ(names(s.trays[0].palettes), Names{"Brush"});
    EXPECT_EQ(names(s.trays[1].palettes), Names{"Tool"});
    // The counts pin the built-in shelves without spelling out every entry.
    EXPECT_EQ(s.shelves[0].size(), 43u);
    EXPECT_EQ(s.shelves[0].front(), "shelf.home_page~@94x46");
    EXPECT_EQ(s.shelves[0].back(), "]");
    EXPECT_EQ(s.shelves[1].size(), 11u);
    EXPECT_EQ(s.shelves[2].size(), 22u);
    EXPECT_TRUE(s.shelves[3].empty());
    EXPECT_TRUE(s.floating.empty() && s.menus.empty() && s.hotkeys.empty());
    EXPECT_EQ(s.sections, (std::map<std::string, bool>{{"Brush/Depth", true}, {"Tool/SubTool", true}}));

    const std::string text = s.serialize();
    std::vector<std::string> lines;
    // Collects the text up to each newline. A last piece without a newline would be dropped, so
    // the count below also relies on the writer ending every line.
    for (size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1) lines.push_back(text.substr(a, b - a));
    // One header, two trays, two docks, four shelves and two sections make 11. The check must stop
    // the test on a mismatch because indices up to 10 follow.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "daskolin-layout 1");
    EXPECT_EQ(lines[1], "tray left open 250");
    EXPECT_EQ(lines[2], "dock left Brush open");
    EXPECT_EQ(lines[3], "tray right open 250");
    EXPECT_EQ(lines[4], "dock right Tool open");
    // Only the start of the long shelf line is compared; the length check further down covers the
    // rest.
    EXPECT_EQ(lines[5].rfind("shelf top shelf.home_page~@94x46 file.library@94x46 ", 0), 0u);
    EXPECT_EQ(lines[8], "shelf bottom");
    EXPECT_EQ(lines[9], "section Brush/Depth open");
    EXPECT_EQ(lines[10], "section Tool/SubTool open");
    // The written text is the built-in one with the lines in writer order:
    // the same length.
    EXPECT_EQ(text.size(), 1336u);
    // The standard layout's numbers are already whole and within the reader's bounds, so here the
    // round trip must lose nothing.
    expectSame(read(text), s);
}

TEST(LayoutEdits, Dock)
{
    struct Case
    {
        const char* name;
        int tray, place;
        Names left, right, floating;
    };
    // Start: left Brush, Tool, Layer- ; right Color ; floating Stroke-.
    const Case cases[] = {
        {"Brush", 0, 2, {"Tool", "Brush", "Layer-"}, {"Color"}, {"Stroke-"}},
        {"Brush", 0, 3, {"Tool", "Layer-", "Brush"}, {"Color"}, {"Stroke-"}},
        {"Brush", 0, 99, {"Tool", "Layer-", "Brush"}, {"Color"}, {"Stroke-"}},
        {"Brush", 0, -1, {"Brush", "Tool", "Layer-"}, {"Color"}, {"Stroke-"}},
        {"Layer", 0, 0, {"Layer-", "Brush", "Tool"}, {"Color"}, {"Stroke-"}},
        {"Layer", 1, 0, {"Brush", "Tool"}, {"Layer-", "Color"}, {"Stroke-"}},
        {"Stroke", 1, 1, {"Brush", "Tool", "Layer-"}, {"Color", "Stroke"}, {}},
        {"Alpha", 1, 5, {"Brush", "Tool", "Layer-"}, {"Color", "Alpha"}, {"Stroke-"}},
        {"Brush", 2, 0, {"Brush", "Tool", "Layer-"}, {"Color"}, {"Stroke-"}},
        {"Brush", -1, 0, {"Brush", "Tool", "Layer-"}, {"Color"}, {"Stroke-"}},
        {"", 0, 0, {"Brush", "Tool", "Layer-"}, {"Color"}, {"Stroke-"}},
    };
    for (const Case& c : cases) {
        // Each row parses its own layout, so no row sees another's move.
        Layout l = read(kHead + "dock left Brush\ndock left Tool\ndock left Layer collapsed\ndock right Color\n"
                                "float Stroke 1 2 300 300 collapsed\n");
        l.dock(c.name, c.tray, c.place);
        EXPECT_EQ(names(l.trays[0].palettes), c.left) << c.name << " " << c.tray << " " << c.place;
        EXPECT_EQ(names(l.trays[1].palettes), c.right) << c.name << " " << c.tray << " " << c.place;
        EXPECT_EQ(names(l.floating), c.floating) << c.name << " " << c.tray << " " << c.place;
    }

    Layout q = read(kHead + "dock left Brush\ndock right Tool\nfloat Stroke 0 0 300 300\n");
    EXPECT_EQ(q.docked("Brush"), 0);
    EXPECT_EQ(q.docked("Tool"), 1);
    EXPECT_EQ(q.docked("Stroke"), -1);
    EXPECT_EQ(q.docked("brush"), -1);  // names are case-sensitive
    EXPECT_EQ(q.floatingAt("Stroke"), 0);
    EXPECT_EQ(q.floatingAt("Brush"), -1);
}

TEST(LayoutEdits, FloatAndUndock)
{
    Layout l = read(kHead + "dock left Brush collapsed\ndock right Tool\nfloat Stroke 5 5 300 300 collapsed\n"
                            "float Alpha 5 5 300 300\n");
    l.floatAt("Brush", 10, 20, 100, 10);
    EXPECT_TRUE(l.trays[0].palettes.empty());
    // Stroke and Alpha already float at 0 and 1, and a newly floated palette goes to the end.
    ASSERT_EQ(l.floatingAt("Brush"), 2);
    EXPECT_FALSE(l.floating[2].open);  // a collapsed docked palette floats collapsed
    // The requested 100 by 10 is raised to the least size of 160 by 40.
    EXPECT_FLOAT_EQ(l.floating[2].w, 160);
    EXPECT_FLOAT_EQ(l.floating[2].h, 40);

    // A name that is neither docked nor floating is accepted and starts open.
    l.floatAt("Nowhere", 0, 0, 5000, 50);
    EXPECT_TRUE(l.floating.back().open);
    EXPECT_FLOAT_EQ(l.floating.back().w, 5000);  // no upper bound here

    l.floatAt("Stroke", -7, 8, 400, 300);  // moves to the end, keeps its state
    EXPECT_EQ(names(l.floating), (Names{"Alpha", "Brush-", "Nowhere", "Stroke-"}));
    EXPECT_EQ(l.floatingAt("Stroke"), 3);
    EXPECT_FLOAT_EQ(l.floating[3].x, -7);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Positions that are not finite become 0 and a NaN size becomes its lower bound, so such
    // values never reach the layout.
    l.floatAt("Alpha", nan, -inf, nan, nan);
    EXPECT_EQ(l.floating.back().name, "Alpha");
    EXPECT_EQ(l.floating.back().x, 0);
    EXPECT_EQ(l.floating.back().y, 0);
    EXPECT_EQ(l.floating.back().w, 160);
    EXPECT_EQ(l.floating.back().h, 40);

    const size_t before = l.floating.size();
    // An empty name is ignored, just as dock ignores it.
    l.floatAt("", 1, 1, 300, 300);
    EXPECT_EQ(l.floating.size(), before);

    // Undock: a name nowhere changes nothing; a docked one leaves the
    // floating list alone; a floating one the trays.
    l.undock("Missing");
    EXPECT_EQ(l.floating.size(), before);
    l.undock("Tool");
    EXPECT_TRUE(l.trays[1].palettes.empty());
    EXPECT_EQ(l.floating.size(), before);
    // Docked again so that the next undock, of a floating palette, has a tray entry it must leave
    // alone.
    l.dock("Tool", 1, 0);
    l.undock("Nowhere");
    EXPECT_EQ(names(l.trays[1].palettes), Names{"Tool"});
    EXPECT_EQ(l.floatingAt("Nowhere"), -1);
}

TEST(LayoutEdits, Shelves)
{
    struct Case
    {
        int shelf, place;
        const char* entry;
        Names top;
    };
    // Start: top a b c d e f ; left d.
    const Case cases[] = {
        {0, 0, "d", {"d", "a", "b", "c", "e", "f"}},
        {0, 5, "b", {"a", "c", "d", "e", "b", "f"}},
        {0, 99, "a", {"b", "c", "d", "e", "f", "a"}},
        {0, -3, "z", {"z", "a", "b", "c", "d", "e", "f"}},
        {0, 1, "|", {"a", "|", "b", "c", "d", "e", "f"}},
        {1, 0, "a", {"a", "b", "c", "d", "e", "f"}},
        {4, 0, "z", {"a", "b", "c", "d", "e", "f"}},
        {0, 0, "", {"a", "b", "c", "d", "e", "f"}},
    };
    for (const Case& c : cases) {
        Layout l = read(kHead + "shelf top a b c d e f\nshelf left d\n");
        l.insertOnShelf(c.shelf, c.place, c.entry);
        EXPECT_EQ(l.shelves[0], c.top) << c.shelf << " " << c.place << " " << c.entry;
    }
    Layout l = read(kHead + "shelf top a b\nshelf left d\n");
    // Dividers are exempt from the one-per-shelf rule, so a second "|" is added rather than moved.
    l.insertOnShelf(0, 0, "|");
    l.insertOnShelf(0, 0, "|");
    EXPECT_EQ(l.shelves[0], (Names{"|", "|", "a", "b"}));
    // That rule holds within a single shelf: putting a on the left shelf leaves the one on top in
    // place.
    l.insertOnShelf(1, 0, "a");
    EXPECT_EQ(l.shelves[1], (Names{"a", "d"}));
    EXPECT_EQ(l.shelves[0].size(), 4u);

    // With four entries on the shelf, place 4 is one past the end. Each of these pairs is out of
    // range in shelf or place and must be ignored.
    for (auto [shelf, place] : {std::pair{0, 4}, {0, -1}, {4, 0}, {-1, 0}}) l.removeFromShelf(shelf, place);
    EXPECT_EQ(l.shelves[0], (Names{"|", "|", "a", "b"}));
    // The higher place goes first, so the second removal is not shifted: b leaves from 3, then a
    // divider from 0.
    l.removeFromShelf(0, 3);
    l.removeFromShelf(0, 0);
    EXPECT_EQ(l.shelves[0], (Names{"|", "a"}));

    EXPECT_STREQ(Layout::shelfName(0), "top");
    EXPECT_STREQ(Layout::shelfName(3), "bottom");
    // An index outside 0..3 gives a question mark instead of reading past the names.
    EXPECT_STREQ(Layout::shelfName(4), "?");
    EXPECT_STREQ(Layout::shelfName(-1), "?");
}

TEST(LayoutEdits, CustomMenus)
{
    Layout l;
    EXPECT_FALSE(l.addMenu(""));
    EXPECT_TRUE(l.addMenu("Mine"));
    EXPECT_FALSE(l.addMenu("Mine"));
    // The record compares menu names by exact case, so this is a second menu. The text command is
    // stricter and refuses a name that differs only in case.
    EXPECT_TRUE(l.addMenu("mine"));
    ASSERT_EQ(l.menus.size(), 2u);
    // menu returns a pointer into the menus list, not a copy, which is why the item pushed below
    // shows up in menus[0]. Adding another menu may move the list, so the pointer should not be
    // kept across that.
    Layout::CustomMenu* m = l.menu("Mine");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->items.empty());
    m->items.push_back("edit.undo");
    EXPECT_EQ(l.menus[0].items, Names{"edit.undo"});
    EXPECT_EQ(l.menu("Other"), nullptr);
}
