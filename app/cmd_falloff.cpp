// The first group-2 builder: the falloff curve, Imbed, the automatic masks
// and Lazy Mouse of the brush in hand, in their place among the alpha,
// mask-by and morph-target commands that come with their own features.
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"
#include "app/curve_box.h"

// Binds a slider to one float of the brush in hand. The slider shows the field times `scale` and
// stores the number divided by it: with a scale of 100, 40 on the slider is 0.4 in the brush.
// `scale` must not be 0. The field is a pointer to a member, looked up in app.brush at each call,
// so the slider follows whatever settings the brush holds at that moment.
Command& brushSlider(App& app, const char* category, const char* label, float BrushSettings::*field, float scale,
                     float min, float max, const char* format)
{
    return app.addSlider(
        category, label, [&app, field, scale] { return app.brush.*field * scale; },
        [&app, field, scale](float v) {
            // A NaN or infinity is dropped and the old value stays. There is no clamping here; the
            // limits are only handed to addSlider.
            if (std::isfinite(v)) app.brush.*field = v / scale;
        },
        min, max, format, false, false);
}

namespace
{
// A switch of the brush in hand with the status sentences of its two states.
Command& brushToggle(App& app, const char* category, const char* label, uint8_t BrushSettings::*field,
                     const char* on, const char* off)
{
    Command& c = app.add(
        category, label, nullptr, 0,
        [&app, field, on, off] {
            // Any value but 0 counts as on, so a flip always leaves exactly 0 or 1. The sentence
            // is chosen after the flip and names the new state.
            app.brush.*field = app.brush.*field ? 0 : 1;
            app.setStatus(app.brush.*field ? on : off);
        },
        [&app, field] { return app.brush.*field != 0; });
    c.keepOpen = true;
    return c;
}

void decorate(Command& c, const char* icon, const char* shortLabel, const char* help)
{
    c.icon = icon;
    c.shortLabel = shortLabel;
    c.help = help;
}

void addFalloffCommands(App& app)
{
    Command& curve = app.addWidget("Brush", "Falloff Curve", [&app](float w) { falloffCurveEditor(app, w); });
    decorate(curve, "freehand", "Curve", "The brush's strength from its middle to its rim, as a curve you draw");

    Command& flat = app.add(
        "Brush", "Flat Curve", nullptr, 0,
        [&app] {
            // The App's curve points and the brush's own falloff are set together, because both
            // hold the curve; changing one alone would let the editor and the brush disagree. The
            // flag goes with them, since the check mark below needs it.
            app.falloffPoints.fill(1);
            app.falloffCustom = true;
            app.brush.falloff.assign(6, 1.0f);
            app.setStatus("Flat falloff: the brush is at full strength right up to its rim");
        },
        [&app] {
            // The size is tested before the loop because an empty falloff would pass the loop
            // without a single comparison and be shown as flat.
            if (!app.falloffCustom || app.brush.falloff.size() != 6) return false;
            // Written as "not at least" so that a NaN also counts as not flat. The small margin
            // lets 0.9995 pass as full strength, while 0.99 does not.
            for (float v : app.brush.falloff)
                if (!(v >= 0.999f)) return false;
            return true;
        });
    decorate(flat, "maskall", "", "Full strength right up to the rim: a hard-edged brush");
    flat.keepOpen = true;

    decorate(brushSlider(app, "Brush", "Imbed", &BrushSettings::imbed, 100, -100, 100, "%.0f"), "deeper", "",
             "Above 0 the brush works below the surface, below 0 above it: how deep Morv, Flatten and Trim bite");
    decorate(brushToggle(app, "Brush", "Cavity Mask", &BrushSettings::cavityMask,
                         "Cavity masking on: the brush leaves grooves alone (below 0: ridges)", "Cavity masking off"),
             "maskblur", "",
             "The brush leaves grooves and pits alone, so you can paint or build up the raised parts only");
    // The range runs to both sides of 0, so -100 to 100 is stored as -1 to 1 and the sign chooses
    // between ridges and grooves. Backface Mask Intensity below has no such reverse and starts at
    // 0.
    decorate(brushSlider(app, "Brush", "Cavity Mask Intensity", &BrushSettings::cavityIntensity, 100, -100, 100,
                         "%.0f"),
             "maskblur", "Cavity Int", "How strongly grooves are protected. Below 0 the ridges are protected instead");
    decorate(brushSlider(app, "Brush", "Backface Mask Intensity", &BrushSettings::backfaceIntensity, 100, 0, 100,
                         "%.0f"),
             "backface", "Backface Int",
             "How strongly Backface Masking holds: lower lets the brush reach further round an edge");
    decorate(brushToggle(app, "Brush", "Topological", &BrushSettings::topological,
                         "Topological masking on: the brush only moves what is joined to the spot under it along "
                         "the surface",
                         "Topological masking off"),
             "isolate", "",
             "The brush only moves what is joined to the spot under it along the surface: an upper lip without the "
             "lower one, one finger without its neighbour");
    decorate(brushSlider(app, "Brush", "Topological Range", &BrushSettings::topoRange, 100, 0, 100, "%.0f"),
             "isolate", "Topo Range", "How far past the brush, along the surface, Topological masking still reaches");

    decorate(brushToggle(app, "Stroke", "Lazy Mouse", &BrushSettings::lazyMouse,
                         "Lazy Mouse on: the brush is pulled behind the cursor on a string, for steady lines",
                         "Lazy Mouse off"),
             "freehand", "Lazy",
             "The brush is pulled behind the cursor on a string, so a shaky hand still draws a steady line");
    // The one slider here with a scale of 1: the field holds brush sizes as shown, so 2.5 is
    // stored as 2.5. The sliders round it store shares of 1.
    decorate(brushSlider(app, "Stroke", "Lazy Radius", &BrushSettings::lazyRadius, 1, 0, 6, "%.2f"), "freehand", "",
             "The length of the string, in brush sizes. Longer is steadier but you move your hand further");
    decorate(brushSlider(app, "Stroke", "Lazy Smooth", &BrushSettings::lazySmooth, 100, 0, 100, "%.0f"), "freehand",
             "", "How much further the brush lags behind: higher is smoother");
    decorate(brushSlider(app, "Stroke", "Lazy Step", &BrushSettings::lazyStep, 100, 0, 100, "%.0f"), "dots", "",
             "With Lazy Mouse on, the gap between dabs as a part of the brush size. 0 uses Spacing");
}
}  // namespace

// The calls add their commands in this order, so moving a line moves that feature's commands among
// the others. The heading is emptied first so that none is left over from the builder that ran
// before.
void App::buildGroup2Commands()
{
    section.clear();
    addAlphaCommands(*this);
    addFalloffCommands(*this);
    addMaskByCommands(*this);
    addMorphCommands(*this);
}

// Takes the features' remaining commands in a separate call, so that they can be added after
// commands that other builders put in between. It empties the heading again because those builders
// may have set one.
void App::buildGroup2Last()
{
    section.clear();
    addNoiseCommands(*this);
    addAlphaLastCommands(*this);
    addMaskByLastCommands(*this);
    addMorphLastCommands(*this);
}
