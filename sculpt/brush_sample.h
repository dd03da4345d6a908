// A brush's demonstration scene: a flat patch with a few scripted strokes of
// that brush on it, laid through the stroke engine.
#pragma once

#include "scene/scene.h"

// Empties the scene and fills it with the sample patch of brush kind `kind`
// (0..23; any other number lays the Standard row with brush kind 0): a
// resolution x resolution quad square of side 2 in y = 0, named after the
// brush, carrying the row's strokes and their undo steps. `liveMorv` is the
// LiveMorv switch of the brush's own strokes.
void brushSample(Scene& scene, int kind, int resolution, bool liveMorv);
