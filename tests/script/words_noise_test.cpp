// The noise and alpha words: settings, the scene operations, the settings
// file and the alphas made from noise, depth and the brush's alpha.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/prim.h"
#include "script/script.h"
#include "tests/script/line_reply.h"
#include "tests/test_files.h"

namespace {

// Runs the noise and alpha words on a small sphere, with a temporary folder as the base for file
// names, and checks replies first and state after. The set words write into env.noise, which
// showing, applying, saving and the brush words then read. The alpha words work on env.brush,
// which holds the picked source, the working alpha and the changes made to it. Lines within a test
// share one scene and one env, so table rows depend on the rows before them and cannot be freely
// reordered.
struct NoiseWords : ::testing::Test
{
    Scene scene;
    ScriptEnv env;
    testfiles::TempDir dir{"daskolin_noise_"};
    void SetUp() override
    {
        env.scene = &scene;
        // File names in the commands are taken relative to this folder, which is why the expected
        // replies are built with dir / name.
        env.baseDir = dir.dir.string();
        Mesh m = prim::sphere(1.0f, 6);
        // The mesh is moved into the scene on the next line, so its attributes have to be filled
        // in before that.
        m.ensureAttributes();
        scene.reset(std::move(m));
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Reads in binary so that contents are compared byte for byte, without line-end translation. A
    // file that cannot be opened gives an empty string.
    static std::string slurp(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

const std::string kUsage =
    "FAIL: usage: noise on|off|apply|brush on|off | noise set scale|strength|colorblend|snorm n | mode 2d|3d | "
    "col0|col1 r g b | offset|angle|stretch x y z | curve v0..v5|default | noise save|open \"file\"";

TEST_F(NoiseWords, SettingsAndReplies)
{
    struct Case
    {
        const char* line;
        std::string reply;
    };
    // Order matters, since the checks after the loop read what the last accepted row left. Mode
    // goes to 2d, is refused as 4d and ends as 3D. Setting names are matched without regard to
    // case and answered in lower case, while an unknown name is echoed as typed.
    const Case cases[] = {
        {"noise", kUsage},
        {"noise wobble", kUsage},
        {"noise set scale", kUsage},
        {"noise set scale 0", "FAIL: scale must be above 0"},
        {"noise set scale -2", "FAIL: scale must be above 0"},
        {"noise set scale 0.2", "noise setting scale set"},
        {"noise set strength -0.03", "noise setting strength set"},
        {"noise set colorblend 250", "noise setting colorblend set"},
        {"noise set snorm 50", "noise setting snorm set"},
        {"noise set mode 2d", "noise setting mode set"},
        {"noise set mode 4d", "FAIL: mode is 2d or 3d"},
        {"noise set MODE 3D", "noise setting mode set"},
        {"noise set col0 255 128 0", "noise setting col0 set"},
        {"noise set col0 1 2", "FAIL: noise set col0 needs three numbers"},
        {"noise set col1 1 2 3 4", "FAIL: noise set col1 needs three numbers"},
        {"noise set offset 1 2 3", "noise setting offset set"},
        {"noise set angle 0 45 90", "noise setting angle set"},
        {"noise set Stretch 1 2 0.5", "noise setting stretch set"},
        {"noise set curve 0 20 40 60 80 150", "noise setting curve set"},
        {"noise set curve 1 2 3 4 5", "FAIL: noise set curve needs six numbers 0-100, or default"},
        {"noise set Size 3", "FAIL: there is no noise setting called Size"},
        {"noise off", "no noise was showing"},
        {"noise brush", "FAIL: usage: noise brush on|off"},
        {"noise brush maybe", "FAIL: expected on or off, got 'maybe'"},
        {"noise save", "FAIL: usage: noise save|open \"file\""},
        {"noise open a b", "FAIL: usage: noise save|open \"file\""},
        {"noise open missing.dsknoise", "FAIL: could not read " + (dir / "missing.dsknoise")},
        {"noise save no/such/folder/n.dsknoise", "FAIL: could not write " + (dir / "no/such/folder/n.dsknoise")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.line), c.reply) << c.line;

    // A reference, so the curve lines sent further down show through it as well.
    const NoiseSet& s = env.noise;
    EXPECT_EQ(s.scale, 0.2f);
    EXPECT_EQ(s.strength, -0.03f);
    // Given as a percentage and held at the top: 250 would be 2.5 and is stored as 1.
    EXPECT_EQ(s.colorblend, 1.0f);
    // The snorm value is kept beside the noise settings, not inside them: 50 percent becomes 0.5.
    EXPECT_EQ(env.noiseSmooth, 0.5f);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.col0.x, 1.0f);
    // Colours are typed as 0 to 255 and stored as 0 to 1, so 128 becomes 128 / 255, about 0.502.
    EXPECT_NEAR(s.col0.y, 0.502f, 1e-3f);
    EXPECT_EQ(s.col0.z, 0.0f);
    EXPECT_EQ(s.offset, vec3(1, 2, 3));
    EXPECT_EQ(s.angle, vec3(0, 45, 90));
    EXPECT_EQ(s.scl, vec3(1, 2, 0.5f));
    // Percentages again: 20 becomes 0.2, and the last value, 150, is held at 1.
    EXPECT_EQ(s.curve, (std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}));
    // A bad number empties the curve and keeps what came before it.
    EXPECT_EQ(line("noise set curve 10 20 x 40 50 60"), "FAIL: 'x' is not a number");
    EXPECT_EQ(s.curve, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(line("noise set curve default"), "noise setting curve set");
    // An empty curve is how the default one is stored.
    EXPECT_TRUE(s.curve.empty());
    // Settings live in the env and not in the scene, so none of these lines may leave an undo
    // step.
    EXPECT_TRUE(scene.undoStack.empty());
}

TEST_F(NoiseWords, BrushTakesACopy)
{
    line("noise set scale 0.3");
    EXPECT_EQ(line("noise brush on"), "the brush lays noise down as it sculpts");
    EXPECT_EQ(env.brush.brushNoiseOn, 1);
    EXPECT_EQ(env.brush.brushNoise.scale, 0.3f);
    line("noise set scale 0.6");
    // The brush keeps the 0.3 it was given when its noise was turned on. A later change to the
    // settings does not reach it by itself.
    EXPECT_EQ(env.brush.brushNoise.scale, 0.3f);
    EXPECT_EQ(line("noise brush off"), "brush noise off");
    EXPECT_EQ(env.brush.brushNoiseOn, 0);
    // Turning brush noise off copies the settings too, so the brush now has the 0.6 set in
    // between.
    EXPECT_EQ(env.brush.brushNoise.scale, 0.6f);
}

TEST_F(NoiseWords, ShowOffApplyNeedASubtool)
{
    EXPECT_EQ(line("noise on"), "noise showing on the subtool (scale 0.15, strength 0.02)");
    EXPECT_EQ(line("noise off"), "noise taken off the subtool");
    EXPECT_EQ(line("noise apply"), "the noise is part of the model");
    // On, off and apply leave one undo step each. Apply comes after the noise was taken off, so it
    // does not need noise to be showing.
    EXPECT_EQ(scene.undoStack.size(), 3u);
    // The scene has one subtool, so index 3 is past the end and stands for having no active
    // subtool.
    scene.active = 3;
    for (const char* l : {"noise on", "noise off", "noise apply"})
        EXPECT_EQ(line(l), "FAIL: there is no active subtool") << l;
}

TEST_F(NoiseWords, SaveToAnUnwritablePlaceKeepsTheOldFile)
{
    const std::string path = dir / "n.dsknoise";
    // An assertion that stops the test, because the rest compares against the file written here.
    ASSERT_EQ(line("noise save n.dsknoise"), "noise settings saved to " + path);
    const std::string old = slurp(path);
    EXPECT_EQ(old, noiseToText(NoiseSet()));
    // Makes the next save differ from the first, so an overwritten file would be noticed.
    line("noise set scale 0.9");
    // Counted before the failing save, so that a part-written file left beside the old one would
    // show up.
    const size_t entries = dir.entries();
    {
        testfiles::FileSizeLimit full(16);
        EXPECT_EQ(line("noise save n.dsknoise"), "FAIL: could not write " + path);
    }
    EXPECT_EQ(slurp(path), old);
    EXPECT_EQ(dir.entries(), entries);
    // A file without the mark: the reader's message.
    std::ofstream(dir / "bad.dsknoise") << "scale 3\n";
    // The stream above is a temporary that closes at the end of its own statement, so the text is
    // in the file before this line opens it.
    EXPECT_EQ(line("noise open bad.dsknoise"), "FAIL: this is not a file of Daskolin noise settings");
    // The refused file holds scale 3. The settings keep 0.9, so nothing was taken from it.
    EXPECT_EQ(env.noise.scale, 0.9f);
}

TEST_F(NoiseWords, ScriptEndToEnd)
{
    const Mesh& m = scene.activeTool()->mesh();
    // A copy of the untouched sphere, because m refers to the scene's mesh and changes as the
    // script runs. Its normals are computed next, as the expected positions are measured along
    // them.
    Mesh start = m;
    start.computeNormals();
    // Noise is shown twice with different strengths, taken off, and brought back by undo before
    // apply. This lets the loop below detect noise that was added on top of noise already showing.
    const ScriptResult r = runScript(env,
                                     "noise set scale 0.1\n"
                                     "noise on\n"
                                     "expect noise = 1\n"
                                     "noise set strength 0.05\n"
                                     "noise on\n"
                                     "noise off\n"
                                     "undo\n"
                                     "noise apply\n"
                                     "noise save \"settings.dsknoise\"\n"
                                     "noise open \"settings.dsknoise\"\n");
    // The ten commands are the ten lines, with expect and undo counted like the others.
    EXPECT_EQ(r.commands, 10) << r.log;
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_FALSE(scene.noiseShowing());
    NoiseSet s;
    s.scale = 0.1f;
    s.strength = 0.05f;
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        // Each point moves once along its original normal, by strength times the noise at its
        // original place. Displacing from already moved points would miss the tolerance.
        const vec3 want = start.positions[i] + start.normals[i] * (s.strength * noiseAt(s, start.positions[i]));
        ASSERT_NEAR(length(m.positions[i] - want), 0, 1e-6f) << i;
    }
    EXPECT_EQ(env.noise.scale, 0.1f);
    EXPECT_EQ(env.noise.strength, 0.05f);
}

TEST_F(NoiseWords, AlphaWords)
{
    struct Case
    {
        const char* line;
        const char* reply;
    };
    // The first rows run with no alpha picked. Argument counts are checked before that, so
    // "alpha_bake 1" gets the usage reply. The two create rows show sides held between 16 and
    // 2048, with the height following the width when left out. The last row needs the alpha they
    // made, or it would ask for one instead of judging the word.
    const Case noAlpha[] = {
        {"alpha_make3d", "FAIL: pick an alpha first"},
        {"alpha_make3d 32 50 2 single", "FAIL: pick an alpha first"},
        {"alpha_bake", "FAIL: pick an alpha first"},
        {"alpha_to_texture", "FAIL: pick an alpha first"},
        {"alpha_bake 1", "FAIL: usage: alpha_bake"},
        {"alpha_to_texture x", "FAIL: usage: alpha_to_texture"},
        {"alpha_create 1 2 3", "FAIL: usage: alpha_create [width] [height]"},
        {"alpha_make3d 1 2 3 4 5", "FAIL: usage: alpha_make3d [resolution] [depth 0-200] [smooth] [double]"},
        {"alpha_grab", "FAIL: there is no view to grab"},
        {"alpha_create 8", "an alpha of 16 x 16 made from the noise settings is in the brush"},
        {"alpha_create 300 3000", "an alpha of 300 x 2048 made from the noise settings is in the brush"},
        {"alpha_make3d 32 50 2 single", "FAIL: expected double, or nothing"},
    };
    for (const Case& c : noAlpha)
        EXPECT_EQ(line(c.line), c.reply) << c.line;

    // The noise alpha: grey 0.5 + 0.5 noise over the picture's square.
    line("alpha_modify blur 3");
    EXPECT_EQ(line("alpha_create 64 32"), "an alpha of 64 x 32 made from the noise settings is in the brush");
    // Making a new alpha has to clear the blur set two lines up, or the change would carry over to
    // the new picture.
    EXPECT_EQ(env.brush.alphaMods.blur, 0.0f);
    // Used before the bake below, which puts another image in alphaSource.
    const BrushImage& src = *env.brush.alphaSource;
    EXPECT_EQ(src.name, "Noise");
    const int x = 10, y = 20;
    // Pixel centres map to -1 to 1 across the width, and the height is scaled by 32 / 64 to keep
    // the pattern unstretched. Pixel (10, 20) gives x = 10.5 / 64 * 2 - 1 = -0.671875 and y = 0.5
    // * 0.28125 = 0.140625.
    const vec3 p((x + 0.5f) / 64 * 2 - 1, 0.5f * ((y + 0.5f) / 32 * 2 - 1), 0);
    EXPECT_FLOAT_EQ(src.grey[size_t(y * 64 + x)], 0.5f + 0.5f * noiseAt(env.noise, p));

    // Bake: the working alpha becomes the source, the changes reset.
    line("alpha_modify inverse");
    // Held from before the bake, so the check below compares the image object itself and not just
    // equal contents.
    const BrushImagePtr working = env.brush.alpha;
    EXPECT_EQ(line("alpha_bake"), "the alpha with its changes is now the alpha as picked");
    EXPECT_EQ(env.brush.alphaSource, working);
    // The inversion is already in the baked source. Left on, it would be applied a second time.
    EXPECT_EQ(env.brush.alphaMods.inverse, 0);

    // To texture: grey on all three colour channels, grey samples all 1.
    EXPECT_EQ(line("alpha_to_texture"), "the alpha is the Paint brush's texture, as a grey picture");
    const BrushImage& tex = *env.brush.texture;
    const BrushImage& a = *env.brush.alpha;
    ASSERT_EQ(tex.color.size(), a.grey.size());
    EXPECT_EQ(tex.color[77], vec3(a.grey[77], a.grey[77], a.grey[77]));
    EXPECT_EQ(tex.grey, std::vector<float>(a.grey.size(), 1.0f));

    // As a mesh, in a new subtool after the active one.
    const std::string made = line("alpha_make3d 16 50 1 double");
    EXPECT_EQ(made.rfind("the alpha is a mesh of ", 0), 0u) << made;
    EXPECT_NE(made.find(" polygons, subtool 2"), std::string::npos) << made;
    EXPECT_EQ(scene.tools.size(), 2u);
    // The index counts from 0, so 1 is the "subtool 2" of the reply: the new mesh becomes the
    // active one.
    EXPECT_EQ(scene.active, 1);
}

TEST_F(NoiseWords, GrabNeedsTheModelInView)
{
    Camera cam;
    cam.distance = 5;
    // Without a camera in the env, alpha_grab answers that there is no view, as the table in the
    // test above expects.
    env.camera = &cam;
    const std::string got = line("alpha_grab 64");
    EXPECT_EQ(got.rfind("the view's depth is the alpha in the brush (64 x 64, ", 0), 0u) << got;
    EXPECT_EQ(env.brush.alphaSource->name, "Depth Grab");
    // The new yaw and target together leave the sphere at the origin out of the picture.
    cam.yaw = kPi;
    cam.target = vec3(0, 0, 10);
    EXPECT_EQ(line("alpha_grab 64"), "FAIL: the subtool is not in view");
    scene.active = 2;
    // The camera still misses the sphere here, so this reply shows that the active subtool is
    // checked before the view.
    EXPECT_EQ(line("alpha_grab"), "FAIL: there is no active subtool");
}

}  // namespace
