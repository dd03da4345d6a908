// Recorded strokes and the stroke text file.
//
// File: "daskolin strokes 1", then per stroke a `stroke` line (kind, radius,
// intensity, hardness, spacing, stroke kind, reverse, symX, symY, symZ,
// focal, liveMorv, colour, point count), an `alpha` line (a picture name or
// "none") and one `p` line per point (x y z pressure). Only these settings
// travel; everything else reads back at its default.
#pragma once

#include <string>
#include <vector>

#include "core/math.h"
#include "sculpt/brush.h"

struct StrokeRec
{
    BrushSettings settings;  // as given to the stroke's start
    std::vector<vec3> points;  // model space, start point first
    std::vector<float> pressures;  // one per point; a missing entry counts as 1
    vec3 up = {0, 1, 0};  // the view's up direction at the start
};

// The stroke text file for the list, in list order.
std::string strokesToText(const std::vector<StrokeRec>& strokes);

// Reads a stroke text file into `strokes` (emptied first). False with
// `message` set on failure; the list then holds the strokes read before the
// failing line.
bool strokesFromText(const std::string& text, std::vector<StrokeRec>& strokes, std::string& message);
