// The pick, colour and Library commands: the registration table, the value
// texts and icons of the pickers, every action and lit state, Color from the
// Model on small meshes, and a script through the app.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "sculpt/alpha_mods.h"
#include "sculpt/png_write.h"
#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace
{
// An app with the whole catalogue registered and filed, its configuration
// folder in a fresh folder of its own.
struct PickApp : testfiles::TempDir, arraytest::ArrayApp
{
    // The base order matters: TempDir is constructed before ArrayApp, so dir already exists when
    // its path is handed over. On destruction the order turns around and the app part goes before
    // the folder part.
    PickApp() : TempDir("daskolin_pick_"), ArrayApp(dir.string()) {}
};

// Returns the lit ids in the order they were asked for. Comparing the result with a one-element
// list therefore proves two things at once: that item is lit and its neighbours in the list are
// not.
std::vector<std::string> litOf(PickApp& a, const std::vector<std::string>& ids)
{
    std::vector<std::string> out;
    for (const std::string& id : ids)
        if (a.lit(id)) out.push_back(id);
    return out;
}

// Matches the exact name and returns the first entry that has it, or nullptr. The pointer goes
// into the list itself, so it holds until the list is changed. The tests below dereference it at
// once, so the names they pass must be in the Library.
const App::LibImage* libEntry(const std::vector<App::LibImage>& list, const std::string& name)
{
    for (const App::LibImage& e : list)
        if (e.name == name) return &e;
    return nullptr;
}
}  // namespace

// Builds a table of expected rows in registration order and compares it by position with what
// buildPickCommands() added. A command inserted or moved in the builder needs its row at the same
// place here.
TEST(PickCommands, RegistrationTable)
{
    // Registered alone, so the sections are as the builder sets them.
    App app;
    // The Library has to be loaded before the commands are built, because the builder makes one
    // item per alpha and texture found in the lists at that moment. The expected rows are made
    // from the same lists.
    app.loadLibrary();
    // Whatever the app already holds is skipped: the rows are compared from this offset on, not
    // from command 0.
    const size_t first = app.commands.size();
    app.buildPickCommands();
    app.finishCommands();
    // The builder must leave no section name behind, or commands registered after it would be
    // filed under the last one it set.
    EXPECT_TRUE(app.section.empty());

    // The test's own classification. The loop below works it out from the kind and the callbacks
    // of the command.
    enum Kind { button, slider, toggle, picker };
    struct Row
    {
        const char* id;
        const char* menu;
        const char* label;
        Kind kind;
        const char* key;
        int chord;
        const char* icon;
        const char* shortLabel;
        const char* name;
        const char* section;
    };
    std::vector<Row> rows = {
        {"brush.focal_shift", "Brush", "Focal Shift", slider, "", 0, "focal", "", "Focal Shift", "Settings"},
        {"brush.pick_brush", "Brush", "Pick Brush (at the cursor)", picker, "B", ImGuiKey_B, "brush", "Brush", "Brush",
         "Picker"},
        {"stroke.pick_stroke", "Stroke", "Pick Stroke (at the cursor)", picker, "F3", ImGuiKey_F3, "freehand", "Stroke",
         "Stroke", ""},
    };
    // The ids are spelled out by hand, so a changed id shows up as a failure instead of moving
    // along with the stroke names. The array is indexed by stroke kind and must have an entry for
    // each of the kStrokeKindCount kinds.
    const char* const strokeIds[] = {"stroke.freehand", "stroke.dots",  "stroke.drag_out", "stroke.drag_along",
                                     "stroke.spray",    "stroke.color_spray", "stroke.ring", "stroke.grid"};
    for (int i = 0; i < kStrokeKindCount; ++i)
        rows.push_back({strokeIds[i], "Stroke", strokeName(i), toggle, "", 0, kStrokeIcon[i], "", strokeName(i), "Types"});
    rows.push_back({"alpha.pick_alpha", "Alpha", "Pick Alpha (at the cursor)", picker, "F4", ImGuiKey_F4, "none",
                    "Alpha", "Alpha", ""});
    rows.push_back({"alpha.no_alpha", "Alpha", "No Alpha", toggle, "", 0, "none", "Off", "No Alpha", ""});
    rows.push_back({"alpha.alpha_turn", "Alpha", "Alpha Turn", slider, "", 0, "rotate", "Turn", "Alpha Turn", ""});
    rows.push_back({"alpha.import_alpha_picture", "Alpha", "Import Alpha Picture...", button, "", 0, "import", "Import",
                    "Import Alpha Picture", ""});
    std::vector<std::string> texts;  // keeps the family rows' texts alive
    // Row keeps bare char pointers into these strings, so the vector must not reallocate while
    // rows are being added: moving a short string can move its characters too. Each picture adds
    // three texts and four are reserved, so 20 alphas take 60 of their 80 places.
    texts.reserve(4 * (app.libAlphas.size() + app.libTextures.size()));
    // Expected rows for one list of pictures. For the alpha Pores they hold the label "Alpha:
    // Pores", the id "alpha.alpha_pores" and the icon "thumb:alpha:Pores". The short label and the
    // name point straight into the Library entry, so the list has to stay unchanged as long as the
    // rows are in use.
    auto family = [&](const std::vector<App::LibImage>& list, const char* menu, const char* word, const char* sec) {
        for (const App::LibImage& e : list) {
            texts.push_back(std::string(menu) + ": " + e.name);
            const char* label = texts.back().c_str();
            texts.push_back(std::string(word) + "." + word + "_" + slug(e.name));
            const char* id = texts.back().c_str();
            texts.push_back(std::string("thumb:") + word + ":" + e.name);
            rows.push_back({id, menu, label, toggle, "", 0, texts.back().c_str(), e.name.c_str(), e.name.c_str(), sec});
        }
    };
    family(app.libAlphas, "Alpha", "alpha", "Alphas");
    rows.push_back({"texture.pick_texture", "Texture", "Pick Texture (at the cursor)", picker, "F5", ImGuiKey_F5, "none",
                    "Texture", "Texture", ""});
    rows.push_back({"texture.no_texture", "Texture", "No Texture", toggle, "", 0, "none", "Off", "No Texture", ""});
    rows.push_back({"texture.import_texture_picture", "Texture", "Import Texture Picture...", button, "", 0, "import",
                    "Import", "Import Texture Picture", ""});
    family(app.libTextures, "Texture", "texture", "Textures");
    rows.push_back({"material.pick_material", "Material", "Pick Material (at the cursor)", picker, "F6", ImGuiKey_F6,
                    "material", "Material", "Material", ""});
    const char* const materialIds[] = {"material.red_wax", "material.gray_morv",  "material.white",
                                       "material.metal",   "material.flat_color", "material.stone"};
    const char* const materialIcons[] = {"thumb:material:Red Wax", "thumb:material:Gray Morv",
                                         "thumb:material:White (Paint)", "thumb:material:Metal",
                                         "thumb:material:Flat Color", "thumb:material:Stone"};
    // Material 2 is the exception: its label and short label use the text of kMaterialNames, but
    // its plain name is just White.
    for (int i = 0; i < 6; ++i)
        rows.push_back({materialIds[i], "Material", kMaterialNames[i], toggle, "", 0, materialIcons[i], kMaterialNames[i],
                        i == 2 ? "White" : kMaterialNames[i], "Materials"});
    rows.push_back({"color.pick_color", "Color", "Pick Color (at the cursor)", picker, "C", ImGuiKey_C, "showpaint",
                    "Color", "Color", ""});
    rows.push_back({"color.swap_colors", "Color", "Swap Colors", button, "V", ImGuiKey_V, "swap", "Swap", "Swap Colors", ""});
    rows.push_back({"color.color_from_the_model", "Color", "Color from the Model (under the cursor)", button, "Shift+C",
                    ImGuiMod_Shift | ImGuiKey_C, "showpaint", "Take", "Color from Model", ""});
    rows.push_back({"file.library", "File", "Library (projects, brushes, alphas, textures, materials)", toggle, ",",
                    ImGuiKey_Comma, "library", "", "Library", ""});
    rows.push_back({"help.quick_menu", "Help", "Quick Menu (at the cursor)", button, "Space", ImGuiKey_Space, "handle",
                    "Quick", "Quick Menu", ""});

    // Stops the test on a different count, since the loop below reads one command per row and
    // would run past the end of the list if some were missing.
    ASSERT_EQ(app.commands.size() - first, rows.size());
    EXPECT_EQ(app.libAlphas.size(), 20u);
    // Index 15 is the first row made from the Library: 3 rows up to Pick Stroke, 8 strokes and 4
    // alpha rows come before it. This pins Soft Dot as the first alpha.
    EXPECT_EQ(rows[15].id, std::string("alpha.alpha_soft_dot"));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const Command& c = app.commands[first + i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.menu, r.menu);
        EXPECT_EQ(c.label, r.label);
        // The order of the questions counts. Sliders and pickers are told by their kind; among the
        // rest a command with a checked callback is a toggle, and one without it is a button. The
        // callback is tested for being there, not called.
        const Kind kind = c.kind == kSlider ? slider : c.kind == kPicker ? picker : c.checked ? toggle : button;
        EXPECT_EQ(kind, r.kind);
        EXPECT_EQ(c.keyText, r.key);
        EXPECT_EQ(c.chord, r.chord);
        // Pick Brush has F2 as a second key besides B; the other rows must have no second chord.
        EXPECT_EQ(c.chord2, std::string(r.id) == "brush.pick_brush" ? int(ImGuiKey_F2) : 0);
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.shortLabel, r.shortLabel);
        EXPECT_EQ(c.name, r.name);
        EXPECT_EQ(c.section, r.section);
        // A slider works through its get and set, so it may do without an action. Any other
        // command with no action would do nothing when fired.
        EXPECT_TRUE(c.action || c.kind == kSlider);
        // Pickers that draw their icon from the state in hand; Pick Color has none.
        EXPECT_EQ(bool(c.iconFn), r.kind == picker && std::string(r.id) != "color.pick_color");
        EXPECT_EQ(bool(c.valueText), r.kind == picker);
    }

    // A sample of the help texts. An empty text here is an expectation too: that command must be
    // registered without help.
    const std::vector<std::pair<const char*, const char*>> help = {
        {"brush.focal_shift",
         "Below 0 the brush is at full strength further out from its middle; above 0 it gathers toward the middle"},
        {"brush.pick_brush", "Every brush, stamp, curve and insert, at the cursor. Then type a brush's two letters: B, "
                             "M, B is Morv Buildup. Also F2"},
        {"stroke.pick_stroke", "How the brush lays its dabs down"},
        {"stroke.color_spray", strokeHelp(5)},
        {"alpha.pick_alpha", "A picture that shapes every dab of the brush: scales, pores, stitches, your own pictures"},
        {"alpha.no_alpha", ""},
        {"alpha.alpha_turn", "Turns the alpha and the texture"},
        {"alpha.import_alpha_picture",
         "Copies a picture into the Library's Alphas: white acts at full strength, black not at all"},
        {"alpha.alpha_pores", ""},
        {"texture.pick_texture", "A picture the Paint brush lays down instead of the flat color"},
        {"texture.import_texture_picture", ""},
        {"material.pick_material", "How the morv looks in the view"},
        {"material.metal", ""},
        {"color.pick_color", "The color picker at the cursor"},
        {"color.swap_colors", "Swaps the main color with the second one"},
        {"color.color_from_the_model", ""},
        {"file.library", "Browse and open what you have saved, and save the project or the brush into it"},
        {"help.quick_menu",
         "Draw Size, Intensity and Focal Shift at the cursor, the pickers, and a box to find any tool by name"},
    };
    for (const auto& [id, text] : help) {
        // Ends the test on an unknown id, because the next line dereferences the item.
        ASSERT_NE(app.item(id), nullptr) << id;
        EXPECT_EQ(app.item(id)->help, text) << id;
    }

    for (const char* id : {"brush.focal_shift", "alpha.alpha_turn"}) {
        const Command& c = *app.item(id);
        // Both sliders have a range symmetrical about 0: -180 to 180 for the turn in degrees, -100
        // to 100 for Focal Shift.
        EXPECT_EQ(c.min, std::string(id) == "alpha.alpha_turn" ? -180 : -100) << id;
        EXPECT_EQ(c.max, -c.min) << id;
        EXPECT_EQ(c.format, "%.0f");
        EXPECT_FALSE(c.logScale);
        EXPECT_FALSE(c.whole);
    }

    // In the whole catalogue Focal Shift takes its plain key and every one
    // of these commands fills a palette row.
    PickApp a;
    EXPECT_EQ(a.cmd("brush.focal_shift").keyText, "O");
    EXPECT_EQ(a.cmd("brush.pick_brush").defaultChord2, int(ImGuiKey_F2));
    // The ids come from the first app's rows, the family items included, so the second app must
    // have loaded the same pictures for the lookups to succeed.
    for (const Row& r : rows) {
        const Command& c = a.cmd(r.id);
        EXPECT_FALSE(c.placeholder) << r.id;
        EXPECT_NE(a.app.rowOf(c), nullptr) << r.id;
    }
}

// Two Library entries may share a name. Both must get an item with an id of its own, although the
// slug of the name is the same for the two.
TEST(PickCommands, TwoAlphasOfOneName)
{
    App app;
    app.loadLibrary();
    // The entry is copied, not referenced, because the push_back below may reallocate the list and
    // leave a reference dangling.
    const App::LibImage builtin = *libEntry(app.libAlphas, "Pores");
    auto own = std::make_shared<BrushImage>(*builtin.image);
    // The second picture is cut down to 2 by 2 points, and its grey values are refilled to match:
    // 2 * 2 = 4. It goes into the list before the commands are built, so that it gets an item too.
    own->width = own->height = 2;
    own->grey.assign(4, 0.5f);
    app.libAlphas.push_back({"Pores", "/elsewhere/Pores.png", own});
    app.buildPickCommands();
    app.finishCommands();

    // These pointers go into app.commands and hold as long as no command is added, which is why
    // they are collected after finishCommands().
    std::vector<Command*> items;
    for (Command& c : app.commands)
        if (c.label == "Alpha: Pores") items.push_back(&c);
    ASSERT_EQ(items.size(), 2u);
    // The first entry keeps the plain id. The second must differ from it, and looking its id up
    // must lead back to the second command and not to the first.
    EXPECT_EQ(items[0]->id, "alpha.alpha_pores");
    EXPECT_NE(items[1]->id, items[0]->id);
    EXPECT_EQ(app.item(items[1]->id), items[1]);
    // Firing either item ends with the picture added last, also for the item registered first, and
    // both are then lit together. The alpha and its source are cleared at the start of each round,
    // so the second round can't pass on what the first one left.
    for (Command* c : items) {
        app.brush.alpha.reset();
        app.brush.alphaSource.reset();
        EXPECT_FALSE(c->checked());
        app.fire(*c);
        EXPECT_EQ(app.brush.alphaSource, BrushImagePtr(own)) << c->id;
        EXPECT_TRUE(items[0]->checked());
        EXPECT_TRUE(items[1]->checked());
    }
}

TEST(PickCommands, ValueTextsAndIcons)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        // Puts a fresh app into the state under test. The setTool() calls here give brush, stamp,
        // mask tool and gizmo mode in that order, with -1 standing for none in the first two and 0
        // in the last two.
        std::function<void(App&)> set;
        const char* id;
        std::string value;
        std::string icon;  // "-" no icon callback
    };
    auto alphaNamed = [](App& app, const char* name) { setBrushAlpha(app.brush, libEntry(app.libAlphas, name)->image); };
    // Out of range values go different ways. Stroke 12 shows "?" with the freehand icon, while
    // materials are clamped: 9 reads as the last, Stone, and -2 as the first, Red Wax. Colour
    // channels are scaled by 255 and rounded: 0.5 gives 127.5 and so 80 in hex, 0.001 gives 0.255
    // and so 00, 0.002 gives 0.51 and so 01. A channel of 2 ends at FF, and -1 and NaN end at 00.
    const std::vector<Case> cases = {
        {"brush in hand", [](App&) {}, "brush.pick_brush", "Standard", "thumb:brush:Standard"},
        {"another brush", [](App& a) { a.setTool(kBrushPaint, -1, 0, 0); }, "brush.pick_brush", "Paint",
         "thumb:brush:Paint"},
        {"stamp", [](App& a) { a.setTool(-1, 2, 0, 0); }, "brush.pick_brush", std::string("Stamp: ") + kStampNames[2],
         std::string("thumb:alpha:") + kStampNames[2]},
        {"curve", [](App& a) { a.curveTool = 1; }, "brush.pick_brush", std::string("Curve: ") + kCurveLabels[1], "brush"},
        {"insert", [](App& a) { a.insertTool = 0; }, "brush.pick_brush", std::string("Insert: ") + kInsertLabels[0],
         "brush"},
        {"mask tool", [](App& a) { a.setTool(-1, -1, 2, 0); }, "brush.pick_brush", "Box Mask", "brush"},
        {"gizmo", [](App& a) { a.setTool(-1, -1, 0, 2); }, "brush.pick_brush", "Rotate", "brush"},
        {"stroke", [](App& a) { a.brush.strokeKind = 4; }, "stroke.pick_stroke", "Spray", "spray"},
        {"stroke out of range", [](App& a) { a.brush.strokeKind = 12; }, "stroke.pick_stroke", "?", "freehand"},
        {"no alpha", [](App&) {}, "alpha.pick_alpha", "Off", "none"},
        {"alpha", [&](App& a) { alphaNamed(a, "Pores"); }, "alpha.pick_alpha", "Pores", "thumb:alpha:Pores"},
        {"alpha flipped",
         [&](App& a) {
             // The setting goes in before the alpha, so setBrushAlpha() runs with it already in
             // place. The end of this test does it the other way round and has to call
             // alphaChanged() after the write.
             a.brush.alphaMods.flipH = 1;
             alphaNamed(a, "Pores");
         },
         "alpha.pick_alpha", "Pores", "thumb:alpha:#now"},
        {"alpha blurred",
         [&](App& a) {
             a.brush.alphaMods.blur = 2;
             alphaNamed(a, "Scales");
         },
         "alpha.pick_alpha", "Scales", "thumb:alpha:#now"},
        {"no texture", [](App&) {}, "texture.pick_texture", "Off", "none"},
        {"texture", [](App& a) { a.brush.texture = libEntry(a.libTextures, "Wood")->image; }, "texture.pick_texture",
         "Wood", "thumb:texture:Wood"},
        {"material", [](App& a) { a.view.material = 3; }, "material.pick_material", "Metal", "thumb:material:Metal"},
        {"material above", [](App& a) { a.view.material = 9; }, "material.pick_material", "Stone", "thumb:material:Stone"},
        {"material below", [](App& a) { a.view.material = -2; }, "material.pick_material", "Red Wax",
         "thumb:material:Red Wax"},
        {"colour", [](App& a) { a.brush.color = {1, 0.5f, 0}; }, "color.pick_color", "#FF8000", "-"},
        {"colour small", [](App& a) { a.brush.color = {0.001f, 0.002f, 1}; }, "color.pick_color", "#0001FF", "-"},
        {"colour out of range", [=](App& a) { a.brush.color = {2, -1, nan}; }, "color.pick_color", "#FF0000", "-"},
    };
    for (const Case& c : cases) {
        // A new app for each case, so a tool or setting left by one case can't colour the next
        // one's text.
        PickApp a;
        c.set(a.app);
        const Command& cmd = a.cmd(c.id);
        // Checked first because the next line calls it, and an empty callback can't be called.
        ASSERT_TRUE(cmd.valueText) << c.what;
        EXPECT_EQ(cmd.valueText(), c.value) << c.what;
        // A command with no icon callback reads as "-", so the colour cases also check that Pick
        // Color has none.
        EXPECT_EQ(cmd.iconFn ? cmd.iconFn() : std::string("-"), c.icon) << c.what;
    }

    // The modification icon goes back to the alpha's own thumbnail once
    // every setting is at its default again.
    PickApp a;
    a.app.brush.alphaMods.inverse = 1;
    alphaNamed(a.app, "Rake");
    EXPECT_EQ(a.cmd("alpha.pick_alpha").iconFn(), "thumb:alpha:#now");
    // This writes the brush's settings directly, with no command involved; alphaChanged() is the
    // call that follows such a write.
    a.app.brush.alphaMods = AlphaMods{};
    a.app.alphaChanged();
    EXPECT_EQ(a.cmd("alpha.pick_alpha").iconFn(), "thumb:alpha:Rake");
    // The interface query reads the colour as the picker row does.
    a.app.brush.color = {2, 0.5f, -1};
    // The limits are the same as in the cases above: 2 becomes FF, 0.5 becomes 80 and -1 becomes
    // 00.
    EXPECT_EQ(a.app.uiQuery("color"), "#FF8000");
}

// One app runs through the whole test, so the steps depend on their order. Pictures taken out of
// the Library lists in the middle stay gone for what follows.
TEST(PickCommands, ActionsAndLitStates)
{
    PickApp a;
    App& app = a.app;

    // Pickers open by kind and close when fired again.
    const std::vector<std::pair<const char*, const char*>> pickers = {
        {"brush.pick_brush", "brush"},     {"stroke.pick_stroke", "stroke"},     {"alpha.pick_alpha", "alpha"},
        {"texture.pick_texture", "texture"}, {"material.pick_material", "material"}, {"color.pick_color", "color"}};
    // Each picker is closed again before the next one is fired, so every kind is reached from the
    // state with nothing open.
    for (const auto& [id, kind] : pickers) {
        a.fire(id);
        EXPECT_EQ(app.pickerKind, kind);
        a.fire(id);
        EXPECT_EQ(app.pickerKind, "") << id;
    }

    // Stroke items: one kind each, lit alone.
    const std::vector<std::string> strokes = {"stroke.freehand", "stroke.dots",        "stroke.drag_out",
                                              "stroke.drag_along", "stroke.spray",     "stroke.color_spray",
                                              "stroke.ring",     "stroke.grid"};
    // The position in the list is the stroke kind itself, so the ids above must stand in the order
    // of the kinds. The comparison with a single id also shows that the stroke lit in the round
    // before has gone out.
    for (int i = 0; i < kStrokeKindCount; ++i) {
        a.fire(strokes[size_t(i)]);
        EXPECT_EQ(app.brush.strokeKind, i);
        EXPECT_EQ(app.status(), std::string(strokeName(i)) + ": " + strokeHelp(i));
        EXPECT_EQ(litOf(a, strokes), std::vector<std::string>{strokes[size_t(i)]});
    }

    // Alphas: the item puts the Library picture on, No Alpha takes it off.
    EXPECT_TRUE(a.lit("alpha.no_alpha"));
    a.fire("alpha.alpha_pores");
    ASSERT_TRUE(app.brush.alpha);
    EXPECT_EQ(app.brush.alphaSource, libEntry(app.libAlphas, "Pores")->image);
    EXPECT_EQ(app.status(), "Alpha Pores: it shapes every dab. Drag Out and Drag Along (Stroke) place one at a time");
    EXPECT_EQ(litOf(a, {"alpha.no_alpha", "alpha.alpha_pores", "alpha.alpha_scales"}),
              std::vector<std::string>{"alpha.alpha_pores"});
    // Both pointers have to be cleared, the alpha in use and the Library picture it came from.
    a.fire("alpha.no_alpha");
    EXPECT_FALSE(app.brush.alpha);
    EXPECT_FALSE(app.brush.alphaSource);
    EXPECT_EQ(app.status(), "No alpha: the round brush");
    EXPECT_EQ(litOf(a, {"alpha.no_alpha", "alpha.alpha_pores"}), std::vector<std::string>{"alpha.no_alpha"});

    // An item whose picture has left the list only says so.
    app.libAlphas.erase(app.libAlphas.begin() + 5);  // Scales
    a.fire("alpha.alpha_scales");
    // The alpha was taken off just before, so an empty one here means the item put nothing on. The
    // status is nevertheless the same text as when the picture is found.
    EXPECT_FALSE(app.brush.alpha);
    EXPECT_EQ(app.status(), "Alpha Scales: it shapes every dab. Drag Out and Drag Along (Stroke) place one at a time");

    // Textures take the Paint brush with no other tool and the paint display.
    app.setTool(kBrushMove, 3, 1, 2);
    // Brush, stamp, mask tool, gizmo and paint display are all set to something other than what
    // the texture item should leave, so each check below can fail on its own.
    app.view.paint = 0;
    a.fire("texture.texture_wood");
    EXPECT_EQ(app.brush.texture, libEntry(app.libTextures, "Wood")->image);
    EXPECT_EQ(app.brush.kind, kBrushPaint);
    EXPECT_EQ(app.stampTool, -1);
    EXPECT_EQ(app.maskTool, 0);
    EXPECT_EQ(app.gizmoMode, 0);
    EXPECT_EQ(app.view.paint, 1);
    EXPECT_EQ(app.status(), "Texture Wood: the Paint brush lays it down");
    EXPECT_EQ(litOf(a, {"texture.no_texture", "texture.texture_wood", "texture.texture_rust"}),
              std::vector<std::string>{"texture.texture_wood"});
    a.fire("texture.no_texture");
    EXPECT_FALSE(app.brush.texture);
    EXPECT_EQ(app.status(), "No texture: the Paint brush lays down the color");
    EXPECT_TRUE(a.lit("texture.no_texture"));
    // With the list empty the item finds no picture and the texture stays off, but the Paint brush
    // and the paint display are taken all the same. The brush and the display are set back first,
    // so that this shows.
    app.libTextures.clear();
    app.setTool(kBrushStandard, -1, 0, 0);
    app.view.paint = 0;
    a.fire("texture.texture_rust");
    EXPECT_FALSE(app.brush.texture);
    EXPECT_EQ(app.brush.kind, kBrushPaint);
    EXPECT_EQ(app.view.paint, 1);
    EXPECT_EQ(app.status(), "Texture Rust: the Paint brush lays it down");

    // Materials set the view material without a status.
    const std::vector<std::string> materials = {"material.red_wax", "material.gray_morv",  "material.white",
                                                "material.metal",   "material.flat_color", "material.stone"};
    // A marker text: it must still stand after the materials and also after Swap Colors further
    // down, neither of which writes a status.
    app.setStatus("before");
    for (int i = 5; i >= 0; --i) {
        a.fire(materials[size_t(i)]);
        EXPECT_EQ(app.view.material, i);
        EXPECT_EQ(litOf(a, materials), std::vector<std::string>{materials[size_t(i)]});
    }
    EXPECT_EQ(app.status(), "before");

    // Swap Colors, the Library toggle and the sliders.
    app.brush.color = {1, 0, 0};
    app.secondColor = {0, 0, 1};
    a.fire("color.swap_colors");
    // One channel of each colour is enough: the main colour had no blue and the second no red
    // before the swap, so a 1 in both places means that both sides moved.
    EXPECT_EQ(app.brush.color.z, 1);
    EXPECT_EQ(app.secondColor.x, 1);
    EXPECT_EQ(app.status(), "before");
    a.fire("file.library");
    EXPECT_TRUE(app.libraryOpen);
    EXPECT_TRUE(a.lit("file.library"));
    a.fire("file.library");
    EXPECT_FALSE(app.libraryOpen);

    Command& focal = a.cmd("brush.focal_shift");
    // The slider works in hundredths of the brush value: -40 is stored as -0.4, and reading it
    // multiplies back to -40.
    focal.set(-40);
    EXPECT_FLOAT_EQ(app.brush.focal, -0.4f);
    EXPECT_FLOAT_EQ(focal.get(), -40);
    Command& turn = a.cmd("alpha.alpha_turn");
    turn.set(90);
    // Degrees go in and radians are stored: 90 becomes about 1.5708. The comparison is exact, so
    // the expression has to keep the same constant and order of operations as the setter's result;
    // the way back to degrees is allowed a small error.
    EXPECT_EQ(app.brush.alphaTurn, 3.1415927f * 90 / 180);
    EXPECT_NEAR(turn.get(), 90, 1e-4);
    // Values that are not finite are ignored, not clamped: infinity does not become 100 or 180,
    // and the last good value stays.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        focal.set(bad);
        turn.set(bad);
        EXPECT_FLOAT_EQ(app.brush.focal, -0.4f);
        EXPECT_EQ(app.brush.alphaTurn, 3.1415927f * 90 / 180);
    }

    // The quick menu opens at the pointer with an empty search; an open
    // picker stays.
    a.fire("alpha.pick_alpha");
    // The pointer position is faked, since there is no window. The query, the choice and the frame
    // count are given leftovers of an earlier use, so the checks show that opening the menu clears
    // them.
    app.fakePointer = {120, 80};
    app.quickQuery[0] = 'x';
    app.quickPick = 4;
    app.quickFrames = 7;
    a.fire("help.quick_menu");
    EXPECT_TRUE(app.quickOpen);
    EXPECT_EQ(app.quickPos, (std::array<float, 2>{120, 80}));
    EXPECT_EQ(app.quickFrames, 0);
    // A 0 in the first place makes the whole query an empty C string, whatever characters follow
    // it.
    EXPECT_EQ(app.quickQuery[0], 0);
    EXPECT_EQ(app.quickPick, 0);
    EXPECT_EQ(app.pickerKind, "alpha");
}

TEST(PickCommands, ImportPictures)
{
    PickApp a;
    // The same object under a second name: a for the commands, tmp for paths in its temporary
    // folder.
    const PickApp& tmp = a;
    App& app = a.app;
    // One byte for each point of a 4 by 4 picture with a single channel.
    const std::vector<uint8_t> grey(16, 200);
    ASSERT_TRUE(render::writePngPixels(tmp / "Bark.png", 4, 4, 1, grey.data(), false));

    // Alpha and texture import go through the same two steps: a path that doesn't exist, answered
    // by way of the dialog, and then a real picture.
    for (bool texture : {false, true}) {
        SCOPED_TRACE(texture);
        a.fire(texture ? "texture.import_texture_picture" : "alpha.import_alpha_picture");
        ASSERT_TRUE(app.openAsk);
        EXPECT_EQ(app.askTitle, texture ? "Import Texture Picture" : "Import Alpha Picture");
        // The test plays the dialog's part: it takes back the request to open and hands the chosen
        // path to askDone() itself.
        app.openAsk = false;
        app.askDone(tmp / "missing.png");
        EXPECT_TRUE(app.openError);
        EXPECT_FALSE(app.errorText.empty());
        // Searching backwards from position 0 can match at the very start alone, so this says that
        // the message does not begin with the word "error".
        EXPECT_EQ(app.errorText.rfind("error", 0), std::string::npos);
        EXPECT_EQ(app.status(), app.errorText);
        // Put back by hand, so that the check after the second import speaks for that import and
        // not for the failed one.
        app.openError = false;

        a.fireWithPath(texture ? "texture.import_texture_picture" : "alpha.import_alpha_picture", tmp / "Bark.png");
        EXPECT_FALSE(app.openError);
        EXPECT_EQ(app.status(), std::string("the ") + (texture ? "texture" : "alpha") +
                                    " Bark is in the Library and on the brush");
        // The import has to make a new item while the app runs, with its id taken from the file
        // name: Bark gives alpha.alpha_bark or texture.texture_bark. It is lit because the picture
        // is already on the brush.
        EXPECT_TRUE(a.lit(texture ? "texture.texture_bark" : "alpha.alpha_bark"));
    }
}

TEST(PickCommands, ColorFromTheModel)
{
    const std::string off = "Put the cursor on the model, then press the key";
    const std::string took = "Took the color under the cursor";
    // None of the corners has this grey, so a brush that still shows it has clearly been left
    // alone.
    const vec3 start{0.3f, 0.3f, 0.3f};
    // Points 0..3 at the corners of a unit square, each its own colour.
    const std::vector<vec3> colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    struct Case
    {
        const char* what;
        Face face;
        bool over;
        int hitFace;
        vec3 point;
        // Damages the mesh after it is in the scene, so the bad indices reach the command without
        // passing through topologyChanged() or reset().
        std::function<void(Mesh&)> spoil;
        std::string status;
        vec3 color;
    };
    // The nearest corner of the face gives the colour, and a tie goes to the one listed first in
    // the face, not to the lower point number: at (0.5, 0, 1) points 3 and 2 are equally near, and
    // the face {1, 3, 2, 0} gives 3. At (1, 0, 1) point 3 is at distance 0 but not in the
    // triangle, so points 1 and 2 tie and 1 wins. A fourth index of -1 marks a triangle; -5 is
    // refused, even with a good corner right under the cursor.
    const std::vector<Case> cases = {
        {"triangle, nearest corner", {0, 1, 2, -1}, true, 0, {0.9f, 0, 0.1f}, nullptr, took, colors[1]},
        {"triangle looks at three corners", {0, 1, 2, -1}, true, 0, {1, 0, 1}, nullptr, took, colors[1]},
        {"quad, fourth corner", {0, 1, 3, 2}, true, 0, {0.9f, 0, 0.9f}, nullptr, took, colors[3]},
        {"quad tie keeps the lower corner", {0, 1, 3, 2}, true, 0, {0.5f, 0, 0}, nullptr, took, colors[0]},
        {"quad tie in turned order", {1, 3, 2, 0}, true, 0, {0.5f, 0, 1}, nullptr, took, colors[3]},
        {"off the model", {0, 1, 2, -1}, false, 0, {0, 0, 0}, nullptr, off, start},
        {"face below 0", {0, 1, 2, -1}, true, -1, {0, 0, 0}, nullptr, off, start},
        {"face past the count", {0, 1, 2, -1}, true, 1, {0, 0, 0}, nullptr, off, start},
        {"no point colours", {0, 1, 2, -1}, true, 0, {0, 0, 0}, [](Mesh& m) { m.colors.clear(); }, off, start},
        {"corner past the points", {0, 1, 2, -1}, true, 0, {0, 0, 0}, [](Mesh& m) { m.faces[0][2] = 9; }, off, start},
        {"negative fourth corner", {0, 1, 2, -1}, true, 0, {0, 0, 0}, [](Mesh& m) { m.faces[0][3] = -5; }, off, start},
    };
    for (const Case& c : cases) {
        PickApp p;
        App& app = p.app;
        Mesh m;
        // The square lies flat at y = 0, with point 1 along x, point 2 along z and point 3
        // opposite point 0.
        m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
        m.colors = colors;
        m.faces = {c.face};
        m.topologyChanged();
        app.scene.reset(m);
        if (c.spoil) c.spoil(app.scene.activeTool()->mesh());
        app.brush.color = start;
        // The hover result is written by hand, with no ray cast into the view, so a case can also
        // name a face that the mesh doesn't have.
        app.hoverHit = c.over;
        app.hover.hit = c.over;
        app.hover.face = c.hitFace;
        app.hover.point = c.point;
        app.fire(*app.item("color.color_from_the_model"));
        EXPECT_EQ(app.status(), c.status) << c.what;
        EXPECT_EQ(app.brush.color.x, c.color.x) << c.what;
        EXPECT_EQ(app.brush.color.y, c.color.y) << c.what;
        EXPECT_EQ(app.brush.color.z, c.color.z) << c.what;
    }

    // Without an active subtool.
    PickApp p;
    App& app = p.app;
    // The active index points at no subtool while hoverHit still claims that the cursor is on the
    // model. The command has to notice this before it reaches for a mesh.
    app.scene.active = 5;
    app.hoverHit = true;
    app.hover.face = 0;
    app.brush.color = start;
    app.fire(*app.item("color.color_from_the_model"));
    EXPECT_EQ(app.status(), off);
    EXPECT_EQ(app.brush.color.x, start.x);
}

// Makes the same six choices in two apps, through the menus and by command id, and holds both to
// the same checks.
TEST(PickCommands, ScriptThroughTheApp)
{
    // Any failed script line fails the test and prints the log. The result is returned so that the
    // caller can count the commands as well.
    auto drive = [](App& app, const std::string& text) {
        const ScriptResult r = app.runScriptText(text, "");
        EXPECT_EQ(r.errors, 0) << r.log;
        return r;
    };
    // No step picks the Paint brush; it is in hand because choosing the texture Wood takes it. The
    // white comes from the second colour, brought forward by the swap.
    const std::string checks = "expect ui stroke \"Ring\"\n"
                               "expect ui alpha \"Pores\"\n"
                               "expect ui texture \"Wood\"\n"
                               "expect ui brush \"Paint\"\n"
                               "expect ui material \"Metal\"\n"
                               "expect ui color \"#FFFFFF\"\n"
                               "expect ui library \"open\"\n";
    // Through the menus as a user reaches them, then by command id.
    App byMenu;
    byMenu.runMode = true;
    byMenu.fillHooks();
    byMenu.buildCommands();
    // Black to begin with, so the white expected afterwards can't be the colour the brush already
    // had.
    byMenu.brush.color = {0, 0, 0};
    const ScriptResult r = drive(byMenu, "menu Stroke Ring\n"
                                         "menu Alpha Pores\n"
                                         "menu Texture Wood\n"
                                         "menu Material Metal\n"
                                         "menu Color \"Swap Colors\"\n"
                                         "menu File Library\n" +
                                             checks);
    // 6 menu lines and 7 expect lines make 13, which shows that no line was skipped.
    EXPECT_EQ(r.commands, 13) << r.log;
    // Choices of the brush and the view are no steps of the document.
    EXPECT_TRUE(byMenu.scene.undoStack.empty());

    App byId;
    byId.runMode = true;
    byId.fillHooks();
    byId.buildCommands();
    byId.brush.color = {0, 0, 0};
    // The same six choices in the same order as the menu lines, fired straight on the commands
    // with no script in between.
    for (const char* id : {"stroke.ring", "alpha.alpha_pores", "texture.texture_wood", "material.metal",
                           "color.swap_colors", "file.library"})
        byId.fire(*byId.item(id));
    drive(byId, checks);
}
