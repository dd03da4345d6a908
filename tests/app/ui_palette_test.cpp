// Palette bodies on a fixture palette drawn in a window of its own: the two
// column flow, folding sections and their second names, cells and their fit
// pass, culling at the window's edges, widgets and custom menus.
#include <imgui.h>

#include <cmath>

#include "app/ui_palette.h"
#include "ui_window.h"

TEST(CellFit, CellsThatLackRoomBorrowFromTheirNeighbours)
{
    struct Case
    {
        const char* what;
        int n;
        float xs[4], ws[4], lw[4];
        float wantX[4], wantW[4];
    };
    const Case cases[] = {
        // need 61 for 40: 21 over; the two others have 48 slack each and
        // give 10.5 each, the fraction carried to the next cell.
        {"one lacks, two give", 3, {0, 42, 144}, {40, 100, 100}, {50, 20, 20}, {0, 63, 154}, {61, 89, 90}},
        {"everything fits", 3, {0, 42, 144}, {40, 100, 100}, {20, 20, 20}, {0, 42, 144}, {40, 100, 100}},
        {"too little slack: as designed", 2, {0, 48}, {46, 46}, {60, 30}, {0, 48}, {46, 46}},
        {"x going back: as designed", 2, {48, 0}, {40, 100}, {50, 20}, {48, 0}, {40, 100}},
        {"a single cell: as designed", 1, {0}, {40}, {80}, {0}, {40}},
    };
    for (const Case& c : cases) {
        float xs[4], ws[4];
        std::copy(c.xs, c.xs + 4, xs);
        std::copy(c.ws, c.ws + 4, ws);
        fitCells(xs, ws, c.lw, c.n, 1, 22);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_FLOAT_EQ(xs[i], c.wantX[i]) << c.what << " #" << i;
            EXPECT_FLOAT_EQ(ws[i], c.wantW[i]) << c.what << " #" << i;
        }
    }
}

namespace
{
class UiBody : public UiWindow
{
protected:
    float windowH = 600;
    int widgetDraws = 0;

    // Registers fixture commands and files them into the palette "Test".
    bool startBody()
    {
        if (!start(1600, 900)) return false;
        scale(1);
        App& a = *app;
        struct Row
        {
            const char* label;
            int kind;
            const char* group;
            const char* subgroup;
            int line;
            float x, w, h;
        };
        const Row rows[] = {
            {"A", kButton, "", "", -1, 0, 0, 0},
            {"B", kButton, "", "", -1, 0, 0, 0},
            {"A Much Longer Row Label", kButton, "", "", -1, 0, 0, 0},
            {"C", kButton, "", "", -1, 0, 0, 0},
            {"Level", kSlider, "", "", -1, 0, 0, 0},
            {"D", kButton, "", "", -1, 0, 0, 0},
            {"E", kButton, "Sec", "", -1, 0, 0, 0},
            {"F", kButton, "Sec", "Sub", -1, 0, 0, 0},
            {"G1", kButton, "Cells", "", 0, 0, 62, 22},
            {"G2", kButton, "Cells", "", 0, 64, 62, 22},
            {"G3", kButton, "Cells", "", 0, 128, 62, 30},
            {"H", kButton, "Cells", "", -1, 0, 0, 0},
        };
        std::vector<App::PalRow>& filed = a.palRows["Test"];
        for (const Row& r : rows) {
            if (r.kind == kSlider) a.addSlider("Test", r.label, nullptr, nullptr, 0, 1, "%.2f", false, false);
            else a.add("Test", r.label, nullptr, 0, nullptr, nullptr);
            App::PalRow p;
            p.command = int(a.commands.size()) - 1;
            p.group = r.group;
            p.subgroup = r.subgroup;
            p.path = r.label;
            p.row = r.line;
            p.x = r.x;
            p.width = r.w;
            p.height = r.h;
            filed.push_back(p);
        }
        // Nine cells on one line: two runs, the second going on on the line.
        for (int i = 0; i < 9; ++i) {
            a.add("Test", ("N" + std::to_string(i)).c_str(), nullptr, 0, nullptr, nullptr);
            App::PalRow p;
            p.command = int(a.commands.size()) - 1;
            p.path = "N" + std::to_string(i);
            p.row = 0;
            p.x = float(i) * 20;
            p.width = 18;
            p.height = 22;
            a.palRows["Nine"].push_back(p);
        }
        a.addWidget("Test", "Gauge", [this](float width) {
            ++widgetDraws;
            ImGui::Dummy(ImVec2(width, 60));
        });
        // Six short rows, the widget, one more row.
        const int first = a.palRows["Test"][0].command;  // the button "A"
        for (int i = 0; i < 8; ++i) {
            App::PalRow p;
            p.command = i == 6 ? int(a.commands.size()) - 1 : first;
            p.path = i == 6 ? "Gauge" : "Top " + std::to_string(i);
            a.palRows["Widgets"].push_back(p);
        }
        a.finishCommands();
        return true;
    }

    // The palette's body in a window of height windowH.
    void body(const char* palette)
    {
        ImGui::SetNextWindowPos(ImVec2(400, 100));
        ImGui::SetNextWindowSize(ImVec2(220, windowH));
        ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Indent(15);
        app->paletteBody(palette, 190, "T");
        ImGui::Unindent(15);
        ImGui::End();
    }
    void frame(const char* palette = "Test") { uiFrame([this, palette] { body(palette); }); }
};
}  // namespace

TEST_F(UiBody, FlowSectionsAndCells)
{
    if (!startBody()) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    frame();
    frame();
    const float x0 = rect("T/A").x0;
    // Two short rows share a line; a wide row starts a new one and resets
    // the pairing; a slider takes the width.
    EXPECT_FLOAT_EQ(rect("T/B").y0, rect("T/A").y0);
    EXPECT_GT(rect("T/B").x0, x0 + 90);
    EXPECT_GT(rect("T/A Much Longer Row Label").y0, rect("T/A").y0);
    EXPECT_FLOAT_EQ(rect("T/A Much Longer Row Label").x1 - x0, 190);
    EXPECT_FLOAT_EQ(rect("T/C").x0, x0);
    EXPECT_GT(rect("T/Level").y0, rect("T/C").y0);
    EXPECT_FLOAT_EQ(rect("T/Level").x1 - x0, 190);
    EXPECT_FLOAT_EQ(rect("T/D").x0, x0);
    EXPECT_GT(rect("T/D").y0, rect("T/Level").y0);

    // Sections start folded: the header is there, the rows are not.
    EXPECT_TRUE(a.itemRects.count("T/#section:Sec"));
    EXPECT_FALSE(a.itemRects.count("T/E"));
    EXPECT_FALSE(a.itemRects.count("T/G1"));
    click("T/#section:Sec");
    play([this] { body("Test"); });
    EXPECT_TRUE(a.layout.sections.at("Test/Sec"));
    EXPECT_TRUE(a.itemRects.count("T/E"));
    // Second names: the section, the subsection and the full label.
    EXPECT_FLOAT_EQ(rect("T/Sec/E").y0, rect("T/E").y0);
    EXPECT_FLOAT_EQ(rect("T/Sec/Sub/F").y0, rect("T/F").y0);
    EXPECT_FALSE(a.itemRects.count("T/Sec/F"));

    // Cells: at their x and width scaled by width / 190, one line.
    a.layout.sections["Test/Cells"] = true;
    frame();
    EXPECT_FLOAT_EQ(rect("T/G1").x0, x0);
    EXPECT_FLOAT_EQ(rect("T/G2").x0, x0 + 64);
    EXPECT_FLOAT_EQ(rect("T/G3").x0, x0 + 128);
    EXPECT_FLOAT_EQ(rect("T/G2").y0, rect("T/G1").y0);
    EXPECT_FLOAT_EQ(rect("T/G3").y1 - rect("T/G3").y0, 30);
    EXPECT_FLOAT_EQ(rect("T/G1").x1 - rect("T/G1").x0, 62);
    EXPECT_GT(rect("T/H").y0, rect("T/G3").y0);
    // In customize mode they turn into ordinary rows, each to be grabbed.
    a.customizing = true;
    frame();
    EXPECT_FLOAT_EQ(rect("T/G1").y1 - rect("T/G1").y0, ImGui::GetFrameHeight());
    EXPECT_FLOAT_EQ(rect("T/G3").y1 - rect("T/G3").y0, ImGui::GetFrameHeight());
    a.customizing = false;

    // Nine cells on a line: the ninth starts a run of its own and goes on
    // on the same line at its own x.
    frame("Nine");
    for (int i = 0; i < 9; ++i) {
        const App::ItemRect r = rect("T/N" + std::to_string(i));
        EXPECT_FLOAT_EQ(r.x0, x0 + 20 * i) << i;
        EXPECT_FLOAT_EQ(r.y0, rect("T/N0").y0) << i;
    }
}

TEST_F(UiBody, RowsOutOfViewLeaveBlanks)
{
    if (!startBody()) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    a.layout.sections["Test/Sec"] = a.layout.sections["Test/Cells"] = true;
    // A window that cuts the palette after a few rows.
    windowH = 100;
    frame();
    frame();
    EXPECT_TRUE(a.itemRects.count("T/A"));
    EXPECT_FALSE(a.itemRects.count("T/H"));
    for (const std::string& f : a.faults) EXPECT_EQ(f.find("cut off: T/"), std::string::npos) << f;
    // While a script drives the interface the blanks are registered out of
    // sight, with their second names.
    a.scrollRequest = true;
    frame();
    ASSERT_TRUE(a.itemRects.count("T/H"));
    EXPECT_EQ(rect("T/H").visible, 0);
    EXPECT_EQ(rect("T/Sec/E").visible, 0);
    a.scrollRequest = false;
    // Drawing everything draws them as items, still out of sight.
    a.drawAll = true;
    frame();
    EXPECT_TRUE(a.itemRects.count("T/H"));
    EXPECT_EQ(rect("T/H").visible, 0);
    a.drawAll = false;

    // A widget's height is kept from its last full drawing; cut by the
    // window's edge it becomes a blank of that height.
    windowH = 600;
    frame("Widgets");
    ASSERT_EQ(widgetDraws, 1);
    EXPECT_FLOAT_EQ(a.widgetHeights.at("T/Gauge"), 60);
    const float top = rect("T/Gauge").y0 - 100;
    windowH = top + 30;  // its top 30 inside the window
    frame("Widgets");
    EXPECT_EQ(widgetDraws, 1);
    EXPECT_EQ(rect("T/Gauge").visible, 0);
    EXPECT_FLOAT_EQ(rect("T/Gauge").y1 - rect("T/Gauge").y0, 60);
    // Wholly out of the window it is drawn as usual.
    windowH = top - 30;
    frame("Widgets");
    EXPECT_EQ(widgetDraws, 2);
}

TEST_F(UiBody, CustomMenusAndEmptyPalettes)
{
    if (!startBody()) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    // A custom menu named like a palette shows its own items, by label;
    // ids that name no command are skipped.
    a.layout.menus.push_back({"Test", {"test.c", "no.such", "test.level"}});
    frame();
    frame();
    EXPECT_TRUE(a.itemRects.count("T/C"));
    EXPECT_TRUE(a.itemRects.count("T/Level"));
    EXPECT_FALSE(a.itemRects.count("T/A"));
    EXPECT_FALSE(a.itemRects.count("T/no.such"));
    // In customize mode a press on its row starts a drag out of that menu.
    a.customizing = true;
    queue("T/C", -1);
    queue("T/C", 1);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(a.drag.kind, 1);
    EXPECT_EQ(a.drag.from, "Test");
    queue("T/C", 0);
    play([this] { body("Test"); });
    a.customizing = false;

    // Empty custom menus and unknown palettes register no rows.
    a.layout.menus[0].items.clear();
    frame();
    frame("No Such");
    for (const auto& [name, r] : a.itemRects) EXPECT_NE(name.rfind("T/", 0), 0u) << name;

    // A section name wider than its header is reported, not shortened.
    App::PalRow row = a.palRows["Nine"][0];
    row.group = "A Section Name Far Too Long For Its Header Button";
    row.row = -1;
    a.palRows["Long"] = {row};
    frame("Long");
    EXPECT_NE(std::find(a.faults.begin(), a.faults.end(), "label cut: T/#section:" + row.group), a.faults.end());
}
