// Sculpt layers: the layer arithmetic and the helpers that the layer
// operations (Scene methods, layers.cpp and layer_stack.cpp), the Tool >
// Layers commands and the `layer` word share.
//
// A layer holds its change as per-point deltas at weight 1; the level's mesh
// always holds weight x deltas of every layer that fits. Colour and mask
// deltas take part only where their count equals the shape count (and the
// mesh's colour or mask count).
#pragma once

#include "core/mesh.h"
#include "scene/project.h"
#include "scene/records.h"
#include "scene/subtool.h"

// mesh += f x L: positions; colours (not clamped) and the mask (held to
// 0..1) where L and the mesh hold one per point. L holds one shape delta per
// point of the mesh.
void applyLayer(Mesh& mesh, const SculptLayer& L, float f);

struct Scene;

namespace layer {

// What the commands and the word say when a stack would pass the most
// layers a project file keeps (project::kMaxLayers).
constexpr const char* kFullText = "A subtool holds 999 layers at most";

// The active subtool when it has a current level, else null.
SubTool* layerTool(Scene& s);
// n is an index of t's layers.
bool isLayer(const SubTool& t, int32_t n);
// Layer i's weight on the mesh: 0 hidden, 1 shown and recording, else its
// intensity.
float weight(const SubTool& t, int32_t i);
// L belongs to t's current level and holds one shape delta per point of it.
bool fits(const SubTool& t, const SculptLayer& L);
// applyLayer on t's current level when L fits and f is not exactly 0.
void adjust(SubTool& t, const SculptLayer& L, float f);
// The kinds of change L holds, as bits (1 shape, 2 paint, 4 mask): some
// entry of that kind is not exactly 0.
unsigned kinds(const SculptLayer& L);
// How many kinds of change L holds, 0 to 3.
int kindCount(const SculptLayer& L);
// t's stack may grow by `more` layers and still be stored.
bool roomFor(const SubTool& t, int more);
// L's stored frame time, 0 when it is not a finite number.
float mddTime(const SculptLayer& L);
// The end of a layer change: the recording base renewed when a layer
// records, normals, the BVH refitted, the subtool marked changed.
void finish(SubTool& t);
// Drops the whole stack, selection, recording and its base: for a level
// replaced by new polygons the layers no longer fit.
void dropAll(SubTool& t);

}  // namespace layer
