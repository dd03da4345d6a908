// One subdivision step: every triangle or quad splits into one quad per
// corner, flat or smooth (Catmull-Clark with boundary rules and crease
// sharpness), optionally keeping the old points in place (cage).
//
// Numbering of the new mesh (P points, F faces, E edges in the input):
//   0 .. P-1          vertex points, same index as the old points
//   P .. P+F-1        face points, face f at P + f
//   P+F .. P+F+E-1    edge points, edge e at P + F + e
// The children of face f are faces faceStart[f] .. faceStart[f] + n - 1; child
// k is (old corner k, edge point of side k, face point, edge point of side k-1).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/mesh.h"

namespace ops {

// Edge table of one subdivision step.
struct SubTopo
{
    std::vector<int> pointFaceStart, pointFaces;  // faces around each point, ascending
    std::vector<int> pointNbrStart, pointNbrs;    // neighbours of each point, ascending
    std::vector<int> faceStart;                   // F + 1 prefix sums of corner counts
    std::vector<int> cornerEdge;                  // per face side: its edge, -1 none
    std::vector<std::pair<int, int>> edges;       // per edge: end points in the owner's walk order
    std::vector<std::pair<int, int>> edgeFaces;   // per edge: first face, second face or -1
};

// Result of the cage analysis.
struct CageSharp
{
    std::vector<float> edgeSharp;  // per edge, 0 or 1
    std::vector<uint8_t> corner;   // per point, 1 for a corner
};

// One step; `cage` has an effect only together with `smooth`.
Mesh subdivide(const Mesh& mesh, bool smooth, bool cage);
// The same step without the final Mesh::topologyChanged: no normals,
// adjacency or BVH yet. `topo`, when given, keeps the step's edge table.
Mesh subdivideUnsynced(const Mesh& mesh, bool smooth, bool cage, SubTopo* topo = nullptr);

// The adjacency tables of `out`, the step of `mesh` over edge table `t`,
// exactly as Mesh::buildAdjacency makes them, taken from the edge table;
// false (and `out` untouched) when the mesh has a face naming a point twice,
// a side without an edge or an edge of more than two sides.
bool subdividedAdjacency(const Mesh& mesh, const SubTopo& t, Mesh& out);

// The P + F + E positions of one smooth step (creases honoured, no cage).
std::vector<vec3> subdividePositions(const Mesh& mesh);

void buildEdges(const Mesh& mesh, SubTopo& topo);

// Fills `out` with the new positions computed from `positions` (P entries)
// and the faces of `mesh`. `sharp`, when given with one entry per edge,
// combines with the crease bytes into the edge sharpness of a smooth step.
void subdivPositions(const Mesh& mesh, const std::vector<vec3>& positions, const SubTopo& topo, bool smooth,
                     std::vector<vec3>& out, const std::vector<float>* sharp);

CageSharp cageSharp(const Mesh& mesh, const SubTopo& topo);

// Moves the new positions of a smooth step so the old points stay put.
void cageLift(const Mesh& mesh, const SubTopo& topo, const std::vector<uint8_t>& corner, std::vector<vec3>& pos);

// Face count after one step: 4 per quad, 3 per triangle.
uint64_t subdividedFaceCount(const Mesh& mesh);

}  // namespace ops
