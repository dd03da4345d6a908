// The interface queries of ui get on a hand-set layout, item map and
// command list, and the layout's dangling names.
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app.h"
#include "sculpt/brushimg.h"

namespace
{
// Checks the text answers of the ui get command on an App filled in by hand, with no window and no
// frame drawn. SetUp writes commands, a layout and item rectangles straight into the App, get
// hands one query string to uiCommand, and the tests compare the result with tables of expected
// answers. googletest builds a new fixture for each test, so edits made in one do not reach the
// next.
struct QueryApp : ::testing::Test
{
    App app;

    void SetUp() override
    {
        add("brush.clay", "Clay");
        Command& size = add("brush.draw_size", "Draw Size");
        size.kind = kSlider;
        // With the format %.0f below, 42.6 must come back as 43, which tells a formatted answer
        // from a cut one.
        size.get = [] { return 42.6f; };
        size.format = "%.0f";
        Command& sym = add("transform.symmetry", "Symmetry");
        sym.checked = [] { return true; };
        sym.chord = ImGuiMod_Shift | ImGuiKey_X;

        Layout& l = app.layout;
        l.trays[0].open = true;
        l.trays[0].width = 330.9f;
        // Brush is listed twice, open at place 1 and folded at place 2, so the docked query has to
        // choose between them. Places count from 0.
        l.trays[1].palettes = {{"Tool", true}, {"Brush", true}, {"Brush", false}};
        // The fields are name, x, y, width, height and open. 336.6 and 12.4 lie on either side of
        // a half, so the answers 337 and 12 show rounding, unlike the tray's width.
        l.floating.push_back({"Stroke", 336.6f, 12.4f, 336.6f, 480, false});
        // Shelves are indexed top, left, right, bottom. Of these words just brush.gone dangles,
        // and it is reported without its @big; the marks and the # readout are not looked up as
        // commands.
        l.shelves[0] = {"brush.clay", "|", "brush.gone@big", "#status", "["};
        l.shelves[2] = {"|", "/"};
        l.menus.push_back({"Mine", {"brush.clay", "old.item"}});
        l.menus.push_back({"Empty", {}});
        l.hotkeys["zz.last"] = "K";
        // This key sits in the layout alone. The command's own chord stays unset and the hotkey
        // query answers from the command, so it says none.
        l.hotkeys["brush.clay"] = "C";
        l.sections["Brush/Depth"] = true;
        l.trays[0].palettes = {{"Vanished", true}};

        // Item rectangles hold two corners and then the visible share, while viewRect below holds
        // a corner and a size: 1500 - 100 and 880 - 80 give the same 1400 by 800.
        app.itemRects["#viewport"] = {100, 80, 1500, 880, 1};
        app.itemRects["Brush/Clay"] = {10.4f, 20.6f, 110.4f, 42.6f, 0};
        app.viewRect = {100, 80, 1400, 800};
        app.scene.status = "Ready to sculpt";
    }
    Command& add(const std::string& id, const std::string& label)
    {
        Command c;
        c.id = id;
        c.label = label;
        app.commandIndex[id] = int(app.commands.size());
        app.commands.push_back(c);
        // The reference points into commands, so SetUp finishes with each one before adding the
        // next command, which may move those already stored.
        return app.commands.back();
    }
    std::string get(const std::string& q) { return app.uiCommand({"ui", "get", q}); }
};
}  // namespace

TEST_F(QueryApp, LayoutKeys)
{
    struct Case
    {
        const char* query;
        const char* answer;
    };
    // Palette, menu and shelf names match in any case, section names do not. For an unknown
    // floating palette the error quotes the whole rest of the query, coordinate word included.
    const Case cases[] = {
        {"docked brush", "right 2 collapsed"},  // the last entry of that name
        {"docked Tool", "right 0"},
        {"docked Stroke", "floating"},
        {"docked Alpha", "no"},
        {"docked Mine", "no"},  // a custom menu is on the menu bar too
        {"docked Nope", "error: there is no menu called 'Nope'"},
        {"floating stroke w", "337"},
        {"floating Stroke x", "337"},
        {"floating Stroke y", "12"},
        {"floating Stroke STATE", "collapsed"},
        {"floating Stroke", "337 12 337 480 collapsed"},
        {"floating Brush", "no"},
        {"floating Nope x", "error: there is no menu called 'Nope x'"},
        {"shelf TOP", "brush.clay | brush.gone@big #status ["},
        {"shelf bottom", ""},
        {"shelf middle", "error: shelves are top, left, right and bottom"},
        {"menu mine", "brush.clay old.item"},
        {"menu Empty", ""},
        {"menu Other", "error: you have no menu called 'Other'"},
        {"menus", "Mine, Empty"},
        {"tray left", "open 330"},  // cut, not rounded
        {"tray right", "closed"},
        {"tray up", "error: trays are left and right"},
        {"section Brush/Depth", "open"},
        {"section brush/depth", "closed"},
        {"missing", "brush.gone old.item zz.last Vanished"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.query), c.answer) << c.query;

    app.layout.menus.clear();
    EXPECT_EQ(get("menus"), "none");
}

TEST_F(QueryApp, CommandScreenAndBrushKeys)
{
    app.openMenu = "Brush";
    app.customizing = true;
    app.gizmoMode = 2;
    app.pickedGroup = 7;
    app.lastTitle = "Daskolin - Untitled";
    app.brush.color = {1, 0.5f, 0};
    // The curve is answered in whole percent: 0.754 gives 75 and 0.001 gives 0.
    app.brush.falloff = {1, 0.754f, 0.5f, 0.25f, 0.001f, 0};
    app.brush.lazyMouse = 1;
    app.view.material = 9;
    app.thumbs["brush.clay"] = 3;
    auto alpha = std::make_shared<BrushImage>();
    alpha->name = "Dots";
    app.brush.alpha = alpha;

    struct Case
    {
        const char* query;
        std::string answer;
    };
    // Keys and command ids match in any case. The error for an unknown key quotes it in lower case
    // without its arguments, so FOO bar gives 'foo'.
    const Case cases[] = {
        {"Status", "Ready to sculpt"},
        {"hotkey Transform.Symmetry", "Shift+X"},
        {"hotkey brush.clay", "none"},
        {"hotkey no.such", "error: there is no item 'no.such'"},
        {"value brush.draw_size", "43"},
        {"value brush.clay", "error: there is no slider 'brush.clay'"},
        {"checked transform.symmetry", "on"},
        {"checked brush.clay", "off"},
        {"checked no.such", "error: there is no item 'no.such'"},
        {"open", "Brush"},
        {"pop", "none"},
        {"customize", "on"},
        {"picker", "none"},
        {"typed", "none"},
        {"quick", "closed"},
        {"library", "closed"},
        {"news", "closed"},
        {"about", "closed"},
        {"mode", "rotate"},
        {"tool", "Rotate"},
        {"group", "7"},
        {"thumbs", "1"},
        {"title", "Daskolin - Untitled"},
        {"scale", "1.00 (the screen's is 1.00)"},
        {"viewport", "100 80 1400 800"},
        {"visible #viewport", "yes"},
        {"visible Brush/Clay", "no"},
        {"visible nothing", "no"},
        {"rect #viewport h", "800"},
        {"rect #viewport", "100 80 1400 800"},
        {"rect Brush/Clay", "10 21 100 22"},  // out of sight, still answered
        {"rect Brush/Clay x", "10"},
        {"rect nothing", "error: nothing called 'nothing' is on screen"},
        {"brush", brushName(0)},
        {"stroke", strokeName(0)},
        {"alpha", "Dots"},
        {"texture", "none"},
        {"material", "Stone"},
        {"color", "#FF8000"},
        {"curve", "100 75 50 25 0 0"},
        {"lazy", "on"},
        {"foo", "error: ui get knows docked, floating, shelf, menu, menus, hotkey, open, pop, customize, tray, "
                "section, visible, tool, mode, value, checked, viewport, size, title, news and status, not 'foo'"},
        {"FOO bar", "error: ui get knows docked, floating, shelf, menu, menus, hotkey, open, pop, customize, tray, "
                    "section, visible, tool, mode, value, checked, viewport, size, title, news and status, not 'foo'"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.query), c.answer) << c.query;

    app.brush.falloff.clear();
    EXPECT_EQ(get("curve"), "hardness");
    app.view.material = -3;
    EXPECT_EQ(get("material"), "Red Wax");
    app.gizmoMode = 0;
    EXPECT_EQ(get("mode"), "draw");
}

TEST_F(QueryApp, EntryIdAndMissing)
{
    EXPECT_EQ(entryId("brush.clay@big"), "brush.clay");
    EXPECT_EQ(entryId("brush.clay"), "brush.clay");
    EXPECT_EQ(entryId("@x"), "");

    // A shelf of marks and readouts, known ids and menu-bar palettes: none.
    app.layout.shelves[0] = {"|", "[", "]", "/", "#fps", "brush.clay@x"};
    // Whole lists are replaced here and below, because old.item, zz.last and Vanished from SetUp
    // would otherwise still be reported.
    app.layout.menus = {{"Mine", {"brush.clay"}}};
    app.layout.hotkeys = {{"brush.clay", "C"}};
    app.layout.trays[0].palettes = {{"Mine", true}};
    app.layout.floating.clear();
    EXPECT_EQ(get("missing"), "none");
    // Each dangling name as often as it dangles.
    app.layout.shelves[1] = {"x.y", "x.y"};
    app.layout.floating.push_back({"brush", 0, 0, 300, 400, true});  // names compare exactly
    EXPECT_EQ(get("missing"), "x.y x.y brush");
}
