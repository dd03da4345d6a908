// Shelves: entry words and sizes, where entries go on each side, the scroll
// limit, and shelves drawn from fixture commands: hidden entries, squeezed
// shelves, readouts and a slider on the right shelf.
#include <imgui.h>

#include <cmath>
#include <map>

#include "app/ui_shelves.h"
#include "ui_window.h"

// Checks a shelf from its entry words up to its drawn form. entryId and entrySize split a word,
// shelfEntrySize fills in the sizes left out, and planShelf turns a list of words into boxes, a
// scroll limit and a flag for more content; these run on plain values without a window. The last
// test draws real shelves with uiFrame and reads back the rectangles, slots and scroll offset that
// the App keeps, so it is skipped where no window can be opened.
TEST(ShelfEntries, IdsAndSizes)
{
    struct Case
    {
        const char* entry;
        const char* id;
        float w, h;
    };
    // A size of 0 means that none was given. Each half stands alone: a@62x keeps its width and
    // leaves the height at 0, and a@x30 does the reverse.
    const Case cases[] = {
        {"brush.add@62", "brush.add", 62, 0},
        {"file.library@94x46", "file.library", 94, 46},
        {"view.solo", "view.solo", 0, 0},
        {"a@0", "a", 0, 0},
        {"a@-5x-6", "a", 0, 0},
        {"a@62x", "a", 62, 0},
        {"a@x30", "a", 0, 30},
        {"a@junk", "a", 0, 0},
        // Sizes that are not finite count as absent; huge ones are capped.
        {"a@nan", "a", 0, 0},
        {"a@inf", "a", 0, 0},
        {"a@nanx46", "a", 0, 46},
        {"a@46xinfinity", "a", 46, 0},
        {"a@1e9", "a", 4000, 0},
        {"a@5000x5000", "a", 4000, 4000},
        {"a@1e39", "a", 0, 0},  // overflows a float
        // The width stops at the "x": no hexadecimal reading.
        {"a@0x10", "a", 0, 10},
        {"a@b@5", "a", 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that entrySize writes both values even when the word has no size.
        float w = -1, h = -1;
        entrySize(c.entry, w, h);
        EXPECT_EQ(entryId(c.entry), c.id) << c.entry;
        EXPECT_FLOAT_EQ(w, c.w) << c.entry;
        EXPECT_FLOAT_EQ(h, c.h) << c.entry;
    }

    struct Size
    {
        int side, kind;
        bool group;
        float W, H, w, h;
    };
    // W and H are the size asked for, w and h the result. The same button 60 wide and without a
    // height becomes 22 high on the left shelf but 46 on the right one, and a slider is 190 by 22
    // on top, 94 by 22 on the left and a 46 tile on the right.
    const Size sizes[] = {
        {0, kButton, false, 30, 40, 30, 40},  {0, kButton, true, 62, 0, 62, 22},   {0, kButton, false, 62, 0, 62, 46},
        {0, kSlider, false, 0, 0, 190, 22},   {3, kSlider, true, 0, 0, 190, 22},   {0, kButton, true, 0, 0, 62, 22},
        {3, kButton, false, 0, 0, 46, 46},    {1, kButton, false, 46, 0, 46, 46},  {1, kButton, false, 60, 0, 60, 22},
        {1, kPicker, false, 0, 0, 94, 94},    {1, kWidget, false, 0, 0, 96, 96},   {1, kSlider, false, 0, 0, 94, 22},
        {2, kButton, false, 46, 22, 46, 22},  {2, kButton, false, 60, 0, 60, 46},  {2, kSlider, false, 0, 0, 46, 46},
    };
    for (const Size& c : sizes) {
        float w = 0, h = 0;
        shelfEntrySize(c.side, c.kind, c.group, c.W, c.H, w, h);
        EXPECT_FLOAT_EQ(w, c.w) << c.side << " " << c.kind << " " << c.W;
        EXPECT_FLOAT_EQ(h, c.h) << c.side << " " << c.kind << " " << c.W;
    }
}

TEST(ShelfPlacement, WhereEntriesGo)
{
    const std::map<std::string, int> kinds = {
        {"brush.add", kButton}, {"file.save", kButton}, {"a", kButton}, {"b", kButton},
        {"c", kButton},         {"d", kButton},         {"size", kSlider}, {"pick", kPicker},
    };
    // planShelf learns the kind of an id through this callback, so no App is needed. -1 marks an
    // unknown id, which is left out; # readouts get -1 here too and are placed all the same.
    const auto kindOf = [&](const std::string& id) {
        auto it = kinds.find(id);
        return it == kinds.end() ? -1 : it->second;
    };
    // The shelf at (100, 50), 1000 by 500, at scale 1 unless given.
    struct Want
    {
        // The index in the full entry list, counting group words and unknown ids that get no box,
        // so a placed entry can be traced back to its word in the layout.
        int place;
        float x0, y0, x1, y1;
    };
    struct Case
    {
        const char* what;
        int side;
        std::vector<std::string> entries;
        std::vector<Want> placed;
        // The scale multiplies sizes and gaps but not the shelf's origin: at 1.5 the first box
        // starts at 100 + 3 x 1.5 = 104.5 and is 62 x 1.5 = 93 wide.
        float s = 1;
    };
    // Top shelf entries advance by whole cells of 48. In the group case a and b take 62 + 2 each,
    // 128 together, which rounds up to three cells, so d starts at 103 + 144; c lies one row of 22
    // + 2 lower. The 149 wide readout likewise needs four cells, 192.
    const Case cases[] = {
        {"a 62-wide entry takes two 48 cells", 0, {"brush.add@62", "file.save"},
         {{0, 103, 53, 165, 99}, {1, 103 + 96, 53, 103 + 96 + 46, 99}}},
        {"a group: two rows, then the wider row rounded to cells", 0, {"[", "a", "b", "/", "c", "]", "d"},
         {{1, 103, 53, 165, 75}, {2, 103 + 64, 53, 103 + 126, 75}, {4, 103, 77, 165, 99}, {6, 103 + 144, 53, 103 + 190, 99}}},
        {"'/' outside a group changes nothing", 0, {"a", "/", "b"}, {{0, 103, 53, 149, 99}, {2, 151, 53, 197, 99}}},
        {"an unknown id takes no room and keeps the places", 0, {"a", "nope", "b"},
         {{0, 103, 53, 149, 99}, {2, 151, 53, 197, 99}}},
        {"a divider closes the group and takes 8", 0, {"[", "a", "|", "b"},
         {{1, 103, 53, 165, 75}, {2, 102 + 96, 53, 110 + 96, 99}, {3, 103 + 104, 53, 149 + 104, 99}}},
        {"readouts: 149 wide by default", 0, {"#activepoints", "#totalpoints@100"},
         {{0, 103, 53, 252, 75}, {1, 103 + 192, 53, 103 + 292, 75}}},
        {"the right shelf stacks; a slider is a 46 tile", 2, {"a", "size", "b@46x22"},
         {{0, 103, 53, 149, 99}, {1, 103, 101, 149, 147}, {2, 103, 149, 149, 171}}},
        {"the left shelf: two 46 wide share a row, a wide one its own", 1, {"a@46", "b@46", "c@120", "d", "pick"},
         {{0, 103, 51, 149, 97}, {1, 151, 51, 197, 97}, {2, 102, 98, 222, 120}, {3, 103, 121, 197, 143},
          {4, 103, 145, 197, 239}}},
        {"group words on a side shelf change nothing", 1, {"[", "a", "/", "b", "]"},
         {{1, 103, 51, 197, 73}, {3, 103, 75, 197, 97}}},
        {"a divider on the right shelf", 2, {"a", "|", "b"},
         {{0, 103, 53, 149, 99}, {1, 103, 101, 1097, 107}, {2, 103, 107, 149, 153}}},
        {"at scale 1.5", 0, {"brush.add@62", "file.save"},
         {{0, 104.5f, 54.5f, 197.5f, 123.5f}, {1, 104.5f + 144, 54.5f, 104.5f + 144 + 69, 123.5f}}, 1.5f},
    };
    for (const Case& c : cases) {
        const ShelfPlan plan = planShelf(c.side, c.entries, kindOf, 100, 50, 1000, 500, c.s, 0);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(plan.entries.size(), c.placed.size()) << c.what;
        for (size_t i = 0; i < c.placed.size(); ++i) {
            const ShelfPlaced& e = plan.entries[i];
            const Want& w = c.placed[i];
            EXPECT_EQ(e.place, w.place) << c.what << " #" << i;
            EXPECT_FLOAT_EQ(e.x0, w.x0) << c.what << " #" << i;
            EXPECT_FLOAT_EQ(e.y0, w.y0) << c.what << " #" << i;
            EXPECT_FLOAT_EQ(e.x1, w.x1) << c.what << " #" << i;
            EXPECT_FLOAT_EQ(e.y1, w.y1) << c.what << " #" << i;
            EXPECT_TRUE(e.onScreen) << c.what << " #" << i;
        }
        EXPECT_FALSE(plan.more) << c.what;
        EXPECT_EQ(plan.maxScroll, 0) << c.what;
    }
}

TEST(ShelfPlacement, ScrollLimitAndHiddenEntries)
{
    const auto button = [](const std::string&) { return int(kButton); };
    // Twenty 46-wide entries and five dividers need 1000 in a 600 shelf:
    // the scroll stops at ceil((1000 + 2 - 600) / 24) x 24 = 408.
    std::vector<std::string> entries;
    // Places 3, 7, 11, 15 and 19 become dividers, which leaves fifteen buttons; the next loop adds
    // five. Twenty times 48 plus five times 8 makes the 1000.
    for (int i = 0; i < 20; ++i) entries.push_back(i % 4 == 3 ? "|" : "a");
    for (int i = 0; i < 5; ++i) entries.push_back("a");
    ShelfPlan plan = planShelf(0, entries, button, 0, 0, 600, 54, 1, 0);
    EXPECT_FLOAT_EQ(plan.maxScroll, 408);
    EXPECT_TRUE(plan.more);
    int hidden = 0;
    for (const ShelfPlaced& e : plan.entries) hidden += !e.onScreen;
    EXPECT_GT(hidden, 0);
    // Scrolled to the end: the first entries are off screen, the last on.
    plan = planShelf(0, entries, button, 0, 0, 600, 54, 1, 408);
    EXPECT_FALSE(plan.entries.front().onScreen);
    EXPECT_TRUE(plan.entries.back().onScreen);
    // The flag tells of content beyond the current offset, so it clears at the limit although the
    // shelf is still longer than its window.
    EXPECT_FALSE(plan.more);

    // A vertical shelf: 10 entries of 46 + 2 in 300 scroll by whole 24s.
    plan = planShelf(2, std::vector<std::string>(10, "a"), button, 0, 0, 52, 300, 1, 0);
    // 186 is left over, 7.75 steps, so the limit rounds up to 8 x 24 = 192.
    EXPECT_FLOAT_EQ(plan.maxScroll, std::ceil((480 + 6 - 300) / 24.0f) * 24);
    EXPECT_TRUE(plan.more);
    // A left shelf's half-filled row counts.
    plan = planShelf(1, {"a@46"}, button, 0, 0, 100, 20, 1, 0);
    EXPECT_FLOAT_EQ(plan.maxScroll, std::ceil((48 + 6 - 20) / 24.0f) * 24);
}

namespace
{
using UiShelves = UiWindow;
}

TEST_F(UiShelves, DrawnShelves)
{
    if (!start(1600, 600)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    // The slider's two callbacks hold this variable by reference, so a change made through the
    // interface would show up here.
    float level = 0.25f;
    a.addSlider("Test", "Amount", [&] { return level; }, [&](float v) { level = v; }, 0, 1, "%.2f", false, false);
    for (int i = 0; i < 30; ++i) a.add("Test", ("B" + std::to_string(i)).c_str(), nullptr, 0, nullptr, nullptr);
    a.finishCommands();

    // A right shelf longer than the window: the entries below are
    // registered out of sight and leave no slot; a slider shows as a tile.
    a.layout.shelves[2] = {"test.amount", "#activepoints@46", "|"};
    // Thirty buttons of 46 + 2 need 1440 in a window 600 high, so the last ones must start out of
    // sight.
    for (int i = 0; i < 30; ++i) a.layout.shelves[2].push_back("test.b" + std::to_string(i));
    uiFrame();
    uiFrame();
    EXPECT_EQ(rect("shelf.right/test.amount").visible, 1);
    EXPECT_FLOAT_EQ(rect("shelf.right/test.amount").y1 - rect("shelf.right/test.amount").y0, 46);
    EXPECT_EQ(rect("shelf.right/#activepoints").visible, 1);
    EXPECT_EQ(rect("shelf.right/#divider:2").visible, 1);
    EXPECT_EQ(rect("shelf.right/test.b29").visible, 0);
    EXPECT_LT(a.shelfSlots[2].size(), a.layout.shelves[2].size());
    EXPECT_EQ(a.shelfSlots[2].front().place, 0);
    // A copy, because the mouse position below is worked out from it after further frames have
    // been drawn.
    const App::ItemRect win = rect("shelf.right/#window");
    EXPECT_FLOAT_EQ(a.shelfRects[2][0], win.x0);
    EXPECT_FLOAT_EQ(a.shelfRects[2][3], win.y1);

    // A click on the slider tile pops the slider at the mouse.
    click("shelf.right/test.amount");
    play();
    EXPECT_EQ(a.popId, "test.amount");
    EXPECT_FLOAT_EQ(level, 0.25f);

    // The wheel scrolls it; the offset is clamped to the shelf's limit.
    ImGuiIO& io = ImGui::GetIO();
    a.popId.clear();
    io.AddMousePosEvent((win.x0 + win.x1) / 2, win.y1 - 40);
    // Forty notches are meant to run past the end, so the offset read afterwards is the limit
    // itself. One more notch further down must leave it unchanged.
    for (int i = 0; i < 40; ++i) {
        io.AddMouseWheelEvent(0, -1);
        uiFrame();
    }
    const float limit = a.shelfScroll[2];
    EXPECT_GT(limit, 0);
    EXPECT_EQ(std::fmod(limit, 24.0f), 0);
    EXPECT_EQ(rect("shelf.right/test.b29").visible, 1);
    EXPECT_EQ(rect("shelf.right/test.amount").visible, 0);
    io.AddMouseWheelEvent(0, -1);
    uiFrame();
    uiFrame();
    EXPECT_FLOAT_EQ(a.shelfScroll[2], limit);

    // A shelf squeezed below 4 pixels draws nothing and keeps no slots.
    a.uiScale = 1;
    // uiShelf is called directly here instead of through uiFrame, so the test opens the ImGui
    // frame itself and has to close it with Render below.
    ImGui::NewFrame();
    a.uiShelf(0, 10, 10, 3, 54);
    EXPECT_TRUE(a.shelfSlots[0].empty());
    EXPECT_FALSE(a.itemRects.count("shelf.top/#window"));
    ImGui::Render();
}
