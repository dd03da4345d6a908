// "Unsaved changes": a close after an edit opens it, Go back keeps the
// document, Discard changes runs the held action past the check.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "tests/test_ui.h"

namespace
{
struct PopupApp
{
    testui::Context ui{1000, 700};
    App app;

    PopupApp()
    {
        app.scene.modified = 1;
        app.configGiven = true;  // no welcome window over the test's own
    }

    void frame()
    {
        ImGui::NewFrame();
        app.uiPopups();
        ImGui::EndFrame();
    }
    ImGuiWindow* window() { return ImGui::FindWindowByName("Unsaved changes"); }
    bool open() { return ImGui::IsPopupOpen("Unsaved changes", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }
    // The middle of the n-th button (0 Go back, 1 Discard changes) of the
    // window's one row of buttons below the text line.
    ImVec2 button(int n)
    {
        const ImGuiWindow* w = window();
        const ImGuiStyle& style = ImGui::GetStyle();
        const float y = w->DC.CursorStartPos.y + ImGui::GetFontSize() + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2;
        const float x = w->DC.CursorStartPos.x + 85 + float(n) * (170 + style.ItemSpacing.x);
        return ImVec2(x, y);
    }
    void click(ImVec2 at)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(at.x, at.y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
        frame();
    }
    void key(ImGuiKey k)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(k, true);
        frame();
        io.AddKeyEvent(k, false);
        frame();
    }
};
}  // namespace

TEST(UnsavedChanges, ACloseAfterAnEditAsksAndGoBackKeepsTheDocument)
{
    for (bool byKey : {true, false}) {
        PopupApp p;
        p.app.ifSaved([&] { p.app.quit = true; });
        p.frame();
        p.frame();
        ASSERT_TRUE(p.open());
        EXPECT_FALSE(p.app.openUnsaved);
        // Centred on the display.
        const ImGuiWindow* w = p.window();
        ASSERT_NE(w, nullptr);
        EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 500, 1);
        EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 350, 1);
        if (byKey) p.key(ImGuiKey_Escape);
        else p.click(p.button(0));
        EXPECT_FALSE(p.open()) << byKey;
        EXPECT_FALSE(p.app.quit);
        EXPECT_FALSE(p.app.unsavedAction);
        EXPECT_TRUE(p.app.hasUnsavedChanges());
    }
}

TEST(UnsavedChanges, DiscardRunsTheActionPastTheCheckAndKeepsTheFlag)
{
    PopupApp p;
    bool sawChanges = false;
    // The action checks again, as a close would: it proceeds, while the
    // changes still count as unsaved until something replaces the document.
    p.app.ifSaved([&] {
        sawChanges = p.app.hasUnsavedChanges();
        p.app.ifSaved([&] { p.app.quit = true; });
    });
    p.frame();
    p.frame();
    ASSERT_TRUE(p.open());
    p.click(p.button(1));
    EXPECT_FALSE(p.open());
    EXPECT_TRUE(sawChanges);
    EXPECT_TRUE(p.app.quit);
    EXPECT_FALSE(p.app.unsavedAction);
    EXPECT_FALSE(p.app.openUnsaved);
    EXPECT_TRUE(p.app.hasUnsavedChanges());
    // Past the answer the guard holds again.
    p.app.quit = false;
    p.app.ifSaved([&] { p.app.quit = true; });
    EXPECT_FALSE(p.app.quit);
    EXPECT_TRUE(p.app.openUnsaved);
}

TEST(UnsavedChanges, DiscardThenCancelKeepsTheWorkGuarded)
{
    PopupApp p;
    p.app.doOpen();
    p.frame();
    p.frame();
    ASSERT_TRUE(p.open());
    EXPECT_FALSE(p.app.openAsk);
    p.click(p.button(1));
    // The open prompt took its place; Escape cancels it.
    EXPECT_EQ(p.app.askTitle, "Open Daskolin Project");
    const ImGuiContext& g = *GImGui;
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    ASSERT_NE(g.OpenPopupStack[0].Window, nullptr);
    EXPECT_STREQ(g.OpenPopupStack[0].Window->Name, "Daskolin##ask");
    p.key(ImGuiKey_Escape);
    p.frame();
    EXPECT_FALSE(p.open());
    EXPECT_TRUE(p.app.hasUnsavedChanges());
    // A close now asks again instead of quitting.
    p.app.ifSaved([&] { p.app.quit = true; });
    EXPECT_FALSE(p.app.quit);
    EXPECT_TRUE(p.app.openUnsaved);
}
