// Dynamic topology under the brush: local edge splitting around a spot, and
// the tidy that joins points that came out closer than needed.
//
// Both edit a plain mesh in place and know nothing of undo or the scene; the
// refinement writes what it replaced and added into a LiveLog, from which the
// caller makes its dynamic-topology undo step.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/mesh.h"

namespace ops {

// What the refinements of one open dynamic-topology step changed. Idle while
// oldFaceCount is -1.
struct LiveLog
{
    // Face count when the step was opened; only faces below it are recorded.
    int32_t oldFaceCount = -1;
    // Old faces rewritten so far, each once, with the corners and face word
    // they had before their first change (same order).
    std::vector<int32_t> replaced;
    std::vector<Face> replacedCorners;
    std::vector<int32_t> replacedGroups;
    // Per old face: 1 once recorded above (sized when a face is first rewritten).
    std::vector<uint8_t> recorded;
    // Per added point, in index order from the point count at opening: the
    // two ends of the edge it was made on.
    std::vector<std::pair<int32_t, int32_t>> parents;
    // Faces rewritten or added since the list was last emptied (each call
    // appends its own, each once).
    std::vector<int32_t> touched;

    // Back to idle; capacities are kept.
    void reset();
};

// Splits, longest first, every edge within `radius` of `centre` that is
// longer than `detail` (twice `detail` when afterDab), splitting the face on
// the other side too, then flips edges between nearly coplanar triangles
// toward better shapes. Adds at most `budget` points; returns how many it
// added. Without afterDab a spot already holding more than
// 16 (radius / detail)^2 + 200 points is left alone. Edges with three or more
// faces and edges whose ends are both masked (0.999 or more) are never split;
// new points take averaged colour, mask and light and lie on the curve of
// their ends' normals. Adjacency, touched normals and the BVH are patched
// (Mesh::patchTopology); crease flags and UV corners are dropped once faces
// were added. A mesh without faces, a non-finite argument, detail <= 0,
// radius < 0 or budget <= 0: 0, nothing changes. `log` may be null.
int liveRefine(Mesh& mesh, vec3 centre, float radius, float detail, LiveLog* log, int budget, bool afterDab);

// Squared distance from p to the segment a-b.
float segDist2(vec3 p, vec3 a, vec3 b);

// One pass of the tidy over `region` (point indices; others are ignored):
// folds each point into its nearest region neighbour closer than `edge`,
// where the edge between them is an inner edge of two triangles, the link
// condition holds and no face around it turns over; joins of one pass never
// touch. Quads, hidden faces and neighbours outside the region block a
// point. When anything was joined the mesh is compacted (unused points are
// dropped everywhere, normals rebuilt, crease flags and UV corners dropped)
// and `survivors`, when given, becomes the new indices of the listed points
// still there, sorted, each once. Returns the points joined; 0 leaves the mesh
// unchanged (also when its adjacency is not built).
int liveCollapse(Mesh& mesh, const std::vector<int>& region, float edge, std::vector<int>* survivors = nullptr);

}  // namespace ops
