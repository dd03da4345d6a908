// The mask words: whole-mask edits, masks made from the surface, regions in
// model space and outlines on the picture, and the strength and blend later
// masks are laid with.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/screen_view.h"
#include "scene/masks.h"
#include "script/words.h"

namespace {

// A number word held to lo..hi and divided by 100.
float hundredths(const Args& a, size_t i, float lo, float hi)
{
    // Held to the range first, then divided: with -100 to 100, -40 gives -0.4 and 250 gives 1.
    return std::clamp(a.num(i), lo, hi) / 100.0f;
}

// Up to six curve numbers from word `first` on, each 0..100 as 0..1.
std::vector<float> curveFrom(const Args& a, size_t first)
{
    // No limit of six is kept here; the callers check their word count first. mask_cavity passes
    // words 3 to 8 and mask_adjust words 2 to 7. With no words from first on, the curve is empty.
    std::vector<float> curve;
    for (size_t i = first; i < a.size(); ++i)
        curve.push_back(hundredths(a, i, 0, 100));
    return curve;
}

// The words that make a mask turn the display's mask switch on.
void showMask(ScriptEnv& env)
{
    // env.view can be null, and then there is no switch to set.
    if (env.view)
        env.view->mask = 1;
}

// Counts with a threshold of 0.5, while wordMaskGrow leaves the threshold out and gets the
// default.
std::string maskedOf(const SubTool& t)
{
    const Mesh& m = t.mesh();
    return fmt("%zu of %zu points are masked", size_t(masks::maskedCount(m.mask, 0.5f)), m.positions.size());
}

}  // namespace

std::string wordMaskSimple(ScriptEnv& env, const Args& a)
{
    tool(env);
    Scene& s = *env.scene;
    const std::string w = squash(a[0]);
    if (w == "maskclear") {
        s.maskClear();
        return "mask cleared";
    }
    if (w == "maskall") {
        s.maskAll();
        return "everything masked";
    }
    if (w == "maskinvert") {
        s.maskInvert();
        return "mask inverted";
    }
    // Reached by whatever is not clear, all or invert, so another word sent to this function would
    // sharpen unless it gets a branch above.
    s.maskSharpen();
    return "mask sharpened";
}

std::string wordMaskGrow(ScriptEnv& env, const Args& a)
{
    SubTool& t = tool(env);
    const bool shrink = squash(a[0]) == "maskshrink";
    env.scene->maskGrow(shrink);
    return fmt("mask %s by one ring of points; %zu points are masked", shrink ? "shrunk" : "grown",
               size_t(masks::maskedCount(t.mesh().mask)));
}

std::string wordMaskBlur(ScriptEnv& env, const Args& a)
{
    a.need(0, 1, "mask_blur [times]");
    tool(env);
    int times = 1;
    if (a.count() == 1) {
        const float v = a.num(1);
        // Tested before the cast, since turning NaN or a huge float into int is undefined. 100.9
        // passes and means 100.
        if (!(v >= 1 && v < 101))
            throw Fail("times must be 1 to 100");
        times = int(v);
    }
    for (int k = 0; k < times; ++k)
        env.scene->maskBlur();
    return "mask blurred";
}

std::string wordMaskCavity(ScriptEnv& env, const Args& a)
{
    const int n = a.count();
    // The six profile numbers come all together and after both intensity and blur, so counts of 3
    // to 7 are refused.
    if (n != 0 && n != 1 && n != 2 && n != 8)
        throw Fail("usage: mask_cavity [intensity -100 to 100] [blur 0-20] [six profile numbers 0-100]");
    tool(env);
    // An empty profile tells the scene that none was given.
    const std::vector<float> profile = n == 8 ? curveFrom(a, 3) : std::vector<float>();
    const int blur = n >= 2 ? wholeNumber(a.num(2)) : 1;  // the scene holds it to 0..20
    const float intensity = n >= 1 ? hundredths(a, 1, -100, 100) : 0.5f;
    // The numbers are all read before this call, so a bad one leaves both the mask and the display
    // switch as they were. The other words that make masks from the surface keep the same order.
    const int count = env.scene->maskByCavity(intensity, blur, profile);
    showMask(env);
    return fmt("masked by cavity: %d points", count);
}

std::string wordMaskSmooth(ScriptEnv& env, const Args& a)
{
    a.need(0, 2, "mask_smooth [range 0-100] [falloff 0-100]");
    tool(env);
    // Left out, range is 30 and falloff 0 on the scale the user types.
    const float range = a.count() >= 1 ? hundredths(a, 1, 0, 100) : 0.3f;
    const float falloff = a.count() == 2 ? hundredths(a, 2, 0, 100) : 0.0f;
    const int count = env.scene->maskBySmoothness(range, falloff);
    showMask(env);
    return fmt("masked what is smooth: %d points", count);
}

std::string wordMaskPeaks(ScriptEnv& env, const Args& a)
{
    a.need(0, 2, "mask_peaks [coverage 1-95] [range 0-100]");
    tool(env);
    const float coverage = a.count() >= 1 ? hundredths(a, 1, 1, 95) : 0.15f;
    const float range = a.count() == 2 ? hundredths(a, 2, 0, 100) : 0.2f;
    // The arguments are swapped on purpose: the line gives coverage first and range second, the
    // scene takes range first. Both are floats, so the compiler would not notice a mix-up.
    const int count = env.scene->maskPeaksValleys(range, coverage);
    showMask(env);
    return fmt("masked the sharpest ridges and grooves: %d points", count);
}

std::string wordMaskColor(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "mask_color brightness|hue|saturation");
    const std::string w = lower(a[1]);
    // Each accepted word sets a kind and the rest throw, so -1 does not reach the scene.
    // "intensity" is taken as another name for brightness, and the reply repeats the word as
    // typed.
    int kind = -1;
    if (w == "brightness" || w == "intensity")
        kind = 0;
    else if (w == "hue")
        kind = 1;
    else if (w == "saturation")
        kind = 2;
    else
        throw Fail("expected brightness, hue or saturation");
    tool(env);
    const int count = env.scene->maskByColor(kind);
    showMask(env);
    return fmt("masked by %s of the color: %d points", w.c_str(), count);
}

std::string wordMaskFeatures(ScriptEnv& env, const Args& a)
{
    bool border = false, groups = false;
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string w = lower(a[i]);
        if (w == "border")
            border = true;
        else if (w == "groups")
            groups = true;
        else
            throw Fail("expected border or groups");
    }
    // No word at all means both, while naming one leaves the other out.
    if (!border && !groups)
        border = groups = true;
    tool(env);
    const int count = env.scene->maskByFeatures(border, groups);
    showMask(env);
    return fmt("masked the model's features: %d points", count);
}

std::string wordMaskAdjust(ScriptEnv& env, const Args& a)
{
    // Either the blur alone or the blur with all six curve values; with the blur alone the curve
    // passed on is empty.
    if (a.count() != 1 && a.count() != 7)
        throw Fail("usage: mask_adjust blur [v0 v1 v2 v3 v4 v5]");
    tool(env);
    const std::vector<float> curve = curveFrom(a, 2);
    const int blur = wholeNumber(a.num(1));
    // Reworks the mask that is there and, unlike the words that make one, does not touch the
    // display switch.
    return fmt("mask adjusted: %d points are masked", env.scene->maskAdjust(blur, curve));
}

std::string wordMaskAO(ScriptEnv& env, const Args& a)
{
    a.need(0, 3, "mask_ao [intensity 0-400] [scan distance 1-100] [aperture 5-100]");
    tool(env);
    // These three are divided by 100 but not held to a range here, so 250 goes on as 2.5. Left
    // out, they stand for 100, 30 and 60.
    const float intensity = a.count() >= 1 ? a.num(1) / 100 : 1.0f;
    const float scan = a.count() >= 2 ? a.num(2) / 100 : 0.3f;
    const float aperture = a.count() >= 3 ? a.num(3) / 100 : 0.6f;
    const int count = env.scene->maskByAO(intensity, scan, aperture);
    showMask(env);
    return fmt("masked what the model shuts in: %d points", count);
}

std::string wordMaskStrength(ScriptEnv& env, const Args& a)
{
    a.need(1, 2, "mask_strength intensity(0-100) [blend 0-100]");
    Scene& s = *env.scene;
    const float strength = hundredths(a, 1, 0, 100);
    // Without a second word the blend stays as it is. Both numbers are read before either is
    // stored, so a line that fails changes neither.
    const float blend = a.count() == 2 ? hundredths(a, 2, 0, 100) : s.maskBlend;
    s.maskStrength = strength;
    s.maskBlend = blend;
    return fmt("masks made from now on: strength %.0f, blend %.0f", double(strength) * 100, double(blend) * 100);
}

std::string wordMaskRegion(ScriptEnv& env, const Args& a)
{
    const bool sphere = squash(a[0]) == "masksphere";
    // The number of words that describe the shape. The optional value is the word after them: word
    // 5 for a sphere, word 7 for a box.
    const int first = sphere ? 4 : 6;
    if (sphere)
        a.need(4, 5, "mask_sphere cx cy cz radius [value]");
    else
        a.need(6, 7, "mask_box x0 y0 z0 x1 y1 z1 [value]");
    const float value = a.count() > first ? a.num(size_t(first) + 1) : 1.0f;  // the scene holds it to 0..1
    const vec3 p = a.v3(1);
    // The sphere has no second corner and the box no radius, so the one that does not apply goes
    // to the scene as a plain default.
    const vec3 q = sphere ? vec3() : a.v3(4);
    const float radius = sphere ? a.num(4) : 0.0f;
    SubTool& t = tool(env);
    env.scene->maskRegion(sphere, p, q, radius, value);
    return maskedOf(t);
}

std::string wordMaskOutline(ScriptEnv& env, const Args& a)
{
    if (!env.camera)
        throw Fail("there is no camera in this mode");
    SubTool& t = tool(env);
    const bool rect = squash(a[0]) == "maskrect";
    // The count check keeps words.back() from being the command word itself when there are no
    // arguments.
    const bool through = a.count() > 0 && lower(a.words.back()) == "through";
    // From here k is the number of words left once "through" is taken off, and so also the index
    // of the last one.
    size_t k = size_t(a.count()) - (through ? 1 : 0);
    float value = 1;
    std::vector<vec2> outline;
    if (rect) {
        if (k != 4 && k != 5)
            throw Fail("usage: mask_rect x0 y0 x1 y1 [value] [through]");
        if (k == 5)
            value = a.num(5);
        const float x0 = a.num(1), y0 = a.num(2), x1 = a.num(3), y1 = a.num(4);
        // A box without width or height is refused. The corners may come in either order, as the
        // outline below goes round all four.
        if (x0 == x1 || y0 == y1)
            throw Fail("the box has no area");
        outline = {vec2(x0, y0), vec2(x1, y0), vec2(x1, y1), vec2(x0, y1)};
    } else {
        // Points come in pairs, so an odd count means the last number is the value: seven numbers
        // are three points and a value, six are three points with the value left at 1.
        if (k % 2 == 1) {
            value = a.num(k);
            --k;
        }
        // Checked after the value is taken off, so five numbers leave four, only two points, and
        // are refused.
        if (k < 6)
            throw Fail("usage: mask_lasso x y  x y  x y ... [value] [through]  (at least three points)");
        for (size_t i = 1; i + 1 <= k; i += 2)
            outline.push_back(vec2(a.num(i), a.num(i + 1)));
    }
    // A value out of range is refused here, not pulled into it as most numbers in these words are.
    // NaN fails as well.
    if (!(value >= 0 && value <= 1))
        throw Fail("value must be 0 to 1");
    // The outline is laid over the view given by the camera and env.aspect, and wordLook changes
    // that aspect to the shape of its reference picture.
    const int set = env.scene->maskScreen(screenView(*env.camera, env.aspect), outline, value, through);
    if (set == 0)
        throw Fail("no points of the active subtool show inside that outline. Check the camera, or add the word "
                   "through");
    const Mesh& m = t.mesh();
    return fmt("%d points set to %.2g, %zu of %zu points are masked", set, double(value), size_t(masks::maskedCount(m.mask, 0.5f)),
               m.positions.size());
}
