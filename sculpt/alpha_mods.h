// Alpha modifications: the settings that turn the alpha a brush picked into
// the working alpha its dabs use. The source picture is never changed; a
// modification always makes a new picture.
#pragma once

#include <cstdint>
#include <vector>

#include "sculpt/brushimg.h"

struct BrushSettings;

struct AlphaMods
{
    uint8_t flipH = 0;  // "Flip H"
    uint8_t flipV = 0;  // "Flip V"
    uint8_t inverse = 0;  // "Inverse"
    float blur = 0;  // "Blur"
    float noise = 0;  // "Noise"
    float intensity = 1;  // "Intensity"
    float contrast = 0;  // "Contrast"
    int tilesH = 1;  // "H Tiles"
    int tilesV = 1;  // "V Tiles"
    float noiseRadius = 1;  // "Noise Radius", in pixels
    float midValue = 0;  // "Mid Value"; decides alphaMid only
    float radialFade = 0;  // "Radial Fade"
    float seamless = 0;  // "Seamless"
    uint8_t maximize = 0;  // "Maximize Range"
    uint8_t antiAlias = 0;  // "Anti-Alias"
    uint8_t alphaSurface = 0;  // "Alpha Surface"; decides alphaMid only
    std::vector<float> curve;  // "Alpha Adjust Curve"

    // True when any setting that changes the picture is not neutral.
    bool any() const;
};

// A new picture with the modifications applied, or `source` itself when it
// is empty or nothing is to be done.
BrushImagePtr modifyAlpha(const BrushImagePtr& source, const AlphaMods& mods);
// The finishing steps (seamless, anti-alias, curve, maximize, radial fade)
// on a picture not yet shared; nothing for pictures under 2 pixels.
void alphaFinish(BrushImage& img, const AlphaMods& mods);
// Mean grey value; 0 for an empty picture.
float alphaMean(const BrushImage& img);
// Puts `source` on the brush as its picked alpha, builds the working alpha
// and its mid value.
void setBrushAlpha(BrushSettings& settings, const BrushImagePtr& source);
