// The Library strip in a headless interface frame: the band and the arrow
// bar, the names it registers, the project list (its order and its relisting
// on change notices), the tile size, wheel scrolling, what each tab leaves
// out, the header buttons, project and preset clicks and their replies.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/library.h"
#include "core/prim.h"
#include "tests/test_files.h"
#include "tests/test_ui.h"

namespace fs = std::filesystem;

namespace
{
// A windowless app with the whole catalogue and an empty arrangement on a
// configuration folder of its own; each frame is the whole interface frame
// with its popups and the queued commands.
struct StripApp
{
    testfiles::TempDir tmp{"daskolin_strip_"};
    testui::Context ui{1600, 900};
    App app;

    StripApp()
    {
        app.runMode = true;
        app.configDir = tmp / "config";
        app.configGiven = true;
        app.buildCommands();
        app.applyHotkeys();
        app.layout = Layout();
        pointer(800, 100);
        frame();
    }

    std::string projects() const { return app.libraryDir("Projects"); }
    std::string project(const std::string& file) const { return (fs::path(projects()) / file).string(); }

    void frame()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        app.frameNo += 1;
        app.interfaceFrame();
        app.uiPopups();
        app.fireQueued();
        ImGui::Render();
    }
    // Whether the last frame drew the text (blanks aside).
    bool shows(const std::string& text) const
    {
        return testui::drawnText().find(testui::unblanked(text)) != std::string::npos;
    }
    // Answers the open ask prompt as typed, with Enter.
    void answer(const std::string& text)
    {
        frames(2);
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame();
        key(ImGuiKey_Enter);
        frame();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) frame();
    }
    void pointer(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
    void pointer(ImVec2 p) { pointer(p.x, p.y); }
    void key(ImGuiKey k)
    {
        ImGui::GetIO().AddKeyEvent(k, true);
        frame();
        ImGui::GetIO().AddKeyEvent(k, false);
        frame();
    }
    void click(ImVec2 p)
    {
        ImGuiIO& io = ImGui::GetIO();
        pointer(p);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
        frame();
    }
    // A click on a registered item; false when it was not drawn.
    bool click(const std::string& name)
    {
        if (!drawn(name)) return false;
        click(at(name));
        return true;
    }
    bool drawn(const std::string& name) const
    {
        const auto it = app.itemRects.find(name);
        return it != app.itemRects.end() && it->second.visible > 0.5f;
    }
    const App::ItemRect& rect(const std::string& name) const
    {
        static const App::ItemRect none{-1, -1, -1, -1, -1};
        const auto it = app.itemRects.find(name);
        EXPECT_NE(it, app.itemRects.end()) << name;
        return it == app.itemRects.end() ? none : it->second;
    }
    ImVec2 at(const std::string& name) const
    {
        const App::ItemRect& r = rect(name);
        return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }
    // The strip open on a tab, drawn twice so that it has settled.
    void openOn(int tab)
    {
        app.libraryOpen = true;
        app.libraryTab = tab;
        frames(2);
    }
    // The registered tiles (names beginning "library/" without "#"), left to
    // right; those out of view too while automation looks for items.
    std::vector<std::string> tiles(bool all = false)
    {
        if (all) {
            app.fakeQueue.push_back(App::FakeMouse{});
            frame();
            app.fakeQueue.clear();
        }
        std::vector<std::pair<float, std::string>> found;
        for (const auto& [name, r] : app.itemRects)
            if (name.rfind("library/", 0) == 0 && name.find('#') == std::string::npos) found.emplace_back(r.x0, name);
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (const auto& f : found) out.push_back(f.second);
        return out;
    }
    void touch(const std::string& path, const std::string& text = "x") { testfiles::writeBytes(path, text); }
    // A small project in the Projects folder; the scene is put back empty.
    void saveProject(const std::string& name, int divisions = 6)
    {
        fs::create_directories(projects());
        app.scene.reset(prim::sphere(1.0f, divisions));
        std::string error;
        ASSERT_TRUE(app.scene.saveProject(project(name + ".dskvo"), error)) << error;
    }
};

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
}  // namespace

TEST(LibraryStrip, BandUnderTheViewportAndTheArrowBar)
{
    struct Case
    {
        float scale, height;
    };
    for (const Case c : {Case{1, 900}, Case{1, 300}, Case{1.5f, 900}}) {
        StripApp p;
        ImGui::GetIO().DisplaySize = ImVec2(1600, c.height);
        p.app.uiScale = c.scale;
        const float s = c.scale;
        p.frame();
        const std::array<float, 4> closed = p.app.viewRect;
        // Closed: no band, the arrow bar centred under the viewport.
        EXPECT_EQ(p.app.itemRects.count("library/#window"), 0u);
        const App::ItemRect arrow = p.rect("library/#arrow");
        EXPECT_FLOAT_EQ(arrow.x1 - arrow.x0, 128 * s);
        EXPECT_FLOAT_EQ(arrow.y1 - arrow.y0, 6 * s);
        EXPECT_FLOAT_EQ(arrow.x0, std::round(closed[0] + (closed[2] - 128 * s) / 2));
        EXPECT_FLOAT_EQ(arrow.y0, std::floor(p.rect("#bottomstrip").y0 + 3 * s));  // windows sit on whole pixels

        // Open: the band takes the smaller of half the free height and
        // 178 s off the viewport, and the strip fills it.
        ASSERT_TRUE(p.click("library/#arrow"));
        ASSERT_TRUE(p.app.libraryOpen);
        const float band = std::min(0.5f * closed[3], 178 * s);
        EXPECT_FLOAT_EQ(p.app.viewRect[3], closed[3] - band) << c.height;
        const App::ItemRect strip = p.rect("library/#window");
        EXPECT_FLOAT_EQ(strip.x0, closed[0]);
        EXPECT_FLOAT_EQ(strip.x1, closed[0] + closed[2]);
        EXPECT_FLOAT_EQ(strip.y0, closed[1] + closed[3] - band);
        EXPECT_FLOAT_EQ(strip.y1, closed[1] + closed[3]);

        // Hovered, the bar says what a click does; a click gives the band
        // back to the viewport.
        p.pointer(p.at("library/#arrow"));
        p.frame();
        EXPECT_TRUE(p.shows("Close the Library"));
        ASSERT_TRUE(p.click("library/#arrow"));
        EXPECT_FALSE(p.app.libraryOpen);
        EXPECT_FLOAT_EQ(p.app.viewRect[3], closed[3]);
        EXPECT_EQ(p.app.itemRects.count("library/#window"), 0u);
        p.frame();
        EXPECT_TRUE(p.shows("Open the Library: your projects, brushes, alphas, textures and materials"));
    }
}

TEST(LibraryStrip, TheArrowLightsWhatAClickDoes)
{
    StripApp p;
    const ImU32 text = IM_COL32(230, 230, 232, 255), grey = IM_COL32(150, 150, 156, 255),
                highlight = IM_COL32(237, 115, 31, 255);
    for (bool open : {false, true}) {
        p.app.libraryOpen = open;
        p.pointer(10, 10);
        p.frame();
        const App::ItemRect a = p.rect("library/#arrow");
        const float cx = (a.x0 + a.x1) / 2;
        // Up (opens) left of the centre, down (closes) right of it.
        const auto up = [&](ImU32 col) { return testui::WidgetFrames::colourIn(cx - 9, a.y0, cx - 1, a.y1, col); };
        const auto down = [&](ImU32 col) { return testui::WidgetFrames::colourIn(cx + 1, a.y0, cx + 9, a.y1, col); };
        EXPECT_EQ(up(text), !open) << open;
        EXPECT_EQ(down(text), open) << open;
        EXPECT_TRUE(open ? up(grey) : down(grey)) << open;
        p.pointer(p.at("library/#arrow"));
        p.frame();
        EXPECT_TRUE(open ? down(highlight) : up(highlight)) << open;
    }
}

TEST(LibraryStrip, RegisteredNamesPerTab)
{
    StripApp p;
    p.openOn(0);
    for (const char* name : {"library/#arrow", "library/#window", "library/#strip", "library/#tab:Projects",
                             "library/#tab:Brushes", "library/#tab:Alphas", "library/#tab:Textures",
                             "library/#tab:Materials"})
        EXPECT_TRUE(p.drawn(name)) << name;
    struct Case
    {
        const char* tab;
        int index;
        const char* button;  // nullptr: none
    };
    const Case cases[] = {{"Projects", 0, "library/#saveproject"},
                          {"Brushes", 1, "library/#savebrush"},
                          {"Alphas", 2, "library/#importalpha"},
                          {"Textures", 3, "library/#importtexture"},
                          {"Materials", 4, nullptr}};
    const char* const buttons[] = {"library/#saveproject", "library/#savebrush", "library/#importalpha",
                                   "library/#importtexture"};
    for (const Case& c : cases) {
        ASSERT_TRUE(p.click(std::string("library/#tab:") + c.tab)) << c.tab;
        EXPECT_EQ(p.app.libraryTab, c.index) << c.tab;
        for (const char* b : buttons) EXPECT_EQ(p.drawn(b), c.button && std::string(b) == c.button) << c.tab << b;
        // The tabs come first on the row, each 2 apart; the button 14 after
        // the last.
        EXPECT_FLOAT_EQ(p.rect("library/#tab:Brushes").x0, p.rect("library/#tab:Projects").x1 + 2) << c.tab;
        if (c.button) { EXPECT_FLOAT_EQ(p.rect(c.button).x0, p.rect("library/#tab:Materials").x1 + 14) << c.tab; }
        EXPECT_FLOAT_EQ(p.rect("library/#tab:Projects").y1 - p.rect("library/#tab:Projects").y0, 22);
    }
    // The notes beside the header.
    struct Note
    {
        int tab;
        std::string text;
    };
    for (const Note& n : {Note{0, p.app.libraryDir("Projects")},
                          Note{1, "a preset keeps the size, intensity, focal shift, stroke, alpha and texture"},
                          Note{2, p.app.libraryDir("Alphas")}, Note{3, p.app.libraryDir("Textures")},
                          Note{4, "the materials that come with Daskolin"}}) {
        p.openOn(n.tab);
        EXPECT_TRUE(p.shows(n.text)) << n.tab;
    }
}

TEST(LibraryStrip, ProjectsInByteOrderWithoutOtherFiles)
{
    StripApp p;
    p.openOn(0);
    EXPECT_TRUE(p.shows("No projects here yet. Save one with the button above; it shows here with a picture."));
    fs::create_directories(p.projects());
    for (const char* f : {"b.dskvo", "A.DSKVO", "notes.txt", "c.dskvo.png", ".dskvo", "a b.dskvo"})
        p.touch(p.project(f));
    fs::create_directories(p.project("old.dskvo"));  // folders are entries too
    p.frame();
    EXPECT_EQ(p.tiles(), (std::vector<std::string>{"library/project:A", "library/project:a b", "library/project:b",
                                                   "library/project:old"}));
    EXPECT_FALSE(p.shows("No projects here yet"));
    // Hovering names the file.
    p.pointer(p.at("library/project:b"));
    p.frames(2);
    EXPECT_TRUE(p.shows("Open " + p.project("b.dskvo")));
}

TEST(LibraryStrip, ProjectFilesChangedOnDiskShowAtOnce)
{
    StripApp p;
    p.openOn(0);
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const std::string& t : p.tiles(true)) names.push_back(t.substr(std::string("library/project:").size()));
        return names;
    };
    using Names = std::vector<std::string>;
    // The folder appears, files come, go and are renamed; the folder is
    // removed and made again; each change shows in the next frame.
    fs::create_directories(p.projects());
    p.frame();
    p.touch(p.project("Head.dskvo"));
    p.touch(p.project("Bust.dskvo"));
    p.frame();
    EXPECT_EQ(listing(), (Names{"Bust", "Head"}));
    p.touch(p.project("Arm.dskvo.tmp"));
    fs::rename(p.project("Arm.dskvo.tmp"), p.project("Arm.dskvo"));
    fs::remove(p.project("Head.dskvo"));
    p.frame();
    EXPECT_EQ(listing(), (Names{"Arm", "Bust"}));
    fs::rename(p.project("Bust.dskvo"), p.project("Bust.txt"));
    p.frame();
    EXPECT_EQ(listing(), (Names{"Arm"}));
    fs::remove_all(p.projects());
    p.frame();
    EXPECT_EQ(listing(), Names{});
    fs::create_directories(p.projects());
    p.touch(p.project("Leg.dskvo"));
    p.frame();
    EXPECT_EQ(listing(), Names{"Leg"});
    // A hundred files written at once: the same as a fresh listing.
    for (int i = 0; i < 100; ++i) p.touch(p.project("p" + std::to_string(i) + (i % 3 ? ".dskvo" : ".png")));
    p.frame();
    std::vector<std::string> fresh;
    DirWatch watch;
    listProjects(watch, p.projects(), fresh);
    EXPECT_EQ(p.app.libProjects, fresh);
    EXPECT_EQ(fresh.size(), 1u + 66u);
}

TEST(LibraryStrip, TileSizeFollowsTheStripHeight)
{
    struct Case
    {
        float scale, height;
    };
    for (const Case c : {Case{1, 300}, Case{2, 300}, Case{1, 40}}) {
        StripApp p;
        p.app.uiScale = c.scale;
        const float s = c.scale;
        p.app.libraryOpen = true;
        p.app.libraryTab = 2;
        const auto draw = [&] {
            ImGui::NewFrame();
            p.app.itemRects.clear();
            p.app.uiLibrary(100, 200, 1200, c.height, 600);
            ImGui::Render();
        };
        draw();
        draw();
        const float F = ImGui::GetFontSize();
        const App::ItemRect strip = p.rect("library/#strip");
        const float H = std::max(20.0f, c.height - 4 * s - 22 * s - 4 * s - 4 * s);
        EXPECT_FLOAT_EQ(strip.y1 - strip.y0, H) << c.height;
        const App::ItemRect tile = p.rect("library/alpha.alpha_soft_dot");
        const float T = std::max(24.0f, H - 8 * s - F - 4 * s);
        EXPECT_FLOAT_EQ(tile.x1 - tile.x0, T) << c.height;
        EXPECT_FLOAT_EQ(tile.y1 - tile.y0, T + F + 4 * s) << c.height;
        if (c.height < 50) { EXPECT_FLOAT_EQ(T, 24); }
        // The next tile 4 s on.
        EXPECT_FLOAT_EQ(p.rect("library/alpha.alpha_hard_dot").x0, tile.x1 + 4 * s) << c.height;
    }
    // Under 20 pixels only the arrow bar is drawn.
    StripApp p;
    p.app.libraryOpen = true;
    for (float h : {19.0f, 20.0f}) {
        ImGui::NewFrame();
        p.app.itemRects.clear();
        p.app.uiLibrary(100, 200, 1200, h, 600);
        ImGui::Render();
        EXPECT_EQ(p.app.itemRects.count("library/#window"), h < 20 ? 0u : 1u);
        EXPECT_EQ(p.app.itemRects.count("library/#arrow"), 1u);
    }
}

TEST(LibraryStrip, OneWheelNotchScrollsTwoTiles)
{
    StripApp p;
    p.openOn(2);
    const std::vector<std::string> before = p.tiles();
    ASSERT_GE(before.size(), 3u);
    const float first = p.rect(before[0]).x0, third = p.rect(before[2]).x0;
    const float step = p.rect(before[1]).x0 - first;
    p.pointer(p.at("library/#strip"));
    p.frame();
    ImGui::GetIO().AddMouseWheelEvent(0, -1);
    p.frames(2);
    EXPECT_FLOAT_EQ(p.rect(before[2]).x0, first);
    EXPECT_FLOAT_EQ(third - first, 2 * step);
    // And back; the wheel elsewhere does not scroll it.
    ImGui::GetIO().AddMouseWheelEvent(0, 1);
    p.frames(2);
    EXPECT_FLOAT_EQ(p.rect(before[0]).x0, first);
    p.pointer(p.at("library/#tab:Alphas"));
    p.frame();
    ImGui::GetIO().AddMouseWheelEvent(0, -1);
    p.frames(2);
    EXPECT_FLOAT_EQ(p.rect(before[0]).x0, first);
}

TEST(LibraryStrip, WhatEachTabShowsAndLeavesOut)
{
    StripApp p;
    ASSERT_EQ(p.app.libraryCommand({"library", "savebrush", "Soft"}), "saved the brush in hand as the preset Soft");
    const auto ids = [&](const char* kind) {
        std::vector<std::string> out;
        for (const App::PickSection& s : p.app.pickerItems(kind))
            for (const Command* c : s.items) out.push_back("library/" + c->id);
        return out;
    };
    // Brushes: the presets, then the brushes only (no stamps, curves or
    // inserts).
    p.openOn(1);
    std::vector<std::string> want = {"library/preset:Soft"};
    const std::vector<std::string> brushes = ids("brush");
    for (const std::string& id : brushes)
        if (!startsWith(id, "library/brush.stamp_") && !startsWith(id, "library/brush.curve_") &&
            !startsWith(id, "library/brush.insert_"))
            want.push_back(id);
    ASSERT_LT(want.size() - 1, brushes.size());  // there were stamps, curves and inserts to leave out
    EXPECT_EQ(p.tiles(true), want);
    // Alphas and Textures without their "off" item; Materials whole.
    struct Case
    {
        int tab;
        const char* kind;
        const char* off;
    };
    for (const Case c : {Case{2, "alpha", "library/alpha.no_alpha"}, Case{3, "texture", "library/texture.no_texture"},
                         Case{4, "material", nullptr}}) {
        p.openOn(c.tab);
        std::vector<std::string> all = ids(c.kind);
        if (c.off) {
            ASSERT_EQ(all.front(), c.off);
            all.erase(all.begin());
        }
        EXPECT_EQ(p.tiles(true), all) << c.kind;
    }
    EXPECT_EQ(p.tiles(true).size(), 6u);
}

TEST(LibraryStrip, CommandTilesTakeWhatTheyShowAndTheStripStaysOpen)
{
    StripApp p;
    p.openOn(2);
    ASSERT_TRUE(p.click("library/alpha.alpha_hard_dot"));
    EXPECT_EQ(p.app.uiQuery("alpha"), "Hard Dot");
    p.openOn(1);
    ASSERT_TRUE(p.click("library/brush.inflate_brush"));
    EXPECT_EQ(p.app.uiQuery("brush"), "Inflate");
    EXPECT_TRUE(p.app.libraryOpen);
    // Ctrl+Alt+click captures a key instead.
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiMod_Alt, true);
    ASSERT_TRUE(p.click("library/brush.standard_brush"));
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiMod_Alt, false);
    EXPECT_EQ(p.app.hotkeyTarget, "brush.standard_brush");
    EXPECT_EQ(p.app.uiQuery("brush"), "Inflate");
}

TEST(LibraryStrip, ProjectClickAsksAboutUnsavedChanges)
{
    StripApp p;
    p.saveProject("Bust", 8);
    const size_t bustPoints = p.app.scene.tools[0]->mesh().positions.size();
    const std::string path = p.project("Bust.dskvo");
    p.touch(p.project("Broken.dskvo"), "not a project");

    // Unsaved changes: the window opens instead; going back changes nothing.
    p.app.scene.reset(prim::sphere(1.0f, 4));
    const size_t ownPoints = p.app.scene.tools[0]->mesh().positions.size();
    ASSERT_NE(ownPoints, bustPoints);
    p.app.scene.modified = 1;
    p.app.scene.projectPath = "mine.dskvo";
    p.app.setStatus("before");
    p.openOn(0);
    ASSERT_TRUE(p.click("library/project:Bust"));
    const auto popupOpen = [] {
        return ImGui::IsPopupOpen("Unsaved changes", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    };
    ASSERT_TRUE(popupOpen());
    p.key(ImGuiKey_Escape);
    p.frame();
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(p.app.scene.tools[0]->mesh().positions.size(), ownPoints);
    EXPECT_EQ(p.app.scene.projectPath, "mine.dskvo");
    EXPECT_EQ(p.app.scene.modified, 1);
    EXPECT_EQ(p.app.status(), "before");
    EXPECT_TRUE(p.app.libraryOpen);

    // Discarding opens the project and closes the strip.
    ASSERT_TRUE(p.click("library/project:Bust"));
    ASSERT_TRUE(popupOpen());
    const ImGuiWindow* w = ImGui::FindWindowByName("Unsaved changes");
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    p.click(ImVec2(w->DC.CursorStartPos.x + 85 + 170 + style.ItemSpacing.x,
                   w->DC.CursorStartPos.y + ImGui::GetFontSize() + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2));
    EXPECT_EQ(p.app.scene.tools[0]->mesh().positions.size(), bustPoints);
    EXPECT_EQ(p.app.scene.projectPath, path);
    EXPECT_EQ(p.app.status(), "Opened " + path);
    EXPECT_FALSE(p.app.libraryOpen);

    // A project that does not read: its error in the error box and the
    // status line, the scene as it was.
    p.app.scene.modified = 0;
    p.openOn(0);
    ASSERT_TRUE(p.click("library/project:Broken"));
    EXPECT_FALSE(p.app.errorText.empty());
    EXPECT_EQ(p.app.status(), p.app.errorText);
    EXPECT_EQ(p.app.scene.projectPath, path);
    EXPECT_EQ(p.app.scene.tools[0]->mesh().positions.size(), bustPoints);
    EXPECT_TRUE(p.app.libraryOpen);
}

TEST(LibraryStrip, PresetTilesAndTheirReplies)
{
    StripApp p;
    ASSERT_EQ(p.app.libraryCommand({"library", "savebrush", "Soft"}), "saved the brush in hand as the preset Soft");
    p.openOn(1);
    ASSERT_TRUE(p.app.item("brush.snake_hook_brush"));
    p.app.fire(*p.app.item("brush.snake_hook_brush"));
    ASSERT_EQ(p.app.uiQuery("brush"), "Snake Hook");
    p.pointer(p.at("library/preset:Soft"));
    p.frames(2);
    EXPECT_TRUE(p.shows("Your preset Soft"));
    ASSERT_TRUE(p.click("library/preset:Soft"));
    EXPECT_EQ(p.app.uiQuery("brush"), "Standard");
    EXPECT_EQ(p.app.status(), "the brush preset Soft is in hand: Standard");
    EXPECT_TRUE(p.app.libraryOpen);
    EXPECT_TRUE(p.app.errorText.empty());

    // Names that differ only in case: each tile takes its own preset.
    p.app.fire(*p.app.item("brush.snake_hook_brush"));
    ASSERT_EQ(p.app.libraryCommand({"library", "savebrush", "soft"}), "saved the brush in hand as the preset soft");
    p.frame();
    for (const char* name : {"soft", "Soft", "soft"}) {
        ASSERT_TRUE(p.click(std::string("library/preset:") + name)) << name;
        EXPECT_EQ(p.app.uiQuery("brush"), std::string(name) == "Soft" ? "Standard" : "Snake Hook") << name;
    }

    // Its file gone: "cannot read" and the path, in the error box.
    const std::string file = p.app.libPresets[0].path;
    fs::remove(file);
    ASSERT_TRUE(p.click("library/preset:Soft"));
    EXPECT_EQ(p.app.errorText, "cannot read " + file);
    EXPECT_EQ(p.app.status(), "cannot read " + file);
    p.frame();
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
}

TEST(LibraryStrip, HeaderButtons)
{
    StripApp p;
    p.app.runMode = false;  // the ask prompt opens
    struct Case
    {
        int tab;
        const char* button;
        const char* question;  // the ask prompt's, else the import prompt's title
        const char* reply;     // the status after "Bust" is answered
        const char* tile;      // the tile that shows afterwards
    };
    const Case cases[] = {
        {0, "library/#saveproject", "Save this project into the Library",
         "saved the project into the Library as Bust", "library/project:Bust"},
        {1, "library/#savebrush", "Save the brush as a preset", "saved the brush in hand as the preset Bust",
         "library/preset:Bust"},
        {2, "library/#importalpha", "Import Alpha Picture", nullptr, nullptr},
        {3, "library/#importtexture", "Import Texture Picture", nullptr, nullptr},
    };
    p.app.scene.reset(prim::sphere(1.0f, 6));
    for (const Case& c : cases) {
        p.openOn(c.tab);
        p.app.askTitle.clear();
        ASSERT_TRUE(p.click(c.button)) << c.button;
        EXPECT_EQ(p.app.askTitle, c.question) << c.button;
        if (!c.reply) {
            p.key(ImGuiKey_Escape);
            continue;
        }
        EXPECT_EQ(p.app.askHint, "A name for it");
        p.answer("Bust");
        EXPECT_EQ(p.app.status(), c.reply);
        EXPECT_TRUE(p.drawn(c.tile)) << c.tile;
    }
    // A failed save: the reply without "error: " in the error box.
    fs::remove_all(p.projects());
    p.touch(p.projects());  // a file where the folder should be
    p.openOn(0);
    ASSERT_TRUE(p.click("library/#saveproject"));
    p.answer("Head");
    EXPECT_FALSE(p.app.errorText.empty());
    EXPECT_NE(p.app.errorText.rfind("error", 0), 0u) << p.app.errorText;
    EXPECT_EQ(p.app.status(), p.app.errorText);
}
