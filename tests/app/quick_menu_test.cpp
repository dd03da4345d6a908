// The quick menu in a headless interface frame: the search's words, the
// result list and its highlight, Enter, the picker buttons and sliders,
// closing by Escape and by a click outside, placement, and no hotkeys while
// it is open.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/popups.h"
#include "tests/app/picker_app.h"

using pickertest::PickerApp;

namespace
{
struct QuickApp : PickerApp
{
    // Opens the menu as the Quick Menu command does, pointer at (x, y).
    void openQuick(float x = 800, float y = 450)
    {
        pointer(x, y);
        frame();
        app.quickOpen = true;
        app.quickPos = {x, y};
        app.quickFrames = 0;
        app.quickQuery.fill(0);
        app.quickPick = 0;
        frames(3);
    }
    // Characters typed into the box once it has the keys again.
    void type(const char* text)
    {
        frames(2);
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    std::vector<int> results(const char* query) { return quickSearch(app.commands, query, false); }
};

std::vector<int> builtCommands(const std::vector<Command>& commands)
{
    std::vector<int> out;
    for (size_t i = 0; i < commands.size(); ++i)
        if (!commands[i].placeholder) out.push_back(int(i));
    return out;
}
}  // namespace

TEST(QuickMenu, SearchWords)
{
    QuickApp q;
    const std::vector<Command>& all = q.app.commands;
    ASSERT_TRUE(std::any_of(all.begin(), all.end(), [](const Command& c) { return c.placeholder; }));

    // Word order and case do not matter; a word may sit inside a longer one.
    EXPECT_EQ(q.results("size draw"), q.results("draw size"));
    EXPECT_EQ(q.results("DRAW"), q.results("draw"));
    const std::vector<int> draw = q.results("draw"), raw = q.results("raw");
    EXPECT_FALSE(draw.empty());
    EXPECT_TRUE(std::includes(raw.begin(), raw.end(), draw.begin(), draw.end()));
    // Blanks, tabs and line breaks only: every built command in order.
    for (const char* blanks : {"  ", "\t", " \n "}) EXPECT_EQ(q.results(blanks), builtCommands(all)) << blanks;

    // A word only in the palette name or only in the section finds every
    // command filed there.
    struct Filed
    {
        const char* word;
        bool bySection;
        const char* value;
    };
    for (const Filed& f : {Filed{"brush", false, "Brush"}, Filed{"stamps", true, "Stamps"}}) {
        const std::vector<int> got = q.results(f.word);
        for (size_t i = 0; i < all.size(); ++i) {
            const Command& c = all[i];
            if (c.placeholder || (f.bySection ? c.section : c.menu) != f.value) continue;
            EXPECT_TRUE(std::binary_search(got.begin(), got.end(), int(i))) << f.word << ": " << c.id;
        }
    }
    for (const char* query : {"draw", "  ", "stroke"})
        for (int i : q.results(query)) EXPECT_FALSE(all[size_t(i)].placeholder) << query;
    EXPECT_TRUE(q.results("nothingmatchesthis").empty());
}

TEST(QuickMenu, ResultRowsHighlightAndEnter)
{
    QuickApp q;
    App& a = q.app;
    int ran = -1;
    for (int i = 0; i < 12; ++i)
        a.add("Test", ("Zqx Tool " + std::to_string(i)).c_str(), nullptr, 0, [&ran, i] { ran = i; }, nullptr);
    a.finishCommands();

    q.openQuick();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);  // the box has the keys
    // Enter with an empty box does nothing.
    q.key(ImGuiKey_Enter);
    EXPECT_TRUE(a.quickOpen);
    EXPECT_EQ(ran, -1);

    q.type("zqx");
    ASSERT_EQ(std::string(a.quickQuery.data()), "zqx");
    const ImGuiWindow* res = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string(w->Name).find("##res") != std::string::npos) res = w;
    ASSERT_NE(res, nullptr);
    const float rowH = ImGui::GetTextLineHeightWithSpacing();
    EXPECT_NEAR(res->Size.y, 6 + 9 * rowH, 1);  // nine rows show

    for (int i = 0; i < 11; ++i) q.key(ImGuiKey_DownArrow);
    EXPECT_EQ(a.quickPick, 11);
    EXPECT_GT(res->Scroll.y, 0);  // scrolled to the last
    q.key(ImGuiKey_DownArrow);
    EXPECT_EQ(a.quickPick, 11);  // clamped
    q.key(ImGuiKey_UpArrow);
    EXPECT_EQ(a.quickPick, 10);
    // Editing the text moves the highlight back to the first row.
    q.type(" ");
    EXPECT_EQ(a.quickPick, 0);
    q.key(ImGuiKey_DownArrow);
    q.key(ImGuiKey_DownArrow);
    q.key(ImGuiKey_Enter);
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(a.quickOpen);

    // Enter on "No tool matches that" does nothing.
    q.openQuick();
    q.type("nothingmatchesthis");
    q.key(ImGuiKey_Enter);
    EXPECT_TRUE(a.quickOpen);
    EXPECT_EQ(ran, 2);
}

TEST(QuickMenu, PickerButtonsAndSliders)
{
    QuickApp q;
    App& a = q.app;
    q.openQuick();
    for (const char* id : {"brush.draw_size", "brush.intensity", "brush.focal_shift"})
        EXPECT_TRUE(a.itemRects.count(std::string("quick/") + id)) << id;
    for (const char* id : {"brush.pick_brush", "stroke.pick_stroke", "alpha.pick_alpha", "texture.pick_texture",
                           "material.pick_material", "color.pick_color"})
        EXPECT_TRUE(a.itemRects.count(std::string("quick/") + id)) << id;
    EXPECT_TRUE(a.itemRects.count("quick/#search"));

    // Dragging a slider leaves the menu open.
    const auto& slider = a.itemRects.at("quick/brush.draw_size");
    const float before = a.drawSize;
    ImGuiIO& io = ImGui::GetIO();
    q.pointer(slider.x0 + 10, (slider.y0 + slider.y1) / 2);
    q.frame();
    io.AddMouseButtonEvent(0, true);
    q.frame();
    q.pointer(slider.x1 - 10, (slider.y0 + slider.y1) / 2);
    q.frame();
    io.AddMouseButtonEvent(0, false);
    q.frame();
    EXPECT_NE(a.drawSize, before);
    EXPECT_TRUE(a.quickOpen);
    q.frames(3);  // the box takes the keys again
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);

    // A picker button opens its picker and closes the menu.
    const ImVec2 pick = q.at("quick/brush.pick_brush");
    q.click(pick.x, pick.y);
    EXPECT_FALSE(a.quickOpen);
    EXPECT_EQ(a.pickerKind, "brush");
}

TEST(QuickMenu, ClosingPlacementAndNoHotkeys)
{
    // A press outside in the first two frames keeps it; later it closes it
    // and the viewport ignores the press.
    for (int before = 0; before <= 3; ++before) {
        QuickApp q;
        q.pointer(20, 20);
        q.frame();
        q.app.quickOpen = true;
        q.app.quickPos = {1000, 600};
        q.app.quickFrames = 0;
        q.frames(before);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        q.frame();
        const bool closes = before >= 2;
        EXPECT_EQ(q.app.quickOpen, !closes) << before;
        EXPECT_EQ(q.app.pressTaken, closes) << before;
    }
    {
        // No hotkey fires while it is open: F2 and B leave the open picker as
        // it is; Escape closes the menu.
        QuickApp q;
        q.open("alpha");
        q.openQuick();
        q.key(ImGuiKey_F2);
        q.key(ImGuiKey_B);
        EXPECT_EQ(q.app.pickerKind, "alpha");
        EXPECT_TRUE(q.app.quickOpen);
        q.key(ImGuiKey_Escape);
        EXPECT_FALSE(q.app.quickOpen);
    }
    struct Place
    {
        float x, y, px, py;
    };
    for (const Place& p : {Place{800, 450, 635, 426}, Place{1590, 890, 1600 - 330 - 2, 600}, Place{0, 0, 2, 2}}) {
        QuickApp q;
        q.openQuick(p.x, p.y);
        const ImGuiWindow* w = q.window("##quick");
        ASSERT_NE(w, nullptr);
        EXPECT_NEAR(w->Pos.x, p.px, 1) << p.x;
        EXPECT_NEAR(w->Pos.y, p.py, 1) << p.y;
        EXPECT_NEAR(w->Size.x, 330, 1);
    }
}
