/*
 * Describes the tunable brush settings as one table of rows, and finds, reads, writes and resets
 * them through it, so that callers need no code per setting. A row couples texts, a range and a
 * display scale with a pointer to a BrushSettings member. The table is built once, on first use,
 * and shared from then on. Numbers pass through the get and set calls in shown units and are
 * stored in the field's own units; a curve does not fit in one float, so of these functions only
 * the reset touches curves.
 */
#include "sculpt/brush_params.h"

#include <algorithm>
#include <cmath>

namespace
{

// Fills in the columns common to all rows. The four overloads below call this one first and then
// set the one member pointer that fits their field. The bounds mn and mx are in the field's own
// units, not in shown ones: preserveedge has 0 to 1 with scale 100, so its shown values run from 0
// to 100.
BrushParam row(const char* key, const char* group, const char* label, const char* help, int kind, float mn, float mx,
               float scale)
{
    BrushParam p;
    p.key = key;
    p.group = group;
    p.label = label;
    p.help = help;
    p.kind = kind;
    p.min = mn;
    p.max = mx;
    // For float rows the shown value is the stored value times this. The table uses 1 for values
    // shown as stored, such as degrees, and 100 for fractions shown in hundredths: a stored 0.7
    // reads as 70.
    p.scale = scale;
    return p;
}

// The type of the last argument picks the overload: &BrushSettings::samplesradius points to a
// float member, so its row gets floatField. Such a pointer names a place in any BrushSettings, not
// in one object, which lets a single row serve every brush.
BrushParam row(const char* key, const char* group, const char* label, const char* help, int kind, float mn, float mx,
               float scale, float BrushSettings::*field)
{
    BrushParam p = row(key, group, label, help, kind, mn, mx, scale);
    p.floatField = field;
    return p;
}

// Switches are uint8_t in BrushSettings, not bool, and a pointer to a uint8_t member does not
// convert to one of another type, so they need this overload of their own.
BrushParam row(const char* key, const char* group, const char* label, const char* help, int kind, float mn, float mx,
               float scale, uint8_t BrushSettings::*field)
{
    BrushParam p = row(key, group, label, help, kind, mn, mx, scale);
    p.boolField = field;
    return p;
}

// Whole numbers, such as trails or wrapmode. The range still arrives as float; brushParamSet cuts
// the bounds to whole numbers before using them, and the scale plays no part for this kind.
BrushParam row(const char* key, const char* group, const char* label, const char* help, int kind, float mn, float mx,
               float scale, int BrushSettings::*field)
{
    BrushParam p = row(key, group, label, help, kind, mn, mx, scale);
    p.intField = field;
    return p;
}

// Curve rows carry a range and a scale like the others, but the get and set functions do not use
// them, since a curve is no single number. Only resetBrushParams goes through curveField here.
BrushParam row(const char* key, const char* group, const char* label, const char* help, int kind, float mn, float mx,
               float scale, std::vector<float> BrushSettings::*field)
{
    BrushParam p = row(key, group, label, help, kind, mn, mx, scale);
    p.curveField = field;
    return p;
}

// A new setting needs a member with its default in BrushSettings and one row here; lookup, get,
// set and reset then work for it without further code. The kind must match the member's type:
// kParamBool for uint8_t, kParamInt for int, kParamFloat for float, kParamCurve for a vector.
// Nothing checks this, and the other functions choose the member pointer by kind alone.
std::vector<BrushParam> makeTable()
{
    // Keys are written in lower case without spaces, hyphens or underscores, because brushParam
    // compares them as they stand. A key used again further down would never be found, as the
    // first match wins. Each default in BrushSettings lies inside its row's range; one outside
    // would be clamped by the reset and so not restored. Rows of one group stand next to each
    // other.
    return {
        row("buildup", "Samples", "Buildup",
            "The brush reads the surface as the stroke changes it. Off: it reads the surface as it was when the stroke "
            "began, so the stroke does not climb onto itself",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::buildup),
        row("accuratesamples", "Samples", "Accurate Samples",
            "Every point under the brush is read to find the surface's direction. Off: every third, which is faster on "
            "dense models and a little rougher",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::accuratesamples),
        row("constsamples", "Samples", "Constant Samples",
            "The surface is read over the same area however hard the pen presses. Off: the area shrinks with the brush",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::constsamples),
        row("onsurface", "Samples", "On Surface",
            "Every dab is set on the surface. Off: dabs between two cursor positions lie on the straight line between "
            "them",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::onsurface),
        row("samplesradius", "Samples", "Samples Radius",
            "How much of the brush size is read to find the surface's direction and height (1 = the whole brush)",
            kParamFloat, 0.1f, 2.0f, 1.0f, &BrushSettings::samplesradius),
        row("samplenormal", "Samples", "Sample Normal",
            "How much the brush follows the direction of the surface under the whole brush (1) and how much only the "
            "spot under the cursor (0)",
            kParamFloat, 0.0f, 1.0f, 1.0f, &BrushSettings::samplenormal),
        row("sampleposition", "Samples", "Sample Position",
            "How much the brush works from the average height under the whole brush (1) and how much from the spot "
            "under the cursor (0)",
            kParamFloat, 0.0f, 1.0f, 1.0f, &BrushSettings::sampleposition),
        row("preserveedge", "Samples", "Preserve Edge",
            "Flatten, Polish, Trim and Smooth leave sharp edges alone this much", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::preserveedge),
        row("stabilizeorientation", "Samples", "Stabilize Orientation",
            "The brush's direction is averaged over the dabs before: less wobble on rough surfaces", kParamFloat, 0.0f,
            1.0f, 100.0f, &BrushSettings::stabilizeorientation),
        row("stabilizedirection", "Samples", "Stabilize Direction",
            "The stroke's direction is averaged over the dabs before: alphas and rolled strokes turn more slowly",
            kParamFloat, 0.0f, 1.0f, 100.0f, &BrushSettings::stabilizedirection),
        row("ortho", "Samples", "Ortho", "The brush's direction is squared up against the way the stroke is going",
            kParamFloat, 0.0f, 1.0f, 100.0f, &BrushSettings::ortho),
        row("depthmask", "Depth", "Depth Mask",
            "The brush only works on points between the Inner Depth below the surface and the Outer Depth above it",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::depthmask),
        row("innerdepth", "Depth", "Inner Depth",
            "Depth Mask: how far below the surface under the brush points are still worked on (-1 = a whole brush "
            "radius)",
            kParamFloat, -1.0f, 0.0f, 1.0f, &BrushSettings::innerdepth),
        row("outerdepth", "Depth", "Outer Depth",
            "Depth Mask: how far above the surface under the brush points are still worked on (1 = a whole brush "
            "radius; 0 = peaks are left alone)",
            kParamFloat, 0.0f, 1.0f, 1.0f, &BrushSettings::outerdepth),
        row("depthcurve", "Depth", "Depth Curve",
            "Depth Mask: how the brush fades from the surface (left) to the Inner or Outer Depth (right)", kParamCurve,
            0.0f, 1.0f, 100.0f, &BrushSettings::depthcurve),
        row("gravitystrength", "Depth", "Gravity Strength",
            "Every dab also pulls the morv in the Gravity Direction this much", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::gravitystrength),
        row("elasticitystrength", "Elasticity", "Elasticity Strength",
            "Move, Snake Hook and Elastic spread the pull through the surface so the detail on it keeps its shape",
            kParamFloat, 0.0f, 1.0f, 100.0f, &BrushSettings::elasticitystrength),
        row("elasticityautoadjust", "Elasticity", "Elasticity Auto Adjust",
            "Elasticity weakens as the stroke comes back toward where it began", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::elasticityautoadjust),
        row("elasticityautooff", "Elasticity", "Elasticity Auto Off",
            "With more than this many thousand points under the brush elasticity is left out and the brush works as "
            "plain Move, to stay fast (0 = never)",
            kParamInt, 0.0f, 20000.0f, 1.0f, &BrushSettings::elasticityautooff),
        row("twistrate", "Twist", "Twist Rate",
            "Every dab also turns the morv under the brush round the brush's middle", kParamFloat, -1.0f, 1.0f, 100.0f,
            &BrushSettings::twistrate),
        row("centrifugal", "Twist", "Centrifugal",
            "While twisting, the morv is flung outward (above 0) or drawn in (below 0)", kParamFloat, -1.0f, 1.0f,
            100.0f, &BrushSettings::centrifugal),
        row("twistradius", "Twist", "Twist Radius", "How much of the brush twists", kParamFloat, 0.1f, 1.0f, 100.0f,
            &BrushSettings::twistradius),
        row("spincenter", "Orientation", "Spin Center",
            "The alpha circles round the stroke this far from its middle, in brush radii", kParamFloat, 0.0f, 1.0f,
            100.0f, &BrushSettings::spincenter),
        row("spinangle", "Orientation", "Spin Angle", "The alpha starts turned by this many degrees", kParamFloat, 0.0f,
            360.0f, 1.0f, &BrushSettings::spinangle),
        row("spinrate", "Orientation", "Spin Rate",
            "How many times the alpha turns for every brush width the stroke travels", kParamFloat, -10.0f, 10.0f, 1.0f,
            &BrushSettings::spinrate),
        row("accuratecurve", "Curve", "Accurate Curve",
            "The falloff curve is followed as a smooth curve through its handles. Off: straight lines between them "
            "(faster)",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::accuratecurve),
        row("wrapmode", "Curve", "Wrap Mode",
            "Above 1 every dab is repeated this many times across and up the model, wrapping round its edges: for "
            "patterns that tile",
            kParamInt, 1.0f, 8.0f, 1.0f, &BrushSettings::wrapmode),
        row("curvebypen", "Curve", "Curve By Pen",
            "A light touch uses the Zero Curve and a hard press the falloff curve; the Pen Curve sets how one turns "
            "into the other",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::curvebypen),
        row("zerocurve", "Curve", "Zero Curve",
            "Curve By Pen: the falloff from the middle of the brush to its rim at the lightest touch", kParamCurve,
            0.0f, 1.0f, 100.0f, &BrushSettings::zerocurve),
        row("pencurve", "Curve", "Pen Curve",
            "Curve By Pen: how far the brush has gone over from the Zero Curve (bottom) to the falloff curve (top), "
            "from light pressure (left) to hard (right)",
            kParamCurve, 0.0f, 1.0f, 100.0f, &BrushSettings::pencurve),
        row("brushmodifier", "Modifiers", "Brush Modifier",
            "A second effect on top of the brush. Standard: pinches (above 0) or swells (below 0). Other brushes: "
            "raises or lowers",
            kParamFloat, -1.0f, 1.0f, 100.0f, &BrushSettings::brushmodifier),
        row("strengthmultiplier", "Modifiers", "Strength Multiplier", "The brush's strength is multiplied by this",
            kParamFloat, 0.1f, 4.0f, 1.0f, &BrushSettings::strengthmultiplier),
        row("tailsmooth", "Modifiers", "Tail Smooth", "The stroke is smoothed a little way behind the brush as it goes",
            kParamFloat, 0.0f, 1.0f, 100.0f, &BrushSettings::tailsmooth),
        row("speedpressure", "Modifiers", "Speed Pressure",
            "A fast stroke presses lighter and a slow one harder, as if by pen pressure", kParamFloat, 0.0f, 1.0f,
            100.0f, &BrushSettings::speedpressure),
        row("tilt", "Modifiers", "Tilt Brush",
            "The dab is tilted by this many degrees along the stroke, so that one dab overlaps the next like scales",
            kParamFloat, -90.0f, 90.0f, 1.0f, &BrushSettings::tilt),
        row("constanttilt", "Modifiers", "Constant Tilt",
            "The tilt keeps the direction the stroke began in. Off: it follows the stroke", kParamBool, 0.0f, 1.0f,
            1.0f, &BrushSettings::constanttilt),
        row("trails", "Modifiers", "Trails",
            "Above 1 the brush drags this many copies of itself behind it along the stroke", kParamInt, 1.0f, 50.0f,
            1.0f, &BrushSettings::trails),
        row("trailintensity", "Modifiers", "Trail Intensity",
            "Trails: each copy is this much as strong as the one before it", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::trailintensity),
        row("trailvaperture", "Modifiers", "Trail V Aperture",
            "Trails: each copy is this much as tall as the one before it", kParamFloat, 0.1f, 1.0f, 100.0f,
            &BrushSettings::trailvaperture),
        row("trailhaperture", "Modifiers", "Trail H Aperture",
            "Trails: each copy is this much as wide as the one before it", kParamFloat, 0.1f, 1.0f, 100.0f,
            &BrushSettings::trailhaperture),
        row("trailgposition", "Modifiers", "Trail G Position",
            "Trails: every copy is set off to the side by this much, in brush radii", kParamFloat, -2.0f, 2.0f, 100.0f,
            &BrushSettings::trailgposition),
        row("traillposition", "Modifiers", "Trail L Position",
            "Trails: the gap from one copy to the next, in brush radii", kParamFloat, 0.1f, 4.0f, 100.0f,
            &BrushSettings::traillposition),
        row("trailgorientation", "Modifiers", "Trail G Orientation",
            "Trails: every copy is turned by this many degrees", kParamFloat, -180.0f, 180.0f, 1.0f,
            &BrushSettings::trailgorientation),
        row("traillorientation", "Modifiers", "Trail L Orientation",
            "Trails: each copy is turned this many degrees more than the one before it", kParamFloat, -180.0f, 180.0f,
            1.0f, &BrushSettings::traillorientation),
        row("directionalmask", "Auto Masking", "Directional Mask",
            "Only the half of the brush that faces the way the stroke is going works: an alpha is laid without "
            "smearing over what was just made",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::directionalmask),
        row("directionalbypressure", "Auto Masking", "Directional By Pressure",
            "Pressing harder lets the back half of the brush work again", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::directionalbypressure),
        row("directionalcurve", "Auto Masking", "Directional Mask Curve",
            "Directional Mask: the brush's strength from its back edge (left) to its front edge (right)", kParamCurve,
            0.0f, 1.0f, 100.0f, &BrushSettings::directionalcurve),
        row("cavitycurve", "Auto Masking", "Cavity Mask Curve",
            "Cavity Mask: how much is masked (up) from flat ground (left) to the deepest grooves (right)", kParamCurve,
            0.0f, 1.0f, 100.0f, &BrushSettings::cavitycurve),
        row("backfacecurve", "Auto Masking", "Backface Mask Curve",
            "Backface masking: the brush's strength from points that face straight away (left) to points that face you "
            "(right)",
            kParamCurve, 0.0f, 1.0f, 100.0f, &BrushSettings::backfacecurve),
        row("colormask", "Auto Masking", "Color Mask",
            "The painted color masks the brush: dark paint is left alone, light paint is worked on", kParamBool, 0.0f,
            1.0f, 1.0f, &BrushSettings::colormask),
        row("colormaskintensity", "Auto Masking", "Color Mask Intensity",
            "How strongly Color Mask holds the brush back", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::colormaskintensity),
        row("colormaskcurve", "Auto Masking", "Color Mask Curve",
            "Color Mask: how much is masked (up) from black paint (left) to white (right)", kParamCurve, 0.0f, 1.0f,
            100.0f, &BrushSettings::colormaskcurve),
        row("topologicalsmooth", "Auto Masking", "Topological Smooth",
            "Topological: the brush fades out over this many brush radii where its reach along the surface ends",
            kParamFloat, 0.0f, 3.0f, 1.0f, &BrushSettings::topologicalsmooth),
        row("tabletuseglobal", "Tablet Pressure", "Tablet Use Global",
            "This brush answers to pen pressure as Preferences > Tablet says. Off: it uses its own five curves below",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::tabletuseglobal),
        row("pressuresizecurve", "Tablet Pressure", "Pressure Size Curve",
            "The brush's size (up) from the lightest touch (left) to the hardest press (right)", kParamCurve, 0.0f,
            1.0f, 100.0f, &BrushSettings::pressuresizecurve),
        row("pressureintensitycurve", "Tablet Pressure", "Pressure Intensity Curve",
            "The brush's strength (up) from the lightest touch (left) to the hardest press (right)", kParamCurve, 0.0f,
            1.0f, 100.0f, &BrushSettings::pressureintensitycurve),
        row("pressurecolorcurve", "Tablet Pressure", "Pressure Color Curve",
            "How strongly the brush paints or masks (up) from the lightest touch (left) to the hardest press (right)",
            kParamCurve, 0.0f, 1.0f, 100.0f, &BrushSettings::pressurecolorcurve),
        row("pressuremodifiercurve", "Tablet Pressure", "Pressure Modifier Curve",
            "How much of the Brush Modifier is used (up) from the lightest touch (left) to the hardest press (right)",
            kParamCurve, 0.0f, 1.0f, 100.0f, &BrushSettings::pressuremodifiercurve),
        row("pressureimbedcurve", "Tablet Pressure", "Pressure Imbed Curve",
            "How much deeper the brush works (up) from the lightest touch (left) to the hardest press (right)",
            kParamCurve, 0.0f, 1.0f, 100.0f, &BrushSettings::pressureimbedcurve),
        row("alphatile", "Alpha and Texture", "Alpha Tile",
            "The alpha is repeated this many times across and up the brush", kParamInt, 1.0f, 16.0f, 1.0f,
            &BrushSettings::alphatile),
        row("aligntopath", "Alpha and Texture", "Align To Path",
            "The alpha turns to follow the way the stroke is going, this strictly", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::aligntopath),
        row("verticalaperture", "Alpha and Texture", "Vertical Aperture",
            "The alpha fades out toward its top and bottom edges; lower fades sooner", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::verticalaperture),
        row("horizontalaperture", "Alpha and Texture", "Horizontal Aperture",
            "The alpha fades out toward its left and right edges; lower fades sooner", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::horizontalaperture),
        row("morvpaintmode", "Alpha and Texture", "MorvPaint Mode",
            "How the Paint brush lays color on what is there: 0 covers it, 1 keeps its light and dark and changes the "
            "hue, 2 multiplies, 3 only lightens, 4 only darkens",
            kParamInt, 0.0f, 4.0f, 1.0f, &BrushSettings::morvpaintmode),
        row("smoothaltsize", "Smooth Brush Modifiers", "Smooth Alt Size",
            "The brush is this many times its size while Shift smooths", kParamFloat, 0.1f, 5.0f, 1.0f,
            &BrushSettings::smoothaltsize),
        row("minconnectedpoints", "Smooth Brush Modifiers", "Min Connected Points",
            "Smooth only moves points joined to at least this many others, so loose ends and corners stay", kParamInt,
            1.0f, 12.0f, 1.0f, &BrushSettings::minconnectedpoints),
        row("polishstrength", "Smooth Brush Modifiers", "Polish Strength",
            "Smoothing that keeps the form: after evening the surface out, this much of the height it lost is put back",
            kParamFloat, 0.0f, 1.0f, 100.0f, &BrushSettings::polishstrength),
        row("weightedsmoothmode", "Smooth Brush Modifiers", "Weighted Smooth Mode",
            "How Smooth evens the surface: 0 standard, 1 stronger, 2 more where many polygons meet, 3 as subdividing "
            "does, 4 along the stroke only, 5 across the stroke only, 6 polygroup borders stay, 7 creased edges stay, "
            "8 points slide along the surface only, 9 polygroup borders only slide along themselves",
            kParamInt, 0.0f, 9.0f, 1.0f, &BrushSettings::weightedsmoothmode),
        row("weightstrength", "Smooth Brush Modifiers", "Weight Strength",
            "Weighted Smooth Mode 6, 7 and 9: how firmly the borders are held", kParamFloat, 0.0f, 1.0f, 100.0f,
            &BrushSettings::weightstrength),
        row("livemorvuseglobal", "LiveMorv", "LiveMorv Use Global",
            "This brush uses the LiveMorv detail set in the Stroke palette. Off: its own settings below", kParamBool,
            0.0f, 1.0f, 1.0f, &BrushSettings::livemorvuseglobal),
        row("livemorvadaptivesize", "LiveMorv", "LiveMorv Adaptive Size",
            "The new polygons are sized by the brush: a small brush adds small polygons. Off: they are the same size "
            "whatever the brush size",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::livemorvadaptivesize),
        row("livemorvcombined", "LiveMorv", "LiveMorv Combined",
            "After each LiveMorv stroke, triangles under it that are smaller than the detail needs are joined up "
            "again, so going over fine morv with a big brush thins it out. For models up to 600,000 polygons; it is a "
            "second undo step",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::livemorvcombined),
        row("livemorvundivideratio", "LiveMorv", "LiveMorv UnDivide Ratio",
            "LiveMorv Combined: triangles with an edge shorter than this part of the wanted size are joined up (higher "
            "takes more away)",
            kParamFloat, 0.0f, 1.0f, 100.0f, &BrushSettings::livemorvundivideratio),
        row("usetablet", "Tablet", "Use Tablet", "Pen pressure is used. Off: every stroke is at full pressure",
            kParamBool, 0.0f, 1.0f, 1.0f, &BrushSettings::usetablet),
        row("sizesensitivity", "Tablet", "Size Sensitivity",
            "How quickly the brush reaches full size as the pen presses harder", kParamFloat, 0.1f, 4.0f, 1.0f,
            &BrushSettings::sizesensitivity),
        row("intensitysensitivity", "Tablet", "Intensity Sensitivity",
            "How quickly the brush reaches full strength as the pen presses harder", kParamFloat, 0.1f, 4.0f, 1.0f,
            &BrushSettings::intensitysensitivity),
        row("colorsensitivity", "Tablet", "Color Sensitivity",
            "How quickly painting and masking reach full strength as the pen presses harder", kParamFloat, 0.1f, 4.0f,
            1.0f, &BrushSettings::colorsensitivity),
        row("lazypressure", "Tablet", "Lazy Pressure", "Pen pressure is evened out over the last moments of the stroke",
            kParamFloat, 0.0f, 1.0f, 100.0f, &BrushSettings::lazypressure),
        row("tabletimbed", "Tablet", "Tablet Imbed", "Pressing harder makes the brush work this much deeper",
            kParamFloat, 0.0f, 1.0f, 100.0f, &BrushSettings::tabletimbed),
        row("colorgradient", "Tablet", "Color Gradient",
            "A light touch paints the second color and a hard press the main color, blended this much", kParamFloat,
            0.0f, 1.0f, 100.0f, &BrushSettings::colorgradient),
    };
}

}  // namespace

const std::vector<BrushParam>& brushParams()
{
    // A local static is built at the first call, once even if several threads arrive together.
    // Being const, the table never grows or moves, so references and pointers to its rows stay
    // valid until the program shuts down.
    static const std::vector<BrushParam> table = makeTable();
    return table;
}

// Folds a name to the form used for keys: capitals become small, and spaces, hyphens and
// underscores drop out, so "Live-Morv Use_Global" gives "livemorvuseglobal". Other characters pass
// through, digits and punctuation included. Text that is empty or holds only separators gives an
// empty string.
std::string paramKey(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        if (c == ' ' || c == '-' || c == '_')
            continue;
        // Only the 26 ASCII capitals are changed, so the locale has no say and the bytes of other
        // UTF-8 characters stay as they are. The sum is an int, hence the cast: 'M' is 12 past 'A'
        // and becomes 'm', 12 past 'a'.
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// Finds a row by key or label, whatever the capitals and separators. Both are tried because they
// can differ: "Constant Samples" folds to "constantsamples" while its key is "constsamples", and
// either leads to the same row. The pointer refers into the shared table, so the caller must not
// delete it. Unknown or empty text gives nullptr, to be checked before the row is passed on.
const BrushParam* brushParam(const std::string& text)
{
    std::string k = paramKey(text);
    // The label is folded only when the key differs, but that still builds new strings for each
    // row passed over. Code that needs a row often does better to keep the pointer than to look it
    // up again.
    for (const BrushParam& p : brushParams())
        if (k == p.key || k == paramKey(p.label))
            return &p;
    return nullptr;
}

// Returns the setting in shown units, the counterpart of brushParamSet. Nothing is limited here,
// so a field written directly with a value outside its range comes back outside it. A curve row
// gives 0, just as a number at 0 does; row.kind tells them apart.
float brushParamGet(const BrushSettings& settings, const BrushParam& row)
{
    switch (row.kind)
    {
    // Any nonzero byte counts as on, so the result is exactly 1 or 0 even if the field holds
    // another number.
    case kParamBool: return settings.*row.boolField ? 1.0f : 0.0f;
    // The member is picked first and multiplied after: preserveedge stored as 0.35 with scale 100
    // gives 35.
    case kParamFloat: return settings.*row.floatField * row.scale;
    // A float holds whole numbers exactly up to 16777216, far above 20000, the largest
    // whole-number bound in the table, so nothing is lost within the ranges.
    case kParamInt: return float(settings.*row.intField);
    default: return 0.0f;
    }
}

// Takes a number in shown units, brings it into the row's range and stores it. True means that
// something was stored, not that x was taken as given: a value beyond the range is clamped and
// still reports true. False means the settings are untouched, because of a number that is not
// finite, a curve row or an unknown kind.
bool brushParamSet(BrushSettings& settings, const BrushParam& row, float x)
{
    // Has to come before the limits. Infinity would be clamped to a bound, and NaN would end up as
    // the lower bound, because fmax returns its other argument when one is NaN; both would then
    // pass for valid input.
    if (!std::isfinite(x))
        return false;
    switch (row.kind)
    {
    // The threshold is exclusive: 0.5 itself is off, and so are negative numbers.
    case kParamBool: settings.*row.boolField = x > 0.5f ? 1 : 0; return true;
    // Halves round away from zero, so 2.5 becomes 3. The scale is left out here just as in
    // brushParamGet, which keeps reading and writing in step.
    case kParamInt:
    {
        // Limit in floating point, then convert: the result always fits.
        double v = std::round(double(x));
        // Cutting the bounds to whole numbers keeps v whole through both limits, so the conversion
        // to int drops nothing. For alphatile, 1 to 16, an x of 0.4 rounds to 0 and is raised to
        // 1; for elasticityautooff, 25000 comes down to 20000.
        v = std::fmax(v, std::trunc(double(row.min)));
        v = std::fmin(v, std::trunc(double(row.max)));
        settings.*row.intField = int(v);
        return true;
    }
    case kParamFloat:
    {
        // The range is in stored units, so the scale has to come off before the limits. For
        // twistrate, -1 to 1 with scale 100, an x of -250 becomes -2.5 and is stored as -1.
        // Clamping first would turn 50 into 1 and then into 0.01.
        float v = x / row.scale;
        // A finite x can still overflow here if a row has a scale of 0 or far below 1. The table
        // itself uses only 1 and 100.
        if (!std::isfinite(v))
            return false;
        // Values are held at the ends, not wrapped round: a spinangle of 400 is stored as 360, not
        // 40.
        settings.*row.floatField = std::fmin(std::fmax(v, row.min), row.max);
        return true;
    }
    // One number cannot describe a curve, so a curve row is refused and its vector stays as it
    // was.
    default: return false;
    }
}

// Puts the settings that have a row back to their defaults. Members without one, such as radius,
// the symmetry switches, falloff, gravityDir and the pictures, keep their values, so this is not
// the same as assigning a fresh BrushSettings.
void resetBrushParams(BrushSettings& settings)
{
    // Takes the defaults from the member initializers in BrushSettings, so a default changed there
    // changes the reset as well.
    static const BrushSettings defaults;
    // Rows other than curves go through the get and set pair, out to shown units and back: a
    // trailintensity of 0.7 reads as about 70 and is divided by 100 again. The result of the set
    // is not looked at, since the defaults are finite and these kinds are accepted.
    for (const BrushParam& row : brushParams())
    {
        // Curves are handled apart because brushParamSet refuses them. An empty curve counts as
        // not set, and the curve members start out empty, so clearing restores the default.
        if (row.kind == kParamCurve)
            (settings.*row.curveField).clear();
        else
            brushParamSet(settings, row, brushParamGet(defaults, row));
    }
}
