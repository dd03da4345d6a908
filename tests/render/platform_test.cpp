#include <gtest/gtest.h>

#include "render/platform.h"

using platform::Hit;

TEST(Platform, TitleBarHitTestTable)
{
    // A 800 x 600 client area, title bar 30 high, interface controls over [100, 700).
    struct Case
    {
        int x, y;
        bool maximised;
        Hit expected;
    };
    const Case cases[] = {
        {0, 0, false, Hit::topLeft},       {5, 5, false, Hit::topLeft},     {6, 5, false, Hit::top},
        {794, 0, false, Hit::topRight},    {793, 3, false, Hit::top},       {0, 594, false, Hit::bottomLeft},
        {799, 599, false, Hit::bottomRight}, {2, 300, false, Hit::left},    {797, 300, false, Hit::right},
        {400, 597, false, Hit::bottom},    {400, 3, false, Hit::top},       {50, 10, false, Hit::caption},
        {99, 29, false, Hit::caption},     {100, 10, false, Hit::client},   {699, 10, false, Hit::client},
        {700, 10, false, Hit::caption},    {400, 30, false, Hit::client},   {400, 300, false, Hit::client},
        // Maximised: no resize borders; above the client area is client.
        {0, 0, true, Hit::caption},        {400, 2, true, Hit::client},     {50, 2, true, Hit::caption},
        {50, -3, true, Hit::client},       {799, 599, true, Hit::client},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::hitTest(c.x, c.y, 800, 600, c.maximised, 30, 100, 700), c.expected)
            << c.x << "," << c.y << (c.maximised ? " maximised" : "");

    // Without a title bar no point is caption.
    for (int x : {10, 50, 400, 790})
        EXPECT_EQ(platform::hitTest(x, 10, 800, 600, true, 0, 100, 700), Hit::client) << x;
}

TEST(Platform, StoredTitleBarAreaAndLinuxDefaults)
{
    platform::titleBarArea(24, 10, 20);
    EXPECT_EQ(platform::hitTest(5, 12, 800, 600, true), Hit::caption);
    EXPECT_EQ(platform::hitTest(15, 12, 800, 600, true), Hit::client);
    platform::titleBarArea(0, 0, 0);

    EXPECT_TRUE(platform::nativeDialogs());
    EXPECT_EQ(platform::fileDialog(true, "Save", "All\0*.*\0", "obj"), "");
    EXPECT_FALSE(platform::penActive());
    EXPECT_EQ(platform::penPressure(), 1.0f);
}
