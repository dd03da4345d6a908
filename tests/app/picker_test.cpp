// The pickers in a headless interface frame: what each kind lists, typing
// and codes, automatic and Enter choices, Escape, clicks inside and outside,
// the keys that open, switch and close them, placement and widths.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/catalogue.h"
#include "tests/app/picker_app.h"

using pickertest::PickerApp;

namespace
{
std::vector<std::string> titles(const std::vector<App::PickSection>& sections)
{
    std::vector<std::string> out;
    for (const App::PickSection& s : sections) out.push_back(s.title);
    return out;
}

std::vector<std::string> ids(const App::PickSection& section)
{
    std::vector<std::string> out;
    for (const Command* c : section.items) out.push_back(c->id);
    return out;
}

bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

using Keys = std::vector<std::pair<ImGuiKey, int>>;
}  // namespace

TEST(Pickers, SectionsPerKind)
{
    PickerApp p;
    App& a = p.app;
    // Material items by their icon: a plain command is listed, a slider and
    // a placeholder with the same icon are not.
    Command& wax = a.add("Test", "Wax", nullptr, 0, [] {}, nullptr);
    wax.icon = "thumb:material:Wax";
    a.addSlider("Test", "Wax Slider", [] { return 0.0f; }, [](float) {}, 0, 1, "%.2f", false, false).icon =
        "thumb:material:Wax";
    Command& ghost = a.add("Test", "Ghost", nullptr, 0, [] {}, nullptr);
    ghost.icon = "thumb:material:Ghost";
    ghost.placeholder = true;
    a.finishCommands();

    const auto brush = a.pickerItems("brush");
    ASSERT_EQ(titles(brush), (std::vector<std::string>{"Brushes", "Stamps", "Curves", "Inserts"}));
    // Only coded brushes: the load, clone and insert-making commands that
    // share the prefix and suffix are not brushes.
    ASSERT_EQ(brush[0].items.size(), size_t(kBrushKindCount));
    for (int k = 0; k < kBrushKindCount; ++k) {
        EXPECT_EQ(brush[0].items[size_t(k)]->name, brushName(k));
        EXPECT_EQ(brush[0].items[size_t(k)]->code, kBrushCode[k]);
    }
    for (const char* id : {"brush.load_brush", "brush.clone_brush", "brush.create_insert_brush",
                           "brush.create_insert_set_brush"})
        for (const App::PickSection& s : brush)
            for (const std::string& got : ids(s)) EXPECT_NE(got, id) << s.title;
    // Nor are the alpha modifications whose ids share the alpha prefix.
    ASSERT_NE(a.item("alpha.alpha_surface"), nullptr);
    const char* const heads[] = {"brush.", "brush.stamp_", "brush.curve_", "brush.insert_"};
    for (size_t k = 1; k < 4; ++k) {
        EXPECT_FALSE(brush[k].items.empty()) << brush[k].title;
        for (const Command* c : brush[k].items) {
            EXPECT_TRUE(startsWith(c->id, heads[k])) << c->id;
            EXPECT_TRUE(c->kind == kButton && !c->placeholder) << c->id;
        }
    }

    const auto stroke = a.pickerItems("stroke");
    ASSERT_EQ(titles(stroke), std::vector<std::string>{"Stroke"});
    EXPECT_EQ(ids(stroke[0]), (std::vector<std::string>{"stroke.freehand", "stroke.dots", "stroke.drag_out",
                                                        "stroke.drag_along", "stroke.spray"}));

    // The lead item first, then the Library's items in list order.
    struct Family
    {
        const char* kind;
        const char* title;
        const char* lead;
        const char* prefix;
        const std::vector<App::LibImage>* list;
    };
    for (const Family& f : {Family{"alpha", "Alpha", "alpha.no_alpha", "alpha.alpha_", &a.libAlphas},
                            Family{"texture", "Texture", "texture.no_texture", "texture.texture_", &a.libTextures}}) {
        const auto got = a.pickerItems(f.kind);
        ASSERT_EQ(titles(got), std::vector<std::string>{f.title}) << f.kind;
        const std::vector<std::string> list = ids(got[0]);
        ASSERT_EQ(list.size(), f.list->size() + 1) << f.kind;
        EXPECT_EQ(list[0], f.lead);
        for (size_t i = 0; i < f.list->size(); ++i)
            EXPECT_EQ(list[i + 1], f.prefix + slug((*f.list)[i].name)) << f.kind;
    }

    const auto material = a.pickerItems("material");
    ASSERT_EQ(titles(material), std::vector<std::string>{"Material"});
    const std::vector<std::string> materials = ids(material[0]);
    EXPECT_EQ(materials.back(), "test.wax");
    for (const Command* c : material[0].items) EXPECT_TRUE(startsWith(c->icon, "thumb:material:")) << c->id;

    for (const char* kind : {"color", "", "nonsense"}) EXPECT_TRUE(a.pickerItems(kind).empty()) << kind;
}

TEST(Pickers, OpenCloseAndSwitch)
{
    PickerApp p;
    App& a = p.app;
    a.openMenu = "Brush";
    a.quickOpen = true;
    p.pointer(300, 200);
    p.frame();
    a.openPicker("brush");
    EXPECT_EQ(a.pickerKind, "brush");
    EXPECT_EQ(a.pickerPos[0], 300);
    EXPECT_EQ(a.pickerPos[1], 200);
    EXPECT_EQ(a.pickerFrames, 0);
    EXPECT_TRUE(a.openMenu.empty());
    EXPECT_FALSE(a.quickOpen);

    p.frames(2);
    p.letters("M");
    ASSERT_EQ(a.pickerTyped, "M");
    // Another kind starts afresh at the new pointer.
    p.pointer(900, 500);
    p.frame();
    a.openPicker("alpha");
    EXPECT_EQ(a.pickerKind, "alpha");
    EXPECT_EQ(a.pickerTyped, "");
    EXPECT_EQ(a.pickerFrames, 0);
    EXPECT_EQ(a.pickerPos[0], 900);
    // The same kind again closes it and leaves the rest.
    p.frames(2);
    p.letters("S");
    const int framesBefore = a.pickerFrames;
    a.openPicker("alpha");
    EXPECT_EQ(a.pickerKind, "");
    EXPECT_EQ(a.pickerTyped, "S");
    EXPECT_EQ(a.pickerFrames, framesBefore);
}

TEST(Pickers, TypingInTheBrushPicker)
{
    const int standard = 0, morv = 1, pinch = 6;
    struct Case
    {
        const char* what;
        Keys keys;
        const char* typed;  // what stays typed
        bool open;          // the picker is still open
        int brush;          // the brush in hand afterwards
    };
    const Case cases[] = {
        {"one letter narrows only", {{ImGuiKey_M, 0}}, "M", true, standard},
        {"two letters take the first match", {{ImGuiKey_M, 0}, {ImGuiKey_R, 0}}, "MR", false, morv},
        {"Enter takes the first match", {{ImGuiKey_P, 0}, {ImGuiKey_Enter, 0}}, "P", false, pinch},
        {"a first letter no code begins with is dropped", {{ImGuiKey_Q, 0}}, "", true, standard},
        {"a second letter that matches nothing is dropped", {{ImGuiKey_M, 0}, {ImGuiKey_Q, 0}}, "M", true, standard},
        {"Backspace takes the last letter away", {{ImGuiKey_M, 0}, {ImGuiKey_Backspace, 0}}, "", true, standard},
        {"Enter with nothing typed does nothing", {{ImGuiKey_Enter, 0}}, "", true, standard},
        {"Ctrl+letter types nothing", {{ImGuiKey_M, ImGuiMod_Ctrl}}, "", true, standard},
        {"Alt+letter types nothing", {{ImGuiKey_M, ImGuiMod_Alt}}, "", true, standard},
        {"Shift+letter types the letter", {{ImGuiKey_S, ImGuiMod_Shift}}, "S", true, standard},
        {"B, the opening key, types into the open picker", {{ImGuiKey_B, 0}}, "B", true, standard},
    };
    for (const Case& c : cases) {
        PickerApp p;
        p.open("brush");
        for (const auto& [k, mods] : c.keys) p.key(k, mods);
        EXPECT_EQ(p.app.pickerTyped, c.typed) << c.what;
        EXPECT_EQ(p.app.pickerKind, c.open ? "brush" : "") << c.what;
        EXPECT_EQ(p.app.brush.kind, c.brush) << c.what;
    }
}

TEST(Pickers, TypedNamesInTheAlphaPicker)
{
    struct Case
    {
        const char* what;
        const char* letters;
        Keys after;
        const char* typed;
        bool open;
        const char* alpha;  // picture on the brush afterwards, "" none
    };
    const Case cases[] = {
        {"the only match is taken at once", "P", {}, "P", false, "Pores"},
        {"several matches wait", "S", {}, "S", true, ""},
        {"Enter takes the first of several", "S", {{ImGuiKey_Enter, 0}}, "S", false, "Soft Dot"},
        {"keypad Enter too", "SC", {{ImGuiKey_KeypadEnter, 0}}, "SC", false, "Scales"},
        {"a blank stops the match", "SOFTD", {}, "SOFT", true, ""},
    };
    for (const Case& c : cases) {
        PickerApp p;
        p.app.brush.alpha.reset();
        p.open("alpha");
        p.letters(c.letters);
        for (const auto& [k, mods] : c.after) p.key(k, mods);
        EXPECT_EQ(p.app.pickerTyped, c.typed) << c.what;
        EXPECT_EQ(p.app.pickerKind, c.open ? "alpha" : "") << c.what;
        EXPECT_EQ(p.app.brush.alpha ? p.app.brush.alpha->name : "", c.alpha) << c.what;
    }
}

TEST(Pickers, KeysThatOpenSwitchAndClose)
{
    PickerApp p;
    App& a = p.app;
    p.pointer(500, 400);
    p.key(ImGuiKey_B);
    EXPECT_EQ(a.pickerKind, "brush");
    EXPECT_EQ(a.pickerTyped, "");  // the opening key is not typed
    p.key(ImGuiKey_B);
    EXPECT_EQ(a.pickerKind, "brush");
    EXPECT_EQ(a.pickerTyped, "B");
    p.key(ImGuiKey_F2);  // Pick Brush's second key closes it
    EXPECT_EQ(a.pickerKind, "");

    p.key(ImGuiKey_B);
    p.letters("M");
    p.pointer(1200, 700);
    p.key(ImGuiKey_F4);
    EXPECT_EQ(a.pickerKind, "alpha");
    EXPECT_EQ(a.pickerTyped, "");
    EXPECT_EQ(a.pickerPos[0], 1200);
    EXPECT_EQ(a.pickerPos[1], 700);

    // Escape closes it and reaches no other key handling in that frame:
    // the popped item it would close stays.
    a.popId = "brush.draw_size";
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiKey_Escape, true);
    p.frame();
    EXPECT_EQ(a.pickerKind, "");
    EXPECT_EQ(a.hotkeyDoneFrame, a.frameNo);
    EXPECT_EQ(a.popId, "brush.draw_size");
    io.AddKeyEvent(ImGuiKey_Escape, false);
    p.frame();

    // The letter that makes a choice fires no hotkey as well: R (a
    // transform key) after M takes Morv and leaves the tool as it was.
    const int gizmo = a.gizmoMode;
    p.key(ImGuiKey_B);
    p.letters("MR");
    EXPECT_EQ(a.pickerKind, "");
    EXPECT_EQ(a.brush.kind, 1);
    EXPECT_EQ(a.gizmoMode, gizmo);
}

TEST(Pickers, ClicksOnTilesAndOutside)
{
    {
        PickerApp p;
        p.open("brush");
        const ImVec2 tile = p.at("pick/brush.morv_brush");
        ASSERT_GT(tile.x, 0);
        p.click(tile.x, tile.y);
        EXPECT_EQ(p.app.pickerKind, "");
        EXPECT_EQ(p.app.brush.kind, 1);
    }
    {
        // Ctrl+Alt+click captures a key for the tile and leaves the picker open.
        PickerApp p;
        p.open("brush");
        const ImVec2 tile = p.at("pick/brush.morv_brush");
        p.click(tile.x, tile.y, ImGuiMod_Ctrl | ImGuiMod_Alt);
        EXPECT_EQ(p.app.pickerKind, "brush");
        EXPECT_EQ(p.app.hotkeyTarget, "brush.morv_brush");
        EXPECT_EQ(p.app.brush.kind, 0);
    }
    // A press outside on the first or second frame drawn keeps it open; from
    // the third frame on it closes it and the viewport ignores the press.
    for (int before = 0; before <= 3; ++before) {
        PickerApp p;
        p.pointer(10, 890);
        p.frame();
        p.app.openPicker("texture");
        p.frames(before);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        p.frame();
        const bool closes = before >= 2;
        EXPECT_EQ(p.app.pickerKind, closes ? "" : "texture") << before;
        EXPECT_EQ(p.app.pressTaken, closes) << before;
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        p.frame();
    }
    {
        // A click inside the window, off the tiles, keeps it open.
        PickerApp p;
        p.open("stroke");
        const auto& r = p.app.itemRects.at("pick/#window");
        p.frames(2);
        p.click(r.x1 - 4, r.y1 - 4);
        EXPECT_EQ(p.app.pickerKind, "stroke");
    }
}

TEST(Pickers, PlacementAndWidths)
{
    struct Width
    {
        const char* kind;
        float width;
    };
    const Width widths[] = {{"brush", 677}, {"stroke", 468}, {"alpha", 650},  {"texture", 650},
                            {"material", 559}, {"color", 300}, {"other", 650}};
    for (float s : {1.0f, 1.5f})
        for (const Width& w : widths) {
            PickerApp p;
            p.app.uiScale = s;
            p.open(w.kind, 800, 450);
            const ImGuiWindow* win = p.window("##picker");
            ASSERT_NE(win, nullptr);
            EXPECT_NEAR(win->Size.x, w.width * s, 1) << w.kind << " " << s;
            EXPECT_NEAR(win->Pos.x, 800 - w.width * s / 2, 1) << w.kind << " " << s;
            EXPECT_NEAR(win->Pos.y, std::min(450 - 60 * s, 900 - 420 * s), 1) << w.kind << " " << s;
            EXPECT_TRUE(p.app.itemRects.count("pick/#window")) << w.kind;
        }
    struct Place
    {
        float x, y;   // pointer
        float px, py;  // window corner of the 677-pixel brush picker
    };
    const Place places[] = {
        {1590, 890, 1600 - 677 - 2, 900 - 420},  // pushed left and up
        {5, 5, 2, 2},                             // kept 2 pixels inside
        {700, 300, 700 - 338.5f, 240},
    };
    for (const Place& pl : places) {
        PickerApp p;
        p.open("brush", pl.x, pl.y);
        const ImGuiWindow* win = p.window("##picker");
        ASSERT_NE(win, nullptr);
        EXPECT_NEAR(win->Pos.x, pl.px, 1) << pl.x;
        EXPECT_NEAR(win->Pos.y, pl.py, 1) << pl.y;
        EXPECT_LE(win->Size.y, 0.8f * 900 + 1);
    }
}

TEST(Pickers, TilesDimAndBadgesLight)
{
    PickerApp p;
    p.open("brush");
    p.letters("M");
    p.frame();
    const auto& morv = p.app.itemRects.at("pick/brush.morv_brush");
    const auto& standard = p.app.itemRects.at("pick/brush.standard_brush");
    // The matching code in the accent colour, the others faded to 28 %.
    EXPECT_TRUE(testui::WidgetFrames::colourIn(morv.x0, morv.y0, morv.x1, morv.y1, IM_COL32(237, 115, 31, 255)));
    EXPECT_TRUE(testui::WidgetFrames::colourIn(standard.x0, standard.y0, standard.x1, standard.y1,
                                               IM_COL32(230, 230, 232, 71)));
    EXPECT_FALSE(testui::WidgetFrames::colourIn(standard.x0, standard.y0, standard.x1, standard.y1,
                                                IM_COL32(230, 230, 232, 255)));
    // Stamps cannot be typed for: dimmed while letters are typed.
    const App::PickSection stamps = p.app.pickerItems("brush")[1];
    const auto& stamp = p.app.itemRects.at("pick/" + stamps.items[0]->id);
    EXPECT_TRUE(testui::WidgetFrames::colourIn(stamp.x0, stamp.y0, stamp.x1, stamp.y1, IM_COL32(230, 230, 232, 71)));
    EXPECT_FALSE(testui::WidgetFrames::colourIn(stamp.x0, stamp.y0, stamp.x1, stamp.y1, IM_COL32(230, 230, 232, 255)));
}

TEST(Pickers, ColourPickerTakesNoLetters)
{
    PickerApp p;
    p.open("color");
    p.letters("MR");
    p.key(ImGuiKey_Enter);
    EXPECT_EQ(p.app.pickerKind, "color");
    EXPECT_EQ(p.app.pickerTyped, "");
    // The widget draws under the picker's own name.
    bool widget = false;
    for (const auto& [name, rect] : p.app.itemRects)
        if (name.rfind("pick/", 0) == 0 && name != "pick/#window") widget = true;
    EXPECT_TRUE(widget);
    p.key(ImGuiKey_Escape);
    EXPECT_EQ(p.app.pickerKind, "");
}
