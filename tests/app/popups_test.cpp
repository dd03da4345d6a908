// The popups driven by synthetic records on a started app: the ask prompt,
// Quick Search and its matching, and the script windows' size.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/popups.h"
#include "ui_window.h"

namespace
{
// Each windowed test raises a popup through a request flag or an ask call, gives it two frames to
// appear, then feeds it keys and text and checks the top popup, the buffers and the callbacks.
// key() and type() play their records before returning, so state can be checked right after them.
// The matching behind Quick Search is also tested alone on a small command table, without a
// window.
struct Popups : UiWindow
{
    void key(ImGuiKey k)
    {
        // Press and release are separate records, so the same key sent twice counts as two
        // presses.
        for (int state : {1, 0}) {
            App::FakeMouse r;
            r.key = int(k);
            r.state = state;
            app->fakeQueue.push_back(r);
        }
        play();
    }
    void type(const std::string& text)
    {
        App::FakeMouse r;
        r.text = text;
        app->fakeQueue.push_back(r);
        play();
    }
    ImVec2 windowSize(const char* name) const
    {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        // A missing window gives -1, -1, which fails the size checks without a null being read.
        // ImGui also finds windows that have closed, so topPopup() is what tells whether one is
        // open.
        return w ? w->Size : ImVec2(-1, -1);
    }
};

Command command(const char* menu, const char* section, const char* label, const char* shortLabel,
                bool placeholder = false)
{
    Command c;
    c.menu = menu;
    c.section = section;
    c.label = label;
    c.shortLabel = shortLabel;
    c.placeholder = placeholder;
    return c;
}
}  // namespace

TEST(QuickSearch, EveryWordSomewhereBuiltFirst)
{
    const std::vector<Command> commands = {
        command("Brush", "", "Mask Pen", ""),             // 0
        command("Masking", "Brush", "Clear", ""),         // 1: words over menu and section
        command("Brush", "", "Clay", "mask"),             // 2: the short label counts
        command("Tool", "", "Brush Mask Later", "", true),  // 3: a placeholder, listed last
        command("Brush", "", "Standard", ""),             // 4
        command("Mask", "", "Invert", ""),                // 5
    };
    struct Case
    {
        const char* query;
        // Indices into commands, in the order the results must come.
        std::vector<int> found;
    };
    // For "mask brush", 0 has Brush as menu and Mask in its label, 1 finds mask inside Masking, 2
    // has it as short label, and 3 matches but goes last as a placeholder; 4 lacks mask and 5
    // lacks brush. Case and extra blanks don't count, but each word must occur unbroken, so
    // "brushmask" finds nothing.
    const Case cases[] = {
        {"", {0, 1, 2, 4, 5, 3}},
        {"   ", {0, 1, 2, 4, 5, 3}},
        {"mask brush", {0, 1, 2, 3}},
        {"  MASK   Brush ", {0, 1, 2, 3}},
        {"brushmask", {}},
        {"stand", {4}},
        {"k p", {0}},
        {"later", {3}},
        {"nothing here", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(quickSearch(commands, c.query), c.found) << c.query;
}

TEST_F(Popups, AskPromptTakesTypedTextAndEnter)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    std::vector<std::string> got;
    app->askText("Name the thing", "a name", [&](const std::string& t) { got.push_back(t); });
    uiFrame();
    uiFrame();
    EXPECT_FALSE(app->openAsk);
    EXPECT_EQ(topPopup(), "Daskolin##ask");
    EXPECT_FLOAT_EQ(windowSize("Daskolin##ask").x, 620);
    const App::ItemRect field = rect("ask/#text");
    EXPECT_GT(field.x1 - field.x0, 500);

    // Enter on the empty field does nothing; the field keeps the focus.
    key(ImGuiKey_Enter);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(topPopup(), "Daskolin##ask");
    type("hel");
    // The field is over 500 wide, so a click in its middle lands right of the three letters and
    // puts the caret at the end; "lo" then completes "hello".
    click("ask/#text");
    play();
    type("lo");
    key(ImGuiKey_Enter);
    EXPECT_EQ(got, std::vector<std::string>{"hello"});
    EXPECT_EQ(topPopup(), "");

    // Cancel (Escape) never calls back; a new request starts empty.
    app->askText("Again", "", [&](const std::string& t) { got.push_back("second " + t); });
    uiFrame();
    uiFrame();
    EXPECT_EQ(app->askBuffer[0], 0);
    type("abc");
    key(ImGuiKey_Escape);
    EXPECT_EQ(topPopup(), "");
    EXPECT_EQ(got.size(), 1u);
    // In the window a path is asked for with the file browser, not typed.
    app->askPath(true, "Save it", "All\0*.*\0", "dskvo", [&](const std::string& p) { got.push_back(p); });
    uiFrame();
    uiFrame();
    EXPECT_FALSE(app->openAsk);
    // ImGui takes the window's identity from the ### part, so the visible title can differ between
    // requests.
    EXPECT_EQ(topPopup(), "Save it###browser");
}

TEST_F(Popups, QuickSearchPicksWithTheArrowsAndRunsWithEnter)
{
    if (!start(1600, 900)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    App& a = *app;
    a.openQuickSearch = true;
    // Stale pick and query are planted to prove that opening resets both.
    a.quickPick = 5;
    a.quickQuery[0] = 'x';
    uiFrame();
    uiFrame();
    EXPECT_EQ(topPopup(), "Quick Search");
    EXPECT_FALSE(a.openQuickSearch);
    EXPECT_EQ(a.quickPick, 0);
    EXPECT_STREQ(a.quickQuery.data(), "");
    const ImGuiWindow* w = ImGui::FindWindowByName("Quick Search");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 560);
    // Centred: half of 1600 minus half of 560.
    EXPECT_FLOAT_EQ(w->Pos.x, 800 - 280);
    EXPECT_FLOAT_EQ(w->Pos.y, 0.22f * 900);

    type("edit");  // the field has the focus from the start
    EXPECT_STREQ(a.quickQuery.data(), "edit");
    const int n = int(quickSearch(a.commands, "edit").size());
    // Two Down presses can reach index 2 only with at least three results.
    ASSERT_GT(n, 2);
    key(ImGuiKey_UpArrow);
    EXPECT_EQ(a.quickPick, 0);
    key(ImGuiKey_DownArrow);
    key(ImGuiKey_DownArrow);
    EXPECT_EQ(a.quickPick, 2);
    // More presses than there are results: the pick stops at the last one and does not wrap.
    for (int i = 0; i < n + 3; ++i) key(ImGuiKey_DownArrow);
    EXPECT_EQ(a.quickPick, n - 1);
    // A trailing blank leaves the matches alone, so the pick returns to 0 because the text was
    // edited.
    type(" ");
    EXPECT_EQ(a.quickPick, 0);

    // No result: Enter keeps the window open.
    a.quickQuery.fill(0);
    type("zzqqxx");
    ASSERT_TRUE(quickSearch(a.commands, a.quickQuery.data()).empty());
    key(ImGuiKey_Enter);
    EXPECT_EQ(topPopup(), "Quick Search");
    key(ImGuiKey_Escape);
    EXPECT_EQ(topPopup(), "");

    // Enter runs the highlighted result.
    a.openQuickSearch = true;
    uiFrame();
    uiFrame();
    type("Perspective");
    const std::vector<int> found = quickSearch(a.commands, a.quickQuery.data());
    // Other commands may match too, so the rank of the wanted one is looked up; k equals the
    // result count if it is absent.
    int k = 0;
    while (k < int(found.size()) && a.commands[size_t(found[size_t(k)])].id != "view.perspective") ++k;
    ASSERT_LT(k, int(found.size()));
    for (int i = 0; i < k; ++i) key(ImGuiKey_DownArrow);
    EXPECT_EQ(a.quickPick, k);
    // The command toggles the projection, so the test compares with the earlier value instead of
    // assuming one.
    const bool ortho = a.camera.ortho;
    key(ImGuiKey_Enter);
    EXPECT_EQ(topPopup(), "");
    EXPECT_NE(a.camera.ortho, ortho);
}

TEST_F(Popups, ScriptWindowsFitTheDisplay)
{
    if (!start(1000, 700)) GTEST_SKIP() << kNoDisplay;
    scale(1);
    // Pointers let one body raise and check both flags; Escape closes the first window before the
    // second is asked for.
    for (bool* flag : {&app->openScriptOutput, &app->openScriptCommands}) {
        *flag = true;
        uiFrame();
        uiFrame();
        const std::string name = topPopup();
        EXPECT_FALSE(*flag);
        const ImVec2 size = windowSize(name.c_str());
        // 900 is 0.9 of the 1000 wide display, and 595 is 0.85 of its 700 height.
        EXPECT_FLOAT_EQ(size.x, 900) << name;
        EXPECT_FLOAT_EQ(size.y, 595) << name;
        key(ImGuiKey_Escape);
        EXPECT_EQ(topPopup(), "") << name;
    }
}
