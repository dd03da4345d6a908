// Surface noise and the alphas made from noise, depth and the brush's alpha.
// Everything works on the script's own noise settings and brush.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "core/io_util.h"
#include "script/words.h"
#include "sculpt/alpha_mesh.h"
#include "sculpt/alpha_mods.h"
#include "sculpt/noise_alpha.h"

namespace {

// Keeps the script's noise settings and makes brush alphas from noise, from the view's depth or
// from the alpha in hand. `noise set` and `noise open` only change the settings held in env; the
// subtool is reached when `noise on` or `noise apply` passes them to the scene, and the brush when
// `noise brush` does. The words that put a new alpha on the brush go through freshAlpha, so old
// modifications do not carry over. Percentages typed by the user are stored as fractions.
const char kNoiseUsage[] =
    "noise on|off|apply|brush on|off | noise set scale|strength|colorblend|snorm n | mode 2d|3d | col0|col1 r g b | "
    "offset|angle|stretch x y z | curve v0..v5|default | noise save|open \"file\"";

// Marked noreturn so that a function returning a value may end with this call, as wordNoise does.
[[noreturn]] void noiseUsage() { throw Fail(std::string("usage: ") + kNoiseUsage); }

// Changes one setting. The value is written straight into env, so nothing on the subtool or the
// brush is updated from here.
std::string noiseSetting(ScriptEnv& env, const Args& a)
{
    if (a.count() < 3)
        noiseUsage();
    NoiseSet& s = env.noise;
    const std::string name = lower(a.words[2]);
    // Shared by the settings made of three numbers. The exact count of 5 is set, the name and
    // three values.
    auto three = [&]() {
        if (a.count() != 5)
            throw Fail("noise set " + name + " needs three numbers");
        return a.v3(3);
    };
    if (name == "scale") {
        const float v = a.num(3);
        // Zero and NaN are refused along with negative numbers.
        if (!(v > 0))
            throw Fail("scale must be above 0");
        s.scale = v;
    } else if (name == "strength") {
        s.strength = a.num(3);
    } else if (name == "colorblend") {
        // Percent to a signed fraction: 50 becomes 0.5, and -250 is held at -100 and becomes -1.
        s.colorblend = std::clamp(a.num(3), -100.0f, 100.0f) / 100;
    } else if (name == "snorm") {
        // Kept beside the NoiseSet, not in it. saveNoise is given only the NoiseSet, so this value
        // does not go into the saved file.
        env.noiseSmooth = std::clamp(a.num(3), 0.0f, 100.0f) / 100;
    } else if (name == "mode") {
        const std::string m = lower(a.words[3]);
        if (m != "2d" && m != "3d")
            throw Fail("mode is 2d or 3d");
        s.mode = m == "3d" ? 1 : 0;
    } else if (name == "col0" || name == "col1") {
        (name == "col0" ? s.col0 : s.col1) = three() / 255.0f;
    } else if (name == "offset") {
        s.offset = three();
    } else if (name == "angle") {
        s.angle = three();
    } else if (name == "stretch") {
        s.scl = three();
    } else if (name == "curve") {
        // The default curve is stored as an empty list, so a curve has either no values or six
        // once the command succeeds.
        if (a.count() == 3 && lower(a.words[3]) == "default") {
            s.curve.clear();
        } else {
            if (a.count() != 8)
                throw Fail("noise set curve needs six numbers 0-100, or default");
            // The old curve goes first; a bad number leaves what was read before it.
            s.curve.clear();
            // Words 3 to 8 are the six values, stored as 0 to 1: 75 becomes 0.75.
            for (size_t k = 3; k <= 8; ++k)
                s.curve.push_back(std::clamp(a.num(k), 0.0f, 100.0f) / 100);
        }
    } else {
        throw Fail("there is no noise setting called " + a.words[2]);
    }
    return "noise setting " + name + " set";
}

void saveNoise(const NoiseSet& s, const std::string& path)
{
    io::OutFile out;
    if (!io::openOut(out, path, "wb"))
        throw Fail("could not write " + path);
    io::writeOut(out, noiseToText(s));
    // Finishing is checked as well as opening, so an error that shows up only when the file is
    // completed is still reported.
    if (!io::finishOut(out))
        throw Fail("could not write " + path);
}

std::string readWhole(const std::string& path)
{
    io::FileData data;
    if (!io::readFile(path, data))
        throw Fail("could not read " + path);
    return std::string(data.begin(), data.end());
}

// Returns a reference to the brush's own pointer, so it changes when the brush gets another alpha.
// A caller about to replace the alpha has to take a copy first.
const BrushImagePtr& workingAlpha(ScriptEnv& env)
{
    if (!env.brush.alpha)
        throw Fail("pick an alpha first");
    return env.brush.alpha;
}

// A new alpha on the script brush, every modification back at its default.
void freshAlpha(ScriptEnv& env, const BrushImagePtr& img)
{
    // Reset first, so setBrushAlpha already finds the default modifications.
    env.brush.alphaMods = AlphaMods{};
    setBrushAlpha(env.brush, img);
}

// Reads an optional size. A missing word gives the fallback as it is; a given one is held to 16 to
// 2048, so 5000 becomes 2048.
int clampedSize(const Args& a, size_t i, int fallback)
{
    return a.count() >= int(i) ? std::clamp(wholeNumber(a.num(i)), 16, 2048) : fallback;
}

}  // namespace

std::string wordNoise(ScriptEnv& env, const Args& a)
{
    // No upper limit here, because the commands differ in length and check their own counts.
    a.need(1, INT_MAX, kNoiseUsage);
    const std::string what = lower(a.words[1]);
    Scene& scene = *env.scene;
    if (what == "on") {
        tool(env);
        if (!scene.noiseSet(env.noise, true, env.noiseSmooth))
            throw Fail("the noise settings hold a number that is not finite");
        return fmt("noise showing on the subtool (scale %g, strength %g)", double(env.noise.scale),
                   double(env.noise.strength));
    }
    if (what == "off") {
        tool(env);
        // A false return only means there was nothing to take off, so it is a reply and not a
        // failure.
        return scene.noiseSet(env.noise, false, env.noiseSmooth) ? "noise taken off the subtool"
                                                                 : "no noise was showing";
    }
    if (what == "apply") {
        tool(env);
        if (!scene.noiseApply(env.noise, env.noiseSmooth))
            throw Fail("the noise settings hold a number that is not finite");
        return "the noise is part of the model";
    }
    if (what == "brush") {
        if (a.count() != 2)
            throw Fail("usage: noise brush on|off");
        const bool on = a.onoff(2);
        env.brush.brushNoiseOn = on ? 1 : 0;
        // The settings are handed over with off as well as on. `noise set` does not write to the
        // brush, so run this again after changing them.
        env.brush.brushNoise = env.noise;
        return on ? "the brush lays noise down as it sculpts" : "brush noise off";
    }
    if (what == "save" || what == "open") {
        if (a.count() != 2)
            throw Fail("usage: noise save|open \"file\"");
        const std::string path = resolvePath(env, a.words[2]);
        if (what == "save") {
            saveNoise(env.noise, path);
            return "noise settings saved to " + path;
        }
        std::string error;
        if (!noiseFromText(readWhole(path), env.noise, error))
            throw Fail(error);
        return "noise settings loaded";
    }
    if (what == "set")
        return noiseSetting(env, a);
    noiseUsage();
}

std::string wordAlphaMake3d(ScriptEnv& env, const Args& a)
{
    a.need(0, 4, "alpha_make3d [resolution] [depth 0-200] [smooth] [double]");
    const BrushImagePtr alpha = workingAlpha(env);
    if (a.count() == 4 && lower(a.words[4]) != "double")
        throw Fail("expected double, or nothing");
    const bool twoSided = a.count() == 4;
    // Missing words fall back to 64 for the resolution, 0.5 for the depth (as if 50 were typed)
    // and 2 for the smoothing.
    const int resolution = a.count() >= 1 ? wholeNumber(a.num(1)) : 64;
    const float depth = a.count() >= 2 ? a.num(2) / 100 : 0.5f;
    const int smooth = a.count() >= 3 ? wholeNumber(a.num(3)) : 2;
    Mesh m = alphaMesh(*alpha, resolution, depth, smooth, twoSided);
    // Counted before the mesh is moved into the scene, since m must not be relied on after that.
    const size_t polygons = m.faces.size();
    if (polygons == 0)
        throw Fail("the alpha is empty");
    const int at = env.scene->add(std::move(m));
    return fmt("the alpha is a mesh of %zu polygons, subtool %d", polygons, at + 1);
}

std::string wordAlphaCreate(ScriptEnv& env, const Args& a)
{
    a.need(0, 2, "alpha_create [width] [height]");
    const int w = clampedSize(a, 1, 256);
    // The height falls back to the width, so one number gives a square: `alpha_create 512` makes
    // 512 x 512.
    const int h = clampedSize(a, 2, w);
    const BrushImagePtr img = noiseAlpha(env.noise, w, h);
    freshAlpha(env, img);
    return fmt("an alpha of %d x %d made from the noise settings is in the brush", w, h);
}

std::string wordAlphaGrab(ScriptEnv& env, const Args& a)
{
    a.need(0, 2, "alpha_grab [size] [depth factor 10-400]");
    tool(env);
    if (!env.camera)
        throw Fail("there is no view to grab");
    const int size = a.count() >= 1 ? wholeNumber(a.num(1)) : 256;
    const float factor = a.count() >= 2 ? a.num(2) / 100 : 1.0f;
    BrushImagePtr img = grabDepth(*env.scene, *env.camera, size, factor);
    // A missing image counts as no hits, so both cases end in the same message. A pixel above 0 is
    // one on the model.
    const size_t hits = img ? size_t(std::count_if(img->grey.begin(), img->grey.end(), [](float g) { return g > 0; }))
                            : 0;
    if (hits == 0)
        throw Fail("the subtool is not in view");
    // Reached only with a usable image, so a failed grab leaves the brush's alpha and
    // modifications as they were.
    freshAlpha(env, img);
    return fmt("the view's depth is the alpha in the brush (%d x %d, %zu pixels on the model)", img->width,
               img->height, hits);
}

std::string wordAlphaBake(ScriptEnv& env, const Args& a)
{
    a.need(0, 0, "alpha_bake");
    // Held by value, unlike the reference workingAlpha returns, so the image stays alive and the
    // same while freshAlpha replaces the brush's alpha.
    const BrushImagePtr working = workingAlpha(env);
    freshAlpha(env, working);
    return "the alpha with its changes is now the alpha as picked";
}

std::string wordAlphaToTexture(ScriptEnv& env, const Args& a)
{
    a.need(0, 0, "alpha_to_texture");
    // A reference is enough here because the brush keeps its alpha; only the texture is replaced.
    const BrushImage& alpha = *workingAlpha(env);
    auto tex = std::make_shared<BrushImage>();
    tex->name = alpha.name;
    tex->width = alpha.width;
    tex->height = alpha.height;
    tex->color.resize(alpha.grey.size());
    for (size_t i = 0; i < alpha.grey.size(); ++i)
        tex->color[i] = vec3(alpha.grey[i], alpha.grey[i], alpha.grey[i]);
    // Filled with 1 throughout, so the picture lies in the color values alone.
    tex->grey.assign(alpha.grey.size(), 1.0f);
    env.brush.texture = tex;
    return "the alpha is the Paint brush's texture, as a grey picture";
}
