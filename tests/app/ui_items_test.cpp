// Command items: the row label's candidates, the slider's mapping and typed
// values, and buttons and sliders on fixture commands driven by synthetic
// input: customize mode, Ctrl+Alt+click, label faults and the popped item.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/ui_items.h"
#include "ui_window.h"

TEST(RowLabel, FirstCandidateThatFits)
{
    // Seven pixels a character; room A without the icon, B with it.
    const auto width = [](const std::string& t) { return 7.0f * float(t.size()); };
    struct Case
    {
        const char* what;
        const char* full;
        const char* value;
        const char* shortLabel;
        bool icon;
        float A, B;
        const char* text;
        bool withIcon;
    };
    const Case cases[] = {
        {"everything fits: full with the icon", "Draw Size", "", "Size", true, 200, 170, "Draw Size", true},
        {"no room for the icon: full without it", "Draw Size", "", "Size", true, 63, 40, "Draw Size", false},
        {"picker: the value alone with the icon", "Alpha:  Round", "Round", "", true, 80, 50, "Round", true},
        {"the short label with the icon", "Draw Size", "", "Size", true, 60, 30, "Size", true},
        {"nothing fits: the short label, cut", "Draw Size", "", "Size", true, 10, 5, "Size", false},
        {"nothing fits, no short label: the full text", "Draw Size", "", "", true, 10, 5, "Draw Size", false},
        {"no icon: the full text", "Draw Size", "", "Size", false, 70, 0, "Draw Size", false},
        {"no icon: the short label", "Draw Size", "", "Size", false, 40, 0, "Size", false},
        {"no icon, picker: the value before the short label", "Alpha:  Round", "Round", "A", false, 40, 0, "Round",
         false},
    };
    for (const Case& c : cases) {
        const RowLabel got = rowLabel(c.full, c.value, c.shortLabel, c.icon, c.A, c.B, width);
        EXPECT_EQ(got.text, c.text) << c.what;
        EXPECT_EQ(got.icon, c.withIcon) << c.what;
    }
}

TEST(SliderMapping, TravelValuesAndTypedNumbers)
{
    struct Travel
    {
        float t, lo, hi;
        bool log, whole;
        float value;
    };
    const Travel travels[] = {
        {0.5f, 0.01f, 100, true, false, 1},   // logarithmic: the geometric middle
        {0.5f, 0, 100, true, false, 50},      // a minimum of 0 maps linearly
        {0.25f, 0, 10, false, true, 3},       // 2.5 rounds to 3
        {0.24f, 0, 10, false, true, 2},
        {-1, 2, 8, false, false, 2},          // travel clamped
        {2, 2, 8, false, false, 8},
        {1, 0.01f, 100, true, false, 100},
    };
    for (const Travel& c : travels) {
        EXPECT_NEAR(sliderValueAt(c.t, c.lo, c.hi, c.log, c.whole), c.value, 1e-4f) << c.t << " " << c.lo;
        if (!c.whole && c.t >= 0 && c.t <= 1) {
            EXPECT_NEAR(sliderTravel(c.value, c.lo, c.hi, c.log), c.t, 1e-5f) << c.t << " " << c.lo;
        }
    }
    EXPECT_EQ(sliderTravel(5, 3, 3, false), 1);  // an empty range is full

    struct Typed
    {
        const char* text;
        float lo, hi;
        bool whole;
        bool set;
        float value;
    };
    const Typed typed[] = {
        {"2.4", 0, 10, true, true, 2},  {"500", 0, 100, false, true, 100}, {"-3", 0, 100, false, true, 0},
        {"7 mm", 0, 10, false, true, 7}, {"abc", 0, 10, false, false, 0},  {"", 0, 10, false, false, 0},
        {"nan", 0, 10, false, false, 0}, {"inf", 0, 10, false, false, 0},  {"-infinity", 0, 10, false, false, 0},
        {"1e40", 0, 10, false, false, 0},  // overflows to infinity
    };
    for (const Typed& c : typed) {
        float v = -42;
        EXPECT_EQ(typedSliderValue(c.text, c.lo, c.hi, c.whole, v), c.set) << c.text;
        if (c.set) EXPECT_FLOAT_EQ(v, c.value) << c.text;
        else EXPECT_FLOAT_EQ(v, -42) << c.text;
    }
}

namespace
{
class UiItems : public UiWindow
{
protected:
    int runs = 0;       // times the fixture button ran
    float level = 10;   // the fixture slider's value
    float top = 50;     // its maximum at this moment
    int button = -1, slider = -1, logSlider = -1, customize = -1;
    float logValue = 1;

    bool startItems()
    {
        if (!start(1600, 900)) return false;
        scale(1);
        App& a = *app;
        a.add("Test", "Press Me", "Ctrl+K", 0, [this] { ++runs; }, nullptr);
        Command& s = a.addSlider("Test", "Level", [this] { return level; }, [this](float v) { level = v; }, 0, 100,
                                 "%.0f", false, true);
        s.maxFn = [this] { return top; };
        a.addSlider("Test", "Spread", [this] { return logValue; }, [this](float v) { logValue = v; }, 0.01f, 100,
                    "%.2f", true, false);
        a.add("Layout", "Customize", nullptr, 0, [this] { ++runs; }, nullptr);
        a.finishCommands();
        button = a.commandIndex.at("test.press_me");
        slider = a.commandIndex.at("test.level");
        logSlider = a.commandIndex.at("test.spread");
        customize = a.commandIndex.at("layout.customize");
        return true;
    }

    // The fixture items in a window of their own.
    void items()
    {
        App& a = *app;
        ImGui::SetNextWindowPos(ImVec2(400, 300));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("items", nullptr, ImGuiWindowFlags_NoDecoration);
        a.itemButton(a.commands[size_t(button)], ImVec2(200, 24), 0, "t/button", 2, 5, "Mine");
        a.sliderItem(a.commands[size_t(slider)], ImVec2(200, 24), "t/slider", -1, -1, "");
        a.sliderItem(a.commands[size_t(logSlider)], ImVec2(200, 24), "t/log", -1, -1, "");
        a.itemButton(a.commands[size_t(customize)], ImVec2(200, 24), 0, "t/customize", -1, -1, "");
        ImGui::End();
    }
    void frames() { play([this] { items(); }); }
};
}  // namespace

TEST_F(UiItems, ButtonsAndSlidersUnderThePointer)
{
    if (!startItems()) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    uiFrame([this] { items(); });

    // A click runs the button in the next pass of the queue.
    click("t/button");
    frames();
    EXPECT_EQ(runs, 1);

    // A press at the middle of a logarithmic slider sets the geometric middle.
    click("t/log");
    frames();
    EXPECT_NEAR(logValue, 1, 0.02f);

    // Dragged past its end, a slider stops at the maximum of the moment.
    queue("t/slider", -1);
    queue("t/slider", 1);
    queue("t/slider", -1, 0, 3.0f);
    queue("t/slider", 0, 0, 3.0f);
    frames();
    EXPECT_FLOAT_EQ(level, 50);
    top = 80;
    queue("t/slider", 1, 0, 0.9f);
    queue("t/slider", 0, 0, 0.9f);
    frames();
    EXPECT_FLOAT_EQ(level, std::floor(sliderValueAt((0.9f * 200 - 4) / 192, 0, 80, false, false) + 0.5f));

    // A double click asks for a number in the range of the moment; the
    // answer is clamped and rounded, and what is no finite number changes
    // nothing.
    level = 10;
    click("t/slider");
    click("t/slider");
    frames();
    ASSERT_TRUE(a.askDone);
    EXPECT_EQ(a.askTitle, "Level");
    EXPECT_EQ(a.askHint, "A number from 0 to 80");
    const auto answer = a.askDone;
    for (const char* text : {"500", "abc", "nan"}) answer(text);
    EXPECT_FLOAT_EQ(level, 80);
    answer("2.4");
    EXPECT_FLOAT_EQ(level, 2);
}

TEST_F(UiItems, CustomizeModeAndHotkeyClicks)
{
    if (!startItems()) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    uiFrame([this] { items(); });

    // In customize mode a click runs nothing; the press starts a drag that
    // says where the item came from. The customize button stays clickable.
    a.customizing = true;
    queue("t/button", -1);
    queue("t/button", 1);
    for (int i = 0; i < 4; ++i) uiFrame([this] { items(); });
    EXPECT_EQ(a.drag.kind, 1);
    EXPECT_EQ(a.drag.id, "test.press_me");
    EXPECT_EQ(a.drag.shelf, 2);
    EXPECT_EQ(a.drag.place, 5);
    EXPECT_EQ(a.drag.from, "Mine");
    queue("t/button", 0);
    frames();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(a.drag.kind, 0);  // released
    click("t/slider");
    frames();
    EXPECT_FLOAT_EQ(level, 10);
    click("t/customize");
    frames();
    EXPECT_EQ(runs, 1);
    a.customizing = false;

    // Ctrl+Alt+click starts the key capture and neither runs nor moves.
    const int ctrlAlt = 0x1000 | 0x4000;
    click("t/button", ctrlAlt);
    frames();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(a.hotkeyTarget, "test.press_me");
    click("t/slider", ctrlAlt);
    frames();
    EXPECT_FLOAT_EQ(level, 10);
    EXPECT_EQ(a.hotkeyTarget, "test.level");
}

// A tile whose label is wider than its box reports it once per frame, with
// the widths; a fitting one reports nothing.
TEST_F(UiItems, LabelThatDoesNotFitIsReported)
{
    if (!startItems()) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    a.add("Test", "Wide Label", nullptr, 0, nullptr, nullptr);
    a.add("Test", "Ok", nullptr, 0, nullptr, nullptr);
    a.finishCommands();
    a.layout.shelves[0] = {"test.wide_label@44", "test.ok@44"};
    uiFrame();
    uiFrame();
    const float f = std::floor(12.5f * a.uiScale);
    const float need = ImGui::GetFont()->CalcTextSizeA(f, FLT_MAX, 0, "Wide Label").x;
    ASSERT_GT(need, 40.75f);
    char want[160];
    std::snprintf(want, sizeof want, "label cut: shelf.top/test.wide_label \"Wide Label\" (needs %.0f, has 40)", need);
    EXPECT_EQ(std::count(a.faults.begin(), a.faults.end(), std::string(want)), 1) << want;
    for (const std::string& fault : a.faults) EXPECT_EQ(fault.find("test.ok"), std::string::npos) << fault;
}

TEST_F(UiItems, PoppedSlider)
{
    if (!startItems()) GTEST_SKIP() << kNoDisplay;
    App& a = *app;
    uiFrame();
    // Fired near the window's right edge, it stays 2 pixels inside.
    ImGui::GetIO().AddMousePosEvent(1590, 400);
    uiFrame();
    a.fire(a.commands[size_t(slider)]);
    EXPECT_EQ(a.popId, "test.level");
    EXPECT_FLOAT_EQ(a.popPos[0], 1590);
    EXPECT_EQ(level, 10);  // firing it changes nothing
    uiFrame();
    EXPECT_FLOAT_EQ(rect("pop/#window").x1, 1600 - 2);
    EXPECT_FLOAT_EQ(rect("pop/#window").x1 - rect("pop/#window").x0, 290);
    EXPECT_TRUE(a.itemRects.count("pop/test.level"));

    // Outside clicks close it from its third frame on; one on the viewport
    // is kept from the model.
    a.popFrames = 0;
    App::FakeMouse press;
    press.x = 0.5f;
    press.y = 0.5f;
    press.state = 1;
    App::FakeMouse release = press;
    release.state = 0;
    queue("#titlebar", 1);
    queue("#titlebar", 0);
    a.fakeQueue.push_back(press);
    const int undo = int(a.scene.undoStack.size());
    auto viewport = [&] { a.handleViewport(); };
    uiFrame(viewport);
    uiFrame(viewport);
    EXPECT_EQ(a.popId, "test.level");
    uiFrame(viewport);
    EXPECT_EQ(a.popId, "");
    EXPECT_TRUE(a.swallowClick);
    EXPECT_EQ(a.dragMode, 0);
    a.fakeQueue = {release};
    uiFrame(viewport);
    uiFrame(viewport);
    EXPECT_FALSE(a.swallowClick);
    EXPECT_EQ(int(a.scene.undoStack.size()), undo);

    // A popped command that is gone closes.
    a.popId = "no.such";
    uiFrame();
    EXPECT_EQ(a.popId, "");
}
