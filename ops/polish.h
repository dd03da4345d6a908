// Morv Polish: flat stretches of a surface evened out, its edges kept or
// sharpened.
#pragma once

#include "core/mesh.h"

// The Morv Polish parameters: the edge angle in degrees, how much edges are
// sharpened and the stretches between evened out, how far each reaches, and
// how much edge and other points are puffed out (above 0) or drawn in.
struct MorvPolishSet
{
    float maxAngle = 25;
    float sharp = 0.3f;
    float soft = 0.5f;
    float rsharp = 1;
    float rsoft = 1;
    float edge = 0;
    float surface = 0;
};

namespace ops {

// True when every value of the set is a finite number.
bool polishUsable(const MorvPolishSet& set);

// Polishes the mesh in place: points where the surface turns sharper than
// maxAngle are edge points; the others move towards their neighbours, edge
// points away from the edge's own smoothing, both then along their normals
// by `edge` / `surface` hundredths of the bounding diagonal; masked points
// keep their start in proportion. Needs complete attribute arrays and
// current adjacency; leaves normals recomputed and the BVH refitted. False,
// with the mesh untouched, when a value of the set is not finite.
bool polishMesh(Mesh& mesh, const MorvPolishSet& set);

}  // namespace ops
