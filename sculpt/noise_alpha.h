// A brush alpha drawn from the surface-noise pattern.
#pragma once

#include "ops/noise.h"
#include "sculpt/brushimg.h"

// A w x h alpha named "Noise" whose samples are 0.5 + 0.5 x the noise at
// (u, v, 0): u runs -1..1 across the pixel centres, v the same down the rows
// scaled by h / w, so the pattern stays square whatever the shape. Rows are
// worked out in parallel on large pictures. Sizes below 1 count as 1.
BrushImagePtr noiseAlpha(const NoiseSet& set, int w, int h);
