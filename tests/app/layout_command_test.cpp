// The layout, customize and hotkey text commands on the real catalogue:
// replies and usage texts, the edits they make, and that every failing line
// leaves the layout as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"

namespace
{
// Feeds layout, customize and hotkey lines to a windowless app and checks two things after each:
// the reply text and the state the line left behind. SetUp builds the command catalogue, puts the
// standard layout in place and then applies its keys. The run helper cuts a line into words and
// passes them to uiCommand, which edits the layout and returns the reply. Within one test the
// lines share a single app, so later expectations rest on earlier lines. The serialized layout
// text serves as a snapshot wherever a test must show that nothing changed, or that a file or a
// reset restored everything.
struct LayoutCommand : ::testing::Test, apptest::Windowless
{
    testfiles::TempDir dir;

    void SetUp() override
    {
        // The start-up layout path is built from configDir, so the startup commands write and
        // delete inside the temporary folder.
        app.configDir = dir.dir.string();
        app.buildCommands();
        app.layout = Layout::standard();
        // Keys come last because they are taken from the layout and put on commands, so both must
        // exist by then.
        app.applyHotkeys();
    }
    // Splits on spaces outside quotes and drops the quote marks: layout menu add "My Tools"
    // becomes the four words layout, menu, add and My Tools.
    std::string run(const std::string& line)
    {
        std::vector<std::string> words;
        std::string word;
        bool quoted = false;
        // The added space flushes the last word. Inside an open quote it would be taken as text
        // and the word lost, so every quoted name passed here must be closed.
        for (char c : line + " ") {
            if (c == '"') quoted = !quoted;
            else if (c == ' ' && !quoted) {
                // Skipping empty words makes runs of spaces harmless, but it also means that ""
                // yields no word at all, unlike in the layout file reader.
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else word += c;
        }
        return app.uiCommand(words);
    }
};

// Too few numbers and an unknown menu both answer with this text, so two cases share it.
const char* const kUsageFloat =
    "error: usage: layout float <Menu> x y [width height]   (in interface units from the window's top left)";
}  // namespace

// Runs a table of bad lines against one app. Each must give its reply and leave the serialized
// layout equal to a snapshot taken before the first of them.
TEST_F(LayoutCommand, FailingLinesAnswerTheirTextAndChangeNothing)
{
    struct Case
    {
        const char* line;
        // An empty reply stands for any text that begins with "error: "; the load of a missing
        // file uses it.
        std::string reply;
    };
    // Replies name an item by its catalogue name, not by the id typed, so the expected text is
    // built from the catalogue.
    const std::string undo = cmd("edit.undo").name;
    // With this menu present, "menu add mine" meets the duplicate check, which ignores case, and
    // "menu put Mine no.such" gets past the menu lookup to the item lookup. It has to be added
    // before the snapshot is taken.
    app.layout.menus.push_back({"Mine", {}});
    // Some rows pin the order of checks. "shelf top frob no.such" complains about the item and
    // "shelf top frob edit.undo" about the verb, so the item is looked up first. "collapse Edit"
    // fails because the standard layout neither docks nor floats Edit.
    const Case cases[] = {
        {"customize", "error: usage: customize on [filter] | customize off | customize filter \"text\""},
        {"customize sideways", "error: usage: customize on [filter] | customize off | customize filter \"text\""},
        {"hotkey brush.morv_brush",
         "error: usage: hotkey <item id> <key|none|default>   (for example hotkey brush.morv_brush Ctrl+K)   |   "
         "hotkey list"},
        {"hotkey brush.morv_brush Ctrl+K extra",
         "error: usage: hotkey <item id> <key|none|default>   (for example hotkey brush.morv_brush Ctrl+K)   |   "
         "hotkey list"},
        {"hotkey no.such Ctrl+K", "error: there is no item 'no.such'. ui items lists them"},
        {"hotkey brush.morv_brush Ctrl+Banana",
         "error: 'Ctrl+Banana' is not a key. Write it like K, Ctrl+K, Shift+F5 or Alt+Keypad1"},
        {"layout save", "error: usage: layout save \"file.dsklayout\""},
        {"layout LOAD a b", "error: usage: layout load \"file.dsklayout\""},
        {"layout dock Brush middle", "error: usage: layout dock <Menu> left|right [place]"},
        {"layout dock Nowhere left", "error: usage: layout dock <Menu> left|right [place]"},
        {"layout undock Nowhere", "error: usage: layout undock <Menu>"},
        {"layout float Brush 10", kUsageFloat},
        {"layout float Nowhere 10 20", kUsageFloat},
        {"layout collapse Edit", "error: that palette is not docked or floating"},
        {"layout expand Nowhere", "error: that palette is not docked or floating"},
        {"layout tray middle open", "error: usage: layout tray left|right open|closed [width]"},
        {"layout tray left ajar", "error: usage: layout tray left|right open|closed [width]"},
        {"layout shelf middle clear",
         "error: usage: layout shelf top|left|right|bottom add <item> [place] | remove <item> | divider [place] | "
         "clear"},
        {"layout shelf top add no.such", "error: there is no item 'no.such'. ui items lists them"},
        {"layout shelf top frob no.such", "error: there is no item 'no.such'. ui items lists them"},
        {"layout shelf top frob edit.undo", "error: expected add, remove, divider or clear"},
        {"layout menu add", "error: the menu needs a name"},
        {"layout menu add bRUSH", "error: there is already a menu called bRUSH"},
        {"layout menu add mine", "error: there is already a menu called mine"},
        {"layout menu put Yours edit.undo", "error: you have no menu called 'Yours'"},
        {"layout menu remove Yours", "error: you have no menu called 'Yours'"},
        {"layout menu put Mine no.such", "error: there is no item 'no.such'. ui items lists them"},
        {"layout menu frob Mine edit.undo",
         "error: usage: layout menu add \"name\" | remove \"name\" | put \"name\" <item> | take \"name\" <item>"},
        {"layout section Brush/Depth", "error: usage: layout section \"Menu/Section\" open|closed"},
        {"layout section Brush/Depth ajar", "error: usage: layout section \"Menu/Section\" open|closed"},
        {"layout section Brush/Depth open extra", "error: usage: layout section \"Menu/Section\" open|closed"},
        {"layout section Nowhere/* open", "error: there is no menu called Nowhere"},
        {"layout load /no/such/folder/x.dsklayout", ""},
        {"layout frob", "error: layout knows reset, save, load, startup, dock, undock, collapse, expand, tray, shelf, "
                        "menu, section and info"},
    };
    // The shelf holds edit.undo nowhere for the remove case.
    for (auto& shelf : app.layout.shelves)
        shelf.erase(std::remove_if(shelf.begin(), shelf.end(),
                                   [](const std::string& e) { return entryId(e) == "edit.undo"; }),
                    shelf.end());
    // Taken after the extra menu and the shelf clean-up, so a difference from here on can only
    // come from a command.
    const std::string before = app.layout.serialize();
    for (const Case& c : cases) {
        const std::string reply = run(c.line);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the reply begins with the prefix.
        if (c.reply.empty()) EXPECT_EQ(reply.rfind("error: ", 0), 0u) << c.line << ": " << reply;
        else EXPECT_EQ(reply, c.reply) << c.line;
        // The snapshot is not renewed between rows, so the first row reported is the one that made
        // the change.
        EXPECT_EQ(app.layout.serialize(), before) << c.line;
    }
    // The item exists and the shelf name is valid, so this gets through both lookups and fails
    // only because the loop above took edit.undo off the shelves.
    EXPECT_EQ(run("layout shelf top remove edit.undo"), "error: " + undo + " is not on that shelf");
    EXPECT_EQ(app.layout.serialize(), before);
}

// Follows Brush from tray to floating window to menu bar, then sets the right tray's state and
// width through a run of lines that build on each other.
TEST_F(LayoutCommand, DockFloatTrayAndFoldPalettes)
{
    // Set by hand to show that docking a palette also closes an open drop-down menu.
    app.openMenu = "Brush";
    EXPECT_EQ(run("layout dock brush left"), "Brush is docked in the left tray");
    EXPECT_TRUE(app.openMenu.empty());
    // docked gives the tray's index, 0 for left and 1 for right, or -1 when the palette is in
    // neither.
    EXPECT_EQ(app.layout.docked("Brush"), 0);
    EXPECT_EQ(run("layout collapse BRUSH"), "Brush is collapsed in its tray");
    // If Brush were missing the loop would check nothing; the docked check above rules that out.
    for (const Layout::Docked& d : app.layout.trays[0].palettes)
        if (d.name == "Brush")
        {
            EXPECT_FALSE(d.open);
        }
    EXPECT_EQ(run("layout expand Brush"), "Brush is open in its tray");
    EXPECT_EQ(run("layout dock Edit right 0"), "Edit is docked in the right tray");
    // Place 0 puts Edit ahead of Tool, which the standard layout already docks on the right.
    EXPECT_EQ(app.layout.trays[1].palettes.front().name, "Edit");

    EXPECT_EQ(run("layout float Brush 10 20"), "Brush floats over the window");
    int f = app.layout.floatingAt("Brush");
    // floatingAt gives -1 for a palette that does not float, so this has to stop the test before f
    // is used as an index.
    ASSERT_GE(f, 0);
    EXPECT_EQ(app.layout.docked("Brush"), -1);
    EXPECT_FLOAT_EQ(app.layout.floating[size_t(f)].x, 10);
    EXPECT_FLOAT_EQ(app.layout.floating[size_t(f)].y, 20);
    // With no size on the line, a new floating palette gets 336 by 480.
    EXPECT_FLOAT_EQ(app.layout.floating[size_t(f)].w, 336);
    EXPECT_FLOAT_EQ(app.layout.floating[size_t(f)].h, 480);
    EXPECT_EQ(run("layout collapse Brush"), "Brush is folded to its header");
    EXPECT_FALSE(app.layout.floating[size_t(f)].open);
    EXPECT_EQ(run("layout expand Brush"), "Brush is open");

    // Numbers that are no finite number count as none, then the clamps hold.
    EXPECT_EQ(run("layout float Brush nan inf 1e40 -inf"), "Brush floats over the window");
    // Floating a palette again moves it to the end of the list, so the index is looked up afresh.
    f = app.layout.floatingAt("Brush");
    const Layout::Floating& fl = app.layout.floating[size_t(f)];
    // 1e40 fits a double but lies beyond the largest float, about 3.4e38, so it would turn
    // infinite if it were stored unchecked.
    for (float v : {fl.x, fl.y, fl.w, fl.h}) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(fl.x, 0);
    EXPECT_FLOAT_EQ(fl.y, 0);

    EXPECT_EQ(run("layout undock Brush"), "Brush is back in the menu bar");
    EXPECT_EQ(app.layout.floatingAt("Brush"), -1);
    // Undocking a palette that is already in the menu bar is no error and gives the same reply.
    EXPECT_EQ(run("layout undock Brush"), "Brush is back in the menu bar");

    struct Tray
    {
        const char* line;
        const char* reply;
        bool open;
        float width;
    };
    // Rows run in order and carry the width along. The command bounds it to 200..760, so 1000
    // gives 760 and 100 gives 200. A missing, non-finite or partly numeric width such as 12ab
    // keeps the last one, here 200. The file reader differs: it bounds to 120..900 and accepts
    // leading digits.
    const Tray trays[] = {
        {"layout tray right open 1000", "the right tray is open", true, 760},
        {"layout tray right closed 100", "the right tray is closed", false, 200},
        {"layout tray Right OPEN", "the right tray is open", true, 200},
        {"layout tray right open nan", "the right tray is open", true, 200},
        {"layout tray right open 12ab", "the right tray is open", true, 200},
        {"layout tray right open 333", "the right tray is open", true, 333},
    };
    for (const Tray& t : trays) {
        EXPECT_EQ(run(t.line), t.reply) << t.line;
        EXPECT_EQ(app.layout.trays[1].open, t.open) << t.line;
        EXPECT_FLOAT_EQ(app.layout.trays[1].width, t.width) << t.line;
    }
}

TEST_F(LayoutCommand, ShelvesMenusSectionsAndInfo)
{
    const std::string undo = cmd("edit.undo").name;
    const std::string redo = cmd("edit.redo").name;
    // Starting from an empty shelf makes the exact contents below predictable.
    EXPECT_EQ(run("layout shelf Top clear"), "the top shelf is empty");
    EXPECT_TRUE(app.layout.shelves[0].empty());
    EXPECT_EQ(run("layout shelf top add edit.undo"), undo + " is on the top shelf");
    // Place 0 puts redo before undo, and the id is stored in the catalogue's lower case whatever
    // case was typed.
    EXPECT_EQ(run("layout shelf top add EDIT.REDO 0"), redo + " is on the top shelf");
    EXPECT_EQ(run("layout shelf top divider"), "a divider on the top shelf");
    EXPECT_EQ(app.layout.shelves[0], (std::vector<std::string>{"edit.redo", "edit.undo", "|"}));
    app.layout.shelves[0][1] = "edit.undo@3";  // an entry with its size
    // Entries are matched by id without the part after @, so edit.undo finds edit.undo@3.
    EXPECT_EQ(run("layout shelf top remove edit.undo"), undo + " is off the top shelf");
    EXPECT_EQ(app.layout.shelves[0], (std::vector<std::string>{"edit.redo", "|"}));

    EXPECT_EQ(run("layout menu add \"My Tools\""),
              "your new menu My Tools is in the menu bar. Turn on Layout > Customize and drag buttons onto its name");
    EXPECT_EQ(run("layout menu put \"my tools\" edit.undo"), undo + " is in your menu My Tools");
    // A second put gives the same reply but adds no second entry, as the single item below shows.
    EXPECT_EQ(run("layout menu put \"My Tools\" edit.undo"), undo + " is in your menu My Tools");
    ASSERT_NE(app.layout.menu("My Tools"), nullptr);
    EXPECT_EQ(app.layout.menu("My Tools")->items, std::vector<std::string>{"edit.undo"});
    // The put command refuses duplicates, so they are planted directly to show that take removes
    // every copy.
    app.layout.menu("My Tools")->items = {"edit.undo", "edit.redo", "edit.undo"};
    EXPECT_EQ(run("layout menu take \"My Tools\" edit.undo"), undo + " is out of your menu My Tools");
    EXPECT_EQ(app.layout.menu("My Tools")->items, std::vector<std::string>{"edit.redo"});
    EXPECT_EQ(run("layout dock \"my tools\" right"), "My Tools is docked in the right tray");
    app.openMenu = "My Tools";
    // Removing a menu must also take it out of its tray and close it if it is open, or the layout
    // would keep naming a menu that is gone.
    EXPECT_EQ(run("layout menu remove \"MY TOOLS\""), "your menu My Tools is gone");
    EXPECT_EQ(app.layout.menu("My Tools"), nullptr);
    EXPECT_EQ(app.layout.docked("My Tools"), -1);
    EXPECT_TRUE(app.openMenu.empty());

    // A wildcard walks the palette's rows: runs of one group count once, a
    // row without a group does not end a run.
    std::vector<App::PalRow>& rows = app.palRows["Edit"];
    rows.clear();
    // A starts the first run and the second A continues it, B starts the next, the empty group is
    // passed over and the last B still belongs to B's run: two sections.
    for (const char* g : {"A", "A", "B", "", "B"}) {
        App::PalRow r;
        r.command = app.commandIndex.at("edit.undo");
        r.group = g;
        rows.push_back(r);
    }
    // The standard layout brings two sections of its own, which would spoil the count of 2 below.
    app.layout.sections.clear();
    EXPECT_EQ(run("layout section edit/* open"), "2 section(s) of Edit are open");
    EXPECT_EQ(app.layout.sections.size(), 2u);
    EXPECT_TRUE(app.layout.sections["Edit/A"]);
    EXPECT_TRUE(app.layout.sections["Edit/B"]);
    // A section named outright is stored without a check that its menu exists; only the wildcard
    // form has to find the menu.
    EXPECT_EQ(run("layout section Any/Thing CLOSED"), "Any/Thing is closed");
    EXPECT_FALSE(app.layout.sections.at("Any/Thing"));

    const std::string info = "\n" + app.layout.serialize();
    EXPECT_EQ(run("layout"), info);
    EXPECT_EQ(run("layout Info"), info);

    // Cleared first, so that the true values below must come from the reset.
    app.trayScrollReset = {false, false};
    app.openMenu = "Brush";
    app.layout.hotkeys["edit.undo"] = "";
    EXPECT_EQ(run("layout reset"), "the default layout and the built-in keys");
    EXPECT_EQ(app.layout.serialize(), Layout::standard().serialize());
    EXPECT_TRUE(app.trayScrollReset[0] && app.trayScrollReset[1]);
    EXPECT_TRUE(app.openMenu.empty());
    EXPECT_FALSE(cmd("edit.undo").keyText.empty());
}

TEST_F(LayoutCommand, SaveLoadAndStartupFiles)
{
    // Relative file names on a layout line are resolved against this folder.
    app.env.baseDir = dir.dir.string();
    // Moves the layout away from the standard one, so the load below cannot pass just because of
    // the reset.
    EXPECT_EQ(run("layout tray left open 400"), "the left tray is open");
    const std::string saved = (dir.dir / "mine.dsklayout").string();
    EXPECT_EQ(run("layout save mine.dsklayout"), "saved the layout and its hotkeys to " + saved);
    const std::string text = app.layout.serialize();
    run("layout reset");
    EXPECT_EQ(run("layout load mine.dsklayout"), "loaded the layout " + saved);
    EXPECT_EQ(app.layout.serialize(), text);
    // An absolute path stays as written.
    const std::string other = (dir.dir / "other.dsklayout").string();
    EXPECT_EQ(run("layout save " + other), "saved the layout and its hotkeys to " + other);

    const std::string startup = app.startupLayoutPath();
    EXPECT_EQ(run("layout startup"),
              "Daskolin starts with this layout and these hotkeys from now on (" + startup + ")");
    EXPECT_TRUE(std::filesystem::exists(startup));
    EXPECT_EQ(run("layout startup clear"), "Daskolin starts with the default layout again");
    EXPECT_FALSE(std::filesystem::exists(startup));
    // Clearing with no start-up file present succeeds with the same reply.
    EXPECT_EQ(run("layout startup CLEAR"), "Daskolin starts with the default layout again");
}

TEST_F(LayoutCommand, CustomizeAndHotkeys)
{
    app.openMenu = "Brush";
    EXPECT_EQ(run("customize on clay"), "Customize is on");
    EXPECT_TRUE(app.customizing);
    EXPECT_TRUE(app.openMenu.empty());
    EXPECT_STREQ(app.customizeFilter.data(), "clay");
    EXPECT_EQ(run("customize filter"), "the Customize list shows what matches \"\"");
    EXPECT_STREQ(app.customizeFilter.data(), "");
    const std::string hundred(100, 'x');
    EXPECT_EQ(run("customize filter " + hundred), "the Customize list shows what matches \"" + hundred + "\"");
    // The filter is a fixed buffer that keeps 63 characters and the terminator, while the reply
    // repeats all 100.
    EXPECT_EQ(std::string(app.customizeFilter.data()), hundred.substr(0, 63));
    EXPECT_TRUE(app.customizing);
    // Turning Customize on without a filter clears the one left from before.
    EXPECT_EQ(run("customize on"), "Customize is on");
    EXPECT_STREQ(app.customizeFilter.data(), "");
    EXPECT_EQ(run("CUSTOMIZE Off"), "Customize is off");
    EXPECT_FALSE(app.customizing);

    const std::string morv = cmd("brush.morv_brush").name;
    // The command stores the key in its standard spelling and the id in lower case; the file
    // reader keeps key text as written.
    EXPECT_EQ(run("hotkey Brush.Morv_Brush ctrl+k"), morv + " is on Ctrl+K");
    EXPECT_EQ(app.layout.hotkeys.at("brush.morv_brush"), "Ctrl+K");
    EXPECT_EQ(run("hotkey brush.morv_brush none"), morv + " has no key now");
    // An empty string means "no key" and overrides the built-in one, whereas a missing entry means
    // the built-in key applies.
    EXPECT_EQ(app.layout.hotkeys.at("brush.morv_brush"), "");

    const std::string list = run("hotkey list of everything");
    EXPECT_EQ(list.rfind("keys in use:", 0), 0u);
    EXPECT_EQ(list.find("brush.morv_brush"), std::string::npos);
    // The newline straight after the key shows that a built-in key carries no "(yours)" mark.
    EXPECT_NE(list.find("\n  edit.undo  " + cmd("edit.undo").keyText + "\n"), std::string::npos) << list;
    run("hotkey edit.undo F7");
    EXPECT_NE(run("hotkey list").find("\n  edit.undo  F7  (yours)"), std::string::npos);
    run("hotkey edit.undo default");
    // The word default erases the entry instead of storing an empty one, so the built-in key
    // returns.
    EXPECT_EQ(app.layout.hotkeys.count("edit.undo"), 0u);
    EXPECT_EQ(run("hotkey list").find("(yours)\n  edit.undo"), std::string::npos);
}
