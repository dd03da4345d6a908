// The ray tree: an eight-wide tree built by surface-area splits over runs of
// up to four faces of the face BVH's leaves, for ray casts and closest
// points. Derived like the BVH's query pack, and kept current by the same
// builds, refits and patching.
//
// A primitive lane names a chunk: a record of four faces of a leaf block
// with their corners gathered, tested eight triangles at a time. Chunks are
// stored in walk order, a node's own chunks before its children's subtrees,
// so a walk reads a node's chunks in one run and never the block itself.
// After patching has rebuilt a leaf's block beyond its lanes, or split the
// leaf, the leaf's first lane names its pack reference whole (block or pair)
// and its other lanes are dead. Lane boxes bound what they hold with a small
// margin. A ray tests a chunk's faces only where the copy of the leaf box the
// chunk holds lets the walk over the BVH in, with that walk's arithmetic, and
// settles equal parameters by the faces' rank in that walk, so every answer
// is the walk's. Queries use the tree only while Mesh::rayCurrent() holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/no_init.h"

struct Mesh;

// Lane kinds besides a chunk's place in its leaf (0, 1, ...).
constexpr int8_t kRayNodeLane = -1;  // a child node
constexpr int8_t kRayPackLane = -2;  // a pack reference taken whole
constexpr int8_t kRayDeadLane = -3;  // never entered

// Lanes per node.
constexpr int kRayLanes = 8;
// Faces of a block per primitive.
constexpr uint32_t kChunkFaces = 4;

// One node: eight child boxes side by side, lane by lane.
struct alignas(64) RayNode
{
    float lox[kRayLanes], loy[kRayLanes], loz[kRayLanes];
    float hix[kRayLanes], hiy[kRayLanes], hiz[kRayLanes];
    int ref[kRayLanes];      // child node, chunk, or pack reference
    int8_t kind[kRayLanes];  // see above
    int parent;              // kRayLanes * parent node + lane; -1 for the root
    uint8_t live;            // bit i: lane i may be entered
    uint8_t depth;           // steps from the root
    uint8_t pad[18];
};
static_assert(sizeof(RayNode) == 256, "four cache lines per node");

// Faces [first, first + 4) of a leaf block with their corners side by side:
// corner k of face j on each axis at [4 k + j], so that lane j of the
// triangles (0, 1, 2) and lane 4 + j of the triangles (0, 2, 3) load in
// one piece each. Lanes not in use hold zeros.
struct alignas(64) RayChunk
{
    float lo[3], hi[3];       // the leaf's box as its block records it
    int leaf;                 // the BVH leaf
    int ref;                  // the leaf's pack block
    int face[kChunkFaces];    // face of each lane; -1 past the last
    uint32_t first;           // place of face 0 among the leaf's faces
    uint32_t use;             // bit j: triangle (0, 1, 2) of face j; bit 4 + j: (0, 2, 3)
    uint32_t pad[2];
    float x[4 * kChunkFaces], y[4 * kChunkFaces], z[4 * kChunkFaces];
};
static_assert(sizeof(RayChunk) == 256, "a header line and one line per axis");

struct RayTree
{
    std::vector<RayNode> nodes;   // root is node 0; parents before children
    std::vector<int> laneStart;   // per BVH node: its lanes in `lanes` (size nodes + 1)
    std::vector<int> lanes;       // kRayLanes * node + lane of each primitive, leaf by leaf
    std::vector<int> laneChunk;   // the chunk of each primitive, as `lanes`
    std::vector<RayChunk, NoInitAllocator<RayChunk>> chunks;  // in walk order
    size_t packWords = 0;         // pack size the references were taken at
    size_t faces = 0;             // face count it was built or updated for
};

namespace raytree {

// Builds the tree over the leaves of m's BVH; the pack must be current.
void build(Mesh& m);
// Empties the tree (no longer current).
void clear(RayTree& t);
// Takes every primitive's pack reference and box anew after a full repack.
void refreshRefs(Mesh& m);
// Takes the pack references and boxes of the primitives under BVH node k
// anew after that subtree was repacked.
void noteRepack(Mesh& m, int k);
// Recomputes the boxes of the listed BVH leaves' lanes from the pack and the
// boxes above them in one upward pass.
void refitNodes(Mesh& m, const int* nodes, size_t n);
// Recomputes every box.
void refitAll(Mesh& m);

}  // namespace raytree
