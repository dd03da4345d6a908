// The Alpha palette: the modifications of the brush's alpha, each rebuilding
// the working alpha from the one picked, and the commands that turn an alpha
// into a file, a mesh, a texture or a new alpha, or make one from the Noise
// Editor or the depth of the view.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/library.h"
#include "sculpt/png_write.h"
#include "sculpt/alpha_mesh.h"
#include "sculpt/alpha_mods.h"
#include "sculpt/noise_alpha.h"

namespace
{
// Registers the commands of the palette and carries out their work. The helpers bind a command to
// a field through a member pointer: those for AlphaMods fields call App::alphaChanged after each
// stored change, so that the brush's picture follows, while those for App fields just store a
// value that a later command reads. Commands needing an alpha are wrapped in withAlpha, and new
// pictures go through App::keepImage, whose answer keptStatus reports. The callbacks hold app by
// reference, so it must outlive the commands.
const char kPngTypes[] = "PNG picture\0*.png\0";

// The shown value plus 0.5, truncated.
int rounded(float v)
{
    // Callers limit the value first, since converting a float outside int's range is undefined.
    // 2.4 gives 2 and 2.5 gives 3.
    return int(v + 0.5f);
}

Command& modToggle(App& app, const char* label, uint8_t AlphaMods::*field, const char* icon, const char* help)
{
    Command& c = app.add(
        "Alpha", label, nullptr, 0,
        [&app, field] {
            // The field is a byte used as a flag: any value other than 0 counts as on and flips to
            // 0, and 0 flips to 1.
            app.brush.alphaMods.*field = app.brush.alphaMods.*field ? 0 : 1;
            app.alphaChanged();
        },
        [&app, field] { return app.brush.alphaMods.*field != 0; });
    describe(c, icon, help, true);
    return c;
}

// A float modification shown times scale; a finite value is stored divided
// by it, limited to [lo, hi] where the command says so.
Command& modSlider(App& app, const char* label, float AlphaMods::*field, float scale, float min, float max,
                   const char* format, bool logScale, const char* icon, const char* help, float lo = -INFINITY,
                   float hi = INFINITY)
{
    Command& c = app.addSlider(
        "Alpha", label, [&app, field, scale] { return app.brush.alphaMods.*field * scale; },
        [&app, field, scale, lo, hi](float v) {
            if (!std::isfinite(v)) return;
            // lo and hi are in shown units and apply before the division: with a scale of 100 and
            // a hi of 98, 120 is stored as 0.98. The infinite defaults let every finite value
            // through, so min and max, which go to addSlider, are not enforced by this setter.
            app.brush.alphaMods.*field = std::fmin(std::fmax(v, lo), hi) / scale;
            app.alphaChanged();
        },
        min, max, format, logScale, false);
    describe(c, icon, help, false);
    return c;
}

Command& tilesSlider(App& app, const char* label, int AlphaMods::*field, const char* help)
{
    Command& c = app.addSlider(
        "Alpha", label, [&app, field] { return float(app.brush.alphaMods.*field); },
        [&app, field](float v) {
            if (!std::isfinite(v)) return;
            // The wide limit is there to keep the conversion to int defined; this setter does not
            // hold the value to the slider's 1 to 16.
            app.brush.alphaMods.*field = rounded(std::fmin(std::fmax(v, -1e6f), 1e6f));
            app.alphaChanged();
        },
        1, 16, "%.0f", false, true);
    describe(c, "vazedezar", help, false);
    return c;
}

// A whole-number App setting, rounded and limited to [min, max].
Command& wholeSetting(App& app, const char* label, int App::*field, int min, int max, bool logScale,
                      const char* icon, const char* help)
{
    Command& c = app.addSlider(
        "Alpha", label, [&app, field] { return float(app.*field); },
        [&app, field, min, max](float v) {
            if (!std::isfinite(v)) return;
            // Limited before rounding, so the result cannot leave the range: with 16 to 2048, 3000
            // becomes 2048 and 20.6 becomes 21. No alpha is rebuilt, because these settings are
            // read when a command uses them.
            app.*field = rounded(std::fmin(std::fmax(v, float(min)), float(max)));
        },
        float(min), float(max), "%.0f", logScale, true);
    describe(c, icon, help, false);
    return c;
}

// A fraction App setting shown as a percentage.
Command& percentSetting(App& app, const char* label, float App::*field, float min, float max, const char* icon,
                        const char* help)
{
    Command& c = app.addSlider(
        "Alpha", label, [&app, field] { return app.*field * 100; },
        [&app, field](float v) {
            // 150 is stored as 1.5. A value that is not finite is dropped, and a finite one is not
            // limited here.
            if (std::isfinite(v)) app.*field = v / 100;
        },
        min, max, "%.0f", false, false);
    describe(c, icon, help, false);
    return c;
}

Command& appToggle(App& app, const char* label, bool App::*field, const char* icon, const char* help)
{
    // Flips an App flag without calling alphaChanged, as the flags bound here affect what a later
    // command produces and not the brush's picture.
    Command& c = app.add(
        "Alpha", label, nullptr, 0, [&app, field] { app.*field = !(app.*field); }, [&app, field] { return app.*field; });
    describe(c, icon, help, true);
    return c;
}

// A keepImage answer on the status line: "error: " answers without it.
void keptStatus(App& app, const std::string& kept, const std::string& before, const std::string& after)
{
    // rfind with position 0 tests only the start of the text, so "error: " further inside a name
    // does not count. The prefix is 7 characters long: "error: disk full" shows "disk full".
    if (kept.rfind("error: ", 0) == 0) return app.setStatus(kept.substr(7));
    app.setStatus(before + kept + after);
}

void exportAlpha(App& app, const std::string& path)
{
    // The working alpha is written when Export Processed is on, and also when the brush has no
    // separate source; otherwise the picture as picked is written.
    const BrushImagePtr pic =
        app.exportProcessed || !app.brush.alphaSource ? app.brush.alpha : app.brush.alphaSource;
    // Tested again although withAlpha has already done so, because the path arrives later and the
    // brush may have lost its alpha by then.
    if (!pic) return app.setStatus("Pick an alpha first");
    app.setStatus(writeAlphaPng(*pic, path) ? "Alpha saved to " + path : "Could not write " + path);
}

// Runs body with the working alpha, or says there is none.
template <class Body>
std::function<void()> withAlpha(App& app, Body body)
{
    // The test runs each time the command is used, not when it is registered. body receives a
    // reference to the brush's own picture, so a body that may lead to the brush's alpha being
    // replaced should copy what it still needs.
    return [&app, body] {
        if (!app.brush.alpha) return app.setStatus("Pick an alpha first");
        body(*app.brush.alpha);
    };
}
}  // namespace

// Writes the picture as an 8-bit grey PNG, its top row first, so that a
// picture read from a PNG file comes out as it went in.
bool writeAlphaPng(const BrushImage& pic, const std::string& path)
{
    // Both sides are widened before multiplying, so a large picture cannot overflow int. A
    // negative side gives a meaningless count, which the next line rejects before it is used.
    const size_t n = size_t(pic.width) * size_t(pic.height);
    if (pic.width < 1 || pic.height < 1 || pic.grey.size() != n) return false;
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        const float v = pic.grey[i];
        // Negative and NaN greys become 0 and those above 1 become 255. Between them the value is
        // rounded: 0.5 gives 127.5 + 0.5 = 128. NaN must be caught before fmin, which would return
        // 1 for it and so write white.
        bytes[i] = v < 0 || std::isnan(v) ? 0 : uint8_t(int(std::fmin(v, 1.0f) * 255 + 0.5f));
    }
    return render::writePngPixels(path, pic.width, pic.height, 1, bytes.data(), false);
}

void App::alphaChanged()
{
    // Rebuilding starts from the picture as picked, so changes do not pile up: moving Blur from 20
    // to 30 blurs the source by 30, not the blurred result again. Without a stored source the
    // working alpha serves as one.
    const BrushImagePtr source = brush.alphaSource ? brush.alphaSource : brush.alpha;
    setBrushAlpha(brush, source);
    // The thumbnail of the alpha in hand has one fixed name, so it is made again after each
    // rebuild; this is skipped without an alpha and in runMode.
    if (brush.alpha && !runMode) imageThumb("alpha:#now", *brush.alpha);
}

void addAlphaCommands(App& app)
{
    modToggle(app, "Flip H", &AlphaMods::flipH, "mirror", "Turns the alpha over, left to right");
    modToggle(app, "Flip V", &AlphaMods::flipV, "flip", "Turns the alpha over, top to bottom");
    modToggle(app, "Inverse", &AlphaMods::inverse, "maskinvert",
              "Light becomes dark and dark light: what pressed in now stands out");
    Command& restore = app.add(
        "Alpha", "Restore", nullptr, 0,
        [&app] {
            // A fresh AlphaMods also resets the changes whose controls addAlphaLastCommands adds,
            // such as the curve and the radial fade. The turn is kept on the brush itself and
            // needs its own reset. Both come before alphaChanged, so one rebuild covers them.
            app.brush.alphaMods = AlphaMods{};
            app.brush.alphaTurn = 0;
            app.alphaChanged();
            app.setStatus("The alpha is as it was picked");
        },
        nullptr);
    describe(restore, "defaultlayout",
             "Takes every change off the alpha: flips, turn, blur, noise, tiles, intensity and contrast", true);
    modSlider(app, "Blur", &AlphaMods::blur, 100, 0, 100, "%.0f", false, "maskblur", "Softens the alpha's edges");
    modSlider(app, "Noise", &AlphaMods::noise, 100, 0, 100, "%.0f", false, "spray", "Adds grain to the alpha");
    tilesSlider(app, "H Tiles", &AlphaMods::tilesH, "Repeats the alpha this many times across the brush");
    tilesSlider(app, "V Tiles", &AlphaMods::tilesV, "Repeats the alpha this many times up the brush");
    // A shown 100 is a stored 1, so the range of 0 to 400 stands for factors of 0 to 4.
    modSlider(app, "Intensity", &AlphaMods::intensity, 100, 0, 400, "%.0f", false, "intensityup",
              "Makes the whole alpha weaker or stronger (100 = as it is)");
    // The range is signed: -100 to 100 is stored as -1 to 1, with 0 in the middle.
    modSlider(app, "Contrast", &AlphaMods::contrast, 100, -100, 100, "%.0f", false, "showmask",
              "Above 0 the alpha's greys go toward black and white; below 0 toward mid grey");
}

void addAlphaLastCommands(App& app)
{
    Command& out = app.add(
        "Alpha", "Export Alpha", nullptr, 0,
        withAlpha(app,
                  [&app](const BrushImage&) {
                      // The callback ignores the picture it is given and lets exportAlpha choose
                      // when the path arrives, so a change of alpha or of Export Processed during
                      // the prompt counts.
                      app.askPath(true, "Export Alpha", kPngTypes, "png",
                                  [&app](const std::string& path) { exportAlpha(app, path); });
                  }),
        nullptr);
    describe(out, "export", "Saves the alpha in hand as a picture file", false);
    appToggle(app, "Export Processed", &App::exportProcessed, "check",
              "Export Alpha saves the alpha with its changes (flips, blur, curve...). Off: as it was picked");
    modToggle(app, "Alpha Surface", &AlphaMods::alphaSurface, "flat",
              "Works out the alpha's middle grey and treats it as level: lighter parts raise, darker parts sink, so "
              "detail is added without burying what is there");
    modSlider(app, "Seamless", &AlphaMods::seamless, 100, 0, 100, "%.0f", false, "vazedezar",
              "Blends the alpha's edges so that it repeats without a seam. Higher changes more of it");
    wholeSetting(app, "New Alpha Width", &App::newAlphaWidth, 16, 2048, true, "image",
                 "The width in pixels of an alpha made with Create From Noise Editor");
    wholeSetting(app, "New Alpha Height", &App::newAlphaHeight, 16, 2048, true, "image",
                 "The height in pixels of an alpha made with Create From Noise Editor");
    Command& fromNoise = app.add(
        "Alpha", "Create From Noise Editor", nullptr, 0,
        [&app] {
            const BrushImagePtr pic = noiseAlpha(app.noiseEdit, app.newAlphaWidth, app.newAlphaHeight);
            // The last argument of keepImage is true for Make Texture and false for the commands
            // that make an alpha.
            keptStatus(app, app.keepImage(*pic, "Noise", false), "The alpha ",
                       " is made from the Noise Editor's settings and is in the brush");
        },
        nullptr);
    describe(fromNoise, "spray",
             "Makes a new alpha from the Noise Editor's pattern (Tool > Surface), at the width and height above", true);
    // With a scale of 1 the radius is stored as shown, unlike the percentage sliders around it.
    modSlider(app, "Noise Radius", &AlphaMods::noiseRadius, 1, 0.25f, 16, "%.2f", true, "spray",
              "The size of the grain the Noise slider adds");
    modToggle(app, "Maximize Range", &AlphaMods::maximize, "maximize",
              "Stretches the alpha so its darkest part is black and its lightest white");
    modToggle(app, "Anti-Alias", &AlphaMods::antiAlias, "maskblur", "Softens the alpha's hard edges by one pixel");
    // The one slider here that passes lo and hi, so even a value from outside the slider's range
    // is stored between 0 and 0.98, and the level grey never reaches full white.
    modSlider(app, "Mid Value", &AlphaMods::midValue, 100, 0, 98, "%.0f", false, "flat",
              "The grey that leaves the surface where it is: lighter raises, darker sinks. 0: black is level and "
              "everything raises",
              0, 98);
    modSlider(app, "Radial Fade", &AlphaMods::radialFade, 100, 0, 100, "%.0f", false, "focal",
              "The alpha fades out in a circle toward its edges; higher fades sooner");
    Command& adjust = app.addWidget("Alpha", "Alpha Adjust Curve", [&app](float w) {
        // curveBox works directly on the brush's curve; the alpha is rebuilt only when it returns
        // true, not each time the widget is drawn.
        if (app.curveBox("alphaadjust", app.brush.alphaMods.curve, w, "dark", "light",
                         "Remaps the alpha's greys: its dark parts (left) to its light parts (right)."))
            app.alphaChanged();
    });
    describe(adjust, "freehand", "Remaps the alpha's greys, from its dark parts (left) to its light parts (right)",
             false);

    wholeSetting(app, "Mesh Resolution", &App::meshResolution, 8, 512, true, "divide",
                 "Make 3D Mesh: how many polygons across the mesh has");
    // Stored as a fraction, so 100 reaches alphaMesh as 1 and 0 stays 0, the value the help text
    // gives to an automatic height.
    percentSetting(app, "Mesh Depth", &App::meshDepth, 0, 200, "deeper",
                   "Make 3D Mesh: how high the lightest parts stand (100 = half the picture's width; 0 = worked out "
                   "for you)");
    wholeSetting(app, "Mesh Smooth", &App::meshSmooth, 0, 20, false, "smoothall",
                 "Make 3D Mesh: how much the heights are evened out. 0: square-cut, as if built of small blocks");
    appToggle(app, "Double Sided", &App::meshDoubleSided, "mirror",
              "Make 3D Mesh: the back is the mirror image of the front. Off: the back is flat");
    Command& mesh = app.add(
        "Alpha", "Make 3D Mesh", nullptr, 0,
        withAlpha(app,
                  [&app](const BrushImage& alpha) {
                      Mesh m = alphaMesh(alpha, app.meshResolution, app.meshDepth, app.meshSmooth,
                                         app.meshDoubleSided);
                      // Counted before the mesh is moved into the scene, both for the message and
                      // so that a mesh without polygons is never added as a subtool.
                      const size_t polygons = m.faces.size();
                      if (polygons == 0) return app.setStatus("The alpha is empty: there is nothing to build");
                      app.scene.add(std::move(m));
                      app.updateScale();
                      app.setStatus("The alpha is now a mesh of " + std::to_string(polygons) +
                                    " polygons, as a new subtool");
                  }),
        nullptr);
    describe(mesh, "cube",
             "Builds a mesh from the alpha in hand: its light parts stand up from a base. It is added as a new "
             "subtool",
             true);
    Command& texture = app.add(
        "Alpha", "Make Texture", nullptr, 0,
        withAlpha(app,
                  [&app](const BrushImage& alpha) {
                      // The texture takes the alpha's name plus " Grey": an alpha named "Dots" is
                      // offered to keepImage as "Dots Grey".
                      keptStatus(app, app.keepImage(alpha, alpha.name + " Grey", true),
                                 "The alpha is now also the texture ", "");
                  }),
        nullptr);
    describe(texture, "image", "Adds the alpha in hand to the textures, as a grey picture", true);
    Command& baked = app.add(
        "Alpha", "Make Modified Alpha", nullptr, 0,
        withAlpha(app,
                  [&app](const BrushImage& alpha) {
                      // alpha refers to the picture held by the brush, so a copy is passed on:
                      // picture and name then stay valid even if the brush's alpha changes while
                      // keepImage runs.
                      const BrushImage copy = alpha;
                      keptStatus(app, app.keepImage(copy, copy.name + " Modified", false),
                                 "The alpha with its changes is now the new alpha ", "");
                  }),
        nullptr);
    describe(baked, "check", "Makes a new alpha of the alpha in hand with all its changes baked in", true);
    Command& grab = app.add(
        "Alpha", "Grab Depth", nullptr, 0,
        [&app] {
            // The function grabDepth and the setting app.grabDepth share a name; the setting is
            // the strength handed to the function. A null result means there was nothing to grab,
            // and no alpha is made.
            const BrushImagePtr pic = grabDepth(app.scene, app.camera, 512, app.grabDepth);
            if (!pic) return app.setStatus("There is no model to grab");
            keptStatus(app, app.keepImage(*pic, "Depth Grab", false), "The view's depth is the new alpha ",
                       ": what is near is light");
        },
        nullptr);
    describe(grab, "eye",
             "Makes an alpha from the view: the parts of the subtool nearest to you are lightest. A quick way to make "
             "a stamp of a sculpted detail",
             true);
    // 10 to 400 is stored as 0.1 to 4. Changing it leaves earlier grabs as they are, since the
    // factor is read only when Grab Depth runs.
    percentSetting(app, "Alpha Depth Factor", &App::grabDepth, 10, 400, "intensityup",
                   "Grab Depth: how strongly depth turns into brightness");
}
