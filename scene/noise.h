// Laying surface noise on a mesh; the Scene operations that show, take off
// and bake it are declared in scene/scene.h.
#pragma once

#include "core/mesh.h"
#include "ops/noise.h"
#include "scene/records.h"

// Lays the noise of `set` on the mesh as it is and records what it did in
// the layer (offsets, and the colours before the blend when the blend is not
// 0); leaves the layer's on, level and settings alone. smoothing (0..1)
// evens out the bump directions in up to eight passes. The caller
// recomputes normals and refits the BVH.
void noiseFill(Mesh& mesh, NoiseLayer& layer, const NoiseSet& set, float smoothing);
