// The Alpha palette's commands on an app without a window: the
// modifications rebuilt from the alpha as picked, the rounded settings,
// Export Alpha's picture and file, and Make 3D Mesh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/prim.h"
#include "sculpt/alpha_mods.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"

namespace
{
// A 5 x 3 alpha whose samples are whole steps of 1/255, none alike, so that
// a flip or a row order shows and an 8-bit file keeps them exactly.
BrushImagePtr stepped(float scale = 1)
{
    auto img = std::make_shared<BrushImage>();
    img->name = "Steps";
    img->width = 5;
    img->height = 3;
    // Runs from 10/255 to 234/255. A scale of 0.5 still gives whole steps, as each numerator is
    // even, and 0 gives black.
    for (int i = 0; i < 15; ++i) img->grey.push_back(scale * float(10 + 16 * i) / 255);
    return img;
}

struct AlphaApp : ::testing::Test, apptest::Windowless
{
    testfiles::TempDir tmp{"daskolin_alphaapp_"};

    void SetUp() override
    {
        // Both folders lie inside the temporary one, so the library pictures a test makes are
        // written there.
        app.configDir = tmp / "config";
        app.controlDir = tmp / "control";
        app.buildCommands();
        // One subtool to begin with; the mesh test counts from it.
        app.scene.reset(prim::sphere(1.0f, 8));
        setBrushAlpha(app.brush, stepped());
    }
    void exportTo(const std::string& path) { fireWithPath("alpha.export_alpha", path); }
    std::vector<float> load(const std::string& path)
    {
        std::string error;
        const BrushImagePtr img = loadBrushImage(path, false, error);
        // EXPECT, since googletest's ASSERT needs a function that returns void. The empty list
        // returned on failure then fails the size check in expectSame.
        EXPECT_TRUE(img) << error;
        if (!img) return {};
        EXPECT_EQ(img->width, 5);
        EXPECT_EQ(img->height, 3);
        return img->grey;
    }
};

void expectSame(const std::vector<float>& got, const std::vector<float>& want)
{
    // Stops before the loop could read past the shorter list; it leaves only this function, not
    // the test that called it. The tolerance below is far under one 8-bit step of about 0.0039.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
}
}  // namespace

TEST_F(AlphaApp, ModificationsRebuildFromThePickedAlphaAndRestoreTakesThemOff)
{
    const BrushImagePtr picked = app.brush.alphaSource;
    fire("alpha.flip_h");
    set("alpha.blur", 40);
    set("alpha.h_tiles", 2);
    // Set directly, and checked apart from alphaMods below, because restore has to clear the turn
    // as well.
    app.brush.alphaTurn = 0.5f;
    EXPECT_TRUE(cmd("alpha.flip_h").checked());
    EXPECT_FLOAT_EQ(app.brush.alphaMods.blur, 0.4f);
    EXPECT_NE(app.brush.alpha, picked);
    // Each change starts again from this picture, so blur and tiles are not applied on top of an
    // earlier result.
    EXPECT_EQ(app.brush.alphaSource, picked);  // never compounded

    fire("alpha.restore");
    EXPECT_EQ(app.status(), "The alpha is as it was picked");
    EXPECT_FALSE(app.brush.alphaMods.any());
    EXPECT_FLOAT_EQ(app.brush.alphaTurn, 0);
    ASSERT_TRUE(app.brush.alpha);
    // Compares the samples, not the pointers: restore may put an equal copy on the brush.
    EXPECT_EQ(app.brush.alpha->grey, picked->grey);

    // A working alpha without a source becomes the source.
    app.brush.alphaSource.reset();
    app.brush.alpha = stepped(0.5f);
    set("alpha.intensity", 200);
    ASSERT_TRUE(app.brush.alphaSource);
    // Sample 3 is 10 + 16 * 3 = 58 steps, halved by the scale. The source must hold it as it was
    // before the intensity of 200.
    EXPECT_NEAR(app.brush.alphaSource->grey[3], 0.5f * 58 / 255, 1e-6f);
    EXPECT_NE(app.brush.alpha->grey, app.brush.alphaSource->grey);
}

TEST_F(AlphaApp, SettingsRoundAndLimit)
{
    struct Case
    {
        const char* id;
        float typed;
        float shown;  // what the slider shows after it
    };
    const Case cases[] = {
        {"alpha.h_tiles", 3.4f, 3},          {"alpha.h_tiles", 3.5f, 4},
        {"alpha.v_tiles", 15.6f, 16},        {"alpha.new_alpha_width", 5000, 2048},
        {"alpha.new_alpha_width", 3, 16},    {"alpha.new_alpha_height", 300.4f, 300},
        {"alpha.mesh_resolution", 1000, 512}, {"alpha.mesh_resolution", 7.6f, 8},
        {"alpha.mesh_smooth", 4.5f, 5},      {"alpha.mid_value", 120, 98},
        {"alpha.mesh_depth", 150, 150},      {"alpha.alpha_depth_factor", 250, 250},
        {"alpha.noise_radius", 3.5f, 3.5f},  {"alpha.contrast", -40, -40},
    };
    // The rows run in order on one app, so the checks after the loop see the last value typed for
    // each setting.
    for (const Case& c : cases) {
        set(c.id, c.typed);
        EXPECT_FLOAT_EQ(cmd(c.id).get(), c.shown) << c.id << " " << c.typed;
    }
    EXPECT_EQ(app.brush.alphaMods.tilesV, 16);
    EXPECT_EQ(app.newAlphaHeight, 300);
    // The slider shows percent while the field holds the fraction: 120 is limited to 98 and stored
    // as 0.98.
    EXPECT_FLOAT_EQ(app.brush.alphaMods.midValue, 0.98f);
    EXPECT_FLOAT_EQ(app.meshDepth, 1.5f);
    EXPECT_FLOAT_EQ(app.brush.alphaMods.contrast, -0.4f);
}

TEST_F(AlphaApp, ExportWritesThePictureChosenInItsOwnRowOrder)
{
    // A copy, since the commands below change what the brush holds.
    const std::vector<float> picked = app.brush.alphaSource->grey;
    fire("alpha.flip_h");
    const std::vector<float> flipped = app.brush.alpha->grey;
    // If the flip changed nothing, the two exports could not be told apart and the checks below
    // would prove nothing.
    ASSERT_NE(flipped, picked);

    // Off: as it was picked, flips or not; the file reads back as the same picture.
    const std::string plain = tmp / "plain.png";
    exportTo(plain);
    EXPECT_EQ(app.status(), "Alpha saved to " + plain);
    expectSame(load(plain), picked);

    // A toggle that stays on for the rest of the test, the last export included.
    fire("alpha.export_processed");
    EXPECT_TRUE(cmd("alpha.export_processed").checked());
    const std::string processed = tmp / "processed.png";
    exportTo(processed);
    expectSame(load(processed), flipped);

    // A picture read from a file and exported again is the same file's picture.
    fire("alpha.restore");
    std::string error;
    const BrushImagePtr read = loadBrushImage(plain, false, error);
    ASSERT_TRUE(read) << error;
    setBrushAlpha(app.brush, read);
    const std::string again = tmp / "again.png";
    exportTo(again);
    // The processed export is still on, but restore has taken the flip off, so the picture must
    // match. A row order turned on reading or writing would show here.
    expectSame(load(again), picked);
}

TEST_F(AlphaApp, ExportFailuresWriteNothing)
{
    const std::string away = tmp / "no such folder/a.png";
    exportTo(away);
    EXPECT_EQ(app.status(), "Could not write " + away);
    EXPECT_FALSE(std::filesystem::exists(away));

    const std::string full = tmp / "full.png";
    {
        // A PNG's signature and header chunk alone take 33 bytes, so the write has to fail
        // partway. The inner scope ends the limit before the folder is looked at.
        testfiles::FileSizeLimit limit(20);
        exportTo(full);
    }
    EXPECT_EQ(app.status(), "Could not write " + full);
    int named = 0;
    // Matches by the start of the name, so a partial file with another ending would be counted
    // too.
    for (const auto& e : std::filesystem::directory_iterator(tmp.dir))
        named += e.path().filename().string().rfind("full", 0) == 0;
    EXPECT_EQ(named, 0);

    // Both have to go, since a working alpha left without a source would become the source.
    app.brush.alpha.reset();
    app.brush.alphaSource.reset();
    // Cleared first, so the check after the loop shows that none of the four commands set it.
    app.openAsk = false;
    for (const char* id : {"alpha.export_alpha", "alpha.make_3d_mesh", "alpha.make_texture",
                           "alpha.make_modified_alpha"}) {
        // Emptied each time, so a message left by the previous command cannot pass for this one's.
        app.setStatus("");
        fire(id);
        EXPECT_EQ(app.status(), "Pick an alpha first") << id;
    }
    EXPECT_FALSE(app.openAsk);
}

TEST_F(AlphaApp, Make3DMeshAddsASubtoolOrRefusesAnEmptyMesh)
{
    // Black: the mesh builder gives no polygons.
    setBrushAlpha(app.brush, stepped(0));
    fire("alpha.make_3d_mesh");
    EXPECT_EQ(app.status(), "The alpha is empty: there is nothing to build");
    EXPECT_EQ(app.scene.tools.size(), 1u);
    // A refused build must not leave an undo step behind either.
    EXPECT_TRUE(app.scene.undoStack.empty());

    setBrushAlpha(app.brush, builtinAlpha(builtinAlphaNames()[1], 64));
    set("alpha.mesh_resolution", 16);
    fire("alpha.make_3d_mesh");
    // ASSERT, because the lines below read the new subtool's mesh.
    ASSERT_EQ(app.scene.tools.size(), 2u);
    EXPECT_EQ(app.scene.active, 1);
    const size_t polygons = app.scene.activeTool()->mesh().faces.size();
    EXPECT_GT(polygons, 0u);
    EXPECT_EQ(app.status(), "The alpha is now a mesh of " + std::to_string(polygons) + " polygons, as a new subtool");
    EXPECT_EQ(app.scene.undoStack.size(), 1u);
}

TEST_F(AlphaApp, MadePicturesAreKeptInTheLibraryAndPutOnTheBrush)
{
    // Ends in a slash because the file names are appended as plain text.
    const std::string lib = tmp / "config/Library/";
    struct Step
    {
        const char* id;
        const char* file;
        const char* status;
    };
    // The order matters: the first two names come from the alpha Steps, which must still be on the
    // brush, and the later steps put other alphas there.
    const std::vector<Step> steps = {
        {"alpha.make_texture", "Textures/Steps Grey.png", "The alpha is now also the texture Steps Grey"},
        {"alpha.make_modified_alpha", "Alphas/Steps Modified.png",
         "The alpha with its changes is now the new alpha Steps Modified"},
        {"alpha.create_from_noise_editor", "Alphas/Noise.png",
         "The alpha Noise is made from the Noise Editor's settings and is in the brush"},
        {"alpha.grab_depth", "Alphas/Depth Grab.png", "The view's depth is the new alpha Depth Grab: what is near is light"},
    };
    for (const Step& s : steps) {
        app.setStatus("");
        fire(s.id);
        EXPECT_EQ(app.status(), s.status) << s.id;
        EXPECT_TRUE(std::filesystem::is_regular_file(lib + s.file)) << s.id;
    }
    ASSERT_TRUE(app.brush.texture);
    // Made by the first step; the three alpha commands after it must leave the texture alone.
    EXPECT_EQ(app.brush.texture->name, "Steps Grey");
    ASSERT_TRUE(app.brush.alpha);
    // The last step's picture is the one that stays on the brush.
    EXPECT_EQ(app.brush.alpha->name, "Depth Grab");
}

TEST_F(AlphaApp, GrabDepthWithoutAModel)
{
    // Removes the sphere that SetUp put in the scene.
    app.scene.tools.clear();
    fire("alpha.grab_depth");
    EXPECT_EQ(app.status(), "There is no model to grab");
}
