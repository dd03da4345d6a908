// The interface text commands: the standard click, the lookup of a command
// by menu and item words, and the ui verbs with their records, replies and
// usage texts.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "app/app.h"
#include "tests/test_files.h"

namespace
{
// An app without a window holding a few hand-made commands.
struct UiApp : ::testing::Test
{
    // googletest builds a new fixture object for each test, so the registry, the queue and all
    // settings start from their defaults and no test sees what another one left.
    App app;

    // Registers a command by hand: it is appended to the command list and its position is stored
    // under its id. The returned reference lets a test set further fields, such as the icon or the
    // placeholder flag, in the same statement. Don't hold it across another call, since growing
    // the list can move its elements.
    Command& command(const std::string& id, const std::string& label, int kind = kButton,
                     const std::string& menu = "Brush")
    {
        Command c;
        c.id = id;
        c.label = label;
        c.name = commandName(label);
        c.kind = kind;
        c.menu = menu;
        c.homeMenu = menu;
        // The index is read before the push, when the size is still the position the new command
        // will take. After the push it would be one too high.
        app.commandIndex[id] = int(app.commands.size());
        app.commands.push_back(c);
        return app.commands.back();
    }
    // Puts registered commands into a palette as rows, in the order given, which is also the order
    // the lookup lists them in. The commands must be registered first, because at() throws for an
    // unknown id. The palette itself is created by its first row.
    void file(const std::string& palette, std::initializer_list<const char*> ids)
    {
        for (const char* id : ids) {
            App::PalRow row;
            row.command = app.commandIndex.at(id);
            app.palRows[palette].push_back(row);
        }
    }
    // uiCommand takes the whole line split into words, including the leading "ui", so it is added
    // here and the tests write only the verb and its arguments.
    std::string ui(std::vector<std::string> words)
    {
        words.insert(words.begin(), "ui");
        return app.uiCommand(words);
    }
    // Reduces the queue to its state column so that a whole gesture compares in one line: -1 moves
    // or rests without changing the button, 1 presses, 0 releases.
    std::vector<int> states() const
    {
        std::vector<int> s;
        for (const App::FakeMouse& r : app.fakeQueue) s.push_back(r.state);
        return s;
    }
};
}  // namespace

// One click is five records: two moves to the target, the press, the release and a closing move. A
// second click must be added behind the first, not replace it, and each record must carry its own
// click's target, modifiers and position.
TEST_F(UiApp, QueueClickAppendsTheFiveRecords)
{
    app.queueClick("#viewport", 0, 0.5f, 0.5f);
    app.queueClick("brush/Clay", 0x3000, 0.2f, 0.7f);
    ASSERT_EQ(app.fakeQueue.size(), 10u);
    EXPECT_EQ(states(), (std::vector<int>{-1, -1, 1, 0, -1, -1, -1, 1, 0, -1}));
    for (size_t i = 0; i < 10; ++i) {
        const App::FakeMouse& r = app.fakeQueue[i];
        EXPECT_EQ(r.target, i < 5 ? "#viewport" : "brush/Clay");
        EXPECT_EQ(r.mods, i < 5 ? 0 : 0x3000);
        EXPECT_FLOAT_EQ(r.fx, i < 5 ? 0.5f : 0.2f);
        EXPECT_FLOAT_EQ(r.fy, i < 5 ? 0.5f : 0.7f);
        // The click places itself by the fractions fx and fy within the target, so x and y stay 0,
        // as do the fields for waiting, keys and text.
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.waited, 0);
        EXPECT_EQ(r.key, 0);
        EXPECT_TRUE(r.text.empty());
    }
}

TEST_F(UiApp, ItemByNameScoresLabelsNamesAndPrefixes)
{
    // This slider comes first and its label matches "clay" exactly, so a lookup that ignored the
    // kind would return it instead of brush.clay.
    command("brush.size", "Clay", kSlider);
    command("brush.clay_buildup", "Clay Buildup");
    command("brush.clay", "Clay");
    command("brush.clay_tubes", "Clay Tubes (placeholder)").placeholder = true;
    command("brush.move", "Move (Gizmo)");
    command("brush.move_topological", "Move Topological");
    file("Brush", {"brush.size", "brush.clay_buildup", "brush.clay", "brush.clay_tubes", "brush.move",
                   "brush.move_topological"});

    struct Case
    {
        const char* menu;
        const char* item;
        const char* want;  // id, or null for no command
    };
    const Case cases[] = {
        {"Brush", "clay", "brush.clay"},             // the exact label beats the earlier prefix; the slider is never chosen
        {"BRUSH", "CLAY BUILDUP", "brush.clay_buildup"},  // ASCII case only
        {"brush", "move", "brush.move"},             // the short name beats a label prefix
        {"brush", "clay t", "brush.clay_tubes"},     // a placeholder when nothing else matches
        {"brush", "", "brush.clay_buildup"},         // the first button
        {"brush", "smooth", nullptr},
        {"Brüsh", "clay", nullptr},
    };
    for (const Case& c : cases) {
        std::string list;
        Command* got = app.itemByName(c.menu, c.item, &list);
        if (c.want) {
            // ASSERT leaves the test here on a null result, which the next line would otherwise
            // dereference.
            ASSERT_NE(got, nullptr) << c.menu << " / " << c.item;
            EXPECT_EQ(got->id, c.want) << c.item;
        } else {
            EXPECT_EQ(got, nullptr) << c.menu << " / " << c.item;
        }
    }
    std::string list;
    app.itemByName("Brush", "clay", &list);
    // The list names all rows in palette order, including ones the lookup wouldn't choose: the
    // first "Clay" is the slider.
    EXPECT_EQ(list, "Clay, Clay Buildup, Clay, Clay Tubes (placeholder), Move (Gizmo), Move Topological");
    list.clear();
    EXPECT_EQ(app.itemByName("Nowhere", "clay", &list), nullptr);
    EXPECT_EQ(list, "");  // no menu of that name: left as it was
}

TEST_F(UiApp, ItemByNamePrefersBuiltCommandsAndCustomMenus)
{
    command("brush.standard", "Standard").placeholder = true;
    command("brush.standard_soft", "Standard Soft");
    command("edit.undo", "Undo", kButton, "Edit");
    file("Brush", {"brush.standard", "brush.standard_soft"});
    // A placeholder whose label equals the words loses to a built prefix.
    EXPECT_EQ(app.itemByName("Brush", "standard", nullptr)->id, "brush.standard_soft");

    // A custom menu hides the palette of the same name, and an empty one
    // does not fall back to it.
    app.layout.menus.push_back({"brush", {}});
    // The custom menu just added matches "Brush" without regard to case and has no items, so the
    // palette's two commands are out of reach and the list holds a fixed text.
    std::string list;
    EXPECT_EQ(app.itemByName("Brush", "standard", &list), nullptr);
    EXPECT_EQ(list, "(nothing yet)");
    // Three entries give two names in the list: the "@icon" ending is not part of the id, and an
    // id without a command is skipped.
    app.layout.menus[0].items = {"edit.undo@icon", "no.such", "brush.standard"};
    list.clear();
    EXPECT_EQ(app.itemByName("Brush", "undo", &list)->id, "edit.undo");
    EXPECT_EQ(list, "Undo, Standard");

    // Without a palette or custom menu: home menus and sections.
    EXPECT_EQ(app.itemByName("edit", "undo", nullptr)->id, "edit.undo");
    // Index 2 is edit.undo, the third command registered. Moving its home menu away from "Edit"
    // leaves the section as the thing that "history" can match.
    app.commands[2].homeMenu = "Other";
    app.commands[2].section = "History";
    EXPECT_EQ(app.itemByName("history", "undo", nullptr)->id, "edit.undo");
}

// The list of names is cut short for the reply, but the search itself must still go through all
// rows. With ", " between them, the first ten labels take 158 characters and each later one adds
// 17, so 26 more reach 600, long before number 99.
TEST_F(UiApp, ItemByNameListStopsGrowingPast599Characters)
{
    for (int i = 0; i < 100; ++i) command("brush.b" + std::to_string(i), "Brush Number " + std::to_string(i));
    std::vector<const char*> ids;
    std::vector<std::string> keep;
    for (int i = 0; i < 100; ++i) keep.push_back("brush.b" + std::to_string(i));
    // The pointers are taken only once keep is complete. Short strings may store their characters
    // inside the object, so a vector that grew afterwards would leave earlier pointers dangling.
    for (const std::string& id : keep) ids.push_back(id.c_str());
    // The same steps as file(), which can't be used here because an initializer_list can't be
    // filled from a loop.
    for (const char* id : ids) {
        App::PalRow row;
        row.command = app.commandIndex.at(id);
        app.palRows["Brush"].push_back(row);
    }
    std::string list;
    Command* got = app.itemByName("Brush", "brush number 99", &list);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->id, "brush.b99");  // found past the end of the list
    EXPECT_GT(list.size(), 599u);
    EXPECT_LT(list.size(), 640u);
    EXPECT_EQ(list.find("Brush Number 99"), std::string::npos);
}

TEST_F(UiApp, ItemsAndIconsListTheRegistry)
{
    command("brush.clay", "Clay").icon = "clay";
    command("brush.size", "Draw Size", kSlider).icon = "slider";
    command("brush.curve", "Curve", kWidget).icon = "thumb:curve";
    command("tool.pick", "Pick", kPicker, "Tool").icon = "generic:2";
    command("tool.later", "Later", kButton, "Tool").placeholder = true;
    // The heading counts the whole registry, while the lines leave out the placeholder: five
    // commands, four lines. Kinds other than a button are named in brackets.
    EXPECT_EQ(ui({"ITEMS"}), "5 items:"
                             "\n  brush.clay   Brush > Clay"
                             "\n  brush.size   Brush > Draw Size   (slider)"
                             "\n  brush.curve   Brush > Curve   (widget)"
                             "\n  tool.pick   Tool > Pick   (picker)");
    // The menu word narrows the lines but not the count in the heading, which stays at five.
    EXPECT_EQ(ui({"items", "tool"}), "5 items:\n  tool.pick   Tool > Pick   (picker)");
    // Without the icon set, only "thumb" counts as an icon of its own.
    EXPECT_EQ(ui({"icons"}), "3 item(s) without an icon of their own:\n  brush.clay\n  brush.size\n  tool.pick");
}

// In run mode there is no window to play mouse or keyboard records into, so verbs that need one
// must be refused before they queue anything.
TEST_F(UiApp, RunModeAnswersOnlyTheReadingVerbs)
{
    app.runMode = true;
    command("brush.clay", "Clay");
    EXPECT_EQ(ui({"get", "status"}), app.scene.status);
    EXPECT_EQ(ui({"items"}).rfind("1 items:", 0), 0u);
    EXPECT_EQ(ui({"icons"}).rfind("1 item(s)", 0), 0u);
    // The version is written out here, so this line has to change together with the version the
    // app reports.
    EXPECT_EQ(ui({"update", "version"}), "0.2.4");
    // "nonsense" gets the same answer as the real verbs, so the run mode check comes before the
    // one for unknown verbs.
    for (const char* verb : {"click", "list", "wait", "nonsense"})
        EXPECT_EQ(ui({verb, "x"}), std::string("error: ui ") + verb + " needs the open window");
    EXPECT_TRUE(app.fakeQueue.empty());
}

TEST_F(UiApp, LibraryLinesPassThroughWithTheirReply)
{
    // These lines bypass ui() because their first word is "library" itself. It is matched without
    // regard to case, and the reply must equal that of a direct libraryCommand call.
    EXPECT_EQ(app.uiCommand({"LIBRARY", "list"}), app.libraryCommand({"library", "list"}));
    EXPECT_EQ(app.uiCommand({"library", "open", "alphas"}), "the Library is open");
    EXPECT_TRUE(app.libraryOpen);
    EXPECT_EQ(app.libraryTab, 2);
}

// The two verbs treat bad numbers differently: size refuses a value outside its range and keeps
// the old one, while pref pulls it to the nearest limit. Both refuse nan and infinity.
TEST_F(UiApp, SizeAndPrefHoldTheirRangesAndRefuseNonFiniteNumbers)
{
    testfiles::TempDir config;  // the size is stored in its settings
    // Set before the first size command, so that the setting is written into the temporary
    // directory.
    app.configDir = config.dir.string();
    EXPECT_EQ(ui({"size", "1.6"}), "interface size 1.60");
    EXPECT_FLOAT_EQ(app.uiSize, 1.6f);
    EXPECT_EQ(app.readSetting("uisize", ""), "1.60");
    const std::string sizeUsage = "error: usage: ui size 0.8 to 1.6 (1 = the size picked for the screen)";
    // Each of these must leave the size alone, which the check for 1.6 after the loop confirms.
    for (const char* v : {"1.61", "0.79", "abc", "nan", "inf", ""}) EXPECT_EQ(ui({"size", v}), sizeUsage) << v;
    EXPECT_FLOAT_EQ(app.uiSize, 1.6f);

    // The reply repeats the word as typed, not the value stored: 100 is echoed although the
    // distance is held at 40.
    EXPECT_EQ(ui({"pref", "snap", "100"}), "snap set to 100");
    EXPECT_FLOAT_EQ(app.gizmoSnapDistance, 40);
    EXPECT_EQ(ui({"pref", "gizmo_size", "0.1"}), "gizmo_size set to 0.1");
    EXPECT_FLOAT_EQ(app.gizmoHandleSize, 0.5f);
    EXPECT_EQ(ui({"pref", "rotation_steps", "12.7"}), "rotation_steps set to 12.7");
    // Whole-number settings drop the fraction, so 12.7 becomes 12, not 13.
    EXPECT_EQ(app.rotationSteps, 12);
    EXPECT_EQ(ui({"pref", "units_scale", "0"}), "units_scale set to 0");
    // The scale has a lower limit just above zero, so 0 is never stored.
    EXPECT_FLOAT_EQ(app.unitsScale, 0.0001f);
    EXPECT_EQ(ui({"pref", "major_ticks", "junk"}), "major_ticks set to junk");  // no number reads as 0
    EXPECT_EQ(app.majorTicks, 0);

    app.gizmoDial = true;
    EXPECT_EQ(ui({"pref", "dial", "yes"}), "dial set to yes");  // only on, 1 and true count as on
    EXPECT_FALSE(app.gizmoDial);
    EXPECT_EQ(ui({"pref", "inflate", "true"}), "inflate set to true");
    EXPECT_TRUE(app.gizmoInflate);
    // Any value other than -1 would do; it makes the reset by world_axes visible below.
    app.gizmoKey = 7;
    EXPECT_EQ(ui({"pref", "world_axes", "off"}), "world_axes set to off");
    EXPECT_FALSE(app.gizmoAlign);
    EXPECT_EQ(app.gizmoKey, -1);  // placed anew
    EXPECT_EQ(ui({"pref", "units", "ft"}), "units set to ft");
    // The units are stored as an index in the order the error text gives them: mm is 0 and ft is
    // 4.
    EXPECT_EQ(app.units, 4);
    EXPECT_EQ(ui({"pref", "units", "FT"}), "error: units are mm, cm, m, in or ft");
    // Setting names, like the unit names above, are matched with their exact case.
    EXPECT_EQ(ui({"pref", "Snap", "10"}), "error: unknown setting 'Snap'");

    const std::string prefUsage =
        "error: usage: ui pref gizmo_size|gizmo_perspective|gizmo_length|dial|snap|rotation_steps|mask_blur|"
        "mask_sharpen|world_axes|mask_axis|inflate|trim|units_scale|units|minor_ticks|major_ticks value";
    EXPECT_EQ(ui({"pref", "snap"}), prefUsage);
    // 1e999 is too large for a floating-point number and reads as infinity, so it is refused,
    // unlike "junk", which reads as 0.
    for (const char* v : {"nan", "inf", "-inf", "1e999"}) EXPECT_EQ(ui({"pref", "snap", v}), prefUsage) << v;
    EXPECT_FLOAT_EQ(app.gizmoSnapDistance, 40);
}

TEST_F(UiApp, ClickMoveAndDoubleclickRecords)
{
    // A click on a menu-bar name opens its palette afresh.
    app.openMenu = "Brush";
    EXPECT_EQ(ui({"click", "Brush", "ctrl", "at", "0.2", "0.8"}), "the mouse clicks Brush");
    // The open palette is closed when the command is given, not when the records play. A click on
    // the button of an open menu closes it, so without this the click would shut the palette
    // instead of opening it.
    EXPECT_EQ(app.openMenu, "");
    ASSERT_EQ(app.fakeQueue.size(), 5u);
    EXPECT_EQ(states(), (std::vector<int>{-1, -1, 1, 0, -1}));
    for (const App::FakeMouse& r : app.fakeQueue) {
        // The modifiers are ImGui's bits: Ctrl is 0x1000, Shift 0x2000 and Alt 0x4000. They are
        // set on all records of the gesture, not just on the press.
        EXPECT_EQ(r.mods, 0x1000);
        EXPECT_FLOAT_EQ(r.fx, 0.2f);
        EXPECT_FLOAT_EQ(r.fy, 0.8f);
    }
    app.fakeQueue.clear();
    app.openMenu = "Stroke";
    ui({"click", "brush"});  // not exactly a menu-bar name
    EXPECT_EQ(app.openMenu, "Stroke");

    app.fakeQueue.clear();
    EXPECT_EQ(ui({"doubleclick", "#viewport", "shift", "alt"}), "the mouse clicks #viewport");
    // The five records of a click, followed directly by a second press and release.
    EXPECT_EQ(states(), (std::vector<int>{-1, -1, 1, 0, -1, 1, 0}));
    EXPECT_EQ(app.fakeQueue.back().mods, 0x6000);

    app.fakeQueue.clear();
    EXPECT_EQ(ui({"move", "shelf.top/#window"}), "the mouse moves to shelf.top/#window");
    // Moves only, with no press or release, so nothing under the mouse is clicked.
    EXPECT_EQ(states(), (std::vector<int>{-1, -1, -1}));

    // Too few words after "at" make positional words: a usage error.
    app.fakeQueue.clear();
    const std::string usage =
        "error: usage: ui click \"what\" [ctrl] [shift] [alt] [at fx fy]   (ui list shows what is on screen)";
    // "at" counts as an option only with two words after it. Here "at" and "0.1" join "Brush" as
    // three positional words, where click takes one.
    EXPECT_EQ(ui({"click", "Brush", "at", "0.1"}), usage);
    EXPECT_EQ(ui({"click"}), usage);
    EXPECT_EQ(ui({"move", "a", "at", "nan", "0.5"}),
              "error: usage: ui move \"what\" [ctrl] [shift] [alt] [at fx fy]   (ui list shows what is on screen)");
    EXPECT_EQ(ui({"click", "a", "at", "0.5", "inf"}), usage);
    // A refused line must queue nothing, not even part of a gesture.
    EXPECT_TRUE(app.fakeQueue.empty());
}

// A drag moves to the source, presses there, travels with the button held, rests on the target and
// releases on it. In the first case records 0 to 3 are on "a", 4 and 5 are the way across, 6 to 11
// are on "b", and the release is record 10.
TEST_F(UiApp, DragRecords)
{
    EXPECT_EQ(ui({"drag", "a", "b", "from", "0.1", "0.2", "ctrl"}), "the mouse drags a to b");
    ASSERT_EQ(app.fakeQueue.size(), 12u);
    EXPECT_EQ(states(), (std::vector<int>{-1, -1, 1, -1, -1, -1, -1, -1, -1, -1, 0, -1}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(app.fakeQueue[i].target, "a");
        EXPECT_FLOAT_EQ(app.fakeQueue[i].fx, 0.1f);
        EXPECT_FLOAT_EQ(app.fakeQueue[i].fy, 0.2f);
    }
    EXPECT_FLOAT_EQ(app.fakeQueue[4].fx, 0.9f);
    EXPECT_FLOAT_EQ(app.fakeQueue[4].fy, 0.9f);
    // The way to an interface target leads through the middle of the viewport. "#view" takes its
    // position from x and y, not from fx and fy.
    EXPECT_EQ(app.fakeQueue[5].target, "#view");
    EXPECT_FLOAT_EQ(app.fakeQueue[5].x, 0.5f);
    for (int i = 6; i < 12; ++i) {
        EXPECT_EQ(app.fakeQueue[i].target, "b");
        EXPECT_FLOAT_EQ(app.fakeQueue[i].fx, 0.5f);
    }
    for (const App::FakeMouse& r : app.fakeQueue) EXPECT_EQ(r.mods, 0x1000);

    app.fakeQueue.clear();
    ui({"drag", "a", "#view", "at", "0.3", "0.7"});
    // One record fewer than above: with the viewport as the target, all records from 5 on already
    // lie at the wanted point.
    ASSERT_EQ(app.fakeQueue.size(), 11u);
    for (int i = 5; i < 11; ++i) {
        EXPECT_EQ(app.fakeQueue[i].target, "#view");
        EXPECT_FLOAT_EQ(app.fakeQueue[i].x, 0.3f);
        EXPECT_FLOAT_EQ(app.fakeQueue[i].y, 0.7f);
    }
    app.fakeQueue.clear();
    const std::string usage =
        "error: usage: ui drag \"from\" \"to\" [ctrl] [shift] [alt] [from fx fy] [at fx fy]   (from: where on the "
        "first thing it presses, at: where on the target, 0 to 1; \"#view\" is the viewport)";
    EXPECT_EQ(ui({"drag", "a"}), usage);
    EXPECT_EQ(ui({"drag", "a", "b", "from", "nan", "0"}), usage);
    // "from" belongs to drag only: elsewhere it is a positional word.
    EXPECT_EQ(ui({"move", "a", "from", "0.1", "0.2"}).rfind("error: usage: ui move", 0), 0u);
    EXPECT_TRUE(app.fakeQueue.empty());
}

TEST_F(UiApp, KeyTypeAndWaitRecords)
{
    EXPECT_EQ(ui({"key", "Shift+F5"}), "the keyboard presses Shift+F5");
    ASSERT_EQ(app.fakeQueue.size(), 4u);
    // The modifier is down in a record of its own before the key goes down, and the last record
    // lets it go again.
    EXPECT_EQ(app.fakeQueue[0].target, "#settle");
    EXPECT_EQ(app.fakeQueue[0].mods, 0x2000);
    EXPECT_EQ(app.fakeQueue[1].key, int(ImGuiKey_F5));
    EXPECT_EQ(app.fakeQueue[1].mods, 0x2000);
    EXPECT_EQ(app.fakeQueue[1].state, 1);
    EXPECT_EQ(app.fakeQueue[2].state, 0);
    EXPECT_EQ(app.fakeQueue[3].target, "#settle");
    EXPECT_EQ(app.fakeQueue[3].mods, 0);

    app.fakeQueue.clear();
    EXPECT_EQ(ui({"key", "b"}), "the keyboard presses B");
    // Without a modifier one record fewer is needed. The reply gives the key's own name, so "b"
    // comes back as "B".
    EXPECT_EQ(app.fakeQueue.size(), 3u);
    EXPECT_EQ(ui({"key", "Blorp"}), "error: 'Blorp' is not a key");
    EXPECT_EQ(ui({"key"}), "error: usage: ui key <key>   (for example ui key Ctrl+D, ui key B, ui key Escape)");

    app.fakeQueue.clear();
    EXPECT_EQ(ui({"type", "a\xC3\xA9"}), "the keyboard types a\xC3\xA9");
    // One record for each character and a closing "#settle". Splitting by bytes would give four
    // and break the two-byte character apart.
    ASSERT_EQ(app.fakeQueue.size(), 3u);
    EXPECT_EQ(app.fakeQueue[0].text, "a");
    EXPECT_EQ(app.fakeQueue[1].text, "\xC3\xA9");  // one record for the two-byte character
    EXPECT_EQ(app.fakeQueue[2].target, "#settle");
    app.fakeQueue.clear();
    ui({"type", "\xC3"});  // a cut sequence is one byte
    // The single byte and the closing "#settle".
    EXPECT_EQ(app.fakeQueue.size(), 2u);
    EXPECT_EQ(ui({"type", "a", "b"}), "error: usage: ui type \"text\"");

    app.fakeQueue.clear();
    const std::string usage = "error: usage: ui wait frames (1 to 600)";
    EXPECT_EQ(ui({"wait", "0"}), usage);
    EXPECT_EQ(ui({"wait", "601"}), usage);
    EXPECT_EQ(ui({"wait", "nan"}), usage);
    EXPECT_TRUE(app.fakeQueue.empty());
    EXPECT_EQ(ui({"wait", "600"}), "waited 600 frames");
    // One record for each frame waited, so the upper limit on frames also bounds how far one
    // command can grow the queue.
    ASSERT_EQ(app.fakeQueue.size(), 600u);
    EXPECT_EQ(app.fakeQueue[599].target, "#settle");
    EXPECT_FLOAT_EQ(app.fakeQueue[599].x, 0.5f);
}

TEST_F(UiApp, ListRectsCheckAndTheFlags)
{
    // The fields are left, top, right, bottom and whether the item is visible.
    app.itemRects["brush/Clay"] = {10, 20, 110, 42, 1};
    app.itemRects["brush/Move"] = {10, 500, 110, 522, 0};
    app.itemRects["#viewport"] = {0, 80, 1600, 900, 1};
    EXPECT_EQ(ui({"list", "brush/"}), "2 thing(s) on screen:\n  brush/Clay\n  brush/Move   (scrolled out of sight)");
    // Corners are turned into sizes, for example 900 - 80 = 820 for the viewport's height. Items
    // out of sight are left out here, whereas list names them with a remark.
    EXPECT_EQ(ui({"rects"}), "2 box(es), x y w h:\n  #viewport 0 80 1600 820\n  brush/Clay 10 20 100 22");

    // No frame has run, so the window size is still 0 x 0.
    EXPECT_EQ(ui({"check"}), "0 faults: every label fits and no control is cut off; window 0 x 0, interface scale "
                             "1.00 (the screen's is 1.00)");
    app.faults = {"cut off: b", "label cut: a", "cut off: b"};
    // The same fault noted twice is reported and counted once, so three entries give two.
    EXPECT_EQ(ui({"check"}), "error: 2 layout fault(s); window 0 x 0, interface scale 1.00 (the screen's is "
                             "1.00):\n  cut off: b\n  label cut: a");

    EXPECT_EQ(ui({"drawall", "ON"}), "every row of every open palette is drawn, on screen or not (for measuring)");
    EXPECT_TRUE(app.drawAll);
    // drawall takes any word other than "on" as off and ignores case. clean, below, accepts
    // exactly "on" or "off" and otherwise answers with its usage.
    EXPECT_EQ(ui({"drawall", "yes"}), "only the rows on screen are drawn");
    EXPECT_FALSE(app.drawAll);
    EXPECT_EQ(ui({"clean", "on"}), "the title bar shows no build line, no frame rate and no control label");
    EXPECT_TRUE(app.cleanTitle);
    EXPECT_EQ(ui({"clean", "ON"}), "error: usage: ui clean on|off");
    EXPECT_EQ(ui({"clean", "off"}), "the title bar shows the frame rate again");
    EXPECT_FALSE(app.cleanTitle);

    app.openMenu = "Brush";
    app.popId = "brush.size";
    app.pickerKind = "alpha";
    app.quickOpen = app.libraryOpen = true;
    EXPECT_EQ(ui({"close"}), "closed");
    // close clears everything that can lie over the interface at once: menu, popped item, picker,
    // quick window and Library.
    EXPECT_TRUE(app.openMenu.empty() && app.popId.empty() && app.pickerKind.empty());
    EXPECT_FALSE(app.quickOpen || app.libraryOpen);
    EXPECT_EQ(ui({"frobnicate"}),
              "error: ui knows click, doubleclick, move, drag, key, type, list, get, items, icons and close");
}

TEST_F(UiApp, TopScrollsTheOpenPalette)
{
    const std::string usage = "error: usage: ui top \"what\" [pages]   (with a palette open from the menu bar)";
    app.itemRects["Brush/#window"] = {0, 100, 300, 800, 1};
    app.itemRects["Brush/Clay"] = {0, 400, 300, 422, 0};
    // The rectangles are there already, so it is the empty openMenu that causes the refusal.
    EXPECT_EQ(ui({"top", "Brush/Clay"}), usage);  // no palette open
    app.openMenu = "Brush";
    app.uiScale = 2;
    EXPECT_EQ(ui({"top", "Brush/Clay", "1"}), "the palette scrolls to Brush/Clay");
    EXPECT_TRUE(app.scrollRequest);
    // The item's top lies 300 below the window's top. Less the margin of 96 that is 204, and one
    // page, the window's height of 700 less 140, adds 560, which makes 764.
    EXPECT_FLOAT_EQ(app.scrollBy, (400 - 100) - 96 + (700 - 140));
    EXPECT_EQ(app.fakeQueue.size(), 4u);
    // Now 196 - 100 - 96 is exactly 0, and without a page count nothing is added to it.
    app.itemRects["Brush/Clay"].y0 = 196;
    ui({"top", "Brush/Clay"});
    EXPECT_FLOAT_EQ(app.scrollBy, 0.01f);  // 0 would ask for nothing
    EXPECT_EQ(ui({"top", "Brush/Nope"}), "error: \"Brush/Nope\" is not in the open palette");
    EXPECT_EQ(ui({"top", "Brush/Clay", "nan"}), usage);
    EXPECT_EQ(ui({"top"}), usage);
}
