// The ray tree's refit in parts, for a caller that updates the lanes of
// many BVH leaves on its own threads before the boxes above them.
#pragma once

#include <cstddef>
#include <vector>

struct Mesh;

namespace raytree {

// Recomputes the lanes of BVH leaf k from its pack block and adds their
// tree nodes to `dirty`; false, touching nothing, when k has no lanes of its
// own (a leaf split after the build). Distinct leaves may run on several
// threads at once.
bool refitLeafLanes(Mesh& m, int k, std::vector<int>& dirty);
// refitNodes with `dirty` already holding tree nodes whose lanes changed:
// the listed leaves' lanes, then the boxes above all of them.
void refitNodes(Mesh& m, const int* nodes, size_t n, std::vector<int>& dirty);

// The boxes above the tree nodes in `dirty` for a caller whose team is
// already running: planUpward on one thread, then runUpward on every
// thread of the team (its loop is an orphaned `omp for nowait`). The plan
// is the planning thread's scratch, good until its next plan.
struct Upward;
Upward* planUpward(Mesh& m, const std::vector<int>& dirty);
void runUpward(Upward* u);

// refitAll in parts, for a whole refit that visits every BVH node once:
// wholeRefitKept tells whether refitAll would take the tree at all; then
// nodeLanes for each node once its box and block are final (distinct nodes
// on several threads at once), then unitesAll. The result is refitAll's.
bool wholeRefitKept(const Mesh& m);
void nodeLanes(Mesh& m, int k);
void unitesAll(Mesh& m);

}  // namespace raytree
