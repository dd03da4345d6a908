/*
 * Turns brush and stroke kinds into the names and help sentences meant for display. Four constant
 * tables hold the texts, each in the order of its enum in sculpt/brush.h, and the kind itself is
 * the index. The lookups change no state and hand out pointers to string literals, which live as
 * long as the program, so callers neither copy nor free them.
 */
#include "sculpt/brush.h"

namespace
{

// Position is the only link to the enum: a kind inserted in BrushKind needs its name at the same
// place here and its help at the same place in kHelp. Too few entries would still compile and
// leave null pointers at the end.
const char* const kNames[kBrushKindCount] = {
    "Standard", "Morv",  "Morv Buildup", "Inflate", "Blob",   "Crease",  "Pinch",      "Flatten",
    "Polish",   "Trim",  "Layer",        "Magnify", "Smooth", "Move",    "Snake Hook", "Nudge",
    "Mask",     "Paint", "Planar",       "Chisel",  "Morph",  "Elastic", "Displace",   "Project",
};

// A sentence split over two literals is joined into one entry; a comma between the halves would
// make two and shift the help of the kinds after it.
const char* const kHelp[kBrushKindCount] = {
    "Pushes the surface out along its normal. Alt pushes in.",
    "Fills low spots up to a flat plane, like adding strips of morv.",
    "Morv with a hard edge that stacks up quickly.",
    "Swells every point out along its own normal.",
    "Soft, lumpy build-up.",
    "Cuts a sharp crease and pinches its edges together.",
    "Pulls points toward the stroke line. Good for sharp ridges.",
    "Presses the surface onto a flat plane.",
    "Gentle flatten for planing hard surfaces.",
    "Shaves off whatever sticks out above the plane.",
    "Raises a single even layer no matter how many times you pass.",
    "Pushes points away from the stroke and swells them.",
    "Relaxes bumps. Hold Shift with any brush to smooth.",
    "Drags a patch of the surface with the cursor.",
    "Pulls out long shapes that follow the cursor.",
    "Slides points along the surface.",
    "Paints a mask that protects the surface. Hold Ctrl with any brush.",
    "Paints color straight on the surface (MorvPaint).",
    "Cuts a dead-flat facet. The plane is set where the stroke starts and stays fixed, for armor plates and stone.",
    "Cuts a sharp V-shaped groove with clean walls, for panel lines and carved ornament. Alt raises a sharp ridge.",
    "Brushes the surface back toward the stored morph target. Store one first (Tool > Morph Target).",
    "Pulls a part of the model like Move, and spreads the pull through the surface so the detail on it keeps its "
    "shape.",
    "Swells the surface along the directions it had when the stroke began, so the detail on it rides up unchanged. Alt "
    "sinks it.",
    "Brings the surface onto the nearest other visible subtool, like cloth pressed onto a form.",
};

}  // namespace

const char* brushName(int kind)
{
    // The cast folds both range checks into one: -1 becomes 4294967295, which is not below 24, so
    // negative kinds get the fallback too.
    return unsigned(kind) < unsigned(kBrushKindCount) ? kNames[kind] : "?";
}

const char* brushHelp(int kind)
{
    return unsigned(kind) < unsigned(kBrushKindCount) ? kHelp[kind] : "";
}

const char* strokeName(int kind)
{
    static const char* const names[kStrokeKindCount] = {
        "Freehand", "Dots", "Drag Out", "Drag Along", "Spray", "Color Spray", "Ring", "Grid",
    };
    return unsigned(kind) < unsigned(kStrokeKindCount) ? names[kind] : "?";
}

const char* strokeHelp(int kind)
{
    // Has to keep the order of StrokeKind, as the names in strokeName do.
    static const char* const help[kStrokeKindCount] = {
        "Evenly spaced dabs along the stroke (Spacing sets the gap)",
        "A dab wherever the cursor is: fast strokes leave dots",
        "One dab: press, then drag out to size it and turn it. For alphas and textures",
        "One dab that follows the cursor until you let go: place an alpha exactly",
        "Dabs of different sizes strewn round the stroke",
        "Spray whose dabs each take a color of their own near the brush color (with the Paint brush)",
        "Press, then drag: dabs set in a ring round where you pressed (M Repeat sets how many)",
        "Press, then drag: dabs set in rows and columns (M Repeat across, S Repeat down)",
    };
    return unsigned(kind) < unsigned(kStrokeKindCount) ? help[kind] : "";
}
