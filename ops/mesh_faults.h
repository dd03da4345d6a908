// The soundness check of a mesh: whether it is a closed, consistently wound,
// manifold surface without degenerate or doubled faces, counted fault by
// fault. Remeshers check their results with it; tests and benchmarks of every
// layer use it on what the operators return; Check Mesh reads its counts of
// the user's faults from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mesh.h"

namespace ops {

struct MeshFaults
{
    int64_t badEdges = 0;       // edges used by more than two faces, or by two running the same way
    int64_t openEdges = 0;      // edges used by one face
    int64_t pinchedPoints = 0;  // points whose faces form more than one fan
    int64_t zeroArea = 0;       // faces (or halves of quads) thinner than a millionth of their longest side
    int64_t repeatedFaces = 0;  // faces with the corner set of an earlier face
    int64_t brokenFaces = 0;    // faces naming one point twice, or a point that does not exist
                                // (a fourth corner below -1 names none)
    int64_t badPoints = 0;      // points with a coordinate that is not finite
    int64_t pieces = 0;         // pieces of faces joined through good edges (two faces, opposite ways)

    // Counted as Check Mesh words them: over every face whose corners all
    // exist (a triangle's fourth corner -1), faces naming a point twice
    // included, every side an edge use, a side from a point to itself too.
    int64_t edgesOver2 = 0;      // edges used more than twice
    int64_t edgesOnce = 0;       // edges used once
    int64_t pointTwice = 0;      // faces naming one point at two corners
    int64_t doubledPolys = 0;    // faces with the corner set of an earlier face
    int64_t unusedPoints = 0;    // points no such face uses
    int64_t overflowPoints = 0;  // points with finite coordinates whose float sum x + y + z is not

    // A closed, wound, manifold and clean surface (any number of pieces; an
    // empty mesh is not).
    bool sound() const;
    // The same with open edges allowed: manifold, wound and clean.
    bool clean() const;
    // The soundness counts above, for messages: "2 bad edges, 0 open
    // edges, ...".
    std::string text() const;
};

MeshFaults meshFaults(const Mesh& m);

// True when the triangle is thinner than a millionth of its longest side
// (zero-area as meshFaults counts it), in double precision.
bool thinTriangle(vec3 a, vec3 b, vec3 c);

// Per face, whether meshFaults finds fault with it: it names a point twice
// or one that does not exist, has no area, has the corner set of another
// face (every copy is flagged), or lies on a bad edge.
std::vector<uint8_t> faultyFaces(const Mesh& m);

// Per face the number of its piece (faces joined through good edges),
// pieces numbered in the order of their first face; -1 for a face naming a
// point twice or one that does not exist.
std::vector<int> facePieces(const Mesh& m);

// Gives every fan of faces around a pinched point but the first its own copy
// of the point (position, colour, mask and normal where the mesh has one per
// point); returns the copies made. Derived data is left for the caller.
int splitPinchedPoints(Mesh& m);

}  // namespace ops
