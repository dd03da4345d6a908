// Adjacency of a level that may have dropped its derived data.
#pragma once

#include "core/mesh.h"

// m itself when it has adjacency, else `own` made a copy of m's points and
// faces with adjacency built.
inline const Mesh& withAdjacency(const Mesh& m, Mesh& own)
{
    if (m.adjacencyCurrent())
        return m;
    own.positions = m.positions;
    own.faces = m.faces;
    own.buildAdjacency();
    return own;
}
