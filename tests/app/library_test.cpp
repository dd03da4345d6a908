// The Library on an app without a window: the lists read from fixture
// folders at start, picture import with its copies and item commands, and
// pictures made in the program kept as files under free, clean names.
#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/library.h"
#include "core/prim.h"
#include "sculpt/png_write.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace
{
// A w x h grey PNG whose pixel i is (seed + 7 i) mod 256.
void writeGrey(const std::string& path, int w, int h, int seed = 0)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h));
    // The step 7 has no factor in common with 256, so neighbouring pixels differ and the pattern
    // repeats after 256 pixels: seed 5 gives 5, 12, 19 and so on. Files of one size with different
    // seeds therefore differ in content.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((seed + 7 * i) % 256);
    // The parent folders are made here, so a test can name a Library folder that does not exist
    // yet.
    fs::create_directories(fs::path(path).parent_path());
    // A fatal assertion in a helper returns from the helper alone; the calling test is marked
    // failed but runs on.
    ASSERT_TRUE(render::writePngPixels(path, w, h, 1, px.data(), false)) << path;
}

// Writes an 8 x 8 picture of one flat grey in three channels. stbi_write_jpg reports failure with
// 0.
void writeJpg(const std::string& path)
{
    std::vector<uint8_t> px(8 * 8 * 3, 200);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_NE(stbi_write_jpg(path.c_str(), 8, 8, 3, px.data(), 90), 0);
}

// Replaces the file if there is one. The stream is a temporary, so the file is closed when the
// statement ends and can be read right after; an empty text leaves an empty file.
void writeText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file unchanged, for comparing copies byte for byte. A file that cannot be opened
// gives an empty string.
std::string bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Identifies the file behind a path, following links; 0 when there is none. A file replaced by a
// new one of equal content shows here, where a comparison of bytes would not notice.
ino_t inode(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The names in list order from index builtins on; empty when the list holds no more than the
// built-ins.
std::vector<std::string> namesAfter(const std::vector<App::LibImage>& list, size_t builtins)
{
    std::vector<std::string> out;
    for (size_t i = builtins; i < list.size(); ++i) out.push_back(list[i].name);
    return out;
}

// Each test gets a new temporary folder and a new App. tmp is declared before app, so it is
// destroyed after it and the folder outlives the App.
struct LibraryApp : ::testing::Test
{
    testfiles::TempDir tmp{"daskolin_library_"};
    App app;
    // Forms a path inside the Library of the test's configuration folder; it creates nothing.
    std::string lib(const std::string& sub) { return tmp / ("config/Library/" + sub); }
    // Sets the folders and the mode before the hooks and commands are built, so that this work
    // already sees the temporary folder. The loadLibrary test does without it and sets what it
    // needs itself.
    void start(bool runMode = false)
    {
        app.configDir = tmp / "config";
        app.controlDir = tmp / "control";
        app.runMode = runMode;
        app.fillHooks();
        app.buildCommands();
        app.scene.reset(prim::sphere(1.0f, 6));
    }
    // Counts instead of looking up one command, because a lookup would not reveal a second command
    // with the same id.
    size_t commandsWithId(const std::string& id)
    {
        size_t n = 0;
        for (const Command& c : app.commands) n += c.id == id;
        return n;
    }
};
}  // namespace

// Runs a table of folder contents through loadLibrary. One App serves all the cases, so the call
// has to rebuild its lists: entries left from the case before would appear among the names after
// the built-ins.
TEST_F(LibraryApp, LoadLibraryListsTheFixtureFolders)
{
    struct Case
    {
        const char* what;
        std::function<void(LibraryApp&)> fill;
        bool runMode;
        // The names expected after the built-ins, in list order.
        std::vector<std::string> alphas, textures, presets;
    };
    const std::vector<Case> cases = {
        {"an empty Library", [](LibraryApp&) {}, false, {}, {}, {}},
        {"extensions in any case; other files and folders left out",
         [](LibraryApp& t) {
             writeGrey(t.lib("Alphas/Rock.PNG"), 4, 4);
             writeText(t.lib("Alphas/notes.txt"), "x");
             fs::create_directories(t.lib("Alphas/old"));
             // A folder with a picture's extension: the extension alone must not get it listed.
             fs::create_directories(t.lib("Alphas/folder.png"));
         },
         false, {"Rock"}, {}, {}},
        {"file-name order by character codes",
         [](LibraryApp& t) {
             // By character code '1' (49) comes before '9' (57), so 10 precedes 9 with no numeric
             // sorting, and 'A' (65) comes before 'a' (97).
             for (const char* n : {"b.png", "A.png", "a.png", "10.png", "9.png"}) writeGrey(t.lib("Alphas/") + n, 3, 3);
         },
         false, {"10", "9", "A", "a", "b"}, {}, {}},
        {"a corrupt and an oversized picture are absent",
         [](LibraryApp& t) {
             writeText(t.lib("Alphas/bad.png"), "not a picture");
             // A well-formed PNG that is left out for its width alone, unlike bad.png, which
             // cannot be decoded.
             writeGrey(t.lib("Alphas/wide.png"), 5000, 10);
             writeGrey(t.lib("Alphas/good.png"), 4, 4);
         },
         false, {"good"}, {}, {}},
        {"two textures of one name, the jpg first; a file named like a built-in",
         [](LibraryApp& t) {
             // Names drop the extension, so both files become Rock and both stay listed;
             // "Rock.jpg" sorts first because 'j' comes before 'p'. Noise.png is added after the
             // built-ins and does not replace the built-in Noise.
             writeGrey(t.lib("Textures/Rock.png"), 4, 4);
             writeJpg(t.lib("Textures/Rock.jpg"));
             writeGrey(t.lib("Alphas/Noise.png"), 4, 4);
         },
         false, {"Noise"}, {"Rock", "Rock"}, {}},
        {"presets by extension in any case",
         [](LibraryApp& t) {
             writeText(t.lib("Brushes/Soft.dskbrush"), "");
             writeText(t.lib("Brushes/Hard.DSKBRUSH"), "");
             // Nothing stands before the extension here, so there is no name to list and the file
             // is left out. The other presets are empty files, which shows that listing does not
             // depend on their content.
             writeText(t.lib("Brushes/.dskbrush"), "");
             writeText(t.lib("Brushes/notes.txt"), "");
         },
         false, {}, {}, {"Hard", "Soft"}},
        {"run mode lists what is there", [](LibraryApp& t) { writeGrey(t.lib("Alphas/Rock.png"), 4, 4); }, true,
         {"Rock"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the files of the case before; otherwise they would be listed again.
        fs::remove_all(tmp / "config");
        c.fill(*this);
        app.runMode = c.runMode;
        app.configDir = tmp / "config";
        app.loadLibrary();
        // These two are fatal because the loops below index the first 20 alphas and 8 textures
        // directly.
        ASSERT_GE(app.libAlphas.size(), 20u);
        ASSERT_GE(app.libTextures.size(), 8u);
        for (size_t i = 0; i < 20; ++i) {
            EXPECT_EQ(app.libAlphas[i].name, builtinAlphaNames()[i]);
            // An empty file path marks a picture that comes with the program.
            EXPECT_TRUE(app.libAlphas[i].file.empty());
            EXPECT_EQ(app.libAlphas[i].image->width, 256);
        }
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(app.libTextures[i].name, builtinTextureNames()[i]);
        EXPECT_EQ(namesAfter(app.libAlphas, 20), c.alphas);
        EXPECT_EQ(namesAfter(app.libTextures, 8), c.textures);
        std::vector<std::string> presets;
        for (const App::Preset& p : app.libPresets) presets.push_back(p.name);
        EXPECT_EQ(presets, c.presets);
        // The same kind of grey PNG is loaded in two ways: as an alpha it carries no colour, as a
        // texture it does.
        for (size_t i = 20; i < app.libAlphas.size(); ++i) EXPECT_TRUE(app.libAlphas[i].image->color.empty());
        for (size_t i = 8; i < app.libTextures.size(); ++i) EXPECT_FALSE(app.libTextures[i].image->color.empty());
        if (!c.textures.empty()) {
            EXPECT_EQ(fs::path(app.libTextures[8].file).filename(), "Rock.jpg");
        }
        // Outside run mode all five folders must exist after loading, even those the case did not
        // fill. In run mode the condition is true at once and nothing is checked.
        for (const char* sub : {"Projects", "Brushes", "Alphas", "Textures", "Materials"}) {
            EXPECT_TRUE(c.runMode || fs::is_directory(lib(sub))) << sub;
        }
    }
    // Run mode without a Library creates no folder; no thumbnail is made.
    fs::remove_all(tmp / "config");
    app.runMode = true;
    app.loadLibrary();
    EXPECT_FALSE(fs::exists(tmp / "config"));
    // The last case left 21 alphas, so 20 also shows that Rock was dropped from the list.
    EXPECT_EQ(app.libAlphas.size(), 20u);
    EXPECT_TRUE(app.thumbs.empty());
}

TEST_F(LibraryApp, ImportCopiesListsRegistersAndPutsThePictureOnTheBrush)
{
    start();
    // The hotkey is in the layout before the command exists; the import has to bind it when it
    // registers the command.
    app.layout.hotkeys["alpha.alpha_rock"] = "Shift+R";
    // The kind and the flip are set to values of the test's own, so an import that reset them
    // would show.
    app.brush.kind = kBrushInflate;
    app.brush.alphaMods.flipH = 1;
    const size_t before = app.commands.size();
    writeJpg(tmp / "elsewhere/Rock.jpg");
    EXPECT_EQ(app.importImage(tmp / "elsewhere/Rock.jpg", false),
              "the alpha Rock is in the Library and on the brush");
    EXPECT_EQ(bytes(lib("Alphas/Rock.jpg")), bytes(tmp / "elsewhere/Rock.jpg"));
    ASSERT_EQ(app.libAlphas.size(), 21u);
    EXPECT_EQ(app.libAlphas.back().name, "Rock");
    EXPECT_EQ(fs::path(app.libAlphas.back().file), fs::path(lib("Alphas/Rock.jpg")));
    // The brush keeps its kind and its alpha modifications.
    EXPECT_EQ(app.brush.kind, int(kBrushInflate));
    EXPECT_EQ(app.brush.alphaMods.flipH, 1);
    ASSERT_TRUE(app.brush.alphaSource);
    EXPECT_EQ(app.brush.alphaSource->name, "Rock");

    ASSERT_EQ(app.commands.size(), before + 1);
    // c is held across the second import below, which must refresh this command and not add
    // another.
    Command* c = app.item("alpha.alpha_rock");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->menu, "Alpha");
    EXPECT_EQ(c->label, "Alpha: Rock");
    EXPECT_EQ(c->icon, "thumb:alpha:Rock");
    EXPECT_EQ(c->subsection, "Alphas");  // filed as the start-up items are
    EXPECT_EQ(c->name, "Rock");
    EXPECT_EQ(c->shortLabel, "Rock");
    EXPECT_NE(app.rowOf(*c), nullptr);  // filed in its palette
    EXPECT_NE(c->chord, 0);             // the layout's hotkey
    EXPECT_EQ(c->keyText, "Shift+R");
    ASSERT_TRUE(c->checked);
    EXPECT_TRUE(c->checked());

    // A second picture of the name refreshes the item: no second command.
    writeGrey(tmp / "elsewhere/Rock.png", 6, 6);
    EXPECT_EQ(app.importImage(tmp / "elsewhere/Rock.png", false),
              "the alpha Rock is in the Library and on the brush");
    // Rock.jpg and Rock.png share the name Rock, so the entry is replaced in place: the list stays
    // at 21 while its picture goes from 8 to 6 pixels wide and its file to the PNG.
    EXPECT_EQ(app.libAlphas.size(), 21u);
    EXPECT_EQ(app.libAlphas.back().image->width, 6);
    EXPECT_EQ(fs::path(app.libAlphas.back().file).filename(), "Rock.png");
    EXPECT_EQ(commandsWithId("alpha.alpha_rock"), 1u);
    EXPECT_EQ(app.commands.size(), before + 1);
    // The command applies the picture the item holds now.
    setBrushAlpha(app.brush, nullptr);
    EXPECT_FALSE(c->checked());
    // The command was made when Rock was the 8-pixel JPG. A width of 6 afterwards shows that it
    // looks up the current picture when fired and does not keep the first one.
    app.fire(*c);
    ASSERT_TRUE(app.brush.alphaSource);
    EXPECT_EQ(app.brush.alphaSource->width, 6);

    // A texture: Paint is selected, the texture is the picture.
    writeGrey(tmp / "elsewhere/Bark.png", 5, 5);
    // Any stamp tool in hand has to be put down by the texture import, which is seen as -1 below.
    app.stampTool = 2;
    EXPECT_EQ(app.importImage(tmp / "elsewhere/Bark.png", true),
              "the texture Bark is in the Library and on the brush");
    EXPECT_EQ(app.brush.kind, int(kBrushPaint));
    EXPECT_EQ(app.stampTool, -1);
    ASSERT_TRUE(app.brush.texture);
    EXPECT_EQ(app.brush.texture->name, "Bark");
    EXPECT_FALSE(app.brush.texture->color.empty());
    Command* bark = app.item("texture.texture_bark");
    ASSERT_NE(bark, nullptr);
    EXPECT_EQ(bark->subsection, "Textures");
    EXPECT_EQ(app.section, "Textures");  // the registry's section stays
    EXPECT_EQ(bark->icon, "thumb:texture:Bark");
    // Painting is switched off and the texture taken away, so firing the command has to restore
    // both.
    app.view.paint = 0;
    app.brush.texture.reset();
    app.fire(*bark);
    EXPECT_EQ(app.view.paint, 1);
    EXPECT_TRUE(bark->checked());
}

TEST_F(LibraryApp, ImportEdgeCases)
{
    start();
    // A built-in's name: the built-in item takes the picture, no command.
    writeGrey(tmp / "elsewhere/Noise.png", 4, 4);
    const size_t before = app.commands.size();
    app.importImage(tmp / "elsewhere/Noise.png", false);
    // Importing replaces the built-in at index 3 in place and the list stays at 20, whereas
    // loadLibrary appends a file of the same name after the built-ins.
    EXPECT_EQ(app.libAlphas.size(), 20u);
    EXPECT_EQ(app.libAlphas[3].image->width, 4);
    EXPECT_EQ(fs::path(app.libAlphas[3].file), fs::path(lib("Alphas/Noise.png")));
    EXPECT_EQ(app.commands.size(), before);
    Command& noise = app.addLibraryItem(false, "Noise");
    app.fire(noise);
    EXPECT_EQ(app.brush.alphaSource->width, 4);

    // A picture already in the folder, reached by another spelling or a
    // link, is not copied onto itself.
    writeGrey(lib("Alphas/Here.png"), 3, 3, 5);
    const std::string original = bytes(lib("Alphas/Here.png"));
    // The inode is kept as well as the bytes: copying the file onto itself through a temporary
    // file and a rename would leave the bytes equal but change the inode.
    const ino_t node = inode(lib("Alphas/Here.png"));
    fs::create_directory_symlink(lib("Alphas"), tmp / "link");
    for (const std::string& path : {lib("Alphas/./Here.png"), tmp / "link/Here.png", lib("Alphas/Here.png")}) {
        EXPECT_EQ(app.importImage(path, false), "the alpha Here is in the Library and on the brush") << path;
        EXPECT_EQ(inode(lib("Alphas/Here.png")), node) << path;
        EXPECT_EQ(bytes(lib("Alphas/Here.png")), original) << path;
    }
    // Three imports of the one file under three spellings leave a single command.
    EXPECT_EQ(commandsWithId("alpha.alpha_here"), 1u);

    // Same file name from elsewhere replaces the Library's copy.
    writeGrey(tmp / "elsewhere/Here.png", 3, 3, 99);
    // Both pictures are 3 x 3, but seed 99 against 5 makes their bytes differ, so equality with
    // the source proves the replacement.
    app.importImage(tmp / "elsewhere/Here.png", false);
    EXPECT_EQ(bytes(lib("Alphas/Here.png")), bytes(tmp / "elsewhere/Here.png"));

    // A copy that fails keeps the earlier file and leaves no part file.
    writeGrey(tmp / "elsewhere/Big.png", 256, 256, 3);
    writeGrey(lib("Alphas/Big.png"), 2, 2);
    const std::string earlier = bytes(lib("Alphas/Big.png"));
    {
        // The limit lasts to the closing brace, so the files written later in the test are not
        // held to it.
        testfiles::FileSizeLimit limit(512);
        app.importImage(tmp / "elsewhere/Big.png", false);
    }
    EXPECT_EQ(bytes(lib("Alphas/Big.png")), earlier);
    for (const auto& e : fs::directory_iterator(lib("Alphas")))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();

    // Pictures that cannot be read change nothing and copy nothing.
    writeText(tmp / "elsewhere/bad.png", "junk");
    // One pixel over the limit of 4096 in width; two rows are enough, since either side being too
    // long counts.
    writeGrey(tmp / "elsewhere/huge.png", 4097, 2);
    const size_t alphas = app.libAlphas.size(), commands = app.commands.size();
    // Holds the picture itself, so the comparison at the end asks for the same object on the brush
    // and not just an equal one.
    const BrushImagePtr held = app.brush.alphaSource;
    EXPECT_EQ(app.importImage(tmp / "elsewhere/bad.png", false),
              "error: could not read the picture " + (tmp / "elsewhere/bad.png"));
    EXPECT_EQ(app.importImage(tmp / "elsewhere/huge.png", false), "error: that picture is larger than 4096 pixels");
    EXPECT_EQ(app.importImage(tmp / "nowhere.png", true), "error: could not read the picture " + (tmp / "nowhere.png"));
    EXPECT_FALSE(fs::exists(lib("Alphas/bad.png")));
    EXPECT_FALSE(fs::exists(lib("Alphas/huge.png")));
    EXPECT_EQ(app.libAlphas.size(), alphas);
    EXPECT_EQ(app.commands.size(), commands);
    EXPECT_EQ(app.brush.alphaSource, held);
}

TEST_F(LibraryApp, KeepImageWritesFreeCleanNamesTopRowFirst)
{
    start();
    // Three rows of distinct greys: a flipped file shows.
    BrushImage pic;
    pic.name = "made";
    pic.width = 2;
    pic.height = 3;
    // Two pixels to a row. Times 255 the values are 0, 51, 102, 153, 204 and, for 1.5, 382.5,
    // which has to be clamped to 255 in the file.
    pic.grey = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1.5f};
    // The modifications serve two checks: the file must hold the rows unflipped and unblurred, and
    // the brush must end with both at 0. importImage, by contrast, leaves them alone.
    app.brush.alphaMods.flipV = 1;
    app.brush.alphaMods.blur = 30;
    EXPECT_EQ(app.keepImage(pic, "Depth Grab", false), "Depth Grab");
    // The plain name is taken by the call before, and numbering starts at 2.
    EXPECT_EQ(app.keepImage(pic, "Depth Grab", false), "Depth Grab 2");
    EXPECT_TRUE(fs::exists(lib("Alphas/Depth Grab.png")));
    EXPECT_TRUE(fs::exists(lib("Alphas/Depth Grab 2.png")));
    std::string error;
    const BrushImagePtr back = loadBrushImage(lib("Alphas/Depth Grab.png"), false, error);
    ASSERT_TRUE(back) << error;
    const std::vector<int> want = {0, 51, 102, 153, 204, 255};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(int(std::lround(back->grey[i] * 255)), want[i]) << i;
    // The alpha kept is on the brush with neutral modifications.
    EXPECT_EQ(app.brush.alphaMods.flipV, 0);
    EXPECT_EQ(app.brush.alphaMods.blur, 0);
    ASSERT_TRUE(app.brush.alpha);
    EXPECT_EQ(app.brush.alpha->name, "Depth Grab 2");
    EXPECT_EQ(app.libAlphas.back().name, "Depth Grab 2");
    // Keeping the kept picture again keeps its rows as they are.
    EXPECT_EQ(app.keepImage(*back, "Again", false), "Again");
    // The greys already sit on the 256 levels of the file, so writing and reading them once more
    // gives exactly the same floats and the vectors can be compared directly.
    const BrushImagePtr again = loadBrushImage(lib("Alphas/Again.png"), false, error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->grey, back->grey);

    // Names stay inside their folder.
    EXPECT_EQ(app.keepImage(pic, "a/b\\c:d*e?f\"g<h>i|j", true), "a_b_c_d_e_f_g_h_i_j");
    EXPECT_TRUE(fs::exists(lib("Textures/a_b_c_d_e_f_g_h_i_j.png")));
    // The slashes become underscores and the dots stay, which leaves one plain file name that no
    // longer climbs out of Textures.
    EXPECT_EQ(app.keepImage(pic, "../../up", true), ".._.._up");
    EXPECT_TRUE(fs::exists(lib("Textures/.._.._up.png")));
    // The length 7 is passed because the literal contains a zero byte, at which a plain C string
    // would end. That byte becomes an underscore; the blank and the dot are kept.
    EXPECT_EQ(cleanFileName(std::string("a\0b c.d", 7)), "a_b c.d");
    ASSERT_TRUE(app.brush.texture);
    EXPECT_EQ(app.brush.texture->name, ".._.._up");

    // Every name to 999 taken: an error, nothing written.
    writeText(lib("Alphas/Full.png"), "");
    // With Full.png this takes 999 names. Empty files do, since a name counts as taken when its
    // file exists.
    for (int k = 2; k <= 999; ++k) writeText(lib("Alphas/Full " + std::to_string(k) + ".png"), "");
    const size_t files = size_t(std::distance(fs::directory_iterator(lib("Alphas")), {}));
    const size_t alphas = app.libAlphas.size();
    const std::string full = app.keepImage(pic, "Full", false);
    EXPECT_EQ(full.rfind("error: ", 0), 0u) << full;
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(lib("Alphas")), {})), files);
    EXPECT_EQ(app.libAlphas.size(), alphas);

    // A picture the import refuses stays on disk; one that cannot be written
    // changes nothing.
    BrushImage wide;
    // The picture is written first and refused on import, so the error comes back although
    // Wide.png is on disk; the list does not grow, as the last check confirms.
    wide.width = 5000;
    wide.height = 1;
    wide.grey.assign(5000, 0.5f);
    EXPECT_EQ(app.keepImage(wide, "Wide", false), "error: that picture is larger than 4096 pixels");
    EXPECT_TRUE(fs::exists(lib("Alphas/Wide.png")));
    fs::remove_all(lib("Textures"));
    // With a plain file in place of the folder, no path below it can be created, whatever rights
    // the test runs with.
    writeText(lib("Textures"), "a file where the folder was");
    EXPECT_EQ(app.keepImage(pic, "Blocked", true), "error: could not write " + lib("Textures/Blocked.png"));
    EXPECT_EQ(app.libAlphas.size(), alphas);
}
