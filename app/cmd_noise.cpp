// The Noise Editor: the one noise set the Tool > Surface commands edit, the
// commands that show, take off, bake, save, load, copy and paste it, the
// brush's own noise, and the frame step that lays a finished edit on the
// subtool (or hands it to the brush).
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"
#include "core/io_util.h"

namespace
{
// Edits one shared set of settings, noiseEdit, and passes it on to the subtool or the brush.
// Callbacks that change a setting call noiseChanged, which only raises a flag; noiseTick has to be
// called regularly to act on it. noiseForBrush decides where the set goes: to the brush when on,
// otherwise to the subtool, and there only while noise is showing. An edit made with no noise
// showing thus waits in the editor until Surface Noise or Apply Noise To Mesh uses it.
const char kNoiseTypes[] = "Daskolin noise\0*.dsknoise\0";

// A slider of one float of the editor set, showing the stored value times
// scale; a finite value is stored and marks the editor changed.
Command& noiseSlider(App& app, const char* label, float NoiseSet::*field, float scale, float min, float max,
                     const char* format, bool logScale)
{
    return app.addSlider(
        "Tool", label, [&app, field, scale] { return app.noiseEdit.*field * scale; },
        [&app, field, scale](float v) {
            if (!std::isfinite(v)) return;
            // Undoes the display scale: with a scale of 100, a slider value of 5 is stored as
            // 0.05. The setter itself applies no limits beyond the finite test.
            app.noiseEdit.*field = v / scale;
            app.noiseChanged();
        },
        min, max, format, logScale, false);
}

std::string colorText(vec3 c)
{
    // Cuts off the fraction and caps at 255: 0.5 gives 127, written 7F. Negative values and NaN
    // fail the v > 0 test and give 0, which keeps each channel to two hex digits.
    auto channel = [](float v) { return v > 0 ? std::min(int(255 * v), 255) : 0; };
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(c.x), channel(c.y), channel(c.z));
    return text;
}

void readNoiseFile(App& app, const std::string& path)
{
    io::FileData data;
    if (!io::readFile(path, data)) return app.setStatus("Could not read " + path);
    std::string error;
    // The parser fills the editor's set directly. The change is announced only after it succeeds,
    // so a file that does not parse is not passed on to the subtool or the brush by this call.
    if (!noiseFromText(std::string(data.begin(), data.end()), app.noiseEdit, error))
        return app.setStatus(error.empty() ? "Could not read " + path : error);
    app.noiseChanged();
    app.setStatus("Noise settings loaded");
}

// Through a temporary file renamed over the target: a failed write, flush or
// close leaves the old file and says so.
void writeNoiseFile(App& app, const std::string& path)
{
    io::OutFile out;
    if (io::openOut(out, path, "wb")) {
        io::writeOut(out, noiseToText(app.noiseEdit));
        // Success is judged here, after the whole text has been handed over. A failed open and a
        // failed finish both fall through to the one error message below.
        if (io::finishOut(out)) return app.setStatus("Noise settings saved to " + path);
    }
    app.setStatus("Could not write " + path);
}

// `done` is captured as a bare pointer, so callers must pass text that outlives the command, such
// as a string literal.
void colorButton(App& app, const char* label, vec3 NoiseSet::*field, const char* help, const char* done)
{
    Command& c = app.add("Tool", label, nullptr, 0, [&app, field, done] {
        app.noiseEdit.*field = app.brush.color;
        app.noiseChanged();
        app.setStatus(done);
    }, nullptr);
    describe(c, "fill", help, true);
    // Shows the color held in the noise set, not the brush color, so it also follows loading and
    // pasting.
    c.valueText = [&app, field] { return colorText(app.noiseEdit.*field); };
}
}  // namespace

// Only marks the change. A slider drag may call this many times, and the costly laying of the
// noise is left to noiseTick.
void App::noiseChanged()
{
    noiseDirty = true;
}

// Passes a finished edit on. While the left button is down the flag stays raised and the next call
// tries again. The ImGui context is checked first because IsMouseDown needs one; without a context
// the edit is passed on at once.
void App::noiseTick()
{
    if (!noiseDirty) return;
    // A drag is laid once, when the button is let go.
    if (ImGui::GetCurrentContext() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    noiseDirty = false;
    // The brush receives a copy of the set, whether or not its noise is switched on, and the
    // subtool is left alone.
    if (noiseForBrush) {
        brush.brushNoise = noiseEdit;
        return;
    }
    // With no noise showing, the flag is already down and nothing is laid, but the settings remain
    // in noiseEdit for the next command that uses them.
    if (scene.noiseShowing()) {
        scene.noiseSet(noiseEdit, true, noiseSNorm);
        updateScale();
    }
}

void addNoiseCommands(App& app)
{
    Command& show = app.add(
        "Tool", "Surface Noise", nullptr, 0,
        [&app] {
            // Takes the editor back from the brush, so that later slider changes reach the noise
            // just shown.
            app.noiseForBrush = false;
            app.scene.noiseSet(app.noiseEdit, !app.scene.noiseShowing(), app.noiseSNorm);
            // The state is asked for again after the call, so the message tells what really
            // happened, even if the scene did not turn the noise on.
            app.setStatus(app.scene.noiseShowing()
                              ? "Noise is showing on this subtool. Change it under Noise Editor; Apply To Mesh "
                                "makes it part of the model, Delete Noise takes it off"
                              : "Noise off");
        },
        [&app] { return app.scene.noiseShowing(); });
    describe(show, "spray",
             "Shows noise on the subtool: small bumps worked out by formula, set under Noise Editor below. It stays "
             "changeable until Apply To Mesh",
             true);

    Command& edit = app.add(
        "Tool", "Edit Noise", nullptr, 0,
        [&app] {
            // Changes only where edits go. The values in the editor stay as they are and nothing
            // is laid until one of them changes.
            app.noiseForBrush = false;
            app.layout.sections["Tool/Surface"] = true;
            app.setStatus("The Noise Editor (Tool > Surface) now sets the subtool's noise");
        },
        nullptr);
    describe(edit, "customize", "The Noise Editor below sets the noise of the subtool (and not the brush's)", true);

    Command& off = app.add(
        "Tool", "Delete Noise", nullptr, 0,
        [&app] {
            // Passing false asks for the noise to be taken off. The result picks the message, so a
            // click with nothing to remove is reported as such.
            app.setStatus(app.scene.noiseSet(app.noiseEdit, false, 0) ? "The noise is taken off the subtool"
                                                                       : "No noise is showing on this subtool");
        },
        nullptr);
    describe(off, "delete", "Takes the noise off the subtool again", true);

    Command& bake = app.add(
        "Tool", "Apply Noise To Mesh", nullptr, 0,
        [&app] {
            // Bakes the editor's present settings and does not ask whether noise is showing. On
            // refusal, the presence of an active subtool tells bad numbers from nothing to work
            // on.
            if (!app.scene.noiseApply(app.noiseEdit, app.noiseSNorm))
                return app.setStatus(app.scene.activeTool() ? "The noise settings hold a number that is not finite"
                                                            : "There is no subtool to lay noise on");
            app.setStatus("The noise is now part of the model (one undo step)");
            app.updateScale();
        },
        nullptr);
    describe(bake, "apply", "Makes the noise part of the model. Subdivide first if the bumps are finer than the polygons",
             true);

    Command& snorm = app.addSlider(
        "Tool", "Noise SNorm", [&app] { return app.noiseSNorm * 100; },
        [&app](float v) {
            if (!std::isfinite(v)) return;
            // Kept as a fraction in the App, outside NoiseSet. Copy, Save and the brush therefore
            // do not carry it; it is passed separately whenever noise is laid on a subtool.
            app.noiseSNorm = v / 100;
            app.noiseChanged();
        },
        0, 100, "%.0f", false, false);
    describe(snorm, "smoothall",
             "Evens out the directions the bumps stand in before the noise is laid, so they do not fold into each "
             "other",
             false);

    Command& open = app.add(
        "Tool", "Open Noise", nullptr, 0,
        [&app] {
            // The filter text holds a label and a pattern split by a zero byte, so code that
            // treats it as an ordinary C string would see the label alone. The path arrives
            // through the callback, and reading starts only then.
            app.askPath(false, "Open Noise", kNoiseTypes, "dsknoise",
                        [&app](const std::string& path) { readNoiseFile(app, path); });
        },
        nullptr);
    describe(open, "open", "Loads noise settings saved with Save Noise", false);

    Command& save = app.add(
        "Tool", "Save Noise", nullptr, 0,
        [&app] {
            app.askPath(true, "Save Noise", kNoiseTypes, "dsknoise",
                        [&app](const std::string& path) { writeNoiseFile(app, path); });
        },
        nullptr);
    describe(save, "save", "Saves the Noise Editor's settings to a file", false);

    Command& copy = app.add(
        "Tool", "Copy Noise", nullptr, 0,
        [&app] {
            app.noiseClip = app.noiseEdit;
            // Without this flag, Paste could not tell a clipboard that was never filled from a
            // copied set of default values.
            app.noiseClipFilled = true;
            app.setStatus("Noise settings copied. Paste Noise puts them on another subtool or brush");
        },
        nullptr);
    describe(copy, "duplicate", "Copies the Noise Editor's settings", true);

    Command& paste = app.add(
        "Tool", "Paste Noise", nullptr, 0,
        [&app] {
            if (!app.noiseClipFilled) return app.setStatus("Copy Noise first");
            app.noiseEdit = app.noiseClip;
            // Paste goes the same way as a slider edit, so it lands on the brush or the subtool
            // according to noiseForBrush.
            app.noiseChanged();
            app.setStatus("Noise settings pasted");
        },
        nullptr);
    describe(paste, "import", "Puts the copied settings into the Noise Editor", true);

    Command& flat = app.add(
        "Tool", "Noise 2D", nullptr, 0,
        [&app] {
            // Mode 0 is color only and mode 1 raises bumps. The two buttons write the same field,
            // so lighting one puts the other out.
            app.noiseEdit.mode = 0;
            app.noiseChanged();
        },
        [&app] { return app.noiseEdit.mode == 0; });
    describe(flat, "showpaint", "The noise only colors the model (with Noise Color Blend); it raises nothing", true);
    Command& raised = app.add(
        "Tool", "Noise 3D", nullptr, 0,
        [&app] {
            app.noiseEdit.mode = 1;
            app.noiseChanged();
        },
        [&app] { return app.noiseEdit.mode == 1; });
    describe(raised, "morvmesh", "The noise raises bumps (and colors them, with Noise Color Blend)", true);

    // Stored as 0.005 to 2. The scale is logarithmic, which needs a range that stays above zero;
    // strength and color blend cross zero and so are linear.
    describe(noiseSlider(app, "Noise Scale", &NoiseSet::scale, 100, 0.5f, 200, "%.1f", true), "sizeup",
             "The size of the bumps", false);
    describe(noiseSlider(app, "Noise Strength", &NoiseSet::strength, 100, -20, 20, "%.2f", false), "intensityup",
             "How high the bumps stand (below 0: they sink)", false);
    describe(noiseSlider(app, "Noise Color Blend", &NoiseSet::colorblend, 100, -100, 100, "%.0f", false),
             "showpaint",
             "Above 0 the hollows take Noise Color 2; below 0 the peaks take Noise Color 1; 0 leaves the color alone",
             false);
    colorButton(app, "Noise Color 1", &NoiseSet::col0, "Click: the color for the peaks becomes the brush color in hand",
                "Noise Color 1 is now the brush color");
    colorButton(app, "Noise Color 2", &NoiseSet::col1,
                "Click: the color for the hollows becomes the brush color in hand",
                "Noise Color 2 is now the brush color");

    // The widget is drawn again and again, so the change is marked only when curveBox returns
    // true. Otherwise the noise would be laid anew without an edit.
    Command& curve = app.addWidget("Tool", "Noise Curve", [&app](float w) {
        if (app.curveBox("noise", app.noiseEdit.curve, w, "valleys", "peaks",
                         "The heights of the noise, remapped: lift the right side for stronger peaks, drop the left "
                         "for deeper valleys."))
            app.noiseChanged();
    });
    describe(curve, "freehand", "Remaps the heights of the noise: stronger peaks, deeper valleys, or terraces", false);

    // Offset, angle and scale for each axis; the labels outlive the loop.
    static const char* const kAxisLabels[9] = {"Noise Offset X", "Noise Angle X", "Noise Scale X",
                                               "Noise Offset Y", "Noise Angle Y", "Noise Scale Y",
                                               "Noise Offset Z", "Noise Angle Z", "Noise Scale Z"};
    // One row describes a setting for all three axes; the axis itself is picked by the index into
    // the vec3.
    struct AxisRow
    {
        vec3 NoiseSet::*field;
        float min, max;
        const char* format;
        bool logScale;
        const char* icon;
        const char* help;
    };
    // The order of the rows must match the order within each group of three labels: offset, angle,
    // scale. Swapping rows here alone would put labels on the wrong fields.
    static const AxisRow kAxisRows[3] = {
        {&NoiseSet::offset, -10, 10, "%.2f", false, "move", "Moves the noise pattern along this axis"},
        {&NoiseSet::angle, -180, 180, "%.0f", false, "rotate", "Turns the noise pattern round this axis, in degrees"},
        {&NoiseSet::scl, 0.05f, 20, "%.2f", true, "scale",
         "Squeezes the noise pattern along this axis (above 1: finer that way), for grain and streaks"},
    };
    // Labels are grouped by axis, so the index is axis * 3 + k: axis 1 with k 2 gives 5, Noise
    // Scale Y.
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 3; ++k) {
            const AxisRow& row = kAxisRows[k];
            // Copied out of the row so that the closures hold the member pointer and the axis by
            // value, not references to loop variables.
            vec3 NoiseSet::*field = row.field;
            Command& c = app.addSlider(
                "Tool", kAxisLabels[axis * 3 + k], [&app, field, axis] { return (app.noiseEdit.*field)[axis]; },
                [&app, field, axis](float v) {
                    if (!std::isfinite(v)) return;
                    (app.noiseEdit.*field)[axis] = v;
                    app.noiseChanged();
                },
                row.min, row.max, row.format, row.logScale, false);
            describe(c, row.icon, row.help, false);
        }

    Command& brushNoise = app.add(
        "Brush", "Brush Noise", nullptr, 0,
        [&app] {
            app.brush.brushNoiseOn = app.brush.brushNoiseOn ? 0 : 1;
            if (!app.brush.brushNoiseOn) return app.setStatus("Brush noise off");
            // Switching on takes the editor's settings as they are now, replacing what the brush
            // held. Later edits reach the brush only once Edit Brush Noise has set noiseForBrush.
            app.brush.brushNoise = app.noiseEdit;
            app.setStatus("The brush lays noise down as it sculpts (set under Tool > Surface > Noise Editor after "
                          "Edit Brush Noise)");
        },
        [&app] { return app.brush.brushNoiseOn != 0; });
    describe(brushNoise, "spray",
             "The brush lays noise down as it sculpts, with the Noise Editor's settings. Subdivide for fine bumps",
             true);

    Command& editBrush = app.add(
        "Brush", "Edit Brush Noise", nullptr, 0,
        [&app] {
            app.noiseForBrush = true;
            // Loads the brush's settings into the editor, replacing what was there. No change is
            // marked, since at this point editor and brush hold the same set.
            app.noiseEdit = app.brush.brushNoise;
            app.layout.sections["Tool/Surface"] = true;
            app.setStatus("The Noise Editor (Tool > Surface) now sets the brush's noise");
        },
        [&app] { return app.noiseForBrush; });
    describe(editBrush, "customize",
             "The Noise Editor in Tool > Surface sets the noise of the brush (and not the subtool's)", true);

    Command& dropBrush = app.add(
        "Brush", "Delete Brush Noise", nullptr, 0,
        [&app] {
            app.brush.brushNoiseOn = 0;
            app.brush.brushNoise = NoiseSet{};
            // Edits must stop going to the brush as well, or the next slider change would fill the
            // set that has just been reset. The editor's own values are kept.
            app.noiseForBrush = false;
            app.setStatus("The brush has no noise");
        },
        nullptr);
    describe(dropBrush, "delete", "Takes the noise off the brush", true);
}
