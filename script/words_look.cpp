// The look-and-correct words: compare scores the model's outline (and, with
// the window, its shading) against a reference picture; fit_outline pulls
// the active subtool's outline towards it.
#include <algorithm>
#include <cmath>

#include "core/screen_view.h"
#include "script/look.h"
#include "script/words.h"

namespace {

const char* const kCompareUsage = "compare \"reference.png\" [\"difference.png\"] [asis] [grid 2-8]";
const char* const kFitUsage = "fit_outline \"reference.png\" [iterations 1-60] [strength 1-100] [asis]";

// The longer side of the working picture.
constexpr double kWorkSide = 384;

// The defaults stand for words left out. grid and diffPath are set only for compare, iterations
// and strength only for fit_outline. strength stays on the 1 to 100 scale here and is divided by
// 100 when used.
struct LookOptions
{
    bool asis = false;
    int grid = 4;
    std::string diffPath;  // resolved; empty: no difference picture
    int iterations = 8;
    float strength = 60;
};

LookOptions readOptions(ScriptEnv& env, const Args& a, bool fit)
{
    LookOptions o;
    // Counts the bare numbers of fit_outline, whose meaning goes by order: the first is
    // iterations, the second strength. asis does not count, so "12 asis 40" still gives 12
    // iterations at strength 40.
    int numbers = 0;
    for (size_t i = 2; i < a.size(); ++i) {
        const std::string word = lower(a.words[i]);
        if (word == "asis") {
            o.asis = true;
        } else if (fit) {
            const float v = a.num(i);
            if (numbers == 0) {
                o.iterations = wholeNumber(v);
                if (o.iterations < 1 || o.iterations > 60)
                    throw Fail("iterations must be 1 to 60");
            } else if (numbers == 1) {
                o.strength = v;
                // Written as a negation so that NaN is refused as well.
                if (!(v >= 1 && v <= 100))
                    throw Fail("strength must be 1 to 100");
            } else {
                throw Fail(std::string("usage: ") + kFitUsage);
            }
            ++numbers;
        } else if (word == "grid") {
            if (i + 1 >= a.size())
                throw Fail("grid needs a number");
            o.grid = wholeNumber(a.num(++i));
            if (o.grid < 2 || o.grid > 8)
                throw Fail("grid must be 2 to 8");
        } else {
            // For compare, a word that is neither asis nor grid is taken as the path of the
            // difference picture, so a misspelt option ends up here. A second such word is
            // refused.
            if (!o.diffPath.empty())
                throw Fail(std::string("usage: ") + kCompareUsage);
            o.diffPath = resolvePath(env, a.words[i]);
        }
    }
    return o;
}

}  // namespace

// Both words share the way up to the first comparison: load and shrink the reference, find its
// subject, draw the model's mask at the same size and line the two up. fit_outline then moves
// points and measures again, while compare goes on to shading and the report.
std::string wordLook(ScriptEnv& env, const Args& a)
{
    const bool fit = squash(a.words[0]) == "fitoutline";
    if (a.count() == 0)
        throw Fail(std::string("usage: ") + (fit ? kFitUsage : kCompareUsage));
    if (!env.camera)
        throw Fail("there is no camera in this mode");
    // Options are read before the picture is loaded, so a bad word fails before the heavy work.
    const LookOptions o = readOptions(env, a, fit);
    if (fit)
        tool(env);

    // The reference at the working size.
    const std::string refPath = resolvePath(env, a.words[1]);
    look::Image loaded;
    std::string error;
    if (!look::loadImage(refPath, loaded, error))
        throw Fail(error);
    // Capped at 1, so a small picture is not enlarged. 1920 x 1080 gives 0.2 and a working size of
    // 384 x 216.
    const double s = std::min(1.0, kWorkSide / double(std::max(loaded.width, loaded.height)));
    // The floor of 16 matters for long, thin pictures: 3840 x 100 would otherwise come out 10
    // high.
    const int W = std::max(16, int(std::lround(double(loaded.width) * s)));
    const int H = std::max(16, int(std::lround(double(loaded.height) * s)));
    look::Image picture = look::resize(loaded, W, H);
    // Drops the full-size pixels, which are not needed from here on.
    loaded = look::Image();

    std::vector<uint8_t> ref = look::subjectMask(picture);
    const int64_t pixels = int64_t(W) * int64_t(H);
    const int64_t subject = std::count(ref.begin(), ref.end(), uint8_t(1));
    // At 384 x 216 there are 82944 pixels: fewer than 207 subject pixels, or more than 80455, are
    // refused.
    if (subject < pixels / 400)
        throw Fail("could not find the subject in the reference picture. It needs a plain or see-through background "
                   "that the subject stands out from");
    if (subject > pixels * 97 / 100)
        throw Fail("the reference picture is all subject and no background. It needs a plain or see-through "
                   "background around the subject");

    // The view takes the shape of the picture, so both masks can be compared pixel for pixel.
    // env.aspect keeps this value after the word ends.
    env.aspect = float(W) / float(H);
    const ScreenView view = screenView(*env.camera, env.aspect);
    std::vector<uint8_t> model = look::modelMask(*env.scene, view, W, H);
    // Must come before the alignment, which needs a model in the mask to fit the reference to.
    if (std::find(model.begin(), model.end(), uint8_t(1)) == model.end())
        throw Fail("nothing of the model is in view. Run frame first");
    if (!o.asis) {
        // The order matters: alignPicture needs the mask that still matches the unmoved picture,
        // and the next line replaces that mask.
        picture = look::alignPicture(picture, ref, model);
        ref = look::alignTo(ref, model, W, H);
    }
    // fit_outline uses a grid of 4 here and again after the fit, so its two scores are measured
    // alike.
    look::Result result = look::compare(ref, model, W, H, fit ? 4 : o.grid);

    if (fit) {
        const float before = result.match;
        const int moved = look::fitOutline(*env.scene, view, ref, W, H, o.iterations, o.strength / 100.0f);
        // The model's mask is drawn again because the points have moved; model still holds the
        // outline from before.
        const float after = look::compare(ref, look::modelMask(*env.scene, view, W, H), W, H, 4).match;
        if (moved == 0)
            throw Fail("no points of the active subtool are on the outline in this view, so nothing moved");
        return fmt("outline match %.0f%% -> %.0f%%, %d points moved. Run compare to see what is left, and render to "
                   "look at it",
                   double(before) * 100, double(after) * 100, moved);
    }

    // The shading, when the window can render the view at the working size.
    look::Image shade;
    // Shading is an extra: without a renderer, or when it fails or returns a buffer that is not
    // four bytes a pixel, the outline result is reported alone.
    if (env.renderPixels) {
        std::vector<uint8_t> rgba;
        std::string ignored;
        if (env.renderPixels(W, H, rgba, ignored) && rgba.size() == size_t(pixels) * 4) {
            // The width also serves as the sign that shading exists: saveDiff gets a null pointer
            // while it is 0.
            shade.width = W;
            shade.height = H;
            shade.rgba = std::move(rgba);
            look::compareShade(result, ref, model, picture, shade);
        }
    }
    std::string reply = look::describe(result);
    reply += o.asis ? "\n  compared as is: the reference picture was laid straight over the view"
                    : "\n  the reference was scaled and moved so its subject is as tall as the model and on the same "
                      "middle (add asis to compare it as it is)";
    if (!o.diffPath.empty()) {
        if (!look::saveDiff(o.diffPath, picture, shade.width > 0 ? &shade : nullptr, ref, model, W, H))
            throw Fail("could not write " + o.diffPath);
        reply += "\n  difference picture: " + o.diffPath +
                 "  (left the reference, middle the model, right the difference: red = too much morv, blue = morv "
                 "missing)";
    }
    return reply;
}
