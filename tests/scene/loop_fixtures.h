// Small built meshes shared by the crease and edge-loop tests.
#pragma once

#include <utility>
#include <vector>

#include "tests/test_meshes.h"

namespace looptest
{
// m with one attribute entry per element and its derived data.
inline Mesh built(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

// The unit cube with the given polygroup word per face.
inline Mesh groupedCube(std::vector<int> groups)
{
    Mesh m = testmesh::cube();
    m.groups = std::move(groups);
    return built(m);
}

// The cube with each face in its own polygroup 1..6.
inline Mesh sixGroupCube() { return groupedCube({1, 2, 3, 4, 5, 6}); }
}  // namespace looptest
