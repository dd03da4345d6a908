// The library text command on a temporary configuration folder: lines and
// their replies, the files they leave, relative and confined paths, and
// writes that fail keeping the file that was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "sculpt/picture_file.h"
#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace
{
// The adjacent literals join into one line, which is compared whole. A bare "library", a missing
// or empty name and an unknown word standing alone all answer with it.
const char kUsage[] =
    "error: usage: library save \"name\" | load \"name\" | savebrush \"name\" | brush \"name\" | import_alpha \"file\" | "
    "import_texture \"file\" | open [tab] | close | list";

struct LibraryCommand : ::testing::Test
{
    // The order of these members matters: a is built from the path of tmp, and app refers into a.
    // Destruction runs the other way, so the App is gone before its folder object.
    testfiles::TempDir tmp{"daskolin_library_command_"};
    arraytest::ArrayApp a{tmp.dir.string()};
    App& app = a.app;
    // Calls the command directly, without the script parser, so empty words and words with spaces
    // arrive exactly as a test lists them.
    std::string run(const std::vector<std::string>& words)
    {
        std::vector<std::string> line{"library"};
        line.insert(line.end(), words.begin(), words.end());
        return app.libraryCommand(line);
    }
    // Gives the folder of one Library section without a closing slash, so callers add "/" and the
    // file name. An empty name gives the Library's own folder.
    std::string lib(const std::string& sub) { return app.libraryDir(sub); }
    // A picture whose rows differ from top to bottom: row y is y / (h - 1);
    // with grain, every sample differs (it does not compress).
    BrushImagePtr rows(int w, int h, bool grain = false)
    {
        auto img = std::make_shared<BrushImage>();
        img->name = "Rows";
        img->width = w;
        img->height = h;
        img->grey.resize(size_t(w) * size_t(h));
        // Needs h of at least 2, since h = 1 would divide zero by zero. With h = 8, row 3 is 3/7,
        // about 0.43, which becomes 109 as a byte.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img->grey[size_t(y) * size_t(w) + size_t(x)] = float(y) / float(h - 1);
        // The grain flag sits in the loop condition, so without it the rows stay as they are. The
        // product wraps at 32 bits and its top 8 bits become the grey: i = 1 gives 158, or about
        // 0.62, and i = 2 gives 60, or about 0.24.
        for (size_t i = 0; grain && i < img->grey.size(); ++i)
            img->grey[i] = float((uint32_t(i) * 2654435761u) >> 24) / 255;
        return img;
    }
    // The grey of each row of a PNG file, from the top.
    std::vector<int> fileRows(const std::string& path)
    {
        look::Image img;
        std::string error;
        EXPECT_TRUE(look::loadImage(path, img, error)) << error;
        std::vector<int> out;
        // Takes only the first channel of the first pixel in each row, four bytes to a pixel. That
        // is enough for pictures from rows() without grain, whose rows are each one even grey.
        for (int y = 0; y < img.height; ++y) out.push_back(img.rgba[size_t(y) * size_t(img.width) * 4]);
        return out;
    }
};
}  // namespace

TEST_F(LibraryCommand, LinesAndReplies)
{
    struct Case
    {
        std::vector<std::string> words;
        std::string reply;
    };
    // Built before any case runs, so no project or preset is named in it. The alpha and texture
    // counts are read from the app, so the test does not depend on how many it starts with.
    const std::string listing = "Library at " + lib("") + "\n  projects:\n  brush presets:\n  alphas: " +
                                std::to_string(app.libAlphas.size()) +
                                "   textures: " + std::to_string(app.libTextures.size()) + "   materials: 6";
    // The cases run in order on one App and build on each other. Both listings must come before
    // the first savebrush, and the exportalpha error needs a brush that has no alpha yet. An
    // unknown word alone gets the usage line, but with an argument it gets the list of known
    // words. In a/b:c* each of the three special characters becomes one underscore.
    const Case cases[] = {
        {{}, kUsage},
        {{"save"}, kUsage},
        {{"save", ""}, kUsage},
        {{"exportalpha"}, kUsage},
        {{"exportbrush"}, kUsage},
        {{"importbrush"}, kUsage},
        {{"frobnicate"}, kUsage},
        {{"frobnicate", "x"},
         "error: library knows save, load, savebrush, brush, import_alpha, import_texture, open, close and list"},
        {{"LIST"}, listing},
        {{"list", "ignored"}, listing},
        {{"open", "Textures"}, "the Library is open"},
        {{"close", "ignored"}, "the Library is closed"},
        {{"brush", "Nothing"}, "error: there is no brush preset called 'Nothing'"},
        {{"exportalpha", tmp / "a.png"}, "error: pick an alpha first"},
        {{"importbrush", tmp / "none.dskbrush"}, "error: could not read " + (tmp / "none.dskbrush")},
        {{"savebrush", "Soft"}, "saved the brush in hand as the preset Soft"},
        {{"savebrush", "Soft"}, "saved the brush in hand as the preset Soft"},
        {{"savebrush", "soft"}, "saved the brush in hand as the preset soft"},
        {{"savebrush", "a/b:c*"}, "saved the brush in hand as the preset a_b_c_"},
        {{"brush", "SOFT"}, "the brush preset Soft is in hand: Standard"},
        {{"brush", "soft"}, "the brush preset soft is in hand: Standard"},  // the exact name first
        {{"exportbrush", tmp / "x.dskbrush"}, "saved the brush in hand to " + (tmp / "x.dskbrush")},
        {{"importbrush", tmp / "x.dskbrush", "more", "words"}, "loaded the brush x"},
    };
    for (const Case& c : cases) {
        // The words are joined in brackets so that a failure names its case, and an empty word
        // still shows as [].
        std::string line;
        for (const std::string& w : c.words) line += " [" + w + "]";
        EXPECT_EQ(run(c.words), c.reply) << line;
    }
    // Four saves leave three presets, because the second "Soft" replaces the first while "soft"
    // counts as a name of its own. The assertion stops the test before the indexing below could
    // run past the end.
    ASSERT_EQ(app.libPresets.size(), 3u);
    EXPECT_EQ(app.libPresets[0].name, "Soft");
    EXPECT_EQ(app.libPresets[1].name, "soft");
    EXPECT_EQ(app.libPresets[2].path, lib("Brushes") + "/a_b_c_.dskbrush");
    EXPECT_TRUE(fs::is_regular_file(lib("Brushes") + "/Soft.dskbrush"));
    // Exporting or importing a brush file sets this path, and both used x.dskbrush.
    EXPECT_EQ(app.brushFile, tmp / "x.dskbrush");
    // Presets are listed in the order they were first saved. The imported x is not among them.
    EXPECT_EQ(run({"list"}), "Library at " + lib("") + "\n  projects:\n  brush presets: Soft soft a_b_c_\n  alphas: " +
                                 std::to_string(app.libAlphas.size()) + "   textures: " +
                                 std::to_string(app.libTextures.size()) + "   materials: 6");
}

TEST_F(LibraryCommand, OpenPicksATabWordAndKeepsTheTabOtherwise)
{
    // The order counts, as the tab carries over from one case to the next: the empty word expects
    // 1 because "brushes" has just picked it. Case is ignored in the tab words.
    const std::pair<const char*, int> cases[] = {{"Textures", 3}, {"shelf", 3}, {"PROJECTS", 0}, {"materials", 4},
                                                 {"brushes", 1}, {"", 1}};
    for (const auto& [word, tab] : cases) {
        // Closed again before each case, so that the flag checked below is set by this very
        // command.
        app.libraryOpen = false;
        EXPECT_EQ(run({"open", word}), "the Library is open");
        EXPECT_TRUE(app.libraryOpen);
        EXPECT_EQ(app.libraryTab, tab) << word;
    }
    EXPECT_EQ(run({"close"}), "the Library is closed");
    EXPECT_FALSE(app.libraryOpen);
}

TEST_F(LibraryCommand, SaveAndLoadProjectsLeaveTheDocumentAsItWas)
{
    // Saving into the Library stores a copy. The document's own path and its modified mark are
    // given known values here so that any change to them shows.
    app.scene.projectPath = "/somewhere/doc.dskvo";
    app.scene.modified = 1;
    app.thumbs["project:a_b_c"] = 0;
    EXPECT_EQ(run({"save", "a/b:c"}), "saved the project into the Library as a_b_c");
    EXPECT_TRUE(fs::is_regular_file(lib("Projects") + "/a_b_c.dskvo"));
    EXPECT_EQ(app.scene.projectPath, "/somewhere/doc.dskvo");
    EXPECT_EQ(app.scene.modified, 1);
    EXPECT_EQ(run({"save", "Head"}), "saved the project into the Library as Head");
    const std::string list = run({"list"});
    // The leading space matches a whole entry's start in the listing, without fixing the order of
    // the two projects.
    EXPECT_NE(list.find(" a_b_c"), std::string::npos) << list;
    EXPECT_NE(list.find(" Head"), std::string::npos) << list;

    const size_t points = app.scene.tools[0]->mesh().positions.size();
    const std::string missing = run({"load", "Nothing"});
    EXPECT_EQ(missing.rfind("error: ", 0), 0u) << missing;
    // "error: " is 7 characters long, so a longer reply means that some reason follows it.
    EXPECT_GT(missing.size(), 7u);
    ASSERT_EQ(app.scene.tools.size(), 1u);

    // The vertex is moved in memory only, after the save. Loading must bring the stored position
    // back, so the x checked below stays under 4 instead of carrying the added 5.
    app.scene.tools[0]->mesh().positions[0].x += 5;
    app.openUnsaved = false;
    // The name is cleaned on loading as it is on saving, so a/b:c leads to the same a_b_c file.
    EXPECT_EQ(run({"load", "a/b:c"}), "opened a_b_c from the Library");
    EXPECT_EQ(app.scene.projectPath, lib("Projects") + "/a_b_c.dskvo");  // the opened document
    EXPECT_FALSE(app.openUnsaved);
    EXPECT_EQ(app.scene.tools[0]->mesh().positions.size(), points);
    EXPECT_LT(app.scene.tools[0]->mesh().positions[0].x, 4.0f);

    // A folder in the way of the file: the writer's message.
    fs::create_directories(lib("Projects") + "/Blocked.dskvo");
    const std::string blocked = run({"save", "Blocked"});
    EXPECT_EQ(blocked.rfind("error: ", 0), 0u) << blocked;
    // A failed save must leave the path of the project opened above as it was.
    EXPECT_EQ(app.scene.projectPath, lib("Projects") + "/a_b_c.dskvo");
}

TEST_F(LibraryCommand, ExportAlphaWritesTheTopRowFirstAsPickedOrProcessed)
{
    setBrushAlpha(app.brush, rows(8, 8));
    app.brush.alphaMods.flipV = 1;
    app.alphaChanged();
    // Row y of 8 is y/7 of 255, rounded: row 1 is 36.4 and gives 36, row 2 is 72.9 and gives 73.
    // Mirrored top to bottom, the same values run backwards.
    const std::vector<int> top = {0, 36, 73, 109, 146, 182, 219, 255};
    const std::vector<int> flipped(top.rbegin(), top.rend());

    // The flip is already set on the brush, yet this export must show the unflipped rows, since it
    // writes the alpha as picked. Only the second export applies the flip.
    app.exportProcessed = false;
    EXPECT_EQ(run({"exportalpha", tmp / "picked.png"}), "alpha saved to " + (tmp / "picked.png"));
    EXPECT_EQ(fileRows(tmp / "picked.png"), top);
    app.exportProcessed = true;
    EXPECT_EQ(run({"exportalpha", tmp / "processed.png"}), "alpha saved to " + (tmp / "processed.png"));
    EXPECT_EQ(fileRows(tmp / "processed.png"), flipped);

    // Missing folders are not created for an export; the write fails and the reply names the full
    // path.
    EXPECT_EQ(run({"exportalpha", tmp / "no/folder/a.png"}), "error: could not write " + (tmp / "no/folder/a.png"));
}

TEST_F(LibraryCommand, PathsResolveAgainstTheScriptFolderAndStayInsideAConfinedOne)
{
    const std::string base = tmp / "scripts";
    fs::create_directories(base);
    // The commands are called without a script here, so the folder that relative paths resolve
    // against is set by hand.
    app.env.baseDir = base;
    setBrushAlpha(app.brush, rows(8, 8));
    // One channel of 16 by 16 pixels takes 256 bytes, each a grey of 200.
    ASSERT_TRUE(look::savePNG(base + "/pic.png", 16, 16, 1, std::vector<uint8_t>(256, 200)));

    EXPECT_EQ(run({"exportbrush", "b.dskbrush"}), "saved the brush in hand to " + base + "/b.dskbrush");
    EXPECT_EQ(app.brushFile, base + "/b.dskbrush");
    EXPECT_EQ(run({"exportalpha", "a.png"}), "alpha saved to " + base + "/a.png");
    EXPECT_TRUE(fs::is_regular_file(base + "/a.png"));
    EXPECT_EQ(run({"importbrush", "b.dskbrush"}), "loaded the brush b");
    EXPECT_EQ(run({"import_alpha", "pic.png"}), "the alpha pic is in the Library and on the brush");
    EXPECT_EQ(run({"import_texture", "pic.png"}), "the texture pic is in the Library and on the brush");
    // An absolute path outside the base folder is accepted as long as paths are not confined. The
    // file it leaves also means that the refusals below are not about a missing file.
    EXPECT_EQ(run({"exportbrush", tmp / "abs.dskbrush"}), "saved the brush in hand to " + (tmp / "abs.dskbrush"));

    app.env.confinePaths = true;
    for (const char* sub : {"exportalpha", "exportbrush", "importbrush", "import_alpha", "import_texture"}) {
        // One path climbs out of the folder and the other is absolute. Both must be refused for
        // all five words, with the path quoted as it was given; only the start of the reply is
        // compared.
        for (const std::string& p : {std::string("../out.dskbrush"), tmp / "abs.dskbrush"}) {
            const std::string reply = run({sub, p});
            EXPECT_EQ(reply.rfind("error: the path " + p + " leaves the script's folder", 0), 0u) << sub << ": " << reply;
        }
    }
    // From the scripts folder, ../out.dskbrush would land here, so the refusal must come before
    // anything is written.
    EXPECT_FALSE(fs::exists(tmp / "out.dskbrush"));
    EXPECT_EQ(run({"exportbrush", "inside.dskbrush"}), "saved the brush in hand to " + base + "/inside.dskbrush");
}

TEST_F(LibraryCommand, FailedWritesKeepTheEarlierFile)
{
    ASSERT_EQ(run({"savebrush", "Soft"}), "saved the brush in hand as the preset Soft");
    ASSERT_EQ(run({"exportbrush", tmp / "b.dskbrush"}), "saved the brush in hand to " + (tmp / "b.dskbrush"));
    setBrushAlpha(app.brush, rows(8, 8));
    ASSERT_EQ(run({"exportalpha", tmp / "a.png"}), "alpha saved to " + (tmp / "a.png"));
    // The bytes of the three good files are kept for comparison after the failed writes.
    const std::string preset = testfiles::readBytes(lib("Brushes") + "/Soft.dskbrush");
    const std::string file = testfiles::readBytes(tmp / "b.dskbrush");
    const std::string png = testfiles::readBytes(tmp / "a.png");
    // A marker that no command would set, so a failed export that still recorded its path would be
    // noticed.
    app.brushFile = "before";

    // The long credit and the 400 by 400 grained alpha make the new files far larger than the 2048
    // bytes allowed below. An even picture could compress to less and be written after all.
    app.brushCredit = std::string(6000, 'c');
    setBrushAlpha(app.brush, rows(400, 400, true));
    {
        // The inner braces keep the limit to these three commands, so the checks afterwards run
        // without it.
        testfiles::FileSizeLimit full(2048);
        EXPECT_EQ(run({"savebrush", "Soft"}), "error: could not write " + lib("Brushes") + "/Soft.dskbrush");
        EXPECT_EQ(run({"exportbrush", tmp / "b.dskbrush"}), "error: could not write " + (tmp / "b.dskbrush"));
        EXPECT_EQ(run({"exportalpha", tmp / "a.png"}), "error: could not write " + (tmp / "a.png"));
    }
    EXPECT_EQ(testfiles::readBytes(lib("Brushes") + "/Soft.dskbrush"), preset);
    EXPECT_EQ(testfiles::readBytes(tmp / "b.dskbrush"), file);
    EXPECT_EQ(testfiles::readBytes(tmp / "a.png"), png);
    EXPECT_EQ(app.brushFile, "before");
    // The failed save under an existing name neither adds a second entry nor drops the first.
    EXPECT_EQ(app.libPresets.size(), 1u);
    // A failed write must not leave a half-written file beside the exported brush and the alpha,
    // whose folder this is.
    for (const auto& e : fs::directory_iterator(tmp.dir))
        for (const char* part : {".tmp", ".part"})
            EXPECT_EQ(e.path().filename().string().find(part), std::string::npos) << e.path();
}

TEST_F(LibraryCommand, PresetsThatCannotBeReadOrAreNoPresets)
{
    // This file can be read but its content is refused, while the folder given next cannot be read
    // as a file at all, so the two replies differ.
    testfiles::writeBytes(tmp / "not.dskbrush", "brush Standard\n");
    EXPECT_EQ(run({"importbrush", tmp / "not.dskbrush"}), "error: this is not an Daskolin brush");
    EXPECT_EQ(run({"importbrush", tmp.dir.string()}), "error: could not read " + tmp.dir.string());

    ASSERT_EQ(run({"savebrush", "Gone"}), "saved the brush in hand as the preset Gone");
    // Put into the list by hand, since savebrush would only write a valid preset.
    app.libPresets.push_back({"Bad", tmp / "not.dskbrush"});
    // The file goes but the list entry stays, so "gone" is still found by name and the command
    // fails only when it reads the file.
    fs::remove(lib("Brushes") + "/Gone.dskbrush");
    EXPECT_EQ(run({"brush", "gone"}), "error: cannot read " + lib("Brushes") + "/Gone.dskbrush");
    EXPECT_EQ(run({"brush", "bad"}), "error: this is not an Daskolin brush");
    // None of the failed imports or preset picks may record a path, and neither does savebrush.
    EXPECT_EQ(app.brushFile, "");
}
