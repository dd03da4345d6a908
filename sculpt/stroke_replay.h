// Transformed copies of stroke records. A record without points, or an
// argument that is not finite, gives an unchanged copy.
#pragma once

#include "core/math.h"
#include "sculpt/stroke_rec.h"

// Every point moved by `offset`.
StrokeRec strokeMoved(const StrokeRec& rec, vec3 offset);
// Scaled about the first point by `factor` limited to [0.05, 20]; the brush
// radius scales with it.
StrokeRec strokeScaled(const StrokeRec& rec, float factor);
// Turned right-handedly by `angle` radians about `axis` through the first
// point; `up` turns with it. An axis shorter than 1e-6 turns nothing.
StrokeRec strokeTurned(const StrokeRec& rec, vec3 axis, float angle);
