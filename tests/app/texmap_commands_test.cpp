// The texture-map and paint commands on an app without a window: their
// registration, the switches' texts and stamps, the thumbnail action and
// icon, Clone into the Library's textures, the fills, the file prompts, the
// paint display after MorvPaint From, and a script on the start-up sphere.
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "script/script.h"
#include "tests/app/array_app.h"
#include "tests/test_files.h"

namespace
{

// A base class of its own so that the temporary folder exists before the next base of Headless is
// constructed: bases are built in the order they are listed, and ArrayApp's constructor is handed
// this folder's path. As a plain member of Headless it would be built too late.
struct Folder
{
    testfiles::TempDir dir{"daskolin_texapp_"};
};

// A windowless app on a small UV-mapped sphere.
struct Headless : Folder, arraytest::ArrayApp
{
    // The map size is set before any test asks for a new map, and the undo stack is emptied last,
    // so the step count a test reads covers only what that test did and not the UV map made here.
    Headless() : arraytest::ArrayApp(dir.dir.string())
    {
        app.scene.uvMapSize = 64;
        // rfind with position 0 can only match at the very start, so npos means the answer does
        // not begin with "error".
        EXPECT_EQ(app.scene.uvCreate("guv").rfind("error", 0), std::string::npos);
        app.scene.undoStack.clear();
    }
    SubTool& tool() { return *app.scene.activeTool(); }
    // Looks the active subtool up on each call, so after a change of scene.active the same
    // expression reaches another subtool's map.
    TexMap& map() { return tool().texMap; }
    // A width x height map whose pixel i holds (i, 2 i, 3 i) modulo 256.
    void give(int width, int height)
    {
        // A fresh buffer each time, never a write into the old one: whoever still shares the
        // earlier picture keeps it unchanged. Byte i belongs to pixel i / 3 and channel i % 3, so
        // pixel 100 holds 100, 200 and 300 - 256 = 44.
        auto px = std::make_shared<std::vector<uint8_t>>(size_t(width) * size_t(height) * 3);
        for (size_t i = 0; i < px->size(); ++i)
            (*px)[i] = uint8_t((i / 3) * (i % 3 + 1));
        map().width = width;
        map().height = height;
        map().pixels = px;
        // The new stamp marks the picture as changed. The on, transparent and antialiased switches
        // are left as they were, so a test that needs one in a given state sets it itself.
        map().stamp = Scene::nextStamp();
    }
};

// One expected row of the command catalogue. The texts are compared letter for letter, so a
// reworded help line has to be changed here too.
struct Reg
{
    const char* id;
    char kind;  // 'b' button, 't' toggle
    const char* icon;
    const char* help;
};

// The order counts: Registration expects these rows side by side in the catalogue in just this
// order, and finds the start of the run by the first id.
const Reg kTexCommands[] = {
    {"tool.texture_map_new_from_morvpaint", 'b', "image",
     "A new texture map with the subtool's MorvPaint colours on it, UV Map Size wide and high. It needs a UV map "
     "(Tool > UV Map > Create: PUVTiles suits this)"},
    {"tool.texture_map_new_from_masking", 'b', "image",
     "A new texture map of the mask: white where the subtool is open, dark where it is masked"},
    {"tool.texture_map_new_from_uv_map", 'b', "image",
     "A new texture map that shows the map itself: redder to the right of the picture, greener toward its top"},
    {"tool.texture_map_new_from_uv_check", 'b', "image",
     "A new texture map with a checker of tinted squares: on the model it shows where the map stretches and which "
     "way up it lies"},
    {"tool.texture_map_new_from_vertex_order", 'b', "image",
     "A new texture map coloured by the order of the points, blue for the first to red for the last"},
    {"tool.texture_map_new_from_poly_order", 'b', "image",
     "A new texture map coloured by the order of the polygons, blue for the first to red for the last"},
    {"tool.texture_map_new_txtr", 'b', "new", "A new, white texture map for this subtool, UV Map Size wide and high"},
    {"tool.texture_map_on", 't', "eye", "Shows the subtool's texture map on it, in place of its MorvPaint colours"},
    {"tool.texture_map_thumbnail", 'b', "generic", "The subtool's texture map"},
    {"tool.texture_map_clone_txtr", 'b', "duplicate",
     "Copies the texture map into the Texture palette (256 pixels), where the Paint brush can use it as its "
     "texture"},
    {"tool.texture_map_fix_seam", 'b', "apply",
     "Carries the colours of the map's polygons outward over the gaps between them, so no line of the background "
     "shows on the model where two tiles of the map meet"},
    {"tool.texture_map_transparent", 't', "check",
     "The model is not drawn where its texture map is pure black: a cut-out"},
    {"tool.texture_map_antialiased", 't', "check",
     "On: the picture is smoothed between its pixels. Off: every pixel shows as a sharp square"},
    {"tool.texture_map_fillcolor", 'b', "fill", "Fills the whole texture map with the picked colour"},
    {"tool.texture_map_fillgrad", 'b', "fill",
     "Fills the texture map with a gradient: the main colour at the top of the picture, the second colour at the "
     "bottom"},
    {"tool.texture_map_fill_mat", 'b', "fill", "Fills the texture map with the colour of the material in use"},
    {"tool.texture_map_export", 'b', "export",
     "Saves the texture map as a PNG picture, to paint on in another program or to use with the exported model"},
    {"tool.texture_map_import", 'b', "import", "A picture file becomes this subtool's texture map"},
    {"tool.morvpaint_from_texture", 'b', "showpaint",
     "Every point takes the colour of the texture map where the UV map puts it: the picture becomes MorvPaint"},
    {"tool.morvpaint_from_polygroups", 'b', "showgroups", "Paints every polygroup in a colour of its own"},
};

const char* const kNoMapOn =
    "This subtool has no texture map yet. Tool > Texture Map > New From MorvPaint makes one from its colours.";

}  // namespace

// Finds the first texture-map command, then compares the catalogue row by row with the table. A
// command moved, inserted or dropped inside the run shows up as a wrong id at that index.
TEST(TexMapCommands, Registration)
{
    Headless h;
    const auto& cs = h.app.commands;
    size_t at = 0;
    while (at < cs.size() && cs[at].id != kTexCommands[0].id)
        ++at;
    // When the first id is not registered, at has run to the end of the list and this stops the
    // test before the loop can index past it.
    ASSERT_LE(at + std::size(kTexCommands), cs.size());
    for (size_t i = 0; i < std::size(kTexCommands); ++i)
    {
        const Reg& r = kTexCommands[i];
        const Command& c = cs[at + i];
        // An assert, not an expect: once the ids are out of step, every later comparison would
        // only repeat the same mistake.
        ASSERT_EQ(c.id, r.id) << i;
        EXPECT_EQ(c.menu, "Tool") << r.id;
        EXPECT_EQ(c.icon, r.icon) << r.id;
        EXPECT_EQ(c.help, r.help) << r.id;
        EXPECT_EQ(c.kind, kButton) << r.id;
        // Toggles are registered as buttons as well; what sets them apart is that they carry a
        // checked callback, so its presence is compared with the kind in the table.
        EXPECT_EQ(bool(c.checked), r.kind == 't') << r.id;
        // Index 8 is the thumbnail row, the only one here whose icon is worked out by a callback.
        // A row added above it in the table moves this number.
        EXPECT_EQ(bool(c.iconFn), i == 8) << r.id;
        EXPECT_EQ(c.keyText, "") << r.id;
        EXPECT_EQ(c.chord, 0) << r.id;
        EXPECT_EQ(c.shortLabel, "") << r.id;
        EXPECT_FALSE(c.keepOpen) << r.id;
        EXPECT_FALSE(c.placeholder) << r.id << " is no greyed row";
    }
    // The row right after the run is pinned too, so an extra texture-map command at the end of the
    // run is noticed.
    EXPECT_EQ(cs[at + std::size(kTexCommands)].id, "tool.uv_create_auvtiles");
    // No row of the menus stands greyed for these commands.
    for (const Command& c : cs)
        if (c.placeholder)
        {
            for (const Reg& r : kTexCommands)
                EXPECT_NE(c.id, r.id);
        }
}

TEST(TexMapCommands, SwitchesTextsAndStamps)
{
    Headless h;
    // Cleared after the set-up, so the check at the end of the test speaks only of the switches.
    h.app.scene.modified = 0;
    // Without a map: the fixed texts in the error box and on the status line.
    struct NoMap
    {
        const char* id;
        std::string text;
    } refusals[] = {
        {"tool.texture_map_on", kNoMapOn},
        {"tool.texture_map_transparent", "This subtool has no texture map yet."},
        {"tool.texture_map_antialiased", "This subtool has no texture map yet."},
        {"tool.texture_map_clone_txtr", "This subtool has no texture map to clone."},
    };
    for (const NoMap& r : refusals)
    {
        // Lowered before each command, so every refusal has to raise the error box itself and
        // cannot pass on the flag left by the one before.
        h.app.openError = false;
        h.fire(r.id);
        EXPECT_EQ(h.app.errorText, r.text) << r.id;
        EXPECT_TRUE(h.app.openError) << r.id;
        EXPECT_EQ(h.app.status(), r.text) << r.id;
        EXPECT_FALSE(h.lit(r.id)) << r.id;
    }
    EXPECT_EQ(std::string(kNoMapOn).size(), 104u);

    h.give(8, 8);
    // Starts from shown, so the first click below turns the map off and the second turns it on
    // again.
    h.map().on = true;
    h.app.openError = false;
    const int stamp = h.map().stamp;
    EXPECT_TRUE(h.lit("tool.texture_map_on"));
    h.fire("tool.texture_map_on");
    EXPECT_EQ(h.app.status(), "The texture map is not shown: the MorvPaint colours are");
    EXPECT_FALSE(h.lit("tool.texture_map_on"));
    h.fire("tool.texture_map_on");
    EXPECT_EQ(h.app.status(), "The texture map shows on the model");
    EXPECT_TRUE(h.lit("tool.texture_map_on"));
    // Showing or hiding leaves the picture alone, so the stamp stays and nothing built from it
    // needs to be made again.
    EXPECT_EQ(h.map().stamp, stamp);

    const int changes = h.tool().changeCount;
    h.fire("tool.texture_map_transparent");
    EXPECT_TRUE(h.map().transparent);
    EXPECT_TRUE(h.lit("tool.texture_map_transparent"));
    EXPECT_EQ(h.map().stamp, stamp) << "Transparent keeps the stamp";
    // With the stamp unchanged, the subtool's change count is what tells that the switch was
    // flipped; it goes up by exactly one.
    EXPECT_EQ(h.tool().changeCount, changes + 1);

    // Nothing in this test has set the switch, so this also checks that a map starts out smoothed.
    EXPECT_TRUE(h.lit("tool.texture_map_antialiased"));
    h.fire("tool.texture_map_antialiased");
    const int a = h.map().stamp;
    EXPECT_FALSE(h.lit("tool.texture_map_antialiased"));
    h.fire("tool.texture_map_antialiased");
    EXPECT_TRUE(h.lit("tool.texture_map_antialiased"));
    EXPECT_NE(a, stamp);
    EXPECT_NE(h.map().stamp, a) << "each flip a new stamp";
    EXPECT_FALSE(h.app.openError);
    // The switches are display settings: they leave no undo step and do not mark the scene as
    // modified.
    EXPECT_TRUE(h.app.scene.undoStack.empty());
    EXPECT_FALSE(h.app.scene.modified);
}

TEST(TexMapCommands, ThumbnailTextAndIcon)
{
    Headless h;
    Command& thumb = h.cmd("tool.texture_map_thumbnail");
    h.fire("tool.texture_map_thumbnail");
    EXPECT_EQ(h.app.status(), "This subtool has no texture map yet");
    EXPECT_FALSE(h.app.openError);
    EXPECT_EQ(thumb.iconFn(), "image");
    h.give(300, 200);
    h.fire("tool.texture_map_thumbnail");
    EXPECT_EQ(h.app.status(), "This subtool's texture map: 300 x 200 pixels");
    EXPECT_EQ(thumb.iconFn(), "thumb:texmap");
    // Only the entry's presence is checked, since this test makes no OpenGL context; the next test
    // reads the texture itself.
    EXPECT_EQ(h.app.thumbs.count("texmap"), 1u);
}

// The thumbnail is made again only when the map's stamp or the subtool
// changes: its texture, read back, shows which picture it was made from.
TEST(TexMapCommands, ThumbnailRemadeOnlyForANewStampOrSubtool)
{
    if (!glfwInit())
        GTEST_SKIP() << "no display";
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "texmap", nullptr, nullptr);
    if (!window)
        GTEST_SKIP() << "no OpenGL 3.3 context";
    // The context must be current before glad loads its functions, and it stays current for every
    // OpenGL call below.
    glfwMakeContextCurrent(window);
    ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    {
        // The inner block ends the app's life while the context is still there; the window is
        // destroyed only after it.
        Headless h;
        Command& thumb = h.cmd("tool.texture_map_thumbnail");
        // The red of the thumbnail's top left pixel.
        auto red = [&] {
            // Asking for the icon is what brings the thumbnail up to date, so this call has to
            // come before the texture is read.
            EXPECT_EQ(thumb.iconFn(), "thumb:texmap");
            // glGetTexImage writes the whole of level 0, so the buffer must match the thumbnail's
            // size: 96 x 96 pixels of 4 bytes, 36864 in all. A larger thumbnail would need a
            // larger buffer here.
            std::vector<uint8_t> px(96 * 96 * 4);
            glBindTexture(GL_TEXTURE_2D, h.app.thumbs.at("texmap"));
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            return int(px[0]);
        };
        // Fills the map with one value in every channel, so any pixel of the thumbnail tells which
        // picture it came from. The stamp is deliberately left alone; the caller decides whether
        // to renew it.
        auto paint = [&](SubTool& t, uint8_t v) {
            auto px = std::make_shared<std::vector<uint8_t>>(8 * 8 * 3, v);
            t.texMap.width = t.texMap.height = 8;
            t.texMap.pixels = px;
        };
        paint(h.tool(), 10);
        h.tool().texMap.stamp = Scene::nextStamp();
        EXPECT_EQ(red(), 10);
        EXPECT_NE(h.app.thumbs.at("texmap"), 0u);
        paint(h.tool(), 20);  // a new picture under the old stamp
        EXPECT_EQ(red(), 10) << "not made again for the same stamp";
        h.tool().texMap.stamp = Scene::nextStamp();
        EXPECT_EQ(red(), 20);

        // The copy shares its pixels with the first subtool until paint gives it a buffer of its
        // own, so the first one keeps its picture of 20.
        h.app.scene.tools.push_back(std::make_unique<SubTool>(h.tool()));
        paint(*h.app.scene.tools[1], 30);
        h.app.scene.tools[1]->texMap.stamp = Scene::nextStamp();
        h.app.scene.active = 1;
        EXPECT_EQ(red(), 30);
        h.app.scene.active = 0;
        // Neither stamp was renewed for this step: the switch of subtool alone has to bring back
        // 20, although the thumbnail was last made from 30.
        EXPECT_EQ(red(), 20) << "switching back makes it again";
    }
    glfwDestroyWindow(window);
}

TEST(TexMapCommands, CloneTwiceKeepsOneLibraryEntryAtTheEnd)
{
    Headless h;
    h.tool().name = "Mesh";
    h.give(4, 4);
    auto other = std::make_shared<BrushImage>();
    // The middle entry already bears the name a clone of "Mesh" gets. The first clone has to take
    // it out and append its own, and the second has to replace the first, so the count stays at 3
    // and Wood moves up to index 1.
    h.app.libTextures = {{"Checker", "", other}, {"Mesh map", "", other}, {"Wood", "", other}};
    h.fire("tool.texture_map_clone_txtr");
    h.fire("tool.texture_map_clone_txtr");
    ASSERT_EQ(h.app.libTextures.size(), 3u);
    EXPECT_EQ(h.app.libTextures[0].name, "Checker");
    EXPECT_EQ(h.app.libTextures[1].name, "Wood");
    const App::LibImage& made = h.app.libTextures[2];
    EXPECT_EQ(made.name, "Mesh map");
    EXPECT_EQ(made.file, "");
    ASSERT_TRUE(made.image);
    EXPECT_EQ(h.app.brush.texture, made.image) << "the brush shares the picture";
    EXPECT_EQ(made.image->width, 256);
    EXPECT_EQ(made.image->grey, std::vector<float>(256 * 256, 1.0f));
    ASSERT_EQ(made.image->color.size(), 256u * 256u);
    // Row 0 is the top of the picture: the map's last row.
    EXPECT_EQ(made.image->color[0], Scene::texAt(h.map(), 0.5f / 256, 1 - 0.5f / 256));
    // The sample point lies in the first column and the last row of the 4 x 4 map, which is pixel
    // 3 * 4 + 0 = 12, whose red is 12. The lookup must hold at the border: blending with the
    // opposite edge would give another value.
    EXPECT_EQ(made.image->color[0].x, float((3 * 4) % 256) / 255);
    EXPECT_EQ(h.app.status(),
              "The texture map is in the Texture palette as \"Mesh map\" and is the Paint brush's texture now");
    EXPECT_TRUE(h.app.scene.undoStack.empty());
}

TEST(TexMapCommands, FillsAndTheMaterialClamp)
{
    Headless h;
    h.give(2, 2);
    struct Case
    {
        const char* id;
        int material;
        // Main colour, then second colour; bottom and top are the bytes expected in the map's
        // first and last rows.
        vec3 brush, second;
        std::array<int, 3> bottom, top;
    } cases[] = {
        {"tool.texture_map_fill_mat", 9, {0, 0, 0}, {0, 0, 0}, {{102, 110, 128}}, {{102, 110, 128}}},
        {"tool.texture_map_fill_mat", -1, {0, 0, 0}, {0, 0, 0}, {{153, 43, 33}}, {{153, 43, 33}}},
        {"tool.texture_map_fillcolor", 0, {1, 0, 0}, {0, 1, 0}, {{255, 0, 0}}, {{255, 0, 0}}},
        {"tool.texture_map_fillgrad", 0, {1, 1, 1}, {0, 0, 0}, {{64, 64, 64}}, {{191, 191, 191}}},
    };
    for (const Case& c : cases)
    {
        h.app.view.material = c.material;
        h.app.brush.color = c.brush;
        h.app.secondColor = c.second;
        h.fire(c.id);
        const std::vector<uint8_t>& px = *h.map().pixels;
        // A row is 2 pixels of 3 bytes. Byte 0 starts the bottom left pixel and byte 9 the top
        // right one, so the two rows are checked at opposite corners.
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(px[size_t(k)], c.bottom[size_t(k)]) << c.id << " " << c.material;
            EXPECT_EQ(px[9 + size_t(k)], c.top[size_t(k)]) << c.id << " " << c.material;
        }
    }
    EXPECT_EQ(h.app.view.material, 0) << "the material setting itself stays";
    // One undo step for each fill, counted over all four cases because the stack is not cleared
    // between them.
    EXPECT_EQ(h.app.scene.undoStack.size(), 4u);
}

TEST(TexMapCommands, PromptsAnsweredAndCancelled)
{
    Headless h;
    h.give(16, 8);
    const std::string path = h.dir / "out.png";
    // A marker text: if it is still there after the cancelled prompt, the command reported
    // nothing.
    h.app.setStatus("before");
    h.fire("tool.texture_map_export");
    ASSERT_TRUE(h.app.openAsk);
    EXPECT_EQ(h.app.askTitle, "Save the texture map");
    // The test plays the interface's part: it lowers the flag as a prompt taken up would, then
    // calls the stored answer itself. An empty answer means cancel.
    h.app.openAsk = false;
    h.app.askDone("");  // nothing typed: cancelled
    EXPECT_EQ(h.app.status(), "before");
    EXPECT_FALSE(std::filesystem::exists(path));

    h.fireWithPath("tool.texture_map_export", path);
    EXPECT_EQ(h.app.status(), "The texture map is saved to " + path + " (16 x 8)");
    // A copy of the bytes, not of the pointer, to compare with after the map has been replaced.
    const std::vector<uint8_t> picture = *h.map().pixels;

    // A map of another size goes in between, so the width of 16 further down can only come from
    // the file.
    h.give(8, 8);
    h.fire("tool.texture_map_import");
    ASSERT_TRUE(h.app.openAsk);
    EXPECT_EQ(h.app.askTitle, "Open a picture as the texture map");
    h.app.openAsk = false;
    h.app.askDone("");
    EXPECT_EQ(h.map().width, 8);
    h.fireWithPath("tool.texture_map_import", path);
    EXPECT_EQ(h.map().width, 16);
    // PNG loses nothing, so the bytes must match exactly. This also catches rows turned over on
    // only one of the two ways.
    EXPECT_EQ(*h.map().pixels, picture);
    EXPECT_EQ(h.app.status(), "The picture is this subtool's texture map (16 x 8)");
}

TEST(TexMapCommands, RefusalsThroughTheErrorBoxAndPaintDisplayOn)
{
    Headless h;
    h.app.view.paint = 0;
    h.fire("tool.morvpaint_from_texture");
    EXPECT_EQ(h.app.errorText, "The subtool has no texture map.");
    EXPECT_TRUE(h.app.openError);
    EXPECT_EQ(h.app.view.paint, 1) << "paint shows even after a refusal";
    h.app.view.paint = 0;
    h.fire("tool.morvpaint_from_polygroups");
    EXPECT_EQ(h.app.status().rfind("1 polygroup(s) painted", 0), 0u) << h.app.status();
    EXPECT_EQ(h.app.view.paint, 1);

    // Emptied so that the check at the end shows that the refused command recorded no step.
    h.app.scene.undoStack.clear();
    // Takes the UV map away behind the commands' back, to reach the refusal for a subtool without
    // one.
    h.tool().mesh().uvs.clear();
    h.app.openError = false;
    h.fire("tool.texture_map_new_from_uv_map");
    EXPECT_EQ(h.app.errorText,
              "The subtool has no UV map yet: Tool > UV Map > Create makes one (PUVTiles suits a texture made from "
              "MorvPaint).");
    EXPECT_EQ(h.app.status(), h.app.errorText);
    EXPECT_TRUE(h.app.scene.undoStack.empty());
}

TEST(TexMapCommandsEndToEnd, MapMendPaintAndUndoOnTheStartUpSphere)
{
    testfiles::TempDir dir("daskolin_tex_e2e_");
    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    // The three steps undone are the new map, Fix Seam and MorvPaint From Texture. The UV map was
    // made before them and survives, which is why texsize falls to 0 while uvHas still holds.
    const ScriptResult r = app.runScriptText(
        "menu Tool \"UV Create PUVTiles\"\n"
        "menu Tool \"Texture Map New From MorvPaint\"\n"
        "expect texsize = 2048\n"
        "expect texon = 1\n"
        "menu Tool \"Texture Map Fix Seam\"\n"
        "menu Tool \"MorvPaint From Texture\"\n"
        "undo 3\n"
        "expect texsize = 0\n",
        dir.dir.string());
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_NE(r.log.find("8 ok: "), std::string::npos) << r.log;
    // Counts the script's eight lines, expect lines and the undo included, so a line added to the
    // script changes this text.
    EXPECT_NE(r.log.find("done: 8 command(s), 0 error(s)"), std::string::npos) << r.log;
    EXPECT_TRUE(app.scene.uvHas()) << "the map itself stays";
    // A single redo brings back the oldest of the three undone steps, the making of the map, so
    // its full width is there again.
    ASSERT_TRUE(app.scene.redo());
    EXPECT_EQ(app.scene.activeTool()->texMap.width, 2048);
}
