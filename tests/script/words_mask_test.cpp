// The mask words: each line against the scene operation it stands for, run
// on a twin scene with the values the line should hand on; failed lines that
// change nothing; one undo step per word; the display's mask switch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "core/screen_view.h"
#include "script/script.h"
#include "tests/script/line_reply.h"

namespace
{
// A sphere facing every way, with a mask, colours and two polygroups to
// work from.
Mesh fixture()
{
    // The first argument matters to the region cases: mask_sphere is centred at (0, 1, 0) and
    // mask_box reaches from -1 to 1, which only meets points on a sphere of this size around the
    // origin.
    Mesh m = prim::sphere(1, 6);
    // The loops below write mask, colors and groups by index, so those arrays have to be filled
    // out before they run.
    m.ensureAttributes();
    for (size_t i = 0; i < m.positions.size(); ++i) {
        const vec3 p = m.positions[i];
        // Gives three mask levels in a fixed pattern: points 0, 7 and 35 get 1, points 5 and 10
        // get 0.4, point 1 gets 0. The 0.4 points count in replies that use the 0.001 limit but
        // not in those that use 0.5, so a word that counts with the wrong limit shows up.
        m.mask[i] = i % 7 == 0 ? 1.0f : (i % 5 == 0 ? 0.4f : 0.0f);
        // Red follows x and green follows y, so coordinates from -1 to 1 land in 0 to 1. With blue
        // held at 0.3, the colors differ from point to point and the mask_color cases have
        // something to tell apart.
        m.colors[i] = vec3(0.5f + 0.5f * p.x, 0.5f + 0.5f * p.y, 0.3f);
    }
    // A face takes its group from its first corner alone, and x equal to 0 falls in group 0. The
    // two groups meet near the x = 0 plane, which gives mask_features a group border to find.
    for (size_t f = 0; f < m.faces.size(); ++f) m.groups[f] = m.positions[size_t(m.faces[f][0])].x > 0 ? 1 : 0;
    return m;
}

// The comparison is strict: with a limit of 0.5 a value of exactly 0.5 is left out. Each true
// comparison adds 1 to the count.
size_t above(const std::vector<float>& mask, float limit)
{
    size_t n = 0;
    for (float v : mask) n += v > limit;
    return n;
}

// Gives the tail of the reply that the region and outline words share. It reads the mask as it is
// now, so a case has to run its operation first. Points at 0.4 or 0.3 are in the total but not in
// the masked count.
std::string maskedOf(Scene& s)
{
    const Mesh& m = s.activeTool()->mesh();
    return std::to_string(above(m.mask, 0.5f)) + " of " + std::to_string(m.positions.size()) + " points are masked";
}

// Holds two scenes built from the same mesh. Script lines reach only scene, through env, while the
// expected operation is called directly on twin, so any difference between the two masks comes
// from how the line was read.
struct MaskWords : ::testing::Test
{
    Scene scene, twin;
    Camera camera;
    RenderSettings view;
    ScriptEnv env;
    // The tests also call this by hand to start a case afresh, so it must be fit to run many times
    // on the same object and must put back whatever a line may have changed in the meshes and the
    // display switch.
    void SetUp() override
    {
        scene.reset(fixture());
        twin.reset(fixture());
        // Starts the display switch at off, so a case that expects it on can only pass when the
        // line itself turned it on.
        view.mask = 0;
        env.scene = &scene;
        env.camera = &camera;
        env.view = &view;
    }
    std::string line(const std::string& text) { return scripttest::reply(env, text); }
    // Returns the live mask, not a copy. A test that wants to compare with earlier values has to
    // copy them before it runs a line.
    std::vector<float>& mask() { return scene.activeTool()->mesh().mask; }
    // Uses the camera and aspect that env also hands to the words, so an outline in screen
    // fractions covers the same points on the twin as it does in the script line.
    ScreenView screen() const { return screenView(camera, env.aspect); }
};

struct Case
{
    const char* line;
    // Does on the twin what the line should do and gives the reply expected.
    std::function<std::string(Scene&, const ScreenView&)> twin;
    bool display;  // the line turns the display's mask switch on
    // Number of entries the undo stack must gain from the line. It is 1 except where a word
    // repeats its operation, as mask_blur 3.9 does with 3.
    size_t steps;
};

// The text brings its own colon and space, so "masked by cavity: " with 12 gives "masked by
// cavity: 12 points".
std::string n(const char* text, int count) { return text + std::to_string(count) + " points"; }

// The profile as the operations take it, in fractions. The lines write the same six numbers as
// percents: 20 becomes 0.2, and the 150 that ends the mask_cavity line is held to 1.
const std::vector<float> kCurve = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1};

// Built once on first use and shared after that. The lambdas capture nothing and take the scene
// and view as arguments, so they stay valid however long the table lives.
const std::vector<Case>& cases()
{
    using V = const ScreenView&;
    // Percents are held to their range before they become fractions: mask_cavity -150 arrives as
    // -1, mask_peaks 99 as 0.95 and mask_peaks 0 as 0.01. Whole-number arguments drop their
    // fraction, so a cavity blur of 4.5 is 4. Rows with arguments left out fix the defaults, such
    // as 0.5 and 1 for mask_cavity. MaskAll and mask-sharpen must find their words despite the
    // capital letters and the hyphen.
    static const std::vector<Case> c = {
        {"mask_clear", [](Scene& s, V) { s.maskClear(); return std::string("mask cleared"); }, false, 1},
        {"MaskAll", [](Scene& s, V) { s.maskAll(); return std::string("everything masked"); }, false, 1},
        {"mask_invert", [](Scene& s, V) { s.maskInvert(); return std::string("mask inverted"); }, false, 1},
        {"mask-sharpen", [](Scene& s, V) { s.maskSharpen(); return std::string("mask sharpened"); }, false, 1},
        {"mask_grow",
         [](Scene& s, V) {
             // The flag picks the direction: false grows the mask and true, in the next case,
             // shrinks it.
             s.maskGrow(false);
             // Counts every point above 0.001, so soft values such as 0.4 are included here,
             // unlike in the region and outline replies.
             return "mask grown by one ring of points; " + std::to_string(above(s.activeTool()->mesh().mask, 0.001f)) +
                    " points are masked";
         },
         false, 1},
        {"mask_shrink",
         [](Scene& s, V) {
             s.maskGrow(true);
             return "mask shrunk by one ring of points; " + std::to_string(above(s.activeTool()->mesh().mask, 0.001f)) +
                    " points are masked";
         },
         false, 1},
        {"mask_blur", [](Scene& s, V) { s.maskBlur(); return std::string("mask blurred"); }, false, 1},
        {"mask_blur 3.9",
         [](Scene& s, V) {
             // The count 3.9 is cut to 3, not rounded to 4. Each blur records its own undo step,
             // which is why this row expects three.
             for (int k = 0; k < 3; ++k) s.maskBlur();
             return std::string("mask blurred");
         },
         false, 3},
        {"mask_cavity", [](Scene& s, V) { return n("masked by cavity: ", s.maskByCavity(0.5f, 1)); }, true, 1},
        {"mask_cavity -150", [](Scene& s, V) { return n("masked by cavity: ", s.maskByCavity(-1, 1)); }, true, 1},
        {"mask_cavity 30 4.5", [](Scene& s, V) { return n("masked by cavity: ", s.maskByCavity(0.3f, 4)); }, true, 1},
        {"mask_cavity 50 2 0 20 40 60 80 150",
         [](Scene& s, V) { return n("masked by cavity: ", s.maskByCavity(0.5f, 2, kCurve)); }, true, 1},
        {"mask_smooth", [](Scene& s, V) { return n("masked what is smooth: ", s.maskBySmoothness(0.3f, 0)); }, true, 1},
        {"mask_smooth 50 200",
         [](Scene& s, V) { return n("masked what is smooth: ", s.maskBySmoothness(0.5f, 1)); }, true, 1},
        {"mask_peaks",
         [](Scene& s, V) { return n("masked the sharpest ridges and grooves: ", s.maskPeaksValleys(0.2f, 0.15f)); },
         true, 1},
        {"mask_peaks 99",
         [](Scene& s, V) { return n("masked the sharpest ridges and grooves: ", s.maskPeaksValleys(0.2f, 0.95f)); },
         true, 1},
        {"mask_peaks 0 30",
         [](Scene& s, V) { return n("masked the sharpest ridges and grooves: ", s.maskPeaksValleys(0.3f, 0.01f)); },
         true, 1},
        {"mask_color HUE", [](Scene& s, V) { return n("masked by hue of the color: ", s.maskByColor(1)); }, true, 1},
        {"mask_color Intensity",
         [](Scene& s, V) { return n("masked by intensity of the color: ", s.maskByColor(0)); }, true, 1},
        {"mask_color brightness",
         [](Scene& s, V) { return n("masked by brightness of the color: ", s.maskByColor(0)); }, true, 1},
        {"mask_color saturation",
         [](Scene& s, V) { return n("masked by saturation of the color: ", s.maskByColor(2)); }, true, 1},
        {"mask_features",
         [](Scene& s, V) { return n("masked the model's features: ", s.maskByFeatures(true, true)); }, true, 1},
        {"mask_features border",
         [](Scene& s, V) { return n("masked the model's features: ", s.maskByFeatures(true, false)); }, true, 1},
        {"mask_features Groups groups",
         [](Scene& s, V) { return n("masked the model's features: ", s.maskByFeatures(false, true)); }, true, 1},
        {"mask_adjust 2",
         [](Scene& s, V) { return "mask adjusted: " + std::to_string(s.maskAdjust(2, {})) + " points are masked"; },
         false, 1},
        {"mask_adjust 1 0 20 40 60 80 100",
         [](Scene& s, V) {
             // The first number, the blur, is handed on as it stands, while the six after it are
             // percents. With the blur alone, as in the row above, the curve is empty.
             return "mask adjusted: " + std::to_string(s.maskAdjust(1, kCurve)) + " points are masked";
         },
         false, 1},
        {"mask_ao", [](Scene& s, V) { return n("masked what the model shuts in: ", s.maskByAO(1, 0.3f, 0.6f)); }, true,
         1},
        {"mask_ao 200 50 10",
         [](Scene& s, V) { return n("masked what the model shuts in: ", s.maskByAO(2, 0.5f, 0.1f)); }, true, 1},
        {"mask_sphere 0 1 0 0.5",
         [](Scene& s, V) {
             // A sphere has a centre and a radius but no second corner, so the second point is
             // left at its default. The value is 1 when the line names none.
             s.maskRegion(true, vec3(0, 1, 0), vec3(), 0.5f, 1);
             return maskedOf(s);
         },
         false, 1},
        {"mask_sphere 0 1 0 0.5 0.3",
         [](Scene& s, V) {
             // A fifth number is the value to set. Points given 0.3 stay below the 0.5 limit, so
             // they do not add to the masked count in the reply.
             s.maskRegion(true, vec3(0, 1, 0), vec3(), 0.5f, 0.3f);
             return maskedOf(s);
         },
         false, 1},
        {"mask_box -1 0 -1 1 1 1",
         [](Scene& s, V) {
             // For a box the two points are opposite corners and the radius is passed as 0.
             s.maskRegion(false, vec3(-1, 0, -1), vec3(1, 1, 1), 0, 1);
             return maskedOf(s);
         },
         false, 1},
        {"mask_box -1 0 -1 1 1 1 0",
         [](Scene& s, V) {
             // An explicit 0 must be told apart from a missing value, which would mean 1: this
             // line unmasks the box rather than masking it.
             s.maskRegion(false, vec3(-1, 0, -1), vec3(1, 1, 1), 0, 0);
             return maskedOf(s);
         },
         false, 1},
        {"mask_rect 0 0 1 0.5",
         [](Scene& s, V v) {
             // The line's two corners become a four-point outline: 0 0 1 0.5 gives (0,0), (1,0),
             // (1,0.5), (0,0.5). The result is kept in a variable because the operands of + may be
             // evaluated in either order, and maskedOf must see the mask after the change.
             const int set = s.maskScreen(v, {{0, 0}, {1, 0}, {1, 0.5f}, {0, 0.5f}}, 1, false);
             return std::to_string(set) + " points set to 1, " + maskedOf(s);
         },
         false, 1},
        {"mask_rect 1 0.5 0 0 0.25 THROUGH",
         [](Scene& s, V v) {
             // The same rectangle as above with its corners given in the opposite order, so the
             // outline starts at (1,0.5). The fifth number is the value, and THROUGH is read
             // without regard to case.
             const int set = s.maskScreen(v, {{1, 0.5f}, {0, 0.5f}, {0, 0}, {1, 0}}, 0.25f, true);
             // The two counts measure different things: points set to 0.25 are in the first but
             // stay below the limit of the second.
             return std::to_string(set) + " points set to 0.25, " + maskedOf(s);
         },
         false, 1},
        {"mask_lasso 0.2 0.2 0.8 0.2 0.5 0.9",
         [](Scene& s, V v) {
             // Six numbers pair up into three points, which leaves none for the value, so it is 1.
             const int set = s.maskScreen(v, {{0.2f, 0.2f}, {0.8f, 0.2f}, {0.5f, 0.9f}}, 1, false);
             return std::to_string(set) + " points set to 1, " + maskedOf(s);
         },
         false, 1},
        {"mask_lasso 0.2 0.2 0.8 0.2 0.5 0.9 0 through",
         [](Scene& s, V v) {
             // Seven numbers are three points and one left over. The odd one at the end is the
             // value, here 0, and the word through follows it.
             const int set = s.maskScreen(v, {{0.2f, 0.2f}, {0.8f, 0.2f}, {0.5f, 0.9f}}, 0, true);
             return std::to_string(set) + " points set to 0, " + maskedOf(s);
         },
         false, 1},
    };
    return c;
}
}  // namespace

TEST_F(MaskWords, EachLineDoesWhatItsOperationDoes)
{
    for (const Case& c : cases()) {
        // Undoes what the previous case did to both scenes and switches the mask display off, so
        // cases do not depend on their order.
        SetUp();
        // Read after the reset, so the check below sees just the steps this line adds.
        const size_t before = scene.undoStack.size();
        const std::string expected = c.twin(twin, screen());
        EXPECT_EQ(line(c.line), expected) << c.line;
        // Compares floats exactly. This holds only if the line's numbers turn into the very same
        // floats as the literals on the twin, for example 30 into 0.3f.
        EXPECT_EQ(mask(), twin.activeTool()->mesh().mask) << c.line;
        EXPECT_EQ(scene.undoStack.size(), before + c.steps) << c.line;
        // Checked in both directions: a word such as mask_blur that only alters a mask must leave
        // the switch off.
        EXPECT_EQ(view.mask != 0, c.display) << c.line;
    }
    // A mask word on a mask of nothing.
    scene.reset(prim::sphere(1, 4));
    // With no masked point to start from there is no ring to add, and the word still reports
    // success.
    EXPECT_EQ(line("mask_grow"), "mask grown by one ring of points; 0 points are masked");
    // Through reaches the far side: more points than the near side alone.
    SetUp();
    // The outline covers the whole view and through is false, so this is the count of points that
    // show from the camera.
    const int front = twin.maskScreen(screen(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, false);
    const std::string r = line("mask_rect 0 0 1 1 through");
    // stoi reads the leading count and stops at the space after it. If the reply were a FAIL text
    // it would throw, and the test would fail rather than compare a made-up number.
    EXPECT_GT(std::stoi(r), front) << r;
}

TEST_F(MaskWords, FailedLinesChangeNothing)
{
    struct Refusal
    {
        const char* line;
        const char* reply;
    };
    const char* lassoUsage = "FAIL: usage: mask_lasso x y  x y  x y ... [value] [through]  (at least three points)";
    const char* rectUsage = "FAIL: usage: mask_rect x0 y0 x1 y1 [value] [through]";
    // Several rows turn on how numbers are counted. Five numbers for mask_lasso are two points and
    // a value, too few for an outline, while seven ending in -1 are three points and a bad value.
    // The count 1e30 fits no int, so it has to be refused before it is converted. In mask_features
    // border edges the first word is good, so all the words must be checked before the mask is
    // touched.
    const Refusal refusals[] = {
        {"mask_cavity 1 2 3", "FAIL: usage: mask_cavity [intensity -100 to 100] [blur 0-20] [six profile numbers 0-100]"},
        {"mask_cavity deep", "FAIL: 'deep' is not a number"},
        {"mask_smooth 1 2 3", "FAIL: usage: mask_smooth [range 0-100] [falloff 0-100]"},
        {"mask_peaks 1 2 3", "FAIL: usage: mask_peaks [coverage 1-95] [range 0-100]"},
        {"mask_color red", "FAIL: expected brightness, hue or saturation"},
        {"mask_color", "FAIL: usage: mask_color brightness|hue|saturation"},
        {"mask_features edges", "FAIL: expected border or groups"},
        {"mask_features border edges", "FAIL: expected border or groups"},
        {"mask_adjust 2 3", "FAIL: usage: mask_adjust blur [v0 v1 v2 v3 v4 v5]"},
        {"mask_adjust", "FAIL: usage: mask_adjust blur [v0 v1 v2 v3 v4 v5]"},
        {"mask_ao 1 2 3 4", "FAIL: usage: mask_ao [intensity 0-400] [scan distance 1-100] [aperture 5-100]"},
        {"mask_blur 0", "FAIL: times must be 1 to 100"},
        {"mask_blur 101", "FAIL: times must be 1 to 100"},
        {"mask_blur 1e30", "FAIL: times must be 1 to 100"},
        {"mask_blur 1 2", "FAIL: usage: mask_blur [times]"},
        {"mask_strength", "FAIL: usage: mask_strength intensity(0-100) [blend 0-100]"},
        {"mask_strength 50 lots", "FAIL: 'lots' is not a number"},
        {"mask_sphere 0 0 0", "FAIL: usage: mask_sphere cx cy cz radius [value]"},
        {"mask_sphere 0 0 0 wide", "FAIL: 'wide' is not a number"},
        {"mask_box 0 0 0 1 1", "FAIL: usage: mask_box x0 y0 z0 x1 y1 z1 [value]"},
        {"mask_rect", rectUsage},
        {"mask_rect through", rectUsage},
        {"mask_rect 0.2 0.2 0.8", rectUsage},
        {"mask_rect 0.2 0.2 0.2 0.8", "FAIL: the box has no area"},
        {"mask_rect 0.2 0.2 0.8 0.8 2", "FAIL: value must be 0 to 1"},
        {"mask_lasso", lassoUsage},
        {"mask_lasso 0.1 0.1 0.9 0.1 0.5", lassoUsage},
        {"mask_lasso 0.1 0.1 0.9 0.1 0.5 0.9 -1", "FAIL: value must be 0 to 1"},
        {"mask_rect 0.001 0.001 0.002 0.002",
         "FAIL: no points of the active subtool show inside that outline. Check the camera, or add the word through"},
    };
    // A copy, since mask() returns the live vector. The scene is not reset between rows, so every
    // refusal is held against this one state.
    const std::vector<float> start = mask();
    for (const Refusal& r : refusals) {
        EXPECT_EQ(line(r.line), r.reply) << r.line;
        EXPECT_EQ(mask(), start) << r.line;
        EXPECT_TRUE(scene.undoStack.empty()) << r.line;
        EXPECT_EQ(view.mask, 0) << r.line;
        // Guards against a half-done mask_strength: in "50 lots" the first number is good, and it
        // must not be stored before the second is read.
        EXPECT_EQ(scene.maskStrength, 1) << r.line;
    }

    // Argument checks before the subtool where the words say so.
    scene.active = 2;
    // The scene has a single subtool, so index 2 points at none. The rows show where each word
    // looks for it: mask_smooth counts its arguments first but reads them afterwards, so "1 2 3"
    // gives the usage and "x" the missing subtool. mask_blur 0 meets the missing subtool before
    // its range check.
    const Refusal noTool[] = {
        {"mask_color red", "FAIL: expected brightness, hue or saturation"},
        {"mask_cavity 1 2 3", "FAIL: usage: mask_cavity [intensity -100 to 100] [blur 0-20] [six profile numbers 0-100]"},
        {"mask_sphere 0 0 0 wide", "FAIL: 'wide' is not a number"},
        {"mask_features edges", "FAIL: expected border or groups"},
        {"mask_smooth 1 2 3", "FAIL: usage: mask_smooth [range 0-100] [falloff 0-100]"},
        {"mask_smooth x", "FAIL: there is no active subtool"},
        {"mask_blur 0", "FAIL: there is no active subtool"},
        {"mask_clear", "FAIL: there is no active subtool"},
        {"mask_sphere 0 0 0 1", "FAIL: there is no active subtool"},
        {"mask_rect 0 0 1 1", "FAIL: there is no active subtool"},
    };
    for (const Refusal& r : noTool) EXPECT_EQ(line(r.line), r.reply) << r.line;
    env.camera = nullptr;
    // The active index is still out of range and the line has no points, yet the missing camera is
    // what gets reported, so that check comes before the other two.
    EXPECT_EQ(line("mask_lasso"), "FAIL: there is no camera in this mode");
}

TEST_F(MaskWords, StrengthAndBlendApplyToLaterMasks)
{
    // Both numbers are held to 0 to 100, and the reply shows the held values. The scene stores
    // them as fractions, 1 and 0.
    EXPECT_EQ(line("mask_strength 150 -5"), "masks made from now on: strength 100, blend 0");
    EXPECT_EQ(scene.maskStrength, 1);
    EXPECT_EQ(scene.maskBlend, 0);
    // Strength and blend are settings for later masks, not edits, so they leave nothing to undo.
    EXPECT_TRUE(scene.undoStack.empty());
    // With the blend left out the earlier one stays: 0 here, and 50 further down after it has been
    // set.
    EXPECT_EQ(line("mask_strength 40"), "masks made from now on: strength 40, blend 0");
    EXPECT_EQ(line("mask_strength 40 50"), "masks made from now on: strength 40, blend 50");
    // Needs no subtool.
    scene.active = 5;
    EXPECT_EQ(line("mask_strength 20"), "masks made from now on: strength 20, blend 50");
    scene.active = 0;
    // The twin gets by hand what the lines have left in the scene, 20 and 50 percent as fractions.
    twin.maskStrength = 0.2f;
    twin.maskBlend = 0.5f;
    // The reply is not checked here; what counts is that the mask made by the default cavity call
    // below is the same with these settings.
    line("mask_cavity");
    twin.maskByCavity(0.5f, 1);
    EXPECT_EQ(mask(), twin.activeTool()->mesh().mask);

    // Without display settings the mask-making words still work.
    env.view = nullptr;
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the reply begins with this text. The word would normally turn the mask display on and has to
    // skip that without a view.
    EXPECT_EQ(line("mask_smooth").rfind("masked what is smooth: ", 0), 0u);
}
