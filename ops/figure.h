// The mannequin: a standing human body of 7.5 heads, built from capsules and
// ellipsoids fused on a voxel grid, relaxed and made exactly symmetric about
// x = 0; and the measures of such a body. y is up, the body faces +z.
#pragma once

#include <string>

#include "core/math.h"
#include "core/mesh.h"

namespace figure {

// Measures of a body; 0 unless set.
struct Measures
{
    float height = 0;     // standing height
    float head = 0;       // top of the head down to the chin
    float chin = 0;       // chin above the feet
    float shoulderY = 0;  // shoulders above the feet
    float shoulders = 0;  // shoulder width
    float waist = 0;      // waist width
    float hips = 0;       // hip width
    float crotch = 0;     // crotch above the feet
    float knee = 0;       // knee above the feet
    float middle = 0;     // half the standing height
    float span = 0;       // arm span (full left-right width)
};

// Builds the body of `build` ("male", "female", "neutral" or "" for neutral)
// of the given height on a voxel grid of `detail` (64 .. 400) cells, feet on
// y = 0: one closed mesh, white, mask 0, group 0, named "Mannequin". False
// with the reason in `error` (out untouched) otherwise.
bool mannequin(float height, const std::string& build, int detail, Mesh& out, std::string& error);
// Measures a built body (its BVH present) by rays and its bounds.
Measures measure(const Mesh& body);
// The target proportions of a build; an unknown build has zero widths.
Measures plan(float height, const std::string& build);

// Appends a unit quad sphere scaled by `radii` and moved to `centre`.
void ellipsoid(Mesh& body, vec3 centre, vec3 radii);
// Appends a capsule from a (radius ra) to b (radius rb), its cross-section
// squeezed by `flat` along the axis that is world z made square to a-b.
void limb(Mesh& body, vec3 a, float ra, vec3 b, float rb, float flat);

}  // namespace figure
