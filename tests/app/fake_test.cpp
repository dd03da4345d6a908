// Playing queued synthetic events, one per frame.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"

namespace
{
// Gives a test a bare ImGui context that starts no frame, so the input events playFake queues stay
// in InputEventsQueue for the test to read. Declared before the App, it is destroyed after it.
struct Ui
{
    Ui() { ImGui::CreateContext(); }
    ~Ui() { ImGui::DestroyContext(); }
    static ImVector<ImGuiInputEvent>& events() { return ImGui::GetCurrentContext()->InputEventsQueue; }
};

App::FakeMouse record(const char* target, int state)
{
    App::FakeMouse r;
    r.target = target;
    r.state = state;
    return r;
}
}  // namespace

TEST(SyntheticInput, MissingTargetFailsInTheNinetiethFrame)
{
    Ui ui;
    App app;
    app.fakeQueue.push_back(record("brush/Clay", 1));
    app.fakeQueue.push_back(record("", 0));
    // Frames 1 to 89 only wait, and the record stays at the front. The 90th call below gives up
    // and drops the whole queue, the release record behind it included, since a release without
    // its press would be pointless.
    for (int frame = 1; frame < 90; ++frame) {
        app.playFake();
        ASSERT_EQ(app.fakeQueue.size(), 2u) << frame;
        EXPECT_TRUE(app.fakeWaited);
    }
    EXPECT_EQ(app.fakeWaitName, "brush/Clay");
    app.playFake();
    EXPECT_TRUE(app.fakeQueue.empty());
    EXPECT_EQ(app.fakeError, "\"brush/Clay\" never showed on screen");
    EXPECT_EQ(app.scene.status, app.fakeError);
}

TEST(SyntheticInput, TargetThatAppearsLateGetsRestingFramesFirst)
{
    Ui ui;
    App app;
    app.fakeQueue.push_back(record("shelf.top/#window", 1));
    app.playFake();  // not registered yet: waits
    app.itemRects["shelf.top/#window"] = {10, 20, 30, 40, 1};
    app.playFake();  // found after a wait: 14 moves to the target go first
    // Fourteen moves plus the press itself make 15 records. The press has its wait count back at
    // 0, so a later wait would start afresh.
    ASSERT_EQ(app.fakeQueue.size(), 15u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(app.fakeQueue[i].state, -1);
    EXPECT_EQ(app.fakeQueue[14].state, 1);
    EXPECT_EQ(app.fakeQueue[14].waited, 0);
    for (int i = 0; i < 15; ++i) app.playFake();
    EXPECT_TRUE(app.fakeQueue.empty());
    EXPECT_FLOAT_EQ(app.fakePointer[0], 20);  // the middle of the rectangle
    EXPECT_FLOAT_EQ(app.fakePointer[1], 30);
    const ImGuiInputEvent& last = Ui::events().back();
    EXPECT_EQ(last.Type, ImGuiInputEventType_MouseButton);
    EXPECT_TRUE(last.MouseButton.Down);
}

TEST(SyntheticInput, ViewportPointsKeysAndHeldModifiers)
{
    Ui ui;
    App app;
    app.viewRect = {100, 50, 800, 600};
    App::FakeMouse settle = record("#settle", -1);
    settle.x = settle.y = 0.5f;
    settle.mods = 0x1000;
    app.fakeQueue.push_back(settle);
    App::FakeMouse key;
    key.key = ImGuiKey_Z;
    key.state = 1;
    key.mods = 0x1000;
    app.fakeQueue.push_back(key);

    app.playFake();
    // viewRect holds a corner and a size, unlike the two corners in itemRects: 100 + 0.5 * 800 =
    // 500 and 50 + 0.5 * 600 = 350.
    EXPECT_FLOAT_EQ(app.fakePointer[0], 500);
    EXPECT_FLOAT_EQ(app.fakePointer[1], 350);
    EXPECT_EQ(app.fakeMods, 0x1000);
    int mark = Ui::events().Size;

    app.playFake();  // the pointer stays where the last record put it
    ASSERT_GT(Ui::events().Size, mark);
    EXPECT_EQ(Ui::events().back().Type, ImGuiInputEventType_Key);
    EXPECT_EQ(Ui::events().back().Key.Key, ImGuiKey_Z);
    EXPECT_TRUE(Ui::events().back().Key.Down);
    mark = Ui::events().Size;

    // The exact size check shows that the Ctrl release is the one event an empty queue adds here.
    app.playFake();  // empty queue: the held Ctrl is released
    EXPECT_EQ(app.fakeMods, 0);
    ASSERT_EQ(Ui::events().Size, mark + 1);
    EXPECT_EQ(Ui::events()[mark].Key.Key, ImGuiMod_Ctrl);
    EXPECT_FALSE(Ui::events()[mark].Key.Down);
}

TEST(SyntheticInput, ScrolledAwayTargetScrollsItsPaletteEveryFourthFrame)
{
    Ui ui;
    App app;
    app.itemRects["Brush/#window"] = {0, 0, 200, 400, 1};
    // The last field is 0 for the target and 1 for its window. The target's middle, y 510, lies
    // below the window's bottom edge at 400, so the palette has to scroll first.
    app.itemRects["Brush/Clay"] = {10, 500, 190, 520, 0};
    app.fakeQueue.push_back(record("Brush/Clay", 1));
    int wheels = 0;
    for (int frame = 0; frame < 8; ++frame) {
        // No ImGui frame consumes the events, so they are cleared before each call; otherwise one
        // wheel event would be counted again in later frames.
        Ui::events().clear();
        app.playFake();
        for (const ImGuiInputEvent& e : Ui::events())
            if (e.Type == ImGuiInputEventType_MouseWheel) {
                ++wheels;
                EXPECT_EQ(e.MouseWheel.WheelY, -1);  // the target lies below the middle
            }
    }
    // One wheel event in four frames gives 2 in 8, while every one of the 8 frames counts as
    // waited.
    EXPECT_EQ(wheels, 2);
    EXPECT_EQ(app.fakeQueue.front().waited, 8);
}
