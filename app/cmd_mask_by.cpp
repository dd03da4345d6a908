// The mask-by commands of both group-2 builders: masks made from what the
// surface is like, their settings, the mask adjustment and how strong new
// masks are and how they mix with the old one.
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// Builds mask buttons, setting sliders, switches and curve editors from a few small helpers, each
// of which adds a command and then decorates it. Controls only store settings; a mask button reads
// them when pressed, passes them to a Scene operation, turns the mask display on and, where a
// count comes back, reports it. Settings are kept in two ways: some in the units shown, divided by
// 100 at the button, and some as fractions that the slider multiplies by 100. The two builders
// share settings: the cavity curve and smoothness falloff are edited in the second but used by
// buttons of the first.
void decorate(Command& c, const char* icon, const char* shortLabel, const char* help, bool keepOpen)
{
    c.icon = icon;
    c.shortLabel = shortLabel;
    c.help = help;
    c.keepOpen = keepOpen;
}

// A slider of one setting that ref finds, showing the stored value times
// scale; the setter stores the shown value divided by scale, unclamped, and
// ignores one that is not finite.
template <class Ref>
Command& valueSlider(App& app, const char* label, Ref ref, float scale, float min, float max, const char* format,
                     bool whole, const char* icon, const char* help)
{
    // The lambdas keep a reference to app, so it has to outlive the command, and they call ref
    // afresh on each read and write. With scale 100 a stored 0.5 shows as 50, and moving to 75
    // stores 0.75. The limits min and max are in shown units, so changing scale means changing
    // them too.
    Command& c = app.addSlider(
        "Mask", label, [&app, ref, scale] { return ref(app) * scale; },
        [&app, ref, scale](float v) {
            if (std::isfinite(v)) ref(app) = v / scale;
        },
        min, max, format, false, whole);
    decorate(c, icon, "", help, false);
    return c;
}

// A whole number of passes from a setting: plus 0.5, truncated.
int passes(float v)
{
    // For values from zero up this rounds to the nearest: 3.4 gives 3 and 3.5 gives 4. The cast
    // cuts towards zero, so it does not round that way below zero; the two sliders that feed it
    // start at 0.
    return int(v + 0.5f);
}

// The mask display goes on and the status names the count.
void reportMasked(App& app, int count, const char* label)
{
    // Set whatever the count is, so a result of 0 points also switches the display on.
    app.view.mask = 1;
    app.setStatus(std::string(label) + ": " + std::to_string(count) +
                  " points are masked. Undo brings the old mask back");
}

// A mask-making button whose operation gives the count it reports.
template <class Op>
Command& maskButton(App& app, const char* label, Op op, const char* reportLabel, const char* icon,
                    const char* shortLabel, const char* help)
{
    // The operation runs as an argument, so the mask is made before reportMasked touches the
    // display or the status. The report label is kept as a bare pointer and read at each press;
    // callers have to pass text that lasts, such as a literal.
    Command& c = app.add(
        "Mask", label, nullptr, 0, [&app, op, reportLabel] { reportMasked(app, op(app), reportLabel); }, nullptr);
    decorate(c, icon, shortLabel, help, false);
    return c;
}

// One action for both directions, with shrink captured to choose between them. It does not go
// through maskButton because it has no count to report, so it turns the mask display on itself.
Command& growButton(App& app, const char* label, bool shrink, const char* icon, const char* shortLabel,
                    const char* help)
{
    Command& c = app.add(
        "Mask", label, nullptr, 0,
        [&app, shrink] {
            app.scene.maskGrow(shrink);
            app.view.mask = 1;
        },
        nullptr);
    decorate(c, icon, shortLabel, help, true);
    return c;
}

// The pointer to member lets one helper serve a bool field of App. The press and the shown state
// go through the same field, so they cannot disagree.
Command& featureToggle(App& app, const char* label, bool App::*field, const char* icon, const char* help)
{
    Command& c = app.add(
        "Mask", label, nullptr, 0, [&app, field] { app.*field = !(app.*field); },
        [&app, field] { return app.*field; });
    decorate(c, icon, "", help, true);
    return c;
}

// The curve editor of a mask profile.
Command& profileWidget(App& app, const char* label, std::vector<float> App::*field, const char* key,
                       const char* left, const char* right, const char* tooltip, const char* help)
{
    // The curve is looked up through field at each call, so the widget holds no samples of its own
    // and a change made elsewhere shows up. The key and texts are kept as bare pointers and must
    // outlast the widget.
    Command& c = app.addWidget("Mask", label, [&app, field, key, left, right, tooltip](float w) {
        app.curveBox(key, app.*field, w, left, right, tooltip);
    });
    decorate(c, "freehand", "", help, false);
    return c;
}
}  // namespace

// Adds the grow and shrink buttons, the view centring, and the masks made from curvature-like
// measures and from color. Sliders here use scale 1, which is why the buttons divide by 100.
void addMaskByCommands(App& app)
{
    growButton(app, "Grow Mask", false, "inflateall", "Grow", "The mask spreads by one ring of points");
    growButton(app, "Shrink Mask", true, "deflateall", "Shrink", "The mask draws back by one ring of points");
    Command& centre = app.add(
        "Mask", "Go to Unmasked Center", nullptr, 0,
        [&app] {
            // Read only after unmaskedCenter returns true. On false the action leaves early, and
            // the camera keeps its old target.
            vec3 c;
            if (!app.scene.unmaskedCenter(c)) {
                app.setStatus("Everything is masked");
                return;
            }
            // Only the target is assigned; the action sets no zoom or angle of its own.
            app.camera.target = c;
            app.setStatus("The view turns about the middle of what is not masked");
        },
        nullptr);
    decorate(centre, "frame", "To Unmasked",
             "Puts the middle of the part that is not masked at the middle of the view", false);

    maskButton(
        app, "Mask By Cavity",
        [](App& a) {
            // A profile of fewer than two samples is not drawn.
            static const std::vector<float> none;
            // Both choices are existing vectors, so this is a reference to one of them and no
            // samples are copied. A curve with 0 or 1 samples is replaced by the empty one.
            const std::vector<float>& profile = a.cavityProfile.size() >= 2 ? a.cavityProfile : none;
            // The sign of the intensity is kept: 50 becomes 0.5 and -100 becomes -1. The blur is a
            // count of passes and is rounded, not divided.
            return a.scene.maskByCavity(a.cavityIntensity / 100, passes(a.cavityBlur), profile);
        },
        "Masked the grooves", "maskblur", "By Cavity",
        "Masks the grooves and pits, so brushes and paint reach the raised parts only. Invert Mask for the opposite");
    valueSlider(app, "Cavity Blur", [](App& a) -> float& { return a.cavityBlur; }, 1, 0, 20, "%.0f", true,
                "maskblur", "How soft the edge of the cavity mask is");
    // The only slider in this group that goes below zero; the sign is what turns the mask from
    // grooves to ridges.
    valueSlider(app, "Cavity Intensity", [](App& a) -> float& { return a.cavityIntensity; }, 1, -100, 100, "%.0f",
                false, "maskblur",
                "How shallow a groove still gets masked. Below 0 masks ridges and bumps instead");

    // The two settings are stored differently. A range of 30 is divided to 0.3, while the falloff
    // is already a fraction and goes in as it is; dividing it too would make it a hundred times
    // too small.
    maskButton(
        app, "Mask By Smoothness",
        [](App& a) { return a.scene.maskBySmoothness(a.smoothnessRange / 100, a.smoothnessFalloff); },
        "Masked what is smooth", "smoothall", "By Smooth",
        "Masks what is flat or evenly round, leaving edges and detail free");
    valueSlider(app, "Smoothness Range", [](App& a) -> float& { return a.smoothnessRange; }, 1, 0, 100, "%.0f",
                false, "smoothall", "How uneven the surface may be and still count as smooth");

    // Both settings are stored as percentages, so both are divided: a range of 40 and a coverage
    // of 10 arrive as 0.4 and 0.1.
    maskButton(
        app, "Mask Peaks And Valleys",
        [](App& a) { return a.scene.maskPeaksValleys(a.peaksRange / 100, a.peaksCoverage / 100); },
        "Masked the sharpest ridges and grooves", "masksharpen", "Peaks",
        "Masks the sharpest ridges and grooves of the model");
    valueSlider(app, "Peaks Range", [](App& a) -> float& { return a.peaksRange; }, 1, 0, 100, "%.0f", false,
                "masksharpen", "How far the mask spreads out from each ridge and groove");
    // Shown from 1 to 95, which the button turns into 0.01 to 0.95. The doubled percent sign in
    // the format prints a single one.
    valueSlider(app, "Peaks Coverage", [](App& a) -> float& { return a.peaksCoverage; }, 1, 1, 95, "%.0f%%",
                false, "masksharpen", "How much of the model counts as a ridge or groove");

    // The number picks what maskByColor measures: 0 brightness here, then 1 hue and 2 saturation
    // in the two buttons below. It has to stay in step with the label.
    maskButton(
        app, "Mask By Intensity", [](App& a) { return a.scene.maskByColor(0); }, "Masked by how bright the color is",
        "showpaint", "By Bright", "The brighter the MorvPaint color, the more it is masked");
    maskButton(
        app, "Mask By Hue", [](App& a) { return a.scene.maskByColor(1); }, "Masked by hue", "showpaint", "By Hue",
        "Masks by where the MorvPaint color sits on the color wheel (red least, round to magenta most)");
    maskButton(
        app, "Mask By Saturation", [](App& a) { return a.scene.maskByColor(2); }, "Masked by saturation",
        "showpaint", "By Satur", "The more vivid the MorvPaint color, the more it is masked");
}

// Adds the masks by features and occlusion, the mask adjustment and the strength of new masks.
// Except for the adjustment blur, the sliders here store fractions and use scale 100, so the
// buttons pass them on without dividing.
void addMaskByLastCommands(App& app)
{
    Command& features = app.add(
        "Mask", "Mask By Features", nullptr, 0,
        [&app] {
            // The switches are read at the press. Flipping one afterwards leaves the mask alone
            // until this button is pressed again.
            const int n = app.scene.maskByFeatures(app.featuresBorder, app.featuresGroups);
            app.view.mask = 1;
            const char* along = !app.featuresBorder  ? "polygroup borders"
                                : app.featuresGroups ? "open edges and polygroup borders"
                                                     : "open edges";
            app.setStatus("Mask By Features: " + std::to_string(n) + " points are masked along the model's " + along);
        },
        nullptr);
    decorate(features, "maskgroup", "",
             "Masks the points along the model's open edges and polygroup borders (as the two switches say)", true);
    featureToggle(app, "Features Border", &App::featuresBorder, "holes", "Mask By Features masks open edges");
    featureToggle(app, "Features Groups", &App::featuresGroups, "showgroups",
                  "Mask By Features masks polygroup borders");

    Command& adjust = app.add(
        "Mask", "Apply Mask Adjust", nullptr, 0,
        [&app] {
            // The blur setting is rounded to whole passes and the profile is handed over as it
            // stands. This action keeps no copy of the earlier mask, so starting again from the
            // same mask rests on maskAdjust.
            const int n = app.scene.maskAdjust(passes(app.maskAdjustBlur), app.maskAdjustProfile);
            app.view.mask = 1;
            app.setStatus("Mask adjusted: " + std::to_string(n) +
                          " points are masked. Apply again with other settings starts from the same mask");
        },
        nullptr);
    decorate(adjust, "apply", "",
             "Blurs the mask by Mask Adjust Blur and remaps it through the profile. Pressing again starts from the "
             "mask as it was, not from the last result",
             true);
    valueSlider(app, "Mask Adjust Blur", [](App& a) -> float& { return a.maskAdjustBlur; }, 1, 0, 40, "%.0f", true,
                "maskblur", "Mask Adjust: how far the mask is blurred");
    profileWidget(app, "Mask Adjust Profile", &App::maskAdjustProfile, "maskadjust", "unmasked", "masked",
                  "Mask Adjust: what each strength of mask (left: none, right: full) becomes.",
                  "Mask Adjust: what each strength of mask becomes");

    Command& ao = app.add(
        "Mask", "Mask Ambient Occlusion", nullptr, 0,
        [&app] {
            // All three values are already fractions or multiples. An intensity shown as 250 is
            // stored as 2.5 and passed as 2.5.
            const int n = app.scene.maskByAO(app.occlusionIntensity, app.aoScanDistance, app.aoAperture);
            app.view.mask = 1;
            app.setStatus("Mask Ambient Occlusion: " + std::to_string(n) +
                          " points are masked where the model shuts itself in");
        },
        nullptr);
    decorate(ao, "showmask", "",
             "Masks what is shut in by the model round it: creases, armpits, the gaps between fingers", true);
    valueSlider(app, "Occlusion Intensity", [](App& a) -> float& { return a.occlusionIntensity; }, 100, 0, 400,
                "%.0f", false, "intensityup", "How strongly being shut in turns into mask");
    // The slider starts at 1, not 0, so its lowest position stores 0.01 and still leaves some
    // distance to scan.
    valueSlider(app, "AO Scan Distance", [](App& a) -> float& { return a.aoScanDistance; }, 100, 1, 100, "%.0f",
                false, "sizeup", "How far away other parts of the model still count as shutting a point in");
    valueSlider(app, "AO Aperture", [](App& a) -> float& { return a.aoAperture; }, 100, 5, 100, "%.0f", false,
                "focal", "How wide each point looks round itself. Lower: only tight creases are masked");

    // Edits the curve that Mask By Cavity reads at its next press. It takes effect there only once
    // it has two samples or more.
    profileWidget(app, "Cavity Profile", &App::cavityProfile, "cavityprofile", "flat", "deep",
                  "Mask By Cavity: how much is masked from flat ground (left) to the deepest grooves (right).",
                  "Mask By Cavity: how much is masked from flat ground to the deepest grooves");
    valueSlider(app, "Smoothness Falloff", [](App& a) -> float& { return a.smoothnessFalloff; }, 100, 0, 100,
                "%.0f", false, "focal", "Mask By Smoothness: higher gives a sharper line between masked and not");
    // This setting lives in the scene, not in App, which ref hides from the slider. Moving it to
    // 50 stores 0.5 and does nothing to the mask already there.
    valueSlider(app, "Mask Strength", [](App& a) -> float& { return a.scene.maskStrength; }, 100, 0, 100, "%.0f",
                false, "intensityup",
                "How strong masks made from now on are: at 50, masked parts still take half of every stroke");
    // Also stored in the scene as a fraction: 100 is kept as 1 and 50 as 0.5.
    valueSlider(app, "Mask Blend", [](App& a) -> float& { return a.scene.maskBlend; }, 100, 0, 100, "%.0f", false,
                "swap", "How a new mask mixes with the mask that is there: 100 replaces it, 50 is half and half");
}
