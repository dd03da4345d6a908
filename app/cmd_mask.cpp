// The Mask commands: the whole-mask operations, the lasso and box mask tools
// with their see-through switch, and extraction of the masked part.
#include <cmath>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
void decorate(Command& c, const char* icon, const char* shortLabel)
{
    c.icon = icon;
    c.shortLabel = shortLabel;
}

// The lasso (1) or box (2) mask tool: on with its sentence, or off when it
// is the one in hand; either way every other held tool goes, the brush stays.
void toggleMaskTool(App& app, int tool, const char* on, const char* off)
{
    const bool wasOn = app.maskTool == tool;
    app.setTool(-1, -1, wasOn ? 0 : tool, 0);
    app.setStatus(wasOn ? off : on);
}
}  // namespace

void App::buildMaskCommands()
{
    decorate(add("Mask", "Clear Mask", "Ctrl+Shift+A", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_A,
                 [this] { scene.maskClear(); }, nullptr),
             "maskclear", "Clear");
    decorate(add("Mask", "Mask All", "Ctrl+A", ImGuiMod_Ctrl | ImGuiKey_A, [this] { scene.maskAll(); }, nullptr),
             "maskall", "");
    decorate(add("Mask", "Invert Mask", "Ctrl+Shift+I", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_I,
                 [this] { scene.maskInvert(); }, nullptr),
             "maskinvert", "Invert");
    // One pass and one undo step per unit of the strength setting, read
    // again before every pass.
    decorate(add("Mask", "Blur Mask", nullptr, 0,
                 [this] {
                     for (int k = 0; k < maskBlurStrength; ++k) scene.maskBlur();
                 },
                 nullptr),
             "maskblur", "Blur");
    decorate(add("Mask", "Sharpen Mask", nullptr, 0,
                 [this] {
                     for (int k = 0; k < maskSharpenStrength; ++k) scene.maskSharpen();
                 },
                 nullptr),
             "masksharpen", "Sharpen");
    decorate(add("Mask", "Lasso Mask (drag an outline)", "L", ImGuiKey_L,
                 [this] {
                     toggleMaskTool(*this, 1,
                                    "Lasso Mask: drag an outline around the part to mask. Hold Alt to unmask. Pick "
                                    "a brush to sculpt again",
                                    "Lasso Mask off");
                 },
                 [this] { return maskTool == 1; }),
             "lasso", "Lasso");
    decorate(add("Mask", "Box Mask (drag a rectangle)", "Ctrl+B", ImGuiMod_Ctrl | ImGuiKey_B,
                 [this] {
                     toggleMaskTool(*this, 2,
                                    "Box Mask: drag a rectangle over the part to mask. Hold Alt to unmask. Pick a "
                                    "brush to sculpt again",
                                    "Box Mask off");
                 },
                 [this] { return maskTool == 2; }),
             "box", "Box");
    Command& through = add(
        "Mask", "Lasso and Box: Mask Through the Model", nullptr, 0,
        [this] {
            maskThrough = !maskThrough;
            setStatus(maskThrough ? "Lasso and Box mask the far side too" : "Lasso and Box mask only what faces you");
        },
        [this] { return maskThrough; });
    decorate(through, "through", "Through");
    through.keepOpen = true;

    section = "Extract";
    decorate(addSlider(
                 "Mask", "Extract Thickness", [this] { return extractThickness; },
                 [this](float v) {
                     if (std::isfinite(v)) extractThickness = v;
                 },
                 0.005f, 0.3f, "%.3f", true, false),
             "extract", "Thickness");
    // A preview piece: extracting again replaces it until Accept Extract.
    Command& extract = add(
        "Mask", "Extract New Subtool from Mask", nullptr, 0,
        [this] {
            // The preview this replaces, grown out of the model by its own
            // thickness, takes no part in the scale: the same settings give
            // the same piece again (unless the preview is the source).
            const int32_t preview = scene.extractPreviewShown();
            const float radius = radiusWithout(preview == scene.active ? -1 : preview);
            const int n = scene.extractPreview(extractThickness * radius, extractSmooth, extractDouble,
                                               extractTCorner, extractTBorder);
            setStatus(n != 0 ? "Extracted a piece of " + std::to_string(n) +
                                   " polygons as a new subtool. Change the settings and extract again to replace "
                                   "it, or press Accept Extract to keep it"
                             : std::string("Paint a mask first (hold Ctrl and drag), then extract"));
            updateScale();
        },
        nullptr);
    decorate(extract, "extract", "Extract");
    extract.help = "The masked part becomes a new subtool with this thickness: armour, clothes, straps";
}
