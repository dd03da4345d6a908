// The File, Subtool, Color, Layout, Claude and Help commands on an app
// without a window: registration, the actions fired by id, the prompts
// answered by calling what they would call.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "core/prim.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"
#include "tests/test_ui.h"

namespace
{
// An app with the whole catalogue, its configuration and control folders
// in a fresh folder of the test's own.
struct Base : apptest::Windowless
{
    // Being a member, the folder exists before the constructor body runs, so the paths made from
    // it there are valid. It is also destroyed before the app in the base class, because members
    // go before bases.
    testfiles::TempDir dir{"daskolin_base_"};
    Base()
    {
        // Both folders are set before the commands are built and before a test fires one, so
        // settings and control scripts stay inside this test's folder. Two Base objects in one
        // test therefore do not share settings.
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        app.buildCommands();
    }
    // Answers the open prompt as the user would.
    void answer(const std::string& text)
    {
        // A failed ASSERT in a helper returns from the helper and not from the test, so the lines
        // after answer() still run.
        ASSERT_TRUE(app.openAsk);
        // The flag is cleared before the callback runs. If the callback opens another prompt, that
        // prompt's flag survives and a test can still see it.
        app.openAsk = false;
        // The callback is copied out of the app first. A callback that sets askDone again would
        // otherwise replace the function object while it is running.
        auto done = app.askDone;
        ASSERT_TRUE(done);
        done(text);
    }
    // The last cube added becomes the active subtool, and the scene counts as modified afterwards.
    // Tests that need an unchanged document set scene.modified back to 0 after calling this.
    void addTools(int n)
    {
        for (int i = 0; i < n; ++i) app.scene.add(prim::cube(1, 2));
    }
};

// One expected registration, compared field by field in expectReg. The order of the rows matters
// too: RegistrationTable walks the tables and expects neighbouring rows to have neighbouring
// command indices.
struct Reg
{
    const char* id;
    // The text shown for the key, checked apart from the chord. The two can differ: file.quit
    // shows "Alt+F4" but has chord 0.
    const char* key;
    // An ImGui key with its modifiers or-ed in, for example C | S | ImGuiKey_D for Ctrl+Shift+D. 0
    // means that no chord is bound.
    int chord;
    const char* icon;
    const char* shortLabel;
    const char* help;
    // True for commands that leave the open palette open after a click, such as the trays and the
    // docks.
    bool keepOpen;
    // kButton for a command that is fired, kWidget for one that draws its own panel, such as the
    // print check or the subtool list.
    int kind;
};

// Short names for the modifiers to keep the table rows narrow. S is the Shift modifier; the S key
// is written ImGuiKey_S.
constexpr int C = ImGuiMod_Ctrl, S = ImGuiMod_Shift;

// Every base command of the six categories in registration order, and
// where each group starts in the sections as registered.
const Reg kRegs[] = {
    {"file.new_project", "Ctrl+N", C | ImGuiKey_N, "new", "", "", false, kButton},
    {"file.open_project", "Ctrl+O", C | ImGuiKey_O, "open", "", "", false, kButton},
    {"file.save_project", "Ctrl+S", C | ImGuiKey_S, "save", "", "", false, kButton},
    {"file.save_project_as", "Ctrl+Shift+S", C | S | ImGuiKey_S, "saveas", "", "", false, kButton},
    {"file.import_mesh", "Ctrl+I", C | ImGuiKey_I, "import", "", "", false, kButton},
    // (its short label comes from the menu table's filing)
    {"file.export_active_subtool", "Ctrl+E", C | ImGuiKey_E, "export", "Export Subtool", "", false, kButton},
    {"file.export_for_3d_print", "Ctrl+P", C | ImGuiKey_P, "print3d", "", "", false, kButton},
    {"file.save_viewport_image", "", 0, "image", "", "", false, kButton},
    {"file.quit", "Alt+F4", 0, "quit", "", "", false, kButton},
    {"file.quit_without_saving", "", 0, "quitnosave", "", "", false, kButton},
    {"file.3d_print_check", "", 0, "print3d", "", "Size and open holes of the active subtool", false, kWidget},
    {"subtool.subtool_list", "", 0, "list", "", "Every subtool: click one to work on it, click its eye to hide it",
     false, kWidget},
    {"subtool.duplicate", "Ctrl+Shift+D", C | S | ImGuiKey_D, "duplicate", "", "", false, kButton},
    {"subtool.delete", "", 0, "delete", "", "", false, kButton},
    {"subtool.merge_down", "", 0, "merge", "", "", false, kButton},
    {"subtool.move_up_in_list", "", 0, "up", "Up", "", false, kButton},
    {"subtool.move_down_in_list", "", 0, "down", "Down", "", false, kButton},
    {"subtool.select_next", "N", ImGuiKey_N, "next", "Next", "", false, kButton},
    {"subtool.select_previous", "Shift+N", S | ImGuiKey_N, "prev", "Prev", "", false, kButton},
    {"subtool.show_hide_active", "H", ImGuiKey_H, "eye", "Show", "", false, kButton},
    {"subtool.append_sphere", "", 0, "sphere", "Sphere", "", false, kButton},
    {"subtool.append_cube", "", 0, "cube", "Cube", "", false, kButton},
    {"subtool.append_cylinder", "", 0, "cylinder", "Cylinder", "", false, kButton},
    {"subtool.append_cone", "", 0, "cone", "Cone", "", false, kButton},
    {"subtool.append_torus", "", 0, "torus", "Torus", "", false, kButton},
    {"subtool.append_plane", "", 0, "plane", "Plane", "", false, kButton},
    {"subtool.append_mannequin_neutral", "", 0, "mannequin:N", "Neutral",
     "A base body with real proportions, 7.5 heads tall, in an A-pose", false, kButton},
    {"subtool.append_mannequin_male", "", 0, "mannequin:M", "Male",
     "A base body with real proportions, 7.5 heads tall, in an A-pose", false, kButton},
    {"subtool.append_mannequin_female", "", 0, "mannequin:F", "Female",
     "A base body with real proportions, 7.5 heads tall, in an A-pose", false, kButton},
    {"color.color_picker", "", 0, "showpaint", "Color", "The MorvPaint color the Paint brush and Fill use", false,
     kWidget},
    {"color.main_color", "", 0, "showpaint", "Main", "The main color", false, kWidget},
    {"color.secondary_color", "", 0, "showpaint", "Second", "The second color: a click swaps it with the main color",
     false, kWidget},
    {"color.fill_subtool_with_current_color", "", 0, "fill", "Fill",
     "Paints the whole active subtool with the current color (masked parts keep theirs)", false, kButton},
    {"color.show_morvpaint_colors", "", 0, "showpaint", "Paint", "", false, kButton},
    {"layout.customize", "", 0, "customize", "",
     "While on, every button and slider can be dragged onto the top, left, right or bottom shelf, or into a menu "
     "you made",
     false, kButton},
    {"layout.new_custom_menu", "", 0, "newmenu", "New Menu", "", false, kButton},
    {"layout.delete_custom_menu", "", 0, "delete", "Del Menu", "", false, kButton},
    {"layout.save_layout", "", 0, "savelayout", "Save", "", false, kButton},
    {"layout.load_layout", "", 0, "loadlayout", "Load", "", false, kButton},
    {"layout.save_as_startup_layout", "", 0, "startup", "Startup",
     "Daskolin opens with this layout and these hotkeys from now on", false, kButton},
    {"layout.reset_to_default_layout", "", 0, "defaultlayout", "Default",
     "The layout Daskolin came with. The startup layout on disk stays until you save a new one", false, kButton},
    {"layout.clear_custom_hotkeys", "", 0, "hotkey", "Keys", "", false, kButton},
    {"layout.left_tray", "", 0, "trayleft", "", "", true, kButton},
    {"layout.right_tray", "", 0, "trayright", "", "", true, kButton},
    {"layout.dock_alpha_left", "", 0, "trayleft", "", "Keeps this palette open in the tray. Click again to take it out",
     true, kButton},
    {"layout.dock_alpha_right", "", 0, "trayright", "",
     "Keeps this palette open in the tray. Click again to take it out", true, kButton},
};

// The middle part of the ids layout.dock_<name>_left and layout.dock_<name>_right. The 25 names
// give 50 commands. "alpha" must stay first and "help" last, since the index checks measure the
// block from dock_alpha_left to dock_help_right.
const char* const kDockNames[] = {"alpha",  "brush",    "color",  "document", "draw",      "dynamics", "edit",
                                  "file",   "layer",    "light",  "macro",    "marker",    "material", "movie",
                                  "picker", "preferences", "render", "stencil", "stroke",   "texture",  "tool",
                                  "transform", "plugin", "script", "help"};

// The 15 commands registered in one run straight after the docks. They have a table of their own
// because the docks, checked by a loop over their names, lie between them and kRegs.
const Reg kLater[] = {
    {"claude.run_script_file", "Ctrl+Shift+R", C | S | ImGuiKey_R, "script", "Run", "", false, kButton},
    {"claude.compare_with_reference_picture", "", 0, "compare", "Compare", "", false, kButton},
    {"claude.fit_outline_to_reference_picture", "", 0, "fit", "Fit", "", false, kButton},
    {"claude.let_claude_control_this_window", "", 0, "control", "Control", "", false, kButton},
    {"claude.show_last_script_output", "", 0, "output", "Output", "", false, kButton},
    {"claude.script_command_list", "", 0, "list", "Commands", "", false, kButton},
    {"help.quick_search", "Ctrl+F", C | ImGuiKey_F, "search", "Search",
     "Type part of any tool's name, then Enter. The Quick Menu (Space) has the same box", false, kButton},
    {"help.controls_and_shortcuts", "F1", ImGuiKey_F1, "help", "Help", "", false, kButton},
    {"help.what_s_new_in_daskolin", "", 0, "list", "", "This build's date and commit, and the latest changes in it",
     false, kButton},
    {"layout.interface_size_larger", "Ctrl+Shift+=", C | S | ImGuiKey_Equal, "list", "",
     "Makes the whole interface (text, buttons, sliders) a step larger. The shelves and trays scroll when they no "
     "longer fit",
     false, kButton},
    {"layout.interface_size_smaller", "Ctrl+Shift+-", C | S | ImGuiKey_Minus, "list", "",
     "Makes the whole interface a step smaller", false, kButton},
    {"layout.interface_size_normal", "", 0, "list", "", "Back to the size Daskolin picks for this screen", false,
     kButton},
    {"help.check_for_updates", "", 0, "list", "",
     "Looks whether a newer Daskolin is out. If there is one, Daskolin asks before it downloads and installs it",
     false, kButton},
    {"help.check_for_updates_at_start", "", 0, "list", "",
     "When ticked, Daskolin looks for a newer version when it starts, at most once a day", false, kButton},
    {"help.about_daskolin", "", 0, "help", "",
     "The version, the Terms of Use, the Privacy Policy and how to reach support", false, kButton},
};

// The id is streamed into each check so that a failure names its table row, since one function
// serves both tables.
void expectReg(Base& b, const Reg& r)
{
    const Command& c = b.cmd(r.id);
    EXPECT_EQ(c.keyText, r.key) << r.id;
    EXPECT_EQ(c.chord, r.chord) << r.id;
    // No hotkey override is loaded in a fresh app, so the chord in force and the built-in default
    // must be the same value.
    EXPECT_EQ(c.defaultChord, r.chord) << r.id;
    EXPECT_EQ(c.icon, r.icon) << r.id;
    EXPECT_EQ(c.shortLabel, r.shortLabel) << r.id;
    EXPECT_EQ(c.help, r.help) << r.id;
    EXPECT_EQ(c.keepOpen, r.keepOpen) << r.id;
    EXPECT_EQ(c.kind, r.kind) << r.id;
    EXPECT_FALSE(c.placeholder) << r.id;
}

// The position comes from pointer subtraction, which works because item() returns a pointer into
// the contiguous commands vector. An unknown id gives -1, so a caller comparing neighbours has to
// allow for that value.
int indexOf(Base& b, const std::string& id)
{
    const Command* c = b.app.item(id);
    return c ? int(c - b.app.commands.data()) : -1;
}
}  // namespace

TEST(BaseCommands, RegistrationTable)
{
    Base b;
    for (const Reg& r : kRegs) expectReg(b, r);
    for (const Reg& r : kLater) expectReg(b, r);
    // This covers 25 names times two sides, 50 commands, for the two fields they have in common.
    // The help text is checked just on the two alpha rows of kRegs.
    for (const char* name : kDockNames)
        for (const char* side : {"_left", "_right"}) {
            const Command& c = b.cmd(std::string("layout.dock_") + name + side);
            EXPECT_TRUE(c.keepOpen) << name << side;
            // The side is turned into a std::string because comparing two const char pointers with
            // == would compare addresses and not letters.
            EXPECT_EQ(c.icon, std::string(side) == "_left" ? "trayleft" : "trayright");
        }
    // These three pin texts that the tables do not hold: the label and the shorter name.
    EXPECT_EQ(b.cmd("layout.dock_preferences_right").label, "Dock Preferences Right");
    EXPECT_EQ(b.cmd("color.fill_subtool_with_current_color").name, "Fill Subtool");
    EXPECT_EQ(b.cmd("subtool.append_mannequin_female").label, "Append Mannequin: Female (base body)");

    // Order: File, Edit, then Subtool; each table block consecutive, the
    // docks right after the trays; Help's three, the sizes, then the update
    // three.
    EXPECT_EQ(indexOf(b, "file.new_project"), 0);
    // The eleven File commands take indices 0 to 10, so the first Edit command is at 11. The
    // subtool list at 18 leaves seven places, 11 to 17, between the File and Subtool blocks.
    EXPECT_EQ(b.app.commands[11].id, "edit.undo");
    EXPECT_EQ(indexOf(b, "subtool.subtool_list"), 18);
    int last = -1;
    for (const Reg& r : kRegs) {
        const int i = indexOf(b, r.id);
        const std::string id = r.id;
        // These three ids open a block that comes after commands outside the table, so their index
        // may jump. Any other row must follow its predecessor directly; that is how a command
        // slipped in between would be noticed.
        if (last >= 0 && id != "layout.customize" && id != "subtool.subtool_list" && id != "color.color_picker") {
            EXPECT_EQ(i, last + 1) << r.id;
        }
        last = i;
    }
    // Fifty dock commands in a row put the last one 49 places after the first. The next check then
    // joins the Claude commands to their end without a gap.
    EXPECT_EQ(indexOf(b, "layout.dock_help_right"), indexOf(b, "layout.dock_alpha_left") + 49);
    EXPECT_EQ(indexOf(b, "claude.run_script_file"), indexOf(b, "layout.dock_help_right") + 1);
    // The walk starts afresh for the second table. Its first row has no predecessor here, but its
    // place was fixed by the check on claude.run_script_file above.
    last = -1;
    for (const Reg& r : kLater) {
        const int i = indexOf(b, r.id);
        if (last >= 0) {
            EXPECT_EQ(i, last + 1) << r.id;
        }
        last = i;
    }
    // Commands of the View category lie between the Color and the Layout blocks. That is why the
    // table walk lets layout.customize jump.
    EXPECT_LT(indexOf(b, "color.color_picker"), indexOf(b, "view.frame_model"));
    EXPECT_GT(indexOf(b, "layout.customize"), indexOf(b, "view.ghost"));

    // Sections as registered, before the filing moves them.
    App a;
    // The builders are called one by one, without buildCommands(), so the sections can be read
    // before they are filed elsewhere. The section is cleared between builders because the last
    // one set must not carry over: index 10 is expected under "3D Print", index 11 under none.
    a.buildFileCommands();
    a.section.clear();
    a.buildSubtoolCommands();
    a.section.clear();
    a.buildColorCommands();
    a.section.clear();
    a.buildLayoutCommands();
    a.section.clear();
    a.buildClaudeCommands();
    // The pairs name the first and last index of the runs, so a command added or lost shifts a
    // boundary and fails. Subtool, for example, fills 11 to 28: nine commands without a section up
    // to 19, then nine under "Append" from 20 to 28.
    const std::vector<std::pair<int, const char*>> sections = {
        {0, ""},        {9, ""},        {10, "3D Print"}, {11, ""},      {19, ""},      {20, "Append"},
        {28, "Append"}, {29, ""},       {33, ""},         {34, ""},      {41, ""},      {42, "Trays"},
        {43, "Trays"},  {44, "Dock Palettes"}, {93, "Dock Palettes"}, {94, ""}, {99, ""}};
    for (const auto& [i, s] : sections) EXPECT_EQ(a.commands[size_t(i)].section, s) << a.commands[size_t(i)].id;
    // The sum of the five builders: 11 File, 18 Subtool, 5 Color, 60 Layout and 6 Claude commands.
    // The Layout figure is 8 plain ones, 2 trays and 50 docks. The interface sizes are not among
    // them.
    EXPECT_EQ(a.commands.size(), 100u);
}

TEST(BaseCommands, NewProjectAndQuitThroughTheUnsavedCheck)
{
    Base b;
    b.addTools(2);
    // Adding tools has marked the scene changed. Without this reset the command would stop at the
    // unsaved check and the project would keep its three subtools.
    b.app.scene.modified = 0;
    b.fire("file.new_project");
    EXPECT_EQ(b.app.scene.tools.size(), 1u);
    // 6 * 48 * 48 is 13,824 faces. It shows that the remaining subtool is the starting body and
    // not one of the small cubes added above.
    EXPECT_EQ(b.app.scene.tools[0]->mesh().faceCount(), 6u * 48 * 48);
    EXPECT_EQ(b.app.status(), "New project");

    // With changes nothing happens until they are discarded.
    b.addTools(1);
    ASSERT_TRUE(b.app.scene.modified);
    b.fire("file.new_project");
    EXPECT_EQ(b.app.scene.tools.size(), 2u);
    EXPECT_TRUE(b.app.openUnsaved);
    // A second request while the first is still waiting. It must not quit at once, because the
    // scene is still modified.
    b.fire("file.quit");
    EXPECT_FALSE(b.app.quit);
    b.app.openUnsaved = false;
    b.app.scene.modified = 0;  // "Discard changes"
    // The waiting action is copied before it is called, for the same reason as in answer():
    // running it may change the member it came from.
    auto kept = b.app.unsavedAction;
    ASSERT_TRUE(kept);
    kept();
    EXPECT_TRUE(b.app.quit);  // the later request replaced the first

    // A fresh app has no changes, so quitting needs no question.
    Base c;
    c.fire("file.quit");
    EXPECT_TRUE(c.app.quit);

    Base d;
    d.addTools(1);
    d.fire("file.quit_without_saving");
    EXPECT_TRUE(d.app.quit);
    // This command clears the modified mark as well as setting quit, so a later unsaved check has
    // nothing to ask about.
    EXPECT_FALSE(d.app.scene.modified);
    EXPECT_FALSE(d.app.openUnsaved);
}

TEST(BaseCommands, SaveWithAndWithoutAPath)
{
    Base b;
    b.fire("file.save_project");  // never saved: asks as Save As does
    EXPECT_EQ(b.app.askTitle, "Save Daskolin Project");
    const std::string path = b.dir / "first.dskvo";
    b.answer(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(b.app.status(), "Saved " + path);
    EXPECT_EQ(b.app.scene.projectPath, path);

    // With a path it saves at once.
    b.addTools(1);
    // The file from the first save is removed, so finding it again proves that the second save
    // wrote it. The cube added before it makes the scene modified, which lets the last check show
    // that saving clears the mark.
    std::filesystem::remove(path);
    b.fire("file.save_project");
    EXPECT_FALSE(b.app.openAsk);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(b.app.scene.modified);

    b.fire("file.save_project_as");
    EXPECT_EQ(b.app.askTitle, "Save Daskolin Project");
    // The parent folders do not exist, so the write has to fail. The failure must reach both the
    // error box and the status line with the same text.
    const std::string bad = b.dir / "no/such/folder/x.dskvo";
    b.answer(bad);
    EXPECT_TRUE(b.app.openError);
    EXPECT_FALSE(b.app.errorText.empty());
    EXPECT_EQ(b.app.status(), b.app.errorText);
}

TEST(BaseCommands, PromptsOfTheFileCommands)
{
    struct Case
    {
        const char* id;
        const char* title;
    };
    const Case cases[] = {{"file.open_project", "Open Daskolin Project"},
                          {"file.save_project_as", "Save Daskolin Project"},
                          {"file.import_mesh", "Import Mesh"},
                          {"file.export_active_subtool", "Export Active Subtool"},
                          {"file.export_for_3d_print", "Export for 3D Print (STL)"},
                          {"file.save_viewport_image", "Save Viewport Image"}};
    for (const Case& c : cases) {
        // Each case gets a new app. With a shared one, openAsk would still be true from the case
        // before and would hide a command that asks nothing.
        Base b;
        b.fire(c.id);
        EXPECT_TRUE(b.app.openAsk) << c.id;
        EXPECT_EQ(b.app.askTitle, c.title) << c.id;
    }
    // The filter types are a flat list of pairs, a description followed by its pattern. Two
    // strings therefore mean one entry in the file dialog.
    EXPECT_EQ(fileTypes(kViewImagePrompt.types), (std::vector<std::string>{"PNG Image (*.png)", "*.png"}));
    EXPECT_TRUE(kViewImagePrompt.save);
    EXPECT_STREQ(kViewImagePrompt.ext, "png");

    // The viewport picture is only kept for the frame to save.
    Base b;
    b.fire("file.save_viewport_image");
    b.answer(b.dir / "view.png");
    // Answering the prompt just records the path. An app without a window draws no viewport, so no
    // file may appear yet.
    EXPECT_EQ(b.app.viewShotPath, b.dir / "view.png");
    EXPECT_FALSE(std::filesystem::exists(b.dir / "view.png"));

    // No active subtool: the exports ask nothing.
    Base e;
    // The scene holds one subtool, so index 5 is out of range. The exports must treat that as
    // having no active subtool and must not index the list with it.
    e.app.scene.active = 5;
    e.fire("file.export_active_subtool");
    e.fire("file.export_for_3d_print");
    EXPECT_FALSE(e.app.openAsk);
}

using testui::WidgetFrames;

TEST(BaseCommands, PrintCheckRecountsOnANewPolygonCount)
{
    Base b;
    WidgetFrames f;
    Command& check = b.cmd("file.3d_print_check");
    auto body = [&] { check.draw(300); };
    // The first drawing is what counts the holes. The starting body is closed, so the result is 0.
    f.frame(body);
    EXPECT_EQ(b.app.printHoles, 0);
    EXPECT_EQ(printCheckSentence(0), "Watertight: ready to print");

    // A plane with an inner face taken out: two boundary loops.
    Mesh plane = prim::plane(2, 4);
    // The face is kept before it is erased, because the end of the test puts this very face back.
    // With four faces to a row, index 5 is row 1, column 1, which touches no edge of the plane.
    const Face inner = plane.faces[5];
    plane.faces.erase(plane.faces.begin() + 5);
    // The face list was edited directly, so the mesh has to be told. The same call follows the
    // push_back further down.
    plane.topologyChanged();
    // The added plane becomes the active subtool, so the next frame draws the check for another
    // subtool and counts anew: the outer border and the hole make 2.
    b.app.scene.add(std::move(plane));
    f.frame(body);
    EXPECT_EQ(b.app.printHoles, 2);
    EXPECT_EQ(printCheckSentence(2), "2 open hole(s): use Close Holes or MorvMesh");

    // Same subtool and count: no recount; the button forces one.
    b.app.printHoles = 7;
    f.frame(body);
    EXPECT_EQ(b.app.printHoles, 7);
    // The point lies on the button at the top left of the panel. The subtool and its polygon count
    // are unchanged, so the drop from 7 to 2 can come just from the click.
    f.click(body, 20, 14);
    EXPECT_EQ(b.app.printHoles, 2);
    // Closing one hole changes the count: counted again by itself.
    SubTool* t = b.app.scene.activeTool();
    t->mesh().faces.push_back(inner);
    t->mesh().topologyChanged();
    b.app.printHoles = 7;
    f.frame(body);
    // With the inner face back the hole is closed, but the plane's outer border is still an open
    // loop, so 1 remains.
    EXPECT_EQ(b.app.printHoles, 1);

    // Without an active subtool it draws nothing.
    b.app.scene.active = -1;
    // frame() returns the height the body took up. Below one pixel means that no text and no
    // button was laid out.
    EXPECT_LT(f.frame(body), 1.0f);
}

TEST(BaseCommands, SelectNextAndPreviousWrap)
{
    Base b;
    b.addTools(2);
    // The starting body is 0 and the two cubes are 1 and 2, with the last added one active. From
    // here the steps go 2 to 0 by wrapping forward, 0 to 2 by wrapping back, then 2 to 1.
    ASSERT_EQ(b.app.scene.active, 2);
    b.fire("subtool.select_next");
    EXPECT_EQ(b.app.scene.active, 0);
    b.fire("subtool.select_previous");
    EXPECT_EQ(b.app.scene.active, 2);
    b.fire("subtool.select_previous");
    EXPECT_EQ(b.app.scene.active, 1);
}

TEST(BaseCommands, ShowHideActive)
{
    Base b;
    EXPECT_TRUE(b.lit("subtool.show_hide_active"));
    // The undo depth is noted to show that hiding a subtool adds no undo step.
    const size_t steps = b.app.scene.undoStack.size();
    b.fire("subtool.show_hide_active");
    EXPECT_FALSE(b.app.scene.tools[0]->visible);
    EXPECT_FALSE(b.lit("subtool.show_hide_active"));
    EXPECT_EQ(b.app.scene.undoStack.size(), steps);
    b.fire("subtool.show_hide_active");
    EXPECT_TRUE(b.app.scene.tools[0]->visible);
    // Index 3 is past the single subtool. Both the lit state and the click have to check the index
    // before they read the subtool's visible flag.
    b.app.scene.active = 3;
    EXPECT_FALSE(b.lit("subtool.show_hide_active"));
    b.fire("subtool.show_hide_active");  // nothing to flip
}

TEST(BaseCommands, AppendIsPlacedAndScaledForTheModel)
{
    Base b;
    // A radius and a centre away from the defaults make the placement visible in the numbers. The
    // cube's half size is 0.6 of the radius, so 6. In x it spans -6 to 6, and in y, around the
    // centre 5, it spans -1 to 11.
    b.app.modelRadius = 10;
    b.app.modelCentre = vec3(0, 5, 0);
    const size_t steps = b.app.scene.undoStack.size();
    b.fire("subtool.append_cube");
    ASSERT_EQ(b.app.scene.tools.size(), 2u);
    EXPECT_EQ(b.app.scene.active, 1);
    EXPECT_EQ(b.app.status(), "Added a Cube");
    // Appending is one undo step, so a single undo can take the new subtool away.
    EXPECT_EQ(b.app.scene.undoStack.size(), steps + 1);
    EXPECT_EQ(b.app.scene.undoStack.back()->label, "Append");
    vec3 lo, hi;
    b.app.scene.tools[1]->mesh().bounds(lo, hi);
    EXPECT_NEAR(lo.x, -6, 1e-4f);
    EXPECT_NEAR(hi.x, 6, 1e-4f);
    EXPECT_NEAR(lo.y, -1, 1e-4f);
    EXPECT_NEAR(hi.y, 11, 1e-4f);
    EXPECT_NEAR(hi.z, 6, 1e-4f);
    // The new mesh has to arrive with its normals worked out, not just with points and faces.
    EXPECT_FALSE(b.app.scene.tools[1]->mesh().normals.empty());
}

TEST(BaseCommands, MannequinStandsOnTheModelsFloorOrShowsTheBuildersMessage)
{
    Base b;
    // Radius and centre are read before the append, so the expected floor and height come from the
    // model the mannequin was fitted to.
    const float r = b.app.modelRadius;
    const vec3 c = b.app.modelCentre;
    b.fire("subtool.append_mannequin_female");
    ASSERT_EQ(b.app.scene.tools.size(), 2u);
    EXPECT_EQ(b.app.scene.active, 1);
    EXPECT_EQ(b.app.scene.tools[1]->name, "Mannequin");
    EXPECT_EQ(b.app.status(), "Added a female mannequin: 7.5 heads tall, ready to sculpt");
    EXPECT_FALSE(b.app.openError);
    vec3 lo, hi;
    b.app.scene.tools[1]->mesh().bounds(lo, hi);
    // The feet rest at the bottom of the model's sphere, centre minus radius, and the body is one
    // diameter tall. For a radius of 1 around height 0 it would reach from -1 to 1.
    EXPECT_NEAR(lo.y, c.y - r, 1e-4f);
    EXPECT_NEAR(hi.y - lo.y, 2 * r, 1e-4f);
    EXPECT_EQ(b.app.scene.undoStack.back()->label, "Append");

    // A model without size gives a body without height: the builder's refusal shows.
    b.app.modelRadius = 0;
    // The undo depth is taken after the first append. The refused one must leave it alone, just as
    // it leaves the subtool count at 2.
    const size_t steps = b.app.scene.undoStack.size();
    b.fire("subtool.append_mannequin_male");
    EXPECT_EQ(b.app.errorText, "height must be above 0");
    EXPECT_TRUE(b.app.openError);
    EXPECT_EQ(b.app.status(), "height must be above 0");
    EXPECT_EQ(b.app.scene.tools.size(), 2u);
    EXPECT_EQ(b.app.scene.undoStack.size(), steps);
}

TEST(BaseCommands, SubtoolListRowsAndNames)
{
    struct Case
    {
        int count;
        bool all;
        int rows;
    };
    // The row count follows the number of subtools between 6 and 12: 0 and 2 give 6, 9 gives 9, 20
    // gives 12. With the second value true the upper limit falls away, so 20 gives 20, while the
    // lower limit of 6 stays.
    const Case cases[] = {{0, false, 6}, {2, false, 6}, {9, false, 9}, {20, false, 12}, {2, true, 6}, {20, true, 20}};
    for (const Case& c : cases) EXPECT_EQ(subtoolListRows(c.count, c.all), c.rows) << c.count << " " << c.all;

    struct Count
    {
        int quads;
        const char* text;
    };
    // (millions: countText's own tests)
    for (const Count& c : {Count{12345, "Part   12.3k"}, Count{9999, "Part   9999"}}) {
        SubTool t;
        t.name = "Part";
        // A bare SubTool has no level, so one is made and filled with empty faces. They form no
        // valid mesh; the row text needs nothing but their number.
        t.levels.resize(1);
        t.levels[0].faces.resize(size_t(c.quads));
        t.level = 0;
        // From 10,000 on the count is shortened to thousands with one decimal, so 12345 reads
        // 12.3k. 9999 is still written in full.
        EXPECT_EQ(subtoolRowText(t), c.text);
    }

    // The panel reads the List All switch, which its command flips.
    for (const bool all : {false, true}) {
        App app;
        app.buildCommands();
        // The switch is flipped through its command and not set directly, so the test covers the
        // command and the panel together.
        if (all) app.fire(*app.item("subtool.list_all"));
        ASSERT_EQ(app.listAll, all);
        // One cube from reset() and 19 more make 20 subtools, enough to go past the limit of 12
        // rows.
        app.scene.reset(prim::cube(1, 1));  // small subtools: each append copies the list for undo
        for (int i = 0; i < 19; ++i) app.scene.add(prim::cube(1, 1));
        app.uiScale = 1;
        WidgetFrames f;
        const float tall = f.frame([&] { app.item("subtool.subtool_list")->draw(300); });
        const float row = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        // The number of rows is worked back from the drawn height: take off the 8 pixels of
        // padding, one spacing and the Name field under the list, then divide by the height of a
        // row with its spacing. The small tolerance allows for rounding of pixels.
        const float rows = (tall - 8 - ImGui::GetStyle().ItemSpacing.y - ImGui::GetFrameHeight()) / row;
        EXPECT_NEAR(rows, all ? 20 : 12, 0.05f) << all;
    }

    const std::string longName(120, 'a');
    // The limit counts bytes, and a name that fits comes back unchanged.
    EXPECT_EQ(cutName(longName, 95).size(), 95u);
    EXPECT_EQ(cutName("short", 95), "short");
    // Two-byte letters: never cut inside one.
    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "\xc3\xa9";
    // Sixty letters of two bytes make 120 bytes. A cut at 95 would split the 48th letter, so it
    // falls back to 47 whole letters, 94 bytes.
    EXPECT_EQ(cutName(wide, 95).size(), 94u);
}

TEST(BaseCommands, ColorSwapAndFill)
{
    Base b;
    b.app.brush.color = vec3(1, 0, 0);
    b.app.secondColor = vec3(0, 0, 1);
    WidgetFrames f;
    b.app.uiScale = 1;
    // The swatch pair under the picker: a click swaps, another swaps back.
    b.app.widgetPrefix = "Color";
    Command& picker = b.cmd("color.color_picker");
    auto body = [&] { picker.draw(300); };
    // Item rectangles are recorded while drawing, so one frame has to run before the swatch can be
    // looked up. Its key is the widget prefix, a slash and the item's own name.
    f.frame(body);
    ASSERT_TRUE(b.app.itemRects.count("Color/#swapcolors"));
    // The rectangle is copied, because the clicks below draw more frames and those write the map
    // again.
    const App::ItemRect r = b.app.itemRects.at("Color/#swapcolors");
    // At scale 1 the swatch pair is 1.6 * 46 = 73.6 pixels wide and 1.25 * 46 = 57.5 high.
    EXPECT_NEAR(r.x1 - r.x0, 1.6f * 46, 0.5f);
    EXPECT_NEAR(r.y1 - r.y0, 1.25f * 46, 0.5f);
    f.click(body, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    EXPECT_EQ(b.app.brush.color, vec3(0, 0, 1));
    EXPECT_EQ(b.app.secondColor, vec3(1, 0, 0));
    f.click(body, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    EXPECT_EQ(b.app.brush.color, vec3(1, 0, 0));

    // The main swatch does nothing; the second swaps.
    Command& mainSwatch = b.cmd("color.main_color");
    f.click([&] { mainSwatch.draw(300); }, 20, 20);
    // Both colors are checked. A swap would have left the brush blue, so the unchanged red shows
    // that the click did nothing.
    EXPECT_EQ(b.app.brush.color, vec3(1, 0, 0));
    EXPECT_EQ(b.app.secondColor, vec3(0, 0, 1));
    Command& second = b.cmd("color.secondary_color");
    f.click([&] { second.draw(300); }, 20, 20);
    EXPECT_EQ(b.app.brush.color, vec3(0, 0, 1));

    // Fill turns the paint display on.
    b.app.view.paint = 0;
    b.fire("color.fill_subtool_with_current_color");
    EXPECT_EQ(b.app.view.paint, 1);
    b.fire("color.show_morvpaint_colors");
    EXPECT_EQ(b.app.view.paint, 0);
    EXPECT_FALSE(b.lit("color.show_morvpaint_colors"));
}

TEST(BaseCommands, ColorPickerInputsAndTheLeftShelf)
{
    // The number inputs appear when the width divided by the scale is large enough. 200 at scale 1
    // is too narrow and 210 is enough, while 300 at scale 1.5 counts as 200 and loses them again.
    EXPECT_TRUE(colorPickerFlags(200, 1) & ImGuiColorEditFlags_NoInputs);
    EXPECT_FALSE(colorPickerFlags(210, 1) & ImGuiColorEditFlags_NoInputs);
    EXPECT_TRUE(colorPickerFlags(300, 1.5f) & ImGuiColorEditFlags_NoInputs);
    EXPECT_TRUE(colorPickerFlags(210, 1) & ImGuiColorEditFlags_PickerHueBar);

    Base b;
    WidgetFrames f;
    b.app.uiScale = 1;
    Command& picker = b.cmd("color.color_picker");
    b.app.widgetPrefix = "shelf.left";
    const float narrow = f.frame([&] { picker.draw(200); });
    const float wide = f.frame([&] { picker.draw(210); });
    // The inputs add rows below the square.
    EXPECT_GT(wide - narrow, 2 * ImGui::GetFrameHeight());
    // On the left shelf: no swatches, at least a square.
    EXPECT_FALSE(b.app.itemRects.count("shelf.left/#swapcolors"));
    // The missing pixel allows for rounding.
    EXPECT_GE(narrow, 200 - 1);
}

TEST(BaseCommands, DockCommands)
{
    Base b;
    b.fire("layout.dock_brush_left");
    // docked() gives the tray's index: 0 for left, 1 for right, and -1 when the palette is in
    // neither.
    EXPECT_EQ(b.app.layout.docked("Brush"), 0);
    EXPECT_EQ(b.app.status(), "Brush is docked in the left tray");
    EXPECT_TRUE(b.lit("layout.dock_brush_left"));
    EXPECT_FALSE(b.lit("layout.dock_brush_right"));
    b.fire("layout.dock_brush_right");  // one click moves it over
    EXPECT_EQ(b.app.layout.docked("Brush"), 1);
    EXPECT_EQ(b.app.status(), "Brush is docked in the right tray");
    EXPECT_FALSE(b.lit("layout.dock_brush_left"));
    // The same dock command a second time takes the palette out again. It has to be out before the
    // next step, though that one counts just the left tray.
    b.fire("layout.dock_brush_right");
    EXPECT_EQ(b.app.layout.docked("Brush"), -1);
    EXPECT_EQ(b.app.status(), "Brush is back in the menu bar only");
    // Appended at the end of the tray.
    b.fire("layout.dock_tool_left");
    b.fire("layout.dock_color_left");
    ASSERT_EQ(b.app.layout.trays[0].palettes.size(), 2u);
    EXPECT_EQ(b.app.layout.trays[0].palettes[1].name, "Color");

    // The starting state is read and not assumed, so the test holds whichever way the tray starts.
    // The button must be lit exactly when the tray is open.
    const bool open = b.app.layout.trays[1].open;
    b.fire("layout.right_tray");
    EXPECT_EQ(b.app.layout.trays[1].open, !open);
    EXPECT_EQ(b.lit("layout.right_tray"), !open);
}

TEST(BaseCommands, CustomizeAndHotkeys)
{
    Base b;
    // A menu is opened before both clicks to show that switching Customize on and switching it off
    // each close it.
    b.app.openMenu = "Brush";
    b.fire("layout.customize");
    EXPECT_TRUE(b.app.customizing);
    EXPECT_TRUE(b.app.openMenu.empty());
    // rfind with position 0 looks at the start of the text alone, so this means "begins with". The
    // rest of the hint may change without breaking the test.
    EXPECT_EQ(b.app.status().rfind("Customize: drag any button", 0), 0u);
    b.app.openMenu = "Tool";
    b.fire("layout.customize");
    EXPECT_FALSE(b.app.customizing);
    EXPECT_TRUE(b.app.openMenu.empty());
    EXPECT_EQ(b.app.status(), "Customize off");

    // An override takes N from Select Next; clearing gives both back.
    b.app.layout.hotkeys["file.new_project"] = "N";
    // Writing to the hotkeys map changes no command by itself; applyHotkeys() carries it over. A
    // key belongs to one command, so giving N to New Project leaves Select Next with chord 0.
    b.app.applyHotkeys();
    EXPECT_EQ(b.cmd("file.new_project").chord, ImGuiKey_N);
    EXPECT_EQ(b.cmd("subtool.select_next").chord, 0);
    // The command both empties the map and applies the result, since the chords are back without
    // another call to applyHotkeys().
    b.fire("layout.clear_custom_hotkeys");
    EXPECT_TRUE(b.app.layout.hotkeys.empty());
    EXPECT_EQ(b.cmd("file.new_project").chord, ImGuiMod_Ctrl | ImGuiKey_N);
    EXPECT_EQ(b.cmd("subtool.select_next").chord, ImGuiKey_N);
    EXPECT_EQ(b.app.status(), "Every key is back to the built-in one");
}

TEST(BaseCommands, InterfaceSizeSteps)
{
    Base b;
    b.app.uiSize = 1.3f;  // picked for the screen, not by the user
    b.fire("layout.interface_size_larger");
    // uiSizeSet was false, so the step starts from the normal size 1 and not from the 1.3 picked
    // for the screen: 1 + 0.1 = 1.1. In the same way the next app goes from 1 to 0.9, not from 0.8
    // to 0.7.
    EXPECT_FLOAT_EQ(b.app.uiSize, 1.1f);
    EXPECT_TRUE(b.app.uiSizeSet);
    Base c;
    c.app.uiSize = 0.8f;
    c.fire("layout.interface_size_smaller");
    EXPECT_FLOAT_EQ(c.app.uiSize, 0.9f);
    for (int i = 0; i < 10; ++i) b.fire("layout.interface_size_larger");
    // Ten steps up from 1.1 would reach 2.1, but the size stops at 1.6. Ten steps down from there
    // would reach 0.6, and it stops at 0.8.
    EXPECT_FLOAT_EQ(b.app.uiSize, 1.6f);
    EXPECT_EQ(b.app.status(), "Interface size: 160%");
    for (int i = 0; i < 10; ++i) b.fire("layout.interface_size_smaller");
    EXPECT_FLOAT_EQ(b.app.uiSize, 0.8f);
    b.fire("layout.interface_size_normal");
    EXPECT_FLOAT_EQ(b.app.uiSize, 1);
    EXPECT_EQ(b.app.status(), "Interface size: normal");
    // The size is stored with two decimals, so the setting reads "1.00" and not "1".
    EXPECT_EQ(b.app.readSetting("uisize", ""), "1.00");
}

TEST(BaseCommands, InterfaceRepliesGoToTheErrorBoxOrTheStatus)
{
    {
        App app;
        // The "error: " prefix is what sends a reply to the error box. It is removed, the first
        // letter is made a capital and a full stop is added; a reply without the prefix is shown
        // unchanged on the status line.
        showAnswer(app, "error: there is already a menu called Mine");
        EXPECT_TRUE(app.openError);
        EXPECT_EQ(app.errorText, "There is already a menu called Mine.");
        EXPECT_EQ(app.status(), app.errorText);
    }
    {
        App app;
        showAnswer(app, "your new menu Mine is in the menu bar");
        EXPECT_FALSE(app.openError);
        EXPECT_EQ(app.status(), "your new menu Mine is in the menu bar");
    }

    // The menu commands hand the typed name to the interface text command
    // and treat its reply so; an app of the same state gives the reply.
    struct Case
    {
        const char* id;
        const char* title;
        // The words the command should send once the prompt is answered with "Mine".
        std::vector<std::string> words;
    };
    const Case cases[] = {{"layout.new_custom_menu", "New custom menu", {"layout", "menu", "add", "Mine"}},
                          {"layout.delete_custom_menu", "Delete a custom menu", {"layout", "menu", "remove", "Mine"}}};
    for (const Case& c : cases) {
        // The twin starts in the same state and gets the words directly, so its reply is what the
        // fired command should have received. The test stays valid when the wording of the replies
        // changes.
        Base b, twin;
        const std::string reply = twin.app.uiCommand(c.words);
        b.fire(c.id);
        EXPECT_EQ(b.app.askTitle, c.title);
        EXPECT_EQ(b.app.askHint, "Name of the menu");
        b.answer("Mine");
        // The reply is put through showAnswer on an app of its own, which gives the expected
        // status and error flag without repeating the rules for them here.
        App expected;
        showAnswer(expected, reply);
        EXPECT_EQ(b.app.status(), expected.status()) << c.id;
        EXPECT_EQ(b.app.openError, expected.openError) << c.id;
    }
    // Reset shows its reply on the status line, whatever it says.
    Base b, twin;
    const std::string reply = twin.app.uiCommand({"layout", "reset"});
    b.fire("layout.reset_to_default_layout");
    EXPECT_EQ(b.app.status(), reply);
    EXPECT_FALSE(b.app.openError);
}

TEST(BaseCommands, LayoutFiles)
{
    Base b;
    EXPECT_TRUE(kLayoutSavePrompt.save);
    // Saving offers the layout type alone. Loading adds an "All Files" pair, so a layout with
    // another ending can be picked as well.
    EXPECT_EQ(fileTypes(kLayoutSavePrompt.types),
              (std::vector<std::string>{"Daskolin Layout (*.dsklayout)", "*.dsklayout"}));
    EXPECT_FALSE(kLayoutLoadPrompt.save);
    EXPECT_EQ(fileTypes(kLayoutLoadPrompt.types),
              (std::vector<std::string>{"Daskolin Layout (*.dsklayout)", "*.dsklayout", "All Files", "*.*"}));
    EXPECT_STREQ(kLayoutLoadPrompt.ext, "dsklayout");

    const std::string path = b.dir / "mine.dsklayout";
    b.fire("layout.save_layout");
    EXPECT_EQ(b.app.askTitle, "Save Layout");
    b.answer(path);
    EXPECT_EQ(b.app.status(), "Saved the layout and its hotkeys to " + path);
    b.fire("layout.load_layout");
    EXPECT_EQ(b.app.askTitle, "Load Layout");
    // The file just written is read back, so the test also shows that the saved form can be
    // loaded.
    b.answer(path);
    EXPECT_EQ(b.app.status(), "Loaded the layout " + path);
    EXPECT_FALSE(b.app.openError);

    b.fire("layout.load_layout");
    b.answer(b.dir / "missing.dsklayout");
    EXPECT_TRUE(b.app.openError);
    // The beginning alone is compared; the path that follows differs from run to run because the
    // folder is fresh.
    EXPECT_EQ(b.app.errorText.rfind("Cannot open ", 0), 0u) << b.app.errorText;
    EXPECT_EQ(b.app.status(), b.app.errorText);
}

TEST(BaseCommands, RunScriptFile)
{
    Base b;
    EXPECT_EQ(fileTypes(kScriptPrompt.types),
              (std::vector<std::string>{"Daskolin Script (*.txt;*.dsk)", "*.txt;*.dsk", "All Files", "*.*"}));
    EXPECT_STREQ(kScriptPrompt.ext, "txt");
    const std::string script = b.dir / "hello.txt";
    testfiles::writeBytes(script, "echo hello\n");
    b.fire("claude.run_script_file");
    EXPECT_EQ(b.app.askTitle, "Run Daskolin Script");
    b.answer(script);
    EXPECT_TRUE(b.app.openScriptOutput);
    // A transcript line starts with the command's number and its result, here "1 ok: ", followed
    // by what the command printed.
    EXPECT_EQ(b.app.lastTranscript.rfind("1 ok: hello", 0), 0u) << b.app.lastTranscript;
    EXPECT_EQ(b.app.status(), "Script finished: 1 command(s), 0 error(s)");
    // Running a script from the menu shows its transcript in the window and must not leave a log
    // beside the user's file.
    EXPECT_FALSE(std::filesystem::exists(script + ".log"));

    Base c;
    c.fire("claude.run_script_file");
    c.answer(c.dir / "missing.txt");
    // When the file cannot be read, the output window stays closed, so the error box is what the
    // user sees.
    EXPECT_FALSE(c.app.openScriptOutput);
    EXPECT_TRUE(c.app.openError);
    EXPECT_EQ(c.app.errorText, "Cannot open " + (c.dir / "missing.txt"));
}

TEST(BaseCommands, CompareAndFitRunScriptsInTheOutbox)
{
    EXPECT_EQ(fileTypes(kComparePrompt.types),
              (std::vector<std::string>{"Pictures (*.png;*.jpg;*.jpeg)", "*.png;*.jpg;*.jpeg", "All Files", "*.*"}));
    EXPECT_EQ(kFitPrompt.types, kComparePrompt.types);
    Base b;
    // Control has to be off at the start. Otherwise the outbox found below could have been made by
    // the control feature and not by Compare.
    ASSERT_FALSE(b.app.controlOn);
    const std::string outbox = b.dir / "control/outbox";
    b.fire("claude.compare_with_reference_picture");
    EXPECT_EQ(b.app.askTitle, "Compare with Reference Picture");
    b.answer(b.dir / "my picture.png");
    // The outbox is made even with control off, and is the script's base.
    EXPECT_TRUE(std::filesystem::is_directory(outbox));
    EXPECT_EQ(b.app.env.baseDir, outbox);
    EXPECT_TRUE(b.app.openScriptOutput);
    // The picture is not written to disk, so the number of errors is left open. The count of one
    // command also shows that the space in the file name did not add another.
    EXPECT_EQ(b.app.status().rfind("Script finished: 1 command(s)", 0), 0u) << b.app.status();

    Base c;
    c.fire("claude.fit_outline_to_reference_picture");
    EXPECT_EQ(c.app.askTitle, "Fit Outline to Reference Picture");
    c.answer(c.dir / "ref.png");
    // Fitting takes two commands where comparing takes one.
    EXPECT_EQ(c.app.status().rfind("Script finished: 2 command(s)", 0), 0u) << c.app.status();
    EXPECT_EQ(c.app.env.baseDir, c.dir / "control/outbox");
    EXPECT_FALSE(std::filesystem::exists(c.dir / "control/outbox"));  // Fit makes no folder

    // A quote or a line break in the path would become script words.
    for (const char* bad : {"a\"b.png", "a\nquit.png", "a\rb.png"}) {
        Base d;
        d.fire("claude.compare_with_reference_picture");
        d.answer(d.dir / bad);
        EXPECT_TRUE(d.app.openError) << bad;
        EXPECT_NE(d.app.errorText.find("double quote or a line break"), std::string::npos);
        // An empty transcript proves that the path was refused before a script was run, not that a
        // script ran and failed.
        EXPECT_TRUE(d.app.lastTranscript.empty());
        EXPECT_FALSE(d.app.openScriptOutput);
        // The flag is lowered again, so the check after the second command can be met by that
        // command alone.
        d.app.openError = false;
        d.fire("claude.fit_outline_to_reference_picture");
        d.answer(d.dir / bad);
        EXPECT_TRUE(d.app.openError) << bad;
        EXPECT_TRUE(d.app.lastTranscript.empty());
    }
}

TEST(BaseCommands, ControlOnAndOff)
{
    Base b;
    b.fire("claude.let_claude_control_this_window");
    EXPECT_TRUE(b.app.controlOn);
    EXPECT_TRUE(b.lit("claude.let_claude_control_this_window"));
    EXPECT_EQ(b.app.status(), "Claude control on. Scripts dropped in " + (b.dir / "control") + " will run here");
    EXPECT_TRUE(std::filesystem::is_directory(b.dir / "control/inbox"));
    EXPECT_TRUE(std::filesystem::is_directory(b.dir / "control/outbox"));
    b.fire("claude.let_claude_control_this_window");
    EXPECT_FALSE(b.app.controlOn);
    EXPECT_EQ(b.app.status(), "Claude control off");
    // Switching control off leaves the folders and whatever lies in them.
    EXPECT_TRUE(std::filesystem::is_directory(b.dir / "control/inbox"));
    // "unset" is the fallback handed in, so getting it back means that no control setting was
    // stored by either click.
    EXPECT_EQ(b.app.readSetting("control", "unset"), "unset");

    // A folder that cannot be made keeps control off.
    Base c;
    // A plain file stands where a parent folder is needed, so creating the control folder below it
    // must fail.
    testfiles::writeBytes(c.dir / "file", "x");
    c.app.controlDir = c.dir / "file/control";
    c.fire("claude.let_claude_control_this_window");
    EXPECT_FALSE(c.app.controlOn);
    EXPECT_TRUE(c.app.openError);
    // The whole message is compared with its builder and then its beginning with fixed words, so a
    // change to the builder's text is noticed too.
    EXPECT_EQ(c.app.errorText, controlCreateFailed(c.app.controlDir));
    EXPECT_EQ(c.app.errorText.rfind("Claude control is off: Daskolin could not create ", 0), 0u);

    Base d;
    d.fire("claude.show_last_script_output");
    EXPECT_TRUE(d.app.openScriptOutput);
    d.fire("claude.script_command_list");
    EXPECT_TRUE(d.app.openScriptCommands);
}

TEST(BaseCommands, CheckForUpdatesAtStartReadsTheSettingsFile)
{
    Base b;
    const std::string settings = b.app.configDir + "/settings.txt";
    EXPECT_TRUE(b.lit("help.check_for_updates_at_start"));  // no file: on
    // With no stored value the switch counts as on, so the first click stores "0" and the second
    // stores "1".
    b.fire("help.check_for_updates_at_start");
    EXPECT_EQ(b.app.readSetting("autoupdate", ""), "0");
    EXPECT_FALSE(b.lit("help.check_for_updates_at_start"));
    b.fire("help.check_for_updates_at_start");
    EXPECT_EQ(b.app.readSetting("autoupdate", ""), "1");

    // Read again at every draw and click: a hand-written value counts.
    for (const char* value : {"false", "yes", ""}) {
        // Of the values tried, "0" alone means off. "false", "yes" and an empty text count as on,
        // so a click on them writes "0", and the next one "1".
        b.app.storeSetting("autoupdate", value);
        EXPECT_TRUE(b.lit("help.check_for_updates_at_start")) << value;
        b.fire("help.check_for_updates_at_start");
        EXPECT_EQ(b.app.readSetting("autoupdate", ""), "0") << value;
        b.fire("help.check_for_updates_at_start");
        EXPECT_EQ(b.app.readSetting("autoupdate", ""), "1") << value;
    }
    b.app.storeSetting("autoupdate", "0");
    EXPECT_FALSE(b.lit("help.check_for_updates_at_start"));
    // The settings were written to the file in this test's own configuration folder.
    EXPECT_TRUE(std::filesystem::exists(settings));
}

TEST(BaseCommands, HelpWindowsAndTheLaterServices)
{
    Base b;
    b.fire("help.quick_search");
    // These commands just raise a flag for their window; with no frame drawn here, the flag is
    // still set when it is checked.
    EXPECT_TRUE(b.app.openQuickSearch);
    b.fire("help.controls_and_shortcuts");
    EXPECT_TRUE(b.app.openShortcuts);
    b.fire("help.what_s_new_in_daskolin");
    EXPECT_TRUE(b.app.openWhatsNew);

    // The update check and About open their windows.
    Base c;
    c.fire("help.check_for_updates");
    EXPECT_TRUE(c.app.openUpdates);
    Base d;
    d.fire("help.about_daskolin");
    EXPECT_TRUE(d.app.openAbout);
    EXPECT_FALSE(d.app.openError);
}

TEST(BaseCommands, RenameInTheListMarksTheDocumentChanged)
{
    Base b;
    b.addTools(1);
    // Adding the cube marked the scene changed. The mark is cleared so that the later checks see
    // what the list itself does.
    b.app.scene.modified = 0;
    b.app.uiScale = 1;
    b.app.widgetPrefix = "Tool";
    WidgetFrames f;
    Command& list = b.cmd("subtool.subtool_list");
    auto body = [&] { list.draw(300); };
    // A name longer than the field shows cut and stays whole until edited.
    b.app.scene.tools[1]->name = std::string(120, 'n');
    f.frame(body);
    EXPECT_EQ(b.app.scene.tools[1]->name.size(), 120u);
    EXPECT_FALSE(b.app.scene.modified);
    // The names count from 1 while scene.tools counts from 0, so "#subtool:2" is tools[1].
    ASSERT_TRUE(b.app.itemRects.count("Tool/#subtool:2"));
    ASSERT_TRUE(b.app.itemRects.count("Tool/#eye:1"));

    // The Name field sits under the list of 6 rows.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float h = ImGui::GetFrameHeight();
    // The middle of the Name field: 8 pixels of padding, six rows with their spacing, 8 more
    // pixels, one spacing and half a field. Two subtools still take six rows, because that is the
    // list's smallest size.
    const float y = 8 + (h + style.ItemSpacing.y) * 6 + 8 + style.ItemSpacing.y + h / 2;
    f.click(body, 40, y);
    // ImGui takes in key events when a frame starts, so a key is pressed, a frame is drawn, and
    // the key is released. End moves the cursor behind the shown text, so that Backspace removes
    // its last letter.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, true);
    f.frame(body, 40, y);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, false);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
    f.frame(body, 40, y);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
    f.frame(body, 40, y);
    // The field held the name cut to 95 letters and Backspace took one, leaving 94. An edit stores
    // what the field shows, so the 25 letters that were cut off are gone from then on.
    EXPECT_EQ(b.app.scene.tools[1]->name, std::string(94, 'n'));
    EXPECT_TRUE(b.app.scene.modified);

    // An eye flip is not a change of the document.
    b.app.scene.modified = 0;
    // The rectangle comes from the frames drawn above. The eye belongs to the first subtool while
    // the second is active, so a flip reaches a subtool without selecting it.
    const App::ItemRect eye = b.app.itemRects.at("Tool/#eye:1");
    f.click(body, (eye.x0 + eye.x1) / 2, (eye.y0 + eye.y1) / 2);
    EXPECT_FALSE(b.app.scene.tools[0]->visible);
    EXPECT_FALSE(b.app.scene.modified);
    const App::ItemRect row = b.app.itemRects.at("Tool/#subtool:1");
    f.click(body, (row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2);
    // The click on the row, unlike the one on the eye, moves the selection from the second subtool
    // to the first.
    EXPECT_EQ(b.app.scene.active, 0);
}
