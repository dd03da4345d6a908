// Alphas to geometry and back: a closed relief solid made from an alpha, and
// a new alpha made from the depth of the active subtool as a camera sees it.
#pragma once

#include "core/camera.h"
#include "core/mesh.h"
#include "sculpt/brushimg.h"

struct Scene;

// A relief solid over [-1, 1]^2: the alpha's heights (grey above 0.04, cut
// to that outline) raised toward +z up to `depth` (0.25 when not above 0),
// on a flat underside at z = 0 or, double-sided, a mirrored one, closed by
// walls. resolution: cells across, limited to 4..512. smooth: rounds of a
// 3 x 3 mean over the heights; below 1 the relief is a flat plateau. Named
// after the alpha with " Mesh"; no points or faces for an empty or black
// alpha.
Mesh alphaMesh(const BrushImage& alpha, int resolution, float depth, int smooth, bool doubleSided);

// A square picture ("Depth Grab", resolution limited to 16..1024 pixels
// across) of the distance to the active subtool's current level along the
// camera's rays: the nearest surface 1 x factor, the farthest 0.05 x factor
// (factor at least 0.01, grey at most 1), no hit 0. Rows run bottom-up: row
// 0 is the view's bottom row. Builds the level's BVH when it has none.
// Empty when there is no active subtool or it has no levels.
BrushImagePtr grabDepth(Scene& scene, const Camera& camera, int resolution, float factor);
