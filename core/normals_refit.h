// Region normals and the local BVH refit on one thread team woken once.
#pragma once

#include <vector>

struct Mesh;

namespace meshrefit {

// m.refitAround(points) with alongside(ctx) run by every thread of one team
// before the refit's first barrier; alongside shares its work out with
// orphaned `omp for nowait` loops and must not move points.
void refitAroundWith(Mesh& m, const std::vector<int>& points, void (*alongside)(void*), void* ctx);
// m.computeNormals(verts, folded), then m.refitAround(points), on one team.
void normalsAndRefit(Mesh& m, const std::vector<int>& verts, std::vector<int>& folded, const std::vector<int>& points);

}  // namespace meshrefit
