// Display-side split of a mesh along its creased sides. The mesh itself is not
// changed: every point on a crease whose faces fall into two or more wedges
// (groups of faces joined across uncreased shared sides) gets one extra render
// vertex per wedge, with the wedge's own normal and baked light, and the face
// corners of each wedge are drawn through that vertex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mesh.h"

struct CreaseSplit
{
    // One face corner drawn through an extra vertex.
    struct Corner
    {
        int32_t face = 0;
        int32_t corner = 0;
        int32_t extra = 0;  // 0 = first extra vertex of the whole split
    };

    std::vector<int32_t> splitVerts;   // mesh point of each split point, ascending
    std::vector<int32_t> extraStart;   // S + 1 prefix sums of the wedge counts
    std::vector<int32_t> cornerStart;  // S + 1 prefix sums of the corner records
    std::vector<Corner> corners;       // grouped by split point
    std::vector<Corner> sorted;        // the same, ordered by face, then corner
    std::vector<int32_t> extraVert;    // mesh point each extra vertex copies
    std::vector<vec3> extraNormal;     // unit normal of each extra vertex
    std::vector<float> extraLight;     // one per extra vertex, or empty without light
    std::vector<int32_t> creaseVerts;  // every end of a creased side, ascending

    ~CreaseSplit();

    // Rebuilds everything; leaves every list empty when there is nothing to
    // split or more than `limit` creased sides or extra vertices.
    void build(const Mesh& mesh, uint64_t limit);
    // Recomputes the extra normals of the split points at the listed positions
    // of splitVerts, or of all of them when `which` is null.
    void normals(const Mesh& mesh, const std::vector<int>* which);
    // Recomputes extraLight from the mesh's per-point light.
    void light(const Mesh& mesh);
    // Empties every list.
    void clear();

    size_t extraCount() const { return extraVert.size(); }
};

// Order by face, then by corner (signed; `extra` is not compared).
bool cornerLess(const CreaseSplit::Corner& a, const CreaseSplit::Corner& b);
