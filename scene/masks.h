// The masks module: the mask mix every computed mask goes through, the
// finishing blur, the two cavity measures (also used by the stroke engine)
// and the blur pass shared by the mask operations.
//
// All of them act on a subtool's current level and record no undo step:
// their callers have done that.
#pragma once

#include <vector>

#include "core/mesh.h"

struct Scene;
struct SubTool;

// Puts `values` (one per point of t's current level, each limited to 0..1)
// into the level's mask under the scene's strength S and blend B (both
// limited to 0..1): m' = m + (v S - m) B, limited to 0..1. Raises the
// point-attributes flag; returns the points whose mask ends above 0.001.
// Non-finite values count as 0.
int putMask(Scene& scene, SubTool& t, const std::vector<float>& values);

// `passes` blur passes over `values`, then putMask.
int finishMask(Scene& scene, SubTool& t, std::vector<float>& values, int passes);

// Cavity of point i: the offset of its neighbours' centre from it along its
// normal over the mean edge length; positive in hollows; 0 without
// neighbours or for edges below 1e-12.
float cavityAt(const Mesh& mesh, int i);
// The same over the neighbours and their neighbours (i itself left out; a
// second-ring point counts once for every neighbour that reaches it).
float cavityWide(const Mesh& mesh, int i);

namespace masks {

// One blur pass: out[i] = (in[i] + sum of in over i's neighbours) /
// (neighbour count + 1); a point without neighbours keeps its value.
// `out` is resized; `in` and `out` must differ.
void blurPass(const Mesh& m, const std::vector<float>& in, std::vector<float>& out);

// Raises t's point-attributes flag so the display uploads the mask again.
void noteMaskChanged(SubTool& t);

// Points whose mask is above `above` (0.001: masked at all).
int maskedCount(const std::vector<float>& mask, float above = 0.001f);

}  // namespace masks
