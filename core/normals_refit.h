// Region normals and the local BVH refit on one thread team woken once.
#pragma once

#include <cstdint>
#include <vector>

struct Mesh;

namespace meshrefit {

// m.refitAround(points) on one team with the caller's work alongside: every
// thread of the team calls alongside(ctx, stage) for stages 0, 1 and 2, a
// barrier between each and the next. Stage 0 may still settle `points`
// behind barriers of its own (they are final when a thread leaves it) and
// may move points; the refit reads positions from stage 1 on, so stages 1
// and 2 must not move any. Stage 2 runs alongside the leaves' boxes. Work is
// shared out with orphaned `omp for` and `single` constructs.
void refitAroundWith(Mesh& m, const std::vector<int>& points, void (*alongside)(void*, int), void* ctx);
// True when the list forms of computeNormals compute only the listed
// points (else they recompute the whole mesh).
bool listNormalsUsable(const Mesh& m);
// The normals of verts[0, n) shared out over the calling team's threads
// (an orphaned `omp for nowait`), flags[i] set for a folded point as
// computeNormals(verts, folded) finds them; needs listNormalsUsable(m).
void normalsShare(Mesh& m, const int* verts, long n, uint8_t* flags);
// m.computeNormals(verts, folded), then m.refitAround(points), on one team.
void normalsAndRefit(Mesh& m, const std::vector<int>& verts, std::vector<int>& folded, const std::vector<int>& points);
// True when the whole-mesh computeNormals() works by blocks of points, which
// wholeNormalsShare shares out over the calling team's threads (an orphaned
// `omp for nowait`); the normals must already have one slot per point.
bool wholeNormalsUsable(const Mesh& m);
void wholeNormalsShare(Mesh& m);
// m.computeNormals(), then m.refitBVH() when m has a BVH, on one team.
void normalsAndRefitAll(Mesh& m);

}  // namespace meshrefit
