// The compare and fit_outline words: their checks in order, the working
// size, the replies with and without the window's render, the difference
// picture, confined paths, and a whole look-and-correct round.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/prim.h"
#include "core/screen_view.h"
#include "script/look.h"
#include "tests/render/gl_context.h"
#include "tests/script/line_reply.h"
#include "tests/test_files.h"

namespace
{
namespace fs = std::filesystem;
using scripttest::reply;

const std::string kCompareUsage =
    "FAIL: usage: compare \"reference.png\" [\"difference.png\"] [asis] [grid 2-8]";
const std::string kFitUsage = "FAIL: usage: fit_outline \"reference.png\" [iterations 1-60] [strength 1-100] [asis]";
// A successful compare says with this line or the next how the reference was laid over the view.
// It comes last in the reply unless a difference picture was written.
const std::string kAsIs = "\n  compared as is: the reference picture was laid straight over the view";
const std::string kScaled =
    "\n  the reference was scaled and moved so its subject is as tall as the model and on the same middle (add "
    "asis to compare it as it is)";

// The length is tested first. For a shorter string the unsigned subtraction would wrap to a huge
// position and compare would throw.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// RGB, white, with the pixels of `mask` (w x h) black.
void saveSubject(const std::string& path, int w, int h, const std::vector<uint8_t>& mask)
{
    // Three bytes per pixel, all white to begin with. The loop below runs over the mask, so the
    // mask must not hold more than w x h entries or it would write past the end.
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 255);
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = 0;
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but goes on.
    ASSERT_TRUE(look::savePNG(path, w, h, 3, rgb));
}

// White with a black centred box of the given share of each side.
void saveBox(const std::string& path, int w, int h, double share)
{
    // Distances are measured from pixel centres, which keeps the box symmetrical. For 100 x 100
    // and a share of 0.04 the limit is 2 pixels, so columns and rows 48 to 51 are set, 16 pixels
    // in all.
    std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::fabs(x + 0.5 - w / 2.0) < share * w / 2 && std::fabs(y + 0.5 - h / 2.0) < share * h / 2)
                mask[size_t(y) * size_t(w) + size_t(x)] = 1;
    saveSubject(path, w, h, mask);
}

// Puts a sphere of radius 1 in front of a camera at distance 4, with a temporary folder as the
// base for relative file names. No renderPixels is set, so the words have only the outline to work
// with.
struct LookWords : ::testing::Test
{
    testfiles::TempDir tmp{"daskolin_lookwords_"};
    Scene scene;
    Camera camera;
    ScriptEnv env;

    void SetUp() override
    {
        scene.reset(prim::sphere(1.0f, 24));
        camera.distance = 4;
        env.scene = &scene;
        env.camera = &camera;
        env.baseDir = tmp.dir.string();
    }
    std::string path(const std::string& name) const { return tmp / name; }
    // The model's own silhouette at w x h as a reference picture.
    void saveOwnView(const std::string& name, int w, int h)
    {
        // The view is built with the picture's own aspect, as the words do, so the silhouette
        // falls on the same pixels. It shows the model as it is at the time of the call, so tests
        // save it before they change the shape.
        saveSubject(path(name), w, h, look::modelMask(scene, screenView(camera, float(w) / float(h)), w, h));
    }
};

// "outline match %d%% -> %d%%": the two numbers.
bool matches(const std::string& text, int& before, int& after)
{
    // sscanf counts the numbers it has read, so 2 means both were found. Text after them does not
    // matter.
    return std::sscanf(text.c_str(), "outline match %d%% -> %d%%", &before, &after) == 2;
}
}  // namespace

TEST_F(LookWords, ChecksInOrder)
{
    // A usable reference, so the lines that name it fail only for the fault they are meant to
    // show.
    saveOwnView("ref.png", 120, 120);
    saveBox(path("speck.png"), 100, 100, 0.04);  // 16 of 10000 pixels: under a quarter percent
    // 100 see-through pixels of 10000 decide by alpha: 9900 subject pixels are over 97 %.
    std::vector<uint8_t> crowd(100 * 100 * 4, 0);
    // Skipping the first 100 pixels leaves the top row with alpha 0 and makes all the others
    // opaque. The colour is black everywhere, so only alpha can separate the subject.
    for (size_t i = 100; i < 100 * 100; ++i) crowd[i * 4 + 3] = 255;
    ASSERT_TRUE(look::savePNG(path("crowd.png"), 100, 100, 4, crowd));
    struct Case
    {
        const char* line;
        std::string answer;
    };
    // The option lines come with a good picture, the picture lines with no bad option. fit_outline
    // has no grid option, so it reads that word as its iteration count and calls it no number.
    const Case cases[] = {
        {"compare", kCompareUsage},
        {"fit_outline", kFitUsage},
        {"compare ref.png grid 9", "FAIL: grid must be 2 to 8"},
        {"compare ref.png grid 1.9", "FAIL: grid must be 2 to 8"},
        {"compare ref.png grid", "FAIL: grid needs a number"},
        {"compare ref.png grid x", "FAIL: 'x' is not a number"},
        {"compare ref.png a.png b.png", kCompareUsage},
        {"fit_outline ref.png 0", "FAIL: iterations must be 1 to 60"},
        {"fit_outline ref.png 61", "FAIL: iterations must be 1 to 60"},
        {"fit_outline ref.png 8 101", "FAIL: strength must be 1 to 100"},
        {"fit_outline ref.png 8 0.5", "FAIL: strength must be 1 to 100"},
        {"fit_outline ref.png 8 60 1", kFitUsage},
        {"fit_outline ref.png grid 4", "FAIL: 'grid' is not a number"},
        {"compare missing.png",
         "FAIL: could not read the picture " + path("missing.png") + " (can't fopen). PNG and JPEG work"},
        {"compare speck.png",
         "FAIL: could not find the subject in the reference picture. It needs a plain or see-through background "
         "that the subject stands out from"},
        {"compare crowd.png",
         "FAIL: the reference picture is all subject and no background. It needs a plain or see-through "
         "background around the subject"},
    };
    for (const Case& c : cases) EXPECT_EQ(reply(env, c.line), c.answer) << c.line;

    // Without a camera nothing is read; without a subtool fit_outline stops.
    env.camera = nullptr;
    // The file does not exist, yet the reply is about the camera, so that check comes before
    // reading. In the next line it also comes before the bad number.
    EXPECT_EQ(reply(env, "compare missing.png"), "FAIL: there is no camera in this mode");
    EXPECT_EQ(reply(env, "fit_outline missing.png grid"), "FAIL: there is no camera in this mode");
    env.camera = &camera;
    // The camera is back, so the missing subtool is the next thing to stop the word, again before
    // the file is read.
    scene.tools.clear();
    EXPECT_EQ(reply(env, "fit_outline missing.png"), "FAIL: there is no active subtool");

    // Nothing of the model in view.
    scene.reset(prim::sphere(1.0f, 8));
    // Aims the camera 50 units to the side of a sphere of radius 1, which leaves the view empty
    // while the reference is still good.
    camera.target = vec3(50, 0, 0);
    EXPECT_EQ(reply(env, "compare ref.png"), "FAIL: nothing of the model is in view. Run frame first");
    EXPECT_EQ(reply(env, "fit_outline ref.png"), "FAIL: nothing of the model is in view. Run frame first");
}

TEST_F(LookWords, WorkingSizeAndAspect)
{
    struct Case
    {
        // w and h are the size of the saved picture, W and H the size the words should work at.
        int w, h, W, H;
    };
    // The longer side is brought down to 384 and smaller pictures are not enlarged. 1024 x 768 is
    // scaled by 0.375 to 384 x 288. 4000 x 50 would come out under 5 pixels high and is held at
    // 16. 100 x 400 becomes 96 x 384.
    const Case cases[] = {{1024, 768, 384, 288}, {200, 100, 200, 100}, {4000, 50, 384, 16}, {100, 400, 96, 384}};
    for (const Case& c : cases) {
        saveBox(path("pic.png"), c.w, c.h, 0.5);
        const std::string answer = reply(env, "compare pic.png diff.png");
        // The reply has to be a success, or the checks below could read a difference picture left
        // by the case before.
        ASSERT_EQ(answer.rfind("outline match ", 0), 0u) << answer;
        // Both sides come from the same division of the same whole numbers, so exact equality is
        // right here.
        EXPECT_EQ(env.aspect, float(c.W) / float(c.H)) << c.w << "x" << c.h;
        look::Image diff;
        std::string error;
        ASSERT_TRUE(look::loadImage(path("diff.png"), diff, error)) << error;
        // Three panels lie side by side, each W wide, so only the width is tripled.
        EXPECT_EQ(diff.width, 3 * c.W);
        EXPECT_EQ(diff.height, c.H);
    }
    // The aspect stays W / H after a later failure.
    env.aspect = 1;
    EXPECT_EQ(reply(env, "compare pic.png no/such/diff.png"), "FAIL: could not write " + path("no/such/diff.png"));
    // pic.png is still the last case, 100 x 400, worked at 96 x 384. The aspect was set to 1
    // before the line, so this value shows it is stored before the picture fails to be written.
    EXPECT_EQ(env.aspect, 96.0f / 384.0f);
}

TEST_F(LookWords, RepliesAndTheDifferencePicture)
{
    // Small enough to be used at its own size, and drawn from the same model and camera, so the
    // outlines must agree completely.
    saveOwnView("ref.png", 160, 120);
    const std::string scaled = reply(env, "compare ref.png");
    // Compared up to the subject's position. The numbers after it depend on how the sphere falls
    // on the pixels.
    EXPECT_EQ(scaled.rfind("outline match 100% (100% = the same outline). The model sticks out over 0% of the "
                           "reference's area and is missing 0% of it.\n  reference subject: x ",
                           0),
              0u)
        << scaled;
    EXPECT_NE(scaled.find("\n  no part of the outline is off by more than a sliver"), std::string::npos);
    EXPECT_TRUE(endsWith(scaled, kScaled)) << scaled;
    EXPECT_EQ(scaled.find("shading"), std::string::npos);  // no window: outline only

    // Word and option may be in capitals and the name in quotes. A grid of 3.7 lies within 2 to 8
    // and is accepted.
    const std::string asis = reply(env, "COMPARE \"ref.png\" ASIS grid 3.7");
    EXPECT_TRUE(endsWith(asis, kAsIs)) << asis;

    // The folder "out" does not exist yet and the word does not create it. The same line works
    // once the test has made it.
    const std::string withDiff = reply(env, "compare ref.png \"out/my diff.png\" asis");
    EXPECT_EQ(withDiff.rfind("FAIL: could not write ", 0), 0u) << withDiff;
    fs::create_directories(tmp.dir / "out");
    const std::string written = reply(env, "compare ref.png \"out/my diff.png\" asis");
    // The picture's line follows the note on alignment and gives the full path, even though the
    // name was relative and has a space in it.
    EXPECT_TRUE(endsWith(written, kAsIs + "\n  difference picture: " + path("out/my diff.png") +
                                      "  (left the reference, middle the model, right the difference: red = too "
                                      "much morv, blue = morv missing)"))
        << written;
    look::Image diff;
    std::string error;
    ASSERT_TRUE(look::loadImage(path("out/my diff.png"), diff, error)) << error;
    // Three panels of 160 pixels.
    EXPECT_EQ(diff.width, 480);
    EXPECT_EQ(diff.height, 120);
}

TEST_F(LookWords, ConfinedRunsStayInTheirFolder)
{
    fs::create_directories(tmp.dir / "box");
    // The base moves down one level, so that ".." leads to a folder that exists and that the test
    // can look into.
    env.baseDir = (tmp.dir / "box").string();
    env.confinePaths = true;
    // Saved outside as well as inside, so "../ref.png" would be found if it were let through. The
    // refusal then comes from the confinement and not from a missing file.
    saveOwnView("ref.png", 64, 64);
    saveOwnView("box/ref.png", 64, 64);
    for (const char* line : {"compare ../ref.png", "compare ref.png ../diff.png", "fit_outline ../ref.png",
                             "compare /tmp/ref.png"})
        EXPECT_NE(reply(env, line).find("leaves the script's folder"), std::string::npos) << line;
    // The reply alone would not show whether the picture had been written before the line was
    // refused.
    EXPECT_FALSE(fs::exists(tmp.dir / "diff.png"));
    const std::string inside = reply(env, "compare ref.png diff.png");
    EXPECT_EQ(inside.rfind("outline match", 0), 0u) << inside;
    EXPECT_TRUE(fs::exists(tmp.dir / "box" / "diff.png"));
}

TEST_F(LookWords, CompareNamesTheMismatchAndFitRaisesTheMatch)
{
    // The reference keeps the round outline, since it is saved before the model is stretched.
    saveOwnView("ref.png", 200, 200);
    // The model grows 35 % wider than the reference.
    for (vec3& p : scene.tools[0]->mesh().positions) p.x *= 1.35f;
    // The points were moved by hand, so the search tree must be built again to match them.
    scene.tools[0]->mesh().buildBVH();
    const std::string found = reply(env, "compare ref.png");
    // Only the first digit is fixed. The stretch is 35 %, but widths measured in whole pixels can
    // give a slightly different number, and anything from 30 to 39 passes.
    EXPECT_NE(found.find("\n  overall the model is 3"), std::string::npos) << found;
    EXPECT_NE(found.find("% too wide for its height"), std::string::npos) << found;
    EXPECT_NE(found.find("too much morv around view position 0.12 0.38"), std::string::npos) << found;
    // The model only became wider, so there is nowhere the reference sticks out beyond it.
    EXPECT_EQ(found.find("morv missing"), std::string::npos) << found;

    const size_t steps = scene.undoStack.size();
    const std::string fitted = reply(env, "fit_outline ref.png 12");
    int before = 0, after = 0;
    // Stops here if the line failed, as the two percentages would both still be 0.
    ASSERT_TRUE(matches(fitted, before, after)) << fitted;
    // Asks for a gain of more than 5 points, so a change that comes only from rounding does not
    // pass.
    EXPECT_GT(after, before + 5) << fitted;
    EXPECT_NE(fitted.find(" points moved. Run compare to see what is left, and render to look at it"),
              std::string::npos);
    // All 12 iterations together are one undo step.
    EXPECT_EQ(scene.undoStack.size(), steps + 1);

    // The next compare scores what fit_outline reported.
    int again = 0;
    const std::string check = reply(env, "compare ref.png");
    ASSERT_EQ(std::sscanf(check.c_str(), "outline match %d%%", &again), 1) << check;
    // fit_outline and compare each measure the match themselves, so 2 points of difference are
    // allowed.
    EXPECT_NEAR(again, after, 2) << check;
    // A fully masked subtool cannot move.
    std::fill(scene.tools[0]->mesh().mask.begin(), scene.tools[0]->mesh().mask.end(), 1.0f);
    // A mask of 1 holds a point still. With the whole subtool masked, the word must say that
    // nothing moved and not report a fit.
    EXPECT_EQ(reply(env, "fit_outline ref.png"),
              "FAIL: no points of the active subtool are on the outline in this view, so nothing moved");
}

// Takes the renderer from GlTest and so cannot also use the LookWords fixture. The test sets up
// its own scene, camera and folder.
struct LookWordsGl : GlTest
{
};

TEST_F(LookWordsGl, TheWindowsRenderAddsTheShading)
{
    testfiles::TempDir tmp{"daskolin_lookshade_"};
    Scene scene;
    scene.reset(prim::sphere(1.0f, 24));
    Camera camera;
    camera.distance = 4;
    RenderSettings settings;
    ScriptEnv env;
    env.scene = &scene;
    env.camera = &camera;
    env.baseDir = tmp.dir.string();
    int asked = 0;
    // Stands in for the window: it draws the scene at the size the word asks for and counts the
    // calls. It captures the locals by reference, so the environment must not be used after they
    // are gone.
    env.renderPixels = [&](int w, int h, std::vector<uint8_t>& rgba, std::string& error) {
        ++asked;
        return renderer->renderImage(scene, camera, w, h, settings, rgba, error);
    };
    // A flat-lit reference: the render's shading differs from it.
    const int W = 128, H = 96;
    // 128 x 96 is below the working limit, so the reference is used at this size and the
    // silhouette matches pixel for pixel.
    const std::vector<uint8_t> own = look::modelMask(scene, screenView(camera, float(W) / float(H)), W, H);
    std::vector<uint8_t> rgb(size_t(W) * H * 3, 255);
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i]) {
            // The column decides the grey: 40 in the left half of the sphere and 160 in the right,
            // on white. The outline is right while the shading is not.
            const int x = int(i % W);
            rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = uint8_t(x < W / 2 ? 40 : 160);
        }
    ASSERT_TRUE(look::savePNG(tmp / "ref.png", W, H, 3, rgb));
    const std::string answer = reply(env, "compare ref.png diff.png");
    // One compare asks for one render, even when it also writes the difference picture.
    EXPECT_EQ(asked, 1);
    EXPECT_NE(answer.find("\n  shading "), std::string::npos) << answer;

    // The render goes into the middle panel.
    look::Image diff;
    std::string error;
    ASSERT_TRUE(look::loadImage(tmp / "diff.png", diff, error)) << error;
    ASSERT_EQ(diff.width, 3 * W);
    // The centre of the middle panel: row 48, column 128 + 64 = 192, in rows of 384 pixels. With 4
    // bytes per pixel that is (48 x 384 + 192) x 4 = 74496.
    const uint8_t* middle = &diff.rgba[(size_t(H / 2) * size_t(3 * W) + size_t(W + W / 2)) * 4];
    // The sphere covers this point, so a flat grey of 200 here would mean that the render was not
    // used.
    EXPECT_FALSE(middle[0] == 200 && middle[1] == 200 && middle[2] == 200);

    // A render of the wrong size, or a failing one: no shading, no message.
    env.renderPixels = [&](int, int, std::vector<uint8_t>& rgba, std::string&) {
        // Reports success but delivers 16 bytes, just 4 pixels. The word has to check the size
        // before it compares shading.
        rgba.assign(16, 0);
        return true;
    };
    EXPECT_EQ(reply(env, "compare ref.png").find("shading"), std::string::npos);
    env.renderPixels = [&](int, int, std::vector<uint8_t>&, std::string& e) {
        e = "no";
        return false;
    };
    // A failed render costs only the shading part. The outline is still compared and the line
    // succeeds.
    EXPECT_EQ(reply(env, "compare ref.png").rfind("outline match", 0), 0u);
}
