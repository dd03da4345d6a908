// The ray tree's refit in parts, for a caller that updates the lanes of
// many BVH leaves on its own threads before the boxes above them.
#pragma once

#include <cstddef>
#include <vector>

struct Mesh;

namespace raytree {

// Adds the tree nodes of BVH leaf k's lanes to `dirty`, for refitNodes to
// take their boxes anew; false when k has no lanes of its own (a leaf split
// after the build). Reads the tree only: leaves may run on several threads
// at once.
bool refitLeafLanes(Mesh& m, int k, std::vector<int>& dirty);
// refitNodes with `dirty` already holding tree nodes whose lanes changed:
// the listed leaves' lanes, then the boxes above all of them.
void refitNodes(Mesh& m, const int* nodes, size_t n, std::vector<int>& dirty);

}  // namespace raytree
