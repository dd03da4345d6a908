// The settings of one brush as a plain value, and the names and help texts
// of the brush and stroke kinds.
//
// Copying shares the three pictures and copies every curve; moving takes
// the pictures and curves over and leaves the source's empty. Curves are
// evenly sampled over [0, 1] (curveAt); fewer than two samples: not set.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math.h"
#include "ops/noise.h"
#include "sculpt/alpha_mods.h"
#include "sculpt/brushimg.h"

// Brush kinds.
enum BrushKind : int
{
    kBrushStandard = 0,
    kBrushMorv,
    kBrushMorvBuildup,
    kBrushInflate,
    kBrushBlob,
    kBrushCrease,
    kBrushPinch,
    kBrushFlatten,
    kBrushPolish,
    kBrushTrim,
    kBrushLayer,
    kBrushMagnify,
    kBrushSmooth,
    kBrushMove,
    kBrushSnakeHook,
    kBrushNudge,
    kBrushMask,
    kBrushPaint,
    kBrushPlanar,
    kBrushChisel,
    kBrushMorph,
    kBrushElastic,
    kBrushDisplace,
    kBrushProject,
};
constexpr int kBrushKindCount = 24;

// Stroke kinds.
enum StrokeKind : int
{
    kStrokeFreehand = 0,
    kStrokeDots,
    kStrokeDragOut,
    kStrokeDragAlong,
    kStrokeSpray,
    kStrokeColorSpray,
    kStrokeRing,
    kStrokeGrid,
};
constexpr int kStrokeKindCount = 8;

// Display name of brush kind 0..23, "?" outside; help sentence, "" outside.
const char* brushName(int kind);
const char* brushHelp(int kind);
// Display name of stroke kind 0..7, "?" outside; help sentence, "" outside.
const char* strokeName(int kind);
const char* strokeHelp(int kind);

struct BrushSettings
{
    int kind = 0;
    float radius = 0.25f;  // model units
    float intensity = 0.5f;  // 0..1
    float hardness = 0;  // 0..0.95; shapes the falloff while `falloff` is empty
    float spacing = 0.12f;  // gap between dabs, a part of the radius
    uint8_t reverse = 0;
    uint8_t symX = 1;
    uint8_t symY = 0;
    uint8_t symZ = 0;
    uint8_t mirror = 1;  // ">M<"
    uint8_t radial = 0;  // "(R) Radial"
    uint8_t localSym = 0;  // "Local Symmetry"
    int radialCount = 8;  // "Radial Count"; 2..64 are used
    uint8_t axesAll = 1;  // "Axes XYZ"
    uint8_t axisX = 1;
    uint8_t axisY = 1;
    uint8_t axisZ = 1;
    uint8_t backface = 1;  // "Backface Masking"
    uint8_t penSize = 0;  // "Pen Pressure: Size"
    uint8_t penIntensity = 1;  // "Pen Pressure: Intensity"
    vec3 color = {0.8f, 0.25f, 0.2f};
    uint8_t liveMorv = 0;
    float liveDetail = 0.7f;  // "LiveMorv Detail" 0..1
    float planarDepth = 0;  // "Planar Cut Depth", a part of the radius
    int strokeKind = 0;
    float focal = 0;  // "Focal Shift" -1..1
    BrushImagePtr alpha;  // working alpha: alphaSource after alphaMods
    BrushImagePtr texture;  // what the Paint brush lays
    float alphaTurn = 0;  // radians
    uint8_t oneGroup = 0;  // "Brush Stays in One Group"
    BrushImagePtr alphaSource;  // the alpha as picked
    AlphaMods alphaMods;
    uint8_t lazyMouse = 0;
    float lazyRadius = 1;  // brush radii
    float lazySmooth = 0.3f;
    float lazyStep = 0;  // 0 uses `spacing`
    float imbed = 0;  // -1..1
    uint8_t cavityMask = 0;
    float cavityIntensity = 0.5f;  // -1..1
    float backfaceIntensity = 1;  // 0..1
    uint8_t topological = 0;
    float topoRange = 0.5f;
    std::vector<float> falloff;  // middle (left) to rim (right)
    uint8_t directional = 0;
    float sprayPlacement = 0.9f;
    float sprayScale = 0.62f;
    float sprayColor = 0.25f;
    float sprayFlow = 1;
    int mRepeat = 8;  // "M Repeat"
    int sRepeat = 4;  // "S Repeat"
    uint8_t square = 1;
    uint8_t center = 1;
    uint8_t roll = 0;
    float rollDistance = 1;  // brush widths
    uint8_t lazyRelative = 1;
    int trackMode = 0;  // 0 off, 1 plane, 2 line, 3 spline, 4 path
    uint8_t snapToTrack = 1;
    float trackCurvature = 0.5f;

    // The brush parameter table's members (brushParams), named by key.
    uint8_t buildup = 1;
    uint8_t accuratesamples = 1;
    uint8_t constsamples = 0;
    uint8_t onsurface = 0;
    float samplesradius = 1.0f;
    float samplenormal = 1.0f;
    float sampleposition = 1.0f;
    float preserveedge = 0.0f;
    float stabilizeorientation = 0.0f;
    float stabilizedirection = 0.0f;
    float ortho = 0.0f;
    uint8_t depthmask = 0;
    float innerdepth = -1.0f;
    float outerdepth = 1.0f;
    std::vector<float> depthcurve;
    vec3 gravityDir = {0, -1, 0};  // "Gravity Direction"
    float gravitystrength = 0.0f;
    float elasticitystrength = 0.0f;
    float elasticityautoadjust = 0.0f;
    int elasticityautooff = 1000;
    float twistrate = 0.0f;
    float centrifugal = 0.0f;
    float twistradius = 1.0f;
    float spincenter = 0.0f;
    float spinangle = 0.0f;
    float spinrate = 0.0f;
    uint8_t accuratecurve = 0;
    uint8_t curvebypen = 0;
    int wrapmode = 1;
    std::vector<float> zerocurve;
    std::vector<float> pencurve;
    float brushmodifier = 0.0f;
    float strengthmultiplier = 1.0f;
    float tailsmooth = 0.0f;
    float speedpressure = 0.0f;
    float tilt = 0.0f;
    uint8_t constanttilt = 0;
    int trails = 1;
    float trailintensity = 0.7f;
    float trailvaperture = 1.0f;
    float trailhaperture = 1.0f;
    float trailgposition = 0.0f;
    float traillposition = 1.0f;
    float trailgorientation = 0.0f;
    float traillorientation = 0.0f;
    uint8_t directionalmask = 0;
    uint8_t colormask = 0;
    float directionalbypressure = 0.0f;
    float colormaskintensity = 1.0f;
    float topologicalsmooth = 0.0f;
    std::vector<float> directionalcurve;
    std::vector<float> cavitycurve;
    std::vector<float> backfacecurve;
    std::vector<float> colormaskcurve;
    uint8_t tabletuseglobal = 1;
    std::vector<float> pressuresizecurve;
    std::vector<float> pressureintensitycurve;
    std::vector<float> pressurecolorcurve;
    std::vector<float> pressuremodifiercurve;
    std::vector<float> pressureimbedcurve;
    int alphatile = 1;
    int morvpaintmode = 0;
    float aligntopath = 0.0f;
    float verticalaperture = 1.0f;
    float horizontalaperture = 1.0f;
    float smoothaltsize = 1.0f;
    float polishstrength = 0.0f;
    float weightstrength = 1.0f;
    int minconnectedpoints = 1;
    int weightedsmoothmode = 0;
    uint8_t livemorvuseglobal = 1;
    uint8_t livemorvadaptivesize = 1;
    uint8_t livemorvcombined = 0;
    float livemorvundivideratio = 0.3f;
    uint8_t usetablet = 1;
    float sizesensitivity = 1.0f;
    float intensitysensitivity = 1.0f;
    float colorsensitivity = 1.0f;
    float lazypressure = 0.0f;
    float tabletimbed = 0.0f;
    float colorgradient = 0.f;

    vec3 secondColor = {1, 1, 1};
    float alphaMid = 0;  // written by setBrushAlpha
    uint8_t brushNoiseOn = 0;  // "Brush Noise"
    NoiseSet brushNoise;
};
