// The Brush palette's file commands through the typed-path and text
// prompts: registration, Load and Save Brush As, Clone Brush, Select Brush
// Icon, Restore Palette, Edit Brush Credit and Reset All Brushes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "sculpt/brush_params.h"
#include "sculpt/picture_file.h"
#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace
{
// Fires the Brush palette's file commands by id on an app built over a temporary folder, then
// compares the status line, the app's fields and the bytes on disk with what each command
// promises. Commands that need a path or a text go through the prompt: fireWithPath answers it in
// one call, while the credit test opens it with fire and then calls askDone itself. The status
// line is the main witness, since successes and refusals both report there. Each test gets a new
// fixture, but the steps inside a test build on one another, so their order matters.
struct BrushFiles : ::testing::Test
{
    testfiles::TempDir tmp{"daskolin_brush_files_"};
    // Must stay below tmp: members are built in declaration order and this one takes its folder
    // from tmp. Destruction runs the other way, so the app is gone before the folder object is.
    arraytest::ArrayApp a{tmp.dir.string()};
    App& app = a.app;
    std::string brushes() { return app.libraryDir("Brushes"); }
    std::string read(const std::string& path) { return testfiles::readBytes(path); }
};
}  // namespace

TEST_F(BrushFiles, RegisteredInOrderBeforeTheStrokeCommands)
{
    struct Row
    {
        const char* id;
        const char* label;
        const char* icon;
        bool keepOpen;
        // Just the opening words of the help text, so the rest can be reworded without touching
        // this table.
        const char* helpStart;
    };
    const Row rows[] = {
        {"brush.load_brush", "Load Brush", "open", false, "Loads a brush saved with Save Brush As: its type"},
        {"brush.save_brush_as", "Save Brush As", "saveas", false, "Saves the brush in hand to a file: its type"},
        {"brush.clone_brush", "Clone Brush", "duplicate", true, "Makes a copy of the brush in hand as a preset"},
        {"brush.select_brush_icon", "Select Brush Icon", "image", false, "Picks a picture for the saved brush"},
        {"brush.restore_palette", "Restore Palette", "up", true, "Folds every section of the Brush palette up"},
        {"brush.edit_brush_credit", "Edit Brush Credit", "generic", false, "Puts your name (and a web address)"},
        {"brush.reset_all_brushes", "Reset All Brushes", "undo", true, "Puts every option of the Brush and Stroke"},
    };
    const Command* first = app.item(rows[0].id);
    ASSERT_NE(first, nullptr);
    // The pointer is turned into an index by subtracting the start of the array, which holds
    // because item() hands back an element of app.commands itself. The rows are then expected one
    // after another from there, so an extra command in between shifts the comparison and fails.
    const size_t at = size_t(first - app.commands.data());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const Command& c = app.commands[at + i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.label, r.label);
        EXPECT_EQ(c.menu, "Brush");
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.keepOpen, r.keepOpen);
        // rfind with position 0 can match only at the very start, so this is a prefix test: 0 when
        // the help begins with helpStart, npos otherwise.
        EXPECT_EQ(c.help.rfind(r.helpStart, 0), 0u) << c.help;
        EXPECT_EQ(c.keyText, "");
        EXPECT_EQ(c.chord, 0);
        EXPECT_FALSE(c.checked);
        EXPECT_FALSE(c.placeholder);
        EXPECT_EQ(c.kind, kButton);
    }
    // The entry right after the seven rows, which pins the end of the group as well as its order.
    EXPECT_EQ(app.commands[at + std::size(rows)].id, "stroke.current_stroke");

    // The builder clears the section it was given.
    App b;
    // A leftover section from an earlier group would otherwise be stamped on these commands. The
    // bare App holds nothing but what this one builder adds, so the size check and the index 5
    // below count from its first command.
    b.section = "Inserts";
    b.buildGroup2Brushes();
    ASSERT_EQ(b.commands.size(), std::size(rows));
    for (const Command& c : b.commands) EXPECT_EQ(c.section, "") << c.id;
    b.brushCredit = "Ada";
    // The credit was set after the commands were built, so the value text has to read the app's
    // field when called, not a copy taken at build time. Index 5 is Edit Brush Credit.
    EXPECT_EQ(b.commands[5].valueText(), "Ada");
}

TEST_F(BrushFiles, SaveAsThenLoadWithAndWithoutACredit)
{
    app.setTool(kBrushSnakeHook, -1, 0, 0);
    app.brush.hardness = 0.4f;
    // The two spaces are deliberate: the status after loading must show them both, so the credit
    // has to survive the file without its spaces being collapsed.
    app.brushCredit = "Ada  Maker";
    const std::string path = tmp / "mine";  // the typed path gets the extension
    a.fireWithPath("brush.save_brush_as", path);
    EXPECT_EQ(app.status(), "Saved the brush in hand to " + path + ".dskbrush");
    EXPECT_EQ(app.brushFile, path + ".dskbrush");
    EXPECT_EQ(read(path + ".dskbrush"), app.brushPresetText());

    // Moves each saved value away from what the file holds, so the checks after the load can pass
    // only if the load put them back.
    app.setTool(kBrushStandard, -1, 0, 0);
    app.brush.hardness = 0;
    app.brushCredit.clear();
    app.brushFile.clear();
    a.fireWithPath("brush.load_brush", path + ".dskbrush");
    EXPECT_EQ(app.status(), "Loaded the brush mine  (by Ada  Maker)");
    EXPECT_EQ(app.brush.kind, kBrushSnakeHook);
    EXPECT_FLOAT_EQ(app.brush.hardness, 0.4f);
    EXPECT_EQ(app.brushFile, path + ".dskbrush");

    // A small preset with no credit line. Loading it must clear the credit left by the load
    // before, not keep it.
    testfiles::writeBytes(tmp / "plain.dskbrush", "daskolin-brush 1\nbrush Move\n");
    a.fireWithPath("brush.load_brush", tmp / "plain.dskbrush");
    EXPECT_EQ(app.status(), "Loaded the brush plain");
    EXPECT_EQ(app.brushCredit, "");
    EXPECT_EQ(app.brush.kind, kBrushMove);

    // Refusals change only the status line.
    testfiles::writeBytes(tmp / "other.dskbrush", "brush Standard\n");
    struct Case
    {
        std::string path;
        std::string status;
    };
    // A file lacking the header line, a path with no file, and a folder in place of a file.
    const Case refusals[] = {
        {tmp / "other.dskbrush", "this is not an Daskolin brush"},
        {tmp / "missing.dskbrush", "Could not read " + (tmp / "missing.dskbrush")},
        {tmp.dir.string(), "Could not read " + tmp.dir.string()},
    };
    // Move and plain.dskbrush come from the last good load, so a refusal that had already changed
    // the brush or its file would show here.
    for (const Case& c : refusals) {
        a.fireWithPath("brush.load_brush", c.path);
        EXPECT_EQ(app.status(), c.status);
        EXPECT_EQ(app.brush.kind, kBrushMove);
        EXPECT_EQ(app.brushFile, tmp / "plain.dskbrush");
    }
}

TEST_F(BrushFiles, SaveAsThatCannotWriteKeepsTheEarlierFile)
{
    const std::string path = tmp / "kept.dskbrush";
    a.fireWithPath("brush.save_brush_as", path);
    const std::string before = read(path);
    // Makes the preset text longer than the 1024 bytes allowed below, so the save fails partway
    // instead of fitting under the limit.
    app.brushCredit = std::string(4000, 'x');
    {
        // The block ends the limit before the checks and the later save run.
        testfiles::FileSizeLimit full(1024);
        a.fireWithPath("brush.save_brush_as", path);
    }
    EXPECT_EQ(app.status(), "Could not write " + path);
    EXPECT_EQ(read(path), before);
    // The trailing dot in the searched text matters: kept.dskbrush itself does not match, while a
    // name with a further suffix, such as kept.dskbrush.tmp, does.
    for (const auto& e : fs::directory_iterator(tmp.dir))  // no temporary file left behind
        EXPECT_EQ(e.path().filename().string().find("kept.dskbrush."), std::string::npos) << e.path();

    a.fireWithPath("brush.save_brush_as", tmp / "no/such/folder/b.dskbrush");
    EXPECT_EQ(app.status(), "Could not write " + (tmp / "no/such/folder/b.dskbrush"));
    // A failed save leaves the brush tied to the last file that was written.
    EXPECT_EQ(app.brushFile, path);
}

TEST_F(BrushFiles, CloneBrushPicksTheNextFreeNameAndRefusesPast999)
{
    a.fire("brush.clone_brush");
    EXPECT_EQ(app.status(), "The brush in hand is now also the preset Standard Copy (in the Library and the brush picker)");
    ASSERT_EQ(app.libPresets.size(), 1u);
    EXPECT_EQ(app.libPresets[0].path, brushes() + "/Standard Copy.dskbrush");
    EXPECT_EQ(app.brushFile, app.libPresets[0].path);

    // These two entries are put in the list without files on disk, so the name search is seen to
    // go by the preset list. Standard Copy and Standard Copy 2 are taken, and 3 is free because
    // the comparison minds case. The base name is still Standard, although the brush file is now a
    // copy.
    app.libPresets.push_back({"Standard Copy 2", brushes() + "/Standard Copy 2.dskbrush"});
    app.libPresets.push_back({"standard copy 3", brushes() + "/standard copy 3.dskbrush"});  // other case: free
    a.fire("brush.clone_brush");
    EXPECT_EQ(app.libPresets.back().name, "Standard Copy 3");
    EXPECT_EQ(read(brushes() + "/Standard Copy 3.dskbrush"), app.brushPresetText());

    app.libPresets.clear();
    app.libPresets.push_back({"Standard Copy", ""});
    // One plain name plus the numbers 2 to 999 makes 999 presets, which uses up the whole range
    // the command tries.
    for (int i = 2; i <= 999; ++i) app.libPresets.push_back({"Standard Copy " + std::to_string(i), ""});
    app.brushFile = "before";
    // Counted before the refused clone, so that a file written despite the refusal would be
    // noticed.
    const size_t files = size_t(std::distance(fs::directory_iterator(brushes()), fs::directory_iterator()));
    a.fire("brush.clone_brush");
    EXPECT_EQ(app.status(), "Every name from Standard Copy to Standard Copy 999 is a brush preset already: rename or "
                            "remove some of them first");
    EXPECT_EQ(app.libPresets.size(), 999u);
    EXPECT_EQ(app.brushFile, "before");
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(brushes()), fs::directory_iterator())), files);
}

TEST_F(BrushFiles, SelectBrushIconNeedsASavedBrushAndWritesThePictureBesideIt)
{
    // No brush has been saved yet, so brushFile is empty and the command must refuse before it
    // opens the prompt.
    a.fire("brush.select_brush_icon");
    EXPECT_FALSE(app.openAsk);
    EXPECT_EQ(app.status(), "Save the brush first (Save Brush As or Clone Brush): the picture is kept beside its file");

    const std::string brushPath = tmp / "a.dskbrush";
    a.fireWithPath("brush.save_brush_as", brushPath);
    // 4 x 4 pixels of 4 channels, 64 bytes running from 0 to 189 in steps of 3. The differing
    // values let the comparison after the PNG round trip catch swapped channels or rows.
    std::vector<uint8_t> px(4 * 4 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 3);
    ASSERT_TRUE(look::savePNG(tmp / "pic.png", 4, 4, 4, px));
    testfiles::writeBytes(tmp / "text.png", "not a picture");

    // Stands in for a cached thumbnail. A refused picture must leave the entry alone, and an
    // accepted one must drop it, or the old picture would go on being shown.
    app.thumbs["preset:a"] = 0;
    a.fireWithPath("brush.select_brush_icon", tmp / "text.png");
    EXPECT_EQ(app.status(), "That file is not a picture Daskolin can read");
    EXPECT_FALSE(fs::exists(brushPath + ".png"));
    EXPECT_EQ(app.thumbs.count("preset:a"), 1u);

    a.fireWithPath("brush.select_brush_icon", tmp / "pic.png");
    EXPECT_EQ(app.status(), "The brush a has a new picture");
    look::Image back;
    std::string error;
    look::loadImage(brushPath + ".png", back, error);
    EXPECT_EQ(back.rgba, px);
    EXPECT_EQ(app.thumbs.count("preset:a"), 0u);

    // The picture itself is readable here; the write fails because the brush's folder does not
    // exist.
    app.brushFile = tmp / "gone/b.dskbrush";
    a.fireWithPath("brush.select_brush_icon", tmp / "pic.png");
    EXPECT_EQ(app.status(), "Could not write " + (tmp / "gone/b.dskbrush.png"));
}

TEST_F(BrushFiles, RestorePaletteFoldsOnlyOpenBrushSections)
{
    // Two open Brush sections give the count of 2 in the status; Elasticity is closed already and
    // is not counted. Brushes/Other begins with the same letters, so the match has to include the
    // slash.
    app.layout.sections = {{"Brush/Samples", true}, {"Brush/Depth", true}, {"Brush/Elasticity", false},
                           {"Stroke/Lazy Mouse", true}, {"Brushes/Other", true}};
    a.fire("brush.restore_palette");
    EXPECT_EQ(app.status(), "Brush palette folded up (2 sections closed)");
    EXPECT_FALSE(app.layout.sections["Brush/Samples"]);
    EXPECT_FALSE(app.layout.sections["Brush/Depth"]);
    EXPECT_TRUE(app.layout.sections["Stroke/Lazy Mouse"]);
    EXPECT_TRUE(app.layout.sections["Brushes/Other"]);
    a.fire("brush.restore_palette");
    EXPECT_EQ(app.status(), "The Brush palette is already folded up");
}

TEST_F(BrushFiles, EditBrushCreditAsksWithTheCreditAsHint)
{
    struct Case
    {
        std::string typed;
        std::string hint;
        std::string status;
    };
    const Case cases[] = {
        {"Ada Maker https://example.org", "A name, and a web address if you like",
         "Brush credit: Ada Maker https://example.org. It is saved with the brush"},
        {"", "Ada Maker https://example.org", "The brush has no credit"},
    };
    // The order of the cases matters: the credit typed in the first becomes the hint of the
    // second, and the general hint appears only while the credit is empty.
    for (const Case& c : cases) {
        a.fire("brush.edit_brush_credit");
        ASSERT_TRUE(app.openAsk);
        EXPECT_EQ(app.askTitle, "Brush credit: who made this brush");
        EXPECT_EQ(app.askHint, c.hint);
        // Closes the prompt by hand and passes the typed text straight to its callback, as no
        // window does it here.
        app.openAsk = false;
        app.askDone(c.typed);
        EXPECT_EQ(app.status(), c.status);
        EXPECT_EQ(app.brushCredit, c.typed);
        EXPECT_EQ(a.cmd("brush.edit_brush_credit").valueText(), c.typed);
    }
}

TEST_F(BrushFiles, ResetAllBrushesKeepsTheBrushItsSizeColourStrokeAndAlpha)
{
    BrushSettings& b = app.brush;
    app.setTool(kBrushInflate, -1, 0, 0);
    app.drawSize = 0.3f;
    b.intensity = 0.8f;
    b.color = {0.1f, 0.2f, 0.3f};
    b.strokeKind = kStrokeSpray;
    // Keeps the picture as alphaSource, while alpha is the result after the alphaMods. The reset
    // must keep the first and bring the second back to match it.
    setBrushAlpha(b, app.libAlphas[2].image);
    b.alphaMods.flipV = 1;
    b.alphaMods.blur = 4;
    b.alphaMods.curve = {0, 1, 0, 1, 0, 1};
    b.depthcurve = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1};
    b.falloff = {1, 1, 1, 0, 0, 0};
    app.falloffCustom = true;
    b.preserveedge = 0.5f;
    // Square and center are on by default, so 0 is the changed value for these two.
    b.square = 0;
    b.center = 0;
    b.roll = 1;
    b.trackMode = 3;
    b.lazyMouse = 1;
    b.lazyRadius = 3;
    b.hardness = 0.6f;
    b.spacing = 0.4f;
    b.gravityDir = {1, 0, 0};
    b.liveMorv = 1;
    app.brushCredit = "Ada";
    app.brushFile = "kept.dskbrush";
    a.fire("brush.reset_all_brushes");

    EXPECT_EQ(app.status(), "Every brush option is back to how it came (the brush, its size and its color stay)");
    EXPECT_EQ(b.kind, kBrushInflate);
    EXPECT_FLOAT_EQ(app.drawSize, 0.3f);
    EXPECT_FLOAT_EQ(b.intensity, 0.8f);
    EXPECT_FLOAT_EQ(b.color.y, 0.2f);
    EXPECT_EQ(b.strokeKind, kStrokeSpray);
    EXPECT_EQ(b.alphaSource, app.libAlphas[2].image);
    EXPECT_EQ(b.alpha, app.libAlphas[2].image);  // rebuilt without the flip and blur
    EXPECT_TRUE(b.alphaMods.curve.empty());
    EXPECT_TRUE(b.depthcurve.empty());
    EXPECT_TRUE(b.falloff.empty());
    EXPECT_FALSE(app.falloffCustom);
    EXPECT_FLOAT_EQ(b.preserveedge, 0);
    EXPECT_EQ(b.square, 1);
    EXPECT_EQ(b.center, 1);
    EXPECT_EQ(b.roll, 0);
    EXPECT_EQ(b.trackMode, 0);
    EXPECT_EQ(b.lazyMouse, 0);
    // Lazy mouse is switched off but its radius stays at 3, one of the settings the reset leaves
    // alone, like liveMorv below.
    EXPECT_FLOAT_EQ(b.lazyRadius, 3);
    EXPECT_FLOAT_EQ(b.hardness, 0);
    // The default spacing is 0.12, so a reset that merely zeroed the fields would fail here and on
    // the gravity direction.
    EXPECT_FLOAT_EQ(b.spacing, 0.12f);
    EXPECT_FLOAT_EQ(b.gravityDir.x, 0);
    EXPECT_FLOAT_EQ(b.gravityDir.y, -1);
    EXPECT_EQ(b.liveMorv, 1);
    EXPECT_EQ(app.brushCredit, "");
    // The credit goes but the link to the saved file stays, so the brush still has a file for its
    // icon to sit beside.
    EXPECT_EQ(app.brushFile, "kept.dskbrush");
}
