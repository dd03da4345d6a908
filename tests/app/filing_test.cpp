// Palette filing from the menu table, and the menu report.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/menu_table.h"

namespace
{
// Stand-ins for commands whose builders come later, registered under the
// categories and names that give their real ids.
void addStandIns(App& app)
{
    const char* const rows[][2] = {
        {"File", "Library"},
        {"Subtool", "Visibility Set 1"},
        {"Subtool", "Visibility Set 2"},
        {"Subtool", "Visibility Set 3"},
        {"Subtool", "Visibility Set 4"},
        {"Subtool", "Subtool List"},
        {"Geometry", "Quick Grid"},
        {"Alpha", "Alpha Moss"},
        {"Texture", "Texture Bark"},
        {"Preferences", "Interface Size: Larger"},
        {"Misc", "Thing"},
        {"Other", "Thing"},
        {"Layout", "Dock Alpha"},
        {"Layout", "Dock Brush"},
    };
    for (const auto& r : rows) app.add(r[0], r[1], nullptr, 0, [] {}, nullptr);
}

struct FiledApp
{
    App app;
    explicit FiledApp(bool standIns = false)
    {
        if (standIns) addStandIns(app);
        app.buildCommands();
    }
    const std::vector<App::PalRow>& rows(const std::string& palette) { return app.palRows.at(palette); }
    const Command& cmd(const App::PalRow& r) { return app.commands[size_t(r.command)]; }
    const Command* item(const std::string& id) { return app.item(id); }
    int index(const std::string& id) { return app.commandIndex.count(id) ? app.commandIndex.at(id) : -1; }
    // Rows of a palette that hold the command.
    std::vector<const App::PalRow*> rowsOf(const std::string& palette, const std::string& id)
    {
        std::vector<const App::PalRow*> out;
        for (const App::PalRow& r : rows(palette))
            if (cmd(r).id == id) out.push_back(&r);
        return out;
    }
};

bool sameRow(const App::PalRow& a, const App::PalRow& b)
{
    return a.command == b.command && a.group == b.group && a.subgroup == b.subgroup && a.path == b.path &&
           a.label == b.label && a.row == b.row && a.x == b.x && a.width == b.width && a.height == b.height;
}

bool sameMap(const std::map<std::string, std::vector<App::PalRow>>& a,
             const std::map<std::string, std::vector<App::PalRow>>& b)
{
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first || ia->second.size() != ib->second.size()) return false;
        for (size_t i = 0; i < ia->second.size(); ++i)
            if (!sameRow(ia->second[i], ib->second[i])) return false;
    }
    return true;
}
}  // namespace

TEST(Filing, EveryMenuRowIsFiledAndRunsRepeatTheSameMap)
{
    FiledApp f;
    size_t total = 0;
    for (const auto& [palette, rows] : f.app.palRows) total += rows.size();
    // Every menu-table row but the dock row gives one row, the dock row one
    // per dock command (50), and the twelve base commands no row names (the
    // picture and control commands of Claude, the interface sizes, Help's
    // six) one each in their fallback palette.
    EXPECT_EQ(total, size_t(kMenuRowCount) - 1 + 50 + 12);
    EXPECT_EQ(f.app.palRows.size(), 25u);
    EXPECT_EQ(f.rows("Tool").size(), 736u);

    const auto first = f.app.palRows;
    const size_t count = f.app.commands.size();
    std::vector<std::string> ids;
    for (const Command& c : f.app.commands) ids.push_back(c.id);
    f.app.applyMenuSpec();
    EXPECT_TRUE(sameMap(first, f.app.palRows));
    EXPECT_EQ(f.app.commands.size(), count);  // no new placeholder
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(f.app.commands[i].id, ids[i]);
    // Home menus: registered commands keep their category, placeholders get
    // their palette on the run after the one that made them.
    EXPECT_EQ(f.item("view.solo")->homeMenu, "View");
    EXPECT_EQ(f.item("view.solo")->menu, "Transform");
    EXPECT_EQ(f.item("render.cursor~")->homeMenu, "Render");
    EXPECT_EQ(f.item("shelf.home_page~")->homeMenu, "Shelf");
}

TEST(Filing, PlaceholderIdsAndFields)
{
    FiledApp f;
    // Derived ids, numbered when an earlier row of the run took the id.
    for (const char* id : {"render.adjustments.red~", "render.adjustments.red~2", "render.adjustments.red~3",
                           "tool.geometry.modify_topology.insertmesh~", "preferences.interface_colors.unused~2",
                           "alpha.transfer.makest~", "tool.array.library_array_presets~"})
        EXPECT_NE(f.item(id), nullptr) << id;
    EXPECT_EQ(f.item("render.adjustments.red~4"), nullptr);

    // Kind by the row's kind: slider 0..1 "%.2f", toggle, curve, picker.
    const Command* slider = f.item("document.window_size~");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->kind, kSlider);
    EXPECT_EQ(slider->icon, "slider");
    EXPECT_EQ(slider->min, 0);
    EXPECT_EQ(slider->max, 1);
    EXPECT_EQ(slider->format, "%.2f");
    EXPECT_EQ(slider->labelWidth, -1);
    const Command* toggle = f.item("document.pellamoor_link.make_character_sheet~");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->kind, kButton);
    EXPECT_EQ(toggle->icon, "toggle");
    EXPECT_EQ(f.item("light.lights_properties.intensity_curve~")->icon, "freehand");
    EXPECT_EQ(f.item("color.gray_picker~")->icon, "palette");
    const Command* plain = f.item("render.cursor~");
    EXPECT_EQ(plain->icon, "generic");
    EXPECT_TRUE(plain->placeholder);
    EXPECT_EQ(plain->buildGroup, 6);
    EXPECT_EQ(plain->name, "Cursor");
    EXPECT_EQ(plain->label, "Cursor");
    EXPECT_EQ(plain->help, "Not built yet. It comes with group 6 (Rendering).");
    EXPECT_EQ(plain->menu, "Render");
    EXPECT_FALSE(plain->action);
    EXPECT_EQ(plain->chord, 0);

    // A built row whose command is not registered is a placeholder too,
    // with the row's build group 0: Clone Brush under another id, filed again.
    const int clone = f.index("brush.clone_brush");
    ASSERT_GE(clone, 0);
    f.app.commands[size_t(clone)].id = "brush.clone_brush_elsewhere";
    f.app.commandIndex.erase("brush.clone_brush");
    f.app.commandIndex["brush.clone_brush_elsewhere"] = clone;
    f.app.applyMenuSpec();
    const Command* missing = f.item("brush.clone~");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->buildGroup, 0);
    EXPECT_EQ(missing->help, "Not built yet. It comes with group 0 ().");
    f.app.fire(*f.app.item("brush.clone~"));
    EXPECT_EQ(f.app.scene.status, "Clone is not built yet. It comes with group 0.");

    // Placeholders made for the two rows of one missing id are two commands
    // (in a catalogue of no commands at all).
    App bare;
    bare.finishCommands();
    bare.applyMenuSpec();
    const auto bareIndex = [&bare](const char* id) {
        return bare.commandIndex.count(id) ? bare.commandIndex.at(id) : -1;
    };
    EXPECT_NE(bareIndex("tool.deformation.polish_by_groups~"), -1);
    EXPECT_NE(bareIndex("tool.deformation.polish_by_groups~"), bareIndex("tool.polygroups.polishgp~"));
    EXPECT_EQ(f.index("tool.deformation.polish_by_groups~"), -1);
    EXPECT_EQ(f.rowsOf("Tool", "tool.polish_by_groups").size(), 2u);
    // Once built, the command of such an id is filed in both rows.
    EXPECT_EQ(f.index("brush.livemorv.enable~"), -1);
    EXPECT_EQ(f.rowsOf("Brush", "brush.livemorv").size(), 1u);
    EXPECT_EQ(f.rowsOf("Stroke", "brush.livemorv").size(), 1u);
}

TEST(Filing, ShelfOnlyItemsAreNeverFiled)
{
    FiledApp f(true);
    std::set<int> filed;
    for (const auto& [palette, rows] : f.app.palRows)
        for (const App::PalRow& r : rows) filed.insert(r.command);
    for (int i = 0; i < kShelfOnlyCount; ++i) {
        const Command* c = f.item(shelfOnly[i].id);
        ASSERT_NE(c, nullptr) << shelfOnly[i].id;
        EXPECT_EQ(c->menu, "Shelf");
        EXPECT_TRUE(c->placeholder);
        EXPECT_TRUE(c->placed);
        EXPECT_EQ(c->name, shelfOnly[i].label);
        EXPECT_EQ(c->icon, shelfOnly[i].icon);
        EXPECT_EQ(c->kind, shelfOnly[i].slider ? kSlider : kButton);
        EXPECT_FALSE(filed.count(f.index(c->id))) << c->id;
    }
    EXPECT_EQ(f.item("shelf.live_boolean~")->help, "Not built yet. It comes with group 3 (Hard surface).");
    EXPECT_EQ(f.item("shelf.lock_view~")->shortLabel, "Lock");  // "#" short names reach shelf items
}

TEST(Filing, MultiRowIdsFallbackRowsAndDockRow)
{
    FiledApp f(true);
    // file.library: four rows in four palettes; menu and section of the first.
    const Command* library = f.item("file.library");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->menu, "Brush");
    EXPECT_EQ(library->section, "");
    EXPECT_EQ(library->homeMenu, "File");
    for (const char* palette : {"Brush", "File", "Texture", "Tool"})
        EXPECT_EQ(f.rowsOf(palette, "file.library").size(), 1u) << palette;
    EXPECT_EQ(f.rowsOf("File", "file.library")[0]->subgroup, "Project");
    EXPECT_EQ(f.rowsOf("File", "file.library")[0]->label, "Library > Projects");
    EXPECT_EQ(f.app.rowOf(*library), f.rowsOf("Brush", "file.library")[0]);

    // Fallback rows land at the end of their palette.
    struct Case
    {
        const char* id;
        const char* palette;
        const char* subgroup;
    };
    const Case cases[] = {{"alpha.alpha_moss", "Alpha", "Alphas"},
                          {"texture.texture_bark", "Texture", "Textures"},
                          {"preferences.interface_size_larger", "Preferences", "Interface Size"},
                          {"misc.thing", "Help", "More"},
                          {"other.thing", "Help", "More"}};
    for (const Case& c : cases) {
        const Command* cmd = f.item(c.id);
        ASSERT_NE(cmd, nullptr) << c.id;
        EXPECT_EQ(cmd->menu, c.palette);
        EXPECT_EQ(cmd->subsection, c.subgroup);
        const auto rows = f.rowsOf(c.palette, c.id);
        ASSERT_EQ(rows.size(), 1u) << c.id;
        EXPECT_EQ(rows[0]->group, "");
        EXPECT_EQ(rows[0]->label, "");
        EXPECT_EQ(rows[0]->row, -1);  // no cell
        // Only fallback rows follow it.
        for (const App::PalRow* r = rows[0]; r != f.rows(c.palette).data() + f.rows(c.palette).size(); ++r) {
            EXPECT_EQ(r->row, -1) << c.id;
            EXPECT_EQ(r->label, "") << c.id;
        }
    }
    // The alpha lands after the 21 built-in alpha rows, with no cell.
    EXPECT_EQ(&f.rows("Alpha").back(), f.rowsOf("Alpha", "alpha.alpha_moss")[0]);
    // Help: two commands labelled alike get the section/subsection path.
    EXPECT_EQ(f.rowsOf("Help", "misc.thing")[0]->path, "More/Thing");
    EXPECT_EQ(f.rowsOf("Help", "other.thing")[0]->path, "More/Thing #2");

    // The dock row takes every dock command in list order.
    const auto& prefs = f.rows("Preferences");
    std::vector<std::string> docks;
    for (const App::PalRow& r : prefs)
        if (r.subgroup == "Dock palettes") docks.push_back(f.cmd(r).id);
    ASSERT_EQ(docks.size(), 52u);  // the two stand-ins, then the 50 of the Layout commands
    EXPECT_EQ(docks[0], "layout.dock_alpha");
    EXPECT_EQ(docks[1], "layout.dock_brush");
    EXPECT_EQ(docks[2], "layout.dock_alpha_left");
    EXPECT_EQ(docks[51], "layout.dock_help_right");
    EXPECT_EQ(f.item("layout.dock_alpha")->section, "Custom UI");
}

TEST(Filing, CellsAndTheStableSort)
{
    FiledApp f(true);
    // Alpha: every row has a cell; the 21 list cells take "Alphas #1" to
    // "Alphas #21" and every run is ordered by line, then x.
    const auto& alpha = f.rows("Alpha");
    int cells = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
        cells += alpha[i].row >= 0;
        if (i > 0 && alpha[i].group == alpha[i - 1].group && alpha[i].row >= 0 && alpha[i - 1].row >= 0) {
            EXPECT_TRUE(alpha[i - 1].row < alpha[i].row ||
                        (alpha[i - 1].row == alpha[i].row && alpha[i - 1].x < alpha[i].x))
                << i;
        }
    }
    EXPECT_EQ(cells, 59);  // the new alpha has none
    std::vector<const App::PalRow*> list;
    for (const App::PalRow& r : alpha)
        if (r.subgroup == "Alphas" && r.row >= 0) list.push_back(&r);
    ASSERT_EQ(list.size(), 21u);
    EXPECT_EQ(list[0]->width, 46);
    EXPECT_EQ(list[0]->row, list[1]->row);  // two alphas share a line, ordered by x
    EXPECT_LT(list[0]->x, list[1]->x);

    // Tool > SubTool: the four visibility sets share line 0 above the list,
    // though three of them come later in the menu table.
    const auto& tool = f.rows("Tool");
    std::vector<const App::PalRow*> sub;
    for (const App::PalRow& r : tool)
        if (r.group == "SubTool") sub.push_back(&r);
    ASSERT_GE(sub.size(), 6u);
    const char* const order[] = {"subtool.visibility_set_1", "subtool.visibility_set_2", "subtool.visibility_set_3",
                                 "subtool.visibility_set_4", "subtool.subtool_list"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.cmd(*sub[size_t(i)]).id, order[i]) << i;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sub[size_t(i)]->row, 0);
        EXPECT_EQ(sub[size_t(i)]->x, 48 * i);
    }
    EXPECT_EQ(sub[4]->row, 1);
    EXPECT_EQ(sub[4]->x, 18);
    EXPECT_EQ(sub[4]->width, 172);
    EXPECT_EQ(sub[4]->height, 382);

    // Without their commands (only the base Subtool ones registered) the
    // label-less cells are not found: those rows follow every row with a
    // cell of their run, in menu-table order.
    struct Bare
    {
        App app;
        Bare()
        {
            app.buildSubtoolCommands();
            app.finishCommands();
            app.applyMenuSpec();
        }
        const Command& cmd(const App::PalRow& r) { return app.commands[size_t(r.command)]; }
    } bare;
    std::vector<const App::PalRow*> run;
    for (const App::PalRow& r : bare.app.palRows.at("Tool"))
        if (r.group == "SubTool") run.push_back(&r);
    bool seenWithout = false;
    std::vector<std::string> without;
    for (const App::PalRow* r : run) {
        if (r->row < 0) {
            seenWithout = true;
            without.push_back(r->subgroup + "/" + bare.cmd(*r).name);
        } else {
            EXPECT_FALSE(seenWithout) << "a row with a cell after one without";
        }
    }
    ASSERT_GE(without.size(), 3u);
    EXPECT_EQ(without[0], "More visibility sets, and the shape Append adds/");
    EXPECT_EQ(bare.cmd(*run[0]).name, "Visibility Sets for SubTools");
    EXPECT_EQ(bare.cmd(*run[1]).id, "subtool.subtool_list");  // the list panel itself

    // Repeat suffixes: the third Polish of Tool > Geometry has its cell.
    int polish = 0;
    for (const App::PalRow& r : tool)
        if (r.group == "Geometry" && r.label == "Polish") {
            ++polish;
            EXPECT_GE(r.row, 0);
        }
    EXPECT_EQ(polish, 3);
    // A palette without cells keeps the menu table's order exactly.
    const auto& render = f.rows("Render");
    int n = 0;
    for (int i = 0; i < kMenuRowCount; ++i) {
        if (std::string(kMenuRows[i].palette) != "Render") continue;
        EXPECT_EQ(render[size_t(n)].label, kMenuRows[i].label) << n;
        EXPECT_EQ(render[size_t(n)].row, -1);
        ++n;
    }
}

TEST(Filing, ShortLabelScopes)
{
    App app;
    app.add("Geometry", "Quick Grid", nullptr, 0, [] {}, nullptr);
    Command& own = app.add("Transform", "Local Symmetry", nullptr, 0, [] {}, nullptr);
    own.shortLabel = "Mine";
    app.add("View", "Polyframe (show polygons)", nullptr, 0, [] {}, nullptr).shortLabel = "Polyframe";
    app.finishCommands();
    app.applyMenuSpec();
    // A palette scope matches names and leaves set short labels alone ...
    EXPECT_EQ(app.item("geometry.quick_grid")->shortLabel, "DOzod");
    // ... as does "#" by id ...
    EXPECT_EQ(app.item("transform.local_symmetry")->shortLabel, "Mine");
    EXPECT_EQ(app.item("render.best_render_passes.best_render~")->shortLabel, "Best");
    // ... while "!" matches full labels and replaces.
    EXPECT_EQ(app.item("view.polyframe")->shortLabel, "PolyF");
    // Placeholders are named by their labels: Tool's "Restore -> R".
    EXPECT_EQ(app.item("tool.restore~")->shortLabel, "R");
}

TEST(Filing, PathNames)
{
    FiledApp f;
    auto pathsOf = [&](const std::string& palette, const std::string& label) {
        std::vector<std::string> out;
        for (const App::PalRow& r : f.rows(palette))
            if (f.cmd(r).label == label) out.push_back(r.path);
        return out;
    };
    EXPECT_EQ(pathsOf("Render", "Red"),
              (std::vector<std::string>{"Adjustments/Red", "Adjustments/Red #2", "Adjustments/Red #3"}));
    EXPECT_EQ(pathsOf("Render", "Cursor"), (std::vector<std::string>{"Cursor"}));
    EXPECT_EQ(pathsOf("Draw", "Edge Enhance"),
              (std::vector<std::string>{"Floor Grid/Edge Enhance", "Floor Grid/Modifiers/Edge Enhance"}));
    // Every path is unique within its palette.
    for (const auto& [palette, rows] : f.app.palRows) {
        std::set<std::string> seen;
        for (const App::PalRow& r : rows) EXPECT_TRUE(seen.insert(r.path).second) << palette << " " << r.path;
    }
}

TEST(Filing, ANewAlphaIsFiledOnTheNextRun)
{
    FiledApp f;
    const size_t count = f.app.commands.size();
    f.app.add("Alpha", "Alpha Lichen", nullptr, 0, [] {}, nullptr);
    f.app.finishCommands();
    f.app.applyMenuSpec();
    EXPECT_EQ(f.app.commands.size(), count + 1);
    const App::PalRow& last = f.rows("Alpha").back();
    EXPECT_EQ(f.cmd(last).id, "alpha.alpha_lichen");
    EXPECT_EQ(last.subgroup, "Alphas");
    EXPECT_EQ(last.row, -1);
    EXPECT_EQ(f.item("alpha.alpha_lichen")->homeMenu, "Alpha");
}

TEST(Filing, ARunFromInsideAnActionLeavesTheHeldRowsIntact)
{
    FiledApp f;
    App& app = f.app;
    const std::vector<App::PalRow>* held = nullptr;
    const App::PalRow* first = nullptr;
    std::string seen;
    size_t heldSize = 0;
    app.add("Alpha", "Import Picture", nullptr, 0,
            [&] {
                // A palette or caller holds rows while the import files anew.
                held = &app.palRows.at("Alpha");
                first = &held->front();
                heldSize = held->size();
                app.add("Alpha", "Alpha Imported", nullptr, 0, [] {}, nullptr);
                app.finishCommands();
                app.applyMenuSpec();
                seen = first->path;  // still readable
                heldSize = held->size();
            },
            nullptr);
    app.finishCommands();
    app.applyMenuSpec();
    app.fire(*app.item("alpha.import_picture"));
    EXPECT_EQ(seen, "Import Alpha Picture...");
    EXPECT_EQ(heldSize, 59u);
    EXPECT_EQ(held, &app.palRowsRetired.at("Alpha"));
    EXPECT_EQ(app.palRows.at("Alpha").size(), 60u);  // the new alpha is filed
}

TEST(MenuReport, QueriesErrorsAndCase)
{
    App app;
    const char* names[] = {"Import", "Noise", "Blur", "Restore", "Grid", "List"};
    for (const char* n : names) app.add("Test", n, nullptr, 0, [] {}, nullptr);
    app.finishCommands();
    app.commands[1].placeholder = true;
    app.commands[4].placeholder = true;
    auto row = [](int command, const char* group, const char* subgroup = "") {
        App::PalRow r;
        r.command = command;
        r.group = group;
        r.subgroup = subgroup;
        return r;
    };
    app.palRows["Alpha"] = {row(0, ""), row(1, ""), row(2, "Modify"), row(1, "Modify"), row(3, "Transfer"),
                            row(5, "Modify", "Again")};
    app.palRows["Tool"] = {row(2, "Geometry", "Modify Topology"), row(4, "Geometry")};
    app.palRows["Plain"] = {row(0, ""), row(4, "")};
    app.palRows["Empty"] = {};

    struct Case
    {
        const char* query;
        const char* name;
        const char* answer;
    };
    const Case cases[] = {
        {"sections", "Alpha", "Modify | Transfer | Modify"},
        {"sections", "alpha", "Modify | Transfer | Modify"},
        {"sections", "Plain", "none"},
        {"sections", "Empty", "none"},
        {"sections", "Nowhere", "error: there is no palette called 'Nowhere'"},
        {"controls", "Alpha", "Import | (Noise)"},
        {"controls", "alpha/modify", "Blur | (Noise) | List"},
        {"controls", "ALPHA/Transfer", "Restore"},
        {"controls", "Alpha/NoSuchSection", "none"},
        {"controls", "Tool/Geometry/Modify Topology", "none"},
        {"controls", "Tool/geometry", "Blur | (Grid)"},
        {"controls", "Nowhere/Modify", "error: there is no palette called 'Nowhere'"},
        {"controls", "Empty", "none"},
        {"built", "", "6 of 10"},
        {"built", "alpha", "4 of 6"},
        {"built", "Tool", "1 of 2"},
        {"built", "Nowhere", "0 of 0"},
        {"PALETTES", "", "error: unknown"},
        {"Sections", "Alpha", "error: unknown"},
        {"", "", "error: unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(app.menuReport(c.query, c.name), c.answer) << c.query << " " << c.name;

    std::string all;
    for (int i = 0; i < kPaletteCount; ++i) all += std::string(i ? " | " : "") + kPalettes[i];
    EXPECT_EQ(app.menuReport("palettes", ""), all);
    EXPECT_EQ(app.menuReport("palettes", "whatever"), all);
    EXPECT_EQ(all.substr(0, 13), "Alpha | Brush");
    EXPECT_EQ(all.substr(all.size() - 6), "| Help");
}

TEST(MenuReport, OnTheFiledSpec)
{
    FiledApp f;
    const std::string sections = f.app.menuReport("sections", "Tool");
    EXPECT_EQ(sections.substr(0, 21), "SubTool | Geometry | ");
    EXPECT_EQ(f.app.menuReport("sections", "tool"), sections);
    EXPECT_EQ(f.app.menuReport("controls", "Edit"),
              "Undo | Redo | (Undo History counter) | (Delete Undo History) | (Restore Placement) | (Store)");
    EXPECT_EQ(f.app.menuReport("built", "Edit"), "2 of 6");
    // Registered now: 7 Edit, 24 brushes, 18 View commands, some named twice.
    const std::string built = f.app.menuReport("built", "");
    EXPECT_EQ(built.substr(built.find(" of ")), " of 2263");
}
