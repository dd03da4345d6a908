/*
 * Checks how the interface scale is worked out from the window width, the content scale and the
 * user's size setting, and how it reaches the style. The pure functions are checked with tables of
 * inputs and expected values. The App methods are checked for what they store, and the tests that
 * touch the ImGui style create a context first and destroy it at the end.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"

TEST(InterfaceScale, StepRoundsDownWithAnAllowance)
{
    struct Case
    {
        float in, out;
    };
    // Steps are 0.05 apart. 1.23 lies 0.02 under 1.25 and still goes up, while 1.22 lies 0.03
    // under and drops to 1.2.
    const Case cases[] = {{1.0f, 1.0f}, {1.24f, 1.25f}, {1.23f, 1.25f}, {1.22f, 1.2f}, {0.64f, 0.65f},
                          {0.7114583f, 0.7f}, {2.999f, 3.0f}, {1.5f, 1.5f}, {0.8f, 0.8f}, {1.1f, 1.1f}};
    for (const Case& c : cases) EXPECT_NEAR(scaleStep(c.in), c.out, 1e-6) << c.in;
}

TEST(InterfaceScale, FitTable)
{
    struct Case
    {
        float width, content;
        bool sizeSet;
        float size, expected;
    };
    // The base is width / 1920, capped by the content scale, then multiplied by the size if one is
    // set. 1536 gives 0.8, times 0.8 is 0.64, which steps to 0.65, so a set size may go below the
    // 0.8 minimum that holds 1366 up.
    const Case cases[] = {
        {1920, 1, false, 1, 1.0f},     // full HD at content scale 1
        {1366, 1, false, 1, 0.8f},     // 0.7 raised to the minimum
        {3840, 1.5f, false, 1, 1.5f},  // the content scale caps it
        {3840 * 2, 3, true, 1.6f, 3},  // upper clamp
        {1536, 1, true, 0.8f, 0.65f},  // base 0.8 times 0.8, rounded up
        {1920, 1, true, 1.2f, 1.2f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(fittedScale(c.width, c.content, c.sizeSet, c.size), c.expected, 1e-6) << c.width;
    EXPECT_NEAR(startScaleFor(1366, 1), 0.8f, 1e-6);
    EXPECT_NEAR(startScaleFor(7680, 3), 3.0f, 1e-6);
}

TEST(InterfaceScale, FitScaleKeepsScaleUnderMinimumWidthAndResetsLabelWidths)
{
    ImGui::CreateContext();
    App app;
    app.add("File", "Open Project...", nullptr, 0, nullptr, nullptr).labelWidth = 40;
    app.uiScale = 1;

    app.fitScale(150);  // narrower than 200: nothing changes
    EXPECT_EQ(app.uiScale, 1);
    EXPECT_EQ(app.commands[0].labelWidth, 40);

    app.fitScale(1920);  // same scale: nothing changes
    EXPECT_EQ(app.commands[0].labelWidth, 40);

    app.uiSizeSet = true;
    app.uiSize = 1.3f;
    app.fitScale(1920);
    EXPECT_NEAR(app.uiScale, 1.3f, 1e-6);
    // A label width measured at the old scale no longer fits, so a change of scale sets it to -1.
    EXPECT_EQ(app.commands[0].labelWidth, -1);
    EXPECT_NEAR(ImGui::GetStyle().ScrollbarSize, 13.0f, 1e-4);

    app.commands[0].labelWidth = 40;
    app.runMode = true;
    app.fitScale(3840);  // run mode keeps the scale
    EXPECT_NEAR(app.uiScale, 1.3f, 1e-6);
    ImGui::DestroyContext();
}

TEST(InterfaceScale, ApplyStyleSetsMetricsColoursAndFontSize)
{
    ImGui::CreateContext();
    ImGui::GetIO().Fonts->AddFontDefault();  // 13 pixels
    applyStyle(2);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(style.FramePadding.x, 12);
    EXPECT_FLOAT_EQ(style.FramePadding.y, 9);
    EXPECT_FLOAT_EQ(style.ItemSpacing.x, 4);
    EXPECT_FLOAT_EQ(style.WindowRounding, 0);
    EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_NavHighlight].x, 0.93f);
    EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_ButtonActive].y, 0.34f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 2);
    // Applying again starts from the default style, not from the scaled one.
    applyStyle(1);
    // Scaling the already doubled style by 1 would leave the padding at 12.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, 6);
    ImGui::DestroyContext();
}

TEST(InterfaceScale, SetUiSizeRoundsClampsAndRefusesNonFinite)
{
    struct Case
    {
        float in, stored;
    };
    // Sizes are kept within 0.8 to 1.6 in steps of 0.05, so 2.0 is stored as 1.6 and 0.1 as 0.8.
    const Case cases[] = {{1.23f, 1.25f}, {2.0f, 1.6f}, {1.0f, 1.0f}, {0.1f, 0.8f}, {1.15f, 1.15f}};
    for (const Case& c : cases) {
        App app;
        app.runMode = true;
        app.setUiSize(c.in);
        EXPECT_TRUE(app.uiSizeSet);
        EXPECT_NEAR(app.uiSize, c.stored, 1e-6) << c.in;
    }
    App app;
    app.setUiSize(std::nanf(""));
    app.setUiSize(INFINITY);
    EXPECT_FALSE(app.uiSizeSet);
    EXPECT_EQ(app.uiSize, 1);
}

TEST(InterfaceScale, StoredUiSize)
{
    struct Case
    {
        const char* text;
        bool taken;
        float size;
    };
    // Unlike setUiSize, the parser refuses a value out of range instead of clamping it: 1.65 and
    // 0.75, one step outside, are not taken.
    const Case cases[] = {{"0.8", true, 0.8f}, {"1.6", true, 1.6f}, {"1.15", true, 1.15f},
                          {"1.7", false, 0},   {"0.5", false, 0},   {"0.75", false, 0},
                          {"1.65", false, 0},  {"word", false, 0},  {"", false, 0},
                          {"nan", false, 0},   {"inf", false, 0},   {"-nan", false, 0}};
    for (const Case& c : cases) {
        float size = 1;
        EXPECT_EQ(parseUiSize(c.text, size), c.taken) << c.text;
        if (c.taken) {
            EXPECT_NEAR(size, c.size, 1e-6) << c.text;
        }
    }
}
