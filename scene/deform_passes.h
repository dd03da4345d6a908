// The smoothing and symmetry rows of Scene::deform, run inside its frame on
// the active level (scene/deform_smooth.cpp).
#pragma once

#include <string>

#include "core/mesh.h"
#include "scene/records.h"

namespace deformpass {

// Whether `id` names a smoothing row (the Polish rows, Relax, Deform Smooth)
// or a symmetry row (ReSym, Smart ReSym).
bool isSmoothing(const std::string& id);
bool isSymmetry(const std::string& id);

// Runs the smoothing row `id` at strength t (amount / 100) on m, whose
// adjacency is current and whose normals are those of the start; Keep Form
// follows op.keepForm on the Polish rows.
void smoothRows(Mesh& m, const std::string& id, const DeformOp& op, float t);

// Runs ReSym (smart false) or Smart ReSym across the world planes of the
// axes set in op, with the pairing tolerance 0.03 R. Rebuilds m's BVH.
void symmetryRows(Mesh& m, bool smart, const DeformOp& op, float R);

}  // namespace deformpass
