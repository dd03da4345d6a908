// Helpers shared by the mask, visibility and polygroup operations of the
// scene library (not for other layers).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "core/mesh.h"
#include "scene/undo.h"

struct Scene;
struct SubTool;

namespace masks {

// Loops over fewer elements than this stay on the calling thread.
constexpr int64_t kParallelMin = 16384;

// x limited to 0..1; NaN becomes 0.
inline float clamp01(float x) { return std::fmin(std::fmax(x, 0.0f), 1.0f); }

// The active subtool when it has a current level, with that level's
// attribute arrays one entry per element (and its adjacency built when
// asked); null otherwise.
SubTool* levelTool(Scene& s, bool needAdjacency);

// Pushes a sparse step of every point of the active level under `label`.
void openStep(Scene& s, const char* label);

// Pushes a face-word step and tells the subtool its face words changed.
void commitFaces(Scene& s, SubTool& t, UndoPtr step);

// A copy of t for a whole-subtool or list undo step, its levels and their
// stored detail moved out of t instead of copied: t is left without levels
// and must get its new level (SubTool::setMesh) right away.
std::unique_ptr<SubTool> takeLevels(SubTool& t);

// True when the mask of every corner of face c is above 0.5 (masked) or
// every corner's is 0.5 or below (not masked).
inline bool cornersMasked(const std::vector<float>& mask, const Face& c, bool masked)
{
    const int n = c[3] < 0 ? 3 : 4;
    for (int k = 0; k < n; ++k)
        if ((mask[size_t(c[size_t(k)])] > 0.5f) != masked)
            return false;
    return true;
}

// Polygroup id of a face word (the hidden flag cleared).
inline int idOf(int word) { return word & ~(1 << 30); }

}  // namespace masks
